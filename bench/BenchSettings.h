#pragma once

#include <QDir>
#include <QStandardPaths>
#include <QString>
#include <QtGlobal>

namespace velmora::bench {

// A whole-number setting of a bench from the environment, or `fallback`
// when it is unset or not a number.
inline int setting(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// Where the application keeps its long sessions in the current home.
inline QString longSessionsBase()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Velmora/LongSessions"));
}

} // namespace velmora::bench
