/*
 * Turns a map of preference values into the bytes of a JSON file and back, keeping what it cannot
 * read so that a later save returns it. Values pass through normalized() first, which reduces them
 * to the few types that encodeValue(), decodeValue() and sameValue() handle. On reading, numbers
 * that Qt's JSON code would refuse or reshape are swapped for placeholder strings before parsing,
 * and encodeFile() puts their text back after writing. The KeptContent filled by decodeFile() must
 * therefore go to encodeFile() with the values, because it holds both the placeholder stem and the
 * number texts.
 */
#include "VelmoraBase/defaults/UserDefaultsCodec.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLocale>
#include <QMap>
#include <QRandomGenerator>
#include <QStringList>
#include <QTimeZone>
#include <QVariantHash>
#include <QVariantList>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace velmora::UserDefaultsCodec {

namespace {

// These strings are the file format. A file without a usable version or values member is refused
// by decodeFile(), so renaming either key makes existing files unreadable.
const QString kVersionKey = QStringLiteral("version");
const QString kValuesKey = QStringLiteral("values");
// An object with exactly one member, named by one of these tags, stands for a typed value that
// plain JSON would lose, as in {"$int64":"9007199254740993"}. kDictTag instead marks an ordinary
// map whose own keys could be taken for tags.
const QString kInt64Tag = QStringLiteral("$int64");
const QString kDoubleTag = QStringLiteral("$double");
const QString kDataTag = QStringLiteral("$data");
const QString kDateTag = QStringLiteral("$date");
const QString kDictTag = QStringLiteral("$dict");

// Beyond this, JSON readers that use doubles lose integer digits.
constexpr qint64 kMaxPlainInteger = qint64(1) << 53;

// Running total for the whole process, never reset here. It measures how much text the passes go
// over, so one file counts several times: decoding 100 bytes that hold only plain integers adds
// 200, one pass for the number scan and one for the parser.
std::atomic<qint64> g_bytesScanned { 0 };

// Relaxed order is enough because the total guards no other data; concurrent additions are still
// not lost.
void noteScanned(qsizetype count)
{
    g_bytesScanned.fetch_add(count, std::memory_order_relaxed);
}

std::optional<QVariant> normalizedDate(const QDateTime& date)
{
    if (!date.isValid())
        return std::nullopt;
    // Converted before the year is checked, because the shift can change the year: 9999-12-31
    // 23:30 at UTC-1 falls in year 10000 and is refused.
    const QDateTime utc = date.toUTC();
    // ISO-8601 text cannot carry other years.
    if (utc.date().year() < 1 || utc.date().year() > 9999)
        return std::nullopt;
    return QVariant(utc);
}

// Calls normalized() for each item, which comes back here for nested lists. One unsupported item
// refuses the whole list, so no shortened list is ever stored.
std::optional<QVariant> normalizedList(const QVariantList& list)
{
    QVariantList out;
    out.reserve(list.size());
    for (const QVariant& item : list) {
        auto value = normalized(item);
        if (!value)
            return std::nullopt;
        out.push_back(std::move(*value));
    }
    return QVariant(out);
}

// Serves both QVariantMap and QVariantHash. The result is a QVariantMap either way, whose sorted
// keys sameValue() depends on.
template <class Map> std::optional<QVariant> normalizedMap(const Map& map)
{
    QVariantMap out;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        auto value = normalized(it.value());
        if (!value)
            return std::nullopt;
        out.insert(it.key(), std::move(*value));
    }
    return QVariant(out);
}

