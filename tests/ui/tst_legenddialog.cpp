/*
 * Drives LegendDialog through its widgets: the five status colour boxes, their captions, the
 * clickable OK picture and the close prompt. The Legend fixture builds the dialog over a
 * SettingsStore in a temporary folder and a fresh StatusColors, so each test starts from the
 * default colours and an empty store. Colour and message dialogs are modal, so their answers are
 * registered with onNextDialog or DialogAnswers before the click or key that opens them. The tests
 * check that picked colours stay in the dialog's working copy until saved, and what is then
 * written to the store.
 */
#include "DialogDriver.h"
#include "RgbText.h"
#include "TestFiles.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "synclist/Session.h"
#include "ui/LegendDialog.h"

#include <QColorDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace SettingsKeys;

namespace {

struct Legend
{
    // Members are built in declaration order, so files exists before store opens its file inside
    // it, and colors and store exist before the dialog takes them.
    Legend() : store(files.file("Corvel.conf")), legend(colors, store, nullptr)
    {
        legend.show();
        QVERIFY(QTest::qWaitForWindowExposed(&legend));
    }
    // Boxes are numbered 0 to 4 in the order missing, older, newer, different size, conflict, as
    // the titles and colours below show.
    QLabel *box(int i) { return legend.findChild<QLabel *>(QStringLiteral("imgColor%1").arg(i)); }
    QLabel *picture() { return legend.findChild<QLabel *>(QStringLiteral("picInfo")); }
    // The box shows its colour as the Window role of its palette.
    QColor shown(int i) { return box(i)->palette().color(QPalette::Window); }
    // Clicks box `i` and answers the colour dialog with `color` (invalid: cancel).
    QString pick(int i, const QColor &color)
    {
        QString title;
        // The handler must be registered before the click, because the click opens the modal
        // dialog and returns only once the dialog is closed.
        onNextDialog<QColorDialog>([&](QColorDialog *d) {
            title = d->windowTitle();
            if (color.isValid()) {
                d->setCurrentColor(color);
                d->accept();
            } else {
                d->reject();
            }
        });
        QTest::mouseClick(box(i), Qt::LeftButton);
        return title;
    }

    TestFiles files;
    SettingsStore store;
    StatusColors colors;
    // Declared last, so it is destroyed first, before the colours and store it refers to.
    LegendDialog legend;
};

} // namespace

// Each private slot is one test; each _data slot feeds rows to the slot it precedes.
class TestLegendDialog : public QObject
{
    Q_OBJECT

private slots:
    void showsTheStatusColours();
    void pickingAColour_data();
    void pickingAColour();
    void unchangedCloseAsksNothing_data();
    void unchangedCloseAsksNothing();
    void changedCloseAsks_data();
    void changedCloseAsks();
    void okPictureSavesWithoutAsking();
    void everythingLiesInsideTheBox();
};

void TestLegendDialog::showsTheStatusColours()
{
    Legend t;
    QCOMPARE(t.legend.windowTitle(), QStringLiteral("Legenda"));
    // The default colours, as the dialog shows them at open.
    QCOMPARE(t.shown(0), QColor(255, 0, 0));
    QCOMPARE(t.shown(1), QColor(255, 255, 0));
    QCOMPARE(t.shown(2), QColor(150, 0, 0));
    QCOMPARE(t.shown(3), QColor(128, 128, 0));
    QCOMPARE(t.shown(4), QColor(160, 0, 160));
    QStringList labels;
    // Only the captions have text; the colour boxes and the picture are labels without text, so
    // the list holds exactly the five captions.
    for (QLabel *l : t.legend.findChildren<QLabel *>())
        if (!l->text().isEmpty())
            labels << l->text();
    QCOMPARE(labels, (QStringList{"Missing File Color", "Older File Color", "Newer File Color",
                                  "Different Size File Color", "Conflict File Color"}));
    QCOMPARE(t.box(0)->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(t.picture()->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(!t.picture()->pixmap().isNull());
    // Nothing overlaps: each label ends before the picture.
    for (QLabel *l : t.legend.findChildren<QLabel *>())
        if (!l->text().isEmpty() && l->y() < t.picture()->y() + t.picture()->height())
            QVERIFY(l->x() + l->width() <= t.picture()->x());
}

void TestLegendDialog::pickingAColour_data()
{
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("title");
    QTest::newRow("missing") << 0 << "Missing File Check Color?";
    QTest::newRow("older") << 1 << "Older File Check Color?";
    QTest::newRow("newer") << 2 << "Newer File Check Color?";
    QTest::newRow("different size") << 3 << "Different Size File Check Color?";
    QTest::newRow("conflict") << 4 << "Conflict File Check Color?";
}

void TestLegendDialog::pickingAColour()
{
    QFETCH(int, box);
    QFETCH(QString, title);
    Legend t;
    // A cancelled dialog changes nothing.
    QCOMPARE(t.pick(box, QColor()), title);
    QVERIFY(!t.legend.changed());
    QCOMPARE(t.pick(box, QColor(1, 2, 3)), title);
    QVERIFY(t.legend.changed());
    QCOMPARE(t.shown(box), QColor(1, 2, 3));
    // workingBack is the dialog's own copy of the colour, and it is what the box shows.
    QCOMPARE(t.legend.workingBack(box), QColor(1, 2, 3));
    // Not the program's colours until saved.
    QVERIFY(t.colors.MissingBackColor != Rgb(1, 2, 3) && t.colors.OlderBackColor != Rgb(1, 2, 3));
    // A later cancel does not undo an earlier pick.
    QVERIFY(t.pick(box, QColor()) == title && t.legend.changed());
    t.legend.Save();
}

void TestLegendDialog::unchangedCloseAsksNothing_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Escape") << int(Qt::Key_Escape);
    QTest::newRow("Enter") << int(Qt::Key_Return);
}

void TestLegendDialog::unchangedCloseAsksNothing()
{
    QFETCH(int, key);
    Legend t;
    // Counts message boxes and rejects any that appear; the count must stay 0.
    DialogAnswers<QMessageBox> boxes([](QMessageBox *b) { b->reject(); });
    t.pick(1, QColor()); // cancelled: still unchanged
    QTest::keyClick(&t.legend, Qt::Key(key));
    QVERIFY(!t.legend.isVisible());
    QCOMPARE(boxes.count(), 0);
    // Nothing is written to the store when the dialog closes unchanged.
    QVERIFY(t.store.read(Settings, OlderBackColor).isEmpty());
}

void TestLegendDialog::changedCloseAsks_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("Cancel keeps it open") << int(QMessageBox::Cancel);
    QTest::newRow("No closes without saving") << int(QMessageBox::No);
    QTest::newRow("Yes saves and closes") << int(QMessageBox::Yes);
}

