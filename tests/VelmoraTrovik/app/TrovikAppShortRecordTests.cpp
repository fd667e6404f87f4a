/*
 * Appends short entries to the real outbox and polls the disk until it shows what the outbox did
 * with them. One test runs a whole application and follows a day file from the Chinese folder into
 * the English one after a language change. The other builds only the services and follows one
 * entry from the journal into a day file, or sees it held back when the drive returns under
 * another account. Settings are stored before the application or the services are built, and the
 * checks wait because the writing goes on after an append has returned.
 */
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/notifications/NotificationCenter.h"
#include "VelmoraPlatform/clouddrive/LocalCloudDrive.h"
#include "VelmoraTrovik/app/AppServices.h"
#include "VelmoraTrovik/app/SettingsWindowBinding.h"
#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/audio/SessionManagerProtocol.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/records/short/ShortRecordArchive.h"
#include "VelmoraTrovik/records/short/ShortRecordOutboxEngine.h"

#include "VelmoraTrovik/delivery/DeliveryFakes.h"
#include "VelmoraTrovik/hotkeys/FakeHotKeyPlatform.h"

#include "VelmoraTrovik/app/StandInAppOptions.h"
#include "support/AppStandIns.h"
#include "support/CloudDriveRootVariable.h"
#include "support/RestoredDefaults.h"
#include "support/ScopedTestHome.h"
#include "support/WaitUntil.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

// The application's settings binding of the short-record archive, with the
// archive and outbox the application builds.

namespace velmora {
namespace {

using test::RestoredDefaults;
using test::waitUntil;

// An empty path, a file that cannot be opened and an empty file all read as an empty string, so a
// wait can poll a path before anything exists there.
QString read(const QString& path)
{
    QFile file(path);
    return !path.isEmpty() && file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The one day file in `folder`, empty while there is none.
QString onlyDayFile(const QString& folder)
{
    // Two or more day files also give an empty path, so entries split over several files fail a
    // wait instead of passing on one of them.
    const QStringList days = QDir(folder).entryList({ QStringLiteral("*.md") }, QDir::Files);
    return days.size() == 1 ? folder + u'/' + days.front() : QString();
}

void append(ShortRecordOutboxEngine* outbox, const QString& text, AppLanguage language)
{
    // Each call makes a new UUID, so two appends are separate entries even when their text is the
    // same.
    ShortRecordArchive::enqueueAppend(outbox, text, QUuid::createUuid().toString(QUuid::WithoutBraces),
        QDateTime::currentDateTime(), language, ShortRecordArchive::TextKind::processed);
}

void append(TrovikApp& app, const QString& text, AppLanguage language)
{
    append(app.services().shortRecordOutbox.get(), text, language);
}

TEST(TrovikAppShortRecordArchive, ALanguageChangeMovesTheDayFilesAndLaterEntriesFollowThem)
{
    test::ScopedTestHome home;
    // Declared after the home and before the application, so the application goes first, then the
    // settings are put back, and the private home goes last.
    const RestoredDefaults restored({ QStringLiteral("appLanguage"),
        QStringLiteral("shortRecordArchiveRootPath"), QStringLiteral("shortRecordArchiveEnabled") });
    const QString root = home.root() + QStringLiteral("/Chosen Root");
    ASSERT_TRUE(QDir().mkpath(root));
    UserDefaults& defaults = UserDefaults::standard();
    ASSERT_TRUE(defaults.set(QStringLiteral("appLanguage"), QStringLiteral("zhCN")));
    ASSERT_TRUE(defaults.set(QStringLiteral("shortRecordArchiveRootPath"), root));
    (void)defaults.remove(QStringLiteral("shortRecordArchiveEnabled"));

    TrovikApp::Options options = test::standInAppOptions();
    TrovikApp app(std::move(options));

    const QString oldFolder = root + QStringLiteral("/短录音");
    const QString newFolder = root + QStringLiteral("/Short Records");
    append(app, QStringLiteral("first entry"), AppLanguage::zhCN);
    ASSERT_TRUE(waitUntil([&] {
        return read(onlyDayFile(oldFolder)).contains(QStringLiteral("first entry"));
    })) << "the first entry lands in the Chinese folder";
    // Taken before the rename, because the file is expected under the same name in the new folder.
    const QString dayName = QFileInfo(onlyDayFile(oldFolder)).fileName();

    ASSERT_TRUE(defaults.set(QStringLiteral("appLanguage"), QStringLiteral("en")));
    // The reconcile is requested through the callback that the settings binding fills in, so the
    // binding is tested along with the move.
    SettingsViewServices services;
    SettingsWindowBinding::bindShortRecordArchive(
        services, *app.services().shortRecordArchive, *app.services().shortRecordOutbox);
    ASSERT_TRUE(services.enqueueReconcileDocumentName);
    services.enqueueReconcileDocumentName(AppLanguage::en);
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(oldFolder); }))
        << "the Chinese folder is renamed to the English one";
    EXPECT_TRUE(read(newFolder + u'/' + dayName).contains(QStringLiteral("first entry")))
        << read(newFolder + u'/' + dayName).toStdString();

    append(app, QStringLiteral("second entry"), AppLanguage::en);
    EXPECT_TRUE(waitUntil([&] {
        const QString text = read(newFolder + u'/' + dayName);
        // A missing text has index -1. With neither entry present, -1 > -1 is false; with only the
        // second at index 0, 0 > -1 would pass, so the first entry is also required.
        return text.indexOf(QStringLiteral("second entry")) > text.indexOf(QStringLiteral("first entry"))
            && text.contains(QStringLiteral("first entry"));
    })) << read(newFolder + u'/' + dayName).toStdString();
    // Flushed before the last look, so that a write still queued for the old folder would show.
    app.services().shortRecordOutbox->flushWritesForQuit();
    EXPECT_FALSE(QFileInfo::exists(oldFolder)) << "nothing is written under the old folder's name again";
}

