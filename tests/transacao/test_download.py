"""The package transfer against a misbehaving release site: every fault ends
the run with the sentence and its cause, leaves the installation as it was,
bounds the disk, and keeps an unfinished package to be resumed next time."""
import hashlib
import os
import signal
import subprocess
import threading
import time
from pathlib import Path

import pytest

from apoio.site import Site, criar_certificados
from apoio.terminal import junto
from conftest import (NOTA, PACOTE, PRODUTO, URL_DO_PACOTE, arvore, mensagens_do_log,
                      montar_instalacao)

# Incompressible, so the package is large enough to stall or drip in the middle.
GRANDE = dict(PACOTE, **{"lib/grande.so": os.urandom(400000)})
CONSOLE = "o download falhou."
TELA = "o download falhou. Confira a internet e tente de novo."
LIMITE = "2"  # seconds without data, shortened for the tests
CURTO = {"INSTALADOR_SEGUNDOS_SEM_DADOS": LIMITE}
LENTO = f"o site mandou dados devagar demais (menos de 1 KiB/s em {LIMITE} segundos)."


def parcial(casa, doc):
    return Path(casa) / ".cache" / "Quorbit" / PRODUTO / (doc["pacote"]["sha256"] + ".parcial")


def sem_controles(bytes_):
    """No control byte but the line feed (and curl's own progress bar, which
    redraws its line with a carriage return)."""
    return all(b >= 0x20 or b in (0x0a, 0x0d) for b in bytes_) and b"\x1b" not in bytes_


class MedeDisco:
    """Peak size of the files under a folder, sampled while a run goes on."""

    def __init__(self, pasta):
        self.pasta, self.pico, self._fim = Path(pasta), 0, threading.Event()
        self._fio = threading.Thread(target=self._medir, daemon=True)

    def _medir(self):
        while not self._fim.is_set():
            total = 0
            for raiz, _, arquivos in os.walk(self.pasta):
                for nome in arquivos:
                    try:
                        total += os.lstat(os.path.join(raiz, nome)).st_size
                    except OSError:
                        pass
            self.pico = max(self.pico, total)
            time.sleep(0.005)

    def __enter__(self):
        self._fio.start()
        return self

    def __exit__(self, *exc):
        self._fim.set()
        self._fio.join()


def nada_mudou(raiz, antes):
    depois = arvore(raiz)
    antes = dict(antes)
    antes.pop("instalador/instalador.log", None)
    depois.pop("instalador/instalador.log", None)
    assert depois == antes
    assert not (Path(raiz) / "instalador" / "tmp-atualizacao").exists()


def redirecionar_para(site, esquema, host):
    return {"redirecionar": f"{esquema}://{host}:{site.porta}{URL_DO_PACOTE}", "vezes": 1}


# (case, the site's fault, the cause, whether an unfinished package is kept)
CASOS = [
    ("404", lambda s: {"status": 404}, "o site respondeu com o erro HTTP 404.", False),
    ("parado", lambda s: {"parar_apos": 100000},
     f"nada chegou do site em {LIMITE} segundos.", True),
    ("dois bytes por segundo", lambda s: {"gotejar": 0.5}, LENTO, True),
    ("vinte bytes por segundo", lambda s: {"gotejar": 0.05}, LENTO, True),
    ("sem fim com tamanho", lambda s: {"sem_fim": True, "comprimento": True},
     "o site mandou mais do que o tamanho publicado.", False),
    ("sem fim sem tamanho", lambda s: {"sem_fim": True},
     "o site mandou mais do que o tamanho publicado.", False),
    ("para http", lambda s: redirecionar_para(s, "http", "127.0.0.1"),
     "o site mandou para um endereço sem https.", False),
    ("para outro host", lambda s: redirecionar_para(s, "https", "localhost"),
     "o site mandou para outro endereço.", False),
]


