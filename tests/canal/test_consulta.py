"""The release query, end to end with --so-verificar: the real curl against
the loopback HTTPS release site, in a scratch HOME."""
import json
import os
import stat
import subprocess
import time

import pytest

NOTA = "Nada foi alterado no sistema (os dados em db e db-backup nunca são tocados)."
DOC = "/baixar/a-domia/ultima-linux.json"


def sistema_instalado(casa, versao="1.0.0", nome="sis"):
    raiz = casa / nome
    (raiz / "instalador").mkdir(parents=True)
    if versao is not None:
        (raiz / "instalador" / "versao.txt").write_text(versao + "\n")
    return raiz


def verificar(roda, raiz, *extra, **kw):
    return roda("--sim", "--so-verificar", "--produto", "a-domia", "--raiz", str(raiz), *extra, **kw)


def saida(r):
    return r.stdout.decode()


def erro_exato(r, mensagem, motivo=None):
    linha = f"Motivo: {motivo}\n" if motivo else ""
    return r.stderr.decode() == f"\nERRO: {mensagem}\n{linha}{NOTA}\n"


GRANDE_DEMAIS = ("resposta do servidor grande demais.", "o documento passou de 195 KiB.")


def test_versao_nova_mostra_tudo_e_termina_com_zero(roda, casa, publicar, url_base):
    raiz = sistema_instalado(casa)
    publicar("a-domia", "2.0.0", {"adomia.sh": "#!/bin/sh\n"}, notas="Mais rápido.\nMenos erros.")
    r = verificar(roda, raiz)
    assert r.returncode == 0, r.stderr
    assert saida(r) == (
        "== Instalador/atualizador do a-domia (linux) ==\n\n"
        f"Pasta do sistema : {raiz}\n"
        "Versão instalada : 1.0.0\n"
        f"Consultando      : {url_base}baixar/a-domia/ultima-linux.json\n"
        "Versão disponível: 2.0.0\n"
        "\nNovidades:\nMais rápido.\nMenos erros.\n"
        "\nHá versão nova (2.0.0).\n")
    assert r.stderr == b""
    # The work folder goes with the run.
    assert not (raiz / "instalador" / "tmp-atualizacao").exists()
    assert not (raiz / "instalador" / "instalador.log").exists()


def test_verificacao_interativa_termina_sem_esperar_enter(roda, casa, publicar):
    raiz = sistema_instalado(casa)
    publicar("a-domia", "2.0.0", {})
    r = roda("--so-verificar", "--produto", "a-domia", "--raiz", str(raiz), entrada="\n")
    assert r.returncode == 0
    assert saida(r).endswith("\nHá versão nova (2.0.0).\n")


@pytest.mark.parametrize("instalada,publicada,nova", [
    ("1.0.0", "2.0.0", True),
    ("2.0.0", "2.0.0", False),
    ("10.0.0", "2.0.0", False),   # numbers, not text
    ("1.9.99", "2.0.0", True),
    ("2.0.1", "2.0.0", False),    # never back to an older version
    ("1.2.3", "01.02.03", False),  # leading zeros do not count
    ("1.2.3", "1.2.4", True),
    ("1.3.0", "1.2.9", False),
    (None, "0.0.1", True),        # nothing installed reads as 0.0.0
    (None, "0.0.0", False),
    ("lixo", "0.0.1", True),
    (" 1.0.0\r\n", "1.0.0", False),
])
def test_comparacao_das_versoes(roda, casa, publicar, instalada, publicada, nova):
    raiz = sistema_instalado(casa, instalada)
    publicar("a-domia", publicada, {})
    r = verificar(roda, raiz)
    assert r.returncode == 0, r.stderr
    if nova:
        assert saida(r).endswith(f"Versão disponível: {publicada}\n\nHá versão nova ({publicada}).\n")
    else:
        assert saida(r).endswith(
            f"Versão disponível: {publicada}\n\nO sistema já está na versão mais nova. Nada a fazer.\n")


@pytest.mark.parametrize("documento", [
    {},
    {"programa": "a-fisco"},                 # another product, but no version: not judged
    {"programa": "a-domia", "versao": 3},    # not a string
    {"programa": "a-domia", "versao": None, "sistema": "windows"},
])
def test_sem_versao_publicada(roda, casa, site, documento):
    raiz = sistema_instalado(casa)
    (site.raiz / DOC.lstrip("/")).parent.mkdir(parents=True)
    (site.raiz / DOC.lstrip("/")).write_text(json.dumps(documento))
    r = verificar(roda, raiz)
    assert r.returncode == 0, r.stderr
    assert saida(r).endswith("Consultando      : " + site.url + DOC[1:] +
                             "\nAinda não há versão publicada para linux.\n")
    assert r.stderr == b""


