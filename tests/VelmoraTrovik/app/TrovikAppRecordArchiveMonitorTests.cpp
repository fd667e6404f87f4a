#include "VelmoraTrovik/app/GracefulQuitController.h"
#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraTrovik/delivery/DeliveryFakes.h"
#include "VelmoraTrovik/hotkeys/FakeHotKeyPlatform.h"

#include "support/AppStandIns.h"
#include "support/FakeClock.h"
#include "support/ScopedTestHome.h"
#include "support/WaitUntil.h"
#include "VelmoraTrovik/app/StandInAppOptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace velmora {
namespace {

namespace Archive = LongSessionRecordArchive;

// The whole application over stand-ins, in a private home where no records
// root exists, on a fake clock.
class TrovikAppRecordArchiveMonitor : public ::testing::Test {
protected:
    TrovikAppRecordArchiveMonitor()
    {
        TrovikApp::Options options = test::standInAppOptions(clock);
        app = std::make_unique<TrovikApp>(std::move(options));
    }

    LongSessionViewModel& screen() const { return app->longSessionViewModel(); }

    test::ScopedTestHome home;
    test::FakeClock clock;
    std::unique_ptr<TrovikApp> app;
};

// A session's record was moved inside the records root before launch: the
// start-up re-links it, and a later move is re-linked by the first monitor
// pass, 300 s after launch. After the quit no pass runs
// any more, so a record moved again stays unlinked.
TEST_F(TrovikAppRecordArchiveMonitor, TheMonitorStartsAtLaunchAndStopsAtQuit)
{
    const QString id = QStringLiteral("6A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    const QString session = QDir(screen().historyBaseDirectory()).filePath(id);
    const std::optional<QString> root = LongSessionRecordArchive::legacyDesktopBaseDirectory();
    ASSERT_TRUE(root);
    ASSERT_TRUE(QDir().mkpath(*root));
    Archive::ArchiveState state;
    state.filePath = *root + QStringLiteral("/Before.md");
    const QString stateFile = QDir(session).filePath(Archive::stateFileName());
    ASSERT_TRUE(Archive::saveState(state, stateFile));
    const QString moved = *root + QStringLiteral("/Moved.md");
    {
        QFile record(moved);
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write(QStringLiteral("# Notes\n\n<!-- velmora-session:%1 -->\n").arg(id).toUtf8());
    }
    const auto mapped = [&] {
        const auto current = Archive::loadState(session);
        return current ? current->filePath : QString();
    };

    // The start-up's own pass re-links it at once; a move after it waits
    // for the monitor.
    ASSERT_TRUE(test::waitUntil([&] { return mapped() == moved; })) << "the start-up pass";
    const QString later = *root + QStringLiteral("/Later.md");
    ASSERT_TRUE(QFile::rename(moved, later));
    clock.advance(std::chrono::seconds(299));
    test::runEventsFor(100);
    EXPECT_EQ(mapped(), moved) << "no pass before the interval";

    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return mapped() == later; }));

    app->quitController().confirmHandler = [] { return true; };
    app->quitController().shutdownHandler = [] {};
    (void)app->quitController().handleShouldTerminate();

    const QString again = *root + QStringLiteral("/Again.md");
    ASSERT_TRUE(QFile::rename(later, again));
    clock.advance(std::chrono::seconds(600));
    test::runEventsFor(200);
    EXPECT_EQ(mapped(), later) << "a pass ran after the quit";
}

} // namespace
} // namespace velmora
