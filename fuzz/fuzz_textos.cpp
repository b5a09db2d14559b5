// The window's text rules on arbitrary text, each checked against a plain
// statement of what it should do, written apart from its code: the integer
// conversion, the time parsing, the GT's decimal comma, the buffer decoding
// and the controls' view of it, the character ranges, and the error box's
// full stop.
//
// Input: the first byte chooses the rule (its value modulo 6, in the order
// of kRegras) and how the rest becomes text (its bit 7: 0 Latin-1, 1 UTF-16
// little-endian, so that other scripts' digits and blanks come in too); the
// second and third, as signed bytes, are the position and count that copia()
// is tried with. The rest is the text, or the library buffer decoded. One
// rule a run keeps a run short, and its coverage its own.
#include "Conversoes.h"
#include "uPrincipal.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

namespace {

[[noreturn]] void falha(const char *regra, const QString &texto)
{
    std::fprintf(stderr, "fuzz_textos: %s\n  texto (UTF-16):", regra);
    for (const QChar c : texto)
        std::fprintf(stderr, " %04X", unsigned(c.unicode()));
    std::fprintf(stderr, "\n");
    std::abort();
}

bool digitoDecimal(char16_t c) { return c >= u'0' && c <= u'9'; }

int valorHex(char16_t c)
{
    if (digitoDecimal(c))
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The accepted forms: blanks (U+0020 only), at most one sign, then either
// ASCII decimal digits to the end, or "$", "x", "X", "0x" or "0X" and ASCII
// hexadecimal digits to the end. Decimal values must fit in 32 signed bits;
// hexadecimal ones, unsigned, are the 32-bit pattern, and negated must fit.
std::optional<int32_t> inteiroEsperado(const std::u16string &s)
{
    size_t i = s.find_first_not_of(u' ');
    if (i == std::u16string::npos)
        return std::nullopt;
    const bool negativo = s[i] == u'-';
    if (s[i] == u'-' || s[i] == u'+')
        ++i;
    std::u16string corpo = s.substr(i);
    const auto todos = [](const std::u16string &t, auto regra) {
        for (char16_t c : t)
            if (!regra(c))
                return false;
        return !t.empty();
    };
    int base = 10;
    if (!todos(corpo, digitoDecimal)) {
        const bool curto = corpo.compare(0, 1, u"$") == 0 || corpo.compare(0, 1, u"x") == 0
                || corpo.compare(0, 1, u"X") == 0;
        const bool longo = corpo.compare(0, 2, u"0x") == 0 || corpo.compare(0, 2, u"0X") == 0;
        if (!curto && !longo)
            return std::nullopt;
        corpo = corpo.substr(curto ? 1 : 2);
        if (!todos(corpo, [](char16_t c) { return valorHex(c) >= 0; }))
            return std::nullopt;
        base = 16;
    }
    if (corpo.empty())
        return std::nullopt;
    // Leading zeros add nothing; more significant digits than 32 bits hold
    // are out of range whatever they are.
    const size_t primeiro = corpo.find_first_not_of(u'0');
    const std::u16string sig = primeiro == std::u16string::npos ? std::u16string() : corpo.substr(primeiro);
    if (sig.size() > (base == 16 ? 8u : 10u))
        return std::nullopt;
    int64_t v = 0;
    for (char16_t c : sig) {
        const int d = base == 16 ? valorHex(c) : (digitoDecimal(c) ? c - u'0' : -1);
        if (d < 0)
            return std::nullopt;
        v = v * base + d;
    }
    if (base == 16 && !negativo)
        return static_cast<int32_t>(static_cast<uint32_t>(v));
    if (negativo)
        v = -v;
    if (v < INT32_MIN || v > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(v);
}

// Blanks, then three fields of one or two ASCII digits joined by ":", then
// blanks and the end; a real time of day.
std::optional<QTime> horaEsperada(const std::u16string &s)
{
    size_t i = 0;
    while (i < s.size() && s[i] == u' ')
        ++i;
    int campos[3];
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            if (i >= s.size() || s[i] != u':')
                return std::nullopt;
            ++i;
        }
        int n = 0, v = 0;
        while (i < s.size() && digitoDecimal(s[i]) && n < 3) {
            v = v * 10 + (s[i] - u'0');
            ++i;
            ++n;
        }
        if (n < 1 || n > 2)
            return std::nullopt;
        campos[k] = v;
    }
    while (i < s.size() && s[i] == u' ')
        ++i;
    if (i != s.size() || campos[0] > 23 || campos[1] > 59 || campos[2] > 59)
        return std::nullopt;
    return QTime(campos[0], campos[1], campos[2]);
}

// A conversion against what it should give: the value when `esperado` has
// one, else ErroConversao with the message `recusa` (its %1 the text).
template <class T, class Conversao>
void confere(const char *nome, const QString &texto, const std::optional<T> &esperado, Conversao converte,
             const QString &recusa)
{
    std::string regra = nome;
    try {
        const T v = converte(texto);
        if (!esperado || *esperado != v)
            falha((regra + (esperado ? ": valor diferente" : ": aceitou fora das formas")).c_str(), texto);
    } catch (const ErroConversao &e) {
        if (esperado)
            falha((regra + ": recusou uma forma aceita").c_str(), texto);
        if (e.mensagem() != recusa.arg(texto))
            falha((regra + ": mensagem de erro").c_str(), texto);
    }
}

void confereInteiro(const QString &texto)
{
    confere<int32_t>("strToInt", texto, inteiroEsperado(texto.toStdU16String()), strToInt,
                     QStringLiteral("'%1' is not a valid integer value"));
}

void confereHora(const QString &texto)
{
    confere<QTime>("strToTime", texto, horaEsperada(texto.toStdU16String()), strToTime,
                   QStringLiteral("'%1' is not a valid time"));
}

void confereDecimal(const QString &texto)
{
    // Characters 1-16, a comma, characters 17-18: whatever of them exists.
    const std::u16string s = texto.toStdU16String();
    const std::u16string esperado = s.substr(0, 16) + u"," + (s.size() > 16 ? s.substr(16, 2) : std::u16string());
    if (TFrmPrincipal::colocaDecimal(texto).toStdU16String() != esperado)
        falha("colocaDecimal", texto);
}

void confereCopia(const QString &texto, int pos, int n)
{
    const std::u16string s = texto.toStdU16String();
    std::u16string esperado;
    if (pos >= 1 && n > 0 && size_t(pos) <= s.size())
        esperado = s.substr(size_t(pos) - 1, size_t(n));
    if (copia(texto, pos, n).toStdU16String() != esperado)
        falha("copia", texto);
}

void confereBuffer(const QByteArray &bytes)
{
    const QString texto = textoBuffer(bytes);
#if !defined(Q_OS_WIN)
    // Latin-1: one character per byte, of the byte's own code.
    if (texto.size() != bytes.size())
        falha("textoBuffer: perdeu ou ganhou caracteres", texto);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        if (texto.at(i).unicode() != static_cast<unsigned char>(bytes.at(i)))
            falha("textoBuffer: caractere trocado", texto);
#endif
    // A control shows up to the first NUL, and all of it when there is none.
    const QString v = visivel(texto);
    qsizetype nul = 0;
    while (nul < texto.size() && texto.at(nul) != QChar(0))
        ++nul;
    if (v.size() != nul || !texto.startsWith(v) || v.contains(QChar(0)))
        falha("visivel", texto);
}

void confereMensagem(const QString &texto)
{
    const bool poe = !texto.isEmpty() && texto.back().unicode() > u'.';
    if (mensagemComPonto(texto) != (poe ? texto + QLatin1Char('.') : texto))
        falha("mensagemComPonto", texto);
}

using Regra = void (*)(const QString &texto, const QByteArray &bytes, int pos, int n);

const Regra kRegras[] = {
    [](const QString &t, const QByteArray &, int, int) { confereInteiro(t); },
    [](const QString &t, const QByteArray &, int, int) { confereHora(t); },
    [](const QString &t, const QByteArray &, int, int) { confereDecimal(t); },
    [](const QString &, const QByteArray &b, int, int) { confereBuffer(b); },
    [](const QString &t, const QByteArray &, int, int) { confereMensagem(t); },
    // Positions around the text's ends and beyond, counts up to past it, and
    // the extremes.
    [](const QString &t, const QByteArray &, int pos, int n) {
        confereCopia(t, pos, n);
        confereCopia(t, pos < 0 ? INT32_MIN : INT32_MAX, INT32_MAX);
    },
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *dados, size_t tamanho)
{
    if (tamanho < 3)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(dados) + 3, qsizetype(tamanho - 3));
    QString texto;
    if (dados[0] & 0x80) {
        texto.resize(bytes.size() / 2);
        QChar *c = texto.data();
        for (qsizetype i = 0; i < texto.size(); ++i)
            c[i] = QChar(char16_t(uint8_t(bytes.at(2 * i)) | (uint8_t(bytes.at(2 * i + 1)) << 8)));
    } else {
        texto = QString::fromLatin1(bytes.constData(), bytes.size());
    }
    kRegras[(dados[0] & 0x7F) % std::size(kRegras)](texto, bytes, int(int8_t(dados[1])), int(int8_t(dados[2])));
    return 0;
}
