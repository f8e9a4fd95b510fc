"""What the next run does with the record of an interrupted update: it
trusts only a record that proves itself and a program copy that is what
the record says; anything else is reported once, nothing in the
installation is deleted or restored from it, and the run after that
installs the new version whole. An update whose version file could not be
written is not complete."""
import errno
import hashlib
import os
import signal
import subprocess
from pathlib import Path

import pytest

from apoio import pacotes
from apoio.programa import copiar_instalador
from conftest import PACOTE, PRODUTO, SCRIPT, arvore, lancador, tmpfs, topo
from grande import DIARIO, PROTEGIDOS, esperar_caminho, resumo
from test_interrupcao import disco, grande, iniciar, matar_na_aplicacao, publicado, raiz  # noqa: F401

PRONTO = "Pronto!"
DANIFICADO = Path("instalador") / "atualizacao-danificada-1.txt"


def programa(pasta):
    return {k: v for k, v in arvore(pasta).items() if k.split("/")[0].lower() not in PROTEGIDOS}


def assinado(corpo):
    return corpo + "sha256=" + hashlib.sha256(corpo.encode()).hexdigest() + "\n"


def sim(programa_, ambiente, timeout=300):
    return subprocess.run([str(programa_), "--sim"], capture_output=True, env=ambiente,
                          timeout=timeout, stdin=subprocess.DEVNULL)


# --- a program copy damaged before the recovery ---------------------------

def test_copia_danificada_nao_apaga_nada_e_a_atualizacao_conserta(publicado, raiz, ambiente):
    grande = publicado
    instalador = matar_na_aplicacao(grande, raiz, ambiente)
    copia = raiz / "copias" / "programa-anterior"
    (copia / SCRIPT).unlink()
    subprocess.run(["rm", "-rf", str(copia / "lib" / "m03")], check=True)
    (copia / "grande.bin").write_bytes(b"outros bytes")
    antes = resumo(raiz, so_programa=True)
    dados = resumo(raiz / "db")

    r = sim(instalador, ambiente)
    erros = r.stderr.decode()
    assert r.returncode == 2, (r.stdout.decode()[-800:], erros)
    assert PRONTO not in r.stdout.decode()
    assert erros.count("ATENÇÃO:") == 1, erros
    assert "não é a que ela guardou: 3 entrada(s) faltam ou mudaram (grande.bin, lib/m03, " \
           f"{SCRIPT})" in erros, erros
    assert "Nada foi apagado nem restaurado." in erros
    assert "restaurada" not in r.stdout.decode() + erros
    # Nothing of the installation was deleted or replaced from that copy.
    assert resumo(raiz, so_programa=True) == antes
    assert resumo(raiz / "db") == dados
    assert not (raiz / DIARIO).exists() and (raiz / DANIFICADO).is_file()
    assert not (raiz / "instalador" / "versao.txt").exists()

    # The next run installs the new version whole over whatever is there.
    r = sim(instalador, ambiente)
    assert r.returncode == 0, (r.stdout.decode()[-800:], r.stderr.decode()[-800:])
    assert PRONTO in r.stdout.decode() and "ATENÇÃO" not in r.stderr.decode()
    assert resumo(raiz, so_programa=True) == grande.atualizado
    assert resumo(raiz / "db") == grande.dados
    assert (raiz / "instalador" / "versao.txt").read_text() == "2.0.0\n"
    assert not (raiz / DIARIO).exists()


# --- damaged records -------------------------------------------------------

def _vazio(raiz, fora):
    (raiz / DIARIO).write_text("")


def _lixo(raiz, fora):
    (raiz / DIARIO).write_bytes(bytes(range(256)) * 40)


def _link(raiz, fora):
    # A record that would pass, elsewhere: a link is never read.
    (fora / "alvo").write_text(assinado("anterior=1.0.0\nnova=2.0.0\n"))
    os.symlink(fora / "alvo", raiz / DIARIO)


def _pasta(raiz, fora):
    (raiz / DIARIO).mkdir()
    (raiz / DIARIO / "dentro").write_text("x")


def _enorme(raiz, fora):
    with open(raiz / DIARIO, "wb") as f:
        f.truncate(100 * 1048576)


def _formato_antigo(raiz, fora):
    (raiz / DIARIO).write_text("anterior=1.0.0\nnova=2.0.0\n")


def _anterior_editada(raiz, fora):
    texto = assinado("anterior=1.0.0\nnova=2.0.0\n")
    (raiz / DIARIO).write_text(texto.replace("1.0.0", "9.9.9"))


def _anterior_mais_nova(raiz, fora):
    # Its own digest holds, but an update never goes back.
    (raiz / DIARIO).write_text(assinado("anterior=9.9.9\nnova=2.0.0\n"))


