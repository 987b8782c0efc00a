/*
 * Builds and shows a modal about dialog with the version, a caller's comment, author lines and
 * clickable e-mail and web links. BuildAboutText lays out the text and leaves runs of blanks where
 * the link labels go. Fill puts that text on a label, and placeLinks moves each link label onto
 * the line after its prompt, growing the box when the text is long. The event filter underlines a
 * link while the pointer is over it and, on a left click, opens its target through the shell
 * service, reporting any failure in a message box.
 */
#include "AboutBox.h"

#include "MessageBox.h"
#include "Pictures.h"
#include "settings/ProgramSettings.h"
#include "platform/ShellService.h"
#include "platform/WindowPort.h"

#include <Version.h>

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

#include <cmath>

AboutInfo AboutInfo::FromBuild()
{
    AboutInfo info;
    info.major = VersionMajor;
    info.minor = VersionMinor;
    info.revision = VersionPatch;
    // Author lines are split on semicolons, with empty pieces dropped. The web link opens the same
    // text it shows.
    info.authorLines = QString::fromUtf8(AuthorLines).split(u';', Qt::SkipEmptyParts);
    info.email = QString::fromUtf8(AuthorEmail);
    info.webText = QString::fromUtf8(WebAddress);
    info.webTarget = info.webText;
    return info;
}

QString BuildAboutText(const QString &comment, const AboutInfo &info)
{
    const QChar cr = u'\r';
    QString lead, part, gap;
    qsizetype start = 0;
    while (start < comment.size() && comment.at(start) == u' ')
        ++start;
    // A comment that is blank, all spaces, or starts with CR gets single CRs as lead, part and
    // gap, so the text opens with an empty line.
    if (start == comment.size() || comment.startsWith(cr)) {
        lead = part = gap = cr;
    } else {
        const qsizetype n = comment.count(cr);
        // A comment with fewer than two CRs is followed by two CRs, and one with none also gets a
        // gap line before the contact lines. For example, "Hello" gives part "Hello\r\r" and gap
        // "\r", while "a\rb\rc" gives part "a\rb\rc\r" and no gap.
        if (n < 2) {
            part = comment + cr + cr;
            if (n == 0)
                gap = cr;
        } else {
            part = comment + cr;
        }
    }
    QString version = QString::number(info.major) + u'.' + QString::number(info.minor);
    // The revision is shown unless both minor and revision are 0: 2.0.0 reads "2.0", but 2.1.0
    // reads "2.1.0".
    if (info.minor != 0 || info.revision != 0)
        version += u'.' + QString::number(info.revision);
    QString text = lead + AppTitle + QStringLiteral("  -  version ") + version + cr + part;
    for (const QString &line : info.authorLines)
        text += line + cr;
    text += gap;
    const bool web = !info.webText.isEmpty();
    if (!info.email.isEmpty())
        text += QStringLiteral("for comments or bugs send e-mail to address:") + cr
            + QString(info.email.size() + (web ? 12 : 0), u' ');
    if (web)
        text += QStringLiteral("or check for updates on the web:") + cr + QString(info.webText.size(), u' ');
    return text;
}

namespace {

QFont arial(double points)
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(points);
    return f;
}

} // namespace

AboutBox::AboutBox(ShellService &shell, const AboutInfo &info, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_shell(shell)
    , m_info(info)
{
    setObjectName(QStringLiteral("fabout"));
    setWindowTitle(QStringLiteral("About..."));
    setModal(true);
    setFont(arial(8.25));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QApplication::palette().color(QPalette::Base));
    setPalette(pal);
    // Layout sizes are written in twips, and tpp is twips per pixel, 1440 / dpi rounded, at least
    // 1. At 96 dpi tpp is 15, so px(6225) is 415.
    const int dpi = screen() ? int(std::lround(screen()->logicalDotsPerInchX())) : 96;
    const int tpp = std::max(1, int(std::lround(1440.0 / std::max(dpi, 1))));
    auto px = [tpp](int twips) { return twips / tpp; };

    auto *frame = new QFrame(this);
    Frame1 = frame;
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setFrameShape(QFrame::Box);
    frame->setGeometry(px(180), px(105), px(6225), px(2895));
    frame->setMouseTracking(true);
    frame->installEventFilter(this);

    imgIcon = new QLabel(frame);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    // Children of the frame take frame-relative positions, so the frame's own left and top are
    // subtracted.
    imgIcon->setGeometry(px(270) - px(180), px(420) - px(105), 32, 32);

    lblAbout = new QLabel(frame);
    lblAbout->setObjectName(QStringLiteral("lblAbout"));
    lblAbout->setFont(arial(9.75));
    lblAbout->setTextFormat(Qt::PlainText);
    lblAbout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblAbout->setGeometry(px(885) - px(180), px(210) - px(105), px(5190), px(2220));

    // Each link label is plain blue text sized to its content, watched by this dialog's event
    // filter, and hidden when its text is empty.
    auto link = [&](const QString &name, const QString &text) {
        auto *l = new QLabel(text, frame);
        l->setObjectName(name);
        l->setTextFormat(Qt::PlainText);
        l->setFont(arial(9));
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, QColor(0, 0, 255));
        l->setPalette(p);
        l->setCursor(Qt::PointingHandCursor);
        l->setMouseTracking(true);
        l->installEventFilter(this);
        l->adjustSize();
        l->setVisible(!text.isEmpty());
        return l;
    };
    lblmailto = link(QStringLiteral("lblmailto"), m_info.email);
    lblweb = link(QStringLiteral("lblweb"), m_info.webText);

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setFont(arial(9.75));
    ok->setDefault(true);
    ok->setGeometry(px(2730), px(2595), px(1095), px(345));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    ok->raise();
    setFixedSize(px(6555), px(3180));
}

