// Whatever the printer library writes into the window's buffers, and whatever
// it returns, the window must neither crash nor show anything but its own
// messages. The input is the library's side of one session: connect, open the
// fiscal day, a tick on the main page, a copy of the printer clock into the
// computer's (answered Yes), the LMF, a tick on the Z page, a Z with the chosen
// adjustment, and the disconnect, with a tick of the timer under every box.
//
// Input layout (missing bytes read as 0):
//   [0..1]  little-endian bits: bit i makes function i of InterfaceEpson::Funcoes
//           (in the struct's order) return non-zero; bits 13-15, modulo 5,
//           are what the computer's clock layer answers (0 = set, else a Falha)
//   [2]     Z page: clock adjustment = byte % 3, summer-time choice = byte / 3 % 3
//   then one slot per buffer the library fills, each a length byte followed by
//   the buffer's width of bytes; the library writes the first min(length,
//   width) of them and leaves the rest of the caller's blanks:
//     speed (6), port (1), printer data (110), GT (20),
//     clock (20) x5: connect, main-page tick, clock copy, Z-page tick, Z,
//     fiscal-day data (70) x3: connect, "Abre Jornada", after the Z,
//     the Z's szCRZ (5).
#include "ImpressoraFalsa.h"
#include "InterfaceEpson.h"
#include "RelogioComputador.h"
#include "uPrincipal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace InterfaceEpson;
using ImpressoraFalsa::chamadas;
using ImpressoraFalsa::roteiro;

namespace {

// ---- The input ----------------------------------------------------------------

class Leitor
{
public:
    Leitor(const uint8_t *dados, size_t tamanho) : m_dados(dados), m_tamanho(tamanho) {}

    uint8_t byte() { return m_pos < m_tamanho ? m_dados[m_pos++] : 0; }