@pytest.mark.parametrize("caso,defeito,motivo,guarda", CASOS, ids=[c[0] for c in CASOS])
def test_defeitos_do_site_no_console(roda, casa, instalacao, publicar, site, caso, defeito, motivo,
                                     guarda):
    raiz, programa = instalacao
    doc = publicar(PRODUTO, "2.0.0", GRANDE)
    site.falhas[URL_DO_PACOTE] = defeito(site)
    antes = arvore(raiz)

    inicio = time.monotonic()
    with MedeDisco(raiz / "instalador" / "tmp-atualizacao") as disco:
        r = roda("--sim", programa=programa, env=CURTO, timeout=60)
    duracao = time.monotonic() - inicio
    erro = r.stderr
    assert r.returncode == 1, erro.decode()
    assert erro.decode().endswith(f"\nERRO: {CONSOLE}\nMotivo: {motivo}\n{NOTA}\n")
    assert duracao < int(LIMITE) + 8
    assert sem_controles(r.stdout + erro)
    nada_mudou(raiz, antes)
    # The package never took more than its published size plus one buffer.
    assert disco.pico <= doc["pacote"]["tamanho"] + 1048576 + 4096
    assert parcial(casa, doc).is_file() == guarda
    assert mensagens_do_log(raiz)[-2:] == [f"ERRO: {CONSOLE}", f"Motivo: {motivo}"]
    assert any(m.startswith("curl terminou com o status ") for m in mensagens_do_log(raiz))


def test_certificado_de_outra_ca_no_pacote(roda, casa, instalacao, publicar, site, tmp_path):
    """The package lies on a site whose certificate the computer does not
    trust; a ~/.curlrc saying "insecure" changes nothing."""
    raiz, programa = instalacao
    (casa / ".curlrc").write_text("insecure\n")
    outro = Site(site.raiz, site.porta + 1 if site.porta < 60000 else site.porta - 1,
                 criar_certificados(tmp_path / "outra-ca")).iniciar()
    # --teste lets the package live on another site than the document.
    doc = publicar(PRODUTO, "2.0.0", PACOTE, ajustar=lambda d: d["pacote"].update(
        url=f"{outro.url}{URL_DO_PACOTE.lstrip('/')}"))
    try:
        antes = arvore(raiz)
        r = roda("--sim", "--teste", programa=programa)
    finally:
        outro.parar()
    assert r.returncode == 1
    assert r.stderr.decode().endswith(
        f"\nERRO: {CONSOLE}\nMotivo: o certificado do site não é confiável.\n{NOTA}\n")
    nada_mudou(raiz, antes)
    assert not parcial(casa, doc).exists()


def test_pacote_interrompido_pela_metade_continua_na_proxima_vez(roda, casa, instalacao,
                                                                  publicar, site):
    raiz, programa = instalacao
    doc = publicar(PRODUTO, "2.0.0", GRANDE)
    total = doc["pacote"]["tamanho"]
    metade = total // 2
    site.falhas[URL_DO_PACOTE] = {"parar_apos": metade, "vezes": 1}
    antes = arvore(raiz)
    r = roda("--sim", programa=programa, env=CURTO, timeout=60)
    assert r.returncode == 1
    nada_mudou(raiz, antes)
    guardado = parcial(casa, doc)
    assert guardado.stat().st_size == metade
    assert guardado.read_bytes() == (Path(site.raiz) / URL_DO_PACOTE.lstrip("/")).read_bytes()[:metade]
    for pasta in (guardado.parent, guardado.parent.parent):
        assert pasta.stat().st_mode & 0o777 == 0o700

    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    assert "Conferido: tamanho, SHA-256 e assinatura Ed25519 estão corretos.\n" in r.stdout.decode()
    segundo = site.registro[-1]
    assert segundo["caminho"] == URL_DO_PACOTE
    assert segundo["intervalo"] == f"bytes={metade}-"
    assert segundo["enviados"] == total - metade
    assert (raiz / "lib" / "grande.so").read_bytes() == GRANDE["lib/grande.so"]
    # A complete package never stays behind.
    assert list(guardado.parent.iterdir()) == []


