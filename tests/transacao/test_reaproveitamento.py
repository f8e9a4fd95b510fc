"""Updates that fetch only the parts of the new package that the installed
one lacks: the same tree as a whole download, every way the reuse can fail
ends with the whole download and the reason in the log, a base tampered
with is never installed, and a rebuilding cut short is resumed."""
import os
import re
import signal
import subprocess
import time
from pathlib import Path

import pytest

from apoio import pacotes
from apoio.membros import membros_do_indice, pacote_em_membros, texto_do_indice
from conftest import PRODUTO, SCRIPT, arvore, lancador, mensagens_do_log, montar_instalacao, topo
from test_nginx import NGINX, acessos, nginx  # noqa: F401 (a fixture)

MOMENTO_2, MOMENTO_3 = 1700000000, 1710000000
A = os.urandom(300000)
B = os.urandom(300000)
# 3.0.0: b-grande.so changed in place in one spot, a file added, one removed,
# the launcher changed; every header changes with the release time.
B3 = B[:150000] + os.urandom(1000) + B[151000:]
V2 = {
    SCRIPT: ("modo", 0o755, lancador("2.0.0")),
    "leia-me.txt": "leia-me",
    "lib/a-grande.so": A,
    "lib/b-grande.so": B,
    "lib/nucleo.so": "núcleo",
    "lib/sai.so": "só na 2.0.0",
}
V3 = dict(V2, **{SCRIPT: ("modo", 0o755, lancador("3.0.0")), "lib/b-grande.so": B3,
                 "lib/entra.so": os.urandom(20000)})
del V3["lib/sai.so"]
NOMES = {SCRIPT, "leia-me.txt", "lib"}
SEM = "Sem reaproveitar: "
COM = "Reaproveitado: "


def caminho_no_site(versao, indice=False):
    return f"/baixar/{PRODUTO}/{PRODUTO}-{versao}-linux.tar.gz" + (".indice" if indice else "")


def base(casa, nome="base.tar.gz"):
    return Path(casa) / ".cache" / "Quorbit" / PRODUTO / nome


def parcial(casa, doc):
    return Path(casa) / ".cache" / "Quorbit" / PRODUTO / (doc["pacote"]["sha256"] + ".parcial")


def desta_vez(raiz):
    """The log's lines of the last run."""
    m = mensagens_do_log(raiz)
    inicio = max(i for i, linha in enumerate(m) if linha.startswith("== "))
    return m[inicio:]


def programa_instalado(raiz):
    return topo(arvore(raiz), NOMES)


def publicar_em_membros(raiz_do_site, url_base, chave, versao, tree, momento, indice=True,
                       ajustar=None):
    """The package in members and its index on the site -> (doc, pacote, indice)."""
    pacote, texto = pacote_em_membros(tree, momento)
    url = f"{url_base}{caminho_no_site(versao, True).lstrip('/')}"

    def _ajustar(doc):
        if indice:
            doc["pacote"]["indice"] = {"url": url, "tamanho": len(texto)}
        return (ajustar(doc) or doc) if ajustar else doc
    doc = pacotes.publicar(raiz_do_site, url_base, chave, PRODUTO, versao, pacote=pacote,
                           ajustar=_ajustar)
    (Path(raiz_do_site) / caminho_no_site(versao, True).lstrip("/")).write_text(texto)
    return doc, pacote, texto


@pytest.fixture
def lancar(site, url_base, chave_privada):
    """lancar(versao, arvore, momento, indice=True, ajustar=None) -> (doc, pacote, indice)."""
    def _lancar(versao, tree, momento, indice=True, ajustar=None):
        return publicar_em_membros(site.raiz, url_base, chave_privada, versao, tree, momento,
                                   indice, ajustar)
    return _lancar


@pytest.fixture
def com_base(instalacao, casa, roda, lancar, site):
    """1.0.0 updated to 2.0.0 by the installer: the 2.0.0 package is the base."""
    raiz, programa = instalacao
    _, pacote2, indice2 = lancar("2.0.0", V2, MOMENTO_2)
    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    assert desta_vez(raiz)[1:].count(SEM + "não há pacote anterior neste computador.") == 1
    assert base(casa).read_bytes() == pacote2
    assert base(casa, "base.indice").read_text() == indice2
    site.registro.clear()
    return raiz, programa, pacote2, indice2


