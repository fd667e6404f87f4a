/*
 * Exercises how a live segment whose recognition loops is split into two halves and joined again,
 * and how the text of consecutive segments is matched where their audio overlaps. The bisect tests
 * write real WAV files to a temporary directory, script the engine's answers in order, run the
 * coordinator's coroutines to completion, then check the outcome, the requests and the half files
 * on disk. The seam tests need neither engine nor audio: they advance the seam with a revised
 * piece and query what the next segment sees. Script order matters, because an answer belongs to
 * whichever request arrives next.
 */
#include "LongSessionFlowTestSupport.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraTrovik/longsession/LongSessionLiveTranscriptPolicy.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/WaitUntil.h"
#include "support/audio/TestAudio.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <deque>

namespace velmora::test {
namespace {

using Outcome = LongSessionRoadCoordinator::SegmentOutcome;
using EmptyReason = LongSessionRoadCoordinator::SegmentEmptyReason;
using Result = QwenLiveAsr::TranscribeResult;

// Overwrites the samples of a silent WAV in place, so it relies on a 44-byte header followed by
// 16-bit mono samples. Each sample is stored low byte first: 263 is 0x0107 and becomes 07 01. At
// 16 kHz, 48000 frames last 3 s. Every sample being equal, the peak is simply sample / 32768.
QByteArray constantWav16k(qint16 sample, quint32 frames)
{
    QByteArray bytes = silentWav16k(frames);
    for (quint32 i = 0; i < frames; ++i) {
        bytes[44 + 2 * i] = char(sample & 0xff);
        bytes[45 + 2 * i] = char((sample >> 8) & 0xff);
    }
    return bytes;
}

// Answers each request from a script and keeps the requests.
class HalvesLiveAsr final : public QwenLiveAsr {
public:
    std::deque<Result> answers;
    std::vector<TranscribeRequest> requests;

