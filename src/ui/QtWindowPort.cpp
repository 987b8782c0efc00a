#include "QtWindowPort.h"

#include "FolderPicker.h"
#include "MainMenus.h"
#include "MainWindow.h"
#include "ViewSettings.h"
#include "MessageBox.h"
#include "NewEntryBox.h"
#include "StatusBox.h"
#include "files/FileSystem.h"

#include <QApplication>
#include <QLabel>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>

QtWindowPort::QtWindowPort(MainWindow &window)
    : m_window(window)
{
    m_statusTimer.setSingleShot(true);
    m_statusTimer.setInterval(33);
    QObject::connect(&m_statusTimer, &QTimer::timeout, &window, [this] {
        if (m_window.statusBox()->isVisible())
            applyStatusText(m_statusText);
    });
    m_sinceEvents.start();
}

QtWindowPort::~QtWindowPort()
{
    while (m_busyCursor > 0)
        SetBusyCursor(false);
}

QtWindowPort::Question::Question(QtWindowPort &port) : m_port(port)
{
    if (port.ShowDeferred)
        port.ShowDeferred();
    for (int list : {MainWindow::SourceList, MainWindow::TargetList})
        port.m_window.grid(list).FlushChanges();
    for (; m_port.m_busyCursor > 0; --m_port.m_busyCursor, ++m_lifted)
        QApplication::restoreOverrideCursor();
}

QtWindowPort::Question::~Question()
{
    for (; m_lifted > 0; --m_lifted)
        m_port.SetBusyCursor(true);
}

int QtWindowPort::MsgBox(const QString &text, int flags, const QString &title)
{
    Question question(*this);
    return ShowMessageBox(&m_window, text, flags, title);
}

int QtWindowPort::MsgBox2(const QStringList &texts, const QString &title)
{
    Question question(*this);
    return NewEntryBox::MsgBox2(texts, title, &m_window);
}

namespace {

QStringList qtFilters(const QString &filter)
{
    // "Description|pattern|..." pairs become Qt's "Description (pattern)" lines.
    const QStringList parts = filter.split(u'|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts[i + 1];
        pattern.replace(u';', u' ');
        // "*.*" means every file; here it would pass over names without a dot.
        QStringList patterns = pattern.split(u' ', Qt::SkipEmptyParts);
        for (QString &p : patterns)
            if (p == u"*.*")
                p = QStringLiteral("*");
        pattern = patterns.join(u' ');
        out << (parts[i].contains(u'(') ? parts[i].left(parts[i].indexOf(u'(')).trimmed() : parts[i])
                + QStringLiteral(" (") + pattern + u')';
    }
    return out;
}

// The filters, the one at `index` (from 1) chosen, and the first file name
// (a pattern such as "*.syn" shows in the name field).
void prepareFileDialog(QFileDialog &dialog, const QStringList &filters, int index, const QString &fileName,
                       const QString &defaultExt)
{
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.value(index - 1, filters.first()));
    }
    if (!defaultExt.isEmpty())
        dialog.setDefaultSuffix(defaultExt);
    // A "*.*" in the name field filters the listing as well.
    if (!fileName.isEmpty())
        dialog.selectFile(fileName == u"*.*" ? QStringLiteral("*") : fileName);
}

int chosenFilterIndex(const QFileDialog &dialog, const QStringList &filters, int fallback)
{
    const qsizetype i = filters.indexOf(dialog.selectedNameFilter());
    return i >= 0 ? int(i) + 1 : fallback;
}

} // namespace

