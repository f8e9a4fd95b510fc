"""The dialogs in a real terminal (tmux): what a person sees after each key,
what the dialog returns, and that the terminal is given back afterwards."""
import os
import signal

import pytest

from apoio.terminal import cor_de_destaque, cor_do_texto

MENSAGEM = ("Há uma versão nova do Vinora Clin. A versão instalada é a 2.9.14 e a publicada é a "
            "2.10.0, com as correções de impressão e um relatório novo. Deseja atualizar agora?")


def abre(terminal, programa, *args, linhas=24, colunas=80, env=None):
    """Starts the driver and waits until its first screen is complete."""
    t = terminal(linhas, colunas).rodar([programa, *args], env=env)
    anterior = []

    def pronta(t):
        tela = t.tela()
        estavel = tela == anterior
        anterior[:] = tela
        return estavel and t.estado()["alternada"] and any("└" in l for l in tela)
    t.esperar_que(pronta, "o diálogo")
    return t


def devolveu_o_terminal(t, status=0):
    assert t.esperar_fim() == status
    e = t.estado()
    assert not e["alternada"], "ficou na tela alternativa"
    assert e["cursor"], "o cursor ficou escondido"
    assert t.terminal_devolvido(), "o modo do terminal (eco, modo canônico) não voltou"


def linha_com(t, trecho):
    for i, linha in enumerate(t.tela()):
        if trecho in linha:
            return i + 1
    return 0


def cores(t, trecho):
    """The pyte characters of the first place where trecho is on screen."""
    tela = t.celulas()
    for y in range(t.linhas):
        linha = "".join(tela.buffer[y][x].data for x in range(t.colunas))
        x = linha.find(trecho)
        if x >= 0:
            return [tela.buffer[y][x + i] for i in range(len(trecho))]
    raise AssertionError(f"{trecho!r} não está na tela")


def destacado(t, trecho):
    return all(cor_de_destaque(c) for c in cores(t, trecho))


def espera_destaque(t, trecho):
    t.esperar_que(lambda t: destacado(t, trecho), f"{trecho!r} em destaque")


def test_pergunta_setas_e_enter(terminal, bin_demonstracao):
    t = abre(terminal, bin_demonstracao, "pergunta", "Confirme", MENSAGEM, "0", "Sim", "Não")
    tela = t.tela()
    # Three lines of message: a frame 9 rows high at row 7, 76 wide from column 2.
    assert tela[6][1:] .startswith("┌" + "─" * 32 + " Confirme ")
    assert tela[14][1] == "└" and tela[14][76] == "┘"
    assert tela[8][3:].startswith("Há uma versão nova")
    assert tela[13][30:48] == "< Sim >    < Não >"
    assert tela[0].startswith(" Demonstração")
    assert tela[23].startswith(" ←→ escolhe   Enter confirma   Esc cancela")
    assert destacado(t, "< Sim >") and not destacado(t, "< Não >")
    assert all(cor_do_texto(c) for c in cores(t, "< Não >"))

    t.teclas("Right")
    espera_destaque(t, "< Não >")
    assert not destacado(t, "< Sim >")
    t.teclas("Right")
    espera_destaque(t, "< Sim >")
    t.teclas("Left")
    espera_destaque(t, "< Não >")
    t.teclas("Enter")
    devolveu_o_terminal(t)
    assert t.tela()[0] == "resultado: 1"


@pytest.mark.parametrize("teclas,resultado", [
    (["Escape"], "-1"),
    (["Tab", "Tab", "Tab", "Enter"], "1"),
    (["Down", "Enter"], "1"),
    (["Up", "Up", "Enter"], "0"),
    (["Home", "End", "x", "Enter"], "0"),
])
def test_pergunta_outras_teclas(terminal, bin_demonstracao, teclas, resultado):
    t = abre(terminal, bin_demonstracao, "pergunta", "Confirme", "Instalar?", "0", "Sim", "Não")
    for tecla in teclas:
        t.teclas(tecla)
    devolveu_o_terminal(t)
    assert t.tela()[0] == f"resultado: {resultado}"


@pytest.mark.parametrize("tecla", ["Enter", "Escape"])
def test_aviso_fecha_com_enter_ou_esc(terminal, bin_demonstracao, tecla):
    t = abre(terminal, bin_demonstracao, "aviso", "Pronto!", "Tudo certo.", "Fechar")
    t.teclas("Right")  # the single button stays selected
    t.teclas("Tab")
    espera_destaque(t, "< Fechar >")
    t.teclas(tecla)
    devolveu_o_terminal(t)
    assert t.tela()[0] == "resultado: fechado"


