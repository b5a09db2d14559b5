// The simulated fiscal printer: the rules a fiscal printer applies to each
// call, over the memory kept on disk (Estado.h, Armazenamento.h).
//
// The state file is the printer's memory. Every call works from the file as it
// is at that moment, checked, and every change is committed to it before the
// call returns, so a damaged file stops every call and nothing is ever kept
// only in this object. A call rereads and rechecks the whole file unless it is
// provably the very version this object last read and checked (see
// armazenamento::assentada()): the clock, read every second, must not cost a
// reading of the whole fiscal memory.
#pragma once

#include "Armazenamento.h"
#include "Estado.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace simulador {

// Results. 0 is success; the others tell what stopped the call.
enum Codigo : int32_t {
    OK = 0,
    ERRO_PORTA_FECHADA = 1,         // no port open
    ERRO_PORTA_EM_USO = 2,          // another program holds the port
    ERRO_PASTA = 3,                 // the state folder cannot be found or created
    ERRO_ESTADO_DANIFICADO = 4,     // the state file is damaged, unreadable or gone
    ERRO_GRAVACAO = 5,              // the change could not be written to disk
    ERRO_SEM_PAPEL = 6,             // the printer refuses every call (the tool's "sem-papel")
    ERRO_ARGUMENTO = 7,             // an argument the printer does not accept
    ERRO_JORNADA_FECHADA = 8,       // needs an open fiscal day
    ERRO_JORNADA_ABERTA = 9,        // the fiscal day is already open
    ERRO_DIA_ENCERRADO = 10,        // a Z reduction was already issued today
    ERRO_REDUCAO_Z_PENDENTE = 11,   // the open day's date has passed: only a Z or a read
    ERRO_SEM_DOCUMENTO = 12,        // no open document of that kind to cancel
    ERRO_DOCUMENTO_ABERTO = 13,     // a coupon or receipt is open
    ERRO_HORA_FORA_DO_LIMITE = 14,  // clock adjustment beyond five minutes
    ERRO_HORARIO_VERAO = 15,        // summer time already on (enter) or not on (leave)
    ERRO_PERIODO_INVALIDO = 16,     // start date after end date
    ERRO_MEMORIA_FISCAL_CHEIA = 17, // 9999 reductions written
};

// Portuguese text for a result, for the tool's messages.
const char *descricao(int32_t codigo);

// Portuguese name of a fiscal-day state code (0, 1, 100, 110).
const char *descricaoJornada(int codigo);

// Texts and limits of this printer.
constexpr const char *kVelocidade = "115200";
constexpr int kToleranciaAjusteHora = 300;  // seconds a Z may move the clock
constexpr int32_t kTipoLeituraMFImpressa = 5;
constexpr int64_t kValorMaximoDocumento = 999999999;  // centavos

class Impressora {
public:
    Impressora() = default;
    ~Impressora() { fecharPorta(); }
    Impressora(const Impressora &) = delete;
    Impressora &operator=(const Impressora &) = delete;

    // Opens the port: finds the folder (ECF_SIMULADOR_DIR, read now), takes
    // the port lock and checks the state file, creating a factory-fresh
    // printer when there is none. An open port is closed first.
    int32_t abrirPorta(std::string &velocidade, std::string &porta);
    // The tool's opening: the same lock and checks, but a printer out of
    // paper still lets it in (so that it can give the paper back).
    int32_t abrirPortaServico();
    // Always succeeds and releases the lock, open or not.
    int32_t fecharPorta();
    bool portaAberta() const { return aberta_; }

    // Reads: each the whole fixed-width text of its buffer.
    int32_t dadosImpressora(std::string &texto);  // 110
    int32_t grandeTotal(std::string &texto);      // 20
    int32_t relogio(std::string &texto);          // 20
    int32_t dadosJornada(std::string &texto);     // 70

    // Fiscal commands.
    int32_t leituraX();
    int32_t cancelarCupom();
    int32_t cancelarComprovante();
    int32_t abrirJornada();
    int32_t leituraMemoriaFiscal(const std::string &inicio, const std::string &fim, int32_t tipo,
                                 const std::string &arquivo);
    // `crz` receives the reduction counter's 5-character text.
    int32_t reducaoZ(const std::string &data, const std::string &hora, int32_t horarioVerao, std::string &crz);

    // The tool's operations.
    int32_t abrirCupom(int64_t valor);
    int32_t abrirComprovante(int64_t valor);
    // The printer clock's offset from this computer's local clock.
    int32_t definirDeslocamento(int64_t segundos);
    int32_t definirPorta(int porta);
    int32_t definirSemPapel(bool semPapel);
    int32_t definirAtraso(int milissegundos);
    // The ECF serial number: 20 bytes of the printer's code (textoDaImpressora).
    int32_t definirSerieEcf(const std::string &serie);

private:
    // Leitura: a read. Comando: a fiscal command, refused while a Z is pending.
    // ReducaoZ: the one command allowed then. Servico: the tool, which a
    // printer out of paper and the delay do not stop.
    enum class Acesso { Leitura, Comando, ReducaoZ, Servico };

    struct Operacao {
        EstadoImpressora &estado;
        Instante agora;      // the printer's clock
        std::string &papel;  // what the operation prints
    };

    // The guard every call but the port's goes through: port open, state file
    // sound, paper present, Z not pending; then the operation, then the commit
    // of the changed state and the printed paper.
    int32_t executar(Acesso acesso, const std::function<int32_t(Operacao &)> &operacao);
    int32_t abrir(bool servico, EstadoImpressora &estado);
    int32_t fixarFuso(EstadoImpressora &estado, const std::string &arquivoEstado);
    int32_t carregar(EstadoImpressora &estado) const;
    int32_t gravar(EstadoImpressora &estado, const std::string &papel);
    int32_t abrirDocumento(Documento documento, int64_t valor);
    int32_t cancelar(Documento documento);
    std::string arquivo(const char *nome) const { return armazenamento::caminho(pasta_, nome); }

    std::string pasta_;
    armazenamento::Trava trava_;
    bool aberta_ = false;

    // The state last read and checked, with the identity of the file it came
    // from; kept only when that identity is settled.
    struct Lido {
        armazenamento::Identidade identidade;
        EstadoImpressora estado;
    };
    mutable std::optional<Lido> lido_;
};

// The state of a folder, read without taking the port (the tool's displays).
// A folder without a state file holds a factory-fresh printer: `nova`.
int32_t consultarEstado(const std::string &pasta, EstadoImpressora &estado, bool &nova);

// Whether some process holds the folder's port now.
bool portaEmUso(const std::string &pasta);

} // namespace simulador
