// What the program costs. Every figure is taken against a baseline measured
// side by side in the same run, or is a per-call cost repeated enough times to
// take its median, because other builds share this machine's cores.
//
// What depends on a fresh process (the first show, the peak memory, the idle
// CPU) runs in child processes of this same binary, started with --filho; the
// per-call costs run in this process.
#include "InterfaceEpson.h"
#include "mediana.h"
#include "RegistroChamadas.h"
#include "uPrincipal.h"

// The stand-in's own model, only to write a printer with a long fiscal memory.
#include "Armazenamento.h"
#include "Estado.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kLargura = 612;
constexpr int kAltura = 467;

int64_t agoraNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

void saida(const QString &texto)
{
    std::fputs(texto.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void erro(const QString &texto)
{
    std::fputs((texto + QLatin1Char('\n')).toUtf8().constData(), stderr);
}

// Counts the paint events widgets receive, anywhere in the application.
class ContaPinturas : public QObject
{
public:
    ContaPinturas() { qApp->installEventFilter(this); }
    int pinturas = 0;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && o->isWidgetType())
            ++pinturas;
        return false;
    }
};

// Spins the event loop without sleeping (a poll interval would round every
// figure up to it) until the window is exposed and painted past
// `pinturasAntes`, then once more for whatever the painting posted.
bool esperaPintada(QWidget &w, const ContaPinturas &c, int pinturasAntes)
{
    const int64_t limite = agoraNs() + 10'000'000'000;
    while (!(w.windowHandle() && w.windowHandle()->isExposed() && c.pinturas > pinturasAntes)) {
        if (agoraNs() > limite) {
            erro(QStringLiteral("A janela não foi pintada em 10 s."));
            return false;
        }
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    return true;
}

bool carregaImpressora()
{
    const InterfaceEpson::ResultadoCarga carga = InterfaceEpson::carregar();
    if (!carga.ok)
        erro(InterfaceEpson::mensagemFalhaCarga(carga)
             + QStringLiteral("\nAponte LD_LIBRARY_PATH para a pasta da impressora simulada "
                              "(scripts/bench.sh faz isso)."));
    return carga.ok;
}

template<typename T = QWidget> T *controle(QWidget &janela, const char *nome)
{
    T *w = janela.findChild<T *>(QString::fromLatin1(nome));
    if (!w)
        qFatal("controle %s não encontrado", nome);
    return w;
}

bool conectado(TFrmPrincipal &janela)
{
    return controle<QAbstractButton>(janela, "bAtivar")->text() == QLatin1String("Desativar");
}

// A click on the connect toggle and the repaint it causes.
void clicaAtivar(TFrmPrincipal &janela)
{
    QTest::mouseClick(controle<QAbstractButton>(janela, "bAtivar"), Qt::LeftButton);
    QCoreApplication::processEvents();
}

bool conecta(TFrmPrincipal &janela)
{
    if (!conectado(janela))
        clicaAtivar(janela);
    if (!conectado(janela)) {
        erro(QStringLiteral("A impressora simulada não conectou."));
        return false;
    }
    return true;
}

void desconecta(TFrmPrincipal &janela)
{
    if (conectado(janela))
        clicaAtivar(janela);
}

// The real event loop for `ms`. Its own loop, not the application's: since
// Qt 6, QCoreApplication::quit() closes every window first, as a user's quit
// would, and the window's close disconnects the printer, waiting behind the
// read still out and taking the input of that moment, as "Sair" does.
void rodaLaco(int ms)
{
    QEventLoop laco;
    QTimer::singleShot(ms, Qt::PreciseTimer, &laco, &QEventLoop::quit);
    laco.exec();
}

qint64 picoMemoriaKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &linha : status.readAll().split('\n'))
        if (linha.startsWith("VmHWM:"))
            return linha.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

int64_t cpuNs()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    const auto ns = [](const timeval &t) { return int64_t(t.tv_sec) * 1'000'000'000 + int64_t(t.tv_usec) * 1000; };
    return ns(r.ru_utime) + ns(r.ru_stime);
}

// A clock line shaped like the program's.
QString textoRelogio()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("'Data: 'dd/MM/yyyy'   Hora: 'HH:mm:ss"));
}

// The three windows the first show compares.
enum class Tipo { Janela, Nua, Rotulo };

std::unique_ptr<QWidget> criaJanela(Tipo tipo)
{
    if (tipo == Tipo::Janela)
        return std::make_unique<TFrmPrincipal>();
    auto w = std::make_unique<QWidget>();
    w->resize(kLargura, kAltura);
    if (tipo == Tipo::Rotulo) {
        auto *rotulo = new QLabel(textoRelogio(), w.get());
        rotulo->move(12, 227);
        rotulo->adjustSize();
    }
    return w;
}

// Construction and first show until painted.
int64_t medeExibicao(Tipo tipo)
{
    ContaPinturas pinturas;
    const int64_t t0 = agoraNs();
    std::unique_ptr<QWidget> w = criaJanela(tipo);
    w->show();
    if (!esperaPintada(*w, pinturas, 0))
        return -1;
    return agoraNs() - t0;
}

// ---- child processes -------------------------------------------------------
// Each prints one line of "chave=valor" pairs on stdout.

// In a process that has only its application object and, for the program's
// window, the printer library that the program loads before it.
int filhoExibicao(Tipo tipo)
{
    if (tipo == Tipo::Janela && !carregaImpressora())
        return 1;
    const int64_t ns = medeExibicao(tipo);
    if (ns < 0)
        return 1;
    saida(QStringLiteral("ns=%1\n").arg(ns));
    return 0;
}