// With records sync on, an entry belongs to the cloud root and account the
// stored settings name, whether the drive is there or not: it is kept in the
// journal while the drive is away and written once the same account is back.
TEST(TrovikAppShortRecordArchive, WithSyncOnAnEntryWaitsInTheJournalUntilItsAccountIsBack)
{
    // A random account per run; the second case draws another UUID, so the two identities differ.
    const QByteArray account = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    struct Case {
        const char* name;
        QByteArray returning;
        bool written;
    };
    const Case cases[] = {
        { "the same account", account, true },
        { "another account", QUuid::createUuid().toByteArray(QUuid::WithoutBraces), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The home, settings, drive and services are all made anew for each case, so no journal or
        // day file carries over from the case before.
        test::ScopedTestHome home;
        const RestoredDefaults restored({ RecordsSyncConfiguration::cloudEnabledKey,
            RecordsSyncConfiguration::cloudRootKey, RecordsSyncConfiguration::cloudIdentityKey,
            RecordsSyncConfiguration::localRootKey, QStringLiteral("shortRecordArchiveEnabled") });
        const QString driveRoot = home.root() + QStringLiteral("/Drive");
        const test::CloudDriveRootVariable variable(driveRoot);
        // Named, but not mounted yet.
        ASSERT_TRUE(QDir(driveRoot).removeRecursively());
        const QString cloudRoot
            = driveRoot + u'/' + LocalCloudDrive::kContainerFolderName + QStringLiteral("/Documents");
        UserDefaults& defaults = UserDefaults::standard();
        ASSERT_TRUE(defaults.set(RecordsSyncConfiguration::cloudEnabledKey, true));
        ASSERT_TRUE(defaults.set(RecordsSyncConfiguration::cloudRootKey, cloudRoot));
        ASSERT_TRUE(defaults.set(RecordsSyncConfiguration::cloudIdentityKey, account));
        (void)defaults.remove(RecordsSyncConfiguration::localRootKey);
        (void)defaults.remove(QStringLiteral("shortRecordArchiveEnabled"));

        AppServices services;
        ShortRecordOutboxEngine& outbox = *services.shortRecordOutbox;
        QObject receiver;
        std::mutex mutex;
        std::vector<QString> kinds;
        // The observation is declared after the receiver, mutex and list its callback uses, so it
        // ends before they do. The mutex keeps a notice from adding to the list while it is being
        // counted, whichever thread it arrives on.
        const NotificationObservation observation = services.notifications->addObserver(
            SessionSampleRecorder::shortRecordArchiveDidFail, &receiver, [&](const Notification& notice) {
                std::lock_guard lock(mutex);
                kinds.push_back(notice.userInfo.value(QStringLiteral("failureKind")).toString());
            });
        const auto cloudWrites = [&] {
            std::lock_guard lock(mutex);
            return std::count(kinds.begin(), kinds.end(), QStringLiteral("cloudWrite"));
        };
        // The key is built from the same root and account that were stored in the settings, so an
        // entry filed under any other scope would never show up in this file.
        const QString journalFile = outbox.directory() + u'/'
            + ShortRecordOutboxEngine::Scope { cloudRoot, account, true }.key()
            + QStringLiteral("/journal.json");
        const QString dayFolder = cloudRoot + QStringLiteral("/Short Records");

        append(&outbox, QStringLiteral("said while the drive was away"), AppLanguage::en);
        ASSERT_TRUE(waitUntil([&] { return read(journalFile).contains(u"said while the drive was away"); }))
            << "the entry is journalled for the stored cloud scope";
        // At least one, not exactly one, as more than one pass may report the failure.
        ASSERT_TRUE(waitUntil([&] { return cloudWrites() >= 1; })) << "the pass reports the missing drive";
        // A day folder here would mean that the absent drive's path had been created as an
        // ordinary local folder.
        EXPECT_FALSE(QFileInfo::exists(dayFolder));

        ASSERT_TRUE(QDir().mkpath(cloudRoot));
        QFile marker(driveRoot + u'/' + LocalCloudDrive::kIdentityMarkerName);
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        ASSERT_EQ(marker.write(c.returning), c.returning.size());
        // Closing writes out the buffered identity, so the reconcile below reads the whole marker.
        marker.close();
        // Counted before the reconcile, so only a further report satisfies the wait for the other
        // account: with 1 reported so far, it needs 2.
        const auto reported = cloudWrites();
        outbox.enqueueReconcile();

        if (c.written) {
            ASSERT_TRUE(waitUntil([&] {
                // Done means that the first day has a receipt and nothing pending. A journal that
                // is missing or does not decode counts as not yet, and the wait polls again.
                const auto journal = ShortRecordOutboxJournal::decode(read(journalFile).toUtf8());
                return journal && !journal->days.empty() && journal->days.begin()->second.receipt
                    && !journal->days.begin()->second.pending;
            })) << read(journalFile).toStdString();
            // Exactly one occurrence: the earlier failed attempts must not leave the entry written
            // twice.
            EXPECT_EQ(read(onlyDayFile(dayFolder)).count(QStringLiteral("said while the drive was away")), 1);
        } else {
            // Waiting for a new failure shows that a pass has met the other account; without it,
            // the missing day folder could just mean that nothing had run yet.
            ASSERT_TRUE(waitUntil([&] { return cloudWrites() > reported; }))
                << "another account is reported again";
            EXPECT_FALSE(QFileInfo::exists(dayFolder));
            EXPECT_TRUE(read(journalFile).contains(u"said while the drive was away"));
        }
        outbox.flushWritesForQuit();
    }
}

} // namespace
} // namespace velmora
