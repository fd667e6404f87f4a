#pragma once

#include "VelmoraBase/json/JsonReadResult.h"

#include <QJsonObject>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace velmora {

class JsonValue;

// Where one insight of a meeting belongs in its topic structure: which topic,
// and whether it stands in the topic's narrative or is one of its outcomes.
// Written into a long-session record as one HTML comment and read back from
// it. A plain value; any thread.
struct MeetingTopicPlacement {
    enum class Role { narrative, outcome };
    static constexpr std::array<Role, 2> kAllRoles { Role::narrative, Role::outcome };
    static QString toString(Role role);
    static std::optional<Role> roleFromString(const QString& raw);

    // The outcome kinds a valid placement may name.
    static constexpr std::array<const char*, 4> kOutcomeKinds { "decision", "action", "pending",
        "discussion" };

    static constexpr int kMinimumTopicIndex = 1;
    static constexpr int kMaximumTopicIndex = 10000;

    QString topicID;
    int topicIndex = 1; // counting from 1
    QString topicTitle;
    Role role = Role::narrative;
    std::optional<QString> outcomeKind;

    MeetingTopicPlacement() = default;
    MeetingTopicPlacement(QString topicID, int topicIndex, QString topicTitle, Role role,
        std::optional<QString> outcomeKind = std::nullopt);

    bool operator==(const MeetingTopicPlacement&) const = default;

    // The JSON object; an absent outcome kind leaves its key out.
    JsonValue toJson() const;
    // Any decoding error (a missing key, a wrong type, an unknown role) gives
    // no value; unknown keys are ignored. Validity is not checked here.
    static std::optional<MeetingTopicPlacement> fromJson(const QJsonObject& object);
    // The same reading with the failure kept: the error names the member
    // that failed, under the reader's path.
    static JsonReadResult<MeetingTopicPlacement> decode(const JsonReader& reader);

    // The comment for this placement, or none when it is not valid or its
    // JSON is too long.
    std::optional<QString> markdownComment() const;
    // The placement a comment describes, or none when the text is not a
    // valid meeting placement comment. Never fails otherwise.
    static std::optional<MeetingTopicPlacement> fromMarkdownComment(QStringView text);

    static constexpr QStringView kCommentOpening = u"<!-- velmora-meeting-placement:v1:";

private:
    bool isValid() const;
};

} // namespace velmora
