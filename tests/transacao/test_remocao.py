"""Removing an installation with --remover: the program, the installer copy
and markers, the shortcut and the registry line go; the data folders,
"copias" and the log stay byte for byte, links leading out are removed
without being followed, and other installations are left alone."""
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from apoio.terminal import junto
from conftest import (PACOTE, PRODUTO, arvore, mensagens_do_log, montar_instalacao, registro,
                      texto_do_atalho, topo)

GUARDADOS = {"db", "DB-Backup", "copias"}
OUTRAS = "a-domia\t/srv/a-domia\nvinora-clin\t/srv/outra-vinora\n"
ATALHO_DE_OUTRO = "[Desktop Entry]\nType=Application\nName=a-domia\nPath=/srv/a-domia\n"


@pytest.fixture
def montada(casa, bin_instalador, publicar, roda, tmp_path):
    raiz = casa / "Sistemas" / "VinoraClin"
    return montar(raiz, casa, bin_instalador, publicar, roda, tmp_path / "fora")


def montar(raiz, casa, bin_instalador, publicar, roda, fora):
    programa = montar_instalacao(raiz, bin_instalador)
    publicar(PRODUTO, "2.0.0", PACOTE)
    r = roda("--sim", programa=programa, env={"HOME": str(casa)})
    assert r.returncode == 0, r.stderr.decode()
    # Decoys outside, reached by links from the program and from the data.
    (fora / "pasta").mkdir(parents=True)
    (fora / "pasta" / "importante.txt").write_text("não apague")
    (fora / "arquivo.txt").write_text("também não")
    os.symlink(fora / "pasta", raiz / "lib" / "para-fora")
    os.symlink(fora / "pasta", raiz / "fora")
    os.symlink(fora / "arquivo.txt", raiz / "arquivo-fora")
    os.symlink(fora / "pasta", raiz / "db" / "ligada")
    # Another product and another folder of this one.
    arquivo = casa / ".config" / "Quorbit" / "instalacoes.txt"
    arquivo.write_text(OUTRAS + arquivo.read_text())
    aplicativos = casa / ".local" / "share" / "applications"
    (aplicativos / "quorbit-a-domia.desktop").write_text(ATALHO_DE_OUTRO)
    return raiz, programa, fora, arvore(raiz), arvore(fora)


def so_ficou_o_guardado(raiz, antes, casa, fora, fora_antes):
    assert sorted(os.listdir(raiz)) == sorted(GUARDADOS | {"instalador"})
    assert arvore(raiz) == {**topo(antes, GUARDADOS), "instalador": antes["instalador"],
                            "instalador/instalador.log": arvore(raiz)["instalador/instalador.log"]}
    assert mensagens_do_log(raiz)[-2:] == [f"== Vinora Clin (linux): remoção em {raiz}",
                                           "removido"]
    assert arvore(fora) == fora_antes
    assert registro(casa) == OUTRAS
    aplicativos = casa / ".local" / "share" / "applications"
    assert sorted(os.listdir(aplicativos)) == ["quorbit-a-domia.desktop"]
    assert (aplicativos / "quorbit-a-domia.desktop").read_text() == ATALHO_DE_OUTRO


def relatorio(raiz):
    return (f"O Vinora Clin foi removido de {raiz}.\nFicaram:\n  {raiz}/DB-Backup\n"
            f"  {raiz}/copias\n  {raiz}/db\n  {raiz}/instalador/instalador.log\n")


@pytest.mark.parametrize("como", ["copia", "raiz", "geral"])
def test_remover_no_console(roda, casa, montada, como):
    raiz, programa, fora, antes, fora_antes = montada
    args = {"copia": ([], programa), "raiz": (["--raiz", raiz, "--produto", PRODUTO], None),
            "geral": (["--produto", PRODUTO], None)}[como]
    r = roda("--remover", *args[0], programa=args[1], entrada="s\n\n")
    saida = r.stdout.decode()
    assert r.returncode == 0, r.stderr.decode()
    assert saida.startswith(
        f"== Remover o Vinora Clin (linux) ==\n\nPasta do sistema : {raiz}\n"
        "Os dados (db e db-backup) e as cópias em copias/ ficam nesta pasta. O programa, a cópia "
        "do instalador, os atalhos e o registro da instalação são apagados.\n"
        f"Remover o Vinora Clin de {raiz}? [s/N] \n" + relatorio(raiz))
    so_ficou_o_guardado(raiz, antes, casa, fora, fora_antes)


