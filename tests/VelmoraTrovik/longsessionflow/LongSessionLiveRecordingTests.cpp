// The live road on its own: the session state it works on, and the rest of
// the coordinator replaced by roads that record what they are asked.

#include "LongSessionFlowTestSupport.h"

#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRevision.h"
#include "VelmoraTrovik/longsession/LongSessionNewLiveDirectory.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionRevisionState.h"
#include "VelmoraTrovik/longsession/LongSessionTranscript.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "support/HeldStoreWrite.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionOwnersFixture.h"

#include <QCoreApplication>

#include <atomic>
#include <cerrno>

namespace velmora {

// Reaches the steps of the road that a stop and the guard's reports run.
struct LongSessionLiveRecordingTestProbe {
    LongSessionLiveRecording& road;

    QCoro::Task<> completeLiveSessionAfterDrain(AppLanguage lang)
    {
        return road.completeLiveSessionAfterDrain(lang);
    }
    void installMemoryPressureHandlers() { road.installMemoryPressureHandlers(); }
};

namespace test {
namespace {

// The rest of the coordinator: every ask, every awaited work of the road's
// context and every word the road says is written down by name (with the
// directory for a record), and a start finds the transition it is told.
class RecordingLiveRoads final {
public:
    QStringList calls;
    bool transitionFree = true;

    LongSessionLiveRecordingContext context()
    {
        return LongSessionLiveRecordingContext {
            .beginFileTransition = [this]() -> QCoro::Task<std::optional<QUuid>> {
                calls << QStringLiteral("beginFileTransition");
                co_return transitionFree ? std::optional<QUuid>(QUuid::createUuid()) : std::nullopt;
            },
            .cancelAndWaitForFileTranscription = [this](QUuid) -> QCoro::Task<bool> {
                calls << QStringLiteral("cancelAndWaitForFileTranscription");
                co_return true;
            },
            .discardEmptySession = [this](AppLanguage) -> QCoro::Task<> {
                calls << QStringLiteral("discardEmptySession");
                co_return;
            },
            .publishFinishedRecord = [this](QString sessionDirectory) -> QCoro::Task<> {
                calls << QStringLiteral("publishFinishedRecord:") + sessionDirectory;
                co_return;
            },
            .finalizeRollingInsights = [this]() -> QCoro::Task<> {
                calls << QStringLiteral("finalizeRollingInsights");
                co_return;
            },
        };
    }
};

class LiveRecordingTest : public CoordinatorTest {
protected:
    // The road's word that a close is done is written down with the others,
    // with its outcome.
    LiveRecordingTest()
    {
        QObject::connect(&road, &LongSessionLiveRecording::sessionEnded, &road,
            [this](const LongSessionLiveSessionEnded& ended) {
                ends.push_back(ended);
                using Outcome = LongSessionLiveSessionEnded::Outcome;
                roads.calls << QStringLiteral("sessionEnded:%1")
                                   .arg(ended.outcome == Outcome::discarded ? QStringLiteral("discarded")
                                           : ended.outcome == Outcome::complete
                                           ? QStringLiteral("complete")
                                           : QStringLiteral("incomplete"));
            });
        QObject::connect(&road, &LongSessionLiveRecording::memoryPressureCritical, &road,
            [this] { roads.calls << QStringLiteral("memoryPressureCritical"); });
        QObject::connect(&road, &LongSessionLiveRecording::fileTransitionEnded, &road,
            [this] { roads.calls << QStringLiteral("fileTransitionEnded"); });
        QObject::connect(&road, &LongSessionLiveRecording::continuationCommitted, &road,
            [this] { roads.calls << QStringLiteral("continuationCommitted"); });
        QObject::connect(&road, &LongSessionLiveRecording::automaticCleanUpDue, &road,
            [this] { roads.calls << QStringLiteral("automaticCleanUpDue"); });
        QObject::connect(&road, &LongSessionLiveRecording::finalInsightSummaryDue, &road,
            [this] { roads.calls << QStringLiteral("finalInsightSummaryDue"); });
        QObject::connect(&road, &LongSessionLiveRecording::liveStartRequested, &road,
            [this] { roads.calls << QStringLiteral("liveStartRequested"); });
        QObject::connect(&road, &LongSessionLiveRecording::liveStartStoppingFileWork, &road,
            [this] { roads.calls << QStringLiteral("liveStartStoppingFileWork"); });
        QObject::connect(&road, &LongSessionLiveRecording::liveSessionStarting, &road,
            [this] { roads.calls << QStringLiteral("liveSessionStarting"); });
        QObject::connect(&road, &LongSessionLiveRecording::liveSessionStarted, &road,
            [this](bool insightsEnabled, std::optional<int> digestedCharCount) {
                roads.calls << QStringLiteral("liveSessionStarted:%1:%2")
                                   .arg(insightsEnabled)
                                   .arg(digestedCharCount.value_or(-1));
            });
    }
    // No capture is started here, and so the structure warm-up stays as it
    // is; a new session goes where the fixture places it, with no ready
    // engine needed.
    LongSessionLiveRecording::Seams withoutCapture()
    {
        return { std::make_shared<PlacedSessionStore>([this] { return storeAt(newSessionDirectory()); }),
            std::make_shared<ScriptedCaptureStart>([](QUuid) -> QCoro::Task<LongSessionCaptureStartResult> {
                co_return std::unexpected(LongSessionCaptureStartError::cancelled());
            }) };
    }
    ~LiveRecordingTest() override
    {
        if (const std::optional<TaskHandle> load = screen.history().historyCatalogLoadTask())
            QCoro::waitFor([](TaskHandle task) -> QCoro::Task<> { co_await task.finished(); }(*load));
        EXPECT_TRUE(screen.history().waitForHistoryReadsToEnd(std::chrono::seconds(30)));
    }

