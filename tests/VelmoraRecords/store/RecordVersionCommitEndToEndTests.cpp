/*
 * Runs a load, outside change and verified commit of one record against a real folder tree, with a
 * shell process and a fake cloud drive as the outside parties. The bytes returned by the load
 * become the request's base and current content, so the commit can tell whether the file moved on
 * in the meantime. The tests then compare three things: the returned result, the file on disk and
 * the contents of the recovery folder.
 */
#include "VelmoraRecords/store/RecordConflictCommit.h"

#include "VelmoraRecords/document/RecordDigest.h"

#include "VelmoraRecords/store/StoreTestSupport.h"

#include <QDirIterator>
#include <QProcess>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::libraryError;
using test::readBytes;

// A record loaded, saved through the verified commit, on real folders, with
// another program and the cloud drive acting in between.
class RecordSaveEndToEnd : public ::testing::Test, protected test::LibraryFolder {
protected:
    void SetUp() override
    {
        // Must come first: it sets the location that pathOf() builds on and the root access that
        // load() and the commits use.
        open(LibraryLocation::Kind::iCloud);
        QDir().mkpath(pathOf("Ideas"));
        test::writeBytes(file(), "# Idea\n\nfirst\n");
    }

    QString file() const { return pathOf("Ideas/idea.md"); }
    QString recoveryRoot() const { return home.dataHome() + "/VelmoraRecords/ConflictRecovery"; }

    QByteArray load()
    {
        auto loaded = access->read("Ideas/idea.md", kRecordMaximumByteCount);
        EXPECT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->revision, RecordDigest::revision(loaded->bytes));
        return loaded ? loaded->bytes : QByteArray();
    }

    RecordVersionCommit::Request save(const QByteArray& loaded, const QByteArray& edited)
    {
        RecordVersionCommit::Request r;
        r.current = loaded;
        r.candidate = edited;
        // Base and current are the same bytes, which states that the caller saw no change since
        // loading.
        r.base = loaded;
        r.recordID = QUuid::createUuid();
        r.relativePath = "Ideas/idea.md";
        r.location = location;
        r.filePath = file();
        return r;
    }

    QStringList recoveryFiles() const
    {
        QStringList found;
        QDirIterator it(recoveryRoot(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QFileInfo(it.next()).fileName();
        // QDirIterator promises no order, so sorting is what lets a test compare the whole list. A
        // missing recovery root gives an empty list.
        found.sort();
        return found;
    }
};

TEST_F(RecordSaveEndToEnd, AnEditByAnotherProgramBetweenLoadAndSaveIsKept)
{
    const QByteArray loaded = load();
    QProcess other;
    // The word "sh" fills $0, so the record's path arrives as $1. Writing a sibling and renaming
    // it replaces the record in one step.
    other.start("/bin/sh", { "-c", R"(printf 'theirs\n' > "$1.new" && mv "$1.new" "$1")", "sh", file() });
    ASSERT_TRUE(other.waitForFinished(60000));
    ASSERT_EQ(other.exitCode(), 0);

    const auto saved = RecordVersionCommit::writeVerified(save(loaded, "# Idea\n\nmine\n"), *access, drive);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(libraryError(saved.error()), RecordLibraryError::conflict());
    EXPECT_EQ(readBytes(file()), "theirs\n");
    EXPECT_FALSE(QFileInfo::exists(recoveryRoot())) << "no conflict versions, nothing to keep";
}

TEST_F(RecordSaveEndToEnd, AConflictVersionOfTheBaseIsKeptThenWrittenOverThenResolved)
{
    const QByteArray loaded = load();
    // This version holds the same bytes as the base, so it carries no text that the commit would
    // lose by overwriting.
    fake.setConflictVersions(file(), { version("version-1", loaded) });
    fake.setConflictVersions(pathOf("Ideas/other.md"), { version("version-2", "other") });

    auto r = save(loaded, "# Idea\n\nmine\n");
    // The copies exist before the file changes.
    bool copiesBeforeWrite = false;
    // The commit calls this while it runs, which gives a view of the disk midway. The flag is only
    // ever set, so later calls, when the file has changed, cannot clear it.
    r.validate = [&]() -> std::expected<void, Error> {
        if (readBytes(file()) == loaded && recoveryFiles().contains("receipt.json"))
            copiesBeforeWrite = true;
        return {};
    };
    ASSERT_TRUE(RecordVersionCommit::writeVerified(r, *access, drive).has_value());

    EXPECT_TRUE(copiesBeforeWrite);
    EXPECT_EQ(readBytes(file()), "# Idea\n\nmine\n");
    EXPECT_EQ(recoveryFiles(),
        (QStringList { "0-base.md", "1-current.md", "2-candidate.md", "3-conflict.md", "receipt.json" }));
    EXPECT_EQ(fake.resolved(), (std::map<QString, std::vector<QByteArray>> { { file(), { "version-1" } } }));
    // The neighbour's version is still unresolved: resolving is limited to the record that was
    // saved.
    EXPECT_EQ(drive.unresolvedConflictVersions(pathOf("Ideas/other.md"))->size(), 1u);
}

} // namespace
} // namespace velmora
