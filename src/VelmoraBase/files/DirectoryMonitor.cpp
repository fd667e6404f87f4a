#include "VelmoraBase/files/DirectoryMonitor.h"

#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QDir>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <vector>

namespace velmora {

namespace {

// Entries created, removed, moved, written to or touched, and the folder
// itself removed or moved away. Events of files that are unlinked but still
// open are not wanted.
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY
    | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// Reads per wake-up: a storm of events must not keep the thread from its
// timers; the notifier wakes us again for the rest.
constexpr int kReadsPerWake = 16;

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

qint64 wholeSeconds(Clock::Duration duration)
{
    return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
}

} // namespace

DirectoryMonitor::DirectoryMonitor(QString root, Clock& clock, Options options, QObject* parent)
    : QObject(parent)
    , m_root(QDir::cleanPath(root))
    , m_clock(clock)
    , m_options(std::move(options))
    , m_fallbackInterval(m_options.fallbackRescanInterval)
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
    m_fallbackInterval = m_options.fallbackRescanInterval;
    ensureInotify();
    m_rootIdentity = currentRootIdentity();
    std::set<QString> firstWalk;
    scan(QString(), true, firstWalk);
    scheduleRescan();
}

QString DirectoryMonitor::currentRootIdentity() const
{
    const auto stamp = FileStamp::read(m_root, true);
    if (!stamp || stamp->kind != FileStamp::Kind::directory)
        return {};
    return stamp->identity();
}

void DirectoryMonitor::stop()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!m_running)
        return;
    m_running = false;
    for (Clock::CallId* call : { &m_rescanCall, &m_announceCall, &m_overflowCall }) {
        if (*call != 0)
            m_clock.cancel(std::exchange(*call, 0));
    }
    m_notifier.reset();
    m_inotify.reset();
    m_folders.clear();
    m_watched.clear();
    m_byDescriptor.clear();
    m_refusedAt.reset();
    m_refusalLogged = false;
    m_pending.clear();
    m_lastOverflowWalk.reset();
}

QStringList DirectoryMonitor::pendingFolders() const
{
    QStringList folders;
    for (const auto& [folder, pending] : m_pending)
        folders.append(folder);
    return folders;
}

bool DirectoryMonitor::isWatchingEverything() const
{
    // Every folder the walks know has its watch; no root, nothing to watch.
    return m_running && m_folders.contains(QString()) && m_watched.size() == m_folders.size();
}

bool DirectoryMonitor::hasUnreadNotices() const
{
    int unread = 0;
    return m_inotify && ::ioctl(m_inotify.get(), FIONREAD, &unread) == 0 && unread > 0;
}

int DirectoryMonitor::skippedNames() const
{
    int count = 0;
    for (const auto& [relative, folder] : m_folders)
        count += folder.skippedNames;
    return count;
}

QString DirectoryMonitor::absolute(const QString& relative) const
{
    return relative.isEmpty() ? m_root : m_root + QLatin1Char('/') + relative;
}

bool DirectoryMonitor::ensureInotify()
{
    if (m_inotify)
        return true;
    UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd) {
        // Out of inotify instances (fs.inotify.max_user_instances): the
        // walks cover the tree, and the next full walk asks again.
        if (!m_refusalLogged) {
            TROVLOG_WARNING(Trovlog::general,
                "DirectoryMonitor: no inotify instance (errno %d, fs.inotify.max_user_instances); walking %s "
                "instead",
                errno, m_root);
            m_refusalLogged = true;
        }
        return false;
    }
    m_inotify = std::move(fd);
    m_notifier = std::make_unique<QSocketNotifier>(m_inotify.get(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &DirectoryMonitor::readEvents);
    return true;
}

