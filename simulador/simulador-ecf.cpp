// simulador-ecf: the simulated printer's own tool, for training, demonstration
// and tests. It shows what the printer holds and sets what a real printer's
// operator could set, and the ECF serial number (to try printer texts with
// accented letters). It changes the state only through the port, with the
// same lock and checks as the library, and it has no way to remove or rewrite
// a fiscal-memory record.
//
// Its own texts, arguments and output alike, are UTF-8; the printer's are
// single bytes (textoDaImpressora), converted at the edges.

#include "Armazenamento.h"
#include "Bobina.h"
#include "Impressora.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
#  include <windows.h>
#  include <shellapi.h>
#endif

using namespace simulador;

namespace {

// Turns one command word and at most one argument into a display or a change of the simulated
// printer, and the result into the process's exit status. The displays read the state or the paper
// roll from the folder without opening the port. A change has its argument checked first, then
// goes through comPorta, which opens the port, makes one Impressora call and closes it. A refusal
// by the printer ends in recusado (status 2), a usage mistake in usoIncorreto (status 1). On
// Windows, main rebuilds the arguments as UTF-8 before executar picks the command.
enum Saida { kSucesso = 0, kUsoIncorreto = 1, kRecusado = 2 };

// Some values are repeated here by hand and must follow executar: the default of 10,00 is its 1000
// centavos, and ports 0 to 9 are the range it passes for "porta".
const char *const kAjuda =
        "Uso: simulador-ecf COMANDO [ARGUMENTO]\n"
        "\n"
        "Impressora fiscal simulada. O estado (memória fiscal, relógio, jornada) e a\n"
        "bobina de papel ficam na pasta dada pela variável ECF_SIMULADOR_DIR ou, sem\n"
        "ela, na pasta padrão (veja o comando \"pasta\").\n"
        "\n"
        "Consultas (funcionam mesmo com a porta aberta por um programa):\n"
        "  estado                     situação da impressora\n"
        "  bobina                     a bobina de papel: tudo o que foi impresso\n"
        "  memoria-fiscal             os registros de redução Z da memória fiscal\n"
        "  pasta                      a pasta onde o estado é guardado\n"
        "\n"
        "Operações (a porta precisa estar livre: desative a impressora no programa):\n"
        "  abrir-cupom [VALOR]        abre um cupom fiscal com um item (padrão 10,00)\n"
        "  abrir-comprovante [VALOR]  abre um comprovante não fiscal (padrão 10,00)\n"
        "  relogio SEGUNDOS           diferença do relógio da impressora para o do\n"
        "                             computador, em segundos (pode ser negativa)\n"
        "  porta N                    porta informada: 0 = USB, 1 a 9 = COM1 a COM9\n"
        "  sem-papel                  a impressora passa a recusar todas as chamadas\n"
        "  com-papel                  a impressora volta a aceitar as chamadas\n"
        "  atraso MILISSEGUNDOS       espera antes de cada operação (0 desliga)\n"
        "  serie TEXTO                número de série da ECF: 20 caracteres, letras\n"
        "                             acentuadas permitidas (Ç, É...)\n"
        "  ocupar-porta               ocupa a porta, como outro programa, até que se\n"
        "                             tecle Enter\n"
        "\n"
        "  ajuda                      mostra este texto\n"
        "\n"
        "A memória fiscal só cresce: nenhum comando apaga ou altera os seus registros.\n"
        "Saída: 0 sucesso, 1 uso incorreto, 2 operação recusada pela impressora.\n";

// Returns the status so that a caller can report and leave in one statement. The reason goes in as
// a %s value, so a percent sign typed by the user is printed as it is.
int usoIncorreto(const std::string &motivo)
{
    std::fprintf(stderr, "simulador-ecf: %s\nUse \"simulador-ecf ajuda\" para ver os comandos.\n", motivo.c_str());
    return kUsoIncorreto;
}

// Takes a result other than OK. The exit status is 2 whatever the code, which appears only in the
// message on stderr.
int recusado(int32_t codigo)
{
    std::fprintf(stderr, "simulador-ecf: %s (código %d).\n", descricao(codigo), static_cast<int>(codigo));
    if (codigo == ERRO_PORTA_EM_USO)
        std::fprintf(stderr, "Desative a impressora no programa que a usa e tente de novo.\n");
    if (codigo == ERRO_ESTADO_DANIFICADO)
        std::fprintf(stderr, "O arquivo não foi alterado. Guarde uma cópia dele antes de qualquer providência.\n");
    return kRecusado;
}

// Succeeds only when the whole text is one number that fits in 64 bits: "12a", "" and "+" are
// refused. On false `valor` may already have been changed ("12a" leaves 12), so use it only after
// true.
bool lerInteiro(const std::string &texto, int64_t &valor)
{
    const char *inicio = texto.c_str();
    // from_chars takes a leading minus but not a plus, so the plus is skipped here.
    if (*inicio == '+')
        ++inicio;
    const char *fim = texto.c_str() + texto.size();
    const auto [resto, erro] = std::from_chars(inicio, fim, valor);
    return inicio != fim && erro == std::errc() && resto == fim;
}

// "12", "12,3", "12,34" or with a point: centavos.
bool lerValor(const std::string &texto, int64_t &centavos)
{
    // Without a separator find_first_of gives npos, and substr then takes the whole text as the
    // integer part.
    const size_t virgula = texto.find_first_of(",.");
    const std::string inteiro = texto.substr(0, virgula);
    std::string fracao = virgula == std::string::npos ? "" : texto.substr(virgula + 1);
    // Nine digits at most keep the multiplication below far from overflow. A sign fails the digit
    // test, so the result is never negative. Both ",50" and "12," are refused, and so are
    // thousands separators: "1.234,56" splits into "1" and "234,56", which is too long for a
    // fraction.
    if (inteiro.empty() || inteiro.size() > 9 || fracao.size() > 2
        || (virgula != std::string::npos && fracao.empty())
        || inteiro.find_first_not_of("0123456789") != std::string::npos
        || fracao.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Pads on the right, because the first digit is tens of centavos: "12,3" gives "30" and so
    // 1230, while "12" gives "00" and 1200. It also means stoll never meets an empty text.
    fracao.resize(2, '0');
    centavos = std::stoll(inteiro) * 100 + std::stoll(fracao);
    return true;
}

// UTF-8 into the printer's bytes: U+0000 to U+00FF are those very bytes
// (ISO 8859-1); false for anything else.
bool paraImpressora(const std::string &utf8, std::string &bytes)
{
    // On false the output holds whatever was converted before the bad character, so callers must
    // discard it.
    bytes.clear();
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // Two-byte characters up to U+00FF start with C2 or C3 only; any other lead byte stands
        // for something one printer byte cannot hold. The length test comes before the look at the
        // next byte, so a sequence cut short at the end is refused.
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()
                   && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
            // The lead byte gives the top two bits, the next byte the low six: É is C3 89, so 3 <<
            // 6 is C0, and with 09 it makes C9. The ++i consumes the second byte.
            bytes += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        } else {
            return false;
        }
    }
    return true;
}

