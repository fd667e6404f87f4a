// The file import's writes of segment records, where the manifest is known
// (the slice queue's records and the index a split slice's second half
// takes), and the segments folder of a closed session: what the close
// removes from it and what it keeps for a resume.

#include "VelmoraTrovik/longsession/LongSessionFileImport.h"

#include "VelmoraTrovik/longsession/LongSessionTranscriptionIntegrity.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSupport.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace velmora {

Result<void> LongSessionFileImport::storeSliceRecord(
    const LongSessionTranscriptStore& store, const LongSessionSegmentRecord& record)
{
    const Result<LongSessionManifest> written = store.upsertSegments({ record });
    if (!written)
        return std::unexpected(written.error());
    return {};
}

bool LongSessionFileImport::reserveSliceIndex(const LongSessionTranscriptStore& store, int index)
{
    return bool(store.reserveSegmentIndexForInsertion(index));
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
