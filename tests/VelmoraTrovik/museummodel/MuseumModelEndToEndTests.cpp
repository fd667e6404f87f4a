/*
 * Takes the model through two sessions over real files: seed rules and records, open, edit, undo,
 * drag a node, stop, and open again. The first model and its store are destroyed before the second
 * pair is made, so positions and rules can pass between them only through the disk. Before a store
 * goes away, one more call to it is awaited, which lets the writes queued ahead of it finish.
 */
#include "MuseumModelTestSupport.h"

namespace velmora::test {
namespace {

// The model over the real store, its files and the real backfill
// coordinator in a private home.
class MuseumModelEndToEndTest : public MuseumModelTest {
protected:
    // The model works over the given store, so the store has to outlive it. The test resets the
    // model first and the store after it.
    std::unique_ptr<DiziRedizoModel> open(DiziRedizoStore& over)
    {
        DiziRedizoModel::Dependencies dependencies { MuseumModelStore::over(over), coordinator, clock,
            AppLanguage::zhCN, &settings, {}, {} };
        return std::make_unique<DiziRedizoModel>(std::move(dependencies));
    }

    static MuseumStringSet recordNodes(const MuseumGraph& graph)
    {
        // Titles are collected because the test knows its records by the names it wrote them
        // under. A set makes the node order irrelevant.
        MuseumStringSet ids;
        for (const MuseumGraphNode& node : graph.nodes) {
            if (node.kind == MuseumGraphNode::Kind::record)
                ids.insert(node.title);
        }
        return ids;
    }
};

TEST_F(MuseumModelEndToEndTest, OpenEditUndoCloseAndReopenKeepsPositionsAndTheUndoneRules)
{
    MuseumRules rules = MuseumRules::forMissingFile();
    // With discovery off, the keywords are the two written here, and the rules can be compared
    // exactly at the end.
    rules.discoversKeywords = false;
    rules.keywords = { keyword("alpha", "Alpha"), keyword("beta", "Beta") };
    writeFile(rulesPath(), *MuseumRulesFile::encode(rules));
    writeRecord(QStringLiteral("First"), QStringLiteral("Alpha and Beta were discussed at length."));
    writeRecord(QStringLiteral("Second"), QStringLiteral("Beta came up again later."));
    // An earlier launch left its index cache behind.
    ASSERT_TRUE(QCoro::waitFor(store.refresh()));
    // The cache is written after the answer: whatever the store runs next
    // sees it.
    (void)QCoro::waitFor(store.sourceReloadCount());
    ASSERT_TRUE(QFileInfo::exists(cachePath()));
    // Written after the cache, so the cached index knows two records and the files hold three.
    // That difference tells the two graphs below apart.
    writeRecord(QStringLiteral("Third"), QStringLiteral("Alpha returns in a new note."));

    auto firstStore = std::make_unique<DiziRedizoStore>(setup());
    auto first = open(*firstStore);
    QList<MuseumStringSet> shown;
    // Notes the records of each graph that has nodes, in order of arrival. Empty graphs are
    // skipped, so the count covers just the cached and the refreshed one.
    QObject::connect(first.get(), &DiziRedizoModel::graphChanged, [&] {
        if (!first->graph().nodes.isEmpty())
            shown.push_back(recordNodes(first->graph()));
    });
    QCoro::waitFor(first->refresh());
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.first(), (MuseumStringSet { "First", "Second" })) << "the cached index first";
    EXPECT_EQ(shown.last(), (MuseumStringSet { "First", "Second", "Third" }));
    EXPECT_FALSE(first->loading());
    EXPECT_FALSE(first->refreshing());

    // Rename Alpha, then take it back.
    MuseumKeyword renamed = first->snapshot().rules.keywords.first();
    renamed.name = QStringLiteral("Alef");
    QCoro::waitFor(first->change(MuseumRulesEdits::saveKeyword(renamed)));
    ASSERT_FALSE(first->error());
    // Saving a keyword puts it at the end of the list, so the renamed one is looked for last:
    // Alpha, Beta becomes Beta, Alef.
    EXPECT_TRUE(
        MuseumRulesFile::decode(readFile(rulesPath()))->keywords.last().name == QStringLiteral("Alef"));
    QCoro::waitFor(first->undo());
    ASSERT_FALSE(first->error());
    EXPECT_TRUE(first->undoRules().isEmpty());
    const MuseumRules undone = first->snapshot().rules;

    // The user drags a node, then closes the page.
    MuseumWorkspace dragged = first->workspace();
    dragged.positions[QStringLiteral("k:beta")] = MuseumPoint { 321, -123 };
    first->saveWorkspace(dragged);
    first->stop();
    // Read after stop(), so these are the positions the closed page ended with.
    const MuseumPositions positions = first->workspace().positions;
    // The answer comes after the work the store already had, so the dragged position is on disk
    // before the store is destroyed.
    QCoro::waitFor(firstStore->sourceReloadCount());
    first.reset();
    firstStore.reset();

    auto secondStore = std::make_unique<DiziRedizoStore>(setup());
    auto second = open(*secondStore);
    QCoro::waitFor(second->refresh());
    ASSERT_EQ(recordNodes(second->graph()), (MuseumStringSet { "First", "Second", "Third" }));
    for (const MuseumGraphNode& node : second->graph().nodes) {
        ASSERT_TRUE(positions.contains(node.id)) << node.id.toStdString();
        EXPECT_EQ(second->workspace().positions.at(node.id), positions.at(node.id)) << node.id.toStdString();
    }
    // The loop compares two sessions with each other and would also pass if the drag had been lost
    // before the first one closed. The literal point rules that out.
    EXPECT_EQ(second->workspace().positions.at(QStringLiteral("k:beta")), (MuseumPoint { 321, -123 }));
    const auto onDisk = MuseumRulesFile::decode(readFile(rulesPath()));
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(*onDisk, undone);
    EXPECT_EQ(second->snapshot().rules, undone);
    second->stop();
    QCoro::waitFor(secondStore->sourceReloadCount());
}

} // namespace
} // namespace velmora::test
