#include "QwenRecognitionFakes.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/speech/SpeechRecognizerBackend.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/recognition/QwenShortDictationPreparedAdmission.h"
#include "VelmoraTrovik/recognition/QwenShortDictationPreparedResultMapper.h"
#include "VelmoraTrovik/recognition/QwenShortDictationRecognizer.h"
#include "VelmoraTrovik/recognition/ShortDictationRecognizerRegistry.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "support/FakeClock.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::test::FakeClock;
using velmora::test::FakeLiveAsr;
using velmora::test::FakeQwenPrograms;
using PResult = ShortDictationPreparedRecognitionResult;
using Live = QwenLiveAsr::TranscribeResult;

namespace {

QString outputPath(const QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--output-path"));
    if (at >= 0 && at + 1 < arguments.size())
        return arguments[at + 1];
    // Without a language the script runs; its fifth argument is the text path.
    if (arguments.value(0) == QStringLiteral("-c") && arguments.size() > 5)
        return arguments[5].chopped(4);
    return QString();
}

class QwenTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    GateFileManager files { [] { return AppLanguage::en; } };
    FakeClock clock;
    QwenShortDictationPreparedAdmission admission { clock };
    ShortDictationWarmRecognizerPool pool { 60, false, clock };
    LocalHeavyTaskScheduler scheduler { clock };
    SessionSampleRecorder recorder { dir.filePath(QStringLiteral("samples")), clock };
    std::optional<QString> python = QStringLiteral("/opt/qwen/bin/python");
    std::map<QwenAsrModelVariant, QString> installed;
    std::vector<QwenAsrModelVariant> modelLookups;

    struct Run {
        QString binary;
        QStringList arguments;
        double timeout = 0;
    };
    std::vector<Run> runs;
    // What the fake one-shot run does; by default it writes `oneShotText`.
    QString oneShotText = QStringLiteral("  recognised text ");
    std::function<Result<std::optional<QString>>(const Run&)> runAnswer;
    // Set to run real child processes instead; they take turns in `active`.
    bool realProcesses = false;
    ActiveQwenProcess active;

    std::optional<QString> helperProgram;
    std::vector<std::shared_ptr<FakeLiveAsr>> helpers;

    void SetUp() override { installed[QwenAsrModelVariant::full] = makeModel(QStringLiteral("Qwen3-ASR-1.7B")); }

    QString makeModel(const QString& name)
    {
        QDir(dir.path()).mkpath(name);
        QFile weights(dir.filePath(name + QStringLiteral("/model.safetensors")));
        EXPECT_TRUE(weights.open(QIODevice::WriteOnly));
        weights.write(QByteArray(1000, 'w'));
        return dir.filePath(name);
    }

    QwenRecognitionServices services()
    {
        QwenRecognitionServices s;
        s.clock = &clock;
        s.files = &files;
        s.admission = &admission;
        s.pool = &pool;
        s.scheduler = &scheduler;
        s.sampleRecorder = &recorder;
        s.resolvePython = [this] { return python; };
        s.firstUsablePath = [this](QwenAsrModelVariant variant) -> std::optional<QString> {
            modelLookups.push_back(variant);
            auto it = installed.find(variant);
            return it == installed.end() ? std::nullopt : std::optional(it->second);
        };
        s.runProcess = [this](QString binary, QStringList arguments, double timeout,
                           CancellationToken cancel) -> QCoro::Task<Result<std::optional<QString>>> {
            runs.push_back({ binary, arguments, timeout });
            if (realProcesses) {
                auto running = QwenAsrService::runProcessCancellable(binary, arguments, timeout, active, cancel, Clock::system());
                co_return co_await std::move(running);
            }
            if (runAnswer)
                co_return runAnswer(runs.back());
            QFile out(outputPath(arguments) + QStringLiteral(".txt"));
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(oneShotText.toUtf8());
            co_return std::optional<QString>(QString());
        };
        s.makeLiveAsr = [this](QwenLiveAsr::Configuration) -> std::shared_ptr<QwenLiveAsr> {
            if (!helperProgram)
                return nullptr;
            auto helper = std::make_shared<FakeLiveAsr>(*helperProgram, clock);
            helpers.push_back(helper);
            return helper;
        };
        return s;
    }

