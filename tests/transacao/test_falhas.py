"""Failures of the transaction: before the application nothing in the
installation changes (status 1); a failed application puts the previous
program back (status 2)."""
import base64
import os
import subprocess
from pathlib import Path

import pytest

from apoio import chaves, pacotes
from conftest import (NOTA, PACOTE, PRODUTO, SCRIPT, URL_DO_PACOTE, arvore, copia_datada,
                      lancador, mensagens_do_log, nao_abriu, registro, tmpfs)


def vazio():
    return pacotes.fazer_tar_gz({})


def assinada_por_outra_chave(doc):
    outra = chaves.nova_chave()
    sha = doc["pacote"]["sha256"]
    doc["pacote"]["assinatura"] = base64.b64encode(
        outra.sign(pacotes.mensagem_assinada(PRODUTO, "2.0.0", sha))).decode()


def alterar(doc, campo, valor):
    doc["pacote"][campo] = valor


# (case, how it is published, the site's fault, the message)
CASOS = [
    ("download", {}, {"status": 404},
     "o download falhou.\nMotivo: o site respondeu com o erro HTTP 404."),
    # Resumed three times, ten bytes each: still far from whole.
    ("conexao cortada", {}, {"truncar": 10}, "o download falhou.\nMotivo: sem conexão com o site."),
    ("arquivo curto", {}, "curto",
     "o tamanho do arquivo baixado não confere com o do servidor."),
    ("tamanho errado", {"ajustar": lambda d: alterar(d, "tamanho", d["pacote"]["tamanho"] + 1)},
     {}, "o tamanho do arquivo baixado não confere com o do servidor."),
    # Three times this would exceed any disk, but the size check comes first.
    ("tamanho enorme", {"ajustar": lambda d: alterar(d, "tamanho", 1e15)}, {},
     "o tamanho do arquivo baixado não confere com o do servidor."),
    ("conteudo adulterado", {}, "adulterado",
     "o SHA-256 do arquivo baixado não confere com o do servidor (arquivo corrompido ou adulterado)."),
    ("assinatura ilegivel", {"ajustar": lambda d: alterar(d, "assinatura", "não é base64")}, {},
     "assinatura em formato inválido."),
    ("outra chave", {"ajustar": assinada_por_outra_chave}, {},
     "a ASSINATURA do pacote não confere. O pacote NÃO foi instalado."),
    ("outra versao", {"assinar_como": (PRODUTO, "2.0.1")}, {},
     "a ASSINATURA do pacote não confere. O pacote NÃO foi instalado."),
    ("outro produto", {"assinar_como": ("a-domia", "2.0.0")}, {},
     "a ASSINATURA do pacote não confere. O pacote NÃO foi instalado."),
    ("arquivo estragado", {"pacote": b"\x1f\x8b isto nao e um tar.gz"}, {},
     "não consegui abrir o pacote.\nMotivo: unknown method 32 -- not supported"),
    ("pacote vazio", {"pacote": "vazio"}, {}, "o pacote está vazio."),
]


