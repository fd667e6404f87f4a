#pragma once

#include "VelmoraTrovik/recordsync/LongRecordSubmission.h"

#include "VelmoraBase/files/AtomicFile.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <set>

namespace velmora {

// The records submitter's journals: one small JSON file a session in the
// journal folder, "<key>.json" where the key is the SHA-256 of the session
// folder's path. A journal whose content does not read (cut short, damaged)
// is moved aside, named "<key>.unreadable-….json", and the session starts a
// new one.
//
// Beside the files it keeps what saves reading them all again: the keys
// whose journal held a pending publication when it was last read or
// written, whether every journal of the folder has been read since the
// start, and, while a record backfill runs, the keys whose journal lies set
// aside.
//
// Threads: that state is guarded by the submitter's lock (a leaf), which the
// callers of read(), write() and the members that name the state hold;
// keys(), keysSetAside() and the statics only read the folder or a file and
// are safe from any thread.
class LongRecordJournals final {
public:
    using Candidate = LongRecordSubmission::Candidate;
    using Draft = LongRecordSubmission::Draft;
    using Refusal = LongRecordSubmission::Refusal;
    using SourceStamp = LongRecordSubmission::SourceStamp;

    struct Journal {
        quint64 generation = 0;
        std::optional<Draft> draft;
        std::optional<Candidate> pending;
        std::optional<QList<Candidate>> suspended;
        std::optional<QString> lastPublishedHash;
        // The session's files as the publication of lastPublishedHash left
        // them, when they make that content again.
        std::optional<SourceStamp> lastPublishedStamp;
        std::optional<QUuid> deletionToken;
        std::optional<Refusal> refusal;

        bool operator==(const Journal&) const = default;
    };

    struct Environment {
        // The journal folder.
        QString directory;
        // Empty: a shallow listing of the folder.
        LongRecordSubmission::EntryLister entries {};
        // Tests only: told of every journal read, on the thread that reads.
        std::function<void()> journalRead {};
        // Tests only: asked at each step of every journal write; a non-zero
        // errno fails the write there.
        AtomicFaultHook writeFault {};
    };

    explicit LongRecordJournals(Environment environment);

    LongRecordJournals(const LongRecordJournals&) = delete;
    LongRecordJournals& operator=(const LongRecordJournals&) = delete;

    const QString& directory() const { return m_env.directory; }

    // SHA-256 (lowercase hex) of the standardized session folder path.
    static QString key(const QString& sessionDirectory);
    // The key's journal in `directory` as its file holds it; a new one when
    // there is no file. Nothing is moved aside.
    static Result<Journal> readIn(const QString& directory, const QString& key);
    // SHA-256 of the content's JSON with sorted keys; fails only for a
    // number JSON cannot carry.
    static Result<QString> contentHash(const LongRecordSubmission::Content& content);

    // The key's journal; a new one when it has no file, or when its file does
    // not read, which is then moved aside. Lock held.
    Result<Journal> read(const QString& key) const;
    // Lock held.
    Result<void> write(const Journal& journal, const QString& key) const;

    // The keys of the journals in the folder, in the listing's order; none
    // when the folder cannot be listed.
    std::optional<QStringList> keys() const;
    // The keys whose journal held a pending publication when it was last
    // read or written; none until every journal of the folder has been read
    // (noteEveryJournalRead()). Lock held.
    std::optional<QStringList> pendingKeys() const;
    // A scan read every journal of the folder. Lock held.
    void noteEveryJournalRead();

    // The keys of the journals set aside in the folder.
    std::set<QString> keysSetAside() const;
    // Whether the key's journal was moved aside for not reading and no new
    // one was written since. Lock held.
    bool isSetAside(const QString& key) const;
    // While a record backfill runs, whose pass lists the folder once for all
    // its sessions: isSetAside() answers from `keys` (keysSetAside() as the
    // pass began), joined by every journal read() sets aside meanwhile,
    // until forgetSetAside(). Lock held.
    void keepSetAside(std::set<QString> keys);
    void forgetSetAside();

private:
    QString path(const QString& key) const;
    // Keeps m_pending as a journal read or written says.
    void notePending(const QString& key, const Journal& journal) const;
    std::optional<QStringList> entries() const;

    const Environment m_env;
    mutable std::set<QString> m_pending;
    bool m_everyJournalRead = false;
    mutable std::optional<std::set<QString>> m_setAside;
};

} // namespace velmora
