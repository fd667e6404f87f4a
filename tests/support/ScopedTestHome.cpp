#include "support/ScopedTestHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

struct Folder {
    const char* variable;
    const char* name;
};

// Every folder sits directly under the root, not at its usual place inside
// HOME, so a test can tell which variable the code under test followed.
constexpr Folder kFolders[] = {
    { "HOME", "home" },
    { "XDG_CONFIG_HOME", "config" },
    { "XDG_DATA_HOME", "data" },
    { "XDG_CACHE_HOME", "cache" },
    { "XDG_STATE_HOME", "state" },
    { "XDG_RUNTIME_DIR", "runtime" },
    { "TMPDIR", "tmp" },
};

} // namespace

// A short name: homes nest (the test process, its private desktop, a
// fixture's own) and the application's local sockets below the innermost
// runtime folder must keep their paths within the 107 bytes a socket takes.
ScopedTestHome::ScopedTestHome()
    : m_dir(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/velmora-XXXXXX")))
{
    if (!m_dir->isValid()) {
        ADD_FAILURE() << "cannot create a temporary root: " << m_dir->errorString().toStdString();
        return;
    }
    // Canonical, so paths compared with what Qt resolves match even when the
    // system temporary folder is reached through a symbolic link.
    m_root = QDir(m_dir->path()).canonicalPath();
    for (const auto& folder : kFolders) {
        const QString path = m_root + u'/' + QLatin1String(folder.name);
        if (!QDir().mkpath(path))
            ADD_FAILURE() << "cannot create " << path.toStdString();
        m_saved.emplace_back(folder.variable,
            qEnvironmentVariableIsSet(folder.variable) ? std::optional(qgetenv(folder.variable))
                                                       : std::nullopt);
        qputenv(folder.variable, QFile::encodeName(path));
    }
    // QStandardPaths rejects a runtime folder that others may read.
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

ScopedTestHome::~ScopedTestHome()
{
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->second)
            qputenv(it->first.constData(), *it->second);
        else
            qunsetenv(it->first.constData());
    }
    // The QTemporaryDir removes the root with everything the test left in it.
}

QString ScopedTestHome::home() const
{
    return m_root + QStringLiteral("/home");
}

QString ScopedTestHome::configHome() const
{
    return m_root + QStringLiteral("/config");
}

QString ScopedTestHome::dataHome() const
{
    return m_root + QStringLiteral("/data");
}

QString ScopedTestHome::cacheHome() const
{
    return m_root + QStringLiteral("/cache");
}

QString ScopedTestHome::stateHome() const
{
    return m_root + QStringLiteral("/state");
}

QString ScopedTestHome::runtimeDir() const
{
    return m_root + QStringLiteral("/runtime");
}

QString ScopedTestHome::tempDir() const
{
    return m_root + QStringLiteral("/tmp");
}

} // namespace velmora::test
