// What the simulated printer prints on its paper roll, one function a
// document. Each takes the state as it stands once the document is done, with
// e.coo already the document's own number.
#pragma once

#include "Estado.h"

#include <string>
#include <vector>

namespace simulador::bobina {

std::string aberturaJornada(const EstadoImpressora &e, Instante agora);
std::string leituraX(const EstadoImpressora &e, Instante agora);
std::string cupomFiscal(const EstadoImpressora &e, Instante agora);
std::string comprovanteNaoFiscal(const EstadoImpressora &e, Instante agora);
std::string cancelamento(const EstadoImpressora &e, Instante agora, Documento documento, int cooDocumento,
                         int64_t valor);
std::string reducaoZ(const EstadoImpressora &e, const RegistroMF &registro, const std::vector<std::string> &ajustes);
std::string leituraMemoriaFiscal(const EstadoImpressora &e, Instante agora, Instante inicio, Instante fim);

// 1234567 centavos -> "12.345,67".
std::string dinheiro(int64_t centavos);

// Zero-padded to `digitos`.
std::string numero(int64_t valor, int digitos);

} // namespace simulador::bobina
