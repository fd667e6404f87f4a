/*
 * Checks two ways of drawing terms from text: legacyCandidates, which returns a ranked list of
 * names, and extract, which returns evidence with counts, spellings and flags. A scripted tagger
 * supplies the words and their classes in nearly all tests, so the results depend on the
 * extraction rules and not on language data. It also records the languages it was asked for, which
 * are checked after the call. The last test runs the real tagger on fixed sentences.
 */
#include "VelmoraTrovik/museum/text/MuseumKeywordDiscovery.h"
#include "VelmoraTrovik/museum/text/MuseumTextForms.h"

#include "support/ScriptedWordTagger.h"

#include "VelmoraBase/text/LexicalTagger.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Entry = ScriptedWordTagger::Entry;
constexpr auto noun = WordClass::noun;
constexpr auto verb = WordClass::verb;
constexpr auto adjective = WordClass::adjective;

TEST(MuseumLegacyCandidatesTest, ClassAndKeyTests)
{
    struct Case {
        const char* name;
        QList<Entry> entries;
        QString text;
        bool includesVerbs;
        QStringList expected;
    };
    // Words stand on lines of their own so that no phrases form between them. The acronym row has
    // no tagger entries, so capitals are found without a word class: 2 and 12 letters pass, while
    // 13 letters, a digit or a lower-case letter rule a word out. An entry with std::nullopt is a
    // word the tagger knows but gives no class.
    const Case cases[] = {
        { "acronyms of 2 to 12 capitals", {}, "AB\nABCDEFGHIJKL\nABCDEFGHIJKLM\nAB1\nApI", false,
            { "AB", "ABCDEFGHIJKL" } },
        { "stop words, whatever their case", { { "The", noun }, { "时候", noun }, { "机器", noun } },
            "The\n时候\n机器", false, { "机器" } },
        { "listed words need no class", { { "跑步", verb }, { "编程", std::nullopt } }, "跑步\n编程", false,
            { "编程" } },
        { "verbs when they count", { { "跑步", verb }, { "编程", std::nullopt } }, "跑步\n编程", true,
            { "编程", "跑步" } },
        { "no letter, or one character", { { "2024", noun }, { "x", noun }, { "机", noun } }, "2024\nx\n机",
            false, {} },
        { "empty text", { { "机器", noun } }, "", false, {} },
    };
    for (const Case& c : cases) {
        ScriptedWordTagger tagger(c.entries);
        EXPECT_EQ(MuseumIndex::legacyCandidates(c.text, c.includesVerbs, tagger), c.expected) << c.name;
    }
    // The tagger judges the language itself.
    ScriptedWordTagger tagger({});
    // Run for its side effect on the tagger: one call, with no language passed along. extract, by
    // contrast, names a language for each sentence.
    MuseumIndex::legacyCandidates(u"AB", false, tagger);
    EXPECT_EQ(tagger.languages, (QList<std::optional<TaggingLanguage>> { std::nullopt }));
}

TEST(MuseumLegacyCandidatesTest, PhrasesJoinNeighboursOnOneLine)
{
    ScriptedWordTagger english({ { "machine", noun }, { "learning", noun } });
    // Both words occur three times and so lead, ordered by name. The two phrases occur once each:
    // the comma, the line break and the unlisted "big" keep the other neighbours apart. Latin
    // words join with a space, Chinese ones without.
    EXPECT_EQ(MuseumIndex::legacyCandidates(
                  u"machine learning\nmachine,learning machine big learning", false, english),
        (QStringList { "learning", "machine", "learning machine", "machine learning" }));

    ScriptedWordTagger chinese({ { "人工", noun }, { "智能", noun }, { "一二三四五六七八九十甲乙", noun },
        { "丙丁戊己庚辛壬癸子丑寅卯", noun }, { "丙丁戊己庚辛壬癸子丑寅卯辰", noun } });
    EXPECT_EQ(MuseumIndex::legacyCandidates(u"人工智能", false, chinese),
        (QStringList { "人工", "人工智能", "智能" }));
    // 24 characters join, 25 do not.
    EXPECT_EQ(
        MuseumIndex::legacyCandidates(u"一二三四五六七八九十甲乙丙丁戊己庚辛壬癸子丑寅卯", false, chinese),
        (QStringList { "一二三四五六七八九十甲乙", "一二三四五六七八九十甲乙丙丁戊己庚辛壬癸子丑寅卯",
            "丙丁戊己庚辛壬癸子丑寅卯" }));
    // The first word has 12 characters and the second now 13, so the joined form would have 25 and
    // just the two words remain.
    EXPECT_EQ(
        MuseumIndex::legacyCandidates(u"一二三四五六七八九十甲乙丙丁戊己庚辛壬癸子丑寅卯辰", false, chinese),
        (QStringList { "一二三四五六七八九十甲乙", "丙丁戊己庚辛壬癸子丑寅卯辰" }));
}

