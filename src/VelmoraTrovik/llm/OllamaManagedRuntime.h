#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/llm/OllamaBootstrapError.h"

#include <QList>
#include <QString>

#include <expected>
#include <functional>
#include <optional>

namespace velmora {

class GateFileManager;

// The copy of the Ollama runtime this application installs for itself under
// "runtime/ollama" of its data folder when no Ollama is installed: where it
// lives, when it is complete, and the crash-safe install of a downloaded
// archive through a transaction folder.
class OllamaManagedRuntime {
public:
    static inline const QString kVersion = QStringLiteral("v0.33.1");

    // The release archive for one CPU architecture. Digest and size must be
    // taken on a networked machine; an entry without them is never fetched.
    struct Pin {
        QString architecture; // QSysInfo::currentCpuArchitecture()
        QString url;
        QString sha256; // 64 lower-case hex digits
        qint64 size = 0; // bytes; also the largest partial download kept

        bool isComplete() const { return !url.isEmpty() && sha256.size() == 64 && size > 0; }
        bool operator==(const Pin&) const = default;
    };
    static const QList<Pin>& pinTable();
    static std::optional<Pin> pinFor(const QString& architecture, const QList<Pin>& table = pinTable());

    // "<data folder>/runtime/ollama"; nothing is created.
    static QString runtimeRoot(const QString& dataFolder);
    static QString versionFolder(const QString& dataFolder)
    {
        return runtimeRoot(dataFolder) + QLatin1Char('/') + kVersion;
    }

    // An executable "ollama" in the folder: the direct entry when there is
    // one (and only it), else the first found below, hidden folders skipped.
    // An empty file never counts. With repair, a non-executable candidate is
    // made 0755 first.
    static std::optional<QString> locateOllamaExecutable(const QString& folder, bool allowPermissionRepair);
    // The same for any name, always searching below the folder.
    static std::optional<QString> locateRuntimeExecutable(
        const QString& name, const QString& folder, bool allowPermissionRepair);
    // Both "ollama" and "llama-server" are there and executable.
    static bool isComplete(const QString& folder, bool allowPermissionRepair);
    // The managed tool when its version folder is complete; never writes.
    static std::optional<QString> resolveManagedCLIPath(const QString& dataFolder);

    // How the install touches the disk; tests replace single steps.
    struct InstallOperations {
        // Unpacks the archive into an existing empty folder; the message on failure.
        std::function<std::expected<void, QString>(const QString& archive, const QString& destination)>
            extract;
        // Moves `from` to a free `to`; the message on failure.
        std::function<std::expected<void, QString>(const QString& from, const QString& to)> move;
        // Swaps two existing folders; the message on failure (nothing moved then).
        std::function<std::expected<void, QString>(const QString& replacement, const QString& destination)>
            exchange;
        // Removes a transaction folder or archive through the deletion gate.
        std::function<void(const QString& item, const QString& runtimeRoot)> cleanup;

        // Everything but `extract` on the real disk: removals through the
        // deletion gate over `files`, file errors described in the
        // interface language.
        static InstallOperations standard(
            std::function<std::expected<void, QString>(const QString&, const QString&)> extract,
            GateFileManager& files, LanguageProvider interfaceLanguage);
    };

    // Installs the archive as "<runtime root>/<version>" and answers its
    // "ollama". A complete version folder is answered without reading the
    // archive. The archive is unpacked into ".install-<UUID>/payload" and
    // swapped in; a failure puts back what was there and leaves no
    // incomplete version folder, and a failed rollback keeps the transaction
    // folder with every piece. The failures it words itself are in
    // `language`. Blocking; one install per root at a time.
    static std::expected<QString, OllamaBootstrapError> installArchiveAtomically(const QString& archive,
        const QString& runtimeRoot, const QString& version, const QString& expectedSHA256,
        const InstallOperations& operations, AppLanguage language);

    // Removes one item through the deletion gate over `files`, with the
    // runtime root as its only extra root; logs a refusal and never fails.
    static void cleanupArtifact(const QString& item, const QString& runtimeRoot, GateFileManager& files);
};

} // namespace velmora
