/*
 * Tests the ways files reach the source list. The NewEntryBox dialog is checked for its buttons,
 * results and modality. A MainWindow is driven by drag and drop and by the clipboard command. File
 * dialogs that onNextDialog or DialogAnswers answer are used to test adding files and choosing
 * folders. Opening a template that finds new files is checked too. The Window fixture builds a
 * MainWindow over a TestFiles folder and its own settings file, and maps the src folder to dst
 * first. Adding from src therefore asks no target-folder question unless a test needs one.
 */
#include "DialogDriver.h"
#include "TestFiles.h"
#include "files/FileSystem.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "platform/WindowPort.h"
#include "ui/FolderPicker.h"
#include "ui/NewEntryBox.h"
#include "synclist/AddItems.h"
#include "ui/MainWindow.h"
#include "ui/QtWindowPort.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QAbstractProxyModel>
#include <QDropEvent>
#include <QListView>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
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
    void dropBringsTheWindowToTheFront();
    void clipboardShortcutFollowsTheClipboard();
    void commandsStartWithoutAnEarlierCancel_data();
    void commandsStartWithoutAnEarlierCancel();
    void addFilesListsNamesWithoutAnExtension();
    void folderQuestionIsTheDialogsOwnText();
    void newEntryQuestionOverTheRowsBuilt();
    void foundFileIsNamedBeforeItsFolderIsAsked();
};

// The result column holds the raw integer that answer() returns after each button is clicked.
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
    // Exactly five push buttons are in the box, whichever row is run.
    QCOMPARE(all.size(), 5);
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(box.answer(), result);
    // Clicking any of the buttons also hides the box.
    QVERIFY(!box.isVisible());
}

void TestAdding::newEntryBoxEscapeAndCloseCancel()
{
    NewEntryBox box({QStringLiteral("/x"), QStringLiteral("?")}, QStringLiteral("Add new entry"), nullptr);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::keyClick(&box, Qt::Key_Escape);
    QVERIFY(!box.isVisible());
    // Escape and a plain close() both leave Msg::Cancel as the answer.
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
    // MsgBox2 blocks in its own modal loop until it is answered. A zero-delay timer therefore runs
    // inside that loop, finds the box as the active modal widget and clicks Yes All.
    QTimer::singleShot(0, [] {
        auto *box = qobject_cast<NewEntryBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        QVERIFY(box->isModal());
        box->findChild<QPushButton *>(QStringLiteral("btnAll"))->click();
    });
    // The owner is passed so the box opens over it. The returned int must equal Msg::YesAll.
    QCOMPARE(NewEntryBox::MsgBox2({QStringLiteral("/x"), QStringLiteral("?")}, QStringLiteral("Add new entry"), &owner),
             int(Msg::YesAll));
}

namespace {

// Holds a live main window over a fresh set of test files. The members are built in declaration
// order: files, fs, store, w.
struct Window
{
    // store is built from files.file(), so files must stay declared before store. The window is
    // made last, from fs and store.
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
        // Reads the File column from row 1 on, so row 0 never shows up among the returned names.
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
    // The drag enter must be accepted first, or the viewport would not take the drop.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    QVERIFY(drop.isAccepted());
    // QTRY_COMPARE is used because the rows may appear only after the drop event returns.
    QTRY_COMPARE(win.sources(), (QStringList{"a", "b c"}));
    // The target list then has 3 rows, and row 2 holds the dst folder mapped in the fixture.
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
    // Made with new because QClipboard::setMimeData takes ownership of the data.
    auto *mime = new QMimeData;
    // This format is the word "copy", then one file URL per line. It lists the file a and the
    // folder src/sub. The folder's file s is added, and its target becomes dst/sub, under the
    // mapped dst.
    mime->setData(QStringLiteral("x-special/gnome-copied-files"),
                  "copy\n" + QUrl::fromLocalFile(a).toEncoded() + '\n'
                      + QUrl::fromLocalFile(win.files.file("src/sub")).toEncoded());
    QApplication::clipboard()->setMimeData(mime);
    auto *edit = win.w->findChild<QMenu *>(QStringLiteral("mnuEdit"));
    QVERIFY(edit);
    // Emitting aboutToShow makes the Edit menu update whether the clipboard command is enabled.
    emit edit->aboutToShow();
    QAction *clip = win.w->findChild<QAction *>(QStringLiteral("mnuClipfile"));
    QVERIFY(clip->isEnabled());
    clip->trigger();
    QCOMPARE(win.sources(), (QStringList{"a", "s"}));
    QCOMPARE(win.w->grid(MainWindow::TargetList).TextMatrix(2, TargetCol::Path),
             AddBackslash(win.files.file("dst/sub")));

