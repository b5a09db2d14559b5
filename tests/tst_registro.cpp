// The log of the printer's calls, as a technician gets it: the lines the
// window's own actions write, on the scripted printer and on the stand-in
// through the program's own start-up, and what happens when the log cannot be
// written.
#include "Caixas.h"
#include "Espera.h"
#include "ImpressoraFalsa.h"
#include "Inicio.h"
#include "InterfaceEpson.h"
#include "JanelaTeste.h"
#include "RegistroChamadas.h"
#include "RelogioComputador.h"
#include "uPrincipal.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using ImpressoraFalsa::roteiro;

namespace {

// A state folder of the test's own, as XDG_STATE_HOME gives it.
class PastaDeEstado
{
public:
    // The variable is changed before the log is reset, so that what the log sets up afterwards
    // finds the test's folder and not the user's. The destructor keeps the same order.
    PastaDeEstado()
    {
        m_anterior = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", m_dir.path().toLocal8Bit());
        RegistroChamadas::detalhe::reinicia();
    }
    // This body runs before m_dir is destroyed, so the variable and the log have already left the
    // folder when QTemporaryDir deletes it.
    ~PastaDeEstado()
    {
        qputenv("XDG_STATE_HOME", m_anterior);
        RegistroChamadas::detalhe::reinicia();
    }
    QString raiz() const { return m_dir.path(); }
    QString pasta() const { return m_dir.path() + QStringLiteral("/manutencao-ecf"); }
    // Waits for the lines still queued and only then deletes the folder; the other way round, a
    // late line could bring an old entry back. Tests call it after their set-up clicks, so that
    // they count only the lines of the action under test.
    void esvazia() const
    {
        RegistroChamadas::esvazia(10000);
        QDir(pasta()).removeRecursively();
    }

