#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTemporaryDir;

namespace velmora::test {

// A fresh temporary root for one test, with HOME, the XDG base folders and
// TMPDIR pointing inside it, so code that writes under the user's folders
// (through QStandardPaths, QDir::homePath() or QDir::tempPath()) stays in the
// sandbox. Destruction restores the previous environment, unset variables
// included, and removes the root.
//
// It changes the process environment: create it on the test's thread while
// no other thread reads the environment. Instances may nest; destroy them in
// reverse order.
class ScopedTestHome {
public:
    ScopedTestHome();
    ~ScopedTestHome();

    ScopedTestHome(const ScopedTestHome&) = delete;
    ScopedTestHome& operator=(const ScopedTestHome&) = delete;

    QString root() const { return m_root; }
    QString home() const; // HOME
    QString configHome() const; // XDG_CONFIG_HOME
    QString dataHome() const; // XDG_DATA_HOME
    QString cacheHome() const; // XDG_CACHE_HOME
    QString stateHome() const; // XDG_STATE_HOME
    QString runtimeDir() const; // XDG_RUNTIME_DIR, mode 0700
    QString tempDir() const; // TMPDIR

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    // Each variable we set and its value before, nullopt when it was unset.
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};

} // namespace velmora::test
