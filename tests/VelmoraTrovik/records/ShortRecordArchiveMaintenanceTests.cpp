/*
 * Runs the upkeep of the short-record archive on real files in a temporary home: choosing its
 * root, joining the folders of different languages, importing legacy documents, moving to another
 * root and clearing to the trash. The fixture opens one root and builds the maintenance object on
 * a fake cloud drive and a defaults file; the tests then write files, call an operation and
 * compare its result and the bytes left on disk. Loading the catalog, relocating and clearing work
 * on the configured root, so their tests call chooseRoot first. The merge tests hold to one rule:
 * a source goes only when its content is in the target, and a conflict leaves it in place.
 */
#include "VelmoraTrovik/records/bridge/DesktopRecordsEntry.h"
#include "VelmoraTrovik/records/short/ShortRecordArchiveMaintenance.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/RootAccess.h"

#include "support/FakeCloudDrive.h"
#include "support/ScopedTestHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace velmora;
using Archive = ShortRecordArchive;
using Maintenance = ShortRecordArchiveMaintenance;
using ArchiveError = ShortRecordArchive::ArchiveError;

namespace {

// Gives none for an error of another type, so a comparison with the expected ArchiveError fails as
// a plain mismatch.
std::optional<ArchiveError> archiveError(const Error& error)
{
    if (const auto* typed = error.as<ArchiveError>())
        return *typed;
    return std::nullopt;
}

// Creates the parent folders and replaces the whole content. A failed open is reported but ends
// only this helper, not the test that called it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A missing file reads as empty, the same as an empty one, so tests that care about absence ask
// QFileInfo::exists.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One day with two entries: "first" below a label line that the import drops, and "second" without
// a label. The catalog and relocation tests build their expected results on these two.
const QByteArray kLegacy
    = "<!-- velmora-short-records:v1 -->\n# Short records\n\n## 2025-01-01\n\n### 09:00:00\n\n"
      "**Processed text**\n\nfirst\n\n### 10:00:00\n\nsecond\n";

class ShortRecordArchiveMaintenanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = home.root() + "/records";
        ASSERT_TRUE(QDir().mkpath(root));
        auto opened = RootAccess::open(root);
        ASSERT_TRUE(opened.has_value());
        access.emplace(std::move(*opened));
        // Reads the path back from the opened access, so that the paths the tests expect are
        // spelled the way the operations return them.
        root = access->path();
        driveOps = drive.operations();
        defaults.emplace(home.root() + "/defaults.json", Clock::system());
        maintenance.emplace(*defaults, gate, driveOps, std::nullopt, Maintenance::Operations { {}, true });
    }

    // Writes the key directly, past the checks that persistConfiguredRootPath makes.
    void chooseRoot() { ASSERT_TRUE(defaults->set(Maintenance::rootPathKey, root)); }

    test::ScopedTestHome home;
    QString root;
    std::optional<RootAccess> access;
    test::FakeCloudDrive drive;
    // Taken from the fake once, yet changes that a test makes to `drive` after SetUp still reach
    // the maintenance object through it.
    CloudDrive driveOps;
    std::optional<UserDefaults> defaults;
    GateFileManager gate { [] { return AppLanguage::en; } };
    // Declared last, so it is destroyed before the store, gate and drive operations it was built
    // with.
    std::optional<Maintenance> maintenance;
};

} // namespace

