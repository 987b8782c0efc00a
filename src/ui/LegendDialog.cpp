/*
 * Edits the five status back colours in a modal dialog. The constructor copies the current
 * StatusColors into the working arrays m_back and m_fore, then lays out one clickable box per role
 * and an OK picture, converting every twip measure to pixels from the screen's logical DPI. A
 * click on a box goes through pickRole, which changes only the working copy and sets m_changed.
 * The OK picture calls Save, which writes to the settings store and then into the shared
 * StatusColors. Closing by key or close box goes through reject, which asks first when m_changed
 * is set.
 */
#include "LegendDialog.h"

#include "ColorFontPickers.h"
#include "MessageBox.h"
#include "Pictures.h"
#include "QtColors.h"
#include "settings/SettingsStore.h"
#include "settings/TextValues.h"
#include "platform/WindowPort.h"
#include "synclist/Session.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

#include <cmath>
#include <iterator>

using namespace SettingsKeys;

namespace {

// Member pointers that let a role number pick a field of StatusColors; all five tables here share
// one role order and are indexed by the same number, so an entry added to one must be added to
// every one.
Rgb StatusColors::*const backs[] = {&StatusColors::MissingBackColor, &StatusColors::OlderBackColor,
                                       &StatusColors::NewerBackColor, &StatusColors::DiffSizeBackColor,
                                       &StatusColors::ConflictBackColor};
Rgb StatusColors::*const fores[] = {&StatusColors::MissingForeColor, &StatusColors::OlderForeColor,
                                       &StatusColors::NewerForeColor, &StatusColors::DiffSizeForeColor,
                                       &StatusColors::ConflictForeColor};
// Settings keys in the same role order, used only by Save.
const QString *const backKeys[] = {&MissingBackColor, &OlderBackColor, &NewerBackColor, &DiffSizeBackColor,
                                   &ConflictBackColor};
const QString *const foreKeys[] = {&MissingForeColor, &OlderForeColor, &NewerForeColor, &DiffSizeForeColor,
                                   &ConflictForeColor};
const char *const names[] = {"Missing", "Older", "Newer", "Different Size", "Conflict"};
static_assert(std::size(names) == LegendDialog::Roles);

} // namespace

