/*
 * Merges three versions of one Markdown record in stages. Content::make first splits each version
 * into body and metadata, and comparing these settles the cases where one side has nothing to add.
 * Otherwise Structure::make cuts each version into title line, raw text and the strings around
 * them, choose picks a winner for each piece, and mergeMetadata picks the whole comment that fits
 * the winning title. The pieces are joined and parsed again, and a result that reads back with
 * another identity, title or raw text is refused.
 */
#include "VelmoraRecords/document/RecordBaseMerge.h"

#include "VelmoraRecords/document/MarkdownLineScanner.h"

#include "VelmoraBase/hash/Base64.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QTimeZone>

#include <map>

namespace velmora {
namespace {

using Error = RecordLibraryError;
using Fields = std::map<QString, QByteArray>;

template <class T> using Result = std::expected<T, Error>;

// Canonically equivalent spellings count as equal: é as one code point matches e followed by
// U+0301. A piece that differs only in this way is not treated as changed.
bool textEqual(QStringView a, QStringView b)
{
    return a == b || Normalization::canonicallyEqual(a, b);
}

bool isTitleKey(const QString& key)
{
    return key == u"titleSource" || key == u"titleSourceTitle";
}

// None means the version has no metadata comment; an empty set means it has one without title
// keys. The merge flattens both to empty when it compares titles.
std::optional<Fields> titleProvenance(const std::optional<Fields>& fields)
{
    if (!fields)
        return std::nullopt;
    Fields result;
    for (const auto& [key, value] : *fields) {
        if (isTitleKey(key))
            result.emplace(key, value);
    }
    return result;
}

// The complement of titleProvenance. The "opaque" entry of unknown metadata lands here, so it
// counts as a difference outside the title. None and an empty set stay unequal: adding a comment
// is a change even if it holds title keys alone.
std::optional<Fields> metadataOutsideTitle(const std::optional<Fields>& fields)
{
    if (!fields)
        return std::nullopt;
    Fields result;
    for (const auto& [key, value] : *fields) {
        if (!isTitleKey(key))
            result.emplace(key, value);
    }
    return result;
}

// One version taken apart into body and metadata.
struct Content {
    QString text;
    std::optional<TextRange> metadataRange; // the comment through the white space before the marker
    // Kept verbatim, so that the merged document gets the winning side's comment unchanged instead
    // of a newly written one.
    std::optional<QString> metadataText;
    std::optional<Fields> metadataFields; // "modifiedAt" is never among them
    bool hasUnknownMetadata = false;
    QByteArray bodyWithoutMetadata;

    bool sameVersion(const Content& other) const
    {
        // The body is compared byte for byte, without the canonical equivalence of textEqual. With
        // known metadata, versions that differ only in "modifiedAt" are the same version.
        return bodyWithoutMetadata == other.bodyWithoutMetadata && metadataFields == other.metadataFields;
    }

    static Result<Content> make(const MarkdownRecord& record)
    {
        // The dates are throw-away: only the identity and the errors count.
        const QDateTime placeholder = QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc());
        const auto reread = MarkdownRecord::parse(record.markdown(), record.id(), placeholder, placeholder);
        if (!reread)
            return std::unexpected(reread.error());
        // The identity read from the text must be the one the record carries.
        if (reread->id() != record.id())
            return std::unexpected(Error::conflict());

        Content content;
        content.text = record.markdown();
        const std::optional<TextRange> comment = MarkdownRecord::metadataRange(content.text);
        if (!comment) {
            // Without a comment the whole text is the body, and the range, text and fields all
            // stay none.
            content.bodyWithoutMetadata = content.text.toUtf8();
            return content;
        }
        const qsizetype marker = content.text.indexOf(MarkdownRecord::identityMarker);
        // The range runs up to the identity marker, so the white space after the comment is
        // removed, kept or swapped together with it.
        content.metadataRange = TextRange::fromBounds(comment->location, marker);
        content.metadataText = content.text.sliced(comment->location, marker - comment->location);

        const QStringView commentText = QStringView(content.text).sliced(comment->location, comment->length);
        if (!MarkdownRecord::metadata(commentText))
            return std::unexpected(Error::invalidDocument());
        const QStringView payload = commentText.sliced(MarkdownRecord::metadataPrefix.size(),
            commentText.size() - MarkdownRecord::metadataPrefix.size() - MarkdownRecord::commentClose.size());
        const std::optional<QByteArray> bytes = Base64::decode(payload);
        if (!bytes)
            return std::unexpected(Error::invalidDocument());
        const auto object = JsonReader::parse(*bytes);
        if (!object)
            return std::unexpected(Error::invalidDocument());