    // Every line of every day's file, oldest file first.
    QStringList linhas() const
    {
        RegistroChamadas::esvazia(10000);
        QStringList todas;
        QDir dir(pasta());
        // The day files are named year-month-day, so the order of the names is also the order of
        // the dates.
        for (const QString &nome : dir.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name))
            todas << linhasDe(nome);
        return todas;
    }
    QStringList linhasDe(const QString &nome) const
    {
        // The writer has its own thread: what was handed to it is read back
        // once it is on disk.
        RegistroChamadas::esvazia(10000);
        QFile f(QDir(pasta()).filePath(nome));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList r = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        // A file ending in a line break splits into one empty text too many: "a\nb\n" gives three
        // parts. Only that last one is dropped, so a blank line inside the file still shows up as
        // an entry.
        if (!r.isEmpty() && r.last().isEmpty())
            r.removeLast();
        return r;
    }
    // The lines without the moment they were written and the call's duration,
    // which change from run to run.
    QStringList entradas() const
    {
        static const QRegularExpression carimbo(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
        static const QRegularExpression duracao(QStringLiteral(" em \\d+\\.\\d ms"));
        QStringList r;
        for (QString l : linhas()) {
            // A line without its date and time becomes the whole result, so the caller's
            // comparison fails and shows the offending line.
            if (!carimbo.match(l).hasMatch())
                return {QStringLiteral("linha sem data e hora: ") + l};
            // "2026-12-31 23:59:59.900 EPSON_RelatorioFiscal_LeituraX() = 0 em 1.5 ms" becomes
            // "EPSON_RelatorioFiscal_LeituraX() = 0". The duration's leading space goes with it,
            // so no double space is left behind.
            r << l.remove(carimbo).remove(duracao);
        }
        return r;
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_anterior;
};

// Gives the text exactly the width of the printer's buffer: "abc" at width 5 gets two blanks, and
// a longer text is cut. The max keeps the number of blanks from going negative in that case.
QString brancos(const QByteArray &conteudo, int largura)
{
    return QString::fromLatin1(conteudo.left(largura) + QByteArray(std::max<qsizetype>(0, largura - conteudo.size()), ' '));
}

// What standard error receives while it lives.
class ErroPadrao
{
public:
    // Works on the descriptor itself, so it also catches what other threads write to standard
    // error, such as the log's writer. The flush sends text buffered earlier to the real
    // destination before the switch.
    ErroPadrao()
    {
        std::fflush(stderr);
        m_copia = dup(STDERR_FILENO);
        m_arquivo.open();
        dup2(m_arquivo.handle(), STDERR_FILENO);
    }
    ~ErroPadrao() { devolve(); }
    QString texto()
    {
        // Standard error is given back before the reading, so the capture ends at the first call
        // and later output is not part of it.
        devolve();
        // The writes moved the offset that the duplicated descriptor shares with this file, so
        // reading has to go back to the start.
        m_arquivo.seek(0);
        return QString::fromUtf8(m_arquivo.readAll());
    }

private:
    // May run twice, from texto and again from the destructor: m_copia at -1 means that there is
    // nothing left to restore. The flush comes before dup2, otherwise text still buffered would
    // miss the temporary file.
    void devolve()
    {
        if (m_copia < 0)
            return;
        std::fflush(stderr);
        dup2(m_copia, STDERR_FILENO);
        close(m_copia);
        m_copia = -1;
    }
    QTemporaryFile m_arquivo;
    int m_copia = -1;
};

} // namespace

class TstRegistro : public QObject
{
    Q_OBJECT
private slots:
    void comandosEscrevemSuasChamadas_data();
    void comandosEscrevemSuasChamadas();
    void bufferVisivel_data();
    void bufferVisivel();
    void textoDoProgramaNumaLinha();
    void copiaDoRelogio_data();
    void copiaDoRelogio();
    void leituraDeFundoSoQuandoMuda();
    void leituraDeFundoSemResposta();
    void semPastaOComandoSegue_data();
    void semPastaOComandoSegue();
    void novoDiaNovoArquivo();
    void antigosRemovidosNoInicio();
    void duasCopiasNaoMisturamLinhas();
    void programaNoSimulador();
};

// Each action with every line it must write, and nothing else.
void TstRegistro::comandosEscrevemSuasChamadas_data()
{
    QTest::addColumn<QByteArray>("acao");
    QTest::addColumn<int>("resultado");
    QTest::addColumn<QStringList>("esperadas");
    QTest::addColumn<QString>("caixa");

    const ImpressoraFalsa::Roteiro r;
    const QByteArray dados = ImpressoraFalsa::dadosImpressora("EP0123456789ABCDEFGH", "MFD98765432109876543",
                                                             "FX-ECF MODELO TESTE 01.00.00");
    const QByteArray jornada = ImpressoraFalsa::dadosJornada("15122026230000", "100");
    // The log shows a buffer at its full width, so a shorter scripted answer is expected with
    // trailing blanks up to kTamDataHora.
    const QString dataHora = QStringLiteral("EPSON_Obter_Hora_Relogio() = 0 -> pszDataHora=\"%1\"")
                                     .arg(brancos(r.dataHora, InterfaceEpson::kTamDataHora));
    QTest::newRow("Ativar") << QByteArray("Ativar") << 0
                            << QStringList{
                                       QStringLiteral("EPSON_Serial_Abrir_PortaAD() = 0 -> pszVelocidade=\"115200\" pszPorta=\"0\""),
                                       QStringLiteral("EPSON_Obter_Dados_Impressora() = 0 -> pszDados=\"%1\"")
                                               .arg(QString::fromLatin1(dados)),
                                       dataHora,
                                       QStringLiteral("EPSON_Obter_GT() = 0 -> pszGT=\"%1\"")
                                               .arg(brancos(r.gt, InterfaceEpson::kTamGT)),
                                       QStringLiteral("EPSON_Obter_Dados_Jornada() = 0 -> pszDados=\"%1\"")
                                               .arg(QString::fromLatin1(jornada)),
                               }
                            << QString();
    // A port that does not open ends the activation: none of the four readings of the row above
    // may follow.
    QTest::newRow("Ativar sem porta") << QByteArray("Ativar") << 12
                                      << QStringList{QStringLiteral(
                                                 "EPSON_Serial_Abrir_PortaAD() = 12 -> pszVelocidade=\"115200\" pszPorta=\"0\"")}
                                      << QString();
    QTest::newRow("Leitura X falha") << QByteArray("BtLeituraX") << -7
                                     << QStringList{QStringLiteral("EPSON_RelatorioFiscal_LeituraX() = -7")}
                                     << QStringLiteral("Operação não Executada!");
    // The arguments as they went in stand between the parentheses, and the buffers as the call
    // left them stand after the arrow. The marker %1 takes the result, so that the rows can share
    // this text.
    const QString lmf = QStringLiteral(
            "EPSON_RelatorioFiscal_Leitura_MF(pszDataIni=\"01112026\", pszDataFim=\"30112026\", iTipo=5, pszDados=\"\", "
            "pszArquivo=\"\", piTamBuff=0, iTamMax=10) = %1 -> pszDados=\"\" pszArquivo=\"\" piTamBuff=0");
    QTest::newRow("LMF") << QByteArray("LMF") << 0 << QStringList{lmf.arg(0)}
                         << QStringLiteral("Processo efetuado com Sucesso!");
    // The failed reading is logged with its result but shows no box, unlike the failed X reading.
    // An empty last column stands for no box.
    QTest::newRow("LMF falha") << QByteArray("LMF") << 3 << QStringList{lmf.arg(3)} << QString();
    // A library that fills the two texts as far as it is told it may.
    QTest::newRow("LMF até o limite")
            << QByteArray("LMF cheio") << 0
            << QStringList{QString(lmf.arg(0)).replace(QStringLiteral("-> pszDados=\"\" pszArquivo=\"\""),
                                                       QStringLiteral("-> pszDados=\"DDDDDDDDD\" pszArquivo=\"AAAAAAAAA\""))}
            << QStringLiteral("Processo efetuado com Sucesso!");
    // The Z's time is the printer's, read at the click, moved by 240 s.
    const QString jornadaLida = QStringLiteral("EPSON_Obter_Dados_Jornada() = 0 -> pszDados=\"%1\"")
                                        .arg(QString::fromLatin1(jornada));
    // The pszHora of 103400 is the printer's 10:30:00 plus 240 seconds. The day's data is read
    // again after the reduction, hence the third line.
    QTest::newRow("Z adiantando") << QByteArray("Z1") << 0
                                  << QStringList{dataHora,
                                                 QStringLiteral("EPSON_RelatorioFiscal_RZ(pszData=\"\", pszHora=\"103400\", "
                                                                "iHorarioVerao=2) = 0 -> szCRZ=\"     \""),
                                                 jornadaLida}
                                  << QString();
    // The day's data is read again even though the reduction failed. Without the clock adjustment
    // the call is RZEX, which takes no date or time.
    QTest::newRow("Z falha") << QByteArray("Z0") << 99
                             << QStringList{QStringLiteral("EPSON_RelatorioFiscal_RZEX(iHorarioVerao=2) = 99"), jornadaLida}
                             << QString();
}

void TstRegistro::comandosEscrevemSuasChamadas()
{
    QFETCH(QByteArray, acao);
    QFETCH(int, resultado);
    QFETCH(QStringList, esperadas);
    QFETCH(QString, caixa);

    PastaDeEstado estado;
    JanelaTeste t;
    // Picks the function that will answer with the row's result. A name that matches no branch
    // falls through to RZEX, which is right only for Z0, so a new action needs a branch of its
    // own.
    const QString funcao = acao == "Ativar"       ? QStringLiteral("EPSON_Serial_Abrir_PortaAD")
                           : acao == "BtLeituraX" ? QStringLiteral("EPSON_RelatorioFiscal_LeituraX")
                           : acao.startsWith("LMF") ? QStringLiteral("EPSON_RelatorioFiscal_Leitura_MF")
                           : acao == "Z1"         ? QStringLiteral("EPSON_RelatorioFiscal_RZ")
                                                  : QStringLiteral("EPSON_RelatorioFiscal_RZEX");
    if (acao.startsWith("LMF")) {
        // The full case expects nine letters in each text, one fewer than the iTamMax=10 passed in
        // the call.
        roteiro().lmfEscreveAteOLimite = acao == "LMF cheio";
        t.conecta();
        t.clica("btLMFData");
        t.controle<QDateEdit>("dtInicial")->setDate(QDate(2026, 11, 1));
        t.controle<QDateEdit>("dtFinal")->setDate(QDate(2026, 11, 30));
    } else if (acao.startsWith('Z')) {
        t.vaiParaPagina(1);
        t.escolhe("RgAjustaHorario", acao == "Z1" ? 1 : 0);
    }
    // Scripted only after the set-up, so that connecting and changing pages run against normal
    // answers. "Ativar" gets no connection beforehand, because the activation is itself the action
    // under test.
    roteiro().resultado[funcao] = resultado;
    // Throws away the lines that the set-up wrote, since the comparison below covers the whole
    // log.
    estado.esvazia();
    Caixas caixas;
    if (acao == "Ativar")
        t.clica("bAtivar");
    else if (acao.startsWith("LMF"))
        t.clica("BitBtn2");
    else if (acao.startsWith('Z'))
        t.clica("btnTirarReducaoZ");
    else
        t.clica(acao.constData());

    QCOMPARE(estado.entradas(), esperadas);
    // The log adds nothing to what the window shows.
    QCOMPARE(caixas.textos(), caixa.isEmpty() ? QStringList() : QStringList{caixa});
}

void TstRegistro::bufferVisivel_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("largura");
    QTest::addColumn<QString>("esperado");
    // The size is given because the array would otherwise end at the NUL after the A. All six
    // bytes must appear, so a NUL in the middle does not end the text.
    QTest::newRow("NUL e controles") << QByteArray("A\0B\x01\x1b\x7f", 6) << 6 << QStringLiteral("pszGT=\"A\\0B\\x01\\x1b\\x7f\"");
    QTest::newRow("quebras de linha") << QByteArray("1\r\n2\t3") << 6 << QStringLiteral("pszGT=\"1\\r\\n2\\t3\"");
    // Quotes delimit the value in the log, so a quote inside it gets a backslash, and a backslash
    // is doubled to stay distinct.
    QTest::newRow("aspas e barra") << QByteArray("\"x\\y\"") << 5 << QStringLiteral("pszGT=\"\\\"x\\\\y\\\"\"");
    // Latin-1 here, the system's code page on Windows: as the window reads it.
    QTest::newRow("acentos") << QByteArray("S\xc3O JO\xc3O") << 8 << QString::fromUtf8("pszGT=\"SÃO JOÃO\"");
    // Byte 0x85 is a control character in Latin-1, so it is shown by its code, while 0xC3 in the
    // row above is a letter and stays one.
    QTest::newRow("C1") << QByteArray("a\x85z") << 3 << QStringLiteral("pszGT=\"a\\x85z\"");
    // The width decides how much is read: four of the eight bytes, with no NUL needed after them.
    QTest::newRow("cortado na largura") << QByteArray("12345678") << 4 << QStringLiteral("pszGT=\"1234\"");
}

