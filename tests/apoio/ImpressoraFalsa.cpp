/*
 * Plays the printer library for the tests and checks how the binding calls it. instala() resets
 * the script, the logs and the hook, then points each entry of the binding's table at a fake. A
 * fake first builds a Vigia, which checks the thread and runs the hook, then logs its call and
 * answers from the script. All of this state is shared by the whole process, so each test has to
 * start from instala().
 */
#include "ImpressoraFalsa.h"

#include "InterfaceEpson.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMutex>
#include <QThread>

#include <atomic>

#include <cstring>

namespace ImpressoraFalsa {

Roteiro &roteiro()
{
    static Roteiro r;
    return r;
}

QStringList &chamadas()
{
    static QStringList c;
    return c;
}

int conta(const QString &funcao)
{
    int n = 0;
    // The opening parenthesis keeps longer names out: counting EPSON_RelatorioFiscal_RZ matches
    // "EPSON_RelatorioFiscal_RZ(...)" but not "EPSON_RelatorioFiscal_RZEX(2)".
    for (const QString &c : chamadas())
        n += (c == funcao || c.startsWith(funcao + QLatin1Char('('))) ? 1 : 0;
    return n;
}

QStringList &comCursorEspera()
{
    static QStringList c;
    return c;
}

std::function<void(const QString &)> &aoEntrar()
{
    static std::function<void(const QString &)> gancho;
    return gancho;
}

namespace {

// The fake runs on the binding's printer thread, like the real library.
QMutex g_registro;
std::atomic<int> g_dentro{0};
// Set by the first call and not reset by instala(), so the one-thread rule spans every test in the
// process.
std::atomic<Qt::HANDLE> g_fio{nullptr};

// Every entry checks what the binding promises the vendor library: calls on
// one thread, never the window's, and never two at once. A breach ends the
// test run on the spot, whatever test made the call.
class Vigia
{
public:
    explicit Vigia(const char *funcao)
    {
        const Qt::HANDLE eu = QThread::currentThreadId();
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            qFatal("%s chamada no fio da janela", funcao);
        Qt::HANDLE esperado = nullptr;
        // The first call stores its thread here. Later the exchange fails and loads the stored
        // thread into `esperado`, so a call from that same thread still passes the second
        // comparison.
        if (!g_fio.compare_exchange_strong(esperado, eu) && esperado != eu)
            qFatal("%s chamada de um segundo fio", funcao);
        // fetch_add gives the count before this call, so anything but 0 means another call is
        // still inside. The hook runs after this, so a call held in it counts as inside too.
        if (g_dentro.fetch_add(1) != 0)
            qFatal("%s chamada enquanto outra chamada não tinha voltado", funcao);
        if (const auto &gancho = aoEntrar())
            gancho(QString::fromLatin1(funcao));
    }
    ~Vigia() { g_dentro.fetch_sub(1); }
    Vigia(const Vigia &) = delete;
    Vigia &operator=(const Vigia &) = delete;
};

int32_t registra(const char *funcao, const QString &argumentos = QString())
{
    QMutexLocker trava(&g_registro);
    const QString nome = QString::fromLatin1(funcao);
    const QCursor *cursor = QGuiApplication::overrideCursor();
    if (cursor && cursor->shape() == Qt::WaitCursor)
        comCursorEspera() << nome;
    // A null string means a call without arguments and logs the bare name; RZEX with 2 logs
    // "EPSON_RelatorioFiscal_RZEX(2)".
    chamadas() << (argumentos.isNull() ? nome : nome + QLatin1Char('(') + argumentos + QLatin1Char(')'));
    return roteiro().resultado.value(nome, 0);
}

void escreve(char *buffer, int largura, const QByteArray &conteudo)
{
    // Adds no terminator and leaves the bytes past the content as the caller had them: "0" changes
    // a single byte of the port buffer.
    std::memcpy(buffer, conteudo.constData(), std::min<qsizetype>(largura, conteudo.size()));
}

int32_t semArgumentos(const char *funcao)
{
    Vigia v(funcao);
    return registra(funcao);
}

int32_t leitura(const char *funcao, char *buffer, int largura, const QByteArray &conteudo)
{
    Vigia v(funcao);
    // The buffer is filled whatever result the script holds, so a scripted failure still delivers
    // its data.
    escreve(buffer, largura, conteudo);
    return registra(funcao);
}

// One fake per function of EPSON_FUNCOES, under the table's name: instala()
// takes each from here, so a function missing here stops the build.
namespace Falsas {

int32_t EPSON_STDCALL Serial_Abrir_PortaAD(char *velocidade, char *porta)
{
    Vigia v("EPSON_Serial_Abrir_PortaAD");
    const int32_t r = registra("EPSON_Serial_Abrir_PortaAD");
    escreve(velocidade, InterfaceEpson::kTamVelocidade, roteiro().velocidade);
    escreve(porta, InterfaceEpson::kTamPorta, roteiro().porta);
    return r;
}
int32_t EPSON_STDCALL Serial_Fechar_Porta() { return semArgumentos("EPSON_Serial_Fechar_Porta"); }
int32_t EPSON_STDCALL Obter_Dados_Impressora(char *b) { return leitura("EPSON_Obter_Dados_Impressora", b, InterfaceEpson::kTamDadosImpressora, roteiro().dados); }
int32_t EPSON_STDCALL Obter_GT(char *b) { return leitura("EPSON_Obter_GT", b, InterfaceEpson::kTamGT, roteiro().gt); }
int32_t EPSON_STDCALL Obter_Hora_Relogio(char *b) { return leitura("EPSON_Obter_Hora_Relogio", b, InterfaceEpson::kTamDataHora, roteiro().dataHora); }
int32_t EPSON_STDCALL Obter_Dados_Jornada(char *b) { return leitura("EPSON_Obter_Dados_Jornada", b, InterfaceEpson::kTamDadosJornada, roteiro().jornada); }
int32_t EPSON_STDCALL RelatorioFiscal_LeituraX() { return semArgumentos("EPSON_RelatorioFiscal_LeituraX"); }
int32_t EPSON_STDCALL Fiscal_Cancelar_CupomEX() { return semArgumentos("EPSON_Fiscal_Cancelar_CupomEX"); }
int32_t EPSON_STDCALL NaoFiscal_Cancelar_ComprovanteEX() { return semArgumentos("EPSON_NaoFiscal_Cancelar_ComprovanteEX"); }
int32_t EPSON_STDCALL RelatorioFiscal_Abrir_Jornada() { return semArgumentos("EPSON_RelatorioFiscal_Abrir_Jornada"); }
int32_t EPSON_STDCALL RelatorioFiscal_Leitura_MF(char *ini, char *fim, int32_t tipo, char *dadosMF, char *arquivo,
                                                 int32_t *tamBuff, int32_t tamMax)
{
    Vigia v("EPSON_RelatorioFiscal_Leitura_MF");
    // Logged before the fill below, which overwrites two of the arguments being recorded. A null
    // size pointer is logged as -1.
    const int32_t r = registra("EPSON_RelatorioFiscal_Leitura_MF",
                    QStringLiteral("%1,%2,%3,%4,%5,%6,%7")
                            .arg(QString::fromLatin1(ini), QString::fromLatin1(fim))
                            .arg(tipo)
                            .arg(QString::fromLatin1(dadosMF), QString::fromLatin1(arquivo))
                            .arg(tamBuff ? *tamBuff : -1)
                            .arg(tamMax));
    if (roteiro().lmfEscreveAteOLimite && tamMax > 0) {
        // The terminator takes the last byte allowed: with tamMax 10, bytes 0 to 8 get the letter
        // and byte 9 the zero.
        std::memset(dadosMF, 'D', size_t(tamMax - 1));
        dadosMF[tamMax - 1] = '\0';
        std::memset(arquivo, 'A', size_t(tamMax - 1));
        arquivo[tamMax - 1] = '\0';
    }
    return r;
}
int32_t EPSON_STDCALL RelatorioFiscal_RZ(char *data, char *hora, int32_t verao, char *crz)
{
    Vigia v("EPSON_RelatorioFiscal_RZ");
    // `crz` is only logged, never written; the brackets make any blanks at its ends visible.
    return registra("EPSON_RelatorioFiscal_RZ", QStringLiteral("%1,%2,%3,[%4]")
                                                        .arg(QString::fromLatin1(data), QString::fromLatin1(hora))
                                                        .arg(verao)
                                                        .arg(QString::fromLatin1(crz)));
}
int32_t EPSON_STDCALL RelatorioFiscal_RZEX(int32_t verao)
{
    Vigia v("EPSON_RelatorioFiscal_RZEX");
    return registra("EPSON_RelatorioFiscal_RZEX", QString::number(verao));
}

} // namespace Falsas

} // namespace

Qt::HANDLE fioDasChamadas()
{
    // Null until the first fake call has been made.
    return g_fio.load();
}

void instala()
{
    // No fake call may be running here, since the script, the lists and the hook are replaced
    // without the lock that registra() takes.
    roteiro() = Roteiro();
    roteiro().dados = dadosImpressora("EP0123456789ABCDEFGH", "MFD98765432109876543", "FX-ECF MODELO TESTE 01.00.00");
    roteiro().jornada = dadosJornada("15122026230000", "100");
    chamadas().clear();
    comCursorEspera().clear();
    aoEntrar() = nullptr;

    InterfaceEpson::Funcoes &f = InterfaceEpson::funcoes();
// Expands to one assignment per table entry, pairing the entry with the fake of the same name.
#define EPSON_INSTALA(nome) f.nome = Falsas::nome;
    EPSON_FUNCOES(EPSON_INSTALA)
#undef EPSON_INSTALA
}

QByteArray dadosImpressora(const QByteArray &serialEcf, const QByteArray &serialMfd, const QByteArray &modelo)
{
    // Starts all blank and overwrites fixed fields: bytes 0 to 19, 20 to 39 and 69 to 107. Each
    // replace removes as many bytes as it inserts, so the offsets hold and a short value keeps its
    // trailing blanks; the 28-character model set by instala() fills 69 to 96.
    QByteArray d(InterfaceEpson::kTamDadosImpressora, ' ');
    d.replace(0, std::min<qsizetype>(20, serialEcf.size()), serialEcf.left(20));
    d.replace(20, std::min<qsizetype>(20, serialMfd.size()), serialMfd.left(20));
    d.replace(69, std::min<qsizetype>(39, modelo.size()), modelo.left(39));
    return d;
}

QByteArray dadosJornada(const QByteArray &ultimaZ, const QByteArray &codigo)
{
    QByteArray d(InterfaceEpson::kTamDadosJornada, ' ');
    // Values are not clipped here, so a longer one runs into the bytes after its field. With
    // instala()'s values, the 14 digits take bytes 14 to 27 and "100" takes 64 to 66.
    d.replace(14, ultimaZ.size(), ultimaZ);
    d.replace(64, codigo.size(), codigo);
    return d;
}

} // namespace ImpressoraFalsa
