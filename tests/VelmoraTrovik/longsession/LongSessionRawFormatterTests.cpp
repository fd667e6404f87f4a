/*
 * Checks how raw transcript text is cut into paragraphs, how its old line breaks are joined, and
 * how character ranges of the engine's text are carried over to the formatted text. Table tests
 * fix the cut and join rules with hand-counted numbers, and a seeded random test then checks the
 * same rules on mixed scripts, emoji and line breaks. Lengths and offsets are counted in grapheme
 * clusters, not UTF-16 units, so an emoji with joiners is one character. Two properties recur:
 * removing the line breaks gives the joined text back, and formatting a formatted text changes
 * nothing. The last test covers the presentation object built on the formatter.
 */
#include "VelmoraTrovik/sessions/store/LongSessionRawFormatter.h"
#include "VelmoraTrovik/longsession/LongSessionRawPresentation.h"

#include "VelmoraBase/text/Graphemes.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace velmora {
namespace {

namespace Formatter = LongSessionRawFormatter;
using Range = GraphemeIndex::Range;

// `count` characters of `filler` with the given characters put at their
// offsets (in characters).
QString textOf(qsizetype count, std::vector<std::pair<qsizetype, QString>> marks = {},
    const QString& filler = QStringLiteral("字"))
{
    // Each list entry stands for one character, so an offset counts characters even when the
    // filler is an emoji of several code units. Offsets must be below `count`, and a later mark at
    // the same offset replaces the earlier one.
    QStringList characters(count, filler);
    for (auto& [offset, mark] : marks)
        characters[offset] = mark;
    return characters.join(QString());
}

std::vector<qsizetype> paragraphLengths(const QString& formatted)
{
    std::vector<qsizetype> lengths;
    // Splitting an empty string yields one empty piece, which would be reported as a single
    // paragraph of length 0. Returning early makes an empty text mean no paragraphs.
    if (formatted.isEmpty())
        return lengths;
    // The separator is exactly two line feeds. A single line feed left in a paragraph would be
    // counted as a character and show up as a wrong length.
    for (const QStringView paragraph : QStringView(formatted).split(u"\n\n"))
        lengths.push_back(Graphemes::count(paragraph));
    return lengths;
}

TEST(LongSessionRawFormatter, CutsParagraphsAtSentenceEndsElsePausesElseTheHardLimit)
{
    const QString emoji = QStringLiteral("👩‍💻");
    // A cut falls after the chosen character, so a full stop at offset 250 gives 251 characters
    // and leaves 149 of 400. Offsets 180 to 319 are searched: a stop at 179 is ignored and the cut
    // falls at 320, while one at 180 gives 181. Closing marks that follow a sentence end are taken
    // along even past the limit, as with the stop at 319 and its two marks, which give 322.
    const struct {
        const char* name;
        QString text;
        // Expected characters per paragraph, without the breaks between them. They add up to the
        // size of the input less its own line breaks: the last case has 330 entries, 11 of them
        // breaks, so 319 remain and fit into one paragraph.
        std::vector<qsizetype> lengths;
    } cases[] = {
        { "short text stays one paragraph", textOf(300), { 300 } },
        { "exactly 320 stays whole", textOf(320), { 320 } },
        { "321 is cut", textOf(321), { 320, 1 } },
        { "no cut point: hard limit", textOf(400), { 320, 80 } },
        { "three paragraphs", textOf(700), { 320, 320, 60 } },
        { "full stop at 250", textOf(400, { { 250, "。" } }), { 251, 149 } },
        { "early full stop is no cut point", textOf(400, { { 100, "。" }, { 300, "，" } }), { 301, 99 } },
        { "first eligible offset is 180", textOf(400, { { 180, "！" } }), { 181, 219 } },
        { "179 is too early", textOf(400, { { 179, "?" } }), { 320, 80 } },
        { "320 is past the search", textOf(400, { { 320, "。" }, { 200, "，" } }), { 201, 199 } },
        { "a sentence end wins over a later pause", textOf(400, { { 200, "？" }, { 300, "," } }),
            { 201, 199 } },
        { "the last pause is taken", textOf(400, { { 200, "；" }, { 290, " " }, { 300, "、" } }),
            { 301, 99 } },
        { "tab and colons pause", textOf(400, { { 250, "\t" }, { 240, "：" } }), { 251, 149 } },
        { "ASCII full stop inside a word is no cut point", textOf(400, { { 250, "." } }), { 320, 80 } },
        { "ASCII full stop before a space ends the sentence, the space with it",
            textOf(400, { { 250, "." }, { 251, " " } }), { 252, 148 } },
        { "a decimal point before a later sentence end", textOf(400, { { 200, "." }, { 260, "." }, { 261, "\t" } }),
            { 262, 138 } },
        { "a quoted English sentence", textOf(400, { { 250, "." }, { 251, "\"" }, { 252, " " }, { 253, " " } }),
            { 254, 146 } },
        { "spaces after a question mark stay with it", textOf(400, { { 250, "?" }, { 251, " " } }), { 252, 148 } },
        { "closing marks stay with their sentence",
            textOf(400, { { 250, "。" }, { 251, "」" }, { 252, "）" } }), { 253, 147 } },
        { "ASCII quotes close too", textOf(400, { { 250, "?" }, { 251, "\"" }, { 252, "'" } }),
            { 253, 147 } },
        { "an ASCII question mark before a Latin letter is no cut point",
            textOf(400, { { 250, "?" }, { 251, "q" } }), { 320, 80 } },
        { "a hard cut is not put inside \"1.2\"", textOf(400, { { 318, "1" }, { 319, "." }, { 320, "2" } }),
            { 319, 81 } },
        { "closing marks may pass the limit", textOf(400, { { 319, "。" }, { 320, "”" }, { 321, "』" } }),
            { 322, 78 } },
        { "a marked full stop is no sentence end", textOf(400, { { 250, "。\u0301" } }), { 320, 80 } },
        { "emoji count as one character each", textOf(400, { { 250, "。" } }, emoji), { 251, 149 } },
        { "flags count as one character each", textOf(400, {}, "🇨🇳"), { 320, 80 } },
        { "line breaks do not count",
            textOf(330,
                { { 10, "\n" }, { 20, "\r\n" }, { 30, "\r" }, { 40, "\n" }, { 50, "\n" }, { 60, "\n" },
                    { 70, "\n" }, { 80, "\n" }, { 90, "\n" }, { 100, "\n" }, { 110, "\n" } }),
            { 319 } },
    };
    for (const auto& c : cases) {
        const QString formatted = Formatter::formatParagraphs(c.text);
        EXPECT_EQ(paragraphLengths(formatted), c.lengths) << c.name;
        // The lossless core of the input can be compared directly because no case here has a line
        // break between two Latin sentences, where joining would add a space.
        EXPECT_EQ(Formatter::losslessCore(formatted), Formatter::losslessCore(c.text)) << c.name;
        // A second pass has to drop the paragraph breaks of the first and find the same cuts
        // again. This fails if a cut depends on something that the inserted break changes.
        EXPECT_EQ(Formatter::formatParagraphs(formatted), formatted) << c.name;
    }
}

// The dots in "2.4" and "3.5" lie among the real sentence ends, so a cut that took any dot for a
// full stop could leave a paragraph starting with a digit, which the upper-case check would catch.
TEST(LongSessionRawFormatter, EnglishParagraphsEndBetweenSentences)
{
    const QString sentences[] = {
        QStringLiteral("We went through the release checklist item by item and agreed that the team "
                       "will report back by Friday."),
        QStringLiteral("We decided to move the public release to the second week of March, after "
                       "version 2.4 is out."),
        QStringLiteral("Anna will ask the support desk which of the 3.5 percent of failed uploads came "
                       "from the old client."),
        QStringLiteral("Nobody had concerns about the budget, so it stays as planned for the quarter."),
        QStringLiteral("The next review is in two weeks, and each owner brings a short written update "
                       "with numbers."),
        QStringLiteral("Questions about the migration go to the shared channel rather than to "
                       "anyone's inbox."),
    };
    QString text;
    for (const QString& sentence : sentences)
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + sentence;
    const QString formatted = Formatter::formatParagraphs(text);
    const QStringList paragraphs = formatted.split(QStringLiteral("\n\n"));
    // With a single paragraph the loop below would pass without a cut having been made, so the
    // text must be long enough to need one.
    ASSERT_GT(paragraphs.size(), 1);
    for (const QString& paragraph : paragraphs) {
        // The space after a full stop stays at the end of the paragraph it closes, so it is
        // trimmed before the last character is checked. The next check reads the first character
        // untrimmed, and so fails if that space moved to the following paragraph.
        EXPECT_TRUE(paragraph.trimmed().endsWith(u'.')) << qPrintable(paragraph);
        EXPECT_TRUE(paragraph.front().isUpper()) << qPrintable(paragraph);
    }
    EXPECT_EQ(Formatter::losslessCore(formatted), text);
}

// At 320 characters or fewer no paragraph break is put in, and the old breaks go as well. "first
// line" and "second line" are joined without a space because no sentence ends before the break,
// and a text of nothing but breaks becomes empty.
TEST(LongSessionRawFormatter, ShortTextsLoseTheirLineBreaksAndGainNone)
{
    EXPECT_EQ(Formatter::formatParagraphs(u"a\nb\r\nc"), "abc");
    EXPECT_EQ(Formatter::formatParagraphs(u"first line\n\n\nsecond line"), "first linesecond line");
    EXPECT_EQ(Formatter::formatParagraphs(u"\n\r\n\r"), "");
    EXPECT_EQ(Formatter::formatParagraphs(u""), "");
    const QString exact = textOf(320);
    EXPECT_EQ(Formatter::formatParagraphs(exact), exact);
}

// A space replaces a run of breaks when a Latin sentence end, with or without a closing quote,
// stands before it and a Latin letter or digit after it. Both sides count: "Done." before Chinese
// gets none, nor does a dot that follows a Chinese character. A space already there is not
// doubled, and breaks at the ends of the text leave nothing behind.
TEST(LongSessionRawFormatter, LinesBetweenLatinSentencesJoinWithOneSpaceAndChineseWithNone)
{
    const struct {
        const char* name;
        QString text;
        QString joined;
    } cases[] = {
        { "two English paragraphs", "stayed flat in the south.\n\nNext week the team",
            "stayed flat in the south. Next week the team" },
        { "a quoted question and every kind of break", "Ready?\"\r\nYes!\rGo.\n2 more",
            "Ready?\" Yes! Go. 2 more" },
        { "accented Latin", "Straße.\nÜber die Brücke.", "Straße. Über die Brücke." },
        { "a space already there", "the south. \n\nNext", "the south. Next" },
        { "a line broken inside a sentence", "first line\n\n\nsecond line", "first linesecond line" },
        { "Chinese", "第一句。\n\n第二句！\n第三句", "第一句。第二句！第三句" },
        { "Chinese after English", "Done.\n中文。", "Done.中文。" },
        { "English after Chinese", "中文。\nNext step.", "中文。Next step." },
        { "English after a Chinese full stop mark", "中文.\nNext", "中文.Next" },
        { "breaks at the ends", "\nStart.\n", "Start." },
    };
    for (const auto& c : cases) {
        const QString formatted = Formatter::formatParagraphs(c.text);
        EXPECT_EQ(formatted, c.joined) << c.name;
        EXPECT_EQ(Formatter::formatParagraphs(formatted), formatted) << c.name;
        // The last character is found where the reader sees it.
        const qsizetype last = Graphemes::count(c.text) - (c.text.endsWith(u'\n') ? 2 : 1);
        // Joining can shorten the text or put a space in, so the same character may have another
        // offset. In "\nStart.\n" the final dot is character 6 of the input, the trailing break
        // being skipped, and character 5 of "Start.".
        const QList<Range> seen { { Graphemes::count(formatted) - 1, 1 } };
        EXPECT_EQ(Formatter::mapEngineRanges({ { last, 1 } }, c.text, formatted), seen) << c.name;
    }

    // A long English text whose sentences stand on lines of their own reads
    // as sentences in paragraphs, and stays so when formatted again.
    QString lines;
    // Twelve sentences of 53 or 54 characters with 11 joining spaces come to 649 characters, well
    // over the limit of 320, so paragraph breaks must appear.
    for (int i = 0; i < 12; ++i)
        lines += QStringLiteral("Sentence %1 says what the team decided about the plan.\n").arg(i);
    const QString formatted = Formatter::formatParagraphs(lines);
    ASSERT_GT(formatted.count(QStringLiteral("\n\n")), 0);
    // A full stop directly before the next "Sentence" would mean that a line break was dropped
    // without its space.
    EXPECT_FALSE(formatted.contains(QStringLiteral(".S"))) << qPrintable(formatted);
    EXPECT_EQ(Formatter::formatParagraphs(formatted), formatted);
    // Trimming first removes the final line break, which must not turn into a space. The 11 inner
    // breaks each become one space, and those spaces must survive next to the paragraph breaks
    // too.
    EXPECT_EQ(QString(formatted).remove(u'\n'), lines.trimmed().replace(u'\n', u' '));
}

// Other tests use the lossless core as their measure of unchanged text, so its exact reach
// matters: carriage returns and line feeds go, while tabs and other Unicode separators stay.
TEST(LongSessionRawFormatter, LosslessCoreDropsOnlyLineBreakCharacters)
{
    const struct {
        QString text;
        QString core;
    } cases[] = {
        { "a\r\nb\rc\nd", "abcd" },
        { "\r\n\r\n", "" },
        // A mark after a line feed is a character of its own and stays.
        { "x\n\u0301y", "x\u0301y" },
        { "👩‍💻\n🇨🇳\r\n中文", "👩‍💻🇨🇳中文" },
        // Other separators are no line breaks here.
        { "a\u2028b\u0085c\td", "a\u2028b\u0085c\td" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Formatter::losslessCore(c.text), c.core) << c.text.toStdString();
}

// Varied texts from a fixed seed: Chinese, English, emoji with joiners,
// flags, combining marks, every kind of line break, the cut marks.
QString variedText(std::mt19937& random)
{
    // Neighbouring pieces can merge into one character, for instance "\r" followed by "\n", and
    // the last piece is two code points that form one Hangul syllable. The number of pieces is
    // therefore not the number of characters, which callers have to count themselves.
    static const QStringList pieces { "中", "文", "字", "a", "b", "Z", "7", " ", "\t", "。", "！", "？", "!",
        "?", ".", "，", ",", "；", ";", "：", ":", "、", "」", "』", "）", "》", "】", "”", "’", "\"", "'",
        "(", "\n", "\r\n", "\r", "\n\n", "👩‍💻", "👨‍👩‍👧", "🇨🇳", "e\u0301", "。\u0301",
        "한", "\u1100\u1161" };
    std::uniform_int_distribution<int> length(0, 1400);
    std::uniform_int_distribution<qsizetype> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> run(1, 40);
    QString text;
    const int count = length(random);
    // The loop ends once at least `count` pieces are placed. A run drawn near the end may
    // overshoot by up to 39, and a count of 0 gives an empty text, which the test using this has
    // to cope with.
    for (int placed = 0; placed < count;) {
        // Runs of one piece make long stretches without a cut point.
        const QString& piece = pieces[pick(random)];
        // This second draw is independent of the piece chosen above. It merely decides, for 4 of
        // the 43 possible values, that the piece is repeated up to 40 times.
        const int times = pick(random) < 4 ? run(random) : 1;
        for (int i = 0; i < times; ++i)
            text += piece;
        placed += times;
    }
    return text;
}

TEST(LongSessionRawFormatter, FormattingKeepsEveryOtherCharacterInOrder)
{
    // The generator's sequence is fixed by the standard, but the way distributions use it is not.
    // A failing round number thus points to the same text only with the same standard library, and
    // adding a piece or a draw changes the texts.
    std::mt19937 random(20240307);
    for (int round = 0; round < 300; ++round) {
        const QString text = variedText(random);
        const QString formatted = Formatter::formatParagraphs(text);
        // Compared with the joined lines and not with the bare core of the input, since formatting
        // may put a space where a break between Latin sentences stood.
        ASSERT_EQ(Formatter::losslessCore(formatted), Formatter::joinLines(text)) << round;
        EXPECT_FALSE(formatted.contains(u'\r')) << round;
        EXPECT_EQ(Formatter::formatParagraphs(formatted), formatted) << round;

        // Only the paragraph breaks are new, and the paragraphs keep their
        // limits.
        const QList<QStringView> paragraphs = QStringView(formatted).split(u"\n\n");
        // An empty formatted text still splits into one empty paragraph, which would fail the
        // minimum length below, so the loop is skipped for it.
        for (qsizetype i = 0; i < paragraphs.size() && !formatted.isEmpty(); ++i) {
            const QStringView paragraph = paragraphs[i];
            EXPECT_FALSE(paragraph.contains(u'\n')) << round;
            const qsizetype length = Graphemes::count(paragraph);
            EXPECT_GE(length, 1) << round;
            if (i + 1 < paragraphs.size()) {
                // The earliest cut is after offset 180, so a paragraph with another one behind it
                // has at least 181 characters. The last paragraph holds what is left and may be as
                // short as one.
                EXPECT_GE(length, 181) << round;
            }
            if (length > 320) {
                // Only closing marks may run past the limit.
                const QList<TextRange> clusters = Graphemes::clusters(paragraph);
                for (qsizetype k = 320; k < clusters.size(); ++k) {
                    const QStringView mark = paragraph.sliced(clusters[k].location, clusters[k].length);
                    EXPECT_TRUE(QStringLiteral("”’」』）》】\"'").contains(mark)) << round;
                }
            }
        }

        // Every range of real characters is carried over to the same
        // characters of the formatted text.
        const qsizetype n = Graphemes::count(text);
        // The offset distribution below needs an upper bound of at least 0, and an empty text
        // would give it -1.
        if (n == 0)
            continue;
        std::uniform_int_distribution<qsizetype> offset(0, n - 1);
        const GraphemeIndex engine(text);
        const GraphemeIndex shown(formatted);
        QList<Range> ranges;
        QStringList originals;
        for (int probe = 0; probe < 20; ++probe) {
            qsizetype lo = offset(random);
            qsizetype hi = offset(random);
            if (lo > hi)
                std::swap(lo, hi);
            // Both ends are included, so lo 3 and hi 5 give a length of 3. Equal draws give a
            // range of one character.
            const Range range { lo, hi + 1 - lo };
            QString original = Formatter::losslessCore(engine.substring(range));
            // A range covering nothing but line breaks has no counterpart in the formatted text
            // and must fail by itself. It is kept out of the batch because one bad range makes the
            // whole call fail.
            if (original.isEmpty()) {
                EXPECT_FALSE(Formatter::mapEngineRanges({ range }, text, formatted).has_value()) << round;
                continue;
            }
            ranges.append(range);
            originals.append(std::move(original));
        }
        const auto mapped = Formatter::mapEngineRanges(ranges, text, formatted);
        ASSERT_TRUE(mapped.has_value()) << round;
        ASSERT_EQ(mapped->size(), ranges.size());
        // The spaces put where line breaks were are all that may come between.
        for (qsizetype i = 0; i < ranges.size(); ++i) {
            const QString seen = Formatter::losslessCore(shown.substring(mapped->at(i)));
            // A range across a joined break takes in the added space, which the original lacks, so
            // spaces are removed on both sides. The exact spacing is already checked through the
            // joined lines above.
            EXPECT_EQ(QString(seen).remove(u' '), QString(originals[i]).remove(u' ')) << round;
        }
    }
}

// The whole texts have to agree apart from line breaks and joining spaces, even where the range
// lies before the difference: "abcd" against "abXd" fails for the first character alone. An empty
// request succeeds with an empty list, even for unrelated texts, so no value means failure and not
// "nothing to map".
TEST(LongSessionRawFormatter, MapsEngineRangesOnlyOntoTheSameTextWithOtherLineBreaks)
{
    // The cut falls after offset 250. Engine characters 249 to 252 are then shown at 249, 250, 253
    // and 254, with the two line feeds between them, so a range of 4 becomes one of 6.
    const QString para = textOf(400, { { 250, "。" } });
    const QString paraShown = Formatter::formatParagraphs(para);
    const struct {
        const char* name;
        QString engine;
        QString formatted;
        // Offsets and lengths are in characters of the engine text, where "\r\n" counts as one. In
        // "south.\n\nNext" the range { 5, 4 } runs from the dot to the "N" and shrinks to 3,
        // because one space stands for two breaks.
        QList<Range> ranges;
        std::optional<QList<Range>> mapped;
    } cases[] = {
        { "no ranges", "ab", "zz", {}, QList<Range> {} },
        { "line break dropped inside", "ab\ncd", "abcd", { { 1, 3 } }, QList<Range> { { 1, 2 } } },
        { "only line breaks", "ab\n\ncd", "abcd", { { 2, 2 } }, std::nullopt },
        { "negative start", "abcd", "abcd", { { -1, 2 } }, std::nullopt },
        { "empty range", "abcd", "abcd", { { 1, 0 } }, std::nullopt },
        { "past the end", "abcd", "abcd", { { 2, 3 } }, std::nullopt },
        { "up to the end", "abcd", "ab\n\ncd", { { 1, 3 } }, QList<Range> { { 1, 5 } } },
        { "order kept, nothing merged", "abcd", "abcd", { { 3, 1 }, { 0, 1 }, { 0, 1 } },
            QList<Range> { { 3, 1 }, { 0, 1 }, { 0, 1 } } },
        { "one bad range fails all", "abcd", "abcd", { { 0, 1 }, { 4, 1 } }, std::nullopt },
        { "another character", "abcd", "abXd", { { 0, 1 } }, std::nullopt },
        { "formatted text shorter", "abcd", "abc", { { 0, 1 } }, std::nullopt },
        { "formatted text longer", "abcd", "abcde", { { 0, 1 } }, std::nullopt },
        { "trailing line breaks are fine", "abcd", "abcd\n\n", { { 0, 4 } }, QList<Range> { { 0, 4 } } },
        { "clusters, not code units", "👩‍💻\r\n中🇨🇳", "👩‍💻中\n\n🇨🇳",
            { { 0, 3 }, { 3, 1 } }, QList<Range> { { 0, 2 }, { 4, 1 } } },
        { "canonically equal", "caf\u00e9!", "cafe\u0301!", { { 3, 2 } }, QList<Range> { { 3, 2 } } },
        { "across a paragraph break", para, paraShown, { { 249, 4 } }, QList<Range> { { 249, 6 } } },
        { "a space where line breaks stood", "south.\n\nNext", "south. Next", { { 5, 4 }, { 8, 1 } },
            QList<Range> { { 5, 3 }, { 7, 1 } } },
        { "two spaces for one run", "a.\nB", "a.  B", { { 3, 1 } }, std::nullopt },
        { "a space where no line break stood", "a.B", "a. B", { { 2, 1 } }, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Formatter::mapEngineRanges(c.ranges, c.engine, c.formatted), c.mapped) << c.name;
}

TEST(LongSessionRawPresentation, ShowsParagraphsUnlessTheUserLayoutIsKept)
{
    // The line break at 100 is dropped, which moves the full stop from offset 250 to 249. That
    // leaves paragraphs of 250 and 149 characters, hence two blocks.
    const QString raw = textOf(400, { { 250, "。" }, { 100, "\n" } });
    const LongSessionRawPresentation formatted(raw, false);
    EXPECT_EQ(formatted.rawText, raw);
    EXPECT_FALSE(formatted.preservesUserLayout);
    EXPECT_EQ(formatted.formattedRawText, Formatter::formatParagraphs(raw));
    ASSERT_EQ(formatted.transcriptBlocks.size(), 2);
    EXPECT_EQ(formatted.transcriptBlocks.join("\n\n"), formatted.formattedRawText);

    // The user's own lines, blank-line paragraphs and all.
    const QString edited = "第一段\n第二行\n\n\n  第二段 \n\n\n\n";
    const LongSessionRawPresentation kept(edited, true);
    EXPECT_EQ(kept.rawText, edited);
    EXPECT_EQ(kept.formattedRawText, edited);
    EXPECT_TRUE(kept.preservesUserLayout);
    // Blocks are split at blank lines, trimmed, and dropped when nothing is left, while a single
    // line break inside a block stays. The kept text itself is not trimmed, as the checks above
    // show.
    EXPECT_EQ(kept.transcriptBlocks, (QStringList { "第一段\n第二行", "第二段" }));

    // A short edited text in the formatted view loses its line breaks.
    EXPECT_EQ(
        LongSessionRawPresentation(edited, false).transcriptBlocks, QStringList { "第一段第二行  第二段" });
    EXPECT_TRUE(LongSessionRawPresentation("", false).transcriptBlocks.isEmpty());
    // The middle piece holds one space and is empty after trimming, so whitespace alone yields no
    // block in the kept layout either.
    EXPECT_TRUE(LongSessionRawPresentation("\n\n \n\n", true).transcriptBlocks.isEmpty());
}

} // namespace
} // namespace velmora
