#include "Passos.h"

#include <QStringList>

#include <algorithm>
#include <random>

namespace Tempestade {

namespace {

// mt19937_64's output is fixed by the C++ standard, unlike the standard
// distributions: the steps of a seed are the same with any library.
class Sorteio
{
public:
    explicit Sorteio(uint64_t semente) : m_gerador(semente) {}
    uint32_t bruto() { return uint32_t(m_gerador() >> 32); }
    uint32_t ate(uint32_t n) { return n ? bruto() % n : 0; }
    int entre(int de, int ate_) { return de + int(ate(uint32_t(ate_ - de + 1))); }
    bool chance(uint32_t porCento) { return ate(100) < porCento; }

private:
    std::mt19937_64 m_gerador;
};

template<typename T> struct Peso {
    T valor;
    uint32_t peso;
};

template<typename T, size_t N> T sorteiaPeso(Sorteio &s, const Peso<T> (&pesos)[N])
{
    uint32_t total = 0;
    for (const auto &p : pesos)
        total += p.peso;
    uint32_t r = s.ate(total);
    for (const auto &p : pesos) {
        if (r < p.peso)
            return p.valor;
        r -= p.peso;
    }
    return pesos[0].valor;
}

// A click, a key or an answer most of the time; a close now and then, so that
// half the sessions end on one drawn among the others.
const Peso<Tipo> kPesos[] = {
    {Tipo::Clique, 26},     {Tipo::Tecla, 20},     {Tipo::Acessibilidade, 7}, {Tipo::Aba, 6},
    {Tipo::Fecha, 4},       {Tipo::Responde, 16},  {Tipo::Sim, 3},            {Tipo::Pausa, 6},
    {Tipo::Impressora, 15}, {Tipo::Disco, 2},      {Tipo::Servico, 2},        {Tipo::Rajada, 2},
};

// Where the faults have lived gets most of the sessions; the free mix keeps
// the orders nobody thought of.
const Peso<Foco> kFocos[] = {
    {Foco::Livre, 12}, {Foco::Inicio, 14}, {Foco::Espera, 12}, {Foco::Caixa, 12},
    {Foco::Trava, 10}, {Foco::Relogio, 28}, {Foco::Registro, 12}, {Foco::Rajada, 10},
};

const Peso<Fechamento> kFechamentos[] = {
    {Fechamento::AreaDeTrabalho, 6}, {Fechamento::Sair, 4},       {Fechamento::QuitPostado, 3},
    {Fechamento::CaixaPelaAreaDeTrabalho, 2}, {Fechamento::QuitDireto, 2}, {Fechamento::Exit, 3},
};

const char *const kBotoes[] = {
    "bAtivar", "BtLeituraX", "btLMFData", "BtCancelarCupom", "BtCancComprovante", "btnAbreJornada",
    "Button1", "BtnReducaoZ", "btSair", "BitBtn1", "BitBtn2", "btnTirarReducaoZ",
};
// The commands that end on a box of their own.
const char *const kComandos[] = {
    "BtLeituraX", "BtCancelarCupom", "BtCancComprovante", "btnAbreJornada", "Button1",
};

// The clock service's calls, in the order the window makes them.
const char *const kMembros[] = {"Get", "CheckAuthorization", "CancelCheckAuthorization", "SetTime"};

// Each call's errors that the window tells apart.
const QStringList kErrosNtp = {
    QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"), QStringLiteral("System.Error.EIO"),
    QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
};
const QStringList kErrosSenha = {
    QStringLiteral("org.freedesktop.DBus.Error.NoReply"), QStringLiteral("org.freedesktop.PolicyKit1.Error.Failed"),
    QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"), QStringLiteral("org.freedesktop.DBus.Error.AuthFailed"),
};
const QStringList kErrosRetirada = {QStringLiteral("org.freedesktop.PolicyKit1.Error.Failed")};
const QStringList kErrosAjuste = {
    QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
    QStringLiteral("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"),
    QStringLiteral("org.freedesktop.timedate1.AutomaticTimeSyncEnabled"), QStringLiteral("System.Error.EPERM"),
    QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"), QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
};

uint32_t codigo(Fechamento f)
{
    // The inverse of fechamento().
    switch (f) {
    case Fechamento::AreaDeTrabalho: return 0;
    case Fechamento::Sair: return 6;
    case Fechamento::QuitPostado: return 10;
    case Fechamento::CaixaPelaAreaDeTrabalho: return 13;
    case Fechamento::QuitDireto: return 15;
    case Fechamento::Exit: return 17;
    }
    return 0;
}

uint32_t codigo(Registro r)
{
    switch (r) {
    case Registro::Parado: return 0;
    case Registro::Lento: return 4;
    case Registro::Cheio: return 6;
    case Registro::Volta: return 8;
    }
    return 0;
}

// The raw draws of a step; the focus's own steps then set what they aim at.
Passo sorteado(Sorteio &s, Tipo tipo, int intervaloMs)
{
    Passo p;
    p.tipo = tipo;
    p.a = s.bruto();
    p.b = s.bruto();
    p.c = s.bruto();
    p.intervaloMs = intervaloMs;
    return p;
}

Passo clique(Sorteio &s, const char *alvo, int intervaloMs)
{
    Passo p = sorteado(s, Tipo::Clique, intervaloMs);
    p.alvo = alvo;
    return p;
}

Passo pausa(int ms)
{
    Passo p;
    p.intervaloMs = ms;
    return p;
}

Passo fecha(Sorteio &s, Fechamento f, int intervaloMs)
{
    Passo p = sorteado(s, Tipo::Fecha, intervaloMs);
    p.a = p.a / 20 * 20 + codigo(f);
    return p;
}

Passo armado(Passo p, Gatilho g, int desvioMs, const char *membro = nullptr)
{
    p.gatilho = g;
    p.desvioMs = desvioMs;
    p.membro = membro;
    return p;
}

// The printer answering every call `ms` late.
Passo atraso(Sorteio &s, int ms)
{
    Passo p = sorteado(s, Tipo::Impressora, s.entre(0, 200));
    p.a = p.a / 20 * 20; // Atraso
    p.b = p.b / 3 * 3 + 2;
    p.c = uint32_t(ms);
    return p;
}

// Connected, with the start-up over: the commands have a printer.
void conecta(Sorteio &s, QList<Passo> &passos)
{
    passos << pausa(s.entre(250, 600)) << clique(s, "bAtivar", s.entre(300, 700));
}

Fechamento qualquerFechamento(Sorteio &s)
{
    return sorteiaPeso(s, kFechamentos);
}

// A close that a command holds: the command goes on, and the next close
// lands in its next wait. ("Sair" is a click, dropped during a wait, and
// exit() ends every wait.)
// The last close of a session about a wait: exit() now and then, which ends
// every wait at once.
Fechamento ultimoFechamento(Sorteio &s)
{
    return s.chance(35) ? Fechamento::Exit : sorteiaPeso(s, kFechamentos);
}

Fechamento fechamentoSegurado(Sorteio &s)
{
    return s.chance(65) ? Fechamento::AreaDeTrabalho : Fechamento::QuitPostado;
}

void focoInicio(Sorteio &s, Roteiro &r)
{
    // A slow start-up and a close, quit or exit() given during it, or even
    // before it began.
    r.atrasoInicialMs = s.entre(200, 3000);
    // A quit posted before the start-up has begun its wait, half the time.
    if (s.chance(50)) {
        r.passos << fecha(s, Fechamento::QuitPostado, s.entre(0, 300));
    } else {
        if (s.chance(60))
            r.passos << pausa(s.entre(0, std::min(r.atrasoInicialMs, 400)));
        const int n = s.entre(1, 3);
        for (int i = 0; i < n; ++i)
            r.passos << fecha(s, qualquerFechamento(s), s.entre(0, 300));
    }
}

void focoEspera(Sorteio &s, Roteiro &r)
{
    // A close within a few milliseconds of a command's wait for the printer
    // beginning: as it shows its box, as its loop starts.
    conecta(s, r.passos);
    // Every call long enough for a close 50 ms in to land while it is out.
    r.passos << atraso(s, s.entre(100, 700));
    if (s.chance(50)) {
        r.passos << clique(s, kComandos[s.ate(5)], 0);
    } else {
        r.passos << clique(s, "bAtivar", 0);
    }
    // One close after another, each at the next wait's start: the first is
    // held, and the command goes on to its next call.
    const int n = 3;
    for (int i = 0; i < n; ++i)
        r.passos << armado(fecha(s, i + 1 < n ? fechamentoSegurado(s) : ultimoFechamento(s), 0),
                           Gatilho::EsperaDaImpressora, s.entre(0, 40));
}

void focoCaixa(Sorteio &s, Roteiro &r)
{
    // A press, a key or a close the moment a box is answered, before the
    // command that showed it is over.
    conecta(s, r.passos);
    const int rodadas = 3;
    const bool rajadaNoFim = s.chance(60);
    for (int i = 0; i < rodadas; ++i) {
        r.passos << clique(s, kComandos[s.ate(5)], s.entre(150, 400));
        // Enter: the box's default button, which closes every box.
        Passo resposta = sorteado(s, Tipo::Responde, 0);
        resposta.a = resposta.a / 4 * 4 + 1;
        r.passos << resposta;
        static const Peso<Tipo> depois[] = {
            {Tipo::Clique, 4}, {Tipo::Tecla, 3}, {Tipo::Acessibilidade, 3}, {Tipo::Fecha, 2}, {Tipo::Responde, 1},
        };
        // A close only after the last round, and not before a burst: it
        // would end the session.
        Tipo t = sorteiaPeso(s, depois);
        if (t == Tipo::Fecha && (i + 1 < rodadas || rajadaNoFim))
            t = Tipo::Tecla;
        Passo p = t == Tipo::Fecha ? fecha(s, qualquerFechamento(s), 0) : sorteado(s, t, s.entre(0, 200));
        if (t == Tipo::Clique && s.chance(60))
            p.alvo = kBotoes[s.ate(12)];
        r.passos << armado(p, Gatilho::CaixaFechando, s.entre(0, 40));
    }
    if (rajadaNoFim)
        r.passos << sorteado(s, Tipo::Rajada, s.entre(0, 300));
}

void focoTrava(Sorteio &s, Roteiro &r)
{
    // A close while a call hangs, for a while or for good.
    conecta(s, r.passos);
    Passo trava = sorteado(s, Tipo::Impressora, 0);
    trava.a = trava.a / 20 * 20 + 9; // Trava
    r.passos << trava << clique(s, kComandos[s.ate(5)], 0);
    const int n = s.entre(0, 2);
    Passo f = fecha(s, n > 0 ? fechamentoSegurado(s) : qualquerFechamento(s), s.entre(0, 500));
    r.passos << armado(f, Gatilho::EsperaDaImpressora, s.entre(0, 1500));
    for (int i = 0; i < n; ++i)
        r.passos << fecha(s, i + 1 < n ? fechamentoSegurado(s) : ultimoFechamento(s), s.entre(100, 900));
}

void focoRelogio(Sorteio &s, Roteiro &r)
{
    // The computer's clock set from the printer's, every call to the clock
    // service a little slow, and a close in each of its waits: the NTP read,
    // the password, then the setting or, once the password wait has run
    // out, the prompt's withdrawal.
    Passo servico = sorteado(s, Tipo::Servico, 0);
    static const uint32_t alvos[] = {0, 1, 2, 2, 3, 3, 3, 3};
    const uint32_t alvo = alvos[s.ate(8)];
    r.tema = alvo == 2 ? Tema::RelogioRetirada : Tema::RelogioAjuste;
    servico.a = servico.a / 4 * 4 + alvo;
    r.esperaDaSenhaMs = s.entre(400, 1200);
    r.passos << servico;
    conecta(s, r.passos);
    // "Sim" to the question, then Enter on the box that says it goes ahead.
    Passo executa = sorteado(s, Tipo::Responde, 0);
    executa.a = executa.a / 4 * 4 + 1;
    r.passos << clique(s, "Button1", s.entre(150, 300)) << sorteado(s, Tipo::Sim, s.entre(80, 200)) << executa;
    const auto fechaEm = [&](const char *membro, Fechamento f, int intervaloMs) {
        r.passos << armado(fecha(s, f, intervaloMs), Gatilho::EsperaDoSistema, s.entre(0, 100), membro);
    };
    fechaEm(kMembros[0], fechamentoSegurado(s), 0);
    fechaEm(kMembros[1], fechamentoSegurado(s), 0);
    // The last wait gets a second close a moment after the first, and that
    // one may be any.
    fechaEm(alvo == 2 ? kMembros[2] : kMembros[3], fechamentoSegurado(s), s.entre(40, 120));
    r.passos << fecha(s, qualquerFechamento(s), 0);
}

void focoRajada(Sorteio &s, Roteiro &r)
{
    // Where a click behind a close, or a quit behind a click, has gone
    // wrong: both in one go of the window system's queue, with a command or
    // two answered before, and the printer a little slow.
    conecta(s, r.passos);
    const int n = s.entre(0, 2);
    for (int i = 0; i < n; ++i) {
        Passo enter = sorteado(s, Tipo::Responde, s.entre(50, 200));
        enter.a = enter.a / 4 * 4 + 1;
        r.passos << clique(s, kComandos[s.ate(5)], s.entre(100, 300)) << enter;
    }
    r.passos << atraso(s, s.entre(20, 400)) << sorteado(s, Tipo::Rajada, s.entre(0, 300));
}

void focoRegistro(Sorteio &s, Roteiro &r)
{
    // The log stalled, draining slowly or on a full disk while commands run
    // and the window closes; now and then it comes back midway.
    Passo disco = sorteado(s, Tipo::Disco, 0);
    const Registro defeito = s.chance(40) ? Registro::Parado : s.chance(50) ? Registro::Lento : Registro::Cheio;
    disco.a = disco.a / 10 * 10 + codigo(defeito);
    r.tema = defeito == Registro::Cheio ? Tema::DiscoCheio : Tema::RegistroParado;
    const bool desdeOInicio = s.chance(50);
    if (desdeOInicio)
        r.passos << disco;
    conecta(s, r.passos);
    if (!desdeOInicio)
        r.passos << disco;
    const int n = s.entre(1, 3);
    for (int i = 0; i < n; ++i)
        r.passos << clique(s, kComandos[s.ate(5)], s.entre(100, 600)) << sorteado(s, Tipo::Responde, s.entre(50, 300));
    if (defeito != Registro::Cheio || s.chance(50)) {
        r.passos << atraso(s, s.entre(30, 500)) << clique(s, kComandos[s.ate(5)], 0)
                 << armado(fecha(s, fechamentoSegurado(s), 0), Gatilho::EsperaDaImpressora, s.entre(0, 50))
                 << armado(fecha(s, ultimoFechamento(s), 0), Gatilho::EsperaDaImpressora, s.entre(0, 50));
    }
    if (s.chance(25)) {
        Passo volta = sorteado(s, Tipo::Disco, s.entre(0, 300));
        volta.a = volta.a / 10 * 10 + codigo(Registro::Volta);
        r.passos << volta;
    }
}

Passo passoQualquer(Sorteio &s)
{
    Passo p = sorteado(s, sorteiaPeso(s, kPesos), 0);
    if (p.tipo == Tipo::Clique && p.c % 5 < 2)
        p.alvo = kBotoes[p.b % (sizeof kBotoes / sizeof *kBotoes)];
    // Mostly quick, as a hurried user: that is where the orders no one
    // tried are. Now and then a burst, one step on top of another.
    p.intervaloMs = s.chance(15) ? 0 : s.chance(70) ? int(s.ate(120)) : int(s.ate(700));
    if (p.tipo == Tipo::Pausa)
        p.intervaloMs = int(s.ate(2500));
    return p;
}

} // namespace

uint64_t sementeDaSessao(uint64_t semente, int indice)
{
    // splitmix64: neighbouring sessions get unrelated seeds.
    const auto mistura = [](uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    // The clock's waits and the log's faults take the most turns: each has
    // several moments to reach.
    static const Tema ciclo[] = {
        Tema::RelogioRetirada, Tema::Inicio,     Tema::RelogioAjuste, Tema::Espera, Tema::RegistroParado, Tema::Caixa,
        Tema::Rajada,          Tema::DiscoCheio, Tema::Trava,         Tema::Rajada,          Tema::RelogioRetirada,
        Tema::Inicio,          Tema::Rajada,     Tema::RelogioAjuste, Tema::Rajada,          Tema::Livre,
    };
    const Tema vez = ciclo[size_t(indice) % (sizeof ciclo / sizeof *ciclo)];
    uint64_t candidata = 0;
    for (uint64_t tentativa = 0; tentativa < 256; ++tentativa) {
        candidata = mistura(semente + 0x9E3779B97F4A7C15ull * (uint64_t(indice + 1) + (tentativa << 32)));
        if (sorteia(candidata).tema == vez)
            break;
    }
    return candidata;
}

Roteiro sorteia(uint64_t semente)
{
    Sorteio s(semente);
    Roteiro r;
    r.foco = sorteiaPeso(s, kFocos);
    switch (r.foco) {
    case Foco::Livre: {
        // A slow start-up now and then: the close during it must not wait for it.
        if (s.chance(25))
            r.atrasoInicialMs = int(s.ate(3001));
        // Most sessions connect first, once the start-up is over (mostly), so
        // that the commands have a printer to talk to.
        if (s.chance(60)) {
            r.passos << pausa(int(s.ate(700)));
            r.passos << clique(s, "bAtivar", int(s.ate(300)));
        }
        break;
    }
    case Foco::Inicio: r.tema = Tema::Inicio; focoInicio(s, r); break;
    case Foco::Espera: r.tema = Tema::Espera; focoEspera(s, r); break;
    case Foco::Caixa: r.tema = Tema::Caixa; focoCaixa(s, r); break;
    case Foco::Trava: r.tema = Tema::Trava; focoTrava(s, r); break;
    case Foco::Relogio: focoRelogio(s, r); break;
    case Foco::Registro: focoRegistro(s, r); break;
    case Foco::Rajada: r.tema = Tema::Rajada; focoRajada(s, r); break;
    }
    const uint32_t n = r.foco == Foco::Livre ? 1 + s.ate(24) : s.ate(5);
    for (uint32_t i = 0; i < n; ++i)
        r.passos << passoQualquer(s);
    if (r.foco == Foco::Livre && s.chance(35))
        r.passos << sorteado(s, Tipo::Rajada, s.entre(0, 300));
    static const Peso<Fechamento> finais[] = {
        {Fechamento::AreaDeTrabalho, 4}, {Fechamento::Sair, 4}, {Fechamento::QuitPostado, 4},
        {Fechamento::QuitDireto, 1},     {Fechamento::Exit, 1},
    };
    r.fechamentoFinal = sorteiaPeso(s, finais);
    return r;
}

Rajada rajada(const Passo &p)
{
    const uint32_t r = p.a % 7;
    return r < 3 ? Rajada::FechaEClica : r < 6 ? Rajada::ClicaEQuit : Rajada::PressionaEFecha;
}

const char *alvoDaRajada(const Passo &p)
{
    return kComandos[p.b % 5];
}

Fechamento fechamento(const Passo &p)
{
    const uint32_t r = p.a % 20;
    return r < 6 ? Fechamento::AreaDeTrabalho : r < 10 ? Fechamento::Sair : r < 13 ? Fechamento::QuitPostado
            : r < 15 ? Fechamento::CaixaPelaAreaDeTrabalho : r < 17 ? Fechamento::QuitDireto : Fechamento::Exit;
}

Mudanca mudanca(const Passo &p)
{
    const uint32_t r = p.a % 20;
    return r < 6 ? Mudanca::Atraso : r < 8 ? Mudanca::Falha : r < 11 ? Mudanca::Trava : r < 14 ? Mudanca::Lixo
            : r < 16 ? Mudanca::Jornada : r < 18 ? Mudanca::Normal : Mudanca::PortaOcupada;
}

Registro registro(const Passo &p)
{
    const uint32_t r = p.a % 10;
    return r < 4 ? Registro::Parado : r < 6 ? Registro::Lento : r < 8 ? Registro::Cheio : Registro::Volta;
}

Servico servico(const Passo &p)
{
    // One call is the one this change is about: late, never answered or
    // failing. The others answer a little late, so that each wait can be
    // caught.
    const uint32_t alvo = p.a % 4;
    const uint32_t modo = (p.a / 4) % 8;
    Servico s;
    RespostaDoServico *respostas[] = {&s.ntp, &s.senha, &s.retirada, &s.ajuste};
    const QStringList *erros[] = {&kErrosNtp, &kErrosSenha, &kErrosRetirada, &kErrosAjuste};
    for (int i = 0; i < 4; ++i)
        respostas[i]->atrasoMs = 150 + int((p.b >> (8 * i)) & 0xff) * 2;
    RespostaDoServico &r = *respostas[alvo];
    if (modo < 5)
        r.atrasoMs = 300 + int(p.c % 1701);
    else if (modo == 5)
        r.atrasoMs = -1;
    else
        r.erro = erros[alvo]->at(int(p.c % uint32_t(erros[alvo]->size())));
    // The withdrawal follows only a password wait that ran out.
    if (alvo == 2) {
        s.senha.atrasoMs = -1;
        s.senha.erro.clear();
    }
    static const char *const polkit[] = {"sim", "sim", "sim", "sim", "sim", "sim", "sim", "nao", "desafio", "dispensado"};
    s.polkit = QLatin1String(alvo == 3 ? "sim" : polkit[(p.c >> 12) % 10]);
    return s;
}

QString descreve(Situacao s)
{
    static const char *const nomes[kSituacoes] = {
        "fechamento ou quit antes de o início fechar a porta",
        "fechamento até 50 ms do início de uma espera",
        "tecla ou clique enquanto uma caixa fecha",
        "fechamento com uma chamada travada",
        "fechamento durante a leitura do NTP",
        "fechamento durante o pedido de senha",
        "fechamento durante a retirada do pedido de senha",
        "fechamento durante o SetTime",
        "registro parado durante um comando",
        "disco cheio durante um comando",
        "fechamento com o registro parado",
        "exit() durante uma espera",
        "clique ou tecla depois de a janela fechar",
        "quit postado logo depois do clique num comando",
    };
    return QString::fromUtf8(nomes[int(s)]);
}

QString descreve(Foco foco)
{
    static const char *const nomes[] = {"livre", "início", "espera", "caixa", "trava", "relógio", "registro", "rajada"};
    return QString::fromUtf8(nomes[int(foco)]);
}

QString descreve(Fechamento f)
{
    static const char *const nomes[] = {"pela área de trabalho", "por \"Sair\"", "pelo quit postado à aplicação",
                                        "de uma caixa pela área de trabalho", "por QCoreApplication::quit()",
                                        "por QCoreApplication::exit()"};
    return QString::fromUtf8(nomes[int(f)]);
}

QString descreve(const Passo &p)
{
    QString d;
    switch (p.tipo) {
    case Tipo::Clique:
        d = p.alvo ? QStringLiteral("clique em %1").arg(QLatin1String(p.alvo))
                   : QStringLiteral("clique no controle habilitado nº %1").arg(p.a);
        break;
    case Tipo::Tecla: d = QStringLiteral("tecla nº %1").arg(p.a); break;
    case Tipo::Acessibilidade: d = QStringLiteral("acessibilidade: pressiona o botão nº %1").arg(p.a); break;
    case Tipo::Aba: d = QStringLiteral("clique na aba %1").arg(p.a % 2); break;
    case Tipo::Fecha: d = QStringLiteral("fecha %1").arg(descreve(fechamento(p))); break;
    case Tipo::Responde: d = QStringLiteral("responde à caixa que estiver aberta (%1)").arg(p.a % 4); break;
    case Tipo::Sim: d = QStringLiteral("\"Sim\" à pergunta que estiver aberta"); break;
    case Tipo::Pausa: d = QStringLiteral("pausa"); break;
    case Tipo::Impressora: {
        static const char *const nomes[] = {"atraso", "falha", "trava", "lixo", "jornada", "normal", "porta ocupada"};
        d = QStringLiteral("impressora: %1").arg(QLatin1String(nomes[int(mudanca(p))]));
        break;
    }
    case Tipo::Disco: {
        static const char *const nomes[] = {"parado", "lento", "cheio", "de volta"};
        d = QStringLiteral("disco do registro: %1").arg(QLatin1String(nomes[int(registro(p))]));
        break;
    }
    case Tipo::Rajada: {
        static const char *const nomes[] = {"fecha e clica em %1", "clica em %1 e posta um quit",
                                            "pressiona %1 (acessibilidade) e fecha"};
        d = QStringLiteral("rajada: %1").arg(QString::fromUtf8(nomes[int(rajada(p))]).arg(QLatin1String(alvoDaRajada(p))));
        break;
    }
    case Tipo::Servico: {
        const Servico s = servico(p);
        const auto um = [](const RespostaDoServico &r) {
            return !r.erro.isEmpty() ? r.erro : r.atrasoMs < 0 ? QStringLiteral("nunca")
                                                                : QStringLiteral("%1 ms").arg(r.atrasoMs);
        };
        d = QStringLiteral("serviço de relógio: NTP %1, senha %2 (%3), retirada %4, SetTime %5")
                    .arg(um(s.ntp), um(s.senha), s.polkit, um(s.retirada), um(s.ajuste));
        break;
    }
    }
    switch (p.gatilho) {
    case Gatilho::Tempo: break;
    case Gatilho::EsperaDaImpressora:
        d += QStringLiteral(", %1 ms depois do início de uma espera pela impressora").arg(p.desvioMs);
        break;
    case Gatilho::EsperaDoSistema:
        d += QStringLiteral(", %1 ms depois de sair a chamada %2 ao serviço de relógio")
                     .arg(p.desvioMs)
                     .arg(QLatin1String(p.membro));
        break;
    case Gatilho::CaixaFechando: d += QStringLiteral(", %1 ms depois de uma caixa ser respondida").arg(p.desvioMs); break;
    }
    return d;
}

} // namespace Tempestade
