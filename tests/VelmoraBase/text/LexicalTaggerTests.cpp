#include "VelmoraBase/text/LexicalTagger.h"

#include <QHash>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace velmora {
namespace {

// "word/n", "word/v", "word/a" or "word/-" for each word, joined by blanks.
QString described(const QList<TaggedWord>& words)
{
    QStringList parts;
    for (const TaggedWord& word : words) {
        QString mark = QStringLiteral("-");
        if (word.tag == WordClass::noun)
            mark = QStringLiteral("n");
        else if (word.tag == WordClass::verb)
            mark = QStringLiteral("v");
        else if (word.tag == WordClass::adjective)
            mark = QStringLiteral("a");
        parts.append(word.text + u'/' + mark);
    }
    return parts.join(u' ');
}

QStringList sentenceTexts(LexicalTagger& tagger, const QString& text)
{
    QStringList result;
    for (const TextRange& range : tagger.sentences(text))
        result.append(text.mid(range.location, range.length));
    return result;
}

bool hasBuiltInLexicon()
{
    return !WordClassLexicon::expectedSha256().isEmpty();
}

TEST(LexicalTaggerTest, SentencesTileTheText)
{
    LexicalTagger tagger(WordClassLexicon {});
    struct Case {
        QString text;
        QStringList expected;
    };
    const Case cases[] = {
        { "今天天气很好。我们去公园吧！", { "今天天气很好。", "我们去公园吧！" } },
        { "It works. Does it? Yes!", { "It works. ", "Does it? ", "Yes!" } },
        { "我用AI写代码。It is fast.", { "我用AI写代码。", "It is fast." } },
        { "", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(sentenceTexts(tagger, c.text), c.expected) << c.text.toStdString();
}

TEST(LexicalTaggerTest, WordsLeaveOutPunctuationAndKeepUtf16Ranges)
{
    LexicalTagger tagger(WordClassLexicon {});
    const QString text = QStringLiteral("\U0001F600 cats, 42 \U00020000! dogs");
    const QList<TaggedWord> words = tagger.words(text, std::nullopt);
    ASSERT_EQ(words.size(), 4) << described(words).toStdString();
    EXPECT_EQ(words[0], (TaggedWord { "cats", { 3, 4 }, WordClass::noun }));
    EXPECT_EQ(words[1], (TaggedWord { "42", { 9, 2 }, std::nullopt }));
    EXPECT_EQ(words[2].range, (TextRange { 12, 2 }));
    EXPECT_EQ(words[2].tag, std::nullopt);
    EXPECT_EQ(words[3], (TaggedWord { "dogs", { 16, 4 }, WordClass::noun }));
}

TEST(LexicalTaggerTest, CapitalisedRunsAreOneName)
{
    LexicalTagger tagger(WordClassLexicon {});
    EXPECT_EQ(described(tagger.words(u"We met Open Source Lab today", TaggingLanguage::english)),
        "We/n met/n Open Source Lab/n today/n");
    // Two blanks, a comma or a line break end the run.
    EXPECT_EQ(described(tagger.words(u"Open  Source, Lab\nNow", TaggingLanguage::english)),
        "Open/n Source/n Lab/n Now/n");
}

TEST(LexicalTaggerTest, WithoutTheLexiconOnlyTheFixedRulesTag)
{
    LexicalTagger tagger(WordClassLexicon {});
    EXPECT_EQ(described(tagger.words(u"人工智能 helps children", std::nullopt)),
        "人工/- 智能/- helps/n children/n");
    EXPECT_TRUE(WordClassLexicon::fromCompiled("not a lexicon").isEmpty());
    EXPECT_TRUE(
        WordClassLexicon::fromCompiled(QByteArray("VWCL2\0\0\0\xff\xff\xff\x0f\0\0\0\0", 16)).isEmpty());
}

// The compiled form of `entries` (each a key's bytes, a noun with its
// frequency).
QByteArray compiledLexicon(QList<std::pair<QByteArray, quint32>> entries)
{
    quint32 total = 0;
    for (const auto& entry : std::as_const(entries))
        total += entry.second;
    std::sort(entries.begin(), entries.end());
    const auto uint32 = [](QByteArray& bytes, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes.append(char(value >> (8 * i) & 0xFF));
    };
    QByteArray header("VWCL2\0\0\0", 8);
    uint32(header, quint32(entries.size()));
    uint32(header, total);
    QByteArray body;
    const qsizetype start = header.size() + 4 * entries.size();
    for (const auto& [key, frequency] : std::as_const(entries)) {
        uint32(header, quint32(start + body.size()));
        body += key;
        body += QByteArray("\0\0\1\0\0\0\0\0", 8);
        uint32(body, frequency);
    }
    return header + body;
}

QByteArray compiledLexicon(const QList<std::pair<QString, quint32>>& words)
{
    QList<std::pair<QByteArray, quint32>> entries;
    for (const auto& [word, frequency] : words)
        entries.append({ word.toUtf8(), frequency });
    return compiledLexicon(entries);
}

TEST(LexicalTaggerTest, ALexiconWhoseLastEntryIsCutShortIsNone)
{
    const QByteArray whole = compiledLexicon(QList<std::pair<QByteArray, quint32>> { { "a", 1 }, { "b", 2 } });
    EXPECT_EQ(WordClassLexicon::fromCompiled(whole).size(), 2);
    // The last byte of the last entry's frequency missing.
    EXPECT_TRUE(WordClassLexicon::fromCompiled(whole.chopped(1)).isEmpty());
}

// A word is looked up by the UTF-8 the lexicon was compiled from, encoded
// in place: longer than the room kept for it, or with a lone surrogate,
// which Qt encodes as it encodes it.
TEST(LexicalTaggerTest, ALookupFindsLongWordsAndLoneSurrogatesAsEncoded)
{
    const QString lone = QString(QChar(0xD800)) + u"数"_qs;
    const QString longWord = QString(70, QChar(0x6570)) + u"𠀀"_qs;
    const WordClassLexicon lexicon = WordClassLexicon::fromCompiled(compiledLexicon(
        QList<std::pair<QString, quint32>> { { lone, 3 }, { longWord, 4 }, { u"数"_qs, 1 } }));
    ASSERT_EQ(lexicon.size(), 3);
    const auto loneSenses = lexicon.find(lone);
    ASSERT_TRUE(loneSenses);
    EXPECT_EQ(loneSenses->frequency, 3u);
    const auto longSenses = lexicon.find(longWord);
    ASSERT_TRUE(longSenses);
    EXPECT_EQ(longSenses->frequency, 4u);
    EXPECT_FALSE(lexicon.find(longWord.chopped(2)));
}

// The words of the lexicon that begin `text`, by one lookup of each prefix.
QList<WordClassLexicon::Prefix> prefixesByLookup(
    const WordClassLexicon& lexicon, const QString& text, qsizetype most)
{
    QList<WordClassLexicon::Prefix> expected;
    qsizetype length = 0;
    for (qsizetype characters = 0; characters < most && length < text.size(); ++characters) {
        length += text[length].isHighSurrogate() ? 2 : 1;
        const auto senses = lexicon.find(text.left(length));
        if (senses && senses->frequency > 0)
            expected.append({ length, senses->frequency });
    }
    return expected;
}

void expectPrefixesByLookup(const WordClassLexicon& lexicon, const QString& text, qsizetype most)
{
    const QList<WordClassLexicon::Prefix> expected = prefixesByLookup(lexicon, text, most);
    QList<WordClassLexicon::Prefix> found { { 99, 99 } };
    lexicon.prefixes(text, most, found);
    ASSERT_EQ(found.size(), expected.size()) << text.toStdString() << " " << most;
    for (qsizetype i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].length, expected[i].length) << text.toStdString();
        EXPECT_EQ(found[i].frequency, expected[i].frequency) << text.toStdString();
    }
}

TEST(LexicalTaggerTest, PrefixesAndLookupsAgreeWithAScanOfEveryEntry)
{
    const QList<std::pair<QString, quint32>> words = { { "数", 5 }, { "数据", 0 }, { "数据库", 7 },
        { "数字", 3 }, { "服", 1 }, { "服务", 9 }, { "服务器", 4 }, { "a", 2 }, { "ab", 2 }, { "abc", 1 },
        { "b", 1 }, { "é", 1 }, { "éa", 1 }, { "𠀀", 1 }, { "𠀀𠀁", 2 }, { "库", 1 } };
    const WordClassLexicon lexicon = WordClassLexicon::fromCompiled(compiledLexicon(words));
    ASSERT_EQ(lexicon.size(), words.size());
    QHash<QString, quint32> frequencies;
    for (const auto& [word, frequency] : words)
        frequencies.insert(word, frequency);
    for (const QString& text : { u"数据库服务器"_qs, u"服务器"_qs, u"数字"_qs, u"abcd"_qs, u"éab"_qs,
             u"𠀀𠀁𠀀"_qs, u"库存"_qs, u"xyz"_qs, u"数"_qs, QString() }) {
        for (const qsizetype most : { 1, 2, 16 }) {
            QList<WordClassLexicon::Prefix> expected;
            qsizetype length = 0;
            for (qsizetype characters = 0; characters < most && length < text.size(); ++characters) {
                length += text[length].isHighSurrogate() ? 2 : 1;
                if (frequencies.value(text.left(length)) > 0)
                    expected.append({ length, frequencies.value(text.left(length)) });
            }
            QList<WordClassLexicon::Prefix> found { { 99, 99 } };
            lexicon.prefixes(text, most, found);
            ASSERT_EQ(found.size(), expected.size()) << text.toStdString() << " " << most;
            for (qsizetype i = 0; i < found.size(); ++i) {
                EXPECT_EQ(found[i].length, expected[i].length) << text.toStdString();
                EXPECT_EQ(found[i].frequency, expected[i].frequency) << text.toStdString();
            }
        }
    }
    for (const auto& [word, frequency] : words) {
        const auto senses = lexicon.find(word);
        ASSERT_TRUE(senses) << word.toStdString();
        EXPECT_EQ(senses->frequency, frequency);
    }
    for (const QString& absent : { u"数据库x"_qs, u"服务器器"_qs, u"c"_qs, u"𠀁"_qs, u"ac"_qs })
        EXPECT_FALSE(lexicon.find(absent)) << absent.toStdString();

    // A key whose second character is not in its shortest UTF-8 form (here
    // a two-byte "a") must not be found as the word it spells, nor hide the
    // words around it.
    QList<std::pair<QByteArray, quint32>> odd;
    for (const auto& [word, frequency] : words)
        odd.append({ word.toUtf8(), frequency });
    odd.append({ QByteArray("\xE6\x95\xB0\xC1\xA1"), 8 });
    const WordClassLexicon oddLexicon = WordClassLexicon::fromCompiled(compiledLexicon(odd));
    ASSERT_EQ(oddLexicon.size(), odd.size());
    for (const QString& text : { u"数据库服务器"_qs, u"数a"_qs, u"ab"_qs, u"abcd"_qs, u"𠀀𠀁"_qs, u"服务器"_qs })
        expectPrefixesByLookup(oddLexicon, text, 16);
    QList<WordClassLexicon::Prefix> found;
    oddLexicon.prefixes(u"数a", 16, found);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].length, 1);

    // A key whose first character is not in its shortest form (a two-byte
    // U+007F) sorts last: the table of first characters stands, that of the
    // second ones does not, and the searches compare every byte again.
    QList<std::pair<QByteArray, quint32>> oddFirst { { "a", 1 }, { "ab", 2 }, { "abc", 3 }, { "b", 1 },
        { "ba", 2 }, { "\x7F", 4 }, { "\x7F" "a", 5 }, { QByteArray("\xC1\xBF" "a"), 6 } };
    const WordClassLexicon oddFirstLexicon = WordClassLexicon::fromCompiled(compiledLexicon(oddFirst));
    ASSERT_EQ(oddFirstLexicon.size(), oddFirst.size());
    for (const QString& text : { u"abcd"_qs, u"bab"_qs, u"\x7F" "a"_qs, u"\x7F" "ab"_qs, u"ba"_qs })
        expectPrefixesByLookup(oddFirstLexicon, text, 16);
}

