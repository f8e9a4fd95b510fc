"""Packages and release documents as the maker publishes them, built here with
Python's tarfile and cryptography (independently of the installer's code)."""
import base64
import hashlib
import io
import json
import tarfile
from pathlib import Path


def mensagem_assinada(produto, versao, sha256):
    return f"quorbit-publicar-v1\n{produto}\n{versao}\nlinux\npacote\n{sha256}\n".encode()


def acrescentar(tar, caminho, conteudo, momento=None):
    """Adds one entry of an arvore (see fazer_tar_gz) to tar; momento, when
    given, is its mtime, with owners 0."""
    info = tarfile.TarInfo(caminho)
    if momento is not None:
        info.mtime, info.uid, info.gid = momento, 0, 0
    dados = b""
    if conteudo is None:
        info.type, info.mode = tarfile.DIRTYPE, 0o755
    elif isinstance(conteudo, tuple) and conteudo[0] == "pasta":
        info.type, info.mode = tarfile.DIRTYPE, conteudo[1]
    elif isinstance(conteudo, tuple) and conteudo[0] == "link":
        info.type, info.linkname = tarfile.SYMTYPE, conteudo[1]
    else:
        info.mode = 0o644
        if isinstance(conteudo, tuple) and conteudo[0] == "modo":
            info.mode, conteudo = conteudo[1], conteudo[2]
        dados = conteudo.encode() if isinstance(conteudo, str) else conteudo
        info.size = len(dados)
    tar.addfile(info, io.BytesIO(dados) if dados else None)


def fazer_tar_gz(arvore, topo=None):
    """arvore maps relative paths to: bytes/str (file), None (folder),
    ("link", target) (symbolic link), ("modo", mode, bytes) (file with mode),
    ("pasta", mode) (folder with mode)."""
    saida = io.BytesIO()
    with tarfile.open(fileobj=saida, mode="w:gz") as tar:
        if topo:
            info = tarfile.TarInfo(topo)
            info.type, info.mode = tarfile.DIRTYPE, 0o755
            tar.addfile(info)
        for nome, conteudo in arvore.items():
            acrescentar(tar, f"{topo}/{nome}" if topo else nome, conteudo)
    return saida.getvalue()


def publicar(raiz_do_site, url_base, chave, produto, versao, arvore=None, pacote=None,
             topo=None, notas=None, ajustar=None, assinar_como=None):
    """Writes baixar/<produto>/ultima-linux.json and the package under the
    site's folder. `pacote` gives the package bytes directly; `ajustar(doc)`
    may change the document before it is written; `assinar_como` is
    (produto, versao) to sign a different statement. Returns the document."""
    if pacote is None:
        pacote = fazer_tar_gz(arvore or {}, topo)
    pasta = Path(raiz_do_site) / "baixar" / produto
    pasta.mkdir(parents=True, exist_ok=True)
    arquivo = f"{produto}-{versao}-linux.tar.gz"
    (pasta / arquivo).write_bytes(pacote)
    sha = hashlib.sha256(pacote).hexdigest()
    quem, qual = assinar_como or (produto, versao)
    assinatura = base64.b64encode(chave.sign(mensagem_assinada(quem, qual, sha))).decode()
    doc = {
        "programa": produto,
        "versao": versao,
        "sistema": "linux",
        "pacote": {
            "url": f"{url_base}baixar/{produto}/{arquivo}",
            "arquivo": arquivo,
            "sha256": sha,
            "assinatura": assinatura,
            "tamanho": len(pacote),
        },
    }
    if notas is not None:
        doc["notas"] = notas
    if ajustar:
        doc = ajustar(doc) or doc
    escrever_documento(raiz_do_site, produto, doc)
    return doc


def escrever_documento(raiz_do_site, produto, doc):
    pasta = Path(raiz_do_site) / "baixar" / produto
    pasta.mkdir(parents=True, exist_ok=True)
    corpo = doc if isinstance(doc, (bytes, str)) else json.dumps(doc, ensure_ascii=False)
    (pasta / "ultima-linux.json").write_bytes(corpo.encode() if isinstance(corpo, str) else corpo)
