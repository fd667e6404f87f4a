/*
 * Checks the removal of spoken fillers such as "um" and 嗯 from dictated text, where a filler goes
 * only at certain positions and only in the language in use. Most tests are tables of input,
 * language hint, expected text and removed tokens, passed through one helper. The language comes
 * from the hint when there is a usable one; otherwise a fake recognizer supplies the answer and
 * records what it was asked. Code, links and quotations are left alone in the text and are also
 * kept out of that question.
 */
#include "FakeLanguageRecognizer.h"

#include "VelmoraTrovik/llm/StructureOutputSanitizer.h"

#include <gtest/gtest.h>

using namespace velmora;
using Language = StructureOutputSanitizer::DominantLanguage;

namespace {

// Fixes the policy to short dictation, so the results below hold for that policy only. The
// recognizer is empty by default; the tables that give a language in the hint do not need one.
StructureOutputSanitizer::Result sanitize(const QString& text, const std::optional<QString>& hint,
    const StructureOutputSanitizer::LanguageRecognizer& recognizer = {})
{
    return StructureOutputSanitizer::sanitizeWithReport(
        text, StructureOutputSanitizer::Policy::shortDictation, hint, recognizer);
}

// The tokens are in order of removal and in their listed spelling, so "Um" in the text is expected
// as "um".
struct Case {
    QString text;
    std::optional<QString> hint;
    QString cleaned;
    QStringList tokens;
};

// The policy version is compared for each case as well, including those where nothing is removed,
// so a change of the version text fails all tables that use this helper.
void expectCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        const auto result = sanitize(c.text, c.hint);
        EXPECT_EQ(result.text, c.cleaned) << c.text.toStdString();
        EXPECT_EQ(result.removedTokens, c.tokens) << c.text.toStdString();
        EXPECT_EQ(result.policyVersion, QStringLiteral("boundary-filler-v3-language-neutral"));
    }
}

const std::optional<QString> zh = QStringLiteral("zh");
const std::optional<QString> en = QStringLiteral("en");

} // namespace

// Removal repeats at the same place: in 嗯，啊，我觉得 the first filler goes with its comma, which puts 啊
// at the start, so it goes too. Fillers may also follow each other with no comma, as in 那个什么就是.
// What remains is not capitalised again: "1. Um, buy milk" becomes "1. buy milk".
TEST(StructureOutputSanitizer, RemovesFillersAtSentenceStartsAndBetweenCommas)
{
    expectCases({
        { QString(), zh, QString(), {} },
        { QStringLiteral("Um, I think."), en, QStringLiteral("I think."), { QStringLiteral("um") } },
        { QStringLiteral("嗯，我觉得可以"), zh, QStringLiteral("我觉得可以"), { QStringLiteral("嗯") } },
        { QStringLiteral("嗯，啊，我觉得"), zh, QStringLiteral("我觉得"),
            { QStringLiteral("嗯"), QStringLiteral("啊") } },
        { QStringLiteral("那个什么就是我们明天去"), zh, QStringLiteral("我们明天去"),
            { QStringLiteral("那个什么"), QStringLiteral("就是") } },
        { QStringLiteral("好的。嗯，然后呢"), zh, QStringLiteral("好的。然后呢"), { QStringLiteral("嗯") } },
        { QStringLiteral("(好的。) 嗯，走"), zh, QStringLiteral("(好的。) 走"), { QStringLiteral("嗯") } },
        { QStringLiteral("好的。嗯"), zh, QStringLiteral("好的。"), { QStringLiteral("嗯") } },
        // Between two commas the filler goes with the comma after it.
        { QStringLiteral("I think, um, we should go"), en, QStringLiteral("I think, we should go"),
            { QStringLiteral("um") } },
        // Longest candidate first at each position; tokens as listed, not as written.
        { QStringLiteral("Er, erm, ok"), en, QStringLiteral("ok"),
            { QStringLiteral("er"), QStringLiteral("erm") } },
        // Markdown prefixes stay.
        { QStringLiteral("- 嗯，买菜"), zh, QStringLiteral("- 买菜"), { QStringLiteral("嗯") } },
        { QStringLiteral("1. Um, buy milk"), en, QStringLiteral("1. buy milk"), { QStringLiteral("um") } },
        { QStringLiteral("> 嗯，好\n> 呃，行"), zh, QStringLiteral("> 好\n> 行"),
            { QStringLiteral("嗯"), QStringLiteral("呃") } },
    });
}

