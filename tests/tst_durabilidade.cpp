// A process killed at any moment while the stand-in printer writes its memory
// leaves that memory as it was before the interrupted operation or as it is
// after it: never torn, and never without a record it had already committed.
//
// A child program (durabilidade_filho) runs a known sequence of operations, a
// fiscal day after another, and says what it has committed. It is killed at
// each point of its disk writes in turn (the stand-in's own test hook) and at
// moments drawn at random; after each kill the folder is checked as the kill
// left it, and the printer through the program's binding.
#include "InterfaceEpson.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>

using namespace InterfaceEpson;

namespace {

constexpr int kPassosPorDia = 10;  // of the child's sequence
constexpr qint64 kAntesDaFabrica = -2;  // no state file yet; -1 is the factory state, k the state after step k

const char kVariavelParada[] = "ECF_SIMULADOR_PARADA_DE_TESTE";

// The points of the stand-in's writes, as its hook names them.
const QByteArrayList kPontos = {"bobina cortada",   "bobina escrita",       "bobina no disco", "estado renomeado",
                                "pasta no disco",   "temporário escrito",   "temporário no disco"};

// From these on, the state file holds the new state.
bool depoisDaTroca(const QByteArray &ponto)
{
    return ponto == "estado renomeado" || ponto == "pasta no disco";
}

QByteArray conteudo(const QString &caminho, bool *existe = nullptr)
{
    QFile f(caminho);
    const bool aberto = f.open(QIODevice::ReadOnly);
    if (existe)
        *existe = aberto;
    return aberto ? f.readAll() : QByteArray();
}

QByteArray linhaCom(const QByteArray &texto, const QByteArray &prefixo)
{
    for (const QByteArray &l : texto.split('\n'))
        if (l.startsWith(prefixo))
            return l;
    return {};
}

QByteArrayList registrosMF(const QByteArray &texto)
{
    QByteArrayList mf;
    for (const QByteArray &l : texto.split('\n'))
        if (l.startsWith("mf="))
            mf << l;
    return mf;
}

// The state without what two runs of the same sequence never share: the time
// of day at which the day was opened and each Z issued, and so the checksum.
QByteArray semHoras(const QByteArray &texto)
{
    QByteArrayList linhas;
    for (QByteArray l : texto.split('\n')) {
        if (l.startsWith("crc32="))
            continue;
        if (l.startsWith("abertura_jornada=") && l.size() == 17 + 14) {
            l = l.left(17 + 8) + "hhmmss";
        } else if (l.startsWith("mf=")) {
            QByteArrayList campos = l.split(' ');
            if (campos.size() == 9 && campos[3].size() == 14)
                campos[3] = campos[3].left(8) + "hhmmss";
            l = campos.join(' ');
        }
        linhas << l;
    }
    return linhas.join('\n');
}

// The printer's calendar has no time zone: the computer's wall clock, read as
// plain fields.
QDateTime agoraIngenuo()
{
    const QDateTime local = QDateTime::currentDateTime();
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

// One run of the child, as its output tells it.
struct Relato {
    bool aberta = false;       // the port opened
    QByteArray crcAberta;      // checksum line of the state it opened on
    qint64 ultimo = -1;        // last step done, -1 none
    QByteArray crc;            // checksum line of the last state it reported
    QByteArrayList registros;  // fiscal-memory records of the Zs it did
    QByteArrayList estados;    // with --estados: each state it reported, whole
    QByteArray ponto;          // where the hook stopped it
    bool terminou = false;     // it ended by itself, every step done
};

enum class Desfecho { Antes, Depois };

// What is known to be committed in a folder.
struct Conhecido {
    qint64 indice = kAntesDaFabrica;
    QByteArray crc;            // of that state, when known
    QByteArrayList registros;  // every fiscal-memory record known committed
    QByteArray bobina;         // the paper roll as last seen
};

qint64 proximoPasso(const Conhecido &c)
{
    return std::max<qint64>(0, c.indice + 1);
}

} // namespace

class TstDurabilidade : public QObject
{
    Q_OBJECT

private:
    qint64 deslocamento_ = 0;  // day 0 of the sequence at 10:00 on the printer
    QTemporaryDir pastaReferencia_;
    QByteArrayList referencia_;  // semHoras() of each state of the sequence, from the factory's on
    qint64 proximoReferencia_ = 0;

