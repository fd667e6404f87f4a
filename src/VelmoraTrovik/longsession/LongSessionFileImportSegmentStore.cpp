// The file import's writes of segment records, where the manifest is known
// (the slice queue's records and the index a split slice's second half
// takes), and the segments folder of a closed session: what the close
// removes from it and what it keeps for a resume.

#include "VelmoraTrovik/longsession/LongSessionFileImport.h"

#include "VelmoraTrovik/longsession/LongSessionTranscriptionIntegrity.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSupport.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace velmora {

// Each rewrites the manifest, which grows with every slice of the file, so
// it runs on the store's writer; nothing here is touched once written.
QCoro::Task<Result<void>> LongSessionFileImport::storeSliceRecord(
    LongSessionTranscriptStore store, LongSessionSegmentRecord record)
{
    auto write = [store = std::move(store), record = std::move(record)]() -> Result<void> {
        const Result<LongSessionManifest> written = store.upsertSegments({ record });
        if (!written)
            return std::unexpected(written.error());
        return {};
    };
    co_return co_await m_storeWriter.run(std::move(write));
}

QCoro::Task<bool> LongSessionFileImport::reserveSliceIndex(LongSessionTranscriptStore store, int index)
{
    auto reserve = [store = std::move(store), index] { return bool(store.reserveSegmentIndexForInsertion(index)); };
    co_return co_await m_storeWriter.run(std::move(reserve));
}

// Slice files the session no longer needs leave its segments folder: every
// one except the audio of a segment still to be recognised again, which a
// resume reuses. Slices that were never recognised are cut again from the
// session's source copy when the import resumes.
void LongSessionFileImport::pruneSegmentsFolder(
    const QString& directory, const LongSessionManifest& manifest, GateFileManager& files)
{
    const QString segments = QDir(directory).filePath(QStringLiteral("segments"));
    const auto names = longsession_store::directoryEntries(segments);
    if (!names)
        return;
    QSet<QString> kept;
    for (const auto& segment : manifest.segments) {
        if (segment.audioPath
            && (!LongSessionTranscriptionIntegrity::isSettled(segment)
                || LongSessionTranscriptionIntegrity::requiresRecoveryAudio(segment.status, segment.error)))
            kept.insert(QFileInfo(*segment.audioPath).absoluteFilePath());
    }
    for (const QString& name : *names) {
        const QString path = QDir(segments).filePath(name);
        if (!kept.contains(QFileInfo(path).absoluteFilePath()) && name.endsWith(QLatin1String(".wav")))
            (void)ExecuteSafetyGate::removePermanently(path, files);
    }
}

} // namespace velmora
