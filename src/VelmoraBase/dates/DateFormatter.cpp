#include "VelmoraBase/dates/DateFormatter.h"

#include "VelmoraBase/dates/IcuTimeZone.h"

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <map>
#include <mutex>
#include <tuple>

namespace velmora {
namespace {

icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(
        reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::Locale icuLocale(const QString& localeId)
{
    return icu::Locale(localeId.toUtf8().constData());
}

icu::DateFormat::EStyle icuStyle(DateFormatter::Style style)
{
    switch (style) {
    case DateFormatter::Style::none:
        return icu::DateFormat::kNone;
    case DateFormatter::Style::shortStyle:
        return icu::DateFormat::kShort;
    case DateFormatter::Style::mediumStyle:
        return icu::DateFormat::kMedium;
    case DateFormatter::Style::longStyle:
        return icu::DateFormat::kLong;
    case DateFormatter::Style::fullStyle:
        return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

} // namespace

struct DateFormatter::Impl {
    std::mutex mutex;
    std::unique_ptr<icu::DateFormat> format;

    // Every formatter computes on a Gregorian calendar in the given zone,
    // whatever calendar the locale would pick by default.
    void setUp(const icu::Locale& locale, const QTimeZone& timeZone)
    {
        if (!format)
            return;
        UErrorCode status = U_ZERO_ERROR;
        auto calendar
            = std::make_unique<icu::GregorianCalendar>(makeIcuTimeZone(timeZone).release(), locale, status);
        if (U_FAILURE(status)) {
            format.reset();
            return;
        }
        format->adoptCalendar(calendar.release());
        format->setLenient(false);
        // ICU reports an unknown pattern letter only when it formats.
        icu::UnicodeString probe;
        format->format(0.0, probe, nullptr, status);
        if (U_FAILURE(status))
            format.reset();
    }
};

DateFormatter::DateFormatter() : m_impl(std::make_unique<Impl>()) { }

DateFormatter::DateFormatter(const QString& pattern, const QString& localeId, const QTimeZone& timeZone)
    : DateFormatter()
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icuLocale(localeId);
    auto format = std::make_unique<icu::SimpleDateFormat>(toIcu(pattern), locale, status);
    if (U_SUCCESS(status))
        m_impl->format = std::move(format);
    m_impl->setUp(locale, timeZone);
}

DateFormatter DateFormatter::withStyles(
    Style dateStyle, Style timeStyle, const QString& localeId, const QTimeZone& timeZone)
{
    DateFormatter result;
    const icu::Locale locale = icuLocale(localeId);
    result.m_impl->format.reset(
        icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), locale));
    result.m_impl->setUp(locale, timeZone);
    return result;
}

DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;
DateFormatter::~DateFormatter() = default;

bool DateFormatter::isValid() const
{
    return m_impl && m_impl->format;
}

QString DateFormatter::format(const QDateTime& date) const
{
    if (!isValid() || !date.isValid())
        return {};
    std::lock_guard lock(m_impl->mutex);
    icu::UnicodeString text;
    UErrorCode status = U_ZERO_ERROR;
    m_impl->format->format(static_cast<UDate>(date.toMSecsSinceEpoch()), text, nullptr, status);
    return U_SUCCESS(status) ? fromIcu(text) : QString();
}

std::optional<QDateTime> DateFormatter::parse(const QString& text) const
{
    if (!isValid())
        return std::nullopt;
    const icu::UnicodeString source = toIcu(text);
    icu::ParsePosition position(0);
    UDate parsed = 0;
    {
        std::lock_guard lock(m_impl->mutex);
        parsed = m_impl->format->parse(source, position);
    }
    if (position.getErrorIndex() >= 0 || position.getIndex() == 0 || position.getIndex() != source.length())
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(parsed), Qt::UTC);
}

QString DateFormatter::format(
    const QDateTime& date, const QString& pattern, const QString& localeId, const QTimeZone& timeZone)
{
    // Building an ICU formatter costs far more than formatting with one, and
    // lists format many dates with the same few patterns: the formatters are
    // kept, one per pattern, locale and zone. A zone reaches ICU by its id
    // alone (an invalid one as UTC), so the id is enough to tell zones apart.
    // The formatters are shared, not copied, so a call still formatting keeps
    // its own alive when another thread drops the kept ones.
    using Key = std::tuple<QString, QString, QByteArray>;
    static std::mutex mutex;
    static std::map<Key, std::shared_ptr<const DateFormatter>> kept;
    // Patterns are constants of the code, so the set stays small; the bound
    // only guards against a caller that builds patterns from data.
    constexpr std::size_t kMostKept = 64;
    Key key { pattern, localeId, timeZone.isValid() ? timeZone.id() : QByteArray() };
    std::shared_ptr<const DateFormatter> formatter;
    {
        std::lock_guard lock(mutex);
        const auto found = kept.find(key);
        if (found != kept.end()) {
            formatter = found->second;
        } else {
            if (kept.size() >= kMostKept)
                kept.clear();
            formatter = std::make_shared<const DateFormatter>(pattern, localeId, timeZone);
            kept.emplace(std::move(key), formatter);
        }
    }
    return formatter->format(date);
}

} // namespace velmora
