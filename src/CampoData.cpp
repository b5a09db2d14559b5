#include "CampoData.h"

#include <QKeyEvent>

CampoData::CampoData(QWidget *parent)
    : QDateEdit(parent)
{
}

bool CampoData::focusNextPrevChild(bool proximo)
{
    if (m_entrePartes)
        return QDateEdit::focusNextPrevChild(proximo);
    return QAbstractSpinBox::focusNextPrevChild(proximo);
}

void CampoData::keyPressEvent(QKeyEvent *evento)
{
    const int tecla = evento->key();
    if ((tecla == Qt::Key_Left || tecla == Qt::Key_Right)
        && (evento->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // From part to part, staying in the field at either end.
        const int parte = currentSectionIndex() + (tecla == Qt::Key_Right ? 1 : -1);
        if (parte >= 0 && parte < sectionCount())
            setSelectedSection(sectionAt(parte));
        evento->accept();
        return;
    }
    m_entrePartes = tecla != Qt::Key_Tab && tecla != Qt::Key_Backtab;
    QDateEdit::keyPressEvent(evento);
    m_entrePartes = false;
}
