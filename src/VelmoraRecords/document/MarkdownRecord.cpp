/*
 * Reads, builds and edits records kept as one Markdown text: a title line, level-2 sections, then
 * a Base64 metadata comment and an identity comment. Parsing checks the two comments and fills the
 * fields, while the section readers search the text anew at each call, so an edit leaves no stale
 * offset behind. Edits work on a copy, change raw text and title first and write the metadata
 * comment last. The identity marker anchors the layout: the metadata comment is looked for right
 * before it, and text after its line counts as appended raw text.
 */
#include "VelmoraRecords/document/MarkdownRecord.h"

#include "VelmoraRecords/document/MarkdownLineScanner.h"

#include "VelmoraBase/dates/EpochTime.h"
#include "VelmoraBase/hash/Base64.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <cmath>

namespace velmora {
namespace {

using Section = MarkdownRecord::Section;

// Wider than the scanner's line ends: vertical tab, form feed, a lone "\r", U+0085, U+2028 and
// U+2029 count too. safeTitle and displayTitle share this set, so a title written by one is not
// cut short by the other.
bool isNewlineCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The pieces are views into the text and must not outlive it. A break character cuts by itself, so
// "a\r\nb" gives "a", an empty piece and "b"; an empty text gives one empty piece.
QList<QStringView> splitAtNewlines(QStringView text)
{
    QList<QStringView> pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isNewlineCharacter(text[i])) {
            pieces.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    pieces.append(text.sliced(start));
    return pieces;
}

// Matches the whole heading, with case: "summary" is no section. An unknown heading gives none,
// yet sectionHeadings keeps it, as it ends the section before it.
std::optional<Section> sectionNamed(const QString& heading, bool hasIdentityMarker)
{
    // Built once; a function-local static is initialised thread-safely.
    static const QHash<QString, Section> names {
        { QStringLiteral("总览"), Section::overview },
        { QStringLiteral("總覽"), Section::overview },
        { QStringLiteral("Summary"), Section::overview },
        { QStringLiteral("观点"), Section::insights },
        { QStringLiteral("觀點"), Section::insights },
        { QStringLiteral("Insights"), Section::insights },
        { QStringLiteral("整理稿"), Section::structured },
        { QStringLiteral("Draft"), Section::structured },
        { QStringLiteral("原文"), Section::raw },
        { QStringLiteral("Transcript"), Section::raw },
    };
    if (const auto found = names.constFind(heading); found != names.cend())
        return *found;
    // Merged day files name their raw section so; in a plain Markdown
    // file it is just a heading.
    if (hasIdentityMarker && heading == u"合并段落")
        return Section::raw;
    return std::nullopt;
}

QString identityComment(const QUuid& id)
{
    return MarkdownRecord::identityMarker.toString() + UuidText::format(id)
        + MarkdownRecord::commentClose.toString();
}

// Counted without converting: a text near the limit is 20 MB.
qint64 utf8Length(QStringView text)
{
    // UTF-16 units are weighed by their UTF-8 size, as the limit is in bytes: "aé原" has three
    // units and counts 1 + 2 + 3 = 6.
    qint64 length = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80)
            length += 1;
        else if (u < 0x800)
            length += 2;
        else if (QChar::isHighSurrogate(u) && i + 1 < text.size()
            && QChar::isLowSurrogate(text[i + 1].unicode())) {
            length += 4;
            ++i;
        } else
            length += 3; // a lone surrogate is written as U+FFFD
    }
    return length;
}

// The exact comparison comes first and spares the canonical one when the texts are identical.
// Updates use this test to leave raw text as it is stored when the new text differs just in
// canonical form.
bool textEqual(QStringView a, QStringView b)
{
    return a == b || Normalization::canonicallyEqual(a, b);
}

} // namespace

// These texts go into the metadata JSON and titleSourceFromString reads them back, so changing one
// alters how stored records are read.
QString MarkdownRecord::toString(TitleSource source)
{
    switch (source) {
    case TitleSource::system:
        return QStringLiteral("system");
    case TitleSource::user:
        return QStringLiteral("user");
    case TitleSource::ai:
        return QStringLiteral("ai");
    }
    return {};
}

