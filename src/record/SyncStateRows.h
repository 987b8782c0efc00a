#pragma once

#include "SyncState.h"

#include <QtEndian>

// How a row holds the two sides' state; shared by writing and by reading back.
namespace SyncStateRows {

// A pair's state as stored: nine little-endian 64-bit numbers, each side's
// size, time (ns), device and inode, then when it was recorded.
constexpr int StateBytes = 9 * 8;

inline void putState(char (&out)[StateBytes], const PairState &state, qint64 recorded)
{
    const qint64 numbers[9] = {state.source.size,         state.source.mtimeNs, qint64(state.source.device),
                               qint64(state.source.inode), state.target.size,    state.target.mtimeNs,
                               qint64(state.target.device), qint64(state.target.inode), recorded};
    for (int i = 0; i < 9; ++i)
        qToLittleEndian<qint64>(numbers[i], out + 8 * i);
}

inline PairState stateOf(const char *bytes)
{
    const auto number = [bytes](int i) { return qFromLittleEndian<qint64>(bytes + 8 * i); };
    const auto side = [&number](int first) {
        return SideState{number(first), number(first + 1), quint64(number(first + 2)), quint64(number(first + 3))};
    };
    return {side(0), side(4)};
}

} // namespace SyncStateRows