void TstRegistro::bufferVisivel()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, largura);
    QFETCH(QString, esperado);
    QCOMPARE(RegistroChamadas::buffer("pszGT", bytes.constData(), largura), esperado);
}

// A path reads as the system writes it; a message's lines stay on one.
void TstRegistro::textoDoProgramaNumaLinha()
{
    // Backslashes and quotes pass unchanged here, unlike in buffer, so a path can be copied from
    // the log as it is. Only control characters are rewritten.
    QCOMPARE(RegistroChamadas::escapa(QStringLiteral("C:\\Programas\\\"ECF\"\\InterfaceEpson.dll")),
             QStringLiteral("C:\\Programas\\\"ECF\"\\InterfaceEpson.dll"));
    QCOMPARE(RegistroChamadas::escapa(QStringLiteral("Não achei.\nVerifique.\r\x1b")),
             QStringLiteral("Não achei.\\nVerifique.\\r\\x1b"));
}

void TstRegistro::copiaDoRelogio_data()
{
    QTest::addColumn<bool>("consegue");
    QTest::addColumn<QString>("inicio");
    QTest::newRow("ajustado") << true << QStringLiteral("relógio do computador ajustado: de ");
    // The user's message goes through escapa here as well, because a line break in it would
    // otherwise split the log entry.
    QTest::newRow("recusado") << false
                              << QStringLiteral("relógio do computador não ajustado (%1): senha não dada; continua em ")
                                         .arg(RegistroChamadas::escapa(
                                                 RelogioComputador::mensagem(RelogioComputador::Falha::PermissaoNegada)));
}

