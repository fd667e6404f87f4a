/*
 * Feeds a TranscriptAccumulator partial and final recogniser texts and checks how they divide into
 * locked text and a replaceable draft. A partial has the already locked words stripped from its
 * front and becomes the draft; a final result or commitSegment() moves the draft into the locked
 * text and ends it with a line break. Speech ranges passed with the text can also force that move
 * when a partial clearly belongs to later speech. The fixture records the textUpdated signals, so
 * tests can check both the stored state and what was announced. Table tests share one accumulator
 * and reset it before each case.
 */
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/audio/TranscriptAccumulator.h"
#include "support/FakeClock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Range = TranscriptSpeechRange;

class TranscriptAccumulatorTest : public ::testing::Test {
protected:
    TranscriptAccumulatorTest() : journal(dir.path(), clock), accumulator(journal)
    {
        // Connecting a lambda without a context object gives a direct call, so `updates` is
        // already filled when appendText() returns and no event loop is needed.
        QObject::connect(&accumulator, &TranscriptAccumulator::textUpdated,
            [this](const QString& text) { updates << text; });
    }

    // No separator is added because locked text brings its own trailing break: "hello\n" plus
    // "world" gives "hello\nworld".
    QString fullText() const { return accumulator.lockedText() + accumulator.currentText(); }

    // Declaration order is construction order: the journal is built from the directory's path and
    // the clock, and the accumulator from the journal, so these four must stay in this sequence.
    QTemporaryDir dir;
    FakeClock clock;
    SessionSampleRecorder journal;
    TranscriptAccumulator accumulator;
    QStringList updates;
};

TEST_F(TranscriptAccumulatorTest, LineBreaksAreNormalisedAndEdgesTrimmed)
{
    // "\r\n" must count as one break, since converting each character by itself would give an
    // empty line between a and b. A lone "\r" becomes a break too, and the returned value is the
    // cleaned draft, not the raw text.
    EXPECT_EQ(accumulator.appendText(QStringLiteral("  a\r\nb\rc \n"), false, std::nullopt),
        QStringLiteral("a\nb\nc"));
    EXPECT_EQ(accumulator.currentText(), QStringLiteral("a\nb\nc"));
    EXPECT_EQ(updates, QStringList { QStringLiteral("a\nb\nc") });
}

TEST_F(TranscriptAccumulatorTest, DraftIsWhatFollowsTheLockedTextAtABoundary)
{
    // Stripping happens only where it leaves whole words. Chinese has no spaces, so 你好世界 may be
    // cut right after 你好, while cutting "helloworld" after "hello" would split a word and the raw
    // text stays whole. A raw text no longer than the locked one is also kept in full, so
    // repeating "hello" gives the draft "hello" and not an empty one.
    const struct {
        const char* name;
        QString locked; // committed through a final result
        QString raw;
        QString draft;
    } cases[] = {
        { "cjk prefix needs no boundary", QStringLiteral("你好"), QStringLiteral("你好世界"),
            QStringLiteral("世界") },
        { "space after latin prefix", QStringLiteral("hello"), QStringLiteral("hello world"),
            QStringLiteral("world") },
        { "punctuation after latin prefix", QStringLiteral("hello"), QStringLiteral("hello, you"),
            QStringLiteral(", you") },
        { "latin word would be cut", QStringLiteral("hello"), QStringLiteral("helloworld"),
            QStringLiteral("helloworld") },
        { "raw equal to locked", QStringLiteral("hello"), QStringLiteral("hello"), QStringLiteral("hello") },
        { "raw shorter than locked", QStringLiteral("hello world"), QStringLiteral("hello"),
            QStringLiteral("hello") },
        { "unrelated raw", QStringLiteral("hello"), QStringLiteral("goodbye all"),
            QStringLiteral("goodbye all") },
    };
    for (const auto& c : cases) {
        // Without this, the words locked by the previous case would stay in front and the next
        // prefix would not match.
        accumulator.reset();
        accumulator.appendText(c.locked, true, std::nullopt);
        // The locked text has a break that the raw text lacks, so the match below has to ignore
        // it. This is an assertion because the draft means nothing if the lock went wrong.
        ASSERT_EQ(accumulator.lockedText(), c.locked + QLatin1Char('\n')) << c.name;
        EXPECT_EQ(accumulator.appendText(c.raw, false, std::nullopt), c.draft) << c.name;
        EXPECT_EQ(accumulator.currentText(), c.draft) << c.name;
    }
}