QString doubleText(double d)
{
    if (std::isnan(d))
        return QStringLiteral("nan");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    if (d == 0 && std::signbit(d))
        return QStringLiteral("-0");
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

std::optional<double> doubleFromText(const QString& text)
{
    if (text == QLatin1String("nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (text == QLatin1String("inf"))
        return std::numeric_limits<double>::infinity();
    if (text == QLatin1String("-inf"))
        return -std::numeric_limits<double>::infinity();
    if (text == QLatin1String("-0"))
        return -0.0;
    bool ok = false;
    const double d = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return d;
}

QJsonValue tagged(const QString& tag, const QJsonValue& payload)
{
    return QJsonObject { { tag, payload } };
}

// Expects a value that normalized() has returned; nested items are then of the handled types too.
// decodeValue() is the inverse, so a new form here needs its counterpart there.
QJsonValue encodeValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::LongLong: {
        const qint64 v = value.toLongLong();
        // Both limits are included: 9007199254740992 is written as a bare number, 9007199254740993
        // as a tagged string.
        if (v >= -kMaxPlainInteger && v <= kMaxPlainInteger)
            return v;
        return tagged(kInt64Tag, QString::number(v));
    }
    case QMetaType::Double: {
        const double d = value.toDouble();
        // A whole number would be written without a fraction and read back as
        // an integer; NaN and infinities have no JSON form.
        if (std::isfinite(d) && std::trunc(d) != d)
            return d;
        return tagged(kDoubleTag, doubleText(d));
    }
    case QMetaType::QString:
        return value.toString();
    // JSON strings hold text, not raw bytes, so a blob goes out as Base64: the bytes 00 FF become
    // {"$data":"AP8="}.
    case QMetaType::QByteArray:
        return tagged(kDataTag, QString::fromLatin1(value.toByteArray().toBase64()));
    case QMetaType::QDateTime:
        return tagged(kDateTag, value.toDateTime().toUTC().toString(Qt::ISODateWithMs));
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& item : value.toList())
            array.append(encodeValue(item));
        return array;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        QJsonObject object;
        bool needsWrapping = false;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // Any key starting with '$' causes wrapping, not just the known tags. A stored map
            // {"$int64": "5"} is written as {"$dict": {"$int64": "5"}}; unwrapped, it would be
            // read back as the integer 5.
            needsWrapping = needsWrapping || it.key().startsWith(QLatin1Char('$'));
            object.insert(it.key(), encodeValue(it.value()));
        }
        if (needsWrapping)
            return tagged(kDictTag, object);
        return object;
    }
    default:
        // Where assertions are compiled out, the value becomes null, which decodeFile() treats as
        // an unset key at the top level and as undecodable inside a list or map.
        Q_ASSERT_X(false, "UserDefaultsCodec", "value was not normalized");
        return QJsonValue();
    }
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The number the placeholder `text` stands for, as the file holds it.
const QByteArray* numberText(const QString& text, const KeptContent& kept)
{
    // The empty check must come first: when no number was replaced the stem is empty, and every
    // text starts with an empty string. The returned pointer refers into kept.numbers and lasts
    // only while that list is unchanged.
    if (kept.numbers.isEmpty() || !text.startsWith(kept.numberStem))
        return nullptr;
    bool ok = false;
    const qint64 index = QStringView(text).sliced(kept.numberStem.size()).toLongLong(&ok);
    if (!ok || index < 0 || index >= kept.numbers.size())
        return nullptr;
    return &kept.numbers[index];
}

// The value Qt's JSON reader gives a number written as `text`, or nothing
// when a double cannot hold it.
std::optional<QVariant> numberValue(const QByteArray& text)
{
    bool ok = false;
    // Text in integer form is tried as an integer first, so "-0" gives 0. 18446744073709551615
    // does not fit 64 bits and goes on to be read as a double.
    if (!text.contains('.') && !text.contains('e') && !text.contains('E')) {
        const qint64 v = text.toLongLong(&ok);
        if (ok)
            return QVariant(v);
    }
    const double d = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    // The reader keeps a whole number that an integer holds (5.0, 1e5,
    // -0.0) as that integer.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    // The range test also protects the cast, which is undefined for a double outside qint64. The
    // upper bound is exclusive because 2^63 itself does not fit, while -2^63 does.
    if (std::trunc(d) == d && d >= -kTwoTo63 && d < kTwoTo63)
        return QVariant(qint64(d));
    return QVariant(d);
}

