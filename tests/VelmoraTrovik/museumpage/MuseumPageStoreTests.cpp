#include "MuseumPageTestSupport.h"

#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/museum/page/MuseumKeywordSheets.h"
#include "VelmoraTrovik/museum/page/MuseumSearchPanel.h"
#include "VelmoraTrovik/museum/page/MuseumTopBar.h"
#include "VelmoraTrovik/museum/page/MuseumVocabularyPanel.h"

#include "VelmoraBase/hash/UuidText.h"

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
    void openOverTheStore()
    {
        MuseumRules rules = MuseumRules::forMissingFile();
        rules.discoversKeywords = false;
        rules.keywords = { keyword("alpha", "Alpha"), keyword("beta", "Beta") };
        writeFile(rulesPath(), *MuseumRulesFile::encode(rules));
        writeRecord(QStringLiteral("First"), QStringLiteral("Alpha and Beta were discussed at length."));
        writeRecord(QStringLiteral("Second"), QStringLiteral("Beta came up in the design review."));
        DiziRedizoModel::Dependencies dependencies { MuseumModelStore::over(store), coordinator, clock, &settings,
            {}, {} };
        makePage(PageOptions {}, std::make_unique<DiziRedizoModel>(std::move(dependencies)));
        waitLoaded();
    }
    MuseumRules rulesOnDisk() { return *MuseumRulesFile::decode(readFile(rulesPath())); }
    bool onDisk(const QString& name)
    {
        const MuseumRules rules = rulesOnDisk();
        return std::any_of(rules.keywords.cbegin(), rules.keywords.cend(),
            [&](const MuseumKeyword& entry) { return entry.name == name; });
    }
    void waitSaved()
    {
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
    ASSERT_FALSE(page->searchResults().isEmpty());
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
    const MuseumRules saved = rulesOnDisk();
    const auto design = std::find_if(saved.keywords.cbegin(), saved.keywords.cend(),
        [](const MuseumKeyword& entry) { return entry.name == QStringLiteral("Design"); });
    ASSERT_NE(design, saved.keywords.cend());
    EXPECT_EQ(design->aliases, QStringList { QStringLiteral("review") });
    EXPECT_TRUE(UuidText::parse(design->id).has_value()) << design->id.toStdString();
    const QString designNode = QStringLiteral("k:") + design->id;
    ASSERT_TRUE(waitUntil([&] { return nodeIDs(page->model().graph()).contains(designNode); }));

    // Deleted through the model's Delete path and undone from the banner.
    page->canvasSelect(designNode);
    page->model().deleteSelectedKeyword();
    ASSERT_TRUE(waitUntil([&] { return page->model().deletedKeywordNotice() == QStringLiteral("Design"); }));
    waitSaved();
    EXPECT_FALSE(onDisk(QStringLiteral("Design")));
    page->setShowsVocabulary(false);
    settle();
    QPushButton* undo = page->findChild<QPushButton*>(QStringLiteral("museum.keyword-deleted.undo"));
    ASSERT_NE(undo, nullptr);
    ASSERT_TRUE(undo->isEnabled());
    undo->click();
    ASSERT_TRUE(waitUntil([&] { return !page->model().deletedKeywordNotice(); }));
    waitSaved();
    EXPECT_TRUE(onDisk(QStringLiteral("Design")));
}

} // namespace
} // namespace velmora::test
