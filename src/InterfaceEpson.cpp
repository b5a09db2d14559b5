#include "InterfaceEpson.h"

#include "DiagnosticoCarga.h"
#include "RegistroChamadas.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <cstring>
#include <memory>

#if defined(Q_OS_WIN)
#  include "CargaConfiavel.h"
#else
#  include <QLibrary>
#  include <dlfcn.h>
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

using RegistroChamadas::buffer;

// A text argument up to its NUL, and never past `limite`: only the caller
// knows how long its buffer is, and a text ends at its NUL.
QString texto(const char *nome, const char *valor, int limite = 256)
{
    return buffer(nome, valor, int(std::find(valor, valor + std::max(limite, 0), '\0') - valor));
}

QString numero(const char *nome, int32_t valor)
{
    return QString::fromLatin1(nome) + QLatin1Char('=') + QString::number(valor);
}

// Timed on the printer thread and written there once the library returned,
// with the buffers as it left them: the window's thread never waits for the
// disk.
int32_t registrada(Operacao operacao, const char *funcao, const QString &argumentos,
                   const std::function<int32_t()> &chamada, const std::function<QString()> &saidas = {})
{
    return executa(operacao, [&] {
        QElapsedTimer t;
        t.start();
        const int32_t r = chamada();
        RegistroChamadas::chamada(funcao, argumentos, r, t.nsecsElapsed(), saidas ? saidas() : QString());
        return r;
    });
}

} // namespace

int32_t EPSON_Serial_Abrir_PortaAD(char *v, char *p)
{
    return registrada(
            Operacao::AbrirPorta, "EPSON_Serial_Abrir_PortaAD", {},
            [f = funcoes().Serial_Abrir_PortaAD, v, p] { return f(v, p); },
            [v, p] { return buffer("pszVelocidade", v, kTamVelocidade) + QLatin1Char(' ') + buffer("pszPorta", p, kTamPorta); });
}

int32_t EPSON_Serial_Fechar_Porta()
{
    return registrada(Operacao::FecharPorta, "EPSON_Serial_Fechar_Porta", {}, funcoes().Serial_Fechar_Porta);
}

void EPSON_Serial_Fechar_Porta(QObject *dono, std::function<void(int32_t)> resposta)
{
    emSegundoPlano(
            Operacao::FecharPorta,
            [f = funcoes().Serial_Fechar_Porta] {
                QElapsedTimer t;
                t.start();
                const int32_t r = f();
                RegistroChamadas::chamada("EPSON_Serial_Fechar_Porta", {}, r, t.nsecsElapsed());
                return r;
            },
            dono, resposta ? std::move(resposta) : [](int32_t) {});
}

int32_t EPSON_Obter_Dados_Impressora(char *d)
{
    return registrada(
            Operacao::LerDados, "EPSON_Obter_Dados_Impressora", {},
            [f = funcoes().Obter_Dados_Impressora, d] { return f(d); },
            [d] { return buffer("pszDados", d, kTamDadosImpressora); });
}

int32_t EPSON_Obter_GT(char *gt)
{
    return registrada(
            Operacao::LerGT, "EPSON_Obter_GT", {}, [f = funcoes().Obter_GT, gt] { return f(gt); },
            [gt] { return buffer("pszGT", gt, kTamGT); });
}

int32_t EPSON_Obter_Hora_Relogio(char *dh)
{
    return registrada(
            Operacao::LerRelogio, "EPSON_Obter_Hora_Relogio", {}, [f = funcoes().Obter_Hora_Relogio, dh] { return f(dh); },
            [dh] { return buffer("pszDataHora", dh, kTamDataHora); });
}

void EPSON_Obter_Hora_Relogio(QByteArray dh, QObject *dono, std::function<void(int32_t, const QByteArray &)> resposta)
{
    auto dados = std::make_shared<QByteArray>(std::move(dh));
    emSegundoPlano(
            Operacao::LerRelogio,
            [f = funcoes().Obter_Hora_Relogio, dados] {
                QElapsedTimer t;
                t.start();
                const int32_t r = f(dados->data());
                RegistroChamadas::leituraDeFundo("EPSON_Obter_Hora_Relogio", r, t.nsecsElapsed(), [&dados] {
                    return buffer("pszDataHora", dados->constData(),
                                  int(std::min<qsizetype>(kTamDataHora, dados->size())));
                });
                return r;
            },
            dono, [dados, resposta = std::move(resposta)](int32_t r) { resposta(r, *dados); });
}

