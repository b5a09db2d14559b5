#include "uPrincipal.h"
#include "ui_uPrincipal.h"

#include "Conversoes.h"
#include "BloqueioEntrada.h"
#include "CaixaAguarde.h"
#include "InterfaceEpson.h"
#include "JanelaGuia.h"
#include "NegritoReforcado.h"
#include "RegistroChamadas.h"
#include "RelogioComputador.h"
#include "VersaoQt.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDate>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTimer>

using namespace InterfaceEpson;

Q_LOGGING_CATEGORY(lcJanela, "ecf.janela")

TFrmPrincipal *FrmPrincipal = nullptr;
int32_t iRetorno = 0;

namespace {

const QString kAtivar = QStringLiteral("Ativar");
const QString kDesativar = QStringLiteral("Desativar");
const QString kCabecalhoModelo = QStringLiteral("Modelo                     Versão");

const QColor kVermelho(255, 0, 0);
const QColor kVerde(0, 128, 0);
const QColor kAzul(0, 0, 255);
const QColor kMarinho(0, 0, 128);
const QColor kPrata(192, 192, 192);

// Fixed layouts: the printer takes ddmmyyyy and hhmmss whatever the locale.
const QString kFormatoData = QStringLiteral("dd/MM/yyyy");
const QString kFormatoHora = QStringLiteral("HH:mm:ss");

constexpr int kTamFolgaLMF = 1024;

// Enter presses the focused button, as on Windows and in GTK programs; Qt
// does that only inside dialogs.
class EnterPressiona : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *objeto, QEvent *evento) override
    {
        if (evento->type() == QEvent::KeyPress) {
            auto *tecla = static_cast<QKeyEvent *>(evento);
            auto *botao = qobject_cast<QPushButton *>(objeto);
            if (botao && botao->isEnabled() && !tecla->isAutoRepeat()
                && (tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter)
                && (tecla->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                botao->click();
                return true;
            }
        }
        return QObject::eventFilter(objeto, evento);
    }
};

// Gives a date picker's calendar the picker's first weekday as its popup
// comes up for the first time, the calendar made by then.
class SemanaDoCalendario : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *objeto, QEvent *evento) override
    {
        if (evento->type() == QEvent::ChildPolished) {
            auto *data = qobject_cast<QDateEdit *>(objeto);
            auto *filho = static_cast<QChildEvent *>(evento)->child();
            if (data && filho->isWidgetType())
                for (QCalendarWidget *calendario : filho->findChildren<QCalendarWidget *>())
                    calendario->setFirstDayOfWeek(data->locale().firstDayOfWeek());
        }
        return QObject::eventFilter(objeto, evento);
    }
};

// Tab lands on a group's checked option, as on Windows, and not on whichever
// comes first: from there the arrows move the choice with the focus. Qt moves
// only the focus from an unchecked one, and makes the focused option the
// group's one Tab stop only once it has had the focus.
void paraNoMarcado(QButtonGroup *grupo)
{
    const auto ajusta = [grupo] {
        for (QAbstractButton *opcao : grupo->buttons())
            opcao->setFocusPolicy(opcao->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    };
    ajusta();
    QObject::connect(grupo, &QButtonGroup::buttonToggled, grupo, ajusta);
}

void defineCorFonte(QWidget *w, const QColor &cor)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, cor);
    w->setPalette(p);
}

void defineFundo(QWidget *w, const QColor &cor)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, cor);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// True when the window's bold is made by the font engine from the regular
// face (fonts-wine's Tahoma), not taken from a bold face of the system's.
bool g_negritoSintetico = false;

QString familiaTahoma()
{
    static const QString familia = [] {
        const QString tahoma = QStringLiteral("Tahoma");
        // A Tahoma the system has is taken as it is, both its faces. Asking
        // costs nothing extra: the first text drawn reads the same list.
        if (familiasDeFontes().contains(tahoma))
            return tahoma;
#if defined(Q_OS_LINUX)
        // Debian's fonts-wine ships a compatible Tahoma outside fontconfig's
        // folders. Its bold file is hardly heavier than its regular one, so
        // only the regular is taken: the font engine then emboldens it, which
        // reads as bold beside the regular text.
        const int id = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
        if (QFontDatabase::applicationFontFamilies(id).contains(tahoma)) {
            g_negritoSintetico = true;
            return tahoma;
        }
#endif
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    return familia;
}

// A PNG read as PNG. Told nothing but the suffix, Qt first offers the file to
// every image plugin installed, loading each one (and the libraries it needs)
// only to hear that it cannot read it; its own PNG reader comes after them.
QPixmap imagemPng(const QString &caminho)
{
    QImageReader leitor(caminho, QByteArrayLiteral("png"));
    leitor.setAutoDetectImageFormat(false);
    // Converted where it was decoded: a copy would double the picture's
    // memory for a moment.
    const QPixmap imagem = QPixmap::fromImageReader(&leitor);
    if (imagem.isNull())
        qCWarning(lcJanela) << "imagem" << caminho << "não lida:" << leitor.errorString();
    return imagem;
}

QFont fonteTahoma(int pixels, bool negrito)
{
    QFont f(familiaTahoma());
    f.setPixelSize(pixels);
    f.setBold(negrito);
    return f;
}

} // namespace