LegendDialog::LegendDialog(StatusColors &colors, SettingsStore &store, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_colors(colors)
    , m_store(store)
{
    setObjectName(QStringLiteral("fLegend"));
    setWindowTitle(QStringLiteral("Legenda"));
    setModal(true);
    // Twips per pixel: 96 dpi gives 1440/96 = 15, 120 dpi gives 12; with no screen it falls back
    // to 96, and both max calls keep the divisor and the result at least 1.
    const int dpi = screen() ? int(std::lround(screen()->logicalDotsPerInchX())) : 96;
    const int tpp = std::max(1, int(std::lround(1440.0 / std::max(dpi, 1))));
    // Integer division truncates: at 15 twips per pixel, px(210) is 14 pixels.
    auto px = [tpp](int twips) { return twips / tpp; };

    m_frame = new QGroupBox(QStringLiteral("Check Color"), this);
    m_frame->setObjectName(QStringLiteral("Frame1"));
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSize(9);
    m_frame->setFont(tahoma);

    // Everything lies below the box's title and border, whatever its font.
    const int top = std::max(px(210), m_frame->contentsMargins().top() + px(60));
    const int box = px(210);
    // Rows sit 330 twips apart, or further when the font's height plus 90 twips is taller, so
    // labels of a large font do not overlap.
    const int step = std::max(px(330), QFontMetrics(m_frame->font()).height() + px(90));
    int labelsRight = 0;
    for (int i = 0; i < Roles; ++i) {
        // Working copies; the shared colours stay untouched until Save.
        m_back[i] = colors.*backs[i];
        m_fore[i] = colors.*fores[i];
        imgColor[i] = new QLabel(m_frame);
        imgColor[i]->setObjectName(QStringLiteral("imgColor%1").arg(i));
        imgColor[i]->setGeometry(px(330), top + px(60) + step * i, box, box);
        imgColor[i]->setFrameShape(QFrame::Box);
        imgColor[i]->setAutoFillBackground(true);
        imgColor[i]->setCursor(Qt::PointingHandCursor);
        // Routes the box's mouse presses to eventFilter, which maps the box back to its role.
        imgColor[i]->installEventFilter(this);
        paintBox(i);
        auto *label = new QLabel(QString::fromLatin1(names[i]) + QStringLiteral(" File Color"), m_frame);
        label->adjustSize();
        // Centres the label on its box; labelsRight keeps the widest label's right edge for
        // placing the picture.
        label->move(px(810), imgColor[i]->y() + (box - label->height()) / 2);
        labelsRight = std::max(labelsRight, label->x() + label->width());
    }
    picInfo = new QLabel(m_frame);
    picInfo->setObjectName(QStringLiteral("picInfo"));
    picInfo->setPixmap(QPixmap::fromImage(OkButtonPicture()));
    picInfo->setCursor(Qt::PointingHandCursor);
    picInfo->installEventFilter(this);
    // Where a wider font pushes the labels on, the picture moves along.
    picInfo->setGeometry(std::max(px(3120), labelsRight + px(120)), top, 32, 32);

    // The frame keeps its design size in twips but grows to cover the picture and the last box
    // with a margin.
    const int frameW = std::max(px(4005 - 2 * 120 - 90), picInfo->x() + picInfo->width() + px(150));
    const int frameH = std::max(px(1785 - 2 * 90 - 420), imgColor[Roles - 1]->y() + imgColor[Roles - 1]->height() + px(120));
    m_frame->setGeometry(px(120), px(60), frameW, frameH);
    // Adds 120-twip margins left and right, 60 above and 120 below the frame.
    setFixedSize(frameW + 2 * px(120), frameH + px(60) + px(120));
}

// No range check: role must be 0..Roles-1.
QColor LegendDialog::workingBack(int role) const
{
    return ToQColor(m_back[role]);
}

void LegendDialog::paintBox(int role)
{
    // The Window colour shows because the box was set to fill its background.
    QPalette p = imgColor[role]->palette();
    p.setColor(QPalette::Window, ToQColor(m_back[role]));
    imgColor[role]->setPalette(p);
}

void LegendDialog::pickRole(int role)
{
    const auto c = PickColor(this, ToQColor(m_back[role]),
                             QString::fromLatin1(names[role]) + QStringLiteral(" File Check Color?"));
    // An empty result leaves the working colour and m_changed as they were.
    if (!c)
        return;
    m_back[role] = ToRgb(*c);
    paintBox(role);
    m_changed = true;
}

// Fore colours are written back as loaded, since the dialog never edits them.
void LegendDialog::Save()
{
    for (int i = 0; i < Roles; ++i)
        m_store.write(Settings, *backKeys[i], ColorToText(ColorFromRgb(m_back[i])));
    for (int i = 0; i < Roles; ++i)
        m_store.write(Settings, *foreKeys[i], ColorToText(ColorFromRgb(m_fore[i])));
    for (int i = 0; i < Roles; ++i) {
        m_colors.*backs[i] = m_back[i];
        m_colors.*fores[i] = m_fore[i];
    }
    // Cleared so a later reject closes without asking.
    m_changed = false;
}

void LegendDialog::reject()
{
    if (m_changed) {
        const int answer = ShowMessageBox(this, QStringLiteral("Color settings are changed.\rDo you want to save these new settings?"),
                                          Msg::Exclamation | Msg::YesNoCancel, QStringLiteral("Close"));
        // Cancel returns before QDialog::reject, so the dialog stays open; No closes and drops the
        // working colours.
        if (answer == Msg::Cancel)
            return;
        if (answer == Msg::Yes)
            Save();
    }
    QDialog::reject();
}

void LegendDialog::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    // Return and Enter also go through reject, so they close (asking when changed) rather than
    // accept.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        reject();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

bool LegendDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Only left presses act; returning true stops the label's own handling of the press.
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == picInfo) {
            Save();
            accept();
            return true;
        }
        for (int i = 0; i < Roles; ++i) {
            if (watched == imgColor[i]) {
                pickRole(i);
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}