    // What the library writes into a buffer of `largura`: empty writes nothing.
    QByteArray escrita(int largura)
    {
        const int n = std::min<int>(byte(), largura);
        QByteArray b(largura, '\0');
        for (int i = 0; i < largura; ++i)
            b[i] = char(byte());
        return b.left(n);
    }

private:
    const uint8_t *m_dados;
    size_t m_tamanho;
    size_t m_pos = 0;
};

// In the table's order, which is the struct's.
#define ECF_NOME(nome) "EPSON_" #nome,
const char *const kNomes[] = {EPSON_FUNCOES(ECF_NOME)};
#undef ECF_NOME

struct Sessao {
    QHash<QString, int32_t> resultados;
    RelogioComputador::Falha falhaRelogio = RelogioComputador::Falha::Nenhuma;
    int ajuste = 0;
    int verao = 2;
    QByteArray velocidade, porta, dados, gt, relogio[5], jornada[3], crz;
};

Sessao le(const uint8_t *bytes, size_t tamanho)
{
    Leitor l(bytes, tamanho);
    Sessao s;
    const unsigned bits = l.byte() | unsigned(l.byte()) << 8;
    for (int i = 0; i < 13; ++i) {
        if (bits & (1u << i))
            s.resultados[QString::fromLatin1(kNomes[i])] = -1 - i;
    }
    s.falhaRelogio = RelogioComputador::Falha((bits >> 13) % 5);
    const uint8_t escolhas = l.byte();
    s.ajuste = escolhas % 3;
    s.verao = escolhas / 3 % 3;
    s.velocidade = l.escrita(kTamVelocidade);
    s.porta = l.escrita(kTamPorta);
    s.dados = l.escrita(kTamDadosImpressora);
    s.gt = l.escrita(kTamGT);
    for (QByteArray &r : s.relogio)
        r = l.escrita(kTamDataHora);
    for (QByteArray &j : s.jornada)
        j = l.escrita(kTamDadosJornada);
    s.crz = l.escrita(kTamCRZ);
    return s;
}

// The buffer as the window reads it: the caller's blanks under what was written.
QString comoLido(const QByteArray &escrito, int largura)
{
    QByteArray b(largura, ' ');
    b.replace(0, escrito.size(), escrito);
    return QString::fromLatin1(b.constData(), b.size());
}

// Worked out here rather than with the window's own text helpers, so that a
// fault in those shows up as a box this harness did not expect.
QString ateNul(const QString &t)
{
    const qsizetype nul = t.indexOf(QChar(0));
    return nul < 0 ? t : t.left(nul);
}

// ---- What the user may see ------------------------------------------------------

[[noreturn]] void falha(const char *oque, const QString &detalhe = QString())
{
    std::fprintf(stderr, "fuzz_respostas: %s: %s\n", oque, detalhe.toUtf8().constData());
    std::abort();
}

// A conversion error as the box shows it: each NUL as the symbol for one.
QString erroInteiro(const QString &campo)
{
    return QStringLiteral("'%1' is not a valid integer value.").arg(campo).replace(QChar(0), QChar(0x2400));
}

QStringList errosDoEstado(const QByteArray &jornada)
{
    return {erroInteiro(comoLido(jornada, kTamDadosJornada).mid(64, 3))};
}

QStringList errosDoRelogio(const QByteArray &relogio)
{
    const QString t = comoLido(relogio, kTamDataHora);
    QStringList e;
    for (const auto &[pos, n] : {std::pair{4, 4}, {2, 2}, {0, 2}, {8, 2}, {10, 2}, {12, 2}})
        e << erroInteiro(t.mid(pos, n));
    return e;
}

QString erroDeHora(const QByteArray &relogio)
{
    // The time as it stands at characters 26-33 of the clock line on screen.
    const QString t = comoLido(relogio, kTamDataHora);
    const QString linha = ateNul(QStringLiteral("Data: ") + t.mid(0, 2) + '/' + t.mid(2, 2) + '/' + t.mid(4, 4)
                                 + QStringLiteral("   Hora: ") + t.mid(8, 2) + ':' + t.mid(10, 2) + ':' + t.mid(12, 2));
    return QStringLiteral("'%1' is not a valid time.").arg(linha.mid(25, 8));
}

const QString kPergunta = QStringLiteral("Seu Computador assumirá a Data e Hora da ECF\nTem certeza que deseja continuar?");

QStringList caixasDoPrograma()
{
    QStringList c{QStringLiteral("Operação Executada Com Sucesso!"), QStringLiteral("Operação não Executada!"),
                  QStringLiteral("Processo efetuado com Sucesso!"), QStringLiteral("Executa"), kPergunta};
    using RelogioComputador::Falha;
    for (Falha f : {Falha::SincronizacaoAutomatica, Falha::PermissaoNegada, Falha::SemServico, Falha::HorarioRecusado})
        c << RelogioComputador::mensagem(f);
    return c;
}

// ---- The program under test ---------------------------------------------------------

struct Ambiente {
    std::unique_ptr<QApplication> app;
    std::unique_ptr<TFrmPrincipal> janela;
    QTimer respondeCaixas;
    QStringList permitidas; // besides the program's fixed boxes, for the step running
    QStringList vistas;
    QStringList fixas;
    PFN_RelatorioFiscal_RZ rzDaFalsa = nullptr;
    QByteArray crz;
    RelogioComputador::Falha falhaRelogio = RelogioComputador::Falha::Nenhuma;
    // ECF_FUZZ_MOSTRA set: each step's calls and boxes go to stderr, to
    // follow one input (a crash's, say) through the session.
    bool mostra = qEnvironmentVariableIsSet("ECF_FUZZ_MOSTRA");

    template<typename T = QWidget> T *controle(const char *nome) const
    {
        T *w = janela->findChild<T *>(QString::fromLatin1(nome));
        if (!w)
            falha("controle ausente", QString::fromLatin1(nome));
        return w;
    }
};

Ambiente *g = nullptr;

int32_t EPSON_STDCALL rzQueEscreve(char *data, char *hora, int32_t verao, char *crz)
{
    const int32_t r = g->rzDaFalsa(data, hora, verao, crz);
    std::memcpy(crz, g->crz.constData(), std::min<qsizetype>(kTamCRZ, g->crz.size()));
    return r;
}

int ajusteDiretoProibido(clockid_t, const struct timespec *)
{
    falha("o relógio real ia ser ajustado");
}

// Looks at the screen as often as the event loop turns: a box is read, judged
// and answered as soon as it is up.
// The window's boxes are not modal to Qt: the one up is the visible one.
QMessageBox *caixaVisivel()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *c = qobject_cast<QMessageBox *>(w); c && c->isVisible())
            return c;
    return nullptr;
}

