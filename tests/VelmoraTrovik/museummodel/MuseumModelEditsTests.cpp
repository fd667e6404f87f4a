/*
 * Runs rule edits, undo and keyword deletion on the model and checks what reached the store, the
 * snapshot, the graph and the undo list. The store is played by the fixture's scripted object: its
 * rules and sources are what a load returns, its gates hold calls open, failUpdate makes writes
 * fail, and updates collects the rule sets written. Rules and sources meant for the first load are
 * therefore set before loadedModel(), gates and failures after it. The last two tests follow the
 * candidate vocabulary, which a period change or an edit drops and a language change keeps.
 */
#include "MuseumModelTestSupport.h"

#include "VelmoraTrovik/museum/text/MuseumKeywordDiscovery.h"

namespace velmora::test {
namespace {

using Key = MuseumL10n::Key;
namespace Edits = MuseumRulesEdits;

class MuseumModelEditsTest : public MuseumModelTest {
protected:
    // Null means that no row has the id, so tests check the pointer before reading through it. It
    // points into the presentation's rows and is used before the next call that could replace
    // them.
    const MuseumVocabularyRow* row(const DiziRedizoModel& m, const QString& id)
    {
        for (const MuseumVocabularyRow& entry : m.vocabularyPresentation().rows()) {
            if (entry.keyword.id == id)
                return &entry;
        }
        return nullptr;
    }
};

TEST_F(MuseumModelEditsTest, TwoEditsBackToBackWriteOnlyTheFirst)
{
    DiziRedizoModel& m = loadedModel();
    // The closed gate keeps the first write in flight while the second edit and the undo arrive.
    // With an open gate the first edit could finish early, and the second would be an ordinary
    // edit.
    scripted.updateGate.close();
    auto first = m.change(Edits::setIncludesVerbs(true));
    QCoro::waitFor(m.change(Edits::setDiscoversKeywords(true)));
    // Both this undo and the edit before it are awaited while the gate is still closed, so they
    // have to return without waiting for the store. Otherwise the test would hang here.
    QCoro::waitFor(m.undo());
    scripted.updateGate.open();
    QCoro::waitFor(std::move(first));
    ASSERT_EQ(scripted.updates.size(), 1);
    EXPECT_TRUE(m.snapshot().rules.includesVerbs);
    EXPECT_FALSE(m.snapshot().rules.discoversKeywords);
    // One entry shows two things: the refused edit added none, and the undo called during the save
    // took none away.
    EXPECT_EQ(m.undoRules().size(), 1);
    EXPECT_FALSE(m.saving());
    EXPECT_FALSE(m.error());
}

TEST_F(MuseumModelEditsTest, AnEditDuringARefreshEditsTheRulesTheRefreshInstalled)
{
    DiziRedizoModel& m = loadedModel();
    scripted.refreshGate.close();
    auto refresh = m.refresh();
    // The edit starts while the refresh is held and must wait for it. Applied at once, it would
    // start from the three old keywords, and its write would lose delta.
    auto edit = m.change(Edits::disable(QStringLiteral("alpha")));
    // Meanwhile another keyword reached the rules on disk.
    scripted.rules.keywords.push_back(keyword("delta"));
    scripted.refreshGate.open();
    QCoro::waitFor(std::move(refresh));
    QCoro::waitFor(std::move(edit));
    ASSERT_EQ(scripted.updates.size(), 1);
    // Four keywords with alpha disabled prove that the edit was applied to the refreshed rules and
    // not to the ones loaded before.
    EXPECT_EQ(keywordIDs(scripted.updates.first()), (QStringList { "alpha", "beta", "gamma", "delta" }));
    EXPECT_FALSE(scripted.updates.first().keywords.first().enabled);
}

TEST_F(MuseumModelEditsTest, FailuresLeaveTheRulesTheSnapshotAndTheUndoListAlone)
{
    // This model has not been refreshed yet, so the edit has no rules to start from. It must end
    // with an error and must not write a rule set built from nothing.
    DiziRedizoModel& m = makeModel(true);
    QCoro::waitFor(m.change(Edits::setIncludesVerbs(true)));
    EXPECT_EQ(m.error(), std::optional(MuseumMessage { Key::notLoadedError, {} }));
    EXPECT_FALSE(m.saving());
    EXPECT_TRUE(scripted.updates.isEmpty()) << "no store call before the first load";

    QCoro::waitFor(m.refresh());
    QCoro::waitFor(m.change(Edits::setIncludesVerbs(true)));
    // One successful edit comes first, so that the failures below have an undo entry and a changed
    // snapshot they could damage.
    ASSERT_EQ(m.undoRules().size(), 1);
    const MuseumSnapshot snapshot = m.snapshot();
    const MuseumGraph graph = m.graph();

    scripted.failUpdate = true;
    QCoro::waitFor(m.change(Edits::disable(QStringLiteral("alpha"))));
    EXPECT_EQ(m.error(), std::optional(MuseumMessage { Key::keywordSaveError, {} }));
    EXPECT_EQ(m.snapshot(), snapshot);
    EXPECT_EQ(m.graph(), graph);
    // The undo entry belongs to a write that succeeded. If a failed edit added one too, the next
    // undo would go back to the rules already in place.
    EXPECT_EQ(m.undoRules().size(), 1);
    EXPECT_FALSE(m.saving());

    // Undo writes through the store like an edit, so the failure flag that is still set hits it as
    // well, but it reports its own message.
    QCoro::waitFor(m.undo());
    EXPECT_EQ(m.error(), std::optional(MuseumMessage { Key::undoError, {} }));
    EXPECT_EQ(m.undoRules().size(), 1) << "the entry stays for another try";

    scripted.failUpdate = false;
    QCoro::waitFor(m.undo());
    EXPECT_TRUE(m.undoRules().isEmpty());
    EXPECT_FALSE(m.snapshot().rules.includesVerbs);
}

TEST_F(MuseumModelEditsTest, TheUndoListKeepsTheLastTwentyRuleSets)
{
    DiziRedizoModel& m = loadedModel();
    for (int edit = 1; edit <= 25; ++edit)
        QCoro::waitFor(m.change(Edits::saveKeyword(keyword(QStringLiteral("k%1").arg(edit)))));
    // Before edit n the rules hold 3 + (n - 1) keywords. Of the 25 sets the oldest five are
    // dropped, so the list runs from the set before edit 6, with 8 keywords, to the set before
    // edit 25, with 27.
    ASSERT_EQ(m.undoRules().size(), 20);
    // The rules before the sixth edit hold the first five added keywords.
    EXPECT_EQ(keywordIDs(m.undoRules().first()).size(), 3 + 5);
    EXPECT_EQ(keywordIDs(m.undoRules().last()).size(), 3 + 24);

    for (int undo = 1; undo <= 20; ++undo)
        QCoro::waitFor(m.undo());
    // Twenty undos end at the oldest set still kept. The edits that added k1 to k5 have lost their
    // entries and stay in force.
    EXPECT_EQ(keywordIDs(m.snapshot().rules),
        (QStringList { "alpha", "beta", "gamma", "k1", "k2", "k3", "k4", "k5" }));
    const qsizetype writes = scripted.updates.size();
    QCoro::waitFor(m.undo());
    EXPECT_EQ(scripted.updates.size(), writes);
}

TEST_F(MuseumModelEditsTest, DeletingAKeywordClosesItsReadingAndUndoBringsEverythingBack)
{
    // Both entries are there to be compared later: the exclusion must vanish with its keyword and
    // come back with undo, while omega is a deleted term that the undo must not lose.
    scripted.rules.excludedRecords[QStringLiteral("alpha")] = { QStringLiteral("r9") };
    scripted.rules.deletedKeywordTerms = MuseumStringSet { QStringLiteral("omega") };
    DiziRedizoModel& m = loadedModel();
    const MuseumRules before = m.snapshot().rules;
    m.setPathStart(QStringLiteral("k:alpha"));
    // Selecting the keyword node also opens its reading, so the deletion has a selection, a
    // reading and a path start to clear.
    m.select(QStringLiteral("k:alpha"));

    QCoro::waitFor(m.deleteKeyword(QStringLiteral("alpha")));
    EXPECT_EQ(m.deletedKeywordNotice(), std::optional(QStringLiteral("alpha")));
    EXPECT_FALSE(m.selectedID());
    EXPECT_FALSE(m.readingTopicID());
    EXPECT_FALSE(m.pathStart());
    EXPECT_FALSE(keywordIDs(m.snapshot().rules).contains(QStringLiteral("alpha")));
    EXPECT_FALSE(m.snapshot().rules.excludedRecords.contains(QStringLiteral("alpha")));
    // The deleted term is kept in the form that identity() gives, so a lookup has to pass through
    // the same function.
    EXPECT_TRUE(m.snapshot().rules.deletedKeywordTerms->contains(MuseumKeywordDiscovery::identity(u"alpha")));
    EXPECT_FALSE(nodeIDs(m.graph()).contains(QStringLiteral("k:alpha")));

    QCoro::waitFor(m.undo());
    EXPECT_FALSE(m.deletedKeywordNotice());
    // Comparing whole rule sets covers the keyword order, the exclusion of r9 and the deleted
    // terms at once: alpha's term is gone again and omega is still there.
    EXPECT_EQ(m.snapshot().rules, before);
    EXPECT_TRUE(nodeIDs(m.graph()).contains(QStringLiteral("k:alpha")));

    // An id the rules do not hold: nothing at all.
    const qsizetype writes = scripted.updates.size();
    QCoro::waitFor(m.deleteKeyword(QStringLiteral("ghost")));
    EXPECT_EQ(scripted.updates.size(), writes);
    EXPECT_FALSE(m.deletedKeywordNotice());
}

TEST_F(MuseumModelEditsTest, DeleteSelectedKeywordTakesTheOpenReadingAndIgnoresARecordSelection)
{
    DiziRedizoModel& m = loadedModel();
    m.select(QStringLiteral("r:r3"));
    m.deleteSelectedKeyword();
    // deleteSelectedKeyword() hands back no task to await, so a short wait gives a wrongly started
    // deletion time to show up.
    expectNothingWithin(50);
    EXPECT_TRUE(scripted.updates.isEmpty());

    // The reading of beta stays open over one of its records.
    m.select(QStringLiteral("k:beta"));
    // The selection is now a record, but the reading still belongs to beta. The deletion goes by
    // the open reading, which is what separates this case from the one above.
    m.select(QStringLiteral("r:r2"));
    ASSERT_EQ(m.readingTopicID(), std::optional(QStringLiteral("beta")));
    m.deleteSelectedKeyword();
    // Waits for the end of the save as well as for the notice, so that the checks below do not run
    // in the middle of the deletion.
    ASSERT_TRUE(waitUntil([&] { return m.deletedKeywordNotice().has_value() && !m.saving(); }));
    EXPECT_EQ(m.deletedKeywordNotice(), std::optional(QStringLiteral("beta")));
    EXPECT_EQ(keywordIDs(m.snapshot().rules), (QStringList { "alpha", "gamma" }));
}

TEST_F(MuseumModelEditsTest, EditsChangeTheRulesAsThePageAsks)
{
    struct Row {
        const char* name;
        QList<Edits::Edit> edits;
        // Receives the rules as they stand after all edits of the row were applied in order.
        std::function<void(const MuseumRules&)> check;
    };
    const QString alpha = QStringLiteral("alpha");
    const QString r1 = QStringLiteral("r1");
    const QList<Row> rows {
        { "a record toggled twice",
            { Edits::toggleRecord(alpha, r1, false), Edits::toggleRecord(alpha, r1, true) },
            [&](const MuseumRules& rules) {
                ASSERT_TRUE(rules.excludedRecords.contains(alpha));
                EXPECT_TRUE(rules.excludedRecords.at(alpha).empty()) << "an emptied entry stays";
            } },
        { "a record excluded, then its records restored",
            { Edits::excludeRecord(alpha, r1), Edits::restoreRecords(alpha) },
            [&](const MuseumRules& rules) { EXPECT_TRUE(rules.excludedRecords.at(alpha).empty()); } },
        { "merged into a keyword that is gone", { Edits::merge(alpha, QStringLiteral("ghost")) },
            [](const MuseumRules& rules) {
                // Merging removes the source keyword, so with a missing target alpha would be
                // lost. The edit leaves the list as it is.
                EXPECT_EQ(keywordIDs(rules), (QStringList { "alpha", "beta", "gamma" }));
            } },
        { "a vanished keyword disabled", { Edits::disable(QStringLiteral("ghost")) },
            [](const MuseumRules& rules) {
                for (const MuseumKeyword& entry : rules.keywords)
                    EXPECT_TRUE(entry.enabled);
            } },
        { "merged into beta", { Edits::merge(alpha, QStringLiteral("beta")) },
            [](const MuseumRules& rules) {
                // Alpha disappears into beta as an alias, and beta moves to the end of the list,
                // so the order changes from alpha, beta, gamma to gamma, beta.
                EXPECT_EQ(keywordIDs(rules), (QStringList { "gamma", "beta" }));
                EXPECT_EQ(rules.keywords.last().aliases, (QStringList { "alpha" }));
            } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The scripted store lives through all rows. Without this reset, writes and exclusions of
        // an earlier row would count in the next one.
        scripted.rules.keywords = { keyword("alpha"), keyword("beta"), keyword("gamma") };
        scripted.rules.excludedRecords.clear();
        scripted.updates.clear();
        DiziRedizoModel& m = loadedModel();
        for (const Edits::Edit& edit : row.edits)
            QCoro::waitFor(m.change(edit));
        // Every edit writes and can be undone, also one that changed nothing.
        EXPECT_EQ(scripted.updates.size(), row.edits.size());
        EXPECT_EQ(m.undoRules().size(), row.edits.size());
        row.check(m.snapshot().rules);
    }
}

TEST_F(MuseumModelEditsTest, TheCandidateVocabularyIsBuiltOncePerScopeOverItsPeriod)
{
    // Now is 2026-03-02 10:00 UTC; seven calendar days back is 2026-02-23 10:00.
    scripted.rules.keywords += { keyword("epsilon"), keyword("zeta") };
    // The two records lie on either side of the bound: edge falls exactly on it and counts, old is
    // one minute earlier and does not. Each has a keyword of its own, so the row counts tell them
    // apart.
    scripted.sources += { record("edge", "epsilon on the edge.", utc(2026, 2, 23, 10)),
        record("old", "zeta a minute earlier.", utc(2026, 2, 23, 9, 59)) };
    DiziRedizoModel& m = loadedModel();

    // A scope change while the job runs drops its result.
    auto stale = m.loadCandidateVocabulary();
    EXPECT_TRUE(m.vocabularyIsLoading());
    // The period changes while the job is still under way. The loading flag has to fall at once,
    // not when the outdated job ends.
    m.setPeriod(7);
    EXPECT_FALSE(m.vocabularyIsLoading());
    // Waiting for the outdated job makes sure that it had its chance to publish before the checks
    // find no rows.
    QCoro::waitFor(std::move(stale));
    EXPECT_FALSE(m.vocabularyLoaded());
    EXPECT_FALSE(m.vocabularyIsLoading());
    EXPECT_TRUE(m.vocabularyPresentation().rows().isEmpty());

    QCoro::waitFor(m.loadCandidateVocabulary());
    ASSERT_TRUE(m.vocabularyLoaded());
    EXPECT_FALSE(m.vocabularyIsLoading());
    ASSERT_TRUE(row(m, "epsilon"));
    EXPECT_EQ(row(m, "epsilon")->records, 1);
    // The keyword is still in the rules, so a row with zero records is as acceptable as no row.
    const MuseumVocabularyRow* zeta = row(m, "zeta");
    EXPECT_TRUE(!zeta || zeta->records == 0) << "the minute before the period is out";

    // Built once per scope.
    const QUuid id = m.vocabularyPresentation().id();
    QCoro::waitFor(m.loadCandidateVocabulary());
    EXPECT_EQ(m.vocabularyPresentation().id(), id);

    // Period 0 sets no lower bound, so the older record counts. The change also drops the
    // vocabulary built for seven days, which is why it is loaded again.
    m.setPeriod(0);
    QCoro::waitFor(m.loadCandidateVocabulary());
    ASSERT_TRUE(row(m, "zeta"));
    EXPECT_EQ(row(m, "zeta")->records, 1);
}

TEST_F(MuseumModelEditsTest, ARebuildOfTheSameInputsKeepsTheCandidatesAndAnEditDropsThem)
{
    DiziRedizoModel& m = loadedModel();

    // A job running through a rebuild of the same records, rules and scope
    // is neither cancelled nor started again.
    auto running = m.loadCandidateVocabulary();
    EXPECT_TRUE(m.vocabularyIsLoading());
    // The language change is awaited first, so its rebuild has finished by the time the job's
    // result is looked at.
    QCoro::waitFor(m.setLanguage(AppLanguage::en));
    QCoro::waitFor(std::move(running));
    ASSERT_TRUE(m.vocabularyLoaded());
    EXPECT_FALSE(m.vocabularyIsLoading());
    ASSERT_TRUE(row(m, "alpha"));

    // Loaded candidates survive one as well.
    const QUuid id = m.vocabularyPresentation().id();
    QCoro::waitFor(m.setLanguage(AppLanguage::zhTW));
    EXPECT_TRUE(m.vocabularyLoaded());
    EXPECT_EQ(m.vocabularyPresentation().id(), id);
    QCoro::waitFor(m.loadCandidateVocabulary());
    EXPECT_EQ(m.vocabularyPresentation().id(), id);

    // An edit changes the rules they were found under.
    QCoro::waitFor(m.change(Edits::disable(QStringLiteral("alpha"))));
    EXPECT_FALSE(m.vocabularyLoaded());
    // The id changes as soon as the candidates are dropped, before any new load. A holder of the
    // old id can therefore tell that its rows are outdated.
    EXPECT_NE(m.vocabularyPresentation().id(), id);
    QCoro::waitFor(m.loadCandidateVocabulary());
    ASSERT_TRUE(m.vocabularyLoaded());
    EXPECT_NE(m.vocabularyPresentation().id(), id);
}

} // namespace
} // namespace velmora::test
