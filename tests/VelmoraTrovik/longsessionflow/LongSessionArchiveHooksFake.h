#pragma once

#include "VelmoraTrovik/longsession/LongSessionArchiveHooks.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/defaults/UserDefaults.h"

#include "support/FakeCloudDrive.h"

#include <QDir>
#include <QFileInfo>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>

namespace velmora::test {

// The archive hooks as a recording fake: every call is logged in order as
// "<call>:<folder name>", answers and failures are scripted, and the folder
// trash is the store's real one (the real trash of the private home) unless
// a failure is scripted. The record of a session without one is made from
// its store under a local records root beside the sessions folder
// ("Records"). A call that runs on a worker (a reconcile pass, a
// deletion step) can be held until released, so a test can act while it
// runs there.
class RecordingArchiveHooks final : public LongSessionArchiveHooks {
public:
    RecordingArchiveHooks(const LongSessionTranscriptStore::Environment& environment, QString sessionsBase)
        : m_environment(environment)
        , m_sessionsBase(std::move(sessionsBase))
        , m_defaults(QFileInfo(m_sessionsBase).dir().filePath(QStringLiteral("archive-hooks-defaults.json")),
              environment.clock)
    {
        (void)m_defaults.set(RecordsSyncConfiguration::localRootKey,
            QFileInfo(m_sessionsBase).dir().filePath(QStringLiteral("Records")));
    }

    // ---- Scripted answers (set before the call) ----
    std::optional<Error> validatorError;
    std::optional<Error> documentTrashError;
    LongSessionRecordArchive::TrashResult documentTrashResult
        = LongSessionRecordArchive::TrashResult::notTracked;
    std::optional<Error> sessionTrashError;
    LongSessionRecordArchive::ReconcileResult reconcileResult;
    LongSessionRecordArchive::RootAvailability availability
        = LongSessionRecordArchive::RootAvailability::available;
    Result<LongSessionRecordArchive::BulkDeleteResult> rootDeletion
        = LongSessionRecordArchive::BulkDeleteResult {};
    std::set<QString> linkedDirectories;
    // Folders whose link appears between the two reads of one move.
    std::set<QString> linkedDuringMove;
    std::optional<Error> archiveError;
    std::optional<Error> moveError;

    struct ReconcileCall {
        std::optional<QString> baseDirectory;
        QString sessionsBaseDirectory;
        bool includeUntrackedDocuments = false;
    };

    std::vector<QString> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<ReconcileCall> reconcileCalls() const
    {
        std::lock_guard lock(m_mutex);
        return m_reconcileCalls;
    }
    std::vector<ArchiveWrite> archiveWrites() const
    {
        std::lock_guard lock(m_mutex);
        return m_writes;
    }
    std::vector<QStringList> moves() const
    {
        std::lock_guard lock(m_mutex);
        return m_moves;
    }
    int count(const QString& call) const
    {
        std::lock_guard lock(m_mutex);
        return int(std::count_if(m_calls.begin(), m_calls.end(),
            [&](const QString& entry) { return entry.section(u':', 0, 0) == call; }));
    }

