"""publicar, the maker's tool: its keys, its packages and release documents,
checked with the installer's own code (the `conferir` program), with
openssl and with Python's cryptography."""
import base64
import fcntl
import hashlib
import io
import json
import os
import random
import re
import select
import shutil
import signal
import subprocess
import tarfile
import tempfile
import termios
import time
import zlib
from pathlib import Path

import pytest
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey

from apoio.pacotes import mensagem_assinada

URL = "https://127.0.0.1:48502/"
NAO_SUBSTITUI = "não substituo chaves"


@pytest.fixture
def publicar(bin_publicar, ambiente, tmp_path):
    """publicar(*args, env={...}) -> CompletedProcess, run inside tmp_path."""
    def _publicar(*args, env=None):
        e = dict(ambiente, **(env or {}))
        return subprocess.run([bin_publicar, *map(str, args)], capture_output=True, env=e,
                              cwd=tmp_path, stdin=subprocess.DEVNULL, timeout=120)
    return _publicar


@pytest.fixture
def programa(tmp_path):
    """A small program folder: a launcher with its executable bit, a
    subfolder and a name with a space and a quote."""
    pasta = tmp_path / "programa"
    (pasta / "lib").mkdir(parents=True)
    (pasta / "adomia.sh").write_text("#!/bin/sh\necho oi\n")
    (pasta / "adomia.sh").chmod(0o755)
    (pasta / "lib" / "dados.bin").write_bytes(bytes(range(256)) * 40)
    (pasta / "lib" / "nome com 'aspas'.txt").write_text("texto\n")
    return pasta


@pytest.fixture
def chave_sem_senha(publicar, tmp_path):
    r = publicar("chave", tmp_path / "chave", "--sem-senha")
    assert r.returncode == 0, r.stderr.decode()
    return tmp_path / "chave" / "chave-privada", r.stdout.decode().strip()


def publicar_pacote(publicar, programa, chave, produto="a-domia", versao="1.2.3", *extra, env=None):
    return publicar("pacote", programa, "--produto", produto, "--versao", versao, "--url", URL,
                    "--site", "site", "--chave", chave, *extra, env=env)


def documento(tmp_path, produto="a-domia"):
    return json.loads((tmp_path / "site" / "baixar" / produto / "ultima-linux.json").read_bytes())


def arquivos_do_site(tmp_path):
    raiz = tmp_path / "site"
    return sorted(str(p.relative_to(raiz)) for p in raiz.rglob("*")) if raiz.exists() else []


# --- Keys -------------------------------------------------------------------

def test_chave_sem_senha_mostra_so_a_chave_publica(publicar, tmp_path):
    r = publicar("chave", tmp_path / "k", "--sem-senha")
    assert r.returncode == 0, r.stderr.decode()
    publica = r.stdout.decode()
    assert publica.endswith("\n") and len(publica) == 45 and publica.count("\n") == 1
    assert len(base64.b64decode(publica.strip(), validate=True)) == 32
    assert (tmp_path / "k" / "chave-publica.txt").read_text() == publica
    privada = tmp_path / "k" / "chave-privada"
    assert privada.stat().st_mode & 0o777 == 0o600
    assert "SEM SENHA" in r.stderr.decode()


@pytest.mark.parametrize("existente", ["chave-privada", "chave-publica.txt"])
def test_chave_nunca_substitui_uma_chave(publicar, tmp_path, existente):
    pasta = tmp_path / "k"
    pasta.mkdir()
    (pasta / existente).write_text("antiga\n")
    r = publicar("chave", pasta, "--sem-senha")
    assert r.returncode == 1
    assert NAO_SUBSTITUI in r.stderr.decode()
    assert r.stdout == b""
    assert [p.name for p in pasta.iterdir()] == [existente]
    assert (pasta / existente).read_text() == "antiga\n"


def test_chave_nunca_substitui_nem_por_link_simbolico(publicar, tmp_path):
    pasta = tmp_path / "k"
    pasta.mkdir()
    alvo = tmp_path / "alvo"
    (pasta / "chave-privada").symlink_to(alvo)
    r = publicar("chave", pasta, "--sem-senha")
    assert r.returncode == 1
    assert not alvo.exists()


def test_chave_com_senha_cifra_a_semente_e_assina_com_a_mesma_senha(publicar, programa, tmp_path):
    senha = "cavalo correto bateria grampo"
    r = publicar("chave", tmp_path / "k", "--senha-ambiente", "SENHA_DO_TESTE",
                 env={"SENHA_DO_TESTE": senha})
    assert r.returncode == 0, r.stderr.decode()
    privada = tmp_path / "k" / "chave-privada"
    texto = privada.read_text()
    assert privada.stat().st_mode & 0o777 == 0o600
    assert "protecao: argon2id+xchacha20poly1305" in texto
    assert senha not in texto and senha not in r.stdout.decode() + r.stderr.decode()

    # The same passphrase from a file (with its line break) opens it.
    (tmp_path / "senha.txt").write_text(senha + "\n")
    r2 = publicar_pacote(publicar, programa, privada, "a-domia", "1.2.3", "--senha-arquivo",
                         tmp_path / "senha.txt")
    assert r2.returncode == 0, r2.stderr.decode()
    doc = documento(tmp_path)
    chave = Ed25519PublicKey.from_public_bytes(base64.b64decode(r.stdout))
    chave.verify(base64.b64decode(doc["pacote"]["assinatura"]),
                 mensagem_assinada("a-domia", "1.2.3", doc["pacote"]["sha256"]))


def test_senha_errada_e_um_erro_claro_e_nada_e_publicado(publicar, programa, tmp_path):
    r = publicar("chave", tmp_path / "k", "--senha-ambiente", "S", env={"S": "certa e comprida"})
    assert r.returncode == 0
    for env in ({"S": "errada"}, {"S": "certa e comprida "}, {"S": "certa e comprid"}):
        r = publicar_pacote(publicar, programa, tmp_path / "k" / "chave-privada", "a-domia",
                            "1.2.3", "--senha-ambiente", "S", env=env)
        assert r.returncode == 1
        assert "ERRO: senha errada (ou arquivo de chave danificado)" in r.stderr.decode()
        assert r.stdout == b""
        assert arquivos_do_site(tmp_path) == []


@pytest.mark.parametrize("origem, env, mensagem", [
    (["--senha-ambiente", "NAO_EXISTE"], {}, "não está definida"),
    (["--senha-ambiente", "S"], {"S": ""}, "a senha está vazia"),
    (["--senha-arquivo", "nao-existe.txt"], {}, "não consegui ler o arquivo da senha"),
    ([], {}, "não há terminal para pedir a senha"),
])
def test_senha_que_falta(publicar, tmp_path, origem, env, mensagem):
    r = publicar("chave", tmp_path / "k", *origem, env=env)
    assert r.returncode == 1
    assert mensagem in r.stderr.decode()
    assert not (tmp_path / "k" / "chave-privada").exists()


