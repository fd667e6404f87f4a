#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/files/DirectoryWalker.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

class QFileSystemWatcher;

namespace velmora {

class Debouncer;

// One announcement of a DirectoryMonitor: the folders whose entries changed
// since the last one.
struct DirectoryChange {
    // 1 for the monitor's first announcement, then one more for each.
    quint64 generation = 0;
    // Folders relative to the monitored root, "/"-separated, "" for the root
    // itself; sorted, each once. A folder that was removed or
    // replaced is listed together with the folder that held it.
    QStringList folders;
    // Found by a timed full rescan rather than reported by a watch.
    bool fromRescan = false;

    bool operator==(const DirectoryChange&) const = default;
};

// Watches a folder tree for changes made by anyone: entries created, removed,
// renamed or touched in any folder of the tree. It watches folders only (one
// watch per folder, none per file), adds the watches of a subtree as soon as
// it appears, and watches a folder again when it was replaced by another of
// the same name. A burst of changes becomes one announcement once the tree has
// been quiet for `debounce` on the monotonic clock.
//
// A folder watch does not report a file rewritten in place, the kernel can
// drop events when its queue overflows, and watches can run out: so the whole
// tree is also walked every `rescanInterval`, and every
// `fallbackRescanInterval` while some folder has no watch (the root missing
// included), and what a walk finds changed is announced.
//
// Symbolic links are never followed. Confined to the thread it was made on
// (asserted in debug builds); `changed` is emitted on that thread. The walks
// run there too, so a big tree belongs on a worker thread.
class DirectoryMonitor : public QObject {
    Q_OBJECT

public:
    struct Options {
        Clock::Duration debounce = std::chrono::milliseconds(300);
        // Zero: no timed rescans while every folder is watched.
        Clock::Duration rescanInterval = std::chrono::seconds(30);
        Clock::Duration fallbackRescanInterval = std::chrono::seconds(2);
        // True for a folder that is to be neither watched nor walked into
        // (hidden folders, for a caller that ignores them). Its appearance
        // and removal are still changes of the folder that holds it.
        std::function<bool(const WalkEntry& folder)> skipFolder;
        // At most this many watches; negative: as many as the system gives.
        int watchLimit = -1;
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
    // Whether a burst is waiting to be announced.
    bool hasPendingChanges() const;
    // Every folder of the tree has a watch (and the root exists).
    bool isWatchingEverything() const;
    int watchCount() const { return int(m_watched.size()); }

    // Walks the whole tree now and announces what changed, at once.
    void rescanNow();

Q_SIGNALS:
    void changed(const velmora::DirectoryChange& change);

private:
    struct Folder {
        FileStamp stamp;
        std::map<QString, FileStamp> entries;
    };

    QString absolute(const QString& relative) const;
    void directoryChanged(const QString& path);
    void announcePending();
    // Lists one folder again; deep also lists every subfolder again.
    void scan(const QString& relative, bool deep, std::set<QString>& changed);
    void forget(const QString& relative, std::set<QString>& changed);
    void watch(const QString& relative, const FileStamp& stamp);
    void unwatch(const QString& relative);
    bool skips(const QString& relative, const QString& name, const FileStamp& stamp) const;
    void scheduleRescan();
    void announce(std::set<QString> folders, bool fromRescan);

    const QString m_root;
    Clock& m_clock;
    const Options m_options;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    std::unique_ptr<Debouncer> m_debouncer;
    bool m_running = false;
    quint64 m_generation = 0;
    // What the last walk saw of every folder it walked into.
    std::map<QString, Folder> m_folders;
    // Watched folders and the identity ("dev:ino") each watch was made for.
    std::map<QString, QString> m_watched;
    // How many watches there were when the system last refused one: no
    // new watch is asked for until one is given back, so the rescans do not
    // ask (and get refused) again for every folder every time.
    std::optional<size_t> m_refusedAt;
    std::set<QString> m_pending;
    Clock::CallId m_rescanCall = 0;
    bool m_rescanIsFallback = false;
};

} // namespace velmora

Q_DECLARE_METATYPE(velmora::DirectoryChange)
