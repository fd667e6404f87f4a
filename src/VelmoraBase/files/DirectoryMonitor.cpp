#include "VelmoraBase/files/DirectoryMonitor.h"

#include "VelmoraBase/concurrency/Debouncer.h"

#include <QDir>
#include <QFileSystemWatcher>
#include <QThread>

#include <algorithm>
#include <optional>

namespace velmora {

namespace {

QString join(const QString& relative, const QString& name)
{
    return relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
}

QString parentOf(const QString& relative)
{
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : relative.left(slash);
}

bool isInside(const QString& relative, const QString& folder)
{
    return folder.isEmpty() || relative == folder
        || (relative.startsWith(folder) && relative.size() > folder.size()
            && relative[folder.size()] == u'/');
}

// Which item a path holds. The birth time tells a new folder from a removed
// one whose inode number the file system gave out again.
QString identityOf(const FileStamp& stamp)
{
    return stamp.creationNs ? stamp.identity() + QLatin1Char(':') + QString::number(*stamp.creationNs)
                            : stamp.identity();
}

// A subfolder counts as the same entry while it is the same folder: changes
// inside it are its own folder's changes, not its parent's.
bool sameEntry(const FileStamp& a, const FileStamp& b)
{
    if (a.kind == FileStamp::Kind::directory && b.kind == FileStamp::Kind::directory)
        return identityOf(a) == identityOf(b);
    return a == b;
}

bool sameEntries(const std::map<QString, FileStamp>& a, const std::map<QString, FileStamp>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](const auto& x, const auto& y) { return x.first == y.first && sameEntry(x.second, y.second); });
}

} // namespace

DirectoryMonitor::DirectoryMonitor(QString root, Clock& clock, Options options, QObject* parent)
    : QObject(parent), m_root(QDir::cleanPath(root)), m_clock(clock), m_options(std::move(options))
{
}

DirectoryMonitor::~DirectoryMonitor()
{
    stop();
}

void DirectoryMonitor::start()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (m_running)
        return;
    m_running = true;
    m_watcher = std::make_unique<QFileSystemWatcher>();
    connect(
        m_watcher.get(), &QFileSystemWatcher::directoryChanged, this, &DirectoryMonitor::directoryChanged);
    m_debouncer = std::make_unique<Debouncer>(m_clock, m_options.debounce, [this] { announcePending(); });
    std::set<QString> firstWalk;
    scan(QString(), true, firstWalk);
    scheduleRescan();
}

void DirectoryMonitor::stop()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!m_running)
        return;
    m_running = false;
    if (m_rescanCall != 0)
        m_clock.cancel(std::exchange(m_rescanCall, 0));
    m_debouncer.reset();
    if (m_watcher)
        m_watcher->disconnect(this);
    m_watcher.reset();
    m_folders.clear();
    m_watched.clear();
    m_refusedAt.reset();
    m_pending.clear();
}

bool DirectoryMonitor::hasPendingChanges() const
{
    return m_debouncer && m_debouncer->isPending();
}

bool DirectoryMonitor::isWatchingEverything() const
{
    // Every folder the walks know has its watch; no root, nothing to watch.
    return m_running && m_folders.contains(QString()) && m_watched.size() == m_folders.size();
}

QString DirectoryMonitor::absolute(const QString& relative) const
{
    return relative.isEmpty() ? m_root : m_root + QLatin1Char('/') + relative;
}

void DirectoryMonitor::directoryChanged(const QString& path)
{
    if (!m_running)
        return;
    const QString cleaned = QDir::cleanPath(path);
    QString relative;
    if (cleaned != m_root) {
        if (!cleaned.startsWith(m_root + QLatin1Char('/')))
            return;
        relative = cleaned.mid(m_root.size() + 1);
    }
    m_pending.insert(relative);
    m_debouncer->trigger();
}

void DirectoryMonitor::announcePending()
{
    if (!m_running)
        return;
    std::set<QString> changed;
    const std::set<QString> pending = std::exchange(m_pending, {});
    // Parents come before their subfolders, so a subfolder that went away
    // with its parent is already forgotten when its turn comes.
    for (const QString& folder : pending) {
        // Reported even when the listing looks the same again: an entry may
        // have come and gone within the burst.
        changed.insert(folder);
        if (folder.isEmpty() || m_folders.contains(folder))
            scan(folder, false, changed);
    }
    announce(std::move(changed), false);
    scheduleRescan();
}

void DirectoryMonitor::rescanNow()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!m_running)
        return;
    std::set<QString> changed;
    scan(QString(), true, changed);
    announce(std::move(changed), true);
    scheduleRescan();
}

bool DirectoryMonitor::skips(const QString& relative, const QString& name, const FileStamp& stamp) const
{
    if (stamp.kind != FileStamp::Kind::directory)
        return true;
    if (!m_options.skipFolder)
        return false;
    const QString path = join(relative, name);
    return m_options.skipFolder(WalkEntry { path, name, int(path.count(QLatin1Char('/'))), stamp });
}

