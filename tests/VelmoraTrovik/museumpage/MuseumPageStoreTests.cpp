/*
 * Runs the page against the real store, with the rules file and the records written to disk before
 * the page loads them. Edits go in through the page's own editors, menus and buttons and are
 * checked at both ends, in the saved rules file and in what the library panel or graph shows.
 * Saving and rearranging are asynchronous, so each edit is followed by a wait for the model to
 * become idle. The keyword counts expected in the second test follow from the short record texts,
 * so changing a text changes those numbers.
 */
#include "MuseumPageTestSupport.h"

#include "VelmoraTrovik/designkit/VLSegmentedPicker.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/museum/page/MuseumKeywordSheets.h"
#include "VelmoraTrovik/museum/page/MuseumRowStyle.h"
#include "VelmoraTrovik/museum/page/MuseumSearchPanel.h"
#include "VelmoraTrovik/museum/page/MuseumTopBar.h"
#include "VelmoraTrovik/museum/page/MuseumVocabularyPanel.h"

#include "VelmoraBase/hash/UuidText.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// The page over the real store and its files in a private home.
class MuseumPageStoreTest : public MuseumPageTest {
protected:
    // Alpha and Beta in two records, with any further keywords and records.
    void openOverTheStore(const QList<MuseumKeyword>& moreKeywords = {},
        const QList<std::pair<QString, QString>>& moreRecords = {})
    {
        // Discovery is switched off so that the keywords are the ones listed here and the ones a
        // test adds. Otherwise found keywords could add rows and break the exact comparisons of
        // the counts.
        MuseumRules rules = MuseumRules::forMissingFile();
        rules.discoversKeywords = false;
        rules.keywords = QList<MuseumKeyword> { keyword("alpha", "Alpha"), keyword("beta", "Beta") } + moreKeywords;
        writeFile(rulesPath(), *MuseumRulesFile::encode(rules));
        // These texts are the basis of the counts: "First" has Alpha and Beta once each, and
        // "Second" has Beta, "design" and "review" once each.
        writeRecord(QStringLiteral("First"), QStringLiteral("Alpha and Beta were discussed at length."));
        writeRecord(QStringLiteral("Second"), QStringLiteral("Beta came up in the design review."));
        for (const auto& [title, text] : moreRecords)
            writeRecord(title, text);
        // The model is given zhCN while the default PageOptions leave the page in English, which
        // is why the menu command further down is looked up by its English text.
        DiziRedizoModel::Dependencies dependencies { MuseumModelStore::over(store), coordinator, clock,
            AppLanguage::zhCN, &settings, {}, {} };
        // Handing in a finished model makes makePage() skip the scripted store and use the files
        // written above.
        makePage(PageOptions {}, std::make_unique<DiziRedizoModel>(std::move(dependencies)));
        waitLoaded();
    }
    // Reads the file again on every call, so the checks see what was saved and not what the model
    // holds in memory.
    MuseumRules rulesOnDisk() { return *MuseumRulesFile::decode(readFile(rulesPath())); }
    bool onDisk(const QString& name)
    {
        // Compares the name exactly and ignores aliases, so a keyword that lives on merely as an
        // alias of another does not count.
        const MuseumRules rules = rulesOnDisk();
        return std::any_of(rules.keywords.cbegin(), rules.keywords.cend(),
            [&](const MuseumKeyword& entry) { return entry.name == name; });
    }
    void waitSaved()
    {
        // This is also true when no save has begun yet. Where an edit may start late, the tests
        // first wait for a sign of it, such as the deletion notice or a changed undo list, and
        // call this afterwards.
        ASSERT_TRUE(waitUntil([&] { return !page->model().saving() && !page->model().arranging(); }));
        settle();
    }
};

