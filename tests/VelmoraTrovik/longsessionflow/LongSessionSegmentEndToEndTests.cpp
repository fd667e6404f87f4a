// Captured audio to recognised segments without a model: the real segment
// writer cuts synthetic capture buffers into WAV files, and each file goes
// through the coordinator's scheduled recognition to a real engine road: the
// live Qwen client with its helper script over the stub speech package, or
// WhisperService over a whisper-server stand-in on loopback.

#include "LongSessionFlowTestSupport.h"

#include "VelmoraBase/audio/WavFile.h"
#include "VelmoraTrovik/engines/qwen/QwenLiveAsrClient.h"
#include "VelmoraTrovik/engines/qwen/QwenLiveStub.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "support/FakeExecutable.h"
#include "support/LogCapture.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/WaitUntil.h"
#include "support/audio/TestAudio.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cmath>
#include <mutex>

#include <signal.h>

namespace velmora::test {
namespace {

using Outcome = LongSessionRoadCoordinator::SegmentOutcome;

struct Stretch {
    double seconds;
    bool speech;
};

// Speech with two pauses, then speech that the final close ends.
const std::vector<Stretch> kScript
    = { { 6, true }, { 1, false }, { 4.5, true }, { 0.8, false }, { 7, true }, { 0.5, false }, { 2, true } };

double scriptSeconds()
{
    double total = 0;
    for (const Stretch& stretch : kScript)
        total += stretch.seconds;
    return total;
}

// 10 ms capture buffers in one of the two capture formats: a 220 Hz tone for
// speech, or a soft voice-like sound at -45 dBFS peak, and digital silence
// for a pause.
class CaptureSource {
public:
    explicit CaptureSource(bool float48k, bool softVoice = false) : m_float48k(float48k)
    {
        if (softVoice)
            m_voice = voiceLike(120, -45, rate());
    }

    double rate() const { return m_float48k ? 48000 : 16000; }

    AudioPcmBuffer next(bool speech)
    {
        const quint32 frames = quint32(rate() / 100);
        std::vector<float> samples(frames, 0.0f);
        for (quint32 i = 0; speech && i < frames; ++i)
            samples[i] = m_voice.empty()
                ? (m_float48k ? 0.2f : 6000.0f / 32768) * float(std::sin(2 * M_PI * 220 * double(m_frame + i) / rate()))
                : m_voice[(m_frame + i) % m_voice.size()];
        m_frame += frames;
        if (m_float48k)
            return AudioPcmBuffer::fromInterleavedFloats(rate(), 1, samples);
        std::vector<qint16> pcm(frames);
        for (quint32 i = 0; i < frames; ++i)
            pcm[i] = qint16(std::lround(samples[i] * 32768.0f));
        return AudioPcmBuffer::fromInterleavedInt16(rate(), 1, pcm);
    }

private:
    const bool m_float48k;
    std::vector<float> m_voice;
    quint32 m_frame = 0;
};

// What kind of outcome, and its text or message, for a failure message.
std::string describe(const LongSessionSegmentOutcome& outcome)
{
    if (const auto* text = outcome.as<LongSessionSegmentOutcome::Text>())
        return "text \"" + text->text.toStdString() + "\" language "
            + text->detectedLanguageIdentifier.value_or(QStringLiteral("none")).toStdString();
    if (const auto* failed = outcome.as<LongSessionSegmentOutcome::Failed>())
        return "failed \"" + failed->message.toStdString() + "\"";
    if (const auto* loop = outcome.as<LongSessionSegmentOutcome::DecoderLoop>())
        return "decoder loop \"" + loop->message.toStdString() + "\"";
    if (const auto* empty = outcome.as<LongSessionSegmentOutcome::Empty>())
        return "empty " + empty->reason.diagnosticCode().toStdString();
    return "unresolved language";
}

struct Segment {
    QString path;
    LongSessionSegmentWriter::Metadata metadata;
};

QCoro::Task<> into(QCoro::Task<Outcome> task, std::optional<Outcome>* out)
{
    out->emplace(co_await std::move(task));
}

template <class T> QCoro::Task<> keep(QCoro::Task<T> task, std::optional<T>* out)
{
    out->emplace(co_await std::move(task));
}

class SegmentEndToEndTest : public CoordinatorTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(workFolder());
        QDir().mkpath(bin());
        QDir().mkpath(records());
        test::owners(viewModel).binding().recognitionLanguageChosen(QStringLiteral("mixed"));
    }

