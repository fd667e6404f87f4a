/*
 * Checks how a copy receipt is validated and rolled back, using real files in a sandbox. staged()
 * writes three sources, copies each with Migration::writeNew and records the entry, the identity
 * of the new file and the listing of the source root; validated() then adds fast stamps for both
 * sides. The tests change files, stamps or the fake clock afterwards and call validate, which
 * passes or reports an error. The rollback tests start from staged() directly, because rollback
 * works without stamps.
 */
#include "VelmoraTrovik/recordsync/MigrationTestSupport.h"
#include "VelmoraTrovik/recordsync/RecordsLibraryMigrationReceipt.h"

#include "VelmoraBase/files/FileError.h"

#include "support/FakeClock.h"
#include <cstdio>

namespace velmora::test {
namespace {

using Receipt = Migration::CopyReceipt;
using Entry = Migration::Entry;

// Three sources copied into a destination, accounted for by a receipt as
// staging builds it.
class MigrationCopyReceipt : public MigrationFolders {
protected:
    // The age of a stamp is measured against this clock, so a test decides with advance whether a
    // stamp counts as old enough.
    FakeClock clock;

    QString source() const { return path(u"src"_qs); }
    QString destination() const { return path(u"dest"_qs); }

    // Needs an empty destination: writeNew refuses a path that is already taken, so a loop that
    // calls this again has to clear both folders first.
    Receipt staged()
    {
        Receipt receipt;
        for (const char* name : { "a.md", "b/c.md", "d.md" }) {
            const QString relative = QString::fromUtf8(name);
            const QByteArray bytes = "# " + QByteArray(name) + "\n";
            write(source() + QLatin1Char('/') + relative, bytes);
            EXPECT_TRUE(
                Migration::ensureSafeParent(destination() + QLatin1Char('/') + relative, destination()));
            // Source and destination carry the same revision because the copy is byte for byte.
            const Entry entry { source() + QLatin1Char('/') + relative,
                destination() + QLatin1Char('/') + relative, Migration::revision(bytes),
                Migration::revision(bytes), std::nullopt, false };
            const auto identity
                = Migration::writeNew(bytes, entry.destination, files, entry.source, contextOK);
            EXPECT_TRUE(identity) << describe(identity);
            receipt.entries.push_back(entry);
            receipt.created.push_back({ entry, identity.value_or(QString()) });
        }
        const auto listed = Migration::markdownFiles(source());
        // The listing is kept per root so that validation can notice a record that was added later
        // and belongs to no entry.
        receipt.sourcePaths[source()] = std::set<QString>(listed->begin(), listed->end());
        return receipt;
    }

