#pragma once

#include "VelmoraTrovik/longsession/LongSessionPhase.h"

#include <QString>

#include <initializer_list>
#include <optional>
#include <span>

namespace velmora {

// What happens to the session on screen that moves its phase on. Each is one
// step of a road; the table says from which phases it is taken and to which
// phase it leads. The phase rule: see docs/architecture.md, "The model, its
// screen and the phase".
enum class LongSessionPhaseEvent {
    // A live start.
    liveStartRefusedForShortDictation,
    microphoneRefused,
    liveSessionStarted,
    liveSessionNotCreated,
    captureStartFailed,
    // A stop, a pause and a resume.
    stopFoundCaptureLeft,
    stopWhilePaused,
    captureStoppedForDrain,
    capturePaused,
    captureResumed,
    captureResumeFailed,
    // The close of a drained recording, a continuation's among them.
    recordingEndedComplete,
    recordingEndedIncomplete,
    continuationNotSaved,
    continuationSaveRetried,
    // A discard and a deletion.
    sessionLetGo,
    emptyRecordingPutAway,
    emptyImportCancelled,
    emptyImportFailed,
    liveSessionNotTrashed,
    // Stored sessions and manual notes.
    openFoundCaptureRunning,
    storedSessionShownComplete,
    storedSessionShownIncomplete,
    storedSessionShownFailed,
    manualNoteCreated,
    cutOffSegmentsRecognised,
    // A file import and its resume.
    fileTranscriptionBegan,
    fileRecordNotWritten,
    filePreparationFailed,
    filePreparationCancelled,
    sliceNotStored,
    fileTranscriptionEndedComplete,
    fileTranscriptionEndedIncomplete,
    resumeFoundComplete,
    resumeFoundSourceMissing,
    // The insights of a transcription that did not complete.
    insightsFoundTranscriptIncomplete,
};

// A set of phases, one bit each.
class LongSessionPhaseSet {
public:
    constexpr LongSessionPhaseSet() = default;
    constexpr LongSessionPhaseSet(std::initializer_list<LongSessionPhase> phases)
    {
        for (const LongSessionPhase phase : phases)
            m_bits |= bit(phase);
    }
    static constexpr LongSessionPhaseSet all()
    {
        LongSessionPhaseSet set;
        set.m_bits = bit(LongSessionPhase::cancelled) * 2 - 1;
        return set;
    }
    constexpr bool contains(LongSessionPhase phase) const { return (m_bits & bit(phase)) != 0; }
    constexpr bool operator==(const LongSessionPhaseSet&) const = default;

private:
    static constexpr unsigned bit(LongSessionPhase phase) { return 1u << unsigned(phase); }
    unsigned m_bits = 0;
};

// One row of the table: `event` moves a session in one of `from` to `to`.
struct LongSessionPhaseTransition {
    LongSessionPhaseEvent event;
    // The step of the road that takes it ("the stop of a live session").
    const char* step;
    // What happens, in words, for the log.
    const char* what;
    LongSessionPhaseSet from;
    LongSessionPhase to;
};

// Every row, one per event, in the order of the events.
std::span<const LongSessionPhaseTransition> longSessionPhaseTransitions();
// The phase `event` leads a session in `from` to; none when the table
// refuses it there.
std::optional<LongSessionPhase> longSessionPhaseAfter(LongSessionPhase from, LongSessionPhaseEvent event);
QString toString(LongSessionPhaseEvent event);
// The step of the road `event` belongs to, for the log.
QString stepOf(LongSessionPhaseEvent event);

} // namespace velmora