def _mudar(**campos):
    def ajustar(doc):
        for chave, valor in campos.items():
            alvo, nome = (doc["pacote"], chave[2:]) if chave.startswith("p_") else (doc, chave)
            if valor is ...:
                del alvo[nome]
            else:
                alvo[nome] = valor
    return ajustar


def _sem_pacote(doc):
    del doc["pacote"]


@pytest.mark.parametrize("ajustar,mensagem", [
    (_mudar(programa="a-fisco"), "a resposta é de outro programa (a-fisco)."),
    (_mudar(programa=...), "a resposta é de outro programa ()."),
    (_mudar(sistema="windows"), "a resposta é de outro sistema (windows)."),
    (_mudar(sistema=...), "a resposta é de outro sistema ()."),
    (_mudar(sistema="Linux"), "a resposta é de outro sistema (Linux)."),
    (_mudar(versao="2.0"), "versão inválida no servidor: 2.0"),
    (_mudar(versao="2.0.0.1"), "versão inválida no servidor: 2.0.0.1"),
    (_mudar(versao=" 2.0.0"), "versão inválida no servidor:  2.0.0"),
    (_mudar(versao="2.0.0 "), "versão inválida no servidor: 2.0.0 "),
    (_mudar(versao="+2.0.0"), "versão inválida no servidor: +2.0.0"),
    (_mudar(versao="v2.0.0"), "versão inválida no servidor: v2.0.0"),
    (_mudar(versao=""), "versão inválida no servidor: "),
    (_mudar(versao="2147483648.0.0"), "versão inválida no servidor: 2147483648.0.0"),
    (_mudar(p_url=""), "dados do pacote incompletos no servidor."),
    (_mudar(p_url=...), "dados do pacote incompletos no servidor."),
    (_mudar(p_tamanho="123"), "dados do pacote incompletos no servidor."),
    (_mudar(p_tamanho=...), "dados do pacote incompletos no servidor."),
    (_mudar(p_sha256="a" * 63), "dados do pacote incompletos no servidor."),
    (_mudar(p_sha256="a" * 65), "dados do pacote incompletos no servidor."),
    (_mudar(p_sha256="g" * 64), "dados do pacote incompletos no servidor."),
    (_mudar(p_sha256=7), "dados do pacote incompletos no servidor."),
    (_sem_pacote, "dados do pacote incompletos no servidor."),
    (_mudar(p_assinatura=""), "o pacote não vem assinado; por segurança não instalo."),
    (_mudar(p_assinatura=...), "o pacote não vem assinado; por segurança não instalo."),
    (_mudar(p_url="https://exemplo.com/baixar/a-domia/x.tar.gz"),
     "endereço de download fora do esperado: https://exemplo.com/baixar/a-domia/x.tar.gz"),
])
def test_documentos_recusados(roda, casa, publicar, ajustar, mensagem):
    raiz = sistema_instalado(casa)
    publicar("a-domia", "2.0.0", {}, ajustar=ajustar)
    r = verificar(roda, raiz)
    assert r.returncode == 1
    assert erro_exato(r, mensagem), r.stderr.decode()
    assert "Há versão nova" not in saida(r)
    assert not (raiz / "instalador" / "tmp-atualizacao").exists()


def test_host_que_so_comeca_igual_ao_do_site_e_recusado(roda, casa, publicar, url_base):
    # The base URL's trailing "/" is part of the required prefix.
    parecido = url_base.rstrip("/") + ".exemplo.com/baixar/a-domia/x.tar.gz"
    raiz = sistema_instalado(casa)
    publicar("a-domia", "2.0.0", {}, ajustar=_mudar(p_url=parecido))
    r = verificar(roda, raiz)
    assert erro_exato(r, "endereço de download fora do esperado: " + parecido)


