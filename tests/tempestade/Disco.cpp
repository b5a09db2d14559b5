#include "Disco.h"

#include "RegistroChamadas.h"

#include <QDate>
#include <QDir>
#include <QFile>

#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tempestade {

namespace {

QByteArray arquivoDeHoje()
{
    return QFile::encodeName(QDir(RegistroChamadas::pasta()).filePath(RegistroChamadas::arquivo(QDate::currentDate())));
}

// Reads whatever a FIFO's writers send for `ms`, then lets go of it.
void drena(int fd, int ms)
{
    const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char b[4096];
    while (std::chrono::steady_clock::now() < fim) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0 && ::read(fd, b, sizeof b) < 0)
            break;
    }
    ::close(fd);
}

} // namespace

DiscoDoRegistro::~DiscoDoRegistro()
{
    paraOLeitor();
}

void DiscoDoRegistro::paraOLeitor()
{
    m_pare = true;
    if (m_leitor.joinable())
        m_leitor.join();
    m_pare = false;
}

void DiscoDoRegistro::volta()
{
    paraOLeitor();
    const QByteArray arquivo = arquivoDeHoje();
    struct stat st;
    if (::lstat(arquivo.constData(), &st) != 0)
        return;
    if (S_ISFIFO(st.st_mode)) {
        // A writer blocked opening it goes on once it has a reader; the file
        // is gone by then, and the next line makes a plain one.
        const int fd = ::open(arquivo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ::unlink(arquivo.constData());
        if (fd >= 0)
            std::thread(drena, fd, 1000).detach();
    } else if (S_ISLNK(st.st_mode)) {
        ::unlink(arquivo.constData());
    }
}

QString DiscoDoRegistro::aplica(Registro r)
{
    volta();
    m_estado = r;
    if (r == Registro::Volta)
        return QStringLiteral("o arquivo de hoje é um arquivo comum");
    const QByteArray arquivo = arquivoDeHoje();
    QDir().mkpath(RegistroChamadas::pasta());
    ::unlink(arquivo.constData());
    if (r == Registro::Cheio) {
        // Every write fails with ENOSPC, as on a full disk.
        if (::symlink("/dev/full", arquivo.constData()) != 0)
            return QStringLiteral("não foi possível ligar o arquivo a /dev/full");
        return QStringLiteral("o arquivo de hoje é /dev/full");
    }
    if (::mkfifo(arquivo.constData(), 0600) != 0)
        return QStringLiteral("não foi possível criar o FIFO");
    if (r == Registro::Parado)
        return QStringLiteral("o arquivo de hoje é um FIFO que ninguém lê");
    m_leitor = std::thread([this, arquivo] {
        // A reader that comes by every 400 ms and stays 30 ms: each line
        // waits for it.
        while (!m_pare) {
            const int fd = ::open(arquivo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                drena(fd, 30);
            for (int i = 0; i < 40 && !m_pare; ++i)
                ::usleep(10000);
        }
    });
    return QStringLiteral("o arquivo de hoje é um FIFO lido a cada 400 ms");
}

} // namespace Tempestade
