#include "VelmoraTrovik/recordsync/LibraryReadingTestSupport.h"
#include "VelmoraTrovik/recordsync/RecordsLibraryCopy.h"
#include "VelmoraTrovik/recordsync/RecordsLibraryMigration.h"

#include "VelmoraPlatform/clouddrive/LocalCloudDrive.h"

#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QCoro/QCoroTask>

#include <set>

namespace velmora {
namespace {

using namespace test;
using Kind = LibraryLocation::Kind;
using Receipt = RecordsLibraryMigration::CopyReceipt;

Result<void> fine()
{
    return {};
}

// Two real libraries on this system's own cloud drive and a local folder,
// everything under `base`: a plain folder of the home, or one reached
// through a symbolic link. The drive's rescans and the libraries' batched
// change notices run on a clock the test holds still, so no notice (of the
// first copy's own writes, late on a loaded machine) lands between the two
// snapshots of a copy; the first walks, every listing and every read are the
// real ones.
class LibraryCopyOnLinux : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        const QString real = home.root() + "/real";
        ASSERT_TRUE(QDir().mkpath(real));
        base = real;
        if (GetParam()) {
            base = home.root() + "/linked";
            makeLink(real, base);
        }
        driveRoot.emplace(base + "/Cloud Drive");
        ASSERT_TRUE(QDir().mkpath(home.root() + "/locks"));
        drive = LocalCloudDrive::operations(driveClock);
    }

    void TearDown() override
    {
        libraries.clear();
        driveRoot.reset();
    }

    RecordLibraryHandle& open(Kind kind, const QString& localRoot)
    {
        const LibraryLocation location = kind == Kind::iCloud
            ? LibraryLocation::preferred(drive, localRoot, AppLanguage::en)
            : LibraryLocation::make(localRoot, kind, {}, {}, nullptr, AppLanguage::en);
        EXPECT_EQ(location.kind, kind);
        QDir().mkpath(location.rootPath);
        libraries.push_back(std::make_unique<RecordLibraryHandle>(
            location, std::nullopt, drive, driveClock, RootAccessOptions { home.root() + "/locks" }));
        return *libraries.back();
    }

    // The root as the test names it: below `base`, however the drive spells it.
    QString named(const RecordLibraryHandle& library) const
    {
        const QString root = library.location().rootPath;
        const QString real = home.root() + "/real";
        return root.startsWith(real + "/") ? base + root.mid(real.size()) : root;
    }

    static std::set<QString> catalogued(RecordLibraryHandle& library)
    {
        std::set<QString> paths;
        const auto listed = library.catalog(true);
        EXPECT_TRUE(listed) << describe(listed);
        for (const RecordSummary& summary : listed.value_or(std::vector<RecordSummary> {}))
            paths.insert(summary.relativePath);
        return paths;
    }
    static std::set<QString> onDisk(const QString& root)
    {
        std::set<QString> paths;
        const QString canonical = RecordsLibraryMigration::canonicalLibraryRoot(root).value_or(root);
        for (const QString& file : RecordsLibraryMigration::markdownFiles(canonical).value_or(QStringList {}))
            paths.insert(file.mid(canonical.size() + 1));
        return paths;
    }
    // Every record of the library, once each: the identities it holds.
    static std::set<QUuid> identities(RecordLibraryHandle& library)
    {
        std::set<QUuid> found;
        for (const QString& path : catalogued(library)) {
            const auto loaded = library.load(path);
            EXPECT_TRUE(loaded) << path.toStdString() << ": " << describe(loaded);
            if (loaded) {
                EXPECT_TRUE(found.insert(loaded->record.id()).second)
                    << "a duplicate at " << path.toStdString();
            }
        }
        return found;
    }

