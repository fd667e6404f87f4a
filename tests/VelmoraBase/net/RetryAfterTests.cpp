/*
 * Checks parseRetryAfter against a table of header values, covering plain seconds, dates and
 * rejected text. Each row is compared with an optional duration, so zero wait and no value stay
 * distinct.
 */
#include "VelmoraBase/net/RetryAfter.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;

TEST(RetryAfter, ReadsSecondsOrADateAndAtMostADay)
{
    // A fixed clock makes the date rows exact: 12:00:30 gives 30s, while 20 December is 172800s
    // ahead and is cut to 86400s.
    const QDateTime now = QDateTime::fromString("Fri, 18 Dec 2026 12:00:00 +0000", Qt::RFC2822Date);
    ASSERT_TRUE(now.isValid());
    const struct {
        const char* value;
        std::optional<std::chrono::milliseconds> expected;
    } cases[] = {
        { "20", 20s },
        { " 3 ", 3s },
        { "0", 0s },
        { "999999999", 86400s },
        { "Fri, 18 Dec 2026 12:00:30 GMT", 30s },
        { "Fri, 18 Dec 2026 11:00:00 GMT", 0s }, // already past
        { "Sun, 20 Dec 2026 12:00:00 GMT", 86400s },
        { "", std::nullopt },
        { "-5", std::nullopt },
        { "1.5", std::nullopt },
        { "soon", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(parseRetryAfter(QByteArrayView(c.value), now), c.expected);
    }
}
