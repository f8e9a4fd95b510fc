"""A real file system that would fill up half-way through the data copy,
the program copy or the application (tiny files that each take a whole
block, a package of zeros far smaller than what it unpacks to): the
free-space check counts them as they will be used, so the run is refused
before anything is written and the program is exactly as before."""
import os
import subprocess

import pytest

from apoio import pacotes
from conftest import PRODUTO, SCRIPT, arvore, lancador
from grande import PROTEGIDOS

CHEIO = "No space left on device"


def montar(pasta, tamanho):
    pasta.mkdir()
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={tamanho}", "tmpfs", str(pasta)],
                       capture_output=True, timeout=30)
    if r.returncode != 0:
        pytest.skip("não dá para montar um tmpfs aqui: " + r.stderr.decode().strip())


@pytest.fixture
def disco(casa):
    """disco(tamanho) -> a tmpfs of that size as the general installer's
    default folder, so that its work folder (in TMPDIR) is on another
    volume and every new file is copied in; unmounted at the end."""
    montados = []

    def _montar(tamanho):
        pasta = casa / "VinoraClin"
        montar(pasta, tamanho)
        montados.append(pasta)
        return pasta
    yield _montar
    for pasta in montados:
        subprocess.run(["umount", "-l", str(pasta)], capture_output=True, timeout=30)


def miudos(pasta, quantos):
    """quantos files of a few bytes: each takes a whole page on disk."""
    pasta.mkdir(parents=True, exist_ok=True)
    for i in range(quantos):
        (pasta / f"f{i:05}").write_text(str(i))


def instalar_versao_1(raiz, dados_miudos=0, programa_miudo=0):
    (raiz / SCRIPT).write_text(lancador("1.0.0"))
    (raiz / SCRIPT).chmod(0o755)
    (raiz / "lib").mkdir()
    (raiz / "lib" / "nucleo.so").write_text("núcleo velho")
    os.symlink("lib/nucleo.so", raiz / "atalho")
    (raiz / "db").mkdir()
    (raiz / "db" / "base.fdb").write_bytes(b"dados" * 100)
    miudos(raiz / "db" / "miudos", dados_miudos)
    miudos(raiz / "lib" / "miudos", programa_miudo)
    (raiz / "instalador").mkdir()
    (raiz / "instalador" / "versao.txt").write_text("1.0.0\n")
    (raiz / "instalador" / "produto.txt").write_text(PRODUTO + "\n")


def programa(raiz):
    return {k: v for k, v in arvore(raiz).items() if k.split("/")[0].lower() not in PROTEGIDOS}


def livre(pasta):
    s = os.statvfs(pasta)
    return s.f_bavail * s.f_frsize


NOVO = {SCRIPT: ("modo", 0o755, lancador("2.0.0")), "lib/nucleo.so": "núcleo novo",
        "lib/novo.so": "novo"}

# (phase, tmpfs size, tiny data files, tiny program files, package zeros in MB)
CASOS = [
    ("dados", "20m", 3000, 0, 0),
    ("programa", "20m", 0, 3000, 0),
    ("aplicacao", "8m", 0, 0, 10),
]


@pytest.mark.parametrize("fase,tamanho,dados,miudos_do_programa,zeros", CASOS,
                         ids=[c[0] for c in CASOS])
def test_disco_enche(roda, casa, publicar, disco, fase, tamanho, dados,
                     miudos_do_programa, zeros):
    raiz = disco(tamanho)
    instalar_versao_1(raiz, dados, miudos_do_programa)
    arvore_nova = dict(NOVO)
    if zeros:
        arvore_nova["grande.bin"] = bytes(zeros * 1048576)
    publicar(PRODUTO, "2.0.0", pacote=pacotes.fazer_tar_gz(arvore_nova))
    antes = programa(raiz)
    dados_antes = arvore(raiz / "db")
    livre_antes = livre(raiz)

    r = roda("--sim", "--produto", PRODUTO, timeout=300)
    erros = r.stderr.decode()
    assert r.returncode == 1, erros
    assert "\nERRO: falta espaço no disco: precisa de " in erros, erros
    assert programa(raiz) == antes
    assert arvore(raiz / "db") == dados_antes
    assert (raiz / "instalador" / "versao.txt").read_text() == "1.0.0\n"
    # What the run wrote is gone: no partial copy, no partial file.
    copias = raiz / "copias"
    if fase == "dados":
        assert not list(copias.glob("antes-da-atualizacao-*"))
    if fase == "programa":
        assert not (copias / "programa-anterior").exists()
    assert os.listdir(casa.parent / "tmp") == []
    assert livre(raiz) > livre_antes - 1048576
