#include "VelmoraBase/dates/EpochTime.h"

#include <cmath>

namespace velmora {
namespace {

constexpr double kLargestExactMilliseconds = 9007199254740992.0; // 2^53

std::optional<QDateTime> fromRoundedMilliseconds(double milliseconds, qint64 offsetMilliseconds)
{
    if (!std::isfinite(milliseconds) || std::fabs(milliseconds) > kLargestExactMilliseconds)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(std::llround(milliseconds) + offsetMilliseconds, Qt::UTC);
}

} // namespace

double EpochTime::secondsSince1970(const QDateTime& date)
{
    // Divide the exact integer so that the double is the one nearest to the
    // decimal seconds, which reads back to the same milliseconds.
    return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0;
}

double EpochTime::secondsSinceReferenceDate(const QDateTime& date)
{
    return static_cast<double>(date.toMSecsSinceEpoch() - kReferenceDateSecondsSince1970 * 1000) / 1000.0;
}

std::optional<QDateTime> EpochTime::fromMillisecondsSince1970(double milliseconds)
{
    return fromRoundedMilliseconds(milliseconds, 0);
}

std::optional<QDateTime> EpochTime::fromSecondsSince1970(double seconds)
{
    return fromRoundedMilliseconds(seconds * 1000.0, 0);
}

std::optional<QDateTime> EpochTime::fromSecondsSinceReferenceDate(double seconds)
{
    return fromRoundedMilliseconds(seconds * 1000.0, kReferenceDateSecondsSince1970 * 1000);
}

} // namespace velmora
