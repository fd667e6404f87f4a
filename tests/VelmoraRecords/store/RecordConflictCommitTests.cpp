/*
 * Checks the rules for writing a record over a file that may have unresolved conflict versions.
 * Table tests cover the pure decisions first: which versions may be written over, and when two
 * readings count as the same. A fake drive then serves version files to the reader and resolver,
 * and records what gets resolved. The last fixtures run the whole verified write, using a guard
 * callback that can change the file, the versions or the account at a chosen moment. Refusals are
 * checked by their exact error and, for writes, by the file's bytes staying as they were.
 */
#include "VelmoraRecords/store/RecordConflictCommit.h"

#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/hash/Sha256.h"

#include "VelmoraRecords/store/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velmora {
namespace {

using test::libraryError;
using test::readBytes;
using test::writeBytes;

RecordConflictVersion v(const char* identifier, const char* bytes)
{
    return { identifier, bytes };
}

// A version passes when its bytes equal the base, the current or the candidate bytes, and one
// stranger refuses the whole list: with base "base", versions "base" and "theirs" fail together.
// Without a base, the bytes "base" are unknown too. An identifier used twice is refused even if
// both contents are known.
TEST(RecordConflictCommit, AcceptsOnlyVersionsWhoseContentTheCallerKnows)
{
    struct Case {
        const char* name;
        std::vector<RecordConflictVersion> versions;
        std::optional<QByteArray> base;
        bool accepted;
    };
    const Case cases[] = {
        { "none", {}, std::nullopt, true },
        { "equal to base", { v("a", "base") }, QByteArray("base"), true },
        { "equal to current", { v("a", "current") }, std::nullopt, true },
        { "equal to candidate", { v("a", "candidate") }, std::nullopt, true },
        { "base bytes without a base", { v("a", "base") }, std::nullopt, false },
        { "unknown content", { v("a", "base"), v("b", "theirs") }, QByteArray("base"), false },
        { "shared identifier", { v("a", "current"), v("a", "candidate") }, std::nullopt, false },
    };
    for (const Case& c : cases) {
        const auto result = RecordConflictCommit::accepted(c.versions, c.base, "current", "candidate");
        EXPECT_EQ(result.has_value(), c.accepted) << c.name;
        if (result)
            EXPECT_EQ(*result, c.versions) << c.name;
        else
            EXPECT_EQ(result.error(), RecordLibraryError::conflict()) << c.name;
    }
}

// Both lists are compared as sets keyed by identifier. A repeated identifier makes the answer
// false even when the two lists are identical, because it no longer names one version.
TEST(RecordConflictCommit, SameVersionsIgnoresOrderButNotContentOrRepeats)
{
    struct Case {
        const char* name;
        std::vector<RecordConflictVersion> a;
        std::vector<RecordConflictVersion> b;
        bool same;
    };
    const Case cases[] = {
        { "both empty", {}, {}, true },
        { "reordered", { v("a", "1"), v("b", "2") }, { v("b", "2"), v("a", "1") }, true },
        { "other bytes", { v("a", "1") }, { v("a", "2") }, false },
        { "one more", { v("a", "1") }, { v("a", "1"), v("b", "2") }, false },
        { "repeat on one side", { v("a", "1"), v("a", "1") }, { v("a", "1"), v("b", "1") }, false },
        { "repeats on both sides", { v("a", "1"), v("a", "1") }, { v("a", "1"), v("a", "1") }, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordConflictCommit::sameVersions(c.a, c.b), c.same) << c.name;
}

class ConflictVersions : public ::testing::Test, protected test::LibraryFolder {
protected:
    void SetUp() override { open(); }
    QString file() const { return pathOf("a.md"); }
};

// The reader reports the SHA-256 hex digest of the persistent identifier, not the identifier
// itself, so the same version has the same name in each reading and two readings can be compared.
TEST_F(ConflictVersions, ReadIdentifiesEachVersionByTheDigestOfItsPersistentIdentifier)
{
    fake.setConflictVersions(file(), { version("p1", "one"), version("p2", "two") });
    SystemRecordConflictVersions versions(drive);
    const auto first = versions.read(file());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first,
        (std::vector<RecordConflictVersion> { { Sha256::hexDigest(QByteArrayView("p1")), "one" },
            { Sha256::hexDigest(QByteArrayView("p2")), "two" } }));
    EXPECT_EQ(versions.read(file()), *first) << "stable across readings";
}

TEST_F(ConflictVersions, ReadRefusesVersionsItCannotTrust)
{
    struct Case {
        const char* name;
        // A function rather than a ready list, so that the files behind a case are made when its
        // turn comes and one case's truncated or linked content is not set up ahead of another's.
        std::function<std::vector<CloudConflictVersion>()> script;
        RecordLibraryError expected;
    };
    const Case cases[] = {
        { "not on this device",
            [&] {
                auto remote = version("p1", "one");
                remote.hasLocalContents = false;
                return std::vector { remote };
            },
            RecordLibraryError::documentNotDownloaded() },
        { "one identifier twice",
            [&] {
                return std::vector { version("p1", "one"), version("p1", "one") };
            },
            RecordLibraryError::conflict() },
        { "a link as content",
            [&] {
                auto linked = version("p1", "one");
                test::makeLink(linked.contentPath, versionsFolder() + "/link");
                linked.contentPath = versionsFolder() + "/link";
                return std::vector { linked };
            },
            RecordLibraryError::invalidPath() },
        { "a folder as content",
            [&] {
                // The content path names an existing folder, so the refusal comes from the kind of
                // entry and not from a missing file.
                return std::vector<CloudConflictVersion> { { "p1", versionsFolder(), true } };
            },
            RecordLibraryError::invalidPath() },
        { "content above the limit",
            [&] {
                auto large = version("p1", "one");
                // Growing the file with truncate gives it a size one byte above the limit without
                // writing that much data.
                EXPECT_EQ(
                    ::truncate(PosixFile::encode(large.contentPath).constData(), kRecordMaximumByteCount + 1),
                    0);
                return std::vector { large };
            },
            RecordLibraryError::documentTooLarge() },
    };
    for (const Case& c : cases) {
        fake.setConflictVersions(file(), c.script());
        SystemRecordConflictVersions versions(drive);
        const auto read = versions.read(file());
        ASSERT_FALSE(read.has_value()) << c.name;
        EXPECT_EQ(libraryError(read.error()), c.expected) << c.name;
        QFile::remove(versionsFolder() + "/link");
    }
}

// Resolving is all or nothing. With p1 edited after the reading, p2 must stay unmarked too,
// although its own bytes still match. A new reading of the edited state can then be resolved.
TEST_F(ConflictVersions, ResolveMarksExactlyTheVersionsSeenUnchanged)
{
    const auto p1 = version("p1", "one");
    fake.setConflictVersions(file(), { p1, version("p2", "two") });
    SystemRecordConflictVersions versions(drive);
    const auto seen = versions.read(file());
    ASSERT_TRUE(seen.has_value());

    // A version that changed since the reading is not marked, nor is any other.
    writeBytes(p1.contentPath, "one, edited");
    auto refused = versions.resolve(*seen, file());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(libraryError(refused.error()), RecordLibraryError::conflict());
    EXPECT_TRUE(fake.resolved().empty());

    const auto fresh = versions.read(file());
    ASSERT_TRUE(fresh.has_value());
    ASSERT_TRUE(versions.resolve(*fresh, file()).has_value());
    // The versions passed in carry digests, yet the drive is told the persistent identifiers, so
    // resolve has to find its way back from one to the other.
    EXPECT_EQ(fake.resolved(), (std::map<QString, std::vector<QByteArray>> { { file(), { "p1", "p2" } } }));
}

// Writes one file of a library through the verified commit, with a guard that
// counts its calls and may act before a given one.
class VerifiedWrite : public ::testing::Test, protected test::LibraryFolder {
protected:
    void SetUp() override { prepare(LibraryLocation::Kind::local); }

