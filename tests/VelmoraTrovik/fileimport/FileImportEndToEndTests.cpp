// A real MP3 through the whole file road without a model: staged and started
// like the import button does, sliced, and each slice recognised by
// WhisperService over the whisper-server stand-in on loopback (beside a
// whisper-cli that always fails, so any text proves the server answered).
// A run destroyed while a slice is in flight leaves its session as a crash
// would, and a fresh coordinator resumes it by sending only the rest. A
// two-hour file cancelled after its first slice resumes slice by slice and
// leaves no slice audio behind.

#include "FileImportTestSupport.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "support/FakeExecutable.h"
#include "support/LogCapture.h"
#include "support/LongSessionOwnersFixture.h"

#include "VelmoraTrovik/workbench/kit/LongSessionImportDrop.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QDirIterator>
#include <QMimeData>
#include <QTcpServer>

namespace velmora::test {
namespace {

using Manifest = LongSessionTranscriptStore::Manifest;

class FileImportEndToEndTest : public FileImportTest {
protected:
    void SetUp() override
    {
        QDir().mkpath(bin());
        QDir().mkpath(records());
        FakeExecutable::write(bin(), QStringLiteral("whisper-cli"), QStringLiteral("exit 1\n"));
        const QString server = bin() + QStringLiteral("/whisper-server");
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_TEST_PROGRAMS_DIR "/fake_whisper_server"), server));
        QFile(server).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Whisper as the delivery engine, with an installed model; both the
        // new import and the resume choose it through the resolver.
        settings->setLongSessionDeliveryEngineStorage(QStringLiteral("whisper"));
        fileImportSeams.engine.reset();
    }

    void TearDown() override
    {
        for (const auto& session : sessions)
            QCoro::waitFor(WhisperPersistentSession::stopAndWaitForExit(
                session->detachProcesses(), std::chrono::seconds(2)));
    }

    QString bin() const { return home.home() + QStringLiteral("/.local/bin"); }
    QString records() const { return home.root() + QStringLiteral("/server-records"); }
    QString model() const { return readyModels.modelPath(WhisperModelTier::small); }

    // The stand-in reads its answers from the model file as it starts.
    void scriptServer(const QList<QByteArray>& answers, const QByteArray& extra = {})
    {
        QByteArray script = extra;
        for (const QByteArray& answer : answers)
            script += "answer=" + answer + "\n";
        script += "record=" + records().toUtf8() + "\n";
        writeBytes(model(), script);
    }

    static QByteArray text(const char* words)
    {
        return QByteArrayLiteral(R"(200 {"text":")") + words + R"(","segments":[]})";
    }

    // A coordinator as the application builds it, with a whisper session of
    // its own on the real clock (the server's health wait needs real time).
    void buildCoordinator(LongSessionSessionModel& screen)
    {
        test::owners(screen).binding().recognitionLanguageChosen(QStringLiteral("mixed"));
        auto session = std::make_shared<WhisperPersistentSession>(
            Clock::system(), modelSession, WhisperPersistentSession::kDrainTimeout, [] {
                QTcpServer free;
                EXPECT_TRUE(free.listen(QHostAddress::LocalHost, 0));
                return WhisperServerWire::Address { free.serverPort(),
                    QStringLiteral("/velmora-") + QUuid::createUuid().toString(QUuid::WithoutBraces) };
            });
        sessions.push_back(session);
        WhisperService service(cpuPolicy(), Clock::system(), files);
        service.binaryPathProvider
            = [cli = bin() + QStringLiteral("/whisper-cli")] { return std::optional<QString>(cli); };
        // The engine warm-up prepares the server as the application does.
        LongSessionCoordinator::Operations ops = fileOperations();
        ops.whisperServerConfiguration = [this](const LongSessionCoordinator::WhisperWarmupRequest& request) {
            WhisperPersistentSession::Configuration configuration;
            configuration.cliBinary = bin() + QStringLiteral("/whisper-cli");
            configuration.serverBinary = bin() + QStringLiteral("/whisper-server");
            configuration.modelPath = request.modelURL.toLocalFile();
            configuration.backend = WhisperExecutionBackend::cpu;
            return std::optional(configuration);
        };
        const LongSessionCoordinator::Dependencies deps
            = dependencies(screen, initialAsr, session, std::move(ops), service);
        coordinator = LongSessionCoordinatorTestAccess::make(hooks,
            LongSessionCoordinator::Dependencies { deps.sessionModel, deps.historyList, deps.settings,
                readyResolver, deps.learnedCorrections, deps.memoryGuard, deps.storeEnvironment, deps.clock,
                deps.lease, deps.warmPool, deps.heavyTasks, deps.teardownTasks, deps.liveAsr,
                deps.whisperSession, deps.operations, deps.files, deps.whisperService, deps.archiveHooks },
            nullptr, fileImportSeams);
        ::new (&probe) LongSessionCoordinatorTestProbe { *coordinator };
    }

    // The inference requests every server of the test has received.
    int serverRequests() const
    {
        return int(QDir(records()).entryList({ QStringLiteral("request-*") }, QDir::Files).size());
    }

    // How many servers the test has started.
    int serverLaunches() const { return int(log.count(QStringLiteral("started whisper-server"))); }

    // The audio seconds of every request, in the order the servers were
    // started and then of the requests (the stand-in notes only the size of
    // each request's samples).
    std::vector<double> requestSeconds() const
    {
        std::vector<double> seconds;
        const QStringList pids = readText(records() + QStringLiteral("/launches"))
                                     .value_or(QString())
                                     .split(u'\n', Qt::SkipEmptyParts);
        for (const QString& pid : pids) {
            for (int n = 1;; ++n) {
                const auto size = readText(records() + QStringLiteral("/request-%1-%2").arg(pid).arg(n));
                if (!size)
                    break;
                seconds.push_back(size->trimmed().toDouble() / (16000 * 2));
            }
        }
        return seconds;
    }

    // The bytes of every file below a folder.
    static qint64 folderBytes(const QString& folder)
    {
        qint64 total = 0;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            total += it.nextFileInfo().size();
        return total;
    }

    // Stages the file and starts it as the import button does.
    void startImport(const QString& path)
    {
        coordinator->stageImportForConfirmation(path);
        ASSERT_EQ(viewModel.pendingImportURL(), path);
        coordinator->startPendingImport();
        ASSERT_TRUE(probe.hasFileTranscriptionTask());
    }

    // Never released: a coordinator's teardown may still hold the service.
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

    WhisperModelManager readyModels { home.root() + QStringLiteral("/ready-models"),
        // The stand-in's script is the model: any size it has is the expected one.
        [this](WhisperModelTier tier) {
            return WhisperModelManager::Identity { QFileInfo(readyModels.modelPath(tier)).size(),
                std::nullopt };
        },
        WhisperModelManager::Environment::standard([] { return AppLanguage::en; }, clock, files) };
    LongSessionEngineResolver readyResolver { readyModels };
    std::vector<std::shared_ptr<WhisperPersistentSession>> sessions;
    LogCapture log;
};

