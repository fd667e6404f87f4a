#pragma once

#include "VelmoraTrovik/longsession/LongSessionLiveSessionEnd.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSegmentWrite.h"

#include "VelmoraBase/core/Error.h"

#include <QString>

#include <optional>

namespace velmora {

// The end of a live session's store as its close left it: what was measured
// on disk and on screen, whether the closed transcription is complete, and
// what the close read back for the screen.
struct LongSessionLiveStoredEnd {
    LongSessionLiveSessionEnd end;
    // The store was closed; why not when the close was due and failed.
    bool closed = false;
    std::optional<Error> closeError;
    bool complete = false;
    // The published transcript, and the text of a transcript the user
    // edited (none when blank or unreadable).
    std::optional<LongSessionStoreStoredSegments> shown;
    std::optional<QString> editedRaw;
};

} // namespace velmora
