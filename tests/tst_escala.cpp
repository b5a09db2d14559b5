// The window on a screen at 100 %, 125 % and 150 %, started as the program
// starts it: it grows by that very factor, and its clock lines show exactly
// the pixels a plain label would. CTest runs this once per screen, the
// screen's DPI in QT_FONT_DPI (96 at 100 %).
#include "JanelaTeste.h"
#include "RotuloRelogio.h"
#include "VersaoQt.h"

#include <QApplication>
#include <QPalette>
#include <QPixmap>
#include <QSet>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

namespace {

// The window as drawn now. Through the offscreen platform's own screen grab
// only the top-left part of a scaled window comes back, so it is rendered
// afresh: the clock lines, opaque, draw their copy over whatever is under
// them, as on screen.
QImage desenho(QWidget *janela)
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    return janela->grab().toImage();
}

// The widgets that received a paint event, while it is alive.
class Pinturas : public QObject
{
public:
    Pinturas() { qApp->installEventFilter(this); }
    ~Pinturas() override { qApp->removeEventFilter(this); }
    QSet<QObject *> pintados;

protected:
    bool eventFilter(QObject *alvo, QEvent *evento) override
    {
        if (evento->type() == QEvent::Paint)
            pintados.insert(alvo);
        return false;
    }
};

void defineCor(QWidget *w, const QColor &cor)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, cor);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// The page's clock lines, on that page.
QList<RotuloRelogio *> linhasDoRelogio(JanelaTeste &t, int pagina)
{
    if (pagina != 0)
        t.vaiParaPagina(pagina);
    if (pagina == 0)
        return {t.controle<RotuloRelogio>("lbDataHora")};
    return {t.controle<RotuloRelogio>("lbDataHoraECF"), t.controle<RotuloRelogio>("lbDataHoraMicro")};
}

// The window drawn as it is, then with its clock lines as plain labels:
// the same pixels. The lines' new digits are drawn into the last layout's
// glyphs, not laid out again.
void comparaComRotuloComum(TFrmPrincipal *janela, const QList<RotuloRelogio *> &rotulos)
{
    QList<int> antes;
    for (RotuloRelogio *r : rotulos)
        antes.append(r->desenhosPorDigitos());
    const QImage comCopia = desenho(janela);
    for (int i = 0; i < rotulos.size(); ++i)
        QVERIFY2(rotulos.at(i)->desenhosPorDigitos() > antes.at(i), "a hora foi desenhada com um layout novo");

    for (RotuloRelogio *r : rotulos)
        r->usaCopiaDoFundo(false);
    const QImage comum = desenho(janela);
    QCOMPARE(comCopia.size(), QSize(qRound(612 * janela->devicePixelRatioF()),
                                    qRound(467 * janela->devicePixelRatioF())));
    if (comCopia != comum) {
        QRect onde;
        int quantos = 0;
        for (int y = 0; y < comum.height(); ++y)
            for (int x = 0; x < comum.width(); ++x)
                if (comCopia.pixel(x, y) != comum.pixel(x, y)) {
                    onde |= QRect(x, y, 1, 1);
                    ++quantos;
                }
        comCopia.save(QStringLiteral("relogio-com-copia.png"));
        comum.save(QStringLiteral("relogio-comum.png"));
        QFAIL(qPrintable(QStringLiteral("a hora com a cópia do fundo difere de um rótulo comum em %1 pixels, "
                                        "entre (%2, %3) e (%4, %5); imagens salvas")
                                 .arg(quantos).arg(onde.left()).arg(onde.top()).arg(onde.right()).arg(onde.bottom())));
    }
}

} // namespace

class TstEscala : public QObject
{
    Q_OBJECT
private slots:
    void cresceComATela();
    void relogioComoRotuloComum_data();
    void relogioComoRotuloComum();
    void digitosNoLugar_data();
    void digitosNoLugar();
};

void TstEscala::cresceComATela()
{
    const int dpi = qEnvironmentVariableIntValue("QT_FONT_DPI");
    QVERIFY2(dpi > 0, "QT_FONT_DPI não definido");
    const qreal fator = dpi / 96.0;

    JanelaTeste t;
    TFrmPrincipal *janela = t.janela();
    // Laid out in the same units at any factor; drawn with that many more pixels.
    QCOMPARE(janela->size(), QSize(612, 467));
    QCOMPARE(janela->devicePixelRatioF(), fator);
    const QPixmap imagem = janela->grab();
    QCOMPARE(imagem.size(), QSize(qRound(612 * fator), qRound(467 * fator)));
}

void TstEscala::relogioComoRotuloComum_data()
{
    QTest::addColumn<int>("pagina");
    QTest::addColumn<QString>("mudanca");
    QTest::newRow("página Principal") << 0 << QString();
    QTest::newRow("página Redução Z") << 1 << QString();
    QTest::newRow("outra paleta") << 0 << QStringLiteral("paleta");
    QTest::newRow("janela desabilitada") << 0 << QStringLiteral("desabilitada");
    QTest::newRow("outro estilo") << 1 << QStringLiteral("estilo");
    QTest::newRow("irmãos por baixo e por cima") << 0 << QStringLiteral("irmaos");
}

