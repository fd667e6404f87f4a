#pragma once

#include "VelmoraBase/files/AtomicFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace velmora::test {

// The half-written files an atomic write stages below `root` (hidden ones
// included), which a write that ended, or was cut off and tidied, leaves none of.
inline QStringList stagingFilesUnder(const QString& root)
{
    QStringList staging;
    QDirIterator files(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (AtomicFile::isStagingName(QFileInfo(path).fileName()))
            staging.append(path);
    }
    return staging;
}

} // namespace velmora::test
