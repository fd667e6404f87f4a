/*
 * Reads and writes typed settings straight through to the user defaults, with no cache between.
 * The scalar and string reads first ask whether the key holds anything, and the blob and list
 * reads rely on an optional result instead.
 */
#include "VelmoraTrovik/settings/SettingsGroup.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/log/Trovlog.h"

namespace velmora {

QString SettingsGroup::readString(const QString& key, const QString& fallback) const
{
    if (!m_store.object(key))
        return fallback;
    // The second fallback covers a stored value that cannot be had as a string.
    return m_store.string(key).value_or(fallback);
}

bool SettingsGroup::readBool(const QString& key, bool fallback) const
{
    // boolValue returns a plain bool, so without this test a missing key could not be told from a
    // stored one.
    if (!m_store.object(key))
        return fallback;
    return m_store.boolValue(key);
}

double SettingsGroup::readDouble(const QString& key, double fallback) const
{
    if (!m_store.object(key))
        return fallback;
    return m_store.doubleValue(key);
}

qint64 SettingsGroup::readInteger(const QString& key, qint64 fallback) const
{
    if (!m_store.object(key))
        return fallback;
    return m_store.integer(key);
}

QByteArray SettingsGroup::readBlob(const QString& key, const QByteArray& fallback) const
{
    return m_store.data(key).value_or(fallback);
}

QStringList SettingsGroup::readStringList(const QString& key, const QStringList& fallback) const
{
    const std::optional<QVariantList> list = m_store.array(key);
    if (!list)
        return fallback;
    QStringList strings;
    // Elements of other types are skipped, so a stored list without strings gives an empty list,
    // not the fallback.
    for (const QVariant& element : *list) {
        if (element.typeId() == QMetaType::QString)
            strings.append(element.toString());
    }
    return strings;
}

void SettingsGroup::write(const QString& key, const QVariant& value)
{
    if (const auto written = m_store.set(key, value); !written)
        TROVLOG_ERROR(Trovlog::general, "%{public}s: write of %{public}s failed", m_logName, key);
}

} // namespace velmora