def test_menu(terminal, bin_demonstracao):
    t = abre(terminal, bin_demonstracao, "menu", "Escolha", "Qual sistema?", "0",
             "Vinora Clin", "instalar", "A-Domia", "atualizar de 1.0.0 para 1.2.0",
             "Atarvo Impressor", "em dia")
    tela = t.tela()
    linha = linha_com(t, "Vinora Clin")
    # Names in a column 16 wide, descriptions after three spaces.
    assert tela[linha - 1][3:48] == "  Vinora Clin        instalar".ljust(45)
    assert tela[linha][3:55].rstrip() == "  A-Domia            atualizar de 1.0.0 para 1.2.0"
    assert tela[linha + 1][3:40].rstrip() == "  Atarvo Impressor   em dia"
    assert tela[23].startswith(" ↑↓ escolhe   Enter confirma   Esc cancela")
    assert destacado(t, "  Vinora Clin        instalar")

    t.teclas("Up")
    espera_destaque(t, "  Atarvo Impressor   em dia")
    t.teclas("Down")
    espera_destaque(t, "  Vinora Clin")
    t.teclas("Tab")
    espera_destaque(t, "  A-Domia")
    t.teclas("Left", "Right", "x")
    t.teclas("Enter")
    devolveu_o_terminal(t)
    assert t.tela()[0] == "resultado: 1"


def test_menu_esc(terminal, bin_demonstracao):
    t = abre(terminal, bin_demonstracao, "menu", "Escolha", "Qual?", "1", "a", "1", "b", "2")
    t.teclas("Escape")
    devolveu_o_terminal(t)
    assert t.tela()[0] == "resultado: -1"


def campo(t):
    """The text field: its text and where the terminal's cursor is."""
    linha = linha_com(t, "Onde instalar?") + 2
    return t.tela()[linha - 1][4:74], t.estado()


def espera_campo(t, texto, coluna):
    def pronto(t):
        valor, estado = campo(t)
        return valor.rstrip() == texto and estado["coluna"] == coluna and estado["cursor"]
    t.esperar_que(pronto, f"o campo com {texto!r} e o cursor na coluna {coluna}")


def test_editar(terminal, bin_demonstracao):
    t = abre(terminal, bin_demonstracao, "editar", "Pasta", "Onde instalar?", "/opt/x")
    assert t.tela()[23].startswith(" Digite a pasta   ←→ move   Enter confirma   Esc volta")
    # The field starts at column 5; the cursor after the "x".
    espera_campo(t, "/opt/x", 11)
    assert t.estado()["linha"] == linha_com(t, "Onde instalar?") + 2
    t.teclas("BSpace")
    espera_campo(t, "/opt/", 10)
    t.teclas("Home")
    espera_campo(t, "/opt/", 5)
    t.teclas("DC")
    espera_campo(t, "opt/", 5)
    t.teclas("End")
    t.digita("é")
    espera_campo(t, "opt/é", 10)
    t.teclas("Left")
    espera_campo(t, "opt/é", 9)
    t.digita("a b")
    espera_campo(t, "opt/a bé", 12)
    t.teclas("PPage")  # page up types its closing "~"
    espera_campo(t, "opt/a b~é", 13)
    t.teclas("Enter")
    devolveu_o_terminal(t)
    assert t.tela()[0] == "resultado: 1 [opt/a b~é]"


def test_editar_esc_mantem_o_valor(terminal, bin_demonstracao):
    t = abre(terminal, bin_demonstracao, "editar", "Pasta", "Onde instalar?", "/opt/x")
    t.teclas("BSpace", "BSpace")
    espera_campo(t, "/opt", 9)
    t.teclas("Escape")
    devolveu_o_terminal(t)
    assert t.tela()[0] == "resultado: 0 [/opt/x]"


def test_editar_rola_texto_longo(terminal, bin_demonstracao):
    longo = "".join(chr(ord("a") + i % 26) for i in range(100))
    t = abre(terminal, bin_demonstracao, "editar", "Pasta", "Onde instalar?", longo)
    espera_campo(t, longo[31:], 74)  # characters 32 to 100, cursor on the last column
    for _ in range(10):
        t.teclas("Left")
    espera_campo(t, longo[21:91], 74)
    t.teclas("Home")
    espera_campo(t, longo[:70], 5)
    t.teclas("Enter")
    devolveu_o_terminal(t)
    assert f"resultado: 1 [{longo}]" in "".join(t.tela())


