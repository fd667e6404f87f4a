#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace velmora {

class UserDefaults;

// Typed reads and writes of one group of settings in the user defaults.
// A read returns what is stored under its key, else the given fallback (the
// key's registered default); nothing is copied, so every group over the same
// defaults sees a write through any other at once. A failed write is logged
// under the group's name and otherwise ignored, as a settings write is.
class SettingsGroup {
protected:
    SettingsGroup(UserDefaults& defaults, const char* logName) : m_store(defaults), m_logName(logName) { }

    QString readString(const QString& key, const QString& fallback) const;
    bool readBool(const QString& key, bool fallback) const;
    double readDouble(const QString& key, double fallback) const;
    qint64 readInteger(const QString& key, qint64 fallback) const;
    QByteArray readBlob(const QString& key, const QByteArray& fallback) const;
    // The string elements of a stored list, in order; the fallback when the
    // key holds no list.
    QStringList readStringList(const QString& key, const QStringList& fallback) const;
    void write(const QString& key, const QVariant& value);

private:
    UserDefaults& m_store;
    const char* m_logName;
};

} // namespace velmora
