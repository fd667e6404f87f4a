// Live long sessions on a headless sound server: the production capture
// construction over the PulseAudio microphone and, for a meeting, the
// default output's monitor; speech played into the virtual microphone and a
// tone onto the speakers.

#include "VelmoraTrovik/longsessionflow/LongSessionFlowTestSupport.h"

#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraBase/audio/WavFile.h"
#include "VelmoraTrovik/adapters/audio/LiveMicrophone.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/adapters/audio/PulseAudioSystemAudio.h"
#include "VelmoraTrovik/audio/AudioPipeline.h"
#include "VelmoraTrovik/audio/LongSessionMeetingCapture.h"

#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/views/LongSessionTextScrollView.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/workbench/LongSessionTranscriptPanel.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchDrafts.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include "support/FakeCloudDrive.h"
#include "support/FakeExecutable.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/WaitUntil.h"
#include "support/audio/HeadlessPulseAudio.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>

#include <cmath>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
using Outcome = LongSessionRoadCoordinator::SegmentOutcome;

// The shared sound server, started for the test that holds it.
class SoundServer final : public HeadlessPulseAudio {
public:
    void start() { SetUp(); }
    QString folder() const { return workDir; }
    void TestBody() override { }
};

bool writeTone(const QString& path, double seconds, float amplitude)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    auto file = WavFile::create(fd, path, AudioFormat::float32(48000, 1));
    if (!file)
        return false;
    std::vector<float> samples(size_t(seconds * 48000));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * float(std::sin(2 * M_PI * 1000 * double(i) / 48000));
    return (*file)->write(AudioPcmBuffer::fromInterleavedFloats(48000, 1, samples)).has_value()
        && (*file)->close().has_value();
}

// whisper.cpp on the CPU, with no managed runtime to look for. Never
// released: coordinators keep the service, and with it the policy.
WhisperBackendPolicy& cpuPolicy()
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

// The runtime folder of the process's sound server, for every test: outside
// every test's home, whose temporary folder goes with the test.
QTemporaryDir& serverRuntime()
{
    static auto* const folder = new QTemporaryDir(QStringLiteral("/tmp/velmora-sound-server-XXXXXX"));
    return *folder;
}

// Ends the sound server from its own runtime folder after the last test.
class SoundServerShutdown final : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (!HeadlessPulseAudioDaemon::started())
            return;
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(serverRuntime().path()));
        runTool(QStringLiteral("pulseaudio"), { QStringLiteral("--kill") });
        HeadlessPulseAudioDaemon::started() = false;
        // The server takes its pid file with it as it exits.
        waitUntil([] { return !QFile::exists(serverRuntime().filePath(QStringLiteral("pulse/pid"))); }, 5000);
        serverRuntime().remove();
    }
};
::testing::Environment* const kSoundServerShutdown = ::testing::AddGlobalTestEnvironment(new SoundServerShutdown);

bool isAlive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

// The home the process started with, where the install script links
// whisper.cpp's programs; read before any test moves HOME.
const QString kStartedHome = qEnvironmentVariable("HOME");

// whisper.cpp's worker threads spin at every step's barrier by default.
// Beside a load that fills the cores, the spinning threads take the time of
// the one thread with work left: a request of a few seconds of CPU then
// takes minutes and runs into the server's 60 s timeout. Waiting threads
// sleep in the server these tests start; the product's own runs and timeout
// are unchanged.
constexpr char kWhisperThreadsWait[] = "OMP_WAIT_POLICY";
constexpr char kWhisperThreadsSleep[] = "PASSIVE";