// Declared ahead because decodeMap() and decodeTagged() call it for nested values and it calls
// them in turn.
std::optional<QVariant> decodeValue(const QJsonValue& json, const KeptContent& kept);

// Reads every key literally, without looking for a tag on this object itself. One undecodable
// member fails the whole map, and the failure travels up to the top-level key, so decodeFile()
// keeps the entire value rather than a part of it.
std::optional<QVariant> decodeMap(const QJsonObject& object, const KeptContent& kept)
{
    QVariantMap map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        auto value = decodeValue(it.value(), kept);
        if (!value)
            return std::nullopt;
        map.insert(it.key(), std::move(*value));
    }
    return QVariant(map);
}

std::optional<QVariant> decodeTagged(const QString& tag, const QJsonValue& payload, const KeptContent& kept)
{
    // The payload goes straight to decodeMap(), not decodeValue(); otherwise the inner {"$int64":
    // "5"} of a wrapped map would be taken for a tag again.
    if (tag == kDictTag) {
        if (!payload.isObject())
            return std::nullopt;
        return decodeMap(payload.toObject(), kept);
    }
    if (!payload.isString())
        return std::nullopt;
    const QString text = payload.toString();
    // A number is no tag's text, whatever stands for it here.
    if (numberText(text, kept))
        return std::nullopt;
    if (tag == kInt64Tag) {
        bool ok = false;
        const qint64 v = text.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        return QVariant(v);
    }
    if (tag == kDoubleTag) {
        const auto d = doubleFromText(text);
        if (!d)
            return std::nullopt;
        return QVariant(*d);
    }
    if (tag == kDataTag) {
        // With this option a stray character refuses the blob instead of being skipped, so damaged
        // text is kept as it is rather than read as different bytes.
        auto decoded
            = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return QVariant(*decoded);
    }
    // kDateTag
    const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return QVariant(date.toUTC());
}

// Must agree with the branches of decodeTagged(). The date case there has no test of its own, so a
// tag added here without a branch would be parsed as a date.
bool isKnownTag(const QString& key)
{
    return key == kInt64Tag || key == kDoubleTag || key == kDataTag || key == kDateTag || key == kDictTag;
}

std::optional<QVariant> decodeValue(const QJsonValue& json, const KeptContent& kept)
{
    switch (json.type()) {
    case QJsonValue::Bool:
        return QVariant(json.toBool());
    case QJsonValue::Double: {
        // The parser keeps numbers written without fraction or exponent as
        // exact 64-bit integers.
        const QVariant number = json.toVariant();
        if (number.typeId() == QMetaType::LongLong)
            return number;
        return QVariant(json.toDouble());
    }
    // A placeholder yields the value of the number it stands for: 1e5 in the file reads as the
    // integer 100000. For 1e999 there is no value, so the key counts as undecodable and its text
    // is kept.
    case QJsonValue::String: {
        QString text = json.toString();
        if (const QByteArray* number = numberText(text, kept))
            return numberValue(*number);
        return QVariant(std::move(text));
    }
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& item : json.toArray()) {
            auto value = decodeValue(item, kept);
            if (!value)
                return std::nullopt;
            list.push_back(std::move(*value));
        }
        return QVariant(list);
    }
    case QJsonValue::Object: {
        const QJsonObject object = json.toObject();
        // With two or more members the object is an ordinary map, even if one key is a tag name.
        if (object.size() == 1 && isKnownTag(object.begin().key()))
            return decodeTagged(object.begin().key(), object.begin().value(), kept);
        return decodeMap(object, kept);
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return std::nullopt;
}

