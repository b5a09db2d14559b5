#include "RegistroChamadas.h"

#include "Conversoes.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QSysInfo>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>
#include <cstdio>
#include <deque>

#if defined(Q_OS_WIN)
#  include <windows.h>
#  include <shlobj.h>
#else
#  include <cerrno>
#  include <cstring>
#  include <csignal>
#  include <fcntl.h>
#  include <pthread.h>
#  include <unistd.h>
#endif

namespace RegistroChamadas {

namespace {

constexpr int kDiasGuardados = 30;
// How long a call may be out before a line names it.
constexpr qint64 kSemRespostaMs = 5000;

QDateTime agoraPor(const detalhe::Relogio &relogio)
{
    return relogio ? relogio() : QDateTime::currentDateTime();
}

#if defined(Q_OS_WIN)
// FILE_APPEND_DATA alone, without FILE_WRITE_DATA: every write then goes to
// the end of the file as it is at that moment, even with another copy of the
// program appending to it. Returns the bytes written, or -1; `motivo` says why
// not all of them were.
qint64 acrescenta(const QString &caminho, const QByteArray &bytes, QString &motivo)
{
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(caminho.utf16()), FILE_APPEND_DATA,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        motivo = QStringLiteral("erro %1 ao abrir").arg(GetLastError());
        return -1;
    }
    DWORD escritos = 0;
    const BOOL ok = WriteFile(h, bytes.constData(), DWORD(bytes.size()), &escritos, nullptr);
    const DWORD erro = GetLastError();
    CloseHandle(h);
    if (!ok || escritos != DWORD(bytes.size()))
        motivo = QStringLiteral("erro %1 ao escrever").arg(ok ? ERROR_DISK_FULL : erro);
    return ok ? qint64(escritos) : -1;
}
#else
// O_APPEND: the kernel puts each write at the end as one piece.
qint64 acrescenta(const QString &caminho, const QByteArray &bytes, QString &motivo)
{
    const int fd = ::open(QFile::encodeName(caminho).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        motivo = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    ssize_t n;
    do
        n = ::write(fd, bytes.constData(), size_t(bytes.size()));
    while (n < 0 && errno == EINTR);
    const int erro = errno;
    ::close(fd);
    if (n < 0)
        motivo = QString::fromLocal8Bit(std::strerror(erro));
    else if (n != ssize_t(bytes.size()))
        motivo = QStringLiteral("escrita incompleta (%1 de %2 bytes)").arg(n).arg(bytes.size());
    return n;
}
#endif

void removeAntigos(const QString &onde, const QDate &hoje)
{
    const QDate limite = hoje.addDays(-kDiasGuardados);
    QDir dir(onde);
    const QStringList nomes = dir.entryList({QStringLiteral("*.log")}, QDir::Files);
    for (const QString &nome : nomes) {
        // Only the files named as this log names them.
        const QDate dia = QDate::fromString(nome.chopped(4), QStringLiteral("yyyy-MM-dd"));
        if (dia.isValid() && arquivo(dia) == nome && dia < limite)
            dir.remove(nome);
    }
}

QString textoPerdidas(int n)
{
    return n == 1 ? QStringLiteral("1 linha deste registro foi perdida: o disco não a aceitou ou não respondeu a tempo")
                  : QStringLiteral("%1 linhas deste registro foram perdidas: o disco não as aceitou ou não respondeu "
                                   "a tempo")
                            .arg(n);
}

struct Linha {
    QString caminho;
    QString carimbo;
    QString texto;
};

// The writer and what the other threads hand it. Its mutex guards the queue
// and the call out, and is never held across a file operation.
class Escritor
{
public:
    Escritor()
        : m_fio(this)
    {
        m_fio.setObjectName(QStringLiteral("registro"));
        m_fio.start();
    }

    void enfileira(const QString &texto)
    {
        QMutexLocker trava(&m_mutex);
        enfileiraTravado(texto);
    }

    void limpa()
    {
        QMutexLocker trava(&m_mutex);
        m_limpaEm = agoraPor(m_relogio).date();
        m_limpaPasta = pasta();
        m_temTrabalho.wakeOne();
    }

    bool esvazia(int ms)
    {
        QDeadlineTimer limite(std::max(ms, 0), Qt::PreciseTimer);
        QMutexLocker trava(&m_mutex);
        while (!m_fila.empty() || m_ocupado || m_limpaEm.isValid())
            if (!m_vazia.wait(&m_mutex, limite))
                return false;
        return true;
    }

    void comecaChamada(const QString &descricao, bool deFundo)
    {
        QMutexLocker trava(&m_mutex);
        m_fora = Fora{true, deFundo, false, descricao, {}};
        m_fora.desde.start();
        m_temTrabalho.wakeOne();
    }

    bool terminaChamada()
    {
        QMutexLocker trava(&m_mutex);
        // A background read back in time ends the stretch of silence.
        if (m_fora.deFundo && !m_fora.vista)
            m_fundoSilencioso = false;
        const bool nomeada = m_fora.nomeada;
        m_fora = Fora{};
        return nomeada;
    }

    void fimSemEsperar(int status, const QString &espera)
    {
        {
            QMutexLocker trava(&m_mutex);
            if (m_fora.ativa)
                enfileiraTravado(QStringLiteral("%1 sem resposta há %2 s, na saída")
                                         .arg(m_fora.descricao)
                                         .arg(double(m_fora.desde.elapsed()) / 1000.0, 0, 'f', 1));
            else if (!espera.isEmpty())
                enfileiraTravado(QStringLiteral("sem resposta na saída: ") + espera);
            enfileiraTravado(QStringLiteral("fim sem esperar pela impressora: estado de saída %1").arg(status));
        }
        esvazia(250);
    }

    // Called with the mutex held by the caller.
    bool fundoJaFalhando(bool falhou)
    {
        if (falhou == m_fundoFalhando)
            return true;
        m_fundoFalhando = falhou;
        return false;
    }
    QMutex &mutex() { return m_mutex; }

    detalhe::Relogio trocaRelogio(detalhe::Relogio novo)
    {
        QMutexLocker trava(&m_mutex);
        std::swap(m_relogio, novo);
        return novo;
    }

    void reinicia()
    {
        esvazia(5000);
        QMutexLocker trava(&m_mutex);
        m_avisou = false;
        m_perdidas = 0;
        m_fundoFalhando = false;
        m_fundoSilencioso = false;
    }

    void enfileiraTravado(const QString &texto)
    {
        if (m_fila.size() >= size_t(detalhe::kLinhasNaFila)) {
            ++m_perdidas;
            return;
        }
        const QDateTime quando = agoraPor(m_relogio);
        m_fila.push_back({QDir(pasta()).filePath(arquivo(quando.date())),
                          quando.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")), texto});
        m_temTrabalho.wakeOne();
    }

private:
    struct Fora {
        bool ativa = false;
        bool deFundo = false;
        // Its 5 s have passed (named or, for a background read in a
        // stretch already named, not).
        bool vista = false;
        QString descricao;
        QElapsedTimer desde;
        bool nomeada = false;
    };

    // A QThread of its own: the Windows builds' runtime has neither
    // std::thread nor QThread::create.
    class Fio : public QThread
    {
    public:
        explicit Fio(Escritor *e) : m_escritor(e) {}

    protected:
        void run() override
        {
#if !defined(Q_OS_WIN)
            // A FIFO whose reader went away answers a write with SIGPIPE, and
            // a file past the size limit with SIGXFSZ, either of which would
            // end the program: here they are errors like any other.
            sigset_t sinais;
            sigemptyset(&sinais);
            sigaddset(&sinais, SIGPIPE);
            sigaddset(&sinais, SIGXFSZ);
            pthread_sigmask(SIG_BLOCK, &sinais, nullptr);
#endif
            m_escritor->trabalha();
        }

    private:
        Escritor *m_escritor;
    };

    void trabalha()
    {
        QMutexLocker trava(&m_mutex);
        for (;;) {
            vigiaChamada();
            if (m_limpaEm.isValid()) {
                const QDate hoje = m_limpaEm;
                const QString onde = m_limpaPasta;
                m_ocupado = true;
                m_limpaEm = QDate();
                trava.unlock();
                removeAntigos(onde, hoje);
                trava.relock();
                m_ocupado = false;
            } else if (!m_fila.empty()) {
                const Linha linha = std::move(m_fila.front());
                m_fila.pop_front();
                const int perdidas = m_perdidas;
                m_ocupado = true;
                trava.unlock();
                const bool escreveu = escreve(linha, perdidas);
                trava.relock();
                m_ocupado = false;
                if (escreveu)
                    m_perdidas -= perdidas;
                else
                    ++m_perdidas;
            } else {
                m_vazia.wakeAll();
                if (m_fora.ativa && !m_fora.vista)
                    m_temTrabalho.wait(&m_mutex, QDeadlineTimer(std::max<qint64>(0, kSemRespostaMs - m_fora.desde.elapsed()),
                                                                 Qt::PreciseTimer));
                else
                    m_temTrabalho.wait(&m_mutex);
            }
        }
    }

    // With the mutex held.
    void vigiaChamada()
    {
        if (!m_fora.ativa || m_fora.vista || m_fora.desde.elapsed() < kSemRespostaMs)
            return;
        m_fora.vista = true;
        if (m_fora.deFundo) {
            if (m_fundoSilencioso)
                return;
            m_fundoSilencioso = true;
        }
        m_fora.nomeada = true;
        enfileiraTravado(QStringLiteral("%1 sem resposta há %2 s").arg(m_fora.descricao).arg(kSemRespostaMs / 1000));
    }

    // On the writer's thread, without the mutex. A line and, when lines were
    // lost before it, the count of them, in one write.
    bool escreve(const Linha &linha, int perdidas)
    {
        QString texto;
        if (perdidas > 0)
            texto = linha.carimbo + textoPerdidas(perdidas) + QLatin1Char('\n');
        texto += linha.carimbo + linha.texto + QLatin1Char('\n');
        QByteArray bytes = texto.toUtf8();
        // A write cut short by a full disk left half a line: what follows
        // starts on a line of its own.
        if (m_partida == linha.caminho)
            bytes.prepend('\n');
        QString motivo;
        qint64 n = acrescenta(linha.caminho, bytes, motivo);
        // The first line of all, or the folder was removed meanwhile. Made
        // whether or not it is there by now: another copy of the program may
        // have just made it.
        if (n < 0 && QDir().mkpath(QFileInfo(linha.caminho).path())) {
            motivo.clear();
            n = acrescenta(linha.caminho, bytes, motivo);
        }
        if (n == bytes.size()) {
            m_partida.clear();
            m_avisou = false;
            return true;
        }
        if (n > 0)
            m_partida = linha.caminho;
        if (!m_avisou) {
            m_avisou = true;
            std::fprintf(stderr,
                         "ManutencaoEpson: sem o registro das chamadas da impressora (%s: %s); o programa segue, e o "
                         "registro volta quando o disco voltar a aceitá-lo.\n",
                         qUtf8Printable(QDir::toNativeSeparators(linha.caminho)), qUtf8Printable(motivo));
            std::fflush(stderr);
        }
        return false;
    }

    QMutex m_mutex;
    QWaitCondition m_temTrabalho;
    QWaitCondition m_vazia;
    std::deque<Linha> m_fila;
    bool m_ocupado = false;
    int m_perdidas = 0;
    QDate m_limpaEm;
    QString m_limpaPasta;
    Fora m_fora;
    bool m_fundoFalhando = false;
    bool m_fundoSilencioso = false;
    detalhe::Relogio m_relogio;
    // The writer's own.
    bool m_avisou = false;
    QString m_partida;
    // Last: it starts once everything above is made.
    Fio m_fio;
};

Escritor &escritor()
{
    // Never destroyed: at the program's end the writer may still be held by
    // the disk, and the process ends without waiting for it.
    static Escritor *e = new Escritor;
    return *e;
}

QString linhaDeChamada(const char *funcao, const QString &argumentos, int32_t resultado, qint64 ns,
                       const QString &saidas)
{
    QString linha = QString::fromLatin1(funcao) + QLatin1Char('(') + argumentos + QStringLiteral(") = ")
            + QString::number(resultado) + QStringLiteral(" em ") + QString::number(double(ns) / 1e6, 'f', 1)
            + QStringLiteral(" ms");
    if (!saidas.isEmpty())
        linha += QStringLiteral(" -> ") + saidas;
    return linha;
}

// Every control character, C1 and the line separators too: none may break
// the line or hide in it. Inside a buffer's quotes the quote and the
// backslash are escaped as well, so that its bytes read back exactly; a path
// keeps its backslashes as the system writes them.
QString escapaComo(const QString &texto, bool entreAspas)
{
    QString r;
    r.reserve(texto.size());
    for (const QChar c : texto) {
        switch (c.unicode()) {
        case 0: r += QStringLiteral("\\0"); break;
        case '\n': r += QStringLiteral("\\n"); break;
        case '\r': r += QStringLiteral("\\r"); break;
        case '\t': r += QStringLiteral("\\t"); break;
        case '\\': r += entreAspas ? QStringLiteral("\\\\") : QStringLiteral("\\"); break;
        case '"': r += entreAspas ? QStringLiteral("\\\"") : QStringLiteral("\""); break;
        default:
            if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
                || c.category() == QChar::Separator_Paragraph)
                r += QStringLiteral("\\x%1").arg(uint(c.unicode()), 2, 16, QLatin1Char('0'));
            else
                r += c;
        }
    }
    return r;
}

} // namespace

QString pasta()
{
#if defined(Q_OS_WIN)
    static const QString daMaquina = [] {
        QString base;
        PWSTR caminho = nullptr;
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_DEFAULT, nullptr, &caminho)))
            base = QDir::fromNativeSeparators(QString::fromWCharArray(caminho));
        CoTaskMemFree(caminho);
        if (base.isEmpty())
            base = QDir::fromNativeSeparators(qEnvironmentVariable("ProgramData"));
        return base + QStringLiteral("/ManutencaoECF");
    }();
    return daMaquina;
