#include "VelmoraRecords/document/PersonalInsightPlacement.h"

#include "VelmoraRecords/document/PlacementComment.h"

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/text/Normalization.h"

namespace velmora {

PersonalInsightPlacement::PersonalInsightPlacement(QString candidateID, QString topicID, QString topicTitle,
    bool isPrimary, Role role, std::optional<Relation> relation, std::optional<QString> relatedPointID,
    std::optional<QString> relatedPointTitle, std::optional<QString> relatedTopicID,
    std::optional<QString> relatedTopicTitle)
    : candidateID(std::move(candidateID))
    , topicID(std::move(topicID))
    , topicTitle(std::move(topicTitle))
    , isPrimary(isPrimary)
    , role(role)
    , relation(relation)
    , relatedPointID(std::move(relatedPointID))
    , relatedPointTitle(std::move(relatedPointTitle))
    , relatedTopicID(std::move(relatedTopicID))
    , relatedTopicTitle(std::move(relatedTopicTitle))
{
}

QString PersonalInsightPlacement::toString(Role role)
{
    switch (role) {
    case Role::point:
        return QStringLiteral("point");
    case Role::reason:
        return QStringLiteral("reason");
    case Role::condition:
        return QStringLiteral("condition");
    case Role::example:
        return QStringLiteral("example");
    case Role::question:
        return QStringLiteral("question");
    case Role::context:
        break;
    }
    return QStringLiteral("context");
}

std::optional<PersonalInsightPlacement::Role> PersonalInsightPlacement::roleFromString(const QString& raw)
{
    for (Role role : kAllRoles) {
        if (raw == toString(role))
            return role;
    }
    return std::nullopt;
}

QString PersonalInsightPlacement::toString(Relation relation)
{
    switch (relation) {
    case Relation::supports:
        return QStringLiteral("supports");
    case Relation::qualifies:
        return QStringLiteral("qualifies");
    case Relation::illustrates:
        return QStringLiteral("illustrates");
    case Relation::contrasts:
        return QStringLiteral("contrasts");
    case Relation::extends:
        break;
    }
    return QStringLiteral("extends");
}

std::optional<PersonalInsightPlacement::Relation> PersonalInsightPlacement::relationFromString(
    const QString& raw)
{
    for (Relation relation : kAllRelations) {
        if (raw == toString(relation))
            return relation;
    }
    return std::nullopt;
}

JsonValue PersonalInsightPlacement::toJson() const
{
    JsonObject object {
        { QStringLiteral("candidateID"), candidateID },
        { QStringLiteral("topicID"), topicID },
        { QStringLiteral("topicTitle"), topicTitle },
        { QStringLiteral("isPrimary"), isPrimary },
        { QStringLiteral("role"), toString(role) },
    };
    if (relation)
        object.insert(QStringLiteral("relation"), toString(*relation));
    const auto insertPresent = [&](const char* key, const std::optional<QString>& value) {
        if (value)
            object.insert(QString::fromLatin1(key), *value);
    };
    insertPresent("relatedPointID", relatedPointID);
    insertPresent("relatedPointTitle", relatedPointTitle);
    insertPresent("relatedTopicID", relatedTopicID);
    insertPresent("relatedTopicTitle", relatedTopicTitle);
    return object;
}

std::optional<PersonalInsightPlacement> PersonalInsightPlacement::fromJson(const QJsonObject& object)
{
    JsonReadResult<PersonalInsightPlacement> placement = decode(JsonReader(object));
    if (!placement)
        return std::nullopt;
    return std::move(*placement);
}

JsonReadResult<PersonalInsightPlacement> PersonalInsightPlacement::decode(const JsonReader& reader)
{
    const auto candidateID = reader.required<QString>(u"candidateID");
    if (!candidateID)
        return std::unexpected(candidateID.error());
    const auto topicID = reader.required<QString>(u"topicID");
    if (!topicID)
        return std::unexpected(topicID.error());
    const auto topicTitle = reader.required<QString>(u"topicTitle");
    if (!topicTitle)
        return std::unexpected(topicTitle.error());
    const auto isPrimary = reader.required<bool>(u"isPrimary");
    if (!isPrimary)
        return std::unexpected(isPrimary.error());
    const auto role = reader.requiredEnum(u"role", &PersonalInsightPlacement::roleFromString);
    if (!role)
        return std::unexpected(role.error());
    const auto relation = reader.optionalEnum(u"relation", &PersonalInsightPlacement::relationFromString);
    if (!relation)
        return std::unexpected(relation.error());
    const auto relatedPointID = reader.optional<QString>(u"relatedPointID");
    if (!relatedPointID)
        return std::unexpected(relatedPointID.error());
    const auto relatedPointTitle = reader.optional<QString>(u"relatedPointTitle");
    if (!relatedPointTitle)
        return std::unexpected(relatedPointTitle.error());
    const auto relatedTopicID = reader.optional<QString>(u"relatedTopicID");
    if (!relatedTopicID)
        return std::unexpected(relatedTopicID.error());
    const auto relatedTopicTitle = reader.optional<QString>(u"relatedTopicTitle");
    if (!relatedTopicTitle)
        return std::unexpected(relatedTopicTitle.error());
    return PersonalInsightPlacement(*candidateID, *topicID, *topicTitle, *isPrimary, *role, *relation,
        *relatedPointID, *relatedPointTitle, *relatedTopicID, *relatedTopicTitle);
}

bool PersonalInsightPlacement::isValid() const
{
    using Limits = PlacementComment;
    if (!Limits::isValidText(candidateID, Limits::kMaximumIDCharacters)
        || !Limits::isValidText(topicID, Limits::kMaximumIDCharacters)
        || !Limits::isValidText(topicTitle, Limits::kMaximumTitleCharacters))
        return false;
    const auto validWhenPresent = [](const std::optional<QString>& text, qsizetype maximum) {
        return !text || Limits::isValidText(*text, maximum);
    };
    if (!validWhenPresent(relatedPointID, Limits::kMaximumIDCharacters)
        || !validWhenPresent(relatedPointTitle, Limits::kMaximumTitleCharacters)
        || !validWhenPresent(relatedTopicID, Limits::kMaximumIDCharacters)
        || !validWhenPresent(relatedTopicTitle, Limits::kMaximumTitleCharacters))
        return false;
    const bool hasRelatedTopic = relatedTopicID.has_value();
    if (hasRelatedTopic != relatedTopicTitle.has_value())
        return false;
    if (!relation)
        return !hasRelatedTopic && !relatedPointID && !relatedPointTitle;
    // Canonically equivalent identifiers name the same point.
    return relatedPointID && relatedPointTitle
        && !Normalization::canonicallyEqual(*relatedPointID, candidateID);
}

std::optional<QString> PersonalInsightPlacement::markdownComment() const
{
    if (!isValid())
        return std::nullopt;
    return PlacementComment::encode(kCommentOpening, toJson());
}

std::optional<PersonalInsightPlacement> PersonalInsightPlacement::fromMarkdownComment(QStringView text)
{
    const std::optional<QByteArray> json = PlacementComment::decode(kCommentOpening, text);
    if (!json)
        return std::nullopt;
    const auto reader = JsonReader::parse(*json);
    if (!reader)
        return std::nullopt;
    std::optional<PersonalInsightPlacement> placement = fromJson(reader->object());
    if (!placement || !placement->isValid())
        return std::nullopt;
    return placement;
}

} // namespace velmora