// Stricter and looser than ==: NaN equals NaN, so storing it again is no change, while 0.0 and
// -0.0 differ because the file keeps them apart.
bool sameDouble(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

// Whether `token` is a JSON number, and one that Qt's writer gives back as
// it stands: a plain integer of 64 bits ("-0" comes back as "0").
enum class NumberForm { none, verbatim, other };

// Follows the JSON number grammar by hand and must use up the whole token. "42" is verbatim, "1e5"
// and "0.5" are other, and "1." and "1-2" are none.
NumberForm numberForm(QByteArrayView token)
{
    qsizetype i = 0;
    const qsizetype n = token.size();
    const auto digits = [&] {
        const qsizetype from = i;
        while (i < n && isDigit(token[i]))
            ++i;
        return i > from;
    };
    if (i < n && token[i] == '-')
        ++i;
    // A leading zero stands alone in JSON, so for "007" the walk stops after the first digit and
    // the check at the end answers none.
    if (i < n && token[i] == '0')
        ++i;
    else if (!digits())
        return NumberForm::none;
    bool plain = true;
    if (i < n && token[i] == '.') {
        ++i;
        if (!digits())
            return NumberForm::none;
        plain = false;
    }
    if (i < n && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < n && (token[i] == '+' || token[i] == '-'))
            ++i;
        if (!digits())
            return NumberForm::none;
        plain = false;
    }
    if (i != n)
        return NumberForm::none;
    if (!plain || token == "-0")
        return NumberForm::other;
    bool fits = false;
    (void)token.toLongLong(&fits);
    return fits ? NumberForm::verbatim : NumberForm::other;
}

// Qt's JSON reader refuses a number that a double cannot hold (1e999,
// 1e-400), and with it the whole document, and its writer gives others back
// in a shape of its own (18446744073709552000 for 18446744073709551615, 0.1
// for a longer fraction, 100000 for 1e5). In one pass over the bytes, each
// number outside a string other than a plain 64-bit integer becomes a
// placeholder string, so the rest of the file still reads, and the number's
// text is kept in `kept` to be read from and written back. Anything else
// the reader refuses stays as it is.
QByteArray withNumbersReplaced(const QByteArray& bytes, KeptContent& kept)
{
    const auto isNumberChar = [](char c) {
        return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    };
    noteScanned(bytes.size());
    QByteArray stem;
    QByteArray out;
    out.reserve(bytes.size());
    bool inString = false;
    for (qsizetype i = 0; i < bytes.size();) {
        const char c = bytes[i];
        if (inString) {
            out.append(c);
            if (c == '\\' && i + 1 < bytes.size()) {
                out.append(bytes[i + 1]);
                i += 2;
                continue;
            }
            inString = c != '"';
            ++i;
            continue;
        }
        if (c == '"') {
            inString = true;
            out.append(c);
            ++i;
            continue;
        }
        if (!isNumberChar(c)) {
            out.append(c);
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < bytes.size() && isNumberChar(bytes[end]))
            ++end;
        const QByteArrayView token(bytes.constData() + i, end - i);
        // The run need not be a number: the final e of true and false arrives here as a token, has
        // the form none and is copied unchanged.
        if (numberForm(token) != NumberForm::other) {
            out.append(token);
        } else {
            // One stem, found once, serves every number of these bytes.
            while (stem.isEmpty()) {
                // The stem is drawn again if the file already contains it, so no text in these
                // bytes can pass for a placeholder. Its characters need no JSON escaping, which
                // lets withNumbersRestored() find it in the written bytes, and the closing dash
                // separates the random digits from the index.
                stem = QStringLiteral("velmora-number-%1-")
                           .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))
                           .toLatin1();
                noteScanned(bytes.size());
                if (bytes.contains(stem))
                    stem.clear();
            }
            out.append('"');
            out.append(stem);
            // The index is the list size before the append below, so the two steps must stay in
            // this order.
            out.append(QByteArray::number(kept.numbers.size()));
            out.append('"');
            kept.numbers.append(token.toByteArray());
        }
        i = end;
    }
    kept.numberStem = QString::fromLatin1(stem);
    return out;
}