@pytest.mark.parametrize("senha, aceita", [
    ("onze letras", False),
    ("ç" * 11, False),  # characters are counted, not bytes
    ("doze letras!", True),
    ("ç" * 12, True),
])
def test_senha_nova_tem_ao_menos_12_caracteres(publicar, tmp_path, senha, aceita):
    r = publicar("chave", tmp_path / "k", "--senha-ambiente", "S", env={"S": senha})
    assert r.returncode == (0 if aceita else 1), r.stderr.decode()
    assert (tmp_path / "k" / "chave-privada").exists() == aceita
    if not aceita:
        assert "ERRO: senha curta demais: uma senha nova precisa de pelo menos 12 caracteres" in r.stderr.decode()
        assert "--sem-senha" in r.stderr.decode() and r.stdout == b""


def test_arquivo_de_chave_adulterado(publicar, programa, tmp_path):
    cifrada = tmp_path / "k" / "chave-privada"
    sem_senha = tmp_path / "outra" / "chave-privada"
    publica_k = publicar("chave", tmp_path / "k", "--senha-ambiente", "S",
                         env={"S": "senha do teste"}).stdout.decode().strip()
    publica_outra = publicar("chave", tmp_path / "outra", "--sem-senha").stdout.decode().strip()

    # Another public key written into the file breaks the seal.
    cifrada.write_text(cifrada.read_text().replace(publica_k, publica_outra))
    r = publicar_pacote(publicar, programa, cifrada, "a-domia", "1.2.3", "--senha-ambiente", "S",
                        env={"S": "senha do teste"})
    assert r.returncode == 1
    assert "senha errada (ou arquivo de chave danificado)" in r.stderr.decode()

    # Unencrypted, the seed no longer gives the key the file names.
    sem_senha.write_text(sem_senha.read_text().replace(publica_outra, publica_k))
    r = publicar_pacote(publicar, programa, sem_senha)
    assert r.returncode == 1
    assert "arquivo de chave danificado" in r.stderr.decode()

    (tmp_path / "lixo").write_text("não é uma chave\n")
    r = publicar_pacote(publicar, programa, tmp_path / "lixo")
    assert r.returncode == 1
    assert "arquivo de chave inválido" in r.stderr.decode()
    assert arquivos_do_site(tmp_path) == []


# --- Passphrase on a real terminal --------------------------------------------

class Terminal:
    """The program on a pseudo-terminal that is its controlling terminal.
    The test keeps the terminal side open to read its modes afterwards."""

    def __init__(self, argv, env, cwd):
        self.mestre, self.escravo = os.openpty()

        def tornar_controlador():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen(argv, stdin=self.escravo, stdout=self.escravo,
                                     stderr=self.escravo, env=env, cwd=cwd, start_new_session=True,
                                     preexec_fn=tornar_controlador)
        self.visto = b""

    def espera(self, texto, limite=20):
        fim = time.monotonic() + limite
        while texto.encode() not in self.visto:
            resta = fim - time.monotonic()
            assert resta > 0, f"não apareceu {texto!r}; tela: {self.visto!r}"
            if select.select([self.mestre], [], [], resta)[0]:
                self.visto += os.read(self.mestre, 4096)

    def digita(self, texto):
        os.write(self.mestre, texto.encode())

    def eco_ligado(self):
        return bool(termios.tcgetattr(self.escravo)[3] & termios.ECHO)

    def termina(self, limite=30):
        status = self.proc.wait(timeout=limite)
        while select.select([self.mestre], [], [], 0.2)[0]:
            try:
                pedaco = os.read(self.mestre, 4096)
            except OSError:
                break
            if not pedaco:
                break
            self.visto += pedaco
        os.close(self.mestre)
        os.close(self.escravo)
        return status


def test_senha_pelo_terminal_sem_eco_pedida_duas_vezes(bin_publicar, ambiente, programa, publicar,
                                                      tmp_path):
    t = Terminal([bin_publicar, "chave", "k"], ambiente, tmp_path)
    t.espera("Senha nova da chave: ")
    assert not t.eco_ligado()
    t.digita("segredo do terminal\n")
    t.espera("Repita a senha: ")
    t.digita("segredo do terminal\n")
    assert t.termina() == 0
    assert b"segredo" not in t.visto
    assert t.visto.count(b"=") >= 1  # the public key was shown
    # The terminal's passphrase is the one that opens the key.
    r = publicar_pacote(publicar, programa, tmp_path / "k" / "chave-privada", "a-domia", "1.2.3",
                        "--senha-ambiente", "S", env={"S": "segredo do terminal"})
    assert r.returncode == 0, r.stderr.decode()


def test_senhas_diferentes_no_terminal(bin_publicar, ambiente, tmp_path):
    t = Terminal([bin_publicar, "chave", "k"], ambiente, tmp_path)
    t.espera("Senha nova da chave: ")
    t.digita("uma senha comprida\n")
    t.espera("Repita a senha: ")
    t.digita("outra senha comprida\n")
    assert t.termina() == 1
    assert "as duas senhas não são iguais." in t.visto.decode()
    assert not (tmp_path / "k" / "chave-privada").exists()


def test_senha_curta_no_terminal_e_recusada_antes_de_repetir(bin_publicar, ambiente, tmp_path):
    t = Terminal([bin_publicar, "chave", "k"], ambiente, tmp_path)
    t.espera("Senha nova da chave: ")
    t.digita("curta\n")
    assert t.termina() == 1
    assert "senha curta demais" in t.visto.decode() and "Repita" not in t.visto.decode()
    assert not (tmp_path / "k").exists() or not (tmp_path / "k" / "chave-privada").exists()


def test_ctrl_c_na_senha_devolve_o_eco(bin_publicar, ambiente, tmp_path):
    t = Terminal([bin_publicar, "chave", "k"], ambiente, tmp_path)
    t.espera("Senha nova da chave: ")
    assert not t.eco_ligado()
    t.digita("\x03")
    status = t.proc.wait(timeout=20)
    assert status == -signal.SIGINT
    assert t.eco_ligado()
    t.termina()
    assert not (tmp_path / "k" / "chave-privada").exists()


# --- Packages and release documents -------------------------------------------

