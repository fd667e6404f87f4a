#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <optional>

namespace velmora {

class Clock;

// A half-open span of time [start, end).
struct DateInterval {
    QDateTime start;
    QDateTime end;

    bool operator==(const DateInterval&) const = default;
    bool contains(const QDateTime& date) const { return start <= date && date < end; }
};

// A date's fields in one calendar and zone. Weekday: 1 = Sunday … 7 = Saturday.
struct DateComponents {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 0;

    bool operator==(const DateComponents&) const = default;
};

// Gregorian calendar arithmetic in one time zone, with "now" from an
// injected clock. The locale decides only the first day of the week.
//
// Days follow the wall clock of the zone: a day across a daylight-saving
// change is 23 or 25 hours long, adding days keeps the time of day, and the
// start of a day whose midnight was skipped is the first moment that exists.
// Returned dates are in UTC. Const methods are safe from any thread; the clock
// must outlive the calendar.
class Calendar {
public:
    Calendar(const Clock& clock, const QTimeZone& timeZone, const QString& localeId);
    // The user's calendar: the system time zone and locale.
    static Calendar current(const Clock& clock);

    Calendar(const Calendar& other);
    Calendar& operator=(const Calendar& other);
    ~Calendar();

    const QTimeZone& timeZone() const { return m_timeZone; }
    const QString& localeId() const { return m_localeId; }

    QDateTime now() const;

    DateComponents components(const QDateTime& date) const;
    // The date with these wall-clock fields; none when a field is out of range
    // (month 13, 30 February). A time skipped by a daylight-saving change
    // moves forward by the size of the gap.
    std::optional<QDateTime> date(
        int year, int month, int day, int hour = 0, int minute = 0, int second = 0) const;

    QDateTime startOfDay(const QDateTime& date) const;
    QDateTime startOfToday() const;
    bool isDateInToday(const QDateTime& date) const;
    bool isSameDay(const QDateTime& a, const QDateTime& b) const;

    // From the start of the month's first day to the start of the next month.
    std::optional<DateInterval> monthInterval(const QDateTime& date) const;

    int weekday(const QDateTime& date) const;
    // 1 = Sunday … 7 = Saturday, as the locale has it.
    int firstWeekday() const;

    // Same time of day, `days` days later (or earlier when negative).
    std::optional<QDateTime> addingDays(const QDateTime& date, int days) const;
    // Same day of the month, clamped to the length of the target month
    // (31 January + 1 month = 28 or 29 February).
    std::optional<QDateTime> addingMonths(const QDateTime& date, int months) const;

    // "%04d-%02d-%02d" of the date's year, month and day.
    QString dayKey(const QDateTime& date) const;

private:
    struct Impl;
    const Clock* m_clock;
    QTimeZone m_timeZone;
    QString m_localeId;
    std::unique_ptr<Impl> m_impl;
};

} // namespace velmora
