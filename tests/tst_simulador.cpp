// The stand-in printer as the program sees it: loaded through the program's
// own binding, one fresh printer folder per case, with its tool run as a
// separate process for what only an operator can do.
#include "InterfaceEpson.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

using namespace InterfaceEpson;

namespace {

// An overrun of up to 16 bytes past the NUL lands inside the allocation, so intacto() can report
// it instead of the heap being damaged.
constexpr int kSentinelas = 16;

// A caller buffer as the program makes it: N blanks and the NUL; past the NUL
// sentinels that a well-behaved library never touches.
class Buffer
{
public:
    // For n = 4 this holds 4 blanks, a NUL and 16 '#', 21 bytes in all. With n = 0 only the NUL
    // and the sentinels remain, which is how calls without an output buffer are checked too.
    explicit Buffer(int n)
        : n_(n), bytes_(QByteArray(n, ' ') + '\0' + QByteArray(kSentinelas, '#')) {}
    // The pointer stays good as long as the Buffer lives, because bytes_ is never resized or
    // reassigned after construction.
    char *dados() { return bytes_.data(); }
    QByteArray texto() const { return bytes_.left(n_); }
    // A call that failed must leave the blanks as they were. For a width of 0 this is true
    // whatever happened, and intacto() alone does the checking.
    bool emBranco() const { return texto() == QByteArray(n_, ' '); }
    // Compares from the NUL onwards, so a library that overwrites the terminator fails here just
    // as one that runs into the sentinels does.
    bool intacto() const { return bytes_.mid(n_) == QByteArray(1, '\0') + QByteArray(kSentinelas, '#'); }

private:
    int n_;
    QByteArray bytes_;
};

// The printer's calendar has no time zone: the computer's local wall clock,
// read as plain fields.
QDateTime agoraIngenuo()
{
    // Date and time come from one single reading, so they can't fall on two sides of midnight.
    // Labelling them UTC makes secsTo and addDays plain arithmetic, with no daylight-saving jump
    // of the computer's own zone in between.
    const QDateTime local = QDateTime::currentDateTime();
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

// Carries the same UTC label as agoraIngenuo(), which is what makes differences between the two a
// matter of fields alone.
QDateTime ingenuo(QDate dia, QTime hora)
{
    return QDateTime(dia, hora, Qt::UTC);
}

// Every call the program makes but the port's own, with arguments that an
// open port and an open day would accept.
struct Chamada
{
    const char *nome;
    int largura;  // of its output buffer, 0 for none
    // Returns 0 for success, any other value for a refusal. Entries without an output buffer
    // ignore the argument.
    int32_t (*chamar)(char *saida);
};

// todasFalham() runs these in this order on one printer, while chamadasSemPortaFalham picks one by
// index. The lambdas bring calls with different parameters under one signature and capture
// nothing, so they convert to plain function pointers.
const Chamada kChamadas[] = {
    {"EPSON_Obter_Dados_Impressora", kTamDadosImpressora, [](char *b) { return EPSON_Obter_Dados_Impressora(b); }},
    {"EPSON_Obter_GT", kTamGT, [](char *b) { return EPSON_Obter_GT(b); }},
    {"EPSON_Obter_Hora_Relogio", kTamDataHora, [](char *b) { return EPSON_Obter_Hora_Relogio(b); }},
    {"EPSON_Obter_Dados_Jornada", kTamDadosJornada, [](char *b) { return EPSON_Obter_Dados_Jornada(b); }},
    {"EPSON_RelatorioFiscal_LeituraX", 0, [](char *) { return EPSON_RelatorioFiscal_LeituraX(); }},
    {"EPSON_Fiscal_Cancelar_CupomEX", 0, [](char *) { return EPSON_Fiscal_Cancelar_CupomEX(); }},
    {"EPSON_NaoFiscal_Cancelar_ComprovanteEX", 0, [](char *) { return EPSON_NaoFiscal_Cancelar_ComprovanteEX(); }},
    {"EPSON_RelatorioFiscal_Abrir_Jornada", 0, [](char *) { return EPSON_RelatorioFiscal_Abrir_Jornada(); }},
    {"EPSON_RelatorioFiscal_Leitura_MF", 0,
     [](char *) {
         // Local arrays give the call writable text. The range from 2000 to 2099 covers the dates
         // the cases use, and type 5 is the one that leituraMFPorDatas shows being accepted.
         char ini[] = "01012000", fim[] = "31122099", dados[] = "", arquivo[] = "";
         int32_t tambuff = 0;
         return EPSON_RelatorioFiscal_Leitura_MF(ini, fim, 5, dados, arquivo, &tambuff, 10);
     }},
    {"EPSON_RelatorioFiscal_RZ", kTamCRZ,
     [](char *crz) {
         char data[] = "", hora[] = "";
         return EPSON_RelatorioFiscal_RZ(data, hora, 2, crz);
     }},
    {"EPSON_RelatorioFiscal_RZEX", 0, [](char *) { return EPSON_RelatorioFiscal_RZEX(2); }},
};

// Every call fails and writes nothing.
bool todasFalham()
{
    bool ok = true;
    // Goes on after a failure, so that one run warns about all the calls that misbehaved and not
    // just the first.
    for (const Chamada &c : kChamadas) {
        Buffer b(c.largura);
        const int32_t r = c.chamar(b.dados());
        if (r == 0 || !b.emBranco() || !b.intacto()) {
            qWarning() << c.nome << "devolveu" << r << "e escreveu" << b.texto();
            ok = false;
        }
    }
    return ok;
}

// A file's bytes, or a folder's entries, to tell that nothing touched it.
QByteArray retrato(const QString &caminho)
{
    // A folder gives "pasta:" and its sorted entry names, a file gives its bytes, and a path that
    // can't be opened gives "ausente". A missing file therefore differs from an empty one.
    const QFileInfo info(caminho);
    // Must come before the open: a folder can't be opened as a file and would otherwise pass for a
    // missing one.
    if (info.isDir())
        return "pasta:" + QDir(caminho).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(',').toUtf8();
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly))
        return "ausente";
    return f.readAll();
}

// The common reflected CRC-32, one bit at a time; the text 123456789 gives CBF43926.
// estadoDanificado uses it to seal a forged state file with a matching checksum, so that only the
// field check is left to refuse it.
quint32 crc32(const QByteArray &dados)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : dados) {
        // The cast matters where char is signed: byte 0xFF would otherwise extend to 0xFFFFFFFF
        // and disturb the upper 24 bits.
        crc ^= static_cast<quint8>(c);
        // The low bit becomes a mask: 0 - 1 wraps to 0xFFFFFFFF and lets the polynomial through, 0
        // - 0 masks it out. This avoids a branch per bit.
        for (int i = 0; i < 8; ++i)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The CRZ numbers a fiscal-memory reading printed, in order.
QStringList crzsImpressos(const QString &leitura)
{
    QStringList crzs;
    // The multiline option lets ^ match at the start of any line, so a CRZ mentioned in the middle
    // of a line is not counted. The space after the four digits keeps a longer number from
    // matching by its first four.
    static const QRegularExpression linha(QStringLiteral("^CRZ (\\d{4}) "), QRegularExpression::MultilineOption);
    for (auto m = linha.globalMatch(leitura); m.hasNext();)
        crzs << m.next().captured(1);
    return crzs;
}

} // namespace

// Qt Test calls initTestCase once, then init, the case and cleanup for each data row. A case
// starts with an empty printer folder, the port open, the day closed and the clock at noon. The
// shared state is the library's one port per process, the folder behind pasta_ and the environment
// variable that leads both the library and the tool to that folder. Whatever needs the tool to
// change the printer must first let go of the port, which ajustar() does.
class TstSimulador : public QObject
{
    Q_OBJECT

private:
    // Owns the folder on disk: resetting the pointer deletes the folder and what is in it, so the
    // port has to be closed first.
    std::unique_ptr<QTemporaryDir> pasta_;

    QString arquivoEstado() const { return pasta_->filePath(QStringLiteral("estado.txt")); }
    QString arquivoBobina() const { return pasta_->filePath(QStringLiteral("bobina.txt")); }
    // Sizes of this text count characters of the decoded string, not bytes. Offsets such as
    // mid(papel.size()) must therefore be applied to another bobina() result, never to the raw
    // file, where Ã takes two bytes.
    QString bobina() const { return QString::fromUtf8(retrato(arquivoBobina())); }