@pytest.mark.parametrize("fracao,barra", [
    ("0.5", "█" * 29 + "░" * 29 + "  50%"),
    ("0.004", "░" * 58 + "   0%"),
    ("1.7", "█" * 58 + " 100%"),
])
def test_andamento(terminal, bin_demonstracao, fracao, barra):
    t = abre(terminal, bin_demonstracao, "andamento", "Baixando", "Recebendo o pacote...", fracao)
    tela = t.tela()
    assert tela[23].startswith(" Aguarde...")
    assert tela[7][4:74] == "┌" + "─" * 29 + " Baixando " + "─" * 29 + "┐"
    assert tela[11][7:70] == barra
    t.teclas("Enter")
    devolveu_o_terminal(t)


def test_andamento_sem_barra(terminal, bin_demonstracao):
    t = abre(terminal, bin_demonstracao, "andamento", "Procurando", "Procurando...", "-1")
    tela = t.tela()
    assert tela[8][4] == "┌" and tela[12][4] == "└"  # 2 rows shorter
    assert "%" not in "".join(tela)
    t.teclas("Enter")
    devolveu_o_terminal(t)


def test_diz_mostra_o_andamento_com_o_cabecalho(terminal, bin_demonstracao):
    t = abre(terminal, bin_demonstracao, "diz", "Conferindo", "Conferindo a assinatura...", "-1")
    tela = t.tela()
    assert tela[0].rstrip() == " Instalador Quorbit"
    assert " Conferindo " in tela[linha_com(t, "┌") - 1]
    t.teclas("Enter")
    devolveu_o_terminal(t)


@pytest.mark.parametrize("teclas,resposta", [
    (["Enter"], "sim"),
    (["Right", "Enter"], "não"),
    (["Escape"], "não"),
])
def test_pergunta_sim_nao(terminal, bin_demonstracao, teclas, resposta):
    t = abre(terminal, bin_demonstracao, "simnao", "\n\nInstalar o x ?")
    tela = t.tela()
    topo = linha_com(t, "┌")
    assert " Confirme " in tela[topo - 1]
    assert tela[topo + 1][3:].startswith("Instalar o x ?")  # no empty first line
    assert "< Sim >    < Não >" in tela[topo + 4]
    assert destacado(t, "< Sim >")
    for tecla in teclas:
        t.teclas(tecla)
    devolveu_o_terminal(t)
    assert t.tela()[0] == f"resultado: {resposta}"


def test_falha(terminal, bin_demonstracao):
    t = abre(terminal, bin_demonstracao, "falha", "o pacote veio incompleto.", "a-domia")
    tela = t.tela()
    topo = linha_com(t, "┌")
    assert " Não deu certo " in tela[topo - 1]
    assert tela[topo + 1][3:75].rstrip() == "o pacote veio incompleto."
    assert tela[topo + 2][3:75].strip() == ""
    nota = "Nada foi alterado no sistema (os dados em"
    assert tela[topo + 3][3:].startswith(nota)
    assert linha_com(t, "< Fechar >") > topo + 3
    assert tela[0].startswith(" Instalador Quorbit  -  ")
    t.teclas("Enter")
    devolveu_o_terminal(t, status=1)
    tela = t.tela()
    assert tela[0] == "ERRO: o pacote veio incompleto."
    assert tela[1].startswith(nota) and tela[1].endswith("nunca são tocados).")
    assert tela[2] == "status: 1 tela: 0"


def test_falha_sem_produto(terminal, bin_demonstracao):
    t = abre(terminal, bin_demonstracao, "falha", "deu errado.")
    t.teclas("Escape")
    devolveu_o_terminal(t, status=1)
    assert t.tela()[:3] == ["ERRO: deu errado.", "Nada foi alterado no sistema.",
                             "status: 1 tela: 0"]


def test_sair_fecha_sem_esperar(terminal, bin_demonstracao):
    t = terminal().rodar([bin_demonstracao, "sair", "3"])
    devolveu_o_terminal(t, status=3)
    assert t.tela()[0] == "status: 3 tela: 0"


def quadro_em(t, linha, coluna, largura):
    """The only frame on screen has its top-left corner at (linha, coluna)."""
    tela = t.tela()
    cantos = [(y + 1, x + 1) for y, l in enumerate(tela) for x, c in enumerate(l) if c == "┌"]
    return (cantos == [(linha, coluna)] and tela[linha - 1][coluna + largura - 2] == "┐"
            and sum(l.count("└") for l in tela) == 1)