def bytes_do_pacote(site, versao):
    return sum(p["enviados"] for p in site.registro if p["caminho"] == caminho_no_site(versao))


def partes_do_pacote(site, versao):
    """The package's bytes the site sent in parts of 206 answers."""
    return sum(fim + 1 - inicio for p in site.registro if p["caminho"] == caminho_no_site(versao)
               for inicio, fim in p.get("partes", []))


def test_atualizacao_baixa_so_o_que_mudou_e_da_a_mesma_arvore(com_base, casa, roda, lancar, site,
                                                             tmp_path, bin_instalador):
    raiz, programa, _, _ = com_base
    # Cleaning old partials never takes the base, however old it is.
    velho = time.time() - 90 * 24 * 3600
    os.utime(base(casa), (velho, velho))
    site.manter_conexao = True
    site.parar()
    site.iniciar()
    site.conexoes = 0
    doc, pacote3, indice3 = lancar("3.0.0", V3, MOMENTO_3)
    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    assert (raiz / "instalador" / "versao.txt").read_text() == "3.0.0\n"
    linhas = desta_vez(raiz)
    assert not any(m.startswith(SEM) for m in linhas), linhas
    reaproveitado = [m for m in linhas if m.startswith(COM)]
    assert len(reaproveitado) == 1, linhas
    baixados = partes_do_pacote(site, "3.0.0")
    assert baixados < len(pacote3) // 4
    assert reaproveitado[0] == (f"{COM}{len(pacote3) - baixados} bytes do pacote anterior; "
                                f"baixados {baixados} de {len(pacote3)} bytes")
    # Every range the update needs, in one request.
    pedidos = [p for p in site.registro if p["caminho"] == caminho_no_site("3.0.0")]
    assert len(pedidos) == 1 and pedidos[0]["intervalo"].count(",") >= 2, pedidos
    assert site.conexoes == 3  # the document, the index, then the package's parts
    # The saving, shown with the progress and at the end.
    assert "MB baixados de 0.6 MB; o resto já estava neste computador" in r.stderr.decode()
    assert "baixados de 0.6 MB; o resto já estava neste computador.\n" in r.stdout.decode()
    # The new package is the base now.
    assert base(casa).read_bytes() == pacote3
    assert base(casa, "base.indice").read_text() == indice3
    assert sorted(p.name for p in base(casa).parent.iterdir()) == ["base.indice", "base.tar.gz"]

    # The same update, downloaded whole in another installation.
    outra = casa / "Outra"
    outro_programa = montar_instalacao(outra, bin_instalador)
    lancar("2.0.0", V2, MOMENTO_2)
    assert roda("--sim", programa=outro_programa,
                env={"XDG_CACHE_HOME": str(tmp_path / "outro-cache")}).returncode == 0
    lancar("3.0.0", V3, MOMENTO_3)
    site.registro.clear()
    r = roda("--sim", programa=outro_programa,
             env={"XDG_CACHE_HOME": str(tmp_path / "outro-cache"), "HOME": str(tmp_path)})
    assert r.returncode == 0, r.stderr.decode()
    assert programa_instalado(outra) == programa_instalado(raiz)
    assert (raiz / "lib" / "b-grande.so").read_bytes() == B3


def _sem_indice(doc):
    del doc["pacote"]["indice"]


def _indice_malformado(doc):
    doc["pacote"]["indice"] = "quorbit"


def _indice_grande(doc):
    doc["pacote"]["indice"]["tamanho"] = doc["pacote"]["tamanho"]


