// Telling why a printer library did not load: the headers read, the verdicts
// drawn from them, the texts of the box, and the folders searched.
#include "DiagnosticoCarga.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace InterfaceEpson;
using Motivo = DiagnosticoCarga::Motivo;
using Formato = Binario::Formato;

namespace {

// Makes a 64-byte ELF header, zero except for the fields set here. classe 1 stands for 32 bits and
// 2 for 64, dados 1 for little-endian and 2 for big-endian. Neither is checked, so a row can ask
// for a class that does not exist, as elf(3, 1, 62) does.
QByteArray elf(int classe, int dados, unsigned maquina)
{
    QByteArray b(64, '\0');
    // The literal is split because a hex escape takes in every hex digit after it, and the E of
    // ELF is one.
    b.replace(0, 4, "\x7F" "ELF");
    b[4] = char(classe);
    b[5] = char(dados);
    b[6] = 1;
    b[16] = dados == 2 ? 0 : 3;  // ET_DYN
    b[17] = dados == 2 ? 3 : 0;
    // The machine number follows the byte order in dados: 183 little-endian is stored as 183, 0,
    // and 21 big-endian as 0, 21. Numbers above 255 need both bytes: 9999 is 0x270F, stored as
    // 0x0F, 0x27.
    b[18] = char(dados == 2 ? maquina >> 8 : maquina & 0xFF);
    b[19] = char(dados == 2 ? maquina & 0xFF : maquina >> 8);
    return b;
}

// Makes a 512-byte PE image with only the fields that tell its kind: the MZ mark, the offset of
// the PE header at 0x3C, the machine and the magic number of the optional header. An inicioPe too
// near or past the end is still recorded at 0x3C, but nothing is written there, which gives the
// rows whose offset leads out of the file.
QByteArray pe(unsigned maquina, unsigned magia, quint32 inicioPe = 0x80)
{
    QByteArray b(0x200, '\0');
    b.replace(0, 2, "MZ");
    // The offset goes in least significant byte first, so 0x80 becomes 80 00 00 00.
    for (int i = 0; i < 4; ++i)
        b[0x3C + i] = char(inicioPe >> (8 * i));
    // The 26 bytes reach to the end of the magic number, at 24 and 25 from the PE header. The sum
    // is made in 64 bits because in 32 bits 0xFFFFFFF0 + 26 would wrap to 10 and pass the check.
    if (quint64(inicioPe) + 26 <= quint64(b.size())) {
        // The length is given because the signature ends in two zero bytes, which a plain C string
        // would drop.
        b.replace(inicioPe, 4, QByteArray("PE\0\0", 4));
        b[inicioPe + 4] = char(maquina & 0xFF);
        b[inicioPe + 5] = char(maquina >> 8);
        b[inicioPe + 24] = char(magia & 0xFF);
        b[inicioPe + 25] = char(magia >> 8);
    }
    return b;
}

// The four usual kinds, used by the tables both as the program and as the library.
const QByteArray kElfX86_64 = elf(2, 1, 62);
const QByteArray kElfI386 = elf(1, 1, 3);
const QByteArray kPeAmd64 = pe(0x8664, 0x20B);
const QByteArray kPeI386 = pe(0x014C, 0x10B);

// True only if the file opened and took every byte. The folder must exist already, and a file of
// that name is overwritten. The file is closed on return, so the caller can read it back at once.
bool criaArquivo(const QString &caminho, const QByteArray &conteudo)
{
    QFile f(caminho);
    return f.open(QIODevice::WriteOnly) && f.write(conteudo) == conteudo.size();
}

} // namespace

// QTest runs the private slots in the order declared. A slot ending in _data fills a table first,
// and the slot of the same name then runs once for each row. The two search tests change
// LD_LIBRARY_PATH for the whole process, so they save it first and put it back.
class TstDiagnosticoCarga : public QObject
{
    Q_OBJECT
private slots:
    void cabecalho_data();
    void cabecalho();
    void classificacao_data();
    void classificacao();
    void mensagens_data();
    void mensagens();
    void buscaNaOrdemDoCarregador();
    void ldSoConf();
    void bibliotecaDoSistemaEncontrada();
};

