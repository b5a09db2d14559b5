/*
 * Runs the printer's operations against a state file and a paper roll in one folder, under a lock
 * held while the port is open. abrir() must succeed first: it takes the lock, creates or reads the
 * state and brings the roll back in line with it. Each operation then goes through executar(),
 * which loads a copy of the state, makes the checks its access calls for and lets a lambda change
 * the copy and fill in the paper; gravar() commits both. A lambda that returns an error leaves the
 * files as they were.
 */
#include "Impressora.h"

#include "Bobina.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace simulador {

using armazenamento::Leitura;
using bobina::numero;

namespace {

// Cut or padded with blanks to exactly `largura` characters.
std::string campo(const std::string &texto, size_t largura)
{
    std::string t = texto.substr(0, largura);
    t.resize(largura, ' ');
    return t;
}

int proximoCOO(const EstadoImpressora &e)
{
    // After 999999 comes 1, so 0 is left to mean that nothing has been printed yet.
    return e.coo % kCOOMaximo + 1;
}

bool emBranco(const std::string &texto)
{
    return texto.find_first_not_of(' ') == std::string::npos;
}

// The Z reduction's clock argument: an empty text leaves the clock alone; a
// time hhmmss alone means that time of day nearest to the printer's clock (so
// 000230 at 23:58:30 is two and a half minutes ahead, on the next day); with a
// date ddmmyyyy it means that date and time.
int32_t horaDoAjuste(const std::string &data, const std::string &hora, Instante agora,
                     std::optional<Instante> &alvo)
{
    alvo.reset();
    if (emBranco(hora))
        return emBranco(data) ? OK : ERRO_ARGUMENTO;
    int segundos;
    if (!lerHHMMSS(hora, segundos))
        return ERRO_ARGUMENTO;
    if (!emBranco(data)) {
        Instante dia;
        if (!lerDDMMAAAA(data, dia))
            return ERRO_ARGUMENTO;
        alvo = dia + segundos;
        return OK;
    }
    // Starts from that time today and takes yesterday's or tomorrow's only when strictly nearer:
    // for 235800 at 00:01:00, today's is 86220 seconds away and yesterday's 180, so yesterday's
    // wins. At exactly twelve hours either way, today's stays. Both candidates are worked out
    // before the loop changes melhor.
    Instante melhor = inicioDoDia(agora) + segundos;
    for (Instante candidato : {melhor - kSegundosPorDia, melhor + kSegundosPorDia})
        if (std::llabs(candidato - agora) < std::llabs(melhor - agora))
            melhor = candidato;
    alvo = melhor;
    return OK;
}

std::string dataHoraOuZeros(const std::optional<Instante> &t)
{
    return t ? textoDDMMAAAAhhmmss(*t) : std::string(14, '0');
}

// Cancels the document left open, counting it in the day's cancellations and
// printing the cancellation.
void cancelarDocumento(EstadoImpressora &e, Instante agora, std::string &papel)
{
    // Whatever is not a coupon counts as a receipt here, so callers first make sure a document is
    // open. The amount is added to the cancellations and nothing is taken from the gross sales or
    // the GT.
    const Documento d = e.documento;
    (d == Documento::Cupom ? e.dia.cancelamentos : e.dia.cancelamentosNaoFiscal) += e.valorDocumento;
    e.coo = proximoCOO(e);
    papel += bobina::cancelamento(e, agora, d, e.cooDocumento, e.valorDocumento);
    e.documento = Documento::Nenhum;
    e.cooDocumento = 0;
    e.valorDocumento = 0;
}

} // namespace

