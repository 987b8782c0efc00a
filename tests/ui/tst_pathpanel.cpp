/*
 * Exercises the path panel and its text wrapping through Qt Test slots; each slot builds its own
 * PathPanel with no parent and shows it before measuring anything. Wrapping is checked against
 * fixedWidth, so every width counts characters. Size, colour and placement are read back through
 * width(), height(), backColor(), foreColor(), lastText() and lastReason() after PrintStatus or
 * ShowPath. The menu tests set up dialog answers with onNextDialog or DialogAnswers before
 * triggering an action, because the action opens the dialog and the answer must already be
 * waiting.
 */
#include "DialogDriver.h"
#include "synclist/ItemStatus.h"
#include "synclist/Session.h"
#include "ui/PathPanel.h"
#include "ui/QtColors.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QPushButton>
#include <QMenu>
#include <QTest>

namespace {

// Every character 10 units wide.
int fixedWidth(const QString &line)
{
    // A line padded with an X on each side fits a screen of width w exactly when it has at most
    // w/10 - 2 characters.
    return int(line.size()) * 10;
}

} // namespace

class TestPathPanel : public QObject
{
    Q_OBJECT

private slots:
    void wrapsInHalves_data();
    void wrapsInHalves();
    void wrapNeverCutsACharacter();
    void sizesToItsText();
    void coloursByStatus_data();
    void coloursByStatus();
    void staysOnTheScreen();
    void reasonUnderThePath();
    void backgroundFromItsMenu();
    void fontAndTextColourFromItsMenu();
};

void TestPathPanel::wrapsInHalves_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("screen");
    QTest::addColumn<int>("lines");
    // Rows expect 1, 2, 4 or 8 lines. For 50 characters: 52*10 = 520 fits a screen of 520 on one
    // line. At 300, halves of 25 need 270. At 200, halves need 270 but quarters of at most 13 need
    // 150. At 100, quarters need 150 but eighths of at most 7 need 90.
    QTest::newRow("fits") << 50 << 520 << 1;
    QTest::newRow("twice as wide") << 50 << 300 << 2;
    QTest::newRow("four lines") << 50 << 200 << 4;
    QTest::newRow("eight lines") << 50 << 100 << 8;
    // 1000 characters at 1920: quarters of 250 need 2520, eighths of 125 need 1270. Seven
    // characters on a screen of 5 never fit, yet eight lines are expected, so some lines must be
    // empty.
    QTest::newRow("a long path") << 1000 << 1920 << 8;
    QTest::newRow("narrower than two characters") << 7 << 5 << 8;
}

void TestPathPanel::wrapsInHalves()
{
    QFETCH(int, length);
    QFETCH(int, screen);
    QFETCH(int, lines);
    QString path;
    for (int i = 0; i < length; ++i)
        path += QChar(u'a' + i % 26);
    const QString wrapped = WrapPanelText(path, fixedWidth, screen);
    const QStringList parts = wrapped.split(QStringLiteral("\r\n"));
    QCOMPARE(parts.size(), lines);
    QCOMPARE(parts.join(QString()), path); // nothing lost
    int shortest = length, longest = 0;
    for (const QString &p : parts) {
        shortest = std::min(shortest, int(p.size()));
        longest = std::max(longest, int(p.size()));
    }
    // Halves split evenly, so no line is more than one character longer than another. The
    // exception is fewer characters than lines, where some lines hold none.
    QVERIFY(longest - shortest <= 1 || length < lines);
    // Only the first line is measured, padded with an X on each side as the panel draws it. It
    // must fit the screen unless splitting has gone down to one character a line.
    if (length >= lines)
        QVERIFY(fixedWidth(u'X' + parts.first() + u'X') <= screen || longest == 1);
}

void TestPathPanel::wrapNeverCutsACharacter()
{
    // An emoji (two UTF-16 units) right at the middle stays whole.
    const QString path = QStringLiteral("/abc") + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("defg");
    // Ten UTF-16 units at 10 each plus the two pads need 120, which is over 80, so the text
    // splits. Its middle, at unit 5, falls inside the emoji at units 4 and 5.
    const QStringList parts = WrapPanelText(path, fixedWidth, 80).split(QStringLiteral("\r\n"));
    QCOMPARE(parts.join(QString()), path);
    for (const QString &p : parts) {
        // A part that starts with a low surrogate or ends with a high one would mean the pair was
        // cut.
        QVERIFY(!p.isEmpty() && !p.front().isLowSurrogate());
        QVERIFY(!p.back().isHighSurrogate());
    }
}

