/*
 * Checks a search for spans of text that sound like a given term but are written differently.
 * Small lexicons fix the phones, and an index made from terms and lexicon turns a text into
 * candidates with a range, a target and a distance of 0 or 1. Fixed cases pin down single rules;
 * the last test compares the index on random text with scanEveryReading, which spells the same
 * rules out. A change of rule in the index therefore needs the same change there.
 */
#include "VelmoraTrovik/correction/ASRPhoneticCandidateIndex.h"

#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace velmora {
namespace {

using Index = ASRPhoneticCandidateIndex;
using Term = ContextualASRCorrection::Term;

// The entries are chosen by distance: KAT sounds like CAT, CUT is one phone off, REED equals READ,
// and BELMORA differs from VELMORA only in its first phone. The digits mark stress and play no
// part in the comparison.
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
    // Becomes part of the test's name, so it has to be unique and made of ASCII letters, digits
    // and underscores.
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

// One differing phone or syllable is accepted only from a length of four: belmora has 7 phones and
// passes with distance 1, cut against cat has 3 and fails; three Han characters with one syllable
// off fail, four pass. A span equal to the term except for case is no candidate. At one location
// the longer span comes first, so red book stands before read.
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
    // A single cat would give a reading, so here the number of terms is what empties the index.
    for (int i = 0; i < 601; ++i)
        many.append(Term { u"cat"_qs, {} });
    // In the third list the 65-letter term takes the valid cat down with it. The last list holds
    // terms that get no reading one by one: a single Han character, Han mixed with Latin, five
    // words, a digit, a hyphen, a line break.
    const QList<QList<Term>> termLists { {}, many, { Term { u"cat"_qs, {} }, Term { QString(65, u'a'), {} } },
        terms({ u"\u4E2D"_qs, u"\u4E2Dcat"_qs, u"red red red red red"_qs, u"cat9"_qs, u"red-book"_qs,
            u"red\nbook"_qs }) };
    for (const QList<Term>& list : termLists)
        EXPECT_TRUE(Index(list, fixtureLexicon()).readings().isEmpty());
    EXPECT_TRUE(Index(terms({ u"cat"_qs }), ASRPronunciationLexicon::unavailable()).readings().isEmpty());
    const Index index(terms({ u"cat"_qs }), fixtureLexicon());
    // The kat at the end would match in a shorter text; past the length limit the result equals a
    // default-built one.
    EXPECT_EQ(index.search(QString(20001, u' ') + u"kat"_qs), Index::SearchResult {});
}

TEST(ASRPhoneticCandidateIndexTest, StaticPronunciationsReplaceTheDictionary)
{
    // Trovik isn't in the lexicon, so its one reading can come only from the phones given here.
    // They are stored in lower case and without stress digits: OW1 becomes ow.
    const Index index({ Term { u"Trovik"_qs, { { u"T"_qs, u"R"_qs, u"OW1"_qs, u"V"_qs, u"IH0"_qs, u"K"_qs } } } },
        fixtureLexicon());
    ASSERT_EQ(index.readings().size(), 1);
    EXPECT_EQ(index.readings().front().phones, (QStringList { u"t"_qs, u"r"_qs, u"ow"_qs, u"v"_qs, u"ih"_qs, u"k"_qs }));
    EXPECT_TRUE(index.candidates(u"a cat"_qs).isEmpty());
}

TEST(ASRPhoneticCandidateIndexTest, CandidateLimitDiscardsEverything)
{
    const Index index(terms({ u"\u6570\u636E"_qs }), fixtureLexicon());
    // Each pair sounds like the term and yields one candidate, while the window across two pairs
    // has the syllables swapped and yields none. So 5000 pairs give 5000 candidates, and one more
    // pair raises the flag and drops all of them, not just the last.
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
    // The result is 0, 1 or nullopt for anything further apart, and the unit is a whole phone, not
    // a letter. Exchange, removal and insertion count 1 each. In the last line no single edit
    // turns a b c into b a.
    const QStringList abc { u"a"_qs, u"b"_qs, u"c"_qs };
    EXPECT_EQ(Index::oneEditDistance(abc, abc), 0);
    EXPECT_EQ(Index::oneEditDistance(abc, { u"a"_qs, u"x"_qs, u"c"_qs }), 1);
    EXPECT_EQ(Index::oneEditDistance(abc, { u"a"_qs, u"c"_qs }), 1);
    EXPECT_EQ(Index::oneEditDistance({ u"b"_qs, u"c"_qs }, abc), 1);
    EXPECT_EQ(Index::oneEditDistance(abc, { u"x"_qs, u"b"_qs, u"y"_qs }), std::nullopt);
    EXPECT_EQ(Index::oneEditDistance(abc, { u"a"_qs }), std::nullopt);
    EXPECT_EQ(Index::oneEditDistance(abc, { u"b"_qs, u"a"_qs }), std::nullopt);
}