// Each clock line keeps a copy of what lies under it, to repaint alone at
// every tick. The screen must show the same pixels as with a plain
// transparent label, also after whatever the copy depends on has changed.
void TstEscala::relogioComoRotuloComum()
{
    QFETCH(int, pagina);
    QFETCH(QString, mudanca);
    const QString estiloAntes = QApplication::style()->objectName();

    JanelaTeste t;
    TFrmPrincipal *janela = t.janela();
    const QList<RotuloRelogio *> rotulos = linhasDoRelogio(t, pagina);
    QCOMPARE(t.pagina(), pagina);
    const auto escreve = [&](const QString &hora) {
        for (RotuloRelogio *r : rotulos)
            r->setText(QStringLiteral("Data: 17/12/2026   Hora: ") + hora);
    };
    escreve(QStringLiteral("12:34:56"));
    desenho(janela);

    if (mudanca == QLatin1String("paleta")) {
        QPalette paleta = janela->palette();
        // The window's and the buttons' (the tab pane's shade comes from
        // either, depending on the style).
        paleta.setColor(QPalette::Window, QColor(0xd4, 0xc8, 0x90));
        paleta.setColor(QPalette::Button, QColor(0x90, 0xc8, 0xd4));
        janela->setPalette(paleta);
    } else if (mudanca == QLatin1String("desabilitada")) {
        janela->setEnabled(false);
    } else if (mudanca == QLatin1String("irmaos")) {
        // A shaded panel under the left half of the line and one over its
        // right end: the first belongs in the copy, the second paints over
        // the line on its own.
        RotuloRelogio *r = rotulos.first();
        const auto painel = [&](const QColor &cor, const QRect &onde) {
            auto *p = new QLabel(r->parentWidget());
            defineCor(p, cor);
            p->setGeometry(onde);
            p->show();
            return p;
        };
        const QRect linha = r->geometry();
        painel(QColor(0x30, 0x60, 0xc0), QRect(linha.left() - 4, linha.top() + 3, linha.width() / 2, linha.height()))
                ->stackUnder(r);
        painel(QColor(0xc0, 0x30, 0x30), QRect(linha.right() - 20, linha.top() - 2, 30, 8))->raise();
        r->usaCopiaDoFundo(true);   // made afresh, now with the panel under it
    } else if (mudanca == QLatin1String("estilo")) {
        QApplication::setStyle(QStyleFactory::create(estiloAntes.compare(QLatin1String("fusion"), Qt::CaseInsensitive)
                                                             ? QStringLiteral("Fusion")
                                                             : QStringLiteral("Windows")));
    }

    // A tick: the new second repaints the clock lines and nothing else.
    {
        Pinturas pinturas;
        escreve(QStringLiteral("12:34:57"));
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        for (RotuloRelogio *r : rotulos) {
            QVERIFY(pinturas.pintados.remove(r));
            QVERIFY(r->copiasDoFundo() >= 1);
        }
        if (mudanca.isEmpty())
            QVERIFY2(pinturas.pintados.isEmpty(), "um tique repintou o que está sob a hora");
    }
    comparaComRotuloComum(janela, rotulos);
    if (mudanca == QLatin1String("estilo"))
        QApplication::setStyle(estiloAntes);
}

void TstEscala::digitosNoLugar_data()
{
    QTest::addColumn<int>("pagina");
    QTest::addColumn<QString>("hora");
    QTest::newRow("meia-noite") << 0 << QStringLiteral("Data: 01/01/2027   Hora: 00:00:00");
    QTest::newRow("só uns") << 0 << QStringLiteral("Data: 11/11/2011   Hora: 11:11:11");
    QTest::newRow("todos os algarismos") << 0 << QStringLiteral("Data: 23/04/1987   Hora: 19:56:08");
    QTest::newRow("noves") << 0 << QStringLiteral("Data: 31/12/2099   Hora: 23:59:59");
    QTest::newRow("página Redução Z") << 1 << QStringLiteral("Data: 28/02/2026   Hora: 07:14:36");
}

// Whatever digits come, in whatever places: the pixels of a plain label.
void TstEscala::digitosNoLugar()
{
    QFETCH(int, pagina);
    QFETCH(QString, hora);
    JanelaTeste t;
    TFrmPrincipal *janela = t.janela();
    const QList<RotuloRelogio *> rotulos = linhasDoRelogio(t, pagina);
    for (RotuloRelogio *r : rotulos)
        r->setText(QStringLiteral("Data: 17/12/2026   Hora: 12:34:56"));
    desenho(janela);
    for (RotuloRelogio *r : rotulos)
        r->setText(hora);
    comparaComRotuloComum(janela, rotulos);
}

int main(int argc, char *argv[])
{
    escalaComATela();
    QApplication aplicacao(argc, argv);
    TstEscala teste;
    return QTest::qExec(&teste, argc, argv);
}

#include "tst_escala.moc"
