"""`publicar conferir` against the loopback release site, and the maker's
workflow of the README from a fresh key to a customer's update."""
import base64
import os
import shutil
import signal
import subprocess
import time
from pathlib import Path

import pytest

from apoio import chaves, pacotes

PRODUTOS = ["vinora-clin", "a-domia", "a-fisco", "a-credi", "atarvo-impressor"]
LANCADORES = {"vinora-clin": "vinoraclin.sh", "a-domia": "adomia.sh", "a-fisco": "afisco.sh",
              "a-credi": "acredi.sh", "atarvo-impressor": "a-tarvo-impressor.sh"}


@pytest.fixture
def ferramenta(bin_publicar, ambiente, tmp_path):
    """ferramenta(*args) -> CompletedProcess of publicar, run inside tmp_path."""
    def _rodar(*args):
        return subprocess.run([bin_publicar, *map(str, args)], capture_output=True, env=ambiente,
                              cwd=tmp_path, stdin=subprocess.DEVNULL, timeout=300)
    return _rodar


@pytest.fixture
def conferir(ferramenta, url_base, chave_privada):
    def _conferir(*extra, url=None):
        return ferramenta("conferir", "--url", url or url_base, "--chave-publica",
                          chaves.publica_base64(chave_privada), *extra)
    return _conferir


def linhas(r):
    return dict(l.split(": ", 1) for l in r.stdout.decode().splitlines())


def sobras(ambiente):
    return [p.name for p in Path(ambiente["TMPDIR"]).iterdir() if p.name.startswith("publicar-")]


@pytest.fixture
def todos_publicados(publicar):
    """Every product published, each with its launcher; returns the documents."""
    return {p: publicar(p, f"1.{i}.0", {LANCADORES[p]: ("modo", 0o755, "#!/bin/sh\n")})
            for i, p in enumerate(PRODUTOS)}


def test_site_inteiro_em_ordem(conferir, todos_publicados, ambiente):
    r = conferir()
    assert r.returncode == 0, r.stdout.decode() + r.stderr.decode()
    assert list(linhas(r)) == PRODUTOS
    for produto, doc in todos_publicados.items():
        assert linhas(r)[produto] == (f"ok, versão {doc['versao']}, "
                                      f"{doc['pacote']['tamanho']} bytes")
    assert sobras(ambiente) == []


def _fora_do_site(site, produto, chave):
    doc = pacotes.publicar(site.raiz, site.url.replace("127.0.0.1", "localhost"), chave, produto,
                           "2.0.0")
    return f"ERRO: endereço de download fora do esperado: {doc['pacote']['url']}"


