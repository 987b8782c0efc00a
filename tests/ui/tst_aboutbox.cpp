/*
 * Checks the about box in two layers. BuildAboutText is tested as a pure function that turns a
 * comment and an AboutInfo into \r-separated text. A shown AboutBox is tested for its e-mail and
 * web link labels: where they sit, how they underline on hover, and that a click passes its target
 * to the shell object given to the box. FakeShell records those targets in its opened list so the
 * test can compare them. A last test checks that the title line carries the major version from
 * AboutInfo::FromBuild.
 */
#include "FakeShell.h"
#include "platform/ShellService.h"
#include "ui/AboutBox.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QTest>

namespace {

// Builds the AboutInfo for a data row. The one web string is used as both the shown text and the
// link target. An empty e-mail or web string leaves that contact out of the expected text.
AboutInfo info(int major, int minor, int revision, const QString &email = {}, const QString &web = {})
{
    AboutInfo i;
    i.major = major;
    i.minor = minor;
    i.revision = revision;
    i.email = email;
    i.webText = web;
    i.webTarget = web;
    return i;
}

} // namespace

// Needed so QTest::addColumn<AboutInfo> and QFETCH can carry AboutInfo values through the data
// table.
Q_DECLARE_METATYPE(AboutInfo)

class TestAboutBox : public QObject
{
    Q_OBJECT

private slots:
    void buildAboutText_data();
    void buildAboutText();
    void linksOpenThroughTheShell();
    void buildVersionIsTheProjects();
};

void TestAboutBox::buildAboutText_data()
{
    QTest::addColumn<QString>("comment");
    QTest::addColumn<AboutInfo>("about");
    QTest::addColumn<QString>("text");
    // Each layout has exactly four \r before any contact lines. With no comment, an empty line
    // comes first, then the title. With a comment, the title comes first and the comment's lines
    // follow it. Version 1.0.0 prints as "1.0", while 1.3.0 and 2.0.1 keep all three parts.
    QTest::newRow("no comment, version 1.0.0")
        << "" << info(1, 0, 0) << "\rCorvel  -  version 1.0\r\r\r";
    // A comment of blanks only gives the same text as an empty comment.
    QTest::newRow("blanks only") << "   " << info(1, 0, 0) << "\rCorvel  -  version 1.0\r\r\r";
    QTest::newRow("one line is followed by an empty line")
        << "Hello" << info(1, 3, 25) << "Corvel  -  version 1.3.25\rHello\r\r\r";
    QTest::newRow("two lines") << "a\rb" << info(1, 3, 25)
                               << "Corvel  -  version 1.3.25\ra\rb\r\r";
    QTest::newRow("three lines are not") << "a\rb\rc" << info(2, 0, 1)
                                         << "Corvel  -  version 2.0.1\ra\rb\rc\r";
    // A comment whose first line is empty is treated as no comment, so the "x" after the break is
    // not shown.
    QTest::newRow("a comment starting with a line break")
        << "\rx" << info(1, 3, 0) << "\rCorvel  -  version 1.3.0\r\r\r";
    AboutInfo authored = info(1, 0, 0, "me@example.org", "https://example.org");
    authored.authorLines = QStringList{"A. Writer", "Somewhere"};
    // The runs of blanks hold room for the link labels. The 14 blanks match the 14-character
    // e-mail address and the 19 match the web address. In this row no \r follows the e-mail
    // blanks.
    QTest::newRow("author, e-mail and web")
        << "" << authored
        << "\rCorvel  -  version 1.0\r\rA. Writer\rSomewhere\r\rfor comments or bugs send e-mail to address:\r"
               + QString(14 + 12, u' ') + "or check for updates on the web:\r" + QString(19, u' ');
    AboutInfo mailOnly = info(1, 0, 0, "me@example.org");
    QTest::newRow("e-mail without web address")
        << "" << mailOnly << "\rCorvel  -  version 1.0\r\r\rfor comments or bugs send e-mail to address:\r" + QString(14, u' ');
    QTest::newRow("web address alone") << "" << info(1, 0, 0, {}, "https://example.org")
                                       << "\rCorvel  -  version 1.0\r\r\ror check for updates on the web:\r"
                                              + QString(19, u' ');
}

void TestAboutBox::buildAboutText()
{
    QFETCH(QString, comment);
    QFETCH(AboutInfo, about);
    QFETCH(QString, text);
    QCOMPARE(BuildAboutText(comment, about), text);
}

