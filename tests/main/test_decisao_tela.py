"""The update decision in the full-screen face, in a real terminal (tmux):
the question for each situation, the folder change, the invalid-folder
notice, the no-downgrade check after a folder change and the release
query's notices."""
import re
import time

import pytest

from apoio.programa import copiar_instalador
from apoio.terminal import junto

DADOS_ATUALIZACAO = ("Seus dados (db e db-backup) NÃO serão alterados; uma cópia deles fica em "
                     "copias/ antes da atualização.")
NOTAS = "Mais rápido.\nMenos erros."


@pytest.fixture
def publicado(publicar):
    publicar("a-domia", "2.0.0", {"adomia.sh": "#!/bin/sh\n"}, notas=NOTAS)
    publicar("atarvo-impressor", "2.0.0", {"a-tarvo-impressor.sh": "#!/bin/sh\n"})


@pytest.fixture
def dentro(na_tela, bin_instalador):
    """dentro(raiz, conteudo, produto) -> the installer's copy in raiz, which
    preparar made with conteudo, running in a terminal."""
    def _abrir(raiz, conteudo, produto="a-domia"):
        preparar(raiz, conteudo)
        return na_tela("--produto", produto,
                       programa=copiar_instalador(bin_instalador, raiz / "instalador"))
    return _abrir


def esperar_log(raiz, tempo=20):
    arquivo = raiz / "instalador" / "instalador.log"
    limite = time.monotonic() + tempo
    while time.monotonic() < limite:
        if arquivo.exists() and arquivo.read_text().endswith("\n"):
            primeira = arquivo.read_text().splitlines()[0]
            m = re.fullmatch(r"\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] (.*)", primeira)
            assert m, primeira
            return m.group(1)
        time.sleep(0.05)
    raise AssertionError(f"o log não apareceu em {arquivo}")


def terminou_bem(t, status=0):
    assert t.esperar_fim() == status
    assert not t.estado()["alternada"]
    modos = t.modos_depois().split()
    assert "icanon" in modos and "echo" in modos


def trocar_pasta(t, atual, nova):
    t.teclas(*["BSpace"] * len(str(atual)))
    t.digita(str(nova))
    t.teclas("Enter")


def mudar_a_pasta(t, pergunta, atual, nova):
    """From the question titled pergunta, "Mudar a pasta" and nova typed over atual."""
    t.esperar_quadro(pergunta)
    t.teclas("Right", "Enter")
    t.esperar_quadro("Pasta da instalação")
    trocar_pasta(t, atual, nova)


def preparar(raiz, conteudo):
    raiz.mkdir(parents=True, exist_ok=True)
    if conteudo == "lancador":
        (raiz / "adomia.sh").write_text("#!/bin/sh\n")
    elif conteudo != "nada":
        (raiz / "instalador").mkdir(exist_ok=True)
        (raiz / "instalador" / "versao.txt").write_text(conteudo + "\n")


# Installer inside an installation: always the update question.

@pytest.mark.parametrize("conteudo,mostrada,log", [
    ("1.0.0", "1.0.0", "atualização de 1.0.0 para "),
    ("lancador", "nenhuma", "atualização de não registrada para "),
    ("nada", "nenhuma", "instalação nova "),
])
def test_dentro_da_instalacao(dentro, curta, publicado, conteudo, mostrada, log):
    raiz = curta / "sis"
    t = dentro(raiz, conteudo)
    texto = t.esperar_quadro("Atualização")
    assert texto == junto(
        f"Atualizar o a-domia da versão {mostrada} para a 2.0.0?\n\nFeche o a-domia antes de "
        f"continuar. {DADOS_ATUALIZACAO}\n\nNovidades:\n{NOTAS} < Atualizar > < Agora não >")
    assert t.tela()[0].strip() == "Instalador Quorbit  -  a-domia"
    t.teclas("Enter")
    assert esperar_log(raiz) == f"== a-domia (linux): {log}2.0.0 em {raiz}"


@pytest.mark.parametrize("teclas", [["Right", "Enter"], ["Escape"]])
def test_recusa_na_tela_nao_deixa_log(dentro, curta, publicado, teclas):
    raiz = curta / "sis"
    t = dentro(raiz, "1.0.0")
    t.esperar_quadro("Atualização")
    t.teclas(*teclas)
    terminou_bem(t)
    assert not (raiz / "instalador" / "instalador.log").exists()
    assert not (raiz / "instalador" / "tmp-atualizacao").exists()


