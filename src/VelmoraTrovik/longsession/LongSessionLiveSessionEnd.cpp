/*
 * Weighs the stored manifest against the text on screen to tell how much a live recording holds
 * and whether it ended unfinished.
 */
#include "VelmoraTrovik/longsession/LongSessionLiveSessionEnd.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <algorithm>

namespace velmora {

LongSessionLiveSessionEnd LongSessionLiveSessionEnd::measure(
    const std::optional<LongSessionTranscriptStore::Manifest>& manifest, qint64 uiChars, bool persistsPending)
{
    LongSessionLiveSessionEnd end;
    end.diskChars = manifest ? manifest->rawCharacterCount : uiChars;
    // With 120 characters on disk and 150 on screen this gives 150; without a manifest both counts
    // equal uiChars.
    end.chars = std::max(uiChars, end.diskChars);
    end.unfinished = persistsPending || !manifest;
    if (manifest) {
        for (const auto& segment : manifest->segments) {
            if (!segment.isAcceptable()) {
                end.unfinished = true;
                end.unrecognised = true;
                end.unrecognisedError = segment.error;
                // The first unacceptable segment settles both flags, and stopping here keeps its
                // error.
                break;
            }
        }
    }
    return end;
}

} // namespace velmora
