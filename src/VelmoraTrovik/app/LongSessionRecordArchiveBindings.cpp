/*
 * Builds the objects and callbacks through which other services reach the record archive, and
 * holds back the costly parts until first use. folderOperations gathers the shared dependencies
 * into one environment: historyConfiguredFolderNames builds it once and keeps it, while
 * archiveWriter builds a fresh one for each write. The presentation and the archive thread are
 * each created under a once_flag, so simultaneous first calls create just one.
 */
#include "VelmoraTrovik/app/LongSessionRecordArchiveBindings.h"

#include "VelmoraTrovik/onboarding/StarterGuideDocument.h"
#include "VelmoraTrovik/records/bridge/LongSessionFolderDeletionRecovery.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolders.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordSnapshot.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"

#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/CaseSensitivityProbe.h"
#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveWrite.h"

#include <QDir>

#include <mutex>

namespace velmora::LongSessionRecordArchiveBindings {

namespace {

// The record presentation, built when a session's record is first asked
// about: its calendar loads the time-zone and calendar data of the
// internationalisation library, which an idle application never needs.
class FirstUseRecordPresentation final : public LongSessionRecordPresentationSource {
public:
    FirstUseRecordPresentation(const CloudDrive& drive, const Clock& clock) : m_drive(drive), m_clock(clock)
    {
    }
    // Deleted so that passing a temporary drive fails to compile: it would otherwise bind to the
    // const reference above and leave m_drive dangling.
    FirstUseRecordPresentation(const CloudDrive&& drive, const Clock& clock) = delete;

    std::optional<LongSessionRecordPresentationSnapshot> presentationSnapshot(
        const Request& request) const override
    {
        return presentation().presentationSnapshot(request);
    }

    LongSessionPortableTitleProtection portableTitleProtection(const QString& sessionDirectory,
        const QStringList& currentTitles, const std::optional<QDateTime>& startedAt) const override
    {
        return presentation().portableTitleProtection(sessionDirectory, currentTitles, startedAt);
    }

private:
    // Asked from the workers that read and write sessions as well as from
    // the main thread.
    const LongSessionRecordArchive::LongSessionRecordArchivePresentation& presentation() const
    {
        // Concurrent first callers wait here until one of them has built the object. If the
        // construction throws, the flag stays unset and the next call tries again.
        std::call_once(m_built, [this] {
            m_presentation = std::make_unique<LongSessionRecordArchive::LongSessionRecordArchivePresentation>(
                m_drive, Calendar::current(m_clock));
        });
        return *m_presentation;
    }

    const CloudDrive& m_drive;
    const Clock& m_clock;
    mutable std::once_flag m_built;
    mutable std::unique_ptr<const LongSessionRecordArchive::LongSessionRecordArchivePresentation>
        m_presentation;
};

} // namespace

std::unique_ptr<const LongSessionRecordPresentationSource> recordPresentation(
    const CloudDrive& drive, const Clock& clock)
{
    return std::make_unique<FirstUseRecordPresentation>(drive, clock);
}

LongSessionHistoryFolderName historyFolderName(const CloudDrive& drive)
{
    return [&drive](const QString& sessionDirectory) {
        const LongSessionRecordArchive::RecordsRootSources sources { UserDefaults::standard(), drive };
        return LongSessionRecordArchive::historyFolderName(sessionDirectory, std::nullopt, sources);
    };
}

std::function<Result<QStringList>(const QString& baseDirectory)> configuredFolderNames()
{
    return [](const QString& baseDirectory) {
        return LongSessionRecordArchive::configuredFolderNamesWithoutMigration(baseDirectory);
    };
}

std::function<Result<QStringList>()> historyConfiguredFolderNames(const CloudDrive& drive,
    GateFileManager& files, const LongSessionTranscriptStore::Environment& store,
    const QString& sessionsBaseDirectory)
{
    // std::function copies its target, so the environment sits behind a shared pointer: copies of
    // the callable read the same const object, and the last one to go frees it.
    auto operations = std::make_shared<const LongSessionRecordArchive::FolderOperationEnvironment>(
        folderOperations(drive, files, store, sessionsBaseDirectory));
    return
        [operations] { return LongSessionRecordArchive::configuredFolderNames(std::nullopt, *operations); };
}

LongSessionRecordArchive::FolderOperationEnvironment folderOperations(const CloudDrive& drive,
    GateFileManager& files, const LongSessionTranscriptStore::Environment& store,
    const QString& sessionsBaseDirectory)
{
    // The members are filled by position, so a change to their order in FolderOperationEnvironment
    // must be matched here. filePath only joins the names and does not create the recovery folder.
    return LongSessionRecordArchive::FolderOperationEnvironment { { UserDefaults::standard(), drive }, files,
        store, sessionsBaseDirectory,
        QDir(ExecuteSafetyGate::productVelmoraSupportRoot())
            .filePath(LongSessionFolderDeletionRecovery::recoveryDirectoryName()),
        [](const QString& folder) { return CaseSensitivityProbe::probe(folder); },
        StarterGuideDocument::operations(store) };
}

ArchiveWriter archiveWriter(const CloudDrive& drive, GateFileManager& files,
    const LongSessionTranscriptStore::Environment& store, const QString& sessionsBaseDirectory)
{
    // Archive work runs one item at a time on its own thread, whichever
    // worker asks; the writer waits for its answer there. The thread starts
    // with the first write: most runs write no record.
    struct FirstUseExecutor {
        std::once_flag started;
        std::unique_ptr<SerialExecutor> executor;
    };
    // A once_flag cannot be copied, while std::function needs a copyable target. Sharing the pair
    // through a pointer solves this and makes all copies of the writer use one thread.
    auto archiveThread = std::make_shared<FirstUseExecutor>();
    return [&drive, &files, &store, sessionsBaseDirectory, archiveThread](
               const LongSessionArchiveHooks::ArchiveWrite& write) -> Result<void> {
        // Several workers may race for the first write; the losers wait until the executor is set,
        // so the get() below never yields null.
        std::call_once(archiveThread->started, [&thread = *archiveThread] {
            thread.executor
                = std::make_unique<SerialExecutor>(QStringLiteral("Velmora.LongSessionRecordArchive"));
        });
        SerialExecutor* const executor = archiveThread->executor.get();
        const LongSessionRecordArchive::FolderOperationEnvironment folders
            = folderOperations(drive, files, store, sessionsBaseDirectory);
        // The cast copies only the LongSessionRecordContent part of the write; the two directories
        // are set one by one after it. A field added to ArchiveWrite itself must be copied here
        // too, or it is silently dropped.
        LongSessionRecordArchive::ArchiveRequest request { static_cast<const LongSessionRecordContent&>(
            write) };
        request.sessionDirectory = write.sessionDirectory;
        request.baseDirectory = write.baseDirectory;
        const LongSessionRecordArchive::ArchiveWriteEnvironment environment { folders,
            Calendar::current(store.clock) };
        // The lambda captures this call's locals by reference, which is valid only because sync
        // waits for the archive call to end; posting the work without waiting would leave them
        // dangling.
        const auto written
            = executor->sync([&] { return LongSessionRecordArchive::archive(request, environment); });
        if (!written)
            return std::unexpected(written.error());
        return {};
    };
}

} // namespace velmora::LongSessionRecordArchiveBindings
