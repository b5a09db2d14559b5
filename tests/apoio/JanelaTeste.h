// The real main window on the offscreen platform, driven through its controls
// by name, with the scripted printer in the binding's table.
#pragma once

#include "uPrincipal.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>

#include <memory>

class JanelaTeste
{
public:
    enum Impressora { Roteirizada, JaCarregada };
    // Installs a fresh scripted printer (or keeps the library already loaded
    // into the binding), creates and shows the window. The window's own timer
    // is stopped so that each tick is one the test gives.
    explicit JanelaTeste(Impressora impressora = Roteirizada);
    ~JanelaTeste();

    TFrmPrincipal *janela() const { return m_janela.get(); }

    template<typename T = QWidget> T *controle(const char *nome) const
    {
        T *w = m_janela->findChild<T *>(QString::fromLatin1(nome));
        if (!w)
            qFatal("controle %s não encontrado", nome);
        return w;
    }

    // Text of a label, edit or button.
    QString texto(const char *nome) const;
    QColor corFonte(const char *nome) const;
    bool habilitado(const char *nome) const { return controle(nome)->isEnabled(); }
    int pagina() const { return controle<QTabWidget>("PGPrincipal")->currentIndex(); }

    void clica(const char *nome);
    // Clicks item `indice` of a radio group (its buttons are named GRUPO_N).
    void escolhe(const char *grupo, int indice);
    // A tick, and then the wait for its clock read's answer, if it made one.
    void tique();
    // A tick alone: the window goes on while its read is out.
    void tiqueSemEsperar();
    // Connects to the scripted printer with its current script.
    void conecta();
    void vaiParaPagina(int indice);

private:
    std::unique_ptr<TFrmPrincipal> m_janela;
};