TEST(LexicalTaggerTest, PrefixesOfTheBuiltInLexiconAreItsWords)
{
    if (!hasBuiltInLexicon())
        GTEST_SKIP() << "built without the word-class inputs";
    const std::shared_ptr<const WordClassLexicon> held = WordClassLexicon::builtIn();
    const WordClassLexicon& lexicon = *held;
    ASSERT_FALSE(lexicon.isEmpty());
    // Simplified and Traditional sentences and English ones, every position
    // of each.
    for (const QString& sentence : { u"中华人民共和国的数据库服务器需要升级。"_qs,
             u"會議室的麥克風壞了，資料庫和伺服器都需要升級。"_qs, u"马拉松比赛在北京举行"_qs,
             u"the quick brown foxes jumped"_qs, u"使用 grep 命令查找文件𠀀𠀁"_qs }) {
        for (qsizetype at = 0; at < sentence.size(); ++at)
            expectPrefixesByLookup(lexicon, sentence.mid(at), 16);
    }
}

TEST(LexicalTaggerTest, TheBuiltInLexiconLivesAsLongAsItsHolders)
{
    if (!hasBuiltInLexicon())
        GTEST_SKIP() << "built without the word-class inputs";
    const QString sentence = u"数据库服务器"_qs;
    const QString tagged = u"数据库/n 服务器/n"_qs;
    std::weak_ptr<const WordClassLexicon> watched;
    {
        const std::shared_ptr<const WordClassLexicon> first = WordClassLexicon::builtIn();
        ASSERT_FALSE(first->isEmpty());
        // A second holder shares the first's lexicon, not one of its own.
        EXPECT_EQ(WordClassLexicon::builtIn(), first);
        watched = first;
    }
    // Nothing else keeps it once its holders are gone.
    EXPECT_TRUE(watched.expired());

    auto tagger = std::make_unique<LexicalTagger>();
    // A tagger holds nothing before its first word.
    watched = WordClassLexicon::builtIn();
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(described(tagger->words(sentence, TaggingLanguage::simplifiedChinese)), tagged);
    watched = WordClassLexicon::builtIn();
    EXPECT_FALSE(watched.expired());
    // A copy of a tagger that holds it shares it, and holds it after the
    // tagger goes.
    std::unique_ptr<WordTagger> copy = tagger->independentCopy();
    tagger.reset();
    EXPECT_FALSE(watched.expired());
    EXPECT_EQ(described(copy->words(sentence, TaggingLanguage::simplifiedChinese)), tagged);
    copy.reset();
    EXPECT_TRUE(watched.expired());

    // A copy of a tagger that held nothing yet shares the lexicon its
    // source takes for it.
    auto unused = std::make_unique<LexicalTagger>();
    copy = unused->independentCopy();
    watched = WordClassLexicon::builtIn();
    copy.reset();
    EXPECT_FALSE(watched.expired());
    unused.reset();
    EXPECT_TRUE(watched.expired());

    // Made again after its release, it finds what it found before.
    LexicalTagger again;
    EXPECT_EQ(described(again.words(sentence, TaggingLanguage::simplifiedChinese)), tagged);
}

