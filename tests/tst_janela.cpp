// The main window as the user meets it: its layout, connecting and
// disconnecting, with a scripted printer behind the binding.
#include "Caixas.h"
#include "Conversoes.h"
#include "ImpressoraFalsa.h"
#include "JanelaTeste.h"
#include "VersaoQt.h"

#include <QApplication>
#include <QDateEdit>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTest>

using ImpressoraFalsa::chamadas;
using ImpressoraFalsa::conta;
using ImpressoraFalsa::roteiro;

namespace {
// Expected label colours. Green and navy are at half intensity, so Qt::green would not compare
// equal to kVerde, nor Qt::blue to kMarinho; pure blue is kAzul.
const QColor kVermelho(255, 0, 0);
const QColor kVerde(0, 128, 0);
const QColor kAzul(0, 0, 255);
const QColor kMarinho(0, 0, 128);
} // namespace

// Each case builds its own JanelaTeste, sets roteiro() to say what the printer answers, clicks,
// and then reads the controls and the log in chamadas(). Showing the window already logs a port
// close, so a case that counts the calls of one click must clear the log after building the
// window. Qt Test runs the slots in the order they are declared, which the first slot depends on.
class TstJanela : public QObject
{
    Q_OBJECT
private slots:
    // First: what a process has loaded stays loaded, and later cases open
    // the LMF panel, whose glyphs from Qt load every image plugin.
    void carregaSoOsLeitoresDeImagemQueUsa();
    void inicio();
    void controles_data();
    void controles();
    void ordemDoFoco();
    void conecta_data();
    void conecta();
    void estadoDaJornada_data();
    void estadoDaJornada();
    void codigoNaoInteiroMostraErroEConecta();
    void portaQueNaoAbre();
    void leiturasQueFalham();
    void leituraDaJornadaQueFalha();
    void textoAteOPrimeiroNul();
    void camposCortadosAntesDeDecodificar();
    void desconecta();
    void fechaAPortaAoFechar_data();
    void fechaAPortaAoFechar();
    void escFechaOPainel();
    void fontesDaAplicacaoComoEram();
};

void TstJanela::inicio()
{
    JanelaTeste t;
    QCOMPARE(t.pagina(), 0);
    QCOMPARE(t.texto("bAtivar"), QStringLiteral("Ativar"));
    QCOMPARE(t.texto("lbStatus"), QStringLiteral("Desativado"));
    QCOMPARE(t.corFonte("lbStatus"), kVermelho);
    QCOMPARE(t.texto("LbTxModelo"), QString());
    QCOMPARE(t.texto("lbDataHora"), QString());
    QCOMPARE(t.texto("lbStatusRedZ"), QStringLiteral("Status"));
    QVERIFY(!t.habilitado("BtnReducaoZ"));
    QVERIFY(!t.controle("PnLMFData")->isVisible());
    // The port is closed on show whether or not one was open.
    QCOMPARE(chamadas(), QStringList{"EPSON_Serial_Fechar_Porta"});

    // The trailing space is part of the expected title; the comparison is exact.
    QCOMPARE(t.janela()->windowTitle(), QStringLiteral("Manutenção Epson "));
    QCOMPARE(t.janela()->size(), QSize(612, 467));
    QCOMPARE(t.janela()->windowIcon().availableSizes().size(), 8);
    auto *abas = t.controle<QTabWidget>("PGPrincipal");
    QCOMPARE(abas->tabText(0), QStringLiteral("Principal"));
    QCOMPARE(abas->tabText(1), QStringLiteral("Redução Z"));
    QCOMPARE(abas->widget(0)->objectName(), QStringLiteral("TbPrincipal"));
    QCOMPARE(abas->widget(1)->objectName(), QStringLiteral("tbReducaoZ"));
    QCOMPARE(t.controle<QRadioButton>("RgAjustaHorarioVerao_2")->isChecked(), true);
    QCOMPARE(t.controle<QRadioButton>("RgAjustaHorario_0")->isChecked(), true);
    QCOMPARE(t.controle<QDateEdit>("dtInicial")->date(), QDate(2015, 1, 5));
    QCOMPARE(t.controle<QDateEdit>("dtFinal")->date(), QDate(2015, 1, 5));
}

