#include "TestFiles.h"
#include "platform/FileSystem.h"
#include "platform/ProgramSettings.h"
#include "platform/SettingsStore.h"
#include "platform/WindowPort.h"
#include "ui/NewEntryBox.h"
#include "ui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

class TestAdding : public QObject
{
    Q_OBJECT

private slots:
    void newEntryBoxButtons_data();
    void newEntryBoxButtons();
    void newEntryBoxEscapeAndCloseCancel();
    void newEntryBoxIsModalOverItsOwner();
    void dropOnSourceList();
    void clipboardList();
};

void TestAdding::newEntryBoxButtons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<int>("result");
    QTest::newRow("yes") << "btnYes" << "&Yes" << " Add this file " << 6;
    QTest::newRow("yes all") << "btnAll" << "Yes &All" << " Add all files of this directory " << 9;
    QTest::newRow("no") << "btnNo" << "&No" << " Skip this file " << 7;
    QTest::newRow("skip") << "btnSkip" << "&Skip" << " Skip this directory " << 8;
    QTest::newRow("cancel") << "btnCancel" << "Cancel" << " Cancel " << 2;
}

void TestAdding::newEntryBoxButtons()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, tip);
    QFETCH(int, result);
    NewEntryBox box({QStringLiteral("/data/new file.txt"), QStringLiteral("Found new entry file. Add it into Source List?")},
                    QStringLiteral("Add new entry"), nullptr);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.windowTitle(), QStringLiteral("Add new entry"));
    QCOMPARE(box.textBox()->toPlainText(),
             QStringLiteral("/data/new file.txt\n\nFound new entry file. Add it into Source List?"));
    QVERIFY(box.textBox()->isReadOnly());
    auto *b = box.findChild<QPushButton *>(name);
    QVERIFY(b);
    QCOMPARE(b->text(), caption);
    QCOMPARE(b->toolTip(), tip);
    // Five buttons side by side, in order.
    const QList<QPushButton *> all = box.findChildren<QPushButton *>();
    QCOMPARE(all.size(), 5);
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(box.answer(), result);
    QVERIFY(!box.isVisible());
}

void TestAdding::newEntryBoxEscapeAndCloseCancel()
{
    NewEntryBox box({QStringLiteral("/x"), QStringLiteral("?")}, QStringLiteral("Add new entry"), nullptr);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::keyClick(&box, Qt::Key_Escape);
    QVERIFY(!box.isVisible());
    QCOMPARE(box.answer(), int(Msg::Cancel));

    NewEntryBox other({QStringLiteral("/x"), QStringLiteral("?")}, QStringLiteral("Add new entry"), nullptr);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    other.close();
    QCOMPARE(other.answer(), int(Msg::Cancel));
}

void TestAdding::newEntryBoxIsModalOverItsOwner()
{
    QWidget owner;
    owner.resize(800, 600);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    QTimer::singleShot(0, [] {
        auto *box = qobject_cast<NewEntryBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        QVERIFY(box->isModal());
        box->findChild<QPushButton *>(QStringLiteral("btnAll"))->click();
    });
    QCOMPARE(NewEntryBox::MsgBox2({QStringLiteral("/x"), QStringLiteral("?")}, QStringLiteral("Add new entry"), &owner),
             int(Msg::YesAll));
}

namespace {

struct Window
{
    Window() : store(files.file("Corvel.conf"))
    {
        w = std::make_unique<MainWindow>(fs, store, ProgramOptions());
        // The source folder has its target already: no folder question.
        w->session().lists.FolderTargets.AddIfAbsent(AddBackslash(files.file("src")), AddBackslash(files.file("dst")));
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    QStringList sources()
    {
        QStringList out;
        SyncLists &l = w->session().lists;
        for (int r = 1; r < l.SourceGrid.Rows(); ++r)
            out << l.SourceGrid.TextMatrix(r, SourceCol::File);
        return out;
    }
    TestFiles files;
    LocalFileSystem fs;
    SettingsStore store;
    std::unique_ptr<MainWindow> w;
};

} // namespace

void TestAdding::dropOnSourceList()
{
    Window win;
    const QString a = win.files.create("src/a", "x");
    const QString b = win.files.create("src/b c", "x");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(a), QUrl(QStringLiteral("https://example.org/x")), QUrl::fromLocalFile(b)});
    QWidget *viewport = win.w->view(MainWindow::SourceList)->viewport();
    const QPoint at = viewport->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    QVERIFY(drop.isAccepted());
    QTRY_COMPARE(win.sources(), (QStringList{"a", "b c"}));
    QCOMPARE(win.w->grid(MainWindow::TargetList).Rows(), 3);
    QCOMPARE(win.w->grid(MainWindow::TargetList).TextMatrix(2, TargetCol::Path), AddBackslash(win.files.file("dst")));

    // Text that is not a list of files is not taken.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QDragEnterEvent refused(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &refused);
    QVERIFY(!refused.isAccepted());
}

void TestAdding::clipboardList()
{
    Window win;
    const QString a = win.files.create("src/a", "x");
    win.files.create("src/sub/s", "x");
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("x-special/gnome-copied-files"),
                  "copy\n" + QUrl::fromLocalFile(a).toEncoded() + '\n'
                      + QUrl::fromLocalFile(win.files.file("src/sub")).toEncoded());
    QApplication::clipboard()->setMimeData(mime);
    auto *edit = win.w->findChild<QMenu *>(QStringLiteral("mnuEdit"));
    QVERIFY(edit);
    emit edit->aboutToShow();
    QAction *clip = win.w->findChild<QAction *>(QStringLiteral("mnuClipfile"));
    QVERIFY(clip->isEnabled());
    clip->trigger();
    QCOMPARE(win.sources(), (QStringList{"a", "s"}));
    QCOMPARE(win.w->grid(MainWindow::TargetList).TextMatrix(2, TargetCol::Path),
             AddBackslash(win.files.file("dst/sub")));

    QApplication::clipboard()->setText(QStringLiteral("not a path"));
    emit edit->aboutToShow();
    QVERIFY(!clip->isEnabled());
}

QTEST_MAIN(TestAdding)
#include "tst_adding.moc"
