/*
 * Derives the base folder of the long sessions from the application support path, which is
 * normalised before joining.
 */
#include "VelmoraTrovik/longsession/SessionArtifactRetention.h"

#include "VelmoraBase/files/PosixFile.h"

#include <QDir>

namespace velmora {

QString SessionArtifactRetention::longSessionBaseDirectory(const QString& applicationSupport)
{
    return PosixFile::join(QDir::cleanPath(applicationSupport), QStringLiteral("Velmora/LongSessions"));
}

} // namespace velmora
