/*
 * Checks how the Whisper recognizer is built from settings, when it is available and how its two
 * routes run. On the warm route it leases a session from the pool under a key made of files,
 * model, language and prompt. On the cold route it clears an idle session out of the pool, waits
 * for that server to exit and then runs the command-line tool. Notes about a cold run go through
 * the sample recorder into meta.json, which tests read back after a flush. Tests that lease a
 * session finish it or leave it idle, and the teardown evicts what remains.
 */
#include "VelmoraTrovik/recognition/WhisperShortDictationRecognizer.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "WhisperRuntimeFixture.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace velmora;
using velmora::test::ModelProcessMonitor;
using velmora::test::waitUntil;
using Recognizer = WhisperShortDictationRecognizer;
using Key = ShortDictationWarmRecognizerPool::Key;
using PResult = ShortDictationPreparedRecognitionResult;

namespace {

// Numbering starts at 1, so the last phrase carries the count: with 32 phrases the list ends in
// 词32.
QStringList numberedPhrases(int count)
{
    QStringList phrases;
    for (int i = 1; i <= count; ++i)
        phrases << QStringLiteral("词%1").arg(i);
    return phrases;
}

// What the recogniser under test finds on disk.
struct Options {
    // The defaults describe a complete installation without phrases, so a test names only what
    // differs.
    bool modelAvailable = true;
    bool hasTool = true;
    bool hasServer = true;
    QStringList phrases;
};

Options found(bool modelAvailable, bool hasTool, bool hasServer)
{
    Options options;
    options.modelAvailable = modelAvailable;
    options.hasTool = hasTool;
    options.hasServer = hasServer;
    return options;
}

Options withPhrases(QStringList phrases)
{
    Options options;
    options.phrases = std::move(phrases);
    return options;
}

class WhisperRecognizerTest : public test::WhisperRuntimeFixture {
protected:
    // The pool owns the idle sessions here, so evicting it is what stops a server left warm. The
    // wait comes before the processes are counted.
    void TearDown() override
    {
        await(pool.evictAndWait());
        EXPECT_TRUE(waitUntil([&] { return monitor.liveCount() == 0; }));
    }

    // Builds a recognizer whose view of the disk is set by the options, while the pool, scheduler
    // and recorder are shared by the whole test. Two recognizers made in one test therefore
    // compete for the same warm session.
    std::shared_ptr<Recognizer> make(Options options = Options())
    {
        WhisperService s = service();
        if (!options.hasTool)
            s.binaryPathProvider = [] { return std::optional<QString>(); };
        Recognizer::Environment environment;
        environment.pool = &pool;
        environment.scheduler = &scheduler;
        environment.sampleRecorder = &recorder;
        environment.clock = &Clock::system();
        environment.tasks = &tasks;
        const QString serverPath = server;
        // Ignores the tool path it is asked about and answers from the option, so a missing server
        // can be tested while the file itself stays on disk.
        environment.resolveServer = [serverPath, hasServer = options.hasServer](const QString&) {
            return hasServer ? std::optional<QString>(serverPath) : std::nullopt;
        };
        // Counts helpers when they are really built, which shows whether a lease alone already
        // caused session work.
        environment.makePersistentSession = [this] {
            ++helpersMade;
            return makeHelper();
        };
        // Copied out so that the lambda owns its value; the options parameter ends with this call,
        // but the recognizer asks again later.
        const bool available = options.modelAvailable;
        return std::make_shared<Recognizer>(
            WhisperModelTier::small, model(), [available] { return available; }, QStringLiteral("zh"),
            options.phrases, s, environment);
    }

    // A sample folder the recorder writes notes into.
    QString sampleDirectory()
    {
        const QString path = dir.path() + QStringLiteral("/sample");
        QDir().mkpath(path);
        // The path is the same on each call, so writing an empty object also wipes the notes of an
        // earlier case.
        writeFile(path + QStringLiteral("/meta.json"), "{}");
        return path;
    }
    QJsonObject notes(const QString& sample)
    {
        // The recorder may still have writes pending, so they are flushed before the file is read.
        // An unreadable file gives an empty object, and looking up a value in it is harmless.
        recorder.flushPendingIO();
        QCoreApplication::processEvents();
        QFile file(sample + QStringLiteral("/meta.json"));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                              : QJsonObject();
    }

