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


@pytest.fixture
def outro_site(tmp_path, certificados):
    import socket
    from apoio.site import Site
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        porta = s.getsockname()[1]
    s = Site(tmp_path / "outro", porta, certificados).iniciar()
    yield s
    s.parar()


def saltos(site, n, fim):
    """n redirections on the release site, the last one to fim."""
    caminhos = [f"/salto{i}" for i in range(n)]
    destinos = [site.url + c.lstrip("/") for c in caminhos[1:]] + [fim]
    for c, d in zip(caminhos, destinos):
        site.falhas[c] = {"redirecionar": d}
    return site.url + caminhos[0].lstrip("/")


REDIRECIONAMENTOS = [
    ("para outro host", lambda s, o: saltos(s, 1, o.url + DOC.lstrip("/")), 1,
     "o site mandou para outro endereço."),
    ("sai e volta", lambda s, o: saltos(s, 1, o.url + "volta"), 1,
     "o site mandou para outro endereço."),
    ("seis saltos", lambda s, o: saltos(s, 6, s.url + DOC.lstrip("/")), 1,
     "o site redirecionou vezes demais."),
    ("dois saltos", lambda s, o: saltos(s, 2, s.url + DOC.lstrip("/")), 0, None),
]


@pytest.mark.parametrize("caso,destino,status,motivo", REDIRECIONAMENTOS,
                         ids=[r[0] for r in REDIRECIONAMENTOS])
def test_redirecionamento_conferido_antes_de_seguir(roda, casa, site, outro_site, publicar, caso,
                                                   destino, status, motivo):
    """Each hop is checked before it is contacted: another site never sees
    a request, and five hops are the most."""
    publicar(PRODUTO, "2.0.0", PACOTE)
    outro_site.falhas["/volta"] = {"redirecionar": site.url + DOC.lstrip("/")}
    raiz = casa / "sis"
    (raiz / "instalador").mkdir(parents=True)
    (raiz / "instalador" / "versao.txt").write_text("1.0.0\n")
    r = roda("--sim", "--so-verificar", "--produto", PRODUTO, "--raiz", str(raiz), "--ultima",
             destino(site, outro_site), "--teste", env=CURTO, timeout=60)
    assert r.returncode == status, r.stderr.decode()
    if motivo:
        assert f"\nERRO: {SEM_CONSULTA}\nMotivo: {motivo}\n" in r.stderr.decode()
    assert outro_site.pedidos == []
