/*
 * Checks how files that a cloud drive has not yet brought to the device are found, requested and
 * waited for. The fixture's hidden() and documents() run the two waits on the fake clock, so a
 * test can state to the hundredth of a second when a wait ends. Their step callback plays the
 * drive: it counts requests and delivers a file after enough of them, or cancels. hidden() needs a
 * placed root, while documents() also needs open(), since it uses the handle. The last test uses
 * the system's own drive instead of the fake.
 */
#include "VelmoraTrovik/recordsync/LibraryReadingTestSupport.h"
#include "VelmoraTrovik/recordsync/RecordsLibraryMaterialization.h"

#include "VelmoraPlatform/clouddrive/LocalCloudDrive.h"

#include <cmath>
#include <limits>
#include <vector>

namespace velmora {
namespace {

using namespace test;
using namespace std::chrono_literals;
using Materialization = RecordsLibraryMaterialization;
using Kind = LibraryLocation::Kind;

const QString kFolders = QStringLiteral(".velmora-folders.md");
const QString kLexicon = QStringLiteral(".velmora-lexicon.md");
const QString kIndex = QStringLiteral(".velmora-records.md");
const QString kMarker = QStringLiteral(".velmora-record-folder");

QString placeholderName(const QString& name)
{
    // Work/b.md is held as Work/.b.md.icloud. A name that is already hidden gets a second dot, as
    // in ..velmora-folders.md.icloud.
    return "." + name + ".icloud";
}

class LibraryMaterializationTest : public LibraryReadingTest {
protected:
    void SetUp() override { place(Kind::iCloud); }

    // A file the drive holds only as its placeholder.
    void writePlaceholder(const QString& relativePath)
    {
        const QFileInfo file(at(relativePath));
        QDir().mkpath(file.path());
        writeBytes(file.path() + "/" + placeholderName(file.fileName()), QByteArray("placeholder"));
    }

    // Takes a span and turns it into the absolute deadline the wait expects, so started has to be
    // read first. elapsed() later measures from the same moment.
    Result<void> hidden(Clock::Duration within, const Materialization::ValidateContext& validate = allowed,
        const std::function<void()>& step = {})
    {
        started = clock.monotonicNow();
        return runOnFakeClock(clock,
            Materialization::materializeHiddenCloudMetadata(root, started + within, validate, drive, clock),
            step);
    }

    // Call open() first, as the handle is null before that. The timeout is in seconds, and the
    // token is passed by value, so a cancel on the test's own token relies on copies sharing their
    // state.
    Result<void> documents(double timeout, const Materialization::ValidateContext& validate = allowed,
        const std::function<void()>& step = {}, CancellationToken token = {})
    {
        started = clock.monotonicNow();
        return runOnFakeClock(clock,
            Materialization::materializeUndownloadedDocuments(
                *handle, timeout, validate, drive, clock, token),
            step);
    }

    double elapsed() const { return secondsBetween(started, clock.monotonicNow()); }

    static Result<void> allowed() { return {}; }

