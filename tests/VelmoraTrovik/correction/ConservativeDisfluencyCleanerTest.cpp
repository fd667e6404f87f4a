/*
 * Runs the disfluency cleaner on short texts and compares the cleaned text with the lists of
 * fillers and stutters it reports. Text, language hint, protected terms and detector all go in
 * with the call, so the tests need no order. A large table covers the rules; the tests after it
 * cover how the language is chosen, how terms are kept, that two internal paths agree, and how
 * long the longest texts take. The last ones use the real detector, also with a library that
 * cannot be loaded.
 */
#include "VelmoraTrovik/correction/ConservativeDisfluencyCleaner.h"
#include "VelmoraTrovik/correction/Cld2LanguageDetector.h"

#include "FakeLanguageDetector.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace velmora {
namespace {

using test::FakeLanguageDetector;
using Language = LanguageDetector::Language;

// One call and its expected report. As an empty expected text means no change, the table cannot
// describe a text that is cleaned away completely. The two lists hold what was removed, not what
// was kept: 我我我觉得 reports 我我.
struct CleanCase {
    const char* name;
    QString input;
    std::optional<QString> hint;
    QString expected; // empty: the input comes back unchanged
    QStringList fillers {};
    QStringList stutters {};
    QStringList protectedTerms {};
};

// GoogleTest finds this function through the namespace of its argument, so it must stay beside
// CleanCase. A failure then shows the name of the case instead of a dump of its bytes.
void PrintTo(const CleanCase& c, std::ostream* os)
{
    *os << c.name;
}

class CleanerCaseTable : public ::testing::TestWithParam<CleanCase> { };

TEST_P(CleanerCaseTable, CleansOnlyWhereTheRulesAllow)
{
    const CleanCase& c = GetParam();
    // The detector is given no language, so the outcome rests on the hint and the text.
    const FakeLanguageDetector detector;
    const auto result
        = ConservativeDisfluencyCleaner::cleanWithReport(c.input, c.hint, c.protectedTerms, detector);
    const QString expected = c.expected.isEmpty() ? c.input : c.expected;
    EXPECT_EQ(result.text, expected);
    EXPECT_EQ(result.removedFillers, c.fillers);
    EXPECT_EQ(result.collapsedStutters, c.stutters);
    // The policy version is expected for unchanged texts as well.
    EXPECT_EQ(result.policyVersion, u"conservative-disfluency-v1"_qs);
}

const QString zh = u"zh-CN"_qs;
const QString en = u"en-US"_qs;

// A filler can go when a pause or more words follow in the same sentence: 嗯，我们开始吧。 loses 嗯 and its
// comma, yet 嗯。 stays whole. Of four 很 two are kept and 很很 is reported, while 我我我 keeps one.
// Doubling alone is not enough: 这个这个 shrinks, but 谢谢 stays. The capital of a removed Um passes to
// the next word, giving So, though iPhone keeps its spelling. Quotes, code, web addresses and
// given terms are left alone, so the word that ends an address does not count towards a repeat
// after it.
INSTANTIATE_TEST_SUITE_P(Examples, CleanerCaseTable,
    ::testing::Values(CleanCase { "leading_filler_before_pause", u"嗯，我们开始吧。"_qs, zh,
                          u"我们开始吧。"_qs, { u"嗯"_qs } },
        CleanCase { "lone_filler_stays", u"嗯"_qs, zh, {} },
        CleanCase { "filler_before_terminator_stays", u"嗯。"_qs, zh, {} },
        CleanCase { "nothing_lexical_left_in_sentence", u"嗯，。"_qs, zh, {} },
        CleanCase { "sentence_must_go_on_in_same_line", u"嗯，\n我们"_qs, zh, {} },
        CleanCase { "phrase_filler_glued_to_noun_stays", u"那个什么东西"_qs, zh, {} },
        CleanCase {
            "phrase_filler_before_pause", u"那个什么，就是说"_qs, zh, u"就是说"_qs, { u"那个什么"_qs } },
        CleanCase { "phrase_filler_with_jiushi", u"那个什么就是我们"_qs, zh, u"我们"_qs,
            { u"那个什么"_qs, u"就是"_qs } },
        CleanCase { "closing_bracket_after_terminator_opens_sentence", u"（完。）嗯，下一步"_qs, zh,
            u"（完。）下一步"_qs, { u"嗯"_qs } },
        CleanCase { "after_bullet_prefix", u"- 嗯，第一点"_qs, zh, u"- 第一点"_qs, { u"嗯"_qs } },
        CleanCase { "comma_bracketed_chinese", u"我觉得，嗯，这个方案可以。"_qs, zh,
            u"我觉得，这个方案可以。"_qs, { u"嗯"_qs } },
        CleanCase { "bracketed_run_without_closing_comma_dropped", u"我觉得，嗯，呃 这个可以"_qs, zh, {} },
        CleanCase {
            "attached_eh_after_opener", u"然后呃我们继续。"_qs, zh, u"然后我们继续。"_qs, { u"呃"_qs } },
        CleanCase { "hiccup_word_stays", u"他呃逆了"_qs, zh, {} },
        CleanCase { "capital_passes_on", u"Um, so we start."_qs, en, u"So we start."_qs, { u"Um"_qs } },
        CleanCase { "all_capital_filler_stays", u"UM, so we start."_qs, en, {} },
        CleanCase { "no_capital_forced_on_mixed_case_word", u"Um, iPhone works."_qs, en, u"iPhone works."_qs,
            { u"Um"_qs } },
        CleanCase { "comma_bracketed_english", u"I think, uh, we should go."_qs, en,
            u"I think, we should go."_qs, { u"uh"_qs } },
        CleanCase { "one_space_kept_after_adjacent_ascii_comma", u"I think,uh, we go."_qs, en,
            u"I think, we go."_qs, { u"uh"_qs } },
        CleanCase {
            "mid_sentence_filler", u"we should um go there"_qs, en, u"we should go there"_qs, { u"um"_qs } },
        CleanCase { "mid_sentence_filler_at_line_end_stays", u"I said uh"_qs, en, {} },
        CleanCase { "tripled_pronoun", u"我我我觉得"_qs, zh, u"我觉得"_qs, {}, { u"我我"_qs } },
        CleanCase {
            "four_ordinary_characters_keep_two", u"很很很很好"_qs, zh, u"很很好"_qs, {}, { u"很很"_qs } },
        CleanCase { "doubled_pronoun_stays", u"我我"_qs, zh, {} },
        CleanCase { "doubled_ordinary_character_stays", u"谢谢"_qs, zh, {} },
        CleanCase { "preserved_laughter_stays", u"哈哈哈"_qs, zh, {} },
        CleanCase { "doubled_verb_stays", u"研究研究"_qs, zh, {} },
        CleanCase { "doubled_safe_unit", u"这个这个问题"_qs, zh, u"这个问题"_qs, {}, { u"这个"_qs } },
        CleanCase { "tripled_unit", u"研究研究研究"_qs, zh, u"研究"_qs, {}, { u"研究研究"_qs } },
        CleanCase { "doubled_eh", u"他说呃呃对"_qs, zh, u"他说呃对"_qs, {}, { u"呃"_qs } },
        CleanCase { "doubled_i_before_word", u"I I think so"_qs, en, u"I think so"_qs, {}, { u"I"_qs } },
        CleanCase { "doubled_i_at_sentence_end_stays", u"I I."_qs, en, {} },
        CleanCase { "tripled_article", u"the the the cat"_qs, en, u"the cat"_qs, {}, { u"the the"_qs } },
        CleanCase { "preserved_triple_word_stays", u"no no no"_qs, en, {} },
        CleanCase { "spelled_letters_stay", u"A A A"_qs, en, {} },
        CleanCase { "article_then_capital_stays", u"a A"_qs, en, {} },
        CleanCase { "unlisted_doubled_word_stays", u"very very good"_qs, en, {} },
        CleanCase { "punctuation_between_repeats", u"the, the"_qs, en, {} },
        CleanCase { "phrase_repeated_twice_stays", u"you know you know"_qs, en, {} },
        CleanCase { "doubled_listed_word", u"a a"_qs, en, u"a"_qs, {}, { u"a"_qs } },
        CleanCase { "phrase_repeated_three_times", u"you know you know you know"_qs, en, u"you know"_qs, {},
            { u"you know you know"_qs } },
        CleanCase { "filler_inside_protected_term", u"嗯哼，今天开会"_qs, zh, {}, {}, {}, { u"嗯哼"_qs } },
        CleanCase { "quoted_span_protected", u"“嗯，好的”"_qs, zh, {} },
        CleanCase { "japanese_hint", u"嗯，我们"_qs, u"ja-JP"_qs, {} },
        CleanCase { "hint_normalised", u"嗯，我们"_qs, u" ZH_tw "_qs, u"我们"_qs, { u"嗯"_qs } },
        CleanCase { "kana_turns_chinese_off", u"嗯，これは"_qs, std::nullopt, {} },
        CleanCase { "no_lexical_character", u"。。。"_qs, zh, {} },
        CleanCase { "inline_code_protected", u"嗯，`嗯，好` 可以"_qs, zh, u"`嗯，好` 可以"_qs, { u"嗯"_qs } },
        CleanCase { "fenced_code_protected", u"```\n嗯，代码\n```"_qs, zh, {} },
        CleanCase { "url_protected", u"see https://x.test/the the the cat"_qs, en,
            u"see https://x.test/the the cat"_qs, {}, { u"the"_qs } },
        CleanCase { "no_capital_forced_into_url", u"Um, https://x.test/um"_qs, en, u"https://x.test/um"_qs,
            { u"Um"_qs } },
        CleanCase {
            "ascii_term_protects_whole_word", u"we should um go there"_qs, en, {}, {}, {}, { u"um"_qs } },
        CleanCase { "ascii_term_needs_word_boundary", u"the the the cat"_qs, en, u"the cat"_qs, {},
            { u"the the"_qs }, { u"he"_qs } },
        CleanCase {
            "ascii_term_matches_ignoring_case", u"Um, so we start."_qs, en, {}, {}, {}, { u"UM"_qs } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConservativeDisfluencyCleaner, DetectorDecidesChineseForSeveralHanWithoutHint)
{
    const QString input = u"嗯，我们开始吧"_qs;
    const FakeLanguageDetector japanese(Language::other);
    EXPECT_EQ(ConservativeDisfluencyCleaner::cleanWithReport(input, std::nullopt, {}, japanese).text, input);
    // The detector is asked once, and it gets the text without its comma. Its answer, another
    // language, is enough to turn the Chinese rules off.
    EXPECT_EQ(japanese.asked, QStringList { u"嗯我们开始吧"_qs });

    // The hint auto counts as no hint. When the detector has no answer, text in Han characters is
    // still cleaned as Chinese.
    const FakeLanguageDetector silent;
    EXPECT_EQ(
        ConservativeDisfluencyCleaner::cleanWithReport(input, u"auto"_qs, {}, silent).text, u"我们开始吧"_qs);
}

TEST(ConservativeDisfluencyCleaner, EnglishWithoutHintNeedsDetectorOrChineseContext)
{
    const QString english = u"we should um go there"_qs;
    const FakeLanguageDetector says(Language::english);
    EXPECT_EQ(ConservativeDisfluencyCleaner::cleanWithReport(english, std::nullopt, {}, says).text,
        u"we should go there"_qs);
    // English is treated the other way round from Chinese: without a hint and without an answer
    // from the detector, the text is left as it is.
    const FakeLanguageDetector unsure;
    EXPECT_EQ(
        ConservativeDisfluencyCleaner::cleanWithReport(english, std::nullopt, {}, unsure).text, english);

    // A few ASCII words inside Chinese count as English even when the detector disagrees.
    const FakeLanguageDetector other(Language::other);
    const auto mixed
        = ConservativeDisfluencyCleaner::cleanWithReport(u"好的 the the 方案"_qs, u"zh-CN"_qs, {}, other);
    EXPECT_EQ(mixed.text, u"好的 the 方案"_qs);
}

TEST(ConservativeDisfluencyCleaner, ProtectedTermsAreTrimmedAndDeduplicated)
{
    const FakeLanguageDetector detector;
    // Unprotected, 研究研究研究 would shrink to 研究 and the the the to a single the. The first term can
    // match only once the blanks and the line break around it are gone, and the blank term must
    // not disturb the others.
    const auto result = ConservativeDisfluencyCleaner::cleanWithReport(u"研究研究研究 and the the the"_qs,
        u"zh-CN"_qs, { u"  研究研究研究\n"_qs, u"THE"_qs, u"the"_qs, u" "_qs }, detector);
    EXPECT_EQ(result.text, u"研究研究研究 and the the the"_qs);
    EXPECT_TRUE(result.collapsedStutters.isEmpty());
}

// Each text would be cleaned without its terms; every occurrence of a term
// is found, including one right after another and one after a spot where the
// term sits inside a longer word.
TEST(ConservativeDisfluencyCleaner, EveryOccurrenceOfAProtectedTermIsKept)
{
    const FakeLanguageDetector detector;
    struct Case {
        QString text;
        QString hint;
        QStringList terms;
    };
    // In the first case the search has to go on past the letters inside bathe to the whole words
    // behind them. In the second, one spelling of the term covers both the and THE. In 然后然后 and
    // 数据数据数据 the occurrences touch, with nothing between them.
    const Case cases[] = {
        { u"bathe the the, we we and the the"_qs, en, { u"the"_qs, u"we"_qs } },
        { u"the the and THE THE"_qs, en, { u"The"_qs } },
        { u"我我我好了，他说我我我"_qs, zh, { u"我我"_qs } },
        { u"然后然后我们 then then 然后然后"_qs, zh, { u"然后"_qs, u"then"_qs } },
        { u"呃呃，数据数据数据。"_qs, zh, { u"数据"_qs, u"呃呃"_qs } },
    };
    for (const Case& c : cases) {
        // This first run without terms proves that the text holds something to clean; otherwise
        // the equality below would pass even if the terms were ignored.
        EXPECT_NE(ConservativeDisfluencyCleaner::cleanWithReport(c.text, c.hint, {}, detector).text, c.text)
            << c.text.toStdString();
        const auto kept = ConservativeDisfluencyCleaner::cleanWithReport(c.text, c.hint, c.terms, detector);
        EXPECT_EQ(kept.text, c.text);
        EXPECT_TRUE(kept.removedFillers.isEmpty() && kept.collapsedStutters.isEmpty())
            << c.text.toStdString();
    }
}

// Text of plain units is split without the break iterator and handed from
// pass to pass as kept characters; a line with a combining mark sends the
// same text down the general path, and the result must not differ.
TEST(ConservativeDisfluencyCleaner, PlainTextCleansAsTextWithCombiningMarks)
{
    const FakeLanguageDetector detector;
    // The accent is a separate combining character after the e. The leading line break keeps this
    // addition out of the last sentence of the input, so it can be expected back unchanged at the
    // end of the result.
    const QString marked = u"\ncafe\u0301"_qs;
    const QString inputs[] = {
        u"嗯，我们开始吧。然后然后然后我我我觉得，呃，这个方案"_qs,
        u"Um, the the plan is ready. We we we should, uh, ship it"_qs,
        u"那个什么，就是说 the the 数据数据数据 um, ok"_qs,
        u"“嗯，好的” 然后呃这个 `the the` 呃呃，我们"_qs,
    };
    for (const QString& input : inputs) {
        for (const QString& hint : { zh, en }) {
            const auto plain
                = ConservativeDisfluencyCleaner::cleanWithReport(input, hint, { u"ok"_qs }, detector);
            const auto general = ConservativeDisfluencyCleaner::cleanWithReport(
                input + marked, hint, { u"ok"_qs }, detector);
            // Each input must change under both hints, or the comparison of the two paths would
            // only show that neither of them did anything.
            EXPECT_NE(plain.text, input) << input.toStdString();
            EXPECT_EQ(general.text, plain.text + marked) << input.toStdString();
            EXPECT_EQ(general.removedFillers, plain.removedFillers) << input.toStdString();
            EXPECT_EQ(general.collapsedStutters, plain.collapsedStutters) << input.toStdString();
        }
    }
}

// Long runs of blanks or of comma-separated fillers at the longest text are
// walked once: the cleaning ends within the tests' usual wait, which is far
// above the real cost; rescanning the run at every position misses it by
// minutes.
TEST(ConservativeDisfluencyCleaner, LongRunsStayFast)
{
    QString fillerCommas = u"好"_qs;
    // Each round adds two characters to the first one, so the text stops at 19999: one 好 and 9999
    // pairs.
    while (fillerCommas.size() + 2 <= 20000)
        fillerCommas += u"，嗯"_qs;
    // The first text is exactly 20000 characters long: 1 before the blanks, 19996 blanks and 3
    // after them.
    const QString inputs[] = { u"好"_qs + QString(19996, u' ') + u"嗯，好"_qs, fillerCommas };
    const FakeLanguageDetector detector;
    for (const QString& input : inputs) {
        // The cleaning runs on its own thread so that the test can watch the time. If the wait
        // fails, the test returns early, but the future from std::async blocks in its destructor
        // until the work ends, so the references the lambda holds stay valid.
        auto cleaning = std::async(std::launch::async,
            [&] { return ConservativeDisfluencyCleaner::cleanWithReport(input, zh, {}, detector); });
        ASSERT_TRUE(velmora::test::waitUntil(
            [&] { return cleaning.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        // Neither text may change, however long its run is.
        EXPECT_EQ(cleaning.get().text, input);
    }
}

TEST(Cld2LanguageDetector, RecognisesEnglishAndChinese)
{
    const Cld2LanguageDetector detector;
    EXPECT_EQ(detector.dominantLanguage(
                  u"The meeting tomorrow will cover the budget and the hiring plan for next quarter."_qs),
        Language::english);
    EXPECT_EQ(
        detector.dominantLanguage(u"我们明天上午开会讨论下个季度的预算和招聘计划，请大家提前准备材料。"_qs),
        Language::simplifiedChinese);
    // An empty text has no language, which is reported as no value and not as another language.
    EXPECT_EQ(detector.dominantLanguage(QString()), std::nullopt);
}

// Short utterances are too little for the detector to be sure of; its guess
// must not stop the Chinese rules when no language is given.
TEST(Cld2LanguageDetector, ShortChineseWithoutHintIsStillCleaned)
{
    const Cld2LanguageDetector detector;
    // In the first text three things meet: the filler 嗯 goes with its comma, 我我我 shrinks to 我, and
    // the doubled verb 想想 stays.
    const std::pair<QString, QString> cases[] = {
        { u"嗯，我我我想想"_qs, u"我想想"_qs },
        { u"嗯，我们走吧"_qs, u"我们走吧"_qs },
        { u"呃，我觉得可以"_qs, u"我觉得可以"_qs },
    };
    for (const auto& [input, expected] : cases) {
        const auto result = ConservativeDisfluencyCleaner::cleanWithReport(input, std::nullopt, {}, detector);
        EXPECT_EQ(result.text, expected) << input.toStdString();
    }
}

// The library is loaded with the first text; one that cannot be had leaves
// every text without a language, says why once, and never crashes.
TEST(Cld2LanguageDetector, ALibraryThatCannotBeLoadedKnowsNoLanguageAndSaysSoOnce)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The file bears a library's name but holds plain text, so it can be found and opened, and
    // fails only when it is loaded.
    QFile notALibrary(folder.filePath(u"libcld2.so.0"_qs));
    ASSERT_TRUE(notALibrary.open(QIODevice::WriteOnly));
    notALibrary.write("not a shared library\n");
    // Closing writes the buffered text to disk before a detector tries to load the file.
    notALibrary.close();
    const struct {
        const char* name;
        QString library;
    } cases[] = {
        { "absent", folder.filePath(u"absent/libcld2.so.0"_qs) },
        { "not a library", notALibrary.fileName() },
        // A real library without the detector's entry points.
        { "another library", u"libz.so.1"_qs },
    };
    const QString english
        = u"The meeting tomorrow will cover the budget and the hiring plan for next quarter."_qs;
    for (const auto& with : cases) {
        SCOPED_TRACE(with.name);
        // A new capture for each case, set up before the detector exists, lets the count below
        // start at zero and see each message from that detector.
        const test::LogCapture log;
        const Cld2LanguageDetector detector(with.library);
        EXPECT_EQ(detector.dominantLanguage(english), std::nullopt);
        // The second question must give the same answer without logging the failure again.
        EXPECT_EQ(detector.dominantLanguage(english), std::nullopt);
        EXPECT_EQ(log.count(u"the language detection library cannot be loaded"_qs), 1);
        // The cleaner still cleans by the language it is told.
        EXPECT_EQ(
            ConservativeDisfluencyCleaner::cleanWithReport(u"嗯，我们走吧"_qs, std::nullopt, {}, detector)
                .text,
            u"我们走吧"_qs);
    }
    // A detector made with the default library still works after these failures, so a failed load
    // must not be remembered for detectors made later.
    EXPECT_EQ(Cld2LanguageDetector().dominantLanguage(english), Language::english);
}

} // namespace
} // namespace velmora
