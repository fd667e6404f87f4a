/*
 * Exercises the library through its handle against a real directory tree, while shell commands and
 * directory renames act as other programs changing the same files. A test opens a root, writes
 * records straight to disk and then starts an event reader, which fills a log for as long as its
 * stream lives. Outcomes are judged by what a handle call returns, by the bytes on disk and by the
 * events in the log. Events reach the log on later turns of the event loop, so they are waited
 * for, while calls such as list and save answer directly. The reader has to finish before the
 * stream and the log it works on are destroyed.
 */
#include "VelmoraRecords/library/LibraryTestSupport.h"
#include "VelmoraRecords/library/RecordLibraryHandle.h"

#include "VelmoraPlatform/clouddrive/LocalCloudDrive.h"

#include "VelmoraBase/hash/UuidText.h"

#include <algorithm>
#include <map>

namespace velmora {
namespace {

using namespace test;
using namespace std::chrono_literals;
using Kind = RecordLibraryError::Kind;


// True if the event occurs anywhere in the log, whatever came before or after it. A test that
// waits for the same kind of event a second time clears the log first, or the earlier event would
// satisfy the wait at once.
bool holds(const EventLog& log, LibraryEvent event)
{
    return std::find(log.events.begin(), log.events.end(), event) != log.events.end();
}

// A library on its own thread over real folders in a throwaway home, with the
// real cloud drive of this system in a folder there.
class RecordLibraryOnLinux : public ::testing::Test {
protected:
    // Members are initialised before SetUp runs, so drive already exists when the environment
    // variable is set; open() comes after both. The folder is made first, so the variable names a
    // folder that exists.
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(locks));
        ASSERT_TRUE(QDir().mkpath(drivePath));
        qputenv(LocalCloudDrive::kRootVariable.data(), QFile::encodeName(drivePath));
    }

    // The order is fixed: cancel the stream, let the reader finish, drop the reader, and only then
    // close the library. A test that never called listen() has neither events nor reading, hence
    // the two checks.
    void TearDown() override
    {
        if (events)
            events->cancel();
        // The reader wakes from the cancel on a later turn; it ends before
        // the stream it reads goes.
        if (reading) {
            // An expectation rather than an assertion, because an assertion that fails would leave
            // TearDown here and skip closing the library and unsetting the variable.
            EXPECT_TRUE(waitUntil([&] { return reading->isReady(); }));
        }
        reading.reset();
        handle.reset();
        // The variable belongs to the whole process, so it must not outlive the throwaway home it
        // points into.
        qunsetenv(LocalCloudDrive::kRootVariable.data());
    }

    // Opens the library at a local path or in the cloud drive. The cloud branch lets preferred()
    // choose from what the drive offers, while the local branch states the kind outright.
    void open(LibraryLocation::Kind kind)
    {
        const LibraryLocation location = kind == LibraryLocation::Kind::iCloud
            ? LibraryLocation::preferred(drive, home.root() + "/library", AppLanguage::en)
            : LibraryLocation::make(home.root() + "/library", kind, {}, {}, nullptr, AppLanguage::en);
        // preferred() decides the kind itself. Without this check a drive that was not picked up
        // would leave a cloud test running on a local folder, where it could pass for the wrong
        // reason.
        ASSERT_EQ(location.kind, kind);
        // Read back from the location, since a root in the cloud drive is not the local path
        // passed in above. at() and write() build on it, so they are usable only after open().
        root = location.rootPath;
        ASSERT_TRUE(QDir().mkpath(root));
        handle = std::make_unique<RecordLibraryHandle>(
            location, std::nullopt, drive, Clock::system(), RootAccessOptions { locks });
    }

    // Call after open(), as the stream comes from the handle. The reader is given pointers to the
    // stream and the log, which is why the stream sits on the heap and both are members that stay
    // put.
    void listen()
    {
        events = std::make_unique<RecordLibrary::Events>(handle->events());
        reading.emplace(collectEvents(events.get(), &log));
    }

    QString at(const QString& relativePath) const { return root + "/" + relativePath; }

