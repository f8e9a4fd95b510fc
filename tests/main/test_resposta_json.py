"""--so-verificar --json: one JSON line for a program, for every outcome,
with nothing asked, shown elsewhere or written."""
import json
import os
from pathlib import Path

import pytest

from apoio.pacotes import escrever_documento
from apoio.programa import copiar_instalador

SEM_SITE = "não consegui consultar a versão nova. Confira a internet e tente de novo."
PRODUTOS = "vinora-clin, a-domia, a-fisco, a-credi, atarvo-impressor"


def fotografia(pasta):
    """Every entry under pasta with its bytes or link target."""
    tudo = {}
    for raiz, pastas, arquivos in os.walk(pasta):
        for nome in pastas + arquivos:
            caminho = Path(raiz) / nome
            if caminho.is_symlink():
                tudo[str(caminho)] = ("link", os.readlink(caminho))
            elif caminho.is_file():
                tudo[str(caminho)] = caminho.read_bytes()
            else:
                tudo[str(caminho)] = None
    return tudo


def instalado(casa, versao):
    """a-domia in casa/sis with the installer's own copy inside, as the
    installer leaves it."""
    raiz = casa / "sis"
    programa = copiar_instalador(os.environ["INSTALADOR_BIN"], raiz / "instalador")
    (raiz / "instalador" / "produto.txt").write_text("a-domia\n")
    if versao:
        (raiz / "instalador" / "versao.txt").write_text(versao + "\n")
    return raiz, programa


def resposta(r):
    """The one line, parsed; the run wrote nothing else anywhere."""
    saida = r.stdout
    assert saida.endswith(b"\n") and saida.count(b"\n") == 1, saida
    # No raw control character, C0, DEL or C1.
    assert not [c for c in saida.decode()[:-1] if ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f]
    assert r.stderr == b""
    return json.loads(saida)


@pytest.fixture
def rodar_calado(roda, casa, ambiente):
    """Runs the check and proves that it left HOME and TMPDIR as they were."""
    def _rodar(*args, programa=None):
        antes = fotografia(casa)
        r = roda("--so-verificar", "--json", *args, programa=programa)
        assert fotografia(casa) == antes
        assert os.listdir(ambiente["TMPDIR"]) == []
        return r
    return _rodar


@pytest.mark.parametrize("instalada,publicada,atualizar", [
    ("1.0.0", "2.0.0", True),
    ("2.0.0", "2.0.0", False),
    ("10.0.0", "2.0.0", False),
    (None, "2.0.0", True),
])
def test_a_copia_do_produto_responde(rodar_calado, casa, publicar, instalada, publicada,
                                     atualizar):
    raiz, programa = instalado(casa, instalada)
    publicar("a-domia", publicada, {"adomia.sh": "#!/bin/sh\n"}, notas="Linha\nnova")
    r = rodar_calado(programa=programa)
    assert r.returncode == 0
    assert resposta(r) == {"produto": "a-domia", "instalada": instalada, "publicada": publicada,
                           "atualizar": atualizar, "pasta": str(raiz)}


def test_nao_instalado_responde_a_pasta_padrao_sem_cria_la(rodar_calado, casa, publicar):
    publicar("a-fisco", "1.2.0", {"afisco.sh": ""})
    r = rodar_calado("--produto", "a-fisco")
    assert r.returncode == 0
    assert resposta(r) == {"produto": "a-fisco", "instalada": None, "publicada": "1.2.0",
                           "atualizar": True, "pasta": str(casa / "a-fisco")}


@pytest.mark.parametrize("documento", [{}, {"programa": "a-domia"}, {"versao": 3}])
def test_nada_publicado_ainda(rodar_calado, casa, site, documento):
    _, programa = instalado(casa, "1.0.0")
    escrever_documento(site.raiz, "a-domia", documento)
    r = rodar_calado(programa=programa)
    assert r.returncode == 0
    assert resposta(r) == {"produto": "a-domia", "instalada": "1.0.0", "publicada": None,
                           "atualizar": False, "pasta": str(casa / "sis")}