    // Takes effect at the next opening of the port, not on one already open. Tool processes
    // started afterwards inherit the variable and so work on the same printer.
    void usarPasta(const QTemporaryDir &pasta) { qputenv("ECF_SIMULADOR_DIR", QFile::encodeName(pasta.path())); }

    int32_t abrirPorta()
    {
        // Both texts are thrown away; cases that check them call the library directly.
        Buffer velocidade(kTamVelocidade), porta(kTamPorta);
        return EPSON_Serial_Abrir_PortaAD(velocidade.dados(), porta.dados());
    }

    // The tool's exit code, -1 when it did not end normally.
    int ferramenta(const QStringList &argumentos, QByteArray *saida = nullptr)
    {
        QProcess p;
        // The arguments go to the process as a list with no shell between, so a tab or an accented
        // letter arrives as written.
        p.start(QStringLiteral(SIMULADOR_ECF), argumentos);
        // waitForFinished is also false when the program could not be started. If the minute runs
        // out, the QProcess destructor kills the child on the way out.
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) {
            qWarning() << "simulador-ecf" << argumentos << "não terminou:" << p.errorString();
            return -1;
        }
        // Filled whatever the exit code, but left alone when the tool did not end normally.
        if (saida)
            *saida = p.readAllStandardOutput();
        return p.exitCode();
    }

    // What an operator does between two sessions of the program: port closed,
    // the tool run, port opened again.
    bool ajustar(const QStringList &argumentos)
    {
        // The tool refuses changes while the port is held, as travaDaPorta shows, so closing has
        // to come before running it. When the tool fails the port stays closed; when it succeeds
        // the caller gets it back open.
        EPSON_Serial_Fechar_Porta();
        const int saida = ferramenta(argumentos);
        if (saida != 0) {
            qWarning() << "simulador-ecf" << argumentos << "saiu com" << saida;
            return false;
        }
        return abrirPorta() == 0;
    }

    bool levarRelogioA(const QDateTime &alvo)
    {
        // The tool takes the printer's distance from the computer's clock, not from its present
        // setting. At 15:00 on the computer a target of 12:00 the same day gives -10800. A later
        // call replaces the offset and does not add to it, and the printer's clock runs on from
        // there.
        return ajustar({QStringLiteral("relogio"), QString::number(agoraIngenuo().secsTo(alvo))});
    }

    // Gives an invalid QDateTime when the call fails, when it writes past its buffer or when the
    // digits are no date. Needs the port open.
    QDateTime relogio()
    {
        Buffer b(kTamDataHora);
        if (EPSON_Obter_Hora_Relogio(b.dados()) != 0 || !b.intacto())
            return {};
        // Only the first 14 of the 20 characters are date and time: 15032025120000 is 15/03/2025
        // at 12:00:00.
        const QDateTime lido = QDateTime::fromString(QString::fromLatin1(b.texto().left(14)),
                                                     QStringLiteral("ddMMyyyyHHmmss"));
        // fromString yields computer local time, so the fields are labelled again to compare with
        // agoraIngenuo() and ingenuo().
        return lido.isValid() ? ingenuo(lido.date(), lido.time()) : QDateTime();
    }

    // The printer's next day, at `hora`.
    bool levarAoDiaSeguinte(QTime hora)
    {
        // Counts from the printer's own date, which may be years away from the computer's. The
        // reading has to come first, since moving the clock closes and reopens the port.
        const QDateTime agora = relogio();
        return agora.isValid() && levarRelogioA(ingenuo(agora.date().addDays(1), hora));
    }

    // Offsets used on this text, counted from 0: 14 for the last Z in 14 digits, 28 for the CRZ in
    // 4 digits, 64 for the state code in 3. An empty result means failure or an overrun.
    QByteArray jornada()
    {
        Buffer b(kTamDadosJornada);
        if (EPSON_Obter_Dados_Jornada(b.dados()) != 0 || !b.intacto())
            return {};
        return b.texto();
    }

    // The codes met here are 1 for a closed day, 100 for an open one, 110 for a day whose Z is
    // pending after midnight, and 0 for a Z already issued on this date. A failed reading gives
    // -1, which matches none of them.
    int codigo()
    {
        const QByteArray j = jornada();
        return j.isEmpty() ? -1 : j.mid(64, 3).toInt();
    }

    // The 18 digits count cents and two more characters follow, so 13,34 reads as sixteen-odd
    // leading zeros ending in 1334 and two blanks.
    QByteArray gt()
    {
        Buffer b(kTamGT);
        return EPSON_Obter_GT(b.dados()) == 0 && b.intacto() ? b.texto() : QByteArray();
    }

    // The dates and the file name are taken by value so that data() gives the library writable
    // copies without touching the caller's arrays.
    int32_t leituraMF(QByteArray inicio, QByteArray fim, int tipo = 5, QByteArray arquivo = {})
    {
        QByteArray dados;
        int32_t tambuff = 0;
        return EPSON_RelatorioFiscal_Leitura_MF(inicio.data(), fim.data(), tipo, dados.data(), arquivo.data(),
                                                &tambuff, 10);
    }

    // Brings a fresh printer to a fiscal-day state code.
    bool levarAoEstado(int alvo)
    {
        // A fresh printer already stands at 1, so this only confirms it.
        if (alvo == 1)
            return codigo() == 1;
        // The other three states all begin with an open day. The printer must therefore be at 1 on
        // entry, since opening is refused from anywhere else.
        if (EPSON_RelatorioFiscal_Abrir_Jornada() != 0)
            return false;
        if (alvo == 0 && EPSON_RelatorioFiscal_RZEX(2) != 0)
            return false;
        // Pending means an open day whose date has passed. Thirty seconds after midnight is enough
        // to get there.
        if (alvo == 110 && !levarAoDiaSeguinte(QTime(0, 0, 30)))
            return false;
        // The state is read back rather than assumed. A target other than 0, 1, 100 or 110 ends
        // here as false, because the day was merely opened.
        return codigo() == alvo;
    }

    // Z reductions on consecutive days from `primeiro`, at 10:00.
    bool reducoesEmDias(QDate primeiro, int dias)
    {
        for (int i = 0; i < dias; ++i) {
            // The order matters: a Z blocks a new opening until the date passes, so the clock has
            // to move before the next day is opened. Starting at 10/03/2025 with 2 days gives
            // reductions on the 10th and the 11th and leaves the clock on the 11th.
            if (!levarRelogioA(ingenuo(primeiro.addDays(i), QTime(10, 0))) || EPSON_RelatorioFiscal_Abrir_Jornada() != 0
                || EPSON_RelatorioFiscal_RZEX(2) != 0)
                return false;
        }
        return true;
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test joins a slot to the one with the same name and _data, and runs the slot once per
    // row. The name and type of a column must agree with the QFETCH that reads it.
    void chamadasSemPortaFalham_data();
    void chamadasSemPortaFalham();
    void buffersNoFormato_data();
    void buffersNoFormato();
    void relogioSegueODeslocamento_data();
    void relogioSegueODeslocamento();
    void portaInformada_data();
    void portaInformada();
    void serieDaEcf_data();
    void serieDaEcf();
    void pastaLidaACadaAbertura();
    void maquinaDeEstados();
    void abrirJornadaSoComDiaFechado_data();
    void abrirJornadaSoComDiaFechado();
    void leituraX_data();
    void leituraX();
    void cancelamentos_data();
    void cancelamentos();
    void reducaoZCincoMinutos_data();
    void reducaoZCincoMinutos();
    void horarioVerao_data();
    void horarioVerao();
    void segundaReducaoNoMesmoDia();
    void leituraMFPorDatas_data();
    void leituraMFPorDatas();
    void memoriaSobreviveAoReinicio();
    void estadoDanificado_data();
    void estadoDanificado();
    void danoNumEstadoJaConferido();
    void travaDaPorta();
    void semPapel();
    void ferramentaNaoApagaMemoriaFiscal_data();
    void ferramentaNaoApagaMemoriaFiscal();
    void bobinaRegistraCadaDocumento();
    void bobinaSemRestoDeGravacaoInterrompida();
};

void TstSimulador::initTestCase()
{
    // The library has to be bound before anything calls an EPSON_ function, init() included. If
    // this slot fails, Qt Test runs none of the cases.
    const ResultadoCarga carga = carregar();
    QVERIFY2(carga.ok, qPrintable(mensagemFalhaCarga(carga)));
    // No port was ever opened in this process.
    QVERIFY(todasFalham());
}

