/*
 * Works out why a library did not load and words the message for the user.
 * mensagemFalhaCarregador() has diagnosticar() look for the file in the search folders and read
 * the start of each copy; escolhido() picks one copy, classificar() compares its ELF or PE header
 * with the running build, and mensagem() turns the result into text. The files are only read as
 * bytes, never loaded. Folder order matters throughout, because it decides which copy is reported.
 */
#include "DiagnosticoCarga.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>

#if defined(Q_OS_WIN)
#  include "CargaConfiavel.h"
#endif

namespace InterfaceEpson {

namespace {

Q_LOGGING_CATEGORY(lcCarga, "ecf.biblioteca")

unsigned le16(const QByteArray &b, qsizetype i, bool bigEndian = false)
{
    // Through unsigned char, since a plain char may be signed and a byte such as 0x86 would then
    // spread ones over the upper bits. The bytes 64 86 give 0x8664. Callers check the size first.
    const auto u = [&](qsizetype k) { return unsigned(static_cast<unsigned char>(b.at(k))); };
    return bigEndian ? (u(i) << 8) | u(i + 1) : u(i) | (u(i + 1) << 8);
}

quint32 le32(const QByteArray &b, qsizetype i)
{
    return quint32(le16(b, i)) | (quint32(le16(b, i + 2)) << 16);
}

// ELF e_machine and PE Machine values, grouped into processor families: the
// two word sizes of one family are what a 32-bit or 64-bit build can fix.
enum class Familia { Desconhecida, X86, Arm, PowerPc, S390, RiscV, Mips, LoongArch };

Familia familia(const Binario &b)
{
    // The numbers belong to separate tables, so the format has to be known before the machine
    // value means anything.
    if (b.formato == Binario::Formato::Pe) {
        switch (b.maquina) {
        case 0x014C: case 0x8664: return Familia::X86;
        case 0x01C0: case 0x01C4: case 0xAA64: return Familia::Arm;
        }
        return Familia::Desconhecida;
    }
    switch (b.maquina) {
    case 3: case 62: return Familia::X86;
    case 40: case 183: return Familia::Arm;
    case 20: case 21: return Familia::PowerPc;
    case 22: return Familia::S390;
    case 243: return Familia::RiscV;
    case 8: return Familia::Mips;
    case 258: return Familia::LoongArch;
    }
    return Familia::Desconhecida;
}

QString nomeProcessador(const Binario &b)
{
    // Some ELF machine numbers, such as 243 for RISC-V, cover both word sizes, so the width comes
    // from b.bits and not from the number. An unlisted machine falls through to its bare number.
    switch (familia(b)) {
    case Familia::X86:
        return b.bits == 32 ? QStringLiteral("x86 de 32 bits (i386)") : QStringLiteral("x86 de 64 bits (amd64)");
    case Familia::Arm:
        return b.bits == 32 ? QStringLiteral("ARM de 32 bits") : QStringLiteral("ARM de 64 bits (AArch64)");
    case Familia::PowerPc: return QStringLiteral("PowerPC de %1 bits").arg(b.bits);
    case Familia::S390: return QStringLiteral("IBM Z de %1 bits").arg(b.bits);
    case Familia::RiscV: return QStringLiteral("RISC-V de %1 bits").arg(b.bits);
    case Familia::Mips: return QStringLiteral("MIPS de %1 bits").arg(b.bits);
    case Familia::LoongArch: return QStringLiteral("LoongArch de %1 bits").arg(b.bits);
    case Familia::Desconhecida: break;
    }
    return QStringLiteral("código de máquina %1, %2 bits").arg(b.maquina).arg(b.bits);
}

const char *nomeMotivo(DiagnosticoCarga::Motivo m)
{
    switch (m) {
    case DiagnosticoCarga::Motivo::Ausente: return "ausente";
    case DiagnosticoCarga::Motivo::TamanhoDaPalavra: return "tamanho da palavra";
    case DiagnosticoCarga::Motivo::OutroProcessador: return "outro processador";
    case DiagnosticoCarga::Motivo::NaoEBiblioteca: return "não é biblioteca";
    case DiagnosticoCarga::Motivo::Outro: break;
    }
    return "outro";
}

#if !defined(Q_OS_WIN)
// The folders named by one ld.so.conf file, following its "include" lines
// (globs on the file name, relative to the including file's folder).
void pastasDoConf(const QString &arquivo, QStringList &pastas, QSet<QString> &lidos, int profundidade)
{
    // The set of files already read stops an include cycle. It compares paths as text, so the
    // depth limit also ends a cycle that reaches one file under changing spellings.
    if (profundidade > 8 || lidos.contains(arquivo))
        return;
    lidos.insert(arquivo);
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    static const QRegularExpression separadores(QStringLiteral("[\\s,:]+"));
    const QString base = QFileInfo(arquivo).absolutePath();
    while (!f.atEnd()) {
        QString linha = QString::fromLocal8Bit(f.readLine());
        linha.truncate(linha.indexOf(QLatin1Char('#')) < 0 ? linha.size() : linha.indexOf(QLatin1Char('#')));
        linha = linha.trimmed();
        if (linha.isEmpty() || linha.startsWith(QLatin1String("hwcap")))
            continue;
        // The blank after the word is required, so that a line merely starting with these letters
        // is still read as a folder; the size test comes first because at(7) needs an eighth
        // character.
        if (linha.startsWith(QLatin1String("include")) && linha.size() > 7 && linha.at(7).isSpace()) {
            for (const QString &padrao : linha.mid(8).split(separadores, Qt::SkipEmptyParts)) {
                const QFileInfo p(QDir(base), padrao);
                const QDir pasta(p.absolutePath());
                for (const QString &nome : pasta.entryList({p.fileName()}, QDir::Files, QDir::Name))
                    pastasDoConf(pasta.filePath(nome), pastas, lidos, profundidade + 1);
            }
            continue;
        }
        // An entry may carry a library type after "=": "/usr/lib=libc6" is kept as "/usr/lib".
        for (const QString &pasta : linha.split(separadores, Qt::SkipEmptyParts))
            pastas << pasta.section(QLatin1Char('='), 0, 0);
    }
}
#endif

QStringList encontradosEm(const QString &arquivo, const QStringList &pastas)
{
    QStringList arquivos;
    for (const QString &pasta : pastas) {
        // Search order is kept, and a folder listed twice yields its file once. Links are not
        // resolved, so two links to one file count as two finds.
        const QFileInfo f(QDir(pasta), arquivo);
        if (f.isFile() && !arquivos.contains(f.absoluteFilePath()))
            arquivos << f.absoluteFilePath();
    }
    return arquivos;
}

} // namespace

Binario lerCabecalho(const QByteArray &b)
{
    Binario r;
    // Twenty bytes reach the end of the machine field at offset 18. The literal is split because
    // "\x7FE" would take the E as another hexadecimal digit.
    if (b.size() >= 20 && b.startsWith("\x7F" "ELF")) {
        const int classe = b[4];
        const int dados = b[5];
        // Class 1 is 32-bit and 2 is 64-bit; data 1 is little-endian and 2 big-endian. With other
        // values the byte order or width would be a guess, so the result goes back unfilled.
        if ((classe != 1 && classe != 2) || (dados != 1 && dados != 2))
            return r;
        r.formato = Binario::Formato::Elf;
        r.bits = classe == 1 ? 32 : 64;
        r.maquina = le16(b, 18, dados == 2);
        return r;
    }
    if (b.size() >= 0x40 && b.startsWith("MZ")) {
        const quint32 pe = le32(b, 0x3C);
        // The first test must come first: with pe beyond the size, the unsigned subtraction would
        // wrap to a huge number. The 26 bytes are the signature (4), the COFF header (20) and the
        // optional header's magic (2), so a pe of 980 in 1000 bytes is refused.
        if (pe > quint32(b.size()) || quint32(b.size()) - pe < 26 || b.mid(pe, 4) != QByteArray("PE\0\0", 4))
            return r;
        const unsigned magia = le16(b, pe + 24);
        if (magia != 0x10B && magia != 0x20B)
            return r;
        r.formato = Binario::Formato::Pe;
        r.bits = magia == 0x10B ? 32 : 64;
        r.maquina = le16(b, pe + 4);
    }
    return r;
}

Binario binarioDestePrograma()
{
    Binario r;
    // The word size of this build, not of the system: a 32-bit program on 64-bit Windows gives 32,
    // and that is what a library has to match.
    r.bits = int(sizeof(void *)) * 8;
#if defined(Q_OS_WIN)
    r.formato = Binario::Formato::Pe;
#  if defined(_M_X64) || defined(__x86_64__)
    r.maquina = 0x8664;
#  elif defined(_M_IX86) || defined(__i386__)
    r.maquina = 0x014C;
#  elif defined(_M_ARM64) || defined(__aarch64__)
    r.maquina = 0xAA64;
#  elif defined(_M_ARM) || defined(__arm__)
    r.maquina = 0x01C4;
#  endif
#elif defined(__ELF__)
    r.formato = Binario::Formato::Elf;
#  if defined(__x86_64__)
    r.maquina = 62;
#  elif defined(__i386__)
    r.maquina = 3;
#  elif defined(__aarch64__)
    r.maquina = 183;
#  elif defined(__arm__)
    r.maquina = 40;
#  elif defined(__powerpc64__)
    r.maquina = 21;
#  elif defined(__powerpc__)
    r.maquina = 20;
#  elif defined(__s390__)
    r.maquina = 22;
#  elif defined(__riscv)
    r.maquina = 243;
#  elif defined(__mips__)
    r.maquina = 8;
#  elif defined(__loongarch__)
    r.maquina = 258;
#  endif
#endif
    return r;
}

DiagnosticoCarga classificar(const QString &caminho, const QByteArray &inicio, const Binario &programa)
{
    DiagnosticoCarga d;
    d.caminho = caminho;
    d.programa = programa;
    // The program's data is filled in before this return because mensagem() reads its format even
    // when no file was found.
    if (caminho.isEmpty())
        return d;
    d.biblioteca = lerCabecalho(inicio);
    const Binario &b = d.biblioteca;
    using M = DiagnosticoCarga::Motivo;
    // The order of the tests decides the advice given. For an amd64 program, an i386 library is of
    // the same family and ends as TamanhoDaPalavra, while an AArch64 one has the right width but
    // stops earlier, as OutroProcessador. A program machine of 0 means the build's processor is
    // not listed, and the processor tests are skipped. The last Outro means the header fits and
    // the cause lies elsewhere.
    if (programa.formato == Binario::Formato::Desconhecido)
        d.motivo = M::Outro;  // a platform whose binaries are not read here
    else if (b.formato != programa.formato)
        d.motivo = M::NaoEBiblioteca;
    else if (programa.maquina != 0 && familia(b) != familia(programa))
        d.motivo = M::OutroProcessador;
    else if (b.bits != programa.bits)
        d.motivo = M::TamanhoDaPalavra;
    else if (programa.maquina != 0 && b.maquina != programa.maquina)
        d.motivo = M::OutroProcessador;
    else
        d.motivo = M::Outro;
    return d;
}

QStringList pastasDoLdSoConf(const QString &arquivo)
{
    QStringList pastas;
#if !defined(Q_OS_WIN)
    QSet<QString> lidos;
    pastasDoConf(arquivo, pastas, lidos, 0);
#else
    Q_UNUSED(arquivo);
#endif
    return pastas;
}

QStringList pastasDeBusca()
{
    QStringList pastas;
#if defined(Q_OS_WIN)
    // The very folders the program loads from, and nothing else: a file in
    // the current folder or on PATH is never loaded, so it is no answer.
    for (const std::wstring &pasta : CargaConfiavel::pastas())
        pastas << QString::fromStdWString(pasta);
#else
    // An empty entry of a set LD_LIBRARY_PATH is the current folder.
    const QString ld = qEnvironmentVariable("LD_LIBRARY_PATH");
    // Splitting an empty text would give one empty entry, and so the current folder; an unset or
    // empty variable must add nothing.
    if (!ld.isEmpty()) {
        static const QRegularExpression separador(QStringLiteral("[:;]"));
        for (const QString &p : ld.split(separador))
            pastas << (p.isEmpty() ? QDir::currentPath() : p);
    }
    pastas << pastasDoLdSoConf(QStringLiteral("/etc/ld.so.conf"));
    pastas << QStringLiteral("/lib") << QStringLiteral("/usr/lib");
    // Only a 64-bit build looks in the lib64 folders.
    if (sizeof(void *) == 8)
        pastas << QStringLiteral("/lib64") << QStringLiteral("/usr/lib64");
#endif
    return pastas;
}

QStringList encontrados(const QString &arquivo)
{
    return encontradosEm(arquivo, pastasDeBusca());
}

QString escolhido(const QStringList &encontrados, const QList<QByteArray> &inicios, const Binario &programa)
{
#if !defined(Q_OS_WIN)
    // The dynamic linker passes over copies built for another word size or machine, so the first
    // matching copy is the one it would have tried. With a 32-bit copy first and a 64-bit one
    // second, a 64-bit program gets the second. If none matches, the first copy found explains the
    // failure.
    for (qsizetype i = 0; i < encontrados.size() && i < inicios.size(); ++i) {
        const Binario b = lerCabecalho(inicios[i]);
        if (programa.formato != Binario::Formato::Desconhecido && b.formato == programa.formato
            && b.bits == programa.bits && b.maquina == programa.maquina)
            return encontrados[i];
    }
#else
    Q_UNUSED(inicios);
    Q_UNUSED(programa);
#endif
    // An empty list gives an empty path here, which classificar() takes as nothing found.
    return encontrados.value(0);
}

DiagnosticoCarga diagnosticar(const QString &arquivo)
{
    const QStringList pastas = pastasDeBusca();
    const QStringList arquivos = encontradosEm(arquivo, pastas);
    QList<QByteArray> inicios;
    for (const QString &caminho : arquivos) {
        QFile f(caminho);
        // A file that cannot be opened still adds an empty entry, because escolhido() and the
        // lookup below pair the two lists by index. A PE header starting beyond these 64 KiB is
        // not recognised.
        inicios << (f.open(QIODevice::ReadOnly) ? f.read(64 * 1024) : QByteArray());
    }
    const Binario programa = binarioDestePrograma();
    const QString caminho = escolhido(arquivos, inicios, programa);
    // With nothing found, indexOf() gives -1 and value() an empty array instead of failing.
    DiagnosticoCarga d = classificar(caminho, inicios.value(arquivos.indexOf(caminho)), programa);
    d.pastas = pastas;
    return d;
}

QString mensagemFalhaCarregador(const QString &arquivo, const QString &erroCarregador)
{
    const DiagnosticoCarga d = diagnosticar(arquivo);
    // The log keeps the raw machine numbers and the folder list, which the box shows only in some
    // cases or not at all.
    qCWarning(lcCarga) << "diagnóstico da carga:" << nomeMotivo(d.motivo) << d.caminho << "biblioteca"
                       << d.biblioteca.bits << "bits, máquina" << d.biblioteca.maquina << "; programa"
                       << d.programa.bits << "bits, máquina" << d.programa.maquina << "; pastas" << d.pastas;
    return mensagem(arquivo, erroCarregador, d);
}

QString mensagem(const QString &arquivo, const QString &erroCarregador, const DiagnosticoCarga &d)
{
    const QString onde = QDir::toNativeSeparators(d.caminho);
    using M = DiagnosticoCarga::Motivo;
    switch (d.motivo) {
    case M::Ausente:
        // On Windows the two folders are all there is, and a file elsewhere
        // is left alone on purpose: the box names them and says where the
        // file goes.
        if (d.programa.formato == Binario::Formato::Pe) {
            QStringList pastas;
            for (const QString &p : d.pastas)
                pastas << QDir::toNativeSeparators(p);
            return QStringLiteral("Não foi possível carregar a biblioteca da impressora fiscal %1.\n"
                                  "Ela foi procurada somente nestas pastas:\n%2\n"
                                  "Copie o arquivo %1 para a pasta deste programa (%3) e abra o programa "
                                  "novamente. Por segurança, a biblioteca não é carregada da pasta atual nem "
                                  "das pastas do PATH.")
                    .arg(arquivo, pastas.join(QLatin1Char('\n')), pastas.value(0));
        }
        break;
    case M::TamanhoDaPalavra:
        // All the texts go into one arg() call, which fills the places in a single pass: a "%1"
        // inside a path or a loader's message stays as it is. Chained calls would replace it.
        return QStringLiteral("A biblioteca da impressora fiscal %1 foi encontrada (%2), mas é de %3 bits, e este "
                              "programa é de %4 bits: um programa de %4 bits não carrega bibliotecas de %3 bits.\n"
                              "Para usar esta biblioteca, é preciso a versão de %3 bits deste programa.")
                .arg(arquivo, onde, QString::number(d.biblioteca.bits), QString::number(d.programa.bits));
    case M::OutroProcessador:
        return QStringLiteral("A biblioteca da impressora fiscal %1 foi encontrada (%2), mas foi feita para outro "
                              "tipo de processador (%3), e este programa é para %4.\n"
                              "Obtenha com o fabricante da impressora a biblioteca para este computador.")
                .arg(arquivo, onde, nomeProcessador(d.biblioteca), nomeProcessador(d.programa));
    case M::NaoEBiblioteca:
        return QStringLiteral("O arquivo %2 deveria ser a biblioteca da impressora fiscal %1, mas não é uma "
                              "biblioteca que este sistema possa carregar: pode estar danificado ou ser de outro "
                              "sistema.\nInstale a biblioteca novamente.\n\nMotivo informado pelo sistema: %3")
                .arg(arquivo, onde, erroCarregador);
    case M::Outro:
        return QStringLiteral("A biblioteca da impressora fiscal %1 foi encontrada (%2), mas não pôde ser "
                              "carregada.\nInstale a biblioteca novamente; se o erro continuar, informe ao "
                              "suporte o motivo abaixo.\n\nMotivo informado pelo sistema: %3")
                .arg(arquivo, onde, erroCarregador);
    }
    // Reached when the file was not found and the program is not a PE binary; the other cases have
    // returned by then.
    return QStringLiteral("Não foi possível carregar a biblioteca da impressora fiscal %1.\n"
                          "Verifique se ela está instalada neste computador.")
            .arg(arquivo);
}

} // namespace InterfaceEpson