const char *descricao(int32_t codigo)
{
    switch (codigo) {
    case OK: return "operação executada";
    case ERRO_PORTA_FECHADA: return "a porta da impressora não está aberta";
    case ERRO_PORTA_EM_USO: return "a porta da impressora está em uso por outro programa";
    case ERRO_PASTA: return "a pasta do estado da impressora não pôde ser encontrada ou criada";
    case ERRO_ESTADO_DANIFICADO: return "o arquivo de estado da impressora está danificado ou ilegível";
    case ERRO_GRAVACAO: return "não foi possível gravar o estado da impressora";
    case ERRO_SEM_PAPEL: return "impressora sem papel: todas as operações são recusadas";
    case ERRO_ARGUMENTO: return "argumento não aceito pela impressora";
    case ERRO_JORNADA_FECHADA: return "a jornada fiscal não está aberta";
    case ERRO_JORNADA_ABERTA: return "a jornada fiscal já está aberta";
    case ERRO_DIA_ENCERRADO: return "a redução Z de hoje já foi emitida";
    case ERRO_REDUCAO_Z_PENDENTE: return "redução Z pendente";
    case ERRO_SEM_DOCUMENTO: return "não há documento desse tipo aberto";
    case ERRO_DOCUMENTO_ABERTO: return "há um documento aberto";
    case ERRO_HORA_FORA_DO_LIMITE: return "o ajuste do relógio passa de cinco minutos";
    case ERRO_HORARIO_VERAO: return "o horário de verão não permite essa mudança";
    case ERRO_PERIODO_INVALIDO: return "a data inicial é posterior à data final";
    case ERRO_MEMORIA_FISCAL_CHEIA: return "a memória fiscal está cheia";
    }
    return "erro desconhecido";
}

const char *descricaoJornada(int codigo)
{
    switch (codigo) {
    case 0: return "aguardando novo dia (redução Z emitida)";
    case 1: return "jornada fiscal fechada";
    case 100: return "jornada fiscal aberta";
    case 110: return "redução Z pendente";
    }
    return "desconhecido";
}

// ---- port -------------------------------------------------------------------

int32_t Impressora::abrirPorta(std::string &velocidade, std::string &porta)
{
    EstadoImpressora e;
    const int32_t r = abrir(false, e);
    if (r != OK)
        return r;
    velocidade = kVelocidade;
    porta = std::string(1, static_cast<char>('0' + e.porta));
    return OK;
}

// Opens even without paper and skips the delay, so that the tool can still reach a printer set to
// refuse every call and put its paper back.
int32_t Impressora::abrirPortaServico()
{
    EstadoImpressora e;
    return abrir(true, e);
}

int32_t Impressora::abrir(bool servico, EstadoImpressora &e)
{
    // Opening again in the same process first gives up its own lock, which trava_ could otherwise
    // still hold.
    fecharPorta();
    std::string pasta;
    if (!armazenamento::pastaDoEstado(pasta) || !armazenamento::criarPasta(pasta))
        return ERRO_PASTA;
    // The lock comes before the state or the roll is touched: what follows may cut the one or
    // rewrite the other, which must not happen while another process is printing.
    switch (trava_.obter(armazenamento::caminho(pasta, armazenamento::kArquivoTrava))) {
    case armazenamento::Trava::Resultado::Obtida: break;
    case armazenamento::Trava::Resultado::Ocupada: return ERRO_PORTA_EM_USO;
    case armazenamento::Trava::Resultado::Falha: return ERRO_PASTA;
    }
    pasta_ = pasta;

    // From here on errors are collected in r rather than returned, so that every failure passes
    // the release of the lock below.
    int32_t r = OK;
    std::string texto;
    const std::string estado = arquivo(armazenamento::kArquivoEstado);
    const std::string papel = arquivo(armazenamento::kArquivoBobina);
    switch (armazenamento::lerArquivo(estado, texto)) {
    case Leitura::Ausente:
        // A new printer. Paper left in the folder from an earlier one stays.
        e = estadoDeFabrica();
        // The size of that paper goes into the new state before it is written; recorded as 0, the
        // next opening would cut it away.
        r = armazenamento::tamanho(papel, e.tamanhoBobina) && armazenamento::gravarAtomico(estado, serializar(e))
                ? OK : ERRO_GRAVACAO;
        break;
    // A file that exists but cannot be read is not replaced by a new printer, which would wipe its
    // fiscal memory.
    case Leitura::Falha:
        r = ERRO_ESTADO_DANIFICADO;
        break;
    case Leitura::Ok:
        if (!interpretar(texto, e))
            r = ERRO_ESTADO_DANIFICADO;
        // Paper printed by an operation whose state never got committed (the
        // process died in between) did not happen: tear it off.
        else if (!armazenamento::truncar(papel, e.tamanhoBobina))
            r = ERRO_GRAVACAO;
        else if (!e.fuso)
            r = fixarFuso(e, estado);
        break;
    }
    if (r == OK && !servico && e.semPapel)
        r = ERRO_SEM_PAPEL;
    if (r != OK) {
        trava_.liberar();
        return r;
    }
    // The wait comes with the lock already held, so other programs find the port in use meanwhile.
    if (!servico)
        dormir(e.atrasoMs);
    aberta_ = true;
    return OK;
}