    void TearDown() override
    {
        if (qwen) {
            auto stopping = qwen->shutdownAndWaitForExit(2);
            QCoro::waitFor(std::move(stopping));
        }
        // Every server child is gone before the next test.
        if (whisperSession)
            QCoro::waitFor(WhisperPersistentSession::stopAndWaitForExit(
                whisperSession->detachProcesses(), std::chrono::seconds(2)));
    }

    QString workFolder() const { return dir.filePath(QStringLiteral("work")); }
    QString bin() const { return dir.filePath(QStringLiteral("bin")); }
    QString records() const { return dir.filePath(QStringLiteral("records")); }
    QString waveLog() const { return dir.filePath(QStringLiteral("wave-log")); }

    // The real live client over the helper script under python3 with the
    // stub speech package, which answers every WAVE file with its length.
    void useQwenHelper()
    {
        const QString python = writeStubPython(dir.path());
        const QString model = writeStubModel(dir.path(), QJsonObject { { "wave_log", waveLog() } });
        QwenLiveAsr::Configuration configuration;
        configuration.pythonPathProvider = [python] { return std::optional(python); };
        configuration.modelPathProvider = [model] { return std::optional(model); };
        configuration.retiringProcessExitTimeout = 2;
        // The helper's exit polls and watchdog run on the real clock, as in the product.
        qwen = QwenLiveAsrClient::create(
            configuration, AppFolders(AppFolderRoots::fromSystem()), Clock::system(), files);
        probe.setLiveAsr(qwen);
        LongSessionRecognitionConfiguration recognition;
        recognition.engine = LongSessionEngine::qwen3Asr;
        recognition.qwenPythonPath = python;
        recognition.qwenModelPath = model;
        recognition.isReady = true;
        probe.setRecognitionConfiguration(recognition);
    }

    // The stand-in's answers "segment 1", "segment 2", ... up to `count`.
    static QByteArray numberedAnswers(int count)
    {
        QByteArray script;
        for (int i = 1; i <= count; ++i)
            script
                += R"(answer=200 {"text":"segment )" + QByteArray::number(i) + R"(","segments":[]})" + "\n";
        return script;
    }

