#include "KeyedSet.h"

#include <QChar>

size_t CaseInsensitiveHash::operator()(const QString &text) const noexcept
{
    // FNV-1a over the case-folded code points; must agree with
    // QString::compare(..., Qt::CaseInsensitive).
    size_t h = 1469598103934665603ull;
    const qsizetype n = text.size();
    const QChar *p = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = p[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && p[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(p[i].unicode(), p[i + 1].unicode());
            ++i;
        }
        h ^= size_t(QChar::toCaseFolded(c));
        h *= 1099511628211ull;
    }
    return h;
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