// The index answers from hashed phone buckets and readings reused across
// windows; a plain scan of every reading over every window must agree.
const ASRPronunciationLexicon& variedLexicon()
{
    // The numbered entries add further readings to a word. By its first entry vary sounds exactly
    // like very, by others it's one phone off, which is why the scan below has to keep the
    // smallest distance for a target.
    static const ASRPronunciationLexicon lexicon(u"VELMORA V EH1 L M AO0 R AH0\nBELMORA B EH1 L M AO0 R AH0\n"
                                                 u"CAT K AE1 T\nKAT K AE1 T\nCUT K AH1 T\nRED R EH1 D\n"
                                                 u"READ R IY1 D\nREAD(2) R EH1 D\nREED R IY1 D\nBOOK B UH1 K\n"
                                                 u"LIVE L IH1 V\nLIVE(2) L AY1 V\nDATA D EY1 T AH0\nDATA(2) D AE1 T AH0\n"
                                                 u"THE DH AH0\nTHE(2) DH IY0\nA AH0\nA(2) EY1\nGET G EH1 T\nGIT G IH1 T\n"
                                                 u"IT IH1 T\nDON'T D OW1 N T\nDONE D AH1 N\nTOMATO T AH0 M EY1 T OW2\n"
                                                 u"TOMATO(2) T AH0 M AA1 T OW2\nVARY V EH1 R IY0\nVARY(2) V AE1 R IY0\n"
                                                 u"VARY(3) V EY1 R IY0\nVARY(4) V AH1 R IY0\nVARY(5) V ER1 IY0\n"
                                                 u"VARY(6) V IH1 R IY0\nVERY V EH1 R IY0\n"_qs);
    return lexicon;
}

// White space that may stand inside a phrase, which excludes line breaks: U+000A to U+000D,
// U+0085, U+2028 and U+2029. Only the first scalar is looked at, so a blank with a combining
// accent on it still counts.
bool isBlankCharacter(QStringView c)
{
    const char32_t first = UnicodeProperties::firstScalar(c);
    return UnicodeProperties::isWhiteSpace(first) && !(first >= 0x0A && first <= 0x0D) && first != 0x85
        && first != 0x2028 && first != 0x2029;
}