void TestLegendDialog::changedCloseAsks()
{
    QFETCH(int, answer);
    Legend t;
    t.pick(1, QColor(0, 128, 255));
    QString asked;
    DialogAnswers<QMessageBox> boxes([&](QMessageBox *b) {
        asked = b->windowTitle() + u'|' + b->text() + u'|' + QString::number(b->icon());
        // Clicks the standard button named by the data row, so each row exercises one branch of
        // the close prompt.
        b->button(QMessageBox::StandardButton(answer))->click();
    });
    QTest::keyClick(&t.legend, Qt::Key_Escape);
    QTRY_COMPARE(boxes.count(), 1);
    QCOMPARE(asked, QStringLiteral("Close|Color settings are changed.\nDo you want to save these new settings?|")
                        + QString::number(QMessageBox::Warning));
    QCOMPARE(t.legend.isVisible(), answer == QMessageBox::Cancel);
    // The box keeps the picked colour in every branch; only the program's colours and the store
    // depend on the answer.
    QCOMPARE(t.shown(1), QColor(0, 128, 255));
    const bool saved = answer == QMessageBox::Yes;
    QCOMPARE(t.colors.OlderBackColor, saved ? Rgb(0, 128, 255) : Rgb(255, 255, 0));
    // Colours are stored as &H, then blue, green and red in hex: Rgb(0, 128, 255) gives FF, 80,
    // 00, so &HFF8000&.
    QCOMPARE(t.store.read(Settings, OlderBackColor), saved ? QStringLiteral("&HFF8000&") : QString());
    if (saved) // all eight, the text colours as they were
        QCOMPARE(t.store.read(Settings, NewerForeColor), QStringLiteral("&HFFFF00&"));
}

void TestLegendDialog::okPictureSavesWithoutAsking()
{
    Legend t;
    t.pick(0, QColor(10, 20, 30));
    DialogAnswers<QMessageBox> boxes([](QMessageBox *b) { b->reject(); });
    // The picture acts as OK: it accepts the dialog and saves with no prompt, even though a colour
    // was changed.
    QTest::mouseClick(t.picture(), Qt::LeftButton);
    QVERIFY(!t.legend.isVisible());
    QCOMPARE(t.legend.result(), int(QDialog::Accepted));
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(t.colors.MissingBackColor, Rgb(10, 20, 30));
    // Blue first again: 30, 20 and 10 are 1E, 14 and 0A.
    QCOMPARE(t.store.read(Settings, MissingBackColor), QStringLiteral("&H1E140A&"));
    // The fore colour, which was not touched, is written as well.
    QCOMPARE(t.store.read(Settings, MissingForeColor), QStringLiteral("&HFFFF&"));
    // Saving clears the changed flag.
    QVERIFY(!t.legend.changed());
}

void TestLegendDialog::everythingLiesInsideTheBox()
{
    // The colour boxes, their texts and the OK picture lie below the box's
    // title and inside its border.
    Legend t;
    t.legend.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t.legend));
    auto *frame = t.legend.findChild<QGroupBox *>(QStringLiteral("Frame1"));
    // The labels are children of the frame, so their geometry is in the frame's coordinates, as
    // contentsRect is.
    const QRect inside = frame->contentsRect();
    for (QLabel *l : frame->findChildren<QLabel *>())
        QVERIFY2(inside.contains(l->geometry()), qPrintable(l->objectName() + u' ' + l->text()));
    // The frame itself fits inside the dialog.
    QVERIFY(t.legend.rect().contains(frame->geometry()));
}

QTEST_MAIN(TestLegendDialog)
#include "tst_legenddialog.moc"
