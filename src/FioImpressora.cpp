#include "FioImpressora.h"

#include "CaixaAguarde.h"
#include "RegistroChamadas.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMutex>
#include <QPointer>
#include <QQueue>
#include <QThread>
#include <QWaitCondition>

#include <memory>

namespace InterfaceEpson {

namespace {

struct DescricaoOperacao {
    Operacao operacao;
    const char *texto;
    bool lenta;
};

// The printing commands have the wait cursor from the start, as they always
// had; the reads get it only if they outlast the box's delay.
const DescricaoOperacao kOperacoes[] = {
    {Operacao::AbrirPorta, "Procurando a impressora…", true},
    {Operacao::FecharPorta, "Fechando a porta da impressora…", false},
    {Operacao::LerDados, "Lendo os dados da impressora…", false},
    {Operacao::LerGT, "Lendo o Grande Total…", false},
    {Operacao::LerRelogio, "Lendo o relógio da impressora…", false},
    {Operacao::LerJornada, "Lendo a situação da jornada fiscal…", false},
    {Operacao::LeituraX, "Imprimindo a Leitura X…", true},
    {Operacao::CancelarCupom, "Cancelando o cupom fiscal…", true},
    {Operacao::CancelarComprovante, "Cancelando o comprovante não fiscal…", true},
    {Operacao::AbrirJornada, "Abrindo a jornada fiscal…", true},
    {Operacao::LeituraMF, "Imprimindo a Leitura da Memória Fiscal…", true},
    {Operacao::ReducaoZ, "Emitindo a Redução Z…", true},
};

const DescricaoOperacao &daOperacao(Operacao operacao)
{
    for (const DescricaoOperacao &d : kOperacoes)
        if (d.operacao == operacao)
            return d;
    Q_UNREACHABLE();
}

// How long the window's thread simply blocks before it starts its loop: far
// below what a person notices, and long enough for a quick read.
constexpr int kEsperaCurtaMs = 5;
// What a call the program did not make answers: a failure, as the library's
// own codes are.
constexpr int32_t kNaoFeita = -1;
int g_emChamada = 0;
// Only ever touched on the window's thread.
int g_respostasPendentes = 0;

// A call a command waits for. The caller keeps it alive until `concluida` is
// set, and reads `resultado` only after that.
struct Tarefa {
    const std::function<int32_t()> *chamada = nullptr;
    QEventLoop *laco = nullptr;

    QMutex mutex;
    QWaitCondition pronta;
    bool concluida = false;
    int32_t resultado = 0;

    void executa()
    {
        const int32_t r = (*chamada)();
        QMutexLocker trava(&mutex);
        resultado = r;
        // Woken before `concluida` is set: once it is, the caller may
        // destroy the loop and the task.
        if (laco)
            QMetaObject::invokeMethod(laco, &QEventLoop::quit, Qt::QueuedConnection);
        concluida = true;
        pronta.wakeAll();
    }
    void aguarda()
    {
        QMutexLocker trava(&mutex);
        while (!concluida)
            pronta.wait(&mutex);
    }
    bool aguardaPor(int ms)
    {
        QDeadlineTimer limite(ms, Qt::PreciseTimer);
        QMutexLocker trava(&mutex);
        while (!concluida)
            if (!pronta.wait(&mutex, limite))
                return concluida;
        return true;
    }
    // False when the call is already over, so that no loop waits for a quit
    // that will never be posted.
    bool esperaNoLaco(QEventLoop *l)
    {
        QMutexLocker trava(&mutex);
        if (concluida)
            return false;
        laco = l;
        return true;
    }
};

class Fio : public QThread
{
public:
    Fio()
    {
        setObjectName(QStringLiteral("impressora"));
        start();
    }

