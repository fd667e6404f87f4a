// Which segments of a live recording a crash cut short wait for their
// recognition: those its next start left unrecognised with their audio kept
// in the session's own segments folder.

#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"

#include "VelmoraBase/files/RootDirectory.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include <QDir>
#include <QFileInfo>

namespace velmora {

namespace {

using Store = LongSessionTranscriptStore;
using Record = Store::SegmentRecord;

} // namespace

QList<Record> LongSessionLiveSegments::interruptedLiveSegments(
    const Store::Manifest& manifest, const QString& directory)
{
    QList<Record> waiting;
    // Only a live recording the start-up closed (ended, not terminal).
    if (!manifest.liveAudioSourceRaw || manifest.isManualNote.value_or(false) || manifest.terminal
        || !manifest.endedAt)
        return waiting;
    const QString segments = QDir(directory).filePath(QStringLiteral("segments"));
    for (const Record& segment : manifest.segments) {
        if (segment.status != LongSessionSegmentStatus::failed
            || segment.error != Store::kInterruptedSegmentError || !segment.audioPath
            || !RootDirectory::contains(segments, *segment.audioPath)
            || !QFileInfo(*segment.audioPath).isFile())
            continue;
        waiting.append(segment);
    }
    return waiting;
}

} // namespace velmora
