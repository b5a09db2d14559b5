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

// The library's own name of each pointer of the table, from the one list.
template <auto Membro> struct Nome;
#define EPSON_NOME(nome)                                                  \
    template <> struct Nome<&Funcoes::nome> {                             \
        static constexpr const char *texto = "EPSON_" #nome;              \
    };
EPSON_FUNCOES(EPSON_NOME)
#undef EPSON_NOME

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

QString lista(std::initializer_list<QString> argumentos)
{
    return QStringList(argumentos).join(QStringLiteral(", "));
}

// Whether a call's line is always written, or, for the clock read of the
// window's tick, only when its outcome turns.
enum class Linha { Sempre, QuandoMuda };

// The job the printer thread runs for one call of the library: named in the
// log while it is out, timed, and written once the library returned, with the
// buffers as it left them (`saidas`). The table is read here, on the caller's
// thread; the window's thread never waits for the disk.
template <auto Membro, typename... Argumentos>
std::function<int32_t()> registrada(Linha linha, const QString &argumentos, std::function<QString()> saidas,
                                    Argumentos... valores)
{
    return [f = funcoes().*Membro, linha, argumentos, saidas = std::move(saidas), valores...] {
        const char *nome = Nome<Membro>::texto;
        RegistroChamadas::comecaChamada(QString::fromLatin1(nome) + QLatin1Char('(') + argumentos + QLatin1Char(')'),
                                        linha == Linha::QuandoMuda);
        QElapsedTimer t;
        t.start();
        const int32_t r = f(valores...);
        const qint64 ns = t.nsecsElapsed();
        const bool nomeada = RegistroChamadas::terminaChamada();
        if (linha == Linha::Sempre || nomeada)
            RegistroChamadas::chamada(nome, argumentos, r, ns, saidas ? saidas() : QString());
        else
            RegistroChamadas::leituraDeFundo(nome, r, ns, saidas);
        return r;
    };
}

} // namespace

int32_t EPSON_Serial_Abrir_PortaAD(char *v, char *p)
{
    return executa(Operacao::AbrirPorta,
                   registrada<&Funcoes::Serial_Abrir_PortaAD>(
                           Linha::Sempre, {},
                           [v, p] {
                               return buffer("pszVelocidade", v, kTamVelocidade) + QLatin1Char(' ')
                                       + buffer("pszPorta", p, kTamPorta);
                           },
                           v, p));
}

int32_t EPSON_Serial_Fechar_Porta()
{
    return executa(Operacao::FecharPorta, registrada<&Funcoes::Serial_Fechar_Porta>(Linha::Sempre, {}, {}));
}

void EPSON_Serial_Fechar_Porta_SemEsperar(QObject *dono, std::function<void(int32_t)> resposta)
{
    emSegundoPlano(Operacao::FecharPorta, registrada<&Funcoes::Serial_Fechar_Porta>(Linha::Sempre, {}, {}), dono,
                   resposta ? std::move(resposta) : [](int32_t) {});
}

int32_t EPSON_Obter_Dados_Impressora(char *d)
{
    return executa(Operacao::LerDados,
                   registrada<&Funcoes::Obter_Dados_Impressora>(
                           Linha::Sempre, {}, [d] { return buffer("pszDados", d, kTamDadosImpressora); }, d));
}

int32_t EPSON_Obter_GT(char *gt)
{
    return executa(Operacao::LerGT, registrada<&Funcoes::Obter_GT>(
                                            Linha::Sempre, {}, [gt] { return buffer("pszGT", gt, kTamGT); }, gt));
}

int32_t EPSON_Obter_Hora_Relogio(char *dh)
{
    return executa(Operacao::LerRelogio,
                   registrada<&Funcoes::Obter_Hora_Relogio>(
                           Linha::Sempre, {}, [dh] { return buffer("pszDataHora", dh, kTamDataHora); }, dh));
}

