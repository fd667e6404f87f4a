#include "VelmoraBase/files/CompareAndWrite.h"
#include "VelmoraBase/files/RootAccess.h"
#include "VelmoraTrovik/app/AppTexts.h"
#include "VelmoraTrovik/app/GracefulQuitController.h"
#include "VelmoraTrovik/app/LongSessionAssembly.h"
#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/panel/HotkeyToast.h"
#include "VelmoraTrovik/panel/HotkeyToastPresenter.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraTrovik/delivery/DeliveryFakes.h"
#include "VelmoraTrovik/hotkeys/FakeHotKeyPlatform.h"

#include "VelmoraTrovik/app/StandInAppOptions.h"
#include "support/AppStandIns.h"
#include "support/FakeClock.h"
#include "support/ScopedTestHome.h"
#include "support/TrovikAppTestAccess.h"
#include "support/WaitUntil.h"
#include "VelmoraTrovik/records/bridge/DesktopRecordsEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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

    LongSessionSessionModel& screen() const { return TrovikAppTestAccess::longSessionModel(*app); }

    test::ScopedTestHome home;
    test::FakeClock clock;
    std::unique_ptr<TrovikApp> app;
};

// Velmora was killed inside two saves of the records folder's configuration
// files while another program's saves of them stood aside: the folders
// file's own place empty, the lexicon holding a third version. The opening
// of the folder puts the one back and keeps the other beside its file, and
// the application's notice tells the person both, once.
TEST(TrovikAppRecoveredConfiguration, AnInterruptedSaveOfAConfigurationFileIsReportedInTheNotice)
{
    test::ScopedTestHome home;
    test::FakeClock clock;
    const QString root = QDir(home.home()).filePath(QStringLiteral("Velmora Records"));
    ASSERT_TRUE(QDir().mkpath(root));
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(QDir(root).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    const QString folders = QStringLiteral(".velmora-folders.md");
    const QString lexicon = QStringLiteral(".velmora-lexicon.md");
    ASSERT_NO_FATAL_FAILURE(write(CompareAndWrite::swappedOutName(folders), "their folders\n"));
    ASSERT_NO_FATAL_FAILURE(write(lexicon, "a third lexicon\n"));
    ASSERT_NO_FATAL_FAILURE(write(CompareAndWrite::swappedOutName(lexicon), "their lexicon\n"));
    (void)RootAccess::takeRecoveredConfiguration();
    HotkeyToastPresenter notice(clock, [] { return AppLanguage::en; });
    // Nothing recovered, nothing shown.
    LongSessionAssembly::reportRecoveredConfiguration(&notice, AppLanguage::en);
    EXPECT_EQ(notice.current(), nullptr);

    const auto opened = RootAccess::open(root);
    ASSERT_TRUE(opened);
    const QString resolved = opened->path();
    LongSessionAssembly::reportRecoveredConfiguration(&notice, AppLanguage::en);
    ASSERT_TRUE(notice.current());
    EXPECT_EQ(notice.current()->text(),
        AppTexts::configurationPutBack(AppLanguage::en, resolved + u'/' + folders) + u'\n'
            + AppTexts::configurationKeptBeside(
                AppLanguage::en, resolved + u'/' + lexicon, CompareAndWrite::swappedOutName(lexicon)));
    // What the other program saved is where the notice says.
    QFile back(QDir(root).filePath(folders));
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), "their folders\n");
    EXPECT_TRUE(QFile::exists(QDir(root).filePath(CompareAndWrite::swappedOutName(lexicon))));
    // Told once.
    notice.dismiss();
    LongSessionAssembly::reportRecoveredConfiguration(&notice, AppLanguage::en);
    EXPECT_EQ(notice.current(), nullptr);
}

// A session's record was moved inside the records root before launch: the
// start-up re-links it, and a later move is re-linked by the first monitor
// pass, 300 s after launch. After the quit no pass runs
// any more, so a record moved again stays unlinked.
TEST_F(TrovikAppRecordArchiveMonitor, TheMonitorStartsAtLaunchAndStopsAtQuit)
{
    const QString id = QStringLiteral("6A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    const QString session = QDir(screen().historyBaseDirectory()).filePath(id);
    const std::optional<QString> root = DesktopRecordsEntry::legacyDesktopBaseDirectory();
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
    test::expectNothingWithin(100);
    EXPECT_EQ(mapped(), moved) << "no pass before the interval";

    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return mapped() == later; }));

    app->quitController().confirmHandler = [] { return true; };
    app->quitController().shutdownHandler = [] {};
    (void)app->quitController().handleShouldTerminate();

    const QString again = *root + QStringLiteral("/Again.md");
    ASSERT_TRUE(QFile::rename(later, again));
    clock.advance(std::chrono::seconds(600));
    test::expectNothingWithin(200);
    EXPECT_EQ(mapped(), later) << "a pass ran after the quit";
}

} // namespace
} // namespace velmora
