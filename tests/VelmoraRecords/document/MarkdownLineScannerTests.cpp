/*
 * Checks a scanner that finds the lines of a Markdown text in place, giving offsets into the text
 * instead of copies. Each line has a start, an end before its line break and a next position after
 * it, and is classed as text, heading, fence or comment. The offsets are verified by rebuilding
 * the text and by comparing with the splitter that copies lines out. The last tests cover static
 * helpers that work on a single line or position and need no scanner.
 */
#include "VelmoraRecords/document/MarkdownLineScanner.h"

#include "VelmoraBase/text/LineSplitter.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Kind = MarkdownLineScanner::Kind;

TEST(MarkdownLineScanner, LinesCoverEveryByteAndKeepTheirLineEnds)
{
    // A byte order mark, CRLF, LF and a lone CR appear together, along with a last line that has
    // no line break.
    const QString text = QStringLiteral("\uFEFF# Title\r\n\r\nplain\rstill one line\n## Heading  \n"
                                        "```swift\n## not a heading\n<!-- nor a comment -->\n~~~\n"
                                        "<!-- velmora-x:1 -->\n#no\n### Three\n####### seven\nlast");
    const MarkdownLineScanner scanner(text);
    EXPECT_EQ(scanner.byteOrderMarkLength(), 1);

    QString rebuilt = text.first(scanner.byteOrderMarkLength());
    // Joining the pieces from start to next() gives the text back if the lines leave no gap and do
    // not overlap.
    for (const MarkdownLineScanner::Line& line : scanner.lines())
        rebuilt += text.sliced(line.start, line.next() - line.start);
    EXPECT_EQ(rebuilt, text);

    struct Expected {
        const char* content;
        int ending;
        Kind kind;
        int level;
        bool insideFence;
    };
    // A lone CR stays inside its line. Lines between the fences are plain text whatever they look
    // like, with insideFence set; the fence lines themselves have it clear. A heading needs one to
    // six number signs and then a space, so #no and the seven-sign line are text.
    const Expected expected[] = {
        { "# Title", 2, Kind::heading, 1, false },
        { "", 2, Kind::text, 0, false },
        { "plain\rstill one line", 1, Kind::text, 0, false },
        { "## Heading  ", 1, Kind::heading, 2, false },
        { "```swift", 1, Kind::fence, 0, false },
        { "## not a heading", 1, Kind::text, 0, true },
        { "<!-- nor a comment -->", 1, Kind::text, 0, true },
        // A tilde line closes a backtick fence.
        { "~~~", 1, Kind::fence, 0, false },
        { "<!-- velmora-x:1 -->", 1, Kind::comment, 0, false },
        { "#no", 1, Kind::text, 0, false },
        { "### Three", 1, Kind::heading, 3, false },
        { "####### seven", 1, Kind::text, 0, false },
        { "last", 0, Kind::text, 0, false },
    };
    // Stops here on a mismatch, as the loop indexes both lists with one counter.
    ASSERT_EQ(scanner.lines().size(), std::size(expected));
    for (qsizetype i = 0; i < scanner.lines().size(); ++i) {
        const MarkdownLineScanner::Line& line = scanner.lines()[i];
        const Expected& e = expected[i];
        EXPECT_EQ(scanner.content(line), QString::fromUtf8(e.content)) << i;
        EXPECT_EQ(line.endingLength, e.ending) << i;
        EXPECT_EQ(line.kind, e.kind) << i;
        EXPECT_EQ(line.headingLevel, e.level) << i;
        EXPECT_EQ(line.insideFence, e.insideFence) << i;
    }
    // content() keeps the two trailing spaces that headingText() drops. A line that is not a
    // heading gives an empty text.
    EXPECT_EQ(scanner.headingText(scanner.lines()[3]), QStringLiteral("Heading"));
    EXPECT_EQ(scanner.headingText(scanner.lines()[2]), QString());
}

TEST(MarkdownLineScanner, EmptyTextHasNoLines)
{
    EXPECT_TRUE(MarkdownLineScanner(u"").lines().isEmpty());
    const MarkdownLineScanner onlyMark(u"\uFEFF");
    EXPECT_EQ(onlyMark.byteOrderMarkLength(), 1);
    EXPECT_TRUE(onlyMark.lines().isEmpty());
}