def test_documento_publicado_confere_com_o_codigo_do_instalador(publicar, programa, chave_sem_senha,
                                                                 bin_conferir, tmp_path):
    privada, publica = chave_sem_senha
    r = publicar_pacote(publicar, programa, privada, "a-domia", "01.2.3")
    assert r.returncode == 0, r.stderr.decode()
    doc = documento(tmp_path)
    assert doc["programa"] == "a-domia" and doc["versao"] == "01.2.3" and doc["sistema"] == "linux"
    assert "notas" not in doc
    p = doc["pacote"]
    assert p["arquivo"] == "a-domia-01.2.3-linux.tar.gz"
    assert p["url"] == URL + "baixar/a-domia/a-domia-01.2.3-linux.tar.gz"
    pacote = tmp_path / "site" / "baixar" / "a-domia" / p["arquivo"]
    assert p["tamanho"] == pacote.stat().st_size
    assert p["sha256"] == hashlib.sha256(pacote.read_bytes()).hexdigest()

    c = subprocess.run([bin_conferir, pacote, str(p["tamanho"]), p["sha256"], "a-domia",
                        doc["versao"], p["assinatura"], publica], capture_output=True, timeout=60)
    assert c.returncode == 0, c.stderr.decode()
    assert c.stdout.decode().endswith("Conferido: tamanho, SHA-256 e assinatura Ed25519 estão corretos.\n")
    # The version exactly as published: the normalised one does not verify.
    c = subprocess.run([bin_conferir, pacote, str(p["tamanho"]), p["sha256"], "a-domia", "1.2.3",
                        p["assinatura"], publica], capture_output=True, timeout=60)
    assert c.returncode == 1
    assert "a ASSINATURA do pacote não confere" in c.stderr.decode()


def test_assinatura_confere_com_openssl(publicar, programa, chave_sem_senha, tmp_path):
    privada, publica = chave_sem_senha
    assert publicar_pacote(publicar, programa, privada).returncode == 0
    doc = documento(tmp_path)
    der = bytes.fromhex("302a300506032b6570032100") + base64.b64decode(publica)
    pem = tmp_path / "publica.pem"
    pem.write_text("-----BEGIN PUBLIC KEY-----\n" + base64.b64encode(der).decode() +
                   "\n-----END PUBLIC KEY-----\n")
    mensagem = tmp_path / "mensagem"
    mensagem.write_bytes(mensagem_assinada("a-domia", "1.2.3", doc["pacote"]["sha256"]))
    assinatura = tmp_path / "assinatura"
    assinatura.write_bytes(base64.b64decode(doc["pacote"]["assinatura"]))

    def openssl_confere():
        return subprocess.run(["openssl", "pkeyutl", "-verify", "-pubin", "-inkey", pem, "-rawin",
                               "-in", mensagem, "-sigfile", assinatura],
                              capture_output=True, timeout=60)

    r = openssl_confere()
    assert r.returncode == 0, r.stdout.decode() + r.stderr.decode()
    mensagem.write_bytes(mensagem_assinada("a-domia", "1.2.4", doc["pacote"]["sha256"]))
    assert openssl_confere().returncode != 0


def test_pacote_tem_os_arquivos_e_os_modos_do_programa(publicar, programa, chave_sem_senha, tmp_path):
    privada, _ = chave_sem_senha
    assert publicar_pacote(publicar, programa, privada).returncode == 0
    doc = documento(tmp_path)
    dados = (tmp_path / "site" / "baixar" / "a-domia" / doc["pacote"]["arquivo"]).read_bytes()
    assert dados[:2] == b"\x1f\x8b"  # gzip
    with tarfile.open(fileobj=io.BytesIO(dados), mode="r:gz") as tar:
        membros = {os.path.normpath(m.name): m for m in tar.getmembers()}
        assert set(membros) == {".", "lib", "adomia.sh", "lib/dados.bin", "lib/nome com 'aspas'.txt"}
        assert membros["adomia.sh"].mode & 0o777 == 0o755
        assert membros["adomia.sh"].uid == 0 and membros["adomia.sh"].uname == ""
        assert tar.extractfile(membros["lib/dados.bin"]).read() == bytes(range(256)) * 40


def test_notas_sao_escapadas_no_json(publicar, programa, chave_sem_senha, tmp_path):
    privada, _ = chave_sem_senha
    notas = 'Versão "nova":\n\\caminho\\ e\ttab\r\n\x01\x08\x0c\x1f fim \u00e7\u00e3o \U0001F600'
    (tmp_path / "notas.txt").write_bytes((notas + "\n\n").encode())
    r = publicar_pacote(publicar, programa, privada, "a-domia", "1.2.3", "--notas",
                        tmp_path / "notas.txt")
    assert r.returncode == 0, r.stderr.decode()
    bruto = (tmp_path / "site" / "baixar" / "a-domia" / "ultima-linux.json").read_bytes()
    # The installer's reader takes "\b" and "\f" literally: they must be \u escapes.
    assert b"\\u0008" in bruto and b"\\u000c" in bruto and b"\\u0001" in bruto
    assert b"\\b" not in bruto and b"\\f" not in bruto
    assert not any(c < 0x20 and c != 0x0a for c in bruto)
    assert json.loads(bruto)["notas"] == notas  # only the final line breaks are dropped


def test_notas_que_nao_sao_utf8_sao_recusadas(publicar, programa, chave_sem_senha, tmp_path):
    privada, _ = chave_sem_senha
    for ruim in (b"caf\xe9", b"\xc0\xaf", b"\xed\xa0\x80", b"abc\xe2\x82"):
        (tmp_path / "notas.txt").write_bytes(ruim)
        r = publicar_pacote(publicar, programa, privada, "a-domia", "1.2.3", "--notas",
                            tmp_path / "notas.txt")
        assert r.returncode == 1, ruim
        assert "não são texto UTF-8 válido" in r.stderr.decode()
    assert arquivos_do_site(tmp_path) == []


def test_notas_longas_demais_para_o_instalador(publicar, programa, chave_sem_senha, tmp_path):
    privada, _ = chave_sem_senha
    (tmp_path / "notas.txt").write_text("\x01" * 40000)  # six bytes each in JSON
    r = publicar_pacote(publicar, programa, privada, "a-domia", "1.2.3", "--notas",
                        tmp_path / "notas.txt")
    assert r.returncode == 1
    assert "o instalador aceita até 200000" in r.stderr.decode()
    assert arquivos_do_site(tmp_path) == []


@pytest.mark.parametrize("produto, versao, mensagem", [
    ("a-domia", "1.2", "versão inválida: 1.2 "),
    ("a-domia", "1.2.3.4", "versão inválida"),
    ("a-domia", " 1.2.3", "versão inválida"),
    ("a-domia", "1.2.3 ", "versão inválida"),
    ("a-domia", "+1.2.3", "versão inválida"),
    ("a-domia", "v1.2.3", "versão inválida"),
    ("a-domia", "1..3", "versão inválida"),
    ("a-domia", "99999999999.0.0", "versão inválida"),
    ("a-domia", "1.2.3/../x", "versão inválida"),
    ("A-DOMIA", "1.2.3", "produto desconhecido: A-DOMIA (use vinora-clin, a-domia, a-fisco, "
                         "a-credi, atarvo-impressor)."),
    ("../a-domia", "1.2.3", "produto desconhecido"),
    ("", "1.2.3", "falta --produto"),
])
def test_recusa_versao_ou_produto_invalido(publicar, programa, chave_sem_senha, tmp_path, produto,
                                           versao, mensagem):
    privada, _ = chave_sem_senha
    r = publicar_pacote(publicar, programa, privada, produto, versao)
    assert r.returncode == 1
    assert mensagem in r.stderr.decode()
    assert arquivos_do_site(tmp_path) == []


