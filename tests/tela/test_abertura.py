"""When the real installer opens the full-screen session, in a real terminal
(tmux). A run naming an unknown product fails right after start-up: in the
full-screen face it shows the notice "Não deu certo"; in the console face it
writes the error lines and waits for Enter."""
import pytest

ERRO = "ERRO: produto desconhecido: nada"
PRODUTOS = "Produtos: vinora-clin, a-domia, a-fisco, a-credi, atarvo-impressor"


def ve_o_aviso(t):
    return t.estado()["alternada"] and any(" Não deu certo " in l for l in t.tela())


def ve_o_console(t):
    return any("Pressione Enter para fechar." in l for l in t.tela())


def devolveu_o_terminal(t):
    assert t.esperar_fim() == 1
    e = t.estado()
    assert not e["alternada"] and e["cursor"]
    assert t.terminal_devolvido()


@pytest.mark.parametrize("env", [
    {},
    {"SSH_TTY": "/dev/pts/9", "INSTALADOR_TELAS": ""},
    {"SSH_CONNECTION": "10.0.0.1 50000 10.0.0.2 22", "INSTALADOR_TELAS": "1"},
    {"TERM": "xterm-256color"},
])
def test_abre_num_terminal_capaz(terminal, bin_instalador, env):
    t = terminal().rodar([bin_instalador, "--produto", "nada"], env=env)
    t.esperar_que(ve_o_aviso, "o aviso na tela cheia")
    tela = t.tela()
    assert tela[0].startswith(" Instalador Quorbit")
    assert any("produto desconhecido: nada" in l for l in tela)
    assert any("< Fechar >" in l for l in tela)
    t.teclas("Enter")
    devolveu_o_terminal(t)
    tela = t.tela()
    # Repeated on the normal screen, without the console face's empty line and wait.
    assert tela[:3] == [ERRO, PRODUTOS, "Veja: instalador --ajuda"]
    assert not ve_o_console(t)


@pytest.mark.parametrize("args,env,redirecao", [
    (["--texto"], {}, ""),
    (["--so-verificar"], {}, ""),
    ([], {"INSTALADOR_SEM_TELAS": ""}, ""),
    ([], {"INSTALADOR_SEM_TELAS": "0"}, ""),
    ([], {"TERM": "dumb"}, ""),
    ([], {"TERM": ""}, ""),
    ([], {"TERM": None}, ""),
    ([], {"SSH_TTY": "/dev/pts/9"}, ""),
    ([], {"SSH_CONNECTION": "10.0.0.1 50000 10.0.0.2 22"}, ""),
    ([], {"SSH_TTY": "/dev/pts/9", "INSTALADOR_SEM_TELAS": "", "INSTALADOR_TELAS": ""}, ""),
])
def test_fica_no_console(terminal, bin_instalador, args, env, redirecao):
    t = terminal().rodar([bin_instalador, *args, "--produto", "nada"], env=env,
                         redirecao=redirecao)
    if "--so-verificar" in args:
        # A check waits for no key: it ends on its own.
        assert t.esperar_fim() == 1
        assert t.tela()[:4] == ["", ERRO, PRODUTOS, "Veja: instalador --ajuda"]
        assert not ve_o_console(t)
        return
    t.esperar_que(ve_o_console, "a espera pelo Enter no console")
    assert not t.estado()["alternada"]
    tela = t.tela()
    assert tela[:5] == ["", ERRO, PRODUTOS, "Veja: instalador --ajuda", ""]
    t.teclas("Enter")
    devolveu_o_terminal(t)


def test_saida_num_cano_fica_no_console(terminal, bin_instalador):
    t = terminal().rodar([bin_instalador, "--produto", "nada"], redirecao="| cat")
    t.esperar_que(ve_o_console, "a espera pelo Enter no console")
    assert not t.estado()["alternada"]
    assert ERRO in t.tela()
    t.teclas("Enter")
    t.esperar_fim()
    assert t.terminal_devolvido()


def test_entrada_que_nao_e_terminal_fica_no_console(terminal, bin_instalador):
    t = terminal().rodar([bin_instalador, "--produto", "nada"], redirecao="< /dev/null")
    devolveu_o_terminal(t)
    assert ERRO in t.tela()


def test_sim_nunca_abre_nem_espera(terminal, bin_instalador):
    t = terminal().rodar([bin_instalador, "--sim", "--produto", "nada"])
    devolveu_o_terminal(t)
    assert t.tela()[:4] == ["", ERRO, PRODUTOS, "Veja: instalador --ajuda"]
    assert not ve_o_console(t)


def test_ctrl_c_no_instalador_devolve_o_terminal(terminal, bin_instalador):
    t = terminal().rodar([bin_instalador, "--produto", "nada"])
    t.esperar_que(ve_o_aviso, "o aviso na tela cheia")
    t.teclas("C-c")
    assert t.esperar_fim() == 130
    e = t.estado()
    assert not e["alternada"] and e["cursor"]
    assert t.terminal_devolvido()
