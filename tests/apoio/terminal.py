"""A real terminal for the tests: a private tmux server runs one command in
a pane of a chosen size; tests type keys and read the screen as a person
would. The command runs under sh between two `stty -g` snapshots of the
pane's terminal, so that a test can tell whether the program gave the
terminal back as it found it. The pane then stays alive: a dead pane loses
the first line of its last screen."""
import shlex
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import pyte

ESPERA = 20  # seconds a wait may take unless told otherwise


def junto(texto):
    """texto with its white space collapsed, as Terminal.quadro gives it."""
    return " ".join(texto.split())


class Terminal:
    def __init__(self, pasta, env, linhas=24, colunas=80):
        """pasta: a folder of this terminal's own for its files; env: the
        environment tmux and the command start from (tmux sets TERM)."""
        self.pasta = Path(pasta)
        self.pasta.mkdir(parents=True, exist_ok=True)
        self.env = dict(env)
        self.linhas, self.colunas = linhas, colunas
        # Socket paths are limited to about 100 bytes: keep this one short.
        self.pasta_do_soquete = Path(tempfile.mkdtemp(prefix="tela-", dir="/tmp"))
        self.config = self.pasta / "tmux.conf"
        self.config.write_text("set -g status off\nset -g history-limit 0\n")
        self.fim = self.pasta / "fim"

    def _tmux(self, *args, check=True):
        soquete = self.pasta_do_soquete / "s"
        return subprocess.run(["tmux", "-S", str(soquete), "-f", str(self.config), *args],
                              env=self.env, capture_output=True, text=True, timeout=ESPERA,
                              check=check)

    def rodar(self, argv, env=None, redirecao="", cwd=None):
        """Runs argv in a new pane; returns self. env: changes to the
        environment, None as a value removes a variable. redirecao: shell
        redirections appended to the command."""
        ajustes = []
        for nome, valor in (env or {}).items():
            ajustes += ["-u", nome] if valor is None else [f"{nome}={valor}"]
        comando = " ".join(shlex.quote(str(a)) for a in ["env", *ajustes, *argv])
        antes, depois, modos = (shlex.quote(str(self.pasta / n))
                                for n in ("stty-antes", "stty-depois", "stty-a"))
        fim = shlex.quote(str(self.fim))
        # A caught INT lets the shell outlive a Ctrl-C aimed at the program;
        # the program itself starts with the default action, as under a shell.
        # The status is written last, whole, once the snapshots are there.
        script = (f"trap : INT; stty -g > {antes}; {comando} {redirecao}; s=$?; "
                  f"stty -g > {depois}; stty -a > {modos}; "
                  f"echo $s > {fim}.tmp; mv {fim}.tmp {fim}; exec sleep 600")
        self._tmux("new-session", "-d", "-x", str(self.colunas), "-y", str(self.linhas),
                   *(["-c", str(cwd)] if cwd else []), "sh", "-c", script)
        return self

    def teclas(self, *teclas):
        """tmux key names (Enter, Escape, Right, Tab, BSpace, C-c...), one at a time."""
        for t in teclas:
            self._tmux("send-keys", t)

    def digita(self, texto):
        self._tmux("send-keys", "-l", texto)

    def tela(self):
        """The screen as text, one string per row, exactly linhas of them."""
        linhas = self._tmux("capture-pane", "-p").stdout.split("\n")[:self.linhas]
        return linhas + [""] * (self.linhas - len(linhas))

    def texto(self):
        return "\n".join(self.tela())

    def escrito(self):
        """The screen's text up to its last line that is not empty, lines that
        the terminal wrapped joined again, and a final newline."""
        texto = self._tmux("capture-pane", "-p", "-J").stdout
        return texto.rstrip("\n") + "\n"

    def celulas(self):
        """The screen with its colours, as a pyte screen."""
        saida = self._tmux("capture-pane", "-p", "-e").stdout
        tela = pyte.Screen(self.colunas, self.linhas)
        pyte.Stream(tela).feed(saida.rstrip("\n").replace("\n", "\r\n"))
        return tela

    def estado(self):
        formato = "#{alternate_on} #{cursor_flag} #{cursor_y} #{cursor_x}"
        alternada, cursor, y, x = self._tmux("display", "-p", formato).stdout.split()
        return {"alternada": alternada == "1", "cursor": cursor == "1",
                "linha": int(y) + 1, "coluna": int(x) + 1}

    def quadro(self):
        """(title, text) of the frame on screen, the text's white space
        collapsed, so that a test need not know where lines were wrapped."""
        titulo, partes, dentro = None, [], False
        for linha in self.tela():
            if "┌" in linha:
                titulo, dentro = linha.strip(" ┌┐─"), True
            elif "└" in linha and dentro:
                break
            elif dentro and linha.count("│") >= 2:
                partes.append(linha.split("│")[1])
        return titulo, junto(" ".join(partes))

    def esperar_que(self, condicao, descricao="a tela esperada", tempo=ESPERA):
        """Waits until condicao(self) gives a true value and returns it;
        fails with the screen shown."""
        limite = time.monotonic() + tempo
        while True:
            valor = condicao(self)
            if valor:
                return valor
            if time.monotonic() > limite:
                raise AssertionError(f"não apareceu {descricao}\n--- tela ---\n{self.texto()}")
            time.sleep(0.05)

    def esperar(self, texto, tempo=ESPERA):
        """Waits until texto shows on the screen; returns the screen's text."""
        def mostra(t):
            tela = t.texto()
            return tela if texto in tela else None
        return self.esperar_que(mostra, repr(texto), tempo)

    def esperar_quadro(self, titulo, tempo=30):
        """Waits for the frame titled titulo, the same on two looks in a row,
        and returns its text: the program writes a screen at once, but tmux
        may be caught between two pieces of it, the title drawn and the text
        not yet."""
        visto = [None]

        def achado(t):
            quadro, anterior = t.quadro(), visto[0]
            visto[0] = quadro
            return quadro if quadro[0] == titulo and quadro == anterior else None
        return self.esperar_que(achado, f"o quadro {titulo!r}", tempo)[1]

    def esperar_fim(self, tempo=30):
        """Waits for the command to end; returns its exit status as sh saw it."""
        self.esperar_que(lambda t: t.fim.exists(), "o fim do comando", tempo)
        return int(self.fim.read_text())

    def terminal_devolvido(self):
        """The pane's terminal modes after the command equal those before it."""
        return (self.pasta / "stty-antes").read_text() == (self.pasta / "stty-depois").read_text()

    def modos_depois(self):
        """stty -a as seen right after the command ended."""
        return (self.pasta / "stty-a").read_text()

    def pid_do_programa(self):
        """The process running in the pane under sh."""
        sh = self._tmux("display", "-p", "#{pane_pid}").stdout.strip()
        filhos = Path(f"/proc/{sh}/task/{sh}/children")
        return int(self.esperar_que(lambda t: filhos.read_text().split(), "o programa")[0])

    def redimensionar(self, linhas, colunas):
        self._tmux("resize-window", "-x", str(colunas), "-y", str(linhas))
        self.linhas, self.colunas = linhas, colunas

    def fechar(self):
        self._tmux("kill-server", check=False)
        shutil.rmtree(self.pasta_do_soquete, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.fechar()


def cor_de_destaque(caractere):
    """Bold white on blue: the selected button or list entry."""
    return caractere.bold and caractere.fg == "white" and caractere.bg == "blue"


def cor_do_texto(caractere):
    """Black on white: text, frames and the buttons not selected."""
    return not caractere.bold and caractere.fg == "black" and caractere.bg == "white"