class LiveSoundServerTest : public CoordinatorTest {
protected:
    void SetUp() override
    {
        // Every test's home has a runtime folder of its own, gone with the
        // test; the one server of the process lives in a folder that stays.
        ASSERT_TRUE(serverRuntime().isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(serverRuntime().path()));
        server.start();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(workFolder());
        QFile::setPermissions(workFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir().mkpath(dir.filePath(QStringLiteral("record")));
        settings->setAppLanguageRaw(QStringLiteral("en"));
        test::owners(viewModel).binding().recognitionLanguageChosen(QStringLiteral("mixed"));
        hooks.liveTranscriptStoreFactory = [this] { return storeAt(newSessionDirectory()); };
        // The real capture start, without the engine warm-ups around it.
        hooks.audioCaptureStart = [this](QUuid id) { return probe.startAudioCaptureOnce(id); };
    }

    void TearDown() override
    {
        if (coordinator && viewModel.isLiveActive())
            QCoro::waitFor(coordinator->stopLive());
        coordinator.reset();
        if (whisperSession)
            QCoro::waitFor(WhisperPersistentSession::stopAndWaitForExit(
                whisperSession->detachProcesses(), std::chrono::seconds(2)));
        waitUntil([&] { return teardownTasks.runningCount() == 0; });
    }

    QString workFolder() const { return dir.filePath(QStringLiteral("work")); }

    // Whether the capture takes in more audio after this point: what was
    // played before it has been heard, tail and all.
    bool capturesOnAfterThis()
    {
        const int buffers = viewModel.capturedBufferCount();
        return waitUntil([&] { return viewModel.capturedBufferCount() > buffers + 2; });
    }
    QString records() const { return dir.filePath(QStringLiteral("record")); }

    // The application's construction of the live capture, over the system clock.
    LongSessionCoordinator::Operations liveOperations()
    {
        LongSessionCoordinator::Operations ops = operations();
        ops.makeLiveMicrophonePipeline = [this] {
            AudioPipeline::Environment environment { .interfaceLanguage = [] { return AppLanguage::en; } };
            environment.clock = &Clock::system();
            environment.deleteDeliveryAudio
                = AudioPipeline::Environment::deleteDeliveryAudioThroughGate(files, {});
            return std::make_shared<AudioPipeline>(
                LiveMicrophone::openEngine(Clock::system()), nullptr, std::move(environment));
        };
        ops.makeMeetingCapture = [](std::shared_ptr<AudioPipeline> microphone,
                                     std::shared_ptr<LongSessionMeetingMixer> mixer) {
            return std::make_shared<LongSessionMeetingCapture>(std::move(microphone), std::move(mixer),
                PulseAudioSystemAudio::meetingCaptureEnvironment(Clock::system()));
        };
        ops.liveWorkFolder = [this]() -> std::expected<QString, FileError> { return workFolder(); };
        return ops;
    }

    // The coordinator runs on the system clock, as the capture does.
    void buildCoordinator(std::shared_ptr<WhisperPersistentSession> session, std::optional<WhisperService> service)
    {
        LongSessionCoordinator::Dependencies d
            = dependencies(viewModel, initialAsr, session ? session : whisper, liveOperations(), std::move(service));
        coordinator = LongSessionCoordinatorTestAccess::make(hooks,
            LongSessionCoordinator::Dependencies { d.sessionModel, d.historyList, d.settings, d.engineResolver,
                d.learnedCorrections, d.memoryGuard, d.storeEnvironment, Clock::system(), d.lease, d.warmPool,
                d.heavyTasks, d.teardownTasks, d.liveAsr, d.whisperSession, std::move(d.operations), d.files,
                std::move(d.whisperService), d.archiveHooks });
        ::new (&probe) LongSessionCoordinatorTestProbe { *coordinator };
    }

    // whisper.cpp installed by hand: a whisper-cli that always fails and
    // the whisper-server stand-in beside it, answering "segment 1", ...
    void useWhisperServer()
    {
        const QString bin = dir.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        const QString cli = FakeExecutable::write(bin, QStringLiteral("whisper-cli"), QStringLiteral("exit 1\n"));
        const QString serverProgram = bin + QStringLiteral("/whisper-server");
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_TEST_PROGRAMS_DIR "/fake_whisper_server"), serverProgram));
        QFile(serverProgram).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QByteArray script;
        for (int i = 1; i <= 8; ++i)
            script += R"(answer=200 {"text":"segment )" + QByteArray::number(i) + R"(","segments":[]})" + "\n";
        script += "record=" + records().toUtf8() + "\n";
        modelPath = dir.filePath(QStringLiteral("ggml-small.bin"));
        QFile model(modelPath);
        ASSERT_TRUE(model.open(QIODevice::WriteOnly));
        model.write(script);
        model.close();
        whisperSession = std::make_shared<WhisperPersistentSession>(
            Clock::system(), modelSession, WhisperPersistentSession::kDrainTimeout, [] {
                QTcpServer free;
                EXPECT_TRUE(free.listen(QHostAddress::LocalHost, 0));
                return WhisperServerWire::Address { free.serverPort(),
                    QStringLiteral("/velmora-") + QUuid::createUuid().toString(QUuid::WithoutBraces) };
            });
        WhisperService service(cpuPolicy(), Clock::system(), files);
        service.binaryPathProvider = [cli] { return std::optional<QString>(cli); };
        buildCoordinator(whisperSession, std::move(service));
    }

    // whisper.cpp's own programs as the install script left them, with its
    // small test model, which hears nothing in speech. False when they are
    // not installed.
    bool useRealWhisperServer()
    {
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(kStartedHome));
        const std::optional<QString> cli = WhisperRuntimeManager::defaultResolveBinary()();
        const std::optional<QString> serverProgram = cli ? WhisperRuntimeManager::resolveServer(*cli) : std::nullopt;
        qputenv("HOME", home);
        if (!cli || !serverProgram)
            return false;
        modelPath = QStringLiteral(QT_TESTCASE_SOURCEDIR "/fixtures/whisper/for-tests-ggml-tiny.bin");
        qputenv(kWhisperThreadsWait, kWhisperThreadsSleep);
        whisperSession = std::make_shared<WhisperPersistentSession>(
            Clock::system(), modelSession, WhisperPersistentSession::kDrainTimeout, [] {
                QTcpServer free;
                EXPECT_TRUE(free.listen(QHostAddress::LocalHost, 0));
                return WhisperServerWire::Address { free.serverPort(),
                    QStringLiteral("/velmora-") + QUuid::createUuid().toString(QUuid::WithoutBraces) };
            });
        WhisperService service(cpuPolicy(), Clock::system(), files);
        service.binaryPathProvider = [cli] { return cli; };
        buildCoordinator(whisperSession, std::move(service));
        return true;
    }

    // The session's segments go to the whisper-server stand-in.
    void recogniseWithWhisper()
    {
        LongSessionRecognitionConfiguration recognition;
        recognition.engine = LongSessionEngine::whisper;
        recognition.whisperModelURL = QUrl::fromLocalFile(modelPath);
        recognition.isReady = true;
        probe.setRecognitionConfiguration(recognition);
    }

    // The microphone start checks that audio with signal flows: someone
    // speaks while it comes up.
    void startRecording(LongSessionAudioSource source)
    {
        QProcess voice;
        voice.start(QStringLiteral("paplay"),
            { QStringLiteral("--device=feed"), speech(QStringLiteral("Starting the recording now, one two three")) });
        ASSERT_TRUE(voice.waitForStarted(5000));
        auto starting = coordinator->startLive(std::nullopt, std::nullopt, source);
        ASSERT_TRUE(waitUntil([&] { return starting.isReady(); }, 20000));
        QCoro::waitFor(std::move(starting));
        ASSERT_EQ(viewModel.phase(), LongSessionPhase::recording) << viewModel.errorMessage().value_or(QString()).toStdString();
        ASSERT_TRUE(waitUntil([&] { return voice.state() == QProcess::NotRunning; }, 20000));
    }

    // Plays `file` on `device` to its end.
    static void play(const QString& device, const QString& file)
    {
        QProcess player;
        player.start(QStringLiteral("paplay"), { QStringLiteral("--device=") + device, file });
        ASSERT_TRUE(player.waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] { return player.state() == QProcess::NotRunning; }, 20000));
        EXPECT_EQ(player.exitCode(), 0);
    }

    QString speech(const QString& text)
    {
        const QString path = QDir(server.folder()).filePath(QStringLiteral("speech.wav"));
        EXPECT_TRUE(runTool(QStringLiteral("espeak-ng"), { QStringLiteral("-w"), path, text }));
        return path;
    }

    // The shown session's store. A session put away as empty shows none: the
    // test then fails on the missing directory instead of copying the freed
    // one out of the emptied optional.
    Store sessionStore() const { return storeAt(viewModel.activeSessionDirectory().value()); }

    qint64 whisperServerPid() const
    {
        QFile launches(records() + QStringLiteral("/launches"));
        if (!launches.open(QIODevice::ReadOnly))
            return 0;
        return launches.readAll().trimmed().split('\n').value(0).toLongLong();
    }

    SoundServer server;
    QTemporaryDir dir;
    QString modelPath;
    std::shared_ptr<WhisperPersistentSession> whisperSession;
};

