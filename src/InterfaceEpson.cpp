#include "InterfaceEpson.h"

#include "DiagnosticoCarga.h"

#include <QLibrary>
#include <QLoggingCategory>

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

ResultadoCarga carregar()
{
    ResultadoCarga r;
    r.arquivo = nomeArquivoBiblioteca();

    // A bare file name: QLibrary then leaves the search to the platform loader
    // (LD_LIBRARY_PATH and the system folders, or the Windows DLL search), so a
    // real library installed on the machine is the one that gets used.
    static QLibrary biblioteca;
    biblioteca.setFileName(r.arquivo);
    if (!biblioteca.load()) {
        r.erroCarga = biblioteca.errorString();
        qCWarning(lcEpson) << "falha ao carregar" << r.arquivo << ":" << r.erroCarga;
        return r;
    }

    Funcoes f;
    auto resolve = [&](auto &ponteiro, const char *nome) {
        ponteiro = reinterpret_cast<std::remove_reference_t<decltype(ponteiro)>>(biblioteca.resolve(nome));
        if (!ponteiro)
            r.ausentes << QString::fromLatin1(nome);
    };
    resolve(f.Serial_Abrir_PortaAD, "EPSON_Serial_Abrir_PortaAD");
    resolve(f.Serial_Fechar_Porta, "EPSON_Serial_Fechar_Porta");
    resolve(f.Obter_Dados_Impressora, "EPSON_Obter_Dados_Impressora");
    resolve(f.Obter_GT, "EPSON_Obter_GT");
    resolve(f.Obter_Hora_Relogio, "EPSON_Obter_Hora_Relogio");
    resolve(f.Obter_Dados_Jornada, "EPSON_Obter_Dados_Jornada");
    resolve(f.RelatorioFiscal_LeituraX, "EPSON_RelatorioFiscal_LeituraX");
    resolve(f.Fiscal_Cancelar_CupomEX, "EPSON_Fiscal_Cancelar_CupomEX");
    resolve(f.NaoFiscal_Cancelar_ComprovanteEX, "EPSON_NaoFiscal_Cancelar_ComprovanteEX");
    resolve(f.RelatorioFiscal_Abrir_Jornada, "EPSON_RelatorioFiscal_Abrir_Jornada");
    resolve(f.RelatorioFiscal_Leitura_MF, "EPSON_RelatorioFiscal_Leitura_MF");
    resolve(f.RelatorioFiscal_RZ, "EPSON_RelatorioFiscal_RZ");
    resolve(f.RelatorioFiscal_RZEX, "EPSON_RelatorioFiscal_RZEX");

    if (!r.ausentes.isEmpty()) {
        qCWarning(lcEpson) << r.arquivo << "sem as funções" << r.ausentes;
        biblioteca.unload();
        return r;
    }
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
