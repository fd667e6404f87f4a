/*
 * Exercises the recognition of a dictation clause by clause while it is still being recorded, and
 * the cases in which the pieces yield no result. Audio fed to the capture is cut into clauses,
 * which are admitted on the Qt event loop, by default run on the heavy-task lane, and answered by
 * FakeSession; usable text becomes a commit. At delivery the order is stop, finishing, completion,
 * drain, cleanup. Completion joins the commits with a late clause or the tail, or yields nothing.
 * The tests move the fake clock themselves and pump events to let work proceed.
 */
#include "SpokenSentences.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraBase/audio/WavFile.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/recognition/ShortDictationIncrementalRecognition.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "support/FakeClock.h"
#include "support/WaitUntil.h"
#include "support/audio/TestAudio.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::test::constantBuffer;
using velmora::test::FakeClock;
using Incremental = ShortDictationIncrementalRecognition;
using PResult = ShortDictationPreparedRecognitionResult;
using Request = ShortDictationRecognitionRequest;

namespace {

constexpr double kRate = 16000;
constexpr quint32 kTenth = 1600;

// Processes pending events for up to about 5 ms and leaves the fake clock alone. Tests call it
// several times in a row to show that nothing more happens, since a single turn might only start a
// chain of steps.
void pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Takes the task by value, so that it stays alive for the whole wait. A task that does not get
// ready is recorded as a failure before its result is asked for.
template <class T> T await(QCoro::Task<T> task)
{
    EXPECT_TRUE(test::waitUntil([&] { return task.isReady(); }));
    return QCoro::waitFor(std::move(task));
}

// Recognises a file the way a real engine would from the caller's view:
// from its audio alone. Loud stretches separated by at least 0.4 s of quiet
// are taken as sentences and named by the closest known loud length.
struct LengthEngine {
    struct Known {
        QString text;
        double loudSeconds;
    };
    // Must be filled before the first request: without entries a loud stretch is found but adds no
    // text.
    std::vector<Known> known;