// The program's run up to its first clock ticks on the stand-in: library,
// window, connect, a second of the event loop. The bare window gets the same
// second.
int filhoMemoria(bool programa)
{
    if (programa && !carregaImpressora())
        return 1;
    ContaPinturas pinturas;
    std::unique_ptr<QWidget> w = criaJanela(programa ? Tipo::Janela : Tipo::Nua);
    w->show();
    if (!esperaPintada(*w, pinturas, 0) || (programa && !conecta(*static_cast<TFrmPrincipal *>(w.get()))))
        return 1;
    rodaLaco(1100);
    saida(QStringLiteral("kib=%1\n").arg(picoMemoriaKiB()));
    return 0;
}

// CPU over `segundos` of the real event loop. The program: connected, with the
// window's own 1000 ms timer. The reference, run at the same time: a bare
// window whose one label shows the computer's clock, a new text every second,
// the least any window with a ticking clock can do.
int filhoOcioso(bool programa, int segundos)
{
    if (programa && !carregaImpressora())
        return 1;
    ContaPinturas pinturas;
    std::unique_ptr<QWidget> w = criaJanela(programa ? Tipo::Janela : Tipo::Rotulo);
    w->show();
    if (!esperaPintada(*w, pinturas, 0) || (programa && !conecta(*static_cast<TFrmPrincipal *>(w.get()))))
        return 1;
    QTimer *timer;
    if (programa) {
        timer = controle<QTimer>(*w, "Timer1");
    } else {
        timer = new QTimer(w.get());
        timer->setInterval(1000);
        auto *rotulo = w->findChild<QLabel *>();
        QObject::connect(timer, &QTimer::timeout, rotulo, [rotulo] { rotulo->setText(textoRelogio()); });
        timer->start();
    }
    int tiques = 0;
    QObject::connect(timer, &QTimer::timeout, [&] { ++tiques; });
    const int pinturasAntes = pinturas.pinturas;
    const int64_t cpu0 = cpuNs();
    const int64_t t0 = agoraNs();
    rodaLaco(segundos * 1000);
    const int64_t cpu1 = cpuNs();
    const int64_t t1 = agoraNs();
    saida(QStringLiteral("cpu_ns=%1 parede_ns=%2 tiques=%3 pinturas=%4\n")
                  .arg(cpu1 - cpu0).arg(t1 - t0).arg(tiques).arg(pinturas.pinturas - pinturasAntes));
    return 0;
}

// ---- the parent ------------------------------------------------------------

struct ResultadoFilho {
    QMap<QString, double> valores;
    double primeiraSaidaNs = 0;  // from the start of the process to its line
};

// This binary run with --filho.
class Filho
{
public:
    explicit Filho(const QStringList &argumentos) : argumentos_(argumentos)
    {
        processo_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        inicio_ = agoraNs();
        processo_.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--filho")} + argumentos);
    }

    std::optional<ResultadoFilho> espera(int limiteMs)
    {
        ResultadoFilho r;
        QByteArray texto;
        while (!texto.contains('\n') && processo_.waitForReadyRead(limiteMs))
            texto += processo_.readAllStandardOutput();
        r.primeiraSaidaNs = double(agoraNs() - inicio_);
        const bool terminou = processo_.waitForFinished(limiteMs);
        texto += processo_.readAllStandardOutput();
        if (!terminou || processo_.exitStatus() != QProcess::NormalExit || processo_.exitCode() != 0
            || !texto.contains('=')) {
            erro(QStringLiteral("O processo filho \"%1\" falhou.").arg(argumentos_.join(QLatin1Char(' '))));
            processo_.kill();
            processo_.waitForFinished();
            return std::nullopt;
        }
        for (const QByteArray &par : texto.trimmed().split('\n').last().split(' ')) {
            const int igual = par.indexOf('=');
            if (igual > 0)
                r.valores.insert(QString::fromLatin1(par.left(igual)), par.mid(igual + 1).toDouble());
        }
        return r;
    }

private:
    const QStringList argumentos_;
    QProcess processo_;
    int64_t inicio_ = 0;
};

std::optional<ResultadoFilho> rodaFilho(const QStringList &argumentos, int limiteMs)
{
    return Filho(argumentos).espera(limiteMs);
}

QString numero(double v, int casas)
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(v, 'f', casas);
}

QString ms(double ns) { return numero(ns / 1e6, 2) + QStringLiteral(" ms"); }
QString us(double ns) { return numero(ns / 1e3, 1) + QStringLiteral(" µs"); }
QString mib(double kib) { return numero(kib / 1024, 1) + QStringLiteral(" MiB"); }
QString vezes(double r) { return numero(r, 2) + QStringLiteral("x"); }

struct Linha {
    QString medida;
    QString valor;
    QString meta;
    std::optional<bool> atingida;  // empty for a line that only explains the one above
};

void imprimeTabela(const std::vector<Linha> &linhas)
{
    const QString cab[] = {QStringLiteral("Medida"), QStringLiteral("Valor"), QStringLiteral("Meta"),
                           QStringLiteral("Atingida")};
    qsizetype largura[3] = {cab[0].size(), cab[1].size(), cab[2].size()};
    for (const Linha &l : linhas) {
        largura[0] = std::max<qsizetype>(largura[0], l.medida.size());
        largura[1] = std::max<qsizetype>(largura[1], l.valor.size());
        largura[2] = std::max<qsizetype>(largura[2], l.meta.size());
    }
    const auto linha = [&](const QString &a, const QString &b, const QString &c, const QString &d) {
        saida(a.leftJustified(largura[0]) + QStringLiteral(" | ") + b.leftJustified(largura[1])
              + QStringLiteral(" | ") + c.leftJustified(largura[2]) + QStringLiteral(" | ") + d
              + QStringLiteral("\n"));
    };
    saida(QStringLiteral("\n"));
    linha(cab[0], cab[1], cab[2], cab[3]);
    linha(QString(largura[0], QChar(u'-')), QString(largura[1], QChar(u'-')), QString(largura[2], QChar(u'-')),
          QStringLiteral("--------"));
    for (const Linha &l : linhas)
        linha(l.medida, l.valor, l.meta,
              l.atingida ? (*l.atingida ? QStringLiteral("sim") : QStringLiteral("não")) : QString());
}