def test_conexao_que_cai_continua_do_que_chegou(roda, casa, instalacao, publicar, site):
    raiz, programa = instalacao
    doc = publicar(PRODUTO, "2.0.0", GRANDE)
    total = doc["pacote"]["tamanho"]
    site.falhas[URL_DO_PACOTE] = {"truncar": 150000, "vezes": 1}
    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    pedidos = [p for p in site.registro if p["caminho"] == URL_DO_PACOTE]
    assert [p["intervalo"] for p in pedidos] == [None, "bytes=150000-"]
    assert pedidos[1]["enviados"] == total - 150000
    assert (raiz / "lib" / "grande.so").read_bytes() == GRANDE["lib/grande.so"]


def test_parcial_que_nao_serve_mais_e_apagado(roda, casa, instalacao, publicar, site):
    raiz, programa = instalacao
    doc = publicar(PRODUTO, "2.0.0", PACOTE)
    pasta = parcial(casa, doc).parent
    pasta.mkdir(parents=True)
    velho = pasta / (hashlib.sha256(b"1.5.0").hexdigest() + ".parcial")  # no longer published
    velho.write_bytes(b"x" * 100)
    antigo = parcial(casa, doc)  # the right one, but 31 days old
    antigo.write_bytes(b"lixo de um mes atras")
    mes = time.time() - 31 * 86400
    os.utime(antigo, (mes, mes))
    de_outro = casa / ".cache" / "Quorbit" / "a-domia" / (64 * "a" + ".parcial")
    de_outro.parent.mkdir()
    de_outro.write_bytes(b"de outro produto")

    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    assert [p["intervalo"] for p in site.registro if p["caminho"] == URL_DO_PACOTE] == [None]
    assert list(pasta.iterdir()) == []
    assert de_outro.read_bytes() == b"de outro produto"


def test_cache_xdg(roda, casa, instalacao, publicar, site, tmp_path):
    raiz, programa = instalacao
    doc = publicar(PRODUTO, "2.0.0", GRANDE)
    site.falhas[URL_DO_PACOTE] = {"parar_apos": 1000}
    cache = tmp_path / "cache-xdg"
    r = roda("--sim", programa=programa, env=dict(CURTO, XDG_CACHE_HOME=str(cache)), timeout=60)
    assert r.returncode == 1
    assert (cache / "Quorbit" / PRODUTO / (doc["pacote"]["sha256"] + ".parcial")).stat().st_size == 1000
    assert not (casa / ".cache").exists()


@pytest.mark.parametrize("perguntando", [False, True], ids=["sim", "perguntando"])
def test_ctrl_c_no_console(casa, instalacao, publicar, site, ambiente, perguntando):
    """Without --sim, the answer comes on a pipe that stays open: a run that
    waited for Enter after Ctrl-C would never end."""
    raiz, programa = instalacao
    doc = publicar(PRODUTO, "2.0.0", GRANDE)
    site.falhas[URL_DO_PACOTE] = {"parar_apos": 100000}
    antes = arvore(raiz)
    # Its own process group, as a terminal's foreground job: Ctrl-C reaches
    # the installer and curl alike.
    p = subprocess.Popen([str(programa)] + ([] if perguntando else ["--sim"]),
                         stdin=subprocess.PIPE if perguntando else subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ambiente,
                         start_new_session=True)
    if perguntando:
        p.stdin.write(b"s\n")
        p.stdin.flush()
    # Ctrl-C once every byte sent is in the installer's file (the cache's partial).
    recebido = parcial(casa, doc)
    limite = time.monotonic() + 20
    while not (recebido.exists() and recebido.stat().st_size >= 100000):
        assert p.poll() is None and time.monotonic() < limite, "os 100000 bytes não chegaram ao arquivo"
        time.sleep(0.01)
    os.killpg(p.pid, signal.SIGINT)
    p.wait(timeout=20)
    saida, erro = p.stdout.read(), p.stderr.read()
    assert p.returncode == 1
    assert erro.decode().endswith(
        f"\nERRO: {CONSOLE}\nMotivo: interrompido pelo usuário (Ctrl-C).\n{NOTA}\n")
    assert b"Pressione Enter" not in saida
    nada_mudou(raiz, antes)
    assert parcial(casa, doc).stat().st_size == 100000


