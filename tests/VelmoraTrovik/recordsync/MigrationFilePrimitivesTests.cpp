/*
 * Pins down the file operations that the records migration is built from: bounded reads, fast
 * stamps, Markdown listing, exclusive writes and path checks. Each test lays out files, folders
 * and links in the sandbox of MigrationFolders and calls the primitives directly. Refusals are
 * checked by their error, mostly unsafePath, and often also by what is left on disk. Together the
 * tests fix two rules: links are not followed below a root, and an existing file is not replaced.
 */
#include "VelmoraTrovik/recordsync/MigrationTestSupport.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/FileStamp.h"

#include "support/FakeClock.h"
#include "support/RawFileNames.h"

#include <sys/stat.h>

namespace velmora::test {
namespace {

class MigrationFilePrimitives : public MigrationFolders {
protected:
    // Supplies the capture time of stamps; the tests move it by hand.
    FakeClock clock;
};

// The size limit is inclusive and binds both calls, but only read looks at the encoding. In
// "caf\xe9\n" the byte E9 announces two continuation bytes and a newline follows, so the text is
// invalid UTF-8, yet a stamp can still be taken from the status.
TEST_F(MigrationFilePrimitives, ReadAndStampAcceptOnlyRegularUtf8FilesUpToTheLimit)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        bool readable;
        bool stampable;
    };
    const std::vector<Case> cases {
        { "exactly the limit", QByteArray(Migration::kMaxFileBytes, 'a'), true, true },
        { "one byte over", QByteArray(Migration::kMaxFileBytes + 1, 'a'), false, false },
        { "not UTF-8", QByteArray("caf\xe9\n"), false, true },
        { "UTF-8 text", QByteArray("笔记 notes\n"), true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("lib/%1.md").arg(QString::fromUtf8(c.name)));
        write(file, c.bytes);
        const auto read = Migration::read(file);
        if (c.readable)
            EXPECT_EQ(read.value_or(QByteArray()), c.bytes);
        else
            EXPECT_TRUE(failedWith(read, SyncError::unsafePath)) << describe(read);
        const auto stamp = Migration::FileFastStamp::capture(file, clock);
        if (c.stampable)
            EXPECT_EQ(stamp.value_or(Migration::FileFastStamp {}).size, c.bytes.size());
        else
            EXPECT_TRUE(failedWith(stamp, SyncError::unsafePath)) << describe(stamp);
    }
}

// A link is refused even though its target is an ordinary file in the same folder. A missing file
// is told apart from that: the stamp reports the no-such-file error, which callers can distinguish
// from unsafePath.
TEST_F(MigrationFilePrimitives, LinksAndMissingFilesAreRefused)
{
    write(path(u"lib/real.md"_qs), "# Real\n");
    link(path(u"lib/real.md"_qs), path(u"lib/linked.md"_qs));

    EXPECT_TRUE(failedWith(Migration::read(path(u"lib/linked.md"_qs)), SyncError::unsafePath));
    EXPECT_TRUE(failedWith(
        Migration::FileFastStamp::capture(path(u"lib/linked.md"_qs), clock), SyncError::unsafePath));
    EXPECT_TRUE(failedWith(Migration::read(path(u"lib"_qs)), SyncError::unsafePath)) << "a folder";

    const auto missing = Migration::FileFastStamp::capture(path(u"lib/missing.md"_qs), clock);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), Error(FileError::make(FileErrorCode::NSFileReadNoSuchFileError)));
    EXPECT_FALSE(Migration::read(path(u"lib/missing.md"_qs)));
}

TEST_F(MigrationFilePrimitives, StampsCompareTheirCaptureTimeButSameStatusIgnoresIt)
{
    write(path(u"lib/a.md"_qs), "a\n");
    const auto first = Migration::FileFastStamp::capture(path(u"lib/a.md"_qs), clock);
    clock.advance(std::chrono::milliseconds(5));
    const auto second = Migration::FileFastStamp::capture(path(u"lib/a.md"_qs), clock);
    ASSERT_TRUE(first && second);
    // Equality includes the capture time, so two stamps of an untouched file differ. Code that
    // asks whether the file changed has to use sameStatus.
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(first->sameStatus(*second));
    // Uptime is in seconds, so the 5 ms advance shows up as 0.005; the tolerance absorbs
    // floating-point rounding.
    EXPECT_NEAR(second->capturedUptime - first->capturedUptime, 0.005, 1e-9);
}

