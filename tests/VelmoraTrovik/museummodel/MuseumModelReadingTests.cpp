/*
 * Covers reading the cards of an open keyword and searching the text of the records. Selecting a
 * keyword node opens its reading, and prepareReading() then fetches the cards and may focus one
 * through a canvas command, whose serial shows whether anything was sent. A search publishes the
 * matching record nodes as its results. Both run as tasks that can be overtaken, so several tests
 * start one, change the keyword, query or scope, and then check that the late answer is dropped.
 */
#include "MuseumModelTestSupport.h"

namespace velmora::test {
namespace {

using Command = MuseumCanvasCommand;

class MuseumModelReadingTest : public MuseumModelTest {
protected:
    // Puts the same text into the record and into its overview, so that a keyword in it gives the
    // record a node and the search has an organised text to read.
    static MuseumSource organised(
        const QString& id, const QString& overview, const QList<MuseumReadingInsight>& insights = {})
    {
        MuseumSource source = record(id, overview);
        source.overview = overview;
        source.readingInsights = insights;
        return source;
    }

    static MuseumReadingInsight insight(const QString& point, const QString& detail)
    {
        MuseumReadingInsight result;
        result.point = point;
        result.detail = detail;
        return result;
    }

    // Reads what is published without starting a search, so it shows what earlier tasks left
    // behind. The next helper runs a search of its own first.
    static QStringList resultIDsShown(const DiziRedizoModel& m)
    {
        QStringList ids;
        for (const MuseumGraphNode& node : m.semanticSearchResults())
            ids.push_back(node.id);
        return ids;
    }

