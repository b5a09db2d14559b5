// One printer clock for every reader: the stand-in read through the program's
// binding in this process and by its tool in other processes, each under a
// time zone of its own, and a state file written before the printer kept a
// zone of its own.
#include "InterfaceEpson.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <memory>

using namespace InterfaceEpson;

namespace {

const char *const kNoronha = "America/Noronha";      // UTC-2, no summer time
const char *const kSaoPaulo = "America/Sao_Paulo";   // UTC-3, no summer time
const char *const kCalcuta = "Asia/Kolkata";         // UTC+5:30

// This process's zone: the binding's printer code runs in it. A null `tz`
// leaves TZ unset.
void usarFuso(const QByteArray &tz)
{
    if (tz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", tz);
    tzset();
}

// Seconds east of UTC of the zone `tz` now, as the C library sees it.
long fusoDe(const char *tz)
{
    const QByteArray antes = qgetenv("TZ");
    usarFuso(tz);
    const std::time_t agora = std::time(nullptr);
    std::tm local{};
    localtime_r(&agora, &local);
    usarFuso(antes);
    return local.tm_gmtoff;
}

// The printer's calendar has no zone: its fields, held as plain UTC fields.
QDateTime utcMais(qint64 segundos)
{
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    return QDateTime(utc.date(), utc.time(), Qt::UTC).addSecs(segundos);
}

bool perto(const QDateTime &a, const QDateTime &b)
{
    return a.isValid() && b.isValid() && qAbs(a.secsTo(b)) <= 3;
}

QByteArray arquivo(const QString &caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What the tool's "estado" shows.
struct Mostrado {
    QDateTime relogio;
    qint64 doComputador = 0;
    QString fuso;
    int codigo = -1;
    QDateTime ultimaZ;
};

} // namespace

class TstFuso : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> pasta_;
    QByteArray tzOriginal_;

    int32_t abrirPorta()
    {
        QByteArray velocidade(kTamVelocidade, ' '), porta(kTamPorta, ' ');
        return EPSON_Serial_Abrir_PortaAD(velocidade.data(), porta.data());
    }

    QDateTime relogio()
    {
        QByteArray b(kTamDataHora, ' ');
        if (EPSON_Obter_Hora_Relogio(b.data()) != 0)
            return {};
        const QDateTime lido = QDateTime::fromString(QString::fromLatin1(b.left(14)), QStringLiteral("ddMMyyyyHHmmss"));
        return QDateTime(lido.date(), lido.time(), Qt::UTC);
    }

    QByteArray jornada()
    {
        QByteArray b(kTamDadosJornada, ' ');
        return EPSON_Obter_Dados_Jornada(b.data()) == 0 ? b : QByteArray();
    }

    // The tool run under the zone `tz`: its exit code, -1 if it did not end.
    int ferramenta(const char *tz, const QStringList &argumentos, QByteArray *saida = nullptr)
    {
        QProcess p;
        QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
        ambiente.insert(QStringLiteral("TZ"), QString::fromLatin1(tz));
        p.setProcessEnvironment(ambiente);
        p.start(QStringLiteral(SIMULADOR_ECF), argumentos);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return -1;
        if (saida)
            *saida = p.readAllStandardOutput();
        return p.exitCode();
    }

    Mostrado estado(const char *tz)
    {
        Mostrado m;
        QByteArray saida;
        if (ferramenta(tz, {QStringLiteral("estado")}, &saida) != 0)
            return m;
        const QString texto = QString::fromUtf8(saida);
        static const QRegularExpression relogio(QStringLiteral(
                "^Relógio da impressora: +(\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d) \\(([+-]\\d+) s do computador\\)$"),
                QRegularExpression::MultilineOption);
        static const QRegularExpression fuso(QStringLiteral("^Fuso da impressora: +(.*)$"),
                                             QRegularExpression::MultilineOption);
        static const QRegularExpression codigo(QStringLiteral("^Jornada fiscal: +(\\d{3}) "),
                                               QRegularExpression::MultilineOption);
        static const QRegularExpression ultimaZ(QStringLiteral(
                "^Última redução Z: +CRZ \\d{4} em (\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d)$"),
                QRegularExpression::MultilineOption);
        const auto hora = [](const QString &t) {
            const QDateTime d = QDateTime::fromString(t, QStringLiteral("dd/MM/yyyy HH:mm:ss"));
            return QDateTime(d.date(), d.time(), Qt::UTC);
        };
        if (const auto r = relogio.match(texto); r.hasMatch()) {
            m.relogio = hora(r.captured(1));
            m.doComputador = r.captured(2).toLongLong();
        }
        m.fuso = fuso.match(texto).captured(1);
        if (const auto c = codigo.match(texto); c.hasMatch())
            m.codigo = c.captured(1).toInt();
        if (const auto z = ultimaZ.match(texto); z.hasMatch())
            m.ultimaZ = hora(z.captured(1));
        return m;
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void umRelogioEmTodosOsFusos();
    void reducaoZVistaDeOutroFuso();
    void ajusteDaFerramentaContaDoComputador();
    void estadoAntigoConvertido();
};

void TstFuso::initTestCase()
{
    tzOriginal_ = qgetenv("TZ");
    // Without the zone files every zone would quietly be UTC.
    QCOMPARE(fusoDe(kNoronha), -2 * 3600L);
    QCOMPARE(fusoDe(kSaoPaulo), -3 * 3600L);
    QCOMPARE(fusoDe(kCalcuta), 5 * 3600L + 1800);
    const ResultadoCarga carga = carregar();
    QVERIFY2(carga.ok, qPrintable(mensagemFalhaCarga(carga)));
}

void TstFuso::init()
{
    pasta_ = std::make_unique<QTemporaryDir>();
    QVERIFY(pasta_->isValid());
    qputenv("ECF_SIMULADOR_DIR", QFile::encodeName(pasta_->path()));
}

void TstFuso::cleanup()
{
    EPSON_Serial_Fechar_Porta();
    pasta_.reset();
    usarFuso(tzOriginal_);
}

void TstFuso::umRelogioEmTodosOsFusos()
{
    // A new printer, set up in Noronha.
    usarFuso(kNoronha);
    QCOMPARE(abrirPorta(), 0);
    const QDateTime noronha = utcMais(-2 * 3600);
    QVERIFY2(perto(relogio(), noronha), qPrintable(relogio().toString()));
    QVERIFY(arquivo(pasta_->filePath(QStringLiteral("estado.txt"))).contains("\nfuso_horario=-7200\n"));

    // The tool, in other processes and other zones, reads the same clock, and
    // its difference from each one's own computer clock.
    for (const char *tz : {kNoronha, kSaoPaulo, "UTC", kCalcuta}) {
        const Mostrado m = estado(tz);
        QVERIFY2(perto(m.relogio, noronha), tz);
        QCOMPARE(m.fuso, QStringLiteral("UTC-02:00"));
        QCOMPARE(m.doComputador, qint64(-2 * 3600 - fusoDe(tz)));
    }
    // And so does the binding, once this process moves to another zone.
    for (const char *tz : {kSaoPaulo, kCalcuta}) {
        usarFuso(tz);
        QVERIFY2(perto(relogio(), noronha), tz);
    }
}

void TstFuso::reducaoZVistaDeOutroFuso()
{
    // 23:00 on a printer set up in Noronha. A reader in UTC, two hours ahead,
    // used to see 01:00 of the next day, with the day's Z done "yesterday";
    // one in São Paulo saw 22:00, with the Z an hour in the future.
    usarFuso(kNoronha);
    QCOMPARE(abrirPorta(), 0);
    EPSON_Serial_Fechar_Porta();
    const QDateTime noronha = utcMais(-2 * 3600);
    const QDateTime vinteETres(noronha.date(), QTime(23, 0), Qt::UTC);
    QCOMPARE(ferramenta(kNoronha, {QStringLiteral("relogio"), QString::number(noronha.secsTo(vinteETres))}), 0);
    QCOMPARE(abrirPorta(), 0);
    QCOMPARE(EPSON_RelatorioFiscal_Abrir_Jornada(), 0);
    QCOMPARE(EPSON_RelatorioFiscal_RZEX(2), 0);
    const QByteArray dia = jornada();
    QCOMPARE(dia.mid(64, 3), QByteArray("000"));
    EPSON_Serial_Fechar_Porta();

    // Seen from any zone: the Z is today's and already past, the day waits
    // for the next one.
    for (const char *tz : {"UTC", kSaoPaulo, kCalcuta}) {
        const Mostrado m = estado(tz);
        QVERIFY2(perto(m.relogio, vinteETres), tz);
        QCOMPARE(m.codigo, 0);
        QVERIFY2(m.ultimaZ.isValid() && m.ultimaZ <= m.relogio, tz);
        usarFuso(tz);
        QCOMPARE(abrirPorta(), 0);
        QCOMPARE(jornada(), dia);
        QVERIFY2(perto(relogio(), vinteETres), tz);
        // A second Z on the same printer day is still refused.
        QVERIFY(EPSON_RelatorioFiscal_RZEX(2) != 0);
        EPSON_Serial_Fechar_Porta();
    }
}

void TstFuso::ajusteDaFerramentaContaDoComputador()
{
    // "relogio 0" in São Paulo: the printer shows São Paulo's time, and keeps
    // showing it to a reader in Noronha.
    usarFuso(kNoronha);
    QCOMPARE(abrirPorta(), 0);
    EPSON_Serial_Fechar_Porta();
    QCOMPARE(ferramenta(kSaoPaulo, {QStringLiteral("relogio"), QStringLiteral("0")}), 0);
    QCOMPARE(abrirPorta(), 0);
    QVERIFY(perto(relogio(), utcMais(-3 * 3600)));
    QCOMPARE(estado(kSaoPaulo).doComputador, qint64(0));
    QCOMPARE(estado(kNoronha).doComputador, qint64(-3600));
    QCOMPARE(estado(kNoronha).fuso, QStringLiteral("UTC-02:00"));
}

void TstFuso::estadoAntigoConvertido()
{
    // Written by the stand-in before it kept a zone: its clock one hour ahead
    // of whoever reads it, an open day with a coupon, one Z reduction.
    const QString caminho = pasta_->filePath(QStringLiteral("estado.txt"));
    const QByteArray antigo = arquivo(QStringLiteral(DADOS_TESTE "/estado-antigo.txt"));
    QVERIFY(antigo.startsWith("SIMULADOR-ECF ESTADO 1\n"));
    QVERIFY(QFile::copy(QStringLiteral(DADOS_TESTE "/estado-antigo.txt"), caminho));
    QVERIFY(QFile::setPermissions(caminho, QFile::ReadOwner | QFile::WriteOwner));

    // Until a port opening, each reader sees it in its own zone, as before.
    for (const char *tz : {kNoronha, "UTC"}) {
        const Mostrado m = estado(tz);
        QVERIFY2(perto(m.relogio, utcMais(fusoDe(tz) + 3600)), tz);
        QCOMPARE(m.doComputador, qint64(3600));
        QVERIFY(m.fuso.startsWith(QStringLiteral("o deste computador")));
    }
    QByteArray memoria;
    QCOMPARE(ferramenta(kNoronha, {QStringLiteral("memoria-fiscal")}, &memoria), 0);

    // The first opening, in Noronha, fixes Noronha as the printer's zone,
    // and the clock keeps the time it had there.
    usarFuso(kNoronha);
    QCOMPARE(abrirPorta(), 0);
    const QDateTime esperado = utcMais(-2 * 3600 + 3600);
    QVERIFY(perto(relogio(), esperado));
    const QByteArray novo = arquivo(caminho);
    QVERIFY2(novo.startsWith("SIMULADOR-ECF ESTADO 2\n"), novo.constData());
    // Only the header, the zone line and the checksum differ.
    const auto corpo = [](QByteArray t) {
        t = t.mid(t.indexOf('\n') + 1);
        t = t.left(t.lastIndexOf("crc32="));
        return t.replace("fuso_horario=-7200\n", "");
    };
    QVERIFY(novo.contains("\nporta=0\nfuso_horario=-7200\ndeslocamento_relogio=3600\n"));
    QCOMPARE(corpo(novo), corpo(antigo));
    EPSON_Serial_Fechar_Porta();

    const int codigo = estado(kNoronha).codigo;
    QVERIFY2(codigo == 100 || codigo == 110, qPrintable(QString::number(codigo)));
    for (const char *tz : {kNoronha, kSaoPaulo, "UTC"}) {
        const Mostrado m = estado(tz);
        QVERIFY2(perto(m.relogio, esperado), tz);
        QCOMPARE(m.fuso, QStringLiteral("UTC-02:00"));
        QCOMPARE(m.codigo, codigo);
    }
    QByteArray memoriaDepois;
    QCOMPARE(ferramenta("UTC", {QStringLiteral("memoria-fiscal")}, &memoriaDepois), 0);
    QCOMPARE(memoriaDepois, memoria);
    // A Z closes the day left open in the old file.
    usarFuso("UTC");
    QCOMPARE(abrirPorta(), 0);
    QCOMPARE(EPSON_RelatorioFiscal_RZEX(2), 0);
    QCOMPARE(jornada().mid(64, 3), QByteArray("000"));
}

QTEST_GUILESS_MAIN(TstFuso)
#include "tst_fuso.moc"
