#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

struct LongSessionStoreEnvironment;

// What the start-up housekeeping of interrupted imports did.
struct LongSessionInterruptedImportSweep {
    // Private copies of imported files, and staging files of copies.
    int copiesRemoved = 0;
    // Session folders of imports that never got a slice recognised and
    // kept nothing to resume from.
    int foldersRemoved = 0;
    // Slice files no segment record names, in folders kept for a resume.
    int slicesRemoved = 0;
    // Folders that hold the session's copy of the source: listed as
    // interrupted and offered for a resume.
    QStringList resumable;
    // Folders the deletion gate kept: closed as failed imports.
    QStringList closed;
    // Live recordings a crash left open, closed with the duration their
    // records show: "complete", or "incomplete" while a segment waits.
    QStringList liveClosed;

    bool operator==(const LongSessionInterruptedImportSweep&) const = default;

    // Removes what imports a crash interrupted left behind: copies in
    // `workFolder`, and below `sessionsBase` the open import folders without
    // a recognised slice, except `keptDirectory`. Blocks on file I/O.
    static LongSessionInterruptedImportSweep sweep(const QString& workFolder, const QString& sessionsBase,
        const LongSessionStoreEnvironment& env, const std::optional<QString>& keptDirectory);
};

} // namespace velmora
