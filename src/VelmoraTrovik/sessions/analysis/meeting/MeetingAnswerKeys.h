#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <initializer_list>

namespace velmora::PostMeetingAnalysis {

// The value of the first of `keys` the object has, whatever its type, so a
// present key with an unusable value hides the later ones; undefined when
// the object has none of them.
inline QJsonValue firstPresentValue(const QJsonObject& object, std::initializer_list<const char16_t*> keys)
{
    for (const char16_t* key : keys) {
        const QString name = QString::fromUtf16(key);
        if (object.contains(name))
            return object.value(name);
    }
    return QJsonValue(QJsonValue::Undefined);
}

// Whether the object's `key` holds JSON true; false, other types and an
// absent key do not count.
inline bool isJSONTrue(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isBool() && value.toBool();
}

} // namespace velmora::PostMeetingAnalysis