@pytest.mark.parametrize("caso,opcoes,defeito,mensagem", CASOS, ids=[c[0] for c in CASOS])
def test_falha_antes_da_aplicacao_nao_muda_nada(roda, casa, instalacao, publicar, site, caso,
                                               opcoes, defeito, mensagem):
    raiz, programa = instalacao
    if opcoes.get("pacote") == "vazio":
        opcoes = dict(opcoes, pacote=vazio())
    doc = publicar(PRODUTO, "2.0.0", PACOTE, **opcoes)
    original = (Path(site.raiz) / URL_DO_PACOTE.lstrip("/")).read_bytes()
    if defeito == "curto":
        site.falhas[URL_DO_PACOTE] = {"corpo": original[:-10]}
    elif defeito == "adulterado":
        site.falhas[URL_DO_PACOTE] = {"corpo": original[:-1] + bytes([original[-1] ^ 1])}
    else:
        site.falhas[URL_DO_PACOTE] = defeito
    antes = arvore(raiz)

    r = roda("--sim", programa=programa)
    assert r.returncode == 1
    assert f"\nERRO: {mensagem}\n{NOTA}\n" in r.stderr.decode()
    # Nothing changed but the log's two lines; no copy was made.
    depois = arvore(raiz)
    antes.pop("instalador/instalador.log", None)
    depois.pop("instalador/instalador.log")
    assert depois == antes
    assert [m for m in mensagens_do_log(raiz) if not m.startswith("curl terminou com o status ")] == [
        f"== Vinora Clin (linux): atualização de 1.0.0 para 2.0.0 em {raiz}",
        "Sem reaproveitar: o documento da versão não traz índice do pacote.",
        *f"ERRO: {mensagem}".split("\n")]
    assert not (raiz / "instalador" / "tmp-atualizacao").exists()
    assert registro(casa) is None
    assert not (casa / ".local").exists()
    assert nao_abriu(casa, "2.0.0", espera=0)
    if caso == "download":
        assert doc["pacote"]["url"].endswith(URL_DO_PACOTE)


def test_falha_do_instalador_geral_apaga_a_pasta_de_trabalho(roda, casa, publicar, ambiente):
    publicar(PRODUTO, "2.0.0", PACOTE, assinar_como=(PRODUTO, "9.9.9"))
    r = roda("--sim", "--produto", PRODUTO)
    assert r.returncode == 1
    assert "a ASSINATURA do pacote não confere." in r.stderr.decode()
    raiz = casa / "VinoraClin"
    assert sorted(os.listdir(raiz)) == ["instalador"]  # only the log
    assert os.listdir(raiz / "instalador") == ["instalador.log"]
    assert os.listdir(ambiente["TMPDIR"]) == []


def test_falta_espaco_pelos_dados(roda, casa, instalacao, publicar):
    """Data measured bigger than the disk (a sparse file takes no room)."""
    raiz, programa = instalacao
    with open(raiz / "db" / "enorme.fdb", "wb") as f:
        f.truncate(1 << 43)
    publicar(PRODUTO, "2.0.0", PACOTE)
    antes = arvore(raiz / "lib")
    r = roda("--sim", programa=programa)
    assert r.returncode == 1
    erro = r.stderr.decode()
    assert "\nERRO: falta espaço no disco: precisa de " in erro
    precisa = erro.split("precisa de ")[1].split(" MB")[0]
    assert float(precisa) > (1 << 43) / 1048576
    assert " MB livres e há " in erro and f" MB.\n{NOTA}\n" in erro
    assert not (raiz / "copias" / "programa-anterior" / "lib").exists()
    assert arvore(raiz / "lib") == antes
    assert mensagens_do_log(raiz)[-1].startswith("ERRO: falta espaço no disco: precisa de ")


@pytest.fixture
def disco_pequeno(casa):
    """A 2 MB file system as the general installer's default folder."""
    yield from tmpfs(casa / "VinoraClin", "2m")


