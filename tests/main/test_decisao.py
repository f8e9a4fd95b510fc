"""The update decision in the console face: the system folder, the tools,
the installed version, the question that fits each situation, the log's
first line and the foreign-folder question."""
import os
import re

import pytest

from apoio.programa import copiar_instalador

NOTA = "Nada foi alterado no sistema (os dados em db e db-backup nunca são tocados)."
FECHE = ("\nFeche o a-domia antes de continuar. Seus dados (db e db-backup) NÃO serão alterados;\n"
         "uma cópia deles será guardada em copias/ antes da atualização.\n")
ENTER = "\nPressione Enter para fechar."


def linhas_do_log(raiz):
    arquivo = raiz / "instalador" / "instalador.log"
    return arquivo.read_text().splitlines(keepends=True) if arquivo.exists() else []


def primeira_linha(raiz):
    linhas = linhas_do_log(raiz)
    assert linhas, "o log não foi escrito"
    m = re.fullmatch(r"\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] (.*)\n", linhas[0])
    assert m, linhas[0]
    return m.group(1)


def preparar(raiz, conteudo, produto="a-domia"):
    """conteudo: "versao" (registered 1.0.0), "lancador" (launcher only) or "nada"."""
    raiz.mkdir(parents=True, exist_ok=True)
    if conteudo == "versao":
        (raiz / "instalador").mkdir(exist_ok=True)
        (raiz / "instalador" / "versao.txt").write_text("1.0.0\n")
    elif conteudo == "lancador":
        script = "a-tarvo-impressor.sh" if produto == "atarvo-impressor" else "adomia.sh"
        (raiz / script).write_text("#!/bin/sh\n")


@pytest.fixture
def publicado(publicar):
    publicar("a-domia", "2.0.0", {"adomia.sh": "#!/bin/sh\n", "lib/a.txt": "a"})
    publicar("atarvo-impressor", "2.0.0", {"a-tarvo-impressor.sh": "#!/bin/sh\n"})


# Each row of the decision table: where the installer is, what the folder
# holds, the question asked in the console and the log's wording.
LINHAS = [
    ("dentro", "versao", "1.0.0", "Atualizar de 1.0.0 para 2.0.0?", "atualização de 1.0.0 para "),
    ("dentro", "lancador", "não registrada (instalado sem o instalador)",
     "Encontrei o a-domia em {raiz} (instalado sem o instalador; versão não registrada). "
     "Atualizar para a 2.0.0?", "atualização de não registrada para "),
    ("dentro", "nada", "nenhuma", "\nInstalar o a-domia 2.0.0 em {raiz} ?", "instalação nova "),
    ("geral", "lancador", "não registrada (instalado sem o instalador)",
     "Encontrei o a-domia em {raiz} (instalado sem o instalador; versão não registrada). "
     "Atualizar para a 2.0.0?", "atualização de não registrada para "),
    ("geral", "versao", "1.0.0", "Atualizar de 1.0.0 para 2.0.0?", "atualização de 1.0.0 para "),
    ("geral", "nada", "nenhuma", "\nInstalar o a-domia 2.0.0 em {raiz} ?", "instalação nova "),
]


def montar(onde, conteudo, casa, bin_instalador):
    if onde == "dentro":
        raiz = casa / "Sistemas" / "aDomia"
        preparar(raiz, conteudo)
        return raiz, copiar_instalador(bin_instalador, raiz / "instalador"), "n\n\n"
    raiz = casa / "a-domia"  # the general installer's default folder
    if conteudo != "nada":
        preparar(raiz, conteudo)
    return raiz, bin_instalador, "\nn\n\n"