// One row per control. The position is compared with pos(), which counts from the parent widget
// and not from the window, so two rows may hold the same point, as lbDataHoraECF and
// lbDataHoraMicro do.
void TstJanela::controles_data()
{
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QRect>("lugar"); // width/height 0: a label that sizes itself
    QTest::addColumn<QString>("texto");
    QTest::addColumn<int>("pixels");  // 0: the window's font
    QTest::addColumn<QColor>("cor");  // invalid: the window's text colour

    const QColor padrao;
    // Names each row after its control, so a failure says which one is wrong. The name is also
    // stored as a QString, because the value streamed in must have the type the column was
    // declared with.
    auto linha = [](const char *nome, QRect lugar, const QString &texto, int pixels, QColor cor) {
        QTest::newRow(nome) << QString::fromLatin1(nome) << lugar << texto << pixels << cor;
    };
    linha("Label5", {382, 1, 0, 0}, "Versão: 1.18.01 Data Alt: 07/01/2016", 11, padrao);
    linha("LbTxModelo", {11, 54, 0, 0}, "", 12, padrao);
    linha("lbModelo", {11, 70, 0, 0}, "", 12, padrao);
    linha("lbGT", {11, 92, 0, 0}, "GT:", 12, kVermelho);
    linha("edtGT", {36, 87, 198, 21}, "", 0, padrao);
    linha("Label4", {12, 114, 0, 0}, "NS: ", 15, padrao);
    linha("edtSerial", {48, 112, 186, 21}, "", 0, padrao);
    linha("Label1", {11, 144, 0, 0}, "Velocidade:", 15, padrao);
    linha("lbVelocidade", {104, 144, 0, 0}, "", 15, kMarinho);
    linha("Label2", {12, 170, 0, 0}, "Serial:", 15, padrao);
    linha("lbSerial", {71, 171, 0, 0}, "", 15, kVerde);
    linha("Label7", {12, 198, 0, 0}, "MFD:", 15, padrao);
    linha("btnSerialMFD", {56, 195, 186, 21}, "", 0, padrao);
    linha("lbDataHora", {12, 227, 0, 0}, "", 12, padrao);
    linha("lbStatus", {12, 247, 0, 0}, "Desativado", 16, kVermelho);
    linha("bAtivar", {11, 266, 105, 25}, "Ativar", 0, padrao);
    linha("BtLeituraX", {12, 293, 105, 25}, "Leitura X", 0, padrao);
    linha("btLMFData", {12, 324, 105, 25}, "LMF - Data", 0, padrao);
    linha("BtCancelarCupom", {135, 324, 105, 25}, "Cancelar Cupom", 0, padrao);
    linha("BtCancComprovante", {253, 324, 120, 25}, "Cancela Comprovante", 0, padrao);
    linha("btnAbreJornada", {389, 320, 148, 25}, "Abre Jornada", 0, padrao);
    linha("Button1", {11, 358, 172, 25}, "Ajustar Horario Do Computador", 0, padrao);
    linha("BtnReducaoZ", {208, 358, 145, 25}, "Redução Z", 0, padrao);
    linha("btSair", {390, 358, 75, 25}, "Sair", 0, padrao);
    linha("lbStatusRedZ", {11, 389, 0, 0}, "Status", 15, kVerde);
    linha("Panel1", {0, 0, 257, 25}, "Leitura de Memoria Fiscal por Data", 11, padrao);
    linha("Datainicial", {23, 31, 0, 0}, "Data Inicial:", 0, padrao);
    linha("Label3", {23, 88, 0, 0}, "Data Final:", 0, padrao);
    linha("BitBtn2", {22, 153, 91, 25}, "&Imprimir", 0, padrao);
    linha("BitBtn1", {137, 153, 91, 25}, "Cancel", 0, padrao);
    linha("lbDataHoraECF", {12, 27, 0, 0}, "Data:        Hora:", 13, padrao);
    linha("lbDataHoraMicro", {12, 27, 0, 0}, "Data:        Hora:", 13, padrao);
    linha("btnTirarReducaoZ", {195, 294, 174, 25}, "Redução Z", 0, padrao);
}

