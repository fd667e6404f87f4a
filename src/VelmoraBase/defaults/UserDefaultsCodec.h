#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The value model of UserDefaults and its on-disk form.
//
// Values are kept in one canonical shape: bool, qint64 (QMetaType::LongLong),
// double, QString, QByteArray, QDateTime (UTC, millisecond precision), and
// QVariantList / QVariantMap of those.
//
// The file is JSON: {"version": 1, "values": {key: value}}. Booleans, strings,
// arrays and dictionaries are plain JSON; integers are plain numbers up to
// 2^53 in magnitude; doubles with a fractional part are plain numbers with a
// fraction or exponent. Everything JSON cannot carry exactly is a one-key
// tagged object:
//   {"$int64": "-9223372036854775808"}   integers beyond 2^53 (other JSON tools
//                                        read numbers as doubles)
//   {"$double": "90"}                     whole, infinite or NaN doubles, so
//                                        they do not read back as integers
//   {"$data": "<base64>"}                 byte blobs
//   {"$date": "2026-01-02T03:04:05.678Z"} dates, UTC ISO-8601 with milliseconds
//   {"$dict": {...}}                      a dictionary with a key that starts
//                                        with "$", so it is not read as a tag
// A plain number typed by hand reads as an integer when it is whole (Qt's
// JSON keeps 5.0 as 5) and as a double otherwise; a null value means the key
// is not set. Any other value that does not decode makes the file bad.
namespace velmora::UserDefaultsCodec {

inline constexpr int kFileVersion = 1;

// The canonical form of `value`, or nothing when it cannot be stored: an
// unknown type, an invalid date or one outside the years 1 to 9999, an
// unsigned integer above the qint64 range, or a container holding such a
// value. QStringList becomes a list of strings, QVariantHash a map, smaller
// integer types qint64, float double, dates UTC.
std::optional<QVariant> normalized(const QVariant& value);

// Exact equality of canonical values: the same type and the same value (1 and
// 1.0 differ; NaN equals NaN; 0.0 and -0.0 differ).
bool sameValue(const QVariant& a, const QVariant& b);
bool sameValue(const std::optional<QVariant>& a, const std::optional<QVariant>& b);

QByteArray encodeFile(const QVariantMap& values);
// The stored values, or nothing when the bytes are not a file of this form.
std::optional<QVariantMap> decodeFile(const QByteArray& bytes);

} // namespace velmora::UserDefaultsCodec
