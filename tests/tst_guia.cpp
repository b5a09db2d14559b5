// The technician's guide: every picture it names is one the build made, every
// text it quotes in double quotes is one the program shows, and F1 in the
// real window opens it with its pictures.
#include "JanelaGuia.h"
#include "JanelaTeste.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

QString le(const QString &caminho)
{
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("%s não abre", qPrintable(caminho));
    return QString::fromUtf8(f.readAll());
}

QString fonte(const char *relativo)
{
    return QStringLiteral(ECF_FONTE "/") + QString::fromLatin1(relativo);
}

QStringList paginasDoGuia()
{
    QStringList paginas;
    for (const QString &nome : QDir(fonte("guia")).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name))
        paginas << fonte("guia") + QLatin1Char('/') + nome;
    return paginas;
}

QString espacosSimples(QString texto)
{
    static const QRegularExpression espacos(QStringLiteral("\\s+"));
    return texto.replace(espacos, QStringLiteral(" ")).trimmed();
}

// What a page reads as text: without tags, entities written out.
QString textoDaPagina(const QString &html)
{
    QTextDocument documento;
    documento.setHtml(html);
    return documento.toPlainText();
}

// The texts the program shows: the window's (its .ui, mnemonics taken out),
// every string literal of its sources, each of its lines, each part between
// the placeholders filled in at run time and the whole with any text in their
// place, and the names of its menu entries.
struct TextosDoPrograma {
    QSet<QString> exatos;
    QList<QRegularExpression> modelos;

    bool contem(const QString &texto) const
    {
        const QString t = espacosSimples(texto);
        if (exatos.contains(t))
            return true;
        return std::any_of(modelos.begin(), modelos.end(),
                           [&](const QRegularExpression &m) { return m.match(t).hasMatch(); });
    }
};

TextosDoPrograma textosDoPrograma()
{
    TextosDoPrograma textos;
    const auto acrescenta = [&](const QString &texto) {
        static const QRegularExpression linhas(QStringLiteral("[\\r\\n]"));
        static const QRegularExpression marcador(QStringLiteral("%\\d"));
        for (const QString &linha : texto.split(linhas)) {
            textos.exatos << espacosSimples(linha);
            const QStringList partes = linha.split(marcador);
            // A pattern made mostly of placeholders ("%1: %2") would take
            // any text for the program's.
            if (partes.size() < 2 || espacosSimples(partes.join(QString())).size() < 8)
                continue;
            QStringList escapadas;
            for (const QString &parte : partes) {
                textos.exatos << espacosSimples(parte);
                escapadas << QRegularExpression::escape(espacosSimples(parte));
            }
            textos.modelos << QRegularExpression(QStringLiteral("^") + escapadas.join(QStringLiteral(".+"))
                                                 + QStringLiteral("$"));
        }
        textos.exatos << espacosSimples(texto);
    };

    QXmlStreamReader ui(le(fonte("src/uPrincipal.ui")));
    while (!ui.atEnd())
        if (ui.readNext() == QXmlStreamReader::StartElement && ui.name() == QLatin1String("string"))
            acrescenta(ui.readElementText().remove(QRegularExpression(QStringLiteral("&(?=\\S)"))));

    static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\\\n]|\\\\.)*)\""));
    QDirIterator arquivos(fonte("src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files);
    while (arquivos.hasNext()) {
        const QString codigo = le(arquivos.next());
        for (auto m = literal.globalMatch(codigo); m.hasNext();) {
            QString t = m.next().captured(1);
            t.replace(QLatin1String("\\n"), QLatin1String("\n")).replace(QLatin1String("\\r"), QLatin1String("\r"));
            t.replace(QLatin1String("\\\""), QLatin1String("\""));
            acrescenta(t);
        }
    }

    static const QRegularExpression nomeEntrada(QStringLiteral("^Name=(.*)$"), QRegularExpression::MultilineOption);
    for (const char *entrada : {"instalacao/manutencao-ecf.desktop.in", "instalacao/manutencao-ecf-treinamento.desktop.in"})
        for (auto m = nomeEntrada.globalMatch(le(fonte(entrada))); m.hasNext();)
            acrescenta(m.next().captured(1));
    static const QRegularExpression nomeWix(QStringLiteral("(?:define \\w+ = |Name=)\"([^\"$]+)\""));
    for (auto m = nomeWix.globalMatch(le(fonte("instalacao/windows/manutencao-ecf.wxs"))); m.hasNext();)
        acrescenta(m.next().captured(1));
    textos.exatos.remove(QString());
    return textos;
}

} // namespace

class TstGuia : public QObject
{
    Q_OBJECT

private slots:
    void imagensFeitas_data();
    void imagensFeitas();
    void textosCitados_data();
    void textosCitados();
    void f1AbreOGuia();
};

