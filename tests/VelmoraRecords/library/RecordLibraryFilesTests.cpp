/*
 * Pins down the rules for the library's files: which paths it accepts, what its walk finds, how
 * records are named, and when a move, a new file, a read or a root is refused. Much of it is
 * written as tables of input and expected result, with a trace naming the failing row. The fixture
 * opens a library and makes its root ready before each test, and files that play another program's
 * part are written past the library. Paths are resolved by safeURL before they go to the move and
 * read calls. The last test needs no library, as it calls static functions.
 */
#include "VelmoraRecords/library/LibraryTestSupport.h"

#include "VelmoraBase/files/FileNameLimit.h"
#include "VelmoraBase/text/Graphemes.h"

#include <QUuid>

namespace velmora {
namespace {

using namespace test;
using Kind = RecordLibraryError::Kind;

// The first eight hex digits turn up in file names, as in "-0A1B2C3D.md".
const QUuid kID = QUuid::fromString(QStringLiteral("0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9"));

class RecordLibraryFiles : public LibraryTest {
protected:
    void SetUp() override
    {
        open();
        ASSERT_TRUE(library->ensureReady());
    }
};

// An accepted path comes back as the root plus the path exactly as given, with case kept and no
// need for the file to exist: nothing here creates a.md or Work/Notes. Links are refused both as a
// folder on the way and as the file itself.
TEST_F(RecordLibraryFiles, SafeURLAcceptsRecordPathsAndRefusesEverythingElse)
{
    QDir().mkpath(at("Work"));
    QDir().mkpath(home.root() + "/outside");
    makeLink(home.root() + "/outside", at("linked"));
    // A link that leads back into the library is still a link.
    makeLink(at("Work"), at("again"));
    write("Work/real.md", "x");
    makeLink(at("Work/real.md"), at("Work/alias.md"));

    // Of the names that begin with a dot, .RecentlyDeleted is the accepted one. Paths are refused
    // rather than tidied up, so "./a.md" fails although it would resolve to an acceptable path.
    const struct {
        QString path;
        bool accepted;
    } cases[] = {
        { "a.md", true },
        { "A.MD", true },
        { "Work/Notes/b.md", true },
        { ".RecentlyDeleted/Notes/a.md", true },
        { "", false },
        { "/a.md", false },
        { ".hidden/a.md", false },
        { "Work/.a.md", false },
        { "a/../b.md", false },
        { "./a.md", false },
        { "..", false },
        { "a//b.md", false },
        { "a.md/", false },
        { "a\\b.md", false },
        { QString("a") + QChar(u'\0') + "b.md", false },
        { "a.txt", false },
        { "a.md.txt", false },
        { "linked/a.md", false },
        { "again/real.md", false },
        { "Work/alias.md", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const auto url = library->safeURL(c.path);
        if (c.accepted) {
            ASSERT_TRUE(url);
            EXPECT_EQ(*url, root + "/" + c.path);
        } else {
            EXPECT_EQ(errorKind(url), Kind::invalidPath);
        }
    }
}

// The way back from safeURL, for absolute paths. Here the path is normalised first: "Work/./b.MD"
// yields "Work/b.MD", while "Work/../../a.md" climbs out of the root and yields nothing.
TEST_F(RecordLibraryFiles, RelativePathAnswersOnlyForRecordFilesOfThisLibrary)
{
    const struct {
        QString url;
        std::optional<QString> relative;
    } cases[] = {
        { root + "/Work/a.md", QString("Work/a.md") },
        { root + "/Work/./b.MD", QString("Work/b.MD") },
        { root, std::nullopt },
        { root + "/", std::nullopt },
        { home.root() + "/elsewhere/a.md", std::nullopt },
        // A sibling folder whose name only begins with the root's.
        { root + "2/a.md", std::nullopt },
        { root + "/.velmora-records.md", std::nullopt },
        { root + "/notes.txt", std::nullopt },
        { root + "/Work/../../a.md", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(library->relativePath(c.url), c.relative);
    }
}

// Each entry is there to be found or left out for one reason: extension in either case, a hidden
// name, a hidden folder, a directory named like a record, a linked folder, a linked file. Records
// in .RecentlyDeleted are found even though that folder is hidden.
TEST_F(RecordLibraryFiles, TheWalkFindsRecordsButNothingHiddenOrLinked)
{
    write("a.md", "a");
    write("B.MD", "b");
    write("notes.txt", "t");
    write(".velmora-records.md", "config");
    write(".RecentlyDeleted/Work/gone.md", "g");
    write(".hidden/secret.md", "s");
    write("Work/.draft.md", "d");
    write("Work/c.md", "c");
    QDir().mkpath(at("Work/folder.md"));
    QDir().mkpath(home.root() + "/outside");
    writeBytes(home.root() + "/outside/far.md", "far");
    makeLink(home.root() + "/outside", at("linked"));
    makeLink(at("a.md"), at("alias.md"));

    const auto urls = library->localMarkdownURLs();
    ASSERT_TRUE(urls);
    QStringList relative;
    // Dereferenced without a check because whatever the walk returns must also be a path that
    // relativePath accepts.
    for (const QString& url : *urls)
        relative << *library->relativePath(url);
    // QString sorts by code unit, which puts the dot first and capitals before small letters, as
    // in the expected list.
    relative.sort();
    EXPECT_EQ(relative, QStringList({ ".RecentlyDeleted/Work/gone.md", "B.MD", "Work/c.md", "a.md" }));
}

// A name is the cleaned title, then a suffix of 12 bytes from the id and extension. The limit of
// 240 counts UTF-8 bytes, which leaves 228 for the title.
TEST_F(RecordLibraryFiles, ANewRecordsNameKeepsWholeCharactersWithinTheBudget)
{
    const QString suffix = "-0A1B2C3D.md";
    const QString family = QString::fromUtf8("👨‍👩‍👧"); // 18 bytes, one character
    // Separators and line breaks split the title into pieces joined by single spaces, and a title
    // with nothing left gets a default. For the long ones, 228 / 3 gives 76 Chinese characters,
    // and 228 / 18 gives 12 whole families with 12 bytes unused, since a family is not cut in the
    // middle.
    const struct {
        const char* name;
        QString title;
        QString stem;
    } cases[] = {
        { "separators", "a/b:c", "a b c" },
        { "empty pieces dropped", "a//b", "a b" },
        { "line breaks and NUL", QString("x\ny\r") + QChar(u'\0') + "z\\w", "x y z w" },
        { "trimmed", "  晨会 \n", "晨会" },
        { "blank", " \n\t", "新笔记" },
        { "only separators", "/:/", "新笔记" },
        { "300 Chinese characters", QString(300, QChar(u'字')), QString(76, QChar(u'字')) },
        { "emoji sequences", family.repeated(20), family.repeated(12) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = RecordLibrary::filename(c.title, kID);
        EXPECT_EQ(name, c.stem + suffix);
        EXPECT_LE(FileNameLimit::utf8Length(name), 240);
    }
    // The exact figure, 76 * 3 + 12 = 240, guards against cutting more than is needed, which the
    // upper bound alone would let pass.
    EXPECT_EQ(FileNameLimit::utf8Length(RecordLibrary::filename(QString(300, QChar(u'字')), kID)), 240);
}

// The refused moves come first because each must leave the source in place for the next. The
// successful one at the end uses the same source, destination and revision, so nothing else can
// have caused the refusals.
TEST_F(RecordLibraryFiles, AMoveNeverReplacesAndChecksTheRevision)
{
    write("a.md", "source");
    write("b.md", "destination");
    const QString source = *library->safeURL("a.md");
    const QString taken = *library->safeURL("b.md");
    const QString free = *library->safeURL("Work/a.md");
    QDir().mkpath(at("Work"));
    const QString revision = RecordDigest::revision("source");

    // The revision is right here, so the conflict comes from the occupied destination alone.
    EXPECT_EQ(errorKind(library->coordinatedMove(source, taken, revision)), Kind::conflict);
    EXPECT_EQ(readBytes(at("a.md")), "source");
    EXPECT_EQ(readBytes(at("b.md")), "destination");

    EXPECT_EQ(
        errorKind(library->coordinatedMove(source, free, RecordDigest::revision("stale"))), Kind::conflict);
    EXPECT_EQ(readBytes(at("a.md")), "source");
    EXPECT_FALSE(QFileInfo::exists(at("Work/a.md")));

    EXPECT_EQ(errorKind(library->coordinatedMove(*library->safeURL("missing.md"), free, revision)),
        Kind::missingDocument);

    ASSERT_TRUE(library->coordinatedMove(source, free, revision));
    EXPECT_FALSE(QFileInfo::exists(at("a.md")));
    EXPECT_EQ(readBytes(at("Work/a.md")), "source");
}

// Checks the directory listing as well as the bytes, so that a temporary file left by either a
// refused or a successful write would show up.
TEST_F(RecordLibraryFiles, ANewFileNeverReplacesOneAndLeavesNothingBehind)
{
    const MarkdownRecord record(
        kID, "Note", "text", utcMs(1700000000000), utcMs(1700000000000), true, std::nullopt);
    write("Work/taken.md", "theirs");

    EXPECT_EQ(errorKind(library->writeNew(record, "taken.md", "Work")), Kind::conflict);
    EXPECT_EQ(readBytes(at("Work/taken.md")), "theirs");
    EXPECT_EQ(entriesOf(at("Work")), QStringList({ "taken.md" }));

    // Neither the file nor its folder Work/Inner exists yet; the folder is made on the way.
    const auto created = library->writeNew(record, "fresh.md", "Work/Inner");
    ASSERT_TRUE(created) << created.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(created->summary.relativePath, "Work/Inner/fresh.md");
    EXPECT_EQ(created->record.id(), kID);
    // The revision returned is the digest of the bytes that reached the disk, so a caller can
    // present it on a later save without reading the file again.
    EXPECT_EQ(created->revision, RecordDigest::revision(readBytes(at("Work/Inner/fresh.md"))));
    EXPECT_EQ(entriesOf(at("Work/Inner")), QStringList({ "fresh.md" }));
    EXPECT_EQ(permissionsOf(at("Work/Inner/fresh.md")), 0644u);

    // The folder argument is held to the path rules too, so a harmless file name does not help a
    // folder that leads out of the root.
    EXPECT_EQ(errorKind(library->writeNew(record, "x.md", "../outside")), Kind::invalidPath);
}

// The limit is inclusive: a file of exactly sizeLimit bytes is read whole, and one byte more is an
// error rather than a shortened result.
TEST_F(RecordLibraryFiles, ReadsUpToTheSizeLimitAndNoFurther)
{
    write("exact.md", QByteArray(RecordLibrary::sizeLimit, 'a'));
    write("over.md", QByteArray(RecordLibrary::sizeLimit + 1, 'a'));
    const auto exact = library->read(*library->safeURL("exact.md"));
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), RecordLibrary::sizeLimit);
    EXPECT_EQ(errorKind(library->read(*library->safeURL("over.md"))), Kind::documentTooLarge);
    EXPECT_EQ(errorKind(library->readSnapshot(*library->safeURL("over.md"))), Kind::documentTooLarge);
}

// A link is refused as the root even when it leads to a real folder. A missing root is made
// together with its missing parents.
TEST_F(RecordLibraryFiles, TheRootMustBeARealFolderAndIsMadeWhenMissing)
{
    writeBytes(home.root() + "/plain", "file");
    QDir().mkpath(home.root() + "/target");
    makeLink(home.root() + "/target", home.root() + "/linked");
    const struct {
        QString root;
        std::optional<Kind> error;
    } cases[] = {
        { home.root() + "/plain", Kind::invalidPath },
        { home.root() + "/linked", Kind::invalidPath },
        { home.root() + "/new/parents/library", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root.toStdString());
        const LibraryLocation place
            = LibraryLocation::make(c.root, LibraryLocation::Kind::local, {}, {}, nullptr, AppLanguage::en);
        // A separate library for each row, since the fixture's own has its root ready already.
        RecordLibrary other(place, std::nullopt, drive, clock, RootAccessOptions { locks() });
        const auto ready = other.ensureReady();
        // Success has no error kind, so it compares equal to the empty optional in the table.
        EXPECT_EQ(errorKind(ready), c.error);
        if (!c.error) {
            EXPECT_TRUE(QFileInfo(c.root).isDir());
        }
    }
}

// Membership compares whole path components and case, so neither "Workshop" nor "work" belongs to
// "Work". The empty name stands for the root's own records plus those below the two folders ending
// in _Velmora, but not for other folders.
TEST(RecordLibraryRules, FolderMembershipAndOrders)
{
    const struct {
        const char* path;
        const char* folder;
        bool belongs;
    } members[] = {
        { "a.md", "", true },
        { "Meeting_Velmora/a.md", "", true },
        { "Personal_Velmora/x/a.md", "", true },
        { "Work/a.md", "", false },
        { "Work/a.md", "Work", true },
        { "Work/Deep/a.md", "Work", true },
        { "Workshop/a.md", "Work", false },
        { "work/a.md", "Work", false },
        { "a.md", "Work", false },
    };
    for (const auto& m : members) {
        SCOPED_TRACE(std::string(m.path) + " in '" + m.folder + "'");
        EXPECT_EQ(RecordLibrary::belongsToFolder(m.path, m.folder), m.belongs);
    }

    // Case is ignored and digits compare by value, which puts "note 2" between "Note 1" and "Note
    // 10".
    QStringList names { "Note 10", "note 2", "Alpha", "Note 1" };
    std::stable_sort(names.begin(), names.end(), RecordLibrary::folderNameOrder);
    EXPECT_EQ(names, QStringList({ "Alpha", "Note 1", "note 2", "Note 10" }));

    // Deeper folders come first, so a folder's children are dealt with before the folder itself.
    // The depths here come out as 3, 2, 2, 1, and the two of equal depth stay in the order they
    // were given.
    QStringList folders { "a", "a/b/c", "字/字", "a/b" };
    std::stable_sort(folders.begin(), folders.end(), RecordLibrary::folderRemovalOrder);
    EXPECT_EQ(folders, QStringList({ "a/b/c", "字/字", "a/b", "a" }));
}

} // namespace
} // namespace velmora
