#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/files/DirectoryWalker.h"
#include "VelmoraBase/files/UniqueFd.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

class QSocketNotifier;

namespace velmora {

// One announcement of a DirectoryMonitor: the folders whose entries changed
// since the last one.
struct DirectoryChange {
    // 1 for the monitor's first announcement, then one more for each.
    quint64 generation = 0;
    // Folders relative to the monitored root, "/"-separated, "" for the root
    // itself; sorted, each once. A folder that was removed or
    // replaced is listed together with the folder that held it.
    QStringList folders;
    // Found by a full rescan (timed, or after the kernel dropped events)
    // rather than reported by a watch.
    bool fromRescan = false;
    // Items of the tree left out because their names are not valid UTF-8, as
    // the monitor knows the tree at this announcement.
    int skippedNames = 0;
    // The folder at the root's path is not the one that was there when the
    // monitor started or last said so: it was moved away, removed or
    // replaced by another folder. A caller holding the root open (a
    // RootAccess) must resolve it again; the monitor itself follows the path.
    bool rootMoved = false;

    bool operator==(const DirectoryChange&) const = default;
};

// Watches a folder tree for changes made by anyone: entries created, removed,
// renamed, touched or written to in any folder of the tree. It watches
// folders only (one inotify watch per folder, none per file), adds the
// watches of a subtree as soon as it appears, and watches a folder again when
// it was replaced by another of the same name.
//
// Each folder waits on its own: a folder's changes are announced once that
// folder has been quiet for `debounce`, and at the latest `maxWait` after its
// first unannounced change, however busy it or its neighbours are. The
// folders that fall due together make one announcement.
//
// When the kernel's event queue overflows, the whole tree is walked at once.
// The whole tree is also walked every `rescanInterval`, and every
// `fallbackRescanInterval` while some folder has no watch (the root missing
// included). When the system refuses watches (fs.inotify.max_user_watches
// reached), that fallback walk backs off, doubling up to
// `fallbackRescanMaxInterval`, and each walk asks for the missing watches
// again. What a walk finds changed is announced.
//
// Items whose names are not valid UTF-8 cannot be named here: they are left
// out, counted and logged (redacted), and folders among them are neither
// watched nor walked into.
//
// Symbolic links are never followed. Confined to the thread it was made on
// (asserted in debug builds); `changed` is emitted on that thread. The walks
// run there too, so a big tree belongs on a worker thread.
class DirectoryMonitor : public QObject {
    Q_OBJECT

public:
    // Adds an inotify watch as inotify_add_watch() does: the watch
    // descriptor, or -1 with errno set.
    using AddWatch = std::function<int(int inotifyFd, const char* path, std::uint32_t mask)>;

    struct Options {
        Clock::Duration debounce = std::chrono::milliseconds(300);
        // Never shorter than `debounce`.
        Clock::Duration maxWait = std::chrono::seconds(1);
        // Zero: no timed rescans while every folder is watched.
        Clock::Duration rescanInterval = std::chrono::seconds(30);
        Clock::Duration fallbackRescanInterval = std::chrono::seconds(2);
        Clock::Duration fallbackRescanMaxInterval = std::chrono::seconds(30);
        // True for a folder that is to be neither watched nor walked into
        // (hidden folders, for a caller that ignores them). Its appearance
        // and removal are still changes of the folder that holds it.
        std::function<bool(const WalkEntry& folder)> skipFolder;
        // At most this many watches; negative: as many as the system gives.
        int watchLimit = -1;
        // Empty: inotify_add_watch().
        AddWatch addWatch;
    };

    DirectoryMonitor(QString root, Clock& clock, Options options, QObject* parent = nullptr);
    ~DirectoryMonitor() override;

    // Walks the tree and adds the watches; the first walk announces nothing.
    // A missing root is watched for by rescans. Calling it again does nothing.
    void start();
    // No announcement after it returns; start() begins afresh.
    void stop();

    bool isRunning() const { return m_running; }
    const QString& root() const { return m_root; }
    quint64 generation() const { return m_generation; }
    // Whether changes are waiting to be announced.
    bool hasPendingChanges() const { return !m_pending.empty(); }
    // Whether the kernel holds notices of the watches not read yet: after a
    // change is made, none left means every notice of it has been taken in.
    bool hasUnreadNotices() const;
    // The folders whose changes are waiting, sorted.
    QStringList pendingFolders() const;
    // Every folder of the tree has a watch (and the root exists).
    bool isWatchingEverything() const;
    int watchCount() const { return int(m_watched.size()); }
    // Items left out of the tree as the monitor knows it, for names that are
    // not valid UTF-8.
    int skippedNames() const;

    // Walks the whole tree now and announces what changed, at once.
    void rescanNow();

Q_SIGNALS:
    void changed(const velmora::DirectoryChange& change);

private:
    struct Folder {
        FileStamp stamp;
        std::map<QString, FileStamp> entries;
        int skippedNames = 0;
    };
    struct Watch {
        int descriptor = -1;
        // The identity ("dev:ino") of the folder the watch was made for.
        QString identity;
    };
    struct Pending {
        Clock::TimePoint first;
        Clock::TimePoint last;
    };

    QString absolute(const QString& relative) const;
    void readEvents();
    void folderChanged(const QString& relative);
    Clock::TimePoint dueOf(const Pending& pending) const;
    // Waits for the earliest pending folder.
    void scheduleAnnouncement();
    void scheduleAnnouncementAt(Clock::TimePoint due);
    void announceDue();
    void walkAll(bool retryWatches);
    void overflowed();
    // Lists one folder again; deep also lists every subfolder again.
    void scan(const QString& relative, bool deep, std::set<QString>& changed);
    void forget(const QString& relative, std::set<QString>& changed);
    void watch(const QString& relative, const FileStamp& stamp);
    void unwatch(const QString& relative);
    bool ensureInotify();
    bool skips(const QString& relative, const QString& name, const FileStamp& stamp) const;
    void scheduleRescan();
    void announce(std::set<QString> folders, bool fromRescan);
    // The identity ("dev:ino") of the folder the root's path names now, or
    // empty when there is none.
    QString currentRootIdentity() const;

    const QString m_root;
    Clock& m_clock;
    const Options m_options;
    UniqueFd m_inotify;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_running = false;
    quint64 m_generation = 0;
    // What the last walk saw of every folder it walked into.
    std::map<QString, Folder> m_folders;
    std::map<QString, Watch> m_watched;
    // Which folder each watch descriptor stands for.
    std::map<int, QString> m_byDescriptor;
    // How many watches there were when the system (or watchLimit) last
    // refused one: no new watch is asked for until one is given back or the
    // next full walk, so the scans do not ask (and get refused) again for
    // every folder every time.
    std::optional<size_t> m_refusedAt;
    // A refusal was logged and every folder has not been watched since.
    bool m_refusalLogged = false;
    std::map<QString, Pending> m_pending;
    Clock::CallId m_announceCall = 0;
    Clock::TimePoint m_announceDue;
    Clock::CallId m_rescanCall = 0;
    bool m_rescanIsFallback = false;
    Clock::Duration m_fallbackInterval;
    // When the last walk after an overflow ran; one waits for another.
    std::optional<Clock::TimePoint> m_lastOverflowWalk;
    Clock::CallId m_overflowCall = 0;
    // The folder at the root's path as last seen (empty: none).
    QString m_rootIdentity;
};

} // namespace velmora

Q_DECLARE_METATYPE(velmora::DirectoryChange)
