/*
 * Converts a correction sample to a JSON object and back; the two directions share four key names,
 * so a key renamed in one must be renamed in the other.
 */
#include "VelmoraTrovik/correction/CorrectionSample.h"

#include "VelmoraBase/json/JsonReader.h"

namespace velmora {

QJsonObject CorrectionSample::toJson() const
{
    return QJsonObject {
        { QStringLiteral("source"), source },
        { QStringLiteral("replacement"), replacement },
        { QStringLiteral("contextBefore"), contextBefore },
        { QStringLiteral("contextAfter"), contextAfter },
    };
}

std::optional<CorrectionSample> CorrectionSample::fromJson(const QJsonObject& object)
{
    const JsonReader reader(object);
    auto source = reader.required<QString>(u"source");
    auto replacement = reader.required<QString>(u"replacement");
    auto before = reader.required<QString>(u"contextBefore");
    auto after = reader.required<QString>(u"contextAfter");
    // Tests only whether each read gave a value, not whether the string has any content.
    if (!source || !replacement || !before || !after)
        return std::nullopt;
    return CorrectionSample { *source, *replacement, *before, *after };
}

} // namespace velmora
