#pragma once

#include <QAnyStringView>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <type_traits>
#include <vector>

// Appends a text of a CellTexts view to `out`.
inline void AppendText(QString &out, QAnyStringView text)
{
    text.visit([&out](auto part) {
        if constexpr (std::is_same_v<decltype(part), QUtf8StringView>)
            out.append(QString::fromUtf8(part.data(), part.size()));
        else
            out.append(part);
    });
}

// Texts by number, each kept once however many users share it, all in a
// few blocks of 64 KiB: a text costs its characters (one byte each when they
// are all Latin-1) and 16 bytes, not an allocation. With `share`, a text
// equal to a recent one (or to the hint) gets its number. A view lasts
// until the next change.
class CellTexts
{
public:
    explicit CellTexts(bool share = true);
    QAnyStringView view(quint32 n) const
    {
        if (n == 0)
            return {};
        const Entry &e = entry(n);
        const char *at = m_blocks[e.block].bytes.get() + e.offset;
        if (e.size & Wide)
            return QStringView(reinterpret_cast<const char16_t *>(at), qsizetype(e.size & ~Wide));
        return QLatin1StringView(at, qsizetype(e.size));
    }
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
        quint32 block = 0, offset = 0, size = 0, uses = 0;
    };
    struct Block
    {
        std::unique_ptr<char[]> bytes;
        size_t capacity = 0, used = 0;
    };
    static constexpr quint32 Wide = 0x80000000u; // in Entry::size: UTF-16
    static constexpr unsigned EntryBits = 12;
    static constexpr quint32 EntriesPerChunk = 1u << EntryBits;
    static constexpr size_t BlockBytes = size_t(1) << 16;
    const Entry &entry(quint32 n) const { return m_entries[n >> EntryBits][n & (EntriesPerChunk - 1)]; }
    Entry &entry(quint32 n) { return m_entries[n >> EntryBits][n & (EntriesPerChunk - 1)]; }
    static size_t bytesOf(const Entry &e) { return e.size & Wide ? size_t(e.size & ~Wide) * 2 : e.size; }
    // Room for a text of `size` units at the end of `blocks`, given to `e`.
    static char *place(Entry &e, size_t size, bool wide, std::vector<Block> &blocks);
    void store(Entry &e, QStringView text);
    void compact();

    bool m_share;
    std::vector<std::unique_ptr<Entry[]>> m_entries;
    quint32 m_made = 1; // numbers handed out so far; 0 is the empty text
    std::vector<quint32> m_free;
    std::vector<Block> m_blocks;
    size_t m_liveBytes = 0, m_deadBytes = 0;
    // Recently given numbers by a hash of their text.
    std::array<quint32, 1024> m_recent{};
};

// A list of texts packed in a CellTexts: the paths of tens of thousands of
// items without an allocation each. Reading from several threads is safe
// while nothing is added.
class TextList
{
public:
    void append(const QString &text) { m_numbers.push_back(m_texts.acquire(text)); }
    TextList &operator<<(const QString &text)
    {
        append(text);
        return *this;
    }
    qsizetype size() const { return qsizetype(m_numbers.size()); }
    bool isEmpty() const { return m_numbers.empty(); }
    QString operator[](qsizetype i) const { return m_texts.text(m_numbers[size_t(i)]); }
    QString value(qsizetype i) const { return i >= 0 && i < size() ? (*this)[i] : QString(); }
    QStringList toList() const;
    void clear();

private:
    CellTexts m_texts{false};
    std::vector<quint32> m_numbers;
};
