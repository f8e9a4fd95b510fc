"""Packages made of gzip members with their index, as publicar writes them,
built here independently: every tar header in a member of its own, each
file's data in members of at most PEDACO bytes, so that a file that did not
change gives the same members in the next release."""
import gzip
import hashlib
import io
import tarfile

from apoio import pacotes

PEDACO = 65536
CABECALHO = "quorbit-publicar indice v1"


def _tar(arvore, momento):
    """The tar of arvore (as pacotes.fazer_tar_gz takes it), names sorted,
    owners 0 and every mtime at momento."""
    saida = io.BytesIO()
    with tarfile.open(fileobj=saida, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for nome in sorted(arvore):
            pacotes.acrescentar(tar, nome, arvore[nome], momento)
    return saida.getvalue()


def _pedacos(tar):
    """Where the tar is cut: each header alone, each file's data in PEDACO pieces."""
    cortes = []
    with tarfile.open(fileobj=io.BytesIO(tar), mode="r") as t:
        for info in t.getmembers():
            cortes.append(info.offset)
            dados = (info.size + 511) // 512 * 512
            for inicio in range(0, dados, PEDACO):
                cortes.append(info.offset_data + inicio)
            fim = info.offset_data + dados
    cortes.append(fim)
    return sorted(set(cortes)) + [len(tar)]


def pacote_em_membros(arvore, momento):
    """(package bytes, index text)."""
    tar = _tar(arvore, momento)
    cortes = _pedacos(tar)
    pacote, linhas = b"", []
    for inicio, fim in zip(cortes, cortes[1:]):
        if fim <= inicio:
            continue
        membro = gzip.compress(tar[inicio:fim], mtime=0)
        linhas.append(f"{len(pacote)} {len(membro)} {hashlib.sha256(membro).hexdigest()}\n")
        pacote += membro
    indice = f"{CABECALHO} {len(pacote)} {hashlib.sha256(pacote).hexdigest()}\n" + "".join(linhas)
    return pacote, indice


def texto_do_indice(pacote, membros):
    """An index for pacote cut at the given (offset, length) members."""
    linhas = [f"{i} {n} {hashlib.sha256(pacote[i:i + n]).hexdigest()}\n" for i, n in membros]
    return f"{CABECALHO} {len(pacote)} {hashlib.sha256(pacote).hexdigest()}\n" + "".join(linhas)


def membros_do_indice(indice):
    return [tuple(int(c) for c in linha.split()[:2]) for linha in indice.splitlines()[1:]]