    test::ProjectedLongSessionModel screen { base(), screenEnvironment() };
    LongSessionCoordinator::Dependencies deps = dependencies(screen, initialAsr, whisper, operations());
    LongSessionSessionBinding* const binding = &screen.owners().binding();
    std::unique_ptr<LongSessionEngines> engines = enginesOf(deps);
    RecordingLiveRoads roads;
    // No segment here is recognised: the road reads only the live road's
    // capture, as the coordinator gives it.
    LongSessionLiveSegmentsContext liveCapture()
    {
        LongSessionLiveSegmentsContext context;
        context.capturesSegments = [this] { return road.capturesSegments(); };
        context.liveSubtitles = [this]() -> LongSessionLiveSubtitleState& { return road.liveSubtitles(); };
        context.enqueueRecognition
            = [this](LongSessionSerialTaskQueue::Job job) { road.enqueueRecognition(std::move(job)); };
        return context;
    }
    LongSessionStoreWriter storeWriter;
    // The revision set-up a start asks for, its pronunciation ready at once.
    LongSessionLiveRevision revision { *binding, deps.settings, deps.learnedCorrections, deps.clock,
        deps.operations.historyFolderName,
        std::make_shared<ScriptedPronunciation>([]() -> QCoro::Task<> { co_return; }),
        [] { return CancellationToken {}; }, storeWriter };
    LongSessionTranscript& transcript = screen.owners().transcript();
    LongSessionLiveSegments segments { deps, transcript, *binding, liveCapture(), *engines, storeWriter };
    LongSessionLiveRecording road { deps, screen.liveRecordingOwners(), segments, *engines, storeWriter, revision,
        roads.context(), withoutCapture() };
    LongSessionLiveRecordingTestProbe roadProbe { road };
    std::vector<LongSessionLiveSessionEnded> ends;
};

// The end of a drained recording hands the session on: a session with text
// or with a segment still to recognise is published as a record, then its
// insights are finished (final ones when complete, after the automatic
// clean-up the settings ask for is due) and the road says once how it
// ended; one without anything is discarded instead, nothing is
// published, and the road says it was put away.
TEST_F(LiveRecordingTest, theDrainHandsTheSessionOnByWhatItHolds)
{
    struct Case {
        const char* name;
        QList<Segment> segments;
        std::optional<LongSessionPhase> phase;
        QStringList expected;
        QStringList absent;
        // Both engines exit and the claim on the runtime ends.
        bool releasesEngines = false;
    };
    const QString published = QStringLiteral("publishFinishedRecord:");
    const QList<Case> cases {
        { "text", { segment(0, QStringLiteral("会议开始")) }, LongSessionPhase::completed,
            { QStringLiteral("automaticCleanUpDue"), QStringLiteral("finalizeRollingInsights"),
                QStringLiteral("sessionEnded:complete") },
            { QStringLiteral("discardEmptySession"), QStringLiteral("sessionEnded:incomplete") },
            true },
        { "unrecognised", { segment(0, QString(), QStringLiteral("failed")) }, LongSessionPhase::incomplete,
            { QStringLiteral("sessionEnded:incomplete") },
            { QStringLiteral("discardEmptySession"), QStringLiteral("automaticCleanUpDue"),
                QStringLiteral("finalizeRollingInsights") } },
        { "nothing", {}, std::nullopt,
            { QStringLiteral("discardEmptySession"), QStringLiteral("sessionEnded:discarded") },
            { QStringLiteral("automaticCleanUpDue"), QStringLiteral("finalizeRollingInsights"),
                QStringLiteral("sessionEnded:incomplete") } },
    };
    // The settings ask for the automatic clean-up of every complete
    // transcript, by a local model.
    LongSessionSettings(settings->defaults()).setAutoCleanPolicyStorage(QStringLiteral("always"));
    settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
    settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:8b"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        roads.calls.clear();
        ends.clear();
        Store store = createdStore();
        if (!c.segments.isEmpty()) {
            ASSERT_TRUE(store.upsertSegments(c.segments));
        }
        binding->sessionStoreChosen(store);
        const QUuid generation = binding->earlierWorkSuperseded();
        test::owners(screen).sessionForgotten();
        test::drivePhase(screen, LongSessionPhase::draining);
        QCoro::waitFor(engines->registerLongRuntimeOwner());
        const int shutdownsBefore = initialAsr->shutdownWaits;

        QCoro::waitFor(roadProbe.completeLiveSessionAfterDrain(AppLanguage::en));

        // Once, for this session, after everything else the close asked.
        ASSERT_EQ(ends.size(), 1u) << roads.calls.join(u',').toStdString();
        EXPECT_EQ(ends.front().directory, QDir::cleanPath(store.directory()));
        EXPECT_EQ(ends.front().generation, generation);
        EXPECT_FALSE(ends.front().continuation);
        EXPECT_TRUE(roads.calls.last().startsWith(QStringLiteral("sessionEnded:")))
            << roads.calls.join(u',').toStdString();
        if (c.releasesEngines) {
            EXPECT_GT(initialAsr->shutdownWaits, shutdownsBefore);
            // No claim is left for a short dictation's yield to reach.
            EXPECT_EQ(yieldShutdowns(*initialAsr), 0);
        }

        const bool kept = c.phase.has_value();
        EXPECT_EQ(roads.calls.contains(published + QDir::cleanPath(store.directory())), kept)
            << roads.calls.join(u',').toStdString();
        for (const QString& call : c.expected)
            EXPECT_TRUE(roads.calls.contains(call)) << call.toStdString();
        for (const QString& call : c.absent)
            EXPECT_FALSE(roads.calls.contains(call)) << call.toStdString();
        if (kept) {
            EXPECT_EQ(screen.phase(), *c.phase);
            // The record goes out before the insights are finished.
            const qsizetype record = roads.calls.indexOf(published + QDir::cleanPath(store.directory()));
            const qsizetype insights
                = std::max(roads.calls.indexOf(QStringLiteral("finalizeRollingInsights")),
                    roads.calls.indexOf(QStringLiteral("sessionEnded:incomplete")));
            EXPECT_LT(record, insights);
            // The clean-up starts before the insights are finished, and is not awaited.
            if (roads.calls.contains(QStringLiteral("automaticCleanUpDue"))) {
                EXPECT_LT(roads.calls.indexOf(QStringLiteral("automaticCleanUpDue")),
                    roads.calls.indexOf(QStringLiteral("finalizeRollingInsights")));
            }
            EXPECT_EQ(loaded(store).isTranscriptionComplete(), *c.phase == LongSessionPhase::completed);
        }
    }
}

// A session whose end could not be written at its stop (the data folder had
// no room for its close) shows as not complete, and starts neither its
// automatic clean-up nor its final insights; once there is room again its
// end is written, and as it completes then it is cleaned up and its final
// insights are finished, each once, in the order of a stop's completion.
TEST_F(LiveRecordingTest, aSessionThatCompletesOnlyOnceThereIsRoomIsCleanedUpAndFinishedOnce)
{
    using namespace std::chrono_literals;
    LongSessionSettings(settings->defaults()).setAutoCleanPolicyStorage(QStringLiteral("always"));
    settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
    settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:8b"));
    Store store = createdStore();
    ASSERT_TRUE(store.upsertSegments({ segment(0, QStringLiteral("会议开始")) }));
    binding->sessionStoreChosen(store);
    binding->earlierWorkSuperseded();
    test::owners(screen).sessionForgotten();
    test::drivePhase(screen, LongSessionPhase::draining);
    QCoro::waitFor(engines->registerLongRuntimeOwner());

    std::atomic<bool> full { true };
    environment.faultHook = [&full](AtomicWriteStep) { return full.load() ? ENOSPC : 0; };
    QCoro::waitFor(roadProbe.completeLiveSessionAfterDrain(AppLanguage::en));
    EXPECT_EQ(screen.phase(), LongSessionPhase::incomplete);
    EXPECT_FALSE(roads.calls.contains(QStringLiteral("automaticCleanUpDue"))) << roads.calls.join(u',').toStdString();
    EXPECT_FALSE(roads.calls.contains(QStringLiteral("finalizeRollingInsights")));

    full = false;
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(1s);
        return screen.phase() == LongSessionPhase::completed
            && roads.calls.contains(QStringLiteral("finalizeRollingInsights"));
    })) << roads.calls.join(u',').toStdString();
    // Later tries find nothing left to write, and start nothing again.
    for (int turn = 0; turn < 12; ++turn) {
        clock.advance(1s);
        QCoreApplication::processEvents();
    }
    environment.faultHook = nullptr;
    EXPECT_TRUE(loaded(store).isTranscriptionComplete());
    EXPECT_EQ(roads.calls.count(QStringLiteral("automaticCleanUpDue")), 1) << roads.calls.join(u',').toStdString();
    EXPECT_EQ(roads.calls.count(QStringLiteral("finalizeRollingInsights")), 1);
    EXPECT_LT(roads.calls.indexOf(QStringLiteral("automaticCleanUpDue")),
        roads.calls.indexOf(QStringLiteral("finalizeRollingInsights")));
}

