// The live segments road on its own: the session state it works on, and the
// rest of the coordinator replaced by roads that record what they are asked.

#include "LongSessionFlowTestSupport.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionRevisionState.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionTranscript.h"
#include "VelmoraTrovik/sessions/store/LongSessionKeptSegmentAudio.h"
#include "support/FakeExecutable.h"
#include "support/WaitUntil.h"
#include "support/audio/TestAudio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <future>
#include <vector>

namespace velmora::test {
namespace {

using Outcome = LongSessionSegmentOutcome;
using Answer = QwenLiveAsr::TranscribeResult;

// The rest of the coordinator: every ask and every event of the road is
// written down by name, the live session is the one the state binds, and the
// live road's subtitles and recognition queue are these.
class RecordingSegmentRoads final {
public:
    // Keeps a reference, not a copy, so the view has to outlive this object; isCurrentLiveSession
    // reads it again on each call and so follows a later rebinding.
    explicit RecordingSegmentRoads(const LongSessionBoundSessionView& session) : m_session(session) { }

    // Names in order of arrival. Tests count entries, look for one, or check which came last, so a
    // new entry appended here can change what they see.
    QStringList calls;
    LongSessionLiveSubtitleState subtitles;
    // Jobs handed over by enqueueRecognition really run here, in contrast to fileTasks, and the
    // queue's tail is what a test waits on.
    LongSessionSerialTaskQueue queue;
    // The file transcription tasks the road began, not run.
    std::vector<std::function<QCoro::Task<>()>> fileTasks;

    // Several of the closures capture this object by address, so it must stay where it is, and
    // alive, for as long as a road holds the context.
    LongSessionLiveSegmentsContext context()
    {
        return LongSessionLiveSegmentsContext {
            .isCurrentLiveSession =
                [this](const QUuid& generation, const LongSessionTranscriptStore& store) {
                    // Generation and store directory must both match, and a missing store counts
                    // as not current. A fresh random generation with the right store therefore
                    // fails on the generation alone, which is how the stale segment is made in the
                    // first test.
                    return m_session.boundSessionGeneration() == generation && m_session.transcriptStore()
                        && m_session.transcriptStore()->directory() == store.directory();
                },
            .drainProgressLabel = [] { return LongSessionMessage(); },
            .continuationCaptureCheckpoint
            = [] { return std::optional<LongSessionStoreWriter::ContinuationCapture>(); },
            .capturesSegments = [] { return false; },
            .liveSubtitles = [this]() -> LongSessionLiveSubtitleState& { return subtitles; },
            .enqueueRecognition = [this](LongSessionSerialTaskQueue::Job job) { queue.enqueue(std::move(job)); },
            .currentFileTranscriptionToken = [] { return CancellationToken(); },
            .beginFileTranscriptionTask
            = [this](std::function<QCoro::Task<>()> operation) { fileTasks.push_back(std::move(operation)); },
            .prepareTranscriptRevisionGlossary = [this](Store, Manifest) -> QCoro::Task<bool> {
                // Notes the ask and reports success without preparing anything, so the road
                // carries on past this step.
                calls << QStringLiteral("prepareTranscriptRevisionGlossary");
                co_return true;
            },
        };
    }

    // Listens to what `road` says.
    void listenTo(LongSessionLiveSegments& road)
    {
        // The road is both sender and context object, so these connections end with it. The
        // lambdas write into this recorder, which must therefore not be destroyed while the road
        // can still emit.
        QObject::connect(&road, &LongSessionLiveSegments::transcriptAdvanced, &road,
            [this] { calls << QStringLiteral("transcriptAdvanced"); });
        QObject::connect(&road, &LongSessionLiveSegments::segmentsWritten, &road,
            [this] { calls << QStringLiteral("segmentsWritten"); });
        QObject::connect(&road, &LongSessionLiveSegments::recognitionConfigurationChosen, &road,
            [this] { calls << QStringLiteral("recognitionConfigurationChosen"); });
        QObject::connect(&road, &LongSessionLiveSegments::interruptedSegmentsRecognised, &road,
            [this] { calls << QStringLiteral("interruptedSegmentsRecognised"); });
    }

private:
    const LongSessionBoundSessionView& m_session;
};

// A Qwen helper without a process that answers each request from a script.
class ScriptedLiveAsr final : public QwenLiveAsr {
public:
    // Taken from the front, one for each request. A test that runs several cases replaces the
    // script and clears the requests between them.
    std::deque<Answer> answers;
    std::vector<TranscribeRequest> requests;