// Every window the search considers in text made of ASCII words (inner
// apostrophes only), Han runs, white space and punctuation, matched against
// every reading one by one.
QList<Index::Candidate> scanEveryReading(const Index& index, const QString& text)
{
    using Lexicon = ASRPronunciationLexicon;
    // One bound more than there are characters: character i runs from bounds[i] to bounds[i + 1].
    // Positions below count graphemes and become UTF-16 offsets through this list.
    const QList<qsizetype> bounds = Graphemes::boundaries(text);
    const qsizetype count = bounds.size() - 1;
    auto character = [&](qsizetype i) { return QStringView(text).mid(bounds[i], bounds[i + 1] - bounds[i]); };
    QList<Index::Candidate> found;
    auto match = [&](qsizetype start, qsizetype end, bool chinese, const QList<QStringList>& pronunciations) {
        const QString source = text.mid(bounds[start], bounds[end] - bounds[start]);
        std::map<QString, int, CodePointOrder> best;
        for (const QStringList& pronunciation : pronunciations) {
            const std::optional<QStringList> phones = Lexicon::indexReading(pronunciation);
            if (!phones)
                continue;
            for (const Index::Reading& reading : index.readings()) {
                // Skips readings of the other script, targets the window already spells out, and
                // Han terms with another number of characters.
                if (reading.hanCount.has_value() != chinese || reading.normalizedTarget == Index::normalizedText(source)
                    || (reading.hanCount && *reading.hanCount != end - start))
                    continue;
                const std::optional<int> distance = Index::oneEditDistance(*phones, reading.phones);
                // The length of the longer side must reach four times the distance. An exact match
                // passes at any length; cut against cat gives 3 < 4 and is dropped.
                if (!distance || std::max(phones->size(), reading.phones.size()) < 4 * *distance)
                    continue;
                const auto [it, inserted] = best.emplace(reading.target, *distance);
                if (!inserted)
                    it->second = std::min(it->second, *distance);
            }
        }
        for (const auto& [target, distance] : best)
            found.append(Index::Candidate { { bounds[start], bounds[end] - bounds[start] }, source, target, distance });
    };

    std::vector<std::pair<qsizetype, qsizetype>> words;
    for (qsizetype i = 0; i < count;) {
        if (Lexicon::isHan(character(i))) {
            qsizetype a = i;
            while (a < count && Lexicon::isHan(character(a)))
                ++a;
            // The whole run is read at once and the windows are cut from that reading, so a
            // character with several readings is read in its context. Cutting by position relies
            // on one syllable per character.
            const QList<QStringList> run = index.lexicon().pronunciations(text.mid(bounds[i], bounds[a] - bounds[i]));
            for (qsizetype b = i; !run.isEmpty() && b < a; ++b)
                for (const qsizetype length : index.chineseWindowLengths())
                    if (b + length <= a)
                        match(b, b + length, true, { run.front().mid(b - i, length) });
            i = a;
        } else if (Lexicon::isASCIILetter(character(i))) {
            qsizetype j = i;
            // An apostrophe belongs to the word only with a letter behind it: don't is one word, a
            // closing quote ends it.
            while (j < count
                && (Lexicon::isASCIILetter(character(j))
                    || (j + 1 < count && Lexicon::isASCIILetter(character(j + 1))
                        && (character(j) == u"'" || character(j) == u"\u2019"))))
                ++j;
            words.emplace_back(i, j);
            i = j;
        } else {
            ++i;
        }
    }
    for (size_t w = 0; w < words.size(); ++w) {
        for (size_t last = w; last < words.size() && last < w + 4; ++last) {
            // Only the newest gap needs a look, as the earlier ones passed with the shorter
            // windows. A gap with anything but blanks also ends all longer windows from this word.
            if (last > w) {
                const qsizetype gapStart = words[last - 1].second;
                const qsizetype gapEnd = words[last].first;
                bool blanks = gapEnd > gapStart;
                for (qsizetype k = gapStart; k < gapEnd && blanks; ++k)
                    blanks = isBlankCharacter(character(k));
                if (!blanks)
                    break;
            }
            const qsizetype start = words[w].first;
            const qsizetype end = words[last].second;
            match(start, end, false, index.lexicon().pronunciations(text.mid(bounds[start], bounds[end] - bounds[start])));
        }
    }
    // The order the index has to deliver, since the results are compared position by position: by
    // location, longer first, then target by code point.
    std::stable_sort(found.begin(), found.end(), [](const Index::Candidate& a, const Index::Candidate& b) {
        if (a.range.location != b.range.location)
            return a.range.location < b.range.location;
        if (a.range.length != b.range.length)
            return a.range.length > b.range.length;
        return CodePointOrder::compare(a.target, b.target) < 0;
    });
    return found;
}

