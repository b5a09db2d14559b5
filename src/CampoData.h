// A date field as Windows' date picker has it: Tab leaves the field in one
// press, and within it Left and Right move between day, month and year.
// QDateEdit gives Tab to its sections instead, so that leaving a field takes
// three presses, and a date typed after the first lands in the wrong field.
#pragma once

#include <QDateEdit>

class CampoData : public QDateEdit
{
    Q_OBJECT
public:
    explicit CampoData(QWidget *parent = nullptr);

protected:
    bool focusNextPrevChild(bool proximo) override;
    void keyPressEvent(QKeyEvent *evento) override;

private:
    // QDateEdit moves between its sections through focusNextPrevChild(),
    // also when a separator is typed: only Tab leaves the field.
    bool m_entrePartes = false;
};