TEST(MuseumLegacyCandidatesTest, CountsOrderAndTheLastDisplayForm)
{
    QList<Entry> entries { { "Zeta", noun }, { "zeta", noun }, { "Beta", noun } };
    // Zeta and zeta share one count of 4, ahead of Beta with 2. The name shown is the spelling met
    // last, zeta, although Zeta is written more often.
    QString text = "Zeta\nBeta\nZeta\nBeta\nZeta\nzeta\n";
    // The words are written from w25 down to w01, so a result starting at w01 shows that equal
    // counts are ordered by name and not by appearance. The zero padding keeps w02 ahead of w10.
    for (int i = 25; i >= 1; --i) {
        const QString word = QStringLiteral("w%1").arg(i, 2, 10, QChar(u'0'));
        entries.append({ word, noun });
        text += word + u'\n';
    }
    ScriptedWordTagger tagger(entries);
    QStringList expected { "zeta", "Beta" };
    // The list ends at 24 names: zeta, Beta and 22 of the 25 words, so w23 to w25 drop out.
    for (int i = 1; i <= 22; ++i)
        expected.append(QStringLiteral("w%1").arg(i, 2, 10, QChar(u'0')));
    EXPECT_EQ(MuseumIndex::legacyCandidates(text, false, tagger), expected);
}

namespace Discovery = MuseumKeywordDiscovery;

} // namespace

namespace MuseumKeywordDiscovery {
// GoogleTest finds PrintTo through the namespace of the argument's type, which is why the unnamed
// namespace closes and opens again around it. It shapes failure messages, for example: iPhone x2
// named { iPhone:2 }.
void PrintTo(const Evidence& evidence, std::ostream* out)
{
    *out << evidence.name.toStdString() << " x" << evidence.count << (evidence.phrase ? " phrase" : "")
         << (evidence.named ? " named" : "") << " {";
    for (const Discovery::Spellings::Entry& spelling : evidence.variants)
        *out << " " << spelling.spelling.toStdString() << ":" << spelling.count;
    *out << " }";
}
} // namespace MuseumKeywordDiscovery

