"""Helpers for the install transaction's program tests: an existing
installation with data, the package that updates it, snapshots of folder
trees and the log's messages."""
import os
import re
import stat
import subprocess
import time
from pathlib import Path

import pytest

from apoio.programa import copiar_instalador

PRODUTO = "vinora-clin"
SCRIPT = "vinoraclin.sh"
URL_DO_PACOTE = "/baixar/vinora-clin/vinora-clin-2.0.0-linux.tar.gz"
NOTA = "Nada foi alterado no sistema (os dados em db e db-backup nunca são tocados)."


def lancador(versao):
    """A launcher that records, in HOME, the folder it was started from."""
    return f'#!/bin/sh\npwd > "$HOME/abriu-{versao}"\n'


def arvore(pasta):
    """Every entry under pasta: kind, permission bits, link target or bytes."""
    pasta = Path(pasta)
    tudo = {}
    for raiz, pastas, arquivos in os.walk(pasta):
        for nome in pastas + arquivos:
            caminho = Path(raiz) / nome
            info = os.lstat(caminho)
            chave = str(caminho.relative_to(pasta))
            if stat.S_ISLNK(info.st_mode):
                tudo[chave] = ("link", os.readlink(caminho))
            elif stat.S_ISDIR(info.st_mode):
                tudo[chave] = ("pasta", stat.S_IMODE(info.st_mode))
            else:
                tudo[chave] = ("arquivo", stat.S_IMODE(info.st_mode), caminho.read_bytes())
    return tudo


def topo(tudo, nomes):
    """The part of a snapshot under the given top-level names."""
    return {k: v for k, v in tudo.items() if k.split("/")[0] in nomes}


def mensagens_do_log(raiz):
    arquivo = Path(raiz) / "instalador" / "instalador.log"
    linhas = arquivo.read_text().splitlines() if arquivo.exists() else []
    mensagens = []
    for linha in linhas:
        m = re.fullmatch(r"\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] (.*)", linha)
        assert m, linha
        mensagens.append(m.group(1))
    return mensagens


def esperar_arquivo(arquivo, tempo=15):
    limite = time.monotonic() + tempo
    while time.monotonic() < limite:
        if Path(arquivo).exists() and Path(arquivo).read_text().endswith("\n"):
            return Path(arquivo).read_text()
        time.sleep(0.05)
    raise AssertionError(f"{arquivo} não apareceu")


def nao_abriu(casa, versao, espera=1.0):
    """The product was not started (it would have written its mark by now)."""
    time.sleep(espera)
    return not (Path(casa) / f"abriu-{versao}").exists()


def validar_atalho(arquivo):
    r = subprocess.run(["desktop-file-validate", str(arquivo)], capture_output=True, timeout=30)
    assert r.returncode == 0 and r.stdout == b"" and r.stderr == b"", (r.stdout, r.stderr)


def texto_do_atalho(raiz, icone=False):
    texto = ("[Desktop Entry]\nType=Application\nName=Vinora Clin\n"
             f"Comment=consultório de psicologia\nExec=\"{raiz}/{SCRIPT}\"\nPath={raiz}\n"
             "Terminal=false\nCategories=Office;\n")
    return texto + (f"Icon={raiz}/icone.png\n" if icone else "")


def copia_datada(raiz):
    """The only dated data copy of this run (older ones start with 2020)."""
    datadas = [p for p in (Path(raiz) / "copias").glob("antes-da-atualizacao-*")
               if not p.name.startswith("antes-da-atualizacao-2020")]
    assert len(datadas) == 1, datadas
    assert re.fullmatch(r"antes-da-atualizacao-\d{8}-\d{6}", datadas[0].name)
    return datadas[0]


def compartilhados(raiz):
    """Installed files that are the same file as one in the program copy,
    and files of the copy that have any other link at all."""
    raiz = Path(raiz)
    copia = raiz / "copias" / "programa-anterior"
    daCopia, ligados = {}, []
    for pasta, _, arquivos in os.walk(copia):
        for nome in arquivos:
            info = os.lstat(Path(pasta) / nome)
            if stat.S_ISREG(info.st_mode):
                daCopia[(info.st_dev, info.st_ino)] = Path(pasta) / nome
                if info.st_nlink != 1:
                    ligados.append(str(Path(pasta) / nome))
    achados = []
    for pasta, pastas, arquivos in os.walk(raiz):
        if Path(pasta) == raiz:
            pastas[:] = [p for p in pastas if p.lower() not in ("copias", "instalador", "db",
                                                                "db-backup")]
        for nome in arquivos:
            info = os.lstat(Path(pasta) / nome)
            if (info.st_dev, info.st_ino) in daCopia:
                achados.append(str(Path(pasta) / nome))
    return achados + ligados