    ProcessState readProcessState() const override { return {}; }
    bool needsResidentWeightTouch(double) const override { return false; }
    QCoro::Task<bool> prepareOrTouchResidentWeights(double, CancellationToken) override { co_return true; }
    QCoro::Task<TranscribeResult> transcribe(
        TranscribeRequest request, PartialHandler, CancellationToken) override
    {
        // Noted before the script is looked at, so a request beyond the script's end still shows
        // up in the count.
        requests.push_back(request);
        // Calling front() on an empty deque is undefined behaviour; an exhausted script gives an
        // ordinary failure result instead.
        if (answers.empty())
            co_return TranscribeResult::of(TranscribeResult::Kind::inferenceFailure);
        // Copied out first, because pop_front destroys the element that front() refers to.
        TranscribeResult next = answers.front();
        answers.pop_front();
        co_return next;
    }
    std::optional<Timing> lastTiming() const override { return std::nullopt; }
    void shutdown() override { }
    QCoro::Task<> shutdownAndWaitForExit(double) override
    {
        // Counted rather than flagged, so a test can compare the number before and after a step
        // whatever happened earlier.
        ++shutdownWaits;
        co_return;
    }
    int shutdownWaits = 0;
};

Answer textAnswer(const QString& text)
{
    RecognitionCandidate candidate;
    candidate.text = text;
    candidate.isFinal = true;
    return Answer::makeText(candidate, false);
}

// 16 kHz mono audio at one constant level.
QByteArray constantWav16k(qint16 sample, quint32 frames)
{
    // The silent file supplies the header and the right length; the loop then overwrites its
    // samples in place. This relies on a header of 44 bytes with 16-bit mono samples behind it.
    QByteArray bytes = silentWav16k(frames);
    for (quint32 i = 0; i < frames; ++i) {
        // Low byte first, as WAV stores its samples. For 263, which is 0x0107, each pair becomes
        // 07 01; sample 0 lies at bytes 44 and 45, sample 1 at 46 and 47.
        bytes[44 + 2 * i] = char(sample & 0xff);
        bytes[45 + 2 * i] = char((sample >> 8) & 0xff);
    }
    return bytes;
}

class LiveSegmentsTest : public CoordinatorTest {
protected:
    // Runs in the constructor body, when roads and road have both been built, and before a test
    // can enqueue anything.
    LiveSegmentsTest() { roads.listenTo(road); }
    ~LiveSegmentsTest() override
    {
        // The destructor body runs before the members go, so history work still under way is
        // waited for while the screen and the folders it uses exist. The handle is passed as a
        // parameter so that the coroutine frame holds its own copy.
        if (const std::optional<TaskHandle> load = screen.history().historyCatalogLoadTask())
            QCoro::waitFor([](TaskHandle task) -> QCoro::Task<> { co_await task.finished(); }(*load));
        // A limit of 30 seconds turns reads that never end into a failed expectation instead of a
        // test run that hangs.
        EXPECT_TRUE(screen.history().waitForHistoryReadsToEnd(std::chrono::seconds(30)));
    }

    // Binds `store` as the session recording now; its generation.
    QUuid bind(const Store& store)
    {
        // The store is chosen before the generation is taken. The value returned is the one a
        // segment must carry to pass isCurrentLiveSession.
        binding->sessionStoreChosen(store);
        return binding->earlierWorkSuperseded();
    }
    // A closed segment file of the capture, 3 s (or `frames`) of sound.
    QString segmentFile(int index, quint32 frames = 48000)
    {
        // The index goes into the file name alone: enqueueSegment has no index argument, yet the
        // tests expect the record to carry this number. Changing the name pattern can therefore
        // break them.
        const QString path = work.filePath(QStringLiteral("velmora-long-%1.wav").arg(index));
        QFile file(path);
        // An EXPECT, since ASSERT macros return without a value and cannot be used in a function
        // that returns a QString.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The default 48000 frames at 16 kHz are 3 s. The QFile flushes and closes when it leaves
        // scope, so the file is complete by the time the caller has its path.
        file.write(constantWav16k(263, frames));
        return path;
    }
    void waitForQueue()
    {
        // The queue is serial, so once its last task has finished the earlier ones have too. With
        // no tail there is nothing to wait for. Recognised records may still be waiting for a
        // batch afterwards, so a test that reads the manifest flushes as well.
        if (const std::optional<TaskHandle> tail = roads.queue.tail())
            QCoro::waitFor([](TaskHandle task) -> QCoro::Task<> { co_await task.finished(); }(*tail));
    }
    static QStringList texts(const QList<Segment>& segments)
    {
        QStringList out;
        // Gives strings such as "0:completed:first words"; a record without text ends in its
        // colon, as in "3:failed:". Status and text are substituted in one call, so a percent sign
        // in the text is not taken for a placeholder.
        for (const Segment& segment : segments)
            out << QStringLiteral("%1:%2:%3")
                       .arg(segment.index)
                       .arg(segment.statusName(), segment.text.value_or(QString()));
        return out;
    }

