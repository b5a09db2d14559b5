// A printer that fails, or answers rubbish, at any one of its calls: on every
// path of the window that makes that call, the user gets only the program's
// own messages, the window tells the truth about the port, and nothing is
// left locked, hidden or on the wrong page.
#include "Caixas.h"
#include "ImpressoraFalsa.h"
#include "InterfaceEpson.h"
#include "JanelaTeste.h"
#include "RelogioComputador.h"

#include <QGuiApplication>
#include <QRadioButton>
#include <QTest>

#include <cstring>

using ImpressoraFalsa::chamadas;
using ImpressoraFalsa::roteiro;
using RelogioComputador::Falha;

namespace {

enum class Modo {
    Nenhum,  // no fault: what the path does with a printer that answers well
    Codigo,  // returns non-zero, writes what a good answer would
    Nada,    // writes nothing: the caller's blanks stay
    Nuls,    // fills its buffers with NULs
    Letras,  // letters where digits belong
};

enum class Caminho {
    Conecta, AbreJornada, TiquePrincipal, TiqueReducaoZ, CopiaRelogio, LeituraX, CancelaCupom,
    CancelaComprovante, Lmf, ReducaoZ0, ReducaoZ1, ReducaoZ2, Desconecta, FechaJanela, Sair,
};

const char *const kAbrir = "EPSON_Serial_Abrir_PortaAD";
const char *const kFechar = "EPSON_Serial_Fechar_Porta";
const char *const kDados = "EPSON_Obter_Dados_Impressora";
const char *const kGT = "EPSON_Obter_GT";
const char *const kHora = "EPSON_Obter_Hora_Relogio";
const char *const kJornada = "EPSON_Obter_Dados_Jornada";
const char *const kLeituraX = "EPSON_RelatorioFiscal_LeituraX";
const char *const kCancelaCupom = "EPSON_Fiscal_Cancelar_CupomEX";
const char *const kCancelaComprovante = "EPSON_NaoFiscal_Cancelar_ComprovanteEX";
const char *const kAbreJornada = "EPSON_RelatorioFiscal_Abrir_Jornada";
const char *const kLeituraMF = "EPSON_RelatorioFiscal_Leitura_MF";
const char *const kRZ = "EPSON_RelatorioFiscal_RZ";
const char *const kRZEX = "EPSON_RelatorioFiscal_RZEX";
// Not the printer's: the layer that sets the computer's clock.
const char *const kAjustaRelogio = "RelogioComputador::ajustar";

const int32_t kCodigoFalha = 7;

const QString kSucesso = QStringLiteral("Operação Executada Com Sucesso!");
const QString kNaoExecutada = QStringLiteral("Operação não Executada!");
const QString kPergunta = QStringLiteral("Seu Computador assumirá a Data e Hora da ECF\nTem certeza que deseja continuar?");

// Each function, whether it writes into a buffer of the caller's, and every
// path of the window that calls it.
struct Uso {
    const char *funcao;
    bool escreve;
    QList<Caminho> caminhos;
};
const QList<Uso> &usos()
{
    using C = Caminho;
    static const QList<Uso> u = {
        {kAbrir, true, {C::Conecta}},
        {kFechar, false, {C::Desconecta, C::FechaJanela, C::Sair}},
        {kDados, true, {C::Conecta}},
        {kGT, true, {C::Conecta}},
        {kHora, true, {C::Conecta, C::TiquePrincipal, C::TiqueReducaoZ, C::CopiaRelogio, C::ReducaoZ1, C::ReducaoZ2}},
        {kJornada, true, {C::Conecta, C::AbreJornada, C::ReducaoZ0, C::ReducaoZ1, C::ReducaoZ2}},
        {kLeituraX, false, {C::LeituraX}},
        {kCancelaCupom, false, {C::CancelaCupom}},
        {kCancelaComprovante, false, {C::CancelaComprovante}},
        {kAbreJornada, false, {C::AbreJornada}},
        {kLeituraMF, false, {C::Lmf}},
        {kRZ, true, {C::ReducaoZ1, C::ReducaoZ2}},
        {kRZEX, false, {C::ReducaoZ0}},
    };
    return u;
}

const char *nomeCaminho(Caminho c)
{
    static const char *const nomes[] = {
        "conecta", "abre jornada", "tique principal", "tique redução Z", "copia relógio", "leitura X",
        "cancela cupom", "cancela comprovante", "LMF", "Z ajuste 0", "Z ajuste 1", "Z ajuste 2",
        "desconecta", "fecha a janela", "Sair",
    };
    return nomes[int(c)];
}

const char *nomeModo(Modo m)
{
    static const char *const nomes[] = {"sem falha", "código", "nada escrito", "NULs", "letras"};
    return nomes[int(m)];
}

// The printer's clock as a good answer gives it once the path runs; before,
// while connecting for it, the clock read 16/12/2026 10:30:00.
const QByteArray kRelogio = "17122026080000";
const QString kLinhaAntes = QStringLiteral("Data: 16/12/2026   Hora: 10:30:00");
const QString kLinhaBoa = QStringLiteral("Data: 17/12/2026   Hora: 08:00:00");

// What the szCRZ buffer gets; the fake printer itself never writes it.
QByteArray g_crz;
InterfaceEpson::PFN_RelatorioFiscal_RZ g_rzOriginal = nullptr;

int32_t EPSON_STDCALL rzQueEscreve(char *data, char *hora, int32_t verao, char *crz)
{
    const int32_t r = g_rzOriginal(data, hora, verao, crz);
    std::memcpy(crz, g_crz.constData(), std::min<qsizetype>(InterfaceEpson::kTamCRZ, g_crz.size()));
    return r;
}

// Puts the fault into the script of the fake printer.
void injeta(const QString &funcao, Modo modo)
{
    ImpressoraFalsa::Roteiro &r = roteiro();
    if (modo == Modo::Nenhum)
        return;
    if (modo == Modo::Codigo) {
        r.resultado[funcao] = kCodigoFalha;
        return;
    }
    const auto bytes = [modo](int largura, const QByteArray &letras) {
        switch (modo) {
        case Modo::Nada: return QByteArray();
        case Modo::Nuls: return QByteArray(largura, '\0');
        default: return letras;
        }
    };
    using namespace InterfaceEpson;
    if (funcao == QLatin1String(kAbrir)) {
        r.velocidade = bytes(kTamVelocidade, "ABCDEF");
        r.porta = bytes(kTamPorta, "X");
    } else if (funcao == QLatin1String(kDados)) {
        r.dados = bytes(kTamDadosImpressora, QByteArray(kTamDadosImpressora, 'Z'));
    } else if (funcao == QLatin1String(kGT)) {
        r.gt = bytes(kTamGT, "ABCDEFGHIJKLMNOPQR");
    } else if (funcao == QLatin1String(kHora)) {
        r.dataHora = bytes(kTamDataHora, "DDMMAAAAhhmmss");
    } else if (funcao == QLatin1String(kJornada)) {
        r.jornada = bytes(kTamDadosJornada, ImpressoraFalsa::dadosJornada("DDMMAAAAhhmmss", "ABC"));
    } else if (funcao == QLatin1String(kRZ)) {
        g_crz = bytes(kTamCRZ, "ABCDE");
    }
}

QString erroInteiro(const QString &campo)
{
    // The box shows each NUL of the printer's text as the symbol for one.
    return QStringLiteral("'%1' is not a valid integer value.").arg(campo).replace(QChar(0), QChar(0x2400));
}

struct Esperado {
    QStringList caixas;
    bool conectado = true;
    int pagina = 0;
    QString statusRedZ = QStringLiteral("Redução Z Pendente!");
    bool reducaoZ = true;
    QList<std::pair<const char *, QString>> textos;
    QList<QDateTime> relogiosPedidos;
    QString chamadaZ; // the Z call exactly as the printer got it, when one is made
};

// What the user must see after `caminho` runs with `funcao` faulted by `modo`.
Esperado espera(Caminho caminho, const QString &funcao, Modo modo, Falha falhaRelogio)
{
    const auto modoDe = [&](const char *f) { return funcao == QLatin1String(f) ? modo : Modo::Nenhum; };
    const auto ilegivel = [](Modo m) { return m == Modo::Nada || m == Modo::Nuls || m == Modo::Letras; };
    const Modo hora = modoDe(kHora);
    const Modo jornada = modoDe(kJornada);
    const QString linha = [hora] {
        switch (hora) {
        case Modo::Nada: return QStringLiteral("Data:   /  /       Hora:   :  :  ");
        case Modo::Nuls: return QStringLiteral("Data: ");
        case Modo::Letras: return QStringLiteral("Data: DD/MM/AAAA   Hora: hh:mm:ss");
        default: return kLinhaBoa;
        }
    }();

    Esperado e;
    // The status refresh: a failed read keeps the line and the Z button, an
    // unreadable state code is the error box; false when that box came.
    const auto atualizaStatus = [&]() {
        if (jornada == Modo::Codigo)
            return true;
        if (ilegivel(jornada)) {
            e.caixas << erroInteiro(jornada == Modo::Nada ? QStringLiteral("   ")
                                    : jornada == Modo::Nuls ? QString(3, QChar(0))
                                                            : QStringLiteral("ABC"));
            return false;
        }
        e.statusRedZ = QStringLiteral("Jornada Fiscal Fechada");
        e.reducaoZ = false;
        return true;
    };
    const auto resultado = [&](const char *f) { return modoDe(f) == Modo::Codigo ? kNaoExecutada : kSucesso; };

    switch (caminho) {
    case Caminho::Conecta: {
        e.statusRedZ = QStringLiteral("Status");
        e.reducaoZ = false;
        if (modoDe(kAbrir) == Modo::Codigo) {
            e.conectado = false;
            e.textos = {{"lbSerial", ""}, {"lbVelocidade", ""}, {"edtSerial", ""}, {"edtGT", ""},
                        {"lbDataHora", ""}, {"LbTxModelo", ""}};
            break;
        }
        const Modo porta = modoDe(kAbrir);
        const Modo dados = modoDe(kDados);
        const Modo gt = modoDe(kGT);
        const auto porModo = [](Modo m, const QString &bom, const QString &branco, const QString &letras) {
            return m == Modo::Nada ? branco : m == Modo::Nuls ? QString() : m == Modo::Letras ? letras : bom;
        };
        e.textos = {
            {"lbSerial", porta == Modo::Nuls ? QStringLiteral("COM") : porModo(porta, "USB", "COM ", "COMX")},
            {"lbVelocidade", porModo(porta, "115200", "      ", "ABCDEF")},
            {"edtSerial", porModo(dados, "EP0123456789ABCDEFGH", QString(20, ' '), QString(20, 'Z'))},
            {"btnSerialMFD", porModo(dados, "MFD98765432109876543", QString(20, ' '), QString(20, 'Z'))},
            {"lbModelo", porModo(dados, "FX-ECF MODELO TESTE 01.00.00" + QString(11, ' '), QString(39, ' '),
                                 QString(39, 'Z'))},
            {"LbTxModelo", "Modelo                     Versão"},
            {"edtGT", porModo(gt, "0000000012345678,90", QString(16, ' ') + ",  ", "ABCDEFGHIJKLMNOP,QR")},
            {"lbDataHora", linha},
        };
        // Connected even when the state code cannot be read: the port is open.
        atualizaStatus();
        break;
    }
    case Caminho::AbreJornada:
        if (atualizaStatus())
            e.caixas << resultado(kAbreJornada);
        break;
    case Caminho::TiquePrincipal:
        e.textos = {{"lbDataHora", linha}};
        break;
    case Caminho::TiqueReducaoZ:
        e.pagina = 1;
        e.textos = {{"lbDataHoraECF", linha}};
        break;
    case Caminho::CopiaRelogio:
        e.caixas << kPergunta;
        if (ilegivel(hora)) {
            // The year is converted first; the line on screen stays as it was.
            e.caixas << erroInteiro(hora == Modo::Nada ? QStringLiteral("    ")
                                    : hora == Modo::Nuls ? QString(4, QChar(0))
                                                         : QStringLiteral("AAAA"));
            e.textos = {{"lbDataHora", kLinhaAntes}};
            break;
        }
        e.caixas << QStringLiteral("Executa");
        e.relogiosPedidos = {QDateTime(QDate(2026, 12, 17), QTime(8, 0))};
        if (falhaRelogio != Falha::Nenhuma)
            e.caixas << RelogioComputador::mensagem(falhaRelogio);
        e.textos = {{"lbDataHora", kLinhaBoa}};
        break;
    case Caminho::LeituraX:
        e.caixas << resultado(kLeituraX);
        break;
    case Caminho::CancelaCupom:
        e.caixas << resultado(kCancelaCupom);
        break;
    case Caminho::CancelaComprovante:
        e.caixas << resultado(kCancelaComprovante);
        break;
    case Caminho::Lmf:
        if (modoDe(kLeituraMF) != Modo::Codigo)
            e.caixas << QStringLiteral("Processo efetuado com Sucesso!");
        break;
    case Caminho::ReducaoZ0:
        e.chamadaZ = QStringLiteral("EPSON_RelatorioFiscal_RZEX(2)");
        atualizaStatus();
        break;
    case Caminho::ReducaoZ1:
    case Caminho::ReducaoZ2:
        e.textos = {{"lbDataHoraECF", linha}};
        if (ilegivel(hora)) {
            // No reduction on a base time that cannot be read; the page stays.
            const QString base = hora == Modo::Nada ? QStringLiteral("  :  :  ")
                                 : hora == Modo::Nuls ? QString() : QStringLiteral("hh:mm:ss");
            e.caixas << QStringLiteral("'%1' is not a valid time.").arg(base);
            e.pagina = 1;
            break;
        }
        e.chamadaZ = QStringLiteral("EPSON_RelatorioFiscal_RZ(,%1,2,[     ])")
                             .arg(caminho == Caminho::ReducaoZ1 ? "080400" : "075600");
        atualizaStatus();
        break;
    case Caminho::Desconecta:
    case Caminho::FechaJanela:
    case Caminho::Sair:
        // Disconnected whatever the library says of the closing: a port it
        // could not close is not one the window can still use.
        e.conectado = false;
        e.statusRedZ = QStringLiteral("Status");
        e.textos = {{"lbSerial", ""}, {"edtSerial", ""}, {"edtGT", ""}, {"lbDataHora", ""}, {"lbModelo", ""}};
        break;
    }
    return e;
}

QString nomeDaChamada(const QString &chamada)
{
    return chamada.section(QLatin1Char('('), 0, 0);
}

// Whether the port is open after these calls, by what the library answered.
bool portaAberta(bool antes, const QStringList &feitas, int32_t resultadoAbrir)
{
    bool aberta = antes;
    for (const QString &c : feitas) {
        if (c == QLatin1String(kAbrir))
            aberta = aberta || resultadoAbrir == 0;
        else if (c == QLatin1String(kFechar))
            aberta = false;
    }
    return aberta;
}

QMessageBox::Icon iconeDe(const QString &texto)
{
    if (texto == kPergunta)
        return QMessageBox::Question;
    if (texto == kSucesso || texto == kNaoExecutada || texto == QLatin1String("Executa")
        || texto == QLatin1String("Processo efetuado com Sucesso!"))
        return QMessageBox::NoIcon;
    return QMessageBox::Critical;
}

// The computer's clock, as the window asks for it; never the real one.
QList<QDateTime> g_relogiosPedidos;
Falha g_falhaRelogio = Falha::Nenhuma;

} // namespace

