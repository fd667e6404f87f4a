#include "VelmoraBase/log/LogFormat.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/engines/whisper/WhisperBackendPolicy.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/engines/whisper/WhisperProcessRunner.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperService.h"
#include "VelmoraTrovik/engines/whisper/WhisperServerWire.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "support/FakeClock.h"
#include "support/FakeExecutable.h"
#include "support/LogCapture.h"
#include "support/LoopbackPorts.h"
#include "support/WaitUntil.h"
#include "support/audio/TestAudio.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>

namespace velmora {
namespace {

using Service = WhisperService;
using Kind = WhisperExecutionFailureKind;
using Backend = WhisperExecutionBackend;
using test::FakeExecutable;
using test::LogCapture;
using namespace std::chrono_literals;

// Returns void because a gtest ASSERT can only leave a void function. A failed open therefore ends
// this helper and marks the test as failed, but the caller carries on with its next line.
void writeFile(const QString& path, const QByteArray& bytes, bool executable = false)
{
    // Creates the parent folders first, since opening a file for writing does not create them.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

QByteArray wav(quint32 frames) { return test::silentWav16k(frames); }

// What whisper-cli writes for one scripted run.
struct Output {
    // No value means the file is never created, which differs from a file with zero bytes.
    std::optional<QByteArray> text;
    std::optional<QByteArray> json;
};

// Stands in for whisper-cli inside the process: records every call and
// writes the scripted output files next to the "-of" base.
class ScriptedRunner {
public:
    // Output and error may both be set. The files are written before the error is returned, which
    // plays a tool that fails after it has produced something.
    struct Step {
        Output output;
        std::optional<Error> error;
    };

    // Steps are used up in the order they were pushed, one for each call.
    void push(Step step)
    {
        std::lock_guard lock(m_mutex);
        m_steps.push_back(std::move(step));
    }

    // The returned function keeps a pointer to this object, so the ScriptedRunner has to outlive
    // every service that holds it.
    Service::ProcessRunner runner()
    {
        return [this](const QString& binary, const QStringList& arguments) -> Result<QString> {
            // Held for the whole call, so recording the call, taking its step and writing its
            // files happen as one unit even if calls come from several threads.
            std::lock_guard lock(m_mutex);
            m_calls.push_back({ binary, arguments });
            // With no step left the call succeeds but writes nothing. The step is copied because
            // the next statement erases it from the list.
            const Step step = m_steps.empty() ? Step {} : m_steps.front();
            if (!m_steps.empty())
                m_steps.erase(m_steps.begin());
            // Needs "-of" among the arguments: indexOf gives -1 when it is absent, and adding 1
            // would then pick the first argument as the base.
            const QString base = arguments.value(arguments.indexOf(QStringLiteral("-of")) + 1);
            if (step.output.text)
                writeFile(base + QStringLiteral(".txt"), *step.output.text);
            if (step.output.json)
                writeFile(base + QStringLiteral(".json"), *step.output.json);
            if (step.error)
                return std::unexpected(*step.error);
            // The text returned as the tool's output must not reach the candidate. The tests
            // expect the text from the .txt file instead.
            return QStringLiteral("ignored");
        };
    }

    struct Call {
        QString binary;
        QStringList arguments;
        QString outputBase() const { return arguments.value(arguments.indexOf(QStringLiteral("-of")) + 1); }
    };
    // Hands out a copy taken under the lock, so a test can walk the calls without holding the
    // mutex.
    std::vector<Call> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Step> m_steps;
    std::vector<Call> m_calls;
};

// Same error type as plainFailure but with the GPU failure kind, and that kind is what the retry
// test varies to decide between one run and two.
Error metalFailure()
{
    return Error(WhisperProcessExecutionError {
        3, QStringLiteral("ggml_metal_init: failed"), Kind::metalInitializationOrCompute, false });
}

Error plainFailure()
{
    return Error(WhisperProcessExecutionError { 1, QStringLiteral("boom"), Kind::other, false });
}

class WhisperServiceTest : public ::testing::Test {
protected:
    GateFileManager files { [] { return AppLanguage::en; } };
    void SetUp() override
    {
        // The log lines under test carry file names and error texts.
        setLogPrivateDataShownForTesting(true);
        // These bytes are no audio either, which AudioDurationComesFromTheFileHeader uses as its
        // example of a file without a duration.
        writeFile(model(), "model bytes");
        // 16000 frames at 16 kHz are exactly one second.
        writeFile(audio(), wav(16000));
        // A complete managed runtime, so that a GPU-capable policy selects the GPU for it.
        writeFile(managedCli(), "cli", true);
        writeFile(runtime() + QStringLiteral("/bin/whisper-server"), "server", true);
        for (const QString& path :
            WhisperRuntimeManager::libraryRelativePaths() + WhisperRuntimeManager::backendRelativePaths())
            writeFile(runtime() + QLatin1Char('/') + path, path.toUtf8());
    }

    // Clears the override, which would otherwise carry over into later tests in the same process.
    void TearDown() override { setLogPrivateDataShownForTesting(std::nullopt); }

    QString model() const { return dir.path() + QStringLiteral("/ggml-small.bin"); }
    QString audio() const { return dir.path() + QStringLiteral("/clip.wav"); }
    QString root() const { return dir.path() + QStringLiteral("/runtime"); }
    // The folder name repeats the runtime name in the profile of policyOptions. Change both
    // together, or the managed files are no longer found where the policy expects them.
    QString runtime() const { return root() + QStringLiteral("/v1.9.1-linux-x86_64"); }
    QString managedCli() const { return runtime() + QStringLiteral("/bin/whisper-cli"); }
    QString userCli() const { return dir.path() + QStringLiteral("/bin/whisper-cli"); }

    // Describes a made-up machine instead of the real host, so the selection comes out the same
    // wherever the tests run. Architecture and major system version match the one profile listed,
    // and the environment holds just HOME.
    WhisperBackendPolicy::Options policyOptions(bool gpu) const
    {
        WhisperBackendPolicy::Options o;
        o.profiles = QList<WhisperBackendPolicy::Profile> { { QStringLiteral("linux-gpu"),
            QStringLiteral("v1.9.1-linux-x86_64"), { QStringLiteral("x86_64") }, 6,
            QStringLiteral("contract-v1") } };
        o.architecture = QStringLiteral("x86_64");
        o.osMajor = 6;
        o.osBuild = QStringLiteral("6.1.0");
        o.environment = QHash<QString, QString> { { QStringLiteral("HOME"), QStringLiteral("/home/u") } };
        o.managedRuntimeRoot = root();
        // Without GPU the provider keeps its default. This is the only difference between
        // cpuPolicy and gpuPolicy.
        if (gpu)
            o.gpuDeviceProvider = [] { return std::optional<QString>(QStringLiteral("1:Test GPU")); };
        return o;
    }

    // A service on the user's whisper-cli (CPU selection) or the managed one (GPU selection).
    Service service(WhisperBackendPolicy& policy, const QString& cli, ScriptedRunner* runner = nullptr)
    {
        // Without a runner the service keeps its own way of starting processes, and the given path
        // is then really executed.
        Service s(policy, Clock::system(), files);
        // The path is captured by value because the provider is called after this helper has
        // returned.
        s.binaryPathProvider = [cli] { return std::optional<QString>(cli); };
        if (runner)
            s.processRunner = runner->runner();
        // Claims four seconds for any file, although the clip lasts one. The timeline test depends
        // on this number: a segment ending at 1500 ms lies inside, one ending at 9500 ms outside.
        s.audioDurationMillisecondsProvider = [](const QString&) { return std::optional<double>(4000); };
        return s;
    }

    Service::Request request() const
    {
        Service::Request r;
        r.audioPath = audio();
        r.modelPath = model();
        r.language = QStringLiteral("en");
        r.invocationContractID = QStringLiteral("short-dictation-complete-json-nfa-v1");
        return r;
    }

    // waitFor spins a Qt event loop until the coroutine is done, so timers set up by a test still
    // fire meanwhile. The token is passed by value while the tests cancel their own object, so
    // they count on copies sharing one state.
    static Service::SelectedBackendCandidateResult run(
        const Service& s, Service::Request r, CancellationToken token = {})
    {
        return QCoro::waitFor(s.transcribeCandidateUsingSelectedBackend(std::move(r), token));
    }

    // Builds the value to compare whole outcomes with, so the two fixed fields at the end are
    // checked along with text and language.
    static RecognitionCandidate candidate(const QString& text, std::optional<QString> language)
    {
        return RecognitionCandidate { text, std::move(language), {}, true };
    }

    // Has to stay above the two policies: members are initialised in the order of declaration, and
    // policyOptions asks this folder for its path.
    QTemporaryDir dir;
    WhisperBackendPolicy cpuPolicy { policyOptions(false) };
    WhisperBackendPolicy gpuPolicy { policyOptions(true) };
};

// A slice on the command line is waited for by its progress lines, on the
// service's clock: a whisper-cli that stops printing them is ended once the
// idle limit has passed since the last one, and not before.
TEST_F(WhisperServiceTest, AFallBackThatStopsPrintingProgressEndsByItsIdleLimit)
{
    // Time on this clock moves only when the test advances it, so the idle limit can be crossed
    // without waiting for it.
    test::FakeClock clock;
    const QString stalled = dir.filePath(QStringLiteral("stalled"));
    // The script leaves with status 9 unless "-pp" was passed, so the marker never appears if
    // progress was not requested. One arg() call replaces just the lowest numbered marker, here
    // %1, which is why the "%3d" meant for printf survives. The marker is touched after the third
    // progress line, and the loop then prints nothing more.
    writeFile(userCli(),
        QStringLiteral("#!/bin/sh\ncase \" $* \" in *\" -pp \"*) ;; *) exit 9 ;; esac\n"
                       "for p in 5 10 15; do printf 'whisper_print_progress_callback: progress = %3d%%\\n' $p >&2; done\n"
                       "touch '%1'\nwhile :; do sleep 0.05; done\n")
            .arg(stalled)
            .toUtf8(),
        true);
    Service s(cpuPolicy, clock, files);
    s.binaryPathProvider = [this] { return std::optional<QString>(userCli()); };
    std::optional<Service::SelectedBackendCandidateResult> result;
    // The lambda has a name because a coroutine reads its captures from the closure object. A
    // temporary would be gone once the coroutine first suspends.
    auto running = [&]() -> QCoro::Task<> { result = co_await s.transcribeCandidateUsingSelectedBackend(request()); };
    auto transcribing = running();
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(stalled); }));
    // One second short of the limit, so the tool must still be running after this step.
    clock.advance(Service::kCommandLineIdleTimeout - 1s);
    // Real time, to give a wrongly early end the chance to show up before the next check.
    test::expectNothingWithin(300);
    EXPECT_FALSE(result.has_value());
    // Steps on repeatedly instead of once. If the service noted the last progress line after the
    // earlier advance, its limit counts from that later moment and a single second would not reach
    // it.
    ASSERT_TRUE(test::waitUntil([&] {
        clock.advance(1s);
        return result.has_value();
    }));
    EXPECT_EQ(result->outcome, Service::CandidateTranscribeOutcome::failed());
    EXPECT_EQ(result->failureKind, Kind::other);
}

