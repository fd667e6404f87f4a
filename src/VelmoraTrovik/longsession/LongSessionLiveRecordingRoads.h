#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

struct LongSessionTranscriptRevisionInput;

// What the live road still asks of the rest of the coordinator: the set-up
// of the transcript revision. The others' work it awaits comes through
// LongSessionLiveRecordingContext, and what it tells the others goes out as
// its signals.
class LongSessionLiveRecordingRoads {
public:
    // Transcript revision.
    virtual QCoro::Task<> prepareTranscriptRevisionResources() = 0;
    virtual void configureTranscriptRevisionGlossary(const LongSessionTranscriptStore& store,
        const LongSessionTranscriptStore::Manifest& manifest,
        std::optional<LongSessionTranscriptRevisionInput> input)
        = 0;
    virtual LongSessionTranscriptRevisionInput transcriptRevisionInput(
        const LongSessionTranscriptStore& store,
        const LongSessionTranscriptStore::Manifest& manifest) const = 0;
    virtual LongSessionTranscriptRevisionInput newTranscriptRevisionInput(
        const QString& folderName) const = 0;

protected:
    ~LongSessionLiveRecordingRoads() = default;
};

} // namespace velmora
