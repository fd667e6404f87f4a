/*
 * Closes the long-session window while different kinds of work are in flight and checks what was
 * cancelled, completed or left alone. The fixture puts a coordinator into one situation, remembers
 * the run IDs of that moment, and after the close condenses the visible results into one value
 * that is compared with a table row. The pretend work ends through one-shot gates and zero-delay
 * timers, so it needs a turning event loop, which the blocking waits provide. Further tests follow
 * the order of cancellations, the ownership of the file transition, a quit driven by the quit
 * controller, and the teardown of both speech engines with a real helper process.
 */
#include "LongSessionFlowTestSupport.h"

#include "VelmoraTrovik/app/GracefulQuitController.h"
#include "VelmoraTrovik/app/LongSessionBindings.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"

#include "support/FakeExecutable.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/WaitUntil.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// What the long-session window finds when it closes.
enum class Situation {
    continuationSaveFailed,
    recording,
    paused,
    unwrittenSegments,
    fileTranscription,
    fileTranscriptionWithUnwrittenSegments,
    nothingRunning,
};

// The result becomes part of a parameterised test's name, so each situation needs its own text
// made of letters and digits.
const char* name(Situation situation)
{
    switch (situation) {
    case Situation::continuationSaveFailed:
        return "continuationSaveFailed";
    case Situation::recording:
        return "recording";
    case Situation::paused:
        return "paused";
    case Situation::unwrittenSegments:
        return "unwrittenSegments";
    case Situation::fileTranscription:
        return "fileTranscription";
    case Situation::fileTranscriptionWithUnwrittenSegments:
        return "fileTranscriptionWithUnwrittenSegments";
    case Situation::nothingRunning:
        break;
    }
    return "nothingRunning";
}

// What a close did.
struct Effects {
    // True only in a situation that had a continuation to begin with; elsewhere a missing
    // continuation says nothing about the close.
    bool continuationClosed = false;
    bool structureAndInsightsCancelled = false;
    bool sessionCompleted = false;
    bool fileTranscriptionCancelled = false;
    bool leaseReleased = false;
    bool cloudInsightCancelled = false;

    // Comparing all fields at once means that an effect the table does not expect fails a case
    // just as a missing one does.
    bool operator==(const Effects&) const = default;
};

// GoogleTest prints a failed comparison through this operator; without it the two values would
// show up as raw bytes.
std::ostream& operator<<(std::ostream& out, const Effects& e)
{
    return out << "{continuationClosed=" << e.continuationClosed
               << " structureAndInsightsCancelled=" << e.structureAndInsightsCancelled
               << " sessionCompleted=" << e.sessionCompleted
               << " fileTranscriptionCancelled=" << e.fileTranscriptionCancelled
               << " leaseReleased=" << e.leaseReleased << " cloudInsightCancelled=" << e.cloudInsightCancelled
               << "}";
}

class WindowCloseTest : public CoordinatorTest {
protected:
    // A cloud final-insight job that ends on the turn after it is cancelled,
    // noting both in `events`.
    TaskHandle addCloudJob(const QString& label)
    {
        TaskHandle job;
        // The registration goes into the fixture, so it lives on after this helper returns and the
        // close can still trigger the callback.
        registrations.push_back(job.token().onCancel([this, job, label] {
            events << QStringLiteral("cancel ") + label;
            // The zero timer moves the end to a later turn, so a cancel and its end are separate
            // events. The phase is read when the timer fires, so the note tells what state the
            // screen was in when the job ended, not when it was cancelled.
            QTimer::singleShot(0, [this, job, label] {
                events << QStringLiteral("end ") + label + QStringLiteral(" while ") + toString(viewModel.phase());
                job.markFinished();
            });
        }));
        probe.addCloudFinalInsightJob(base() + u'/' + label, job);
        return job;
    }

