/*
 * Keeps one recognition session warm between dictations and lends it out under a lease identified
 * by a random id. A checkout only reserves the entry; the session is created when the lease first
 * warms up or recognises, after any earlier session has exited. Closing the lease either starts an
 * idle timer or evicts the entry. An eviction unhooks the entry at once and appends its shutdown
 * to a chain of drain tasks. Since work suspends in between, code that resumes compares entry and
 * ids again before it changes shared state.
 */
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraTrovik/recognition/ShortDictationPreparedRecognitionSession.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace velmora {

namespace {

// The cap of 3.1536e9 seconds gives about 3.15e18 nanoseconds, which fits the signed 64-bit limit
// of about 9.22e18.
Clock::Duration durationOf(double seconds)
{
    // Beyond a century the timer would never matter; keep clear of overflow.
    const double capped = std::min(std::max(seconds, 0.0), 100.0 * 365 * 24 * 3600);
    return Clock::Duration(static_cast<qint64>(capped * 1e9));
}

// Resolves links so that two spellings of one path compare equal. For a missing path only the
// direct parent is resolved; if that fails too, the absolute path is returned with its links
// unresolved. realpath allocates its result, so each successful call is paired with a free.
QString resolvedPath(const QString& path)
{
    char* resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!resolved) {
        // A path that does not exist yet: resolve what does exist above it.
        const QFileInfo info(path);
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath())
            return info.absoluteFilePath();
        char* parentResolved = ::realpath(QFile::encodeName(parent).constData(), nullptr);
        if (!parentResolved)
            return info.absoluteFilePath();
        QString out = QFile::decodeName(parentResolved) + QLatin1Char('/') + info.fileName();
        std::free(parentResolved);
        return out;
    }
    QString out = QFile::decodeName(resolved);
    std::free(resolved);
    return out;
}

// Joins the path and the node's metadata, so replacing or rewriting a file changes the text even
// when name and size stay the same. File contents are not read.
QString nodeIdentity(const QString& path, const struct stat& st)
{
    return QStringLiteral("%1|%2|%3|%4|%5.%6|%7.%8")
        .arg(path)
        .arg(static_cast<qint32>(st.st_dev))
        .arg(static_cast<quint64>(st.st_ino))
        .arg(static_cast<qint64>(st.st_size))
        .arg(static_cast<qint64>(st.st_mtim.tv_sec))
        .arg(static_cast<qint64>(st.st_mtim.tv_nsec))
        .arg(static_cast<qint64>(st.st_ctim.tv_sec))
        .arg(static_cast<qint64>(st.st_ctim.tv_nsec));
}

} // namespace

// State of one pooled session, shared by the pool, its leases and the drain that ends it, so it
// outlives its removal from the pool. An empty leaseID means idle. The session stays null until a
// lease needs it, and creation is set only while that is under way.
struct ShortDictationWarmRecognizerPool::Entry {
    Key key;
    Factory factory;
    std::optional<quint64> estimatedPeakResidentBytes;
    PreparedSessionPtr session;
    std::optional<Creation> creation;
    std::optional<QUuid> leaseID;
    // The live lease has begun closing; its release is on its way.
    bool leaseClosing = false;
};