// A close that another session's binding cuts short says nothing of its end,
// so that no listener finishes the next session's insights or history for it.
TEST_F(LiveRecordingTest, aCloseCutShortByTheNextSessionSaysNothingOfItsEnd)
{
    Store store = createdStore();
    ASSERT_TRUE(store.upsertSegments({ segment(0, QString(), QStringLiteral("failed")) }));
    binding->sessionStoreChosen(store);
    binding->earlierWorkSuperseded();
    test::drivePhase(screen, LongSessionPhase::draining);
    QUuid next;
    initialAsr->whileShuttingDown = [&] { next = binding->earlierWorkSuperseded(); };
    const int shutdownsBefore = initialAsr->shutdownWaits;

    QCoro::waitFor(roadProbe.completeLiveSessionAfterDrain(AppLanguage::en));

    initialAsr->whileShuttingDown = nullptr;
    EXPECT_GT(initialAsr->shutdownWaits, shutdownsBefore);
    EXPECT_TRUE(ends.empty()) << roads.calls.join(u',').toStdString();
    EXPECT_EQ(binding->boundSessionGeneration(), next);
}

// The guard's reports reach the road on its own thread: a warning only says
// so, a critical report also says so to the roads that listen (the insights pause).
TEST_F(LiveRecordingTest, memoryReportsTradeInsightsForTheRecording)
{
    roadProbe.installMemoryPressureHandlers();

    Q_EMIT memoryGuard.warningReported();
    EXPECT_TRUE(screen.throughputStatus().isEmpty()) << "the report is queued, not run on the guard's call";
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(screen.throughputStatus(), LongSessionL10n::memoryPressureWarningStatus());
    EXPECT_FALSE(roads.calls.contains(QStringLiteral("memoryPressureCritical")));

    Q_EMIT memoryGuard.criticalReported();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(screen.throughputStatus(), LongSessionL10n::memoryPressureCriticalStatus());
    EXPECT_EQ(roads.calls.count(QStringLiteral("memoryPressureCritical")), 1);

    // Installed again for the next recording: one handler per report, not two.
    roadProbe.installMemoryPressureHandlers();
    Q_EMIT memoryGuard.criticalReported();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(roads.calls.count(QStringLiteral("memoryPressureCritical")), 2);
}

