/*
 * Checks the coordinator's segment outcomes and empty reasons as plain values: the diagnostic text
 * each reason renders to, and what equality and the voiced-empty question take into account. No
 * coordinator, engine or audio takes part.
 */
#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"
#include "VelmoraTrovik/longsession/LongSessionSegmentOutcome.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmora {
namespace {

using Reason = LongSessionRoadCoordinator::SegmentEmptyReason;
using Outcome = LongSessionRoadCoordinator::SegmentOutcome;

TEST(LongSessionSegmentOutcomeTest, diagnosticCodesOfEmptyReasons)
{
    struct Case {
        Reason reason;
        const char* code;
    };
    // The level is printed with five decimals, so 0.0123456 becomes 0.01235, and a missing level
    // becomes the word unreadable instead of a number.
    const Case cases[] = {
        { Reason::decoderLoopDiscarded(), "decoder_loop_discarded" },
        { Reason::engineEmpty(true, 0.0123456f), "engine_empty_input_detected=true_peak_mean_abs=0.01235" },
        { Reason::engineEmpty(false, 0.0f), "engine_empty_input_detected=false_peak_mean_abs=0.00000" },
        { Reason::engineEmpty(true, 1.5f), "engine_empty_input_detected=true_peak_mean_abs=1.50000" },
        { Reason::engineEmpty(false, std::nullopt),
            "engine_empty_input_detected=false_peak_mean_abs=unreadable" },
        { Reason::engineEmpty(true, std::nullopt),
            "engine_empty_input_detected=true_peak_mean_abs=unreadable" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.reason.diagnosticCode(), QString::fromUtf8(c.code));
}

TEST(LongSessionSegmentOutcomeTest, equalityComparesTheCaseAndItsPayload)
{
    EXPECT_EQ(Reason::decoderLoopDiscarded(), Reason::decoderLoopDiscarded());
    EXPECT_EQ(Reason::engineEmpty(true, 0.01f), Reason::engineEmpty(true, 0.01f));
    EXPECT_NE(Reason::engineEmpty(true, 0.01f), Reason::engineEmpty(false, 0.01f));
    // A level that could not be read is a payload of its own and must not compare equal to a
    // measured one.
    EXPECT_NE(Reason::engineEmpty(true, 0.01f), Reason::engineEmpty(true, std::nullopt));
    EXPECT_NE(Reason::engineEmpty(false, std::nullopt), Reason::decoderLoopDiscarded());

    // Only an engine's empty answer with input detected counts as voiced; a discarded loop does
    // not.
    EXPECT_TRUE(Outcome::empty(Reason::engineEmpty(true, 0.02f)).isVoicedEmpty());
    EXPECT_FALSE(Outcome::empty(Reason::engineEmpty(false, 0.0f)).isVoicedEmpty());
    EXPECT_FALSE(Outcome::empty(Reason::decoderLoopDiscarded()).isVoicedEmpty());
    // Both carry the same string, so only the case tells them apart.
    EXPECT_NE(Outcome::decoderLoop(QStringLiteral("x")), Outcome::failed(QStringLiteral("x")));
    EXPECT_NE(Outcome::text(QStringLiteral("a"), std::nullopt, true), Outcome::text(QStringLiteral("a")));
}

} // namespace
} // namespace velmora