def test_sem_site(rodar_calado, casa, site):
    site.parar()
    raiz, programa = instalado(casa, "1.0.0")
    r = rodar_calado(programa=programa)
    assert r.returncode == 1
    assert resposta(r) == {"produto": "a-domia", "instalada": "1.0.0", "publicada": None,
                           "atualizar": False, "pasta": str(raiz), "erro": SEM_SITE}


@pytest.mark.parametrize("args,erro,produto", [
    (["--produto", "a-tarvo-impressor"], f"produto desconhecido: a-tarvo-impressor\nProdutos: "
                                         f"{PRODUTOS}", "a-tarvo-impressor"),
    ([], f"diga qual produto verificar: --produto NOME ({PRODUTOS}).", None),
])
def test_sem_produto_conhecido(rodar_calado, site, args, erro, produto):
    r = rodar_calado(*args)
    assert r.returncode == 1
    assert resposta(r) == {"produto": produto, "instalada": None, "publicada": None,
                           "atualizar": False, "pasta": None, "erro": erro}
    assert site.pedidos == []


# Server text reaches "erro" without its control characters, bytes that are
# not UTF-8 as U+FFFD.
@pytest.mark.parametrize("documento,erro", [
    ({"programa": "a-domia", "versao": "2.0.0\x1b[31m", "sistema": "linux"},
     "versão inválida no servidor: 2.0.0[31m"),
    (b'{"programa": "a-\xff\xc3\x28", "versao": "2.0.0"}',
     "a resposta é de outro programa (a-\ufffd\ufffd()."),
    ({"programa": "a-domia", "versao": "2.0.0", "sistema": "linux\u0085\u007f\"\\"},
     "a resposta é de outro sistema (linux\"\\)."),
])
def test_texto_do_servidor_escapado(rodar_calado, casa, site, documento, erro):
    _, programa = instalado(casa, "1.0.0")
    escrever_documento(site.raiz, "a-domia", documento)
    r = rodar_calado(programa=programa)
    assert r.returncode == 1
    assert resposta(r)["erro"] == erro


@pytest.mark.parametrize("instalada,status", [("1.0.0", 1), ("2.0.0", 0)])
def test_pacote_incompleto_so_conta_se_a_versao_e_nova(rodar_calado, casa, publicar, instalada,
                                                       status):
    _, programa = instalado(casa, instalada)
    publicar("a-domia", "2.0.0", {}, ajustar=lambda d: d["pacote"].update(sha256="0"))
    r = rodar_calado(programa=programa)
    assert r.returncode == status
    esperado = {"produto": "a-domia", "instalada": instalada, "publicada": None,
                "atualizar": False, "pasta": str(casa / "sis")}
    if status:
        esperado["erro"] = "dados do pacote incompletos no servidor."
    else:
        esperado["publicada"] = "2.0.0"
    assert resposta(r) == esperado


@pytest.mark.parametrize("args", [["--json"], ["--json", "--remover", "--so-verificar"]])
def test_json_so_com_so_verificar(roda, casa, args):
    antes = fotografia(casa)
    r = roda("--sim", "--produto", "a-domia", *args)
    assert r.returncode == 1
    assert r.stdout == b""
    assert r.stderr.decode() == ("\nERRO: --json só vale junto com --so-verificar (e sem "
                                 "--remover).\nVeja: instalador --ajuda\n")
    assert fotografia(casa) == antes


def test_num_terminal_so_a_linha(terminal, casa, publicar):
    _, programa = instalado(casa, "1.0.0")
    publicar("a-domia", "2.0.0", {})
    t = terminal().rodar([programa, "--so-verificar", "--json"], env={"TERM": "xterm"})
    assert t.esperar_fim() == 0
    assert json.loads(t.escrito())["atualizar"] is True
    assert t.escrito().count("\n") == 1
    assert t.terminal_devolvido()
