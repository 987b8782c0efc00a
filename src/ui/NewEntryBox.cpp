/*
 * A fixed-size modal dialog asking whether to add a new entry, with Yes, Yes All, No, Skip and
 * Cancel buttons, each ending the dialog with its Msg result code. Sizes are given in twips and
 * converted to pixels through the screen's logical DPI. MsgBox2 builds the box on the stack, runs
 * it and returns its answer.
 */
#include "NewEntryBox.h"

#include "platform/WindowPort.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <cmath>

namespace {

// Twips to pixels on this screen.
int px(QWidget *w, int twips)
{
    // Falls back to the primary screen, and to 96 dpi when no screen is available.
    const QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
    // 1440 twips make an inch; at 96 dpi, 480 twips give 32 pixels and 1305 give 87.
    return int(std::lround(twips * dpi / 1440.0));
}

} // namespace

NewEntryBox::NewEntryBox(const QStringList &texts, const QString &title, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("NewEntryBox"));
    setWindowTitle(title);
    setModal(true);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSizeF(9.75);
    setFont(font);

    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("imgIcon"));
    const int iconSize = px(this, 480);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop);

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("txtMsg"));
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    // No wrapping, with the horizontal scroll bar always shown, so long lines scroll sideways
    // instead of breaking.
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setFocusPolicy(Qt::NoFocus);
    QPalette pal = m_text->palette();
    // The base colour is set to the button colour so the read-only text area matches the dialog
    // background.
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    m_text->setPalette(pal);
    // value() yields an empty string for a missing entry, so fewer than two texts still work; the
    // two parts are separated by a blank line.
    m_text->setPlainText(texts.value(0) + QStringLiteral("\n\n") + texts.value(1));

    auto *top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(m_text, 1);

    struct Def
    {
        const char *name;
        const char *caption;
        const char *tip;
        int result;
    };
    const Def defs[] = {{"btnYes", "&Yes", " Add this file ", Msg::Yes},
                        {"btnAll", "Yes &All", " Add all files of this directory ", Msg::YesAll},
                        {"btnNo", "&No", " Skip this file ", Msg::No},
                        {"btnSkip", "&Skip", " Skip this directory ", Msg::Skip},
                        {"btnCancel", "Cancel", " Cancel ", Msg::Cancel}};
    auto *row = new QHBoxLayout;
    for (const Def &d : defs) {
        auto *b = new QPushButton(QString::fromLatin1(d.caption), this);
        b->setObjectName(QString::fromLatin1(d.name));
        b->setToolTip(QString::fromLatin1(d.tip));
        b->setFixedSize(px(this, 1305), px(this, 405));
        // Without auto-default a focused button does not become the default, so Enter keeps
        // answering Yes.
        b->setAutoDefault(false);
        const int result = d.result;
        connect(b, &QPushButton::clicked, this, [this, result] {
            m_result = result;
            // m_result is set before done(), so the answer is in place when exec returns.
            done(result);
        });
        m_buttons.append({b, d.result});
        row->addWidget(b);
    }
    // Yes is the first entry, so it is the default button.
    m_buttons.first().first->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    layout->addLayout(top, 1);
    layout->addLayout(row);
    // At 96 dpi this is 515 by 121 pixels.
    setFixedSize(px(this, 7725), px(this, 1815));
    // Escape and the close box reject: the answer stays Cancel.
}

QPushButton *NewEntryBox::button(int result) const
{
    // Linear search; a result code with no button gives nullptr.
    for (const auto &b : m_buttons)
        if (b.second == result)
            return b.first;
    return nullptr;
}

void NewEntryBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (QWidget *owner = parentWidget())
        move(owner->geometry().center() - rect().center());
    // Focus goes to Yes, since the buttons' other settings leave focus unset.
    m_buttons.first().first->setFocus();
}

int NewEntryBox::MsgBox2(const QStringList &texts, const QString &title, QWidget *owner)
{
    NewEntryBox box(texts, title, owner);
    box.exec();
    return box.answer();
}
