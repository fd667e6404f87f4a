/*
 * Implements an object type that keeps its members in a sequence, and the conversion of whole
 * value trees to and from Qt's JSON types. Lookups walk the members from the front, so their cost
 * grows with the object's size. Both conversions recurse once per nesting level and build new
 * trees, sharing no nodes with the source.
 */
#include "VelmoraBase/json/JsonValue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

namespace velmora {

// Goes through insert, so a repeated key keeps its first position and takes its last value: a=1,
// b=2, a=3 becomes a=3, b=2.
JsonObject::JsonObject(std::initializer_list<Member> members)
{
    for (const Member& member : members)
        insert(member.key, member.value);
}

void JsonObject::insert(const QString& key, JsonValue value)
{
    for (Member& member : m_members) {
        if (member.key == key) {
            member.value = std::move(value);
            return;
        }
    }
    m_members.push_back(Member { key, std::move(value) });
}

// Adds without looking for the key, which spares the search that insert makes. The caller must
// know that the key is new, because find stops at the first match.
void JsonObject::append(const QString& key, JsonValue value)
{
    m_members.push_back(Member { key, std::move(value) });
}

void JsonObject::reserve(std::size_t members)
{
    m_members.reserve(members);
}

bool JsonObject::remove(QStringView key)
{
    const auto it = std::find_if(
        m_members.begin(), m_members.end(), [key](const Member& member) { return member.key == key; });
    if (it == m_members.end())
        return false;
    m_members.erase(it);
    return true;
}

// The pointer leads into this object's own storage. Adding or removing members can invalidate it,
// so use it before changing the object.
const JsonValue* JsonObject::find(QStringView key) const
{
    for (const Member& member : m_members) {
        if (member.key == key)
            return &member.value;
    }
    return nullptr;
}

bool JsonObject::operator==(const JsonObject&) const = default;

JsonValue::JsonValue(JsonArray value) : m_value(std::move(value)) { }

JsonValue::JsonValue(JsonObject value) : m_value(std::move(value)) { }

JsonValue JsonValue::fromQJsonValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    // Undefined has no counterpart here and becomes null.
    case QJsonValue::Undefined:
        return {};
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        // Qt keeps integral numbers that fit 64 bits as integers; toInteger
        // answers the fallback for everything else, so two different
        // fallbacks tell the cases apart.
        const qint64 integer = value.toInteger(0);
        // For 2.5 the fallbacks 0 and 1 come back, so it stays a double. 0 answers 0 both times
        // and becomes an integer, as does 1.0, which reads as 1.
        if (integer != 0 || value.toInteger(1) == 0)
            return integer;
        return value.toDouble();
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        JsonArray array;
        const QJsonArray source = value.toArray();
        array.reserve(static_cast<std::size_t>(source.size()));
        for (const QJsonValue& element : source)
            array.push_back(fromQJsonValue(element));
        return array;
    }
    case QJsonValue::Object: {
        JsonObject object;
        const QJsonObject source = value.toObject();
        // QJsonObject iterates in key order, so the members arrive sorted by key, not in the order
        // of the original text.
        for (auto it = source.begin(); it != source.end(); ++it)
            object.insert(it.key(), fromQJsonValue(it.value()));
        return object;
    }
    }
    return {};
}

QJsonValue JsonValue::toQJsonValue() const
{
    // The accessors are dereferenced unchecked below; this is valid only because type() selects
    // the matching one.
    switch (type()) {
    case Type::null:
        return QJsonValue(QJsonValue::Null);
    case Type::boolean:
        return *asBool();
    case Type::integer:
        // Passed on as a 64-bit integer, so values beyond 2^53 keep all their digits.
        return *asInteger();
    case Type::number:
        // A whole number held as a double, such as 2.0, comes back as an integer if the result is
        // read by fromQJsonValue.
        return *asDouble();
    case Type::string:
        return *asString();
    case Type::array: {
        QJsonArray array;
        for (const JsonValue& element : *asArray())
            array.append(element.toQJsonValue());
        return array;
    }
    case Type::object: {
        QJsonObject object;
        // The member order is not carried over, since QJsonObject sorts by key.
        for (const JsonObject::Member& member : asObject()->members())
            object.insert(member.key, member.value.toQJsonValue());
        return object;
    }
    }
    return {};
}

} // namespace velmora
