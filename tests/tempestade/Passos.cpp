#include "Passos.h"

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
    bool chance(uint32_t porCento) { return ate(100) < porCento; }

private:
    std::mt19937_64 m_gerador;
};

struct Peso {
    Tipo tipo;
    uint32_t peso;
};

// A click, a key or an answer most of the time; a close now and then, so that
// half the sessions end on one drawn among the others.
const Peso kPesos[] = {
    {Tipo::Clique, 26}, {Tipo::Tecla, 20},     {Tipo::Acessibilidade, 7}, {Tipo::Aba, 6},
    {Tipo::Fecha, 4},   {Tipo::Responde, 16},  {Tipo::Pausa, 6},          {Tipo::Impressora, 15},
};

const char *const kBotoes[] = {
    "bAtivar", "BtLeituraX", "btLMFData", "BtCancelarCupom", "BtCancComprovante", "btnAbreJornada",
    "Button1", "BtnReducaoZ", "btSair", "BitBtn1", "BitBtn2", "btnTirarReducaoZ",
};

Tipo sorteiaTipo(Sorteio &s)
{
    uint32_t total = 0;
    for (const Peso &p : kPesos)
        total += p.peso;
    uint32_t r = s.ate(total);
    for (const Peso &p : kPesos) {
        if (r < p.peso)
            return p.tipo;
        r -= p.peso;
    }
    return Tipo::Pausa;
}

} // namespace

uint64_t sementeDaSessao(uint64_t semente, int indice)
{
    // splitmix64: neighbouring sessions get unrelated seeds.
    uint64_t z = semente + 0x9E3779B97F4A7C15ull * uint64_t(indice + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

Roteiro sorteia(uint64_t semente)
{
    Sorteio s(semente);
    Roteiro r;
    // A slow start-up now and then: the close during it must not wait for it.
    if (s.chance(25))
        r.atrasoInicialMs = int(s.ate(3001));
    // Most sessions connect first, once the start-up is over (mostly), so
    // that the commands have a printer to talk to.
    if (s.chance(60)) {
        Passo espera;
        espera.intervaloMs = int(s.ate(700));
        Passo ativar;
        ativar.tipo = Tipo::Clique;
        ativar.alvo = "bAtivar";
        ativar.intervaloMs = int(s.ate(300));
        r.passos << espera << ativar;
    }
    const uint32_t n = 1 + s.ate(24);
    for (uint32_t i = 0; i < n; ++i) {
        Passo p;
        p.tipo = sorteiaTipo(s);
        p.a = s.bruto();
        p.b = s.bruto();
        p.c = s.bruto();
        if (p.tipo == Tipo::Clique && p.c % 5 < 2)
            p.alvo = kBotoes[p.b % (sizeof kBotoes / sizeof *kBotoes)];
        // Mostly quick, as a hurried user: that is where the orders no one
        // tried are.
        p.intervaloMs = s.chance(70) ? int(s.ate(120)) : int(s.ate(700));
        if (p.tipo == Tipo::Pausa)
            p.intervaloMs = int(s.ate(2500));
        r.passos << p;
    }
    r.fechamentoFinal = Fechamento(s.ate(3));
    return r;
}

Fechamento fechamento(const Passo &p)
{
    const uint32_t r = p.a % 10;
    return r < 4 ? Fechamento::AreaDeTrabalho : r < 7 ? Fechamento::Sair : r < 9 ? Fechamento::Quit
                                                                             : Fechamento::CaixaPelaAreaDeTrabalho;
}

Mudanca mudanca(const Passo &p)
{
    const uint32_t r = p.a % 20;
    return r < 6 ? Mudanca::Atraso : r < 9 ? Mudanca::Falha : r < 11 ? Mudanca::Trava
            : r < 14 ? Mudanca::Lixo : r < 17 ? Mudanca::Jornada : Mudanca::Normal;
}

QString descreve(const Passo &p)
{
    switch (p.tipo) {
    case Tipo::Clique:
        return p.alvo ? QStringLiteral("clique em %1").arg(QLatin1String(p.alvo))
                      : QStringLiteral("clique no controle habilitado nº %1").arg(p.a);
    case Tipo::Tecla: return QStringLiteral("tecla nº %1").arg(p.a);
    case Tipo::Acessibilidade: return QStringLiteral("acessibilidade: pressiona o botão nº %1").arg(p.a);
    case Tipo::Aba: return QStringLiteral("clique na aba %1").arg(p.a % 2);
    case Tipo::Fecha: {
        static const char *const nomes[] = {"pela área de trabalho", "por \"Sair\"", "pelo quit da aplicação",
                                            "de uma caixa pela área de trabalho"};
        return QStringLiteral("fecha %1").arg(QString::fromUtf8(nomes[int(fechamento(p))]));
    }
    case Tipo::Responde: return QStringLiteral("responde à caixa que estiver aberta (%1)").arg(p.a % 4);
    case Tipo::Pausa: return QStringLiteral("pausa");
    case Tipo::Impressora: {
        static const char *const nomes[] = {"atraso", "falha", "trava", "lixo", "jornada", "normal"};
        return QStringLiteral("impressora: %1").arg(QLatin1String(nomes[int(mudanca(p))]));
    }
    }
    return QString();
}

} // namespace Tempestade
