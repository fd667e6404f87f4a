/*
 * Tests how a recorded session is turned into text a second time. The static steps are checked
 * alone first: finding speech ranges, cutting long ranges into chunks, raising quiet audio, and
 * joining the chunk texts. The flow tests then write a real WAV file, answer the recognition tasks
 * from a script and move a fake clock until the coroutine is done. They also watch which files are
 * deleted: the chunks cut from the source have to go, and the source has to stay.
 */
#include "VelmoraTrovik/audio/ReRecognizer.h"
#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraBase/audio/WavFile.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "support/FakeClock.h"
#include "support/ScriptedSpeechRecognizer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::test::FakeClock;
using velmora::test::ScriptedSpeechBackend;
using Range = ReRecognizer::SpeechRange;

namespace {

// One frame lasts one millisecond at this rate, so the frame numbers in the expected ranges can be
// read as milliseconds.
constexpr double kRate = 1000; // small rate keeps the fixtures small; windows are 50 frames

// Mono signal built from (seconds, amplitude) pieces of a 100 Hz sine.
std::vector<float> signal(std::initializer_list<std::pair<double, float>> pieces, double rate = kRate)
{
    std::vector<float> out;
    for (const auto& [seconds, amplitude] : pieces) {
        // Rounding keeps a length such as 0.7 s from losing a frame to floating-point error.
        const auto frames = qint64(std::llround(seconds * rate));
        // The phase comes from the total length so far, so the sine runs on across pieces. At 1000
        // frames per second a cycle is 10 frames, and each 50-frame window holds five whole cycles
        // and therefore an even loudness.
        for (qint64 i = 0; i < frames; ++i)
            out.push_back(amplitude * float(std::sin(2 * M_PI * 100 * double(out.size()) / rate)));
    }
    return out;
}

// Ranges are half-open pairs of frames, and expected values follow from adding up the piece
// lengths.
TEST(ReRecognizerRanges, LoudnessSplitsMergesAndDropsAsSpeechPausesDemand)
{
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::vector<Range> expected;
    };
    // The 0.7 s pause is bridged, so one range runs from the first sound at 1000 to the end at
    // 4700. The 2 s pause lies between 2000 and 4000: the first range is extended to its middle at
    // 3000, and the second starts at 4000, where sound returns. Silence before the first sound is
    // dropped, but silence after the last one is kept.
    const Case cases[] = {
        { "silence", signal({ { 3, 0.f } }), {} },
        { "short pause stays one range", signal({ { 1, 0.f }, { 1, 0.3f }, { 0.7, 0.f }, { 1, 0.3f }, { 1, 0.f } }),
            { { 1000, 4700 } } },
        { "long pause splits in its middle",
            signal({ { 1, 0.f }, { 1, 0.3f }, { 2, 0.f }, { 1, 0.3f }, { 1, 0.f } }),
            { { 1000, 3000 }, { 4000, 6000 } } },
        { "trailing silence belongs to the last range", signal({ { 0.5, 0.3f }, { 2, 0.f } }), { { 0, 2500 } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReRecognizer::speechRanges(c.samples, 1, kRate), c.expected) << c.name;
}

// Consecutive chunks share one second, so a word cut at the end of one is whole in the next. 100 s
// gives 0 to 45, 44 to 89 and 88 to 100.
TEST(ReRecognizerRanges, LongSpeechBecomesOverlappingChunksOfAtMost45Seconds)
{
    const double rate = 16000;
    const auto plan = ReRecognizer::chunkPlan({ 0, qint64(100 * rate) }, rate);
    const std::vector<Range> expected {
        { 0, qint64(45 * rate) }, { qint64(44 * rate), qint64(89 * rate) }, { qint64(88 * rate), qint64(100 * rate) }
    };
    EXPECT_EQ(plan, expected);
    // The limit is inclusive: exactly 45 s stays a single chunk.
    EXPECT_EQ(ReRecognizer::chunkPlan({ 0, qint64(45 * rate) }, rate).size(), 1u);
}

// An RMS of 0.01 is raised about 7.08 times to roughly 0.071. At 0.001 the same target would need
// about 71 times, so the gain stops at 16. Audio at 0.2 is already loud enough, and 1e-7 counts as
// silence and is left alone rather than having its noise raised.
TEST(ReRecognizerGain, QuietChunksAreRaisedWithinLimitsAndLoudOnesKept)
{
    struct Case {
        double rms;
        double expectedGain;
    };
    for (const Case c : { Case { 0.01, 7.08 }, Case { 0.001, 16 }, Case { 0.2, 1 }, Case { 1e-7, 1 } }) {
        // A square wave of this amplitude has exactly this RMS.
        std::vector<float> samples;
        for (int i = 0; i < 100; ++i)
            samples.push_back(float(i % 2 ? c.rms : -c.rms));
        ReRecognizer::applyGainNormalization(samples);
        // Sample 1 has an odd index and so was written as plus the RMS, which makes this ratio the
        // gain itself.
        EXPECT_NEAR(samples[1] / c.rms, c.expectedGain, 1e-3) << c.rms;
    }
    // Short chunks get at least 8 s to be recognised, while a full 45 s chunk gets 31 s, less than
    // its own length.
    EXPECT_DOUBLE_EQ(ReRecognizer::chunkTimeLimitSeconds(6.6), 8);
    EXPECT_DOUBLE_EQ(ReRecognizer::chunkTimeLimitSeconds(2), 8);
    EXPECT_DOUBLE_EQ(ReRecognizer::chunkTimeLimitSeconds(45), 31);
}

// The one-second overlap makes neighbouring chunks repeat words, and the join has to remove the
// repeat without eating words that were really said twice.
TEST(ReRecognizerJoin, OverlapWordsAreCutOnceAndOnlyAtWordBoundaries)
{
    struct Case {
        QStringList chunks;
        QString expected;
    };
    // A repeat is cut when it is long enough and ends on a word boundary, as with "next quarter".
    // The match of "report" with "reporting" ends inside a word, and "um" or a single Chinese
    // character is too short to trust, so both stay. A repeat of five whole words is kept too.
    // Latin text is joined with a space and Chinese without one, and blank chunks vanish.
    const Case cases[] = {
        { { "我们今天讨论预算", "讨论预算的问题" }, "我们今天讨论预算的问题" },
        { { "plan for next quarter", "next quarter we will" }, "plan for next quarter we will" },
        { { "read the report", "reporting now" }, "read the report reporting now" },
        { { "so um", "um yes" }, "so um um yes" },
        { { "好的", "的确如此" }, "好的的确如此" },
        { { "one two three four five", "one two three four five six" }, "one two three four five one two three four five six" },
        { { "hello", "world" }, "hello world" },
        { { "你好", "世界" }, "你好世界" },
        { { "  ", "done. ", "" }, "done." },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReRecognizer::joinChunks(c.chunks), c.expected) << c.chunks.join('|').toStdString();
}

// The gate's file system, noting what it was asked to remove.
class NotingFileManager : public GateFileManager {
public:
    NotingFileManager() : GateFileManager([] { return AppLanguage::en; }) { }
    // Notes the path before the real removal, so an attempt that fails is recorded as well.
    std::expected<void, FileError> removeItem(const QString& path) override
    {
        removals.push_back(path);
        return GateFileManager::removeItem(path);
    }
    QStringList removals;
};

// The recognizer is declared last because it is built from the members above it.
class ReRecognizerFlow : public ::testing::Test {
protected:
    FakeClock clock;
    ScriptedSpeechBackend backend;
    QTemporaryDir samples;
    SessionSampleRecorder recorder { samples.path(), clock };
    NotingFileManager files;
    QStringList removed;
    // This remover replaces the default one: it notes each path and then really deletes the file,
    // so tests can check both the request and the result.
    ReRecognizer recognizer { "en-US", { "Velmora" }, backend, recorder, clock, files,
        [this](const QString& path) {
            removed.push_back(path);
            QFile::remove(path);
        } };

    // Writes a mono float WAV at kRate under a session file name and returns its path.
    QString writeSource(const std::vector<float>& samples)
    {
        const AppFolders folders(AppFolderRoots::fromSystem());
        auto created = folders.createPrivateTemporaryFile(
            "velmora-session-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".wav");
        EXPECT_TRUE(created);
        // release() gives up the descriptor, so that the WAV file takes it over and it is not
        // closed twice.
        auto file = WavFile::create(created->fd.release(), created->path,
            AudioFormat { kRate, 1, AudioCommonFormat::pcmFormatFloat32, true });
        EXPECT_TRUE(file);
        EXPECT_TRUE((*file)->write(AudioPcmBuffer::fromInterleavedFloats(kRate, 1, samples)));
        // Closing comes before the path is handed out, so the recognizer finds a complete file.
        EXPECT_TRUE((*file)->close());
        return created->path;
    }

    // Runs one transcript to its end. Both the clock and the event loop have to move, since
    // timeouts need the first and continuations the second. The loop stops after 2000 steps of 100
    // ms, or 200 s of fake time, so a task that hangs fails the check instead of looping for ever.
    std::optional<QString> run(const QString& path)
    {
        auto task = recognizer.transcript(path, std::nullopt, std::nullopt);
        for (int i = 0; i < 2000 && !task.isReady(); ++i) {
            clock.advance(100ms);
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(task.isReady());
        return QCoro::waitFor(task);
    }
};

// The 2 s pause gives two speech ranges and so two chunk files, each recognised by its own task.
TEST_F(ReRecognizerFlow, ChunksAreRecognisedJoinedAndDeletedButTheSourceKept)
{
    const QString source = writeSource(signal({ { 1, 0.f }, { 1, 0.3f }, { 2, 0.f }, { 1, 0.3f }, { 1, 0.f } }));
    int n = 0;
    backend.recognizer->onFileTask = [&](auto& task) {
        EXPECT_EQ(task.fileRequest->options.contextualStrings, QStringList { "Velmora" });
        EXPECT_FALSE(task.fileRequest->options.shouldReportPartialResults);
        // The first chunk's text has outer spaces that must be trimmed. The word "there" ends one
        // chunk and starts the next, and is long enough to be cut once.
        task.deliver(n++ == 0 ? " hello there " : "there we go", true);
    };
    EXPECT_EQ(run(source), QString("hello there we go"));
    ASSERT_EQ(removed.size(), 2);
    for (const QString& chunk : removed) {
        EXPECT_TRUE(QFileInfo(chunk).fileName().startsWith("velmora-chunk-"));
        EXPECT_FALSE(QFile::exists(chunk));
    }
    EXPECT_TRUE(QFile::exists(source));
}

// Leaves out the remover argument, so the recognizer's own way of deleting is used and has to go
// through the file manager it was given.
TEST_F(ReRecognizerFlow, DefaultRemovalDeletesChunksThroughTheDeletionGate)
{
    const QString source = writeSource(signal({ { 1, 0.f }, { 1, 0.3f }, { 1, 0.f } }));
    backend.recognizer->onFileTask = [](auto& task) { task.deliver("fine", true); };
    ReRecognizer gated("en-US", {}, backend, recorder, clock, files);
    auto task = gated.transcript(source, std::nullopt, std::nullopt);
    for (int i = 0; i < 2000 && !task.isReady(); ++i) {
        clock.advance(100ms);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(task.isReady());
    EXPECT_EQ(QCoro::waitFor(task), QString("fine"));
    ASSERT_EQ(backend.recognizer->tasks.size(), 1u);
    const QString chunk = backend.recognizer->tasks[0]->fileRequest->path;
    // Even a single speech range is written to its own file, so deleting what was recognised never
    // touches the source.
    EXPECT_NE(chunk, source);
    EXPECT_EQ(files.removals, QStringList { chunk }) << "the gate works on the file system it was handed";
    EXPECT_FALSE(QFile::exists(chunk));
    EXPECT_TRUE(QFile::exists(source));
}

// With no speech range there is nothing to cut, so the recognizer gets the source itself. No chunk
// exists, and the remover must not be called for the source.
TEST_F(ReRecognizerFlow, SilenceIsRecognisedWholeFromTheSourceWhichIsNotDeleted)
{
    const QString source = writeSource(signal({ { 2, 0.f } }));
    backend.recognizer->onFileTask = [&](auto& task) {
        EXPECT_EQ(task.fileRequest->path, source);
        task.fail(1110, "No speech detected");
    };
    EXPECT_EQ(run(source), std::nullopt);
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_TRUE(QFile::exists(source));
}

// Each of these cases ends without text; they differ in how many recognition tasks are created on
// the way.
TEST_F(ReRecognizerFlow, FailuresGiveNoTextAndStarvedChunksRetryOnce)
{
    struct Case {
        const char* name;
        std::function<void(velmora::test::ScriptedSpeechRecognizer::Task&)> answer;
        bool authorized = true;
        bool available = true;
        size_t expectedTasks;
    };
    // A reported error ends the attempt after one task. An answer that never comes runs into the
    // time limit and is tried once more, which makes two. An unavailable recognizer or missing
    // permission stops the work before any task is made.
    const Case cases[] = {
        { "other error", [](auto& t) { t.fail(7, "network down"); }, true, true, 1 },
        { "starved twice", [](auto&) { }, true, true, 2 },
        { "unavailable", [](auto&) { }, true, false, 0 },
        { "not authorized", [](auto&) { }, false, true, 0 },
    };
    for (const Case& c : cases) {
        // The backend is shared by the cases, so old tasks must go or the count below would
        // include them.
        backend.recognizer->tasks.clear();
        backend.recognizer->onFileTask = c.answer;
        backend.recognizer->available = c.available;
        backend.status = c.authorized ? SpeechAuthorizationStatus::authorized : SpeechAuthorizationStatus::denied;
        ReRecognizer fresh("en-US", {}, backend, recorder, clock, files, [](const QString& p) { QFile::remove(p); });
        const QString source = writeSource(signal({ { 0.5, 0.f }, { 1, 0.3f }, { 0.5, 0.f } }));
        auto task = fresh.transcript(source, std::nullopt, std::nullopt);
        // The 200 s of fake time leave room for both attempts of the starved case to run out.
        for (int i = 0; i < 2000 && !task.isReady(); ++i) {
            clock.advance(100ms);
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(task.isReady()) << c.name;
        EXPECT_EQ(QCoro::waitFor(task), std::nullopt) << c.name;
        EXPECT_EQ(backend.recognizer->tasks.size(), c.expectedTasks) << c.name;
    }
    EXPECT_EQ(run("/nonexistent/velmora-session-x.wav"), std::nullopt);
}

} // namespace
