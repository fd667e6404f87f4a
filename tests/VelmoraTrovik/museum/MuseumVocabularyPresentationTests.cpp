/*
 * Feeds hand-made snapshots to the vocabulary presentation and reads back its rows. Rules supply
 * the keywords and exclusions, topics supply the counts, and the presentation sorts them into
 * lists picked by number: 0 enabled, 1 candidates, 2 switched off. A search then narrows one list.
 * Order is compared through ids alone, so a failure shows the sequence and not whole rows.
 */
#include "VelmoraTrovik/museum/keywords/MuseumVocabularyPresentation.h"

#include "MuseumTestSupport.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using museumtest::kw;

// Gives one excerpt for each count, with ids r0, r1 and so on, and marks the first `excludedCount`
// of them as excluded.
MuseumTopic topic(const MuseumKeyword& keyword, QList<int> counts, int excludedCount = 0)
{
    MuseumTopic result;
    result.keyword = keyword;
    int index = 0;
    for (int count : counts) {
        MuseumExcerpt excerpt;
        excerpt.source.id = QStringLiteral("r%1").arg(index);
        excerpt.count = count;
        excerpt.excluded = index < excludedCount;
        result.excerpts.append(excerpt);
        ++index;
    }
    return result;
}

// Sets the review flag, which makes the keyword a candidate even when it is enabled.
MuseumKeyword scoredCandidate(const QString& id, std::optional<double> score, bool enabled = false)
{
    MuseumKeyword keyword = kw(id, id, {}, enabled, true);
    keyword.discoveryScore = score;
    return keyword;
}

QStringList ids(const QList<MuseumVocabularyRow>& rows)
{
    QStringList result;
    for (const MuseumVocabularyRow& row : rows)
        result.append(row.keyword.id);
    return result;
}

TEST(MuseumVocabularyPresentationTest, RowsCarryCountsAndSortByList)
{
    MuseumSnapshot snapshot;
    const MuseumKeyword none = kw("none", "Zeta", {}, true);
    const MuseumKeyword zero = kw("zero", "Alpha", {}, true);
    const MuseumKeyword many = kw("many", "Omega", {}, true);
    const MuseumKeyword few = kw("few", "Beta", {}, true);
    // Listed out of order on purpose of the sort: candidates go by score, 5.0 before 1.0 before
    // none, and the switched-off ones by name, Another before Off.
    snapshot.rules.keywords = { none, zero, kw("off", "Off", {}, false), many, scoredCandidate("low", 1.0),
        scoredCandidate("unscored", std::nullopt), scoredCandidate("high", 5.0, true), few,
        kw("off2", "Another", {}, false) };
    snapshot.rules.excludedRecords["many"] = { "r0" };
    snapshot.rules.excludedRecords["few"] = {};
    snapshot.topics = { topic(zero, {}), topic(many, { 2, 3, 4 }, 1), topic(few, { 1 }) };

    const MuseumVocabularyPresentation presentation(snapshot);
    // Occurrences first; a keyword without a topic ties with a zero count
    // and keeps the rules' order against it, names decide the rest.
    EXPECT_EQ(ids(presentation.rows()),
        (QStringList { "many", "few", "none", "zero", "high", "low", "unscored", "off2", "off" }));
    const MuseumVocabularyRow& noTopic = presentation.rows()[2];
    // No topic means an unknown count, kept apart from a count of 0; the number of records is
    // still 0.
    EXPECT_EQ(noTopic.occurrences, std::nullopt);
    EXPECT_EQ(noTopic.records, 0);
    const MuseumVocabularyRow& manyRow = presentation.rows()[0];
    // r0 is excluded, which leaves 3 + 4 = 7 occurrences in two records.
    EXPECT_EQ(manyRow.occurrences, 7);
    EXPECT_EQ(manyRow.records, 2);
    EXPECT_TRUE(manyRow.hasExclusions);
    EXPECT_FALSE(presentation.rows()[1].hasExclusions);

    // A search that is empty or made of blanks filters nothing.
    EXPECT_EQ(ids(presentation.filtered(0, u"")), (QStringList { "many", "few", "none", "zero" }));
    // A pending keyword is a candidate whatever `enabled` says.
    EXPECT_EQ(ids(presentation.filtered(1, u"  ")), (QStringList { "high", "low", "unscored" }));
    EXPECT_EQ(ids(presentation.filtered(2, u"\n")), (QStringList { "off2", "off" }));
    // A list number outside 0 to 2 gives no rows.
    EXPECT_TRUE(presentation.filtered(3, u"").isEmpty());
    EXPECT_TRUE(presentation.filtered(-1, u"").isEmpty());

    // The score plays no part outside the candidates.
    MuseumSnapshot enabledOnly;
    MuseumKeyword scoredLow = kw("b", "B", {}, true);
    scoredLow.discoveryScore = 1;
    MuseumKeyword scoredHigh = kw("a", "A", {}, true);
    scoredHigh.discoveryScore = 9;
    enabledOnly.rules.keywords = { scoredLow, scoredHigh };
    EXPECT_EQ(ids(MuseumVocabularyPresentation(enabledOnly).rows()), (QStringList { "a", "b" }));
}

TEST(MuseumVocabularyPresentationTest, SearchFoldsCaseWidthAndScriptGaps)
{
    MuseumSnapshot snapshot;
    snapshot.rules.keywords
        = { kw("ai", "AI助手", { "Café" }, true), kw("ml", "Machine Learning", { "深度 学习" }, true),
              kw("spaced", "GPT 模型", {}, true), kw("end", "abc", { "def" }, true) };
    const MuseumVocabularyPresentation presentation(snapshot);
    struct Case {
        QString search;
        QStringList expected;
    };
    // Blanks between scripts don't matter either way: ai 助手 finds AI助手 and gpt模型 finds GPT 模型.
    // Accents do, so cafe misses Café. cdef would need the name abc and its alias def run
    // together, and they are searched apart. With no topics the names set the order, and capitals
    // go before the small a of abc.
    const Case cases[] = {
        { "machine", { "ml" } },
        { "ＭＡＣＨＩＮＥ", { "ml" } },
        { "ai 助手", { "ai" } },
        { "  AI助手 ", { "ai" } },
        { "gpt模型", { "spaced" } },
        { "café", { "ai" } },
        { "CAFÉ", { "ai" } },
        { "cafe", {} },
        { "深度 学习", { "ml" } },
        { "cdef", {} },
        { "c", { "ai", "ml", "end" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(presentation.filtered(0, c.search)), c.expected) << c.search.toStdString();
}

TEST(MuseumVocabularyPresentationTest, EachPresentationHasItsOwnID)
{
    MuseumSnapshot snapshot;
    snapshot.rules.keywords = { kw("a", "A", {}, true) };
    const MuseumVocabularyPresentation first(snapshot);
    const MuseumVocabularyPresentation second(snapshot);
    // Same snapshot, equal rows, yet different ids: an id stands for one built presentation and
    // not for its content.
    EXPECT_EQ(first.rows(), second.rows());
    EXPECT_NE(first.id(), second.id());
    EXPECT_FALSE(first.id().isNull());
}

} // namespace
} // namespace velmora
