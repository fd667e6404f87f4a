#pragma once

#include "VelmoraRecords/document/LibraryTypes.h"
#include "VelmoraRecords/store/RecordConfigurationFile.h"

#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/files/RootAccess.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace velmora {

struct CloudDrive;
class JsonValue;

// The library's record folders as the user arranged them: names in display
// order, an emoji per folder ("" is the default record folder's) and whether
// the default folder is shown. Texts are equal when their NFC forms are.
struct RecordFolderConfiguration {
    qint64 version = 1;
    QStringList folders;
    std::map<QString, QString> icons;
    bool showsDefaultRecordFolder = true;

    bool operator==(const RecordFolderConfiguration&) const = default;

    // Names no user folder may take: the legacy folders of the default
    // folder and the short-record folders.
    static const std::set<QString>& reservedNames();

    // White space collapsed to single spaces and trimmed, then NFC; none for
    // an empty, hidden, reserved or over-long (60 characters) name, or one
    // with "/", "\", ":" or a control or format character.
    static std::optional<QString> normalizedFolderName(const QString& name);
    // One user-perceived character that is an emoji; digits, "#", "*",
    // letters and marks on their own are text.
    static bool isEmojiIcon(const QString& text);

    // The configuration unchanged when every rule holds, else invalidDocument.
    std::expected<RecordFolderConfiguration, RecordLibraryError> validated() const;

    JsonValue toJson() const;
    static std::expected<RecordFolderConfiguration, Error> fromJson(const QByteArray& json);
};

struct RecordFolderConfigurationSnapshot {
    RecordFolderConfiguration configuration;
    // Of the file's bytes as read or written, never of a merged value.
    QString revision;
    // The file had conflict versions when it was read.
    bool hasUnresolvedConflicts = false;

    bool operator==(const RecordFolderConfigurationSnapshot&) const = default;
};

// Reads and writes ".velmora-folders.md" in a library's root. Holds no
// cached configuration: each call goes to the file. A load merges the
// conflict versions the drive has into what it returns, leaving the file as
// it is; a save writes only over the revision its caller read and then
// resolves the versions it merged. Calls run one at a time on the store's
// own executor, and block the caller until done; several stores of one
// location are ordered only by the revision check. Any thread.
class RecordFolderConfigurationStore {
public:
    static const RecordConfigurationFile& file();

    // Through the access held open on the location's root; the drive and
    // the access must outlive the store.
    RecordFolderConfigurationStore(LibraryLocation location, const CloudDrive& drive, const RootAccess& root);

    const LibraryLocation& location() const { return m_access.location(); }

    // None when the file does not exist.
    std::expected<std::optional<RecordFolderConfigurationSnapshot>, Error> load();
    // `expectedRevision` none: the file must not exist yet.
    std::expected<RecordFolderConfigurationSnapshot, Error> save(
        const RecordFolderConfiguration& configuration, const std::optional<QString>& expectedRevision);

    // The validated configuration of a file's bytes.
    static std::expected<RecordFolderConfiguration, Error> decode(QByteArrayView bytes);
    // The conflict versions' folders (new names only, case-insensitively),
    // flags (any true) and icons (existing keys win) over the current ones.
    static std::expected<RecordFolderConfiguration, RecordLibraryError> mergingConflicts(
        const RecordFolderConfiguration& current, const std::vector<RecordFolderConfiguration>& conflicts);

private:
    SerialExecutor m_executor { QStringLiteral("Velmora.RecordFolderConfiguration") };
    RecordConfigurationFile::Access m_access;
};

} // namespace velmora
