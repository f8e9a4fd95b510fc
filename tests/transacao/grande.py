"""A product big enough that an update takes a while: a few thousand tiny
files, one large file, links and folders, in version 1.0.0 installed and
version 2.0.0 published. The trees are built once and copied per run."""
import hashlib
import os
import random
import re
import shutil
import subprocess
import tarfile
import time
from pathlib import Path

from apoio import pacotes
from apoio.programa import copiar_instalador
from conftest import PRODUTO, SCRIPT, compartilhados, lancador

DIARIO = Path("instalador") / "atualizacao-em-andamento.txt"
PROTEGIDOS = {"instalador", "copias", "db", "db-backup"}
# What a replace that was cut short leaves beside the file it was writing.
TEMPORARIO = re.compile(r"\..+\.novo-\d+")


def _versao(pasta, versao, arquivos, grande_mb, semente):
    """Writes one version of the program into pasta."""
    gerador = random.Random(semente)
    pasta.mkdir(parents=True)
    (pasta / SCRIPT).write_text(lancador(versao))
    (pasta / SCRIPT).chmod(0o755)
    for i in range(arquivos):
        sub = pasta / "lib" / f"m{i // 200:02}"
        sub.mkdir(parents=True, exist_ok=True)
        # Most files change between the versions; every tenth is the same.
        texto = f"arquivo {i}" if i % 10 == 0 else f"arquivo {i} da versão {versao}"
        (sub / f"a{i:05}.so").write_text(texto)
    (pasta / "grande.bin").write_bytes(gerador.randbytes(grande_mb * 1048576))
    (pasta / "bin").mkdir()
    (pasta / "bin" / "ferramenta").write_text(f"ferramenta {versao}")
    (pasta / "bin" / "ferramenta").chmod(0o755)  # installed as packed
    os.symlink(f"../lib/m00/a0000{1 if versao == '1.0.0' else 2}.so", pasta / "bin" / "atalho")


def resumo(pasta, so_programa=False):
    """Kind, mode and link target or SHA-256 of every entry under pasta."""
    pasta = Path(pasta)
    tudo = {}
    for raiz, pastas, arquivos in os.walk(pasta):
        if so_programa and Path(raiz) == pasta:
            pastas[:] = [p for p in pastas if p.lower() not in PROTEGIDOS]
            arquivos = [a for a in arquivos if a.lower() not in PROTEGIDOS]
        for nome in pastas + arquivos:
            caminho = Path(raiz) / nome
            info = os.lstat(caminho)
            chave = str(caminho.relative_to(pasta))
            if os.path.islink(caminho):
                tudo[chave] = ("link", os.readlink(caminho))
            elif os.path.isdir(caminho):
                tudo[chave] = ("pasta", info.st_mode & 0o7777)
            else:
                tudo[chave] = ("arquivo", info.st_mode & 0o7777,
                               hashlib.sha256(caminho.read_bytes()).hexdigest())
    return tudo


