#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
struct LongSessionTranscriptRevisionInput;
struct StructureMode;

// What the live road asks of the rest of the coordinator: the transitions
// it waits for, the session it hands on once it has stopped
// (record, history, clean-up and insights). The segment records it drains
// it asks of the live segments road itself.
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