// A state file from before the printer kept its zone: its clock has always
// been the opener's local clock plus its offset. The opener's zone as it
// stands now becomes the printer's, so the clock reads the same at this
// instant, here, and from now on the same in every zone.
int32_t Impressora::fixarFuso(EstadoImpressora &e, const std::string &estado)
{
    // Kept within the limits interpretar() accepts, or the file written here would be refused at
    // the next reading.
    e.fuso = std::clamp(fusoLocal(instanteUTCAgora()), -kFusoMaximo, kFusoMaximo);
    return armazenamento::gravarAtomico(estado, serializar(e)) ? OK : ERRO_GRAVACAO;
}

// Works on a port that is not open too, as abrir() calls it before every opening. The remembered
// state goes with the lock, since other processes may change the file from then on.
int32_t Impressora::fecharPorta()
{
    aberta_ = false;
    lido_.reset();
    trava_.liberar();
    return OK;
}

// ---- the guard and the commit ----------------------------------------------

int32_t Impressora::executar(Acesso acesso, const std::function<int32_t(Operacao &)> &operacao)
{
    if (!aberta_)
        return ERRO_PORTA_FECHADA;
    // A private copy: if the operation fails halfway, neither the file nor the state remembered in
    // lido_ has changed.
    EstadoImpressora estado;
    if (const int32_t r = carregar(estado))
        return r;
    // Service calls pass over the paper, the delay and the pending reduction; one that cares, such
    // as abrirDocumento(), checks for itself.
    if (acesso != Acesso::Servico) {
        if (estado.semPapel)
            return ERRO_SEM_PAPEL;
        dormir(estado.atrasoMs);
    }
    // Read once and after the delay, so the day check, the records and the paper share one
    // instant.
    const Instante agora = relogioImpressora(estado, instanteUTCAgora());
    // Only commands are refused: reads must still report the pending reduction, and the reduction
    // itself is the way out of it.
    if (acesso == Acesso::Comando && codigoJornada(estado, agora) == 110)
        return ERRO_REDUCAO_Z_PENDENTE;

    std::string papel;
    Operacao o{estado, agora, papel};
    if (const int32_t r = operacao(o))
        return r;
    return acesso == Acesso::Leitura ? OK : gravar(estado, papel);
}

int32_t Impressora::carregar(EstadoImpressora &estado) const
{
    const std::string caminho = arquivo(armazenamento::kArquivoEstado);
    // The remembered state serves as long as the file's identity is the same, which saves reading
    // and parsing it for each call.
    if (lido_ && armazenamento::mesmaVersao(armazenamento::identidade(caminho), lido_->identidade)) {
        estado = lido_->estado;
        return OK;
    }
    lido_.reset();
    // The port being open, the file exists: gone is as bad as damaged.
    std::string texto;
    armazenamento::Identidade id;
    if (armazenamento::lerArquivo(caminho, texto, &id) != Leitura::Ok || !interpretar(texto, estado))
        return ERRO_ESTADO_DANIFICADO;
    if (armazenamento::assentada(id))
        lido_ = Lido{id, estado};
    return OK;
}

