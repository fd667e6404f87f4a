/*
 * Drives the coordinator's segment recognition with a scripted Qwen helper and a fake cold-start
 * child, and checks the outcome, the requests sent and the side effects on subtitle, retry status
 * and log. The fixture writes two constant-level WAV files on either side of the speech threshold,
 * and a test loads the helper's answers before it starts a recognition. Where timing matters, a
 * test copies the helper's hold, starts the work, changes something while the request is parked,
 * then fulfils the copy. The later tests go through the watchdog entry, which adds the retry rule
 * and the shared queue for heavy tasks.
 */
#include "LongSessionFlowTestSupport.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraTrovik/longsession/LongSessionLiveTranscriptPolicy.h"
#include "VelmoraTrovik/longsession/LongSessionSegmentSpeechGate.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "support/HeldAudioPipe.h"
#include "support/LogCapture.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/WaitUntil.h"
#include "support/audio/TestAudio.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <deque>

namespace velmora::test {
namespace {

using Outcome = LongSessionRoadCoordinator::SegmentOutcome;
using EmptyReason = LongSessionRoadCoordinator::SegmentEmptyReason;
using Result = QwenLiveAsr::TranscribeResult;

// Writes through a raw pointer when the inner task ends, so the target must outlive this
// coroutine. awaitOutcome meets that by blocking until it has finished.
QCoro::Task<> into(QCoro::Task<Outcome> task, std::optional<Outcome>* out)
{
    out->emplace(co_await std::move(task));
}

// Waits for an outcome (the outcome has no empty state to wait into).
Outcome awaitOutcome(QCoro::Task<Outcome> task)
{
    std::optional<Outcome> out;
    // waitFor runs a nested event loop, so timers and queued calls on the main thread are still
    // served while the test waits here.
    QCoro::waitFor(into(std::move(task), &out));
    return *out;
}

// A 16 kHz mono 16-bit file whose every sample is `sample`, so its peak mean
// absolute level is sample / 32768.
QByteArray constantWav16k(qint16 sample, quint32 frames)
{
    QByteArray bytes = silentWav16k(frames);
    for (quint32 i = 0; i < frames; ++i) {
        // Samples start after the 44 header bytes and are stored low byte first: 259 is 0x0103, so
        // frame 0 gets 0x03 at byte 44 and 0x01 at byte 45. This relies on silentWav16k laying the
        // file out that way.
        bytes[44 + 2 * i] = char(sample & 0xff);
        bytes[45 + 2 * i] = char((sample >> 8) & 0xff);
    }
    return bytes;
}

// A Qwen helper that answers from a script, one result per request, and
// keeps what it was asked. A request may be held until the test lets it go.
class ScriptedLiveAsr final : public QwenLiveAsr {
public:
    // Consumed from the front, one per request. A request beyond the end of the script gets an
    // inference failure.
    std::deque<Result> answers;
    std::vector<TranscribeRequest> requests;
    // Sent again with each request and not consumed, so a test that wants other partials has to
    // replace the list.
    std::vector<RecognitionCandidate> partials;
    // Parks the next request only, because that request takes the hold out of this member.
    std::optional<OneShot<bool>> hold;
    // Optional shared log of who ran when. It is not owned and must outlive the requests that
    // write to it.
    std::vector<QString>* order = nullptr;

