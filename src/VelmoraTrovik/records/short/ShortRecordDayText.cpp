// The day file's text: parsing entries, rendering blocks, applying one entry.

#include "VelmoraTrovik/records/short/ShortRecordArchive.h"

#include "VelmoraTrovik/values/LongSessionRecordIdentityMarker.h"

#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/RegularExpression.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QJsonValue>
#include <QUuid>

#include <cstdlib>

namespace velmora {

namespace {

using ArchiveError = ShortRecordArchive::ArchiveError;

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isSpace(QChar c)
{
    return TextTrimming::isWhitespaceOrNewline(c.unicode());
}

// "### " and a time whose hour is 0-2 and any digit, then only spaces or
// tabs and at most a carriage return before the line's end. Hours 24-29 read
// as headings although they are never written. A line ends at any of ICU's
// line ends, so a day file saved with lone carriage returns (the old Mac
// form) or Unicode line separators reads as it shows in an editor.
const RegularExpression& headingLine()
{
    static const RegularExpression regex = [] {
        auto compiled = RegularExpression::compile(
            u"^### ([0-2][0-9]:[0-5][0-9]:[0-5][0-9])[ \\t]*\\r?$", RegexOption::anchorsMatchLines);
        if (!compiled)
            std::abort(); // a fixed pattern
        return *compiled;
    }();
    return regex;
}

// Suffix tests over whole characters: a final "\r\n" is one character, not
// a line feed.
bool endsWithLineFeed(QStringView text)
{
    return text.endsWith(u'\n') && !text.endsWith(u"\r\n");
}

bool endsWithTwoLineFeeds(QStringView text)
{
    return text.endsWith(u"\n\n") && !text.endsWith(u"\r\n\n");
}

bool sameText(const QString& a, const QString& b)
{
    return Normalization::canonicallyEqual(a, b);
}

QString withEntryBody(
    const ShortRecordArchive::DailyDocument& document, const QString& body, const QDateTime& now)
{
    if (!document.portable())
        return body;
    const MarkdownRecord& record = *document.portable();
    return record.updating(record.displayTitle(MarkdownRecord::untitledTitle.toString()), body, now)
        .markdown();
}

} // namespace

QJsonObject ShortRecordArchive::OutboxLocator::toJson() const
{
    return QJsonObject { { QStringLiteral("time"), time }, { QStringLiteral("text"), text },
        { QStringLiteral("ordinal"), ordinal } };
}

std::optional<ShortRecordArchive::OutboxLocator> ShortRecordArchive::OutboxLocator::fromJson(
    const QJsonObject& object)
{
    const QJsonValue time = object.value(QStringLiteral("time"));
    const QJsonValue text = object.value(QStringLiteral("text"));
    const QJsonValue ordinal = object.value(QStringLiteral("ordinal"));
    if (!time.isString() || !text.isString() || !ordinal.isDouble())
        return std::nullopt;
    const double number = ordinal.toDouble();
    // An integer exactly; JSON numbers arrive as doubles.
    if (number != static_cast<double>(static_cast<qint64>(number)))
        return std::nullopt;
    return OutboxLocator { time.toString(), text.toString(), static_cast<qint64>(number) };
}

std::expected<ShortRecordArchive::DailyDocument, ShortRecordArchive::ArchiveError>
ShortRecordArchive::DailyDocument::make(const QString& text, const QDateTime& now)
{
    DailyDocument document;
    document.m_original = text;
    if (text.contains(MarkdownRecord::identityMarker) && LongSessionRecordDocument::sessionIdentity(text)) {
        auto record = MarkdownRecord::parse(text, QUuid::createUuid(), now, now);
        if (!record)
            return std::unexpected(ArchiveError::invalidDocument);
        document.m_portable = std::move(*record);
    }
    return document;
}

std::expected<std::vector<ShortRecordArchive::DailyEntry>, ShortRecordArchive::ArchiveError>
ShortRecordArchive::parsePlainDailyDocument(QStringView body)
{
    std::vector<DailyEntry> entries;
    if (body.isEmpty())
        return entries;

    struct Heading {
        qsizetype start;
        qsizetype end; // the heading line without its line end
        QString time;
    };
    std::vector<Heading> headings;
    // Every line counts, fenced or not: the writer fences nothing, and a
    // heading-shaped line anywhere would split the entry on the next read.
    // A leading byte order mark belongs to no line.
    const qsizetype bom = body.startsWith(QChar(0xFEFF)) ? 1 : 0;
    const auto found = headingLine().matches(body, TextRange::fromBounds(bom, body.size()));
    if (!found)
        return std::unexpected(ArchiveError::invalidDocument);
    for (const RegexMatch& match : *found) {
        const std::optional<TextRange> time = match.group(1);
        if (!time)
            return std::unexpected(ArchiveError::invalidDocument);
        headings.push_back({ match.range().location, match.range().end(),
            body.sliced(time->location, time->length).toString() });
    }
    if (headings.empty())
        return std::unexpected(ArchiveError::invalidDocument);

    for (size_t i = 0; i < headings.size(); ++i) {
        qsizetype start = headings[i].end;
        qsizetype end = i + 1 < headings.size() ? headings[i + 1].start : body.size();
        while (start < end && isSpace(body[start]))
            ++start;
        while (end > start && isSpace(body[end - 1]))
            --end;
        if (start == end)
            return std::unexpected(ArchiveError::invalidDocument);
        entries.push_back({ headings[i].time, body.sliced(start, end - start).toString(),
            TextRange::fromBounds(start, end) });
    }
    return entries;
}

bool ShortRecordArchive::isValidTime(QStringView time)
{
    if (time.size() != 8 || time[2] != u':' || time[5] != u':')
        return false;
    for (const qsizetype i : { 0, 1, 3, 4, 6, 7 }) {
        if (!isAsciiDigit(time[i]))
            return false;
    }
    const int hour = (time[0].unicode() - u'0') * 10 + (time[1].unicode() - u'0');
    return hour <= 23 && time[3] <= u'5' && time[6] <= u'5';
}

bool ShortRecordArchive::isValidTimeEntries(const std::vector<std::pair<QString, QString>>& entries)
{
    for (const auto& [time, text] : entries) {
        if (!isValidTime(time) || TextTrimming::isBlank(text))
            return false;
    }
    return true;
}

QString ShortRecordArchive::plainBlock(const QString& time, const QString& text, QStringView existing)
{
    QString separator;
    if (existing.isEmpty() || endsWithTwoLineFeeds(existing))
        separator = QString();
    else if (endsWithLineFeed(existing))
        separator = QStringLiteral("\n");
    else
        separator = QStringLiteral("\n\n");
    return separator + QStringLiteral("### ") + time + QStringLiteral("\n\n")
        + TextTrimming::trimmedWhitespacesAndNewlines(text) + QLatin1Char('\n');
}

std::expected<ShortRecordArchive::Applied, ShortRecordArchive::ArchiveError> ShortRecordArchive::outboxApply(
    const QString& text, const QString& time, const QString& document,
    const std::optional<OutboxLocator>& replacing, const std::optional<QString>& receiptDocument,
    const QDateTime& now)
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(text);
    if (trimmed.isEmpty() || !isValidTime(time))
        return std::unexpected(ArchiveError::emptyText);

