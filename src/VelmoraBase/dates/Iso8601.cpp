/*
 * Writes and reads internet date-times by fixed character positions, without a pattern or a
 * locale. format() moves the date to UTC and fills a 20-character template. parse() reads the six
 * number fields, checks the separators between them, walks an index over the optional fraction and
 * the zone, and finally shifts the result to UTC.
 */
#include "VelmoraBase/dates/Iso8601.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>

namespace velmora {
namespace {

// Reads exactly `count` ASCII digits at `pos`.
std::optional<int> digits(QStringView text, qsizetype pos, int count)
{
    // Because a field beyond the end gives no number, parse() needs no length check of its own for
    // short texts.
    if (pos + count > text.size())
        return std::nullopt;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[pos + i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return value;
}

bool charAt(QStringView text, qsizetype pos, char16_t expected)
{
    return pos < text.size() && text[pos].unicode() == expected;
}

} // namespace

QString Iso8601::format(const QDateTime& date)
{
    const QDateTime utc = date.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    if (d.year() < 0 || d.year() > 9999) {
        return QString::asprintf(
            "%04d-%02d-%02dT%02d:%02d:%02dZ", d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
    }
    // Files hold thousands of dates; formatting by hand is much faster than
    // a printf.
    char16_t text[20] = { u'0', u'0', u'0', u'0', u'-', u'0', u'0', u'-', u'0', u'0', u'T', u'0', u'0', u':',
        u'0', u'0', u':', u'0', u'0', u'Z' };
    // Fills a field from its last digit to its first: put(5, 3, 2) writes '3' at index 6, then '0'
    // at 5. A value wider than its field would lose its leading digits, which is why years above
    // 9999 are handled above.
    const auto put = [&text](int at, int value, int width) {
        for (int i = at + width - 1; i >= at; --i, value /= 10)
            text[i] = char16_t(u'0' + value % 10);
    };
    put(0, d.year(), 4);
    put(5, d.month(), 2);
    put(8, d.day(), 2);
    put(11, t.hour(), 2);
    put(14, t.minute(), 2);
    put(17, t.second(), 2);
    return QString(reinterpret_cast<const QChar*>(text), 20);
}

std::optional<QDateTime> Iso8601::parse(QStringView text, Fraction fraction)
{
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2);
    const auto minute = digits(text, 14, 2);
    const auto second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    if (!charAt(text, 4, u'-') || !charAt(text, 7, u'-')
        || !(charAt(text, 10, u'T') || charAt(text, 10, u't')) || !charAt(text, 13, u':')
        || !charAt(text, 16, u':'))
        return std::nullopt;

    qsizetype pos = 19;
    int milliseconds = 0;
    if (charAt(text, pos, u'.')) {
        if (fraction == Fraction::forbidden)
            return std::nullopt;
        ++pos;
        const qsizetype start = pos;
        // The weight falls 100, 10, 1 and then 0, so later digits are still consumed but add
        // nothing: ".1239" gives 100 + 20 + 3 + 0 = 123 ms.
        int scale = 100;
        while (pos < text.size() && text[pos].unicode() >= u'0' && text[pos].unicode() <= u'9') {
            milliseconds += (text[pos].unicode() - u'0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start)
            return std::nullopt;
    } else if (fraction == Fraction::required) {
        return std::nullopt;
    }

    int offsetSeconds = 0;
    if (charAt(text, pos, u'Z') || charAt(text, pos, u'z')) {
        ++pos;
    } else if (charAt(text, pos, u'+') || charAt(text, pos, u'-')) {
        const int sign = text[pos].unicode() == u'-' ? -1 : 1;
        // With pos on the sign, the hours stand at +1, the colon at +3 and the minutes at +4, six
        // characters in all.
        const auto offsetHours = digits(text, pos + 1, 2);
        const auto offsetMinutes = digits(text, pos + 4, 2);
        if (!offsetHours || !offsetMinutes || !charAt(text, pos + 3, u':') || *offsetHours > 23
            || *offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = sign * (*offsetHours * 3600 + *offsetMinutes * 60);
        pos += 6;
    } else {
        return std::nullopt;
    }
    // Anything left after the zone, even a space, makes the text invalid.
    if (pos != text.size())
        return std::nullopt;

    const QDate date(*year, *month, *day);
    // digits() lets through any two-digit number, so ranges are checked here, before QTime is
    // built.
    if (!date.isValid() || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    const QDateTime local(date, QTime(*hour, *minute, *second, milliseconds), Qt::UTC);
    // Local time is ahead of UTC for a positive offset, so the offset is subtracted:
    // 03:00:00+08:00 on 1 January becomes 19:00:00Z on 31 December.
    return local.addSecs(-offsetSeconds);
}

} // namespace velmora