void TstSimulador::init()
{
    // Replacing the folder gives the case a printer without history, so expected CRZ values can
    // start at 0001.
    pasta_ = std::make_unique<QTemporaryDir>();
    QVERIFY(pasta_->isValid());
    // Has to precede the clock change below, because both the tool and the reopening of the port
    // look up the folder. That clock change goes through ajustar() and is also what leaves the
    // port open for the case.
    usarPasta(*pasta_);
    // Noon on the printer, so that no case runs into a midnight of its own.
    QVERIFY(levarRelogioA(ingenuo(agoraIngenuo().date(), QTime(12, 0))));
}

void TstSimulador::cleanup()
{
    // Runs after failed cases too, so a port left open by one can't leak into the next. Cases that
    // already closed it simply close it again.
    EPSON_Serial_Fechar_Porta();
    pasta_.reset();
}

void TstSimulador::chamadasSemPortaFalham_data()
{
    // The column holds an index into kChamadas, since a Chamada is no type that Qt Test can store.
    QTest::addColumn<int>("chamada");
    for (int i = 0; i < int(std::size(kChamadas)); ++i)
        QTest::newRow(kChamadas[i].nome) << i;
}

void TstSimulador::chamadasSemPortaFalham()
{
    QFETCH(int, chamada);
    // An open day makes every call acceptable but for the closed port.
    QVERIFY(levarAoEstado(100));
    // From here on the closed port is the only reason left for a refusal, since the day is open
    // and the arguments are good.
    EPSON_Serial_Fechar_Porta();
    const QByteArray antes = retrato(arquivoEstado());
    Buffer b(kChamadas[chamada].largura);
    QVERIFY(kChamadas[chamada].chamar(b.dados()) != 0);
    QVERIFY(b.emBranco());
    QVERIFY(b.intacto());
    QCOMPARE(retrato(arquivoEstado()), antes);
}

// The patterns also fix the lengths. For the printer data, 20 + 20 + 29 characters put the model
// at 70, its 27 put the version at 97, and 8 + 4 + 2 more make 110. The clock has 14 digits and 6
// other characters.
void TstSimulador::buffersNoFormato_data()
{
    QTest::addColumn<QString>("leitura");
    QTest::addColumn<QString>("formato");
    QTest::newRow("velocidade") << "velocidade" << "^\\d{6}$";
    QTest::newRow("porta") << "porta" << "^0$";
    // Serials at 1-20 and 21-40; model at 70, version at 97 (under "Versão").
    QTest::newRow("dados da impressora") << "dados"
                                         << "^[A-Z0-9]{20}[A-Z0-9]{20}.{29}[A-Z][A-Z ]{26}\\d\\d\\.\\d\\d\\.\\d\\d {4}..$";
    QTest::newRow("GT") << "gt" << "^\\d{18}..$";
    QTest::newRow("relógio") << "relogio" << "^\\d{14}.{6}$";
    // Last Z at 15-28 (none yet: zeros), state code at 65-67.
    QTest::newRow("jornada") << "jornada" << "^.{14}0{14}.{36}100...$";
}

void TstSimulador::buffersNoFormato()
{
    QFETCH(QString, leitura);
    QFETCH(QString, formato);
    QCOMPARE(EPSON_RelatorioFiscal_Abrir_Jornada(), 0);
    // Reopening makes the readings below come from what the state file kept, so the 100 expected
    // in the day's data has also survived a closing.
    EPSON_Serial_Fechar_Porta();

    Buffer velocidade(kTamVelocidade), porta(kTamPorta);
    QCOMPARE(EPSON_Serial_Abrir_PortaAD(velocidade.dados(), porta.dados()), 0);
    Buffer dados(kTamDadosImpressora), total(kTamGT), hora(kTamDataHora), dia(kTamDadosJornada);
    QCOMPARE(EPSON_Obter_Dados_Impressora(dados.dados()), 0);
    QCOMPARE(EPSON_Obter_GT(total.dados()), 0);
    QCOMPARE(EPSON_Obter_Hora_Relogio(hora.dados()), 0);
    QCOMPARE(EPSON_Obter_Dados_Jornada(dia.dados()), 0);

    // Pointers to the very buffers the library filled; the row picks one by name and leaves the
    // others to their own rows.
    const std::pair<const char *, Buffer *> buffers[] = {
        {"velocidade", &velocidade}, {"porta", &porta}, {"dados", &dados},
        {"gt", &total}, {"relogio", &hora}, {"jornada", &dia}};
    for (const auto &[nome, b] : buffers) {
        if (leitura != QLatin1String(nome))
            continue;
        QVERIFY(b->intacto());
        const QString texto = QString::fromLatin1(b->texto());
        QVERIFY2(QRegularExpression(formato).match(texto).hasMatch(), qPrintable(texto));
        return;
    }
    // Reached only when a row names a reading absent from the list, which would otherwise pass
    // without checking anything.
    QFAIL("linha sem leitura conhecida");
}

void TstSimulador::relogioSegueODeslocamento_data()
{
    QTest::addColumn<qint64>("deslocamento");
    QTest::newRow("nenhum") << qint64(0);
    QTest::newRow("uma hora adiante") << qint64(3600);
    QTest::newRow("duas horas atrás") << qint64(-7200);
    QTest::newRow("quarenta dias adiante") << qint64(40 * 86400);
    // Going back behind the start date is allowed too: -400 * 86400 is -34560000 seconds.
    QTest::newRow("quatrocentos dias atrás") << qint64(-400 * 86400);
}

void TstSimulador::relogioSegueODeslocamento()
{
    QFETCH(qint64, deslocamento);
    QVERIFY(ajustar({QStringLiteral("relogio"), QString::number(deslocamento)}));
    // Computed after the tool has run, so the time it took does not count. The noon offset from
    // init() plays no part, because the new offset replaces it.
    const QDateTime esperado = agoraIngenuo().addSecs(deslocamento);
    const QDateTime lido = relogio();
    QVERIFY(lido.isValid());
    // Five seconds cover whole-second readings and the time between the calls; the smallest offset
    // tried, one hour, is far outside that.
    QVERIFY2(qAbs(lido.secsTo(esperado)) <= 5, qPrintable(lido.toString(Qt::ISODate)));
}

void TstSimulador::portaInformada_data()
{
    QTest::addColumn<QString>("argumento");
    QTest::addColumn<int>("saida");
    QTest::addColumn<QByteArray>("porta");
    QTest::newRow("USB") << "0" << 0 << QByteArray("0");
    QTest::newRow("COM3") << "3" << 0 << QByteArray("3");
    QTest::newRow("COM9") << "9" << 0 << QByteArray("9");
    // The port answer is one character wide, so 9 is the highest that fits. The refused rows exit
    // with 1 and must leave the printer at 0.
    QTest::newRow("10 não cabe") << "10" << 1 << QByteArray("0");
    QTest::newRow("negativa") << "-1" << 1 << QByteArray("0");
    QTest::newRow("letra") << "A" << 1 << QByteArray("0");
}

void TstSimulador::portaInformada()
{
    QFETCH(QString, argumento);
    QFETCH(int, saida);
    QFETCH(QByteArray, porta);
    EPSON_Serial_Fechar_Porta();
    QCOMPARE(ferramenta({QStringLiteral("porta"), argumento}), saida);
    // The opening itself reports the port number, so the change is checked through the same call
    // the program makes.
    Buffer velocidade(kTamVelocidade), p(kTamPorta);
    QCOMPARE(EPSON_Serial_Abrir_PortaAD(velocidade.dados(), p.dados()), 0);
    QCOMPARE(p.texto(), porta);
    QVERIFY(p.intacto());
}

