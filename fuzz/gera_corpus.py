#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets.

corpus/ (fuzz_respostas): good answers of a printer on USB and on COM3, each
fiscal-day state, clocks around midnight, and every call but the port opening
failing. corpus-estado/ (fuzz_estado): state files of both formats, whole and
as bodies for the harness to close. corpus-textos/ (fuzz_textos): integers,
times, a GT and buffers with NULs. Each input layout is the one described at
the top of its target's source."""
import os
import zlib

AQUI = os.path.dirname(os.path.abspath(__file__))


def slot(largura, texto):
    b = texto.encode("latin-1")[:largura]
    return bytes([len(b)]) + b.ljust(largura, b" ")


def jornada(ultima_z, codigo):
    d = bytearray(b" " * 70)
    d[14:28] = ultima_z.encode()
    d[64:67] = codigo.encode()
    return d.decode("latin-1")


def dados(serial, mfd, modelo):
    d = bytearray(b" " * 110)
    d[0:20] = serial.encode().ljust(20)
    d[20:40] = mfd.encode().ljust(20)
    d[69:108] = modelo.encode().ljust(39)
    return d.decode("latin-1")


def entrada(falhas=0, relogio_layer=0, ajuste=0, verao=2, velocidade="115200", porta="0",
            relogios=("16122026103000",) * 5, estados=("100", "100", "000")):
    bits = falhas | (relogio_layer << 13)
    b = bytes([bits & 0xFF, bits >> 8, verao * 3 + ajuste])
    b += slot(6, velocidade) + slot(1, porta)
    b += slot(110, dados("EP0123456789ABCDEFGH", "MFD98765432109876543", "FX-ECF 01.00.00"))
    b += slot(20, "000000001234567890")
    for r in relogios:
        b += slot(20, r)
    for e in estados:
        b += slot(70, jornada("15122026230000", e))
    b += slot(5, "00042")
    return b


SEMENTES = {
    "usb": entrada(),
    "com3": entrada(porta="3", velocidade="9600", ajuste=1),
    "estado-000": entrada(estados=("000", "000", "000")),
    "estado-001": entrada(estados=("001", "100", "000"), ajuste=2),
    "estado-110": entrada(estados=("110", "110", "000"), verao=0),
    "estado-999": entrada(estados=("999", "-01", "001"), verao=1),
    "meia-noite-adianta": entrada(relogios=("16122026235830",) * 5, ajuste=1),
    "meia-noite-atrasa": entrada(relogios=("17122026000200",) * 4 + ("17122026000000",), ajuste=2),
    "tudo-falha": entrada(falhas=0x1FFE, relogio_layer=4, ajuste=1),
}


def estado_atual(antigo, fuso):
    """A format-1 state file as format 2, with the zone `fuso`."""
    corpo = antigo[:antigo.rindex(b"crc32=")]
    corpo = corpo.replace(b"SIMULADOR-ECF ESTADO 1\n", b"SIMULADOR-ECF ESTADO 2\n")
    corpo = corpo.replace(b"\nporta=0\n", b"\nporta=0\nfuso_horario=%d\n" % fuso)
    return corpo + b"crc32=%08X\n" % zlib.crc32(corpo)


def sementes_estado():
    with open(os.path.join(AQUI, "..", "tests", "dados", "estado-antigo.txt"), "rb") as f:
        antigo = f.read()
    atual = estado_atual(antigo, -10800)
    def corpo(t):
        return t[:t.rindex(b"crc32=")]
    return {
        "antigo": b"\0" + antigo,
        "atual": b"\0" + atual,
        "antigo-corpo": b"\1" + corpo(antigo),
        "atual-corpo": b"\1" + corpo(atual),
        "atual-leste-corpo": b"\1" + corpo(estado_atual(antigo, 19800)),
    }


# The rules of fuzz_textos, in its order.
INTEIRO, HORA, DECIMAL, BUFFER, MENSAGEM, COPIA = range(6)


def texto(regra, t, posicao=0, quantos=0):
    return bytes([regra, posicao & 0xFF, quantos & 0xFF]) + t.encode("latin-1")


def texto_utf16(regra, t):
    return bytes([0x80 | regra, 0, 0]) + t.encode("utf-16-le")


SEMENTES_TEXTOS = {
    "inteiro-codigo": texto(INTEIRO, "100"),
    "inteiro-sinal-brancos": texto(INTEIRO, "  -7"),
    "inteiro-hex-cifrao": texto(INTEIRO, "$1F"),
    "inteiro-hex-0x": texto(INTEIRO, "0xfF"),
    "inteiro-hex-x": texto(INTEIRO, "x10"),
    "inteiro-maximo": texto(INTEIRO, "2147483647"),
    "inteiro-minimo": texto(INTEIRO, "-2147483648"),
    "inteiro-hex-negativo": texto(INTEIRO, "-$80000000"),
    "inteiro-digitos-arabes": texto_utf16(INTEIRO, "\u0661\u0660\u0660"),
    "hora": texto(HORA, "10:30:05"),
    "hora-curta": texto(HORA, " 9:5:3 "),
    "hora-legenda": texto(HORA, "Data:        Hora:        "),
    "hora-arabe": texto_utf16(HORA, "\u0661\u0660:30:05"),
    # Found by fuzzing: a line break after the time was taken as its end.
    "hora-com-quebra-de-linha": texto(HORA, " 9:5:3 \n"),
    "decimal-gt": texto(DECIMAL, "000000001234567890  "),
    "decimal-curto": texto(DECIMAL, "12345"),
    "buffer-nul": texto(BUFFER, "12\0 34"),
    "buffer-latin1": texto(BUFFER, "Impress\xe3o \xff"),
    "mensagem": texto(MENSAGEM, "'Hora:' is not a valid time"),
    "copia-gt": texto(COPIA, "000000001234567890  ", 17, 4),
    "copia-alem-do-fim": texto(COPIA, "USB", 3, 100),
    "copia-negativa": texto(COPIA, "COM3", -5, -1),
}


def grava(pasta, sementes):
    pasta = os.path.join(AQUI, pasta)
    os.makedirs(pasta, exist_ok=True)
    for nome, conteudo in sementes.items():
        with open(os.path.join(pasta, nome), "wb") as f:
            f.write(conteudo)


if __name__ == "__main__":
    grava("corpus", SEMENTES)
    grava("corpus-estado", sementes_estado())
    grava("corpus-textos", SEMENTES_TEXTOS)