@pytest.mark.parametrize("momento,status", [("pergunta", 130), ("download", 1)])
def test_ctrl_c_no_console_do_terminal(terminal, curta, bin_instalador, publicar, site, momento,
                                       status):
    """The console face in a real terminal: Ctrl-C ends the run there and
    then, whatever it was doing, and asks for no Enter."""
    raiz = curta / "sis"
    programa = montar_instalacao(raiz, bin_instalador)
    doc = publicar(PRODUTO, "2.0.0", GRANDE)
    site.falhas[URL_DO_PACOTE] = {"parar_apos": 100000}
    antes = arvore(raiz)
    e = {"HOME": str(curta / "casa"), "TMPDIR": str(curta / "tmp"), "TERM": "xterm"}
    t = terminal().rodar([programa, "--texto"], env=e)
    t.esperar("Atualizar de 1.0.0 para 2.0.0? [s/N]")
    if momento == "download":
        t.digita("s")
        t.teclas("Enter")
        recebido = parcial(curta / "casa", doc)
        t.esperar_que(lambda _: recebido.exists() and recebido.stat().st_size >= 100000,
                      "os 100000 bytes no arquivo")
    t.teclas("C-c")
    assert t.esperar_fim() == status
    if momento == "download":
        assert "Motivo: interrompido pelo usuário (Ctrl-C)." in t.escrito()
    assert "Pressione Enter" not in t.escrito()
    assert t.terminal_devolvido()
    if momento == "download":
        nada_mudou(raiz, antes)


def abrir_na_tela(terminal, curta, programa, env=None):
    e = {"HOME": str(curta / "casa"), "TMPDIR": str(curta / "tmp"), "TERM": "xterm", **(env or {})}
    t = terminal().rodar([programa], env=e)
    t.esperar_quadro("Atualização")
    t.teclas("Enter")
    return t


def terminou(t, status):
    assert t.esperar_fim() == status
    assert not t.estado()["alternada"]


@pytest.mark.parametrize("caso,defeito,motivo", [
    ("404", {"status": 404}, "o site respondeu com o erro HTTP 404."),
    ("parado", {"parar_apos": 100000}, f"nada chegou do site em {LIMITE} segundos."),
    ("sem fim", {"sem_fim": True}, "o site mandou mais do que o tamanho publicado."),
])
def test_defeitos_do_site_na_tela(terminal, curta, bin_instalador, publicar, site, caso, defeito,
                                  motivo):
    raiz = curta / "sis"
    programa = montar_instalacao(raiz, bin_instalador)
    publicar(PRODUTO, "2.0.0", GRANDE)
    site.falhas[URL_DO_PACOTE] = defeito
    antes = arvore(raiz)
    t = abrir_na_tela(terminal, curta, programa, CURTO)
    assert junto(f"{TELA}\nMotivo: {motivo}") in t.esperar_quadro("Não deu certo")
    t.teclas("Enter")
    terminou(t, 1)
    nada_mudou(raiz, antes)
    assert mensagens_do_log(raiz)[-2:] == [f"ERRO: {TELA}", f"Motivo: {motivo}"]


@pytest.mark.parametrize("tecla,status", [("Escape", 0), ("C-c", 1)])
def test_esc_cancela_e_ctrl_c_falha_na_tela(terminal, curta, bin_instalador, publicar, site, tecla,
                                            status):
    raiz = curta / "sis"
    programa = montar_instalacao(raiz, bin_instalador)
    doc = publicar(PRODUTO, "2.0.0", GRANDE)
    site.falhas[URL_DO_PACOTE] = {"parar_apos": 100000}
    antes = arvore(raiz)
    t = abrir_na_tela(terminal, curta, programa)  # the real, long stall limit
    t.esperar_que(lambda t: "0.1 de 0.4 MB" in t.texto(), "o pacote pela metade")
    t.teclas(tecla)
    if status == 1:
        assert junto(f"{TELA}\nMotivo: interrompido pelo usuário (Ctrl-C).") in t.esperar_quadro(
            "Não deu certo")
        t.teclas("Enter")
    terminou(t, status)
    nada_mudou(raiz, antes)
    assert parcial(curta / "casa", doc).stat().st_size == 100000


