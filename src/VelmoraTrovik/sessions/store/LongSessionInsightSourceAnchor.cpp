/*
 * Gives a transcript passage its text identity and its JSON form, and reads it back strictly,
 * stopping at the first member that fails.
 */
#include "VelmoraTrovik/sessions/store/LongSessionInsightSourceAnchor.h"

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"

namespace velmora {

QString LongSessionInsightSourceAnchor::id() const
{
    // The quote comes last because it alone can hold colons: 3, 8 and "a:b" give "3:8:a:b", which
    // still splits unambiguously at the second colon.
    return QString::number(startChar) + u':' + QString::number(endChar) + u':' + quote;
}

JsonValue LongSessionInsightSourceAnchor::toJson() const
{
    return JsonObject {
        { QStringLiteral("startChar"), startChar },
        { QStringLiteral("endChar"), endChar },
        { QStringLiteral("quote"), quote },
    };
}

JsonReadResult<LongSessionInsightSourceAnchor> LongSessionInsightSourceAnchor::fromJson(
    const JsonReader& reader)
{
    const auto startChar = reader.required<qint64>(u"startChar");
    if (!startChar)
        return std::unexpected(startChar.error());
    const auto endChar = reader.required<qint64>(u"endChar");
    if (!endChar)
        return std::unexpected(endChar.error());
    const auto quote = reader.required<QString>(u"quote");
    if (!quote)
        return std::unexpected(quote.error());
    // Both offsets are qint64, so their order here must match the struct's declaration; a swap
    // would compile.
    return LongSessionInsightSourceAnchor { *startChar, *endChar, *quote };
}

} // namespace velmora