TFrmPrincipal::TFrmPrincipal(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::TFrmPrincipal)
    , Timer1(new QTimer(this))
    , grupoVerao(new QButtonGroup(this))
    , grupoAjuste(new QButtonGroup(this))
{
    // Month and day names in the date pickers' calendar are Portuguese
    // whatever the desktop's language; the texts for the printer have fixed
    // layouts of their own.
    setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // The pictures live in this static library, which nothing else of theirs
    // is called from: named here, the linker keeps them in every program.
    Q_INIT_RESOURCE(recursos);
    setFont(fonteTahoma(11, false));
    ui->setupUi(this);
    ui->d->setPixmap(imagemPng(QStringLiteral(":/imagens/impressora.png")));
    ui->PnLMFData->hide();
    // The calendar takes its first weekday from the desktop's language when it
    // is made, not from the locale it is given. It is made when its popup
    // first opens: made here, the two would take a tenth of the start-up.
    auto *semana = new SemanaDoCalendario(this);
    for (QDateEdit *data : {ui->dtInicial, ui->dtFinal})
        data->installEventFilter(semana);

    grupoVerao->addButton(ui->RgAjustaHorarioVerao_0, 0);
    grupoVerao->addButton(ui->RgAjustaHorarioVerao_1, 1);
    grupoVerao->addButton(ui->RgAjustaHorarioVerao_2, 2);
    grupoAjuste->addButton(ui->RgAjustaHorario_0, 0);
    grupoAjuste->addButton(ui->RgAjustaHorario_1, 1);
    grupoAjuste->addButton(ui->RgAjustaHorario_2, 2);
    for (QButtonGroup *grupo : {grupoVerao, grupoAjuste})
        paraNoMarcado(grupo);

    aplicaAparencia();
    aplicaIcone();

    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    criaConexoes();
    Timer1->start();
    qApp->installEventFilter(this);

    centraliza();
}

void TFrmPrincipal::centraliza()
{
    // The frame is what the user sees: centred by its client area alone, the
    // window would sit off centre by half its frame.
    if (const QScreen *tela = screen()) {
        QRect quadro = frameGeometry();
        quadro.moveCenter(tela->availableGeometry().center());
        move(quadro.topLeft());
    }
}

TFrmPrincipal::~TFrmPrincipal()
{
    // Nothing waits for the printer here: a read still out owns its buffer
    // and answers only while this window lives.
    delete ui;
}

void TFrmPrincipal::aplicaAparencia()
{
    // Printer text is shown as it came: a model such as "<b>ECF</b>" must not
    // be taken for markup, nor its blanks collapsed.
    for (QLabel *rotulo : findChildren<QLabel *>())
        rotulo->setTextFormat(Qt::PlainText);
    struct Estilo { QWidget *controle; int pixels; QColor cor; };
    const Estilo estilos[] = {
        {ui->Label5, 11, {}},        {ui->LbTxModelo, 12, {}},      {ui->lbModelo, 12, {}},
        {ui->lbGT, 12, kVermelho},   {ui->Label4, 15, {}},          {ui->Label1, 15, {}},
        {ui->lbVelocidade, 15, kMarinho}, {ui->Label2, 15, {}},     {ui->lbSerial, 15, kVerde},
        {ui->Label7, 15, {}},        {ui->lbDataHora, 12, {}},      {ui->lbStatus, 16, kVermelho},
        {ui->lbStatusRedZ, 15, kVerde}, {ui->Panel1, 11, {}},      {ui->lbDataHoraECF, 13, {}},
        {ui->lbDataHoraMicro, 13, {}},
    };
    // Made from the regular face, the bold needs help on a scaled screen.
    NegritoReforcado *reforco = nullptr;
    familiaTahoma();
    if (g_negritoSintetico) {
        reforco = new NegritoReforcado;
        reforco->setParent(this);
    }
    for (const Estilo &e : estilos) {
        e.controle->setFont(fonteTahoma(e.pixels, true));
        if (reforco)
            e.controle->setStyle(reforco);
        if (e.cor.isValid())
            defineCorFonte(e.controle, e.cor);
    }

    defineFundo(ui->PnLMFData, kPrata);
    defineFundo(ui->Panel1, palette().color(QPalette::Link));
    for (QWidget *borda : {ui->Panel2, ui->Panel3, ui->Panel4, ui->Panel6})
        defineFundo(borda, palette().color(QPalette::ButtonText));
}

