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
        # Odd trials count from the moment the journal appears. An
        # application can run shorter than the calibrated one (a loaded
        # machine made that one long): a kill that came after its end is
        # tried again, a shorter wait at a time.
        na_aplicacao = tentativa % 2 == 1
        janela = fim_da_aplicacao - aplicacao if na_aplicacao else total
        for vez in range(4 if na_aplicacao else 1):
            espera = gerador.uniform(0.0, janela / 2 ** vez)
            contexto = (f"semente {SEMENTE}, tentativa {tentativa}.{vez}, kill -9 aos {espera:.3f} s"
                        + (" da aplicação" if na_aplicacao else ""))
            tinha_diario = matar_e_conferir(grande, raiz, ambiente, espera, na_aplicacao, contexto)
            if tinha_diario:
                break
        interrompidas += tinha_diario
    print(f"{interrompidas} de {TENTATIVAS} mortes caíram durante a aplicação")
    assert interrompidas >= TENTATIVAS // 4


def matar_e_conferir(grande, raiz, ambiente, espera, na_aplicacao, contexto):
    """One trial: an update killed espera seconds after its start (or after
    its journal appeared), checked, then finished by one more run. True
    when the kill fell during the application."""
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
    saida = rodar_de_novo(programa, ambiente, contexto)
    assert (RESTAURADA in saida) == tinha_diario, (contexto, saida)
    grande.conferir_atualizado(raiz, contexto)
    grande.conferir_sem_restos(raiz, contexto)
    return tinha_diario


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
    # The dead run's work folder goes, and the lock it held may be taken.
    mortos = ("instalador/tmp-atualizacao", "instalador/trava")
    antes = {k: v for k, v in resumo(raiz).items() if not k.startswith(mortos)}
    trabalho = mortos[0]
    assert (raiz / trabalho).exists()
    r = subprocess.run([str(programa), "--so-verificar", "--sim"], capture_output=True,
                       env=ambiente, timeout=120)
    assert r.returncode == 0, r.stderr.decode()
    assert ("A última atualização foi interrompida; rode o instalador para voltar a versão "
            "anterior.\n") in r.stdout.decode()
    assert {k: v for k, v in resumo(raiz).items() if not k.startswith(mortos)} == antes
    assert not (raiz / trabalho).exists()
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


def conferir_depois_do_sinal(grande, raiz, ambiente, fase, status, saida, erros, sinal):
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
    assert sem_filhos(raiz) == [], contexto
    # A signal ends the run at once: the work folder may stay, for the next
    # run that may hold the folder (a check-only one included) to remove.
    r = subprocess.run([str(raiz / "instalador" / "instalador"), "--so-verificar", "--sim"],
                       capture_output=True, env=ambiente, timeout=120)
    assert r.returncode == 0, (contexto, r.stderr.decode())
    grande.conferir_velho(raiz, contexto)
    grande.conferir_sem_restos(raiz, contexto)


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
    conferir_depois_do_sinal(grande, raiz, ambiente, fase, p.returncode, saida.decode(),
                             erros.decode(), sinal)


@pytest.mark.parametrize("sinal", [signal.SIGINT, signal.SIGTERM], ids=["INT", "TERM"])
@pytest.mark.parametrize("fase", list(FASES))
def test_sinal_na_tela(publicado, raiz, ambiente, curta, terminal, site, fase, sinal):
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
    conferir_depois_do_sinal(grande, raiz, ambiente, fase, status, "", erros, sinal)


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


def esperar_primeira_entrada(raiz, p):
    """Waits, while p runs, for a new installation's first program entry."""
    limite = time.monotonic() + 120
    while not any((raiz / n).exists() for n in ("lib", "bin", "grande.bin", "vinoraclin.sh")):
        assert p.poll() is None and time.monotonic() < limite
        time.sleep(0.001)


