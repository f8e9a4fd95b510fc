"""The general installer given --produto serves the installation the user
already has: with none in the default folder, the one the registry names,
or the one the user picks among several; a new installation only when asked
for. And --so-verificar only checks."""
import json
import os

import pytest

from apoio.terminal import cor_de_destaque

NOTA = "Nada foi alterado no sistema (os dados em db e db-backup nunca são tocados)."


def instalar_em(pasta, versao):
    """A folder as the installer leaves an a-domia installation."""
    (pasta / "instalador").mkdir(parents=True, exist_ok=True)
    (pasta / "instalador" / "versao.txt").write_text(versao + "\n")
    (pasta / "instalador" / "produto.txt").write_text("a-domia\n")
    (pasta / "adomia.sh").write_text("#!/bin/sh\n")
    (pasta / "adomia.sh").chmod(0o755)
    return pasta


def registrar(casa, *pastas):
    arquivo = casa / ".config" / "Quorbit" / "instalacoes.txt"
    arquivo.parent.mkdir(parents=True, exist_ok=True)
    with open(arquivo, "a") as f:
        for pasta in pastas:
            f.write(f"a-domia\t{pasta}\n")


@pytest.fixture
def publicado(publicar):
    publicar("a-domia", "2.0.0", {"adomia.sh": "#!/bin/sh\n", "lib/a.txt": "a"})


def cenario(casa, quantas):
    """quantas registered installations of a-domia, none in the default folder."""
    pastas = [instalar_em(casa / f"sistemas {i}" / "a-domia", f"1.{i}.0") for i in range(quantas)]
    registrar(casa, *pastas)
    return pastas


def lista_de(pastas):
    return "".join(f"\n  {p} (1.{i}.0)" for i, p in enumerate(pastas))


# --- Console face and --sim ---------------------------------------------------

def test_uma_registrada_e_usada_dizendo_qual(roda, casa, publicado):
    [outra] = cenario(casa, 1)
    r = roda("--produto", "a-domia", entrada="n\n\n")
    saida = r.stdout.decode()
    assert (f"O a-domia já está instalado em {outra}: vou usar essa instalação.\n"
            f"Pasta do sistema : {outra}\nVersão instalada : 1.0.0\n") in saida
    assert "Atualizar de 1.0.0 para 2.0.0? [s/N] Cancelado.\n" in saida
    assert "INSTALAÇÃO NOVA" not in saida and "Aperte Enter" not in saida
    assert not (casa / "a-domia").exists()

    r = roda("--sim", "--produto", "a-domia")
    assert r.returncode == 0, r.stderr.decode()
    assert (outra / "instalador" / "versao.txt").read_text() == "2.0.0\n"
    assert (outra / "lib" / "a.txt").read_text() == "a"
    assert not (casa / "a-domia").exists()
    atalho = casa / ".local/share/applications/quorbit-a-domia.desktop"
    assert str(outra) in atalho.read_text()


def test_varias_registradas_com_sim_falham_e_listam(roda, casa, publicado):
    pastas = cenario(casa, 2)
    for extra in (["--sim"], ["--so-verificar"], ["--so-verificar", "--sim"]):
        r = roda("--produto", "a-domia", *extra, entrada="1\n")
        assert r.returncode == 1
        # The user's log keeps the failure of a run that would have worked,
        # never a check's.
        log = casa / ".local" / "state" / "Quorbit" / "instalador.log"
        detalhes = "" if "--so-verificar" in extra else f"Os detalhes estão em:\n  {log}\n"
        assert r.stderr.decode() == (
            "\nERRO: o a-domia está instalado em mais de uma pasta; diga qual com --raiz PASTA:"
            f"{lista_de(pastas)}\n{NOTA}\n{detalhes}")
        assert "Digite" not in r.stdout.decode()
    assert not (casa / "a-domia").exists()
    assert [(p / "instalador" / "versao.txt").read_text() for p in pastas] == ["1.0.0\n", "1.1.0\n"]


@pytest.mark.parametrize("digitado,pasta_do_sistema,pergunta", [
    ("1", 0, "Atualizar de 1.0.0 para 2.0.0?"),
    ("2", 1, "Atualizar de 1.1.0 para 2.0.0?"),
    ("3\n", None, "Instalar o a-domia 2.0.0 em {padrao} ?"),  # then Enter: the default folder
])
def test_varias_registradas_no_console_a_pessoa_escolhe(roda, casa, publicado, digitado,
                                                       pasta_do_sistema, pergunta):
    pastas = cenario(casa, 2)
    padrao = casa / "a-domia"
    r = roda("--produto", "a-domia", entrada=digitado + "\nn\n\n")
    saida = r.stdout.decode()
    assert r.returncode == 0
    assert ("\nO a-domia está instalado em mais de uma pasta:\n"
            f"  1) 1.0.0 em {pastas[0]}\n  2) 1.1.0 em {pastas[1]}\n"
            "  3) uma instalação nova, em outra pasta\n"
            "Digite o número (Enter cancela): ") in saida
    pasta = padrao if pasta_do_sistema is None else pastas[pasta_do_sistema]
    assert f"Pasta do sistema : {pasta}\n" in saida
    assert pergunta.format(padrao=padrao) + " [s/N] Cancelado.\n" in saida
    assert ("INSTALAÇÃO NOVA" in saida) == (pasta_do_sistema is None)


