#pragma once

#include "VelmoraRecords/document/LibraryTypes.h"
#include "VelmoraRecords/store/RecordConflictCommit.h"

#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/files/RootAccess.h"
#include "VelmoraBase/json/JsonWriter.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace velmora {

struct CloudDrive;

// What a configuration file held when it was read: its bytes, their
// revision, and the conflict versions the drive had for it.
struct RecordConfigurationContents {
    QByteArray bytes;
    QString revision;
    std::vector<RecordConflictVersion> versions;
};

// One of the library's configuration files in its root: a heading, an empty
// line and one fenced JSON block, kept next to the records so it travels
// with them. This holds the form and the mechanics every such store shares;
// what the JSON means is the store's. Every read and write goes through the
// root's access; a write happens only while the file still has the revision
// its writer read, under the root lock, and is read back. Blocking; stores
// call it on their own executor.
class RecordConfigurationFile {
public:
    RecordConfigurationFile(QString filename, QString title, qint64 sizeLimit);

    const QString& filename() const { return m_filename; }
    qint64 sizeLimit() const { return m_sizeLimit; }
    // "# <title>\n\n```json\n".
    const QByteArray& prefix() const { return m_prefix; }
    static constexpr QByteArrayView kSuffix = "\n```\n";

    // How a file's bytes are laid out around the form. Editors save it with
    // a byte-order mark, with CR LF line ends or with more line ends at the
    // end; such a file is read as the form and written back the same way.
    struct Layout {
        bool byteOrderMark = false;
        bool crlf = false;
        // Line ends after the closing fence's own.
        qsizetype extraLineEnds = 0;

        bool operator==(const Layout&) const = default;
    };

    // The whole file around compact JSON; documentTooLarge above the limit.
    std::expected<QByteArray, RecordLibraryError> encode(const QByteArray& json) const;
    // The JSON between the fences of this form, also when laid out as above;
    // invalidDocument for anything else (a CR before the closing fence of a
    // file with LF line ends, a different heading, text after the closing
    // fence, invalid UTF-8, bytes above the limit).
    std::expected<QByteArray, RecordLibraryError> jsonText(QByteArrayView bytes) const;
    // The layout of a file jsonText() reads; none for one it refuses.
    std::optional<Layout> layoutOf(QByteArrayView bytes) const;
    // Bytes encode() made, laid out as `layout`; documentTooLarge when that
    // takes them above the limit.
    std::expected<QByteArray, RecordLibraryError> laidOut(
        const QByteArray& encoded, const Layout& layout) const;

    // The valid configuration in bytes of this form. A configuration has
    // fromJson(json), validated() and toJson().
    template <class Configuration> std::expected<Configuration, Error> decode(QByteArrayView bytes) const
    {
        const auto json = jsonText(bytes);
        if (!json)
            return std::unexpected(json.error());
        const auto configuration = Configuration::fromJson(*json);
        if (!configuration)
            return configuration;
        const auto valid = configuration->validated();
        if (!valid)
            return std::unexpected(valid.error());
        return *valid;
    }

    // The current configuration and those of its conflict versions; a
    // version that is no such file blocks the read with conflict until it
    // is resolved.
    template <class Configuration>
    std::expected<std::pair<Configuration, std::vector<Configuration>>, Error> decodeAll(
        const RecordConfigurationContents& contents) const
    {
        const auto current = decode<Configuration>(contents.bytes);
        if (!current)
            return std::unexpected(current.error());
        std::vector<Configuration> conflicts;
        for (const RecordConflictVersion& version : contents.versions) {
            const auto decoded = decode<Configuration>(version.bytes);
            if (!decoded)
                return std::unexpected(RecordLibraryError::conflict());
            conflicts.push_back(*decoded);
        }
        return std::pair { *current, std::move(conflicts) };
    }

    // Given the contents just read, refuses what must not be written over.
    using CurrentCheck = std::function<std::expected<void, Error>(const RecordConfigurationContents&)>;

