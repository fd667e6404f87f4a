#pragma once

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordDocument.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordEditingBaseline.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordPresentation.h"

#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <expected>
#include <optional>

namespace velmora {
class GateFileManager;
struct FileStamp;
} // namespace velmora

// The three small JSON files in a session directory that tie a session to
// its Markdown record, and the values that travel with them:
// - "record-archive.json" (ArchiveState): which record file is the
//   session's and what the archive last wrote or verified there;
// - "record-presentation.json" (PresentationSnapshot): what the record
//   showed when its content was last taken in;
// - "record-archive-pending.json" (PendingFirstArchive): present only while
//   a session's first record is being created, so a crash in between can be
//   finished or rolled back.
//
// The writers take no lock; the archive operations that call them hold the
// archive's synchronization lock. State files are 0600 in a 0700 session
// folder and written atomically, so a reader sees the old or the new bytes.
namespace velmora::LongSessionRecordArchive {

// An archive operation's failure, ready to return.
inline std::unexpected<Error> failure(ArchiveError error)
{
    return std::unexpected(Error(error));
}

inline QString stateFileName()
{
    return QStringLiteral("record-archive.json");
}
inline QString presentationFileName()
{
    return QStringLiteral("record-presentation.json");
}
inline QString pendingFirstArchiveFileName()
{
    return QStringLiteral("record-archive-pending.json");
}

// Who a file-system item is: its file system, its file number and its
// birth time (nanoseconds since 1970; 0 where the file system keeps none).
// The birth time tells an item from a later one that got the same number.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 birthNanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;

    static FileIdentity of(const FileStamp& stamp);

    // {"device", "inode", "birthNanoseconds"}; a stored identity without a
    // birth time reads as 0.
    JsonValue toJson() const;
    static JsonReadResult<FileIdentity> fromJson(const JsonReader& reader);
};

struct ArchiveState {
    static constexpr int kCurrentVersion = 3;

    int version = kCurrentVersion;
    // Absolute path of the session's record file.
    QString filePath;
    // SHA-256 of the record's whole text as last written or verified.
    std::optional<QString> contentSHA256;
    // The file side's section baseline, and the application side's.
    std::optional<LongSessionRecordDocument::SectionHashes> sectionSHA256;
    std::optional<LongSessionRecordDocument::SectionHashes> appSectionSHA256;

    bool operator==(const ArchiveState&) const = default;

    // Declaration order; absent values left out.
    JsonValue toJson() const;
    static JsonReadResult<ArchiveState> fromJson(const JsonReader& reader);
    velmora::Result<QByteArray> encode() const;
    static JsonReadResult<ArchiveState> decode(const QByteArray& bytes);
};

// The snapshot value is shared with the long-session store, which reads it
// back for its own views.
using PresentationSnapshot = LongSessionRecordPresentationSnapshot;
inline constexpr qint64 kPresentationSnapshotVersion = 1;

velmora::Result<QByteArray> encodePresentationSnapshot(const PresentationSnapshot& snapshot);
JsonReadResult<PresentationSnapshot> decodePresentationSnapshot(const QByteArray& bytes);

struct PendingFirstArchive {
    static constexpr int kCurrentVersion = 1;

    int version = kCurrentVersion;
    QUuid transactionID;
    // Upper-case canonical UUID.
    QString sessionID;
    QString rootPath;
    FileIdentity rootIdentity;
    FileIdentity sessionIdentity;
    // Of the folder that holds the record file.
    FileIdentity parentIdentity;
    ArchiveState state;
    PresentationSnapshot presentation;
    // Known once the record file exists.
    std::optional<FileIdentity> documentIdentity;

    bool operator==(const PendingFirstArchive&) const = default;

    JsonValue toJson() const;
    static JsonReadResult<PendingFirstArchive> fromJson(const JsonReader& reader);
    velmora::Result<QByteArray> encode() const;
    static JsonReadResult<PendingFirstArchive> decode(const QByteArray& bytes);
};

// What one archive write did. Named apart from velmora::Result, which
// every caller of the archive also uses.
struct ArchiveResult {
    QString fileURL;
    QString destinationDirectory;
    // Edits made outside the application were merged back.
    bool synchronizedExternalChanges = false;

    bool operator==(const ArchiveResult&) const = default;
};

// The writers store the current version of their format whatever the
// value says (3, 1 and 1); the codecs keep the value's own for reading.

// Creates the state file's folder (0700, with missing parents) and writes
// the state compactly in declaration order, atomically, 0600.
velmora::Result<void> saveState(const ArchiveState& state, const QString& stateFile);

// Writes "record-presentation.json" into the session directory (created
// 0700 when missing) with sorted keys, atomically, 0600.
velmora::Result<void> savePresentationSnapshot(
    const PresentationSnapshot& snapshot, const QString& sessionDirectory);

// Writes "record-archive-pending.json" only as a compare-and-swap: with no
// `replacing` bytes nothing may be there (a new entry never replaces a
// file, one that appears meanwhile included), with them the file must hold
// exactly those bytes; anything else is invalidArchiveState and leaves the
// file alone. The file is 0600 and read back. Returns the bytes written,
// which the caller keeps for the verified removal. When a first write
// fails after its file was put in place, that file (and only it) is
// removed again through the deletion gate. Tests only: `faultHook` is
// asked at each step of the write.
velmora::Result<QByteArray> savePendingFirstArchive(const PendingFirstArchive& entry,
    const QString& sessionDirectory, const std::optional<QByteArray>& replacing, GateFileManager& files,
    const AtomicFaultHook& faultHook = {});

// The readers: a missing, unreadable or undecodable file is an error.
// "record-archive.json" comes from synced folders too; one larger than
// kArchiveStateMaxBytes fails as too large before it is read whole (a
// state holds a path and three digests).
inline constexpr qint64 kArchiveStateMaxBytes = 1'000'000;
velmora::Result<ArchiveState> loadState(const QString& sessionDirectory);
velmora::Result<PresentationSnapshot> loadPresentationSnapshot(const QString& sessionDirectory);

// The largest pending file read; a larger one fails as too large.
inline constexpr qint64 kPendingFirstArchiveMaxBytes = 25'000'000;

struct PendingFile {
    PendingFirstArchive entry;
    QByteArray bytes;
};
velmora::Result<PendingFile> loadPendingFirstArchive(const QString& sessionDirectory);

} // namespace velmora::LongSessionRecordArchive
