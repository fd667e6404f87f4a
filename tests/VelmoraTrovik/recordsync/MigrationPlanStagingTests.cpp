/*
 * Runs Plan::stage on real files and checks what is left on disk: the plan file, the copies in the
 * destination and the returned receipt. Many tests follow one path: twoRecords() fills the primary
 * root, stage() runs once, the test removes, edits or plants files, and a second stage() shows
 * whether the run resumes, replans or refuses. The validateContext callback doubles as a hook,
 * since it is called during a run and can fail it or change files midway. Plan files are located
 * by Plan::planKey, so roots, destination and sessions folder must stay the same between calls
 * that should meet the same plan.
 */
#include "VelmoraTrovik/recordsync/MigrationPlanFixture.h"
#include "VelmoraTrovik/recordsync/RecordsLibraryMigrationReceipt.h"

#include "support/FakeClock.h"

namespace velmora::test {
namespace {

using Receipt = Migration::CopyReceipt;

class MigrationPlanStaging : public MigrationPlanFolders {
protected:
    FakeClock clock;

    // planFile() and planFiles() spell out the folder "team-42", so a test that passes another
    // scope here must not look for its plan through them.
    Plan::Context context(const QString& scope = u"team-42"_qs) const
    {
        return { planFolder(), scope, sessions() };
    }

    // Leaving completed empty means the caller vouches for no copies, and a run whose sources
    // changed then fails instead of replanning. An empty set is a different argument from no set.
    Result<Receipt> stage(const QStringList& roots,
        const std::optional<std::set<QString>>& completed = std::nullopt,
        const Migration::ValidateContext& validateContext = contextOK)
    {
        return Plan::stage(
            roots, destination(), context(), completed, guide(), files, clock, validateContext);
    }

    // The name depends only on the paths passed to planKey, not on any file content, so a test can
    // compute it before the first run and plant something there.
    QString planFile(const QStringList& roots) const
    {
        return planFolder() + u"/team-42/"_qs + Plan::planKey(roots, destination(), sessions()) + u".json"_qs;
    }
    // Hidden entries are listed too, so a dot-named leftover beside the plan would also break the
    // checks on the exact list.
    QStringList planFiles() const
    {
        return QDir(planFolder() + u"/team-42"_qs).entryList(QDir::Files | QDir::Hidden);
    }

    // Keeps the order of the receipt. The callers compare whole lists, so they pin the order of
    // the copies as well as their names.
    static QStringList createdPaths(const Receipt& receipt)
    {
        QStringList paths;
        for (const auto& created : receipt.created)
            paths.append(created.entry.destination);
        return paths;
    }

