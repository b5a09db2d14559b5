/*
 * Finds the guide's index.html on disk and shows it in one top-level window per parent. mostra()
 * reuses the guide already among the parent's children or builds one, whose constructor loads the
 * page or, failing that, a notice listing the folders tried. Clicked links then pass through
 * abreLink(), and eventFilter() closes the guide when its parent is hidden.
 */
#include "JanelaGuia.h"

#include <QCoreApplication>
#include <QEvent>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScreen>

Q_LOGGING_CATEGORY(lcGuia, "ecf.guia")

namespace {
const QString kPagina = QStringLiteral("index.html");
}

QStringList JanelaGuia::pastasProcuradas()
{
    const QDir programa(QCoreApplication::applicationDirPath());
    QStringList pastas;
    // Relative to the program, not to the working directory: from /usr/bin these give
    // /usr/bin/guia, /usr/guia and /usr/share/doc/manutencao-ecf/guia, cleanPath() folding the
    // "..".
    for (const char *relativa : {"guia", "../guia", "../share/doc/manutencao-ecf/guia"})
        pastas << QDir::cleanPath(programa.filePath(QString::fromLatin1(relativa)));
    return pastas;
}

QString JanelaGuia::paginaInicial()
{
    for (const QString &pasta : pastasProcuradas()) {
        const QFileInfo pagina(QDir(pasta).filePath(kPagina));
        if (pagina.isFile())
            return pagina.absoluteFilePath();
    }
    return QString();
}

void JanelaGuia::mostra(QWidget *janela)
{
    // Closing only hides the guide, as WA_DeleteOnClose is not set, so it is found again here and
    // reopens at the page last shown.
    auto *guia = janela->findChild<JanelaGuia *>(QString(), Qt::FindDirectChildrenOnly);
    if (!guia)
        guia = new JanelaGuia(janela);
    guia->show();
    guia->raise();
    guia->activateWindow();
}

JanelaGuia::JanelaGuia(QWidget *janela)
    : QTextBrowser(janela)
{
    setObjectName(QStringLiteral("JanelaGuia"));
    setWindowFlags(Qt::Window);
    setWindowTitle(QStringLiteral("Guia da Manutenção de ECF"));
    // A window of its own, but not one that outlives the program's.
    janela->installEventFilter(this);
    // Links are followed here only within the guide's own files.
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &JanelaGuia::abreLink);
    // Connected before setSource() below, so that the first page's title is taken too.
    connect(this, &QTextBrowser::sourceChanged, this, [this] {
        if (!documentTitle().isEmpty())
            setWindowTitle(documentTitle());
    });

    const QString pagina = paginaInicial();
    if (pagina.isEmpty()) {
        qCWarning(lcGuia) << "guia não encontrado; procurado em" << pastasProcuradas();
        QStringList pastas;
        for (const QString &p : pastasProcuradas())
            pastas << QDir::toNativeSeparators(p).toHtmlEscaped();
        setHtml(QStringLiteral("<h1>Guia não encontrado</h1><p>O guia desta instalação não foi encontrado. "
                               "Ele deveria estar numa destas pastas:</p><ul><li>%1</li></ul>"
                               "<p>Instale o programa novamente para recuperá-lo.</p>")
                        .arg(pastas.join(QStringLiteral("</li><li>"))));
    } else {
        setSource(QUrl::fromLocalFile(pagina));
    }

    const QRect principal = janela->frameGeometry();
    resize(780, 640);
    // At most nine tenths of the usable screen: with 1024 x 600 available the limit is 922 x 540,
    // and the window becomes 780 x 540.
    if (const QScreen *tela = janela->screen())
        resize(size().boundedTo(tela->availableGeometry().size() * 9 / 10));
    QRect quadro = frameGeometry();
    quadro.moveCenter(principal.center());
    move(quadro.topLeft());
}

bool JanelaGuia::eventFilter(QObject *objeto, QEvent *evento)
{
    // Hidden by the program (closed), not by the desktop (minimised).
    if (objeto == parent() && evento->type() == QEvent::Hide && !evento->spontaneous())
        close();
    return QTextBrowser::eventFilter(objeto, evento);
}

void JanelaGuia::abreLink(const QUrl &endereco)
{
    // A relative link resolves against the page shown; one with its own scheme, such as https,
    // stays as it is and is only logged.
    const QUrl destino = source().resolved(endereco);
    if (destino.isLocalFile() || endereco.toString().startsWith(QLatin1Char('#'))) {
        setSource(destino);
        return;
    }
    qCInfo(lcGuia) << "link fora do guia não aberto:" << endereco;
}
