#pragma once

#include "VelmoraTrovik/longsession/LongSessionMessage.h"

#include <QString>

#include <optional>

namespace velmora {

// The file import's slice of the session's state, which
// LongSessionFileImportState writes: the file staged for the import
// confirmation and its shown name, the file being transcribed, its status
// line, slice counts and passing notice.
// Plain fields. The rule of the slices: see docs/architecture.md, "The
// session's state and its owners".
struct LongSessionFileImportSlice {
    std::optional<QString> pendingImportURL;
    std::optional<QString> pendingImportDisplayName;
    std::optional<QString> selectedFileName;
    LongSessionMessage status;
    int progressDone = 0;
    int progressTotal = 0;
    std::optional<LongSessionMessage> progressNotice;
};

} // namespace velmora
