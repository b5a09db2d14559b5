// The clock lines that follow the printer and the computer every second, and
// copying the printer's clock into the computer's.
#include "Caixas.h"
#include "ImpressoraFalsa.h"
#include "JanelaTeste.h"
#include "RelogioComputador.h"

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

using ImpressoraFalsa::chamadas;
using ImpressoraFalsa::conta;
using ImpressoraFalsa::roteiro;
using RelogioComputador::Falha;

namespace {

// Caption of both clock lines before a tick has written to them. It is compared whole, so the run
// of eight spaces between the two labels counts.
const QString kLegenda = QStringLiteral("Data:        Hora:");

// Stands in for the computer's clock service and remembers what it was asked.
struct RelogioFalso {
    // The installed lambda captures `this`, so the object must stay at the same address until its
    // destructor runs. Copying or moving it would leave the lambda writing to the old one.
    RelogioFalso()
    {
        RelogioComputador::detalhe::trocaAjustador([this](const QDateTime &hora, const QElapsedTimer &leitura) {
            pedidos << hora;
            leituraValida = leitura.isValid();
            // `falha` is read when the call comes, not when the lambda is installed, so a test may
            // set it after building the object and before the click.
            return RelogioComputador::Resultado{falha, QStringLiteral("falha de teste")};
        });
    }
    // Puts an empty function in the lambda's place, so that no later call can reach this object
    // once it is gone.
    ~RelogioFalso() { RelogioComputador::detalhe::trocaAjustador({}); }

    Falha falha = Falha::Nenhuma;
    // One entry per call, in order. An empty list proves that the program gave up before asking
    // for the clock to be set.
    QList<QDateTime> pedidos;
    // True once a call has brought a QElapsedTimer that was started; one never started reports
    // itself invalid.
    bool leituraValida = false;
};

} // namespace

// Each test builds its own window, scripts the printer's clock as fourteen characters
// (DDMMYYYYhhmmss) and then ticks or clicks Button1. The tests of the copy also install a
// RelogioFalso, so that the computer's real clock is not touched, and a Caixas to answer and
// record the message boxes.
class TstRelogios : public QObject
{
    Q_OBJECT
private slots:
    void tique_data();
    void tique();
    void legendasAntesDoPrimeiroTique();
    void copiaNaoConectadoOuNao_data();
    void copiaNaoConectadoOuNao();
    void copiaConfirmada();
    void perguntaEmDuasLinhas_data();
    void perguntaEmDuasLinhas();
    void campoNaoInteiro();
    void falhaDoRelogioDoComputador_data();
    void falhaDoRelogioDoComputador();
    void horaImpossivel_data();
    void horaImpossivel();
    void tiquesDuranteACaixa();
};

void TstRelogios::tique_data()
{
    QTest::addColumn<int>("pagina");
    QTest::addColumn<bool>("conectado");
    QTest::addColumn<QByteArray>("relogio");
    // Printer calls expected from one tick. Page 0 reads only when connected, while page 1 reads
    // in both states.
    QTest::addColumn<int>("leituras");
    QTest::addColumn<QString>("linha"); // the printer line where the tick writes it
    QTest::newRow("principal, desconectado") << 0 << false << QByteArray("16122026113000") << 0 << QString();
    QTest::newRow("principal, conectado") << 0 << true << QByteArray("16122026113000") << 1
                                          << "Data: 16/12/2026   Hora: 11:30:00";
    QTest::newRow("redução Z, desconectado") << 1 << false << QByteArray("16122026113000") << 1
                                             << "Data: 16/12/2026   Hora: 11:30:00";
    QTest::newRow("redução Z, conectado") << 1 << true << QByteArray("01012027000001") << 1
                                          << "Data: 01/01/2027   Hora: 00:00:01";
    // With no digits to place, the separators stay and each digit becomes a blank: two, two and
    // four for the date, two each for the time.
    QTest::newRow("redução Z, nada escrito") << 1 << false << QByteArray() << 1
                                             << "Data:   /  /       Hora:   :  :  ";
}

