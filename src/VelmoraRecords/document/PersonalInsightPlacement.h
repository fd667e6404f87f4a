#pragma once

#include "VelmoraBase/json/JsonReadResult.h"

#include <QJsonObject>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace velmora {

class JsonValue;

// Where one insight of a personal session belongs in its theme structure:
// which theme, the role the insight plays in it, and how it relates to
// another point. Written into a long-session record as one HTML comment and
// read back from it. A plain value; any thread.
struct PersonalInsightPlacement {
    enum class Role { point, reason, condition, example, question, context };
    static constexpr std::array<Role, 6> kAllRoles { Role::point, Role::reason, Role::condition,
        Role::example, Role::question, Role::context };
    static QString toString(Role role);
    static std::optional<Role> roleFromString(const QString& raw);

    enum class Relation { supports, qualifies, illustrates, contrasts, extends };
    static constexpr std::array<Relation, 5> kAllRelations { Relation::supports, Relation::qualifies,
        Relation::illustrates, Relation::contrasts, Relation::extends };
    static QString toString(Relation relation);
    static std::optional<Relation> relationFromString(const QString& raw);

    QString candidateID;
    QString topicID;
    QString topicTitle;
    bool isPrimary = false;
    Role role = Role::point;
    std::optional<Relation> relation;
    std::optional<QString> relatedPointID;
    std::optional<QString> relatedPointTitle;
    std::optional<QString> relatedTopicID;
    std::optional<QString> relatedTopicTitle;

    PersonalInsightPlacement() = default;
    PersonalInsightPlacement(QString candidateID, QString topicID, QString topicTitle, bool isPrimary,
        Role role, std::optional<Relation> relation = std::nullopt,
        std::optional<QString> relatedPointID = std::nullopt,
        std::optional<QString> relatedPointTitle = std::nullopt,
        std::optional<QString> relatedTopicID = std::nullopt,
        std::optional<QString> relatedTopicTitle = std::nullopt);

    bool operator==(const PersonalInsightPlacement&) const = default;

    // The JSON object; absent optional fields leave their keys out.
    JsonValue toJson() const;
    // Any decoding error (a missing key, a wrong type, an unknown role or
    // relation) gives no value; unknown keys are ignored. Validity is not
    // checked here.
    static std::optional<PersonalInsightPlacement> fromJson(const QJsonObject& object);
    // The same reading with the failure kept: the error names the member
    // that failed, under the reader's path.
    static JsonReadResult<PersonalInsightPlacement> decode(const JsonReader& reader);

    // The comment for this placement, or none when it is not valid or its
    // JSON is too long.
    std::optional<QString> markdownComment() const;
    // The placement a comment describes, or none when the text is not a
    // valid personal placement comment. Never fails otherwise.
    static std::optional<PersonalInsightPlacement> fromMarkdownComment(QStringView text);

    static constexpr QStringView kCommentOpening = u"<!-- velmora-personal-placement:v1:";

private:
    bool isValid() const;
};

} // namespace velmora