void TstSimulador::serieDaEcf_data()
{
    // The tool takes UTF-8; the printer answers in its single-byte code, which
    // the Windows program reads in code page 1252 and this one in Latin-1.
    QTest::addColumn<QString>("argumento");
    QTest::addColumn<int>("saida");
    QTest::addColumn<QByteArray>("serie");
    // What a refused change must leave in place.
    const QByteArray deFabrica("SIMECF00000000000001");
    QTest::newRow("ASCII") << "ABC12345678901234567" << 0 << QByteArray("ABC12345678901234567");
    // The literal is split after \xC9 because a hex escape takes in any hex digits that follow,
    // and the zeros would become part of it. The row below is split for the same reason.
    QTest::newRow("Ç e É") << "SIMECFÇÉ000000000001" << 0 << QByteArray("SIMECF\xC7\xC9" "000000000001");
    QTest::newRow("ÿ, o último byte") << "ÿ0000000000000000000" << 0 << QByteArray("\xFF" "0000000000000000000");
    QTest::newRow("19 caracteres") << "SIMECF0000000000001" << 1 << deFabrica;
    QTest::newRow("21 caracteres") << "SIMECF000000000000001" << 1 << deFabrica;
    // This and the tab in the next row make up the full 20 characters, so the character itself is
    // the only ground for refusal.
    QTest::newRow("fora do Latin-1 (€)") << "SIMECF€0000000000001" << 1 << deFabrica;
    QTest::newRow("controle") << "SIMECF\t0000000000001" << 1 << deFabrica;
    // A null QString stands for no argument at all, which is different from passing an empty one.
    QTest::newRow("sem argumento") << QString() << 1 << deFabrica;
}

void TstSimulador::serieDaEcf()
{
    QFETCH(QString, argumento);
    QFETCH(int, saida);
    QFETCH(QByteArray, serie);
    EPSON_Serial_Fechar_Porta();
    QStringList argumentos{QStringLiteral("serie")};
    if (!argumento.isNull())
        argumentos << argumento;
    QCOMPARE(ferramenta(argumentos), saida);

    // Through a closed and reopened port: the state file keeps the bytes.
    QCOMPARE(abrirPorta(), 0);
    Buffer dados(kTamDadosImpressora);
    QCOMPARE(EPSON_Obter_Dados_Impressora(dados.dados()), 0);
    QVERIFY(dados.intacto());
    QCOMPARE(dados.texto().left(20), serie);
    // The second serial sits right behind the first, so a change that spilled over its 20
    // characters would show here.
    QCOMPARE(dados.texto().mid(20, 20), QByteArray("SIMMFD00000000000001"));
    EPSON_Serial_Fechar_Porta();
    QByteArray estado;
    QCOMPARE(ferramenta({QStringLiteral("estado")}, &estado), 0);
    // The tool prints UTF-8 while the library answers in single bytes, so the expected bytes are
    // decoded as Latin-1 before the search.
    QVERIFY2(QString::fromUtf8(estado).contains(QString::fromLatin1(serie) + QStringLiteral(" / SIMMFD")),
             estado.constData());
}

void TstSimulador::pastaLidaACadaAbertura()
{
    QVERIFY(levarAoEstado(100));
    EPSON_Serial_Fechar_Porta();

    // A folder without a state file: a new printer, day closed, nothing
    // in its memory.
    QTemporaryDir outra;
    // The port is closed at this point, and the switch is seen at the opening that follows,
    // without loading the library again.
    usarPasta(outra);
    QCOMPARE(abrirPorta(), 0);
    QCOMPARE(codigo(), 1);
    // Eighteen zeros: 14 for the last Z and 4 for the CRZ.
    QCOMPARE(jornada().mid(14, 18), QByteArray("000000000000000000"));
    QCOMPARE(gt(), QByteArray("000000000000000000  "));
    QVERIFY(QFileInfo::exists(outra.filePath(QStringLiteral("estado.txt"))));
    EPSON_Serial_Fechar_Porta();

    // Has to happen after the other printer's port is closed and before its temporary folder goes
    // away at the end of the case.
    usarPasta(*pasta_);
    QCOMPARE(abrirPorta(), 0);
    // The day opened on the first printer is still open, so the second one kept its state to
    // itself.
    QCOMPARE(codigo(), 100);
}

void TstSimulador::maquinaDeEstados()
{
    QCOMPARE(codigo(), 1);
    QCOMPARE(EPSON_RelatorioFiscal_Abrir_Jornada(), 0);
    QCOMPARE(codigo(), 100);

    // A coupon left open, so that its cancellation would be allowed but for
    // the pending Z.
    QVERIFY(ajustar({QStringLiteral("abrir-cupom")}));
    // Crossing midnight with the day open is what makes the Z pending; no call is needed for it.
    QVERIFY(levarAoDiaSeguinte(QTime(0, 0, 30)));
    QCOMPARE(codigo(), 110);

    // Taken after the readings that led here, so the five refusals below are compared with the
    // state exactly as they found it.
    const QByteArray antes = retrato(arquivoEstado());
    QVERIFY(EPSON_RelatorioFiscal_LeituraX() != 0);
    QVERIFY(EPSON_RelatorioFiscal_Abrir_Jornada() != 0);
    QVERIFY(EPSON_Fiscal_Cancelar_CupomEX() != 0);
    QVERIFY(EPSON_NaoFiscal_Cancelar_ComprovanteEX() != 0);
    QVERIFY(leituraMF("01012000", "31122099") != 0);
    QCOMPARE(retrato(arquivoEstado()), antes);
    // Readings go on working while the Z is pending. Only what would print or change the day is
    // held back.
    Buffer dados(kTamDadosImpressora);
    QCOMPARE(EPSON_Obter_Dados_Impressora(dados.dados()), 0);
    QVERIFY(!gt().isEmpty());
    QVERIFY(relogio().isValid());
    QCOMPARE(codigo(), 110);

    // Read just before the reduction, to compare with the moment that the printer records for it.
    const QDateTime momentoZ = relogio();
    QCOMPARE(EPSON_RelatorioFiscal_RZEX(2), 0);
    // The Z closes yesterday's day but is issued on today's date, so the state is 0 and not 1: no
    // new day can be opened until this date passes as well.
    QCOMPARE(codigo(), 0);
    const QDateTime ultimaZ = QDateTime::fromString(QString::fromLatin1(jornada().mid(14, 14)),
                                                    QStringLiteral("ddMMyyyyHHmmss"));
    QVERIFY(ultimaZ.isValid());
    QVERIFY(qAbs(ingenuo(ultimaZ.date(), ultimaZ.time()).secsTo(momentoZ)) <= 5);
    // The coupon left open was cancelled by the reduction.
    QVERIFY(bobina().contains(QStringLiteral("CANCELAMENTO DE CUPOM FISCAL")));

    // The change of date alone turns 0 into 1.
    QVERIFY(levarAoDiaSeguinte(QTime(8, 0)));
    QCOMPARE(codigo(), 1);
    QCOMPARE(EPSON_RelatorioFiscal_Abrir_Jornada(), 0);
    QCOMPARE(codigo(), 100);
}

void TstSimulador::abrirJornadaSoComDiaFechado_data()
{
    QTest::addColumn<int>("estado");
    QTest::newRow("jornada aberta") << 100;
    QTest::newRow("redução Z emitida hoje") << 0;
    QTest::newRow("redução Z pendente") << 110;
}

void TstSimulador::abrirJornadaSoComDiaFechado()
{
    QFETCH(int, estado);
    QVERIFY(levarAoEstado(estado));
    // Has to come after levarAoEstado(), which writes state and paper itself.
    const QByteArray antes = retrato(arquivoEstado());
    const QString papel = bobina();
    QVERIFY(EPSON_RelatorioFiscal_Abrir_Jornada() != 0);
    QCOMPARE(codigo(), estado);
    QCOMPARE(retrato(arquivoEstado()), antes);
    QCOMPARE(bobina(), papel);
}

void TstSimulador::leituraX_data()
{
    QTest::addColumn<int>("estado");
    QTest::addColumn<bool>("cupomAberto");
    QTest::addColumn<bool>("executa");
    QTest::newRow("jornada fechada") << 1 << false << false;
    QTest::newRow("jornada aberta") << 100 << false << true;
    // An open coupon is enough to refuse the reading even on an open day.
    QTest::newRow("jornada aberta, cupom aberto") << 100 << true << false;
    QTest::newRow("redução Z emitida") << 0 << false << false;
    QTest::newRow("redução Z pendente") << 110 << false << false;
}

void TstSimulador::leituraX()
{
    QFETCH(int, estado);
    QFETCH(bool, cupomAberto);
    QFETCH(bool, executa);
    QVERIFY(levarAoEstado(estado));
    if (cupomAberto)
        QVERIFY(ajustar({QStringLiteral("abrir-cupom")}));
    const QByteArray antes = retrato(arquivoEstado());
    const QString papel = bobina();

    const int32_t r = EPSON_RelatorioFiscal_LeituraX();
    if (executa) {
        QCOMPARE(r, 0);
        // Only what was printed since the snapshot is searched, so an earlier document can't
        // satisfy the check.
        QVERIFY(bobina().mid(papel.size()).contains(QStringLiteral("LEITURA X")));
    } else {
        QVERIFY(r != 0);
        QCOMPARE(retrato(arquivoEstado()), antes);
        QCOMPARE(bobina(), papel);
    }
    // Holds for both outcomes: a reading that was printed does not change the day either.
    QCOMPARE(codigo(), estado);
}

