/*
 * Draws progress as a child-widget strip, HeightFrame pixels high, along the bottom of targetArea,
 * and puts the whole percentage in front of the window caption. InitPLine must run first because
 * it makes the bar and reads Title and the sizes. After that, SetPercent stores the share,
 * PLineDrawing draws it, FillCorrectSize follows a resize, and ReleasePLine undoes InitPLine.
 */
#include "ProgressLine.h"

#include <QWidget>

#include <cmath>

ProgressLine::ProgressLine(QObject *parent) : QObject(parent) {}

ProgressLine::~ProgressLine()
{
    ReleasePLine();
}

bool ProgressLine::InitPLine()
{
    // With no area, nothing is made and false is returned. A second call reuses the bar but reads
    // the colour, caption and sizes again.
    if (!targetArea)
        return false;
    if (!m_bar) {
        m_bar = new QWidget(targetArea);
        m_bar->setObjectName(QStringLiteral("progressLine"));
        m_bar->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_bar->setAutoFillBackground(true);
        m_bar->hide();
    }
    QPalette pal = m_bar->palette();
    pal.setColor(QPalette::Window, ColorFrame);
    m_bar->setPalette(pal);
    Title = targetArea->window()->windowTitle();
    m_caption = Title;
    m_fullWidth = targetArea->width();
    m_y2 = targetArea->height() - HeightFrame;
    return true;
}

void ProgressLine::setCaption(const QString &caption)
{
    // Restoring the plain title forgets the number shown, so the next PLineDrawing writes the
    // percentage caption again.
    if (caption == Title)
        m_captionPercent = -1;
    if (!targetArea || caption == m_caption)
        return;
    m_caption = caption;
    targetArea->window()->setWindowTitle(caption);
}

void ProgressLine::drawBar(int right)
{
    if (!m_bar)
        return;
    if (right <= 0) {
        m_bar->hide();
        return;
    }
    const QRect r(0, m_y2, right, HeightFrame);
    if (m_bar->geometry() != r)
        m_bar->setGeometry(r);
    if (!m_bar->isVisible()) {
        m_bar->raise();
        m_bar->show();
    }
}

void ProgressLine::PLineDrawing()
{
    if (!targetArea || !m_bar)
        return;
    // Example: at 800 pixels wide and 37.4 percent, the bar is 299 pixels long and the caption
    // becomes "37% : " followed by Title.
    drawBar(int(std::lround(m_fullWidth / 100.0 * m_percent)));
    if (m_percent == 0)
        return;
    // Called per item: the caption text is made only when its number changes.
    const long whole = std::lround(m_percent);
    if (whole != m_captionPercent || m_captionTitle != Title) {
        m_captionPercent = whole;
        m_captionTitle = Title;
        setCaption(QStringLiteral("%1% : %2").arg(whole).arg(Title));
    }
    // Reaching 100 clears the share, the bar and the percentage caption together, so a finished
    // run leaves no bar behind.
    if (m_percent >= 100) {
        m_percent = 0;
        drawBar(0);
        setCaption(Title);
    }
}

void ProgressLine::SetPercent(double percent)
{
    m_percent = percent;
    // Any other value is only stored; nothing is drawn until PLineDrawing runs.
    if (percent == 0) {
        drawBar(0);
        setCaption(Title);
    }
}

void ProgressLine::FillCorrectSize()
{
    if (!targetArea || !m_bar)
        return;
    m_fullWidth = targetArea->width();
    m_y2 = targetArea->height() - HeightFrame;
    if (m_percent > 0)
        drawBar(int(std::lround(m_fullWidth / 100.0 * m_percent)));
}

void ProgressLine::ReleasePLine()
{
    // m_bar is a QPointer, so if the area has already deleted the bar it is null here and the
    // delete does nothing.
    delete m_bar;
    m_bar = nullptr;
    targetArea = nullptr;
}