void TstDiagnosticoCarga::cabecalho_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("formato");
    QTest::addColumn<int>("bits");
    QTest::addColumn<unsigned>("maquina");
    // The enum values travel as int, which the table can hold and QCOMPARE can print as it is.
    const int elf_ = int(Formato::Elf), pe_ = int(Formato::Pe), nada = int(Formato::Desconhecido);
    QTest::newRow("ELF x86-64") << kElfX86_64 << elf_ << 64 << 62u;
    QTest::newRow("ELF i386") << kElfI386 << elf_ << 32 << 3u;
    QTest::newRow("ELF AArch64") << elf(2, 1, 183) << elf_ << 64 << 183u;
    // The same two bytes read as little-endian would give 5376 instead of 21.
    QTest::newRow("ELF big-endian PowerPC 64") << elf(2, 2, 21) << elf_ << 64 << 21u;
    // A refused header must come back blank: the machine number is readable here, but 0 is
    // expected for it too.
    QTest::newRow("ELF de classe desconhecida") << elf(3, 1, 62) << nada << 0 << 0u;
    // The machine number takes bytes 18 and 19, so 19 bytes end halfway through it.
    QTest::newRow("ELF cortado") << kElfX86_64.left(19) << nada << 0 << 0u;
    QTest::newRow("PE amd64") << kPeAmd64 << pe_ << 64 << 0x8664u;
    QTest::newRow("PE i386") << kPeI386 << pe_ << 32 << 0x014Cu;
    QTest::newRow("PE ARM64") << pe(0xAA64, 0x20B) << pe_ << 64 << 0xAA64u;
    // 0x1F0 is 496, and 496 + 26 = 522 runs past the 512 bytes, although the offset itself lies
    // inside them.
    QTest::newRow("PE além do fim") << pe(0x014C, 0x10B, 0x1F0) << nada << 0 << 0u;
    // Catches a bounds check that adds in 32 bits: this offset would wrap round to the start of
    // the file.
    QTest::newRow("PE muito além do fim") << pe(0x014C, 0x10B, 0xFFFFFFF0u) << nada << 0 << 0u;
    // The offset at 0x3C is zero here, so it leads back to the MZ mark, which is no PE signature.
    QTest::newRow("MZ sem PE") << QByteArray("MZ") + QByteArray(0x100, '\0') << nada << 0 << 0u;
    // Only the magic number is wrong: 0x107 is neither 0x10B nor 0x20B, so the word size cannot be
    // told, and the valid machine number does not save the header.
    QTest::newRow("PE de cabeçalho opcional desconhecido") << pe(0x014C, 0x107) << nada << 0 << 0u;
    QTest::newRow("texto") << QByteArray("isto não é uma biblioteca\n") << nada << 0 << 0u;
    QTest::newRow("vazio") << QByteArray() << nada << 0 << 0u;
}

void TstDiagnosticoCarga::cabecalho()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, formato);
    QFETCH(int, bits);
    QFETCH(unsigned, maquina);
    const Binario b = lerCabecalho(bytes);
    QCOMPARE(int(b.formato), formato);
    QCOMPARE(b.bits, bits);
    QCOMPARE(b.maquina, maquina);
}