void TstSimulador::cancelamentos_data()
{
    // The tool command that leaves a document open, or nothing. The rows cross it with both
    // cancellations, so each kind has to refuse the other's document.
    QTest::addColumn<QString>("aberto");
    QTest::addColumn<bool>("cupom");
    QTest::addColumn<bool>("executa");
    QTest::newRow("cupom, nada aberto") << "" << true << false;
    QTest::newRow("comprovante, nada aberto") << "" << false << false;
    QTest::newRow("cupom, cupom aberto") << "abrir-cupom" << true << true;
    QTest::newRow("comprovante, cupom aberto") << "abrir-cupom" << false << false;
    QTest::newRow("comprovante, comprovante aberto") << "abrir-comprovante" << false << true;
    QTest::newRow("cupom, comprovante aberto") << "abrir-comprovante" << true << false;
}

void TstSimulador::cancelamentos()
{
    QFETCH(QString, aberto);
    QFETCH(bool, cupom);
    QFETCH(bool, executa);
    QVERIFY(levarAoEstado(100));
    if (!aberto.isEmpty())
        QVERIFY(ajustar({aberto, QStringLiteral("12,34")}));
    // Both functions share one signature, so the rest of the case is the same for a coupon and a
    // voucher.
    const auto cancelar = cupom ? EPSON_Fiscal_Cancelar_CupomEX : EPSON_NaoFiscal_Cancelar_ComprovanteEX;
    // Opening the document changes state and paper, so the snapshots wait until that is done.
    const QByteArray antes = retrato(arquivoEstado());
    const QString papel = bobina();

    if (executa) {
        QCOMPARE(cancelar(), 0);
        const QString impresso = bobina().mid(papel.size());
        QVERIFY(impresso.contains(cupom ? QStringLiteral("CANCELAMENTO DE CUPOM FISCAL")
                                        : QStringLiteral("CANCELAMENTO DE COMPROVANTE NÃO FISCAL")));
        QVERIFY(impresso.contains(QStringLiteral("12,34")));
        // Nothing is left to cancel.
        QVERIFY(cancelar() != 0);
    } else {
        QVERIFY(cancelar() != 0);
        QCOMPARE(retrato(arquivoEstado()), antes);
        QCOMPARE(bobina(), papel);
    }
}

void TstSimulador::reducaoZCincoMinutos_data()
{
    QTest::addColumn<QTime>("base");      // printer time to start from, or now
    QTest::addColumn<int>("ajuste");      // seconds added to the printer time for the argument
    QTest::addColumn<QByteArray>("hora"); // the argument as given, when not computed
    QTest::addColumn<bool>("executa");
    // The rows on both sides of the limit, 240 and 360 seconds, keep a minute's distance from 300,
    // so the few seconds a call takes can't change the outcome.
    QTest::newRow("quatro minutos adiante") << QTime() << 240 << QByteArray() << true;
    QTest::newRow("quatro minutos atrás") << QTime() << -240 << QByteArray() << true;
    QTest::newRow("seis minutos adiante") << QTime() << 360 << QByteArray() << false;
    QTest::newRow("seis minutos atrás") << QTime() << -360 << QByteArray() << false;
    // 23:58:30 plus 240 seconds is 00:02:30, given as 000230. Compared as hours of the same day it
    // would lie almost a day back, so the printer has to take it as the next day.
    QTest::newRow("adiante, passando a meia-noite") << QTime(23, 58, 30) << 240 << QByteArray() << true;
    // The mirror case: 00:02:00 less 240 seconds is 235800, which belongs to the day before.
    QTest::newRow("atrás, voltando da meia-noite") << QTime(0, 2, 0) << -240 << QByteArray() << true;
    QTest::newRow("adiante uma hora") << QTime() << 3600 << QByteArray() << false;
    QTest::newRow("hora 24") << QTime() << 0 << QByteArray("240000") << false;
    QTest::newRow("cinco dígitos") << QTime() << 0 << QByteArray("12000") << false;
    QTest::newRow("com letra") << QTime() << 0 << QByteArray("12a000") << false;
    QTest::newRow("com dois-pontos") << QTime() << 0 << QByteArray("12:00:00") << false;
}

void TstSimulador::reducaoZCincoMinutos()
{
    QFETCH(QTime, base);
    QFETCH(int, ajuste);
    QFETCH(QByteArray, hora);
    QFETCH(bool, executa);
    // The base is set before the day is opened. Moving the clock across a date afterwards would
    // leave a pending Z.
    if (base.isValid())
        QVERIFY(levarRelogioA(ingenuo(agoraIngenuo().date(), base)));
    QCOMPARE(EPSON_RelatorioFiscal_Abrir_Jornada(), 0);
    const QByteArray antes = retrato(arquivoEstado());
    const QString papel = bobina();

    const QDateTime relogioAntes = relogio();
    // The argument carries no date, only six digits, so which day it means is for the printer to
    // work out. Rows that give their own text skip this.
    if (hora.isEmpty())
        hora = relogioAntes.addSecs(ajuste).toString(QStringLiteral("HHmmss")).toLatin1();
    QByteArray data;
    Buffer crz(kTamCRZ);
    const int32_t r = EPSON_RelatorioFiscal_RZ(data.data(), hora.data(), 2, crz.dados());
    QVERIFY(crz.intacto());
    if (executa) {
        QCOMPARE(r, 0);
        QCOMPARE(crz.texto().left(4), QByteArray("0001"));
        // The comparison includes the date, so a clock set to the right hour on the wrong day
        // fails.
        QVERIFY(qAbs(relogio().secsTo(relogioAntes.addSecs(ajuste))) <= 5);
        // The number given in the caller's buffer and the one in the day's data must be the same
        // reduction.
        QCOMPARE(jornada().mid(28, 4), QByteArray("0001"));
    } else {
        QVERIFY(r != 0);
        QVERIFY(crz.emBranco());
        QCOMPARE(retrato(arquivoEstado()), antes);
        QCOMPARE(bobina(), papel);
        QCOMPARE(codigo(), 100);
        // A refused time must not have moved the clock before the refusal.
        QVERIFY(qAbs(relogio().secsTo(relogioAntes)) <= 5);
    }
}

void TstSimulador::horarioVerao_data()
{
    QTest::addColumn<bool>("veraoAntes");
    QTest::addColumn<int>("escolha");
    QTest::addColumn<bool>("executa");
    // Seconds that the reduction should move the clock by; 0 in the refused rows too.
    QTest::addColumn<int>("mudanca");
    QTest::newRow("nenhum") << false << 2 << true << 0;
    QTest::newRow("entrar") << false << 1 << true << 3600;
    // Leaving needs daylight saving to be on and entering needs it to be off, so 0 here and 1 in
    // the row that enters again are refused.
    QTest::newRow("sair sem estar") << false << 0 << false << 0;
    QTest::newRow("sair") << true << 0 << true << -3600;
    QTest::newRow("entrar de novo") << true << 1 << false << 0;
    QTest::newRow("nenhum, em horário de verão") << true << 2 << true << 0;
    QTest::newRow("escolha 3") << false << 3 << false << 0;
    QTest::newRow("escolha -1") << false << -1 << false << 0;
}

void TstSimulador::horarioVerao()
{
    QFETCH(bool, veraoAntes);
    QFETCH(int, escolha);
    QFETCH(bool, executa);
    QFETCH(int, mudanca);
    // Daylight saving is entered the only way these cases use, by a reduction with choice 1. The
    // day after is needed because the same date would not open again.
    if (veraoAntes) {
        QCOMPARE(EPSON_RelatorioFiscal_Abrir_Jornada(), 0);
        QCOMPARE(EPSON_RelatorioFiscal_RZEX(1), 0);
        QVERIFY(levarAoDiaSeguinte(QTime(12, 0)));
    }
    QCOMPARE(EPSON_RelatorioFiscal_Abrir_Jornada(), 0);
    const QByteArray antes = retrato(arquivoEstado());
    const QDateTime relogioAntes = relogio();

    const int32_t r = EPSON_RelatorioFiscal_RZEX(escolha);
    if (executa) {
        QCOMPARE(r, 0);
        QCOMPARE(codigo(), 0);
    } else {
        QVERIFY(r != 0);
        QCOMPARE(retrato(arquivoEstado()), antes);
        QCOMPARE(codigo(), 100);
    }
    // One check for both outcomes. Entering at 12:00:00 must read about 13:00:00, and a refusal
    // must still read about 12:00:00.
    QVERIFY(qAbs(relogio().secsTo(relogioAntes.addSecs(mudanca))) <= 5);
}