void TstRelogios::tique()
{
    QFETCH(int, pagina);
    QFETCH(bool, conectado);
    QFETCH(QByteArray, relogio);
    QFETCH(int, leituras);
    QFETCH(QString, linha);
    JanelaTeste t;
    if (conectado)
        t.conecta();
    roteiro().dataHora = relogio;
    t.vaiParaPagina(pagina);
    const QString antes = t.texto("lbDataHora");
    // Cleared after the connection and the page change, so that only the calls made by the tick
    // are counted.
    chamadas().clear();

    t.tique();

    QCOMPARE(conta("EPSON_Obter_Hora_Relogio"), leituras);
    // Together with the count above, this shows that the clock read is the only thing a tick
    // sends.
    QCOMPARE(chamadas().size(), leituras);
    if (pagina == 0) {
        QCOMPARE(t.texto("lbDataHora"), linha);
        return;
    }
    QCOMPARE(t.texto("lbDataHoraECF"), linha);
    // On page 1 the tick writes the two lines of that page and leaves the main page's line as it
    // was.
    QCOMPARE(t.texto("lbDataHora"), antes);
    const QString micro = t.texto("lbDataHoraMicro");
    // The computer's line has two spaces before "Hora", where the printer's has three.
    static const QRegularExpression forma(QStringLiteral("^Data: (\\d\\d/\\d\\d/\\d{4})  Hora: (\\d\\d:\\d\\d:\\d\\d)$"));
    const QRegularExpressionMatch m = forma.match(micro);
    QVERIFY2(m.hasMatch(), qPrintable(micro));
    const QDateTime mostrado = QDateTime::fromString(m.captured(1) + m.captured(2), QStringLiteral("dd/MM/yyyyHH:mm:ss"));
    // The label was written a moment before this comparison, and the second may have turned in
    // between, so two seconds either way are accepted.
    QVERIFY(qAbs(mostrado.secsTo(QDateTime::currentDateTime())) <= 2);
}

void TstRelogios::legendasAntesDoPrimeiroTique()
{
    JanelaTeste t;
    // Scripted before the page opens: if opening it read the printer, 09:00:00 would show in place
    // of the bare caption.
    roteiro().dataHora = "16122026090000";
    t.vaiParaPagina(1);
    QCOMPARE(t.texto("lbDataHoraECF"), kLegenda);
    QCOMPARE(t.texto("lbDataHoraMicro"), kLegenda);
    t.tique();
    t.vaiParaPagina(0);

    // A later visit shows the previous visit's lines until the next tick.
    roteiro().dataHora = "16122026100000";
    t.vaiParaPagina(1);
    QCOMPARE(t.texto("lbDataHoraECF"), QStringLiteral("Data: 16/12/2026   Hora: 09:00:00"));
    QVERIFY(t.texto("lbDataHoraMicro").startsWith(QStringLiteral("Data: ")));
    QVERIFY(t.texto("lbDataHoraMicro") != kLegenda);
}

void TstRelogios::copiaNaoConectadoOuNao_data()
{
    QTest::addColumn<bool>("conectado");
    QTest::addColumn<int>("perguntas");
    QTest::newRow("desconectado") << false << 0;
    QTest::newRow("conectado, Não") << true << 1;
}

// Without a connection the click does not even ask; with one, answering No ends it. Either way
// neither the printer nor the computer's clock is called.
void TstRelogios::copiaNaoConectadoOuNao()
{
    QFETCH(bool, conectado);
    QFETCH(int, perguntas);
    JanelaTeste t;
    if (conectado)
        t.conecta();
    RelogioFalso relogio;
    chamadas().clear();
    Caixas caixas({QMessageBox::No});
    t.clica("Button1");
    QCOMPARE(caixas.vistas.size(), perguntas);
    QVERIFY(relogio.pedidos.isEmpty());
    QVERIFY(chamadas().isEmpty());
}