TEST(LexicalTaggerTest, WordClassesFromTheLexicon)
{
    if (!hasBuiltInLexicon())
        GTEST_SKIP() << "built without the word-class inputs";
    ASSERT_FALSE(WordClassLexicon::builtIn()->isEmpty());
    LexicalTagger tagger;
    struct Case {
        const char* word;
        std::optional<WordClass> expected;
    };
    const Case cases[] = {
        { "children", WordClass::noun }, // an exception list form
        { "walked", WordClass::verb }, // a suffix rule
        { "cats", WordClass::noun }, { "run", WordClass::verb }, // more verb senses than noun senses
        { "book", WordClass::noun }, { "happy", WordClass::adjective }, { "a", std::nullopt },
        { "in", std::nullopt }, { "It", std::nullopt }, { "can", std::nullopt }, { "may", std::nullopt },
        { "zorblatt", WordClass::noun }, // unknown Latin word
        { "人工智能", WordClass::noun }, { "研究", WordClass::noun }, // a verbal noun
        { "讨论", WordClass::verb }, { "漂亮", WordClass::adjective }, { "的", std::nullopt },
        { "䶵䶵", std::nullopt }, // unknown Han word
        // Function words the dictionary lists as nouns.
        { "无法", std::nullopt }, { "有关", std::nullopt }, { "有所", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(tagger.classOf(QString::fromUtf8(c.word)), c.expected) << c.word;
}

TEST(LexicalTaggerTest, PinnedFixtures)
{
    if (!hasBuiltInLexicon())
        GTEST_SKIP() << "built without the word-class inputs";
    LexicalTagger tagger;
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        { "我们讨论了人工智能的发展方向。团队决定先做原型。",
            "我们/- 讨论/v 了/- 人工智能/n 的/- 发展/n 方向/n 团队/n 决定/v 先/- 做/v 原型/n" },
        { "The children walked to the Open Source Lab. They can run fast!",
            "The/- children/n walked/v to/- the/- Open Source Lab/n They/- can/- run/v fast/a" },
        { "我用 ChatGPT 写代码，It is fast. 效率提高了。",
            "我/- 用/- ChatGPT/n 写/v 代码/n It/- is/- fast/a 效率/n 提高/v 了/-" },
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString first = described(tagger.words(text, std::nullopt));
        EXPECT_EQ(first, QString::fromUtf8(c.expected)) << c.text;
        // The same output every time.
        EXPECT_EQ(described(tagger.words(text, std::nullopt)), first);
    }
}

// Sentences written for this test, as a note or a dictation has them:
// adverbs carry no class, and the dictionary's words stay whole.
TEST(LexicalTaggerTest, RealSentences)
{
    if (!hasBuiltInLexicon())
        GTEST_SKIP() << "built without the word-class inputs";
    LexicalTagger tagger;
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        { "We will probably finish the draft again tomorrow.",
            "We/- will/- probably/- finish/n the/- draft/n again/- tomorrow/n" },
        { "She finally answered quickly, as she usually does.",
            "She/- finally/- answered/v quickly/- as/- she/- usually/- does/-" },
        { "The team often meets on Fridays; recently the meeting moved.",
            "The/- team/n often/- meets/v on/- Fridays/n recently/- the/- meeting/v moved/v" },
        { "我们在研讨会上讨论了人工智能和数据库。",
            "我们/- 在/- 研讨会/n 上/- 讨论/v 了/- 人工智能/n 和/- 数据库/n" },
        { "他用麦克风录下了马拉松的现场。", "他/- 用/- 麦克风/n 录/- 下/- 了/- 马拉松/n 的/- 现场/n" },
        // Characters the dictionary does not know are cut by ICU, and the
        // known words around them stay whole.
        { "新的𠀁𠀂数据库", "新/a 的/- 𠀁/- 𠀂/- 数据库/n" },
        { "服务器重启以后，数据库恢复正常。", "服务器/n 重启/v 以后/- 数据库/n 恢复正常/-" },
        // No noun stands next to another across a function word.
        { "文件无法打开，可能和系统有关。", "文件/n 无法/- 打开/v 可能/v 和/- 系统/n 有关/-" },
        { "信号无法传到服务器", "信号/n 无法/- 传到/v 服务器/n" },
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(described(tagger.words(text, std::nullopt)), QString::fromUtf8(c.expected)) << c.text;
    }
}

