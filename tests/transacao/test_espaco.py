"""The free-space check on a real small disk: what the update will take,
counted in the disk's own blocks, is refused before anything is copied."""
import os

import pytest

from conftest import PACOTE, PRODUTO, SCRIPT, arvore, lancador, montar_instalacao, tmpfs

# Room beyond the installer's own copy, which the sanitizers make larger.
DISCO = 19 * 1048576


@pytest.fixture
def disco(casa, bin_instalador):
    yield from tmpfs(casa / "disco", DISCO + os.path.getsize(bin_instalador))


def muitos_pequenos(pasta, quantos):
    pasta.mkdir(parents=True, exist_ok=True)
    for i in range(quantos):
        (pasta / f"f{i}").write_bytes(b"0123456789")


def sem_o_log(tudo):
    return {k: v for k, v in tudo.items() if k != "instalador/instalador.log"}


# (case, what the installation holds beyond version 1.0.0, the package)
CASOS = [
    ("programa de arquivos minusculos", lambda raiz: muitos_pequenos(raiz / "lib" / "muitos", 4000),
     PACOTE),
    ("dados de arquivos minusculos", lambda raiz: muitos_pequenos(raiz / "db" / "fichas", 4000),
     PACOTE),
]


@pytest.mark.parametrize("caso,preencher,pacote", CASOS, ids=[c[0] for c in CASOS])
def test_falta_espaco_e_recusada_antes_de_qualquer_copia(roda, disco, bin_instalador, publicar,
                                                         caso, preencher, pacote):
    raiz = disco / "VinoraClin"
    programa = montar_instalacao(raiz, bin_instalador)
    preencher(raiz)
    publicar(PRODUTO, "2.0.0", pacote)
    antes = arvore(raiz)
    livre_antes = os.statvfs(disco).f_bavail
    r = roda("--sim", programa=programa)
    assert r.returncode == 1, r.stdout.decode()
    assert "\nERRO: falta espaço no disco: precisa de " in r.stderr.decode()
    assert sem_o_log(arvore(raiz)) == sem_o_log(antes)
    # Only the log line may have taken a block.
    assert os.statvfs(disco).f_bavail >= livre_antes - 1


def test_pacote_aberto_no_mesmo_disco_conta_uma_vez(roda, disco, bin_instalador, publicar):
    """12 MB of zeros pack into a few kilobytes; unpacked in the
    installation's work folder they fit once, and moved in they take no
    second room."""
    raiz = disco / "VinoraClin"
    programa = montar_instalacao(raiz, bin_instalador)
    publicar(PRODUTO, "2.0.0", dict(PACOTE, **{"lib/dados.bin": bytes(12 * 1048576)}))
    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    assert (raiz / "lib" / "dados.bin").stat().st_size == 12 * 1048576
    assert (raiz / "instalador" / "versao.txt").read_text() == "2.0.0\n"
    assert not (raiz / "instalador" / "tmp-atualizacao").exists()


def test_disco_cheio_ao_abrir_o_pacote_mostra_o_comeco_e_o_motivo(roda, disco, bin_instalador,
                                                                   publicar):
    """3,000 files that do not fit: tar complains once per file, the user
    reads its first lines and the reason."""
    raiz = disco / "VinoraClin"
    programa = montar_instalacao(raiz, bin_instalador)
    pacote = dict(PACOTE, **{f"lib/z/{i:05}.bin": bytes(8192) for i in range(3000)})
    publicar(PRODUTO, "2.0.0", pacote)
    antes = arvore(raiz)
    r = roda("--sim", programa=programa, timeout=300)
    erros = r.stderr.decode()
    assert r.returncode == 1, erros
    do_tar = [linha for linha in erros.splitlines() if linha.startswith("tar: ")]
    assert 1 <= len(do_tar) <= 3, erros[-2000:]
    assert "linha(s) do tar)\n" in erros
    assert (f"\nERRO: não consegui abrir o pacote.\nMotivo: o disco de {raiz}/instalador/"
            "tmp-atualizacao ficou cheio.\n") in erros
    assert sem_o_log(arvore(raiz)) == sem_o_log(antes)
    assert not (raiz / "instalador" / "tmp-atualizacao").exists()