void TstSimulador::segundaReducaoNoMesmoDia()
{
    QVERIFY(levarAoEstado(0));
    const QByteArray antes = retrato(arquivoEstado());
    // One minute ahead is well within the five allowed, so the time can't be the reason for the
    // refusal.
    QByteArray data, hora = relogio().addSecs(60).toString(QStringLiteral("HHmmss")).toLatin1();
    Buffer crz(kTamCRZ);
    QVERIFY(EPSON_RelatorioFiscal_RZEX(2) != 0);
    QVERIFY(EPSON_RelatorioFiscal_RZEX(1) != 0);
    QVERIFY(EPSON_RelatorioFiscal_RZ(data.data(), hora.data(), 2, crz.dados()) != 0);
    QVERIFY(crz.emBranco());
    // Nor can the day open again before the date passes.
    QVERIFY(EPSON_RelatorioFiscal_Abrir_Jornada() != 0);
    QCOMPARE(retrato(arquivoEstado()), antes);
    // The refused attempts used up no number, which is why the next day's reduction below is 0002.
    QCOMPARE(jornada().mid(28, 4), QByteArray("0001"));

    QVERIFY(levarAoDiaSeguinte(QTime(9, 0)));
    QCOMPARE(EPSON_RelatorioFiscal_Abrir_Jornada(), 0);
    QCOMPARE(EPSON_RelatorioFiscal_RZ(data.data(), QByteArray().data(), 2, crz.dados()), 0);
    QCOMPARE(crz.texto().left(4), QByteArray("0002"));
}

void TstSimulador::leituraMFPorDatas_data()
{
    QTest::addColumn<QByteArray>("inicio");
    QTest::addColumn<QByteArray>("fim");
    QTest::addColumn<int>("tipo");
    QTest::addColumn<QByteArray>("arquivo");
    QTest::addColumn<bool>("executa");
    QTest::addColumn<QStringList>("crzs");
    // Reductions for 10, 11 and 12/03/2025: CRZ 0001, 0002, 0003; the last one
    // issued late, on the 13th.
    const QStringList todos{"0001", "0002", "0003"};
    // Equal dates mean that one whole day.
    QTest::newRow("um dia") << QByteArray("11032025") << QByteArray("11032025") << 5 << QByteArray() << true
                            << QStringList{"0002"};
    QTest::newRow("pontas incluídas") << QByteArray("10032025") << QByteArray("11032025") << 5 << QByteArray()
                                      << true << QStringList{"0001", "0002"};
    QTest::newRow("o período todo") << QByteArray("10032025") << QByteArray("12032025") << 5 << QByteArray()
                                    << true << todos;
    QTest::newRow("além das pontas") << QByteArray("01012025") << QByteArray("31122025") << 5 << QByteArray()
                                     << true << todos;
    // A reduction is filed under the day it closes, not the day it was issued. CRZ 0003 is found
    // on the 12th although it was printed on the 13th.
    QTest::newRow("dia da redução emitida no dia seguinte") << QByteArray("12032025") << QByteArray("12032025") << 5
                                                            << QByteArray() << true << QStringList{"0003"};
    // Starts on the 13th, so it also shows that the late reduction is not listed under its date of
    // issue. An empty period is still a success and prints its heading.
    QTest::newRow("sem reduções") << QByteArray("13032025") << QByteArray("20032025") << 5 << QByteArray() << true
                                  << QStringList{};
    QTest::newRow("início depois do fim") << QByteArray("12032025") << QByteArray("10032025") << 5 << QByteArray()
                                          << false << QStringList{};
    QTest::newRow("outro tipo") << QByteArray("10032025") << QByteArray("12032025") << 4 << QByteArray() << false
                                << QStringList{};
    QTest::newRow("para arquivo") << QByteArray("10032025") << QByteArray("12032025") << 5 << QByteArray("lmf.txt")
                                  << false << QStringList{};
    QTest::newRow("dia 32") << QByteArray("32032025") << QByteArray("12042025") << 5 << QByteArray() << false
                            << QStringList{};
    // All digits are in range for a date, so only a real calendar check refuses it; 2025 has no 29
    // February.
    QTest::newRow("29 de fevereiro sem ser bissexto") << QByteArray("29022025") << QByteArray("12032025") << 5
                                                      << QByteArray() << false << QStringList{};
    QTest::newRow("sete dígitos") << QByteArray("1003202") << QByteArray("12032025") << 5 << QByteArray() << false
                                  << QStringList{};
    // Eight characters long like a good date, so a check of length alone would let it through.
    QTest::newRow("com barras") << QByteArray("10/03/25") << QByteArray("12032025") << 5 << QByteArray() << false
                                << QStringList{};
    QTest::newRow("vazia") << QByteArray("10032025") << QByteArray() << 5 << QByteArray() << false << QStringList{};
}

void TstSimulador::leituraMFPorDatas()
{
    QFETCH(QByteArray, inicio);
    QFETCH(QByteArray, fim);
    QFETCH(int, tipo);
    QFETCH(QByteArray, arquivo);
    QFETCH(bool, executa);
    QFETCH(QStringList, crzs);
    // Only the first two days are done by the helper. The 12th is opened by hand so that its Z can
    // wait until after midnight.
    QVERIFY(reducoesEmDias(QDate(2025, 3, 10), 2));
    QVERIFY(levarRelogioA(ingenuo(QDate(2025, 3, 12), QTime(10, 0))));
    QCOMPARE(EPSON_RelatorioFiscal_Abrir_Jornada(), 0);
    QVERIFY(levarAoDiaSeguinte(QTime(0, 0, 30)));
    QCOMPARE(EPSON_RelatorioFiscal_RZEX(2), 0);
    const QByteArray antes = retrato(arquivoEstado());
    const QString papel = bobina();

    const int32_t r = leituraMF(inicio, fim, tipo, arquivo);
    if (executa) {
        QCOMPARE(r, 0);
        // Cut to the new text, since the CRZ lines of the reading are counted exactly.
        const QString leitura = bobina().mid(papel.size());
        QVERIFY(leitura.contains(QStringLiteral("LEITURA DA MEMÓRIA FISCAL")));
        QCOMPARE(crzsImpressos(leitura), crzs);
    } else {
        QVERIFY(r != 0);
        QCOMPARE(retrato(arquivoEstado()), antes);
        QCOMPARE(bobina(), papel);
    }
    // A relative name would land in the working folder of this process, so that is where a file
    // written despite the refusal would show.
    QVERIFY(!QFileInfo::exists(QStringLiteral("lmf.txt")));
}

void TstSimulador::memoriaSobreviveAoReinicio()
{
    QCOMPARE(EPSON_RelatorioFiscal_Abrir_Jornada(), 0);
    // 12,34 is 1234 cents and the plain 1 further down is 100. The first coupon is cancelled by
    // its own call, the second by the Z.
    QVERIFY(ajustar({QStringLiteral("abrir-cupom"), QStringLiteral("12,34")}));
    QCOMPARE(EPSON_Fiscal_Cancelar_CupomEX(), 0);
    QCOMPARE(EPSON_RelatorioFiscal_RZEX(2), 0);
    QVERIFY(levarAoDiaSeguinte(QTime(12, 0)));
    QCOMPARE(EPSON_RelatorioFiscal_Abrir_Jornada(), 0);
    QVERIFY(ajustar({QStringLiteral("abrir-cupom"), QStringLiteral("1")}));
    QCOMPARE(EPSON_RelatorioFiscal_RZEX(2), 0);

    const QByteArray totalAntes = gt();
    // 1234 + 100 = 1334: a cancelled coupon stays in the grand total.
    QCOMPARE(totalAntes, QByteArray("000000000000001334  "));
    const QByteArray jornadaAntes = jornada();
    EPSON_Serial_Fechar_Porta();
    // Another process reads the same memory.
    QByteArray memoriaAntes;
    QCOMPARE(ferramenta({QStringLiteral("memoria-fiscal")}, &memoriaAntes), 0);
    // The leading newline anchors the numbers at the start of a line, which works for the first
    // record because a header line stands before it.
    QCOMPARE(memoriaAntes.count("\n0001 ") + memoriaAntes.count("\n0002 "), 2);

    QCOMPARE(abrirPorta(), 0);
    QCOMPARE(gt(), totalAntes);
    // Last Z, CRZ, COO, CRO, state code.
    QCOMPARE(jornada().mid(14, 28), jornadaAntes.mid(14, 28));
    QCOMPARE(jornada().mid(64, 3), jornadaAntes.mid(64, 3));
    const QString papel = bobina();
    QCOMPARE(leituraMF("01012000", "31122099"), 0);
    QCOMPARE(crzsImpressos(bobina().mid(papel.size())), (QStringList{"0001", "0002"}));
}

