"""A real terminal for the full-screen face: the program runs inside a
private tmux server; tests type keys and read the screen as a person would."""
import shlex
import subprocess
import time
import uuid
from pathlib import Path


class Terminal:
    def __init__(self, comando, env, pasta, largura=80, altura=24, cwd=None):
        """comando: argument list; env: the program's whole environment
        (TERM included); pasta: a scratch folder for tmux's files."""
        self.pasta = Path(pasta)
        self.pasta.mkdir(parents=True, exist_ok=True)
        self.soquete = f"instalador-{uuid.uuid4().hex[:12]}"
        self.arquivo_status = self.pasta / f"{self.soquete}.status"
        self.arquivo_stty = self.pasta / f"{self.soquete}.stty"
        config = self.pasta / f"{self.soquete}.conf"
        config.write_text("set -g status off\nset -g history-limit 0\n")
        # The wrapper keeps the exit status and the terminal modes found
        # right after the program ended (was the terminal given back?), then
        # keeps the pane alive so that its last screen can still be read.
        invocacao = " ".join(shlex.quote(str(a)) for a in comando)
        status, stty = shlex.quote(str(self.arquivo_status)), shlex.quote(str(self.arquivo_stty))
        script = (f"{invocacao}; s=$?; stty -a > {stty}.tmp; mv {stty}.tmp {stty}; "
                  f"echo $s > {status}.tmp; mv {status}.tmp {status}; exec sleep 600")
        ambiente = ["env", "-i"] + [f"{k}={v}" for k, v in env.items()]
        self._tmux("-f", str(config), "new-session", "-d", "-s", "s", "-x", str(largura),
                   "-y", str(altura), *(["-c", str(cwd)] if cwd else []),
                   *ambiente, "sh", "-c", script)

    def _tmux(self, *args, **kw):
        return subprocess.run(["tmux", "-L", self.soquete, *args], capture_output=True, text=True,
                              timeout=20, check=kw.get("check", True))

    def tela(self):
        """The visible screen as text, one string per row."""
        return self._tmux("capture-pane", "-p", "-t", "s").stdout.split("\n")

    def texto(self):
        return "\n".join(self.tela())

    def teclas(self, *teclas):
        """tmux key names ("Enter", "Escape", "Down", "Tab", "C-c") or literal text."""
        for t in teclas:
            self._tmux("send-keys", "-t", "s", t)

    def literal(self, texto):
        self._tmux("send-keys", "-t", "s", "-l", texto)

    def esperar(self, texto, tempo=20):
        """Waits until texto shows on the screen; returns the screen."""
        limite = time.monotonic() + tempo
        while time.monotonic() < limite:
            tela = self.texto()
            if texto in tela:
                return tela
            time.sleep(0.05)
        raise AssertionError(f"não apareceu na tela: {texto!r}\n--- tela ---\n{self.texto()}")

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
        return titulo, " ".join(" ".join(partes).split())

    def tela_alternativa(self):
        return self._tmux("display-message", "-p", "-t", "s", "#{alternate_on}").stdout.strip() == "1"

    def esperar_fim(self, tempo=30):
        """Waits for the program to end; returns its exit status."""
        limite = time.monotonic() + tempo
        while time.monotonic() < limite:
            if self.arquivo_status.exists():
                return int(self.arquivo_status.read_text())
            time.sleep(0.05)
        raise AssertionError(f"o programa não terminou\n--- tela ---\n{self.texto()}")

    def modos_depois(self):
        """stty -a as seen right after the program ended."""
        return self.arquivo_stty.read_text()

    def fechar(self):
        self._tmux("kill-server", check=False)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.fechar()