void TstJanela::controles()
{
    QFETCH(QString, nome);
    QFETCH(QRect, lugar);
    QFETCH(QString, texto);
    QFETCH(int, pixels);
    QFETCH(QColor, cor);

    JanelaTeste t;
    QWidget *w = t.controle(nome.toLatin1().constData());
    QCOMPARE(w->pos(), lugar.topLeft());
    // Only controls with a fixed size give a width. For the others the size depends on the font
    // found on the machine, so just the position is compared.
    if (lugar.width() > 0)
        QCOMPARE(w->size(), lugar.size());
    QCOMPARE(t.texto(nome.toLatin1().constData()), texto);

    const QFont fonte = w->font();
    // Another family is accepted only where no Tahoma is listed; on a machine that has one, the
    // control must use it.
    QVERIFY(fonte.family() == QLatin1String("Tahoma") || !familiasDeFontes().contains("Tahoma"));
    // The pixels column also says whether the text is bold. Label5 has 11 and must be 11 pixels
    // and bold; edtGT has 0 and must be 11 pixels, the window's own size, and not bold.
    QCOMPARE(fonte.pixelSize(), pixels ? pixels : 11);
    QCOMPARE(fonte.bold(), pixels != 0);
    QCOMPARE(t.corFonte(nome.toLatin1().constData()),
             cor.isValid() ? cor : t.janela()->palette().color(QPalette::WindowText));

    // A label that sizes itself must still show the longest text it gets.
    if (auto *l = qobject_cast<QLabel *>(w); l && !l->text().isEmpty())
        QVERIFY(l->width() >= l->sizeHint().width());
}

void TstJanela::ordemDoFoco()
{
    JanelaTeste t;
    // BtnReducaoZ is in the list although it starts disabled: the walk below skips by visibility
    // and focus policy, not by whether a control is enabled.
    const QStringList ordem{"bAtivar", "BtLeituraX", "BtCancelarCupom", "BtCancComprovante", "btSair",
                            "btLMFData", "Button1", "BtnReducaoZ", "edtGT", "edtSerial", "btnSerialMFD",
                            "btnAbreJornada"};
    QWidget *w = t.controle("bAtivar");
    w->setFocus();
    QStringList vista{w->objectName()};
    // The walk takes one step for each name after the first, so 12 names give 11 steps. A control
    // missing from the chain shows up as a different name at its place, not as a shorter list.
    for (int i = 1; i < ordem.size(); ++i) {
        w = w->nextInFocusChain();
        // The focus chain is a ring of the window's widgets, including labels and the controls of
        // the tab that is not showing. Those are passed over, and the ring leads back to bAtivar,
        // so the loop ends.
        while (!w->isVisible() || w->focusPolicy() == Qt::NoFocus)
            w = w->nextInFocusChain();
        vista << w->objectName();
    }
    QCOMPARE(vista, ordem);
}

void TstJanela::conecta_data()
{
    // Qt Test stores a bare literal streamed into a row as a QString. The port therefore needs its
    // explicit QByteArray, or the row would not match the column's type.
    QTest::addColumn<QByteArray>("porta");
    QTest::addColumn<QString>("serial");
    QTest::newRow("USB") << QByteArray("0") << "USB";
    QTest::newRow("COM3") << QByteArray("3") << "COM3";
    // With no port written, the caller's blank is what follows COM, hence the space at the end.
    QTest::newRow("nada escrito") << QByteArray() << "COM ";
}