void TstRelogios::copiaConfirmada()
{
    JanelaTeste t;
    t.conecta();
    // A leap day at its last second: 29 02 2028 23 59 59. Swapped or shifted fields would not give
    // this date and time.
    roteiro().dataHora = "29022028235959";
    RelogioFalso relogio;
    Caixas caixas; // the question's default is Yes
    t.clica("Button1");

    // The question and "Executa". A failure would add a third box, as falhaDoRelogioDoComputador
    // expects.
    QCOMPARE(caixas.vistas.size(), 2);
    const CaixaVista &pergunta = caixas.vistas[0];
    QCOMPARE(pergunta.titulo, QStringLiteral("Pergunta"));
    QCOMPARE(pergunta.icone, QMessageBox::Question);
    // Its two sentences are joined by a carriage return, shown as the line
    // break it stands for.
    QCOMPARE(pergunta.texto, QStringLiteral("Seu Computador assumirá a Data e Hora da ECF\nTem certeza que deseja continuar?"));
    QCOMPARE(pergunta.botoes.size(), 2);
    QVERIFY(pergunta.botoes.contains(QMessageBox::Yes) && pergunta.botoes.contains(QMessageBox::No));
    QCOMPARE(pergunta.padrao, QMessageBox::Yes);
    QCOMPARE(caixas.vistas[1].texto, QStringLiteral("Executa"));
    QCOMPARE(caixas.vistas[1].icone, QMessageBox::NoIcon);

    QCOMPARE(relogio.pedidos, QList<QDateTime>{QDateTime(QDate(2028, 2, 29), QTime(23, 59, 59))});
    // Checked apart from the value because QDateTime equality compares moments: on a machine whose
    // zone is UTC, a UTC time would pass the line above.
    QCOMPARE(relogio.pedidos[0].timeSpec(), Qt::LocalTime);
    QVERIFY(relogio.leituraValida);
    QCOMPARE(t.texto("lbDataHora"), QStringLiteral("Data: 29/02/2028   Hora: 23:59:59"));
}

void TstRelogios::perguntaEmDuasLinhas_data()
{
    // The style of this desktop, and the one the Windows program has under
    // it: one draws a box's text as a document, the other as a plain line.
    QTest::addColumn<QString>("estilo");
    QTest::newRow("Fusion") << QStringLiteral("Fusion");
    QTest::newRow("Windows") << QStringLiteral("Windows");
}

// Measures the text as painted, not as stored: when the box opens, its label is drawn to an image
// and the rectangle around the dark pixels is compared with the font's measures.
void TstRelogios::perguntaEmDuasLinhas()
{
    QFETCH(QString, estilo);
    // The name is kept rather than the pointer, since setStyle takes ownership of the new style
    // and may delete the old one.
    const QString estiloAntes = QApplication::style()->objectName();
    QApplication::setStyle(QStyleFactory::create(estilo));
    // A desktop's usual 9 points: in a larger font the first sentence alone
    // would be wider than a box may grow, and wrap.
    const QFont fonteAntes = QApplication::font();
    QFont fonte = fonteAntes;
    fonte.setPixelSize(12);
    QApplication::setFont(fonte);
    JanelaTeste t;
    t.conecta();
    RelogioFalso relogio;
    Caixas caixas({QMessageBox::No});
    QRect tinta;
    // QFontMetrics has no default constructor, so this is only a starting value; the label's own
    // metrics replace it when the box opens.
    QFontMetrics medidas(QFont{});
    caixas.aoAbrir = [&](QMessageBox *caixa) {
        for (QLabel *rotulo : caixa->findChildren<QLabel *>()) {
            // A message box holds other labels too, such as the icon's; only the one carrying the
            // text is measured.
            if (rotulo->text() != caixa->text())
                continue;
            medidas = rotulo->fontMetrics();
            const QImage imagem = rotulo->grab().toImage();
            // The corner pixel is taken as the background. A pixel counts as ink when it is more
            // than 96 grey levels darker: on a background of 240, anything below 144. Faint edges
            // of the smoothed letters are left out.
            const QRgb fundo = imagem.pixel(0, 0);
            for (int y = 0; y < imagem.height(); ++y)
                for (int x = 0; x < imagem.width(); ++x)
                    if (qGray(imagem.pixel(x, y)) < qGray(fundo) - 96)
                        tinta |= QRect(x, y, 1, 1);
        }
    };
    t.clica("Button1");
    // Style and font are restored before the checks, because a failed check returns from the
    // function at once and would leave them changed for the next tests.
    QApplication::setStyle(QStyleFactory::create(estiloAntes));
    QApplication::setFont(fonteAntes);

    // On screen, the first sentence and then the second below it.
    QCOMPARE(caixas.vistas.size(), 1);
    QVERIFY2(!tinta.isEmpty(), "o texto da pergunta não apareceu");
    const int primeira = medidas.horizontalAdvance(QStringLiteral("Seu Computador assumirá a Data e Hora da ECF"));
    const int segunda = medidas.horizontalAdvance(QStringLiteral("Tem certeza que deseja continuar?"));
    // Sentences run together on one line would be about as wide as both added up; the limit is the
    // wider one plus an average character.
    QVERIFY2(tinta.width() <= std::max(primeira, segunda) + medidas.averageCharWidth(),
             qPrintable(QStringLiteral("linha de %1 pixels; a primeira frase tem %2").arg(tinta.width()).arg(primeira)));
    // Two lines of ink come to about twice the font's height. With a height of 14 pixels the
    // accepted range is 21 to 35, which a single line cannot reach.
    QVERIFY2(tinta.height() > 1.5 * medidas.height() && tinta.height() < 2.5 * medidas.height(),
             qPrintable(QStringLiteral("texto de %1 pixels de altura; uma linha tem %2")
                                .arg(tinta.height()).arg(medidas.height())));
}

