/*
 * Turns a JSON document into a JsonReader and supplies the checked conversions that its typed
 * accessors use. Each json_detail function tests the type of a value before converting it, since
 * Qt's own conversions answer a default on a mismatch instead of failing. Failures travel back as
 * JsonReadError values carrying the key path they were given. The functions at the top turn such
 * an error into a domain, a code and a localized message.
 */
#include "VelmoraBase/json/JsonReader.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/hash/Base64.h"
#include "VelmoraBase/hash/UuidText.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <limits>

namespace velmora {

QString errorDomain(const JsonReadError&)
{
    return QStringLiteral("Velmora.JsonReadError");
}

int errorCode(const JsonReadError& error)
{
    // The code is the enumerator's number, 1 for invalidDocument up to 4 for unknownValue, so
    // reordering the kinds changes the reported codes.
    return static_cast<int>(error.kind);
}

QString errorMessage(const JsonReadError& error, AppLanguage language)
{
    const QString& path = error.path;
    switch (error.kind) {
    case JsonReadError::Kind::invalidDocument:
        return localizedLiteral(language, "无法读取 JSON 文档（%1）。", "無法讀取 JSON 文件（%1）。",
            "The JSON document could not be read (%1).")
            .arg(error.detail);
    case JsonReadError::Kind::missingValue:
        return localizedLiteral(
            language, "JSON 中缺少“%1”的值。", "JSON 中缺少「%1」的值。", "The JSON value “%1” is missing.")
            .arg(path);
    case JsonReadError::Kind::wrongType:
        // Both values go into one arg call, so a "%2" inside a key path is not taken for the
        // second placeholder.
        return localizedLiteral(language, "JSON 值“%1”的类型不对（应为 %2）。",
            "JSON 值「%1」的類型不對（應為 %2）。", "The JSON value “%1” has the wrong type (expected %2).")
            .arg(path, error.detail);
    case JsonReadError::Kind::unknownValue:
        return localizedLiteral(language, "JSON 值“%1”不是可识别的取值。", "JSON 值「%1」不是可識別的取值。",
            "The JSON value “%1” is not a known value.")
            .arg(path);
    }
    // Every kind returns above; only a value outside the enumeration gets here.
    return {};
}

namespace json_detail {

JsonReadError wrongType(const QString& path, const char* expected)
{
    return JsonReadError { JsonReadError::Kind::wrongType, path, QString::fromLatin1(expected) };
}

JsonReadResult<bool> readBool(const QJsonValue& value, const QString& path)
{
    if (!value.isBool())
        return std::unexpected(wrongType(path, "boolean"));
    return value.toBool();
}

JsonReadResult<qint64> readInt64(const QJsonValue& value, const QString& path)
{
    if (!value.isDouble())
        return std::unexpected(wrongType(path, "integer"));
    // toInteger answers its fallback for fractions and out-of-range values;
    // two different fallbacks tell that apart from a genuine 0 or 1.
    const qint64 integer = value.toInteger(0);
    // For 1.5 the calls give 0 and 1, so it is refused. A real 0 gives 0 twice and passes, and any
    // other integer skips the second call.
    if (integer == 0 && value.toInteger(1) != 0)
        return std::unexpected(wrongType(path, "integer"));
    return integer;
}

JsonReadResult<int> readInt(const QJsonValue& value, const QString& path)
{
    const JsonReadResult<qint64> wide = readInt64(value, path);
    if (!wide)
        return std::unexpected(wide.error());
    // Compared while still 64 bits wide: 3000000000 is a valid qint64 but is refused here instead
    // of being cut by the cast.
    if (*wide < std::numeric_limits<int>::min() || *wide > std::numeric_limits<int>::max())
        return std::unexpected(wrongType(path, "32-bit integer"));
    return static_cast<int>(*wide);
}

JsonReadResult<double> readDouble(const QJsonValue& value, const QString& path)
{
    // Qt reports integers as Double too, so 3 is accepted and reads as 3.0.
    if (!value.isDouble())
        return std::unexpected(wrongType(path, "number"));
    return value.toDouble();
}

JsonReadResult<QString> readString(const QJsonValue& value, const QString& path)
{
    if (!value.isString())
        return std::unexpected(wrongType(path, "string"));
    return value.toString();
}

JsonReadResult<QUuid> readUuid(const QJsonValue& value, const QString& path)
{
    if (!value.isString())
        return std::unexpected(wrongType(path, "UUID string"));
    const std::optional<QUuid> uuid = UuidText::parse(value.toString());
    // Text that is not in the accepted UUID form gives the same error as a value that is not a
    // string.
    if (!uuid)
        return std::unexpected(wrongType(path, "UUID string"));
    return *uuid;
}

JsonReadResult<QByteArray> readBase64(const QJsonValue& value, const QString& path)
{
    if (!value.isString())
        return std::unexpected(wrongType(path, "Base64 string"));
    // The view refers to a temporary string, which lives until the end of this statement and so
    // outlasts the decoding.
    std::optional<QByteArray> data = Base64::decode(QStringView(value.toString()));
    if (!data)
        return std::unexpected(wrongType(path, "Base64 string"));
    // The bytes sit inside a local optional, and returning them without the move would copy the
    // array.
    return std::move(*data);
}

JsonReadResult<QJsonObject> readObject(const QJsonValue& value, const QString& path)
{
    if (!value.isObject())
        return std::unexpected(wrongType(path, "object"));
    return value.toObject();
}

JsonReadResult<QJsonArray> readArray(const QJsonValue& value, const QString& path)
{
    if (!value.isArray())
        return std::unexpected(wrongType(path, "array"));
    return value.toArray();
}

// Builds the path of a list element: "items" with index 2 gives "items[2]", to which pathOf then
// adds ".name" for a member of that element.
QString indexPath(const QString& path, qsizetype index)
{
    return path + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

} // namespace json_detail

JsonReadResult<JsonReader> JsonReader::parse(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return std::unexpected(JsonReadError { JsonReadError::Kind::invalidDocument, {},
            QStringLiteral("%1 at offset %2").arg(parseError.errorString()).arg(parseError.offset) });
    }
    // Qt parses a top-level array without error, so "[1]" gets this far and is refused here.
    if (!document.isObject()) {
        return std::unexpected(
            JsonReadError { JsonReadError::Kind::invalidDocument, {}, QStringLiteral("not an object") });
    }
    // The reader starts with an empty path, so errors name top-level keys without a prefix.
    return JsonReader(document.object());
}

bool JsonReader::contains(QStringView key) const
{
    // QJsonObject answers Undefined for an absent key, which keeps it distinct from a stored null;
    // both count as not present here.
    const QJsonValue value = m_object.value(key);
    return !value.isNull() && !value.isUndefined();
}

QString JsonReader::pathOf(QStringView key) const
{
    if (m_path.isEmpty())
        return key.toString();
    return m_path + QLatin1Char('.') + key.toString();
}

} // namespace velmora
