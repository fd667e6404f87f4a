/*
 * Copies the named variables out of our own environment; an unset one is left out, while one set
 * to nothing stays, with an empty value.
 */
#include "VelmoraBase/process/ProcessLaunch.h"

#include <QtGlobal>

namespace velmora {

QMap<QString, QString> ProcessLaunch::currentEnvironment(const QStringList& names)
{
    QMap<QString, QString> picked;
    for (const QString& name : names) {
        const QByteArray key = name.toUtf8();
        if (qEnvironmentVariableIsSet(key.constData()))
            picked.insert(name, qEnvironmentVariable(key.constData()));
    }
    return picked;
}

} // namespace velmora
