"""An update that is killed, interrupted or raced: every program file stays
wholly old or wholly new, the next run puts the previous version back, and
two installers never work on one folder at once."""
import os
import random
import signal
import subprocess
import time

import pytest

from conftest import PACOTE, PRODUTO
from grande import DIARIO, Produto, esperar_caminho, resumo, sem_filhos

SEMENTE = 20261216
TENTATIVAS = 50
RESTAURADA = "Uma atualização anterior foi interrompida; a versão 1.0.0 foi restaurada."


@pytest.fixture(scope="module")
def disco(tmp_path_factory):
    """A tmpfs for the big product and its installations: on a disk mounted
    with discard every removed file waits for the device, which would only
    make each trial long."""
    pasta = tmp_path_factory.mktemp("disco")
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1g", "tmpfs", str(pasta)],
                       capture_output=True, timeout=30)
    if r.returncode != 0:
        print("sem tmpfs, o produto grande fica no disco: " + r.stderr.decode().strip())
    yield pasta
    if r.returncode == 0:
        subprocess.run(["umount", "-l", str(pasta)], capture_output=True, timeout=30)


@pytest.fixture(scope="module")
def grande(disco, bin_instalador):
    return Produto(disco / "produto", bin_instalador)


@pytest.fixture
def raiz(disco):
    return disco / "Grande"


@pytest.fixture
def publicado(grande, site, url_base, chave_privada):
    grande.publicar(site, url_base, chave_privada)
    return grande


def iniciar(programa, ambiente, *args):
    return subprocess.Popen([str(programa), "--sim", *args], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ambiente)


def rodar_de_novo(programa, ambiente, contexto):
    r = subprocess.run([str(programa), "--sim"], capture_output=True, env=ambiente, timeout=300)
    assert r.returncode == 0, (contexto, r.stdout.decode()[-500:], r.stderr.decode()[-500:])
    return r.stdout.decode()


def calibrar(grande, raiz, ambiente):
    """One whole update: its duration, and when its application began and
    ended (the journal's life)."""
    programa = grande.instalar(raiz)
    inicio = time.monotonic()
    p = iniciar(programa, ambiente)
    assert esperar_caminho(raiz / DIARIO, p)
    aplicacao = time.monotonic()
    while (raiz / DIARIO).exists() and p.poll() is None:
        time.sleep(0.001)
    fim_da_aplicacao = time.monotonic()
    p.communicate(timeout=300)
    total = time.monotonic() - inicio
    assert p.returncode == 0
    grande.conferir_atualizado(raiz, "calibração")
    return total, aplicacao - inicio, fim_da_aplicacao - inicio


@pytest.mark.skipif(os.environ.get("INSTALADOR_SANITIZADO") == "1",
                    reason="minutes of plain waiting that the sanitizers add nothing to; run in the plain pass")
def test_kill_9_em_instantes_ao_acaso(publicado, raiz, ambiente):
    """Half of the kills fall anywhere in the run, half during the
    application; after each, one more run finishes the update."""
    grande = publicado
    total, aplicacao, fim_da_aplicacao = calibrar(grande, raiz, ambiente)
    gerador = random.Random(SEMENTE)
    print(f"semente {SEMENTE}: {TENTATIVAS} tentativas, atualização de {total:.2f} s, "
          f"aplicação de {aplicacao:.2f} s a {fim_da_aplicacao:.2f} s")
    interrompidas = 0
    for tentativa in range(TENTATIVAS):
        # Odd trials count from the moment the journal appears.
        na_aplicacao = tentativa % 2 == 1
        espera = gerador.uniform(0.0, fim_da_aplicacao - aplicacao if na_aplicacao else total)
        contexto = (f"semente {SEMENTE}, tentativa {tentativa}, kill -9 aos {espera:.3f} s"
                    + (" da aplicação" if na_aplicacao else ""))
        programa = grande.instalar(raiz)
        p = iniciar(programa, ambiente)
        if na_aplicacao:
            esperar_caminho(raiz / DIARIO, p)
        time.sleep(espera)
        p.kill()
        p.communicate(timeout=60)
        assert sem_filhos(raiz) == [], contexto
        grande.conferir_inteiros(raiz, contexto)
        tinha_diario = (raiz / DIARIO).exists()
        interrompidas += tinha_diario
        saida = rodar_de_novo(programa, ambiente, contexto)
        assert (RESTAURADA in saida) == tinha_diario, (contexto, saida)
        grande.conferir_atualizado(raiz, contexto)
    print(f"{interrompidas} de {TENTATIVAS} mortes caíram durante a aplicação")
    assert interrompidas >= TENTATIVAS // 4