TEST_F(FileImportEndToEndTest, anImportedMp3IsRecognisedByTheServerAndCompletesWithItsFiles)
{
    scriptServer({ text("the budget meeting") });
    buildCoordinator(viewModel);
    const QString mp3 = makeEncoded(QStringLiteral("Budget Talk.mp3"), QStringLiteral("mp3"));
    // The duration of a session shown before, 07:48.
    test::owners(viewModel).binding().elapsedMeasured(468);

    startImport(mp3);
    ASSERT_TRUE(waitUntil([&] { return !probe.hasFileTranscriptionTask(); }, 120000));

    EXPECT_NEAR(viewModel.elapsedSeconds(), 20, 0.2);
    EXPECT_EQ(serverRequests(), 1);
    // The warm-up's server is the one that answers, and none starts at the end.
    EXPECT_EQ(serverLaunches(), 1)
        << log.messages().filter(QStringLiteral("whisper-server")).join(u'\n').toStdString();
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::completed)
        << viewModel.errorMessage().value_or("").toStdString();
    EXPECT_EQ(
        viewModel.fileImportStatus(), LongSessionL10n::fileTranscriptionComplete(settings->appLanguage()));
    const QString dir = onlySessionDirectory();
    const Manifest manifest = loaded(storeAt(dir));
    EXPECT_EQ(manifest.transcriptionStatus, QStringLiteral("complete"));
    EXPECT_EQ(manifest.displayTitle, QStringLiteral("Budget Talk"));
    EXPECT_NEAR(manifest.sourceDurationSeconds.value_or(0), 20, 0.2);
    ASSERT_EQ(manifest.segments.size(), 1);
    EXPECT_EQ(manifest.segments[0].status, LongSessionSegmentStatus::completed);
    EXPECT_EQ(manifest.segments[0].text, QStringLiteral("the budget meeting"));
    EXPECT_EQ(manifest.segments[0].startSec, 0);
    EXPECT_NEAR(manifest.segments[0].endSec.value_or(0), 20, 0.2);
    EXPECT_TRUE(
        readText(dir + QStringLiteral("/raw.txt")).value_or(QString()).contains(u"the budget meeting"));
    EXPECT_EQ(readBytes(dir + QStringLiteral("/source_audio.mp3")), readBytes(mp3));
    EXPECT_EQ(entries(workFolder()), QStringList()) << "no import copy is left";
}