// The library's bytes are handed over directly, so the paths need not exist on disk.
void TstDiagnosticoCarga::classificacao_data()
{
    QTest::addColumn<QByteArray>("programa");
    QTest::addColumn<QString>("caminho");
    QTest::addColumn<QByteArray>("biblioteca");
    QTest::addColumn<int>("motivo");
    const QString so = QStringLiteral("/opt/ecf/libInterfaceEpson.so");
    const QString dll = QStringLiteral("C:/ECF/InterfaceEpson.dll");
    // The empty path is what says that no file was found.
    QTest::newRow("nada encontrado") << kElfX86_64 << QString() << QByteArray() << int(Motivo::Ausente);
    // The machine numbers differ as well, 62 against 3, but both are x86, so the verdict is the
    // word size.
    QTest::newRow("32 bits num programa de 64") << kElfX86_64 << so << kElfI386 << int(Motivo::TamanhoDaPalavra);
    QTest::newRow("64 bits num programa de 32") << kElfI386 << so << kElfX86_64 << int(Motivo::TamanhoDaPalavra);
    QTest::newRow("ARM 64 num x86-64") << kElfX86_64 << so << elf(2, 1, 183) << int(Motivo::OutroProcessador);
    // Word size and processor both differ. The processor must win, since a 32-bit x86 program
    // could not load this library either.
    QTest::newRow("ARM 32 num x86-64") << kElfX86_64 << so << elf(1, 1, 40) << int(Motivo::OutroProcessador);
    QTest::newRow("máquina desconhecida") << kElfX86_64 << so << elf(2, 1, 9999) << int(Motivo::OutroProcessador);
    // The header is a valid one, but of the other system's format, and that counts before its word
    // size or machine.
    QTest::newRow("DLL no Linux") << kElfX86_64 << so << kPeI386 << int(Motivo::NaoEBiblioteca);
    QTest::newRow("texto") << kElfX86_64 << so << QByteArray("lixo") << int(Motivo::NaoEBiblioteca);
    // Nothing in the header explains the failure, so the cause is left to the loader's own text.
    QTest::newRow("do mesmo tipo") << kElfX86_64 << so << kElfX86_64 << int(Motivo::Outro);
    QTest::newRow("Windows: DLL de 32 bits num programa de 64") << kPeAmd64 << dll << kPeI386
                                                                << int(Motivo::TamanhoDaPalavra);
    QTest::newRow("Windows: DLL de 64 bits num programa de 32") << kPeI386 << dll << kPeAmd64
                                                                << int(Motivo::TamanhoDaPalavra);
    QTest::newRow("Windows: DLL ARM64") << kPeAmd64 << dll << pe(0xAA64, 0x20B) << int(Motivo::OutroProcessador);
    QTest::newRow("Windows: biblioteca do Linux") << kPeI386 << dll << kElfI386 << int(Motivo::NaoEBiblioteca);
    // An empty program header reads as an unknown format. With nothing to compare against, the
    // verdict must be Outro and not a claim about the library.
    QTest::newRow("sistema de binários não lidos") << QByteArray() << so << kElfI386 << int(Motivo::Outro);
}

void TstDiagnosticoCarga::classificacao()
{
    QFETCH(QByteArray, programa);
    QFETCH(QString, caminho);
    QFETCH(QByteArray, biblioteca);
    QFETCH(int, motivo);
    const DiagnosticoCarga d = classificar(caminho, biblioteca, lerCabecalho(programa));
    QCOMPARE(int(d.motivo), motivo);
    QCOMPARE(d.caminho, caminho);
}

