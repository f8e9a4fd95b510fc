import shutil
from pathlib import Path


def copiar_instalador(origem, pasta):
    """A copy of the program at pasta/instalador, as a user would place it."""
    pasta = Path(pasta)
    pasta.mkdir(parents=True, exist_ok=True)
    destino = pasta / "instalador"
    shutil.copy2(origem, destino)
    return destino