void TFrmPrincipal::aplicaIcone()
{
    QIcon icone;
    for (int tamanho : {16, 24, 32, 40, 48, 64, 96, 128})
        icone.addPixmap(imagemPng(QStringLiteral(":/icones/ecf-%1.png").arg(tamanho)));
    setWindowIcon(icone);
}

template<typename F> void TFrmPrincipal::executaAcao(Ocupacao tipo, F &&handler)
{
    // Whatever path it came by (a click, a key, an accessibility action, a
    // programmatic click() from inside another action's wait), a second
    // action would send its commands to the printer in the middle of the
    // first one's: it is dropped, as input is dropped meanwhile.
    if (m_ocupacao != Ocupacao::Livre) {
        qCInfo(lcJanela) << "ação recusada: outra ainda em curso";
        return;
    }
    // A quit posted just before this action would be dropped as its first
    // wait starts: it is carried out first, as the close it stands for.
    entregaQuitPendente();
    // A click still on its way when the window closed (a screen reader's
    // press clicks a moment later) would print on a printer whose port the
    // close has just given up, behind a window that is gone.
    if (m_fechada) {
        qCInfo(lcJanela) << "ação recusada: a janela já fechou";
        return;
    }
    m_ocupacao = tipo;
    {
        // All the action's printer calls share one "Aguarde" box.
        Aguarde::Acao acao;
        // As the application's default error handler would: a conversion
        // error ends the handler and is reported in the error box.
        try {
            handler();
        } catch (const ErroConversao &e) {
            mostraErro(e.mensagem());
        }
    }
    m_ocupacao = Ocupacao::Livre;
    if (m_fechamentoPendente) {
        m_fechamentoPendente = false;
        if (isVisible())
            close();
    }
}

bool TFrmPrincipal::ocupada() const
{
    return m_inicioPendente || m_ocupacao != Ocupacao::Livre;
}

void TFrmPrincipal::criaConexoes()
{
    // Every button's click, however it was given, is one action of the
    // user's and comes through the one door. A tick is nobody's action and
    // never waits; "Sair" is a close, which is held, never refused.
    const auto liga = [this](QAbstractButton *botao, void (TFrmPrincipal::*handler)()) {
        connect(botao, &QAbstractButton::clicked, this,
                [this, handler] { executaAcao(Ocupacao::Comando, [&] { (this->*handler)(); }); });
    };
    liga(ui->bAtivar, &TFrmPrincipal::bAtivarClick);
    liga(ui->BtLeituraX, &TFrmPrincipal::BtLeituraXClick);
    liga(ui->btLMFData, &TFrmPrincipal::btLMFDataClick);
    liga(ui->BtCancelarCupom, &TFrmPrincipal::BtCancelarCupomClick);
    liga(ui->BtCancComprovante, &TFrmPrincipal::BtCancComprovanteClick);
    liga(ui->btnAbreJornada, &TFrmPrincipal::btnAbreJornadaClick);
    liga(ui->Button1, &TFrmPrincipal::Button1Click);
    liga(ui->BtnReducaoZ, &TFrmPrincipal::BtnReducaoZClick);
    connect(ui->btSair, &QAbstractButton::clicked, this, &TFrmPrincipal::btSairClick);
    liga(ui->BitBtn1, &TFrmPrincipal::BitBtn1Click);
    liga(ui->BitBtn2, &TFrmPrincipal::BitBtn2Click);
    liga(ui->btnTirarReducaoZ, &TFrmPrincipal::btnTirarReducaoZClick);
    connect(ui->PGPrincipal, &QTabWidget::currentChanged, this, &TFrmPrincipal::PGPrincipalChange);
    connect(Timer1, &QTimer::timeout, this, &TFrmPrincipal::Timer1Timer);
    // A clock read made for the other page is not written on this one.
    connect(ui->PGPrincipal, &QTabWidget::currentChanged, this, [this] { ++m_geracaoRelogio; });

    auto *enter = new EnterPressiona(this);
    for (QPushButton *botao : findChildren<QPushButton *>())
        botao->installEventFilter(enter);

    // The guide opens in a window of its own, over this one, with no control
    // of the window's for it: F1, as everywhere on Windows.
    auto *ajuda = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(ajuda, &QShortcut::activated, this, [this] { JanelaGuia::mostra(this); });

    // BitBtn1 is the window's cancel button: Esc clicks it while it can be clicked.
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, [this] {
        if (ui->BitBtn1->isVisible() && ui->BitBtn1->isEnabled())
            ui->BitBtn1->click();
    });
}

// ---- Window events -------------------------------------------------------