TEST_F(WhisperServiceTest, BuildsTheCommandLineFromTheRequest)
{
    // Trimming has to come before cutting: two blanks, 500 letters and a newline must give 400
    // letters, while cutting to 400 first would leave 398.
    const QString longPrompt = QStringLiteral("  ") + QString(500, QLatin1Char('p')) + QStringLiteral("\n");
    struct Case {
        const char* name;
        bool gpu;
        bool bounds;
        bool noFlash;
        std::optional<QString> prompt;
        // What follows "-otxt". The null entry written as {} marks the place of the output base,
        // which holds a random name and is known only after the run.
        QStringList tail;
        bool segments = false;
    };
    // Each option is seen in both states: bounds turn "-oj" into "-ojf", a CPU selection adds
    // "-ng", and "-nfa" appears only when flash attention is off. The prompt comes last and is
    // left out when nothing remains after trimming.
    const Case cases[] = {
        { "cpu, bounds, no flash attention, prompt", false, true, true, QStringLiteral(" Velmora terms \n"),
            { QStringLiteral("-ojf"), QStringLiteral("-of"), {}, QStringLiteral("-ng"),
                QStringLiteral("-nfa"), QStringLiteral("--prompt"), QStringLiteral("Velmora terms") } },
        { "gpu without bounds", true, false, false, std::nullopt,
            { QStringLiteral("-oj"), QStringLiteral("-of"), {} } },
        { "blank prompt adds nothing", false, false, false, QStringLiteral(" \n\t "),
            { QStringLiteral("-oj"), QStringLiteral("-of"), {}, QStringLiteral("-ng") } },
        { "long prompt is cut", false, false, false, longPrompt,
            { QStringLiteral("-oj"), QStringLiteral("-of"), {}, QStringLiteral("-ng"),
                QStringLiteral("--prompt"), QString(400, QLatin1Char('p')) } },
        // A file slice: segment times keep the decoder on the speech, so "-nt" goes.
        { "segment timestamps", false, false, false, std::nullopt,
            { QStringLiteral("-oj"), QStringLiteral("-of"), {}, QStringLiteral("-ng") }, true },
    };
    for (const Case& c : cases) {
        ScriptedRunner runner;
        runner.push({ { QByteArray("hi"), std::nullopt }, std::nullopt });
        Service::Request r = request();
        r.enforceAudioTimelineBounds = c.bounds;
        r.disableFlashAttention = c.noFlash;
        r.initialPrompt = c.prompt;
        r.segmentTimestamps = c.segments;
        const auto result
            = run(service(c.gpu ? gpuPolicy : cpuPolicy, c.gpu ? managedCli() : userCli(), &runner), r);
        // Asserted, not merely expected, because front() on an empty list in the next line would
        // be undefined.
        ASSERT_EQ(runner.calls().size(), 1u) << c.name;
        const ScriptedRunner::Call call = runner.calls().front();
        EXPECT_EQ(call.binary, c.gpu ? managedCli() : userCli()) << c.name;
        QStringList expected { QStringLiteral("-m"), model(), QStringLiteral("-f"), audio(),
            QStringLiteral("-l"), QStringLiteral("en"), QStringLiteral("-t") };
        // Asks the runner for the number, as a fixed one could differ from the thread count it
        // computes.
        expected << QString::number(WhisperProcessRunner::decoderThreads());
        if (!c.segments)
            expected << QStringLiteral("-nt");
        expected << QStringLiteral("-pp") << QStringLiteral("-otxt");
        // isNull, not isEmpty, so that a real empty argument would still be compared as it is.
        for (const QString& argument : c.tail)
            expected << (argument.isNull() ? call.outputBase() : argument);
        EXPECT_EQ(call.arguments, expected) << c.name;
        EXPECT_EQ(result.requestedBackend, c.gpu ? Backend::metal : Backend::cpu) << c.name;

        // The base lies in the private temporary folder and names a fresh upper-case UUID.
        const QFileInfo base(call.outputBase());
        EXPECT_EQ(QFileInfo(base.path()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0) << c.name;
        EXPECT_TRUE(base.fileName().startsWith(QLatin1String("velmora-whisper-"))) << c.name;
        // The prefix "velmora-whisper-" has 16 characters. The rest must be 36 long, 32 hex digits
        // and four hyphens, and equal to its own upper-case form.
        const QString uuid = base.fileName().mid(16);
        EXPECT_EQ(uuid.size(), 36) << c.name;
        EXPECT_EQ(uuid, uuid.toUpper()) << c.name;
    }
}

// Both output files must be gone after every row, including those where the tool failed or the
// text could not be read.
TEST_F(WhisperServiceTest, OutputFilesBecomeOneOutcomeAndAreAlwaysRemoved)
{
    const QByteArray enJson = R"({"result":{"language":"en"},"transcription":[]})";
    struct Case {
        const char* name;
        QString language;
        Output output;
        std::optional<Error> error;
        Service::CandidateTranscribeOutcome outcome;
        std::optional<Kind> failure;
        // No value where the attempt failed: a backend is reported as effective only when the run
        // gave a usable result, and silence counts as one.
        std::optional<Backend> effective;
        const char* logLine;
    };
    // In the first row the raw count is 29 because "\r\n" counts as one character: 2 blanks, 5
    // letters, a break, 5 letters, a break, the 13-character marker, a blank and a break. Without
    // the marker and the outer white space "Hello\nworld" remains, 11 characters. The language
    // comes from the JSON if it can be read, else from the request, and "auto" without JSON gives
    // none.
    const Case cases[] = {
        { "text and detected language", QStringLiteral("auto"),
            { QByteArray("  Hello\r\nworld\r[BLANK_AUDIO] \n"), enJson }, std::nullopt,
            Service::CandidateTranscribeOutcome::candidate(
                candidate(QStringLiteral("Hello\nworld"), QStringLiteral("en"))),
            std::nullopt, Backend::cpu, "WhisperService: blank_audio_marker=true rawChars=29 textChars=11" },
        { "auto without JSON names no language", QStringLiteral("auto"),
            { QByteArray("Hallo"), std::nullopt }, std::nullopt,
            Service::CandidateTranscribeOutcome::candidate(candidate(QStringLiteral("Hallo"), std::nullopt)),
            std::nullopt, Backend::cpu, "WhisperService: ok chars=5 model=ggml-small.bin" },
        { "requested language without JSON", QStringLiteral("de"),
            { QByteArray("Hallo"), QByteArray("not json") }, std::nullopt,
            Service::CandidateTranscribeOutcome::candidate(
                candidate(QStringLiteral("Hallo"), QStringLiteral("de"))),
            std::nullopt, Backend::cpu, "WhisperService: ok chars=5" },
        { "only a blank marker", QStringLiteral("en"), { QByteArray("[BLANK_AUDIO]\n"), enJson },
            std::nullopt, Service::CandidateTranscribeOutcome::empty(), std::nullopt, Backend::cpu,
            "WhisperService: blank_audio_marker=true rawChars=14 textChars=0" },
        { "no text file", QStringLiteral("en"), { std::nullopt, enJson }, std::nullopt,
            Service::CandidateTranscribeOutcome::failed(), Kind::other, std::nullopt,
            "WhisperService: no output txt" },
        { "text file not UTF-8", QStringLiteral("en"), { QByteArray("\xff\xfe"), std::nullopt }, std::nullopt,
            Service::CandidateTranscribeOutcome::failed(), Kind::other, std::nullopt,
            "WhisperService: no output txt" },
        { "tool failed after writing", QStringLiteral("en"), { QByteArray("partial"), enJson },
            plainFailure(), Service::CandidateTranscribeOutcome::failed(), Kind::other, std::nullopt,
            "WhisperService: process failed whisper-cli exit 1: boom" },
    };
    for (const Case& c : cases) {
        ScriptedRunner runner;
        runner.push({ c.output, c.error });
        Service::Request r = request();
        r.language = c.language;
        LogCapture log;
        const auto result = run(service(cpuPolicy, userCli(), &runner), r);
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        EXPECT_EQ(result.failureKind, c.failure) << c.name;
        EXPECT_EQ(result.effectiveBackend, c.effective) << c.name;
        // The scripted runner reports nothing about the GPU, so its use stays unknown. With a real
        // process the result is false instead, as RunsTheToolAndRemovesBothOutputFiles expects.
        EXPECT_EQ(result.metalUsed, std::nullopt) << c.name;
        EXPECT_EQ(result.selectionReason, QStringLiteral("legacy-system-runtime")) << c.name;
        EXPECT_FALSE(result.usedCPUFallback) << c.name;
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logLine))) << c.name << "\n"
                                                                << log.messages().join(u'\n').toStdString();
        ASSERT_EQ(runner.calls().size(), 1u) << c.name;
        const QString base = runner.calls().front().outputBase();
        EXPECT_FALSE(QFile::exists(base + QStringLiteral(".txt"))) << c.name;
        EXPECT_FALSE(QFile::exists(base + QStringLiteral(".json"))) << c.name;
    }
}

