/*
 * Turns a Qt time zone into an ICU one, by its id where ICU knows it and by its current offset
 * otherwise.
 */
#include "VelmoraBase/dates/IcuTimeZone.h"

#include <QDateTime>
#include <QTimeZone>

#include <unicode/simpletz.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace velmora {

std::unique_ptr<icu::TimeZone> makeIcuTimeZone(const QTimeZone& zone)
{
    if (!zone.isValid())
        return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone("UTC"));

    const QByteArray id = zone.id();
    std::unique_ptr<icu::TimeZone> result(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.toStdString())));
    // For an id it does not know, ICU returns its "unknown" zone, which behaves like GMT, so a
    // null check alone would miss the failure.
    if (result && *result != icu::TimeZone::getUnknown())
        return result;

    // Qt's offset zones are named "UTC+08:00", which ICU does not read.
    const int offsetMs = zone.offsetFromUtc(QDateTime::currentDateTimeUtc()) * 1000;
    // SimpleTimeZone counts in milliseconds: UTC+08:00 is 28800 s, so 28800000.
    return std::make_unique<icu::SimpleTimeZone>(offsetMs, icu::UnicodeString::fromUTF8(id.toStdString()));
}

} // namespace velmora
