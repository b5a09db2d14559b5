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

// A buffer for the library: n blanks followed by the terminating NUL.
QByteArray brancos(int n);

// The buffer as text, every byte kept (NULs too, so later positions still
// line up). Windows decodes with the system code page; elsewhere Latin-1, so
// that no byte the printer sent can be lost in decoding.
QString textoBuffer(const QByteArray &buffer);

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