    // A file transcription that runs until `fileGate` opens.
    void startFileTranscription()
    {
        // The cancel request is read after the gate opens and before the end is flagged. A task
        // released by the clean-up after a plain close therefore ends with fileEndedOnCancel still
        // false, while one released by the cancel watch ends with it true.
        probe.fileImport().beginFileTranscriptionTask([this]() -> QCoro::Task<> {
            co_await fileGate.wait();
            fileEndedOnCancel = probe.fileTranscriptionCancelRequested();
            fileEnded = true;
        });
        ASSERT_TRUE(probe.hasFileTranscriptionTask());
        // A running file transcription keeps the screen draining.
        test::owners(viewModel).binding().modeSwitched(LongSessionMode::file);
        test::drivePhase(viewModel, LongSessionPhase::draining);
    }

    // Segments whose store cannot be written.
    void addUnwritableSegments()
    {
        // A regular file takes the place of the store's parent directory, so nothing can be
        // created below it. Unlike removed permissions, this also stops a user with full rights.
        writeBytes(base() + QStringLiteral("/blocked"), "file");
        probe.setPendingSegments({ segment(0, QStringLiteral("一")) }, storeAt(base() + QStringLiteral("/blocked/s")));
    }

    // A finished session whose continuation could not be closed.
    void failedContinuationSave()
    {
        liveStore = createdStore();
        EXPECT_TRUE(liveStore->upsertSegments({ segment(0, QStringLiteral("旧的")) }));
        // The session is made terminal before the continuation begins, so what is being continued
        // is a session that had already finished.
        EXPECT_TRUE(liveStore->markTerminal(utc(2026, 1, 2, 3, 10), 600, 2, QStringLiteral("complete")));
        const auto context = liveStore->beginContinuation(clock.wallNow());
        ASSERT_TRUE(context);
        probe.setTranscriptStore(*liveStore);
        probe.setContinuation(*context);
        // Set only once the continuation exists and has been handed over. effects() relies on
        // this: the flag implies that liveStore is filled.
        hadContinuation = true;
        test::drivePhase(viewModel, LongSessionPhase::incomplete);
    }

    // Builds the common state first (lease held, structure task present, phase completed) and lets
    // the situation override it. The cloud job and the remembered run IDs come last.
    void arrange(Situation situation)
    {
        // The lease has to be held before the close, or an empty holder afterwards would not show
        // that the close released it.
        const auto token = lease.tryAcquire(ProductSessionOwner::longSession);
        ASSERT_TRUE(token);
        probe.setLeaseToken(*token);
        probe.setStructureTask(TaskHandle());
        // This is the phase nothingRunning and unwrittenSegments keep; the other situations drive
        // it on to their own.
        test::drivePhase(viewModel, LongSessionPhase::completed);
        switch (situation) {
        case Situation::continuationSaveFailed:
            failedContinuationSave();
            break;
        case Situation::recording:
        case Situation::paused:
            liveStore = createdStore();
            // Text was recognised: an empty session would be discarded instead.
            EXPECT_TRUE(liveStore->upsertSegments({ segment(0, QStringLiteral("第一段")) }));
            probe.setTranscriptStore(*liveStore);
            // Recording and paused share the same stored text, but only recording has a lifecycle
            // that was begun here.
            if (situation == Situation::recording)
                probe.lifecycle().begin();
            test::drivePhase(viewModel,
                situation == Situation::recording ? LongSessionPhase::recording : LongSessionPhase::paused);
            break;
        case Situation::unwrittenSegments:
            addUnwritableSegments();
            break;
        case Situation::fileTranscription:
            startFileTranscription();
            break;
        case Situation::fileTranscriptionWithUnwrittenSegments:
            startFileTranscription();
            addUnwritableSegments();
            break;
        case Situation::nothingRunning:
            break;
        }
        cloudJob = addCloudJob(QStringLiteral("cloud"));
        // Taken after the situation is set up, so that a run ID changed by the set-up itself does
        // not count as a cancellation by the close.
        structureRun = probe.structureRunID();
        insightRun = probe.insightRunID();
    }