void TstSimulador::estadoDanificado_data()
{
    QTest::addColumn<QString>("dano");
    QTest::addColumn<bool>("portaAberta");
    const char *danos[] = {"um dígito trocado", "cortado ao meio", "vazio", "lixo", "campo inválido com soma certa",
                           "controle C1 no modelo com soma certa", "pasta no lugar do arquivo"};
    // Each kind of damage runs twice, once met by an opening and once by calls on a port that was
    // already open.
    for (const char *d : danos) {
        QTest::addRow("%s, porta fechada", d) << QString::fromUtf8(d) << false;
        QTest::addRow("%s, porta aberta", d) << QString::fromUtf8(d) << true;
    }
}

void TstSimulador::estadoDanificado()
{
    QFETCH(QString, dano);
    QFETCH(bool, portaAberta);
    QVERIFY(levarAoEstado(100));
    QCOMPARE(EPSON_RelatorioFiscal_LeituraX(), 0);
    if (!portaAberta)
        EPSON_Serial_Fechar_Porta();

    const QString caminho = arquivoEstado();
    QByteArray bytes = retrato(caminho);
    if (dano == QStringLiteral("um dígito trocado")) {
        // Still a well-formed file: only the checksum can tell.
        const int coo = bytes.indexOf("\ncoo=") + 5;
        QVERIFY(coo > 5);
        // Flipping the lowest bit turns a digit into its neighbour, 2 into 3 or 9 into 8, so it
        // stays a digit.
        bytes[coo] = char(bytes[coo] ^ 0x01);
    } else if (dano == QStringLiteral("cortado ao meio")) {
        bytes.truncate(bytes.size() / 2);
    } else if (dano == QStringLiteral("vazio")) {
        bytes.clear();
    } else if (dano == QStringLiteral("lixo")) {
        bytes = QByteArray(64, char(0xFF));
    } else if (dano == QStringLiteral("campo inválido com soma certa")
               || dano == QStringLiteral("controle C1 no modelo com soma certa")) {
        // 0x80-0x9F are control codes in the printer's code, not letters.
        const bool c1 = dano.contains(QStringLiteral("C1"));
        // The body sealed by the checksum ends where its own line begins; the last match is taken
        // because that line closes the file.
        const int corpo = bytes.lastIndexOf("crc32=");
        bytes = c1 ? bytes.left(corpo).replace("\nmodelo=I", "\nmodelo=\x85")
                   : bytes.left(corpo).replace("\nporta=0\n", "\nporta=A\n");
        // Written the way the state file has it: eight upper-case hex digits, padded with zeros,
        // over all the bytes before this line. Without the padding a sum such as 1A2B would be
        // refused for its form and the bad field would go untested.
        bytes += "crc32=" + QByteArray::number(crc32(bytes), 16).toUpper().rightJustified(8, '0') + '\n';
    }
    QVERIFY(QFile::remove(caminho));
    if (dano == QStringLiteral("pasta no lugar do arquivo")) {
        // The inner folder gives retrato() an entry to compare, so a tool that emptied the folder
        // would be noticed.
        QVERIFY(QDir().mkpath(caminho + QStringLiteral("/dentro")));
    } else {
        QFile f(caminho);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
    }
    const QByteArray danificado = retrato(caminho);
    const QString papel = bobina();

    if (!portaAberta) {
        Buffer velocidade(kTamVelocidade), porta(kTamPorta);
        QVERIFY(EPSON_Serial_Abrir_PortaAD(velocidade.dados(), porta.dados()) != 0);
        QVERIFY(velocidade.emBranco() && porta.emBranco());
    }
    // With the port open these calls meet the damage themselves; in the other rows the opening
    // failed and the port must have stayed shut.
    QVERIFY(todasFalham());
    EPSON_Serial_Fechar_Porta();
    QVERIFY(abrirPorta() != 0);
    EPSON_Serial_Fechar_Porta();
    // The tool neither shows it as sound nor writes over it.
    QCOMPARE(ferramenta({QStringLiteral("estado")}), 2);
    QCOMPARE(ferramenta({QStringLiteral("memoria-fiscal")}), 2);
    QCOMPARE(ferramenta({QStringLiteral("porta"), QStringLiteral("4")}), 2);
    QCOMPARE(ferramenta({QStringLiteral("com-papel")}), 2);

    QCOMPARE(retrato(caminho), danificado);
    QCOMPARE(bobina(), papel);
}

void TstSimulador::danoNumEstadoJaConferido()
{
    // A state file that has stood unchanged for a while is not read again on
    // every call; damage made to it in place, even keeping its size and its
    // modification time, must still stop the very next call.
    QVERIFY(levarAoEstado(100));
    // Lets the file stand unchanged before the readings below; right after a write the case might
    // not reach the path it is meant for.
    QTest::qWait(2200);
    Buffer gt(kTamGT);
    QCOMPARE(EPSON_Obter_GT(gt.dados()), 0);
    // Repeated so that the calls under test follow one that already found the file in order. The
    // local buffer hides the member gt() here.
    QCOMPARE(EPSON_Obter_GT(gt.dados()), 0);

    const QString caminho = arquivoEstado();
    struct stat antes {};
    QCOMPARE(::stat(QFile::encodeName(caminho).constData(), &antes), 0);
    QByteArray bytes = retrato(caminho);
    const int coo = bytes.indexOf("\ncoo=") + 5;
    QVERIFY(coo > 5);
    bytes[coo] = char(bytes[coo] ^ 0x01);
    {
        // ReadWrite keeps the file and its length and writes over it from the start, while
        // WriteOnly would empty it first. The braces close the file before its times are put back,
        // since a later flush would change them again.
        QFile f(caminho);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
    }
    // Access and modification time can be set back, but the system stamps its own change time on
    // the file and offers no call to restore that.
    const timespec tempos[2] = {antes.st_atim, antes.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(caminho).constData(), tempos, 0), 0);

    QVERIFY(todasFalham());
    QCOMPARE(retrato(caminho), bytes);

    // And a file taken away is missed at once too.
    QVERIFY(QFile::remove(caminho));
    QVERIFY(EPSON_Obter_GT(gt.dados()) != 0);
    // Only an opening creates a state file; a call on an open port must not put a new one in place
    // of the lost one.
    QVERIFY(!QFile::exists(caminho));
}

void TstSimulador::travaDaPorta()
{
    // The port held here: the tool's changes are refused, its reads are not.
    const QByteArray antes = retrato(arquivoEstado());
    QCOMPARE(ferramenta({QStringLiteral("porta"), QStringLiteral("5")}), 2);
    QCOMPARE(retrato(arquivoEstado()), antes);
    QByteArray saida;
    QCOMPARE(ferramenta({QStringLiteral("estado")}, &saida), 0);
    QVERIFY(QString::fromUtf8(saida).contains(QStringLiteral("em uso por um programa")));

    // Closing releases it.
    EPSON_Serial_Fechar_Porta();
    // Also leaves the port number at 5, which the openings further down expect to read.
    QCOMPARE(ferramenta({QStringLiteral("porta"), QStringLiteral("5")}), 0);

    // Held by another process: this one's opening fails, until it lets go or dies.
    for (const bool morre : {false, true}) {
        QProcess outro;
        outro.start(QStringLiteral(SIMULADOR_ECF), {QStringLiteral("ocupar-porta")});
        // Waits for the child's announcement. Without it this process could open the port before
        // the child holds it.
        QVERIFY(outro.waitForReadyRead(60000));
        QVERIFY(outro.readLine().contains("ocupada"));
        Buffer velocidade(kTamVelocidade), porta(kTamPorta);
        QVERIFY(EPSON_Serial_Abrir_PortaAD(velocidade.dados(), porta.dados()) != 0);
        QVERIFY(velocidade.emBranco() && porta.emBranco());
        if (morre) {
            // A killed process gets no chance to release anything, so the hold has to end with the
            // process itself.
            outro.kill();
        } else {
            outro.write("\n");
            outro.closeWriteChannel();
        }
        // The port may be tried only after the child is gone, or the opening would race with its
        // exit.
        QVERIFY(outro.waitForFinished(60000));
        if (!morre)
            QCOMPARE(outro.exitCode(), 0);
        QCOMPARE(EPSON_Serial_Abrir_PortaAD(velocidade.dados(), porta.dados()), 0);
        QCOMPARE(porta.texto(), QByteArray("5"));
        // Lets go again, so that the child of the second round can take the port.
        EPSON_Serial_Fechar_Porta();
    }
}