void TestPathPanel::sizesToItsText()
{
    PathPanel panel(nullptr);
    panel.show();
    const QFontMetrics fm(panel.PanelFont);
    panel.PrintStatus(QStringLiteral("/home/user/file.txt"));
    // On one line the width is the text with an X advance on each side, and the height is one and
    // a half line spacings.
    QCOMPARE(panel.width(), fm.horizontalAdvance(QStringLiteral("X/home/user/file.txtX")));
    QCOMPARE(panel.height(), fm.lineSpacing() * 3 / 2);
    QCOMPARE(panel.lastText(), QStringLiteral("/home/user/file.txt"));

    // Wider than the screen: the screen's width, one line more than the text.
    const QString longPath = QString(2000, u'w');
    panel.PrintStatus(longPath);
    QVERIFY(panel.width() <= panel.screenWidth());
    const int lines = int(panel.lastText().count(QStringLiteral("\r\n"))) + 1;
    QVERIFY(lines >= 2);
    // Wrapped text gets one whole extra line spacing in height, rather than the half line of the
    // single-line case.
    QCOMPARE(panel.height(), fm.lineSpacing() * (lines + 1));
    QCOMPARE(panel.lastText().remove(QStringLiteral("\r\n")), longPath);
}

void TestPathPanel::coloursByStatus_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QColor>("back");
    QTest::addColumn<QColor>("fore");
    const StatusColors c;
    // Each expected pair comes from a default StatusColors, the same value ShowPath receives in
    // coloursByStatus.
    QTest::newRow("missing") << "(missing)" << ToQColor(c.MissingBackColor) << ToQColor(c.MissingForeColor);
    QTest::newRow("older") << "(older)" << ToQColor(c.OlderBackColor) << ToQColor(c.OlderForeColor);
    // The word in capitals still matches, so status words are compared without regard to letter
    // case.
    QTest::newRow("newer, other letter case") << "(NEWER)" << ToQColor(c.NewerBackColor)
                                              << ToQColor(c.NewerForeColor);
    QTest::newRow("changed size") << "(changed size)" << ToQColor(c.DiffSizeBackColor)
                                  << ToQColor(c.DiffSizeForeColor);
    // A word that is not a status falls back to the panel's PanelBC and PanelFC, which
    // coloursByStatus sets to these two marker colours.
    QTest::newRow("a date: the panel's own") << "01/02/2026 10:00" << QColor(1, 1, 1) << QColor(2, 2, 2);
}

void TestPathPanel::coloursByStatus()
{
    QFETCH(QString, word);
    QFETCH(QColor, back);
    QFETCH(QColor, fore);
    PathPanel panel(nullptr);
    panel.PanelBC = QColor(1, 1, 1);
    panel.PanelFC = QColor(2, 2, 2);
    panel.show();
    // The status word only picks the colours; lastText holds the path alone.
    panel.ShowPath(QStringLiteral("/t/a.txt"), word, StatusColors());
    QCOMPARE(panel.backColor(), back);
    QCOMPARE(panel.foreColor(), fore);
    QCOMPARE(panel.lastText(), QStringLiteral("/t/a.txt"));
}

void TestPathPanel::staysOnTheScreen()
{
    PathPanel panel(nullptr);
    panel.show();
    panel.PrintStatus(QStringLiteral("/a/b"));
    // PlaceLeft clamps x to the range from 0 to screenWidth minus the panel width. So -40 becomes
    // 0, 120 is kept, and a spot 5 short of the right edge is pulled left until the panel ends at
    // that edge.
    panel.PlaceLeft(-40);
    QCOMPARE(panel.x(), 0);
    panel.PlaceLeft(120);
    QCOMPARE(panel.x(), 120);
    panel.PlaceLeft(panel.screenWidth() - 5);
    QCOMPARE(panel.x(), panel.screenWidth() - panel.width());
}

