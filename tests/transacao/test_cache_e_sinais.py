"""The cache of unfinished packages: whatever ends a run, what arrived is
resumed next time; a cache that someone else can change, or that holds
links, is never followed, never cleaned through and never appended to."""
import os
import pwd
import signal
import subprocess
import time
from pathlib import Path

import pytest

from conftest import PRODUTO, URL_DO_PACOTE, arvore, mensagens_do_log
from test_download import CURTO, GRANDE, parcial

NAO_USADO = "o cache de downloads não será usado: "


def esperar(condicao, descricao, segundos=30):
    limite = time.monotonic() + segundos
    while not condicao():
        assert time.monotonic() < limite, descricao
        time.sleep(0.05)


@pytest.mark.parametrize("sinal", [signal.SIGKILL, signal.SIGTERM, signal.SIGHUP],
                         ids=["KILL", "TERM", "HUP"])
def test_interrompido_por_sinal_continua_na_proxima_vez(roda, ambiente, casa, instalacao, publicar,
                                                        site, sinal):
    raiz, programa = instalacao
    doc = publicar(PRODUTO, "2.0.0", GRANDE)
    total = doc["pacote"]["tamanho"]
    metade = total // 2
    site.falhas[URL_DO_PACOTE] = {"parar_apos": metade, "vezes": 1}
    guardado = parcial(casa, doc)
    p = subprocess.Popen([str(programa), "--sim"], env=ambiente, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # The bytes are in the cache as they arrive, not only when the run ends.
        esperar(lambda: guardado.exists() and guardado.stat().st_size == metade,
                "a metade do pacote não chegou ao cache")
        p.send_signal(sinal)
        p.wait(timeout=30)
    finally:
        p.kill()
    assert guardado.stat().st_size == metade

    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    assert "Continuando de " in r.stdout.decode()
    segundo = site.registro[-1]
    assert (segundo["caminho"], segundo["intervalo"]) == (URL_DO_PACOTE, f"bytes={metade}-")
    assert segundo["enviados"] == total - metade
    assert (raiz / "lib" / "grande.so").read_bytes() == GRANDE["lib/grande.so"]
    assert not guardado.exists()


def test_parcial_errado_e_baixado_de_novo_na_mesma_vez(roda, casa, instalacao, publicar, site):
    raiz, programa = instalacao
    doc = publicar(PRODUTO, "2.0.0", GRANDE)
    guardado = parcial(casa, doc)
    guardado.parent.mkdir(parents=True, mode=0o700)
    guardado.parent.parent.chmod(0o700)
    guardado.write_bytes(b"\0" * 1000)  # not the package's first bytes
    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    pedidos = [p["intervalo"] for p in site.registro if p["caminho"] == URL_DO_PACOTE]
    assert pedidos == ["bytes=1000-", None]
    assert (raiz / "lib" / "grande.so").read_bytes() == GRANDE["lib/grande.so"]


def outro_usuario():
    nome = "quorbit-outro"
    try:
        return pwd.getpwnam(nome)
    except KeyError:
        subprocess.run(["useradd", "--no-create-home", "--shell", "/usr/sbin/nologin", nome],
                       check=True, capture_output=True)
        return pwd.getpwnam(nome)


def cache_de_outro(cache, fora, doc):
    """The whole cache belongs to another user (as sudo -E gives), with links
    planted to files of the user running us."""
    u = outro_usuario()
    quorbit = cache / "Quorbit"
    (quorbit / PRODUTO).mkdir(parents=True)
    os.symlink(fora, quorbit / "zz")
    os.symlink(fora / "so-do-dono", quorbit / PRODUTO / (doc["pacote"]["sha256"] + ".parcial"))
    for raiz, pastas, arquivos in os.walk(cache):
        for n in [raiz, *[os.path.join(raiz, x) for x in pastas + arquivos]]:
            os.lchown(n, u.pw_uid, u.pw_gid)


def links_no_cache(cache, fora, doc):
    """A cache of ours in which links were planted."""
    quorbit = cache / "Quorbit"
    quorbit.mkdir(parents=True, mode=0o700)
    cache.chmod(0o700)
    os.symlink(fora, quorbit / "zz")
    (quorbit / PRODUTO).mkdir(mode=0o700)
    os.symlink(fora / "so-do-dono", quorbit / PRODUTO / (doc["pacote"]["sha256"] + ".parcial"))


def pasta_do_produto_e_link(cache, fora, doc):
    quorbit = cache / "Quorbit"
    quorbit.mkdir(parents=True, mode=0o700)
    cache.chmod(0o700)
    os.symlink(fora, quorbit / PRODUTO)
    (fora / (doc["pacote"]["sha256"] + ".parcial")).write_bytes(b"x" * 1000)


def cache_aberto_a_todos(cache, fora, doc):
    (cache / "Quorbit" / PRODUTO).mkdir(parents=True)
    (cache / "Quorbit").chmod(0o777)
    (cache / "Quorbit" / PRODUTO / (doc["pacote"]["sha256"] + ".parcial")).write_bytes(b"x" * 1000)


CACHES = [
    ("de outro usuario", cache_de_outro, True, "pertence a outro usuário."),
    ("com links", links_no_cache, False, ".parcial é um link."),
    ("pasta do produto e link", pasta_do_produto_e_link, False, "não é uma pasta."),
    ("aberto a todos", cache_aberto_a_todos, False, "outros usuários podem escrever em "),
]


@pytest.mark.parametrize("caso,montar,so_root,recusa", CACHES, ids=[c[0] for c in CACHES])
def test_cache_que_nao_e_so_nosso_nao_e_usado(roda, casa, tmp_path, instalacao, publicar, site,
                                              caso, montar, so_root, recusa):
    if so_root and os.geteuid() != 0:
        pytest.skip("só o root consegue dar o cache a outro usuário")
    raiz, programa = instalacao
    doc = publicar(PRODUTO, "2.0.0", GRANDE)
    # Files outside the cache that a followed link would reach: old enough
    # to be cleaned, and one only their owner may write.
    fora = tmp_path / "fora"
    fora.mkdir()
    (fora / "velho").write_text("de um mês atrás")
    mes = time.time() - 31 * 86400
    os.utime(fora / "velho", (mes, mes))
    (fora / "so-do-dono").write_bytes(b"do dono")
    (fora / "so-do-dono").chmod(0o600)
    montar(casa / ".cache", fora, doc)
    antes = arvore(fora)

    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    assert arvore(fora) == antes
    # Nothing resumed: the package came whole, from its first byte.
    assert [p["intervalo"] for p in site.registro if p["caminho"] == URL_DO_PACOTE] == [None]
    assert (raiz / "lib" / "grande.so").read_bytes() == GRANDE["lib/grande.so"]
    motivo = [m for m in mensagens_do_log(raiz) if m.startswith(NAO_USADO)]
    assert len(motivo) == 1 and recusa in motivo[0], mensagens_do_log(raiz)
    assert "Continuando de " not in r.stdout.decode()


def test_andamento_na_tela_mostra_ritmo_e_esc(terminal, curta, bin_instalador, publicar, site):
    from conftest import montar_instalacao
    from test_download import abrir_na_tela
    raiz = curta / "sis"
    programa = montar_instalacao(raiz, bin_instalador)
    doc = publicar(PRODUTO, "2.0.0", GRANDE)
    site.falhas[URL_DO_PACOTE] = {"ritmo": 40000}
    t = abrir_na_tela(terminal, curta, programa)
    t.esperar_que(lambda t: "MB/s, faltam 0:" in t.texto(), "o ritmo e o tempo que falta")
    assert "Esc cancela" in t.texto()
    t.teclas("Escape")
    assert t.esperar_fim() == 0
    assert 0 < parcial(curta / "casa", doc).stat().st_size < doc["pacote"]["tamanho"]


def test_andamento_no_console_sem_o_curl(roda, instalacao, publicar, site):
    """In a pipe: our own lines, never curl's bar or its English lines."""
    raiz, programa = instalacao
    publicar(PRODUTO, "2.0.0", GRANDE)
    site.falhas[URL_DO_PACOTE] = {"ritmo": 60000}
    r = roda("--sim", programa=programa, timeout=60)
    assert r.returncode == 0, r.stderr.decode()
    linhas = r.stderr.decode().splitlines()
    assert linhas and all(" de 0.4 MB" in l for l in linhas), linhas
    assert any("MB/s, faltam 0:0" in l for l in linhas), linhas
    assert b"\r" not in r.stderr and b"%" not in r.stderr and b"curl" not in r.stderr
