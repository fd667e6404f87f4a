#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <optional>

namespace velmora {

// Dates as text through ICU's SimpleDateFormat: ICU pattern letters (not
// Qt's), a locale id such as "zh_CN", "zh_TW", "en_US_POSIX" or "en_US", the
// Gregorian calendar and an explicit time zone. "en_US_POSIX" gives fixed,
// machine-readable texts (ASCII digits, English names, 24-hour clock when the
// pattern asks for it) whatever the user's settings.
//
// Safe to share between threads: ICU does not promise that its formatters
// are, so each call takes the formatter's lock.
class DateFormatter {
public:
    // Named like the platform's styles; `none` leaves that part out.
    enum class Style { none, shortStyle, mediumStyle, longStyle, fullStyle };

    DateFormatter(const QString& pattern, const QString& localeId, const QTimeZone& timeZone);
    // The locale's own layout for the date and time parts.
    static DateFormatter withStyles(
        Style dateStyle, Style timeStyle, const QString& localeId, const QTimeZone& timeZone);

    DateFormatter(DateFormatter&&) noexcept;
    DateFormatter& operator=(DateFormatter&&) noexcept;
    ~DateFormatter();

    // False when ICU refused the pattern or locale; such a formatter formats
    // to an empty text and parses nothing.
    bool isValid() const;

    QString format(const QDateTime& date) const;
    // Strict parsing of the whole text: fields must be in range and nothing
    // may follow the last field. The result is in UTC.
    std::optional<QDateTime> parse(const QString& text) const;

    // One call, without a formatter of one's own: the formatter for the
    // pattern, locale and zone is built on first use and kept for later calls.
    static QString format(
        const QDateTime& date, const QString& pattern, const QString& localeId, const QTimeZone& timeZone);

private:
    struct Impl;
    DateFormatter();
    std::unique_ptr<Impl> m_impl;
};

} // namespace velmora