void TestAboutBox::linksOpenThroughTheShell()
{
    FakeShell shell;
    // With a null parent the box is a top-level window. Fill is called before show here and for
    // the second box below.
    AboutBox box(shell, info(1, 0, 0, "me@example.org", "https://example.org"), nullptr);
    box.Fill(QString(), QIcon());
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.windowTitle(), QStringLiteral("About..."));
    auto *mail = box.findChild<QLabel *>(QStringLiteral("lblmailto"));
    auto *web = box.findChild<QLabel *>(QStringLiteral("lblweb"));
    auto *text = box.findChild<QLabel *>(QStringLiteral("lblAbout"));
    QVERIFY(mail->isVisible() && web->isVisible());
    QCOMPARE(mail->text(), QStringLiteral("me@example.org"));
    QCOMPARE(mail->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QCOMPARE(web->cursor().shape(), Qt::PointingHandCursor);
    // Each link lies on its own line of blanks.
    const QStringList lines = text->text().split(u'\n');
    // The label's text is split on \n, not on the \r that BuildAboutText returns. Adding 1 to the
    // heading's index picks the blank line after it, where the mail label is expected.
    const int mailLine = int(lines.indexOf(QStringLiteral("for comments or bugs send e-mail to address:"))) + 1;
    const int spacing = text->fontMetrics().lineSpacing();
    // The mail label's top must lie within half a line spacing of that blank line's top in the
    // text label.
    QVERIFY(std::abs(mail->y() - (text->y() + mailLine * spacing)) < spacing / 2 + 1);
    QVERIFY(web->y() > mail->y());

    // Sends an enter event straight to the widget, so the hover underline is checked without
    // moving the real pointer.
    auto hover = [](QWidget *w) {
        QEnterEvent enter(QPointF(2, 2), w->mapTo(w->window(), QPointF(2, 2)), w->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(w, &enter);
    };
    hover(mail);
    QVERIFY(mail->font().underline());
    QVERIFY(!web->font().underline());
    hover(web);
    QVERIFY(web->font().underline());
    QVERIFY(!mail->font().underline());
    hover(box.findChild<QWidget *>(QStringLiteral("Frame1")));
    QVERIFY(!web->font().underline() && !mail->font().underline());

    // A real pointer moving over a link underlines it; off the links,
    // over the frame, neither is.
    QTest::mouseMove(mail, QPoint(3, 3));
    // QTRY_VERIFY is used because real pointer moves are delivered through the event loop, not at
    // once.
    QTRY_VERIFY(mail->font().underline());
    QVERIFY(!web->font().underline());
    // A second move inside the same label must keep the underline on.
    QTest::mouseMove(mail, QPoint(5, 4));
    QVERIFY(mail->font().underline());
    QWidget *frame = box.findChild<QWidget *>(QStringLiteral("Frame1"));
    QTest::mouseMove(frame, QPoint(frame->width() - 3, 3));
    QTRY_VERIFY(!mail->font().underline());

    QTest::mouseClick(mail, Qt::LeftButton);
    QTest::mouseClick(web, Qt::LeftButton);
    // The e-mail target gets a mailto: prefix and the web target goes out as it is, in the order
    // the two were clicked.
    QCOMPARE(shell.opened, (QStringList{"mailto:me@example.org", "https://example.org"}));

    // Without an e-mail address its line and link are left out.
    AboutBox plain(shell, info(1, 0, 0), nullptr);
    plain.Fill(QString(), QIcon());
    plain.show();
    QVERIFY(!plain.findChild<QLabel *>(QStringLiteral("lblmailto"))->isVisible());
    QVERIFY(!plain.findChild<QLabel *>(QStringLiteral("lblAbout"))->text().contains(QStringLiteral("e-mail")));
    // Without a web address, neither its line nor its link.
    QVERIFY(!plain.findChild<QLabel *>(QStringLiteral("lblweb"))->isVisible());
    QVERIFY(!plain.findChild<QLabel *>(QStringLiteral("lblAbout"))->text().contains(QStringLiteral("web")));

    QTest::keyClick(&box, Qt::Key_Escape);
    QVERIFY(!box.isVisible());
}

void TestAboutBox::buildVersionIsTheProjects()
{
    // The title line carries the version of the build.
    const AboutInfo build = AboutInfo::FromBuild();
    // section takes the text before the first \r. With a non-empty comment the title is the first
    // line, so no empty line comes before it.
    const QString title = BuildAboutText(QStringLiteral("x"), build).section(u'\r', 0, 0);
    QVERIFY2(title.startsWith(QStringLiteral("Corvel  -  version ") + QString::number(build.major) + u'.'),
             qPrintable(title));
}

QTEST_MAIN(TestAboutBox)
#include "tst_aboutbox.moc"
