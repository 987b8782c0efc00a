#include "SyncState.h"

#include "files/PathCodec.h"

#include <QtEndian>

#include <cstring>
#include <type_traits>

namespace {

// The key of a pair: a 64-bit hash of its two paths as bytes, sixteen bytes
// a step (a folded 128-bit product per step), read as little-endian words
// so that a store means the same on any machine.
constexpr uint64_t K0 = 0xa0761d6478bd642fULL, K1 = 0xe7037ed1a0b428dbULL, K2 = 0x8ebc6af09c88c6e3ULL,
                   K3 = 0x589965cc75374cc3ULL;

inline uint64_t foldedProduct(uint64_t a, uint64_t b)
{
#ifdef __SIZEOF_INT128__
    const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    return uint64_t(r) ^ uint64_t(r >> 64);
#else
    const uint64_t aLo = uint32_t(a), aHi = a >> 32, bLo = uint32_t(b), bHi = b >> 32;
    const uint64_t lolo = aLo * bLo, lohi = aLo * bHi, hilo = aHi * bLo, hihi = aHi * bHi;
    const uint64_t mid = (lolo >> 32) + uint32_t(lohi) + uint32_t(hilo);
    const uint64_t lo = (mid << 32) | uint32_t(lolo);
    const uint64_t hi = hihi + (lohi >> 32) + (hilo >> 32) + (mid >> 32);
    return lo ^ hi;
#endif
}

inline uint64_t word(const char *p)
{
    return qFromLittleEndian<quint64>(p);
}

uint64_t hashBytes(const char *p, size_t n, uint64_t seed)
{
    uint64_t h = seed ^ foldedProduct(uint64_t(n) ^ K0, K1);
    size_t left = n;
    for (; left > 16; left -= 16, p += 16)
        h = foldedProduct(word(p) ^ K1 ^ h, word(p + 8) ^ K2);
    // The last one to sixteen bytes, padded with zeros (the length tells
    // the padding from the path).
    char tail[16] = {};
    if (left > 0) // an empty path may have no bytes to point at
        std::memcpy(tail, p, left);
    h = foldedProduct(word(tail) ^ K1 ^ h, word(tail + 8) ^ K2);
    return foldedProduct(h ^ K3, uint64_t(n) ^ K0);
}

uint64_t pairHash(QByteArrayView source, QByteArrayView target)
{
    const uint64_t first = hashBytes(source.data(), size_t(source.size()), K2);
    const uint64_t key = hashBytes(target.data(), size_t(target.size()), foldedProduct(first ^ K3, K1));
    return key ? key : 1; // 0 is no pair's
}

// A path's bytes without a conversion where its text is plain ASCII (most
// paths): the units narrowed into `buffer`, or the Latin-1 bytes as they are.
QByteArrayView pathBytes(QAnyStringView path, char (&buffer)[1024], QByteArray &converted)
{
    const QByteArrayView plain = path.visit([&buffer](auto text) -> QByteArrayView {
        using View = decltype(text);
        const qsizetype n = text.size();
        if constexpr (std::is_same_v<View, QStringView>) {
            if (n > qsizetype(sizeof buffer))
                return {};
            char16_t any = 0;
            for (qsizetype i = 0; i < n; ++i) {
                const char16_t u = text.utf16()[i];
                any |= u;
                buffer[i] = char(u);
            }
            return any < 0x80 ? QByteArrayView(buffer, n) : QByteArrayView();
        } else {
            uchar any = 0;
            for (const char c : text)
                any |= uchar(c);
            return any < 0x80 ? QByteArrayView(text.data(), n) : QByteArrayView();
        }
    });
    if (plain.data() || path.isEmpty())
        return plain;
    converted = PathToBytes(path.toString());
    return converted;
}

} // namespace

uint64_t SyncState::PairKey(QAnyStringView source, QAnyStringView target)
{
    char sourceBuffer[1024], targetBuffer[1024];
    QByteArray sourceBytes, targetBytes;
    return pairHash(pathBytes(source, sourceBuffer, sourceBytes), pathBytes(target, targetBuffer, targetBytes));
}

uint64_t SyncState::PairKeyOfBytes(QByteArrayView source, QByteArrayView target)
{
    return pairHash(source, target);
}

PairKeys::PairKeys(size_t places)
    : m_real(places, 0), m_spelled(places, 0), m_earlier(places, 0), m_paths(std::make_unique<RealPaths>())
{
}

namespace {

// `realSource` and `realTarget` hold the real paths where they differ from
// the spelled ones, and where `whole`, always.
PairKeys::Keys keysOf(RealPaths &paths, QByteArrayView source, QByteArrayView target, QByteArray &realSource,
                      QByteArray &realTarget, bool whole)
{
    PairKeys::Keys k;
    k.spelled = pairHash(source, target);
    realSource.truncate(0);
    realTarget.truncate(0);
    const bool sourceMoved = paths.Append(source, realSource), targetMoved = paths.Append(target, realTarget);
    if (!sourceMoved && !targetMoved) {
        // Most pairs are spelled as they are: their key is hashed once.
        k.real = k.spelled;
        if (whole) {
            realSource = source.toByteArray();
            realTarget = target.toByteArray();
        }
        return k;
    }
    if (!sourceMoved)
        realSource = source.toByteArray();
    if (!targetMoved)
        realTarget = target.toByteArray();
    k.real = pairHash(realSource, realTarget);
    // A relative path named other files from another folder: what it was
    // stored under says nothing of which.
    if (k.real != k.spelled && source.startsWith('/') && target.startsWith('/'))
        k.earlier = k.spelled;
    return k;
}

} // namespace

PairKeys::Keys PairKeys::Of(RealPaths &paths, QByteArrayView source, QByteArrayView target, QByteArray &realSource,
                            QByteArray &realTarget)
{
    return keysOf(paths, source, target, realSource, realTarget, true);
}

void PairKeys::SetBytes(size_t place, QByteArrayView source, QByteArrayView target)
{
    const Keys k = keysOf(*m_paths, source, target, m_realSource, m_realTarget, false);
    m_real[place] = k.real;
    m_spelled[place] = k.spelled;
    m_earlier[place] = k.earlier;
    m_anyEarlier = m_anyEarlier || k.earlier;
}

std::vector<uint64_t> PairKeys::TakeLookups()
{
    std::vector<uint64_t> lookups = std::move(m_real);
    if (m_anyEarlier)
        lookups.insert(lookups.end(), m_earlier.begin(), m_earlier.end());
    return lookups;
}

void PairKeys::Set(size_t place, QAnyStringView source, QAnyStringView target)
{
    char sourceBuffer[1024], targetBuffer[1024];
    QByteArray sourceBytes, targetBytes;
    SetBytes(place, pathBytes(source, sourceBuffer, sourceBytes), pathBytes(target, targetBuffer, targetBytes));
}

void PairKeys::Add(QAnyStringView source, QAnyStringView target)
{
    m_real.push_back(0);
    m_spelled.push_back(0);
    m_earlier.push_back(0);
    Set(m_real.size() - 1, source, target);
}