// Each expected text is the whole box, compared to the letter, so a change of wording must be made
// here too.
void TstDiagnosticoCarga::mensagens_data()
{
    QTest::addColumn<QString>("arquivo");
    QTest::addColumn<QByteArray>("programa");
    QTest::addColumn<QString>("caminho");
    QTest::addColumn<QByteArray>("biblioteca");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QStringList>("pastas");
    const QString dll = QStringLiteral("InterfaceEpson.dll");
    const QString so = QStringLiteral("libInterfaceEpson.so");
    // Backslashes already: on Linux QDir::toNativeSeparators leaves '/' alone.
    const QStringList pastasWindows{QStringLiteral("C:\\Program Files (x86)\\Manutenção ECF"),
                                    QStringLiteral("C:\\Windows\\system32")};
    // The folders are given here but absent from the text: once a file was found, the box names
    // its path only.
    QTest::newRow("Windows, 32 bits num programa de 64")
            << dll << kPeAmd64 << QStringLiteral("C:/ECF/InterfaceEpson.dll") << kPeI386
            << QStringLiteral("A biblioteca da impressora fiscal InterfaceEpson.dll foi encontrada "
                              "(C:/ECF/InterfaceEpson.dll), mas é de 32 bits, e este programa é de 64 bits: um "
                              "programa de 64 bits não carrega bibliotecas de 32 bits.\nPara usar esta biblioteca, "
                              "é preciso a versão de 32 bits deste programa.")
            << pastasWindows;
    QTest::newRow("64 bits num programa de 32")
            << so << kElfI386 << QStringLiteral("/opt/ecf/libInterfaceEpson.so") << kElfX86_64
            << QStringLiteral("A biblioteca da impressora fiscal libInterfaceEpson.so foi encontrada "
                              "(/opt/ecf/libInterfaceEpson.so), mas é de 64 bits, e este programa é de 32 bits: um "
                              "programa de 32 bits não carrega bibliotecas de 64 bits.\nPara usar esta biblioteca, "
                              "é preciso a versão de 64 bits deste programa.")
            << QStringList();
    // Both are 32-bit, so the text has to name the two processors for the difference to show.
    QTest::newRow("ARM 32 num i386")
            << so << kElfI386 << QStringLiteral("/opt/ecf/libInterfaceEpson.so") << elf(1, 1, 40)
            << QStringLiteral("A biblioteca da impressora fiscal libInterfaceEpson.so foi encontrada "
                              "(/opt/ecf/libInterfaceEpson.so), mas foi feita para outro tipo de processador (ARM de "
                              "32 bits), e este programa é para x86 de 32 bits (i386).\nObtenha com o fabricante da "
                              "impressora a biblioteca para este computador.")
            << QStringList();
    // For a machine number without a name the text falls back to the number itself and the word
    // size.
    QTest::newRow("máquina sem nome")
            << so << kElfX86_64 << QStringLiteral("/opt/ecf/libInterfaceEpson.so") << elf(2, 1, 9999)
            << QStringLiteral("A biblioteca da impressora fiscal libInterfaceEpson.so foi encontrada "
                              "(/opt/ecf/libInterfaceEpson.so), mas foi feita para outro tipo de processador (código "
                              "de máquina 9999, 64 bits), e este programa é para x86 de 64 bits (amd64).\nObtenha com "
                              "o fabricante da impressora a biblioteca para este computador.")
            << QStringList();
    // Of these rows only this one and the next end with the loader's own text. In the others the
    // verdict explains enough without it.
    QTest::newRow("não é biblioteca")
            << so << kElfX86_64 << QStringLiteral("/opt/ecf/libInterfaceEpson.so") << QByteArray("lixo")
            << QStringLiteral("O arquivo /opt/ecf/libInterfaceEpson.so deveria ser a biblioteca da impressora fiscal "
                              "libInterfaceEpson.so, mas não é uma biblioteca que este sistema possa carregar: pode "
                              "estar danificado ou ser de outro sistema.\nInstale a biblioteca novamente.\n\nMotivo "
                              "informado pelo sistema: motivo %1 do carregador")
            << QStringList();
    QTest::newRow("outro motivo")
            << so << kElfX86_64 << QStringLiteral("/opt/ecf/libInterfaceEpson.so") << kElfX86_64
            << QStringLiteral("A biblioteca da impressora fiscal libInterfaceEpson.so foi encontrada "
                              "(/opt/ecf/libInterfaceEpson.so), mas não pôde ser carregada.\nInstale a biblioteca "
                              "novamente; se o erro continuar, informe ao suporte o motivo abaixo.\n\nMotivo "
                              "informado pelo sistema: motivo %1 do carregador")
            << QStringList();
    // The folders looked in are known on Linux too; its box stays as it was.
    QTest::newRow("ausente")
            << so << kElfX86_64 << QString() << QByteArray()
            << QStringLiteral("Não foi possível carregar a biblioteca da impressora fiscal libInterfaceEpson.so.\n"
                              "Verifique se ela está instalada neste computador.")
            << QStringList{QStringLiteral("/usr/local/lib"), QStringLiteral("/usr/lib")};
    // The folder named as this program's own is the first of pastasWindows, so the order of that
    // list matters. The same text is expected for both word sizes.
    const QString ausenteWindows =
            QStringLiteral("Não foi possível carregar a biblioteca da impressora fiscal InterfaceEpson.dll.\n"
                           "Ela foi procurada somente nestas pastas:\n"
                           "C:\\Program Files (x86)\\Manutenção ECF\n"
                           "C:\\Windows\\system32\n"
                           "Copie o arquivo InterfaceEpson.dll para a pasta deste programa (C:\\Program Files "
                           "(x86)\\Manutenção ECF) e abra o programa novamente. Por segurança, a biblioteca não é "
                           "carregada da pasta atual nem das pastas do PATH.");
    QTest::newRow("Windows 32 bits, ausente") << dll << kPeI386 << QString() << QByteArray() << ausenteWindows
                                              << pastasWindows;
    QTest::newRow("Windows 64 bits, ausente") << dll << kPeAmd64 << QString() << QByteArray() << ausenteWindows
                                              << pastasWindows;
}

