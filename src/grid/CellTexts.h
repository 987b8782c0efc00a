#pragma once

#include <QAnyStringView>
#include <QString>
#include <QStringList>

#include <array>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

// Appends a text of a packed view to `out`.
inline void AppendText(QString &out, QAnyStringView text)
{
    text.visit([&out](auto part) {
        if constexpr (std::is_same_v<decltype(part), QUtf8StringView>)
            out.append(QString::fromUtf8(part.data(), part.size()));
        else
            out.append(part);
    });
}

// Texts packed one after another in blocks of 64 KiB, each known by its
// place: a text costs its characters (one byte each when they are all
// Latin-1) and two bytes of length, not an allocation. Place 0 is the empty
// text. A view lasts until the next Pack.
class PackedTexts
{
public:
    PackedTexts() { clear(); }
    quint32 add(QStringView text);
    QAnyStringView view(quint32 place) const
    {
        const char *at = m_blocks[place >> 16].bytes.get() + (place & 0xFFFF);
        quint32 head;
        std::memcpy(&head, at, sizeof(quint16));
        head &= 0xFFFF;
        at += sizeof(quint16);
        size_t size = head & SizeMask;
        if (size == SizeMask) {
            quint32 longSize;
            std::memcpy(&longSize, at, sizeof longSize);
            size = longSize;
            at += sizeof longSize;
        }
        if (head & Wide)
            return QStringView(reinterpret_cast<const char16_t *>(at), qsizetype(size));
        return QLatin1StringView(at, qsizetype(size));
    }
    // The text at `place` is not wanted any more.
    void forget(quint32 place);
    // Whether forgotten texts take more room than the kept ones.
    bool wasteful() const { return m_deadBytes > BlockBytes && m_deadBytes > m_liveBytes; }
    // Packs the kept texts anew: `visit(f)` calls f(quint32 &place) for the
    // place of every kept text, which is moved.
    template<typename Visit> void pack(Visit visit)
    {
        PackedTexts packed;
        visit([&](quint32 &place) { place = packed.addAny(view(place)); });
        *this = std::move(packed);
    }
    void clear();
    // Frees the blocks wholly before `place`: no text there is read again.
    void dropBefore(quint32 place);

private:
    struct Block
    {
        std::unique_ptr<char[]> bytes;
        size_t capacity = 0, used = 0;
    };
    static constexpr quint16 Wide = 0x8000;
    static constexpr quint16 SizeMask = 0x7FFF; // all ones: a 4-byte size follows
    static constexpr size_t BlockBytes = size_t(1) << 16;
    quint32 addAny(QAnyStringView text);
    static size_t bytesOf(QAnyStringView text, bool wide);

    std::vector<Block> m_blocks;
    size_t m_dropped = 0; // blocks freed by dropBefore
    size_t m_liveBytes = 0, m_deadBytes = 0;
};

// Texts by number, each kept once however many cells show it: a text equal
// to a recent one (or to the hint) gets its number. A view lasts until the
// next change.
class CellTexts
{
public:
    CellTexts() { clear(); }
    QAnyStringView view(quint32 n) const { return n == 0 ? QAnyStringView() : m_texts.view(entry(n).place); }
    QString text(quint32 n) const { return view(n).toString(); }
    // The number of `text` with one more use (0, unused, for an empty text).
    // `hint`: a number whose text is likely the same one.
    quint32 acquire(QStringView text, quint32 hint = 0);
    void release(quint32 n);
    // Forgets every text: no number handed out before stays valid.
    void clear();

private:
    struct Entry
    {
        quint32 place = 0, uses = 0;
    };
    static constexpr unsigned EntryBits = 12;
    static constexpr quint32 EntriesPerChunk = 1u << EntryBits;
    const Entry &entry(quint32 n) const { return m_entries[n >> EntryBits][n & (EntriesPerChunk - 1)]; }
    Entry &entry(quint32 n) { return m_entries[n >> EntryBits][n & (EntriesPerChunk - 1)]; }

    PackedTexts m_texts;
    std::vector<std::unique_ptr<Entry[]>> m_entries;
    quint32 m_made = 1; // numbers handed out so far; 0 is the empty text
    std::vector<quint32> m_free;
    // Recently given numbers by a hash of their text, with the rest of the
    // hash: most texts are told apart without reading the table.
    struct Recent
    {
        quint32 n = 0;
        quint32 hash : 31 = 0;
        quint32 shared : 1 = 0; // found here again: kept against new texts
    };
    std::array<Recent, 1024> m_recent{};
};

// A list of texts packed: the paths of tens of thousands of items without an
// allocation each. Reading from several threads is safe while nothing is
// added.
class TextList
{
public:
    void append(const QString &text) { m_places.push_back(m_texts.add(text)); }
    TextList &operator<<(const QString &text)
    {
        append(text);
        return *this;
    }
    qsizetype size() const { return qsizetype(m_places.size()); }
    bool isEmpty() const { return m_places.empty(); }
    QString operator[](qsizetype i) const { return view(i).toString(); }
    // Valid until the list changes.
    QAnyStringView view(qsizetype i) const { return m_texts.view(m_places[size_t(i)]); }
    QString value(qsizetype i) const { return i >= 0 && i < size() ? (*this)[i] : QString(); }
    QStringList toList() const;
    void clear();
    // Lets go of the texts before `i` as far as whole blocks allow; they
    // are not read again. Texts from `i` on stay readable meanwhile.
    void dropBefore(qsizetype i)
    {
        if (i > 0 && i < size())
            m_texts.dropBefore(m_places[size_t(i)]);
    }

private:
    PackedTexts m_texts;
    std::vector<quint32> m_places;
};
