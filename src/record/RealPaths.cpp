#include "RealPaths.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A folder's spelling hashed eight bytes a step.
uint64_t hashOf(QByteArrayView text)
{
    uint64_t h = 0x9e3779b97f4a7c15ULL ^ uint64_t(text.size());
    const char *p = text.data();
    qsizetype left = text.size();
    for (;; p += 8, left -= 8) {
        uint64_t word = 0;
        if (left > 0)
            std::memcpy(&word, p, size_t(std::min<qsizetype>(left, 8)));
        h = (h ^ word) * 0xff51afd7ed558ccdULL;
        h ^= h >> 29;
        if (left <= 8)
            break;
    }
    // Every byte into the low bits, which pick the place.
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 33);
}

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

bool RealPaths::Append(QByteArrayView path, QByteArray &out)
{
    if (path.isEmpty())
        return false;
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArrayView name = path.sliced(slash + 1);
    if (name.isEmpty() || name == "." || name == "..") {
        // The path names a folder: resolved whole.
        out += folder(path.toByteArray() + '/').real;
        return true;
    }
    const Folder &f = folder(path.first(slash + 1));
    if (f.same)
        return false;
    // Written in place: a key is made for every pair of a template.
    const bool root = f.real.endsWith('/');
    const qsizetype at = out.size();
    out.resize(at + f.real.size() + (root ? 0 : 1) + name.size());
    char *p = out.data() + at;
    std::memcpy(p, f.real.constData(), size_t(f.real.size()));
    p += f.real.size();
    if (!root)
        *p++ = '/';
    std::memcpy(p, name.data(), size_t(name.size()));
    return true;
}

const RealPaths::Folder &RealPaths::folder(QByteArrayView spelled)
{
    const uint64_t hash = hashOf(spelled);
    const auto is = [hash, spelled](const Folder &f) {
        return f.hash == hash && f.spelled.size() == spelled.size()
            && std::memcmp(f.spelled.constData(), spelled.data(), size_t(spelled.size())) == 0;
    };
    for (int i = 0; i < 2; ++i) {
        if (m_recent[i] && is(m_folders[m_recent[i] - 1])) {
            m_older = 1 - i;
            return m_folders[m_recent[i] - 1];
        }
    }
    uint32_t number = 0;
    const size_t mask = m_slots.size() - 1;
    for (size_t at = size_t(hash) & mask; !m_slots.empty() && m_slots[at]; at = (at + 1) & mask) {
        if (is(m_folders[m_slots[at] - 1])) {
            number = m_slots[at];
            break;
        }
    }
    if (!number) {
        // The folders above it are resolved, and kept, first.
        Folder f;
        f.real = resolve(spelled);
        f.spelled = spelled.toByteArray();
        f.hash = hash;
        f.same = spelled == f.real + '/' || (spelled == "/" && f.real == "/");
        m_folders.push_back(std::move(f));
        number = uint32_t(m_folders.size());
        // Half full at most: one or two places looked at.
        const bool grow = m_slots.size() < 2 * m_folders.size();
        if (grow) {
            size_t places = 64;
            while (places < 4 * m_folders.size())
                places *= 2;
            m_slots.assign(places, 0);
        }
        const size_t places = m_slots.size() - 1;
        for (uint32_t n = grow ? 1 : number; n <= number; ++n) {
            size_t free = size_t(m_folders[n - 1].hash) & places;
            while (m_slots[free])
                free = (free + 1) & places;
            m_slots[free] = n;
        }
    }
    m_recent[m_older] = number;
    m_older = 1 - m_older;
    return m_folders[number - 1];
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
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == '/')
        --end;
    if (end <= 1)
        return QByteArrayLiteral("/");
    const qsizetype slash = QByteArrayView(path).first(end).lastIndexOf('/');
    const QByteArrayView last = QByteArrayView(path).sliced(slash + 1, end - slash - 1);
    if (last != "." && last != "..") {
        // The folder above, resolved once for all the folders in it; then
        // this one alone is looked at. (A copy: resolving may add folders.)
        const QByteArray above = folder(QByteArrayView(path).first(slash + 1)).real;
        QByteArray candidate = above;
        if (!above.endsWith('/'))
            candidate += '/';
        candidate += last;
        struct ::stat st;
        if (::lstat(candidate.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return candidate; // not there: as written, as it will be made
        path = candidate;
    }
    if (char *real = ::realpath(path.constData(), nullptr)) {
        QByteArray out(real);
        std::free(real);
        return out;
    }
    // A link to what is not there (a disk away): as far as it is there.
    return walk(path);
}