void TstRegistro::copiaDoRelogio()
{
    QFETCH(bool, consegue);
    QFETCH(QString, inicio);
    PastaDeEstado estado;
    JanelaTeste t;
    t.conecta();
    // Nothing real is set: the setting is the test's.
    auto anterior = RelogioComputador::detalhe::trocaAjustador([consegue](const QDateTime &, const QElapsedTimer &) {
        RelogioComputador::Resultado r;
        if (!consegue) {
            r.falha = RelogioComputador::Falha::PermissaoNegada;
            r.detalhe = QStringLiteral("senha não dada");
        }
        return r;
    });
    // Connecting has already written its own lines; from here on only the clock copy counts.
    estado.esvazia();
    {
        Caixas caixas({QMessageBox::Yes});
        t.clica("Button1");
    }
    // Put back before the checks: a failing check returns from the test at once and would leave
    // the replacement in place for the tests that follow.
    RelogioComputador::detalhe::trocaAjustador(anterior);
    const QStringList e = estado.entradas();
    // One line for reading the printer's clock and one for how the setting of the computer's clock
    // ended.
    QCOMPARE(e.size(), 2);
    QVERIFY2(e[0].startsWith(QStringLiteral("EPSON_Obter_Hora_Relogio() = 0")), qPrintable(e[0]));
    QVERIFY2(e[1].startsWith(inicio), qPrintable(e[1]));
    // The computer's time before and after (or as it stayed), to the second.
    static const QRegularExpression momento(QStringLiteral("\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d"));
    int momentos = 0;
    for (auto i = momento.globalMatch(e[1]); i.hasNext(); i.next())
        ++momentos;
    QCOMPARE(momentos, consegue ? 2 : 1);
}

