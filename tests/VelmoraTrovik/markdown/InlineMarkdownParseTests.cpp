/*
 * Parses Markdown strings and checks the document that results: its text, and the character and
 * paragraph properties set on it. Most tests go through show(), whose Shown holds the text with
 * one format per character, so formats[i] describes text[i]; runTable does the same for a whole
 * table of rows. Tests that need the QTextDocument itself parse straight into one, to fill it in
 * steps or to record what it asks to load. Theme colours are compared after being resolved for the
 * light appearance.
 */
#include "MarkdownTestSupport.h"

#include "VelmoraBase/notifications/NotificationCenter.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VelmoraRawDisplayTheme.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextCursor>

#include <functional>

namespace velmora::test {
namespace {

using Slot = VelmoraRawDisplayTheme::Slot;
// A checkbox or picture takes up exactly one character of the shown text, U+FFFC, with its meaning
// held in the format of that character.
const QString kBox = QString(QChar(QChar::ObjectReplacementCharacter));

struct Row {
    const char* markdown;
    const char* display;
    // Rows that only compare text leave this empty. runTable tests it before the call, since
    // calling an empty std::function throws.
    std::function<void(const Shown&)> check = {};
};

class InlineMarkdownParseTest : public MarkdownTest {
protected:
    // The text check is an EXPECT, so a row that shows the wrong text still runs its own check and
    // the rows after it still run. The trace names the Markdown of the failing row.
    void runTable(const std::vector<Row>& rows) const
    {
        for (const Row& row : rows) {
            const QString markdown = QString::fromUtf8(row.markdown);
            SCOPED_TRACE(row.markdown);
            const Shown result = show(markdown);
            EXPECT_EQ(result.text, QString::fromUtf8(row.display));
            if (row.check)
                row.check(result);
        }
    }
    // Used for body text as well as headings. Expected sizes go through VLFont::system, so they
    // follow whatever it makes of the size and weight instead of assuming that the number comes
    // back unchanged.
    qreal headingPointSize(qreal size, VLFontWeight weight) const
    {
        return VLFont::system(size, weight, AppLanguage::en).pointSizeF();
    }
};

TEST_F(InlineMarkdownParseTest, EmptyTextAndALineBreak)
{
    EXPECT_TRUE(show(QString()).text.isEmpty());
    const Shown newline = show(QStringLiteral("\n"));
    // This has to stop the test on failure, because formats[0] is read next and an empty text
    // would have no format there.
    ASSERT_EQ(newline.text, QStringLiteral("\n"));
    const QTextCharFormat base = Markdown::baseAttributes(presentation());
    EXPECT_EQ(newline.formats[0], base);
    EXPECT_EQ(base.foreground().color(), VLColor::vlTextReading().resolve(VLAppearance::light));
    EXPECT_DOUBLE_EQ(base.font().pointSizeF(), headingPointSize(16, VLFontWeight::regular));
}

TEST_F(InlineMarkdownParseTest, HeadingsNeedASpaceOrALeadingNonAsciiCharacter)
{
    // Returns the raw QVariant: a character without the key gives an invalid one, which does not
    // equal QVariant(1), so a missing level fails the comparison.
    const auto level = [](const Shown& s, const char* sample) {
        return s.at(QString::fromUtf8(sample)).property(Markdown::headingLevelKey);
    };
    // Seven hashes are one too many and "## " has no title, so both stay text. "#tag" stays text
    // for want of a space, while "#中文" is a heading without one. Just one space belongs to the
    // marker: "#  x" shows as " x".
    runTable({
        { "# Title", "Title",
            [&](const Shown& s) {
                EXPECT_EQ(level(s, "Title"), QVariant(1));
                const QFont font = s.at(QStringLiteral("Title")).font();
                EXPECT_DOUBLE_EQ(font.pointSizeF(), headingPointSize(26, VLFontWeight::bold));
                EXPECT_TRUE(font.bold());
                EXPECT_EQ(s.at(QStringLiteral("Title")).foreground().color(),
                    VelmoraRawDisplayTheme::color(Slot::heading, defaults).resolve(VLAppearance::light));
            } },
        { "####### x", "####### x",
            [&](const Shown& s) { EXPECT_FALSE(s.has(QStringLiteral("x"), Markdown::headingLevelKey)); } },
        { "#tag", "#tag",
            [&](const Shown& s) { EXPECT_FALSE(s.has(QStringLiteral("tag"), Markdown::headingLevelKey)); } },
        { "## ", "## ",
            [&](const Shown& s) { EXPECT_FALSE(s.has(QStringLiteral("#"), Markdown::headingLevelKey)); } },
        { "#中文", "中文", [&](const Shown& s) { EXPECT_EQ(level(s, "中文"), QVariant(1)); } },
        { "#  x", " x", [&](const Shown& s) { EXPECT_EQ(level(s, " x"), QVariant(1)); } },
        { "### a **b**\nc", "a b\nc",
            [&](const Shown& s) {
                // The level covers the whole line, emphasised words included, and stops at the
                // line end: "b" has both level 3 and the bold key, "a" only the level, and "c" on
                // the next line neither.
                EXPECT_EQ(level(s, "b"), QVariant(3));
                EXPECT_TRUE(s.has(QStringLiteral("b"), Markdown::inlineBoldKey));
                EXPECT_FALSE(s.has(QStringLiteral("a"), Markdown::inlineBoldKey));
                EXPECT_FALSE(s.has(QStringLiteral("c"), Markdown::headingLevelKey));
                EXPECT_DOUBLE_EQ(s.at(QStringLiteral("a")).font().pointSizeF(),
                    headingPointSize(17.5, VLFontWeight::semibold));
            } },
    });
}

TEST_F(InlineMarkdownParseTest, ListMarkersTasksAndQuotesAtALineStart)
{
    const auto marker = [](const Shown& s, const QString& sample) {
        return s.at(sample).property(Markdown::blockMarkerKey).toString();
    };
    // Shared by the "*", "+" and "-" rows, which all show the same bullet. The marker key covers
    // the bullet and not the item text, so the two can be told apart later.
    const auto bullet = [&](const Shown& s) {
        EXPECT_EQ(marker(s, QStringLiteral("\u2022 ")), QStringLiteral("bullet"));
        EXPECT_FALSE(s.has(QStringLiteral("item"), Markdown::blockMarkerKey));
        EXPECT_EQ(s.at(QStringLiteral("\u2022")).foreground().color(),
            VelmoraRawDisplayTheme::color(Slot::listMarker, defaults).resolve(VLAppearance::light));
    };
    const auto task = [&](bool done) {
        // The flag is copied because the returned check runs after task() has returned, when a
        // reference to its parameter would dangle.
        return [&, done](const Shown& s) {
            EXPECT_EQ(s.at(kBox).property(Markdown::taskStateKey), QVariant(done));
            EXPECT_TRUE(s.at(kBox).isImageFormat());
        };
    };
    // A marker counts only at the very start of a line: two spaces before "-" or a letter before
    // it leave it as text. The checkbox replaces its marker together with the space after it, so
    // "- [x] done" shows the box directly followed by "done". A number needs a full stop and a
    // space, which rules out "1)" and a bare "1.", but its digits may be full-width ones.
    runTable({
        { "* item", "\u2022 item", bullet },
        { "+ item", "\u2022 item", bullet },
        { "- item", "\u2022 item", bullet },
        { "  - item", "  - item",
            [&](const Shown& s) { EXPECT_FALSE(s.has(QStringLiteral("-"), Markdown::blockMarkerKey)); } },
        { "- [X] done", "\uFFFCdone", task(true) },
        { "- [x] done", "\uFFFCdone", task(true) },
        { "- [ ] open", "\uFFFCopen", task(false) },
        { "\u2611 done", "\uFFFCdone", task(true) },
        { "\u2610 open", "\uFFFCopen", task(false) },
        { "> quote", "\u258C quote",
            [&](const Shown& s) {
                EXPECT_EQ(marker(s, QStringLiteral("\u258C")), QStringLiteral("blockquote"));
            } },
        { "1. one", "1. one",
            [&](const Shown& s) {
                // A number is shown just as it was written, so only the marker key on "1. " tells
                // a list item from plain text that looks the same.
                EXPECT_EQ(marker(s, QStringLiteral("1. ")), QStringLiteral("numbered"));
                EXPECT_FALSE(s.has(QStringLiteral("one"), Markdown::blockMarkerKey));
            } },
        { "\uFF11\uFF12. x", "\uFF11\uFF12. x",
            [&](const Shown& s) {
                EXPECT_EQ(marker(s, QStringLiteral("\uFF11")), QStringLiteral("numbered"));
            } },
        { "1) x\n1.", "1) x\n1.",
            [&](const Shown& s) { EXPECT_FALSE(s.has(QStringLiteral("1"), Markdown::blockMarkerKey)); } },
        { "a - b", "a - b",
            [&](const Shown& s) { EXPECT_FALSE(s.has(QStringLiteral("-"), Markdown::blockMarkerKey)); } },
    });
}

TEST_F(InlineMarkdownParseTest, FencedBlocksShowTheirContentLines)
{
    const Shown fenced = show(QStringLiteral("```text\nx = 1\n```\nafter"));
    ASSERT_EQ(fenced.text, QStringLiteral("x = 1\nafter"));
    // "x = 1" takes indexes 0 to 4, and index 5 is the newline after it, which belongs to the
    // block as well. The opening and closing lines are not shown at all; the language survives
    // only as a property.
    for (int i = 0; i <= 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(fenced.formats[i].hasProperty(Markdown::codeFenceKey));
        EXPECT_EQ(
            fenced.formats[i].property(Markdown::codeFenceLanguageKey), QVariant(QStringLiteral("text")));
        EXPECT_FALSE(fenced.formats[i].hasProperty(Markdown::emptyCodeFenceKey));
    }
    EXPECT_FALSE(fenced.has(QStringLiteral("after"), Markdown::codeFenceKey));

    // A directly closed block shows one placeholder newline, with a new id each parse.
    const QString empty = QStringLiteral("```\n```\n");
    const Shown first = show(empty);
    const Shown second = show(empty);
    ASSERT_EQ(first.text, QStringLiteral("\n"));
    EXPECT_TRUE(first.formats[0].hasProperty(Markdown::emptyCodeFenceKey));
    const QString id = first.formats[0].property(Markdown::codeFenceBlockIDKey).toString();
    EXPECT_EQ(id.size(), 36);
    // Equal to its own upper case, so any letters in the id are capitals.
    EXPECT_EQ(id, id.toUpper());
    // Since the id differs between parses, the formats of an empty block are not equal either,
    // even when the Markdown is the same.
    EXPECT_NE(id, second.formats[0].property(Markdown::codeFenceBlockIDKey).toString());

    // Without a closing line the block takes the rest; text after a closing
    // line's backticks is dropped.
    EXPECT_EQ(show(QStringLiteral("```\na\n# b")).text, QStringLiteral("a\n# b"));
    // The hash disappears here because the block has ended and "# b" is read as a heading. In the
    // check above, the same line is still code and keeps it.
    EXPECT_EQ(show(QStringLiteral("```\na\n```rest\n# b")).text, QStringLiteral("a\nb"));
}

// Each line's paragraph format follows its first piece, whatever the line
// before it had, in a document filled at once and in one filled a line or a
// few characters at a time.
TEST_F(InlineMarkdownParseTest, EachLineTakesTheParagraphFormatOfItsFirstPieceFilledAtOnceOrInSteps)
{
    // One source line with the paragraph values expected for it. Neighbouring lines mostly differ
    // in kind, so a margin or height carried over from the line before would show up as a
    // mismatch.
    struct Line {
        const char* markdown;
        // The ends mix "\n", "\r\n" and a lone "\r", and each of them must begin exactly one new
        // block.
        const char* end;
        qreal leftMargin;
        qreal lineHeight;
    };
    // Heading lines are 1.45 times their font size high: 26 gives 37.7 for level 1, and 20 gives
    // 29 for level 2. The other lines use a fixed 28.
    const qreal heading = 26 * 1.45;
    // Bullets, quotes and numbers are indented by 22, but checkbox lines are not. The blank line
    // after two bullets must drop back to 0, although it has no text of its own to carry a format.
    const Line lines[] = {
        { "# Title", "\n", 0, heading },
        { "- one", "\n", 22, 28 },
        { "- two **bold**", "\r\n", 22, 28 },
        { "", "\n", 0, 28 },
        { "- [ ] open", "\n", 0, 28 },
        { "- [x] done", "\n", 0, 28 },
        { "- three", "\r", 22, 28 },
        { "plain", "\n", 0, 28 },
        { "> quote", "\n", 22, 28 },
        { "1. first", "\n", 22, 28 },
        { "## Second", "\n", 0, 20 * 1.45 },
        { "## Third", "\n", 0, 20 * 1.45 },
        { "last *line*", "", 0, 28 },
    };
    QString markdown;
    for (const Line& line : lines)
        markdown += QString::fromUtf8(line.markdown) + QString::fromUtf8(line.end);

    const std::unique_ptr<QTextDocument> whole = parse(markdown);
    // The last line has no end, so thirteen lines make thirteen blocks; a trailing newline would
    // add an empty one. The loop below indexes lines by block and relies on this match.
    ASSERT_EQ(whole->blockCount(), int(std::size(lines)));
    int index = 0;
    for (QTextBlock block = whole->begin(); block.isValid(); block = block.next(), ++index) {
        SCOPED_TRACE(lines[index].markdown);
        EXPECT_EQ(block.blockFormat().leftMargin(), lines[index].leftMargin);
        EXPECT_DOUBLE_EQ(block.blockFormat().lineHeight(), lines[index].lineHeight);
    }
    // The budgets run from the smallest possible step to one longer than any single line here, so
    // the fill pauses in different places, inside markers among them.
    for (const qsizetype budget : { qsizetype(1), qsizetype(7), qsizetype(40) }) {
        SCOPED_TRACE(budget);
        QTextDocument stepped;
        Markdown::DocumentFill fill(markdown, stepped, presentation());
        int steps = 0;
        // step() returns true once the fill is complete. The limit turns a fill that never
        // completes into a failed done() check instead of a hung test.
        while (!fill.step(budget) && steps < 1000)
            ++steps;
        ASSERT_TRUE(fill.done());
        // Saving must give back the exact source, mixed line ends included, however the fill was
        // divided.
        EXPECT_EQ(Markdown::serialize(stepped), markdown);
        ASSERT_EQ(stepped.blockCount(), whole->blockCount());
        // Both blocks advance together but only a is tested for the end, which relies on the equal
        // block counts asserted above.
        for (QTextBlock a = whole->begin(), b = stepped.begin(); a.isValid(); a = a.next(), b = b.next()) {
            SCOPED_TRACE(a.text().toStdString());
            EXPECT_EQ(b.text(), a.text());
            EXPECT_TRUE(b.blockFormat() == a.blockFormat());
            // This is the block's own character format, separate from those of its text. It
            // matters for the blank line, where Qt uses it for text typed there.
            EXPECT_TRUE(b.charFormat() == a.charFormat());
        }
    }
}

TEST_F(InlineMarkdownParseTest, EmphasisRunsTakeTheThemeColours)
{
    NotificationCenter center;
    // The colours must be set before show(), because the parse writes the resolved colours into
    // the formats.
    VelmoraRawDisplayTheme::set(Slot::bold, QColor(0xAA, 0x11, 0x11), defaults, center);
    VelmoraRawDisplayTheme::set(Slot::italic, QColor(0x11, 0xAA, 0x11), defaults, center);
    const QString markdown = QStringLiteral("**bold** and *it* and _it_");
    const Shown s = show(markdown);
    ASSERT_EQ(s.text, QStringLiteral("bold and it and it"));
    int italicRuns = 0;
    int boldRuns = 0;
    for (qsizetype i = 0; i < s.text.size(); ++i) {
        // A run begins where the format differs from that of the character before. The two "it"
        // words count as two runs because the plain " and " lies between them; side by side they
        // would merge into one.
        const bool starts = i == 0 || s.formats[i] != s.formats[i - 1];
        if (!starts)
            continue;
        if (s.formats[i].hasProperty(Markdown::inlineItalicKey)) {
            ++italicRuns;
            EXPECT_TRUE(s.formats[i].font().italic());
            EXPECT_EQ(s.formats[i].foreground().color(), QColor(0x11, 0xAA, 0x11));
        }
        if (s.formats[i].hasProperty(Markdown::inlineBoldKey)) {
            ++boldRuns;
            EXPECT_TRUE(s.formats[i].font().bold());
            EXPECT_EQ(s.formats[i].foreground().color(), QColor(0xAA, 0x11, 0x11));
        }
    }
    EXPECT_EQ(italicRuns, 2);
    EXPECT_EQ(boldRuns, 1);

    const auto italic = [](const char* sample) {
        return [sample](const Shown& shown) {
            EXPECT_TRUE(shown.has(QString::fromUtf8(sample), Markdown::inlineItalicKey)) << sample;
        };
    };
    const auto plain = [](const Shown& shown) {
        for (const QTextCharFormat& format : shown.formats) {
            EXPECT_FALSE(format.hasProperty(Markdown::inlineItalicKey));
            EXPECT_FALSE(format.hasProperty(Markdown::inlineBoldKey));
        }
    };
    // Underscores inside a word are text, in Latin and Chinese alike, but asterisks there still
    // work. Spaces next to an asterisk do not stop it: "2 * 3 * 4" makes " 3 " italic, and its
    // spaces join those outside to show two on each side. A closing mark on the next line is not
    // found, so "**a" stays as typed.
    runTable({
        { "snake_case_name", "snake_case_name", plain },
        { "中文_词_中文", "中文_词_中文", plain },
        { "a*b*c", "abc",
            [](const Shown& shown) {
                EXPECT_TRUE(shown.has(QStringLiteral("b"), Markdown::inlineItalicKey));
                EXPECT_FALSE(shown.has(QStringLiteral("a"), Markdown::inlineItalicKey));
                EXPECT_FALSE(shown.has(QStringLiteral("c"), Markdown::inlineItalicKey));
            } },
        { "2 * 3 * 4", "2  3  4", italic(" 3 ") },
        { "**a\n**", "**a\n**", plain },
        { "__x__", "__x__", plain },
        { "***both***", "both",
            [](const Shown& shown) {
                EXPECT_TRUE(shown.has(QStringLiteral("both"), Markdown::inlineBoldKey));
                EXPECT_TRUE(shown.has(QStringLiteral("both"), Markdown::inlineItalicKey));
            } },
        { "~~**x**~~", "x",
            [](const Shown& shown) {
                EXPECT_TRUE(shown.has(QStringLiteral("x"), Markdown::strikethroughKey));
                EXPECT_TRUE(shown.has(QStringLiteral("x"), Markdown::inlineBoldKey));
                EXPECT_TRUE(shown.at(QStringLiteral("x")).fontStrikeOut());
            } },
    });
}

TEST_F(InlineMarkdownParseTest, EscapesCodeAndLinks)
{
    const auto nothingStyled = [](const Shown& shown) {
        for (const QTextCharFormat& format : shown.formats) {
            EXPECT_FALSE(format.hasProperty(Markdown::inlineItalicKey));
            EXPECT_FALSE(format.hasProperty(Markdown::linkURLKey));
        }
    };
    // An empty label, or an address broken by a line end, leaves the brackets as text. An empty
    // pair such as "~~~~" or "``" is still taken as a pair and vanishes, so "x~~~~y" shows "xy".
    runTable({
        { "\\*x\\*", "*x*", nothingStyled },
        // A backslash keeps a bracket from opening a link, and a line-start
        // marker from making a list; before other characters it shows.
        { "\\[a](b)", "[a](b)", nothingStyled },
        { "\\- a\n\\+ b\n\\> c\n\\\u2610 d\n1\\. e", "- a\n+ b\n> c\n\u2610 d\n1. e",
            [](const Shown& shown) {
                for (const QTextCharFormat& format : shown.formats) {
                    EXPECT_FALSE(format.hasProperty(Markdown::blockMarkerKey));
                    EXPECT_FALSE(format.hasProperty(Markdown::taskStateKey));
                }
            } },
        { "a \\- b \\. \\x", "a \\- b \\. \\x", nothingStyled },
        { "\\\\", "\\", nothingStyled },
        { "`a\\`b`", "a`b",
            [](const Shown& shown) {
                // A backslash also works inside code: the escaped backtick becomes part of the run
                // instead of closing it, so the code ends at the third backtick. Other marks
                // inside code stay literal, as the next row shows.
                EXPECT_TRUE(shown.has(QStringLiteral("a`b"), Markdown::inlineCodeKey));
                // Any one of the three is enough; the last asks only that the family differs from
                // the application's default.
                EXPECT_TRUE(shown.at(QStringLiteral("a")).font().fixedPitch()
                    || shown.at(QStringLiteral("a")).font().styleHint() == QFont::TypeWriter
                    || shown.at(QStringLiteral("a")).font().family() != QFont().family());
            } },
        { "`*x*`", "*x*",
            [](const Shown& shown) {
                EXPECT_FALSE(shown.has(QStringLiteral("x"), Markdown::inlineItalicKey));
            } },
        { "[site](a b)", "site",
            [](const Shown& shown) {
                // The address is kept as the string that was written, space included, and is not
                // turned into a valid URL.
                EXPECT_EQ(shown.at(QStringLiteral("site")).property(Markdown::linkURLKey),
                    QVariant(QStringLiteral("a b")));
                EXPECT_TRUE(shown.at(QStringLiteral("site")).fontUnderline());
                // The run looks like a link but is not a Qt anchor, so code that looks for links
                // has to read linkURLKey.
                EXPECT_FALSE(shown.at(QStringLiteral("site")).isAnchor());
            } },
        { "[](u)", "[](u)", nothingStyled },
        { "[a](b\n)", "[a](b\n)", nothingStyled },
        { "~~~~", "" },
        { "``", "" },
        { "x~~~~y", "xy" },
        { "![a](s)", "!a",
            [](const Shown& shown) {
                // An ordinary picture is shown as a "!" and a link with its label. Only the label
                // carries the address.
                EXPECT_FALSE(shown.has(QStringLiteral("!"), Markdown::linkURLKey));
                EXPECT_EQ(shown.at(QStringLiteral("a")).property(Markdown::linkURLKey),
                    QVariant(QStringLiteral("s")));
            } },
    });
}

TEST_F(InlineMarkdownParseTest, CarriageReturnsEndLinesToo)
{
    // "\r\n" and a lone "\r" end a line like "\n": each line starts afresh
    // and closing markers are never looked for past them.
    const QString markdown = QStringLiteral("# Title\r\nBody *a\r\nb* line\r- item\r\n> quote");
    // Each kind of line end shows as a single "\n", so positions in the shown text run behind
    // those in the source after every "\r\n".
    const Shown s = show(markdown);
    EXPECT_EQ(s.text, QStringLiteral("Title\nBody *a\nb* line\n\u2022 item\n\u258C quote"));
    EXPECT_TRUE(s.has(QStringLiteral("Title"), Markdown::headingLevelKey));
    EXPECT_FALSE(s.has(QStringLiteral("Body"), Markdown::headingLevelKey));
    EXPECT_FALSE(s.has(QStringLiteral("a"), Markdown::inlineItalicKey));
    EXPECT_EQ(s.at(QStringLiteral("\u2022")).property(Markdown::blockMarkerKey),
        QVariant(QStringLiteral("bullet")));
    EXPECT_EQ(s.at(QStringLiteral("\u258C")).property(Markdown::blockMarkerKey),
        QVariant(QStringLiteral("blockquote")));
    // A fence of CRLF lines holds its content and ends at its closing line.
    const Shown fence = show(QStringLiteral("```\r\nlet x = 1\r\n```\r\nafter"));
    EXPECT_EQ(fence.text, QStringLiteral("let x = 1\nafter"));
    EXPECT_TRUE(fence.has(QStringLiteral("let"), Markdown::codeFenceKey));
    EXPECT_FALSE(fence.has(QStringLiteral("after"), Markdown::codeFenceKey));
    // Every line keeps its own line end in the Markdown.
    for (const char* text : { "# Title\r\nBody\r\n- item\r\n> quote", "a\rb\r\nc\nd\r",
             "```js\r\nx\r\n\r\n```\r\nafter\n```\n```\r", "x\r\r\n\ny" }) {
        SCOPED_TRACE(text);
        // The shown text has only "\n", so equality here means the document itself remembers which
        // end each line had.
        EXPECT_EQ(roundTrip(QString::fromUtf8(text)), QString::fromUtf8(text));
    }
}

// A document that notes every resource it is asked to load.
class RecordingDocument : public QTextDocument {
public:
    QList<QUrl> requests;

protected:
    // Qt calls this when the layout or the painter needs a resource the document does not hold.
    // The base class is not called and an invalid value is returned, so a request is noted but
    // nothing is read.
    QVariant loadResource(int type, const QUrl& name) override
    {
        Q_UNUSED(type);
        requests.append(name);
        return QVariant();
    }
};

TEST_F(InlineMarkdownParseTest, ImageSourcesOfARecordAreNeverLoaded)
{
    const QString markdown
        = QStringLiteral("See ![x](file:///etc/passwd) and ![x](https://127.0.0.1:1/x.png) and <img "
                         "src=\"file:///etc/hostname\">\n"
                         "- [x] done\n"
                         "![guide](velmora-guide://import-file/en)");
    RecordingDocument document;
    // Parses into the recording document rather than through show(), so that requests made during
    // the parse are noted too.
    Markdown::parse(markdown, document, presentation());
    const Shown s = shown(document);
    EXPECT_EQ(
        s.text, QStringLiteral("See !x and !x and <img src=\"file:///etc/hostname\">\n\uFFFCdone\n\uFFFC"));
    EXPECT_FALSE(s.at(QStringLiteral("!x")).isImageFormat());
    // The sample starts at the label of the first picture, just past its "!", which has no link of
    // its own.
    EXPECT_EQ(s.at(QStringLiteral("x and")).property(Markdown::linkURLKey),
        QVariant(QStringLiteral("file:///etc/passwd")));

    // Parsing alone would prove little, because Qt may ask for a picture only when it lays out or
    // paints the text. Setting the width and drawing make it do both.
    const auto draw = [](QTextDocument& drawn) {
        drawn.setTextWidth(700);
        // At twice the pixels, as on a high-density screen.
        QImage canvas(1600, 1200, QImage::Format_ARGB32_Premultiplied);
        // The canvas is now 800 by 600 in painter units, wide enough for the text width of 700.
        canvas.setDevicePixelRatio(2);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        drawn.drawContents(&painter);
    };
    draw(document);
    EXPECT_TRUE(document.requests.isEmpty()) << qPrintable(document.requests.value(0).toString());
    // The recording sees a picture that names a file.
    RecordingDocument control;
    QTextCursor(&control).insertImage(QStringLiteral("file:///etc/hostname"));
    draw(control);
    // Without this check, the empty list above could simply mean that drawing never asks this
    // class for anything.
    EXPECT_FALSE(control.requests.isEmpty());
    // The guide picture is the last character of the text, so the last format is its own. Its
    // source Markdown is kept in a property, and its size of 540 by 124 is set in the format, with
    // no picture loaded to measure.
    const QTextCharFormat guide = s.formats.last();
    ASSERT_TRUE(guide.isImageFormat());
    EXPECT_EQ(guide.property(Markdown::imageMarkdownKey),
        QVariant(QStringLiteral("![guide](velmora-guide://import-file/en)")));
    EXPECT_EQ(guide.toImageFormat().width(), 540);
    EXPECT_EQ(guide.toImageFormat().height(), 124);
}

} // namespace
} // namespace velmora::test

