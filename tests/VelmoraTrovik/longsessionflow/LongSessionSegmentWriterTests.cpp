/*
 * Feeds synthetic audio to the segment writer and checks the files it leaves, their metadata, and
 * the callbacks for delivered segments, boundaries and errors. The writer works on a thread of its
 * own, so the harness guards what the callbacks collect with a mutex, and the tests call finish()
 * before they read results, because it runs after the buffers appended so far. A segment cut while
 * audio runs arrives through the ready callback, whereas the last one is the return value of
 * finish(). The final test covers the serial task queue, which runs one coroutine job after
 * another.
 */
#include "VelmoraTrovik/longsession/LongSessionSegmentWriter.h"
#include "VelmoraTrovik/longsession/LongSessionSerialTaskQueue.h"

#include "VelmoraBase/audio/WavFile.h"
#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include "support/FakeClock.h"
#include "support/WaitUntil.h"
#include "support/audio/TestAudio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;

constexpr double kRate = 48000;
// Cuts in these scripts fall on buffer ends, so 10 ms is also the finest step the expected
// durations can have.
constexpr quint32 kBufferFrames = 480; // 10 ms
constexpr float kSilence = 0.0f;

// A mono float buffer of 10 ms whose samples carry a running count, so the
// repeated overlap can be compared sample by sample with the audio it copies.
AudioPcmBuffer countedBuffer(
    bool speech, quint32& counter, quint32 frames = kBufferFrames, double rate = kRate)
{
    std::vector<float> samples(frames);
    // Speech runs from 0.05 up to 0.05 + 4095 * 0.00001 = 0.09095 and then starts over, well clear
    // of silence at 0. The count moves on only for speech, and the caller owns it, so the pattern
    // continues from one buffer to the next.
    for (float& s : samples)
        s = speech ? 0.05f + float(counter++ % 4096) * 0.00001f : kSilence;
    return AudioPcmBuffer::fromInterleavedFloats(rate, 1, samples);
}

struct Stretch {
    double seconds;
    bool speech;
};

// newSeconds leaves the repeated overlap out. An absent overlapMs means that no overlap was
// carried, which the metadata keeps apart from a number.
struct Expected {
    double newSeconds;
    std::optional<int> overlapMs;
};

// Collects what the writer hands on; takes every segment at once unless told
// to hold the completions.
class WriterHarness {
public:
    // With holdCompletions the segments stay untaken until releaseCompletions(), which is what the
    // test of waitForDeliveries() needs.
    explicit WriterHarness(double target = 5, double overlap = 1, bool holdCompletions = false)
        : m_hold(holdCompletions)
    {
        LongSessionSegmentWriter::Configuration configuration;
        configuration.targetSeconds = target;
        configuration.overlapSeconds = overlap;
        configuration.workFolder = folder.path();
        configuration.callbacks.onSegmentReady = [this](const QString& path, std::function<void()> taken) {
            // The callbacks come from the writer's thread while the test reads from its own. In
            // the direct mode taken() runs with this lock held, so it must not lead back into a
            // harness callback on the same thread: the mutex is not recursive.
            std::lock_guard lock(m_mutex);
            m_delivered.push_back(path);
            if (m_hold)
                m_completions.push_back(std::move(taken));
            else
                taken();
        };
        configuration.callbacks.onAudioBufferWritten = [this](const AudioPcmBuffer&) {
            std::lock_guard lock(m_mutex);
            ++m_written;
        };
        configuration.callbacks.onSegmentBoundary = [this] {
            std::lock_guard lock(m_mutex);
            ++m_boundaries;
        };
        configuration.callbacks.onWriteError = [this](const Error&) {
            std::lock_guard lock(m_mutex);
            ++m_errors;
        };
        // Created in the constructor's body, when the mutex and counters its callbacks use already
        // exist although they are declared further down. The folder, file manager and clock are
        // ready by then too.
        writer = std::make_unique<LongSessionSegmentWriter>(std::move(configuration), files, clock);
    }

    void play(const std::vector<Stretch>& script)
    {
        for (const Stretch& stretch : script) {
            // One buffer is a hundredth of a second, so 0.2 s gives 20 buffers. The product is
            // rounded because a decimal fraction times 100 can land just below the whole number,
            // and truncation would lose a buffer.
            const int buffers = int(std::lround(stretch.seconds * 100));
            for (int i = 0; i < buffers; ++i)
                writer->append(countedBuffer(stretch.speech, m_counter));
        }
    }

