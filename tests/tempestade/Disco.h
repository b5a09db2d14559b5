// The disk under the window's log, as the storm changes it: today's file a
// FIFO nobody reads, one drained now and then, or a full disk; then a plain
// file again. The program must never wait for any of it.
#pragma once

#include "Passos.h"

#include <QString>

#include <atomic>
#include <thread>

namespace Tempestade {

class DiscoDoRegistro
{
public:
    ~DiscoDoRegistro();
    // Applies `r` to today's file; returns what it did, for the step's line.
    QString aplica(Registro r);
    // Lines handed to the log now wait for the disk, or are lost to it.
    bool parado() const { return m_estado == Registro::Parado || m_estado == Registro::Lento; }
    bool cheio() const { return m_estado == Registro::Cheio; }

private:
    void volta();
    void paraOLeitor();

    Registro m_estado = Registro::Volta;
    std::thread m_leitor;
    std::atomic<bool> m_pare{false};
};

} // namespace Tempestade