// Ten minutes of dense speech come back from Whisper as some 9,000
// characters. That is the whole text, not an answer cut off at a limit: the
// slice is recognised once and kept as it is, not split in two and sent
// again.
TEST_F(FileImportEndToEndTest, aLongWhisperTextIsKeptWholeAndNotTakenForACutOffAnswer)
{
    QByteArray sentences;
    while (sentences.size() < 9000)
        sentences += "The seminar rooms are on the third floor, next to the computer lab. ";
    scriptServer({ text(sentences.trimmed().constData()) });
    buildCoordinator(viewModel);

    startImport(makeWav(QStringLiteral("Lecture.wav")));
    ASSERT_TRUE(waitUntil([&] { return !probe.hasFileTranscriptionTask(); }, 120000));

    EXPECT_EQ(viewModel.phase(), LongSessionPhase::completed)
        << viewModel.errorMessage().value_or("").toStdString();
    EXPECT_EQ(serverRequests(), 1);
    const Manifest manifest = loaded(storeAt(onlySessionDirectory()));
    ASSERT_EQ(manifest.segments.size(), 1);
    EXPECT_EQ(manifest.segments[0].status, LongSessionSegmentStatus::completed);
    EXPECT_NE(manifest.segments[0].hitTokenLimit, std::optional<bool>(true));
    EXPECT_EQ(manifest.segments[0].text, QString::fromUtf8(sentences.trimmed()));
}