def matar_na_aplicacao(grande, raiz, ambiente):
    """An update killed right after its application began. Files are renamed
    into place, so an application can end before the kill lands: then the
    old version is put back and the kill tried again."""
    for _ in range(10):
        programa = grande.instalar(raiz)
        p = iniciar(programa, ambiente)
        assert esperar_caminho(raiz / DIARIO, p)
        p.kill()
        p.communicate(timeout=60)
        if (raiz / DIARIO).exists():
            return programa
    raise AssertionError("a aplicação terminou antes de cada kill")


def test_so_verificar_avisa_e_nao_muda_nada(publicado, raiz, ambiente):
    programa = matar_na_aplicacao(publicado, raiz, ambiente)
    antes = resumo(raiz)
    r = subprocess.run([str(programa), "--so-verificar", "--sim"], capture_output=True,
                       env=ambiente, timeout=120)
    assert r.returncode == 0, r.stderr.decode()
    assert ("A última atualização foi interrompida; rode o instalador para voltar a versão "
            "anterior.\n") in r.stdout.decode()
    assert resumo(raiz) == antes
    saida = rodar_de_novo(programa, ambiente, "depois do --so-verificar")
    assert RESTAURADA in saida
    publicado.conferir_atualizado(raiz)
    log = (raiz / "instalador" / "instalador.log").read_text()
    assert "atualização interrompida: versão 1.0.0 restaurada\n" in log


def test_recuperacao_na_tela(publicado, raiz, ambiente, terminal):
    """The full-screen face restores before its question and says so once
    the screen closes."""
    programa = matar_na_aplicacao(publicado, raiz, ambiente)
    t = terminal().rodar([programa], env={"TERM": "xterm"})
    t.esperar_quadro("Atualização", tempo=120)
    publicado.conferir_velho(raiz)
    assert not (raiz / DIARIO).exists()
    t.teclas("Escape")
    assert t.esperar_fim() == 0
    assert RESTAURADA + "\n" in t.escrito()


def test_dois_instaladores_na_mesma_pasta(publicado, raiz, ambiente, site):
    grande = publicado
    programa = grande.instalar(raiz)
    site.falhas["/baixar/vinora-clin/vinora-clin-2.0.0-linux.tar.gz"] = {"atraso": 1}
    processos = [iniciar(programa, ambiente) for _ in range(2)]
    resultados = [(p.wait(timeout=300), *p.communicate()) for p in processos]
    status = sorted(r[0] for r in resultados)
    assert status == [0, 1], resultados
    perdedor = next(r for r in resultados if r[0] == 1)
    assert (f"\nERRO: outro instalador está trabalhando em {raiz}. Espere ele terminar e tente "
            "de novo.\n") in perdedor[2].decode()
    grande.conferir_atualizado(raiz)
    assert len(list((raiz / "copias").iterdir())) == 2  # one dated copy and the program copy
    assert not (raiz / "instalador" / "tmp-atualizacao").exists()


def test_copias_datadas_no_mesmo_segundo_nao_colidem(roda, instalacao, publicar):
    """A run whose stamp is taken (a retry in the same second) gets a suffix."""
    raiz, programa = instalacao
    publicar(PRODUTO, "2.0.0", PACOTE)
    agora = time.time()
    tomados = {time.strftime("%Y%m%d-%H%M%S", time.localtime(agora + s)) for s in range(-1, 60)}
    for carimbo in tomados:
        (raiz / "copias" / f"antes-da-atualizacao-{carimbo}").mkdir(parents=True)
    r = roda("--sim", programa=programa)
    assert r.returncode == 0, r.stderr.decode()
    novas = [p.name for p in (raiz / "copias").glob("antes-da-atualizacao-*")
             if p.name.rsplit("-", 1)[-1] == "2"]
    assert len(novas) == 1, novas
    assert novas[0][len("antes-da-atualizacao-"):-2] in tomados
    assert (raiz / "copias" / novas[0] / "db" / "base.fdb").is_file()


