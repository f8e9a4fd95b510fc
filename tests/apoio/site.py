"""A real HTTPS release site on loopback: static files under a folder, a test
CA made with openssl, and faults that a test can switch on per path."""
import http.server
import ssl
import subprocess
import threading
import time
from pathlib import Path


def criar_certificados(pasta):
    """CA and server certificate for 127.0.0.1 / localhost; returns (ca, cert, key)."""
    pasta = Path(pasta)
    pasta.mkdir(parents=True, exist_ok=True)
    ca_chave, ca = pasta / "ca.key", pasta / "ca.pem"
    chave, pedido, cert = pasta / "site.key", pasta / "site.csr", pasta / "site.pem"
    extra = pasta / "site.ext"
    if cert.exists():
        return ca, cert, chave

    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", ca_chave, "-out", ca, "-days", "2", "-subj", "/CN=CA de teste do instalador",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", chave, "-out", pedido, "-subj", "/CN=127.0.0.1")
    extra.write_text("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                     "extendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", pedido, "-CA", ca, "-CAkey", ca_chave, "-CAcreateserial",
            "-out", cert, "-days", "2", "-extfile", extra)
    return ca, cert, chave


class Site:
    """Serves `raiz` over HTTPS on 127.0.0.1:porta.

    falhas maps a URL path ("/baixar/a-domia/ultima-linux.json") to one fault:
      {"status": 404}          answer with that HTTP status
      {"atraso": 2.5}          wait before answering
      {"truncar": n}           announce the full length, send n bytes, close
      {"redirecionar": url}    302 to url
      {"corpo": b"..."}        serve these bytes instead of the file
    """

    def __init__(self, raiz, porta, certificados):
        self.raiz = Path(raiz)
        self.porta = porta
        self.ca, self.cert, self.chave = certificados
        self.falhas = {}
        self.pedidos = []
        self.enderecos = []  # the full request targets, query strings included
        self._servidor = None
        self._fio = None

    @property
    def url(self):
        return f"https://127.0.0.1:{self.porta}/"

    def iniciar(self):
        site = self

        class Atende(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                caminho = self.path.split("?")[0]
                site.pedidos.append(caminho)
                site.enderecos.append(self.path)
                falha = site.falhas.get(caminho, {})
                if "atraso" in falha:
                    time.sleep(falha["atraso"])
                if "status" in falha:
                    self.send_response(falha["status"])
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                if "redirecionar" in falha:
                    self.send_response(302)
                    self.send_header("Location", falha["redirecionar"])
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                if "corpo" in falha:
                    corpo = falha["corpo"]
                else:
                    arquivo = (site.raiz / caminho.lstrip("/")).resolve()
                    if site.raiz.resolve() not in arquivo.parents or not arquivo.is_file():
                        self.send_response(404)
                        self.send_header("Content-Length", "0")
                        self.end_headers()
                        return
                    corpo = arquivo.read_bytes()
                self.send_response(200)
                self.send_header("Content-Length", str(len(corpo)))
                self.end_headers()
                if "truncar" in falha:
                    self.wfile.write(corpo[: falha["truncar"]])
                    self.wfile.flush()
                    self.close_connection = True
                    return
                self.wfile.write(corpo)

        contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        contexto.load_cert_chain(self.cert, self.chave)
        http.server.ThreadingHTTPServer.allow_reuse_address = True
        self._servidor = http.server.ThreadingHTTPServer(("127.0.0.1", self.porta), Atende)
        self._servidor.daemon_threads = True
        self._servidor.socket = contexto.wrap_socket(self._servidor.socket, server_side=True)
        self._fio = threading.Thread(target=self._servidor.serve_forever, kwargs={"poll_interval": 0.05},
                                     daemon=True)
        self._fio.start()
        return self

    def parar(self):
        if self._servidor:
            self._servidor.shutdown()
            self._servidor.server_close()
            self._fio.join(timeout=10)
            self._servidor = None
