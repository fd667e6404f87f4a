#pragma once

#include "support/WaitUntil.h"

#include "VelmoraTrovik/updater/VelmoraReleaseSource.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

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

// Runs `check` in a child process that has given up root's privileges for
// those of "nobody", so that a permission it meets is a real one. Returns
// the child's exit status, `check`'s result; -1 when the child could not
// become nobody or did not exit. Only for a process running as root.
inline int asNobody(const std::function<int()>& check)
{
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        return -1;
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    constexpr int kNotNobody = 125;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0
            || ::geteuid() != uid)
            ::_exit(kNotNobody);
        ::_exit(check());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)
        || WEXITSTATUS(status) == kNotNobody)
        return -1;
    return WEXITSTATUS(status);
}

// Lets every account pass through the folders above `path` (search only)
// for its lifetime, so that another account meets the permissions of the
// folder itself; the folders' modes are put back when it goes.
class PassableFoldersAbove {
public:
    explicit PassableFoldersAbove(const QString& path)
    {
        for (QString folder = QFileInfo(path).absolutePath(); folder != QLatin1String("/");
             folder = QFileInfo(folder).path()) {
            struct stat info { };
            if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
                break;
            const mode_t mode = info.st_mode & 07777;
            if ((mode & 0011) == 0011)
                continue;
            if (::chmod(QFile::encodeName(folder).constData(), mode | 0011) == 0)
                m_changed.emplace_back(folder, mode);
        }
    }
    ~PassableFoldersAbove()
    {
        for (const auto& [folder, mode] : m_changed)
            ::chmod(QFile::encodeName(folder).constData(), mode);
    }
    PassableFoldersAbove(const PassableFoldersAbove&) = delete;
    PassableFoldersAbove& operator=(const PassableFoldersAbove&) = delete;

private:
    std::vector<std::pair<QString, mode_t>> m_changed;
};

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