@pytest.mark.skipif(os.environ.get("INSTALADOR_SANITIZADO") == "1",
                    reason="a minute of waiting that the sanitizers add nothing to; run in the plain pass")
def test_limite_real_de_60_segundos(roda, casa, instalacao, publicar, site):
    """The one run on the real limit: a silent site ends the download a minute later."""
    raiz, programa = instalacao
    publicar(PRODUTO, "2.0.0", GRANDE)
    site.falhas[URL_DO_PACOTE] = {"parar_apos": 0}
    inicio = time.monotonic()
    r = roda("--sim", programa=programa, timeout=120)
    duracao = time.monotonic() - inicio
    assert r.returncode == 1
    assert r.stderr.decode().endswith(
        f"\nERRO: {CONSOLE}\nMotivo: nada chegou do site em 60 segundos.\n{NOTA}\n")
    assert 60 <= duracao < 90


def test_endereco_do_pacote_nunca_e_padrao_de_varios(roda, casa, instalacao, publicar, site):
    """Brackets and braces in the server's address are bytes of one address,
    not a pattern that makes curl fetch several files."""
    raiz, programa = instalacao
    nome = "/baixar/vinora-clin/pacote[1-3]{a,b}.tar.gz"
    doc = publicar(PRODUTO, "2.0.0", PACOTE,
                   ajustar=lambda d: d["pacote"].update(url=site.url + nome.lstrip("/")))
    original = Path(site.raiz) / URL_DO_PACOTE.lstrip("/")
    (Path(site.raiz) / nome.lstrip("/")).write_bytes(original.read_bytes())
    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    assert [p for p in site.pedidos if "pacote" in p] == [nome]
    assert doc["pacote"]["url"].endswith(nome)


def test_site_que_nao_continua_manda_tudo_de_novo(roda, casa, instalacao, publicar, site):
    raiz, programa = instalacao
    doc = publicar(PRODUTO, "2.0.0", GRANDE)
    site.falhas[URL_DO_PACOTE] = {"parar_apos": 100000, "vezes": 1}
    assert roda("--sim", programa=programa, env=CURTO, timeout=60).returncode == 1
    assert parcial(casa, doc).stat().st_size == 100000

    site.falhas[URL_DO_PACOTE] = {"sem_intervalo": True}
    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    pedidos = [p for p in site.registro if p["caminho"] == URL_DO_PACOTE][1:]
    assert [p["intervalo"] for p in pedidos] == ["bytes=100000-", None]
    assert pedidos[1]["enviados"] == doc["pacote"]["tamanho"]
    assert (raiz / "lib" / "grande.so").read_bytes() == GRANDE["lib/grande.so"]


def test_curl_nao_sobrevive_ao_instalador(instalacao, publicar, site, ambiente):
    raiz, programa = instalacao
    publicar(PRODUTO, "2.0.0", GRANDE)
    site.falhas[URL_DO_PACOTE] = {"parar_apos": 1000}
    p = subprocess.Popen([str(programa), "--sim"], stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=ambiente)
    filhos = Path(f"/proc/{p.pid}/task/{p.pid}/children")
    site.esperar_envio(URL_DO_PACOTE, 1)
    curl = int(filhos.read_text().split()[0])
    p.kill()
    p.wait()
    limite = time.monotonic() + 10
    while vivo(curl):
        assert time.monotonic() < limite, "curl continuou rodando"
        time.sleep(0.05)


def vivo(pid):
    try:
        return "zombie" not in Path(f"/proc/{pid}/status").read_text()
    except FileNotFoundError:
        return False
