/*
 * Sizes one model request, aiming to keep prompt, input and answer together within nine tenths of
 * the context. plan() counts a character as a token and divides what the prompt leaves between
 * input and expected answer by the mode's ratio; withRaisedOutput() later widens only the answer
 * of such a plan.
 */
#include "VelmoraTrovik/sessions/structure/LongSessionStructureBudget.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

constexpr qint64 kPromptReserveTokens = 500;

} // namespace

LongStructureChunkPlan LongStructureChunkPlan::withRaisedOutput(double factor) const
{
    const qint64 room = qint64(0.9 * double(numCtx)) - kPromptReserveTokens - maxChunkChars;
    const qint64 raised = qint64(std::ceil(factor * double(maxOutputTokens)));
    LongStructureChunkPlan result = *this;
    // Never falls below the old budget. A plan that already fills a room of 256 tokens or more
    // comes back unchanged, which callers test before they retry.
    result.maxOutputTokens = std::max(maxOutputTokens, std::min(std::max(room, qint64(256)), raised));
    return result;
}

double LongSessionStructureBudget::expansionRatio(const StructureMode& mode)
{
    if (mode.id == u"detailed" || mode.id == u"prd_outline")
        return 0.9;
    if (mode.id == u"todo")
        return 0.4;
    return 1.1;
}

LongStructureChunkPlan LongSessionStructureBudget::plan(
    const StructureMode& mode, qint64 numCtx, StructureProviderKind provider)
{
    const double ratio = expansionRatio(mode);
    const double usable = 0.9 * double(std::max(numCtx, qint64(1024)));
    // With ratio 1.1 and 4096 tokens, (3686.4 - 500) / 2.1 gives 1517 characters, which leaves
    // 1669 tokens for the answer.
    const qint64 inputBudget = qint64(std::floor((usable - double(kPromptReserveTokens)) / (ratio + 1)));
    const qint64 cap = provider == StructureProviderKind::cloud ? 6000 : 3000;

    LongStructureChunkPlan plan;
    plan.maxChunkChars = std::min(cap, std::max(inputBudget, qint64(200)));
    const qint64 estimate = qint64(std::ceil(ratio * double(plan.maxChunkChars)));
    const qint64 room = qint64(usable) - kPromptReserveTokens - plan.maxChunkChars;
    plan.maxOutputTokens = estimate < 128 ? 128 : std::min(std::max(room, qint64(128)), estimate);
    plan.numCtx = numCtx;
    plan.timeoutCapSeconds = 300;
    return plan;
}

} // namespace velmora
