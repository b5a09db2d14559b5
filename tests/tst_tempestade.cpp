// The storm: many short sessions of the real window, each in a process of its
// own (a session may end with "Sair agora", which ends its process on the
// spot), each driven by steps drawn from its own seed: clicks, keys,
// accessibility presses, tab changes, closes, quit() and exit(), answers to
// boxes, pauses, bursts, and changes in how the printer, the log's disk and
// the clock service answer. The sessions take turns at themes, each leaning
// towards moments where this window's faults have lived; the summary counts
// how often each was reached. The session checks its invariants after every
// step (tempestade/Sessao.h); this runner checks how each process ended and
// how long after the window closed.
//
//   tst_tempestade                 a run: ECF_TEMPESTADE_SEGUNDOS (25),
//                                  ECF_TEMPESTADE_SESSOES (200, whichever
//                                  comes first), ECF_TEMPESTADE_SEMENTE (the
//                                  time), ECF_TEMPESTADE_PROCESSOS (6 at once),
//                                  ECF_TEMPESTADE_FOLGA_MS (2000)
//   tst_tempestade --sessao S      only the session of seed S, as a failure
//                                  reports it
//   tst_tempestade --passos S      the steps seed S draws, without running them
//
// Nothing here can set the machine's clock: the runner puts itself under
// capsh --drop=cap_sys_time, and each session's system bus is a private one
// whose clock service is the fake one (falso_timedate1), one bus per process
// slot so that each session's clock settings are its own. Each session's log
// goes to a folder of its own (XDG_STATE_HOME), whatever its disk faults.
#include "BarramentoPrivado.h"
#include "Passos.h"
#include "Sessao.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

// A session that takes longer than this is stuck, whatever it was doing.
constexpr qint64 kLimiteDaSessaoMs = 90000;

qint64 agora()
{
    QElapsedTimer t;
    t.start();
    return t.msecsSinceReference();
}

int doAmbiente(const char *nome, int padrao)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(nome, &ok);
    return ok ? v : padrao;
}

bool podeAjustarORelogio()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &linha : f.readAll().split('\n'))
        if (linha.startsWith("CapEff:"))
            return (linha.mid(7).trimmed().toULongLong(nullptr, 16) >> 25) & 1; // CAP_SYS_TIME
    return false;
}

struct Evento {
    QString nome;
    qint64 ms = 0;
    QString resto;
};

// One process slot: its private bus and fake clock service, and the session
// running in it, if any.
struct Faixa {
    ~Faixa()
    {
        relogio.kill();
        relogio.waitForFinished();
    }

    BarramentoPrivado barramento;
    QProcess relogio;
    QString endereco;
    QString registro;
    QString controle;
    QString estado;
    std::unique_ptr<QProcess> processo;
    int indice = 0;
    uint64_t semente = 0;
    qint64 inicio = 0;
    bool expirou = false;
};

QString preparaFaixa(Faixa &f, const QTemporaryDir &dir, int n)
{
    const QString erro = f.barramento.inicia(dir.filePath(QStringLiteral("barramento-%1.conf").arg(n)),
                                             dir.filePath(QStringLiteral("barramento-%1").arg(n)),
                                             BarramentoPrivado::politicaAberta());
    if (!erro.isEmpty())
        return erro;
    f.endereco = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    f.registro = dir.filePath(QStringLiteral("relogio-%1.txt").arg(n));
    f.controle = dir.filePath(QStringLiteral("controle-%1.txt").arg(n));
    f.relogio.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    f.relogio.start(QStringLiteral(FALSO_TIMEDATE1),
                    {QStringLiteral("--registro"), f.registro, QStringLiteral("--controle"), f.controle});
    if (!f.relogio.waitForStarted())
        return f.relogio.errorString();
    while (!f.relogio.canReadLine())
        if (!f.relogio.waitForReadyRead(10000))
            return QStringLiteral("o serviço de relógio falso não ficou pronto");
    return QString();
}

QList<Evento> eventos(const QByteArray &saida)
{
    QList<Evento> lista;
    for (const QByteArray &linha : saida.split('\n')) {
        const QString l = QString::fromUtf8(linha);
        const QStringList partes = l.split(QLatin1Char(' '));
        if (partes.size() >= 2)
            lista << Evento{partes.at(0), partes.at(1).toLongLong(), l.section(QLatin1Char(' '), 2)};
    }
    return lista;
}