std::optional<MarkdownRecord::TitleSource> MarkdownRecord::titleSourceFromString(const QString& raw)
{
    // Goes through toString so that the two directions cannot differ; a new source has to join
    // this list as well as the switch.
    for (TitleSource source : { TitleSource::system, TitleSource::user, TitleSource::ai }) {
        if (raw == toString(source))
            return source;
    }
    return std::nullopt;
}

// Without a source the title text is dropped here. metadata() sets the fields one by one instead
// and so keeps a stored text.
MarkdownRecord::RecordMetadata::RecordMetadata(QDateTime createdAt, QDateTime modifiedAt, bool isManualNote,
    std::optional<TitleSource> titleSource, std::optional<QString> titleSourceTitle)
    : createdAt(std::move(createdAt))
    , modifiedAt(std::move(modifiedAt))
    , isManualNote(isManualNote)
    , titleSource(titleSource)
    , titleSourceTitle(titleSource ? std::move(titleSourceTitle) : std::nullopt)
{
}

MarkdownRecord::MarkdownRecord(const QUuid& id, const QString& title, const QString& rawText,
    const QDateTime& createdAt, const QDateTime& modifiedAt, bool isManualNote,
    std::optional<TitleSource> titleSource)
    : m_id(id)
    , m_createdAt(createdAt)
    , m_modifiedAt(modifiedAt)
    , m_isManualNote(isManualNote)
    , m_titleSource(titleSource)
{
    // The cleaned title goes into both the heading and the metadata. parse compares the two, and a
    // difference would turn the title's source into user.
    const QString safe = safeTitle(title);
    // The blank line after the raw heading and the two line ends after the text are the ones
    // rangeOf takes off again, so a raw text "Hi" reads back as "Hi".
    m_markdown = QStringLiteral("# ") + safe + QStringLiteral("\n\n## 原文\n\n") + rawText
        + QStringLiteral("\n\n")
        + metadataLine(createdAt, modifiedAt, isManualNote, titleSource,
            titleSource ? std::optional<QString>(safe) : std::nullopt)
        + u'\n' + identityComment(id) + u'\n';
}

QString MarkdownRecord::metadataLine(const QDateTime& createdAt, const QDateTime& modifiedAt,
    bool isManualNote, std::optional<TitleSource> titleSource, const std::optional<QString>& titleSourceTitle)
{
    // metadata() requires version 1 and the three fields after it, so a change here needs the
    // matching change there.
    JsonObject object {
        { QStringLiteral("version"), 1 },
        { QStringLiteral("createdAt"), double(EpochTime::millisecondsSince1970(createdAt)) },
        { QStringLiteral("modifiedAt"), double(EpochTime::millisecondsSince1970(modifiedAt)) },
        { QStringLiteral("isManualNote"), isManualNote },
    };
    if (titleSource) {
        object.insert(QStringLiteral("titleSource"), toString(*titleSource));
        if (titleSourceTitle)
            object.insert(QStringLiteral("titleSourceTitle"), *titleSourceTitle);
    }
    JsonWriter::Options options;
    // Sorted keys give the same text for the same values, so rewriting unchanged metadata does not
    // alter the file's content.
    options.keyOrder = JsonWriter::KeyOrder::sorted;
    // Base64 has no ">", so a title that holds "-->" cannot close the comment early.
    const auto json = JsonWriter::write(JsonValue(std::move(object)), options);
    // An unwritable value leaves the comment empty, which reads back invalid.
    const QString payload = json ? Base64::encodeToString(*json) : QString();
    return metadataPrefix.toString() + payload + commentClose.toString();
}