    // Waits for every buffer appended so far: finish() runs after them.
    void barrierWithoutClosing() { ASSERT_EQ(QCoro::waitFor(writer->finish()), std::nullopt); }

    std::vector<QString> delivered() const
    {
        std::lock_guard lock(m_mutex);
        return m_delivered;
    }
    int boundaries() const
    {
        std::lock_guard lock(m_mutex);
        return m_boundaries;
    }
    int errors() const
    {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }
    int written() const
    {
        std::lock_guard lock(m_mutex);
        return m_written;
    }
    void releaseCompletions()
    {
        // The completions are swapped out under the lock and called without it, so they are free
        // to wake code that takes the mutex again. A second call finds the list empty and does
        // nothing.
        std::vector<std::function<void()>> completions;
        {
            std::lock_guard lock(m_mutex);
            completions.swap(m_completions);
        }
        for (auto& taken : completions)
            taken();
    }

    QTemporaryDir folder;
    test::FakeClock clock;
    GateFileManager files { [] { return AppLanguage::en; } };
    std::unique_ptr<LongSessionSegmentWriter> writer;

private:
    const bool m_hold;
    mutable std::mutex m_mutex;
    std::vector<QString> m_delivered;
    std::vector<std::function<void()>> m_completions;
    int m_boundaries = 0;
    int m_errors = 0;
    int m_written = 0;
    // Touched only by play() on the test's thread, so it needs no lock. It lives across calls,
    // which keeps the sample pattern running between scripts.
    quint32 m_counter = 0;
};

// Turns the end of a task into a flag that can be polled. The flag is held by reference and has to
// outlive the coroutine.
QCoro::Task<> markWhenDone(QCoro::Task<> inner, bool& flag)
{
    co_await std::move(inner);
    flag = true;
}

bool runTask(QCoro::Task<> task)
{
    bool done = false;
    // The returned task is kept in a local so that it stays alive while waitUntil polls the flag.
    auto running = markWhenDone(std::move(task), done);
    return test::waitUntil([&] { return done; });
}

// The segments are listed in order of time, so the last entry is compared with what finish()
// returns.
struct CutCase {
    const char* name;
    double target;
    double overlap;
    std::vector<Stretch> script;
    // Handed-on segments, then the one finish() closes.
    std::vector<Expected> segments;
};

class SegmentWriterCutTest : public ::testing::TestWithParam<CutCase> { };