void examinaCaixas()
{
    QMessageBox *caixa = caixaVisivel();
    if (!caixa || caixa->property("respondida").toBool())
        return;
    caixa->setProperty("respondida", true);
    const QString texto = caixa->text();
    g->vistas << texto;
    if (!g->fixas.contains(texto) && !g->permitidas.contains(texto))
        falha("caixa inesperada", texto + QStringLiteral(" | aceitas: ") + g->permitidas.join(QStringLiteral(" | ")));
    // The window's timer goes on under a box: one tick while it is up.
    QMetaObject::invokeMethod(g->controle<QTimer>("Timer1"), "timeout");
    QAbstractButton *b = caixa->button(QMessageBox::Yes);
    if (!b)
        b = caixa->defaultButton() ? static_cast<QAbstractButton *>(caixa->defaultButton()) : caixa->buttons().value(0);
    if (!b)
        falha("caixa sem botão", texto);
    b->click();
}

void silencio(QtMsgType tipo, const QMessageLogContext &, const QString &texto)
{
    if (tipo == QtFatalMsg)
        falha("qFatal", texto);
}

// ---- Checks after each step -------------------------------------------------------------

bool portaAberta()
{
    bool aberta = false;
    for (const QString &c : chamadas()) {
        if (c == QLatin1String("EPSON_Serial_Abrir_PortaAD"))
            aberta = aberta || roteiro().resultado.value(c, 0) == 0;
        else if (c == QLatin1String("EPSON_Serial_Fechar_Porta"))
            aberta = false;
    }
    return aberta;
}

void confere(const char *passo)
{
    const bool aberta = portaAberta();
    const QString botao = g->controle<QAbstractButton>("bAtivar")->text();
    const QString status = g->controle<QLabel>("lbStatus")->text();
    if (botao != (aberta ? QLatin1String("Desativar") : QLatin1String("Ativar"))
        || status != (aberta ? QLatin1String("Ativado") : QLatin1String("Desativado")))
        falha(passo, QStringLiteral("porta %1, botão %2, indicador %3").arg(aberta).arg(botao, status));
    if (QGuiApplication::overrideCursor())
        falha(passo, QStringLiteral("cursor de espera ficou"));
    if (caixaVisivel())
        falha(passo, QStringLiteral("caixa ficou aberta"));
    if (!g->controle("PnLMFData")->isHidden())
        falha(passo, QStringLiteral("painel da LMF ficou aberto"));
    for (const char *b : {"bAtivar", "BtLeituraX", "btLMFData", "BtCancelarCupom", "BtCancComprovante", "btSair"}) {
        if (!g->controle(b)->isEnabled())
            falha(passo, QStringLiteral("%1 ficou desabilitado").arg(QLatin1String(b)));
    }
}

// Runs one step with these conversion errors also accepted; returns the boxes seen.
template<typename F> QStringList passo(const char *nome, QStringList permitidas, F &&acao)
{
    g->permitidas = std::move(permitidas);
    g->vistas.clear();
    const qsizetype antes = chamadas().size();
    acao();
    if (g->mostra) {
        std::fprintf(stderr, "%s\n  chamadas: %s\n  caixas: %s\n", nome,
                     chamadas().mid(antes).join(QStringLiteral(", ")).toUtf8().constData(),
                     g->vistas.join(QStringLiteral(" | ")).toUtf8().constData());
    }
    confere(nome);
    return g->vistas;
}

void clica(const char *nome)
{
    g->controle<QAbstractButton>(nome)->click();
}

void tique()
{
    QMetaObject::invokeMethod(g->controle<QTimer>("Timer1"), "timeout");
}

// The same window for every input, put back as a fresh one stands before the
// first click.
void recomeca()
{
    ImpressoraFalsa::instala();
    if (g->controle<QAbstractButton>("bAtivar")->text() != QLatin1String("Ativar"))
        clica("bAtivar");
    g->controle<QTabWidget>("PGPrincipal")->setCurrentIndex(0);
    g->controle("BtnReducaoZ")->setEnabled(false);
    g->controle<QRadioButton>("RgAjustaHorarioVerao_2")->setChecked(true);
    g->controle<QRadioButton>("RgAjustaHorario_0")->setChecked(true);
    for (const char *l : {"lbDataHoraECF", "lbDataHoraMicro"})
        g->controle<QLabel>(l)->setText(QStringLiteral("Data:        Hora:"));
    iRetorno = 0;
    chamadas().clear();
    g->rzDaFalsa = funcoes().RelatorioFiscal_RZ;
    funcoes().RelatorioFiscal_RZ = rzQueEscreve;
}

} // namespace