void TFrmPrincipal::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        // Only now does the platform know the frame's size.
        if (!m_centralizada) {
            m_centralizada = true;
            centraliza();
        }
        // Drawn disconnected from the first picture on; the port itself is
        // closed once the application's event loop runs, where a close or a
        // quit given meanwhile is carried out like any other.
        m_fechada = false;
        mostraDesativado();
        ui->PGPrincipal->setCurrentIndex(0);
        m_inicioPendente = true;
        QMetaObject::invokeMethod(
                this,
                [this] {
                    m_inicioPendente = false;
                    executaAcao(Ocupacao::Inicio, [this] { FormShow(); });
                },
                Qt::QueuedConnection);
    }
}

void TFrmPrincipal::closeEvent(QCloseEvent *event)
{
    // A command the user started is never cut short: its result matters. The
    // close is carried out as soon as the command (its calls, its boxes, the
    // clock's setting) is over.
    if (m_ocupacao == Ocupacao::Comando) {
        event->ignore();
        if (!m_fechamentoPendente) {
            m_fechamentoPendente = true;
            Aguarde::avisaFechamento();
        }
        return;
    }
    FormClose();
    event->accept();
}

bool TFrmPrincipal::eventFilter(QObject *objeto, QEvent *evento)
{
    // The application told to quit (by the session, or any code) closes the
    // window as its close button would: held while a command is out, rather
    // than ending the waits under it.
    if (objeto == qApp && evento->type() == QEvent::Quit && isVisible()) {
        close();
        return true;
    }
    return QWidget::eventFilter(objeto, evento);
}

void TFrmPrincipal::FormClose()
{
    // The window goes at once; its port is closed as soon as the printer is
    // free, and the program's end waits a few seconds at most for that.
    m_fechada = true;
    ++m_geracaoRelogio;
    EPSON_Serial_Fechar_Porta_SemEsperar(nullptr, nullptr);
    mostraDesativado();
    Aguarde::iniciaSaida();
}

void TFrmPrincipal::FormShow()
{
    desativaClick();
    ui->PGPrincipal->setCurrentIndex(0);
}

void TFrmPrincipal::btSairClick()
{
    close();
}

// ---- Boxes ---------------------------------------------------------------

void TFrmPrincipal::aplicaGlifosLMF()
{
    // Asked for when the panel first opens: Qt's glyphs read the desktop's
    // icon theme and load every image plugin installed, a tenth of the
    // start-up and most of a megabyte.
    if (!ui->BitBtn1->icon().isNull())
        return;
    // Fusion, the style offscreen and on many Linux desktops, has no ignore
    // glyph; the button then carries the program's own.
    QIcon ignorar = style()->standardIcon(QStyle::SP_DialogIgnoreButton);
    if (ignorar.availableSizes().isEmpty())
        ignorar = QIcon(QStringLiteral(":/icones/ignorar-16.png"));
    ui->BitBtn2->setIcon(ignorar);
    ui->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
}

void TFrmPrincipal::mostraInformacao(const QString &texto)
{
    Aguarde::fechaCaixa();
    QMessageBox caixa(QMessageBox::NoIcon, tituloAplicacao(), visivel(texto), QMessageBox::Ok, this);
    caixa.setTextFormat(Qt::PlainText);
    caixa.setDefaultButton(QMessageBox::Ok);
    esperaResposta(caixa);
}

void TFrmPrincipal::mostraErro(const QString &mensagem)
{
    // The offending printer text may hold NULs; cut there, the box would read
    // just "'". Each NUL is shown as the symbol for one instead.
    const QString texto = mensagemComPonto(mensagem).replace(QChar(0), QChar(0x2400));
    Aguarde::fechaCaixa();
    QMessageBox caixa(QMessageBox::Critical, tituloAplicacao(), texto, QMessageBox::Ok, this);
    caixa.setTextFormat(Qt::PlainText);
    esperaResposta(caixa);
}

// ---- Connection ----------------------------------------------------------

bool TFrmPrincipal::conectado() const
{
    return ui->bAtivar->text() == kDesativar;
}

void TFrmPrincipal::bAtivarClick()
{
    if (ui->bAtivar->text() == kAtivar)
        BuscaImpressora();
    else
        desativaClick();
}

