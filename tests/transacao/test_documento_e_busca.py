"""The release document and the chooser's scan obey the same limits as the
package: a site that never answers, stalls or asks to be retried in an
hour costs at most the stall limit and a few seconds, and Esc ends the
scan at once."""
import time

import pytest

from conftest import PACOTE, PRODUTO
from test_download import CURTO, LIMITE

DOC = f"/baixar/{PRODUTO}/ultima-linux.json"
PRODUTOS = ("vinora-clin", "a-domia", "a-fisco", "a-credi", "atarvo-impressor")
SEM_CONSULTA = "não consegui consultar a versão nova. Confira a internet e tente de novo."
PARADO = f"nada chegou do site em {LIMITE} segundos."

# (case, the document's fault, the cause, requests the site sees at least)
FALHAS = [
    ("nunca responde", {"atraso": 600}, PARADO, 1),
    ("para no meio", {"parar_apos": 5}, PARADO, 1),
    ("503 com Retry-After de uma hora", {"status": 503, "cabecalhos": {"Retry-After": "3600"}},
     "o site respondeu com o erro HTTP 503.", 3),
]


@pytest.mark.parametrize("caso,falha,motivo,pedidos", FALHAS, ids=[f[0] for f in FALHAS])
def test_documento_que_nao_vem_termina_no_limite(roda, instalacao, publicar, site, caso, falha,
                                                 motivo, pedidos):
    raiz, programa = instalacao
    publicar(PRODUTO, "2.0.0", PACOTE)
    site.falhas[DOC] = falha
    inicio = time.monotonic()
    r = roda("--sim", programa=programa, env=CURTO, timeout=60)
    duracao = time.monotonic() - inicio
    assert r.returncode == 1
    assert f"\nERRO: {SEM_CONSULTA}\nMotivo: {motivo}\n" in r.stderr.decode()
    assert duracao < int(LIMITE) + 8
    assert site.pedidos.count(DOC) >= pedidos


@pytest.mark.parametrize("falha", [{"parar_apos": 5, "vezes": 1}, {"status": 503, "vezes": 1},
                                   {"truncar": 5, "vezes": 1}],
                         ids=["parado uma vez", "503 uma vez", "cortado uma vez"])
def test_documento_pedido_de_novo_do_zero_instala(roda, instalacao, publicar, site, falha):
    """Each attempt starts afresh: the failed one's bytes never prefix the next."""
    raiz, programa = instalacao
    publicar(PRODUTO, "2.0.0", PACOTE)
    site.falhas[DOC] = falha
    inicio = time.monotonic()
    r = roda("--sim", programa=programa, env=CURTO, timeout=60)
    assert r.returncode == 0, r.stderr.decode()
    assert time.monotonic() - inicio < int(LIMITE) + 8
    assert "Versão disponível: 2.0.0\n" in r.stdout.decode()
    assert site.pedidos.count(DOC) == 2
    assert (raiz / "lib" / "novo.so").read_text() == "só na versão nova"


def silenciar(site):
    for p in PRODUTOS:
        site.falhas[f"/baixar/{p}/ultima-linux.json"] = {"atraso": 600}


def test_busca_num_site_mudo_chega_a_escolha_no_limite(roda, site):
    silenciar(site)
    inicio = time.monotonic()
    r = roda(entrada="\n\n", env=CURTO, timeout=60)
    assert time.monotonic() - inicio < int(LIMITE) + 8
    linhas = [l for l in r.stdout.decode().splitlines() if l.startswith("  ") and ")" in l]
    assert len(linhas) == len(PRODUTOS)
    assert all(l.endswith("  -  sem resposta do site") for l in linhas), linhas
    assert r.returncode == 0


def test_esc_encerra_a_busca_na_hora(terminal, site, bin_instalador):
    """On the real stall limit, so only Esc can end the scan this soon."""
    silenciar(site)
    t = terminal().rodar([bin_instalador], env={"TERM": "xterm"})
    t.esperar("Procurando os sistemas da Quorbit instalados neste computador...")
    # Every query has reached the site, so the scan is under way.
    t.esperar_que(lambda _: len(site.pedidos) == len(PRODUTOS), "as cinco consultas")
    inicio = time.monotonic()
    t.teclas("Escape")
    assert t.esperar_fim(tempo=50) == 0
    assert time.monotonic() - inicio < 30
    assert t.terminal_devolvido()
