/*
 * Does Gregorian date arithmetic for one time zone by wrapping an ICU calendar behind Qt types. A
 * call turns the given instant into UTC milliseconds, sets a fresh clone of the stored ICU
 * calendar to it, reads or changes fields there, and turns the result back into a UTC QDateTime.
 * The day and month questions build on components() and date(), so they follow the wall clock of
 * the calendar's zone and not the zone carried by the QDateTime passed in.
 */
#include "VelmoraBase/dates/Calendar.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/dates/IcuTimeZone.h"

#include <QLocale>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

namespace velmora {
namespace {

// Both sides count milliseconds since 1970 in UTC, so the zone and offset of the QDateTime drop
// out here.
UDate toUDate(const QDateTime& date)
{
    return static_cast<UDate>(date.toMSecsSinceEpoch());
}

QDateTime fromUDate(UDate date)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date), Qt::UTC);
}

// Moves the calendar to the first moment of its current day. With midnight
// skipped by a daylight-saving change, ICU's default resolution of a skipped
// wall time lands on the first moment that exists.
void setToStartOfDay(icu::Calendar& calendar)
{
    // These calls just record the fields; ICU works out the instant at the next getTime(). The
    // milliseconds must be cleared too, or the result could be up to 999 ms late.
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
}

} // namespace

struct Calendar::Impl {
    // Never used directly: every call works on its own clone, so the
    // calendar stays immutable and shareable.
    std::unique_ptr<icu::Calendar> prototype;

    std::unique_ptr<icu::Calendar> at(const QDateTime& date) const
    {
        std::unique_ptr<icu::Calendar> calendar(prototype->clone());
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(toUDate(date), status);
        return calendar;
    }
};

Calendar::Calendar(const Clock& clock, const QTimeZone& timeZone, const QString& localeId)
    : m_clock(&clock)
    , m_timeZone(timeZone.isValid() ? timeZone : QTimeZone::utc())
    , m_localeId(localeId)
    , m_impl(std::make_unique<Impl>())
{
    UErrorCode status = U_ZERO_ERROR;
    // The ICU calendar takes ownership of the zone, hence release(); the second attempt below
    // therefore has to build a new one.
    m_impl->prototype = std::make_unique<icu::GregorianCalendar>(
        makeIcuTimeZone(m_timeZone).release(), icu::Locale(localeId.toUtf8().constData()), status);
    if (U_FAILURE(status)) {
        // ICU calls do nothing when handed a status that already holds a failure, so it is reset
        // before the retry with the root locale.
        status = U_ZERO_ERROR;
        m_impl->prototype = std::make_unique<icu::GregorianCalendar>(
            makeIcuTimeZone(m_timeZone).release(), icu::Locale::getRoot(), status);
    }
}

Calendar Calendar::current(const Clock& clock)
{
    return Calendar(clock, QTimeZone::systemTimeZone(), QLocale::system().name());
}

Calendar::Calendar(const Calendar& other)
    : m_clock(other.m_clock)
    , m_timeZone(other.m_timeZone)
    , m_localeId(other.m_localeId)
    , m_impl(std::make_unique<Impl>())
{
    m_impl->prototype.reset(other.m_impl->prototype->clone());
}

Calendar& Calendar::operator=(const Calendar& other)
{
    if (this != &other) {
        // The copy is complete before any member changes, so an exception while copying leaves
        // this calendar as it was.
        Calendar copy(other);
        m_clock = copy.m_clock;
        m_timeZone = std::move(copy.m_timeZone);
        m_localeId = std::move(copy.m_localeId);
        m_impl = std::move(copy.m_impl);
    }
    return *this;
}

Calendar::~Calendar() = default;

QDateTime Calendar::now() const
{
    return m_clock->wallNow();
}

DateComponents Calendar::components(const QDateTime& date) const
{
    const auto calendar = m_impl->at(date);
    UErrorCode status = U_ZERO_ERROR;
    DateComponents c;
    c.year = calendar->get(UCAL_EXTENDED_YEAR, status);
    // ICU counts months from 0 and DateComponents from 1. The weekday needs no shift, since both
    // use 1 for Sunday.
    c.month = calendar->get(UCAL_MONTH, status) + 1;
    c.day = calendar->get(UCAL_DATE, status);
    c.hour = calendar->get(UCAL_HOUR_OF_DAY, status);
    c.minute = calendar->get(UCAL_MINUTE, status);
    c.second = calendar->get(UCAL_SECOND, status);
    c.weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
    return c;
}