std::optional<MarkdownRecord::RecordMetadata> MarkdownRecord::metadata(QStringView comment)
{
    // The length test guards the slice below, whose length would be negative if the prefix and the
    // close shared characters.
    if (!comment.startsWith(metadataPrefix) || !comment.endsWith(commentClose) || comment.contains(u'\n')
        || comment.size() < metadataPrefix.size() + commentClose.size())
        return std::nullopt;
    const QStringView payload
        = comment.sliced(metadataPrefix.size(), comment.size() - metadataPrefix.size() - commentClose.size());
    const std::optional<QByteArray> bytes = Base64::decode(payload);
    if (!bytes)
        return std::nullopt;
    const auto reader = JsonReader::parse(*bytes);
    if (!reader)
        return std::nullopt;
    const auto version = reader->required<int>(u"version");
    const auto created = reader->required<double>(u"createdAt");
    const auto modified = reader->required<double>(u"modifiedAt");
    const auto manual = reader->required<bool>(u"isManualNote");
    // For the two title fields the outer test below catches a failed read; the inner optional may
    // stay empty, as metadataLine leaves both out when there is no source.
    const auto source = reader->optionalEnum(u"titleSource", titleSourceFromString);
    const auto sourceTitle = reader->optional<QString>(u"titleSourceTitle");
    if (!version || !created || !modified || !manual || !source || !sourceTitle || *version != 1
        || !std::isfinite(*created) || !std::isfinite(*modified))
        return std::nullopt;
    const std::optional<QDateTime> createdAt = EpochTime::fromMillisecondsSince1970(*created);
    const std::optional<QDateTime> modifiedAt = EpochTime::fromMillisecondsSince1970(*modified);
    if (!createdAt || !modifiedAt)
        return std::nullopt;
    RecordMetadata result;
    result.createdAt = *createdAt;
    result.modifiedAt = *modifiedAt;
    result.isManualNote = *manual;
    // Read as stored: a title text without a source is kept, and ignored.
    result.titleSource = *source;
    result.titleSourceTitle = *sourceTitle;
    return result;
}

// Without an identity marker there is no managed metadata. The last prefix before the first marker
// is taken, so a similar comment quoted earlier in the body stays content; if that last one does
// not fit, no earlier one is tried.
std::optional<TextRange> MarkdownRecord::metadataRange(QStringView markdown)
{
    const qsizetype marker = markdown.indexOf(identityMarker);
    if (marker < 0)
        return std::nullopt;
    const QStringView before = markdown.first(marker);
    const qsizetype prefix = before.lastIndexOf(metadataPrefix);
    if (prefix < 0)
        return std::nullopt;
    // Searched in the text before the marker, so an unclosed comment cannot borrow the close of
    // the identity comment.
    const qsizetype close = before.indexOf(commentClose, prefix + metadataPrefix.size());
    if (close < 0)
        return std::nullopt;
    const qsizetype end = close + commentClose.size();
    // Blank space may lie between the two comments; other text there leaves the metadata comment a
    // part of the body.
    if (!TextTrimming::isBlank(before.sliced(end)))
        return std::nullopt;
    // A lone CR ends a line here as it does before the identity marker, where
    // an edit puts the comment.
    if (prefix > 0 && markdown[prefix - 1] != u'\n' && markdown[prefix - 1] != u'\r')
        return std::nullopt;
    return TextRange::fromBounds(prefix, end);
}

// Gives the span from the first non-blank line after the marker's line to the last, with the blank
// lines between them. In "M\n\nfoo\n\nbar\n" with the marker at 0, the range runs from 3 to 11,
// which is "foo\n\nbar".
std::optional<TextRange> MarkdownRecord::appendedTextRange(QStringView markdown, qsizetype markerLine)
{
    qsizetype start = markdown.indexOf(u'\n', markerLine);
    if (start < 0)
        return std::nullopt;
    std::optional<qsizetype> first;
    qsizetype last = 0;
    while (start < markdown.size()) {
        // start stands on a "\n" here, at first the one that ends the marker's line, and steps to
        // the first character of the next line.
        ++start;
        const qsizetype next = markdown.indexOf(u'\n', start);
        qsizetype end = next < 0 ? markdown.size() : next;
        if (next >= 0 && end > start && markdown[end - 1] == u'\r')
            --end;
        if (!TextTrimming::isBlank(markdown.sliced(start, end - start))) {
            if (!first)
                first = start;
            last = end;
        }
        if (next < 0)
            break;
        start = next;
    }
    if (!first)
        return std::nullopt;
    return TextRange::fromBounds(*first, last);
}