@pytest.mark.parametrize("linhas,colunas,topo,esquerda,largura", [
    (24, 60, 7, 2, 56),     # narrower: all but four columns
    (30, 100, 10, 12, 76),  # larger: the same frame, centred again
])
def test_mudar_o_tamanho_redesenha_na_hora(terminal, bin_demonstracao, linhas, colunas, topo,
                                           esquerda, largura):
    t = abre(terminal, bin_demonstracao, "pergunta", "Confirme", MENSAGEM, "0", "Sim", "Não")
    primeira = t.tela()[8][3:75]
    t.teclas("Right")
    espera_destaque(t, "< Não >")
    t.redimensionar(linhas, colunas)
    # No key: the resize alone repaints, and nothing of the old screen is left.
    t.esperar_que(lambda t: quadro_em(t, topo, esquerda, largura), "o quadro no tamanho novo")
    tela = t.tela()
    assert tela[1] == " " + "─" * (colunas - 2) and tela[linhas - 1].startswith(" ←→ escolhe")
    # The message is wrapped again to the new frame: whole words, all of it.
    linha = tela[topo + 1][esquerda + 1:esquerda + largura - 3].rstrip()
    assert linha and MENSAGEM.startswith(linha) and MENSAGEM[len(linha)] == " "
    assert t.quadro()[1].startswith(" ".join(MENSAGEM.split()))
    assert primeira.rstrip() and MENSAGEM.startswith(primeira.rstrip())
    assert destacado(t, "< Não >")
    t.teclas("Enter")
    devolveu_o_terminal(t)
    assert t.tela()[0] == "resultado: 1"


def test_aberto_estreito_cresce_com_a_janela(terminal, bin_demonstracao):
    t = abre(terminal, bin_demonstracao, "pergunta", "Confirme", MENSAGEM, "0", "Sim", "Não",
             colunas=40)
    t.redimensionar(24, 80)
    t.esperar_que(lambda t: quadro_em(t, 7, 2, 76), "o quadro na largura cheia")
    assert t.quadro()[1].startswith(" ".join(MENSAGEM.split()))
    t.teclas("Enter")
    devolveu_o_terminal(t)
    assert t.tela()[0] == "resultado: 0"


def test_mudar_o_tamanho_redesenha_o_campo(terminal, bin_demonstracao):
    t = abre(terminal, bin_demonstracao, "editar", "Pasta", "Onde instalar?", "/opt/x")
    espera_campo(t, "/opt/x", 11)
    t.redimensionar(30, 100)
    t.esperar_que(lambda t: quadro_em(t, 11, 12, 76), "o quadro no tamanho novo")
    # The field now starts at column 15, the cursor right after "/opt/x".
    linha = linha_com(t, "Onde instalar?") + 2
    assert t.tela()[linha - 1][14:84].rstrip() == "/opt/x" and t.estado()["coluna"] == 21
    t.digita("y")
    t.teclas("Enter")
    devolveu_o_terminal(t)
    assert t.tela()[0] == "resultado: 1 [/opt/xy]"


@pytest.mark.parametrize("como,status", [
    ("ctrl-c", 130),
    (signal.SIGTERM, 128 + signal.SIGTERM),
    (signal.SIGHUP, 128 + signal.SIGHUP),
])
def test_interrompido_devolve_o_terminal(terminal, bin_demonstracao, como, status):
    t = abre(terminal, bin_demonstracao, "editar", "Pasta", "Onde instalar?", "/opt/x")
    espera_campo(t, "/opt/x", 11)
    if como == "ctrl-c":
        t.teclas("C-c")
    else:
        os.kill(t.pid_do_programa(), como)
    devolveu_o_terminal(t, status=status)
    assert "resultado" not in "".join(t.tela())


def test_sinal_ignorado_continua_ignorado(terminal, bin_demonstracao):
    """Started with hang-ups ignored (as nohup does), a hang-up does not end the dialog."""
    t = terminal().rodar(["env", "--ignore-signal=HUP", bin_demonstracao, "pergunta", "Confirme",
                          "Instalar?", "0", "Sim", "Não"])
    t.esperar_que(lambda t: t.estado()["alternada"], "o diálogo")
    os.kill(t.pid_do_programa(), signal.SIGHUP)
    t.teclas("Right")
    espera_destaque(t, "< Não >")
    t.teclas("Enter")
    devolveu_o_terminal(t)
