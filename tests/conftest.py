"""Shared fixtures: the built programs, a scratch HOME, the loopback HTTPS
release site, and ways to run the installer as a person would: on a pipe
or in a real terminal."""
import os
import shutil
import subprocess
import tempfile
from pathlib import Path
from urllib.parse import urlparse

import pytest

from apoio import chaves, pacotes
from apoio.site import Site, criar_certificados
from apoio.terminal import Terminal


def _env(nome):
    valor = os.environ.get(nome, "")
    if not valor:
        pytest.fail(f"{nome} não definido: rode os testes pelo ctest (scripts/testar)")
    return valor


@pytest.fixture(scope="session")
def bin_instalador():
    return Path(_env("INSTALADOR_BIN"))


@pytest.fixture(scope="session")
def bin_sem_chave():
    return Path(_env("INSTALADOR_SEM_CHAVE_BIN"))


@pytest.fixture(scope="session")
def bin_demonstracao():
    return Path(_env("TELA_DEMONSTRACAO_BIN"))


@pytest.fixture(scope="session")
def bin_publicar():
    return _env("PUBLICAR_BIN")


@pytest.fixture(scope="session")
def bin_conferir():
    return _env("CONFERIR_BIN")


@pytest.fixture(scope="session")
def url_base():
    return _env("INSTALADOR_URL_BASE")


@pytest.fixture(scope="session")
def chave_privada():
    return chaves.carregar(_env("INSTALADOR_TESTE_CHAVE_PRIVADA"))


@pytest.fixture(scope="session")
def certificados(tmp_path_factory):
    return criar_certificados(tmp_path_factory.mktemp("certificados"))


@pytest.fixture
def casa(tmp_path):
    """A scratch HOME, so that no test touches the real one."""
    pasta = tmp_path / "casa"
    pasta.mkdir()
    return pasta


@pytest.fixture
def ambiente(casa, certificados):
    env = {
        "HOME": str(casa),
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "LANG": "C.UTF-8",
        "CURL_CA_BUNDLE": str(certificados[0]),
        "TMPDIR": str(casa.parent / "tmp"),
    }
    Path(env["TMPDIR"]).mkdir(exist_ok=True)
    for nome in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if nome in os.environ:
            env[nome] = os.environ[nome]
    return env


@pytest.fixture
def site(tmp_path, url_base, certificados):
    porta = urlparse(url_base).port
    s = Site(tmp_path / "site", porta, certificados).iniciar()
    yield s
    s.parar()


@pytest.fixture
def publicar(site, url_base, chave_privada):
    """publicar(produto, versao, arvore, **opções) -> the release document."""
    def _publicar(produto, versao, arvore=None, **opcoes):
        return pacotes.publicar(site.raiz, url_base, chave_privada, produto, versao, arvore, **opcoes)
    return _publicar


@pytest.fixture
def roda(bin_instalador, ambiente):
    """roda(*args, entrada="", env={...}, programa=path) -> CompletedProcess.
    Standard input is a pipe, so the console face is used."""
    def _roda(*args, entrada="", env=None, programa=None, cwd=None, timeout=120):
        e = dict(ambiente)
        for nome, valor in (env or {}).items():
            if valor is None:
                e.pop(nome, None)
            else:
                e[nome] = valor
        return subprocess.run([str(programa or bin_instalador), *args], input=entrada.encode(),
                              capture_output=True, env=e, cwd=cwd, timeout=timeout)
    return _roda


@pytest.fixture
def terminal(tmp_path, ambiente):
    """terminal(linhas=24, colunas=80) -> a fresh tmux pane, closed at the end."""
    abertos = []

    def _terminal(linhas=24, colunas=80):
        t = Terminal(tmp_path / f"terminal{len(abertos)}", ambiente, linhas, colunas)
        abertos.append(t)
        return t
    yield _terminal
    for t in abertos:
        t.fechar()


@pytest.fixture
def curta():
    """Short scratch paths (a HOME in casa, a TMPDIR in tmp), so that the
    dialogs never have to cut a path."""
    pasta = Path(tempfile.mkdtemp(prefix="ct-", dir="/tmp"))
    (pasta / "casa").mkdir()
    (pasta / "tmp").mkdir()
    yield pasta
    shutil.rmtree(pasta, ignore_errors=True)


@pytest.fixture
def na_tela(terminal, curta, bin_instalador):
    """na_tela(*args, programa=path) -> the installer running in a
    fresh terminal that calls itself xterm, with HOME and TMPDIR in curta."""
    def _abrir(*args, programa=None):
        env = {"HOME": str(curta / "casa"), "TMPDIR": str(curta / "tmp"), "TERM": "xterm"}
        return terminal().rodar([programa or bin_instalador, *args], env=env)
    return _abrir