@pytest.mark.parametrize("url", ["http://127.0.0.1/", "https://127.0.0.1", "https:///",
                                 "https://a b/", 'https://a"b/', "ftp://x/"])
def test_recusa_endereco_do_site_invalido(publicar, programa, chave_sem_senha, tmp_path, url):
    privada, _ = chave_sem_senha
    r = publicar("pacote", programa, "--produto", "a-domia", "--versao", "1.2.3", "--url", url,
                 "--site", "site", "--chave", privada)
    assert r.returncode == 1
    assert "endereço do site inválido" in r.stderr.decode()


def test_nunca_substitui_um_pacote_publicado_sem_pedir(publicar, programa, chave_sem_senha, tmp_path):
    privada, publica = chave_sem_senha
    assert publicar_pacote(publicar, programa, privada).returncode == 0
    pacote = tmp_path / "site" / "baixar" / "a-domia" / "a-domia-1.2.3-linux.tar.gz"
    antes, doc_antes = pacote.read_bytes(), documento(tmp_path)

    (programa / "novo.txt").write_text("outro conteúdo\n")
    r = publicar_pacote(publicar, programa, privada)
    assert r.returncode == 1
    assert "já existe um pacote publicado" in r.stderr.decode() and "--substituir" in r.stderr.decode()
    assert pacote.read_bytes() == antes and documento(tmp_path) == doc_antes

    # The same version as the document names again: the flag the refusal named is enough.
    r = publicar_pacote(publicar, programa, privada, "a-domia", "1.2.3", "--substituir")
    assert r.returncode == 0, r.stderr.decode()
    doc = documento(tmp_path)
    assert doc["pacote"]["sha256"] == hashlib.sha256(pacote.read_bytes()).hexdigest() != doc_antes["pacote"]["sha256"]
    assert sorted(os.listdir(pacote.parent)) == ["a-domia-1.2.3-linux.tar.gz",
                                                 "a-domia-1.2.3-linux.tar.gz.indice",
                                                 "ultima-linux.json"]


def test_versao_nova_ao_lado_da_antiga(publicar, programa, chave_sem_senha, tmp_path):
    privada, _ = chave_sem_senha
    shutil.copy2(programa / "adomia.sh", programa / "afisco.sh")
    assert publicar_pacote(publicar, programa, privada, "a-fisco", "1.0.0").returncode == 0
    assert publicar_pacote(publicar, programa, privada, "a-fisco", "1.0.1").returncode == 0
    assert documento(tmp_path, "a-fisco")["versao"] == "1.0.1"
    assert sorted(os.listdir(tmp_path / "site" / "baixar" / "a-fisco")) == [
        "a-fisco-1.0.0-linux.tar.gz", "a-fisco-1.0.0-linux.tar.gz.indice",
        "a-fisco-1.0.1-linux.tar.gz", "a-fisco-1.0.1-linux.tar.gz.indice", "ultima-linux.json"]


# --- The tree judged by the installer's rules -----------------------------------

def _sem_lancador(pasta):
    (pasta / "adomia.sh").unlink()


def _lancador_pasta(pasta):
    (pasta / "adomia.sh").unlink()
    (pasta / "adomia.sh").mkdir()


@pytest.mark.parametrize("estraga, mensagem", [
    (_sem_lancador, "ERRO: falta o lançador adomia.sh em "),
    (lambda p: (p / "adomia.sh").chmod(0o644), "adomia.sh não é executável (use chmod +x)."),
    (lambda p: (p / "adomia.sh").chmod(0o655), "adomia.sh não é executável"),
    (_lancador_pasta, "adomia.sh não é um arquivo."),
    (lambda p: (p / "db").mkdir(), 'ERRO: a pasta do programa tem "db" no primeiro nível, e o '
                                   'instalador nunca instala "instalador", "copias" nem as '
                                   'pastas de dados (db e db-backup): tire "db" da pasta.'),
    (lambda p: (p / "DB-Backup").write_text("x"), '"DB-Backup" no primeiro nível'),
    (lambda p: (p / "copias").mkdir(), '"copias" no primeiro nível'),
    (lambda p: (p / "Instalador").mkdir(), '"Instalador" no primeiro nível'),
])
def test_arvore_que_o_instalador_estragaria_e_recusada(publicar, programa, chave_sem_senha, tmp_path,
                                                       estraga, mensagem):
    privada, _ = chave_sem_senha
    estraga(programa)
    r = publicar_pacote(publicar, programa, privada)
    assert r.returncode == 1
    assert mensagem in r.stderr.decode()
    assert r.stdout == b""
    assert arquivos_do_site(tmp_path) == []


def test_arvore_completa_e_publicada_sem_avisos(publicar, programa, chave_sem_senha, tmp_path):
    """Also the real default of the progress: a small tree shows none. The
    first publication in a site folder says that it found no document."""
    privada, _ = chave_sem_senha
    (programa / "icone.png").write_bytes(b"\x89PNG\r\n")
    r = publicar_pacote(publicar, programa, privada)
    assert r.returncode == 0, r.stderr.decode()
    assert r.stderr.decode() == (
        "AVISO: a pasta do site não tem documento do a-domia (site/baixar/a-domia/ultima-linux.json): "
        "esta é a primeira versão publicada nela; se o site já publica o a-domia, confira --site.\n")
    assert r.stdout.decode().startswith("Pacote:     site/baixar/a-domia/a-domia-1.2.3-linux.tar.gz")
    assert documento(tmp_path)["versao"] == "1.2.3"
    r = publicar_pacote(publicar, programa, privada, "a-domia", "1.2.4")
    assert r.returncode == 0 and r.stderr == b"", r.stderr.decode()


def test_avisos_de_icone_e_de_pasta_unica_nao_impedem(publicar, programa, chave_sem_senha, tmp_path):
    privada, _ = chave_sem_senha
    embrulho = tmp_path / "embrulho"
    embrulho.mkdir()
    programa.rename(embrulho / "a-domia-1.2.3")
    r = publicar_pacote(publicar, embrulho, privada)
    assert r.returncode == 0, r.stderr.decode()
    erros = r.stderr.decode()
    assert (f'AVISO: a pasta {embrulho} só tem a pasta "a-domia-1.2.3": o instalador instala o que '
            'está dentro dela, sem "a-domia-1.2.3/" nos caminhos.\n') in erros
    assert (f"AVISO: falta icone.png em {embrulho / 'a-domia-1.2.3'}: o atalho na área de trabalho "
            "ficará sem ícone.\n") in erros
    assert documento(tmp_path)["versao"] == "1.2.3"

    # Inside that folder, where the installer looks, the same rules hold.
    (embrulho / "a-domia-1.2.3" / "db").mkdir()
    r = publicar_pacote(publicar, embrulho, privada, "a-domia", "1.2.4")
    assert r.returncode == 1 and '"db" no primeiro nível' in r.stderr.decode()