    // Plain text that is not a file list must disable the command at the next menu opening.
    QApplication::clipboard()->setText(QStringLiteral("not a path"));
    emit edit->aboutToShow();
    QVERIFY(!clip->isEnabled());
}

void TestAdding::dropBringsTheWindowToTheFront()
{
    Window win;
    const QString a = win.files.create("src/a", "x");
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &other);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(a)});
    QWidget *viewport = win.w->view(MainWindow::SourceList)->viewport();
    const QPoint at = viewport->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    QTRY_COMPARE(win.sources(), QStringList{"a"});
    QTRY_COMPARE(QApplication::activeWindow(), win.w.get());
}

void TestAdding::clipboardShortcutFollowsTheClipboard()
{
    // The Edit menu was last opened while the clipboard held no files:
    // Ctrl+V still takes the files copied since.
    Window win;
    const QString a = win.files.create("src/a", "x");
    QApplication::clipboard()->setText(QStringLiteral("not a path"));
    emit win.w->findChild<QMenu *>(QStringLiteral("mnuEdit"))->aboutToShow();
    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(a)});
    QApplication::clipboard()->setMimeData(mime);
    win.w->activateWindow();
    QTRY_VERIFY(win.w->isActiveWindow());
    // Ctrl+V must act on the files now on the clipboard, not on the state seen when the menu was
    // last opened.
    QTest::keyClick(win.w->view(MainWindow::SourceList), Qt::Key_V, Qt::ControlModifier);
    QTRY_COMPARE(win.sources(), QStringList{"a"});
    // Emptied again, the shortcut does nothing.
    QApplication::clipboard()->setText(QStringLiteral("not a path"));
    // The command is disabled here without the menu being opened again.
    QVERIFY(!win.w->findChild<QAction *>(QStringLiteral("mnuClipfile"))->isEnabled());
}

void TestAdding::commandsStartWithoutAnEarlierCancel_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("add file(s)") << "mnuAdd";
    QTest::newRow("set source path") << "mnuSource";
}

void TestAdding::commandsStartWithoutAnEarlierCancel()
{
    // A Cancel that stopped one operation does not stop the next command.
    QFETCH(QString, command);
    Window win;
    const QString a = win.files.create("src/a", "x");
    const QString b = win.files.create("src/b", "x");
    win.files.makeFolder("newsrc");
    SyncLists &l = win.w->session().lists;
    if (command == u"mnuSource") {
        // For the set-source command a source row must exist and be selected. So a is added
        // directly, row 1 is selected and Start is enabled first.
        win.w->session().add.KeepAdding = true;
        AddSourceItem(win.w->session(), a, true);
        QCOMPARE(win.sources(), QStringList{"a"});
        win.w->SelectItemRow(1, 0);
        win.w->port().EnableStart(true);
    }
    // The Cancel comes before the command, and the command must still run to the end.
    win.w->CancelClick();
    // Answers the next file dialog. For adding it types the path of b; for the source path it
    // points the dialog at newsrc.
    onNextDialog<QFileDialog>([&](QFileDialog *d) {
        if (command == u"mnuAdd")
            d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(b);
        else
            d->setDirectory(win.files.file("newsrc"));
        static_cast<QDialog *>(d)->accept();
    });
    emit win.w->findChild<QMenu *>(QStringLiteral("mnuEdit"))->aboutToShow();
    win.w->findChild<QAction *>(command)->trigger();
    if (command == u"mnuAdd")
        QCOMPARE(win.sources(), QStringList{"b"});
    else
        QCOMPARE(l.SourceGrid.TextMatrix(1, SourceCol::Path), AddBackslash(win.files.file("newsrc")));
}