    ProcessState readProcessState() const override { return {}; }
    bool needsResidentWeightTouch(double) const override { return false; }
    QCoro::Task<bool> prepareOrTouchResidentWeights(double, CancellationToken) override { co_return true; }
    QCoro::Task<TranscribeResult> transcribe(
        TranscribeRequest request, PartialHandler, CancellationToken) override
    {
        // Recorded before the script is consulted, so the request count includes calls that find
        // no answer left.
        requests.push_back(request);
        // An exhausted script answers with a failure instead of reading an empty deque, so an
        // unexpected extra request shows up in the outcome and in the count.
        if (answers.empty())
            co_return TranscribeResult::of(TranscribeResult::Kind::inferenceFailure);
        TranscribeResult next = answers.front();
        answers.pop_front();
        co_return next;
    }
    std::optional<Timing> lastTiming() const override { return std::nullopt; }
    void shutdown() override { }
    QCoro::Task<> shutdownAndWaitForExit(double) override { co_return; }
};

// Builds a final candidate without setting a language, which is why outcomes made from it are
// expected with std::nullopt as their language.
Result textResult(const QString& text)
{
    RecognitionCandidate c;
    c.text = text;
    c.isFinal = true;
    return Result::makeText(c, false);
}

// Takes the task by value, so the coroutine frame owns it while it is awaited. The target of out
// must outlive the returned task.
QCoro::Task<> into(QCoro::Task<Outcome> task, std::optional<Outcome>* out)
{
    out->emplace(co_await std::move(task));
}

// Blocks the test until the task has finished. The result travels through an optional, so no
// default Outcome is needed, and the local stays valid because waitFor returns only after into has
// filled it.
Outcome awaitOutcome(QCoro::Task<Outcome> task)
{
    std::optional<Outcome> out;
    QCoro::waitFor(into(std::move(task), &out));
    return *out;
}

class BisectTest : public CoordinatorTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        // 263 / 32768 is about 0.00803 and 259 / 32768 about 0.00790, so the first two files lie
        // just on either side of 0.008. They have the same length, which leaves loudness as their
        // only difference.
        write(segment(), constantWav16k(263, 48000)); // 3 s at 0.008
        write(quietSegment(), constantWav16k(259, 48000)); // 3 s at 0.0079
        write(shortSegment(), constantWav16k(263, 16000)); // 1 s
        // The probe and the test share this object, so answers can be scripted and requests read
        // after it has been handed over.
        probe.setLiveAsr(helper);
        LongSessionRecognitionConfiguration configuration;
        configuration.engine = LongSessionEngine::qwen3Asr;
        configuration.qwenPythonPath = QStringLiteral("/usr/bin/python3");
        configuration.qwenModelPath = work.path();
        probe.setRecognitionConfiguration(configuration);
        test::owners(viewModel).binding().recognitionLanguageChosen(QStringLiteral("en"));
    }
    static void write(const QString& path, const QByteArray& bytes)
    {
        // The QFile closes when it leaves scope, so the bytes are on disk before a test opens the
        // segment.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Lists the half files, which are written beside the segment. The pattern does not match the
    // segments themselves, such as velmora-long-A.wav, so an empty list means that the halves are
    // gone.
    QStringList halvesLeft() const
    {
        return QDir(work.path()).entryList({ QStringLiteral("velmora-long-bisect-*") }, QDir::Files);
    }
    QString segment() const { return work.filePath(QStringLiteral("velmora-long-A.wav")); }
    QString quietSegment() const { return work.filePath(QStringLiteral("velmora-long-B.wav")); }
    QString shortSegment() const { return work.filePath(QStringLiteral("velmora-long-C.wav")); }

    QTemporaryDir work;
    std::shared_ptr<HalvesLiveAsr> helper = std::make_shared<HalvesLiveAsr>();
};

// The join of the two halves, row by row: text of one half is never hidden
// by the other, a loop without text is given up, and two quiet halves are
// judged by the loudness of the whole segment.
TEST_F(BisectTest, theHalvesJoinByTheTable)
{
    // Its message differs from that of loop below, so a row that expects initial proves that the
    // whole segment's first outcome came back and not a half's.
    const Outcome initial = Outcome::decoderLoop(QStringLiteral("识别输出异常"));
    const Outcome leftText = Outcome::text(QStringLiteral("hello"), QStringLiteral("english"), true);
    const Outcome rightText = Outcome::text(QStringLiteral("world."), std::nullopt, true);
    // The 0.001 here matches neither file. The rows with two empty halves expect 263 / 32768 or
    // 259 / 32768 instead, which shows that the level is measured again from the whole segment.
    const Outcome empty = Outcome::empty(EmptyReason::engineEmpty(false, 0.001f));
    const Outcome rejected
        = Outcome::unresolvedLanguage(RecognitionCandidateRejectionReason::unknownDetectedLanguage());
    const Outcome loop = Outcome::decoderLoop(QStringLiteral("输出触及 token 上限"));
    const Outcome failed = Outcome::failed(QStringLiteral("模型识别失败"));
    const Outcome discarded = Outcome::empty(EmptyReason::decoderLoopDiscarded());
    // The last argument differs between these two. It stays true when the right half is merely
    // empty, and turns false when the right half was rejected, looped or failed, since speech may
    // then be missing after the left text.
    const Outcome leftSeam = Outcome::text(QStringLiteral("hello"), QStringLiteral("english"), true);
    const Outcome leftNoSeam = Outcome::text(QStringLiteral("hello"), QStringLiteral("english"), false);
    const Outcome heard = Outcome::empty(EmptyReason::engineEmpty(true, 263.0f / 32768));
    const Outcome silent = Outcome::empty(EmptyReason::engineEmpty(false, 259.0f / 32768));
    struct Case {
        const char* name;
        Outcome left;
        Outcome right;
        QString segment;
        Outcome expected;
    };
    // Text wins first, and a right half with text is returned unchanged when the left has none.
    // Without text, a loop on either side gives discarded. Otherwise a rejected or failed right
    // half decides, so rejected + failed gives failed and failed + rejected gives rejected. An
    // empty right half after a rejected or failed left gives initial. Blank text counts as empty.
    const std::vector<Case> cases = {
        { "text + text", leftText, rightText, segment(),
            Outcome::text(QStringLiteral("hello world."), QStringLiteral("english"), true) },
        { "text + empty", leftText, empty, segment(), leftSeam },
        { "text + rejected", leftText, rejected, segment(), leftNoSeam },
        { "text + loop", leftText, loop, segment(), leftNoSeam },
        { "text + failed", leftText, failed, segment(), leftNoSeam },
        { "empty + text", empty, rightText, segment(), rightText },
        { "empty + empty at 0.008", empty, empty, segment(), heard },
        { "empty + empty at 0.0079", empty, empty, quietSegment(), silent },
        { "empty + rejected", empty, rejected, segment(), rejected },
        { "empty + loop", empty, loop, segment(), discarded },
        { "empty + failed", empty, failed, segment(), failed },
        { "rejected + text", rejected, rightText, segment(), rightText },
        { "rejected + empty", rejected, empty, segment(), initial },
        { "rejected + failed", rejected, failed, segment(), failed },
        { "loop + text", loop, rightText, segment(), rightText },
        { "loop + empty", loop, empty, segment(), discarded },
        { "loop + failed", loop, failed, segment(), discarded },
        { "failed + empty", failed, empty, segment(), initial },
        { "failed + rejected", failed, rejected, segment(), rejected },
        { "failed + loop", failed, loop, segment(), discarded },
        { "blank texts: loudness of the whole", Outcome::text(QStringLiteral(" "), std::nullopt, true),
            Outcome::text(QStringLiteral("\n"), std::nullopt, true), quietSegment(), silent },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LongSessionCoordinatorTestProbe::joinBisectOutcomes(c.left, c.right, initial, c.segment),
            c.expected);
    }
}