TEST_F(LiveSoundServerTest, aMicrophoneSessionStartedAndStoppedOnTheSoundServerEndsWithATerminalManifest)
{
    int recognised = 0;
    hooks.liveSegmentText = [&](QString, int index) -> QCoro::Task<Outcome> {
        ++recognised;
        co_return Outcome::text(QStringLiteral("part%1").arg(index));
    };
    buildCoordinator(nullptr, std::nullopt);
    startRecording(LongSessionAudioSource::microphone);
    EXPECT_TRUE(probe.captureSupervision()) << "the microphone runs under its supervisor";
    play(QStringLiteral("feed"), speech(QStringLiteral("Velmora records a long session")));
    QCoro::waitFor(coordinator->stopLive());

    EXPECT_EQ(viewModel.phase(), LongSessionPhase::completed);
    const Manifest manifest = loaded(sessionStore());
    EXPECT_EQ(manifest.transcriptionStatus, QStringLiteral("complete"));
    ASSERT_FALSE(manifest.segments.isEmpty());
    EXPECT_EQ(recognised, manifest.segments.size());
    EXPECT_FALSE(probe.captureSupervision());
    EXPECT_FALSE(coordinator->hasLiveCaptureResources());
}

TEST_F(LiveSoundServerTest, aMeetingWithSpeechAndComputerAudioIsRecognisedByTheWhisperServerAndCompletes)
{
    useWhisperServer();
    startRecording(LongSessionAudioSource::microphoneAndSystem);
    recogniseWithWhisper();
    EXPECT_FALSE(probe.captureSupervision()) << "the meeting capture has its own failure road";
    const QString tone = QDir(server.folder()).filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(writeTone(tone, 3, 0.3f));
    QProcess output;
    output.start(QStringLiteral("paplay"), { QStringLiteral("--device=speakers"), tone });
    ASSERT_TRUE(output.waitForStarted(5000));
    play(QStringLiteral("feed"), speech(QStringLiteral("The meeting has begun")));
    ASSERT_TRUE(waitUntil([&] { return output.state() == QProcess::NotRunning; }, 20000));
    ASSERT_TRUE(capturesOnAfterThis()) << "the capture took in audio after the tone";
    QCoro::waitFor(coordinator->stopLive());

    EXPECT_EQ(viewModel.phase(), LongSessionPhase::completed) << viewModel.errorMessage().value_or(QString()).toStdString();
    const Store store = sessionStore();
    const Manifest manifest = loaded(store);
    EXPECT_EQ(manifest.transcriptionStatus, QStringLiteral("complete"));
    ASSERT_FALSE(manifest.segments.isEmpty());
    for (const auto& record : manifest.segments) {
        EXPECT_EQ(record.status, LongSessionSegmentStatus::completed) << record.index;
        EXPECT_TRUE(record.text.value_or(QString()).startsWith(QStringLiteral("segment "))) << record.index;
    }
    QFile raw(QDir(store.directory()).filePath(QStringLiteral("raw.txt")));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(raw.readAll()).contains(QStringLiteral("segment 1")));
    EXPECT_GT(whisperServerPid(), 0) << "the segments went through the whisper-server";
}

