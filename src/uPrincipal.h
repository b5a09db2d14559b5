// The program's one window: connection, clocks and fiscal commands.
#pragma once

#include <QDate>
#include <QList>
#include <QWidget>

#include <utility>

#include <cstdint>

QT_BEGIN_NAMESPACE
class QButtonGroup;
class QElapsedTimer;
class QLabel;
class QTimer;
namespace Ui { class TFrmPrincipal; }
QT_END_NAMESPACE

class ErroConversao;

class TFrmPrincipal : public QWidget
{
    Q_OBJECT

public:
    explicit TFrmPrincipal(QWidget *parent = nullptr);
    ~TFrmPrincipal() override;

    static QString colocaDecimal(const QString &aValor);
    // The same from the two parts already cut out of the printer's buffer.
    static QString colocaDecimal(const QString &Vinteiro, const QString &Vcentavo);
    static int pegaTipoMes(const QDate &data);
    // The whole calendar month before `hoje`, as proposed for the LMF.
    static std::pair<QDate, QDate> periodoMesAnterior(const QDate &hoje);

    // An action is out (the start-up's, or a command the user started), or
    // the start-up's is still to come: any other is refused until it is over.
    bool ocupada() const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *objeto, QEvent *evento) override;

private slots:
    void FormShow();
    void bAtivarClick();
    void Timer1Timer();
    void Button1Click();
    void BtLeituraXClick();
    void BtCancelarCupomClick();
    void BtCancComprovanteClick();
    void btnAbreJornadaClick();
    void btLMFDataClick();
    void BitBtn1Click();
    void BitBtn2Click();
    void BtnReducaoZClick();
    void btnTirarReducaoZClick();
    void btSairClick();
    void PGPrincipalChange(int indice);

private:
    void criaConexoes();
    void aplicaAparencia();
    void aplicaGlifosLMF();
    void aplicaIcone();
    void centraliza();

    void BuscaImpressora();
    void ativarClick();
    void desativaClick();
    // The disconnected state on screen, without a printer call.
    void mostraDesativado();
    void FormClose();
    void atualizaDataHora();
    void atualizaDataHora2();
    // The tick's clock read, answered into `destino` when it comes.
    void leRelogioECF(QLabel *destino);
    void escreveRelogioECF(QLabel *destino, const QByteArray &aDataHora);
    QString buscaDataHora(const QByteArray &DataECF, int AtlMicro);
    void puxaStatusImpEX();
    void habilitaBotoes();
    void desabilitaBotoes();
    void fechaPainelLMF();
    // Puts the focus on `destino`, or on the window itself when it cannot
    // take it, instead of letting Qt hand it to the next control in the chain.
    void devolveFoco(QWidget *destino);
    // The buttons that the LMF panel locks while it is open, in their order.
    QList<QWidget *> grupoBotoes() const;
    bool conectado() const;
    void ajustaRelogioComputador(int ano, int mes, int dia, int hora, int minuto, int segundo,
                                 const QElapsedTimer &leitura);
    void informaResultado(int32_t resultado);

    void mostraInformacao(const QString &texto);
    void mostraErro(const QString &mensagem);
    // What holds the window's door: nothing, the start-up's port close, or
    // a command the user started (whose close waits for it).
    enum class Ocupacao { Livre, Inicio, Comando };
    // The one door of every action: refused while another is out.
    template<typename F> void executaAcao(Ocupacao tipo, F &&handler);

    Ui::TFrmPrincipal *ui;
    QTimer *Timer1;
    QButtonGroup *grupoVerao;
    QButtonGroup *grupoAjuste;
    // The action out, and a close held until it is done.
    Ocupacao m_ocupacao = Ocupacao::Livre;
    bool m_fechamentoPendente = false;
    // Closed: its port is let go, and no action may reach the printer again.
    bool m_fechada = false;
    // Shown, and its start-up not yet begun.
    bool m_inicioPendente = false;
    // The tick's clock read still out, and what its answer must find
    // unchanged to be written: bumped when the line's place changes
    // (disconnect, page change, close) or a newer line is written.
    bool m_leituraPendente = false;
    quint64 m_geracaoRelogio = 0;
    bool m_centralizada = false;
};

extern TFrmPrincipal *FrmPrincipal;
// The last stored library result.
extern int32_t iRetorno;
