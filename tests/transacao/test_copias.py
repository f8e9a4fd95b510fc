"""The safety copies against the installation: the program copy never shares
a file with what stays installed (a second link is used only for a file
that has no other and only until the new one replaces it), and the data
copy made ahead is never taken when the data changed, even on a volume
whose file times have whole seconds only."""
import os
import subprocess
import time

import pytest

from conftest import PACOTE, PRODUTO, arvore, compartilhados, copia_datada, montar_instalacao

SCRIPT_DO_PACOTE = "/baixar/vinora-clin/vinora-clin-2.0.0-linux.tar.gz"


def gemeo_no_programa(raiz, fora):
    """lib/gemeo.so is the same file as lib/nucleo.so; the package ships
    only the latter."""
    os.link(raiz / "lib" / "nucleo.so", raiz / "lib" / "gemeo.so")


def ligado_de_fora(raiz, fora):
    fora.mkdir()
    os.link(raiz / "lib" / "nucleo.so", fora / "nucleo-de-fora.so")


def nada(raiz, fora):
    pass


# (case, what the installation holds beyond version 1.0.0, the update fails and rolls back)
CASOS = [
    ("so o pacote", nada, False),
    ("gemeo que o pacote nao traz", gemeo_no_programa, False),
    ("ligado de fora do produto", ligado_de_fora, False),
    ("volta da versao anterior", nada, True),
    ("volta com um gemeo", gemeo_no_programa, True),
]


@pytest.mark.parametrize("caso,preparar,falha", CASOS, ids=[c[0] for c in CASOS])
def test_copia_do_programa_nao_divide_arquivos(roda, casa, instalacao, publicar, tmp_path,
                                               caso, preparar, falha):
    raiz, programa = instalacao
    fora = tmp_path / "fora"
    preparar(raiz, fora)
    pacote = dict(PACOTE)
    if falha:
        # A full folder where the package has a file: the application fails.
        (raiz / "zz").mkdir()
        (raiz / "zz" / "p.so").write_text("cheia")
        pacote["zz"] = "um arquivo"
    publicar(PRODUTO, "2.0.0", pacote)
    antes = arvore(raiz)
    de_fora = arvore(fora) if fora.exists() else None

    r = roda("--sim", programa=programa)
    assert r.returncode == (2 if falha else 0), r.stderr.decode()
    assert compartilhados(raiz) == []
    copia = raiz / "copias" / "programa-anterior"
    assert (copia / "lib" / "nucleo.so").read_text() == "núcleo velho"
    if falha:
        programa_antes = {k: v for k, v in antes.items() if not k.startswith(("copias", "instalador"))}
        assert {k: v for k, v in arvore(raiz).items()
                if not k.startswith(("copias", "instalador"))} == programa_antes
        # A write into the installed file stays out of the copy.
        with open(raiz / "lib" / "nucleo.so", "a") as f:
            f.write(" mudado")
        assert (copia / "lib" / "nucleo.so").read_text() == "núcleo velho"
    if (raiz / "lib" / "gemeo.so").exists():
        assert (raiz / "lib" / "gemeo.so").read_text().startswith("núcleo velho")
    if de_fora is not None:
        assert arvore(fora) == de_fora


def test_copia_dividida_por_um_instalador_morto_e_separada(roda, instalacao, publicar):
    """A run that died between the program copy and the replacement left
    files shared; the next run that holds the folder separates them, even
    when it finds nothing to install."""
    raiz, programa = instalacao
    publicar(PRODUTO, "1.0.0", PACOTE)
    copia = raiz / "copias" / "programa-anterior"
    (copia / "lib").mkdir()
    os.link(raiz / "lib" / "nucleo.so", copia / "lib" / "nucleo.so")
    os.link(raiz / "leia-me.txt", copia / "leia-me.txt")
    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    assert "Nada a fazer" in r.stdout.decode()
    assert compartilhados(raiz) == []
    assert (copia / "lib" / "nucleo.so").read_text() == "núcleo velho"
    assert oct((copia / "leia-me.txt").stat().st_mode & 0o7777) == oct(0o444)


@pytest.fixture
def volume_de_segundos(casa):
    """An ext4 volume with 128-byte inodes, whose file times have whole
    seconds only, as the default folder; skipped where loop devices are
    refused."""
    imagem = casa.parent / "segundos.img"
    pasta = casa / "VinoraClin"
    pasta.mkdir()
    with open(imagem, "wb") as f:
        f.truncate(96 * 1048576)
    r = subprocess.run(["mkfs.ext4", "-q", "-F", "-I", "128", str(imagem)], capture_output=True,
                       timeout=60)
    if r.returncode != 0:
        pytest.skip("sem mkfs.ext4 (e2fsprogs): " + r.stderr.decode().strip())
    r = subprocess.run(["mount", "-o", "loop", str(imagem), str(pasta)], capture_output=True,
                       timeout=60)
    if r.returncode != 0:
        pytest.skip("sem dispositivos loop aqui, o volume de segundos inteiros não pôde ser "
                    "montado: " + r.stderr.decode().strip())
    yield pasta
    subprocess.run(["umount", "-l", str(pasta)], capture_output=True, timeout=60)


def test_dados_mudados_no_mesmo_segundo_entram_na_copia(volume_de_segundos, ambiente, publicar,
                                                         site, bin_instalador):
    raiz = volume_de_segundos
    programa = montar_instalacao(raiz, bin_instalador)
    (raiz / "db" / "sonda").write_text("x")
    assert (raiz / "db" / "sonda").stat().st_ctime_ns % 1000000000 == 0
    publicar(PRODUTO, "2.0.0", PACOTE)
    base = raiz / "db" / "base.fdb"
    site.falhas[SCRIPT_DO_PACOTE] = {"atraso": 1}
    p = subprocess.Popen([str(programa), "--sim"], stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ambiente)
    limite = time.monotonic() + 60
    while not any(x.endswith(".tar.gz") for x in site.pedidos):
        assert p.poll() is None and time.monotonic() < limite
        time.sleep(0.005)
    # Same size, same second as the run's start: only the bytes differ.
    novo = os.urandom(base.stat().st_size)
    with open(base, "r+b") as f:
        f.write(novo)
    saida, erros = p.communicate(timeout=120)
    assert p.returncode == 0, erros.decode()
    assert (copia_datada(raiz) / "db" / "base.fdb").read_bytes() == novo
    assert not (raiz / "instalador" / "tmp-atualizacao").exists()
