/*
 * Runs the code that sets aside every side of a conflicting edit and checks what lands on disk. A
 * fixture builds one request with a base, a current copy, a candidate and two conflict versions;
 * the tests vary its directory, base or location, pass it to preserve and read back the folder it
 * names. They pin down the scope and per-call folder layout, the file numbering, the receipt bytes
 * and the destinations that are refused. A last test, which needs no library, covers the path
 * resolution by itself.
 */
#include "VelmoraRecords/store/RecordConflictRecovery.h"

#include "VelmoraRecords/document/RecordDigest.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/hash/UuidText.h"

#include "VelmoraRecords/store/StoreTestSupport.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::entriesOf;
using test::libraryError;
using test::permissionsOf;
using test::readBytes;

class ConflictRecovery : public ::testing::Test, protected test::LibraryFolder {
protected:
    void SetUp() override { open(); }

    // Two calls with the same directory give equal requests, so differences between their results
    // come from preserve itself. A null directory asks for the default place in the user's data
    // folder.
    RecordConflictRecovery::Preservation preservation(std::optional<QString> directory)
    {
        RecordConflictRecovery::Preservation p;
        p.base = QByteArray("base");
        p.current = "current";
        p.candidate = "candidate";
        // The order counts: a1 becomes 3-conflict.md and b2 becomes 4-conflict.md when a base is
        // present.
        p.versions = { { "a1", "theirs one" }, { "b2", "theirs two" } };
        p.recordID = QUuid("{6f1c1e3a-3a8e-4c1e-9a53-0d4f7b6c2e11}");
        p.relativePath = "Notes/a.md";
        p.location = location;
        p.directory = std::move(directory);
        return p;
    }

    QString scopeOf(const LibraryLocation& l) const
    {
        // Recomputes the scope folder's name independently of preserve. A root "/x" without an
        // account hashes the text "/x", a line feed and "local"; the location's kind does not
        // enter.
        return Sha256::hexDigest(QString(l.rootPath + "\n" + l.accountIdentity.value_or("local")));
    }
};

TEST_F(ConflictRecovery, KeepsEveryVersionPrivatelyWithAReceiptThatDescribesThem)
{
    // Two missing levels, so that preserve has to create parents as well as the scope and the
    // copy's own folder.
    const QString root = recoveryFolder() + "/new/root";
    const auto folder = RecordConflictRecovery::preserve(preservation(root), drive);
    ASSERT_TRUE(folder.has_value());

    const QString scope = scopeOf(location);
    ASSERT_EQ(entriesOf(root), QStringList { scope });
    const QStringList preserved = entriesOf(root + "/" + scope);
    // Fatal, because the next lines index the first entry.
    ASSERT_EQ(preserved.size(), 1);
    EXPECT_EQ(*folder, root + "/" + scope + "/" + preserved[0]);
    EXPECT_TRUE(UuidText::parse(preserved[0]).has_value());
    EXPECT_EQ(UuidText::format(*UuidText::parse(preserved[0])), preserved[0]) << "upper-case form";
    // The mode must hold for each level made on the way, not just for the innermost folder.
    for (const QString& created : { recoveryFolder() + "/new", root, root + "/" + scope, *folder })
        EXPECT_EQ(permissionsOf(created), mode_t(0700)) << created.toStdString();

    // One counter runs through all roles, base 0, current 1, candidate 2, and the conflict
    // versions continue from 3.
    const QStringList files { "0-base.md", "1-current.md", "2-candidate.md", "3-conflict.md", "4-conflict.md",
        "receipt.json" };
    EXPECT_EQ(entriesOf(*folder), files);
    for (const QString& name : files)
        EXPECT_EQ(permissionsOf(*folder + "/" + name), mode_t(0600)) << name.toStdString();
    EXPECT_EQ(readBytes(*folder + "/0-base.md"), "base");
    EXPECT_EQ(readBytes(*folder + "/2-candidate.md"), "candidate");
    EXPECT_EQ(readBytes(*folder + "/4-conflict.md"), "theirs two");

    const auto revision
        = [](const char* bytes) { return RecordDigest::revision(QByteArrayView(bytes)).toUtf8(); };
    // Compared byte for byte, so key order, the missing whitespace, the escaped slash and the
    // upper-case record ID are all part of the format. Only the conflict entries carry a
    // versionIdentifier.
    const QByteArray expected = R"({"version":1,"recordID":"6F1C1E3A-3A8E-4C1E-9A53-0D4F7B6C2E11",)"
                                R"("relativePath":"Notes\/a.md","scope":")"
        + scope.toUtf8() + R"(","copies":[)" + R"({"role":"base","filename":"0-base.md","revision":")"
        + revision("base") + R"("},{"role":"current","filename":"1-current.md","revision":")"
        + revision("current") + R"("},{"role":"candidate","filename":"2-candidate.md","revision":")"
        + revision("candidate")
        + R"("},{"role":"conflict","versionIdentifier":"a1","filename":"3-conflict.md",)" + R"("revision":")"
        + revision("theirs one")
        + R"("},{"role":"conflict","versionIdentifier":"b2","filename":"4-conflict.md","revision":")"
        + revision("theirs two") + R"("}]})";
    EXPECT_EQ(readBytes(*folder + "/receipt.json"), expected);
}