    // Jobs run in the order they are handed over, whoever hands them.
    void entrega(std::function<void()> trabalho)
    {
        QMutexLocker trava(&m_mutex);
        m_fila.enqueue(std::move(trabalho));
        m_temTrabalho.wakeOne();
    }

protected:
    void run() override
    {
        for (;;) {
            std::function<void()> trabalho;
            {
                QMutexLocker trava(&m_mutex);
                while (m_fila.isEmpty())
                    m_temTrabalho.wait(&m_mutex);
                trabalho = m_fila.dequeue();
            }
            trabalho();
        }
    }

private:
    QMutex m_mutex;
    QWaitCondition m_temTrabalho;
    QQueue<std::function<void()>> m_fila;
};

Fio &fio()
{
    // Started at the first call and left waiting for work until the process
    // ends: by then no call is in flight, because the window holds its close
    // until the last command returns and waits for its own background reads
    // when it goes. Stopping it from a static destructor would race with the
    // thread's own cleanup, which runs after QThread::wait() has returned.
    static Fio *f = new Fio;
    return *f;
}

bool noFioDaJanela()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

const QString &aImpressora()
{
    static const QString texto = QStringLiteral("a impressora");
    return texto;
}

} // namespace

QString descricao(Operacao operacao)
{
    return QString::fromUtf8(daOperacao(operacao).texto);
}

bool lenta(Operacao operacao)
{
    return daOperacao(operacao).lenta;
}

bool emChamada()
{
    return g_emChamada > 0;
}

int32_t executa(Operacao operacao, const std::function<int32_t()> &chamada)
{
    Tarefa t;
    t.chamada = &chamada;

    if (!noFioDaJanela()) {
        fio().entrega([&t] { t.executa(); });
        t.aguarda();
        return t.resultado;
    }

    if (Aguarde::acaoInterrompida()) {
        // What a handler asks for once an exit() has cut its wait short
        // (the rest of a connection, the Z after its clock read) is not
        // sent: the program is going, and nobody would see the result.
        RegistroChamadas::anota(QStringLiteral("chamada não feita: o programa está encerrando (%1)")
                                        .arg(descricao(operacao)));
        return kNaoFeita;
    }
    Aguarde::Acao acao;
    ++g_emChamada;
    const bool cursor = lenta(operacao);
    if (cursor)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    fio().entrega([&t] { t.executa(); });
    // Nearly every call is over within a moment: then no loop runs and
    // nothing changes on screen. Input that came meanwhile waits in the
    // queue, as it always did behind a direct call.
    if (!t.aguardaPor(kEsperaCurtaMs)) {
        Aguarde::Espera espera(descricao(operacao), aImpressora(), !cursor);
        QEventLoop laco;
        entregaQuitPendente();
        if (t.esperaNoLaco(&laco))
            laco.exec();
        if (!t.aguardaPor(0)) {
            // Only an exit() that ends every event loop ends this one before
            // the call: the process is going. The call's buffers live in the
            // caller's frame, so it is waited for, but within the end's bound.
            Aguarde::fechaCaixa();
            Aguarde::esperaInterrompida();
            if (!t.aguardaPor(Aguarde::msAteOFimDaSaida()))
                Aguarde::encerraAgora(0);
        }
    }
    if (cursor)
        QApplication::restoreOverrideCursor();
    --g_emChamada;
    return t.resultado;
}

void emSegundoPlano(Operacao operacao, std::function<int32_t()> chamada, QObject *dono,
                    std::function<void(int32_t)> resposta)
{
    if (!noFioDaJanela()) {
        const int32_t r = executa(operacao, chamada);
        if (dono)
            resposta(r);
        return;
    }
    // The answer goes through the application object, which outlives every
    // window; the owner is looked at only there, on its own thread.
    ++g_respostasPendentes;
    fio().entrega([chamada = std::move(chamada), dono = QPointer<QObject>(dono),
                   resposta = std::move(resposta)]() mutable {
        const int32_t r = chamada();
        QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [dono = std::move(dono), resposta = std::move(resposta), r] {
                    --g_respostasPendentes;
                    if (dono)
                        resposta(r);
                },
                Qt::QueuedConnection);
    });
}

bool aguardaFimDasChamadas()
{
    // Shared with the job: after a timeout it still runs, if the printer
    // ever answers, when this frame is long gone.
    static const std::function<int32_t()> nada = [] { return 0; };
    auto t = std::make_shared<Tarefa>();
    t->chamada = &nada;
    fio().entrega([t] { t->executa(); });
    return t->aguardaPor(Aguarde::msAteOFimDaSaida());
}

int respostasPendentes()
{
    return g_respostasPendentes;
}

void aguardaSegundoPlano()
{
    // The queue is in order: once an empty job has run, every job before it
    // has run too.
    Tarefa t;
    const std::function<int32_t()> nada = [] { return 0; };
    t.chamada = &nada;
    fio().entrega([&t] { t.executa(); });
    t.aguarda();
}

} // namespace InterfaceEpson