void TstJanela::conecta()
{
    QFETCH(QByteArray, porta);
    QFETCH(QString, serial);
    JanelaTeste t;
    roteiro().porta = porta;
    roteiro().velocidade = "38400";
    roteiro().gt = "000000001234567890";
    roteiro().dataHora = "16122026103005";
    // Drops the port close logged when the window was shown, so that the list compared at the end
    // holds this click's calls alone.
    chamadas().clear();

    t.clica("bAtivar");

    QCOMPARE(t.texto("lbSerial"), serial);
    // The five digits are expected with one blank after them. In textoAteOPrimeiroNul a nul
    // directly after the digits leaves no blank.
    QCOMPARE(t.texto("lbVelocidade"), QStringLiteral("38400 "));
    // The last two of the 18 digits are the cents: 000000001234567890 is cut after the 16th digit
    // and a comma goes in between.
    QCOMPARE(t.texto("edtGT"), QStringLiteral("0000000012345678,90"));
    QCOMPARE(t.texto("edtSerial"), QStringLiteral("EP0123456789ABCDEFGH"));
    QCOMPARE(t.texto("btnSerialMFD"), QStringLiteral("MFD98765432109876543"));
    QCOMPARE(t.texto("LbTxModelo"), QStringLiteral("Modelo                     Versão"));
    QCOMPARE(t.texto("lbModelo"), QStringLiteral("FX-ECF MODELO TESTE 01.00.00           "));
    // The clock comes as day, month, four-digit year, hour, minute and second with nothing between
    // them: 16122026103005 gives 16/12/2026 and 10:30:05.
    QCOMPARE(t.texto("lbDataHora"), QStringLiteral("Data: 16/12/2026   Hora: 10:30:05"));
    QCOMPARE(t.texto("bAtivar"), QStringLiteral("Desativar"));
    QCOMPARE(t.texto("lbStatus"), QStringLiteral("Ativado"));
    QCOMPARE(t.corFonte("lbStatus"), kVerde);
    // The order counts, not just the set of calls. The port opens before any read, and the fiscal
    // day is read last, so trouble with its code finds the other fields already filled in.
    QCOMPARE(chamadas(), (QStringList{"EPSON_Serial_Abrir_PortaAD", "EPSON_Obter_Dados_Impressora",
                                      "EPSON_Obter_Hora_Relogio", "EPSON_Obter_GT",
                                      "EPSON_Obter_Dados_Jornada"}));
}

void TstJanela::estadoDaJornada_data()
{
    QTest::addColumn<QByteArray>("codigo");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QColor>("cor");
    QTest::addColumn<bool>("reducaoZ");
    // The only status that shows a date. It comes from the 15122026230000 that estadoDaJornada()
    // scripts for every row.
    QTest::newRow("000") << QByteArray("000") << "aguardando novo dia - Redução Z emitida em 15/12/2026 - 23:00:00"
                         << kVermelho << false;
    QTest::newRow("001") << QByteArray("001") << "Jornada Fiscal Fechada" << kAzul << false;
    QTest::newRow("100") << QByteArray("100") << "Jornada Fiscal Aberta" << kVerde << true;
    QTest::newRow("110") << QByteArray("110") << "Redução Z Pendente!" << kVermelho << true;
    QTest::newRow("999") << QByteArray("999") << "Status não identificado!" << QColor(Qt::black) << false;
    // A valid integer that is no known status, so it ends like 999. A code that is no integer at
    // all takes another path, tested in codigoNaoInteiroMostraErroEConecta.
    QTest::newRow("-01") << QByteArray("-01") << "Status não identificado!" << QColor(Qt::black) << false;
}

void TstJanela::estadoDaJornada()
{
    QFETCH(QByteArray, codigo);
    QFETCH(QString, status);
    QFETCH(QColor, cor);
    QFETCH(bool, reducaoZ);
    JanelaTeste t;
    roteiro().jornada = ImpressoraFalsa::dadosJornada("15122026230000", codigo);
    t.clica("bAtivar");
    QCOMPARE(t.texto("lbStatusRedZ"), status);
    QCOMPARE(t.corFonte("lbStatusRedZ"), cor);
    QCOMPARE(t.habilitado("BtnReducaoZ"), reducaoZ);
}