TEST_F(ConflictRecovery, WithoutABaseTheCurrentCopyComesFirst)
{
    auto p = preservation(recoveryFolder());
    // The numbers close up instead of leaving a gap: current moves from 1 to 0 and the first
    // conflict version from 3 to 2.
    p.base.reset();
    const auto folder = RecordConflictRecovery::preserve(p, drive);
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(entriesOf(*folder),
        (QStringList { "0-current.md", "1-candidate.md", "2-conflict.md", "3-conflict.md", "receipt.json" }));
}

TEST_F(ConflictRecovery, EachPreservationIsANewFolderInTheLibrarysScope)
{
    const auto first = RecordConflictRecovery::preserve(preservation(recoveryFolder()), drive);
    const auto second = RecordConflictRecovery::preserve(preservation(recoveryFolder()), drive);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    // Different folders with the same parent: both calls land in one scope.
    EXPECT_EQ(QFileInfo(*first).path(), QFileInfo(*second).path());
    EXPECT_EQ(readBytes(*first + "/1-current.md"), "current") << "the first is kept";

    // The scope is the root as given and the account, or "local".
    LibraryLocation cloudWithoutAccount = location;
    // Changing the kind leaves the hashed text as it was, so the expected name must still be the
    // first folder's parent.
    cloudWithoutAccount.kind = LibraryLocation::Kind::iCloud;
    EXPECT_EQ(scopeOf(cloudWithoutAccount), QFileInfo(QFileInfo(*first).path()).fileName());
    LibraryLocation other = location;
    // "abc" takes the place of "local" in the hash. The two entries counted below are therefore
    // two scopes, although three preservations were made.
    other.accountIdentity = "abc";
    auto p = preservation(recoveryFolder());
    p.location = other;
    const auto third = RecordConflictRecovery::preserve(p, drive);
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(entriesOf(recoveryFolder()).size(), 2);
}

TEST_F(ConflictRecovery, ALinkOnTheWayIsFollowedToTheRealFolder)
{
    QDir().mkpath(home.root() + "/real");
    test::makeLink(home.root() + "/real", home.root() + "/linked");
    // The recovery folder does not exist yet, so the link has to be resolved in the existing part
    // of the path and the rest appended. The result names the real folder, not the link.
    const auto folder
        = RecordConflictRecovery::preserve(preservation(home.root() + "/linked/recovery"), drive);
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(folder->startsWith(home.root() + "/real/recovery/"));
    EXPECT_EQ(entriesOf(home.root() + "/real/recovery").size(), 1);
}