Q_DECLARE_METATYPE(Modo)
Q_DECLARE_METATYPE(Caminho)
Q_DECLARE_METATYPE(Falha)

class TstFalhas : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void falhaEmCadaChamada_data();
    void falhaEmCadaChamada();

private:
    RelogioComputador::detalhe::Ajustador m_ajustadorAnterior;
};

void TstFalhas::initTestCase()
{
    m_ajustadorAnterior = RelogioComputador::detalhe::trocaAjustador(
            [](const QDateTime &hora, const QElapsedTimer &) {
                g_relogiosPedidos << hora;
                return RelogioComputador::Resultado{g_falhaRelogio, QStringLiteral("falha de teste")};
            });
}

void TstFalhas::cleanupTestCase()
{
    RelogioComputador::detalhe::trocaAjustador(std::move(m_ajustadorAnterior));
}

void TstFalhas::falhaEmCadaChamada_data()
{
    QTest::addColumn<Caminho>("caminho");
    QTest::addColumn<QString>("funcao");
    QTest::addColumn<Modo>("modo");
    QTest::addColumn<Falha>("falhaRelogio");
    // For the rows without a fault: every function the path calls.
    QTest::addColumn<QStringList>("doCaminho");

    for (int c = 0; c <= int(Caminho::Sair); ++c) {
        QStringList doCaminho;
        for (const Uso &u : usos()) {
            if (u.caminhos.contains(Caminho(c)))
                doCaminho << QString::fromLatin1(u.funcao);
        }
        doCaminho.sort();
        QTest::addRow("%s, %s", nomeCaminho(Caminho(c)), nomeModo(Modo::Nenhum))
                << Caminho(c) << QString() << Modo::Nenhum << Falha::Nenhuma << doCaminho;
    }
    for (const Uso &u : usos()) {
        for (Caminho c : u.caminhos) {
            for (Modo m : {Modo::Codigo, Modo::Nada, Modo::Nuls, Modo::Letras}) {
                if (m != Modo::Codigo && !u.escreve)
                    continue;
                QTest::addRow("%s, %s, %s", u.funcao, nomeCaminho(c), nomeModo(m))
                        << c << QString::fromLatin1(u.funcao) << m << Falha::Nenhuma << QStringList();
            }
        }
    }
    for (Falha f : {Falha::SincronizacaoAutomatica, Falha::PermissaoNegada, Falha::SemServico, Falha::HorarioRecusado}) {
        QTest::addRow("%s, %s, falha %d", kAjustaRelogio, nomeCaminho(Caminho::CopiaRelogio), int(f))
                << Caminho::CopiaRelogio << QString::fromLatin1(kAjustaRelogio) << Modo::Codigo << f << QStringList();
    }
}

