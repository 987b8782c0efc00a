#pragma once

#include "record/LargeTable.h"
#include "synclist/KeyedSet.h"
#include "synclist/TemplateFormat.h"

#include <QByteArrayView>
#include <QString>

#include <string>
#include <vector>

// The items of a template in compact form, for a run without lists: each
// path as its bytes on disk, all in one block, and the duplicate tests by
// number. About a third of the memory of the lists' arrays and sets.
class ItemArray : public TemplateItems
{
public:
    void Reserve(int items, qint64 bytes) override;
    bool Add(bool enabled, const QString &source, const QString &target, const QString &sourceFolder) override;

    int Count() const { return int(m_enabled.size()); }
    bool Enabled(int i) const { return m_enabled[size_t(i)]; }
    QString Source(int i) const;
    QString Target(int i) const;
    QByteArrayView SourceBytes(int i) const { return bytes(2 * size_t(i)); }
    QByteArrayView TargetBytes(int i) const { return bytes(2 * size_t(i) + 1); }

private:
    QByteArrayView bytes(size_t path) const;

    LargeBytes m_bytes;              // source, target, source, target, ...
    LargeVector<size_t> m_ends;      // where each path ends in m_bytes
    std::vector<bool> m_enabled;
    KeyIndex m_sources, m_targets;
};
