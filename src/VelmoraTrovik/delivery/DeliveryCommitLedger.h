#pragma once

#include "VelmoraBase/json/JsonValue.h"

#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>

class QThread;

namespace velmora {

// The ledger that lets each dictation commit its delivery exactly once, over
// whichever path (hotkey flow or main panel) gets there first.
//
// A commit is scoped by the dictation's sample directory, else by its request
// ID; a commit without either gets a key of its own. The facts and events of
// a commit go into the dictation's sample journal through `Journal`: a
// directory's metadata ("meta.json") keeps "pasteSource", "commitContentHash",
// "commitContentLength", "commitReceiptID", "commitOutcome" and
// "commitTargetKind"; its events are "commit.prepared", "commit.reserved",
// "commit.terminal" and the refusals "commit.duplicate.prevented" and
// "commit.session_mismatch.prevented". Without a directory the ledger works
// the same and the journal records nothing.
//
// Confined to the thread that created it (the main thread).
class DeliveryCommitLedger {
public:
    using SampleDirectory = std::optional<QString>;

    struct CommitReservation {
        QString reservationID;
        QString sessionKey; // commit key of the dictation's scope
        QString source;
        QString targetKind;
        QString contentHash;

        bool operator==(const CommitReservation&) const = default;
    };

    // The sample journal the ledger reads and records into.
    struct Journal {
        // The journal's session ID of a sample directory, when it has one.
        std::function<std::optional<QString>(const QString& directory)> sessionID;
        // A sample directory's metadata, writes still queued included; absent
        // when the directory has none.
        std::function<std::optional<JsonObject>(const QString& directory)> metadata;
        std::function<void(const JsonObject& batch, const SampleDirectory& sampleDirectory)> noteBatch;
        std::function<void(const QString& event, const std::optional<QString>& requestID,
            const SampleDirectory& sampleDirectory, const JsonObject& payload)>
            emit;
    };

    // How many finished commits keep blocking a second reservation of their key.
    static constexpr int kCompletedCommitMemory = 32;

    explicit DeliveryCommitLedger(Journal journal);
    DeliveryCommitLedger(const DeliveryCommitLedger&) = delete;
    DeliveryCommitLedger& operator=(const DeliveryCommitLedger&) = delete;

    // Admits the scope of a delivery request; answers its commit key, none
    // when the request has neither a directory nor a request ID.
    std::optional<QString> registerCommitScope(
        const SampleDirectory& sampleDirectory, const std::optional<QString>& requestID);
    void retireCommitScope(const std::optional<QString>& key);
    // None: the caller must not commit.
    std::optional<CommitReservation> reserveCommit(const QString& source, const QString& text,
        const QString& targetKind, const SampleDirectory& sampleDirectory,
        const std::optional<QString>& requestID);
    // True exactly once per reservation.
    bool finishCommit(const CommitReservation& reservation, const QString& outcome,
        const QString& verification, const std::optional<QString>& insertedHash, const JsonObject& details,
        const SampleDirectory& sampleDirectory, const std::optional<QString>& requestID);

private:
    void assertOwningThread() const;
    std::optional<JsonObject> metadata(const SampleDirectory& sampleDirectory) const;
    std::optional<QString> scopedCommitSessionKey(
        const SampleDirectory& sampleDirectory, const std::optional<QString>& requestID) const;
    QString commitSessionKey(
        const SampleDirectory& sampleDirectory, const std::optional<QString>& requestID) const;
    bool isCompleted(const QString& key) const;
    void rememberCompletedCommit(const QString& key);

    Journal m_journal;
    QThread* m_owningThread;
    std::map<QString, CommitReservation> m_commitReservations;
    std::set<QString> m_admittedCommitScopes;
    std::deque<QString> m_completedCommitScopes;
};

} // namespace velmora
