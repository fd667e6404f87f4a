/*
 * Judges from a session's segment records whether its source was transcribed from end to end.
 * evaluate turns the answer of isComplete into a status; isComplete asks isSettled of the
 * segments, then checks that their ranges join up. requiresRecoveryAudio stands apart and looks at
 * one segment's status and error.
 */
#include "VelmoraTrovik/longsession/LongSessionTranscriptionIntegrity.h"

#include <algorithm>
#include <cmath>

namespace velmora {

bool LongSessionTranscriptionIntegrity::isSettled(const SegmentRecord& segment)
{
    if (segment.status == LongSessionSegmentStatus::completed
        || segment.status == LongSessionSegmentStatus::empty)
        return true;
    return segment.status == LongSessionSegmentStatus::failed && segment.error
        && segment.error->startsWith(QLatin1String("engine_empty_input_detected="));
}

bool LongSessionTranscriptionIntegrity::isComplete(
    const QList<SegmentRecord>& segments, double sourceDuration)
{
    if (!std::isfinite(sourceDuration) || sourceDuration <= 0 || segments.isEmpty())
        return false;
    // Sorted in a copy, since the checks below compare neighbours and the records may come in any
    // order.
    QList<SegmentRecord> ordered = segments;
    std::stable_sort(ordered.begin(), ordered.end(),
        [](const SegmentRecord& a, const SegmentRecord& b) { return a.index < b.index; });
    if (!std::all_of(ordered.begin(), ordered.end(), isSettled))
        return false;
    if (ordered.first().startSec && std::fabs(*ordered.first().startSec) > kGapTolerance)
        return false;
    // An end of 10.00 meets a start of 10.04 but not one of 10.06. An overlap beyond the tolerance
    // fails as a gap does, and so does a missing bound.
    for (qsizetype i = 0; i + 1 < ordered.size(); ++i) {
        const std::optional<double> end = ordered[i].endSec;
        const std::optional<double> next = ordered[i + 1].startSec;
        if (!end || !next || std::fabs(*next - *end) > kGapTolerance)
            return false;
    }
    const std::optional<double> last = ordered.last().endSec;
    // For a source of 60 s, a last end of 59.93 passes; 59.90 and 60.10 fail.
    return last && std::fabs(sourceDuration - *last) <= kEndTolerance;
}

LongSessionTranscriptionStatus LongSessionTranscriptionIntegrity::evaluate(
    const QList<SegmentRecord>& segments, double sourceDuration)
{
    return isComplete(segments, sourceDuration) ? LongSessionTranscriptionStatus::complete
                                                : LongSessionTranscriptionStatus::incomplete;
}

bool LongSessionTranscriptionIntegrity::requiresRecoveryAudio(
    LongSessionSegmentStatus status, const std::optional<QString>& error)
{
    if (status == LongSessionSegmentStatus::failed || status == LongSessionSegmentStatus::unresolvedLanguage)
        return true;
    // A missing error compares unequal, so a plainly empty segment needs no audio.
    return status == LongSessionSegmentStatus::empty && error == QStringLiteral("decoder_loop_discarded");
}

} // namespace velmora
