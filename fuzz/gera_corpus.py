#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_respostas into corpus/: good answers of a
printer on USB and on COM3, each fiscal-day state, clocks around midnight,
and every call but the port opening failing. The layout is the one described at the top of
fuzz_respostas.cpp."""
import os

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

if __name__ == "__main__":
    pasta = os.path.join(AQUI, "corpus")
    os.makedirs(pasta, exist_ok=True)
    for nome, conteudo in SEMENTES.items():
        with open(os.path.join(pasta, nome), "wb") as f:
            f.write(conteudo)
