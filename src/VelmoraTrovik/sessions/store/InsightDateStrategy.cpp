/*
 * Writes and reads dates as ISO 8601 text or as whole seconds from a reference date, as the
 * strategy says. Both directions cut to the whole second, so a date that has been stored once
 * reads back unchanged.
 */
#include "VelmoraTrovik/sessions/store/InsightDateStrategy.h"

#include "VelmoraBase/dates/EpochTime.h"
#include "VelmoraBase/dates/Iso8601.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"

namespace velmora {

namespace {

qint64 floorDivide(qint64 value, qint64 divisor)
{
    qint64 quotient = value / divisor;
    // C++ division rounds toward zero, so a negative value with a remainder needs one step down:
    // -1500 by 1000 gives -1, then -2. The divisor must be positive.
    if (value % divisor != 0 && value < 0)
        --quotient;
    return quotient;
}

JsonReadError notADate(const JsonReader& reader, QStringView key, const char* expected)
{
    return JsonReadError { JsonReadError::Kind::wrongType, reader.pathOf(key),
        QString::fromLatin1(expected) };
}

} // namespace

QDateTime InsightDates::storedInstant(const QDateTime& date)
{
    if (!date.isValid())
        return date;
    // Rounding down moves dates before 1970 the same way as later ones, toward the past.
    const qint64 seconds = floorDivide(date.toMSecsSinceEpoch(), 1000);
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::UTC);
}

JsonValue InsightDates::encode(const QDateTime& date, InsightDateStrategy strategy)
{
    switch (strategy) {
    case InsightDateStrategy::iso8601:
        return Iso8601::format(storedInstant(date));
    case InsightDateStrategy::secondsSinceReferenceDate:
        // Leaves the switch for the seconds code below, where a strategy without its own case
        // would end up too.
        break;
    }
    const qint64 seconds = floorDivide(date.toMSecsSinceEpoch(), 1000);
    return seconds - EpochTime::kReferenceDateSecondsSince1970;
}

JsonReadResult<QDateTime> InsightDates::decodeRequired(
    const JsonReader& reader, QStringView key, InsightDateStrategy strategy)
{
    switch (strategy) {
    case InsightDateStrategy::iso8601: {
        const JsonReadResult<QString> text = reader.required<QString>(key);
        if (!text)
            return std::unexpected(text.error());
        // A fraction is accepted in the text but cut off by storedInstant.
        const std::optional<QDateTime> date = Iso8601::parse(*text, Iso8601::Fraction::allowed);
        if (!date)
            return std::unexpected(notADate(reader, key, "ISO 8601 date"));
        return storedInstant(*date);
    }
    case InsightDateStrategy::secondsSinceReferenceDate:
        break;
    }
    // Read as a double, so 12.7 is accepted and becomes second 12.
    const JsonReadResult<double> seconds = reader.required<double>(key);
    if (!seconds)
        return std::unexpected(seconds.error());
    const std::optional<QDateTime> date = EpochTime::fromSecondsSinceReferenceDate(*seconds);
    if (!date)
        return std::unexpected(notADate(reader, key, "seconds since 2001"));
    return storedInstant(*date);
}

} // namespace velmora