// A looping segment is split, its halves are recognised left then right
// with the left text carried into the right half's context, and neither
// half is left behind.
TEST_F(BisectTest, aLoopingSegmentIsRecognisedHalfByHalfAndTheHalvesAreRemoved)
{
    probe.setPreContextualLiveText(QStringLiteral("Before"));
    // The first answer is for the whole segment, and its abnormal output triggers the split. The
    // next two go to the left and right halves.
    helper->answers = { Result::of(Result::Kind::abnormalOutput), textResult(QStringLiteral("hello")),
        textResult(QStringLiteral("world")) };
    EXPECT_EQ(awaitOutcome(probe.transcribeWithWatchdog(segment(), 4)),
        Outcome::text(QStringLiteral("hello world"), std::nullopt, true));
    ASSERT_EQ(helper->requests.size(), 3u);
    EXPECT_TRUE(helper->requests[1].audioPath.endsWith(QStringLiteral("-L.wav")));
    EXPECT_TRUE(helper->requests[2].audioPath.endsWith(QStringLiteral("-R.wav")));
    EXPECT_EQ(helper->requests[1].context, QStringLiteral("Before"));
    // The left text is appended for this one request only; the stored tail checked below is still
    // the plain one.
    EXPECT_EQ(helper->requests[2].context, QStringLiteral("Before hello"));
    EXPECT_EQ(probe.preContextualLiveText(), QStringLiteral("Before"))
        << "the coordinator's tail is not changed";
    EXPECT_TRUE(halvesLeft().isEmpty());
    EXPECT_TRUE(viewModel.recognitionRetryStatus().has_value());

    // A left half without text gives the right half the plain tail.
    helper->requests.clear();
    helper->answers = { Result::of(Result::Kind::abnormalOutput), Result::of(Result::Kind::inferenceFailure),
        textResult(QStringLiteral("world")) };
    EXPECT_EQ(awaitOutcome(probe.transcribeWithWatchdog(segment(), 5)),
        Outcome::text(QStringLiteral("world"), std::nullopt, true));
    ASSERT_EQ(helper->requests.size(), 3u);
    EXPECT_EQ(helper->requests[2].context, QStringLiteral("Before"));
    EXPECT_TRUE(halvesLeft().isEmpty());
}

