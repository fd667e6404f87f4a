#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// Small pieces the readers of model answers share. An answer is untrusted
// text of any size and shape: it is size-capped before any parsing, numbers
// are read strictly, and JSON is only ever looked up by the keys a reader
// names, in the order it names them.
namespace velmora::insight_answers {

// The largest answer read at all, in UTF-16 units (512 KiB). The rolling
// modes allow at most 3072 output tokens, so a real answer stays far below;
// a larger one is refused as malformed rather than parsed.
inline constexpr qsizetype kMaxAnswerUnits = 256 * 1024;
bool exceedsSizeCap(QStringView answer);

// A base-10 integer: an optional "+" or "-", then ASCII digits only, in the
// range of a 64-bit integer; anything else gives none.
std::optional<qint64> decimalInteger(QStringView text);

// The whole text parsed as one JSON document (an object or an array), or
// none. White space around it is allowed.
std::optional<QJsonValue> parsedJson(QStringView text);

// A string value trimmed, or a number as decimal text (an integral number
// without ".0"); none for any other value.
std::optional<QString> scalarText(const QJsonValue& value);

// An array whose elements are all objects, as those objects; none for
// anything else. An empty array gives an empty list.
std::optional<QList<QJsonObject>> objectArray(const QJsonValue& value);

// Lower-cased in the "en_US_POSIX" locale.
QString lowercased(QStringView text);

} // namespace velmora::insight_answers