def test_nomes_protegidos_dependem_do_produto(publicar, programa, chave_sem_senha, tmp_path):
    privada, _ = chave_sem_senha
    (programa / "a-tarvo-impressor.sh").write_text("#!/bin/sh\n")
    (programa / "a-tarvo-impressor.sh").chmod(0o700)
    (programa / "db").mkdir()  # a-tarvo Impressor keeps no data folders
    r = publicar_pacote(publicar, programa, privada, "atarvo-impressor", "1.0.0")
    assert r.returncode == 0, r.stderr.decode()


DOCUMENTO = "site/baixar/a-domia/ultima-linux.json"


@pytest.mark.parametrize("publicada, nova", [
    ("1.0.1", "0.9.0"),
    ("1.10.0", "1.9.9"),  # numbers, not text
])
def test_versao_que_nao_e_mais_nova_que_a_do_site(publicar, programa, chave_sem_senha, tmp_path,
                                                  publicada, nova):
    privada, _ = chave_sem_senha
    assert publicar_pacote(publicar, programa, privada, "a-domia", publicada).returncode == 0
    antes = {p: p.read_bytes() for p in (tmp_path / "site").rglob("*") if p.is_file()}

    r = publicar_pacote(publicar, programa, privada, "a-domia", nova, "--substituir")
    assert r.returncode == 1
    assert (f"ERRO: {DOCUMENTO} já publica a versão {publicada} do a-domia, e {nova} não é mais "
            f"nova: quem tem a {publicada} não receberia nada") in r.stderr.decode()
    assert "use --permitir-anterior." in r.stderr.decode()
    assert {p: p.read_bytes() for p in (tmp_path / "site").rglob("*") if p.is_file()} == antes

    r = publicar_pacote(publicar, programa, privada, "a-domia", nova, "--substituir",
                        "--permitir-anterior")
    assert r.returncode == 0, r.stderr.decode()
    assert (f"AVISO: publicando a versão {nova} no lugar da {publicada} que {DOCUMENTO} publicava "
            "(--permitir-anterior).") in r.stderr.decode()
    assert documento(tmp_path)["versao"] == nova


@pytest.mark.parametrize("publicada, nova", [("1.0.1", "1.0.1"), ("01.0.1", "1.0.1")])
def test_mesma_versao_de_novo_e_uma_opcao_so(publicar, programa, chave_sem_senha, tmp_path,
                                             publicada, nova):
    privada, _ = chave_sem_senha
    assert publicar_pacote(publicar, programa, privada, "a-domia", publicada).returncode == 0
    (programa / "novo.txt").write_text("conserto\n")
    r = publicar_pacote(publicar, programa, privada, "a-domia", nova)
    assert r.returncode == 1
    erro = r.stderr.decode()
    assert "--substituir" in erro and "--permitir-anterior" not in erro
    r = publicar_pacote(publicar, programa, privada, "a-domia", nova, "--substituir")
    assert r.returncode == 0, r.stderr.decode()
    assert documento(tmp_path)["versao"] == nova


def test_outra_chave_e_recusada_e_as_duas_sao_nomeadas(publicar, programa, chave_sem_senha, tmp_path):
    privada, publica = chave_sem_senha
    assert publicar_pacote(publicar, programa, privada, "a-domia", "1.0.0").returncode == 0
    assert documento(tmp_path)["pacote"]["chave"] == publica
    outra = publicar("chave", tmp_path / "outra", "--sem-senha").stdout.decode().strip()
    antes = {p: p.read_bytes() for p in (tmp_path / "site").rglob("*") if p.is_file()}

    r = publicar_pacote(publicar, programa, tmp_path / "outra", "a-domia", "1.1.0")
    assert r.returncode == 1
    assert r.stderr.decode().splitlines()[-1] + "\n" == (
        f"ERRO: {DOCUMENTO} foi assinado com a chave pública {publica}, e esta chave é {outra}: os "
        "instaladores já entregues recusariam este pacote. Para trocar de chave de propósito (com "
        "um instalador novo, compilado com a chave nova), use --nova-chave.\n")
    assert {p: p.read_bytes() for p in (tmp_path / "site").rglob("*") if p.is_file()} == antes

    # A document written before it named its key: the signature tells.
    doc = documento(tmp_path)
    del doc["pacote"]["chave"]
    (tmp_path / DOCUMENTO).write_text(json.dumps(doc))
    r = publicar_pacote(publicar, programa, tmp_path / "outra", "a-domia", "1.1.0")
    assert r.returncode == 1 and "use --nova-chave" in r.stderr.decode()
    assert f"e esta chave é {outra}" in r.stderr.decode()
    r = publicar_pacote(publicar, programa, privada, "a-domia", "1.1.0")
    assert r.returncode == 0, r.stderr.decode()

    r = publicar_pacote(publicar, programa, tmp_path / "outra", "a-domia", "1.2.0", "--nova-chave")
    assert r.returncode == 0, r.stderr.decode()
    assert documento(tmp_path)["pacote"]["chave"] == outra


@pytest.mark.parametrize("chave, mensagem", [
    ("nenhuma", "ERRO: não achei a chave privada: nenhuma/chave-privada não existe"),
    ("chave/chave-publica.txt", "ERRO: arquivo de chave inválido: chave/chave-publica.txt"),
    ("nada.txt", "ERRO: não achei a chave privada: nada.txt não existe"),
])
def test_erro_de_chave_diz_o_que_se_esperava(publicar, programa, chave_sem_senha, tmp_path, chave,
                                            mensagem):
    (tmp_path / "nenhuma").mkdir()
    r = publicar_pacote(publicar, programa, chave)
    assert r.returncode == 1
    assert r.stderr.decode().splitlines()[-1].startswith(mensagem)
    assert ("(--chave recebe a pasta criada por \"publicar chave\" ou o arquivo chave-privada "
            "dela).") in r.stderr.decode()


def test_versao_do_publicar(publicar):
    cmake = (Path(__file__).parents[2] / "CMakeLists.txt").read_text()
    versao = re.search(r"project\(instalador VERSION (\d+\.\d+\.\d+)", cmake).group(1)
    for opcao in ("--versao", "--version", "-V"):
        r = publicar(opcao)
        assert (r.returncode, r.stdout.decode(), r.stderr) == (0, f"publicar {versao}\n", b"")