std::expected<MarkdownRecord, RecordLibraryError> MarkdownRecord::parse(
    const QString& markdown, const QUuid& fallbackID, const QDateTime& createdAt, const QDateTime& modifiedAt)
{
    // Before any search: an oversized text is never looked into.
    if (utf8Length(markdown) > maximumByteCount)
        return std::unexpected(RecordLibraryError::documentTooLarge());

    MarkdownRecord record;
    // A plain Markdown file without a marker keeps this id and the dates passed in.
    record.m_id = fallbackID;
    // With two markers neither the identity nor the end of the body would be clear, since the
    // searches below take the first one they find.
    const qsizetype markers = markdown.count(identityMarker);
    if (markers > 1)
        return std::unexpected(RecordLibraryError::invalidDocument());
    if (markers == 1) {
        const qsizetype marker = markdown.indexOf(identityMarker);
        const qsizetype idStart = marker + identityMarker.size();
        const qsizetype close = markdown.indexOf(commentClose, idStart);
        if (close < 0)
            return std::unexpected(RecordLibraryError::invalidDocument());
        const std::optional<QUuid> id
            = UuidText::parse(QStringView(markdown).sliced(idStart, close - idStart));
        const bool lineStart = marker == 0 || markdown[marker - 1] == u'\n' || markdown[marker - 1] == u'\r';
        // The comment ends its line; lines after it are appended text.
        const qsizetype lineRestStart = close + commentClose.size();
        const qsizetype lineEnd = markdown.indexOf(u'\n', lineRestStart);
        const QStringView lineRest = QStringView(markdown).sliced(
            lineRestStart, (lineEnd < 0 ? markdown.size() : lineEnd) - lineRestStart);
        // A marker that is present but malformed refuses the document. Falling back to fallbackID
        // would give the record a second identity.
        if (!id || !lineStart || !TextTrimming::isBlank(lineRest))
            return std::unexpected(RecordLibraryError::invalidDocument());
        record.m_id = *id;
    }
    record.m_markdown = markdown;
    record.m_createdAt = createdAt;
    record.m_modifiedAt = modifiedAt;

    // A text without a metadata comment keeps the dates passed in; a comment that is found but
    // unreadable refuses the document.
    if (const std::optional<TextRange> range = metadataRange(markdown)) {
        const std::optional<RecordMetadata> metadata
            = MarkdownRecord::metadata(QStringView(markdown).sliced(range->location, range->length));
        if (!metadata)
            return std::unexpected(RecordLibraryError::invalidDocument());
        record.m_createdAt = metadata->createdAt;
        record.m_modifiedAt = metadata->modifiedAt;
        record.m_isManualNote = metadata->isManualNote;
        // With the source ai and the stored title "Plan", a heading that now reads "Plan B" gives
        // user; so does a source stored without its title.
        if (metadata->titleSource) {
            // A title edited outside the system counts as the user's.
            const bool titleKept
                = metadata->titleSourceTitle && textEqual(*metadata->titleSourceTitle, record.title());
            record.m_titleSource = titleKept ? metadata->titleSource : TitleSource::user;
        }
    }
    return record;
}

// Keeps a title on one line, as a break would push the rest of it out of the heading: "A\nB"
// becomes "A B". A blank title becomes newRecordTitle.
QString MarkdownRecord::safeTitle(QStringView title)
{
    QString joined;
    const QList<QStringView> pieces = splitAtNewlines(title);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            joined += u' ';
        joined += pieces[i];
    }
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(joined);
    return trimmed.isEmpty() ? newRecordTitle.toString() : trimmed;
}

QString MarkdownRecord::displayTitle(const QString& fallback) const
{
    // The first piece between line breaks of any kind that begins with "# ",
    // a leading byte order mark left out. Scanned only as far as the title:
    // it is nearly always the first line.
    QStringView text = m_markdown;
    if (text.startsWith(QChar(0xFEFF)))
        text = text.sliced(1);
    qsizetype start = 0;
    // The end of the text counts as a break, hence the "<=", so a title on a last line without a
    // line end is found.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isNewlineCharacter(text[i]))
            continue;
        const QStringView piece = text.sliced(start, i - start);
        if (piece.startsWith(u"# "))
            return piece.sliced(2).toString();
        start = i + 1;
    }
    return fallback;
}

// The range leaves out the line end and a leading byte order mark, so replacing it keeps both.
std::optional<TextRange> MarkdownRecord::titleRange() const
{
    const MarkdownLineScanner scanner(m_markdown);
    for (const MarkdownLineScanner::Line& line : scanner.lines()) {
        if (scanner.content(line).startsWith(u"# "))
            return line.range();
    }
    return std::nullopt;
}

