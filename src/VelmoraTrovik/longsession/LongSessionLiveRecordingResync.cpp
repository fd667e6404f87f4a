// The resync of the shown transcript with the store: the published
// segments the store's writer just wrote, or the manifest read from disk;
// for an open continuation or an edited transcript, the raw file once every
// accepted segment is written.

#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionScreenWriter.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"

#include <QFile>
#include <QStringDecoder>

namespace velmora {

void LongSessionLiveRecording::resyncRawUIFromDiskIfNeeded(
    const std::optional<LongSessionStoreWriter::StoredSegments>& stored,
    const std::optional<QString>& editedRaw)
{
    if (!m_transcriptStore)
        return;
    if (stored) {
        if (!m_liveContinuation && !stored->rawEdited) {
            m_viewModel.syncPublishedTranscript(stored->published);
            return;
        }
    } else {
        const auto manifest = m_transcriptStore->load();
        if (!manifest)
            return;
        if (!m_liveContinuation && !manifest->rawEditedAt) {
            m_viewModel.syncPublishedTranscript(PublishedTranscriptAssembler::assemble(manifest->segments));
            return;
        }
    }
    // An open continuation or a user edit: the raw file is the text, and it
    // is only whole once every accepted segment is written.
    if (m_segments.hasPendingLiveSegmentPersists())
        return;
    // The text the store's writer read back with the batch or the close.
    if (const std::optional<QString>& raw = editedRaw ? editedRaw : stored ? stored->rawText : std::nullopt;
        stored && raw) {
        m_viewModel.acceptEditedRaw(*raw);
        return;
    }
    // Finishes a pending repair before the file is read; a manifest just
    // stored had its repairs made by that write.
    if (!stored)
        (void)m_transcriptStore->load();
    QFile file(LongSessionTranscriptStore::preferredRawURL(m_transcriptStore->directory()));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError() || TextTrimming::isBlank(text))
        return;
    m_viewModel.acceptEditedRaw(text);
}

} // namespace velmora