int32_t Impressora::gravar(EstadoImpressora &estado, const std::string &papel)
{
    // Forgotten before anything is written, so that whatever happens below, the next operation
    // reads what is really on disk.
    lido_.reset();
    // Paper first, then the state that counts it: a crash between the two
    // leaves paper the next opening tears off (see abrir()).
    const std::string rolo = arquivo(armazenamento::kArquivoBobina);
    uint64_t antes;
    // Measured on the roll itself, as this is where the new paper lands: 5000 bytes there and 300
    // to add record 5300, the size abrir() will cut back to.
    if (!armazenamento::tamanho(rolo, antes))
        return ERRO_GRAVACAO;
    estado.tamanhoBobina = antes + papel.size();
    const std::string texto = serializar(estado);
    // Never write what would read back as damage.
    EstadoImpressora conferido;
    // Done before the paper is touched, so a value out of range is refused with nothing printed.
    if (!interpretar(texto, conferido))
        return ERRO_GRAVACAO;
    if ((!papel.empty() && !armazenamento::acrescentar(rolo, papel))
        || !armazenamento::gravarAtomico(arquivo(armazenamento::kArquivoEstado), texto)) {
        // Takes the operation's paper back off the roll, since the state that counts it was not
        // committed.
        armazenamento::truncar(rolo, antes);
        return ERRO_GRAVACAO;
    }
    return OK;
}

// ---- reads ------------------------------------------------------------------

int32_t Impressora::dadosImpressora(std::string &texto)
{
    // The widths add up to 110 characters (20 + 20 + 10 + 19 + 27 + 12 + 2); a change to one moves
    // every field after it.
    return executar(Acesso::Leitura, [&](Operacao &o) -> int32_t {
        const EstadoImpressora &e = o.estado;
        // 1-20 ECF serial, 21-40 MFD serial, 41-69 kind and make, 70-108 model
        // (27) and version (12) under the program's "Modelo ... Versão" header.
        texto = campo(e.serieEcf, 20) + campo(e.serieMfd, 20) + campo("ECF-IF", 10) + campo("SIMULADOR", 19)
                + campo(e.modelo, 27) + campo(e.versao, 12) + campo("", 2);
        return OK;
    });
}

int32_t Impressora::grandeTotal(std::string &texto)
{
    return executar(Acesso::Leitura, [&](Operacao &o) -> int32_t {
        texto = numero(o.estado.gt, 18) + campo("", 2);
        return OK;
    });
}

int32_t Impressora::relogio(std::string &texto)
{
    return executar(Acesso::Leitura, [&](Operacao &o) -> int32_t {
        texto = campo(textoDDMMAAAAhhmmss(o.agora), 20);
        return OK;
    });
}

int32_t Impressora::dadosJornada(std::string &texto)
{
    return executar(Acesso::Leitura, [&](Operacao &o) -> int32_t {
        const EstadoImpressora &e = o.estado;
        // Empty before the first reduction, when dataHoraOuZeros() writes 14 zeros so that the
        // later fields keep their places.
        std::optional<Instante> ultimaZ;
        if (!e.memoriaFiscal.empty())
            ultimaZ = e.memoriaFiscal.back().emissao;
        const std::string movimento = e.aberturaJornada ? textoDDMMAAAAhhmmss(*e.aberturaJornada).substr(0, 8)
                                                        : std::string(8, '0');
        // 1-14 day opened at, 15-28 last Z, 29-32 CRZ, 33-38 COO, 39-42 CRO,
        // 43-50 movement date, 65-67 state code.
        texto = dataHoraOuZeros(e.aberturaJornada) + dataHoraOuZeros(ultimaZ)
                + numero(static_cast<int64_t>(e.memoriaFiscal.size()), 4) + numero(e.coo, 6) + numero(e.cro, 4)
                + movimento + campo("", 14) + numero(codigoJornada(e, o.agora), 3) + campo("", 3);
        return OK;
    });
}

// ---- fiscal commands --------------------------------------------------------

int32_t Impressora::leituraX()
{
    return executar(Acesso::Comando, [](Operacao &o) -> int32_t {
        EstadoImpressora &e = o.estado;
        if (codigoJornada(e, o.agora) != 100)
            return ERRO_JORNADA_FECHADA;
        if (e.documento != Documento::Nenhum)
            return ERRO_DOCUMENTO_ABERTO;
        e.coo = proximoCOO(e);
        o.papel = bobina::leituraX(e, o.agora);
        return OK;
    });
}

