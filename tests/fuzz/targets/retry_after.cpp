// A Retry-After header as a server sends it: the advice is never negative
// and never over a day, and reads the same against the same clock.

#include "fuzz/FuzzTarget.h"

#include "VelmoraBase/net/RetryAfter.h"

#include <QTimeZone>

using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(retry_after)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1767225600, QTimeZone::utc());
    const auto delay = velmora::parseRetryAfter(input, now);
    if (!delay)
        return;
    require(delay->count() >= 0, "a delay is never negative");
    require(*delay <= std::chrono::hours(24), "a delay is at most a day");
    require(velmora::parseRetryAfter(input, now) == delay, "the same value reads the same");
}
