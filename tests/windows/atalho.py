#!/usr/bin/env python3
"""What a Windows shortcut (.lnk) starts, read from the file itself.

    tests/windows/atalho.py ATALHO.lnk

Prints four lines: the target's full path, the arguments, the working folder
and the icon's place. Wine's WScript.Shell cannot read a shortcut back (its
TargetPath is a stub), so the Shell Link format is read here: a header, an
optional item list, the link information with the target's local path, then
counted strings, each present when its flag is set.
"""
import struct
import sys

TEM_LISTA, TEM_INFORMACAO, TEM_NOME, TEM_RELATIVO, TEM_PASTA, TEM_ARGUMENTOS, TEM_ICONE, UNICODE = (
    1 << i for i in range(8))


def ler(dados):
    if dados[:4] != b"L\0\0\0":
        raise ValueError("não é um atalho do Windows")
    (bandeiras,) = struct.unpack_from("<I", dados, 0x14)
    pos = 0x4C
    if bandeiras & TEM_LISTA:
        (tamanho,) = struct.unpack_from("<H", dados, pos)
        pos += 2 + tamanho
    alvo = ""
    if bandeiras & TEM_INFORMACAO:
        tamanho, cabecalho, _, _, local = struct.unpack_from("<5I", dados, pos)
        if cabecalho >= 0x24:
            (local_unicode,) = struct.unpack_from("<I", dados, pos + 0x1C)
            fim = dados.index(b"\0\0", pos + local_unicode)
            fim += (fim - pos - local_unicode) % 2
            alvo = dados[pos + local_unicode:fim].decode("utf-16-le")
        elif local:
            fim = dados.index(b"\0", pos + local)
            alvo = dados[pos + local:fim].decode("cp1252")
        pos += tamanho
    textos = {}
    for bandeira in (TEM_NOME, TEM_RELATIVO, TEM_PASTA, TEM_ARGUMENTOS, TEM_ICONE):
        if bandeiras & bandeira:
            (n,) = struct.unpack_from("<H", dados, pos)
            pos += 2
            if bandeiras & UNICODE:
                textos[bandeira] = dados[pos:pos + 2 * n].decode("utf-16-le")
                pos += 2 * n
            else:
                textos[bandeira] = dados[pos:pos + n].decode("cp1252")
                pos += n
    # Some writers count the closing NUL in.
    return [t.rstrip("\0") for t in
            (alvo, textos.get(TEM_ARGUMENTOS, ""), textos.get(TEM_PASTA, ""), textos.get(TEM_ICONE, ""))]


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        for linha in ler(f.read()):
            print(linha)
