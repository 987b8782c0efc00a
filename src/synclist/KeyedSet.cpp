#include "KeyedSet.h"

#include <QChar>
#include <QHashFunctions>

#include <iterator>
#include <string>

namespace {

inline char16_t foldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

} // namespace

size_t CaseInsensitiveHash::operator()(const QString &text) const noexcept
{
    // Hash of the case-folded code units; must agree with
    // QString::compare(..., Qt::CaseInsensitive). Paths are mostly ASCII,
    // which folds without a table look-up.
    const qsizetype n = text.size();
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    char16_t local[256] = {};
    std::u16string heap;
    char16_t *out = local;
    if (n > qsizetype(std::size(local))) {
        heap.resize(size_t(n));
        out = heap.data();
    }
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c < 128) {
            out[i] = foldAscii(c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            const char32_t f = QChar::toCaseFolded(QChar::surrogateToUcs4(c, p[i + 1]));
            out[i] = QChar::highSurrogate(f);
            out[i + 1] = QChar::lowSurrogate(f);
            ++i;
        } else {
            out[i] = QChar::toCaseFolded(c);
        }
    }
    return qHashBits(out, size_t(n) * sizeof(char16_t), 0);
}

bool CaseInsensitiveEqual::operator()(const QString &a, const QString &b) const noexcept
{
    const qsizetype n = a.size();
    if (n != b.size())
        return false;
    const char16_t *x = reinterpret_cast<const char16_t *>(a.constData());
    const char16_t *y = reinterpret_cast<const char16_t *>(b.constData());
    for (qsizetype i = 0; i < n; ++i) {
        if (x[i] == y[i])
            continue;
        if (x[i] >= 128 || y[i] >= 128)
            return QString::compare(a, b, Qt::CaseInsensitive) == 0;
        if (foldAscii(x[i]) != foldAscii(y[i]))
            return false;
    }
    return true;
}

QString KeyedSet::Lookup(const QString &key) const
{
    const auto it = m_set.find(key);
    return it == m_set.end() ? QString() : *it;
}

QString FolderMap::Get(const QString &key) const
{
    const auto it = m_map.find(key);
    return it == m_map.end() ? QString() : it->second;
}
