"""A whole installation or update in the console face, from the download to
the final report, against the loopback release site."""
import os
import shutil
import stat
import subprocess

import pytest

from conftest import (INSTALADOS, PACOTE, PRODUTO, SCRIPT, arvore, copia_datada, esperar_arquivo,
                      lancador, mensagens_do_log, montar_instalacao, nao_abriu, registro, topo,
                      texto_do_atalho, validar_atalho)

PROGRAMA = {SCRIPT, "lib", "leia-me.txt", "atalho"}
DADOS = {"db", "DB-Backup"}


def mb(n):
    return f"{n / 1048576:.1f} MB"


@pytest.mark.parametrize("pasta_no_topo", [None, "VinoraClin-2.0.0"])
def test_atualizacao_de_dentro_da_instalacao(roda, casa, instalacao, publicar, pasta_no_topo):
    raiz, programa = instalacao
    (casa / "Desktop").mkdir()  # what the real xdg-user-dir names
    publicar(PRODUTO, "2.0.0", PACOTE, topo=pasta_no_topo)
    antes = arvore(raiz)

    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    saida = r.stdout.decode()
    assert saida.endswith(f"\nPronto! {INSTALADOS} arquivos atualizados. Vinora Clin 2.0.0 "
                          "instalado.\nAbrindo o Vinora Clin ...\n")
    for linha in ("\nBaixando vinora-clin-2.0.0-linux.tar.gz ...\n",
                  "Conferido: tamanho, SHA-256 e assinatura Ed25519 estão corretos.\n",
                  "Guardando uma cópia dos dados (db e db-backup)...\n",
                  "Guardando uma cópia do programa atual (para voltar, se algo falhar)...\n",
                  "Instalando o Vinora Clin 2.0.0...\n"):
        assert linha in saida

    depois = arvore(raiz)
    # The new files are in place; what the package does not have stays.
    assert depois[SCRIPT] == ("arquivo", 0o755, lancador("2.0.0").encode())
    assert depois["lib/nucleo.so"][2] == "núcleo novo".encode()
    assert depois["lib/novo.so"][2] == "só na versão nova".encode()
    assert depois["lib/plugins/p1.so"] == antes["lib/plugins/p1.so"]
    assert depois["leia-me.txt"] == ("arquivo", 0o644, b"leia-me novo")  # was read-only
    assert depois["atalho"] == ("link", "lib/novo.so")
    # Protected names in the package were skipped, in any letter case.
    assert "db/do-pacote.txt" not in depois and "DB" not in depois and "copias/x" not in depois
    assert depois["instalador/instalador"] == antes["instalador/instalador"]
    # The data is untouched, and its dated copy equals it.
    assert topo(depois, DADOS) == topo(antes, DADOS)
    datada = copia_datada(raiz)
    assert arvore(datada) == topo(antes, DADOS)
    assert (raiz / "copias" / "antes-da-atualizacao-20200101-000000" / "db").is_dir()
    # The program copy holds exactly the unprotected top-level entries as they were.
    assert arvore(raiz / "copias" / "programa-anterior") == topo(antes, PROGRAMA)
    # No file of the installation is one of the copies' files: writing into
    # an installed file can never change what was kept.
    def arquivos(entradas):
        return {(a.lstat().st_dev, a.lstat().st_ino) for e in entradas for a in [e, *e.rglob("*")]
                if a.is_file() and not a.is_symlink()}
    guardados = arquivos([raiz / "copias"])
    assert guardados and not guardados & arquivos(e for e in raiz.iterdir() if e.name != "copias")

    assert (raiz / "instalador" / "versao.txt").read_text() == "2.0.0\n"
    assert (raiz / "instalador" / "produto.txt").read_text() == "vinora-clin\n"
    assert registro(casa) == f"vinora-clin\t{raiz}\n"
    for atalho in (casa / ".local/share/applications/quorbit-vinora-clin.desktop",
                   casa / "Desktop/quorbit-vinora-clin.desktop"):
        assert atalho.read_text() == texto_do_atalho(raiz)
        assert stat.S_IMODE(atalho.stat().st_mode) == 0o744
        validar_atalho(atalho)

    dados_bytes = 300000 + 10 + 10  # the link to anexo.pdf counts its target
    assert mensagens_do_log(raiz) == [
        f"== Vinora Clin (linux): atualização de 1.0.0 para 2.0.0 em {raiz}",
        "Sem reaproveitar: o documento da versão não traz índice do pacote.",
        f"cópia de db: 3 arquivos, {mb(dados_bytes)} -> {datada}",
        f"cópia de DB-Backup: 1 arquivos, 0.0 MB -> {datada}",
        f"programa anterior guardado em {raiz}/copias/programa-anterior (0.0 MB)",
        f"instalado: {INSTALADOS} arquivos; versão 2.0.0",
        "atalhos (Linux): 2",
    ]
    assert not (raiz / "instalador" / "tmp-atualizacao").exists()
    # The product started from its folder, with the new launcher.
    assert esperar_arquivo(casa / "abriu-2.0.0") == f"{raiz}\n"