// Traditional sentences written for this test: the dictionary lists
// Simplified words, and a Traditional word comes out whole with the class of
// its Simplified form, by either route through the sentence.
TEST(LexicalTaggerTest, TraditionalWordsStayWholeWithTheirSimplifiedClasses)
{
    if (!hasBuiltInLexicon())
        GTEST_SKIP() << "built without the word-class inputs";
    LexicalTagger tagger;
    struct Case {
        const char* text;
        const char* word;
        const char* simplified;
    };
    const Case cases[] = {
        { "會議室的麥克風壞了。", "會議室", "会议室" },
        { "會議室的麥克風壞了。", "麥克風", "麦克风" },
        { "資料庫和伺服器都需要升級。", "資料庫", "资料库" },
        { "資料庫和伺服器都需要升級。", "伺服器", "伺服器" },
        { "明天早上我們去跑馬拉松。", "馬拉松", "马拉松" },
        { "他把 MySQL 資料庫搬到新的伺服器上", "資料庫", "资料库" },
        { "這個會議室沒有麥克風，請借一個", "麥克風", "麦克风" },
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString word = QString::fromUtf8(c.word);
        const std::optional<WordClass> expected = tagger.classOf(QString::fromUtf8(c.simplified));
        ASSERT_EQ(expected, WordClass::noun) << c.simplified;
        for (const QString& sentence : { text, text + QStringLiteral(" ア") }) {
            const QList<TaggedWord> words = tagger.words(sentence, std::nullopt);
            const auto found = std::find_if(
                words.cbegin(), words.cend(), [&](const TaggedWord& w) { return w.text == word; });
            ASSERT_NE(found, words.cend()) << c.word << " in " << qPrintable(described(words));
            EXPECT_EQ(found->tag, expected) << c.word;
            EXPECT_EQ(text.mid(found->range.location, found->range.length), word);
        }
    }
    // Every word of a sentence as its Simplified twin has it.
    EXPECT_EQ(described(tagger.words(QStringLiteral("会议室的麦克风坏了。"), std::nullopt)),
        QStringLiteral("会议室/n 的/- 麦克风/n 坏/a 了/-"));
    EXPECT_EQ(described(tagger.words(QStringLiteral("會議室的麥克風壞了。"), std::nullopt)),
        QStringLiteral("會議室/n 的/- 麥克風/n 壞/a 了/-"));
}