    // The store's mechanics for one location through the access held open
    // on its root; the drive and the access must outlive it.
    class Access {
    public:
        Access(const RecordConfigurationFile& file, LibraryLocation location, const CloudDrive& drive,
            const RootAccess& root);
        Access(const RecordConfigurationFile& file, LibraryLocation location, const CloudDrive&& drive,
            const RootAccess& root)
            = delete;

        const LibraryLocation& location() const { return m_location; }
        QString filePath() const;

        // The account is the location's, the root a folder, not a link, and
        // the one held open.
        std::expected<void, Error> checkLocation() const;
        // Whether the file is there; a link is invalidPath, a file still in
        // the cloud asks for its download and is documentNotDownloaded.
        std::expected<bool, Error> exists() const;
        // Nothing when the file does not exist.
        std::expected<std::optional<RecordConfigurationContents>, Error> read() const;
        // Writes `bytes` (as encode() makes them, laid out as the current
        // file is) when the file has `expectedRevision` (none: no file) and
        // passes `checkCurrent`, reads it back, then resolves the conflict
        // versions it had. Returns the revision written.
        std::expected<QString, Error> write(const QByteArray& bytes,
            const std::optional<QString>& expectedRevision, const CurrentCheck& checkCurrent) const;

        // A store's load: the file's configuration with its conflict
        // versions merged in by `merge(current, conflicts)`, as a snapshot
        // {configuration, revision, hasUnresolvedConflicts}; the file is
        // left as it is. Nothing when there is no file.
        template <class Snapshot, class Merge>
        std::expected<std::optional<Snapshot>, Error> loadMerged(const Merge& merge) const
        {
            using Configuration = decltype(Snapshot::configuration);
            const auto contents = read();
            if (!contents)
                return std::unexpected(contents.error());
            if (!*contents)
                return std::nullopt;
            const auto decoded = m_file.decodeAll<Configuration>(**contents);
            if (!decoded)
                return std::unexpected(decoded.error());
            const auto merged = merge(decoded->first, decoded->second);
            if (!merged)
                return std::unexpected(merged.error());
            return Snapshot { *merged, (*contents)->revision, !(*contents)->versions.empty() };
        }

        // A store's save: the validated configuration written over
        // `expectedRevision`, unless the file there is no such file.
        template <class Snapshot>
        std::expected<Snapshot, Error> saveValidated(const decltype(Snapshot::configuration)& configuration,
            const std::optional<QString>& expectedRevision) const
        {
            using Configuration = decltype(Snapshot::configuration);
            if (auto checked = checkLocation(); !checked)
                return std::unexpected(checked.error());
            const auto valid = configuration.validated();
            if (!valid)
                return std::unexpected(valid.error());
            JsonWriter::Options options;
            options.keyOrder = JsonWriter::KeyOrder::sorted;
            options.escapeSlashes = true; // the platform writer's default
            const auto json = JsonWriter::write(valid->toJson(), options);
            if (!json)
                return std::unexpected(json.error());
            const auto bytes = m_file.encode(*json);
            if (!bytes)
                return std::unexpected(bytes.error());
            const RecordConfigurationFile& file = m_file;
            const auto revision = write(*bytes, expectedRevision,
                [&file](const RecordConfigurationContents& current) -> std::expected<void, Error> {
                    if (const auto decoded = file.decodeAll<Configuration>(current); !decoded)
                        return std::unexpected(decoded.error());
                    return {};
                });
            if (!revision)
                return std::unexpected(revision.error());
            return Snapshot { *valid, *revision, false };
        }

    private:
        const RecordConfigurationFile& m_file;
        LibraryLocation m_location;
        const CloudDrive& m_drive;
        const RootAccess& m_root;
    };

private:
    QString m_filename;
    QByteArray m_prefix;
    qint64 m_sizeLimit;
};

} // namespace velmora