// The body stops where the managed comments begin: at the metadata comment if metadataRange
// accepts it, else at the identity marker, else at the end of the text. Text appended after the
// comments is thus outside the section ranges.
qsizetype MarkdownRecord::bodyEnd() const
{
    if (const std::optional<TextRange> range = metadataRange(m_markdown))
        return range->location;
    const qsizetype marker = m_markdown.indexOf(identityMarker);
    return marker >= 0 ? marker : m_markdown.size();
}

namespace {

// Offsets count within the body. A heading with an unknown name has an empty section but still
// marks where the one before it stops.
struct Heading {
    qsizetype lineStart;
    qsizetype contentStart;
    std::optional<Section> section;
};

// The level-2 headings of a record's body, up to its raw section, which runs
// to the body's end whatever "## " lines it holds.
QList<Heading> sectionHeadings(QStringView body, bool hasMarker)
{
    QList<Heading> headings;
    const MarkdownLineScanner scanner(body);
    for (const MarkdownLineScanner::Line& line : scanner.lines()) {
        // The scanner's kinds keep "## " lines inside a fence from splitting a section; headings
        // of other levels are content.
        if (line.kind != MarkdownLineScanner::Kind::heading || line.headingLevel != 2)
            continue;
        const std::optional<Section> section = sectionNamed(scanner.headingText(line), hasMarker);
        headings.append({ line.start, line.endingLength > 0 ? line.next() : body.size(), section });
        if (section == Section::raw)
            break;
    }
    return headings;
}

// The first heading of the wanted section counts, and a section without text gives an empty range,
// not none. In "## Summary\n\nHi\n\n## Draft" the content starts at 11 and the next heading at 16;
// one line end off the front and two off the back leave 12 to 14, which is "Hi".
std::optional<TextRange> rangeOf(QStringView body, const QList<Heading>& headings, Section wanted)
{
    const qsizetype end = body.size();
    for (qsizetype i = 0; i < headings.size(); ++i) {
        if (headings[i].section != wanted)
            continue;
        qsizetype start = headings[i].contentStart;
        qsizetype stop = i + 1 < headings.size() ? headings[i + 1].lineStart : end;
        // One line end after the heading's blank line and two before what
        // follows are the layout's, not the content's.
        if (start < stop)
            start += std::min(MarkdownLineScanner::lineEndAt(body.first(stop), start), stop - start);
        stop = MarkdownLineScanner::endBeforeLineEnds(body, start, stop, 2);
        return TextRange::fromBounds(start, stop);
    }
    return std::nullopt;
}

} // namespace

std::optional<TextRange> MarkdownRecord::sectionRange(Section wanted) const
{
    // The body is a prefix of m_markdown, so ranges found in it apply to the whole text unchanged.
    const QStringView body = QStringView(m_markdown).first(bodyEnd());
    return rangeOf(body, sectionHeadings(body, hasIdentityMarker()), wanted);
}

// One scan serves both ranges; two calls of sectionRange would scan the body twice.
MarkdownRecord::SectionRanges MarkdownRecord::previewRanges() const
{
    const QStringView body = QStringView(m_markdown).first(bodyEnd());
    const QList<Heading> headings = sectionHeadings(body, hasIdentityMarker());
    return { rangeOf(body, headings, Section::overview), rangeOf(body, headings, Section::raw) };
}

QString MarkdownRecord::previewSource() const
{
    const SectionRanges ranges = previewRanges();
    // An overview that is present but empty still wins over the raw text.
    if (ranges.overview)
        return m_markdown.sliced(ranges.overview->location, ranges.overview->length);
    // Without appended text rawText() would give this same slice after another scan; with it, the
    // two parts have to be joined there.
    if (ranges.raw && !appendedText())
        return m_markdown.sliced(ranges.raw->location, ranges.raw->length);
    return rawText();
}

std::optional<TextRange> MarkdownRecord::appendedText() const
{
    const qsizetype marker = m_markdown.indexOf(identityMarker);
    return marker >= 0 ? appendedTextRange(m_markdown, marker) : std::nullopt;
}