void TstDiagnosticoCarga::mensagens()
{
    QFETCH(QString, arquivo);
    QFETCH(QByteArray, programa);
    QFETCH(QString, caminho);
    QFETCH(QByteArray, biblioteca);
    QFETCH(QString, texto);
    QFETCH(QStringList, pastas);
    // A "%1" in the loader's text stays as it is.
    DiagnosticoCarga d = classificar(caminho, biblioteca, lerCabecalho(programa));
    // classificar is not given the folders searched, so they are filled in by hand; diagnosticar
    // does it in real use.
    d.pastas = pastas;
    QCOMPARE(mensagem(arquivo, QStringLiteral("motivo %1 do carregador"), d), texto);
}

// Three folders take part: a holds only a folder with the library's name, b a file of the wrong
// word size and c one that fits this program. Changing which of them LD_LIBRARY_PATH lists changes
// what the search finds and what the diagnosis says.
void TstDiagnosticoCarga::buscaNaOrdemDoCarregador()
{
    QTemporaryDir raiz;
    QVERIFY(raiz.isValid());
    const QString a = raiz.filePath(QStringLiteral("a")), b = raiz.filePath(QStringLiteral("b")),
                  c = raiz.filePath(QStringLiteral("c"));
    QVERIFY(QDir().mkpath(a) && QDir().mkpath(b) && QDir().mkpath(c));
    const QString nome = QStringLiteral("libInterfaceEpson.so");
    // A folder of that name is no library: the search goes past it.
    QVERIFY(QDir().mkpath(QDir(a).filePath(nome)));
    // One of the other word size first, then one of this program's own kind.
    const Binario programa = binarioDestePrograma();
    // The test may be built for 32 or 64 bits, so the misfit and the fitting file are chosen at
    // run time.
    const bool de64 = programa.bits == 64;
    QVERIFY(criaArquivo(QDir(b).filePath(nome), de64 ? kElfI386 : kElfX86_64));
    // With this program's own machine number and word size, the header gives no reason for a
    // failure, hence Outro below.
    QVERIFY(criaArquivo(QDir(c).filePath(nome), elf(de64 ? 2 : 1, 1, programa.maquina)));

    const QByteArray antes = qgetenv("LD_LIBRARY_PATH");
    const QString antesPasta = QDir::currentPath();
    const QString emB = QDir(b).filePath(nome), emC = QDir(c).filePath(nome);
    // Mixes both separators, since a colon and a semicolon must each split the list.
    qputenv("LD_LIBRARY_PATH", QFile::encodeName(a + QLatin1Char(':') + b + QLatin1Char(';') + c));
    // Only the start is compared, because the system's own folders follow and differ between
    // computers.
    QCOMPARE(pastasDeBusca().mid(0, 3), (QStringList{a, b, c}));
    QCOMPARE(encontrados(nome).mid(0, 2), (QStringList{emB, emC}));
    // glibc passes over a library of the other word size and takes the next:
    // if that one failed, it is the one to talk about.
    DiagnosticoCarga d = diagnosticar(nome);
    QCOMPARE(d.pastas, pastasDeBusca());
    QCOMPARE(d.caminho, emC);
    QCOMPARE(int(d.motivo), int(Motivo::Outro));
    // Without c only the misfit in b is left, so the diagnosis falls back to it and reports its
    // word size.
    qputenv("LD_LIBRARY_PATH", QFile::encodeName(a + QLatin1Char(':') + b));
    d = diagnosticar(nome);
    QCOMPARE(d.caminho, emB);
    QCOMPARE(int(d.motivo), int(Motivo::TamanhoDaPalavra));
    // Windows stops at the first file, whatever it is.
    const Binario peAmd64 = lerCabecalho(kPeAmd64);
    // escolhido pairs each path with the header bytes at the same position, so these files need
    // not exist.
    const QStringList dois{QStringLiteral("C:/a/InterfaceEpson.dll"), QStringLiteral("C:/b/InterfaceEpson.dll")};
#if defined(Q_OS_WIN)
    QCOMPARE(escolhido(dois, {kPeI386, kPeAmd64}, peAmd64), dois[0]);
#else
    QCOMPARE(escolhido(dois, {kPeI386, kPeAmd64}, peAmd64), dois[1]);
#endif
    // When none fits, the first is the one to report, and an empty list gives an empty path.
    QCOMPARE(escolhido(dois, {kPeI386, kPeI386}, peAmd64), dois[0]);
    QCOMPARE(escolhido({}, {}, peAmd64), QString());

    // An empty entry is the current folder, as the loader takes it.
    qputenv("LD_LIBRARY_PATH", QFile::encodeName(a + QLatin1Char(':')));
    QVERIFY(QDir::setCurrent(c));
    const QStringList achados = encontrados(nome);
    // The current folder goes back before the result is checked, so a failed comparison cannot
    // leave the later tests in a folder that is about to be removed.
    QVERIFY(QDir::setCurrent(antesPasta));
    // value(0) gives an empty string when nothing was found, where indexing would be out of range.
    QCOMPARE(achados.value(0), emC);

    // Now only the folder with the library's name is left. The whole result is compared with an
    // empty list, so the test needs a computer without this library in the system's folders.
    qputenv("LD_LIBRARY_PATH", QFile::encodeName(a));
    QCOMPARE(encontrados(nome), QStringList());
    QCOMPARE(int(diagnosticar(nome).motivo), int(Motivo::Ausente));
    qputenv("LD_LIBRARY_PATH", antes);
}