    void prepare(LibraryLocation::Kind kind)
    {
        open(kind);
        QDir().mkpath(pathOf("Notes"));
        writeBytes(file(), "current");
    }

    QString file() const { return pathOf("Notes/a.md"); }

    // Builds a request that would succeed as it stands; tests then spoil one part of it. The guard
    // captures this fixture, so a request must not outlive the test that made it.
    RecordVersionCommit::Request request(QByteArray candidate, std::optional<QByteArray> base = std::nullopt)
    {
        RecordVersionCommit::Request r;
        r.current = "current";
        r.candidate = std::move(candidate);
        r.base = std::move(base);
        r.recordID = QUuid("{6f1c1e3a-3a8e-4c1e-9a53-0d4f7b6c2e11}");
        r.relativePath = "Notes/a.md";
        r.location = location;
        r.filePath = file();
        r.recoveryDirectory = recoveryFolder();
        r.validate = [this]() -> std::expected<void, Error> {
            ++guardCalls;
            // The count is raised first, so the action stored under 2 runs inside the second call,
            // before that call reports success. The contains check matters: indexing a missing key
            // would insert an empty function, and calling that throws.
            if (beforeGuard.contains(guardCalls))
                beforeGuard[guardCalls]();
            return {};
        };
        return r;
    }

