#pragma once

#include "RgbText.h"
#include "ScriptedWindowPort.h"
#include "TestFiles.h"
#include "files/FileSystem.h"
#include "settings/SettingsStore.h"
#include "synclist/BuildLists.h"
#include "synclist/Session.h"

// A session over real files in a fresh folder, its own settings file and a
// scripted window port.
struct SessionFixture
{
    explicit SessionFixture(int capacity = MaxGridRows, FileSystem *fs = nullptr)
        : store(files.file("Corvel.conf")), session(fs ? *fs : local, store, capacity)
    {
        session.port = &port;
        session.options.AutoScrollLoading = false;
        session.run.Clock = [] { return qint64(0); }; // reports take "0 s"
    }

    // Items as a template read leaves them, then built into rows.
    void addItem(const QString &source, const QString &target, bool enabled = true)
    {
        session.lists.ItemSource << source;
        session.lists.ItemTarget << target;
        session.lists.ItemEnabled << enabled;
    }
    // Builds the added items as a template open does (the lists loading).
    bool build()
    {
        session.run.ListLoading = true;
        const bool ok = BuildListsFromTemplate(session);
        session.run.ListLoading = false;
        return ok;
    }
    QString word(int row) const { return session.lists.TargetGrid.TextMatrix(row, 5); }
    QString sourceText(int row) const { return session.lists.SourceGrid.TextMatrix(row, 5); }
    Rgb targetCell(int row) const { return session.lists.TargetGrid.BackColorAt(row, 1); }
    Rgb sourceCell(int row) const { return session.lists.SourceGrid.BackColorAt(row, 2); }
    QStringList sourceFiles() const
    {
        QStringList out;
        for (int r = 1; r < session.lists.SourceGrid.Rows(); ++r)
            out << session.lists.SourceGrid.TextMatrix(r, 4);
        return out;
    }

    TestFiles files;
    LocalFileSystem local;
    SettingsStore store;
    ScriptedWindowPort port;
    Session session;
};