def test_produto_sem_dados_nao_fala_de_dados(dentro, curta, publicado):
    raiz = curta / "imp"
    t = dentro(raiz, "1.0.0", "atarvo-impressor")
    assert t.esperar_quadro("Atualização") == junto(
        "Atualizar o a-tarvo Impressor da versão 1.0.0 para a 2.0.0?\n\n"
        "Feche o a-tarvo Impressor antes de continuar. < Atualizar > < Agora não >")


# The general installer, judged at its default folder.

def test_geral_com_instalacao_sem_registro(na_tela, curta, publicado):
    raiz = curta / "casa" / "a-domia"
    preparar(raiz, "lancador")
    t = na_tela("--produto", "a-domia")
    assert t.esperar_quadro("Atualização") == junto(
        f"Encontrei o a-domia nesta pasta:\n  {raiz}\n\nEle foi instalado sem o instalador (a versão "
        "não está registrada). Atualizar para a 2.0.0?\n\nFeche o a-domia antes de continuar. "
        "Seus dados (db e db-backup) NÃO serão alterados; uma cópia deles e do programa atual fica "
        f"em copias/ antes da atualização.\n\nNovidades:\n{NOTAS}"
        " < Atualizar > < Mudar a pasta > < Cancelar >")
    t.teclas("Enter")
    assert esperar_log(raiz) == f"== a-domia (linux): atualização de não registrada para 2.0.0 em {raiz}"


@pytest.mark.parametrize("conteudo,log", [("1.0.0", "atualização de 1.0.0 para "),
                                          ("nada", "instalação nova ")])
def test_geral_pergunta_a_instalacao(na_tela, curta, publicado, conteudo, log):
    raiz = curta / "casa" / "a-domia"
    if conteudo != "nada":
        preparar(raiz, conteudo)
    t = na_tela("--produto", "a-domia")
    assert t.esperar_quadro("Instalar o a-domia") == junto(
        f"Vai ser instalado o a-domia 2.0.0 na pasta:\n  {raiz}\n\nOs dados (db e db-backup) ficam "
        f"nesta mesma pasta.\n\nNovidades:\n{NOTAS} < Instalar > < Mudar a pasta > < Cancelar >")
    t.teclas("Enter")
    assert esperar_log(raiz) == f"== a-domia (linux): {log}2.0.0 em {raiz}"


def test_geral_cancelar(na_tela, curta, publicado):
    t = na_tela("--produto", "a-domia")
    t.esperar_quadro("Instalar o a-domia")
    t.teclas("Right", "Right", "Enter")
    terminou_bem(t)
    assert not (curta / "casa" / "a-domia").exists()


# Changing the folder.

def test_mudar_para_pasta_vazia_vira_instalacao(na_tela, curta, publicado):
    padrao = curta / "casa" / "a-domia"
    preparar(padrao, "lancador")
    nova = curta / "Nova Pasta d'Ana"
    t = na_tela("--produto", "a-domia")
    t.esperar_quadro("Atualização")
    t.teclas("Right", "Enter")
    assert t.esperar_quadro("Pasta da instalação") == junto(f"Em que pasta está o a-domia? {padrao}")
    trocar_pasta(t, padrao, f"'{nova}/' ")
    texto = t.esperar_quadro("Instalar o a-domia")
    assert texto.startswith(junto(f"Vai ser instalado o a-domia 2.0.0 na pasta:\n  {nova}\n"))
    t.teclas("Right", "Enter")
    assert t.esperar_quadro("Pasta da instalação") == junto(f"Em que pasta instalar o a-domia? {nova}")
    t.teclas("Escape")  # back to the same question
    t.esperar_quadro("Instalar o a-domia")
    t.teclas("Enter")
    assert esperar_log(nova) == f"== a-domia (linux): instalação nova 2.0.0 em {nova}"
    assert sorted(p.name for p in padrao.iterdir()) == ["adomia.sh"]


@pytest.mark.parametrize("digitada", ["/", "/tmp/..", "'/'"])
def test_pasta_invalida_avisa_e_pergunta_de_novo(na_tela, curta, publicado, digitada):
    padrao = curta / "casa" / "a-domia"
    t = na_tela("--produto", "a-domia")
    mudar_a_pasta(t, "Instalar o a-domia", padrao, digitada)
    assert t.esperar_quadro("Pasta inválida") == junto(
        "Escolha uma pasta dentro do disco, não o disco inteiro. < OK >")
    t.teclas("Enter")
    assert f"na pasta: {padrao} " in t.esperar_quadro("Instalar o a-domia")