// Fontconfig drops the patterns it builds while Qt first looks up the window's
// fonts; that is the system library's own, not the program's.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(silencio);
    static int qargc = 1;
    static char *qargv[] = {(*argv)[0], nullptr};
    Q_UNUSED(argc);

    g = new Ambiente;
    g->app = std::make_unique<QApplication>(qargc, qargv);
    g->fixas = caixasDoPrograma();
    RelogioComputador::detalhe::trocaAjusteDireto(ajusteDiretoProibido);
    RelogioComputador::detalhe::trocaAjustador([](const QDateTime &, const QElapsedTimer &) {
        return RelogioComputador::Resultado{g->falhaRelogio, QStringLiteral("relógio substituído")};
    });

    ImpressoraFalsa::instala();
    g->janela = std::make_unique<TFrmPrincipal>();
    g->controle<QTimer>("Timer1")->stop();
    g->janela->show();
    g->respondeCaixas.setInterval(0);
    QObject::connect(&g->respondeCaixas, &QTimer::timeout, examinaCaixas);
    g->respondeCaixas.start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *dados, size_t tamanho)
{
    const Sessao s = le(dados, tamanho);
    recomeca();
    roteiro().resultado = s.resultados;
    roteiro().velocidade = s.velocidade;
    roteiro().porta = s.porta;
    roteiro().dados = s.dados;
    roteiro().gt = s.gt;
    g->crz = s.crz;
    g->falhaRelogio = s.falhaRelogio;

    roteiro().dataHora = s.relogio[0];
    roteiro().jornada = s.jornada[0];
    passo("conecta", errosDoEstado(s.jornada[0]), [] { clica("bAtivar"); });

    roteiro().jornada = s.jornada[1];
    passo("abre jornada", errosDoEstado(s.jornada[1]), [] { clica("btnAbreJornada"); });

    roteiro().dataHora = s.relogio[1];
    passo("tique principal", {}, [] { tique(); });

    roteiro().dataHora = s.relogio[2];
    passo("copia relógio", errosDoRelogio(s.relogio[2]), [] { clica("Button1"); });

    passo("LMF", {}, [] {
        clica("btLMFData");
        if (!g->controle("PnLMFData")->isHidden())
            clica("BitBtn2");
    });

    roteiro().dataHora = s.relogio[3];
    passo("tique redução Z", {}, [] {
        g->controle<QTabWidget>("PGPrincipal")->setCurrentIndex(1);
        tique();
    });

    roteiro().dataHora = s.relogio[4];
    roteiro().jornada = s.jornada[2];
    g->controle<QRadioButton>(qPrintable(QStringLiteral("RgAjustaHorarioVerao_%1").arg(s.verao)))->click();
    g->controle<QRadioButton>(qPrintable(QStringLiteral("RgAjustaHorario_%1").arg(s.ajuste)))->click();
    const qsizetype antesDaZ = chamadas().size();
    const QString erroHora = erroDeHora(s.relogio[4]);
    const QStringList caixasZ = passo("redução Z", errosDoEstado(s.jornada[2]) << erroHora,
                                      [] { clica("btnTirarReducaoZ"); });
    // Off the Z page exactly when the reduction went out; the time it sends
    // is always six digits.
    const int pagina = g->controle<QTabWidget>("PGPrincipal")->currentIndex();
    if ((pagina == 1) != caixasZ.contains(erroHora))
        falha("redução Z", QStringLiteral("página %1, caixas %2").arg(pagina).arg(caixasZ.join(" | ")));
    static const QRegularExpression horaEnviada[] = {
        QRegularExpression(QStringLiteral("^EPSON_RelatorioFiscal_RZ\\(,\\d{6},0,")),
        QRegularExpression(QStringLiteral("^EPSON_RelatorioFiscal_RZ\\(,\\d{6},1,")),
        QRegularExpression(QStringLiteral("^EPSON_RelatorioFiscal_RZ\\(,\\d{6},2,")),
    };
    for (const QString &c : chamadas().mid(antesDaZ)) {
        if (c.startsWith(QLatin1String("EPSON_RelatorioFiscal_RZ(")) && !horaEnviada[s.verao].match(c).hasMatch())
            falha("redução Z", c);
    }

    g->controle<QTabWidget>("PGPrincipal")->setCurrentIndex(0);
    passo("desconecta", {}, [] {
        if (g->controle<QAbstractButton>("bAtivar")->text() == QLatin1String("Desativar"))
            clica("bAtivar");
    });
    return 0;
}
