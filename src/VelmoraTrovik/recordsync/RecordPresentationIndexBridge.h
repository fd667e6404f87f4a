#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraRecords/document/LibraryTypes.h"
#include "VelmoraRecords/store/RecordPresentationIndex.h"
#include "VelmoraRecords/store/RecordPresentationIndexStore.h"

#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/dates/Calendar.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace velmora {

class RootAccess;
class UserDefaults;
struct CloudDrive;

// Publishes the presentation index of a records library: for every
// long-session record the application archived there, the session's id, the
// record's path, the title and date the history shows and the record file's
// revision, so readers of the library show the application's titles without
// the session folders.
//
// Publications run on the bridge's own serial executor and may overlap: the
// index is built on the worker pool and the store is read and written there
// too, and at each of those waits a newer publication may start. Each one
// takes the next generation; one that comes back to find a newer generation
// ends quietly before it reads or writes the library, so the newest wins. An
// unchanged index is not written again (unless the file has conflict
// versions to settle).
//
// Call publish() from the main thread; it resumes there. The references
// given must outlive the bridge.
class RecordPresentationIndexBridge {
public:
    using SnapshotLoader = std::function<Result<RecordPresentationIndex>(
        const QString& recordsDirectory, const QString& sessionsDirectory, AppLanguage language)>;

    // What the default loader reads: the history of the long-session store,
    // the record archive's state (through the records-sync settings and the
    // drive), and the calendar the history titles are made in.
    struct SnapshotSources {
        const LongSessionTranscriptStore::Environment& store;
        const UserDefaults& defaults;
        const CloudDrive& drive;
        Calendar calendar;
    };

    struct Environment {
        LibraryLocation location;
        const CloudDrive& drive;
        // Held open on the location's root.
        const RootAccess& root;
        SnapshotLoader snapshotLoader;
    };

    // A record file above this size is left out of the index unread.
    static constexpr qint64 kMaximumRecordBytes = 20'000'000;

    explicit RecordPresentationIndexBridge(Environment environment);
    ~RecordPresentationIndexBridge();

    RecordPresentationIndexBridge(const RecordPresentationIndexBridge&) = delete;
    RecordPresentationIndexBridge& operator=(const RecordPresentationIndexBridge&) = delete;

    // Builds the index of the library's root from the sessions under
    // `sessionsDirectory`, titles in `language`, and writes it when it
    // differs from the library's.
    QCoro::Task<Result<void>> publish(QString sessionsDirectory, AppLanguage language);

    // The index of the records under `recordsDirectory` that the sessions in
    // `sessionsDirectory` archived: invalidPath when either folder is not a
    // directory or is a link; records that are missing, too large, not
    // UTF-8, unparsable or another session's are left out.
    static Result<RecordPresentationIndex> snapshot(const QString& recordsDirectory,
        const QString& sessionsDirectory, AppLanguage language, const SnapshotSources& sources);
    static SnapshotLoader defaultLoader(SnapshotSources sources);

private:
    QCoro::Task<Result<void>> publishOnExecutor(QString sessionsDirectory, AppLanguage language);

    const LibraryLocation m_location;
    SnapshotLoader m_snapshotLoader;
    std::shared_ptr<RecordPresentationIndexStore> m_store;
    // Only touched on the executor.
    quint64 m_publicationGeneration = 0;
    SerialExecutor m_executor { QStringLiteral("Velmora.RecordsPresentationIndex") };
};

} // namespace velmora