    // Declaration order matters from here down: road is built from deps, transcript, binding,
    // roads, engines and storeWriter, so it has to stay below them. Destruction runs the other way
    // and takes road first.
    QTemporaryDir work;
    test::ProjectedLongSessionModel screen { base(), screenEnvironment() };
    LongSessionCoordinator::Dependencies deps = dependencies(screen, initialAsr, whisper, operations());
    LongSessionSessionBinding* const binding = &screen.owners().binding();
    std::unique_ptr<LongSessionEngines> engines = enginesOf(deps);
    LongSessionStoreWriter storeWriter;
    RecordingSegmentRoads roads { *binding };
    // What each segment (file, index) is recognised as.
    ScriptedLiveSegmentText::Text answer;
    LongSessionTranscript& transcript = screen.owners().transcript();
    LongSessionLiveSegments road { deps, transcript, *binding, roads.context(), *engines, storeWriter,
        std::make_shared<ScriptedLiveSegmentText>([this](QString path, int index) {
            // Reads the member at the moment of the call, so a test can set answer in its body
            // although road was built earlier. It has to be set before a segment is enqueued.
            return answer(std::move(path), index);
        }) };
};

// Segments are recognised one at a time in the order they closed, even when
// the first takes longest; each record holds what its outcome makes of it,
// in index order, only text reaches the screen, and a segment's file goes
// once its record is stored (a failed one keeps a copy beside the session).
TEST_F(LiveSegmentsTest, segmentsAreRecognisedOneAtATimeAndRecordedInOrder)
{
    ASSERT_TRUE(work.isValid());
    const Store store = createdStore();
    const QUuid generation = bind(store);
    // Holds segment 0 open for as long as the test likes, which makes it the slowest without
    // relying on timing.
    OneShot<bool> firstMayEnd;
    std::vector<int> started;
    answer = [&](QString, int index) -> QCoro::Task<Outcome> {
        started.push_back(index);
        // Two texts, one empty and one failure: this mix is where the later counts of 2 completed
        // segments and 2 transcriptAdvanced calls come from.
        switch (index) {
        case 0:
            co_await firstMayEnd.wait();
            co_return Outcome::text(QStringLiteral("first words"), std::nullopt, true);
        case 1:
            co_return Outcome::empty(LongSessionSegmentEmptyReason::engineEmpty(false, 0.001f));
        case 2:
            co_return Outcome::text(QStringLiteral("third words"), std::nullopt, true);
        default:
            co_return Outcome::failed(QStringLiteral("模型识别失败"));
        }
    };
    QStringList files;
    const QUuid series = QUuid::createUuid();
    // The loop never waits, so all four are queued before the first can end, and the depth checked
    // next includes the one being recognised.
    for (int i = 0; i < 4; ++i) {
        files << segmentFile(i);
        road.enqueueSegment(files.last(), generation, store, series, std::nullopt);
    }
    EXPECT_EQ(screen.queueDepth(), 4);
    ASSERT_TRUE(waitUntil([&] { return !started.empty(); }));
    // Gives a wrongly started second segment the chance to show itself; without this turn of the
    // event loop the check could pass merely because it had not run yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(started, std::vector<int> { 0 }) << "the next segment waits for the one before";

    firstMayEnd.fulfil(true);
    // Recognition has to end before the flush can be relied on to cover all four records, and the
    // manifest below is read back from the store rather than from memory.
    waitForQueue();
    QCoro::waitFor(road.flushLiveSegmentPersists());

    EXPECT_EQ(started, (std::vector<int> { 0, 1, 2, 3 }));
    const Manifest manifest = loaded(store);
    EXPECT_EQ(texts(manifest.segments),
        (QStringList { QStringLiteral("0:completed:first words"), QStringLiteral("1:empty:"),
            QStringLiteral("2:completed:third words"), QStringLiteral("3:failed:") }));
    EXPECT_FALSE(road.hasPendingLiveSegmentPersists());
    EXPECT_EQ(screen.queueDepth(), 0);
    EXPECT_EQ(screen.completedSegmentCount(), 2);
    const QString raw = screen.rawText();
    // This check carries the next one: were "first words" missing, its index would be -1 and any
    // position of "third words" would count as later.
    EXPECT_GE(raw.indexOf(QStringLiteral("first words")), 0) << raw.toStdString();
    EXPECT_GT(raw.indexOf(QStringLiteral("third words")), raw.indexOf(QStringLiteral("first words")));
    EXPECT_EQ(roads.calls.count(QStringLiteral("transcriptAdvanced")), 2);
    for (const QString& file : files)
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    // Fatal on purpose, because segments[3] is read next and a shorter list would be indexed out
    // of range; the optional path is guarded in the same way.
    ASSERT_EQ(manifest.segments.size(), 4);
    ASSERT_TRUE(manifest.segments[3].audioPath);
    EXPECT_TRUE(QFileInfo(*manifest.segments[3].audioPath).isFile());
    // The original in the work folder is gone by now, so the path in the record must lead to the
    // copy under the session's own directory.
    EXPECT_TRUE(manifest.segments[3].audioPath->startsWith(store.directory()));

    // A segment of a session no longer bound is left as it is.
    started.clear();
    // The store is the bound one and just the generation is foreign. Neither recognition, nor
    // removal of the file, nor a fifth record may follow.
    const QString stale = segmentFile(9);
    road.enqueueSegment(stale, QUuid::createUuid(), store, series, std::nullopt);
    waitForQueue();
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(QFileInfo::exists(stale));
    EXPECT_EQ(loaded(store).segments.size(), 4);
}

// A segment finished while the flush's batch is being written is written by
// the same flush: nothing it has shown is left waiting when it returns. The
// store's thread is held so that the record surely arrives mid-write.
TEST_F(LiveSegmentsTest, aFlushAlsoWritesWhatFinishesWhileItWrites)
{
    ASSERT_TRUE(work.isValid());
    const Store store = createdStore();
    const QUuid generation = bind(store);
    answer = [](QString, int index) -> QCoro::Task<Outcome> {
        co_return Outcome::text(QStringLiteral("words%1").arg(index), std::nullopt, true);
    };
    const QUuid series = QUuid::createUuid();
    // The first record is written at once, the second waits for a batch.
    for (int i = 0; i < 2; ++i)
        road.enqueueSegment(segmentFile(i), generation, store, series, std::nullopt);
    waitForQueue();
    // Makes sure that the flush has something to write. With nothing pending it could return
    // before the third segment arrives, and the test would prove nothing.
    ASSERT_TRUE(road.hasPendingLiveSegmentPersists());

    std::promise<void> release;
    // This job blocks the writer until the promise is set, so later writes queue up behind it.
    // share() turns the future into a copyable one, which lets the closure itself be copied.
    QCoro::Task<int> holding = storeWriter.run([held = release.get_future().share()] {
        held.wait();
        return 0;
    });
    // A QCoro task starts running when it is called, so the flush has gone as far as it can
    // against the held writer before segment 2 is enqueued.
    QCoro::Task<> flushing = road.flushLiveSegmentPersists();
    road.enqueueSegment(segmentFile(2), generation, store, series, std::nullopt);
    // Depth 0 means that segment 2 has been recognised while the writer is still held, so its
    // record arrives after the flush began.
    ASSERT_TRUE(waitUntil([&] { return screen.queueDepth() == 0; }));
    ASSERT_GE(screen.rawText().indexOf(QStringLiteral("words2")), 0) << "shown before the batch is written";
    // Must come before both waits: the holding job cannot end without it, and the flush is stuck
    // behind that job.
    release.set_value();
    QCoro::waitFor(std::move(holding));
    QCoro::waitFor(std::move(flushing));

    EXPECT_FALSE(road.hasPendingLiveSegmentPersists());
    EXPECT_EQ(texts(loaded(store).segments),
        (QStringList { QStringLiteral("0:completed:words0"), QStringLiteral("1:completed:words1"),
            QStringLiteral("2:completed:words2") }));
}

// With its own recognition, a segment the engine loops on is cut at a quiet
// point and its halves are recognised one after the other: the record holds
// their joined text and no half is left. One too short to cut is recorded
// as a discarded loop.
TEST_F(LiveSegmentsTest, aLoopingSegmentIsBisectedIntoOneRecord)
{
    ASSERT_TRUE(work.isValid());
    // The test keeps its own share of the helper, so it can load answers and read requests while
    // the engines use the same object.
    auto helper = std::make_shared<ScriptedLiveAsr>();
    LongSessionRecognitionConfiguration configuration;
    configuration.engine = LongSessionEngine::qwen3Asr;
    configuration.qwenPythonPath = QStringLiteral("/usr/bin/python3");
    configuration.qwenModelPath = work.path();
    // The configuration's helper is the scripted one.
    const LongSessionEngines::MakeLiveAsr makeHelper
        = [helper](QwenLiveAsrConfiguration) -> std::shared_ptr<QwenLiveAsr> { return helper; };
    // The scripted helper is passed as the initial one and is also what makeHelper returns, so
    // adopting the configuration cannot bring in a real process.
    LongSessionEngines helperEngines { helper, deps.sessionModel, deps.clock, makeHelper,
        deps.operations.whisperServerConfiguration, deps.warmPool, deps.heavyTasks, deps.whisperSession };
    helperEngines.adoptRecognitionConfiguration(configuration);
    binding->recognitionLanguageChosen(QStringLiteral("en"));
    // Built without a scripted text source, unlike the fixture's road, so the requests go through
    // the engines to the helper. It shares the roads' queue, which is why waitForQueue works for
    // it too, but nobody listens to its signals.
    LongSessionLiveSegments ownRecognition { deps, transcript, *binding, roads.context(), helperEngines,
        storeWriter };

    struct Case {
        const char* name;
        quint32 frames;
        std::deque<Answer> answers;
        QString status;
        QString text;
        QString error;
        size_t requests;
    };
    // At 16 kHz, 48000 frames are 3 s: the whole segment loops, then the halves give "hello" and
    // "world", joined by a space, in 3 requests. 16000 frames are 1 s: the loop is not cut, so 1
    // request is made and the record is empty with an error.
    const std::vector<Case> cases {
        { "cut in two", 48000,
            { Answer::of(Answer::Kind::abnormalOutput), textAnswer(QStringLiteral("hello")),
                textAnswer(QStringLiteral("world")) },
            QStringLiteral("completed"), QStringLiteral("hello world"), QString(), 3 },
        { "too short to cut", 16000, { Answer::of(Answer::Kind::abnormalOutput) }, QStringLiteral("empty"),
            QString(), QStringLiteral("decoder_loop_discarded"), 1 },
    };
    // Runs on across the cases although each has a new session, so the second one expects a first
    // and sole record with index 1, not 0.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = createdStore();
        const QUuid generation = bind(store);
        helper->answers = c.answers;
        helper->requests.clear();
        ownRecognition.enqueueSegment(
            segmentFile(index, c.frames), generation, store, QUuid::createUuid(), {});
        waitForQueue();
        QCoro::waitFor(ownRecognition.flushLiveSegmentPersists());

        EXPECT_EQ(helper->requests.size(), c.requests);
        const Manifest manifest = loaded(store);
        ASSERT_EQ(manifest.segments.size(), 1);
        EXPECT_EQ(manifest.segments[0].index, index);
        EXPECT_EQ(manifest.segments[0].statusName(), c.status);
        EXPECT_EQ(manifest.segments[0].text.value_or(QString()), c.text);
        EXPECT_EQ(manifest.segments[0].error.value_or(QString()), c.error);
        EXPECT_EQ(QDir(work.path()).entryList(QDir::Files), QStringList())
            << "no segment file or half is left";
        ++index;
    }
    // The runtime was claimed for the recognition: a short dictation's
    // yield reaches the helper.
    const int shutdownsBefore = helper->shutdownWaits;
    // Compared with the count taken just before, since the helper may have been shut down earlier
    // in the test for other reasons.
    QCoro::waitFor(warmPool.yieldLongSessionRuntimes());
    EXPECT_GT(helper->shutdownWaits, shutdownsBefore);
}

// A live recording a crash cut short, opened again: the segment the crash
// left unrecognised, its audio kept in the session's segments folder, is
// recognised into its record and its audio goes, the segment recognised
// before is not asked again, and the session closes complete. Without a
// ready engine nothing is recognised and an engine is asked for.
TEST_F(LiveSegmentsTest, aCrashCutRecordingRecognisesItsUnrecognisedSegmentOnOpen)
{
    // The model file written below holds "ggml", four bytes, the same number as in this Identity.
    WhisperModelManager readyModels { home.root() + QStringLiteral("/ready-models"),
        [](WhisperModelTier) {
            return WhisperModelManager::Identity { 4, std::nullopt };
        },
        WhisperModelManager::Environment::standard([] { return AppLanguage::en; }, clock, files) };
    LongSessionEngineResolver readyResolver { readyModels };
    {
        // The inner scope closes the file, so its bytes are on disk before a resolver looks for
        // the model.
        QFile model(readyModels.modelPath(WhisperModelTier::small));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(model).absolutePath()));
        ASSERT_TRUE(model.open(QIODevice::WriteOnly));
        model.write("ggml");
    }
    ASSERT_TRUE(QDir().mkpath(home.home() + QStringLiteral("/.local/bin")));
    // This program just has to be found. It would fail if run, but the text comes from the
    // scripted source.
    FakeExecutable::write(home.home() + QStringLiteral("/.local/bin"), QStringLiteral("whisper-cli"),
        QStringLiteral("exit 1\n"));
    // Chosen for both cases, and the fake program is there in both as well; the resolver is the
    // one thing that differs between them.
    settings->setLongSessionDeliveryEngineStorage(QStringLiteral("whisper"));

    struct Case {
        const char* name;
        bool engineReady;
    };
    for (const Case& c : { Case { "a ready engine", true }, Case { "no engine", false } }) {
        SCOPED_TRACE(c.name);
        LongSessionCoordinator::Dependencies given = dependencies(screen, initialAsr, whisper, operations());
        // A copy of given with readyResolver in the resolver's place. The values go in by
        // position, so a member added to Dependencies has to be added here at the same place.
        LongSessionCoordinator::Dependencies ready { given.sessionModel, given.historyList, given.settings,
            readyResolver, given.learnedCorrections, given.memoryGuard, given.storeEnvironment, given.clock,
            given.lease, given.warmPool, given.heavyTasks, given.teardownTasks, given.liveAsr,
            given.whisperSession, given.operations, given.files, given.whisperService, given.archiveHooks };
        LongSessionCoordinator::Dependencies& services = c.engineReady ? ready : given;
        // Binding and transcript belong to the screen and are shared by both cases, whereas roads,
        // writer, engines and store are new each time.
        LongSessionSessionBinding& recoveringBinding = screen.owners().binding();
        std::unique_ptr<LongSessionEngines> recoveringEngines = enginesOf(services);
        RecordingSegmentRoads recoveringRoads { recoveringBinding };
        QList<std::pair<QString, int>> heard;
        LongSessionStoreWriter recoveringWriter;
        LongSessionTranscript& recoveringTranscript = screen.owners().transcript();
        LongSessionLiveSegments recovery { services, recoveringTranscript, recoveringBinding,
            recoveringRoads.context(), *recoveringEngines, recoveringWriter,
            std::make_shared<ScriptedLiveSegmentText>([&](QString path, int index) -> QCoro::Task<Outcome> {
                heard.append({ path, index });
                co_return Outcome::text(QStringLiteral("second part"), std::nullopt, true);
            }) };
        recoveringRoads.listenTo(recovery);

        const Store store = createdStore();
        Segment first = segment(0, QStringLiteral("first part"));
        Segment cutOff;
        cutOff.index = 1;
        cutOff.status = LongSessionSegmentStatus::failed;
        cutOff.error = Store::kInterruptedSegmentError;
        cutOff.validationStatus = QStringLiteral("failed");
        // The index passed here must match cutOff.index, and the path has to be the one the
        // session keeps its audio under; the same path is later expected in what was heard.
        cutOff.audioPath = LongSessionKeptSegmentAudio::path(store.directory(), 1);
        cutOff.queuedAt = utc(2026, 1, 2, 3, 0, 9);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(*cutOff.audioPath).absolutePath()));
        {
            QFile audio(*cutOff.audioPath);
            ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
            audio.write(constantWav16k(263, 32000));
        }
        ASSERT_TRUE(store.upsertSegments({ first, cutOff }));
        ASSERT_TRUE(store.updateManifest([](Manifest& onDisk) -> Result<Store::ManifestChange> {
            onDisk.endedAt = utc(2026, 1, 2, 3, 1);
            onDisk.durationSeconds = 12;
            return Store::ManifestChange::write;
        }));
        // Checks the setup first: the completed segment does not count as interrupted, the cut-off
        // one does.
        ASSERT_EQ(
            LongSessionLiveSegments::interruptedLiveSegments(loaded(store), store.directory()).size(), 1);
        // Opened from the history, the session with its cut-off segment
        // begins one file transcription task; without it, none.
        Manifest settled = loaded(store);
        // Drops the cut-off record from a copy in memory, leaving the store as it was, to show
        // that a session without one begins no task.
        settled.segments.removeLast();
        recovery.recogniseInterruptedLiveSegmentsIfAny(store, settled);
        EXPECT_TRUE(recoveringRoads.fileTasks.empty());
        recovery.recogniseInterruptedLiveSegmentsIfAny(store, loaded(store));
        // The task is collected and not run, so the direct call further down is the sole
        // recognition and heard can be compared exactly.
        EXPECT_EQ(recoveringRoads.fileTasks.size(), 1U);
        recoveringBinding.sessionStoreChosen(store);
        // Taken anew in each case, because the expectation is one more request than before and not
        // a fixed total.
        const int engineRequestsBefore = engineSelectionRequests;

        QCoro::waitFor(recovery.recogniseInterruptedLiveSegments(store, true));

        const Manifest manifest = loaded(store);
        ASSERT_EQ(manifest.segments.size(), 2);
        EXPECT_EQ(manifest.segments[0].text, QStringLiteral("first part"));
        // Without an engine the failed record and its audio both stay and the session is not
        // closed, so what a later attempt needs is still there.
        if (!c.engineReady) {
            EXPECT_TRUE(heard.isEmpty());
            EXPECT_EQ(engineSelectionRequests, engineRequestsBefore + 1);
            EXPECT_FALSE(manifest.terminal);
            EXPECT_EQ(manifest.segments[1].status, LongSessionSegmentStatus::failed);
            EXPECT_TRUE(QFileInfo::exists(*cutOff.audioPath));
            continue;
        }
        // One call with the kept file itself and index 1: segment 0, which already had its text,
        // was not asked again.
        EXPECT_EQ(heard, (QList<std::pair<QString, int>> { { *cutOff.audioPath, 1 } }));
        EXPECT_EQ(manifest.segments[1].status, LongSessionSegmentStatus::completed);
        EXPECT_EQ(manifest.segments[1].text, QStringLiteral("second part"));
        // The path leaves the record along with the file, so the manifest does not point at audio
        // that no longer exists.
        EXPECT_FALSE(manifest.segments[1].audioPath);
        EXPECT_FALSE(QFileInfo::exists(*cutOff.audioPath));
        EXPECT_TRUE(manifest.terminal);
        EXPECT_EQ(manifest.transcriptionStatus, QStringLiteral("complete"));
        EXPECT_EQ(screen.phase(), LongSessionPhase::completed);
        EXPECT_TRUE(recoveringRoads.calls.contains(QStringLiteral("recognitionConfigurationChosen")));
        EXPECT_TRUE(recoveringRoads.calls.contains(QStringLiteral("prepareTranscriptRevisionGlossary")));
        // The announcement comes after the configuration was chosen and the glossary asked for, so
        // no recorded call may follow it.
        EXPECT_EQ(recoveringRoads.calls.last(), QStringLiteral("interruptedSegmentsRecognised"));
    }
}

} // namespace
} // namespace velmora::test
