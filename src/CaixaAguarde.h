// What the user sees while the printer works for a command: the window keeps
// painting but takes no click or key (BloqueioEntrada.h), and a command that
// waits beyond a moment gets one small "Aguarde" box that says what the
// printer is doing and counts the seconds. A quick command shows nothing.
// Once the window has been asked to close, the box says it will, and a
// printer that keeps it waiting 10 s more can be left with "Sair agora".
#pragma once

#include "BloqueioEntrada.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <memory>

class QLabel;
class QPushButton;

class CaixaAguarde : public QDialog
{
    Q_OBJECT
public:
    CaixaAguarde(const QString &descricao, const QElapsedTimer &inicio, QWidget *pai);
    void defineDescricao(const QString &descricao);

protected:
    // The box goes away only when the call returns; Esc or the title bar
    // would leave the user believing the command was cancelled.
    void reject() override {}
    void closeEvent(QCloseEvent *evento) override;
    // Its size follows the text of each step: it is centred again each time,
    // on the window it waits over.
    void resizeEvent(QResizeEvent *evento) override;

private:
    void atualiza();
    void centraliza();

    QLabel *m_operacao;
    QLabel *m_segundos;
    QLabel *m_fechamento;
    QPushButton *m_sairAgora;
    QElapsedTimer m_inicio;
    QTimer m_relogio;
};

// The waiting of one action the user started, across all of its calls. Lives
// on the window's thread.
class EsperaImpressora : public QObject
{
    Q_OBJECT
public:
    EsperaImpressora();
    ~EsperaImpressora() override;

    // A call starts waiting, and the input is dropped until termina().
    // `cursorComACaixa`: the wait cursor comes with the box (the caller has
    // not put one up for this call).
    void comeca(const QString &descricao, bool cursorComACaixa);
    void termina();
    // Before a box of the action's own.
    void fechaCaixa();

private:
    void mostraCaixa();

    std::unique_ptr<BloqueioEntrada> m_bloqueio;
    QString m_descricao;
    // The waits since the box last closed (or the action began): the one in
    // progress, and the time of those before it.
    QElapsedTimer m_espera;
    qint64 m_esperadoMs = 0;
    // Since the first of those waits: what the box counts.
    QElapsedTimer m_primeira;
    QTimer m_atraso;
    QPointer<CaixaAguarde> m_caixa;
    bool m_cursorComACaixa = false;
    bool m_cursor = false;
};
