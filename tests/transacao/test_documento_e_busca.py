"""The release document and the chooser's scan obey the same limits as the
package: a site that never answers, stalls or asks to be retried in an
hour costs at most the stall limit and a few seconds, and Esc ends the
scan at once."""
import contextlib
import time

import pytest

from apoio.site import Site, criar_certificados
from apoio.terminal import junto
from conftest import PACOTE, PRODUTO
from test_download import CURTO, LENTO, LIMITE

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


# (case, the first address given the release site, the other site and
# where the document lies, the query's status, the cause)
REDIRECIONAMENTOS = [
    ("para outro host", lambda s, o, doc: saltos(s, 1, o.url + DOC.lstrip("/")), 1,
     "o site mandou para outro endereço."),
    ("sai e volta", lambda s, o, doc: saltos(s, 1, o.url + "volta"), 1,
     "o site mandou para outro endereço."),
    ("seis saltos", lambda s, o, doc: saltos(s, 6, doc), 1, "o site redirecionou vezes demais."),
    ("dois saltos", lambda s, o, doc: saltos(s, 2, doc), 0, None),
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
             destino(site, outro_site, site.url + DOC.lstrip("/")), "--teste", env=CURTO,
             timeout=60)
    assert r.returncode == status, r.stderr.decode()
    if motivo:
        assert f"\nERRO: {SEM_CONSULTA}\nMotivo: {motivo}\n" in r.stderr.decode()
    assert outro_site.pedidos == []


@pytest.mark.parametrize("caso,destino,status,motivo", REDIRECIONAMENTOS,
                         ids=[r[0] for r in REDIRECIONAMENTOS])
def test_redirecionamento_na_busca(roda, site, outro_site, publicar, caso, destino, status,
                                   motivo):
    """The scan follows a document that redirects as the query does, each
    hop checked before it is contacted: a product is "sem resposta" only
    when the site could not be asked."""
    publicar(PRODUTO, "2.0.0", PACOTE)
    copia = site.raiz / "copia" / DOC.lstrip("/")
    copia.parent.mkdir(parents=True)
    copia.write_bytes((site.raiz / DOC.lstrip("/")).read_bytes())
    outro_site.falhas["/volta"] = {"redirecionar": site.url + DOC.lstrip("/")}
    site.falhas[DOC] = {"redirecionar": destino(site, outro_site, site.url + "copia" + DOC)}
    # Picking a line that failed shows its cause; any other answer cancels.
    r = roda(entrada="1\n\n" if motivo else "\n\n", env=CURTO, timeout=60)
    saida = r.stdout.decode()
    primeira = next(l for l in saida.splitlines() if l.startswith("  1) "))
    if motivo:
        assert primeira == "  1) Vinora Clin  -  sem resposta do site"
        assert f"Confira a internet e tente de novo.\nMotivo: {motivo}\n" in saida
    else:
        assert primeira == "  1) Vinora Clin  -  não instalado  ->  Instalar 2.0.0"
    assert outro_site.pedidos == []
    assert r.returncode == 0


# The causes a person must be told apart, each provoked for real: (case,
# the cause, whether the scan can meet it; a name that does not resolve
# can only be given to the query, the scan asks the built-in site).
CAUSAS = [
    ("certificado de outra autoridade", "o certificado do site não é confiável.", True),
    ("certificado de outro nome", "o certificado não é deste site.", True),
    ("nome que não existe",
     "não encontrei o endereço do site (o nome não existe ou não há DNS).", False),
    ("conexão recusada", "o site recusou a conexão (o servidor não está no ar?).", True),
    ("erro HTTP", "o site respondeu com o erro HTTP 500.", True),
    ("parado", PARADO, True),
    ("lento", LENTO, True),
    ("conexão cortada", "a conexão com o site caiu no meio da resposta.", True),
]


@contextlib.contextmanager
def provocar(caso, site, tmp_path):
    """The release site, or the computer, set to fail the product's
    document for this cause; gives the environment's changes and the
    document's address."""
    env, endereco = {}, site.url + DOC.lstrip("/")
    defeitos = {"erro HTTP": {"status": 500}, "parado": {"parar_apos": 5},
                "lento": {"gotejar": 0.5}, "conexão cortada": {"reiniciar_apos": 10}}
    trocado = None
    if caso == "certificado de outra autoridade":
        env["CURL_CA_BUNDLE"] = str(criar_certificados(tmp_path / "outra-ca")[0])
    elif caso == "certificado de outro nome":
        # The same port, a certificate the computer trusts, for another name.
        certificados = criar_certificados(tmp_path / "outro-nome", "DNS:outro.exemplo")
        env["CURL_CA_BUNDLE"] = str(certificados[0])
        site.parar()
        trocado = Site(site.raiz, site.porta, certificados).iniciar()
    elif caso == "nome que não existe":
        endereco = f"https://nao-existe.invalid:{site.porta}{DOC}"
    elif caso == "conexão recusada":
        site.parar()
    else:
        site.falhas[DOC] = defeitos[caso]
    try:
        yield env, endereco
    finally:
        if trocado:
            trocado.parar()


@pytest.mark.parametrize("caso,motivo,na_busca", CAUSAS, ids=[c[0] for c in CAUSAS])
def test_causa_no_console(roda, site, publicar, tmp_path, caso, motivo, na_busca):
    publicar(PRODUTO, "2.0.0", PACOTE)
    with provocar(caso, site, tmp_path) as (env, endereco):
        r = roda("--sim", "--so-verificar", "--produto", PRODUTO, "--ultima", endereco,
                 env=dict(CURTO, **env), timeout=60)
    assert r.returncode == 1
    assert f"\nERRO: {SEM_CONSULTA}\nMotivo: {motivo}\n" in r.stderr.decode()
    # curl's own English lines never reach the user.
    assert b"curl" not in r.stdout + r.stderr


@pytest.mark.parametrize("caso,motivo,na_busca", CAUSAS, ids=[c[0] for c in CAUSAS])
def test_causa_na_tela(terminal, site, publicar, bin_instalador, tmp_path, caso, motivo, na_busca):
    """The chooser's "Sem resposta" box, or the query's failure where the
    scan cannot meet the cause."""
    publicar(PRODUTO, "2.0.0", PACOTE)
    with provocar(caso, site, tmp_path) as (env, endereco):
        argumentos = [] if na_busca else ["--produto", PRODUTO, "--ultima", endereco]
        t = terminal().rodar([bin_instalador, *argumentos], env=dict(CURTO, TERM="xterm", **env))
        if na_busca:
            t.esperar("O que você quer fazer?", tempo=60)
            t.teclas("Enter")  # the first line: Vinora Clin
            assert junto("Não consegui consultar a versão mais nova do Vinora Clin. Confira a "
                         f"internet e tente de novo.\nMotivo: {motivo}") in t.esperar_quadro(
                             "Sem resposta", tempo=60)
            t.teclas("Enter")
            t.esperar("Escolha o sistema com as setas")
            t.teclas("Escape")
            assert t.esperar_fim() == 0
        else:
            assert junto(f"{SEM_CONSULTA}\nMotivo: {motivo}") in t.esperar_quadro(
                "Não deu certo", tempo=60)
            t.teclas("Enter")
            assert t.esperar_fim() == 1
    assert not t.estado()["alternada"]
    assert "curl" not in t.escrito()
