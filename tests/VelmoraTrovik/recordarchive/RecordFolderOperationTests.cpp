/*
 * Exercises creating, listing, renaming, migrating and first-start seeding of record folders
 * against a real directory tree in a temporary home. A shared fixture builds folders, records and
 * sessions on disk and hands the archive functions an environment whose hooks can record a call or
 * make one state write fail. Each test arranges the tree, calls one of the archive functions, then
 * reads back folders, session states and manifests to see what moved and what stayed. A second
 * fixture adds the stored defaults that starter seeding reads and writes. Hooks reach the fixture
 * through its own fields, so changing a field changes later calls.
 */
#include "VelmoraTrovik/recordarchive/ArchiveFilesTestSupport.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderOperations.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolders.h"
#include "VelmoraTrovik/records/bridge/LongSessionFolderDeletionRecovery.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraBase/defaults/UserDefaults.h"

#include "support/FakeCloudDrive.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Archive::ArchiveError;
using Recovery = LongSessionFolderDeletionRecovery;

// Session ids in the order the sessions folder lists them.
const QString kFirst = u"1A000000-0000-4000-8000-000000000001"_qs;
// The failed-write test depends on this sorting after kFirst: the first state has to be rewritten
// already when the write for this session fails.
const QString kSecond = u"2B000000-0000-4000-8000-000000000002"_qs;

// Common ground for the folder tests. The helpers take paths relative to the records root, while
// root() and base() name the records root and the sessions folder. Tests change the public-looking
// fields below to steer the hooks that folderEnvironment() hands out.
class RecordFolderOperations : public ArchiveFilesTest {
protected:
    // The same directory goes into the environment and, in some tests, straight into the
    // migration, so both look at the same deletion receipts.
    QString recovery() const { return home.dataHome() + u"/Velmora/"_qs + Recovery::recoveryDirectoryName(); }

    // A folder counts as marked by the marker's exact content as well as its file name; tests
    // write other bytes under that name to get a foreign folder. A failed ASSERT here ends this
    // helper, not the calling test.
    void marked(const QString& name)
    {
        ASSERT_TRUE(QDir().mkpath(inRoot(name)));
        writeBytes(inRoot(name) + u'/' + Archive::configuredFolderMarkerFileName(),
            Archive::configuredFolderMarkerContent());
    }

    // Parent folders are made on the way but get no marker, so put("Work/a.md") alone leaves an
    // unmarked "Work". A name without a slash places a plain file directly in the root, which some
    // tests use to block a folder name.
    void put(const QString& relative, const QByteArray& bytes = "x")
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(inRoot(relative)).path()));
        writeBytes(inRoot(relative), bytes);
    }

    // A state that cannot be loaded gives an empty string, so a comparison with an expected path
    // fails normally instead of reading a missing value.
    QString recordOf(const QString& session) const
    {
        const auto state = Archive::loadState(session);
        return state ? state->filePath : QString();
    }

    // Reads the folder name in the session manifest, which is separate from the record path in the
    // state. A rename may leave one alone while changing the other, so tests check them apart.
    std::optional<QString> manifestFolder(const QString& session) const
    {
        return loaded(storeAt(session)).recordFolderName;
    }

    // The hooks capture this, so the returned environment must not be used after the fixture is
    // gone. They read the fields when called, so a field set after the environment was built still
    // takes effect.
    Archive::FolderOperationEnvironment folderEnvironment()
    {
        Archive::StarterGuideOperations guide;
        // Only notes the request and reports success; no guide session is written, so tests judge
        // the seeding by the recorded language, folder and sessions path.
        guide.seedIfNeeded = [this](AppLanguage language, const QString& folder, const QString& sessions) {
            seededGuides.append({ language, folder, sessions });
            return Result<void> {};
        };
        guide.isUnmodifiedLocalStarterSession = [this](const QString&) { return starterGuideUnmodified; };
        return Archive::FolderOperationEnvironment { { defaults, driveOperations }, files, environment,
            base(), recovery(), [](const QString&) -> std::expected<bool, FileError> { return true; }, guide,
            [this](const QString& stateFile) {
                // Matches one exact path and disarms itself before returning the error. The
                // rollback that follows must be able to write states again, including this one; a
                // hook that kept failing would break the restore too. Zero means the write may go
                // ahead.
                if (failingStateFile && stateFile == *failingStateFile) {
                    failingStateFile.reset();
                    return EIO;
                }
                return 0;
            } };
    }

    struct SeededGuide {
        AppLanguage language;
        QString folder;
        QString sessions;
    };

    // Starts from the home and clock of the base fixture, which are built before any field here.
    UserDefaults defaults { home.configHome() + u"/defaults.json"_qs, clock };
    FakeCloudDrive drive;
    // Must stay declared after drive: fields are initialised in declaration order, and this one
    // calls into it.
    CloudDrive driveOperations = drive.operations();
    // The next write of this state file fails once.
    std::optional<QString> failingStateFile;
    QList<SeededGuide> seededGuides;
    // The answer given for every session asked about, whatever its path.
    bool starterGuideUnmodified = true;
};

