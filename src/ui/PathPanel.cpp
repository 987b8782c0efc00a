/*
 * Shows the selected item's path, and the item's reason below it, in a frameless tool window
 * coloured by the item's status. ShowPath picks the colours from the status word and passes the
 * path to PrintStatus. PrintStatus wraps the path with WrapPanelText, wraps the reason by words,
 * sizes the panel and asks for a repaint, and paintEvent then draws shownLines as one centred
 * block. PanelFont, PanelBC and PanelFC are the panel's own settings, which the popup's two
 * pickers change; m_back and m_fore are the colours in use at the moment.
 */
#include "PathPanel.h"

#include "ColorFontPickers.h"
#include "QtColors.h"
#include "synclist/ItemStatus.h"
#include "synclist/Session.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <cmath>

QString WrapPanelText(const QString &text, const std::function<int(const QString &)> &width, int limit)
{
    const QString crlf = QStringLiteral("\r\n");
    QStringList lines = text.split(crlf);
    auto widest = [&] {
        int w = 0;
        for (const QString &l : lines)
            w = std::max(w, width(u'X' + l + u'X'));
        return w;
    };
    // A line of one character cannot be split further: stop there even on
    // a screen narrower than that.
    auto splittable = [&] {
        for (const QString &l : lines)
            if (l.size() > 1)
                return true;
        return false;
    };
    // Each pass halves every line, so the line count doubles: a ten-character line that is too
    // wide becomes 5 and 5, then 2 and 3 twice, and so on until the widest line fits or no line
    // has more than one character.
    while (widest() > limit && splittable()) {
        QStringList next;
        for (const QString &l : lines) {
            qsizetype half = l.size() / 2;
            // Moving the cut one unit right keeps a surrogate pair together: in a four-unit line
            // whose units 1 and 2 form a pair, half becomes 3 instead of 2.
            if (half > 0 && l.at(half).isLowSurrogate() && l.at(half - 1).isHighSurrogate())
                ++half;
            next << l.left(half) << l.mid(half);
        }
        lines = next;
    }
    return lines.join(crlf);
}

PathPanel::PathPanel(QWidget *owner)
    // Above its owner only (a tool window of it): other programs and the
    // owner's own dialogs may cover it.
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("fpanel"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    const QPalette p = QApplication::palette();
    PanelBC = p.color(QPalette::Window);
    PanelFC = p.color(QPalette::WindowText);
    m_back = PanelBC;
    m_fore = PanelFC;
    // Without a screen, 96 dpi is assumed. 1440 divided by the dpi gives the divisor, which is 15
    // at 96 dpi, so the first size is 288 x 17 pixels; both max calls keep the divisions away from
    // zero.
    const int dpi = screen() ? int(std::lround(screen()->logicalDotsPerInchX())) : 96;
    const int tpp = std::max(1, int(std::lround(1440.0 / std::max(dpi, 1))));
    resize(4320 / tpp, 255 / tpp);

    // The right-click popup is owned by the panel. Its Hide entry only calls onHide, so the owner
    // decides what hiding does, and nothing happens while onHide is unset.
    mnupop = new QMenu(this);
    mnupop->setObjectName(QStringLiteral("mnupop"));
    QAction *bg = mnupop->addAction(QStringLiteral("Set background color"));
    bg->setObjectName(QStringLiteral("mnuBG"));
    connect(bg, &QAction::triggered, this, &PathPanel::SetBackground);
    QAction *font = mnupop->addAction(QStringLiteral("Set character Font"));
    font->setObjectName(QStringLiteral("mnuFont"));
    connect(font, &QAction::triggered, this, &PathPanel::SetCharacterFont);
    mnupop->addSeparator();
    QAction *hide = mnupop->addAction(QStringLiteral("&Hide panel"));
    hide->setObjectName(QStringLiteral("mnuHide"));
    connect(hide, &QAction::triggered, this, [this] {
        if (onHide)
            onHide();
    });
}

int PathPanel::screenWidth() const
{
    const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    // Falls back to the primary screen, and to 1024 pixels when there is no screen at all.
    return s ? s->geometry().width() : 1024;
}