    // Reads the state left by the close without changing it. It must run before
    // finishFileTranscription(), which ends work that the close left running.
    Effects effects() const
    {
        Effects e;
        // The flag is tested first because liveStore may be empty in other situations; the short
        // circuit keeps it from being dereferenced there.
        e.continuationClosed = hadContinuation && !probe.hasContinuation() && loaded(*liveStore).terminal;
        // A cancellation is recognised by a replaced run ID, so no real structure or insight run
        // is needed.
        const bool structureCancelled = probe.structureRunID() != structureRun;
        const bool insightsCancelled = probe.insightRunID() != insightRun;
        EXPECT_EQ(structureCancelled, insightsCancelled) << "structure and insights end together";
        e.structureAndInsightsCancelled = structureCancelled && insightsCancelled;
        // The phase alone is not enough: with nothingRunning it is completed from the start, but
        // liveStore is empty, so the result is false.
        e.sessionCompleted = liveStore && !probe.hasContinuation() && loaded(*liveStore).terminal
            && (viewModel.phase() == LongSessionPhase::completed
                || viewModel.phase() == LongSessionPhase::incomplete);
        // Both flags are needed: the task must have ended, and the cancel request must have been
        // there when it did.
        e.fileTranscriptionCancelled = fileEnded && fileEndedOnCancel;
        e.leaseReleased = !lease.holder().has_value();
        // Looks at the request to cancel, not at the job's end, which comes a turn later.
        e.cloudInsightCancelled = cloudJob && cloudJob->isCancelled();
        return e;
    }

    // The file transcription ends once it has been asked to stop, on a
    // later turn of the event loop.
    void endFileTranscriptionWhenCancelled()
    {
        // A timer with interval zero looks for the request on each turn of the event loop. It must
        // be started before the close, because the test function itself is blocked until the close
        // returns.
        QObject::connect(&cancelWatch, &QTimer::timeout, [this] {
            if (!probe.fileTranscriptionCancelRequested())
                return;
            // Stopped before the gate opens, so the watch opens it once.
            cancelWatch.stop();
            fileGate.fulfil(std::monostate {});
        });
        cancelWatch.start(0);
    }

    // Lets a file transcription the close left running end.
    void finishFileTranscription()
    {
        // Opens the gate without any cancel request, then waits until the task has ended or is no
        // longer held, so it does not outlast the fixture whose members it uses.
        fileGate.fulfil(std::monostate {});
        ASSERT_TRUE(waitUntil([&] { return fileEnded || !probe.hasFileTranscriptionTask(); }));
    }

    // Stays empty in the situations without a session of their own, such as fileTranscription, and
    // effects() tests for that.
    std::optional<Store> liveStore;
    std::optional<TaskHandle> cloudJob;
    std::vector<CancellationRegistration> registrations;
    QStringList events;
    OneShot<std::monostate> fileGate;
    QTimer cancelWatch;
    bool hadContinuation = false;
    bool fileEnded = false;
    bool fileEndedOnCancel = false;
    QUuid structureRun;
    QUuid insightRun;
};

// One row of the table: quit is passed straight to the close, and expected lists the effects in
// the order of the fields of Effects.
struct CloseCase {
    Situation situation;
    bool quit;
    Effects expected;
};

class WindowCloseMatrixTest : public WindowCloseTest, public ::testing::WithParamInterface<CloseCase> { };

TEST_P(WindowCloseMatrixTest, eachSituationGetsWhatAPlainCloseOrAQuitRequires)
{
    const CloseCase& c = GetParam();
    arrange(c.situation);
    // A plain close is expected to leave the transcription running, so the watch is needed only
    // for a quit, which may wait for it to end.
    if (c.quit)
        endFileTranscriptionWhenCancelled();
    QCoro::waitFor(coordinator->handleWindowWillClose(c.quit));
    // Evaluated before the clean-up below, so a transcription that is still running counts as not
    // cancelled.
    EXPECT_EQ(effects(), c.expected);
    if (probe.hasFileTranscriptionTask() && !fileEnded)
        finishFileTranscription();
}

