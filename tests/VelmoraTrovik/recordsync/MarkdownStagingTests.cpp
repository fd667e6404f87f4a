/*
 * Runs RecordsMarkdownStaging::stageMarkdown, which copies Markdown records from source roots into
 * a destination folder, on real files in a sandbox. A test lays out sources and destination, calls
 * stage() and compares the returned receipt with what is on disk. Successful runs are checked for
 * which files were created and which were reused. Failed runs are checked by listing the
 * destination, which must hold what it held before, apart from files that another writer added.
 * Tests that go through a table call clear() first, since the rounds share one sandbox.
 */
#include "VelmoraTrovik/recordsync/MigrationPlanFixture.h"
#include "VelmoraTrovik/recordsync/RecordsMarkdownStaging.h"

#include "support/FakeClock.h"

namespace velmora::test {
namespace {

using Receipt = Migration::CopyReceipt;
using Revisions = RecordsMarkdownStaging::Revisions;

class MarkdownStaging : public MigrationPlanFolders {
protected:
    FakeClock clock;

    // The folder name matters: files from a further root land in a destination folder of that
    // name, here Extra.
    QString second() const { return path(u"Extra"_qs); }

    // Plain staging: no plan context is passed. The last test calls stageMarkdown directly because
    // it needs one.
    Result<Receipt> stage(const QStringList& roots, const std::optional<Revisions>& expected = std::nullopt,
        const Migration::ValidateContext& validateContext = contextOK)
    {
        return RecordsMarkdownStaging::stageMarkdown(roots, destination(), expected, std::nullopt,
            std::nullopt, guide(), files, clock, validateContext);
    }

    // Relative path -> revision of every Markdown file under the root.
    static Revisions revisionsIn(const QString& root)
    {
        Revisions revisions;
        // Cuts the root and the slash after it. With root "/r" and file "/r/x/n.md" the size is 2,
        // so mid(3) gives "x/n.md"; a root ending in a slash would lose a letter. A failed listing
        // yields an empty map, the same as an empty folder.
        for (const QString& file : Migration::markdownFiles(root).value_or(QStringList {}))
            revisions[file.mid(root.size() + 1)] = Migration::revision(contents(file));
        return revisions;
    }

    // Back to an empty sandbox between the cases of a table.
    void clear()
    {
        // One case puts a plain file where the second root should be, so each path is removed
        // according to its kind. A folder that does not exist counts as removed. A failed
        // assertion leaves only clear(), and the calling test goes on.
        for (const QString& folder : { primary(), second(), destination() }) {
            ASSERT_TRUE(
                QFileInfo(folder).isFile() ? QFile::remove(folder) : QDir(folder).removeRecursively());
        }
    }

