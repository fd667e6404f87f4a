// The phase of the session on screen: every change it may make, in one table,
// and the one place that changes it (the writes of LongSessionPhaseField).
// Each row names the step of the road that takes it and lists every phase
// that step is taken from; how those phases are chosen, and what a refusal
// does: see docs/architecture.md, "The model, its screen and the phase".

#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseField.h"

#include <array>

namespace velmora {

namespace {

using Event = LongSessionPhaseEvent;
using Phase = LongSessionPhase;

constexpr LongSessionPhaseSet kAny = LongSessionPhaseSet::all();
// Neither recording, paused nor draining.
constexpr LongSessionPhaseSet kNotLive { Phase::idle, Phase::completed, Phase::incomplete, Phase::failed,
    Phase::cancelled };
// Recording, paused or draining: a live capture, or a file's transcription, under way.
constexpr LongSessionPhaseSet kLive { Phase::recording, Phase::paused, Phase::draining };
// A live phase, or the incomplete session a close the store could not write left.
constexpr LongSessionPhaseSet kLiveOrIncomplete { Phase::recording, Phase::paused, Phase::draining,
    Phase::incomplete };
// A file's transcription running, or a stored session a resume goes on
// from: the finalisation closes both.
constexpr LongSessionPhaseSet kFileRunOrNotLive { Phase::idle, Phase::draining, Phase::completed,
    Phase::incomplete, Phase::failed, Phase::cancelled };
// A live phase, or an end a session's own road showed (not idle, not cancelled).
constexpr LongSessionPhaseSet kLiveOrEnded { Phase::recording, Phase::paused, Phase::draining,
    Phase::completed, Phase::incomplete, Phase::failed };

// The steps of the roads, as the rows name them.
constexpr const char* kLiveStart = "the live start";
constexpr const char* kCaptureStartFailure = "the live capture's start failure";
constexpr const char* kStop = "the stop of a live session";
constexpr const char* kPauseResume = "the pause and the resume";
constexpr const char* kDrainCompletion = "the completion of a drained live session";
constexpr const char* kContinuationCompletion = "the completion of a continuation and its retry";
constexpr const char* kDiscard = "the discard of the session on screen";
constexpr const char* kEmptyDiscard = "the discard of an empty session";
constexpr const char* kOpen = "the open of a stored session";
constexpr const char* kManualNote = "the new manual note";
constexpr const char* kCutOffRecovery = "the recognition of the segments a crash cut off";
constexpr const char* kFileSetUp = "the set-up of a file transcription";
constexpr const char* kSliceQueue = "the file slice queue";
constexpr const char* kFileFinalisation = "the finalisation of a file transcription";
constexpr const char* kFileRecord = "the set-up, the resume or the finalisation of a file transcription";
constexpr const char* kFileResume = "the resume of an interrupted file transcription";
constexpr const char* kInsightSteps = "the insight steps of a transcription";

constexpr std::array kTransitions {
    // A live start: refused by one that finds a live phase on screen, until
    // its session starts; the session on disk is made once it records.
    LongSessionPhaseTransition { Event::liveStartRefusedForShortDictation, kLiveStart,
        "a live start finds short dictation holding the lease", kNotLive, Phase::failed },
    LongSessionPhaseTransition { Event::microphoneRefused, kLiveStart,
        "a live start is refused the microphone", kNotLive, Phase::failed },
    LongSessionPhaseTransition { Event::liveSessionStarted, kLiveStart,
        "a live start holds the lease and its session starts afresh", kNotLive, Phase::recording },
    LongSessionPhaseTransition { Event::liveSessionNotCreated, kLiveStart,
        "a live start cannot make its session on disk or begin its continuation", kLive, Phase::failed },
    // After the start, or after the completion of the continuation whose
    // capture failed.
    LongSessionPhaseTransition { Event::captureStartFailed, kCaptureStartFailure,
        "a live capture fails to start", kLiveOrEnded, Phase::failed },
    // A stop, a pause and a resume.
    LongSessionPhaseTransition { Event::stopFoundCaptureLeft, kStop,
        "a stop finds capture objects under a paused or ended screen",
        { Phase::paused, Phase::idle, Phase::completed, Phase::incomplete, Phase::failed, Phase::cancelled },
        Phase::recording },
    LongSessionPhaseTransition {
        Event::stopWhilePaused, kStop, "a paused recording is stopped", { Phase::paused }, Phase::draining },
    LongSessionPhaseTransition { Event::captureStoppedForDrain, kStop,
        "a stop ended the recording's capture, and its queue drains", kLive, Phase::draining },
    LongSessionPhaseTransition {
        Event::capturePaused, kPauseResume, "a pause ended the capture", kLive, Phase::paused },
    LongSessionPhaseTransition { Event::captureResumed, kPauseResume, "a resume started the capture again",
        { Phase::paused }, Phase::recording },
    LongSessionPhaseTransition { Event::captureResumeFailed, kPauseResume,
        "a resume could not start the capture again", kLive, Phase::paused },
    // The close of a drained recording, or of a continuation whose capture
    // failed while it recorded; a close the store could not write is tried
    // again once there is room, over the incomplete session it left.
    LongSessionPhaseTransition { Event::recordingEndedComplete, kDrainCompletion,
        "a drained recording is closed with every segment recognised", kLiveOrIncomplete, Phase::completed },
    LongSessionPhaseTransition { Event::recordingEndedIncomplete, kDrainCompletion,
        "a drained recording is closed with a segment not recognised or not written", kLiveOrIncomplete,
        Phase::incomplete },
    LongSessionPhaseTransition { Event::continuationNotSaved, kContinuationCompletion,
        "a continuation cannot be saved into the record it continues", kLive, Phase::failed },
    LongSessionPhaseTransition { Event::continuationSaveRetried, kContinuationCompletion,
        "the save of a continuation that failed is tried again", { Phase::failed, Phase::incomplete },
        Phase::draining },
    // A discard and a deletion: the session on screen goes whatever it shows.
    LongSessionPhaseTransition {
        Event::sessionLetGo, kDiscard, "the workbench lets the session on screen go", kAny, Phase::idle },
    // An empty session is put away right after the discard let it go.
    LongSessionPhaseTransition { Event::emptyRecordingPutAway, kEmptyDiscard,
        "a live recording in which nothing was recognised is put away", { Phase::idle }, Phase::idle },
    LongSessionPhaseTransition { Event::emptyImportCancelled, kEmptyDiscard,
        "a file import the user cancelled had recognised nothing", { Phase::idle }, Phase::idle },
    LongSessionPhaseTransition { Event::emptyImportFailed, kEmptyDiscard, "a file import recognised nothing",
        { Phase::idle }, Phase::failed },
    LongSessionPhaseTransition { Event::liveSessionNotTrashed, kDiscard,
        "the live session being discarded cannot go to the trash", kLive, Phase::incomplete },
    // Stored sessions and manual notes. An open is let through for the
    // session on screen, and for one whose background work still runs,
    // whatever the screen shows.
    LongSessionPhaseTransition { Event::openFoundCaptureRunning, kOpen,
        "an open finds a capture still running under a screen that lost its live phase", kNotLive,
        Phase::recording },
    LongSessionPhaseTransition { Event::storedSessionShownComplete, kOpen,
        "a stored session whose transcription is complete is shown", kAny, Phase::completed },
    LongSessionPhaseTransition { Event::storedSessionShownIncomplete, kOpen,
        "a stored session whose transcription stopped short is shown", kAny, Phase::incomplete },
    LongSessionPhaseTransition { Event::storedSessionShownFailed, kOpen,
        "a stored session whose transcription failed is shown", kAny, Phase::failed },
    LongSessionPhaseTransition {
        Event::manualNoteCreated, kManualNote, "a new manual note is shown", kNotLive, Phase::completed },
    LongSessionPhaseTransition { Event::cutOffSegmentsRecognised, kCutOffRecovery,
        "the segments a crash cut off a live recording are recognised and it is complete", kNotLive,
        Phase::completed },
    // A file import and its resume: refused while a live phase shows, and
    // then draining until it ends.
    LongSessionPhaseTransition { Event::fileTranscriptionBegan, kFileSetUp,
        "a file transcription, or its resume, starts running", kNotLive, Phase::draining },
    LongSessionPhaseTransition { Event::fileRecordNotWritten, kFileRecord,
        "a file transcription's record cannot be made or written", kFileRunOrNotLive, Phase::failed },
    LongSessionPhaseTransition { Event::filePreparationFailed, kFileSetUp,
        "a file's audio cannot be prepared, or its record not updated after", kLive, Phase::failed },
    // The cancel of a preparation is heard after its wait, whoever's
    // session the screen shows by then (a discard, or a live start, cancels it).
    LongSessionPhaseTransition { Event::filePreparationCancelled, kFileSetUp,
        "a file import is cancelled while its audio is prepared", kAny, Phase::idle },
    LongSessionPhaseTransition { Event::sliceNotStored, kSliceQueue,
        "a recognised slice of a file cannot be stored", kLive, Phase::failed },
    // The finalisation closes a run, and a resume that finds every slice
    // covered, from the stored session's phase.
    LongSessionPhaseTransition { Event::fileTranscriptionEndedComplete, kFileFinalisation,
        "a file transcription is closed with every slice recognised", kFileRunOrNotLive, Phase::completed },
    LongSessionPhaseTransition { Event::fileTranscriptionEndedIncomplete, kFileFinalisation,
        "a file transcription is closed with a slice not recognised", kFileRunOrNotLive, Phase::incomplete },
    LongSessionPhaseTransition { Event::resumeFoundComplete, kFileResume,
        "a resume finds the transcription already complete", kNotLive, Phase::completed },
    LongSessionPhaseTransition { Event::resumeFoundSourceMissing, kFileResume,
        "a resume finds no source audio to go on from", kNotLive, Phase::incomplete },
    // The insights of a transcription that did not complete.
    LongSessionPhaseTransition { Event::insightsFoundTranscriptIncomplete, kInsightSteps,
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

// No step leads to `cancelled`.
constexpr bool noRowLeadsToCancelled()
{
    for (const LongSessionPhaseTransition& row : kTransitions) {
        if (row.to == Phase::cancelled)
            return false;
    }
    return true;
}
static_assert(noRowLeadsToCancelled());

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

QString stepOf(LongSessionPhaseEvent event)
{
    return QString::fromUtf8(kTransitions[std::size_t(event)].step);
}

LongSessionPhaseField::LongSessionPhaseField()
    : m_value(LongSessionPhase::idle)
{
}

bool LongSessionPhaseField::advance(LongSessionPhaseEvent event)
{
    const std::optional<LongSessionPhase> next = longSessionPhaseAfter(m_value, event);
    // A step the table does not hold leaves the phase as it is, and says so.
    if (!next) {
        TROVLOG_ERROR(Trovlog::general(), "LongSession: phase %{public}s refuses \"%{public}s\" (%{public}s)",
            qUtf8Printable(toString(m_value)), qUtf8Printable(toString(event)),
            qUtf8Printable(stepOf(event)));
        return false;
    }
    m_value = *next;
    ++m_assignmentCount;
    return true;
}

bool LongSessionPhaseField::placeUnreachable(LongSessionPhase phase)
{
    for (const LongSessionPhaseTransition& row : kTransitions) {
        if (row.to == phase) {
            TROVLOG_ERROR(Trovlog::general(), "LongSession: phase %{public}s is reached by \"%{public}s\", not placed",
                qUtf8Printable(toString(phase)), qUtf8Printable(toString(row.event)));
            return false;
        }
    }
    m_value = phase;
    ++m_assignmentCount;
    return true;
}

} // namespace velmora
