"""The folder's lock fails closed: a run that cannot take it changes
nothing and says why. Real accounts where permissions decide (CI runs as
root, so two accounts are created for the test)."""
import grp
import os
import pwd
import shutil
import stat
import subprocess
import tempfile
from pathlib import Path

import pytest

from conftest import PACOTE, PRODUTO, SCRIPT, URL_DO_PACOTE, arvore, lancador, montar_instalacao
from grande import esperar_caminho

OCUPADA = "outro instalador está trabalhando em {}. Espere ele terminar e tente de novo."


def sem_log(tudo):
    return {k: v for k, v in tudo.items() if k != "instalador/instalador.log"}


@pytest.mark.parametrize("intruso,motivo", [("link", "é um link"), ("pasta", "é uma pasta")])
def test_trava_que_nao_e_arquivo_recusa_sem_seguir(roda, casa, instalacao, publicar, intruso,
                                                   motivo):
    raiz, instalador = instalacao
    publicar(PRODUTO, "2.0.0", PACOTE)
    trava = raiz / "instalador" / "trava"
    alvo = casa / "alvo"
    alvo.write_text("não é a trava")
    alvo.chmod(0o644)
    if intruso == "link":
        os.symlink(alvo, trava)
    else:
        (trava / "dentro").mkdir(parents=True)
    antes = arvore(raiz)
    r = roda("--sim", programa=instalador)
    erros = r.stderr.decode()
    assert r.returncode == 1, (r.stdout.decode(), erros)
    assert f"ERRO: não consegui travar a pasta {raiz} para trabalhar nela sozinho" in erros, erros
    assert f"Motivo: {trava}: {motivo}\n" in erros
    assert "Nada foi alterado no sistema" in erros
    assert sem_log(arvore(raiz)) == sem_log(antes)  # the intruder left in place
    assert alvo.read_text() == "não é a trava" and stat.S_IMODE(alvo.stat().st_mode) == 0o644


# --- two real accounts ------------------------------------------------------

class Conta:
    def __init__(self, nome, grupo, base, ambiente):
        subprocess.run(["useradd", "-M", "-N", "-g", grupo, "-s", "/usr/sbin/nologin", nome],
                       check=True, capture_output=True)
        self.nome = nome
        info = pwd.getpwnam(nome)
        self.uid, self.gid = info.pw_uid, info.pw_gid
        self.casa = base / f"casa-{nome}"
        tmp = base / f"tmp-{nome}"
        for pasta in (self.casa, tmp):
            pasta.mkdir()
            os.chown(pasta, self.uid, self.gid)
        self.ambiente = dict(ambiente, HOME=str(self.casa), TMPDIR=str(tmp),
                             CURL_CA_BUNDLE=str(base / "ca.pem"))

    def comando(self, programa, *args):
        # umask 002, as accounts that share a folder through a group use.
        return ["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}", "--init-groups",
                "sh", "-c", 'umask 002; exec "$0" "$@"', str(programa), *args]

    def rodar(self, programa, *args):
        return subprocess.run(self.comando(programa, *args), capture_output=True,
                              env=self.ambiente, timeout=300, stdin=subprocess.DEVNULL)

    def iniciar(self, programa, *args):
        return subprocess.Popen(self.comando(programa, *args), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=self.ambiente, stdin=subprocess.DEVNULL)


