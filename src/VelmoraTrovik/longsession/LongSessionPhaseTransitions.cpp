// The phase of the session on screen: every change it may make, in one table,
// and the one place that changes it.
//
// A step that sets the phase right after its own check of it is taken only
// from the phases that check lets through; a step that sets it after a wait,
// checking only that its session is still the bound one, is taken from any.

#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include <array>

namespace velmora {

namespace {

using Event = LongSessionPhaseEvent;
using Phase = LongSessionPhase;

constexpr LongSessionPhaseSet kAny = LongSessionPhaseSet::all();
// Neither recording, paused nor draining.
constexpr LongSessionPhaseSet kNotLive { Phase::idle, Phase::completed, Phase::incomplete, Phase::failed,
    Phase::cancelled };

constexpr std::array kTransitions {
    // A live start.
    LongSessionPhaseTransition { Event::liveStartRefusedForShortDictation,
        "a live start finds short dictation holding the lease", kAny, Phase::failed },
    LongSessionPhaseTransition {
        Event::microphoneRefused, "a live start is refused the microphone", kAny, Phase::failed },
    LongSessionPhaseTransition { Event::liveSessionStarted,
        "a live start holds the lease and its session starts afresh", kAny, Phase::recording },
    LongSessionPhaseTransition { Event::liveSessionNotCreated,
        "a live start cannot make its session on disk or begin its continuation", kAny, Phase::failed },
    LongSessionPhaseTransition {
        Event::captureStartFailed, "a live capture fails to start", kAny, Phase::failed },
    // A stop, a pause and a resume.
    LongSessionPhaseTransition { Event::stopFoundCaptureLeft,
        "a stop finds capture objects under a paused or ended screen",
        { Phase::paused, Phase::idle, Phase::completed, Phase::incomplete, Phase::failed, Phase::cancelled },
        Phase::recording },
    LongSessionPhaseTransition {
        Event::stopWhilePaused, "a paused recording is stopped", { Phase::paused }, Phase::draining },
    LongSessionPhaseTransition { Event::captureStoppedForDrain,
        "a stop ended the recording's capture, and its queue drains", kAny, Phase::draining },
    LongSessionPhaseTransition { Event::capturePaused, "a pause ended the capture", kAny, Phase::paused },
    LongSessionPhaseTransition {
        Event::captureResumed, "a resume started the capture again", kAny, Phase::recording },
    LongSessionPhaseTransition {
        Event::captureResumeFailed, "a resume could not start the capture again", kAny, Phase::paused },
    // The close of a drained recording.
    LongSessionPhaseTransition { Event::recordingEndedComplete,
        "a drained recording is closed with every segment recognised", kAny, Phase::completed },
    LongSessionPhaseTransition { Event::recordingEndedIncomplete,
        "a drained recording is closed with a segment not recognised or not written", kAny,
        Phase::incomplete },
    LongSessionPhaseTransition { Event::continuationNotSaved,
        "a continuation cannot be saved into the record it continues", kAny, Phase::failed },
    LongSessionPhaseTransition { Event::continuationSaveRetried,
        "the save of a continuation that failed is tried again", { Phase::failed, Phase::incomplete },
        Phase::draining },
    // A discard and a deletion.
    LongSessionPhaseTransition {
        Event::sessionLetGo, "the workbench lets the session on screen go", kAny, Phase::idle },
    LongSessionPhaseTransition { Event::emptyRecordingPutAway,
        "a live recording in which nothing was recognised is put away", kAny, Phase::idle },
    LongSessionPhaseTransition { Event::emptyImportCancelled,
        "a file import the user cancelled had recognised nothing", kAny, Phase::idle },
    LongSessionPhaseTransition {
        Event::emptyImportFailed, "a file import recognised nothing", kAny, Phase::failed },
    LongSessionPhaseTransition { Event::liveSessionNotTrashed,
        "the live session being discarded cannot go to the trash",
        { Phase::recording, Phase::paused, Phase::draining }, Phase::incomplete },
    // Stored sessions and manual notes.
    LongSessionPhaseTransition { Event::openFoundCaptureRunning,
        "an open finds a capture still running under a screen that lost its live phase", kNotLive,
        Phase::recording },
    LongSessionPhaseTransition { Event::storedSessionShownComplete,
        "a stored session whose transcription is complete is shown", kAny, Phase::completed },
    LongSessionPhaseTransition { Event::storedSessionShownIncomplete,
        "a stored session whose transcription stopped short is shown", kAny, Phase::incomplete },
    LongSessionPhaseTransition { Event::storedSessionShownFailed,
        "a stored session whose transcription failed is shown", kAny, Phase::failed },
    LongSessionPhaseTransition {
        Event::manualNoteCreated, "a new manual note is shown", kAny, Phase::completed },
    LongSessionPhaseTransition { Event::cutOffSegmentsRecognised,
        "the segments a crash cut off a live recording are recognised and it is complete", kAny,
        Phase::completed },
    // A file import and its resume.
    LongSessionPhaseTransition { Event::fileTranscriptionBegan,
        "a file transcription, or its resume, starts running", kAny, Phase::draining },
    LongSessionPhaseTransition { Event::fileRecordNotWritten,
        "a file transcription's record cannot be made or written", kAny, Phase::failed },
    LongSessionPhaseTransition { Event::filePreparationFailed,
        "a file's audio cannot be prepared, or its record not updated after", kAny, Phase::failed },
    LongSessionPhaseTransition { Event::filePreparationCancelled,
        "a file import is cancelled while its audio is prepared", kAny, Phase::idle },
    LongSessionPhaseTransition {
        Event::sliceNotStored, "a recognised slice of a file cannot be stored", kAny, Phase::failed },
    LongSessionPhaseTransition { Event::fileTranscriptionEndedComplete,
        "a file transcription is closed with every slice recognised", kAny, Phase::completed },
    LongSessionPhaseTransition { Event::fileTranscriptionEndedIncomplete,
        "a file transcription is closed with a slice not recognised", kAny, Phase::incomplete },
    LongSessionPhaseTransition { Event::resumeFoundComplete,
        "a resume finds the transcription already complete", kAny, Phase::completed },
    LongSessionPhaseTransition { Event::resumeFoundSourceMissing,
        "a resume finds no source audio to go on from", kAny, Phase::incomplete },
    // The insights of a transcription that did not complete.
    LongSessionPhaseTransition { Event::insightsFoundTranscriptIncomplete,
        "the insights of a transcription that did not complete end while nothing records", kNotLive,
        Phase::incomplete },
};

// One row per event, in the events' order: an event is its row's index.
constexpr bool rowsFollowTheEvents()
{
    for (std::size_t i = 0; i < kTransitions.size(); ++i) {
        if (std::size_t(kTransitions[i].event) != i)
            return false;
    }
    return std::size_t(kTransitions.back().event) == std::size_t(Event::insightsFoundTranscriptIncomplete);
}
static_assert(rowsFollowTheEvents());

} // namespace

std::span<const LongSessionPhaseTransition> longSessionPhaseTransitions()
{
    return kTransitions;
}

std::optional<LongSessionPhase> longSessionPhaseAfter(LongSessionPhase from, LongSessionPhaseEvent event)
{
    const LongSessionPhaseTransition& row = kTransitions[std::size_t(event)];
    if (!row.from.contains(from))
        return std::nullopt;
    return row.to;
}

QString toString(LongSessionPhaseEvent event)
{
    return QString::fromUtf8(kTransitions[std::size_t(event)].what);
}

bool LongSessionSessionModel::advancePhase(LongSessionPhaseEvent event)
{
    const std::optional<LongSessionPhase> next = longSessionPhaseAfter(m_phase, event);
    // A step the table does not hold leaves the phase as it is, and says so.
    if (!next) {
        TROVLOG_ERROR(Trovlog::general(), "LongSession: phase %s refuses \"%s\"",
            qUtf8Printable(toString(m_phase)), qUtf8Printable(toString(event)));
        return false;
    }
    setPhase(*next);
    return true;
}

} // namespace velmora