TEST_F(FileImportEndToEndTest, aKilledImportResumesAndSendsOnlyTheRangesItHadNotFinished)
{
    // Long enough for two slices; the second request is never answered.
    scriptServer({ text("first slice"), "hang" });
    buildCoordinator(viewModel);
    const QString mp3 = makeEncoded(QStringLiteral("long.mp3"), QStringLiteral("mp3"), 700);
    // The body's end is noted here, so it can be awaited without the coordinator.
    bool bodyEnded = false;
    probe.fileImport().beginFileTranscriptionTask([this, mp3, &bodyEnded]() -> QCoro::Task<> {
        co_await probe.transcribeFile(mp3);
        bodyEnded = true;
    });
    ASSERT_TRUE(waitUntil([&] { return serverRequests() == 2; }, 120000));

    // The run dies with its coordinator while the second slice is in flight;
    // nothing it does afterwards may touch the session.
    const QString dir = onlySessionDirectory();
    coordinator.reset();
    ASSERT_TRUE(waitUntil([&] { return bodyEnded && teardownTasks.runningCount() == 0; }, 60000));
    EXPECT_EQ(serverRequests(), 2) << "the dead run asks no server again";
    const Manifest killed = loaded(storeAt(dir));
    EXPECT_EQ(killed.transcriptionStatus, QStringLiteral("running"));
    ASSERT_EQ(killed.segments.size(), 1);
    EXPECT_EQ(killed.segments[0].text, QStringLiteral("first slice"));
    const double firstEnd = killed.segments[0].endSec.value_or(0);
    EXPECT_GT(firstEnd, 500);
    EXPECT_LT(firstEnd, 650);

    // A fresh start of the application, with a screen of its own, resumes
    // the session.
    scriptServer({ text("second slice") });
    test::ProjectedLongSessionModel restarted { base(), screenEnvironment() };
    buildCoordinator(restarted);
    test::owners(restarted).binding().resumableSessionFound(dir);
    coordinator->beginResumeFileTranscription();
    ASSERT_TRUE(waitUntil([&] { return !probe.hasFileTranscriptionTask(); }, 120000));

    EXPECT_EQ(serverRequests(), 3) << "only the unfinished range goes to the server";
    EXPECT_EQ(restarted.phase(), LongSessionPhase::completed)
        << restarted.errorMessage().value_or("").toStdString();
    const Manifest resumed = loaded(storeAt(dir));
    EXPECT_EQ(resumed.transcriptionStatus, QStringLiteral("complete"));
    ASSERT_EQ(resumed.segments.size(), 2);
    EXPECT_EQ(resumed.segments[0].text, QStringLiteral("first slice"));
    EXPECT_EQ(resumed.segments[1].text, QStringLiteral("second slice"));
    EXPECT_NEAR(resumed.segments[1].startSec.value_or(0), firstEnd, 0.01);
    EXPECT_NEAR(resumed.segments[1].endSec.value_or(0), 700, 0.2);
    const QString raw = readText(dir + QStringLiteral("/raw.txt")).value_or(QString());
    EXPECT_LT(raw.indexOf(u"first slice"), raw.indexOf(u"second slice")) << raw.toStdString();
    EXPECT_GE(raw.indexOf(u"first slice"), 0);
    // The coordinator goes before the screen it was built over.
    coordinator.reset();
}

