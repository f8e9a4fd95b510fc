"""Whole sessions driven as a person would, in a real terminal: the general
installer and its chooser, a change of folder, an update from the installed
copy, a refused signature and a failed application that is rolled back."""
import os
import time

import pytest

from apoio.programa import copiar_instalador

LANCADORES = {"vinora-clin": "vinoraclin.sh", "a-domia": "adomia.sh", "a-fisco": "afisco.sh",
              "a-credi": "acredi.sh", "atarvo-impressor": "a-tarvo-impressor.sh"}


def produto(id, versao):
    """A small product whose launcher records each start in HOME."""
    return {
        LANCADORES[id]: ("modo", 0o755, f'#!/bin/sh\necho "{id} {versao} $(pwd)" >> "$HOME/abertos"\n'),
        "lib/programa.bin": os.urandom(3000),
        "lib/versao.txt": versao + "\n",
        "doc/LEIA-ME.txt": f"{id} {versao}\n",
    }


def esperar_abertura(casa, tempo=15):
    arquivo = casa / "abertos"
    limite = time.monotonic() + tempo
    while time.monotonic() < limite:
        if arquivo.exists() and arquivo.read_text().endswith("\n"):
            return arquivo.read_text()
        time.sleep(0.05)
    raise AssertionError("o produto não foi aberto")


@pytest.fixture
def casa_curta(curta):
    return curta / "casa"


@pytest.fixture
def geral(bin_instalador, casa_curta):
    """The installer as a user downloads it: outside any installation."""
    return copiar_instalador(bin_instalador, casa_curta / "Downloads")


def test_instalador_geral_escolhe_instala_e_abre(na_tela, geral, casa_curta, publicar):
    for id in LANCADORES:
        publicar(id, "1.0.0", produto(id, "1.0.0"))
    t = na_tela(programa=geral)
    t.esperar("O que você quer fazer?")
    tela = t.texto()
    assert "a-credi" in tela and "não instalado  ->  Instalar 1.0.0" in tela
    t.teclas("Down", "Down", "Down", "Enter")  # a-credi

    t.esperar("Vai ser instalado o a-credi 1.0.0 na pasta:")
    titulo, texto = t.quadro()
    assert titulo == "Instalar o a-credi"
    assert f"{casa_curta}/a-credi" in texto
    assert "Os dados (db e db-backup) ficam nesta mesma pasta." in texto
    assert "Novidades" not in texto
    assert "< Instalar >" in t.texto() and "< Mudar a pasta >" in t.texto()
    t.teclas("Enter")

    t.esperar("Pronto!")
    titulo, texto = t.quadro()
    assert f"O a-credi 1.0.0 foi instalado em: {casa_curta}/a-credi" in texto
    assert f"Para abrir: {casa_curta}/a-credi/acredi.sh" in texto
    assert f"rode o instalador que ficou em: {casa_curta}/a-credi/instalador" in texto
    t.teclas("Enter")  # Abrir agora

    assert t.esperar_fim() == 0
    assert not t.estado()["alternada"]
    tela = t.texto()
    assert f"a-credi 1.0.0 instalado em {casa_curta}/a-credi" in tela
    assert esperar_abertura(casa_curta) == f"a-credi 1.0.0 {casa_curta}/a-credi\n"
    assert (casa_curta / "a-credi" / "instalador" / "versao.txt").read_text() == "1.0.0\n"
    assert (casa_curta / "a-credi" / "instalador" / "instalador").read_bytes() == geral.read_bytes()
    assert (casa_curta / ".local/share/applications/quorbit-a-credi.desktop").exists()


def test_mudar_a_pasta_antes_de_instalar(na_tela, geral, casa_curta, publicar):
    publicar("a-fisco", "1.0.0", produto("a-fisco", "1.0.0"))
    t = na_tela("--produto", "a-fisco", programa=geral)
    t.esperar("Vai ser instalado o a-fisco 1.0.0")
    t.teclas("Right", "Enter")  # Mudar a pasta
    t.esperar("Em que pasta instalar o a-fisco?")
    assert "Digite a pasta   ←→ move   Enter confirma   Esc volta" in t.texto()
    t.teclas(*["BSpace"] * len("a-fisco"))
    t.digita("Notas Fiscais")
    t.teclas("Enter")

    t.esperar(f"{casa_curta}/Notas Fiscais")
    titulo, texto = t.quadro()
    assert titulo == "Instalar o a-fisco"
    t.teclas("Enter")
    t.esperar("Pronto!")
    t.teclas("Right", "Enter")  # Fechar: the product stays closed
    assert t.esperar_fim() == 0
    assert (casa_curta / "Notas Fiscais" / "afisco.sh").exists()
    assert not (casa_curta / "a-fisco").exists()
    time.sleep(0.5)
    assert not (casa_curta / "abertos").exists()


def instalar_sem_perguntas(roda, geral, casa, id, versao):
    r = roda("--sim", "--produto", id, programa=geral, env={"HOME": str(casa)})
    assert r.returncode == 0, r.stderr.decode()
    return casa / {"a-domia": "a-domia", "vinora-clin": "VinoraClin"}[id]