@pytest.mark.parametrize("onde,conteudo,versao,pergunta,log", LINHAS)
def test_tabela_de_decisao_no_console(roda, casa, bin_instalador, publicado, url_base,
                                      onde, conteudo, versao, pergunta, log):
    raiz, programa, entrada = montar(onde, conteudo, casa, bin_instalador)
    r = roda("--produto", "a-domia", programa=programa, entrada=entrada)
    assert r.returncode == 0, r.stderr
    inicio = "== Instalador/atualizador do a-domia (linux) ==\n\n"
    if onde == "geral":
        inicio += ("Este instalador não está dentro de uma pasta do a-domia: vou fazer uma INSTALAÇÃO NOVA.\n"
                   f"Local padrão: {raiz}\n"
                   "Aperte Enter para usar esse local, ou digite outra pasta: ")
    pergunta = pergunta.format(raiz=raiz)
    antes = "" if pergunta.startswith("\nInstalar") else FECHE
    assert r.stdout.decode() == (
        inicio +
        f"Pasta do sistema : {raiz}\n"
        f"Versão instalada : {versao}\n"
        f"Consultando      : {url_base}baixar/a-domia/ultima-linux.json\n"
        "Versão disponível: 2.0.0\n" +
        antes + pergunta + " [s/N] Cancelado.\n" + ENTER)
    assert r.stderr == b""
    # A console run cancelled at the question keeps the log's first line.
    assert primeira_linha(raiz) == f"== a-domia (linux): {log}2.0.0 em {raiz}"
    assert len(linhas_do_log(raiz)) == 1


@pytest.mark.parametrize("onde,conteudo,versao,pergunta,log", LINHAS)
def test_tabela_de_decisao_com_sim(roda, casa, bin_instalador, publicado, onde, conteudo,
                                   versao, pergunta, log):
    raiz, programa, _ = montar(onde, conteudo, casa, bin_instalador)
    r = roda("--sim", "--produto", "a-domia", programa=programa)
    saida = r.stdout.decode()
    assert "[s/N]" not in saida and "Aperte Enter" not in saida
    assert (FECHE in saida) == (not pergunta.startswith("\nInstalar"))
    assert primeira_linha(raiz) == f"== a-domia (linux): {log}2.0.0 em {raiz}"


def test_produto_sem_dados_nao_fala_de_dados(roda, casa, bin_instalador, publicado):
    raiz = casa / "AtarvoImpressor"
    preparar(raiz, "versao", "atarvo-impressor")
    programa = copiar_instalador(bin_instalador, raiz / "instalador")
    r = roda("--produto", "atarvo-impressor", programa=programa, entrada="n\n\n")
    assert r.returncode == 0
    assert r.stdout.decode().endswith(
        "Versão disponível: 2.0.0\n"
        "\nFeche o a-tarvo Impressor antes de continuar.\n"
        "Atualizar de 1.0.0 para 2.0.0? [s/N] Cancelado.\n" + ENTER)
    assert primeira_linha(raiz) == f"== a-tarvo Impressor (linux): atualização de 1.0.0 para 2.0.0 em {raiz}"


def test_resposta_sim_segue_para_a_instalacao(roda, casa, bin_instalador, publicado):
    raiz = casa / "sis"
    preparar(raiz, "versao")
    programa = copiar_instalador(bin_instalador, raiz / "instalador")
    r = roda("--produto", "a-domia", programa=programa, entrada="s\n\n\n\n")
    assert "Cancelado." not in r.stdout.decode()
    assert primeira_linha(raiz) == f"== a-domia (linux): atualização de 1.0.0 para 2.0.0 em {raiz}"


# The general installer's folder prompt.

def test_enter_usa_a_pasta_padrao(roda, casa, publicado):
    r = roda("--produto", "a-domia", entrada="\nn\n\n")
    assert f"Pasta do sistema : {casa / 'a-domia'}\n" in r.stdout.decode()
    assert primeira_linha(casa / "a-domia").endswith(f"instalação nova 2.0.0 em {casa / 'a-domia'}")


@pytest.mark.parametrize("digitado", ["'{p}'", "\"{p}\"  ", "{p}/", " '{p}//' ", "{p}/./x/.."])
def test_pasta_digitada_sem_aspas_nem_barra_no_fim(roda, casa, publicado, digitado):
    pasta = casa / "Meus Sistemas" / "d'Avila"
    r = roda("--produto", "a-domia", entrada=digitado.format(p=pasta) + "\nn\n\n")
    assert r.returncode == 0
    assert f"Pasta do sistema : {pasta}\n" in r.stdout.decode()
    assert f"\nInstalar o a-domia 2.0.0 em {pasta} ? [s/N] Cancelado.\n" in r.stdout.decode()