class Produto:
    def __init__(self, pasta, bin_instalador, arquivos=2000, grande_mb=16):
        pasta = Path(pasta)
        self.modelo = pasta / "modelo"
        _versao(self.modelo, "1.0.0", arquivos, grande_mb, 1)
        self.velho = resumo(self.modelo)
        (self.modelo / "db" / "sub").mkdir(parents=True)
        for i in range(200):
            (self.modelo / "db" / "sub" / f"d{i}.fdb").write_bytes(os.urandom(500))
        (self.modelo / "db" / "base.fdb").write_bytes(os.urandom(200000))
        (self.modelo / "instalador").mkdir()
        (self.modelo / "instalador" / "versao.txt").write_text("1.0.0\n")
        (self.modelo / "instalador" / "produto.txt").write_text(PRODUTO + "\n")
        copiar_instalador(bin_instalador, self.modelo / "instalador")
        self.dados = resumo(self.modelo / "db")

        novo = pasta / "novo"
        _versao(novo, "2.0.0", arquivos + 200, grande_mb, 2)
        self.novo = resumo(novo)
        self.pacote = pasta / "pacote.tar.gz"
        with tarfile.open(self.pacote, "w:gz", compresslevel=1) as tar:
            tar.add(novo, arcname=".")
        shutil.rmtree(novo)
        # An update leaves what only the old version had.
        self.atualizado = dict(self.velho, **self.novo)

    def publicar(self, site, url_base, chave):
        pacotes.publicar(site.raiz, url_base, chave, PRODUTO, "2.0.0",
                         pacote=self.pacote.read_bytes())

    def instalar(self, raiz):
        """A fresh copy of version 1.0.0 at raiz; returns its installer."""
        shutil.rmtree(raiz, ignore_errors=True)
        subprocess.run(["cp", "-a", str(self.modelo), str(raiz)], check=True)
        return Path(raiz) / "instalador" / "instalador"

    def conferir_atualizado(self, raiz, contexto=""):
        """The new version complete, the data as it was, the program copy
        equal to the old program, no leftover of the replace."""
        programa = resumo(raiz, so_programa=True)
        assert programa == self.atualizado, (contexto, diferencas(programa, self.atualizado))
        assert resumo(Path(raiz) / "db") == self.dados, contexto
        copia = resumo(Path(raiz) / "copias" / "programa-anterior")
        assert copia == self.velho, (contexto, diferencas(copia, self.velho))
        assert (Path(raiz) / "instalador" / "versao.txt").read_text() == "2.0.0\n", contexto
        assert not (Path(raiz) / DIARIO).exists(), contexto

    def conferir_velho(self, raiz, contexto=""):
        """The old version exactly as installed, the data as it was."""
        programa = resumo(raiz, so_programa=True)
        assert programa == self.velho, (contexto, diferencas(programa, self.velho))
        assert resumo(Path(raiz) / "db") == self.dados, contexto
        assert (Path(raiz) / "instalador" / "versao.txt").read_text() == "1.0.0\n", contexto

    def conferir_inteiros(self, raiz, contexto=""):
        """Right after a kill: each program file wholly old or wholly new,
        none of the old version missing."""
        programa = resumo(raiz, so_programa=True)
        for nome, valor in programa.items():
            if TEMPORARIO.fullmatch(Path(nome).name):
                continue
            assert valor in (self.velho.get(nome), self.novo.get(nome)), (contexto, nome, valor)
        faltando = [n for n in self.velho if n not in programa]
        assert not faltando, (contexto, faltando[:5])
        assert resumo(Path(raiz) / "db") == self.dados, contexto


    def conferir_sem_restos(self, raiz, contexto=""):
        """After a run that ended: nothing half-made, every dated data copy
        whole, no installed file shared with the program copy."""
        raiz = Path(raiz)
        assert not (raiz / "instalador" / "tmp-atualizacao").exists(), contexto
        copias = raiz / "copias"
        nomes = os.listdir(copias) if copias.exists() else []
        assert not [n for n in nomes if n.startswith(".")], (contexto, nomes)
        for nome in nomes:
            if nome.startswith("antes-da-atualizacao-"):
                assert resumo(copias / nome / "db") == self.dados, (contexto, nome)
        assert not [n for n in os.listdir(raiz / "instalador") if TEMPORARIO.fullmatch(n)], contexto
        assert compartilhados(raiz) == [], contexto


def diferencas(a, b):
    nomes = sorted(set(a) | set(b))
    return [(n, a.get(n), b.get(n)) for n in nomes if a.get(n) != b.get(n)][:5]


def filhos_de(raiz):
    """curl, tar or gzip still working on something under raiz."""
    achados = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            argumentos = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")
        except OSError:
            continue
        if (os.path.basename(argumentos[0]) in (b"curl", b"tar", b"gzip")
                and any(str(raiz).encode() in a for a in argumentos)):
            achados.append((pid, b" ".join(argumentos).decode(errors="replace")))
    return achados


def sem_filhos(raiz, tempo=5):
    limite = time.monotonic() + tempo
    while filhos_de(raiz) and time.monotonic() < limite:
        time.sleep(0.02)
    return filhos_de(raiz)


def esperar_caminho(caminho, processo, tempo=60):
    """Waits until caminho exists, while processo runs; True when it appeared."""
    limite = time.monotonic() + tempo
    while time.monotonic() < limite:
        if os.path.lexists(caminho):
            return True
        if processo.poll() is not None:
            return False
        time.sleep(0.001)
    return False