// A printer whose fiscal memory holds `reducoes` Z reductions, one a day up to
// yesterday, its day closed: what the state file of a printer in use for that
// many days looks like.
bool gravaImpressoraUsada(const QString &pasta, int reducoes)
{
    using namespace simulador;
    EstadoImpressora e = estadoDeFabrica();
    const Instante hoje = inicioDoDia(instanteLocalAgora());
    for (int i = 1; i <= reducoes; ++i) {
        RegistroMF r;
        r.crz = i;
        r.coo = 3 * i;
        r.movimento = hoje - Instante(reducoes - i + 1) * kSegundosPorDia;
        r.emissao = r.movimento + 23 * 3600;
        r.vendaBruta = 150000;
        r.gt = int64_t(i) * r.vendaBruta;
        r.naoFiscal = 2000;
        e.memoriaFiscal.push_back(r);
    }
    e.coo = 3 * reducoes;
    e.gt = int64_t(reducoes) * 150000;
    return QDir().mkpath(pasta)
            && armazenamento::gravarAtomico(
                    armazenamento::caminho(QFile::encodeName(pasta).toStdString(), armazenamento::kArquivoEstado),
                    serializar(e));
}

// A printer that takes `atrasoMs` over every operation, as a real one does
// over a long report.
bool gravaImpressoraLenta(const QString &pasta, int atrasoMs)
{
    using namespace simulador;
    EstadoImpressora e = estadoDeFabrica();
    e.atrasoMs = atrasoMs;
    return QDir().mkpath(pasta)
            && armazenamento::gravarAtomico(
                    armazenamento::caminho(QFile::encodeName(pasta).toStdString(), armazenamento::kArquivoEstado),
                    serializar(e));
}

// The worst lateness of a 10 ms timer on the window's thread while `chamada`
// runs, from a moment before it to a moment after.
int64_t piorAtrasoNs(const std::function<int32_t()> &chamada, int32_t &resultado)
{
    constexpr int64_t kIntervaloNs = 10'000'000;
    std::vector<int64_t> disparos;
    QTimer relogio;
    relogio.setTimerType(Qt::PreciseTimer);
    relogio.setInterval(int(kIntervaloNs / 1'000'000));
    QObject::connect(&relogio, &QTimer::timeout, [&] { disparos.push_back(agoraNs()); });
    QEventLoop laco;
    QTimer::singleShot(100, [&] {
        resultado = chamada();
        QTimer::singleShot(100, &laco, &QEventLoop::quit);
    });
    relogio.start();
    laco.exec();
    relogio.stop();
    int64_t pior = 0;
    for (size_t i = 1; i < disparos.size(); ++i)
        pior = std::max(pior, disparos[i] - disparos[i - 1] - kIntervaloNs);
    return pior;
}

struct Parametros {
    int ocioso = 60;         // seconds
    int processos = 11;      // rounds of child processes for the first show
    int repeticoes = 2000;   // ticks; connects are a tenth of it
};

class Medidas
{
public:
    Medidas(const Parametros &par, const QString &pasta) : par_(par), pasta_(pasta) {}
    int executa();

private:
    void primeiraExibicao();
    void memoria();
    void noProcesso();
    void ocioso();
    void chamadaLonga();
    void registro();
    void leiturasLentas();
    void linha(const QString &medida, const QString &valor, const QString &meta = {},
               std::optional<bool> atingida = std::nullopt)
    {
        tabela_.push_back({medida, valor, meta, atingida});
    }

    const Parametros par_;
    const QString pasta_;
    std::vector<Linha> tabela_;
    bool falhou_ = false;
    static constexpr int kLimiteFilhoMs = 60'000;
};

