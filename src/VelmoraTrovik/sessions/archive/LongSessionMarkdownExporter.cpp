/*
 * Renders the parts of a session as one Markdown text. Each part is trimmed or collapsed first and
 * becomes a block if something is left, and the blocks are joined at the end, so an empty part
 * leaves neither a heading nor extra blank lines. Text from outside passes through the escaping of
 * the record document, since the result must still be readable as a record with its own headings
 * and marker.
 */
#include "VelmoraTrovik/sessions/archive/LongSessionMarkdownExporter.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordDocument.h"

#include "VelmoraRecords/document/MeetingTopicPlacementPresentation.h"

#include "VelmoraBase/text/TextTrimming.h"

#include <QStringList>

namespace velmora::LongSessionMarkdownExporter {

namespace {

using LongSessionRecordDocument::Section;

QString sectionHeading(Section section, AppLanguage language)
{
    return QStringLiteral("## ") + LongSessionRecordDocument::headingText(section, language);
}

// A summary or draft whose lines cannot be mistaken for record headings
// or the session marker.
QString escapedBody(const QString& text)
{
    // Markers are escaped on the whole text before it is split; the heading escape then works line
    // by line. Splitting and joining at the line feed keeps blank lines inside the body.
    QStringList lines = LongSessionRecordDocument::escapedSessionMarkers(text).split(u'\n');
    for (QString& line : lines)
        line = LongSessionRecordDocument::escapedBodyLine(line, false);
    return lines.join(u'\n');
}

// Builds one card: a heading, an optional placement comment directly below it, then the detail
// lines. A point that is blank drops the whole card, its details included.
std::optional<QString> insightBlock(
    const LongSessionInsightItem& item, qsizetype position, AppLanguage language)
{
    std::optional<QString> point = headingText(item.point);
    if (!point)
        return std::nullopt;
    *point = LongSessionRecordDocument::escapedSessionMarkers(*point);
    QStringList lines;
    QString detailPrefix = QStringLiteral("- ");
    if (item.meetingPlacement) {
        const MeetingTopicPlacement& placement = *item.meetingPlacement;
        if (placement.role == MeetingTopicPlacement::Role::outcome) {
            // The outcome kind stored with the placement wins over the item's own kind, which
            // stands in when the placement has none.
            const QString kind = placement.outcomeKind.value_or(toString(item.kind));
            const QString badge = MeetingTopicPlacementPresentation::outcomeKindBadge(kind, language);
            lines.append(QStringLiteral("### [") + badge + QStringLiteral("] ") + *point);
        } else {
            lines.append(QStringLiteral("### ") + QString::number(placement.topicIndex) + QStringLiteral(". ")
                + *point);
            // Details under a numbered topic are written as plain lines; outcome cards and cards
            // without a meeting placement keep the "- " bullet.
            detailPrefix.clear();
        }
        if (const std::optional<QString> comment = placement.markdownComment())
            lines.append(*comment);
    } else {
        // The number comes from the place in the full list, not from the cards written so far.
        // With a blank second item, the first and third cards read "1." and "3.".
        lines.append(QStringLiteral("### ") + QString::number(position + 1) + QStringLiteral(". ") + *point);
        if (item.personalPlacement) {
            if (const std::optional<QString> comment = item.personalPlacement->markdownComment())
                lines.append(*comment);
        }
    }
    for (const QString& detail : item.cardDetailLines()) {
        // Collapsing white space keeps a detail on one line, so a line break inside it cannot
        // start a new line outside its bullet. Blank details are skipped.
        if (const std::optional<QString> text = headingText(detail))
            lines.append(detailPrefix
                + LongSessionRecordDocument::escapedBodyLine(
                    LongSessionRecordDocument::escapedSessionMarkers(*text), true));
    }
    return lines.join(u'\n');
}

} // namespace

std::optional<QString> headingText(QStringView text)
{
    // Splitting and joining also removes white space at both ends: "  a \n b " becomes "a b".
    const QStringList pieces = TextTrimming::splitAtWhiteSpace(text);
    if (pieces.isEmpty())
        return std::nullopt;
    return pieces.join(u' ');
}

QString document(const QString& title, const std::optional<QString>& overview,
    const QList<LongSessionInsightItem>& insights, const QString& structuredText, const QString& rawText,
    AppLanguage language)
{
    QStringList blocks;
    if (const std::optional<QString> heading = headingText(title))
        blocks.append(QStringLiteral("# ") + LongSessionRecordDocument::escapedSessionMarkers(*heading));
    if (overview) {
        if (const QString text = TextTrimming::trimmedWhitespacesAndNewlines(*overview); !text.isEmpty())
            blocks.append(
                sectionHeading(Section::overview, language) + QStringLiteral("\n\n") + escapedBody(text));
    }
    // Cards are gathered before the section heading is written, because a non-empty list may still
    // give no card, and the heading would then stand alone.
    QStringList insightBlocks;
    for (qsizetype i = 0; i < insights.size(); ++i) {
        if (const std::optional<QString> block = insightBlock(insights[i], i, language))
            insightBlocks.append(*block);
    }
    if (!insightBlocks.isEmpty())
        blocks.append(sectionHeading(Section::insights, language) + QStringLiteral("\n\n")
            + insightBlocks.join(QStringLiteral("\n\n")));
    if (const QString text = TextTrimming::trimmedWhitespacesAndNewlines(structuredText); !text.isEmpty())
        blocks.append(
            sectionHeading(Section::structured, language) + QStringLiteral("\n\n") + escapedBody(text));
    // Everything after the transcript heading reads as transcript, so only
    // the session marker needs protection there.
    if (const QString text = TextTrimming::trimmedWhitespacesAndNewlines(rawText); !text.isEmpty())
        blocks.append(sectionHeading(Section::raw, language) + QStringLiteral("\n\n")
            + LongSessionRecordDocument::escapedSessionMarkers(text));
    if (blocks.isEmpty())
        return {};
    // The blank line goes between blocks, so the text ends in the single line feed added here.
    return blocks.join(QStringLiteral("\n\n")) + u'\n';
}

bool hasExportableContent(const std::optional<QString>& overview,
    const QList<LongSessionInsightItem>& insights, const QString& structuredText, const QString& rawText)
{
    // The title is not asked for and does not count: a session with nothing but a title has
    // nothing to export, although document() would still write its heading.
    return (overview && !TextTrimming::isBlank(*overview)) || !insights.isEmpty()
        || !TextTrimming::isBlank(structuredText) || !TextTrimming::isBlank(rawText);
}

} // namespace velmora::LongSessionMarkdownExporter