def test_teste_aceita_qualquer_host_mas_exige_assinatura(roda, casa, publicar):
    raiz = sistema_instalado(casa)
    publicar("a-domia", "2.0.0", {}, ajustar=_mudar(p_url="https://exemplo.com/x.tar.gz"))
    r = verificar(roda, raiz, "--teste")
    assert r.returncode == 0
    assert saida(r).endswith("\nHá versão nova (2.0.0).\n")
    publicar("a-domia", "2.0.0", {}, ajustar=_mudar(p_url="https://exemplo.com/x.tar.gz", p_assinatura=""))
    r = verificar(roda, raiz, "--teste")
    assert erro_exato(r, "o pacote não vem assinado; por segurança não instalo.")


def test_sha256_em_maiusculas_e_aceito(roda, casa, publicar):
    raiz = sistema_instalado(casa)
    publicar("a-domia", "2.0.0", {}, ajustar=lambda d: d["pacote"].update(sha256=d["pacote"]["sha256"].upper()))
    r = verificar(roda, raiz)
    assert r.returncode == 0, r.stderr
    assert saida(r).endswith("\nHá versão nova (2.0.0).\n")


def _documento_de_tamanho(url_base, publicar, tamanho):
    doc = publicar("a-domia", "2.0.0", {})
    texto = json.dumps(doc)
    return (texto + " " * (tamanho - len(texto.encode()))).encode()


@pytest.mark.parametrize("tamanho,aceito", [(200000, True), (200001, False)])
def test_limite_do_tamanho_da_resposta(roda, casa, site, publicar, url_base, tamanho, aceito):
    raiz = sistema_instalado(casa)
    corpo = _documento_de_tamanho(url_base, publicar, tamanho)
    assert len(corpo) == tamanho
    site.falhas[DOC] = {"corpo": corpo}
    r = verificar(roda, raiz)
    if aceito:
        assert r.returncode == 0, r.stderr
        assert saida(r).endswith("\nHá versão nova (2.0.0).\n")
    else:
        assert r.returncode == 1
        assert erro_exato(r, *GRANDE_DEMAIS)


def test_resposta_enorme_e_recusada(roda, casa, site):
    raiz = sistema_instalado(casa)
    site.falhas[DOC] = {"corpo": b"{" + b" " * (8 << 20) + b"}"}
    r = verificar(roda, raiz)
    assert erro_exato(r, *GRANDE_DEMAIS)


@pytest.mark.parametrize("corpo", [b"", b"nada", b"[1,2]", b"\"texto\"", b"{\"a\":1,}",
                                   b"[" * 21 + b"]" * 21, b"{\"versao\":\"2.0.0\""])
def test_resposta_invalida(roda, casa, site, corpo):
    raiz = sistema_instalado(casa)
    site.falhas[DOC] = {"corpo": corpo}
    r = verificar(roda, raiz)
    assert r.returncode == 1
    assert erro_exato(r, "resposta do servidor inválida.")


def test_texto_depois_do_objeto_e_aceito(roda, casa, site, publicar):
    raiz = sistema_instalado(casa)
    corpo = json.dumps(publicar("a-domia", "2.0.0", {})).encode() + b"\n<html>lixo</html>"
    site.falhas[DOC] = {"corpo": corpo}
    r = verificar(roda, raiz)
    assert saida(r).endswith("\nHá versão nova (2.0.0).\n")


CONSULTA_FALHOU = "não consegui consultar a versão nova. Confira a internet e tente de novo."


def falhou_porque(r, motivo):
    return r.stderr.decode().endswith(f"\nERRO: {CONSULTA_FALHOU}\nMotivo: {motivo}\n{NOTA}\n")


@pytest.mark.parametrize("falha,motivo", [
    ({"status": 404}, "o site respondeu com o erro HTTP 404."),
    ({"status": 500}, "o site respondeu com o erro HTTP 500."),
    ({"truncar": 10}, "sem conexão com o site."),
    # Reset by the server after a few bytes: curl's 56, a cause of its own.
    ({"reiniciar_apos": 10}, "a conexão com o site caiu no meio da resposta."),
])
def test_erros_do_servidor(roda, casa, site, publicar, falha, motivo):
    raiz = sistema_instalado(casa)
    publicar("a-domia", "2.0.0", {})
    site.falhas[DOC] = falha
    r = verificar(roda, raiz, timeout=200)
    assert r.returncode == 1
    # curl's own English lines never reach the user; the log keeps them.
    assert b"curl" not in r.stdout + r.stderr
    assert falhou_porque(r, motivo)


