/*
 * Looks members up by key in one CBOR map and converts them, noting trouble in a bool that the
 * caller owns. Reading goes on after a mismatch with whatever Qt's conversions return, so results
 * count only once that bool has been found false. A Fields can hand the same bool to the free
 * readers, so one flag covers nested values too.
 */
#pragma once

#include "VelmoraTrovik/museum/store/MuseumIndexCacheFile.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QDateTime>
#include <QStringList>

#include <limits>
#include <optional>

// The index cache's strict readers of the parts it reads as one value each
// (stamps, default titles, purposes, reading insights, keywords, rules).
namespace velmora::MuseumIndexCacheFile::fields {

// Strict reading of one map: every miss or wrong kind sets `failed`, and
// the caller refuses the whole file at the end.
class Fields {
public:
    explicit Fields(const QCborValue& value, bool& failed) : m_failed(failed)
    {
        // A value that is no map becomes an empty one, so later lookups find nothing instead of
        // needing a check of their own.
        if (!value.isMap())
            m_failed = true;
        m_map = value.toMap();
    }

    QCborValue value(QStringView key) const { return m_map.value(key.toString()); }
    bool has(QStringView key) const
    {
        const QCborValue found = value(key);
        return !found.isUndefined() && !found.isNull();
    }

    QString string(QStringView key) const { return checked(value(key), QCborValue::String).toString(); }
    std::optional<QString> optionalString(QStringView key) const
    {
        // Null reads as absent; a present value of another kind still goes through string() and
        // fails.
        return has(key) ? std::optional<QString>(string(key)) : std::nullopt;
    }
    qint64 integer(QStringView key) const { return checked(value(key), QCborValue::Integer).toInteger(); }
    int smallInteger(QStringView key) const
    {
        const qint64 read = integer(key);
        // The cast below runs regardless: 2147483648 sets the flag, and the int returned for it
        // must not be used.
        if (read < std::numeric_limits<int>::min() || read > std::numeric_limits<int>::max())
            m_failed = true;
        return static_cast<int>(read);
    }
    std::optional<qint64> optionalInteger(QStringView key) const
    {
        return has(key) ? std::optional<qint64>(integer(key)) : std::nullopt;
    }
    bool boolean(QStringView key) const
    {
        const QCborValue found = value(key);
        if (!found.isBool())
            m_failed = true;
        return found.toBool();
    }
    QDateTime date(QStringView key) const
    {
        const QCborValue found = value(key);
        if (!found.isDateTime() || !found.toDateTime().isValid())
            m_failed = true;
        return found.toDateTime();
    }
    QCborArray array(QStringView key) const { return checked(value(key), QCborValue::Array).toArray(); }
    QCborMap map(QStringView key) const { return checked(value(key), QCborValue::Map).toMap(); }
    QStringList stringList(QStringView key) const
    {
        QStringList list;
        for (const QCborValue& item : array(key))
            list.append(checked(item, QCborValue::String).toString());
        return list;
    }
    // Const, yet writable: the member is a reference, so const readers can set the caller's bool,
    // which must outlive this object.
    bool& failed() const { return m_failed; }

    // Hands the value back even on a mismatch; the caller's toString(), toArray() and the like
    // then yield an empty default. The kind must match exactly, so a double 3.0 is no Integer.
    QCborValue checked(const QCborValue& found, QCborValue::Type type) const
    {
        if (found.type() != type)
            m_failed = true;
        return found;
    }

private:
    QCborMap m_map;
    bool& m_failed;
};

MuseumStore::Stamp readStamp(const QCborValue& value, bool& failed);
std::optional<MuseumStore::DefaultTitle> readDefaultTitle(const Fields& owner, QStringView key);
std::optional<LongSessionPromptPurpose> readPurpose(const QString& raw, bool& failed);
MuseumReadingInsight readInsight(const QCborValue& value, bool& failed);
MuseumKeyword readKeyword(const QCborValue& value, bool& failed);
MuseumRules readRules(const QCborValue& value, bool& failed);

} // namespace velmora::MuseumIndexCacheFile::fields
