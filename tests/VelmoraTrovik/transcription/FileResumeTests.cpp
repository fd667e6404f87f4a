/*
 * Pins down how a long transcription is resumed: which time ranges of the source still need
 * recognising, how those ranges are cut into slices, and how much is already done. Stored segments
 * go into the planner, which returns work items; the slicer cuts and renumbers these and reports
 * the insertions that the stored segments need. The integrity checks judge the same segments
 * complete or not, using the same tolerances. The inputs are plain values built by two small
 * helpers, so no audio or engine takes part.
 */
#include "VelmoraTrovik/longsession/LongSessionFileResumePlanner.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptionIntegrity.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace velmora {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the planner's own
// namespace. In the unnamed test namespace below it would not be found, and a failed comparison
// would fall back to generic output instead of index, range and reason.
inline void PrintTo(const LongSessionFileResumePlanner::WorkItem& item, std::ostream* os)
{
    *os << "{" << item.index << ", " << item.startSec << "–" << item.endSec << ", "
        << item.reason.toStdString() << "}";
}

} // namespace velmora

namespace velmora::test {
namespace {

using Planner = LongSessionFileResumePlanner;
using Integrity = LongSessionTranscriptionIntegrity;
using Segment = LongSessionTranscriptStore::SegmentRecord;
using Work = Planner::WorkItem;
using Status = LongSessionTranscriptionStatus;

// Goes through the store's own name parser, so the cases are written with the status names as
// stored. A start or end of nullopt stands for a segment saved without that bound.
Segment seg(int index, const char* status, std::optional<double> start, std::optional<double> end,
    std::optional<QString> error = std::nullopt)
{
    Segment segment;
    segment.index = index;
    segment.status = LongSessionTranscriptStore::segmentStatusFromName(QString::fromLatin1(status));
    // A name the parser does not know keeps its text beside the unknown status, so the segment
    // still says what was passed in.
    if (segment.status == LongSessionSegmentStatus::unknown)
        segment.unknownStatusName = QString::fromLatin1(status);
    segment.error = std::move(error);
    segment.startSec = start;
    segment.endSec = end;
    return segment;
}

// The expected item for time that no stored segment accounts for. Its index is a new one, above
// the largest stored index, or 0 when nothing is stored.
Work gap(int index, double start, double end)
{
    return Work { index, start, end, QStringLiteral("gap") };
}

// The planned work and the verdict are stated separately because neither follows from the other.
// An overlap of 0.06 s leaves no work but is not complete; a missing first start is complete
// although 0 to 600 is still planned.
TEST(FileResume, PlanAndCompletenessAgreeOnEveryCase)
{
    const QString otherError = QStringLiteral("whisper_exit_code=1");
    // A failed segment with this error counts as settled, unlike one with the error above. The
    // text after the equals sign differs between the tests, "silence" here and "x" later, with the
    // same outcome.
    const QString emptyInput = QStringLiteral("engine_empty_input_detected=silence");
    struct Case {
        const char* why;
        QList<Segment> segments;
        double duration;
        QList<Work> work;
        bool complete;
    };
    // New indices follow the largest stored one, not the count: with 0, 5 and 2 stored, the gap
    // gets 6. Items are ordered by time, not by index: with slice 1 redone at 300 to 400, the hole
    // from 100 to 700 becomes gap 3 (100 to 300), slice 1, then gap 4 (400 to 700).
    const Case cases[] = {
        { "nothing recognised yet", {}, 100, { gap(0, 0, 100) }, false },
        { "three completed slices cover the source",
            { seg(0, "completed", 0, 600), seg(1, "completed", 600, 1200), seg(2, "completed", 1200, 1800) },
            1800, {}, true },
        { "a failed slice is redone under its own index, not again as a gap",
            { seg(0, "completed", 0, 600), seg(1, "failed", 600, 1200, otherError),
                seg(2, "completed", 1200, 1800) },
            1800, { Work { 1, 600, 1200, QStringLiteral("failed") } }, false },
        { "a hole of 0.03 s is within the tolerance",
            { seg(0, "completed", 0, 600), seg(1, "completed", 600.03, 1800) }, 1800, {}, true },
        { "a hole of 0.06 s is not", { seg(0, "completed", 0, 600), seg(1, "completed", 600.06, 1800) }, 1800,
            { gap(2, 600, 600.06) }, false },
        { "an overlap of 0.06 s leaves no gap but is not complete",
            { seg(0, "completed", 0, 600.06), seg(1, "completed", 600, 1800) }, 1800, {}, false },
        { "ending 0.05 s before the end", { seg(0, "completed", 0, 1799.95) }, 1800, {}, true },
        { "ending 0.1 s before the end", { seg(0, "completed", 0, 1799.9) }, 1800, { gap(1, 1799.9, 1800) },
            false },
        { "an engine that got no usable input settles its slice",
            { seg(0, "completed", 0, 600), seg(1, "failed", 600, 1800, emptyInput) }, 1800, {}, true },
        { "empty slices are settled", { seg(0, "empty", 0, 900), seg(1, "completed", 900, 1800) }, 1800, {},
            true },
        { "a pending slice without a range becomes a gap after the largest index",
            { seg(0, "completed", 0, 600), seg(5, "pending", std::nullopt, std::nullopt),
                seg(2, "completed", 1200, 1800) },
            1800, { gap(6, 600, 1200) }, false },
        { "a first slice that does not start at 0", { seg(0, "completed", 0.2, 1800) }, 1800,
            { gap(1, 0, 0.2) }, false },
        { "a missing first start is accepted",
            { seg(0, "completed", std::nullopt, 600), seg(1, "completed", 600, 1800) }, 1800,
            { gap(2, 0, 600) }, true },
        { "a gap around a redone slice keeps only what the slice does not cover",
            { seg(0, "completed", 0, 100), seg(1, "unresolvedLanguage", 300, 400),
                seg(2, "completed", 700, 1000) },
            1000,
            { gap(3, 100, 300), Work { 1, 300, 400, QStringLiteral("unresolvedLanguage") },
                gap(4, 400, 700) },
            false },
        { "a redone slice inside the tolerance of its gap covers it",
            { seg(0, "completed", 0, 100), seg(1, "failed", 100.04, 199.97, otherError),
                seg(2, "completed", 200, 300) },
            300, { Work { 1, 100.04, 199.97, QStringLiteral("failed") } }, false },
        { "a redone slice of no length is dropped, its time found as a gap",
            { seg(0, "completed", 0, 100), seg(1, "failed", 100, 100.01, otherError) }, 200,
            { gap(2, 100, 200) }, false },
        { "settled segments are merged in time order whatever their indices",
            { seg(3, "completed", 500, 1000), seg(1, "completed", 0, 500) }, 1000, {}, true },
        { "no source length", { seg(0, "completed", 0, 100) }, 0, {}, false },
        { "a source length that is not finite", { seg(0, "completed", 0, 100) },
            std::numeric_limits<double>::infinity(), {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The planner takes its tolerances as arguments; passing the integrity constants holds
        // both sides to the same limits. The rows bracket them: a hole of 0.03 s passes and one of
        // 0.06 s is planned, an end 0.05 s short passes and one 0.1 s short is planned.
        EXPECT_EQ(
            Planner::workItems(c.segments, c.duration, Integrity::kGapTolerance, Integrity::kEndTolerance),
            c.work);
        EXPECT_EQ(Integrity::isComplete(c.segments, c.duration), c.complete);
        // A failed segment does not make the whole transcription failed here; unfinished work
        // gives incomplete.
        EXPECT_EQ(
            Integrity::evaluate(c.segments, c.duration), c.complete ? Status::complete : Status::incomplete);
    }
}

// Each extra piece shifts the items after it. Item 1 is cut at 700 and 1300 into indices 1, 2 and
// 3, a shift of two, so item 4 becomes 6 and gap 6 becomes 8. Gap 7 becomes 9 and its second piece
// takes 10.
TEST(FileResume, RangesLongerThanASliceAreCutAndLaterIndicesMakeRoom)
{
    // Cuts every 600 s from the range's start, as a flat plan would at 600.
    const Planner::CutPlan every600 = [](double start, double end) {
        std::vector<double> cuts { start };
        // The strict comparison keeps the end from being added twice: 2100 to 3300 gives 2100,
        // 2700, 3300, with the last value coming from the line after the loop.
        for (double at = start + 600; at < end; at += 600)
            cuts.push_back(at);
        cuts.push_back(end);
        return cuts;
    };
    const QList<Work> plan { Work { 1, 100, 1400, QStringLiteral("failed") },
        Work { 4, 1400, 1450, QStringLiteral("failed") }, gap(6, 2000, 2100), gap(7, 2100, 3300) };
    QList<int> insertions;
    const QList<Planner::Slice> slices = Planner::slicedWorkItems(plan, every600, &insertions);

    // The planned index still names the item a piece came from, while the item carries the shifted
    // index. The last field is true only where one slice covers its whole item, as for 1400 to
    // 1450.
    const QList<Planner::Slice> expected {
        { Work { 1, 100, 700, QStringLiteral("failed") }, 1, false },
        { Work { 2, 700, 1300, QStringLiteral("failed") }, 1, false },
        { Work { 3, 1300, 1400, QStringLiteral("failed") }, 1, false },
        { Work { 6, 1400, 1450, QStringLiteral("failed") }, 4, true },
        { gap(8, 2000, 2100), 6, true },
        { gap(9, 2100, 2700), 7, false },
        { gap(10, 2700, 3300), 7, false },
    };
    // Must stop the test on a mismatch, since the loop indexes both lists by the length of the
    // first.
    ASSERT_EQ(slices.size(), expected.size());
    for (qsizetype i = 0; i < slices.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(slices[i].item, expected[i].item);
        EXPECT_EQ(slices[i].plannedIndex, expected[i].plannedIndex);
        EXPECT_EQ(slices[i].whole, expected[i].whole);
    }
    // Stored segments above 1 make room for two pieces, those above 9 for one.
    EXPECT_EQ(insertions, (QList<int> { 2, 2, 10 }));

    // A piece of 0.05 s or less is dropped, as the slicer drops it.
    const Planner::CutPlan withSliver = [](double start, double end) {
        // For 0 to 900 this cuts at 899.96. The last 0.04 s is dropped, and the one piece left
        // still counts as whole, keeps index 3 and needs no insertion.
        return std::vector<double> { start, end - 0.04, end };
    };
    // Emptied so that the entries of the first plan cannot reach the check below.
    insertions.clear();
    const QList<Planner::Slice> trimmed
        = Planner::slicedWorkItems({ gap(3, 0, 900) }, withSliver, &insertions);
    ASSERT_EQ(trimmed.size(), 1);
    EXPECT_EQ(trimmed[0].item.index, 3);
    EXPECT_TRUE(trimmed[0].whole);
    EXPECT_TRUE(insertions.isEmpty());
}

// A range counts as at least one slice, and a small excess adds none: 30 s gives 1, and 1213 s,
// just over two slices, gives 2. In the last case 6613 s gives 11 and the separate 10 s gives 1,
// together 12.
TEST(FileResume, RemainingSlicesCountTheTenMinuteSlicesOfEachRange)
{
    EXPECT_EQ(Planner::remainingSliceCount({}, 600), 0);
    // A short retried slice, a range of about two slices, one of eleven.
    EXPECT_EQ(Planner::remainingSliceCount({ Work { 2, 600, 630, QStringLiteral("failed") } }, 600), 1);
    EXPECT_EQ(Planner::remainingSliceCount({ gap(1, 587, 1800) }, 600), 2);
    EXPECT_EQ(Planner::remainingSliceCount({ gap(1, 587, 7200), gap(2, 7300, 7310) }, 600), 12);
}

// With a known length a share is in milliseconds, so 587 s of 1800 s is 587000 of 1800000. In the
// second case 0 to 600 and 590 to 1200 join to 1200 s, and the settled failure adds 300 s, making
// 1500 s. Without a length the unit changes to slices.
TEST(FileResume, TheCompletedShareIsOfTheWholeSourceNotOfTheSegmentsStored)
{
    using Share = Planner::Share;
    // One of three ten-minute slices of a 30-minute file: a third, whatever
    // the segments stored so far.
    EXPECT_EQ(Planner::completedShare({ seg(0, "completed", 0, 587) }, 1800), (Share { 587000, 1800000 }));
    // Overlaps count once, failures not at all, an empty input as done.
    EXPECT_EQ(Planner::completedShare(
                  { seg(0, "completed", 0, 600), seg(1, "completed", 590, 1200),
                      seg(2, "failed", 1200, 1500, QStringLiteral("whisper_exit_code=1")),
                      seg(3, "failed", 1500, 1800, QStringLiteral("engine_empty_input_detected=x")) },
                  1800),
        (Share { 1500000, 1800000 }));
    // Without a length the finished segments count against the slices the
    // rest would need.
    EXPECT_EQ(Planner::completedShare({ seg(0, "completed", 0, 587), seg(1, "failed", 587, 1190) }, 0),
        (Share { 1, 2 }));
    // One stored segment plus the two slices that the remaining 1213 s needs.
    EXPECT_EQ(Planner::plannedSliceTotal({ seg(0, "completed", 0, 587) }, 1800), 3);
    // With neither segments nor a length the total is still 1, not 0.
    EXPECT_EQ(Planner::plannedSliceTotal({}, 0), 1);
}

// A failed segment keeps its audio even with the empty-input error that settles it for
// completeness. An empty one keeps it only on an exact match of the error text, so a trailing
// space is enough to miss.
TEST(FileResume, RecoveryAudioIsKeptForSegmentsThatMustBeRecognisedAgain)
{
    struct Case {
        const char* status;
        std::optional<QString> error;
        bool keep;
    };
    const Case cases[] = {
        { "failed", std::nullopt, true },
        { "failed", QStringLiteral("engine_empty_input_detected=x"), true },
        { "unresolvedLanguage", std::nullopt, true },
        { "empty", QStringLiteral("decoder_loop_discarded"), true },
        { "empty", std::nullopt, false },
        { "empty", QStringLiteral("decoder_loop_discarded "), false },
        { "completed", QStringLiteral("decoder_loop_discarded"), false },
        { "pending", std::nullopt, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " " + c.error.value_or(QStringLiteral("-")).toStdString());
        EXPECT_EQ(
            Integrity::requiresRecoveryAudio(
                LongSessionTranscriptStore::segmentStatusFromName(QString::fromLatin1(c.status)), c.error),
            c.keep);
    }
}

TEST(FileResume, TranscriptionStatusRawValues)
{
    // Deducing the pair from a string literal decays it to a pointer, so the four pairs have one
    // type and can share a braced list despite their different text lengths.
    for (const auto& [status, raw] :
        { std::pair { Status::running, "running" }, std::pair { Status::complete, "complete" },
            std::pair { Status::incomplete, "incomplete" }, std::pair { Status::failed, "failed" } }) {
        EXPECT_EQ(toString(status), QString::fromLatin1(raw));
        EXPECT_EQ(longSessionTranscriptionStatusFromString(QString::fromLatin1(raw)), status);
    }
    // Parsing is case-sensitive, and an unmatched name gives nullopt rather than a default status.
    EXPECT_EQ(longSessionTranscriptionStatusFromString(QStringLiteral("Complete")), std::nullopt);
}

} // namespace
} // namespace velmora::test