// The written file with each placeholder back as the number it stands for,
// in one pass.
QByteArray withNumbersRestored(const QByteArray& bytes, const KeptContent& kept)
{
    // Not only a shortcut: with an empty stem the search text would be a lone quote, which matches
    // every string in the file.
    if (kept.numbers.isEmpty())
        return bytes;
    const QByteArray opening = '"' + kept.numberStem.toLatin1();
    QByteArray out;
    out.reserve(bytes.size());
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = bytes.indexOf(opening, from);
        noteScanned((at < 0 ? bytes.size() : at + opening.size()) - from);
        if (at < 0)
            break;
        qsizetype end = at + opening.size();
        qsizetype index = 0;
        const qsizetype digitsFrom = end;
        // Stopping once the index reaches the list size keeps it from overflowing on a long run of
        // digits. With 3 numbers, "12" gives 1, then 12, which fails the test below, and the text
        // is copied as it stands.
        while (end < bytes.size() && isDigit(bytes[end]) && index < kept.numbers.size()) {
            index = index * 10 + (bytes[end] - '0');
            ++end;
        }
        if (end > digitsFrom && end < bytes.size() && bytes[end] == '"' && index < kept.numbers.size()) {
            out.append(bytes.constData() + from, at - from);
            out.append(kept.numbers[index]);
            // Skips the closing quote as well, so the number stands bare in the output.
            from = end + 1;
        } else {
            out.append(bytes.constData() + from, end - from);
            from = end;
        }
    }
    out.append(bytes.constData() + from, bytes.size() - from);
    return out;
}

} // namespace

// Gives each accepted value one standard type, so a float 0.1 becomes the double
// 0.10000000149011612 and a string list a QVariantList. An invalid QVariant, like any unlisted
// type, gives nothing.
std::optional<QVariant> normalized(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QVariant(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QVariant(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong v = value.toULongLong();
        // 9223372036854775808 is refused here; converted to qint64 it would turn negative.
        if (v > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return QVariant(qint64(v));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return QVariant(value.toDouble());
    case QMetaType::QString:
        return QVariant(value.toString());
    case QMetaType::QByteArray:
        return QVariant(value.toByteArray());
    case QMetaType::QDateTime:
        return normalizedDate(value.toDateTime());
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString& s : value.toStringList())
            list.push_back(s);
        return QVariant(list);
    }
    case QMetaType::QVariantList:
        return normalizedList(value.toList());
    case QMetaType::QVariantMap:
        return normalizedMap(value.toMap());
    case QMetaType::QVariantHash:
        return normalizedMap(value.toHash());
    default:
        return std::nullopt;
    }
}

// Meant for normalized values. The types are compared first because QVariant's own == converts
// between numbers and would call the integer 1 and the double 1.0 equal.
bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::Double:
        return sameDouble(a.toDouble(), b.toDouble());
    case QMetaType::QDateTime:
        // Same instant and both UTC after normalizing.
        return a.toDateTime() == b.toDateTime();
    // Compared item by item so that nested doubles follow sameDouble(); with plain == a list
    // holding NaN would never equal itself.
    case QMetaType::QVariantList: {
        const QVariantList la = a.toList();
        const QVariantList lb = b.toList();
        if (la.size() != lb.size())
            return false;
        for (qsizetype i = 0; i < la.size(); ++i) {
            if (!sameValue(la[i], lb[i]))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap ma = a.toMap();
        const QVariantMap mb = b.toMap();
        if (ma.size() != mb.size())
            return false;
        // Both maps iterate in key order, so equal maps line up pair by pair, and the size check
        // above keeps ib from running past its end.
        for (auto ia = ma.cbegin(), ib = mb.cbegin(); ia != ma.cend(); ++ia, ++ib) {
            if (ia.key() != ib.key() || !sameValue(ia.value(), ib.value()))
                return false;
        }
        return true;
    }
    default:
        return a == b;
    }
}

