#include "VelmoraTrovik/correction/ASRPhoneticCandidateIndex.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Index = ASRPhoneticCandidateIndex;
using Term = ContextualASRCorrection::Term;

const ASRPronunciationLexicon& fixtureLexicon()
{
    static const ASRPronunciationLexicon lexicon(u"VELMORA V EH1 L M AO0 R AH0\nBELMORA B EH1 L M AO0 R AH0\n"
                                                 u"CAT K AE1 T\nKAT K AE1 T\nCUT K AH1 T\nRED R EH1 D\nREAD R IY1 D\n"
                                                 u"REED R IY1 D\nBOOK B UH1 K\nBIT B IH1 T\n"_qs);
    return lexicon;
}

QList<Term> terms(std::initializer_list<QString> texts)
{
    QList<Term> list;
    for (const QString& text : texts)
        list.append(Term { text, {} });
    return list;
}

struct Found {
    qint64 location;
    qint64 length;
    QString target;
    int distance;
};

struct SearchCase {
    const char* name;
    QList<Term> terms;
    QString text;
    std::vector<Found> expected;
};

class PhoneticSearchTest : public testing::TestWithParam<SearchCase> { };

TEST_P(PhoneticSearchTest, FindsExactlyTheSoundAlikeSpans)
{
    const SearchCase& c = GetParam();
    const Index index(c.terms, fixtureLexicon());
    const Index::SearchResult result = index.search(c.text);
    EXPECT_FALSE(result.didExceedLimit);
    std::vector<Found> found;
    for (const Index::Candidate& candidate : result.candidates) {
        EXPECT_EQ(candidate.source, c.text.mid(candidate.range.location, candidate.range.length));
        found.push_back({ candidate.range.location, candidate.range.length, candidate.target, candidate.distance });
    }
    ASSERT_EQ(found.size(), c.expected.size());
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].location, c.expected[i].location) << i;
        EXPECT_EQ(found[i].length, c.expected[i].length) << i;
        EXPECT_EQ(found[i].target, c.expected[i].target) << i;
        EXPECT_EQ(found[i].distance, c.expected[i].distance) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PhoneticSearchTest,
    testing::Values(
        SearchCase { "englishOnePhoneAway", terms({ u"Velmora"_qs }), u"open belmora now"_qs,
            { { 5, 7, u"Velmora"_qs, 1 } } },
        SearchCase { "shortWordsNeedExactPhones", terms({ u"cat"_qs }), u"a cut and a kat"_qs,
            { { 12, 3, u"cat"_qs, 0 } } },
        SearchCase { "termAsWrittenIsNoCandidate", terms({ u"Velmora"_qs }), u"VELMORA"_qs, {} },
        SearchCase { "gluedToLatinOrDigitOrUnderscore", terms({ u"cat"_qs }), u"xkat kat9 kat_ abc_kat"_qs, {} },
        SearchCase { "betweenHanIsSearched", terms({ u"cat"_qs }), u"\u4E2Dkat\u6587"_qs, { { 1, 3, u"cat"_qs, 0 } } },
        SearchCase { "emojiShiftsByTwoUnits", terms({ u"cat"_qs }), u"\U0001F600 kat"_qs, { { 3, 3, u"cat"_qs, 0 } } },
        SearchCase { "phraseBeforeItsFirstWord", terms({ u"red book"_qs, u"read"_qs }), u"reed book"_qs,
            { { 0, 9, u"red book"_qs, 1 }, { 0, 4, u"read"_qs, 0 } } },
        SearchCase { "lineBreakSplitsPhrases", terms({ u"red book"_qs, u"read"_qs }), u"reed\nbook"_qs,
            { { 0, 4, u"read"_qs, 0 } } },
        SearchCase { "hanHomophone", terms({ u"\u6570\u636E"_qs }), u"\u770B\u4E66\u5C40"_qs,
            { { 1, 2, u"\u6570\u636E"_qs, 0 } } },
        SearchCase { "threeHanOneSyllableOff", terms({ u"\u5317\u4EAC\u5E02"_qs }), u"\u5317\u4EAC\u57CE"_qs, {} },
        SearchCase { "fourHanOneSyllableOff", terms({ u"\u673A\u5668\u5B66\u4E60"_qs }),
            u"\u673A\u5668\u5B66\u5BB6"_qs, { { 0, 4, u"\u673A\u5668\u5B66\u4E60"_qs, 1 } } }),
    [](const testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

TEST(ASRPhoneticCandidateIndexTest, UnusableInputsGiveAnEmptyIndex)
{
    QList<Term> many;
    for (int i = 0; i < 601; ++i)
        many.append(Term { u"cat"_qs, {} });
    const QList<QList<Term>> termLists { {}, many, { Term { u"cat"_qs, {} }, Term { QString(65, u'a'), {} } },
        terms({ u"\u4E2D"_qs, u"\u4E2Dcat"_qs, u"red red red red red"_qs, u"cat9"_qs, u"red-book"_qs,
            u"red\nbook"_qs }) };
    for (const QList<Term>& list : termLists)
        EXPECT_TRUE(Index(list, fixtureLexicon()).readings().isEmpty());
    EXPECT_TRUE(Index(terms({ u"cat"_qs }), ASRPronunciationLexicon::unavailable()).readings().isEmpty());
    const Index index(terms({ u"cat"_qs }), fixtureLexicon());
    EXPECT_EQ(index.search(QString(20001, u' ') + u"kat"_qs), Index::SearchResult {});
}

TEST(ASRPhoneticCandidateIndexTest, StaticPronunciationsReplaceTheDictionary)
{
    const Index index({ Term { u"Trovik"_qs, { { u"T"_qs, u"R"_qs, u"OW1"_qs, u"V"_qs, u"IH0"_qs, u"K"_qs } } } },
        fixtureLexicon());
    ASSERT_EQ(index.readings().size(), 1);
    EXPECT_EQ(index.readings().front().phones, (QStringList { u"t"_qs, u"r"_qs, u"ow"_qs, u"v"_qs, u"ih"_qs, u"k"_qs }));
    EXPECT_TRUE(index.candidates(u"a cat"_qs).isEmpty());
}

TEST(ASRPhoneticCandidateIndexTest, CandidateLimitDiscardsEverything)
{
    const Index index(terms({ u"\u6570\u636E"_qs }), fixtureLexicon());
    const QString pair = u"\u4E66\u5C40"_qs;
    const Index::SearchResult exact = index.search(pair.repeated(5000));
    EXPECT_FALSE(exact.didExceedLimit);
    EXPECT_EQ(exact.candidates.size(), 5000);
    const Index::SearchResult over = index.search(pair.repeated(5001));
    EXPECT_TRUE(over.didExceedLimit);
    EXPECT_TRUE(over.candidates.isEmpty());
}

TEST(ASRPhoneticCandidateIndexTest, OneEditDistance)
{
    const QStringList abc { u"a"_qs, u"b"_qs, u"c"_qs };
    EXPECT_EQ(Index::oneEditDistance(abc, abc), 0);
    EXPECT_EQ(Index::oneEditDistance(abc, { u"a"_qs, u"x"_qs, u"c"_qs }), 1);
    EXPECT_EQ(Index::oneEditDistance(abc, { u"a"_qs, u"c"_qs }), 1);
    EXPECT_EQ(Index::oneEditDistance({ u"b"_qs, u"c"_qs }, abc), 1);
    EXPECT_EQ(Index::oneEditDistance(abc, { u"x"_qs, u"b"_qs, u"y"_qs }), std::nullopt);
    EXPECT_EQ(Index::oneEditDistance(abc, { u"a"_qs }), std::nullopt);
    EXPECT_EQ(Index::oneEditDistance(abc, { u"b"_qs, u"a"_qs }), std::nullopt);
}

} // namespace
} // namespace velmora
