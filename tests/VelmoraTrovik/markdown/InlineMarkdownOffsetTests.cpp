/*
 * Pins how positions in Markdown source relate to positions in the text it displays. One test
 * checks the character map from displayed to source indexes. Two more turn source ranges and
 * displayed ranges into document ranges counted in UTF-16 units, and a corpus-wide test checks the
 * map against the real display text and parsed document. The last covers the one-line previews cut
 * from the same Markdown.
 */
#include "MarkdownCorpus.h"
#include "MarkdownTestSupport.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraTrovik/markdowntext/VelmoraInlineMarkdownRuns.h"

namespace velmora::test {
namespace {

using InlineMarkdownOffsetTest = MarkdownTest;
using Range = Markdown::DocumentRange;

TEST_F(InlineMarkdownOffsetTest, CharacterMapsOfTheConstructs)
{
    struct Case {
        const char* markdown;
        // Entry i is the index in the Markdown of the character that displayed character i comes
        // from. Both sides count whole characters, not bytes or UTF-16 units. In "~~*a*~~b" the
        // marks at 0 to 2 and 4 to 6 display nothing, so "a" maps to 3 and "b" to 7.
        QList<int> map;
    };
    const Case cases[] = {
        { "**ab**", { 2, 3 } },
        { "# Hi", { 2, 3 } },
        { "- x", { 0, 1, 2 } },
        { "\\*", { 1 } },
        { "[a](b)", { 1 } },
        { "- [ ] t", { 0, 6 } },
        { "1. a", { 0, 1, 2, 3 } },
        { "```\n```\nx", { 0, 8 } },
        { "```js\nab\n```", { 6, 7, 8 } },
        { "~~*a*~~b", { 3, 7 } },
        { "`a\\`b`", { 1, 3, 4 } },
        { "\U0001F600*b*", { 0, 2 } },
        // Characters of several units inside emphasis, strikethrough and a
        // heading stay whole.
        { "*e\u0301*", { 1 } },
        { "**\U0001F1E8\U0001F1F3\U0001F1FA\U0001F1F8**", { 2, 3 } },
        { "~~a\U0001F468\u200D\U0001F469\u200D\U0001F467~~", { 2, 3 } },
        { "# \U0001F44D\U0001F3FD*x*", { 2, 4 } },
        { "![g](velmora-guide://idea-network) x", { 0, 34, 35 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown);
        EXPECT_EQ(Markdown::plainToMarkdownCharacterMap(QString::fromUtf8(c.markdown)), c.map);
    }
}

TEST_F(InlineMarkdownOffsetTest, MarkdownRangesBecomeDocumentRanges)
{
    struct Case {
        const char* markdown;
        // Half-open and counted in Markdown characters, marks included. In "x **bold** y" the
        // range 2 to 10 spans both pairs of asterisks, yet becomes start 2, length 4, because only
        // "bold" is displayed.
        Markdown::MarkdownCharacterRange range;
        // Empty when the range must be dropped: it covers nothing but marks, has no length, starts
        // below zero, or ends past the text. The sample "x **bold** y" has 12 characters, so an
        // end of 13 is dropped rather than clamped.
        std::optional<Range> expected;
    };
    const Case cases[] = {
        { "x **bold** y", { 2, 10 }, Range { 2, 4 } },
        { "x **bold** y", { 2, 4 }, std::nullopt },
        { "# Title", { 0, 7 }, Range { 0, 5 } },
        { "x **bold** y", { 0, 13 }, std::nullopt },
        { "x **bold** y", { 3, 3 }, std::nullopt },
        { "x **bold** y", { -1, 2 }, std::nullopt },
        // An emoji takes two document positions, a "\r\n" one.
        { "\U0001F600 **b**", { 4, 5 }, Range { 3, 1 } },
        { "a\r\nb", { 2, 3 }, Range { 2, 1 } },
        { "**\U0001F1E8\U0001F1F3\U0001F1FA\U0001F1F8**", { 3, 4 }, Range { 4, 4 } },
        // The last shown character reaches the end of the document.
        { "a*b*", { 2, 4 }, Range { 1, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown);
        // The element type of the list picks the overload, so these indexes are read as Markdown
        // characters and not as displayed ones.
        const QList<Range> ranges = Markdown::displayUTF16Ranges(
            QList<Markdown::MarkdownCharacterRange> { c.range }, QString::fromUtf8(c.markdown));
        EXPECT_EQ(ranges, c.expected ? QList<Range> { *c.expected } : QList<Range> {});
    }
    // Several ranges keep their order; the dropped ones leave no gap.
    EXPECT_EQ(Markdown::displayUTF16Ranges(
                  QList<Markdown::MarkdownCharacterRange> { { 11, 12 }, { 2, 4 }, { 0, 1 } },
                  QStringLiteral("x **bold** y")),
        (QList<Range> { { 7, 1 }, { 0, 1 } }));
}

TEST_F(InlineMarkdownOffsetTest, DisplayedRangesBecomeDocumentRanges)
{
    struct Case {
        const char* markdown;
        // Half-open and counted in displayed characters, so marks take no index. "x **bold** y"
        // displays 8 characters, which makes an end of 9 out of range. In the emoji case the range
        // 2 to 3 starts at document position 3, as the emoji before it takes two units.
        Markdown::PlainCharacterRange range;
        std::optional<Range> expected;
    };
    const Case cases[] = {
        { "x **bold** y", { 2, 6 }, Range { 2, 4 } },
        { "\U0001F600 **b**", { 2, 3 }, Range { 3, 1 } },
        { "\U0001F600 **b**", { 0, 1 }, Range { 0, 2 } },
        { "a\r\nb", { 1, 3 }, Range { 1, 2 } },
        { "x **bold** y", { 3, 3 }, std::nullopt },
        { "x **bold** y", { 0, 9 }, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown);
        const QList<Range> ranges = Markdown::displayUTF16Ranges(
            QList<Markdown::PlainCharacterRange> { c.range }, QString::fromUtf8(c.markdown));
        EXPECT_EQ(ranges, c.expected ? QList<Range> { *c.expected } : QList<Range> {});
    }
}

// Every displayed character comes from the Markdown character the map names:
// the same character, or the marker a substitute stands for.
TEST_F(InlineMarkdownOffsetTest, TheMapAgreesWithTheDocumentForTheCorpus)
{
    // A substitute may come only from a marker that produces it. The line feed taken from a
    // backtick is the empty line of a code block with no content: "```\n```\nx" maps its first
    // displayed character to index 0.
    const auto standsFor = [](const QString& shown, const QString& source) {
        if (shown == source)
            return true;
        if (shown == u"\u2022")
            return source == u"-" || source == u"*" || source == u"+";
        if (shown == u"\u258C")
            return source == u">";
        if (shown == QString(QChar(QChar::ObjectReplacementCharacter)))
            return source == u"-" || source == u"\u2610" || source == u"\u2611" || source == u"!";
        if (shown == u"\n")
            return source == u"`";
        return false;
    };
    for (const QString& markdown : canonicalCorpus()) {
        const QList<int> map = Markdown::plainToMarkdownCharacterMap(markdown);
        const QStringList source = VelmoraInlineMarkdownRuns::characters(markdown);
        const QString display = Markdown::displayText(markdown);
        const QStringList characters = VelmoraInlineMarkdownRuns::characters(display);
        // The loop below indexes both lists with the same i, so a size mismatch has to end the
        // test here.
        ASSERT_EQ(map.size(), characters.size()) << qPrintable(markdown.left(80));
        // The document holds the same text.
        QString documentText = display;
        // The pair is replaced before the lone carriage return. The other way round, "\r\n" would
        // turn into two line feeds and the text would be longer than the document's.
        documentText.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        EXPECT_EQ(shown(*parse(markdown)).text, documentText) << qPrintable(markdown.left(80));
        for (qsizetype i = 0; i < map.size(); ++i) {
            // Checked first because the index is used to read the source list just below.
            ASSERT_TRUE(map[i] >= 0 && map[i] < source.size());
            if (i > 0) {
                // Strictly rising means that display order follows source order and no two
                // displayed characters share a source character.
                EXPECT_GT(map[i], map[i - 1]);
            }
            EXPECT_TRUE(standsFor(characters[i], source[map[i]]))
                << "display " << i << " " << qPrintable(characters[i]) << " from "
                << qPrintable(source[map[i]]);
        }
    }
}

TEST_F(InlineMarkdownOffsetTest, ListPreviews)
{
    struct Case {
        QString markdown;
        // At most 100 characters, counted whole: 150 emoji give 100 emoji, which is 200 UTF-16
        // units. A checkbox and an image leave nothing behind, while a bullet and a quote bar
        // stay. A double space shrinks to one, but tabs are kept.
        QString preview;
    };
    // Longer than both the 400 characters read and the 100 shown, with no space to break at; the
    // cut adds no ellipsis.
    const QString longParagraph = QString(500, u'字');
    const Case cases[] = {
        { QStringLiteral("# Title\nBody **bold**  text"), QStringLiteral("Body bold text") },
        { QStringLiteral("- [ ] buy milk"), QStringLiteral("buy milk") },
        { QStringLiteral("- a\n- b"), QStringLiteral("\u2022 a \u2022 b") },
        { longParagraph, longParagraph.left(100) },
        { QStringLiteral("\U0001F600").repeated(150), QStringLiteral("\U0001F600").repeated(100) },
        { QStringLiteral("> [site](https://x) `code`\t\tand ![g](velmora-guide://import-file)"),
            QStringLiteral("\u258C site code\t\tand") },
        { QStringLiteral("```\nlet x\n```\n\n\n   "), QStringLiteral("let x") },
        // Every kind of line break is a space, as one run of one line.
        { QStringLiteral("first\r\nsecond\u2028third\rfourth"), QStringLiteral("first second third fourth") },
        // A construct cut by the read limit shows as it is written.
        { QString(396, u'a') + QStringLiteral(" **bold**"), QString(100, u'a') },
        { QStringLiteral("a").repeated(95) + QStringLiteral(" ") + QString(300, u'b')
                + QStringLiteral("**c**"),
            QStringLiteral("a").repeated(95) + QStringLiteral(" bbbb") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.markdown.left(40)));
        EXPECT_EQ(Markdown::listPreviewText(c.markdown), c.preview);
    }
    // Only the first 400 characters are read.
    const QString cut = QString(398, u'x') + QStringLiteral("\n# Heading that starts past the limit");
    // The 398 letters, the line break and the "#" fill the 400 characters read, and the preview's
    // own limit then keeps the first 100 letters.
    EXPECT_EQ(Markdown::listPreviewText(cut), QString(100, u'x'));
}

} // namespace
} // namespace velmora::test
