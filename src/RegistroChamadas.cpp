#include "RegistroChamadas.h"

#include "Conversoes.h"

#include <QDir>
#include <QMutex>
#include <QStandardPaths>
#include <QSysInfo>

#include <cstdio>

#if defined(Q_OS_WIN)
#  include <windows.h>
#else
#  include <cerrno>
#  include <cstring>
#  include <fcntl.h>
#  include <unistd.h>
#endif

namespace RegistroChamadas {

namespace {

constexpr int kDiasGuardados = 30;

QMutex g_mutex;
detalhe::Relogio g_relogio;
// After the first failure to write, the rest of the run goes without a log:
// trying again on every call would only slow the printer's calls down.
bool g_desligado = false;
bool g_fundoFalhando = false;

QDateTime agora()
{
    return g_relogio ? g_relogio() : QDateTime::currentDateTime();
}

#if defined(Q_OS_WIN)
// FILE_APPEND_DATA alone, without FILE_WRITE_DATA: every write then goes to
// the end of the file as it is at that moment, even with another copy of the
// program appending to it.
QString acrescenta(const QString &caminho, const QByteArray &linha)
{
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(caminho.utf16()), FILE_APPEND_DATA,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return QStringLiteral("erro %1 ao abrir").arg(GetLastError());
    DWORD escritos = 0;
    const BOOL ok = WriteFile(h, linha.constData(), DWORD(linha.size()), &escritos, nullptr);
    const DWORD erro = GetLastError();
    CloseHandle(h);
    if (!ok || escritos != DWORD(linha.size()))
        return QStringLiteral("erro %1 ao escrever").arg(ok ? ERROR_DISK_FULL : erro);
    return {};
}
#else
// O_APPEND: the kernel puts each write at the end as one piece.
QString acrescenta(const QString &caminho, const QByteArray &linha)
{
    const int fd = ::open(QFile::encodeName(caminho).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    ssize_t n;
    do
        n = ::write(fd, linha.constData(), size_t(linha.size()));
    while (n < 0 && errno == EINTR);
    const int erro = errno;
    ::close(fd);
    if (n != ssize_t(linha.size()))
        return n < 0 ? QString::fromLocal8Bit(std::strerror(erro)) : QStringLiteral("escrita incompleta");
    return {};
}
#endif

// Called with g_mutex held.
void escreveTravado(const QString &texto)
{
    if (g_desligado)
        return;
    const QDateTime quando = agora();
    const QByteArray linha =
            (quando.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")) + texto + QLatin1Char('\n')).toUtf8();
    const QString caminho = QDir(pasta()).filePath(arquivo(quando.date()));
    QString motivo = acrescenta(caminho, linha);
    if (!motivo.isEmpty() && !QFileInfo::exists(pasta())) {
        // The first line of all, or the folder was removed meanwhile.
        if (QDir().mkpath(pasta()))
            motivo = acrescenta(caminho, linha);
    }
    if (!motivo.isEmpty()) {
        g_desligado = true;
        std::fprintf(stderr, "ManutencaoEpson: sem o registro das chamadas da impressora (%s: %s); o programa segue sem ele.\n",
                     qUtf8Printable(QDir::toNativeSeparators(caminho)), qUtf8Printable(motivo));
    }
}

void escreve(const QString &texto)
{
    QMutexLocker trava(&g_mutex);
    escreveTravado(texto);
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

void removeAntigos()
{
    const QDate limite = agora().date().addDays(-kDiasGuardados);
    QDir dir(pasta());
    const QStringList nomes = dir.entryList({QStringLiteral("*.log")}, QDir::Files);
    for (const QString &nome : nomes) {
        // Only the files named as this log names them.
        const QDate dia = QDate::fromString(nome.chopped(4), QStringLiteral("yyyy-MM-dd"));
        if (dia.isValid() && arquivo(dia) == nome && dia < limite)
            dir.remove(nome);
    }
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
    // Qt's generic data folder on Windows is %LOCALAPPDATA%.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/ManutencaoECF");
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
    QMutexLocker trava(&g_mutex);
    removeAntigos();
    escreveTravado(QStringLiteral("início: ManutencaoEpson %1; %2 (%3 %4, %5); programa de %6 bits")
                           .arg(QStringLiteral(ECF_VERSAO), QSysInfo::prettyProductName(), QSysInfo::kernelType(),
                                QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture())
                           .arg(QSysInfo::WordSize));
}

void fim(int status)
{
    escreve(QStringLiteral("fim: estado de saída %1").arg(status));
}

void anota(const QString &texto)
{
    escreve(escapa(texto));
}

void chamada(const char *funcao, const QString &argumentos, int32_t resultado, qint64 ns, const QString &saidas)
{
    escreve(linhaDeChamada(funcao, argumentos, resultado, ns, saidas));
}

void leituraDeFundo(const char *funcao, int32_t resultado, qint64 ns, const std::function<QString()> &saidas)
{
    QMutexLocker trava(&g_mutex);
    const bool falhou = resultado != 0;
    if (falhou == g_fundoFalhando)
        return;
    g_fundoFalhando = falhou;
    escreveTravado(QStringLiteral("leitura de fundo ") + (falhou ? QStringLiteral("falhou: ") : QStringLiteral("voltou: "))
                   + linhaDeChamada(funcao, {}, resultado, ns, saidas()));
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
    QMutexLocker trava(&g_mutex);
    std::swap(g_relogio, novo);
    return novo;
}

void reinicia()
{
    QMutexLocker trava(&g_mutex);
    g_desligado = false;
    g_fundoFalhando = false;
}

} // namespace detalhe

} // namespace RegistroChamadas