    Clock::TimePoint started;
};

TEST_F(LibraryMaterializationTest, TheHiddenFilesAreTheRootFilesThenTheMarkersOfTheVisibleFolders)
{
    EXPECT_EQ(Materialization::hiddenMetadata(root + "/missing"),
        QStringList(
            { root + "/missing/" + kFolders, root + "/missing/" + kLexicon, root + "/missing/" + kIndex }))
        << "a root that cannot be listed still has its own three";

    for (const QString& folder :
        QStringList { "Work", "Archive", ".RecentlyDeleted", ".hidden", "Archive/Inner" })
        ASSERT_TRUE(QDir().mkpath(at(folder)));
    // Linked points to a visible folder but gets no marker of its own, and neither do the dot
    // folders or the nested Archive/Inner. The markers follow by name, Archive before Work,
    // although Work was made first.
    makeLink(at("Work"), at("Linked"));
    write("note.md", recordFile(kRecordA, "Note"));
    EXPECT_EQ(Materialization::hiddenMetadata(root),
        QStringList(
            { at(kFolders), at(kLexicon), at(kIndex), at("Archive/" + kMarker), at("Work/" + kMarker) }));
}

TEST_F(LibraryMaterializationTest, AnItemIsUndownloadedByItsPlaceholderOrByTheDrivesStatus)
{
    using Status = std::optional<CloudDownloadStatus>;
    struct Case {
        const char* name;
        bool file;
        bool placeholder;
        Status status;
        bool undownloaded;
    };
    // A real file outweighs a leftover placeholder, and a placeholder without its file counts as
    // undownloaded even if the drive reports otherwise. Without a placeholder the status decides:
    // notDownloaded counts, while no status at all does not, whether or not the file exists.
    const std::vector<Case> cases {
        { "only a placeholder, no status", false, true, std::nullopt, true },
        { "only a placeholder, reported downloaded", false, true, CloudDownloadStatus::downloaded, true },
        { "a file with a stale placeholder, reported current", true, true, CloudDownloadStatus::current,
            false },
        { "a file reported not downloaded", true, false, CloudDownloadStatus::notDownloaded, true },
        { "a file without status", true, false, std::nullopt, false },
        { "nothing, no status", false, false, std::nullopt, false },
        { "nothing, reported not downloaded", false, false, CloudDownloadStatus::notDownloaded, true },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new name, item-1.md to item-7.md, so files from an earlier case cannot
        // affect it.
        const QString name = QStringLiteral("item-%1.md").arg(++n);
        if (c.file)
            writeBytes(at(name), QByteArray("content"));
        if (c.placeholder)
            writePlaceholder(name);
        fake.setDownloadStatus(at(name), c.status);
        EXPECT_EQ(Materialization::isUndownloaded(at(name), drive), c.undownloaded);
    }
}

TEST_F(LibraryMaterializationTest, HiddenFilesAreAskedForOnEveryCycleAndOnlyTheConfigurationIsWaitedFor)
{
    ASSERT_TRUE(QDir().mkpath(at("Work")));
    writePlaceholder(kFolders);
    writeBytes(at(kLexicon), QByteArray("lexicon"));
    writePlaceholder(kIndex);
    fake.setDownloadStatus(at("Work/" + kMarker), CloudDownloadStatus::notDownloaded);

    // The folder configuration arrives after its third request.
    const auto result = hidden(60s, allowed, [&] {
        if (requestsFor(at(kFolders)) == 3 && !QFile::exists(at(kFolders))) {
            writeBytes(at(kFolders), QByteArray("folders"));
            QFile::remove(at(placeholderName(kFolders)));
        }
    });
    ASSERT_TRUE(result) << describe(result);
    // Cycles run at 0, 0.1, 0.2 and 0.3 seconds. The configuration is requested in the first
    // three, arrives after the third and is found by the fourth. That last cycle still asks for
    // the index and the marker, which makes four requests for them, and then ends without waiting
    // for either.
    EXPECT_EQ(requestsFor(at(kFolders)), 3);
    EXPECT_EQ(requestsFor(at(kLexicon)), 0);
    EXPECT_EQ(requestsFor(at(kIndex)), 4) << "asked for again while the configuration was awaited";
    EXPECT_EQ(requestsFor(at("Work/" + kMarker)), 4);
    EXPECT_NEAR(elapsed(), 0.3, 1e-6) << "a cycle every tenth of a second";
}

TEST_F(LibraryMaterializationTest, ConfigurationThatNeverArrivesIsGivenUpQuietlyAtTenSecondsOrTheDeadline)
{
    writePlaceholder(kLexicon);
    // The wait lasts for the shorter of ten seconds and the time left: 60 gives 10, 3 gives 3 and
    // 0 gives 0. Running out is no error here, and the result may be one cycle late.
    for (const auto& [within, expected] :
        std::vector<std::pair<Clock::Duration, double>> { { 60s, 10.0 }, { 3s, 3.0 }, { 0s, 0.0 } }) {
        SCOPED_TRACE(expected);
        const auto result = hidden(within);
        EXPECT_TRUE(result) << describe(result);
        EXPECT_NEAR(elapsed(), expected, 0.1 + 1e-6);
    }
}

TEST_F(LibraryMaterializationTest, NothingIsAskedForAtAMissingRootOrForALocalLibrary)
{
    const QString missing = home.root() + "/nowhere";
    writePlaceholder(kFolders); // in the cloud root, which is not asked about here
    // Set by hand because this call does not go through hidden(), and the deadline below is
    // reckoned from it.
    started = clock.monotonicNow();
    EXPECT_TRUE(runOnFakeClock(clock,
        Materialization::materializeHiddenCloudMetadata(missing, started + 60s, allowed, drive, clock)));

    place(Kind::local);
    writePlaceholder(kFolders);
    write("a.md", recordFile(kRecordA, "Alpha"));
    open();
    const auto result = documents(60);
    EXPECT_TRUE(result) << describe(result);
    EXPECT_TRUE(fake.downloadRequests().empty());
    // An exact comparison works because the wait ends before the clock is moved for the first
    // time.
    EXPECT_EQ(elapsed(), 0.0);
}

TEST_F(LibraryMaterializationTest, ARecordNotOnThisDeviceIsLoadedEveryCycleUntilTheDriveHasIt)
{
    write("a.md", recordFile(kRecordA, "Alpha"));
    write("Work/b.md", recordFile(kRecordB, "Beta"));
    setDownloaded("Work/b.md", false);
    open();
    const auto result = documents(60, allowed, [&] {
        // The file is on disk throughout; the drive's item alone says it is missing. The second
        // half of the condition stops the step from publishing again before every later 10 ms
        // move.
        if (requestsFor(at("Work/b.md")) == 2 && !items["Work/b.md"].isDownloaded) {
            setDownloaded("Work/b.md", true);
            publish();
        }
    });
    ASSERT_TRUE(result) << describe(result);
    EXPECT_EQ(requestsFor(at("Work/b.md")), 2);
    EXPECT_EQ(requestsFor(at("a.md")), 0);
    EXPECT_NEAR(elapsed(), 0.3, 1e-6) << "two cycles 0.15 s apart, then the one that finds it";
}

TEST_F(LibraryMaterializationTest, RecordsThatNeverArriveFailWhenTheBudgetIsUsedUp)
{
    write("a.md", recordFile(kRecordA, "Alpha"));
    setDownloaded("a.md", false);
    open();
    const double infinity = std::numeric_limits<double>::infinity();
    // Zero and negative timeouts are raised to one second, infinity and NaN become 60, and 2.5 is
    // used as it stands.
    const std::vector<std::pair<double, double>> budgets { { 0, 1 }, { -4, 1 }, { 2.5, 2.5 },
        { infinity, 60 }, { std::nan(""), 60 } };
    for (const auto& [timeout, budget] : budgets) {
        SCOPED_TRACE(timeout);
        const auto result = documents(timeout);
        EXPECT_EQ(libraryError(result), RecordLibraryError::Kind::documentNotDownloaded) << describe(result);
        EXPECT_GE(elapsed(), budget);
        // The budget may be overrun by one record cycle of 0.15 seconds at most.
        EXPECT_LE(elapsed(), budget + 0.15 + 1e-6);
    }
}

TEST_F(LibraryMaterializationTest, ADeadlineSpentOnTheConfigurationLeavesTheRecordsUnrequested)
{
    writePlaceholder(kFolders);
    write("a.md", recordFile(kRecordA, "Alpha"));
    setDownloaded("a.md", false);
    open();
    // Configuration and records share this one second. The configuration would be awaited for up
    // to ten, so it uses up the whole budget and the wait fails before a.md is requested even
    // once.
    const auto result = documents(1);
    EXPECT_EQ(libraryError(result), RecordLibraryError::Kind::documentNotDownloaded) << describe(result);
    EXPECT_EQ(requestsFor(at("a.md")), 0);
    EXPECT_GT(requestsFor(at(kFolders)), 1);
    EXPECT_NEAR(elapsed(), 1.0, 1e-6);
}

TEST_F(LibraryMaterializationTest, TheCallersCheckACancelOrACatalogueErrorEndsTheWait)
{
    writePlaceholder(kFolders);
    write("a.md", recordFile(kRecordA, "Alpha"));
    setDownloaded("a.md", false);
    open();
    const Error stop = Error(SyncError::accountUnavailable);
    const auto atOnce = documents(60, [&]() -> Result<void> { return std::unexpected(stop); });
    EXPECT_EQ(syncError(atOnce), SyncError::accountUnavailable) << describe(atOnce);
    EXPECT_EQ(requestsFor(at(kFolders)), 0) << "checked before the first request";

    // Past the configuration's ten seconds, in the record cycles.
    const auto later = documents(60, [&]() -> Result<void> {
        // The check starts to fail once a.md has been requested, which happens after the
        // configuration's ten seconds. The next check then ends the wait, so the count stays at
        // one.
        if (requestsFor(at("a.md")) > 0)
            return std::unexpected(stop);
        return {};
    });
    EXPECT_EQ(syncError(later), SyncError::accountUnavailable) << describe(later);
    EXPECT_EQ(requestsFor(at("a.md")), 1);

    CancellationToken token;
    const auto cancelled = documents(
        60, allowed, [&] { token.cancel(); }, token);
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().isCancelled());