TEST_F(RecordFolderOperations, ExactChildLookupsCountLetterCase)
{
    ASSERT_TRUE(QDir().mkpath(inRoot(u"Work"_qs)));
    put(u"Notes"_qs);
    ASSERT_TRUE(QDir().mkpath(inRoot(u".Hidden"_qs)));
    // Of the entries made above, just the visible directory with identical spelling is found. A
    // parent that does not exist gives no match rather than an error.
    EXPECT_EQ(Archive::exactDirectoryChild(u"Work"_qs, root()), inRoot(u"Work"_qs));
    EXPECT_EQ(Archive::exactDirectoryChild(u"work"_qs, root()), std::nullopt);
    EXPECT_EQ(Archive::exactDirectoryChild(u"Notes"_qs, root()), std::nullopt) << "a file";
    EXPECT_EQ(Archive::exactDirectoryChild(u".Hidden"_qs, root()), std::nullopt) << "hidden";
    EXPECT_EQ(Archive::exactDirectoryChild(u"Work"_qs, inRoot(u"missing"_qs)), std::nullopt);
}

TEST_F(RecordFolderOperations, CreationMakesAMarkedFolderUnderItsNormalizedName)
{
    const auto environment = folderEnvironment();
    const QString fresh = home.root() + u"/Fresh/Records"_qs;
    // Outer spaces are trimmed and inner runs shrink to one, so "  Trips   2026 " becomes "Trips
    // 2026". The returned name is the one on disk, and callers have to go on with that rather than
    // with their input.
    const auto made = Archive::createConfiguredFolder(u"  Trips   2026 "_qs, fresh, environment);
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, u"Trips 2026"_qs);
    EXPECT_TRUE(Archive::isMarkedConfiguredFolder(fresh + u"/Trips 2026"_qs)) << "the root is made as well";

    struct Case {
        QString name;
        ArchiveError error;
    };
    put(u"Taken"_qs);
    // The blank name is refused because nothing is left after trimming. "Short Records" is
    // reserved, and the listing leaves it out as well. "Taken" is a plain file, yet it occupies
    // the name just as a folder would.
    const Case refused[] = {
        { u"a/b"_qs, ArchiveError::invalidFolderName },
        { u"Short Records"_qs, ArchiveError::invalidFolderName },
        { u"   "_qs, ArchiveError::invalidFolderName },
        { u"Taken"_qs, ArchiveError::folderAlreadyExists },
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name.toStdString());
        const auto failed = Archive::createConfiguredFolder(c.name, root(), environment);
        ASSERT_FALSE(failed);
        EXPECT_TRUE(isArchiveError(failed.error(), c.error));
    }
    // The refusal must leave the file in the way untouched, with the byte put() wrote.
    EXPECT_EQ(readBytes(inRoot(u"Taken"_qs)), QByteArray("x"));
}

// Listing is not a read-only call: it runs the legacy migration first, so asking for names can
// move folders on disk.
TEST_F(RecordFolderOperations, ListingMigratesFirstAndNamesFoldersInNumericOrder)
{
    // "Folder 10" and "Folder 9" tell numeric from plain text order: 9 is less than 10, but the
    // character "1" sorts before "9". The default-area folder, the reserved name and the hidden
    // folder must not show up in the result.
    for (const char* name :
        { "Folder 10", "Folder 9", "Meeting_Velmora", "Short Records", ".hidden", "Meeting" })
        ASSERT_TRUE(QDir().mkpath(inRoot(QString::fromUtf8(name))));
    put(u"Meeting/a.md"_qs);
    put(u"loose.md"_qs);
    const auto environment = folderEnvironment();
    // "Meeting" would become "Meeting_Velmora", which is taken: it stays and
    // is listed as a folder of its own.
    EXPECT_EQ(Archive::configuredFolderNames(root(), environment),
        (QStringList { u"Folder 9"_qs, u"Folder 10"_qs, u"Meeting"_qs }));
    // With the blocking folder gone, the next listing can move "Meeting" to "Meeting_Velmora". The
    // name then drops out of the list, since it has become the default area, and its record is
    // found under the new path.
    ASSERT_TRUE(QDir(inRoot(u"Meeting_Velmora"_qs)).removeRecursively());
    EXPECT_EQ(Archive::configuredFolderNames(root(), environment),
        (QStringList { u"Folder 9"_qs, u"Folder 10"_qs }));
    EXPECT_TRUE(QFileInfo::exists(inRoot(u"Meeting_Velmora/a.md"_qs)));
}