# Signals: each phase is caught from outside by what it makes on disk.

def fase_download(raiz, p, site):
    limite = time.monotonic() + 60
    while not any(x.endswith(".tar.gz") for x in site.pedidos):
        assert p.poll() is None and time.monotonic() < limite
        time.sleep(0.005)
    time.sleep(0.2)
    return True


def fase_preparo(raiz, p, site):
    return esperar_caminho(raiz / "instalador" / "tmp-atualizacao" / "novo", p)


def fase_copias(raiz, p, site):
    return esperar_caminho(raiz / "copias" / "programa-anterior" / "lib", p)


def fase_aplicacao(raiz, p, site):
    return esperar_caminho(raiz / DIARIO, p)


FASES = {"download": fase_download, "preparo": fase_preparo, "copias": fase_copias,
         "aplicacao": fase_aplicacao}


def conferir_depois_do_sinal(grande, raiz, fase, status, saida, erros, sinal):
    contexto = (fase, sinal, status, erros[-800:])
    if fase == "aplicacao":
        assert status == 2, contexto
        assert "\nATENÇÃO: " in erros and "A versão anterior foi restaurada" in erros, contexto
    elif fase == "copias" and status == 2:
        # The copies were done before the signal landed: it stopped the
        # application instead, which rolled back.
        assert "A versão anterior foi restaurada" in erros, contexto
    elif fase == "download" and sinal == signal.SIGINT:
        # Ctrl-C during the download is the download's failure, with its cause.
        assert status == 1, contexto
        assert "Motivo: interrompido pelo usuário (Ctrl-C)." in erros, contexto
    else:
        assert status in (-sinal, 128 + sinal), contexto
    grande.conferir_velho(raiz, contexto)
    assert not (raiz / DIARIO).exists(), contexto
    assert not (raiz / "instalador" / "tmp-atualizacao").exists(), contexto
    assert sem_filhos(raiz) == [], contexto


@pytest.mark.parametrize("sinal", [signal.SIGINT, signal.SIGTERM], ids=["INT", "TERM"])
@pytest.mark.parametrize("fase", list(FASES))
def test_sinal_no_console(publicado, raiz, ambiente, site, fase, sinal):
    grande = publicado
    programa = grande.instalar(raiz)
    site.falhas["/baixar/vinora-clin/vinora-clin-2.0.0-linux.tar.gz"] = {"atraso": 0.5}
    # Ctrl-C reaches the whole group (curl and tar too); kill only the installer.
    p = subprocess.Popen([str(programa), "--sim"], stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ambiente,
                         start_new_session=True)
    assert FASES[fase](raiz, p, site), fase
    if sinal == signal.SIGINT:
        os.killpg(p.pid, sinal)
    else:
        p.send_signal(sinal)
    saida, erros = p.communicate(timeout=120)
    conferir_depois_do_sinal(grande, raiz, fase, p.returncode, saida.decode(), erros.decode(),
                             sinal)


@pytest.mark.parametrize("sinal", [signal.SIGINT, signal.SIGTERM], ids=["INT", "TERM"])
@pytest.mark.parametrize("fase", list(FASES))
def test_sinal_na_tela(publicado, raiz, curta, terminal, site, fase, sinal):
    grande = publicado
    programa = grande.instalar(raiz)
    site.falhas["/baixar/vinora-clin/vinora-clin-2.0.0-linux.tar.gz"] = {"atraso": 0.5}
    env = {"HOME": str(curta / "casa"), "TMPDIR": str(curta / "tmp"), "TERM": "xterm"}
    t = terminal().rodar([programa], env=env)
    t.esperar_quadro("Atualização", tempo=60)
    pid = t.pid_do_programa()

    class Vivo:
        def poll(self):
            return None if os.path.exists(f"/proc/{pid}") else 0
    t.teclas("Enter")
    assert FASES[fase](raiz, Vivo(), site), fase
    if sinal == signal.SIGINT:
        t.teclas("C-c")
    else:
        os.kill(pid, sinal)
    if fase == "download" and sinal == signal.SIGINT:
        t.esperar_quadro("Não deu certo", tempo=60)
        t.teclas("Enter")
    status = t.esperar_fim(tempo=120)
    assert not t.estado()["alternada"]
    assert t.terminal_devolvido()
    erros = t.escrito()
    conferir_depois_do_sinal(grande, raiz, fase, status, "", erros, sinal)