TEST_F(WhisperServiceTest, TimelineBoundsCutTrailingSegmentsOnlyWhenAsked)
{
    // Offsets are in milliseconds. Against the fixture's 4000 ms the second segment ends 5500 ms
    // too late, and it is the last one, so it can be dropped from the end.
    const QByteArray json = R"({"transcription":[
        {"text":" Hello","offsets":{"to":1500},"tokens":[{"text":" Hello","offsets":{"to":1500}}]},
        {"text":" ghost","offsets":{"to":9500},"tokens":[{"text":" ghost","offsets":{"to":9500}}]}]})";
    for (const bool bounds : { true, false }) {
        ScriptedRunner runner;
        runner.push({ { QByteArray(" Hello\n ghost"), json }, std::nullopt });
        Service::Request r = request();
        r.enforceAudioTimelineBounds = bounds;
        LogCapture log;
        const auto result = run(service(cpuPolicy, userCli(), &runner), r);
        ASSERT_NE(result.outcome.recognized(), nullptr);
        // Without bounds the text keeps its inner newline and the blank after it, since only the
        // outer ends are trimmed.
        EXPECT_EQ(result.outcome.recognized()->text,
            bounds ? QStringLiteral("Hello") : QStringLiteral("Hello\n ghost"));
        EXPECT_EQ(
            log.contains(QStringLiteral("WhisperService: discarded out-of-range trailing segments count=1")),
            bounds);
    }
}