int32_t Impressora::abrirJornada()
{
    return executar(Acesso::Comando, [](Operacao &o) -> int32_t {
        EstadoImpressora &e = o.estado;
        // Only code 1 gets through: executar() has refused 110, and 0 lasts until the day after
        // the last reduction was printed.
        switch (codigoJornada(e, o.agora)) {
        case 0: return ERRO_DIA_ENCERRADO;
        case 100: return ERRO_JORNADA_ABERTA;
        }
        e.aberturaJornada = o.agora;
        e.dia = TotaisDia{};
        e.coo = proximoCOO(e);
        o.papel = bobina::aberturaJornada(e, o.agora);
        return OK;
    });
}

int32_t Impressora::cancelarCupom()
{
    return cancelar(Documento::Cupom);
}

int32_t Impressora::cancelarComprovante()
{
    return cancelar(Documento::Comprovante);
}

int32_t Impressora::cancelar(Documento documento)
{
    return executar(Acesso::Comando, [documento](Operacao &o) -> int32_t {
        // The kind must match: with a receipt open, cancelling the coupon gives this error. The
        // day needs no check, as a document can only be open inside an open day and executar() has
        // refused a pending one.
        if (o.estado.documento != documento)
            return ERRO_SEM_DOCUMENTO;
        cancelarDocumento(o.estado, o.agora, o.papel);
        return OK;
    });
}

int32_t Impressora::leituraMemoriaFiscal(const std::string &inicio, const std::string &fim, int32_t tipo,
                                         const std::string &arquivoDestino)
{
    // The day's code is not tested here: the reading also works with the day closed, though
    // executar() still refuses it while a reduction is pending.
    return executar(Acesso::Comando, [&](Operacao &o) -> int32_t {
        EstadoImpressora &e = o.estado;
        // Only the printed reading: saving it to a file is not offered, so no
        // caller-named path is ever written.
        Instante de, ate;
        if (tipo != kTipoLeituraMFImpressa || !arquivoDestino.empty() || !lerDDMMAAAA(inicio, de)
            || !lerDDMMAAAA(fim, ate))
            return ERRO_ARGUMENTO;
        if (de > ate)
            return ERRO_PERIODO_INVALIDO;
        if (e.documento != Documento::Nenhum)
            return ERRO_DOCUMENTO_ABERTO;
        e.coo = proximoCOO(e);
        o.papel = bobina::leituraMemoriaFiscal(e, o.agora, de, ate);
        return OK;
    });
}

