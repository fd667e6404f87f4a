#pragma once

#include "VelmoraRecords/document/LibraryTypes.h"

#include "VelmoraBase/json/JsonReader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <expected>
#include <optional>
#include <variant>
#include <vector>

namespace velmora {

class RecordConfigurationFile;

// The record presentation index, ".velmora-records.md" in a library root:
// the title and date to show for each record, and the revision of the record
// file they were taken from, so a listing can show them for records not
// downloaded yet or last read at another revision. This is the file's
// content and its byte format; it is pure and usable on any thread.
struct RecordPresentationIndex {
    struct Entry {
        QUuid recordID;
        // Relative to the library root, "/"-separated.
        QString relativePath;
        QString title;
        QDateTime displayDate;
        // Lowercase hex SHA-256 of the record file the entry was made from.
        std::optional<QString> documentRevision;

        Entry() = default;
        Entry(QUuid recordID, QString relativePath, QString title, QDateTime displayDate,
            std::optional<QString> documentRevision = std::nullopt);

        bool operator==(const Entry&) const = default;

        // The summary to show: the entry's date always; the entry's title
        // when the summary is not indexed, or when both revisions are known
        // and equal; the summary's identity when it has one.
        RecordSummary presenting(
            const RecordSummary& summary, const std::optional<QString>& documentRevision) const;
    };

    static constexpr qint64 kCurrentVersion = 1;
    static constexpr qsizetype kMaximumRecordCount = 100'000;
    static constexpr qsizetype kMaximumRelativePathBytes = 4096;
    static constexpr qsizetype kMaximumTitleBytes = 16384;

    // ".velmora-records.md", the third of the library's configuration files.
    static const RecordConfigurationFile& file();

    qint64 version = kCurrentVersion;
    // In the caller's order; never sorted.
    std::vector<Entry> records;

    RecordPresentationIndex() = default;
    RecordPresentationIndex(qint64 version, std::vector<Entry> records);

    bool operator==(const RecordPresentationIndex&) const = default;

    // The index unchanged when every rule holds, else invalidDocument: the
    // version, the count, each entry's path, title, revision and date, and no
    // identity or path met twice (paths compared after NFC and case folding).
    std::expected<RecordPresentationIndex, RecordLibraryError> validated() const;

    // A "/"-separated path to a Markdown file below the root: no empty or
    // hidden piece, no backslash or control character, at most 4,096 bytes.
    static bool isValidRelativePath(QStringView path);

    // The whole file: heading, the JSON without white space and with sorted
    // keys, closing fence. Validates first; documentTooLarge above the
    // file's size limit.
    std::expected<QByteArray, RecordLibraryError> encoded() const;

    // A JSON failure is the reader's own error, every other failure
    // invalidDocument.
    using DecodeError = std::variant<RecordLibraryError, JsonReadError>;
    // Reads the file's bytes and validates what it read. Lenient where JSON
    // is: white space, key order and unknown keys do not matter.
    static std::expected<RecordPresentationIndex, DecodeError> decode(QByteArrayView bytes);
};

} // namespace velmora
