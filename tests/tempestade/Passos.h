// The steps of one storm session, all drawn from its seed before the window
// exists: the same seed always gives the same list. What a step lands on (the
// third enabled control, say) is resolved when it runs, from the window as it
// stands then.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace Tempestade {

enum class Tipo {
    Clique,         // on an enabled control of any window up
    Tecla,          // to the window that has the focus
    Acessibilidade, // a screen reader's press on a button
    Aba,            // a click on one of the page tabs
    Fecha,          // the desktop's close, "Sair", or the application told to quit
    Responde,       // to the box that is up, if any
    Pausa,
    Impressora,     // a change in how the printer answers
};

enum class Fechamento { AreaDeTrabalho, Sair, Quit, CaixaPelaAreaDeTrabalho };

enum class Mudanca { Atraso, Falha, Trava, Lixo, Jornada, Normal };

struct Passo {
    Tipo tipo = Tipo::Pausa;
    // Raw draws: which control, key, button, function, value. Kept raw so
    // that the list does not depend on the window.
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;
    // A click on this control by name, whatever its state, instead of on any
    // enabled one: the commands' buttons get their share of the clicks.
    const char *alvo = nullptr;
    // Until the next step.
    int intervaloMs = 0;
};

struct Roteiro {
    // How the printer answers from the start.
    int atrasoInicialMs = 0;
    QList<Passo> passos;
    // The close that ends the session, once the steps are over.
    Fechamento fechamentoFinal = Fechamento::AreaDeTrabalho;
};

Roteiro sorteia(uint64_t semente);

// The seed of session `indice` of the run with seed `semente`.
uint64_t sementeDaSessao(uint64_t semente, int indice);

Fechamento fechamento(const Passo &p);
Mudanca mudanca(const Passo &p);
QString descreve(const Passo &p);

} // namespace Tempestade