void TstSimulador::semPapel()
{
    QVERIFY(levarAoEstado(100));
    EPSON_Serial_Fechar_Porta();
    QCOMPARE(ferramenta({QStringLiteral("sem-papel")}), 0);
    Buffer velocidade(kTamVelocidade), porta(kTamPorta);
    QVERIFY(EPSON_Serial_Abrir_PortaAD(velocidade.dados(), porta.dados()) != 0);
    QVERIFY(velocidade.emBranco() && porta.emBranco());
    // The port is closed here, so this refusal is about the paper and not about who holds the
    // port.
    QCOMPARE(ferramenta({QStringLiteral("abrir-cupom")}), 2);

    QCOMPARE(ferramenta({QStringLiteral("com-papel")}), 0);
    QCOMPARE(abrirPorta(), 0);
    // Running out of paper and refilling leaves the day as it was.
    QCOMPARE(codigo(), 100);
    QCOMPARE(EPSON_RelatorioFiscal_LeituraX(), 0);
}

void TstSimulador::ferramentaNaoApagaMemoriaFiscal_data()
{
    QTest::addColumn<QStringList>("argumentos");
    QTest::addColumn<int>("saida");
    QTest::newRow("abrir-cupom") << QStringList{"abrir-cupom", "7,50"} << 0;
    QTest::newRow("abrir-comprovante") << QStringList{"abrir-comprovante"} << 0;
    // Ten days back puts the clock before both recorded reductions, which must stay all the same.
    QTest::newRow("relogio atrás") << QStringList{"relogio", "-864000"} << 0;
    QTest::newRow("relogio fora do limite") << QStringList{"relogio", "-99999999999"} << 1;
    QTest::newRow("porta") << QStringList{"porta", "2"} << 0;
    QTest::newRow("sem-papel") << QStringList{"sem-papel"} << 0;
    QTest::newRow("com-papel") << QStringList{"com-papel"} << 0;
    QTest::newRow("atraso") << QStringList{"atraso", "0"} << 0;
    QTest::newRow("serie") << QStringList{"serie", "SIMECF00000000000009"} << 0;
    QTest::newRow("estado") << QStringList{"estado"} << 0;
    QTest::newRow("bobina") << QStringList{"bobina"} << 0;
    QTest::newRow("ajuda") << QStringList{"ajuda"} << 0;
    QTest::newRow("comando que não existe") << QStringList{"apagar-memoria"} << 1;
}

void TstSimulador::ferramentaNaoApagaMemoriaFiscal()
{
    QFETCH(QStringList, argumentos);
    QFETCH(int, saida);
    // With the computer at the 15th, the reductions fall on the 13th and 14th and the line below
    // brings the printer to the 15th at noon.
    QVERIFY(reducoesEmDias(agoraIngenuo().date().addDays(-2), 2));
    QVERIFY(levarAoDiaSeguinte(QTime(12, 0)));
    // An open day lets the commands that open a document succeed, so they are tried for real.
    QCOMPARE(EPSON_RelatorioFiscal_Abrir_Jornada(), 0);
    EPSON_Serial_Fechar_Porta();
    QByteArray memoriaAntes;
    QCOMPARE(ferramenta({QStringLiteral("memoria-fiscal")}, &memoriaAntes), 0);

    QCOMPARE(ferramenta(argumentos), saida);

    QByteArray memoriaDepois;
    QCOMPARE(ferramenta({QStringLiteral("memoria-fiscal")}, &memoriaDepois), 0);
    // Asked of the tool before and after, and compared byte for byte, for refused commands as
    // well.
    QCOMPARE(memoriaDepois, memoriaAntes);
    QCOMPARE(memoriaDepois.count('\n'), 3);  // header and two records
}

void TstSimulador::bobinaRegistraCadaDocumento()
{
    QCOMPARE(EPSON_RelatorioFiscal_Abrir_Jornada(), 0);
    QCOMPARE(EPSON_RelatorioFiscal_LeituraX(), 0);
    QVERIFY(ajustar({QStringLiteral("abrir-comprovante"), QStringLiteral("3,00")}));
    QCOMPARE(EPSON_NaoFiscal_Cancelar_ComprovanteEX(), 0);
    QVERIFY(ajustar({QStringLiteral("abrir-cupom"), QStringLiteral("1234,56")}));
    QCOMPARE(EPSON_Fiscal_Cancelar_CupomEX(), 0);
    // Two minutes ahead makes the reduction change the clock, which is what prints the adjustment
    // line searched for below.
    QByteArray data, hora = relogio().addSecs(120).toString(QStringLiteral("HHmmss")).toLatin1();
    Buffer crz(kTamCRZ);
    QCOMPARE(EPSON_RelatorioFiscal_RZ(data.data(), hora.data(), 2, crz.dados()), 0);
    // Read after the reduction, because the adjusted clock decides the date.
    const QByteArray hoje = relogio().toString(QStringLiteral("ddMMyyyy")).toLatin1();
    QCOMPARE(leituraMF(hoje, hoje), 0);

    const QByteArray bytes = retrato(arquivoBobina());
    const QString papel = QString::fromUtf8(bytes);
    // Decoding replaces an invalid sequence with a substitute character, so encoding the text
    // again would give different bytes.
    QCOMPARE(papel.toUtf8(), bytes);  // valid UTF-8 throughout
    int desde = 0;
    for (const QString &esperado :
         {QStringLiteral("ABERTURA DA JORNADA FISCAL"), QStringLiteral("LEITURA X"),
          QStringLiteral("COMPROVANTE NÃO FISCAL"), QStringLiteral("CANCELAMENTO DE COMPROVANTE NÃO FISCAL"),
          QStringLiteral("CUPOM FISCAL"), QStringLiteral("1.234,56"), QStringLiteral("CANCELAMENTO DE CUPOM FISCAL"),
          QStringLiteral("REDUÇÃO Z"), QStringLiteral("Relógio ajustado para"),
          QStringLiteral("LEITURA DA MEMÓRIA FISCAL"), QStringLiteral("CRZ 0001")}) {
        // Each search starts behind the previous match, which checks the order as well. It also
        // keeps the shorter titles from being found again inside a cancellation's title that was
        // already passed.
        const int achado = papel.indexOf(esperado, desde);
        QVERIFY2(achado >= 0, qPrintable(esperado));
        desde = achado + esperado.size();
    }
    // The tool shows the same roll.
    EPSON_Serial_Fechar_Porta();
    QByteArray saida;
    QCOMPARE(ferramenta({QStringLiteral("bobina")}, &saida), 0);
    QCOMPARE(saida, bytes);
}

void TstSimulador::bobinaSemRestoDeGravacaoInterrompida()
{
    // Paper appended for an operation whose state never got written (the
    // process died in between) is torn off at the next opening.
    QCOMPARE(EPSON_RelatorioFiscal_Abrir_Jornada(), 0);
    EPSON_Serial_Fechar_Porta();
    // Taken with the port closed, so it is the roll as the last finished operation left it.
    const QByteArray papel = retrato(arquivoBobina());
    QFile f(arquivoBobina());
    QVERIFY(f.open(QIODevice::Append));
    f.write("LEITURA X\nresto de uma impressão interrompida\n");
    // Flushes the extra lines to disk, so that the opening below really finds them.
    f.close();
    QCOMPARE(abrirPorta(), 0);
    QCOMPARE(retrato(arquivoBobina()), papel);
}

// Runs on a core application without a display, which is enough for the child processes and the
// timed wait. The include below is needed because the class with Q_OBJECT is declared in a source
// file.
QTEST_GUILESS_MAIN(TstSimulador)
#include "tst_simulador.moc"