// Two absent values are equal, and an absent one differs from any present one, an empty string
// included.
bool sameValue(const std::optional<QVariant>& a, const std::optional<QVariant>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || sameValue(*a, *b);
}

QByteArray encodeFile(const QVariantMap& values, const KeptContent& kept)
{
    // Gathered in key order first, so that the object below only ever grows
    // at its end.
    QMap<QString, QJsonValue> members;
    // Undecodable values go in first, so a key that has since been given a readable value
    // overwrites its old content below.
    for (auto it = kept.values.begin(); it != kept.values.end(); ++it)
        members.insert(it.key(), it.value());
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // A value that still equals what was read is written in its original form. If the file had
        // 1e5 and the value is 100000, the placeholder goes out again and ends as 1e5; after a
        // change to 7, plain 7 is written. Keys no longer in `values` are not looked up, so
        // removed ones do not return.
        const auto written = kept.written.constFind(it.key());
        const bool unchanged = written != kept.written.constEnd()
            && sameValue(decodeValue(*written, kept), std::optional(it.value()));
        members.insert(it.key(), unchanged ? *written : encodeValue(it.value()));
    }
    QJsonObject encoded;
    for (auto it = members.cbegin(); it != members.cend(); ++it)
        encoded.insert(it.key(), it.value());
    QJsonObject file = kept.fields;
    // The higher number wins, so saving a file from a newer format does not lower its version.
    file.insert(kVersionKey, std::max<qint64>(kept.version, kFileVersion));
    file.insert(kValuesKey, encoded);
    const QByteArray bytes = QJsonDocument(file).toJson(QJsonDocument::Indented);
    noteScanned(bytes.size());
    return withNumbersRestored(bytes, kept);
}

// Returns nothing when the bytes as a whole are not a preferences file; a single value that does
// not decode is no failure.
std::optional<DecodedFile> decodeFile(const QByteArray& bytes)
{
    DecodedFile decoded;
    const QByteArray readable = withNumbersReplaced(bytes, decoded.kept);
    QJsonParseError error;
    noteScanned(readable.size());
    const QJsonDocument document = QJsonDocument::fromJson(readable, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject file = document.object();
    // A missing member is undefined and fails here like a wrong type. 1.0 passes, since it reads
    // as the integer 1, while 0 and 1.5 are refused. There is no upper limit, so files with a
    // higher version are read too.
    const auto version = decodeValue(file.value(kVersionKey), decoded.kept);
    if (!version || version->typeId() != QMetaType::LongLong || version->toLongLong() < 1)
        return std::nullopt;
    const QJsonValue values = file.value(kValuesKey);
    if (!values.isObject())
        return std::nullopt;
    decoded.kept.version = version->toLongLong();
    // Other top-level members are held for the next save. The two known ones are taken out because
    // encodeFile() writes them afresh.
    decoded.kept.fields = file;
    decoded.kept.fields.remove(kVersionKey);
    decoded.kept.fields.remove(kValuesKey);
    const QJsonObject object = values.toObject();
    // A key skipped for null goes into neither the values nor the kept content, so the next save
    // drops it. A null deeper down, as in [1, null], makes the value undecodable instead, and it
    // is kept whole.
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A null left by a hand edit means the key is not set.
        if (it.value().isNull())
            continue;
        auto value = decodeValue(it.value(), decoded.kept);
        if (!value) {
            decoded.kept.values.insert(it.key(), it.value());
            continue;
        }
        decoded.values.insert(it.key(), std::move(*value));
        // Remembers the parsed JSON beside the value, so that encodeFile() can tell whether the
        // value has changed and reuse the original form.
        decoded.kept.written.insert(it.key(), it.value());
    }
    return decoded;
}

qint64 bytesScanned()
{
    return g_bytesScanned.load(std::memory_order_relaxed);
}

} // namespace velmora::UserDefaultsCodec
