/*
 * Converts correction rules and glossary terms to JSON objects and back. The key texts in each
 * toJson and fromJson pair must stay the same, or stored objects no longer read back. Reading is
 * all or nothing, and this code tests only whether each read succeeded, with no rule of its own
 * for empty texts or lists.
 */
#include "VelmoraTrovik/values/ContextualASRCorrectionRule.h"

#include "VelmoraBase/json/JsonReader.h"

#include <QJsonArray>

namespace velmora {

QJsonObject ContextualASRCorrectionRule::toJson() const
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

std::optional<ContextualASRCorrectionRule> ContextualASRCorrectionRule::fromJson(const QJsonObject& object)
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
    // A result may be dereferenced only once it is known to hold a value, so this test must name
    // every field read above.
    if (!id || !term || !aliases || !leftContext || !rightContext || !excludedContexts || !allowPhoneticMatch
        || !provenance)
        return std::nullopt;
    // Values are matched to the struct's fields by position. leftContext and rightContext are
    // neighbours of the same type, so swapping them here or in the struct would still compile and
    // exchange the two contexts.
    return ContextualASRCorrectionRule { *id, *term, *aliases, *leftContext, *rightContext, *excludedContexts,
        *allowPhoneticMatch, *provenance };
}

QJsonObject ContextualASRCorrectionTerm::toJson() const
{
    // Each pronunciation becomes an inner array, so two variants of two phones give
    // [["K","AA"],["K","AO"]]. Without overrides the array is empty but still written, because
    // fromJson requires the key.
    QJsonArray variants;
    for (const QStringList& variant : pronunciations)
        variants.append(QJsonArray::fromStringList(variant));
    return QJsonObject { { QStringLiteral("text"), text }, { QStringLiteral("pronunciations"), variants } };
}

std::optional<ContextualASRCorrectionTerm> ContextualASRCorrectionTerm::fromJson(const QJsonObject& object)
{
    const JsonReader reader(object);
    auto text = reader.required<QString>(u"text");
    auto pronunciations = reader.required<QList<QList<QString>>>(u"pronunciations");
    if (!text || !pronunciations)
        return std::nullopt;
    ContextualASRCorrectionTerm term { *text, {} };
    for (const QList<QString>& variant : *pronunciations)
        term.pronunciations.append(QStringList(variant));
    return term;
}

} // namespace velmora