void TFrmPrincipal::BuscaImpressora()
{
    QByteArray aVelocidade = brancos(kTamVelocidade);
    QByteArray aModelo = brancos(kTamDadosImpressora);
    QByteArray aPorta = brancos(kTamPorta);
    QByteArray aGT = brancos(kTamGT);

    iRetorno = EPSON_Serial_Abrir_PortaAD(aVelocidade.data(), aPorta.data());
    if (iRetorno != 0) {
        qCWarning(lcJanela) << "porta não abriu, código" << iRetorno;
        return;
    }
    const QString porta = campo(aPorta, kTamPorta, 1, kTamPorta);
    ui->lbSerial->setText(visivel(porta == QLatin1String("0") ? QStringLiteral("USB") : QStringLiteral("COM") + porta));
    ui->lbVelocidade->setText(visivel(campo(aVelocidade, kTamVelocidade, 1, kTamVelocidade)));

    EPSON_Obter_Dados_Impressora(aModelo.data());
    atualizaDataHora();
    EPSON_Obter_GT(aGT.data());

    const auto dados = [&aModelo](int pos, int n) { return campo(aModelo, kTamDadosImpressora, pos, n); };
    ui->edtGT->setText(visivel(colocaDecimal(campo(aGT, kTamGT, 1, 16), campo(aGT, kTamGT, 17, 2))));
    ui->btnSerialMFD->setText(visivel(dados(21, 20)));
    ui->LbTxModelo->setText(kCabecalhoModelo);
    ui->lbModelo->setText(visivel(dados(70, 39)));
    ui->edtSerial->setText(visivel(dados(1, 20)));

    // The port is open and the printer identified even when its status text
    // cannot be read, so the toggle must show the connection all the same;
    // otherwise the next click would try to open the port a second time.
    try {
        puxaStatusImpEX();
    } catch (const ErroConversao &e) {
        mostraErro(e.mensagem());
    }
    ativarClick();
}

QString TFrmPrincipal::colocaDecimal(const QString &aValor)
{
    return colocaDecimal(copia(aValor, 1, 16), copia(aValor, 17, 2));
}

QString TFrmPrincipal::colocaDecimal(const QString &Vinteiro, const QString &Vcentavo)
{
    return Vinteiro + QLatin1Char(',') + Vcentavo;
}

void TFrmPrincipal::ativarClick()
{
    ui->bAtivar->setText(kDesativar);
    ui->lbStatus->setText(QStringLiteral("Ativado"));
    defineCorFonte(ui->lbStatus, kVerde);
}

void TFrmPrincipal::desativaClick()
{
    // A clock read still out belongs to the connection being closed.
    ++m_geracaoRelogio;
    EPSON_Serial_Fechar_Porta();
    mostraDesativado();
}

void TFrmPrincipal::mostraDesativado()
{
    ui->LbTxModelo->clear();
    ui->edtGT->clear();
    ui->edtSerial->clear();
    ui->lbDataHora->clear();
    ui->lbModelo->clear();
    ui->lbStatusRedZ->setText(QStringLiteral("Status"));
    ui->lbSerial->clear();
    ui->lbVelocidade->clear();
    ui->btnSerialMFD->clear();
    ui->bAtivar->setText(kAtivar);
    ui->lbStatus->setText(QStringLiteral("Desativado"));
    defineCorFonte(ui->lbStatus, kVermelho);
}

void TFrmPrincipal::puxaStatusImpEX()
{
    QByteArray szDados = brancos(kTamDadosJornada);
    iRetorno = EPSON_Obter_Dados_Jornada(szDados.data());
    if (iRetorno != 0) {
        qCWarning(lcJanela) << "leitura da jornada falhou, código" << iRetorno;
        return;
    }
    const QString z = campo(szDados, kTamDadosJornada, 15, 14);
    const QString aUltimaZ = z.mid(0, 2) + QLatin1Char('/') + z.mid(2, 2) + QLatin1Char('/') + z.mid(4, 4)
            + QLatin1String(" - ") + z.mid(8, 2) + QLatin1Char(':') + z.mid(10, 2) + QLatin1Char(':') + z.mid(12, 2);
    const QString aStatus = campo(szDados, kTamDadosJornada, 65, 3);
    const int iValor = strToInt(aStatus);

    struct Estado { QString texto; QColor cor; bool reducaoZ; };
    const Estado estado = [&]() -> Estado {
        switch (iValor) {
        case 0: return {QStringLiteral("aguardando novo dia - Redução Z emitida em ") + aUltimaZ, kVermelho, false};
        case 1: return {QStringLiteral("Jornada Fiscal Fechada"), kAzul, false};
        case 100: return {QStringLiteral("Jornada Fiscal Aberta"), kVerde, true};
        case 110: return {QStringLiteral("Redução Z Pendente!"), kVermelho, true};
        default: return {QStringLiteral("Status não identificado!"), Qt::black, false};
        }
    }();
    ui->lbStatusRedZ->setText(visivel(estado.texto));
    defineCorFonte(ui->lbStatusRedZ, estado.cor);
    // Back from a Z reduction the focus is on this button; disabled, it would
    // pass the focus on to whatever control comes next.
    if (!estado.reducaoZ && focusWidget() == ui->BtnReducaoZ)
        devolveFoco(nullptr);
    ui->BtnReducaoZ->setEnabled(estado.reducaoZ);
}

// ---- Clocks ----------------------------------------------------------------

void TFrmPrincipal::Timer1Timer()
{
    if (ui->PGPrincipal->currentIndex() != 0)
        atualizaDataHora2();
    else if (conectado())
        leRelogioECF(ui->lbDataHora);
}

