// The phase table: from which phases each step of the roads is taken, where
// it leads, and what the session model does with a step it is given.

#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/LongSessionScreenEnvironment.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace velmora::test {
namespace {

using Event = LongSessionPhaseEvent;
using Phase = LongSessionPhase;

constexpr std::array kPhases { Phase::idle, Phase::recording, Phase::paused, Phase::draining,
    Phase::completed, Phase::incomplete, Phase::failed, Phase::cancelled };

// The phases a step is taken from, one letter each: idle, recording,
// paused, draining, completed, incomplete (n), failed, cancelled (x).
bool listed(const char* letters, Phase phase)
{
    static const char kLetter[] = { 'i', 'r', 'p', 'd', 'c', 'n', 'f', 'x' };
    return std::string_view(letters).find(kLetter[int(phase)]) != std::string_view::npos;
}

constexpr const char* kAny = "irpdcnfx";
constexpr const char* kNotLive = "icnfx";

struct Row {
    Event event;
    const char* from;
    Phase to;
};

// Every step, as the roads take it: a step right after the road's own check
// of the phase only where that check lets it through, a step after a wait
// from wherever the wait left the screen.
const Row kExpected[] = {
    { Event::liveStartRefusedForShortDictation, kAny, Phase::failed },
    { Event::microphoneRefused, kAny, Phase::failed },
    { Event::liveSessionStarted, kAny, Phase::recording },
    { Event::liveSessionNotCreated, kAny, Phase::failed },
    { Event::captureStartFailed, kAny, Phase::failed },
    { Event::stopFoundCaptureLeft, "picnfx", Phase::recording },
    { Event::stopWhilePaused, "p", Phase::draining },
    { Event::captureStoppedForDrain, kAny, Phase::draining },
    { Event::capturePaused, kAny, Phase::paused },
    { Event::captureResumed, kAny, Phase::recording },
    { Event::captureResumeFailed, kAny, Phase::paused },
    { Event::recordingEndedComplete, kAny, Phase::completed },
    { Event::recordingEndedIncomplete, kAny, Phase::incomplete },
    { Event::continuationNotSaved, kAny, Phase::failed },
    { Event::continuationSaveRetried, "fn", Phase::draining },
    { Event::sessionLetGo, kAny, Phase::idle },
    { Event::emptyRecordingPutAway, kAny, Phase::idle },
    { Event::emptyImportCancelled, kAny, Phase::idle },
    { Event::emptyImportFailed, kAny, Phase::failed },
    { Event::liveSessionNotTrashed, "rpd", Phase::incomplete },
    { Event::openFoundCaptureRunning, kNotLive, Phase::recording },
    { Event::storedSessionShownComplete, kAny, Phase::completed },
    { Event::storedSessionShownIncomplete, kAny, Phase::incomplete },
    { Event::storedSessionShownFailed, kAny, Phase::failed },
    { Event::manualNoteCreated, kAny, Phase::completed },
    { Event::cutOffSegmentsRecognised, kAny, Phase::completed },
    { Event::fileTranscriptionBegan, kAny, Phase::draining },
    { Event::fileRecordNotWritten, kAny, Phase::failed },
    { Event::filePreparationFailed, kAny, Phase::failed },
    { Event::filePreparationCancelled, kAny, Phase::idle },
    { Event::sliceNotStored, kAny, Phase::failed },
    { Event::fileTranscriptionEndedComplete, kAny, Phase::completed },
    { Event::fileTranscriptionEndedIncomplete, kAny, Phase::incomplete },
    { Event::resumeFoundComplete, kAny, Phase::completed },
    { Event::resumeFoundSourceMissing, kAny, Phase::incomplete },
    { Event::insightsFoundTranscriptIncomplete, kNotLive, Phase::incomplete },
};

TEST(LongSessionPhaseTransitions, everyStepIsTakenFromThePhasesItsRoadTakesItFromAndRefusedFromTheOthers)
{
    ASSERT_EQ(longSessionPhaseTransitions().size(), std::size(kExpected));
    std::set<Event> seen;
    for (const Row& row : kExpected) {
        SCOPED_TRACE(toString(row.event).toStdString());
        EXPECT_TRUE(seen.insert(row.event).second) << "listed twice";
        for (const Phase from : kPhases) {
            const std::optional<Phase> after = longSessionPhaseAfter(from, row.event);
            if (listed(row.from, from))
                EXPECT_EQ(after, row.to) << "from " << toString(from).toStdString();
            else
                EXPECT_EQ(after, std::nullopt) << "from " << toString(from).toStdString();
        }
    }
    // Each row says in words what happens.
    for (const LongSessionPhaseTransition& row : longSessionPhaseTransitions())
        EXPECT_FALSE(toString(row.event).isEmpty());
}

// No step leads to the cancelled phase, and every other phase is reached
// from every phase, so a session is never stuck in one.
TEST(LongSessionPhaseTransitions, everyPhaseButCancelledIsReachedFromEveryPhase)
{
    for (const Phase to : kPhases) {
        for (const Phase from : kPhases) {
            bool reached = false;
            for (const LongSessionPhaseTransition& row : longSessionPhaseTransitions())
                reached = reached || (row.to == to && row.from.contains(from));
            EXPECT_EQ(reached, to != Phase::cancelled)
                << toString(from).toStdString() << " to " << toString(to).toStdString();
        }
    }
}

// A step the table holds sets the phase and announces it, also when it
// leads to the phase shown (the insight panel redraws on each); one it
// refuses leaves the screen as it was, announces nothing and says so in
// the log.
TEST(LongSessionPhaseTransitions, theModelTakesTheStepsTheTableHoldsAndNoOther)
{
    SettingsTestStore store;
    const std::unique_ptr<AppSettings> settings = store.makeSettings();
    FakeClock clock;
    ProjectedLongSessionModel model(
        QStringLiteral("/tmp/base"), longSessionScreenEnvironment(*settings, clock));
    QSignalSpy phase(&model.screen(), &LongSessionViewModel::phaseChanged);
    const struct {
        const char* name;
        Event event;
        Phase expected;
        bool taken;
    } steps[] = {
        { "a start", Event::liveSessionStarted, Phase::recording, true },
        { "a pause", Event::capturePaused, Phase::paused, true },
        { "a second pause", Event::capturePaused, Phase::paused, true },
        { "a retried save while paused", Event::continuationSaveRetried, Phase::paused, false },
        { "a stop while paused", Event::stopWhilePaused, Phase::draining, true },
        { "a stop while draining", Event::stopWhilePaused, Phase::draining, false },
        { "an open over a live screen", Event::openFoundCaptureRunning, Phase::draining, false },
        { "the close", Event::recordingEndedIncomplete, Phase::incomplete, true },
        { "a retried save", Event::continuationSaveRetried, Phase::draining, true },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const qsizetype announced = phase.count();
        const int version = model.insights().insightDisplayVersion();
        LogCapture log;
        EXPECT_EQ(model.advancePhase(step.event), step.taken);
        EXPECT_EQ(model.phase(), step.expected);
        EXPECT_EQ(phase.count(), announced + (step.taken ? 1 : 0));
        EXPECT_EQ(model.insights().insightDisplayVersion(), version + (step.taken ? 1 : 0));
        EXPECT_EQ(log.contains(QStringLiteral("refuses")), !step.taken)
            << log.messages().join(u'\n').toStdString();
    }
}

} // namespace
} // namespace velmora::test
