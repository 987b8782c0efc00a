#pragma once

#include <QWidget>

// The status box picProc: one line of text in a raised red box.
class StatusBox : public QWidget
{
    Q_OBJECT

public:
    explicit StatusBox(QWidget *parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString &text);
    // Width for `text`: the text with "XXX" on either side.
    int widthFor(const QString &text) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};