TEST_F(WhisperServiceTest, MissingInputsFailBeforeAnyRun)
{
    struct Case {
        const char* name;
        bool noTool;
        bool noModel;
        bool noAudio;
        const char* reason;
        // Null where no particular log line is checked.
        const char* logLine;
    };
    // The reasons show the order of the checks. Without a tool no runtime can be selected, while a
    // missing model or clip is noticed after the selection, so those rows carry the normal reason.
    const Case cases[] = {
        { "no tool", true, false, false, "runtime-unavailable", nullptr },
        { "no model", false, true, false, "legacy-system-runtime", "WhisperService: model missing gone.bin" },
        { "no audio", false, false, true, "legacy-system-runtime", "WhisperService: audio missing" },
    };
    for (const Case& c : cases) {
        ScriptedRunner runner;
        Service s = service(cpuPolicy, userCli(), &runner);
        if (c.noTool)
            s.binaryPathProvider = [] { return std::optional<QString>(); };
        Service::Request r = request();
        if (c.noModel)
            r.modelPath = dir.path() + QStringLiteral("/gone.bin");
        if (c.noAudio)
            r.audioPath = dir.path() + QStringLiteral("/gone.wav");
        LogCapture log;
        const auto result = run(s, r);
        EXPECT_TRUE(result.outcome.isFailed()) << c.name;
        EXPECT_EQ(result.failureKind, Kind::other) << c.name;
        // The CPU is named even in the row where no tool was found.
        EXPECT_EQ(result.requestedBackend, Backend::cpu) << c.name;
        EXPECT_EQ(result.effectiveBackend, std::nullopt) << c.name;
        EXPECT_EQ(result.selectionReason, QString::fromLatin1(c.reason)) << c.name;
        EXPECT_TRUE(runner.calls().empty()) << c.name;
        if (c.logLine) {
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.logLine))) << c.name;
        }
    }
}

