#include "FioImpressora.h"

#include "CaixaAguarde.h"

#include <QApplication>
#include <QEventLoop>
#include <QMutex>
#include <QQueue>
#include <QThread>
#include <QWaitCondition>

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

int g_atrasoCaixaMs = 500;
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
    bool terminou()
    {
        QMutexLocker trava(&mutex);
        return concluida;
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
    ~Fio() override
    {
        {
            QMutexLocker trava(&m_mutex);
            m_parar = true;
            m_temTarefa.wakeAll();
        }
        wait();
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
                while (m_fila.isEmpty() && !m_parar)
                    m_temTarefa.wait(&m_mutex);
                if (m_fila.isEmpty())
                    return;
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
    bool m_parar = false;
};

Fio &fio()
{
    // Started at the first call, stopped when the program ends: by then no
    // call is in flight, because the window holds its close until the last
    // one returns.
    static Fio f;
    return f;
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
    {
        EsperaImpressora espera(descricao(operacao), lenta(operacao), g_atrasoCaixaMs);
        QEventLoop laco;
        t.laco = &laco;
        fio().entrega(&t);
        if (!t.terminou())
            laco.exec();
        // The loop also ends when the application is told to quit; the call
        // is still awaited, since its buffers live in the caller's frame.
        t.aguarda();
    }
    --g_emChamada;
    return t.resultado;
}

namespace detalhe {
int atrasoCaixaMs()
{
    return g_atrasoCaixaMs;
}
void defineAtrasoCaixaMs(int ms)
{
    g_atrasoCaixaMs = ms;
}
} // namespace detalhe

} // namespace InterfaceEpson