// Why the session's process ended wrongly, or an empty text.
QString avalia(const QProcess &p, uint64_t semente, const QList<Evento> &evs, qint64 fim, bool expirou, int folgaMs)
{
    if (expirou)
        return QStringLiteral("a sessão não terminou em %1 s").arg(kLimiteDaSessaoMs / 1000);
    // Each step it took is the one its seed draws here too, so that the
    // seed alone repeats it.
    const Tempestade::Roteiro roteiro = Tempestade::sorteia(semente);
    for (const Evento &e : evs) {
        bool numero = false;
        const int i = e.resto.section(QLatin1Char(':'), 0, 0).toInt(&numero);
        if (e.nome != QLatin1String("passo") || !numero)
            continue;
        const QString sorteado = i >= 1 && i <= roteiro.passos.size() ? Tempestade::descreve(roteiro.passos[i - 1])
                                                                     : QString();
        if (!e.resto.startsWith(QStringLiteral("%1: %2 → ").arg(i).arg(sorteado)))
            return QStringLiteral("o passo %1 não é o que a semente sorteia: %2").arg(i).arg(e.resto);
    }
    for (const Evento &e : evs)
        if (e.nome == QLatin1String("violacao"))
            return e.resto;
    if (p.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("o processo caiu (sanitizador, qFatal ou sinal)");
    if (p.exitCode() != 0)
        return QStringLiteral("o processo saiu com o código %1").arg(p.exitCode());
    const auto ultimo = [&evs](const char *nome) -> qint64 {
        for (auto i = evs.size(); i-- > 0;)
            if (evs.at(i).nome == QLatin1String(nome))
                return evs.at(i).ms;
        return -1;
    };
    const auto primeiro = [&evs](const char *nome) -> qint64 {
        for (const Evento &e : evs)
            if (e.nome == QLatin1String(nome))
                return e.ms;
        return -1;
    };
    const qint64 oculta = ultimo("oculta");
    const qint64 saida = primeiro("saida");
    const qint64 fimDaJanela = ultimo("fim");
    const qint64 sairAgora = ultimo("sair-agora");
    // The program's end waits at most 5 s for the printer once the window
    // has gone (or exit() cut a call short and the window never went), and
    // 1 s more for the log's disk; "Sair agora" ends it at once.
    if (oculta >= 0 || saida >= 0) {
        const qint64 desde = oculta >= 0 ? oculta : saida;
        const qint64 depois = (fimDaJanela >= 0 ? fimDaJanela : fim) - desde;
        if (depois > 6000 + folgaMs)
            return QStringLiteral("o programa terminou %1 ms depois de %2")
                    .arg(depois)
                    .arg(oculta >= 0 ? QStringLiteral("a janela fechar") : QStringLiteral("exit()"));
        return QString();
    }
    if (sairAgora >= 0) {
        if (fim - sairAgora > 1000 + folgaMs)
            return QStringLiteral("o programa terminou %1 ms depois de \"Sair agora\"").arg(fim - sairAgora);
        return QString();
    }
    return QStringLiteral("o programa terminou sem fechar a janela e sem \"Sair agora\"");
}

int listaPassos(uint64_t semente)
{
    const Tempestade::Roteiro r = Tempestade::sorteia(semente);
    std::printf("foco %s, atraso inicial %d ms\n", qPrintable(Tempestade::descreve(r.foco)), r.atrasoInicialMs);
    for (int i = 0; i < r.passos.size(); ++i)
        std::printf("%d: %s (a=%u b=%u c=%u), depois %d ms\n", i + 1, qPrintable(Tempestade::descreve(r.passos[i])),
                    r.passos[i].a, r.passos[i].b, r.passos[i].c, r.passos[i].intervaloMs);
    return 0;
}

int corrida(int argc, char *argv[], uint64_t sementeUnica, bool umaSo)
{
    QCoreApplication app(argc, argv);
    const uint64_t semente = qEnvironmentVariableIsSet("ECF_TEMPESTADE_SEMENTE")
            ? qEnvironmentVariable("ECF_TEMPESTADE_SEMENTE").toULongLong()
            : uint64_t(QDateTime::currentMSecsSinceEpoch());
    const int maxSessoes = umaSo ? 1 : doAmbiente("ECF_TEMPESTADE_SESSOES", 200);
    const qint64 orcamentoMs = qint64(doAmbiente("ECF_TEMPESTADE_SEGUNDOS", 25)) * 1000;
    const int folgaMs = doAmbiente("ECF_TEMPESTADE_FOLGA_MS", 2000);
    const int nFaixas = umaSo ? 1 : std::max(1, doAmbiente("ECF_TEMPESTADE_PROCESSOS", 6));

    QTemporaryDir dir;
    std::vector<std::unique_ptr<Faixa>> faixas;
    for (int i = 0; i < nFaixas; ++i) {
        faixas.push_back(std::make_unique<Faixa>());
        const QString erro = preparaFaixa(*faixas.back(), dir, i);
        if (!erro.isEmpty()) {
            std::fprintf(stderr, "tempestade: %s\n", qPrintable(erro));
            return 1;
        }
    }
    std::printf("tempestade: semente %llu (ECF_TEMPESTADE_SEMENTE=%llu para repetir), até %d sessões ou %lld s, "
                "%d de cada vez\n",
                static_cast<unsigned long long>(semente), static_cast<unsigned long long>(semente), maxSessoes,
                orcamentoMs / 1000, nFaixas);
    std::fflush(stdout);

    QElapsedTimer relogio;
    relogio.start();
    int iniciadas = 0, terminadas = 0, passos = 0, falhas = 0;
    // What the sessions went through, for the summary.
    int chamadas = 0, caixas = 0, sims = 0, normais = 0, noPrazo = 0, comSairAgora = 0;
    // How often each moment where faults have lived was reached, and in how
    // many sessions.
    std::vector<int> situacoes(Tempestade::kSituacoes), sessoesComSituacao(Tempestade::kSituacoes);
    QEventLoop laco;
    const auto podeIniciar = [&] {
        return falhas == 0 && iniciadas < maxSessoes && (iniciadas == 0 || relogio.elapsed() < orcamentoMs);
    };
    std::function<void(Faixa &)> inicia;
    const auto termina = [&](Faixa &f) {
        const qint64 fim = agora();
        const QByteArray saida = f.processo->readAllStandardOutput();
        const QList<Evento> evs = eventos(saida);
        int passosDaSessao = 0;
        bool fimNormal = false, oculta = false;
        std::vector<bool> vistas(Tempestade::kSituacoes);
        for (const Evento &e : evs) {
            if (e.nome == QLatin1String("situacao")) {
                const int n = e.resto.toInt();
                if (n >= 0 && n < Tempestade::kSituacoes) {
                    ++situacoes[size_t(n)];
                    if (!vistas[size_t(n)])
                        ++sessoesComSituacao[size_t(n)];
                    vistas[size_t(n)] = true;
                }
            }
            passosDaSessao += e.nome == QLatin1String("passo") ? 1 : 0;
            chamadas += e.nome == QLatin1String("chamada") ? 1 : 0;
            caixas += e.nome == QLatin1String("caixa") ? 1 : 0;
            sims += e.nome == QLatin1String("sim") ? 1 : 0;
            fimNormal |= e.nome == QLatin1String("fim");
            oculta |= e.nome == QLatin1String("oculta");
        }
        passos += passosDaSessao;
        ++terminadas;
        const QString motivo = avalia(*f.processo, f.semente, evs, fim, f.expirou, folgaMs);
        if (!motivo.isEmpty()) {
            ++falhas;
            std::printf("\nFALHOU a sessão %d (semente %llu), depois de %d passos: %s\n", f.indice + 1,
                        static_cast<unsigned long long>(f.semente), passosDaSessao, qPrintable(motivo));
            std::printf("-- o que a sessão fez:\n%s", saida.constData());
            std::printf("-- a sua saída de erros:\n%s\n", f.processo->readAllStandardError().right(6000).constData());
            QFile servico(f.registro);
            if (servico.open(QIODevice::ReadOnly) && servico.size() > 0)
                std::printf("-- o que o serviço de relógio recebeu e respondeu:\n%s\n", servico.readAll().constData());
            std::printf("-- para repetir: tst_tempestade --sessao %llu\n\n", static_cast<unsigned long long>(f.semente));
        } else {
            (fimNormal ? normais : oculta ? noPrazo : comSairAgora) += 1;
            if (umaSo)
                std::printf("%s", saida.constData());
            std::printf("sessão %d (semente %llu): %d passos, %lld ms\n", f.indice + 1,
                        static_cast<unsigned long long>(f.semente), passosDaSessao, fim - f.inicio);
        }
        std::fflush(stdout);
        f.processo.reset();
        QDir(f.estado).removeRecursively();
        if (podeIniciar())
            inicia(f);
        else if (std::none_of(faixas.begin(), faixas.end(), [](const auto &x) { return bool(x->processo); }))
            laco.quit();
    };
    inicia = [&](Faixa &f) {
        f.indice = iniciadas++;
        f.semente = umaSo ? sementeUnica : Tempestade::sementeDaSessao(semente, f.indice);
        f.expirou = false;
        f.inicio = agora();
        // The slot's sessions run one after another: the log starts empty for
        // each, and every clock setting in it is this session's.
        QFile(f.registro).resize(0);
        QFile::remove(f.controle);
        // A log of its own: the disk faults a session makes stay in it.
        f.estado = dir.filePath(QStringLiteral("estado-%1").arg(f.indice));
        f.processo = std::make_unique<QProcess>();
        QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
        ambiente.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), f.endereco);
        ambiente.insert(QStringLiteral("XDG_STATE_HOME"), f.estado);
        if (!ambiente.contains(QStringLiteral("QT_QPA_PLATFORM")))
            ambiente.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        f.processo->setProcessEnvironment(ambiente);
        QObject::connect(f.processo.get(), qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &laco,
                         [&termina, &f] { termina(f); }, Qt::QueuedConnection);
        f.processo->start(QCoreApplication::applicationFilePath(),
                          {QStringLiteral("--filho"), QString::number(f.semente), f.registro, f.controle,
                           QString::number(folgaMs)});
    };
    QTimer limite;
    QObject::connect(&limite, &QTimer::timeout, [&] {
        for (auto &f : faixas)
            if (f->processo && !f->expirou && agora() - f->inicio > kLimiteDaSessaoMs) {
                f->expirou = true;
                f->processo->kill();
            }
    });
    limite.start(500);
    for (auto &f : faixas)
        if (podeIniciar())
            inicia(*f);
    laco.exec();

    std::printf("tempestade: %d sessões, %d passos, %d chamadas à impressora, %d caixas, %d \"Sim\" ao ajuste do "
                "relógio em %lld s; fins: %d normais, %d no prazo de 5 s, %d por \"Sair agora\"; %d falha(s); "
                "semente %llu\n",
                terminadas, passos, chamadas, caixas, sims, relogio.elapsed() / 1000, normais, noPrazo, comSairAgora,
                falhas, static_cast<unsigned long long>(semente));
    std::printf("tempestade: situações alcançadas (vezes, sessões):\n");
    for (int i = 0; i < Tempestade::kSituacoes; ++i)
        std::printf("  %-52s %4d %4d%s\n", qPrintable(Tempestade::descreve(Tempestade::Situacao(i))),
                    situacoes[size_t(i)], sessoesComSituacao[size_t(i)], situacoes[size_t(i)] < 5 ? "  (menos de 5)" : "");
    return falhas == 0 && terminadas > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 6 && qstrcmp(argv[1], "--filho") == 0) {
        QApplication app(argc, argv);
        return Tempestade::executaSessao(QByteArray(argv[2]).toULongLong(), QString::fromLocal8Bit(argv[3]),
                                         QString::fromLocal8Bit(argv[4]), QByteArray(argv[5]).toInt());
    }
    if (argc == 3 && qstrcmp(argv[1], "--passos") == 0)
        return listaPassos(QByteArray(argv[2]).toULongLong());
    if (podeAjustarORelogio()) {
        // Root, say: the same run again without the right to set the clock.
        std::vector<char *> args{const_cast<char *>("capsh"), const_cast<char *>("--drop=cap_sys_time"),
                                 const_cast<char *>("--"), const_cast<char *>("-c"),
                                 const_cast<char *>("exec \"$0\" \"$@\"")};
        args.insert(args.end(), argv, argv + argc);
        args.push_back(nullptr);
        execvp("capsh", args.data());
        std::fprintf(stderr, "tempestade: este processo pode ajustar o relógio e o capsh não foi encontrado "
                             "(pacote libcap2-bin); rode sob capsh --drop=cap_sys_time --\n");
        return 1;
    }
    const bool umaSo = argc == 3 && qstrcmp(argv[1], "--sessao") == 0;
    return corrida(argc, argv, umaSo ? QByteArray(argv[2]).toULongLong() : 0, umaSo);
}
