#include "FolderWatch.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

// Saves by rename, by truncate-and-write and through a temporary file all
// end in one of these; a folder moved or removed ends its watch.
constexpr uint32_t Mask = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM
    | IN_MOVED_TO | IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

} // namespace

InotifyFolderWatch::InotifyFolderWatch() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

InotifyFolderWatch::~InotifyFolderWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

FolderWatch::Added InotifyFolderWatch::add(const QByteArray &folder, int &id)
{
    if (m_fd < 0)
        return errno == EMFILE ? Added::LimitReached : Added::Failed;
    id = ::inotify_add_watch(m_fd, folder.constData(), Mask);
    if (id >= 0)
        return Added::Watched;
    switch (errno) {
    case ENOSPC: return Added::LimitReached;
    case ENOENT:
    case ENOTDIR: return Added::Missing;
    default: return Added::Failed;
    }
}

void InotifyFolderWatch::remove(int id)
{
    if (m_fd >= 0)
        ::inotify_rm_watch(m_fd, id);
}

std::vector<FolderEvent> InotifyFolderWatch::take()
{
    std::vector<FolderEvent> events;
    if (m_fd < 0)
        return events;
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            break; // EAGAIN: nothing more waits
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const struct inotify_event *>(buffer + at);
            at += ssize_t(sizeof(struct inotify_event)) + e->len;
            FolderEvent event;
            event.id = e->wd;
            if (e->mask & IN_Q_OVERFLOW) {
                event.kind = FolderEvent::Overflow;
                event.id = -1;
            } else if (e->mask & (IN_IGNORED | IN_MOVE_SELF)) {
                // IN_IGNORED follows a removal or an unmount; a folder moved
                // away keeps its watch, but no longer at the path watched.
                event.kind = FolderEvent::FolderGone;
            } else if (e->mask & IN_DELETE_SELF) {
                continue; // IN_IGNORED follows
            } else {
                event.name = QByteArray(e->name, qsizetype(::strnlen(e->name, e->len)));
            }
            events.push_back(std::move(event));
        }
    }
    return events;
}

bool IsRemoteFolder(const QByteArray &folder)
{
    struct ::statfs fs {};
    if (::statfs(folder.constData(), &fs) != 0)
        return false;
    // The magic numbers of file systems served elsewhere; FUSE also covers
    // sshfs, rclone and the desktop's gvfs.
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE
    case 0x73757245UL: // Coda
    case 0x5346414FUL: // AFS
    case 0x6B414653UL: // kAFS
    case 0x01021997UL: // 9P
    case 0x47504653UL: // GPFS
    case 0x00C36400UL: // Ceph
    case 0x0BD00BD0UL: // Lustre
        return true;
    default:
        return false;
    }
}