void DirectoryMonitor::readEvents()
{
    if (!m_running || !m_inotify)
        return;
    bool overflow = false;
    std::vector<char> buffer(64 * 1024);
    for (int read = 0; read < kReadsPerWake; ++read) {
        const ssize_t size = ::read(m_inotify.get(), buffer.data(), buffer.size());
        if (size < 0 && errno == EINTR)
            continue;
        if (size <= 0)
            break; // EAGAIN: all read
        for (ssize_t offset = 0; offset + ssize_t(sizeof(inotify_event)) <= size;) {
            inotify_event event;
            std::memcpy(&event, buffer.data() + offset, sizeof event);
            const char* eventName = buffer.data() + offset + sizeof(inotify_event);
            offset += ssize_t(sizeof(inotify_event) + event.len);
            // A staging file of ours (AtomicFile, a file system probe), made
            // and then renamed or removed: no change of the folder's items by
            // itself, and the file it becomes shows under its own name.
            if (event.len > 0 && !(event.mask & (IN_IGNORED | IN_ISDIR | IN_Q_OVERFLOW))
                && AtomicFile::isStagingName(PosixFile::decode(QByteArray(eventName))))
                continue;
            if (event.mask & IN_Q_OVERFLOW) {
                overflow = true;
                continue;
            }
            const auto found = m_byDescriptor.find(event.wd);
            if (found == m_byDescriptor.end())
                continue; // a watch given up since
            const QString relative = found->second;
            if (event.mask & IN_IGNORED) {
                // The kernel ended the watch: the folder is gone (or its
                // file system was unmounted). The scan finds out which.
                m_byDescriptor.erase(found);
                const auto watched = m_watched.find(relative);
                if (watched != m_watched.end() && watched->second.descriptor == event.wd) {
                    m_watched.erase(watched);
                    m_refusedAt.reset();
                }
            }
            folderChanged(relative);
        }
    }
    if (overflow)
        overflowed();
}

void DirectoryMonitor::folderChanged(const QString& relative)
{
    const Clock::TimePoint now = m_clock.monotonicNow();
    const auto [pending, added] = m_pending.try_emplace(relative, Pending { now, now });
    if (!added)
        pending->second.last = now;
    // A folder's due time only moves later, so the call waiting for the
    // earliest one stays right unless this folder is new and due earlier.
    const Clock::TimePoint due = dueOf(pending->second);
    if (m_announceCall == 0 || due < m_announceDue)
        scheduleAnnouncementAt(due);
}

Clock::TimePoint DirectoryMonitor::dueOf(const Pending& pending) const
{
    const Clock::Duration maxWait = std::max(m_options.maxWait, m_options.debounce);
    return std::min(pending.last + m_options.debounce, pending.first + maxWait);
}

void DirectoryMonitor::scheduleAnnouncement()
{
    if (m_announceCall != 0)
        m_clock.cancel(std::exchange(m_announceCall, 0));
    if (!m_running || m_pending.empty())
        return;
    Clock::TimePoint due = Clock::TimePoint::max();
    for (const auto& [folder, pending] : m_pending)
        due = std::min(due, dueOf(pending));
    scheduleAnnouncementAt(due);
}

void DirectoryMonitor::scheduleAnnouncementAt(Clock::TimePoint due)
{
    if (m_announceCall != 0)
        m_clock.cancel(std::exchange(m_announceCall, 0));
    m_announceDue = due;
    const Clock::Duration delay = std::max(Clock::Duration::zero(), due - m_clock.monotonicNow());
    m_announceCall = m_clock.callAfter(delay, this, [this] {
        m_announceCall = 0;
        announceDue();
    });
}

