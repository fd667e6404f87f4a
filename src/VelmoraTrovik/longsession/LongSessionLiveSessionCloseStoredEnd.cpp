// The close of a new live session's store: measured on disk and marked
// terminal in one job on the store's writer.

#include "VelmoraTrovik/longsession/LongSessionLiveSessionClose.h"
#include "VelmoraTrovik/longsession/LongSessionLiveStoredEnd.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSessionEnd.h"

namespace velmora {

// The store is measured, judged and marked terminal through a single call to the writer, which is
// handed a callback for the judgement. Without a store the writer is never called, and the result
// is built from a default SessionEnd.
QCoro::Task<LongSessionLiveStoredEnd> LongSessionLiveSessionClose::endStoredSession(
    LongSessionStoreWriter& writer, std::optional<LongSessionTranscriptStore> store, qint64 uiChars,
    bool persistsPending, std::function<bool(const LiveSessionEnd&)> keepsSession, QDateTime endedAt,
    std::optional<double> duration)
{
    LongSessionStoreWriter::SessionEnd stored;
    if (store) {
        // Everything is captured by value, since the callback is moved to the writer and run from
        // there. Returning nullopt, when keepsSession refuses the end, asks for no terminal write.
        auto decide = [uiChars, persistsPending, keepsSession, endedAt, duration](
                          const std::optional<LongSessionTranscriptStore::Manifest>& manifest)
            -> std::optional<LongSessionStoreWriter::TerminalWrite> {
            const LiveSessionEnd end = LiveSessionEnd::measure(manifest, uiChars, persistsPending);
            if (!keepsSession(end))
                return std::nullopt;
            return LongSessionStoreWriter::TerminalWrite { endedAt, duration, end.chars,
                end.unfinished ? QStringLiteral("incomplete") : QStringLiteral("complete") };
        };
        stored = co_await writer.endSession(*store, std::move(decide));
    }
    // The end measured inside the callback is local to it, so it is measured again here from what
    // the writer handed back.
    co_return LongSessionLiveStoredEnd { LiveSessionEnd::measure(stored.measured, uiChars, persistsPending),
        stored.closed, std::move(stored.closeError), stored.complete, std::move(stored.shown),
        std::move(stored.editedRaw) };
}

} // namespace velmora
