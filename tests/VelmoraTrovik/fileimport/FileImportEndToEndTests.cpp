// A real MP3 through the whole file road without a model: staged and started
// like the import button does, sliced, and each slice recognised by
// WhisperService over the whisper-server stand-in on loopback (beside a
// whisper-cli that always fails, so any text proves the server answered).
// A run destroyed while a slice is in flight leaves its session as a crash
// would, and a fresh coordinator resumes it by sending only the rest.

#include "FileImportTestSupport.h"

#include "VelmoraTrovik/longsession/LongSessionL10n.h"
#include "support/FakeExecutable.h"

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
        hooks.fileRecognitionConfiguration.reset();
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
    void scriptServer(const QList<QByteArray>& answers)
    {
        QByteArray script;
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
    void buildCoordinator(LongSessionViewModel& screen)
    {
        screen.setRecognitionLanguageRaw(QStringLiteral("mixed"));
        auto session = std::make_shared<WhisperPersistentSession>(
            Clock::system(), WhisperPersistentSession::kDrainTimeout, [] {
                QTcpServer free;
                EXPECT_TRUE(free.listen(QHostAddress::LocalHost, 0));
                return WhisperServerWire::Address { free.serverPort(),
                    QStringLiteral("/velmora-") + QUuid::createUuid().toString(QUuid::WithoutBraces) };
            });
        sessions.push_back(session);
        WhisperService service(cpuPolicy(), Clock::system(), files);
        service.binaryPathProvider = [cli = bin() + QStringLiteral("/whisper-cli")] {
            return std::optional<QString>(cli);
        };
        const LongSessionCoordinator::Dependencies deps
            = dependencies(screen, initialAsr, session, fileOperations(), service);
        coordinator = std::make_unique<LongSessionCoordinator>(LongSessionCoordinator::Dependencies { deps.viewModel,
            deps.settings, readyResolver, deps.learnedCorrections, deps.memoryGuard, deps.storeEnvironment,
            deps.clock, deps.lease, deps.warmPool, deps.heavyTasks, deps.teardownTasks, deps.liveAsr,
            deps.whisperSession, deps.operations, deps.hooks, deps.files, deps.whisperService, deps.archiveHooks });
        ::new (&probe) LongSessionCoordinatorTestProbe { *coordinator };
    }

    // The inference requests every server of the test has received.
    int serverRequests() const
    {
        return int(QDir(records()).entryList({ QStringLiteral("request-*") }, QDir::Files).size());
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
            return WhisperModelManager::Identity { QFileInfo(readyModels.modelPath(tier)).size(), std::nullopt };
        },
        WhisperModelManager::Environment::standard([] { return AppLanguage::en; }, clock, files) };
    LongSessionEngineResolver readyResolver { readyModels };
    std::vector<std::shared_ptr<WhisperPersistentSession>> sessions;
};

TEST_F(FileImportEndToEndTest, anImportedMp3IsRecognisedByTheServerAndCompletesWithItsFiles)
{
    scriptServer({ text("the budget meeting") });
    buildCoordinator(viewModel);
    const QString mp3 = makeEncoded(QStringLiteral("Budget Talk.mp3"), QStringLiteral("mp3"));

    startImport(mp3);
    ASSERT_TRUE(waitUntil([&] { return !probe.hasFileTranscriptionTask(); }, 120000));

    EXPECT_EQ(serverRequests(), 1);
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::completed) << viewModel.errorMessage().value_or("").toStdString();
    EXPECT_EQ(viewModel.fileImportStatus(), LongSessionL10n::fileTranscriptionComplete(settings->appLanguage()));
    const QString dir = onlySessionDirectory();
    const Manifest manifest = loaded(storeAt(dir));
    EXPECT_EQ(manifest.transcriptionStatus, QStringLiteral("complete"));
    EXPECT_EQ(manifest.displayTitle, QStringLiteral("Budget Talk"));
    EXPECT_NEAR(manifest.sourceDurationSeconds.value_or(0), 20, 0.2);
    ASSERT_EQ(manifest.segments.size(), 1);
    EXPECT_EQ(manifest.segments[0].status, QStringLiteral("completed"));
    EXPECT_EQ(manifest.segments[0].text, QStringLiteral("the budget meeting"));
    EXPECT_EQ(manifest.segments[0].startSec, 0);
    EXPECT_NEAR(manifest.segments[0].endSec.value_or(0), 20, 0.2);
    EXPECT_TRUE(readText(dir + QStringLiteral("/raw.txt")).value_or(QString()).contains(u"the budget meeting"));
    EXPECT_EQ(readBytes(dir + QStringLiteral("/source_audio.mp3")), readBytes(mp3));
    EXPECT_EQ(entries(workFolder()), QStringList()) << "no import copy is left";
}

TEST_F(FileImportEndToEndTest, aKilledImportResumesAndSendsOnlyTheRangesItHadNotFinished)
{
    // Long enough for two slices; the second request is never answered.
    scriptServer({ text("first slice"), "hang" });
    buildCoordinator(viewModel);
    const QString mp3 = makeEncoded(QStringLiteral("long.mp3"), QStringLiteral("mp3"), 700);
    // The body's end is noted here, so it can be awaited without the coordinator.
    bool bodyEnded = false;
    coordinator->beginFileTranscriptionTask([this, mp3, &bodyEnded]() -> QCoro::Task<> {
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
    LongSessionViewModel restarted { base() };
    buildCoordinator(restarted);
    restarted.setResumableSessionDirectory(dir);
    coordinator->beginResumeFileTranscription();
    ASSERT_TRUE(waitUntil([&] { return !probe.hasFileTranscriptionTask(); }, 120000));

    EXPECT_EQ(serverRequests(), 3) << "only the unfinished range goes to the server";
    EXPECT_EQ(restarted.phase(), LongSessionPhase::completed) << restarted.errorMessage().value_or("").toStdString();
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

} // namespace
} // namespace velmora::test