    // whisper.cpp installed by hand: a whisper-cli that always fails (so only
    // the server can answer) and the whisper-server stand-in beside it,
    // scripted through the model file with `answers`.
    void useWhisperServer(const QByteArray& answers)
    {
        const QString cli
            = FakeExecutable::write(bin(), QStringLiteral("whisper-cli"), QStringLiteral("exit 1\n"));
        const QString server = bin() + QStringLiteral("/whisper-server");
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_TEST_PROGRAMS_DIR "/fake_whisper_server"), server));
        QFile(server).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray script = answers + "record=" + records().toUtf8() + "\n";
        const QString model = dir.filePath(QStringLiteral("ggml-small.bin"));
        QFile file(model);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();

        // The server's health wait and timers need real time.
        whisperSession = std::make_shared<WhisperPersistentSession>(
            Clock::system(), modelSession, WhisperPersistentSession::kDrainTimeout, [] {
                QTcpServer free;
                EXPECT_TRUE(free.listen(QHostAddress::LocalHost, 0));
                return WhisperServerWire::Address { free.serverPort(),
                    QStringLiteral("/velmora-") + QUuid::createUuid().toString(QUuid::WithoutBraces) };
            });
        WhisperService service(cpuPolicy(), Clock::system(), files);
        service.binaryPathProvider = [cli] { return std::optional<QString>(cli); };

        coordinator = LongSessionCoordinatorTestAccess::make(
            hooks, dependencies(viewModel, initialAsr, whisperSession, operations(), service));
        ::new (&probe) LongSessionCoordinatorTestProbe { *coordinator };
        LongSessionRecognitionConfiguration recognition;
        recognition.engine = LongSessionEngine::whisper;
        recognition.whisperModelURL = QUrl::fromLocalFile(model);
        recognition.isReady = true;
        probe.setRecognitionConfiguration(recognition);
    }

    // Plays the script through a real writer and closes the last segment.
    std::vector<Segment> captureSegments(
        bool float48k, const std::vector<Stretch>& script = kScript, bool softVoice = false)
    {
        std::mutex lock;
        std::vector<QString> delivered;
        LongSessionSegmentWriter::Configuration configuration;
        configuration.targetSeconds = 5;
        configuration.overlapSeconds = 1;
        configuration.workFolder = workFolder();
        configuration.callbacks.onSegmentReady = [&](const QString& path, std::function<void()> taken) {
            {
                std::lock_guard guard(lock);
                delivered.push_back(path);
            }
            taken();
        };
        LongSessionSegmentWriter writer(std::move(configuration), files, clock);
        CaptureSource source(float48k, softVoice);
        for (const Stretch& stretch : script) {
            for (int i = 0, buffers = int(std::lround(stretch.seconds * 100)); i < buffers; ++i)
                writer.append(source.next(stretch.speech));
        }
        const std::optional<QString> last = QCoro::waitFor(writer.finish());
        QCoro::waitFor(writer.waitForDeliveries());
        std::vector<Segment> segments;
        std::lock_guard guard(lock);
        for (const QString& path : delivered)
            segments.push_back(
                { path, writer.takeMetadata(path).value_or(LongSessionSegmentWriter::Metadata {}) });
        if (last)
            segments.push_back(
                { *last, writer.takeMetadata(*last).value_or(LongSessionSegmentWriter::Metadata {}) });
        return segments;
    }

    // Every segment reads back in the capture format and together they hold
    // the whole recording exactly once, besides the repeated overlap.
    static void expectReadableSegments(const std::vector<Segment>& segments, bool float48k)
    {
        const double rate = float48k ? 48000 : 16000;
        double newSeconds = 0;
        for (const Segment& segment : segments) {
            SCOPED_TRACE(segment.path.toStdString());
            const Result<WavFileInfo> info = readWavInfo(segment.path);
            ASSERT_TRUE(info);
            EXPECT_EQ(info->sampleRate, int(rate));
            EXPECT_EQ(info->channels, 1);
            EXPECT_EQ(info->format & 0xffff, float48k ? 0x0006 : 0x0002);
            const qint64 overlapFrames = qint64(
                std::lround(segment.metadata.overlapWithPreviousMilliseconds.value_or(0) * rate / 1000));
            EXPECT_EQ(info->frames, std::lround(segment.metadata.newDurationSeconds * rate) + overlapFrames);
            newSeconds += segment.metadata.newDurationSeconds;
        }
        EXPECT_NEAR(newSeconds, scriptSeconds(), 1e-6);
    }

    // Recognises every segment at once, as the writer's deliveries queue
    // them; once the first runs and the rest wait, a delivery recognition
    // comes in, which notes how many engine requests were made before it ran.
    std::vector<std::optional<Outcome>> recogniseWithDelivery(const std::vector<Segment>& segments,
        const std::function<int()>& engineRequests, int& requestsBeforeDelivery)
    {
        std::vector<std::optional<Outcome>> outcomes(segments.size());
        std::vector<QCoro::Task<>> running;
        for (size_t i = 0; i < segments.size(); ++i)
            running.push_back(into(probe.transcribeWithWatchdog(segments[i].path, int(i)), &outcomes[i]));
        // Admission into the lane takes no event-loop turn, and the first
        // segment's engine request needs several: it is still running.
        const LocalHeavyTaskSchedulerSnapshot lane = heavyTasks.snapshot();
        EXPECT_TRUE(lane.running);
        EXPECT_EQ(lane.queued.size() + 1, segments.size());
        LocalHeavyTaskScheduler::Operation<bool> delivery
            = [&](CancellationToken) -> QCoro::Task<velmora::Result<bool>> {
            requestsBeforeDelivery = engineRequests();
            co_return true;
        };
        std::optional<velmora::Result<bool>> delivered;
        auto deliveryTask
            = keep(heavyTasks.run<bool>(QUuid::createUuid(), LocalHeavyWorkload::deliveryASR, {},
                       LocalHeavyTaskInterruptionPolicy::finishCurrent, {}, std::move(delivery)),
                &delivered);
        EXPECT_TRUE(waitUntil(
            [&] {
                return delivered && std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) {
                    return o.has_value();
                });
            },
            120000));
        EXPECT_TRUE(delivered && delivered->has_value());
        return outcomes;
    }

    // Never released: the coordinator keeps the service, and with it the
    // policy, until after this fixture's own members are gone.
    static WhisperBackendPolicy& cpuPolicy()
    {
        static auto* policy = [] {
            WhisperBackendPolicy::Options o;
            o.profiles = QList<WhisperBackendPolicy::Profile> {};
            o.architecture = QStringLiteral("x86_64");
            o.osMajor = 6;
            o.osBuild = QStringLiteral("6.1.0");
            o.environment = QHash<QString, QString> {};
            o.managedRuntimeRoot = QStringLiteral("/nonexistent/velmora-runtime");
            return new WhisperBackendPolicy(o);
        }();
        return *policy;
    }

    static int lineCount(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }

    // The inference requests the stand-in servers took.
    int serverRequests() const
    {
        return int(QDir(records()).entryList({ QStringLiteral("request-*") }, QDir::Files).size());
    }
    int serverLaunches() const { return lineCount(records() + QStringLiteral("/launches")); }

    QTemporaryDir dir;
    std::shared_ptr<QwenLiveAsrClient> qwen;
    std::shared_ptr<WhisperPersistentSession> whisperSession;
};

