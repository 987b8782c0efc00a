/*
 * Times the main window under load: appending thousands of rows to the source and target lists
 * with the window shown, paging through them, and closing a window filled from a template. Each
 * bench repeats its runs and reports the median, minimum and maximum in milliseconds against a
 * goal. A bench returns 1 only when the window does not behave as expected.
 */
#include "BenchSupport.h"

#include "files/FileSystem.h"
#include "settings/ProgramSettings.h"
#include "synclist/SyncLists.h"
#include "synclist/AddCommands.h"
#include "ui/MainWindow.h"
#include "ui/QtWindowPort.h"
#include "settings/SettingsStore.h"

#include "synclist/ListCommands.h"
#include "template/TemplateDocument.h"

#include <QApplication>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace Bench {

// Appends `items` rows to both lists as a template load does: every tenth
// unchecked, every hundredth target missing.
void appendRows(MainWindow &w, int items)
{
    SyncLists &lists = w.session().lists;
    const StatusColors &colors = w.session().colors;
    // Start stays disabled and both grids stop redrawing for the whole append; benchWindow turns
    // Start back on inside its timed span.
    w.port().EnableStart(false);
    lists.SourceGrid.SetRedraw(false);
    lists.TargetGrid.SetRedraw(false);
    QString folder;
    for (int i = 1; i <= items; ++i) {
        // A new folder starts every 117 rows: row 1 is folder000, row 118 is folder001 and row 235
        // is folder002.
        if (i % 117 == 1)
            folder = QStringLiteral("/home/user/projects/folder%1/sub/").arg(i / 117, 3, 10, QLatin1Char('0'));
        const QString file = QStringLiteral("file%1.txt").arg(i);
        const bool missing = i % 100 == 0;
        lists.SourceGrid.AddItem(SourceRowText(folder, file, QStringLiteral("12/03/2026 10:15")));
        lists.TargetGrid.AddItem(TargetRowText(folder, folder, file,
                                           missing ? QStringLiteral("(missing)") : QStringLiteral("12/03/2026 10:15")));
        // Rows 10, 20 and so on are unchecked; rows 100, 200 and so on get the missing colours on
        // the target and the normal colours on the source.
        w.SetItemCheck(i, i % 10 != 0);
        if (missing) {
            w.SetStatusCell(MainWindow::SourceList, i, colors.NormalBackColor[0], colors.NormalForeColor[0]);
            w.SetStatusCell(MainWindow::TargetList, i, colors.MissingBackColor, colors.MissingForeColor);
        }
        // Yield is called once per row, so its cost is part of the measured time.
        w.port().Yield();
    }
    lists.SourceGrid.SetRedraw(true);
    lists.TargetGrid.SetRedraw(true);
}

int benchWindow(int items, int runs)
{
    QTemporaryDir dir;
    LocalFileSystem fs;
    SettingsStore store(dir.filePath(QStringLiteral("Corvel.conf")));
    MainWindow w(fs, store, ProgramOptions());
    // Turned off so the list does not scroll while rows are being added.
    w.session().options.AutoScrollLoading = false;
    // Lets the window show before any timing starts.
    QApplication::processEvents();
    SyncLists &lists = w.session().lists;

    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        lists.ClearRows();
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        appendRows(w, items);
        w.port().EnableStart(true);
        w.ApplyColumnWidths(MainWindow::SourceList);
        w.ApplyColumnWidths(MainWindow::TargetList);
        // Pending events, painting included, are handled inside the timed span.
        QApplication::processEvents();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }

    QElapsedTimer scroll;
    scroll.start();
    // A page is the visible row count, with a floor of 1 so top always advances.
    const int page = std::max(1, lists.SourceGrid.VisibleRows());
    int pages = 0;
    for (int top = 1; top < lists.SourceGrid.Rows(); top += page, ++pages) {
        lists.SourceGrid.SetTopRow(top);
        // repaint() paints at once instead of queuing a paint, so scrollMs holds the real painting
        // cost of both lists.
        w.view(MainWindow::SourceList)->viewport()->repaint();
        w.view(MainWindow::TargetList)->viewport()->repaint();
    }
    const double scrollMs = double(scroll.nsecsElapsed()) / 1e6;
    // Only the source grid is scrolled; the target grid must end on the same top row.
    if (lists.TargetGrid.TopRow() != lists.SourceGrid.TopRow()) {
        std::fprintf(stderr, "the Target List did not follow the scroll\n");
        return 1;
    }

    const double ms = median(times);
    std::printf("append rows to both lists, window shown: %d items, %d runs\n", items, runs);
    std::printf("  median %.1f ms (min %.1f, max %.1f), goal < 500 ms: %s\n", ms,
                *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()),
                ms < 500.0 ? "met" : "MISSED");
    std::printf("  scroll top to bottom: %d pages painted in %.1f ms (%.2f ms a page)\n", pages, scrollMs,
                scrollMs / std::max(1, pages));
    // peakRssKiB gives KiB, so dividing by 1024 gives MiB.
    const double peak = peakRssKiB() / 1024.0;
    std::printf("  peak memory of the program %.1f MiB, goal < 150 MiB: %s\n", peak, peak < 150 ? "met" : "MISSED");
    return 0;
}

// Closing the window with every row filled: from the close request to the
// window's end (settings saved, rows and views released).
int benchExit(int items, int runs)
{
    QTemporaryDir dir;
    LocalFileSystem fs;
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        // Each run gets a fresh store and window, so every close starts from the same state.
        SettingsStore store(dir.filePath(QStringLiteral("Corvel.conf")));
        auto w = std::make_unique<MainWindow>(fs, store, ProgramOptions());
        w->session().options.AutoScrollLoading = false;
        // Rows as a template open builds them; an unchanged template
        // closes without asking.
        if (!w->OpenTemplate(writeTemplate(dir.path(), items))) {
            std::fprintf(stderr, "the template did not open\n");
            return 1;
        }
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        // If close() returns false, the window refused to close, and the bench ends with 1.
        if (!w->close()) {
            std::fprintf(stderr, "the window refused to close\n");
            return 1;
        }
        // The timer also covers destroying the window, where its rows and views are released.
        w.reset();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    const double ms = median(times);
    std::printf("close the window with %d items (median of %d)\n", items, runs);
    std::printf("  median %.1f ms (min %.1f, max %.1f), goal < 200 ms: %s\n", ms,
                *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()),
                ms < 200.0 ? "met" : "MISSED");
    return 0;
}

// --- add ------------------------------------------------------------------

// The tree of the add benchmark: src/dNNN/fNNNNN.txt in 512 folders and an
// in-step copy in same/.

} // namespace Bench
