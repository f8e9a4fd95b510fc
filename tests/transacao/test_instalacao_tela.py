"""The transaction in the full-screen face, in a real terminal (tmux): the
download's progress, the final report in both variants, and the failure
notices."""
import os
import shlex
import shutil
import stat
import tempfile
import time
from pathlib import Path

import pytest

from apoio.terminal import Terminal
from conftest import (INSTALADOS, PACOTE, PRODUTO, SCRIPT, URL_DO_PACOTE, arvore, copia_datada,
                      esperar_arquivo, lancador, mensagens_do_log, montar_instalacao, nao_abriu,
                      registro, texto_do_atalho, topo, validar_atalho)


@pytest.fixture
def curta():
    """Short scratch paths, so that the dialogs never have to cut a path."""
    pasta = Path(tempfile.mkdtemp(prefix="ti-", dir="/tmp"))
    (pasta / "casa").mkdir()
    (pasta / "tmp").mkdir()
    yield pasta
    shutil.rmtree(pasta, ignore_errors=True)


@pytest.fixture
def terminal(ambiente, curta, tmp_path, bin_instalador):
    abertos = []

    def abrir(*args, programa=None):
        env = dict(ambiente, HOME=str(curta / "casa"), TMPDIR=str(curta / "tmp"), TERM="xterm")
        t = Terminal([str(programa or bin_instalador), *args], env, tmp_path / "tmux")
        abertos.append(t)
        return t
    yield abrir
    for t in abertos:
        t.fechar()


def junto(texto):
    return " ".join(texto.split())


def quadro(t):
    """(title, text) of the frame on screen, the text's white space collapsed."""
    titulo, partes, dentro = None, [], False
    for linha in t.tela():
        if "┌" in linha:
            titulo, dentro = linha.strip(" ┌┐─"), True
        elif "└" in linha and dentro:
            break
        elif dentro and linha.count("│") >= 2:
            partes.append(linha.split("│")[1])
    return titulo, junto(" ".join(partes))


def esperar_quadro(t, titulo, tempo=30):
    limite = time.monotonic() + tempo
    while time.monotonic() < limite:
        achado = quadro(t)
        if achado[0] == titulo:
            return achado[1]
        time.sleep(0.05)
    raise AssertionError(f"o quadro {titulo!r} não apareceu\n{t.texto()}")


def gravar_saida(t, arquivo):
    """Keeps every byte the pane receives: what is printed after the screen
    closes can scroll out of a captured screen when the pane dies."""
    t._tmux("pipe-pane", "-o", "-t", "s", f"cat > {shlex.quote(str(arquivo))}")
    return arquivo


def depois_da_tela(arquivo, esperado, tempo=15):
    """What the program wrote after leaving the alternate screen, once it
    holds `esperado` (the pipe may lag behind the pane)."""
    limite = time.monotonic() + tempo
    while True:
        dados = arquivo.read_bytes() if arquivo.exists() else b""
        resto = dados[dados.rfind(b"\x1b[?1049l") + len(b"\x1b[?1049l"):].decode(errors="replace")
        resto = resto.replace("\r\n", "\n")
        if esperado in resto or time.monotonic() > limite:
            return resto
        time.sleep(0.05)


def terminou(t, status):
    assert t.esperar_fim() == status
    assert not t.tela_alternativa()
    modos = t.modos_depois().split()
    assert "icanon" in modos and "echo" in modos


def test_atualizacao_na_tela(terminal, curta, bin_instalador, publicar, site):
    casa = curta / "casa"
    raiz = curta / "sis"
    programa = montar_instalacao(raiz, bin_instalador)
    doc = publicar(PRODUTO, "2.0.0", PACOTE, topo="VinoraClin")
    site.falhas[URL_DO_PACOTE] = {"atraso": 1.5}  # time to see the progress
    antes = arvore(raiz)

    t = terminal(programa=programa)
    saida = gravar_saida(t, curta / "saida")
    esperar_quadro(t, "Atualização")
    t.teclas("Enter")
    total = f"{doc['pacote']['tamanho'] / 1048576:.1f}"
    assert esperar_quadro(t, "Baixando").startswith(junto(
        f"Baixando o Vinora Clin 2.0.0...\n0.0 de {total} MB") + " ░")
    assert esperar_quadro(t, "Pronto!") == junto(
        "O Vinora Clin foi atualizado para a versão 2.0.0. Ele vai abrir agora. < OK >")
    t.teclas("Enter")
    terminou(t, 0)
    # Printed once the screen closed.
    assert depois_da_tela(saida, "Abrindo") == "Abrindo o Vinora Clin ...\n"
    assert esperar_arquivo(casa / "abriu-2.0.0") == f"{raiz}\n"

    assert (raiz / SCRIPT).read_text() == lancador("2.0.0")
    assert arvore(raiz / "db") == {k[3:]: v for k, v in antes.items() if k.startswith("db/")}
    datada = copia_datada(raiz)
    assert arvore(datada) == topo(antes, {"db", "DB-Backup"})
    assert arvore(raiz / "copias" / "programa-anterior") == topo(
        antes, {SCRIPT, "lib", "leia-me.txt", "atalho"})
    assert mensagens_do_log(raiz) == [
        f"== Vinora Clin (linux): atualização de 1.0.0 para 2.0.0 em {raiz}",
        f"cópia de db: 3 arquivos, 0.3 MB -> {datada}",
        f"cópia de DB-Backup: 1 arquivos, 0.0 MB -> {datada}",
        f"programa anterior guardado em {raiz}/copias/programa-anterior (0.0 MB)",
        f"instalado: {INSTALADOS} arquivos; versão 2.0.0",
        "atalhos (Linux): 1",
    ]
    assert (raiz / "instalador" / "versao.txt").read_text() == "2.0.0\n"
    assert registro(casa) == f"vinora-clin\t{raiz}\n"
    validar_atalho(casa / ".local/share/applications/quorbit-vinora-clin.desktop")
    assert not (raiz / "instalador" / "tmp-atualizacao").exists()


