"""Start-up: options, usage, the signing key, the program's own location and
which product it serves."""
import re
from pathlib import Path

import pytest

from apoio.programa import copiar_instalador

USO = (
    "Uso: instalador [--so-verificar] [--sim] [--texto] [--raiz PASTA] [--produto NOME]\n"
    "  --so-verificar  só diz se há versão nova, sem instalar\n"
    "  --sim           não pergunta nada (responde sim)\n"
    "  --texto         sem as telas: perguntas simples, linha a linha\n"
    "  --raiz PASTA    pasta do sistema (padrão: a pasta de cima de onde este programa está)\n"
    "  --produto NOME  vinora-clin, a-domia, a-fisco, a-credi ou atarvo-impressor (o instalador\n"
    "                  geral pergunta)\n"
    "  --remover       remove o programa da pasta; os dados e as cópias ficam\n"
    "  --versao        mostra a versão deste instalador (também --version, -V)\n"
    "  --json          com --so-verificar: a resposta numa linha JSON, para programas\n"
)
SEM_CHAVE = ("este instalador foi compilado sem a chave pública de assinatura; "
             "por segurança ele não instala nada.")


def produto_resolvido(r):
    """The product a run settled on, read from what it printed."""
    saida = r.stdout.decode()
    prefixo = "== Instalador/atualizador do "
    for linha in saida.splitlines():
        if linha.startswith(prefixo):
            return linha[len(prefixo):].split(" (linux)")[0]
    return None


def erro(r):
    return r.stderr.decode()


@pytest.mark.parametrize("args", [["--ajuda"], ["-h"], ["--help"], ["--help", "--x"],
                                  ["--sim", "--ajuda", "--produto"]])
def test_ajuda_mostra_o_uso_e_termina_com_zero(roda, args):
    r = roda(*args)
    assert r.returncode == 0
    assert r.stdout.decode() == USO
    assert r.stderr == b""


@pytest.mark.parametrize("args", [["--versao"], ["--version"], ["-V"], ["-V", "--x"],
                                  ["--sim", "--versao", "--produto"]])
def test_versao_vem_do_projeto(roda, url_base, bin_sem_chave, args):
    cmake = (Path(__file__).parents[2] / "CMakeLists.txt").read_text()
    versao = re.search(r"project\(instalador VERSION (\d+\.\d+\.\d+)", cmake).group(1)
    for programa in (None, bin_sem_chave):
        r = roda(*args, programa=programa)
        assert (r.returncode, r.stdout.decode(), r.stderr) == (
            0, f"instalador {versao} ({url_base})\n", b"")


@pytest.mark.parametrize("args,mensagem", [
    (["--x", "--help"], "opção desconhecida: --x"),
    (["--produto"], "falta o valor de --produto."),
    (["--sim", "--raiz"], "falta o valor de --raiz."),
    (["--ultima"], "falta o valor de --ultima."),
    ([""], "opção desconhecida: "),
    (["produto"], "opção desconhecida: produto"),
])
def test_erro_de_uso_aponta_a_ajuda(roda, args, mensagem):
    r = roda(*args, entrada="\n")
    assert r.returncode == 1
    assert erro(r) == f"\nERRO: {mensagem}\nVeja: instalador --ajuda\n"
    if "--sim" in args:
        assert r.stdout == b""
    else:
        assert r.stdout.decode() == "\nPressione Enter para fechar."


def test_opcao_com_valor_consome_o_proximo_argumento(roda, casa):
    r = roda("--produto", "--sim", entrada="\n")
    assert "produto desconhecido: --sim" in erro(r)
    r = roda("--produto", "a-domia", "--produto", "Nada", "--sim")
    assert "produto desconhecido: Nada" in erro(r)


