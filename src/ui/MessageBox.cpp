/*
 * Shows a modal QMessageBox described by packed flags: icon bits, button-set bits and
 * default-button bits. The text is shown as plain text with carriage returns turned into line
 * breaks. The button clicked is mapped back to its Msg result code; a box closed without a button
 * gives OK or Cancel.
 */
#include "MessageBox.h"

#include "settings/ProgramSettings.h"
#include "platform/Termination.h"
#include "platform/WindowPort.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

QString displayText(QString text)
{
    // CRLF is replaced first, so "a\r\nb" gives one line break rather than two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

} // namespace

int ShowMessageBox(QWidget *owner, const QString &text, int flags, const QString &title)
{
    QMessageBox box(owner);
    box.setWindowTitle(title.isEmpty() ? AppTitle : title);
    // File names are outside text: "a<b>" must show as it is named.
    box.setTextFormat(Qt::PlainText);
    box.setText(displayText(text));
    // An icon value outside the four known ones leaves the box with no icon.
    switch (flags & Msg::IconMask) {
    case Msg::Critical: box.setIcon(QMessageBox::Critical); break;
    case Msg::Question: box.setIcon(QMessageBox::Question); break;
    case Msg::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case Msg::Information: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    struct B
    {
        QMessageBox::StandardButton button;
        int result;
    };
    QList<B> buttons;
    switch (flags & Msg::ButtonsMask) {
    case Msg::OKCancel: buttons = {{QMessageBox::Ok, Msg::OK}, {QMessageBox::Cancel, Msg::Cancel}}; break;
    case Msg::AbortRetryIgnore:
        buttons = {{QMessageBox::Abort, Msg::Abort}, {QMessageBox::Retry, Msg::Retry}, {QMessageBox::Ignore, Msg::Ignore}};
        break;
    case Msg::YesNoCancel:
        buttons = {{QMessageBox::Yes, Msg::Yes}, {QMessageBox::No, Msg::No}, {QMessageBox::Cancel, Msg::Cancel}};
        break;
    case Msg::YesNo: buttons = {{QMessageBox::Yes, Msg::Yes}, {QMessageBox::No, Msg::No}}; break;
    case Msg::RetryCancel: buttons = {{QMessageBox::Retry, Msg::Retry}, {QMessageBox::Cancel, Msg::Cancel}}; break;
    // Any other button value gives a single OK button.
    default: buttons = {{QMessageBox::Ok, Msg::OK}}; break;
    }
    QMessageBox::StandardButtons all;
    for (const B &b : buttons)
        all |= b.button;
    box.setStandardButtons(all);
    // The default field counts buttons in steps of 256: a field of 256 gives index 1, the second
    // button.
    const int defaultIndex = (flags & Msg::DefaultMask) / 256;
    // An index past the set, such as 2 with Yes/No, leaves the default button unset.
    if (defaultIndex < buttons.size())
        box.setDefaultButton(buttons[defaultIndex].button);
    // A program asked to end shows no more boxes; one already open is
    // closed by the program's watch for that request.
    const int clicked = TerminationRequested() ? QMessageBox::NoButton : box.exec();
    for (const B &b : buttons)
        if (clicked == b.button)
            return b.result;
    // Closed with the close box or Escape.
    return buttons.size() == 1 ? Msg::OK : Msg::Cancel;
}
