/*
 * Checks the values a run works out from its own fields: the share of the text that a set of
 * windows accounts for, the total of dropped candidates, and the digest naming an endpoint. Most
 * of the checks build a fresh run, fill in its windows or counts and compare the result, so no
 * repository is involved. The weight lies on the edges, where the total is zero, an id is unknown
 * or a number is out of order.
 */
#include "AnalysisTestSupport.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"

namespace velmora {
namespace {

struct FractionCase {
    const char* name;
    // The position in the list decides the id, so the first pair becomes W0001.
    QList<std::pair<qint64, qint64>> cores; // start, end of W0001, W0002, ...
    QSet<QString> ids;
    double expected;
};

// The result is the summed core lengths of the named windows over those of all windows. For W0002
// among cores of 100, 300 and 600 characters that is 300 / 1000 = 0.3. When the total is zero
// there is nothing to divide by, and the answer is 0 without ids and 1 with any.
TEST(AnalysisRunDerivedValues, UncoveredCharacterFractionWeighsWindowsByTheirCores)
{
    // A core that ends before it starts has length 0 and takes nothing from the others. The last
    // case needs care in the subtraction, because the distance between the two ends does not fit
    // in a qint64.
    const QList<FractionCase> cases {
        { "the second of 100, 300 and 600", { { 0, 100 }, { 100, 400 }, { 400, 1000 } }, { u"W0002"_qs },
            0.3 },
        { "all of them", { { 0, 100 }, { 100, 400 }, { 400, 1000 } },
            { u"W0001"_qs, u"W0002"_qs, u"W0003"_qs }, 1.0 },
        { "no windows and no ids", {}, {}, 0.0 },
        { "no windows and an id that names none", {}, { u"W0009"_qs }, 1.0 },
        { "only empty cores and an id", { { 5, 5 } }, { u"W0001"_qs }, 1.0 },
        { "a negative core counts nothing", { { 50, 10 }, { 10, 60 } }, { u"W0001"_qs }, 0.0 },
        { "a negative core alone", { { 50, 10 } }, {}, 0.0 },
        { "ids differing in case cover nothing", { { 0, 100 }, { 100, 400 } }, { u"w0001"_qs, u"W0002 "_qs },
            0.0 },
        { "unknown ids add nothing", { { 0, 100 }, { 100, 400 } }, { u"W0002"_qs, u"W0404"_qs }, 0.75 },
        { "offsets at the ends of the integer range",
            { { std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max() } }, { u"W0001"_qs },
            1.0 },
    };
    for (const FractionCase& fraction : cases) {
        SCOPED_TRACE(fraction.name);
        LongSessionAnalysisRun run = test::freshRun();
        // The number is padded to four digits, so index 0 gives "W0001". Ids are matched exactly,
        // including case and spaces.
        for (qsizetype i = 0; i < fraction.cores.size(); ++i)
            run.windows.append(test::window(u"W%1"_qs.arg(i + 1, 4, 10, QLatin1Char('0')),
                fraction.cores[i].first, fraction.cores[i].second));
        EXPECT_DOUBLE_EQ(run.uncoveredCharacterFraction(fraction.ids), fraction.expected);
    }
}

TEST(AnalysisRunDerivedValues, AWindowListedTwiceCountsTwice)
{
    LongSessionAnalysisRun run = test::freshRun();
    run.windows = { test::window(u"W0001"_qs, 0, 100), test::window(u"W0002"_qs, 100, 200),
        test::window(u"W0001"_qs, 0, 100) };
    // Both entries count above and below the line, giving 200 / 300. Removing duplicates first
    // would give 100 / 200.
    EXPECT_DOUBLE_EQ(run.uncoveredCharacterFraction({ u"W0001"_qs }), 200.0 / 300.0);
}

// No map and an empty map both add up to 0, so callers need not check which one a run has.
TEST(AnalysisRunDerivedValues, DroppedCandidateTotalAddsTheCountsOfEveryWindow)
{
    LongSessionAnalysisRun run = test::freshRun();
    EXPECT_EQ(run.droppedCandidateTotal(), 0);
    run.droppedCandidateCounts = std::map<QString, qint64> {};
    EXPECT_EQ(run.droppedCandidateTotal(), 0);
    run.setDroppedCandidateCount(u"W0001"_qs, 2);
    run.setDroppedCandidateCount(u"W0002"_qs, 3);
    EXPECT_EQ(run.droppedCandidateTotal(), 5);
    // A count below 1 takes the window out instead of storing it.
    run.setDroppedCandidateCount(u"W0001"_qs, 0);
    run.setDroppedCandidateCount(u"W0003"_qs, -4);
    EXPECT_EQ(run.droppedCandidateTotal(), 3);
    EXPECT_EQ(*run.droppedCandidateCounts, (std::map<QString, qint64> { { u"W0002"_qs, 3 } }));
    // Taking a window out of a run that has no counts must not leave an empty map behind, since an
    // absent map and an empty one are different states of the record.
    LongSessionAnalysisRun untouched = test::freshRun();
    untouched.setDroppedCandidateCount(u"W0001"_qs, 0);
    EXPECT_FALSE(untouched.droppedCandidateCounts.has_value());
}

TEST(AnalysisRunDerivedValues, TheEndpointDigestCoversSchemeHostAndPortOnly)
{
    // Hashes the expected plain text, so each check spells out exactly which parts of the address
    // go into the digest. Path and query are left out: endpoints that differ only there share a
    // digest.
    const auto digest
        = [](const char* text) { return LongSessionStableSHA256::hexDigest(QString::fromUtf8(text)); };
    EXPECT_EQ(LongSessionAnalysisRun::endpointSHA256For(QUrl(u"http://127.0.0.1:11434/v1"_qs)),
        digest("http://127.0.0.1:11434"));
    // A port the URL does not name is written as 0, not as the scheme's default.
    EXPECT_EQ(LongSessionAnalysisRun::endpointSHA256For(QUrl(u"https://api.example.com/v1?x=1"_qs)),
        digest("https://api.example.com:0"));
    // An empty URL still gives a digest, made of the separators and port 0, and is not treated as
    // an error.
    EXPECT_EQ(LongSessionAnalysisRun::endpointSHA256For(QUrl()), digest("://:0"));
}

} // namespace
} // namespace velmora
