#include "VelmoraTrovik/app/AppServices.h"
#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraTrovik/engines/whisper/WhisperBackendPolicy.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/engines/whisper/WhisperServerRecords.h"
#include "VelmoraTrovik/engines/whisper/WhisperService.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include "VelmoraTrovik/delivery/DeliveryFakes.h"
#include "VelmoraTrovik/hotkeys/FakeHotKeyPlatform.h"

#include "VelmoraTrovik/app/StandInAppOptions.h"
#include "support/AppStandIns.h"
#include "support/FakeExecutable.h"
#include "support/LongSessionCoordinatorTestAccess.h"
#include "support/WaitUntil.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace velmora {
namespace {

// A recognition stopped at quit ends on a worker thread after the
// application has begun to go: it reaps whisper-cli and removes the tool's
// output through the application's file system. The application's services
// must still be there when it does.
TEST(TrovikAppTeardown, ARecognitionStillRunningEndsBeforeTheServicesItUsesGo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString startedMarker = dir.filePath(QStringLiteral("base"));
    // Writes its output, then recognises for a minute; told to stop, it takes
    // a moment to end, as a real one finishing its work does.
    const QString cli = test::FakeExecutable::write(dir.path(), QStringLiteral("whisper-cli"),
        QStringLiteral("out=\nwhile [ $# -gt 0 ]; do [ \"$1\" = -of ] && out=\"$2\"; shift; done\n"
                       "printf 'unfinished' > \"$out.txt\"\n"
                       "trap 'kill $child; sleep 0.5; exit 1' TERM\n"
                       // Renamed into place: a marker read while being written would be empty.
                       "echo \"$out\" > '%1.part' && mv '%1.part' '%1'\n"
                       "sleep 60 & child=$!\n"
                       "wait\n")
            .arg(startedMarker));
    ASSERT_FALSE(cli.isEmpty());
    for (const char* name : { "model.bin", "audio.wav" }) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

    TrovikApp::Options options = test::standInAppOptions();
    auto app = std::make_unique<TrovikApp>(std::move(options));

    AppServices& services = app->services();
    WhisperService whisper(*services.whisperBackend, services.clock, *services.files);
    whisper.binaryPathProvider = [cli] { return std::optional<QString>(cli); };
    WhisperService::Request request;
    request.audioPath = dir.filePath(QStringLiteral("audio.wav"));
    request.modelPath = dir.filePath(QStringLiteral("model.bin"));
    request.language = QStringLiteral("en");
    request.invocationContractID = QStringLiteral("teardown-test");
    auto recognition = whisper.transcribeCandidateUsingSelectedBackend(request);
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(startedMarker); }));
    QFile started(startedMarker);
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    const QString output = QString::fromUtf8(started.readAll()).trimmed() + QStringLiteral(".txt");
    ASSERT_TRUE(QFile::exists(output));

    app.reset();
    // The teardown stopped the tool and waited for the run to end, its
    // output removed through the file system while that still existed.
    EXPECT_FALSE(QFile::exists(output));
    // The call ended too, without the event loop: the teardown resumed it
    // rather than leave it suspended for good.
    EXPECT_TRUE(recognition.isReady());

    // What is left of the call touches nothing of the application's.
    const WhisperService::SelectedBackendCandidateResult result = QCoro::waitFor(std::move(recognition));
    EXPECT_TRUE(result.outcome.isFailed());
}

// The application going while a long session still had its whisper-server
// (it recorded, or a timed-out request left a new one starting): the
// coordinator's teardown leaves the server's stop to a kept task, which
// notes the server's end through the services' files once it has exited.
// The services must still be there then.
TEST(TrovikAppTeardown, AWhisperServerStillStoppingAfterTheLongSessionWentEndsBeforeItsServicesGo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A stand-in server that takes a moment to exit once asked, as the
    // real one finishing a request does.
    const QString model = dir.filePath(QStringLiteral("model.bin"));
    QFile script(model);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QByteArrayLiteral("shutdown_ms=500\n"));
    script.close();
    const WhisperPersistentSession::Configuration configuration {
        test::FakeExecutable::write(dir.path(), QStringLiteral("whisper-cli"), QStringLiteral("exit 0\n")),
        QStringLiteral(VELMORA_TEST_PROGRAMS_DIR "/fake_whisper_server"), model, WhisperExecutionBackend::cpu,
        true
    };

    auto app = std::make_unique<TrovikApp>(test::standInAppOptions());
    WhisperPersistentSession& session
        = LongSessionCoordinatorTestAccess::whisperSession(app->longSessionCoordinator());
    ASSERT_NE(QCoro::waitFor(session.prepare(configuration)).readyServer(), nullptr);
    const QDir notes(app->services().whisperServers->folder());
    const QStringList noted
        = notes.entryList({ WhisperServerRecords::kNamePrefix + u'*' }, QDir::Files | QDir::Hidden);
    ASSERT_EQ(noted.size(), 1) << noted.join(u' ').toStdString();
    const QString note = notes.filePath(noted.front());
    const pid_t pid
        = pid_t(noted.front().mid(WhisperServerRecords::kNamePrefix.size()).section(u'.', 0, 0).toLongLong());
    ASSERT_GT(pid, 0) << note.toStdString();

    app.reset();

    // The server was asked to stop and ends after the teardown; its note
    // goes through the services' file system, which is still there.
    ASSERT_TRUE(test::waitUntil([&] { return !QFile::exists(note); })) << note.toStdString();
    EXPECT_NE(::kill(pid, 0), 0) << "no whisper-server outlives the teardown";
}


// Work an area left on the shared pool as the application goes (a records
// bridge reading the synced folder through the cloud drive, say) still
// reads the services: the teardown waits for it before they go.
TEST(TrovikAppTeardown, WorkLeftOnTheSharedPoolEndsBeforeTheServicesItReadsGo)
{
    auto app = std::make_unique<TrovikApp>(test::standInAppOptions());
    const CloudDrive* drive = app->services().cloudDrive.get();
    ASSERT_NE(drive, nullptr);
    std::atomic<bool> started = false;
    std::atomic<bool> ended = false;
    QThreadPool::globalInstance()->start([drive, &started, &ended] {
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        (void)drive->containerPath();
        ended = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return started.load(); }));

    app.reset();

    EXPECT_TRUE(ended) << "the services went while work on the shared pool still read them";
}

} // namespace
} // namespace velmora
