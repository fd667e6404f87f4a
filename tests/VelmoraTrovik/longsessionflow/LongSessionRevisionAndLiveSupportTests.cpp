/*
 * Checks how a long session freezes its glossary terms and correction rules for transcript
 * revision, and how its live side handles subtitles, insights, memory reports and elapsed time.
 * Tests act on a coordinator through `probe`, then read the result back from three places: the
 * probe, the `viewModel` and the manifest reloaded from disk. Time comes from a `clock` that the
 * tests move by hand, and reports from other threads take effect when the test delivers posted
 * events. Several tests first leave stale or opposite state behind, so that a correct value
 * afterwards must come from the call under test.
 */
#include "LongSessionFlowInsightsDrive.h"
#include "LongSessionFlowTestSupport.h"
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include "support/LogCapture.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>

#include <thread>

namespace velmora::test {
namespace {

using Pipeline = LongSessionTranscriptRevisionPipeline;
using Input = LongSessionRoadCoordinator::TranscriptRevisionInput;
using Rule = UserLearnedCorrectionReviser::Rule;

// Logged when the manifest handed in already holds a glossary whose policy or digest does not fit.
// The next message is for a freeze that is found on disk although the caller's manifest had none;
// the tests count them apart.
constexpr const char* kIncompatiblePolicyLog
    = "LongSession: transcript revision disabled for incompatible frozen policy";
constexpr const char* kIncompatibleFreezeLog
    = "LongSession: transcript revision disabled after incompatible glossary freeze";
// Only the start of the message. The number of terms follows it, so the input "one", "two" gives a
// line ending in `terms=2`.
constexpr const char* kUnpersistedLog = "LongSession: unable to persist recognition glossary terms=";

// Serves both suites here, since `LiveSupportTest` is an alias of this class. The members used
// without a declaration, such as `probe`, `clock` and `settings`, come from the base class.
class RevisionTest : public CoordinatorTest {
protected:
    // "Work" keeps two enabled keywords around a disabled one; "teh" → "the"
    // is a learned rule of "Work".
    void fileWorkFolder()
    {
        // The disabled keyword stands in the middle on purpose: the expected terms "Velmora",
        // "Trovik" then show both that it is dropped and that the order of the others holds.
        LongSessionFolderProfile profile;
        profile.keywords = { { QUuid::createUuid(), QStringLiteral("Velmora"), true },
            { QUuid::createUuid(), QStringLiteral("Off"), false },
            { QUuid::createUuid(), QStringLiteral("Trovik"), true } };
        setLongSessionFolderProfile(*settings, settingsStore.folders, profile, QStringLiteral("Work"));
        // The same correction is recorded at three different minutes so that it becomes an
        // eligible rule.
        for (int minute : { 1, 2, 3 })
            learnedCorrections.record({ { QStringLiteral("teh"), QStringLiteral("the"), QStringLiteral("a "),
                                          QStringLiteral(" b") } },
                QStringLiteral("Work"), utc(2026, 1, 1, 0, minute));
        // Without an eligible rule, the cases that expect rules would compare one empty list with
        // another and pass for nothing. A fatal assertion in a helper leaves the helper only, so
        // the calling test still goes on.
        ASSERT_FALSE(learnedCorrections.eligibleRules(QStringLiteral("Work")).isEmpty());
    }
    // Reads the rules afresh at each call, which gives the tests their expected value without
    // spelling out the fields that learning fills in.
    QList<Rule> workRules() { return learnedCorrections.eligibleRules(QStringLiteral("Work")); }