namespace velmora::test {
namespace {

// The font is worked out from the keys alone; the formats built here have no font set.
TEST_F(InlineMarkdownParseTest, ReadingFontRestoredFromARunsKeys)
{
    struct Case {
        std::optional<int> level;
        bool boldKey;
        bool italicKey;
        qreal size;
        VLFontWeight weight;
    };
    // Without a level, the bold key lifts 16 from regular to bold. Level 5 has the body size, and
    // there too the bold key wins over semibold. A level as high as 9 is not rejected: it gives 16
    // semibold.
    const Case cases[] = {
        { std::nullopt, false, false, 16, VLFontWeight::regular },
        { std::nullopt, true, true, 16, VLFontWeight::bold },
        { 1, false, false, 26, VLFontWeight::bold },
        { 2, false, true, 20, VLFontWeight::bold },
        { 3, false, false, 17.5, VLFontWeight::semibold },
        { 5, true, false, 16, VLFontWeight::bold },
        { 9, false, false, 16, VLFontWeight::semibold },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level.value_or(0));
        QTextCharFormat format;
        // Keys are left out rather than set to false, matching the other tests, which look only at
        // whether a key is present.
        if (c.level)
            format.setProperty(Markdown::headingLevelKey, *c.level);
        if (c.boldKey)
            format.setProperty(Markdown::inlineBoldKey, true);
        if (c.italicKey)
            format.setProperty(Markdown::inlineItalicKey, true);
        const QFont font = Markdown::restoredReadingFont(format, presentation());
        EXPECT_DOUBLE_EQ(font.pointSizeF(), headingPointSize(c.size, c.weight));
        // Four of the rows share size 16, so the weight needs a check of its own.
        EXPECT_EQ(font.weight(), VLFont::nsWeight(c.weight));
        EXPECT_EQ(font.italic(), c.italicKey);
    }
    // A slant taken off gives the upright font back.
    const QFont reading = VLFont::system(16, VLFontWeight::regular, AppLanguage::en);
    // QFont equality covers the whole font, so anything the slant left behind would make the two
    // differ.
    EXPECT_EQ(Markdown::removingItalicSlant(Markdown::applyingItalicSlant(reading)), reading);
}

} // namespace
} // namespace velmora::test
