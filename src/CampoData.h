// A date field as Windows' date picker has it: Tab leaves the field in one
// press, and within it Left and Right move between day, month and year.
// QDateEdit gives Tab to its sections instead, so that leaving a field takes
// three presses, and a date typed after the first lands in the wrong field.
//
// The field also holds what was typed. QDateEdit checks each part against
// the others as it is typed: a 31 over a November is refused before its
// month can follow, and a date typed from the year on is taken apart. Here
// the digits fill the part they are typed into, day, month and year in turn,
// whatever the other parts hold meanwhile; the field takes the date once its
// text is one, and a text that is no date stays on screen as typed.
#pragma once

#include <QDateEdit>

class CampoData : public QDateEdit
{
    Q_OBJECT
public:
    explicit CampoData(QWidget *parent = nullptr);

    // The date the field shows; invalid when its text is no date it can hold.
    QDate dataMostrada() const;

    QValidator::State validate(QString &texto, int &posicao) const override;
    // Left as typed: QDateEdit would move a day past the month's end to the
    // month's last, unseen.
    void fixup(QString &) const override {}

protected:
    bool focusNextPrevChild(bool proximo) override;
    void focusInEvent(QFocusEvent *evento) override;
    void focusOutEvent(QFocusEvent *evento) override;
    void keyPressEvent(QKeyEvent *evento) override;
    bool eventFilter(QObject *objeto, QEvent *evento) override;

private:
    void vaiParaParte(int parte);
    void selecionaParte();
    void digita(QChar digito);
    // Writes the digits typed so far into their part, zeros in front.
    void escreveParte();
    // The text is not that of the date held: a date typed that is no date.
    bool mostraOutraData() const;

    // The digits typed into part `m_parte` since the cursor came to it.
    QString m_digitos;
    int m_parte = 0;
    // The last key filled a part and moved on: a separator typed now
    // belongs to that part, and moves nothing.
    bool m_parteCompleta = false;
};
