"""The folders of src include only the folders listed below them in the
README's Layout table."""
import re
from pathlib import Path

RAIZ = Path(__file__).resolve().parents[2]


def _ordem():
    readme = (RAIZ / "README.md").read_text(encoding="utf-8")
    tabela = readme[readme.index("## Layout"):]
    return re.findall(r"^\| `src/(\w+)` \|", tabela, re.M)


def test_cada_pasta_so_inclui_as_de_baixo():
    ordem = _ordem()
    assert sorted(ordem) == sorted(p.name for p in (RAIZ / "src").iterdir() if p.is_dir())
    fora = []
    for i, pasta in enumerate(ordem):
        permitidas = set(ordem[i:])
        for arquivo in sorted((RAIZ / "src" / pasta).iterdir()):
            texto = arquivo.read_text(encoding="utf-8")
            for incluida in re.findall(r'^#include "(\w+)/', texto, re.M):
                if incluida not in permitidas:
                    fora.append(f"{arquivo.relative_to(RAIZ)} inclui {incluida}")
    assert fora == []


def test_so_a_face_fala_com_o_usuario():
    """Steps report through the face: only the faces, main (the usage text
    and the JSON line) and the full-screen drawing write to the terminal or
    call the full screen; the owner of signals opens the session and gives
    the terminal back."""
    permitidos = {"comum/face.cpp", "comum/face_tela.cpp", "main/main.cpp"}
    so_a_tela = {"comum/sinais.cpp", "comum/sinais.h"}
    fora = []
    for arquivo in sorted((RAIZ / "src").rglob("*.[ch]*")):
        nome = str(arquivo.relative_to(RAIZ / "src"))
        if nome.startswith("tela/") or nome in permitidos:
            continue
        texto = arquivo.read_text(encoding="utf-8")
        for proibido in (r"std::cout", r"std::cerr", r"Tela::", r"(?<!n)printf\(", r"aberta\(\)"):
            if nome in so_a_tela and proibido == r"Tela::":
                continue
            if re.search(proibido, texto):
                fora.append(f"{nome}: {proibido}")
    assert fora == []
