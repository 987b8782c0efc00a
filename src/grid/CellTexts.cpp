/*
 * Stores texts packed into byte blocks and hands out numbered, use-counted references to them.
 * PackedTexts appends each text behind a 2-byte head holding its length and a wide flag, with an
 * extra 4-byte length for long texts, and returns a place: the block index in the high 16 bits and
 * the offset in the low 16. forget only counts bytes as dead; pack later copies the kept texts
 * into a fresh store. CellTexts maps numbers to places through chunked entries, reuses freed
 * numbers, and finds duplicates through the hint or a 1024-slot table of recent texts.
 */
#include "CellTexts.h"

#include "files/NumberedError.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstdint>

// The head is 2 bytes, or 6 when the length needs the 4-byte field; adding 1 and masking rounds up
// to even. Example: 5 Latin-1 characters give (2+5+1)&~1 = 8 bytes, and 5 wide ones give
// (2+10+1)&~1 = 12.
size_t PackedTexts::bytesOf(QAnyStringView text, bool wide)
{
    const size_t size = size_t(text.size());
    const size_t head = sizeof(quint16) + (size >= SizeMask ? sizeof(quint32) : 0);
    // Every text starts on an even byte, for the UTF-16 ones.
    return (head + (wide ? size * 2 : size) + 1) & ~size_t(1);
}

quint32 PackedTexts::add(QStringView text)
{
    return addAny(text);
}

quint32 PackedTexts::addAny(QAnyStringView text)
{
    // UTF-16 texts of Latin-1 characters are kept a byte a character.
    bool wide = false;
    text.visit([&wide](auto part) {
        if constexpr (std::is_same_v<decltype(part), QStringView>)
            wide = std::any_of(part.begin(), part.end(), [](QChar c) { return c.unicode() > 0xFF; });
    });
    const size_t size = size_t(text.size());
    // Longer texts could not be stored in the 4-byte length field.
    if (size > UINT32_MAX)
        throw NumberedError(NumberedError::OutOfMemory, QStringLiteral("text too long"));
    const size_t bytes = bytesOf(text, wide);
    // When the last block lacks room, a new block is started and the remaining tail of the old one
    // is left unused.
    if (m_blocks.empty() || m_blocks.back().capacity - m_blocks.back().used < bytes) {
        // The block index must fit in the place's high 16 bits.
        if (m_blocks.size() > 0xFFFF)
            throw NumberedError(NumberedError::OutOfMemory, QStringLiteral("too many texts"));
        Block block;
        // A text larger than 64 KiB gets a block of exactly its own size.
        block.capacity = std::max(BlockBytes, bytes);
        block.bytes = std::make_unique_for_overwrite<char[]>(block.capacity);
        m_blocks.push_back(std::move(block));
    }
    Block &block = m_blocks.back();
    // Example: with block index 2 at 100 bytes used, the place is 0x20064.
    const quint32 place = quint32((m_blocks.size() - 1) << 16 | block.used);
    char *at = block.bytes.get() + block.used;
    // Lengths of 0x7FFF or more store 0x7FFF here, and the real length follows.
    const quint16 head = quint16(std::min<size_t>(size, SizeMask) | (wide ? Wide : 0));
    std::memcpy(at, &head, sizeof head);
    at += sizeof head;
    if (size >= SizeMask) {
        const quint32 longSize = quint32(size);
        std::memcpy(at, &longSize, sizeof longSize);
        at += sizeof longSize;
    }
    text.visit([&](auto part) {
        if constexpr (std::is_same_v<decltype(part), QStringView>) {
            if (wide)
                std::memcpy(at, part.utf16(), size * 2);
            else
                std::transform(part.begin(), part.end(), at, [](QChar c) { return char(c.unicode()); });
        } else if constexpr (std::is_same_v<decltype(part), QLatin1StringView>) {
            std::memcpy(at, part.data(), size);
        } else {
            Q_ASSERT(false); // never UTF-8
        }
    });
    // A long text fills its block alone: places keep 16 bits for the offset.
    block.used = bytes > BlockBytes ? block.capacity : block.used + bytes;
    m_liveBytes += bytes;
    return place;
}