void TstDiagnosticoCarga::ldSoConf()
{
    QTemporaryDir raiz;
    QVERIFY(raiz.isValid());
    QVERIFY(QDir().mkpath(raiz.filePath(QStringLiteral("conf.d"))));
    const QString principal = raiz.filePath(QStringLiteral("ld.so.conf"));
    // Folders come out in reading order, with an include expanded where it stands: um, then a and
    // b, then dois. The comment and the spaces around dois go, the hwcap line adds nothing, and
    // the colon splits tres from quatro. The include patterns are relative to the folder of the
    // file that holds them.
    QVERIFY(criaArquivo(principal, "# as pastas da casa\n"
                                   "/pasta/um\n"
                                   "include conf.d/*.conf\n"
                                   "include ld.so.conf\n"  // itself: read once
                                   "  /pasta/dois   # fim\n"
                                   "hwcap 0 nosegneg\n"
                                   "/pasta/tres:/pasta/quatro\n"));
    // b.conf is made before a.conf, so the expected order shows that the matches are sorted by
    // name. c.txt does not match the pattern and must add nothing.
    QVERIFY(criaArquivo(raiz.filePath(QStringLiteral("conf.d/b.conf")), "/pasta/b\n"));
    QVERIFY(criaArquivo(raiz.filePath(QStringLiteral("conf.d/a.conf")), "/pasta/a\n"));
    QVERIFY(criaArquivo(raiz.filePath(QStringLiteral("conf.d/c.txt")), "/pasta/nao\n"));
    // None of the listed folders is created, so the list holds what the files say, whether it
    // exists or not.
    QCOMPARE(pastasDoLdSoConf(principal),
             (QStringList{"/pasta/um", "/pasta/a", "/pasta/b", "/pasta/dois", "/pasta/tres", "/pasta/quatro"}));
    // A missing configuration gives an empty list and no error.
    QCOMPARE(pastasDoLdSoConf(raiz.filePath(QStringLiteral("nao-existe.conf"))), QStringList());
}

void TstDiagnosticoCarga::bibliotecaDoSistemaEncontrada()
{
    // The C library lies in a folder of the system's loader configuration,
    // not on LD_LIBRARY_PATH: the search reaches it, and finds it sound.
    const QByteArray antes = qgetenv("LD_LIBRARY_PATH");
    qunsetenv("LD_LIBRARY_PATH");
    const DiagnosticoCarga d = diagnosticar(QStringLiteral("libc.so.6"));
    // Restored before the checks, which return from the test at once when they fail.
    qputenv("LD_LIBRARY_PATH", antes);
    QVERIFY2(!d.caminho.isEmpty(), "libc.so.6 não encontrada nas pastas do carregador");
    QCOMPARE(int(d.motivo), int(Motivo::Outro));
}

// Makes a main() with a QCoreApplication only, so the test runs without a display; the texts are
// compared as strings and no box opens. The moc file is included after it because the Q_OBJECT
// class is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TstDiagnosticoCarga)
#include "tst_diagnostico_carga.moc"
