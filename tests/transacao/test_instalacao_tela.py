"""The transaction in the full-screen face, in a real terminal (tmux): the
download's progress, the final report in both variants, and the failure
notices."""
import os
import shutil
import stat

import pytest

from apoio.terminal import junto
from conftest import (INSTALADOS, PACOTE, PRODUTO, SCRIPT, URL_DO_PACOTE, arvore, copia_datada,
                      esperar_arquivo, lancador, mensagens_do_log, montar_instalacao, nao_abriu,
                      registro, texto_do_atalho, topo, validar_atalho)


def depois_da_tela(t, esperado, tempo=15):
    """What the program wrote after the full screen closed, once it holds
    `esperado` (tmux may still be drawing the last bytes)."""
    t.esperar_que(lambda t: esperado in t.escrito(), repr(esperado), tempo)
    return t.escrito()


def terminou(t, status):
    assert t.esperar_fim() == status
    assert not t.estado()["alternada"]
    modos = t.modos_depois().split()
    assert "icanon" in modos and "echo" in modos


def test_atualizacao_na_tela(na_tela, curta, bin_instalador, publicar, site):
    casa = curta / "casa"
    raiz = curta / "sis"
    programa = montar_instalacao(raiz, bin_instalador)
    doc = publicar(PRODUTO, "2.0.0", PACOTE, topo="VinoraClin")
    site.falhas[URL_DO_PACOTE] = {"atraso": 1.5}  # time to see the progress
    antes = arvore(raiz)

    t = na_tela(programa=programa)
    t.esperar_quadro("Atualização")
    t.teclas("Enter")
    total = f"{doc['pacote']['tamanho'] / 1048576:.1f}"
    assert t.esperar_quadro("Baixando").startswith(junto(
        f"Baixando o Vinora Clin 2.0.0...\n0.0 de {total} MB") + " ░")
    assert t.esperar_quadro("Pronto!") == junto(
        "O Vinora Clin foi atualizado para a versão 2.0.0. Ele vai abrir agora. < OK >")
    t.teclas("Enter")
    terminou(t, 0)
    # Printed once the screen closed.
    assert depois_da_tela(t, "Abrindo") == "Abrindo o Vinora Clin ...\n"
    assert esperar_arquivo(casa / "abriu-2.0.0") == f"{raiz}\n"

    assert (raiz / SCRIPT).read_text() == lancador("2.0.0")
    assert arvore(raiz / "db") == {k[3:]: v for k, v in antes.items() if k.startswith("db/")}
    datada = copia_datada(raiz)
    assert arvore(datada) == topo(antes, {"db", "DB-Backup"})
    assert arvore(raiz / "copias" / "programa-anterior") == topo(
        antes, {SCRIPT, "lib", "leia-me.txt", "atalho"})
    assert mensagens_do_log(raiz) == [
        f"== Vinora Clin (linux): atualização de 1.0.0 para 2.0.0 em {raiz}",
        "Sem reaproveitar: o documento da versão não traz índice do pacote.",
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


def test_tecla_digitada_antes_nao_fecha_o_pronto(terminal, curta, bin_instalador, publicar):
    """Esc pressed while the package is unpacked (no dialog reads keys then)
    is dropped when "Pronto!" shows."""
    raiz = curta / "sis"
    programa = montar_instalacao(raiz, bin_instalador)
    publicar(PRODUTO, "2.0.0", PACOTE)
    # The real tar, started a little late so that a key can be typed meanwhile.
    caminho, marca = curta / "bin", curta / "abrindo"
    caminho.mkdir()
    lento = caminho / "tar"
    lento.write_text(f'#!/bin/sh\n[ "$1" = -xzf ] && echo > {marca} && sleep 1.5\n'
                     f'exec {shutil.which("tar")} "$@"\n')
    lento.chmod(0o755)
    env = {"HOME": str(curta / "casa"), "TMPDIR": str(curta / "tmp"), "TERM": "xterm",
           "PATH": f"{caminho}:{os.environ['PATH']}"}
    t = terminal().rodar([programa], env=env)
    t.esperar_quadro("Atualização")
    t.teclas("Enter")
    assert esperar_arquivo(marca) == "\n"
    t.teclas("Escape")
    t.esperar_quadro("Pronto!")
    # Had the Esc counted, the notice would be gone and the product open by now.
    assert nao_abriu(curta / "casa", "2.0.0")
    assert t.quadro()[0] == "Pronto!" and not t.fim.exists()
    t.teclas("Enter")
    terminou(t, 0)
    assert esperar_arquivo(curta / "casa" / "abriu-2.0.0") == f"{raiz}\n"


@pytest.mark.parametrize("teclas,abre", [(["Enter"], True), (["Right", "Enter"], False),
                                         (["Escape"], False)])
def test_instalacao_nova_na_tela(na_tela, curta, bin_instalador, publicar, teclas, abre):
    casa = curta / "casa"
    raiz = casa / "VinoraClin"
    publicar(PRODUTO, "2.0.0", {SCRIPT: ("modo", 0o755, lancador("2.0.0")), "lib/a.so": "a"})
    t = na_tela("--produto", PRODUTO)
    t.esperar_quadro("Instalar o Vinora Clin")
    t.teclas("Enter")
    assert t.esperar_quadro("Pronto!") == junto(
        f"O Vinora Clin 2.0.0 foi instalado em:\n  {raiz}\n\nPara abrir: {raiz}/{SCRIPT}\n"
        "Os dados (db e db-backup) ficam nesta mesma pasta.\n"
        f"Para atualizar no futuro, rode o instalador que ficou em:\n  {raiz}/instalador"
        " < Abrir agora > < Fechar >")
    t.teclas(*teclas)
    terminou(t, 0)
    resumo = f"Vinora Clin 2.0.0 instalado em {raiz}\nPara abrir: {raiz}/{SCRIPT}\n"
    abrindo = "Abrindo o Vinora Clin ...\n"
    assert depois_da_tela(t, resumo + (abrindo if abre else "")) == resumo + (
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


def test_aplicacao_que_falha_na_tela(na_tela, curta, bin_instalador, publicar):
    raiz = curta / "sis"
    programa = montar_instalacao(raiz, bin_instalador)
    (raiz / "plugins" / "cheia").mkdir(parents=True)
    publicar(PRODUTO, "2.0.0", dict(PACOTE, plugins="um arquivo"))
    t = na_tela(programa=programa)
    t.esperar_quadro("Atualização")
    t.teclas("Enter")
    texto = t.esperar_quadro("Atenção")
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
    assert depois_da_tela(t, "continua 1.0.0.\n") == "\nATENÇÃO: " + falha + "\n"
    assert (raiz / SCRIPT).read_text() == lancador("1.0.0")
    assert mensagens_do_log(raiz)[-1] == "versão anterior restaurada"
    assert nao_abriu(curta / "casa", "1.0.0", espera=0)


def test_download_que_falha_na_tela(na_tela, curta, bin_instalador, publicar, site):
    raiz = curta / "sis"
    programa = montar_instalacao(raiz, bin_instalador)
    publicar(PRODUTO, "2.0.0", PACOTE)
    site.falhas[URL_DO_PACOTE] = {"status": 404}
    antes = arvore(raiz)
    t = na_tela(programa=programa)
    t.esperar_quadro("Atualização")
    t.teclas("Enter")
    assert "o download falhou. Confira a internet e tente de novo." in t.esperar_quadro(
        "Não deu certo")
    t.teclas("Enter")
    terminou(t, 1)
    depois = arvore(raiz)
    antes.pop("instalador/instalador.log", None)
    depois.pop("instalador/instalador.log")
    assert depois == antes
    assert mensagens_do_log(raiz)[-2:] == ["ERRO: o download falhou. Confira a internet e tente de novo.",
                                       "Motivo: o site respondeu com o erro HTTP 404."]
    assert not (raiz / "instalador" / "tmp-atualizacao").exists()


def test_versao_nao_gravada_nao_e_pronto_na_tela(na_tela, curta, bin_instalador, publicar):
    """The new files in place but their version not recorded: no "Pronto!",
    the notice on the full screen and again once it closes, status 2."""
    raiz = curta / "sis"
    programa = montar_instalacao(raiz, bin_instalador)
    publicar(PRODUTO, "2.0.0", PACOTE)
    # A non-empty folder where versao.txt must be written.
    (raiz / "instalador" / "versao.txt").unlink()
    (raiz / "instalador" / "versao.txt").mkdir()
    (raiz / "instalador" / "versao.txt" / "ocupado").write_text("x")

    t = na_tela(programa=programa)
    t.esperar_quadro("Atualização")
    t.teclas("Enter")
    texto = t.esperar_quadro("Atenção")
    assert "Pronto!" not in texto
    t.teclas("Enter")
    terminou(t, 2)
    aviso = (f"ATENÇÃO: os arquivos do Vinora Clin 2.0.0 estão no lugar, mas não consegui gravar "
             f"a versão em {raiz}/instalador/versao.txt: ")
    assert aviso in depois_da_tela(t, "atualizar de novo.")
    assert (raiz / "instalador" / "atualizacao-em-andamento.txt").is_file()
    assert nao_abriu(curta / "casa", "2.0.0", espera=0)