void DirectoryMonitor::announceDue()
{
    if (!m_running)
        return;
    const Clock::TimePoint now = m_clock.monotonicNow();
    std::vector<QString> due;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (dueOf(it->second) <= now) {
            due.push_back(it->first);
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    std::set<QString> changed;
    // Parents come before their subfolders, so a subfolder that went away
    // with its parent is already forgotten when its turn comes.
    for (const QString& folder : due) {
        // Reported even when the listing looks the same again: an entry may
        // have come and gone, or a file been written and put back, meanwhile.
        changed.insert(folder);
        if (folder.isEmpty() || m_folders.contains(folder))
            scan(folder, false, changed);
    }
    announce(std::move(changed), false);
    scheduleAnnouncement();
    scheduleRescan();
}

void DirectoryMonitor::rescanNow()
{
    Q_ASSERT(thread() == QThread::currentThread());
    walkAll(true);
    scheduleRescan();
}

void DirectoryMonitor::walkAll(bool retryWatches)
{
    if (!m_running)
        return;
    if (retryWatches) {
        // Watches may have been given back, or the limit raised, since the
        // last refusal: ask again, once.
        m_refusedAt.reset();
    }
    std::set<QString> changed;
    scan(QString(), true, changed);
    if (isWatchingEverything() && m_refusalLogged) {
        TROVLOG_INFO(Trovlog::general, "DirectoryMonitor: every folder of %s is watched again", m_root);
        m_refusalLogged = false;
    }
    announce(std::move(changed), true);
}

void DirectoryMonitor::overflowed()
{
    if (m_overflowCall != 0)
        return; // a walk is already on its way
    const Clock::TimePoint now = m_clock.monotonicNow();
    const auto walk = [this] {
        m_lastOverflowWalk = m_clock.monotonicNow();
        TROVLOG_WARNING(Trovlog::general,
            "DirectoryMonitor: the inotify queue overflowed (fs.inotify.max_queued_events); walking %s",
            m_root);
        walkAll(true);
        scheduleRescan();
    };
    // In a storm that keeps overflowing the queue, one walk per debounce.
    if (m_lastOverflowWalk && now - *m_lastOverflowWalk < m_options.debounce) {
        m_overflowCall
            = m_clock.callAfter(*m_lastOverflowWalk + m_options.debounce - now, this, [this, walk] {
                  m_overflowCall = 0;
                  if (m_running)
                      walk();
              });
        return;
    }
    walk();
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
    // The folder's items, without going into its subfolders. Names left out
    // are logged here, once when they appear, not at every walk.
    DirectoryWalkOptions shallow;
    shallow.prune = [](const WalkEntry&) { return true; };
    shallow.logSkippedNames = false;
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

    Folder fresh { *stamp, {}, int(listing->skipped.size()) };
    for (const WalkEntry& entry : listing->entries) {
        if (entry.depth == 0)
            fresh.entries.emplace(entry.name, entry.stamp);
    }

    std::map<QString, FileStamp> before;
    int skippedBefore = 0;
    if (known != m_folders.end()) {
        if (identityOf(known->second.stamp) != identityOf(*stamp)) {
            // Another folder under the same name: nothing of the old one holds.
            forget(relative, changed);
        } else {
            before = std::move(known->second.entries);
            skippedBefore = known->second.skippedNames;
        }
    }
    const bool wasKnown = m_folders.contains(relative);
    if (!wasKnown || !sameEntries(before, fresh.entries) || skippedBefore != fresh.skippedNames)
        changed.insert(relative);
    if (fresh.skippedNames > skippedBefore) {
        TROVLOG_WARNING(Trovlog::general, "DirectoryMonitor: %d items left out of %s: names not valid UTF-8",
            fresh.skippedNames, path);
    }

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
        // What its watch said is part of this change.
        m_pending.erase(it->first);
        it = m_folders.erase(it);
    }
}