TEST_F(ConflictRecovery, RefusesFoldersInsideTheLibraryOrTheCloudDriveAndWritesNothing)
{
    QDir().mkpath(home.root() + "/cloud/Other");
    // Inner is not created, so this link dangles; its target must still count as inside the
    // library.
    test::makeLink(location.rootPath + "/Inner", home.root() + "/into-library");
    test::writeBytes(home.root() + "/a-file", "x");
    struct Case {
        const char* name;
        QString directory;
    };
    const Case cases[] = {
        { "the library root", location.rootPath },
        { "inside the library", location.rootPath + "/.recovery/deep" },
        { "a link that leads into the library", home.root() + "/into-library/recovery" },
        { "inside the cloud drive", home.root() + "/cloud/Other/recovery" },
        { "inside a cloud drive folder not made yet", home.root() + "/cloud-to-come/recovery" },
        { "below a file", home.root() + "/a-file/recovery" },
        { "a dot-dot in the missing part", home.root() + "/missing/../recovery" },
        { "relative", "recovery" },
    };
    for (const Case& c : cases) {
        // The case's name selects the container, so renaming that case changes what it tests. Its
        // container does not exist on disk, which shows that the cloud check works before the
        // drive's folder has been made.
        fake.setContainerPath(QString(c.name).contains("not made yet") ? home.root() + "/cloud-to-come"
                                                                       : home.root() + "/cloud");
        const auto folder = RecordConflictRecovery::preserve(preservation(c.directory), drive);
        ASSERT_FALSE(folder.has_value()) << c.name;
        EXPECT_EQ(libraryError(folder.error()), RecordLibraryError::invalidPath()) << c.name;
    }
    // Checked after the loop, so that a folder made before its path was refused would show up
    // here, for instance .recovery or the "missing" part of the dot-dot case.
    EXPECT_EQ(entriesOf(location.rootPath), QStringList()) << "nothing written into the library";
    EXPECT_FALSE(QFileInfo::exists(home.root() + "/cloud/Other/recovery"));
    EXPECT_FALSE(QFileInfo::exists(home.root() + "/missing"));
    EXPECT_FALSE(QFileInfo::exists(home.root() + "/cloud-to-come"));
}

TEST_F(ConflictRecovery, WithoutADirectoryTheCopiesGoToTheUsersDataFolder)
{
    const auto folder = RecordConflictRecovery::preserve(preservation(std::nullopt), drive);
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(
        folder->startsWith(home.dataHome() + "/VelmoraRecords/ConflictRecovery/" + scopeOf(location) + "/"));
}

TEST(ConflictRecoveryPhysicalDirectory, ResolvesTheExistingPartAndKeepsTheRest)
{
    test::ScopedTestHome home;
    QDir().mkpath(home.root() + "/real/sub");
    test::makeLink(home.root() + "/real", home.root() + "/link");
    // The expectation is resolved too, since the test home may itself lie behind a link.
    const QString real = CanonicalPath::resolved(home.root() + "/real");
    struct Case {
        QString path;
        std::optional<QString> expected;
    };
    // In link/a/b/ the link exists and a/b does not, so the answer is the real folder plus a/b
    // without the trailing slash. Dot parts after the missing "a" are refused rather than
    // simplified, and "/" must survive the trimming of slashes.
    const Case cases[] = {
        { home.root() + "/link/sub", real + "/sub" },
        { home.root() + "/link/a/b/", real + "/a/b" },
        { home.root() + "/link/a/./b", std::nullopt },
        { home.root() + "/link/a/../b", std::nullopt },
        { "relative/path", std::nullopt },
        { "/", "/" },
    };
    for (const Case& c : cases) {
        const auto result = RecordConflictRecovery::physicalDirectory(c.path);
        if (c.expected)
            EXPECT_EQ(result, *c.expected) << c.path.toStdString();
        else
            EXPECT_EQ(result, std::unexpected(RecordLibraryError::invalidPath())) << c.path.toStdString();
    }
}

} // namespace
} // namespace velmora
