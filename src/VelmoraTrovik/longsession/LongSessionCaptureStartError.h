#pragma once

#include "VelmoraTrovik/audio/MeetingAudioFailure.h"
#include "VelmoraTrovik/audio/StartFailureCategory.h"
#include "VelmoraTrovik/longsession/LongSessionCaptureStartResult.h"

#include <QString>

namespace velmora {

// Why an audio capture could not start.
struct LongSessionCaptureStartError {
    enum class Kind {
        // The start was superseded, stopped or its task cancelled.
        cancelled,
        // The microphone-plus-computer-audio capture failed.
        meeting,
        // Any other failure, with its kind and its detail for the log.
        other,
    };
    Kind kind = Kind::other;
    MeetingAudioFailure meetingFailure = MeetingAudioFailure::capture;
    StartFailureCategory category = StartFailureCategory::unknownHardware;
    QString detail;

    static LongSessionCaptureStartError cancelled() { return { Kind::cancelled, {}, {}, {} }; }
    static LongSessionCaptureStartError meeting(MeetingAudioFailure failure)
    {
        return { Kind::meeting, failure, {}, {} };
    }
    static LongSessionCaptureStartError other(StartFailureCategory category, QString detail)
    {
        return { Kind::other, {}, category, std::move(detail) };
    }
    static LongSessionCaptureStartError own(OwnStartFailure failure)
    {
        return other(StartFailureCategories::categoryOf(failure), StartFailureCategories::detailOf(failure));
    }
    bool operator==(const LongSessionCaptureStartError&) const = default;
};

} // namespace velmora