    // Writes the glossary fields into the session's manifest on disk.
    Manifest freezeOnDisk(const Store& store, const QStringList& terms, const QList<Rule>& rules,
        const std::optional<QString>& policy, const std::optional<QString>& digest)
    {
        // The four fields are set independently, without checking that they agree. That lets the
        // tests store a policy and a digest that do not belong together, or no policy at all.
        auto written = store.updateManifest([&](Manifest& manifest) -> Result<Store::ManifestChange> {
            manifest.recognitionGlossaryTerms = terms;
            manifest.recognitionCorrectionRules = rules;
            manifest.transcriptRevisionPolicyID = policy;
            manifest.recognitionGlossaryDigest = digest;
            return Store::ManifestChange::write;
        });
        // A failed write is reported here, and an empty manifest is returned so that the caller
        // can still run to its end.
        EXPECT_TRUE(written);
        return written.value_or(Manifest {});
    }
};

// Follows the path of a new session: the folder gives an input, the input is frozen into the
// manifest, and the same glossary becomes active in the coordinator.
TEST_F(RevisionTest, aNewSessionIsFrozenWithItsInputUnderTheCurrentPolicy)
{
    fileWorkFolder();
    struct Case {
        const char* name;
        bool autoCorrection;
        QString folder;
        QStringList terms;
        bool withRules;
    };
    // The switch affects the rules alone: "Work" gives the same two terms with auto-correction on
    // or off. A folder without keywords still gives a valid input, and revision stays enabled with
    // an empty glossary.
    const Case cases[] = {
        { "folder keywords in order, rules with auto-correction", true, QStringLiteral("Work"),
            { QStringLiteral("Velmora"), QStringLiteral("Trovik") }, true },
        { "no rules without auto-correction", false, QStringLiteral("Work"),
            { QStringLiteral("Velmora"), QStringLiteral("Trovik") }, false },
        { "a folder without keywords freezes empty", false, QStringLiteral("Elsewhere"), {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the input is asked for, because the switch decides whether the learned
        // rules go into it.
        settings->setAutoCorrectionEnabled(c.autoCorrection);
        const Input input = probe.newTranscriptRevisionInput(c.folder);
        EXPECT_EQ(input, (Input { c.terms, c.withRules ? workRules() : QList<Rule>(), false }));

        const Store store = createdStore();
        const Manifest created = loaded(store);
        // Moves the time away from the creation of the session, so that `updatedAt` matches the
        // clock below only if the freeze stamped the manifest.
        clock.advance(std::chrono::seconds(5));
        probe.setPreContextualLiveText(QStringLiteral("kept"));
        probe.configureTranscriptRevisionGlossary(store, created, input);

        // Built from the same input, so its digest and its frozen form of the rules are what the
        // coordinator has to store.
        const Pipeline::GlossarySnapshot expected(input.terms, input.correctionRules, false);
        EXPECT_TRUE(probe.transcriptRevisionEnabled());
        EXPECT_EQ(probe.transcriptRevisionGlossary(), expected);
        EXPECT_EQ(probe.preContextualLiveText(), QStringLiteral("kept"));
        const Manifest stored = loaded(store);
        EXPECT_EQ(stored.recognitionGlossaryTerms, expected.terms);
        EXPECT_EQ(stored.recognitionGlossaryDigest, expected.digest);
        EXPECT_EQ(stored.transcriptRevisionPolicyID, Pipeline::policyID());
        EXPECT_EQ(stored.recognitionCorrectionRules, expected.frozenCorrectionRules);
        EXPECT_EQ(stored.updatedAt, clock.wallNow());
    }
}

// The manifest alone decides here, as no input is passed. Revision is enabled when the stored
// digest equals the one computed from the stored terms and rules under the stored policy;
// otherwise it is off with an empty glossary.
TEST_F(RevisionTest, aFrozenSessionRevisesOnlyWhileItsPolicyAndDigestMatch)
{
    const QStringList terms { QStringLiteral("Velmora") };
    const QList<Rule> rules { { QStringLiteral("teh"), QStringLiteral("the"), 3 } };
    // These two differ in the legacy flag alone, yet their digests differ too. The last case
    // relies on that: the current digest under the legacy policy is refused.
    const Pipeline::GlossarySnapshot current(terms, rules, false);
    const Pipeline::GlossarySnapshot legacy(terms, rules, true);
    struct Case {
        const char* name;
        std::optional<QString> policy;
        std::optional<QString> digest;
        bool enabled;
        // Points at one of the two snapshots above, which outlive the loop. Null stands for the
        // empty glossary expected after a refusal.
        const Pipeline::GlossarySnapshot* glossary;
    };
    const Case cases[] = {
        { "current policy, matching digest", Pipeline::policyID(), current.digest, true, &current },
        { "legacy policy, matching legacy digest", Pipeline::legacyPolicyID(), legacy.digest, true, &legacy },
        { "an unknown older policy", QStringLiteral("long-session-deterministic-revision-v0"), current.digest,
            false, nullptr },
        { "no policy stored", std::nullopt, current.digest, false, nullptr },
        { "a digest of other terms", Pipeline::policyID(), QStringLiteral("0000"), false, nullptr },
        { "legacy policy with the current digest", Pipeline::legacyPolicyID(), current.digest, false,
            nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = createdStore();
        const Manifest frozen = freezeOnDisk(store, terms, rules, c.policy, c.digest);
        // The flag starts as the opposite of what is expected. A refused case thus begins enabled
        // with a filled glossary and has to lose both.
        probe.setTranscriptRevision(current, !c.enabled);
        probe.setPreContextualLiveText(QStringLiteral("kept"));
        // Made anew in each case and after the setup, so the count below covers this one call.
        LogCapture logs;

        // Without an input, the terms and rules have to come from the manifest.
        probe.configureTranscriptRevisionGlossary(store, frozen, std::nullopt);

        EXPECT_EQ(probe.transcriptRevisionEnabled(), c.enabled);
        EXPECT_EQ(probe.transcriptRevisionGlossary(),
            c.glossary ? *c.glossary : Pipeline::GlossarySnapshot::empty());
        EXPECT_EQ(logs.count(QString::fromLatin1(kIncompatiblePolicyLog)), c.enabled ? 0 : 1);
        EXPECT_EQ(probe.preContextualLiveText(), QStringLiteral("kept"));
        // A frozen glossary is never written again.
        EXPECT_EQ(loaded(store), frozen);
    }
}

// Edits a manifest in memory step by step, without saving it, to show which source wins. Frozen
// terms come first; without them, recorded segments mean an empty input; without either, the
// folder is asked.
TEST_F(RevisionTest, theInputOfAnExistingSessionComesFromItsManifestThenTheFolderThenNothing)
{
    fileWorkFolder();
    settings->setAutoCorrectionEnabled(true);
    const Store store = createdStore();
    Manifest manifest = loaded(store);

    // Not recorded yet: the hotwords and the learned rules of its folder.
    EXPECT_EQ(probe.transcriptRevisionInput(store, manifest),
        (Input { { QStringLiteral("Velmora"), QStringLiteral("Trovik") }, workRules(), false }));
    // Turning the switch off removes the rules and leaves the keywords.
    settings->setAutoCorrectionEnabled(false);
    EXPECT_EQ(probe.transcriptRevisionInput(store, manifest),
        (Input { { QStringLiteral("Velmora"), QStringLiteral("Trovik") }, {}, false }));
    // Switched on again so that the empty result in the next step can come from the recorded
    // segment and not from this setting.
    settings->setAutoCorrectionEnabled(true);

    // Recorded before glossaries existed: nothing.
    manifest.segments = { segment(0, QStringLiteral("hello")) };
    EXPECT_EQ(probe.transcriptRevisionInput(store, manifest), Input {});

    // Frozen: what the manifest holds, whatever the folder says now.
    manifest.recognitionGlossaryTerms = QStringList { QStringLiteral("Frozen") };
    // Neither this rule nor the term "Frozen" exists in the folder, so a match proves that the
    // folder was not asked. The segment is still in the manifest as well, and the frozen values
    // win over it.
    manifest.recognitionCorrectionRules = QList<Rule> { { QStringLiteral("a"), QStringLiteral("b"), 1 } };
    manifest.transcriptRevisionPolicyID = Pipeline::legacyPolicyID();
    EXPECT_EQ(probe.transcriptRevisionInput(store, manifest),
        (Input { { QStringLiteral("Frozen") }, { { QStringLiteral("a"), QStringLiteral("b"), 1 } }, true }));
    // The legacy flag of the input is derived from the stored policy ID: changing nothing but the
    // ID turns it from true to false.
    manifest.transcriptRevisionPolicyID = Pipeline::policyID();
    EXPECT_FALSE(probe.transcriptRevisionInput(store, manifest).legacy);
}

// The "Work" folder offers keywords and rules, and still none may be added later to a session that
// already has text. The freeze is written with empty lists, and revision is enabled, unlike after
// a refusal.
TEST_F(RevisionTest, aSessionRecordedBeforeGlossariesIsFrozenEmptyAtItsNextStart)
{
    fileWorkFolder();
    settings->setAutoCorrectionEnabled(true);
    const Store store = createdStore();
    // Goes to disk before the manifest is loaded, so that `recorded` carries the segment that
    // marks the session as already begun.
    ASSERT_TRUE(store.upsertSegments({ segment(0, QStringLiteral("hello")) }));
    const Manifest recorded = loaded(store);

    probe.configureTranscriptRevisionGlossary(store, recorded, std::nullopt);

    EXPECT_TRUE(probe.transcriptRevisionEnabled());
    EXPECT_EQ(probe.transcriptRevisionGlossary(), Pipeline::GlossarySnapshot({}, {}, false));
    const Manifest stored = loaded(store);
    EXPECT_EQ(stored.recognitionGlossaryTerms, QStringList());
    EXPECT_EQ(stored.recognitionCorrectionRules, QList<Rule>());
    // Freezing must leave the recorded text as it was.
    EXPECT_EQ(stored.segments, recorded.segments);
}

// When the freeze cannot be stored, the glossary is not used in memory either; otherwise the
// session would be revised under terms that its manifest does not hold.
TEST_F(RevisionTest, anUnreadableManifestTurnsRevisionOffAndCountsTheTerms)
{
    const Store store = createdStore();
    const Manifest created = loaded(store);
    // The file is broken only after a good manifest was loaded, so the failure occurs inside the
    // call under test.
    writeBytes(store.manifestURL(), "{ not json");
    // Revision starts enabled with an older glossary, to show that a failed freeze clears it
    // instead of leaving it active.
    probe.setTranscriptRevision(Pipeline::GlossarySnapshot({ QStringLiteral("old") }, {}, false), true);
    probe.setPreContextualLiveText(QStringLiteral("earlier tail"));
    LogCapture logs;

    probe.configureTranscriptRevisionGlossary(
        store, created, Input { { QStringLiteral("one"), QStringLiteral("two") }, {}, false });

    EXPECT_FALSE(probe.transcriptRevisionEnabled());
    EXPECT_EQ(probe.transcriptRevisionGlossary(), Pipeline::GlossarySnapshot::empty());
    // This failure also clears the live text, whereas the refused policies and digests in the
    // neighbouring tests keep it.
    EXPECT_TRUE(probe.preContextualLiveText().isEmpty());
    EXPECT_TRUE(logs.contains(QString::fromLatin1(kUnpersistedLog) + u'2'));
    // The unreadable file stays as it is, byte for byte; the failed freeze does not replace it
    // with a fresh manifest.
    EXPECT_EQ(readBytes(store.manifestURL()), QByteArray("{ not json"));
}

// The caller holds a manifest without a glossary while the disk already has one. The stored freeze
// wins over the caller's input, but it passes the same policy and digest check before it is used.
TEST_F(RevisionTest, aFreezeMadeMeanwhileIsAdoptedAndCheckedAgain)
{
    const QStringList theirs { QStringLiteral("Theirs") };
    // Computed without rules, just as the freeze below is stored without rules, so its digest is
    // the matching one.
    const Pipeline::GlossarySnapshot adopted(theirs, {}, false);
    const Input mine { { QStringLiteral("Mine") }, {}, false };
    struct Case {
        const char* name;
        std::optional<QString> policy;
        std::optional<QString> digest;
        bool enabled;
    };
    const Case cases[] = {
        { "a sound freeze is taken as it is", Pipeline::policyID(), adopted.digest, true },
        { "a freeze with a wrong digest", Pipeline::policyID(), QStringLiteral("bad"), false },
        { "a freeze without a policy", std::nullopt, adopted.digest, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = createdStore();
        // The caller's manifest is from before the other freeze.
        const Manifest before = loaded(store);
        const Manifest frozen = freezeOnDisk(store, theirs, {}, c.policy, c.digest);
        probe.setPreContextualLiveText(QStringLiteral("kept"));
        LogCapture logs;

        probe.configureTranscriptRevisionGlossary(store, before, mine);

        EXPECT_EQ(probe.transcriptRevisionEnabled(), c.enabled);
        EXPECT_EQ(
            probe.transcriptRevisionGlossary(), c.enabled ? adopted : Pipeline::GlossarySnapshot::empty());
        EXPECT_EQ(logs.count(QString::fromLatin1(kIncompatibleFreezeLog)), c.enabled ? 0 : 1);
        EXPECT_EQ(probe.preContextualLiveText(), QStringLiteral("kept"));
        // "Mine" must not reach the disk, even when the stored freeze is refused.
        EXPECT_EQ(loaded(store), frozen);
    }
}

// Holds the replacement back with `released` to prove that the preparation waits for it instead of
// merely starting it.
TEST_F(RevisionTest, theResourcePreparationAwaitsItsReplacement)
{
    OneShot<std::monostate> released;
    int calls = 0;
    // Set before the second coordinator is made, so that the hook is in place from its start.
    hooks.contextualPreparation = [&]() -> QCoro::Task<> {
        ++calls;
        co_await released.wait();
    };
    auto replaced = makeCoordinator();
    LongSessionCoordinatorTestProbe replacedProbe { *replaced };
    bool done = false;
    // A coroutine lambda reaches its captures through the closure object, so `prepare` has to be a
    // named local that lives until the task has ended.
    auto prepare = [&]() -> QCoro::Task<> {
        co_await replacedProbe.prepareTranscriptRevisionResources();
        done = true;
    };
    auto running = prepare();
    // Gives the task a chance to run on. The hook has been entered once, and `done` is still false
    // because `released` is not yet fulfilled.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(done);
    released.fulfil(std::monostate {});
    QCoro::waitFor(std::move(running));
    EXPECT_TRUE(done);
}

// Covers both kinds of preview: the one already on screen and the one still waiting in the
// coalescer.
TEST_F(RevisionTest, resettingSubtitlesDropsAPendingPreview)
{
    std::vector<QString> published;
    auto coalescer = std::make_unique<LongSessionUIUpdateCoalescer>(clock, 100, [&](const QString& text) {
        published.push_back(text);
        test::owners(viewModel).transcript().previewHeard(text);
    });
    // Ownership moves to the probe on the next line, so this plain pointer is kept for submitting
    // and for checking the timer. It stays usable after the reset because the reset disarms the
    // coalescer and does not replace it.
    LongSessionUIUpdateCoalescer* partial = coalescer.get();
    probe.setPartialCoalescer(std::move(coalescer));
    // The reset state is derived from this index: with 4 as the next segment, segments through 4 -
    // 1 = 3 count as completed.
    probe.setNextSegmentIndex(4);
    probe.liveSubtitleState().update(QStringLiteral("earlier words"), 2);
    probe.liveSubtitleState().freeze(2);
    test::owners(viewModel).transcript().previewHeard(QStringLiteral("shown preview"));
    partial->submit(QStringLiteral("pending preview"));
    // Precondition: without an armed timer, the check after the reset would prove nothing.
    ASSERT_TRUE(partial->isArmed());

    probe.resetLiveSubtitles();

    EXPECT_EQ(probe.liveSubtitleState(), LongSessionLiveSubtitleState(4));
    EXPECT_EQ(probe.liveSubtitleState().completedThrough, 3);
    EXPECT_TRUE(viewModel.partialText().isEmpty());
    EXPECT_FALSE(partial->isArmed());
    // Lets time pass and events run, so that a timer left behind would fire and show up in
    // `published`.
    clock.advance(std::chrono::seconds(1));
    QCoreApplication::processEvents();
    EXPECT_TRUE(published.empty());
    EXPECT_TRUE(viewModel.partialText().isEmpty());
}

using LiveSupportTest = RevisionTest;

// Insights run when they are enabled and a purpose is known. Whatever the outcome, the state of
// the earlier run is cleared and its task cancelled.
TEST_F(LiveSupportTest, preparingInsightsResetsTheRunAndChoosesItsPhase)
{
    struct Case {
        const char* name;
        bool enabled;
        std::optional<LongSessionPromptPurpose> purpose;
        bool manualNote;
        LongSessionInsightPhase phase;
        std::optional<LongSessionPromptPurpose> purposeAfter;
        bool selectedByUser;
    };
    using P = LongSessionPromptPurpose;
    using Phase = LongSessionInsightPhase;
    // In the last case no purpose is given, but the bound manual note supplies `personal`. That
    // counts as the user's choice, and with insights enabled the phase becomes running.
    const Case cases[] = {
        // A purpose the session was given is the user's choice, and stays so.
        { "enabled with a purpose", true, P::meeting, false, Phase::running, P::meeting, true },
        { "disabled even with a purpose", false, P::meeting, false, Phase::idle, P::meeting, true },
        { "enabled without a purpose", true, std::nullopt, false, Phase::idle, std::nullopt, false },
        { "a manual note becomes personal, chosen by the user", true, std::nullopt, true, Phase::running,
            P::personal, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one screen. Without this, the purpose `meeting` from the second case
        // would still be set in the third, which expects none.
        noInsightsShown(probe.insightsState(), viewModel);
        if (c.purpose)
            probe.insightsState().purposeAssigned(*c.purpose);
        test::owners(viewModel).transcript().manualNoteBound(c.manualNote);
        // What an earlier run left: a failed cloud window, a failed final run
        // with its notice, and a round still under way.
        probe.insightsState().cloudWindowCommitted(
            LongSessionCloudRollingProgress {}, {}, Phase::failed, QStringLiteral("old error"));
        probe.insightsState().finalRunFailed(QStringLiteral("old error"), QStringLiteral("old notice"));
        probe.insightsState().roundStarted();
        // These leftovers are all different from their reset values, so each check further down
        // shows a real change.
        probe.cloudRollingProgress() = LongSessionCloudRollingProgress {};
        probe.insightDigestedCharCount() = 120;
        probe.insightFailedCount() = 2;
        probe.insightLastWindowStartChar() = 40;
        probe.insightHasUnprocessedWindows() = true;
        // The test keeps its own handle so that it can see the cancellation after the coordinator
        // has let go of the task.
        TaskHandle running;
        probe.setInsightTask(running);
        const QUuid runBefore = probe.insightRunID();
        const int versionBefore = viewModel.insights().insightDisplayVersion();

        probe.insights().prepareLiveInsights(c.enabled);

        EXPECT_EQ(viewModel.liveInsightsEnabled(), c.enabled);
        EXPECT_EQ(viewModel.insightPhase(), c.phase);
        EXPECT_EQ(viewModel.insightPromptPurpose(), c.purposeAfter);
        EXPECT_EQ(viewModel.insightPromptPurposeSelectedByUser(), c.selectedByUser);
        EXPECT_TRUE(running.token().isCancelled());
        EXPECT_FALSE(probe.hasInsightTask());
        EXPECT_NE(probe.insightRunID(), runBefore);
        EXPECT_EQ(probe.insightDigestedCharCount(), 0);
        EXPECT_FALSE(probe.cloudRollingProgress());
        EXPECT_FALSE(viewModel.cloudRollingProgress());
        EXPECT_EQ(probe.insightFailedCount(), 0);
        EXPECT_FALSE(probe.insightLastWindowStartChar());
        EXPECT_FALSE(probe.insightHasUnprocessedWindows());
        EXPECT_FALSE(viewModel.insightError());
        EXPECT_FALSE(viewModel.insightFallbackNotice());
        EXPECT_FALSE(viewModel.insightGenerationInFlight());
        EXPECT_NE(viewModel.insights().insightDisplayVersion(), versionBefore) << "the panel redraws";
    }
}

// A warning sets the status and leaves insights running and unsaved. A critical report also pauses
// them and stores that state.
TEST_F(LiveSupportTest, memoryReportsFromAnotherThreadReachTheScreenOnItsThread)
{
    probe.installMemoryPressureHandlers();
    // A second installation replaces the first: each report acts once.
    probe.installMemoryPressureHandlers();
    const Store store = createdStore();
    probe.setTranscriptStore(store);
    probe.insightsState().liveInsightsSwitched(true);
    probe.insightsState().roundsResumed();
    summaryShown(probe.insightsState(), viewModel, QStringLiteral("so far"));
    probe.insightDigestedCharCount() = 42;
    int statusChanges = 0;
    int phaseChanges = 0;
    // Connected without a context object, so the lambdas run directly in the thread that emits.
    // The screen changes while this thread delivers posted events, which is why plain integers are
    // enough.
    QObject::connect(&viewModel.screen(), &LongSessionViewModel::metricsChanged, [&] { ++statusChanges; });
    QObject::connect(&viewModel.screen(), &LongSessionViewModel::insightsChanged, [&] { ++phaseChanges; });

    // The thread has ended before the status is checked. That the status is still empty shows that
    // the report was queued and not handled on the foreign thread.
    std::thread([&] { Q_EMIT memoryGuard.warningReported(); }).join();
    EXPECT_TRUE(viewModel.throughputStatus().isEmpty());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(viewModel.throughputStatus(), QStringLiteral("内存紧张，已暂停本地整理预热"));
    EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::running);
    EXPECT_FALSE(loaded(store).insights);

    // The later `updatedAt` check needs a time after the setup, and the counters restart so that
    // only the critical report is counted.
    clock.advance(std::chrono::seconds(3));
    statusChanges = 0;
    phaseChanges = 0;
    std::thread([&] { Q_EMIT memoryGuard.criticalReported(); }).join();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(viewModel.throughputStatus(), QStringLiteral("内存压力较高，正在保护录音"));
    EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::paused);
    // The status and the phase: one change each.
    EXPECT_EQ(statusChanges, 1);
    EXPECT_EQ(phaseChanges, 1);
    // The paused state is stored by the store's writer.
    QCoro::waitFor(probe.storeWriter().jobsAskedSoFarDone());
    // Read only after the writer's jobs are done; an earlier read could still find the manifest
    // without insights.
    const Manifest stored = loaded(store);
    ASSERT_TRUE(stored.insights);
    EXPECT_EQ(stored.insights->phase, QStringLiteral("paused"));
    EXPECT_TRUE(stored.insights->enabled);
    EXPECT_EQ(stored.insights->summary, QStringLiteral("so far"));
    // The count set at the start of the test, carried from the coordinator into the stored state.
    EXPECT_EQ(stored.insights->digestedCharCount, 42);
    EXPECT_EQ(stored.insightsSourceStale, false);
    EXPECT_EQ(stored.updatedAt, clock.wallNow());
}

// The critical report pauses insights from the running phase only. Elsewhere it must not change
// the phase, so a completed or failed run is not turned into a paused one.
TEST_F(LiveSupportTest, criticalPressureOutsideARunningInsightPhaseOnlySetsTheStatus)
{
    probe.installMemoryPressureHandlers();
    const Store store = createdStore();
    probe.setTranscriptStore(store);
    const Manifest before = loaded(store);
    for (LongSessionInsightPhase phase : { LongSessionInsightPhase::idle, LongSessionInsightPhase::paused,
             LongSessionInsightPhase::completed, LongSessionInsightPhase::failed }) {
        SCOPED_TRACE(toString(phase).toStdString());
        // Clears the text of the previous case, so that every phase has to set the status again.
        test::owners(viewModel).transcript().throughputCleared();
        insightPhaseReached(probe.insightsState(), phase);
        Q_EMIT memoryGuard.criticalReported();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(viewModel.throughputStatus(), QStringLiteral("内存压力较高，正在保护录音"));
        EXPECT_EQ(viewModel.insightPhase(), phase);
    }
    EXPECT_EQ(loaded(store), before);
}

// Pausing without a bound store changes the screen but not the disk. Once a store is bound, saving
// merges the live state with the final notes that are already stored.
TEST_F(LiveSupportTest, persistingInsightsNeedsABoundSessionAndKeepsTheStoredFinalNotes)
{
    const Store store = createdStore();
    LongSessionInsightState earlier;
    earlier.updatedAt = utc(2026, 1, 2, 3, 30);
    // The notes count as generated although the list is empty, and both facts have to survive the
    // save.
    earlier.finalItems = QList<LongSessionInsightItem> {};
    earlier.finalNotesGenerated = true;
    ASSERT_TRUE(store.updateManifest([&](Manifest& manifest) -> Result<Store::ManifestChange> {
        manifest.insights = earlier;
        return Store::ManifestChange::write;
    }));
    probe.insightsState().roundsResumed();
    probe.insights().pauseInsightsForMemoryPressure();
    EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::paused);
    EXPECT_EQ(loaded(store).insights, earlier);

    probe.setTranscriptStore(store);
    test::owners(viewModel).transcript().manualNoteBound(true);
    probe.insightsState().purposeAssigned(LongSessionPromptPurpose::personal);
    probe.persistInsights();
    const Manifest stored = loaded(store);
    ASSERT_TRUE(stored.insights);
    EXPECT_EQ(stored.insights->phase, QStringLiteral("paused"));
    // The live state was not given these notes in this test, so they can only come from the
    // manifest.
    EXPECT_EQ(stored.insights->finalNotesGenerated, true);
    EXPECT_EQ(stored.insights->finalItems, QList<LongSessionInsightItem> {});
    EXPECT_EQ(stored.insights->promptPurpose, LongSessionPromptPurpose::personal);
    EXPECT_EQ(stored.insights->promptPurposeSelectedByUser, true);
}

// An emergency report ends a session that is recording or paused and explains it in the app's
// language. In the other phases listed, neither the phase nor the error changes.
TEST_F(LiveSupportTest, emergencyPressureStopsOnlyARecordingOrPausedSession)
{
    probe.installMemoryPressureHandlers();
    struct Case {
        LongSessionPhase phase;
        const char* language;
        std::optional<QString> error;
    };
    const Case cases[] = {
        { LongSessionPhase::recording, "zhCN",
            QStringLiteral("系统内存压力持续紧张，已安全停止录音；原文已保留。") },
        { LongSessionPhase::paused, "zhTW",
            QStringLiteral("系統記憶體壓力持續緊張，已安全停止錄音；原文已保留。") },
        { LongSessionPhase::recording, "en",
            QStringLiteral("System memory pressure stayed critical. Recording stopped safely; your "
                           "transcript was kept.") },
        { LongSessionPhase::draining, "en", std::nullopt },
        { LongSessionPhase::completed, "en", std::nullopt },
        { LongSessionPhase::idle, "en", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.phase).toStdString() + " " + c.language);
        // Has to be set before the report is delivered, because the message is put together then.
        settings->setAppLanguageRaw(c.language);
        // Removes the error of the previous case; otherwise the cases that expect none would fail.
        test::owners(viewModel).binding().errorCleared();
        // Something was recognised, so the stopped session is kept.
        test::owners(viewModel).transcript().textTaken(QStringLiteral("已识别的文字"));
        test::drivePhase(viewModel, c.phase);
        LogCapture logs;
        std::thread([&] { Q_EMIT memoryGuard.emergencyReported(); }).join();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(viewModel.errorMessage(), c.error);
        if (c.error) {
            // The session is stopped: it drains and ends, and its completion
            // is over before the next case pauses the same session again.
            EXPECT_TRUE(waitUntil([&] {
                return logs.messages().filter(QStringLiteral("LongSession: live stopped")).size() == 1;
            }));
            // The message must still be there once the session has ended, so stopping may not
            // clear it.
            EXPECT_FALSE(viewModel.isLiveActive());
            EXPECT_EQ(viewModel.errorMessage(), c.error);
        } else {
            EXPECT_EQ(viewModel.phase(), c.phase);
        }
    }
}

// Both reports are queued while the coordinator lives and delivered after it is gone, so the
// queued calls must not reach the destroyed object.
TEST_F(LiveSupportTest, aReportQueuedForACoordinatorThatIsGoneDoesNothing)
{
    test::ProjectedLongSessionModel otherScreen { base(), screenEnvironment() };
    auto other = makeCoordinator(otherScreen);
    LongSessionCoordinatorTestProbe { *other }.installMemoryPressureHandlers();
    // Recording is a phase in which an emergency report would set an error, so the missing error
    // below means that the report had no effect.
    test::drivePhase(otherScreen, LongSessionPhase::recording);
    std::thread([&] {
        Q_EMIT memoryGuard.warningReported();
        Q_EMIT memoryGuard.emergencyReported();
    }).join();
    // The order matters: destroyed after the reports are queued and before they are delivered.
    other.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(otherScreen.throughputStatus().isEmpty());
    EXPECT_FALSE(otherScreen.errorMessage());
}

// The time shown is the base plus the length of the current run, and it changes on whole ticks,
// one second apart.
TEST_F(LiveSupportTest, theElapsedTimeAddsTheRunToTheBaseFromTheFirstTick)
{
    probe.setElapsedAccumulatedBeforeRun(600);
    probe.setRecordingStartedAt(clock.monotonicNow());
    const size_t pendingBefore = clock.pendingCalls();
    probe.startElapsedTimer();
    // A second start must not add a second timer, so one pending call is expected and not two.
    probe.startElapsedTimer();
    EXPECT_EQ(clock.pendingCalls(), pendingBefore + 1);

    clock.advance(std::chrono::seconds(1));
    EXPECT_DOUBLE_EQ(viewModel.elapsedSeconds(), 601);
    // The run is now 3.5 seconds long, but the last tick came at 3 seconds: 600 + 3 = 603.
    clock.advance(std::chrono::milliseconds(2500));
    EXPECT_DOUBLE_EQ(viewModel.elapsedSeconds(), 603);
    // Each tick schedules the next one, so the number of pending calls stays the same.
    EXPECT_EQ(clock.pendingCalls(), pendingBefore + 1);

    // Paused: the ticks go on and the time holds.
    probe.setRecordingStartedAt(std::nullopt);
    clock.advance(std::chrono::seconds(3));
    EXPECT_DOUBLE_EQ(viewModel.elapsedSeconds(), 603);

    // Resumed with the earlier run in the base.
    // Resumed half a second before the next tick, with the earlier runs in
    // the base.
    probe.setElapsedAccumulatedBeforeRun(603);
    probe.setRecordingStartedAt(clock.monotonicNow());
    // Resumed 6.5 seconds after the timer began, so the tick at 7 seconds sees a run of 0.5 and
    // shows 603 + 0.5 = 603.5. The next tick would come at 8, beyond this step.
    clock.advance(std::chrono::seconds(1));
    EXPECT_DOUBLE_EQ(viewModel.elapsedSeconds(), 603.5);

    probe.invalidateElapsedTimer();
    // The pending tick is withdrawn at once, and the shown time keeps its last value.
    EXPECT_EQ(clock.pendingCalls(), pendingBefore);
    clock.advance(std::chrono::seconds(5));
    EXPECT_DOUBLE_EQ(viewModel.elapsedSeconds(), 603.5);
}

} // namespace
} // namespace velmora::test
