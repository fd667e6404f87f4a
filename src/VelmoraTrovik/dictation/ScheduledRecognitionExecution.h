#pragma once

#include "VelmoraTrovik/recognition/RecognitionOutcome.h"

#include <QString>

namespace velmora {

// How one execution of the final recogniser reached its outcome.
struct ScheduledRecognitionExecution {
    RecognitionOutcome outcome;
    // "cold-complete-wav", "prepared-complete-wav", ... (the route taken).
    QString path;
    // The prepared session asked for the cold path.
    bool preparedFallback = false;
    // The execution already finished or shut the prepared session down, so
    // nobody may shut it down again.
    bool didShutdownPrepared = false;
    // Milliseconds between handing the request to the heavy-work lane and
    // the start of the execution; 0 outside the lane.
    qint64 queueMs = 0;

    bool operator==(const ScheduledRecognitionExecution&) const = default;
};

} // namespace velmora