#else
    // Qt before 6.7 has no state location. A relative value is invalid by the
    // XDG rules and is ignored, as they say.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/manutencao-ecf");
#endif
}

QString arquivo(const QDate &quando)
{
    return quando.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
}

void inicio()
{
    escritor().limpa();
    escritor().enfileira(QStringLiteral("início: ManutencaoEpson %1; %2 (%3 %4, %5); programa de %6 bits")
                                 .arg(QStringLiteral(ECF_VERSAO), QSysInfo::prettyProductName(), QSysInfo::kernelType(),
                                      QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture())
                                 .arg(QSysInfo::WordSize));
}

void fim(int status)
{
    escritor().enfileira(QStringLiteral("fim: estado de saída %1").arg(status));
}

void anota(const QString &texto)
{
    escritor().enfileira(escapa(texto));
}

void chamada(const char *funcao, const QString &argumentos, int32_t resultado, qint64 ns, const QString &saidas)
{
    escritor().enfileira(linhaDeChamada(funcao, argumentos, resultado, ns, saidas));
}

void leituraDeFundo(const char *funcao, int32_t resultado, qint64 ns, const std::function<QString()> &saidas)
{
    Escritor &e = escritor();
    QMutexLocker trava(&e.mutex());
    const bool falhou = resultado != 0;
    if (e.fundoJaFalhando(falhou))
        return;
    e.enfileiraTravado(QStringLiteral("leitura de fundo ") + (falhou ? QStringLiteral("falhou: ") : QStringLiteral("voltou: "))
                       + linhaDeChamada(funcao, {}, resultado, ns, saidas()));
}

void comecaChamada(const QString &descricao, bool deFundo)
{
    escritor().comecaChamada(descricao, deFundo);
}

bool terminaChamada()
{
    return escritor().terminaChamada();
}

void fimSemEsperar(int status, const QString &espera)
{
    escritor().fimSemEsperar(status, espera);
}

bool esvazia(int ms)
{
    return escritor().esvazia(ms);
}

QString escapa(const QString &texto)
{
    return escapaComo(texto, false);
}

QString buffer(const char *nome, const char *dados, int largura)
{
    return QString::fromLatin1(nome) + QStringLiteral("=\"")
            + escapaComo(textoBuffer(QByteArray(dados, std::max(largura, 0))), true) + QLatin1Char('"');
}

namespace detalhe {

Relogio trocaRelogio(Relogio novo)
{
    return escritor().trocaRelogio(std::move(novo));
}

void reinicia()
{
    escritor().reinicia();
}

} // namespace detalhe

} // namespace RegistroChamadas
