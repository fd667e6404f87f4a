#include "VelmoraTrovik/correction/ContextualASRCorrection.h"

#include "VelmoraBase/json/JsonReader.h"

#include <QJsonArray>

namespace velmora {

QJsonObject ContextualASRCorrection::Rule::toJson() const
{
    return QJsonObject {
        { QStringLiteral("id"), id },
        { QStringLiteral("term"), term },
        { QStringLiteral("aliases"), QJsonArray::fromStringList(aliases) },
        { QStringLiteral("leftContext"), leftContext },
        { QStringLiteral("rightContext"), rightContext },
        { QStringLiteral("excludedContexts"), QJsonArray::fromStringList(excludedContexts) },
        { QStringLiteral("allowPhoneticMatch"), allowPhoneticMatch },
        { QStringLiteral("provenance"), provenance },
    };
}

std::optional<ContextualASRCorrection::Rule> ContextualASRCorrection::Rule::fromJson(
    const QJsonObject& object)
{
    const JsonReader reader(object);
    auto id = reader.required<QString>(u"id");
    auto term = reader.required<QString>(u"term");
    auto aliases = reader.required<QList<QString>>(u"aliases");
    auto leftContext = reader.required<QString>(u"leftContext");
    auto rightContext = reader.required<QString>(u"rightContext");
    auto excludedContexts = reader.required<QList<QString>>(u"excludedContexts");
    auto allowPhoneticMatch = reader.required<bool>(u"allowPhoneticMatch");
    auto provenance = reader.required<QString>(u"provenance");
    if (!id || !term || !aliases || !leftContext || !rightContext || !excludedContexts || !allowPhoneticMatch
        || !provenance)
        return std::nullopt;
    return Rule { *id, *term, *aliases, *leftContext, *rightContext, *excludedContexts, *allowPhoneticMatch,
        *provenance };
}

} // namespace velmora
