// Why a printer library that the loader refused did not load. The loader's own
// text does not always tell: glibc reports a library built for another
// processor exactly as a missing one, and Windows gives one error for a broken
// DLL and for a DLL of the other word size. So the file is looked for where
// it would have been loaded from, without loading anything, and its header
// read.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace InterfaceEpson {

// What a binary's header says about the machine it was built for.
struct Binario {
    enum class Formato { Desconhecido, Elf, Pe };
    Formato formato = Formato::Desconhecido;
    int bits = 0;            // 32 or 64
    unsigned maquina = 0;    // ELF e_machine or PE Machine
};

// Reads an ELF or PE header from the first bytes of a file (64 KiB is more
// than any PE header needs). Anything else is Desconhecido.
Binario lerCabecalho(const QByteArray &inicio);

// This program's own kind, from the compiler.
Binario binarioDestePrograma();

struct DiagnosticoCarga {
    enum class Motivo {
        Ausente,           // the platform search finds no such file
        TamanhoDaPalavra,  // the same processor family, the other word size
        OutroProcessador,  // built for another processor altogether
        NaoEBiblioteca,    // not a binary this system loads
        Outro,             // a sound file all the same: only the loader can tell
    };
    Motivo motivo = Motivo::Ausente;
    QString caminho;       // the file found, when one was
    Binario biblioteca;
    Binario programa;
    QStringList pastas;    // the folders looked in, in order
};

// The classification alone, from what was found: `caminho` empty when nothing
// was, and the first bytes of the file otherwise.
DiagnosticoCarga classificar(const QString &caminho, const QByteArray &inicio, const Binario &programa);

// The folders one ld.so.conf names, in order, following its "include" lines.
QStringList pastasDoLdSoConf(const QString &arquivo);

// The folders the library is looked for in, in order: on Linux those the
// platform loader searches for a bare file name (LD_LIBRARY_PATH, then the
// folders of /etc/ld.so.conf, which the loader's cache is built from, and the
// default ones); on Windows the only two the program loads it from, its own
// folder and the system folder (CargaConfiavel.h).
QStringList pastasDeBusca();

// Every regular file of that name in pastasDeBusca(), in their order.
QStringList encontrados(const QString &arquivo);

// Which of them the loader took: on Windows the first (it stops there, even
// at a DLL it cannot load); on Linux the first built for this program's
// processor and word size (the loader passes over the others), or else the
// first of all. Empty when there is none.
QString escolhido(const QStringList &encontrados, const QList<QByteArray> &inicios, const Binario &programa);

DiagnosticoCarga diagnosticar(const QString &arquivo);

// The Portuguese text of the box for library `arquivo`, given the loader's own
// text and the diagnosis. For a Windows program (the diagnosis' `programa`)
// a missing library's box names the folders looked in.
QString mensagem(const QString &arquivo, const QString &erroCarregador, const DiagnosticoCarga &d);

// The same for a library that just failed to load: diagnosed now, and the
// diagnosis logged.
QString mensagemFalhaCarregador(const QString &arquivo, const QString &erroCarregador);

} // namespace InterfaceEpson