def test_instalacao_nova_interrompida_tira_o_que_copiou(publicado, casa, ambiente,
                                                         bin_instalador):
    raiz = casa / "VinoraClin"
    p = iniciar(bin_instalador, ambiente, "--produto", PRODUTO)
    esperar_primeira_entrada(raiz, p)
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


def test_instalacao_nova_morta_e_terminada_pela_proxima(publicado, casa, ambiente,
                                                        bin_instalador):
    """A new installation killed half-way is not taken for one made without
    the installer: the next run installs it whole and keeps no copy of it."""
    grande = publicado
    raiz = casa / "VinoraClin"
    p = iniciar(bin_instalador, ambiente, "--produto", PRODUTO)
    esperar_primeira_entrada(raiz, p)
    p.kill()
    p.communicate(timeout=60)
    r = subprocess.run([str(bin_instalador), "--sim", "--produto", PRODUTO], capture_output=True,
                       env=ambiente, timeout=300)
    saida = r.stdout.decode()
    assert r.returncode == 0, r.stderr.decode()
    assert "sem o instalador" not in saida and "Versão instalada : nenhuma\n" in saida, saida
    assert resumo(raiz, so_programa=True) == grande.novo
    assert not (raiz / "copias").exists()
    assert (raiz / "instalador" / "versao.txt").read_text() == "2.0.0\n"
    assert sorted(os.listdir(raiz / "instalador")) == ["instalador", "instalador.log",
                                                       "produto.txt", "versao.txt"]


URL_DO_GRANDE = "/baixar/vinora-clin/vinora-clin-2.0.0-linux.tar.gz"


def copias_parciais(raiz):
    copias = raiz / "copias"
    return [n for n in os.listdir(copias) if n.startswith(".")] if copias.exists() else []


def iniciar_copia_na_vez(grande, raiz, ambiente, site):
    """An update whose data copy made ahead is refused (a data file touched
    while the package arrives, its bytes unchanged), so that the copy is
    made at its turn; returns once that copy has begun, or p None when the
    update ran whole before that copy could be seen (a loaded machine)."""
    programa = grande.instalar(raiz)
    site.falhas[URL_DO_GRANDE] = {"atraso": 0.5}
    p = subprocess.Popen([str(programa), "--sim"], stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ambiente,
                         start_new_session=True)
    assert esperar_caminho(raiz / "instalador" / "tmp-atualizacao" / "copia-dos-dados", p)
    os.utime(raiz / "db" / "base.fdb")
    limite = time.monotonic() + 120
    while not copias_parciais(raiz):
        if p.poll() == 0:
            p.communicate()
            grande.conferir_atualizado(raiz, "sem sinal")
            return programa, None
        assert p.poll() is None and time.monotonic() < limite
        time.sleep(0.001)
    return programa, p


@pytest.mark.parametrize("sinal", [signal.SIGKILL, signal.SIGTERM, signal.SIGINT],
                         ids=["KILL", "TERM", "INT"])
def test_morte_na_copia_dos_dados_na_sua_vez(publicado, raiz, ambiente, site, sinal):
    grande = publicado
    gerador = random.Random(SEMENTE)
    acertos = 0
    for tentativa in range(6):
        contexto = (sinal, tentativa)
        programa, p = iniciar_copia_na_vez(grande, raiz, ambiente, site)
        if p is None:
            del site.falhas[URL_DO_GRANDE]
            continue
        acertos += 1
        time.sleep(gerador.uniform(0, 0.01))
        if sinal == signal.SIGINT:
            os.killpg(p.pid, sinal)
        else:
            p.send_signal(sinal)
        saida, _ = p.communicate(timeout=120)
        assert p.returncode != 0 and "Pronto!" not in saida.decode(), contexto
        assert sem_filhos(raiz) == [], contexto
        grande.conferir_inteiros(raiz, contexto)
        # A dated copy is whole or hidden, never a part under its dated name.
        for nome in os.listdir(raiz / "copias"):
            if nome.startswith("antes-da-atualizacao-"):
                assert resumo(raiz / "copias" / nome / "db") == grande.dados, contexto
        del site.falhas[URL_DO_GRANDE]
        rodar_de_novo(programa, ambiente, contexto)
        grande.conferir_atualizado(raiz, contexto)
        grande.conferir_sem_restos(raiz, contexto)
    assert acertos >= 3, f"só {acertos} sinais chegaram durante a cópia"