TEST_F(FileImportEndToEndTest, anImportThatKeepsNoTextLeavesNoFolderToResume)
{
    struct Case {
        const char* name;
        QByteArray script;
        bool cancel;
        LongSessionPhase phase;
        QString message;
    };
    const Case cases[] = {
        // The stand-in answers empty text without an answer of its own.
        { "nothing recognised", "", false, LongSessionPhase::failed,
            QStringLiteral("Recognition failed: no text was recognized; this transcription was not kept.") },
        { "cancelled while the first slice is out", "answer_delay_ms=1500\n", true, LongSessionPhase::idle,
            LongSessionL10n::fileImportCancelled(AppLanguage::en) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(base()).removeRecursively();
        scriptServer({}, c.script);
        coordinator.reset();
        buildCoordinator(viewModel);
        const int before = serverRequests();
        startImport(makeWav(QStringLiteral("quiet.wav")));
        if (c.cancel) {
            ASSERT_TRUE(waitUntil([&] { return serverRequests() == before + 1; }, 120000));
            coordinator->cancelFileTranscription();
        }
        ASSERT_TRUE(waitUntil([&] { return !probe.hasFileTranscriptionTask(); }, 120000));

        EXPECT_EQ(viewModel.phase(), c.phase);
        EXPECT_EQ(viewModel.errorMessage(), c.message);
        EXPECT_EQ(viewModel.resumableSessionDirectory(), std::nullopt);
        EXPECT_FALSE(viewModel.sessionBound());
        EXPECT_EQ(entries(base()), QStringList()) << "no folder is left for the history to offer";
        EXPECT_EQ(entries(workFolder()), QStringList());
    }
    coordinator.reset();
}

TEST_F(FileImportEndToEndTest, aTwoHourFileCancelledAfterItsFirstSliceResumesSliceBySliceAndKeepsNoSliceAudio)
{
    // Eight kHz FLAC keeps the fixture small; the slices are 16 kHz WAV.
    // ffmpeg makes it several times faster than sox's synth.
    const QString flac = sourceFolder() + QStringLiteral("/two hours.flac");
    ASSERT_TRUE(run(QStringLiteral("ffmpeg"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
            QStringLiteral("-i"), QStringLiteral("sine=frequency=300:sample_rate=8000:duration=7200"),
            QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("flac"),
            flac }));
    // Every answer waits, so the cancel lands while the second slice is out.
    scriptServer({ text("the first ten minutes") }, "answer_delay_ms=1500\nrecord_lengths=1\n");
    buildCoordinator(viewModel);
    startImport(flac);
    ASSERT_TRUE(waitUntil([&] { return serverRequests() == 2; }, 300000));
    const int sliceCount = viewModel.fileProgressTotal();
    coordinator->cancelFileTranscription();
    ASSERT_TRUE(waitUntil([&] { return !probe.hasFileTranscriptionTask(); }, 120000));

    const QString dir = onlySessionDirectory();
    const AppLanguage lang = settings->appLanguage();
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::incomplete);
    EXPECT_EQ(viewModel.fileImportStatus(), LongSessionL10n::fileTranscriptionCancelled(lang));
    const Manifest cancelled = loaded(storeAt(dir));
    ASSERT_EQ(cancelled.segments.size(), 1);
    EXPECT_GE(sliceCount, 12);
    EXPECT_EQ(viewModel.fileProgressDone(), 1);
    const int importLaunches = serverLaunches();

    // The resume answers at once; its progress is noted as it changes.
    scriptServer({ text("later on") }, "record_lengths=1\n");
    const qsizetype importRequests = qsizetype(requestSeconds().size());
    test::owners(viewModel).binding().resumableSessionFound(dir);
    std::vector<int> doneSeen;
    const auto noteProgress = [&] {
        if (viewModel.mode() == LongSessionMode::file && viewModel.phase() == LongSessionPhase::draining
            && (doneSeen.empty() || doneSeen.back() != viewModel.fileProgressDone()))
            doneSeen.push_back(viewModel.fileProgressDone());
    };
    QObject::connect(&viewModel.screen(), &LongSessionViewModel::statusChanged, noteProgress);
    QObject::connect(&viewModel.screen(), &LongSessionViewModel::fileProgressChanged, noteProgress);
    coordinator->beginResumeFileTranscription();
    ASSERT_TRUE(waitUntil([&] { return !probe.hasFileTranscriptionTask(); }, 300000));

    EXPECT_EQ(viewModel.phase(), LongSessionPhase::completed)
        << viewModel.errorMessage().value_or("").toStdString();
    const Manifest resumed = loaded(storeAt(dir));
    EXPECT_EQ(resumed.transcriptionStatus, QStringLiteral("complete"));
    ASSERT_EQ(resumed.segments.size(), sliceCount);
    const std::vector<double> seconds = requestSeconds();
    ASSERT_EQ(qsizetype(seconds.size()), importRequests + sliceCount - 1);
    double sent = seconds.front();
    for (size_t i = size_t(importRequests); i < seconds.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(seconds[i], 60);
        EXPECT_LE(seconds[i], 630);
        sent += seconds[i];
    }
    EXPECT_NEAR(sent, 7200, 1) << "the first slice and the resumed ones cover the file once";
    std::vector<int> eachSlice;
    for (int done = 1; done <= sliceCount; ++done)
        eachSlice.push_back(done);
    EXPECT_EQ(doneSeen, eachSlice);
    EXPECT_EQ(viewModel.fileProgressTotal(), sliceCount);

    // Only the source copy and the session's small files are left.
    const qint64 source = QFileInfo(dir + QStringLiteral("/source_audio.flac")).size();
    EXPECT_EQ(source, QFileInfo(flac).size());
    EXPECT_LT(folderBytes(dir), source + 1024 * 1024);
    EXPECT_EQ(QDir(dir + QStringLiteral("/segments")).entryList(QDir::Files), QStringList());
    // One server for each run, none for nothing at its end.
    EXPECT_EQ(importLaunches, 1);
    EXPECT_EQ(serverLaunches(), 2);
    coordinator.reset();
}

} // namespace
} // namespace velmora::test

