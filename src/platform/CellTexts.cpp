/*
 * Pools texts by number. Entries sit in chunks of 4096, found by the number's high and low bits,
 * and characters are appended to the last 64 KiB block. acquire reuses the hint or, when sharing,
 * the number remembered for the text's hash slot; otherwise it takes a freed or fresh number and
 * copies the text in. release counts down uses and frees a number at zero. When the dead bytes
 * outgrow both a block and the live bytes, compact moves every live text, which ends all earlier
 * views.
 */
#include "CellTexts.h"

#include "NumberedError.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstdint>
#include <cstring>

CellTexts::CellTexts(bool share) : m_share(share)
{
    clear();
}

quint32 CellTexts::acquire(QStringView text, quint32 hint)
{
    if (text.isEmpty())
        return 0;
    if (hint != 0) {
        Entry &e = entry(hint);
        // uses > 0 rejects a hint that has been freed, and the text compare rejects one whose text
        // differs.
        if (e.uses > 0 && view(hint) == text) {
            ++e.uses;
            return hint;
        }
    }
    quint32 *recent = nullptr;
    if (m_share) {
        // Each hash slot remembers one number, so an equal text pushed out of a colliding slot
        // gets a new number.
        recent = &m_recent[qHash(text) % m_recent.size()];
        if (*recent != 0) {
            Entry &e = entry(*recent);
            if (e.uses > 0 && view(*recent) == text) {
                ++e.uses;
                return *recent;
            }
        }
    }
    // The top bit of Entry::size flags UTF-16, so lengths from 2^31 up cannot be stored.
    if (size_t(text.size()) >= Wide)
        throw NumberedError(NumberedError::OutOfMemory, QStringLiteral("text too long"));
    quint32 n;
    if (!m_free.empty()) {
        n = m_free.back();
        m_free.pop_back();
    } else {
        if (m_made == UINT32_MAX)
            throw NumberedError(NumberedError::OutOfMemory, QStringLiteral("too many texts"));
        n = m_made++;
        // Numbers grow by one, so at most one chunk is added here: number 4096 adds the second
        // chunk.
        if ((n >> EntryBits) >= m_entries.size())
            m_entries.push_back(std::make_unique<Entry[]>(EntriesPerChunk));
    }
    Entry &e = entry(n);
    store(e, text);
    e.uses = 1;
    m_liveBytes += bytesOf(e);
    if (recent)
        *recent = n;
    return n;
}

char *CellTexts::place(Entry &e, size_t size, bool wide, std::vector<Block> &blocks)
{
    const size_t bytes = wide ? size * 2 : size;
    auto room = [&] {
        if (blocks.empty())
            return false;
        const Block &last = blocks.back();
        // A wide text needs an even offset, so an odd fill costs one pad byte. With 5 bytes used,
        // a 3-unit wide text needs 7 bytes, starts at 6 and leaves 12 used.
        return last.capacity - last.used >= bytes + (wide ? last.used % 2 : 0);
    };
    if (!room()) {
        Block block;
        // A text larger than 64 KiB gets a block of its own size. Only the last block ever takes
        // new texts.
        block.capacity = std::max(BlockBytes, bytes);
        block.bytes = std::make_unique_for_overwrite<char[]>(block.capacity);
        blocks.push_back(std::move(block));
    }
    Block &block = blocks.back();
    if (wide)
        block.used += block.used % 2;
    e.block = quint32(blocks.size() - 1);
    e.offset = quint32(block.used);
    e.size = quint32(size) | (wide ? Wide : 0);
    block.used += bytes;
    return block.bytes.get() + e.offset;
}

void CellTexts::store(Entry &e, QStringView text)
{
    // If every character is at most U+00FF, the text is stored as Latin-1 at one byte each. A
    // single higher character makes the whole text UTF-16.
    const bool wide = std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0xFF; });
    char *at = place(e, size_t(text.size()), wide, m_blocks);
    if (wide)
        std::memcpy(at, text.utf16(), size_t(text.size()) * 2);
    else
        std::transform(text.begin(), text.end(), at, [](QChar c) { return char(c.unicode()); });
}

void CellTexts::release(quint32 n)
{
    if (n == 0)
        return;
    Entry &e = entry(n);
    if (--e.uses > 0)
        return;
    m_liveBytes -= bytesOf(e);
    m_deadBytes += bytesOf(e);
    // The cleared entry has uses 0, which the hint and recent checks treat as free.
    e = Entry();
    m_free.push_back(n);
    // Texts replaced again and again (a status at every run) leave holes.
    if (m_deadBytes > BlockBytes && m_deadBytes > m_liveBytes)
        compact();
}

void CellTexts::compact()
{
    std::vector<Block> blocks;
    // Live texts are copied in number order into fresh blocks, and place rewrites each entry's
    // block and offset.
    for (quint32 n = 1; n < m_made; ++n) {
        Entry &e = entry(n);
        if (e.uses == 0)
            continue;
        const char *from = m_blocks[e.block].bytes.get() + e.offset;
        const size_t bytes = bytesOf(e);
        std::memcpy(place(e, e.size & ~Wide, e.size & Wide, blocks), from, bytes);
    }
    m_blocks = std::move(blocks);
    m_deadBytes = 0;
}

void CellTexts::clear()
{
    m_entries.clear();
    m_made = 1;
    m_free.clear();
    m_free.shrink_to_fit();
    m_blocks.clear();
    m_liveBytes = m_deadBytes = 0;
    m_recent.fill(0);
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
    // Swapping with an empty vector releases the storage, which clear() alone would keep.
    std::vector<quint32>().swap(m_numbers);
    m_texts.clear();
}