void EPSON_Obter_Hora_Relogio_SemEsperar(QByteArray dh, QObject *dono,
                                         std::function<void(int32_t, const QByteArray &)> resposta)
{
    // The buffer belongs to the job (its `saidas` holds it), not to the
    // caller's frame, which is gone long before a slow printer answers.
    auto dados = std::make_shared<QByteArray>(std::move(dh));
    char *bruto = dados->data();
    emSegundoPlano(Operacao::LerRelogio,
                   registrada<&Funcoes::Obter_Hora_Relogio>(
                           Linha::QuandoMuda, {},
                           [dados] {
                               return buffer("pszDataHora", dados->constData(),
                                             int(std::min<qsizetype>(kTamDataHora, dados->size())));
                           },
                           bruto),
                   dono, [dados, resposta = std::move(resposta)](int32_t r) { resposta(r, *dados); });
}

int32_t EPSON_Obter_Dados_Jornada(char *d)
{
    return executa(Operacao::LerJornada,
                   registrada<&Funcoes::Obter_Dados_Jornada>(
                           Linha::Sempre, {}, [d] { return buffer("pszDados", d, kTamDadosJornada); }, d));
}

int32_t EPSON_RelatorioFiscal_LeituraX()
{
    return executa(Operacao::LeituraX, registrada<&Funcoes::RelatorioFiscal_LeituraX>(Linha::Sempre, {}, {}));
}

int32_t EPSON_Fiscal_Cancelar_CupomEX()
{
    return executa(Operacao::CancelarCupom, registrada<&Funcoes::Fiscal_Cancelar_CupomEX>(Linha::Sempre, {}, {}));
}

int32_t EPSON_NaoFiscal_Cancelar_ComprovanteEX()
{
    return executa(Operacao::CancelarComprovante,
                   registrada<&Funcoes::NaoFiscal_Cancelar_ComprovanteEX>(Linha::Sempre, {}, {}));
}

int32_t EPSON_RelatorioFiscal_Abrir_Jornada()
{
    return executa(Operacao::AbrirJornada, registrada<&Funcoes::RelatorioFiscal_Abrir_Jornada>(Linha::Sempre, {}, {}));
}

int32_t EPSON_RelatorioFiscal_Leitura_MF(char *ini, char *fim, int32_t tipo, char *dados, char *arquivo,
                                         int32_t *tamBuff, int32_t tamMax)
{
    const QString argumentos = lista({texto("pszDataIni", ini), texto("pszDataFim", fim), numero("iTipo", tipo),
                                      texto("pszDados", dados), texto("pszArquivo", arquivo),
                                      numero("piTamBuff", *tamBuff), numero("iTamMax", tamMax)});
    return executa(Operacao::LeituraMF,
                   registrada<&Funcoes::RelatorioFiscal_Leitura_MF>(
                           Linha::Sempre, argumentos,
                           // The two texts as the library left them, within the size it was
                           // told it may write.
                           [=] {
                               return texto("pszDados", dados, tamMax) + QLatin1Char(' ')
                                       + texto("pszArquivo", arquivo, tamMax) + QLatin1Char(' ')
                                       + numero("piTamBuff", *tamBuff);
                           },
                           ini, fim, tipo, dados, arquivo, tamBuff, tamMax));
}

int32_t EPSON_RelatorioFiscal_RZ(char *data, char *hora, int32_t verao, char *crz)
{
    return executa(Operacao::ReducaoZ,
                   registrada<&Funcoes::RelatorioFiscal_RZ>(
                           Linha::Sempre,
                           lista({texto("pszData", data), texto("pszHora", hora), numero("iHorarioVerao", verao)}),
                           [crz] { return buffer("szCRZ", crz, kTamCRZ); }, data, hora, verao, crz));
}

int32_t EPSON_RelatorioFiscal_RZEX(int32_t verao)
{
    return executa(Operacao::ReducaoZ,
                   registrada<&Funcoes::RelatorioFiscal_RZEX>(Linha::Sempre, numero("iHorarioVerao", verao), {}, verao));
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