void TstRegistro::leituraDeFundoSoQuandoMuda()
{
    PastaDeEstado estado;
    JanelaTeste t;
    t.conecta();
    estado.esvazia();
    roteiro().resultado[QStringLiteral("EPSON_Obter_Hora_Relogio")] = 4;
    // Three failures in a row with the same result must give a single line, otherwise a printer
    // left switched off would fill the file.
    for (int i = 0; i < 3; ++i)
        t.tique();
    QCOMPARE(estado.entradas(),
             QStringList{QStringLiteral("leitura de fundo falhou: EPSON_Obter_Hora_Relogio() = 4 -> pszDataHora=\"%1\"")
                                 .arg(brancos(roteiro().dataHora, InterfaceEpson::kTamDataHora))});
    roteiro().resultado.remove(QStringLiteral("EPSON_Obter_Hora_Relogio"));
    for (int i = 0; i < 3; ++i)
        t.tique();
    // The first good read adds the second line and the two after it add nothing.
    QCOMPARE(estado.entradas().size(), 2);
    QVERIFY(estado.entradas().at(1).startsWith(QStringLiteral("leitura de fundo voltou: EPSON_Obter_Hora_Relogio() = 0")));
}

// A background read out for 5 s is named, once per stretch of silence: the
// next slow read is not, until one has come back in time.
void TstRegistro::leituraDeFundoSemResposta()
{
    PastaDeEstado estado;
    JanelaTeste t;
    t.conecta();
    const QString relogio = QStringLiteral("EPSON_Obter_Hora_Relogio");
    const QString nomeada = relogio + QStringLiteral("() sem resposta há 5 s");
    // One slow read from start to end: the clock call is held back, the tick goes out without
    // waiting for it, and the call is released once the limit has passed.
    const auto lenta = [&] {
        Retencao retencao(relogio);
        t.tiqueSemEsperar();
        // Goes 600 ms beyond the 5 s limit, so that the notice is written while the call is still
        // held.
        QTest::qWait(5600);
        retencao.libera();
        // The test reads the log next, so the late answer must have come back first; this waits up
        // to 5 s for it.
        QVERIFY(QTest::qWaitFor([] { return InterfaceEpson::respostasPendentes() == 0; }, 5000));
    };
    estado.esvazia();
    lenta();
    QStringList e = estado.entradas();
    // Named, and its line once it came back.
    QCOMPARE(e.size(), 2);
    QCOMPARE(e[0], nomeada);
    QVERIFY2(e[1].startsWith(relogio + QStringLiteral("() = 0 -> pszDataHora=")), qPrintable(e[1]));
    lenta();
    // The second slow read adds neither the notice nor a line for its late answer.
    QCOMPARE(estado.entradas(), e);
    // An answer in time ends the stretch of silence. It writes nothing itself, as the count of
    // four below shows: two lines from before and two from the next slow read.
    t.tique();
    lenta();
    e = estado.entradas();
    QCOMPARE(e.size(), 4);
    QCOMPARE(e[2], nomeada);
}

void TstRegistro::semPastaOComandoSegue_data()
{
    QTest::addColumn<QString>("caso");
    QTest::newRow("a pasta é um arquivo") << QStringLiteral("arquivo");
    QTest::newRow("o arquivo do dia é uma pasta") << QStringLiteral("pasta");
    QTest::newRow("pasta sem escrita") << QStringLiteral("leitura");
}

