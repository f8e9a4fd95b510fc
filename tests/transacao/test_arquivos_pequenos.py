"""The small files an update reads and writes: version and product
markers, the per-user registry and the shortcuts, when they are odd."""
import os
import stat

from conftest import PACOTE, PRODUTO, mensagens_do_log, registro


def lista_do_escolhedor(roda):
    r = roda(entrada="\n")
    assert r.returncode == 0, r.stderr.decode()
    return [l for l in r.stdout.decode().split("\n") if l.startswith("  ") and ") " in l]


def test_versao_que_e_link_para_dev_zero(roda, instalacao, publicar):
    raiz, programa = instalacao
    versao = raiz / "instalador" / "versao.txt"
    versao.unlink()
    versao.symlink_to("/dev/zero")
    publicar(PRODUTO, "2.0.0", PACOTE)
    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    assert "Versão instalada : não registrada (instalado sem o instalador)" in r.stdout.decode()
    # The link was replaced by the marker itself.
    assert not versao.is_symlink() and versao.read_text() == "2.0.0\n"


def test_registro_sem_fim_de_linha_ganha_o_fim_antes_da_entrada(roda, casa, instalacao,
                                                                publicar, tmp_path):
    raiz, programa = instalacao
    outra = casa / "outra"
    (outra / "instalador").mkdir(parents=True)
    (outra / "instalador" / "versao.txt").write_text("1.5.0\n")
    arquivo = casa / ".config" / "Quorbit" / "instalacoes.txt"
    arquivo.parent.mkdir(parents=True)
    arquivo.write_text(f"{PRODUTO}\t{outra}")
    publicar(PRODUTO, "2.0.0", PACOTE)
    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    assert registro(casa) == f"{PRODUTO}\t{outra}\n{PRODUTO}\t{raiz}\n"
    linhas = lista_do_escolhedor(roda)
    assert any(l.endswith(f"já é a mais nova  ({raiz})") for l in linhas), linhas
    assert any(l.endswith(f"Atualizar para 2.0.0  ({outra})") for l in linhas), linhas


def test_registro_enorme_so_e_lido_ate_o_limite(roda, casa, instalacao, publicar):
    raiz, _ = instalacao
    (raiz / "instalador" / "versao.txt").write_text("2.0.0\n")
    longe = casa / "longe"
    (longe / "instalador").mkdir(parents=True)
    (longe / "instalador" / "versao.txt").write_text("1.0.0\n")
    arquivo = casa / ".config" / "Quorbit" / "instalacoes.txt"
    arquivo.parent.mkdir(parents=True)
    lixo = f"{PRODUTO}\t/nao/existe\n".encode()
    with open(arquivo, "wb") as f:
        f.write(f"{PRODUTO}\t{raiz}\n".encode())
        f.write(lixo * (1_000_000))
        f.write(f"{PRODUTO}\t{longe}\n".encode())  # far past the cap
    publicar(PRODUTO, "2.0.0", PACOTE)
    linhas = lista_do_escolhedor(roda)
    assert any(l.endswith(f"já é a mais nova  ({raiz})") for l in linhas), linhas
    assert not any(str(longe) in l for l in linhas), linhas


def test_atalho_e_registro_que_sao_links_sao_trocados_sem_tocar_no_alvo(roda, casa, instalacao,
                                                                        publicar, tmp_path):
    raiz, programa = instalacao
    fora = tmp_path / "fora"
    fora.mkdir()
    alvo_do_atalho = fora / "alheio.desktop"
    alvo_do_atalho.write_text("de outro programa\n")
    alvo_do_atalho.chmod(0o600)
    alvo_do_registro = fora / "registro-alheio"
    alvo_do_registro.write_text("x\ty\n")
    aplicativos = casa / ".local" / "share" / "applications"
    aplicativos.mkdir(parents=True)
    atalho = aplicativos / "quorbit-vinora-clin.desktop"
    atalho.symlink_to(alvo_do_atalho)
    arquivo = casa / ".config" / "Quorbit" / "instalacoes.txt"
    arquivo.parent.mkdir(parents=True)
    arquivo.symlink_to(alvo_do_registro)
    publicar(PRODUTO, "2.0.0", PACOTE)
    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    assert alvo_do_atalho.read_text() == "de outro programa\n"
    assert stat.S_IMODE(alvo_do_atalho.stat().st_mode) == 0o600
    assert alvo_do_registro.read_text() == "x\ty\n"
    assert not atalho.is_symlink() and f"Path={raiz}\n" in atalho.read_text()
    assert stat.S_IMODE(os.lstat(atalho).st_mode) == 0o744
    assert not arquivo.is_symlink() and registro(casa) == f"x\ty\n{PRODUTO}\t{raiz}\n"
    assert sorted(os.listdir(fora)) == ["alheio.desktop", "registro-alheio"]
    assert mensagens_do_log(raiz)[-1] == "atalhos (Linux): 1"


def test_pasta_de_atalhos_que_e_arquivo_nao_conta_como_atalho(roda, casa, instalacao, publicar):
    raiz, programa = instalacao
    (casa / ".local" / "share").mkdir(parents=True)
    (casa / ".local" / "share" / "applications").write_text("não é pasta\n")
    publicar(PRODUTO, "2.0.0", PACOTE)
    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    assert (casa / ".local" / "share" / "applications").read_text() == "não é pasta\n"
    assert mensagens_do_log(raiz)[-1] == "atalhos (Linux): 0"
