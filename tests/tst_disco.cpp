// The log of the printer's calls when the disk does not play along, and when a
// call never comes back. Each case is the program's own window in a child
// process, on the scripted printer, so that a stall shows as a process that
// never ends rather than as a hung test:
// - the day's file is a FIFO that nobody reads, as a network profile or a
//   sleeping USB stick holds an open(): the window still comes up, connects
//   and answers, and every way out still ends the process in its time;
// - the same FIFO read slowly: every line arrives, in order;
// - a full disk (RLIMIT_FSIZE): every command succeeds, one notice goes to
//   standard error, and once writing works again one line counts the loss;
// - a Z and an X reading that never return: the log names each while it is
//   out, and again at "Sair agora".
#include "CaixaAguarde.h"
#include "Caixas.h"
#include "Espera.h"
#include "ImpressoraFalsa.h"
#include "Inicio.h"
#include "RegistroChamadas.h"
#include "uPrincipal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kLeituraX = QStringLiteral("EPSON_RelatorioFiscal_LeituraX");
const QString kSucesso = QStringLiteral("Operação Executada Com Sucesso!");

// A child run: what it said (an event and its milliseconds since it
// started), when it ended as seen here, and how.
struct Execucao {
    QHash<QString, qint64> quando;
    QStringList caixas;
    QString erro;
    bool terminou = false;
    int status = -1;
    qint64 fim = 0;
    qint64 desde(const char *evento) const { return fim - quando.value(QString::fromLatin1(evento), fim); }
};

class Filho
{
public:
    Filho(const QString &cenario, const QString &estado)
    {
        QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
        ambiente.insert(QStringLiteral("XDG_STATE_HOME"), estado);
        m_processo.setProcessEnvironment(ambiente);
        m_relogio.start();
        m_processo.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--filho"), cenario});
    }
    ~Filho()
    {
        if (m_processo.state() != QProcess::NotRunning) {
            m_processo.kill();
            m_processo.waitForFinished();
        }
    }
    // Blocks until the child says `evento`, or at most `ms`.
    bool espera(const QByteArray &evento, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!m_saida.contains('\n' + evento + ' ') && t.elapsed() < ms) {
            m_processo.waitForReadyRead(100);
            m_saida += m_processo.readAllStandardOutput();
            if (m_processo.state() == QProcess::NotRunning)
                break;
        }
        return m_saida.contains('\n' + evento + ' ');
    }
    Execucao termina(int ms)
    {
        Execucao e;
        e.terminou = m_processo.waitForFinished(ms);
        e.fim = m_relogio.elapsed();
        if (!e.terminou) {
            m_processo.kill();
            m_processo.waitForFinished();
        }
        e.status = m_processo.exitStatus() == QProcess::NormalExit ? m_processo.exitCode() : -1;
        m_saida += m_processo.readAllStandardOutput();
        e.erro = QString::fromUtf8(m_processo.readAllStandardError());
        for (const QByteArray &linha : m_saida.split('\n')) {
            const int espaco = linha.indexOf(' ');
            if (espaco < 0)
                continue;
            const QString evento = QString::fromUtf8(linha.left(espaco));
            if (evento == QLatin1String("caixa"))
                e.caixas << QString::fromUtf8(linha.mid(espaco + 1));
            else
                e.quando.insert(evento, linha.mid(espaco + 1).toLongLong());
        }
        return e;
    }

private:
    QProcess m_processo;
    QElapsedTimer m_relogio;
    QByteArray m_saida = "\n";
};