namespace {

// The count is summed from the spellings, so an expected item cannot contradict itself: Model once
// and model once give 2.
Discovery::Evidence evidence(
    const QString& name, Discovery::Spellings variants, bool phrase = false, bool named = false)
{
    const int count = variants.total();
    return { name, variants, count, phrase, named };
}

TEST(MuseumKeywordExtractTest, TokensPhrasesAndIdentifiers)
{
    struct Case {
        const char* name;
        QList<Entry> entries;
        QString text;
        QList<Discovery::Evidence> expected;
    };
    // The limits count the joined text. Chinese words of 5 and 5 characters give 10 and join, 5
    // and 6 do not; Latin words of 20 and 15 with their space give 36 and join, 20 and 16 do not.
    // The most frequent spelling becomes the name, as with model, 3 against 2. At a tie the
    // capitalised one wins: Cars, although cars comes first in the text. A split identifier is
    // reported whole and marked as named, beside the noun Phone found inside it.
    const Case cases[] = {
        { "a Chinese phrase of 10 characters, not 11",
            { { "一二三四五", noun }, { "六七八九十", noun }, { "六七八九十甲", noun } },
            "一二三四五六七八九十。一二三四五六七八九十甲",
            { evidence("一二三四五", { { "一二三四五", 2 } }),
                evidence("一二三四五六七八九十", { { "一二三四五六七八九十", 1 } }, true),
                evidence("六七八九十", { { "六七八九十", 1 } }),
                evidence("六七八九十甲", { { "六七八九十甲", 1 } }) } },
        { "a Latin phrase of 36 characters, not 37",
            { { "abcdefghijklmnopqrst", noun }, { "bcdefghijklmnop", noun }, { "bcdefghijklmnopq", noun } },
            "abcdefghijklmnopqrst bcdefghijklmnop. abcdefghijklmnopqrst bcdefghijklmnopq",
            { evidence("abcdefghijklmnopqrst", { { "abcdefghijklmnopqrst", 2 } }),
                evidence("abcdefghijklmnopqrst bcdefghijklmnop",
                    { { "abcdefghijklmnopqrst bcdefghijklmnop", 1 } }, true),
                evidence("bcdefghijklmnop", { { "bcdefghijklmnop", 1 } }),
                evidence("bcdefghijklmnopq", { { "bcdefghijklmnopq", 1 } }) } },
        { "a word repeated in a window makes no phrase", { { "Model", noun }, { "model", noun } },
            "Model model", { evidence("Model", { { "Model", 1 }, { "model", 1 } }) } },
        { "spellings written in turn, one added in front of the last", { { "model", noun }, { "Model", noun } },
            "model. Model. model. Model. model",
            { evidence("model", { { "Model", 2 }, { "model", 3 } }) } },
        { "identifiers the tagger split", { { "i", std::nullopt }, { "Phone", noun } },
            "iPhone 很好。我的iPhone",
            { evidence("iPhone", { { "iPhone", 2 } }, false, true), evidence("Phone", { { "Phone", 2 } }) } },
        { "an adjective joins a phrase but never ends one",
            { { "fast", adjective }, { "Fast", adjective }, { "cars", noun }, { "Cars", noun } },
            "Fast cars. Cars fast.",
            { evidence("Cars", { { "Cars", 1 }, { "cars", 1 } }),
                evidence("Fast cars", { { "Fast cars", 1 } }, true) } },
        { "自 followed at once by a noun", { { "自", std::nullopt }, { "驾驶", noun } }, "自驾驶。自 驾驶",
            { evidence("驾驶", { { "驾驶", 2 } }), evidence("自驾驶", { { "自驾驶", 1 } }, true) } },
        { "generic words count only inside Latin phrases",
            { { "data", noun }, { "数据", noun }, { "内容", noun } }, "data data。数据内容", {} },
    };
    for (const Case& c : cases) {
        ScriptedWordTagger tagger(c.entries);
        EXPECT_EQ(Discovery::extract(c.text, false, tagger), c.expected) << c.name;
    }
}

TEST(MuseumKeywordExtractTest, AWordAndAPhraseOfOneIdentityAreOneItem)
{
    // "Open Source" is one word of the tagger's, "open source" a phrase of
    // two: one identity, one item with both spellings.
    ScriptedWordTagger tagger({ { "Open Source", noun }, { "open", noun }, { "source", noun } });
    // The merged item counts 2 and is marked as a phrase, though one of its occurrences was a
    // single word. open and source count 1 each, from the second sentence, because the tagger
    // returns the first as one word.
    EXPECT_EQ(Discovery::extract(u"Open Source. open source", false, tagger),
        (QList<Discovery::Evidence> {
            evidence("Open Source", { { "Open Source", 1 }, { "open source", 1 } }, true),
            evidence("open", { { "open", 1 } }), evidence("source", { { "source", 1 } }) }));
}

// One pass reads every record with one memo; what it finds in a text must
// not depend on the texts read before, also where the memo starts over.
TEST(MuseumKeywordExtractTest, ATextGivesTheSameAfterOthersWithOneMemo)
{
    // The entries overlap on purpose: 数据库 is listed beside 数据 and 库, and Open Source beside its
    // parts, so the same characters can be cut in different ways.
    const QList<Entry> entries { { "Open Source", noun }, { "open", noun }, { "source", noun },
        { "数据", noun }, { "库", noun }, { "数据库", noun }, { "模型", noun }, { "训练", verb },
        { "Model", noun }, { "model", noun } };
    // Enough new capitalised words, each a sentence of its own, to pass the
    // memo's bounds.
    QString crowded;
    for (int i = 0; i < 20'000; ++i) {
        QString word = u"Q"_qs;
        // Writes i in base 26, lowest digit first. The size check makes 0 yield one letter, so 0
        // gives QA, 1 gives QB and 26 gives QAB. No two numbers share a word, and some of these
        // words return in the other texts.
        for (int n = i; n > 0 || word.size() == 1; n /= 26)
            word.append(QChar(u'A' + n % 26));
        crowded += word + u". "_qs;
    }
    const QStringList texts { u"Open Source. open source。数据库和模型。训练模型 model Model."_qs,
        u"QA QB QA. iPhone 和 HTMLParser。open source source open"_qs, crowded,
        u"数据 库。模型数据库 QA QAB Open Source"_qs };
    // The reference result: a text read with a tagger and a memo of its own, so nothing read
    // earlier can have influenced it.
    const auto alone = [&](const QString& text) {
        ScriptedWordTagger tagger(entries);
        Discovery::TermMemo memo;
        QStringList identities;
        auto found = Discovery::extract(text, true, tagger, memo, &identities);
        return std::pair { found, identities };
    };
    QList<std::pair<QList<Discovery::Evidence>, QStringList>> expected;
    for (const QString& text : texts)
        expected.append(alone(text));
    ASSERT_FALSE(expected[0].first.isEmpty());
    // Guards the premise: if the long text yielded fewer terms, the memo might never start over
    // and the comparison would prove little.
    ASSERT_GT(expected[2].first.size(), 16'000);
    // The orders put texts before and after the crowded one, number 2, and read some twice, so
    // both a filled and a restarted memo are compared with the references. One memo serves a whole
    // order.
    for (const QList<int>& order : { QList<int> { 0, 1, 2, 3, 0, 1 }, QList<int> { 3, 2, 1, 0, 3 } }) {
        ScriptedWordTagger tagger(entries);
        Discovery::TermMemo memo;
        for (int at : order) {
            QStringList identities;
            const auto found = Discovery::extract(texts[at], true, tagger, memo, &identities);
            EXPECT_EQ(found, expected[at].first) << "text " << at;
            EXPECT_EQ(identities, expected[at].second) << "text " << at;
        }
    }
}

TEST(MuseumKeywordExtractTest, VerbsAndLanguagesPerSentence)
{
    ScriptedWordTagger tagger({ { "跑步", verb }, { "设计", std::nullopt }, { "方案", noun } });
    // Three sentences, since both 。 and the full stop end one. 跑步 drops out as a verb, and run is
    // not among the tagger's entries.
    const QString text = "跑步。设计方案. run";
    EXPECT_EQ(Discovery::extract(text, false, tagger),
        // 方案 is generic: only inside the phrase.
        (QList<Discovery::Evidence> {
            evidence("设计", { { "设计", 1 } }), evidence("设计方案", { { "设计方案", 1 } }, true) }));
    // The language is chosen sentence by sentence, in text order: two Chinese ones, then English
    // for "run".
    EXPECT_EQ(tagger.languages,
        (QList<std::optional<TaggingLanguage>> { TaggingLanguage::simplifiedChinese,
            TaggingLanguage::simplifiedChinese, TaggingLanguage::english }));
    ScriptedWordTagger withVerbs({ { "跑步", verb } });
    EXPECT_EQ(Discovery::extract(u"跑步", true, withVerbs),
        (QList<Discovery::Evidence> { evidence("跑步", { { "跑步", 1 } }) }));
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

TEST(MuseumLegacyCandidatesTest, RealTaggerOnPinnedTexts)
{
    // The real tagger needs its word data. A build without it leaves the checksum empty and skips
    // the test before a tagger is made.
    if (WordClassLexicon::expectedSha256().isEmpty())
        GTEST_SKIP() << "built without the word-class inputs";
    LexicalTagger tagger;
    struct Case {
        const char* text;
        QStringList expected;
    };
    // Higher counts come first: 人工智能 and 原型 occur twice, the rest of that row once. In the second
    // row lab is counted together with Lab and shown in the form met last, while the phrase keeps
    // its capitals. The lists rest on the tagger's word data, so a change there can alter them
    // without any change to the extraction.
    const Case cases[] = {
        { "我们讨论了人工智能的发展方向。团队决定先做原型，原型要简单。人工智能很重要。",
            { "人工智能", "原型", "发展", "发展方向", "团队", "方向" } },
        { "The children walked to the Open Source Lab. The lab builds open tools for children.",
            { "children", "lab", "Open Source Lab", "tools" } },
        { "我用 ChatGPT 写代码，ChatGPT 很快。It writes code fast. 代码质量提高了。",
            { "ChatGPT", "代码", "code", "代码质量", "质量" } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MuseumIndex::legacyCandidates(QString::fromUtf8(c.text), false, tagger), c.expected)
            << c.text;
    }
}

} // namespace
} // namespace velmora