TEST_P(SegmentWriterCutTest, scriptsOfSpeechAndSilenceCutSegmentsAndCarryOverlapOnlyOnLimitCuts)
{
    const CutCase& c = GetParam();
    WriterHarness h(c.target, c.overlap);
    h.play(c.script);
    const std::optional<QString> last = QCoro::waitFor(h.writer->finish());
    // Each script leaves new audio after its last cut, so finish() must have a segment to close.
    ASSERT_TRUE(last.has_value());

    std::vector<QString> segments = h.delivered();
    segments.push_back(*last);
    ASSERT_EQ(segments.size(), c.segments.size());
    // The boundary callback fires once for each closed segment, including the one finish() closes
    // and returns.
    EXPECT_EQ(h.boundaries(), int(segments.size()));

    std::vector<float> previous;
    for (size_t i = 0; i < segments.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "segment " << i);
        const QString& path = segments[i];
        const QFileInfo info(path);
        EXPECT_EQ(info.absolutePath(), QFileInfo(h.folder.path()).absoluteFilePath());
        EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("velmora-long-")));
        EXPECT_TRUE(info.fileName().endsWith(QStringLiteral(".wav")));
        struct stat st { };
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        // Recorded speech is readable and writable by its owner only.
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        const std::optional<LongSessionSegmentWriter::Metadata> metadata = h.writer->takeMetadata(path);
        ASSERT_TRUE(metadata.has_value());
        // The first call removes the entry, so a second one for the same path must come back
        // empty.
        EXPECT_EQ(h.writer->takeMetadata(path), std::nullopt) << "each entry is given out once";
        EXPECT_NEAR(metadata->newDurationSeconds, c.segments[i].newSeconds, 0.0001);
        EXPECT_EQ(metadata->overlapWithPreviousMilliseconds, c.segments[i].overlapMs);

        const Result<std::vector<float>> samples = readWavSamples(path);
        ASSERT_TRUE(samples.has_value());
        // 48 frames make a millisecond at 48 kHz, so 1000 ms of overlap is 48000 frames.
        const size_t overlapFrames = size_t(c.segments[i].overlapMs.value_or(0)) * 48;
        // The file holds both parts: 8 s of new audio with 1 s of overlap is 384000 + 48000 =
        // 432000 samples.
        EXPECT_EQ(samples->size(), size_t(std::lround(c.segments[i].newSeconds * kRate)) + overlapFrames);
        if (overlapFrames > 0) {
            // Guards the iterator arithmetic below, which would step before the start of a shorter
            // previous segment.
            ASSERT_GE(previous.size(), overlapFrames);
            const std::vector<float> head(samples->begin(), samples->begin() + qsizetype(overlapFrames));
            const std::vector<float> tail(previous.end() - qsizetype(overlapFrames), previous.end());
            EXPECT_EQ(head, tail) << "the overlap repeats the end of the previous segment";
        }
        // The whole file is kept, including the overlap it opened with, because the next overlap
        // is compared with the end of the file as written.
        previous = *samples;
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, SegmentWriterCutTest,
    ::testing::Values(CutCase { "unbrokenSpeechCutsEvery8Seconds", 5, 1, { { 20, true } },
                          { { 8, std::nullopt }, { 8, 1000 }, { 4, 1000 } } },
        CutCase { "shortPauseAfterTargetIsALimitCut", 5, 1, { { 5, true }, { 0.2, false }, { 1, true } },
            { { 5.16, std::nullopt }, { 1.04, 1000 } } },
        CutCase { "pauseAfterTwoSecondsCarriesNothing", 5, 1, { { 2, true }, { 0.5, false }, { 1, true } },
            { { 2.42, std::nullopt }, { 1.08, std::nullopt } } },
        CutCase { "eightSecondsOfSilenceCarryNothing", 5, 1, { { 8, false }, { 1, true } },
            { { 8, std::nullopt }, { 1, std::nullopt } } },
        CutCase { "twelveSecondsInAllIsALimitCut", 5, 1, { { 5, false }, { 7.5, true } },
            { { 12, std::nullopt }, { 0.5, 1000 } } },
        CutCase { "noOverlapWindow", 5, 0, { { 20, true } },
            { { 8, std::nullopt }, { 8, std::nullopt }, { 4, std::nullopt } } },
        CutCase { "negativeOverlapClampsToNone", 5, -1, { { 20, true } },
            { { 8, std::nullopt }, { 8, std::nullopt }, { 4, std::nullopt } } },
        CutCase { "notANumberOverlapClampsToNone", 5, std::nan(""), { { 9, true } },
            { { 8, std::nullopt }, { 1, std::nullopt } } },
        CutCase { "overlapLongerThanTargetClampsToTarget", 5, 7, { { 20, true } },
            { { 8, std::nullopt }, { 8, 5000 }, { 4, 5000 } } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LongSessionSegmentWriterTest, clampsTheOverlapToZeroThroughTheTarget)
{
    EXPECT_EQ(WriterHarness(5, -1).writer->overlapSeconds(), 0);
    EXPECT_EQ(WriterHarness(5, 7).writer->overlapSeconds(), 5);
    // NaN needs its own case because each ordering comparison with it is false, so a plain test
    // against the lower and upper bound can let it through.
    EXPECT_EQ(WriterHarness(5, std::nan("")).writer->overlapSeconds(), 0);
    EXPECT_EQ(WriterHarness(5, 1).writer->overlapSeconds(), 1);
}

TEST(LongSessionSegmentWriterTest, theOverlapWindowHoldsExactlyOneSecondWhenBuffersDoNotDivideIt)
{
    // 4096-frame buffers: 48000 is not a multiple, so the oldest buffer is
    // shortened to keep exactly 48000 frames.
    WriterHarness h(5, 1);
    quint32 counter = 0;
    // 100 * 4096 is 409600 frames. Twelve buffers hold 49152 frames, 1152 more than the window may
    // keep, which is why a whole number of buffers cannot give the exact second.
    for (int i = 0; i < 100; ++i) // 8.53 s
        h.writer->append(countedBuffer(true, counter, 4096));
    const std::optional<QString> last = QCoro::waitFor(h.writer->finish());
    ASSERT_TRUE(last);
    ASSERT_EQ(h.delivered().size(), 1u);
    const auto first = readWavSamples(h.delivered()[0]);
    const auto second = readWavSamples(*last);
    ASSERT_TRUE(first && second);
    const auto metadata = h.writer->takeMetadata(*last);
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->overlapWithPreviousMilliseconds, 1000);
    ASSERT_GE(second->size(), 48000u);
    // What is left of the file without the overlap must match the duration in the metadata to the
    // frame, so a window that is a little too long or short shows up here.
    EXPECT_EQ(second->size() - 48000u, size_t(std::lround(metadata->newDurationSeconds * kRate)));
    EXPECT_EQ(std::vector<float>(second->begin(), second->begin() + 48000),
        std::vector<float>(first->end() - 48000, first->end()));
}

