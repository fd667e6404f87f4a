#include "QwenRecognitionFakes.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/recognition/QwenShortDictationPreparedAdmission.h"
#include "VelmoraTrovik/recognition/QwenShortDictationPreparedRecognitionSession.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "support/FakeClock.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::test::FakeClock;
using velmora::test::FakeLiveAsr;
using velmora::test::FakeQwenPrograms;
using PResult = ShortDictationPreparedRecognitionResult;
using Live = QwenLiveAsr::TranscribeResult;
using Session = QwenShortDictationPreparedRecognitionSession;

namespace {

void pump()
{
    velmora::test::drainEvents();
}

class QwenSessionTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    GateFileManager files { [] { return AppLanguage::en; } };
    FakeClock clock;
    QwenShortDictationPreparedAdmission admission { clock };
    ShortDictationWarmRecognizerPool pool { 60, false, clock };
    LocalHeavyTaskScheduler scheduler { clock };
    SessionSampleRecorder recorder { dir.filePath(QStringLiteral("samples")), clock };
    FakeQwenPrograms programs = FakeQwenPrograms::write(dir.path(), QStringLiteral("unused"));
    std::shared_ptr<FakeLiveAsr> helper = std::make_shared<FakeLiveAsr>(programs.helper, clock);
    QUuid token = *admission.tryAcquirePrepared();
    std::shared_ptr<Session> session = make();

    std::shared_ptr<Session> make()
    {
        QwenRecognitionServices services;
        services.clock = &clock;
        services.files = &files;
        services.admission = &admission;
        services.pool = &pool;
        services.scheduler = &scheduler;
        services.sampleRecorder = &recorder;
        return std::make_shared<Session>(
            helper, QStringLiteral("Chinese"), QStringLiteral("Velmora，Trovik"), token, 1300, services);
    }

    ~QwenSessionTest() override
    {
        if (session && !session->isShutDown())
            wait(session->shutdownAndWaitForExit());
    }

    QString audio() { return test::writeDictationAudio(QDir(dir.path())); }
    QString sampleDirectory() { return test::makeSampleDirectory(QDir(dir.path())); }

    ShortDictationRecognitionRequest request(std::optional<double> deadline = std::nullopt)
    {
        return { audio(), sampleDirectory(), QStringLiteral("req-1"), deadline };
    }