    std::expected<void, Error> write(const RecordVersionCommit::Request& r)
    {
        return RecordVersionCommit::writeVerified(r, *access, drive);
    }

    // Uses lstat, so a link at the path would give its own inode and not that of its target.
    ino_t inode() const
    {
        struct stat st { };
        ::lstat(PosixFile::encode(file()).constData(), &st);
        return st.st_ino;
    }

    int guardCalls = 0;
    std::map<int, std::function<void()>> beforeGuard;
};

TEST_F(VerifiedWrite, WritesTheCandidateWhenTheFileHoldsWhatTheCallerRead)
{
    ASSERT_TRUE(write(request("candidate")).has_value());
    EXPECT_EQ(readBytes(file()), "candidate");
    EXPECT_FALSE(QFileInfo::exists(recoveryFolder())) << "no conflict versions, no copies";
}

// Equal bytes alone would not show that the write was skipped, since rewriting "current" leaves
// the same content. The inode does, because a write puts a new file in place.
TEST_F(VerifiedWrite, ACandidateEqualToTheCurrentBytesIsNeverWritten)
{
    const ino_t before = inode();
    ASSERT_TRUE(write(request("current")).has_value());
    EXPECT_EQ(inode(), before) << "a write replaces the file";
    EXPECT_EQ(readBytes(file()), "current");
}

TEST_F(VerifiedWrite, AFileChangedSinceReadingIsRefusedAndLeftAlone)
{
    writeBytes(file(), "theirs");
    const auto result = write(request("candidate"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(libraryError(result.error()), RecordLibraryError::conflict());
    EXPECT_EQ(readBytes(file()), "theirs");
    EXPECT_FALSE(QFileInfo::exists(recoveryFolder()));
}

TEST_F(VerifiedWrite, ConflictVersionsWithKnownContentArePreservedWrittenOverAndResolved)
{
    struct Case {
        const char* name;
        QByteArray versionBytes;
    };
    const Case cases[] = { { "base", "base" }, { "current", "current" }, { "candidate", "candidate" } };
    for (const Case& c : cases) {
        writeBytes(file(), "current");
        fake.setConflictVersions(file(), { version("p1", c.versionBytes) });
        // A folder of its own for each case keeps the counts below at one scope and one preserved
        // entry; a shared folder would gather the copies of earlier cases.
        const QString recovery = recoveryFolder() + "/" + c.name;
        auto r = request("candidate", QByteArray("base"));
        r.recoveryDirectory = recovery;
        ASSERT_TRUE(write(r).has_value()) << c.name;
        EXPECT_EQ(readBytes(file()), "candidate") << c.name;
        // The same fake serves the three rounds, so the last identifier recorded for this file is
        // the one that belongs to this round.
        EXPECT_EQ(fake.resolved()[file()].back(), QByteArray("p1")) << c.name;
        const QStringList scopes = test::entriesOf(recovery);
        ASSERT_EQ(scopes.size(), 1) << c.name;
        const QStringList preserved = test::entriesOf(recovery + "/" + scopes[0]);
        ASSERT_EQ(preserved.size(), 1) << c.name;
        EXPECT_EQ(
            readBytes(recovery + "/" + scopes[0] + "/" + preserved[0] + "/3-conflict.md"), c.versionBytes)
            << c.name;
    }
}

TEST_F(VerifiedWrite, RefusalsLeaveTheFileTheVersionsAndTheRecoveryFolderAlone)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        RecordLibraryError expected;
    };
    const Case cases[] = {
        { "a version with unknown content",
            [&] { fake.setConflictVersions(file(), { version("p1", "theirs") }); },
            RecordLibraryError::conflict() },
        { "a version still in the cloud",
            [&] {
                auto remote = version("p1", "base");
                remote.hasLocalContents = false;
                fake.setConflictVersions(file(), { remote });
            },
            RecordLibraryError::documentNotDownloaded() },
        { "conflicts reported without versions",
            [&] {
                drive.hasUnresolvedConflicts
                    = [](const QString&) -> std::expected<bool, FileError> { return true; };
            },
            RecordLibraryError::conflict() },
        // Between the first reading of the versions and the second.
        { "a version that appears meanwhile",
            [&] { beforeGuard[2] = [&] { fake.setConflictVersions(file(), { version("p1", "base") }); }; },
            RecordLibraryError::conflict() },
        { "a version that changes after it was preserved",
            [&] {
                // The hook runs after this function has returned, so it holds its own copy of p1.
                // The new bytes, "current", would be acceptable content in a first reading; what
                // refuses the write is that they differ from the "base" bytes seen earlier.
                const auto p1 = version("p1", "base");
                fake.setConflictVersions(file(), { p1 });
                beforeGuard[4] = [&, p1] { writeBytes(p1.contentPath, "current"); };
            },
            RecordLibraryError::conflict() },
        { "a link in the file's place",
            [&] {
                QFile::remove(file());
                writeBytes(pathOf("Notes/elsewhere.md"), "current");
                test::makeLink(pathOf("Notes/elsewhere.md"), file());
            },
            RecordLibraryError::invalidPath() },
    };
    for (const Case& c : cases) {
        // Puts back what a case may have changed: the file, the versions, the drive's operations,
        // the call count and the hooks. Removing the file first means a link at the path is
        // replaced and not followed.
        QFile::remove(file());
        writeBytes(file(), "current");
        fake.setConflictVersions(file(), {});
        drive = fake.operations();
        guardCalls = 0;
        beforeGuard.clear();
        c.arrange();
        // Read after the arrangement, so the comparison covers the state the write actually met.
        // In the link case this reads the target's bytes through the link.
        const QByteArray before = readBytes(file());
        const auto result = write(request("candidate", QByteArray("base")));
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(libraryError(result.error()), c.expected) << c.name;
        EXPECT_EQ(readBytes(file()), before) << c.name;
        EXPECT_TRUE(fake.resolved().empty()) << c.name;
    }
}

// The version holds the base bytes and would be accepted, so the recovery folder's place within
// the library is the sole reason to refuse. The folder must not even be created.
TEST_F(VerifiedWrite, ARecoveryFolderInsideTheLibraryStopsTheWriteBeforeItBegins)
{
    fake.setConflictVersions(file(), { version("p1", "base") });
    auto r = request("candidate", QByteArray("base"));
    r.recoveryDirectory = pathOf("Notes/.recovery");
    const auto result = write(r);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(libraryError(result.error()), RecordLibraryError::invalidPath());
    EXPECT_EQ(readBytes(file()), "current");
    EXPECT_FALSE(QFileInfo::exists(pathOf("Notes/.recovery")));
    EXPECT_TRUE(fake.resolved().empty());
}

TEST_F(VerifiedWrite, RefusesPathsThatDoNotLeadToTheFile)
{
    struct Case {
        const char* relativePath;
        QString filePath;
    };
    // In the first six cases the file path is right and the relative path alone is at fault:
    // empty, absolute, with dot segments, a doubled slash or a backslash. In the last two the
    // relative path is well formed but the file path does not match it, once plainly and once
    // through a ".." segment.
    const Case cases[] = {
        { "", file() },
        { "/Notes/a.md", file() },
        { "Notes/../Notes/a.md", file() },
        { "Notes/./a.md", file() },
        { "Notes//a.md", file() },
        { "Notes\\a.md", file() },
        { "Notes/a.md", pathOf("Notes/b.md") },
        { "Notes/b.md", pathOf("Notes/b.md") + "/../a.md" },
    };
    for (const Case& c : cases) {
        auto r = request("candidate");
        r.relativePath = c.relativePath;
        r.filePath = c.filePath;
        const auto result = write(r);
        ASSERT_FALSE(result.has_value()) << c.relativePath;
        EXPECT_EQ(libraryError(result.error()), RecordLibraryError::invalidPath()) << c.relativePath;
    }
    auto embeddedNul = request("candidate");
    // Joined from pieces because a plain C string ends at its first NUL, so the table's const
    // char* field could not carry this path. Cut at the NUL, it would name "Notes/a".
    embeddedNul.relativePath = QString("Notes/a") + QChar(u'\0') + ".md";
    EXPECT_EQ(libraryError(write(embeddedNul).error()), RecordLibraryError::invalidPath());
    EXPECT_EQ(readBytes(file()), "current");
}

TEST_F(VerifiedWrite, ContentAboveTheLimitIsRefusedBeforeAnythingIsRead)
{
    const QByteArray large(kRecordMaximumByteCount + 1, 'x');
    // The limit holds for the base and the candidate separately; in each request just one of them
    // is a single byte too long.
    for (const auto& r : { request("candidate", large), request(large) }) {
        const auto result = write(r);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(libraryError(result.error()), RecordLibraryError::documentTooLarge());
    }
    EXPECT_EQ(readBytes(file()), "current");
}

// This guard replaces the fixture's own and fails on its third call. The caller must get that very
// error, not a conflict, and the unchanged file shows that the third call comes before the write.
TEST_F(VerifiedWrite, TheCallersGuardStopsTheWriteWithItsOwnError)
{
    auto r = request("candidate");
    int calls = 0;
    r.validate = [&]() -> std::expected<void, Error> {
        if (++calls == 3)
            return std::unexpected(FileError::make(FileErrorCode::NSFileLockingError));
        return {};
    };
    const auto result = write(r);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is(FileError::make(FileErrorCode::NSFileLockingError)));
    EXPECT_EQ(readBytes(file()), "current");
}

