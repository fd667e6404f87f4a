#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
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
// is not set. A number is written back as the file holds it, digit for digit
// (18446744073709551615, a fraction of 34 digits, 1.50, 2e3), until its key
// gets another value.
//
// A value that does not decode (a number beyond the double range, a tag whose
// text does not parse, a null inside a list) is kept as the file holds it and
// its key reads as unset: a newer version may have written it. A file of a
// newer version is read for the values this one knows, and what it holds
// besides is written back unchanged. Only bytes that are not such a file at
// all (not a JSON object, no whole "version" of at least 1, "values" not an
// object) make the file bad.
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

// What a file holds that this version does not read, kept so that a save
// writes it back as it was.
struct KeptContent {
    // The file's version when it is newer than this one's.
    qint64 version = kFileVersion;
    // Top-level members other than "version" and "values".
    QJsonObject fields;
    // The values that do not decode, by key, as the file holds them.
    QJsonObject values;
    // The values that decoded, as the file wrote them: one still unchanged
    // is written back in that form (an unknown tag such as {"$color": "red"}
    // stays a tag for the version that wrote it).
    QJsonObject written;
    // Numbers whose text a JSON writer would not give back as it stands
    // (anything but a plain 64-bit integer) stand in `fields`, `values` and
    // `written` as placeholder strings: `numberStem` followed by an index
    // into `numbers`, their text as the file holds it. The stem occurs
    // nowhere in the bytes read.
    QString numberStem;
    QList<QByteArray> numbers;

    bool operator==(const KeptContent&) const = default;
};

struct DecodedFile {
    QVariantMap values;
    KeptContent kept;
};

// The file for `values`; kept values of keys that `values` does not hold are
// written as they were read.
QByteArray encodeFile(const QVariantMap& values, const KeptContent& kept = {});
// The stored values and what is kept besides them, or nothing when the bytes
// are not a preferences file.
std::optional<DecodedFile> decodeFile(const QByteArray& bytes);

// The bytes that reading and writing files have gone over in this process,
// counting every search of the text: tests check that it grows in step with
// the file.
qint64 bytesScanned();

} // namespace velmora::UserDefaultsCodec
