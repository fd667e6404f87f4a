#pragma once

#include "VelmoraTrovik/sessions/store/InsightJson.h"

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <map>
#include <optional>
#include <utility>

namespace velmora::analysis_json {

// Dates of the analysis records: ISO-8601 text in UTC with whole seconds.
// Writing drops the fraction of a second; reading refuses a fraction, so a
// record only ever holds what its own writer would have written. A "Z" or an
// offset is accepted.
JsonValue date(const QDateTime& date);
JsonReadResult<QDateTime> readDate(const QJsonValue& value, const QString& path);

// A list of texts as a JSON array.
inline JsonValue texts(const QStringList& values)
{
    return insight_json::array(values, [](const QString& text) { return JsonValue(text); });
}

// A map written as a JSON object, keys in the map's order.
template <class V, class Encode> JsonObject map(const std::map<QString, V>& values, Encode encode)
{
    JsonObject object;
    for (const auto& [key, value] : values)
        object.insert(key, std::invoke(encode, value));
    return object;
}

// Reads the members of one object in the order a decoder asks for them and
// keeps the first failure, so a decoder names each key once and checks once
// at the end. After a failure every further read gives a default value and
// is not looked at.
class FieldReader {
public:
    explicit FieldReader(const JsonReader& reader) : m_reader(reader) { }
    explicit FieldReader(const JsonReader&& reader) = delete;

    bool failed() const { return m_error.has_value(); }
    const JsonReadError& error() const { return *m_error; }
    const JsonReader& reader() const { return m_reader; }

    template <class T> T required(QStringView key)
    {
        if (failed())
            return T {};
        return take(m_reader.required<T>(key));
    }

    template <class T> std::optional<T> optional(QStringView key)
    {
        if (failed())
            return std::nullopt;
        return take(m_reader.optional<T>(key));
    }

    template <class FromString> auto requiredEnum(QStringView key, FromString fromString)
    {
        using Enum = typename std::invoke_result_t<FromString, const QString&>::value_type;
        if (failed())
            return Enum {};
        return take(m_reader.requiredEnum(key, fromString));
    }

    template <class FromString> auto optionalEnum(QStringView key, FromString fromString)
    {
        using Mapped = std::invoke_result_t<FromString, const QString&>;
        if (failed())
            return Mapped {};
        return take(m_reader.optionalEnum(key, fromString));
    }

    QDateTime requiredDate(QStringView key)
    {
        if (failed())
            return {};
        const QJsonValue value = m_reader.object().value(key);
        if (value.isNull() || value.isUndefined()) {
            m_error = JsonReadError { JsonReadError::Kind::missingValue, m_reader.pathOf(key), {} };
            return {};
        }
        return take(readDate(value, m_reader.pathOf(key)));
    }

    std::optional<QDateTime> optionalDate(QStringView key)
    {
        if (failed() || !m_reader.contains(key))
            return std::nullopt;
        return take(readDate(m_reader.object().value(key), m_reader.pathOf(key)));
    }

    // A nested object read by `decode(const JsonReader&)`.
    template <class T, class Decode> T requiredObject(QStringView key, Decode decode)
    {
        if (failed())
            return T {};
        const JsonReadResult<JsonReader> object = m_reader.required<JsonReader>(key);
        if (!object)
            return take(JsonReadResult<T>(std::unexpected(object.error())));
        return take(JsonReadResult<T>(std::invoke(decode, *object)));
    }

    template <class T, class Decode> std::optional<T> optionalObject(QStringView key, Decode decode)
    {
        if (failed())
            return std::nullopt;
        return take(insight_json::optionalObject<T>(m_reader, key, decode));
    }

    // An array of objects, each read by `decode(const JsonReader&)`.
    template <class T, class Decode> QList<T> requiredList(QStringView key, Decode decode)
    {
        if (failed())
            return {};
        return take(insight_json::requiredList<T>(m_reader, key, decode));
    }

    template <class T, class Decode> std::optional<QList<T>> optionalList(QStringView key, Decode decode)
    {
        if (failed())
            return std::nullopt;
        return take(insight_json::optionalList<T>(m_reader, key, decode));
    }

    // An object whose every member is a V; absent or null gives no map.
    template <class V> std::optional<std::map<QString, V>> optionalMap(QStringView key)
    {
        if (failed())
            return std::nullopt;
        const JsonReadResult<std::optional<QJsonObject>> object = m_reader.optional<QJsonObject>(key);
        if (!object)
            return take(JsonReadResult<std::optional<std::map<QString, V>>>(std::unexpected(object.error())));
        if (!*object)
            return std::nullopt;
        std::map<QString, V> values;
        const QString path = m_reader.pathOf(key);
        for (auto member = (*object)->begin(); member != (*object)->end(); ++member) {
            JsonReadResult<V> value = JsonReader::decode<V>(member.value(), path + u'.' + member.key());
            if (!value) {
                m_error = std::move(value.error());
                return std::nullopt;
            }
            values.emplace(member.key(), std::move(*value));
        }
        return values;
    }

private:
    template <class T> T take(JsonReadResult<T> result)
    {
        if (!result) {
            m_error = std::move(result.error());
            return T {};
        }
        return std::move(*result);
    }

    const JsonReader& m_reader;
    std::optional<JsonReadError> m_error;
};

} // namespace velmora::analysis_json
