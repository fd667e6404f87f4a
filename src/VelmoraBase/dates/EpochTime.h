#pragma once

#include <QDateTime>

#include <optional>

namespace velmora {

// Dates as numbers: milliseconds or seconds since 1970-01-01T00:00:00Z, and
// seconds since the reference date 2001-01-01T00:00:00Z (the form the JSON
// coder's default strategy and in-memory timestamps use).
//
// A QDateTime holds whole milliseconds, so reading a number rounds it to the
// nearest millisecond (halves away from zero). A date written as a number and
// read back is the same date. Non-finite numbers and numbers beyond ±2^53 ms
// give no date.
class EpochTime {
public:
    static constexpr qint64 kReferenceDateSecondsSince1970 = 978307200;

    static qint64 millisecondsSince1970(const QDateTime& date) { return date.toMSecsSinceEpoch(); }
    static double secondsSince1970(const QDateTime& date);
    static double secondsSinceReferenceDate(const QDateTime& date);

    // Results are in UTC.
    static std::optional<QDateTime> fromMillisecondsSince1970(double milliseconds);
    static std::optional<QDateTime> fromSecondsSince1970(double seconds);
    static std::optional<QDateTime> fromSecondsSinceReferenceDate(double seconds);
};

} // namespace velmora