def test_atualizacao_interativa_espera_o_enter(roda, casa, instalacao, publicar):
    raiz, programa = instalacao
    publicar(PRODUTO, "2.0.0", PACOTE)
    r = roda(programa=programa, entrada="s\n\n")
    assert r.returncode == 0, r.stderr.decode()
    assert r.stdout.decode().endswith(
        "instalado.\nAbrindo o Vinora Clin ...\n\nPressione Enter para fechar.")
    assert esperar_arquivo(casa / "abriu-2.0.0") == f"{raiz}\n"
    validar_atalho(casa / ".local/share/applications/quorbit-vinora-clin.desktop")


def test_instalacao_nova_pelo_instalador_geral(roda, casa, publicar, bin_instalador, ambiente):
    publicar(PRODUTO, "2.0.0", {SCRIPT: ("modo", 0o755, lancador("2.0.0")), "lib/a.so": "a"},
             topo="VinoraClin")
    r = roda("--sim", "--produto", PRODUTO)
    assert r.returncode == 0, r.stderr.decode()
    raiz = casa / "VinoraClin"
    assert r.stdout.decode().endswith(
        "\nPronto! 3 arquivos atualizados. Vinora Clin 2.0.0 instalado.\n"
        f"Para abrir: {raiz}/{SCRIPT}\n"
        "Os dados (db e db-backup) ficam nesta mesma pasta. "
        f"Para atualizar no futuro, rode: {raiz}/instalador\n")

    assert (raiz / "lib" / "a.so").read_text() == "a"
    copia = raiz / "instalador" / "instalador"
    assert copia.read_bytes() == bin_instalador.read_bytes()
    assert stat.S_IMODE(copia.stat().st_mode) == 0o755
    assert (raiz / "instalador" / "versao.txt").read_text() == "2.0.0\n"
    assert registro(casa) == f"vinora-clin\t{raiz}\n"
    atalho = casa / ".local/share/applications/quorbit-vinora-clin.desktop"
    assert atalho.read_text() == texto_do_atalho(raiz)
    validar_atalho(atalho)
    assert not (raiz / "copias").exists()  # nothing to keep in a new folder
    assert mensagens_do_log(raiz) == [
        f"== Vinora Clin (linux): instalação nova 2.0.0 em {raiz}",
        "Sem reaproveitar: o documento da versão não traz índice do pacote.",
        "instalado: 3 arquivos; versão 2.0.0",
        "atalhos (Linux): 1",
    ]
    assert os.listdir(ambiente["TMPDIR"]) == []  # the work folder is gone
    assert nao_abriu(casa, "2.0.0")

    # The copy it left behind updates that installation from then on.
    publicar(PRODUTO, "2.1.0", {SCRIPT: ("modo", 0o755, lancador("2.1.0"))})
    r = roda("--sim", programa=copia)
    assert r.returncode == 0, r.stderr.decode()
    assert mensagens_do_log(raiz)[4] == f"== Vinora Clin (linux): atualização de 2.0.0 para 2.1.0 em {raiz}"
    assert esperar_arquivo(casa / "abriu-2.1.0") == f"{raiz}\n"
    assert registro(casa) == f"vinora-clin\t{raiz}\n"


def test_instalador_geral_de_produto_sem_dados(roda, casa, publicar):
    publicar("atarvo-impressor", "1.2.3", {"a-tarvo-impressor.sh": "#!/bin/sh\n"})
    r = roda("--sim", "--produto", "atarvo-impressor")
    raiz = casa / "AtarvoImpressor"
    assert r.returncode == 0, r.stderr.decode()
    assert r.stdout.decode().endswith(
        "\nPronto! 1 arquivos atualizados. a-tarvo Impressor 1.2.3 instalado.\n"
        f"Para abrir: {raiz}/a-tarvo-impressor.sh\n"
        f"Para atualizar no futuro, rode: {raiz}/instalador\n")
    assert "Guardando uma cópia dos dados" not in r.stdout.decode()