void PackedTexts::forget(quint32 place)
{
    // The size is recomputed from the stored view; view returns a QStringView exactly when Wide
    // was set, so bytesOf sees the same width as at add. The bytes themselves stay until pack.
    const QAnyStringView text = view(place);
    bool wide = false;
    text.visit([&wide](auto part) { wide = std::is_same_v<decltype(part), QStringView>; });
    const size_t bytes = bytesOf(text, wide);
    m_liveBytes -= bytes;
    m_deadBytes += bytes;
}

void PackedTexts::dropBefore(quint32 place)
{
    // m_dropped records how far earlier calls went, so each block is reset only once; places in
    // freed blocks must not be viewed again.
    for (; m_dropped < (place >> 16); ++m_dropped)
        m_blocks[m_dropped].bytes.reset();
}

void PackedTexts::clear()
{
    m_blocks.clear();
    m_dropped = 0;
    m_liveBytes = m_deadBytes = 0;
    // The empty text takes 2 bytes at place 0, so view(0) always has a head to read.
    add(QStringView()); // place 0
}

quint32 CellTexts::acquire(QStringView text, quint32 hint)
{
    // Empty texts get no entry or use count, and release(0) matches this by doing nothing.
    if (text.isEmpty())
        return 0;
    if (hint != 0) {
        Entry &e = entry(hint);
        // A freed hint has uses 0 and is skipped; the hint must be a number handed out before.
        if (e.uses > 0 && view(hint) == text) {
            ++e.uses;
            return hint;
        }
    }
    const size_t hash = qHash(text);
    Recent &recent = m_recent[hash % m_recent.size()];
    // The folded hash keeps 31 bits, so most non-matching slots are rejected without comparing
    // texts.
    const quint32 check = quint32(hash >> 32 ^ hash) & 0x7FFFFFFF;
    if (recent.n != 0 && recent.hash == check) {
        Entry &e = entry(recent.n);
        if (e.uses > 0 && view(recent.n) == text) {
            ++e.uses;
            recent.shared = 1;
            return recent.n;
        }
        // A slot that points at a freed number is emptied.
        if (e.uses == 0)
            recent = Recent();
    }
    quint32 n;
    if (!m_free.empty()) {
        n = m_free.back();
        m_free.pop_back();
    } else {
        if (m_made == UINT32_MAX)
            throw NumberedError(NumberedError::OutOfMemory, QStringLiteral("too many texts"));
        n = m_made++;
        // Entries come in chunks of 4096 that never move; number 4096 is the first entry of chunk
        // 1.
        if ((n >> EntryBits) >= m_entries.size())
            m_entries.push_back(std::make_unique<Entry[]>(EntriesPerChunk));
    }
    Entry &e = entry(n);
    e.place = m_texts.add(text);
    e.uses = 1;
    // A text found here again (a folder) keeps its place against the texts
    // of one cell (names) that come between its uses.
    if (!recent.shared)
        recent = Recent{n, check, 0};
    return n;
}

void CellTexts::release(quint32 n)
{
    if (n == 0)
        return;
    Entry &e = entry(n);
    if (--e.uses > 0)
        return;
    m_texts.forget(e.place);
    e = Entry();
    m_free.push_back(n);
    // Texts replaced again and again (a status at every run) leave holes.
    if (m_texts.wasteful()) {
        // Packing rewrites the place of every live entry, while numbers stay the same. Any view
        // taken earlier becomes invalid.
        m_texts.pack([this](auto move) {
            for (quint32 k = 1; k < m_made; ++k) {
                if (entry(k).uses > 0)
                    move(entry(k).place);
            }
        });
    }
}

void CellTexts::clear()
{
    m_texts.clear();
    m_entries.clear();
    // Every earlier number is invalid. m_made restarts at 1, so 0 stays the empty text.
    m_made = 1;
    m_free.clear();
    // This gives back the free list's memory, which clear() alone would keep.
    m_free.shrink_to_fit();
    m_recent.fill(Recent());
}

QStringList TextList::toList() const
{
    QStringList list;
    list.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        list.append((*this)[i]);
    return list;
}

void TextList::clear()
{
    // Swapping with an empty vector also releases its capacity.
    std::vector<quint32>().swap(m_places);
    m_texts.clear();
}
