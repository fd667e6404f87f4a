#pragma once

#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <set>

namespace velmora {

struct FileStamp;

// A write-ahead journal for deleting or emptying a record folder. Before the
// folder is touched a receipt is written: which root and folder, where the
// records go, who the root, the folder and its marker are, and the marker's
// bytes. A sequence cut short after the marker went (a crash, a quit, a
// failed rollback) is then recognised at the next listing of record folders
// and the marker put back exactly, while the folder's name stays out of
// other clean-up work. The operation that wrote a receipt removes it
// (through the deletion gate) once it finished or rolled back; nothing here
// deletes one.
//
// Layout: "<recovery directory>/<store>/<operation UUID>.json", the store
// named by the lowercase-hex SHA-256 of the root's canonical path (links
// resolved, dot segments removed). Folders 0700; receipts created
// exclusively, never through a link, 0600, flushed to disk and read back;
// at most 16,384 bytes each, checked by size before they are read.
//
// Stateless and lock-free; callers run folder operations one at a time.
// Errors are the file errors of the failed step (NSFileReadUnknownError for
// an item of the wrong kind or not the recorded one, NSFileReadCorruptFile
// for a bad receipt, NSFileWriteFileExistsError for a pending receipt or a
// marker that is not the recorded one, NSFileWriteUnknownError for a write
// that does not verify, POSIX errors of failed opens and writes) or, for a
// receipt that is not JSON, the JSON error. Nothing here logs.
class LongSessionFolderDeletionRecovery {
public:
    static constexpr qint64 kReceiptMaxBytes = 16384;

    // The recovery directory's name in the application support root.
    static QString recoveryDirectoryName() { return QStringLiteral("folder-delete-recovery-v1"); }

    // Who a file-system object is; the birth time (0 where the file system
    // keeps none) tells it from a later object given the same file number.
    struct Identity {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 birthSeconds = 0;
        qint64 birthNanos = 0;

        bool operator==(const Identity&) const = default;

        static Identity of(const FileStamp& stamp);
        // The item itself, never a link's target: a directory or a regular
        // file as asked, else NSFileReadUnknownError.
        static velmora::Result<Identity> read(const QString& path, bool directory);

        JsonValue toJson() const;
        static JsonReadResult<Identity> fromJson(const JsonReader& reader);
    };

    struct Entry {
        int version = 1;
        QUuid operationID;
        QString rootPath;
        QString sourceName;
        // For information only; not checked when read.
        QString destinationPath;
        Identity rootIdentity;
        Identity sourceIdentity;
        Identity markerIdentity;
        QByteArray markerData;

        bool operator==(const Entry&) const = default;

        JsonValue toJson() const;
        static JsonReadResult<Entry> fromJson(const JsonReader& reader);
    };

    // A receipt as loaded or prepared, with the exact bytes its removal
    // compares.
    struct Pending {
        Entry entry;
        QString url;
        QByteArray bytes;

        bool operator==(const Pending&) const = default;
    };

    // Links resolved in every component, dot segments removed.
    static QString canonicalPath(const QString& path);

    // The root's store folder; creates nothing.
    static QString store(const QString& root, const QString& recoveryDirectory);

    // Every receipt of the root, in name order; one bad receipt (or stray
    // file) fails the whole load.
    static velmora::Result<QList<Pending>> load(const QString& root, const QString& recoveryDirectory);

    // Writes the receipt of an operation on the folder `source` of `root`.
    // Refused while a receipt for the same folder name is pending, and for a
    // folder whose marker does not hold the standard content.
    static velmora::Result<Pending> prepare(const QString& root, const QString& source,
        const QString& destination, const QString& recoveryDirectory);

    // Puts the folder's marker back with its recorded bytes when it is
    // missing and the folder is provably the recorded one. A marker that is
    // still the recorded one is left alone; any other file in its place is
    // kept and the call fails.
    static velmora::Result<void> restoreMarker(const Pending& pending, const QString& root);

    // Restores what it can and answers the pending folder names,
    // lower-cased; none when the receipts cannot be loaded.
    static std::optional<std::set<QString>> protectedNames(
        const QString& root, const QString& recoveryDirectory);
};

} // namespace velmora