namespace velmora::test {
namespace {

TEST_F(FileImportEndToEndTest, aSpokenWavDroppedOnTheImportPageIsStartedThereAndTranscribedByTheServer)
{
    scriptServer({ text("welcome to the quarterly review") });
    buildCoordinator(viewModel);
    // Three minutes of speech: espeak-ng's words, looped.
    const QString spoken = sourceFolder() + QStringLiteral("/spoken.wav");
    const QString wav = sourceFolder() + QStringLiteral("/Quarterly review.wav");
    QDir().mkpath(sourceFolder());
    ASSERT_TRUE(run(QStringLiteral("espeak-ng"),
        { QStringLiteral("-w"), spoken,
            QStringLiteral("Welcome to the quarterly review. We go through the budget, the hiring plan and the "
                           "schedule for the next release, then we take questions.") }));
    ASSERT_TRUE(run(QStringLiteral("ffmpeg"),
        { QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
            QStringLiteral("-stream_loop"), QStringLiteral("-1"), QStringLiteral("-i"), spoken, QStringLiteral("-t"),
            QStringLiteral("180"), QStringLiteral("-ar"), QStringLiteral("16000"), QStringLiteral("-ac"),
            QStringLiteral("1"), wav }));

    LongSessionWorkbenchState state;
    WorkbenchNavigation navigation;
    navigation.setPage(WorkbenchPage::importFile);
    LongSessionImportDrop drop({ &state, &viewModel.screen(), coordinator.get(), &navigation, [] { return AppLanguage::en; } });
    QMimeData dragged;
    dragged.setUrls({ QUrl::fromLocalFile(wav) });
    ASSERT_TRUE(drop.handleAudioDrop(dragged));
    ASSERT_EQ(viewModel.pendingImportDisplayName(), QStringLiteral("Quarterly review.wav"));

    int progressSeen = 0;
    QObject::connect(&viewModel.screen(), &LongSessionViewModel::fileProgressChanged, &viewModel,
        [&] { progressSeen = std::max(progressSeen, viewModel.fileProgressDone()); });
    drop.beginPendingImport();
    EXPECT_EQ(navigation.page(), WorkbenchPage::workspace);
    ASSERT_TRUE(probe.hasFileTranscriptionTask());
    ASSERT_TRUE(waitUntil([&] { return !probe.hasFileTranscriptionTask(); }, 120000));

    EXPECT_EQ(viewModel.phase(), LongSessionPhase::completed) << viewModel.errorMessage().value_or("").toStdString();
    EXPECT_EQ(progressSeen, viewModel.fileProgressTotal());
    EXPECT_GT(progressSeen, 0);
    const QString dir = onlySessionDirectory();
    const Manifest manifest = loaded(storeAt(dir));
    EXPECT_EQ(manifest.displayTitle, QStringLiteral("Quarterly review"));
    EXPECT_NEAR(manifest.sourceDurationSeconds.value_or(0), 180, 0.5);
    EXPECT_TRUE(readText(dir + QStringLiteral("/raw.txt"))
                    .value_or(QString())
                    .contains(u"welcome to the quarterly review"));
}

} // namespace
} // namespace velmora::test