// Traditional variants whose Simplified form depends on the word they stand
// in ("著" alone reads "着", but "顯著" is "显著"; "吋" alone stays, but
// "英吋" is "英寸"): each comes out whole, as written, with the class of its
// Simplified twin, which comes out whole too; a sentence around it keeps the
// word.
TEST(LexicalTaggerTest, TraditionalVariantsReadInTheirWordStayWhole)
{
    if (!hasBuiltInLexicon())
        GTEST_SKIP() << "built without the word-class inputs";
    LexicalTagger tagger;
    struct Pair {
        const char* traditional;
        const char* simplified;
        const char* sentence;
    };
    const Pair pairs[] = {
        { "效果顯著", "效果显著", "這個方法效果顯著。" },
        { "英吋", "英寸", "螢幕是十五英吋的" },
        { "祇有", "只有", "今天祇有三個人來" },
        { "為甚麼", "为什么", "你為甚麼不來？" },
        { "甚麼", "什么", "他說甚麼" },
    };
    for (const Pair& pair : pairs) {
        const QString traditional = QString::fromUtf8(pair.traditional);
        const QString simplified = QString::fromUtf8(pair.simplified);
        SCOPED_TRACE(pair.traditional);
        const QList<TaggedWord> twin = tagger.words(simplified, TaggingLanguage::simplifiedChinese);
        ASSERT_EQ(twin.size(), 1) << qPrintable(described(twin));
        const QList<TaggedWord> words = tagger.words(traditional, TaggingLanguage::simplifiedChinese);
        ASSERT_EQ(words.size(), 1) << qPrintable(described(words));
        EXPECT_EQ(words[0].text, traditional);
        EXPECT_EQ(words[0].tag, twin[0].tag);
        EXPECT_EQ(tagger.classOf(traditional), tagger.classOf(simplified));

        const QString sentence = QString::fromUtf8(pair.sentence);
        const QList<TaggedWord> inSentence = tagger.words(sentence, std::nullopt);
        const auto found = std::find_if(inSentence.cbegin(), inSentence.cend(),
            [&](const TaggedWord& w) { return w.text == traditional; });
        ASSERT_NE(found, inSentence.cend()) << qPrintable(described(inSentence));
        EXPECT_EQ(sentence.mid(found->range.location, found->range.length), traditional);
    }
    // The word's reading does not spill over the words beside it.
    EXPECT_EQ(described(tagger.words(QStringLiteral("效果顯著的著作"), TaggingLanguage::simplifiedChinese)),
        described(tagger.words(QStringLiteral("效果显著的著作"), TaggingLanguage::simplifiedChinese))
            .replace(QStringLiteral("显"), QStringLiteral("顯")));
}

