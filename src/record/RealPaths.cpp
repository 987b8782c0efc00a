#include "RealPaths.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Links followed in one path at most, as the system does (ELOOP).
constexpr int MaxLinks = 40;

// Pushes the parts of `path` so that its first is on top.
void pushParts(std::vector<QByteArray> &parts, QByteArrayView path)
{
    qsizetype end = path.size();
    while (end > 0) {
        const qsizetype slash = path.first(end).lastIndexOf('/');
        const QByteArrayView part = path.sliced(slash + 1, end - slash - 1);
        if (!part.isEmpty() && part != ".")
            parts.emplace_back(part.toByteArray());
        end = slash < 0 ? 0 : slash;
    }
}

// A path part by part, each link followed, as far as it is there; parts
// that are not there are taken as written.
QByteArray walk(QByteArrayView path)
{
    std::vector<QByteArray> parts;
    pushParts(parts, path);
    QByteArray done; // "" is the root
    int links = 0;
    while (!parts.empty()) {
        QByteArray part = std::move(parts.back());
        parts.pop_back();
        if (part == "..") {
            done.truncate(std::max<qsizetype>(0, done.lastIndexOf('/')));
            continue;
        }
        QByteArray next = done + '/' + part;
        struct ::stat st;
        if (links < MaxLinks && ::lstat(next.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            const ssize_t n = ::readlink(next.constData(), target, sizeof target);
            if (n > 0 && size_t(n) < sizeof target) {
                ++links;
                if (target[0] == '/')
                    done.clear();
                pushParts(parts, QByteArrayView(target, n));
                continue;
            }
        }
        done = std::move(next);
    }
    return done.isEmpty() ? QByteArray("/") : done;
}

} // namespace

void RealPaths::Append(QByteArrayView path, QByteArray &out)
{
    if (path.isEmpty())
        return;
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArrayView name = path.sliced(slash + 1);
    if (name.isEmpty() || name == "." || name == "..") {
        // The path names a folder: resolved whole.
        out += folder(path.toByteArray() + '/');
        return;
    }
    const QByteArray &real = folder(path.first(slash + 1));
    out += real;
    if (!real.endsWith('/'))
        out += '/';
    out += name;
}

const QByteArray &RealPaths::folder(QByteArrayView spelled)
{
    for (int i = 0; i < 2; ++i) {
        if (m_recent[i].set && m_recent[i].spelled == spelled) {
            m_older = 1 - i;
            return m_recent[i].real;
        }
    }
    const QByteArray key = spelled.toByteArray();
    auto found = m_folders.constFind(key);
    if (found == m_folders.cend())
        found = m_folders.insert(key, resolve(spelled));
    Recent &r = m_recent[m_older];
    m_older = 1 - m_older;
    r = {key, found.value(), true};
    return r.real;
}

QByteArray RealPaths::resolve(QByteArrayView spelled)
{
    QByteArray path;
    if (!spelled.startsWith('/')) {
        if (!m_currentRead) {
            m_currentRead = true;
            if (char *current = ::getcwd(nullptr, 0)) {
                m_current = current;
                std::free(current);
            }
        }
        path = m_current + '/';
    }
    path += spelled;
    if (char *real = ::realpath(path.constData(), nullptr)) {
        QByteArray out(real);
        std::free(real);
        return out;
    }
    // Not there (a target folder a run will make, a disk away): as far as
    // it is there.
    return walk(path);
}