TEST_F(BisectTest, aSegmentTooShortToSplitIsDiscardedAndAStaleSplitRemovesItsHalves)
{
    // One scripted answer is enough: the 1 s segment is not split, so no half is requested and the
    // loop ends as a discarded empty outcome.
    helper->answers = { Result::of(Result::Kind::abnormalOutput) };
    const Outcome discarded = awaitOutcome(probe.transcribeWithWatchdog(shortSegment(), 1));
    EXPECT_EQ(discarded, Outcome::empty(EmptyReason::decoderLoopDiscarded()));
    EXPECT_EQ(
        discarded.as<Outcome::Empty>()->reason.diagnosticCode(), QStringLiteral("decoder_loop_discarded"));
    EXPECT_EQ(helper->requests.size(), 1u);

    // The session changes while the halves are recognised: the result is
    // dropped and the halves go.
    helper->requests.clear();
    // The recovery is called directly, so there is no request for the whole segment and the first
    // answer is already the left half's.
    helper->answers = { textResult(QStringLiteral("hello")), textResult(QStringLiteral("world")) };
    auto running
        = probe.recoverDecoderLoopByBisecting(segment(), 2, Outcome::decoderLoop(QStringLiteral("x")));
    // The session may change only once the halves exist. Renewing it earlier would not show that
    // files already written are removed.
    ASSERT_TRUE(waitUntil([&] { return !halvesLeft().isEmpty(); }));
    probe.renewSessionGeneration();
    const std::optional<Outcome> stale = QCoro::waitFor(std::move(running));
    ASSERT_TRUE(stale);
    EXPECT_EQ(*stale, Outcome::failed(QStringLiteral("识别已取消")));
    // The left half may or may not have been requested before the change, so zero or one is
    // accepted. A second request would mean that the right half ran for the old session.
    EXPECT_LE(helper->requests.size(), 1u);
    EXPECT_TRUE(halvesLeft().isEmpty());
}

// A half is not recognised for a session that changed before it was queued.
TEST_F(BisectTest, aHalfOfAnOldSessionIsNeverRecognised)
{
    // A fresh UUID cannot equal the current session generation, so the call has to end as
    // cancelled before reaching the engine, and no partial request may be left active.
    EXPECT_EQ(awaitOutcome(probe.runScheduledLiveSubsegment(
                  segment(), segment(), 0, QUuid::createUuid(), std::nullopt, QStringLiteral("bisect-L"))),
        Outcome::failed(QStringLiteral("识别已取消")));
    EXPECT_TRUE(helper->requests.empty());
    EXPECT_FALSE(probe.activePartialRequestID());
}

using SeamTest = CoordinatorTest;

