// Text rules shared by the window: reading the library's fixed-width buffers,
// the strict number and time conversions, and the texts of the message boxes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTime>

#include <stdexcept>

// Raised by a conversion of printer or screen text; the window reports it in
// the error box and the handler that raised it stops there.
class ErroConversao : public std::runtime_error
{
public:
    explicit ErroConversao(const QString &mensagem);
    QString mensagem() const { return m_mensagem; }

private:
    // Kept as text: the offending printer text may hold NULs.
    QString m_mensagem;
};

// A buffer for the library: n blanks followed by the terminating NUL, and
// then room to spare, so that a library writing past its documented width
// writes into the buffer still. Only the first n bytes are ever read.
QByteArray brancos(int n);

// The bytes as text, every one kept (NULs too). Windows decodes with the
// system code page; elsewhere Latin-1, so that no byte the printer sent can be
// lost in decoding.
QString textoBuffer(const QByteArray &bytes);

// The field of `buffer` at 1-based byte position `pos`, at most `n` bytes of
// it, and never past the library's width `largura`, as text. Cut before it is
// decoded: in a multibyte code page one character may take several bytes, and
// decoding the whole buffer first would shift every field after it.
QString campo(const QByteArray &buffer, int largura, int pos, int n);

namespace detalhe {
// Replaces the decoding of textoBuffer(), for tests of a multibyte code page
// on a system that has none; nullptr restores the platform's. Returns the one
// it replaced.
using Decodificador = QString (*)(const char *bytes, qsizetype tamanho);
Decodificador trocaDecodificador(Decodificador novo);
} // namespace detalhe

// A text as a control shows it: up to its first NUL.
QString visivel(const QString &texto);

// Characters from 1-based position `pos`, at most `n` of them; nothing when
// the text is shorter.
QString copia(const QString &texto, int pos, int n);

// Accepts leading blanks, one optional sign, then decimal digits to the end,
// or a hexadecimal number after "$", "x" or "0x"; anything else, including
// trailing blanks and a value beyond 32 bits, raises ErroConversao.
int strToInt(const QString &texto);

// A time of day as hh:mm:ss (one or two digits a field); raises ErroConversao.
QTime strToTime(const QString &texto);

// The error box's text: the message with a full stop appended when its last
// character sorts after the full stop.
QString mensagemComPonto(const QString &mensagem);

// The title every box carries: the executable's file name up to its first
// ".", every character after the first in lower case.
QString tituloAplicacao(const QString &caminhoExecutavel);
QString tituloAplicacao();
