/*
 * Checks the arithmetic that divides a model's context between the chunk sent and the answer
 * expected. plan() derives both sizes from the context, the provider and the mode's expansion
 * ratio, and withRaisedOutput() later enlarges the answer within the room that is left. The
 * expected values are exact integers, so they also fix how each step rounds.
 */
#include "VelmoraTrovik/llm/StructureModeCatalog.h"
#include "VelmoraTrovik/sessions/structure/LongSessionStructureBudget.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Sets the id and leaves the rest at its defaults, as the id alone picks the ratio.
StructureMode modeWithId(const QString& id)
{
    StructureMode mode;
    mode.id = id;
    return mode;
}

} // namespace

// In the cloud rows at 8192, chunk and answer add up to 6872, the whole part of 0.9 x 8192 - 500.
// For prd_outline that is 3617 + 3255. Local rows at that size stop at 3000 characters. At 512 the
// same formula is negative, and the chunk stays at its floor of 200.
TEST(StructureBudget, PlansTheWorkedValues)
{
    struct Case {
        qint64 numCtx;
        StructureProviderKind provider;
        const char* mode;
        qint64 maxChunkChars;
        qint64 maxOutputTokens;
    };
    const StructureProviderKind local = StructureProviderKind::localHTTP;
    const StructureProviderKind cloud = StructureProviderKind::cloud;
    const Case cases[] = {
        // 1.1 x 3000 is a hair above 3300 in double precision.
        { 8192, local, "formal", 3000, 3301 },
        { 8192, local, "detailed", 3000, 2700 },
        { 8192, local, "todo", 3000, 1200 },
        { 8192, cloud, "long_session_clean_transcript", 3272, 3600 },
        { 8192, cloud, "prd_outline", 3617, 3255 },
        { 8192, cloud, "todo", 4909, 1963 },
        { 4096, local, "clean_transcript", 1517, 1669 },
        { 4096, cloud, "detailed", 1677, 1509 },
        { 4096, StructureProviderKind::foundationModels, "todo", 2276, 910 },
        { 1024, local, "diary", 200, 221 },
        { 512, cloud, "formal", 200, 221 },
        // The estimate of 121 is under the floor of 128.
        { 1024, local, "todo", 301, 128 },
    };
    for (const Case& c : cases) {
        const LongStructureChunkPlan plan
            = LongSessionStructureBudget::plan(modeWithId(QString::fromLatin1(c.mode)), c.numCtx, c.provider);
        EXPECT_EQ(plan.maxChunkChars, c.maxChunkChars) << c.numCtx << " " << c.mode;
        EXPECT_EQ(plan.maxOutputTokens, c.maxOutputTokens) << c.numCtx << " " << c.mode;
        EXPECT_EQ(plan.numCtx, c.numCtx) << "the context is reported as given";
        EXPECT_EQ(plan.timeoutCapSeconds, 300);
    }
}

TEST(StructureBudget, ExpansionRatioGoesByTheExactModeId)
{
    const std::pair<const char*, double> cases[] = { { "formal", 1.1 }, { "diary", 1.1 }, { "detailed", 0.9 },
        { "prd_outline", 0.9 }, { "todo", 0.4 }, { "TODO", 1.1 }, { "clean_transcript", 1.1 }, { "", 1.1 } };
    for (const auto& [id, ratio] : cases)
        EXPECT_EQ(LongSessionStructureBudget::expansionRatio(modeWithId(QString::fromLatin1(id))), ratio)
            << id;
    EXPECT_EQ(
        LongSessionStructureBudget::expansionRatio(StructureModeCatalog::longSessionCleanTranscript()), 1.1);
}

// A raise is rounded up, then cut to the room or to 256, whichever is larger, and it never falls
// below the old budget. So 128 x 1.3 = 166.4 becomes 167, and 221 x 2.0 = 442 is cut to 256.
TEST(StructureBudget, RaisedOutputStaysWithinTheRoomAndNeverLowersTheBudget)
{
    struct Case {
        LongStructureChunkPlan plan;
        double factor;
        qint64 expected;
    };
    const Case cases[] = {
        // Room 0.9 x 8192 - 500 - 3000 = 3872 caps 1.3 x 3301.
        { { 3000, 3301, 8192, 300 }, 1.3, 3872 },
        { { 1517, 1000, 4096, 300 }, 1.3, 1300 },
        // Room 1669 - still larger than the raise wanted.
        { { 1517, 1669, 4096, 300 }, 1.3, 1669 },
        // No room at all: the floor of 256 applies to the raise ...
        { { 200, 128, 1024, 300 }, 1.3, 167 },
        { { 200, 221, 1024, 300 }, 2.0, 256 },
        // ... and a budget above it is kept.
        { { 200, 400, 1024, 300 }, 1.3, 400 },
        { { 3000, 3301, 8192, 300 }, 1.0, 3301 },
        { { 3000, 3301, 8192, 300 }, 0.5, 3301 },
    };
    for (const Case& c : cases) {
        // The raise returns a new plan. The fields compared below must come through unchanged, as
        // only the answer's budget may move.
        const LongStructureChunkPlan raised = c.plan.withRaisedOutput(c.factor);
        EXPECT_EQ(raised.maxOutputTokens, c.expected) << c.plan.maxOutputTokens << " x " << c.factor;
        EXPECT_EQ(raised.maxChunkChars, c.plan.maxChunkChars);
        EXPECT_EQ(raised.numCtx, c.plan.numCtx);
        EXPECT_EQ(raised.timeoutCapSeconds, c.plan.timeoutCapSeconds);
    }
}
