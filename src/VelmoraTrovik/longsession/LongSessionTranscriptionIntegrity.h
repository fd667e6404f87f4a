#pragma once

#include "VelmoraTrovik/longsession/LongSessionTranscriptionStatus.h"
#include "VelmoraTrovik/sessions/store/LongSessionSegmentRecord.h"

#include <QList>
#include <QString>

#include <optional>

namespace velmora {

// Whether a session's segment records cover its source without holes, and
// whether one segment's audio is still needed. Pure and stateless.
class LongSessionTranscriptionIntegrity {
public:
    using SegmentRecord = LongSessionSegmentRecord;

    // Neighbouring ranges closer than this touch; ranges no longer are ignored.
    static constexpr double kGapTolerance = 0.05;
    // The transcript may stop this far before the end of the source.
    static constexpr double kEndTolerance = 0.08;

    // "completed" or "empty", or "failed" with an error beginning with
    // "engine_empty_input_detected=" (the engine got no usable input, which
    // counts as an empty result). Everything else still needs recognition.
    static bool isSettled(const SegmentRecord& segment);

    // Every segment settled and, in index order, starting within 0.05 s of 0
    // (a missing first start passes), each meeting the next within 0.05 s,
    // and the last ending within 0.08 s of the source's end.
    static bool isComplete(const QList<SegmentRecord>& segments, double sourceDuration);
    static LongSessionTranscriptionStatus evaluate(
        const QList<SegmentRecord>& segments, double sourceDuration);

    // The segment has to be recognised again: "failed", "unresolvedLanguage",
    // or "empty" because its output was discarded as a decoder loop.
    static bool requiresRecoveryAudio(LongSessionSegmentStatus status, const std::optional<QString>& error);
};

} // namespace velmora