def test_remover_com_sim_nao_pergunta(roda, casa, montada):
    raiz, programa, fora, antes, fora_antes = montada
    r = roda("--remover", "--sim", programa=programa)
    assert r.returncode == 0 and "[s/N]" not in r.stdout.decode()
    assert r.stdout.decode().endswith(relatorio(raiz))
    so_ficou_o_guardado(raiz, antes, casa, fora, fora_antes)


def test_recusar_nao_muda_nada(roda, casa, montada):
    raiz, programa, fora, antes, _ = montada
    registrado = registro(casa)
    r = roda("--remover", programa=programa, entrada="n\n\n")
    assert r.returncode == 0 and "[s/N] Cancelado.\n" in r.stdout.decode()
    assert arvore(raiz) == antes and registro(casa) == registrado


def test_remover_na_tela(terminal, curta, bin_instalador, publicar, roda, tmp_path):
    casa = curta / "casa"
    raiz = casa / "Sistemas" / "VinoraClin"
    raiz, _, fora, antes, fora_antes = montar(raiz, casa, bin_instalador, publicar, roda,
                                               tmp_path / "fora")
    env = {"HOME": str(casa), "TMPDIR": str(curta / "tmp"), "TERM": "xterm"}
    t = terminal().rodar([bin_instalador, "--remover", "--produto", PRODUTO], env=env)
    assert t.esperar_quadro("Remover o Vinora Clin") == junto(
        f"Remover o Vinora Clin desta pasta?\n  {raiz}\n\nOs dados (db e db-backup) e as cópias "
        "em copias/ ficam nesta pasta. O programa, a cópia do instalador, os atalhos e o "
        "registro da instalação são apagados. < Remover > < Cancelar >")
    t.teclas("Left", "Enter")
    texto = t.esperar_quadro("Removido")
    assert texto == junto(relatorio(raiz) + " < OK >")
    t.teclas("Enter")
    assert t.esperar_fim() == 0
    t.esperar(f"{raiz}/instalador/instalador.log")
    so_ficou_o_guardado(raiz, antes, casa, fora, fora_antes)


def test_remover_pela_escolha_no_console(roda, casa, montada):
    raiz, programa, fora, antes, fora_antes = montada
    r = roda(entrada="6\ns\n\n")
    saida = r.stdout.decode()
    assert r.returncode == 0, r.stderr.decode()
    assert (f"  1) Vinora Clin  -  2.0.0, já é a mais nova  ({raiz})\n" in saida and
            f"  6) Vinora Clin  -  2.0.0  ->  Remover  ({raiz})\n"
            "Digite o número (Enter cancela): == Remover o Vinora Clin (linux) ==\n" in saida)
    assert saida.endswith(f"Remover o Vinora Clin de {raiz}? [s/N] \n" + relatorio(raiz) +
                          "\nPressione Enter para fechar.")
    so_ficou_o_guardado(raiz, antes, casa, fora, fora_antes)


def test_remover_pela_escolha_na_tela(terminal, curta, bin_instalador, publicar, roda, tmp_path):
    casa = curta / "casa"
    raiz, _, fora, antes, fora_antes = montar(casa / "Sistemas" / "VinoraClin", casa,
                                              bin_instalador, publicar, roda, tmp_path / "fora")
    env = {"HOME": str(casa), "TMPDIR": str(curta / "tmp"), "TERM": "xterm"}
    t = terminal().rodar([bin_instalador], env=env)
    t.esperar("O que você quer fazer?")
    assert [l for l in t.tela() if "Remover" in l][0].split("│")[1].strip().startswith(
        "Vinora Clin         2.0.0  ->  Remover  (")
    t.teclas("Up", "Enter")  # the last line
    assert t.esperar_quadro("Remover o Vinora Clin").startswith(
        junto(f"Remover o Vinora Clin desta pasta?\n  {raiz}\n"))
    t.teclas("Left", "Enter")
    assert t.esperar_quadro("Removido") == junto(relatorio(raiz) + " < OK >")
    t.teclas("Enter")
    assert t.esperar_fim() == 0
    so_ficou_o_guardado(raiz, antes, casa, fora, fora_antes)


def test_cancelar_na_tela_e_o_botao_inicial(terminal, curta, bin_instalador, publicar, roda,
                                            tmp_path):
    casa = curta / "casa"
    raiz, _, _, antes, _ = montar(casa / "VinoraClin", casa, bin_instalador, publicar, roda,
                                  tmp_path / "fora")
    env = {"HOME": str(casa), "TMPDIR": str(curta / "tmp"), "TERM": "xterm"}
    t = terminal().rodar([bin_instalador, "--remover", "--produto", PRODUTO], env=env)
    t.esperar_quadro("Remover o Vinora Clin")
    t.teclas("Enter")
    assert t.esperar_fim() == 0
    assert arvore(raiz) == antes