def test_documento_ilegivel_no_site_e_trocado(publicar, programa, chave_sem_senha, tmp_path):
    privada, _ = chave_sem_senha
    pasta = tmp_path / "site" / "baixar" / "a-domia"
    pasta.mkdir(parents=True)
    (pasta / "ultima-linux.json").write_text('{"versao": "9.9"')
    r = publicar_pacote(publicar, programa, privada)
    assert r.returncode == 0, r.stderr.decode()
    assert "AVISO: não entendi a versão que" in r.stderr.decode()
    assert documento(tmp_path)["versao"] == "1.2.3"


# --- Progress of a large tree -------------------------------------------------------

@pytest.fixture
def programa_grande(programa):
    (programa / "lib" / "grande.bin").write_bytes(os.urandom(3 << 20))  # gzip cannot shrink it
    return programa


def test_progresso_em_linhas_simples(publicar, programa_grande, chave_sem_senha, tmp_path):
    privada, _ = chave_sem_senha
    r = publicar_pacote(publicar, programa_grande, privada, env={"PUBLICAR_PROGRESSO_APOS": "0"})
    assert r.returncode == 0, r.stderr.decode()
    tamanho = f"{documento(tmp_path)['pacote']['tamanho'] / 1048576:.1f} MB"
    erros = r.stderr.decode()
    assert "\r" not in erros
    empacotando = [l for l in erros.splitlines() if l.startswith("Empacotando: ")]
    sha = [l for l in erros.splitlines() if l.startswith("SHA-256: ")]
    assert empacotando[-1] == f"Empacotando: {tamanho}"
    assert sha[0] == f"SHA-256: 1.0 MB de {tamanho}"
    assert sha[-1] == f"SHA-256: {tamanho} de {tamanho}"


def test_progresso_no_terminal_reescreve_a_mesma_linha(bin_publicar, ambiente, programa_grande,
                                                       chave_sem_senha, tmp_path):
    privada, _ = chave_sem_senha
    t = Terminal([bin_publicar, "pacote", str(programa_grande), "--produto", "a-domia", "--versao",
                  "1.2.3", "--url", URL, "--site", "site", "--chave", str(privada)],
                 dict(ambiente, PUBLICAR_PROGRESSO_APOS="0"), tmp_path)
    assert t.termina() == 0, t.visto.decode()
    linhas = t.visto.split(b"\r\n")  # the terminal turns each line break into CR LF
    sha = [l for l in linhas if b"SHA-256: " in l and l.endswith(b" MB")]
    assert len(sha) == 1, linhas
    assert sha[0].startswith(b"\rSHA-256: 1.0 MB de ") and sha[0].count(b"\rSHA-256: ") >= 2
    assert len([l for l in linhas if b"Empacotando: " in l]) == 1


def test_pasta_do_programa_ausente_ou_site_dentro_dela(publicar, programa, chave_sem_senha, tmp_path):
    privada, _ = chave_sem_senha
    r = publicar("pacote", tmp_path / "nada", "--produto", "a-domia", "--versao", "1.2.3", "--url",
                 URL, "--site", "site", "--chave", privada)
    assert r.returncode == 1 and "a pasta do programa não existe" in r.stderr.decode()
    r = publicar("pacote", programa, "--produto", "a-domia", "--versao", "1.2.3", "--url", URL,
                 "--site", programa / "site", "--chave", privada)
    assert r.returncode == 1 and "dentro da pasta do programa" in r.stderr.decode()
    assert not (programa / "site").exists()


def test_tar_que_falha_nao_deixa_pacote_nem_documento(bin_publicar, publicar, programa,
                                                       chave_sem_senha, tmp_path):
    """Run as an unprivileged user (root reads everything) who owns the
    folders but cannot read one of the program's files."""
    privada, _ = chave_sem_senha
    base = Path(tempfile.mkdtemp())
    try:
        shutil.copytree(programa, base / "programa")
        shutil.copy(privada, base / "chave-privada")
        for p in [base, *base.rglob("*")]:
            os.chown(p, 65534, 65534, follow_symlinks=False)
        (base / "programa" / "lib" / "dados.bin").chmod(0)
        r = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                            bin_publicar, "pacote", base / "programa", "--produto", "a-domia",
                            "--versao", "1.2.3", "--url", URL, "--site", base / "site", "--chave",
                            base / "chave-privada"],
                           capture_output=True, timeout=120, env={"PATH": "/usr/bin:/bin"})
        assert r.returncode == 1
        assert "o tar não conseguiu empacotar" in r.stderr.decode()
        assert [p.name for p in (base / "site").rglob("*") if p.is_file()] == []
    finally:
        shutil.rmtree(base)


def test_ajuda_e_uso_errado(publicar):
    r = publicar("--ajuda")
    assert r.returncode == 0 and r.stdout.decode().startswith("Uso: publicar chave PASTA")
    assert "--sem-senha" in r.stdout.decode() and "--substituir" in r.stdout.decode()
    assert "--permitir-anterior" in r.stdout.decode()
    assert publicar("pacote", "--ajuda").stdout == r.stdout
    for args, mensagem in ((["nada"], "comando desconhecido: nada"), ([], "falta o comando"),
                           (["chave"], "falta a PASTA"), (["chave", "k", "--x"], "opção desconhecida: --x"),
                           (["pacote", "p", "--versao"], "falta o valor de --versao")):
        r = publicar(*args)
        assert r.returncode == 1, args
        assert mensagem in r.stderr.decode() and "publicar --ajuda" in r.stderr.decode()


# --- The real installer on what publicar wrote ---------------------------------

def chave_do_teste_no_formato_do_publicar(chave_privada, destino):
    """The key the test installer trusts, written as an unencrypted key file."""
    from apoio import chaves
    semente = base64.b64encode(bytes.fromhex(chaves.semente_hex(chave_privada))).decode()
    destino.write_text("quorbit-publicar chave privada v1\n"
                       f"publica: {chaves.publica_base64(chave_privada)}\n"
                       f"protecao: nenhuma\nsemente: {semente}\n")
    destino.chmod(0o600)
    return destino


def test_instalador_instala_o_que_o_publicar_publicou(publicar, roda, site, url_base, chave_privada,
                                                      casa, tmp_path):
    chave = chave_do_teste_no_formato_do_publicar(chave_privada, tmp_path / "chave-privada")
    pasta = tmp_path / "a-credi"
    pasta.mkdir()
    (pasta / "acredi.sh").write_text("#!/bin/sh\n")
    (pasta / "acredi.sh").chmod(0o755)
    (pasta / "leia-me.txt").write_text("versão 3.0.1\n")
    (tmp_path / "notas.txt").write_text('Correções "importantes"\n- item\tum\n')
    r = publicar("pacote", pasta, "--produto", "a-credi", "--versao", "3.0.1", "--url", url_base,
                 "--site", site.raiz, "--chave", chave, "--notas", tmp_path / "notas.txt")
    assert r.returncode == 0, r.stderr.decode()

    r = roda("--sim", "--produto", "a-credi")
    saida = r.stdout.decode()
    assert r.returncode == 0, r.stderr.decode()
    # The tab reaches the screen as a space: server text carries no controls.
    assert "Novidades:\nCorreções \"importantes\"\n- item um\n" in saida
    assert "Conferido: tamanho, SHA-256 e assinatura Ed25519 estão corretos.\n" in saida
    assert (casa / "a-credi" / "leia-me.txt").read_text() == "versão 3.0.1\n"