    // The sample folder is optional; without one the request names no place for notes. No deadline
    // is set, and tests that need one fill it in.
    ShortDictationRecognitionRequest request(std::optional<QString> sample = std::nullopt) const
    {
        return { audio(), std::move(sample), QStringLiteral("req-1"), std::nullopt };
    }

    // Leaves a warm, idle Whisper session in the pool, its server loaded.
    void leaveIdleWarmSession(const Recognizer& recognizer)
    {
        // The steps depend on their order: the server must be ready before the lease is finished,
        // and finishing with true is what leaves the session in the pool. The lease ends with this
        // function, but by then the session has been handed back.
        PreparedSessionPtr lease = recognizer.makePreparedRecognitionSession();
        ASSERT_TRUE(lease);
        lease->warmUp();
        ASSERT_TRUE(waitUntil([&] { return lease->isReadyForRecognition(); }));
        await(lease->finishRecognition(true));
        ASSERT_TRUE(pool.hasPooledEntry());
        ASSERT_EQ(monitor.liveCount(), 1);
    }

    // The temporary folder belongs to the base class, so it already exists when this initializer
    // uses its path.
    SessionSampleRecorder recorder { dir.path() + QStringLiteral("/samples"), Clock::system() };
    ModelProcessMonitor monitor { bin() };
    int helpersMade = 0;
};

} // namespace

TEST(WhisperRecognizerFactoryTest, ReadsTierLanguageAndPhrasesOnce)
{
    struct Case {
        const char* tier;
        const char* recognitionLanguage;
        const char* appLanguage;
        const char* fileName;
        const char* code;
    };
    // An unknown tier falls back to small. Chinese variants shorten to zh, en-GB to en, and auto
    // stays auto. The app language is deliberately at odds with the recognition language: en-GB
    // beside zhCN still gives en, so only the recognition language decides.
    const Case cases[] = {
        { "no-such-tier", "zh-CN", "en", "ggml-small.bin", "zh" },
        { "largeV3Turbo", "zh-TW", "en", "ggml-large-v3-turbo.bin", "zh" },
        { "medium", "en-GB", "zhCN", "ggml-medium.bin", "en" },
        { "largeV3", "auto", "zhTW", "ggml-large-v3.bin", "auto" },
        { "small", "auto", "en", "ggml-small.bin", "auto" },
    };
    QTemporaryDir dir;
    UserDefaults defaults { dir.filePath(QStringLiteral("defaults.json")), Clock::system() };
    AppSettings settings { defaults };
    GateFileManager files([] { return AppLanguage::en; });
    const WhisperModelManager models(dir.filePath(QStringLiteral("models")), &WhisperModelManager::defaultIdentity,
        WhisperModelManager::Environment::standard([] { return AppLanguage::en; }, Clock::system(), files));
    // The factory is given the address of this policy, as it is of the file manager and the clock,
    // so these locals are declared before it and outlive it.
    WhisperBackendPolicy backendPolicy;
    WhisperRecognitionServices services;
    services.modelPath = [&models](WhisperModelTier tier) { return models.modelPath(tier); };
    // No model is usable here, which shows that making a recognizer does not depend on one being
    // installed.
    services.isModelUsable = [](WhisperModelTier) { return false; };
    services.backendPolicy = &backendPolicy;
    services.environment.clock = &Clock::system();
    HttpClient http(Clock::system());
    services.environment.makePersistentSession
        = [&http] { return std::make_shared<WhisperPersistentSession>(Clock::system(), http); };
    services.files = &files;
    const WhisperShortDictationRecognizerFactory factory(std::move(services));
    EXPECT_EQ(factory.identifier(), QStringLiteral("whisper"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tier);
        settings.setWhisperModelTierStorage(QString::fromUtf8(c.tier));
        settings.setRecognitionLanguage(QString::fromUtf8(c.recognitionLanguage));
        settings.setAppLanguageRaw(QString::fromUtf8(c.appLanguage));
        // Mixes a full-width comma, a semicolon, a line break and plain commas. Empty pieces
        // between separators are dropped and the blanks around the last phrase trimmed, which
        // leaves four phrases.
        settings.setCustomRecognitionPhrases(QStringLiteral("预算，Velmora;季度\n,, 周报 "));
        const auto made = std::dynamic_pointer_cast<const Recognizer>(factory.makeRecognizer(settings));
        ASSERT_TRUE(made);
        // Changed after the recognizer was made. The four earlier phrases must remain, since the
        // settings are read once at creation.
        settings.setCustomRecognitionPhrases(QStringLiteral("later"));
        EXPECT_EQ(made->modelIdentity(), QString::fromUtf8(c.fileName));
        EXPECT_EQ(QFileInfo(made->modelPath()).fileName(), QString::fromUtf8(c.fileName));
        EXPECT_EQ(made->whisperLanguageCode(), QString::fromUtf8(c.code));
        EXPECT_EQ(made->contextualPhrases(),
            (QStringList { QStringLiteral("预算"), QStringLiteral("Velmora"), QStringLiteral("季度"),
                QStringLiteral("周报") }));
    }
}