// Only the segment right after the seam, of the same capture and with a
// reported overlap, is revised against it.
TEST_F(SeamTest, theSeamMatchesOnlyTheNextOverlappingSegmentOfTheSameCapture)
{
    const QUuid series = QUuid::createUuid();
    probe.setTranscriptRevision(LongSessionTranscriptRevisionPipeline::GlossarySnapshot::empty(), true);
    const auto revision = probe.reviseLiveTranscript(QStringLiteral("we went home"), std::nullopt);
    // Puts the seam after segment 4 of this series, so that only index 5 can match.
    probe.advanceLiveRevisionSeam(revision, true, 4, series);
    struct Case {
        const char* name;
        int index;
        std::optional<QUuid> series;
        std::optional<int> overlap;
        bool matches;
    };
    // Each failing row changes one thing from the first, so its result can be traced to the index,
    // the series or the overlap alone.
    const std::vector<Case> cases = {
        { "next with overlap", 5, series, 1000, true },
        { "no reported overlap", 5, series, std::nullopt, false },
        { "two above the seam", 6, series, 1000, false },
        { "another capture", 5, QUuid::createUuid(), 1000, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto previous = probe.previousPublishedSegment(c.index, c.series, c.overlap);
        EXPECT_EQ(previous.has_value(), c.matches);
        if (c.matches) {
            EXPECT_EQ(*previous, QStringLiteral("we went home"));
        }
    }
    // Index 6, the same series and an overlap would match a seam at 5; the false argument alone
    // makes the query come back empty.
    probe.advanceLiveRevisionSeam(revision, false, 5, series);
    EXPECT_FALSE(probe.previousPublishedSegment(6, series, 1000))
        << "a segment that does not continue clears it";
}

TEST_F(SeamTest, theRepeatedHeadIsRemovedAsOneOverlapEdit)
{
    probe.setTranscriptRevision(LongSessionTranscriptRevisionPipeline::GlossarySnapshot::empty(), true);
    // The previous text ends in "went home" and the new one starts with it. Those words and the
    // following space are cut, from sourceText as well as from text.
    const auto revised = probe.reviseLiveTranscript(
        QStringLiteral("went home and then slept"), QStringLiteral("so we went home"));
    ASSERT_EQ(revised.edits.size(), 1);
    EXPECT_EQ(revised.edits[0].reason, LongSessionTranscriptRevisionEdit::Reason::audioOverlap);
    EXPECT_EQ(revised.edits[0].inputStage, LongSessionTranscriptRevisionEdit::InputStage::engineText);
    EXPECT_EQ(revised.edits[0].replacement, QString());
    EXPECT_EQ(revised.text, QStringLiteral("and then slept"));
    EXPECT_EQ(revised.sourceText, QStringLiteral("and then slept"));

    // A repeat that took a new sentence's capital with it hands it on, and
    // the edit says so.
    const auto recased = probe.reviseLiveTranscript(QStringLiteral("Inside the case, the wires were loose"),
        QStringLiteral("we found it inside the case."));
    ASSERT_EQ(recased.edits.size(), 1);
    EXPECT_EQ(recased.edits[0].sourceUTF16Offset, 0);
    // The edit reaches one letter past the repeat, 18 UTF-16 units in all, so that replacing them
    // with "T" turns "the wires" into "The wires".
    EXPECT_EQ(recased.edits[0].source, QStringLiteral("Inside the case, t"));
    EXPECT_EQ(recased.edits[0].sourceUTF16Length, recased.edits[0].source.size());
    EXPECT_EQ(recased.edits[0].replacement, QStringLiteral("T"));
    EXPECT_EQ(recased.text, QStringLiteral("The wires were loose"));

    // With revision switched off, even a complete repeat passes through without an edit.
    probe.setTranscriptRevision(LongSessionTranscriptRevisionPipeline::GlossarySnapshot::empty(), false);
    const auto untouched
        = probe.reviseLiveTranscript(QStringLiteral("went home"), QStringLiteral("so we went home"));
    EXPECT_EQ(untouched.text, QStringLiteral("went home"));
    EXPECT_TRUE(untouched.edits.isEmpty());
}

TEST_F(SeamTest, thePreContextualTailKeepsTheLast400Characters)
{
    const QUuid series = QUuid::createUuid();
    // Each piece repeats its own character 100 times, so the ends of the tail reveal which pieces
    // survive. Of the 500 characters the oldest 100 are dropped, leaving pieces 1 to 4.
    for (int i = 0; i < 5; ++i) {
        LongSessionTranscriptRevisionPipeline::Result piece { {}, {}, QString(100, QChar(u'一' + i)) };
        probe.advanceLiveRevisionSeam(piece, true, i, series);
    }
    const QString tail = probe.preContextualLiveText();
    EXPECT_EQ(tail.size(), 400);
    EXPECT_TRUE(tail.startsWith(QChar(u'一' + 1)));
    EXPECT_TRUE(tail.endsWith(QChar(u'一' + 4)));

    // Text made only of whitespace gives no value at all rather than an empty string; other text
    // is trimmed at both ends.
    EXPECT_FALSE(LongSessionLiveTranscriptPolicy::textToCommit(QStringLiteral(" \n\n ")));
    EXPECT_EQ(LongSessionLiveTranscriptPolicy::textToCommit(QStringLiteral("  ab \n")), QStringLiteral("ab"));
}

} // namespace
} // namespace velmora::test