    // Returns a new receipt that holds the captured stamps and leaves the given one as it was. On
    // failure the test is marked failed and an empty receipt comes back, so the caller still runs
    // on.
    Receipt validated(const Receipt& receipt)
    {
        auto result = receipt.validatedWithCapturedStamps(clock, contextOK);
        EXPECT_TRUE(result) << describe(result);
        return result.value_or(Receipt {});
    }
};

TEST_F(MigrationCopyReceipt, AStampIsTrustedOnlyOnceItIsOldEnough)
{
    // The destination gets other bytes of the same size, and the stored
    // stamp is made to match its new status: only a read can tell.
    struct Case {
        const char* name;
        std::chrono::microseconds age;
        bool passes;
    };
    const std::vector<Case> cases {
        { "just old enough: trusted without a read", std::chrono::microseconds(20'000), true },
        { "younger: read again", std::chrono::microseconds(19'999), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies left from the previous case would make writeNew fail in staged().
        QDir(source()).removeRecursively();
        QDir(destination()).removeRecursively();
        Receipt receipt = validated(staged());
        // Three sources and three destinations, each with its own stamp.
        EXPECT_EQ(receipt.validatedStamps.size(), 6u);
        const QString target = receipt.entries[0].destination;
        // "# a.md\n" and "# x.md\n" are both 7 bytes, so the size gives nothing away. The new
        // stamp is captured at the current fake time, which makes the advance below exactly its
        // age: at 20,000 microseconds the status is believed, at 19,999 the file is read and its
        // revision no longer matches.
        QFile::remove(target);
        write(target, "# x.md\n");
        receipt.validatedStamps[target] = *Migration::FileFastStamp::capture(target, clock);
        clock.advance(c.age);
        const auto checked = receipt.validate(clock, contextOK);
        if (c.passes)
            EXPECT_TRUE(checked) << describe(checked);
        else
            EXPECT_TRUE(failedWith(checked, SyncError::sourceChanged)) << describe(checked);
    }
}

// A status that differs from the stamp is not yet a failure: the file is read, and only another
// revision counts as a change. New files in the source matter only if markdownFiles would list
// them, which is why hidden and non-Markdown files pass while one in .RecentlyDeleted does not.
TEST_F(MigrationCopyReceipt, ChangesAfterStagingAreFoundByStatusOrContent)
{
    struct Case {
        const char* name;
        std::function<void()> change;
        bool passes;
    };
    const std::vector<Case> cases {
        { "nothing", [] {}, true },
        { "a copy rewritten with the same bytes", [this] { write(destination() + u"/a.md"_qs, "# a.md\n"); },
            true },
        { "a copy edited", [this] { write(destination() + u"/a.md"_qs, "# edited\n"); }, false },
        { "a source edited", [this] { write(source() + u"/d.md"_qs, "# edited\n"); }, false },
        { "a new source record", [this] { write(source() + u"/b/new.md"_qs, "n\n"); }, false },
        { "a new deleted record", [this] { write(source() + u"/.RecentlyDeleted/n.md"_qs, "n\n"); }, false },
        { "a hidden file", [this] { write(source() + u"/.notes.md"_qs, "n\n"); }, true },
        { "another kind of file", [this] { write(source() + u"/notes.txt"_qs, "n\n"); }, true },
        { "the source root gone", [this] { QDir(source()).removeRecursively(); }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(source()).removeRecursively();
        QDir(destination()).removeRecursively();
        const Receipt receipt = validated(staged());
        // Well past the 20 ms a stamp needs, so unchanged files can pass on their status alone.
        clock.advance(std::chrono::seconds(1));
        c.change();
        const auto checked = receipt.validate(clock, contextOK);
        if (c.passes) {
            EXPECT_TRUE(checked) << describe(checked);
        } else {
            EXPECT_TRUE(failedWith(checked, SyncError::sourceChanged)) << describe(checked);
        }
    }
}

// A missing copy surfaces as the file error itself and not as sourceChanged, unlike a source root
// that is gone.
TEST_F(MigrationCopyReceipt, AStampedFileThatVanishedFailsWithTheReadError)
{
    const Receipt receipt = validated(staged());
    clock.advance(std::chrono::seconds(1));
    QFile::remove(destination() + u"/d.md"_qs);
    const auto checked = receipt.validate(clock, contextOK);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), Error(FileError::make(FileErrorCode::NSFileReadNoSuchFileError)));
}

TEST_F(MigrationCopyReceipt, ExpectedSourceRevisionsVouchForTheWholeSourceRoot)
{
    Receipt base = staged();
    base.sourceRoot = source();
    // No entry covers this file, so only the expected revisions can vouch for it.
    write(source() + u"/b/untouched.md"_qs, "u\n");
    base.expectedSourceRevisions = std::map<QString, QString> {};
    const QStringList listed = Migration::markdownFiles(source()).value_or(QStringList());
    // Keys are relative to the root; the extra 1 skips the slash, so "<root>/b/untouched.md"
    // becomes "b/untouched.md".
    for (const QString& file : listed)
        (*base.expectedSourceRevisions)[file.mid(source().size() + 1)] = Migration::revision(contents(file));
    // The listing from staged() predates untouched.md and would itself count as a change.
    base.sourcePaths[source()] = std::set<QString>(listed.begin(), listed.end());
    EXPECT_TRUE(base.validate(clock, contextOK));

    struct Case {
        const char* name;
        std::function<void(std::map<QString, QString>&)> change;
    };
    // The files stay as they are and the expectation is altered instead: dropping a key makes the
    // file on disk the extra one.
    const std::vector<Case> cases {
        { "an extra file", [](auto& revisions) { revisions.erase(u"b/untouched.md"_qs); } },
        { "a missing file", [](auto& revisions) { revisions[u"gone.md"_qs] = QString(64, u'0'); } },
        { "a changed file", [](auto& revisions) { revisions[u"b/untouched.md"_qs] = QString(64, u'0'); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receipt receipt = base;
        c.change(*receipt.expectedSourceRevisions);
        EXPECT_TRUE(failedWith(receipt.validate(clock, contextOK), SyncError::sourceChanged));
    }
}

TEST_F(MigrationCopyReceipt, ASourceOutsideItsRootsIsUnsafeAndTheContextIsAskedThroughout)
{
    Receipt receipt = staged();
    int calls = 0;
    EXPECT_TRUE(receipt.validate(clock, [&] {
        ++calls;
        return Result<void>();
    }));
    EXPECT_EQ(calls, 1 + 3 + 1) << "each source root, each entry and once at the end";

    // The bytes equal those of the original source, so the revision still matches and only the
    // location can be refused.
    receipt.entries[1].source = path(u"elsewhere/c.md"_qs);
    write(receipt.entries[1].source, "# b/c.md\n");
    EXPECT_TRUE(failedWith(receipt.validate(clock, contextOK), SyncError::unsafePath));
}

TEST_F(MigrationCopyReceipt, RollbackRemovesOnlyUntouchedCopiesLastWrittenFirst)
{
    const Receipt receipt = staged();
    // b/c.md edited; d.md replaced by another file with the same bytes.
    write(destination() + u"/b/c.md"_qs, "# edited\n");
    // Made before the original goes, so it cannot reuse its inode.
    write(destination() + u"/d.new"_qs, "# d.md\n");
    // QFile::rename does not overwrite an existing file, whereas the POSIX call replaces it in one
    // step.
    ASSERT_EQ(::rename(QFile::encodeName(destination() + u"/d.new"_qs).constData(),
                  QFile::encodeName(destination() + u"/d.md"_qs).constData()),
        0);
    write(destination() + u"/other.md"_qs, "o\n");

    QStringList order;
    // The callback hears of each created copy, including the two that stay because their content
    // or identity changed. Only a.md is deleted.
    receipt.rollback(files, [&](const QString& destination) { order.append(destination); });
    EXPECT_EQ(order,
        (QStringList {
            destination() + u"/d.md"_qs, destination() + u"/b/c.md"_qs, destination() + u"/a.md"_qs }));
    EXPECT_EQ(tree(destination()), (QStringList { u"b"_qs, u"b/c.md"_qs, u"d.md"_qs, u"other.md"_qs }));

    Receipt nothing = receipt;
    // Entries remain, which shows that rollback goes by the created list alone.
    nothing.created.clear();
    int asked = 0;
    nothing.rollback(files, [&](const QString&) { ++asked; });
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(tree(destination()).size(), 4);
}

TEST_F(MigrationCopyReceipt, EveryCopyAWriteCreatedCanBeRolledBack)
{
    // The identity comes from the written file itself, so a fresh copy is
    // always one the rollback recognises.
    const Receipt receipt = staged();
    for (const auto& created : receipt.created)
        EXPECT_EQ(Migration::fileIdentity(created.entry.destination), created.identity);
    receipt.rollback(files);
    // Folders made for the copies are left behind; only files are removed.
    EXPECT_EQ(tree(destination()), QStringList { u"b"_qs });
}

} // namespace
} // namespace velmora::test