    // Gives an empty string for a file that cannot be read. Since only the audio counts, a clause
    // file and the whole recording can be put through the same engine and their texts compared.
    QString recognize(const QString& path) const
    {
        const auto info = readWavInfo(path);
        const auto samples = readWavSamples(path);
        if (!info || !samples || info->sampleRate <= 0)
            return {};
        // One analysis frame is 20 ms, 320 samples at 16 kHz. This has to agree with frameSeconds
        // below, or the lengths come out wrong.
        const size_t frame = size_t(info->sampleRate / 50);
        std::vector<bool> loud;
        for (size_t start = 0; start < samples->size(); start += frame) {
            bool any = false;
            // The last frame may be shorter than the others, so its end is limited to the sample
            // count.
            for (size_t i = start; i < std::min(samples->size(), start + frame); ++i)
                any = any || std::fabs((*samples)[i]) > 0.01f;
            loud.push_back(any);
        }
        QStringList words;
        const double frameSeconds = 0.02;
        // first and last are the outer loud frames of the current stretch, with -1 for no stretch;
        // quiet counts the silent frames since the last loud one.
        long first = -1, last = -1, quiet = 0;
        // Ends the current stretch, if there is one, and names it by the nearest known length.
        // Both end frames count: frames 10 to 59 are 50 frames, or 1.0 s, which is nearer to a
        // known 0.9 s than to 1.3 s. On a tie the earlier entry stays, because the comparison is
        // strict.
        const auto flush = [&] {
            if (first < 0)
                return;
            const double length = double(last - first + 1) * frameSeconds;
            const Known* best = nullptr;
            for (const Known& k : known) {
                if (!best || std::fabs(k.loudSeconds - length) < std::fabs(best->loudSeconds - length))
                    best = &k;
            }
            if (best)
                words << best->text;
            first = last = -1;
        };
        for (long i = 0; i < long(loud.size()); ++i) {
            if (loud[size_t(i)]) {
                // A gap is judged only when sound returns. 20 quiet frames, 0.4 s, close the
                // stretch, while a shorter gap between words is bridged.
                if (first >= 0 && double(quiet) * frameSeconds >= 0.4)
                    flush();
                if (first < 0)
                    first = i;
                last = i;
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        // No sound follows the last stretch, so the loop itself never closes it. Quiet at the end
        // does not lengthen it, as last stays on the final loud frame.
        flush();
        return words.join(QLatin1Char(' '));
    }
};

// A prepared session under the test's control. By default it answers from
// `engine` (or `answers` by file name), at once.
class FakeSession final : public ShortDictationPreparedRecognitionSession {
public:
    // Read at every query, so a test can change the answer in the middle of a dictation.
    bool ready = true;
    // While this is unset, recognize() answers that a fallback is required.
    std::function<PResult(const Request&)> answer;
    std::vector<Request> requests;
    bool hold = false;
    // With hold set, recognize() waits here after it has sent its partials. Tests that hold the
    // session more than once assign a fresh one for each round.
    OneShot<std::monostate> release;
    QStringList partials;
    int running = 0;
    // The highest number of calls in progress at once; 1 shows that recognitions did not overlap.
    int maxRunning = 0;
    std::function<void()> onStart;

    bool isReadyForRecognition() const override { return ready; }
    std::optional<quint64> estimatedPeakResidentBytes() const override { return std::nullopt; }
    void warmUp() override { }
    QCoro::Task<PResult> recognize(Request request, PartialCallback onPartial) override
    {
        // Stored before the first point of suspension, so a test can see a request that is still
        // being held.
        requests.push_back(request);
        // Stays raised during the hold, which lets a test wait for running == 1 and know that the
        // session is at work on the clause.
        ++running;
        maxRunning = std::max(maxRunning, running);
        if (onStart)
            onStart();
        for (const QString& partial : partials) {
            if (onPartial)
                onPartial(partial);
        }
        // The wait takes no notice of cancellation, so the session stays busy until the test
        // releases it, even when its caller has given up.
        if (hold)
            co_await release.wait();
        --running;
        co_return answer ? answer(request) : PResult::fallbackRequired();
    }
    void shutdown() override { }
    void deferStructureWarmupUntilExit(std::shared_ptr<StructureWarmup::RecognitionHold>) override { }
    QCoro::Task<> shutdownAndWaitForExit() override { co_return; }
};

PResult textResult(const QString& text)
{
    return PResult::terminal(RecognitionOutcome::makeText(text));
}

QString fileName(const Request& request)
{
    return QFileInfo(request.audioFilePath).fileName();
}

// Writes mono float samples as a WAVE file (the whole-recording file).
bool writeWav(const QString& path, const std::vector<float>& samples, double rate)
{
    // Truncates an existing file, because the tests write the whole recording under the same name
    // for one case after another.
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto file = WavFile::create(fd, path, AudioFormat::float32(rate, 1));
    if (!file)
        return false;
    if (!samples.empty() && !(*file)->write(AudioPcmBuffer::fromInterleavedFloats(rate, 1, samples)))
        return false;
    return (*file)->close().has_value();
}

class IncrementalTest : public ::testing::Test {
protected:
    // Declared ahead of the scheduler and the pool because both are built with it, and therefore
    // destroyed after them.
    FakeClock clock;
    LocalHeavyTaskScheduler scheduler { clock };
    ShortDictationWarmRecognizerPool pool { 60, false, clock };
    GateFileManager files { [] { return AppLanguage::en; } };
    QTemporaryDir root;
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    std::vector<Incremental::Commit> announced;
    QStringList announcedPartials;
    // Every sample fed, for the whole-recording file.
    std::vector<float> fed;

    std::unique_ptr<Incremental> make(
        bool lane = true, bool livePreview = false, std::optional<double> limit = std::nullopt)
    {
        // The revision callback turns text to upper case, so a test can tell revised text from the
        // text as recognised. All three callbacks are bound to this fixture, and the last two fill
        // the lists above.
        return std::make_unique<Incremental>(
            session, lane, limit, false, livePreview, root.path(), scheduler,
            [](const QString& text) { return text.toUpper(); },
            [this](const QString& text) { announcedPartials << text; },
            [this](const Incremental::Commit& commit) { announced.push_back(commit); }, pool, clock, files);
    }

    // Speech and silence in 0.1 s buffers.
    void feed(Incremental& incremental, float level, int tenths)
    {
        for (int i = 0; i < tenths; ++i) {
            incremental.capture().append(constantBuffer(level, kTenth, kRate));
            // Keeps the same frames the capture was given, because completion compares the length
            // of the whole recording with what was captured.
            fed.insert(fed.end(), kTenth, level);
        }
    }
    // 1.5 s of speech and the 0.5 s pause that cuts it.
    void feedClause(Incremental& incremental)
    {
        feed(incremental, 0.1f, 15);
        feed(incremental, 0.0f, 5);
    }

    // Writes everything in fed, less dropFrames at the end, to imitate a recording that does not
    // match the capture. fed belongs to the fixture and not to one dictation, so a test that
    // delivers several cases has to clear it between them.
    QString wholeRecording(qint64 dropFrames = 0)
    {
        const QString path = root.filePath(QStringLiteral("velmora-session-whole.wav"));
        std::vector<float> samples(fed.begin(), fed.end() - dropFrames);
        EXPECT_TRUE(writeWav(path, samples, kRate));
        return path;
    }

    // The requests that completion makes carry this ID with a suffix, such as final-tail, which is
    // how tests tell them from those made during the recording.
    Request finalRequest(const QString& path, std::optional<double> deadline = std::nullopt)
    {
        return { path, std::nullopt, QStringLiteral("final"), deadline };
    }

    // The order the caller follows at delivery.
    std::optional<RecognitionOutcome> deliver(Incremental& incremental, const Request& request)
    {
        // Comes first because completion works from the snapshot that the stop fixes.
        incremental.stopCapture();
        incremental.setFinishing(true);
        auto outcome = await(incremental.completeIncrementalIfPossible(request));
        // Drained before the cleanup below, since a recognition that is still running may be
        // reading a file in the clause folder.
        auto draining = incremental.drainOutstandingRecognition();
        EXPECT_TRUE(test::waitUntil([&] { return draining.isReady(); }));
        incremental.capture().cleanup();
        return outcome;
    }

    // Cancelled sleeps and lane calls end on the next turns of the event
    // loop; let them end while the clock and the lane still exist.
    void TearDown() override
    {
        for (int i = 0; i < 10; ++i)
            pump();
    }

    static bool folderExists(Incremental& incremental)
    {
        return QFileInfo::exists(incremental.capture().directory());
    }
};

} // namespace

TEST_F(IncrementalTest, SpokenSentencesGiveTheSameTextAsTheWholeRecording)
{
    // The texts differ in length on purpose: the duration of the loud part is all that the engine
    // has to tell them apart.
    const QStringList texts {
        QStringLiteral("The quick brown fox jumps over the lazy dog near the river bank."),
        QStringLiteral("Seven boats sailed across the harbour before sunrise."),
        QStringLiteral("Please remember to water all the plants on the balcony every single morning."),
    };
    auto spoken = velmora::test::SpokenSentences::make(root.path(), texts, 0.8);
    ASSERT_TRUE(spoken.has_value()) << "espeak-ng or sox failed";
    LengthEngine engine;
    for (const auto& sentence : spoken->sentences) {
        engine.known.push_back(
            { sentence.text, double(sentence.lastLoudFrame - sentence.firstLoudFrame) / spoken->sampleRate });
    }
    session->answer
        = [&engine](const Request& request) { return textResult(engine.recognize(request.audioFilePath)); };

    struct Case {
        const char* name;
        // Where the recording stops, in frames of the joined recording.
        qint64 stopFrame;
        // True when the stop leaves speech after the last cut, which then needs a request of its
        // own.
        bool tailRecognised;
    };
    const auto& last = spoken->sentences.back();
    // In the second row a tenth of a second is kept after the last loud frame. That is too short a
    // pause for a cut, so the last sentence is still open at the stop.
    const Case cases[] = {
        { "stop in the closing pause: the silent tail is skipped", qint64(spoken->samples.size()), false },
        { "stop right after the last word: the tail is recognised",
            last.offset + last.lastLoudFrame + spoken->sampleRate / 10, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session->requests.clear();
        auto incremental = make();
        const auto buffers = spoken->buffers(512);
        size_t next = 0;
        qint64 frame = 0;
        std::vector<float> recorded;
        // Feeds up to `end`, as the microphone would.
        const auto feedTo = [&](qint64 end) {
            for (; next < buffers.size() && frame < end; ++next) {
                AudioPcmBuffer buffer = buffers[next];
                // The buffer that crosses the limit is shortened, so that the recording ends
                // exactly on the frame asked for.
                if (frame + buffer.frameLength() > end)
                    buffer = *buffer.copyFrames(0, quint32(end - frame));
                incremental->capture().append(buffer);
                const auto samples = buffer.interleavedFloats();
                // The whole-recording file is written from these samples and not from the joined
                // original, so both routes hear the same audio, shortened buffers included.
                recorded.insert(recorded.end(), samples.begin(), samples.end());
                frame += buffer.frameLength();
            }
        };
        // Every sentence before the last is cut in its pause and recognised
        // while the next one is spoken.
        for (size_t i = 0; i + 1 < spoken->sentences.size(); ++i) {
            const auto& following = spoken->sentences[i + 1];
            // Stops halfway through the quiet lead-in of the next sentence: the pause has been
            // heard, but no new speech has begun.
            feedTo(following.offset + following.firstLoudFrame / 2);
            // The commit is awaited before more audio is fed, because a clause still outstanding
            // would hold back the next cut.
            ASSERT_TRUE(test::waitUntil([&] { return incremental->commits().size() == i + 1; }));
        }
        feedTo(c.stopFrame);
        if (!c.tailRecognised) {
            // The last sentence is cut in the closing pause: let it be recognised.
            ASSERT_TRUE(
                test::waitUntil([&] { return incremental->commits().size() == spoken->sentences.size(); }));
        }

        const QString whole = root.filePath(QStringLiteral("whole.wav"));
        ASSERT_TRUE(writeWav(whole, recorded, spoken->sampleRate));
        const QString expected = engine.recognize(whole);
        // Makes sure that the engine finds every sentence in the whole recording; otherwise the
        // two routes could agree on the same wrong text.
        ASSERT_EQ(expected, texts.join(QLatin1Char(' ')));

        const auto outcome = deliver(*incremental, finalRequest(whole));
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(*outcome, RecognitionOutcome::makeText(expected));
        const bool tailAsked = std::any_of(session->requests.begin(), session->requests.end(),
            [](const Request& r) { return r.requestID == QStringLiteral("final-tail"); });
        EXPECT_EQ(tailAsked, c.tailRecognised);
        EXPECT_EQ(session->maxRunning, 1);
        EXPECT_FALSE(folderExists(*incremental));
    }
}

TEST_F(IncrementalTest, ClausesAreCommittedInOrderRevisedForDisplayAndAnnounced)
{
    // Numbers the answers in the order of the requests, so the joined text shows whether the order
    // was kept.
    int calls = 0;
    session->answer
        = [&calls](const Request&) { return textResult(QStringLiteral(" part%1 \n").arg(++calls)); };
    auto incremental = make();
    feedClause(*incremental);
    ASSERT_TRUE(test::waitUntil([&] { return announced.size() == 1; }));
    feedClause(*incremental);
    ASSERT_TRUE(test::waitUntil([&] { return announced.size() == 2; }));
    // 0.3 s of speech is too little for a clause, so it is left as the tail for the completion.
    feed(*incremental, 0.1f, 3);

    ASSERT_EQ(session->requests.size(), 2u);
    // A clause recognised during the recording gets an ID with its own UUID, as there is no final
    // request yet to derive one from.
    const QRegularExpression clauseID(
        QStringLiteral("^incremental-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(clauseID.match(session->requests[0].requestID).hasMatch())
        << session->requests[0].requestID.toStdString();
    EXPECT_NE(session->requests[0].requestID, session->requests[1].requestID);
    EXPECT_EQ(fileName(session->requests[0]), QStringLiteral("clause-0.wav"));
    EXPECT_EQ(fileName(session->requests[1]), QStringLiteral("clause-1.wav"));

    // The blanks that the session put around "part1" are gone from both texts. The commit ends
    // after 20 tenths, frame 32000, with no silence in front and 0.5 s behind.
    const Incremental::Commit first { QStringLiteral("part1"), QStringLiteral("PART1"), 20 * kTenth, kRate, 0,
        0.5 };
    EXPECT_EQ(announced[0], first);
    EXPECT_EQ(incremental->commits(), announced);
    EXPECT_EQ(incremental->committedPublishedText(), QStringLiteral("PART1 PART2"));

    const auto outcome = deliver(*incremental, finalRequest(wholeRecording()));
    ASSERT_TRUE(outcome.has_value());
    // The final text is built from the texts as recognised, not as revised.
    EXPECT_EQ(*outcome, RecognitionOutcome::makeText(QStringLiteral("part1 part2 part3")));
    EXPECT_EQ(session->requests.back().requestID, QStringLiteral("final-tail"));
}

TEST_F(IncrementalTest, ALateClauseIsRecognisedByTheCompletionWithoutAnnouncement)
{
    session->answer = [](const Request& request) { return textResult(fileName(request)); };
    auto incremental = make();
    feedClause(*incremental);
    ASSERT_TRUE(test::waitUntil([&] { return announced.size() == 1; }));
    feedClause(*incremental);
    // Stop before the main thread has seen the second cut.
    incremental->stopCapture();
    // No event has been processed since the second cut, so the clause has not been admitted and
    // the snapshot still carries it.
    ASSERT_TRUE(incremental->stopped()->unacknowledgedClause.has_value());

    const auto outcome = deliver(*incremental, finalRequest(wholeRecording()));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, RecognitionOutcome::makeText(QStringLiteral("clause-0.wav clause-1.wav")));
    // The stop came right after the cut, so there is no tail and the pending clause is the last
    // request.
    EXPECT_EQ(session->requests.back().requestID, QStringLiteral("final-pending-clause"));
    EXPECT_EQ(announced.size(), 1u);
    // The clause's own admission, arriving now, is ignored.
    for (int i = 0; i < 5; ++i)
        pump();
    // A third request would mean that the late clause was recognised twice.
    EXPECT_EQ(session->requests.size(), 2u);
    EXPECT_FALSE(incremental->isFailed());
}

TEST_F(IncrementalTest, AStopBeforeTheFirstCommitYieldsNothingEvenWithAClausePending)
{
    session->answer = [](const Request& request) { return textResult(fileName(request)); };
    auto incremental = make();
    feedClause(*incremental);
    incremental->stopCapture();
    EXPECT_TRUE(incremental->stopped()->unacknowledgedClause.has_value());
    // The first clause was never committed, so there is nothing to build on: completion answers
    // nullopt without asking the session, although a clause is pending.
    EXPECT_EQ(deliver(*incremental, finalRequest(wholeRecording())), std::nullopt);
    // The late admission neither recognises nor fails anything.
    for (int i = 0; i < 5; ++i)
        pump();
    EXPECT_TRUE(session->requests.empty());
    EXPECT_FALSE(incremental->isFailed());
}

TEST_F(IncrementalTest, AClauseWithoutUsableTextOrTakenWhileNotReadyAbandonsTheDictation)
{
    struct Case {
        const char* name;
        std::function<PResult(const Request&)> answer;
        bool readyAtAdmission;
    };
    // A single clause without usable text ends the incremental route, since text joined around it
    // would have a hole. Blank text is a successful answer from the session but counts the same
    // here.
    const Case cases[] = {
        { "empty", [](const Request&) { return PResult::terminal(RecognitionOutcome::empty()); }, true },
        { "failed", [](const Request&) { return PResult::terminal(RecognitionOutcome::failed()); }, true },
        { "timeout", [](const Request&) { return PResult::terminal(RecognitionOutcome::timeout()); }, true },
        { "fallback", [](const Request&) { return PResult::fallbackRequired(); }, true },
        { "blank text", [](const Request&) { return textResult(QStringLiteral(" \n\t")); }, true },
        { "session not ready when the clause arrives",
            [](const Request&) { return textResult(QStringLiteral("x")); }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session->answer = c.answer;
        session->ready = true;
        session->requests.clear();
        auto incremental = make();
        feedClause(*incremental);
        // Set after the feed, when the clause has already been cut, so that readiness is lacking
        // only at admission.
        session->ready = c.readyAtAdmission;
        ASSERT_TRUE(test::waitUntil([&] { return incremental->isFailed(); }));
        // Made ready again so that the missing cuts below can only come from the failure.
        session->ready = true;
        // No further clause is cut however long the dictation goes on.
        feedClause(*incremental);
        feedClause(*incremental);
        // Gives any readiness check that still waits on the clock time to run; it must not open
        // the capture again.
        clock.advance(300ms);
        for (int i = 0; i < 5; ++i)
            pump();
        incremental->stopCapture();
        EXPECT_EQ(incremental->stopped()->issuedClauseCount, 1);
        // At most one, and not exactly one, because a clause refused at admission need not reach
        // the session.
        EXPECT_LE(session->requests.size(), 1u);
        EXPECT_TRUE(incremental->commits().empty());
        EXPECT_EQ(deliver(*incremental, finalRequest(wholeRecording())), std::nullopt);
        // The next case begins a dictation of its own, whose recording must not contain these
        // frames.
        fed.clear();
    }
}

TEST_F(IncrementalTest, TheCaptureTurnsReadyOnlyOnceTheSessionIs)
{
    session->answer = [](const Request&) { return textResult(QStringLiteral("x")); };
    session->ready = false;
    auto incremental = make();
    // Two clauses' worth of speech and pauses, which would be cut if the capture were ready; here
    // it stays in one piece.
    feedClause(*incremental);
    feedClause(*incremental);
    for (int i = 0; i < 5; ++i)
        pump();
    session->ready = true;
    // The session does not announce its readiness, so the change is noticed only when fake time
    // moves on; 100 ms is enough.
    clock.advance(100ms);
    pump();
    // The next qualifying buffer cuts everything collected so far.
    feed(*incremental, 0.0f, 1);
    ASSERT_TRUE(test::waitUntil([&] { return announced.size() == 1; }));
    // Twice 15 + 5 tenths and the one silent buffer make 41, which is frame 65600.
    EXPECT_EQ(announced[0].committedFrameOffset, qint64(41 * kTenth));
    incremental->cancel();
}

TEST_F(IncrementalTest, CompletionChecksTheRecordingAndTheDeadline)
{
    struct Case {
        const char* name;
        qint64 dropFrames;
        std::optional<double> deadlineFromNow;
        bool yieldsText;
    };
    // One missing frame is enough to refuse, so the lengths are compared exactly. An offset of 0.0
    // puts the deadline at the present moment, which already counts as passed.
    const Case cases[] = {
        { "matching recording", 0, 5.0, true },
        { "recording one frame short", 1, std::nullopt, false },
        { "deadline already passed", 0, 0.0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fed.clear();
        session->answer = [](const Request&) { return textResult(QStringLiteral("words")); };
        auto incremental = make();
        feedClause(*incremental);
        ASSERT_TRUE(test::waitUntil([&] { return incremental->commits().size() == 1; }));
        const size_t before = session->requests.size();
        std::optional<double> deadline;
        // The deadline is an absolute time on the monotonic clock, so the case's offset is added
        // here, just before delivery.
        if (c.deadlineFromNow)
            deadline = clock.monotonicSeconds() + *c.deadlineFromNow;
        const auto outcome = deliver(*incremental, finalRequest(wholeRecording(c.dropFrames), deadline));
        EXPECT_EQ(outcome.has_value(), c.yieldsText);
        if (c.yieldsText) {
            EXPECT_EQ(*outcome, RecognitionOutcome::makeText(QStringLiteral("words")));
        }
        // The stop falls on the cut, so there is no tail to recognise: the good case is answered
        // from the commit alone, and the other two are refused without asking the session.
        EXPECT_EQ(session->requests.size(), before);
    }
}

TEST_F(IncrementalTest, ABlankTailOrLateClauseMakesTheWholeCompletionYieldNothing)
{
    struct Case {
        const char* name;
        QString blankFor; // the request ID whose answer is blank
        bool lateClause;
    };
    const Case cases[] = {
        { "blank tail", QStringLiteral("final-tail"), false },
        { "empty late clause", QStringLiteral("final-pending-clause"), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fed.clear();
        // Only the request named by the case gets blank text. The first clause is committed as
        // usual, so the missing result is due to the last piece alone.
        session->answer = [&c](const Request& request) {
            return textResult(
                request.requestID == c.blankFor ? QStringLiteral(" \n") : QStringLiteral("words"));
        };
        auto incremental = make();
        feedClause(*incremental);
        ASSERT_TRUE(test::waitUntil([&] { return incremental->commits().size() == 1; }));
        // Either a full clause that no event has admitted yet, or 0.3 s of speech that can only
        // become the tail.
        if (c.lateClause)
            feedClause(*incremental);
        else
            feed(*incremental, 0.1f, 3);
        incremental->stopCapture();
        EXPECT_EQ(deliver(*incremental, finalRequest(wholeRecording())), std::nullopt);
        EXPECT_EQ(session->requests.back().requestID, c.blankFor);
    }
}

TEST_F(IncrementalTest, AClauseStillQueuedInTheLaneIsDroppedAtDelivery)
{
    session->answer = [](const Request&) { return textResult(QStringLiteral("x")); };
    // Other heavy work holds the lane.
    OneShot<std::monostate> blockerDone;
    // The closure keeps its own handle on blockerDone, and fulfilling the outer one below releases
    // it. It is a named object because a coroutine lambda reads its captures from the closure,
    // which therefore has to live on while the coroutine does.
    LocalHeavyTaskScheduler::Operation<int> blocking
        = [blockerDone](CancellationToken) -> QCoro::Task<Result<int>> {
        co_await blockerDone.wait();
        co_return 1;
    };
    auto blocker = scheduler.run<int>(QUuid::createUuid(), LocalHeavyWorkload::userStructure, {},
        LocalHeavyTaskInterruptionPolicy::finishCurrent, {}, blocking);
    auto incremental = make();
    feedClause(*incremental);
    // The clause has been admitted but waits behind the blocker, which makes it outstanding
    // although the session knows nothing of it.
    ASSERT_TRUE(test::waitUntil([&] { return scheduler.snapshot().queued.size() == 1; }));
    EXPECT_TRUE(incremental->hasOutstandingRecognition());

    incremental->stopCapture();
    incremental->setFinishing(true);
    // Returns while the blocker still holds the lane, so a clause that is only queued is given up
    // and not waited for.
    EXPECT_EQ(
        await(incremental->completeIncrementalIfPossible(finalRequest(wholeRecording()))), std::nullopt);
    auto draining = incremental->drainOutstandingRecognition();
    ASSERT_TRUE(test::waitUntil([&] { return draining.isReady(); }));
    EXPECT_TRUE(scheduler.snapshot().queued.empty());
    // The lane is freed only after the queue was seen empty, so the clause cannot have left it by
    // being run.
    blockerDone.fulfil(std::monostate {});
    (void)await(std::move(blocker));
    EXPECT_TRUE(session->requests.empty());
    incremental->capture().cleanup();
    EXPECT_FALSE(folderExists(*incremental));
}

TEST_F(IncrementalTest, ARunningClauseIsAwaitedAndCutOffAtTheDeliveryDeadline)
{
    session->answer = [](const Request&) { return textResult(QStringLiteral("late")); };
    session->hold = true;
    auto incremental = make();
    feedClause(*incremental);
    // The clause must be at work before the stop, as one that was still queued would simply be
    // dropped.
    ASSERT_TRUE(test::waitUntil([&] { return session->running == 1; }));
    incremental->stopCapture();
    incremental->setFinishing(true);
    auto completing = incremental->completeIncrementalIfPossible(
        finalRequest(wholeRecording(), clock.monotonicSeconds() + 2));
    for (int i = 0; i < 5; ++i)
        pump();
    EXPECT_FALSE(completing.isReady());
    // Moves fake time exactly to the deadline given above.
    clock.advance(2s);
    for (int i = 0; i < 5; ++i)
        pump();
    // The lane has answered, but the session is still at work: no one goes on.
    EXPECT_FALSE(completing.isReady());
    session->release.fulfil(std::monostate {});
    // The session does deliver text once it is released, but after the deadline, so it is not
    // committed and the dictation counts as failed.
    EXPECT_EQ(await(std::move(completing)), std::nullopt);
    EXPECT_TRUE(incremental->isFailed());
    EXPECT_TRUE(incremental->commits().empty());
    incremental->capture().cleanup();
}

TEST_F(IncrementalTest, ARunningClauseThatFinishesInTimeIsPartOfTheResult)
{
    session->answer = [](const Request& request) { return textResult(fileName(request)); };
    session->hold = true;
    auto incremental = make();
    feedClause(*incremental);
    ASSERT_TRUE(test::waitUntil([&] { return session->running == 1; }));
    // 0.2 s of speech forms the tail, which is recognised as clause-1.wav once the held clause is
    // done.
    feed(*incremental, 0.1f, 2);
    incremental->stopCapture();
    incremental->setFinishing(true);
    auto completing = incremental->completeIncrementalIfPossible(finalRequest(wholeRecording()));
    for (int i = 0; i < 5; ++i)
        pump();
    EXPECT_FALSE(completing.isReady());
    // Switched off before the release, so that the request for the tail is not held as well.
    session->hold = false;
    session->release.fulfil(std::monostate {});
    EXPECT_EQ(await(std::move(completing)),
        RecognitionOutcome::makeText(QStringLiteral("clause-0.wav clause-1.wav")));
    // Committed after the stop: kept, but not announced.
    EXPECT_TRUE(announced.empty());
    incremental->capture().cleanup();
}

TEST_F(IncrementalTest, TheClauseFolderIsDeletedOnlyAfterTheRunningRecognitionEnds)
{
    session->answer = [](const Request&) { return textResult(QStringLiteral("x")); };
    struct Case {
        const char* name;
        bool destroyInstead;
    };
    for (const Case& c : { Case { "cancel", false }, Case { "destruction", true } }) {
        SCOPED_TRACE(c.name);
        session->hold = true;
        session->release = OneShot<std::monostate>();
        session->running = 0;
        auto incremental = make(false);
        feedClause(*incremental);
        ASSERT_TRUE(test::waitUntil([&] { return session->running == 1; }));
        // Kept aside because the capture is gone after the destruction case, while its folder
        // still has to be watched.
        const QString folder = incremental->capture().directory();
        ASSERT_TRUE(QFileInfo::exists(folder));
        if (c.destroyInstead)
            incremental.reset();
        else
            incremental->cancel();
        for (int i = 0; i < 5; ++i)
            pump();
        // The session may still be reading the clause file, so neither cancelling nor destroying
        // may take the folder away yet.
        EXPECT_TRUE(QFileInfo::exists(folder));
        session->release.fulfil(std::monostate {});
        // In the destruction case the object no longer exists at this point, so the deletion must
        // not depend on it being alive.
        EXPECT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(folder); }));
    }
}

TEST_F(IncrementalTest, LaneRecognitionsYieldLongSessionRuntimesAndNeverNest)
{
    // Counts how often a long session's runtime is asked to give way.
    int yields = 0;
    auto suspending = pool.suspendForLongSession(QUuid::createUuid(), [&yields]() -> QCoro::Task<> {
        ++yields;
        co_return;
    });
    (void)await(std::move(suspending));
    // While the session recognises, its request is the one running on the lane.
    std::vector<bool> ranAsOwnLaneJob;
    // Runs inside recognize(), so the snapshot shows the lane at the very moment of the work. The
    // empty queue shows that no second job is waiting behind the first.
    session->onStart = [&] {
        const auto snapshot = scheduler.snapshot();
        ranAsOwnLaneJob.push_back(snapshot.running
            && snapshot.running->workload == LocalHeavyWorkload::deliveryASR && snapshot.queued.empty());
    };
    session->answer = [](const Request& request) { return textResult(fileName(request)); };
    auto incremental = make();
    feedClause(*incremental);
    ASSERT_TRUE(test::waitUntil([&] { return announced.size() == 1; }));
    feed(*incremental, 0.1f, 3);
    const auto outcome = deliver(*incremental, finalRequest(wholeRecording()));
    EXPECT_EQ(outcome, RecognitionOutcome::makeText(QStringLiteral("clause-0.wav clause-1.wav")));
    EXPECT_EQ(ranAsOwnLaneJob, (std::vector<bool> { true, true }));
    // One yield for the clause and one for the tail.
    EXPECT_EQ(yields, 2);
}

TEST_F(IncrementalTest, StreamedPartialsAreRevisedAndAnnouncedOnlyWhenTheyChange)
{
    // Trimming makes the second partial blank and the third equal to the first, so these four lead
    // to two announcements, HE and HELLO.
    session->answer = [](const Request&) { return textResult(QStringLiteral("done")); };
    session->partials
        = { QStringLiteral("he"), QStringLiteral("  "), QStringLiteral("he\n"), QStringLiteral("hello") };
    // The session is held after it has sent its partials, so they can be examined before the final
    // text replaces them.
    session->hold = true;
    for (bool livePreview : { false, true }) {
        SCOPED_TRACE(livePreview);
        announcedPartials.clear();
        session->release = OneShot<std::monostate>();
        session->running = 0;
        auto incremental = make(true, livePreview);
        // Enough speech for a clause even under a live preview.
        feed(*incremental, 0.1f, 46);
        feed(*incremental, 0.0f, 5);
        ASSERT_TRUE(test::waitUntil([&] { return session->running == 1; }));
        for (int i = 0; i < 5; ++i)
            pump();
        // Under a live preview the partials of a clause are not announced at all.
        if (livePreview) {
            EXPECT_TRUE(announcedPartials.isEmpty());
        } else {
            EXPECT_EQ(announcedPartials, (QStringList { QStringLiteral("HE"), QStringLiteral("HELLO") }));
            EXPECT_EQ(incremental->activePartialText(), QStringLiteral("HELLO"));
        }
        session->release.fulfil(std::monostate {});
        ASSERT_TRUE(test::waitUntil([&] { return incremental->commits().size() == 1; }));
        // The commit clears the partial, so the same words are not left standing beside the
        // committed text.
        EXPECT_EQ(incremental->activePartialText(), QString());
        incremental->cancel();
    }
}
