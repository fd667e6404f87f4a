#pragma once

#include "VelmoraPlatform/clouddrive/LocalCloudDrive.h"

#include <QByteArray>
#include <QDir>
#include <QString>

namespace velmora::test {

// Points the cloud drive at a folder (made when missing) for the holder's
// life, and puts back what the process had.
class CloudDriveRootVariable {
public:
    explicit CloudDriveRootVariable(const QString& root)
        : m_previous(qgetenv(LocalCloudDrive::kRootVariable.data()))
    {
        QDir().mkpath(root);
        qputenv(LocalCloudDrive::kRootVariable.data(), root.toUtf8());
    }
    ~CloudDriveRootVariable()
    {
        if (m_previous.isNull())
            qunsetenv(LocalCloudDrive::kRootVariable.data());
        else
            qputenv(LocalCloudDrive::kRootVariable.data(), m_previous);
    }
    CloudDriveRootVariable(const CloudDriveRootVariable&) = delete;
    CloudDriveRootVariable& operator=(const CloudDriveRootVariable&) = delete;

private:
    QByteArray m_previous;
};

} // namespace velmora::test