TEST_F(TranscriptAccumulatorTest, SeveralLockedSegmentsMatchWithoutTheirLineBreaks)
{
    accumulator.appendText(QStringLiteral("one two"), true, std::nullopt);
    // The leading space is trimmed before locking. Without breaks the locked text then reads "one
    // twothree", which is why the partial below runs those words together; what remains, " four",
    // is trimmed to "four".
    accumulator.appendText(QStringLiteral(" three"), true, std::nullopt);
    ASSERT_EQ(accumulator.lockedText(), QStringLiteral("one two\nthree\n"));
    // The recogniser's text does not carry the line break between segments.
    EXPECT_EQ(accumulator.appendText(QStringLiteral("one twothree four"), false, std::nullopt),
        QStringLiteral("four"));
}

TEST_F(TranscriptAccumulatorTest, PartialWithEmptyDraftChangesNothing)
{
    accumulator.appendText(QStringLiteral("hello"), true, std::nullopt);
    accumulator.appendText(QStringLiteral("hello world"), false, Range { 0.0, 1.0 });
    // Drops the updates caused by the setup, so the empty list below speaks for the blank partial
    // alone.
    updates.clear();

    // The text trims to nothing, so the call returns the existing draft and ignores the range 5.0
    // to 6.0 that came with it.
    EXPECT_EQ(
        accumulator.appendText(QStringLiteral(" \r\n "), false, Range { 5.0, 6.0 }), QStringLiteral("world"));
    EXPECT_EQ(fullText(), QStringLiteral("hello\nworld"));
    EXPECT_EQ(accumulator.currentSpeechRange(), (Range { 0.0, 1.0 }));
    EXPECT_TRUE(updates.isEmpty());

    accumulator.commitSegment();
    updates.clear();
    // Once the draft is committed there is nothing to give back, so the same kind of call now
    // returns nullopt.
    EXPECT_EQ(accumulator.appendText(QString(), false, std::nullopt), std::nullopt);
    EXPECT_TRUE(updates.isEmpty());
}

TEST_F(TranscriptAccumulatorTest, FinalWithEmptyDraftStillCommitsTheDraft)
{
    accumulator.appendText(QStringLiteral("first words"), false, Range { 0.0, 1.0 });
    // An empty final still closes the segment: the draft is locked as it stands, its speech range
    // is cleared, and nullopt says that no draft is left.
    EXPECT_EQ(accumulator.appendText(QString(), true, std::nullopt), std::nullopt);
    EXPECT_EQ(accumulator.lockedText(), QStringLiteral("first words\n"));
    EXPECT_EQ(accumulator.currentText(), QString());
    EXPECT_EQ(accumulator.currentSpeechRange(), std::nullopt);
    EXPECT_EQ(updates.last(), QStringLiteral("first words\n"));
}

TEST_F(TranscriptAccumulatorTest, FinalResultReplacesTheDraftBeforeLockingIt)
{
    accumulator.appendText(QStringLiteral("their"), false, Range { 0.0, 1.0 });
    // The final text supersedes "their" instead of joining it; locking the draft first would leave
    // both wordings in the transcript.
    accumulator.appendText(QStringLiteral("there it is"), true, Range { 0.0, 1.5 });
    EXPECT_EQ(accumulator.lockedText(), QStringLiteral("there it is\n"));
    EXPECT_EQ(accumulator.currentText(), QString());
}

TEST_F(TranscriptAccumulatorTest, CommitWithoutDraftDoesNothing)
{
    accumulator.commitSegment();
    EXPECT_EQ(accumulator.lockedText(), QString());
    EXPECT_TRUE(updates.isEmpty());
}

TEST_F(TranscriptAccumulatorTest, ResetClearsEverythingAndReportsTheEmptyText)
{
    accumulator.appendText(QStringLiteral("a"), true, std::nullopt);
    // With "a" locked this leaves "b" as draft, so the reset has locked text, a draft and a range
    // to clear.
    accumulator.appendText(QStringLiteral("a b"), false, Range { 0.0, 1.0 });
    updates.clear();
    accumulator.reset();
    EXPECT_EQ(fullText(), QString());
    EXPECT_EQ(accumulator.currentSpeechRange(), std::nullopt);
    // Exactly one update is expected, carrying the empty text, so a listener showing the
    // transcript clears too.
    EXPECT_EQ(updates, QStringList { QString() });
}