# (name, how the record is damaged, why it says it is not used)
CASOS = [
    ("vazio", _vazio, "está vazio"),
    ("lixo", _lixo, "não confere"),
    ("link", _link, "é um link"),
    ("pasta", _pasta, "é uma pasta"),
    ("enorme", _enorme, "grande demais"),
    ("formato-antigo", _formato_antigo, "não confere"),
    ("anterior-editada", _anterior_editada, "não confere"),
    ("anterior-9.9.9", _anterior_mais_nova, "não nomeia versões válidas (anterior=9.9.9"),
]


@pytest.mark.parametrize("estrago,motivo", [c[1:] for c in CASOS], ids=[c[0] for c in CASOS])
def test_diario_danificado_e_relatado_e_nao_bloqueia_o_conserto(roda, casa, instalacao, publicar,
                                                                 estrago, motivo):
    raiz, instalador = instalacao
    publicar(PRODUTO, "2.0.0", PACOTE)
    fora = casa / "fora"
    fora.mkdir()
    estrago(raiz, fora)
    alvo = arvore(fora)
    antes = arvore(raiz)

    r = roda("--sim", programa=instalador)
    erros = r.stderr.decode()
    assert r.returncode == 2, (r.stdout.decode(), erros)
    assert PRONTO not in r.stdout.decode()
    assert erros.count("ATENÇÃO:") == 1 and erros.count(motivo) == 1, erros
    assert f"Há um registro de atualização interrompida em {raiz / DIARIO}, mas ele" in erros
    assert f"O registro foi guardado em {raiz / DANIFICADO}." in erros
    assert "restaurada" not in r.stdout.decode() + erros
    depois = arvore(raiz)
    # Nothing but the record set aside and the version marker removed.
    mudou = {k for k in set(antes) | set(depois) if antes.get(k) != depois.get(k)}
    assert {m for m in mudou if not m.startswith(str(DIARIO)) and not m.startswith(str(DANIFICADO))
            and m not in ("instalador/versao.txt", "instalador/instalador.log")} == set(), mudou
    assert os.path.lexists(raiz / DANIFICADO) and not os.path.lexists(raiz / DIARIO)
    assert arvore(fora) == alvo  # a link's target is neither read nor changed

    # Reported once: the next run repairs by installing the new version whole.
    r = roda("--sim", programa=instalador)
    assert r.returncode == 0, (r.stdout.decode(), r.stderr.decode())
    assert PRONTO in r.stdout.decode() and "ATENÇÃO" not in r.stderr.decode()
    assert (raiz / "instalador" / "versao.txt").read_text() == "2.0.0\n"
    assert (raiz / SCRIPT).read_text() == lancador("2.0.0")
    assert topo(arvore(raiz), ["db", "DB-Backup"]) == topo(antes, ["db", "DB-Backup"])


def test_diario_esvaziado_depois_da_versao_nao_volta_o_programa(roda, instalacao, publicar):
    """A record emptied once "versao.txt" said the new version: the program
    is never rolled back under the newer marker."""
    raiz, instalador = instalacao
    publicar(PRODUTO, "2.0.0", PACOTE)
    r = roda("--sim", programa=instalador)
    assert r.returncode == 0, r.stderr.decode()
    novo = programa(raiz)
    (raiz / DIARIO).write_text("")

    r = roda("--sim", programa=instalador)
    assert r.returncode == 2, (r.stdout.decode(), r.stderr.decode())
    assert "está vazio" in r.stderr.decode()
    assert "Nada a fazer" not in r.stdout.decode()
    assert programa(raiz) == novo
    assert not (raiz / "instalador" / "versao.txt").exists()

    r = roda("--sim", programa=instalador)
    assert r.returncode == 0, (r.stdout.decode(), r.stderr.decode())
    assert PRONTO in r.stdout.decode()
    assert programa(raiz) == novo
    assert (raiz / "instalador" / "versao.txt").read_text() == "2.0.0\n"


# --- the version file that cannot be written -------------------------------

ARQUIVOS = 3000


def _versao(pasta, versao):
    (pasta / "lib").mkdir(parents=True)
    for i in range(ARQUIVOS):
        (pasta / "lib" / f"a{i:05}.so").write_text(f"arquivo {i} da versão {versao}")
    (pasta / SCRIPT).write_text(lancador(versao))
    (pasta / SCRIPT).chmod(0o755)


@pytest.fixture
def volume(casa):
    """A small tmpfs holding the installation and its work folder. Once the
    update is stopped inside its application, the test takes all the room
    left: the application only renames (its files are on the same volume),
    and the next bytes written, "versao.txt"'s, find the disk full."""
    yield from tmpfs(casa / "volume", "64m")


