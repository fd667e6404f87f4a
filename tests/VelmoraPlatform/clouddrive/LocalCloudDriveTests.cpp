#include "VelmoraPlatform/clouddrive/LocalCloudDrive.h"

#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/log/LogFormat.h"
#include "support/FakeCloudDrive.h"
#include "support/LogCapture.h"
#include "support/RawFileNames.h"
#include "support/ScopedTestHome.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include <sys/stat.h>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A drive folder in a throwaway home, named by the variable while the test
// runs; quick timings so that waits end soon.
class LocalCloudDriveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        drivePath = home.root() + QStringLiteral("/Cloud Drive");
        ASSERT_TRUE(QDir().mkpath(drivePath));
        pointAt(drivePath);
    }
    void TearDown() override { qunsetenv(LocalCloudDrive::kRootVariable.data()); }

    void pointAt(const QString& path)
    {
        qputenv(LocalCloudDrive::kRootVariable.data(), QFile::encodeName(path));
    }

    QString marker() const { return drivePath + "/" + LocalCloudDrive::kIdentityMarkerName; }

    static LocalCloudDrive::Timing quick()
    {
        LocalCloudDrive::Timing timing;
        timing.debounce = 100ms;
        timing.fallbackRescanInterval = 300ms;
        timing.identityRescanInterval = 500ms;
        return timing;
    }

    ScopedTestHome home;
    QString drivePath;
    CloudDrive drive = LocalCloudDrive::operations(Clock::system(), quick());
};

} // namespace

TEST_F(LocalCloudDriveTest, WithoutAFolderThereIsNoDrive)
{
    write(home.root() + "/plain-file", "x");
    const struct {
        const char* name;
        std::optional<QString> value;
    } cases[] = {
        { "unset", std::nullopt },
        { "empty", QString() },
        { "a file", home.root() + "/plain-file" },
        { "missing", home.root() + "/nowhere" },
        { "relative", QStringLiteral("Cloud Drive") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.value)
            pointAt(*c.value);
        else
            qunsetenv(LocalCloudDrive::kRootVariable.data());
        EXPECT_EQ(drive.containerPath(), std::nullopt);
        EXPECT_EQ(drive.identityData(), std::nullopt);
    }
    EXPECT_TRUE(
        QDir(home.root()).entryList({ ".velmora-cloud-identity" }, QDir::Hidden | QDir::Files).isEmpty());
}