QString MarkdownRecord::rawText() const
{
    QString raw = bodyRawText();
    const std::optional<TextRange> appended = appendedText();
    if (!appended)
        return raw;
    // Blank lines at the end of the body give way to the one blank line
    // before the appended text, in the line ends of the comment's line.
    while (!raw.isEmpty()) {
        // Takes one blank last line off per turn, with its "\r": "a\n\n" becomes "a\n", then "a".
        // A wholly blank raw text ends up empty, and the appended text then stands alone.
        const qsizetype lineEnd = raw.lastIndexOf(u'\n');
        if (!TextTrimming::isBlank(QStringView(raw).sliced(lineEnd + 1)))
            break;
        raw.truncate(lineEnd < 0 ? 0 : lineEnd - (lineEnd > 0 && raw[lineEnd - 1] == u'\r' ? 1 : 0));
    }
    const QStringView text = QStringView(m_markdown).sliced(appended->location, appended->length);
    if (raw.isEmpty())
        return text.toString();
    // The appended text starts right after a "\n", so the character before that one tells which
    // form to use. Raw text "a" and appended "b" join as "a\n\nb" or "a\r\n\r\nb".
    const QString lineEnd = m_markdown[appended->location - 1] == u'\n' && appended->location >= 2
            && m_markdown[appended->location - 2] == u'\r'
        ? QStringLiteral("\r\n")
        : QStringLiteral("\n");
    return raw + lineEnd + lineEnd + text.toString();
}

QString MarkdownRecord::bodyRawText() const
{
    if (const std::optional<TextRange> range = sectionRange(Section::raw))
        return m_markdown.sliced(range->location, range->length);
    const qsizetype end = bodyEnd();
    // A file without the marker has no managed layout to take off, so its whole text, title line
    // included, is raw text.
    if (!hasIdentityMarker())
        return m_markdown.first(end);
    // The two line ends the system writes before its comments, both or none.
    int dropped = 0;
    const qsizetype trimmed = MarkdownLineScanner::endBeforeLineEnds(m_markdown, 0, end, 2, &dropped);
    // With "a\n\n" before the comments the result is "a"; with "a\n" the single line end is
    // content and stays.
    return m_markdown.first(dropped == 2 ? trimmed : end);
}

std::optional<QString> MarkdownRecord::overview() const
{
    const std::optional<TextRange> range = sectionRange(Section::overview);
    return range ? std::optional<QString>(m_markdown.sliced(range->location, range->length)) : std::nullopt;
}

std::optional<QString> MarkdownRecord::insightsMarkdown() const
{
    const std::optional<TextRange> range = sectionRange(Section::insights);
    return range ? std::optional<QString>(m_markdown.sliced(range->location, range->length)) : std::nullopt;
}

std::optional<QString> MarkdownRecord::structuredText() const
{
    const std::optional<TextRange> range = sectionRange(Section::structured);
    return range ? std::optional<QString>(m_markdown.sliced(range->location, range->length)) : std::nullopt;
}

MarkdownRecord MarkdownRecord::updating(const QString& title, const QString& rawText,
    const QDateTime& modifiedAt, std::optional<TitleSource> titleSource) const
{
    // A source passed in wins. Else a known source holds while the title is the same after
    // cleaning, and a changed title becomes the user's; a record without a source stays without
    // one.
    std::optional<TitleSource> effective = titleSource;
    if (!effective && m_titleSource)
        effective = textEqual(safeTitle(title), this->title()) ? m_titleSource : TitleSource::user;

    // A plain file is built anew in the full layout, marked as a manual note, with its id and
    // creation date kept.
    if (!hasIdentityMarker())
        return MarkdownRecord(m_id, title, rawText, m_createdAt, modifiedAt, true, effective);

    MarkdownRecord record = *this;
    // Appended text belongs to the raw text given here: it leaves the place
    // after the comments.
    if (appendedText())
        record.m_markdown.truncate(
            record.m_markdown.indexOf(u'\n', record.m_markdown.indexOf(identityMarker)) + 1);
    // The range is taken from the copy after the cut above, as a change of the text can make
    // earlier offsets stale.
    if (const std::optional<TextRange> raw = record.sectionRange(Section::raw)) {
        if (!textEqual(QStringView(record.m_markdown).sliced(raw->location, raw->length), rawText))
            record.m_markdown.replace(raw->location, raw->length, rawText);
    } else if (!textEqual(record.rawText(), rawText)) {
        // Without a raw section the body itself is the raw text, title line included, and is
        // replaced as a whole. The metadata comment goes with it, and updateMetadata puts one
        // back.
        record.m_markdown = rawText
            + (rawText.endsWith(u'\n') ? QStringLiteral("\n") : QStringLiteral("\n\n"))
            + identityComment(m_id) + u'\n';
    }
    // Comes after the raw text, which may just have replaced the title line. A text without such a
    // line gets one on top.
    if (record.title() != title) {
        const QString line = QStringLiteral("# ") + safeTitle(title);
        if (const std::optional<TextRange> titleLine = record.titleRange())
            record.m_markdown.replace(titleLine->location, titleLine->length, line);
        else
            record.m_markdown.prepend(line + QStringLiteral("\n\n"));
    }
    record.m_modifiedAt = modifiedAt;
    record.m_titleSource = effective;
    // Comes last because it stores title() as the title its source belongs to; with the old title
    // stored, the next parse would call the new one the user's.
    record.updateMetadata();
    return record;
}