    QStringList resultIDs(DiziRedizoModel& m, const QString& query)
    {
        run(m.updateSemanticSearch(query));
        QStringList ids;
        for (const MuseumGraphNode& node : m.semanticSearchResults())
            ids.push_back(node.id);
        return ids;
    }
};

TEST_F(MuseumModelReadingTest, CardsOfTheOpenKeywordFocusTheirFirstRecordOnce)
{
    DiziRedizoModel& m = loadedModel();
    m.select(QStringLiteral("k:beta"));
    const int serial = m.command().serial;
    QCoro::waitFor(m.prepareReading());
    ASSERT_EQ(m.readingCards().size(), 2);
    EXPECT_FALSE(m.readingLoading());
    // The record is taken from the cards and not named here, so the test does not depend on the
    // order in which cards are sorted.
    const QString first = m.readingCards().first().source.id;
    EXPECT_EQ(m.readingRecordID(), std::optional(first));
    // Serial + 1 means that exactly one command was sent since the selection.
    EXPECT_EQ(m.command(), (Command { Command::EnsureVisible { QStringLiteral("r:") + first }, serial + 1 }));

    // The user picks the other card; a new preparation keeps that focus and
    // sends nothing.
    const QString other = m.readingCards().last().source.id;
    m.focusReadingRecord(other, false);
    // Taken after the pick, so the comparison below covers the second preparation alone.
    const int picked = m.command().serial;
    QCoro::waitFor(m.prepareReading());
    EXPECT_EQ(m.readingRecordID(), std::optional(other));
    EXPECT_EQ(m.command().serial, picked);
}

TEST_F(MuseumModelReadingTest, CardsArrivingAfterAnotherKeywordWasOpenedAreDropped)
{
    DiziRedizoModel& m = loadedModel();
    m.select(QStringLiteral("k:alpha"));
    // Started for alpha and left pending, so its cards arrive when gamma is already open.
    auto late = m.prepareReading();
    m.select(QStringLiteral("k:gamma"));
    QCoro::waitFor(std::move(late));
    EXPECT_EQ(m.readingTopicID(), std::optional(QStringLiteral("gamma")));
    // Alpha's cards under gamma's heading would show the wrong records, so the late answer must
    // not be stored.
    EXPECT_TRUE(m.readingCards().isEmpty());
    EXPECT_TRUE(m.readingLoading()) << "the newer reading owns the flag";

    QCoro::waitFor(m.prepareReading());
    // r1 names alpha and beta but not gamma. Its card here could come only from the overtaken
    // preparation.
    EXPECT_FALSE(m.readingCards().isEmpty());
    for (const MuseumReadingCard& card : m.readingCards())
        EXPECT_NE(card.source.id, QStringLiteral("r1"));
}

TEST_F(MuseumModelReadingTest, AReadingWithoutCardsFocusesNothingAndOneWithoutATopicCloses)
{
    // Every record removed from gamma by the user.
    scripted.rules.excludedRecords[QStringLiteral("gamma")] = { QStringLiteral("r2"), QStringLiteral("r3") };
    DiziRedizoModel& m = loadedModel();
    m.select(QStringLiteral("k:gamma"));
    // The keyword still exists and has merely lost its records, so its reading stays open, but
    // there is no card to focus and the serial must not move.
    const int serial = m.command().serial;
    QCoro::waitFor(m.prepareReading());
    EXPECT_EQ(m.readingTopicID(), std::optional(QStringLiteral("gamma")));
    EXPECT_TRUE(m.readingCards().isEmpty());
    EXPECT_FALSE(m.readingRecordID());
    EXPECT_FALSE(m.readingLoading());
    EXPECT_EQ(m.command().serial, serial);

    // No keyword has this id. The preparation has to close the reading and end the loading state,
    // or the page would keep waiting for cards.
    m.select(QStringLiteral("k:unknown"));
    QCoro::waitFor(m.prepareReading());
    EXPECT_FALSE(m.readingTopicID());
    EXPECT_FALSE(m.readingLoading());
}

TEST_F(MuseumModelReadingTest, TheViewpointSearchFoldsCaseAndWidthKeepsAccentsAndJoinsScripts)
{
    MuseumSource raw = organised("raw", "alpha AI模型 ABC café deep learning roadmap");
    // This record contains the words of most queries below, yet it is in none of the expected
    // lists: raw transcripts are left out of the search.
    raw.isUnorganizedRawTranscript = true;
    scripted.sources = {
        organised("a1", "alpha: AI模型 roadmap"),
        organised("a2", "alpha notes",
            { insight(QStringLiteral("讲者认为：deep learning matters"),
                QStringLiteral("讲者认为：the team agrees. Café culture helps.")) }),
        organised("a3", "alpha ABC plan"),
        organised("a4", "alpha AI 模型 next"),
        raw,
        organised("a6", "alpha deeplearning"),
        organised("a7", "alpha café"),
    };
    DiziRedizoModel& m = loadedModel();
    struct Row {
        QString query;
        QStringList ids;
    };
    // A single letter finds nothing, although every text contains an a. Full-width ＡＢＣ and abc are
    // the same query, and CAFÉ finds café while cafe does not. A space between Latin and Chinese
    // characters is ignored, so AI 模型 and AI模型 find both a1 and a4. Between two Latin words it
    // counts, so deep learning and deeplearning find different records.
    const QList<Row> rows {
        { QStringLiteral(" a "), {} },
        { QStringLiteral("ＡＢＣ"), { "r:a3" } },
        { QStringLiteral("abc"), { "r:a3" } },
        { QStringLiteral("CAFÉ"), { "r:a2", "r:a7" } },
        { QStringLiteral("cafe"), {} },
        { QStringLiteral("AI 模型"), { "r:a1", "r:a4" } },
        { QStringLiteral("AI模型"), { "r:a1", "r:a4" } },
        { QStringLiteral("deep learning"), { "r:a2" } },
        { QStringLiteral("deeplearning"), { "r:a6" } },
        // The overview alone.
        { QStringLiteral("roadmap"), { "r:a1" } },
        // A speaker attribution is not what the record says.
        { QStringLiteral("讲者认为"), {} },
    };
    for (const Row& row : rows)
        EXPECT_EQ(resultIDs(m, row.query), row.ids) << row.query.toStdString();

    // A cancelled search leaves the previous results.
    run(m.updateSemanticSearch(QStringLiteral("abc")));
    CancellationToken cancelled;
    cancelled.cancel();
    // The token is cancelled before the search starts. Had it run, r:a1 would replace the r:a3
    // found for abc.
    run(m.updateSemanticSearch(QStringLiteral("roadmap"), cancelled));
    ASSERT_EQ(m.semanticSearchResults().size(), 1);
    EXPECT_EQ(m.semanticSearchResults().first().id, QStringLiteral("r:a3"));
}

TEST_F(MuseumModelReadingTest, TheSearchOfTheLastKeyWinsOverEarlierOnesStillRunningAndAScopeChangeDropsIt)
{
    // Enough records that the searches of the earlier keys are still on
    // their worker when the next key comes.
    scripted.sources.clear();
    // The number is padded to three digits, from s000 to s399. Every third record, beginning with
    // s000, also names beta.
    for (int index = 0; index < 400; ++index)
        scripted.sources.push_back(organised(QStringLiteral("s%1").arg(index, 3, 10, QChar(u'0')),
            QStringLiteral("alpha item %1 %2")
                .arg(index)
                .arg(index % 3 == 0 ? QStringLiteral("beta") : QString())));
    DiziRedizoModel& m = loadedModel();
    const QStringList fresh = resultIDs(m, QStringLiteral("alpha item 1"));
    ASSERT_FALSE(fresh.isEmpty());
    const QStringList other = resultIDs(m, QStringLiteral("beta"));
    ASSERT_NE(other, fresh);
    // An empty query clears the results, so what the typed keys publish next can be told from the
    // searches above.
    run(m.updateSemanticSearch(QString()));
    ASSERT_TRUE(m.semanticSearchResults().isEmpty());

    // Typed letter by letter, each key starting its search before the one
    // before ended: what is published is the last key's, as a fresh search
    // of it gives, and nothing of an earlier key lands after it.
    int publishes = 0;
    QObject::connect(&m, &DiziRedizoModel::semanticSearchResultsChanged, &m, [&] { ++publishes; });
    const QString typed = QStringLiteral("alpha item 1");
    std::vector<QCoro::Task<>> keys;
    // Twelve prefixes, from a to the full text, are all started before the first one is awaited.
    for (int length = 1; length <= typed.size(); ++length)
        keys.push_back(m.updateSemanticSearch(typed.left(length)));
    // The overtaken searches are awaited too, so a late publish by one of them would be counted.
    for (QCoro::Task<>& key : keys)
        run(std::move(key));
    // Looks at the published results directly. Searching again here would replace a wrong result
    // and hide it.
    EXPECT_EQ(resultIDsShown(m), fresh);
    EXPECT_EQ(publishes, 1) << "only the last key's results are published";

    // The records' folded texts kept for the next keys follow a new scope.
    scripted.sources.push_back(organised(QStringLiteral("s999"), QStringLiteral("alpha zeta arrives late")));
    run(m.refresh());
    EXPECT_EQ(resultIDs(m, QStringLiteral("zeta")), QStringList { QStringLiteral("r:s999") });

    // A scope change while a search runs: the results are emptied and the
    // search that read the old scope does not bring them back.
    QCoro::Task<> running = m.updateSemanticSearch(QStringLiteral("beta"));
    m.setPeriod(7);
    run(std::move(running));
    EXPECT_TRUE(m.semanticSearchResults().isEmpty());
}

TEST_F(MuseumModelReadingTest, TheSearchListsTheFirstEightRecordsWithANodeInSourceOrder)
{
    scripted.sources.clear();
    for (int index = 1; index <= 10; ++index) {
        // The second names no keyword, so it has no node.
        const QString text = index == 2 ? QStringLiteral("item without keyword")
                                        : QStringLiteral("alpha item %1").arg(index);
        scripted.sources.push_back(organised(QStringLiteral("n%1").arg(index, 2, 10, QChar(u'0')), text));
    }
    DiziRedizoModel& m = loadedModel();
    ASSERT_FALSE(nodeIDs(m.graph()).contains(QStringLiteral("r:n02")));
    // All ten records match. The second has no node and takes no place among the eight, so the
    // list runs from n01 past n02 to n09, and n10 is cut off.
    EXPECT_EQ(resultIDs(m, QStringLiteral("item")),
        (QStringList { "r:n01", "r:n03", "r:n04", "r:n05", "r:n06", "r:n07", "r:n08", "r:n09" }));

    // A scope change empties the results.
    m.setPeriod(7);
    EXPECT_TRUE(m.semanticSearchResults().isEmpty());
}

} // namespace
} // namespace velmora::test