    // The next reconcile call waits inside until release(); later calls
    // pass.
    void holdNextReconcile() { holdNext(QStringLiteral("reconcile")); }
    // The next `call` ("validate", "trashDocument", "trashSession",
    // "rootDeletion", "reconcile") waits inside until release().
    void holdNext(const QString& call)
    {
        std::lock_guard lock(m_mutex);
        m_holdNext = call;
    }
    // Whether a held call is waiting inside now.
    bool isHolding() const
    {
        std::lock_guard lock(m_mutex);
        return m_holding;
    }
    // Calls of that kind that have returned to their caller.
    int returned(const QString& call) const
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_returned.find(call);
        return found == m_returned.end() ? 0 : found->second;
    }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_holding = false;
        }
        m_released.notify_all();
    }
    // Reconcile calls that have begun (held ones included).
    int availabilityReads() const
    {
        std::lock_guard lock(m_mutex);
        return m_availabilityReads;
    }
    int reconcilesEntered() const
    {
        std::lock_guard lock(m_mutex);
        return m_entered;
    }

    // Set: a pass answers what `by` returns (a real pass, say), not
    // `reconcileResult`. Runs on the pass's worker; may be set while a pass
    // of an earlier step still runs there.
    void reconcileBy(std::function<LongSessionRecordArchive::ReconcileResult()> by)
    {
        std::lock_guard lock(m_mutex);
        m_reconcileBy = std::move(by);
    }

    // Set: a read-back before an open answers what `by` returns for the
    // session (the real read-back, say), instead of false. Runs on the
    // open's worker.
    void readBackBy(std::function<bool(const QString& sessionDirectory)> by)
    {
        std::lock_guard lock(m_mutex);
        m_readBackBy = std::move(by);
    }
    // The session folders read back before an open, in order; apart from
    // calls(), which the read-backs leave as they were.
    std::vector<QString> readBacks() const
    {
        std::lock_guard lock(m_mutex);
        return m_readBacks;
    }

    std::function<void()> changeCallback;

    Result<void> archiveDeletionValidator(const QString& sessionDirectory) override
    {
        log(QStringLiteral("validate"), sessionDirectory);
        const Call call(*this, QStringLiteral("validate"));
        std::lock_guard lock(m_mutex);
        if (validatorError)
            return std::unexpected(*validatorError);
        return {};
    }
    Result<LongSessionRecordArchive::TrashResult> archivedDocumentTrasher(
        const QString& sessionDirectory) override
    {
        log(QStringLiteral("trashDocument"), sessionDirectory);
        const Call call(*this, QStringLiteral("trashDocument"));
        std::lock_guard lock(m_mutex);
        if (documentTrashError)
            return std::unexpected(*documentTrashError);
        return documentTrashResult;
    }
    Result<void> sessionTrasher(const QString& sessionDirectory) override
    {
        log(QStringLiteral("trashSession"), sessionDirectory);
        const Call call(*this, QStringLiteral("trashSession"));
        {
            std::lock_guard lock(m_mutex);
            if (sessionTrashError)
                return std::unexpected(*sessionTrashError);
        }
        return LongSessionTranscriptStore::deleteSession(
            sessionDirectory, m_sessionsBase, m_environment.files);
    }
    QCoro::Task<Result<void>> derivedArchivePublisher(QString sessionDirectory) override
    {
        log(QStringLiteral("derived"), sessionDirectory);
        co_return Result<void> {};
    }
    QCoro::Task<Result<void>> finishedSessionPublisher(QString sessionDirectory) override
    {
        log(QStringLiteral("finished"), sessionDirectory);
        co_return Result<void> {};
    }
    QCoro::Task<> deletionPresentationPublisher(QString sessionsDirectory) override
    {
        log(QStringLiteral("publishDeletion"), sessionsDirectory);
        co_return;
    }
    QCoro::Task<> publishPresentationIndexIfEnabled(QString sessionsDirectory) override
    {
        log(QStringLiteral("publishIndex"), sessionsDirectory);
        co_return;
    }
    void startMonitoring(std::function<void()> onChange) override
    {
        log(QStringLiteral("subscribe"), QString());
        changeCallback = std::move(onChange);
    }
    void ensureDesktopEntry() override { log(QStringLiteral("desktopEntry"), QString()); }

    LongSessionRecordArchive::ReconcileResult reconcileArchivedDocuments(
        const std::optional<QString>& baseDirectory, const QString& sessionsBaseDirectory,
        bool includeUntrackedDocuments) override
    {
        log(QStringLiteral("reconcile"), baseDirectory.value_or(QStringLiteral("default")));
        const Call call(*this, QStringLiteral("reconcile"), [&] {
            m_reconcileCalls.push_back({ baseDirectory, sessionsBaseDirectory, includeUntrackedDocuments });
            ++m_entered;
        });
        std::unique_lock lock(m_mutex);
        // Called on a copy: the test may set another meanwhile.
        if (const auto by = m_reconcileBy) {
            lock.unlock();
            return by();
        }
        return reconcileResult;
    }
    bool readBackArchivedDocument(const QString& sessionDirectory) override
    {
        std::unique_lock lock(m_mutex);
        m_readBacks.push_back(sessionDirectory);
        if (const auto by = m_readBackBy) {
            lock.unlock();
            return by(sessionDirectory);
        }
        return false;
    }
    LongSessionRecordArchive::RootAvailability rootAvailability(
        const std::optional<QString>&, const QString&) override
    {
        std::lock_guard lock(m_mutex);
        ++m_availabilityReads;
        return availability;
    }
    Result<LongSessionRecordArchive::BulkDeleteResult> confirmRecordsRootDeletion(
        const QString& sessionsBaseDirectory) override
    {
        log(QStringLiteral("rootDeletion"), sessionsBaseDirectory);
        const Call call(*this, QStringLiteral("rootDeletion"));
        std::lock_guard lock(m_mutex);
        return rootDeletion;
    }

    bool hasArchiveLink(const QString& sessionDirectory) override
    {
        log(QStringLiteral("readLink"), sessionDirectory);
        std::lock_guard lock(m_mutex);
        if (linkedDuringMove.count(sessionDirectory) && ++m_linkReads[sessionDirectory] == 2)
            linkedDirectories.insert(sessionDirectory);
        return linkedDirectories.count(sessionDirectory) > 0;
    }
    const LongSessionRecordArchive::RecordsRootSources* recordsRootSources() override { return &m_roots; }
    Result<void> archive(const ArchiveWrite& write) override
    {
        log(QStringLiteral("archive"), write.sessionDirectory);
        std::lock_guard lock(m_mutex);
        if (archiveError)
            return std::unexpected(*archiveError);
        m_writes.push_back(write);
        return {};
    }
    Result<void> moveArchivedDocuments(const QStringList& sessionDirectories, const std::optional<QString>&,
        const std::optional<QString>&, const QString&) override
    {
        log(QStringLiteral("move"), QString::number(sessionDirectories.size()));
        std::lock_guard lock(m_mutex);
        if (moveError)
            return std::unexpected(*moveError);
        m_moves.push_back(sessionDirectories);
        return {};
    }

