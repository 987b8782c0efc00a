/*
 * Maps a device number to a Volume: a stable id hashed from the best identity that can be found
 * for the disk, the hashed mount point, and whether its inode numbers can be trusted. The mount
 * table and udev's UUID links are read lazily under one mutex, and answers are cached per device
 * in a process-wide table. Each thread also remembers its last answer, and that memory is dropped
 * whenever the generation counter moves. ForgetVolumes and SetVolumeForTest both move it, and test
 * entries take precedence over everything.
 */
#include "Volumes.h"

#include <QByteArrayList>
#include <QFile>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <cstdio>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// Stored in records: the same on every build and machine (FNV-1a).
quint64 stableHash(QByteArrayView bytes)
{
    // Each byte is XORed in and then multiplied, so the result depends only on the bytes and can
    // be compared across runs.
    quint64 h = 14695981039346656037ULL;
    for (const char c : bytes) {
        h ^= quint8(c);
        h *= 1099511628211ULL;
    }
    return h;
}

struct Mounted
{
    QByteArray mountPoint, type, source;
    bool wholeRoot = false; // the file system's own root, not a bind of a folder in it
};

// mountinfo writes space, tab, newline and backslash as octal escapes.
QByteArray unescaped(const QByteArray &field)
{
    // Most fields have no escape, so they are returned at once.
    if (!field.contains('\\'))
        return field;
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // An escape is a backslash and three octal digits, with the first kept to 0–3 so the value
        // fits a byte: "\040" gives (0<<6)|(4<<3)|0 = 32, a space.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
            out += char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::unordered_map<quint64, Mounted> readMountTable()
{
    std::unordered_map<quint64, Mounted> table;
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return table;
    const QByteArrayList lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // Fields: [2] is major:minor, [3] the root within the file system, [4] the mount point,
        // then optional fields ending at "-", then the type and the source.
        const QByteArrayList f = line.split(' ');
        const qsizetype dash = f.indexOf("-");
        // Optional fields start at index 6, so a "-" before that means a malformed line.
        if (f.size() < 7 || dash < 6 || dash + 2 >= f.size())
            continue;
        const QByteArrayList mm = f[2].split(':');
        if (mm.size() != 2)
            continue;
        const quint64 device = makedev(mm[0].toUInt(), mm[1].toUInt());
        Mounted m{unescaped(f[4]), f[dash + 1], unescaped(f[dash + 2]), f[3] == "/"};
        // A bind mount of a folder does not name the file system's place.
        auto [at, added] = table.emplace(device, m);
        // The first line for a device is kept unless a later one mounts the whole root and the
        // kept one does not. A bind of /home/x listed before the real mount is therefore replaced.
        if (!added && m.wholeRoot && !at->second.wholeRoot)
            at->second = m;
    }
    return table;
}

// UUIDs by the device number of their block device, from udev's links.
std::unordered_map<quint64, QByteArray> readUuids()
{
    std::unordered_map<quint64, QByteArray> uuids;
    DIR *dir = ::opendir("/dev/disk/by-uuid");
    if (!dir)
        return uuids;
    while (const dirent *e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        struct ::stat st;
        // Flags 0 follow the udev symlink, so st_rdev is the block device's number; links to
        // anything else are skipped.
        if (::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0 && S_ISBLK(st.st_mode))
            uuids.emplace(quint64(st.st_rdev), QByteArray(e->d_name));
    }
    ::closedir(dir);
    return uuids;
}

bool isNetwork(const QByteArray &type)
{
    static const QByteArrayList types{"nfs", "nfs4", "cifs", "smb3", "smbfs", "ceph", "glusterfs", "9p", "afs"};
    return types.contains(type) || type == "fuse.sshfs" || type == "fuse.rclone";
}

bool inodesMadeUp(const QByteArray &type)
{
    static const QByteArrayList types{"vfat", "msdos", "umsdos", "exfat", "cifs", "smb3", "smbfs"};
    // Every fuse type counts, whatever it mounts.
    return types.contains(type) || type.startsWith("fuse");
}