void Medidas::primeiraExibicao()
{
    saida(QStringLiteral("Primeira exibição: %1 rodadas de 3 processos...\n").arg(par_.processos));
    struct Caso { const char *nome; std::vector<double> ns, lancamento; };
    Caso casos[] = {{"janela", {}, {}}, {"nua", {}, {}}, {"rotulo", {}, {}}};
    std::vector<double> razoes;
    for (int i = 0; i < par_.processos && !falhou_; ++i) {
        // Each round starts with another of the three, so that no one always
        // runs right after the same neighbour.
        for (int k = 0; k < 3 && !falhou_; ++k) {
            Caso &c = casos[(i + k) % 3];
            const auto r = rodaFilho({QStringLiteral("exibicao"), QString::fromLatin1(c.nome)}, kLimiteFilhoMs);
            if (!r) {
                falhou_ = true;
                break;
            }
            c.ns.push_back(r->valores.value(QStringLiteral("ns")));
            c.lancamento.push_back(r->primeiraSaidaNs);
        }
        if (!falhou_)
            razoes.push_back(casos[0].ns.back() / casos[1].ns.back());
    }
    if (falhou_)
        return;
    const double razao = mediana(razoes);
    linha(QStringLiteral("Construção e primeira exibição (janela do programa / QWidget nu)"), vezes(razao),
          QStringLiteral("≤ 1,25x"), razao <= 1.25);
    linha(QStringLiteral("  janela do programa"), ms(mediana(casos[0].ns)));
    linha(QStringLiteral("  QWidget nu 612x467"), ms(mediana(casos[1].ns)));
    linha(QStringLiteral("  QWidget 612x467 com um QLabel de texto"), ms(mediana(casos[2].ns)));
    linha(QStringLiteral("  janela do programa / QWidget com um QLabel"),
          vezes(mediana(casos[0].ns) / mediana(casos[2].ns)));
    linha(QStringLiteral("  do início do processo à pintura: programa / QWidget nu"),
          vezes(mediana(casos[0].lancamento) / mediana(casos[1].lancamento)));
    linha(QStringLiteral("  do início do processo à pintura: programa"), ms(mediana(casos[0].lancamento)));
    linha(QStringLiteral("  do início do processo à pintura: QWidget nu"), ms(mediana(casos[1].lancamento)));

    // The same show once fonts, styles and pictures are loaded: what the
    // window itself costs, without what any first window with text pays.
    std::vector<double> janela, nua;
    for (int i = 0; i < 21; ++i) {
        for (const bool primeiroJanela : {i % 2 == 0, i % 2 != 0}) {
            const int64_t ns = medeExibicao(primeiroJanela ? Tipo::Janela : Tipo::Nua);
            if (ns < 0) {
                falhou_ = true;
                return;
            }
            (primeiroJanela ? janela : nua).push_back(double(ns));
        }
    }
    linha(QStringLiteral("  de novo no mesmo processo: programa / QWidget nu"),
          vezes(mediana(janela) / mediana(nua)));
    linha(QStringLiteral("  de novo no mesmo processo: programa"), ms(mediana(janela)));
}

void Medidas::memoria()
{
    saida(QStringLiteral("Pico de memória: 3 pares de processos...\n"));
    std::vector<double> programa, nua, diferencas;
    for (int i = 0; i < 3 && !falhou_; ++i) {
        const auto a = rodaFilho({QStringLiteral("memoria"), QStringLiteral("programa")}, kLimiteFilhoMs);
        const auto b = rodaFilho({QStringLiteral("memoria"), QStringLiteral("nua")}, kLimiteFilhoMs);
        if (!a || !b) {
            falhou_ = true;
            return;
        }
        programa.push_back(a->valores.value(QStringLiteral("kib")));
        nua.push_back(b->valores.value(QStringLiteral("kib")));
        diferencas.push_back(programa.back() - nua.back());
    }
    const double d = mediana(diferencas);
    linha(QStringLiteral("Pico de memória VmHWM (programa conectado - QWidget nu)"), mib(d),
          QStringLiteral("≤ 10 MiB"), d <= 10 * 1024);
    linha(QStringLiteral("  programa conectado"), mib(mediana(programa)));
    linha(QStringLiteral("  QWidget nu"), mib(mediana(nua)));
}

struct Tiques {
    double ns = 0;            // median of the program's ticks
    double pinturas = 0;      // widgets painted per tick
    double nsReferencia = 0;  // median of the reference's, when asked for
};

// Ticks of the window's own timer, each with the answer of its read and the
// repaint it causes, counted on the window's thread alone. With
// `referencia`, each is followed by the same new text given to that label
// alone in a bare window: what any clock label costs, side by side.
bool mideTiques(TFrmPrincipal &j, const ContaPinturas &pinturas, int repeticoes, QLabel *referencia, Tiques &t)
{
    auto *timer = controle<QTimer>(j, "Timer1");
    auto *rotulo = controle<QLabel>(j, "lbDataHora");
    // A real tick always shows a new second; another text put there first
    // makes every measured tick repaint the label too.
    const QString outraHora = QStringLiteral("Data: 00/00/0000   Hora: 00:00:00");
    std::vector<double> ns, nsReferencia;
    int pinturasTiques = 0;
    for (int i = 0; i < repeticoes; ++i) {
        rotulo->setText(outraHora);
        QCoreApplication::processEvents();
        const int antes = pinturas.pinturas;
        // The window's thread hands the read over and goes on; the printer
        // thread's time in between is not the window's.
        const int64_t t0 = agoraNs();
        QMetaObject::invokeMethod(timer, "timeout");
        const int64_t t1 = agoraNs();
        InterfaceEpson::aguardaSegundoPlano();
        const int64_t t2 = agoraNs();
        // The answer, then the repaint its new text asked for.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const int64_t t3 = agoraNs();
        pinturasTiques += pinturas.pinturas - antes;
        ns.push_back(double((t1 - t0) + (t3 - t2)));
        if (rotulo->text() == outraHora) {
            erro(QStringLiteral("O tique não mostrou a hora da impressora."));
            return false;
        }

        if (referencia) {
            referencia->setText(outraHora);
            QCoreApplication::processEvents();
            const int64_t r0 = agoraNs();
            referencia->setText(rotulo->text());
            QCoreApplication::processEvents();
            nsReferencia.push_back(double(agoraNs() - r0));
        }
    }
    t.ns = mediana(ns);
    t.pinturas = double(pinturasTiques) / repeticoes;
    t.nsReferencia = mediana(nsReferencia);
    return true;
}

std::string arquivoEstado(const QString &pasta)
{
    return simulador::armazenamento::caminho(QFile::encodeName(pasta).toStdString(),
                                             simulador::armazenamento::kArquivoEstado);
}

// Whether the stand-in reuses what it last read of this folder's state: only
// once the file has gone unchanged for a while (armazenamento::assentada()).
bool assentado(const QString &pasta)
{
    using namespace simulador::armazenamento;
    return assentada(identidade(arquivoEstado(pasta)));
}