void TstRegistro::semPastaOComandoSegue()
{
    QFETCH(QString, caso);
    PastaDeEstado estado;
    JanelaTeste t;
    // Removes the folder as well, so its path is free for the obstacle that the row puts there.
    estado.esvazia();
    if (caso == QLatin1String("arquivo")) {
        QFile f(estado.pasta());
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (caso == QLatin1String("pasta")) {
        // A folder that bears the name of today's file keeps that file from being opened for
        // writing.
        QVERIFY(QDir().mkpath(estado.pasta() + QLatin1Char('/') + RegistroChamadas::arquivo(QDate::currentDate())));
    } else {
        QVERIFY(QDir().mkpath(estado.pasta()));
        QVERIFY(QFile::setPermissions(estado.pasta(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // Checks whether the missing write permission really holds for this process before relying
        // on it.
        QFile sonda(estado.pasta() + QStringLiteral("/sonda"));
        if (sonda.open(QIODevice::WriteOnly)) {
            // Root writes anywhere: the same row again, in a child without
            // that right.
            sonda.remove();
            // The owner's write permission comes back before any way out of this branch, so that
            // the temporary folder can be cleaned up.
            QFile::setPermissions(estado.pasta(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            // The variable marks the child. A child that can still write fails here instead of
            // starting another child, and so on without end.
            if (qEnvironmentVariableIsSet("ECF_SEM_DAC"))
                QFAIL("a pasta sem escrita aceitou um arquivo mesmo sem CAP_DAC_OVERRIDE");
            if (QStandardPaths::findExecutable(QStringLiteral("capsh")).isEmpty())
                QSKIP("root sem capsh: a pasta sem escrita não pode ser testada");
            QProcess p;
            QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
            ambiente.insert(QStringLiteral("ECF_SEM_DAC"), QStringLiteral("1"));
            p.setProcessEnvironment(ambiente);
            p.setProcessChannelMode(QProcess::ForwardedChannels);
            // Once the two capabilities are dropped, capsh hands the rest to a shell, where $0 is
            // this test program and $1 the function and row to run. Because exec replaces the
            // shell, the exit code is the test program's own.
            p.start(QStringLiteral("capsh"),
                    {QStringLiteral("--drop=cap_dac_override,cap_dac_read_search"), QStringLiteral("--"),
                     QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$1\""), QCoreApplication::applicationFilePath(),
                     QStringLiteral("semPastaOComandoSegue:pasta sem escrita")});
            QVERIFY(p.waitForFinished(60000));
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            // QTest's exit code counts the failures, so 0 means that the row passed in the child.
            // The parent then returns without running it again.
            QCOMPARE(p.exitCode(), 0);
            return;
        }
    }
    // Makes the log start afresh with the obstacle in place, whatever it had opened while the
    // window was being set up.
    RegistroChamadas::detalhe::reinicia();
    ErroPadrao erro;
    QStringList textos;
    // Two commands, because the second shows both that the printer still gets its calls and that
    // the warning is not repeated.
    for (int i = 0; i < 2; ++i) {
        Caixas caixas;
        t.clica("BtLeituraX");
        textos << caixas.textos();
    }
    const QString sucesso = QStringLiteral("Operação Executada Com Sucesso!");
    QCOMPARE(textos, (QStringList{sucesso, sucesso}));
    QCOMPARE(ImpressoraFalsa::conta(QStringLiteral("EPSON_RelatorioFiscal_LeituraX")), 2);
    // The writer says it on its own thread, once it has tried.
    QVERIFY(RegistroChamadas::esvazia(10000));
    const QString aviso = erro.texto();
    QCOMPARE(aviso.count(QStringLiteral("sem o registro das chamadas")), 1);
    // Gives the write permission back so that the temporary folder can be removed.
    QFile::setPermissions(estado.pasta(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void TstRegistro::novoDiaNovoArquivo()
{
    PastaDeEstado estado;
    QDateTime quando(QDate(2026, 12, 31), QTime(23, 59, 59, 900));
    // The clock reads quando by reference, so assigning to it further down moves the log into the
    // next year without another replacement.
    auto anterior = RegistroChamadas::detalhe::trocaRelogio([&quando] { return quando; });
    JanelaTeste t;
    estado.esvazia();
    Caixas caixas;
    t.clica("BtLeituraX");
    // Only 200 ms after the first call, but on the other side of midnight and of the year.
    quando = QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0, 100));
    t.clica("BtCancelarCupom");
    // The writer may still have lines queued at this point. They must carry the time of their call
    // all the same, and go to that day's file.
    RegistroChamadas::detalhe::trocaRelogio(anterior);

    QVERIFY(RegistroChamadas::esvazia(10000));
    QCOMPARE(QDir(estado.pasta()).entryList(QDir::Files, QDir::Name),
             (QStringList{QStringLiteral("2026-12-31.log"), QStringLiteral("2027-01-01.log")}));
    const QStringList antes = estado.linhasDe(QStringLiteral("2026-12-31.log"));
    const QStringList depois = estado.linhasDe(QStringLiteral("2027-01-01.log"));
    QCOMPARE(antes.size(), 1);
    QCOMPARE(depois.size(), 1);
    QVERIFY2(antes[0].startsWith(QStringLiteral("2026-12-31 23:59:59.900 EPSON_RelatorioFiscal_LeituraX() = 0")),
             qPrintable(antes[0]));
    QVERIFY2(depois[0].startsWith(QStringLiteral("2027-01-01 00:00:00.100 EPSON_Fiscal_Cancelar_CupomEX() = 0")),
             qPrintable(depois[0]));
}

void TstRegistro::antigosRemovidosNoInicio()
{
    PastaDeEstado estado;
    const QDate hoje(2026, 12, 17);
    auto anterior = RegistroChamadas::detalhe::trocaRelogio([hoje] { return QDateTime(hoje, QTime(8, 0)); });
    QVERIFY(QDir().mkpath(estado.pasta()));
    // Today being 17 December, 16 November is 31 days back and must go, while 17 November is 30
    // days back and stays. The last three names are not valid day files (a month 13, a plain word,
    // another extension) and must be left alone, however old they look.
    const QStringList nomes{RegistroChamadas::arquivo(hoje.addDays(-31)), RegistroChamadas::arquivo(hoje.addDays(-30)),
                            RegistroChamadas::arquivo(hoje.addDays(-1)), QStringLiteral("2026-13-01.log"),
                            QStringLiteral("anotacoes.log"), QStringLiteral("2025-01-01.txt")};
    for (const QString &n : nomes) {
        QFile f(QDir(estado.pasta()).filePath(n));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    RegistroChamadas::inicio();
    RegistroChamadas::detalhe::trocaRelogio(anterior);
    QVERIFY(RegistroChamadas::esvazia(10000));
    QStringList ficaram = QDir(estado.pasta()).entryList(QDir::Files, QDir::Name);
    // The first name is the one that must be gone. Today's file is new, created by the start-up
    // line that inicio writes.
    QStringList esperados = nomes.mid(1) << RegistroChamadas::arquivo(hoje);
    esperados.sort();
    QCOMPARE(ficaram, esperados);
    const QStringList linhas = estado.linhasDe(RegistroChamadas::arquivo(hoje));
    QCOMPARE(linhas.size(), 1);
    QVERIFY2(linhas[0].contains(QStringLiteral(" início: ManutencaoEpson ")), qPrintable(linhas[0]));
    QVERIFY2(linhas[0].contains(QStringLiteral("programa de %1 bits").arg(QSysInfo::WordSize)), qPrintable(linhas[0]));
}

// Two processes, each appending long lines as fast as it can: every line in
// the file must be whole.
void TstRegistro::duasCopiasNaoMisturamLinhas()
{
    PastaDeEstado estado;
    QProcess a, b;
    // The children inherit XDG_STATE_HOME, so both append to the same day's file in this test's
    // folder. The arguments lead main to filho, which writes the letter given.
    for (QProcess *p : {&a, &b}) {
        p->setProgram(QCoreApplication::applicationFilePath());
        p->setArguments({QStringLiteral("--filho"), QStringLiteral("escreve"), p == &a ? QStringLiteral("A") : QStringLiteral("B")});
        p->setProcessChannelMode(QProcess::ForwardedChannels);
    }
    // Both are started before either is waited for, so that their writing overlaps.
    a.start();
    b.start();
    QVERIFY(a.waitForFinished(60000));
    QVERIFY(b.waitForFinished(60000));
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);
    const QStringList entradas = estado.entradas();
    QCOMPARE(entradas.size(), 2 * 2000);
    int deA = 0;
    for (const QString &e : entradas) {
        const QChar letra = e.isEmpty() ? QChar() : e.at(0);
        // An entry passes only as 5000 copies of one letter: a line cut short, or one with a piece
        // of the other process's line inside, fails. An empty entry gives a null character, which
        // is neither letter.
        QVERIFY2((letra == QLatin1Char('A') || letra == QLatin1Char('B')) && e == QString(5000, letra), qPrintable(e.left(80)));
        deA += letra == QLatin1Char('A');
    }
    // With 4000 entries in all, each of them A or B, 2000 of A leave 2000 of B: neither process
    // lost a line.
    QCOMPARE(deA, 2000);
}

// The program's own start-up on the stand-in: its first line, where the
// library came from, the start-up's and the end's port closes, its last line.
void TstRegistro::programaNoSimulador()
{
    PastaDeEstado estado;
    QProcess p;
    p.setProgram(QCoreApplication::applicationFilePath());
    p.setArguments({QStringLiteral("--filho"), QStringLiteral("programa")});
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start();
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QStringList e = estado.entradas();
    // Exactly five, so a start-up that called anything else on the printer would fail here.
    QCOMPARE(e.size(), 5);
    QVERIFY2(e[0].startsWith(QStringLiteral("início: ManutencaoEpson ")), qPrintable(e[0]));
    QVERIFY2(e[1].startsWith(QStringLiteral("biblioteca da impressora: /")), qPrintable(e[1]));
    // The path runs from the first slash to the end of the line. It must name a file that exists,
    // so the log tells where the library was really loaded from.
    const QString caminho = e[1].mid(e[1].indexOf(QLatin1Char('/')));
    QVERIFY2(QFileInfo(caminho).fileName() == QLatin1String("libInterfaceEpson.so") && QFileInfo::exists(caminho),
             qPrintable(caminho));
    QVERIFY2(e[2].startsWith(QStringLiteral("EPSON_Serial_Fechar_Porta() = ")), qPrintable(e[2]));
    QVERIFY2(e[3].startsWith(QStringLiteral("EPSON_Serial_Fechar_Porta() = ")), qPrintable(e[3]));
    QCOMPARE(e[4], QStringLiteral("fim: estado de saída 0"));
}

namespace {

// What the test program does as a child of its own tests: "escreve" floods the log, and any other
// mode runs the whole program. The value returned becomes the process's exit code, which the
// parent test checks.
int filho(const QString &modo, const QString &letra)
{
    if (modo == QLatin1String("escreve")) {
        // The letter must not be empty here, as its first character is taken without a check.
        const QString linha(5000, letra.at(0));
        for (int i = 0; i < 2000; ++i)
            RegistroChamadas::anota(linha);
        // The lines are only queued by the loop above, so the child waits for the writer before it
        // ends. If 30 seconds are not enough, exit code 1 fails the parent test.
        return RegistroChamadas::esvazia(30000) ? 0 : 1;
    }
    // The program as it starts, closed by the desktop once its start-up is
    // over.
    auto *fecha = new QTimer(qApp);
    QObject::connect(fecha, &QTimer::timeout, [] {
        // Looks again at every timeout until the window exists, is visible and is no longer busy,
        // so the close does not cut into the start-up's own printer calls.
        if (FrmPrincipal && FrmPrincipal->isVisible() && !FrmPrincipal->ocupada())
            FrmPrincipal->close();
    });
    // Started before executaPrograma, which does not return until the program ends; the timer
    // fires from the event loop that runs inside it.
    fecha->start(50);
    return executaPrograma();
}

} // namespace

int main(int argc, char *argv[])
{
    // Created before the choice below because both ways need it: the tests open windows, and filho
    // makes its timer a child of qApp.
    QApplication aplicacao(argc, argv);
    // Checked before QTest sees the arguments, since --filho is not one of its options. Two
    // arguments are enough for "programa"; only "escreve" needs the third, the letter.
    if (argc >= 3 && qstrcmp(argv[1], "--filho") == 0)
        return filho(QString::fromLatin1(argv[2]), argc > 3 ? QString::fromLatin1(argv[3]) : QString());
    TstRegistro teste;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&teste, argc, argv);
}

#include "tst_registro.moc"
