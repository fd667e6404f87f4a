#pragma once

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/museum/store/MuseumStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velmora {

class DiziRedizoStore;
class LongRecordSubmitter;
class SerialExecutor;

// The bridge between the museum's derived insights and the long sessions
// they belong to: the writer that turns one derived entry into a session's
// final insights (with its guards), the hand-over of a written session to
// the record archive, and the start-up migration that moves every derived
// entry keyed by a session UUID into that session's manifest and drops it
// from the museum file.
struct MuseumDerivedInsightMigration {
    // Hands a written session to the record archive; any thread.
    using ArchivePublisher = std::function<void(const QString& sessionDirectory)>;

    struct Environment {
        const LongSessionTranscriptStore::Environment& sessions;
        // The long-session base folder ("Velmora/LongSessions").
        QString sessionsBaseDirectory;
        // Serves sessions when no publisher is given: its open editors and
        // drafts hold a session back, and it queues the derived update. None
        // where there is no record archive.
        LongRecordSubmitter* submitter = nullptr;
        LanguageProvider language = [] { return AppLanguage::en; };
        std::function<QStringList()> preferredLanguages = [] { return QStringList(); };
        // Where the manifests are read and written: this executor, or the
        // worker pool when none. Never the caller's thread.
        SerialExecutor* worker = nullptr;
        // Cancelled (the application quitting): entries written stay in the
        // museum file; the next launch finds their sessions finished.
        CancellationToken cancellation {};
    };

    // Longer single-line details become a final-note detail of their own.
    static constexpr qsizetype kLongDetailThreshold = 1200;

    // Moves the eligible entries of the store's derived map into their
    // sessions; gives the session folders written, in the order processed.
    // The store is used from the caller's thread only (it must outlive the
    // task); the session files, the publisher and the submitter on the
    // worker. Never fails: a skipped entry stays for the next launch.
    static QCoro::Task<QStringList> migrateIfNeeded(
        DiziRedizoStore& store, Environment environment, ArchivePublisher publisher = {});

    // Writes the entry as the session's final insights in one manifest
    // update (guards checked against the manifest read under the session's
    // lock); false when a guard declines. Fails when the manifest cannot be
    // read or written.
    static Result<bool> persistToSession(const MuseumStore::DerivedRecordInsights& entry,
        const QString& sessionDirectory, bool allowOverwriteExistingFinal,
        const LongSessionTranscriptStore::Environment& sessions);

    // The insight state an entry gives a session with this text. Pure.
    static LongSessionInsightState makeInsightState(const MuseumStore::DerivedRecordInsights& entry,
        const QString& rawText, bool isManualNote, const std::optional<LongSessionInsightState>& existing);

    // Whether the entry's digest is that of the text, of the text trimmed,
    // or of either with CRLF line ends made LF.
    static bool entryMatchesRaw(const MuseumStore::DerivedRecordInsights& entry, const QString& rawText);

    // Calls the publisher; without one, queues a session that lies below
    // the long-session base folder (links resolved) with the submitter.
    static void publishArchive(
        const QString& sessionDirectory, const ArchivePublisher& publisher, const Environment& environment);
};

} // namespace velmora
