#pragma once

#include "VelmoraBase/files/FileError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <expected>
#include <vector>

namespace velmora {

struct JsonLinesRecord {
    QByteArray line; // as stored, without the line break
    QJsonObject object;

    bool operator==(const JsonLinesRecord&) const = default;
};

struct JsonLinesContent {
    std::vector<JsonLinesRecord> records;
    // The last line was cut short by a crash (no line break, or not valid
    // JSON) and was left out.
    bool droppedTornTail = false;
    // Lines before the last that were not a JSON object (a torn line that a
    // later append followed); left out as well. Blank lines are not counted.
    int skippedInvalidLines = 0;

    bool operator==(const JsonLinesContent&) const = default;
};

// An append-only file of JSON objects, one per line. Appends add one
// complete line in one write; a reader after a crash keeps every complete
// record and drops what a torn last write left.
class JsonLinesFile {
public:
    // `line` is one compact JSON text without line breaks. The file is
    // created 0600 when missing. With `sync` the record is on disk before
    // this returns (and a newly created file's name too).
    static std::expected<void, FileError> append(const QString& path, QByteArrayView line, bool sync = false);
    static std::expected<void, FileError> append(
        const QString& path, const QJsonObject& record, bool sync = false);

    static std::expected<JsonLinesContent, FileError> read(const QString& path);
    static JsonLinesContent parse(QByteArrayView bytes);
};

} // namespace velmora