TEST_F(MuseumPageStoreTest, SearchAddAKeywordDeleteItAndUndoAgainstTheRulesFile)
{
    openOverTheStore();
    // The search finds a keyword by its name and Return reveals it.
    page->setSearch(QStringLiteral("bet"));
    settle();
    // Ends the test on an empty result, since first() below needs at least one entry.
    ASSERT_FALSE(page->searchResults().isEmpty());
    // "bet" is a partial name and still finds Beta. Node and result ids are the keyword id with
    // "k:" in front.
    EXPECT_EQ(page->searchResults().first().id, QStringLiteral("k:beta"));
    page->submitSearch();
    EXPECT_EQ(page->model().selectedID(), QStringLiteral("k:beta"));
    settle();

    // The library adds "design" with an alias: the rules file holds it and
    // its node appears.
    page->setShowsVocabulary(true);
    settle();
    page->vocabularyPanel()->addButton()->click();
    ASSERT_NE(page->keywordEditor(), nullptr);
    page->keywordEditor()->setNameText(QStringLiteral("Design"));
    page->keywordEditor()->setAliasesText(QStringLiteral("review"));
    page->keywordEditor()->saveButton()->click();
    waitSaved();
    // Kept as a local copy because the iterator found next points into its keyword list and is
    // used until the node id is built.
    const MuseumRules saved = rulesOnDisk();
    const auto design = std::find_if(saved.keywords.cbegin(), saved.keywords.cend(),
        [](const MuseumKeyword& entry) { return entry.name == QStringLiteral("Design"); });
    ASSERT_NE(design, saved.keywords.cend());
    EXPECT_EQ(design->aliases, QStringList { QStringLiteral("review") });
    // A keyword added through the editor gets a UUID as its id, unlike the readable ids the
    // fixture writes, so the test has to read it back from the file to address the node.
    EXPECT_TRUE(UuidText::parse(design->id).has_value()) << design->id.toStdString();
    const QString designNode = QStringLiteral("k:") + design->id;
    // The node appears after a rearrangement and must be in the graph before canvasSelect() can
    // pick it below.
    ASSERT_TRUE(waitUntil([&] { return nodeIDs(page->model().graph()).contains(designNode); }));

    // Deleted through the model's Delete path and undone from the banner.
    page->canvasSelect(designNode);
    page->model().deleteSelectedKeyword();
    // The notice is the sign that the deletion has taken effect, and the undo banner depends on
    // it. Waiting for idle comes after it.
    ASSERT_TRUE(waitUntil([&] { return page->model().deletedKeywordNotice() == QStringLiteral("Design"); }));
    waitSaved();
    EXPECT_FALSE(onDisk(QStringLiteral("Design")));
    page->setShowsVocabulary(false);
    settle();
    QPushButton* undo = page->findChild<QPushButton*>(QStringLiteral("museum.keyword-deleted.undo"));
    ASSERT_NE(undo, nullptr);
    ASSERT_TRUE(undo->isEnabled());
    undo->click();
    // The notice disappears once the undo is accepted, and the file is read after the save that
    // follows.
    ASSERT_TRUE(waitUntil([&] { return !page->model().deletedKeywordNotice(); }));
    waitSaved();
    EXPECT_TRUE(onDisk(QStringLiteral("Design")));
}

// The "occurrences / records" text of every row of one library tab, by
// keyword name; a row without that text maps to an empty string.
using ShownCounts = std::map<QString, QString>;