// Han runs that stand alone go to the lexicon without ICU's dictionary;
// a katakana word appended after a blank sends the sentence the long way
// (ICU's cut, then the lexicon's), and the words before it are the same.
TEST(LexicalTaggerTest, HanRunsCutDirectlyGiveTheWordsOfICUsWay)
{
    if (!hasBuiltInLexicon())
        GTEST_SKIP() << "built without the word-class inputs";
    LexicalTagger tagger;
    const char* sentences[] = {
        "服务器重启以后，数据库恢复正常。",
        "我用 ChatGPT 写代码，版本3.2比2.9快了40%。",
        "新的𠀁𠀂数据库在Open Source Lab的服务器上",
        "“人工智能”研讨会（第2届）定在周五_下午",
        "马拉松😀麦克风a1b2数据库x_y",
        "库 库库 数据-库 data库",
    };
    for (const char* sentence : sentences) {
        const QString text = QString::fromUtf8(sentence);
        const QList<TaggedWord> direct = tagger.words(text, TaggingLanguage::simplifiedChinese);
        QList<TaggedWord> longWay
            = tagger.words(text + QStringLiteral(" ア"), TaggingLanguage::simplifiedChinese);
        ASSERT_FALSE(longWay.isEmpty());
        EXPECT_EQ(longWay.takeLast().text, u"ア");
        EXPECT_EQ(described(direct), described(longWay)) << sentence;
        EXPECT_EQ(direct, longWay) << sentence;
    }
}