// The state file as nearly every tick finds it: last written by a command more
// than a moment ago.
bool esperaAssentar(const QString &pasta)
{
    const int64_t limite = agoraNs() + 10'000'000'000;
    while (!assentado(pasta)) {
        if (agoraNs() > limite) {
            erro(QStringLiteral("O arquivo de estado em %1 não assentou em 10 s.").arg(pasta));
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

bool conectaEm(TFrmPrincipal &j, const QString &pasta)
{
    qputenv("ECF_SIMULADOR_DIR", QFile::encodeName(pasta));  // read at each opening
    return conecta(j);
}

void Medidas::noProcesso()
{
    const int conexoes = std::max(1, par_.repeticoes / 10);
    saida(QStringLiteral("No processo: %1 conexões, %2 tiques...\n").arg(conexoes).arg(par_.repeticoes));
    const QString nova = qEnvironmentVariable("ECF_SIMULADOR_DIR");

    // Printers in use for a year and for their whole fiscal memory: the state
    // file grows by one record a day.
    const int usos[] = {365, simulador::kCRZMaximo};
    for (const int reducoes : usos) {
        const QString pasta = pasta_ + QStringLiteral("/usada-%1").arg(reducoes);
        if (!gravaImpressoraUsada(pasta, reducoes)) {
            erro(QStringLiteral("Não foi possível gravar a impressora de teste em %1.").arg(pasta));
            falhou_ = true;
            return;
        }
    }

    ContaPinturas pinturas;
    TFrmPrincipal j;
    controle<QTimer>(j, "Timer1")->stop();  // every tick is one given below
    j.show();
    if (!esperaPintada(j, pinturas, 0)) {
        falhou_ = true;
        return;
    }

    std::vector<double> ns;
    int pinturasConexao = 0;
    for (int i = 0; i < conexoes; ++i) {
        const int antes = pinturas.pinturas;
        const int64_t t0 = agoraNs();
        clicaAtivar(j);
        const int64_t t1 = agoraNs();
        pinturasConexao += pinturas.pinturas - antes;
        if (!conectado(j)) {
            erro(QStringLiteral("A impressora simulada não conectou."));
            falhou_ = true;
            return;
        }
        ns.push_back(double(t1 - t0));
        desconecta(j);
    }
    const double c = mediana(ns);
    linha(QStringLiteral("Conexão inteira (clique em Ativar, simulador no processo)"), ms(c),
          QStringLiteral("< 2 ms"), c < 2e6);
    linha(QStringLiteral("  widgets pintados por conexão"), numero(double(pinturasConexao) / conexoes, 1));

    ContaPinturas pinturasReferencia;
    std::unique_ptr<QWidget> nua = criaJanela(Tipo::Nua);
    auto *referencia = new QLabel(nua.get());
    referencia->setGeometry(controle<QLabel>(j, "lbDataHora")->geometry());
    referencia->setFont(controle<QLabel>(j, "lbDataHora")->font());
    nua->show();
    Tiques t;
    if (!esperaPintada(*nua, pinturasReferencia, 0) || !esperaAssentar(nova) || !conectaEm(j, nova)
        || !mideTiques(j, pinturas, par_.repeticoes, referencia, t)) {
        falhou_ = true;
        return;
    }
    // A guard against regressions, not a target: the clock lines are plain
    // labels, and a tick repaints what lies under them too.
    const double razao = t.ns / t.nsReferencia;
    linha(QStringLiteral("Um tique do relógio, conectado, com a repintura (tique / QLabel sozinho)"), vezes(razao),
          QStringLiteral("≤ 3x"), razao <= 3);
    linha(QStringLiteral("  o tique, no fio da janela"), us(t.ns));
    linha(QStringLiteral("  widgets pintados por tique"), numero(t.pinturas, 1));
    linha(QStringLiteral("  lado a lado: o mesmo texto novo num QLabel sozinho"), us(t.nsReferencia));
    std::vector<double> chamadas;
    for (int i = 0; i < par_.repeticoes; ++i) {
        QByteArray buffer(InterfaceEpson::kTamDataHora, ' ');
        const int64_t t0 = agoraNs();
        InterfaceEpson::EPSON_Obter_Hora_Relogio(buffer.data());
        chamadas.push_back(double(agoraNs() - t0));
    }
    linha(QStringLiteral("  só a chamada EPSON_Obter_Hora_Relogio"), us(mediana(chamadas)));
    // Side by side: the same call without the hop to the printer thread.
    std::vector<double> diretas;
    const InterfaceEpson::Funcoes &direto = InterfaceEpson::funcoes();
    for (int i = 0; i < par_.repeticoes; ++i) {
        QByteArray buffer(InterfaceEpson::kTamDataHora, ' ');
        const int64_t t0 = agoraNs();
        direto.Obter_Hora_Relogio(buffer.data());
        diretas.push_back(double(agoraNs() - t0));
    }
    linha(QStringLiteral("  a mesma chamada feita direto no fio da janela"), us(mediana(diretas)));
    desconecta(j);

    for (const int reducoes : usos) {
        const QString pasta = pasta_ + QStringLiteral("/usada-%1").arg(reducoes);
        Tiques usada;
        if (!esperaAssentar(pasta) || !conectaEm(j, pasta)
            || !mideTiques(j, pinturas, std::max(10, par_.repeticoes / 20), nullptr, usada)) {
            falhou_ = true;
            return;
        }
        linha(QStringLiteral("  com %1 reduções Z na memória fiscal").arg(reducoes), us(usada.ns));
        desconecta(j);
    }

    // Right after a command the file is new, and every call rereads and
    // rechecks all of it: the same ticks within that moment.
    for (const int reducoes : {0, simulador::kCRZMaximo}) {
        const QString pasta = pasta_ + QStringLiteral("/recente-%1").arg(reducoes);
        Tiques recente;
        if (!gravaImpressoraUsada(pasta, reducoes) || !conectaEm(j, pasta)
            || !mideTiques(j, pinturas, reducoes ? 10 : 100, nullptr, recente)) {
            falhou_ = true;
            return;
        }
        const bool aindaRecente = !assentado(pasta);
        linha(reducoes ? QStringLiteral("  logo depois de um comando, com %1 reduções Z").arg(reducoes)
                       : QStringLiteral("  logo depois de um comando (estado relido e conferido a cada chamada)"),
              us(recente.ns) + (aindaRecente ? QString() : QStringLiteral(" (?)")));
        if (!aindaRecente)
            erro(QStringLiteral("A medida logo depois de um comando passou de 2 s: o valor mistura os dois casos."));
        desconecta(j);
    }
    qputenv("ECF_SIMULADOR_DIR", QFile::encodeName(nova));
}

void Medidas::chamadaLonga()
{
    constexpr int kAtrasoMs = 5000;
    saida(QStringLiteral("Chamada de %1 s: relógio de 10 ms na janela, pelo fio da impressora e no fio da janela...\n")
                  .arg(kAtrasoMs / 1000));
    const QString pasta = pasta_ + QStringLiteral("/lenta");
    const QString anterior = qEnvironmentVariable("ECF_SIMULADOR_DIR");
    if (!gravaImpressoraLenta(pasta, kAtrasoMs)) {
        erro(QStringLiteral("Não foi possível gravar a impressora lenta em %1.").arg(pasta));
        falhou_ = true;
        return;
    }
    qputenv("ECF_SIMULADOR_DIR", QFile::encodeName(pasta));

    // The port opening sleeps the printer's delay; closing does not.
    QByteArray velocidade(InterfaceEpson::kTamVelocidade, ' ');
    QByteArray porta(InterfaceEpson::kTamPorta, ' ');
    int32_t r1 = -1, r2 = -1;
    const int64_t peloFio = piorAtrasoNs(
            [&] { return InterfaceEpson::EPSON_Serial_Abrir_PortaAD(velocidade.data(), porta.data()); }, r1);
    InterfaceEpson::EPSON_Serial_Fechar_Porta();
    const InterfaceEpson::Funcoes &direto = InterfaceEpson::funcoes();
    const int64_t naJanela =
            piorAtrasoNs([&] { return direto.Serial_Abrir_PortaAD(velocidade.data(), porta.data()); }, r2);
    direto.Serial_Fechar_Porta();
    qputenv("ECF_SIMULADOR_DIR", QFile::encodeName(anterior));
    if (r1 != 0 || r2 != 0) {
        erro(QStringLiteral("A impressora lenta não abriu a porta (%1, %2).").arg(r1).arg(r2));
        falhou_ = true;
        return;
    }
    linha(QStringLiteral("Pior atraso de um relógio de 10 ms durante uma chamada de 5 s"), ms(double(peloFio)),
          QStringLiteral("< 50 ms"), peloFio < 50'000'000);
    linha(QStringLiteral("  a mesma chamada feita no fio da janela"), ms(double(naJanela)));
}

// What each logged call adds to the printer thread's time: its longest line,
// the printer data, handed to the log's writer. Then the whole connect again,
// with the day's file a FIFO that nobody reads, as a disk that stalls: the
// writer waits for it, and nothing else may.
void Medidas::registro()
{
    saida(QStringLiteral("Registro das chamadas: %1 linhas, e conexões com o registro parado...\n").arg(par_.repeticoes));
    const QByteArray dados(InterfaceEpson::kTamDadosImpressora, 'x');
    std::vector<double> ns;
    for (int i = 0; i < par_.repeticoes; ++i) {
        const int64_t t0 = agoraNs();
        RegistroChamadas::chamada("EPSON_Obter_Dados_Impressora", {}, 0, 1000,
                                  RegistroChamadas::buffer("pszDados", dados.constData(), dados.size()));
        ns.push_back(double(agoraNs() - t0));
        // The queue is bounded: drained now and then, so that every line
        // measured is a line kept.
        if (i % 500 == 499)
            RegistroChamadas::esvazia(10000);
    }
    RegistroChamadas::esvazia(10000);
    const double m = mediana(ns);
    linha(QStringLiteral("Uma linha do registro das chamadas (entregue no fio da impressora)"), us(m),
          QStringLiteral("< 1 ms"), m < 1e6);

    const QString hoje = QDir(RegistroChamadas::pasta()).filePath(RegistroChamadas::arquivo(QDate::currentDate()));
    QFile::remove(hoje);
    if (::mkfifo(QFile::encodeName(hoje).constData(), 0600) != 0) {
        erro(QStringLiteral("Não foi possível criar o FIFO %1.").arg(hoje));
        falhou_ = true;
        return;
    }
    ContaPinturas pinturas;
    TFrmPrincipal j;
    controle<QTimer>(j, "Timer1")->stop();
    j.show();
    std::vector<double> conexoes;
    bool ok = esperaPintada(j, pinturas, 0);
    for (int i = 0; ok && i < 10; ++i) {
        const int64_t t0 = agoraNs();
        clicaAtivar(j);
        conexoes.push_back(double(agoraNs() - t0));
        ok = conectado(j);
        desconecta(j);
    }
    // The writer is still held by the FIFO: a reader lets it go, and the
    // lines written meanwhile go with the file.
    const int leitor = ::open(QFile::encodeName(hoje).constData(), O_RDONLY | O_NONBLOCK);
    const bool esvaziou = RegistroChamadas::esvazia(10000);
    ::close(leitor);
    QFile::remove(hoje);
    RegistroChamadas::detalhe::reinicia();
    if (!ok || !esvaziou) {
        erro(QStringLiteral("A conexão com o registro parado falhou."));
        falhou_ = true;
        return;
    }
    const double c = mediana(conexoes);
    linha(QStringLiteral("Conexão inteira com o registro parado (FIFO sem leitor)"), ms(c), QStringLiteral("< 2 ms"),
          c < 2e6);
}

namespace {

// The stand-in's clock read, made as slow as a serial printer's or as one
// that has stopped answering and waits out the library's time-out.
std::atomic<int> g_atrasoRelogioMs{0};
InterfaceEpson::PFN_Obter_Hora_Relogio g_relogioDoSimulador = nullptr;
int32_t EPSON_STDCALL relogioLento(char *dataHora)
{
    QThread::msleep(unsigned(g_atrasoRelogioMs.load()));
    return g_relogioDoSimulador(dataHora);
}

struct Cliques {
    int dados = 0;
    int comEfeito = 0;
    int64_t piorAtrasoNs = 0;
    // The clicks tell nothing of a window that has closed or disconnected.
    bool aindaConectada = false;
};

// The real window on the real event loop with its own 1000 ms timer, for
// `segundos`, while every clock read takes `atrasoMs`: a click every 370 ms
// on the other page's tab, delivered through the window, and a 10 ms timer
// beside them. A click counts when its page is up as soon as it is handled.
Cliques cliquesDuranteLeiturasLentas(TFrmPrincipal &j, int atrasoMs, int segundos)
{
    InterfaceEpson::Funcoes &f = InterfaceEpson::funcoes();
    g_relogioDoSimulador = f.Obter_Hora_Relogio;
    g_atrasoRelogioMs = atrasoMs;
    f.Obter_Hora_Relogio = relogioLento;

    Cliques c;
    auto *abas = controle<QTabWidget>(j, "PGPrincipal");
    QTabBar *barra = abas->tabBar();
    QTimer cliques;
    cliques.setInterval(370);
    QObject::connect(&cliques, &QTimer::timeout, [&] {
        const int alvo = 1 - abas->currentIndex();
        QTest::mouseClick(j.windowHandle(), Qt::LeftButton, {}, barra->mapTo(&j, barra->tabRect(alvo).center()));
        ++c.dados;
        c.comEfeito += abas->currentIndex() == alvo ? 1 : 0;
    });
    constexpr int64_t kIntervaloNs = 10'000'000;
    int64_t anterior = 0;
    QTimer relogio;
    relogio.setTimerType(Qt::PreciseTimer);
    relogio.setInterval(int(kIntervaloNs / 1'000'000));
    QObject::connect(&relogio, &QTimer::timeout, [&] {
        const int64_t agora = agoraNs();
        if (anterior)
            c.piorAtrasoNs = std::max(c.piorAtrasoNs, agora - anterior - kIntervaloNs);
        anterior = agora;
    });
    auto *timer1 = controle<QTimer>(j, "Timer1");
    timer1->start();
    cliques.start();
    relogio.start();
    rodaLaco(segundos * 1000);
    relogio.stop();
    cliques.stop();
    timer1->stop();
    c.aindaConectada = j.isVisible() && conectado(j);

    // The last read still out, with the slow function, before it goes.
    InterfaceEpson::aguardaSegundoPlano();
    QCoreApplication::processEvents();
    f.Obter_Hora_Relogio = g_relogioDoSimulador;
    abas->setCurrentIndex(0);
    return c;
}

} // namespace

void Medidas::leiturasLentas()
{
    constexpr int kSegundos = 30;
    saida(QStringLiteral("Leituras do relógio de 400 ms e de 3 s, %1 s cada: cliques nas abas e relógio de 10 ms...\n")
                  .arg(kSegundos));
    TFrmPrincipal j;
    controle<QTimer>(j, "Timer1")->stop();
    j.show();
    ContaPinturas pinturas;
    if (!esperaPintada(j, pinturas, 0) || !conecta(j)) {
        falhou_ = true;
        return;
    }
    for (const int atrasoMs : {400, 3000}) {
        const Cliques c = cliquesDuranteLeiturasLentas(j, atrasoMs, kSegundos);
        if (!c.aindaConectada) {
            erro(QStringLiteral("A janela não ficou aberta e conectada durante as leituras lentas."));
            falhou_ = true;
        }
        const QString leitura = atrasoMs < 1000 ? QStringLiteral("%1 ms").arg(atrasoMs)
                                                : QStringLiteral("%1 s").arg(atrasoMs / 1000);
        linha(QStringLiteral("Leituras do relógio de %1: cliques nas abas que fizeram efeito").arg(leitura),
              QStringLiteral("%1 de %2").arg(c.comEfeito).arg(c.dados), QStringLiteral("todos"),
              c.dados > 0 && c.comEfeito == c.dados);
        linha(QStringLiteral("  pior atraso de um relógio de 10 ms na janela"), ms(double(c.piorAtrasoNs)),
              QStringLiteral("< 16 ms"), c.piorAtrasoNs < 16'000'000);
    }
    desconecta(j);
}

void Medidas::ocioso()
{
    saida(QStringLiteral("CPU ociosa: %1 s conectado, ao lado da referência...\n").arg(par_.ocioso));
    const QString segundos = QString::number(par_.ocioso);
    // Side by side in time, so that both see the same load on the machine.
    Filho programa({QStringLiteral("ocioso"), QStringLiteral("programa"), segundos});
    Filho referencia({QStringLiteral("ocioso"), QStringLiteral("referencia"), segundos});
    const auto p = programa.espera(par_.ocioso * 1000 + kLimiteFilhoMs);
    const auto r = referencia.espera(par_.ocioso * 1000 + kLimiteFilhoMs);
    if (!p || !r) {
        falhou_ = true;
        return;
    }
    const auto pct = [](const ResultadoFilho &f) {
        return 100.0 * f.valores.value(QStringLiteral("cpu_ns")) / f.valores.value(QStringLiteral("parede_ns"));
    };
    const double tiques = p->valores.value(QStringLiteral("tiques"));
    linha(QStringLiteral("CPU ociosa conectada, %1 s no laço real").arg(par_.ocioso),
          numero(pct(*p), 3) + QStringLiteral("% de um núcleo"), QStringLiteral("< 0,1%"), pct(*p) < 0.1);
    linha(QStringLiteral("  tiques no período"), QString::number(tiques));
    if (tiques > 0)
        linha(QStringLiteral("  CPU por tique no laço real"), us(p->valores.value(QStringLiteral("cpu_ns")) / tiques));
    linha(QStringLiteral("  ao mesmo tempo: QWidget com um QLabel de relógio a cada segundo"),
          numero(pct(*r), 3) + QStringLiteral("% de um núcleo"));
    if (pct(*r) > 0)
        linha(QStringLiteral("  programa / essa referência"), vezes(pct(*p) / pct(*r)));
}

int Medidas::executa()
{
    // This process needs the library for its own windows; the children load
    // it themselves.
    falhou_ = !carregaImpressora();
    if (!falhou_)
        primeiraExibicao();
    if (!falhou_)
        memoria();
    if (!falhou_)
        noProcesso();
    if (!falhou_)
        chamadaLonga();
    if (!falhou_)
        registro();
    if (!falhou_)
        leiturasLentas();
    if (!falhou_)
        ocioso();

    if (!tabela_.empty()) {
        imprimeTabela(tabela_);
        saida(QStringLiteral("\nPlataforma Qt: %1. Medianas; as linhas recuadas explicam a de cima.\n")
                      .arg(QGuiApplication::platformName()));
    }
    if (falhou_) {
        erro(QStringLiteral("A medição não terminou."));
        return 1;
    }
    const bool todas = std::all_of(tabela_.begin(), tabela_.end(),
                                   [](const Linha &l) { return !l.atingida || *l.atingida; });
    return todas ? 0 : 2;
}

} // namespace

int main(int argc, char *argv[])
{
    // Offscreen unless told otherwise: the figures must not depend on a desktop.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication aplicacao(argc, argv);

    const QStringList args = QCoreApplication::arguments();
    if (args.size() >= 3 && args.at(1) == QLatin1String("--filho")) {
        const QString modo = args.at(2);
        const QString qual = args.value(3);
        if (modo == QLatin1String("exibicao"))
            return filhoExibicao(qual == QLatin1String("janela") ? Tipo::Janela
                                 : qual == QLatin1String("rotulo") ? Tipo::Rotulo : Tipo::Nua);
        if (modo == QLatin1String("memoria"))
            return filhoMemoria(qual == QLatin1String("programa"));
        if (modo == QLatin1String("ocioso"))
            return filhoOcioso(qual == QLatin1String("programa"), std::max(1, args.value(4).toInt()));
        return 1;
    }

    QCommandLineParser opcoes;
    opcoes.setApplicationDescription(QStringLiteral(
            "Mede o custo do programa na impressora simulada, cada medida ao lado da sua referência."));
    opcoes.addHelpOption();
    const QCommandLineOption ocioso(QStringLiteral("ocioso"),
                                    QStringLiteral("Segundos da medida de CPU ociosa (padrão 60)."),
                                    QStringLiteral("segundos"), QStringLiteral("60"));
    const QCommandLineOption processos(QStringLiteral("processos"),
                                       QStringLiteral("Rodadas de processos da primeira exibição (padrão 11)."),
                                       QStringLiteral("n"), QStringLiteral("11"));
    const QCommandLineOption repeticoes(QStringLiteral("repeticoes"),
                                        QStringLiteral("Tiques medidos; as conexões são um décimo (padrão 2000)."),
                                        QStringLiteral("n"), QStringLiteral("2000"));
    opcoes.addOptions({ocioso, processos, repeticoes});
    opcoes.process(aplicacao);

    Parametros par;
    bool ok1, ok2, ok3;
    par.ocioso = opcoes.value(ocioso).toInt(&ok1);
    par.processos = opcoes.value(processos).toInt(&ok2);
    par.repeticoes = opcoes.value(repeticoes).toInt(&ok3);
    if (!ok1 || !ok2 || !ok3 || par.ocioso < 1 || par.processos < 1 || par.repeticoes < 10) {
        erro(QStringLiteral("Valores inválidos: --ocioso e --processos pedem pelo menos 1, "
                            "--repeticoes pelo menos 10."));
        return 1;
    }

    // A printer of its own, fresh, so that a run never touches a folder that
    // someone's program is using; inside ECF_SIMULADOR_DIR when that is set.
    const QString base = qEnvironmentVariable("ECF_SIMULADOR_DIR");
    QTemporaryDir pasta((base.isEmpty() ? QDir::tempPath() : base) + QStringLiteral("/ecf-bench-XXXXXX"));
    if (!pasta.isValid()) {
        erro(QStringLiteral("Não foi possível criar a pasta temporária da impressora simulada: %1")
                     .arg(pasta.errorString()));
        return 1;
    }
    const QString nova = pasta.filePath(QStringLiteral("nova"));
    qputenv("ECF_SIMULADOR_DIR", QFile::encodeName(nova));
    saida(QStringLiteral("Impressora simulada em %1\n").arg(nova));
    return Medidas(par, pasta.path()).executa();
}
