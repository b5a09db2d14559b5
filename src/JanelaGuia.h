// The technician's guide, opened by F1 in a window of the program's own. On
// Windows the program runs as administrator, and a browser started from it
// would run so too, pages, downloads and all: the guide is shown here, in a
// text browser that runs no script and fetches nothing.
#pragma once

#include <QStringList>
#include <QTextBrowser>

class JanelaGuia : public QTextBrowser
{
    Q_OBJECT
public:
    // The folders looked in, in order: beside the program (Windows), one up
    // (the training copy's folder), and the package's documentation folder
    // (Linux, and the build tree, whose programs lie one folder down).
    static QStringList pastasProcuradas();
    // The guide's first page, or empty when none of them holds it.
    static QString paginaInicial();

    // Opens the one guide window over `janela`, or brings it forward.
    static void mostra(QWidget *janela);

protected:
    bool eventFilter(QObject *objeto, QEvent *evento) override;

private:
    explicit JanelaGuia(QWidget *janela);
    void abreLink(const QUrl &endereco);
};