// continuationClosed, structureAndInsightsCancelled, sessionCompleted,
// fileTranscriptionCancelled, leaseReleased, cloudInsightCancelled.
INSTANTIATE_TEST_SUITE_P(Situations, WindowCloseMatrixTest,
    ::testing::Values(
        // The save is retried (its completion gives the lease back), nothing else.
        CloseCase { Situation::continuationSaveFailed, false, { true, false, true, false, true, false } },
        CloseCase { Situation::continuationSaveFailed, true, { true, false, true, false, true, false } },
        CloseCase { Situation::recording, false, { false, true, true, false, true, false } },
        CloseCase { Situation::recording, true, { false, true, true, false, true, true } },
        CloseCase { Situation::paused, false, { false, true, true, false, true, false } },
        CloseCase { Situation::paused, true, { false, true, true, false, true, true } },
        CloseCase { Situation::unwrittenSegments, false, { false, false, false, false, false, false } },
        CloseCase { Situation::unwrittenSegments, true, { false, true, false, false, true, true } },
        CloseCase { Situation::fileTranscription, false, { false, false, false, false, false, false } },
        CloseCase { Situation::fileTranscription, true, { false, true, false, true, true, true } },
        // The quit reaches the file work, but no transition can be reserved
        // while the segments stay unwritten.
        CloseCase { Situation::fileTranscriptionWithUnwrittenSegments, false,
            { false, false, false, false, false, false } },
        CloseCase { Situation::fileTranscriptionWithUnwrittenSegments, true,
            { false, false, false, false, false, true } },
        CloseCase { Situation::nothingRunning, false, { false, true, false, false, true, false } },
        CloseCase { Situation::nothingRunning, true, { false, true, false, false, true, true } }),
    [](const ::testing::TestParamInfo<CloseCase>& info) {
        // Gives names such as pausedQuit and pausedPlainClose, so a failure shows its row without
        // counting parameters.
        return std::string(name(info.param.situation)) + (info.param.quit ? "Quit" : "PlainClose");
    });

// Two jobs are needed to see the order. Cancelling and waiting one by one would give cancel a, end
// a, cancel b, end b; the expected list has both cancels before the first end. The phase noted at
// each end shows that the recording had not been stopped yet.
TEST_F(WindowCloseTest, aQuitCancelsEveryCloudJobBeforeWaitingAndStopsTheRecordingAfterThem)
{
    liveStore = createdStore();
    // Text was recognised: an empty session would be discarded instead.
    ASSERT_TRUE(liveStore->upsertSegments({ segment(0, QStringLiteral("第一段")) }));
    probe.setTranscriptStore(*liveStore);
    probe.lifecycle().begin();
    test::drivePhase(viewModel, LongSessionPhase::recording);
    addCloudJob(QStringLiteral("a"));
    addCloudJob(QStringLiteral("b"));
    // An entry without a task has nothing to cancel or wait for; the quit must still return, and
    // no event may appear for it.
    probe.addCloudFinalInsightJob(base() + QStringLiteral("/no-task"), std::nullopt);

    QCoro::waitFor(coordinator->handleWindowWillClose(true));
    EXPECT_EQ(events,
        (QStringList { "cancel a", "cancel b", "end a while recording", "end b while recording" }));
    EXPECT_TRUE(loaded(*liveStore).terminal);
    EXPECT_FALSE(probe.lifecycle().isActive());
}

// The transition is reserved before the quit starts, so the quit meets one it does not own. It
// must still cancel the transcription, yet the same transition ID has to be there afterwards.
TEST_F(WindowCloseTest, aQuitUsesTheTransitionAnotherSwitchHoldsAndLeavesItToItsOwner)
{
    arrange(Situation::fileTranscription);
    const auto held = probe.beginFileTransition(false);
    ASSERT_TRUE(held);
    endFileTranscriptionWhenCancelled();

    QCoro::waitFor(coordinator->handleWindowWillClose(true));
    EXPECT_TRUE(fileEnded && fileEndedOnCancel);
    EXPECT_FALSE(lease.holder()) << "the cancelled transcription gives the lease back";
    EXPECT_EQ(probe.fileTransitionID(), held);
}

// Counterpart of the previous test: nothing is reserved beforehand, so no transition ID may remain
// once the quit is done.
TEST_F(WindowCloseTest, aQuitEndsTheTransitionItReservedItself)
{
    arrange(Situation::fileTranscription);
    endFileTranscriptionWhenCancelled();
    QCoro::waitFor(coordinator->handleWindowWillClose(true));
    EXPECT_TRUE(fileEnded);
    EXPECT_FALSE(probe.fileTransitionID());
    // The guard is free again: a new switch can reserve it.
    EXPECT_TRUE(probe.beginFileTransition(false));
}