    ProcessState readProcessState() const override { return {}; }
    bool needsResidentWeightTouch(double) const override { return false; }
    QCoro::Task<bool> prepareOrTouchResidentWeights(double, CancellationToken) override { co_return true; }
    QCoro::Task<TranscribeResult> transcribe(
        TranscribeRequest request, PartialHandler onPartial, CancellationToken) override
    {
        // Recorded before the hold is awaited, so a test that sees one entry here knows the
        // request has arrived and is about to wait.
        requests.push_back(request);
        if (order)
            order->push_back(QStringLiteral("segment"));
        // Partials go out before the hold as well, which lets a test look at the subtitle while
        // the request is still running.
        for (const RecognitionCandidate& partial : partials)
            onPartial(partial);
        if (hold) {
            // The gate is copied and the member cleared before the wait, so a second request runs
            // through unheld. The copy shares its state with the one the test kept, which is how
            // the test's fulfil() reaches this coroutine.
            auto gate = *hold;
            hold.reset();
            co_await gate.wait();
        }
        if (answers.empty())
            co_return TranscribeResult::of(TranscribeResult::Kind::inferenceFailure);
        // Copied out first, since pop_front() destroys the element that front() refers to.
        TranscribeResult next = answers.front();
        answers.pop_front();
        co_return next;
    }
    std::optional<Timing> lastTiming() const override { return std::nullopt; }
    void shutdown() override { }
    QCoro::Task<> shutdownAndWaitForExit(double) override { co_return; }
};

// Builds final answers and streamed partials alike, so isFinal is true for both. Leaving the
// language out stands for a helper that detected none.
RecognitionCandidate candidate(const QString& text, std::optional<QString> language = std::nullopt)
{
    RecognitionCandidate c;
    c.text = text;
    c.detectedLanguageIdentifier = std::move(language);
    c.isFinal = true;
    return c;
}

// Holds the scripted helper, the two audio files and the count of cold starts. GoogleTest builds a
// new fixture for each test, so answers, holds and counts do not carry over from one test to
// another.
class SegmentRecognitionTest : public CoordinatorTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        // The two files straddle the level 0.008 that the cases name. 0.008 * 32768 is 262.1, so
        // 263 is the smallest sample value that reaches it, while 259 stays below. With 16000
        // frames at 16 kHz each file lasts one second.
        writeFile(quiet(), constantWav16k(259, 16000)); // 0.0079
        writeFile(loud(), constantWav16k(263, 16000)); // 0.0080
        probe.setLiveAsr(helper);
        useQwen();
    }