def registro(casa):
    arquivo = Path(casa) / ".config" / "Quorbit" / "instalacoes.txt"
    return arquivo.read_text() if arquivo.exists() else None


# Version 2.0.0: a new launcher and libraries, a read-only file turned
# writable, a link pointed elsewhere, and top-level names that must never
# be installed.
PACOTE = {
    SCRIPT: ("modo", 0o755, lancador("2.0.0")),
    "lib/nucleo.so": "núcleo novo",
    "lib/novo.so": "só na versão nova",
    "leia-me.txt": ("modo", 0o644, "leia-me novo"),
    "atalho": ("link", "lib/novo.so"),
    "db/do-pacote.txt": "nunca instalado",
    "DB/x": "nunca instalado",
    "copias/x": "nunca instalado",
    "instalador/instalador": "nunca instalado",
}
INSTALADOS = 6  # vinoraclin.sh, lib, lib/nucleo.so, lib/novo.so, leia-me.txt, atalho


def montar_instalacao(raiz, bin_instalador, versao="1.0.0"):
    """Version 1.0.0 installed by the installer, with data and older copies."""
    raiz = Path(raiz)
    (raiz / "lib" / "plugins").mkdir(parents=True)
    (raiz / SCRIPT).write_text(lancador(versao))
    (raiz / SCRIPT).chmod(0o755)
    (raiz / "lib" / "nucleo.so").write_text("núcleo velho")
    (raiz / "lib" / "plugins" / "p1.so").write_text("plugin que a versão nova não tem")
    (raiz / "leia-me.txt").write_text("leia-me velho")
    (raiz / "leia-me.txt").chmod(0o444)
    os.symlink("lib/nucleo.so", raiz / "atalho")
    (raiz / "db" / "sub").mkdir(parents=True)
    (raiz / "db" / "base.fdb").write_bytes(os.urandom(300000))
    (raiz / "db" / "sub" / "anexo.pdf").write_bytes(b"%PDF anexo")
    os.symlink("sub/anexo.pdf", raiz / "db" / "ultimo")
    (raiz / "DB-Backup").mkdir()
    (raiz / "DB-Backup" / "semana.zip").write_bytes(b"zip")
    (raiz / "copias" / "programa-anterior").mkdir(parents=True)
    (raiz / "copias" / "programa-anterior" / "lixo-antigo").write_text("de outra atualização")
    (raiz / "copias" / "antes-da-atualizacao-20200101-000000" / "db").mkdir(parents=True)
    (raiz / "instalador").mkdir(exist_ok=True)
    (raiz / "instalador" / "versao.txt").write_text(versao + "\n")
    (raiz / "instalador" / "produto.txt").write_text(PRODUTO + "\n")
    return copiar_instalador(bin_instalador, raiz / "instalador")


@pytest.fixture
def instalacao(casa, bin_instalador):
    """(raiz, the installer inside it) of version 1.0.0 under a scratch HOME."""
    raiz = casa / "Sistemas" / "VinoraClin"
    return raiz, montar_instalacao(raiz, bin_instalador)


@pytest.fixture
def publicar_do_fabricante(site, url_base, chave_privada, tmp_path):
    """publicar(origem, versao, momento=None): the maker's own tool packs,
    signs and publishes the tree origem on the test site, its release time
    momento (SOURCE_DATE_EPOCH) when given."""
    programa = os.environ.get("PUBLICAR_BIN")
    if not programa:
        pytest.skip("publicar não foi compilado (falta libsodium-dev ou zlib1g-dev)")
    from apoio import chaves
    chave = chaves.arquivo_do_publicar(chave_privada, tmp_path / "chave-do-publicar")

    def publicar(origem, versao, momento=None):
        ambiente = dict(os.environ)
        if momento is not None:
            ambiente["SOURCE_DATE_EPOCH"] = str(momento)
        p = subprocess.run([programa, "pacote", str(origem), "--produto", PRODUTO, "--versao",
                            versao, "--url", url_base, "--site", str(site.raiz), "--chave",
                            str(chave)], capture_output=True, timeout=120,
                           stdin=subprocess.DEVNULL, env=ambiente)
        assert p.returncode == 0, p.stderr.decode()
    return publicar


def tmpfs(pasta, tamanho):
    """For a fixture (yield from): a tmpfs of tamanho (bytes, or "64m")
    mounted at the new folder pasta while the test runs; the test is
    skipped where mounting is refused."""
    pasta.mkdir()
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={tamanho}", "tmpfs", str(pasta)],
                       capture_output=True, timeout=30)
    if r.returncode != 0:
        pytest.skip("não dá para montar um tmpfs aqui: " + r.stderr.decode().strip())
    yield pasta
    subprocess.run(["umount", "-l", str(pasta)], capture_output=True, timeout=30)