void TstGuia::imagensFeitas_data()
{
    QTest::addColumn<QString>("imagem");
    static const QRegularExpression img(QStringLiteral("<img\\s[^>]*src=\"([^\"]+)\""));
    int n = 0;
    for (const QString &pagina : paginasDoGuia())
        for (auto m = img.globalMatch(le(pagina)); m.hasNext(); ++n) {
            const QString imagem = m.next().captured(1);
            QTest::newRow(qPrintable(imagem)) << imagem;
        }
    QVERIFY2(n > 0, "o guia não mostra nenhuma imagem");
}

void TstGuia::imagensFeitas()
{
    QFETCH(QString, imagem);
    QVERIFY2(!imagem.contains(QLatin1Char(':')) && !imagem.startsWith(QLatin1Char('/')),
             "imagem de fora do guia");
    const QString feita = QStringLiteral(ECF_GUIA_CONSTRUIDO "/") + imagem;
    QVERIFY2(QFile::exists(feita), qPrintable(QStringLiteral("a compilação não fez %1").arg(feita)));
    QVERIFY2(!QImage(feita).isNull(), qPrintable(feita + QStringLiteral(" não é uma imagem")));
}

void TstGuia::textosCitados_data()
{
    QTest::addColumn<QString>("pagina");
    QTest::addColumn<QString>("citado");
    // Straight quotes only: the typographic ones are left for other uses.
    static const QRegularExpression citacao(QStringLiteral("\"([^\"]*)\""));
    for (const QString &pagina : paginasDoGuia()) {
        const QString texto = textoDaPagina(le(pagina));
        QVERIFY2(texto.count(QLatin1Char('"')) % 2 == 0,
                 qPrintable(pagina + QStringLiteral(": aspas sem par")));
        for (auto m = citacao.globalMatch(texto); m.hasNext();) {
            const QString citado = m.next().captured(1);
            QTest::newRow(qPrintable(citado)) << QFileInfo(pagina).fileName() << citado;
        }
    }
}

void TstGuia::textosCitados()
{
    QFETCH(QString, pagina);
    QFETCH(QString, citado);
    static const TextosDoPrograma textos = textosDoPrograma();
    QVERIFY2(textos.contem(citado),
             qPrintable(QStringLiteral("%1 cita \"%2\", que o programa não mostra").arg(pagina, citado)));
}

// The window as the user meets it: F1 given to it as the desktop gives keys.
void TstGuia::f1AbreOGuia()
{
    JanelaTeste t;
    QWindow *janela = t.janela()->windowHandle();
    QVERIFY(QTest::qWaitForWindowExposed(janela));
    for (int vez = 0; vez < 2; ++vez) {
        QTest::keyClick(janela, Qt::Key_F1);
        QTest::qWait(0);
    }
    const QList<JanelaGuia *> guias = t.janela()->findChildren<JanelaGuia *>();
    QCOMPARE(guias.size(), 1);
    JanelaGuia *guia = guias.first();
    QVERIFY(guia->isVisible());
    QVERIFY(guia->isWindow());
    QCOMPARE(guia->windowTitle(), QStringLiteral("Guia da Manutenção de ECF"));
    QCOMPARE(guia->source(), QUrl::fromLocalFile(QStringLiteral(ECF_GUIA_CONSTRUIDO "/index.html")));
    QVERIFY(guia->toPlainText().contains(QStringLiteral("Redução Z")));
    // Its stylesheet applied, not only loaded: a heading in the guide's colour.
    QTextBlock titulo = guia->document()->begin();
    while (titulo.isValid() && titulo.blockFormat().headingLevel() != 1)
        titulo = titulo.next();
    QVERIFY(titulo.isValid());
    QCOMPARE(titulo.charFormat().foreground().color(), QColor(0x00, 0x00, 0x7f));

    // Every picture of the page, as the browser itself loads it.
    QStringList imagens;
    for (QTextBlock bloco = guia->document()->begin(); bloco.isValid(); bloco = bloco.next())
        for (auto f = bloco.begin(); !f.atEnd(); ++f)
            if (f.fragment().charFormat().isImageFormat())
                imagens << f.fragment().charFormat().toImageFormat().name();
    QVERIFY(imagens.size() >= 10);
    for (const QString &nome : imagens) {
        const QVariant recurso = guia->loadResource(QTextDocument::ImageResource, QUrl(nome));
        QVERIFY2(!QImage::fromData(recurso.toByteArray()).isNull(), qPrintable(nome + QStringLiteral(" não carregou")));
    }
    // It goes with the window: it never keeps the program open by itself.
    t.janela()->close();
    QTRY_VERIFY(!guia->isVisible());
}

QTEST_MAIN(TstGuia)
#include "tst_guia.moc"
