#pragma once

#include "RealPaths.h"

#include <QAnyStringView>

#include <cstdint>
#include <memory>
#include <vector>

// The keys of the pairs a run or an open looks up, by place (a place left
// unset holds no pair, key 0).
//
// A pair is known by its real paths (RealPaths), so that every spelling of
// it finds the same record. Its key as spelled (SyncState::PairKey) tells
// cheaply whether the pair at a place is the one asked for, and is the key a
// store of an earlier build knew it by.
class PairKeys
{
public:
    explicit PairKeys(size_t places = 0);

    void Set(size_t place, QAnyStringView source, QAnyStringView target);
    void SetBytes(size_t place, QByteArrayView source, QByteArrayView target);
    // At the next place.
    void Add(QAnyStringView source, QAnyStringView target);

    // Each pair's real key by place, then, when an earlier build stored
    // any pair under another key, each pair's earlier key (or 0).
    std::vector<uint64_t> TakeLookups();
    std::vector<uint64_t> TakeSpelled() { return std::move(m_spelled); }
    // The folders resolved so far, for the pairs looked up or recorded
    // later in the same run or open.
    std::unique_ptr<RealPaths> TakePaths() { return std::move(m_paths); }

    struct Keys
    {
        uint64_t real = 0, spelled = 0, earlier = 0;
    };
    // One pair's keys; its real paths are left in `realSource` and
    // `realTarget`.
    static Keys Of(RealPaths &paths, QByteArrayView source, QByteArrayView target, QByteArray &realSource,
                   QByteArray &realTarget);

private:
    std::vector<uint64_t> m_real, m_spelled, m_earlier;
    bool m_anyEarlier = false;
    std::unique_ptr<RealPaths> m_paths;
    QByteArray m_realSource, m_realTarget;
};