TEST_F(RecordFolderOperations, ARenameMovesTheTrackedStatesAndTheUntrackedManifests)
{
    marked(u"Work"_qs);
    put(u"Work/Meeting/a.md"_qs);
    put(u"Work/b.md"_qs);
    put(u"Other/c.md"_qs);
    // Two tracked sessions, one with its record in a subfolder and one directly in the folder,
    // show that the path below the renamed folder is kept.
    const QString first = trackedSession(inRoot(u"Work/Meeting/a.md"_qs), u"Work"_qs, kFirst);
    const QString second = trackedSession(inRoot(u"Work/b.md"_qs), u"Work"_qs, kSecond);
    // A control outside the renamed folder; its state must come through unchanged.
    const QString other = trackedSession(inRoot(u"Other/c.md"_qs), u"Other"_qs);
    // This session has no record of its own, so the folder name in its manifest is the one link to
    // "Work" and has to be rewritten by the rename.
    const QString untracked = sessionNamed(UuidText::format(QUuid::createUuid()), u"Work"_qs);
    const auto environment = folderEnvironment();

    const auto renamed
        = Archive::renameConfiguredFolder(u"Work"_qs, u" Notes "_qs, root(), base(), environment);
    ASSERT_TRUE(renamed) << renamed.error().message(AppLanguage::en).toStdString();
    // Two tracked records moved: Meeting/a.md and b.md. The untracked session's manifest is
    // rewritten too but does not add to the count.
    EXPECT_EQ(renamed->documentCount, 2);
    EXPECT_TRUE(Archive::isMarkedConfiguredFolder(inRoot(u"Notes"_qs)));
    EXPECT_FALSE(QFileInfo::exists(inRoot(u"Work"_qs)));
    EXPECT_EQ(recordOf(first), inRoot(u"Notes/Meeting/a.md"_qs));
    EXPECT_EQ(recordOf(second), inRoot(u"Notes/b.md"_qs));
    EXPECT_EQ(recordOf(other), inRoot(u"Other/c.md"_qs));
    EXPECT_EQ(manifestFolder(untracked), u"Notes"_qs);
    EXPECT_EQ(manifestFolder(first), u"Work"_qs) << "a tracked session's folder follows its record";

    // An unmarked folder gets its marker on the way.
    ASSERT_TRUE(QDir().mkpath(inRoot(u"Plain"_qs)));
    ASSERT_TRUE(Archive::renameConfiguredFolder(u"Plain"_qs, u"Marked"_qs, root(), base(), environment));
    EXPECT_TRUE(Archive::isMarkedConfiguredFolder(inRoot(u"Marked"_qs)));
    // Letter case only, on this case-sensitive volume: a plain move.
    ASSERT_TRUE(Archive::renameConfiguredFolder(u"Notes"_qs, u"notes"_qs, root(), base(), environment));
    // The exact lookup is needed here because the two names differ in case alone; it shows that
    // the old spelling is gone and the new one is there.
    EXPECT_TRUE(Archive::exactDirectoryChild(u"notes"_qs, root()));
    EXPECT_FALSE(Archive::exactDirectoryChild(u"Notes"_qs, root()));
    EXPECT_EQ(recordOf(second), inRoot(u"notes/b.md"_qs));
}

TEST_F(RecordFolderOperations, RenamesThatCannotBeDoneChangeNothing)
{
    marked(u"Work"_qs);
    marked(u"Notes"_qs);
    ASSERT_TRUE(QDir().mkpath(inRoot(u"Foreign"_qs)));
    // The marker's name with foreign content: the rename treats the folder as somebody else's and
    // refuses it, whereas a folder without any marker is given one.
    writeBytes(inRoot(u"Foreign"_qs) + u'/' + Archive::configuredFolderMarkerFileName(), "someone else's\n");
    put(u"Work/a.md"_qs);
    const QString session = trackedSession(inRoot(u"Work/a.md"_qs), u"Work"_qs, kFirst);
    const auto environment = folderEnvironment();

    struct Case {
        QString from;
        QString to;
        std::optional<ArchiveError> error; // none: succeeds with nothing to do
    };
    // The first two rows end in the same name once " Work " is trimmed, so they succeed with a
    // count of 0 instead of reporting that "Work" already exists. The other rows fail, each for
    // its own reason, and the tree is shared by all rows because none may alter it.
    const Case cases[] = {
        { u"Work"_qs, u"Work"_qs, std::nullopt },
        { u"Work"_qs, u" Work "_qs, std::nullopt },
        { u"Work"_qs, u"Notes"_qs, ArchiveError::folderAlreadyExists },
        { u"Work"_qs, u"a:b"_qs, ArchiveError::invalidFolderName },
        { u"Missing"_qs, u"Found"_qs, ArchiveError::folderNotFound },
        { u"Foreign"_qs, u"Mine"_qs, ArchiveError::folderContainsUnmanagedItems },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.from + u" -> "_qs + c.to).toStdString());
        const auto renamed = Archive::renameConfiguredFolder(c.from, c.to, root(), base(), environment);
        // Stops this test on a mismatch, since the branches below read either the value or the
        // expected error and need to know which one is present.
        ASSERT_EQ(renamed.has_value(), !c.error.has_value());
        if (renamed) {
            EXPECT_EQ(renamed->documentCount, 0);
        } else {
            EXPECT_TRUE(isArchiveError(renamed.error(), *c.error));
        }
    }
    EXPECT_EQ(recordOf(session), inRoot(u"Work/a.md"_qs));
    EXPECT_TRUE(QFileInfo::exists(inRoot(u"Work/a.md"_qs)));
    EXPECT_TRUE(QFileInfo::exists(inRoot(u"Foreign"_qs)));
}