// A start that cannot go on touches nothing of the session: refused by a
// quit before anything is asked, held up by another road's transition
// after the open of a past session was cancelled, or, once it held the
// transition and the file work stopped, without the computer's audio it
// was asked to record; a transition it held it lets go.
TEST_F(LiveRecordingTest, aStartThatCannotGoOnLeavesTheSessionAlone)
{
    struct Case {
        const char* name;
        LongSessionCoordinator::LiveStartRefusal refusal;
        bool transitionFree;
        LongSessionAudioSource source;
        QStringList calls;
        size_t toasts;
    };
    const QList<Case> cases {
        { "quitting", LongSessionCoordinator::LiveStartRefusal::quitting, true,
            LongSessionAudioSource::microphone, {}, 1 },
        { "transition", LongSessionCoordinator::LiveStartRefusal::none, false,
            LongSessionAudioSource::microphone,
            { QStringLiteral("liveStartRequested"), QStringLiteral("beginFileTransition") }, 0 },
        { "no computer audio", LongSessionCoordinator::LiveStartRefusal::none, true,
            LongSessionAudioSource::microphoneAndSystem,
            { QStringLiteral("liveStartRequested"), QStringLiteral("beginFileTransition"),
                QStringLiteral("liveStartStoppingFileWork"),
                QStringLiteral("cancelAndWaitForFileTranscription"), QStringLiteral("fileTransitionEnded") },
            0 },
    };
    systemAudioAvailable = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        roads.calls.clear();
        toasts.clear();
        refusal = c.refusal;
        roads.transitionFree = c.transitionFree;
        const int permissionsBefore = permissionRequests;

        QCoro::waitFor(road.startLive(LongSessionPromptPurpose::meeting, std::nullopt, c.source));

        EXPECT_EQ(roads.calls, c.calls);
        EXPECT_EQ(toasts.size(), c.toasts);
        EXPECT_EQ(permissionRequests, permissionsBefore);
        EXPECT_FALSE(road.hasLiveCaptureResources());
        EXPECT_FALSE(binding->transcriptStore());
        EXPECT_EQ(screen.phase(), LongSessionPhase::idle);
        // The lease is still free for anyone.
        const auto token = lease.tryAcquire(ProductSessionOwner::longSession);
        ASSERT_TRUE(token);
        EXPECT_TRUE(lease.release(*token));
    }
}

