#pragma once

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraRecords/document/PersonalInsightPlacement.h"

#include <QList>
#include <QString>

#include <optional>

namespace velmora {

// The answer of one topic-organisation call, read from the model's text and
// never stored. A role or relation outside its raw values fails the whole
// answer, with the member's key path in the error. A plain value; any thread.
struct PersonalOrganizationResponse {
    struct Member {
        QString candidateID;
        PersonalInsightPlacement::Role role = PersonalInsightPlacement::Role::point;
        std::optional<PersonalInsightPlacement::Relation> relation;
        std::optional<QString> relatedPointID;

        bool operator==(const Member&) const = default;

        static JsonReadResult<Member> fromJson(const JsonReader& reader);
    };

    struct Topic {
        QString id;
        QString title;
        bool isPrimary = false;
        QList<Member> items;

        bool operator==(const Topic&) const = default;

        static JsonReadResult<Topic> fromJson(const JsonReader& reader);
    };

    QList<Topic> topics;

    bool operator==(const PersonalOrganizationResponse&) const = default;

    static JsonReadResult<PersonalOrganizationResponse> fromJson(const JsonReader& reader);
};

} // namespace velmora
