/*
 * Runs the formatting commands against loaded Markdown and checks what is written back, mostly
 * through a table whose rows pair a text and a selection with a command and its result. The
 * table's loop loads, selects, runs the command and settles before comparing, and repeats the
 * command where a second result is given. The other tests cover what the Markdown alone does not
 * show: bold waiting at a caret, the traits reported for a selection, the caret's place, and
 * commands issued during a composition.
 */
#include "MarkdownEditorFixture.h"

#include "support/InputMethodDriver.h"

#include "VelmoraTrovik/markdown/VelmoraMarkdownFormatToolbar.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownToolButtonStyle.h"

namespace velmora::test {
namespace {

using FormattingCommandTest = MarkdownEditorTest;
using Block = VelmoraMarkdownBlockStyle;
using Inline = VelmoraMarkdownInlineStyle;

// A selection by display positions; -1 selects the whole text.
struct Selected {
    int from = -1;
    int to = -1;
};

struct CommandCase {
    const char* name;
    const char* markdown;
    Selected selection;
    // Takes the editor as an argument, so one stored command can be run twice on the same row.
    std::function<void(VelmoraFormattedTextEdit&)> command;
    const char* expected;
    // Applied a second time, when set.
    const char* expectedAgain = nullptr;
};

void trait(VelmoraFormattedTextEdit& edit, int t)
{
    edit.toggleTrait(t);
}

TEST_F(FormattingCommandTest, EachCommandWritesTheMarkdownItStandsFor)
{
    const auto bold = [](VelmoraFormattedTextEdit& e) { trait(e, boldTrait); };
    const auto italic = [](VelmoraFormattedTextEdit& e) { trait(e, italicTrait); };
    // The text passed along is a placeholder that is inserted only at a caret. With "ab" and the
    // caret at 2 it appears between the tildes; over selected words it is not used.
    const auto strike = [](VelmoraFormattedTextEdit& e) {
        e.toggleMarkdownInlineStyle(Inline::strikethrough, QStringLiteral("删除线文字"));
    };
    const auto code = [](VelmoraFormattedTextEdit& e) {
        e.toggleMarkdownInlineStyle(Inline::inlineCode, QStringLiteral("代码"));
    };
    const auto link = [](VelmoraFormattedTextEdit& e) { e.insertMarkdownLink(); };
    // Builds a command from a block style. The inner lambda copies the style because it runs long
    // after this call, and its parameter, have ended.
    const auto block
        = [](Block style) { return [style](VelmoraFormattedTextEdit& e) { e.applyMarkdownBlock(style); }; };
    // A selection that has the style only in part gets it everywhere first: "a **b** c" becomes
    // "**a b c**", and only the second run removes it. Block commands follow the same rule, so one
    // "## b" among three lines does not make heading 2 switch off. Fence lines and the code
    // between them are passed over, while the lines around them still change.
    const CommandCase cases[] = {
        { "bold over mixed words", "a **b** c", {}, bold, "**a b c**", "a b c" },
        { "italic over mixed words", "a *b* c", {}, italic, "*a b c*", "a b c" },
        { "strikethrough over mixed words", "a ~~b~~ c", {}, strike, "~~a b c~~", "a b c" },
        { "inline code", "ab", {}, code, "`ab`", "ab" },
        { "bold over two lines keeps the line break", "one\ntwo", {}, bold, "**one**\n**two**" },
        { "bold over plain and struck words", "plain ~~struck~~", {}, bold, "**plain** ~~**struck**~~" },
        { "bold inside a heading", "# Title words", { 6, 11 }, bold, "# Title **words**" },
        { "strikethrough at a caret inserts the placeholder", "ab", { 2, 2 }, strike, "ab~~删除线文字~~" },
        { "link at a caret", "", { 0, 0 }, link, "[Link text](https://)" },
        { "link over a whole link unlinks", "[site](https://)", {}, link, "site" },
        { "link over half a link links it all", "[si](https://)te", {}, link, "[site](https://)" },
        { "heading 2 over three lines, one already", "a\n## b\nc", {}, block(Block::heading(2)),
            "## a\n## b\n## c", "a\nb\nc" },
        { "task on a bullet line", "- item", {}, block(Block::task()), "- [ ] item" },
        { "task on two task lines removes both boxes", "- [x] done\n- [ ] open", {}, block(Block::task()),
            "done\nopen" },
        { "numbered on three lines", "a\nb\nc", {}, block(Block::numbered()), "1. a\n1. b\n1. c" },
        { "body on a quote", "> quoted text", {}, block(Block::body()), "quoted text" },
        { "quote again on quotes removes it", "> a\n> b", {}, block(Block::quote()), "a\nb" },
        { "bullet replaces another prefix", "1. first", {}, block(Block::bullet()), "- first" },
        { "a block command keeps fenced code whole", "intro\n```\ncode\nmore\n```\nafter", {},
            block(Block::bullet()), "- intro\n```\ncode\nmore\n```\n- after" },
        { "a heading over an empty fence leaves it", "top\n```\n```\nend", {}, block(Block::heading(1)),
            "# top\n```\n```\n# end" },
        { "only fence lines: nothing changes", "```\nx\n```", {}, block(Block::quote()), "```\nx\n```" },
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        load(QString::fromUtf8(c.markdown));
        // Only from is examined. An empty {} leaves it at -1 and selects everything, whereas { 0,
        // 0 } is a caret in an empty text and { 6, 11 } is "words" in "Title words", with the
        // heading marker not counted.
        if (c.selection.from < 0)
            selectAll();
        else
            select(c.selection.from, c.selection.to);
        c.command(edit());
        settle();
        EXPECT_EQ(markdown, QString::fromUtf8(c.expected));
        if (!c.expectedAgain)
            continue;
        // Selected anew because the first run may have changed the text's length and the
        // selection; "ab~~...~~" is longer than "ab", for example.
        selectAll();
        c.command(edit());
        settle();
        EXPECT_EQ(markdown, QString::fromUtf8(c.expectedAgain));
    }
}

// With nothing selected, the button changes neither the text nor the undo history. The bold is
// held for the next input, and both selectionFontTraits() and the bridge already report it before
// a character is typed.
TEST_F(FormattingCommandTest, BoldAtACaretChangesOnlyWhatIsTypedNext)
{
    load(QStringLiteral("plain "));
    caretAtEnd();
    editor->toolbar()->button(QStringLiteral("bold"))->click();
    settle();
    EXPECT_FALSE(edit().canUndo());
    EXPECT_EQ(markdown, QStringLiteral("plain "));
    EXPECT_EQ(edit().selectionFontTraits() & boldTrait, boldTrait);
    EXPECT_TRUE(bridge().selectionIsBold());
    type(QStringLiteral("loud"));
    EXPECT_EQ(markdown, QStringLiteral("plain **loud**"));
}

TEST_F(FormattingCommandTest, TraitsOfASelectionAndOfHeadings)
{
    // Shown as "Heading strong" and "plain slanted", so "strong" covers 8 to 14 and the first
    // selection, 0 to 8, stops just before it.
    load(QStringLiteral("# Heading **strong**\nplain *slanted*"));
    const QString shown = edit().toPlainText();
    select(0, int(shown.indexOf(u"strong")));
    EXPECT_EQ(edit().selectionFontTraits(), 0) << "the heading's own weight is no bold";
    select(int(shown.indexOf(u"strong")), int(shown.indexOf(u"strong")) + 6);
    EXPECT_EQ(edit().selectionFontTraits(), int(boldTrait));
    select(int(shown.indexOf(u"slanted")), int(shown.indexOf(u"slanted")) + 7);
    EXPECT_EQ(edit().selectionFontTraits(), int(italicTrait));
    // A trait counts only if the whole selection has it: "plain" is not italic, so the sum of both
    // words reports 0.
    select(int(shown.indexOf(u"plain")), int(shown.indexOf(u"slanted")) + 7);
    EXPECT_EQ(edit().selectionFontTraits(), 0);
}

TEST_F(FormattingCommandTest, ABlockCommandKeepsTheCaretsPlaceInItsLine)
{
    load(QStringLiteral("hello world"));
    // Position 4 lies between "hell" and "o". The heading marker is not part of the shown text, so
    // the same number stays right after the command and after its undo.
    caret(4);
    edit().applyMarkdownBlock(Block::heading(1));
    settle();
    EXPECT_EQ(markdown, QStringLiteral("# hello world"));
    EXPECT_EQ(edit().textCursor().position(), 4);
    edit().undo();
    settle();
    EXPECT_EQ(markdown, QStringLiteral("hello world"));
    EXPECT_EQ(edit().textCursor().position(), 4);
}

TEST_F(FormattingCommandTest, InlineCommandsLeaveMarkersBoxesAndLineBreaksAlone)
{
    load(QStringLiteral("- [ ] task\n- item"));
    // Asked for the whole document, this returns only the stretches an inline style may cover. The
    // box and the line break fall out, which leaves "task" and "item".
    const QList<Markdown::DocumentRange> ranges
        = VelmoraFormattedTextEdit::inlineFormattableSubranges(*edit().document(), 0, displayLength());
    const QString shown = edit().toPlainText();
    QStringList texts;
    for (const Markdown::DocumentRange& range : ranges)
        texts.append(shown.mid(range.location, range.length));
    EXPECT_EQ(texts, (QStringList { QStringLiteral("task"), QStringLiteral("item") }));
    // A capital X also counts as a ticked box, and a list number may have several digits. Four
    // hashes are not taken as a heading prefix, so that line comes back unchanged.
    EXPECT_EQ(VelmoraFormattedTextEdit::strippingMarkdownBlockPrefix(QStringLiteral("- [X] done")),
        QStringLiteral("done"));
    EXPECT_EQ(VelmoraFormattedTextEdit::strippingMarkdownBlockPrefix(QStringLiteral("#### four")),
        QStringLiteral("#### four"));
    EXPECT_EQ(VelmoraFormattedTextEdit::strippingMarkdownBlockPrefix(QStringLiteral("12. twelve")),
        QStringLiteral("twelve"));
}

TEST_F(FormattingCommandTest, CommandsWaitWhileACompositionIsOpen)
{
    load(QStringLiteral("word"));
    caretAtEnd();
    InputMethodDriver::preedit(&edit(), QStringLiteral("ni"));
    settle();
    ASSERT_TRUE(edit().hasMarkedText());
    edit().applyMarkdownBlock(Block::heading(1));
    edit().insertMarkdownLink();
    edit().toggleMarkdownInlineStyle(Inline::inlineCode, QStringLiteral("代码"));
    settle();
    EXPECT_EQ(Markdown::serialize(*edit().document()), QStringLiteral("word"));
    EXPECT_FALSE(edit().canUndo());
}

} // namespace
} // namespace velmora::test