    // One record carries a fresh identity and the other has none, so both kinds pass through each
    // run. The identity is new on every call and cannot clash with another record.
    void twoRecords()
    {
        write(primary() + u"/a.md"_qs, recordText(u"A"_qs, u"a"_qs, QUuid::createUuid()));
        write(primary() + u"/Work/b.md"_qs, recordText(u"B"_qs, u"b"_qs, std::nullopt));
    }
};

TEST_F(MigrationPlanStaging, AFirstRunWritesThePlanAndCopiesAndASecondWritesNothing)
{
    twoRecords();
    const auto first = stage({ primary() });
    ASSERT_TRUE(first) << describe(first);
    // Uppercase W sorts before lowercase a, so the copy in Work comes first. Later tests rely on
    // this order.
    EXPECT_EQ(createdPaths(*first),
        (QStringList { destination() + u"/Work/b.md"_qs, destination() + u"/a.md"_qs }));
    EXPECT_EQ(contents(destination() + u"/a.md"_qs), contents(primary() + u"/a.md"_qs));
    EXPECT_EQ(contents(destination() + u"/Work/b.md"_qs), contents(primary() + u"/Work/b.md"_qs));
    EXPECT_EQ(first->validatedStamps.size(), 4u);
    ASSERT_TRUE(first->preservationPlan);

    const QString plan = planFile({ primary() });
    ASSERT_TRUE(QFileInfo::exists(plan));
    // A plan that fails to decode becomes an empty Plan here, which cannot equal the one in the
    // receipt, so a decoding error fails the comparison instead of being dereferenced.
    EXPECT_EQ(Plan::decode(contents(plan)).value_or(Plan {}), *first->preservationPlan);
    EXPECT_TRUE(contents(plan).contains("\n  ")) << "a first plan is pretty-printed";
    // Qt keeps owner, current user, group and others in one hex digit each. Read and write for the
    // first two give 0x6600, which is mode 0600; the folder below has 0x7700, mode 0700. The mask
    // takes in group and others, so a bit set there fails the test.
    EXPECT_EQ(QFileInfo(plan).permissions() & 0x7777,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_EQ(QFileInfo(planFolder() + u"/team-42"_qs).permissions() & 0x7777,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
            | QFileDevice::WriteUser | QFileDevice::ExeUser);

    const auto second = stage({ primary() });
    ASSERT_TRUE(second) << describe(second);
    EXPECT_TRUE(second->created.empty());
    for (const auto& entry : second->entries)
        EXPECT_TRUE(entry.exists);
    // One name in the list means the second run neither retired the plan nor left a temporary
    // file.
    EXPECT_EQ(planFiles(), QStringList { QFileInfo(plan).fileName() });
}

TEST_F(MigrationPlanStaging, AResumedPlanWritesOnlyTheCopiesStillMissing)
{
    twoRecords();
    write(primary() + u"/c.md"_qs, recordText(u"C"_qs, u"c"_qs, std::nullopt));
    ASSERT_TRUE(stage({ primary() }));
    // What an interrupted run leaves: the plan and part of the copies.
    ASSERT_TRUE(QFile::remove(destination() + u"/a.md"_qs));
    ASSERT_TRUE(QFile::remove(destination() + u"/c.md"_qs));

    const auto resumed = stage({ primary() });
    ASSERT_TRUE(resumed) << describe(resumed);
    EXPECT_EQ(
        createdPaths(*resumed), (QStringList { destination() + u"/a.md"_qs, destination() + u"/c.md"_qs }));
    EXPECT_EQ(tree(destination()), (QStringList { u"Work"_qs, u"Work/b.md"_qs, u"a.md"_qs, u"c.md"_qs }));
}

// A run killed inside a write leaves its temporary file beside a copy or the
// plan; the next run removes those files, and nothing else of that name.
TEST_F(MigrationPlanStaging, TheNextRunRemovesTheTemporaryFilesOfAKilledOneAndNothingElse)
{
    twoRecords();
    ASSERT_TRUE(stage({ primary() }));
    ASSERT_TRUE(QFile::remove(destination() + u"/a.md"_qs));
    // Makes a new name on each call: the shared prefix followed by a formatted UUID. The files
    // below that must survive each miss one part of that pattern or are not plain files.
    const auto temporaryName
        = [] { return Migration::kTemporaryPrefix + UuidText::format(QUuid::createUuid()); };
    const QStringList leftovers {
        destination() + u"/"_qs + temporaryName(),
        destination() + u"/Work/"_qs + temporaryName(),
        planFolder() + u"/team-42/"_qs + temporaryName(),
    };
    // Cut off in the middle of a character, as a killed write may be.
    for (const QString& leftover : leftovers)
        write(leftover, QByteArray("# A\n\n## \xe5\x8e"));
    // Has the prefix but no UUID after it, so a cleanup that matched the prefix alone would delete
    // it.
    const QString notOurs = destination() + u"/"_qs + Migration::kTemporaryPrefix + u"notes"_qs;
    write(notOurs, "kept");
    // The name matches in full, but the entry is a link to a source record. Removing or following
    // it could cost the user the original, which is why the source bytes are compared afterwards.
    const QString linked = destination() + u"/"_qs + temporaryName();
    link(primary() + u"/a.md"_qs, linked);
    // A folder whose name matches in full, with a file inside to show that it is not removed
    // recursively.
    const QString folder = destination() + u"/"_qs + temporaryName();
    write(folder + u"/inside.md"_qs, "kept");
    const QByteArray source = contents(primary() + u"/a.md"_qs);

    const auto resumed = stage({ primary() });
    ASSERT_TRUE(resumed) << describe(resumed);
    EXPECT_EQ(createdPaths(*resumed), QStringList { destination() + u"/a.md"_qs });
    for (const QString& leftover : leftovers)
        EXPECT_FALSE(QFileInfo::exists(leftover)) << leftover.toStdString();
    EXPECT_EQ(contents(notOurs), "kept");
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
    EXPECT_EQ(contents(primary() + u"/a.md"_qs), source);
    EXPECT_EQ(contents(folder + u"/inside.md"_qs), "kept");
    // Work/b.md dates from the first run and a.md from the second, so the mode is checked for a
    // copy that was kept and for one just written.
    for (const QString& copy : { destination() + u"/a.md"_qs, destination() + u"/Work/b.md"_qs })
        EXPECT_EQ(modeOf(copy), 0644u) << "a copy has the library's own mode";
    EXPECT_EQ(modeOf(planFile({ primary() })), 0600u);
}

TEST_F(MigrationPlanStaging, OverlappingLayoutsAndBadTokensAreRefusedBeforeAnyPlanIsWritten)
{
    twoRecords();
    // Each case changes one part of an otherwise valid call. The fixture's stage() fixes the
    // destination, plan folder and scope, so the loop calls Plan::stage directly.
    struct Case {
        const char* name;
        QStringList roots;
        QString destination;
        QString planFolder;
        QString scope;
    };
    const std::vector<Case> cases {
        { "no root", {}, destination(), planFolder(), u"team-42"_qs },
        { "a root twice", { primary(), primary() }, destination(), planFolder(), u"team-42"_qs },
        { "nested roots", { primary(), primary() + u"/Work"_qs }, destination(), planFolder(),
            u"team-42"_qs },
        { "destination inside a root", { primary() }, primary() + u"/Cloud"_qs, planFolder(), u"team-42"_qs },
        { "root inside the destination", { destination() + u"/Local"_qs }, destination(), planFolder(),
            u"team-42"_qs },
        { "plan folder inside the destination", { primary() }, destination(), destination() + u"/plans"_qs,
            u"team-42"_qs },
        { "plan folder inside a root", { primary() }, destination(), primary() + u"/plans"_qs,
            u"team-42"_qs },
        { "a space", { primary() }, destination(), planFolder(), u"team 42"_qs },
        { "an underscore", { primary() }, destination(), planFolder(), u"team_42"_qs },
        { "a non-ASCII letter", { primary() }, destination(), planFolder(), u"équipe"_qs },
        { "empty", { primary() }, destination(), planFolder(), QString() },
        { "a path", { primary() }, destination(), planFolder(), u"../up"_qs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto staged = Plan::stage(c.roots, c.destination, { c.planFolder, c.scope, sessions() },
            std::nullopt, guide(), files, clock, contextOK);
        EXPECT_TRUE(failedWith(staged, SyncError::unsafePath)) << describe(staged);
        // The plan folder itself must be missing, not just the plan, so the checks have to come
        // before any folder is created.
        EXPECT_FALSE(QFileInfo::exists(c.planFolder)) << "nothing written";
        EXPECT_FALSE(QFileInfo::exists(c.destination));
    }
}

TEST_F(MigrationPlanStaging, APlanOfAnotherVersionIsRefusedAndKept)
{
    twoRecords();
    ASSERT_TRUE(stage({ primary() }));
    const QString plan = planFile({ primary() });
    QByteArray bytes = contents(plan);
    // Guards the replace below: if the spacing of the pretty layout changed, nothing would be
    // replaced and the test would go on with an ordinary version 1 plan.
    ASSERT_TRUE(bytes.contains("\"version\" : 1"));
    bytes.replace("\"version\" : 1", "\"version\" : 2");
    ASSERT_TRUE(QFile::remove(plan));
    write(plan, bytes);

    // The decoder accepts version 2, so the refusal has to come from staging.
    EXPECT_TRUE(failedWith(stage({ primary() }), SyncError::sourceChanged));
    EXPECT_EQ(contents(plan), bytes);
}

TEST_F(MigrationPlanStaging, ALinkedPlanFileIsRefused)
{
    twoRecords();
    // The link sits at the exact name the run will look up, although no run has taken place yet.
    const QString plan = planFile({ primary() });
    write(path(u"planted.json"_qs), "{}");
    link(path(u"planted.json"_qs), plan);
    EXPECT_TRUE(failedWith(stage({ primary() }), SyncError::unsafePath));
    EXPECT_FALSE(QFileInfo::exists(destination()));
}

TEST_F(MigrationPlanStaging, ChangedSourcesAreReplannedOnlyOverCopiesThePlanAccountsFor)
{
    twoRecords();
    // Present before the first run, so the plan records it in destinationBaseline as a file that
    // it did not copy.
    write(destination() + u"/before.md"_qs, recordText(u"Before"_qs, u"x"_qs, std::nullopt));
    ASSERT_TRUE(stage({ primary() }));
    const QString plan = planFile({ primary() });
    const QByteArray oldPlan = contents(plan);
    // The interrupted run copied only b.md; then a.md was edited.
    ASSERT_TRUE(QFile::remove(destination() + u"/a.md"_qs));
    write(primary() + u"/a.md"_qs, recordText(u"A"_qs, u"edited"_qs, std::nullopt));
    // Names what the destination holds now, as relative paths: the one finished copy and the
    // baseline file. a.md is missing because its copy was removed above.
    const std::set<QString> completed { u"Work/b.md"_qs, u"before.md"_qs };

    EXPECT_TRUE(failedWith(stage({ primary() }), SyncError::sourceChanged)) << "no completed paths given";
    EXPECT_FALSE(QFileInfo::exists(destination() + u"/a.md"_qs));

    // The change is applied just before the run, and completed is what the caller then claims. The
    // stray file is refused even though the caller lists it, so the claim alone does not make a
    // file acceptable.
    struct Refusal {
        const char* name;
        std::function<void()> change;
        std::set<QString> completed;
    };
    const std::vector<Refusal> refusals {
        { "completed paths that differ", [] {}, { u"Work/b.md"_qs } },
        { "an unplanned file", [this] { write(destination() + u"/stray.md"_qs, "s\n"); },
            { u"Work/b.md"_qs, u"before.md"_qs, u"stray.md"_qs } },
        { "a changed baseline file", [this] { write(destination() + u"/before.md"_qs, "changed\n"); },
            completed },
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        // Saved before the change, because one case overwrites this file. The three lines at the
        // end of the loop restore the starting state, which the later cases and the successful
        // replan depend on.
        const QByteArray baseline = contents(destination() + u"/before.md"_qs);
        r.change();
        EXPECT_TRUE(failedWith(stage({ primary() }, r.completed), SyncError::conflictingDocument));
        EXPECT_EQ(contents(plan), oldPlan);
        // A refusal must come before the old plan is retired, so there is still a single file.
        EXPECT_EQ(planFiles().size(), 1);
        QFile::remove(destination() + u"/stray.md"_qs);
        QFile::remove(destination() + u"/before.md"_qs);
        write(destination() + u"/before.md"_qs, baseline);
    }

    const auto replanned = stage({ primary() }, completed);
    ASSERT_TRUE(replanned) << describe(replanned);
    EXPECT_EQ(createdPaths(*replanned), QStringList { destination() + u"/a.md"_qs });
    EXPECT_EQ(contents(destination() + u"/a.md"_qs), contents(primary() + u"/a.md"_qs));
    const QByteArray newPlan = contents(plan);
    EXPECT_FALSE(newPlan.contains('\n')) << "a replacement is compact";
    EXPECT_EQ(Plan::decode(newPlan).value_or(Plan {}), *replanned->preservationPlan);
    // Work/b.md is also in the destination by now, but it is a copy made by the plan. Taking a new
    // baseline at replan time would count two files.
    EXPECT_EQ(replanned->preservationPlan->destinationBaseline.size(), 1u) << "the old baseline is kept";
    const QStringList names = planFiles();
    ASSERT_EQ(names.size(), 2);
    // Picks the name that is not the plan's own, so the order of the listing does not matter.
    const QString retired = names[0] == QFileInfo(plan).fileName() ? names[1] : names[0];
    EXPECT_TRUE(retired.startsWith(QFileInfo(plan).completeBaseName() + u".retired-"_qs))
        << retired.toStdString();
    EXPECT_EQ(contents(planFolder() + u"/team-42/"_qs + retired), oldPlan);
}

TEST_F(MigrationPlanStaging, AReplanWhoseCopiesWouldChangeIsRefused)
{
    twoRecords();
    ASSERT_TRUE(stage({ primary() }));
    // The destination still holds a copy of the old text. A new plan would expect the edited bytes
    // at that path, and the run refuses rather than overwrite the copy.
    write(primary() + u"/a.md"_qs, recordText(u"A"_qs, u"edited"_qs, std::nullopt));
    EXPECT_TRUE(failedWith(stage({ primary() }, std::set<QString> { u"Work/b.md"_qs, u"a.md"_qs }),
        SyncError::conflictingDocument));
}

TEST_F(MigrationPlanStaging, AReplacementThatCannotBeWrittenLeavesTheOldPlanInPlace)
{
    twoRecords();
    ASSERT_TRUE(stage({ primary() }));
    const QString plan = planFile({ primary() });
    const QByteArray oldPlan = contents(plan);
    ASSERT_TRUE(QFile::remove(destination() + u"/a.md"_qs));
    // The extra source makes the saved plan out of date, so the next run has to replace it.
    write(primary() + u"/c.md"_qs, recordText(u"C"_qs, u"c"_qs, std::nullopt));

    // The checks of one replanning run before the replacement is renamed
    // into place: the start, the resumed plan's one root, the replan itself,
    // one per source file while the new plan is made, and the write's two.
    const int beforeRename = 1 + 1 + 1 + 3 + 2;
    int calls = 0;
    const auto failing = [&]() -> Result<void> {
        if (++calls == beforeRename)
            return std::unexpected(Error(SyncError::accountUnavailable));
        return {};
    };
    const auto staged = stage({ primary() }, std::set<QString> { u"Work/b.md"_qs }, failing);
    EXPECT_TRUE(failedWith(staged, SyncError::accountUnavailable)) << describe(staged);
    // Equality also shows that the run stops at the first refusal and does not ask again while it
    // cleans up.
    EXPECT_EQ(calls, beforeRename);
    EXPECT_EQ(contents(plan), oldPlan) << "the key still names the old plan";
    EXPECT_EQ(planFiles(), QStringList { QFileInfo(plan).fileName() });

    // The same request succeeds once the callback agrees, so the failed attempt left nothing that
    // blocks a retry.
    ASSERT_TRUE(stage({ primary() }, std::set<QString> { u"Work/b.md"_qs }));
}

TEST_F(MigrationPlanStaging, ADestinationFileWithOtherBytesStopsTheCopyBeforeAnyWrite)
{
    twoRecords();
    write(destination() + u"/a.md"_qs, recordText(u"A"_qs, u"someone else"_qs, std::nullopt));
    EXPECT_TRUE(failedWith(stage({ primary() }), SyncError::conflictingDocument));
    // Work/b.md is copied before a.md, so its absence shows that all destinations are compared
    // before the first write, not one at a time.
    EXPECT_FALSE(QFileInfo::exists(destination() + u"/Work/b.md"_qs));
}

TEST_F(MigrationPlanStaging, ASourceEditedDuringTheCopyRollsBackWhatWasWritten)
{
    twoRecords();
    write(primary() + u"/c.md"_qs, recordText(u"C"_qs, u"c"_qs, std::nullopt));
    bool edited = false;
    const auto editing = [&]() -> Result<void> {
        if (!edited && QFileInfo::exists(destination() + u"/a.md"_qs)) {
            write(primary() + u"/c.md"_qs, "edited\n");
            edited = true;
        }
        return {};
    };
    EXPECT_TRUE(failedWith(stage({ primary() }, std::nullopt, editing), SyncError::sourceChanged));
    // Without this the test could pass for some other reason, with the hook never having fired.
    EXPECT_TRUE(edited);
    EXPECT_EQ(tree(destination()), QStringList { u"Work"_qs }) << "copies removed, folders kept";
    EXPECT_TRUE(QFileInfo::exists(planFile({ primary() })));
}

TEST_F(MigrationPlanStaging, AnUneditedStarterGuideIsNeverWrittenIntoALibrary)
{
    twoRecords();
    write(primary() + u"/guide.md"_qs, recordText(u"Guide"_qs, guideBody, starterGuideID()));
    // Any record already there makes the destination a library, which is the condition for leaving
    // the guide out.
    write(destination() + u"/existing.md"_qs, recordText(u"E"_qs, u"e"_qs, std::nullopt));
    const auto staged = stage({ primary() });
    ASSERT_TRUE(staged) << describe(staged);
    // Three sources give two entries: the skipped guide has none, and neither does existing.md.
    EXPECT_EQ(staged->entries.size(), 2u);
    EXPECT_FALSE(QFileInfo::exists(destination() + u"/guide.md"_qs));
}

TEST_F(MigrationPlanStaging, ARootReachedThroughALinkedAncestorStagesUnderItsCanonicalPlan)
{
    twoRecords();
    // linked-home/Local and primary() are now two spellings of one folder.
    link(home.root(), path(u"linked-home"_qs));
    const QString linked = path(u"linked-home/Local"_qs);
    const auto staged = Plan::stage(
        { linked }, path(u"linked-home/Cloud"_qs), context(), std::nullopt, guide(), files, clock, contextOK);
    ASSERT_TRUE(staged) << describe(staged);
    EXPECT_EQ(staged->preservationPlan->roots, QStringList { primary() });
    EXPECT_EQ(staged->created.size(), 2u);
    // planFile() is given the direct path here, so the key must have been computed after the links
    // were resolved. Hashing the path as typed would give a second plan for the same folders.
    EXPECT_TRUE(QFileInfo::exists(planFile({ primary() })));

    const auto again = stage({ primary() });
    ASSERT_TRUE(again) << describe(again);
    EXPECT_TRUE(again->created.empty()) << "the resolved root names the same plan";
}

} // namespace
} // namespace velmora::test
