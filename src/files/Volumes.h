#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

// A file system known by what stays when it is mounted again, not by its
// device number: USB disks, FUSE and network mounts get a new one at each
// mount, and two disks used in turn may get the same.
struct Volume
{
    // The file system's identity: its UUID where the system tells it
    // without root (udev's links, ext and btrfs through statfs), else what
    // it is mounted from (a network share), else its type and mount point.
    // The top bit is always set, which no device number has.
    quint64 id = 0;
    // Where it is mounted (a hash of the path).
    quint64 mountPoint = 0;
    // Whether inode numbers survive a remount: not on FAT, exFAT, FUSE or
    // SMB, which make them up as files are looked at.
    bool inodesStable = true;
};

constexpr quint64 VolumeIdBit = quint64(1) << 63;

// The volume a device number is now, from the mount table as read after
// the last ForgetVolumes(). Cheap: one table lookup, cached per thread.
Volume VolumeOfDevice(quint64 device);
// Disks may have come and gone: the mount table is read again when next
// needed. Called before each run, open and refresh.
void ForgetVolumes();

// The hash a mount point is known by.
quint64 MountPointHash(QByteArrayView path);

// Tests: device numbers taken for volumes of these identities, as a disk
// plugged in again under another device would be. An empty identity
// gives the device back to the mount table.
void SetVolumeForTest(quint64 device, QByteArrayView identity, QByteArrayView mountPoint, bool inodesStable = true);
