// The start-up reference: the least a Qt window with text can be, a window
// of the program's size holding one label with a clock line. Anything the
// program costs beyond this is its own.
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication aplicacao(argc, argv);
    QWidget janela;
    janela.resize(612, 467);
    auto *rotulo = new QLabel(
            QDateTime::currentDateTime().toString(QStringLiteral("'Data: 'dd/MM/yyyy'   Hora: 'HH:mm:ss")), &janela);
    rotulo->move(12, 227);
    janela.show();
    return QApplication::exec();
}
