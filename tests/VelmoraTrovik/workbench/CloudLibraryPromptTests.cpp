/*
 * Checks when the banner offering cloud sync is shown, what it says and what its buttons do. The
 * first test calls two static rules with plain values; the others use a fixture that puts a sync
 * controller over a temporary folder standing in for the drive. Banners take their state from that
 * controller, so a test changes the controller, waits or calls refresh, and then looks at the
 * widgets. The last test draws the offer with and without an error notice and saves one image per
 * appearance and language.
 */
#include "VelmoraTrovik/workbench/home/LongSessionCloudLibraryPromptBanner.h"

#include "VelmoraTrovik/recordsync/BridgeTestSupport.h"
#include "VelmoraTrovik/recordsync/RecordsSyncController.h"

#include "VelmoraTrovik/correction/LearnedCorrectionStore.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/resources/ProductSessionLease.h"

#include "support/Gallery.h"
#include "support/WaitUntil.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"

#include <QLayout>
#include <QPainter>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

using Banner = LongSessionCloudLibraryPromptBanner;

TEST(CloudLibraryPrompt, ShowsOnlyWhileSyncIsNeitherOnNorWishedAndALibraryWasFoundOrAsked)
{
    struct Case {
        const char* name;
        bool preview, enabled, prefers, detected, initiated;
        bool offered;
    };
    // The three refusing rows before the last set detected and initiated to true, so each shows
    // that enabled, prefers or preview alone overrides both reasons to offer. The last row has all
    // five inputs false: with no reason to offer, nothing is shown.
    const Case cases[] = {
        { "a library was found", false, false, false, true, false, true },
        { "after its own press", false, false, false, false, true, true },
        { "sync on", false, true, false, true, true, false },
        { "sync wished", false, false, true, true, true, false },
        { "capture preview", true, false, false, true, true, false },
        { "nothing found", false, false, false, false, false, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Banner::isOffered(c.preview, c.enabled, c.prefers, c.detected, c.initiated), c.offered) << c.name;

    // The arguments are busy, own press and the notice. The line needs all of them to agree: not
    // busy, pressed from this banner, and a notice that is both present and not empty.
    EXPECT_TRUE(Banner::showsNotice(false, true, QStringLiteral("Could not turn on sync.")));
    EXPECT_FALSE(Banner::showsNotice(false, true, QString())) << "an empty notice";
    EXPECT_FALSE(Banner::showsNotice(false, true, std::nullopt));
    EXPECT_FALSE(Banner::showsNotice(false, false, QStringLiteral("Synced."))) << "not this banner's press";
    EXPECT_FALSE(Banner::showsNotice(true, true, QStringLiteral("Synced."))) << "busy";
}

// What the root transition guard reads: the application is idle.
class IdleActivity final : public RecordsRootTransition::ActivityProbe {
public:
    std::optional<RecordsRootTransition::Activity> activity() const override
    {
        // The optional holds a default-built Activity instead of being empty, so the reader gets
        // an actual reading.
        return RecordsRootTransition::Activity {};
    }
};

// The sync controller over this system's cloud drive in a private home: the
// drive's folder is a temporary folder that already holds a record.
class CloudLibraryPromptBanner : public ::testing::Test {
protected:
    CloudLibraryPromptBanner()
    {
        EXPECT_TRUE(QDir().mkpath(desktopRecords()));
        EXPECT_TRUE(QDir().mkpath(home.root() + QStringLiteral("/locks")));
        // The record must be in the drive's folder before a search starts: it is the library the
        // tests expect to be found.
        EXPECT_TRUE(writeBytes(cloudRoot() + QStringLiteral("/Work/Kept.md"), "# Kept\n\nbody\n"));
        (void)defaults.set(RecordsSyncConfiguration::userDisabledKey, true);
        const QString support = home.dataHome() + QStringLiteral("/Velmora");
        // Built last, when the folders, the record and the user-disabled setting are in place. Two
        // of the callbacks capture this and work out the desktop path when they are called, so the
        // controller must not outlive the fixture.
        sync = std::make_unique<RecordsSyncController>(RecordsSyncController::Environment { defaults, drive, files,
            Clock::system(), notifications, learned, lease, activity, support,
            support + QStringLiteral("/LongSessions"), [this] { return std::optional<QString>(desktopRecords()); },
            [this] { return Result<QString>(desktopRecords()); }, [] {},
            [](const QString&, const QString&, AppLanguage) { return Result<RecordPresentationIndex>(); }, {},
            [] { return QStringList { QStringLiteral("en-US") }; },
            RootAccessOptions { home.root() + QStringLiteral("/locks") } });
    }
    ~CloudLibraryPromptBanner() override
    {
        // The banner was built on a reference to the controller, so it goes first. Queued events
        // are drained here because the members are destroyed only after this body, so handlers
        // that still run find them alive.
        banner.reset();
        sync.reset();
        velmora::test::drainEvents();
    }

    QString driveRoot() const { return home.root() + QStringLiteral("/Drive"); }
    QString cloudRoot() const
    {
        return driveRoot() + u'/' + QString(LocalCloudDrive::kContainerFolderName) + QStringLiteral("/Documents");
    }
    QString desktopRecords() const { return home.root() + QStringLiteral("/Desktop/Velmora Records"); }

    Banner& makeBanner(AppLanguage language, bool preview = false)
    {
        // This replaces the banner of an earlier call, so a reference returned before must not be
        // used afterwards. The language is captured by value because the banner keeps asking for
        // it after this function has returned.
        banner = std::make_unique<Banner>(*sync, preview, [language] { return language; });
        banner->resize(720, 80);
        return *banner;
    }

    // The order of these members matters. They are built from top to bottom, and later
    // initialisers read earlier ones: driveRoot() and the defaults and learned paths need home,
    // and learned needs notifications. Destruction runs the other way, so home goes last.
    ScopedTestHome home;
    FakeClock& driveClock = FakeClock::keptUntilExit();
    CloudDriveRootVariable variable { driveRoot() };
    CloudDrive drive = LocalCloudDrive::operations(driveClock);
    UserDefaults defaults { home.configHome() + QStringLiteral("/defaults.json"), driveClock };
    NotificationCenter notifications;
    GateFileManager files { [] { return AppLanguage::en; } };
    LearnedCorrectionStore learned { home.root() + QStringLiteral("/learned"), notifications };
    ProductSessionLease lease;
    IdleActivity activity;
    std::unique_ptr<RecordsSyncController> sync;
    std::unique_ptr<Banner> banner;
};

TEST_F(CloudLibraryPromptBanner, AFoundLibraryIsOfferedAndTurningSyncOnBringsItsFoldersIn)
{
    Banner& shown = makeBanner(AppLanguage::en);
    EXPECT_TRUE(shown.isHidden()) << "nothing found yet";
    sync->refreshAvailableCloudLibraryPromptIfNeeded();
    // No refresh is called here: the banner has to pick up the search result from the controller
    // by itself.
    ASSERT_TRUE(waitUntil([&] { return !shown.isHidden(); }, 60000));
    EXPECT_EQ(shown.messageLabel()->text(),
        QStringLiteral(
            "Existing records were found in your cloud drive. Turn on sync to restore your folders and notes."));
    EXPECT_EQ(shown.enableButton()->text(), QStringLiteral("Turn on sync"));
    EXPECT_EQ(shown.dismissButton()->text(), QStringLiteral("Not now"));
    // isHidden reads the label's own flag, so the answer does not depend on its parents being on
    // screen, as isVisible would.
    EXPECT_TRUE(shown.noticeLabel()->isHidden());

    // The press hides the banner at once: sync is wished now.
    shown.enableButton()->click();
    EXPECT_TRUE(sync->didInitiateEnableFromHomePrompt());
    EXPECT_TRUE(shown.isHidden());
    // The switch may still be running after the click returns, so its result is read only once the
    // controller is no longer busy. The banner must stay hidden then because sync is on, not just
    // wished.
    ASSERT_TRUE(waitUntil([&] { return !sync->isBusy(); }, 60000));
    EXPECT_TRUE(sync->isEnabled());
    EXPECT_TRUE(shown.isHidden());
    // The record that was in the drive before the switch must still be at its path afterwards.
    EXPECT_TRUE(QFileInfo::exists(cloudRoot() + QStringLiteral("/Work/Kept.md")));
}

TEST_F(CloudLibraryPromptBanner, NotNowHidesItAndTheThreeStatesShowTheirParts)
{
    Banner& shown = makeBanner(AppLanguage::zhTW);
    sync->refreshAvailableCloudLibraryPromptIfNeeded();
    ASSERT_TRUE(waitUntil([&] { return !shown.isHidden(); }, 60000));
    EXPECT_EQ(shown.dismissButton()->text(), QStringLiteral("暫不"));
    EXPECT_EQ(shown.enableButton()->text(), QStringLiteral("開啟同步"));
    EXPECT_EQ(shown.busyLabel()->text(), QStringLiteral("正在同步…"));
    EXPECT_FALSE(shown.dismissButton()->isHidden());
    // The busy label already holds its text while idle, so the indicator's hidden flag is what
    // tells the states apart.
    EXPECT_TRUE(shown.busyIndicator()->isHidden());

    // A notice the banner's press did not ask for stays away.
    sync->setNotice(QStringLiteral("Something else."));
    EXPECT_TRUE(shown.noticeLabel()->isHidden());
    // After its own press with sync still off, the notice shows under it;
    // an empty notice shows no line.
    sync->setDidInitiateEnableFromHomePrompt(true);
    // Setting the flag by hand starts no switch, which gives the state after a press with sync
    // still off.
    shown.refresh();
    EXPECT_FALSE(shown.noticeLabel()->isHidden());
    EXPECT_EQ(shown.noticeLabel()->text(), QStringLiteral("Something else."));
    sync->setNotice(QString());
    shown.refresh();
    EXPECT_TRUE(shown.noticeLabel()->isHidden());

    shown.dismissButton()->click();
    EXPECT_TRUE(shown.isHidden());
    // Dismissing has to clear both reasons for the offer. With only the detection cleared, the
    // press flag set above would keep the offer standing, as the "after its own press" row of the
    // first test shows.
    EXPECT_FALSE(sync->hasDetectedExistingCloudLibrary());
    EXPECT_FALSE(sync->didInitiateEnableFromHomePrompt());

    // Simplified Chinese reads the same two texts.
    sync->setDidInitiateEnableFromHomePrompt(true);
    // The press flag gives the offer a reason again after the dismissal. It stays set for the
    // preview banner below, so that one is hidden because of the preview and not for want of
    // something to offer.
    Banner& chinese = makeBanner(AppLanguage::zhCN);
    EXPECT_EQ(chinese.dismissButton()->text(), QStringLiteral("暂不"));
    EXPECT_EQ(chinese.busyLabel()->text(), QStringLiteral("正在同步…"));
    EXPECT_EQ(chinese.enableButton()->text(), QStringLiteral("开启同步"));

    // Never in a capture preview.
    EXPECT_TRUE(makeBanner(AppLanguage::en, true).isHidden());
}

// The offer as it stands above the dashboard, and after a failed switch
// started from it with the controller's notice under it (while the switch
// runs the banner is away: sync is wished then). Both appearances, the
// three languages.
TEST_F(CloudLibraryPromptBanner, Gallery)
{
    sync->refreshAvailableCloudLibraryPromptIfNeeded();
    ASSERT_TRUE(waitUntil([&] { return sync->hasDetectedExistingCloudLibrary(); }, 60000));
    for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        for (const AppLanguage language : { AppLanguage::en, AppLanguage::zhCN, AppLanguage::zhTW }) {
            std::vector<QPixmap> shots;
            for (const bool failed : { false, true }) {
                // Flag and notice live in the shared controller, so both are set in every round.
                // Otherwise the plain shot of the next sheet would still carry the failed notice
                // of the sheet before.
                sync->setDidInitiateEnableFromHomePrompt(failed);
                // The notice a switch leaves when the drive cannot be had,
                // in the sheet's language.
                sync->setNotice(failed ? std::optional(errorMessage(
                                    RecordsSyncConfiguration::SyncError::accountUnavailable, language))
                                       : std::nullopt);
                QWidget holder;
                QPalette canvas = holder.palette();
                canvas.setColor(QPalette::Window, VLColor::vlLongSessionNotebookCanvas().resolve(appearance));
                holder.setPalette(canvas);
                holder.setAutoFillBackground(true);
                VLAppKitTheme::setWindowAppearance(&holder, appearance);
                // holder owns the banner as its parent and is local to the loop body, so both go
                // at the end of the round, after the grab.
                auto* shown = new Banner(*sync, false, [language] { return language; }, &holder);
                shown->refresh();
                // The layout's height for a width of 640 allows for wrapped text, and the size
                // hint is the lower bound. A 16-point margin on each side makes the holder 640 +
                // 32 = 672 wide.
                const int height = std::max(shown->layout()->totalHeightForWidth(640), shown->sizeHint().height());
                shown->setGeometry(16, 16, 640, height);
                holder.resize(672, height + 32);
                holder.show();
                velmora::test::drainEvents();
                // Once laid out the message asks for its lines.
                const int laidOut = std::max(shown->layout()->totalHeightForWidth(640), shown->sizeHint().height());
                shown->setGeometry(16, 16, 640, laidOut);
                holder.resize(672, laidOut + 32);
                velmora::test::drainEvents();
                shots.push_back(holder.grab());
            }
            int total = 0;
            for (const QPixmap& shot : shots)
                total += int(shot.deviceIndependentSize().height());
            // The sheet has twice the pixels and a ratio of 2, so painting stays in
            // device-independent units. Shots 100 and 130 high give a total of 230 and an image of
            // 1344 x 460 pixels, with the second shot drawn at y 100.
            QImage sheet(QSize(672, total) * 2, QImage::Format_ARGB32_Premultiplied);
            sheet.setDevicePixelRatio(2);
            QPainter painter(&sheet);
            int y = 0;
            for (const QPixmap& shot : shots) {
                painter.drawPixmap(0, y, shot);
                y += int(shot.deviceIndependentSize().height());
            }
            // Ended by hand, as the painter would otherwise still be active on the sheet while it
            // is saved.
            painter.end();
            // Two appearances and three languages give six names, such as
            // cloud-library-prompt-dark-zh-Hans.png, so no sheet overwrites another.
            const QString name = QStringLiteral("cloud-library-prompt-%1-%2.png")
                                     .arg(appearance == VLAppearance::dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                         language == AppLanguage::en ? QStringLiteral("en")
                                             : language == AppLanguage::zhCN ? QStringLiteral("zh-Hans")
                                                                             : QStringLiteral("zh-Hant"));
            ASSERT_TRUE(sheet.save(galleryFolder(QStringLiteral("workbench")) + u'/' + name));
        }
    }
}

} // namespace
} // namespace velmora::test
