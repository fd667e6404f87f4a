#pragma once

#include "VelmoraBase/json/JsonReader.h"

#include <QList>
#include <QString>

namespace velmora {

// The answer of one topic-priority call: for each reviewed topic whether it
// is primary. Read from the model's text and never stored. A plain value;
// any thread.
struct PersonalTopicPriorityResponse {
    struct Topic {
        QString id;
        bool isPrimary = false;

        bool operator==(const Topic&) const = default;

        static JsonReadResult<Topic> fromJson(const JsonReader& reader);
    };

    QList<Topic> topics;

    bool operator==(const PersonalTopicPriorityResponse&) const = default;

    static JsonReadResult<PersonalTopicPriorityResponse> fromJson(const JsonReader& reader);
};

} // namespace velmora