// Brings the comment in step with the fields: one that metadataRange finds is replaced where it
// stands, so the text around it is untouched.
void MarkdownRecord::updateMetadata()
{
    const QString line = metadataLine(m_createdAt, m_modifiedAt, m_isManualNote, m_titleSource,
        m_titleSource ? std::optional<QString>(title()) : std::nullopt);
    if (const std::optional<TextRange> range = metadataRange(m_markdown)) {
        m_markdown.replace(range->location, range->length, line);
        return;
    }
    // A new comment goes directly before the marker, where metadataRange looks for it. Without a
    // marker the text stays as it is.
    const qsizetype marker = m_markdown.indexOf(identityMarker);
    if (marker >= 0)
        m_markdown.insert(marker, line + u'\n');
}

MarkdownRecord MarkdownRecord::ensuringIdentity() const
{
    if (hasIdentityMarker())
        return *this;
    // The entire text, its own title line included, becomes the raw section of a new record under
    // the same id, marked as a manual note and without a title source.
    return MarkdownRecord(m_id, title(), m_markdown, m_createdAt, m_modifiedAt, true, std::nullopt);
}

MarkdownRecord MarkdownRecord::reidentified(const QUuid& id) const
{
    MarkdownRecord record = *this;
    const qsizetype marker = record.m_markdown.indexOf(identityMarker);
    if (marker >= 0) {
        // Swaps the identity comment alone, so sections, metadata and appended text stay as they
        // are.
        const qsizetype close = record.m_markdown.indexOf(commentClose, marker + identityMarker.size());
        if (close >= 0)
            record.m_markdown.replace(marker, close + commentClose.size() - marker, identityComment(id));
    }
    // Set before ensuringIdentity, which writes m_id into the comment when the text has no marker.
    record.m_id = id;
    return record.ensuringIdentity();
}

// Lets two records be compared by content when they differ just in identity or metadata. The line
// ends around the two comments stay in the text, as does appended text.
QString MarkdownRecord::contentWithoutManagedMetadata() const
{
    QString text = m_markdown;
    // The metadata comment goes first: metadataRange finds it by the identity marker, which the
    // next step removes.
    if (const std::optional<TextRange> range = metadataRange(text))
        text.remove(range->location, range->length);
    const qsizetype marker = text.indexOf(identityMarker);
    if (marker >= 0) {
        const qsizetype close = text.indexOf(commentClose, marker + identityMarker.size());
        if (close >= 0)
            text.remove(marker, close + commentClose.size() - marker);
    }
    return text;
}

// The text is compared last, after the cheaper fields. QDateTime compares points in time, so the
// same moment in two time zones is equal.
bool MarkdownRecord::operator==(const MarkdownRecord& other) const
{
    return m_id == other.m_id && m_createdAt == other.m_createdAt && m_modifiedAt == other.m_modifiedAt
        && m_isManualNote == other.m_isManualNote && m_titleSource == other.m_titleSource
        && textEqual(m_markdown, other.m_markdown);
}

} // namespace velmora
