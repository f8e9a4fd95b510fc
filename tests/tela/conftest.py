import os
from pathlib import Path

import pytest

from apoio.tmux import Tmux


@pytest.fixture(scope="session")
def bin_demonstracao():
    valor = os.environ.get("TELA_DEMONSTRACAO_BIN", "")
    if not valor:
        pytest.fail("TELA_DEMONSTRACAO_BIN não definido: rode os testes pelo ctest")
    return Path(valor)


@pytest.fixture
def terminal(tmp_path, ambiente):
    """terminal(linhas=24, colunas=80) -> a fresh tmux pane, closed at the end."""
    abertos = []

    def _terminal(linhas=24, colunas=80):
        t = Tmux(tmp_path / f"tmux{len(abertos)}", ambiente, linhas, colunas)
        abertos.append(t)
        return t
    yield _terminal
    for t in abertos:
        t.fechar()
