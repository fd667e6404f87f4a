#pragma once

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"

#include <QList>
#include <QStringView>

#include <functional>
#include <optional>

namespace velmora::insight_json {

// A required array of objects, each read by `decode(const JsonReader&)`; the
// first element that fails fails the array, with its index in the path.
template <class T, class Decode>
JsonReadResult<QList<T>> requiredList(const JsonReader& reader, QStringView key, Decode decode)
{
    const JsonReadResult<QList<JsonReader>> elements = reader.required<QList<JsonReader>>(key);
    if (!elements)
        return std::unexpected(elements.error());
    QList<T> list;
    list.reserve(elements->size());
    for (const JsonReader& element : *elements) {
        JsonReadResult<T> value = std::invoke(decode, element);
        if (!value)
            return std::unexpected(std::move(value.error()));
        list.append(std::move(*value));
    }
    return list;
}

// The same for an array that may be absent or null.
template <class T, class Decode>
JsonReadResult<std::optional<QList<T>>> optionalList(const JsonReader& reader, QStringView key, Decode decode)
{
    if (!reader.contains(key))
        return std::optional<QList<T>>();
    JsonReadResult<QList<T>> list = requiredList<T>(reader, key, decode);
    if (!list)
        return std::unexpected(std::move(list.error()));
    return std::optional<QList<T>>(std::move(*list));
}

// An object member that may be absent or null.
template <class T, class Decode>
JsonReadResult<std::optional<T>> optionalObject(const JsonReader& reader, QStringView key, Decode decode)
{
    const JsonReadResult<std::optional<JsonReader>> object = reader.optional<JsonReader>(key);
    if (!object)
        return std::unexpected(object.error());
    if (!*object)
        return std::optional<T>();
    JsonReadResult<T> value = std::invoke(decode, **object);
    if (!value)
        return std::unexpected(std::move(value.error()));
    return std::optional<T>(std::move(*value));
}

template <class T, class Encode> JsonArray array(const QList<T>& list, Encode encode)
{
    JsonArray array;
    array.reserve(list.size());
    for (const T& element : list)
        array.push_back(std::invoke(encode, element));
    return array;
}

} // namespace velmora::insight_json
