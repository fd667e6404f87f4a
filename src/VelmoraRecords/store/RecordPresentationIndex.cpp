/*
 * Checks, writes and parses the index of titles and dates shown for records. The rules in
 * validated() guard both directions: encoded() applies them before it builds JSON and decode()
 * applies them to what it parsed, so neither hands out an index that breaks them. The shared file
 * description wraps the JSON on the way out and unwraps it on the way in. Entry::presenting()
 * stands apart from that path and lays one entry over a summary for display.
 */
#include "VelmoraRecords/store/RecordPresentationIndex.h"

#include "VelmoraRecords/store/RecordConfigurationFile.h"

#include "VelmoraBase/dates/EpochTime.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <algorithm>
#include <set>

namespace velmora {

namespace {

// Uppercase digits fail because presenting() compares revisions as plain strings, where two
// spellings of one digest would not match.
bool isRevisionText(const QString& text)
{
    if (text.size() != 64)
        return false;
    return std::ranges::all_of(
        text, [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

// Two paths that differ only in composition or letter case name one file on
// the file systems the library syncs through.
QString pathKey(const QString& relativePath)
{
    // "Trips/CAFÉ.md" and "trips/café.md" share a key, even if one spells the accent as a separate
    // mark. The key serves comparison only; the entry keeps its path as given.
    return TextFolding::folded(Normalization::nfc(relativePath), FoldOption::caseFold | FoldOption::composed);
}

bool isValidEntry(const RecordPresentationIndex::Entry& entry)
{
    if (!RecordPresentationIndex::isValidRelativePath(entry.relativePath))
        return false;
    // The limit counts UTF-8 bytes, not characters: 16,384 ASCII letters just fit, but only 8,192
    // of "é", which takes two bytes.
    if (TextTrimming::isBlank(entry.title) || entry.title.contains(QChar(u'\0'))
        || entry.title.toUtf8().size() > RecordPresentationIndex::kMaximumTitleBytes)
        return false;
    // A missing revision is allowed; such an entry never counts as the same revision in
    // presenting().
    if (entry.documentRevision && !isRevisionText(*entry.documentRevision))
        return false;
    return entry.displayDate.isValid();
}

JsonValue entryJson(const RecordPresentationIndex::Entry& entry)
{
    JsonObject object {
        { QStringLiteral("displayDate"), EpochTime::secondsSinceReferenceDate(entry.displayDate) },
        { QStringLiteral("recordID"), UuidText::format(entry.recordID) },
        { QStringLiteral("relativePath"), entry.relativePath },
        { QStringLiteral("title"), entry.title },
    };
    // Without a revision the key is left out instead of written as null, and readEntry() accepts
    // its absence.
    if (entry.documentRevision)
        object.insert(QStringLiteral("documentRevision"), *entry.documentRevision);
    return object;
}

// Checks only that fields are present and of the right type; paths, titles and revisions are
// judged later by validated(). The first field that fails decides the error.
JsonReadResult<RecordPresentationIndex::Entry> readEntry(const JsonReader& reader)
{
    const auto recordID = reader.required<QUuid>(u"recordID");
    if (!recordID)
        return std::unexpected(recordID.error());
    const auto relativePath = reader.required<QString>(u"relativePath");
    if (!relativePath)
        return std::unexpected(relativePath.error());
    const auto title = reader.required<QString>(u"title");
    if (!title)
        return std::unexpected(title.error());
    const auto seconds = reader.required<double>(u"displayDate");
    if (!seconds)
        return std::unexpected(seconds.error());
    // Two layers: the outer result fails on a read error, while the inner optional is empty when
    // the entry has no revision.
    const auto documentRevision = reader.optional<QString>(u"documentRevision");
    if (!documentRevision)
        return std::unexpected(documentRevision.error());
    // A number no date can hold is left invalid for validation to refuse.
    return RecordPresentationIndex::Entry(*recordID, *relativePath, *title,
        EpochTime::fromSecondsSinceReferenceDate(*seconds).value_or(QDateTime()), *documentRevision);
}

} // namespace

const RecordConfigurationFile& RecordPresentationIndex::file()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays usable.
    static const RecordConfigurationFile index(QStringLiteral(".velmora-records.md"),
        QStringLiteral("Velmora record presentation index"), kRecordMaximumByteCount);
    return index;
}

RecordPresentationIndex::Entry::Entry(QUuid recordID, QString relativePath, QString title,
    QDateTime displayDate, std::optional<QString> documentRevision)
    : recordID(recordID)
    , relativePath(std::move(relativePath))
    , title(std::move(title))
    , displayDate(std::move(displayDate))
    , documentRevision(std::move(documentRevision))
{
}

RecordSummary RecordPresentationIndex::Entry::presenting(
    const RecordSummary& summary, const std::optional<QString>& currentRevision) const
{
    RecordSummary shown = summary;
    if (!shown.recordID)
        shown.recordID = recordID;
    // An indexed record shows the title it was read with unless the entry was
    // made from the very bytes the caller knows.
    const bool sameRevision = documentRevision && currentRevision && *documentRevision == *currentRevision;
    // An indexed summary keeps its own title when either revision is unknown, since a missing
    // revision makes sameRevision false.
    if (!summary.isIndexed || sameRevision)
        shown.title = title;
    // Not tied to the title's condition, so the result can pair the summary's title with the
    // entry's date.
    shown.modifiedAt = displayDate;
    return shown;
}

RecordPresentationIndex::RecordPresentationIndex(qint64 version, std::vector<Entry> records)
    : version(version), records(std::move(records))
{
}

std::expected<RecordPresentationIndex, RecordLibraryError> RecordPresentationIndex::validated() const
{
    // Older and newer versions are refused alike. Exactly 100,000 records pass, and a larger index
    // is turned away before any entry is examined.
    if (version != kCurrentVersion || qsizetype(records.size()) > kMaximumRecordCount)
        return std::unexpected(RecordLibraryError::invalidDocument());
    std::set<QUuid> identities;
    std::set<QString> pathKeys;
    // insert() reports false for a value already in the set, so the second entry with the same
    // identity or path key fails the whole index.
    for (const Entry& entry : records) {
        if (!isValidEntry(entry) || !identities.insert(entry.recordID).second
            || !pathKeys.insert(pathKey(entry.relativePath)).second)
            return std::unexpected(RecordLibraryError::invalidDocument());
    }
    return *this;
}

bool RecordPresentationIndex::isValidRelativePath(QStringView path)
{
    if (path.isEmpty() || path.toUtf8().size() > kMaximumRelativePathBytes || path.startsWith(u'/'))
        return false;
    // Works on whole code points, so characters outside the 16-bit range are not judged by their
    // surrogate halves. Format characters are refused too, as they are invisible and could make
    // two different paths look alike.
    if (UnicodeProperties::containsScalar(path, [](char32_t c) {
            return c == U'\\' || UnicodeProperties::isControl(c) || UnicodeProperties::isFormat(c);
        }))
        return false;
    const QList<QStringView> pieces = path.split(u'/');
    for (QStringView piece : pieces) {
        // The empty test catches "a//b.md" and a trailing slash; the dot test catches hidden names
        // as well as "." and "..", so a path cannot climb out of the root.
        if (piece.isEmpty() || piece.startsWith(u'.'))
            return false;
    }
    const QStringView last = pieces.last();
    const qsizetype dot = last.lastIndexOf(u'.');
    // "a/Note.MD" passes and "note.md.txt" fails. No piece starts with a dot here, so a name
    // always precedes the extension.
    return dot >= 0 && last.sliced(dot + 1).toString().toLower() == u"md";
}

std::expected<QByteArray, RecordLibraryError> RecordPresentationIndex::encoded() const
{
    // Checked before any writing, so an index that decode() would refuse on its rules is never
    // encoded.
    const auto valid = validated();
    if (!valid)
        return std::unexpected(valid.error());
    JsonArray entries;
    entries.reserve(records.size());
    for (const Entry& entry : records)
        entries.push_back(entryJson(entry));
    const JsonObject document {
        { QStringLiteral("records"), std::move(entries) },
        { QStringLiteral("version"), version },
    };
    // Valid entries hold only finite numbers, so writing cannot fail.
    const auto json = JsonWriter::write(document,
        { .layout = JsonWriter::Layout::compact,
            .keyOrder = JsonWriter::KeyOrder::sorted,
            .escapeSlashes = true });
    if (!json)
        return std::unexpected(RecordLibraryError::invalidDocument());
    // The size limit concerns the whole file, so it can be applied only once the JSON is complete.
    return file().encode(*json);
}

std::expected<RecordPresentationIndex, RecordPresentationIndex::DecodeError> RecordPresentationIndex::decode(
    QByteArrayView bytes)
{
    const auto json = file().jsonText(bytes);
    if (!json)
        return std::unexpected(DecodeError(json.error()));
    const auto reader = JsonReader::parse(*json);
    if (!reader)
        return std::unexpected(DecodeError(reader.error()));
    const auto version = reader->required<qint64>(u"version");
    if (!version)
        return std::unexpected(DecodeError(version.error()));
    const auto entries = reader->required<QList<JsonReader>>(u"records");
    if (!entries)
        return std::unexpected(DecodeError(entries.error()));
    // The version is taken as read; validated() below refuses an unsupported one.
    RecordPresentationIndex index(*version, {});
    index.records.reserve(entries->size());
    for (const JsonReader& entryReader : *entries) {
        auto entry = readEntry(entryReader);
        if (!entry)
            return std::unexpected(DecodeError(entry.error()));
        index.records.push_back(std::move(*entry));
    }
    // Only the outcome matters here: validated() returns an unchanged copy, so the index already
    // built is returned.
    const auto valid = index.validated();
    if (!valid)
        return std::unexpected(DecodeError(valid.error()));
    return index;
}

} // namespace velmora