TEST_F(RecordFolderOperations, AFailedStateWriteMovesTheFolderAndEveryStateBack)
{
    marked(u"Work"_qs);
    put(u"Work/a.md"_qs);
    put(u"Work/b.md"_qs);
    // Both sessions are tracked so that one state is already pointing at "Notes" when the failure
    // comes; the rollback then has something to undo besides the folder move.
    const QString first = trackedSession(inRoot(u"Work/a.md"_qs), u"Work"_qs, kFirst);
    const QString second = trackedSession(inRoot(u"Work/b.md"_qs), u"Work"_qs, kSecond);
    const QString untracked = sessionNamed(UuidText::format(QUuid::createUuid()), u"Work"_qs);
    // The first state is rewritten, then the second write fails.
    failingStateFile = second + u'/' + Archive::stateFileName();

    const auto renamed
        = Archive::renameConfiguredFolder(u"Work"_qs, u"Notes"_qs, root(), base(), folderEnvironment());
    // The caller gets the write failure itself, as a file error with a code, and not a general
    // archive error.
    ASSERT_FALSE(renamed);
    EXPECT_EQ(fileCodeOf(renamed.error()).has_value(), true);
    EXPECT_TRUE(Archive::isMarkedConfiguredFolder(inRoot(u"Work"_qs)));
    EXPECT_FALSE(QFileInfo::exists(inRoot(u"Notes"_qs)));
    // Disk and states must agree again: a state left on "Notes/a.md" would name a file that the
    // restored folder holds as "Work/a.md".
    EXPECT_EQ(recordOf(first), inRoot(u"Work/a.md"_qs));
    EXPECT_EQ(recordOf(second), inRoot(u"Work/b.md"_qs));
    EXPECT_EQ(manifestFolder(untracked), u"Work"_qs);
}

