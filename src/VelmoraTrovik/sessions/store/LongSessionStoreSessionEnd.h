#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"

#include "VelmoraBase/core/Error.h"

#include <QString>

#include <optional>

namespace velmora {

// What the end of a live session found and left.
struct LongSessionStoreWriter::SessionEnd {
    // The manifest the decision was made on.
    std::optional<Store::Manifest> measured;
    // The close was written; why not when it was due and failed.
    bool closed = false;
    std::optional<Error> closeError;
    // The closed session's transcription is complete.
    bool complete = false;
    // What the closed session leaves for the screen: its published
    // transcript, and the text of a transcript the user edited (none
    // when blank or unreadable).
    std::optional<StoredSegments> shown;
    std::optional<QString> editedRaw;
};

} // namespace velmora