// The session a caller sees: it forwards to the pooled one, but only while its id is still the
// entry's leaseID. After an eviction it answers with a fallback. It can be closed once, and the
// first close decides whether the session stays warm.
class ShortDictationWarmRecognizerPool::Lease final : public ShortDictationPreparedRecognitionSession,
                                                      public std::enable_shared_from_this<Lease> {
public:
    Lease(ShortDictationWarmRecognizerPool* pool, std::shared_ptr<Entry> entry, QUuid id)
        : m_pool(pool), m_clock(pool->m_clock), m_entry(std::move(entry)), m_id(id)
    {
    }

    ~Lease() override
    {
        if (m_finished)
            return;
        // Dropped without closing: the session must not stay warm.
        if (m_entry->leaseID == m_id)
            m_entry->leaseClosing = true;
        if (m_startup)
            m_startup->cancel();
        // The task captures copies, not this, because the lease is gone when it runs. Capturing
        // the hold keeps it alive until the release has ended.
        spawnTask([pool = m_pool, entry = m_entry, id = m_id, hold = m_hold](CancellationToken) -> QCoro::Task<> {
            if (!pool)
                co_return;
            auto releasing = pool->release(entry, id, false);
            co_await std::move(releasing);
        });
    }

    bool isReadyForRecognition() const override
    {
        return !m_finished && m_pool && m_pool->m_entry == m_entry && m_entry->session
            && m_entry->session->isReadyForRecognition();
    }

    // The live session's own figure goes before the estimate given at checkout, which serves until
    // a session exists or when it has none.
    std::optional<quint64> estimatedPeakResidentBytes() const override
    {
        if (m_entry->session) {
            if (auto own = m_entry->session->estimatedPeakResidentBytes())
                return own;
        }
        return m_entry->estimatedPeakResidentBytes;
    }

    void warmUp() override
    {
        if (m_finished || m_startup)
            return;
        // A weak pointer lets the lease be dropped while the session is still being created; a
        // strong one would delay its destructor, and with it the release.
        std::weak_ptr<Lease> weak = weak_from_this();
        m_startup = spawnTask(
            [weak, pool = m_pool, entry = m_entry, id = m_id](CancellationToken token) -> QCoro::Task<> {
                if (!pool || token.isCancelled())
                    co_return;
                auto obtaining = pool->resource(entry, id);
                PreparedSessionPtr session = co_await std::move(obtaining);
                auto self = weak.lock();
                if (!session || !self || self->m_finished || token.isCancelled())
                    co_return;
                // The hold is handed over before the backend starts, so it covers the processes
                // that warmUp() launches.
                if (self->m_hold)
                    session->deferStructureWarmupUntilExit(self->m_hold);
                session->warmUp();
            });
    }

    QCoro::Task<ShortDictationPreparedRecognitionResult> recognize(
        ShortDictationRecognitionRequest request, PartialCallback onPartial) override
    {
        using Result = ShortDictationPreparedRecognitionResult;
        // Keeps the lease alive across the suspensions below, even if the caller drops its pointer
        // meanwhile.
        auto self = shared_from_this();
        if (m_finished)
            co_return Result::fallbackRequired();
        // A deadline equal to the current time counts as passed, and no session is created for it.
        if (request.deadlineUptime && *request.deadlineUptime <= m_clock.monotonicSeconds())
            co_return Result::fallbackRequired();
        if (!m_pool)
            co_return Result::fallbackRequired();
        auto obtaining = m_pool->resource(m_entry, m_id);
        PreparedSessionPtr session = co_await std::move(obtaining);
        if (!session || m_finished)
            co_return Result::fallbackRequired();
        if (m_hold)
            session->deferStructureWarmupUntilExit(m_hold);
        auto recognizing = session->recognize(std::move(request), std::move(onPartial));
        Result result = co_await std::move(recognizing);
        // A late answer must not count once the lease lost its entry.
        if (m_finished || !m_pool || m_pool->m_entry != m_entry || m_entry->leaseID != m_id)
            co_return Result::fallbackRequired();
        co_return result;
    }

    void shutdown() override { beginClosing(false); }

    void deferStructureWarmupUntilExit(std::shared_ptr<StructureWarmup::RecognitionHold> hold) override
    {
        if (m_finished)
            return;
        // A later hold replaces the earlier one. If no session exists yet, warmUp() or recognize()
        // passes it on once they obtain one.
        m_hold = std::move(hold);
        if (m_entry->session)
            m_entry->session->deferStructureWarmupUntilExit(m_hold);
    }

    QCoro::Task<> shutdownAndWaitForExit() override
    {
        beginClosing(false);
        // The handle exists here because beginClosing() sets it on the first close and keeps it on
        // later ones. The local copy stays valid if the lease is destroyed during the wait.
        TaskHandle closing = *m_closing;
        co_await closing.finished();
    }

    QCoro::Task<> finishRecognition(bool keepWarm) override
    {
        beginClosing(keepWarm);
        TaskHandle closing = *m_closing;
        co_await closing.finished();
    }

private:
    void beginClosing(bool keepWarm)
    {
        // A repeated close changes nothing: after finishRecognition(true), a shutdown() does not
        // turn the warm release into an eviction.
        if (m_finished)
            return;
        m_finished = true;
        // Marked at once, since the release itself runs in a task; hasOpenLease() is false from
        // here while hasLiveLease() stays true until then. The id check spares a newer lease on
        // the same entry.
        if (m_entry->leaseID == m_id)
            m_entry->leaseClosing = true;
        if (m_startup)
            m_startup->cancel();
        auto taken = std::move(m_hold);
        m_hold.reset();
        // A caller that attached a hold never gets the session kept warm, and
        // the hold is dropped only after the release (and so the exit) ended.
        const bool effective = keepWarm && !taken;
        m_closing = spawnTask([pool = m_pool, entry = m_entry, id = m_id, effective, taken](
                              CancellationToken) -> QCoro::Task<> {
            if (!pool)
                co_return;
            auto releasing = pool->release(entry, id, effective);
            co_await std::move(releasing);
        });
    }

    // Becomes null when the pool is destroyed, so a lease may outlive it.
    QPointer<ShortDictationWarmRecognizerPool> m_pool;
    Clock& m_clock;
    std::shared_ptr<Entry> m_entry;
    QUuid m_id;
    bool m_finished = false;
    std::shared_ptr<StructureWarmup::RecognitionHold> m_hold;
    std::optional<TaskHandle> m_startup;
    std::optional<TaskHandle> m_closing;
};