def registrar_com_atalho(casa, raiz):
    arquivo = casa / ".config" / "Quorbit" / "instalacoes.txt"
    arquivo.parent.mkdir(parents=True, exist_ok=True)
    arquivo.write_text(f"a-domia\t/srv/a-domia\n{PRODUTO}\t{raiz}\n")
    aplicativos = casa / ".local" / "share" / "applications"
    aplicativos.mkdir(parents=True, exist_ok=True)
    (aplicativos / f"quorbit-{PRODUTO}.desktop").write_text(
        f"[Desktop Entry]\nType=Application\nName=Vinora Clin\nPath={raiz}\n")
    return arquivo, aplicativos


def conferir_removido(grande, raiz, casa, contexto):
    assert sorted(os.listdir(raiz)) == ["db", "instalador"], (contexto, os.listdir(raiz))
    assert os.listdir(raiz / "instalador") == ["instalador.log"], contexto
    assert resumo(raiz / "db") == grande.dados, contexto
    assert (casa / ".config" / "Quorbit" / "instalacoes.txt").read_text() == \
        "a-domia\t/srv/a-domia\n", contexto
    assert os.listdir(casa / ".local" / "share" / "applications") == [], contexto


@pytest.mark.skipif(os.environ.get("INSTALADOR_SANITIZADO") == "1",
                    reason="many plain waits that the sanitizers add nothing to; run in the plain pass")
@pytest.mark.parametrize("sinal", [signal.SIGKILL, signal.SIGTERM], ids=["KILL", "TERM"])
def test_remocao_interrompida_termina_com_outro_remover(grande, raiz, casa, ambiente,
                                                        bin_instalador, sinal):
    """Killed or signalled at random instants of a removal, a second
    --remover finishes it: files, registry line and shortcut."""
    programa = grande.instalar(raiz)
    registrar_com_atalho(casa, raiz)
    inicio = time.monotonic()
    r = subprocess.run([str(programa), "--remover", "--sim"], capture_output=True, env=ambiente,
                       timeout=300)
    duracao = time.monotonic() - inicio
    assert r.returncode == 0, r.stderr.decode()
    conferir_removido(grande, raiz, casa, "calibração")
    gerador = random.Random(SEMENTE)
    cortadas = 0
    for tentativa in range(8):
        espera = gerador.uniform(0, duracao)
        contexto = (sinal, tentativa, f"{espera:.3f} s de {duracao:.3f} s")
        programa = grande.instalar(raiz)
        registrar_com_atalho(casa, raiz)
        p = iniciar(programa, ambiente, "--remover")
        time.sleep(espera)
        p.send_signal(sinal)
        p.communicate(timeout=120)
        assert resumo(raiz / "db") == grande.dados, contexto
        marcas = [raiz / "instalador" / n for n in ("remocao-em-andamento.txt", "produto.txt")]
        if p.returncode == 0 or not any(m.exists() for m in marcas):
            # It ended (or was stopped on its way out): nothing is left to do.
            conferir_removido(grande, raiz, casa, contexto)
            continue
        cortadas += 1
        r = subprocess.run([str(bin_instalador), "--remover", "--sim", "--raiz", str(raiz),
                            "--produto", PRODUTO], capture_output=True, env=ambiente, timeout=300)
        assert r.returncode == 0, (contexto, r.stdout.decode(), r.stderr.decode())
        assert f"O Vinora Clin foi removido de {raiz}." in r.stdout.decode(), contexto
        conferir_removido(grande, raiz, casa, contexto)
    print(f"{cortadas} de 8 remoções interrompidas")
    assert cortadas >= 2