        static const QStringList known { QStringLiteral("version"), QStringLiteral("createdAt"),
            QStringLiteral("modifiedAt"), QStringLiteral("isManualNote"), QStringLiteral("titleSource"),
            QStringLiteral("titleSourceTitle") };
        Fields fields;
        for (auto member = object->object().begin(); member != object->object().end(); ++member) {
            // One unknown key makes the whole comment the only entry, dropping the fields gathered
            // so far. That entry includes "modifiedAt", so two such versions match only when their
            // comments are identical.
            if (!known.contains(member.key())) {
                // Metadata this version does not know is one opaque unit.
                content.metadataFields = Fields { { QStringLiteral("opaque"), commentText.toUtf8() } };
                content.hasUnknownMetadata = true;
                break;
            }
            // Left out because a new save time alone must not count as a change on either side.
            if (member.key() == u"modifiedAt")
                continue;
            JsonWriter::Options options;
            options.keyOrder = JsonWriter::KeyOrder::sorted;
            // Values are written again with sorted keys, so the byte comparison of fields does not
            // depend on how each file ordered or spaced its JSON.
            const auto written = JsonWriter::write(JsonValue::fromQJsonValue(member.value()), options);
            if (!written)
                return std::unexpected(Error::invalidDocument());
            fields.emplace(member.key(), *written);
        }
        if (!content.hasUnknownMetadata)
            content.metadataFields = std::move(fields);
        // The removal works on a copy: content.text must stay whole, since metadataRange and the
        // offsets in Structure::make refer to it.
        content.bodyWithoutMetadata
            = QString(content.text)
                  .remove(content.metadataRange->location, content.metadataRange->length)
                  .toUtf8();
        return content;
    }
};

// The document around the title line and the raw text.
struct Envelope {
    // These four strings hold everything that is neither title line, raw text nor metadata. The
    // heading of the raw text is in beforeRaw, and the identity marker opens suffix.
    QString beforeTitle;
    QString beforeRaw;
    QString afterRaw;
    QString suffix;

    bool operator==(const Envelope& other) const
    {
        return textEqual(beforeTitle, other.beforeTitle) && textEqual(beforeRaw, other.beforeRaw)
            && textEqual(afterRaw, other.afterRaw) && textEqual(suffix, other.suffix);
    }
};

// In document order the pieces are beforeTitle, title, beforeRaw, raw, afterRaw, the metadata text
// and suffix. They cover the text without gap or overlap, which merge relies on when it joins
// pieces from different versions.
struct Structure {
    QString title; // the whole line, "# " included
    QString raw;
    Envelope envelope;

    static Result<Structure> make(const MarkdownRecord& record, const Content& content)
    {
        const QString& text = content.text;
        const qsizetype marker = text.indexOf(MarkdownRecord::identityMarker);
        if (marker < 0)
            return std::unexpected(Error::conflict());
        const qsizetype headEnd = content.metadataRange ? content.metadataRange->location : marker;
        const qsizetype tailStart = content.metadataRange ? content.metadataRange->end() : marker;
        if (headEnd == 0)
            return std::unexpected(Error::conflict());

        // Stricter fences than the record's own reading: anything a reader
        // could take either way makes the document ambiguous.
        const QStringView head = QStringView(text).first(headEnd);
        // The head starts at offset 0 of the text, so ranges found by the scanner can be used on
        // the full text directly.
        const MarkdownLineScanner scanner(head);
        std::optional<MarkdownLineScanner::FenceRun> fence;
        std::optional<TextRange> titleLine;
        std::optional<MarkdownLineScanner::Line> rawHeading;
        for (const MarkdownLineScanner::Line& line : scanner.lines()) {
            const QStringView content = scanner.content(line);
            if (const auto run = MarkdownLineScanner::fenceRun(content)) {
                if (run->length < 3)
                    continue;
                if (!fence) {
                    fence = run;
                    continue;
                }
                // A fence closes only with the same character, at least the opening length and
                // nothing but white space after it. Any other run of three or more inside an open
                // fence refuses the document: after an opening run of four backticks, a line with
                // three is a conflict.
                if (run->character == fence->character && run->length >= fence->length
                    && run->onlyWhitespaceAfter) {
                    fence.reset();
                    continue;
                }
                return std::unexpected(Error::conflict());
            }
            // Lines inside a fence are never taken as the title or the raw heading.
            if (fence)
                continue;
            // The first such line wins and later ones are passed over. It has to stand before the
            // raw heading, where the loop ends.
            if (!titleLine && content.startsWith(u"# ")) {
                titleLine = line.range();
                continue;
            }
            if (content.startsWith(u"## ")) {
                const QString heading = TextTrimming::trimmedWhitespacesAndNewlines(content.sliced(3));
                if (heading == u"原文" || heading == u"Transcript" || heading == u"合并段落") {
                    rawHeading = line;
                    // Scanning stops at the first raw heading, so headings and fences within the
                    // raw text itself have no influence.
                    break;
                }
            }
        }
        if (!rawHeading || !titleLine)
            return std::unexpected(Error::conflict());

        // One line end after the heading's own is skipped as the blank line. In "## Transcript",
        // line feed, line feed, "Hi", the heading fills offsets 0 to 12, the next line starts at
        // 14 and the raw text at 15. A heading without a line end puts the start at the end of the
        // head, so the raw text is empty.
        qsizetype rawStart = rawHeading->endingLength > 0 ? rawHeading->next() : headEnd;
        rawStart += MarkdownLineScanner::lineEndAt(head, rawStart);
        // Line ends cut off here are not lost; they go into afterRaw.
        const qsizetype rawEnd = MarkdownLineScanner::endBeforeLineEnds(head, rawStart, headEnd, 2);

        Structure structure;
        structure.title = text.sliced(titleLine->location, titleLine->length);
        structure.raw = text.sliced(rawStart, rawEnd - rawStart);
        // The record's own reading and this one must agree, or neither is trusted.
        if (!textEqual(structure.title,
                QStringLiteral("# ") + record.displayTitle(MarkdownRecord::untitledTitle.toString()))
            || !textEqual(structure.raw, record.rawText()))
            return std::unexpected(Error::conflict());
        structure.envelope.beforeTitle = text.first(titleLine->location);
        structure.envelope.beforeRaw = text.sliced(titleLine->end(), rawStart - titleLine->end());
        structure.envelope.afterRaw = text.sliced(rawEnd, headEnd - rawEnd);
        structure.envelope.suffix = text.sliced(tailStart);
        return structure;
    }
};

// Title line and provenance are chosen as one unit, so a winning title can't be paired with the
// other side's provenance. If local rewords the line while current changes only "titleSource",
// both have changed the unit and the merge refuses.
struct TitleIdentity {
    QString line;
    Fields provenance;