@pytest.mark.parametrize("digitado", ["", "0", "4", "x"])
def test_varias_registradas_cancelar_a_escolha(roda, casa, publicado, digitado):
    cenario(casa, 2)
    r = roda("--produto", "a-domia", entrada=digitado + "\n\n")
    assert r.returncode == 0
    assert "Digite o número (Enter cancela): Cancelado.\n" in r.stdout.decode()
    assert "Pasta do sistema" not in r.stdout.decode()


def test_a_pasta_padrao_com_o_produto_vem_antes_do_registro(roda, casa, publicado):
    cenario(casa, 2)
    instalar_em(casa / "a-domia", "1.9.0")
    r = roda("--produto", "a-domia", entrada="\nn\n\n")
    assert f"Pasta do sistema : {casa / 'a-domia'}\nVersão instalada : 1.9.0\n" in r.stdout.decode()
    assert "mais de uma pasta" not in r.stdout.decode()


# --- --so-verificar --json ----------------------------------------------------

@pytest.mark.parametrize("quantas", [0, 1, 2])
def test_json_com_nenhuma_uma_e_duas_registradas(roda, casa, publicado, quantas):
    pastas = cenario(casa, quantas)
    r = roda("--so-verificar", "--json", "--produto", "a-domia")
    assert r.stderr == b""
    resposta = json.loads(r.stdout)
    if quantas == 0:
        assert r.returncode == 0
        assert resposta == {"produto": "a-domia", "instalada": None, "publicada": "2.0.0",
                            "atualizar": True, "pasta": str(casa / "a-domia")}
    elif quantas == 1:
        assert r.returncode == 0
        assert resposta == {"produto": "a-domia", "instalada": "1.0.0", "publicada": "2.0.0",
                            "atualizar": True, "pasta": str(pastas[0])}
    else:
        assert r.returncode == 1
        assert resposta["atualizar"] is False and resposta["publicada"] is None
        assert resposta["erro"] == ("o a-domia está instalado em mais de uma pasta; diga qual "
                                    f"com --raiz PASTA:{lista_de(pastas)}")
    assert not (casa / "a-domia").exists()


# --- Full screen --------------------------------------------------------------

def test_na_tela_nenhuma_uma_e_duas_registradas(na_tela, curta, publicado):
    casa = curta / "casa"
    t = na_tela("--produto", "a-domia")
    assert f"na pasta: {casa / 'a-domia'}" in t.esperar_quadro("Instalar o a-domia")
    t.teclas("Escape")
    assert t.esperar_fim() == 0

    [primeira] = cenario(casa, 1)
    t = na_tela("--produto", "a-domia")
    texto = t.esperar_quadro("Atualização")
    assert texto.startswith(f"O a-domia já está instalado nesta pasta: {primeira} Atualizar o "
                            "a-domia da versão 1.0.0 para a 2.0.0?")
    t.teclas("Escape")
    assert t.esperar_fim() == 0
    assert not (casa / "a-domia").exists()

    segunda = instalar_em(casa / "sistemas 1" / "a-domia", "1.1.0")
    registrar(casa, segunda)
    t = na_tela("--produto", "a-domia")
    texto = t.esperar_quadro("Qual instalação?")
    assert texto.startswith("O a-domia está instalado em mais de uma pasta.")
    for pedaco in (f"1.0.0 {primeira}", f"1.1.0 {segunda}", "Nova instalação em outra pasta"):
        assert pedaco in texto
    t.teclas("Down", "Enter")
    assert f"nesta pasta: {segunda} Atualizar o a-domia da versão 1.1.0" in t.esperar_quadro(
        "Atualização")
    t.teclas("Escape")
    assert t.esperar_fim() == 0

    t = na_tela("--produto", "a-domia")
    t.esperar_quadro("Qual instalação?")
    t.teclas("Up", "Enter")  # the last line: a new installation
    assert f"na pasta: {casa / 'a-domia'}" in t.esperar_quadro("Instalar o a-domia")
    t.teclas("Escape")
    assert t.esperar_fim() == 0
    assert not (casa / "a-domia").exists()


# --- A check that only checks -------------------------------------------------