void PathPanel::Load()
{
    SetColorPanel();
    setFont(PanelFont);
    // Only x changes: the left edge goes to the middle of the screen, and the vertical place is
    // left as it is.
    move(screenWidth() / 2, y());
}

void PathPanel::SetColorPanel(const QColor &back, const QColor &fore)
{
    // Called with no arguments, this returns to PanelBC and PanelFC, as Clear and unknown status
    // words do.
    m_back = back.isValid() ? back : PanelBC;
    m_fore = fore.isValid() ? fore : PanelFC;
    update();
}

namespace {

// A sentence in lines of words no wider than `limit` (a longer word alone).
QStringList wrapWords(const QString &text, const std::function<int(const QString &)> &width, int limit)
{
    QStringList lines;
    QString line;
    // Runs of spaces count as one. A word wider than the limit still gets a line of its own,
    // because a word moves to a new line only when the line before it is not empty.
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + u' ' + word;
        if (!line.isEmpty() && width(u'X' + longer + u'X') > limit) {
            lines << line;
            line = word;
        } else {
            line = longer;
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

} // namespace

void PathPanel::PrintStatus(const QString &text)
{
    // A minimized panel keeps its old text and size.
    if (isMinimized())
        return;
    setFont(PanelFont);
    const QFontMetrics fm(PanelFont);
    auto lineWidth = [&fm](const QString &line) { return fm.horizontalAdvance(line); };
    // m_text keeps the wrapped form, so lastText returns it with its CR LF breaks rather than the
    // path as it was passed.
    const QString wrapped = WrapPanelText(text, lineWidth, screenWidth());
    m_text = wrapped;
    int w = 0;
    for (const QString &l : wrapped.split(QStringLiteral("\r\n")))
        w = std::max(w, lineWidth(u'X' + l + u'X'));
    // The reason keeps to the path's width, or to a short line's when the
    // path is shorter than that.
    m_reason = wrapWords(m_reasonText, lineWidth,
                         std::min(screenWidth(), std::max(w, lineWidth(QString(90, u'x')))));
    // w can grow further here when a reason line is wider than the path, which happens when one
    // word alone exceeds the limit.
    const QStringList lines = shownLines();
    for (const QString &l : lines)
        w = std::max(w, lineWidth(u'X' + l + u'X'));
    const int textH = fm.lineSpacing() * int(lines.size());
    // Text that was not wrapped gets half a line of padding in total, wrapped text a full line:
    // one line at 16 px spacing gives 24, and three wrapped lines give 64.
    const int h = wrapped == text ? textH * 3 / 2 : textH + fm.lineSpacing();
    // A shown panel keeps its bottom edge (on the lists' header row): a
    // longer reason grows it upwards, over no item.
    const int bottom = y() + height();
    // grows is true for any change of height while the panel is visible, shrinking included; a
    // hidden panel keeps its top edge instead.
    const bool grows = isVisible() && h != height();
    resize(std::min(w, screenWidth()), h);
    if (grows) {
        const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
        // Example: with the bottom at 524 and a new height of 40, the top moves to 484. The
        // screen's top edge is the lowest value allowed, so the panel never goes above the screen.
        move(x(), std::max(s ? s->geometry().top() : 0, bottom - h));
    }
    update();
}

QStringList PathPanel::shownLines() const
{
    if (m_text.isEmpty())
        return {};
    // An empty path hides the reason lines too, even if some are still stored.
    return m_text.split(QStringLiteral("\r\n")) + m_reason;
}

void PathPanel::ShowPath(const QString &path, const QString &statusWord, const StatusColors &c,
                         const QString &reason)
{
    m_reasonText = reason;
    // Case is ignored by lowering the word before it is compared with MissingWord, ConflictWord
    // and the StatusWord texts; any other word uses the panel's own colours.
    const QString word = statusWord.toLower();
    if (word == MissingWord)
        SetColorPanel(ToQColor(c.MissingBackColor), ToQColor(c.MissingForeColor));
    else if (word == StatusWord(ItemStatus::Older))
        SetColorPanel(ToQColor(c.OlderBackColor), ToQColor(c.OlderForeColor));
    else if (word == StatusWord(ItemStatus::Newer))
        SetColorPanel(ToQColor(c.NewerBackColor), ToQColor(c.NewerForeColor));
    else if (word == StatusWord(ItemStatus::ChangedSize))
        SetColorPanel(ToQColor(c.DiffSizeBackColor), ToQColor(c.DiffSizeForeColor));
    else if (word == ConflictWord)
        SetColorPanel(ToQColor(c.ConflictBackColor), ToQColor(c.ConflictForeColor));
    else
        SetColorPanel();
    PrintStatus(path);
}

void PathPanel::Clear()
{
    // The text is emptied but the size is kept, so the repaint that SetColorPanel requests draws
    // only the background and the frame.
    m_text.clear();
    m_reason.clear();
    m_reasonText.clear();
    SetColorPanel();
}

void PathPanel::PlaceLeft(int left)
{
    const int sw = screenWidth();
    int x = left;
    // Example: on a 1920-pixel screen with a width of 300, a left of 1800 gives 1620, and a left
    // of 0 or less gives 0.
    if (left <= 0)
        x = 0;
    else if (left + width() > sw)
        x = sw - width();
    move(x, y());
}

void PathPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The panel is marked opaque, so every pixel is filled here: the background first, then a
    // one-pixel frame in the palette's Mid colour.
    p.fillRect(rect(), m_back);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (m_text.isEmpty())
        return;
    p.setFont(PanelFont);
    p.setPen(m_fore);
    const QFontMetrics fm(PanelFont);
    const QStringList lines = shownLines();
    int textW = 0;
    for (const QString &l : lines)
        textW = std::max(textW, fm.horizontalAdvance(l));
    const int textH = fm.lineSpacing() * int(lines.size());
    // The block is centred; its lines start at the same left edge.
    const int x = (width() - textW) / 2;
    // The first baseline sits one ascent below the block's top.
    int y = (height() - textH) / 2 + fm.ascent();
    for (const QString &l : lines) {
        p.drawText(x, y, l);
        y += fm.lineSpacing();
    }
}

void PathPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        // The right button only opens the popup at the cursor and never starts a move.
        mnupop->popup(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton || event->modifiers() != Qt::NoModifier)
        return;
    // The window manager moves the panel as it would by a title bar; where
    // it cannot, the panel follows the mouse itself.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    m_dragging = true;
    // The offset between the press point and the top left corner is kept, so the panel does not
    // jump under the cursor while mouseMoveEvent moves it.
    m_dragOffset = event->globalPosition().toPoint() - pos();
}

void PathPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        move(event->globalPosition().toPoint() - m_dragOffset);
}

void PathPanel::mouseReleaseEvent(QMouseEvent *)
{
    // Any button release ends the manual drag.
    m_dragging = false;
}

void PathPanel::SetBackground()
{
    const auto c = PickColor(this, PanelBC, QStringLiteral("Set background color"));
    // A cancelled picker changes nothing.
    if (!c)
        return;
    PanelBC = *c;
    m_back = *c;
    // Printing the current text again resizes and repaints the panel in the new colour; m_text is
    // already wrapped, so its lines are split again only if they are still too wide.
    PrintStatus(m_text);
}

void PathPanel::SetCharacterFont()
{
    FontChoice choice;
    choice.Name = PanelFont.family();
    choice.Size = PanelFont.pointSizeF();
    choice.Bold = PanelFont.bold();
    choice.Italic = PanelFont.italic();
    choice.Color = PanelFC;
    if (!PickFont(this, choice, QStringLiteral("Set character Font")))
        return;
    PanelFont.setFamily(choice.Name);
    // A size of zero or less keeps the old point size; the other choices are applied as given.
    if (choice.Size > 0)
        PanelFont.setPointSizeF(choice.Size);
    PanelFont.setBold(choice.Bold);
    PanelFont.setItalic(choice.Italic);
    PanelFC = choice.Color;
    m_fore = choice.Color;
    // The text is laid out again because the new font's metrics change both width and height.
    PrintStatus(m_text);
}
