// Answers the program's modal boxes as a user would: records each box as it
// comes up and presses a button on it.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QTimer>

#include <functional>

struct CaixaVista {
    QString titulo;
    QString texto;
    QMessageBox::Icon icone = QMessageBox::NoIcon;
    QList<QMessageBox::StandardButton> botoes;
    QMessageBox::StandardButton padrao = QMessageBox::NoButton;
};

class Caixas : public QObject
{
    Q_OBJECT
public:
    // `respostas` are pressed on the boxes in turn; once they run out, each
    // box gets its default button (or its only one).
    explicit Caixas(QList<QMessageBox::StandardButton> respostas = {}, QObject *parent = nullptr);

    QList<CaixaVista> vistas;
    // Called with each box while it is still open, before it is answered.
    std::function<void(QMessageBox *)> aoAbrir;

    QStringList textos() const;

private:
    void examina();

    QList<QMessageBox::StandardButton> m_respostas;
    QTimer m_timer;
};