// A retry needs both a GPU selection and the GPU failure kind. Each row without one of the two
// must stop after a single run.
TEST_F(WhisperServiceTest, GpuFailureOfAGpuSelectionRetriesOnceOnTheCpu)
{
    struct Case {
        const char* name;
        bool gpu;
        Error firstError;
        size_t runs;
        bool fallback;
        std::optional<Kind> failure;
    };
    const Case cases[] = {
        { "gpu selection, gpu failure", true, metalFailure(), 2, true, std::nullopt },
        { "gpu selection, other failure", true, plainFailure(), 1, false, Kind::other },
        { "cpu selection is never retried", false, metalFailure(), 1, false, Kind::other },
    };
    for (const Case& c : cases) {
        ScriptedRunner runner;
        runner.push({ {}, c.firstError });
        // Queued for every row, so an unwanted retry would succeed and show up in the run count
        // and the failure kind.
        runner.push({ { QByteArray("on the cpu"), std::nullopt }, std::nullopt });
        const auto result = run(
            service(c.gpu ? gpuPolicy : cpuPolicy, c.gpu ? managedCli() : userCli(), &runner), request());
        ASSERT_EQ(runner.calls().size(), c.runs) << c.name;
        EXPECT_EQ(result.usedCPUFallback, c.fallback) << c.name;
        // A retry that succeeds leaves no failure kind behind, so the first error is visible only
        // through usedCPUFallback.
        EXPECT_EQ(result.failureKind, c.failure) << c.name;
        EXPECT_EQ(result.requestedBackend, c.gpu ? Backend::metal : Backend::cpu) << c.name;
        if (c.gpu) {
            EXPECT_EQ(result.selectionReason, QStringLiteral("managed-runtime-metal-capable")) << c.name;
        }
        if (c.fallback) {
            // The second run differs by "-ng", which keeps it off the GPU, and by a new output
            // base, so nothing left by the first run can be read as its result.
            EXPECT_FALSE(runner.calls()[0].arguments.contains(QStringLiteral("-ng")));
            EXPECT_TRUE(runner.calls()[1].arguments.contains(QStringLiteral("-ng")));
            EXPECT_NE(runner.calls()[0].outputBase(), runner.calls()[1].outputBase());
            EXPECT_EQ(result.outcome,
                Service::CandidateTranscribeOutcome::candidate(
                    candidate(QStringLiteral("on the cpu"), QStringLiteral("en"))));
            EXPECT_EQ(result.effectiveBackend, Backend::cpu);
        } else {
            EXPECT_EQ(result.effectiveBackend, std::nullopt) << c.name;
        }
    }
}

TEST_F(WhisperServiceTest, CancelledCallLooksNothingUp)
{
    // Set by the provider, which proves that the cancelled call ends before the lookup and not
    // just before the process start.
    bool lookedUp = false;
    Service s = service(cpuPolicy, userCli());
    s.binaryPathProvider = [&lookedUp] {
        lookedUp = true;
        return std::optional<QString>();
    };
    CancellationToken token;
    token.cancel();
    const auto result = run(s, request(), token);
    EXPECT_FALSE(lookedUp);
    EXPECT_EQ(result.failureKind, Kind::cancelled);
    EXPECT_EQ(result.selectionReason, QStringLiteral("runtime-unavailable"));
    EXPECT_EQ(result.requestedBackend, Backend::cpu);
}

class WhisperServiceProgramTest : public WhisperServiceTest {
protected:
    // A whisper-cli that writes its outputs next to the "-of" base like the real one.
    QString fakeCli(const QString& beforeWriting, const QString& text, const QString& afterWriting = {})
    {
        QDir().mkpath(dir.path() + QStringLiteral("/bin"));
        // The loop keeps the word after "-of" as the output base. arg() applies only to the middle
        // literal, so percent signs in the parts before and after stay untouched. The text lands
        // inside single quotes and must not contain one itself. The marker line is written after
        // both outputs, so once it can be read, both files have been written.
        return FakeExecutable::write(dir.path() + QStringLiteral("/bin"), QStringLiteral("whisper-cli"),
            QStringLiteral("out=\nwhile [ $# -gt 0 ]; do [ \"$1\" = -of ] && out=\"$2\"; shift; done\n")
                + beforeWriting
                + QStringLiteral("\nprintf '%s' '%1' > \"$out.txt\"\n"
                                 "printf '{\"result\":{\"language\":\"fr\"}}' > \"$out.json\"\n"
                                 "echo \"$out\" > '%2'\n")
                      .arg(text, marker())
                + afterWriting + QLatin1Char('\n'));
    }
    QString marker() const { return dir.path() + QStringLiteral("/base"); }
    // Empty means that the tool has not got as far as its marker line. The server tests use this
    // as proof that whisper-cli did not run.
    QString writtenBase() const
    {
        QFile file(marker());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    }
};

