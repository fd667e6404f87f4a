#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace velmora {

class JsonValue;

// What the two placement comments share: the text rules of their fields and
// the frame around the Base64 of their JSON. Pure; any thread.
struct PlacementComment {
    static constexpr qsizetype kMaximumJsonByteCount = 8192;
    static constexpr qsizetype kMaximumCommentByteCount = 16384;
    static constexpr qsizetype kMaximumIDCharacters = 200;
    static constexpr qsizetype kMaximumTitleCharacters = 500;

    // Not blank, at most `maximumCharacters` user-perceived characters, and
    // free of Cc and Cf characters.
    static bool isValidText(QStringView text, qsizetype maximumCharacters);

    // The comment over the sorted compact JSON of `json`, or none when that
    // cannot be written or is longer than the JSON limit.
    static std::optional<QString> encode(QStringView opening, const JsonValue& json);

    // The JSON bytes inside a comment that opens with `opening`, or none when
    // the text is not such a comment or breaks a limit.
    static std::optional<QByteArray> decode(QStringView opening, QStringView text);
};

} // namespace velmora
