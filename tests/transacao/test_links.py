"""Links in packages and in the installation: the package stays inside the
system folder and nothing is written through a link, into the data or
anywhere else."""
import os
import shutil

from conftest import PACOTE, PRODUTO, SCRIPT, arvore, copia_datada, lancador


def isca(tmp_path):
    """A folder outside the installation that must never change."""
    pasta = tmp_path / "isca"
    (pasta / "lib").mkdir(parents=True)
    (pasta / "segredo.txt").write_text("de outra pessoa")
    (pasta / "lib" / "nucleo.so").write_text("alheio")
    return pasta


def test_pacote_que_e_so_um_link_para_fora_nao_traz_o_que_ha_la(roda, instalacao, publicar,
                                                                 tmp_path):
    raiz, programa = instalacao
    fora = isca(tmp_path)
    antes, dados = arvore(fora), arvore(raiz / "db")
    publicar(PRODUTO, "2.0.0", {"VinoraClin": ("link", str(fora))})
    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    assert os.readlink(raiz / "VinoraClin") == str(fora)
    assert not (raiz / "segredo.txt").exists()
    assert (raiz / "lib" / "nucleo.so").read_text() == "núcleo velho"
    assert arvore(fora) == antes and arvore(raiz / "db") == dados


def test_links_de_um_pacote_anterior_nao_levam_o_seguinte_para_fora(roda, instalacao, publicar,
                                                                    tmp_path):
    raiz, programa = instalacao
    fora = isca(tmp_path)
    antes, dados = arvore(fora), arvore(raiz / "db")
    publicar(PRODUTO, "2.0.0", dict(PACOTE, dados=("link", "db"), fora=("link", str(fora))))
    assert roda("--sim", programa=programa).returncode == 0
    assert os.readlink(raiz / "dados") == "db"
    # Both runs may fall in the same second: the first dated copy steps aside.
    copia_datada(raiz).rename(raiz / "copias" / "antes-da-atualizacao-20200202-000000")
    publicar(PRODUTO, "2.1.0", {SCRIPT: ("modo", 0o755, lancador("2.1.0")),
                                "dados/x": "x", "fora/y": "y"})
    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    # The links became real folders; the old links wait in the program copy.
    assert (raiz / "dados" / "x").read_text() == "x" and not (raiz / "dados").is_symlink()
    assert (raiz / "fora" / "y").read_text() == "y" and not (raiz / "fora").is_symlink()
    anterior = raiz / "copias" / "programa-anterior"
    assert os.readlink(anterior / "dados") == "db" and os.readlink(anterior / "fora") == str(fora)
    assert arvore(fora) == antes and arvore(raiz / "db") == dados


def test_pasta_do_programa_que_e_link_para_fora_e_trocada(roda, instalacao, publicar, tmp_path):
    raiz, programa = instalacao
    fora = isca(tmp_path)
    antes, dados = arvore(fora), arvore(raiz / "db")
    for nome in os.listdir(raiz / "lib" / "plugins"):
        os.remove(raiz / "lib" / "plugins" / nome)
    (raiz / "lib" / "plugins").rmdir()
    (raiz / "lib" / "nucleo.so").unlink()
    (raiz / "lib").rmdir()
    (raiz / "lib").symlink_to(fora / "lib")
    publicar(PRODUTO, "2.0.0", PACOTE)
    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    assert not (raiz / "lib").is_symlink()
    assert (raiz / "lib" / "nucleo.so").read_text() == "núcleo novo"
    assert os.readlink(raiz / "copias" / "programa-anterior" / "lib") == str(fora / "lib")
    assert arvore(fora) == antes and arvore(raiz / "db") == dados


def test_volta_da_versao_anterior_devolve_o_link_que_virou_pasta(roda, instalacao, publicar,
                                                                 tmp_path):
    raiz, programa = instalacao
    fora = isca(tmp_path)
    antes_fora = arvore(fora)
    shutil.rmtree(raiz / "lib")
    (raiz / "lib").symlink_to(fora / "lib")
    (raiz / "plugins").mkdir()
    (raiz / "plugins" / "p.so").write_text("uma pasta cheia onde o pacote tem um arquivo")
    publicar(PRODUTO, "2.0.0", dict(PACOTE, plugins="um arquivo"))
    antes = arvore(raiz)
    r = roda("--sim", programa=programa)
    assert r.returncode == 2
    assert "A versão anterior foi restaurada" in r.stderr.decode(), r.stderr.decode()
    assert os.readlink(raiz / "lib") == str(fora / "lib")
    assert arvore(fora) == antes_fora
    sem_copias = {k: v for k, v in arvore(raiz).items()
                  if not k.startswith(("copias", "instalador/instalador.log"))}
    assert sem_copias == {k: v for k, v in antes.items()
                          if not k.startswith(("copias", "instalador/instalador.log"))}
