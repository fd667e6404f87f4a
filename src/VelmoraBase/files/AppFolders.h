#pragma once

#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/UniqueFd.h"

#include <QString>

#include <expected>

namespace velmora {

// The system folders the application's own folders hang off. Tests pass
// folders of their own.
struct AppFolderRoots {
    QString runtimeDir; // $XDG_RUNTIME_DIR, may be empty
    QString tempDir; // QDir::tempPath()
    QString genericDataDir; // QStandardPaths::GenericDataLocation
    QString appConfigDir; // QStandardPaths::AppConfigLocation
    QString genericCacheDir; // QStandardPaths::GenericCacheLocation
    // Places that do not depend on the environment, for what every process
    // of the user must agree on: "/run/user/<uid>" and the home folder the
    // password database names.
    QString uidRuntimeDir;
    QString accountHomeDir;

    bool operator==(const AppFolderRoots&) const = default;

    static AppFolderRoots fromSystem();
};

struct PrivateFile {
    QString path;
    UniqueFd fd; // open for reading and writing
};

// The application's folders. Every getter creates its folder (and missing
// parents) and repairs its mode to 0700, so that a folder left with looser
// permissions is closed again. Thread-safe; holds no state but the roots.
class AppFolders {
public:
    static inline const QString kPrivateFilePrefix = QStringLiteral("velmora-");

    explicit AppFolders(AppFolderRoots roots);

    // For small temporary files: "$XDG_RUNTIME_DIR/velmora" when that folder
    // exists, else "<temp>/velmora-<uid>". Refused when it is a symbolic link,
    // not a folder, or owned by another user, since a shared temporary folder
    // lets others plant it.
    std::expected<QString, FileError> privateTemporaryFolder() const;
    QString privateTemporaryFolderPath() const;

    // Creates `name` (which must start with "velmora-") in the private
    // temporary folder, exclusively, mode 0600.
    std::expected<PrivateFile, FileError> createPrivateTemporaryFile(const QString& name) const;

    // For lock files that every process of this user must find in the same
    // place whatever its environment: "<uidRuntimeDir>/velmora-locks" when
    // that runtime folder exists and is the user's own, else
    // "<accountHomeDir>/.local/share/Velmora/locks". Same checks as the
    // private temporary folder.
    std::expected<QString, FileError> sharedLockFolder() const;
    QString sharedLockFolderPath() const;
    // The lock file name for one thing of a kind ("root", "cloud"), keyed by
    // a path: "velmora-<kind>-<32 hex of its SHA-256>.lock".
    static QString lockFileName(const QString& kind, const QString& keyPath);

    // For large work files (media copies, long recordings): "<cache>/work",
    // with the same checks as the private temporary folder.
    std::expected<QString, FileError> workFolder() const;
    // The same paths without creating or checking anything.
    QString workFolderPath() const;
    QString applicationDataFolderPath() const;

    // "<GenericDataLocation>/Velmora".
    std::expected<QString, FileError> applicationDataFolder() const;
    // AppConfigLocation.
    std::expected<QString, FileError> configFolder() const;
    // "<GenericCacheLocation>/Velmora".
    std::expected<QString, FileError> cacheFolder() const;

    const AppFolderRoots& roots() const { return m_roots; }

private:
    AppFolderRoots m_roots;
};

} // namespace velmora
