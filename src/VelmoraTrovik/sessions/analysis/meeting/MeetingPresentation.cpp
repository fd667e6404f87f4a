/*
 * Renders meeting notes as text for the model and guards the text that comes back. On the way in,
 * notes become single lines, either packed into size-limited batches under a header or written one
 * per card with the card's id in front, while the overview mode supplies the prompt and the
 * limits. On the way out, a field in the wrong language is dropped and leaked card ids are cut
 * from the text. Batches carry their ids beside the text; card lines carry them inside it, which
 * is how ids can reach an answer.
 */
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingPresentation.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingPromptBlocks.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingTitles.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingWindowInput.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingOverviewPromptLines.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicPrompts.h"
#include "VelmoraTrovik/sessions/store/LongSessionLanguageGuard.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/LineBreaks.h"
#include "VelmoraBase/text/RegularExpression.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace velmora::PostMeetingAnalysis {

namespace {

// Each header includes its own line feed, so the batch arithmetic counts that feed as part of the
// header and adds none for the first line.
const QString kFinalNotesHeader = QStringLiteral("[FINAL_MEETING_NOTES]\n");
const QString kPartialOverviewsHeader = QStringLiteral("[PARTIAL_MEETING_OVERVIEWS]\n");

QString detailTexts(const LongSessionMeetingCandidate& candidate)
{
    QStringList texts;
    for (const LongSessionMeetingCandidateDetail& detail : candidate.details)
        texts.append(detail.text);
    return texts.join(QStringLiteral(" / "));
}

// A note titled Budget with the details A and B reads "kind | Budget | A / B"; without details the
// line ends after the second bar.
QString noteLine(const LongSessionMeetingCandidate& candidate)
{
    return toString(candidate.type) + QStringLiteral(" | ") + candidate.title + QStringLiteral(" | ")
        + detailTexts(candidate);
}

// The id as a literal of the pattern: every character but an ASCII letter,
// digit or "_" quoted, as Qt's escaping does; other scripts as code points.
QString escapedID(const QString& id)
{
    QString escaped;
    // Walks code points, not UTF-16 units, so a character outside the basic plane becomes one
    // escape instead of two surrogate halves. "W-1" gives "W\-1", and "é" gives "\x{e9}".
    for (const char32_t c : id.toUcs4()) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_')
            escaped.append(QChar(char16_t(c)));
        else if (c < 0x80)
            escaped.append(u'\\').append(QChar(char16_t(c)));
        else
            escaped.append(QStringLiteral("\\x{%1}").arg(uint(c), 0, 16));
    }
    return escaped;
}

// Only the ids lose their duplicates: two items with the same id keep both lines, but the batch
// names the id once.
OverviewBatch closedBatch(const QString& header, const QStringList& lines, const QStringList& ids)
{
    return { header + lines.join(u'\n'), orderedUnique(ids) };
}

} // namespace

// The branches differ in more than wording: the answer shape and the prose lead are set for the
// local mode alone, so wholeMeetingLead has no effect on a cloud one. In both, the title length
// directive completes a line whose head is a prompt constant, so that head must stay directly
// before it.
StructureMode makeSummaryMode(qint64 maxInputCharacters, bool cloudMeeting,
    const std::optional<QString>& transcriptLanguageHint, const std::optional<QString>& wholeMeetingLead)
{
    StructureMode mode;
    mode.id = cloudMeeting ? QStringLiteral("post_meeting_cloud_overview_json_v6_structured_prose")
                           : QStringLiteral("post_meeting_local_overview_json_v1");
    mode.displayName = { { QStringLiteral("zhCN"), QStringLiteral("会后标题与总览") },
        { QStringLiteral("zhTW"), QStringLiteral("會後標題與總覽") },
        { QStringLiteral("en"), QStringLiteral("Meeting title and overview") } };
    const QString directive = titleLengthPromptDirective(transcriptLanguageHint);
    if (cloudMeeting) {
        mode.systemPrompt = joinedPromptLines(prompt_lines::kCloudOverviewLead) + u'\n' + fourKindsRuleBlock()
            + u'\n' + joinedPromptLines(prompt_lines::kCloudOverviewRules) + u'\n'
            + QString::fromUtf16(prompt_lines::kCloudOverviewTitleHead) + directive + u'\n'
            + joinedPromptLines(prompt_lines::kCloudOverviewLast);
    } else {
        mode.systemPrompt = meetingPreamble() + u'\n' + joinedPromptLines(prompt_lines::kLocalOverviewLead)
            + u'\n' + QString::fromUtf16(prompt_lines::kLocalOverviewNinthHead) + directive + u'\n'
            + joinedPromptLines(prompt_lines::kLocalOverviewLast);
        mode.localMeetingResponseShape = LocalMeetingResponseShape::overview;
        mode.localProseLeadOverride = wholeMeetingLead;
    }
    // The template adds no words around the transcript placeholder; the instructions are in
    // systemPrompt.
    mode.userPromptTemplate = QStringLiteral("{{transcript}}");
    mode.temperature = 0.15;
    mode.maxOutputTokens = 1024;
    mode.localMaxOutputTokens = 768;
    mode.allowsFoundationModels = true;
    mode.usesCommonPrefix = false;
    mode.maxTranscriptCharsOverride = maxInputCharacters;
    mode.usesSourceUnitDetailJSON = false;
    return mode;
}