void TestAdding::addFilesListsNamesWithoutAnExtension()
{
    Window win;
    win.files.create("src/README", "x");
    win.files.create("src/a.txt", "x");
    win.w->session().lists.LastSourceFolder = win.files.file("src");
    int listed = -1;
    QString shownName;
    onNextDialog<QFileDialog>([&](QFileDialog *d) {
        // The names the dialog's filter lets through, by its own patterns (its
        // file system model fills in on a thread of its own, too late for a
        // busy machine).
        QStringList patterns;
        // The text inside the parentheses of the selected filter is split on blanks into wildcard
        // patterns. If there are no parentheses, the whole filter is split.
        static const QRegularExpression inParentheses(QStringLiteral("\\(([^)]*)\\)"));
        const auto match = inParentheses.match(d->selectedNameFilter());
        patterns = (match.hasMatch() ? match.captured(1) : d->selectedNameFilter()).split(u' ', Qt::SkipEmptyParts);
        listed = 0;
        // Each name counts once if any pattern matches it. A pattern like *.* would match a.txt
        // but not README, and listed would end at 1 instead of 2.
        for (const QString name : {"README", "a.txt"}) {
            bool shown = false;
            for (const QString &p : patterns)
                shown = shown || QRegularExpression(QRegularExpression::wildcardToRegularExpression(p)).match(name).hasMatch();
            listed += shown ? 1 : 0;
        }
        shownName = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
        d->reject();
    });
    win.w->findChild<QAction *>(QStringLiteral("mnuAdd"))->trigger();
    QCOMPARE(listed, 2);
    // The file-name box must not be prefilled with *.*.
    QVERIFY(!shownName.contains(QStringLiteral("*.*")));
}

void TestAdding::folderQuestionIsTheDialogsOwnText()
{
    Window win;
    const QString question = QStringLiteral("Target Path for Path \"/a/very/long/folder/name/\" ?");
    FolderRequest request;
    request.title = question;
    request.initialFolder = win.files.file("src");
    win.files.makeFolder("src");
    QString shownQuestion, lookIn;
    onNextDialog<QFileDialog>([&](QFileDialog *d) {
        // The folder dialog must be a FolderPicker, a QFileDialog that shows the question in a
        // label of its own.
        auto *picker = qobject_cast<FolderPicker *>(d);
        QVERIFY(picker);
        shownQuestion = picker->questionLabel()->text();
        // Plain text shows the question's quotes and slashes as they are.
        QCOMPARE(picker->questionLabel()->textFormat(), Qt::PlainText);
        QVERIFY(picker->questionLabel()->isVisible());
        lookIn = d->labelText(QFileDialog::LookIn);
        // A folder typed that does not exist yet is taken as it is.
        d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("made-later"));
        static_cast<QDialog *>(d)->accept();
    });
    // The typed name is joined to the initial folder and returned with a trailing separator.
    QCOMPARE(win.w->port().BrowseForFolder(request), win.files.file("src/made-later/"));
    QCOMPARE(shownQuestion, question);
    QVERIFY(!lookIn.contains(question));
    // Choosing the folder does not create it.
    QVERIFY(!QFileInfo::exists(win.files.file("src/made-later")));
}