def test_sem_chave_recusa_tudo_menos_ajuda_e_opcao_desconhecida(roda, bin_sem_chave):
    for args in (["--so-verificar", "--sim", "--produto", "a-domia"], ["--sim"]):
        r = roda(*args, programa=bin_sem_chave)
        assert r.returncode == 1
        assert erro(r) == f"\nERRO: {SEM_CHAVE}\nNada foi alterado no sistema.\n"
    assert roda("--ajuda", programa=bin_sem_chave).stdout.decode() == USO
    r = roda("--sim", "--y", programa=bin_sem_chave)
    assert "opção desconhecida: --y" in erro(r)


def test_com_chave_passa_da_verificacao_da_chave(roda):
    r = roda("--sim", "--produto", "nada")
    assert SEM_CHAVE not in erro(r)
    assert "produto desconhecido: nada" in erro(r)


@pytest.mark.parametrize("nome_da_pasta", ["instalador", "INSTALADOR", "Instalador"])
def test_dentro_de_uma_pasta_instalador_serve_a_pasta_de_cima(roda, bin_instalador, casa, nome_da_pasta):
    sistema = casa / "Meu Sistema"
    programa = copiar_instalador(bin_instalador, sistema / nome_da_pasta)
    (sistema / nome_da_pasta / "produto.txt").write_text(" marcado \n")
    r = roda("--sim", programa=programa)
    assert "produto desconhecido: marcado" in erro(r)


def test_fora_de_uma_pasta_instalador_e_o_instalador_geral(roda, bin_instalador, casa):
    baixados = casa / "Downloads"
    programa = copiar_instalador(bin_instalador, baixados)
    (baixados / "produto.txt").write_text("marcado\n")
    (baixados / "adomia.sh").write_text("")
    for args in (["--sim"], ["--sim", "--raiz", ""]):
        r = roda(*args, programa=programa)
        assert "marcado" not in erro(r)
        assert produto_resolvido(r) is None


def test_produto_das_tres_fontes_na_ordem(roda, bin_instalador, casa):
    sistema = casa / "sis"
    programa = copiar_instalador(bin_instalador, sistema / "instalador")
    (sistema / "afisco.sh").write_text("")
    (sistema / "acredi.sh").write_text("")
    # Launcher scripts: the first in catalogue order wins.
    assert produto_resolvido(roda("--sim", "--so-verificar", programa=programa)) == "a-fisco"
    # The product marker comes before the launchers.
    (sistema / "instalador" / "produto.txt").write_text("a-credi\n")
    assert produto_resolvido(roda("--sim", "--so-verificar", programa=programa)) == "a-credi"
    # And --produto before everything.
    r = roda("--sim", "--so-verificar", "--produto", "atarvo-impressor", programa=programa)
    assert produto_resolvido(r) == "a-tarvo Impressor"


def test_so_o_lancador_do_adomia_faz_a_domia(roda, casa):
    sistema = casa / "sis"
    sistema.mkdir()
    (sistema / "adomia.sh").symlink_to("nao-existe")  # any kind of entry counts
    r = roda("--sim", "--so-verificar", "--raiz", str(sistema))
    assert produto_resolvido(r) == "a-domia"


@pytest.mark.parametrize("nome", ["A-Domia", "a-tarvo-impressor"])
def test_produto_desconhecido_lista_os_produtos(roda, nome):
    r = roda("--sim", "--produto", nome)
    assert r.returncode == 1
    assert erro(r) == (f"\nERRO: produto desconhecido: {nome}\n"
                       "Produtos: vinora-clin, a-domia, a-fisco, a-credi, atarvo-impressor\n"
                       "Veja: instalador --ajuda\n")


def test_falhas_da_inicializacao_nao_escrevem_log(roda, bin_instalador, casa):
    sistema = casa / "sis"
    programa = copiar_instalador(bin_instalador, sistema / "instalador")
    (sistema / "instalador" / "produto.txt").write_text("outro\n")
    roda("--sim", programa=programa)
    roda("--sim", "--x", programa=programa)
    roda("--sim", "--produto", "a-domia", "--raiz", str(casa / "nao-existe"))
    assert list(casa.rglob("*.log")) == []
