/*
 * Checks that a ScopedTestHome points the user-folder variables, and with them Qt's standard
 * paths, into a new root, and that destroying it undoes both. The environment belongs to the whole
 * process, so instances behave like a stack: the one built last decides the variables, and its end
 * brings back those of the one before. EnvironmentGuard covers the variables a test changes by
 * itself.
 */
#include "support/ScopedTestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <filesystem>

using namespace velmora::test;

namespace {

// Sets or unsets a variable for one test and puts the old state back.
class EnvironmentGuard {
public:
    // Remembers separately whether the variable was set, because qgetenv returns an empty array
    // both for an unset variable and for an empty one.
    explicit EnvironmentGuard(const char* name)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_value(qgetenv(name))
    {
    }
    ~EnvironmentGuard()
    {
        if (m_wasSet)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; string literals do.
    const char* m_name;
    bool m_wasSet;
    QByteArray m_value;
};

// Gives nullopt for an unset variable, so that it doesn't compare equal to one set to an empty
// value.
std::optional<QByteArray> environmentValue(const char* name)
{
    return qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
}

TEST(ScopedTestHome, UserFoldersAndStandardPathsResolveInsideAFreshRoot)
{
    ScopedTestHome home;
    ASSERT_FALSE(home.root().isEmpty());

    struct Variable {
        const char* name;
        QString folder;
    };
    const Variable variables[] = {
        { "HOME", home.home() },
        { "XDG_CONFIG_HOME", home.configHome() },
        { "XDG_DATA_HOME", home.dataHome() },
        { "XDG_CACHE_HOME", home.cacheHome() },
        { "XDG_STATE_HOME", home.stateHome() },
        { "XDG_RUNTIME_DIR", home.runtimeDir() },
        { "TMPDIR", home.tempDir() },
    };
    for (const Variable& v : variables) {
        SCOPED_TRACE(v.name);
        // The slash matters: without it a sibling such as /tmp/ab would pass as lying inside
        // /tmp/a.
        EXPECT_TRUE(v.folder.startsWith(home.root() + u'/'));
        EXPECT_EQ(qEnvironmentVariable(v.name), v.folder);
        EXPECT_TRUE(QFileInfo(v.folder).isDir());
        EXPECT_TRUE(QDir(v.folder).isEmpty());
    }
    // Compares the whole mode, so any right for group or others fails the check.
    EXPECT_EQ(std::filesystem::status(home.runtimeDir().toStdString()).permissions(),
        std::filesystem::perms::owner_all);

    struct Location {
        const char* name;
        QStandardPaths::StandardLocation location;
        QString expected;
    };
    const Location locations[] = {
        { "generic data", QStandardPaths::GenericDataLocation, home.dataHome() },
        { "app config", QStandardPaths::AppConfigLocation,
            home.configHome() + u'/' + QCoreApplication::applicationName() },
        { "generic cache", QStandardPaths::GenericCacheLocation, home.cacheHome() },
        { "runtime", QStandardPaths::RuntimeLocation, home.runtimeDir() },
        { "home", QStandardPaths::HomeLocation, home.home() },
        { "temporary", QStandardPaths::TempLocation, home.tempDir() },
    };
    for (const Location& l : locations) {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(QStandardPaths::writableLocation(l.location), l.expected);
    }
    EXPECT_EQ(QDir::homePath(), home.home());
    EXPECT_EQ(QDir::tempPath(), home.tempDir());
}

TEST(ScopedTestHome, EachInstanceGetsItsOwnRoot)
{
    ScopedTestHome first;
    ScopedTestHome second;
    EXPECT_NE(first.root(), second.root());
    // The second instance was built last, so the variables follow it although the first is still
    // alive.
    EXPECT_EQ(qEnvironmentVariable("XDG_DATA_HOME"), second.dataHome());
}

TEST(ScopedTestHome, DestructionRestoresTheEnvironmentAndRemovesTheRoot)
{
    // The guards come first, so they save the state before the changes below and are destroyed
    // last.
    EnvironmentGuard configGuard("XDG_CONFIG_HOME");
    EnvironmentGuard stateGuard("XDG_STATE_HOME");
    // One variable set and one unset, so that both ways of restoring are exercised.
    qputenv("XDG_CONFIG_HOME", "/before/config");
    qunsetenv("XDG_STATE_HOME");
    const auto homeBefore = environmentValue("HOME");
    const auto tempBefore = environmentValue("TMPDIR");

    // Lives outside the scopes because the path is checked after the instance that made it is
    // gone.
    QString root;
    {
        ScopedTestHome outer;
        QString outerRoot = outer.root();
        {
            ScopedTestHome inner;
            root = inner.root();
            // Leave files behind, as code under test would.
            ASSERT_TRUE(QDir().mkpath(inner.dataHome() + "/Velmora/records"));
            QFile file(inner.dataHome() + "/Velmora/records/a.json");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("{}");
        }
        // The folder is gone although it still held a file in nested folders, and the variables
        // point to the outer instance again.
        EXPECT_FALSE(QFileInfo::exists(root));
        EXPECT_EQ(qEnvironmentVariable("XDG_DATA_HOME"), outer.dataHome());
        EXPECT_EQ(QDir::tempPath(), outer.tempDir());
        root = outerRoot;
    }

    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_EQ(environmentValue("XDG_CONFIG_HOME"), QByteArray("/before/config"));
    EXPECT_EQ(environmentValue("XDG_STATE_HOME"), std::nullopt);
    EXPECT_EQ(environmentValue("HOME"), homeBefore);
    EXPECT_EQ(environmentValue("TMPDIR"), tempBefore);
}

} // namespace