void DirectoryMonitor::scan(const QString& relative, bool deep, std::set<QString>& changed)
{
    const QString path = absolute(relative);
    // The folder's items, without going into its subfolders.
    DirectoryWalkOptions shallow;
    shallow.prune = [](const WalkEntry&) { return true; };
    // The root may be reached through a link; nothing below it is.
    const auto stamp = FileStamp::read(path, relative.isEmpty());
    std::optional<DirectoryWalkResult> listing;
    if (stamp && stamp->kind == FileStamp::Kind::directory) {
        if (auto walked = DirectoryWalker::walk(path, shallow))
            listing = std::move(*walked);
    }
    const auto known = m_folders.find(relative);
    if (!listing) {
        // Gone, replaced by something else, or unreadable.
        if (known != m_folders.end()) {
            forget(relative, changed);
            if (!relative.isEmpty())
                changed.insert(parentOf(relative));
        }
        return;
    }

    Folder fresh { *stamp, {} };
    for (const WalkEntry& entry : listing->entries) {
        if (entry.depth == 0)
            fresh.entries.emplace(entry.name, entry.stamp);
    }

    std::map<QString, FileStamp> before;
    if (known != m_folders.end()) {
        if (identityOf(known->second.stamp) != identityOf(*stamp)) {
            // Another folder under the same name: nothing of the old one holds.
            forget(relative, changed);
        } else {
            before = std::move(known->second.entries);
        }
    }
    const bool wasKnown = m_folders.contains(relative);
    if (!wasKnown || !sameEntries(before, fresh.entries))
        changed.insert(relative);

    // Subfolders that went away or were replaced.
    for (const auto& [name, old] : before) {
        if (skips(relative, name, old))
            continue;
        const auto now = fresh.entries.find(name);
        if (now == fresh.entries.end() || skips(relative, name, now->second) || !sameEntry(old, now->second))
            forget(join(relative, name), changed);
    }

    m_folders[relative] = fresh;
    watch(relative, *stamp);

    for (const auto& [name, entry] : fresh.entries) {
        if (skips(relative, name, entry))
            continue;
        const QString child = join(relative, name);
        const bool childKnown = m_folders.contains(child);
        // A new folder may have filled before its watch was added: walk it all.
        if (deep || !childKnown)
            scan(child, true, changed);
    }
}

void DirectoryMonitor::forget(const QString& relative, std::set<QString>& changed)
{
    for (auto it = m_folders.lower_bound(relative); it != m_folders.end();) {
        if (!isInside(it->first, relative)) {
            // Siblings that sort between (a "a b" before "a/b") are skipped over.
            if (!it->first.startsWith(relative))
                break;
            ++it;
            continue;
        }
        changed.insert(it->first);
        unwatch(it->first);
        it = m_folders.erase(it);
    }
}

void DirectoryMonitor::watch(const QString& relative, const FileStamp& stamp)
{
    const QString identity = identityOf(stamp);
    const auto watched = m_watched.find(relative);
    if (watched != m_watched.end()) {
        if (watched->second == identity)
            return;
        unwatch(relative);
    }
    if (m_options.watchLimit >= 0 && m_watched.size() >= size_t(m_options.watchLimit))
        return;
    if (m_refusedAt && m_watched.size() >= *m_refusedAt)
        return;
    // Fails when the system's watches ran out (or the folder just went away):
    // the timed rescans cover the folder then.
    const QString path = absolute(relative);
    if (!m_watcher->addPath(path)) {
        const auto still = FileStamp::read(path, relative.isEmpty());
        if (still && still->kind == FileStamp::Kind::directory)
            m_refusedAt = m_watched.size();
        return;
    }
    m_watched.emplace(relative, identity);
}

void DirectoryMonitor::unwatch(const QString& relative)
{
    if (m_watched.erase(relative) == 0)
        return;
    m_watcher->removePath(absolute(relative));
    m_refusedAt.reset();
}

void DirectoryMonitor::scheduleRescan()
{
    if (!m_running)
        return;
    const bool fallback = !isWatchingEverything();
    if (m_rescanCall != 0) {
        // A burst of events must not keep postponing the next walk.
        if (fallback == m_rescanIsFallback)
            return;
        m_clock.cancel(std::exchange(m_rescanCall, 0));
    }
    const Clock::Duration interval = fallback ? m_options.fallbackRescanInterval : m_options.rescanInterval;
    if (interval <= Clock::Duration::zero())
        return;
    m_rescanIsFallback = fallback;
    m_rescanCall = m_clock.callAfter(interval, this, [this] {
        m_rescanCall = 0;
        rescanNow();
    });
}

void DirectoryMonitor::announce(std::set<QString> folders, bool fromRescan)
{
    if (folders.empty())
        return;
    DirectoryChange change;
    change.generation = ++m_generation;
    change.fromRescan = fromRescan;
    for (const QString& folder : folders)
        change.folders.append(folder);
    Q_EMIT changed(change);
}

} // namespace velmora