void TFrmPrincipal::atualizaDataHora()
{
    QByteArray aDataHora = brancos(kTamDataHora);
    EPSON_Obter_Hora_Relogio(aDataHora.data());
    escreveRelogioECF(ui->lbDataHora, aDataHora);
}

void TFrmPrincipal::escreveRelogioECF(QLabel *destino, const QByteArray &aDataHora)
{
    // Newer than any read still out: that one's answer must not overwrite it.
    ++m_geracaoRelogio;
    destino->setText(visivel(buscaDataHora(aDataHora, 0)));
}

void TFrmPrincipal::leRelogioECF(QLabel *destino)
{
    // The tick does not wait for the printer: the window goes on taking the
    // user's clicks, and the line is written when the answer comes. One read
    // out at a time, and none behind a command's calls, so that reads never
    // pile up and a command waits behind one read at most.
    if (m_leituraPendente || emChamada())
        return;
    m_leituraPendente = true;
    const quint64 geracao = m_geracaoRelogio;
    EPSON_Obter_Hora_Relogio_SemEsperar(brancos(kTamDataHora), this,
                             [this, destino, geracao](int32_t, const QByteArray &aDataHora) {
                                 m_leituraPendente = false;
                                 // Since the read: disconnected, another page, the window closed, or a
                                 // newer line written. The answer no longer belongs there.
                                 if (geracao != m_geracaoRelogio || !isVisible())
                                     return;
                                 destino->setText(visivel(buscaDataHora(aDataHora, 0)));
                             });
}

void TFrmPrincipal::atualizaDataHora2()
{
    leRelogioECF(ui->lbDataHoraECF);

    const QString data = QDate::currentDate().toString(kFormatoData);
    const QString hora = QTime::currentTime().toString(kFormatoHora);
    ui->lbDataHoraMicro->setText(QStringLiteral("Data: ") + data + QStringLiteral("  Hora: ") + hora);
}

QString TFrmPrincipal::buscaDataHora(const QByteArray &DataECF, int AtlMicro)
{
    const auto parte = [&DataECF](int pos, int n) { return campo(DataECF, kTamDataHora, pos, n); };
    const QString Dia = parte(1, 2);
    const QString Mes = parte(3, 2);
    const QString Ano = parte(5, 4);
    const QString Hora = parte(9, 2);
    const QString Minuto = parte(11, 2);
    const QString Segundo = parte(13, 2);

    if (AtlMicro == 1) {
        // The printer's time was read just before this call; from here on the
        // elapsed time is carried over, so the computer does not lag behind.
        QElapsedTimer leitura;
        leitura.start();
        const int ano = strToInt(Ano);
        const int mes = strToInt(Mes);
        const int dia = strToInt(Dia);
        const int hora = strToInt(Hora);
        const int minuto = strToInt(Minuto);
        const int segundo = strToInt(Segundo);
        mostraInformacao(QStringLiteral("Executa"));
        ajustaRelogioComputador(ano, mes, dia, hora, minuto, segundo, leitura);
    }
    return QStringLiteral("Data: ") + Dia + QLatin1Char('/') + Mes + QLatin1Char('/') + Ano
            + QStringLiteral("   Hora: ") + Hora + QLatin1Char(':') + Minuto + QLatin1Char(':') + Segundo;
}