TEST_F(SegmentEndToEndTest, qwenHelperRecognisesEverySegmentOnceAfterAnOvertakingDelivery)
{
    useQwenHelper();
    for (const bool float48k : { true, false }) {
        SCOPED_TRACE(float48k ? "48 kHz float" : "16 kHz 16-bit");
        QFile::remove(waveLog());
        const std::vector<Segment> segments = captureSegments(float48k);
        ASSERT_GE(segments.size(), 3u);
        expectReadableSegments(segments, float48k);

        LogCapture log;
        int before = -1;
        const auto outcomes = recogniseWithDelivery(
            segments, [this] { return lineCount(waveLog()); }, before);
        EXPECT_EQ(before, 1) << "the delivery runs right after the segment in progress";
        ASSERT_EQ(lineCount(waveLog()), int(segments.size())) << "one helper request per segment";
        for (size_t i = 0; i < segments.size(); ++i) {
            SCOPED_TRACE(i);
            const Result<WavFileInfo> info = readWavInfo(segments[i].path);
            ASSERT_TRUE(info && outcomes[i]);
            const qint64 ms = std::lround(double(info->frames) * 1000 / info->sampleRate);
            EXPECT_EQ(*outcomes[i],
                Outcome::text(QStringLiteral("听到%1毫秒").arg(ms), QStringLiteral("chinese"), true))
                << describe(*outcomes[i]);
            EXPECT_EQ(log.count(QStringLiteral("LongSession ASR admitted segment=%1 ").arg(i)), 1);
        }
        // The helper was handed each file as written, in the capture format.
        QFile seen(waveLog());
        ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(seen.readAll()).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), qsizetype(segments.size()));
        for (size_t i = 0; i < segments.size(); ++i) {
            const Result<WavFileInfo> info = readWavInfo(segments[i].path);
            ASSERT_TRUE(info);
            EXPECT_EQ(lines[qsizetype(i)],
                QStringLiteral("%1 1 %2 %3").arg(info->sampleRate).arg(float48k ? 32 : 16).arg(info->frames));
        }
    }
}

