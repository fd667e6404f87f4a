#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include <QUuid>

#include <optional>

namespace velmora {

struct LongSessionTranscriptStore;

// The session the long-session coordinator has bound to the screen, as the
// roads that work on it read it: its store, the generation that changes
// with every new binding (a result started under an older one is stale),
// and whether a continuation is recording into it.
//
// Thread rule: main thread only.
class LongSessionBoundSession {
public:
    virtual ~LongSessionBoundSession() = default;

    virtual const std::optional<LongSessionTranscriptStore>& transcriptStore() const = 0;
    virtual QUuid boundSessionGeneration() const = 0;
    virtual bool isContinuationRecording() const = 0;
};

} // namespace velmora
