#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/longsession/LongSessionFileSlice.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"

#include <QList>
#include <QString>

#include <optional>

namespace velmora {

class CancellationToken;
class GateFileManager;
struct LongSessionTranscriptStore;

// The set-up of an imported file, blocking on file I/O and decoding: the
// session's own copy of the source, its length and its slices, and the room
// a failure for lack of it needs. No state; runs on the worker pool.
struct LongSessionFileImportPreparation {
    // What the preparation of an imported file yields: the session's own
    // copy of the source, its length (0 when unknown) and the slices.
    struct PreparedFileImport {
        QString localURL;
        double duration = 0;
        QList<LongSessionFileSlice> initialSlices;
    };
    // A failure of the private copy of an imported file; its messages are in
    // Simplified Chinese whatever the interface language.
    struct ImportAudioError {
        static inline const QString kDomain = QStringLiteral("Velmora.LongSession");
        enum class Code : int {
            // The source file is missing or cannot be reached.
            sourceUnavailable = 1,
            // A stale file at the copy's place was kept by the deletion gate.
            staleCopyKept = 2,
        };
        Code code = Code::sourceUnavailable;
        bool operator==(const ImportAudioError&) const = default;
    };
    // How much room an import that failed for lack of it needs, and how
    // much its file system has left.
    struct DiskShortfall {
        qint64 neededBytes = 0;
        qint64 availableBytes = 0;

        bool operator==(const DiskShortfall&) const = default;
    };

    // Copies `source` to "velmora-import-<UUID>.<ext>" in `workFolder`
    // (mode 0600, never over an existing file).
    static Result<QString> materializeImportAudio(
        const QString& source, const QString& workFolder, GateFileManager& files);
    // The file's length in seconds when it is finite and positive.
    static std::optional<double> audioDurationSeconds(const QString& path);
    // The session's own copy of the source (made straight from a readable
    // regular file, else through a private copy that is removed on every way
    // out), its length and the slices into the session's "segments" folder.
    // Stops at `cancel`.
    static Result<PreparedFileImport> prepareFileImport(const QString& sourceURL,
        const LongSessionTranscriptStore& store, const QString& workFolder, GateFileManager& files,
        const CancellationToken& cancel);
    static bool isReadableRegularFile(const QString& path);
    // None when `error` is no disk-full failure.
    static std::optional<DiskShortfall> importDiskShortfall(
        const Error& error, const QString& sourceURL, const QString& sessionsBase);
    // The same for a write of the store in `directory`, which replaces its
    // manifest and transcript whole beside the old ones.
    static std::optional<DiskShortfall> storeDiskShortfall(const Error& error, const QString& directory);
    // The screen's words for a failed write of that store: how much room
    // the transcript needs when the file system is full, else the record
    // that could not be written.
    static LongSessionMessage storeWriteFailureMessage(const Error& error, const QString& directory);
};

QString errorDomain(const LongSessionFileImportPreparation::ImportAudioError& error);
int errorCode(const LongSessionFileImportPreparation::ImportAudioError& error);
QString errorMessage(const LongSessionFileImportPreparation::ImportAudioError& error, AppLanguage language);

} // namespace velmora