TEST(LongSessionSegmentWriterTest, segmentsKeepTheFormatThatFeedsThemAndReadBack)
{
    // One case feeds float samples at 48 kHz, the other 16-bit samples at 16 kHz, and each file
    // must come out in the format it was fed, without conversion.
    struct Case {
        const char* name;
        AudioFormat format;
        int sndfileSubtype; // libsndfile: 0x0006 float, 0x0002 16-bit PCM
    };
    const Case cases[] = {
        { "meetingMixer", AudioFormat::float32(48000, 1, false), 0x0006 },
        { "microphone16k", AudioFormat::int16(16000, 1), 0x0002 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriterHarness h(5, 1);
        // A hundredth of a second in either format: 480 frames or 160.
        const quint32 frames = quint32(c.format.sampleRate / 100);
        std::vector<float> fed;
        for (int i = 0; i < 900; ++i) { // 9 s of speech
            std::optional<AudioPcmBuffer> buffer = AudioPcmBuffer::make(c.format, frames);
            ASSERT_TRUE(buffer);
            for (quint32 f = 0; f < frames; ++f) {
                // Values run from 0.1 to 0.199, loud enough to count as speech, and repeat after
                // 100 frames.
                const float value = 0.1f + float((i * frames + f) % 100) * 0.001f;
                if (c.format.commonFormat == AudioCommonFormat::pcmFormatFloat32) {
                    std::memcpy(buffer->mutableData(0).data() + f * 4, &value, 4);
                } else {
                    // Scaled to the 16-bit range and rounded: 0.1 * 32768 = 3276.8 becomes 3277.
                    // The offset is then two bytes per frame, where the float branch uses four.
                    const qint16 v = qint16(std::lround(value * 32768.0f));
                    std::memcpy(buffer->mutableData(0).data() + f * 2, &v, 2);
                }
                // Read back from the buffer instead of keeping value, so that the expected samples
                // include the 16-bit rounding and can be compared exactly.
                fed.push_back(float(buffer->sample(0, f)));
            }
            h.writer->append(*buffer);
        }
        const std::optional<QString> last = QCoro::waitFor(h.writer->finish());
        ASSERT_TRUE(last);
        ASSERT_EQ(h.delivered().size(), 1u);
        const QString first = h.delivered()[0];

        const Result<WavFileInfo> info = readWavInfo(first);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->sampleRate, int(c.format.sampleRate));
        EXPECT_EQ(info->channels, 1);
        // The low 16 bits of a libsndfile format hold the sample encoding; the container type sits
        // above them and is masked off.
        EXPECT_EQ(info->format & 0xffff, c.sndfileSubtype);
        // The 9 s of speech are cut after 8, which is 384000 frames at 48 kHz and 128000 at 16
        // kHz.
        EXPECT_EQ(info->frames, qint64(8 * c.format.sampleRate));
        const Result<std::vector<float>> samples = readWavSamples(first);
        ASSERT_TRUE(samples);
        EXPECT_EQ(*samples, std::vector<float>(fed.begin(), fed.begin() + qsizetype(samples->size())));

        const Result<WavFileInfo> lastInfo = readWavInfo(*last);
        ASSERT_TRUE(lastInfo);
        EXPECT_EQ(lastInfo->frames, qint64(2 * c.format.sampleRate)) << "one second of overlap, one new";
        EXPECT_EQ(h.writer->takeMetadata(*last)->overlapWithPreviousMilliseconds, 1000);
        // Counts the 900 appended buffers only: writing the carried second into the next file is
        // not reported as new audio.
        EXPECT_EQ(h.written(), 900);
    }
}

