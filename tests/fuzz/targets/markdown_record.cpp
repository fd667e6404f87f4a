// A record file of the library as another editor or a drive may have left
// it: what is read lies inside the file, reads the same again, and an edit
// through the record reads back as made.

#include "fuzz/FuzzTarget.h"

#include "VelmoraRecords/document/MarkdownRecord.h"

using velmora::MarkdownRecord;
using velmora::fuzz::require;

namespace {

// An absent range passes. A range may end exactly at the text's size, so an empty one at the very
// end counts as inside.
void requireInside(const std::optional<velmora::TextRange>& range, qsizetype size, const char* what)
{
    if (range)
        require(range->location >= 0 && range->length >= 0 && range->end() <= size, what);
}

} // namespace

// The order goes from the raw text to the parsed record, then to a second parse of the same text,
// and last to an edited copy. Text that does not parse as a record is checked for its metadata
// range only.
VELMORA_FUZZ_TARGET(markdown_record)
{
    QString markdown;
    if (!velmora::fuzz::decodeUtf8(input, markdown))
        return;
    // The ID and both times are constants handed to every parse below, so when two records differ,
    // the cause is the text and not a fallback value that changed between calls.
    const QUuid fallbackID = QUuid::fromString(QStringLiteral("{6F0C8E0A-5B1D-4E59-9A51-0B3E4F2C7D11}"));
    const QDateTime createdAt(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);
    const QDateTime modifiedAt(QDate(2026, 3, 2), QTime(18, 0), Qt::UTC);

    // This runs before the parse, so the range must also hold for text that the parse then
    // refuses.
    requireInside(MarkdownRecord::metadataRange(markdown), markdown.size(), "the metadata lies in the file");
    const auto record = MarkdownRecord::parse(markdown, fallbackID, createdAt, modifiedAt);
    if (!record)
        return;
    // Since the serialized text equals the input, markdown.size() is also the right bound for the
    // title and section ranges that the record reports.
    require(record->serialized() == markdown, "a record keeps its file's text");
    requireInside(record->titleRange(), markdown.size(), "the title lies in the file");
    for (const auto section : { MarkdownRecord::Section::overview, MarkdownRecord::Section::insights,
             MarkdownRecord::Section::structured, MarkdownRecord::Section::raw })
        requireInside(record->sectionRange(section), markdown.size(), "a section lies in the file");
    require(record->rawText().size() <= markdown.size(), "the raw text is no longer than the file");
    require(record->previewSource().size() <= markdown.size(), "the preview is no longer than the file");
    require(record->contentWithoutManagedMetadata().size() <= markdown.size(),
        "the content is no longer than the file");

    // Equal text alone would not show that the parsed fields agree; this compares the whole
    // records.
    const auto again = MarkdownRecord::parse(record->serialized(), fallbackID, createdAt, modifiedAt);
    require(again && *again == *record, "a record's text reads back as the same record");

    // The edit passes the record's own title and raw text back in. The raw text must come back
    // equal to the original, while the title is compared with the edited record's, so a title that
    // updating() adjusts still passes as long as it survives the write and the read.
    const MarkdownRecord edited = record->updating(record->title(), record->rawText(), modifiedAt);
    const auto reread = MarkdownRecord::parse(edited.serialized(), fallbackID, createdAt, modifiedAt);
    require(reread.has_value(), "an edited record reads back");
    require(reread->rawText() == record->rawText(), "an edited record keeps its raw text");
    require(reread->title() == edited.title(), "an edited record keeps its title");
}
