/*
 * Tests the list of phrases that is handed to a speech recognizer as context. parseUserPhrases()
 * splits what the user typed into phrases, and contextualStrings() cleans such a list, adds
 * built-in hints for Chinese locales and cuts the result to a maximum count. Parsing keeps
 * duplicates and long entries, since removing those is the job of the second step.
 */
#include "VelmoraTrovik/audio/SpeechTranscriptionSelector.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Selector = SpeechTranscriptionSelector;

// The separators are the comma, the full-width comma, the semicolon, the tab and the newline. A
// carriage return is not one of them, but trimming removes it, so "\r\n" leaves no stray piece.
TEST(SpeechTranscriptionSelector, PhrasesSplitOnlyAtTheFiveSeparators)
{
    const struct {
        const char* name;
        QString text;
        QStringList phrases;
    } cases[] = {
        { "full-width comma, comma and tab", QStringLiteral("Velmora，Trovik, Qwen\tWhisper"),
            { QStringLiteral("Velmora"), QStringLiteral("Trovik"), QStringLiteral("Qwen"),
                QStringLiteral("Whisper") } },
        { "semicolon and newline", QStringLiteral("a;b\nc"),
            { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") } },
        { "space and full-width semicolon keep one phrase", QStringLiteral("open ai；gpt"),
            { QStringLiteral("open ai；gpt") } },
        { "pieces are trimmed, empty ones dropped", QStringLiteral(" ,  x  ,,\r\n, ;"),
            { QStringLiteral("x") } },
        { "duplicates and order stay", QStringLiteral("b,a,b"),
            { QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b") } },
        { "empty text", QString(), {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Selector::parseUserPhrases(c.text), c.phrases) << c.name;
}

TEST(SpeechTranscriptionSelector, UserPhrasesAreDeduplicatedIgnoringCaseAndCappedInLength)
{
    // The lengths sit on both sides of the limit: forty characters are kept, while forty-one drop
    // the whole phrase instead of shortening it.
    const QString forty(40, QLatin1Char('x'));
    const QString fortyOne(41, QLatin1Char('y'));
    const QStringList phrases { QStringLiteral(" Velmora "), QStringLiteral("VELMORA"), fortyOne, forty,
        QStringLiteral("  "), QStringLiteral("ÉCOLE"), QStringLiteral("école") };
    // The first spelling wins, already trimmed, so " Velmora " beats "VELMORA". The accented pair
    // shows that case is ignored beyond ASCII.
    EXPECT_EQ(Selector::contextualStrings(phrases, QStringLiteral("en-US"), 80),
        (QStringList { QStringLiteral("Velmora"), forty, QStringLiteral("ÉCOLE") }));
}

TEST(SpeechTranscriptionSelector, ChineseLocalesAppendBuiltInHintsAfterUserPhrases)
{
    const QStringList& hints = Selector::defaultChineseContextualHints();
    ASSERT_EQ(hints.size(), 44);
    EXPECT_EQ(hints.first(), QStringLiteral("我们的"));
    EXPECT_EQ(hints.last(), QStringLiteral("好的"));

    // The second phrase is also a built-in hint. It must appear once, at the user's position,
    // which leaves 2 + 43 = 45 entries, well below the maximum of 80.
    const QStringList user { QStringLiteral("术语"), QStringLiteral("这个") };
    QStringList expected = user;
    for (const QString& hint : hints) {
        if (hint != QStringLiteral("这个"))
            expected << hint;
    }
    // The language part decides, in any letter case and with or without a region; "yue-HK" below
    // gets no hints.
    for (const char* locale : { "zh-CN", "zh-TW", "ZH-CN", "zh" }) {
        EXPECT_EQ(Selector::contextualStrings(user, QString::fromLatin1(locale), 80), expected) << locale;
    }
    EXPECT_EQ(Selector::contextualStrings(user, QStringLiteral("en-US"), 80), user);
    EXPECT_EQ(Selector::contextualStrings(user, QStringLiteral("yue-HK"), 80), user);
}

TEST(SpeechTranscriptionSelector, MaximumCountFillsWithUserPhrasesFirst)
{
    // With 85 phrases and room for 80, the last five are cut and no hint fits. With two phrases
    // and room for five, the first three hints fill the gap.
    QStringList many;
    for (int i = 0; i < 85; ++i)
        many << QStringLiteral("term%1").arg(i);
    const QStringList full = Selector::contextualStrings(many, QStringLiteral("zh-CN"), 80);
    EXPECT_EQ(full, many.mid(0, 80));

    const QStringList few { QStringLiteral("a"), QStringLiteral("b") };
    const QStringList topped = Selector::contextualStrings(few, QStringLiteral("zh-CN"), 5);
    EXPECT_EQ(topped,
        (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("我们的"),
            QStringLiteral("你们的"), QStringLiteral("他们的") }));
}

} // namespace
} // namespace velmora::test