TEST(LongSessionSegmentWriterTest, finishReturnsNothingWithoutNewAudioAndLeavesTheWindow)
{
    WriterHarness h(5, 1);
    // A writer that was never fed has no segment to close, so there is no path and no boundary
    // either.
    EXPECT_EQ(QCoro::waitFor(h.writer->finish()), std::nullopt);
    EXPECT_EQ(h.boundaries(), 0);
    h.play({ { 3, true } });
    const std::optional<QString> first = QCoro::waitFor(h.writer->finish());
    ASSERT_TRUE(first);
    // A repeated call must not close the same segment twice, and the boundary count below stays at
    // 1.
    EXPECT_EQ(QCoro::waitFor(h.writer->finish()), std::nullopt);
    EXPECT_EQ(h.boundaries(), 1);
    EXPECT_TRUE(h.delivered().empty()) << "finish() hands nothing on";
    // The window survives finish(): the next segment starts with it.
    h.play({ { 1, true } });
    const std::optional<QString> second = QCoro::waitFor(h.writer->finish());
    ASSERT_TRUE(second);
    EXPECT_EQ(h.writer->takeMetadata(*second)->overlapWithPreviousMilliseconds, 1000);
}

TEST(LongSessionSegmentWriterTest, writeFailuresAreReportedAtMostEveryTwoSecondsUnlessAWriteSucceeded)
{
    WriterHarness h(5, 1);
    const QString folder = h.folder.path();
    const QString aside = folder + QStringLiteral("-aside");
    // A plain file where the folder was: no segment can be created.
    const auto breakFolder = [&] {
        // The folder is moved aside and not deleted, so its content and path can be restored
        // afterwards.
        ASSERT_TRUE(QDir().rename(folder, aside));
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    };
    const auto mendFolder = [&] {
        ASSERT_TRUE(QFile::remove(folder));
        ASSERT_TRUE(QDir().rename(aside, folder));
    };

    breakFolder();
    // A single 10 ms buffer is enough: it has to open a new segment file, and that fails.
    h.play({ { 0.01, true } });
    // finish() also shows that the failed buffer left no segment behind, since the helper asserts
    // that nothing is returned.
    h.barrierWithoutClosing();
    EXPECT_EQ(h.errors(), 1);
    // The throttle is measured on the fake clock, so the steps are exact and the test does not
    // sleep. Reports at 0 s and 2 s pass, while the failure at 1 s is swallowed.
    h.clock.advance(1s);
    h.play({ { 0.01, true } });
    h.barrierWithoutClosing();
    EXPECT_EQ(h.errors(), 1) << "1 s after the last report";
    h.clock.advance(1s);
    h.play({ { 0.01, true } });
    h.barrierWithoutClosing();
    EXPECT_EQ(h.errors(), 2) << "2 s after the last report";

    mendFolder();
    h.play({ { 0.01, true } });
    // Closing the segment matters for the next step: with a file still open, the following buffer
    // would not have to create one in the broken folder.
    ASSERT_TRUE(QCoro::waitFor(h.writer->finish()));
    breakFolder();
    h.play({ { 0.01, true } });
    h.barrierWithoutClosing();
    // No time has passed since the second report, so only the successful write can have allowed
    // this one.
    EXPECT_EQ(h.errors(), 3) << "a success in between lifts the throttle";
    // The failed buffers are not reported as written; only the one appended to the mended folder
    // is.
    EXPECT_EQ(h.written(), 1);
    // Puts the real folder back, so that the temporary directory can remove it with its files when
    // the harness goes.
    mendFolder();
}

TEST(LongSessionSegmentWriterTest, aSegmentHoldingOnlyOverlapIsRemovedWhenTheFormatChanges)
{
    WriterHarness h(5, 1);
    h.play({ { 8, true } }); // a limit cut; the window holds 1 s
    h.barrierWithoutClosing();
    ASSERT_EQ(h.delivered().size(), 1u);
    const QFileInfo firstInfo(h.delivered()[0]);
    // The header size is measured on a finished file instead of assumed: 8 s of mono float audio
    // take 8 * 48000 * 4 = 1536000 bytes, and the rest is header.
    const qint64 header = firstInfo.size() - qint64(8 * kRate) * 4;

    // Let the next file take its header and the carried second, but not the
    // first new buffer.
    struct rlimit saved { };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
    // error that the writer can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // The carried second takes 48000 * 4 = 192000 bytes, and 100 bytes are spare. A new buffer
    // needs 480 * 4 = 1920, so it cannot fit.
    limited.rlim_cur = rlim_t(header + 48000 * 4 + 100);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    h.play({ { 0.01, true } });
    // The limit applies to the whole process and the write happens on the writer's thread, so that
    // write must be over before the old limit is restored.
    h.barrierWithoutClosing();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(h.errors(), 1);

    const QStringList before = QDir(h.folder.path()).entryList({ QStringLiteral("velmora-long-*.wav") });
    ASSERT_EQ(before.size(), 2) << "the delivered segment and the one holding only overlap";

    // 160 frames of 16-bit audio at 16 kHz, again 10 ms but in another format, so the open float
    // segment cannot take them.
    std::vector<qint16> samples(160, 8000);
    h.writer->append(AudioPcmBuffer::fromInterleavedInt16(16000, 1, samples));
    const std::optional<QString> last = QCoro::waitFor(h.writer->finish());
    ASSERT_TRUE(last);
    EXPECT_EQ(h.delivered().size(), 1u) << "the abandoned segment is never handed on";
    const QStringList after = QDir(h.folder.path()).entryList({ QStringLiteral("velmora-long-*.wav") });
    // Still two files: the abandoned one has gone and the one for the new format has come.
    EXPECT_EQ(after.size(), 2);
    for (const QString& name : before) {
        if (QDir(h.folder.path()).filePath(name) != h.delivered()[0]) {
            EXPECT_FALSE(after.contains(name)) << "the overlap-only segment is removed";
        }
    }
    const auto metadata = h.writer->takeMetadata(*last);
    ASSERT_TRUE(metadata);
    // The window held audio in the old format, so the new segment starts without an overlap and
    // contains the 160 new frames alone.
    EXPECT_EQ(metadata->overlapWithPreviousMilliseconds, std::nullopt);
    EXPECT_EQ(readWavInfo(*last)->frames, 160);
}