TEST_F(WhisperServiceProgramTest, RunsTheToolAndRemovesBothOutputFiles)
{
    const QString cli = fakeCli({}, QStringLiteral(" Bonjour "));
    Service::Request r = request();
    // With "auto" the "fr" in the result can only come from the JSON the tool wrote.
    r.language = QStringLiteral("auto");
    const auto result = run(service(cpuPolicy, cli), r);
    EXPECT_EQ(result.outcome,
        Service::CandidateTranscribeOutcome::candidate(
            candidate(QStringLiteral("Bonjour"), QStringLiteral("fr"))));
    // The runner saw no GPU line, so the run is known to have stayed on the CPU.
    EXPECT_EQ(result.metalUsed, false);
    EXPECT_EQ(result.effectiveBackend, Backend::cpu);
    const QString base = writtenBase();
    // An empty base would make the next two checks look for plain ".txt" and ".json" in the
    // working directory, and they would pass without proving anything.
    ASSERT_FALSE(base.isEmpty());
    EXPECT_FALSE(QFile::exists(base + QStringLiteral(".txt")));
    EXPECT_FALSE(QFile::exists(base + QStringLiteral(".json")));
}

TEST_F(WhisperServiceProgramTest, NonZeroExitFailsAndStillRemovesOutputs)
{
    // Fails after both files are written, so the removal on the error path has something to
    // remove.
    const QString cli
        = fakeCli({}, QStringLiteral("half"), QStringLiteral("echo 'whisper: bad model' >&2\nexit 2"));
    LogCapture log;
    const auto result = run(service(cpuPolicy, cli), request());
    EXPECT_EQ(result.failureKind, Kind::other);
    EXPECT_TRUE(log.contains(
        QStringLiteral("WhisperService: process failed whisper-cli exit 2: whisper: bad model")));
    const QString base = writtenBase();
    ASSERT_FALSE(base.isEmpty());
    EXPECT_FALSE(QFile::exists(base + QStringLiteral(".txt")));
    EXPECT_FALSE(QFile::exists(base + QStringLiteral(".json")));
}

TEST_F(WhisperServiceProgramTest, CleanExitWithoutOutputFailsAndLogsTheRedactedReason)
{
    // whisper-cli exits with status 0 on an argument, a language or audio it
    // cannot use, and says why only on standard error.
    QDir().mkpath(dir.path() + QStringLiteral("/bin"));
    // The reason stands before the usage text. A tail taken from the raw output would hold only
    // help lines, so the usage part has to be dropped before the tail is formed.
    const QString cli
        = FakeExecutable::write(dir.path() + QStringLiteral("/bin"), QStringLiteral("whisper-cli"),
            QStringLiteral(
                "echo 'whisper_model_load: loading model' >&2\n"
                "echo \"error: unknown language 'xx'\" >&2\n"
                // Its whole usage text follows, far longer than any tail.
                "printf '\\nusage: whisper-cli [options] file0 file1 ...\\n' >&2\n"
                "i=0; while [ $i -lt 60 ]; do echo '  -h, --help  show this help message and exit' >&2; "
                "i=$((i+1)); done\nexit 0\n"));
    // Runs the same tool twice. With private data hidden the fixed part of the line stays
    // readable, and only the tail becomes "<private>".
    for (const bool shown : { true, false }) {
        setLogPrivateDataShownForTesting(shown);
        LogCapture log;
        const auto result = run(service(cpuPolicy, cli), request());
        EXPECT_EQ(result.outcome, Service::CandidateTranscribeOutcome::failed());
        EXPECT_EQ(result.failureKind, Kind::other);
        const QString line = QStringLiteral("WhisperService: whisper-cli left no txt output; stderr tail: ");
        EXPECT_TRUE(log.contains(line
            + (shown ? QStringLiteral("whisper_model_load: loading model\nerror: unknown language 'xx'")
                     : QStringLiteral("<private>"))))
            << log.messages().join(u'\n').toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("usage:")));
    }
}

TEST_F(WhisperServiceProgramTest, CancellingStopsTheRunningToolAndReportsCancellation)
{
    // Writes its outputs, then hangs: the cancellation must end it and clean up.
    const QString ran = dir.path() + QStringLiteral("/ran-to-the-end");
    // The file is touched only if the sleep runs its full 30 seconds, so its absence shows that
    // the script was ended early.
    const QString cli
        = fakeCli({}, QStringLiteral("never read"), QStringLiteral("sleep 30\ntouch '%1'").arg(ran));
    CancellationToken token;
    // Fires inside the event loop that run() spins, on the same thread, so the token is cancelled
    // while the tool is still running.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The redirect creates the marker before the line is in it: cancel
        // only once the tool has said where it wrote.
        if (!writtenBase().isEmpty())
            token.cancel();
    });
    poll.start();
    const auto result = run(service(cpuPolicy, cli), request(), token);
    EXPECT_FALSE(QFile::exists(ran)) << "the tool was stopped, not waited for";
    EXPECT_EQ(result.failureKind, Kind::cancelled);
    EXPECT_TRUE(result.outcome.isFailed());
    const QString base = writtenBase();
    ASSERT_FALSE(base.isEmpty());
    EXPECT_FALSE(QFile::exists(base + QStringLiteral(".txt")));
    EXPECT_FALSE(QFile::exists(base + QStringLiteral(".json")));
}

