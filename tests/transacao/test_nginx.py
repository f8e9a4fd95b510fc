"""Against a web server nobody here wrote: nginx with TLS from the test CA
and a throttle serves the release site; install, update, and an update
interrupted and resumed, its access log showing the Range."""
import os
import shutil
import signal
import socket
import subprocess
import time
from pathlib import Path

import pytest

from apoio import pacotes
from conftest import PACOTE, PRODUTO

NGINX = shutil.which("nginx") or "/usr/sbin/nginx"
pytestmark = pytest.mark.skipif(not os.path.exists(NGINX), reason="nginx não instalado")
GRANDE = dict(PACOTE, **{"lib/grande.so": os.urandom(600000)})


def porta_livre():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def esperar(condicao, descricao, segundos=30):
    limite = time.monotonic() + segundos
    while not condicao():
        assert time.monotonic() < limite, descricao
        time.sleep(0.05)


@pytest.fixture
def nginx(tmp_path, certificados):
    ca, cert, chave = certificados
    pasta = tmp_path / "nginx"
    (pasta / "site").mkdir(parents=True)
    porta = porta_livre()
    usuario = "user root root;" if os.geteuid() == 0 else ""
    (pasta / "nginx.conf").write_text(f"""
{usuario}
daemon off;
pid {pasta}/nginx.pid;
error_log {pasta}/erros.log;
events {{}}
http {{
  log_format comIntervalo '$request_uri $status "$http_range" $body_bytes_sent';
  access_log {pasta}/acessos.log comIntervalo;
  client_body_temp_path {pasta}/tmp;
  proxy_temp_path {pasta}/tmp;
  fastcgi_temp_path {pasta}/tmp;
  uwsgi_temp_path {pasta}/tmp;
  scgi_temp_path {pasta}/tmp;
  types {{ application/json json; }}
  server {{
    listen 127.0.0.1:{porta} ssl http2;
    ssl_certificate {cert};
    ssl_certificate_key {chave};
    root {pasta}/site;
    location /baixar/ {{ limit_rate 150k; }}
    # The same files from a server that answers one range per request.
    location /um/ {{ alias {pasta}/site/; max_ranges 1; }}
  }}
}}
""")
    p = subprocess.Popen([NGINX, "-p", str(pasta), "-c", str(pasta / "nginx.conf")],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def ouvindo():
        assert p.poll() is None, p.stderr.read().decode()
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", porta)) == 0
    esperar(ouvindo, "o nginx não começou a ouvir")
    yield pasta, f"https://127.0.0.1:{porta}/"
    p.send_signal(signal.SIGQUIT)
    try:
        p.wait(timeout=10)
    except subprocess.TimeoutExpired:
        p.kill()


def acessos(pasta):
    arquivo = pasta / "acessos.log"
    return arquivo.read_text().splitlines() if arquivo.exists() else []


def test_instala_atualiza_e_continua_pelo_nginx(nginx, roda, casa, ambiente, bin_instalador,
                                               chave_privada):
    pasta, url = nginx
    documento = url + f"baixar/{PRODUTO}/ultima-linux.json"

    def publicar(versao):
        return pacotes.publicar(pasta / "site", url, chave_privada, PRODUTO, versao, GRANDE,
                                topo="VinoraClin")

    raiz = casa / "VinoraClin"  # the default folder
    publicar("1.0.0")
    r = roda("--sim", "--produto", PRODUTO, "--ultima", documento, "--teste", timeout=120)
    assert r.returncode == 0, r.stderr.decode()
    assert (raiz / "lib" / "grande.so").read_bytes() == GRANDE["lib/grande.so"]
    programa = raiz / "instalador" / "instalador"
    assert programa.exists()

    publicar("2.0.0")
    r = roda("--sim", "--ultima", documento, "--teste", programa=programa, timeout=120)
    assert r.returncode == 0, r.stderr.decode()
    assert "2.0.0" in r.stdout.decode()

    doc = publicar("3.0.0")
    total = doc["pacote"]["tamanho"]
    guardado = casa / ".cache" / "Quorbit" / PRODUTO / (doc["pacote"]["sha256"] + ".parcial")
    p = subprocess.Popen([str(programa), "--sim", "--ultima", documento, "--teste"], env=ambiente,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    try:
        esperar(lambda: guardado.exists() and guardado.stat().st_size >= 100000,
                "o pacote não começou a chegar")
        p.send_signal(signal.SIGTERM)
        p.wait(timeout=30)
    finally:
        p.kill()
    tinha = guardado.stat().st_size
    assert 0 < tinha < total

    r = roda("--sim", "--ultima", documento, "--teste", programa=programa, timeout=120)
    assert r.returncode == 0, r.stderr.decode()
    ultimo = [l for l in acessos(pasta) if "-3.0.0-" in l][-1]
    assert f' 206 "bytes={tinha}-" {total - tinha}' in ultimo, acessos(pasta)
    assert (raiz / "lib" / "grande.so").read_bytes() == GRANDE["lib/grande.so"]
    assert not guardado.exists()
