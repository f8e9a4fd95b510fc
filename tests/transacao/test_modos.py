"""Permission bits that reach the disk and read-only folders, for an
update run by an unprivileged user as people do."""
import os
import shutil
import stat
import subprocess
import tempfile
from pathlib import Path

import pytest

from conftest import PACOTE, PRODUTO, SCRIPT, arvore, copia_datada, lancador, montar_instalacao, registro

NINGUEM = 65534


@pytest.fixture
def usuario(ambiente, certificados):
    """A scratch HOME and TMPDIR owned by an unprivileged user, and how to
    run a program as that user."""
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        pytest.skip("precisa de root e setpriv para rodar como outro usuário")
    base = Path(tempfile.mkdtemp(prefix="modos-", dir="/tmp"))
    base.chmod(0o755)
    env = dict(ambiente, HOME=str(base / "casa"), TMPDIR=str(base / "tmp"),
               CURL_CA_BUNDLE=str(base / "ca.pem"))
    (base / "casa").mkdir()
    (base / "tmp").mkdir()
    shutil.copy(certificados[0], base / "ca.pem")

    def rodar(programa, *args):
        for raiz, pastas, arquivos in os.walk(base):
            for nome in [raiz] + [os.path.join(raiz, n) for n in pastas + arquivos]:
                os.lchown(nome, NINGUEM, NINGUEM)
        return subprocess.run(["setpriv", f"--reuid={NINGUEM}", f"--regid={NINGUEM}",
                               "--clear-groups", str(programa), *args],
                              capture_output=True, env=env, timeout=120)
    yield base / "casa", rodar
    shutil.rmtree(base, ignore_errors=True)


def modo(caminho):
    return stat.S_IMODE(os.lstat(caminho).st_mode)


def test_modos_seguros_e_pastas_somente_leitura(usuario, bin_instalador, publicar):
    casa, rodar = usuario
    raiz = casa / "VinoraClin"
    programa = montar_instalacao(raiz, bin_instalador)
    (raiz / "lib").chmod(0o555)  # a read-only program folder
    (raiz / "db" / "sub").chmod(0o555)  # and read-only data
    (raiz / "db").chmod(0o555)
    dados = arvore(raiz / "db")
    publicar(PRODUTO, "2.0.0", dict(PACOTE, **{
        "bin/suid": ("modo", 0o4755, "s"), "bin/sgid": ("modo", 0o2755, "g"),
        "tudo.txt": ("modo", 0o777, "t"), "privado.txt": ("modo", 0o600, "p"),
        "fechada": ("pasta", 0o555), "fechada/a.txt": "a",
        "publica": ("pasta", 0o1777), "publica/b.txt": "b",
    }))
    r = rodar(programa, "--sim")
    assert r.returncode == 0, r.stderr.decode()

    for nome, esperado in [(SCRIPT, 0o755), ("bin/suid", 0o755), ("bin/sgid", 0o755),
                           ("tudo.txt", 0o755), ("privado.txt", 0o644), ("fechada", 0o555),
                           ("fechada/a.txt", 0o644), ("publica", 0o755), ("lib/novo.so", 0o644)]:
        assert modo(raiz / nome) == esperado, nome
    assert (raiz / "lib" / "nucleo.so").read_text() == "núcleo novo"
    # Read-only folders were copied whole and keep their mode in the copies.
    anterior = raiz / "copias" / "programa-anterior"
    assert modo(anterior / "lib") == 0o555
    assert (anterior / "lib" / "nucleo.so").read_text() == "núcleo velho"
    assert arvore(copia_datada(raiz) / "db") == dados
    assert arvore(raiz / "db") == dados
    assert registro(casa) == f"{PRODUTO}\t{raiz}\n"


def test_pastas_somente_leitura_nao_travam_as_proximas_atualizacoes(usuario, bin_instalador,
                                                                    publicar):
    casa, rodar = usuario
    raiz = casa / "VinoraClin"
    programa = montar_instalacao(raiz, bin_instalador)
    (raiz / "lib").chmod(0o555)
    com_fechada = dict(PACOTE, **{"fechada": ("pasta", 0o555), "fechada/a.txt": "a"})
    publicar(PRODUTO, "2.0.0", com_fechada)
    assert rodar(programa, "--sim").returncode == 0
    assert not (raiz / "instalador" / "tmp-atualizacao").exists()

    # The read-only copy of the last update gives way to the next one.
    publicar(PRODUTO, "2.1.0", dict(com_fechada, **{SCRIPT: ("modo", 0o755, lancador("2.1.0"))}))
    r = rodar(programa, "--sim")
    assert r.returncode == 0, r.stderr.decode()
    assert (raiz / "instalador" / "versao.txt").read_text() == "2.1.0\n"
    assert not (raiz / "instalador" / "tmp-atualizacao").exists()

    # A failed update that had added a read-only folder takes it away again.
    (raiz / "plugins").mkdir()
    (raiz / "plugins" / "p.so").write_text("uma pasta cheia onde o pacote tem um arquivo")
    publicar(PRODUTO, "3.0.0", {"outra": ("pasta", 0o555), "outra/x.txt": "x",
                                "plugins": "um arquivo"})
    r = rodar(programa, "--sim")
    assert r.returncode == 2
    assert "A versão anterior foi restaurada" in r.stderr.decode(), r.stderr.decode()
    assert not (raiz / "outra").exists()
    assert not (raiz / "instalador" / "atualizacao-em-andamento.txt").exists()