TEST(ASRPhoneticCandidateIndexTest, SearchAgreesWithAScanOfEveryReading)
{
    const Index index(terms({ u"Velmora"_qs, u"cat"_qs, u"red book"_qs, u"read"_qs, u"live data"_qs, u"the cat"_qs,
                          u"tomato"_qs, u"get it"_qs, u"very"_qs, u"don't"_qs, u"\u6570\u636E"_qs,
                          u"\u5317\u4EAC\u5E02"_qs, u"\u673A\u5668\u5B66\u4E60"_qs, u"\u8BED\u97F3\u8BC6\u522B"_qs,
                          u"\u91CD\u5E86"_qs }),
        variedLexicon());
    // With an empty index both searches would find nothing and agree without proving anything.
    ASSERT_FALSE(index.readings().isEmpty());
    const std::vector<QString> words { u"velmora"_qs, u"Belmora"_qs, u"BELMORA"_qs, u"kat"_qs, u"cut"_qs, u"cat"_qs,
        u"reed"_qs, u"Read"_qs, u"red"_qs, u"book"_qs, u"live"_qs, u"data"_qs, u"the"_qs, u"a"_qs, u"git"_qs,
        u"it"_qs, u"get"_qs, u"done"_qs, u"don't"_qs, u"don\u2019t"_qs, u"tomato"_qs, u"vary"_qs, u"very"_qs,
        u"zorb"_qs };
    // Homophones and near misses of the Chinese terms, a polyphone, and
    // characters the transform may have no reading for.
    const std::vector<QString> han { u"\u4E66"_qs, u"\u5C40"_qs, u"\u6570"_qs, u"\u636E"_qs, u"\u6811"_qs,
        u"\u5C45"_qs, u"\u5317"_qs, u"\u4EAC"_qs, u"\u57CE"_qs, u"\u5E02"_qs, u"\u4E8B"_qs, u"\u673A"_qs,
        u"\u5668"_qs, u"\u5B66"_qs, u"\u5BB6"_qs, u"\u4E60"_qs, u"\u8BED"_qs, u"\u97F3"_qs, u"\u9884"_qs,
        u"\u8BC6"_qs, u"\u522B"_qs, u"\u91CD"_qs, u"\u5E86"_qs, u"\u866B"_qs, u"\U00020021"_qs, u"\u9FFF"_qs };
    // Runs that sound like (or almost like) a Chinese term.
    const std::vector<QString> hanWords { u"\u4E66\u5C40"_qs, u"\u6811\u5C45"_qs, u"\u5317\u4EAC\u57CE"_qs,
        u"\u5317\u4EAC\u4E8B"_qs, u"\u673A\u5668\u5B66\u5BB6"_qs, u"\u8BED\u97F3\u8BC6\u522B"_qs,
        u"\u9884\u97F3\u8BC6\u522B"_qs, u"\u866B\u5E86"_qs, u"\u6570\u636E"_qs };
    // The plain blank is listed three times to come up more often, so that phrases form. Tab,
    // double and ideographic blanks keep a phrase together too; a line break, punctuation or the
    // emoji splits it.
    const std::vector<QString> separators { u" "_qs, u" "_qs, u" "_qs, u"  "_qs, u"\t"_qs, u"\u3000"_qs,
        u" \u0301"_qs, u"\n"_qs, u"\uFF0C"_qs, u". "_qs, u"\U0001F600"_qs, u""_qs };
    // The fixed seed repeats the same texts on every run with the same standard library; the
    // distributions may give other numbers in another one.
    std::mt19937 random(8);
    auto pick = [&](const std::vector<QString>& from) {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
    };
    qsizetype english = 0;
    qsizetype chinese = 0;
    for (int round = 0; round < 25; ++round) {
        QString text;
        for (int token = 0; token < 60; ++token) {
            const int kind = std::uniform_int_distribution<int>(0, 5)(random);
            if (kind == 0) {
                for (int k = std::uniform_int_distribution<int>(1, 6)(random); k > 0; --k)
                    text += pick(han);
            } else if (kind == 1) {
                text += pick(hanWords);
            } else {
                text += pick(words);
            }
            // Words always part; Han may run straight into the next token.
            QString separator = pick(separators);
            // Without the blank, cat and kat would run together into catkat, a single word the
            // lexicon doesn't know.
            if (separator.isEmpty() && !text.isEmpty() && text.back().unicode() < 0x80)
                separator = u" "_qs;
            text += separator;
        }
        const Index::SearchResult result = index.search(text);
        // Beyond the limit the candidates are emptied, and a comparison with the scan would mean
        // nothing.
        ASSERT_FALSE(result.didExceedLimit);
        const QList<Index::Candidate> expected = scanEveryReading(index, text);
        ASSERT_EQ(result.candidates.size(), expected.size()) << text.toStdString();
        for (qsizetype i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(result.candidates[i], expected[i]) << i << " in " << text.toStdString();
            ++(expected[i].source.front().unicode() < 0x80 ? english : chinese);
        }
    }
    // The fixture must give both searches plenty to agree on.
    EXPECT_GT(english, 100);
    EXPECT_GT(chinese, 100);
}

} // namespace
} // namespace velmora