void TstRelogios::campoNaoInteiro()
{
    JanelaTeste t;
    t.conecta();
    const QString linhaAntes = t.texto("lbDataHora");
    // Cut by position this gives 16, 12, 2026, 09, "3 " and 00. The minute field keeps its
    // trailing blank, and the error quotes it.
    roteiro().dataHora = "16122026093 00";
    RelogioFalso relogio;
    Caixas caixas({QMessageBox::Yes});
    t.clica("Button1");

    // The error comes before "Executa", which never shows.
    QCOMPARE(caixas.textos(), (QStringList{caixas.vistas.value(0).texto, "'3 ' is not a valid integer value."}));
    QCOMPARE(caixas.vistas[1].icone, QMessageBox::Critical);
    QVERIFY(relogio.pedidos.isEmpty());
    QCOMPARE(t.texto("lbDataHora"), linhaAntes);
}

void TstRelogios::falhaDoRelogioDoComputador_data()
{
    QTest::addColumn<int>("falha");
    QTest::addColumn<QByteArray>("relogio");
    // One in each row: the service is asked and then fails, unlike horaImpossivel, where it is not
    // asked at all.
    QTest::addColumn<int>("pedidos");
    QTest::newRow("sincronização automática") << int(Falha::SincronizacaoAutomatica) << QByteArray("16122026120000") << 1;
    QTest::newRow("permissão negada") << int(Falha::PermissaoNegada) << QByteArray("16122026120000") << 1;
    QTest::newRow("sem serviço") << int(Falha::SemServico) << QByteArray("16122026120000") << 1;
    QTest::newRow("horário recusado") << int(Falha::HorarioRecusado) << QByteArray("16122026120000") << 1;
    QTest::newRow("relógio protegido") << int(Falha::RelogioProtegido) << QByteArray("16122026120000") << 1;
    QTest::newRow("serviço com falha") << int(Falha::ServicoComFalha) << QByteArray("16122026120000") << 1;
    QTest::newRow("sem pedido de senha") << int(Falha::SemPedidoDeSenha) << QByteArray("16122026120000") << 1;
}

void TstRelogios::falhaDoRelogioDoComputador()
{
    QFETCH(int, falha);
    QFETCH(QByteArray, relogio);
    QFETCH(int, pedidos);
    JanelaTeste t;
    t.conecta();
    roteiro().dataHora = relogio;
    RelogioFalso computador;
    computador.falha = Falha(falha);
    Caixas caixas;
    t.clica("Button1");

    QCOMPARE(caixas.vistas.size(), 3);
    QCOMPARE(caixas.vistas[1].texto, QStringLiteral("Executa"));
    QCOMPARE(caixas.vistas[2].texto, RelogioComputador::mensagem(Falha(falha)));
    // Without this, an empty message would match an empty box in the comparison above.
    QVERIFY(!caixas.vistas[2].texto.isEmpty());
    QCOMPARE(caixas.vistas[2].icone, QMessageBox::Critical);
    QCOMPARE(computador.pedidos.size(), pedidos);
    // The line is written whatever became of the computer's clock.
    QCOMPARE(t.texto("lbDataHora"), QStringLiteral("Data: %1/%2/%3   Hora: 12:00:00")
                                            .arg(QLatin1String(relogio.mid(0, 2)), QLatin1String(relogio.mid(2, 2)),
                                                 QLatin1String(relogio.mid(4, 4))));
}