private:
    void log(const QString& call, const QString& directory)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(call + u':' + QFileInfo(directory).fileName());
    }

    // One call of a worker-side hook: held as it begins when asked for,
    // counted as returned when it ends. `entered` runs under the lock,
    // right before the hold.
    class Call {
    public:
        Call(RecordingArchiveHooks& hooks, QString name, const std::function<void()>& entered = {})
            : m_hooks(hooks), m_name(std::move(name))
        {
            std::unique_lock lock(m_hooks.m_mutex);
            if (entered)
                entered();
            if (m_hooks.m_holdNext == m_name) {
                m_hooks.m_holdNext.clear();
                m_hooks.m_holding = true;
                m_hooks.m_released.wait(lock, [this] { return !m_hooks.m_holding; });
            }
        }
        ~Call()
        {
            std::lock_guard lock(m_hooks.m_mutex);
            ++m_hooks.m_returned[m_name];
        }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        RecordingArchiveHooks& m_hooks;
        QString m_name;
    };

    const LongSessionTranscriptStore::Environment& m_environment;
    QString m_sessionsBase;
    UserDefaults m_defaults;
    FakeCloudDrive m_drive;
    CloudDrive m_driveOperations = m_drive.operations();
    LongSessionRecordArchive::RecordsRootSources m_roots { m_defaults, m_driveOperations };
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::function<LongSessionRecordArchive::ReconcileResult()> m_reconcileBy;
    std::function<bool(const QString&)> m_readBackBy;
    std::vector<QString> m_readBacks;
    QString m_holdNext;
    bool m_holding = false;
    std::map<QString, int> m_returned;
    int m_availabilityReads = 0;
    int m_entered = 0;
    std::vector<QString> m_calls;
    std::vector<ReconcileCall> m_reconcileCalls;
    std::vector<ArchiveWrite> m_writes;
    std::vector<QStringList> m_moves;
    std::map<QString, int> m_linkReads;
};

} // namespace velmora::test