def test_atalho_com_icone_e_pasta_com_caracteres_reservados(roda, casa, publicar, bin_instalador,
                                                            ambiente):
    # A folder a user could pick: space, quote, dollar, backquote, backslash.
    raiz = casa / 'Meus "Sistemas" $HOME `x` \\ d\'Ana'
    programa = montar_instalacao(raiz, bin_instalador)
    (raiz / "icone.png").write_bytes(b"\x89PNG\r\n\x1a\n")
    publicar(PRODUTO, "2.0.0", PACOTE)
    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    atalho = casa / ".local/share/applications/quorbit-vinora-clin.desktop"
    validar_atalho(atalho)
    exec_ = (str(raiz).replace("\\", "\\\\\\\\").replace('"', '\\\\"').replace("$", "\\\\$")
             .replace("`", "\\\\`"))
    caminho = str(raiz).replace("\\", "\\\\")
    assert atalho.read_text() == (
        "[Desktop Entry]\nType=Application\nName=Vinora Clin\nComment=consultório de psicologia\n"
        f"Exec=\"{exec_}/{SCRIPT}\"\nPath={caminho}\nTerminal=false\nCategories=Office;\n"
        f"Icon={caminho}/icone.png\n")
    # Launched from the shortcut as a desktop would, it starts the product there.
    # The run itself started it in the background first: wait for that one.
    assert esperar_arquivo(casa / "abriu-2.0.0") == f"{raiz}\n"
    (casa / "abriu-2.0.0").unlink()
    if shutil.which("gio"):
        subprocess.run(["gio", "launch", str(atalho)], env=ambiente, timeout=30, check=True)
        assert esperar_arquivo(casa / "abriu-2.0.0") == f"{raiz}\n"


def test_sem_home_nao_ha_atalho_mas_instala(roda, casa, instalacao, publicar):
    raiz, programa = instalacao
    publicar(PRODUTO, "2.0.0", PACOTE)
    r = roda("--sim", programa=programa, env={"HOME": None, "XDG_CONFIG_HOME": str(casa / "cfg")})
    assert r.returncode == 0, r.stderr.decode()
    assert mensagens_do_log(raiz)[-1] == f"instalado: {INSTALADOS} arquivos; versão 2.0.0"
    assert not (casa / ".local").exists()
    assert (casa / "cfg" / "Quorbit" / "instalacoes.txt").read_text() == f"vinora-clin\t{raiz}\n"


def test_publicado_pela_ferramenta_do_fabricante(roda, casa, instalacao, publicar_do_fabricante,
                                                 tmp_path):
    """The maker's own tool packs, signs and publishes; the installer takes it."""
    origem = tmp_path / "origem"
    (origem / "lib").mkdir(parents=True)
    (origem / SCRIPT).write_text(lancador("2.0.0"))
    (origem / SCRIPT).chmod(0o755)
    (origem / "lib" / "nucleo.so").write_text("do publicar")
    publicar_do_fabricante(origem, "2.0.0")

    raiz, programa = instalacao
    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    assert (raiz / "lib" / "nucleo.so").read_text() == "do publicar"
    assert esperar_arquivo(casa / "abriu-2.0.0") == f"{raiz}\n"
    validar_atalho(casa / ".local/share/applications/quorbit-vinora-clin.desktop")


def test_registro_grande_perde_as_linhas_de_pastas_sem_o_produto(roda, casa, instalacao,
                                                                 publicar):
    """Past its size limit the registry keeps only the lines whose folder
    still holds their product, so the new line is always read back."""
    raiz, programa = instalacao
    publicar(PRODUTO, "2.0.0", PACOTE)
    outra = casa / "outra"
    (outra / "instalador").mkdir(parents=True)
    (outra / "instalador" / "produto.txt").write_text("a-domia\n")
    vazia = casa / "vazia"
    vazia.mkdir()
    arquivo = casa / ".config" / "Quorbit" / "instalacoes.txt"
    arquivo.parent.mkdir(parents=True)
    velhas = "".join(f"a-domia\t{casa}/sumiu/{i:07}\n" for i in range(20000))
    arquivo.write_text(f"a-domia\t{outra}\n{velhas}linha sem tabulação\na-fisco\t{vazia}\n"
                       f"a-fisco\t{outra}\n")
    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    assert registro(casa) == f"a-domia\t{outra}\n{PRODUTO}\t{raiz}\n"


def test_registro_pequeno_fica_como_esta(roda, casa, instalacao, publicar):
    raiz, programa = instalacao
    publicar(PRODUTO, "2.0.0", PACOTE)
    arquivo = casa / ".config" / "Quorbit" / "instalacoes.txt"
    arquivo.parent.mkdir(parents=True)
    arquivo.write_text(f"a-domia\t{casa}/sumiu\n")
    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    assert registro(casa) == f"a-domia\t{casa}/sumiu\n{PRODUTO}\t{raiz}\n"
