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
#include <utility>
#include <vector>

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
constexpr const char* kLive = "rpd";

struct Row {
    Event event;
    const char* from;
    Phase to;
};

// Every step, as the roads take it: a step right after the road's own check
// of the phase only where that check lets it through, a step after a wait
// from every phase the wait may leave its session in.
const Row kExpected[] = {
    { Event::liveStartRefusedForShortDictation, kNotLive, Phase::failed },
    { Event::microphoneRefused, kNotLive, Phase::failed },
    { Event::liveSessionStarted, kNotLive, Phase::recording },
    { Event::liveSessionNotCreated, kLive, Phase::failed },
    { Event::captureStartFailed, "rpdcnf", Phase::failed },
    { Event::stopFoundCaptureLeft, "picnfx", Phase::recording },
    { Event::stopWhilePaused, "p", Phase::draining },
    { Event::captureStoppedForDrain, kLive, Phase::draining },
    { Event::capturePaused, kLive, Phase::paused },
    { Event::captureResumed, "p", Phase::recording },
    { Event::captureResumeFailed, kLive, Phase::paused },
    { Event::recordingEndedComplete, "rpdn", Phase::completed },
    { Event::recordingEndedIncomplete, "rpdn", Phase::incomplete },
    { Event::continuationNotSaved, kLive, Phase::failed },
    { Event::continuationSaveRetried, "fn", Phase::draining },
    { Event::sessionLetGo, kAny, Phase::idle },
    { Event::emptyRecordingPutAway, "i", Phase::idle },
    { Event::emptyImportCancelled, "i", Phase::idle },
    { Event::emptyImportFailed, "i", Phase::failed },
    { Event::liveSessionNotTrashed, kLive, Phase::incomplete },
    { Event::openFoundCaptureRunning, kNotLive, Phase::recording },
    { Event::storedSessionShownComplete, kAny, Phase::completed },
    { Event::storedSessionShownIncomplete, kAny, Phase::incomplete },
    { Event::storedSessionShownFailed, kAny, Phase::failed },
    { Event::manualNoteCreated, kNotLive, Phase::completed },
    { Event::cutOffSegmentsRecognised, kNotLive, Phase::completed },
    { Event::fileTranscriptionBegan, kNotLive, Phase::draining },
    { Event::fileRecordNotWritten, "idcnfx", Phase::failed },
    { Event::filePreparationFailed, kLive, Phase::failed },
    { Event::filePreparationCancelled, kAny, Phase::idle },
    { Event::sliceNotStored, kLive, Phase::failed },
    { Event::fileTranscriptionEndedComplete, "idcnfx", Phase::completed },
    { Event::fileTranscriptionEndedIncomplete, "idcnfx", Phase::incomplete },
    { Event::resumeFoundComplete, kNotLive, Phase::completed },
    { Event::resumeFoundSourceMissing, kNotLive, Phase::incomplete },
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
    // Each row says in words what happens, and names the step of its road.
    for (const LongSessionPhaseTransition& row : longSessionPhaseTransitions()) {
        EXPECT_FALSE(toString(row.event).isEmpty());
        EXPECT_FALSE(stepOf(row.event).isEmpty());
    }
}

// No step leads to the cancelled phase; every other phase is reached by a
// step, and no phase holds a session for good: some step leads out of each.
TEST(LongSessionPhaseTransitions, cancelledIsReachedByNoStepAndEveryPhaseHasAStepOut)
{
    for (const Phase phase : kPhases) {
        SCOPED_TRACE(toString(phase).toStdString());
        bool reached = false;
        bool left = false;
        for (const LongSessionPhaseTransition& row : longSessionPhaseTransitions()) {
            reached = reached || row.to == phase;
            left = left || (row.from.contains(phase) && row.to != phase);
        }
        EXPECT_EQ(reached, phase != Phase::cancelled);
        EXPECT_TRUE(left);
    }
}

// A step the table holds sets the phase and announces it, also when it
// leads to the phase shown (the insight panel redraws on each); one it
// refuses leaves the screen as it was, announces nothing, says so in the
// log and tells the environment the phase and the step.
TEST(LongSessionPhaseTransitions, theModelTakesTheStepsTheTableHoldsAndNoOther)
{
    SettingsTestStore store;
    const std::unique_ptr<AppSettings> settings = store.makeSettings();
    FakeClock clock;
    LongSessionViewModel::Environment environment = longSessionScreenEnvironment(*settings, clock);
    std::vector<std::pair<Phase, Event>> refused;
    environment.phaseStepRefused = [&refused](Phase shown, Event step) { refused.emplace_back(shown, step); };
    ProjectedLongSessionModel model(QStringLiteral("/tmp/base"), std::move(environment));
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
        { "its close", Event::recordingEndedComplete, Phase::completed, true },
        { "a resume of an ended session", Event::captureResumed, Phase::completed, false },
        { "a close of an ended session", Event::recordingEndedComplete, Phase::completed, false },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const qsizetype announced = phase.count();
        const int version = model.insights().insightDisplayVersion();
        LogCapture log;
        refused.clear();
        EXPECT_EQ(model.advancePhase(step.event), step.taken);
        std::vector<std::pair<Phase, Event>> told;
        if (!step.taken)
            told.emplace_back(step.expected, step.event);
        EXPECT_EQ(refused, told) << "the phase and the step refused are told to the environment";
        EXPECT_EQ(model.phase(), step.expected);
        EXPECT_EQ(phase.count(), announced + (step.taken ? 1 : 0));
        EXPECT_EQ(model.insights().insightDisplayVersion(), version + (step.taken ? 1 : 0));
        EXPECT_EQ(log.contains(QStringLiteral("refuses")), !step.taken)
            << log.messages().join(u'\n').toStdString();
        // A refusal names the phase shown and the step refused.
        if (!step.taken) {
            EXPECT_TRUE(log.contains(QStringLiteral("phase %1 refuses").arg(toString(step.expected))));
            EXPECT_TRUE(log.contains(toString(step.event)));
        }
    }
}

} // namespace
} // namespace velmora::test
