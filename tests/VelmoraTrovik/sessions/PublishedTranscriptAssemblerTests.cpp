/*
 * Covers the path from recognised segments to the stored raw text. Pieces are joined by the
 * spacing rule, segments are put in index order and filtered before joining, and the store writes
 * the result in paragraph form along with a character count. That count takes user-perceived
 * characters and leaves out white space, so spaces and paragraph breaks do not affect it.
 */
#include "LongSessionStoreTestSupport.h"

#include "VelmoraTrovik/sessions/store/LongSessionRawFormatter.h"
#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"

namespace velmora::test {
namespace {

using Assembler = PublishedTranscriptAssembler;

TEST(PublishedTranscriptAssembler, ASpaceGoesOnlyBetweenEnglishWordsAndAfterTheElevenClosingMarks)
{
    // Each closing mark, then a word: one space.
    for (const char mark : QByteArray(".,!?;:)]}\"'")) {
        const QString committed = QStringLiteral("end") + QChar(mark);
        EXPECT_EQ(Assembler::assemblePublishedPieces({ committed, QStringLiteral("next") }).text,
            committed + QStringLiteral(" next"))
            << mark;
    }
    struct Case {
        QStringList pieces;
        const char* text;
    };
    // Blank pieces vanish without doubling the space: "a", two blanks and "b" give "a b". A blank
    // line inside a piece is joined by the same rule as two pieces, so a space follows "south."
    // but none follows the Chinese full stop.
    const Case cases[] = {
        { { "hello", "world" }, "hello world" },
        { { "v2", "3" }, "v2 3" },
        { { "你好", "world" }, "你好world" },
        { { "hello", "世界" }, "hello世界" },
        { { "note(", "x" }, "note(x" },
        { { "说完。", "Then" }, "说完。Then" },
        { { "a-", "b" }, "a-b" },
        { { "hello", ", world" }, "hello, world" },
        { { "é", "x" }, "éx" },
        { { "x", "é" }, "xé" },
        { { "  line\none \r\n", "two" }, "lineone two" },
        { { "a", " \n ", "", "b" }, "a b" },
        { { "in the south.\n\nNext week", "then" }, "in the south. Next week then" },
        { { "第一句。\n\n第二句" }, "第一句。第二句" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Assembler::assemblePublishedPieces(c.pieces).text, QString::fromUtf8(c.text)) << c.text;
}

TEST(PublishedTranscriptAssembler, SegmentsContributeTheirRevisedTextInIndexOrderWhenUsable)
{
    QList<Segment> segments;
    // Added as 3, 1, 2 so that the result depends on the index and not on list order.
    segments.append(segment(3, QStringLiteral("three")));
    segments.append(segment(1, QStringLiteral("one")));
    Segment revised = segment(2, QStringLiteral("engine text"));
    revised.revisedText = QStringLiteral("revised");
    segments.append(revised);
    Segment emptyRevision = segment(4, QStringLiteral("dropped"));
    // A revision that is set but empty still replaces the engine text, so segment 4 adds nothing
    // instead of falling back to "dropped".
    emptyRevision.revisedText = QString();
    segments.append(emptyRevision);
    segments.append(segment(5, QStringLiteral("failed text"), QStringLiteral("failed")));
    Segment silent = segment(6, QString(), QStringLiteral("empty"));
    silent.text.reset();
    segments.append(silent);
    // The "empty" status does not exclude a segment that has text; "failed" does, as segment 5
    // shows.
    segments.append(segment(7, QStringLiteral("end."), QStringLiteral("empty")));
    const Assembler::Document document = Assembler::assemble(segments);
    EXPECT_EQ(document.text, QStringLiteral("one revised three end."));
    // Without spaces: one 3, revised 7, three 5 and end. 4 make 19.
    EXPECT_EQ(document.characterCount(), 19);
    EXPECT_EQ(document.formattedText, document.text);
}

TEST(PublishedTranscriptAssembler, CharactersAreUserPerceivedAndWhiteSpaceIsNotCounted)
{
    struct Case {
        QString text;
        qsizetype count;
    };
    // A thumb with its skin tone is one character, and so is e with a combining accent, which
    // gives 2. The flag's two code points count as 1, and the line break after it as none.
    const Case cases[] = {
        { QString(), 0 },
        { QStringLiteral(" \n\t\u3000\u00A0"), 0 },
        { QStringLiteral("中文 ab"), 4 },
        { QStringLiteral("👍🏽 e\u0301"), 2 },
        { QStringLiteral("🇨🇳\r\n"), 1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Assembler::nonWhitespaceCharacterCount(c.text), c.count) << c.text.toStdString();
}

using PublishedTranscriptFile = StoreTest;

TEST_F(PublishedTranscriptFile, RawTextHoldsTheParagraphFormOfTheJoinedSegments)
{
    // 36 sentences of 14 characters: the formatter cuts paragraphs at a
    // sentence end between the 181st and 320th character.
    const QString sentence = QStringLiteral("我们今天讨论的是下季度计划。");
    QList<Segment> segments;
    QString joined;
    for (int i = 0; i < 36; ++i) {
        // The extra spaces and line breaks must disappear in the join, so joined can be built from
        // the bare sentence.
        segments.append(
            segment(i, (i % 2 ? QStringLiteral(" ") : QString()) + sentence + QStringLiteral("\n")));
        joined += sentence;
    }
    segments.append(segment(36, QStringLiteral("OK.")));
    segments.append(segment(37, QStringLiteral("Next item")));
    // No space goes before "OK." because it follows a Chinese full stop, but one goes after it.
    joined += QStringLiteral("OK. Next item");

    const Store store = createdStore();
    const Result<Manifest> merged = store.upsertSegments(segments);
    ASSERT_TRUE(merged);
    const QString expected = LongSessionRawFormatter::formatParagraphs(joined);
    // Guards the next check: without a paragraph break in the expected text, a file holding the
    // plain joined text would pass too.
    ASSERT_TRUE(expected.contains(QStringLiteral("\n\n")));
    EXPECT_EQ(readBytes(store.rawURL()), expected.toUtf8());
    // 36 sentences of 14 make 504, and "OK. Next item" adds 3 + 4 + 4 = 11, so 515 in all.
    EXPECT_EQ(merged->rawCharacterCount, 36 * 14 + 11);
}

} // namespace
} // namespace velmora::test