def test_escolha_sob_so_verificar_so_lista_estados(roda, casa, publicado):
    [outra] = cenario(casa, 1)
    for extra in ([], ["--sim"]):
        r = roda("--so-verificar", *extra)
        assert r.returncode == 0
        saida = r.stdout.decode()
        assert saida.endswith(
            "\n== Instalador Quorbit ==\n\n"
            "  Vinora Clin  -  ainda não disponível\n"
            f"  a-domia  -  1.0.0, há versão nova: 2.0.0  ({outra})\n"
            "  a-fisco  -  ainda não disponível\n"
            "  a-credi  -  ainda não disponível\n"
            "  a-tarvo Impressor  -  ainda não disponível\n")
        assert "Remover" not in saida and "Instalar" not in saida and "Digite" not in saida


def test_so_verificar_num_terminal_nao_pergunta_nada(terminal, curta, bin_instalador, publicar):
    publicar("a-credi", "1.0.0", {"acredi.sh": "#!/bin/sh\n"})
    env = {"HOME": str(curta / "casa"), "TMPDIR": str(curta / "tmp"), "TERM": "xterm"}
    for args in (["--so-verificar"], ["--so-verificar", "--produto", "a-credi"]):
        t = terminal().rodar([bin_instalador, *args], env=env)
        assert t.esperar_fim() == 0  # no key was typed
        texto = t.texto()
        assert "não instalado (versão publicada: 1.0.0)" in texto or "Há versão nova (1.0.0)." in texto
        for palavra in ("Instalar", "INSTALAÇÃO", "Aperte Enter", "Pressione Enter", "Digite"):
            assert palavra not in texto
    assert not (curta / "casa" / "a-credi").exists()


# --- Narrow terminals and NO_COLOR ----------------------------------------------

def test_escolha_em_40_por_12_com_linha_de_remocao(terminal, curta, bin_instalador, publicado):
    casa = curta / "casa"
    instalar_em(casa / "a-domia", "1.0.0")
    outra = instalar_em(casa / "outra", "1.0.0")
    registrar(casa, outra)
    env = {"HOME": str(casa), "TMPDIR": str(curta / "tmp"), "TERM": "xterm"}
    t = terminal(12, 40).rodar([bin_instalador], env=env)
    t.esperar("O que você quer fazer?")
    t.teclas("Up")  # the last line: remove the installation in outra
    # The folder that tells the two apart, whole, on a line of its own,
    # under the selected line, which starts with its action.
    tela = t.esperar(str(outra))
    pasta = next(i for i, l in enumerate(t.tela()) if l.strip(" │") == str(outra))
    escolhida = t.tela()[pasta - 1]
    assert escolhida.strip(" │").startswith("Remover a-domia 1.0.0"), tela
    assert cor_de_destaque(t.celulas().buffer[pasta - 1][escolhida.index("Remover")])
    t.teclas("Up")  # the removal of the default folder's: no folder to show
    t.esperar_que(lambda t: str(outra) not in t.texto(), "a pasta fora da tela")
    t.teclas("Down", "Enter")
    texto = t.esperar_quadro("Remover o a-domia")
    assert str(outra) in texto
    tela = t.texto()
    assert "< Remover >" in tela and "< Cancelar >" in tela
    t.teclas("Escape")
    assert t.esperar_fim() == 0
    assert (outra / "adomia.sh").exists()


def test_linhas_que_cabem_ficam_como_sempre(terminal, curta, bin_instalador, publicado):
    casa = curta / "casa"
    instalar_em(casa / "a-domia", "1.0.0")
    env = {"HOME": str(casa), "TMPDIR": str(curta / "tmp"), "TERM": "xterm"}
    t = terminal(24, 80).rodar([bin_instalador], env=env)
    tela = t.esperar("O que você quer fazer?")
    assert "a-domia             1.0.0  ->  Atualizar para 2.0.0" in tela
    assert "a-domia             1.0.0  ->  Remover" in tela
    t.teclas("Escape")
    assert t.esperar_fim() == 0


@pytest.mark.parametrize("valor,sem_cor", [("1", True), ("", False)])
def test_no_color(terminal, curta, bin_instalador, publicado, valor, sem_cor):
    env = {"HOME": str(curta / "casa"), "TMPDIR": str(curta / "tmp"), "TERM": "xterm",
           "NO_COLOR": valor}
    t = terminal().rodar([bin_instalador, "--produto", "a-domia"], env=env)
    t.esperar_quadro("Instalar o a-domia")
    celulas = t.celulas()
    cores = {c.bg for linha in celulas.buffer.values() for c in linha.values()}
    assert ("blue" in cores) != sem_cor
    linha = next(i for i, l in enumerate(t.tela()) if "< Instalar >" in l)
    coluna = t.tela()[linha].index("< Instalar >")
    botao = celulas.buffer[linha][coluna + 2]
    nao_escolhido = celulas.buffer[linha][t.tela()[linha].index("< Cancelar >") + 2]
    if sem_cor:
        # The frame is still drawn, and the selected button is in reverse video.
        assert "┌" in t.texto() and "└" in t.texto()
        assert botao.reverse and not nao_escolhido.reverse
    else:
        assert cor_de_destaque(botao)
    t.teclas("Escape")
    assert t.esperar_fim() == 0
