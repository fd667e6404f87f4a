/*
 * Turns the text of a model answer into JSON objects. decodeOuterJSONObject and personalJSONObject
 * strip a surrounding fence and accept one object or nothing, while jsonObjects tries the whole
 * text, then balanced groups, then single lines. They share one decoding helper, and the tolerant
 * steps send its result through unpackJSONValue, so a container object is opened the same way
 * wherever it was found. The whole-answer readers check the size before trimming, so surrounding
 * white space counts towards the limit.
 */
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingAnswerReaders.h"

#include "VelmoraBase/json/EmbeddedJsonScan.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velmora::PostMeetingAnalysis {

namespace {

const QString kFence = QStringLiteral("```");

std::optional<QJsonValue> parsed(QStringView text, EmbeddedJsonReadCost* cost = nullptr)
{
    // Counted before decoding, so text that turns out not to parse adds to the cost as well. The
    // unit is UTF-16 code units, not UTF-8 bytes.
    if (cost)
        cost->decodedCharacters += text.size();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isObject())
        return QJsonValue(document.object());
    if (document.isArray())
        return QJsonValue(document.array());
    return std::nullopt;
}

// Elements that are not objects are dropped without an error: [1, {"a": 1}, "x"] gives one record.
QList<QJsonObject> objectsOf(const QJsonArray& array)
{
    QList<QJsonObject> objects;
    for (const QJsonValue& element : array) {
        if (element.isObject())
            objects.append(element.toObject());
    }
    return objects;
}

} // namespace

QString errorDomain(const PersonalFidelityValidationError&)
{
    return QStringLiteral("Velmora.PersonalFidelityValidation");
}

// Every reason shares this code; the reason shows in the message alone.
int errorCode(const PersonalFidelityValidationError&)
{
    return 1;
}

QString errorMessage(const PersonalFidelityValidationError& error, AppLanguage)
{
    return QStringLiteral("personal-fidelity:") + error.reason;
}

std::optional<QJsonObject> decodeOuterJSONObject(const QString& text)
{
    if (text.size() > kAnswerCharacterLimit)
        return std::nullopt;
    QString body = TextTrimming::trimmedWhitespacesAndNewlines(text);
    if (body.startsWith(kFence) && body.contains(u'\n') && body.endsWith(kFence)) {
        // Cuts the whole first line, whatever tag follows the fence: "```json\n{}\n```" becomes
        // "{}\n```", then "{}\n", then "{}".
        body = body.mid(body.indexOf(u'\n') + 1);
        body = body.size() < kFence.size() ? QString() : body.chopped(kFence.size());
        body = TextTrimming::trimmedWhitespacesAndNewlines(body);
    }
    const std::optional<QJsonValue> value = parsed(body);
    if (!value || !value->isObject())
        return std::nullopt;
    return value->toObject();
}

QList<QJsonObject> unpackJSONValue(const QJsonValue& value)
{
    if (value.isArray())
        return objectsOf(value.toArray());
    if (!value.isObject())
        return {};
    const QJsonObject object = value.toObject();
    // The order of the keys decides. A key whose value is not an array is passed over, so
    // {"items": "none", "notes": [{"a": 1}]} gives the record under "notes". The first array ends
    // the search even when it is empty or holds no objects: {"items": [1]} gives no records, and
    // not the marker record either.
    for (const QString& key : { QStringLiteral("items"), QStringLiteral("candidates"),
             QStringLiteral("operations"), QStringLiteral("notes") }) {
        const QJsonValue container = object.value(key);
        if (!container.isArray())
            continue;
        const QJsonArray array = container.toArray();
        if (!array.isEmpty())
            return objectsOf(array);
        if (key == u"operations")
            return {};
        return { QJsonObject { { kNoValidContentKey, true } } };
    }
    return { object };
}