// A filler must be a whole word, which spares "umbrella" and "hmmm", and must stand at a sentence
// start or between commas, which spares "we said um twice".
TEST(StructureOutputSanitizer, LeavesWordsThatOnlyLookLikeFillers)
{
    expectCases({
        // 啊 and 哦 are not removed between commas, nor before an interjection mark.
        { QStringLiteral("我觉得，啊，这个"), zh, QStringLiteral("我觉得，啊，这个"), {} },
        { QStringLiteral("啊！真好"), zh, QStringLiteral("啊！真好"), {} },
        { QStringLiteral("umbrella is here"), en, QStringLiteral("umbrella is here"), {} },
        { QStringLiteral("hmmm ok"), en, QStringLiteral("hmmm ok"), {} },
        { QStringLiteral("we said um twice"), en, QStringLiteral("we said um twice"), {} },
    });
}

// The protected parts hold fillers that would go elsewhere: the code span row has the same phrase
// inside and outside the backticks, and only the outer 嗯 is reported. An unclosed fence protects
// to the end of the text, and a link runs on past its last full stop, so that stop starts no
// sentence. In the final row the closing mark pairs with the nearest opening one, so that
// quotation stays protected after 20000 unmatched marks.
TEST(StructureOutputSanitizer, NeverTouchesCodeLinksOrQuotations)
{
    expectCases({
        { QStringLiteral("```\n嗯，代码\n```\n嗯，好"), zh, QStringLiteral("```\n嗯，代码\n```\n好"),
            { QStringLiteral("嗯") } },
        { QStringLiteral("好\n```\n嗯，代码"), zh, QStringLiteral("好\n```\n嗯，代码"), {} },
        { QStringLiteral("`好。嗯，x` 好。嗯，行"), zh, QStringLiteral("`好。嗯，x` 好。行"),
            { QStringLiteral("嗯") } },
        // A single unmatched backtick protects everything after it.
        { QStringLiteral("`好。嗯，行"), zh, QStringLiteral("`好。嗯，行"), {} },
        { QStringLiteral("看 https://a.com/x.嗯，好"), zh, QStringLiteral("看 https://a.com/x.嗯，好"), {} },
        { QStringLiteral("see WWW.a.com/x.um, ok"), en, QStringLiteral("see WWW.a.com/x.um, ok"), {} },
        { QStringLiteral("他说“好。嗯，行”"), zh, QStringLiteral("他说“好。嗯，行”"), {} },
        { QStringLiteral("他说「好。嗯，行」"), zh, QStringLiteral("他说「好。嗯，行」"), {} },
        { QStringLiteral("\"ok. um, yes\""), en, QStringLiteral("\"ok. um, yes\""), {} },
        // An unmatched opening curly quote protects only itself.
        { QStringLiteral("“好。嗯，行"), zh, QStringLiteral("“好。行"), { QStringLiteral("嗯") } },
        // So do thousands of them, each without a search of its own for a
        // closing mark that is not there.
        { QString(20000, u'“') + QStringLiteral("好。嗯，行"), zh,
            QString(20000, u'“') + QStringLiteral("好。行"), { QStringLiteral("嗯") } },
        { QString(20000, u'「') + QStringLiteral("他说「好。嗯，行」"), zh,
            QString(20000, u'「') + QStringLiteral("他说「好。嗯，行」"), {} },
    });
}