TEST_F(ShortRecordArchiveMaintenanceTest, RootPathsNormaliseAndUnsafeRootsAreNeverStored)
{
    const QString homePath = QDir::homePath();
    // Blanks around the path are trimmed, "~" becomes the home folder, and dot segments and the
    // trailing slash go: "/a/./b/../c/" becomes "/a/c". Relative and empty paths have no normal
    // form here. Nor has a path with a NUL, at which the system's file calls would cut it short.
    const std::pair<std::optional<QString>, std::optional<QString>> cases[] = {
        { QStringLiteral("  ~/Notes/ "), homePath + "/Notes" },
        { QStringLiteral("/a/./b/../c/"), QStringLiteral("/a/c") },
        { QStringLiteral("relative/path"), std::nullopt },
        { QStringLiteral(""), std::nullopt },
        { QString("/a") + QChar(u'\0') + "b", std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(Maintenance::normalizedRootPath(input), expected) << input.value_or("<none>").toStdString();

    // The default root is created on the desktop; choosing it forgets the key.
    const auto defaultRoot = maintenance->defaultBaseDirectoryURL();
    ASSERT_TRUE(defaultRoot.has_value());
    EXPECT_EQ(
        *defaultRoot, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + "/Velmora Records");
    EXPECT_TRUE(QFileInfo(*defaultRoot).isDir());
    // Stores another root first, so the check below shows that choosing the default removes an
    // existing key and does not merely skip writing one.
    chooseRoot();
    EXPECT_EQ(*maintenance->persistConfiguredRootPath(*defaultRoot), true);
    EXPECT_FALSE(defaults->object(Maintenance::rootPathKey).has_value());

    // Each of these is an absolute path, so it is the place itself that is refused. The refusal is
    // a false inside a successful result, not an error, and the key stays absent.
    for (const QString& refused :
        { QStringLiteral("/"), homePath, homePath + "/.ssh", QStringLiteral("/etc") }) {
        EXPECT_EQ(*maintenance->persistConfiguredRootPath(refused), false) << refused.toStdString();
        EXPECT_FALSE(defaults->object(Maintenance::rootPathKey).has_value());
    }

    // Resolved once, when chosen.
    const QString link = home.root() + "/linked records";
    ASSERT_EQ(::symlink(root.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
    EXPECT_EQ(*maintenance->persistConfiguredRootPath(link), true);
    // The root reads back as the folder behind the link, so pointing the link elsewhere later does
    // not move the archive.
    EXPECT_EQ(*maintenance->resolvedConfiguredBaseDirectory(), root);
}

TEST_F(ShortRecordArchiveMaintenanceTest, TheDesktopLinkIntoTheCloudDriveIsNotUsedAsALocalRoot)
{
    const QString container = QDir::homePath() + "/cloud/Velmora";
    ASSERT_TRUE(QDir().mkpath(container + "/Documents"));
    drive.setContainerPath(container);
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    ASSERT_TRUE(QDir().mkpath(desktop));
    ASSERT_EQ(
        ::symlink("../cloud/Velmora/Documents", (desktop + "/Velmora Records").toLocal8Bit().constData()), 0);
    // True takes both a link and a known container that it leads into. A plain folder gives false,
    // and so does the same link while the container is unknown.
    EXPECT_TRUE(DesktopRecordsEntry::isCloudContainerSymlink(desktop + "/Velmora Records", container));
    EXPECT_FALSE(DesktopRecordsEntry::isCloudContainerSymlink(root, container));
    EXPECT_FALSE(DesktopRecordsEntry::isCloudContainerSymlink(desktop + "/Velmora Records", std::nullopt));
    EXPECT_TRUE(maintenance->defaultBaseDirectoryURL()->endsWith("/Velmora/Local Records/Default"));

    // Sync on for another account: no fallback to the chosen root.
    chooseRoot();
    // The key names are spelled out instead of taken from constants, so a changed name, which
    // would orphan settings already stored, fails here.
    ASSERT_TRUE(defaults->set("records.iCloud.enabled.v1", true));
    ASSERT_TRUE(defaults->set("records.iCloud.root.v1", container + "/Documents"));
    ASSERT_TRUE(defaults->set("records.iCloud.identity.v1", QByteArray("account-a")));
    drive.setIdentity(QByteArray("account-b"));
    // The chosen root is valid, so this failure shows that a different account is an error and not
    // a reason to go local. With the matching identity below, the cloud root wins over the chosen
    // one.
    EXPECT_FALSE(maintenance->resolvedConfiguredBaseDirectory().has_value());
    drive.setIdentity(QByteArray("account-a"));
    EXPECT_EQ(*maintenance->resolvedConfiguredBaseDirectory(), container + "/Documents");
}

TEST_F(ShortRecordArchiveMaintenanceTest, LanguageFoldersAreOnlyThoseDirectlyInTheRoot)
{
    const QString outside = home.root() + "/outside";
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_EQ(::symlink(outside.toLocal8Bit().constData(), (root + "/短录音").toLocal8Bit().constData()), 0);
    ASSERT_TRUE(QDir().mkpath(root + "/Short Records"));
    // The link is left out although its name is that of a language folder, because writing through
    // it would leave the root.
    EXPECT_EQ(Archive::generatedFolders(root), QStringList { root + "/Short Records" });
    EXPECT_TRUE(Archive::generatedFolders("/").isEmpty());
    // Only a real folder directly below the root qualifies: not a link, not the root itself, not
    // anything deeper. With "/" as the root nothing qualifies, even one level down.
    EXPECT_FALSE(Maintenance::isSafeArchiveFolder(root + "/短录音", root));
    EXPECT_FALSE(Maintenance::isSafeArchiveFolder(root, root));
    EXPECT_FALSE(Maintenance::isSafeArchiveFolder(root + "/Short Records/deeper", root));
    EXPECT_FALSE(Maintenance::isSafeArchiveFolder("/Short Records", "/"));
    EXPECT_TRUE(Maintenance::isSafeArchiveFolder(root + "/Short Records", root));

    // Two folders holding the same day: the day URL refuses to pick one.
    ::unlink((root + "/短录音").toLocal8Bit().constData());
    writeFile(root + "/短录音/2025-01-02.md", "### 09:00:00\n\na\n");
    writeFile(root + "/Short Records/2025-01-02.md", "### 09:00:00\n\nb\n");
    // Asking for English does not settle it, even though the English folder holds that day: either
    // choice would pass over the entries of the other file.
    EXPECT_EQ(archiveError(Archive::outboxDailyURL(root, "2025-01-02", AppLanguage::en).error()),
        ArchiveError::layoutAmbiguous);
}

TEST_F(ShortRecordArchiveMaintenanceTest, ResolvingTheFolderMovesOrMergesTheOtherLanguagesFolders)
{
    // Nothing there.
    EXPECT_EQ(*maintenance->resolveFolder(AppLanguage::zhTW, *access, false), std::nullopt);

    // One other folder: moved, unless the outbox still submits into it.
    writeFile(root + "/Short Records/2025-01-01.md", "### 09:00:00\n\nhello\n");
    bool pendingThere = true;
    std::vector<std::pair<QString, QString>> remaps;
    // The callbacks are positional: the first says whether the outbox still has work for a folder,
    // the second hears the old and new path of a moved one. The third is needed only for clearing
    // and stays empty here.
    const Maintenance::OutboxScope outbox {
        [&](const QString&, const QString&) { return pendingThere; },
        [&](const QString&, const QString& from, const QString& to) { remaps.emplace_back(from, to); },
        {},
    };
    auto kept = maintenance->resolveFolder(AppLanguage::zhTW, *access, false, &outbox);
    ASSERT_TRUE(kept.has_value());
    // The folder keeps its English name although Traditional Chinese was asked for, since a rename
    // would pull it away from under a pending submission. The false says that nothing was moved.
    EXPECT_EQ(**kept, (Maintenance::FolderResolution { root + "/Short Records", false }));
    pendingThere = false;
    auto moved = maintenance->resolveFolder(AppLanguage::zhTW, *access, false, &outbox);
    EXPECT_EQ(**moved, (Maintenance::FolderResolution { root + "/短錄音", true }));
    EXPECT_EQ(readFile(root + "/短錄音/2025-01-01.md"), "### 09:00:00\n\nhello\n");
    // One remap for both calls together: the kept folder reported none and the moved one a single
    // change.
    EXPECT_EQ(remaps.size(), 1u);

    // Two folders and no target: made and both merged in.
    writeFile(root + "/短录音/2025-01-01.md", "### 10:00:00\n\nzh\n");
    // The Finder's file does not count as foreign: it neither stops the merge nor keeps the
    // emptied folder alive.
    writeFile(root + "/短录音/.DS_Store", "finder");
    auto merged = maintenance->resolveFolder(AppLanguage::en, *access, false);
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(**merged, (Maintenance::FolderResolution { root + "/Short Records", true }));
    EXPECT_EQ(
        readFile(root + "/Short Records/2025-01-01.md"), "### 09:00:00\n\nhello\n\n### 10:00:00\n\nzh\n");
    EXPECT_FALSE(QFileInfo::exists(root + "/短录音"));
    EXPECT_FALSE(QFileInfo::exists(root + "/短錄音"));

    // A file in the folder's place.
    writeFile(root + "/短錄音", "not a folder");
    EXPECT_EQ(archiveError(maintenance->resolveFolder(AppLanguage::zhTW, *access, true).error()),
        ArchiveError::filenameConflict);
}

TEST(ShortRecordLegacyDocument, ParsesEntriesAndRefusesBrokenDocuments)
{
    const QString marker = Maintenance::legacyDocumentMarker;
    struct Case {
        const char* name;
        QString text;
        std::vector<std::tuple<QString, QString, QString, std::optional<QString>>>
            entries; // day, time, text, hash
        bool valid = true;
    };
    // Outer blanks are trimmed and inner ones kept, so " a \n\n b\n" becomes "a \n\n b". Between
    // the begin and end markers nothing counts as a heading, so the 2025-02-02 in the protected
    // body stays text and the 11:00:00 entry still belongs to 2025-01-01. A heading needs a valid
    // time, which makes "### 24:00:00" the body of the entry above it. An entry with only a label
    // has no text left and breaks the whole document.
    const Case cases[] = {
        { "label dropped, lines kept", marker + "\n## 2025-01-01\n### 09:00:00\n**AI 整理稿**\n\n a \n\n b\n",
            { { "2025-01-01", "09:00:00", "a \n\n b", std::nullopt } } },
        { "protected body keeps headings",
            marker
                + "\n## 2025-01-01\n### 09:00:00\n<!-- velmora-short-record:h1:begin -->\n## 2025-02-02\n"
                  "### 10:00:00\n<!-- velmora-short-record:h1:end -->\n### 11:00:00\n<!-- "
                  "velmora-short-record:h2 -->\nx\n",
            { { "2025-01-01", "09:00:00", "## 2025-02-02\n### 10:00:00", "h1" },
                { "2025-01-01", "11:00:00", "x", "h2" } } },
        { "24:00:00 is no heading", marker + "\n## 2025-01-01\n### 09:00:00\n### 24:00:00\n",
            { { "2025-01-01", "09:00:00", "### 24:00:00", std::nullopt } } },
        { "no marker", "## 2025-01-01\n### 09:00:00\nx\n", {}, false },
        { "time before any day", marker + "\n### 09:00:00\nx\n", {}, false },
        { "only a label", marker + "\n## 2025-01-01\n### 09:00:00\n**Processed text**\n", {}, false },
    };
    for (const Case& c : cases) {
        const auto parsed = Maintenance::parseLegacyDocument(c.text, 5, 3);
        ASSERT_EQ(parsed.has_value(), c.valid) << c.name;
        if (!parsed) {
            EXPECT_EQ(archiveError(parsed.error()), ArchiveError::invalidDocument) << c.name;
            continue;
        }
        // Has to be an ASSERT, because the loop below indexes the expected entries by the parsed
        // count.
        ASSERT_EQ(parsed->size(), c.entries.size()) << c.name;
        for (size_t i = 0; i < parsed->size(); ++i) {
            const auto& [day, time, text, hash] = c.entries[i];
            // The two numbers given to the parser come back in the entries: 5 is repeated in each,
            // while 3 numbers the first and counts up, so a second entry gets 4.
            EXPECT_EQ((*parsed)[i], (Maintenance::LegacyEntry { day, time, text, hash, 5, 3 + int(i) }))
                << c.name;
        }
    }
}

TEST_F(ShortRecordArchiveMaintenanceTest, MergedEntriesCountAsAMultisetAndASecondPassChangesNothing)
{
    const QString folder = root + "/Short Records";
    const QString file = folder + "/2025-01-01.md";
    // Written without a final newline, so the merge has to add the separator itself or the next
    // heading would run into "hello".
    writeFile(file, "### 09:00:00\n\nhello");
    // After trimming, the input holds "hello" at 09:00:00 twice and the file holds it once, so one
    // more copy is added, not two. On the second pass the file already has both and nothing is
    // missing. Comparing as a plain set would lose the repeat, and appending blindly would grow
    // the file with each pass.
    const std::vector<std::pair<QString, QString>> twice { { "09:00:00", "  hello \n" },
        { "09:00:00", "hello" }, { "10:00:00", "new" } };
    ASSERT_TRUE(maintenance->mergePlainEntries(twice, "2025-01-01", folder, *access, false));
    const QByteArray merged = "### 09:00:00\n\nhello\n\n### 09:00:00\n\nhello\n\n### 10:00:00\n\nnew\n";
    EXPECT_EQ(readFile(file), merged);
    const auto stamp = QFileInfo(file).lastModified();
    ASSERT_TRUE(maintenance->mergePlainEntries(twice, "2025-01-01", folder, *access, false));
    // Asks for one "hello" where the file has two. The merge only fills up what is missing and
    // never takes surplus entries away.
    ASSERT_TRUE(
        maintenance->mergePlainEntries({ { "09:00:00", "hello" } }, "2025-01-01", folder, *access, true));
    EXPECT_EQ(readFile(file), merged);
    // Equal bytes could also come from a rewrite; the unchanged time shows that the file was not
    // written again.
    EXPECT_EQ(QFileInfo(file).lastModified(), stamp);

    // The month needs two digits, the time needs hours, minutes and seconds, and the text must not
    // be blank once trimmed.
    for (const auto& [day, entries] :
        std::vector<std::pair<QString, std::vector<std::pair<QString, QString>>>> {
            { "2025-1-01", { { "09:00:00", "x" } } }, { "2025-01-01", { { "9:00", "x" } } },
            { "2025-01-01", { { "09:00:00", "  " } } } }) {
        EXPECT_EQ(archiveError(maintenance->mergePlainEntries(entries, day, folder, *access, false).error()),
            ArchiveError::invalidDocument);
    }
}

TEST_F(ShortRecordArchiveMaintenanceTest, TextAboveASourcesFirstHeadingIsNeverLost)
{
    const QString from = root + "/短录音";
    const QString into = root + "/Short Records";
    const QString source = "# My notes\n\nkeep me\n\n### 09:00:00\n\nhello\n";
    // Nothing there yet: copied whole.
    ASSERT_TRUE(maintenance->mergeDailySourceDocument(source, "2025-01-01", into, *access));
    // Copying the bytes as they are keeps the heading and the note, which belong to no entry and
    // which a merge by entries has no place for.
    EXPECT_EQ(readFile(into + "/2025-01-01.md"), source.toUtf8());
    // A day file there: the source is kept rather than merged without its preamble.
    writeFile(into + "/2025-01-02.md", "### 08:00:00\n\nthere\n");
    EXPECT_EQ(
        archiveError(maintenance->mergeDailySourceDocument(source, "2025-01-02", into, *access).error()),
        ArchiveError::filenameConflict);
    EXPECT_EQ(readFile(into + "/2025-01-02.md"), "### 08:00:00\n\nthere\n");

    // Through a folder merge the source stays where it is.
    writeFile(from + "/2025-01-02.md", source.toUtf8());
    // This is an error, unlike the plain false that a foreign file in the source folder gives.
    EXPECT_EQ(archiveError(maintenance->mergeGeneratedFolder(from, into, *access).error()),
        ArchiveError::filenameConflict);
    EXPECT_EQ(readFile(from + "/2025-01-02.md"), source.toUtf8());
}

TEST_F(ShortRecordArchiveMaintenanceTest, FolderMergesStopAtForeignFilesAndRemoveOnlyUnchangedSources)
{
    const QString from = root + "/短录音";
    const QString into = root + "/Short Records";
    ASSERT_TRUE(QDir().mkpath(into));
    writeFile(from + "/2025-01-01.md", "### 09:00:00\n\nhello\n");
    writeFile(from + "/notes.txt", "mine");
    // False means stopped before anything was written: the day file could have been merged, but
    // notes.txt holds back the whole folder, and the target gets nothing.
    EXPECT_EQ(*maintenance->mergeGeneratedFolder(from, into, *access), false);
    EXPECT_FALSE(QFileInfo::exists(into + "/2025-01-01.md"));
    // With source and target the same, removing the source after the merge would delete the only
    // copy.
    EXPECT_EQ(archiveError(maintenance->mergeGeneratedFolder(into, into, *access).error()),
        ArchiveError::unsafePath);

    QFile::remove(from + "/notes.txt");
    // A day name with a copy suffix is compared as whole bytes and not merged by entries: other
    // content under the same name is a conflict, while equal content counts as already there and
    // lets the source go.
    const QString copy = QString::fromUtf8("2025-01-01（迁入副本-0A1B2C3D）.md");
    writeFile(from + "/" + copy, "copy");
    writeFile(into + "/" + copy, "different");
    EXPECT_EQ(archiveError(maintenance->mergeGeneratedFolder(from, into, *access).error()),
        ArchiveError::filenameConflict);
    writeFile(into + "/" + copy, "copy");
    EXPECT_EQ(*maintenance->mergeGeneratedFolder(from, into, *access), true);
    EXPECT_FALSE(QFileInfo::exists(from));

    // A source edited after it was read is kept.
    const QString legacy = root + "/legacy.md";
    writeFile(legacy, kLegacy);
    // Pairs the path with the bytes that were read, which removal compares with what the file
    // holds at that moment.
    const std::vector<Maintenance::MigrationSourceSnapshot> read { { legacy, kLegacy } };
    writeFile(legacy, kLegacy + "edited\n");
    EXPECT_FALSE(maintenance->permanentlyRemoveMigrationSources(read, root));
    EXPECT_TRUE(QFileInfo::exists(legacy));
    writeFile(legacy, kLegacy);
    // The file has been written again since the snapshot, but with the same bytes, so it goes:
    // content decides, not the modification time.
    EXPECT_TRUE(maintenance->permanentlyRemoveMigrationSources(read, root));
    EXPECT_FALSE(QFileInfo::exists(legacy));
}

// Another program saving the target day file while a folder merge is
// between its read and its write: in place, or through a rename as editors
// and sync clients do. Its bytes stay, and so does the source.
TEST_F(ShortRecordArchiveMaintenanceTest, AnEditBetweenAMergesReadAndItsWriteIsKeptAndTheSourceStays)
{
    struct OtherSave {
        const char* name;
        const char* script; // $1 is the file, $2 what it then holds
    };
    // The two saves leave different traces. Writing in place keeps the same file and changes its
    // bytes, while a rename puts a different file at the path. A check of the file's identity
    // alone would miss the first.
    const OtherSave saves[] = {
        { "in place", R"(printf '%s' "$2" > "$1")" },
        { "rename over", R"(printf '%s' "$2" > "$1.new" && mv "$1.new" "$1")" },
    };
    const AtomicWriteStep steps[] = { AtomicWriteStep::stagingWritten, AtomicWriteStep::beforeRename };
    const QByteArray sourceBytes = "### 10:00:00\n\nnew\n";
    const QByteArray theirs = "### 09:00:00\n\nhello, edited elsewhere\n";
    for (const OtherSave& save : saves) {
        for (const AtomicWriteStep at : steps) {
            SCOPED_TRACE(std::string(save.name) + " at step " + std::to_string(int(at)));
            const QString from = root + "/短录音";
            const QString into = root + "/Short Records";
            const QString source = from + "/2025-01-01.md";
            const QString target = into + "/2025-01-01.md";
            writeFile(source, sourceBytes);
            writeFile(target, "### 09:00:00\n\nhello\n");

            int otherSaves = 0;
            Maintenance::Operations operations { {}, true };
            operations.dayFileWriteFaultHook = [&](AtomicWriteStep step) {
                // The counter moves only when the chosen step is reached, so the other program
                // saves once, even if that step should come round again. Each path returns 0, so
                // the hook adds no failure of its own and the refusal has to come from the changed
                // file.
                if (step != at || otherSaves++ > 0)
                    return 0;
                QProcess shell;
                // The "sh" after the script fills $0, which makes the target $1 and the new
                // content $2. As arguments they need no quoting inside the script, whatever
                // characters they hold.
                shell.start("/bin/sh", { "-c", QString::fromUtf8(save.script), "sh", target, theirs });
                // Waits for the shell to end, so the other save is complete before the merge goes
                // on with its write.
                EXPECT_TRUE(shell.waitForFinished(60000));
                EXPECT_EQ(shell.exitCode(), 0);
                return 0;
            };
            const Maintenance racing(*defaults, gate, driveOps, std::nullopt, operations);

            const auto merged = racing.mergeGeneratedFolder(from, into, *access);

            ASSERT_FALSE(merged.has_value());
            EXPECT_EQ(archiveError(merged.error()), ArchiveError::invalidDocument);
            // A second arrival at the step would count as 2, so this also shows that the merge
            // gave up instead of trying the write again.
            EXPECT_EQ(otherSaves, 1);
            EXPECT_EQ(readFile(target), theirs);
            EXPECT_EQ(readFile(source), sourceBytes);
            // Hidden files are listed as well, since a staging file whose name starts with a dot
            // would otherwise go unnoticed.
            EXPECT_EQ(QDir(into).entryList(QDir::Files | QDir::Hidden), QStringList { "2025-01-01.md" })
                << "no staging file left behind";
            // The refused merge leaves both folders behind, so they are removed before the next
            // combination writes its own.
            ASSERT_TRUE(QDir(from).removeRecursively());
            ASSERT_TRUE(QDir(into).removeRecursively());
        }
    }
}

TEST_F(ShortRecordArchiveMaintenanceTest, CatalogMigratesLegacyDocumentsAndCountsTheArchive)
{
    chooseRoot();
    const auto empty = maintenance->loadCatalog(AppLanguage::en);
    ASSERT_TRUE(empty.has_value());
    // An empty archive is a valid catalog with no folder and zero counts, and looking at it
    // creates nothing in the root.
    EXPECT_EQ(*empty, (Maintenance::CatalogSummary { root, std::nullopt, 0, 0, 0, 0 }));
    EXPECT_TRUE(QDir(root).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    writeFile(root + "/legacy.md", kLegacy);
    writeFile(root + "/短录音/2025-01-03.md", "### 08:00:00\n\nthird\n");
    writeFile(root + "/短录音/other.md", "ignored");
    const auto catalog = maintenance->loadCatalog(AppLanguage::en);
    ASSERT_TRUE(catalog.has_value()) << catalog.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(catalog->archiveFolderURL, root + "/Short Records");
    // The other language's folder stays, as it holds a foreign file, and is counted too.
    EXPECT_EQ(catalog->dayFileCount, 2);
    EXPECT_EQ(catalog->entryCount, 3);
    // Counted after the import, which has already taken legacy.md in and removed it.
    EXPECT_EQ(catalog->legacyRootFileCount, 0);
    EXPECT_FALSE(QFileInfo::exists(root + "/legacy.md"));
    EXPECT_EQ(
        readFile(root + "/Short Records/2025-01-01.md"), "### 09:00:00\n\nfirst\n\n### 10:00:00\n\nsecond\n");
}

TEST_F(ShortRecordArchiveMaintenanceTest, RelocationMergesIntoTheNewRootAndRefusesOneInsideTheOld)
{
    chooseRoot();
    writeFile(root + "/Short Records/2025-01-01.md", "### 09:00:00\n\nhello\n");
    writeFile(root + "/legacy.md", kLegacy);

    EXPECT_EQ(archiveError(maintenance->relocateArchiveRoot(root + "/sub", AppLanguage::en).error()),
        ArchiveError::invalidRootPath);
    EXPECT_EQ(archiveError(maintenance->relocateArchiveRoot("relative", AppLanguage::en).error()),
        ArchiveError::invalidRootPath);
    EXPECT_EQ(archiveError(maintenance->relocateArchiveRoot(QDir::homePath(), AppLanguage::en).error()),
        ArchiveError::invalidRootPath);
    // The refusals come before any folder is made, so a rejected target leaves no trace in the old
    // root.
    EXPECT_FALSE(QFileInfo::exists(root + "/sub"));
    // Moving to the current root succeeds with zero counts and touches nothing, so both sources
    // are still there for the real move below.
    EXPECT_EQ(*maintenance->relocateArchiveRoot(root, AppLanguage::en),
        (Maintenance::RootRelocationResult { root, root, 0, 0 }));

    const QString next = home.root() + "/next";
    const auto moved = maintenance->relocateArchiveRoot(next, AppLanguage::en);
    ASSERT_TRUE(moved.has_value()) << moved.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(*moved, (Maintenance::RootRelocationResult { root, next, 1, 2 }));
    EXPECT_EQ(*maintenance->resolvedConfiguredBaseDirectory(), next);
    // Both 09:00:00 entries stay because their texts differ; an equal time alone does not make a
    // duplicate. The archive's own entry comes before the imported one.
    EXPECT_EQ(readFile(next + "/Short Records/2025-01-01.md"),
        "### 09:00:00\n\nhello\n\n### 09:00:00\n\nfirst\n\n### 10:00:00\n\nsecond\n");
    // The old copies are gone, so the entries now exist only under the new root.
    EXPECT_FALSE(QFileInfo::exists(root + "/Short Records"));
    EXPECT_FALSE(QFileInfo::exists(root + "/legacy.md"));
}

TEST_F(ShortRecordArchiveMaintenanceTest, ClearingMovesTheMarkdownFilesToTheTrash)
{
    chooseRoot();
    writeFile(root + "/Short Records/2025-01-01.md", "### 09:00:00\n\nhello\n");
    // Clearing goes by the extension, whatever its case, and not by the day pattern, so this file
    // goes too while keep.txt stays.
    writeFile(root + "/Short Records/Notes.MD", "any name");
    writeFile(root + "/Short Records/keep.txt", "kept");
    writeFile(root + "/legacy.md", kLegacy);
    QStringList purged;
    // Only the third callback is given. It hears the root as its scope, once, so that work queued
    // for the cleared archive can be dropped.
    const Maintenance::OutboxScope outbox { {}, {}, [&](const QString& scope) { purged.append(scope); } };
    const auto cleared = maintenance->clearArchive(AppLanguage::en, &outbox);
    ASSERT_TRUE(cleared.has_value()) << cleared.error().message(AppLanguage::en).toStdString();
    // Two Markdown files from the language folder and one legacy document from the root.
    EXPECT_EQ(*cleared, (Maintenance::ClearArchiveResult { 2, 1 }));
    EXPECT_EQ(purged, QStringList { root });
    EXPECT_TRUE(QFileInfo::exists(root + "/Short Records/keep.txt"));
    // The trash lies below the test home's data folder, so the files can be checked there by name.
    QStringList trashed = QDir(home.dataHome() + "/Trash/files").entryList(QDir::Files);
    // This sort is case-sensitive and puts "Notes.MD" before "legacy.md", the order the expected
    // list has.
    trashed.sort();
    EXPECT_EQ(trashed, (QStringList { "2025-01-01.md", "Notes.MD", "legacy.md" }));
}

TEST_F(ShortRecordArchiveMaintenanceTest, QueuedOperationsNeverRunUnderTests)
{
    bool called = false;
    maintenance->enqueueLoadCatalog(
        AppLanguage::en, [&](Result<Maintenance::CatalogSummary>) { called = true; });
    maintenance->enqueueClearArchive(
        AppLanguage::en, [&](Result<Maintenance::ClearArchiveResult>) { called = true; });
    // Destroyed before the check, so a request that was only waiting would have had its last
    // chance to call back.
    maintenance.reset();
    EXPECT_FALSE(called);
}
