"""The user's own log: a failure of the general installer or the chooser
before any installation's folder is chosen is kept there, and the message
names it; a folder or file that is not the user's own is never written
through, and never fails the run."""
import os
import re
import stat

import pytest

from apoio.programa import copiar_instalador
from apoio.terminal import junto

NOTA = "Nada foi alterado no sistema (os dados em db e db-backup nunca são tocados)."
CONSULTA = "não consegui consultar a versão nova. Confira a internet e tente de novo."
RECUSADA = "o site recusou a conexão (o servidor não está no ar?)."
FALHA = f"\nERRO: {CONSULTA}\nMotivo: {RECUSADA}\n{NOTA}\n"


def nomeado(log):
    return f"Os detalhes estão em:\n  {log}\n"


def mensagens(log):
    mensagens = []
    for linha in log.read_text().splitlines():
        m = re.fullmatch(r"\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] (.*)", linha)
        assert m, linha
        mensagens.append(m.group(1))
    return mensagens


def modo(caminho):
    return stat.S_IMODE(os.lstat(caminho).st_mode)


@pytest.mark.parametrize("estado,onde", [
    (None, ".local/state"),
    ("{casa}/estado", "estado"),
    ("relativo/estado", ".local/state"),  # not absolute: ignored
    ("", ".local/state"),
])
def test_falha_do_instalador_geral_fica_no_log_do_usuario(roda, casa, estado, onde):
    """No site answers: the general installer fails before any folder is
    chosen. Each run adds its lines, headed by the product."""
    env = {"XDG_STATE_HOME": estado.format(casa=casa) if estado is not None else None}
    log = casa / onde / "Quorbit" / "instalador.log"
    for vez in (1, 2):
        r = roda("--sim", "--produto", "a-domia", env=env)
        assert r.returncode == 1
        assert r.stderr.decode().endswith(FALHA + nomeado(log)), r.stderr.decode()
        linhas = mensagens(log)
        assert linhas.count("== Instalador Quorbit  -  a-domia") == vez
        assert linhas[-2:] == [f"ERRO: {CONSULTA}", f"Motivo: {RECUSADA}"]
    # curl's own line is kept there, not shown.
    assert any(l.startswith("curl: ") for l in linhas)
    assert modo(log) == 0o600
    for pasta in (log.parent, log.parent.parent):
        assert modo(pasta) == 0o700
    # Nothing of the product was made.
    assert not (casa / "a-domia").exists()


def test_falha_da_escolha_fica_no_log_do_usuario(roda, casa, publicar):
    """A product picked in the chooser whose document turns out unusable."""
    publicar("a-credi", "1.0.0", {"acredi.sh": ""}, ajustar=lambda d: d["pacote"].update(
        assinatura=""))
    log = casa / ".local" / "state" / "Quorbit" / "instalador.log"
    r = roda(entrada="4\n\n")
    assert "  4) a-credi  -  não instalado  ->  Instalar 1.0.0" in r.stdout.decode()
    assert r.returncode == 1
    mensagem = "o pacote não vem assinado; por segurança não instalo."
    assert r.stderr.decode().endswith(
        f"\nERRO: {mensagem}\n{NOTA}\n" + nomeado(log))
    assert mensagens(log)[-2:] == ["== Instalador Quorbit  -  a-credi", f"ERRO: {mensagem}"]


def test_o_que_nao_vai_para_o_log_do_usuario(roda, casa, bin_instalador):
    """A usage error, a check, and a run inside an installation (which has
    its own log) leave the user's log alone."""
    raiz = casa / "sis"
    (raiz / "instalador").mkdir(parents=True)
    (raiz / "instalador" / "versao.txt").write_text("1.0.0\n")
    programa = copiar_instalador(bin_instalador, raiz / "instalador")
    rodadas = [
        roda("--sim", "--produto", "nada"),
        roda("--sim", "--so-verificar", "--produto", "a-domia"),
        roda("--sim", "--produto", "a-domia", programa=programa),
    ]
    for r in rodadas:
        assert r.returncode == 1
        assert "Os detalhes" not in r.stderr.decode()
    assert not (casa / ".local").exists()


def plantar(casa, como, fora):
    """Something in the user's log's way that must not be written through."""
    quorbit = casa / ".local" / "state" / "Quorbit"
    if como == "link no lugar do log":
        quorbit.mkdir(parents=True)
        (quorbit / "instalador.log").symlink_to(fora / "alvo")
    elif como == "link no lugar da pasta":
        quorbit.parent.mkdir(parents=True)
        quorbit.symlink_to(fora)
    elif como == "pasta de outro usuário":
        quorbit.mkdir(parents=True)
        os.chown(quorbit, 65534, 65534)
    elif como == "pasta que outros podem escrever":
        quorbit.mkdir(parents=True)
        quorbit.chmod(0o777)
    elif como == "arquivo no lugar da pasta de estado":
        (casa / ".local").mkdir()
        (casa / ".local" / "state").write_text("não é pasta")
    elif como == "pasta no lugar do log":
        (quorbit / "instalador.log").mkdir(parents=True)


@pytest.mark.parametrize("como", [
    "link no lugar do log", "link no lugar da pasta", "pasta de outro usuário",
    "pasta que outros podem escrever", "arquivo no lugar da pasta de estado",
    "pasta no lugar do log",
])
def test_log_do_usuario_que_nao_e_dele(roda, casa, tmp_path, como):
    """Root included: what is not the user's own is never written through;
    the run fails as it would anyway, and names no log."""
    fora = tmp_path / "fora"
    fora.mkdir()
    (fora / "alvo").write_text("de outro\n")
    plantar(casa, como, fora)
    r = roda("--sim", "--produto", "a-domia")
    assert r.returncode == 1
    assert r.stderr.decode().endswith(FALHA), r.stderr.decode()
    assert (fora / "alvo").read_text() == "de outro\n"
    assert os.listdir(fora) == ["alvo"]


def test_falha_na_tela_nomeia_o_log_do_usuario(na_tela, curta):
    log = curta / "casa" / ".local" / "state" / "Quorbit" / "instalador.log"
    t = na_tela("--produto", "a-domia")
    quadro = t.esperar_quadro("Não deu certo")
    assert quadro == junto(f"{CONSULTA}\nMotivo: {RECUSADA}\n\n{NOTA}\n{nomeado(log)} < Fechar >")
    t.teclas("Enter")
    assert t.esperar_fim() == 1
    assert mensagens(log)[-2:] == [f"ERRO: {CONSULTA}", f"Motivo: {RECUSADA}"]