// Applies a chain of keyword edits, each on top of the one before, and compares the whole enabled
// and disabled tabs after every step. Comparing complete maps also catches a row that should have
// gone or one that should not be there.
TEST_F(MuseumPageStoreTest, TheLibraryCountsFollowEveryKeywordChange)
{
    openOverTheStore({ keyword("gamma", "Gamma") }, { { QStringLiteral("Third"), QStringLiteral("Gamma met Alpha at the review.") } });
    page->setShowsVocabulary(true);
    settle();
    MuseumVocabularyPanel& panel = *page->vocabularyPanel();
    const auto shown = [&](int tab) {
        // The tab is clicked and the events drained before the rows are read, because the list
        // shows one tab at a time. The chosen tab stays selected after the call, which later steps
        // have to allow for.
        panel.tabs()->segment(tab)->click();
        settle();
        ShownCounts counts;
        MuseumVocabularyList* list = panel.list();
        for (const QString& id : list->rowIDs()) {
            const auto* name = list->rowButton(id);
            const auto* note = list->row(id)->findChild<QLabel*>(QStringLiteral("museum.vocabulary.counts"));
            // A row without a button falls back to its id as the key, so it shows up as a mismatch
            // instead of being dropped.
            counts[name ? name->accessibleName() : id] = note ? note->text() : QString();
        }
        return counts;
    };
    // The keyword added below, under whichever name it has by then.
    const auto design = [&] {
        // Matches by prefix so that it finds both "Design" and "Design work". It reads the current
        // snapshot, so a step gets the keyword as the previous steps left it. If none matches, an
        // empty keyword is returned.
        for (const MuseumKeyword& entry : page->model().snapshot().rules.keywords) {
            if (entry.name.startsWith(QStringLiteral("Design")))
                return entry;
        }
        return MuseumKeyword();
    };

    // With "Third" added, Alpha occurs in First and Third and Beta in First and Second, giving "2
    // / 2" each. Gamma occurs once, in Third.
    const ShownCounts opened { { QStringLiteral("Alpha"), QStringLiteral("2 / 2") },
        { QStringLiteral("Beta"), QStringLiteral("2 / 2") }, { QStringLiteral("Gamma"), QStringLiteral("1 / 1") } };
    EXPECT_EQ(shown(0), opened);

    // make performs the edit; enabled and disabled are the full expected contents of tabs 0 and 2
    // afterwards.
    struct Step {
        const char* change;
        std::function<void()> make;
        ShownCounts enabled;
        ShownCounts disabled;
    };
    const std::vector<Step> steps {
        { "add Design, alias review",
            [&] {
                // Design counts its alias too: "design" and "review" in Second and "review" in
                // Third make 3 occurrences in 2 records.
                panel.addButton()->click();
                ASSERT_NE(page->keywordEditor(), nullptr);
                page->keywordEditor()->setNameText(QStringLiteral("Design"));
                page->keywordEditor()->setAliasesText(QStringLiteral("review"));
                page->keywordEditor()->saveButton()->click();
            },
            { { QStringLiteral("Alpha"), QStringLiteral("2 / 2") }, { QStringLiteral("Beta"), QStringLiteral("2 / 2") },
                { QStringLiteral("Gamma"), QStringLiteral("1 / 1") }, { QStringLiteral("Design"), QStringLiteral("3 / 2") } },
            {} },
        // The old name stays on as an alias.
        { "rename it Design work",
            [&] {
                // The text "Design work" occurs in no record, so the count stays at "3 / 2" only
                // because the old name is still matched as an alias.
                page->openEditor(design());
                ASSERT_NE(page->keywordEditor(), nullptr);
                page->keywordEditor()->setNameText(QStringLiteral("Design work"));
                page->keywordEditor()->saveButton()->click();
            },
            { { QStringLiteral("Alpha"), QStringLiteral("2 / 2") }, { QStringLiteral("Beta"), QStringLiteral("2 / 2") },
                { QStringLiteral("Gamma"), QStringLiteral("1 / 1") }, { QStringLiteral("Design work"), QStringLiteral("3 / 2") } },
            {} },
        { "merge Gamma into it",
            [&] {
                // Gamma's single occurrence in Third is added, so 3 becomes 4. Third was already
                // counted for "review", so the records stay at 2, and Gamma loses its own row.
                page->openMergePicker(keyword("gamma", "Gamma"));
                ASSERT_NE(page->mergePicker(), nullptr);
                page->mergePicker()->setSearchText(QStringLiteral("design"));
                // The search must leave exactly one target, so that row 0 in the next line is
                // certain to be the Design keyword.
                ASSERT_EQ(page->mergePicker()->targets().size(), 1);
                clickMergeTarget(*page->mergePicker(), 0);
            },
            { { QStringLiteral("Alpha"), QStringLiteral("2 / 2") }, { QStringLiteral("Beta"), QStringLiteral("2 / 2") },
                { QStringLiteral("Design work"), QStringLiteral("4 / 2") } },
            {} },
        // A disabled keyword is not looked for, so it has no counts.
        { "disable it",
            [&] {
                // The previous step ended on the disabled tab, and the menu is taken from the list
                // being shown, so the enabled tab has to be selected first.
                shown(0);
                QMenu* menu = panel.list()->commandMenu(design().id);
                ASSERT_NE(menu, nullptr);
                for (QAction* action : menu->actions()) {
                    if (action->text() == MuseumL10n::format(MuseumL10n::Key::disable, AppLanguage::en))
                        action->trigger();
                }
            },
            { { QStringLiteral("Alpha"), QStringLiteral("2 / 2") }, { QStringLiteral("Beta"), QStringLiteral("2 / 2") } },
            { { QStringLiteral("Design work"), QString() } } },
        { "undo the disable",
            [&] {
                // The undo brings back "4 / 2" and not "3 / 2": it reverts the disabling and
                // leaves the merge before it in place.
                ASSERT_TRUE(panel.undoButton()->isEnabled());
                panel.undoButton()->click();
            },
            { { QStringLiteral("Alpha"), QStringLiteral("2 / 2") }, { QStringLiteral("Beta"), QStringLiteral("2 / 2") },
                { QStringLiteral("Design work"), QStringLiteral("4 / 2") } },
            {} },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        // Every change and its undo moves the undo list once it is saved.
        const qsizetype undoable = page->model().undoRules().size();
        step.make();
        // An ASSERT inside a step's lambda returns from that lambda alone, so the loop has to stop
        // here itself. Otherwise the next line would wait for a change that was not made.
        if (HasFatalFailure())
            return;
        // Tests for a different size, not a larger one, because an edit and the undo step need not
        // move the list in the same direction.
        ASSERT_TRUE(waitUntil([&] { return page->model().undoRules().size() != undoable; }));
        waitSaved();
        EXPECT_EQ(shown(0), step.enabled);
        EXPECT_EQ(shown(2), step.disabled);
    }
}

} // namespace
} // namespace velmora::test
