/*
 * Builds the log text of an audio format, its rate in shortest decimal form.
 */
#include "VelmoraBase/audio/AudioFormat.h"

#include <charconv>

namespace velmora {

QString shortestDecimalWithFraction(double value)
{
    // Handled first, since the suffix step below would turn "inf" into "inf.0".
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("nan") : (value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    QString out = QString::fromLatin1(text, int(result.ptr - text));
    // 48000 prints as "48000" and gains ".0"; 1e20 prints as "1e+20" and stays.
    if (!out.contains(QLatin1Char('.')) && !out.contains(QLatin1Char('e')))
        out += QStringLiteral(".0");
    return out;
}

QString AudioFormat::describe() const
{
    return QStringLiteral("%1 Hz, %2 ch, fmt=%3")
        .arg(shortestDecimalWithFraction(sampleRate))
        .arg(channelCount)
        .arg(int(commonFormat));
}

} // namespace velmora
