// What the user sees while the printer works: the window keeps painting but
// takes no click or key (BloqueioEntrada.h), and a call that lasts beyond a moment gets a small
// modal "Aguarde" box that says what the printer is doing and counts the
// seconds. A quick call shows nothing at all.
#pragma once

#include "BloqueioEntrada.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

class QLabel;

class CaixaAguarde : public QDialog
{
    Q_OBJECT
public:
    CaixaAguarde(const QString &descricao, const QElapsedTimer &inicio, QWidget *pai);

protected:
    // The box goes away only when the call returns; Esc or the title bar
    // would leave the user believing the command was cancelled.
    void reject() override {}
    void closeEvent(QCloseEvent *evento) override;

private:
    void atualiza();

    QLabel *m_segundos;
    QElapsedTimer m_inicio;
    QTimer m_relogio;
};

// Lives on the window's thread for the length of one call.
class EsperaImpressora : public QObject
{
    Q_OBJECT
public:
    // `cursorComACaixa`: the wait cursor comes with the box (the caller has
    // not put one up already).
    EsperaImpressora(const QString &descricao, bool cursorComACaixa, int atrasoCaixaMs);
    ~EsperaImpressora() override;

private:
    void mostraCaixa();

    BloqueioEntrada m_bloqueio;
    QString m_descricao;
    QElapsedTimer m_inicio;
    QTimer m_atraso;
    QPointer<CaixaAguarde> m_caixa;
    bool m_cursorComACaixa;
    bool m_cursor = false;
};