TEST_F(LocalCloudDriveTest, TheMarkerIsMadeOnceAndNamesTheAccount)
{
    EXPECT_EQ(drive.containerPath(), drivePath + "/Velmora");
    EXPECT_FALSE(QFile::exists(marker())) << "nothing is written before the identity is asked for";

    // Several first uses at once agree on one marker.
    std::vector<std::optional<QByteArray>> seen(6);
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&] { slot = drive.identityData(); });
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(seen.front().has_value());
    for (const auto& identity : seen)
        EXPECT_EQ(identity, seen.front());
    EXPECT_TRUE(UuidText::parse(QString::fromLatin1(*seen.front())).has_value());
    EXPECT_EQ(readAll(marker()), *seen.front());
    struct stat status { };
    ASSERT_EQ(::stat(QFile::encodeName(marker()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(
        QDir(drivePath).entryList(QDir::Hidden | QDir::Files), QStringList({ ".velmora-cloud-identity" }))
        << "no temporary file is left behind";

    const QByteArray before = readAll(marker());
    EXPECT_EQ(drive.identityData(), before) << "an existing marker is kept";
    const QString scope = CloudDrive::accountScope(before);
    EXPECT_EQ(scope.size(), 64);
    EXPECT_EQ(scope, scope.toLower());
    EXPECT_NE(scope, CloudDrive::accountScope(before + "x"));

    // Moving the drive and pointing the variable at its new place keeps the account.
    const QString moved = home.root() + "/Moved Drive";
    ASSERT_TRUE(QDir().rename(drivePath, moved));
    EXPECT_EQ(drive.identityData(), std::nullopt) << "the old place is gone";
    pointAt(moved);
    EXPECT_EQ(drive.identityData(), before);
    EXPECT_EQ(drive.containerPath(), moved + "/Velmora");
}

// Only a marker that is exactly a UUID names an account; anything else is
// its own state, is never replaced by us, and no read of it waits.
TEST_F(LocalCloudDriveTest, AMarkerThatIsNotExactlyAUuidIsNoAccount)
{
    const QByteArray uuid = UuidText::format(QUuid::createUuid()).toLatin1();
    using State = CloudIdentityState;
    const struct {
        const char* name;
        std::function<void()> plant;
        State state;
    } cases[] = {
        { "upper case", [&] { write(marker(), uuid); }, State::signedIn },
        { "lower case", [&] { write(marker(), uuid.toLower()); }, State::signedIn },
        { "garbage", [&] { write(marker(), "garbage"); }, State::identityInvalid },
        { "with a line end", [&] { write(marker(), uuid + "\n"); }, State::identityInvalid },
        { "in braces", [&] { write(marker(), "{" + uuid.left(34) + "}"); }, State::identityInvalid },
        { "empty", [&] { write(marker(), ""); }, State::identityInvalid },
        { "oversized", [&] { write(marker(), QByteArray(5000, 'a')); }, State::identityUnreadable },
        { "a FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(marker()).constData(), 0600), 0); },
            State::identityUnreadable },
        { "a folder", [&] { ASSERT_TRUE(QDir().mkpath(marker())); }, State::identityUnreadable },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(marker());
        QDir(marker()).removeRecursively();
        c.plant();
        // Never open a FIFO here: that would wait for a writer.
        const auto contents = [&] { return QFileInfo(marker()).isFile() ? readAll(marker()) : QByteArray("<other>"); };
        const QByteArray planted = contents();

        EXPECT_EQ(drive.identityState(), c.state);
        const auto identity = drive.identityData();
        if (c.state == State::signedIn) {
            EXPECT_EQ(identity, planted);
        } else {
            EXPECT_EQ(identity, std::nullopt);
        }
        EXPECT_EQ(LocalCloudDrive::readIdentity(drivePath).state, c.state);
        EXPECT_EQ(contents(), planted) << "the marker is left as it was";
        EXPECT_EQ(QDir(drivePath).entryList(QDir::Hidden | QDir::System | QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList { ".velmora-cloud-identity" });
    }
}

// A process that died while making the marker leaves its staging file: the
// next use clears it, with or without a marker in place.
TEST_F(LocalCloudDriveTest, AStagingFileOfADeadWriterIsCleared)
{
    const QString staging = drivePath + "/" + AtomicFile::fixedStagingName(".velmora-cloud-identity");
    write(staging, "half");
    const auto made = drive.identityData();
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(QDir(drivePath).entryList(QDir::Hidden | QDir::Files), QStringList { ".velmora-cloud-identity" });

    write(staging, "half");
    EXPECT_EQ(drive.identityData(), made);
    EXPECT_EQ(QDir(drivePath).entryList(QDir::Hidden | QDir::Files), QStringList { ".velmora-cloud-identity" });
}

TEST_F(LocalCloudDriveTest, ObservingReportsEachIdentityChangeOnce)
{
    std::atomic<int> changes = 0;
    auto observation = drive.observeIdentity([&] { ++changes; });
    const QByteArray first = readAll(marker());
    ASSERT_FALSE(first.isEmpty()) << "observing is a first use";

    const struct {
        const char* name;
        std::function<void()> act;
    } steps[] = {
        { "rewritten by a sync client",
            [&] {
                write(marker() + ".part", UuidText::format(QUuid::createUuid()).toLatin1());
                ASSERT_EQ(std::rename(QFile::encodeName(marker() + ".part").constData(),
                              QFile::encodeName(marker()).constData()),
                    0);
            } },
        { "removed", [&] { ASSERT_TRUE(QFile::remove(marker())); } },
        { "made again on the next use", [&] { ASSERT_TRUE(drive.identityData().has_value()); } },
        { "the drive folder gone", [&] { ASSERT_TRUE(QDir(drivePath).removeRecursively()); } },
    };
    int expected = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        ++expected;
        ASSERT_TRUE(waitUntil([&] { return changes.load() >= expected; }));
        // Nothing more follows from the same change (a later rescan included).
        expectNothingWithin(800);
        EXPECT_EQ(changes.load(), expected);
    }

    observation.reset();
    ASSERT_TRUE(QDir().mkpath(drivePath));
    ASSERT_TRUE(drive.identityData().has_value());
    expectNothingWithin(800);
    EXPECT_EQ(changes.load(), expected) << "nothing after the observation ended";
}

TEST_F(LocalCloudDriveTest, TheMetadataScanListsEverythingAsDownloadedAndFollowsChanges)
{
    const QString documents = *drive.containerPath() + "/Documents";
    ASSERT_TRUE(QDir().mkpath(documents + "/Folder/.RecentlyDeleted"));
    write(documents + "/a.md", "a");
    write(documents + "/Folder/NOTE.MD", "b");
    write(documents + "/Folder/.RecentlyDeleted/old.md", "c");
    write(documents + "/Folder/picture.png", "d");

    std::mutex mutex;
    std::vector<std::pair<QStringList, bool>> deliveries;
    std::vector<CloudDriveItem> lastItems;
    auto scan = drive.startMetadataScan(
        documents, ".md", [&](std::vector<CloudDriveItem> items, bool complete, const CloudScanReport&) {
            QStringList paths;
            for (const CloudDriveItem& item : items)
                paths << item.path.mid(documents.size() + 1);
            paths.sort();
            std::lock_guard lock(mutex);
            deliveries.emplace_back(paths, complete);
            lastItems = std::move(items);
        });
    const auto count = [&] {
        std::lock_guard lock(mutex);
        return deliveries.size();
    };
    ASSERT_TRUE(waitUntil([&] { return count() >= 1; }));
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(deliveries.front().second) << "the first walk completes the gathering";
        EXPECT_EQ(deliveries.front().first,
            QStringList({ "Folder/.RecentlyDeleted/old.md", "Folder/NOTE.MD", "a.md" }));
        for (const CloudDriveItem& item : lastItems) {
            EXPECT_TRUE(item.isDownloaded);
            EXPECT_FALSE(item.hasUnresolvedConflicts);
            EXPECT_TRUE(item.modifiedAt.isValid());
        }
    }

    write(documents + "/Folder/new.md", "e");
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return deliveries.back().first.contains("Folder/new.md");
    }));

    EXPECT_EQ(drive.downloadStatus(documents + "/a.md"), CloudDownloadStatus::current);
    EXPECT_EQ(drive.downloadStatus(home.root() + "/elsewhere.md"), std::nullopt);
    EXPECT_TRUE(drive.startDownloading(documents + "/a.md").has_value());
    EXPECT_TRUE(drive.unresolvedConflictVersions(documents + "/a.md")->empty());
    EXPECT_EQ(drive.hasUnresolvedConflicts(documents + "/a.md"), false);

    scan.reset();
    const size_t after = count();
    write(documents + "/later.md", "f");
    expectNothingWithin(500);
    EXPECT_EQ(count(), after) << "nothing after the scan ended";
}

