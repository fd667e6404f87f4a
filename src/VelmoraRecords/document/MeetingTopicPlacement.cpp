#include "VelmoraRecords/document/MeetingTopicPlacement.h"

#include "VelmoraRecords/document/PlacementComment.h"

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"

#include <algorithm>

namespace velmora {

MeetingTopicPlacement::MeetingTopicPlacement(
    QString topicID, int topicIndex, QString topicTitle, Role role, std::optional<QString> outcomeKind)
    : topicID(std::move(topicID))
    , topicIndex(topicIndex)
    , topicTitle(std::move(topicTitle))
    , role(role)
    , outcomeKind(std::move(outcomeKind))
{
}

QString MeetingTopicPlacement::toString(Role role)
{
    switch (role) {
    case Role::narrative:
        return QStringLiteral("narrative");
    case Role::outcome:
        break;
    }
    return QStringLiteral("outcome");
}

std::optional<MeetingTopicPlacement::Role> MeetingTopicPlacement::roleFromString(const QString& raw)
{
    for (Role role : kAllRoles) {
        if (raw == toString(role))
            return role;
    }
    return std::nullopt;
}

JsonValue MeetingTopicPlacement::toJson() const
{
    JsonObject object {
        { QStringLiteral("topicID"), topicID },
        { QStringLiteral("topicIndex"), topicIndex },
        { QStringLiteral("topicTitle"), topicTitle },
        { QStringLiteral("role"), toString(role) },
    };
    if (outcomeKind)
        object.insert(QStringLiteral("outcomeKind"), *outcomeKind);
    return object;
}

std::optional<MeetingTopicPlacement> MeetingTopicPlacement::fromJson(const QJsonObject& object)
{
    JsonReadResult<MeetingTopicPlacement> placement = decode(JsonReader(object));
    if (!placement)
        return std::nullopt;
    return std::move(*placement);
}

JsonReadResult<MeetingTopicPlacement> MeetingTopicPlacement::decode(const JsonReader& reader)
{
    const auto topicID = reader.required<QString>(u"topicID");
    if (!topicID)
        return std::unexpected(topicID.error());
    const auto topicIndex = reader.required<int>(u"topicIndex");
    if (!topicIndex)
        return std::unexpected(topicIndex.error());
    const auto topicTitle = reader.required<QString>(u"topicTitle");
    if (!topicTitle)
        return std::unexpected(topicTitle.error());
    const auto role = reader.requiredEnum(u"role", &MeetingTopicPlacement::roleFromString);
    if (!role)
        return std::unexpected(role.error());
    const auto outcomeKind = reader.optional<QString>(u"outcomeKind");
    if (!outcomeKind)
        return std::unexpected(outcomeKind.error());
    return MeetingTopicPlacement(*topicID, *topicIndex, *topicTitle, *role, *outcomeKind);
}

bool MeetingTopicPlacement::isValid() const
{
    if (topicIndex < kMinimumTopicIndex || topicIndex > kMaximumTopicIndex)
        return false;
    if (!PlacementComment::isValidText(topicID, PlacementComment::kMaximumIDCharacters)
        || !PlacementComment::isValidText(topicTitle, PlacementComment::kMaximumTitleCharacters))
        return false;
    // The role is not checked against the kind.
    return !outcomeKind || std::ranges::any_of(kOutcomeKinds, [&](const char* kind) {
        return *outcomeKind == QLatin1String(kind);
    });
}

std::optional<QString> MeetingTopicPlacement::markdownComment() const
{
    if (!isValid())
        return std::nullopt;
    return PlacementComment::encode(kCommentOpening, toJson());
}

std::optional<MeetingTopicPlacement> MeetingTopicPlacement::fromMarkdownComment(QStringView text)
{
    const std::optional<QByteArray> json = PlacementComment::decode(kCommentOpening, text);
    if (!json)
        return std::nullopt;
    const auto reader = JsonReader::parse(*json);
    if (!reader)
        return std::nullopt;
    std::optional<MeetingTopicPlacement> placement = fromJson(reader->object());
    if (!placement || !placement->isValid())
        return std::nullopt;
    return placement;
}

} // namespace velmora
