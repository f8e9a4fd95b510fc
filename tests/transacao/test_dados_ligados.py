"""A data folder that is a link to a folder kept elsewhere."""
import shutil

from conftest import PACOTE, PRODUTO, arvore, copia_datada, mensagens_do_log


def test_copia_datada_guarda_os_dados_para_onde_o_link_aponta(roda, casa, instalacao, publicar,
                                                              tmp_path):
    raiz, programa = instalacao
    guardados = tmp_path / "disco-de-dados" / "db"
    shutil.move(raiz / "db", guardados)
    (raiz / "db").symlink_to(guardados)
    antes = arvore(guardados)
    publicar(PRODUTO, "2.0.0", PACOTE)
    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    datada = copia_datada(raiz)
    assert not (datada / "db").is_symlink()
    assert arvore(datada / "db") == antes
    assert arvore(guardados) == antes
    assert (raiz / "db").readlink() == guardados
    assert (f"db é um link para {guardados}: a cópia guarda os dados de lá"
            in mensagens_do_log(raiz))