@pytest.mark.parametrize("teclas,abre", [(["Enter"], True), (["Right", "Enter"], False),
                                         (["Escape"], False)])
def test_instalacao_nova_na_tela(terminal, curta, bin_instalador, publicar, teclas, abre):
    casa = curta / "casa"
    raiz = casa / "VinoraClin"
    publicar(PRODUTO, "2.0.0", {SCRIPT: ("modo", 0o755, lancador("2.0.0")), "lib/a.so": "a"})
    t = terminal("--produto", PRODUTO)
    saida = gravar_saida(t, curta / "saida")
    esperar_quadro(t, "Instalar o Vinora Clin")
    t.teclas("Enter")
    assert esperar_quadro(t, "Pronto!") == junto(
        f"O Vinora Clin 2.0.0 foi instalado em:\n  {raiz}\n\nPara abrir: {raiz}/{SCRIPT}\n"
        "Os dados (db e db-backup) ficam nesta mesma pasta.\n"
        f"Para atualizar no futuro, rode o instalador que ficou em:\n  {raiz}/instalador"
        " < Abrir agora > < Fechar >")
    t.teclas(*teclas)
    terminou(t, 0)
    resumo = f"Vinora Clin 2.0.0 instalado em {raiz}\nPara abrir: {raiz}/{SCRIPT}\n"
    abrindo = "Abrindo o Vinora Clin ...\n"
    assert depois_da_tela(saida, resumo + (abrindo if abre else "")) == resumo + (
        abrindo if abre else "")
    if abre:
        assert esperar_arquivo(casa / "abriu-2.0.0") == f"{raiz}\n"
    else:
        assert nao_abriu(casa, "2.0.0")

    copia = raiz / "instalador" / "instalador"
    assert copia.read_bytes() == bin_instalador.read_bytes()
    assert stat.S_IMODE(copia.stat().st_mode) == 0o755
    atalho = casa / ".local/share/applications/quorbit-vinora-clin.desktop"
    assert atalho.read_text() == texto_do_atalho(raiz)
    validar_atalho(atalho)
    assert os.listdir(curta / "tmp") == []


def test_aplicacao_que_falha_na_tela(terminal, curta, bin_instalador, publicar):
    raiz = curta / "sis"
    programa = montar_instalacao(raiz, bin_instalador)
    (raiz / "plugins" / "cheia").mkdir(parents=True)
    publicar(PRODUTO, "2.0.0", dict(PACOTE, plugins="um arquivo"))
    t = terminal(programa=programa)
    saida = gravar_saida(t, curta / "saida")
    esperar_quadro(t, "Atualização")
    t.teclas("Enter")
    texto = esperar_quadro(t, "Atenção")
    datada = copia_datada(raiz)
    falha = ("1 arquivo(s) não puderam ser copiados. O primeiro:\n"
             f"  {raiz}/plugins: Directory not empty\n\n"
             "A versão anterior foi restaurada: o Vinora Clin continua como estava.\n"
             "Feche o Vinora Clin e rode este instalador de novo.\n"
             f"Seus dados (db e db-backup) estão intactos (e há uma cópia em {datada}); "
             "a versão registrada continua 1.0.0.")
    assert texto == junto(falha + " < Fechar >")
    t.teclas("Enter")
    terminou(t, 2)
    assert depois_da_tela(saida, "continua 1.0.0.\n") == "\nATENÇÃO: " + falha + "\n"
    assert (raiz / SCRIPT).read_text() == lancador("1.0.0")
    assert mensagens_do_log(raiz)[-1] == "versão anterior restaurada"
    assert nao_abriu(curta / "casa", "1.0.0", espera=0)


def test_download_que_falha_na_tela(terminal, curta, bin_instalador, publicar, site):
    raiz = curta / "sis"
    programa = montar_instalacao(raiz, bin_instalador)
    publicar(PRODUTO, "2.0.0", PACOTE)
    site.falhas[URL_DO_PACOTE] = {"status": 404}
    antes = arvore(raiz)
    t = terminal(programa=programa)
    esperar_quadro(t, "Atualização")
    t.teclas("Enter")
    assert "o download falhou. Confira a internet e tente de novo." in esperar_quadro(
        t, "Não deu certo")
    t.teclas("Enter")
    terminou(t, 1)
    depois = arvore(raiz)
    antes.pop("instalador/instalador.log", None)
    depois.pop("instalador/instalador.log")
    assert depois == antes
    assert mensagens_do_log(raiz)[-1] == "ERRO: o download falhou. Confira a internet e tente de novo."
    assert not (raiz / "instalador" / "tmp-atualizacao").exists()
