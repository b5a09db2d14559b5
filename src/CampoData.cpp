#include "CampoData.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>

#include <utility>

namespace {

// dd/MM/yyyy: where each part starts and how many digits it has.
const QString kFormato = QStringLiteral("dd/MM/yyyy");
constexpr int kInicio[] = {0, 3, 6};
constexpr int kDigitos[] = {2, 2, 4};
constexpr int kPartes = 3;
const QString kSeparadores = QStringLiteral("/.- ");

} // namespace

CampoData::CampoData(QWidget *parent)
    : QDateEdit(parent)
{
    setDisplayFormat(kFormato);
    // The mouse picks a part, as the keys do; left to the text underneath, a
    // click would set the cursor, and QDateEdit would put back the text of
    // its date before a text that is no date could be mended.
    lineEdit()->installEventFilter(this);
}

QDate CampoData::dataMostrada() const
{
    QString texto = text();
    int posicao = 0;
    return validate(texto, posicao) == QValidator::Acceptable ? QDate::fromString(texto, kFormato) : QDate();
}

QValidator::State CampoData::validate(QString &texto, int &posicao) const
{
    // A text of the field's own shape is taken as it is, a date or not yet
    // one; QDateEdit's own check would cut a day past the month's end down
    // to the month's last.
    bool forma = texto.size() == kFormato.size();
    for (int i = 0; forma && i < texto.size(); ++i)
        forma = kFormato.at(i) == QLatin1Char('/') ? texto.at(i) == QLatin1Char('/')
                                                   : texto.at(i) >= QLatin1Char('0') && texto.at(i) <= QLatin1Char('9');
    if (!forma)
        return QDateEdit::validate(texto, posicao);
    const QDate data = QDate::fromString(texto, kFormato);
    return data.isValid() && data >= minimumDate() && data <= maximumDate() ? QValidator::Acceptable
                                                                          : QValidator::Intermediate;
}

bool CampoData::mostraOutraData() const
{
    return text() != date().toString(kFormato);
}

bool CampoData::focusNextPrevChild(bool proximo)
{
    return QAbstractSpinBox::focusNextPrevChild(proximo);
}

void CampoData::focusInEvent(QFocusEvent *evento)
{
    // Not QDateEdit's own: it writes the text of its date again, and selects
    // the year when the field is entered backwards.
    QAbstractSpinBox::focusInEvent(evento);
    switch (evento->reason()) {
    case Qt::MouseFocusReason:      // the click picks the part
    case Qt::PopupFocusReason:      // back from the calendar
    case Qt::ActiveWindowFocusReason:  // back from a box: where it was
        break;
    default:
        vaiParaParte(0);
        break;
    }
}

void CampoData::focusOutEvent(QFocusEvent *evento)
{
    if (!mostraOutraData()) {
        QDateEdit::focusOutEvent(evento);
        return;
    }
    // QDateEdit would write the text of its date over the one typed, and
    // "Imprimir" would then send a date the user never saw.
    QCoreApplication::sendEvent(lineEdit(), evento);
    QWidget::focusOutEvent(evento);
}

void CampoData::keyPressEvent(QKeyEvent *evento)
{
    const bool aposParteCompleta = std::exchange(m_parteCompleta, false);
    const int tecla = evento->key();
    switch (tecla) {
    // From part to part, staying in the field at either end.
    case Qt::Key_Left:
    case Qt::Key_Right:
        vaiParaParte(qBound(0, currentSectionIndex() + (tecla == Qt::Key_Right ? 1 : -1), kPartes - 1));
        evento->accept();
        return;
    case Qt::Key_Home:
    case Qt::Key_End:
        vaiParaParte(tecla == Qt::Key_Home ? 0 : kPartes - 1);
        evento->accept();
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (currentSectionIndex() != m_parte)
            vaiParaParte(currentSectionIndex());
        m_digitos.chop(1);
        escreveParte();
        evento->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // QDateEdit would put its date back over the text typed.
        if (mostraOutraData()) {
            evento->ignore();
            return;
        }
        break;
    default:
        break;
    }
    const QString texto = evento->text();
    if (texto.size() == 1 && texto.at(0).isPrint()
        && !(evento->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        const QChar c = texto.at(0);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digita(c);
        else if (kSeparadores.contains(c) && !aposParteCompleta)
            vaiParaParte(qMin(currentSectionIndex() + 1, kPartes - 1));
        // Any other character is no part of a date.
        evento->accept();
        return;
    }
    // Up, Down and the rest change the date by QDateEdit's rules; digits
    // typed after them start the part anew.
    m_digitos.clear();
    QDateEdit::keyPressEvent(evento);
}

bool CampoData::eventFilter(QObject *objeto, QEvent *evento)
{
    if (objeto == lineEdit()) {
        switch (evento->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto *clique = static_cast<QMouseEvent *>(evento);
            if (clique->button() != Qt::LeftButton)
                break;
            if (!hasFocus())
                setFocus(Qt::MouseFocusReason);
            const int posicao = lineEdit()->cursorPositionAt(clique->pos());
            vaiParaParte(posicao < kInicio[1] ? 0 : posicao < kInicio[2] ? 1 : 2);
            return true;
        }
        case QEvent::MouseMove:
            return static_cast<QMouseEvent *>(evento)->buttons() & Qt::LeftButton;
        default:
            break;
        }
    }
    return QDateEdit::eventFilter(objeto, evento);
}

void CampoData::vaiParaParte(int parte)
{
    m_parte = parte;
    m_digitos.clear();
    selecionaParte();
}

void CampoData::selecionaParte()
{
    // Selected from its end back to its start, the cursor never alone on
    // the way: QDateEdit takes a bare cursor moving to another part as the
    // end of the typing, and puts the text of its date back.
    lineEdit()->setSelection(kInicio[m_parte] + kDigitos[m_parte], -kDigitos[m_parte]);
}

void CampoData::digita(QChar digito)
{
    if (currentSectionIndex() != m_parte)
        vaiParaParte(currentSectionIndex());
    m_digitos += digito;
    escreveParte();
    if (m_digitos.size() < kDigitos[m_parte])
        return;
    m_parteCompleta = true;
    // After the year the cursor stays there: the next digits type it anew.
    vaiParaParte(qMin(m_parte + 1, kPartes - 1));
}

void CampoData::escreveParte()
{
    QString texto = text();
    if (texto.size() != kFormato.size())
        texto = date().toString(kFormato);
    texto.replace(kInicio[m_parte], kDigitos[m_parte], m_digitos.rightJustified(kDigitos[m_parte], QLatin1Char('0')));
    {
        // Unheard by QDateEdit, which would take a text that is no date back
        // to its own date, or to the nearest one.
        const QSignalBlocker silencio(lineEdit());
        lineEdit()->setText(texto);
    }
    const QDate data = dataMostrada();
    if (data.isValid())
        setDate(data);
    selecionaParte();
}