// Each row builds a small tree, runs the migration once and compares the resulting first-level
// folders. Migration turns legacy default folders into the default area, but leaves a folder alone
// when it looks like the user's own or when the target name is taken.
TEST_F(RecordFolderOperations, LegacyDefaultFoldersBecomeTheDefaultAreaUnlessTheyAreUserFolders)
{
    const auto environment = folderEnvironment();
    struct Case {
        const char* name;
        std::function<void()> build;
        QStringList expectedFolders; // first-level folders afterwards
        // Counts records that a session tracks, not files moved: a row can move a folder and still
        // expect 0.
        int documentCount;
    };
    const Case cases[] = {
        { "a plain legacy folder moves with its records",
            [this] {
                put(u"Meeting/a.md"_qs);
                trackedSession(inRoot(u"Meeting/a.md"_qs));
            },
            { u"Meeting_Velmora"_qs }, 1 },
        { "the default-area folder exists: nothing merges",
            [this] {
                put(u"Meeting/a.md"_qs);
                ASSERT_TRUE(QDir().mkpath(inRoot(u"Meeting_Velmora"_qs)));
            },
            { u"Meeting"_qs, u"Meeting_Velmora"_qs }, 0 },
        { "a marked legacy folder is a record folder", [this] { marked(u"Personal"_qs); }, { u"Personal"_qs },
            0 },
        { "a legacy folder with record folders in it",
            [this] { ASSERT_TRUE(QDir().mkpath(inRoot(u"个人/Trips"_qs))); }, { u"个人"_qs }, 0 },
        { "both legacy meeting folders: the first takes the name",
            [this] {
                // Both names lead to "Meeting_Velmora". "Meeting" is handled first and takes it,
                // so "会议" finds the name in use and stays. The count is 0 because no session
                // tracks either file.
                put(u"Meeting/a.md"_qs);
                put(u"会议/b.md"_qs);
            },
            { u"Meeting_Velmora"_qs, u"会议"_qs }, 0 },
        { "a default-area folder holding record folders gets its name back",
            [this] {
                // The subfolder "Trips" makes this a folder of record folders, so it loses the
                // default-area name and becomes "personal". The session's record goes from
                // Personal_Velmora/Trips/a.md to personal/Trips/a.md, which gives the count of 1.
                put(u"Personal_Velmora/Trips/a.md"_qs);
                trackedSession(inRoot(u"Personal_Velmora/Trips/a.md"_qs));
            },
            { u"personal"_qs }, 1 },
        { "a default-area folder holding only records stays", [this] { put(u"Personal_Velmora/a.md"_qs); },
            { u"Personal_Velmora"_qs }, 0 },
        { "a folder being deleted keeps its name",
            [this] {
                marked(u"Meeting"_qs);
                // The receipt has to be prepared while the marked folder is still there; the
                // folder is replaced afterwards.
                ASSERT_TRUE(Recovery::prepare(root(), inRoot(u"Meeting"_qs), root(), recovery()));
                // The folder now there is not provably the recorded one, so
                // its marker is not put back; its name is still protected.
                ASSERT_TRUE(QDir(inRoot(u"Meeting"_qs)).removeRecursively());
                put(u"Meeting/a.md"_qs);
                // Protected names are kept in lower case, so "Meeting" is held as "meeting" and
                // comparisons have to ignore case.
                ASSERT_EQ(Recovery::protectedNames(root(), recovery()), std::set<QString> { u"meeting"_qs });
            },
            { u"Meeting"_qs }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Records, sessions and receipts are cleared for each row. A leftover receipt would
        // protect a name in the next row, and a leftover session would upset the check for exactly
        // one session further down.
        QDir(root()).removeRecursively();
        QDir(base()).removeRecursively();
        QDir(recovery()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root()));
        c.build();
        const auto migrated
            = Archive::migrateLegacyDefaultDirectories(root(), base(), environment, recovery());
        ASSERT_TRUE(migrated) << migrated.error().message(AppLanguage::en).toStdString();
        EXPECT_EQ(migrated->documentCount, c.documentCount);
        // The listing is sorted by name, so the expected folders in each row must be given in that
        // order.
        QStringList folders = QDir(root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        EXPECT_EQ(folders, c.expectedFolders);
        // A row with one counted record has exactly one session. Its state must name a file that
        // exists and lies under the first expected folder, which catches a folder moved without
        // its state and a state changed without its folder.
        if (c.documentCount == 1) {
            const QStringList sessions = QDir(base()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            ASSERT_EQ(sessions.size(), 1);
            const QString record = recordOf(base() + u'/' + sessions.first());
            EXPECT_TRUE(QFileInfo::exists(record)) << record.toStdString();
            EXPECT_TRUE(record.startsWith(inRoot(c.expectedFolders.first()) + u'/'));
        }
    }
}

// One unreadable receipt is enough to hold back the migration, which then reports success with
// nothing moved. The listing still answers, and shows "Meeting" under its legacy name because it
// was not migrated.
TEST_F(RecordFolderOperations, UnreadableDeletionReceiptsStopTheMigrationButNotTheListing)
{
    put(u"Meeting/a.md"_qs);
    // The store depends on the records root as well as the recovery directory, so the stray file
    // must be placed with the same pair that the migration is given.
    const QString store = Recovery::store(root(), recovery());
    ASSERT_TRUE(QDir().mkpath(store));
    writeBytes(store + u"/stray.json"_qs, "not a receipt");
    const auto environment = folderEnvironment();
    const auto migrated = Archive::migrateLegacyDefaultDirectories(root(), base(), environment, recovery());
    ASSERT_TRUE(migrated);
    EXPECT_EQ(migrated->documentCount, 0);
    EXPECT_EQ(Archive::configuredFolderNames(root(), environment, recovery()), QStringList { u"Meeting"_qs });
    EXPECT_TRUE(QFileInfo::exists(inRoot(u"Meeting/a.md"_qs)));
}

// Two kinds of link are tried: a records root that is itself a link, and a folder inside a real
// root that points outside it.
TEST_F(RecordFolderOperations, NoFolderChangeFollowsASymbolicLink)
{
    const auto environment = folderEnvironment();
    const QString linkedRoot = home.root() + u"/LinkedRecords"_qs;
    // QFile::link takes the target first and the link's path second.
    ASSERT_TRUE(QFile::link(root(), linkedRoot));
    marked(u"Work"_qs);
    put(u"Meeting/a.md"_qs);
    const QString outside = home.root() + u"/Outside"_qs;
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QFile::link(outside, inRoot(u"Away"_qs)));

    const auto made = Archive::createConfiguredFolder(u"Notes"_qs, linkedRoot, environment);
    ASSERT_FALSE(made);
    EXPECT_TRUE(isArchiveError(made.error(), ArchiveError::unsafeArchivePath));
    const auto renamed
        = Archive::renameConfiguredFolder(u"Work"_qs, u"Notes"_qs, linkedRoot, base(), environment);
    ASSERT_FALSE(renamed);
    EXPECT_TRUE(isArchiveError(renamed.error(), ArchiveError::unsafeArchivePath));
    // Creation and renaming report an unsafe path for the linked root, but the migration succeeds
    // with a count of 0, so callers cannot tell a skipped root from one with nothing to move.
    const auto migrated
        = Archive::migrateLegacyDefaultDirectories(linkedRoot, base(), environment, recovery());
    ASSERT_TRUE(migrated);
    EXPECT_EQ(migrated->documentCount, 0);
    EXPECT_TRUE(QFileInfo::exists(inRoot(u"Meeting/a.md"_qs))) << "skipped, not moved";
    EXPECT_FALSE(QFileInfo::exists(inRoot(u"Notes"_qs)));
    // A folder that is a link out of the root is no folder to rename.
    const auto away = Archive::renameConfiguredFolder(u"Away"_qs, u"Here"_qs, root(), base(), environment);
    ASSERT_FALSE(away);
    EXPECT_TRUE(isArchiveError(away.error(), ArchiveError::folderNotFound));
    // Nothing, not even a marker file, may have been written through the link.
    EXPECT_TRUE(QDir(outside).isEmpty());
}

// Adds the starter seeding to the folder fixture. The tests arrange stored defaults and folders,
// run the seeding, and check the folders, the defaults and the guides noted by the hook.
class StarterFolders : public RecordFolderOperations {
protected:
    // Mind the names: base_ is the records root, by default root(), while base() passed after it
    // is the sessions folder. Each call builds a fresh environment, but defaults and the tree
    // persist, so calling twice acts like two starts.
    Result<bool> bootstrap(AppLanguage language, const std::optional<QString>& base_ = std::nullopt,
        const std::optional<QString>& support = std::nullopt)
    {
        return Archive::bootstrapStarterFolders(
            language, defaults, base_.value_or(root()), base(), support, folderEnvironment());
    }

    // The order is stored as the bytes of a JSON array. A missing or unparsable value gives an
    // empty list, so it fails a comparison with expected names without stopping the test.
    QStringList folderOrder() const
    {
        QStringList names;
        for (const QJsonValue& value :
            QJsonDocument::fromJson(defaults.data(u"longSessionFolderOrderV1"_qs).value_or(QByteArray()))
                .array())
            names.append(value.toString());
        return names;
    }

    QString supportRoot() const { return home.root() + u"/Support"_qs; }
    // Tests pass this together with supportRoot(); the seeding then records its completion under
    // the isolated root's own key.
    QString isolatedRoot() const { return supportRoot() + u"/Local Records/Default"_qs; }
};

TEST_F(StarterFolders, AFirstEnglishStartSeedsWorkAndPersonalOnce)
{
    const auto seeded = bootstrap(AppLanguage::en);
    ASSERT_TRUE(seeded) << seeded.error().message(AppLanguage::en).toStdString();
    EXPECT_TRUE(*seeded);
    EXPECT_TRUE(Archive::isMarkedConfiguredFolder(inRoot(u"Work"_qs)));
    EXPECT_TRUE(Archive::isMarkedConfiguredFolder(inRoot(u"Personal"_qs)));
    const auto profiles = LongSessionFolderLibrary::decode(
        defaults.data(u"longSessionFolderLibraryV1"_qs).value_or(QByteArray()));
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles.at(u"Work"_qs).iconName, u"💼"_qs);
    EXPECT_EQ(profiles.at(u"Personal"_qs).iconName, u"🏡"_qs);
    EXPECT_TRUE(profiles.at(u"Work"_qs).keywords.isEmpty());
    EXPECT_EQ(folderOrder(), (QStringList { u"Work"_qs, u"Personal"_qs }));
    EXPECT_EQ(defaults.string(u"longSessionRecordFolderName"_qs), u"Work"_qs);
    // Compares the stored object, so the key must be present and hold false; a key that was not
    // set would not match.
    EXPECT_EQ(defaults.object(u"longSessionShowsDefaultRecordFolder"_qs), QVariant(false));
    ASSERT_EQ(seededGuides.size(), 1);
    EXPECT_EQ(seededGuides[0].language, AppLanguage::en);
    // The guide goes into "Personal" although new sessions are pointed at "Work".
    EXPECT_EQ(seededGuides[0].folder, u"Personal"_qs);
    EXPECT_EQ(seededGuides[0].sessions, base());
    EXPECT_TRUE(defaults.boolValue(u"longSessionStarterFoldersV1.completed"_qs));
    EXPECT_FALSE(defaults.object(u"longSessionStarterFoldersV1.pendingLanguage"_qs));

    // The second start uses another language to show that completion covers all of them: no "工作"
    // appears beside "Work". Comparing with false asks for a call that succeeded and seeded
    // nothing, which is not the same as a failure.
    EXPECT_EQ(bootstrap(AppLanguage::zhCN), false);
    EXPECT_FALSE(QFileInfo::exists(inRoot(u"工作"_qs)));
    EXPECT_EQ(seededGuides.size(), 1);
}

