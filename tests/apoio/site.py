"""A real HTTPS release site on loopback: static files under a folder, a test
CA made with openssl, and faults that a test can switch on per path."""
import gzip
import http.server
import re
import socket
import ssl
import struct
import subprocess
import threading
import time
from pathlib import Path


def criar_certificados(pasta, nomes="IP:127.0.0.1,DNS:localhost"):
    """CA and server certificate for nomes (subjectAltName, 127.0.0.1 and
    localhost by default); returns (ca, cert, key)."""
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
            "-keyout", chave, "-out", pedido, "-subj", "/CN=" + nomes.split(",")[0].split(":", 1)[1])
    extra.write_text(f"subjectAltName={nomes}\nbasicConstraints=CA:FALSE\n"
                     "extendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", pedido, "-CA", ca, "-CAkey", ca_chave, "-CAcreateserial",
            "-out", cert, "-days", "2", "-extfile", extra)
    return ca, cert, chave


class Site:
    """Serves `raiz` over HTTPS on 127.0.0.1:porta.

    falhas maps a URL path ("/baixar/a-domia/ultima-linux.json") to one fault:
      {"status": 404}          answer with that HTTP status
      {"status": 503, "cabecalhos": {"Retry-After": "3600"}}
                               the same with these headers
      {"atraso": 2.5}          wait before answering
      {"truncar": n}           announce the full length, send n bytes, close
      {"redirecionar": url}    302 to url
      {"corpo": b"..."}        serve these bytes instead of the file
      {"parar_apos": n}        announce the full length, send n bytes, then go silent
      {"reiniciar_apos": n}    announce the full length, send n bytes, then reset the
                               connection (TCP RST: bytes not yet read may be lost)
      {"gotejar": s}           send one byte every s seconds
      {"sem_fim": True, "comprimento": bool}
                               zeros without end, with or without a Content-Length
      {"sem_intervalo": True}  answer a range request with the whole file
      {"recusar_intervalo": True}
                               answer a range request with 416, a plain one as usual
      {"outros_bytes": True}   answer a range request with as many other bytes
      {"varios": como}         answer a request for several ranges not with their parts
                               in order but: "inteiro" (the whole file, 200), "primeiro"
                               (the first range alone), "juntos" (one part from the first
                               range's start to the last one's end), "invertidos" (the
                               parts in reverse order)
      {"cortar_na_parte": k}   in an answer of several parts, close the connection in the
                               middle of part k (-1: the last)
      {"ritmo": n}             about n bytes a second, in tenths
      {"gzip": True}           the body gzip-compressed (Content-Encoding), asked for or not
      {..., "vezes": n}        the fault holds for the next n requests only
    Without a fault a "Range: bytes=N-" or "bytes=N-M" request gets those
    bytes of the file (206), and one for several ranges ("bytes=A-B,C-D")
    gets them as the parts of a "multipart/byteranges" answer. With manter_conexao the site speaks HTTP/1.1
    and keeps connections open; `conexoes` counts those made. Every request
    is kept in `registro`: its path, its Range header, how many body bytes
    were sent and, for a 206, the ranges of its parts ("partes").
    """

    def __init__(self, raiz, porta, certificados):
        self.raiz = Path(raiz)
        self.porta = porta
        self.ca, self.cert, self.chave = certificados
        self.falhas = {}
        self.pedidos = []
        self.enderecos = []  # the full request targets, query strings included
        self.registro = []   # {"caminho", "intervalo", "enviados"} per request
        self.manter_conexao = False
        self._lido = (None, b"")
        self.conexoes = 0
        self._fim = threading.Event()
        self._servidor = None
        self._fio = None

    def ler(self, arquivo):
        """The file's bytes, read again only when it changed: a package asked
        for in many small ranges is not read whole for each of them."""
        info = arquivo.stat()
        chave = (str(arquivo), info.st_mtime_ns, info.st_size, info.st_ino)
        if self._lido[0] != chave:
            self._lido = (chave, arquivo.read_bytes())
        return self._lido[1]

    @property
    def url(self):
        return f"https://127.0.0.1:{self.porta}/"

    def esperar_envio(self, caminho, minimo, segundos=20):
        """Waits until one request for caminho has been sent minimo bytes."""
        limite = time.monotonic() + segundos
        while not any(r["enviados"] >= minimo for r in self.registro if r["caminho"] == caminho):
            assert time.monotonic() < limite, f"{caminho}: {minimo} bytes não foram enviados"
            time.sleep(0.05)

    def iniciar(self):
        site = self

        class Atende(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1" if site.manter_conexao else "HTTP/1.0"
            # A kept connection answers many small requests: none of them
            # waits for the previous one's acknowledgement.
            disable_nagle_algorithm = site.manter_conexao

            def log_message(self, *args):
                pass

            def setup(self):
                site.conexoes += 1
                super().setup()

            def do_GET(self):
                caminho = self.path.split("?")[0]
                site.pedidos.append(caminho)
                site.enderecos.append(self.path)
                self.pedido = {"caminho": caminho, "intervalo": self.headers.get("Range"),
                               "enviados": 0}
                site.registro.append(self.pedido)
                falha = site.falhas.get(caminho, {})
                if "vezes" in falha:
                    falha["vezes"] -= 1
                    if falha["vezes"] <= 0:
                        site.falhas.pop(caminho, None)
                if "atraso" in falha:
                    time.sleep(falha["atraso"])
                if "status" in falha:
                    return self.vazio(falha["status"], **falha.get("cabecalhos", {}))
                if "redirecionar" in falha:
                    return self.vazio(302, Location=falha["redirecionar"])
                if "sem_fim" in falha:
                    return self.sem_fim(falha.get("comprimento", False))
                if "corpo" in falha:
                    corpo = falha["corpo"]
                else:
                    arquivo = (site.raiz / caminho.lstrip("/")).resolve()
                    if site.raiz.resolve() not in arquivo.parents or not arquivo.is_file():
                        return self.vazio(404)
                    corpo = site.ler(arquivo)
                if "gzip" in falha:
                    corpo = gzip.compress(corpo)
                    self.send_response(200)
                    self.send_header("Content-Encoding", "gzip")
                    self.send_header("Content-Length", str(len(corpo)))
                    self.end_headers()
                    return self.enviar(corpo)
                intervalos = self.intervalos(self.pedido["intervalo"], len(corpo))
                if intervalos is not None and "recusar_intervalo" in falha:
                    return self.vazio(416, **{"Content-Range": f"bytes */{len(corpo)}"})
                if len(intervalos or []) > 1 and "sem_intervalo" not in falha:
                    como = falha.get("varios")
                    if como == "primeiro":
                        intervalos = intervalos[:1]
                    elif como == "juntos":
                        intervalos = [(intervalos[0][0], intervalos[-1][1])]
                    elif como == "invertidos":
                        intervalos.reverse()
                    elif como == "inteiro":
                        intervalos = None
                if intervalos == []:
                    return self.vazio(416, **{"Content-Range": f"bytes */{len(corpo)}"})
                if intervalos and "sem_intervalo" not in falha:
                    self.pedido["partes"] = intervalos
                    self.send_response(206)
                    partes = [corpo[inicio:fim + 1] for inicio, fim in intervalos]
                    if "outros_bytes" in falha:
                        partes = [bytes(b ^ 0x5a for b in parte) for parte in partes]
                    if len(partes) == 1:
                        inicio, fim = intervalos[0]
                        self.send_header("Content-Range", f"bytes {inicio}-{fim}/{len(corpo)}")
                        corpo = partes[0]
                    else:
                        self.send_header("Content-Type",
                                         "multipart/byteranges; boundary=SEPARADOR")
                        cabecas = [b"\r\n--SEPARADOR\r\nContent-Type: application/gzip\r\n"
                                   + f"Content-Range: bytes {i}-{f}/{len(corpo)}\r\n\r\n".encode()
                                   for i, f in intervalos]
                        corpo = b"".join(c + p for c, p in zip(cabecas, partes)) + \
                            b"\r\n--SEPARADOR--\r\n"
                        if "cortar_na_parte" in falha:
                            k = falha["cortar_na_parte"] % len(partes)
                            antes = sum(len(c) + len(p) for c, p in zip(cabecas[:k], partes[:k]))
                            falha = dict(falha, truncar=antes + len(cabecas[k]) + len(partes[k]) // 2)
                else:
                    self.send_response(200)
                self.send_header("Content-Length", str(len(corpo)))
                self.end_headers()
                try:
                    self.enviar_com_defeito(corpo, falha)
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                    self.close_connection = True

            @staticmethod
            def intervalos(cabecalho, tamanho):
                """"bytes=A-B,C-" -> [(A, B), (C, tamanho - 1)]; [] when none lies
                in the file; None when there is no range header."""
                pedido = re.fullmatch(r"bytes=(\d+-\d*(?:,\d+-\d*)*)", cabecalho or "")
                if not pedido:
                    return None
                validos = []
                for parte in pedido.group(1).split(","):
                    inicio, fim = parte.split("-")
                    inicio, fim = int(inicio), min(int(fim or tamanho - 1), tamanho - 1)
                    if inicio < tamanho and inicio <= fim:
                        validos.append((inicio, fim))
                return validos

            def vazio(self, status, **cabecalhos):
                self.send_response(status)
                for nome, valor in cabecalhos.items():
                    self.send_header(nome, valor)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def enviar(self, dados):
                self.wfile.write(dados)
                self.wfile.flush()
                self.pedido["enviados"] += len(dados)

            def enviar_com_defeito(self, corpo, falha):
                if "reiniciar_apos" in falha:
                    self.enviar(corpo[:falha["reiniciar_apos"]])
                    # Closed at once with a zero linger: the peer sees a reset.
                    self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                               struct.pack("ii", 1, 0))
                    self.rfile.close()
                    self.connection.close()
                    self.close_connection = True
                    return
                if "truncar" in falha or "parar_apos" in falha:
                    self.enviar(corpo[: falha.get("truncar", falha.get("parar_apos"))])
                    self.close_connection = True
                    if "parar_apos" in falha:
                        site._fim.wait(600)
                    return
                if "ritmo" in falha:
                    passo = max(1, falha["ritmo"] // 10)
                    for i in range(0, len(corpo), passo):
                        self.enviar(corpo[i:i + passo])
                        if site._fim.wait(0.1):
                            break
                    return
                if "gotejar" in falha:
                    for i in range(len(corpo)):
                        self.enviar(corpo[i:i + 1])
                        if site._fim.wait(falha["gotejar"]):
                            break
                    self.close_connection = True
                    return
                self.enviar(corpo)

            def sem_fim(self, comprimento):
                self.send_response(200)
                if comprimento:
                    self.send_header("Content-Length", str(10 ** 12))
                self.end_headers()
                self.close_connection = True
                zeros = bytes(65536)
                try:
                    while not site._fim.is_set():
                        self.enviar(zeros)
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                    pass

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
        self._fim.set()
        if self._servidor:
            self._servidor.shutdown()
            self._servidor.server_close()
            self._fio.join(timeout=10)
            self._servidor = None
