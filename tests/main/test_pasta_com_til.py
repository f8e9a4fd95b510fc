"""A typed folder starting with "~" lands under HOME, in both faces and
with --raiz: the report, the registry and the shortcut name the same folder,
and nothing named "~" appears where the program ran."""
from pathlib import Path

from apoio.terminal import junto

PACOTE = {"adomia.sh": ("modo", 0o755, "#!/bin/sh\n"), "lib/a.so": "a"}


def instalou_em(casa, raiz, onde_rodou):
    assert (raiz / "adomia.sh").exists()
    assert (raiz / "instalador" / "versao.txt").read_text() == "2.0.0\n"
    registro = casa / ".config" / "Quorbit" / "instalacoes.txt"
    assert registro.read_text() == f"a-domia\t{raiz}\n"
    atalho = (casa / ".local/share/applications/quorbit-a-domia.desktop").read_text()
    assert f"\nPath={raiz}\n" in atalho and f'\nExec="{raiz}/adomia.sh"\n' in atalho
    assert not (Path(onde_rodou) / "~").exists()


def test_til_no_console(roda, casa, tmp_path, publicar):
    publicar("a-domia", "2.0.0", PACOTE)
    raiz = casa / "Programas" / "a-domia"
    r = roda("--produto", "a-domia", entrada="~/Programas/a-domia/\ns\n\n", cwd=tmp_path)
    saida = r.stdout.decode()
    assert r.returncode == 0, r.stderr.decode()
    assert f"Pasta do sistema : {raiz}\n" in saida
    assert f"Para abrir: {raiz}/adomia.sh\n" in saida
    instalou_em(casa, raiz, tmp_path)


def test_til_com_raiz(roda, casa, tmp_path, publicar):
    publicar("a-domia", "2.0.0", PACOTE)
    raiz = casa / "Programas" / "a-domia"
    raiz.mkdir(parents=True)
    r = roda("--sim", "--produto", "a-domia", "--raiz", "~/Programas/a-domia", cwd=tmp_path)
    assert r.returncode == 0, r.stderr.decode()
    assert f"Pasta do sistema : {raiz}\n" in r.stdout.decode()
    instalou_em(casa, raiz, tmp_path)


def test_til_na_tela(terminal, curta, bin_instalador, publicar):
    publicar("a-domia", "2.0.0", PACOTE)
    casa = curta / "casa"
    raiz = casa / "Programas" / "a-domia"
    env = {"HOME": str(casa), "TMPDIR": str(curta / "tmp"), "TERM": "xterm"}
    t = terminal().rodar([bin_instalador, "--produto", "a-domia"], env=env, cwd=curta)
    t.esperar_quadro("Instalar o a-domia")
    t.teclas("Right", "Enter")
    t.esperar_quadro("Pasta da instalação")
    t.teclas(*["BSpace"] * len(str(casa / "a-domia")))
    t.digita("~/Programas/a-domia")
    t.teclas("Enter")
    assert t.esperar_quadro("Instalar o a-domia").startswith(
        junto(f"Vai ser instalado o a-domia 2.0.0 na pasta:\n  {raiz}\n"))
    t.teclas("Enter")
    assert junto(f"foi instalado em:\n  {raiz}\n") in t.esperar_quadro("Pronto!")
    t.teclas("Right", "Enter")  # Fechar
    assert t.esperar_fim() == 0
    t.esperar(f"a-domia 2.0.0 instalado em {raiz}")
    instalou_em(casa, raiz, curta)
