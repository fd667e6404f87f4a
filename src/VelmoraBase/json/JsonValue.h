#pragma once

#include <QString>

#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <type_traits>
#include <variant>
#include <vector>

class QJsonValue;

namespace velmora {

class JsonValue;

// Arrays keep their element order.
using JsonArray = std::vector<JsonValue>;

// A JSON object that remembers the order its members were inserted in, so a
// writer can reproduce an encoder's declaration order. QJsonObject cannot:
// it always orders keys by UTF-16 unit.
class JsonObject {
public:
    struct Member;

    JsonObject() = default;
    JsonObject(std::initializer_list<Member> members);

    // Appends a new key; a key that is already present keeps its position
    // and takes the new value.
    void insert(const QString& key, JsonValue value);
    // Appends a key the object does not hold yet, without looking for it:
    // for writers that build an object member by member from fixed keys.
    void append(const QString& key, JsonValue value);
    void reserve(std::size_t members);
    bool remove(QStringView key);

    const JsonValue* find(QStringView key) const;
    bool contains(QStringView key) const { return find(key) != nullptr; }

    std::size_t size() const { return m_members.size(); }
    bool isEmpty() const { return m_members.empty(); }
    // Members in insertion order.
    const std::vector<Member>& members() const { return m_members; }

    // Equal when the same members appear in the same order.
    bool operator==(const JsonObject&) const;

private:
    std::vector<Member> m_members;
};

// One JSON value. Integers and doubles are kept apart so that 64-bit
// integers are written exactly and 1 and 1.0 stay distinguishable.
class JsonValue {
public:
    enum class Type { null, boolean, integer, number, string, array, object };

    JsonValue() = default;
    JsonValue(std::nullptr_t) { }
    JsonValue(bool value) : m_value(value) { }

    // Unsigned 64-bit values are refused: they would not fit a signed integer.
    template <std::integral I>
    requires(!std::same_as<I, bool> && (std::is_signed_v<I> || sizeof(I) < sizeof(qint64))) JsonValue(I value)
        : m_value(static_cast<qint64>(value))
    {
    }

    template <std::floating_point F> JsonValue(F value) : m_value(static_cast<double>(value)) { }

    JsonValue(QString value) : m_value(std::move(value)) { }
    JsonValue(const char* utf8) : m_value(QString::fromUtf8(utf8)) { }
    JsonValue(JsonArray value);
    JsonValue(JsonObject value);

    // Any other pointer would silently become a boolean.
    template <class T> JsonValue(const T*) = delete;

    // Converts a Qt value. Numbers that Qt holds as integers stay integers;
    // object members arrive in QJsonObject's (UTF-16 sorted) order.
    static JsonValue fromQJsonValue(const QJsonValue& value);
    // Converts back; object member order is lost.
    QJsonValue toQJsonValue() const;

    Type type() const { return static_cast<Type>(m_value.index()); }
    bool isNull() const { return type() == Type::null; }

    // The held value when it is of that type, else null.
    const bool* asBool() const { return std::get_if<bool>(&m_value); }
    const qint64* asInteger() const { return std::get_if<qint64>(&m_value); }
    const double* asDouble() const { return std::get_if<double>(&m_value); }
    const QString* asString() const { return std::get_if<QString>(&m_value); }
    const JsonArray* asArray() const { return std::get_if<JsonArray>(&m_value); }
    const JsonObject* asObject() const { return std::get_if<JsonObject>(&m_value); }

    bool operator==(const JsonValue&) const = default;

private:
    // Alternative order matches Type.
    std::variant<std::nullptr_t, bool, qint64, double, QString, JsonArray, JsonObject> m_value;
};

struct JsonObject::Member {
    QString key;
    JsonValue value;

    bool operator==(const Member&) const = default;
};

} // namespace velmora