TEST_F(SegmentEndToEndTest, whisperServerRecognisesEverySegmentOnceAfterAnOvertakingDelivery)
{
    useWhisperServer(numberedAnswers(16));
    int answered = 0;
    for (const bool float48k : { true, false }) {
        SCOPED_TRACE(float48k ? "48 kHz float" : "16 kHz 16-bit");
        const std::vector<Segment> segments = captureSegments(float48k);
        ASSERT_GE(segments.size(), 3u);
        ASSERT_LE(answered + int(segments.size()), 16);
        expectReadableSegments(segments, float48k);

        LogCapture log;
        int before = -1;
        const auto outcomes = recogniseWithDelivery(
            segments, [this] { return serverRequests(); }, before);
        EXPECT_EQ(before, answered + 1) << "the delivery runs right after the segment in progress";
        EXPECT_EQ(serverRequests(), answered + int(segments.size())) << "one server request per segment";
        for (size_t i = 0; i < segments.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(outcomes[i]);
            // Answers are given out in request order: queued segments keep theirs.
            EXPECT_EQ(*outcomes[i],
                Outcome::text(QStringLiteral("segment %1").arg(answered + int(i) + 1), std::nullopt, true))
                << describe(*outcomes[i]);
            EXPECT_EQ(log.count(QStringLiteral("LongSession ASR admitted segment=%1 ").arg(i)), 1);
        }
        EXPECT_TRUE(log.contains(QStringLiteral("effective=cpu")));
        answered += int(segments.size());
    }
    EXPECT_EQ(serverLaunches(), 1) << "one warm server for every segment";
}

// Whether the stretch of the recording that a segment holds, its overlap
// with the segment before included, holds any of the script's speech.
std::vector<bool> segmentsWithSpeech(const std::vector<Segment>& segments, const std::vector<Stretch>& script)
{
    std::vector<bool> speech;
    double done = 0;
    for (const Segment& segment : segments) {
        const double from = done - segment.metadata.overlapWithPreviousMilliseconds.value_or(0) / 1000.0;
        const double to = done + segment.metadata.newDurationSeconds;
        done = to;
        bool heard = false;
        double at = 0;
        for (const Stretch& stretch : script) {
            if (stretch.speech && std::min(to, at + stretch.seconds) - std::max(from, at) > 0.05)
                heard = true;
            at += stretch.seconds;
        }
        speech.push_back(heard);
    }
    return speech;
}

// A meeting stopped 12 s after its last word, with a long pause before it:
// the server answers words for every segment, as Whisper writes "you" for
// silence, but a segment of silence adds none, while every segment that
// holds speech keeps its words, the loud and the soft voice alike.
TEST_F(SegmentEndToEndTest, silentSegmentsAddNoTextThoughTheServerHearsWordsInThem)
{
    useWhisperServer(numberedAnswers(32));
    const std::vector<Stretch> script = { { 3, true }, { 11, false }, { 3, true }, { 12, false } };
    for (const bool soft : { false, true }) {
        SCOPED_TRACE(soft ? "a soft voice at -45 dBFS peak" : "a loud tone");
        const std::vector<Segment> segments = captureSegments(false, script, soft);
        const std::vector<bool> speech = segmentsWithSpeech(segments, script);
        int silent = 0;
        int heard = 0;
        for (size_t i = 0; i < segments.size(); ++i) {
            SCOPED_TRACE(i);
            const int requestsBefore = serverRequests();
            std::optional<Outcome> outcome;
            QCoro::waitFor(into(probe.transcribeWithWatchdog(segments[i].path, int(i)), &outcome));
            ASSERT_TRUE(outcome);
            EXPECT_EQ(serverRequests(), requestsBefore + 1) << "the server heard the segment";
            if (speech[i]) {
                ++heard;
                EXPECT_TRUE(outcome->as<Outcome::Text>()) << describe(*outcome);
            } else {
                ++silent;
                EXPECT_EQ(*outcome, Outcome::empty(LongSessionSegmentEmptyReason::engineEmpty(false, 0.0f)))
                    << describe(*outcome);
            }
        }
        EXPECT_GE(heard, 2) << "each stretch of speech is in a segment";
        EXPECT_GE(silent, 2) << "the pause and the end each closed a segment of silence";
    }
}

