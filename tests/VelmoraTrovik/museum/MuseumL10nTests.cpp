/*
 * Checks the localized texts by calling the static functions with a key, a language and arguments,
 * and comparing the result with literal strings. The broadest test walks the whole key list and
 * reads each text without arguments, so placeholders stay visible and can be compared across the
 * three languages. The remaining tests cover the language bound to an instance, the note count,
 * the percentage and the message value that is turned into text only once a language is given. The
 * tests share no state, so their order doesn't matter.
 */
#include "VelmoraTrovik/museum/text/MuseumL10n.h"

#include <gtest/gtest.h>

#include <set>
#include <type_traits>

namespace velmora {
namespace {

using Key = MuseumL10n::Key;

TEST(MuseumL10nTest, FormatsTheTextOfTheLanguageWithItsArguments)
{
    struct Case {
        Key key;
        AppLanguage language;
        QStringList arguments;
        const char* expected;
    };
    // An argument may itself be a localized text: this stage name fills the third placeholder of
    // the running text below, and both must be in the same language.
    const QString organize = MuseumL10n::format(Key::extractStageOrganize, AppLanguage::en);
    const Case cases[] = {
        { Key::recordCount, AppLanguage::zhCN, { "3" }, "3 份记录" },
        // Without arguments no formatting pass runs.
        { Key::recordCount, AppLanguage::en, {}, "%@ records" },
        { Key::keywordDeleted, AppLanguage::zhTW, { "AI" }, "已刪除「AI」" },
        { Key::keywordDeleted, AppLanguage::zhCN, { "AI" }, "已删除“AI”" },
        { Key::extractRunningWithStage, AppLanguage::en, { "2", "5", organize },
            "Extracting 2/5 · Organizing insights" },
        { Key::title, AppLanguage::en, { "surplus" }, "Idea Network" },
        { Key::fileNode, AppLanguage::en, {}, "File " },
        { Key::keywordNode, AppLanguage::zhCN, {}, "关键词 " },
        // An argument is never read as a placeholder of its own.
        { Key::keywordDeleted, AppLanguage::en, { "%@" }, "Deleted “%@”" },
        { Key::manageKeyword, AppLanguage::en, { "%2$@ %%" }, "Manage %2$@ %%" },
        // Fewer arguments than placeholders: the missing one shows empty.
        { Key::nextPath, AppLanguage::en, { "1" }, "Path 1/ · Next" },
        { Key::filterHelp, AppLanguage::zhTW, {}, "記錄夾與時間範圍 · Ctrl+Shift+F" },
        { Key::vocabularyHelp, AppLanguage::en, {}, "Keyword library · Ctrl+Shift+K" },
    };
    // Surplus arguments are ignored, as with the title, and the trailing space of a node prefix is
    // part of the text, so trimming it would break the comparison.
    for (const Case& c : cases) {
        EXPECT_EQ(MuseumL10n::format(c.key, c.language, c.arguments), QString::fromUtf8(c.expected))
            << static_cast<int>(c.key) << " " << c.arguments.join(u',').toStdString();
    }
}

TEST(MuseumL10nTest, ExtractStopAndChainStopShareTheirTexts)
{
    for (AppLanguage language : kAllAppLanguages) {
        EXPECT_EQ(
            MuseumL10n::format(Key::extractStop, language), MuseumL10n::format(Key::chainStop, language));
    }
    // The loop would also pass if both keys were wrong in the same way, so two literal texts pin
    // what they say.
    EXPECT_EQ(MuseumL10n::format(Key::chainStop, AppLanguage::en), "Stop");
    EXPECT_EQ(MuseumL10n::format(Key::chainStop, AppLanguage::zhTW), "停止");
}

TEST(MuseumL10nTest, EveryKeyHasThreeTextsWithTheSamePlaceholders)
{
    // This has to stop the test on failure, because the fixed positions up to 212 are read from
    // the list below.
    ASSERT_EQ(MuseumL10n::allKeys.size(), 213u);
    // The declaration order is the order of the list.
    for (std::size_t i = 0; i < MuseumL10n::allKeys.size(); ++i)
        EXPECT_EQ(static_cast<std::size_t>(MuseumL10n::allKeys[i]), i);
    // A key inserted in the middle shifts the enum and the list together and still passes the
    // loop; these fixed positions catch it.
    EXPECT_EQ(MuseumL10n::allKeys[117], Key::recordCount);
    EXPECT_EQ(MuseumL10n::allKeys[210], Key::chainNewCount);
    EXPECT_EQ(MuseumL10n::allKeys[211], Key::projectDomainCountOne);
    EXPECT_EQ(MuseumL10n::allKeys[212], Key::chainStageMetaOne);

    int withPlaceholders = 0;
    for (Key key : MuseumL10n::allKeys) {
        // Calling without arguments returns the raw text, so "%@ records" still holds its
        // placeholder and can be counted.
        const QString zhCN = MuseumL10n::format(key, AppLanguage::zhCN);
        const QString zhTW = MuseumL10n::format(key, AppLanguage::zhTW);
        const QString en = MuseumL10n::format(key, AppLanguage::en);
        const int at = static_cast<int>(key);
        EXPECT_FALSE(zhCN.isEmpty()) << at;
        EXPECT_FALSE(zhTW.isEmpty()) << at;
        EXPECT_FALSE(en.isEmpty()) << at;
        // English is the reference count: a translation that drops or adds a placeholder would
        // lose or blank out an argument.
        const qsizetype count = en.count(u"%@");
        EXPECT_EQ(zhCN.count(u"%@"), count) << at;
        EXPECT_EQ(zhTW.count(u"%@"), count) << at;
        EXPECT_LE(count, 3) << at;
        // No other "%" sequence and no macOS key symbols.
        for (const QString& text : { zhCN, zhTW, en }) {
            // Equal counts mean each percent sign starts a placeholder. A text such as "100%"
            // would count 1 against 0 and fail.
            EXPECT_EQ(text.count(u'%'), count) << at;
            EXPECT_FALSE(text.contains(u'⌘')) << at;
        }
        if (count > 0)
            ++withPlaceholders;
    }
    // The total catches a placeholder removed from all three languages at once, which the
    // comparison per key can't see.
    EXPECT_EQ(withPlaceholders, 34);
}

TEST(MuseumL10nTest, TheLanguageIsGivenNeverAssumed)
{
    // Checked at compile time: an instance can't be created without naming its language.
    static_assert(!std::is_default_constructible_v<MuseumL10n>);
    EXPECT_EQ(MuseumL10n(AppLanguage::zhCN).text(Key::title), "想法网络");
    EXPECT_EQ(MuseumL10n(AppLanguage::zhTW).text(Key::recordCount, { "4" }), "4 份記錄");
}

TEST(MuseumL10nTest, NoteCountSaysOneNoteInEnglish)
{
    struct Case {
        qsizetype count;
        AppLanguage language;
        const char* expected;
    };
    // Only the English count of exactly 1 is singular; zero takes the plural, and the Chinese
    // texts use one form for every count here.
    const Case cases[] = {
        { 1, AppLanguage::en, "1 note" },
        { 0, AppLanguage::en, "0 notes" },
        { 3, AppLanguage::en, "3 notes" },
        { 1, AppLanguage::zhCN, "1 篇" },
        { 1, AppLanguage::zhTW, "1 篇" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MuseumL10n::noteCount(c.count, c.language), QString::fromUtf8(c.expected)) << c.count;
}

TEST(MuseumL10nTest, PercentStringRoundsHalvesUpAndClamps)
{
    struct Case {
        int done;
        int total;
        const char* expected;
    };
    // A total of zero or less gives 0% instead of dividing. Results stay within 0 and 100, so 15
    // of 10 is 100%. Halves go up: 1/8 is 12.5 and gives 13%, 1/200 is 0.5 and gives 1%, while
    // 1/201 is just under 0.5 and gives 0%.
    const Case cases[] = {
        { 5, 0, "0%" },
        { 5, -2, "0%" },
        { -3, 10, "0%" },
        { 15, 10, "100%" },
        { 1, 8, "13%" },
        { 1, 3, "33%" },
        { 2, 3, "67%" },
        { 1, 200, "1%" },
        { 1, 201, "0%" },
        { 10, 10, "100%" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MuseumL10n::percentString(c.done, c.total), c.expected) << c.done << "/" << c.total;
}

TEST(MuseumL10nTest, MessagesCompareKeyAndArgumentsInOrder)
{
    // The message holds a key and arguments, not finished text, so one value compares without a
    // language and can later be shown in several.
    const MuseumMessage running { Key::extractRunning, { "2", "5" } };
    EXPECT_EQ(running, (MuseumMessage { Key::extractRunning, { "2", "5" } }));
    EXPECT_NE(running, (MuseumMessage { Key::extractRunning, { "5", "2" } }));
    EXPECT_NE(running, (MuseumMessage { Key::chainExtend, { "2", "5" } }));
    EXPECT_EQ(running.text(AppLanguage::zhCN), "正在提炼 2/5");
    EXPECT_EQ(running.text(AppLanguage::en), "Extracting 2/5");
}

} // namespace
} // namespace velmora