QStringList QtWindowPort::OpenFileDialog(OpenFileRequest &request)
{
    Question question(*this);
    const QStringList filters = qtFilters(request.filter);
    QFileDialog dialog(&m_window, request.title, request.initialFolder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Several files must exist; one may be a new name unless it must exist.
    dialog.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles
                       : request.mustExist ? QFileDialog::ExistingFile
                                           : QFileDialog::AnyFile);
    prepareFileDialog(dialog, filters, request.filterIndex, request.fileName, request.defaultExt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {QString()};
    const QStringList files = dialog.selectedFiles();
    request.filterIndex = chosenFilterIndex(dialog, filters, request.filterIndex);
    request.fileName = FileSystem::GetFileName(files.first());
    request.initialFolder = request.multiSelect && files.size() == 1 ? QString()
                                                                      : FileSystem::GetParentFolderName(files.first());
    return files;
}

QString QtWindowPort::SaveFileDialog(SaveFileRequest &request)
{
    Question question(*this);
    const QStringList filters = qtFilters(request.filter);
    QFileDialog dialog(&m_window, request.title.isEmpty() ? QStringLiteral("Save As...") : request.title,
                       request.initialFolder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    prepareFileDialog(dialog, filters, request.filterIndex, request.fileName, request.defaultExt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString path = dialog.selectedFiles().first();
    request.filterIndex = chosenFilterIndex(dialog, filters, request.filterIndex);
    request.fileName = FileSystem::GetFileName(path);
    return path;
}

QString QtWindowPort::BrowseForFolder(const FolderRequest &request)
{
    Question question(*this);
    // The browser keeps its own start folder; the file pickers' last
    // folder is not its business.
    if (!request.initialFolder.isEmpty())
        m_browseFolder = request.initialFolder;
    FolderPicker dialog(&m_window, request.title, m_browseFolder.isEmpty() ? QDir::homePath() : m_browseFolder,
                        request.includeFiles);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    // Folders are carried with their trailing separator.
    return AddBackslash(dialog.selectedFiles().first());
}

void QtWindowPort::Beep()
{
    QApplication::beep();
}

void QtWindowPort::QuestionBeep()
{
    QApplication::beep();
}

void QtWindowPort::Yield()
{
    // The flags are tested after every yield; the event loop itself runs
    // about 15 times a second, so that a loop over many items stays fast
    // (each pass paints both lists again, and the display server copies
    // them) while Pause and Cancel still answer at once to the eye.
    if (!EventsDue())
        return;
    if (ShowDeferred)
        ShowDeferred();
    // Rows appended in a batch reach the views a few times a second: each
    // time they lay out and paint again.
    if (!m_sinceRows.isValid() || m_sinceRows.elapsed() >= 250) {
        for (int list : {MainWindow::SourceList, MainWindow::TargetList})
            if (!m_window.grid(list).Redraw())
                m_window.grid(list).FlushChanges();
        m_sinceRows.restart();
    }
    QCoreApplication::processEvents();
    m_sinceEvents.restart();
}

bool QtWindowPort::EventsDue() const
{
    // Well under the 100 ms a user would notice, with room for the item in
    // hand.
    return !m_sinceEvents.isValid() || m_sinceEvents.elapsed() >= 66;
}

void QtWindowPort::SetPercent(double percent)
{
    m_window.progressLine().SetPercent(percent);
}

void QtWindowPort::PLineDrawing()
{
    m_window.progressLine().PLineDrawing();
}

void QtWindowPort::SetCaption(const QString &caption)
{
    m_window.setWindowTitle(caption);
    m_window.progressLine().Title = caption;
}

QString QtWindowPort::Caption()
{
    return m_window.windowTitle();
}

void QtWindowPort::SetProgressTitle(const QString &title)
{
    m_window.progressLine().Title = title;
}

QString QtWindowPort::StartCaption()
{
    return m_window.startButton()->text();
}

void QtWindowPort::SetStartCaption(const QString &caption)
{
    m_window.startButton()->setText(caption);
}

void QtWindowPort::ShowStatusBox(const QString &text)
{
    // Shown at once when the box appears; while it shows, texts that come
    // per item are drawn about 30 times a second.
    m_statusText = text;
    if (m_window.statusBox()->isVisible()) {
        if (!m_statusTimer.isActive())
            m_statusTimer.start();
        return;
    }
    applyStatusText(text);
}

void QtWindowPort::applyStatusText(const QString &text)
{
    // Texts repeated per item differ in their digits only: measure again
    // when the length changes.
    if (text.size() != m_window.statusBox()->text().size() || !m_window.statusBox()->isVisible()) {
        const int w = m_window.statusBox()->widthFor(text);
        if (w != m_window.statusBox()->width())
            m_window.statusBox()->resize(w, m_window.statusBox()->height());
        if (!m_window.isMinimized())
            m_window.statusBox()->move((m_window.clientArea()->width() - w) / 2, m_window.statusBox()->y());
    }
    m_window.statusBox()->setText(text);
    if (!m_window.statusBox()->isVisible()) {
        m_window.statusBox()->raise();
        m_window.statusBox()->show();
    }
}

void QtWindowPort::HideStatusBox()
{
    m_statusTimer.stop();
    m_window.statusBox()->hide();
}

void QtWindowPort::ShowRunProgress(const RunProgress &progress)
{
    QLabel *line = m_window.runStatusLine();
    if (progress.itemsTotal <= 0) {
        line->hide();
        return;
    }
    // About ten times a second while the run works: the count moves faster
    // than anyone reads. The last item, a question and a pause show at once.
    const bool last = progress.itemsDone >= progress.itemsTotal;
    const bool working = progress.state == RunProgress::State::Running;
    if (line->isVisible() && working && m_runStateShown == RunProgress::State::Running && !last
        && m_sinceRunProgress.isValid() && m_sinceRunProgress.elapsed() < 100)
        return;
    m_sinceRunProgress.start();
    m_runStateShown = progress.state;
    line->setText(RunStatusText(progress));
    line->show();
}

void QtWindowPort::SetCancelEnabled(bool enable)
{
    m_window.cancelButton()->setEnabled(enable);
}

void QtWindowPort::SetExitEnabled(bool enable)
{
    m_window.exitButton()->setEnabled(enable);
}

void QtWindowPort::SetSaveEnabled(bool enable)
{
    m_window.menus().action(QStringLiteral("mnuSave"))->setEnabled(enable);
}

void QtWindowPort::FocusList(int list)
{
    m_window.view(list)->setFocus(Qt::OtherFocusReason);
}

int QtWindowPort::FocusedList()
{
    if (m_window.view(MainWindow::SourceList)->hasFocus())
        return MainWindow::SourceList;
    if (m_window.view(MainWindow::TargetList)->hasFocus())
        return MainWindow::TargetList;
    return -1;
}

void QtWindowPort::SetStartButtonEnabled(bool enable)
{
    m_window.startButton()->setEnabled(enable);
}

void QtWindowPort::EnableStart(bool enable)
{
    m_window.menus().EnableStart(enable);
}

void QtWindowPort::EnableSyncMenu(bool enable)
{
    m_window.menus().EnableSyncMenu(enable);
}

void QtWindowPort::ShowOptions(const ProgramOptions &options)
{
    m_window.menus().setOptionChecks(options);
    // An open or a close sets the template's own settings.
    m_window.followWatch();
}

void QtWindowPort::SaveColumnPercents()
{
    ::SaveColumnPercents(m_window);
}

void QtWindowPort::ApplyColumnWidths()
{
    m_window.ApplyColumnWidths(MainWindow::SourceList);
    m_window.ApplyColumnWidths(MainWindow::TargetList);
}

void QtWindowPort::SetBusyCursor(bool busy)
{
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++m_busyCursor;
    } else if (m_busyCursor > 0) {
        QApplication::restoreOverrideCursor();
        --m_busyCursor;
    }
}