    static Result<void> run(QCoro::Task<Result<void>> task)
    {
        std::optional<Result<void>> result;
        auto wrapper
            = [](QCoro::Task<Result<void>> inner, std::optional<Result<void>>* out) -> QCoro::Task<> {
            out->emplace(co_await std::move(inner));
        };
        QCoro::Task<> running = wrapper(std::move(task), &result);
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 60000));
        return result.value_or(std::unexpected(Error()));
    }

    RecordsLibraryCopy::CommitBoundary boundary()
    {
        return [this](const Receipt& receipt) {
            ++commits;
            return receipt.validate(Clock::system(), fine);
        };
    }

    ScopedTestHome home;
    QString base;
    std::optional<ScopedCloudDriveRoot> driveRoot;
    FakeClock driveClock;
    CloudDrive drive;
    GateFileManager files { [] { return AppLanguage::en; } };
    RecordsLibraryCopy copier { files, Clock::system(), drive, {} };
    std::vector<std::unique_ptr<RecordLibraryHandle>> libraries;
    int commits = 0;
};

TEST_P(LibraryCopyOnLinux, BothDirectionsGiveACompleteCopyWithoutADuplicate)
{
    // The local library, written through the library itself.
    RecordLibraryHandle& local = open(Kind::local, base + "/Records");
    ASSERT_TRUE(local.createFolder("Work"));
    const auto kept = local.create("Kept", "kept text", "Work");
    const auto plain = local.create("Plain", "plain text", "");
    const auto dropped = local.create("Dropped", "dropped text", "");
    ASSERT_TRUE(kept && plain && dropped);
    ASSERT_TRUE(local.deleteRecord(dropped->summary.relativePath, dropped->revision));
    const std::set<QString> localPaths = catalogued(local);
    ASSERT_EQ(localPaths.size(), 3u);
    const std::set<QUuid> localRecords = identities(local);

    // Into the cloud drive's library, which already holds one record.
    const QString cloudRoot = LibraryLocation::preferred(drive, base + "/unused", AppLanguage::en).rootPath;
    const auto cloudKind = LibraryLocation::preferred(drive, base + "/unused", AppLanguage::en).kind;
    ASSERT_EQ(cloudKind, Kind::iCloud);
    QDir().mkpath(cloudRoot + "/Shared");
    writeBytes(cloudRoot + "/Shared/there.md", recordFile(kRecordA, "Already there"));
    RecordLibraryHandle& cloud = open(Kind::iCloud, base + "/unused");
    const RecordsMigrationPlan::Context context { home.root() + "/support/Records Migration", "account-1",
        home.root() + "/support/LongSessions" };
    const auto into = run(copier.copyIntoCompleteLibrary(
        cloud, { named(local) }, named(cloud), 15, 60, context, fine, {}, 8, {}, boundary(), {}));
    ASSERT_TRUE(into) << describe(into);
    EXPECT_EQ(commits, 1);
    std::set<QString> wanted = localPaths;
    wanted.insert("Shared/there.md");
    EXPECT_EQ(catalogued(cloud), wanted);
    EXPECT_EQ(onDisk(named(cloud)), wanted);
    std::set<QUuid> cloudRecords = localRecords;
    cloudRecords.insert(kRecordA);
    EXPECT_EQ(identities(cloud), cloudRecords);

    // And back out of it into a fresh local root.
    const auto out
        = run(copier.copyCompleteLibrary(cloud, named(cloud), base + "/Back", 15, fine, {}, boundary(), {}));
    ASSERT_TRUE(out) << describe(out);
    EXPECT_EQ(commits, 2);
    RecordLibraryHandle& back = open(Kind::local, base + "/Back");
    EXPECT_EQ(catalogued(back), wanted);
    EXPECT_EQ(onDisk(base + "/Back"), wanted);
    EXPECT_EQ(identities(back), cloudRecords);
}

INSTANTIATE_TEST_SUITE_P(Roots, LibraryCopyOnLinux, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "ThroughALink" : "Plain"; });

} // namespace
} // namespace velmora
