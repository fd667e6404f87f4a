#pragma once

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <expected>
#include <map>
#include <optional>

namespace velmora {

// How a value becomes an artifact of an analysis run and back. A record
// type codes itself (`JsonValue toJson() const` and `static
// JsonReadResult<T> fromJson(const JsonReader&)`, dates as ISO-8601 text in
// whole seconds); a list of records is a JSON array, a map of texts a JSON
// object. Specialise for any other shape.
template <class T> struct LongSessionAnalysisArtifactCodec {
    static JsonValue encode(const T& value) { return value.toJson(); }
    static JsonReadResult<T> decode(const QJsonValue& value, const QString& path)
    {
        const JsonReadResult<JsonReader> object = JsonReader::decode<JsonReader>(value, path);
        if (!object)
            return std::unexpected(object.error());
        return T::fromJson(*object);
    }
};

template <class T> struct LongSessionAnalysisArtifactCodec<QList<T>> {
    static JsonValue encode(const QList<T>& values)
    {
        JsonArray array;
        array.reserve(values.size());
        for (const T& value : values)
            array.push_back(LongSessionAnalysisArtifactCodec<T>::encode(value));
        return array;
    }
    static JsonReadResult<QList<T>> decode(const QJsonValue& value, const QString& path)
    {
        const JsonReadResult<QJsonArray> array = JsonReader::decode<QJsonArray>(value, path);
        if (!array)
            return std::unexpected(array.error());
        QList<T> values;
        values.reserve(array->size());
        for (qsizetype i = 0; i < array->size(); ++i) {
            JsonReadResult<T> element
                = LongSessionAnalysisArtifactCodec<T>::decode(array->at(i), json_detail::indexPath(path, i));
            if (!element)
                return std::unexpected(std::move(element.error()));
            values.append(std::move(*element));
        }
        return values;
    }
};

template <> struct LongSessionAnalysisArtifactCodec<std::map<QString, QString>> {
    static JsonValue encode(const std::map<QString, QString>& values)
    {
        JsonObject object;
        for (const auto& [key, text] : values)
            object.insert(key, text);
        return object;
    }
    static JsonReadResult<std::map<QString, QString>> decode(const QJsonValue& value, const QString& path)
    {
        const JsonReadResult<QJsonObject> object = JsonReader::decode<QJsonObject>(value, path);
        if (!object)
            return std::unexpected(object.error());
        std::map<QString, QString> values;
        for (auto member = object->begin(); member != object->end(); ++member) {
            JsonReadResult<QString> text = JsonReader::decode<QString>(
                member.value(), path.isEmpty() ? member.key() : path + u'.' + member.key());
            if (!text)
                return std::unexpected(std::move(text.error()));
            values.emplace(member.key(), std::move(*text));
        }
        return values;
    }
};

namespace analysis_artifact {

// Compact JSON, keys in declaration order.
std::expected<QByteArray, JsonWriteError> write(const JsonValue& value);
// The top-level object or array of stored bytes; none for anything else.
std::optional<QJsonValue> parse(const QByteArray& bytes);

} // namespace analysis_artifact

} // namespace velmora