ShortDictationWarmRecognizerPool::ShortDictationWarmRecognizerPool(
    double idleTTL, bool observeSystemEvents, Clock& clock, PressureGuardFactory makePressureGuard)
    : m_idleTTL(std::isnan(idleTTL) || idleTTL < 0 ? 0 : idleTTL)
    , m_observeSystemEvents(observeSystemEvents)
    , m_clock(clock)
    , m_makePressureGuard(std::move(makePressureGuard))
{
}

ShortDictationWarmRecognizerPool::~ShortDictationWarmRecognizerPool()
{
    if (m_idleTask)
        m_idleTask->cancel();
    if (m_pressureGuard)
        m_pressureGuard->stop();
    QObject::disconnect(m_terminationObserver);
}

bool ShortDictationWarmRecognizerPool::hasLiveLease() const
{
    return m_entry && m_entry->leaseID.has_value();
}

bool ShortDictationWarmRecognizerPool::hasOpenLease() const
{
    return hasLiveLease() && !m_entry->leaseClosing;
}

// Reserves the entry for one caller. With an equal key the existing entry is reused, along with
// its first factory and estimate, and the ones passed now are ignored. With a different key the
// old entry is evicted without waiting, and resource() later waits for its drain.
PreparedSessionPtr ShortDictationWarmRecognizerPool::checkout(
    const Key& key, std::optional<quint64> estimatedPeakResidentBytes, Factory factory)
{
    if (!m_longSessionOwners.empty())
        return nullptr;
    if (m_entry && m_entry->leaseID)
        return nullptr;
    beginObservingIfNeeded();
    // The idle timer must stop here, or it could evict the entry just being lent out.
    if (m_idleTask) {
        m_idleTask->cancel();
        m_idleTask.reset();
    }
    if (m_entry && !(m_entry->key == key))
        beginEviction(m_entry);
    if (!m_entry) {
        m_entry = std::make_shared<Entry>();
        m_entry->key = key;
        m_entry->factory = std::move(factory);
        m_entry->estimatedPeakResidentBytes = estimatedPeakResidentBytes;
    }
    const QUuid id = QUuid::createUuid();
    // A fresh id makes earlier leases on this entry stale: their late releases no longer match and
    // cannot end this one.
    m_entry->leaseID = id;
    m_entry->leaseClosing = false;
    return std::make_shared<Lease>(this, m_entry, id);
}

// Gives the entry's session, creating it on first need. Callers that arrive during the creation,
// such as recognize() after warmUp(), wait for the same task, so one session is made. The result
// is null when the lease is stale, the creation was cancelled or the factory gave none.
QCoro::Task<PreparedSessionPtr> ShortDictationWarmRecognizerPool::resource(
    std::shared_ptr<Entry> entry, QUuid leaseID)
{
    if (m_entry != entry || entry->leaseID != leaseID)
        co_return PreparedSessionPtr();
    // Copies: QCoro moves whatever co_return names, even a member.
    if (entry->session)
        co_return PreparedSessionPtr(entry->session);
    if (entry->creation) {
        Creation creation = *entry->creation;
        co_await creation.handle.finished();
        co_return PreparedSessionPtr(*creation.result);
    }
    // The result sits in a shared box, so waiters can read it after the entry's creation record
    // has been cleared.
    Creation creation { {}, std::make_shared<PreparedSessionPtr>() };
    std::optional<TaskHandle> predecessor = m_drainTask;
    // The entry stores this task's handle, so the task refers back only weakly and does not keep
    // the entry alive.
    std::weak_ptr<Entry> weakEntry = entry;
    creation.handle = spawnTask([predecessor, self = QPointer(this), weakEntry, leaseID,
                                result = creation.result](CancellationToken token) -> QCoro::Task<> {
        // The new model loads only after the previous one has exited.
        if (predecessor)
            co_await predecessor->finished();
        auto e = weakEntry.lock();
        // Waiting for the drain can take long; if the entry was evicted or the lease changed
        // meanwhile, no model may be loaded.
        if (!self || !e || self->m_entry != e || e->leaseID != leaseID || token.isCancelled())
            co_return;
        PreparedSessionPtr session = e->factory ? e->factory() : nullptr;
        e->session = session;
        *result = session;
    });
    entry->creation = creation;
    co_await creation.handle.finished();
    // Cleared even after a failure, so with the session still null a later call tries the factory
    // again.
    entry->creation.reset();
    co_return PreparedSessionPtr(*creation.result);
}