// A quit the quit controller drives while a live session still holds a
// finished segment that was not written yet.
TEST_F(WindowCloseTest, aQuitDuringALiveSessionWritesThePendingSegmentsAndLeavesALoadableSession)
{
    liveStore = createdStore();
    probe.setTranscriptStore(*liveStore);
    probe.lifecycle().begin();
    const auto token = lease.tryAcquire(ProductSessionOwner::longSession);
    ASSERT_TRUE(token);
    probe.setLeaseToken(*token);
    test::drivePhase(viewModel, LongSessionPhase::recording);
    // Nothing was written to the store before, so both segments found on disk at the end must have
    // come from the quit.
    probe.setPendingSegments(
        { segment(0, QStringLiteral("第一段")), segment(1, QStringLiteral("第二段")) }, *liveStore);

    GracefulQuitController quit(clock, {});
    quit.confirmHandler = [] { return true; };
    quit.flushHandler = []() -> QCoro::Task<> { co_return; };
    // The outcome is taken from the quitResolved signal instead, and the test process keeps
    // running.
    quit.repliesToApplicationTerminate = false;
    // The empty pointer stands for no short dictation, which leaves the long session as the work
    // this quit has to settle.
    quit.bind(std::shared_ptr<GracefulQuitController::ShortDictation>(), [] {},
        std::make_shared<LongSessionBindings::QuitAdapter>(coordinator.get()));
    // Kept apart from the answer, so a refused quit ends the wait and fails on the answer instead
    // of running into the timeout.
    bool resolved = false;
    bool quitting = false;
    QObject::connect(&quit, &GracefulQuitController::quitResolved, [&](bool q) {
        resolved = true;
        quitting = q;
    });

    ASSERT_EQ(quit.handleShouldTerminate(), GracefulQuitController::TerminateReply::terminateLater);
    // The condition moves the test clock on purpose: each check adds 20 ms, so delays measured on
    // that clock can run out without real waiting.
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(20ms);
        return resolved;
    }));
    EXPECT_TRUE(quitting);
    EXPECT_EQ(probe.pendingSegmentCount(), 0);
    EXPECT_FALSE(lease.holder());

    // The session opens again from disk as the application left it.
    const auto reopened = storeAt(liveStore->directory()).load();
    // A new store on the same directory reads the files, so nothing held in memory by liveStore
    // can make the check pass.
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(reopened->terminal);
    ASSERT_EQ(reopened->segments.size(), 2);
    EXPECT_EQ(reopened->segments[0].text, std::optional(QStringLiteral("第一段")));
    EXPECT_EQ(reopened->segments[1].text, std::optional(QStringLiteral("第二段")));
}

// A Qwen helper whose exit the test lets happen.
class GatedLiveAsr final : public QwenLiveAsr {
public:
    int shutdowns = 0;
    int exitWaits = 0;
    OneShot<std::monostate> exited;
    ProcessState readProcessState() const override { return {}; }
    bool needsResidentWeightTouch(double) const override { return false; }
    QCoro::Task<bool> prepareOrTouchResidentWeights(double, CancellationToken) override { co_return true; }
    QCoro::Task<TranscribeResult> transcribe(TranscribeRequest, PartialHandler, CancellationToken) override
    {
        co_return TranscribeResult::makeCancelled();
    }
    std::optional<Timing> lastTiming() const override { return std::nullopt; }
    void shutdown() override { ++shutdowns; }
    // Counts the call, then stays suspended until the test opens the gate. It does not touch
    // shutdowns, so the two counters show separately that the shutdown was started and that its
    // end was awaited.
    QCoro::Task<> shutdownAndWaitForExit(double) override
    {
        ++exitWaits;
        co_await exited.wait();
    }
};