QList<OverviewBatch> meetingOverviewBatches(
    const QList<LongSessionMeetingCandidate>& items, qint64 characterLimit, bool partialSummaries)
{
    const QString& header = partialSummaries ? kPartialOverviewsHeader : kFinalNotesHeader;
    const qint64 headerLength = Graphemes::count(header);
    QList<OverviewBatch> batches;
    QStringList lines;
    QStringList ids;
    // Length of the open batch's lines as they will stand once joined, with the feeds between them
    // but without the header.
    qint64 joined = 0;
    for (const LongSessionMeetingCandidate& item : items) {
        const QString line = partialSummaries ? detailTexts(item) : noteLine(item);
        const qint64 length = Graphemes::count(line);
        // The 1 is the feed before the new line. With the 22-character notes header, a limit of
        // 100 and a first line of 40, a second line of 37 just fits (22 + 40 + 1 + 37 = 100),
        // while one of 38 opens a new batch. The emptiness test stops an overlong first line from
        // closing a batch that holds nothing.
        if (!lines.isEmpty() && headerLength + joined + 1 + length > characterLimit) {
            batches.append(closedBatch(header, lines, ids));
            lines.clear();
            ids.clear();
            joined = 0;
        }
        // The first line of a batch has no feed before it, which matches what the join writes.
        joined += (lines.isEmpty() ? 0 : 1) + length;
        lines.append(line);
        ids.append(item.id);
    }
    // Closes the batch still open after the loop. No items means no batches, not one with a bare
    // header.
    if (!lines.isEmpty())
        batches.append(closedBatch(header, lines, ids));
    return batches;
}

QString finalPresentationLine(const LongSessionMeetingCandidate& candidate)
{
    QString line = u'[' + candidate.id + QStringLiteral("] ");
    if (const std::optional<PersonalInsightPlacement>& placement = candidate.personalPlacement) {
        line += QStringLiteral("topic=") + placement->topicTitle + QStringLiteral(" | priority=")
            + (placement->isPrimary ? QStringLiteral("main") : QStringLiteral("secondary"))
            + QStringLiteral(" | role=") + PersonalInsightPlacement::toString(placement->role);
        // The relation itself is the key, as in "relation=Costs"; a related point without a stated
        // relation is written as "related=Costs".
        if (placement->relatedPointTitle) {
            line += QStringLiteral(" | ")
                + (placement->relation ? PersonalInsightPlacement::toString(*placement->relation)
                                       : QStringLiteral("related"))
                + u'=' + *placement->relatedPointTitle;
        }
        line += QStringLiteral(" | ");
    }
    // Applied to the finished text, so breaks in the topic, the title or a detail are dealt with
    // in one place and a card stays on its line.
    return LineBreaks::oneLine(line + noteLine(candidate));
}