// Ends a lease. A stale one, whose entry was evicted or lent anew, changes nothing and only waits
// for the drain. A long session overrides the wish to stay warm, because it needs the runtime
// freed.
QCoro::Task<> ShortDictationWarmRecognizerPool::release(
    std::shared_ptr<Entry> entry, QUuid leaseID, bool keepWarm)
{
    if (m_entry == entry && entry->leaseID == leaseID) {
        entry->leaseID.reset();
        if (!keepWarm || !m_longSessionOwners.empty()) {
            beginEviction(entry);
            co_await waitForDrain();
            co_return;
        }
        std::weak_ptr<Entry> weakEntry = entry;
        Clock* clock = &m_clock;
        const Clock::Duration ttl = durationOf(m_idleTTL);
        // The timer runs on its own and release() returns at once, so the caller does not wait for
        // the idle time. With a time-to-live of 0 the eviction follows as soon as the sleep ends.
        m_idleTask
            = spawnTask([self = QPointer(this), weakEntry, clock, ttl](CancellationToken token) -> QCoro::Task<> {
                  const auto slept = co_await sleepFor(*clock, ttl, token);
                  auto e = weakEntry.lock();
                  // An entry that was replaced or leased again during the sleep must survive this
                  // timer.
                  if (!slept || token.isCancelled() || !self || !e || self->m_entry != e || e->leaseID)
                      co_return;
                  self->beginEviction(e);
              });
        co_return;
    }
    co_await waitForDrain();
}

QCoro::Task<> ShortDictationWarmRecognizerPool::waitForDrain()
{
    if (!m_drainTask)
        co_return;
    // Copied because the drain clears the member when it ends. Drains are chained, so waiting for
    // the newest covers the earlier ones, but not an eviction begun later.
    TaskHandle drain = *m_drainTask;
    co_await drain.finished();
}

void ShortDictationWarmRecognizerPool::beginEviction(const std::shared_ptr<Entry>& entry)
{
    if (!entry || m_entry != entry)
        return;
    // The argument may be a reference to m_entry itself, which the reset below empties, so only
    // this copy is used from here on.
    std::shared_ptr<Entry> evicted = m_entry;
    m_entry.reset();
    if (m_idleTask) {
        m_idleTask->cancel();
        m_idleTask.reset();
    }
    if (evicted->creation)
        evicted->creation->handle.cancel();
    // Shutdown starts right away, even when earlier drains are still running; only the wait for
    // the exit is queued.
    if (evicted->session)
        evicted->session->shutdown();
    std::optional<TaskHandle> predecessor = m_drainTask;
    const QUuid drainID = QUuid::createUuid();
    m_drainID = drainID;
    m_drainTask
        = spawnTask([predecessor, evicted, self = QPointer(this), drainID](CancellationToken) -> QCoro::Task<> {
              if (predecessor)
                  co_await predecessor->finished();
              // The creation is awaited before the session is read, so that a session it stored is
              // shut down as well.
              if (evicted->creation) {
                  TaskHandle creation = evicted->creation->handle;
                  co_await creation.finished();
              }
              PreparedSessionPtr session = evicted->session;
              if (session)
                  co_await session->shutdownAndWaitForExit();
              // A newer eviction that replaced this drain is left alone.
              if (self && self->m_drainID == drainID) {
                  self->m_drainID.reset();
                  self->m_drainTask.reset();
              }
          });
}

