#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/json/JsonReadResult.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <expected>
#include <optional>
#include <type_traits>
#include <utility>

namespace velmora {

namespace json_detail {
template <class T> struct IsQList : std::false_type {
};
template <class U> struct IsQList<QList<U>> : std::true_type {
    using Element = U;
};

JsonReadError wrongType(const QString& path, const char* expected);
JsonReadResult<bool> readBool(const QJsonValue& value, const QString& path);
JsonReadResult<qint64> readInt64(const QJsonValue& value, const QString& path);
JsonReadResult<int> readInt(const QJsonValue& value, const QString& path);
JsonReadResult<double> readDouble(const QJsonValue& value, const QString& path);
JsonReadResult<QString> readString(const QJsonValue& value, const QString& path);
JsonReadResult<QUuid> readUuid(const QJsonValue& value, const QString& path);
JsonReadResult<QByteArray> readBase64(const QJsonValue& value, const QString& path);
JsonReadResult<QJsonObject> readObject(const QJsonValue& value, const QString& path);
JsonReadResult<QJsonArray> readArray(const QJsonValue& value, const QString& path);
QString indexPath(const QString& path, qsizetype index);
} // namespace json_detail

// Strict typed reading of one JSON object, the way the stored formats are
// decoded: a required key that is missing, null or of the wrong type fails
// with an error naming its key path; an optional key that is missing or null
// reads as absent, but one of the wrong type still fails; unknown keys are
// ignored.
//
// Supported value types: bool, int (range-checked), qint64, double, QString,
// QUuid (only the 8-4-4-4-12 text form, any letter case), QByteArray (strict
// standard Base64 text), QJsonValue, QJsonObject, QJsonArray, JsonReader (a
// nested object) and QList of any of these.
//
// Integers are exact to 64 bits: Qt's parser keeps integral numbers that fit
// a qint64 as integers rather than doubles. An integer field accepts a number
// with an integral value (1.0 reads as 1) and refuses a fraction or a value
// outside its range.
class JsonReader {
public:
    JsonReader() = default;
    // path names this object in error messages ("" for the document).
    explicit JsonReader(QJsonObject object, QString path = {})
        : m_object(std::move(object)), m_path(std::move(path))
    {
    }

    // Parses UTF-8 JSON text whose top level must be an object.
    static JsonReadResult<JsonReader> parse(const QByteArray& json);

    const QJsonObject& object() const { return m_object; }
    const QString& path() const { return m_path; }

    // True when the key is present with a non-null value.
    bool contains(QStringView key) const;

    template <class T> JsonReadResult<T> required(QStringView key) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isNull() || value.isUndefined())
            return std::unexpected(JsonReadError { JsonReadError::Kind::missingValue, pathOf(key), {} });
        return decodeMember<T>(value, key);
    }

    template <class T> JsonReadResult<std::optional<T>> optional(QStringView key) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isNull() || value.isUndefined())
            return std::optional<T>();
        JsonReadResult<T> read = decodeMember<T>(value, key);
        if (!read)
            return std::unexpected(std::move(read.error()));
        return std::optional<T>(std::move(*read));
    }

    // An enumeration stored as its raw string: fromString maps the string to
    // the case, or gives no value for an unknown one.
    template <class FromString>
    auto requiredEnum(QStringView key, FromString fromString) const
        -> JsonReadResult<typename std::invoke_result_t<FromString, const QString&>::value_type>
    {
        const JsonReadResult<QString> raw = required<QString>(key);
        if (!raw)
            return std::unexpected(raw.error());
        return mapEnum(*raw, key, fromString);
    }

    template <class FromString>
    auto optionalEnum(QStringView key, FromString fromString) const
        -> JsonReadResult<std::invoke_result_t<FromString, const QString&>>
    {
        using Mapped = std::invoke_result_t<FromString, const QString&>;
        const JsonReadResult<std::optional<QString>> raw = optional<QString>(key);
        if (!raw)
            return std::unexpected(raw.error());
        if (!*raw)
            return Mapped();
        const auto mapped = mapEnum(**raw, key, fromString);
        if (!mapped)
            return std::unexpected(mapped.error());
        return Mapped(*mapped);
    }

    // Reads one value of a supported type; path names it in errors. Null is
    // refused unless T is QJsonValue.
    template <class T> static JsonReadResult<T> decode(const QJsonValue& value, const QString& path)
    {
        using namespace json_detail;
        if constexpr (std::is_same_v<T, bool>)
            return readBool(value, path);
        else if constexpr (std::is_same_v<T, int>)
            return readInt(value, path);
        else if constexpr (std::is_same_v<T, qint64>)
            return readInt64(value, path);
        else if constexpr (std::is_same_v<T, double>)
            return readDouble(value, path);
        else if constexpr (std::is_same_v<T, QString>)
            return readString(value, path);
        else if constexpr (std::is_same_v<T, QUuid>)
            return readUuid(value, path);
        else if constexpr (std::is_same_v<T, QByteArray>)
            return readBase64(value, path);
        else if constexpr (std::is_same_v<T, QJsonValue>)
            return value;
        else if constexpr (std::is_same_v<T, QJsonObject>)
            return readObject(value, path);
        else if constexpr (std::is_same_v<T, QJsonArray>)
            return readArray(value, path);
        else if constexpr (std::is_same_v<T, JsonReader>) {
            JsonReadResult<QJsonObject> object = readObject(value, path);
            if (!object)
                return std::unexpected(std::move(object.error()));
            return JsonReader(std::move(*object), path);
        } else if constexpr (IsQList<T>::value) {
            using Element = typename IsQList<T>::Element;
            const JsonReadResult<QJsonArray> array = readArray(value, path);
            if (!array)
                return std::unexpected(array.error());
            T list;
            list.reserve(array->size());
            for (qsizetype i = 0; i < array->size(); ++i) {
                JsonReadResult<Element> element = decode<Element>(array->at(i), indexPath(path, i));
                if (!element)
                    return std::unexpected(element.error());
                list.append(std::move(*element));
            }
            return list;
        } else {
            static_assert(sizeof(T) == 0, "JsonReader cannot read this type");
        }
    }

    // The path of a member of this object, as used in errors.
    QString pathOf(QStringView key) const;

private:
    // A member's value. A leaf value's only path is the member's own, so it
    // is built when the value fails, not for every member read.
    template <class T> JsonReadResult<T> decodeMember(const QJsonValue& value, QStringView key) const
    {
        constexpr bool leaf = std::disjunction_v<std::is_same<T, bool>, std::is_same<T, int>,
            std::is_same<T, qint64>, std::is_same<T, double>, std::is_same<T, QString>,
            std::is_same<T, QUuid>, std::is_same<T, QByteArray>, std::is_same<T, QJsonValue>,
            std::is_same<T, QJsonObject>, std::is_same<T, QJsonArray>>;
        if constexpr (leaf) {
            JsonReadResult<T> read = decode<T>(value, QString());
            if (!read)
                read.error().path = pathOf(key);
            return read;
        } else {
            return decode<T>(value, pathOf(key));
        }
    }

    template <class FromString>
    auto mapEnum(const QString& raw, QStringView key, FromString& fromString) const
        -> JsonReadResult<typename std::invoke_result_t<FromString, const QString&>::value_type>
    {
        auto mapped = fromString(raw);
        if (!mapped)
            return std::unexpected(JsonReadError { JsonReadError::Kind::unknownValue, pathOf(key), {} });
        return *mapped;
    }

    QJsonObject m_object;
    QString m_path;
};

} // namespace velmora
