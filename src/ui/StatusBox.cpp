/*
 * Paints a hidden box holding one line of yellow text centred on red, edged light top-left and
 * dark bottom-right so it looks raised. setText repaints only on a change, and the owner sizes the
 * box with widthFor and shows it.
 */
#include "StatusBox.h"

#include <QPainter>

StatusBox::StatusBox(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("picProc"));
    QFont f(QStringLiteral("Verdana"));
    f.setPointSizeF(8.25);
    f.setBold(true);
    setFont(f);
    hide();
}

void StatusBox::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
}

int StatusBox::widthFor(const QString &text) const
{
    return fontMetrics().horizontalAdvance(QStringLiteral("XXX") + text + QStringLiteral("XXX"));
}

void StatusBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int w = width() - 1, h = height() - 1;
    p.fillRect(rect(), QColor(255, 0, 0));
    p.setPen(QColor(255, 255, 255));
    p.drawLine(0, 0, 0, h);
    p.drawLine(0, 0, w, 0);
    p.setPen(QColor(0, 0, 0));
    p.drawLine(w, 1, w, h);
    p.drawLine(1, h, w, h);
    p.setPen(QColor(255, 255, 0));
    p.setFont(font());
    const QFontMetrics fm = fontMetrics();
    const int x = (width() - fm.horizontalAdvance(m_text)) / 2;
    // drawText takes a baseline, so the top of the centred line is moved down by the ascent.
    const int y = (height() - fm.height()) / 2 + fm.ascent();
    p.drawText(x, y, m_text);
}