// The inverse of paraImpressora, and it cannot fail, since every byte has a UTF-8 form: C9 becomes
// C3 (C0 | 3) and 89 (80 | 09).
std::string daImpressora(const std::string &bytes)
{
    std::string utf8;
    for (const char b : bytes) {
        const unsigned char c = static_cast<unsigned char>(b);
        if (c < 0x80) {
            utf8 += b;
        } else {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

// UTC-03:00, UTC+05:30, UTC+00:00.
std::string textoFuso(int64_t segundos)
{
    // The sign is set apart before dividing, so that hours and minutes both print as positive
    // numbers and an offset under one hour keeps its sign: -1800 gives 30 minutes and "UTC-00:30".
    // Seconds beyond whole minutes are dropped.
    const int64_t minutos = (segundos < 0 ? -segundos : segundos) / 60;
    char texto[32];
    std::snprintf(texto, sizeof texto, "UTC%c%02lld:%02lld", segundos < 0 ? '-' : '+',
                  static_cast<long long>(minutos / 60), static_cast<long long>(minutos % 60));
    return texto;
}

// Reports its own failure on stderr, so a caller only has to return kRecusado.
bool pasta(std::string &p)
{
    if (armazenamento::pastaDoEstado(p))
        return true;
    std::fprintf(stderr, "simulador-ecf: %s.\n", descricao(ERRO_PASTA));
    return false;
}

// ---- displays ----------------------------------------------------------------

// The folder and the state as they are now (`nova`: nothing saved yet), for
// a display; false, with the exit status in `saida`, when either cannot be had.
bool estadoParaMostrar(std::string &p, EstadoImpressora &e, bool &nova, int &saida)
{
    if (!pasta(p)) {
        saida = kRecusado;
        return false;
    }
    // Any result other than 0 is a refusal; recusado prints it and supplies the status.
    if (const int32_t r = consultarEstado(p, e, nova)) {
        saida = recusado(r);
        return false;
    }
    return true;
}

int mostrarEstado()
{
    std::string p;
    EstadoImpressora e;
    bool nova;
    // `saida` is set only when the call fails, which is the only case where it is read.
    if (int saida; !estadoParaMostrar(p, e, nova, saida))
        return saida;

    // The computer's clock is read once and used for both the printer's time and the difference,
    // so the two figures on the line agree with each other.
    const Instante utc = instanteUTCAgora();
    const Instante agora = relogioImpressora(e, utc);
    // The fiscal-day code depends on the printer's clock as well as on the saved state, so it is
    // worked out at each display.
    const int codigo = codigoJornada(e, agora);
    std::printf("Pasta:                  %s\n", p.c_str());
    if (nova)
        std::printf("                        (impressora nova: nada gravado ainda)\n");
    std::printf("Modelo e versão:        %s %s\n", daImpressora(e.modelo).c_str(), daImpressora(e.versao).c_str());
    std::printf("Série ECF / MFD:        %s / %s\n", daImpressora(e.serieEcf).c_str(), daImpressora(e.serieMfd).c_str());
    std::printf("Relógio da impressora:  %s %s (%+lld s do computador)\n", textoData(agora).c_str(),
                textoHora(agora).c_str(), static_cast<long long>(diferencaDoComputador(e, utc)));
    if (e.fuso)
        std::printf("Fuso da impressora:     %s\n", textoFuso(*e.fuso).c_str());
    else
        std::printf("Fuso da impressora:     o deste computador (estado antigo; fixado na próxima abertura da porta)\n");
    std::printf("Horário de verão:       %s\n", e.horarioVerao ? "sim" : "não");
    std::printf("Jornada fiscal:         %03d - %s\n", codigo, descricaoJornada(codigo));
    if (e.aberturaJornada)
        std::printf("Jornada aberta em:      %s %s\n", textoData(*e.aberturaJornada).c_str(),
                    textoHora(*e.aberturaJornada).c_str());
    // The last reduction is the last record of the fiscal memory; with none, back() would be
    // undefined.
    if (!e.memoriaFiscal.empty()) {
        const RegistroMF &z = e.memoriaFiscal.back();
        std::printf("Última redução Z:       CRZ %s em %s %s\n", bobina::numero(z.crz, 4).c_str(),
                    textoData(z.emissao).c_str(), textoHora(z.emissao).c_str());
    } else {
        std::printf("Última redução Z:       nenhuma\n");
    }
    std::printf("Grande total (GT):      %s\n", bobina::dinheiro(e.gt).c_str());
    // The CRZ shown here is the number of fiscal-memory records, not a counter held apart from
    // them.
    std::printf("COO / CRZ / CRO:        %s / %s / %s\n", bobina::numero(e.coo, 6).c_str(),
                bobina::numero(static_cast<int64_t>(e.memoriaFiscal.size()), 4).c_str(),
                bobina::numero(e.cro, 4).c_str());
    switch (e.documento) {
    case Documento::Cupom:
        std::printf("Documento aberto:       cupom fiscal COO %s, R$ %s\n", bobina::numero(e.cooDocumento, 6).c_str(),
                    bobina::dinheiro(e.valorDocumento).c_str());
        break;
    case Documento::Comprovante:
        std::printf("Documento aberto:       comprovante não fiscal COO %s, R$ %s\n",
                    bobina::numero(e.cooDocumento, 6).c_str(), bobina::dinheiro(e.valorDocumento).c_str());
        break;
    case Documento::Nenhum:
        std::printf("Documento aberto:       nenhum\n");
        break;
    }
    if (e.porta == 0)
        std::printf("Porta informada:        USB\n");
    else
        std::printf("Porta informada:        COM%d\n", e.porta);
    std::printf("Papel:                  %s\n", e.semPapel ? "sem papel (recusa todas as chamadas)" : "presente");
    std::printf("Atraso por operação:    %d ms\n", e.atrasoMs);
    // Asked after the state was read, so a program may have taken or freed the port in between.
    std::printf("Porta:                  %s\n", portaEmUso(p) ? "em uso por um programa" : "livre");
    return kSucesso;
}

int mostrarBobina()
{
    std::string p;
    if (!pasta(p))
        return kRecusado;
    std::string texto;
    // A missing roll is a blank one and counts as success; only a roll that cannot be read gives
    // status 2.
    switch (armazenamento::lerArquivo(armazenamento::caminho(p, armazenamento::kArquivoBobina), texto)) {
    case armazenamento::Leitura::Ausente:
        std::printf("A bobina está em branco: nada foi impresso.\n");
        return kSucesso;
    case armazenamento::Leitura::Falha:
        std::fprintf(stderr, "simulador-ecf: não foi possível ler a bobina.\n");
        return kRecusado;
    case armazenamento::Leitura::Ok:
        break;
    }
    // Written by length and not as a format, so percent signs or zero bytes in the roll come out
    // unchanged.
    std::fwrite(texto.data(), 1, texto.size(), stdout);
    return kSucesso;
}

// An empty memory is a normal answer with status 0. Records print in the order they are stored;
// the column widths are minimums, so a longer amount shifts its row but is not cut.
int mostrarMemoriaFiscal()
{
    std::string p;
    EstadoImpressora e;
    bool nova;
    if (int saida; !estadoParaMostrar(p, e, nova, saida))
        return saida;
    if (e.memoriaFiscal.empty()) {
        std::printf("Memória fiscal sem registros: nenhuma redução Z emitida.\n");
        return kSucesso;
    }
    std::printf("CRZ   COO     Movimento   Emissão                Venda bruta  Cancelamentos"
                "   Não fiscal                   GT\n");
    for (const RegistroMF &r : e.memoriaFiscal)
        std::printf("%s  %s  %s  %s %s  %12s  %13s  %11s  %19s\n", bobina::numero(r.crz, 4).c_str(),
                    bobina::numero(r.coo, 6).c_str(), textoData(r.movimento).c_str(), textoData(r.emissao).c_str(),
                    textoHora(r.emissao).c_str(), bobina::dinheiro(r.vendaBruta).c_str(),
                    bobina::dinheiro(r.cancelamentos).c_str(), bobina::dinheiro(r.naoFiscal).c_str(),
                    bobina::dinheiro(r.gt).c_str());
    return kSucesso;
}

// ---- changes ---------------------------------------------------------------

// Runs one change with the port held, as a program would hold it.
int comPorta(const std::function<int32_t(Impressora &)> &mudanca)
{
    Impressora impressora;
    // The service opening matters for "com-papel": a printer without paper must still let the tool
    // in.
    int32_t r = impressora.abrirPortaServico();
    if (r == OK)
        r = mudanca(impressora);
    // Reached after a failed opening or a refused change too, since closing is allowed either way.
    // The port is therefore free before any message is printed.
    impressora.fecharPorta();
    if (r != OK)
        return recusado(r);
    return kSucesso;
}

// Keeps the port for as long as this process waits, and changes nothing through it, so that
// another program can be seen meeting a busy port.
int ocuparPorta()
{
    Impressora impressora;
    if (const int32_t r = impressora.abrirPortaServico())
        return recusado(r);
    std::printf("Porta da impressora ocupada. Tecle Enter para liberá-la.\n");
    // When output goes to a pipe or file it may stay in the buffer; without the flush, whoever
    // waits for this line would not see it while the port is held.
    std::fflush(stdout);
    // Anything typed before Enter is discarded. End of input also ends the wait, so with a closed
    // stdin the port is released at once instead of looping forever.
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    }
    impressora.fecharPorta();
    std::printf("Porta liberada.\n");
    return kSucesso;
}

// Picks the command by exact, case-sensitive name. The three helpers below check the argument and
// then run the action at once, which is why they can capture the locals by reference.
int executar(int argc, char **argv)
{
    if (argc < 2) {
        std::fputs(kAjuda, stderr);
        return kUsoIncorreto;
    }
    const std::string comando = argv[1];
    const bool temArgumento = argc >= 3;
    const std::string argumento = temArgumento ? argv[2] : "";
    if (argc > 3)
        return usoIncorreto("argumentos demais para \"" + comando + "\".");

    auto semArgumento = [&](const std::function<int()> &f) {
        return temArgumento ? usoIncorreto("\"" + comando + "\" não leva argumento.") : f();
    };
    // Parses and checks the range before any port is opened. `n` is compared only after a
    // successful parse: "porta 12" parses, exceeds 9 and ends as a usage error that names the
    // limits.
    auto inteiro = [&](int64_t minimo, int64_t maximo, const std::function<int(int64_t)> &f) {
        int64_t n;
        if (!temArgumento)
            return usoIncorreto("\"" + comando + "\" precisa de um número.");
        if (!lerInteiro(argumento, n) || n < minimo || n > maximo)
            return usoIncorreto("número fora do aceito para \"" + comando + "\": " + argumento
                                + " (de " + std::to_string(minimo) + " a " + std::to_string(maximo) + ").");
        return f(n);
    };
    auto valor = [&](const std::function<int32_t(Impressora &, int64_t)> &abrir) {
        int64_t centavos = 1000;
        // The default stays when no value is given. Zero is refused, and the upper limit is
        // tighter than lerValor's: "10000000" has few enough digits but makes 1000000000 centavos,
        // above the 999999999 allowed.
        if (temArgumento && (!lerValor(argumento, centavos) || centavos <= 0 || centavos > kValorMaximoDocumento))
            return usoIncorreto("valor não aceito: " + argumento + " (use, por exemplo, 12,34).");
        return comPorta([&](Impressora &i) { return abrir(i, centavos); });
    };

    // Help that was asked for goes to stdout with status 0; the same text for a missing command
    // goes to stderr with status 1.
    if (comando == "ajuda" || comando == "-h" || comando == "--help") {
        std::fputs(kAjuda, stdout);
        return kSucesso;
    }
    if (comando == "estado")
        return semArgumento(mostrarEstado);
    if (comando == "bobina")
        return semArgumento(mostrarBobina);
    if (comando == "memoria-fiscal")
        return semArgumento(mostrarMemoriaFiscal);
    if (comando == "pasta") {
        // Prints nothing but the path, so a script can use the output directly.
        return semArgumento([] {
            std::string p;
            if (!pasta(p))
                return static_cast<int>(kRecusado);
            std::printf("%s\n", p.c_str());
            return static_cast<int>(kSucesso);
        });
    }
    if (comando == "abrir-cupom")
        return valor([](Impressora &i, int64_t v) { return i.abrirCupom(v); });
    if (comando == "abrir-comprovante")
        return valor([](Impressora &i, int64_t v) { return i.abrirComprovante(v); });
    if (comando == "relogio")
        return inteiro(-kDeslocamentoMaximo, kDeslocamentoMaximo, [](int64_t s) {
            return comPorta([s](Impressora &i) { return i.definirDeslocamento(s); });
        });
    if (comando == "porta")
        return inteiro(0, 9, [](int64_t n) {
            return comPorta([n](Impressora &i) { return i.definirPorta(static_cast<int>(n)); });
        });
    if (comando == "atraso")
        return inteiro(0, kAtrasoMaximoMs, [](int64_t ms) {
            return comPorta([ms](Impressora &i) { return i.definirAtraso(static_cast<int>(ms)); });
        });
    if (comando == "serie") {
        std::string serie;
        if (!temArgumento)
            return usoIncorreto("\"serie\" precisa do número de série.");
        // Conversion must come before the length check: a Ç is two bytes as typed but one in the
        // printer, so a valid serial with one Ç arrives as 21 bytes and is checked as 20. If
        // conversion fails, the partial text is never looked at.
        if (!paraImpressora(argumento, serie) || !textoDaImpressora(serie, 20, 20))
            return usoIncorreto("número de série não aceito: \"" + argumento
                                + "\" (são 20 caracteres: letras, acentuadas ou não, algarismos, espaços ou sinais).");
        return comPorta([&serie](Impressora &i) { return i.definirSerieEcf(serie); });
    }
    if (comando == "sem-papel")
        return semArgumento([] { return comPorta([](Impressora &i) { return i.definirSemPapel(true); }); });
    if (comando == "com-papel")
        return semArgumento([] { return comPorta([](Impressora &i) { return i.definirSemPapel(false); }); });
    if (comando == "ocupar-porta")
        return semArgumento(ocuparPorta);
    // Reached only when no name above matched, since each branch returns.
    return usoIncorreto("comando desconhecido: \"" + comando + "\".");
}

} // namespace

int main(int argc, char **argv)
{
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
    // argv holds the arguments in the ANSI code page, which loses what it
    // lacks; the wide command line has them all.
    int n = 0;
    wchar_t **largos = CommandLineToArgvW(GetCommandLineW(), &n);
    if (largos) {
        std::vector<std::string> textos;
        for (int i = 0; i < n; ++i) {
            // With -1 as the length, the size returned includes the terminating zero: "Ç" gives 3.
            const int tamanho = WideCharToMultiByte(CP_UTF8, 0, largos[i], -1, nullptr, 0, nullptr, nullptr);
            // At least one character, so that dropping the terminator below cannot go under zero;
            // an argument that fails to convert becomes an empty text.
            std::string t(static_cast<size_t>(tamanho > 0 ? tamanho : 1), '\0');
            if (tamanho > 0)
                WideCharToMultiByte(CP_UTF8, 0, largos[i], -1, &t[0], tamanho, nullptr, nullptr);
            t.resize(t.size() - 1);
            textos.push_back(t);
        }
        LocalFree(largos);
        // The pointers are taken only once `textos` is complete: a push_back that reallocates
        // would leave earlier ones dangling. `textos` then outlives the call to executar, which
        // reads through them.
        std::vector<char *> ponteiros;
        for (std::string &t : textos)
            ponteiros.push_back(&t[0]);
        // Ends the list with a null pointer, as argv itself ends.
        ponteiros.push_back(nullptr);
        return executar(n, ponteiros.data());
    }
#endif
    // Used outside Windows, and on Windows when the wide command line could not be split.
    return executar(argc, argv);
}
