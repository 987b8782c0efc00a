#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The question box of a found new entry: the file and the question, with
// Yes, Yes All, No, Skip and Cancel (results 6, 9, 7, 8, 2; Escape and the
// close box give 2).
class NewEntryBox : public QDialog
{
    Q_OBJECT

public:
    NewEntryBox(const QStringList &texts, const QString &title, QWidget *owner);

    // Shows the box modally over `owner` and returns the answer.
    static int MsgBox2(const QStringList &texts, const QString &title, QWidget *owner);

    // The answer given (Cancel until a button is pressed).
    int answer() const { return m_result; }
    QPushButton *button(int result) const;
    QPlainTextEdit *textBox() const { return m_text; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPlainTextEdit *m_text = nullptr;
    QList<QPair<QPushButton *, int>> m_buttons;
    int m_result = 2;
};
