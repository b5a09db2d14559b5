// What a test of the printer's waits needs: a call held on the printer thread
// until the test lets it go, and a look at the "Aguarde" box.
#pragma once

#include <functional>

#include <QObject>
#include <QSemaphore>
#include <QString>

#include <atomic>

class CaixaAguarde;

// Holds the first call of one library function on the printer thread, as a
// printer that is slow to answer would, until libera(). It lets go by itself
// after 15 s, so that a fault shows as a failed check and not a hung test.
class Retencao
{
public:
    explicit Retencao(const QString &funcao);
    ~Retencao();
    Retencao(const Retencao &) = delete;
    Retencao &operator=(const Retencao &) = delete;

    // The call has come in and is being held (or was).
    bool entrou() const { return m_entrou; }
    // From any thread.
    void libera();

private:
    QString m_funcao;
    std::atomic<bool> m_entrou{false};
    std::atomic<bool> m_aberta{false};
    QSemaphore m_liberada;
};

// The "Aguarde" box on screen, if any.
CaixaAguarde *aguardeVisivel();

// Runs `passo` once the program's window is up and its start-up's port close
// is over, however slow the machine: a click before that is refused, as any
// action during another.
void quandoPronta(std::function<void()> passo);

// Looks at the screen every 50 ms, as a person waiting would, and presses a
// held close's "Sair agora" as soon as it shows, once. `antes` runs just
// before the press; `aCadaOlhada`, if given, with each "Aguarde" box seen.
void saiAgoraQuandoOferecido(std::function<void()> antes, std::function<void(CaixaAguarde *)> aCadaOlhada = {});

// How many times an "Aguarde" box was shown while it lived.
class VigiaCaixaAguarde : public QObject
{
public:
    VigiaCaixaAguarde();
    int vezes = 0;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
};