void TstFalhas::falhaEmCadaChamada()
{
    QFETCH(Caminho, caminho);
    QFETCH(QString, funcao);
    QFETCH(Modo, modo);
    QFETCH(Falha, falhaRelogio);
    QFETCH(QStringList, doCaminho);

    JanelaTeste t;
    InterfaceEpson::Funcoes &tabela = InterfaceEpson::funcoes();
    g_rzOriginal = tabela.RelatorioFiscal_RZ;
    tabela.RelatorioFiscal_RZ = rzQueEscreve;
    g_crz = "00042";
    g_relogiosPedidos.clear();
    g_falhaRelogio = falhaRelogio;

    // Every path but the connect itself starts connected, the printer's day
    // waiting for its Z, on the page the path belongs to.
    if (caminho != Caminho::Conecta) {
        roteiro().dataHora = "16122026103000";
        roteiro().jornada = ImpressoraFalsa::dadosJornada("15122026230000", "110");
        t.conecta();
        QCOMPARE(t.texto("lbStatusRedZ"), QStringLiteral("Redução Z Pendente!"));
    }
    if (caminho == Caminho::Lmf)
        t.clica("btLMFData");
    if (caminho == Caminho::TiqueReducaoZ || caminho == Caminho::ReducaoZ0 || caminho == Caminho::ReducaoZ1
        || caminho == Caminho::ReducaoZ2) {
        t.clica("BtnReducaoZ");
        QCOMPARE(t.pagina(), 1);
    }
    if (caminho == Caminho::ReducaoZ1)
        t.escolhe("RgAjustaHorario", 1);
    if (caminho == Caminho::ReducaoZ2)
        t.escolhe("RgAjustaHorario", 2);

    roteiro().dataHora = kRelogio;
    roteiro().jornada = ImpressoraFalsa::dadosJornada("16122026235900", "001");
    injeta(funcao, modo);
    const bool abertaAntes = portaAberta(false, chamadas(), 0);
    const qsizetype marca = chamadas().size();
    Caixas caixas(caminho == Caminho::CopiaRelogio ? QList<QMessageBox::StandardButton>{QMessageBox::Yes}
                                                   : QList<QMessageBox::StandardButton>{});

    switch (caminho) {
    case Caminho::Conecta: t.clica("bAtivar"); break;
    case Caminho::AbreJornada: t.clica("btnAbreJornada"); break;
    case Caminho::TiquePrincipal:
    case Caminho::TiqueReducaoZ: t.tique(); break;
    case Caminho::CopiaRelogio: t.clica("Button1"); break;
    case Caminho::LeituraX: t.clica("BtLeituraX"); break;
    case Caminho::CancelaCupom: t.clica("BtCancelarCupom"); break;
    case Caminho::CancelaComprovante: t.clica("BtCancComprovante"); break;
    case Caminho::Lmf: t.clica("BitBtn2"); break;
    case Caminho::ReducaoZ0:
    case Caminho::ReducaoZ1:
    case Caminho::ReducaoZ2: t.clica("btnTirarReducaoZ"); break;
    case Caminho::Desconecta: t.clica("bAtivar"); break;
    case Caminho::FechaJanela: t.janela()->close(); break;
    case Caminho::Sair: t.clica("btSair"); break;
    }
    // A close does not wait for its port close: it is made once the printer
    // is free, a moment later.
    InterfaceEpson::aguardaSegundoPlano();

    const QStringList feitas = chamadas().mid(marca);
    QStringList nomes;
    for (const QString &c : feitas)
        nomes << nomeDaChamada(c);
    if (modo == Modo::Nenhum) {
        QStringList distintas(nomes);
        distintas.sort();
        distintas.removeDuplicates();
        QCOMPARE(distintas, doCaminho);
    } else if (funcao == QLatin1String(kAjustaRelogio)) {
        QCOMPARE(g_relogiosPedidos.size(), 1);
    } else {
        QVERIFY2(nomes.contains(funcao), qPrintable(feitas.join(QLatin1String(", "))));
    }

    const Esperado e = espera(caminho, funcao, modo, falhaRelogio);

    // The messages, and nothing else.
    QCOMPARE(caixas.textos(), e.caixas);
    for (const CaixaVista &v : caixas.vistas)
        QCOMPARE(v.icone, iconeDe(v.texto));
    QCOMPARE(g_relogiosPedidos, e.relogiosPedidos);

    // The toggle and the indicator tell whether the port is open.
    const bool aberta = portaAberta(abertaAntes, nomes, roteiro().resultado.value(QLatin1String(kAbrir), 0));
    QCOMPARE(aberta, e.conectado);
    QCOMPARE(t.texto("bAtivar"), aberta ? QStringLiteral("Desativar") : QStringLiteral("Ativar"));
    QCOMPARE(t.texto("lbStatus"), aberta ? QStringLiteral("Ativado") : QStringLiteral("Desativado"));

    // Nothing left locked, covered, half-filled or on the wrong page.
    QCOMPARE(t.pagina(), e.pagina);
    QVERIFY(t.controle("PnLMFData")->isHidden());
    for (const char *b : {"bAtivar", "BtLeituraX", "btLMFData", "BtCancelarCupom", "BtCancComprovante", "btSair",
                          "Button1", "btnAbreJornada", "btnTirarReducaoZ"})
        QVERIFY2(t.habilitado(b), b);
    QCOMPARE(t.habilitado("BtnReducaoZ"), e.reducaoZ);
    QCOMPARE(t.texto("lbStatusRedZ"), e.statusRedZ);
    QStringList vistos, esperados;
    for (const auto &[controle, texto] : e.textos) {
        vistos << QStringLiteral("%1: [%2]").arg(QLatin1String(controle), t.texto(controle));
        esperados << QStringLiteral("%1: [%2]").arg(QLatin1String(controle), texto);
    }
    QCOMPARE(vistos, esperados);
    if (!e.chamadaZ.isEmpty())
        QVERIFY2(feitas.contains(e.chamadaZ), qPrintable(feitas.join(QLatin1String(", "))));
    else
        QVERIFY(!nomes.contains(QLatin1String(kRZ)) && !nomes.contains(QLatin1String(kRZEX)));
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!QApplication::activeModalWidget());
    const bool fechada = caminho == Caminho::FechaJanela || caminho == Caminho::Sair;
    QCOMPARE(t.janela()->isVisible(), !fechada);
}

QTEST_MAIN(TstFalhas)
#include "tst_falhas.moc"
