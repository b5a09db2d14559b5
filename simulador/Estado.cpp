/*
 * Turns the printer's state into the text kept on disk and back, and works out from a state what
 * the printer's clock shows and which fiscal-day code it reports. serializar() writes the lines in
 * a fixed order and closes them with a checksum; interpretar() checks that checksum first and then
 * has interpretarCorpo() walk the same lines in the same order through a Leitor. A field added,
 * moved or given other limits must therefore change on both sides at once.
 */
#include "Estado.h"

#include <charconv>
#include <cstdio>

namespace simulador {

namespace {

constexpr const char *kCabecalho = "SIMULADOR-ECF ESTADO 2";
constexpr const char *kCabecalhoSemFuso = "SIMULADOR-ECF ESTADO 1";
constexpr const char *kChaveCRC = "crc32=";

uint32_t crc32(const std::string &dados)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : dados) {
        crc ^= c;
        // 0u - (crc & 1u) is all ones when the bit about to be shifted out is 1 and zero when it
        // is 0, so the polynomial goes in only for a 1, without a branch.
        for (int i = 0; i < 8; ++i)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Capitals and leading zeros are part of the format, since interpretar() compares the checksum as
// text: 0x1A2B must come out as 00001A2B.
std::string hex8(uint32_t v)
{
    char texto[9];
    std::snprintf(texto, sizeof texto, "%08X", static_cast<unsigned>(v));
    return texto;
}

const char *nomeDocumento(Documento d)
{
    switch (d) {
    case Documento::Cupom: return "cupom";
    case Documento::Comprovante: return "comprovante";
    case Documento::Nenhum: break;
    }
    return "nenhum";
}

// Only the exact decimal form serializar() writes: no blanks, no "+", no
// leading zeros.
bool inteiroCanonico(const std::string &texto, int64_t minimo, int64_t maximo, int64_t &valor)
{
    const char *fim = texto.data() + texto.size();
    const auto [resto, erro] = std::from_chars(texto.data(), fim, valor);
    // from_chars stops at the first character that is no digit and takes leading zeros, so both
    // the end and the text are compared: "12x" leaves a rest, and "007" gives 7, which prints as
    // "7". On a parse error valor is not looked at.
    return erro == std::errc() && resto == fim && std::to_string(valor) == texto
            && valor >= minimo && valor <= maximo;
}

// Walks the lines in the one order serializar() writes them.
class Leitor {
public:
    explicit Leitor(const std::string &corpo) : corpo_(corpo) {}

    // A line counts only with its line break: text left without one is refused and the position
    // stays where it was.
    bool linha(std::string &conteudo)
    {
        if (pos_ >= corpo_.size())
            return false;
        const size_t quebra = corpo_.find('\n', pos_);
        if (quebra == std::string::npos)
            return false;
        conteudo = corpo_.substr(pos_, quebra - pos_);
        pos_ = quebra + 1;
        return true;
    }

    // The line is used up even when its key is another one, so a failed call cannot be followed by
    // a try with a different key; the repeated mf lines are peeked at with temMemoriaFiscal()
    // instead.
    bool valor(const char *chave, std::string &v)
    {
        std::string l;
        const std::string prefixo = std::string(chave) + "=";
        if (!linha(l) || l.compare(0, prefixo.size(), prefixo) != 0)
            return false;
        v = l.substr(prefixo.size());
        return true;
    }

    template <class T>
    bool inteiro(const char *chave, int64_t minimo, int64_t maximo, T &destino)
    {
        std::string v;
        int64_t n;
        if (!valor(chave, v) || !inteiroCanonico(v, minimo, maximo, n))
            return false;
        destino = static_cast<T>(n);
        return true;
    }

    bool logico(const char *chave, bool &destino)
    {
        int n;
        if (!inteiro(chave, 0, 1, n))
            return false;
        destino = n == 1;
        return true;
    }

    bool texto(const char *chave, size_t minimo, size_t maximo, std::string &destino)
    {
        return valor(chave, destino) && textoDaImpressora(destino, minimo, maximo);
    }

    bool acabou() const { return pos_ == corpo_.size(); }
    bool temMemoriaFiscal() const { return corpo_.compare(pos_, 3, "mf=") == 0; }

private:
    // Held by reference: the text must outlive the reader.
    const std::string &corpo_;
    size_t pos_ = 0;
};

// Each blank ends a field, so two in a row give an empty field between them, and a record with a
// doubled blank fails the count of nine.
std::vector<std::string> campos(const std::string &texto)
{
    std::vector<std::string> partes;
    size_t inicio = 0;
    for (;;) {
        const size_t espaco = texto.find(' ', inicio);
        partes.push_back(texto.substr(inicio, espaco - inicio));
        if (espaco == std::string::npos)
            return partes;
        inicio = espaco + 1;
    }
}

bool interpretarRegistro(const std::string &texto, int crzEsperado, RegistroMF &r)
{
    const std::vector<std::string> c = campos(texto);
    int64_t n;
    if (c.size() != 9 || !inteiroCanonico(c[0], crzEsperado, crzEsperado, n))
        return false;
    r.crz = crzEsperado;
    if (!inteiroCanonico(c[1], 1, kCOOMaximo, n))
        return false;
    r.coo = static_cast<int>(n);
    if (!lerAAAAMMDD(c[2], r.movimento) || !lerAAAAMMDDhhmmss(c[3], r.emissao))
        return false;
    // Fields 5 to 9 in the order serializar() writes them; swapping two pointers would swap two
    // totals without any error.
    int64_t *valores[] = {&r.gt, &r.vendaBruta, &r.cancelamentos, &r.naoFiscal, &r.cancelamentosNaoFiscal};
    for (int i = 0; i < 5; ++i)
        if (!inteiroCanonico(c[4 + i], 0, kGTMaximo, *valores[i]))
            return false;
    return true;
}

bool interpretarCorpo(const std::string &corpo, EstadoImpressora &e)
{
    Leitor l(corpo);
    std::string v;
    if (!l.linha(v) || (v != kCabecalho && v != kCabecalhoSemFuso))
        return false;
    const bool comFuso = v == kCabecalho;
    // Each || stops at the first line that fails, and the order of the calls is the order of the
    // file. The text limits are the widths dadosImpressora() gives these fields, so nothing read
    // here is cut there.
    if (!l.texto("serie_ecf", 20, 20, e.serieEcf) || !l.texto("serie_mfd", 20, 20, e.serieMfd)
        || !l.texto("modelo", 1, 27, e.modelo) || !l.texto("versao", 1, 12, e.versao)
        || !l.inteiro("porta", 0, 9, e.porta))
        return false;
    e.fuso.reset();
    if (comFuso) {
        int64_t fuso;
        if (!l.inteiro("fuso_horario", -kFusoMaximo, kFusoMaximo, fuso))
            return false;
        e.fuso = fuso;
    }
    if (!l.inteiro("deslocamento_relogio", -kDeslocamentoMaximo, kDeslocamentoMaximo, e.deslocamento)
        || !l.logico("horario_verao", e.horarioVerao) || !l.logico("sem_papel", e.semPapel)
        || !l.inteiro("atraso_ms", 0, kAtrasoMaximoMs, e.atrasoMs)
        || !l.inteiro("gt", 0, kGTMaximo, e.gt) || !l.inteiro("coo", 0, kCOOMaximo, e.coo)
        || !l.inteiro("cro", 1, 9999, e.cro))
        return false;

    if (!l.valor("abertura_jornada", v))
        return false;
    if (v == "-") {
        e.aberturaJornada.reset();
    } else {
        Instante t;
        if (!lerAAAAMMDDhhmmss(v, t))
            return false;
        e.aberturaJornada = t;
    }
    if (!l.inteiro("dia_venda_bruta", 0, kGTMaximo, e.dia.vendaBruta)
        || !l.inteiro("dia_cancelamentos", 0, kGTMaximo, e.dia.cancelamentos)
        || !l.inteiro("dia_nao_fiscal", 0, kGTMaximo, e.dia.naoFiscal)
        || !l.inteiro("dia_cancelamentos_nao_fiscal", 0, kGTMaximo, e.dia.cancelamentosNaoFiscal))
        return false;

    if (!l.valor("documento", v))
        return false;
    if (v == "nenhum")
        e.documento = Documento::Nenhum;
    else if (v == "cupom")
        e.documento = Documento::Cupom;
    else if (v == "comprovante")
        e.documento = Documento::Comprovante;
    else
        return false;
    if (!l.inteiro("documento_coo", 0, kCOOMaximo, e.cooDocumento)
        || !l.inteiro("documento_valor", 0, kGTMaximo, e.valorDocumento)
        || !l.inteiro("bobina_bytes", 0, INT64_MAX, e.tamanhoBobina))
        return false;
    // A document can only be open inside an open day.
    if (e.documento != Documento::Nenhum && !e.aberturaJornada)
        return false;

    e.memoriaFiscal.clear();
    while (l.temMemoriaFiscal()) {
        RegistroMF r;
        // The number expected is one more than the records read so far, so a gap, a repeat or a
        // swap in the fiscal memory is refused.
        if (!l.valor("mf", v) || !interpretarRegistro(v, static_cast<int>(e.memoriaFiscal.size()) + 1, r))
            return false;
        e.memoriaFiscal.push_back(r);
    }
    return static_cast<int>(e.memoriaFiscal.size()) <= kCRZMaximo && l.acabou();
}

} // namespace

bool textoDaImpressora(const std::string &texto, size_t minimo, size_t maximo)
{
    if (texto.size() < minimo || texto.size() > maximo)
        return false;
    // Read as unsigned, or on a platform with signed char the accented bytes would count as
    // negative and fall under 0x20. Refusing control characters also keeps a line break from
    // splitting a field of the state file.
    for (unsigned char c : texto)
        if (c < 0x20 || (c > 0x7E && c < 0xA0))
            return false;
    return true;
}

// The serials need exactly 20 characters, or the state file written from them would read back as
// damaged.
EstadoImpressora estadoDeFabrica()
{
    EstadoImpressora e;
    e.serieEcf = "SIMECF00000000000001";
    e.serieMfd = "SIMMFD00000000000001";
    e.modelo = "IMPRESSORA FISCAL SIMULADA";
    e.versao = "01.00.00";
    e.fuso = fusoLocal(instanteUTCAgora());
    return e;
}

// With a fuso of -10800 and a deslocamento of 120, 12:00:00 UTC reads 09:02:00.
Instante relogioImpressora(const EstadoImpressora &e, Instante utc)
{
    return utc + e.fuso.value_or(fusoLocal(utc)) + e.deslocamento;
}

// Without a fuso the two local zones cancel out and deslocamento is what remains.
int64_t diferencaDoComputador(const EstadoImpressora &e, Instante utc)
{
    return relogioImpressora(e, utc) - (utc + fusoLocal(utc));
}

int codigoJornada(const EstadoImpressora &e, Instante agora)
{
    const Instante hoje = inicioDoDia(agora);
    // Only days are compared: a day opened at 23:50 is pending from midnight on. A clock set back
    // before the opening day still gives 100.
    if (e.aberturaJornada)
        return hoje > inicioDoDia(*e.aberturaJornada) ? 110 : 100;
    // The day of the last reduction's printing counts, not the day it closed: a pending Z printed
    // at 08:00 on the 11th for the 10th keeps the printer waiting until the 12th. The <= also
    // holds a clock set back before that day.
    if (!e.memoriaFiscal.empty() && hoje <= inicioDoDia(e.memoriaFiscal.back().emissao))
        return 0;
    return 1;
}

std::string serializar(const EstadoImpressora &e)
{
    std::string t;
    auto linha = [&t](const char *chave, const std::string &valor) {
        t += chave;
        t += '=';
        t += valor;
        t += '\n';
    };
    auto numero = [](int64_t v) { return std::to_string(v); };

    t += e.fuso ? kCabecalho : kCabecalhoSemFuso;
    t += '\n';
    linha("serie_ecf", e.serieEcf);
    linha("serie_mfd", e.serieMfd);
    linha("modelo", e.modelo);
    linha("versao", e.versao);
    linha("porta", numero(e.porta));
    if (e.fuso)
        linha("fuso_horario", numero(*e.fuso));
    linha("deslocamento_relogio", numero(e.deslocamento));
    linha("horario_verao", numero(e.horarioVerao));
    linha("sem_papel", numero(e.semPapel));
    linha("atraso_ms", numero(e.atrasoMs));
    linha("gt", numero(e.gt));
    linha("coo", numero(e.coo));
    linha("cro", numero(e.cro));
    linha("abertura_jornada", e.aberturaJornada ? textoAAAAMMDDhhmmss(*e.aberturaJornada) : "-");
    linha("dia_venda_bruta", numero(e.dia.vendaBruta));
    linha("dia_cancelamentos", numero(e.dia.cancelamentos));
    linha("dia_nao_fiscal", numero(e.dia.naoFiscal));
    linha("dia_cancelamentos_nao_fiscal", numero(e.dia.cancelamentosNaoFiscal));
    linha("documento", nomeDocumento(e.documento));
    linha("documento_coo", numero(e.cooDocumento));
    linha("documento_valor", numero(e.valorDocumento));
    linha("bobina_bytes", numero(static_cast<int64_t>(e.tamanhoBobina)));
    for (const RegistroMF &r : e.memoriaFiscal) {
        linha("mf", numero(r.crz) + ' ' + numero(r.coo) + ' ' + textoAAAAMMDD(r.movimento) + ' '
                     + textoAAAAMMDDhhmmss(r.emissao) + ' ' + numero(r.gt) + ' ' + numero(r.vendaBruta)
                     + ' ' + numero(r.cancelamentos) + ' ' + numero(r.naoFiscal) + ' '
                     + numero(r.cancelamentosNaoFiscal));
    }
    // The checksum is computed before linha() appends its own line, so it covers everything up to
    // the line break before it.
    linha("crc32", hex8(crc32(t)));
    return t;
}

bool interpretar(const std::string &texto, EstadoImpressora &e)
{
    // The last line is the checksum of everything before it.
    const size_t tamanhoLinhaCRC = std::char_traits<char>::length(kChaveCRC) + 8 + 1;
    // 6 characters of key, 8 digits and the line break make 15 bytes, a fixed size that lets the
    // last line be found from the end.
    if (texto.size() < tamanhoLinhaCRC || texto.back() != '\n')
        return false;
    const size_t inicioCRC = texto.size() - tamanhoLinhaCRC;
    // The byte before must be a line break, or the key could sit in the middle of another line.
    if ((inicioCRC > 0 && texto[inicioCRC - 1] != '\n')
        || texto.compare(inicioCRC, tamanhoLinhaCRC - 1, kChaveCRC + hex8(crc32(texto.substr(0, inicioCRC)))) != 0)
        return false;
    // Parsed into a local, so a text refused halfway leaves e as it was.
    EstadoImpressora lido;
    if (!interpretarCorpo(texto.substr(0, inicioCRC), lido))
        return false;
    e = std::move(lido);
    return true;
}

} // namespace simulador