    QwenShortDictationRecognizer recognizer(RecognitionLanguage language = RecognitionLanguage::automatic,
        QStringList phrases = {}, QwenAsrModelVariant variant = QwenAsrModelVariant::full)
    {
        return QwenShortDictationRecognizer(variant, language, std::move(phrases), services());
    }

    QString audio() { return test::writeDictationAudio(QDir(dir.path()), "RIFF"); }
    QString sampleDirectory() { return test::makeSampleDirectory(QDir(dir.path())); }

    QJsonObject meta()
    {
        recorder.flushPendingIO();
        QFile file(dir.filePath(QStringLiteral("sample/meta.json")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    QString events()
    {
        recorder.flushPendingIO();
        QFile file(dir.filePath(QStringLiteral("sample/events.jsonl")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    ShortDictationRecognitionRequest request(std::optional<double> deadline = std::nullopt)
    {
        return { audio(), sampleDirectory(), QStringLiteral("req-1"), deadline };
    }

    // Runs the event loop (child processes included) until the task is done;
    // the fake clock only moves where a test moves it.
    template <class T> T wait(QCoro::Task<T> task)
    {
        EXPECT_TRUE(test::waitUntil([&] { return task.isReady(); }));
        return QCoro::waitFor(std::move(task));
    }
    void wait(QCoro::Task<> task)
    {
        ASSERT_TRUE(test::waitUntil([&] { return task.isReady(); }));
    }
};

} // namespace

TEST(QwenShortDictationPreparedResultMapper, MapsEveryHelperAnswer)
{
    const auto text = [](const char* t, bool hitLimit) {
        return Live::makeText(velmora::test::candidateOf(QString::fromUtf8(t)), hitLimit);
    };
    struct Case {
        const char* name;
        Live answer;
        bool deadlineExpired;
        PResult expected;
    };
    const Case cases[] = {
        { "text cut at the token limit", text("almost everything", true), false, PResult::fallbackRequired() },
        { "plain text", text("你好", false), false, PResult::terminal(RecognitionOutcome::makeText("你好")) },
        { "line ends", text("one\r\ntwo\r", false), false, PResult::terminal(RecognitionOutcome::makeText("one\ntwo")) },
        { "language header", text("language Chinese<asr_text>你好", false), false,
            PResult::terminal(RecognitionOutcome::makeText("你好")) },
        { "only blanks and markers", text(" \n<asr_text> ", false), false,
            PResult::terminal(RecognitionOutcome::empty()) },
        { "empty", Live::of(Live::Kind::empty), false, PResult::terminal(RecognitionOutcome::empty()) },
        { "inference failure", Live::of(Live::Kind::inferenceFailure), false,
            PResult::terminal(RecognitionOutcome::failed()) },
        { "abnormal output", Live::of(Live::Kind::abnormalOutput), false,
            PResult::terminal(RecognitionOutcome::failed()) },
        { "transport failure with time left", Live::of(Live::Kind::transportFailure), false,
            PResult::fallbackRequired() },
        { "transport failure after the deadline", Live::of(Live::Kind::transportFailure), true,
            PResult::terminal(RecognitionOutcome::timeout()) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(QwenShortDictationPreparedResultMapper::map(c.answer, c.deadlineExpired), c.expected) << c.name;
}

TEST_F(QwenTest, LanguageContextAndIdentityFollowTheSettingsSnapshot)
{
    struct LanguageCase {
        RecognitionLanguage language;
        std::optional<QString> name;
    };
    for (const LanguageCase& c : { LanguageCase { RecognitionLanguage::automatic, std::nullopt },
             LanguageCase { RecognitionLanguage::zhCN, QStringLiteral("Chinese") },
             LanguageCase { RecognitionLanguage::zhTW, QStringLiteral("Chinese") },
             LanguageCase { RecognitionLanguage::en, QStringLiteral("English") } })
        EXPECT_EQ(recognizer(c.language).languageName(), c.name);

    QStringList forty;
    for (int i = 0; i < 40; ++i)
        forty << QStringLiteral("p%1").arg(i);
    const auto withPhrases = recognizer(RecognitionLanguage::en, forty);
    ASSERT_TRUE(withPhrases.context());
    EXPECT_EQ(withPhrases.context()->split(QChar(0xFF0C)), forty.mid(0, 32));
    EXPECT_EQ(recognizer().context(), std::nullopt);
    EXPECT_TRUE(recognizer().poolKey().runtimeConfiguration.split(QChar(0))[3].isEmpty());
    EXPECT_EQ(recognizer().poolKey(), recognizer().poolKey()) << "unchanged settings reuse the warm session";
    EXPECT_NE(recognizer().poolKey(), withPhrases.poolKey());

    const auto ready = recognizer();
    EXPECT_TRUE(ready.isAvailableForRecognition());
    EXPECT_EQ(ready.modelIdentity(), QStringLiteral("Qwen3-ASR-1.7B"));
    EXPECT_EQ(ready.runtimeProfile(),
        (RecognitionRuntimeProfile { QStringLiteral("qwen3Asr:Qwen3-ASR-1.7B"),
            RecognitionRuntimeResourceType::localHeavyModel, 180.0, std::nullopt, true }));

    modelLookups.clear();
    const auto q4 = recognizer(RecognitionLanguage::automatic, {}, QwenAsrModelVariant::q4);
    EXPECT_EQ(modelLookups, std::vector { QwenAsrModelVariant::q4 }) << "no other variant is tried";
    EXPECT_FALSE(q4.isAvailableForRecognition());
    EXPECT_EQ(q4.modelIdentity(), QStringLiteral("unavailable:q4"));
    EXPECT_EQ(q4.makePreparedRecognitionSession(), nullptr);

    python.reset();
    EXPECT_FALSE(recognizer().isAvailableForRecognition());
}

TEST_F(QwenTest, FactoryReadsVariantLanguageAndPhrasesOnce)
{
    UserDefaults defaults { dir.filePath(QStringLiteral("defaults.json")), Clock::system() };
    AppSettings settings { defaults };
    QwenShortDictationRecognizerFactory factory { services() };
    EXPECT_EQ(factory.identifier(), QStringLiteral("qwen3Asr"));

    struct Case {
        QString stored;
        QwenAsrModelVariant expected;
    };
    for (const Case& c : { Case { QString(), QwenAsrModelVariant::full }, Case { QStringLiteral("q4"), QwenAsrModelVariant::q4 },
             Case { QStringLiteral(" Small-4bit "), QwenAsrModelVariant::b06q4 } }) {
        settings.setQwenAsrModelVariantStorage(c.stored);
        auto made = std::dynamic_pointer_cast<const QwenShortDictationRecognizer>(factory.makeRecognizer(settings));
        ASSERT_TRUE(made);
        EXPECT_EQ(made->preferredVariant(), c.expected) << c.stored.toStdString();
    }
}

TEST_F(QwenTest, EarlyExitsNoteWhyAndStartNoProcess)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool passedDeadline;
        RecognitionOutcome expected;
        std::optional<QString> note;
    };
    const Case cases[] = {
        { "deadline passed", [] {}, true, RecognitionOutcome::timeout(), std::nullopt },
        { "no interpreter", [this] { python.reset(); }, false, RecognitionOutcome::failed(), "python-missing" },
        { "no model", [this] { installed.clear(); }, false, RecognitionOutcome::failed(), "model-missing" },
        { "no audio", [] {}, false, RecognitionOutcome::failed(), "audio-missing" },
    };
    for (const Case& c : cases) {
        python = QStringLiteral("/opt/qwen/bin/python");
        SetUp();
        c.arrange();
        auto req = request(c.passedDeadline ? std::optional(clock.monotonicSeconds()) : std::nullopt);
        if (std::string(c.name) == "no audio")
            QFile::remove(req.audioFilePath);
        EXPECT_EQ(wait(recognizer().recognize(req)), c.expected) << c.name;
        const QJsonValue skip = meta().value(QStringLiteral("qwenSkip"));
        EXPECT_EQ(skip.isString() ? std::optional(skip.toString()) : std::nullopt, c.note) << c.name;
        EXPECT_TRUE(runs.empty()) << c.name;
        EXPECT_FALSE(events().contains(QStringLiteral("delivery.qwen.wrapper.timing"))) << c.name;
    }
}

TEST_F(QwenTest, ColdRunMapsTheOneShotOutcomeAndReleasesTheGate)
{
    struct Case {
        const char* name;
        std::function<Result<std::optional<QString>>(const Run&)> answer;
        RecognitionOutcome expected;
        const char* outcomeName;
    };
    const auto writes = [](QString text) {
        return [text](const Run& run) -> Result<std::optional<QString>> {
            QFile out(outputPath(run.arguments) + QStringLiteral(".txt"));
            out.open(QIODevice::WriteOnly);
            out.write(text.toUtf8());
            return std::optional<QString>(QString());
        };
    };
    const Case cases[] = {
        { "text", writes(QStringLiteral("  你好 world \n")), RecognitionOutcome::makeText(QStringLiteral("你好 world")),
            "text" },
        { "blank", writes(QStringLiteral(" \n ")), RecognitionOutcome::empty(), "empty" },
        { "runner timed out", [](const Run&) -> Result<std::optional<QString>> {
             return std::unexpected(Error(QwenAsrProcessRunError::timedOut));
         },
            RecognitionOutcome::timeout(), "timeout" },
        { "runner failed", [](const Run&) -> Result<std::optional<QString>> {
             return std::unexpected(Error(QStringLiteral("QwenAsrService"), 1, LocalizedText {}));
         },
            RecognitionOutcome::failed(), "failed" },
        { "no output", [](const Run&) -> Result<std::optional<QString>> { return std::optional<QString>(QString()); },
            RecognitionOutcome::failed(), "failed" },
    };
    for (const Case& c : cases) {
        runAnswer = c.answer;
        runs.clear();
        QFile::remove(dir.filePath(QStringLiteral("sample/events.jsonl")));
        EXPECT_EQ(wait(recognizer(RecognitionLanguage::zhTW, { QStringLiteral("Velmora") }).recognize(request())),
            c.expected)
            << c.name;
        ASSERT_EQ(runs.size(), 1u) << c.name;
        EXPECT_EQ(runs[0].binary, *python);
        EXPECT_EQ(runs[0].timeout, QwenShortDictationRecognizer::kNoDeadlineProcessSeconds) << c.name;
        const QStringList& args = runs[0].arguments;
        EXPECT_EQ(args.mid(args.indexOf(QStringLiteral("--language")), 2),
            (QStringList { QStringLiteral("--language"), QStringLiteral("Chinese") }));
        EXPECT_TRUE(args.contains(QStringLiteral("Velmora")));
        EXPECT_EQ(admission.owner(), std::nullopt) << c.name << ": the gate is released";
        EXPECT_EQ(meta().value(QStringLiteral("qwenModel")).toString(), QStringLiteral("Qwen3-ASR-1.7B"));
        const QString journal = events();
        EXPECT_TRUE(journal.contains(QStringLiteral("delivery.qwen.wrapper.timing"))) << c.name;
        EXPECT_TRUE(journal.contains(QStringLiteral("\"outcome\":\"%1\"").arg(c.outcomeName))) << c.name;
        EXPECT_TRUE(journal.contains(QStringLiteral("qwen-cold-wrapper"))) << c.name;
    }
}

TEST_F(QwenTest, ColdRunGetsTheTimeLeftAndNoProcessOnceItIsGone)
{
    const double now = clock.monotonicSeconds();
    EXPECT_EQ(wait(recognizer().recognize(request(now + 50))),
        RecognitionOutcome::makeText(QStringLiteral("recognised text")));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_GT(runs[0].timeout, 49);
    EXPECT_LE(runs[0].timeout, 50);

    // The deadline runs out while the gate is being waited for: a passed
    // deadline at the gate is the gate's time-out, noted as such.
    runs.clear();
    const auto holder = admission.tryAcquirePrepared();
    ASSERT_TRUE(holder);
    auto waiting = recognizer().recognize(request(clock.monotonicSeconds() + 0.1));
    // Registered, it sleeps on the clock between looks at the gate.
    ASSERT_TRUE(test::waitUntil([&] { return admission.coldWaiters().size() == 1; }));
    clock.advance(110ms);
    EXPECT_EQ(wait(std::move(waiting)), RecognitionOutcome::timeout());
    EXPECT_EQ(meta().value(QStringLiteral("qwenSkip")).toString(), QStringLiteral("model-admission-timeout"));
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(admission.owner(), holder);
    EXPECT_TRUE(admission.coldWaiters().empty());
}

TEST_F(QwenTest, ColdRunDoesNotWaitForTheGateItsCallersOwnLeaseHolds)
{
    FakeQwenPrograms programs = FakeQwenPrograms::write(dir.path(), QStringLiteral("unused"));
    helperProgram = programs.helper;
    const auto qwen = recognizer();
    PreparedSessionPtr lease = qwen.makePreparedRecognitionSession();
    ASSERT_TRUE(lease);
    lease->warmUp();
    ASSERT_TRUE(test::waitUntil([&] { return lease->isReadyForRecognition(); }));
    ASSERT_TRUE(admission.isHeldByPrepared());

    // No deadline: waiting here would never end, and the clock stands still,
    // so only an answer given at once arrives.
    EXPECT_EQ(wait(qwen.recognize(request())), RecognitionOutcome::timeout());
    EXPECT_EQ(meta().value(QStringLiteral("qwenSkip")).toString(), QStringLiteral("model-admission-timeout"));
    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(admission.coldWaiters().empty());

    wait(lease->finishRecognition(false));
    EXPECT_EQ(admission.owner(), std::nullopt) << "the gate is free once the helper has exited";
    EXPECT_FALSE(helpers[0]->running());
}

TEST_F(QwenTest, NeverTwoModelProcessesRunAtOnce)
{
    FakeQwenPrograms programs = FakeQwenPrograms::write(dir.path(), QStringLiteral("from the one-shot run"));
    helperProgram = programs.helper;
    python = programs.python;
    realProcesses = true;
    const auto qwen = recognizer(RecognitionLanguage::en);

    // A warm helper answers badly: the caller falls back, but its own lease
    // still holds the model, so the cold run refuses at once.
    PreparedSessionPtr lease = qwen.makePreparedRecognitionSession();
    ASSERT_TRUE(lease);
    lease->warmUp();
    ASSERT_TRUE(test::waitUntil([&] { return lease->isReadyForRecognition(); }));
    helpers[0]->answer = Live::of(Live::Kind::transportFailure);
    EXPECT_EQ(wait(lease->recognize(request())), PResult::fallbackRequired());
    EXPECT_EQ(wait(qwen.recognize(request())), RecognitionOutcome::timeout());

    // Kept warm in the pool: the cold run evicts it and starts only after
    // the helper has exited.
    wait(lease->finishRecognition(true));
    EXPECT_TRUE(pool.hasPooledEntry());
    EXPECT_EQ(wait(qwen.recognize(request())), RecognitionOutcome::makeText(QStringLiteral("from the one-shot run")));
    EXPECT_FALSE(pool.hasPooledEntry());

    // A second warm session, shut down without waiting: the cold run waits
    // for its exit through the pool's drain and the gate.
    PreparedSessionPtr second = qwen.makePreparedRecognitionSession();
    ASSERT_TRUE(second);
    second->warmUp();
    ASSERT_TRUE(test::waitUntil([&] { return second->isReadyForRecognition(); }));
    second->shutdown();
    auto cold = qwen.recognize(request());
    // Between looks at the gate the cold run sleeps on the clock: once the
    // helper has exited and freed the gate, its next look finds it free.
    ASSERT_TRUE(test::waitUntil([&] {
        return cold.isReady()
            || (!helpers[1]->running() && !admission.owner() && admission.coldWaiters().size() == 1);
    }));
    if (!cold.isReady())
        clock.advance(20ms);
    EXPECT_EQ(wait(std::move(cold)), RecognitionOutcome::makeText(QStringLiteral("from the one-shot run")));

    EXPECT_EQ(helpers.size(), 2u);
    EXPECT_EQ(programs.started(), 4) << "two helpers and two one-shot runs";
    EXPECT_EQ(programs.overlaps(), QString());
    EXPECT_EQ(admission.owner(), std::nullopt);
}

TEST(ShortDictationRecognizerRegistry, ProductRegistryListsTheEnginesInOrder)
{
    QTemporaryDir dir;
    FakeClock clock;
    SessionSampleRecorder recorder { dir.filePath(QStringLiteral("samples")), clock };
    GateFileManager files([] { return AppLanguage::en; });
    const ShortDictationRecognizerRegistry registry = ShortDictationRecognizerRegistry::product(
        {}, {}, SpeechRecognizerBackend::platform(), clock, recorder, files);
    QStringList identifiers;
    for (const auto& factory : registry.factories())
        identifiers << factory->identifier();
    EXPECT_EQ(identifiers, (QStringList { QStringLiteral("qwen3Asr"), QStringLiteral("whisper"), QStringLiteral("apple") }));
}