TEST_F(LiveSoundServerTest, aCoordinatorDestroyedWhileItRecordsLeavesNoWhisperServerRunning)
{
    useWhisperServer();
    startRecording(LongSessionAudioSource::microphone);
    recogniseWithWhisper();
    // Long enough for a segment to reach recognition and start the server.
    play(QStringLiteral("feed"), speech(QStringLiteral("One two three four five six seven eight nine ten")));
    ASSERT_TRUE(waitUntil([&] { return whisperServerPid() > 0; }, 20000)) << "the server started";
    const qint64 pid = whisperServerPid();
    ASSERT_TRUE(isAlive(pid));
    ASSERT_EQ(viewModel.phase(), LongSessionPhase::recording);

    coordinator.reset();
    whisperSession.reset();
    EXPECT_TRUE(waitUntil([&] { return !isAlive(pid); }, 2000))
        << "no whisper-server outlives its coordinator by 2 s";
}

// The live road into the workbench: the session recognised by the
// whisper-server stand-in shows its lines in the transcript pane, which
// follows them; after the stop the text typed into the pane is in the
// record's Markdown once the window is left.
TEST_F(LiveSoundServerTest, aLiveSessionShowsItsLinesInTheTranscriptPaneAndTheTypedTextReachesItsRecord)
{
    const QString root = home.root() + QStringLiteral("/Records");
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_TRUE(settingsStore.defaults->set(RecordsSyncConfiguration::localRootKey, root));
    FakeCloudDrive driveFake;
    const CloudDrive drive = driveFake.operations();
    const LongSessionRecordArchive::FolderOperationEnvironment records { { *settingsStore.defaults, drive }, files,
        environment, base(), home.root() + QStringLiteral("/recovery"),
        [](const QString&) -> std::expected<bool, FileError> { return true; }, {} };
    LongRecordSubmitter submitter({ home.dataHome() + QStringLiteral("/Velmora/Records Submit/Long"), clock, records });
    useWhisperServer();
    WorkbenchNavigation navigation;
    navigation.follow(viewModel);
    auto view = std::make_unique<LongSessionWorkbenchView>([&] {
        LongSessionWorkbenchView::Dependencies d { .language = [] { return AppLanguage::en; } };
        d.settings = settings.get();
        d.screen = &viewModel.screen();
        d.navigation = &navigation;
        LongSessionRecordPage::Road& road = d.record.emplace();
        d.commands = coordinator.get();
        road.submitter = &submitter;
        road.records = &records;
        road.notifications = &notifications;
        d.clock = &clock;
        d.sessionsBaseDirectory = base();
        return d;
    }());
    view->resize(1200, 800);
    view->show();
    LongSessionTranscriptPanel& panel = *view->recordPage()->transcriptPanel();

    startRecording(LongSessionAudioSource::microphone);
    recogniseWithWhisper();
    ASSERT_EQ(panel.body(), LongSessionTranscriptPanel::Body::live);
    play(QStringLiteral("feed"), speech(QStringLiteral("One two three four five six seven eight nine ten")));
    ASSERT_TRUE(waitUntil([&] { return panel.liveView()->toPlainText().contains(QStringLiteral("segment 1")); }, 30000))
        << panel.liveView()->toPlainText().toStdString();
    EXPECT_GT(panel.liveScrollCount(), 0) << "the pane followed the new lines";
    EXPECT_TRUE(view->state().fields().rawFollowsLatest);
    QCoro::waitFor(coordinator->stopLive());
    ASSERT_EQ(viewModel.phase(), LongSessionPhase::completed);

    ASSERT_TRUE(waitUntil([&] { return panel.body() == LongSessionTranscriptPanel::Body::editor; }));
    const QString typed = view->state().fields().rawEditDraft + QStringLiteral(" Typed after the stop.");
    view->state().update([&](LongSessionWorkbenchState::Fields& f) { f.rawEditDraft = typed; });
    ASSERT_TRUE(view->recordPage()->drafts()->persistCurrentSessionBeforeLeaving());
    submitter.waitUntilIdle();
    ASSERT_TRUE(waitUntil([&] {
        QDirIterator it(root, { QStringLiteral("*.md") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(QStringLiteral("Typed after the stop.")))
                return true;
        }
        return false;
    }));
    view.reset();
}

TEST_F(LiveSoundServerTest, aSessionTheRealWhisperServerHearsNothingInEndsAsTheEmptySession)
{
    if (!useRealWhisperServer())
        GTEST_SKIP() << "whisper.cpp is not installed";
    startRecording(LongSessionAudioSource::microphone);
    recogniseWithWhisper();
    play(QStringLiteral("feed"), speech(QStringLiteral("One two three four five six seven eight nine ten")));
    ASSERT_TRUE(capturesOnAfterThis()) << "the capture took in audio after the speech";
    QCoro::waitFor(coordinator->stopLive());
    // whisper.cpp's test model hears nothing: the recording had no words,
    // so it is dropped and the screen goes back to idle.
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::idle);
    EXPECT_FALSE(viewModel.activeSessionDirectory());
    EXPECT_TRUE(viewModel.rawText().isEmpty());
    EXPECT_FALSE(viewModel.errorMessage());
    EXPECT_TRUE(QDir(base()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty())
        << QDir(base()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).join(u',').toStdString();
}

} // namespace
} // namespace velmora::test