    void rodar(const QTemporaryDir &pasta, qint64 de, qint64 ate, int parada, qint64 matarAposUs, bool estados,
               Relato &r);
    void garantirReferencia(qint64 indice);
    const QByteArray &referencia(qint64 indice) const { return referencia_.at(int(indice + 1)); }
    void conferirArquivos(const QTemporaryDir &pasta, const Relato &r, Conhecido &c, Desfecho &desfecho,
                          bool &sobraTemporario, bool &sobraBobina);
    void conferirPelaBiblioteca(const QTemporaryDir &pasta, Conhecido &c);

private slots:
    void initTestCase();
    void paradaEmCadaPonto();
    void mortoAQualquerMomento();
};

void TstDurabilidade::rodar(const QTemporaryDir &pasta, qint64 de, qint64 ate, int parada, qint64 matarAposUs,
                            bool estados, Relato &r)
{
    r = Relato();
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    ambiente.insert(QStringLiteral("ECF_SIMULADOR_DIR"), pasta.path());
    ambiente.remove(QLatin1String(kVariavelParada));
    if (parada > 0)
        ambiente.insert(QLatin1String(kVariavelParada), QString::number(parada));
    QStringList argumentos{QString::number(de), QString::number(ate), QString::number(deslocamento_)};
    if (estados)
        argumentos << QStringLiteral("--estados");

    QProcess filho;
    filho.setProcessEnvironment(ambiente);
    filho.start(QStringLiteral(DURABILIDADE_FILHO), argumentos);
    QVERIFY2(filho.waitForStarted(60000), qPrintable(filho.errorString()));
    if (matarAposUs >= 0) {
        QThread::usleep(static_cast<unsigned long>(matarAposUs));
        filho.kill();
    }
    QVERIFY2(filho.waitForFinished(60000), "o processo filho não terminou");
    const QByteArray erro = filho.readAllStandardError();
    if (filho.exitStatus() == QProcess::NormalExit) {
        QVERIFY2(filho.exitCode() == 0, erro.constData());
        r.terminou = true;
    }
    const qsizetype marca = erro.indexOf("parada de teste no ponto ");
    if (marca >= 0) {
        const qsizetype inicio = erro.indexOf(": ", marca) + 2;
        r.ponto = erro.mid(inicio, erro.indexOf('\n', inicio) - inicio);
    }

    QByteArrayList linhas = filho.readAllStandardOutput().split('\n');
    linhas.removeLast();  // empty, or a line the kill cut short
    qint64 esperado = de;
    for (const QByteArray &l : linhas) {
        if (l.startsWith("estado ")) {
            r.estados << QByteArray::fromHex(l.mid(7));
            continue;
        }
        const QByteArrayList campos = l.split(' ');
        if (campos.value(0) == "aberta" && campos.size() == 2) {
            r.aberta = true;
            r.crc = r.crcAberta = campos[1];
            continue;
        }
        QVERIFY2(r.aberta && campos.value(0) == "feito" && campos.size() >= 3, l.constData());
        QCOMPARE(campos[1].toLongLong(), esperado);
        r.ultimo = esperado++;
        r.crc = campos[2];
        if (campos.size() > 3)
            r.registros << campos.mid(3).join(' ');
    }
    if (r.terminou && ate > de)
        QCOMPARE(r.ultimo, ate - 1);
}

void TstDurabilidade::garantirReferencia(qint64 indice)
{
    // The same sequence in a folder of its own, never interrupted.
    while (referencia_.size() < indice + 2) {
        Relato r;
        rodar(pastaReferencia_, proximoReferencia_, proximoReferencia_ + 50, 0, -1, true, r);
        if (QTest::currentTestFailed())
            return;
        // The first state is the one the port opened on, already kept but for
        // the very first run.
        QCOMPARE(r.estados.size(), 51);
        for (int i = referencia_.isEmpty() ? 0 : 1; i < r.estados.size(); ++i)
            referencia_ << semHoras(r.estados[i]);
        proximoReferencia_ += 50;
    }
}

// After a run that may have been killed, before anything else opens the port:
// the state is the last one the child reported or the next one of the
// sequence, and no fiscal-memory record known committed is gone.
void TstDurabilidade::conferirArquivos(const QTemporaryDir &pasta, const Relato &r, Conhecido &c, Desfecho &desfecho,
                                       bool &sobraTemporario, bool &sobraBobina)
{
    if (r.aberta && c.indice >= -1)
        QCOMPARE(r.crcAberta, c.crc);  // opening the port changes no state
    if (r.ultimo >= 0)
        c.indice = r.ultimo;
    else if (r.aberta && c.indice == kAntesDaFabrica)
        c.indice = -1;  // it made a new printer
    if (r.aberta)
        c.crc = r.crc;
    c.registros << r.registros;
    garantirReferencia(c.indice + 1);
    if (QTest::currentTestFailed())
        return;

    bool existe = false;
    const QByteArray estado = conteudo(pasta.filePath(QStringLiteral("estado.txt")), &existe);
    sobraTemporario = QFile::exists(pasta.filePath(QStringLiteral("estado.txt.tmp")));
    if (!existe) {
        QVERIFY2(c.indice == kAntesDaFabrica, "o arquivo de estado sumiu");
        desfecho = Desfecho::Antes;
        sobraBobina = false;
        return;
    }
    if (c.indice >= -1 && linhaCom(estado, "crc32=") == c.crc) {
        QCOMPARE(semHoras(estado), referencia(c.indice));
        desfecho = Desfecho::Antes;
    } else {
        // Anything else must be the whole of the interrupted operation.
        QCOMPARE(semHoras(estado), referencia(c.indice + 1));
        ++c.indice;
        c.crc = linhaCom(estado, "crc32=");
        desfecho = Desfecho::Depois;
    }
    const QByteArrayList mf = registrosMF(estado);
    QVERIFY(mf.size() >= c.registros.size());
    QCOMPARE(mf.mid(0, c.registros.size()), c.registros);
    c.registros = mf;
    sobraBobina = QFileInfo(pasta.filePath(QStringLiteral("bobina.txt"))).size()
            > linhaCom(estado, "bobina_bytes=").mid(13).toLongLong();
}

// The printer as the program finds it: the port opens (the dead child's lock
// went with it, and the state file is sound) and every read answers; paper
// that no committed state counts is torn off, the rest is kept.
void TstDurabilidade::conferirPelaBiblioteca(const QTemporaryDir &pasta, Conhecido &c)
{
    const QString arquivoEstado = pasta.filePath(QStringLiteral("estado.txt"));
    qputenv("ECF_SIMULADOR_DIR", QFile::encodeName(pasta.path()));
    QByteArray velocidade(kTamVelocidade, ' '), porta(kTamPorta, ' ');
    QCOMPARE(EPSON_Serial_Abrir_PortaAD(velocidade.data(), porta.data()), 0);
    QByteArray dados(kTamDadosImpressora, ' '), gt(kTamGT, ' '), relogio(kTamDataHora, ' '),
            jornada(kTamDadosJornada, ' ');
    const int32_t leituras[] = {EPSON_Obter_Dados_Impressora(dados.data()), EPSON_Obter_GT(gt.data()),
                                EPSON_Obter_Hora_Relogio(relogio.data()), EPSON_Obter_Dados_Jornada(jornada.data())};
    EPSON_Serial_Fechar_Porta();
    for (const int32_t r : leituras)
        QCOMPARE(r, 0);

    const QByteArray estado = conteudo(arquivoEstado);
    if (c.indice == kAntesDaFabrica) {
        // The opening made a new printer.
        QCOMPARE(semHoras(estado), referencia(-1));
        c.indice = -1;
        c.crc = linhaCom(estado, "crc32=");
    }
    QCOMPARE(linhaCom(estado, "crc32="), c.crc);
    QCOMPARE(gt.left(18), linhaCom(estado, "gt=").mid(3).rightJustified(18, '0'));
    const QByteArray bobina = conteudo(pasta.filePath(QStringLiteral("bobina.txt")));
    QCOMPARE(qint64(bobina.size()), linhaCom(estado, "bobina_bytes=").mid(13).toLongLong());
    QVERIFY2(bobina.startsWith(c.bobina), "a bobina perdeu papel já impresso");
    c.bobina = bobina;
}

void TstDurabilidade::initTestCase()
{
    const ResultadoCarga carga = carregar();
    QVERIFY2(carga.ok, qPrintable(mensagemFalhaCarga(carga)));
    QVERIFY(pastaReferencia_.isValid());
    // Far from any midnight, so that no day of the sequence changes date midway.
    const QDateTime agora = agoraIngenuo();
    deslocamento_ = agora.secsTo(QDateTime(agora.date(), QTime(10, 0), Qt::UTC));
}

void TstDurabilidade::paradaEmCadaPonto()
{
    // One day of the sequence on a new printer, stopped at each write point in
    // turn; then the next run stopped at its first one (tearing off the paper
    // the first left, when it left some); then the day finished.
    QByteArrayList vistos;
    int paradas = 0;
    Desfecho desfecho;
    bool sobraTemporario, sobraBobina;
    for (int k = 1;; ++k) {
        QVERIFY2(k < 1000, "o filho nunca chega ao fim do dia");
        QTemporaryDir pasta;
        QVERIFY(pasta.isValid());
        Conhecido c;
        Relato r;
        // The state must be the one before the interrupted operation until
        // the rename, and the one after it from then on.
        auto conferirParada = [&](const char *qual) {
            const QByteArray contexto = "ponto " + QByteArray::number(k) + qual + ": " + r.ponto;
            QVERIFY2(kPontos.contains(r.ponto), contexto.constData());
            conferirArquivos(pasta, r, c, desfecho, sobraTemporario, sobraBobina);
            if (QTest::currentTestFailed()) {
                qWarning("%s", contexto.constData());
                return;
            }
            QVERIFY2((desfecho == Desfecho::Depois) == depoisDaTroca(r.ponto), contexto.constData());
            ++paradas;
            if (!vistos.contains(r.ponto))
                vistos << r.ponto;
        };

        rodar(pasta, 0, kPassosPorDia, k, -1, false, r);
        if (QTest::currentTestFailed())
            return;
        if (r.terminou)
            break;  // past the last point of the day
        conferirParada("");
        if (QTest::currentTestFailed())
            return;
        rodar(pasta, proximoPasso(c), kPassosPorDia, 1, -1, false, r);
        if (QTest::currentTestFailed())
            return;
        if (r.terminou) {
            conferirArquivos(pasta, r, c, desfecho, sobraTemporario, sobraBobina);
        } else {
            conferirParada(", no primeiro da rodada seguinte");
            if (QTest::currentTestFailed())
                return;
            conferirPelaBiblioteca(pasta, c);
            if (QTest::currentTestFailed())
                return;
            rodar(pasta, proximoPasso(c), kPassosPorDia, 0, -1, false, r);
            QVERIFY(r.terminou);
            conferirArquivos(pasta, r, c, desfecho, sobraTemporario, sobraBobina);
        }
        if (QTest::currentTestFailed())
            return;
        conferirPelaBiblioteca(pasta, c);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(c.indice, qint64(kPassosPorDia - 1));
    }
    std::sort(vistos.begin(), vistos.end());
    QCOMPARE(vistos, kPontos);
    qInfo("%d paradas, nos %lld pontos de gravação, ao longo de um dia de %d passos", paradas,
          static_cast<long long>(kPontos.size()), kPassosPorDia);
}

void TstDurabilidade::mortoAQualquerMomento()
{
    constexpr int kParadas = 300;
    constexpr int kPassosPorRodada = 8;
    QTemporaryDir pasta;
    QVERIFY(pasta.isValid());
    Conhecido c;
    Relato r;
    Desfecho desfecho;
    bool sobraTemporario, sobraBobina;

    // How long a run lasts when left alone, from those that were: the kills
    // fall inside that.
    QElapsedTimer relogio;
    relogio.start();
    rodar(pasta, 0, kPassosPorRodada, 0, -1, false, r);
    qint64 janelaUs = relogio.nsecsElapsed() / 1000;
    QVERIFY(r.terminou);
    conferirArquivos(pasta, r, c, desfecho, sobraTemporario, sobraBobina);
    conferirPelaBiblioteca(pasta, c);
    if (QTest::currentTestFailed())
        return;

    // Fixed seed: the same moments on every run of the test.
    QRandomGenerator acaso(20250311);
    int mortos = 0, antesDaPorta = 0, depois = 0, temporarios = 0, bobinas = 0;
    for (int i = 0; i < kParadas; ++i) {
        const qint64 de = proximoPasso(c);
        garantirReferencia(de + kPassosPorRodada);
        relogio.restart();
        // A round takes seconds: its microseconds fit in the 32 bits both Qt 5 and 6 draw.
        rodar(pasta, de, de + kPassosPorRodada, 0, qint64(acaso.bounded(quint32(janelaUs))), false, r);
        if (r.terminou)
            janelaUs = (janelaUs + relogio.nsecsElapsed() / 1000) / 2;
        conferirArquivos(pasta, r, c, desfecho, sobraTemporario, sobraBobina);
        // Every other time the next child finds the leftovers itself.
        if (i % 2 == 1 && !QTest::currentTestFailed())
            conferirPelaBiblioteca(pasta, c);
        if (QTest::currentTestFailed()) {
            qWarning("parada %d, passos a partir de %lld", i, static_cast<long long>(de));
            return;
        }
        mortos += !r.terminou;
        antesDaPorta += !r.terminou && !r.aberta;
        depois += desfecho == Desfecho::Depois;
        temporarios += sobraTemporario;
        bobinas += sobraBobina;
    }
    // And the printer goes on: a whole day more, up to the next day's clock;
    // then that day through the program's binding.
    conferirPelaBiblioteca(pasta, c);
    const qint64 de = proximoPasso(c);
    const qint64 ate = (de / kPassosPorDia + 2) * kPassosPorDia + 1;
    garantirReferencia(ate);
    rodar(pasta, de, ate, 0, -1, false, r);
    QVERIFY(r.terminou);
    conferirArquivos(pasta, r, c, desfecho, sobraTemporario, sobraBobina);
    conferirPelaBiblioteca(pasta, c);
    if (QTest::currentTestFailed())
        return;
    QByteArray velocidade(kTamVelocidade, ' '), porta(kTamPorta, ' ');
    QCOMPARE(EPSON_Serial_Abrir_PortaAD(velocidade.data(), porta.data()), 0);
    QByteArray inicio("01012000"), fim("31122099"), dados, arquivo;
    int32_t tamanho = 0;
    const int32_t comandos[] = {EPSON_RelatorioFiscal_Abrir_Jornada(), EPSON_RelatorioFiscal_LeituraX(),
                                EPSON_RelatorioFiscal_Leitura_MF(inicio.data(), fim.data(), 5, dados.data(),
                                                                 arquivo.data(), &tamanho, 10),
                                EPSON_RelatorioFiscal_RZEX(2)};
    EPSON_Serial_Fechar_Porta();
    for (const int32_t codigo : comandos)
        QCOMPARE(codigo, 0);
    const QByteArrayList mf = registrosMF(conteudo(pasta.filePath(QStringLiteral("estado.txt"))));
    QCOMPARE(mf.size(), c.registros.size() + 1);
    QCOMPARE(mf.mid(0, c.registros.size()), c.registros);

    qInfo("%d processos mortos em %d tentativas (%d antes de abrir a porta); %d com a operação interrompida "
          "já gravada, %d com o temporário deixado para trás, %d com papel sem estado; %lld passos, "
          "%lld reduções Z",
          mortos, kParadas, antesDaPorta, depois, temporarios, bobinas, static_cast<long long>(c.indice + 1),
          static_cast<long long>(c.registros.size()));
}

QTEST_GUILESS_MAIN(TstDurabilidade)
#include "tst_durabilidade.moc"