// The hint is trimmed, compared without regard to case and cut at the first hyphen or underscore,
// so " zh_CN " and "zh-Hant" both mean zh. A hint naming another language, or "mixed", selects no
// fillers and the text stays as it is.
TEST(StructureOutputSanitizer, HintChoosesTheVocabularyByItsFirstPart)
{
    expectCases({
        { QStringLiteral("嗯，好"), QStringLiteral("zh-Hant"), QStringLiteral("好"),
            { QStringLiteral("嗯") } },
        { QStringLiteral("嗯，好"), QStringLiteral(" zh_CN "), QStringLiteral("好"),
            { QStringLiteral("嗯") } },
        { QStringLiteral("Um, ok"), QStringLiteral("EN-us"), QStringLiteral("ok"), { QStringLiteral("um") } },
        { QStringLiteral("Um, ok"), QStringLiteral("zh"), QStringLiteral("Um, ok"), {} },
        { QStringLiteral("嗯，好"), QStringLiteral("ja"), QStringLiteral("嗯，好"), {} },
        { QStringLiteral("嗯，好"), QStringLiteral("mixed"), QStringLiteral("嗯，好"), {} },
    });
}

TEST(StructureOutputSanitizer, WithoutAHintAsksTheRecognizerAboutCleanText)
{
    // An empty answer stands for a recognizer that cannot tell. The last member says whether it
    // must have been called at all, which the cleaned text alone does not show.
    struct Row {
        QString text;
        std::optional<QString> hint;
        std::optional<Language> answer;
        QString cleaned;
        bool asked;
    };
    const std::vector<Row> rows {
        { QStringLiteral("Um, I think so"), std::nullopt, Language::english, QStringLiteral("I think so"),
            true },
        { QStringLiteral("Um, I think so"), QStringLiteral("auto"), Language::english,
            QStringLiteral("I think so"), true },
        { QStringLiteral("Um, I think so"), std::nullopt, Language::other, QStringLiteral("Um, I think so"),
            true },
        { QStringLiteral("Um, I think so"), std::nullopt, std::nullopt, QStringLiteral("Um, I think so"),
            true },
        { QStringLiteral("嗯，好的"), QStringLiteral("  "), Language::chinese, QStringLiteral("好的"), true },
        // Han text counts only as Chinese, Latin text only as English.
        { QStringLiteral("嗯，好的"), std::nullopt, Language::english, QStringLiteral("嗯，好的"), true },
        { QStringLiteral("Um, I think so"), std::nullopt, Language::chinese, QStringLiteral("Um, I think so"),
            true },
        // Fewer than four letters, or Han mixed with other letters: nothing to ask.
        { QStringLiteral("Um, k"), std::nullopt, Language::english, QStringLiteral("Um, k"), false },
        { QStringLiteral("嗯，ok 好的"), std::nullopt, Language::chinese, QStringLiteral("嗯，ok 好的"),
            false },
    };
    for (const Row& row : rows) {
        // A new fake for each row, so the recorded questions belong to that row alone.
        test::FakeLanguageRecognizer recognizer { row.answer };
        EXPECT_EQ(sanitize(row.text, row.hint, recognizer.operation()).text, row.cleaned)
            << row.text.toStdString();
        // "Um, k" would stay unchanged after a question without a useful answer too; only the
        // record proves that none was put.
        EXPECT_EQ(!recognizer.asked->isEmpty(), row.asked) << row.text.toStdString();
    }

    // Code, links and quotations are taken out before the question.
    test::FakeLanguageRecognizer recognizer { Language::english };
    (void)sanitize(QStringLiteral("Um, run `make all` then see https://x.org/a and “quoted” ok"),
        std::nullopt, recognizer.operation());
    // Must hold before front() is called, which needs a non-empty list; it also shows that one
    // text leads to a single question.
    ASSERT_EQ(recognizer.asked->size(), 1);
    const QString asked = recognizer.asked->front();
    EXPECT_FALSE(asked.contains(QStringLiteral("make"))) << asked.toStdString();
    EXPECT_FALSE(asked.contains(QStringLiteral("x.org"))) << asked.toStdString();
    EXPECT_FALSE(asked.contains(QStringLiteral("quoted"))) << asked.toStdString();
    // Keeps the three checks above from passing on an empty question: the ordinary words between
    // the protected parts must still be there.
    EXPECT_TRUE(asked.contains(QStringLiteral("then see"))) << asked.toStdString();
}