def _adulterar_base(casa, indice2):
    """One byte changed in a member of a-grande.so, which 3.0.0 reuses."""
    arquivo = base(casa)
    dados = bytearray(arquivo.read_bytes())
    inicio, tamanho = next(m for m in membros_do_indice(indice2) if m[1] > 30000)
    dados[inicio + tamanho // 2] ^= 1
    arquivo.write_bytes(bytes(dados))


def _indice_que_mente(site, indice2):
    """3.0.0's index, with the hash of one member that changed replaced by
    that of a 2.0.0 member of the same length: the copy passes its own
    check, the rebuilt package cannot pass the final one."""
    indice3 = (site.raiz / caminho_no_site("3.0.0", True).lstrip("/")).read_text()
    velhos = {int(linha.split()[1]): linha.split()[2] for linha in indice2.splitlines()[1:]}
    linhas = indice3.splitlines(keepends=True)
    for i, linha in enumerate(linhas[1:], 1):
        inicio, tamanho, sha = linha.split()
        if sha not in velhos.values() and int(tamanho) in velhos:
            linhas[i] = f"{inicio} {tamanho} {velhos[int(tamanho)]}\n"
            site.falhas[caminho_no_site("3.0.0", True)] = {"corpo": "".join(linhas).encode()}
            return
    raise AssertionError("nenhum membro novo do tamanho de um velho")


def _redirecionar_pacote(site):
    """The package's address answers every request with a redirection to a
    copy on the same site: the whole download follows it, the parts do not."""
    pacote = site.raiz / caminho_no_site("3.0.0").lstrip("/")
    (site.raiz / "baixar" / "copia.tar.gz").write_bytes(pacote.read_bytes())
    site.falhas[caminho_no_site("3.0.0")] = {"redirecionar": site.url + "baixar/copia.tar.gz"}


NAO_MANDOU = ("o site não mandou as partes pedidas do pacote (ignorou o pedido de intervalo ou "
              "mandou outros bytes).")
# (case, what goes wrong before the update to 3.0.0, the log's reason,
# whether the new package's index came: then it is kept with the base)
CASOS = [
    ("sem base", lambda c, s, i: base(c).unlink(),
     "não há pacote anterior neste computador.", True),
    ("base sem índice", lambda c, s, i: base(c, "base.indice").unlink(),
     "não há pacote anterior neste computador.", True),
    ("base que é link", lambda c, s, i: (base(c).rename(base(c, "x")),
                                         base(c).symlink_to(base(c, "x"))),
     "não há pacote anterior neste computador.", True),
    ("documento sem índice", _sem_indice, "o documento da versão não traz índice do pacote.",
     False),
    ("índice malformado no documento", _indice_malformado,
     "o índice do pacote no documento da versão está malformado.", False),
    ("índice grande demais no documento", _indice_grande,
     "o índice do pacote é grande demais (mais de 2% do pacote).", False),
    ("índice maior do que 2%", lambda c, s, i: s.falhas.update(
        {caminho_no_site("3.0.0", True): {"corpo": b"0" * 20000}}),
     "o índice do pacote é grande demais (mais de 2% do pacote).", False),
    ("índice que não é índice", lambda c, s, i: s.falhas.update(
        {caminho_no_site("3.0.0", True): {"corpo": b"quorbit-publicar indice v1 x\n"}}),
     "o índice do pacote está malformado.", False),
    ("índice de outro pacote", lambda c, s, i: s.falhas.update(
        {caminho_no_site("3.0.0", True): {"corpo": i.encode()}}),
     "o índice do pacote é de outro pacote.", False),
    ("índice fora do ar", lambda c, s, i: s.falhas.update(
        {caminho_no_site("3.0.0", True): {"status": 404}}),
     "não consegui baixar o índice do pacote: o site respondeu com o erro HTTP 404.", False),
    ("site que ignora intervalos", lambda c, s, i: s.falhas.update(
        {caminho_no_site("3.0.0"): {"sem_intervalo": True}}),
     NAO_MANDOU, True),
    ("site que recusa intervalos", lambda c, s, i: s.falhas.update(
        {caminho_no_site("3.0.0"): {"recusar_intervalo": True}}),
     "o site recusou o pedido de uma parte do pacote (erro HTTP 416).", True),
    ("site que manda outros bytes", lambda c, s, i: s.falhas.update(
        {caminho_no_site("3.0.0"): {"outros_bytes": True, "vezes": 3}}),
     NAO_MANDOU, True),
    ("pacote redirecionado", lambda c, s, i: _redirecionar_pacote(s),
     "o site respondeu ao pedido de uma parte do pacote com o código HTTP 302.", True),
    ("base adulterada", lambda c, s, i: _adulterar_base(c, i),
     "o pacote anterior neste computador não confere com o seu índice.", True),
    ("índice que mente", lambda c, s, i: _indice_que_mente(s, i),
     "o pacote refeito não confere com o publicado.", False),
]


@pytest.mark.parametrize("caso,defeito,motivo,guarda", CASOS, ids=[c[0] for c in CASOS])
def test_sem_reaproveitar_baixa_inteiro_e_diz_por_que(com_base, casa, roda, lancar, site, caso,
                                                      defeito, motivo, guarda):
    raiz, programa, _, indice2 = com_base
    ajustar = defeito if caso.startswith(("documento", "índice malformado no", "índice grande")) \
        else None
    doc, pacote3, indice3 = lancar("3.0.0", V3, MOMENTO_3, ajustar=ajustar)
    if ajustar is None:
        defeito(casa, site, indice2)
    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    assert (raiz / "instalador" / "versao.txt").read_text() == "3.0.0\n"
    assert (raiz / "lib" / "b-grande.so").read_bytes() == B3
    assert (raiz / "lib" / "a-grande.so").read_bytes() == A
    assert (raiz / SCRIPT).read_text() == lancador("3.0.0")
    linhas = desta_vez(raiz)
    assert [m for m in linhas if m.startswith((SEM, COM))] == [SEM + motivo], linhas
    # Then the whole download: from the first byte, or from what the
    # rebuilding had written and checked.
    inteiro = [p for p in site.registro
               if p["caminho"] in (caminho_no_site("3.0.0"), "/baixar/copia.tar.gz") and
               (p["intervalo"] is None or p["intervalo"].endswith("-"))]
    assert inteiro and inteiro[-1]["enviados"] > 0
    assert not parcial(casa, doc).exists()
    if guarda:
        assert base(casa).read_bytes() == pacote3
        assert base(casa, "base.indice").read_text() == indice3
    else:
        assert not base(casa).exists() and not base(casa, "base.indice").exists()


# How a site may answer one request for several ranges other than with
# their parts in order (or cut the answer in a part); each time the update
# asks again for the rest, one range per request.
VARIOS = [("inteiro", {"varios": "inteiro"}), ("primeiro", {"varios": "primeiro"}),
          ("juntos", {"varios": "juntos"}), ("invertidos", {"varios": "invertidos"}),
          ("cortado numa parte", {"cortar_na_parte": -1, "vezes": 1})]


@pytest.mark.parametrize("falha", [v[1] for v in VARIOS], ids=[v[0] for v in VARIOS])
def test_site_que_nao_manda_varias_partes_recebe_um_intervalo_por_pedido(com_base, roda, lancar,
                                                                        site, falha):
    raiz, programa, _, _ = com_base
    _, _, indice3 = lancar("3.0.0", V3, MOMENTO_3)
    site.falhas[caminho_no_site("3.0.0")] = falha
    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    linhas = desta_vez(raiz)
    assert [m[:len(COM)] for m in linhas if m.startswith((SEM, COM))] == [COM], "\n".join(linhas)
    assert any("um intervalo por pedido" in m for m in linhas), linhas
    assert (raiz / "lib" / "b-grande.so").read_bytes() == B3
    pedidos = [p["intervalo"] for p in site.registro if p["caminho"] == caminho_no_site("3.0.0")]
    assert "," in pedidos[0] and len(pedidos) > 1 and all("," not in p for p in pedidos[1:])
    if "cortar_na_parte" in falha:
        # The last part is the new file's header and its data, two members:
        # the data, cut in its middle, is asked for again, not the header.
        inicio, fim = (int(n) for n in pedidos[0].split(",")[-1].split("-"))
        tamanho = dict(membros_do_indice(indice3))[inicio]
        assert pedidos[1:] == [f"bytes={inicio + tamanho}-{fim}"]


def muitas_partes(instalacao, roda, lancar, site, tamanho):
    """2.0.0 installed, 3.0.0 published: 450 files of incompressible bytes
    whose headers all change, so 450 parts at least -> (raiz, programa,
    arquivos). The site keeps connections (counted from here)."""
    raiz, programa = instalacao
    arquivos = {f"lib/p{i:03}.so": os.urandom(tamanho) for i in range(450)}
    lancar("2.0.0", dict(arquivos, **{SCRIPT: ("modo", 0o755, lancador("2.0.0"))}), MOMENTO_2)
    assert roda("--sim", programa=programa).returncode == 0
    site.manter_conexao = True
    site.parar()
    site.iniciar()
    site.conexoes = 0
    site.registro.clear()
    lancar("3.0.0", dict(arquivos, **{SCRIPT: ("modo", 0o755, lancador("3.0.0"))}), MOMENTO_3)
    return raiz, programa, arquivos


@pytest.mark.parametrize("varios", [True, False], ids=["várias por pedido", "uma por pedido"])
def test_muitas_partes_em_varios_pedidos(instalacao, roda, lancar, site, varios):
    """More parts than one request (or one curl) takes."""
    raiz, programa, arquivos = muitas_partes(instalacao, roda, lancar, site, 8000)
    if not varios:
        site.falhas[caminho_no_site("3.0.0")] = {"varios": "inteiro"}
    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    assert len([m for m in desta_vez(raiz) if m.startswith(COM)]) == 1, desta_vez(raiz)
    assert all((raiz / nome).read_bytes() == dados for nome, dados in arquivos.items())
    pedidos = [p["intervalo"] for p in site.registro if p["caminho"] == caminho_no_site("3.0.0")]
    partes = sum(p.count(",") + 1 for p in pedidos[0 if varios else 1:])
    assert partes > 450
    # The document, the index, then curls over one connection each.
    if varios:
        assert len(pedidos) == -(-partes // 100) and site.conexoes == 3
    else:
        assert all("," not in p for p in pedidos[1:])
        assert site.conexoes == 3 + -(-partes // 200)  # the first curl asked for several


def test_site_distante_de_um_intervalo_por_pedido_baixa_o_resto_inteiro(instalacao, roda, lancar,
                                                                       site):
    """One range per request from a site that takes 0.1 s to answer each:
    after the first 200, the 250 left would take longer than the rest of
    the package whole, which then comes from where the parts stopped."""
    raiz, programa, arquivos = muitas_partes(instalacao, roda, lancar, site, 10000)
    site.falhas[caminho_no_site("3.0.0")] = {"varios": "inteiro", "atraso": 0.1}
    r = roda("--sim", programa=programa, timeout=120)
    assert r.returncode == 0, r.stderr.decode()
    assert [m for m in desta_vez(raiz) if m.startswith((SEM, COM))] == [
        SEM + "pedir as partes uma a uma levaria mais tempo do que baixar o resto do pacote."]
    assert all((raiz / nome).read_bytes() == dados for nome, dados in arquivos.items())
    pedidos = [p["intervalo"] for p in site.registro if p["caminho"] == caminho_no_site("3.0.0")]
    assert len(pedidos) == 1 + 200 + 1 and re.fullmatch(r"bytes=[1-9]\d*-", pedidos[-1]), pedidos


def inicio_da_mudanca(indice2, indice3):
    """Where 3.0.0's package first needs a member that 2.0.0's lacks, past
    the first headers: b-grande.so's changed spot."""
    velhos = {linha.split()[2] for linha in indice2.splitlines()[1:]}
    membros = [linha.split() for linha in indice3.splitlines()[1:]]
    grandes = [int(m[0]) for m in membros if m[2] not in velhos and int(m[1]) > 30000]
    return grandes[0]


def esperar(condicao, descricao, segundos=30):
    limite = time.monotonic() + segundos
    while not condicao():
        assert time.monotonic() < limite, descricao
        time.sleep(0.05)


def pedido_em(site, versao, inicio):
    """A request for a range that starts at inicio has begun to be answered."""
    return any(p["caminho"] == caminho_no_site(versao) and p["enviados"] > 0 and
               re.search(f"[=,]{inicio}-", p["intervalo"] or "") for p in site.registro)


@pytest.mark.parametrize("sinal", [signal.SIGKILL, signal.SIGINT], ids=["KILL", "INT"])
def test_reconstrucao_interrompida_continua_na_proxima_vez(com_base, casa, roda, lancar, site,
                                                          ambiente, sinal):
    raiz, programa, _, indice2 = com_base
    doc, pacote3, indice3 = lancar("3.0.0", V3, MOMENTO_3)
    mudanca = inicio_da_mudanca(indice2, indice3)
    site.falhas[caminho_no_site("3.0.0")] = {"ritmo": 4000}
    p = subprocess.Popen([str(programa), "--sim"], env=ambiente, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        esperar(lambda: pedido_em(site, "3.0.0", mudanca), "a parte que mudou não começou a chegar")
        # Everything before it is in the partial: the copies and the headers.
        esperar(lambda: parcial(casa, doc).stat().st_size == mudanca, "o que veio antes no parcial")
        p.send_signal(sinal)
        _, erro = p.communicate(timeout=30)
    finally:
        p.kill()
    if sinal == signal.SIGINT:
        assert p.returncode == 1
        assert erro.decode().endswith(
            "Motivo: interrompido pelo usuário (Ctrl-C).\n"
            "Nada foi alterado no sistema (os dados em db e db-backup nunca são tocados).\n")
    assert (raiz / "instalador" / "versao.txt").read_text() == "2.0.0\n"
    assert parcial(casa, doc).stat().st_size == mudanca
    assert pacote3.startswith(parcial(casa, doc).read_bytes())

    site.falhas.clear()
    site.registro.clear()
    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    assert f"Continuando de {mudanca / 1048576:.1f} MB." in r.stdout.decode()
    assert len([m for m in desta_vez(raiz) if m.startswith(COM)]) == 1
    # Nothing before the kept part was asked for again.
    pedidos = [p["intervalo"] for p in site.registro if p["caminho"] == caminho_no_site("3.0.0")]
    assert pedidos[0].startswith(f"bytes={mudanca}-")
    assert (raiz / "lib" / "b-grande.so").read_bytes() == B3
    assert base(casa).read_bytes() == pacote3


def test_esc_na_tela_guarda_a_reconstrucao(terminal, curta, bin_instalador, roda, lancar, site):
    from test_download import abrir_na_tela
    raiz = curta / "sis"
    programa = montar_instalacao(raiz, bin_instalador)
    casa = curta / "casa"
    _, _, indice2 = lancar("2.0.0", V2, MOMENTO_2)
    assert roda("--sim", programa=programa, env={"HOME": str(casa)}).returncode == 0
    doc, pacote3, indice3 = lancar("3.0.0", V3, MOMENTO_3)
    mudanca = inicio_da_mudanca(indice2, indice3)
    site.falhas[caminho_no_site("3.0.0")] = {"ritmo": 4000}
    t = abrir_na_tela(terminal, curta, programa)
    esperar(lambda: pedido_em(site, "3.0.0", mudanca), "a parte que mudou não começou a chegar")
    esperar(lambda: parcial(casa, doc).stat().st_size == mudanca, "o que veio antes no parcial")
    t.esperar_que(lambda t: "MB baixados de 0.6 MB" in t.texto(), "o andamento do reaproveitamento")
    t.teclas("Escape")
    assert t.esperar_fim() == 0
    assert parcial(casa, doc).stat().st_size == mudanca
    site.falhas.clear()
    r = roda("--sim", programa=programa, env={"HOME": str(casa)})
    assert r.returncode == 0, r.stderr.decode()
    assert (raiz / "lib" / "b-grande.so").read_bytes() == B3
    assert len([m for m in desta_vez(raiz) if m.startswith(COM)]) == 1


def test_remover_tira_a_base_quando_nao_ha_outra_instalacao(com_base, casa, roda, bin_instalador,
                                                          site):
    raiz, programa, pacote2, _ = com_base
    outra = casa / "Outra"
    outro_programa = montar_instalacao(outra, bin_instalador)
    # The second installation rebuilds 2.0.0 from the base alone.
    r = roda("--sim", programa=outro_programa)
    assert r.returncode == 0, r.stderr.decode()
    assert len([m for m in desta_vez(outra) if m.startswith(COM)]) == 1
    assert bytes_do_pacote(site, "2.0.0") == 0
    assert base(casa).read_bytes() == pacote2

    assert roda("--remover", "--sim", programa=programa).returncode == 0
    assert base(casa).read_bytes() == pacote2  # the other installation's
    assert roda("--remover", "--sim", programa=outra / "instalador" / "instalador").returncode == 0
    assert not base(casa).exists() and not base(casa, "base.indice").exists()


def test_site_que_para_no_meio_das_partes_termina_como_no_download_inteiro(com_base, casa, roda,
                                                                          lancar, site):
    raiz, programa, _, _ = com_base
    doc, pacote3, _ = lancar("3.0.0", V3, MOMENTO_3)
    site.falhas[caminho_no_site("3.0.0")] = {"parar_apos": 50, "vezes": 1}
    r = roda("--sim", programa=programa, env={"INSTALADOR_SEGUNDOS_SEM_DADOS": "2"}, timeout=60)
    assert r.returncode == 1
    assert r.stderr.decode().endswith(
        "ERRO: o download falhou.\nMotivo: nada chegou do site em 2 segundos.\n"
        "Nada foi alterado no sistema (os dados em db e db-backup nunca são tocados).\n")
    assert (raiz / "instalador" / "versao.txt").read_text() == "2.0.0\n"
    assert not any(m.startswith((SEM, COM)) for m in desta_vez(raiz))
    # Nothing unchecked was kept: the partial holds whole members only.
    assert pacote3.startswith(parcial(casa, doc).read_bytes())

    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    assert len([m for m in desta_vez(raiz) if m.startswith(COM)]) == 1
    assert (raiz / "lib" / "b-grande.so").read_bytes() == B3


@pytest.mark.skipif(not os.path.exists(NGINX), reason="nginx não instalado")
@pytest.mark.parametrize("caminho", ["", "um/"], ids=["várias partes", "uma por pedido"])
def test_pelo_nginx(nginx, roda, casa, chave_privada, caminho):  # noqa: F811
    """A web server nobody here wrote answers the ranges, over HTTP/2: all
    of them in parts of one answer, or (max_ranges 1) one per request."""
    pasta, url = nginx
    url += caminho
    documento = url + f"baixar/{PRODUTO}/ultima-linux.json"
    publicar_em_membros(pasta / "site", url, chave_privada, "2.0.0", V2, MOMENTO_2)
    r = roda("--sim", "--produto", PRODUTO, "--ultima", documento, "--teste", timeout=120)
    assert r.returncode == 0, r.stderr.decode()
    raiz = casa / "VinoraClin"
    programa = raiz / "instalador" / "instalador"
    _, pacote3, _ = publicar_em_membros(pasta / "site", url, chave_privada, "3.0.0", V3, MOMENTO_3)
    r = roda("--sim", "--ultima", documento, "--teste", programa=programa, timeout=120)
    assert r.returncode == 0, r.stderr.decode()
    assert len([m for m in desta_vez(raiz) if m.startswith(COM)]) == 1, desta_vez(raiz)
    assert (raiz / "lib" / "b-grande.so").read_bytes() == B3
    pedidos = [linha.split() for linha in acessos(pasta)
               if linha.startswith("/" + caminho + caminho_no_site("3.0.0").lstrip("/") + " ")]
    if caminho:
        # Several ranges answered with the whole file, then one range each.
        assert pedidos[0][1] == "200" and "," in pedidos[0][2], pedidos
        pedidos = pedidos[1:]
        assert len(pedidos) > 1 and all("," not in p[2] for p in pedidos), pedidos
    else:
        assert len(pedidos) == 1 and "," in pedidos[0][2], pedidos
    assert all(p[1] == "206" and p[2].startswith('"bytes=') for p in pedidos), pedidos
    assert sum(int(p[3]) for p in pedidos) < len(pacote3) // 4


def test_pacotes_do_publicar(roda, casa, instalacao, site, publicar_do_fabricante, tmp_path):
    """The maker's own tool cuts the members and writes the index; the
    installer reuses them."""
    origem = tmp_path / "origem"
    (origem / "lib").mkdir(parents=True)
    arquivos = {f"lib/m{i}.so": os.urandom(100000) for i in range(8)}

    def publicar(versao, momento):
        (origem / SCRIPT).write_text(lancador(versao))
        (origem / SCRIPT).chmod(0o755)
        for nome, dados in arquivos.items():
            (origem / nome).write_bytes(dados)
        publicar_do_fabricante(origem, versao, momento)
        return (site.raiz / caminho_no_site(versao).lstrip("/")).stat().st_size

    raiz, programa = instalacao
    publicar("2.0.0", MOMENTO_2)
    assert roda("--sim", programa=programa).returncode == 0
    arquivos["lib/m3.so"] = arquivos["lib/m3.so"][:50000] + b"x" * 100 + arquivos["lib/m3.so"][50100:]
    tamanho = publicar("3.0.0", MOMENTO_3)
    site.registro.clear()
    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    assert len([m for m in desta_vez(raiz) if m.startswith(COM)]) == 1, desta_vez(raiz)
    assert bytes_do_pacote(site, "3.0.0") < tamanho // 4
    assert all((raiz / nome).read_bytes() == dados for nome, dados in arquivos.items())
    assert (raiz / SCRIPT).read_text() == lancador("3.0.0")
