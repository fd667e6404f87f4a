#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace velmora {

// One correction taken from a user's edit of a transcript: the replaced text,
// the user's text, and up to 20 characters of the old text on either side.
struct CorrectionSample {
    QString source {};
    QString replacement {};
    QString contextBefore {};
    QString contextAfter {};

    bool operator==(const CorrectionSample&) const = default;

    QJsonObject toJson() const;
    // Nothing when a key is missing or not a string.
    static std::optional<CorrectionSample> fromJson(const QJsonObject& object);
};

} // namespace velmora