void DirectoryMonitor::watch(const QString& relative, const FileStamp& stamp)
{
    const QString identity = identityOf(stamp);
    const auto watched = m_watched.find(relative);
    if (watched != m_watched.end()) {
        if (watched->second.identity == identity)
            return;
        unwatch(relative);
    }
    if (m_refusedAt && m_watched.size() >= *m_refusedAt)
        return;
    if (m_options.watchLimit >= 0 && m_watched.size() >= size_t(m_options.watchLimit)) {
        m_refusedAt = m_watched.size();
        return;
    }
    if (!ensureInotify()) {
        m_refusedAt = m_watched.size();
        return;
    }
    // The root may be reached through a link; nothing below it is.
    const std::uint32_t mask = kFolderEvents | (relative.isEmpty() ? 0 : IN_DONT_FOLLOW);
    const QString path = absolute(relative);
    const QByteArray encoded = PosixFile::encode(path);
    const int descriptor = m_options.addWatch
        ? m_options.addWatch(m_inotify.get(), encoded.constData(), mask)
        : ::inotify_add_watch(m_inotify.get(), encoded.constData(), mask);
    if (descriptor < 0) {
        const int error = errno;
        // Fails when the system's watches ran out (or the folder just went
        // away): the timed walks cover the folder then.
        const auto still = FileStamp::read(path, relative.isEmpty());
        if (still && still->kind == FileStamp::Kind::directory) {
            m_refusedAt = m_watched.size();
            if (!m_refusalLogged) {
                TROVLOG_WARNING(Trovlog::general,
                    "DirectoryMonitor: a folder watch was refused (errno %d, fs.inotify.max_user_watches) "
                    "after %d watches; walking %s every %lld to %lld s instead",
                    error, int(m_watched.size()), m_root, wholeSeconds(m_options.fallbackRescanInterval),
                    wholeSeconds(m_options.fallbackRescanMaxInterval));
                m_refusalLogged = true;
            }
        }
        return;
    }
    // The kernel gives one watch per folder: a folder that moved inside the
    // tree still holds the watch of its old name until the walk of its old
    // parent forgets that name. The watch now stands for the new one.
    const auto previous = m_byDescriptor.find(descriptor);
    if (previous != m_byDescriptor.end() && previous->second != relative)
        m_watched.erase(previous->second);
    m_byDescriptor[descriptor] = relative;
    m_watched[relative] = Watch { descriptor, identity };
}

void DirectoryMonitor::unwatch(const QString& relative)
{
    const auto watched = m_watched.find(relative);
    if (watched == m_watched.end())
        return;
    const int descriptor = watched->second.descriptor;
    m_watched.erase(watched);
    const auto owner = m_byDescriptor.find(descriptor);
    if (owner != m_byDescriptor.end() && owner->second == relative) {
        m_byDescriptor.erase(owner);
        if (m_inotify)
            ::inotify_rm_watch(m_inotify.get(), descriptor);
    }
    m_refusedAt.reset();
}

void DirectoryMonitor::scheduleRescan()
{
    if (!m_running)
        return;
    const bool fallback = !isWatchingEverything();
    // The back-off lasts while watches are refused.
    if (!fallback || !m_refusedAt)
        m_fallbackInterval = m_options.fallbackRescanInterval;
    if (m_rescanCall != 0) {
        // A burst of events must not keep postponing the next walk.
        if (fallback == m_rescanIsFallback)
            return;
        m_clock.cancel(std::exchange(m_rescanCall, 0));
    }
    const Clock::Duration interval = fallback ? m_fallbackInterval : m_options.rescanInterval;
    if (interval <= Clock::Duration::zero())
        return;
    m_rescanIsFallback = fallback;
    m_rescanCall = m_clock.callAfter(interval, this, [this] {
        m_rescanCall = 0;
        const bool wasFallback = m_rescanIsFallback;
        walkAll(true);
        if (wasFallback && m_refusedAt && !isWatchingEverything()) {
            // Still short of watches: each walk costs as much as the tree is
            // big, so the next one waits longer.
            m_fallbackInterval = std::min(m_fallbackInterval * 2,
                std::max(m_options.fallbackRescanInterval, m_options.fallbackRescanMaxInterval));
        }
        scheduleRescan();
    });
}

void DirectoryMonitor::announce(std::set<QString> folders, bool fromRescan)
{
    // Every pass compares the folder the path names with the one seen last.
    const QString rootIdentity = currentRootIdentity();
    const bool rootMoved = rootIdentity != m_rootIdentity;
    if (rootMoved) {
        TROVLOG_WARNING(Trovlog::general, "DirectoryMonitor: the folder at %s moved or was replaced", m_root);
        m_rootIdentity = rootIdentity;
        folders.insert(QString());
    }
    if (folders.empty())
        return;
    DirectoryChange change;
    change.rootMoved = rootMoved;
    change.generation = ++m_generation;
    change.fromRescan = fromRescan;
    change.skippedNames = skippedNames();
    for (const QString& folder : folders)
        change.folders.append(folder);
    Q_EMIT changed(change);
}

} // namespace velmora