@pytest.fixture
def contas(ambiente, certificados, bin_instalador):
    """(two accounts in one group, raiz: version 1.0.0 owned by the second,
    group-writable, its folders setgid)."""
    if os.geteuid() != 0:
        pytest.skip("criar as contas do teste precisa de root (useradd); rode como root")
    if not shutil.which("useradd") or not shutil.which("setpriv"):
        pytest.skip("useradd e setpriv são necessários para rodar como outras contas")
    base = Path(tempfile.mkdtemp(prefix="trava-", dir="/tmp"))
    base.chmod(0o755)
    shutil.copy(certificados[0], base / "ca.pem")
    (base / "ca.pem").chmod(0o644)
    sufixo = f"{os.getpid() % 100000}"
    grupo = f"instg{sufixo}"
    subprocess.run(["groupadd", grupo], check=True, capture_output=True)
    feitas = []
    try:
        for letra in "ab":
            feitas.append(Conta(f"inst{letra}{sufixo}", grupo, base, ambiente))
        raiz = base / "Sistemas" / "VinoraClin"
        programa = montar_instalacao(raiz, bin_instalador)
        gid = grp.getgrnam(grupo).gr_gid
        for pasta, pastas, arquivos in os.walk(raiz):
            for nome in [None] + pastas + arquivos:
                caminho = Path(pasta) / nome if nome else Path(pasta)
                os.chown(caminho, feitas[1].uid, gid, follow_symlinks=False)
                if caminho.is_symlink():
                    continue
                modo = stat.S_IMODE(caminho.stat().st_mode) | 0o660
                caminho.chmod(modo | 0o2070 if caminho.is_dir() else modo)
        yield feitas, raiz, programa, gid
    finally:
        for conta in feitas:
            subprocess.run(["userdel", conta.nome], capture_output=True)
        subprocess.run(["groupdel", grupo], capture_output=True)
        shutil.rmtree(base, ignore_errors=True)


def test_duas_contas_do_grupo_dividem_a_trava(contas, publicar, site):
    """a, of the folder's group, starts an update and dies holding the lock;
    b, who owns the program, is refused meanwhile and takes it after."""
    (a, b), raiz, programa, gid = contas
    publicar(PRODUTO, "2.0.0", PACOTE)
    site.falhas[URL_DO_PACOTE] = {"atraso": 30}
    trava = raiz / "instalador" / "trava"
    primeira = a.iniciar(programa, "--sim")
    try:
        assert esperar_caminho(trava, primeira)
        info = trava.stat()
        # Whatever the umask: every account of the folder's group may take it.
        assert (stat.S_IMODE(info.st_mode), info.st_uid, info.st_gid) == (0o660, a.uid, gid)
        r = b.rodar(programa, "--sim")
        assert r.returncode == 1, (r.stdout.decode(), r.stderr.decode())
        assert "ERRO: " + OCUPADA.format(raiz) + "\n" in r.stderr.decode()
    finally:
        primeira.kill()  # dies holding it: the file stays
        primeira.communicate(timeout=60)
    assert trava.exists()
    assert (raiz / SCRIPT).read_text() == lancador("1.0.0")

    del site.falhas[URL_DO_PACOTE]
    r = b.rodar(programa, "--sim")
    assert r.returncode == 0, (r.stdout.decode(), r.stderr.decode())
    assert "Pronto!" in r.stdout.decode()
    assert (raiz / SCRIPT).read_text() == lancador("2.0.0")
    assert (raiz / "instalador" / "versao.txt").read_text() == "2.0.0\n"
    assert not trava.exists()


def test_trava_deixada_pelo_root_nao_deixa_atualizar(contas, publicar):
    (a, _), raiz, programa, _ = contas
    publicar(PRODUTO, "2.0.0", PACOTE)
    trava = raiz / "instalador" / "trava"
    fd = os.open(trava, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)  # a killed root run's
    os.close(fd)
    antes = arvore(raiz)
    r = a.rodar(programa, "--sim")
    erros = r.stderr.decode()
    assert r.returncode == 1, (r.stdout.decode(), erros)
    assert f"ERRO: não consegui travar a pasta {raiz} para trabalhar nela sozinho" in erros, erros
    assert f"peça a quem administra o computador para apagar {trava}." in erros
    assert f"Motivo: {trava}: Permission denied\n" in erros
    assert "Pronto!" not in r.stdout.decode()
    assert sem_log(arvore(raiz)) == sem_log(antes)
    info = trava.stat()
    assert (stat.S_IMODE(info.st_mode), info.st_uid) == (0o600, 0)