TEST_F(WhisperServiceTest, AudioDurationComesFromTheFileHeader)
{
    // 16000 frames divided by 16000 per second give 1000 ms, and 8000 frames give 500 ms. A header
    // with zero frames gives no value instead of 0, the same answer as for a file that is no WAV
    // or does not exist.
    EXPECT_EQ(Service::audioDurationMilliseconds(audio()), 1000.0);
    writeFile(dir.path() + QStringLiteral("/half.wav"), wav(8000));
    EXPECT_EQ(Service::audioDurationMilliseconds(dir.path() + QStringLiteral("/half.wav")), 500.0);
    writeFile(dir.path() + QStringLiteral("/empty.wav"), wav(0));
    EXPECT_EQ(Service::audioDurationMilliseconds(dir.path() + QStringLiteral("/empty.wav")), std::nullopt);
    EXPECT_EQ(Service::audioDurationMilliseconds(model()), std::nullopt);
    EXPECT_EQ(Service::audioDurationMilliseconds(dir.path() + QStringLiteral("/gone.wav")), std::nullopt);
}

// A port free right now and no other test's: a random one may be held by a
// client connection on this machine, and the server would then exit at once.
WhisperServerWire::Address freeAddress()
{
    // The path is new on every call as well, so two servers do not share a full address even if a
    // port number comes round again.
    return { test::reservedLoopbackPort(),
        QStringLiteral("/velmora-") + QUuid::createUuid().toString(QUuid::WithoutBraces) };
}

// The whole attempt against whisper-server and whisper-cli stand-ins: the
// server is scripted through its model file, the command line answers with a
// text of its own.
class WhisperServiceServerTest : public WhisperServiceProgramTest {
protected:
    void SetUp() override
    {
        // Comes first, because it creates the model and audio files that the requests of this
        // fixture name.
        WhisperServiceProgramTest::SetUp();
        cli = fakeCli({}, QStringLiteral("from the command line"));
        // Placed in the same folder as the fake whisper-cli, where the server is looked for first.
        const QString server = dir.path() + QStringLiteral("/bin/whisper-server");
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_TEST_PROGRAMS_DIR "/fake_whisper_server"), server));
        QFile(server).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(records());
    }

    // Every server child is gone before the next test: a plain shutdown
    // only asks it to stop.
    void TearDown() override
    {
        QCoro::waitFor(WhisperPersistentSession::stopAndWaitForExit(session.detachProcesses(), std::chrono::seconds(2)));
        WhisperServiceProgramTest::TearDown();
    }

    QString records() const { return dir.path() + QStringLiteral("/records"); }
    void script(const QByteArray& lines)
    {
        writeFile(model(), lines + "\nrecord=" + records().toUtf8() + "\n");
    }
    // Counts one line for each server start, and gives 0 when no server has created the file.
    int launches() const
    {
        QFile file(records() + QStringLiteral("/launches"));
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }
    Service::Request serverRequest()
    {
        Service::Request r = request();
        // Setting the session is what makes the service try the server before the command line.
        // The request holds a bare pointer, so the session must outlive the call.
        r.persistentSession = &session;
        // Bounds the wait for an answer, so a stuck server cannot hold up a test for long.
        r.persistentInferenceTimeout = std::chrono::seconds(5);
        return r;
    }

    QString cli;
    // Declared before the session, which is constructed with it and is therefore also destroyed
    // before it.
    HttpClient http { Clock::system() };
    WhisperPersistentSession session { Clock::system(), http, WhisperPersistentSession::kDrainTimeout,
        freeAddress };
};

TEST_F(WhisperServiceServerTest, ServerAnswersAfterOneSameProcessRetry)
{
    // Answers are given in the order written: the first request gets 503, the repeated one 200.
    // The second answer names no language, so "en" comes from the request.
    script("answer=503 {\"error\":\"busy\"}\nanswer=200 {\"text\":\" from the server \"}");
    LogCapture log;
    const auto result = run(service(cpuPolicy, cli), serverRequest());
    EXPECT_EQ(result.outcome,
        Service::CandidateTranscribeOutcome::candidate(
            candidate(QStringLiteral("from the server"), QStringLiteral("en"))));
    // A single launch proves that the retry went to the same process and not to a restarted one.
    EXPECT_EQ(launches(), 1);
    EXPECT_TRUE(log.contains(
        QStringLiteral("WhisperService: execution=helper sameProcessRetry=1 reason=http-status:503")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("WhisperService: execution=helper reused=1 prepareMs=0 fallback=none")));
    EXPECT_TRUE(writtenBase().isEmpty()) << "whisper-cli ran";
    EXPECT_TRUE(session.hasReadyServer());
    session.shutdown();
}