void AboutBox::placeLinks()
{
    // The links lie over the blanks the text keeps for them.
    const QStringList lines = lblAbout->text().split(u'\n');
    const QFontMetrics fm(lblAbout->font());
    // This centres the smaller link font vertically within one line of the about label.
    const int offset = (fm.height() - QFontMetrics(lblmailto->font()).height()) / 2;
    for (int i = 0; i < lines.size(); ++i) {
        const int y = lblAbout->y() + i * fm.lineSpacing() + offset;
        if (i > 0 && lines[i - 1].startsWith(QStringLiteral("for comments or bugs")))
            lblmailto->move(lblAbout->x(), y);
        if (i > 0 && lines[i - 1].endsWith(QStringLiteral("or check for updates on the web:")))
            lblweb->move(lblAbout->x(), y);
    }
    // A longer text makes the box taller; the OK button stays below it.
    const int needed = lblAbout->y() + int(lines.size()) * fm.lineSpacing() + fm.lineSpacing();
    if (needed > lblAbout->height() + lblAbout->y()) {
        const int grow = needed - lblAbout->y() - lblAbout->height();
        lblAbout->resize(lblAbout->width(), lblAbout->height() + grow);
        Frame1->resize(Frame1->width(), Frame1->height() + grow);
        auto *ok = findChild<QPushButton *>(QStringLiteral("btnOK"));
        ok->move(ok->x(), ok->y() + grow);
        setFixedSize(width(), height() + grow);
    }
}

void AboutBox::Fill(const QString &comment, const QIcon &icon)
{
    QString text = BuildAboutText(comment, m_info);
    text.replace(u'\r', u'\n');
    lblAbout->setText(text);
    // Without an icon, the program's own picture is shown.
    const QPixmap pm = icon.isNull() ? QPixmap::fromImage(ProgramPicture()) : icon.pixmap(32, 32);
    imgIcon->setPixmap(pm);
    placeLinks();
    // Centred on the screen.
    if (const QScreen *s = screen()) {
        const QRect g = s->availableGeometry();
        move(g.x() + (g.width() - width()) / 2, g.y() + (g.height() - height()) / 2);
    }
}

void AboutBox::About(const QString &comment, const QIcon &icon)
{
    Fill(comment, icon);
    QApplication::beep();
    exec();
}

void AboutBox::underline(QLabel *label, bool on)
{
    QFont f = label->font();
    // The font is only reset on a change, and adjustSize refits the label to the changed font.
    if (f.underline() == on)
        return;
    f.setUnderline(on);
    label->setFont(f);
    label->adjustSize();
}

void AboutBox::openLink(const QString &target)
{
    const QString failure = ShellResultText(m_shell.Open(target));
    if (!failure.isEmpty())
        ShowMessageBox(this, target + QStringLiteral("\r\r") + failure, Msg::Exclamation, windowTitle());
}

bool AboutBox::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::MouseMove:
        // Moving onto one link underlines it and clears the other.
        if (watched == lblmailto || watched == lblweb) {
            underline(lblmailto, watched == lblmailto);
            underline(lblweb, watched == lblweb);
        } else if (watched == Frame1) {
            // A move over a link reaches the frame too, which the label
            // does not take: only the frame's own area clears the links.
            QWidget *under = nullptr;
            if (event->type() == QEvent::MouseMove)
                under = Frame1->childAt(static_cast<QMouseEvent *>(event)->position().toPoint());
            if (under != lblmailto)
                underline(lblmailto, false);
            if (under != lblweb)
                underline(lblweb, false);
        }
        break;
    case QEvent::Leave:
        if (watched == lblmailto || watched == lblweb)
            underline(static_cast<QLabel *>(watched), false);
        break;
    // A left click on a link opens it and consumes the event; every other event goes on to
    // QDialog.
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            if (watched == lblmailto) {
                openLink(QStringLiteral("mailto:") + m_info.email);
                return true;
            }
            if (watched == lblweb) {
                openLink(m_info.webTarget);
                return true;
            }
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void ShowAboutBox(ShellService &shell, QWidget *owner, const QString &comment, const QIcon &icon)
{
    AboutBox box(shell, AboutInfo::FromBuild(), owner);
    // Pending events are handled before the box is filled and run modally.
    QCoreApplication::processEvents();
    box.About(comment, icon);
}