int32_t EPSON_Obter_Dados_Jornada(char *d)
{
    return registrada(
            Operacao::LerJornada, "EPSON_Obter_Dados_Jornada", {}, [f = funcoes().Obter_Dados_Jornada, d] { return f(d); },
            [d] { return buffer("pszDados", d, kTamDadosJornada); });
}

int32_t EPSON_RelatorioFiscal_LeituraX()
{
    return registrada(Operacao::LeituraX, "EPSON_RelatorioFiscal_LeituraX", {}, funcoes().RelatorioFiscal_LeituraX);
}

int32_t EPSON_Fiscal_Cancelar_CupomEX()
{
    return registrada(Operacao::CancelarCupom, "EPSON_Fiscal_Cancelar_CupomEX", {}, funcoes().Fiscal_Cancelar_CupomEX);
}

int32_t EPSON_NaoFiscal_Cancelar_ComprovanteEX()
{
    return registrada(Operacao::CancelarComprovante, "EPSON_NaoFiscal_Cancelar_ComprovanteEX", {},
                      funcoes().NaoFiscal_Cancelar_ComprovanteEX);
}

int32_t EPSON_RelatorioFiscal_Abrir_Jornada()
{
    return registrada(Operacao::AbrirJornada, "EPSON_RelatorioFiscal_Abrir_Jornada", {},
                      funcoes().RelatorioFiscal_Abrir_Jornada);
}

int32_t EPSON_RelatorioFiscal_Leitura_MF(char *ini, char *fim, int32_t tipo, char *dados, char *arquivo,
                                         int32_t *tamBuff, int32_t tamMax)
{
    const QStringList argumentos{texto("pszDataIni", ini),   texto("pszDataFim", fim),
                                 numero("iTipo", tipo),         texto("pszDados", dados),
                                 texto("pszArquivo", arquivo), numero("piTamBuff", *tamBuff),
                                 numero("iTamMax", tamMax)};
    return registrada(
            Operacao::LeituraMF, "EPSON_RelatorioFiscal_Leitura_MF", argumentos.join(QStringLiteral(", ")),
            [=, f = funcoes().RelatorioFiscal_Leitura_MF] { return f(ini, fim, tipo, dados, arquivo, tamBuff, tamMax); },
            // The two texts as the library left them, within the size it was
            // told it may write.
            [=] {
                return texto("pszDados", dados, tamMax) + QLatin1Char(' ') + texto("pszArquivo", arquivo, tamMax)
                        + QLatin1Char(' ') + numero("piTamBuff", *tamBuff);
            });
}

int32_t EPSON_RelatorioFiscal_RZ(char *data, char *hora, int32_t verao, char *crz)
{
    const QStringList argumentos{texto("pszData", data), texto("pszHora", hora),
                                 numero("iHorarioVerao", verao)};
    return registrada(
            Operacao::ReducaoZ, "EPSON_RelatorioFiscal_RZ", argumentos.join(QStringLiteral(", ")),
            [=, f = funcoes().RelatorioFiscal_RZ] { return f(data, hora, verao, crz); },
            [crz] { return buffer("szCRZ", crz, kTamCRZ); });
}

int32_t EPSON_RelatorioFiscal_RZEX(int32_t verao)
{
    return registrada(Operacao::ReducaoZ, "EPSON_RelatorioFiscal_RZEX", numero("iHorarioVerao", verao),
                      [f = funcoes().RelatorioFiscal_RZEX, verao] { return f(verao); });
}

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
    r.caminho = QString::fromStdWString(carga.caminho);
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
    // The loader's search decided which file it was; the loader knows where
    // it found it.
    Dl_info info{};
    void *endereco = nullptr;
    static_assert(sizeof endereco == sizeof f.Obter_GT);
    std::memcpy(&endereco, &f.Obter_GT, sizeof endereco);
    r.caminho = dladdr(endereco, &info) && info.dli_fname ? QFile::decodeName(info.dli_fname) : r.arquivo;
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
