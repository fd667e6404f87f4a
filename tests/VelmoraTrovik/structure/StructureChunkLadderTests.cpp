/*
 * Follows a chunk through the ladder of attempts that a truncated answer sets off. The whole chunk
 * is tried first, then tried again with a larger budget, and then cut in two, with each half
 * allowed its own retry. The outcome is one piece: accepted text, the original words with a
 * reason, or a request for a smaller context. Scripted answers drive the rungs, and the attempt
 * numbers in the journal show which were taken. Splitting and the plans for halves are also tested
 * on their own.
 */
#include "StructureTestSupport.h"

#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/structure/LongSessionCleanGuard.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace Service = LongSessionStructureService;
using Piece = Service::ChunkPiece;
using Pipeline = ScriptedStructurePipeline;
using E = StructureError;

// Builds text of a known length, on which the split rules depend.
QString repeated(const QString& unit, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

// 21 times 10 characters make 210, and the second half below has 19 times 11 = 209. With the blank
// line the chunk has 421, just enough to be split. The three constants must stay in this order, as
// the chunk is built from the other two at start-up.
const QString kFirst = repeated(u"我们讨论项目的进度。"_qs, 21);
const QString kSecond = repeated(u"下周完成第一版的设计。"_qs, 19);
const QString kChunk = kFirst + u"\n\n"_qs + kSecond;
const QString kTruncated = u"Organized output was truncated; original kept"_qs;

// Room in the context for a larger answer, and none.
const LongStructureChunkPlan kRaisable { 1000, 1000, 8192, 300 };
// The 4000 is already above the room of 0.9 x 8192 - 500 - 3000 = 3872, so a raise changes nothing
// and the ladder skips that rung.
const LongStructureChunkPlan kUnraisable { 3000, 4000, 8192, 300 };

// The usual way to push the ladder one rung further.
Pipeline::Answer truncated()
{
    return Pipeline::failure(E::of(E::Kind::outputTruncated));
}

TEST(StructureChunkSplit, CutsAfterTheNearestSeparatorOfTheFirstTierFound)
{
    const QString fifty = QString(50, u'好');
    struct Case {
        const char* name;
        QString text;
        qsizetype cut;
    };
    const Case cases[] = {
        // mid 51, reach 10: the blank line at 45 beats the line break at 51.
        { "blank line first", QString(45, u'好') + u"\n\n"_qs + QString(4, u'好') + u"\n"_qs + fifty, 47 },
        { "line break before sentence marks",
            fifty + u"。"_qs + QString(2, u'好') + u"\n"_qs + QString(48, u'好'), 54 },
        { "sentence mark", QString(48, u'好') + u"。"_qs + QString(52, u'好'), 49 },
        { "nothing in the window", QString(30, u'好') + u"\n\n"_qs + QString(70, u'好'), 51 },
        // Two marks at distance 2 from the middle (50): "。" comes first in
        // its tier, so it wins though it lies to the right.
        { "equal distance", QString(47, u'好') + u"！"_qs + QString(3, u'好') + u"。"_qs + QString(48, u'好'),
            52 },
        { "equal distance, one mark",
            QString(47, u'好') + u"。"_qs + QString(3, u'好') + u"。"_qs + QString(48, u'好'), 48 },
        { "short text", u"ab。cd"_qs, 3 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Service::splitPoint(c.text), c.cut) << c.name;
}

// A half is planned by its own length. Locally the context stays the same and the answer's budget
// shrinks with the half.
TEST(StructureChunkSplit, HalfPlansFollowTheRunsPerChunkRules)
{
    StructureMode mode = StructureModeCatalog::formal();
    mode.maxOutputTokens = 2048;
    const LongStructureChunkPlan local
        = Service::halfPlan(mode, { 3000, 3301, 8192, 300 }, StructureProviderKind::localHTTP, 1500);
    // 1.1 x 1500 rounds up past 1650.
    EXPECT_EQ(local, (LongStructureChunkPlan { 3000, 1651, 8192, 300 }));
    // The half of 300 is longer than the planned 200, so the chunk size is raised to fit it. The
    // room is then 0.9 x 1024 - 500 - 300 = 121, and the floor of 128 applies.
    const LongStructureChunkPlan tight
        = Service::halfPlan(mode, { 200, 221, 1024, 300 }, StructureProviderKind::localHTTP, 300);
    EXPECT_EQ(tight, (LongStructureChunkPlan { 300, 128, 1024, 300 }));
    // For the cloud the chunk size becomes the half's length, the budget matches the 2048 set on
    // the mode, and the context drops to 4096.
    const LongStructureChunkPlan cloud
        = Service::halfPlan(mode, { 3272, 3600, 8192, 300 }, StructureProviderKind::cloud, 1500);
    EXPECT_EQ(cloud, (LongStructureChunkPlan { 1500, 2048, 4096, 300 }));
}

// Attempt numbers belong to rungs, not to a running count: 1 is the whole chunk, 2 its raise, 3
// and 4 the first half and its raise, 5 and 6 the second half. A skipped rung leaves a gap, as in
// 1, 3, 5.
TEST_F(StructureChunkTest, TheLadderTurnsScriptedAttemptsIntoOnePiece)
{
    const StructureMode formal = StructureModeCatalog::formal();
    const QString failed500 = Error(E::http(500)).message(AppLanguage::en);
    struct Case {
        const char* name;
        StructureProviderKind resolved;
        LongStructureChunkPlan plan;
        std::vector<Pipeline::Answer> answers;
        Piece expected;
        std::vector<int> attempts;
    };
    // A context failure in either place asks for a smaller context and drops what was done, even a
    // finished first half. One failed half is kept in its original words under a header, while the
    // other half's text is used. If both halves fail, the whole chunk is kept, and the reason is
    // the truncation that led to the split, not the cancellation. The provider id comes from the
    // first half that was accepted.
    const Case cases[] = {
        { "accepted at once", StructureProviderKind::localHTTP, kRaisable,
            { Pipeline::text(kChunk, u"p1"_qs) }, Piece::ok(kChunk, u"p1"_qs, 8192), { 1 } },
        { "raised budget", StructureProviderKind::localHTTP, kRaisable,
            { truncated(), Pipeline::text(kChunk, u"p2"_qs) }, Piece::ok(kChunk, u"p2"_qs, 8192), { 1, 2 } },
        { "cloud skips the raise", StructureProviderKind::cloud, kRaisable,
            { truncated(), Pipeline::text(kFirst, u"a"_qs), Pipeline::text(kSecond, u"b"_qs) },
            Piece::ok(kFirst + u"\n\n"_qs + kSecond, u"a"_qs, 8192), { 1, 3, 5 } },
        { "no larger budget", StructureProviderKind::localHTTP, kUnraisable,
            { truncated(), Pipeline::text(kFirst, u"a"_qs), Pipeline::text(kSecond, u"b"_qs) },
            Piece::ok(kFirst + u"\n\n"_qs + kSecond, u"a"_qs, 8192), { 1, 3, 5 } },
        { "six attempts", StructureProviderKind::localHTTP, kRaisable,
            { truncated(), truncated(), truncated(), Pipeline::text(kFirst, u"a"_qs), truncated(),
                Pipeline::text(kSecond, u"b"_qs) },
            Piece::ok(kFirst + u"\n\n"_qs + kSecond, u"a"_qs, 8192), { 1, 2, 3, 4, 5, 6 } },
        { "context at once", StructureProviderKind::localHTTP, kRaisable, { Pipeline::failure(E::http(503)) },
            Piece::needsCtxDegrade(E::http(503)), { 1 } },
        { "context in the second half drops the first", StructureProviderKind::localHTTP, kRaisable,
            { truncated(), truncated(), Pipeline::text(kFirst),
                Pipeline::failure(E::of(E::Kind::loadTimeout)) },
            Piece::needsCtxDegrade(E::of(E::Kind::loadTimeout)), { 1, 2, 3, 5 } },
        { "hard failure keeps the chunk", StructureProviderKind::localHTTP, kRaisable,
            { Pipeline::failure(E::http(500)) }, Piece::failedKeepOriginal(kChunk, failed500, 8192), { 1 } },
        { "cancelled keeps the chunk", StructureProviderKind::localHTTP, kRaisable,
            { Pipeline::failure(E::of(E::Kind::cancelled)) },
            Piece::failedKeepOriginal(kChunk, u"已取消"_qs, 8192), { 1 } },
        { "both halves cancelled", StructureProviderKind::localHTTP, kRaisable,
            { truncated(), truncated(), Pipeline::failure(E::of(E::Kind::cancelled)),
                Pipeline::failure(E::of(E::Kind::cancelled)) },
            Piece::failedKeepOriginal(kChunk, kTruncated, 8192), { 1, 2, 3, 5 } },
        { "a failed half keeps its words under a header", StructureProviderKind::localHTTP, kRaisable,
            { truncated(), truncated(), Pipeline::failure(E::http(500)), Pipeline::text(kSecond, u"b"_qs) },
            Piece::ok(u"[Organize failed: "_qs + failed500 + u"]\n"_qs + kFirst + u"\n\n"_qs + kSecond,
                u"b"_qs, 8192),
            { 1, 2, 3, 5 } },
        { "a half truncated twice", StructureProviderKind::localHTTP, kRaisable,
            { truncated(), truncated(), Pipeline::text(kFirst, u"a"_qs), truncated(), truncated() },
            Piece::ok(
                kFirst + u"\n\n[Organize failed: "_qs + kTruncated + u"]\n"_qs + kSecond, u"a"_qs, 8192),
            { 1, 2, 3, 5, 6 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each row, so that attempts() lists the rungs of this row alone.
        provenance.records.clear();
        pipeline.script(c.answers);
        Service::ChunkRequest r = request(formal);
        r.resolved = c.resolved;
        r.provenanceRecorder = recorder(false);
        const Piece piece = QCoro::waitFor(Service::structureChunkWithLadder(kChunk, c.plan, r));
        EXPECT_EQ(piece.kind, c.expected.kind);
        EXPECT_EQ(piece.text.toStdString(), c.expected.text.toStdString());
        EXPECT_EQ(piece.reason, c.expected.reason);
        EXPECT_EQ(piece.providerId, c.expected.providerId);
        EXPECT_EQ(piece.numCtx, c.expected.numCtx);
        EXPECT_EQ(piece.error, c.expected.error);
        EXPECT_EQ(provenance.attempts(), c.attempts);
    }
}

// At 400 characters the ladder ends after the raise and keeps the original. At 401 there is no
// separator to find, so the cut falls at 401 / 2 = 200, leaving 200 and 201 characters. The halves
// are joined by a blank line even though the chunk had none there.
TEST_F(StructureChunkTest, SplittingStartsAboveFourHundredCharacters)
{
    const StructureMode formal = StructureModeCatalog::formal();
    for (const int length : { 400, 401 }) {
        provenance.records.clear();
        const QString chunk(length, u'好');
        pipeline.script({ truncated(), truncated(), Pipeline::text(chunk.left(length / 2)),
            Pipeline::text(chunk.mid(length / 2)) });
        Service::ChunkRequest r = request(formal);
        r.provenanceRecorder = recorder(false);
        const Piece piece = QCoro::waitFor(Service::structureChunkWithLadder(chunk, kRaisable, r));
        if (length == 400) {
            EXPECT_EQ(piece, Piece::failedKeepOriginal(chunk, kTruncated, 8192));
            EXPECT_EQ(provenance.attempts(), (std::vector<int> { 1, 2 }));
        } else {
            EXPECT_EQ(piece.kind, Piece::Kind::ok);
            EXPECT_EQ(piece.text, chunk.left(200) + u"\n\n"_qs + chunk.mid(200));
            EXPECT_EQ(provenance.attempts(), (std::vector<int> { 1, 2, 3, 5 }));
        }
    }
}

// An English answer to a Chinese half is refused. In the clean mode the half is then replaced by
// its rule-based clean-up, with no failure header, unlike the formal rows above. The provider id
// is "b", since the first half's answer was not used.
TEST_F(StructureChunkTest, ARefusedCleanHalfStandsInAsItsConservativeFallback)
{
    pipeline.script({ truncated(), truncated(),
        Pipeline::text(u"We discussed the project's progress at length."_qs, u"a"_qs),
        Pipeline::text(kSecond, u"b"_qs) });
    Service::ChunkRequest r = request(StructureModeCatalog::longSessionCleanTranscript());
    const Piece piece = QCoro::waitFor(Service::structureChunkWithLadder(kChunk, kRaisable, r));
    EXPECT_EQ(piece,
        Piece::ok(LongSessionCleanGuard::conservativeFallbackText(kFirst, {}) + u"\n\n"_qs + kSecond, u"b"_qs,
            8192));
}

TEST_F(StructureChunkTest, AFailedProvenanceWriteEndsTheLadderWithItsMessage)
{
    // The expected reason in both parts, whatever error the sink itself returns.
    const QString message = LongSessionL10n::provenanceSinkFailure();
    // At the first attempt: no raise, no split.
    provenance.failing = LongSessionGenerationProvenance::Status::completed;
    pipeline.script({ Pipeline::text(kChunk) });
    Service::ChunkRequest r = request(StructureModeCatalog::formal());
    r.provenanceRecorder = recorder(false);
    EXPECT_EQ(QCoro::waitFor(Service::structureChunkWithLadder(kChunk, kRaisable, r)),
        Piece::failedKeepOriginal(kChunk, message, 8192));
    EXPECT_EQ(pipeline.calls().size(), 1u);

    // In the second half: the structured first half is dropped.
    provenance.records.clear();
    // Lifts the general failure, so that the sink below can fail at one chosen line.
    provenance.failing.reset();
    int calls = 0;
    pipeline.script({ truncated(), truncated(), Pipeline::text(kFirst), Pipeline::text(kSecond) });
    // Refuses just the completed line of attempt 5, the second half, and passes the others on. It
    // answers with a cancellation error, but the piece must still report the failed write and not
    // a cancellation.
    r.provenanceRecorder = LongSessionGenerationProvenance::Recorder(sessionID, session->directory(), nullptr,
        clock,
        [&calls, sink = provenance.sink()](const LongSessionGenerationProvenance& record) -> Result<void> {
            if (record.attempt == 5 && record.status == LongSessionGenerationProvenance::Status::completed)
                return std::unexpected(Error::cancelled());
            ++calls;
            return sink(record);
        });
    EXPECT_EQ(QCoro::waitFor(Service::structureChunkWithLadder(kChunk, kRaisable, r)),
        Piece::failedKeepOriginal(kChunk, message, 8192));
}

// Both halves stream under the ordinal of the whole chunk. A delta of the second half therefore
// starts with the finished first half and a blank line, or the text already shown would vanish
// when the second half begins.
TEST_F(StructureChunkTest, TheSecondHalfStreamsBelowTheFinishedFirst)
{
    Pipeline::Answer second = Pipeline::text(kSecond);
    second.deltas = { u"下周"_qs };
    Pipeline::Answer first = Pipeline::text(kFirst);
    first.deltas = { u"我们"_qs };
    pipeline.script({ truncated(), truncated(), first, second });
    std::vector<std::pair<int, QString>> seen;
    Service::ChunkRequest r = request(StructureModeCatalog::formal());
    r.chunkOrdinal = 3;
    r.onChunkDelta = [&seen](int ordinal, const QString& text) { seen.emplace_back(ordinal, text); };
    EXPECT_EQ(QCoro::waitFor(Service::structureChunkWithLadder(kChunk, kRaisable, r)).kind, Piece::Kind::ok);
    EXPECT_EQ(
        seen, (std::vector<std::pair<int, QString>> { { 3, u"我们"_qs }, { 3, kFirst + u"\n\n下周"_qs } }));
}

// Only the header around a kept original follows the language; the reason and the words stay as
// they were given. An accepted piece flattens to its text alone. A request for a smaller context
// has no text to show, so it flattens to nothing.
TEST(StructureChunkPiece, FlattensToTheTextThatStandsForIt)
{
    const Piece failed = Piece::failedKeepOriginal(u"原话"_qs, u"原因"_qs, 4096);
    EXPECT_EQ(Service::flattenPiece(failed, AppLanguage::zhCN), u"【整理失败：原因】\n原话"_qs);
    EXPECT_EQ(Service::flattenPiece(failed, AppLanguage::zhTW), u"【整理失敗：原因】\n原话"_qs);
    EXPECT_EQ(Service::flattenPiece(failed, AppLanguage::en), u"[Organize failed: 原因]\n原话"_qs);
    EXPECT_EQ(Service::flattenPiece(Piece::ok(u"好"_qs, u"p"_qs, 1), AppLanguage::en), u"好"_qs);
    EXPECT_EQ(Service::flattenPiece(Piece::needsCtxDegrade(E::http(503)), AppLanguage::en), QString());
}

} // namespace
} // namespace velmora::test
