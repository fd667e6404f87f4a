/*
 * Takes one chunk through up to six attempts and turns whatever happens into a ChunkPiece.
 * structureChunkWithLadder() sends the whole chunk, then moves on to a larger output budget and to
 * two halves only while the answer is length-limited; any other result for the whole chunk ends
 * the climb at once. wholePiece() and halfOutcome() draw that line by returning nullopt for a
 * length-limited answer. The halves run one after the other through runHalf(), and their texts are
 * joined into one piece.
 */
#include "VelmoraTrovik/sessions/structure/LongSessionStructureService.h"

#include "VelmoraTrovik/llm/LanguageModelTexts.h"
#include "VelmoraTrovik/llm/StructureModeCatalog.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/structure/LongSessionCleanGuard.h"
#include "VelmoraTrovik/sessions/structure/LongSessionStructureBudget.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QList>

#include <cmath>
#include <cstdlib>

namespace velmora::LongSessionStructureService {

namespace {

constexpr double kOutputRaiseFactor = 1.3;
// Chunks of at most this many characters are never split.
constexpr qsizetype kLargestUnsplitChunk = 400;

AppLanguage interfaceLanguageOf(const ChunkRequest& request)
{
    return request.interfaceLanguage();
}

QString truncationReason(const ChunkRequest& request)
{
    return LanguageModelTexts::outputTruncated(interfaceLanguageOf(request));
}

bool cancelledNow(const ChunkRequest& request)
{
    return request.isCancelled && request.isCancelled();
}

// What one half came to.
struct HalfOutcome {
    // contextCapacity and provenanceFailure end the whole chunk; failed concerns this half alone,
    // and the other half can still be used.
    enum class Kind { ok, failed, contextCapacity, provenanceFailure };
    Kind kind = Kind::failed;
    QString text; // ok
    QString providerId; // ok
    QString reason; // failed
    std::optional<StructureError> error; // contextCapacity
};

// Maps an attempt at a half; nullopt for a length-limited answer.
std::optional<HalfOutcome> halfOutcome(const AttemptResult& result)
{
    using Kind = AttemptResult::Kind;
    switch (result.kind) {
    case Kind::success:
        return HalfOutcome { HalfOutcome::Kind::ok, result.text, result.providerId, {}, std::nullopt };
    case Kind::contextCapacity:
        return HalfOutcome { HalfOutcome::Kind::contextCapacity, {}, {}, {}, result.error };
    case Kind::hardFail:
        // This failure is told from the others by its text alone, so the reason has to be exactly
        // this string. A changed or decorated reason would be treated as the failure of one half,
        // and the ladder would go on.
        if (result.reason == LongSessionL10n::provenanceSinkFailure())
            return HalfOutcome { HalfOutcome::Kind::provenanceFailure, {}, {}, result.reason, std::nullopt };
        return HalfOutcome { HalfOutcome::Kind::failed, {}, {}, result.reason, std::nullopt };
    case Kind::cancelled:
        // Cancellation has no kind of its own for a half; run() tests for it again once the ladder
        // has returned.
        return HalfOutcome { HalfOutcome::Kind::failed, {}, {}, LongSessionL10n::structureChunkCancelled(),
            std::nullopt };
    case Kind::lengthLimited:
        break;
    }
    return std::nullopt;
}

// Sends one half at most twice, as attempts firstAttempt and firstAttempt + 1: the first half
// takes 3 and 4, the second 5 and 6. The parameters are values because the coroutine suspends, and
// a reference could outlive its argument.
QCoro::Task<HalfOutcome> runHalf(
    QString half, LongStructureChunkPlan plan, int firstAttempt, ChunkRequest request)
{
    const AttemptResult first = co_await tryRunChunk(half, plan, firstAttempt, request);
    if (const std::optional<HalfOutcome> outcome = halfOutcome(first))
        co_return *outcome;
    const LongStructureChunkPlan raised = plan.withRaisedOutput(kOutputRaiseFactor);
    // Without a larger budget the retry would be the same request under the same limit. A cloud
    // half gets a single attempt.
    if (raised.maxOutputTokens > plan.maxOutputTokens && request.resolved != StructureProviderKind::cloud) {
        const AttemptResult second = co_await tryRunChunk(half, raised, firstAttempt + 1, request);
        if (const std::optional<HalfOutcome> outcome = halfOutcome(second))
            co_return *outcome;
    }
    co_return HalfOutcome { HalfOutcome::Kind::failed, {}, {}, truncationReason(request), std::nullopt };
}

// The whole chunk's piece for an attempt result; nullopt for a
// length-limited answer.
std::optional<ChunkPiece> wholePiece(const AttemptResult& result, const QString& text, qint64 numCtx)
{
    using Kind = AttemptResult::Kind;
    switch (result.kind) {
    case Kind::success:
        return ChunkPiece::ok(result.text, result.providerId, numCtx);
    case Kind::contextCapacity:
        // The run describes the context failure from this error, so a missing one is filled in as
        // a load time-out.
        return ChunkPiece::needsCtxDegrade(
            result.error.value_or(StructureError::of(StructureError::Kind::loadTimeout)));
    case Kind::hardFail:
        return ChunkPiece::failedKeepOriginal(text, result.reason, numCtx);
    case Kind::cancelled:
        return ChunkPiece::failedKeepOriginal(text, LongSessionL10n::structureChunkCancelled(), numCtx);
    case Kind::lengthLimited:
        break;
    }
    return std::nullopt;
}

} // namespace

qsizetype splitPoint(QStringView text)
{
    const QList<TextRange> clusters = Graphemes::clusters(text);
    const qsizetype n = clusters.size();
    const qsizetype mid = n / 2;
    // For 1000 characters the middle is 500 and separators are sought between 400 and 600; below
    // 10 characters the reach is 1. An empty text gives 0 throughout.
    const qsizetype reach = n < 10 ? 1 : n / 10;
    const qsizetype low = std::max(qsizetype(0), mid - reach);
    const qsizetype high = std::min(n, mid + reach);
    const auto cluster = [&](qsizetype i) { return text.mid(clusters[i].location, clusters[i].length); };

    const QList<QList<QStringView>> tiers {
        { u"\n\n" },
        { u"\n" },
        { u"。", u"！", u"？", u"；", u".", u"!", u"?", u";" },
    };
    for (const QList<QStringView>& tier : tiers) {
        std::optional<qsizetype> best;
        for (const QStringView separator : tier) {
            // A separator is matched cluster by cluster: "\n\n" is two.
            const qsizetype length = separator.size();
            for (qsizetype start = low; start + length <= high;) {
                bool matches = true;
                // The separator's length counts UTF-16 units and is used as a count of clusters,
                // which holds because each separator character here is a single unit.
                for (qsizetype k = 0; k < length && matches; ++k)
                    matches = cluster(start + k) == separator.mid(k, 1);
                if (!matches) {
                    ++start;
                    continue;
                }
                const qsizetype cut = start + length;
                // The strict comparison keeps the earlier find on a tie: with the middle at 500, a
                // cut at 480 is not replaced by one at 520.
                if (!best || std::abs(cut - mid) < std::abs(*best - mid))
                    best = cut;
                start = cut;
            }
        }
        if (best)
            return *best;
    }
    return mid;
}

LongStructureChunkPlan halfPlan(const StructureMode& mode, const LongStructureChunkPlan& plan,
    StructureProviderKind resolved, qint64 characters)
{
    LongStructureChunkPlan half;
    // A cloud half gets the mode's own output budget whatever its length; the other values match
    // what run() plans for a whole cloud chunk.
    if (resolved == StructureProviderKind::cloud) {
        half.maxChunkChars = std::max(characters, qint64(1));
        half.maxOutputTokens = mode.maxOutputTokens;
        half.numCtx = 4096;
        half.timeoutCapSeconds = 300;
        return half;
    }
    const LongStructureChunkPlan base = LongSessionStructureBudget::plan(mode, plan.numCtx, resolved);
    const double ratio = LongSessionStructureBudget::expansionRatio(mode);
    // withRaisedOutput() subtracts maxChunkChars from the room, so a value smaller than the half
    // itself would promise output tokens that the context does not have.
    half.maxChunkChars = std::max(base.maxChunkChars, characters);
    // The answer is sized by the half's real length and bounded by what the context leaves. At
    // 8192 tokens a "detailed" half of 700 characters has room for 6172 and needs 630, so it gets
    // 630; a half of 100 characters needs 90 and is lifted to 128.
    half.maxOutputTokens
        = std::min(std::max(qint64(0.9 * double(base.numCtx)) - 500 - characters, qint64(128)),
            std::max(qint64(std::ceil(ratio * double(characters))), qint64(128)));
    half.numCtx = base.numCtx;
    half.timeoutCapSeconds = base.timeoutCapSeconds;
    return half;
}

QString flattenPiece(const ChunkPiece& piece, AppLanguage language)
{
    switch (piece.kind) {
    case ChunkPiece::Kind::ok:
        return piece.text;
    case ChunkPiece::Kind::needsCtxDegrade:
        return QString();
    case ChunkPiece::Kind::failedKeepOriginal:
        break;
    }
    return LongSessionL10n::structureChunkFailedHeader(language, piece.reason) + QLatin1Char('\n')
        + piece.text;
}

QCoro::Task<ChunkPiece> structureChunkWithLadder(
    QString text, LongStructureChunkPlan plan, ChunkRequest request)
{
    const qint64 numCtx = plan.numCtx;
    const bool cloud = request.resolved == StructureProviderKind::cloud;

    const AttemptResult first = co_await tryRunChunk(text, plan, 1, request);
    if (std::optional<ChunkPiece> piece = wholePiece(first, text, numCtx))
        co_return std::move(*piece);

    const QString cancelled = LongSessionL10n::structureChunkCancelled();
    if (cancelledNow(request))
        co_return ChunkPiece::failedKeepOriginal(text, cancelled, numCtx);
    const LongStructureChunkPlan raised = plan.withRaisedOutput(kOutputRaiseFactor);
    // When the budget cannot grow, attempt 2 is left out but the halves still start at 3, so the
    // attempt numbers of a chunk may have gaps.
    if (raised.maxOutputTokens > plan.maxOutputTokens && !cloud) {
        const AttemptResult second = co_await tryRunChunk(text, raised, 2, request);
        if (std::optional<ChunkPiece> piece = wholePiece(second, text, numCtx))
            co_return std::move(*piece);
    }

    // Asked again because the cancellation may have come while the model was answering.
    if (cancelledNow(request))
        co_return ChunkPiece::failedKeepOriginal(text, cancelled, numCtx);
    const qsizetype length = Graphemes::count(text);
    if (length <= kLargestUnsplitChunk)
        co_return ChunkPiece::failedKeepOriginal(text, truncationReason(request), numCtx);
    // splitPoint() counts characters while left() and mid() take UTF-16 offsets, so the count is
    // looked up in the list of boundaries. Used directly, it would cut too early after an emoji,
    // which takes more than one unit.
    const qsizetype cut = Graphemes::boundaries(text).at(splitPoint(text));
    const QString firstHalf = TextTrimming::trimmedWhitespacesAndNewlines(QStringView(text).left(cut));
    const QString secondHalf = TextTrimming::trimmedWhitespacesAndNewlines(QStringView(text).mid(cut));
    const qsizetype firstLength = Graphemes::count(firstHalf);
    const qsizetype secondLength = Graphemes::count(secondHalf);
    // If one side is empty, the other is the whole chunk again, and sending it would only repeat
    // the request that was just cut off.
    if (firstLength == 0 || secondLength == 0 || firstLength == length || secondLength == length)
        co_return ChunkPiece::failedKeepOriginal(text, truncationReason(request), numCtx);

    const HalfOutcome firstOutcome = co_await runHalf(
        firstHalf, halfPlan(request.mode, plan, request.resolved, firstLength), 3, request);
    if (firstOutcome.kind == HalfOutcome::Kind::contextCapacity)
        co_return ChunkPiece::needsCtxDegrade(*firstOutcome.error);
    // Returns before the second half is sent. The reason is passed on unchanged because run()
    // compares it to decide whether to stop.
    if (firstOutcome.kind == HalfOutcome::Kind::provenanceFailure)
        co_return ChunkPiece::failedKeepOriginal(text, firstOutcome.reason, numCtx);

    ChunkRequest secondRequest = request;
    if (firstOutcome.kind == HalfOutcome::Kind::ok && request.onChunkDelta) {
        // The callback expects all the text streamed so far for the chunk, so the finished first
        // half is put above each delta, joined as in the final text. Otherwise the listener would
        // receive the second half alone under the same ordinal.
        secondRequest.onChunkDelta = [onChunkDelta = request.onChunkDelta, above = firstOutcome.text](
                                         int ordinal, const QString& streamed) {
            onChunkDelta(ordinal, above + QStringLiteral("\n\n") + streamed);
        };
    }
    const HalfOutcome secondOutcome = co_await runHalf(
        secondHalf, halfPlan(request.mode, plan, request.resolved, secondLength), 5, secondRequest);
    // A first half that succeeded is dropped as well: run() goes on with the whole chunk, cut
    // again or kept as it is, so handing over half of it would duplicate words.
    if (secondOutcome.kind == HalfOutcome::Kind::contextCapacity)
        co_return ChunkPiece::needsCtxDegrade(*secondOutcome.error);
    if (secondOutcome.kind == HalfOutcome::Kind::provenanceFailure)
        co_return ChunkPiece::failedKeepOriginal(text, secondOutcome.reason, numCtx);

    const bool firstOk = firstOutcome.kind == HalfOutcome::Kind::ok;
    const bool secondOk = secondOutcome.kind == HalfOutcome::Kind::ok;
    // The reason given is the truncation that led to the split, not what the halves reported.
    if (!firstOk && !secondOk)
        co_return ChunkPiece::failedKeepOriginal(text, truncationReason(request), numCtx);

    const bool cleanMode = request.mode.id == StructureModeCatalog::longSessionCleanTranscript().id;
    // One failed half still makes an ok piece: its words travel inside the combined text,
    // conservatively cleaned in the clean mode and otherwise below the failure header. run()
    // therefore does not list such a chunk as failed.
    const auto part = [&](const HalfOutcome& outcome, const QString& half) {
        if (outcome.kind == HalfOutcome::Kind::ok)
            return outcome.text;
        if (cleanMode) {
            const std::optional<QString>& directory
                = request.provenanceRecorder ? request.provenanceRecorder->sessionDirectory() : std::nullopt;
            return LongSessionCleanGuard::conservativeFallbackText(
                half, longSessionHotwords(request.settings, directory, request.historyFolderName));
        }
        return flattenPiece(
            ChunkPiece::failedKeepOriginal(half, outcome.reason, numCtx), interfaceLanguageOf(request));
    };
    const QString combined
        = part(firstOutcome, firstHalf) + QStringLiteral("\n\n") + part(secondOutcome, secondHalf);
    co_return ChunkPiece::ok(combined, firstOk ? firstOutcome.providerId : secondOutcome.providerId, numCtx);
}

} // namespace velmora::LongSessionStructureService
