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
