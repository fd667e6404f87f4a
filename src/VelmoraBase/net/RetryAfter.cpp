/*
 * Turns a Retry-After value into a wait between zero and one day, trying whole seconds first and a
 * date second.
 */
#include "VelmoraBase/net/RetryAfter.h"

#include "VelmoraBase/format/WholeNumber.h"

#include <QString>

#include <algorithm>

namespace velmora {

std::optional<std::chrono::milliseconds> parseRetryAfter(QByteArrayView value, const QDateTime& now)
{
    constexpr qint64 kDayMs = 24 * 3600 * 1000;
    const QString text = QString::fromLatin1(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (const auto seconds = WholeNumber::parse(text)) {
        if (*seconds < 0)
            return std::nullopt;
        // Capped in seconds before multiplying, so a huge number cannot overflow: 100000 becomes
        // 86400 s, or 86400000 ms.
        return std::chrono::milliseconds(std::min<qint64>(*seconds, kDayMs / 1000) * 1000);
    }
    // HTTP dates end in "GMT", which Qt's RFC 2822 reading does not take.
    QString date = text;
    if (date.endsWith(QLatin1String(" GMT")))
        date = date.chopped(4) + QLatin1String(" +0000");
    const QDateTime at = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!at.isValid())
        return std::nullopt;
    // A date already past gives a zero wait, not nullopt.
    return std::chrono::milliseconds(std::clamp<qint64>(now.msecsTo(at), 0, kDayMs));
}

} // namespace velmora