void ShortDictationWarmRecognizerPool::beginEvictionOfPooledEntry()
{
    beginEviction(m_entry);
}

QCoro::Task<> ShortDictationWarmRecognizerPool::evictIdleAndWait()
{
    // A leased entry is left alone here; evictAndWait() takes it from its lease too.
    if (m_entry && !m_entry->leaseID)
        beginEviction(m_entry);
    co_await waitForDrain();
}

QCoro::Task<> ShortDictationWarmRecognizerPool::evictAndWait()
{
    if (m_entry)
        beginEviction(m_entry);
    co_await waitForDrain();
}

QCoro::Task<> ShortDictationWarmRecognizerPool::suspendForLongSession(QUuid owner, YieldRuntime yieldRuntime)
{
    // The owner is registered before the wait, so checkouts are refused while the drain runs. An
    // entry still on lease stays until its release, which then evicts it. Registering the same
    // owner twice replaces its callback, and one resume removes it.
    m_longSessionOwners.insert(owner);
    m_longRuntimeYields[owner] = std::move(yieldRuntime);
    co_await evictIdleAndWait();
}

void ShortDictationWarmRecognizerPool::resumeAfterLongSession(const QUuid& owner)
{
    // Checkouts work again only after the last owner has been removed; an unknown owner has no
    // effect.
    m_longSessionOwners.erase(owner);
    m_longRuntimeYields.erase(owner);
}

QCoro::Task<> ShortDictationWarmRecognizerPool::yieldLongSessionRuntimes()
{
    // The callbacks are copied first, because owners may come or go during the waits and would
    // invalidate an iteration over the map. They run one after another, and the owners stay
    // registered.
    std::vector<YieldRuntime> callbacks;
    for (const auto& [owner, callback] : m_longRuntimeYields)
        callbacks.push_back(callback);
    for (const auto& callback : callbacks) {
        if (callback)
            co_await callback();
    }
}

void ShortDictationWarmRecognizerPool::beginObservingIfNeeded()
{
    // The guard doubles as the mark that observing has begun, so repeated checkouts do not connect
    // twice.
    if (!m_observeSystemEvents || m_pressureGuard)
        return;
    // Without a factory the guard watches the system's own pressure.
    m_pressureGuard = m_makePressureGuard
        ? m_makePressureGuard()
        : std::make_shared<SystemMemoryPressureGuard>(m_clock, &SystemMemoryPressureGuard::readSystemPressure);
    // Arrives on the guard's own thread: only schedule the eviction here.
    connect(
        m_pressureGuard.get(), &SystemMemoryPressureGuard::criticalReported, this,
        [this] {
            // The entry is read when the queued call runs, so it evicts whatever is pooled then,
            // leased or not.
            QMetaObject::invokeMethod(
                this, [this] { beginEviction(m_entry); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    m_pressureGuard->start();
    if (auto* app = QCoreApplication::instance()) {
        // Quitting only begins the eviction; this handler does not wait for the backend to exit.
        m_terminationObserver
            = QObject::connect(app, &QCoreApplication::aboutToQuit, this, [this] { beginEviction(m_entry); });
    }
}

QString ShortDictationWarmRecognizerPool::Key::fileIdentity(const QString& path)
{
    const QString resolved = resolvedPath(path);
    struct stat st { };
    // When a missing model appears later, the text changes from the "missing:" form, so a key that
    // contains it no longer matches.
    if (::lstat(QFile::encodeName(resolved).constData(), &st) != 0)
        return QStringLiteral("missing:") + resolved;
    QString identity = nodeIdentity(resolved, st);
    if (!S_ISDIR(st.st_mode))
        return identity;
    QStringList entries;
    const QDir dir(resolved);
    for (const QString& name :
        dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort))
        entries.push_back(resolved + QLatin1Char('/') + name);
    // The listing is unsorted and its order may vary; sorting gives an unchanged directory the
    // same identity each time.
    std::sort(entries.begin(), entries.end());
    for (const QString& child : entries) {
        struct stat childStat { };
        // lstat does not follow links, so links and subfolders inside the directory are skipped,
        // as is a file that vanished after the listing.
        if (::lstat(QFile::encodeName(child).constData(), &childStat) != 0 || !S_ISREG(childStat.st_mode))
            continue;
        identity += QLatin1Char('\n') + nodeIdentity(child, childStat);
    }
    return identity;
}

} // namespace velmora