// The reason goes under the path in whole words, and the panel grows
// upwards from where its bottom edge was, so it covers no item.
void TestPathPanel::reasonUnderThePath()
{
    PathPanel panel(nullptr);
    panel.show();
    const QString path = QStringLiteral("/home/user/file.txt");
    panel.ShowPath(path, QString(), StatusColors());
    // Moved down to y 300 so the taller panel has room to grow upwards while keeping its bottom
    // edge.
    panel.move(panel.x(), 300);
    const int bottom = panel.y() + panel.height(), oneLine = panel.height();
    const QString reason = QStringLiteral("Both sides changed since the last synchronization (source: size 5 \u2192 14 "
                                          "bytes, time -20 h 37 min; target: size 5 \u2192 25 bytes, time -19 h 37 "
                                          "min) and hold other bytes: a conflict, nothing is copied.");
    panel.ShowPath(path, ConflictWord, StatusColors(), reason);
    QCOMPARE(panel.lastText(), path);
    QCOMPARE(panel.lastReason(), reason);
    QVERIFY(panel.height() > oneLine);
    QCOMPARE(panel.y() + panel.height(), bottom);
    // Another item without a reason: none is left from the last.
    panel.ShowPath(path, QString(), StatusColors());
    QCOMPARE(panel.lastReason(), QString());
    // The height returns to the one-line value, so the reason's lines are dropped along with its
    // text.
    QCOMPARE(panel.height(), oneLine);
    QCOMPARE(panel.y() + panel.height(), bottom);
}

void TestPathPanel::backgroundFromItsMenu()
{
    PathPanel panel(nullptr);
    panel.show();
    panel.PrintStatus(QStringLiteral("/x/y.txt"));
    QString title;
    // Registered before the trigger, since triggering opens the colour dialog and the answer has
    // to be waiting for it.
    onNextDialog<QColorDialog>([&](QColorDialog *d) {
        title = d->windowTitle();
        d->setCurrentColor(QColor(0, 100, 0));
        d->accept();
    });
    panel.findChild<QAction *>(QStringLiteral("mnuBG"))->trigger();
    QCOMPARE(title, QStringLiteral("Set background color"));
    QCOMPARE(panel.PanelBC, QColor(0, 100, 0));
    QCOMPARE(panel.backColor(), QColor(0, 100, 0));
    // Changing the colour keeps the text already shown.
    QCOMPARE(panel.lastText(), QStringLiteral("/x/y.txt"));
    bool hidden = false;
    // Replaced before the hide action runs, so its call can be observed.
    panel.onHide = [&] { hidden = true; };
    QStringList captions;
    for (QAction *a : panel.findChild<QMenu *>(QStringLiteral("mnupop"))->actions())
        captions << a->text();
    // The empty caption is the separator before the hide action.
    QCOMPARE(captions, (QStringList{"Set background color", "Set character Font", "", "&Hide panel"}));
    panel.findChild<QAction *>(QStringLiteral("mnuHide"))->trigger();
    QVERIFY(hidden);
}

void TestPathPanel::fontAndTextColourFromItsMenu()
{
    PathPanel panel(nullptr);
    panel.PanelFont = QFont(QStringLiteral("DejaVu Sans"), 9);
    panel.show();
    panel.PrintStatus(QStringLiteral("/x/y.txt"));
    const int narrow = panel.width();
    // Answers the colour dialog that the font dialog's colour button opens; count() below shows
    // exactly one was opened.
    DialogAnswers<QColorDialog> colours([](QColorDialog *d) {
        d->setCurrentColor(QColor(200, 0, 0));
        d->accept();
    });
    QString title, started;
    // The font action opens a plain QDialog holding a QFontDialog named fonts and a button named
    // color, so both are reached by object name.
    onNextDialog<QDialog>([&](QDialog *d) {
        title = d->windowTitle();
        auto *fonts = d->findChild<QFontDialog *>(QStringLiteral("fonts"));
        started = fonts->currentFont().family();
        QFont big(QStringLiteral("DejaVu Sans"));
        big.setPointSize(18);
        big.setBold(true);
        fonts->setCurrentFont(big);
        d->findChild<QPushButton *>(QStringLiteral("color"))->click();
        d->accept();
    });
    panel.findChild<QAction *>(QStringLiteral("mnuFont"))->trigger();
    QCOMPARE(title, QStringLiteral("Set character Font"));
    // The font dialog starts from the family of the panel's own font, set above.
    QCOMPARE(started, QStringLiteral("DejaVu Sans"));
    QCOMPARE(colours.count(), 1);
    QCOMPARE(panel.PanelFont.pointSizeF(), 18.0);
    QVERIFY(panel.PanelFont.bold());
    QCOMPARE(panel.PanelFC, QColor(200, 0, 0));
    QCOMPARE(panel.foreColor(), QColor(200, 0, 0));
    // Drawn again in the new font.
    QVERIFY(panel.width() > narrow);
}

QTEST_MAIN(TestPathPanel)
#include "tst_pathpanel.moc"