void TstRelogios::horaImpossivel_data()
{
    QTest::addColumn<QByteArray>("relogio"); // DDMMYYYYhhmmss
    QTest::addColumn<QString>("linha");
    QTest::newRow("25:00:00") << QByteArray("16122026250000") << "Data: 16/12/2026   Hora: 25:00:00";
    QTest::newRow("23:61:00") << QByteArray("16122026236100") << "Data: 16/12/2026   Hora: 23:61:00";
    QTest::newRow("23:59:60") << QByteArray("16122026235960") << "Data: 16/12/2026   Hora: 23:59:60";
    // Fields are cut by position, so the minus sign takes a digit's place: "-1", "00", "00" here,
    // and "-001" for the year further down.
    QTest::newRow("hora negativa") << QByteArray("16122026-10000") << "Data: 16/12/2026   Hora: -1:00:00";
    QTest::newRow("minuto negativo") << QByteArray("1612202612-100") << "Data: 16/12/2026   Hora: 12:-1:00";
    QTest::newRow("segundo negativo") << QByteArray("161220261200-1") << "Data: 16/12/2026   Hora: 12:00:-1";
    QTest::newRow("dia negativo") << QByteArray("-1122026120000") << "Data: -1/12/2026   Hora: 12:00:00";
    QTest::newRow("mês negativo") << QByteArray("16-12026120000") << "Data: 16/-1/2026   Hora: 12:00:00";
    QTest::newRow("ano negativo") << QByteArray("1612-001120000") << "Data: 16/12/-001   Hora: 12:00:00";
    // Each number is within its own range; only the whole date does not exist.
    QTest::newRow("31 de fevereiro") << QByteArray("31022026120000") << "Data: 31/02/2026   Hora: 12:00:00";
}

// A printer time that cannot exist is refused before the system is asked.
void TstRelogios::horaImpossivel()
{
    QFETCH(QByteArray, relogio);
    QFETCH(QString, linha);
    JanelaTeste t;
    t.conecta();
    roteiro().dataHora = relogio;
    RelogioFalso computador;
    Caixas caixas;
    t.clica("Button1");

    QCOMPARE(caixas.textos(), (QStringList{caixas.vistas.value(0).texto, QStringLiteral("Executa"),
                                           RelogioComputador::mensagem(Falha::HorarioRecusado)}));
    QCOMPARE(caixas.vistas[2].icone, QMessageBox::Critical);
    // Tells this refusal from the service's own "horário recusado", which shows the same message
    // after one request.
    QVERIFY(computador.pedidos.isEmpty());
    // The line shows the fields as the printer sent them, even when they make no valid time.
    QCOMPARE(t.texto("lbDataHora"), linha);
}

void TstRelogios::tiquesDuranteACaixa()
{
    JanelaTeste t;
    t.conecta();
    roteiro().dataHora = "16122026150000";
    RelogioFalso relogio;
    auto *timer = t.controle<QTimer>("Timer1");
    int leiturasComCaixaAberta = 0;
    Caixas caixas({QMessageBox::No});
    // Runs while the question is open. The window's timer is sped up to 10 ms and the event loop
    // turns for 100 ms, so several ticks fit in; it is stopped before the calls are counted.
    caixas.aoAbrir = [&](QMessageBox *) {
        const int antes = conta("EPSON_Obter_Hora_Relogio");
        timer->start(10);
        QTest::qWait(100);
        timer->stop();
        leiturasComCaixaAberta = conta("EPSON_Obter_Hora_Relogio") - antes;
    };
    t.clica("Button1");
    // How many ticks fit depends on the machine's load, so only their presence is required.
    QVERIFY(leiturasComCaixaAberta > 0);
    // After No the copy itself reads nothing from the printer, so this text can only have come
    // from the ticks behind the box.
    QCOMPARE(t.texto("lbDataHora"), QStringLiteral("Data: 16/12/2026   Hora: 15:00:00"));
}

// The class is declared in a source file, so the moc output has to be included after it for
// Q_OBJECT to link.
QTEST_MAIN(TstRelogios)
#include "tst_relogios.moc"