def test_documento_ausente_e_erro_404(roda, casa, site):
    raiz = sistema_instalado(casa)
    r = verificar(roda, raiz)
    assert r.returncode == 1
    assert site.pedidos == [DOC]
    assert falhou_porque(r, "o site respondeu com o erro HTTP 404.")


def test_servidor_fora_do_ar(roda, casa):
    raiz = sistema_instalado(casa)
    r = verificar(roda, raiz)
    assert r.returncode == 1
    assert falhou_porque(r, "o site recusou a conexão (o servidor não está no ar?).")
    assert not (raiz / "instalador" / "tmp-atualizacao").exists()


def test_redirecionamento_e_seguido(roda, casa, site, publicar):
    raiz = sistema_instalado(casa)
    publicar("a-domia", "2.0.0", {})
    site.falhas["/outro"] = {"redirecionar": site.url + DOC[1:]}
    r = verificar(roda, raiz, "--ultima", site.url + "outro")
    assert saida(r).endswith("\nHá versão nova (2.0.0).\n")
    assert site.pedidos == ["/outro", DOC]


def test_ultima_com_caracteres_do_shell_chega_inteira(roda, casa, site, publicar):
    raiz = sistema_instalado(casa)
    publicar("a-domia", "2.0.0", {})
    endereco = site.url + DOC[1:] + "?a=1&b='x'%20y;$(false)`false`\"z\""
    r = verificar(roda, raiz, "--ultima", endereco)
    assert r.returncode == 0, r.stderr
    assert f"Consultando      : {endereco}\n" in saida(r)
    assert site.enderecos == [endereco[len(site.url) - 1:]]


def test_pasta_com_aspas_espacos_e_apostrofos_chega_ao_curl(roda, casa, publicar):
    raiz = sistema_instalado(casa, nome="Meu \"Sistema\" d'água $HOME `x` ; ls")
    publicar("a-domia", "2.0.0", {})
    r = verificar(roda, raiz)
    assert r.returncode == 0, r.stderr
    assert f"Pasta do sistema : {raiz}\n" in saida(r)
    assert saida(r).endswith("\nHá versão nova (2.0.0).\n")
    assert sorted(p.name for p in (raiz / "instalador").iterdir()) == ["versao.txt"]


def test_pasta_de_trabalho_da_atualizacao_e_refeita(roda, casa, publicar):
    raiz = sistema_instalado(casa)
    velha = raiz / "instalador" / "tmp-atualizacao"
    (velha / "novo").mkdir(parents=True)
    (velha / "novo" / "resto").write_text("de outra vez")
    publicar("a-domia", "1.0.0", {})
    # What a dead run left goes with the first run that takes the folder's
    # lock, a check-only run included; the check works elsewhere.
    r = verificar(roda, raiz)
    assert r.returncode == 0
    assert not velha.exists()
    (velha / "novo").mkdir(parents=True)
    (velha / "novo" / "resto").write_text("de outra vez")
    r = roda("--sim", "--produto", "a-domia", "--raiz", str(raiz))
    assert r.returncode == 0
    assert "Nada a fazer" in saida(r)
    assert not velha.exists()


def test_pasta_de_trabalho_impossivel(roda, casa, publicar):
    raiz = casa / "sis"
    raiz.mkdir()
    (raiz / "instalador").write_text("um arquivo, não uma pasta")
    publicar("a-domia", "2.0.0", {})
    r = roda("--sim", "--produto", "a-domia", "--raiz", str(raiz))
    assert r.returncode == 1
    # The lock comes first, and without it nothing is done.
    trava = raiz / "instalador" / "trava"
    assert r.stderr.decode().startswith(f"\nERRO: não consegui travar a pasta {raiz} ")
    assert f"Motivo: {trava}: Not a directory" in r.stderr.decode()
    assert (raiz / "instalador").read_text() == "um arquivo, não uma pasta"


# The general installer's work folder: a new private folder under TMPDIR.