TEST_F(LocalCloudDriveTest, AScanOfAMissingFolderCompletesEmptyAndSeesItAppear)
{
    const QString documents = *drive.containerPath() + "/Documents";
    std::mutex mutex;
    std::vector<std::pair<size_t, bool>> deliveries;
    auto scan = drive.startMetadataScan(
        documents, ".md", [&](std::vector<CloudDriveItem> items, bool complete, const CloudScanReport&) {
            std::lock_guard lock(mutex);
            deliveries.emplace_back(items.size(), complete);
        });
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return !deliveries.empty();
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(deliveries.front(), std::make_pair(size_t(0), true));
    }
    ASSERT_TRUE(QDir().mkpath(documents));
    write(documents + "/first.md", "x");
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return deliveries.back().first == 1;
    }));
}

TEST_F(LocalCloudDriveTest, TheScanCountsAndLogsRecordsItCannotName)
{
    setLogPrivateDataShownForTesting(false);
    const QString documents = *drive.containerPath() + "/Documents";
    ASSERT_TRUE(QDir().mkpath(documents));
    RawFileNames raw;
    write(documents + "/a.md", "a");
    raw.file(documents, "bad\xff.md");
    raw.file(documents, "picture\xff.png"); // not a record
    raw.folder(documents, "folder\xfe"); // may hold records

    LogCapture log;
    std::mutex mutex;
    std::vector<std::pair<size_t, int>> deliveries;
    auto scan = drive.startMetadataScan(
        documents, ".md", [&](std::vector<CloudDriveItem> items, bool, const CloudScanReport& report) {
            const int skipped = report.skippedItems;
            std::lock_guard lock(mutex);
            deliveries.emplace_back(items.size(), skipped);
        });
    const auto last = [&] {
        std::lock_guard lock(mutex);
        return deliveries.empty() ? std::make_pair(size_t(0), -1) : deliveries.back();
    };
    ASSERT_TRUE(waitUntil([&] { return last().second >= 0; }));
    EXPECT_EQ(last(), std::make_pair(size_t(1), 2));

    raw.file(documents, "second\xff.md");
    ASSERT_TRUE(waitUntil([&] { return last().second == 3; }));
    EXPECT_EQ(last().first, 1u);

    scan.reset();
    // Logged when the count changed, not at every delivery; never the names.
    const QStringList lines = log.messages().filter("LocalCloudDrive");
    EXPECT_EQ(lines.size(), 2) << log.messages().join("\n").toStdString();
    for (const QString& line : lines)
        EXPECT_TRUE(line.contains("<private>") && !line.contains("bad")) << line.toStdString();
    setLogPrivateDataShownForTesting(std::nullopt);
}

