/*
 * Checks that WholeNumber::parse accepts an optional sign followed by ASCII digits, and refuses
 * everything else, including surrounding spaces and numbers outside qint64.
 */
#include "VelmoraBase/format/WholeNumber.h"

#include <QString>

#include <gtest/gtest.h>

#include <limits>

using namespace velmora;

TEST(WholeNumber, ReadsOnlyASignAndAsciiDigits)
{
    // Both limits must be read exactly and the values one past them refused, not wrapped or
    // clamped. The minimum has no positive counterpart in qint64, so reading its digits as a
    // positive number and negating would overflow.
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    const struct {
        const char* text;
        // An empty optional marks a refusal, which keeps it apart from a valid 0.
        std::optional<qint64> expected;
    } cases[] = {
        { "30", 30 },
        { "0", 0 },
        { "+7", 7 },
        { "-7", -7 },
        { "007", 7 },
        { "-0", 0 },
        { "9223372036854775807", kMax },
        { "-9223372036854775808", kMin },
        { "9223372036854775808", std::nullopt },
        { "-9223372036854775809", std::nullopt },
        { "99999999999999999999", std::nullopt },
        { "", std::nullopt },
        { "+", std::nullopt },
        { "-", std::nullopt },
        { " 30", std::nullopt },
        { "30 ", std::nullopt },
        { "3 0", std::nullopt },
        { "+-3", std::nullopt },
        { "3.0", std::nullopt },
        { "1,000", std::nullopt },
        { "0x1F", std::nullopt },
        { "1e3", std::nullopt },
        { "٣٠", std::nullopt }, // Arabic-Indic digits
        { "３０", std::nullopt }, // full-width digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WholeNumber::parse(QString::fromUtf8(c.text)), c.expected);
    }
}