def test_instalador_recusa_o_pacote_assinado_com_outra_chave(publicar, roda, site, url_base, casa,
                                                           chave_sem_senha, programa):
    privada, _ = chave_sem_senha
    r = publicar("pacote", programa, "--produto", "a-domia", "--versao", "3.0.1", "--url", url_base,
                 "--site", site.raiz, "--chave", privada)
    assert r.returncode == 0, r.stderr.decode()
    r = roda("--sim", "--produto", "a-domia")
    assert r.returncode == 1
    assert "a ASSINATURA do pacote não confere. O pacote NÃO foi instalado." in r.stderr.decode()
    assert not (casa / "a-domia" / "adomia.sh").exists()


# --- Reproducible packages cut into gzip members ----------------------------------

FORMATO_DO_INDICE = "quorbit-publicar indice v1"


def lancar(publicar, pasta, chave, versao, site, epoca=None):
    """Publishes pasta as a-domia <versao> into site; returns (package, index, document)."""
    env = {"SOURCE_DATE_EPOCH": str(epoca)} if epoca is not None else None
    r = publicar("pacote", pasta, "--produto", "a-domia", "--versao", versao, "--url", URL,
                 "--site", site, "--chave", chave, "--permitir-anterior", "--substituir", env=env)
    assert r.returncode == 0, r.stderr.decode()
    base = Path(site) / "baixar" / "a-domia"
    doc = json.loads((base / "ultima-linux.json").read_bytes())
    pacote = base / doc["pacote"]["arquivo"]
    return pacote, Path(str(pacote) + ".indice"), doc


def ler_indice(indice, pacote):
    """The index's members as (offset, size, sha256), after checking that
    they cover the package exactly, each one whole gzip member."""
    dados = pacote.read_bytes()
    primeira, *linhas = indice.read_text().splitlines()
    assert primeira == f"{FORMATO_DO_INDICE} {len(dados)} {hashlib.sha256(dados).hexdigest()}"
    membros, esperado = [], 0
    for linha in linhas:
        inicio, tamanho, sha = linha.split(" ")
        inicio, tamanho = int(inicio), int(tamanho)
        assert inicio == esperado and tamanho > 0
        bruto = dados[inicio:inicio + tamanho]
        assert hashlib.sha256(bruto).hexdigest() == sha
        d = zlib.decompressobj(31)
        d.decompress(bruto)
        assert d.eof and d.unused_data == b""
        membros.append((inicio, tamanho, sha))
        esperado += tamanho
    assert esperado == len(dados)
    return membros


def partes_do_tar(pacote, membros):
    """Each member's range in the uncompressed tar, with its hash."""
    dados, pos, partes = pacote.read_bytes(), 0, []
    for inicio, tamanho, sha in membros:
        n = len(zlib.decompress(dados[inicio:inicio + tamanho], 31))
        partes.append((pos, pos + n, sha, tamanho))
        pos += n
    return partes


