#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

// The progress line: a thin bar along the bottom edge of the main window's
// client area, growing left to right, and the percentage in front of the
// caption. Setting Percent per item is cheap: the bar and the caption only
// change when their pixels or their text would.
class ProgressLine : public QObject
{
    Q_OBJECT

public:
    explicit ProgressLine(QObject *parent = nullptr);
    ~ProgressLine() override;

    // The client area to draw in; its window's caption shows the percentage.
    QWidget *targetArea = nullptr;
    QColor ColorFrame{0, 255, 0};
    int HeightFrame = 4;
    // The caption to restore when no progress is shown.
    QString Title;

    double Percent() const { return m_percent; }
    // 0 clears the bar and restores the caption.
    void SetPercent(double percent);

    bool InitPLine();
    void PLineDrawing();
    void FillCorrectSize();
    void ReleasePLine();

    // The bar widget, for tests: its width is the drawn share.
    QWidget *bar() const { return m_bar; }

private:
    void setCaption(const QString &caption);
    void drawBar(int right);

    double m_percent = 0;
    QPointer<QWidget> m_bar;
    int m_fullWidth = 0;
    int m_y2 = 0;
    QString m_caption;
    long m_captionPercent = -1; // the number in the caption, -1 when none
    QString m_captionTitle;
};
