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
// every string literal of its sources, cut at line breaks and at the
// placeholders filled in at run time, and the names of its menu entries.
QSet<QString> textosDoPrograma()
{
    QSet<QString> textos;
    const auto acrescenta = [&](const QString &texto) {
        static const QRegularExpression partes(QStringLiteral("[\\r\\n]|%\\d"));
        textos << espacosSimples(texto);
        for (const QString &parte : texto.split(partes))
            textos << espacosSimples(parte);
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
    textos.remove(QString());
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
    static const QSet<QString> textos = textosDoPrograma();
    QVERIFY2(textos.contains(espacosSimples(citado)),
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