TEST_F(StarterFolders, WhatTheUserAlreadyHasMeansNoSeeding)
{
    struct Case {
        const char* name;
        std::function<void()> build;
    };
    // Any one of these is enough to prevent seeding. The stored library "{}" holds no profiles,
    // yet its presence counts, and so does an empty folder that merely has a starter name.
    const Case cases[] = {
        { "a record in the root", [this] { put(u"a.md"_qs); } },
        { "an unmarked folder with a starter name",
            [this] { ASSERT_TRUE(QDir().mkpath(inRoot(u"Work"_qs))); } },
        { "a session", [this] { sessionNamed(kFirst); } },
        { "folder profiles",
            [this] { ASSERT_TRUE(defaults.set(u"longSessionFolderLibraryV1"_qs, QByteArray("{}"))); } },
        { "a folder for new sessions",
            [this] { ASSERT_TRUE(defaults.set(u"longSessionRecordFolderName"_qs, u"Inbox"_qs)); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(root()).removeRecursively();
        QDir(base()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root()));
        // Clears what an earlier row set, above all the completion flag, which each row leaves
        // true; without this the later rows would return false for that reason alone.
        for (const char* key : { "longSessionStarterFoldersV1.completed", "longSessionFolderLibraryV1",
                 "longSessionRecordFolderName" })
            ASSERT_TRUE(defaults.remove(QString::fromUtf8(key)));
        c.build();
        EXPECT_EQ(bootstrap(AppLanguage::en), false);
        // Declining to seed is final too: the flag is set, so removing the user's items later does
        // not bring the starter folders in.
        EXPECT_TRUE(defaults.boolValue(u"longSessionStarterFoldersV1.completed"_qs));
        EXPECT_FALSE(Archive::isMarkedConfiguredFolder(inRoot(u"Personal"_qs)));
    }
    EXPECT_TRUE(seededGuides.isEmpty());
}

TEST_F(StarterFolders, APendingSeedingResumesInItsLanguageWhateverIsThere)
{
    // A record in the root stops a first seeding, but a pending language means the seeding had
    // already begun, so it is carried on regardless.
    put(u"a.md"_qs);
    ASSERT_TRUE(defaults.set(u"longSessionStarterFoldersV1.pendingLanguage"_qs, u"zhTW"_qs));
    // The first attempt left "工作" made already.
    marked(u"工作"_qs);
    // The stored zhTW wins over the English passed in. Otherwise the pair would be mixed, with
    // "工作" from the first attempt beside an English "Personal".
    EXPECT_EQ(bootstrap(AppLanguage::en), true);
    EXPECT_TRUE(Archive::isMarkedConfiguredFolder(inRoot(u"個人"_qs)));
    EXPECT_FALSE(QFileInfo::exists(inRoot(u"Work"_qs)));
    ASSERT_EQ(seededGuides.size(), 1);
    EXPECT_EQ(seededGuides[0].language, AppLanguage::zhTW);
    EXPECT_EQ(seededGuides[0].folder, u"個人"_qs);
    EXPECT_FALSE(defaults.object(u"longSessionStarterFoldersV1.pendingLanguage"_qs));
}

TEST_F(StarterFolders, ABadPendingStateStopsEveryAttemptUntilItIsMended)
{
    // An unknown language is refused and left stored as it is, neither replaced by the language
    // passed in nor cleared.
    ASSERT_TRUE(defaults.set(u"longSessionStarterFoldersV1.pendingLanguage"_qs, u"fr"_qs));
    auto failed = bootstrap(AppLanguage::en);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(isArchiveError(failed.error(), ArchiveError::invalidArchiveState));
    EXPECT_EQ(defaults.string(u"longSessionStarterFoldersV1.pendingLanguage"_qs), u"fr"_qs);

    ASSERT_TRUE(defaults.set(u"longSessionStarterFoldersV1.pendingLanguage"_qs, u"en"_qs));
    put(u"Personal"_qs); // a file where the folder belongs: the user's
    // Two rounds show that a failure keeps the pending language, so the next start tries again and
    // meets the same obstacle instead of taking the seeding as done.
    for (int attempt = 0; attempt < 2; ++attempt) {
        failed = bootstrap(AppLanguage::en);
        ASSERT_FALSE(failed);
        EXPECT_TRUE(isArchiveError(failed.error(), ArchiveError::folderAlreadyExists));
        EXPECT_EQ(defaults.string(u"longSessionStarterFoldersV1.pendingLanguage"_qs), u"en"_qs);
    }
    EXPECT_EQ(readBytes(inRoot(u"Personal"_qs)), QByteArray("x"));
    // Moving the file aside is all the mending needed; the pending seeding then completes, and the
    // file lives on as "Private".
    ASSERT_TRUE(QDir().rename(inRoot(u"Personal"_qs), inRoot(u"Private"_qs)));
    EXPECT_EQ(bootstrap(AppLanguage::en), true);
}

// A pass cut short between making a folder and writing its marker used to
// fail with folderAlreadyExists at every later start.
TEST_F(StarterFolders, AResumedSeedingRepairsTheMarkersOfItsOwnFolders)
{
    ASSERT_TRUE(defaults.set(u"longSessionStarterFoldersV1.pendingLanguage"_qs, u"en"_qs));
    // Two states of an interrupted pass: "Work" has a record but no marker, and "Personal" has a
    // marker with other content. While a seeding is pending, both are taken as its own folders and
    // get a proper marker, though a rename would refuse the second kind.
    ASSERT_TRUE(QDir().mkpath(inRoot(u"Work"_qs)));
    put(u"Work/a.md"_qs, "# kept");
    put(u"Personal/"_qs + Archive::configuredFolderMarkerFileName(), "other bytes");

    const auto seeded = bootstrap(AppLanguage::en);
    ASSERT_TRUE(seeded) << seeded.error().message(AppLanguage::en).toStdString();
    EXPECT_TRUE(*seeded);
    EXPECT_TRUE(Archive::isMarkedConfiguredFolder(inRoot(u"Work"_qs)));
    EXPECT_TRUE(Archive::isMarkedConfiguredFolder(inRoot(u"Personal"_qs)));
    // The repair concerns the marker alone; records already in the folder keep their bytes.
    EXPECT_EQ(readBytes(inRoot(u"Work/a.md"_qs)), QByteArray("# kept"));
    EXPECT_TRUE(defaults.boolValue(u"longSessionStarterFoldersV1.completed"_qs));
    EXPECT_FALSE(defaults.object(u"longSessionStarterFoldersV1.pendingLanguage"_qs));
}

TEST_F(StarterFolders, TheIsolatedDefaultRootHasItsOwnPairAndToleratesTheStarterGuide)
{
    // An existing "Short Records" folder, an unmodified guide session and a chosen folder for new
    // sessions are all accepted for the isolated root. For the ordinary root, a session or a
    // chosen folder is enough to prevent seeding.
    ASSERT_TRUE(QDir().mkpath(isolatedRoot() + u"/Short Records"_qs));
    const QString guide = sessionNamed(Archive::starterGuideSessionID());
    ASSERT_TRUE(defaults.set(u"longSessionRecordFolderName"_qs, u"Inbox"_qs));
    // "Personal" is missing from this order, so it is replaced by the starter pair as a whole and
    // "Inbox" is dropped, not merged.
    ASSERT_TRUE(defaults.set(u"longSessionFolderOrderV1"_qs, QByteArray(R"(["Inbox","Work"])")));

    const auto seeded = bootstrap(AppLanguage::en, isolatedRoot(), supportRoot());
    ASSERT_TRUE(seeded) << seeded.error().message(AppLanguage::en).toStdString();
    EXPECT_TRUE(*seeded);
    EXPECT_TRUE(Archive::isMarkedConfiguredFolder(isolatedRoot() + u"/Work"_qs));
    EXPECT_EQ(folderOrder(), (QStringList { u"Work"_qs, u"Personal"_qs })) << "an order missing a starter";
    EXPECT_EQ(defaults.string(u"longSessionRecordFolderName"_qs), u"Work"_qs);
    // Seeding the isolated root completes the ordinary pair as well, which is why the next call on
    // root() creates nothing.
    EXPECT_TRUE(defaults.boolValue(u"longSessionStarterFoldersV1.isolatedDefault.completed"_qs));
    EXPECT_TRUE(defaults.boolValue(u"longSessionStarterFoldersV1.completed"_qs));

    // The ordinary pair is done with it: another root seeds nothing.
    EXPECT_EQ(bootstrap(AppLanguage::en), false);
    EXPECT_FALSE(QFileInfo::exists(inRoot(u"Work"_qs)));

    // An edited guide is the user's session.
    ASSERT_TRUE(defaults.remove(u"longSessionStarterFoldersV1.isolatedDefault.completed"_qs));
    starterGuideUnmodified = false;
    QDir(isolatedRoot()).removeRecursively();
    EXPECT_EQ(bootstrap(AppLanguage::en, isolatedRoot(), supportRoot()), false);
    EXPECT_FALSE(QFileInfo::exists(isolatedRoot() + u"/Work"_qs));
    (void)guide;
}

TEST_F(StarterFolders, UnreadableProfilesAreNotWrittenOver)
{
    // The pending language is needed to reach the profiles at all: without it, a stored library
    // would count as the user's and the call would return false instead of failing.
    ASSERT_TRUE(defaults.set(u"longSessionStarterFoldersV1.pendingLanguage"_qs, u"en"_qs));
    // Valid JSON, but the icon name is a number where text belongs, so the library cannot be
    // decoded.
    const QByteArray unreadable = R"({"Work":{"iconName":7}})";
    ASSERT_TRUE(defaults.set(u"longSessionFolderLibraryV1"_qs, unreadable));
    const auto failed = bootstrap(AppLanguage::en);
    ASSERT_FALSE(failed);
    // The seeding must fail before saving its own profiles; the stored bytes stay exactly as they
    // were.
    EXPECT_EQ(defaults.data(u"longSessionFolderLibraryV1"_qs), unreadable);
}

} // namespace
} // namespace velmora::test