def _encher(arquivo):
    """Writes into arquivo until the volume is full; returns the bytes written."""
    fd = os.open(arquivo, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    escritos = 0
    try:
        for lote in (1 << 20, 4096):
            while True:
                try:
                    escritos += os.write(fd, b"\0" * lote)
                except OSError as e:
                    assert e.errno == errno.ENOSPC, e
                    break
    finally:
        os.close(fd)
    return escritos


def test_versao_que_nao_grava_nao_e_pronto(volume, casa, ambiente, site, url_base,
                                           chave_privada, bin_instalador):
    novo = casa / "novo"
    _versao(novo, "2.0.0")
    pacote = {f"lib/a{i:05}.so": f"arquivo {i} da versão 2.0.0" for i in range(ARQUIVOS)}
    pacote[SCRIPT] = ("modo", 0o755, lancador("2.0.0"))
    pacotes.publicar(site.raiz, url_base, chave_privada, PRODUTO, "2.0.0", pacote)
    raiz = volume / "VinoraClin"
    for tentativa in range(10):
        subprocess.run(["rm", "-rf", str(raiz), str(volume / "cheio")], check=True)
        _versao(raiz, "1.0.0")
        (raiz / "db").mkdir()
        (raiz / "db" / "base.fdb").write_text("dados")
        (raiz / "instalador").mkdir()
        (raiz / "instalador" / "versao.txt").write_text("1.0.0\n")
        (raiz / "instalador" / "produto.txt").write_text(PRODUTO + "\n")
        instalador = copiar_instalador(bin_instalador, raiz / "instalador")
        velho = programa(raiz)
        p = iniciar(instalador, ambiente)
        assert esperar_caminho(raiz / DIARIO, p)
        p.send_signal(signal.SIGSTOP)
        if (raiz / "instalador" / "versao.txt").read_text() == "1.0.0\n":
            break
        p.send_signal(signal.SIGCONT)
        p.communicate(timeout=300)
    else:
        raise AssertionError("a versão foi gravada antes de cada parada")
    assert _encher(volume / "cheio") > 0
    p.send_signal(signal.SIGCONT)
    saida, erros = (t.decode() for t in p.communicate(timeout=300))
    assert p.returncode == 2, (saida[-800:], erros)
    assert PRONTO not in saida
    assert (f"ATENÇÃO: os arquivos do Vinora Clin 2.0.0 estão no lugar, mas não consegui gravar a "
            f"versão em {raiz}/instalador/versao.txt: No space left on device.\nA atualização não "
            "terminou. Na próxima vez que o instalador rodar, ele volta a versão 1.0.0 a partir da "
            f"cópia em:\n  {raiz}/copias/programa-anterior\nDepois disso é só atualizar de novo."
            ) in erros, erros
    assert (raiz / DIARIO).is_file()
    assert (raiz / "instalador" / "versao.txt").read_text() == "1.0.0\n"
    assert (raiz / SCRIPT).read_text() == lancador("2.0.0")

    # Room again: the next run rolls back from the copy, then updates.
    (volume / "cheio").unlink()
    r = sim(instalador, ambiente)
    assert r.returncode == 0, (r.stdout.decode()[-800:], r.stderr.decode())
    assert "a versão 1.0.0 foi restaurada." in r.stdout.decode()
    assert PRONTO in r.stdout.decode()
    assert (raiz / "instalador" / "versao.txt").read_text() == "2.0.0\n"
    assert programa(raiz) == programa(novo)
    assert arvore(raiz / "copias" / "programa-anterior") == velho


def test_instalacao_nova_sem_versao_gravada_termina_na_proxima(roda, casa, publicar):
    """A new installation has no copy to go back to: it says so, and the next
    run installs it whole."""
    raiz = casa / "VinoraClin"
    (raiz / "db").mkdir(parents=True)  # looks like the product's: no foreign-folder question
    (raiz / "instalador" / "versao.txt" / "ocupado").mkdir(parents=True)
    publicar(PRODUTO, "2.0.0", PACOTE)
    r = roda("--sim", "--produto", PRODUTO)
    assert r.returncode == 2, (r.stdout.decode(), r.stderr.decode())
    assert PRONTO not in r.stdout.decode()
    assert (f"ATENÇÃO: os arquivos do Vinora Clin 2.0.0 estão no lugar, mas não consegui gravar a "
            f"versão em {raiz}/instalador/versao.txt: ") in r.stderr.decode()
    assert r.stderr.decode().endswith(
        "\nA instalação não terminou. Rode o instalador de novo para terminá-la.\n")
    assert (raiz / SCRIPT).read_text() == lancador("2.0.0")

    subprocess.run(["rm", "-r", str(raiz / "instalador" / "versao.txt")], check=True)
    r = roda("--sim", "--produto", PRODUTO)
    assert r.returncode == 0, (r.stdout.decode(), r.stderr.decode())
    assert PRONTO in r.stdout.decode()
    assert (raiz / "instalador" / "versao.txt").read_text() == "2.0.0\n"
