#pragma once

#include "support/WaitUntil.h"

#include "VelmoraTrovik/updater/VelmoraReleaseSource.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

// What the updater tests share about packages and the programs around an
// installation: file helpers, a release identity and the stand-in for the
// running application.
namespace velmora::test {

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions = {})
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    file.close();
    if (permissions)
        file.setPermissions(permissions);
}

// The "velmora-release.json" of a package.
inline QByteArray identity(const QString& version, qint64 build, QString appId = QStringLiteral("com.velmora.app"),
    QString arch = VelmoraReleaseSource::architecture())
{
    return QJsonDocument(QJsonObject { { "appId", appId }, { "version", version }, { "build", build },
                             { "arch", arch } })
        .toJson(QJsonDocument::Compact);
}

inline QString program(const char* name)
{
    return QStringLiteral(VELMORA_TEST_PROGRAMS_DIR "/") + QLatin1String(name);
}

// Stands in for the running application the installer waits for: it lives
// until its input is closed.
class StandIn {
public:
    StandIn()
    {
        m_process.start(program("echo_lines"), {});
        EXPECT_TRUE(m_process.waitForStarted());
    }
    ~StandIn() { end(); }

    qint64 pid() const { return m_process.processId(); }
    void end()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        EXPECT_TRUE(m_process.waitForFinished(kWaitTimeoutMs));
    }

private:
    QProcess m_process;
};

} // namespace velmora::test