def test_atalho_de_outra_pasta_fica(roda, casa, montada):
    raiz, programa, *_ = montada
    atalho = casa / ".local/share/applications/quorbit-vinora-clin.desktop"
    atalho.write_text(texto_do_atalho("/srv/outra-vinora"))
    assert roda("--remover", "--sim", programa=programa).returncode == 0
    assert atalho.read_text() == texto_do_atalho("/srv/outra-vinora")


@pytest.mark.parametrize("args,mensagem", [
    (["--raiz", "{casa}"], "a pasta {casa} é a pasta pessoal ou o disco inteiro; remova o "
                           "Vinora Clin à mão."),
    (["--raiz", "{casa}/a-domia"], "a pasta {casa}/a-domia não tem o Vinora Clin instalado."),
    (["--raiz", "{casa}/nada"], "a pasta do sistema não existe: {casa}/nada"),
    ([], "não encontrei o Vinora Clin instalado; diga a pasta com --raiz PASTA."),
])
def test_recusa_o_que_nao_e_a_instalacao(roda, casa, args, mensagem):
    (casa / "a-domia" / "instalador").mkdir(parents=True)
    (casa / "a-domia" / "instalador" / "produto.txt").write_text("a-domia\n")
    (casa / "a-domia" / "vinoraclin.sh").write_text("")
    (casa / "guardado.txt").write_text("meu")
    antes = arvore(casa)
    r = roda("--remover", "--sim", "--produto", PRODUTO, *[a.format(casa=casa) for a in args])
    assert r.returncode == 1
    # Without --raiz no folder was ever chosen: the user's own log keeps it.
    log = casa / ".local" / "state" / "Quorbit" / "instalador.log"
    detalhes = "" if args else f"Os detalhes estão em:\n  {log}\n"
    assert r.stderr.decode() == (f"\nERRO: {mensagem.format(casa=casa)}\nNada foi alterado no "
                                 "sistema (os dados em db e db-backup nunca são tocados).\n" +
                                 detalhes)
    depois = arvore(casa)
    assert {k: v for k, v in depois.items() if not k.startswith(".local")} == antes
    assert (".local/state/Quorbit/instalador.log" in depois) == (not args)


def test_duas_instalacoes_pede_a_pasta(roda, casa, montada):
    raiz, *_ = montada
    outra = casa / "VinoraClin"
    shutil.copytree(raiz, outra, symlinks=True)
    r = roda("--remover", "--sim", "--produto", PRODUTO)
    assert r.returncode == 1
    assert (f"o Vinora Clin está instalado em mais de uma pasta ({outra}, {raiz}); diga qual com "
            "--raiz PASTA.") in r.stderr.decode()


def test_o_que_nao_sai_e_listado(bin_instalador):
    """Run as an unprivileged user (root removes everything) who owns the
    installation but not one folder inside it."""
    base = Path(tempfile.mkdtemp())
    try:
        raiz = base / "casa" / "VinoraClin"
        programa = montar_instalacao(raiz, bin_instalador)
        (raiz / "lib" / "travada").mkdir()
        (raiz / "lib" / "travada" / "x.so").write_text("x")
        for p in [base, *base.rglob("*")]:
            if p.parent != raiz / "lib" / "travada" and p != raiz / "lib" / "travada":
                os.chown(p, 65534, 65534, follow_symlinks=False)
        r = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                            programa, "--remover", "--sim"], capture_output=True, timeout=60,
                           env={"PATH": "/usr/bin:/bin", "HOME": str(base / "casa"),
                                "LANG": "C.UTF-8"})
        assert r.returncode == 1
        assert r.stderr.decode() == (f"\nERRO: Não consegui remover:\n  {raiz}/lib "
                                     "(Permission denied)\n")
        assert r.stdout.decode().startswith("== Remover o Vinora Clin")
        assert f"\nRemovi o que pude do Vinora Clin em {raiz}.\nFicaram:\n" in r.stdout.decode()
        assert sorted(os.listdir(raiz)) == ["DB-Backup", "copias", "db", "instalador", "lib"]
        assert mensagens_do_log(raiz)[-1] == f"não removido: {raiz}/lib (Permission denied)"
    finally:
        shutil.rmtree(base)