// horarioVerao is 1 to enter summer time, 0 to leave it and 2 to keep it as it is. crz is set
// before the commit, so it means something only when the result is OK.
int32_t Impressora::reducaoZ(const std::string &data, const std::string &hora, int32_t horarioVerao,
                             std::string &crz)
{
    return executar(Acesso::ReducaoZ, [&](Operacao &o) -> int32_t {
        EstadoImpressora &e = o.estado;
        // Everything is checked before anything changes.
        std::optional<Instante> alvo;
        if (horarioVerao < 0 || horarioVerao > 2)
            return ERRO_ARGUMENTO;
        if (const int32_t r = horaDoAjuste(data, hora, o.agora, alvo))
            return r;
        // 100 and 110 both go on: a day past its date is closed here like any other.
        switch (codigoJornada(e, o.agora)) {
        case 0: return ERRO_DIA_ENCERRADO;
        case 1: return ERRO_JORNADA_FECHADA;
        }
        // The new offset is built up in a local so that its limits are checked before the state
        // changes. Two minutes forward plus the start of summer time add 120 + 3600 = 3720
        // seconds.
        int64_t deslocamento = e.deslocamento;
        if (alvo) {
            // Only the requested correction is held to this limit; the hour of summer time is
            // added later and does not count.
            if (std::llabs(*alvo - o.agora) > kToleranciaAjusteHora)
                return ERRO_HORA_FORA_DO_LIMITE;
            deslocamento += *alvo - o.agora;
        }
        if ((horarioVerao == 1 && e.horarioVerao) || (horarioVerao == 0 && !e.horarioVerao))
            return ERRO_HORARIO_VERAO;
        if (e.memoriaFiscal.size() >= static_cast<size_t>(kCRZMaximo))
            return ERRO_MEMORIA_FISCAL_CHEIA;
        if (horarioVerao != 2)
            deslocamento += horarioVerao == 1 ? 3600 : -3600;
        // The same limit interpretar() sets: a larger offset would be turned down by gravar() as a
        // failed write.
        if (std::llabs(deslocamento) > kDeslocamentoMaximo)
            return ERRO_HORA_FORA_DO_LIMITE;

        // Like a real printer, a document left open is cancelled first.
        if (e.documento != Documento::Nenhum)
            cancelarDocumento(e, o.agora, o.papel);

        RegistroMF r;
        r.crz = static_cast<int>(e.memoriaFiscal.size()) + 1;
        // Taken after the cancellation's number: with the last COO at 41 and a document open, the
        // cancellation is 42 and the Z 43.
        r.coo = e.coo = proximoCOO(e);
        // The day that was opened, even if the reduction is printed later: opened on the 10th and
        // closed on the 11th, it belongs to the 10th. Must come before aberturaJornada is cleared.
        r.movimento = inicioDoDia(*e.aberturaJornada);
        r.emissao = o.agora;
        // The GT is copied but not cleared: only the day's totals start again from zero.
        r.gt = e.gt;
        r.vendaBruta = e.dia.vendaBruta;
        r.cancelamentos = e.dia.cancelamentos;
        r.naoFiscal = e.dia.naoFiscal;
        r.cancelamentosNaoFiscal = e.dia.cancelamentosNaoFiscal;
        e.memoriaFiscal.push_back(r);
        e.aberturaJornada.reset();
        e.dia = TotaisDia{};

        // The clock moves after the reduction is printed.
        std::vector<std::string> ajustes;
        if (alvo)
            ajustes.push_back("Relógio ajustado para " + textoData(*alvo) + " " + textoHora(*alvo));
        if (horarioVerao == 1) {
            e.horarioVerao = true;
            ajustes.push_back("Entrada no horário de verão: relógio adiantado 1 hora");
        } else if (horarioVerao == 0) {
            e.horarioVerao = false;
            ajustes.push_back("Saída do horário de verão: relógio atrasado 1 hora");
        }
        e.deslocamento = deslocamento;
        // Appended, because the cancellation of an open document may already be on this paper.
        o.papel += bobina::reducaoZ(e, r, ajustes);
        crz = numero(r.crz, 4) + ' ';
        return OK;
    });
}

// ---- the tool's operations --------------------------------------------------

int32_t Impressora::abrirCupom(int64_t valor)
{
    return abrirDocumento(Documento::Cupom, valor);
}

int32_t Impressora::abrirComprovante(int64_t valor)
{
    return abrirDocumento(Documento::Comprovante, valor);
}

// Runs as a service call, so the checks executar() makes for commands are made here: paper and
// pending reduction.
int32_t Impressora::abrirDocumento(Documento documento, int64_t valor)
{
    return executar(Acesso::Servico, [&](Operacao &o) -> int32_t {
        EstadoImpressora &e = o.estado;
        const bool cupom = documento == Documento::Cupom;
        // Written as a subtraction so that the test itself cannot overflow; a receipt is left out
        // because it does not add to the GT.
        if (valor <= 0 || valor > kValorMaximoDocumento || (cupom && e.gt > kGTMaximo - valor))
            return ERRO_ARGUMENTO;
        // A document is printed: without paper it cannot be.
        if (e.semPapel)
            return ERRO_SEM_PAPEL;
        switch (codigoJornada(e, o.agora)) {
        case 110: return ERRO_REDUCAO_Z_PENDENTE;
        case 100: break;
        default: return ERRO_JORNADA_FECHADA;
        }
        if (e.documento != Documento::Nenhum)
            return ERRO_DOCUMENTO_ABERTO;
        e.coo = proximoCOO(e);
        e.documento = documento;
        // Kept apart from e.coo, which moves on when the cancellation takes a number of its own
        // and still has to name this document.
        e.cooDocumento = e.coo;
        e.valorDocumento = valor;
        if (cupom) {
            // The GT counts every sale registered, cancelled or not.
            e.dia.vendaBruta += valor;
            e.gt += valor;
            o.papel = bobina::cupomFiscal(e, o.agora);
        } else {
            e.dia.naoFiscal += valor;
            o.papel = bobina::comprovanteNaoFiscal(e, o.agora);
        }
        return OK;
    });
}

