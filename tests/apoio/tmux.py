"""A real terminal for the tests: a tmux server of our own running one
command in a pane of a chosen size. The command runs under sh, between two
`stty -g` snapshots of the pane's terminal, so that a test can tell whether
the program gave the terminal back as it found it."""
import shlex
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import pyte

ESPERA = 15  # seconds any single wait may take


class Tmux:
    def __init__(self, pasta, env, linhas=24, colunas=80):
        self.pasta = Path(pasta)
        self.pasta.mkdir(parents=True, exist_ok=True)
        self.env = dict(env)
        self.linhas, self.colunas = linhas, colunas
        # Socket paths are limited to about 100 bytes: keep this one short.
        self.pasta_do_socket = Path(tempfile.mkdtemp(prefix="tela-"))
        self.socket = self.pasta_do_socket / "s"
        self.config = self.pasta / "tmux.conf"
        self.config.write_text("set -g status off\nset -g history-limit 0\n")
        self.fim = self.pasta / "fim"

    def _tmux(self, *args):
        return subprocess.run(["tmux", "-S", str(self.socket), "-f", str(self.config), *args],
                              env=self.env, capture_output=True, timeout=ESPERA, check=True)

    def rodar(self, argv, env=None, redirecao=""):
        """Runs argv in a new pane. env: extra variables; None as a value
        removes one. redirecao: shell redirections appended to the command."""
        ajustes = []
        for nome, valor in (env or {}).items():
            ajustes += ["-u", nome] if valor is None else [f"{nome}={valor}"]
        comando = " ".join(shlex.quote(str(a)) for a in ["env", *ajustes, *argv])
        antes, depois = self.pasta / "stty-antes", self.pasta / "stty-depois"
        # A caught INT lets the shell outlive a Ctrl-C aimed at the program;
        # the program itself starts with the default action, as under a shell.
        script = (f"trap : INT; stty -g > {antes}; {comando} {redirecao}; s=$?; "
                  f"stty -g > {depois}; echo \"[status=$s]\"; echo $s > {self.fim}; exec sleep 600")
        self._tmux("new-session", "-d", "-x", str(self.colunas), "-y", str(self.linhas), script)
        return self

    def teclas(self, *teclas):
        """tmux key names (Right, Enter, Escape, BSpace, C-c...)."""
        self._tmux("send-keys", *teclas)

    def digita(self, texto):
        self._tmux("send-keys", "-l", texto)

    def texto(self):
        """The screen as lines of text, exactly linhas of them."""
        saida = self._tmux("capture-pane", "-p").stdout.decode()
        linhas = saida.split("\n")[:self.linhas]
        return linhas + [""] * (self.linhas - len(linhas))

    def tela(self):
        """The screen with its colours, as a pyte screen."""
        saida = self._tmux("capture-pane", "-p", "-e").stdout.decode()
        tela = pyte.Screen(self.colunas, self.linhas)
        fluxo = pyte.Stream(tela)
        fluxo.feed(saida.rstrip("\n").replace("\n", "\r\n"))
        return tela

    def estado(self):
        formato = "#{alternate_on} #{cursor_flag} #{cursor_y} #{cursor_x}"
        alternada, cursor, y, x = self._tmux("display", "-p", formato).stdout.decode().split()
        return {"alternada": alternada == "1", "cursor": cursor == "1",
                "linha": int(y) + 1, "coluna": int(x) + 1}

    def espera(self, condicao, descricao="a tela esperada"):
        """Waits until condicao(self) is true; fails with the screen shown."""
        limite = time.monotonic() + ESPERA
        while True:
            if condicao(self):
                return
            if time.monotonic() > limite:
                raise AssertionError(f"não apareceu {descricao}:\n" + "\n".join(self.texto()))
            time.sleep(0.05)

    def espera_texto(self, trecho):
        self.espera(lambda t: any(trecho in linha for linha in t.texto()), repr(trecho))

    def status(self):
        """Waits for the command to end; returns its exit status as sh saw it."""
        self.espera(lambda t: t.fim.exists() and t.fim.read_text().strip() != "", "o fim do comando")
        return int(self.fim.read_text())

    def terminal_devolvido(self):
        """The pane's terminal modes after the command equal those before it."""
        antes = (self.pasta / "stty-antes").read_text()
        depois = (self.pasta / "stty-depois").read_text()
        return antes == depois

    def pid_do_programa(self):
        """The process running in the pane under sh."""
        sh = self._tmux("display", "-p", "#{pane_pid}").stdout.decode().strip()
        limite = time.monotonic() + ESPERA
        while time.monotonic() < limite:
            filhos = Path(f"/proc/{sh}/task/{sh}/children").read_text().split()
            if filhos:
                return int(filhos[0])
            time.sleep(0.05)
        raise AssertionError("o programa não começou")

    def redimensionar(self, linhas, colunas):
        self._tmux("resize-window", "-x", str(colunas), "-y", str(linhas))
        self.linhas, self.colunas = linhas, colunas

    def fechar(self):
        subprocess.run(["tmux", "-S", str(self.socket), "kill-server"], env=self.env,
                       capture_output=True, timeout=ESPERA)
        shutil.rmtree(self.pasta_do_socket, ignore_errors=True)


def cor_de_destaque(caractere):
    """Bold white on blue: the selected button or list entry."""
    return caractere.bold and caractere.fg == "white" and caractere.bg == "blue"


def cor_do_texto(caractere):
    """Black on white: text, frames and the buttons not selected."""
    return not caractere.bold and caractere.fg == "black" and caractere.bg == "white"