@pytest.mark.parametrize("digitado", ["/", "'/'", "/.", "/tmp/..", "//"])
def test_pasta_digitada_que_e_o_disco_inteiro(roda, casa, publicado, digitado):
    r = roda("--produto", "a-domia", entrada=digitado + "\n\n")
    assert r.returncode == 1
    # No installation's log anywhere: only the user's own holds the failure.
    log = casa / ".local" / "state" / "Quorbit" / "instalador.log"
    assert r.stderr.decode() == (
        f"\nERRO: escolha uma pasta dentro do disco, não o disco inteiro.\n{NOTA}\n"
        f"Os detalhes estão em:\n  {log}\n")
    assert "Pasta do sistema" not in r.stdout.decode()
    assert list(casa.rglob("*.log")) == [log]


def test_sim_nao_mostra_o_prompt_da_pasta(roda, casa, publicado):
    r = roda("--sim", "--produto", "a-domia", "--ultima", "https://127.0.0.1:1/nada.json")
    assert r.stdout.decode().startswith(
        "== Instalador/atualizador do a-domia (linux) ==\n\n"
        "Este instalador não está dentro de uma pasta do a-domia: vou fazer uma INSTALAÇÃO NOVA.\n"
        f"Local padrão: {casa / 'a-domia'}\n"
        f"Pasta do sistema : {casa / 'a-domia'}\n")


@pytest.mark.parametrize("sim", [[], ["--sim"]])
def test_so_verificar_nao_pergunta_nem_fala_de_instalar(roda, casa, publicado, sim):
    """The general installer's check takes the default folder as it is: no
    folder prompt, no word about installing, no Enter at the end."""
    r = roda("--so-verificar", "--produto", "a-domia", *sim, entrada=f"{casa / 'outra'}\n\n")
    assert r.returncode == 0
    assert r.stdout.decode() == (
        "== Instalador/atualizador do a-domia (linux) ==\n\n"
        f"Pasta do sistema : {casa / 'a-domia'}\nVersão instalada : nenhuma\n"
        f"Consultando      : {os.environ['INSTALADOR_URL_BASE']}baixar/a-domia/ultima-linux.json\n"
        "Versão disponível: 2.0.0\n\nHá versão nova (2.0.0).\n")
    assert not (casa / "a-domia").exists() and not (casa / "outra").exists()


def test_sem_home_a_pasta_padrao_fica_na_raiz(roda, publicado):
    r = roda("--sim", "--so-verificar", "--produto", "a-fisco", env={"HOME": None})
    assert "\nPasta do sistema : /a-fisco\n" in r.stdout.decode()


# The foreign-folder question (general installer only).

def test_pasta_alheia_pergunta_antes(roda, casa, publicado):
    pasta = casa / "Fotos"
    pasta.mkdir()
    (pasta / "ferias.jpg").write_text("x")
    r = roda("--produto", "a-domia", entrada=f"{pasta}\nn\n\n")
    assert r.returncode == 0
    assert r.stdout.decode().endswith(
        "Versão disponível: 2.0.0\n"
        f"A pasta {pasta} não está vazia e não parece ser do a-domia. Instalar mesmo assim? [s/N] " + ENTER)
    assert "Cancelado" not in r.stdout.decode()
    assert primeira_linha(pasta) == f"== a-domia (linux): instalação nova 2.0.0 em {pasta}"


def test_pasta_alheia_aceita_segue_para_a_confirmacao(roda, casa, publicado):
    pasta = casa / "Fotos"
    pasta.mkdir()
    (pasta / "ferias.jpg").write_text("x")
    r = roda("--produto", "a-domia", entrada=f"{pasta}\ns\nn\n\n")
    assert r.stdout.decode().endswith(
        "Instalar mesmo assim? [s/N] "
        f"\nInstalar o a-domia 2.0.0 em {pasta} ? [s/N] Cancelado.\n" + ENTER)


@pytest.mark.parametrize("marca", ["db", "db-backup", "instalador", "a-domia", "aDomia.exe",
                                   "aDomia.app", "adomia.sh"])