def _danificado(site, produto, chave):
    pacote = next((site.raiz / "baixar" / produto).glob("*.tar.gz"))
    dados = bytearray(pacote.read_bytes())
    dados[len(dados) // 2] ^= 1
    pacote.write_bytes(bytes(dados))
    return "ERRO: o SHA-256 do arquivo baixado não confere com o do servidor"


def _outra_chave(site, produto, chave):
    pacotes.publicar(site.raiz, site.url, chaves.nova_chave(), produto, "2.0.0")
    return "ERRO: a ASSINATURA do pacote não confere. O pacote NÃO foi instalado."


def _sem_pacote(site, produto, chave):
    pacote = next((site.raiz / "baixar" / produto).glob("*.tar.gz"))
    pacote.unlink()
    return f"ERRO: o pacote não está no site: {site.url}baixar/{produto}/{pacote.name}"


def _documento_enorme(site, produto, chave):
    site.falhas[f"/baixar/{produto}/ultima-linux.json"] = {"corpo": b" " * 200001}
    return "ERRO: resposta do servidor grande demais. (https://"


def _outro_sistema(site, produto, chave):
    caminho = site.raiz / "baixar" / produto / "ultima-linux.json"
    caminho.write_text(caminho.read_text().replace('"linux"', '"windows"'))
    return "ERRO: a resposta é de outro sistema (windows)."


def _sem_documento(site, produto, chave):
    (site.raiz / "baixar" / produto / "ultima-linux.json").unlink()
    return (f"nenhum documento publicado em {site.url}baixar/{produto}/ultima-linux.json "
            f"Motivo: o site respondeu com o erro HTTP 404.")


def _sem_versao(site, produto, chave):
    pacotes.escrever_documento(site.raiz, produto, {"programa": produto, "sistema": "linux"})
    return "Ainda não há versão do a-fisco publicada para linux."


@pytest.mark.parametrize("estraga, falha_em_todos", [
    (_fora_do_site, True),
    (_danificado, True),
    (_outra_chave, True),
    (_sem_pacote, True),
    (_documento_enorme, True),
    (_outro_sistema, True),
    # Never published: the installer's own chooser shows "ainda não
    # disponível", so only a product named on purpose must be there.
    (_sem_documento, False),
    (_sem_versao, False),
])
def test_um_produto_com_defeito(conferir, todos_publicados, site, chave_privada, estraga,
                                falha_em_todos):
    produto = "a-fisco"
    esperado = estraga(site, produto, chave_privada)
    r = conferir()
    assert r.returncode == (1 if falha_em_todos else 0), r.stdout.decode() + r.stderr.decode()
    assert linhas(r)[produto].startswith(esperado), linhas(r)[produto]
    assert r.stderr == b""  # only its own lines: nothing of curl's
    assert [p for p, l in linhas(r).items() if l.startswith("ok, ")] == [
        p for p in PRODUTOS if p != produto]

    r = conferir("--produto", produto)
    assert r.returncode == 1
    assert list(linhas(r)) == [produto]
    assert linhas(r)[produto].startswith(esperado if falha_em_todos else "ERRO: " + esperado)
    r = conferir("--produto", "a-domia")
    assert r.returncode == 0 and list(linhas(r)) == ["a-domia"]


def test_endereco_sem_nada_publicado_e_um_erro(conferir, todos_publicados, site, ambiente):
    """The maker's usual slip: the site's address without its folder."""
    r = conferir(url=site.url + "quorbit/")
    assert r.returncode == 1
    assert all(l.startswith("nenhum documento publicado em ") for l in linhas(r).values())
    assert f"ERRO: nenhum produto publicado em {site.url}quorbit/: confira o endereço." in \
        r.stderr.decode()
    assert sobras(ambiente) == []


@pytest.mark.parametrize("args, mensagem", [
    (["--url", "http://x/", "--chave-publica", "A" * 43 + "="], "endereço do site inválido"),
    (["--url", "https://x/", "--chave-publica", "A" * 43], "chave pública inválida"),
    (["--url", "https://x/", "--chave-publica", "nao-existe.txt"], "chave pública inválida"),
    (["--url", "https://x/", "--chave-publica", "A" * 43 + "=", "--produto", "x"],
     "produto desconhecido: x"),
    (["--url", "https://x/"], "falta --chave-publica."),
    (["--chave-publica", "A" * 43 + "="], "falta --url."),
    (["--url"], "falta o valor de --url"),
    (["--site", "s"], "opção desconhecida: --site"),
])
def test_uso_errado(ferramenta, args, mensagem):
    r = ferramenta("conferir", *args)
    assert r.returncode == 1
    assert mensagem in r.stderr.decode() and r.stdout == b""


def test_fluxo_do_fabricante_do_readme(ferramenta, roda, site, url_base, bin_instalador,
                                       chave_privada, casa, tmp_path):
    assert "publicar conferir --url" in ferramenta("--ajuda").stdout.decode()
    # 1. A fresh key under a passphrase read from a file.
    (tmp_path / "senha.txt").write_text("uma senha bem comprida\n")
    senha = ["--senha-arquivo", tmp_path / "senha.txt"]
    r = ferramenta("chave", "chaves", *senha)
    assert r.returncode == 0, r.stderr.decode()
    publica = r.stdout.decode().strip()

    # 2. The installer built with that key: the key is the only thing that
    # differs from the test build, a 44-byte text in the program.
    antiga = chaves.publica_base64(chave_privada).encode()
    programa = bin_instalador.read_bytes()
    assert programa.count(antiga) == 1 and len(publica) == len(antiga)
    instalador = tmp_path / "entregue" / "instalador"
    instalador.parent.mkdir()
    instalador.write_bytes(programa.replace(antiga, publica.encode()))
    instalador.chmod(0o755)

    def lancar(versao):
        arvore = tmp_path / f"a-credi-{versao}"
        arvore.mkdir()
        (arvore / "acredi.sh").write_text("#!/bin/sh\n")
        (arvore / "acredi.sh").chmod(0o755)
        (arvore / "icone.png").write_bytes(b"\x89PNG\r\n")
        (arvore / "versao.txt").write_text(versao)
        # 3. Pack, sign and write the site folder.
        r = ferramenta("pacote", arvore, "--produto", "a-credi", "--versao", versao, "--url",
                       url_base, "--site", "meu-site", "--chave", "chaves/chave-privada", *senha)
        assert r.returncode == 0, r.stderr.decode()
        # Only the first publication in the folder says it found no document.
        assert (r.stderr == b"") == (versao != "1.0.0"), r.stderr.decode()
        # 4. Copy it to the HTTPS host, 5. check the live site (README: the last step).
        shutil.copytree(tmp_path / "meu-site", site.raiz, dirs_exist_ok=True)
        r = ferramenta("conferir", "--url", url_base, "--chave-publica", "chaves/chave-publica.txt")
        assert r.returncode == 0, r.stdout.decode() + r.stderr.decode()
        pacote = tmp_path / "meu-site/baixar/a-credi" / f"a-credi-{versao}-linux.tar.gz"
        tamanho = pacote.stat().st_size
        assert linhas(r)["a-credi"] == f"ok, versão {versao}, {tamanho} bytes"

    lancar("1.0.0")
    r = roda("--sim", "--produto", "a-credi", programa=instalador)
    assert r.returncode == 0, r.stderr.decode()
    assert (casa / "a-credi" / "versao.txt").read_text() == "1.0.0"

    lancar("1.1.0")
    r = roda("--sim", programa=casa / "a-credi" / "instalador" / "instalador")
    assert r.returncode == 0, r.stderr.decode()
    assert "Pronto! " in r.stdout.decode()
    assert (casa / "a-credi" / "versao.txt").read_text() == "1.1.0"

    # The test build's installer, with another key, refuses the same site.
    assert base64.b64decode(publica) != base64.b64decode(antiga)
    (tmp_path / "outra-casa").mkdir()
    r = roda("--sim", "--produto", "a-credi", env={"HOME": str(tmp_path / "outra-casa")})
    assert r.returncode == 1
    assert "a ASSINATURA do pacote não confere" in r.stderr.decode()


@pytest.fixture
def pacote_que_para(publicar, todos_publicados, site):
    """a-domia's package stops after its first kilobyte and holds the
    connection; returns its address on the site."""
    doc = publicar("a-domia", "2.0.0", {LANCADORES["a-domia"]: ("modo", 0o755, "#!/bin/sh\n"),
                                        "lib/grande.so": os.urandom(200000)})
    caminho = doc["pacote"]["url"][len(site.url) - 1:]
    site.falhas[caminho] = {"parar_apos": 1000}
    return caminho


def test_pacote_parado_pelo_limite_do_instalador(bin_publicar, ambiente, url_base,
                                                 chave_privada, pacote_que_para):
    r = subprocess.run([bin_publicar, "conferir", "--url", url_base, "--chave-publica",
                        chaves.publica_base64(chave_privada), "--produto", "a-domia"],
                       capture_output=True, stdin=subprocess.DEVNULL, timeout=60,
                       env=dict(ambiente, INSTALADOR_SEGUNDOS_SEM_DADOS="1"))
    assert r.returncode == 1
    assert linhas(r)["a-domia"].endswith(" Motivo: nada chegou do site em 1 segundos.")


def test_ctrl_c_encerra_a_conferencia(bin_publicar, ambiente, url_base, chave_privada, site,
                                      pacote_que_para):
    # Its own process group, as a terminal's foreground job: Ctrl-C reaches
    # publicar and curl alike.
    p = subprocess.Popen([bin_publicar, "conferir", "--url", url_base, "--chave-publica",
                          chaves.publica_base64(chave_privada)], stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ambiente,
                         start_new_session=True)
    site.esperar_envio(pacote_que_para, 1000)
    time.sleep(0.3)
    os.killpg(p.pid, signal.SIGINT)
    saida, _ = p.communicate(timeout=20)
    assert p.returncode == 1
    r = subprocess.CompletedProcess(p.args, p.returncode, saida)
    assert list(linhas(r)) == ["vinora-clin", "a-domia"]
    assert linhas(r)["a-domia"].endswith(" Motivo: interrompido pelo usuário (Ctrl-C).")
