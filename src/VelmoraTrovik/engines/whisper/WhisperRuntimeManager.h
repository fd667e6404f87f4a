#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace velmora {

// One complete whisper.cpp runtime folder.
struct ManagedRuntimeLayout {
    QString root;             // the versioned runtime folder, cleaned
    QString executable;       // its bin/whisper-cli
    QString libraryDirectory; // root/lib: library search path of the children
    QString backendDirectory; // root/libexec: working directory of the children

    bool operator==(const ManagedRuntimeLayout&) const = default;
};

// The runtime build for one CPU architecture.
struct RuntimeVariant {
    QString platformTag; // names the versioned folder, e.g. "linux-x86_64"

    bool operator==(const RuntimeVariant&) const = default;
};

// Where the whisper.cpp programs are and whether a runtime folder is usable.
// The lookups hold no state, change nothing on disk and may run on any thread.
class WhisperRuntimeManager {
public:
    static inline const QString kRuntimeVersion = QStringLiteral("v1.9.1");

    // Shared libraries every use needs, relative to a runtime folder.
    static const QStringList& libraryRelativePaths();
    // ggml backends loaded from the working directory.
    static const QStringList& backendRelativePaths();

    // "<data folder>/Velmora/runtime/whisper"; the override replaces the data folder.
    static QString managedRuntimeRoot(const std::optional<QString>& applicationSupport = std::nullopt);
    // The build for an architecture as QSysInfo names it; none when unsupported.
    static std::optional<RuntimeVariant> runtimeVariant(const QString& cpuArchitecture);
    static QString currentCpuArchitecture();

    // A regular, non-empty file reached without any link below the root.
    static bool runtimeFileIsUsable(const QString& relativePath, const QString& root,
                                    bool requireExecutable);
    // Complete for the command-line tool.
    static bool runtimeIsComplete(const QString& root);
    // Complete for the command-line tool and the persistent server.
    static bool persistentRuntimeIsComplete(const QString& root);

    // The runtime whose bin/whisper-cli is the given file, when it is complete.
    static std::optional<ManagedRuntimeLayout> managedRuntimeLayout(const QString& cliPath);

    // whisper-cli of the managed runtime for the architecture, when complete.
    static std::optional<QString> resolveManagedBinary(const std::optional<QString>& applicationSupport,
                                                       const QString& cpuArchitecture);
    // The same, only when the runtime also holds a usable whisper-server.
    static std::optional<QString> resolvePersistentManagedBinary(
        const std::optional<QString>& applicationSupport, const QString& cpuArchitecture);
    // bin/whisper-server beside a managed whisper-cli, when that runtime is complete.
    static std::optional<QString> resolveManagedServer(const QString& cliPath);

    // A program installed by the user: the PATH, then /usr/local/bin and ~/.local/bin.
    static std::optional<QString> findInstalledProgram(const QString& name);
    // The managed runtime first, then whisper-cli installed by the user.
    static std::optional<QString> resolveWhisperCli(const std::optional<QString>& applicationSupport,
                                                    const QString& cpuArchitecture);
    // The server that belongs with a whisper-cli: the managed one for a managed tool,
    // else a whisper-server in the tool's folder or installed by the user.
    static std::optional<QString> resolveServer(const QString& cliPath);

    struct Preparing {
        bool operator==(const Preparing&) const = default;
    };
    struct Downloading {
        int percent = 0;
        bool operator==(const Downloading&) const = default;
    };
    struct Installing {
        bool operator==(const Installing&) const = default;
    };
    struct Ready {
        bool operator==(const Ready&) const = default;
    };
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };
    using StatusKey = std::variant<Preparing, Downloading, Installing, Ready, Cancelled>;
    static QString statusLabel(const StatusKey& key, AppLanguage language);
};

} // namespace velmora
