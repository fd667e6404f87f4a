// Real English speech recognised by the dictation's Whisper recogniser, as
// the application makes it from its settings, over the installed
// whisper.cpp programs and Whisper models converted from the model hub's
// checkpoints: the words of each sentence come back, with the recognition
// language set to English and left to the model to detect, on the command
// line and through a warm whisper-server.

#include "RealSpeechPeers.h"
#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/engines/whisper/WhisperBackendPolicy.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "VelmoraTrovik/recognition/WhisperShortDictationRecognizer.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"
#include "VelmoraTrovik/whisperlive/WhisperLiveFixture.h"

#include <algorithm>
#include <ostream>
#include <string>

using namespace velmora;
using velmora::test::freeAddress;
using velmora::test::waitUntil;
using velmora::test::whisperDescendants;

namespace {

using Recognizer = WhisperShortDictationRecognizer;
using PResult = ShortDictationPreparedRecognitionResult;

// A loaded two-core machine may take many times the seconds a recognition
// takes on an idle one.
constexpr int kRecognitionWaitMs = 240000;

template <class T> T await(QCoro::Task<T> task)
{
    EXPECT_TRUE(waitUntil([&] { return task.isReady(); }, kRecognitionWaitMs));
    return QCoro::waitFor(std::move(task));
}

void await(QCoro::Task<> task)
{
    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }, kRecognitionWaitMs));
}

class RealSpeechRecognition : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::optional<test::WhisperPrograms> found = test::installedWhisperPrograms();
        ASSERT_TRUE(found) << "whisper-cli and whisper-server are not installed (looked on the PATH, in "
                              "/usr/local/bin and ~/.local/bin): run bash scripts/install-whisper.sh";
    }

    void TearDown() override
    {
        await(pool.evictAndWait());
        EXPECT_TRUE(waitUntil([] { return whisperDescendants().empty(); }, 30000))
            << whisperDescendants().size() << " whisper process(es) left running";
    }

    // The recogniser the application's factory makes for these settings,
    // with `model` as the model of every tier.
    std::shared_ptr<const Recognizer> make(const QString& model, const QString& recognitionLanguage)
    {
        settings->setRecognitionLanguage(recognitionLanguage);
        WhisperRecognitionServices services;
        services.modelPath = [model](WhisperModelTier) { return model; };
        services.isModelUsable = [](WhisperModelTier) { return true; };
        services.backendPolicy = &backendPolicy;
        services.files = &files;
        services.environment.pool = &pool;
        services.environment.scheduler = &scheduler;
        services.environment.sampleRecorder = &recorder;
        services.environment.clock = &Clock::system();
        services.environment.tasks = &tasks;
        services.environment.makePersistentSession = [this] {
            return std::make_shared<WhisperPersistentSession>(
                Clock::system(), http, WhisperPersistentSession::kDrainTimeout, &freeAddress);
        };
        // The application's lookup of whisper-cli, in the home the programs
        // are installed in.
        const test::ScopedHome home(test::startedHome());
        const WhisperShortDictationRecognizerFactory factory(services);
        return std::dynamic_pointer_cast<const Recognizer>(factory.makeRecognizer(*settings));
    }

    // The health probes' client; outlives every session of a test.
    HttpClient http { Clock::system() };
    QTemporaryDir dir;
    test::SettingsTestStore settingsStore;
    std::unique_ptr<AppSettings> settings = settingsStore.makeSettings();
    WhisperBackendPolicy backendPolicy;
    GateFileManager files { [] { return AppLanguage::en; } };
    // Holds the recogniser's detached work; outlives the recogniser.
    TaskKeeper tasks;
    LocalHeavyTaskScheduler scheduler { Clock::system() };
    ShortDictationWarmRecognizerPool pool { 600, false, Clock::system() };
    SessionSampleRecorder recorder { dir.filePath(QStringLiteral("samples")), Clock::system() };
};

} // namespace