@pytest.mark.parametrize("versao", ["3.0.0", "2.0.0"])
def test_mudar_para_pasta_mais_nova_nao_volta_versao(na_tela, curta, publicado, versao):
    padrao = curta / "casa" / "a-domia"
    outra = curta / "outra"
    preparar(outra, versao)
    t = na_tela("--produto", "a-domia")
    mudar_a_pasta(t, "Instalar o a-domia", padrao, outra)
    assert t.esperar_quadro("Nada a fazer") == junto(
        f"O a-domia já está na versão mais nova ({versao}). < Fechar >")
    t.teclas("Enter")
    terminou_bem(t)
    assert sorted(str(p.relative_to(outra)) for p in outra.rglob("*")) == ["instalador", "instalador/versao.txt"]
    assert (outra / "instalador" / "versao.txt").read_text() == versao + "\n"
    assert not padrao.exists()


def test_mudar_para_pasta_mais_velha_atualiza_a_de_la(na_tela, curta, publicado):
    padrao = curta / "casa" / "a-domia"
    preparar(padrao, "lancador")
    outra = curta / "velha"
    preparar(outra, "1.0.0")
    t = na_tela("--produto", "a-domia")
    mudar_a_pasta(t, "Atualização", padrao, outra)
    assert f"na pasta: {outra} " in t.esperar_quadro("Instalar o a-domia")
    t.teclas("Enter")
    assert esperar_log(outra) == f"== a-domia (linux): atualização de 1.0.0 para 2.0.0 em {outra}"


def test_pasta_alheia_na_tela(na_tela, curta, publicado):
    padrao = curta / "casa" / "a-domia"
    alheia = curta / "Fotos"
    alheia.mkdir()
    (alheia / "ferias.jpg").write_text("x")
    t = na_tela("--produto", "a-domia")
    mudar_a_pasta(t, "Instalar o a-domia", padrao, alheia)
    t.esperar_quadro("Instalar o a-domia")
    t.teclas("Enter")
    assert t.esperar_quadro("Confirme") == junto(
        f"A pasta {alheia} não está vazia e não parece ser do a-domia. Instalar mesmo assim? "
        "< Sim > < Não >")
    # Agreement in the dialog came first, so the log already has its line.
    assert esperar_log(alheia) == f"== a-domia (linux): instalação nova 2.0.0 em {alheia}"
    t.teclas("Right", "Enter")
    terminou_bem(t)
    assert (alheia / "ferias.jpg").read_text() == "x"


# The release query's notices.

def test_nada_a_fazer_na_tela(dentro, curta, publicado):
    raiz = curta / "sis"
    t = dentro(raiz, "2.0.0")
    assert t.esperar_quadro("Nada a fazer") == junto(
        "O a-domia já está na versão mais nova (2.0.0). < Fechar >")
    t.teclas("Enter")
    terminou_bem(t)
    assert not (raiz / "instalador" / "tmp-atualizacao").exists()


def test_ainda_nao_disponivel_na_tela(dentro, curta, site):
    raiz = curta / "sis"
    (site.raiz / "baixar" / "a-fisco").mkdir(parents=True)
    (site.raiz / "baixar" / "a-fisco" / "ultima-linux.json").write_text("{}")
    t = dentro(raiz, "1.0.0", "a-fisco")
    assert t.esperar_quadro("Ainda não disponível") == junto(
        "Ainda não há versão do a-fisco publicada para linux. < Fechar >")
    t.teclas("Enter")
    terminou_bem(t)


def test_falha_da_consulta_na_tela(dentro, curta, site):
    raiz = curta / "sis"
    t = dentro(raiz, "1.0.0")
    assert t.esperar_quadro("Não deu certo") == junto(
        "não consegui consultar a versão nova. Confira a internet e tente de novo.\nMotivo: o site "
        "respondeu com o erro HTTP 404. Nada foi alterado no sistema (os dados em db e db-backup nunca são tocados). < Fechar >")
    t.teclas("Enter")
    terminou_bem(t, 1)
    # curl ran silently: nothing of its own was left on the normal screen.
    assert "curl:" not in t.texto()


def test_notas_do_servidor_nao_comandam_o_terminal(dentro, curta, publicar):
    """Escape sequences in the notes would leave the full screen, clear it and
    set the window title: they are shown as the text they are."""
    publicar("a-domia", "2.0.0", {"adomia.sh": "#!/bin/sh\n"},
             notas="Antes\x1b[?1049l\x1b[2J\x1b]0;tomado\x07\u009b\x7fdepois.")
    t = dentro(curta / "sis", "1.0.0")
    texto = t.esperar_quadro("Atualização")
    assert "Antes[?1049l[2J]0;tomadodepois." in texto
    assert t.estado()["alternada"]
    t.teclas("Escape")
    assert t.esperar_fim() == 0