class VerifiedCloudWrite : public VerifiedWrite {
protected:
    // Replaces the base SetUp instead of calling it, so the library is opened once, with the cloud
    // kind.
    void SetUp() override { prepare(LibraryLocation::Kind::iCloud); }
};

TEST_F(VerifiedCloudWrite, WritesWhileTheAccountIsTheLocationsOwn)
{
    ASSERT_TRUE(location.accountIdentity.has_value());
    ASSERT_TRUE(write(request("candidate")).has_value());
    EXPECT_EQ(readBytes(file()), "candidate");
}

// The guard itself still reports success in these cases, so the refusal comes from the commit's
// own comparison of the account with the one in the location. A location with no account is
// refused even while someone is signed in, and a change during the second or third guard call is
// noticed before the write.
TEST_F(VerifiedCloudWrite, AnAccountChangeBetweenGuardsStopsTheWrite)
{
    struct Case {
        const char* name;
        std::function<void(RecordVersionCommit::Request&)> arrange;
    };
    const Case cases[] = {
        { "no account when opened",
            [](RecordVersionCommit::Request& r) { r.location.accountIdentity.reset(); } },
        { "another account signs in",
            [&](RecordVersionCommit::Request&) {
                beforeGuard[3] = [&] { fake.setIdentity(QByteArray("account-2")); };
            } },
        { "signed out",
            [&](RecordVersionCommit::Request&) {
                beforeGuard[2] = [&] { fake.setIdentity(std::nullopt); };
            } },
    };
    for (const Case& c : cases) {
        // An earlier case may have left another account or none, so the identity is set again
        // before the next one.
        fake.setIdentity(QByteArray("account-1"));
        guardCalls = 0;
        beforeGuard.clear();
        auto r = request("candidate");
        c.arrange(r);
        const auto result = write(r);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(libraryError(result.error()), RecordLibraryError::accountChanged()) << c.name;
        EXPECT_EQ(readBytes(file()), "current") << c.name;
    }
}

} // namespace
} // namespace velmora