namespace {

// One sentence recognised: its clip, the model, the recognition language
// setting and the road it goes by.
struct SpokenCase {
    enum class Road { commandLine, warmServer };
    const char* clip;
    const char* model;
    const char* language;
    Road road;
};

void PrintTo(const SpokenCase& c, std::ostream* out)
{
    *out << c.clip << " " << c.model << " language=" << c.language
         << (c.road == SpokenCase::Road::warmServer ? " warm server" : " command line");
}

std::string caseName(const ::testing::TestParamInfo<SpokenCase>& info)
{
    std::string name = std::string(info.param.clip) + "_" + info.param.model + "_" + info.param.language
        + (info.param.road == SpokenCase::Road::warmServer ? "_warmServer" : "_commandLine");
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

class RealSpeechSentence : public RealSpeechRecognition, public ::testing::WithParamInterface<SpokenCase> { };

} // namespace

TEST_P(RealSpeechSentence, comesBackWithItsWordsWhateverTheLanguageSetting)
{
    const SpokenCase& c = GetParam();
    const std::optional<test::SpokenClip> clip = test::spokenClip(QString::fromLatin1(c.clip));
    const QString model = test::realWhisperModel(QString::fromLatin1(c.model));
    ASSERT_TRUE(clip && !model.isEmpty());
    const auto recognizer = make(model, QString::fromLatin1(c.language));
    ASSERT_TRUE(recognizer);
    ASSERT_EQ(recognizer->whisperLanguageCode(), QString::fromLatin1(c.language));
    ASSERT_TRUE(recognizer->isRuntimeInstalled());
    const ShortDictationRecognitionRequest request { clip->path, std::nullopt, QStringLiteral("req-real-speech"),
        std::nullopt };

    RecognitionOutcome outcome;
    if (c.road == SpokenCase::Road::commandLine) {
        outcome = await(recognizer->recognize(request));
        EXPECT_EQ(test::countNamed(whisperDescendants(), QStringLiteral("whisper-server")), 0);
    } else {
        PreparedSessionPtr lease = recognizer->makePreparedRecognitionSession();
        ASSERT_TRUE(lease) << "no warm session: the app found no whisper-server beside whisper-cli";
        lease->warmUp();
        ASSERT_TRUE(waitUntil([&] { return lease->isReadyForRecognition(); }, kRecognitionWaitMs));
        const PResult answered = await(lease->recognize(request));
        ASSERT_EQ(answered.kind, PResult::Kind::terminal);
        outcome = answered.outcome;
        await(lease->finishRecognition(false));
    }

    ASSERT_EQ(outcome.kind, RecognitionOutcome::Kind::text) << clip->sentence.text.toStdString();
    EXPECT_EQ(test::missingKeywords(clip->sentence.keywords, outcome.text), QStringList())
        << "said: " << clip->sentence.text.toStdString() << "\nheard: " << outcome.text.toStdString();
}

// The tiny model hears piper's voice well; espeak-ng's is harder, and only
// the base model gets all of its words.
INSTANTIATE_TEST_SUITE_P(Clips, RealSpeechSentence,
    ::testing::Values(SpokenCase { "library-piper", "tiny", "en", SpokenCase::Road::commandLine },
        SpokenCase { "library-piper", "tiny", "auto", SpokenCase::Road::commandLine },
        SpokenCase { "garden-piper", "tiny", "en", SpokenCase::Road::commandLine },
        SpokenCase { "garden-piper", "tiny", "auto", SpokenCase::Road::commandLine },
        SpokenCase { "train-espeak", "base", "en", SpokenCase::Road::commandLine },
        SpokenCase { "train-espeak", "base", "auto", SpokenCase::Road::commandLine },
        SpokenCase { "garden-piper", "tiny", "en", SpokenCase::Road::warmServer },
        SpokenCase { "library-piper", "tiny", "auto", SpokenCase::Road::warmServer }),
    caseName);

// The checks above are only as good as the word matching they use.
TEST(RealSpeechWords, KeywordsAndWordErrorRateIgnoreCaseAndPunctuationButNotWords)
{
    EXPECT_EQ(test::normalisedWords(QStringLiteral("Sunday, the children's $4,000 — O'Neil!")),
        (QStringList { "sunday", "the", "children's", "4000", "o'neil" }));
    EXPECT_EQ(test::missingKeywords({ "sunday", "garden" }, QStringLiteral("Every SUNDAY.")),
        QStringList { "garden" });
    // "sunflower" is not "sunflowers".
    EXPECT_EQ(test::missingKeywords({ "sunflowers" }, QStringLiteral("some sunflower")),
        QStringList { "sunflowers" });
    EXPECT_DOUBLE_EQ(test::wordErrorRate(QStringLiteral("The cat sat."), QStringLiteral("the cat sat")), 0);
    // One substitution and one deletion in four words.
    EXPECT_DOUBLE_EQ(
        test::wordErrorRate(QStringLiteral("a quick brown fox"), QStringLiteral("a quack fox")), 0.5);
    // One insertion.
    EXPECT_DOUBLE_EQ(
        test::wordErrorRate(QStringLiteral("hello world"), QStringLiteral("hello big world")), 0.5);
}

// The sentence score of the file import's cases: a dropped sentence is lost
// even where the words around it are heard, a sentence with one word misheard
// is not, and a sentence cut at its start has its edge unheard.
TEST(RealSpeechWords, ASessionScoreAlignsTheTextToEachSentence)
{
    const auto said = [](const char* text) { return test::SpokenSentence { QString::fromUtf8(text), {}, {}, 0, 0 }; };
    const std::vector<test::SpokenSentence> sentences { said("Please ship the order today."),
        said("The truck is late again."), said("Call the driver now."), said("We close at five.") };
    const test::SessionScore score = test::scoreAgainst(
        sentences, QStringLiteral("ship the order today. The truck is lame again. We close at five."));
    EXPECT_EQ(score.lostSentences, std::vector<int> { 2 });
    EXPECT_EQ(score.edgesHeard, (std::vector<bool> { false, true, false, true }));
    // "please", "late" and the four words of the third sentence, of 18.
    EXPECT_NEAR(score.wordErrorRate, 6.0 / 18, 1e-9);
    EXPECT_EQ(test::scoreAgainst(sentences, QString()).lostSentences, (std::vector<int> { 0, 1, 2, 3 }));
}