void TestAdding::newEntryQuestionOverTheRowsBuilt()
{
    // Before the new-entry question, the rows built so far are drawn and
    // the busy pointer is gone.
    Window win;
    // The template is a [Files] section with one source=target line per entry, each ending in
    // CRLF. For i = 1 the target is the dst/x path with "1.txt" appended, that is dst/x1.txt.
    QByteArray content("[Files]\r\n");
    for (int i = 1; i <= 3; ++i)
        content += (win.files.create(QStringLiteral("src/a/%1.txt").arg(i), "x") + u'=' + win.files.file("dst/x")
                    + QStringLiteral("%1.txt\r\n").arg(i)).toUtf8();
    win.files.create("src/b/4.txt", "x");
    content += (win.files.file("src/b/4.txt") + u'=' + win.files.file("dst/b/4.txt") + QStringLiteral("\r\n")).toUtf8();
    // new.txt is in src/a but not in the template, so opening the template finds it as a new
    // entry.
    win.files.create("src/a/new.txt", "x");
    const QString path = win.files.create("t.syn", content);
    // With both settings True, the new entry is asked about in a NewEntryBox.
    win.store.write(SettingsKeys::Settings, SettingsKeys::AddNewEntry, QStringLiteral("True"));
    win.store.write(SettingsKeys::Settings, SettingsKeys::PromptIFAdd, QStringLiteral("True"));
    win.w->port().SetBusyCursor(true);
    int rowsShown = -1;
    bool busyPointer = true;
    QString named;
    onNextDialog<NewEntryBox>([&](NewEntryBox *box) {
        rowsShown = win.w->view(MainWindow::SourceList)->model()->rowCount();
        busyPointer = QApplication::overrideCursor() != nullptr;
        named = box->textBox()->toPlainText();
        // Answering No skips the file, so OpenTemplate goes on and returns true.
        box->findChild<QPushButton *>(QStringLiteral("btnNo"))->click();
    });
    QVERIFY(win.w->OpenTemplate(path));
    QCOMPARE(named.section(u'\n', 0, 0), win.files.file("src/a/new.txt"));
    // The source view's model must already hold exactly three rows when the question appears.
    QCOMPARE(rowsShown, 3);
    QVERIFY(!busyPointer);
    QVERIFY(QApplication::overrideCursor() != nullptr);
    win.w->port().SetBusyCursor(false);
    QVERIFY(QApplication::overrideCursor() == nullptr);
}

void TestAdding::foundFileIsNamedBeforeItsFolderIsAsked()
{
    // Added without a question, a found file in a folder without a target
    // is named in the folder question.
    Window win;
    const QString a = win.files.create("src/a/1.txt", "x");
    const QString c = win.files.create("src/c/3.txt", "x");
    const QString found = win.files.create("src/b/n.txt", "x");
    // src/b is not in the template. So the found file src/b/n.txt has no target folder, while a
    // and c have theirs.
    const QString path = win.files.create("t.syn", ("[Files]\r\n" + a + u'=' + win.files.file("dst/a/1.txt") + "\r\n" + c
                                                    + u'=' + win.files.file("dst/c/3.txt") + "\r\n")
                                                       .toUtf8());
    // Only AddNewEntry is set, not PromptIFAdd. The file is added without a NewEntryBox, and only
    // a folder question follows.
    win.store.write(SettingsKeys::Settings, SettingsKeys::AddNewEntry, QStringLiteral("True"));
    QStringList questions;
    // The handler records each folder dialog's question and rejects it. answers is kept alive over
    // the whole OpenTemplate call.
    DialogAnswers<QFileDialog> answers([&](QFileDialog *d) {
        questions << qobject_cast<FolderPicker *>(d)->questionLabel()->text();
        d->reject();
    });
    QVERIFY(win.w->OpenTemplate(path));
    QVERIFY(!questions.isEmpty());
    QVERIFY2(questions.first().startsWith(QStringLiteral("Found new entry file \"") + found + u'"'), qPrintable(questions.first()));
}

QTEST_MAIN(TestAdding)
#include "tst_adding.moc"
