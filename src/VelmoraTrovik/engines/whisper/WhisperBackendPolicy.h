#pragma once

#include "VelmoraTrovik/engines/whisper/WhisperExecutionBackend.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

namespace velmora {

struct ManagedRuntimeLayout;

// Decides before every Whisper run whether it may use the GPU or stays on the
// CPU, and names the exact runtime, model and machine of a GPU answer so a
// caller can tell a proven combination from a new one. Thread-safe.
class WhisperBackendPolicy {
public:
    struct Profile {
        QString id;
        QString runtimeDirectoryName;
        QStringList supportedArchitectures;
        int minimumOsMajor = 0;
        QString runtimeContractID;

        bool operator==(const Profile&) const = default;
    };

    struct Selection {
        WhisperExecutionBackend backend = WhisperExecutionBackend::cpu;
        std::optional<QString> profileID;
        QString reason;
        std::optional<QString> capabilityID;

        bool operator==(const Selection&) const = default;
    };

    using DeviceProvider = std::function<std::optional<QString>()>;

    struct Options {
        std::optional<QList<Profile>> profiles;      // none: the bundled profile resource
        std::optional<QString> architecture;         // none: this machine's
        std::optional<int> osMajor;                  // none: the kernel's major release
        std::optional<QString> osBuild;              // none: the kernel's release and version
        std::optional<QHash<QString, QString>> environment; // none: the process environment
        std::optional<QString> managedRuntimeRoot;   // none: the managed runtime root
        DeviceProvider gpuDeviceProvider;            // empty: no GPU backend on this platform
    };

    explicit WhisperBackendPolicy(Options options = {});

    // Profiles from a JSON array; anything malformed gives none.
    static QList<Profile> decodeProfiles(const QByteArray& json);

    Selection select(const QString& binary, const QString& model, const QString& language,
                     const std::optional<QString>& prompt, const QString& invocationContractID);

    // Hashes a file (the model) outside the lock so the first selection does not
    // read a large file while other callers wait.
    void primeDigest(const QString& path);

    // "path|dev|ino|size|mtime.ns|ctime.ns" of a regular file, not following a final link.
    static std::optional<QString> fileIdentity(const QString& path);

    static constexpr int kMaxCachedDigests = 64;

private:
    std::optional<QString> runtimeFingerprintLocked(const ManagedRuntimeLayout& layout);
    std::optional<QString> cachedHashLocked(const QString& path);
    void storeLocked(const QString& identity, const QString& digest);

    QList<Profile> m_profiles;
    QString m_architecture;
    int m_osMajor = 0;
    QString m_osBuild;
    QHash<QString, QString> m_environment;
    QString m_managedRuntimeRoot;
    DeviceProvider m_gpuDeviceProvider;
    std::mutex m_mutex;
    QHash<QString, QString> m_hashes; // file identity -> digest
};

} // namespace velmora