// One tagger reads many texts, keeping its room and its memo of words from
// one to the next: in any order, each text tags as it does in a new tagger.
TEST(LexicalTaggerTest, ATextTagsTheSameAfterOthersInTheSameTagger)
{
    if (!hasBuiltInLexicon())
        GTEST_SKIP() << "built without the word-class inputs";
    const char* texts[] = {
        "資料庫和伺服器都需要升級，會議室的麥克風也壞了。",
        "會議室",
        "服务器重启以后，数据库恢复正常。",
        "麥克風壞了",
        "Open Source Lab moved the Database to new servers.",
        "他把 MySQL 資料庫搬到新的伺服器上",
        "馬拉松",
        "databases Database DATABASE database",
    };
    std::vector<QList<TaggedWord>> alone;
    for (const char* text : texts) {
        LexicalTagger fresh;
        alone.push_back(fresh.words(QString::fromUtf8(text), std::nullopt));
    }
    LexicalTagger shared;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < std::size(texts); ++i) {
            const std::size_t at = round == 0 ? i : std::size(texts) - 1 - i;
            EXPECT_EQ(shared.words(QString::fromUtf8(texts[at]), std::nullopt), alone[at]) << texts[at];
        }
    }
}

// A caller that keeps one list for many texts gets each text's words alone,
// the same as a new list holds, for every sentence of a text in turn.
TEST(LexicalTaggerTest, AListKeptAcrossTextsHoldsEachTextsWordsAlone)
{
    if (!hasBuiltInLexicon())
        GTEST_SKIP() << "built without the word-class inputs";
    const char* texts[] = {
        "資料庫和伺服器都需要升級。會議室的麥克風也壞了。Open Source Lab moved the Database.",
        "",
        "服务器重启以后，数据库恢复正常。 The servers came back. 马拉松明天开始。",
        "。。！",
        "他把 MySQL 資料庫搬到新的伺服器上",
        "databases Database DATABASE database. Running runs ran.",
    };
    const std::optional<TaggingLanguage> languages[]
        = { std::nullopt, TaggingLanguage::simplifiedChinese, TaggingLanguage::english };
    for (const auto& language : languages) {
        std::vector<QList<TaggedWord>> alone;
        for (const char* text : texts) {
            LexicalTagger fresh;
            alone.push_back(fresh.words(QString::fromUtf8(text), language));
        }
        LexicalTagger shared;
        QList<TaggedWord> kept;
        for (int round = 0; round < 2; ++round) {
            for (std::size_t i = 0; i < std::size(texts); ++i) {
                const std::size_t at = round == 0 ? i : std::size(texts) - 1 - i;
                shared.wordsInto(QString::fromUtf8(texts[at]), language, kept);
                EXPECT_EQ(kept, alone[at]) << texts[at];
            }
        }
    }
}

} // namespace
} // namespace velmora