    // With the placeholder gone there is no configuration left to wait for. The new identity
    // differs from the account-1 that the library was opened under.
    QFile::remove(at(placeholderName(kFolders)));
    fake.setIdentity(QByteArray("account-2"));
    const auto changed = documents(60);
    EXPECT_EQ(libraryError(changed), RecordLibraryError::Kind::accountChanged) << describe(changed);
}

// This system's own cloud drive keeps no placeholders: the wait ends at once.
TEST(LibraryMaterializationOnLinux, TheLocalCloudDriveNeedsNoWait)
{
    ScopedTestHome home;
    // Has to come before the drive is made and to outlive the library, since its destructor clears
    // the variable that names the drive's root.
    const ScopedCloudDriveRoot driveRoot(home.root() + "/Cloud Drive");
    ASSERT_TRUE(QDir().mkpath(home.root() + "/locks"));
    const CloudDrive drive = LocalCloudDrive::operations(Clock::system());
    const LibraryLocation location
        = LibraryLocation::preferred(drive, home.root() + "/library", AppLanguage::en);
    ASSERT_EQ(location.kind, Kind::iCloud);
    ASSERT_TRUE(QDir().mkpath(location.rootPath + "/Work"));
    writeBytes(location.rootPath + "/Work/a.md", recordFile(kRecordA, "Alpha"));
    writeBytes(location.rootPath + "/" + kFolders, QByteArray("folders"));
    RecordLibraryHandle library(
        location, std::nullopt, drive, Clock::system(), RootAccessOptions { home.root() + "/locks" });
    std::optional<RecordLibrary::MetadataResult> gathered;
    auto wait
        = [](RecordLibraryHandle* l, std::optional<RecordLibrary::MetadataResult>* out) -> QCoro::Task<> {
        out->emplace(co_await l->awaitInitialMetadata(15));
    };
    QCoro::Task<> waiting = wait(&library, &gathered);
    ASSERT_TRUE(waitUntil([&] { return gathered.has_value(); }));
    ASSERT_TRUE(*gathered) << gathered->error().message(AppLanguage::en).toStdString();

    FakeClock clock;
    const auto result = runOnFakeClock(clock,
        Materialization::materializeUndownloadedDocuments(
            library, 60, [] { return Result<void> {}; }, drive, clock));
    EXPECT_TRUE(result) << describe(result);
    // The library runs on the system clock, but the wait gets a fake one of its own. A new
    // FakeClock shows the starting time, so equality means the wait ended without the clock being
    // moved.
    EXPECT_EQ(clock.monotonicNow(), FakeClock().monotonicNow());
}

} // namespace
} // namespace velmora
