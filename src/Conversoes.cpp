/*
 * Turns byte buffers into text and that text into numbers, times and message texts. campo() cuts a
 * field out by byte position before textoBuffer() decodes it, and strToInt() and strToTime() throw
 * ErroConversao on what they do not accept. The decoder is one pointer shared by the whole
 * process, with no lock, so a change through trocaDecodificador() affects every later decoding.
 */
#include "Conversoes.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>

ErroConversao::ErroConversao(const QString &mensagem)
    : std::runtime_error(mensagem.toStdString())
    , m_mensagem(mensagem)
{
}

namespace {

// Beyond any width the program hands over.
constexpr int kFolgaBuffer = 256;

QString decodificaNaPlataforma(const char *bytes, qsizetype tamanho)
{
    // With the size given: handed the whole array, Qt 5 stops at the first NUL.
#if defined(Q_OS_WIN)
    return QString::fromLocal8Bit(bytes, tamanho);
#else
    return QString::fromLatin1(bytes, tamanho);
#endif
}

detalhe::Decodificador g_decodificador = decodificaNaPlataforma;

} // namespace

detalhe::Decodificador detalhe::trocaDecodificador(Decodificador novo)
{
    const Decodificador anterior = g_decodificador;
    // Null is replaced here, so the pointer is never null and textoBuffer() can call it unchecked.
    // Passing the returned pointer back in later restores the earlier decoder.
    g_decodificador = novo ? novo : decodificaNaPlataforma;
    return anterior;
}

QByteArray brancos(int n)
{
    // For n = 10 this makes 267 bytes: ten blanks, then 257 NULs, the first of them the
    // terminator. A negative n must not get here, as memset would take it as a huge size.
    QByteArray b(n + 1 + kFolgaBuffer, '\0');
    std::memset(b.data(), ' ', size_t(n));
    return b;
}

QString textoBuffer(const QByteArray &bytes)
{
    return g_decodificador(bytes.constData(), bytes.size());
}

QString campo(const QByteArray &buffer, int largura, int pos, int n)
{
    // With largura 10, pos 8 and n 5, fim is 10 and only bytes 8 to 10 are taken. A buffer shorter
    // than largura lowers fim further.
    const int fim = std::min<qsizetype>(largura, buffer.size());
    if (pos < 1 || n <= 0 || pos > fim)
        return QString();
    return textoBuffer(buffer.mid(pos - 1, std::min(n, fim - pos + 1)));
}

QString visivel(const QString &texto)
{
    const qsizetype nul = texto.indexOf(QChar(0));
    return nul < 0 ? texto : texto.left(nul);
}

QString copia(const QString &texto, int pos, int n)
{
    if (pos < 1 || n <= 0 || pos > texto.size())
        return QString();
    return texto.mid(pos - 1, n);
}

int strToInt(const QString &texto)
{
    const auto falha = [&texto] {
        return ErroConversao(QStringLiteral("'%1' is not a valid integer value").arg(texto));
    };

    qsizetype i = 0;
    while (i < texto.size() && texto.at(i) == QLatin1Char(' '))
        ++i;
    bool negativo = false;
    if (i < texto.size() && (texto.at(i) == QLatin1Char('+') || texto.at(i) == QLatin1Char('-'))) {
        negativo = texto.at(i) == QLatin1Char('-');
        ++i;
    }

    int base = 10;
    const QString resto = texto.mid(i);
    qsizetype inicio = 0;
    if (resto.startsWith(QLatin1Char('$')) || resto.startsWith(QLatin1Char('x'), Qt::CaseInsensitive)) {
        base = 16;
        inicio = 1;
    } else if (resto.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        inicio = 2;
    }
    const QString digitos = resto.mid(inicio);
    if (digitos.isEmpty())
        throw falha();

    qint64 valor = 0;
    for (const QChar c : digitos) {
        // Only ASCII digits: QChar::digitValue would also take other scripts'.
        const char16_t u = c.unicode();
        int d;
        if (u >= '0' && u <= '9')
            d = u - '0';
        else if (base == 16 && u >= 'a' && u <= 'f')
            d = u - 'a' + 10;
        else if (base == 16 && u >= 'A' && u <= 'F')
            d = u - 'A' + 10;
        else
            throw falha();
        // The check after each digit keeps valor at no more than 2^32 before the next
        // multiplication, so the 64-bit product cannot overflow however long the text is.
        valor = valor * base + d;
        if (valor > qint64(1) << 32)
            throw falha();
    }
    if (negativo)
        valor = -valor;
    // Hexadecimal spells the full 32-bit pattern, as a register would.
    if (base == 16 && !negativo && valor <= 0xFFFFFFFFLL)
        return static_cast<int>(static_cast<quint32>(valor));
    // "$FFFFFFFF" has already returned -1. "-$80000000" passes here as -2147483648, while
    // "2147483648" throws, and so does "$100000000", which is exactly 2^32 and gets through the
    // loop.
    if (valor < INT32_MIN || valor > INT32_MAX)
        throw falha();
    return static_cast<int>(valor);
}

QTime strToTime(const QString &texto)
{
    // \z, not $: a "$" would also match before a final line break.
    static const QRegularExpression forma(QStringLiteral("^ *(\\d{1,2}):(\\d{1,2}):(\\d{1,2}) *\\z"));
    const QRegularExpressionMatch m = forma.match(texto);
    // No match gives a null QTime and "24:00:00" an out-of-range one; both are invalid, so the
    // single test below catches either.
    const QTime hora = m.hasMatch()
            ? QTime(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt())
            : QTime();
    if (!hora.isValid())
        throw ErroConversao(QStringLiteral("'%1' is not a valid time").arg(texto));
    return hora;
}

QString mensagemComPonto(const QString &mensagem)
{
    // Compared by character code: letters, digits and "?" come after the full stop and get one;
    // "!", ")" and the full stop itself do not.
    if (!mensagem.isEmpty() && mensagem.back() > QLatin1Char('.'))
        return mensagem + QLatin1Char('.');
    return mensagem;
}

QString tituloAplicacao(const QString &caminhoExecutavel)
{
    QString nome = QFileInfo(caminhoExecutavel).fileName();
    nome.truncate(nome.indexOf(QLatin1Char('.')) < 0 ? nome.size() : nome.indexOf(QLatin1Char('.')));
    return nome.left(1) + nome.mid(1).toLower();
}

QString tituloAplicacao()
{
    return tituloAplicacao(QCoreApplication::applicationFilePath());
}