def test_pasta_com_algo_do_produto_nao_pergunta(roda, casa, publicado, marca):
    pasta = casa / "Antigo"
    pasta.mkdir()
    (pasta / "ferias.jpg").write_text("x")
    (pasta / marca).mkdir()
    r = roda("--produto", "a-domia", entrada=f"{pasta}\nn\n\n")
    assert "Instalar mesmo assim?" not in r.stdout.decode()
    assert "Cancelado.\n" in r.stdout.decode()


def test_pasta_vazia_nao_pergunta(roda, casa, publicado):
    pasta = casa / "Vazia"
    pasta.mkdir()
    r = roda("--produto", "a-domia", entrada=f"{pasta}\nn\n\n")
    assert "Instalar mesmo assim?" not in r.stdout.decode()
    assert f"\nInstalar o a-domia 2.0.0 em {pasta} ? [s/N] Cancelado.\n" in r.stdout.decode()


def test_pasta_alheia_com_sim_falha(roda, casa, publicado):
    pasta = casa / "a-domia"  # the default folder, taken by something else
    pasta.mkdir()
    (pasta / "notas.txt").write_text("x")
    r = roda("--sim", "--produto", "a-domia")
    assert r.returncode == 1
    mensagem = f"a pasta {pasta} não está vazia e não parece ser do a-domia."
    assert r.stderr.decode() == f"\nERRO: {mensagem}\n{NOTA}\n"
    linhas = linhas_do_log(pasta)
    assert len(linhas) == 2 and linhas[1].endswith(f"] ERRO: {mensagem}\n")
    assert (pasta / "notas.txt").read_text() == "x"


def test_produto_sem_pasta_de_dados_so_olha_o_resto(roda, casa, publicado):
    pasta = casa / "Outro"
    pasta.mkdir()
    (pasta / "db").mkdir()  # means nothing for a product without data folders
    r = roda("--produto", "atarvo-impressor", entrada=f"{pasta}\nn\n\n")
    assert "não está vazia e não parece ser do a-tarvo Impressor. Instalar mesmo assim?" in r.stdout.decode()


# Folder and tools checks come before anything is fetched.

def test_pasta_do_sistema_inexistente(roda, casa, site):
    raiz = casa / "nao existe"
    r = roda("--sim", "--produto", "a-domia", "--raiz", str(raiz))
    assert r.returncode == 1
    assert r.stderr.decode() == f"\nERRO: a pasta do sistema não existe: {raiz}\n{NOTA}\n"
    assert site.pedidos == []
    assert not raiz.exists()


def test_pasta_do_sistema_por_link_simbolico(roda, casa, publicado):
    (casa / "real" / "instalador").mkdir(parents=True)
    (casa / "real" / "instalador" / "versao.txt").write_text("1.0.0\n")
    (casa / "atalho").symlink_to(casa / "real")
    r = roda("--sim", "--so-verificar", "--produto", "a-domia", "--raiz", str(casa / "atalho"))
    assert r.returncode == 0
    assert "Versão instalada : 1.0.0\n" in r.stdout.decode()


@pytest.mark.parametrize("presentes,mensagem", [
    (["tar"], "não achei o programa 'curl' (necessário para baixar). Instale o curl e tente de novo."),
    (["curl"], "não achei o programa 'tar' (necessário para abrir o pacote). Instale o tar e tente de novo."),
])
def test_ferramentas_ausentes(roda, casa, tmp_path, site, presentes, mensagem):
    bin_ = tmp_path / "bin"
    bin_.mkdir()
    for nome in presentes:
        (bin_ / nome).symlink_to(f"/usr/bin/{nome}")
    (casa / "sis").mkdir()
    r = roda("--sim", "--so-verificar", "--produto", "a-domia", "--raiz", str(casa / "sis"),
             env={"PATH": str(bin_)})
    assert r.returncode == 1
    assert r.stderr.decode() == f"\nERRO: {mensagem}\n{NOTA}\n"
    assert site.pedidos == []
    assert "Versão instalada" not in r.stdout.decode()