    QString events()
    {
        recorder.flushPendingIO();
        QFile file(dir.filePath(QStringLiteral("sample/events.jsonl")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    template <class T> T wait(QCoro::Task<T> task)
    {
        EXPECT_TRUE(test::waitUntil([&] { return task.isReady(); }));
        return QCoro::waitFor(std::move(task));
    }
    void wait(QCoro::Task<> task)
    {
        ASSERT_TRUE(test::waitUntil([&] { return task.isReady(); }));
    }

    // Occupies the heavy-task lane until the returned gate is fulfilled.
    OneShot<std::monostate> occupyLane()
    {
        OneShot<std::monostate> gate;
        LocalHeavyTaskScheduler::Operation<int> operation = [gate](CancellationToken) -> QCoro::Task<Result<int>> {
            co_await gate.wait();
            co_return 1;
        };
        laneJobs.push_back(scheduler.run<int>(QUuid::createUuid(), LocalHeavyWorkload::deliveryASR, {},
            LocalHeavyTaskInterruptionPolicy::finishCurrent, {}, std::move(operation)));
        pump();
        return gate;
    }
    std::vector<QCoro::Task<Result<int>>> laneJobs;
};

} // namespace

TEST_F(QwenSessionTest, WarmUpStartsOnceAndSkipsAHelperUsedMomentsAgo)
{
    session->warmUp();
    session->warmUp();
    EXPECT_TRUE(session->hasWarmUpTask());
    ASSERT_TRUE(test::waitUntil([&] { return !session->hasWarmUpTask(); }));
    EXPECT_EQ(helper->prepareCalls, 1) << "the second call found a task and returned";
    EXPECT_TRUE(session->isReadyForRecognition());

    clock.advance(5s);
    session->warmUp();
    EXPECT_FALSE(session->hasWarmUpTask()) << "weights were touched 5 s ago";

    clock.advance(7s);
    session->warmUp();
    EXPECT_TRUE(session->hasWarmUpTask()) << "idle for 12 s: a touch keeps the weights resident";
    ASSERT_TRUE(test::waitUntil([&] { return !session->hasWarmUpTask(); }));
    EXPECT_EQ(helper->prepareCalls, 2);
    EXPECT_EQ(helper->launches, 1);
}

TEST_F(QwenSessionTest, RecognitionWithdrawsAQueuedWarmUpAndItsLateEndKeepsANewerOne)
{
    OneShot<std::monostate> lane = occupyLane();
    session->warmUp();
    ASSERT_TRUE(test::waitUntil([&] { return scheduler.snapshot().queued.size() == 1; }));

    EXPECT_EQ(wait(session->recognize(request())), PResult::terminal(RecognitionOutcome::makeText("hello")));
    EXPECT_FALSE(session->hasWarmUpTask());
    ASSERT_TRUE(test::waitUntil([&] { return scheduler.snapshot().queued.empty(); }))
        << "the queued warm-up left the lane";
    EXPECT_EQ(helper->prepareCalls, 0);

    // The withdrawn warm-up may end after a newer one started: it must not
    // clear the newer task.
    clock.advance(12s);
    session->warmUp();
    ASSERT_TRUE(session->hasWarmUpTask());
    test::expectNothingWithin(50);
    EXPECT_TRUE(session->hasWarmUpTask());

    lane.fulfil(std::monostate {});
    ASSERT_TRUE(test::waitUntil([&] { return !session->hasWarmUpTask(); }));
    EXPECT_EQ(helper->prepareCalls, 1);
}

TEST_F(QwenSessionTest, PassedDeadlineAndMissingAudioAnswerWithoutTheHelper)
{
    auto late = request(clock.monotonicSeconds());
    EXPECT_EQ(wait(session->recognize(late)), PResult::terminal(RecognitionOutcome::timeout()));
    auto gone = request();
    QFile::remove(gone.audioFilePath);
    EXPECT_EQ(wait(session->recognize(gone)), PResult::fallbackRequired());
    EXPECT_EQ(helper->transcribeCalls, 0);
}

TEST_F(QwenSessionTest, TransportFailureFallsBackUntilTheDeadlineHasPassed)
{
    helper->answer = Live::of(Live::Kind::transportFailure);
    struct Case {
        const char* name;
        std::optional<double> deadlineIn;
        bool deadlinePassesDuringTheCall;
        PResult expected;
    };
    const Case cases[] = {
        { "no deadline", std::nullopt, false, PResult::fallbackRequired() },
        { "a second left", 1.0, false, PResult::fallbackRequired() },
        { "deadline passed meanwhile", 1.0, true, PResult::terminal(RecognitionOutcome::timeout()) },
    };
    for (const Case& c : cases) {
        helper->duringTranscribe = [&] {
            if (c.deadlinePassesDuringTheCall)
                clock.advance(2s);
        };
        const auto deadline = c.deadlineIn ? std::optional(clock.monotonicSeconds() + *c.deadlineIn) : std::nullopt;
        EXPECT_EQ(wait(session->recognize(request(deadline))), c.expected) << c.name;
        EXPECT_EQ(helper->lastRequest->deadlineUptime, deadline) << c.name;
    }
}

TEST_F(QwenSessionTest, FinalTextAndPartialsAreNormalisedAndBlankPartialsDropped)
{
    helper->answer = Live::makeText(velmora::test::candidateOf(QStringLiteral("第一行\r\n第二行\r")), false);
    helper->partials = { QStringLiteral("  \r\n"), QStringLiteral("<asr_text>"),
        QStringLiteral("language Chinese<asr_text>第一行 ") };
    std::vector<QString> forwarded;
    auto result = wait(session->recognize(request(), [&](const QString& text) { forwarded.push_back(text); }));
    EXPECT_EQ(result, PResult::terminal(RecognitionOutcome::makeText(QStringLiteral("第一行\n第二行"))));
    EXPECT_EQ(forwarded, std::vector { QStringLiteral("第一行") });
    ASSERT_TRUE(helper->lastRequest);
    EXPECT_TRUE(helper->lastRequest->streamPartials);
    EXPECT_EQ(helper->lastRequest->language, QStringLiteral("Chinese"));
    EXPECT_EQ(helper->lastRequest->context, QStringLiteral("Velmora，Trovik"));
    EXPECT_EQ(helper->lastRequest->maxTokens, std::nullopt);
    EXPECT_EQ(helper->lastRequest->timeout, std::nullopt);

    wait(session->recognize(request()));
    EXPECT_FALSE(helper->lastRequest->streamPartials);
}

TEST_F(QwenSessionTest, TheLastRequestsTimingIsJournalledWithNullsForMissingFigures)
{
    EXPECT_EQ(wait(session->recognize(request())), PResult::terminal(RecognitionOutcome::makeText("hello")));
    EXPECT_FALSE(events().contains(QStringLiteral("delivery.qwen.wrapper.timing"))) << "no timing record, no event";

    helper->duringTranscribe = [&] { helper->timing = QwenLiveAsr::Timing { 12, 3, std::nullopt, 40, std::nullopt, 90, "ok" }; };
    wait(session->recognize(request()));
    const QString journal = events();
    for (const char* part : { "\"event\":\"delivery.qwen.wrapper.timing\"", "\"ensureReadyMs\":12", "\"totalMs\":90",
             "\"outcome\":\"ok\"", "\"metricSource\":\"qwen-live-wrapper\"", "\"sendMs\":3", "\"waitFinalMs\":null",
             "\"helperLoadMs\":40", "\"helperGenerateMs\":null", "\"requestID\":\"req-1\"" })
        EXPECT_TRUE(journal.contains(QString::fromUtf8(part))) << part << "\n" << journal.toStdString();
}

TEST_F(QwenSessionTest, ShutdownStopsTheHelperOnceAndFreesTheGateOnlyAfterItExits)
{
    session->warmUp();
    ASSERT_TRUE(test::waitUntil([&] { return session->isReadyForRecognition(); }));
    auto hold = StructureWarmup::beginRecognitionHold();
    std::weak_ptr<StructureWarmup::RecognitionHold> watched = hold;
    session->deferStructureWarmupUntilExit(std::move(hold));

    session->shutdown();
    session->shutdown();
    EXPECT_EQ(helper->shutdownCalls, 1);
    EXPECT_EQ(admission.owner(), token) << "held until the helper has exited";
    EXPECT_FALSE(watched.expired());
    EXPECT_FALSE(session->isReadyForRecognition());

    auto late = StructureWarmup::beginRecognitionHold();
    std::weak_ptr<StructureWarmup::RecognitionHold> lateWatched = late;
    session->deferStructureWarmupUntilExit(std::move(late));
    EXPECT_TRUE(lateWatched.expired()) << "a hold offered after shutdown is not kept";

    wait(session->shutdownAndWaitForExit());
    EXPECT_FALSE(helper->running());
    EXPECT_EQ(admission.owner(), std::nullopt);
    EXPECT_TRUE(watched.expired());
}

TEST_F(QwenSessionTest, ARecognitionAfterShutdownFallsBackWithoutRestartingTheHelper)
{
    session->warmUp();
    ASSERT_TRUE(test::waitUntil([&] { return session->isReadyForRecognition(); }));
    wait(session->shutdownAndWaitForExit());

    EXPECT_EQ(wait(session->recognize(request())), PResult::fallbackRequired());
    session->warmUp();
    EXPECT_FALSE(session->hasWarmUpTask());
    test::expectNothingWithin(30);
    EXPECT_EQ(helper->transcribeCalls, 0);
    EXPECT_EQ(helper->launches, 1);
    EXPECT_FALSE(helper->running());
}

TEST_F(QwenSessionTest, ASessionDroppedWithoutShutdownStopsItsHelperAndFreesTheGate)
{
    session->warmUp();
    ASSERT_TRUE(test::waitUntil([&] { return session->isReadyForRecognition(); }));
    session.reset();
    EXPECT_TRUE(test::waitUntil([&] { return !admission.owner(); }));
    EXPECT_FALSE(helper->running());
}
