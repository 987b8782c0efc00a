#pragma once

#include <QByteArray>

#include <vector>

// What happened in a watched folder.
struct FolderEvent
{
    enum Kind {
        Entry,      // an entry of the folder was written, made, moved or removed
        FolderGone, // the folder itself was removed, moved away or unmounted
        Overflow,   // events were lost: anything may have changed
    };
    Kind kind = Entry;
    int id = -1;     // the watch's number of the folder (not with Overflow)
    QByteArray name; // the entry's name (with Entry)
};

// Watches single folders, not trees, for the entries in them changing.
class FolderWatch
{
public:
    enum class Added {
        Watched,
        LimitReached, // the system allows no more watches
        Missing,      // no such folder
        Failed,       // any other refusal (no permission)
    };

    virtual ~FolderWatch() = default;
    // Starts watching `folder`; `id` is set to the number its events carry.
    // Two paths to one folder may share a number.
    virtual Added add(const QByteArray &folder, int &id) = 0;
    virtual void remove(int id) = 0;
    // A descriptor that becomes readable when events wait, -1 when none.
    virtual int descriptor() const = 0;
    // The events waiting, without blocking.
    virtual std::vector<FolderEvent> take() = 0;
};

// Linux inotify.
class InotifyFolderWatch : public FolderWatch
{
public:
    InotifyFolderWatch();
    ~InotifyFolderWatch() override;
    InotifyFolderWatch(const InotifyFolderWatch &) = delete;
    InotifyFolderWatch &operator=(const InotifyFolderWatch &) = delete;

    Added add(const QByteArray &folder, int &id) override;
    void remove(int id) override;
    int descriptor() const override { return m_fd; }
    std::vector<FolderEvent> take() override;

private:
    int m_fd = -1;
};

// Whether `folder` lies on a network or FUSE file system, where changes
// made on other machines or by the daemon raise no events here.
bool IsRemoteFolder(const QByteArray &folder);

// The setting that limits a user's watches, and its value, for telling how
// to raise it.
inline constexpr const char *WatchLimitSetting = "fs.inotify.max_user_watches";
