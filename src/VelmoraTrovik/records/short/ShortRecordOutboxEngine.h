#pragma once

#include "VelmoraTrovik/records/short/ShortRecordArchive.h"
#include "VelmoraTrovik/records/short/ShortRecordOutboxJournal.h"

#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/files/CloudDrive.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace velmora {

class GateFileManager;
class RootAccess;

// The durable outbox behind ShortRecordOutbox: every request is journalled
// under "<data folder>/short-record-outbox/v1/<scope key>/journal.json",
// projected into the scope's working copy ("working/"), and then carried into
// the day file in the records root by compare-and-write against what the
// journal last saw there.
//
// Requests may come from any thread but the outbox's own and return at once.
// Journal state lives on the serial queue "Velmora.ShortOutbox.Local"; writes
// into the records root run on "Velmora.ShortOutbox.Cloud", which may wait for
// the local queue, never the reverse. Nothing is thrown: failures reach
// `notify` (called on the outbox's queues, so it must not wait for the main
// thread) and `diagnose`, and are logged without dictated text.
class ShortRecordOutboxEngine final : public ShortRecordOutbox {
public:
    using Journal = ShortRecordOutboxJournal;
    using Scope = Journal::Scope;
    using Failure = ShortRecordOutboxFailure;

    // Compare-and-write of one day file; ShortRecordArchive::outboxWrite.
    using Writer = std::function<std::expected<void, Error>(const QString& text,
        const std::optional<QString>& expected, const QString& file, const QString& root,
        const std::optional<ShortRecordArchive::RecordsRoot>& coordinated,
        const ShortRecordArchive::Validate& validate)>;

    struct Operations {
        // The scope new entries go to now; may run on any thread.
        std::function<std::expected<Scope, Error>()> scope;
        // The archive's switch ("shortRecordArchiveEnabled").
        std::function<bool()> enabled;
        // (local-saved, failure kind, cloud-enabled).
        std::function<void(bool, const QString&, bool)> notify;
        // (stage "local" or "cloud", error domain, error code).
        std::function<void(const QString&, const QString&, int)> diagnose;
        // Stands in for missing record dates when a day file is a record.
        std::function<QDateTime()> now;
        // The application's data folder (AppFolders::applicationDataFolder).
        QString dataFolder;
        // The records root held open, resolved once when it was chosen.
        std::function<std::expected<std::shared_ptr<const RootAccess>, Error>(const QString& rootPath)>
            rootAccess;
        // Its account decides whether a cloud scope may be written.
        CloudDrive cloudDrive;
        Writer writer;
        // How long flushWritesForQuit waits at most; entries it leaves are
        // durable in the journal.
        std::chrono::milliseconds flushBound { 5000 };
    };

    // `gate` removes purged scope folders; it must outlive the outbox.
    ShortRecordOutboxEngine(Operations operations, GateFileManager& gate);
    ~ShortRecordOutboxEngine() override;

    ShortRecordOutboxEngine(const ShortRecordOutboxEngine&) = delete;
    ShortRecordOutboxEngine& operator=(const ShortRecordOutboxEngine&) = delete;

    // "<data folder>/short-record-outbox/v1".
    const QString& directory() const { return m_directory; }
    std::chrono::milliseconds flushBound() const { return m_ops.flushBound; }

    void enqueueAppend(const QString& text, const QString& entryID, const QDateTime& createdAt,
        AppLanguage language, TextKind kind, const QTimeZone& timeZone) override;
    void enqueueReplace(const QString& text, const QString& entryID, TextKind kind) override;
    void enqueueReconcile() override;
    // Waits for the local queue and, for a local root, for the cloud passes,
    // at most Operations::flushBound in all.
    void flushWritesForQuit() override;

    // Blocking; not from the outbox's queues. Forgets every journal of the
    // root and removes its folders through the gate.
    void purgeScope(const QString& root);
    // Whether a pending submission targets a file directly or deeper inside
    // `folder` of that root.
    bool hasPendingSubmission(const QString& root, const QString& folder);
    // Moves the recorded day-file paths directly in `from` to `to`, for days
    // without a pending submission.
    void remapMergedFolder(const QString& root, const QString& from, const QString& to);

private:
    struct WorkItem {
        Scope scope;
        QString day;
    };

    // Local queue.
    std::expected<void, Error> load();
    std::expected<void, Error> persist(const Journal& journal);
    std::expected<void, Error> project(const Scope& scope, const QString& day);
    void requestCloud();
    void reportLocal(const Error& error, bool withDiagnose = true);
    void moveAside(const QString& child, const Error& why);
    // The journal to use for an id held by several (the current scope's, or
    // the first); none when no journal holds it.
    std::optional<QString> journalKeyHolding(const QString& entryID);
    void appendStep(Journal::Entry entry, std::expected<Scope, Error> scope);
    void replaceStep(const QString& text, const QString& entryID, TextKind kind);
    void reconcileStep();

    // Cloud queue.
    void runPass(std::vector<WorkItem> items, qint64 generation);
    std::expected<void, Error> submit(const Scope& scope, const QString& day);
    std::expected<void, Error> admit(const Scope& scope) const;
    bool uploadAllowed(const Scope& scope) const;

    // The entries of a day that outboxApply takes, in journal order; the
    // others are reported once and never block the day.
    std::vector<Journal::Entry> archivableEntries(const Journal& journal, const QString& day);
    QString workingRoot(const Scope& scope) const;

    Operations m_ops;
    GateFileManager& m_gate;
    QString m_directory;

    // Local queue only.
    bool m_loaded = false;
    std::map<QString, Journal> m_journals;
    // Children whose journal could neither be read nor moved aside: never
    // written over.
    std::set<QString> m_blocked;
    std::set<std::pair<QString, QString>> m_reportedRefusals;
    bool m_busy = false;
    qint64 m_generation = 0;

    // Last, so they stop (running what was posted) before the state goes.
    SerialExecutor m_local { QStringLiteral("Velmora.ShortOutbox.Local") };
    SerialExecutor m_cloud { QStringLiteral("Velmora.ShortOutbox.Cloud") };
};

} // namespace velmora