// A start that gets as far as its capture says each step in order, so that
// what the others stop is stopped before the session is bound and what they
// arm for it is armed after: the open of a past session ends, the insights
// stop before the file work, the clean-up and insights of the replaced
// session stop once the lease is held, and the live insights are armed last,
// a continuation's from the characters its stored transcript holds.
TEST_F(LiveRecordingTest, aStartSaysEachStepInOrder)
{
    Store finished = createdStore(utc(2026, 1, 2, 3));
    ASSERT_TRUE(finished.upsertSegments({ segment(0, QStringLiteral("旧的内容")) }));
    ASSERT_TRUE(finished.markTerminal(utc(2026, 1, 2, 3, 10), 600, 4, QStringLiteral("complete")));
    struct Case {
        const char* name;
        std::optional<Store> continuation;
        QString started;
    };
    const QList<Case> cases {
        { "new", std::nullopt, QStringLiteral("liveSessionStarted:%1:-1") },
        { "continuation", finished, QStringLiteral("liveSessionStarted:%1:4") },
    };
    const bool insightsEnabled = LongSessionSettings(settings->defaults()).liveInsightsEnabled();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        roads.calls.clear();

        QCoro::waitFor(road.startLive(LongSessionPromptPurpose::meeting, c.continuation,
            LongSessionAudioSource::microphone));

        const QStringList steps { QStringLiteral("liveStartRequested"), QStringLiteral("beginFileTransition"),
            QStringLiteral("liveStartStoppingFileWork"),
            QStringLiteral("cancelAndWaitForFileTranscription"), QStringLiteral("liveSessionStarting"),
            c.started.arg(insightsEnabled) };
        qsizetype at = -1;
        for (const QString& step : steps) {
            const qsizetype next = roads.calls.indexOf(step, at + 1);
            EXPECT_GT(next, at) << step.toStdString() << " in " << roads.calls.join(u',').toStdString();
            at = std::max(at, next);
        }
        EXPECT_EQ(roads.calls.count(QStringLiteral("liveSessionStarting")), 1);
        // The capture was refused, and with it the start.
        EXPECT_FALSE(road.hasLiveCaptureResources());
        EXPECT_TRUE(roads.calls.endsWith(QStringLiteral("fileTransitionEnded")))
            << roads.calls.join(u',').toStdString();
        QCoro::waitFor(road.releaseLongLease());
        binding->continuationEnded();
        test::drivePhase(screen, LongSessionPhase::idle);
    }
}

