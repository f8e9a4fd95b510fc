"""Small pieces of the demonstration's product trees."""
import struct
import zlib

SCRIPTS = {
    "vinora-clin": "vinoraclin.sh",
    "a-domia": "adomia.sh",
    "a-fisco": "afisco.sh",
    "a-credi": "acredi.sh",
    "atarvo-impressor": "a-tarvo-impressor.sh",
}


def script_do_produto(produto):
    return SCRIPTS[produto]


def icone(arquivo, lado=16):
    """A valid PNG: a blue square."""
    def bloco(tipo, dados):
        return (struct.pack(">I", len(dados)) + tipo + dados
                + struct.pack(">I", zlib.crc32(tipo + dados) & 0xFFFFFFFF))
    linha = b"\x00" + b"\x20\x40\xc0" * lado
    png = (b"\x89PNG\r\n\x1a\n"
           + bloco(b"IHDR", struct.pack(">IIBBBBB", lado, lado, 8, 2, 0, 0, 0))
           + bloco(b"IDAT", zlib.compress(linha * lado))
           + bloco(b"IEND", b""))
    with open(arquivo, "wb") as f:
        f.write(png)