// The state folder of a child, with today's file of the log made as the
// case needs.
class Estado
{
public:
    QString raiz() const { return m_dir.path(); }
    QString pasta() const { return m_dir.path() + QStringLiteral("/manutencao-ecf"); }
    QString hoje() const { return pasta() + QLatin1Char('/') + RegistroChamadas::arquivo(QDate::currentDate()); }
    bool criaFifo() const { return QDir().mkpath(pasta()) && ::mkfifo(QFile::encodeName(hoje()).constData(), 0600) == 0; }
    // The lines without their time stamp and the calls' durations.
    QStringList entradas() const
    {
        QFile f(hoje());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return limpa(QString::fromUtf8(f.readAll()));
    }
    static QStringList limpa(const QString &texto)
    {
        static const QRegularExpression carimbo(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
        static const QRegularExpression duracao(QStringLiteral(" em \\d+\\.\\d ms.*$"));
        QStringList r;
        for (QString l : texto.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            r << l.remove(carimbo).remove(duracao);
        return r;
    }

private:
    QTemporaryDir m_dir;
};

// Reads a FIFO as a slow program would: a little at a time, with a pause
// before each read, until told to stop and nothing is left. It keeps a write
// end of its own open, so that the writer's closing after each line never
// ends its reading: the writer's open() goes through at once, and a write
// waits only when the pipe is full.
class LeitorLento
{
public:
    LeitorLento(const QString &caminho, int pausaMs)
        : m_fio([this, c = QFile::encodeName(caminho), pausaMs] { le(c, pausaMs); })
    {
    }
    ~LeitorLento() { lido(); }
    QByteArray lido()
    {
        m_parar = true;
        if (m_fio.joinable())
            m_fio.join();
        return m_lido;
    }

private:
    void le(const QByteArray &caminho, int pausaMs)
    {
        const int fd = ::open(caminho.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const int propria = ::open(caminho.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        for (;;) {
            QThread::msleep(pausaMs);
            char bloco[512];
            const ssize_t n = fd < 0 ? -1 : ::read(fd, bloco, sizeof bloco);
            if (n > 0)
                m_lido.append(bloco, int(n));
            else if (m_parar)
                break;
        }
        ::close(propria);
        ::close(fd);
    }

    std::atomic<bool> m_parar{false};
    QByteArray m_lido;
    std::thread m_fio;
};

QStringList nomesDasChamadas(const QStringList &entradas)
{
    QStringList r;
    for (const QString &e : entradas)
        r << e.left(e.indexOf(QLatin1Char('(')) >= 0 ? e.indexOf(QLatin1Char('(')) : e.size());
    return r;
}

} // namespace

class TstDisco : public QObject
{
    Q_OBJECT
private slots:
    void registroParado();
    void registroLento();
    void filaCheia();
    void discoCheio();
    void chamadaSemResposta_data();
    void chamadaSemResposta();
};

void TstDisco::registroParado()
{
    // Nobody ever reads the day's file.
    Estado estado;
    QVERIFY(estado.criaFifo());
    Filho filho(QStringLiteral("comandos"), estado.raiz());
    const Execucao e = filho.termina(30000);

    QVERIFY2(e.quando.contains(QStringLiteral("conectou")), qPrintable(e.quando.keys().join(' ')));
    QCOMPARE(e.caixas, QStringList{kSucesso});
    const qint64 caixa = e.quando.value(QStringLiteral("caixa-x")) - e.quando.value(QStringLiteral("clica-x"));
    QVERIFY2(caixa < 500, qPrintable(QString::number(caixa)));
    QVERIFY2(e.terminou, "o programa ainda rodava 30 s depois");
    QCOMPARE(e.status, 0);
    QVERIFY2(e.desde("fechou") < 5000, qPrintable(QString::number(e.desde("fechou"))));

    // "Sair agora" with a printer that never answers, and the same stall.
    Filho preso(QStringLiteral("preso"), estado.raiz());
    const Execucao p = preso.termina(30000);
    QVERIFY2(p.terminou, qPrintable(QStringLiteral("ainda rodando; eventos: %1").arg(p.quando.keys().join(' '))));
    QVERIFY(p.quando.contains(QStringLiteral("sair-agora")));
    QVERIFY2(p.desde("sair-agora") < 1500, qPrintable(QString::number(p.desde("sair-agora"))));
    qInfo("registro parado: caixa da Leitura X em %lld ms, fechamento ocioso em %lld ms, Sair agora em %lld ms", caixa,
          e.desde("fechou"), p.desde("sair-agora"));
}

void TstDisco::registroLento()
{
    // Read only once the commands are over, and slowly then: the commands
    // did not wait for it, and nothing is lost or out of order.
    Estado estado;
    QVERIFY(estado.criaFifo());
    Filho filho(QStringLiteral("comandos"), estado.raiz());
    QVERIFY2(filho.espera("fechou", 20000), "os comandos esperaram pelo disco");
    LeitorLento leitor(estado.hoje(), 10);
    const Execucao e = filho.termina(20000);
    QVERIFY(e.terminou);
    QCOMPARE(e.status, 0);
    const QStringList entradas = Estado::limpa(QString::fromUtf8(leitor.lido()));
    QVERIFY2(entradas.value(0).startsWith(QStringLiteral("início: ManutencaoEpson ")), qPrintable(entradas.join('\n')));
    QCOMPARE(nomesDasChamadas(entradas.mid(1)),
             (QStringList{QStringLiteral("EPSON_Serial_Fechar_Porta"), QStringLiteral("EPSON_Serial_Abrir_PortaAD"),
                          QStringLiteral("EPSON_Obter_Dados_Impressora"), QStringLiteral("EPSON_Obter_Hora_Relogio"),
                          QStringLiteral("EPSON_Obter_GT"), QStringLiteral("EPSON_Obter_Dados_Jornada"), kLeituraX,
                          QStringLiteral("EPSON_Serial_Fechar_Porta"), QStringLiteral("fim: estado de saída 0")}));
}

void TstDisco::filaCheia()
{
    // More lines than the queue holds while the disk is stalled: they are
    // handed over at once all the same, and once the disk answers, the lines
    // kept arrive in order and one line counts the rest.
    Estado estado;
    QVERIFY(estado.criaFifo());
    Filho filho(QStringLiteral("fila"), estado.raiz());
    QVERIFY2(filho.espera("entregues", 20000), "as linhas esperaram pelo disco");
    LeitorLento leitor(estado.hoje(), 1);
    const Execucao e = filho.termina(30000);
    QVERIFY(e.terminou);
    QCOMPARE(e.status, 0);
    const QStringList entradas = Estado::limpa(QString::fromUtf8(leitor.lido()));
    static const QRegularExpression perdidas(QStringLiteral("^(\\d+) linhas? deste registro fo(i|ram) perdidas?"));
    int perdidasDitas = 0;
    int anterior = -1;
    int mantidas = 0;
    for (const QString &l : entradas) {
        // Those lost before the writer took its line, then those lost
        // while it waited for the disk.
        if (const QRegularExpressionMatch m = perdidas.match(l); m.hasMatch()) {
            perdidasDitas += m.captured(1).toInt();
            continue;
        }
        QVERIFY2(l.startsWith(QStringLiteral("linha ")), qPrintable(l));
        const int n = l.mid(6).toInt();
        QVERIFY2(n > anterior, qPrintable(l));
        anterior = n;
        ++mantidas;
    }
    QVERIFY(mantidas >= RegistroChamadas::detalhe::kLinhasNaFila);
    QVERIFY(perdidasDitas > 0);
    QCOMPARE(mantidas + perdidasDitas, 2100);
}

void TstDisco::discoCheio()
{
    Estado estado;
    Filho filho(QStringLiteral("cheio"), estado.raiz());
    const Execucao e = filho.termina(30000);
    QVERIFY(e.terminou);
    QCOMPARE(e.status, 0);
    QCOMPARE(e.caixas, (QStringList{kSucesso, kSucesso, kSucesso, kSucesso}));
    QCOMPARE(e.erro.count(QStringLiteral("sem o registro das chamadas")), 1);
    const QStringList entradas = estado.entradas();
    // Once the disk takes lines again, the first says how many were lost,
    // and every line after it is whole.
    int perdidas = -1;
    for (int i = 0; i < entradas.size() && perdidas < 0; ++i)
        if (entradas[i].contains(QStringLiteral(" deste registro fo")))
            perdidas = i;
    QVERIFY2(perdidas >= 0, qPrintable(entradas.join('\n')));
    QVERIFY2(QRegularExpression(QStringLiteral("^[1-9]\\d* linhas? deste registro fo")).match(entradas[perdidas]).hasMatch(),
             qPrintable(entradas[perdidas]));
    QCOMPARE(entradas.mid(perdidas + 1),
             (QStringList{QStringLiteral("EPSON_RelatorioFiscal_LeituraX() = 0"),
                          QStringLiteral("EPSON_Serial_Fechar_Porta() = 0"), QStringLiteral("fim: estado de saída 0")}));
}

void TstDisco::chamadaSemResposta_data()
{
    QTest::addColumn<QString>("cenario");
    QTest::addColumn<QString>("chamada");
    QTest::newRow("Leitura X") << "preso" << "EPSON_RelatorioFiscal_LeituraX()";
    QTest::newRow("Redução Z") << "preso-z" << "EPSON_RelatorioFiscal_RZEX(iHorarioVerao=2)";
}

void TstDisco::chamadaSemResposta()
{
    QFETCH(QString, cenario);
    QFETCH(QString, chamada);
    Estado estado;
    Filho filho(cenario, estado.raiz());
    const Execucao e = filho.termina(30000);
    QVERIFY(e.terminou);
    QCOMPARE(e.status, 0);
    const QStringList entradas = estado.entradas();
    const qsizetype aos5 = entradas.indexOf(chamada + QStringLiteral(" sem resposta há 5 s"));
    QVERIFY2(aos5 >= 0, qPrintable(entradas.join('\n')));
    // Its last lines: the call still out, how long, and the end.
    QVERIFY2(entradas.size() >= 2 && aos5 < entradas.size() - 2, qPrintable(entradas.join('\n')));
    const QString naSaida = entradas[entradas.size() - 2];
    QVERIFY2(QRegularExpression(QRegularExpression::escape(chamada) + QStringLiteral(" sem resposta há 1\\d\\.\\d s, na saída$"))
                     .match(naSaida)
                     .hasMatch(),
             qPrintable(naSaida));
    QCOMPARE(entradas.last(), QStringLiteral("fim sem esperar pela impressora: estado de saída 0"));
    // One line a call: the one that never came back has none of its own.
    QCOMPARE(entradas.filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(chamada) + QStringLiteral(" = "))),
             QStringList());
}

// ---- The child -------------------------------------------------------------

namespace {

QElapsedTimer g_desde;

void diz(const QByteArray &evento, const QByteArray &valor = {})
{
    std::printf("%s %s\n", evento.constData(),
                valor.isEmpty() ? QByteArray::number(g_desde.elapsed()).constData() : valor.constData());
    std::fflush(stdout);
}

QAbstractButton *botao(const char *nome)
{
    return FrmPrincipal->findChild<QAbstractButton *>(QString::fromLatin1(nome));
}

void conecta()
{
    QTest::mouseClick(botao("bAtivar"), Qt::LeftButton);
    if (botao("bAtivar")->text() == QLatin1String("Desativar"))
        diz("conectou");
}

// Closes the window `aposMs` on, then presses "Sair agora" as soon as it is
// offered.
void fechaESaiAgora(int aposMs)
{
    QTimer::singleShot(aposMs, [] {
        diz("fechou");
        FrmPrincipal->close();
        saiAgoraQuandoOferecido([] { diz("sair-agora"); });
    });
}

int filho(const QString &cenario)
{
    g_desde.start();
    ImpressoraFalsa::instala();
    static Caixas *caixas = nullptr;
    const auto anotaCaixas = [] {
        caixas = new Caixas({}, qApp);
        caixas->aoAbrir = [](QMessageBox *c) {
            diz("caixa-x");
            diz("caixa", c->text().toUtf8());
        };
    };

    if (cenario == QLatin1String("fila")) {
        for (int i = 0; i < 2100; ++i)
            RegistroChamadas::anota(QStringLiteral("linha %1").arg(i));
        diz("entregues");
        return RegistroChamadas::esvazia(20000) ? 0 : 1;
    }
    if (cenario == QLatin1String("cheio")) {
        // Room for the first lines, and then a disk that takes no more.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limite{700, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limite);
        anotaCaixas();
        quandoPronta([] {
            conecta();
            for (int i = 0; i < 3; ++i)
                QTest::mouseClick(botao("BtLeituraX"), Qt::LeftButton);
            // The disk takes lines again.
            rlimit livre{RLIM_INFINITY, RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &livre);
            QTest::mouseClick(botao("BtLeituraX"), Qt::LeftButton);
            FrmPrincipal->close();
        });
    } else if (cenario.startsWith(QLatin1String("preso"))) {
        const bool z = cenario == QLatin1String("preso-z");
        static QSemaphore nunca;
        static std::atomic<bool> prende{false};
        const QString presa = z ? QStringLiteral("EPSON_RelatorioFiscal_RZEX") : kLeituraX;
        ImpressoraFalsa::aoEntrar() = [presa](const QString &f) {
            if (f == presa && prende)
                nunca.acquire();
        };
        quandoPronta([z] {
            conecta();
            prende = true;
            // Past the 5 s that name the call, and on to "Sair agora".
            fechaESaiAgora(5500);
            if (z) {
                FrmPrincipal->findChild<QTabWidget *>(QStringLiteral("PGPrincipal"))->setCurrentIndex(1);
                QTest::mouseClick(botao("btnTirarReducaoZ"), Qt::LeftButton);
            } else {
                QTest::mouseClick(botao("BtLeituraX"), Qt::LeftButton);
            }
        });
    } else {
        anotaCaixas();
        quandoPronta([] {
            conecta();
            diz("clica-x");
            QTest::mouseClick(botao("BtLeituraX"), Qt::LeftButton);
            diz("fechou");
            FrmPrincipal->close();
        });
    }
    // As the program starts: its first line before the window.
    RegistroChamadas::inicio();
    const int status = executaJanela();
    diz("fim");
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication aplicacao(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--filho") == 0)
        return filho(QString::fromLatin1(argv[2]));
    TstDisco teste;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&teste, argc, argv);
}

#include "tst_disco.moc"
