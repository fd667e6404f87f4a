// The preparation of a past session's open: the session directory read on
// the worker pool, with the repairs an open makes first, ready for the bind
// (LongSessionStoredSessionsBind.cpp).

#include "VelmoraTrovik/longsession/LongSessionStoredSessions.h"
#include "VelmoraTrovik/longsession/LongSessionPreparedHistoricalSession.h"

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSupport.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QFileInfo>

namespace velmora {

namespace {

using Manifest = LongSessionTranscriptStore::Manifest;

// Why the whole transcript of a session whose full row failed cannot be
// shown: the read error of its file, or, when the file reads now, that its
// row could not be read whole.
Error wholeTranscriptReadError(const QString& directory)
{
    const Result<QString> read = LongSessionTranscriptStore::readPreferredRaw(directory);
    if (!read)
        return read.error();
    return Error(FileError::make(
        FileErrorCode::NSFileReadUnknownError, LongSessionTranscriptStore::preferredRawURL(directory)));
}

} // namespace

LongSessionStoredSessions::PreparedHistoricalSession LongSessionStoredSessions::prepareHistoricalSession(
    const HistoryItem& item, bool recoverPreviousAnalysis, const LongSessionTranscriptStore::Environment& env,
    LongSessionPostMeetingAnalysis* analysis)
{
    // Every repair here is best effort: the open goes on with what is there.
    const LongSessionTranscriptStore store(item.directory, env);
    if (QFileInfo::exists(store.continuationJournalURL()))
        (void)store.recoverInterruptedContinuation();
    // A completed analysis run whose activation was interrupted is activated
    // now; the manifest read below sees its result.
    if (recoverPreviousAnalysis && analysis)
        (void)analysis->recoverPendingCompletedRun(item.directory);

    PreparedHistoricalSession prepared;
    if (const std::optional<Manifest> manifest = readDiskManifest(item.directory))
        prepared.diskManifestStamp = stampOf(*manifest);
    std::optional<HistoryItem> full = LongSessionTranscriptStore::historyItem(item.directory, true, false, env);
    // A session whose manifest cannot be read opens as its transcript alone.
    if (!full && item.manifestUnreadable)
        full = LongSessionTranscriptStore::unreadableHistoryItem(item.directory, true, env);
    // A row read whole already (a session shown again in place) stays
    // whole when this read of it fails.
    if (!full && item.rawTextWhole)
        full = item;
    // A list's row holds only what the list shows: a session without a
    // whole transcript opens as the store reads its row, its head alone,
    // and says why.
    if (!full) {
        prepared.wholeTextUnread = wholeTranscriptReadError(item.directory);
        if (!item.manifestUnreadable)
            full = LongSessionTranscriptStore::historyItem(item.directory, false, false, env);
    }
    prepared.item = full.value_or(item);
    prepared.hasSourceAudio = LongSessionTranscriptStore::findSourceAudioURL(prepared.item.directory).has_value();
    // A transcript the user edited keeps the lines the user wrote, here or
    // in the record with another program.
    prepared.rawPresentation = LongSessionRawPresentation(
        prepared.item.rawText, prepared.item.manifest.rawEditedAt.has_value() || prepared.item.rawFromRecord);
    return prepared;
}

} // namespace velmora