def test_atualizacao_pela_copia_instalada(na_tela, roda, geral, casa_curta, publicar):
    publicar("a-domia", "1.0.0", produto("a-domia", "1.0.0"))
    raiz = instalar_sem_perguntas(roda, geral, casa_curta, "a-domia", "1.0.0")
    (raiz / "db").mkdir()
    (raiz / "db" / "clientes.dat").write_bytes(b"dados do usuario")
    publicar("a-domia", "2.0.0", produto("a-domia", "2.0.0"), notas="Mais rápido.")

    t = na_tela(programa=raiz / "instalador" / "instalador")
    t.esperar("Atualizar o a-domia da versão 1.0.0 para a 2.0.0?")
    titulo, texto = t.quadro()
    assert titulo == "Atualização"
    assert "Seus dados (db e db-backup) NÃO serão alterados" in texto
    assert "Novidades: Mais rápido." in texto
    t.teclas("Enter")  # Atualizar

    t.esperar("Pronto!")
    assert t.quadro()[1] == "O a-domia foi atualizado para a versão 2.0.0. Ele vai abrir agora. < OK >"
    t.teclas("Enter")
    assert t.esperar_fim() == 0
    assert esperar_abertura(casa_curta) == f"a-domia 2.0.0 {raiz}\n"
    assert (raiz / "lib" / "versao.txt").read_text() == "2.0.0\n"
    assert (raiz / "db" / "clientes.dat").read_bytes() == b"dados do usuario"
    copias = sorted((raiz / "copias").iterdir())
    assert [c.name for c in copias][-1] == "programa-anterior"
    assert (copias[0] / "db" / "clientes.dat").read_bytes() == b"dados do usuario"
    assert (raiz / "copias" / "programa-anterior" / "lib" / "versao.txt").read_text() == "1.0.0\n"


def test_assinatura_recusada(na_tela, roda, geral, casa_curta, publicar):
    publicar("a-domia", "1.0.0", produto("a-domia", "1.0.0"))
    raiz = instalar_sem_perguntas(roda, geral, casa_curta, "a-domia", "1.0.0")
    antes = sorted(str(p) for p in raiz.rglob("*"))
    # Signed by the maker's key, but for another version: must not install.
    publicar("a-domia", "2.0.0", produto("a-domia", "2.0.0"), assinar_como=("a-domia", "1.9.0"))

    t = na_tela(programa=raiz / "instalador" / "instalador")
    t.esperar("Atualizar o a-domia da versão 1.0.0 para a 2.0.0?")
    t.teclas("Enter")
    t.esperar("Não deu certo")
    assert t.quadro()[1] == ("a ASSINATURA do pacote não confere. O pacote NÃO foi instalado. "
                             "Nada foi alterado no sistema (os dados em db e db-backup nunca são tocados). "
                             "< Fechar >")
    t.teclas("Enter")
    assert t.esperar_fim() == 1
    tela = t.texto()
    assert "ERRO: a ASSINATURA do pacote não confere. O pacote NÃO foi instalado." in tela
    assert sorted(str(p) for p in raiz.rglob("*") if "instalador.log" not in str(p)) == \
        [p for p in antes if "instalador.log" not in p]
    assert not (raiz / "copias").exists()
    assert (raiz / "lib" / "versao.txt").read_text() == "1.0.0\n"


def test_falha_ao_aplicar_volta_a_versao_anterior(na_tela, roda, geral, casa_curta, publicar):
    publicar("vinora-clin", "1.0.0", produto("vinora-clin", "1.0.0"))
    raiz = instalar_sem_perguntas(roda, geral, casa_curta, "vinora-clin", "1.0.0")
    # The new version has a file where the installation has a non-empty folder.
    (raiz / "lib" / "modulos").mkdir()
    (raiz / "lib" / "modulos" / "antigo.so").write_text("antigo")
    novo = produto("vinora-clin", "2.0.0")
    novo["lib/modulos"] = "agora sou um arquivo"
    publicar("vinora-clin", "2.0.0", novo)

    t = na_tela(programa=raiz / "instalador" / "instalador")
    t.esperar("Atualizar o Vinora Clin da versão 1.0.0 para a 2.0.0?")
    t.teclas("Enter")
    t.esperar("Atenção")
    titulo, texto = t.quadro()
    assert texto.startswith("1 arquivo(s) não puderam ser copiados. O primeiro: "
                            f"{raiz}/lib/modulos: ")
    assert "A versão anterior foi restaurada: o Vinora Clin continua como estava." in texto
    assert "Feche o Vinora Clin e rode este instalador de novo." in texto
    assert texto.endswith("a versão registrada continua 1.0.0. < Fechar >")
    t.teclas("Enter")
    assert t.esperar_fim() == 2
    assert "ATENÇÃO: 1 arquivo(s) não puderam ser copiados." in t.texto()
    assert (raiz / "lib" / "versao.txt").read_text() == "1.0.0\n"
    assert (raiz / "lib" / "modulos" / "antigo.so").read_text() == "antigo"
    assert (raiz / "instalador" / "versao.txt").read_text() == "1.0.0\n"
    log = (raiz / "instalador" / "instalador.log").read_text()
    assert "1 arquivo(s) não copiados; o primeiro: " in log
    assert log.rstrip().endswith("versão anterior restaurada")