TEST(FakeCloudDrive, TellsObserversAndScansWhatTheTestSets)
{
    FakeCloudDrive fake;
    const CloudDrive drive = fake.operations();
    EXPECT_EQ(drive.identityData(), std::nullopt);
    fake.setContainerPath(QStringLiteral("/drive/Velmora"));
    fake.setIdentity(QByteArray("one"));
    int changes = 0;
    auto observation = drive.observeIdentity([&] { ++changes; });
    fake.setIdentity(QByteArray("one"));
    fake.setIdentity(QByteArray("two"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(drive.identityData(), QByteArray("two"));

    std::vector<std::pair<size_t, bool>> got;
    auto scan = drive.startMetadataScan(QStringLiteral("/drive/Velmora/Documents"), ".md",
        [&](std::vector<CloudDriveItem> items, bool complete, const CloudScanReport&) {
            got.emplace_back(items.size(), complete);
        });
    std::vector<CloudDriveItem> items(3);
    items[0].path = QStringLiteral("/drive/Velmora/Documents/a.MD");
    items[1].path = QStringLiteral("/drive/Velmora/Documents/b.txt");
    items[2].path = QStringLiteral("/drive/Other/c.md");
    fake.publish(items, false);
    EXPECT_EQ(got, (std::vector<std::pair<size_t, bool>> { { 1, false } }));

    fake.setConflictVersions("/f.md", { { "v1", "/v/1", true }, { "v2", "/v/2", true } });
    EXPECT_FALSE(drive.resolveConflictVersions("/f.md", { "v1", "v3" }).has_value());
    EXPECT_EQ(drive.unresolvedConflictVersions("/f.md")->size(), 2u) << "a failed resolve marks none";
    EXPECT_TRUE(drive.resolveConflictVersions("/f.md", { "v1" }).has_value());
    EXPECT_EQ(drive.unresolvedConflictVersions("/f.md")->size(), 1u);
    EXPECT_EQ(drive.hasUnresolvedConflicts("/f.md"), true) << "one version is left";
    EXPECT_TRUE(drive.resolveConflictVersions("/f.md", { "v2" }).has_value());
    EXPECT_EQ(drive.hasUnresolvedConflicts("/f.md"), false);
    EXPECT_EQ(drive.hasUnresolvedConflicts("/other.md"), false);

    observation.reset();
    scan.reset();
    EXPECT_EQ(fake.identityObservers(), 0);
    EXPECT_EQ(fake.runningScans(), 0);
}

// A drive that goes away (its folder moved or removed) is reported as
// unavailable, never as an empty complete list that would read as every
// record deleted.
TEST_F(LocalCloudDriveTest, AVanishedDriveIsUnavailableNotEmpty)
{
    // Moving a folder above the watched one makes no event there: the timed
    // walk finds it.
    LocalCloudDrive::Timing timing = quick();
    timing.rescanInterval = 500ms;
    drive = LocalCloudDrive::operations(Clock::system(), timing);
    const QString documents = *drive.containerPath() + "/Documents";
    ASSERT_TRUE(QDir().mkpath(documents));
    write(documents + "/kept.md", "x");
    struct Delivery {
        size_t items;
        bool complete;
        bool available;
    };
    std::mutex mutex;
    std::vector<Delivery> deliveries;
    auto scan = drive.startMetadataScan(
        documents, ".md", [&](std::vector<CloudDriveItem> items, bool complete, const CloudScanReport& report) {
            std::lock_guard lock(mutex);
            deliveries.push_back({ items.size(), complete, report.driveAvailable });
        });
    const auto lastDelivery = [&] {
        std::lock_guard lock(mutex);
        return deliveries.empty() ? std::optional<Delivery>() : std::optional(deliveries.back());
    };
    ASSERT_TRUE(waitUntil([&] { return lastDelivery() && lastDelivery()->items == 1; }));
    size_t before = 0;
    {
        std::lock_guard lock(mutex);
        before = deliveries.size();
    }

    ASSERT_TRUE(QDir().rename(drivePath, home.root() + "/Unmounted"));
    ASSERT_TRUE(waitUntil([&] { return lastDelivery() && !lastDelivery()->available; }));
    std::lock_guard lock(mutex);
    for (size_t i = before; i < deliveries.size(); ++i) {
        EXPECT_FALSE(deliveries[i].complete && deliveries[i].items == 0 && deliveries[i].available)
            << "delivery " << i << " reads as every record deleted";
    }
    EXPECT_FALSE(deliveries.back().complete);
    EXPECT_EQ(deliveries.back().items, 0u);
}
