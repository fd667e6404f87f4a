// The resync of the shown transcript with the store: the published
// segments the store's writer just wrote, or what it reads of the session
// when nothing was read; for an open continuation or an edited transcript,
// the raw file once every accepted segment is written.

#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"

#include <QPointer>

namespace velmora {

void LongSessionLiveRecording::resyncRawUIFromDiskIfNeeded(
    const std::optional<LongSessionStoreWriter::StoredSegments>& stored,
    const std::optional<QString>& editedRaw)
{
    if (!m_binding.transcriptStore())
        return;
    if (stored) {
        if (!m_binding.continuation() && !stored->rawEdited) {
            m_transcript.storedSegmentsRead(stored->published);
            return;
        }
        // An open continuation or a user edit: the raw file is the text, and
        // it is only whole once every accepted segment is written.
        if (m_segments.hasPendingLiveSegmentPersists())
            return;
        // The text the store's writer read back with the batch or the close.
        if (const std::optional<QString>& raw = editedRaw ? editedRaw : stored->rawText) {
            m_transcript.textTaken(*raw);
            return;
        }
    } else if (m_binding.continuation() && m_segments.hasPendingLiveSegmentPersists()) {
        return;
    }
    // Nothing read yet: the store's writer loads the manifest (its repairs
    // run first) and reads the raw file behind every write asked for, and
    // the screen follows while the session is still the one shown. A blank
    // or unreadable raw file leaves the screen as it is.
    QPointer<LongSessionLiveRecording> self(this);
    auto work = [self, store = *m_binding.transcriptStore(), generation = m_binding.boundSessionGeneration()](
                    CancellationToken) -> QCoro::Task<> {
        QCoro::Task<std::optional<LongSessionStoreWriter::ShownTranscript>> reading
            = self->m_storeWriter.readShown(store);
        const std::optional<LongSessionStoreWriter::ShownTranscript> shown = co_await std::move(reading);
        if (!self || !shown || !self->isCurrentLiveSession(generation, store))
            co_return;
        if (!shown->rawText && (self->m_binding.continuation() || shown->segments.rawEdited))
            co_return;
        self->resyncRawUIFromDiskIfNeeded(shown->segments, shown->rawText);
    };
    spawnTask(std::move(work));
}

} // namespace velmora