// After a limit cut the next segment opens with the end of the one before.
// When nothing but silence follows until it closes, its only words are the
// ones already handed on: recognised, they came back twice at the end of a
// meeting ("...the Spring campaign. in campaign.").
TEST(LongSessionSegmentWriterTest, aSegmentOfTheCarriedOverlapAndSilenceIsNeverHandedOn)
{
    struct Case {
        const char* name;
        std::vector<Stretch> script;
        // Handed on while the audio ran, then what finish() closes (none: nothing).
        std::vector<Expected> delivered;
        std::optional<Expected> last;
    };
    // In the second case 8 s of silence end the overlap-only segment, which is dropped together
    // with its overlap, so the following second of speech stands alone. The third keeps its
    // overlap because speech follows: 0.3 + 0.5 = 0.8 s are new. In the fourth the cut comes from
    // a pause at 2.42 s, so nothing is repeated, and the remaining 0.08 + 3 = 3.08 s are kept
    // although they are silent.
    const Case cases[] = {
        { "the stop after a limit cut and a pause", { { 8, true }, { 2, false } }, { { 8, std::nullopt } },
            std::nullopt },
        { "eight seconds of silence after a limit cut, then speech", { { 8, true }, { 8, false }, { 1, true } },
            { { 8, std::nullopt } }, Expected { 1, std::nullopt } },
        { "a word after the overlap keeps the segment", { { 8, true }, { 0.3, false }, { 0.5, true } },
            { { 8, std::nullopt } }, Expected { 0.8, 1000 } },
        { "silence after a pause cut carries no overlap and is handed on as before",
            { { 2, true }, { 0.5, false }, { 3, false } }, { { 2.42, std::nullopt } },
            Expected { 3.08, std::nullopt } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriterHarness h(5, 1);
        h.play(c.script);
        const std::optional<QString> last = QCoro::waitFor(h.writer->finish());
        const std::vector<QString> delivered = h.delivered();
        ASSERT_EQ(delivered.size(), c.delivered.size());
        // Fatal on a mismatch, because both optionals are dereferenced further down on the
        // strength of it.
        ASSERT_EQ(last.has_value(), c.last.has_value());
        // Collects the names of the files the test was given, to be compared with what actually
        // lies in the folder.
        QStringList kept;
        for (size_t i = 0; i < delivered.size(); ++i) {
            const auto metadata = h.writer->takeMetadata(delivered[i]);
            ASSERT_TRUE(metadata);
            EXPECT_NEAR(metadata->newDurationSeconds, c.delivered[i].newSeconds, 0.0001) << i;
            EXPECT_EQ(metadata->overlapWithPreviousMilliseconds, c.delivered[i].overlapMs) << i;
            kept << QFileInfo(delivered[i]).fileName();
        }
        if (last) {
            const auto metadata = h.writer->takeMetadata(*last);
            ASSERT_TRUE(metadata);
            EXPECT_NEAR(metadata->newDurationSeconds, c.last->newSeconds, 0.0001);
            EXPECT_EQ(metadata->overlapWithPreviousMilliseconds, c.last->overlapMs);
            kept << QFileInfo(*last).fileName();
        }
        // The segment that only repeated is gone from the folder too.
        QStringList files = QDir(h.folder.path()).entryList({ QStringLiteral("velmora-long-*.wav") });
        // Both lists are sorted because the order of the names in the folder need not be the order
        // of delivery.
        files.sort();
        kept.sort();
        EXPECT_EQ(files, kept);
    }
}

TEST(LongSessionSegmentWriterTest, waitForDeliveriesCoversSegmentsClosedByBuffersAppendedJustBefore)
{
    // Completions are held here as well, so a wait that ends can only mean that there was nothing
    // to wait for.
    WriterHarness idle(5, 1, true);
    EXPECT_TRUE(runTask(idle.writer->waitForDeliveries())) << "nothing handed on: returns at once";

    WriterHarness h(5, 1, true);
    h.play({ { 8, true } }); // the last buffer closes a segment
    bool done = false;
    // Called straight after the append, when the writer's thread may not have reached the closing
    // buffer yet. The wait still has to include the segment which that buffer closes.
    auto waiting = markWhenDone(h.writer->waitForDeliveries(), done);
    // After this the closing buffer has been processed. finish() itself returns nothing, since the
    // cut at 8 s left no new audio behind.
    h.barrierWithoutClosing();
    // Gives a wait that ended too early the chance to resume on the main thread and set the flag;
    // without it the check below could pass by accident.
    QCoreApplication::processEvents();
    ASSERT_EQ(h.delivered().size(), 1u);
    EXPECT_FALSE(done) << "the segment has not been taken yet";
    h.releaseCompletions();
    EXPECT_TRUE(test::waitUntil([&] { return done; }));
}

// The stop awaits the close of the last segment: while the writer's thread
// is still busy with earlier audio, the main thread goes on turning, and the
// close itself runs on the writer's thread after that audio.
TEST(LongSessionSegmentWriterTest, finishClosesTheLastSegmentOnTheWritersThreadWhileTheCallerGoesOn)
{
    QTemporaryDir folder;
    GateFileManager files([] { return AppLanguage::en; });
    test::FakeClock clock;
    // Declared before the writer, whose callbacks refer to them, so they are still there when the
    // writer is destroyed.
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::thread::id boundaryThread;
    LongSessionSegmentWriter::Configuration configuration;
    configuration.workFolder = folder.path();
    configuration.callbacks.onSegmentReady = [](const QString&, std::function<void()> taken) { taken(); };
    // The first buffer holds the writer's thread until the test lets it go;
    // a finish that blocked its caller would hold the main thread with it.
    configuration.callbacks.onAudioBufferWritten = [&](const AudioPcmBuffer&) {
        // The wait gives the mutex up while it sleeps, so the test can set the flag, and the
        // boundary callback can lock it later.
        std::unique_lock lock(mutex);
        // Bounded only so that a blocking finish fails the test instead of
        // hanging it.
        changed.wait_for(lock, 60s, [&] { return released; });
    };
    configuration.callbacks.onSegmentBoundary = [&] {
        std::lock_guard lock(mutex);
        boundaryThread = std::this_thread::get_id();
    };
    LongSessionSegmentWriter writer(std::move(configuration), files, clock);
    quint32 counter = 0;
    // One buffer is enough to occupy the writer's thread inside the callback above and to leave
    // audio for finish() to close.
    writer.append(countedBuffer(true, counter));

    // The outer optional tells whether the coroutine has ended, the inner one is the answer of
    // finish(), which may itself be empty.
    std::optional<std::optional<QString>> last;
    // The lambda takes parameters instead of captures: the closure dies at the end of this
    // statement, while the coroutine frame keeps its own copies of the two references.
    auto finishing = [](LongSessionSegmentWriter& w, std::optional<std::optional<QString>>& out) -> QCoro::Task<> {
        out = co_await w.finish();
    }(writer, last);
    bool turned = false;
    // Runs only if the main loop turns, and the loop turns while the writer's thread is still
    // held, so a flag set here shows that finish() did not block its caller.
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(test::waitUntil([&] { return turned; }));
    EXPECT_FALSE(last.has_value()) << "the main thread turned only after the close";
    {
        // Set under the mutex, so the change cannot slip in between the waiting thread's test of
        // the flag and its sleep.
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    ASSERT_TRUE(test::waitUntil([&] { return last.has_value(); }));
    ASSERT_TRUE(last->has_value()) << "the buffer's audio is the last segment";
    EXPECT_TRUE(QFileInfo::exists(**last));
    std::lock_guard lock(mutex);
    // A default id would mean that the boundary callback never ran, and the comparison below would
    // then pass for the wrong reason.
    EXPECT_NE(boundaryThread, std::thread::id {});
    EXPECT_NE(boundaryThread, std::this_thread::get_id()) << "the segment closes on the writer's thread";
}

TEST(LongSessionSegmentWriterTest, loudnessAndCopyTable)
{
    // 16384 is half of 32768, so the loudness is 0.5. The float case holds five stereo frames of
    // -0.25, and squaring removes the sign, which leaves 0.25.
    const std::vector<qint16> half(10, 16384);
    const std::vector<float> quarter(10, -0.25f);
    std::optional<AudioPcmBuffer> int32
        = AudioPcmBuffer::make({ 16000, 1, AudioCommonFormat::pcmFormatInt32, true }, 4);
    ASSERT_TRUE(int32);
    // 2^30 is half of the 32-bit full scale 2^31, so this buffer must give 0.5 like the 16-bit
    // one.
    const qint32 v32 = 1 << 30;
    for (int f = 0; f < 4; ++f)
        std::memcpy(int32->mutableData(0).data() + f * 4, &v32, 4);
    std::optional<AudioPcmBuffer> float64
        = AudioPcmBuffer::make({ 16000, 1, AudioCommonFormat::pcmFormatFloat64, true }, 4);
    ASSERT_TRUE(float64);
    AudioPcmBuffer empty = test::constantBuffer(0.5f, 4);
    // The samples stay in the buffer but its length is zero, so the mean has nothing to divide by
    // and must come out as 0.
    empty.setFrameLength(0);

    EXPECT_DOUBLE_EQ(
        LongSessionSegmentWriter::rms(AudioPcmBuffer::fromInterleavedInt16(16000, 1, half)), 0.5);
    EXPECT_DOUBLE_EQ(
        LongSessionSegmentWriter::rms(AudioPcmBuffer::fromInterleavedFloats(48000, 2, quarter)), 0.25);
    EXPECT_DOUBLE_EQ(LongSessionSegmentWriter::rms(*int32), 0.5);
    EXPECT_DOUBLE_EQ(LongSessionSegmentWriter::rms(*float64), 1.0) << "an unreadable kind counts as loud";
    EXPECT_DOUBLE_EQ(LongSessionSegmentWriter::rms(empty), 0.0);

    const AudioPcmBuffer source = test::sineBuffer(440, 0.5f, 100);
    // Takes a start frame and a count. Frames 90 to 99 are the last ten of 100 and fit exactly,
    // whereas ten frames from 95 would end at 105, so the copy below is refused and not shortened.
    const auto part = LongSessionSegmentWriter::copy(source, 90, 10);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->frameLength(), 10u);
    EXPECT_EQ(part->sample(0, 0), source.sample(0, 90));
    EXPECT_EQ(LongSessionSegmentWriter::copy(source, 95, 10), std::nullopt);
}

TEST(LongSessionSerialTaskQueueTest, aSuspendedFirstJobKeepsTheSecondWaiting)
{
    LongSessionSerialTaskQueue queue;
    // Before the first job there is no tail to wait for, which differs from the finished tail
    // checked at the end.
    EXPECT_FALSE(queue.tail().has_value());
    OneShot<bool> release;
    std::vector<QString> events;
    queue.enqueue([&]() -> QCoro::Task<> {
        events.push_back(QStringLiteral("first started"));
        // Suspends the first job in the middle. A queue that waited only for a job to start, and
        // not for its end, would let the second run here.
        co_await release.wait();
        events.push_back(QStringLiteral("first ended"));
    });
    queue.enqueue([&]() -> QCoro::Task<> {
        events.push_back(QStringLiteral("second"));
        co_return;
    });
    ASSERT_TRUE(test::waitUntil([&] { return !events.empty(); }));
    // Leaves the queue time to start the second job by mistake before the events are compared.
    test::expectNothingWithin(20);
    EXPECT_EQ(events, std::vector<QString> { QStringLiteral("first started") });
    release.fulfil(true);
    // The tail belongs to the job queued last, so once it has finished the first job is over as
    // well. The handle is copied and then polled on its own.
    const TaskHandle tail = *queue.tail();
    ASSERT_TRUE(test::waitUntil([&] { return tail.isFinished(); }));
    EXPECT_EQ(events,
        (std::vector<QString> {
            QStringLiteral("first started"), QStringLiteral("first ended"), QStringLiteral("second") }));
    EXPECT_TRUE(queue.tail().has_value()) << "the finished tail stays";
}

} // namespace
} // namespace velmora
