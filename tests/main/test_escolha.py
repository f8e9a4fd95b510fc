"""Discovery scan and product chooser, against the loopback release site."""
import os

import pytest

INSTALAR_OU_NAO = "Digite o número (Enter cancela): "


def instalar_em(pasta, versao, produto=None):
    """A folder that looks like an installation made by the installer."""
    (pasta / "instalador").mkdir(parents=True, exist_ok=True)
    if versao is not None:
        (pasta / "instalador" / "versao.txt").write_text(versao + "\n")
    if produto:
        (pasta / "instalador" / "produto.txt").write_text(produto + "\n")
    return pasta


def registrar(casa, *linhas):
    arquivo = casa / ".config" / "Quorbit" / "instalacoes.txt"
    arquivo.parent.mkdir(parents=True, exist_ok=True)
    with open(arquivo, "a") as f:
        for produto, pasta in linhas:
            f.write(f"{produto}\t{pasta}\n")


def lista(r):
    """The numbered lines of the console chooser."""
    saida = r.stdout.decode()
    return [l for l in saida.split("\n") if l.startswith("  ") and ") " in l]


@pytest.fixture
def cenario(casa, publicar):
    """Every kind of label at once; returns the registered second a-domia."""
    publicar("vinora-clin", "1.2.0", {"vinoraclin.sh": "#!/bin/sh\n"})
    publicar("a-domia", "2.0.0", {"adomia.sh": "#!/bin/sh\n"})
    publicar("a-fisco", "2.0.0", {"afisco.sh": "#!/bin/sh\n"})
    publicar("a-credi", "1.0.0", {"acredi.sh": "#!/bin/sh\n"})
    instalar_em(casa / "VinoraClin", "1.0.0", "vinora-clin")
    instalar_em(casa / "a-domia", "2.0.0")
    outra = instalar_em(casa / "outra a-domia", "01.0.0", "a-domia")
    instalar_em(casa / "a-fisco", " 3.0.0\r\n")
    (casa / "link-para-outra").symlink_to(outra)
    registrar(casa, ("a-domia", outra), ("a-domia", casa / "link-para-outra"),
              ("a-domia", str(outra) + "/"), ("a-domia", casa / "a-domia"),
              ("a-domia", casa / "sumiu"), ("a-credi", casa / "VinoraClin"),
              ("a-fisco", instalar_em(casa / "sem-versao", None)))
    return outra


def test_cada_rotulo_no_console(roda, cenario):
    r = roda(entrada="\n\n")
    saida = r.stdout.decode()
    assert saida.startswith("Procurando os sistemas instalados neste computador...\n"
                            "Procurando as versões novas...\n"
                            "\n== Instalador Quorbit ==\n\nO que você quer fazer?\n")
    assert lista(r) == [
        "  1) Vinora Clin  -  1.0.0  ->  Atualizar para 1.2.0",
        "  2) a-domia  -  2.0.0, já é a mais nova",
        f"  3) a-domia  -  01.0.0  ->  Atualizar para 2.0.0  ({cenario})",
        "  4) a-fisco  -  3.0.0, já é a mais nova",
        "  5) a-credi  -  não instalado  ->  Instalar 1.0.0",
        "  6) a-tarvo Impressor  -  ainda não disponível",
        "  7) Vinora Clin  -  1.0.0  ->  Remover",
        "  8) a-domia  -  2.0.0  ->  Remover",
        f"  9) a-domia  -  01.0.0  ->  Remover  ({cenario})",
        "  10) a-fisco  -  3.0.0  ->  Remover",
    ]
    assert saida.endswith(INSTALAR_OU_NAO + "Cancelado.\n\nPressione Enter para fechar.")
    assert r.returncode == 0


def test_escolher_uma_instalacao_continua_com_a_pasta_dela(roda, bin_instalador, casa, cenario):
    # Even an installer inside another installation goes on with the picked folder.
    r = roda(entrada="3\nn\n\n")
    saida = r.stdout.decode()
    assert f"Pasta do sistema : {cenario}\n" in saida
    assert "Atualizar de 01.0.0 para 2.0.0?" in saida


@pytest.mark.parametrize("digitado,mensagem", [
    ("2", "O a-domia em {casa}/a-domia já está na versão mais nova (2.0.0)."),
    ("4", "O a-fisco em {casa}/a-fisco já está na versão mais nova (3.0.0)."),
    ("6", "O a-tarvo Impressor ainda não tem versão publicada para linux."),
])
def test_linhas_sem_acao_dizem_por_que_e_terminam(roda, casa, cenario, digitado, mensagem):
    r = roda(entrada=digitado + "\n\n")
    assert r.returncode == 0
    assert r.stdout.decode().endswith(INSTALAR_OU_NAO + mensagem.format(casa=casa) +
                                      "\n\nPressione Enter para fechar.")


def test_sem_resposta_do_site(roda, casa, site):
    site.parar()
    instalar_em(casa / "a-domia", "1.0.0")
    # Installed or not, a product the site could not be asked about says so,
    # and picking it gives the same sentence and its cause.
    for linha, nome in (("2", "a-domia"), ("1", "Vinora Clin")):
        r = roda(entrada=linha + "\n\n")
        assert lista(r)[1] == "  2) a-domia  -  1.0.0, não consegui ver se há versão nova"
        assert lista(r)[0] == "  1) Vinora Clin  -  sem resposta do site"
        assert (f"Não consegui consultar a versão mais nova do {nome}. Confira a internet e tente de novo.\n"
                "Motivo: o site recusou a conexão (o servidor não está no ar?).\n" in r.stdout.decode())
        assert r.returncode == 0