TEST(WhisperRecognizerValuesTest, PromptTakesTheFirst32PhrasesJoinedByAFullWidthComma)
{
    // Without phrases there is no prompt at all, which is different from an empty one.
    EXPECT_EQ(Recognizer::initialPrompt({}), std::nullopt);
    EXPECT_EQ(Recognizer::initialPrompt({ QStringLiteral("a") }), QStringLiteral("a"));
    // Of 40 phrases the first 32 are kept, so the text ends in 词32 and 词33 to 词40 are left out.
    const std::optional<QString> prompt = Recognizer::initialPrompt(numberedPhrases(40));
    ASSERT_TRUE(prompt);
    EXPECT_EQ(*prompt, numberedPhrases(32).join(QStringLiteral("，")));
    EXPECT_TRUE(prompt->endsWith(QStringLiteral("，词32")));
}

TEST(WhisperRecognizerValuesTest, PeakEstimateIsTheModelSizeTimesOnePointThreeTruncated)
{
    QTemporaryDir dir;
    const struct {
        qint64 size;
        std::optional<quint64> expected;
    } cases[] = { { 1000, 1300 }, { 7, 9 }, { 0, 0 } };
    // 7 bytes times 1.3 is 9.1, cut down to 9. An empty file gives an estimate of 0, while a file
    // that does not exist gives none at all.
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("m%1").arg(c.size));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(c.size, 'x'));
        // Closing writes out buffered bytes; before that the size on disk could be too small.
        file.close();
        EXPECT_EQ(Recognizer::estimatedPeakResidentBytes(path), c.expected) << c.size;
    }
    EXPECT_EQ(Recognizer::estimatedPeakResidentBytes(dir.filePath(QStringLiteral("gone"))), std::nullopt);
}

TEST_F(WhisperRecognizerTest, AnswersTheRecognizerContract)
{
    const auto recognizer = make();
    EXPECT_EQ(recognizer->identifier(), QStringLiteral("whisper"));
    EXPECT_EQ(recognizer->modelIdentity(), QStringLiteral("ggml-small.bin"));
    EXPECT_EQ(recognizer->runtimeProfile(),
        (RecognitionRuntimeProfile { QStringLiteral("whisper:ggml-small.bin"),
            RecognitionRuntimeResourceType::localHeavyModel, 180.0, std::nullopt, false }));
    EXPECT_EQ(recognizer->recognitionTimeLimit(), std::nullopt);
    EXPECT_EQ(recognizer->binaryPath(), cli);
}