TEST_F(TranscriptAccumulatorTest, TimingRolloverLocksTheOldDraft)
{
    // A partial starts a new segment only when its timing shows later speech. After a draft at 1.0
    // to 2.0, a range of 2.5 to 3.5 locks the old words. A start of 1.2 is too near the old start,
    // 2.0 lies a full second before an old end of 3.0, and an end of 2.04 adds just 0.04 s. In
    // those cases the new text replaces the draft as a revision.
    const struct {
        const char* name;
        Range current;
        std::optional<Range> incoming;
        bool isFinal;
        bool rollsOver;
    } cases[] = {
        { "new speech after the old", { 1.0, 2.0 }, Range { 2.5, 3.5 }, false, true },
        { "begins only 0.2 s after the old start", { 1.0, 2.0 }, Range { 1.2, 2.5 }, false, false },
        { "old draft covers no speech", { 1.0, 1.04 }, Range { 2.5, 3.5 }, false, false },
        { "begins well before the old end", { 1.0, 3.0 }, Range { 2.0, 4.0 }, false, false },
        { "does not reach past the old end", { 1.0, 2.0 }, Range { 1.6, 2.04 }, false, false },
        { "no incoming range", { 1.0, 2.0 }, std::nullopt, false, false },
        { "final results do not roll over", { 1.0, 2.0 }, Range { 2.5, 3.5 }, true, false },
    };
    for (const auto& c : cases) {
        accumulator.reset();
        accumulator.appendText(QStringLiteral("first part"), false, c.current);
        accumulator.appendText(QStringLiteral("second part"), c.isFinal, c.incoming);
        QString expectedLocked;
        // A final replaces the draft even with later timing, so "first part" does not reach the
        // locked text.
        if (c.isFinal)
            expectedLocked = QStringLiteral("second part\n");
        else if (c.rollsOver)
            expectedLocked = QStringLiteral("first part\n");
        EXPECT_EQ(accumulator.lockedText(), expectedLocked) << c.name;
        EXPECT_EQ(accumulator.currentText(), c.isFinal ? QString() : QStringLiteral("second part")) << c.name;
    }
}

TEST_F(TranscriptAccumulatorTest, UpdatesCarryLockedTextFollowedByDraft)
{
    accumulator.appendText(QStringLiteral("one"), false, Range { 0.0, 0.5 });
    // Replacing the draft and locking it happen in one call and must give one update, "one\n", not
    // two.
    accumulator.appendText(QStringLiteral("one"), true, Range { 0.0, 0.5 });
    accumulator.appendText(QStringLiteral("one two"), false, Range { 0.0, 1.0 });
    EXPECT_EQ(updates,
        (QStringList { QStringLiteral("one"), QStringLiteral("one\n"), QStringLiteral("one\ntwo") }));
}

TEST(TranscriptAccumulatorSpeechRange, SpansFirstStartToLatestEnd)
{
    using Segment = TranscriptAccumulator::Segment;
    // A segment is a start and a duration. For the first pair of segments, -0.1 is raised to 0.0
    // and the end is 0.5 + 0.2 = 0.7. With { 1.0, 3.0 } and { 2.0, 0.5 } the ends are 4.0 and 2.5,
    // so the maximum counts, not the last. A duration of -1.0 would end at 1.0, before its start,
    // and is lifted to 2.0.
    const struct {
        const char* name;
        std::vector<Segment> segments;
        std::optional<Range> range;
    } cases[] = {
        { "no segments", {}, std::nullopt },
        { "negative start clamps to zero", { { -0.1, 0.3 }, { 0.5, 0.2 } }, Range { 0.0, 0.7 } },
        { "latest end need not be the last segment", { { 1.0, 3.0 }, { 2.0, 0.5 } }, Range { 1.0, 4.0 } },
        { "end never before start", { { 2.0, -1.0 } }, Range { 2.0, 2.0 } },
    };
    for (const auto& c : cases) {
        const auto range = TranscriptAccumulator::speechRange(c.segments);
        // Stops the test on a mismatch, so that c.range is known to hold a value wherever it is
        // dereferenced below.
        ASSERT_EQ(range.has_value(), c.range.has_value()) << c.name;
        if (range) {
            EXPECT_DOUBLE_EQ(range->lower, c.range->lower) << c.name;
            EXPECT_DOUBLE_EQ(range->upper, c.range->upper) << c.name;
        }
    }
}

} // namespace
} // namespace velmora::test