    bool operator==(const TitleIdentity& other) const
    {
        return textEqual(line, other.line) && provenance == other.provenance;
    }
};

// The three-way rule for one piece. With base A, local B and current A the result is B; with A, A,
// C it is C; with A, B, B it is B; with A, B, C it is a conflict.
template <class T> Result<T> choose(const T& base, const T& local, const T& current)
{
    // When both sides agree, current is returned, so the spelling in the file stays where the two
    // are only canonically equal.
    if (local == current || local == base)
        return current;
    if (current == base)
        return local;
    return std::unexpected(Error::conflict());
}

// Wraps the raw text so that choose compares it with textEqual instead of the plain equality of
// QString.
struct RawText {
    QString text;
    bool operator==(const RawText& other) const { return textEqual(text, other.text); }
};

// Takes one side's comment whole and never mixes fields of two. The title argument is the
// provenance that already won in choose. Success can carry none, which means that the merged
// document gets no comment.
Result<std::optional<QString>> mergeMetadata(
    const Content& base, const Content& local, const Content& current, const Fields& title)
{
    const auto& b = base.metadataFields;
    const auto& l = local.metadataFields;
    const auto& c = current.metadataFields;
    // The fields can be equal while the texts differ in "modifiedAt"; local's text is then the one
    // kept.
    if (l == c)
        return local.metadataText;
    if (l == b)
        return current.metadataText;
    if (c == b)
        return local.metadataText;
    // Both sides have changed the metadata here, and an opaque comment can't be divided into title
    // and other fields to see whether the changes are compatible.
    if (local.hasUnknownMetadata || current.hasUnknownMetadata)
        return std::unexpected(Error::conflict());
    const std::optional<Fields> localOutside = metadataOutsideTitle(l);
    const std::optional<Fields> currentOutside = metadataOutsideTitle(c);
    if (!localOutside || !currentOutside || *localOutside != *currentOutside)
        return std::unexpected(Error::conflict());
    // Only the provenance differs: the whole comment of the side whose title won.
    if (titleProvenance(l).value_or(Fields {}) == title)
        return local.metadataText;
    if (titleProvenance(c).value_or(Fields {}) == title)
        return current.metadataText;
    return std::unexpected(Error::conflict());
}

} // namespace