// The extension is matched without regard to case, but ".markdown" does not count. Of the hidden
// folders only .RecentlyDeleted is entered, and hidden files inside it are still skipped. Links to
// files and folders are left out silently and do not fail the listing.
TEST_F(MigrationFilePrimitives, ListingTakesVisibleMarkdownFilesAndTheDeletedFolderInPathOrder)
{
    const QString root = path(u"lib"_qs);
    for (const char* name :
        { "a.md", "a/b.md", "Notes.MD", "notes.markdown", ".hidden.md", ".hidden/inside.md", "deep/er/c.md",
            ".RecentlyDeleted/gone.md", ".RecentlyDeleted/.h.md", "deep/.x/y.md" })
        write(root + QLatin1Char('/') + QString::fromUtf8(name), "x\n");
    write(path(u"elsewhere/outside.md"_qs), "x\n");
    link(path(u"elsewhere"_qs), root + u"/linked"_qs);
    link(path(u"elsewhere/outside.md"_qs), root + u"/linked.md"_qs);

    const auto listed = Migration::markdownFiles(root);
    ASSERT_TRUE(listed) << describe(listed);
    // The order follows character codes of the whole path: "." sorts before "N", "N" before "a",
    // and "a.md" before "a/b.md" because "." precedes "/".
    EXPECT_EQ(*listed,
        (QStringList { root + u"/.RecentlyDeleted/gone.md"_qs, root + u"/Notes.MD"_qs, root + u"/a.md"_qs,
            root + u"/a/b.md"_qs, root + u"/deep/er/c.md"_qs }));
    EXPECT_EQ(Migration::markdownFiles(root), listed) << "the same library lists the same way";

    // A root that does not exist counts as an empty library and not as an error.
    const auto missing = Migration::markdownFiles(path(u"nothing-here"_qs));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->isEmpty());
}

TEST_F(MigrationFilePrimitives, ListingRefusesANameThatIsNotUtf8)
{
    const QString root = path(u"lib"_qs);
    write(root + u"/a.md"_qs, "x\n");
    RawFileNames raw;
    raw.file(root, QByteArray("b\xfe.md"));
    EXPECT_TRUE(failedWith(Migration::markdownFiles(root), SyncError::unsafePath));
}

// An occupied destination yields sourceChanged and keeps its old content. On success the returned
// identity is that of the file at the final path, which rollback later compares. The mode is 0644
// unless the last argument gives another.
TEST_F(MigrationFilePrimitives, WriteNewNeverReplacesAndKeepsTheWrittenIdentity)
{
    const QString folder = path(u"dest"_qs);
    write(folder + u"/taken.md"_qs, "mine\n");
    const auto refused
        = Migration::writeNew("theirs\n", folder + u"/taken.md"_qs, files, std::nullopt, contextOK);
    EXPECT_TRUE(failedWith(refused, SyncError::sourceChanged)) << describe(refused);
    EXPECT_EQ(contents(folder + u"/taken.md"_qs), "mine\n");

    const auto identity
        = Migration::writeNew("new\n", folder + u"/new.md"_qs, files, std::nullopt, contextOK);
    ASSERT_TRUE(identity) << describe(identity);
    EXPECT_EQ(*identity, Migration::fileIdentity(folder + u"/new.md"_qs));
    EXPECT_EQ(contents(folder + u"/new.md"_qs), "new\n");
    EXPECT_EQ(modeOf(folder + u"/new.md"_qs), 0644u) << "a record as the library makes it";
    ASSERT_TRUE(
        Migration::writeNew("private\n", folder + u"/private.json"_qs, files, std::nullopt, contextOK, 0600));
    EXPECT_EQ(modeOf(folder + u"/private.json"_qs), 0600u);
    EXPECT_EQ(tree(folder), (QStringList { u"new.md"_qs, u"private.json"_qs, u"taken.md"_qs }))
        << "no temporary sibling stays";
}

TEST_F(MigrationFilePrimitives, AContextThatFailsLeavesNothingAtTheDestination)
{
    const QString folder = path(u"dest"_qs);
    ASSERT_TRUE(QDir().mkpath(folder));
    // writeNew asks the context twice, so both points of failure are tried. The folder is shared
    // by the two rounds and has to be empty after each, temporary files included.
    for (const int failingCall : { 1, 2 }) {
        SCOPED_TRACE(failingCall);
        int calls = 0;
        const auto context = [&]() -> Result<void> {
            if (++calls == failingCall)
                return std::unexpected(Error(SyncError::accountUnavailable));
            return {};
        };
        const auto written
            = Migration::writeNew("new\n", folder + u"/new.md"_qs, files, std::nullopt, context);
        EXPECT_TRUE(failedWith(written, SyncError::accountUnavailable)) << describe(written);
        EXPECT_TRUE(tree(folder).isEmpty()) << tree(folder).join(u", "_qs).toStdString();
    }
}

