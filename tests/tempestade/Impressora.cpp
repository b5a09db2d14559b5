#include "Impressora.h"

#include "EpsonFuncoes.h"
#include "ImpressoraFalsa.h"

#include <QMutex>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <functional>
#include <random>

namespace Tempestade {

namespace {

const char *const kFuncoes[] = {
#define EPSON_NOME(nome) "EPSON_" #nome,
    EPSON_FUNCOES(EPSON_NOME)
#undef EPSON_NOME
};
constexpr int kNumFuncoes = int(sizeof kFuncoes / sizeof *kFuncoes);

// Shared by the window's thread, which changes the printer, and the printer
// thread, the only one that touches the script once calls have begun.
QMutex g_mutex;
QList<std::function<void(ImpressoraFalsa::Roteiro &)>> g_edicoes;
int g_atrasoMs = 0;
// The next call hangs this long; -1: until the process ends.
int g_travaMs = 0;
QList<Chamada> g_chamadas;
int g_lidas = 0;
std::function<void()> g_aoComecar;
std::atomic<bool> g_travada{false};
std::atomic<int> g_terminadas{0};

void edita(std::function<void(ImpressoraFalsa::Roteiro &)> edicao)
{
    QMutexLocker trava(&g_mutex);
    g_edicoes << std::move(edicao);
}

// Bytes such as a confused printer writes: digits, letters, blanks, NULs,
// line breaks and high bytes, of any length up to a little past the buffer.
QByteArray lixo(uint32_t semente, int largura)
{
    std::mt19937 g(semente);
    const int n = int(g() % uint32_t(largura + 8));
    static const char kAlfabeto[] = "0123456789 ABCxyz\n\t/:$-+";
    QByteArray b;
    for (int i = 0; i < n; ++i) {
        const uint32_t r = g() % 10;
        b += r == 0 ? '\0' : r == 1 ? char(0x80 + g() % 0x80) : kAlfabeto[g() % (sizeof kAlfabeto - 1)];
    }
    return b;
}

void aoEntrar(const QString &funcao)
{
    int atraso = 0;
    int travaMs = 0;
    {
        QMutexLocker trava(&g_mutex);
        ImpressoraFalsa::Roteiro &r = ImpressoraFalsa::roteiro();
        for (const auto &e : std::as_const(g_edicoes))
            e(r);
        g_edicoes.clear();
        g_chamadas << Chamada{funcao.mid(6), r.resultado.value(funcao, 0)};
        atraso = g_atrasoMs;
        std::swap(travaMs, g_travaMs);
    }
    if (g_aoComecar)
        g_aoComecar();
    if (atraso > 0)
        QThread::msleep(ulong(atraso));
    if (travaMs != 0)
        g_travada = true;
    if (travaMs < 0) {
        static QSemaphore nunca;
        nunca.acquire();
    } else if (travaMs > 0) {
        QThread::msleep(ulong(travaMs));
    }
    g_travada = false;
    // Counted here, just before the fake function does its part: near enough
    // to its return for the moments the storm names.
    ++g_terminadas;
}

} // namespace

void instalaImpressora(int atrasoMs)
{
    ImpressoraFalsa::instala();
    QMutexLocker trava(&g_mutex);
    g_edicoes.clear();
    g_atrasoMs = atrasoMs;
    g_travaMs = 0;
    g_chamadas.clear();
    g_lidas = 0;
    ImpressoraFalsa::aoEntrar() = aoEntrar;
}

QString mudaImpressora(const Passo &p)
{
    switch (mudanca(p)) {
    case Mudanca::Atraso: {
        // A slow printer now and then, a quick one mostly.
        const int ms = p.b % 3 == 0 ? 0 : p.b % 3 == 1 ? int(p.c % 300) : int(p.c % 3001);
        QMutexLocker trava(&g_mutex);
        g_atrasoMs = ms;
        return QStringLiteral("cada chamada leva %1 ms").arg(ms);
    }
    case Mudanca::Falha: {
        const QString funcao = QLatin1String(kFuncoes[p.b % kNumFuncoes]);
        const int32_t codigo = p.c % 4 == 0 ? -1 : int32_t(1 + p.c % 0xFFFF);
        edita([=](ImpressoraFalsa::Roteiro &r) { r.resultado.insert(funcao, codigo); });
        return QStringLiteral("%1 devolve %2").arg(funcao).arg(codigo);
    }
    case Mudanca::Trava: {
        const int ms = p.b % 3 == 0 ? -1 : int(2000 + p.c % 6001);
        QMutexLocker trava(&g_mutex);
        g_travaMs = ms;
        return ms < 0 ? QStringLiteral("a próxima chamada não volta mais")
                      : QStringLiteral("a próxima chamada trava %1 ms").arg(ms);
    }
    case Mudanca::Lixo: {
        static const char *const nomes[] = {"velocidade", "porta", "dados", "GT", "relógio", "jornada"};
        const int campo = int(p.b % 6);
        const QByteArray b = lixo(p.c, campo == 0 ? 6 : campo == 1 ? 1 : campo == 2 ? 110 : campo == 5 ? 70 : 20);
        edita([=](ImpressoraFalsa::Roteiro &r) {
            QByteArray *alvos[] = {&r.velocidade, &r.porta, &r.dados, &r.gt, &r.dataHora, &r.jornada};
            *alvos[campo] = b;
        });
        return QStringLiteral("lixo no buffer %1: %2").arg(QLatin1String(nomes[campo]), QLatin1String(b.toHex()));
    }
    case Mudanca::Jornada: {
        // Valid states too, so that every button the fiscal day governs
        // gets its turn, and clocks near midnight for the Z's adjustment.
        static const char *const codigos[] = {"000", "001", "100", "110", "100", "7x "};
        const QByteArray codigo = codigos[p.b % 6];
        const QByteArray hora = p.c % 2 ? QByteArrayLiteral("17122026235830") : QByteArrayLiteral("18122026000200");
        edita([=](ImpressoraFalsa::Roteiro &r) {
            r.jornada = ImpressoraFalsa::dadosJornada("16122026230000", codigo);
            r.dataHora = hora;
        });
        return QStringLiteral("jornada %1, relógio %2").arg(QLatin1String(codigo), QLatin1String(hora));
    }
    case Mudanca::PortaOcupada: {
        // As the stand-in answers while another copy of the program has the
        // port, until the printer is back to normal.
        edita([](ImpressoraFalsa::Roteiro &r) { r.resultado.insert(QStringLiteral("EPSON_Serial_Abrir_PortaAD"), 2); });
        return QStringLiteral("outra cópia do programa segura a porta");
    }
    case Mudanca::Normal: {
        ImpressoraFalsa::Roteiro normal;
        normal.dados = ImpressoraFalsa::dadosImpressora("EP0123456789ABCDEFGH", "MFD98765432109876543",
                                                        "FX-ECF MODELO TESTE 01.00.00");
        normal.jornada = ImpressoraFalsa::dadosJornada("15122026230000", "100");
        edita([=](ImpressoraFalsa::Roteiro &r) { r = normal; });
        QMutexLocker trava(&g_mutex);
        g_atrasoMs = 0;
        g_travaMs = 0;
        return QStringLiteral("de volta ao normal");
    }
    }
    return QString();
}

QList<Chamada> novasChamadas()
{
    QMutexLocker trava(&g_mutex);
    const QList<Chamada> novas = g_chamadas.mid(g_lidas);
    g_lidas = int(g_chamadas.size());
    return novas;
}

void aoComecarChamada(std::function<void()> gancho)
{
    g_aoComecar = std::move(gancho);
}

bool chamadaTravada()
{
    return g_travada;
}

int totalDeChamadasTerminadas()
{
    return g_terminadas;
}

int totalDeChamadas()
{
    QMutexLocker trava(&g_mutex);
    return int(g_chamadas.size());
}

QString Ordem::recebe(const Chamada &c, bool janelaFechada)
{
    const QString &f = c.funcao;
    QString erro;
    // Once the window is gone only its port close is sent, and at most one
    // clock read handed over before.
    if (janelaFechada && f != QLatin1String("Serial_Fechar_Porta") && f != QLatin1String("Obter_Hora_Relogio"))
        erro = QStringLiteral("%1 depois de a janela fechar").arg(f);
    if (!m_devidas.isEmpty()) {
        const QString esperada = m_devidas.takeFirst();
        if (f != esperada)
            erro = QStringLiteral("%1 no meio de um comando, onde vinha %2").arg(f, esperada);
    } else if (f == QLatin1String("Serial_Abrir_PortaAD")) {
        if (c.resultado == 0)
            m_devidas = QStringList{QStringLiteral("Obter_Dados_Impressora"), QStringLiteral("Obter_Hora_Relogio"),
                                    QStringLiteral("Obter_GT"), QStringLiteral("Obter_Dados_Jornada")};
    } else if (f == QLatin1String("RelatorioFiscal_Abrir_Jornada") || f == QLatin1String("RelatorioFiscal_RZEX")) {
        m_devidas = QStringList{QStringLiteral("Obter_Dados_Jornada")};
    } else if (f == QLatin1String("RelatorioFiscal_RZ")) {
        if (m_anterior != QLatin1String("Obter_Hora_Relogio"))
            erro = QStringLiteral("Redução Z com ajuste sem a leitura do relógio logo antes (veio depois de %1)")
                           .arg(m_anterior.isEmpty() ? QStringLiteral("nada") : m_anterior);
        m_devidas = QStringList{QStringLiteral("Obter_Dados_Jornada")};
    } else if (f == QLatin1String("Obter_Dados_Impressora") || f == QLatin1String("Obter_GT")
               || f == QLatin1String("Obter_Dados_Jornada")) {
        erro = QStringLiteral("%1 fora de um comando que o leia").arg(f);
    }
    m_anterior = f;
    return erro;
}

} // namespace Tempestade