def test_falta_espaco_num_disco_pequeno(roda, casa, publicar, disco_pequeno):
    # Small to download, three times bigger than the whole disk once unpacked.
    arquivos = {SCRIPT: lancador("2.0.0"), "grande.bin": bytes(6 * 1048576)}
    publicar(PRODUTO, "2.0.0", pacote=pacotes.fazer_tar_gz(arquivos))
    r = roda("--sim", "--produto", PRODUTO)
    assert r.returncode == 1
    disco = os.statvfs(disco_pequeno)
    bloco, livre = disco.f_frsize, disco.f_bavail * disco.f_frsize
    precisa = sum(-(-len(c) // bloco) * bloco for c in arquivos.values())
    assert f"\nERRO: falta espaço no disco: precisa de {precisa / 1048576:.1f} MB livres e há " \
           f"{livre / 1048576:.1f} MB.\n" in r.stderr.decode()
    assert sorted(os.listdir(disco_pequeno)) == ["instalador"]


def test_aplicacao_que_falha_volta_a_versao_anterior(roda, casa, instalacao, publicar):
    raiz, programa = instalacao
    (raiz / "plugins").mkdir()
    (raiz / "plugins" / "p.so").write_text("uma pasta cheia onde o pacote tem um arquivo")
    pacote = dict(PACOTE, plugins="um arquivo", **{"novo.txt": "só da versão que falhou"})
    publicar(PRODUTO, "2.0.0", pacote, topo="VinoraClin")
    antes = arvore(raiz)

    r = roda("--sim", programa=programa)
    assert r.returncode == 2
    datada = copia_datada(raiz)
    primeira = f"{raiz}/plugins: Directory not empty"
    assert r.stderr.decode().endswith(
        "\nATENÇÃO: 1 arquivo(s) não puderam ser copiados. O primeiro:\n"
        f"  {primeira}\n\n"
        "A versão anterior foi restaurada: o Vinora Clin continua como estava.\n"
        "Feche o Vinora Clin e rode este instalador de novo.\n"
        f"Seus dados (db e db-backup) estão intactos (e há uma cópia em {datada}); "
        "a versão registrada continua 1.0.0.\n")
    assert "Voltando a versão anterior do Vinora Clin...\n" in r.stdout.decode()

    # The program is exactly as before (what the package added is gone); data untouched.
    depois = arvore(raiz)
    fora = ("copias", "instalador/instalador.log")
    assert {k: v for k, v in depois.items() if not k.startswith(fora)} == \
        {k: v for k, v in antes.items() if not k.startswith(fora)}
    assert mensagens_do_log(raiz) == [
        f"== Vinora Clin (linux): atualização de 1.0.0 para 2.0.0 em {raiz}",
        "Sem reaproveitar: o documento da versão não traz índice do pacote.",
        f"cópia de db: 3 arquivos, 0.3 MB -> {datada}",
        f"cópia de DB-Backup: 1 arquivos, 0.0 MB -> {datada}",
        f"programa anterior guardado em {raiz}/copias/programa-anterior (0.0 MB)",
        f"1 arquivo(s) não copiados; o primeiro: {primeira}",
        "versão anterior restaurada",
    ]
    assert (raiz / "instalador" / "versao.txt").read_text() == "1.0.0\n"
    assert registro(casa) is None
    assert not (casa / ".local").exists()
    assert not (raiz / "instalador" / "tmp-atualizacao").exists()
    assert nao_abriu(casa, "2.0.0") and nao_abriu(casa, "1.0.0", espera=0)


def test_duas_falhas_nomeiam_so_a_primeira(roda, casa, instalacao, publicar):
    raiz, programa = instalacao
    for nome in ("a", "b"):
        (raiz / nome / "cheia").mkdir(parents=True)
    publicar(PRODUTO, "2.0.0", dict(PACOTE, a="arquivo", b="arquivo"))
    r = roda("--sim", programa=programa)
    assert r.returncode == 2
    erro = r.stderr.decode()
    assert "\nATENÇÃO: 2 arquivo(s) não puderam ser copiados. O primeiro:\n  " in erro
    linha = [m for m in mensagens_do_log(raiz) if "não copiados" in m][0]
    assert linha in (f"2 arquivo(s) não copiados; o primeiro: {raiz}/{n}: Directory not empty"
                     for n in "ab")


def test_instalacao_nova_que_falha_nao_volta_nada(roda, casa, publicar, ambiente):
    raiz = casa / "VinoraClin"
    (raiz / "db").mkdir(parents=True)  # looks like the product's: no foreign-folder question
    (raiz / "plugins" / "cheia").mkdir(parents=True)
    publicar(PRODUTO, "2.0.0", {SCRIPT: lancador("2.0.0"), "plugins": "arquivo", "z": "z"})
    r = roda("--sim", "--produto", PRODUTO)
    assert r.returncode == 2
    assert (
        "\nATENÇÃO: 1 arquivo(s) não puderam ser copiados. O primeiro:\n"
        f"  {raiz}/plugins: Directory not empty\n\n"
        "Feche o Vinora Clin e rode este instalador de novo.\n"
        "Seus dados (db e db-backup) estão intactos (e há uma cópia em "
        f"{raiz}/copias/antes-da-atualizacao-") in r.stderr.decode()
    assert r.stderr.decode().endswith("); a versão registrada continua nenhuma.\n")
    assert "Voltando" not in r.stdout.decode()
    assert (raiz / SCRIPT).exists()  # what was copied stays
    assert not (raiz / "instalador" / "versao.txt").exists()
    assert not (raiz / "instalador" / "instalador").exists()
    assert registro(casa) is None
    assert mensagens_do_log(raiz)[-1] == f"1 arquivo(s) não copiados; o primeiro: {raiz}/plugins: Directory not empty"
    assert os.listdir(ambiente["TMPDIR"]) == []



def test_endereco_do_pacote_nunca_vira_opcao_do_curl(roda, casa, instalacao, publicar):
    """Under --teste any package address is accepted; one that looks like a
    curl option must still be taken as an address, never obeyed (as an
    option, "--version" would make curl succeed without downloading)."""
    raiz, programa = instalacao
    antes = arvore(raiz)
    publicar(PRODUTO, "2.0.0", PACOTE, ajustar=lambda d: alterar(d, "url", "--version"))
    r = roda("--sim", "--teste", programa=programa)
    assert r.returncode == 1
    assert "\nERRO: o download falhou.\n" in r.stderr.decode()
    depois = arvore(raiz)
    antes.pop("instalador/instalador.log", None)
    depois.pop("instalador/instalador.log")
    assert depois == antes


def pacote_com_especial(tipo, nome):
    """PACOTE plus one entry of another kind (a device or a FIFO), as a
    signed package could carry it."""
    import io
    import tarfile
    saida = io.BytesIO()
    with tarfile.open(fileobj=io.BytesIO(pacotes.fazer_tar_gz(PACOTE)), mode="r:gz") as velho, \
            tarfile.open(fileobj=saida, mode="w:gz") as tar:
        for info in velho.getmembers():
            tar.addfile(info, velho.extractfile(info) if info.isfile() else None)
        info = tarfile.TarInfo(nome)
        info.type, info.mode, info.devmajor, info.devminor = tipo, 0o644, 1, 3
        tar.addfile(info)
    return saida.getvalue()


ESPECIAIS = [("caractere", "CHRTYPE", "lib/disco"), ("bloco", "BLKTYPE", "sistema"),
             ("fifo", "FIFOTYPE", "lib/fila")]


@pytest.mark.parametrize("caso,tipo,nome", ESPECIAIS, ids=[c[0] for c in ESPECIAIS])
def test_pacote_com_dispositivo_ou_fifo_e_recusado(roda, instalacao, publicar, caso, tipo, nome):
    import tarfile
    if tipo != "FIFOTYPE" and os.geteuid() != 0:
        pytest.skip("só root cria dispositivos (mknod); aqui o tar não os abre")
    raiz, programa = instalacao
    publicar(PRODUTO, "2.0.0", pacote=pacote_com_especial(getattr(tarfile, tipo), nome))
    antes = arvore(raiz)
    r = roda("--sim", programa=programa)
    assert r.returncode == 1, r.stderr.decode()
    assert (f"\nERRO: o pacote traz {nome}, que não é arquivo, pasta nem link; nada dele foi "
            f"instalado.\n{NOTA}\n") in r.stderr.decode()
    fora = "instalador/instalador.log"
    assert {k: v for k, v in arvore(raiz).items() if k != fora} == \
        {k: v for k, v in antes.items() if k != fora}
    assert not (raiz / "instalador" / "tmp-atualizacao").exists()