    // Writes to disk directly, past the library, as another program would. Parent folders are made
    // as needed, so "Work/b.md" works in an empty root, and so does a root that has itself gone.
    void write(const QString& relativePath, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(at(relativePath)).path());
        writeBytes(at(relativePath), bytes);
    }

    // Fixed short intervals: 100 ms of debounce, with rescans at 300 and 500 ms. Waits in the
    // cloud tests then do not depend on the default timing.
    static LocalCloudDrive::Timing quick()
    {
        LocalCloudDrive::Timing timing;
        timing.debounce = 100ms;
        timing.fallbackRescanInterval = 300ms;
        timing.identityRescanInterval = 500ms;
        return timing;
    }

    // Declaration order matters from here on. The two paths are built from home, so home comes
    // first; reading comes last, so it is destroyed before the stream and the log it uses.
    ScopedTestHome home;
    QString locks = home.root() + "/locks";
    QString drivePath = home.root() + "/Cloud Drive";
    CloudDrive drive = LocalCloudDrive::operations(Clock::system(), quick());
    QString root;
    std::unique_ptr<RecordLibraryHandle> handle;
    EventLog log;
    std::unique_ptr<RecordLibrary::Events> events;
    std::optional<QCoro::Task<>> reading;
};

// Two outside changes in turn, an edit and a rename. The snapshot is loaded before the edit, so
// its revision describes bytes that are no longer on disk when the save presents it.
TEST_F(RecordLibraryOnLinux, ShellEditsAreAnnouncedAndMakeAStaleSaveFail)
{
    open(LibraryLocation::Kind::local);
    write("a.md", recordBytes(kA, "Note", "text"));
    write("b.md", recordBytes(kB, "Other", "text"));
    listen();
    const auto snapshot = handle->load("a.md");
    ASSERT_TRUE(snapshot);

    shell(R"(echo "appended by hand" >> "$1")", { at("a.md") });
    ASSERT_TRUE(waitUntil([&] { return holds(log, LibraryEvent::changed); }));
    const QByteArray edited = readBytes(at("a.md"));
    ASSERT_TRUE(edited.endsWith("appended by hand\n"));
    // Built from the old snapshot, so it knows nothing of the appended line. Writing it would lose
    // that line, which is why the bytes are compared again after the refusal.
    const MarkdownRecord mine = snapshot->record.updating("Note", "mine", utcMs(1700000100000));
    EXPECT_EQ(errorKind(handle->save(mine, "a.md", snapshot->revision)), Kind::conflict);
    EXPECT_EQ(readBytes(at("a.md")), edited);

    // The append has already logged a change; clearing makes the next wait depend on the rename
    // alone.
    log.events.clear();
    shell(R"(mv "$1" "$2")", { at("b.md"), at("c.md") });
    ASSERT_TRUE(waitUntil([&] { return holds(log, LibraryEvent::changed); }));
    const auto listed = handle->list(false);
    ASSERT_TRUE(listed);
    QStringList paths;
    for (const RecordSummary& summary : *listed)
        paths << summary.relativePath;
    // Sorted so that the comparison does not depend on the order in which the library lists
    // records. b.md must be gone as well as c.md present.
    paths.sort();
    EXPECT_EQ(paths, QStringList({ "a.md", "c.md" }));
}

// The marker file at the top of the drive carries the identity of the account. Once it holds
// another UUID, the library that is already open refuses reading and creating alike, although the
// record files have not been touched.
TEST_F(RecordLibraryOnLinux, RewritingTheDrivesMarkerIsAnAccountChange)
{
    open(LibraryLocation::Kind::iCloud);
    write("a.md", recordBytes(kA, "Note", "text"));
    listen();
    // The listing of one record is established before the marker changes, so the later error
    // cannot be put down to metadata that had not arrived yet.
    const auto gathered = QCoro::waitFor(handle->awaitInitialMetadata(15));
    ASSERT_TRUE(gathered) << gathered.error().message(AppLanguage::en).toStdString();
    ASSERT_EQ(handle->list(false)->size(), 1u);

    const QString marker = drivePath + "/" + LocalCloudDrive::kIdentityMarkerName;
    // The redirection overwrites the marker in place, and printf '%s' adds no newline, so the file
    // holds the UUID text and nothing else.
    shell(R"(printf '%s' "$2" > "$1")", { marker, UuidText::format(QUuid::createUuid()) });
    ASSERT_TRUE(waitUntil([&] { return holds(log, LibraryEvent::accountChanged); }));
    EXPECT_EQ(errorKind(handle->list(false)), Kind::accountChanged);
    EXPECT_EQ(errorKind(handle->create("Note", "text", "")), Kind::accountChanged);
}