std::expected<MarkdownRecord, RecordLibraryError> RecordBaseMerge::merge(
    const MarkdownRecord& base, const MarkdownRecord& local, const MarkdownRecord& current)
{
    if (base.id() != local.id() || base.id() != current.id())
        return std::unexpected(Error::conflict());
    // A plain file that changed on disk is never merged.
    if (!(base.hasIdentityMarker() && current.hasIdentityMarker())
        && !textEqual(current.markdown(), base.markdown()))
        return std::unexpected(Error::conflict());

    // All three versions are read before any shortcut, so an unreadable one gives its error even
    // where the other two would settle the result.
    const auto baseContent = Content::make(base);
    if (!baseContent)
        return std::unexpected(baseContent.error());
    const auto localContent = Content::make(local);
    if (!localContent)
        return std::unexpected(localContent.error());
    const auto currentContent = Content::make(current);
    if (!currentContent)
        return std::unexpected(currentContent.error());

    // Local adds nothing to base or to current, so the file as it stands is the answer.
    if (localContent->sameVersion(*baseContent) || localContent->sameVersion(*currentContent))
        return current;
    // This has to come before the next shortcut, which would return local and with it a changed or
    // dropped comment that this version could not interpret.
    if (baseContent->hasUnknownMetadata && localContent->metadataFields != baseContent->metadataFields)
        return std::unexpected(Error::conflict());
    // Only local has changed, so it is returned as it is. This also covers a plain file without an
    // identity marker.
    if (currentContent->sameVersion(*baseContent))
        return local;
    // From here on the text is cut at the identity marker, so all three versions need one.
    if (!base.hasIdentityMarker() || !local.hasIdentityMarker() || !current.hasIdentityMarker())
        return std::unexpected(Error::conflict());

    const auto baseStructure = Structure::make(base, *baseContent);
    if (!baseStructure)
        return std::unexpected(baseStructure.error());
    const auto localStructure = Structure::make(local, *localContent);
    if (!localStructure)
        return std::unexpected(localStructure.error());
    const auto currentStructure = Structure::make(current, *currentContent);
    if (!currentStructure)
        return std::unexpected(currentStructure.error());

    const std::optional<Fields> baseOutside = metadataOutsideTitle(baseContent->metadataFields);
    const std::optional<Fields> localOutside = metadataOutsideTitle(localContent->metadataFields);
    const std::optional<Fields> currentOutside = metadataOutsideTitle(currentContent->metadataFields);
    // Covers a base without metadata to which both sides added the same fields outside the title.
    // Neither side equals base then, yet they don't contradict each other.
    const bool agree = !baseContent->metadataFields && localOutside == currentOutside;

    // A side that left the raw text alone must also have left its
    // surroundings alone when the other side changed it.
    if (!textEqual(localStructure->raw, baseStructure->raw)
        && (!(currentStructure->envelope == baseStructure->envelope)
            || !(agree || currentOutside == baseOutside)))
        return std::unexpected(Error::conflict());
    if (!textEqual(currentStructure->raw, baseStructure->raw)
        && (!(localStructure->envelope == baseStructure->envelope)
            || !(agree || localOutside == baseOutside)))
        return std::unexpected(Error::conflict());

    const auto titleOf = [](const Structure& structure, const Content& content) {
        return TitleIdentity { structure.title, titleProvenance(content.metadataFields).value_or(Fields {}) };
    };
    const auto title = choose(titleOf(*baseStructure, *baseContent), titleOf(*localStructure, *localContent),
        titleOf(*currentStructure, *currentContent));
    if (!title)
        return std::unexpected(title.error());
    const auto raw = choose(
        RawText { baseStructure->raw }, RawText { localStructure->raw }, RawText { currentStructure->raw });
    if (!raw)
        return std::unexpected(raw.error());
    const auto envelope
        = choose(baseStructure->envelope, localStructure->envelope, currentStructure->envelope);
    if (!envelope)
        return std::unexpected(envelope.error());
    // Must follow the choice of the title, whose provenance decides between two comments that
    // differ only there.
    const auto metadata = mergeMetadata(*baseContent, *localContent, *currentContent, title->provenance);
    if (!metadata)
        return std::unexpected(metadata.error());

    // Joins the pieces in the order in which Structure::make cut them. The metadata text brings
    // its own trailing white space, so nothing is inserted between pieces.
    const QString merged = envelope->beforeTitle + title->line + envelope->beforeRaw + raw->text
        + envelope->afterRaw + metadata->value_or(QString()) + envelope->suffix;
    // The creation date comes from the file as it is now, the change date from the editor's
    // record.
    const auto result = MarkdownRecord::parse(merged, base.id(), current.createdAt(), local.modifiedAt());
    if (!result)
        return std::unexpected(result.error());
    // Pieces that were each read correctly in their own version could read differently once
    // joined, so identity, raw text and title are compared with what was chosen.
    if (result->id() != base.id() || !textEqual(result->rawText(), raw->text)
        || !textEqual(QStringLiteral("# ") + result->displayTitle(MarkdownRecord::untitledTitle.toString()),
            title->line))
        return std::unexpected(Error::conflict());
    return *result;
}

} // namespace velmora