    const auto current = DailyDocument::make(document, now);
    if (!current)
        return std::unexpected(current.error());
    QString body = current->entryBody();
    const auto entries = parsePlainDailyDocument(body);
    if (!entries)
        return std::unexpected(entries.error());
    const qint64 count = qint64(entries->size());

    qint64 ordinal = count;
    if (!replacing) {
        body += plainBlock(time, trimmed, body);
    } else {
        if (!receiptDocument)
            return std::unexpected(ArchiveError::invalidDocument);
        // Later appends to a plain file leave earlier entries where they
        // were; any change to a record document may have moved them.
        if (!sameText(*receiptDocument, document)
            && (current->portable()
                || !Normalization::nfc(document).startsWith(Normalization::nfc(*receiptDocument))))
            return std::unexpected(ArchiveError::invalidDocument);
        ordinal = replacing->ordinal;
        if (ordinal < 0 || ordinal >= count)
            return std::unexpected(ArchiveError::invalidDocument);
        const DailyEntry& entry = (*entries)[size_t(ordinal)];
        if (entry.time != replacing->time || entry.text != replacing->text)
            return std::unexpected(ArchiveError::invalidDocument);
        body.replace(entry.bodyRange.location, entry.bodyRange.length, trimmed);
    }

    const QString markdown = withEntryBody(*current, body, now);

    const auto written = DailyDocument::make(markdown, now);
    if (!written)
        return std::unexpected(ArchiveError::invalidDocument);
    const auto reread = parsePlainDailyDocument(written->entryBody());
    const qint64 expectedCount = replacing ? count : count + 1;
    if (!reread || qint64(reread->size()) != expectedCount)
        return std::unexpected(ArchiveError::invalidDocument);
    const DailyEntry& placed = (*reread)[size_t(ordinal)];
    if (placed.time != time || placed.text != trimmed)
        return std::unexpected(ArchiveError::invalidDocument);
    return Applied { markdown, OutboxLocator { time, trimmed, ordinal } };
}

std::expected<void, ShortRecordArchive::ArchiveError> ShortRecordArchive::checkArchivableEntry(
    const QString& text, const QString& time)
{
    if (auto plain = outboxApply(text, time, QString(), std::nullopt, std::nullopt); !plain)
        return std::unexpected(plain.error());
    // A record document frames the entries with its own sections and
    // comments, which dictated text could break where a plain file would not.
    static const QString recordForm
        = MarkdownRecord(QUuid(QStringLiteral("{6f1c2a4e-0b7d-4c1e-9a53-2d8e4f7b9c10}")),
            MarkdownRecord::untitledTitle.toString(), QStringLiteral("### 00:00:00\n\nx\n"),
            QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc()),
            QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc()), false, std::nullopt)
              .markdown();
    if (auto portable = outboxApply(text, time, recordForm, std::nullopt, std::nullopt); !portable)
        return std::unexpected(portable.error());
    return {};
}

} // namespace velmora