TEST_F(WhisperRecognizerTest, AvailabilityAndWarmSessionsNeedModelToolAndServer)
{
    struct Case {
        const char* name;
        Options options;
        bool available;
        bool session;
        bool runtimeInstalled;
    };
    // The last case separates the two routes: without a server the cold run is still possible, so
    // the recognizer is available but offers no warm session. The second shows that an unusable
    // model does not make the runtime count as missing.
    const Case cases[] = {
        { "everything there", found(true, true, true), true, true, true },
        { "model not usable", found(false, true, true), false, false, true },
        { "no tool", found(true, false, true), false, false, false },
        { "neither model nor tool", found(false, false, true), false, false, false },
        { "no server beside the tool", found(true, true, false), true, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto recognizer = make(c.options);
        EXPECT_EQ(recognizer->isAvailableForRecognition(), c.available);
        EXPECT_EQ(recognizer->isRuntimeInstalled(), c.runtimeInstalled);
        // The pool lends one session at a time, so a lease left unfinished here would make the
        // next case receive null for the wrong reason.
        PreparedSessionPtr lease = recognizer->makePreparedRecognitionSession();
        EXPECT_EQ(lease != nullptr, c.session);
        if (lease)
            await(lease->finishRecognition(false));
    }
    // Leases were handed out and finished without a warm-up or recognition, so no helper was ever
    // needed.
    EXPECT_EQ(helpersMade, 0);
}

TEST_F(WhisperRecognizerTest, PoolKeyNamesRuntimeFilesModelLanguagePromptAndVersion)
{
    // More phrases than the prompt takes. The key holds the shortened prompt, so a change from the
    // 33rd phrase on would not cost a reload.
    const auto recognizer = make(withPhrases(numberedPhrases(40)));
    const std::optional<Key> key = recognizer->preparedSessionKey();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->engine, QStringLiteral("whisper"));
    EXPECT_EQ(key->modelPath, model());
    // A null character cannot occur in a file path, so it separates the fields without clashing
    // with the paths inside the file identities.
    const QStringList fields = key->runtimeConfiguration.split(QChar(u'\0'));
    EXPECT_EQ(fields,
        (QStringList { Key::fileIdentity(cli), Key::fileIdentity(server), Key::fileIdentity(model()),
            QStringLiteral("zh"), numberedPhrases(32).join(QStringLiteral("，")),
            QStringLiteral("short-json-nfa-v2") }));

    const std::optional<Key> bare = make()->preparedSessionKey();
    ASSERT_TRUE(bare);
    // The prompt keeps its place as an empty field, so there are still six fields and the ones
    // after it do not shift.
    EXPECT_EQ(bare->runtimeConfiguration.split(QChar(u'\0')).value(4), QString());
    EXPECT_EQ(bare->runtimeConfiguration.split(QChar(u'\0')).size(), 6);

    // A changed model file is another key.
    scriptServer("answer=200 " + timedAnswer("changed model"));
    // Path, language and prompt are the same as before; only the identity of a rewritten file
    // differs, and that is enough to keep the old warm session from being reused.
    EXPECT_NE(make()->preparedSessionKey(), bare);
}

TEST_F(WhisperRecognizerTest, MissingModelOrRecordingFailsWithANoteAndLeavesThePoolAlone)
{
    const auto warm = make();
    // Leaves a warm server as a witness: if a failing request touched the pool, this session would
    // be gone at the end.
    leaveIdleWarmSession(*warm);
    const QString sample = sampleDirectory();

    EXPECT_EQ(
        await(make(found(false, true, true))->recognize(request(sample))), RecognitionOutcome::failed());
    EXPECT_EQ(notes(sample).value(u"whisperSkip").toString(), QStringLiteral("model-missing"));

    // Uses the recognizer whose model is present, so the missing recording is the only reason left
    // to fail. Its note replaces the earlier one under the same name.
    ShortDictationRecognitionRequest gone = request(sample);
    gone.audioFilePath = dir.path() + QStringLiteral("/gone.wav");
    EXPECT_EQ(await(warm->recognize(gone)), RecognitionOutcome::failed());
    EXPECT_EQ(notes(sample).value(u"whisperSkip").toString(), QStringLiteral("audio-missing"));

    // Both checks must come before the pool is cleared, otherwise a request that cannot run would
    // cost the next one its warm session.
    EXPECT_TRUE(pool.hasPooledEntry());
    EXPECT_EQ(monitor.liveCount(), 1);
    EXPECT_TRUE(cliRuns().empty());
}

