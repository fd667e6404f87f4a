/*
 * Drives the short dictation recognizer against a scripted speech backend and a fake clock, so
 * that the choice of locale, the splitting of phrases and the mapping of backend answers to
 * outcomes are checked without a speech engine. The fixture's settings are changed first, and
 * make() then builds a recognizer from them through the factory. recognize() runs one request by
 * moving the fake clock and the Qt event loop in turn until the task is ready. The last test uses
 * the Linux backend, which reports itself unavailable.
 */
#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraBase/audio/WavFile.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraPlatform/speech/LinuxSpeechRecognizerBackend.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/recognition/AppleShortDictationRecognizer.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "support/FakeClock.h"
#include "support/ScriptedSpeechRecognizer.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::test::FakeClock;
using velmora::test::ScriptedSpeechBackend;

namespace {

class AppleRecognizerTest : public ::testing::Test {
protected:
    // Declared first because defaults and recorder are built from paths inside it, and so
    // destroyed last, after both of them.
    QTemporaryDir dir;
    UserDefaults defaults { dir.filePath("defaults.json"), Clock::system() };
    AppSettings settings { defaults };
    FakeClock clock;
    ScriptedSpeechBackend backend;
    SessionSampleRecorder recorder { dir.filePath("samples"), clock };
    GateFileManager files { [] { return AppLanguage::en; } };
    AppleShortDictationRecognizerFactory factory { backend, clock, recorder, files };

    // A factory result of another type makes the cast yield null, which the locale test asserts on
    // before it goes on.
    std::shared_ptr<const AppleShortDictationRecognizer> make()
    {
        return std::dynamic_pointer_cast<const AppleShortDictationRecognizer>(factory.makeRecognizer(settings));
    }

    // One second of tone between short silences, 16 kHz mono.
    QString writeRecording()
    {
        const double rate = 16000;
        // Two seconds of zeros, 32000 samples; the loop fills indices 8000 to 23999, which leaves
        // half a second of silence at either end.
        std::vector<float> samples(size_t(rate * 2));
        for (size_t i = size_t(rate / 2); i < size_t(rate * 1.5); ++i)
            samples[i] = 0.3f * float(std::sin(2 * M_PI * 200 * double(i) / rate));
        const AppFolders folders(AppFolderRoots::fromSystem());
        auto created = folders.createPrivateTemporaryFile(
            "velmora-session-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".wav");
        EXPECT_TRUE(created);
        // release() gives the descriptor away, so created no longer closes it; only its path is
        // used afterwards.
        auto file = WavFile::create(
            created->fd.release(), created->path, AudioFormat { rate, 1, AudioCommonFormat::pcmFormatFloat32, true });
        EXPECT_TRUE(file);
        EXPECT_TRUE((*file)->write(AudioPcmBuffer::fromInterleavedFloats(rate, 1, samples)));
        // Closed before the path is handed out, so that the recognizer is given a finished file.
        EXPECT_TRUE((*file)->close());
        return created->path;
    }

    RecognitionOutcome recognize(const AppleShortDictationRecognizer& recognizer, const QString& path)
    {
        // The deadline of 0.0 is part of every request made here, so text that arrives in these
        // tests does so in spite of it.
        ShortDictationRecognitionRequest request { path, std::nullopt, "req-1", 0.0 };
        auto task = recognizer.recognize(request);
        // Clock and event loop move in turn because the task may be waiting on either. The loop
        // gives up after 1000 rounds, which is 100 s of fake time.
        for (int i = 0; i < 1000 && !task.isReady(); ++i) {
            clock.advance(100ms);
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(task.isReady());
        return QCoro::waitFor(task);
    }
};

TEST_F(AppleRecognizerTest, LocaleFollowsRecognitionLanguageOrInterfaceLanguage)
{
    struct Case {
        QString recognition;
        QString app;
        QString locale;
    };
    // With auto the interface language decides, so zhTW gives zh-TW. An explicit language wins
    // over it, so en under a zhCN interface still gives en-US.
    const Case cases[] = {
        { "auto", "zhTW", "zh-TW" },
        { "auto", "en", "en-US" },
        { "auto", "zhCN", "zh-CN" },
        { "en", "zhCN", "en-US" },
        { "zh-TW", "en", "zh-TW" },
    };
    for (const Case& c : cases) {
        settings.setRecognitionLanguage(c.recognition);
        settings.setAppLanguageRaw(c.app);
        const auto recognizer = make();
        ASSERT_TRUE(recognizer);
        EXPECT_EQ(recognizer->speechLocaleIdentifier(), c.locale) << c.recognition.toStdString() << "/"
                                                                  << c.app.toStdString();
        EXPECT_EQ(recognizer->runtimeProfile().runtimeIdentity, "apple:" + c.locale);
        EXPECT_EQ(recognizer->modelIdentity(), c.locale);
    }
}

TEST_F(AppleRecognizerTest, PhrasesAreSplitAtEverySeparatorInOrder)
{
    // The full-width comma, the semicolon, the line break and the plain comma all separate. The
    // doubled comma and the blanks around the last phrase must leave no empty or padded entry.
    settings.setCustomRecognitionPhrases("预算，Velmora;季度\n,, 周报 ");
    EXPECT_EQ(make()->contextualPhrases(), (QStringList { "预算", "Velmora", "季度", "周报" }));
}

TEST_F(AppleRecognizerTest, TranscriptBecomesTextUntrimmedAndBlankOrFailureBecomesEmpty)
{
    settings.setRecognitionLanguage("en");
    const auto recognizer = make();
    struct Case {
        const char* name;
        std::function<void(velmora::test::ScriptedSpeechRecognizer::Task&)> answer;
        RecognitionOutcome expected;
    };
    const Case cases[] = {
        { "text, past deadline", [](auto& t) { t.deliver("hello there", true); },
            RecognitionOutcome::makeText("hello there") },
        { "blank", [](auto& t) { t.deliver(" \n ", true); }, RecognitionOutcome::empty() },
        { "failure", [](auto& t) { t.fail(3, "broken"); }, RecognitionOutcome::empty() },
    };
    for (const Case& c : cases) {
        // The recognizer is shared by the cases; only the scripted answer is replaced, and each
        // run gets a recording of its own.
        backend.recognizer->onFileTask = c.answer;
        EXPECT_EQ(recognize(*recognizer, writeRecording()), c.expected) << c.name;
    }
}

TEST(AppleRecognizerOnLinux, ReportsUnavailableAndAnswersEmpty)
{
    LinuxSpeechRecognizerBackend backend;
    FakeClock clock;
    QTemporaryDir dir;
    SessionSampleRecorder recorder { dir.filePath("samples"), clock };
    GateFileManager files([] { return AppLanguage::en; });
    const AppleShortDictationRecognizer recognizer("zh-CN", {}, backend, clock, recorder, files);
    EXPECT_FALSE(recognizer.isAvailableForRecognition());
    // The answer must be there after one turn of the event loop, without the clock moving.
    auto task = recognizer.recognize({ "/nonexistent/velmora-session-x.wav", std::nullopt, "r", std::nullopt });
    QCoreApplication::processEvents();
    ASSERT_TRUE(task.isReady());
    EXPECT_EQ(QCoro::waitFor(task), RecognitionOutcome::empty());

    // The same arguments with another backend give the opposite answer, so availability comes from
    // the backend and not from the platform the test runs on.
    ScriptedSpeechBackend scripted;
    EXPECT_TRUE(
        AppleShortDictationRecognizer("zh-CN", {}, scripted, clock, recorder, files).isAvailableForRecognition());
}

} // namespace