TEST_F(WhisperServiceServerTest, RefusedAudioIsFinalAndTheServerStaysWarm)
{
    // whisper-server answers 400 "Invalid request" to audio it cannot decode.
    script("answer=200 {\"text\":\" from the server \",\"language\":\"english\"}");
    // The script holds no 400, so the refusal is caused by the empty audio. The scripted 200 is
    // still there for the second recording.
    writeFile(audio(), wav(0));
    LogCapture log;
    const auto refused = run(service(cpuPolicy, cli), serverRequest());
    EXPECT_EQ(refused.outcome, Service::CandidateTranscribeOutcome::failed());
    EXPECT_EQ(refused.failureKind, Kind::other);
    EXPECT_TRUE(
        log.contains(QStringLiteral("WhisperService: execution=helper refused reason=http-status:400")));
    // Matches both "sameProcessRetry=1" and "restartRetry=1", so either kind of retry would be
    // noticed.
    EXPECT_FALSE(log.contains(QStringLiteral("Retry=1")));
    EXPECT_TRUE(writtenBase().isEmpty()) << "whisper-cli ran";
    EXPECT_TRUE(session.hasReadyServer());

    // The next recording goes to the same warm server.
    writeFile(audio(), wav(16000));
    const auto answered = run(service(cpuPolicy, cli), serverRequest());
    EXPECT_EQ(answered.outcome,
        Service::CandidateTranscribeOutcome::candidate(
            candidate(QStringLiteral("from the server"), QStringLiteral("en"))));
    // Still one launch after two recordings, so the refusal did not cost the warm server.
    EXPECT_EQ(launches(), 1);
}

TEST_F(WhisperServiceServerTest, ServerExitingMidRequestEndsOnTheCommandLine)
{
    // A restarted server reads the same script and exits as well, so the restart cannot help and
    // the command line has to answer.
    script("answer=exit");
    LogCapture log;
    const auto result = run(service(cpuPolicy, cli), serverRequest());
    // The language is "fr" although the request asks for "en": what the tool reports in its JSON
    // wins over the requested language.
    EXPECT_EQ(result.outcome,
        Service::CandidateTranscribeOutcome::candidate(
            candidate(QStringLiteral("from the command line"), QStringLiteral("fr"))));
    // The first server and the one after the restart.
    EXPECT_EQ(launches(), 2);
    // Exactly one, so a server that keeps exiting cannot lead to endless restarts.
    EXPECT_EQ(log.count(QStringLiteral("WhisperService: execution=helper restartRetry=1")), 1);
    EXPECT_EQ(log.count(QStringLiteral("WhisperService: execution=cli helperFallback=")), 1);
    EXPECT_FALSE(session.hasReadyServer());
    const QString base = writtenBase();
    ASSERT_FALSE(base.isEmpty());
    EXPECT_FALSE(QFile::exists(base + QStringLiteral(".txt")));
    EXPECT_FALSE(QFile::exists(base + QStringLiteral(".json")));
}

TEST_F(WhisperServiceServerTest, NoServerBesideTheToolRunsOnlyTheCommandLine)
{
    QFile::remove(dir.path() + QStringLiteral("/bin/whisper-server"));
    script("answer=200 {\"text\":\"unused\"}");
    Service::Request r = serverRequest();
    // A server on the PATH would be found instead of the missing sibling.
    const QByteArray path = qgetenv("PATH");
    // Points to a folder that does not exist. The fake whisper-cli still works because its script
    // needs only commands built into the shell.
    qputenv("PATH", QFile::encodeName(dir.path() + QStringLiteral("/nothing")));
    LogCapture log;
    const auto result = run(service(cpuPolicy, cli), r);
    // PATH belongs to the whole process, so it is restored before any check that could end the
    // test.
    qputenv("PATH", path);
    EXPECT_EQ(result.outcome,
        Service::CandidateTranscribeOutcome::candidate(
            candidate(QStringLiteral("from the command line"), QStringLiteral("fr"))));
    EXPECT_EQ(launches(), 0);
    // With no server to try, the command line is the plain route and must not be logged as a
    // fallback.
    EXPECT_FALSE(log.contains(QStringLiteral("helperFallback")));
}

TEST_F(WhisperServiceServerTest, CancellingDuringInferenceShutsTheSessionDown)
{
    script("answer=hang");
    CancellationToken token;
    QTimer poll;
    poll.setInterval(10);
    // A request file shows that the server has received the audio, so the cancellation hits the
    // inference and not the start-up.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QDir(records()).entryList({ QStringLiteral("request-*") }, QDir::Files).size() > 0)
            token.cancel();
    });
    poll.start();
    const auto result = run(service(cpuPolicy, cli), serverRequest(), token);
    EXPECT_EQ(result.failureKind, Kind::cancelled);
    EXPECT_FALSE(session.hasReadyServer());
    // A cancelled server attempt must not fall back to the command line, which would do the
    // unwanted work after all.
    EXPECT_TRUE(writtenBase().isEmpty()) << "whisper-cli ran";
    // Asked to stop once (a second SIGTERM is whisper-server's emergency
    // exit); the hung request keeps it up until the kill after the grace.
    // The server notes a signal from its handler, which runs when the
    // kernel next schedules it: possibly after the run has returned.
    QStringList signalled;
    ASSERT_TRUE(test::waitUntil([&] {
        signalled = QDir(records()).entryList({ QStringLiteral("signals-*") }, QDir::Files);
        return !signalled.isEmpty();
    }));
    // There is one signals file for each process, so a second one would mean that another server
    // had been started and stopped.
    ASSERT_EQ(signalled.size(), 1);
    // The process ID is the rest of the file name: "signals-4321" without its first 8 characters
    // gives 4321.
    const qint64 pid = signalled.front().mid(int(qstrlen("signals-"))).toLongLong();
    // Signal 0 delivers nothing and only tests whether the process exists. An ended child still
    // counts until its parent has collected it, so this waits for that too. The count below is
    // read afterwards, when no further signal can be added.
    ASSERT_TRUE(test::waitUntil([&] { return ::kill(pid_t(pid), 0) != 0; }));
    QFile stops(records() + QLatin1Char('/') + signalled.front());
    ASSERT_TRUE(stops.open(QIODevice::ReadOnly));
    EXPECT_EQ(stops.readAll().count('\n'), 1);
}

} // namespace
} // namespace velmora
