#pragma once

#include "files/FolderWatch.h"

// Wraps the real folder watch and fails it the ways a test cannot make the
// system fail on demand: the watch limit reached after some folders, the
// queue overflowing (the events waiting lost).
class FaultyFolderWatch : public FolderWatch
{
public:
    explicit FaultyFolderWatch(FolderWatch &inner) : m_inner(inner) {}

    // From the `folders`+1st folder added on, the limit is reached.
    void limitAfter(int folders) { m_left = folders; }
    // The events waiting are lost and an overflow is told instead.
    void overflow() { m_overflow = true; }
    int added = 0; // folders watched

    Added add(const QByteArray &folder, int &id) override
    {
        if (m_left == 0)
            return Added::LimitReached;
        const Added a = m_inner.add(folder, id);
        if (a == Added::Watched) {
            ++added;
            if (m_left > 0)
                --m_left;
        }
        return a;
    }
    void remove(int id) override { m_inner.remove(id); }
    int descriptor() const override { return m_inner.descriptor(); }
    std::vector<FolderEvent> take() override
    {
        std::vector<FolderEvent> events = m_inner.take();
        if (!m_overflow)
            return events;
        m_overflow = false;
        return {FolderEvent{FolderEvent::Overflow, -1, {}}};
    }

private:
    FolderWatch &m_inner;
    int m_left = -1;
    bool m_overflow = false;
};
