/*
 * Checks the rules by which words found in records are accepted, grouped and named as keyword
 * proposals. It pins the word lists, then tests the path of a word: whether it is usable, which
 * identity its spellings share, and which spelling is preferred. TermMemo answers the same
 * questions with results kept between words and has to agree with the plain functions. Generated
 * titles and names with a container suffix are covered at the end.
 */
#include "VelmoraTrovik/museum/text/MuseumKeywordDiscovery.h"
#include "VelmoraTrovik/museum/text/MuseumTextForms.h"

#include "VelmoraBase/text/Transliteration.h"

#include <gtest/gtest.h>

#include <QMap>

#include <set>

namespace velmora {
namespace {

namespace Discovery = MuseumKeywordDiscovery;

// The length is passed along because a string view need not end in a null character.
QString toQString(std::u16string_view word)
{
    return QString::fromUtf16(word.data(), static_cast<qsizetype>(word.size()));
}

// Counts the different words of a list. The set holds views into the list, so no text is copied.
template <std::size_t N> std::size_t distinct(const std::array<std::u16string_view, N>& words)
{
    return std::set<std::u16string_view>(words.begin(), words.end()).size();
}

TEST(MuseumKeywordDiscoveryTest, WordListsHoldTheirWordsOnce)
{
    // A word listed twice is counted once here. Adding a new word therefore means raising the
    // number, and a number that does not rise shows that the word was there already.
    EXPECT_EQ(distinct(Discovery::kGeneric), 113u);
    EXPECT_EQ(distinct(Discovery::kConceptVerbs), 24u);
    EXPECT_EQ(distinct(Discovery::kBroadAbstractAutoBlacklist), 144u);
    EXPECT_EQ(distinct(Discovery::kCommandWords), 97u);
    EXPECT_EQ(distinct(Discovery::kFillerPhrases), 27u);
    EXPECT_EQ(Discovery::kEntityContainerSuffixes.front(), u"系统");
    // The list has to hold its words in folded form; "Strategy" below is still recognised, so case
    // is taken off the word that is asked about.
    for (std::u16string_view word : Discovery::kBroadAbstractAutoBlacklist)
        EXPECT_EQ(MuseumIndex::folded(toQString(word)), toQString(word));

    // Blanks around a word and capitals do not matter to isGeneric(), while isConceptVerb() takes
    // the word exactly as given, as the last check shows.
    EXPECT_TRUE(Discovery::isGeneric(u" Items "));
    EXPECT_FALSE(Discovery::isGeneric(u"strategy"));
    EXPECT_TRUE(Discovery::isBroadAbstract(u"Strategy"));
    EXPECT_TRUE(Discovery::isConceptVerb(u"编程"));
    EXPECT_FALSE(Discovery::isConceptVerb(u" 编程"));
}

TEST(MuseumKeywordDiscoveryTest, StopListCoversItsWordsInBothChineseScripts)
{
    // Joins the three lists that make up the stop list, so a word added to one of them is tested
    // in every form without further work.
    std::vector<std::u16string_view> members(
        MuseumIndex::kStopWordList.begin(), MuseumIndex::kStopWordList.end());
    members.insert(members.end(), Discovery::kCommandWords.begin(), Discovery::kCommandWords.end());
    members.insert(members.end(), Discovery::kFillerPhrases.begin(), Discovery::kFillerPhrases.end());
    // Refused however written (in capitals, in full-width letters, with
    // blanks around), by usable() and by a pass's memo alike.
    Discovery::TermMemo memo;
    for (std::u16string_view member : members) {
        const QString word = toQString(member);
        const auto traditional = Transliteration::transform(word, TransliterationId::hansHant);
        ASSERT_TRUE(traditional.has_value());
        QString wide = word;
        for (QChar& c : wide) {
            // Shifts visible ASCII to its full-width counterpart: "A" is 0x41, and 0x41 - 0x20 +
            // 0xFF00 gives 0xFF21. The blank at 0x20 is left as it is, and so are ideographs.
            if (c.unicode() > 0x20 && c.unicode() < 0x7F)
                c = QChar(char16_t(c.unicode() - 0x20 + 0xFF00));
        }
        // A form may equal the plain word, as when a word has no separate traditional spelling; it
        // is then simply tested twice.
        for (const QString& form : { word, *traditional, word.toUpper(), wide, u" "_qs + word + u"\u3000"_qs }) {
            EXPECT_TRUE(Discovery::isStopWord(form)) << form.toStdString();
            EXPECT_FALSE(Discovery::usable(form)) << form.toStdString();
            EXPECT_FALSE(memo.of(form).usable) << form.toStdString();
        }
    }
    EXPECT_TRUE(Discovery::isStopWord(u"這個"));
    EXPECT_TRUE(Discovery::isStopWord(u" THE "));
    EXPECT_FALSE(Discovery::isStopWord(u"机器学习"));
}

TEST(MuseumKeywordDiscoveryTest, IdentitySplitsCaseBoundariesAndFolds)
{
    struct Case {
        const char* name;
        const char* expected;
    };
    // Blanks shrink to one and disappear only between Latin and ideographs, so "数据 库" keeps its
    // own. Words split where the case changes but not at digits: GPT4o stays whole. The escape
    // \x0B ends only because "s" is no hex digit; a word starting with a to f there would be read
    // as part of it.
    const Case cases[] = {
        { "  Deep  Learning ", "deep learning" },
        { "ＡＩ", "ai" },
        { "Café", "café" },
        { "HTMLParser", "html parser" },
        { "iPhone", "i phone" },
        { "macOS", "mac os" },
        { "AI 助手", "ai助手" },
        { "AI助手", "ai助手" },
        { "GPT4o", "gpt4o" },
        { "人工\n智能", "人工 智能" },
        { "open source lab", "open source lab" },
        { "Vector DB", "vector db" },
        { "file  system", "file system" },
        { "file\x0Bsystem\tcache", "file system cache" },
        { "a b\r\nc", "a b c" },
        { "数据 库", "数据 库" },
        { "", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Discovery::identity(QString::fromUtf8(c.name)), QString::fromUtf8(c.expected)) << c.name;

    // A pass learns each word's identity by a shorter road where the word has
    // no capital, and keeps a word that folds to itself as its folded form;
    // both must come out as identity() and folded() do, blanks of every kind
    // included.
    Discovery::TermMemo memo;
    QStringList names;
    for (const Case& c : cases)
        names.append(QString::fromUtf8(c.name));
    // One memo sees all the names, so the six spellings of "server" would show an answer kept for
    // one of them and wrongly given for another. The lone surrogate checks that broken text takes
    // both roads to the same result.
    names << u"ai 助手"_qs << u"数据\u00A0库"_qs << u"\u3000人工智能\u3000"_qs << u"deep\tlearning"_qs
          << u"𠀀 a"_qs << u"ａｉ\u3000助手"_qs << u"x\u2028y"_qs << u"机器学习"_qs << u"café"_qs
          << u"api  接口 v2"_qs << QString(QChar(0xD800)) + u" a"_qs << u"資料庫"_qs << u"server"_qs
          << u"Server"_qs << u" server"_qs << u"server\n"_qs << u"ｓｅｒｖｅｒ"_qs << u"e\u0301"_qs;
    for (const QString& name : std::as_const(names)) {
        EXPECT_EQ(memo.of(name).identity, Discovery::identity(name)) << name.toStdString();
        EXPECT_EQ(memo.of(name).folded, MuseumIndex::folded(name)) << name.toStdString();
    }
}

TEST(MuseumKeywordDiscoveryTest, NamedAndUsableTokens)
{
    struct Case {
        const char* token;
        bool named;
        bool usable;
    };
    // The two answers are independent: "42" is named but not usable, and "Hello" the other way
    // round. Four times "哈" and "testtest" are refused as repetitions, while three times "哈" still
    // passes.
    const Case cases[] = {
        { "GitHub", true, true },
        { "iOS", true, true },
        { "macOS", true, true },
        { "CRM", true, true },
        { "3D", true, true },
        { "42", true, false }, // no letter
        { "Hello", false, true },
        { "hello", false, true },
        { "A", false, false },
        { "Café", false, true },
        { "AI助手", false, true },
        { "哈哈哈哈", false, false },
        { "哈哈哈", false, true },
        { "testtest", false, false },
        { "the", false, false },
        { "這個", false, false },
        { "就是说", false, false },
        { "修改", false, false },
        { "机器学习", false, true },
    };
    for (const Case& c : cases) {
        const QString token = QString::fromUtf8(c.token);
        EXPECT_EQ(Discovery::named(token), c.named) << c.token;
        EXPECT_EQ(Discovery::usable(token), c.usable) << c.token;
    }
    // A named token may have up to 32 units.
    EXPECT_TRUE(Discovery::named(QString(32, u'A')));
    EXPECT_FALSE(Discovery::named(QString(33, u'A')));
    // A usable token may have up to 36 units. The final "b" keeps the run of equal letters from
    // being refused as a repetition, so only the length is tested.
    EXPECT_TRUE(Discovery::usable(QString(35, u'a') + u'b'));
    EXPECT_FALSE(Discovery::usable(QString(36, u'a') + u'b'));
    // A lone surrogate is no letter: alone or beside digits it leaves a token
    // with none, beside letters it changes nothing.
    const QChar lone(char16_t(0xD800));
    EXPECT_FALSE(Discovery::usable(QString(2, lone)));
    EXPECT_FALSE(Discovery::usable(QString(lone) + u"42"_qs));
    EXPECT_TRUE(Discovery::usable(u"数据"_qs + lone));
    EXPECT_TRUE(Discovery::usable(u"ab"_qs + QChar(char16_t(0xDC00))));
}

TEST(MuseumKeywordDiscoveryTest, PreferredNameFavoursCapitalsThenCounts)
{
    struct Case {
        Discovery::Spellings variants;
        QString expected;
    };
    // Counts alone do not decide: "AI" wins with 1 against 5, and "Velmora" with 1 against 9. An
    // ordinary capitalised word has less weight, so "Apple" wins at 2 to 2 but loses at 1 to 3.
    // With equal counts "API" comes before "CRM", and no spellings give an empty name.
    const Case cases[] = {
        { { { "ai", 5 }, { "AI", 1 }, { "Ai", 3 } }, "AI" },
        { { { "VELMORA", 9 }, { "Velmora", 1 } }, "Velmora" },
        { { { "apple", 2 }, { "Apple", 2 } }, "Apple" },
        { { { "Apple", 1 }, { "apple", 3 } }, "apple" },
        { { { "机器", 3 }, { "機器", 4 } }, "機器" },
        { { { "CRM", 1 }, { "API", 1 } }, "API" },
        { {}, "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Discovery::preferredName(c.variants), c.expected) << c.expected.toStdString();
}

// The spellings keep QString's order and one count per spelling, as a map
// of them would, however they are added.
TEST(MuseumKeywordDiscoveryTest, SpellingsKeepTheOrderAndCountsOfAMap)
{
    struct Case {
        const char* name;
        QList<std::pair<QString, int>> added;
    };
    // The rows differ in where a new spelling has to go. In the third each one belongs before
    // those already there, which ends as ZETA 4, Zeta 2, zeta 1.
    const Case cases[] = {
        { "none", {} },
        { "one, counted again", { { "model", 1 }, { "model", 2 } } },
        { "each added in front", { { "zeta", 1 }, { "Zeta", 1 }, { "ZETA", 4 }, { "Zeta", 1 } } },
        { "each added behind", { { "API", 1 }, { "Api", 2 }, { "api", 3 } } },
        { "between, and the scripts mixed",
            { { "数据", 1 }, { "Alpha", 1 }, { "數據", 2 }, { "alpha", 1 }, { "Beta", 1 }, { "数据", 5 } } },
        { "a prefix beside the longer word", { { "表达式", 1 }, { "表达", 1 }, { "表", 1 }, { "表达式", 1 } } },
    };
    for (const Case& c : cases) {
        Discovery::Spellings spellings;
        QMap<QString, int> map;
        for (const auto& [spelling, count] : c.added) {
            // A spelling not seen before has to start at 0, as it does in QMap, for the sums to
            // agree.
            spellings[spelling] += count;
            map[spelling] += count;
        }
        QList<std::pair<QString, int>> got;
        for (const Discovery::Spellings::Entry& entry : spellings)
            got.append({ entry.spelling, entry.count });
        QList<std::pair<QString, int>> wanted;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            wanted.append({ it.key(), it.value() });
            EXPECT_EQ(spellings.value(it.key()), it.value()) << c.name;
        }
        EXPECT_EQ(got, wanted) << c.name;
        // QMap returns its keys in ascending order, so this checks the order as well as the
        // content.
        EXPECT_EQ(spellings.spellings(), map.keys()) << c.name;
        EXPECT_FALSE(spellings.contains(u"missing")) << c.name;
        EXPECT_EQ(spellings.value(u"missing"), 0) << c.name;
    }
}

TEST(MuseumKeywordDiscoveryTest, GeneratedTitles)
{
    struct Case {
        const char* title;
        const char* body;
        bool usesDefaultTitle;
        const char* folder;
        bool expected;
    };
    // "Note-1" is a generated title and "Notebook" is not, so the prefix has to end as a word. A
    // title taken from the text counts only when it is as long as the cut would be: "第一行 第二行" is
    // generated if that is the whole text, but not if the text goes on.
    const Case cases[] = {
        { "  ", "正文", false, "工作", true },
        { "产品评审", "正文", true, "工作", true },
        { "产品评审", "正文", false, "短录音", true },
        { "短录音 · 3月7日", "正文", false, "工作", true },
        { "录音 3/7 09:05", "正文", false, "工作", true },
        { "recording 12", "", false, "", true },
        { "Untitled", "", false, "", true },
        { "Note-1", "", false, "", true },
        { "Notebook", "", false, "", false },
        { "产品评审", "产品评审", false, "工作", true },
        { "第一行 第二行", "  第一行\n第二行后面还有很多很多内容但标题只取前面", false, "工作", false },
        { "第一行 第二行", "  第一行\n第二行", false, "工作", true },
        { "产品评审", "", false, "工作", false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Discovery::isGeneratedTitle(QString::fromUtf8(c.title), QString::fromUtf8(c.body),
                      c.usesDefaultTitle, QString::fromUtf8(c.folder)),
            c.expected)
            << c.title;
    }
    // The text has 40 units and the title its first 36, which is where a title taken from the text
    // is cut.
    const QString body = QString(40, u'字');
    EXPECT_TRUE(Discovery::isGeneratedTitle(QString(36, u'字'), body, false, u"工作"));
}

TEST(MuseumKeywordDiscoveryTest, CanonicalEntityBaseNames)
{
    struct Case {
        const char* name;
        std::optional<QString> expected;
    };
    // The suffix comes off only if what remains is a named token such as GitHub or CRM. Notion is
    // an ordinary capitalised word and "数据" has no Latin letters, so both give nothing. ITEM would
    // pass by its capitals but is generic, and GitHub alone has no suffix to remove.
    const Case cases[] = {
        { "GitHub平台", QString("GitHub") },
        { "CRM系统", QString("CRM") },
        { " CRM 系统 ", QString("CRM") },
        { "Notion系统", std::nullopt },
        { "数据平台", std::nullopt },
        { "ITEM列表", std::nullopt }, // generic
        { "GitHub", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Discovery::canonicalEntityBaseName(QString::fromUtf8(c.name)), c.expected) << c.name;
}

} // namespace
} // namespace velmora
