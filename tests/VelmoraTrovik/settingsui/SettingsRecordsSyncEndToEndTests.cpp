#include "SettingsViewFixture.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraTrovik/app/SettingsWindowBinding.h"
#include "VelmoraTrovik/correction/LearnedCorrectionStore.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/records/short/ShortRecordArchiveMaintenance.h"
#include "VelmoraTrovik/recordsync/BridgeTestSupport.h"
#include "VelmoraTrovik/recordsync/RecordsSyncController.h"
#include "VelmoraTrovik/resources/ProductSessionLease.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QLabel>
#include <QStandardPaths>

namespace velmora {
namespace {

void settle()
{
    test::SettingsViewFixture::settle();
}

// What the root transition guard reads: the application is idle.
class IdleActivity final : public RecordsRootTransition::ActivityProbe {
public:
    std::optional<RecordsRootTransition::Activity> activity() const override
    {
        return RecordsRootTransition::Activity {};
    }
};

// One computer: its own defaults, short-record archive and records sync
// controller in the home current when it is made, and a settings view on
// the History page bound to them as the application binds them.
struct Computer {
    explicit Computer(const QString& name, Clock& driveClock, NotificationCenter& notifications)
        : home(QDir::homePath())
        , defaults(home + QStringLiteral("/.config/") + name + QStringLiteral("/defaults.json"), driveClock)
        , settings(defaults)
        , drive(LocalCloudDrive::operations(driveClock))
        , learned(home + QStringLiteral("/learned"), notifications)
        , archive(defaults, files, drive, std::nullopt, { {}, false })
        , notifications(notifications)
    {
        settings.setAppLanguageRaw(QStringLiteral("en"));
        // The user turned sync off on this computer before.
        (void)defaults.set(RecordsSyncConfiguration::userDisabledKey, true);
        QDir().mkpath(desktopRecords());
        QDir().mkpath(home + QStringLiteral("/locks"));
        const QString support = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/Velmora");
        sync = std::make_unique<RecordsSyncController>(
            RecordsSyncController::Environment { defaults, drive, files, Clock::system(), notifications,
                learned, lease, activity, support, support + QStringLiteral("/LongSessions"),
                [desktop = desktopRecords()] { return std::optional<QString>(desktop); },
                [this] { return archive.resolvedConfiguredBaseDirectory(); }, [] {},
                [](const QString&, const QString&, AppLanguage) { return Result<RecordPresentationIndex>(); },
                {}, [] { return QStringList { QStringLiteral("en-US") }; },
                RootAccessOptions { home + QStringLiteral("/locks") } });
    }

    ~Computer()
    {
        view.reset();
        sync.reset();
        archive.drainQueuedOperations();
        settle();
    }

    QString desktopRecords() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
            + QStringLiteral("/Velmora Records");
    }

    SettingsView& showHistory(SettingsViewServices services)
    {
        services.defaults = &defaults;
        services.notifications = &notifications;
        services.shortRecordArchive = &archive;
        SettingsWindowBinding::bindRecordsSync(services, *sync);
        view = std::make_unique<SettingsView>(settings, std::move(services), true, std::nullopt, false);
        view->resize(900, 900);
        view->selectSection(SettingsSection::history);
        view->show();
        settle();
        return *view;
    }

    QAbstractButton* syncSwitch() const
    {
        return view->findChild<QAbstractButton*>(QStringLiteral("settings.history.syncSwitch"));
    }
    QString syncText() const
    {
        auto* label = view->findChild<QLabel*>(QStringLiteral("settings.history.syncText"));
        return label ? label->text() : QStringLiteral("<missing>");
    }
    bool showsSpinner() const
    {
        return view->findChild<VLSpinner*>(QStringLiteral("settings.history.syncSpinner")) != nullptr;
    }
    // The controller's last change is drawn.
    bool settled(const std::function<bool()>& done)
    {
        const bool held = test::waitUntil(done, 60000);
        settle();
        return held;
    }

    QString home;
    UserDefaults defaults;
    AppSettings settings;
    CloudDrive drive;
    GateFileManager files { [] { return AppLanguage::en; } };
    LearnedCorrectionStore learned;
    ProductSessionLease lease;
    IdleActivity activity;
    ShortRecordArchiveMaintenance archive;
    NotificationCenter& notifications;
    std::unique_ptr<RecordsSyncController> sync;
    std::unique_ptr<SettingsView> view;
};

// Two computers in homes of their own share one cloud drive folder: the
// first switches sync on and off from its History page, the second then
// finds the library the first left there.
class RecordsSyncCardEndToEnd : public test::SettingsViewFixture {
public:
    QString driveRoot() const { return home.root() + QStringLiteral("/Drive"); }
    QString cloudRoot() const
    {
        return driveRoot() + u'/' + QString(LocalCloudDrive::kContainerFolderName)
            + QStringLiteral("/Documents");
    }

