"""Shared fixtures: the built programs, a scratch HOME, the loopback HTTPS
release site, and a way to run the installer as a person would."""
import os
import subprocess
from pathlib import Path
from urllib.parse import urlparse

import pytest

from apoio import chaves, pacotes
from apoio.site import Site, criar_certificados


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