def dados_dos_arquivos(pacote):
    """name -> (start, end) of each regular file's data in the tar, padding included."""
    with tarfile.open(pacote, "r:gz") as tar:
        return {os.path.normpath(m.name): (m.offset_data, m.offset_data + (m.size + 511) // 512 * 512)
                for m in tar.getmembers() if m.isfile() and m.size > 0}


def arvore_variada(pasta, semente):
    """Launcher, text that compresses, random data that does not, files
    larger than a member, an empty file, a link, a long name."""
    gerador = random.Random(semente)
    (pasta / "lib" / "sub").mkdir(parents=True)
    (pasta / "adomia.sh").write_text("#!/bin/sh\necho oi\n")
    (pasta / "adomia.sh").chmod(0o755)
    for i in range(50):
        palavras = " ".join(gerador.choice(["dado", "paciente", "nota", "valor", str(i)])
                            for _ in range(gerador.randrange(10, 20000)))
        (pasta / "lib" / f"t{i:02}.txt").write_text(palavras)
    for i in range(50):
        tamanho = gerador.choice([700, 40_000, 300_000, 1_000_000])
        (pasta / "lib" / "sub" / f"b{i:02}.bin").write_bytes(gerador.randbytes(tamanho))
    (pasta / "lib" / "vazio").write_bytes(b"")
    (pasta / "lib" / ("n" * 120 + ".txt")).write_text("nome longo\n")
    os.symlink("t00.txt", pasta / "lib" / "atalho")
    (pasta / "lib" / "t01.txt").chmod(0o600)


def test_mesma_arvore_e_mesma_hora_dao_os_mesmos_bytes(publicar, chave_sem_senha, tmp_path):
    privada, _ = chave_sem_senha
    pasta = tmp_path / "arvore"
    arvore_variada(pasta, 1)
    a = lancar(publicar, pasta, privada, "1.0.0", tmp_path / "a", 1700000000)
    # Another copy of the tree, made later: its own times on disk do not count.
    copia = tmp_path / "copia"
    shutil.copytree(pasta, copia, symlinks=True)
    os.utime(copia / "adomia.sh", (1, 1))
    b = lancar(publicar, copia, privada, "1.0.0", tmp_path / "b", 1700000000)
    assert a[0].read_bytes() == b[0].read_bytes()
    assert a[1].read_bytes() == b[1].read_bytes()
    assert a[2] == b[2]
    c = lancar(publicar, pasta, privada, "1.0.0", tmp_path / "c", 1700000001)
    assert c[0].read_bytes() != a[0].read_bytes()
    with tarfile.open(c[0], "r:gz") as tar:
        assert {m.mtime for m in tar.getmembers()} == {1700000001}


def test_sem_source_date_epoch_a_hora_e_a_da_publicacao(publicar, programa, chave_sem_senha, tmp_path):
    privada, _ = chave_sem_senha
    antes = int(time.time())
    pacote, _, _ = lancar(publicar, programa, privada, "1.0.0", tmp_path / "site")
    depois = int(time.time())
    with tarfile.open(pacote, "r:gz") as tar:
        horas = {m.mtime for m in tar.getmembers()}
    assert len(horas) == 1 and antes <= horas.pop() <= depois


@pytest.mark.parametrize("valor", ["", "amanhã", "-5", "1.5", "99999999999999999999"])
def test_source_date_epoch_invalido_nao_publica_nada(publicar, programa, chave_sem_senha, tmp_path, valor):
    privada, _ = chave_sem_senha
    r = publicar_pacote(publicar, programa, privada, env={"SOURCE_DATE_EPOCH": valor})
    assert r.returncode == 1 and "SOURCE_DATE_EPOCH" in r.stderr.decode()
    assert arquivos_do_site(tmp_path) == []


def test_pacote_e_um_tar_gz_comum_igual_ao_do_tar(publicar, chave_sem_senha, tmp_path):
    """gzip and tar read it as they read `tar -czf` of the same tree: the
    same names, modes and sizes, and the same bytes once unpacked."""
    privada, _ = chave_sem_senha
    pasta = tmp_path / "arvore"
    arvore_variada(pasta, 2)
    pacote, indice, _ = lancar(publicar, pasta, privada, "1.0.0", tmp_path / "site", 1700000000)
    assert subprocess.run(["gzip", "-t", pacote]).returncode == 0
    referencia = tmp_path / "referencia.tar.gz"
    subprocess.run(["tar", "--sort=name", "--owner=0", "--group=0", "--numeric-owner", "-czf",
                    referencia, "-C", pasta, "."], check=True)

    def listagem(arquivo):
        saida = subprocess.run(["tar", "-tzvf", arquivo], capture_output=True, check=True).stdout
        # permissions, owner, size, name (and link target): everything but the date
        return [(c[0], c[1], c[2], c[5:]) for c in (l.split() for l in saida.decode().splitlines())]

    assert listagem(pacote) == listagem(referencia)
    # Within 3% of tar -czf even for a small tree.
    assert pacote.stat().st_size <= referencia.stat().st_size * 1.03
    destino = tmp_path / "desempacotado"
    destino.mkdir()
    subprocess.run(["tar", "-xzf", pacote, "-C", destino], check=True)
    for p in pasta.rglob("*"):
        q = destino / p.relative_to(pasta)
        if p.is_symlink():
            assert os.readlink(q) == os.readlink(p)
        elif p.is_file():
            assert q.read_bytes() == p.read_bytes(), p
            assert q.stat().st_mode == p.stat().st_mode, p
    ler_indice(indice, pacote)


def test_indice_cobre_o_pacote_e_o_documento_o_nomeia(publicar, chave_sem_senha, tmp_path):
    privada, _ = chave_sem_senha
    pasta = tmp_path / "arvore"
    arvore_variada(pasta, 3)
    pacote, indice, doc = lancar(publicar, pasta, privada, "1.0.0", tmp_path / "site", 1700000000)
    membros = ler_indice(indice, pacote)
    assert doc["pacote"]["indice"] == {
        "url": URL + "baixar/a-domia/a-domia-1.0.0-linux.tar.gz.indice",
        "tamanho": indice.stat().st_size}
    # Headers never share a member with file data, and one member never
    # holds two files' data.
    dados = sorted(dados_dos_arquivos(pacote).values())
    for inicio, fim, _, _ in partes_do_tar(pacote, membros):
        dentro = [d for d in dados if d[0] < fim and inicio < d[1]]
        assert len(dentro) <= 1, (inicio, fim)
        if dentro:
            assert dentro[0][0] <= inicio and fim <= dentro[0][1], (inicio, fim, dentro)
    assert len(membros) > 2 * len(dados) + 10  # the large files were cut


def test_arquivo_que_nao_mudou_fica_nos_mesmos_membros(publicar, chave_sem_senha, tmp_path):
    """Two releases with different times, 2% of the files changed (one
    before unchanged ones, one changed in the middle of a large file),
    one added and one removed: every unchanged file's data lies in members
    that the old package holds byte for byte."""
    privada, _ = chave_sem_senha
    pasta = tmp_path / "arvore"
    arvore_variada(pasta, 4)
    velho, indice_velho, _ = lancar(publicar, pasta, privada, "1.0.0", tmp_path / "site", 1700000000)

    (pasta / "lib" / "t00.txt").write_text("mudou\n" * 1000)  # before every other file
    grande = sorted((pasta / "lib" / "sub").glob("*.bin"), key=lambda p: -p.stat().st_size)[0]
    conteudo = bytearray(grande.read_bytes())
    conteudo[len(conteudo) // 2:len(conteudo) // 2 + 10] = b"0123456789"
    grande.write_bytes(bytes(conteudo))
    (pasta / "lib" / "novo.txt").write_text("arquivo novo\n" * 500)
    (pasta / "lib" / "sub" / "b10.bin").unlink()
    mudados = {"lib/t00.txt", str(grande.relative_to(pasta)), "lib/novo.txt"}
    novo, indice_novo, _ = lancar(publicar, pasta, privada, "1.1.0", tmp_path / "site", 1700086400)

    membros_velhos = ler_indice(indice_velho, velho)
    membros_novos = ler_indice(indice_novo, novo)
    hashes_velhos = {m[2] for m in membros_velhos}
    partes = partes_do_tar(novo, membros_novos)
    for nome, (inicio, fim) in dados_dos_arquivos(novo).items():
        if nome in mudados:
            continue
        dele = [p for p in partes if p[0] < fim and inicio < p[1]]
        assert dele and all(p[2] in hashes_velhos for p in dele), nome
    # The large file changed in its middle: its members away from the change are reused.
    inicio, fim = dados_dos_arquivos(novo)[str(grande.relative_to(pasta))]
    dele = [p for p in partes if p[0] < fim and inicio < p[1]]
    assert 1 <= len([p for p in dele if p[2] not in hashes_velhos]) < len(dele) - 1
    reusados = sum(p[3] for p in partes if p[2] in hashes_velhos)
    assert reusados > 0.85 * novo.stat().st_size


def test_instalador_instala_pacote_de_muitos_membros(publicar, roda, site, url_base, chave_privada,
                                                     casa, tmp_path):
    chave = chave_do_teste_no_formato_do_publicar(chave_privada, tmp_path / "chave-privada")
    pasta = tmp_path / "a-credi"
    arvore_variada(pasta, 5)
    (pasta / "adomia.sh").rename(pasta / "acredi.sh")
    r = publicar("pacote", pasta, "--produto", "a-credi", "--versao", "3.0.1", "--url", url_base,
                 "--site", site.raiz, "--chave", chave)
    assert r.returncode == 0, r.stderr.decode()
    r = roda("--sim", "--produto", "a-credi")
    assert r.returncode == 0, r.stderr.decode()
    for p in pasta.rglob("*"):
        q = casa / "a-credi" / p.relative_to(pasta)
        if p.is_symlink():
            assert os.readlink(q) == os.readlink(p)
        elif p.is_file():
            assert q.read_bytes() == p.read_bytes(), p