// Unlike the note lines, a card keeps its details as separate array entries, so a " / " inside a
// detail cannot be mistaken for a separator.
QString personalSummaryCardLine(const LongSessionMeetingCandidate& candidate)
{
    QJsonObject card;
    card.insert(QStringLiteral("title"), candidate.title);
    QJsonArray details;
    for (const LongSessionMeetingCandidateDetail& detail : candidate.details)
        details.append(detail.text);
    card.insert(QStringLiteral("details"), details);
    if (const std::optional<PersonalInsightPlacement>& placement = candidate.personalPlacement) {
        card.insert(QStringLiteral("topicID"), placement->topicID);
        card.insert(QStringLiteral("role"), PersonalInsightPlacement::toString(placement->role));
        // The relation and the related point's id are written as a pair or not at all; there is no
        // "related" fallback as in finalPresentationLine.
        if (placement->relation && placement->relatedPointID) {
            card.insert(QStringLiteral("relatedPointID"), *placement->relatedPointID);
            card.insert(QStringLiteral("relation"), PersonalInsightPlacement::toString(*placement->relation));
        }
    }
    // Qt writes an object's keys sorted; a solidus is escaped as the card
    // format asks.
    QString json = QString::fromUtf8(QJsonDocument(card).toJson(QJsonDocument::Compact));
    // Must run on the serialized text. Done on the values beforehand, the added backslash would
    // itself be escaped, and "a/b" would come out as "a\\/b" instead of "a\/b". Compact JSON has a
    // solidus only inside strings, so nothing else is touched.
    json.replace(u'/', QStringLiteral("\\/"));
    return LineBreaks::oneLine(u'[' + candidate.id + QStringLiteral("] ") + json);
}

QString personalSummaryCardText(const QList<LongSessionMeetingCandidate>& candidates)
{
    QStringList lines;
    for (const LongSessionMeetingCandidate& candidate : candidates)
        lines.append(personalSummaryCardLine(candidate));
    return lines.join(u'\n');
}

std::optional<QString> safePresentationField(const std::optional<QString>& text, const QString& source)
{
    if (!text)
        return std::nullopt;
    // The guard answers with a reason only when it rejects, so an empty result lets the text
    // through unchanged. The log line carries the reason and not the text.
    if (const std::optional<LongSessionLanguageGuard::RejectionReason> reason
        = LongSessionLanguageGuard::rejectionReasonForWholeOutput(source, *text)) {
        TROVLOG_ERROR(Trovlog::general,
            "LongSessionPostMeeting: reject language-mismatched presentation reason=%{public}s",
            LongSessionLanguageGuard::toString(*reason));
        return std::nullopt;
    }
    return text;
}

QString removingInternalCandidateReferences(
    const QString& text, const QStringList& candidateIDs, const QString& source)
{
    QString cleaned = text;
    // Each id is handled once, on the text left by the ids before it. An empty id is skipped
    // because any text contains it, and its pattern could match colons and blanks alone.
    for (const QString& id : orderedUnique(candidateIDs)) {
        // The pattern holds the id as it is: a text without it keeps its
        // words, and the long source is searched only for ids that leaked.
        if (id.isEmpty() || !cleaned.contains(id) || source.contains(id))
            continue;
        const QString escaped = escapedID(id);
        // The look-around tests keep an id from matching inside a longer token: for the id C1,
        // "C12" and "X-C1" stay. "See [ C1 ]: costs rose" becomes "See costs rose", since the
        // colon, plain or full-width, and the blanks after the id go with it.
        const auto pattern = RegularExpression::compile(QStringLiteral("(?<![A-Za-z0-9_-])(?:\\[\\s*")
            + escaped + QStringLiteral("\\s*\\]|") + escaped
            + QStringLiteral(")(?![A-Za-z0-9_-])[ \t]*[:：]?[ \t]*"));
        if (!pattern)
            continue;
        const auto replaced = pattern->replaceAll(cleaned, QString());
        // A text whose leaked ids cannot be taken out is not shown: the
        // field ends empty, as one that held nothing but ids does.
        if (!replaced)
            return QString();
        cleaned = *replaced;
    }
    // The pattern takes the blanks after an id but not those before it, so "Costs rose [C1]" would
    // otherwise keep a trailing blank.
    return TextTrimming::trimmedWhitespacesAndNewlines(cleaned);
}

} // namespace velmora::PostMeetingAnalysis