QList<QJsonObject> salvagedBalancedObjects(QStringView text, EmbeddedJsonReadCost* cost)
{
    if (text.size() > kAnswerCharacterLimit)
        return {};
    // Prose ahead of the first "{" is never looked at again.
    const qsizetype first = text.indexOf(u'{');
    if (first < 0)
        return {};
    const QStringView rest = text.mid(first);
    EmbeddedJsonScan scan(rest);
    QList<QJsonObject> records;
    qsizetype start = 0;
    while (start >= 0) {
        // By default the search goes on one character further, so objects nested in a rejected
        // group can still be found. In "{x} {"k":1}" the group at 0 gives nothing, resume stays 1,
        // and the next "{" is at 4; that one parses and ends at 11, the end of the text, which
        // ends the loop.
        qsizetype resume = start + 1;
        // Only a group the scan found complete goes to the decoder: one that
        // fails is never decoded again from each "{" inside it.
        if (const std::optional<qsizetype> end = scan.valueEnd(start)) {
            if (const std::optional<QJsonValue> value = parsed(rest.mid(start, *end - start), cost)) {
                records.append(unpackJSONValue(*value));
                // Skips the whole group once it parsed, even if unpacking gave no records;
                // otherwise its inner objects would be reported a second time.
                resume = *end;
            }
        }
        start = resume < rest.size() ? rest.indexOf(u'{', resume) : -1;
    }
    if (cost)
        cost->scannedCharacters += scan.scannedCharacters();
    return records;
}

QList<QJsonObject> jsonLineObjects(QStringView line, EmbeddedJsonReadCost* cost)
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(line);
    if (trimmed.isEmpty() || trimmed.startsWith(kFence))
        return {};
    const std::optional<QJsonValue> value = parsed(trimmed, cost);
    return value ? unpackJSONValue(*value) : QList<QJsonObject>();
}

QList<QJsonObject> jsonObjects(const QString& text, EmbeddedJsonReadCost* cost)
{
    if (text.size() > kAnswerCharacterLimit)
        return {};
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(text);
    if (trimmed.isEmpty())
        return {};
    // A text that parses as a whole is final. For "[1, 2]" the result is an empty list, with no
    // salvage or line pass after it.
    if (const std::optional<QJsonValue> value = parsed(trimmed, cost))
        return unpackJSONValue(*value);
    QList<QJsonObject> records = salvagedBalancedObjects(trimmed, cost);
    if (!records.isEmpty())
        return records;
    for (const QStringView line : QStringView(trimmed).split(u'\n', Qt::SkipEmptyParts))
        records.append(jsonLineObjects(line, cost));
    return records;
}

std::expected<QJsonObject, PersonalFidelityValidationError> personalJSONObject(const QString& text)
{
    if (text.size() > kAnswerCharacterLimit)
        return std::unexpected(PersonalFidelityValidationError { QStringLiteral("invalid-json") });
    QString body = TextTrimming::trimmedWhitespacesAndNewlines(text);
    const QString closing = u'\n' + kFence;
    // The opening "```json\n" has 8 characters and the closing "\n```" has 4. The minimum of 12
    // keeps them from sharing one line feed: "```json\n```" passes both text tests with 11
    // characters, and cutting 8 would leave 3, too few to chop 4 from. The bare fence needs 4 + 4
    // = 8 for the same reason.
    if (body.startsWith(kFence + QStringLiteral("json\n")) && body.endsWith(closing) && body.size() >= 12)
        body = body.mid(8).chopped(4);
    else if (body.startsWith(kFence + u'\n') && body.endsWith(closing) && body.size() >= 8)
        body = body.mid(4).chopped(4);
    const std::optional<QJsonValue> value = parsed(body);
    if (!value || !value->isObject())
        return std::unexpected(PersonalFidelityValidationError { QStringLiteral("invalid-json") });
    return value->toObject();
}

std::optional<QString> nonEmptyString(const QJsonValue& value, std::optional<qint64> limit)
{
    if (!value.isString())
        return std::nullopt;
    QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(value.toString());
    // The limit applies to the trimmed text and is counted by Graphemes, not in UTF-16 units. A
    // longer text is rejected, not shortened.
    if (trimmed.isEmpty() || (limit && Graphemes::count(trimmed) > *limit))
        return std::nullopt;
    return trimmed;
}

QStringList stringArray(const QJsonValue& value)
{
    QStringList strings;
    if (!value.isArray())
        return strings;
    // Other elements are skipped one by one, and repeated strings stay: [" a ", 3, "", "a"] gives
    // "a", "a".
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            continue;
        const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(element.toString());
        if (!trimmed.isEmpty())
            strings.append(trimmed);
    }
    return strings;
}

} // namespace velmora::PostMeetingAnalysis