def test_pasta_de_trabalho_de_um_instalador_morto_some(casa, ambiente, publicar, site,
                                                       bin_instalador):
    """The general installer works in TMPDIR: a run killed there leaves its
    folder, its curl dies with it, and the next run removes the folder."""
    publicar(PRODUTO, "2.0.0", PACOTE)
    pacote = "/baixar/vinora-clin/vinora-clin-2.0.0-linux.tar.gz"
    site.falhas[pacote] = {"atraso": 5}
    p = iniciar(bin_instalador, ambiente, "--produto", PRODUTO)
    fase_download(casa, p, site)
    p.kill()
    p.communicate(timeout=60)
    tmp = casa.parent / "tmp"
    assert len(os.listdir(tmp)) == 1
    assert sem_filhos(tmp) == []
    del site.falhas[pacote]
    r = subprocess.run([str(bin_instalador), "--sim", "--produto", PRODUTO], capture_output=True,
                       env=ambiente, timeout=120)
    assert r.returncode == 0, r.stderr.decode()
    assert os.listdir(tmp) == []


def test_instalacao_nova_interrompida_tira_o_que_copiou(publicado, casa, ambiente,
                                                         bin_instalador):
    raiz = casa / "VinoraClin"
    p = iniciar(bin_instalador, ambiente, "--produto", PRODUTO)
    limite = time.monotonic() + 120
    while not any((raiz / n).exists() for n in ("lib", "bin", "grande.bin", "vinoraclin.sh")):
        assert p.poll() is None and time.monotonic() < limite
        time.sleep(0.001)
    p.send_signal(signal.SIGTERM)
    _, erros = p.communicate(timeout=120)
    assert p.returncode == 2, erros.decode()
    erros = erros.decode()
    assert "\nATENÇÃO: 1 arquivo(s) não puderam ser copiados. O primeiro:\n" in erros
    assert ": Terminated\n\nFeche o Vinora Clin e rode este instalador de novo.\n" in erros
    assert sorted(os.listdir(raiz)) == ["instalador"]
    assert os.listdir(raiz / "instalador") == ["instalador.log"]


def test_dois_instaladores_gerais_na_mesma_pasta(casa, ambiente, publicar, site, bin_instalador):
    """Both settle on the default folder; only the one holding it installs."""
    publicar(PRODUTO, "2.0.0", PACOTE)
    site.falhas["/baixar/vinora-clin/vinora-clin-2.0.0-linux.tar.gz"] = {"atraso": 1}
    processos = [iniciar(bin_instalador, ambiente, "--produto", PRODUTO) for _ in range(2)]
    resultados = [(p.wait(timeout=120), *p.communicate()) for p in processos]
    assert sorted(r[0] for r in resultados) == [0, 1], resultados
    raiz = casa / "VinoraClin"
    perdedor = next(r for r in resultados if r[0] == 1)
    assert (f"\nERRO: outro instalador está trabalhando em {raiz}. Espere ele terminar e tente "
            "de novo.\n") in perdedor[2].decode()
    assert (raiz / "instalador" / "versao.txt").read_text() == "2.0.0\n"
    assert not (raiz / "copias").exists()  # a new installation: nothing to keep
    assert os.listdir(casa.parent / "tmp") == []


def test_remocao_espera_a_atualizacao(instalacao, ambiente, publicar, site):
    raiz, programa = instalacao
    publicar(PRODUTO, "2.0.0", PACOTE)
    site.falhas["/baixar/vinora-clin/vinora-clin-2.0.0-linux.tar.gz"] = {"atraso": 2}
    p = iniciar(programa, ambiente)
    fase_download(raiz, p, site)
    r = subprocess.run([str(programa), "--remover", "--sim"], capture_output=True, env=ambiente,
                       timeout=60)
    assert r.returncode == 1
    assert (f"\nERRO: outro instalador está trabalhando em {raiz}. Espere ele terminar e tente "
            "de novo.\n") in r.stderr.decode()
    assert p.wait(timeout=120) == 0
    assert (raiz / "instalador" / "versao.txt").read_text() == "2.0.0\n"
