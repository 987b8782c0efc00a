#include "QtWindowPort.h"

#include "ColorFontPickers.h"
#include "MainMenus.h"
#include "MainWindow.h"
#include "ViewSettings.h"
#include "MessageBox.h"
#include "StatusBox.h"
#include "platform/FileSystem.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDialog>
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

int QtWindowPort::MsgBox(const QString &text, int flags, const QString &title)
{
    return ShowMessageBox(&m_window, text, flags, title);
}

int QtWindowPort::MsgBox2(const QStringList &texts, const QString &title)
{
    return ShowQuestionBox(&m_window, texts, title);
}

namespace {

QString qtFilter(const QString &filter)
{
    // "Description|pattern|..." pairs become Qt's "Description (pattern)" lines.
    const QStringList parts = filter.split(u'|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts[i + 1];
        pattern.replace(u';', u' ');
        out << (parts[i].contains(u'(') ? parts[i].left(parts[i].indexOf(u'(')).trimmed() : parts[i])
                + QStringLiteral(" (") + pattern + u')';
    }
    return out.join(QStringLiteral(";;"));
}

} // namespace

QStringList QtWindowPort::OpenFileDialog(OpenFileRequest &request)
{
    QFileDialog dialog(&m_window, request.title, request.initialFolder, qtFilter(request.filter));
    dialog.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!request.defaultExt.isEmpty())
        dialog.setDefaultSuffix(request.defaultExt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {QString()};
    const QStringList files = dialog.selectedFiles();
    request.fileName = FileSystem::GetFileName(files.first());
    request.initialFolder = request.multiSelect && files.size() == 1 ? QString()
                                                                      : FileSystem::GetParentFolderName(files.first());
    return files;
}

QString QtWindowPort::SaveFileDialog(SaveFileRequest &request)
{
    QFileDialog dialog(&m_window, request.title.isEmpty() ? QStringLiteral("Save As...") : request.title,
                       request.initialFolder, qtFilter(request.filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (!request.defaultExt.isEmpty())
        dialog.setDefaultSuffix(request.defaultExt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString path = dialog.selectedFiles().first();
    request.fileName = FileSystem::GetFileName(path);
    return path;
}

QString QtWindowPort::BrowseForFolder(const FolderRequest &request)
{
    QFileDialog dialog(&m_window, QStringLiteral("Select Directory"), request.initialFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, !request.includeFiles);
    dialog.setLabelText(QFileDialog::LookIn, request.title);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

std::optional<QColor> QtWindowPort::PickColor(const QColor &initial)
{
    return ::PickColor(&m_window, initial);
}

std::optional<QFont> QtWindowPort::PickFont(const QFont &initial)
{
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, initial, &m_window);
    if (!ok)
        return std::nullopt;
    return f;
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
    // about 30 times a second, so that a loop over many items stays fast
    // (each pass paints the lists again) while Pause and Cancel still
    // answer at once to the eye.
    if (m_sinceEvents.isValid() && m_sinceEvents.elapsed() < 33)
        return;
    // Rows appended in a batch reach the views a few times a second: each
    // time they lay out and paint again.
    if (!m_sinceRows.isValid() || m_sinceRows.elapsed() >= 250) {
        for (int list : {MainWindow::SourceList, MainWindow::TargetList})
            if (!m_window.grid(list).Redraw())
                m_window.grid(list).FlushPendingRows();
        m_sinceRows.restart();
    }
    QCoreApplication::processEvents();
    m_sinceEvents.restart();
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