// The serial number FAT, exFAT and NTFS keep in their boot sector, where
// this user may read the device (root, or the disk group): what udev would
// name the volume by.
QByteArray bootSerial(const QByteArray &device)
{
    const int fd = ::open(device.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return {};
    char sector[512];
    const bool read = ::pread(fd, sector, sizeof sector, 0) == qint64(sizeof sector);
    ::close(fd);
    // Needs a full sector ending in the boot signature; anything else yields no serial.
    if (!read || quint8(sector[510]) != 0x55 || quint8(sector[511]) != 0xAA)
        return {};
    const auto at = [&sector](int offset, int bytes) { return QByteArray(sector + offset, bytes).toHex(); };
    // The checks run in order, and each prefixes the hex bytes with the format so serials of
    // different formats never collide.
    if (std::memcmp(sector + 3, "EXFAT   ", 8) == 0)
        return "exfat:" + at(100, 4);
    if (std::memcmp(sector + 3, "NTFS    ", 8) == 0)
        return "ntfs:" + at(72, 8);
    if (std::memcmp(sector + 82, "FAT32   ", 8) == 0)
        return "fat:" + at(67, 4);
    if (std::memcmp(sector + 54, "FAT1", 4) == 0)
        return "fat:" + at(39, 4);
    return {};
}

Volume volumeOf(quint64 device, const Mounted *m, const std::unordered_map<quint64, QByteArray> &uuids)
{
    Volume v;
    QByteArray identity;
    // Without a mount entry, the identity is the raw device number, which can differ after a
    // remount.
    if (!m) {
        identity = "device:" + QByteArray::number(device);
    } else {
        v.mountPoint = MountPointHash(m->mountPoint);
        v.inodesStable = !inodesMadeUp(m->type);
        // Starts as the device itself, so the UUID lookup still works when the source is no block
        // device node.
        quint64 block = device;
        bool fromBlockDevice = false;
        struct ::stat st;
        if (m->source.startsWith("/dev/") && ::stat(m->source.constData(), &st) == 0 && S_ISBLK(st.st_mode)) {
            block = quint64(st.st_rdev);
            fromBlockDevice = true;
        }
        struct ::statfs sf;
        QByteArray serial;
        // Order of preference: UUID, boot serial (not for ext, btrfs or xfs), fsid for ext and
        // btrfs, share source, and last the type and mount point.
        if (const auto u = uuids.find(block); u != uuids.end()) {
            identity = "uuid:" + u->second;
        } else if (fromBlockDevice && !m->type.startsWith("ext") && m->type != "btrfs" && m->type != "xfs"
                   && !(serial = bootSerial(m->source)).isEmpty()) {
            identity = "serial:" + serial;
        } else if ((m->type.startsWith("ext") || m->type == "btrfs") && ::statfs(m->mountPoint.constData(), &sf) == 0
                   && (sf.f_fsid.__val[0] || sf.f_fsid.__val[1])) {
            // These derive their fsid from the UUID.
            identity = "fsid:" + m->type + ':' + QByteArray::number(quint32(sf.f_fsid.__val[0]), 16) + ':'
                + QByteArray::number(quint32(sf.f_fsid.__val[1]), 16);
        } else if (isNetwork(m->type)) {
            identity = "share:" + m->type + ':' + m->source;
        } else {
            identity = "at:" + m->type + ':' + m->mountPoint;
        }
    }
    // Carries VolumeIdBit, like the ids SetVolumeForTest makes.
    v.id = stableHash(identity) | VolumeIdBit;
    return v;
}

struct Table
{
    std::mutex lock;
    bool read = false;
    std::unordered_map<quint64, Mounted> mounts;
    std::unordered_map<quint64, QByteArray> uuids;
    std::unordered_map<quint64, Volume> volumes;
    // Looked up before volumes, so a test entry hides a real one.
    std::unordered_map<quint64, Volume> forTest;
};

Table &table()
{
    static Table t;
    return t;
}

// Starts at 1 and only grows, so a thread's fresh Last, at generation 0, never matches.
std::atomic<quint64> generation{1};

} // namespace

quint64 MountPointHash(QByteArrayView path)
{
    // The low bit is set, so a mount point hash is never zero.
    return stableHash(path) | 1;
}

Volume VolumeOfDevice(quint64 device)
{
    struct Last
    {
        quint64 generation = 0, device = 0;
        Volume volume;
    };
    // A hit on the same device and generation skips the lock entirely.
    thread_local Last last;
    const quint64 now = generation.load(std::memory_order_acquire);
    if (last.generation == now && last.device == device)
        return last.volume;
    Table &t = table();
    Volume v;
    {
        std::lock_guard guard(t.lock);
        if (const auto test = t.forTest.find(device); test != t.forTest.end()) {
            v = test->second;
        } else if (const auto known = t.volumes.find(device); known != t.volumes.end()) {
            v = known->second;
        } else {
            // Only an unknown device triggers a reread; cached volumes stay and only mounts and
            // uuids are replaced.
            if (!t.read || !t.mounts.contains(device)) {
                // A device not met yet may be a disk mounted since.
                t.mounts = readMountTable();
                t.uuids = readUuids();
                t.read = true;
            }
            const auto m = t.mounts.find(device);
            v = volumeOf(device, m == t.mounts.end() ? nullptr : &m->second, t.uuids);
            // Even a device with no mount is cached, so it is not read again until ForgetVolumes.
            t.volumes.emplace(device, v);
        }
    }
    last = {now, device, v};
    return v;
}

void ForgetVolumes()
{
    Table &t = table();
    std::lock_guard guard(t.lock);
    // Forces a reread on the next lookup; test entries are kept. Bumping the generation makes
    // every thread's Last stale.
    t.read = false;
    t.volumes.clear();
    generation.fetch_add(1, std::memory_order_acq_rel);
}

void SetVolumeForTest(quint64 device, QByteArrayView identity, QByteArrayView mountPoint, bool inodesStable)
{
    Table &t = table();
    std::lock_guard guard(t.lock);
    // An empty identity removes the test entry, so the real volume shows again.
    if (identity.isEmpty())
        t.forTest.erase(device);
    else
        t.forTest[device] = {stableHash(identity) | VolumeIdBit, MountPointHash(mountPoint), inodesStable};
    generation.fetch_add(1, std::memory_order_acq_rel);
}