    // Outlives the drive's monitors, which may end after the test.
    test::FakeClock& driveClock = test::FakeClock::keptUntilExit();
    test::CloudDriveRootVariable variable { driveRoot() };
};

TEST_F(RecordsSyncCardEndToEnd, TheCardSwitchesTheRealControllerOnAndOffAndOffersTheLibraryToAnotherComputer)
{
    const QString started
        = QStringLiteral("Automatic sync is on. The copies in the original location were kept.");
    const QString stopped = QStringLiteral("Sync is off; your documents are kept on this computer. The "
                                           "copies in the cloud drive folder were not deleted.");
    const QString refused = QStringLiteral("Turn on sync after the current recording ends.");
    {
        Computer first(QStringLiteral("first"), driveClock, notifications);
        ASSERT_TRUE(QDir().mkpath(first.desktopRecords() + QStringLiteral("/Work")));
        QFile kept(first.desktopRecords() + QStringLiteral("/Work/Kept.md"));
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly)) << kept.errorString().toStdString();
        ASSERT_GT(kept.write("# Kept\n\nbody\n"), 0);
        kept.close();
        first.showHistory(services());
        ASSERT_FALSE(first.syncSwitch()->isChecked());

        // On: at once on and disabled, with the spinner, until the commit.
        first.syncSwitch()->click();
        ASSERT_TRUE(first.sync->isBusy());
        first.view->rebuildNow();
        EXPECT_TRUE(first.syncSwitch()->isChecked());
        EXPECT_FALSE(first.syncSwitch()->isEnabled());
        EXPECT_TRUE(first.showsSpinner());
        ASSERT_TRUE(first.settled([&] { return !first.sync->isBusy(); }));
        ASSERT_TRUE(first.sync->isEnabled());
        EXPECT_TRUE(first.syncSwitch()->isChecked());
        EXPECT_TRUE(first.syncSwitch()->isEnabled());
        EXPECT_FALSE(first.showsSpinner());
        EXPECT_EQ(first.syncText(), started);
        EXPECT_TRUE(QFileInfo::exists(cloudRoot() + QStringLiteral("/Work/Kept.md")));
        // While sync is on the cloud folder is the root, and Choose waits.
        QWidget* choose = first.view->findChild<QWidget*>(QStringLiteral("settings.history.choose"));
        ASSERT_NE(choose, nullptr);
        EXPECT_FALSE(choose->isEnabled());
        EXPECT_EQ(choose->toolTip(), "Turn off cloud drive sync to choose another location.");
        auto* rootPath = first.view->findChild<QLabel*>(QStringLiteral("settings.history.rootPath"));
        ASSERT_NE(rootPath, nullptr);
        EXPECT_EQ(CanonicalPath::resolved(rootPath->text()), CanonicalPath::resolved(cloudRoot()));

        // Off, committed: the library is copied back to a local folder.
        first.syncSwitch()->click();
        ASSERT_TRUE(first.settled([&] { return !first.sync->isBusy(); }));
        EXPECT_FALSE(first.sync->isEnabled());
        EXPECT_FALSE(first.syncSwitch()->isChecked());
        EXPECT_EQ(first.syncText(), stopped);
        const auto local = first.defaults.string(RecordsSyncConfiguration::localRootKey);
        ASSERT_TRUE(local.has_value());
        EXPECT_TRUE(QFileInfo::exists(*local + QStringLiteral("/Work/Kept.md")));
        EXPECT_TRUE(QFileInfo::exists(cloudRoot() + QStringLiteral("/Work/Kept.md")));
    }

    // The second computer, in a home of its own, on the same drive.
    test::ScopedTestHome secondHome;
    Computer second(QStringLiteral("second"), driveClock, notifications);
    SettingsViewServices services = this->services();
    second.showHistory(services);
    // Showing the page looked for a library in the drive and offers it.
    ASSERT_TRUE(second.settled([&] { return second.sync->hasDetectedExistingCloudLibrary(); }));
    EXPECT_FALSE(second.syncSwitch()->isChecked());
    EXPECT_EQ(second.syncText(),
        "Existing records were found in your cloud drive. Turn on sync to restore your folders and notes.");

    // A recording holds the records: the switch-on is refused, the wish kept,
    // and the notice replaces the offer.
    ASSERT_TRUE(second.lease.tryAcquire(ProductSessionOwner::longSession));
    second.syncSwitch()->click();
    ASSERT_TRUE(second.settled([&] { return !second.sync->isBusy(); }));
    EXPECT_FALSE(second.sync->isEnabled());
    EXPECT_TRUE(second.syncSwitch()->isChecked());
    EXPECT_EQ(second.syncText(), refused);

    // Off before any commit: only the refusal is recorded, nothing copied.
    second.syncSwitch()->click();
    settle();
    EXPECT_FALSE(second.syncSwitch()->isChecked());
    EXPECT_EQ(
        second.syncText(), QStringLiteral("Automatic sync is off; your records are kept on this computer."));
    EXPECT_TRUE(second.defaults.boolValue(RecordsSyncConfiguration::userDisabledKey));
    EXPECT_FALSE(second.defaults.object(RecordsSyncConfiguration::localRootKey));
    EXPECT_FALSE(second.sync->hasDetectedExistingCloudLibrary());
}

} // namespace
} // namespace velmora