// The library still has the root open when the folder at that path disappears. A save must then
// follow neither the old folder to its new place nor the path to whatever stands there now.
TEST_F(RecordLibraryOnLinux, ARootMovedOrReplacedWhileOpenTakesNoWriteAndIsOpenedAgain)
{
    // The changes receive root and home as arguments because the lambdas capture nothing. Their
    // return value selects which checks follow.
    const struct {
        const char* name;
        // Takes the root away; true when a folder stands at its path after.
        std::function<bool(const QString& root, const QString& home)> change;
    } cases[] = {
        { "moved into the trash",
            [](const QString& root, const QString&) {
                EXPECT_TRUE(QFile::moveToTrash(root));
                return false;
            } },
        { "replaced by another folder",
            [](const QString& root, const QString& home) {
                // The replacement is filled before the swap, so it appears at the root's path with
                // its record already inside.
                EXPECT_TRUE(QDir().mkpath(home + "/replacement"));
                writeBytes(home + "/replacement/theirs.md", recordBytes(kB, "Theirs", "text"));
                // The old folder is kept under another name, which lets the test confirm
                // afterwards that its a.md still has the original bytes.
                EXPECT_TRUE(QDir().rename(root, home + "/previous"));
                EXPECT_TRUE(QDir().rename(home + "/replacement", root));
                return true;
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous pass's library is closed before its folder is deleted, and each case then
        // starts from an empty root.
        handle.reset();
        QDir(home.root() + "/library").removeRecursively();
        open(LibraryLocation::Kind::local);
        write("a.md", recordBytes(kA, "Note", "text"));
        const auto snapshot = handle->load("a.md");
        ASSERT_TRUE(snapshot);
        // Log and stream are local to the pass, so a change announced in the first case cannot
        // satisfy the wait in the second.
        EventLog changes;
        RecordLibrary::Events stream = handle->events();
        auto collecting = collectEvents(&stream, &changes);

        const bool replaced = c.change(root, home.root());
        const MarkdownRecord mine = snapshot->record.updating("Note", "mine", utcMs(1700000100000));
        const auto saved = handle->save(mine, "a.md", snapshot->revision);
        // The loss of the root is reported as such and not as a conflict over a.md, even though
        // the revision presented still matches the bytes in the old folder.
        EXPECT_EQ(errorKind(saved), Kind::unavailable);
        ASSERT_TRUE(waitUntil([&] { return holds(changes, LibraryEvent::changed); }));

        if (replaced) {
            EXPECT_EQ(readBytes(home.root() + "/previous/a.md"), recordBytes(kA, "Note", "text"));
            EXPECT_FALSE(QFileInfo::exists(at("a.md"))) << "nothing is written into the new folder";
            const auto listed = handle->list(false);
            ASSERT_TRUE(listed);
            ASSERT_EQ(listed->size(), 1u);
            EXPECT_EQ(listed->front().relativePath, "theirs.md");
        } else {
            EXPECT_FALSE(QFileInfo::exists(root)) << "the folder is not made again";
            EXPECT_EQ(errorKind(handle->list(false)), Kind::unavailable) << "never an empty list";
            EXPECT_EQ(errorKind(handle->create("New", "text", "")), Kind::unavailable);
            // Checked again because both list and create have run since; neither may bring the
            // folder back as a side effect.
            EXPECT_FALSE(QFileInfo::exists(root));
            // A folder put at the path later is opened.
            write("back.md", recordBytes(kB, "Back", "text"));
            const auto listed = handle->list(false);
            ASSERT_TRUE(listed) << listed.error().message(AppLanguage::en).toStdString();
            ASSERT_EQ(listed->size(), 1u);
            EXPECT_EQ(listed->front().relativePath, "back.md");
        }
        // The reader holds pointers to stream and changes, which end with this pass, so it has to
        // be finished before the scope closes.
        stream.cancel();
        ASSERT_TRUE(waitUntil([&] { return collecting.isReady(); }));
    }
}

// A drive that has gone must give errors, since an empty listing would look to a caller as if the
// records had been deleted. When the same folder comes back, the open library recovers without
// being reopened.
TEST_F(RecordLibraryOnLinux, AVanishedCloudDriveIsUnavailableNeverEmpty)
{
    open(LibraryLocation::Kind::iCloud);
    write("a.md", recordBytes(kA, "Note", "text"));
    listen();
    ASSERT_TRUE(QCoro::waitFor(handle->awaitInitialMetadata(15)));
    ASSERT_EQ(handle->list(false)->size(), 1u);
    log.events.clear();

    const QString away = drivePath + " (away)";
    ASSERT_TRUE(QDir().rename(drivePath, away));
    EXPECT_EQ(errorKind(handle->list(false)), Kind::unavailable);
    EXPECT_EQ(errorKind(handle->catalog(false)), Kind::unavailable);
    ASSERT_TRUE(waitUntil([&] { return holds(log, LibraryEvent::changed); }));

    ASSERT_TRUE(QDir().rename(away, drivePath));
    // Recovery takes an unknown number of turns, so the listing is repeated until it holds the one
    // record. An error on the way counts as not there yet.
    ASSERT_TRUE(waitUntil([&] {
        const auto listed = handle->list(false);
        return listed && listed->size() == 1;
    }));
    // The marker travelled with the folder through both renames, so the identity is unchanged and
    // only the ordinary change event is due.
    EXPECT_FALSE(holds(log, LibraryEvent::accountChanged)) << "the same drive came back";
    EXPECT_TRUE(handle->create("After", "text", ""));
}

// Follows records through import, copying and rollback. The rollback works from the report that
// the import returned, so that report is kept to the end.
TEST_F(RecordLibraryOnLinux, ASmallLibraryIsImportedCopiedAndTakenBack)
{
    open(LibraryLocation::Kind::iCloud);
    ASSERT_TRUE(QCoro::waitFor(handle->awaitInitialMetadata(15)));
    // A folder of notes another program left elsewhere.
    const QString source = home.root() + "/Old Notes";
    // Two Markdown files, one of them nested, and a plain text file. The text file is neither
    // imported nor reported as a failure, hence a count of two and an empty failure list.
    shell(R"(mkdir -p "$1/Work" && printf '# Alpha\n\nfirst\n' > "$1/a.md" \
        && printf '# Beta\n\nsecond\n' > "$1/Work/b.md" && printf 'plain text' > "$1/notes.txt")",
        { source });
    listen();

    const auto report = handle->importLibrary(source);
    ASSERT_TRUE(report) << report.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(report->importedCount, 2);
    EXPECT_TRUE(report->failures.isEmpty());
    ASSERT_EQ(report->importedDocuments.size(), 2u);
    ASSERT_TRUE(waitUntil([&] { return holds(log, LibraryEvent::changed); }));
    const auto listed = handle->list(false);
    ASSERT_TRUE(listed);
    // Keyed by folder, which works because each of the two folders holds exactly one record at
    // this point.
    std::map<QString, QString> titles;
    for (const RecordSummary& summary : *listed)
        titles[summary.folder] = summary.title;
    EXPECT_EQ(titles, (std::map<QString, QString> { { "", "Alpha" }, { "Work", "Beta" } }));

    const auto inWork = [](const auto& document) { return document.relativePath.startsWith("Work/"); };
    const auto found
        = std::find_if(report->importedDocuments.begin(), report->importedDocuments.end(), inWork);
    ASSERT_NE(found, report->importedDocuments.end());
    const QString beta = found->relativePath;
    // The report's order is not assumed. With two documents, Alpha is at index 1 if Beta was found
    // at index 0, and at index 0 otherwise.
    const QString alpha
        = report->importedDocuments[found == report->importedDocuments.begin() ? 1 : 0].relativePath;
    const auto loaded = handle->load(beta);
    ASSERT_TRUE(loaded);
    const auto copy = handle->saveCopy(loaded->record, std::nullopt, "Work");
    ASSERT_TRUE(copy) << copy.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(copy->record.title(), "Beta（副本）");

    // Taken back: the imported records go to the recently-deleted folder,
    // the copy made since stays, the source is as it was.
    EXPECT_EQ(handle->rollbackImport(*report), QStringList());
    // The listing joins what is on disk to the drive's metadata, which a scan
    // made before the moves, still on its way, would give the records' old
    // places: the metadata is gathered afresh first.
    const auto gathered = QCoro::waitFor(handle->refreshMetadata(15));
    ASSERT_TRUE(gathered) << gathered.error().message(AppLanguage::en).toStdString();
    // Passing true brings the deleted records into the listing as well, marked by isDeleted.
    const auto after = handle->list(true);
    ASSERT_TRUE(after);
    QStringList paths;
    for (const RecordSummary& summary : *after)
        paths << summary.relativePath + (summary.isDeleted ? " (deleted)" : "");
    paths.sort();
    // A deleted record keeps its relative path below .RecentlyDeleted, so one from Work lands in
    // .RecentlyDeleted/Work.
    QStringList expected { ".RecentlyDeleted/" + alpha + " (deleted)",
        ".RecentlyDeleted/" + beta + " (deleted)", copy->summary.relativePath };
    expected.sort();
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(readBytes(source + "/a.md"), "# Alpha\n\nfirst\n");
    EXPECT_EQ(readBytes(source + "/Work/b.md"), "# Beta\n\nsecond\n");
}

} // namespace
} // namespace velmora