// The bytes come from the first argument; the source path passed along supplies the modification
// time. Without a source the copy is stamped with the time of writing.
TEST_F(MigrationFilePrimitives, ACopyKeepsTheSourcesModificationTime)
{
    const QString source = path(u"src/a.md"_qs);
    write(source, "a\n");
    const QDateTime past = QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);
    {
        // setFileTime needs an open file, and the scope closes it again before the copy is made.
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(past, QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(QDir().mkpath(path(u"dest"_qs)));
    ASSERT_TRUE(Migration::writeNew("a\n", path(u"dest/kept.md"_qs), files, source, contextOK));
    ASSERT_TRUE(Migration::writeNew("a\n", path(u"dest/fresh.md"_qs), files, std::nullopt, contextOK));

    const auto kept = FileStamp::read(path(u"dest/kept.md"_qs));
    const auto original = FileStamp::read(source);
    ASSERT_TRUE(kept && original);
    // Both times are read back from disk, so any rounding by the file system affects them alike.
    EXPECT_EQ(kept->modificationNs, original->modificationNs);
    EXPECT_GT(FileStamp::read(path(u"dest/fresh.md"_qs))->modificationDate(), past.addYears(1));
}

// Links above the root are resolved, and parts that do not exist yet are appended as given,
// without the trailing slash. The root itself may not be a link, even to a real folder, and a
// relative path is refused.
TEST_F(MigrationFilePrimitives, CanonicalRootsResolveAncestorsKeepTheMissingTailAndRefuseALinkedRoot)
{
    ASSERT_TRUE(QDir().mkpath(path(u"real/library"_qs)));
    link(path(u"real"_qs), path(u"via"_qs));
    link(path(u"real/library"_qs), path(u"linked-root"_qs));

    EXPECT_EQ(Migration::canonicalLibraryRoot(path(u"via/library"_qs)).value_or(QString()),
        path(u"real/library"_qs));
    EXPECT_EQ(Migration::canonicalLibraryRoot(path(u"via/new/deeper/"_qs)).value_or(QString()),
        path(u"real/new/deeper"_qs));
    EXPECT_TRUE(failedWith(Migration::canonicalLibraryRoot(path(u"linked-root"_qs)), SyncError::unsafePath));
    EXPECT_TRUE(failedWith(Migration::canonicalLibraryRoot(u"relative/root"_qs), SyncError::unsafePath));
}

// The check is made on path components and works for files that do not exist. "outerness" merely
// shares letters with "outer" and is outside; a path with ".." is refused even where it would end
// up inside. The inner link is refused although its target lies within the same root.
TEST_F(MigrationFilePrimitives, ContainmentJudgesAPathByTheFirstRootItLiesUnder)
{
    const QString outer = path(u"outer"_qs);
    const QString inner = path(u"outer/inner"_qs);
    ASSERT_TRUE(QDir().mkpath(inner + u"/real"_qs));
    ASSERT_TRUE(QDir().mkpath(path(u"other"_qs)));
    link(path(u"other"_qs), outer + u"/hop"_qs);
    link(inner + u"/real"_qs, inner + u"/linked"_qs);

    struct Case {
        const char* name;
        QString file;
        QStringList roots;
        bool accepted;
    };
    const std::vector<Case> cases {
        { "inside", outer + u"/a.md"_qs, { outer }, true },
        { "missing file inside", outer + u"/x/y.md"_qs, { outer }, true },
        { "the root itself", outer, { outer }, false },
        { "with ..", outer + u"/x/../a.md"_qs, { outer }, false },
        { "through a link", outer + u"/hop/a.md"_qs, { outer }, false },
        { "under no root", path(u"other/a.md"_qs), { outer }, false },
        { "similar prefix", path(u"outerness/a.md"_qs), { outer }, false },
        { "second root", outer + u"/a.md"_qs, { path(u"other"_qs), outer }, true },
        { "link below the inner root", inner + u"/linked/a.md"_qs, { inner, outer }, false },
        { "inner root", inner + u"/real/a.md"_qs, { inner, outer }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = Migration::validatePath(c.file, c.roots);
        if (c.accepted)
            EXPECT_TRUE(checked) << describe(checked);
        else
            EXPECT_TRUE(failedWith(checked, SyncError::unsafePath)) << describe(checked);
    }
}

TEST_F(MigrationFilePrimitives, SafeParentsAreMadeInsideTheRootOnly)
{
    const QString root = path(u"dest"_qs);
    // Only the folders a and b are made; c.md itself is left to the caller.
    ASSERT_TRUE(Migration::ensureSafeParent(root + u"/a/b/c.md"_qs, root));
    EXPECT_TRUE(QFileInfo(root + u"/a/b"_qs).isDir());

    ASSERT_TRUE(QDir().mkpath(path(u"elsewhere"_qs)));
    link(path(u"elsewhere"_qs), root + u"/hop"_qs);
    EXPECT_TRUE(
        failedWith(Migration::ensureSafeParent(root + u"/hop/x/c.md"_qs, root), SyncError::unsafePath));
    // The refusal comes before any folder is created on the far side of the link.
    EXPECT_FALSE(QFileInfo::exists(path(u"elsewhere/x"_qs)));
    EXPECT_TRUE(failedWith(Migration::ensureSafeParent(path(u"other/c.md"_qs), root), SyncError::unsafePath));
    EXPECT_TRUE(failedWith(Migration::ensureSafeParent(root, root), SyncError::unsafePath));

    ASSERT_TRUE(Migration::ensureSafeParent(path(u"private/scope/plan.json"_qs), path(u"private"_qs), 0700));
    // Qt reports the owner's rights and those of the current user in separate bits, and here they
    // are the same person. The mask keeps the read, write and execute bits of owner, user, group
    // and others, so the comparison also proves that group and others have none.
    EXPECT_EQ(QFileInfo(path(u"private/scope"_qs)).permissions() & 0x7777,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
            | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

} // namespace
} // namespace velmora::test
