#include "InterfaceEpson.h"

#include "DiagnosticoCarga.h"

#include <QLoggingCategory>

#if defined(Q_OS_WIN)
#  include "CargaConfiavel.h"
#else
#  include <QLibrary>
#endif

Q_LOGGING_CATEGORY(lcEpson, "ecf.biblioteca")

namespace InterfaceEpson {

Funcoes &funcoes()
{
    static Funcoes tabela;
    return tabela;
}

QString nomeArquivoBiblioteca()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("InterfaceEpson.dll");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("libInterfaceEpson.dylib");
#else
    return QStringLiteral("libInterfaceEpson.so");
#endif
}

namespace {

// Fills `f` through `simbolo` (name to address) and lists the names it did
// not find, in the table's order.
template <typename Simbolo>
QStringList resolveTodas(Funcoes &f, Simbolo simbolo)
{
    QStringList ausentes;
    auto resolve = [&](auto &ponteiro, const char *nome) {
        ponteiro = reinterpret_cast<std::remove_reference_t<decltype(ponteiro)>>(simbolo(nome));
        if (!ponteiro)
            ausentes << QString::fromLatin1(nome);
    };
#define EPSON_RESOLVE(nome) resolve(f.nome, "EPSON_" #nome);
    EPSON_FUNCOES(EPSON_RESOLVE)
#undef EPSON_RESOLVE
    return ausentes;
}

// Every function of the table has its wrapper in InterfaceEpson.h: one added
// without it stops the build here.
#define EPSON_TEM_CHAMADA(nome) using InterfaceEpson::EPSON_##nome;
EPSON_FUNCOES(EPSON_TEM_CHAMADA)
#undef EPSON_TEM_CHAMADA

} // namespace

ResultadoCarga carregar()
{
    ResultadoCarga r;
    r.arquivo = nomeArquivoBiblioteca();
    Funcoes f;

#if defined(Q_OS_WIN)
    // The program runs as administrator: the library comes only from the
    // program's folder or the system folder (CargaConfiavel.h), never from
    // the current folder or PATH, where anyone could have left a file of
    // that name.
    const CargaConfiavel::Resultado carga = CargaConfiavel::carregar(r.arquivo.toStdWString());
    if (!carga.modulo) {
        QStringList motivos;
        for (const CargaConfiavel::Tentativa &t : carga.falhas) {
            const QString caminho = QString::fromStdWString(t.caminho);
            const QString texto = QString::fromStdWString(t.mensagem);
            qCWarning(lcEpson) << "falha ao carregar" << caminho << ": erro" << t.erro << texto;
            // Some of the system's texts name the file themselves.
            motivos << (texto.contains(caminho, Qt::CaseInsensitive) ? texto : caminho + QStringLiteral(": ") + texto)
                            + QStringLiteral(" (erro %1)").arg(t.erro);
        }
        r.erroCarga = motivos.join(QLatin1Char('\n'));
        return r;
    }
    // Through QFunctionPointer: a cast from FARPROC straight to another
    // function type draws -Wcast-function-type.
    r.ausentes = resolveTodas(f, [&](const char *nome) {
        return reinterpret_cast<QFunctionPointer>(GetProcAddress(carga.modulo, nome));
    });
    if (!r.ausentes.isEmpty()) {
        qCWarning(lcEpson) << QString::fromStdWString(carga.caminho) << "sem as funções" << r.ausentes;
        FreeLibrary(carga.modulo);
        return r;
    }
#else
    // A bare file name: QLibrary then leaves the search to the platform loader
    // (LD_LIBRARY_PATH and the system folders), so a real library installed on
    // the machine is the one that gets used.
    static QLibrary biblioteca;
    biblioteca.setFileName(r.arquivo);
    if (!biblioteca.load()) {
        r.erroCarga = biblioteca.errorString();
        qCWarning(lcEpson) << "falha ao carregar" << r.arquivo << ":" << r.erroCarga;
        return r;
    }
    r.ausentes = resolveTodas(f, [](const char *nome) { return biblioteca.resolve(nome); });
    if (!r.ausentes.isEmpty()) {
        qCWarning(lcEpson) << r.arquivo << "sem as funções" << r.ausentes;
        biblioteca.unload();
        return r;
    }
#endif
    funcoes() = f;
    r.ok = true;
    return r;
}

QString mensagemFalhaCarga(const ResultadoCarga &r)
{
    if (!r.ausentes.isEmpty())
        return QStringLiteral("A biblioteca da impressora fiscal %1 não contém as funções:\n%2")
                .arg(r.arquivo, r.ausentes.join(QLatin1Char('\n')));
    return mensagemFalhaCarregador(r.arquivo, r.erroCarga);
}

} // namespace InterfaceEpson
