#include "FioImpressora.h"

#include "CaixaAguarde.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMutex>
#include <QQueue>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>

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

// How long a call may take before the "Aguarde" box appears.
constexpr int kAtrasoCaixaMs = 500;
// How long the window's thread simply blocks before it starts its loop: far
// below what a person notices, and long enough for a quick read.
constexpr int kEsperaCurtaMs = 5;
int g_emChamada = 0;

// One call handed to the printer thread. The caller keeps it alive until
// `concluida` is set, and reads `resultado` only after that.
struct Tarefa {
    const std::function<int32_t()> *chamada = nullptr;
    QEventLoop *laco = nullptr;

    QMutex mutex;
    QWaitCondition pronta;
    bool concluida = false;
    int32_t resultado = 0;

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

    void entrega(Tarefa *t)
    {
        QMutexLocker trava(&m_mutex);
        m_fila.enqueue(t);
        m_temTarefa.wakeOne();
    }

protected:
    void run() override
    {
        for (;;) {
            Tarefa *t = nullptr;
            {
                QMutexLocker trava(&m_mutex);
                while (m_fila.isEmpty())
                    m_temTarefa.wait(&m_mutex);
                t = m_fila.dequeue();
            }
            const int32_t r = (*t->chamada)();
            QMutexLocker trava(&t->mutex);
            t->resultado = r;
            // Woken before `concluida` is set: once it is, the caller may
            // destroy the loop and the task.
            if (t->laco)
                QMetaObject::invokeMethod(t->laco, &QEventLoop::quit, Qt::QueuedConnection);
            t->concluida = true;
            t->pronta.wakeAll();
        }
    }

private:
    QMutex m_mutex;
    QWaitCondition m_temTarefa;
    QQueue<Tarefa *> m_fila;
};

Fio &fio()
{
    // Started at the first call and left waiting for work until the process
    // ends: by then no call is in flight, because the window holds its close
    // until the last one returns. Stopping it from a static destructor would
    // race with the thread's own cleanup, which runs after QThread::wait()
    // has returned.
    static Fio *f = new Fio;
    return *f;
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

    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) {
        fio().entrega(&t);
        t.aguarda();
        return t.resultado;
    }

    ++g_emChamada;
    const bool cursor = lenta(operacao);
    if (cursor)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    fio().entrega(&t);
    // Nearly every call is over within a moment: then no loop runs and
    // nothing changes on screen. Input that came meanwhile waits in the
    // queue, as it always did behind a direct call.
    if (!t.aguardaPor(kEsperaCurtaMs)) {
        EsperaImpressora espera(descricao(operacao), !cursor, std::max(0, kAtrasoCaixaMs - kEsperaCurtaMs));
        QEventLoop laco;
        if (t.esperaNoLaco(&laco))
            laco.exec();
        // The loop also ends when the application is told to quit; the call
        // is still awaited, since its buffers live in the caller's frame.
        t.aguarda();
    }
    if (cursor)
        QApplication::restoreOverrideCursor();
    --g_emChamada;
    return t.resultado;
}

} // namespace InterfaceEpson