// The glossary a file run or a recovery of segments asks for is set only for
// the store still bound, under the binding it was asked under, while the run
// goes on: a binding renewed while the resources prepare refuses it as well.
TEST_F(LiveRecordingTest, aGlossarySetUpOutlivedByItsSessionOrRunSetsNothing)
{
    struct Case {
        const char* name;
        bool anotherStoreBound;
        bool cancelled;
        bool renewedWhilePreparing;
        bool set;
    };
    const Case cases[] = {
        { "the session still bound", false, false, false, true },
        { "another store bound", true, false, false, false },
        { "the run cancelled", false, true, false, false },
        { "the binding renewed while the resources prepare", false, false, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = createdStore();
        binding->sessionStoreChosen(c.anotherStoreBound ? createdStore() : store);
        binding->earlierWorkSuperseded();
        const CancellationToken token;
        if (c.cancelled)
            token.cancel();
        // Each case revises from nothing, as a new binding does.
        binding->revisionStartedOver();
        const LongSessionRevisionState& state = binding->revision();
        LongSessionLiveRevision glossaryRevision { *binding, deps.settings, deps.learnedCorrections, deps.clock,
            deps.operations.historyFolderName,
            std::make_shared<ScriptedPronunciation>([&]() -> QCoro::Task<> {
                if (c.renewedWhilePreparing)
                    binding->earlierWorkSuperseded();
                co_return;
            }),
            [token] { return token; }, storeWriter };
        // Frozen before with the set the current policy builds, so that a
        // glossary set revises with it.
        Manifest manifest = loaded(store);
        const QStringList terms { QStringLiteral("Velmora") };
        const LongSessionRevisionGlossarySnapshot frozen(terms, {}, false);
        manifest.recognitionGlossaryTerms = terms;
        manifest.recognitionCorrectionRules = QList<UserLearnedCorrectionReviser::Rule>();
        manifest.recognitionGlossaryDigest = frozen.digest;
        manifest.transcriptRevisionPolicyID = frozen.frozenPolicyID;

        EXPECT_EQ(QCoro::waitFor(glossaryRevision.prepareTranscriptRevisionGlossary(store, manifest)), c.set);
        EXPECT_EQ(state.enabled, c.set);
        if (c.set) {
            EXPECT_EQ(state.glossary.digest, frozen.digest);
        }
    }
}

// A file run's first glossary is frozen in the manifest on the store's
// thread, not the main one, and is set only if its session is still bound
// once that write is done.
TEST_F(LiveRecordingTest, aFileRunsGlossaryIsFrozenOnTheStoresThreadAndSetOnlyForTheSessionStillBound)
{
    struct Case {
        const char* name;
        bool renewedWhileWritten;
        bool set;
    };
    const Case cases[] = {
        { "the session still bound", false, true },
        { "the binding renewed while the freeze is written", true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = createdStore();
        binding->sessionStoreChosen(store);
        binding->earlierWorkSuperseded();
        // Each case revises from nothing, as a new binding does.
        binding->revisionStartedOver();
        const LongSessionRevisionState& state = binding->revision();
        LongSessionLiveRevision glossaryRevision { *binding, deps.settings, deps.learnedCorrections, deps.clock,
            deps.operations.historyFolderName,
            std::make_shared<ScriptedPronunciation>([]() -> QCoro::Task<> { co_return; }),
            [] { return CancellationToken {}; }, storeWriter };
        const Manifest manifest = loaded(store);
        ASSERT_FALSE(manifest.recognitionGlossaryTerms);

        // The freeze waits for the test.
        HeldStoreWrite held(environment);
        QCoro::Task<bool> setting = glossaryRevision.prepareTranscriptRevisionGlossary(store, manifest);
        ASSERT_TRUE(held.waitUntilHeld());
        EXPECT_FALSE(state.enabled);
        if (c.renewedWhileWritten)
            binding->earlierWorkSuperseded();
        held.release();
        EXPECT_EQ(QCoro::waitFor(std::move(setting)), c.set);

        EXPECT_EQ(held.mainThreadSteps(), 0);
        EXPECT_TRUE(held.releasedInTime());
        EXPECT_EQ(state.enabled, c.set);
        // The freeze is on disk either way.
        EXPECT_TRUE(loaded(store).recognitionGlossaryTerms);
    }
}

} // namespace
} // namespace test
} // namespace velmora
