#pragma once

#include "VelmoraTrovik/recordsync/LongRecordSubmissionContext.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordEditingBaseline.h"

#include <QString>

#include <optional>

namespace velmora {

// What the raw draft looked like at its last checkpoint that was written:
// the same description again means there is nothing new to write. One per
// workbench. Main thread only.
class LongSessionRawDraftCheckpoint final {
public:
    struct Signature {
        // Standardized.
        QString directory;
        // The session folder's file identity; none when unreadable.
        std::optional<QString> identity;
        QString text;
        QString baseline;
        std::optional<LongRecordSubmissionContext> context;
        std::optional<LongSessionRecordArchive::EditingBaseline> editingBaseline;

        bool operator==(const Signature&) const = default;
    };

    std::optional<Signature> lastSuccessful;
    // The generation of the journaled draft the editor holds (checkpointed
    // or recovered); 0: none.
    quint64 generation = 0;
};

} // namespace velmora