    void useQwen()
    {
        // Called again by a test that has replaced the configuration and needs a usable one back.
        // The model path is the temporary folder, which exists for as long as the fixture does.
        LongSessionRecognitionConfiguration configuration;
        configuration.engine = LongSessionEngine::qwen3Asr;
        configuration.qwenPythonPath = QStringLiteral("/usr/bin/python3");
        configuration.qwenModelPath = work.path();
        configuration.isReady = true;
        probe.setRecognitionConfiguration(configuration);
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        // The QFile closes at the end of this function, so the bytes are on disk before a
        // recognition opens the path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The cold child writes `text` where the one-shot service reads it.
    void coldChildAnswers(std::optional<QString> text)
    {
        // Replaces the runner for the cases that follow; the text is captured by value because the
        // caller's argument is gone by the time the runner is called.
        qwenColdRunner = [this, text](QString, QStringList arguments,
                             CancellationToken) -> QCoro::Task<velmora::Result<std::optional<QString>>> {
            // Counted before the failure branch, so a cold run that fails still counts as a run.
            ++coldRuns;
            if (!text)
                co_return std::unexpected(Error(QStringLiteral("test"), 1, {}));
            // The output path is the argument right after its flag, and the text goes to that path
            // with .txt added. If the coordinator changed the flag or the suffix, the cold
            // fallback cases would fail here first.
            const qsizetype at = arguments.indexOf(QStringLiteral("--output-path"));
            QFile out(arguments.at(at + 1) + QStringLiteral(".txt"));
            if (out.open(QIODevice::WriteOnly))
                out.write(text->toUtf8());
            co_return std::optional<QString>(QString());
        };
    }

    // The audio is fixed to the loud file and only the diagnostic file varies. The audio decides
    // whether text counts as speech, while the diagnostic file supplies the level reported for an
    // empty answer, so a quiet diagnostic does not turn text into silence.
    Outcome recognise(
        const QString& diagnostic, bool preview = true, std::optional<QString> tail = std::nullopt)
    {
        return awaitOutcome(probe.transcribePreparedAudio(loud(), diagnostic, 3, preview, std::move(tail)));
    }

    QString quiet() const { return work.filePath(QStringLiteral("quiet.wav")); }
    QString loud() const { return work.filePath(QStringLiteral("loud.wav")); }

    QTemporaryDir work;
    // Shared with the probe, which receives it in SetUp, so a test can go on changing the script
    // after the coordinator has its helper.
    std::shared_ptr<ScriptedLiveAsr> helper = std::make_shared<ScriptedLiveAsr>();
    int coldRuns = 0;
};

// Every engine answer lands in exactly one outcome; the one-shot screens
// apply to the cold run only.
TEST_F(SegmentRecognitionTest, engineAnswersAreSortedIntoOneOutcome)
{
    // The choice of zh matters to two kinds of case: an answer detected as en is rejected, and a
    // cold answer, which carries text only, is reported as chinese.
    test::owners(viewModel).binding().recognitionLanguageChosen(QStringLiteral("zh"));
    // Cycles through the alphabet so that no character repeats in a row. Length is then the only
    // property of this text that a screen for loops could object to.
    QString varied;
    for (int i = 0; i < 7000; ++i)
        varied.append(QChar(u'a' + i % 26));
    struct Case {
        const char* name;
        Result live;
        std::optional<QString> cold; // the cold child's text; none: it fails
        QString diagnostic;
        Outcome expected;
        int coldRuns;
    };
    const QString missing = work.filePath(QStringLiteral("missing.wav"));
    // The same 7000 characters pass when the helper sends them and count as a token-limit loop
    // when the cold child does, while 6999 pass there too. Only a transport failure starts the
    // cold child; an inference failure or abnormal output ends the attempt with no cold run. The
    // levels can be compared exactly because dividing by 32768, a power of two, loses nothing in a
    // float.
    const std::vector<Case> cases = {
        { "token limit wins over valid text", Result::makeText(candidate(QStringLiteral("你好")), true), {},
            loud(), Outcome::decoderLoop(QStringLiteral("输出触及 token 上限")), 0 },
        { "accepted text is trimmed",
            Result::makeText(candidate(QStringLiteral("  你好 \n"), QStringLiteral("zh")), false), {}, loud(),
            Outcome::text(QStringLiteral("你好"), QStringLiteral("chinese"), true), 0 },
        { "the helper's long text is not screened", Result::makeText(candidate(varied), false), {}, loud(),
            Outcome::text(varied, std::nullopt, true), 0 },
        { "language rejection",
            Result::makeText(candidate(QStringLiteral("hello"), QStringLiteral("en")), false), {}, loud(),
            Outcome::unresolvedLanguage(RecognitionCandidateRejectionReason::detectedLanguageNotAllowed(
                RecognitionLanguageFamily::english)),
            0 },
        { "abnormal output", Result::of(Result::Kind::abnormalOutput), {}, loud(),
            Outcome::decoderLoop(QStringLiteral("识别输出异常")), 0 },
        { "inference failure", Result::of(Result::Kind::inferenceFailure), {}, loud(),
            Outcome::failed(QStringLiteral("模型识别失败")), 0 },
        { "a cancelled request is no silence", Result::makeCancelled(), {}, quiet(),
            Outcome::failed(QStringLiteral("识别已取消")), 0 },
        { "empty at 0.0079 heard nothing", Result::of(Result::Kind::empty), {}, quiet(),
            Outcome::empty(EmptyReason::engineEmpty(false, 259.0f / 32768)), 0 },
        { "empty at 0.008 heard input", Result::of(Result::Kind::empty), {}, loud(),
            Outcome::empty(EmptyReason::engineEmpty(true, 263.0f / 32768)), 0 },
        { "empty with an unreadable file counts as heard", Result::of(Result::Kind::empty), {}, missing,
            Outcome::empty(EmptyReason::engineEmpty(true, std::nullopt)), 0 },
        { "cold fallback: 6999 characters pass", Result::of(Result::Kind::transportFailure),
            varied.left(6999), loud(), Outcome::text(varied.left(6999), QStringLiteral("chinese"), true), 1 },
        { "cold fallback: 7000 characters hit the limit", Result::of(Result::Kind::transportFailure), varied,
            loud(), Outcome::decoderLoop(QStringLiteral("输出触及 token 上限")), 1 },
        { "cold fallback: one character repeated", Result::of(Result::Kind::transportFailure),
            QString(16, QChar(u'啊')), loud(), Outcome::decoderLoop(QStringLiteral("识别输出异常")), 1 },
        { "cold fallback fails", Result::of(Result::Kind::transportFailure), std::nullopt, loud(),
            Outcome::failed(QStringLiteral("冷启动转写失败")), 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning the whole queue also drops an answer that an earlier case may have left
        // unused.
        helper->answers = { c.live };
        coldRuns = 0;
        coldChildAnswers(c.cold);
        EXPECT_EQ(recognise(c.diagnostic), c.expected);
        EXPECT_EQ(coldRuns, c.coldRuns);
    }
}

// Text over a file whose sound is no speech by the gate's measure is no
// text, whichever answer brought it; the recognised file is judged, not the
// segment it may be a half of.
TEST_F(SegmentRecognitionTest, textOverSoundThatIsNoSpeechIsAnEmptySilentSegment)
{
    test::owners(viewModel).binding().recognitionLanguageChosen(QStringLiteral("zh"));
    const QString missing = work.filePath(QStringLiteral("missing.wav"));
    // The level in the silent outcome is that of the recognised file. The first case proves it:
    // its diagnostic file is the loud one, yet 259 / 32768 is expected.
    const Outcome silent = Outcome::empty(EmptyReason::engineEmpty(false, 259.0f / 32768));
    const Outcome heard = Outcome::text(QStringLiteral("你好"), QStringLiteral("chinese"), true);
    struct Case {
        const char* name;
        Result live;
        std::optional<QString> cold;
        QString audio;
        QString diagnostic;
        Outcome expected;
    };
    // The cases swap the quiet and the loud file between the two path arguments, so a mix-up of
    // the two changes the result. The second case also fixes a precedence: over quiet audio, text
    // that hit the token limit is an empty segment and not a decoder loop.
    const std::vector<Case> cases = {
        { "the helper's text at 0.0079", Result::makeText(candidate(QStringLiteral("你好"), QStringLiteral("zh")), false),
            {}, quiet(), loud(), silent },
        { "the helper's text that hit the token limit at 0.0079",
            Result::makeText(candidate(QStringLiteral("你好")), true), {}, quiet(), quiet(), silent },
        { "the cold child's text at 0.0079", Result::of(Result::Kind::transportFailure), QStringLiteral("你好"),
            quiet(), quiet(), silent },
        { "the helper's text at 0.008", Result::makeText(candidate(QStringLiteral("你好"), QStringLiteral("zh")), false),
            {}, loud(), quiet(), heard },
        { "an unreadable file counts as speech",
            Result::makeText(candidate(QStringLiteral("你好"), QStringLiteral("zh")), false), {}, missing, missing,
            heard },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        helper->answers = { c.live };
        coldChildAnswers(c.cold);
        EXPECT_EQ(awaitOutcome(probe.transcribePreparedAudio(c.audio, c.diagnostic, 3, true, std::nullopt)),
            c.expected);
    }
}

TEST_F(SegmentRecognitionTest, missingConfigurationNeverReachesAnEngine)
{
    probe.setRecognitionConfiguration(std::nullopt);
    EXPECT_EQ(recognise(loud()), Outcome::failed(QStringLiteral("未选择引擎")));

    // Neither a missing configuration nor one for Whisper without a model may fall through to the
    // Qwen helper, although the probe still holds one. Each ends in a failure with its own
    // message.
    LongSessionRecognitionConfiguration whisperWithoutModel;
    whisperWithoutModel.engine = LongSessionEngine::whisper;
    probe.setRecognitionConfiguration(whisperWithoutModel);
    EXPECT_EQ(recognise(loud()), Outcome::failed(QStringLiteral("Whisper 模型未安装")));
    EXPECT_TRUE(helper->requests.empty());

    // The configuration is read again after a transport failure: once gone,
    // no cold child starts.
    useQwen();
    helper->answers = { Result::of(Result::Kind::transportFailure) };
    helper->hold = OneShot<bool>();
    // Copied before the request starts, because the helper clears its own member as soon as it
    // picks the hold up.
    auto release = *helper->hold;
    // The child is set up to succeed, so a cold start that slipped through would show as text in
    // the outcome as well as in the count.
    coldChildAnswers(QStringLiteral("你好"));
    auto running = probe.transcribePreparedAudio(loud(), loud(), 0, true);
    // The configuration may be removed only once the helper has the request. Removed earlier, it
    // could trip the check made before the helper is asked, and the second reading would go
    // untested.
    ASSERT_TRUE(waitUntil([&] { return helper->requests.size() == 1; }));
    probe.setRecognitionConfiguration(std::nullopt);
    release.fulfil(true);
    EXPECT_EQ(awaitOutcome(std::move(running)), Outcome::failed(QStringLiteral("所选模型不可用")));
    EXPECT_EQ(coldRuns, 0);
}

// The language table and the continuity context the helper is sent.
TEST_F(SegmentRecognitionTest, languageAndContinuityContextReachTheHelper)
{
    // raw is the language choice, tail the context passed with the call, and preContextual the
    // live text the probe holds.
    struct Case {
        const char* raw;
        std::optional<QString> tail;
        QString preContextual;
        std::optional<QString> language;
        std::optional<QString> context;
    };
    const QString longTail = QString(10, QChar(u'x')) + QString(400, QChar(u'字'));
    // An absent tail falls back to the probe's live text, trimmed. A tail that is present but
    // blank does not fall back: the context is simply left out. The long tail has 410 characters
    // and keeps its last 400, which drops exactly the ten x at its head. For mixed and other,
    // neither a language nor a context is sent, even when a tail is given.
    const std::vector<Case> cases = {
        { "zh", std::nullopt, QStringLiteral(" 上一段 \n"), QStringLiteral("Chinese"),
            QStringLiteral("上一段") },
        { "en", QStringLiteral("  \n "), QStringLiteral("ignored"), QStringLiteral("English"), std::nullopt },
        { "zh", longTail, QString(), QStringLiteral("Chinese"), QString(400, QChar(u'字')) },
        { "mixed", QStringLiteral("override"), QStringLiteral("tail"), std::nullopt, std::nullopt },
        { "other", std::nullopt, QStringLiteral("tail"), std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        test::owners(viewModel).binding().recognitionLanguageChosen(QString::fromLatin1(c.raw));
        probe.setPreContextualLiveText(c.preContextual);
        helper->requests.clear();
        helper->answers = { Result::of(Result::Kind::empty) };
        (void)recognise(loud(), true, c.tail);
        // Fatal on a mismatch, since the checks below index the first request.
        ASSERT_EQ(helper->requests.size(), 1u);
        EXPECT_EQ(helper->requests[0].language, c.language);
        EXPECT_EQ(helper->requests[0].context, c.context);
        EXPECT_EQ(helper->requests[0].maxTokens, 256);
        EXPECT_EQ(helper->requests[0].timeout, 60);
        // Follows the preview argument, which recognise() was given as true.
        EXPECT_TRUE(helper->requests[0].streamPartials);
    }
}

// The helper's token budget comes from the segment's file header, read off
// the main thread; a cancel that came while it was read asks the helper nothing.
TEST_F(SegmentRecognitionTest, theTokenBudgetIsReadOffTheMainThread)
{
    // The request count tells the two cases apart beyond their messages: a cancel during the read
    // must leave the helper unasked.
    struct Case {
        const char* name;
        bool cancelDuringRead;
        Outcome outcome;
        size_t requests;
    };
    const Case cases[] = {
        { "read while the main thread turns", false, Outcome::failed(QStringLiteral("模型识别失败")), 1 },
        { "cancelled while the header was read", true, Outcome::failed(QStringLiteral("识别已取消")), 0 },
    };
    // Small enough that the pipe takes it in one write, whatever the reader leaves unread.
    const QByteArray wav = constantWav16k(263, 1600);
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        helper->requests.clear();
        helper->answers = { Result::of(Result::Kind::inferenceFailure) };
        // A new name per case, held-0.wav and held-1.wav, so that the second pipe is not created
        // over the path of the first.
        const QString path = work.filePath(QStringLiteral("held-%1.wav").arg(index++));
        HeldAudioPipe pipe(path, wav);
        ASSERT_TRUE(pipe.create());
        pipe.start();
        CancellationToken cancel;
        // Only the audio path is the held pipe; the diagnostic path is an ordinary file. The call
        // returns while the header read is still pending.
        auto recognising = probe.transcribePreparedAudio(path, loud(), 3, false, std::nullopt, cancel);
        // Fires only when the main event loop turns, which here happens inside awaitOutcome. If
        // the header were read on the main thread, that read would block the loop, and the timer
        // could not release the pipe.
        QTimer::singleShot(0, [&] {
            // The cancel comes before the release, so the token is already set when the read
            // completes.
            if (c.cancelDuringRead)
                cancel.cancel();
            pipe.release();
        });
        EXPECT_EQ(awaitOutcome(std::move(recognising)), c.outcome);
        EXPECT_TRUE(pipe.releasedBeforeOpen());
        ASSERT_EQ(helper->requests.size(), c.requests);
        if (c.requests) {
            // The pipe's 1600 frames are a tenth of a second, short enough for the budget to rest
            // on its lower bound.
            EXPECT_EQ(helper->requests[0].maxTokens, LongSessionSegmentSpeechGate::kMinimumTokens);
        }
    }
}

// Partials reach the subtitle only for the request that holds the preview,
// and unsafe ones withdraw it.
TEST_F(SegmentRecognitionTest, partialPreviewsFollowTheActiveRequest)
{
    test::owners(viewModel).binding().recognitionLanguageChosen(QStringLiteral("zh"));
    auto& subtitle = probe.liveSubtitleState();
    // Starts a request that streams `partial` and waits to be let go.
    auto start = [&](const QString& partial, bool preview, std::optional<QString> language = std::nullopt) {
        // Script, hold and copy are all set before the call, because the recognition starts
        // running at the call and not when its task is awaited.
        helper->partials = { candidate(partial, std::move(language)) };
        helper->answers = { Result::of(Result::Kind::empty) };
        helper->hold = OneShot<bool>();
        auto release = *helper->hold;
        auto running = probe.transcribePreparedAudio(loud(), loud(), 3, preview);
        return std::pair { std::move(running), release };
    };

    // Puts a known text in place, so that an untouched subtitle can be told from one that was
    // written or withdrawn.
    subtitle.updateModelPreview(QStringLiteral("旧的"), 3);
    {
        auto [running, release] = start(QStringLiteral("正在说的话"), false);
        expectNothingWithin(5);
        EXPECT_EQ(subtitle.text(), QStringLiteral("旧的")) << "no preview for a half";
        // A request without preview does not even register itself as the active one, so its
        // partials have nothing to match.
        EXPECT_FALSE(probe.activePartialRequestID());
        // Each block lets its request run to the end before the next one starts; otherwise an old
        // request could still touch the subtitle or the active id.
        release.fulfil(true);
        (void)awaitOutcome(std::move(running));
    }
    {
        auto [running, release] = start(QStringLiteral("正在说的话"), true);
        EXPECT_TRUE(waitUntil([&] { return subtitle.text() == QStringLiteral("正在说的话"); }));
        release.fulfil(true);
        (void)awaitOutcome(std::move(running));
        EXPECT_FALSE(probe.activePartialRequestID()) << "the request gives the preview back";
    }
    {
        auto [running, release] = start(QStringLiteral("啊啊啊啊啊"), true);
        EXPECT_TRUE(waitUntil([&] { return subtitle.text().isEmpty(); })) << "a looping partial withdraws it";
        release.fulfil(true);
        (void)awaitOutcome(std::move(running));
    }
    // The looping partial left the subtitle empty, and the next check waits for empty again, so a
    // text has to be there first.
    subtitle.updateModelPreview(QStringLiteral("旧的"), 3);
    {
        auto [running, release] = start(QStringLiteral("hello there"), true, QStringLiteral("en"));
        EXPECT_TRUE(waitUntil([&] { return subtitle.text().isEmpty(); }))
            << "a rejected partial withdraws it";
        release.fulfil(true);
        (void)awaitOutcome(std::move(running));
    }
    subtitle.updateModelPreview(QStringLiteral("旧的"), 3);
    {
        // Posted before the session changed, handled after: dropped.
        auto [running, release] = start(QStringLiteral("新的一句话"), true);
        // The session is renewed while the request stays parked, so the partial belongs to a
        // session that is no longer current. The old subtitle must survive: a stale partial
        // neither replaces nor clears it.
        probe.renewSessionGeneration();
        expectNothingWithin(5);
        EXPECT_EQ(subtitle.text(), QStringLiteral("旧的"));
        release.fulfil(true);
        (void)awaitOutcome(std::move(running));
    }
}

// Only a second voiced empty segment in a row, and a language rejection,
// are recognised once more; a loop on the retry is given up.
TEST_F(SegmentRecognitionTest, onlyTheRetryRuleEarnsASecondAttempt)
{
    test::owners(viewModel).binding().recognitionLanguageChosen(QStringLiteral("zh"));
    // The loud file is used throughout, so an empty answer from the helper counts as voiced.
    const Result voicedEmpty = Result::of(Result::Kind::empty);
    const Result english = Result::makeText(candidate(QStringLiteral("hello"), QStringLiteral("en")), false);
    const Result chinese = Result::makeText(candidate(QStringLiteral("你好")), false);
    const Result loop = Result::of(Result::Kind::abnormalOutput);
    const Outcome heard = Outcome::empty(EmptyReason::engineEmpty(true, 263.0f / 32768));
    const Outcome rejected = Outcome::unresolvedLanguage(
        RecognitionCandidateRejectionReason::detectedLanguageNotAllowed(RecognitionLanguageFamily::english));
    // voicedEmptyBefore is the run of voiced empty segments the coordinator has already seen;
    // answers holds one entry per expected attempt.
    struct Case {
        const char* name;
        int voicedEmptyBefore;
        std::deque<Result> answers;
        Outcome expected;
        size_t attempts;
        std::optional<QString> retryStatus;
    };
    // With a count of 0, an empty answer is the first in a row and is returned. With 1 it is the
    // second, so the segment is asked again and the second answer stands, be it text or empty. A
    // rejected language earns its retry whatever the count. A loop on that retry becomes an empty
    // outcome with the discarded-loop reason, not the decoder-loop outcome a direct attempt gives.
    const std::vector<Case> cases = {
        { "first voiced empty returns at once", 0, { voicedEmpty }, heard, 1, std::nullopt },
        { "second voiced empty retries", 1, { voicedEmpty, chinese },
            Outcome::text(QStringLiteral("你好"), std::nullopt, true), 2,
            LongSessionL10n::voicedEmptyRetry(AppLanguage::en) },
        { "the retry's empty stands", 1, { voicedEmpty, voicedEmpty }, heard, 2,
            LongSessionL10n::voicedEmptyRetry(AppLanguage::en) },
        { "language rejection retries once", 0, { english, english }, rejected, 2,
            LongSessionL10n::languagePolicyRetry(AppLanguage::en) },
        { "a loop on the retry is discarded", 0, { english, loop },
            Outcome::empty(EmptyReason::decoderLoopDiscarded()), 2,
            LongSessionL10n::languagePolicyRetry(AppLanguage::en) },
        { "a failure is not retried", 1, { Result::of(Result::Kind::inferenceFailure) },
            Outcome::failed(QStringLiteral("模型识别失败")), 1, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        helper->requests.clear();
        helper->answers = c.answers;
        // Clears the status of the case before; a retry leaves it set, and it would make the next
        // case appear to have retried.
        test::owners(viewModel).transcript().recognitionRetryEnded();
        // The accessor returns a reference, so this sets the coordinator's own counter. It is set
        // for each case because the segment before may have changed it.
        probe.consecutiveVoicedEmptySegments() = c.voicedEmptyBefore;
        // Opened per case, so the search for a second attempt below sees only this segment's
        // messages.
        LogCapture log;
        EXPECT_EQ(awaitOutcome(probe.transcribeWithWatchdog(loud(), 7)), c.expected);
        EXPECT_EQ(helper->requests.size(), c.attempts);
        if (c.retryStatus)
            EXPECT_TRUE(viewModel.recognitionRetryStatus().has_value());
        else
            EXPECT_FALSE(viewModel.recognitionRetryStatus().has_value());
        const QString admitted = log.messages().join(u'\n');
        EXPECT_TRUE(
            admitted.contains(QStringLiteral("LongSession ASR admitted segment=7 queueMs=0 attempt=1")));
        // Checked in both directions: a second admission must be logged when there is a retry and
        // must not appear without one.
        EXPECT_EQ(admitted.contains(QStringLiteral("attempt=2")), c.attempts == 2);
    }
}

TEST_F(SegmentRecognitionTest, aCancelledSegmentEndsAsCancelledBeforeTheLane)
{
    CancellationToken cancel;
    // Cancelled before the call, so the segment must end with the cancelled message without the
    // helper receiving a request.
    cancel.cancel();
    EXPECT_EQ(awaitOutcome(probe.transcribeWithWatchdog(loud(), 0, cancel)),
        Outcome::failed(QStringLiteral("识别已取消")));
    EXPECT_TRUE(helper->requests.empty());
}

// A delivery recognition submitted while a segment runs waits for it, then
// runs before the segments queued behind it.
TEST_F(SegmentRecognitionTest, aDeliveryRecognitionOvertakesQueuedSegments)
{
    test::owners(viewModel).binding().recognitionLanguageChosen(QStringLiteral("zh"));
    std::vector<QString> order;
    // The helper keeps a raw pointer to this local list. Both segments are awaited below, so
    // nothing writes to the list after the test body ends.
    helper->order = &order;
    helper->answers = { Result::makeText(candidate(QStringLiteral("一")), false),
        Result::makeText(candidate(QStringLiteral("二")), false) };
    helper->hold = OneShot<bool>();
    auto release = *helper->hold;
    auto first = probe.transcribeWithWatchdog(loud(), 0);
    // One entry means the first segment has reached the helper and occupies the lane, so whatever
    // is submitted next has to queue.
    ASSERT_TRUE(waitUntil([&] { return order.size() == 1; }));
    auto second = probe.transcribeWithWatchdog(loud(), 1);
    // The second segment must be in the queue before the delivery is submitted. Only then does the
    // delivery's place at the front show priority and not order of arrival.
    ASSERT_TRUE(waitUntil([&] { return heavyTasks.snapshot().queued.size() == 1; }));
    LocalHeavyTaskScheduler::Operation<bool> delivery
        = [&order](CancellationToken) -> QCoro::Task<velmora::Result<bool>> {
        order.push_back(QStringLiteral("delivery"));
        co_return true;
    };
    auto delivered = heavyTasks.run<bool>(QUuid::createUuid(), LocalHeavyWorkload::deliveryASR, {},
        LocalHeavyTaskInterruptionPolicy::finishCurrent, {}, std::move(delivery));
    // Two are waiting now, the older segment and the newer delivery, and the delivery has to stand
    // first.
    ASSERT_TRUE(waitUntil([&] { return heavyTasks.snapshot().queued.size() == 2; }));
    EXPECT_EQ(heavyTasks.snapshot().queued.front().workload, LocalHeavyWorkload::deliveryASR);
    EXPECT_EQ(order.size(), 1u) << "the running segment is not interrupted";
    release.fulfil(true);
    // The first segment took the only hold, so after this release the delivery and the second
    // segment run without further help.
    EXPECT_EQ(awaitOutcome(std::move(first)), Outcome::text(QStringLiteral("一"), std::nullopt, true));
    EXPECT_TRUE(QCoro::waitFor(std::move(delivered)).has_value());
    EXPECT_EQ(awaitOutcome(std::move(second)), Outcome::text(QStringLiteral("二"), std::nullopt, true));
    EXPECT_EQ(order,
        (std::vector<QString> {
            QStringLiteral("segment"), QStringLiteral("delivery"), QStringLiteral("segment") }));
}

} // namespace
} // namespace velmora::test
