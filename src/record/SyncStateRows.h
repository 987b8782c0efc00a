#pragma once

#include "SyncState.h"

#include <QtEndian>

// How a row holds the two sides' state; shared by writing and by reading back.
namespace SyncStateRows {

// A pair's state as stored: little-endian 64-bit numbers, each side's size,
// time (ns), volume, inode and mount point, when it was recorded, then the
// hash of the bytes.
constexpr int SideNumbers = 5;
constexpr int StateBytes = (2 * SideNumbers + 2) * 8;
// The build before kept no hash; earlier ones four numbers a side, the
// device number for the volume. Both are still read.
constexpr int UnhashedStateBytes = (2 * SideNumbers + 1) * 8;
constexpr int EarlierStateBytes = 9 * 8;

inline bool IsStateSize(int size)
{
    return size == StateBytes || size == UnhashedStateBytes || size == EarlierStateBytes;
}

inline void putState(char (&out)[StateBytes], const PairState &state, qint64 recorded)
{
    const auto put = [&out](int first, const SideState &side) {
        const qint64 numbers[SideNumbers] = {side.size, side.mtimeNs, qint64(side.volume), qint64(side.inode),
                                             qint64(side.mountPoint)};
        for (int i = 0; i < SideNumbers; ++i)
            qToLittleEndian<qint64>(numbers[i], out + 8 * (first + i));
    };
    put(0, state.source);
    put(SideNumbers, state.target);
    qToLittleEndian<qint64>(recorded, out + 8 * 2 * SideNumbers);
    qToLittleEndian<quint64>(state.hash, out + 8 * (2 * SideNumbers + 1));
}

// `bytes`: `size` of them, one of IsStateSize's.
inline PairState stateOf(const char *bytes, int size = StateBytes)
{
    const int numbers = size == EarlierStateBytes ? 4 : SideNumbers;
    const auto number = [bytes](int i) { return qFromLittleEndian<qint64>(bytes + 8 * i); };
    const auto side = [&number, numbers](int first) {
        return SideState{number(first), number(first + 1), quint64(number(first + 2)), quint64(number(first + 3)),
                         numbers == SideNumbers ? quint64(number(first + 4)) : 0};
    };
    return {side(0), side(numbers), size == StateBytes ? quint64(number(2 * SideNumbers + 1)) : 0};
}

} // namespace SyncStateRows
