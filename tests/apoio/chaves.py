"""Throwaway Ed25519 keys for the tests, made with Python's cryptography
package (an implementation independent of the installer's own)."""
import base64
import sys
from pathlib import Path

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives import serialization

RAW = serialization.Encoding.Raw


def nova_chave():
    return Ed25519PrivateKey.generate()


def carregar(arquivo):
    semente = bytes.fromhex(Path(arquivo).read_text().strip())
    return Ed25519PrivateKey.from_private_bytes(semente)


def publica_base64(chave):
    return base64.b64encode(chave.public_key().public_bytes(RAW, serialization.PublicFormat.Raw)).decode()


def semente_hex(chave):
    return chave.private_bytes(RAW, serialization.PrivateFormat.Raw, serialization.NoEncryption()).hex()


def arquivo_do_publicar(chave, destino):
    """Writes chave as publicar's unprotected private key file."""
    semente = base64.b64encode(bytes.fromhex(semente_hex(chave))).decode()
    destino.write_text("quorbit-publicar chave privada v1\n"
                       f"publica: {publica_base64(chave)}\nprotecao: nenhuma\n"
                       f"semente: {semente}\n")
    destino.chmod(0o600)
    return destino


if __name__ == "__main__":
    # chaves.py ARQUIVO: writes a new private seed there, prints the public key.
    destino = Path(sys.argv[1])
    destino.parent.mkdir(parents=True, exist_ok=True)
    chave = nova_chave()
    destino.write_text(semente_hex(chave) + "\n")
    destino.chmod(0o600)
    print(publica_base64(chave))