// Signal 0 delivers nothing and only asks whether the process exists. The guard matters because
// kill() treats zero and negative values as process groups, and an unreadable launch record parses
// to 0. An exited child counts as existing until it has been reaped.
bool isAlive(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

TEST_F(WindowCloseTest, aCoordinatorDestroyedWhileRecordingLeavesBothEnginesToTheKeeperUntilTheyExit)
{
    // A real whisper-server stand-in on loopback, as a warm-up leaves it.
    QTemporaryDir programs;
    ASSERT_TRUE(programs.isValid());
    QDir(programs.path()).mkpath(QStringLiteral("record"));
    const QString model = programs.filePath(QStringLiteral("model.bin"));
    // The model file carries the path of the record directory, where the launch record with the
    // process ID is read below.
    writeBytes(model, (QStringLiteral("record=") + programs.filePath(QStringLiteral("record")) + u'\n').toUtf8());
    WhisperPersistentSession::Configuration configuration { FakeExecutable::write(programs.path(),
                                                                QStringLiteral("whisper-cli"), QStringLiteral("exit 0\n")),
        QStringLiteral(VELMORA_TEST_PROGRAMS_DIR "/fake_whisper_server"), model, WhisperExecutionBackend::cpu, true };
    auto server = std::make_shared<WhisperPersistentSession>(Clock::system(), modelSession, 300ms, [] {
        // Port 0 lets the system choose a free port. The listener closes when the lambda returns,
        // which leaves the port to the server.
        QTcpServer free;
        EXPECT_TRUE(free.listen(QHostAddress::LocalHost, 0));
        return WhisperServerWire::Address { free.serverPort(),
            QStringLiteral("/velmora-") + QUuid::createUuid().toString(QUuid::WithoutBraces) };
    });
    ASSERT_NE(QCoro::waitFor(server->prepare(configuration)).readyServer(), nullptr);
    const QByteArray launches = readBytes(programs.filePath(QStringLiteral("record/launches")));
    // The first line of the record is the process ID; a missing or empty record gives 0, which
    // isAlive() reports as false.
    const qint64 pid = launches.trimmed().split('\n').value(0).toLongLong();
    ASSERT_TRUE(isAlive(pid));

    auto qwen = std::make_shared<GatedLiveAsr>();
    auto recording
        = LongSessionCoordinatorTestAccess::make(hooks, dependencies(viewModel, qwen, server, operations()));
    LongSessionCoordinatorTestProbe recordingProbe { *recording };
    // Registers the claim on the runtimes that the last check of this test expects to be gone.
    QCoro::waitFor(recordingProbe.engines().registerLongRuntimeOwner());
    recordingProbe.setTranscriptStore(createdStore());
    recordingProbe.lifecycle().begin();
    test::drivePhase(viewModel, LongSessionPhase::recording);
    const std::weak_ptr<WhisperPersistentSession> serverAlive = server;
    // The test gives up its own reference; otherwise the weak pointer could not expire and the
    // last owner would go unseen.
    server.reset();

    // The checks that follow run without a turn of the event loop in between, so the destruction
    // itself must have started the shutdown and handed over the engines.
    recording.reset();
    EXPECT_EQ(qwen->shutdowns, 1) << "the shutdown starts at once";
    EXPECT_EQ(qwen->exitWaits, 1);
    EXPECT_EQ(teardownTasks.runningCount(), 1u) << "the keeper waits for the Qwen helper";
    EXPECT_FALSE(serverAlive.expired()) << "the keeper's task holds the Whisper session";

    // Only now may the Qwen helper count as exited, which lets the keeper's task finish and drop
    // the Whisper session.
    qwen->exited.fulfil(std::monostate {});
    ASSERT_TRUE(waitUntil([&] { return teardownTasks.runningCount() == 0; }));
    EXPECT_TRUE(serverAlive.expired());
    EXPECT_FALSE(isAlive(pid)) << "no whisper-server outlives the teardown";
    // The claim on the runtime is gone: a short dictation's yield reaches
    // no engine of the destroyed coordinator.
    const int waitsBefore = qwen->exitWaits;
    QCoro::waitFor(warmPool.yieldLongSessionRuntimes());
    EXPECT_EQ(qwen->exitWaits, waitsBefore);
}

} // namespace
} // namespace velmora::test