TEST_F(SegmentEndToEndTest, aLiveSegmentHeldByAStalledServerEndsWithTheCoordinatorAndStartsNoServerAgain)
{
    // The server takes the request and never answers.
    useWhisperServer("answer=hang\n");
    const std::vector<Segment> segments = captureSegments(false);
    ASSERT_GE(segments.size(), 2u);
    // One segment is with the server, the next waits in the lane; both were
    // queued as the road queues a live segment, with no token of their own.
    std::vector<std::optional<Outcome>> outcomes(2);
    std::vector<QCoro::Task<>> running;
    for (size_t i = 0; i < outcomes.size(); ++i)
        running.push_back(into(probe.transcribeWithWatchdog(segments[i].path, int(i)), &outcomes[i]));
    ASSERT_TRUE(waitUntil([&] { return serverRequests() == 1; }, 60000));
    EXPECT_EQ(heavyTasks.snapshot().queued.size(), 1u);
    QFile launches(records() + QStringLiteral("/launches"));
    ASSERT_TRUE(launches.open(QIODevice::ReadOnly));
    const pid_t server = pid_t(launches.readLine().trimmed().toLong());
    ASSERT_GT(server, 0);

    // The application goes: its teardown stops the server under the request.
    coordinator.reset();
    ASSERT_TRUE(waitUntil(
        [&] {
            return serverLaunches() > 1
                || (outcomes[0] && outcomes[1] && teardownTasks.runningCount() == 0
                    && !heavyTasks.snapshot().running);
        },
        60000));
    EXPECT_EQ(serverLaunches(), 1) << "no server is started again for the coordinator that went";
    EXPECT_EQ(serverRequests(), 1);
    for (const std::optional<Outcome>& outcome : outcomes) {
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->as<Outcome::Failed>()) << describe(*outcome);
    }
    EXPECT_TRUE(heavyTasks.snapshot().queued.empty()) << "nothing waits in the lane";
    EXPECT_NE(::kill(server, 0), 0) << "the server is gone";
}

// whisper.cpp prints no progress line before it answers a live segment of
// a few seconds, so its whole decode goes by without a sign of life: a
// slow machine decoding one at twenty times its length (70 s for 3.5 s,
// longer than a minute) still gets its words.
TEST_F(SegmentEndToEndTest, aLiveSegmentDecodedAtTwentyTimesItsLengthKeepsItsWords)
{
    const std::vector<Stretch> script = { { 3.5, true } };
    useWhisperServer(QByteArray("answer_delay_ms=70000\n") + numberedAnswers(1));
    const std::vector<Segment> segments = captureSegments(false, script);
    ASSERT_EQ(segments.size(), 1u);
    std::optional<Outcome> outcome;
    QCoro::waitFor(into(probe.transcribeWithWatchdog(segments[0].path, 0), &outcome));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, Outcome::text(QStringLiteral("segment 1"), std::nullopt, true)) << describe(*outcome);
    EXPECT_EQ(serverLaunches(), 1) << "the server was not given up";
}

} // namespace
} // namespace velmora::test