    // Keeps the order of the receipt, so tests that compare the list also pin the order in which
    // files were created.
    static QStringList createdPaths(const Receipt& receipt)
    {
        QStringList paths;
        for (const auto& created : receipt.created)
            paths.append(created.entry.destination);
        return paths;
    }
};

TEST_F(MarkdownStaging, FurtherRootsLandInAFolderOfTheirNameAndMissingOrEqualRootsAddNothing)
{
    // Both roots hold the same relative path with different bytes. They do not clash, because the
    // second root's file goes under Extra.
    write(primary() + u"/x/n.md"_qs, recordText(u"A"_qs, u"from the primary root"_qs, std::nullopt));
    write(second() + u"/x/n.md"_qs, recordText(u"B"_qs, u"from the second root"_qs, std::nullopt));
    write(destination() + u"/kept.md"_qs, recordText(u"K"_qs, u"already here"_qs, std::nullopt));
    const QString missing = path(u"Missing"_qs);

    // The destination is passed as a root too. kept.md must then be neither copied onto itself nor
    // listed as a source.
    const auto receipt = stage({ primary(), second(), missing, destination() });
    ASSERT_TRUE(receipt) << describe(receipt);
    EXPECT_EQ(createdPaths(*receipt),
        (QStringList { destination() + u"/x/n.md"_qs, destination() + u"/Extra/x/n.md"_qs }));
    EXPECT_EQ(contents(destination() + u"/x/n.md"_qs), contents(primary() + u"/x/n.md"_qs));
    EXPECT_EQ(contents(destination() + u"/Extra/x/n.md"_qs), contents(second() + u"/x/n.md"_qs));
    EXPECT_EQ(receipt->sourcePaths,
        (std::map<QString, std::set<QString>> { { primary(), { primary() + u"/x/n.md"_qs } },
            { second(), { second() + u"/x/n.md"_qs } }, { missing, {} } }))
        << "a missing root is a key with no files; the destination itself is no source";
    // These three stay empty because the call gave neither expected revisions nor a plan context.
    EXPECT_FALSE(receipt->sourceRoot);
    EXPECT_FALSE(receipt->expectedSourceRevisions);
    EXPECT_FALSE(receipt->preservationPlan);
    EXPECT_EQ(receipt->validatedStamps.size(), 4u);
    EXPECT_TRUE(receipt->validate(clock, contextOK)) << "the receipt holds up against the disk";
}

TEST_F(MarkdownStaging, IdenticalRecordsAlreadyInTheDestinationAreReusedAndOnlyTheRestWritten)
{
    // Only the moved record carries a session ID that can be matched across names. same.md has
    // none and is recognised by its path and its equal bytes.
    const QUuid moved = QUuid::createUuid();
    const QByteArray same = recordText(u"Same"_qs, u"same bytes"_qs, std::nullopt);
    const QByteArray renamed = recordText(u"Moved"_qs, u"kept by session"_qs, moved);
    write(primary() + u"/same.md"_qs, same);
    write(primary() + u"/Work/moved.md"_qs, renamed);
    write(primary() + u"/new.md"_qs, recordText(u"New"_qs, u"new"_qs, QUuid::createUuid()));
    // What an earlier run cut short left behind, one of them under another name.
    write(destination() + u"/same.md"_qs, same);
    // Work/moved.md is found here through its session although folder and name differ, so the
    // receipt must point to this file and mark it as existing.
    write(destination() + u"/Elsewhere/renamed.md"_qs, renamed);

    const auto receipt = stage({ primary() });
    ASSERT_TRUE(receipt) << describe(receipt);
    EXPECT_EQ(createdPaths(*receipt), QStringList { destination() + u"/new.md"_qs });
    // Keyed by source, so the comparison does not depend on the order of the entries.
    std::map<QString, std::pair<QString, bool>> planned;
    for (const auto& entry : receipt->entries)
        planned[entry.source] = { entry.destination, entry.exists };
    EXPECT_EQ(planned,
        (std::map<QString, std::pair<QString, bool>> {
            { primary() + u"/Work/moved.md"_qs, { destination() + u"/Elsewhere/renamed.md"_qs, true } },
            { primary() + u"/new.md"_qs, { destination() + u"/new.md"_qs, false } },
            { primary() + u"/same.md"_qs, { destination() + u"/same.md"_qs, true } } }));
    // Reusing the renamed copy must not also create one at the path the source would otherwise
    // have been given.
    EXPECT_FALSE(QFileInfo::exists(destination() + u"/Work/moved.md"_qs));

    // Of the three entries only new.md was created, so it alone disappears. The two reused files
    // were there before and stay.
    receipt->rollback(files);
    EXPECT_EQ(
        tree(destination()), (QStringList { u"Elsewhere"_qs, u"Elsewhere/renamed.md"_qs, u"same.md"_qs }))
        << "a rollback removes only what the staging wrote";
}

TEST_F(MarkdownStaging, TheTemporaryFileOfAKilledRunIsRemovedAndCopiesGetTheLibrarysMode)
{
    write(primary() + u"/x/n.md"_qs, recordText(u"A"_qs, u"a"_qs, std::nullopt));
    // Named as a staging temporary file and placed in x, the folder the new copy goes into.
    const QString leftover
        = destination() + u"/x/"_qs + Migration::kTemporaryPrefix + UuidText::format(QUuid::createUuid());
    // Bytes cut off in mid-heading, as a write that never finished would leave them.
    write(leftover, "# A\n\n## ");

    const auto receipt = stage({ primary() });
    ASSERT_TRUE(receipt) << describe(receipt);
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_EQ(contents(destination() + u"/x/n.md"_qs), contents(primary() + u"/x/n.md"_qs));
    EXPECT_EQ(modeOf(destination() + u"/x/n.md"_qs), 0644u);
}

TEST_F(MarkdownStaging, ExpectedRevisionsMustBeExactlyTheStagedFiles)
{
    write(primary() + u"/a.md"_qs, recordText(u"A"_qs, u"a"_qs, std::nullopt));
    // Recently deleted records are staged like the others, so they have to be among the expected
    // revisions. The size check below makes sure the helper found both files.
    write(primary() + u"/.RecentlyDeleted/gone.md"_qs, recordText(u"G"_qs, u"g"_qs, std::nullopt));
    const Revisions actual = revisionsIn(primary());
    ASSERT_EQ(actual.size(), 2u);

    // Built in a lambda called on the spot, so the altered maps stay out of the test's scope. Each
    // differs from the real files in one way: a wrong revision, a path too many, a path too few,
    // or no paths at all.
    const auto staged = [&] {
        Revisions withOld = actual;
        withOld[u"a.md"_qs] = Migration::revision("older bytes");
        Revisions withMissing = actual;
        withMissing[u"b.md"_qs] = Migration::revision("b");
        Revisions withoutOne = actual;
        withoutOne.erase(u"a.md"_qs);
        return std::vector<std::pair<const char*, Revisions>> {
            { "an old revision", withOld },
            { "a file no longer in the source", withMissing },
            { "a file that appeared", withoutOne },
            { "nothing", {} },
        };
    }();
    for (const auto& [label, expected] : staged) {
        SCOPED_TRACE(label);
        // The empty map is passed as a present value, so it means that no files are expected and
        // fails. Only std::nullopt turns the comparison off.
        EXPECT_TRUE(failedWith(stage({ primary() }, expected), SyncError::sourceChanged));
        EXPECT_FALSE(QFileInfo::exists(destination())) << "nothing is written";
    }
    // The map matches the primary root exactly, so the second root is what gets this call refused.
    EXPECT_TRUE(failedWith(stage({ primary(), second() }, actual), SyncError::unsafePath))
        << "expected revisions vouch for a single root only";
    EXPECT_FALSE(QFileInfo::exists(destination()));

    // Runs in the same sandbox after all the refusals, which shows that none of them left anything
    // behind that blocks a correct call.
    const auto receipt = stage({ primary() }, actual);
    ASSERT_TRUE(receipt) << describe(receipt);
    EXPECT_EQ(receipt->sourceRoot, std::optional<QString>(primary()));
    EXPECT_EQ(receipt->expectedSourceRevisions, std::optional<Revisions>(actual));
    EXPECT_EQ(revisionsIn(destination()), actual);
}

// Each case lays out a clash that staging must refuse before it writes a
// single file.
// Another program appended a paragraph after a record's marker: the record
// still claims its session, so the copy an earlier run left under another
// name is reused, and other bytes of that session stop the staging.
TEST_F(MarkdownStaging, ARecordAppendedToAfterItsMarkerClaimsItsSession)
{
    // Shared by all records below, so each round is decided by whether the bytes agree, not by the
    // file names.
    const QUuid session = QUuid::createUuid();
    const QByteArray appended = recordText(u"S"_qs, u"source"_qs, session) + "A paragraph.\n";

    write(primary() + u"/Work/s.md"_qs, appended);
    write(destination() + u"/Elsewhere/renamed.md"_qs, appended);
    const auto reused = stage({ primary() });
    ASSERT_TRUE(reused) << describe(reused);
    EXPECT_TRUE(createdPaths(*reused).isEmpty());
    ASSERT_EQ(reused->entries.size(), 1u);
    EXPECT_EQ(reused->entries[0].destination, destination() + u"/Elsewhere/renamed.md"_qs);
    EXPECT_TRUE(reused->entries[0].exists);

    // The appended paragraph is once on the source side and once in the destination. Both must be
    // recognised as the same session, or staging would write a second record beside the first.
    for (const bool appendedInTheDestination : { false, true }) {
        SCOPED_TRACE(appendedInTheDestination);
        clear();
        const QByteArray older = recordText(u"S"_qs, u"older"_qs, session);
        write(primary() + u"/Work/s.md"_qs, appendedInTheDestination ? older : appended);
        write(destination() + u"/Elsewhere/renamed.md"_qs, appendedInTheDestination ? appended : older);
        // Listed after the files are laid out, so an equal listing afterwards means that the
        // refusal added and removed nothing.
        const QStringList before = tree(destination());
        const auto clash = stage({ primary() });
        EXPECT_TRUE(failedWith(clash, SyncError::conflictingDocument)) << describe(clash);
        EXPECT_EQ(tree(destination()), before);
    }
}

TEST_F(MarkdownStaging, ClashesStopTheStagingWithNothingWritten)
{
    const QUuid session = QUuid::createUuid();
    // layOut adds its files to the two source records written in each round, and error is the
    // exact failure expected.
    struct Case {
        const char* label;
        std::function<void()> layOut;
        SyncError error;
    };
    const std::vector<Case> cases {
        { "a destination file with other bytes at the computed path",
            [&] { write(destination() + u"/z.md"_qs, recordText(u"Z"_qs, u"other"_qs, std::nullopt)); },
            SyncError::conflictingDocument },
        { "the source's session already in the destination with other bytes",
            [&] { write(destination() + u"/old/s.md"_qs, recordText(u"S"_qs, u"older"_qs, session)); },
            SyncError::conflictingDocument },
        { "two destination records of one session",
            [&] {
                // A session of its own, unrelated to the source records, so the clash lies within
                // the destination alone.
                const QUuid twice = QUuid::createUuid();
                write(destination() + u"/d1.md"_qs, recordText(u"D"_qs, u"1"_qs, twice));
                write(destination() + u"/d2.md"_qs, recordText(u"D"_qs, u"2"_qs, twice));
            },
            SyncError::conflictingDocument },
        { "two source records of one session at different paths",
            [&] { write(primary() + u"/t.md"_qs, recordText(u"S"_qs, u"twin"_qs, session)); },
            SyncError::conflictingDocument },
        { "two contents for one destination path",
            [&] {
                // The primary root's Extra/a.md keeps its path, and a.md from the second root is
                // placed under Extra. Both arrive at Extra/a.md in the destination with different
                // bytes.
                write(primary() + u"/Extra/a.md"_qs, recordText(u"A1"_qs, u"a1"_qs, std::nullopt));
                write(second() + u"/a.md"_qs, recordText(u"A2"_qs, u"a2"_qs, std::nullopt));
            },
            SyncError::conflictingDocument },
        { "a destination file that is not UTF-8",
            [&] { write(destination() + u"/bad.md"_qs, QByteArray("\xff\xfe", 2)); }, SyncError::unsafePath },
        { "a source root that is a file", [&] { write(second(), "not a folder"); }, SyncError::unsafePath },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        clear();
        write(primary() + u"/s.md"_qs, recordText(u"S"_qs, u"source"_qs, session));
        write(primary() + u"/z.md"_qs, recordText(u"Z"_qs, u"z"_qs, std::nullopt));
        test.layOut();
        // The second root is passed in each case, though only two of them create it. Where it is
        // missing it adds nothing, so the clash remains the sole cause of failure.
        const QStringList roots { primary(), second() };
        const QStringList before = tree(destination());

        const auto receipt = stage(roots);
        EXPECT_TRUE(failedWith(receipt, test.error)) << describe(receipt);
        EXPECT_EQ(tree(destination()), before);
    }
}

// Interference once the copy has begun: whatever stops it, the files this
// staging wrote are removed again and nothing else is touched.
TEST_F(MarkdownStaging, AFailureDuringTheCopyRemovesWhatItWrote)
{
    // A check function is used in place of an error code, because one case requires only that the
    // staging fails, whatever the error.
    struct Case {
        const char* label;
        // Runs once, at the first check after b.md was written.
        std::function<void()> interfere;
        std::function<bool(const Result<Receipt>&)> failedAsExpected;
        // The whole destination after the failure. old.md was there from the start and must
        // survive in each case.
        QStringList left;
        bool contextFails = false;
    };
    // Differs from the source's c.md, so it cannot pass for a copy that staging may reuse. It must
    // still be there afterwards, because staging did not write it.
    const QByteArray intruder = recordText(u"C"_qs, u"another writer"_qs, std::nullopt);
    const std::vector<Case> cases {
        { "a source edited after planning",
            [&] { write(primary() + u"/c.md"_qs, recordText(u"C"_qs, u"edited"_qs, std::nullopt)); },
            [](const Result<Receipt>& r) { return failedWith(r, SyncError::sourceChanged); },
            { u"old.md"_qs } },
        { "a destination file written meanwhile by someone else",
            [&] { write(destination() + u"/c.md"_qs, intruder); },
            [](const Result<Receipt>& r) { return !r.has_value(); }, { u"c.md"_qs, u"old.md"_qs } },
        { "the context failing", [] {},
            [](const Result<Receipt>& r) { return failedWith(r, SyncError::accountUnavailable); },
            { u"old.md"_qs }, true },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        clear();
        for (const char* name : { "a", "b", "c" })
            write(primary() + u"/"_qs + QLatin1String(name) + u".md"_qs,
                recordText(QLatin1String(name), u"body"_qs, std::nullopt));
        write(destination() + u"/old.md"_qs, recordText(u"Old"_qs, u"old"_qs, std::nullopt));
        bool interfered = false;
        const auto validate = [&]() -> Result<void> {
            // The presence of b.md in the destination tells that the copy is under way, with c.md
            // still to come. Earlier calls pass untouched, so planning sees an undisturbed layout.
            if (QFileInfo::exists(destination() + u"/b.md"_qs)) {
                if (test.contextFails)
                    return std::unexpected(Error(SyncError::accountUnavailable));
                // The context is checked repeatedly, so the flag keeps the interference to a
                // single change.
                if (!interfered) {
                    interfered = true;
                    test.interfere();
                }
            }
            return {};
        };

        const auto receipt = stage({ primary() }, std::nullopt, validate);
        EXPECT_TRUE(test.failedAsExpected(receipt)) << describe(receipt);
        EXPECT_EQ(tree(destination()), test.left);
        // Guards the test itself: were the hook never reached after b.md, the two interfering
        // cases would prove nothing. The failing context returns before the flag is set, so there
        // it stays false.
        EXPECT_EQ(interfered, !test.contextFails);
    }
}

TEST_F(MarkdownStaging, WithAPlanContextTheCopyIsThePlansWhole)
{
    write(primary() + u"/a.md"_qs, recordText(u"A"_qs, u"a"_qs, QUuid::createUuid()));
    const Plan::Context context { planFolder(), u"team-42"_qs, sessions() };
    // Expected revisions belong to plain staging; the plan ignores them.
    const Revisions unrelated { { u"other.md"_qs, Migration::revision("x") } };

    // Called directly, since stage() cannot pass a plan context or the set of strings that goes
    // with it, which is empty here but present.
    const auto receipt = RecordsMarkdownStaging::stageMarkdown({ primary() }, destination(), unrelated,
        context, std::set<QString> {}, guide(), files, clock, contextOK);
    ASSERT_TRUE(receipt) << describe(receipt);
    ASSERT_TRUE(receipt->preservationPlan);
    EXPECT_FALSE(receipt->expectedSourceRevisions);
    EXPECT_EQ(createdPaths(*receipt), QStringList { destination() + u"/a.md"_qs });
    // The plan leaves one file in a subfolder named after the context's second field, team-42.
    EXPECT_EQ(QDir(planFolder() + u"/team-42"_qs).entryList(QDir::Files).size(), 1);
}

} // namespace
} // namespace velmora::test