// Takes the current difference from this computer's clock out and puts the requested one in. With
// a printer at fuso -10800, no offset, and a computer at -14400, the difference is 3600; asking
// for 60 stores 0 + 60 - 3600 = -3540, which puts the printer one minute ahead of the computer.
int32_t Impressora::definirDeslocamento(int64_t segundos)
{
    return executar(Acesso::Servico, [segundos](Operacao &o) -> int32_t {
        // From this computer's clock, as its operator reads it; the printer
        // keeps it from its own zone's.
        const int64_t deslocamento = o.estado.deslocamento + segundos
                - diferencaDoComputador(o.estado, instanteUTCAgora());
        if (std::llabs(segundos) > kDeslocamentoMaximo || std::llabs(deslocamento) > kDeslocamentoMaximo)
            return ERRO_ARGUMENTO;
        o.estado.deslocamento = deslocamento;
        return OK;
    });
}

int32_t Impressora::definirPorta(int porta)
{
    return executar(Acesso::Servico, [porta](Operacao &o) -> int32_t {
        if (porta < 0 || porta > 9)
            return ERRO_ARGUMENTO;
        o.estado.porta = porta;
        return OK;
    });
}

// A service call is not stopped by the missing paper, so this setting can be turned off again.
int32_t Impressora::definirSemPapel(bool semPapel)
{
    return executar(Acesso::Servico, [semPapel](Operacao &o) -> int32_t {
        o.estado.semPapel = semPapel;
        return OK;
    });
}

int32_t Impressora::definirAtraso(int milissegundos)
{
    return executar(Acesso::Servico, [milissegundos](Operacao &o) -> int32_t {
        if (milissegundos < 0 || milissegundos > kAtrasoMaximoMs)
            return ERRO_ARGUMENTO;
        o.estado.atrasoMs = milissegundos;
        return OK;
    });
}

int32_t Impressora::definirSerieEcf(const std::string &serie)
{
    return executar(Acesso::Servico, [&serie](Operacao &o) -> int32_t {
        if (!textoDaImpressora(serie, 20, 20))
            return ERRO_ARGUMENTO;
        o.estado.serieEcf = serie;
        return OK;
    });
}

// ---- without the port -------------------------------------------------------

int32_t consultarEstado(const std::string &pasta, EstadoImpressora &estado, bool &nova)
{
    // Takes no lock, so it can look at the state while another process has the port open.
    std::string texto;
    nova = false;
    switch (armazenamento::lerArquivo(armazenamento::caminho(pasta, armazenamento::kArquivoEstado), texto)) {
    // The factory state stands in for the absent file, with nova set, and nothing is written.
    case Leitura::Ausente:
        estado = estadoDeFabrica();
        nova = true;
        return OK;
    case Leitura::Ok:
        if (interpretar(texto, estado))
            return OK;
        break;
    case Leitura::Falha:
        break;
    }
    return ERRO_ESTADO_DANIFICADO;
}

bool portaEmUso(const std::string &pasta)
{
    // The lock itself is tried. A try that fails for another reason counts as not in use, and the
    // answer holds only for the moment of the call.
    armazenamento::Trava t;
    return t.obter(armazenamento::caminho(pasta, armazenamento::kArquivoTrava), false)
            == armazenamento::Trava::Resultado::Ocupada;
}

} // namespace simulador
