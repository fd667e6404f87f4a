#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/json/EmbeddedJsonScan.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <expected>
#include <optional>

// The readers of model answers: from the strict one-object reader to the
// tolerant record reader that takes fenced, prose-wrapped, line-by-line or
// cut answers, and the readers of single fields. Pure functions; any thread.
namespace velmora::PostMeetingAnalysis {

// The rejection of an answer by a personal stage: one kebab-case reason,
// some followed by ":" and an id or name.
struct PersonalFidelityValidationError {
    QString reason;

    bool operator==(const PersonalFidelityValidationError&) const = default;
};

QString errorDomain(const PersonalFidelityValidationError& error);
int errorCode(const PersonalFidelityValidationError& error);
// "personal-fidelity:" and the reason, in every language.
QString errorMessage(const PersonalFidelityValidationError& error, AppLanguage language);

// The one record an answer holding an empty container stands for.
inline const QString kNoValidContentKey = QStringLiteral("noValidContent");

// The longest answer the readers take, in characters: beyond anything a
// model writes in one answer, and read in linear time off the main thread.
// Above it `decodeOuterJSONObject` gives nothing, `jsonObjects` and the
// salvage give no records and `personalJSONObject` fails with
// "invalid-json", as for an unreadable answer.
inline constexpr qsizetype kAnswerCharacterLimit = qsizetype(1) << 22;

// The answer as one JSON object, a code fence with any tag allowed around
// it; none when it is not exactly one object.
std::optional<QJsonObject> decodeOuterJSONObject(const QString& text);

// The records of one parsed value: the objects of a top-level array, of the
// first of "items", "candidates", "operations", "notes" that holds an array
// (an empty one gives {"noValidContent": true}, under "operations" nothing),
// or the object itself.
QList<QJsonObject> unpackJSONValue(const QJsonValue& value);

// The records of every balanced "{...}" group of the text that parses, in
// reading order; a group inside one that parsed is not read again. Braces
// inside JSON strings do not count. Reads in time linear in the text: only
// complete groups go to the decoder, so a group that fails is not decoded
// again from each "{" inside it. `cost`, when given, is added to.
QList<QJsonObject> salvagedBalancedObjects(QStringView text, EmbeddedJsonReadCost* cost = nullptr);

// The records of one answer line; none for a blank line, a fence line or a
// line that does not parse.
QList<QJsonObject> jsonLineObjects(QStringView line, EmbeddedJsonReadCost* cost = nullptr);

// The records of an answer: the whole text parsed and unpacked; else the
// salvaged groups; else the records of every line. Never fails; hands the
// decoder at most about three times the answer's length.
QList<QJsonObject> jsonObjects(const QString& text, EmbeddedJsonReadCost* cost = nullptr);

// The answer as one object, strictly: a "```json" or bare "```" fence with
// line feeds is allowed around it, any other fence or text fails with
// "invalid-json".
std::expected<QJsonObject, PersonalFidelityValidationError> personalJSONObject(const QString& text);

// The trimmed string of a string value that is not blank and, with a limit,
// has at most `limit` characters; none otherwise (an absent value is
// undefined).
std::optional<QString> nonEmptyString(const QJsonValue& value, std::optional<qint64> limit = std::nullopt);

// The trimmed, non-blank string elements of an array value, in order;
// empty for anything else.
QStringList stringArray(const QJsonValue& value);

} // namespace velmora::PostMeetingAnalysis