void TstJanela::codigoNaoInteiroMostraErroEConecta()
{
    JanelaTeste t;
    roteiro().jornada = ImpressoraFalsa::dadosJornada("15122026230000", "1A0");
    // Must exist before the click: the box comes up during it, and vistas is read afterwards.
    Caixas caixas;
    t.clica("bAtivar");

    QCOMPARE(caixas.vistas.size(), 1);
    QCOMPARE(caixas.vistas[0].texto, QStringLiteral("'1A0' is not a valid integer value."));
    QCOMPARE(caixas.vistas[0].icone, QMessageBox::Critical);
    QCOMPARE(caixas.vistas[0].botoes, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    // The box's title is the name of the running program, which here is the test's own.
    QCOMPARE(caixas.vistas[0].titulo, QStringLiteral("tst_janela"));
    // The port is open and the printer identified: the window says so.
    QCOMPARE(t.texto("bAtivar"), QStringLiteral("Desativar"));
    QCOMPARE(t.texto("lbStatus"), QStringLiteral("Ativado"));
    QCOMPARE(t.texto("edtSerial"), QStringLiteral("EP0123456789ABCDEFGH"));
    // The starting text is still there, because the code could not be turned into a number and no
    // status was chosen.
    QCOMPARE(t.texto("lbStatusRedZ"), QStringLiteral("Status"));

    // The next click disconnects rather than opening the port again.
    chamadas().clear();
    t.clica("bAtivar");
    QCOMPARE(chamadas(), QStringList{"EPSON_Serial_Fechar_Porta"});
}

void TstJanela::portaQueNaoAbre()
{
    JanelaTeste t;
    roteiro().resultado["EPSON_Serial_Abrir_PortaAD"] = 5;
    chamadas().clear();
    Caixas caixas;
    t.clica("bAtivar");
    // The click stops at the failed open: no read is tried on a port that is not open, and no box
    // appears.
    QCOMPARE(chamadas(), QStringList{"EPSON_Serial_Abrir_PortaAD"});
    QCOMPARE(caixas.vistas.size(), 0);
    QCOMPARE(t.texto("bAtivar"), QStringLiteral("Ativar"));
    QCOMPARE(t.texto("lbSerial"), QString());
    QCOMPARE(t.texto("lbVelocidade"), QString());
    QCOMPARE(t.texto("lbStatus"), QStringLiteral("Desativado"));
    // iRetorno keeps the code the scripted call returned, so the reason for the failure can still
    // be read after the click.
    QCOMPARE(iRetorno, 5);
}

void TstJanela::leiturasQueFalham()
{
    // Reads that fail and write nothing leave the caller's blanks on screen.
    JanelaTeste t;
    for (const char *f : {"EPSON_Obter_Dados_Impressora", "EPSON_Obter_GT", "EPSON_Obter_Hora_Relogio"})
        roteiro().resultado[QString::fromLatin1(f)] = 1;
    // Result and data are scripted separately, so a failing call could still hand over data.
    // Emptying the data as well makes these calls write nothing.
    roteiro().dados.clear();
    roteiro().gt.clear();
    roteiro().dataHora.clear();
    t.clica("bAtivar");
    // The blanks are cut like digits: 16, the comma, then 2. The separators of the date and time
    // below stay in the same way.
    QCOMPARE(t.texto("edtGT"), QString(16, QLatin1Char(' ')) + QStringLiteral(",  "));
    QCOMPARE(t.texto("edtSerial"), QString(20, QLatin1Char(' ')));
    QCOMPARE(t.texto("lbDataHora"), QStringLiteral("Data:   /  /       Hora:   :  :  "));
    // The fiscal day's read is not among the failing ones, so its status still arrives. Failed
    // reads do not undo the connection either; only a port that does not open does.
    QCOMPARE(t.texto("lbStatusRedZ"), QStringLiteral("Jornada Fiscal Aberta"));
    QCOMPARE(t.texto("bAtivar"), QStringLiteral("Desativar"));
}

void TstJanela::leituraDaJornadaQueFalha()
{
    JanelaTeste t;
    // A first good connection enables the Z button, and disconnecting leaves it enabled. That
    // gives the failed read further down a state it could wrongly change.
    t.clica("bAtivar");
    QVERIFY(t.habilitado("BtnReducaoZ"));
    t.clica("bAtivar");

    roteiro().resultado["EPSON_Obter_Dados_Jornada"] = 9;
    // Had this data been used in spite of the result 9, code 001 would have turned the status blue
    // and disabled the Z button.
    roteiro().jornada = ImpressoraFalsa::dadosJornada("15122026230000", "001");
    t.clica("bAtivar");
    // The status line and the Z button keep what they had.
    QCOMPARE(t.texto("lbStatusRedZ"), QStringLiteral("Status"));
    QCOMPARE(t.corFonte("lbStatusRedZ"), kVerde);
    QVERIFY(t.habilitado("BtnReducaoZ"));
    QCOMPARE(t.texto("bAtivar"), QStringLiteral("Desativar"));
    QCOMPARE(iRetorno, 9);
}

void TstJanela::textoAteOPrimeiroNul()
{
    JanelaTeste t;
    // The length is given because a QByteArray built from a plain literal stops at the first nul:
    // EP01, the nul and XYZ make 8 bytes. What follows the nul must not be shown.
    roteiro().dados = ImpressoraFalsa::dadosImpressora(QByteArray("EP01\0XYZ", 8), "MFD1", "MODELO");
    roteiro().velocidade = QByteArray("96\0\0\0\0", 6);
    t.clica("bAtivar");
    QCOMPARE(t.texto("edtSerial"), QStringLiteral("EP01"));
    // The short number is filled up with 16 blanks to the field's 20 positions, and those blanks
    // are shown; only a nul ends the text early.
    QCOMPARE(t.texto("btnSerialMFD"), QStringLiteral("MFD1") + QString(16, QLatin1Char(' ')));
    QCOMPARE(t.texto("lbVelocidade"), QStringLiteral("96"));
}

void TstJanela::camposCortadosAntesDeDecodificar()
{
    // A system code page of UTF-8 (Windows 10 and 11 can set it): "É" takes
    // two bytes of the serial number's field, and its neighbours must still
    // be read at their own byte positions.
    const auto utf8 = [](const char *bytes, qsizetype tamanho) { return QString::fromUtf8(bytes, tamanho); };
    // The decoder is shared by the whole process. It is put back right after the click and before
    // the first comparison, because a failing QCOMPARE leaves the function at once and later cases
    // would then decode as UTF-8.
    const detalhe::Decodificador anterior = detalhe::trocaDecodificador(utf8);
    JanelaTeste t;
    // 19 characters but 20 bytes, so it fills the serial number's field exactly. Cutting after
    // decoding would take the first letter of the MFD number along with it.
    roteiro().dados = ImpressoraFalsa::dadosImpressora("SÉRIE 0123456789ABC", "MFD98765432109876543", "MODELO");
    roteiro().dataHora = "16122026103000Çé";
    // 14 bytes, like 15122026230000, but only 12 characters. Cutting by characters would look for
    // the code 100 two places too late.
    roteiro().jornada = ImpressoraFalsa::dadosJornada("1512202623ÁÉ", "100");
    Caixas caixas;
    t.clica("bAtivar");
    detalhe::trocaDecodificador(anterior);

    QCOMPARE(caixas.textos(), QStringList());
    QCOMPARE(t.texto("edtSerial"), QStringLiteral("SÉRIE 0123456789ABC"));
    QCOMPARE(t.texto("btnSerialMFD"), QStringLiteral("MFD98765432109876543"));
    QCOMPARE(t.texto("lbModelo"), QStringLiteral("MODELO") + QString(33, QLatin1Char(' ')));
    QCOMPARE(t.texto("lbDataHora"), QStringLiteral("Data: 16/12/2026   Hora: 10:30:00"));
    QCOMPARE(t.texto("lbStatusRedZ"), QStringLiteral("Jornada Fiscal Aberta"));
}

void TstJanela::desconecta()
{
    JanelaTeste t;
    // Code 110 leaves the status red and the Z button enabled, both unlike the starting state of
    // green and disabled, so the checks at the end can tell kept from reset.
    roteiro().jornada = ImpressoraFalsa::dadosJornada("15122026230000", "110");
    t.clica("bAtivar");
    chamadas().clear();
    Caixas caixas;

    t.clica("bAtivar");

    QCOMPARE(caixas.vistas.size(), 0);
    QCOMPARE(chamadas(), QStringList{"EPSON_Serial_Fechar_Porta"});
    for (const char *vazio : {"LbTxModelo", "edtGT", "edtSerial", "lbDataHora", "lbModelo", "lbSerial",
                              "lbVelocidade", "btnSerialMFD"})
        QVERIFY2(t.texto(vazio).isEmpty(), vazio);
    QCOMPARE(t.texto("lbStatusRedZ"), QStringLiteral("Status"));
    QCOMPARE(t.texto("bAtivar"), QStringLiteral("Ativar"));
    QCOMPARE(t.texto("lbStatus"), QStringLiteral("Desativado"));
    QCOMPARE(t.corFonte("lbStatus"), kVermelho);
    // Colour and Z button stay as the last status left them.
    QCOMPARE(t.corFonte("lbStatusRedZ"), kVermelho);
    QVERIFY(t.habilitado("BtnReducaoZ"));
}

void TstJanela::fechaAPortaAoFechar_data()
{
    QTest::addColumn<bool>("conectado");
    QTest::addColumn<bool>("porSair");
    // The port is closed even when no connection was made, just as it is when the window is shown.
    QTest::newRow("desconectado, botão de fechar") << false << false;
    QTest::newRow("conectado, botão de fechar") << true << false;
    QTest::newRow("conectado, Sair") << true << true;
}

void TstJanela::fechaAPortaAoFechar()
{
    QFETCH(bool, conectado);
    QFETCH(bool, porSair);
    JanelaTeste t;
    if (conectado)
        t.clica("bAtivar");
    chamadas().clear();
    if (porSair)
        t.clica("btSair");
    else
        t.janela()->close();
    // The window goes at once; the port is closed as soon as the printer is free.
    QVERIFY(!t.janela()->isVisible());
    // Closing the port comes after close() has returned, so the comparison is repeated while
    // events are processed, until it holds or Qt Test's time limit runs out.
    QTRY_COMPARE(chamadas(), QStringList{"EPSON_Serial_Fechar_Porta"});
}

void TstJanela::escFechaOPainel()
{
    JanelaTeste t;
    t.clica("bAtivar");
    t.clica("btLMFData");
    QVERIFY(t.controle("PnLMFData")->isVisible());
    QVERIFY(!t.habilitado("bAtivar"));
    // The key goes to the window and not to the panel, so Esc must work without the panel having
    // been clicked first.
    QTest::keyClick(t.janela(), Qt::Key_Escape);
    QVERIFY(!t.controle("PnLMFData")->isVisible());
    QVERIFY(t.habilitado("bAtivar"));
    // Esc only gives up the panel; no fiscal memory report may be requested from the printer.
    QCOMPARE(ImpressoraFalsa::conta("EPSON_RelatorioFiscal_Leitura_MF"), 0);
}

// Every picture shown, and by the time the icon is given no image plugin
// loaded beyond the GIF and JPEG readers of the two pictures in those
// formats: a PNG named only by its suffix is first offered to each plugin
// installed, loading them all.
void TstJanela::carregaSoOsLeitoresDeImagemQueUsa()
{
    JanelaTeste t;
    QVERIFY(!t.janela()->windowIcon().isNull());
    for (const char *nome : {"Image1", "Image2", "d"}) {
        const QPixmap imagem = imagemDoRotulo(t.controle<QLabel>(nome));
        QVERIFY2(!imagem.isNull(), nome);
    }
#if defined(Q_OS_LINUX)
    // Linux lists here each file mapped into the process, so a plugin that was loaded shows up by
    // its path, usually on several lines. That is why duplicates are removed further down.
    QFile mapas(QStringLiteral("/proc/self/maps"));
    QVERIFY(mapas.open(QIODevice::ReadOnly));
    QStringList plugins;
    for (const QByteArray &linha : mapas.readAll().split('\n')) {
        // Lines without this folder are skipped. For the others only what follows it is kept, so a
        // path ending in /imageformats/libqgif.so becomes libqgif.so.
        const int i = linha.indexOf("/imageformats/");
        if (i >= 0)
            plugins << QString::fromUtf8(linha.mid(i + int(qstrlen("/imageformats/"))));
    }
    plugins.removeDuplicates();
    for (const QString &plugin : plugins)
        QVERIFY2(plugin == QLatin1String("libqgif.so") || plugin == QLatin1String("libqjpeg.so"), qPrintable(plugin));
#endif
}

// The window's font is its own: the desktop's fonts, the application's and
// each class's, are as they were.
void TstJanela::fontesDaAplicacaoComoEram()
{
    // A family and size unlike the window's 11 pixels, so a class font overwritten by the window
    // would be noticed.
    const QFont daCaixa(QStringLiteral("Serif"), 17);
    QApplication::setFont(daCaixa, "QMessageBox");
    const QFont antes = QApplication::font();
    {
        // The inner block destroys the window before the application's font is set again below, so
        // that change does not reach it.
        JanelaTeste t;
        QCOMPARE(QApplication::font(), antes);
        QCOMPARE(QApplication::font("QMessageBox"), daCaixa);
        QCOMPARE(t.controle("edtGT")->font().pixelSize(), 11);
    }
    // Clears the class's font again.
    QApplication::setFont(antes);
}

// Creates the QApplication the widgets need before running the cases. The .moc include after it is
// required because a class with Q_OBJECT is defined in this .cpp file.
QTEST_MAIN(TstJanela)
#include "tst_janela.moc"