@pytest.mark.parametrize("digitado,escolhida", [
    ("", None), ("0", None), ("7", None), ("-1", None), ("palavra", None),
    ("4294967298", None),  # too big for an int: must not wrap onto line 2
    (" 2", 2), ("2x", 2), ("\t2", 2),
])
def test_numero_digitado(roda, publicar, digitado, escolhida):
    publicar("a-credi", "1.0.0", {"acredi.sh": ""})
    r = roda(entrada=digitado + "\n\n")
    saida = r.stdout.decode()
    assert r.returncode == 0
    if escolhida is None:
        assert saida.endswith(INSTALAR_OU_NAO + "Cancelado.\n\nPressione Enter para fechar.")
    else:
        assert "O a-domia ainda não tem versão publicada para linux.\n" in saida


def test_sim_sem_produto_falha_depois_da_busca(roda, site, publicar):
    publicar("a-credi", "1.0.0", {"acredi.sh": ""})
    r = roda("--sim")
    assert r.returncode == 1
    assert r.stdout == b""
    assert r.stderr.decode() == ("\nERRO: diga qual produto instalar: --produto vinora-clin, a-domia, "
                                 "a-fisco, a-credi ou atarvo-impressor.\nVeja: instalador --ajuda\n")
    consultados = [p for p in site.pedidos if p.endswith("/ultima-linux.json")]
    assert sorted(consultados) == sorted(f"/baixar/{p}/ultima-linux.json" for p in
                                         ("vinora-clin", "a-domia", "a-fisco", "a-credi", "atarvo-impressor"))


def test_respostas_que_nao_servem_nao_contam(roda, casa, publicar, site):
    from apoio.pacotes import escrever_documento
    instalar_em(casa / "a-domia", "1.0.0")
    escrever_documento(site.raiz, "a-domia", {"programa": "a-fisco", "versao": "2.0.0"})
    escrever_documento(site.raiz, "vinora-clin", b"{nao e json")
    escrever_documento(site.raiz, "a-fisco", {"programa": "a-fisco", "versao": "2.0"})
    site.falhas["/baixar/a-credi/ultima-linux.json"] = {"status": 500}
    r = roda(entrada="\n\n")
    assert lista(r) == [
        "  1) Vinora Clin  -  ainda não disponível",
        "  2) a-domia  -  1.0.0, não consegui ver se há versão nova",
        "  3) a-fisco  -  ainda não disponível",
        "  4) a-credi  -  sem resposta do site",
        "  5) a-tarvo Impressor  -  ainda não disponível",
        "  6) a-domia  -  1.0.0  ->  Remover",
    ]


def test_a_pasta_da_busca_e_privada_e_some(roda, ambiente, publicar):
    publicar("a-credi", "1.0.0", {"acredi.sh": ""})
    tmp = ambiente["TMPDIR"]
    roda(entrada="\n\n")
    assert os.listdir(tmp) == []


def test_escolha_na_tela(terminal, bin_instalador, cenario, site):
    site.falhas["/baixar/a-domia/ultima-linux.json"] = {"atraso": 1.5}
    t = terminal().rodar([bin_instalador], env={"TERM": "xterm-256color"})
    t.esperar("Procurando os sistemas da Quorbit instalados neste computador...")
    tela = t.esperar("O que você quer fazer?")
    assert "Escolha o sistema com as setas e aperte Enter." in tela
    assert "↑↓ escolhe   Enter confirma   Esc cancela" in tela
    linhas = [l for l in t.tela() if "  -  " not in l and ("já é" in l or "Instalar" in l
                                                          or "Atualizar" in l or "ainda" in l)]
    assert len(linhas) == 6
    # Names form one column, descriptions start at one column.
    colunas = {l.index(d) for l, d in zip(linhas, ["1.0.0  ->", "2.0.0, já", "01.0.0", "3.0.0",
                                                   "não instalado", "ainda não"])}
    assert len(colunas) == 1
    assert "a-tarvo Impressor   ainda não disponível" in linhas[5]

    t.teclas("Down", "Down", "Down", "Tab", "Up")  # a-fisco: nothing to do
    t.teclas("Enter")
    tela = t.esperar("Nada a fazer")
    assert "(3.0.0)." in tela and "O a-fisco em" in tela
    t.teclas("Enter")
    t.esperar("Escolha o sistema com as setas")
    t.teclas("Escape")
    assert t.esperar_fim() == 0
    assert not t.estado()["alternada"]


def test_escolha_na_tela_leva_a_confirmacao(terminal, bin_instalador, cenario):
    t = terminal().rodar([bin_instalador], env={"TERM": "xterm-256color"})
    t.esperar("O que você quer fazer?")
    t.teclas("Down", "Down", "Enter")
    tela = t.esperar("Atualizar o a-domia da versão 01.0.0 para a 2.0.0?")
    assert "Atualização" in tela
    t.teclas("Escape")
    assert t.esperar_fim() == 0


def test_respostas_sem_fim_nao_seguram_a_busca(roda, casa, site):
    """Answers that never end are cut at the document limit: the scan ends
    and they count as no answer."""
    instalar_em(casa / "a-domia", "1.0.0")
    for produto, comprimento in (("vinora-clin", True), ("a-domia", False)):
        site.falhas[f"/baixar/{produto}/ultima-linux.json"] = {"sem_fim": True,
                                                               "comprimento": comprimento}
    r = roda(entrada="\n\n", timeout=60)
    assert lista(r)[:2] == [
        "  1) Vinora Clin  -  sem resposta do site",
        "  2) a-domia  -  1.0.0, não consegui ver se há versão nova",
    ]
    assert r.returncode == 0