// The scanner finds its lines in place; they are the lines the line
// splitter copies out, at the ends of texts too.
TEST(MarkdownLineScanner, LinesAreTheSplittersLinesFoundInPlace)
{
    // In the fifth text the first CR is content, because the CRLF begins at the second. Its lines
    // are a with a CR, an empty one, and a final CR without a line end.
    const QString texts[] = {
        QStringLiteral("\n"),
        QStringLiteral("\r"),
        QStringLiteral("\r\n"),
        QStringLiteral("a\r"),
        QStringLiteral("a\r\r\n\n\r"),
        QStringLiteral("\uFEFF\n\nx"),
        QStringLiteral("\uFEFF\uFEFFx\n"),
        QStringLiteral("x\n\r\n"),
        QStringLiteral("# a\n## b\r\n"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const MarkdownLineScanner scanner(text);
        const SplitLines split = LineSplitter::split(text);
        EXPECT_EQ(scanner.byteOrderMarkLength(), split.byteOrderMark.size());
        ASSERT_EQ(scanner.lines().size(), split.lines.size());
        for (qsizetype i = 0; i < split.lines.size(); ++i) {
            const MarkdownLineScanner::Line& line = scanner.lines()[i];
            EXPECT_EQ(scanner.content(line), split.lines[i].content);
            // end() lies just after the content, so the line break is the endingLength units from
            // there.
            EXPECT_EQ(text.sliced(line.end(), line.endingLength), split.lines[i].ending);
        }
    }
}

TEST(MarkdownLineScanner, FenceRunsAndCommentBodies)
{
    using Run = MarkdownLineScanner::FenceRun;
    // The three parts are the fence character, the length of the run and whether white space alone
    // follows, the ideographic space included. A single character is reported as a run too, so a
    // caller must check the length. One leading space means no run.
    EXPECT_EQ(MarkdownLineScanner::fenceRun(u"````"), (Run { u'`', 4, true }));
    EXPECT_EQ(MarkdownLineScanner::fenceRun(u"~~~ \t\u3000"), (Run { u'~', 3, true }));
    EXPECT_EQ(MarkdownLineScanner::fenceRun(u"```js"), (Run { u'`', 3, false }));
    EXPECT_EQ(MarkdownLineScanner::fenceRun(u"`x"), (Run { u'`', 1, false }));
    EXPECT_EQ(MarkdownLineScanner::fenceRun(u" ```"), std::nullopt);

    // The body lies between the prefix and a close that begins with a space. An empty body is not
    // the same as none: it is returned when both ends match with nothing between them.
    const QStringView prefix = u"<!-- velmora-session:";
    EXPECT_EQ(MarkdownLineScanner::commentBody(u"<!-- velmora-session:ABC -->", prefix), QStringView(u"ABC"));
    EXPECT_EQ(MarkdownLineScanner::commentBody(u"<!-- velmora-session: -->", prefix), QStringView(u""));
    EXPECT_EQ(MarkdownLineScanner::commentBody(u"<!-- velmora-session:ABC-->", prefix), std::nullopt);
    EXPECT_EQ(MarkdownLineScanner::commentBody(u"x<!-- velmora-session:A -->", prefix), std::nullopt);
    // The close must not reuse characters of the prefix.
    EXPECT_EQ(MarkdownLineScanner::commentBody(u"<!-- -->", u"<!-- "), std::nullopt);
}

TEST(MarkdownLineScanner, LineEndsAroundAPosition)
{
    // The positions are a 0, CR 1, LF 2, b 3, LF 4, c 5, CR 6. lineEndAt looks forward from its
    // position and lineEndBefore looks back from it. Both give the length of the line end found: 2
    // for CRLF, 1 for LF, 0 for none.
    const QStringView text = u"a\r\nb\nc\r";
    EXPECT_EQ(MarkdownLineScanner::lineEndAt(text, 1), 2);
    EXPECT_EQ(MarkdownLineScanner::lineEndAt(text, 4), 1);
    EXPECT_EQ(MarkdownLineScanner::lineEndAt(text, 6), 0); // a lone CR
    EXPECT_EQ(MarkdownLineScanner::lineEndBefore(text, 3), 2);
    EXPECT_EQ(MarkdownLineScanner::lineEndBefore(text, 5), 1);
    EXPECT_EQ(MarkdownLineScanner::lineEndBefore(text, 7), 0);
    EXPECT_EQ(MarkdownLineScanner::lineEndBefore(text, 0), 0);
}

} // namespace
} // namespace velmora