TEST_F(WhisperRecognizerTest, ColdRunWaitsForTheIdleWarmServerToExitBeforeTheCommandLine)
{
    const auto recognizer = make(withPhrases({ QStringLiteral("预算"), QStringLiteral("周报") }));
    leaveIdleWarmSession(*recognizer);
    scriptCli("  cold text ", 0, "0.3");
    const QString sample = sampleDirectory();

    EXPECT_EQ(await(recognizer->recognize(request(sample))),
        RecognitionOutcome::makeText(QStringLiteral("cold text")));
    EXPECT_FALSE(pool.hasPooledEntry());
    // Had the command line started while the warm server was still running, the monitor would have
    // seen two model processes at once.
    EXPECT_EQ(monitor.maximum(), 1);
    const std::vector<QStringList> runs = cliRuns();
    ASSERT_EQ(runs.size(), 1u);
    const QStringList& args = runs.front();
    // Reads the argument that follows each flag. For a missing flag indexOf gives -1, so the
    // lookup falls on the first argument instead of outside the list.
    EXPECT_EQ(args.value(args.indexOf(QStringLiteral("-m")) + 1), model());
    EXPECT_EQ(args.value(args.indexOf(QStringLiteral("-l")) + 1), QStringLiteral("zh"));
    EXPECT_EQ(args.value(args.indexOf(QStringLiteral("--prompt")) + 1), QStringLiteral("预算，周报"));

    const QJsonObject noted = notes(sample);
    EXPECT_EQ(noted.value(u"whisperRequestedBackend").toString(), QStringLiteral("cpu"));
    EXPECT_EQ(noted.value(u"whisperBackendProfile").toString(), QStringLiteral("unavailable"));
    EXPECT_TRUE(noted.value(u"whisperBackendSelectionReason").isString());
    EXPECT_TRUE(noted.value(u"whisperBackendSelectionMs").isDouble());
    // The default is true, so a note that was never written fails the check instead of passing as
    // false.
    EXPECT_EQ(noted.value(u"whisperCPUFallback").toBool(true), false);
    EXPECT_FALSE(noted.contains(u"whisperFailureKind"));
}

TEST_F(WhisperRecognizerTest, ColdOutcomesFollowTheTranscription)
{
    struct Case {
        const char* name;
        QByteArray text;
        int exitCode;
        RecognitionOutcome expected;
        const char* failureKind;
    };
    // An exit code of 2 outweighs the text: "half" was printed, yet the outcome is failed and a
    // failure kind is noted. Exit code 0 without text counts as silence and leaves no such note.
    const Case cases[] = {
        { "no speech", "", 0, RecognitionOutcome::empty(), nullptr },
        { "tool fails", "half", 2, RecognitionOutcome::failed(), "other" },
    };
    const auto recognizer = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scriptCli(c.text, c.exitCode);
        // Also resets the notes, so a failure kind from one case cannot show up in another.
        const QString sample = sampleDirectory();
        ShortDictationRecognitionRequest late = request(sample);
        // The cold path never answers a timeout.
        late.deadlineUptime = 0;
        EXPECT_EQ(await(recognizer->recognize(late)), c.expected);
        const QJsonObject noted = notes(sample);
        if (c.failureKind)
            EXPECT_EQ(noted.value(u"whisperFailureKind").toString(), QString::fromUtf8(c.failureKind));
        else
            EXPECT_FALSE(noted.contains(u"whisperFailureKind"));
    }
}

TEST_F(WhisperRecognizerTest, LeaseRunsAWarmSessionWithTheRecognizersSettings)
{
    const auto recognizer = make(withPhrases({ QStringLiteral("季度") }));
    PreparedSessionPtr lease = recognizer->makePreparedRecognitionSession();
    ASSERT_TRUE(lease);
    // The estimate is known from the model file alone, before a server or helper has been started.
    EXPECT_EQ(lease->estimatedPeakResidentBytes(), Recognizer::estimatedPeakResidentBytes(model()));
    // The pool lends one session at a time.
    EXPECT_EQ(recognizer->makePreparedRecognitionSession(), nullptr);

    lease->warmUp();
    ASSERT_TRUE(waitUntil([&] { return lease->isReadyForRecognition(); }));
    EXPECT_EQ(await(lease->recognize(request())),
        PResult::terminal(RecognitionOutcome::makeText(QStringLiteral("from the server"))));
    // The request body is checked as text to show that the recognizer's own phrases and language
    // reached the server through the pool.
    const QStringList bodies = serverRequests();
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_TRUE(bodies.front().contains(QStringLiteral("季度")));
    // In a multipart form a blank line separates the part's header from its value, so this matches
    // the whole value zh and not just a word that contains it.
    EXPECT_TRUE(bodies.front().contains(QStringLiteral("name=\"language\"\r\n\r\nzh\r\n")));
    EXPECT_EQ(helpersMade, 1);
    EXPECT_EQ(serverLaunches(), 1);

    // Passing false ends a healthy session as well, and the server has already exited when the
    // task completes.
    await(lease->finishRecognition(false));
    EXPECT_EQ(monitor.liveCount(), 0);
    EXPECT_EQ(monitor.maximum(), 1);
    EXPECT_TRUE(cliRuns().empty());
}
