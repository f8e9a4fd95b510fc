"""The README's first command, from the source tree alone: it builds, makes
its key, CA and site, and runs the installer in its own scratch HOME."""
import os
import subprocess
import time
from pathlib import Path

import pytest

from apoio.terminal import Terminal

FONTE = Path(__file__).resolve().parents[2]

pytestmark = pytest.mark.skipif(
    os.environ.get("INSTALADOR_SANITIZADO") == "1",
    reason="the demonstration builds its own program; once, in the plain pass, is enough")


def ambiente_da_demonstracao(pasta):
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.environ.get("HOME", "/root"),
            "LANG": "C.UTF-8", "DEMONSTRACAO_PASTA": str(pasta)}


def esperar(arquivo, tempo=15):
    limite = time.monotonic() + tempo
    while time.monotonic() < limite:
        if arquivo.exists() and arquivo.read_text().endswith("\n"):
            return arquivo.read_text()
        time.sleep(0.1)
    raise AssertionError(f"{arquivo} não apareceu")


def test_demonstracao_instala_abre_e_atualiza(tmp_path):
    demo = tmp_path / "demo"
    casa = demo / "casa"
    env = ambiente_da_demonstracao(demo)

    # First run, on a capable terminal: the chooser, then an installation.
    # Tall enough for every line from the site's start to the closing hint.
    with Terminal(tmp_path / "tmux", env, linhas=50) as t:
        t.rodar([FONTE / "scripts" / "demonstracao"], env={"TERM": "xterm"}, cwd=tmp_path)
        t.esperar("O que você quer fazer?", tempo=900)
        assert "não instalado  ->  Instalar 1.0.0" in t.texto()
        t.teclas("Down", "Enter")  # a-domia
        t.esperar("Vai ser instalado o a-domia 1.0.0")
        t.teclas("Enter")
        t.esperar("Pronto!", tempo=60)
        t.teclas("Enter")  # Abrir agora
        assert t.esperar_fim(tempo=60) == 0
        t.esperar("O instalador terminou com status 0.")
        assert "== Abrindo o site de versões em https://127.0.0.1:" in t.escrito()
    assert esperar(casa / "produtos-abertos.txt").startswith(f"a-domia 1.0.0 aberto em {casa}/a-domia")

    # Unattended: no question, nothing waits for Enter.
    r = subprocess.run([FONTE / "scripts" / "demonstracao", "--sim", "--produto", "a-fisco"],
                       env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
    assert r.returncode == 0, r.stderr.decode()
    assert "[s/N]" not in r.stdout.decode()
    # Each step is announced, and the build shows its own progress.
    passos = [l for l in r.stdout.decode().splitlines() if l.startswith("== ")]
    assert [p.split(" em ")[0] for p in passos[:3]] == [
        "== Compilando o instalador com essa chave",
        "== Criando a autoridade certificadora descartável e o certificado do site",
        "== Abrindo o site de versões"]
    assert "Built target instalador" in r.stdout.decode()
    assert (casa / "a-fisco" / "instalador" / "versao.txt").read_text() == "1.0.0\n"

    # The closing lines name the product just installed and how to remove it all.
    assert "  scripts/demonstracao --nova-versao a-fisco\n" in r.stdout.decode()
    assert f"Para apagar tudo o que a demonstração fez: rm -rf {demo}\n" in r.stdout.decode()
    # Each product installed got small data folders: the first update copies them.
    assert (casa / "a-domia" / "db" / "exemplo.txt").read_text() == "Dados de exemplo do a-domia.\n"
    (casa / "a-domia" / "db" / "agenda.dat").write_text("consultas\n")

    # A newer a-domia, installed by the copy of the installer in its folder.
    r = subprocess.run([FONTE / "scripts" / "demonstracao", "--nova-versao", "a-domia", "--sim"],
                       env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
    saida = r.stdout.decode()
    assert r.returncode == 0, r.stderr.decode()
    assert "Publicado: a-domia 1.0.1" in saida
    assert "Pronto! " in saida and "a-domia 1.0.1 instalado." in saida
    raiz = casa / "a-domia"
    assert "atualização de 1.0.0 para 1.0.1 em" in (raiz / "instalador" / "instalador.log").read_text()
    assert (raiz / "instalador" / "versao.txt").read_text() == "1.0.1\n"
    assert (raiz / "db" / "agenda.dat").read_text() == "consultas\n"
    datadas = [p for p in (raiz / "copias").iterdir() if p.name.startswith("antes-da-atualizacao-")]
    assert len(datadas) == 1 and (datadas[0] / "db" / "agenda.dat").read_text() == "consultas\n"
    assert (datadas[0] / "db-backup" / "exemplo.txt").exists()
    assert (raiz / "copias" / "programa-anterior" / "adomia.sh").exists()
    assert esperar(casa / "produtos-abertos.txt").count("\n") >= 1

    # A port taken since the last run: another one, said, never a traceback.
    import socket
    ocupada = socket.socket()
    ocupada.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # past the site's TIME_WAIT
    ocupada.bind(("127.0.0.1", int((demo / "porta").read_text())))
    ocupada.listen()
    try:
        r = subprocess.run([FONTE / "scripts" / "demonstracao", "--so-verificar", "--produto",
                            "a-credi"], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=600)
    finally:
        ocupada.close()
    assert r.returncode == 0, r.stdout.decode() + r.stderr.decode()
    assert "está ocupada; o site de versões vai usar outra e publicar tudo de novo nela." in r.stdout.decode()
    assert "Traceback" not in r.stdout.decode() + r.stderr.decode()
    assert "Há versão nova (1.0.0)." in r.stdout.decode()

    # Nothing left running, nothing outside the scratch folder.
    assert not any((demo / "tmp").iterdir())
    ps = subprocess.run(["ps", "-eo", "args"], capture_output=True, text=True).stdout
    assert str(demo / "site") not in ps