void TFrmPrincipal::ajustaRelogioComputador(int ano, int mes, int dia, int hora, int minuto, int segundo,
                                            const QElapsedTimer &leitura)
{
    // Checked apart: QDateTime takes an impossible time for midnight of a
    // valid date, and the computer would be set to it. A negative year is a
    // valid QDate (before Christ), but no printer's.
    const QDate data(ano, mes, dia);
    const QTime horario(hora, minuto, segundo);
    const QDateTime horaImpressora(data, horario);
    RelogioComputador::Resultado r;
    const QDateTime antes = QDateTime::currentDateTime();
    if (ano > 0 && data.isValid() && horario.isValid() && horaImpressora.isValid()) {
        // The setting may wait two minutes for the password in a local event
        // loop; the ticks go on reading the printer's clock meanwhile, without
        // waiting for it, and no input reaches the window.
        r = RelogioComputador::ajustar(horaImpressora, leitura);
    } else {
        r.falha = RelogioComputador::Falha::HorarioRecusado;
        r.detalhe = QStringLiteral("data e hora da impressora inválidas: %1-%2-%3 %4:%5:%6")
                .arg(ano).arg(mes).arg(dia).arg(hora).arg(minuto).arg(segundo);
    }
    // Read back, not assumed: what the computer shows now is what was done.
    const auto texto = [](const QDateTime &d) { return d.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")); };
    if (r.falha != RelogioComputador::Falha::Nenhuma) {
        qCWarning(lcJanela) << "relógio do computador não ajustado:" << r.detalhe;
        RegistroChamadas::anota(QStringLiteral("relógio do computador não ajustado (%1): %2; continua em %3")
                                        .arg(RelogioComputador::mensagem(r.falha), r.detalhe,
                                             texto(QDateTime::currentDateTime())));
        mostraErro(RelogioComputador::mensagem(r.falha));
    } else {
        RegistroChamadas::anota(QStringLiteral("relógio do computador ajustado: de %1 para %2")
                                        .arg(texto(antes), texto(QDateTime::currentDateTime())));
    }
}

void TFrmPrincipal::Button1Click()
{
    if (!conectado())
        return;
    // The two sentences are joined by a lone carriage return, where a Windows
    // box breaks the line. Qt breaks a plain text only at a line feed, and
    // draws a carriage return as a blank wherever the style lays the text out
    // as one line (the Windows style does), so the box is shown a line feed.
    const QString aPergunta = QStringLiteral("Seu Computador assumirá a Data e Hora da ECF\r"
                                             "Tem certeza que deseja continuar?");
    QMessageBox pergunta(QMessageBox::Question, QStringLiteral("Pergunta"),
                         QString(aPergunta).replace(QLatin1Char('\r'), QLatin1Char('\n')),
                         QMessageBox::Yes | QMessageBox::No, this);
    pergunta.setTextFormat(Qt::PlainText);
    pergunta.setDefaultButton(QMessageBox::Yes);
    Aguarde::fechaCaixa();
    esperaResposta(pergunta);
    if (pergunta.standardButton(pergunta.clickedButton()) != QMessageBox::Yes)
        return;
    QByteArray aDataHora = brancos(kTamDataHora);
    EPSON_Obter_Hora_Relogio(aDataHora.data());
    const QString linha = buscaDataHora(aDataHora, 1);
    ++m_geracaoRelogio;
    ui->lbDataHora->setText(visivel(linha));
}

// ---- Single-step commands ----------------------------------------------------

void TFrmPrincipal::informaResultado(int32_t resultado)
{
    mostraInformacao(resultado == 0 ? QStringLiteral("Operação Executada Com Sucesso!")
                                    : QStringLiteral("Operação não Executada!"));
}

void TFrmPrincipal::BtLeituraXClick()
{
    iRetorno = EPSON_RelatorioFiscal_LeituraX();
    informaResultado(iRetorno);
}

void TFrmPrincipal::BtCancelarCupomClick()
{
    iRetorno = EPSON_Fiscal_Cancelar_CupomEX();
    informaResultado(iRetorno);
}

void TFrmPrincipal::BtCancComprovanteClick()
{
    iRetorno = EPSON_NaoFiscal_Cancelar_ComprovanteEX();
    informaResultado(iRetorno);
}

void TFrmPrincipal::btnAbreJornadaClick()
{
    iRetorno = EPSON_RelatorioFiscal_Abrir_Jornada();
    // The refresh stores its own read result; the box reports the command's.
    const int32_t resultado = iRetorno;
    puxaStatusImpEX();
    informaResultado(resultado);
}

// ---- Fiscal memory reading by date -----------------------------------------

int TFrmPrincipal::pegaTipoMes(const QDate &data)
{
    return QDate::isLeapYear(data.year()) ? 29 : 28;
}

std::pair<QDate, QDate> TFrmPrincipal::periodoMesAnterior(const QDate &hoje)
{
    const QDate mes = hoje.addMonths(-1);
    int tipoMes;
    switch (mes.month()) {
    case 2: tipoMes = pegaTipoMes(mes); break;
    case 4: case 6: case 9: case 11: tipoMes = 30; break;
    default: tipoMes = 31; break;
    }
    return {QDate(mes.year(), mes.month(), 1), QDate(mes.year(), mes.month(), tipoMes)};
}

QList<QWidget *> TFrmPrincipal::grupoBotoes() const
{
    return {ui->bAtivar, ui->BtLeituraX, ui->btLMFData, ui->BtCancelarCupom, ui->BtCancComprovante, ui->btSair};
}

void TFrmPrincipal::desabilitaBotoes()
{
    for (QWidget *b : grupoBotoes())
        b->setEnabled(false);
}

void TFrmPrincipal::habilitaBotoes()
{
    for (QWidget *b : grupoBotoes())
        b->setEnabled(true);
}

void TFrmPrincipal::btLMFDataClick()
{
    if (!conectado())
        return;
    const auto [inicio, fim] = periodoMesAnterior(QDate::currentDate());
    // The panel takes the focus before the buttons go disabled under it: Qt
    // would hand a disabled button's focus to the next enabled one, the
    // clock's, and two presses of Enter would set the computer's clock.
    aplicaGlifosLMF();
    ui->PnLMFData->show();
    ui->dtInicial->setFocus(Qt::OtherFocusReason);
    desabilitaBotoes();
    ui->dtInicial->setDate(inicio);
    ui->dtFinal->setDate(fim);
}

void TFrmPrincipal::BitBtn2Click()
{
    // What goes to the printer is what the fields show: a field whose text
    // is no date would otherwise send the date it held before, and the LMF
    // would cover a period nobody chose.
    const std::pair<CampoData *, QString> campos[] = {{ui->dtInicial, QStringLiteral("inicial")},
                                                      {ui->dtFinal, QStringLiteral("final")}};
    for (const auto &[campo, nome] : campos) {
        if (!campo->dataMostrada().isValid()) {
            qCWarning(lcJanela) << "LMF não pedida: data" << nome << "inválida:" << campo->text();
            mostraErro(QStringLiteral("A data %1 não é uma data válida: %2.\nCorrija a data e clique em Imprimir de novo.")
                               .arg(nome, campo->text()));
            devolveFoco(campo);
            return;
        }
    }
    QByteArray pszDataIni = ui->dtInicial->dataMostrada().toString(QStringLiteral("ddMMyyyy")).toLatin1();
    QByteArray pszDataFim = ui->dtFinal->dataMostrada().toString(QStringLiteral("ddMMyyyy")).toLatin1();
    // Empty texts, but in room to spare: the call also passes a size of 10,
    // and a library that writes up to it must not write past the buffers.
    char pszDados[kTamFolgaLMF] = {};
    char pszArquivo[kTamFolgaLMF] = {};
    int32_t tambuff = 0;
    iRetorno = EPSON_RelatorioFiscal_Leitura_MF(pszDataIni.data(), pszDataFim.data(), 5, pszDados, pszArquivo,
                                                &tambuff, 10);
    if (iRetorno == 0)
        mostraInformacao(QStringLiteral("Processo efetuado com Sucesso!"));
    fechaPainelLMF();
}

void TFrmPrincipal::BitBtn1Click()
{
    fechaPainelLMF();
}

void TFrmPrincipal::fechaPainelLMF()
{
    // The focus goes back to the button that opened the panel, before the
    // panel hides: a hidden focus would move on to the next enabled button.
    habilitaBotoes();
    devolveFoco(ui->btLMFData);
    ui->PnLMFData->hide();
}

// ---- Z reduction -------------------------------------------------------------

void TFrmPrincipal::BtnReducaoZClick()
{
    ui->PGPrincipal->setCurrentIndex(1);
}

void TFrmPrincipal::PGPrincipalChange(int indice)
{
    // A page that hides the focused control hands the focus to the control
    // last focused on the new page: on the Z reduction page that may be its
    // "Redução Z" button, which Enter would press with no question asked. So
    // the Z page always starts at its first choice, and the main page gets
    // back the control it had while that can still take it.
    QWidget *pagina = ui->PGPrincipal->widget(indice);
    QWidget *foco = focusWidget();
    if (!pagina || !foco || !pagina->isAncestorOf(foco))
        return;  // the focus is elsewhere, on the tabs say: the user's place
    if (indice == 1) {
        QAbstractButton *primeira = grupoAjuste->checkedButton();
        devolveFoco(primeira ? primeira : ui->RgAjustaHorario_0);
    } else if (!foco->isEnabled() || !foco->isVisible()) {
        devolveFoco(nullptr);
    }
}

void TFrmPrincipal::devolveFoco(QWidget *destino)
{
    // Without a control that can take it, the focus stays on the window
    // itself, where Enter presses nothing; Tab goes on from the first control.
    if (destino && destino->isEnabled() && destino->isVisibleTo(this))
        destino->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void TFrmPrincipal::btnTirarReducaoZClick()
{
    QByteArray szCRZ = brancos(kTamCRZ);
    const int verao = grupoVerao->checkedId();
    const int ajuste = grupoAjuste->checkedId();

    if (ajuste == 0) {
        iRetorno = EPSON_RelatorioFiscal_RZEX(verao);
    } else if (ajuste == 1 || ajuste == 2) {
        // The line on screen can be hours old on a click right after the page
        // opens; moving the fiscal clock from it would move it by hours. Read
        // the printer's clock now and show what the adjustment starts from.
        QByteArray aDataHora = brancos(kTamDataHora);
        EPSON_Obter_Hora_Relogio(aDataHora.data());
        escreveRelogioECF(ui->lbDataHoraECF, aDataHora);
        const QString aValorDataHora = ui->lbDataHoraECF->text();
        const QString aHora = copia(aValorDataHora, 26, 8);
        const int segundos = ajuste == 1 ? 240 : -240;
        QByteArray aHoraAjuste = strToTime(aHora).addSecs(segundos).toString(QStringLiteral("HHmmss")).toLatin1();
        char aData[1] = {0};
        iRetorno = EPSON_RelatorioFiscal_RZ(aData, aHoraAjuste.data(), verao, szCRZ.data());
    }
    ui->PGPrincipal->setCurrentIndex(0);
    puxaStatusImpEX();
}