std::optional<QDateTime> Calendar::date(int year, int month, int day, int hour, int minute, int second) const
{
    // The upper bound of the day depends on the year and month, so it is checked further down.
    if (month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0
        || second > 59)
        return std::nullopt;
    std::unique_ptr<icu::Calendar> calendar(m_impl->prototype->clone());
    // The clone still holds the prototype's own time. Without clearing it, its milliseconds would
    // leak into the result, and a leftover day 31 could push a shorter month into the next one.
    calendar->clear();
    calendar->set(UCAL_EXTENDED_YEAR, year);
    calendar->set(UCAL_MONTH, month - 1);
    UErrorCode status = U_ZERO_ERROR;
    // With year and month set, ICU knows the length of the month: for February 2024 it is 29, so
    // day 30 gives no date instead of rolling over to 1 March.
    if (day > calendar->getActualMaximum(UCAL_DATE, status) || U_FAILURE(status))
        return std::nullopt;
    calendar->set(UCAL_DATE, day);
    calendar->set(UCAL_HOUR_OF_DAY, hour);
    calendar->set(UCAL_MINUTE, minute);
    calendar->set(UCAL_SECOND, second);
    const UDate result = calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return fromUDate(result);
}

QDateTime Calendar::startOfDay(const QDateTime& date) const
{
    const auto calendar = m_impl->at(date);
    setToStartOfDay(*calendar);
    UErrorCode status = U_ZERO_ERROR;
    const UDate result = calendar->getTime(status);
    // An ICU failure gives an invalid QDateTime, not an empty optional as in date().
    return U_SUCCESS(status) ? fromUDate(result) : QDateTime();
}

QDateTime Calendar::startOfToday() const
{
    return startOfDay(now());
}

bool Calendar::isDateInToday(const QDateTime& date) const
{
    return isSameDay(date, now());
}

bool Calendar::isSameDay(const QDateTime& a, const QDateTime& b) const
{
    // The fields are compared in the calendar's zone. At UTC+8, 15:00Z and 17:00Z on 1 January are
    // 23:00 that day and 01:00 on the 2nd, so they are different days.
    const DateComponents x = components(a);
    const DateComponents y = components(b);
    return x.year == y.year && x.month == y.month && x.day == y.day;
}

std::optional<DateInterval> Calendar::monthInterval(const QDateTime& date) const
{
    const DateComponents c = components(date);
    const auto start = this->date(c.year, c.month, 1);
    // date() refuses month 13, so December has to step to January of the next year: December 2025
    // ends at 1 January 2026.
    const auto end = c.month == 12 ? this->date(c.year + 1, 1, 1) : this->date(c.year, c.month + 1, 1);
    if (!start || !end)
        return std::nullopt;
    return DateInterval { *start, *end };
}

int Calendar::weekday(const QDateTime& date) const
{
    return components(date).weekday;
}

int Calendar::firstWeekday() const
{
    UErrorCode status = U_ZERO_ERROR;
    const UCalendarDaysOfWeek first = m_impl->prototype->getFirstDayOfWeek(status);
    // Falls back to Sunday when ICU reports an error.
    return U_SUCCESS(status) ? static_cast<int>(first) : 1;
}

std::optional<QDateTime> Calendar::addingDays(const QDateTime& date, int days) const
{
    const auto calendar = m_impl->at(date);
    UErrorCode status = U_ZERO_ERROR;
    calendar->add(UCAL_DATE, days, status);
    const UDate result = calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return fromUDate(result);
}

std::optional<QDateTime> Calendar::addingMonths(const QDateTime& date, int months) const
{
    const auto calendar = m_impl->at(date);
    UErrorCode status = U_ZERO_ERROR;
    calendar->add(UCAL_MONTH, months, status);
    const UDate result = calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return fromUDate(result);
}

QString Calendar::dayKey(const QDateTime& date) const
{
    const DateComponents c = components(date);
    // Zero padding makes the keys of years 0 to 9999 sort as text in date order: 7 March 2025
    // gives "2025-03-07".
    return QString::asprintf("%04d-%02d-%02d", c.year, c.month, c.day);
}

} // namespace velmora