def test_instalador_geral_usa_pasta_privada_e_a_apaga(bin_instalador, ambiente, casa, site, publicar):
    publicar("a-domia", "2.0.0", {})
    tmp = casa.parent / "tmp"
    # Another user's leftovers under the old fixed name must not matter.
    (tmp / "adomia-instalacao").mkdir()
    (tmp / "adomia-instalacao" / "ultima.json").write_text('{"versao":"9.9.9"}')
    site.falhas[DOC] = {"atraso": 1.5}
    processo = subprocess.Popen([str(bin_instalador), "--sim", "--so-verificar", "--produto", "a-domia"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=ambiente)
    try:
        limite = time.monotonic() + 10
        achadas = []
        while not achadas and time.monotonic() < limite and processo.poll() is None:
            achadas = [p for p in tmp.iterdir() if p.name.startswith("adomia-instalacao-")]
            time.sleep(0.02)
        assert len(achadas) == 1
        assert len(achadas[0].name) == len("adomia-instalacao-") + 6
        modo = os.lstat(achadas[0]).st_mode
        assert stat.S_ISDIR(modo) and stat.S_IMODE(modo) == 0o700
        saida_, erro_ = processo.communicate(timeout=60)
    finally:
        processo.kill()
        processo.wait(timeout=10)
    assert processo.returncode == 0, erro_
    assert saida_.decode().endswith("\nHá versão nova (2.0.0).\n")
    assert sorted(p.name for p in tmp.iterdir()) == ["adomia-instalacao"]
    assert (tmp / "adomia-instalacao" / "ultima.json").read_text() == '{"versao":"9.9.9"}'


def test_instalador_geral_em_tmpdir_com_aspas(roda, casa, publicar):
    publicar("a-domia", "2.0.0", {})
    tmp = casa.parent / "t m'p \"x\""
    tmp.mkdir()
    r = roda("--sim", "--so-verificar", "--produto", "a-domia", env={"TMPDIR": str(tmp)})
    assert r.returncode == 0, r.stderr
    assert saida(r).endswith("\nHá versão nova (2.0.0).\n")
    assert list(tmp.iterdir()) == []


def test_instalador_geral_sem_tmpdir_usa_tmp(roda, casa, publicar):
    publicar("a-domia", "2.0.0", {})
    antes = {p.name for p in os.scandir("/tmp") if p.name.startswith("adomia-instalacao-")}
    r = roda("--sim", "--so-verificar", "--produto", "a-domia", env={"TMPDIR": None})
    assert r.returncode == 0, r.stderr
    depois = {p.name for p in os.scandir("/tmp") if p.name.startswith("adomia-instalacao-")}
    assert depois == antes


def test_instalador_geral_com_tmpdir_inexistente(roda, casa, publicar):
    publicar("a-domia", "2.0.0", {})
    tmp = casa.parent / "nao-existe"
    r = roda("--sim", "--so-verificar", "--produto", "a-domia", env={"TMPDIR": str(tmp)})
    assert r.returncode == 1
    assert erro_exato(r, f"não consegui criar a pasta temporária {tmp}/adomia-instalacao-XXXXXX: "
                         "No such file or directory")


def test_certificado_de_outra_ca_mesmo_com_curlrc_inseguro(roda, casa, publicar, tmp_path):
    """A ~/.curlrc saying "insecure" must not make an untrusted site pass."""
    from apoio.site import criar_certificados
    raiz = sistema_instalado(casa)
    publicar("a-domia", "2.0.0", {})
    (casa / ".curlrc").write_text("insecure\n")
    outra_ca = criar_certificados(tmp_path / "outra-ca")[0]
    r = verificar(roda, raiz, env={"CURL_CA_BUNDLE": str(outra_ca)})
    assert r.returncode == 1
    assert falhou_porque(r, "o certificado do site não é confiável.")


def test_documento_nao_sai_do_https(roda, casa, site, publicar):
    raiz = sistema_instalado(casa)
    publicar("a-domia", "2.0.0", {})
    site.falhas[DOC] = {"redirecionar": f"http://127.0.0.1:{site.porta}{DOC}"}
    r = verificar(roda, raiz)
    assert r.returncode == 1
    assert falhou_porque(r, "o site mandou para um endereço sem https.")
    assert site.pedidos == [DOC]


@pytest.mark.parametrize("comprimento", [True, False])
def test_resposta_sem_fim_para_no_limite(roda, casa, site, comprimento):
    raiz = sistema_instalado(casa)
    site.falhas[DOC] = {"sem_fim": True, "comprimento": comprimento}
    r = verificar(roda, raiz, timeout=30)
    assert erro_exato(r, *GRANDE_DEMAIS)


def test_ultima_nunca_vira_opcao_do_curl(roda, casa, site):
    raiz = sistema_instalado(casa)
    r = verificar(roda, raiz, "--ultima", "--version")
    assert r.returncode == 1
    assert b"curl 7" not in r.stdout + r.stderr
    assert falhou_porque(r, "o endereço não usa https.")


# Escape sequences that clear the screen, set the window title, leave the
# alternate screen and write the clipboard, with C1, DEL, a carriage
# return, a tab and bytes that are not UTF-8.
MALICIA = "\x1b[2J\x1b]0;tomado\x07\x1b[?1049l\x1b]52;c;ZXZpbA==\x07\r\tfim\x7f\u009b!"
LIMPA = "[2J]0;tomado[?1049l]52;c;ZXZpbA== fim!"


def _com_malicia(doc, campo):
    if campo == "url":
        doc["pacote"]["url"] = "https://outro.exemplo/" + MALICIA
    else:
        doc[campo] = ("2.0.0" if campo == "versao" else "x") + MALICIA
    return doc


@pytest.mark.parametrize("campo,mensagem", [
    ("programa", "a resposta é de outro programa (x" + LIMPA + ")."),
    ("sistema", "a resposta é de outro sistema (x" + LIMPA + ")."),
    ("versao", "versão inválida no servidor: 2.0.0" + LIMPA),
    ("url", "endereço de download fora do esperado: https://outro.exemplo/" + LIMPA),
])
def test_texto_do_servidor_nas_mensagens_e_so_texto(roda, casa, publicar, campo, mensagem):
    raiz = sistema_instalado(casa)
    publicar("a-domia", "2.0.0", {}, ajustar=lambda d: _com_malicia(d, campo))
    r = verificar(roda, raiz)
    assert r.returncode == 1
    assert erro_exato(r, mensagem)


@pytest.mark.parametrize("controle", ["\r\n", "\n", "\r", "\t", "\x1b", "\x00", "\x7f"],
                         ids=["CR LF", "LF", "CR", "tab", "ESC", "NUL", "DEL"])
def test_controle_no_endereco_do_pacote_recusa_o_documento(roda, casa, site, publicar, url_base,
                                                           controle):
    """On the site's own address too: a line end there would reach curl and
    the messages as the server wrote it, starting a line of its choosing."""
    raiz = sistema_instalado(casa)
    endereco = url_base + "baixar/a-domia/x.tar.gz"
    publicar("a-domia", "2.0.0", {}, ajustar=_mudar(
        p_url=endereco + controle + "@@instalador 200 https://outro.exemplo/"))
    r = roda("--sim", "--produto", "a-domia", "--raiz", str(raiz))
    assert r.returncode == 1
    limpo = " " if controle == "\t" else ""
    assert erro_exato(r, f"endereço de download fora do esperado: {endereco}{limpo}@@instalador 200 "
                         "https://outro.exemplo/"), r.stderr.decode()
    assert site.pedidos == [DOC]


def test_notas_do_servidor_sao_so_texto(roda, casa, site, publicar):
    from apoio.pacotes import escrever_documento
    raiz = sistema_instalado(casa)
    doc = publicar("a-domia", "2.0.0", {}, notas="Novas:\n" + MALICIA)
    # A byte that is not UTF-8 cannot travel through json.dumps: put it in by hand.
    escrever_documento(site.raiz, "a-domia",
                       json.dumps(doc, ensure_ascii=False).encode().replace(b"fim", b"f\xffim"))
    r = verificar(roda, raiz)
    assert r.returncode == 0, r.stderr
    assert saida(r).endswith("\nNovidades:\nNovas:\n" + LIMPA.replace("fim", "f\ufffdim") +
                             "\n\nHá versão nova (2.0.0).\n")
    assert all(b >= 0x20 or b == 0x0a for b in r.stdout + r.stderr)


def test_documento_comprimido(roda, casa, site, publicar, url_base):
    """A site that compresses whether asked or not is read; a small
    compressed body that grows past the cap is refused with its cause."""
    raiz = sistema_instalado(casa)
    publicar("a-domia", "2.0.0", {})
    site.falhas[DOC] = {"gzip": True}
    r = verificar(roda, raiz)
    assert r.returncode == 0, r.stderr
    assert saida(r).endswith("\nHá versão nova (2.0.0).\n")
    site.falhas[DOC] = {"gzip": True, "corpo": b"{" + b" " * (50 << 20) + b"}"}
    r = verificar(roda, raiz, timeout=60)
    assert erro_exato(r, *GRANDE_DEMAIS)
