/*
 * Builds the settings of a stage-note call, turns the model's answer into a TopicSubstageNote, and
 * renders notes back into text for a later prompt. The parser checks ids and numbers against the
 * units it is given, so a point that reaches formatSubstageNotes has passed those checks. Strict
 * reading mostly gives up on the whole note where lenient reading skips one point. The code shares
 * no changing state, and the note merge uses the same parser and rendering.
 */
#include "VelmoraTrovik/sessions/analysis/meeting/TopicSubstageNotes.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingAnswerReaders.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingNumericCheck.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingWindowInput.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingAnswerKeys.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicPromptLines.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicPrompts.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicScanModes.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicsAnswer.h"

#include "VelmoraBase/text/TextTrimming.h"

#include <QJsonArray>

#include <algorithm>

namespace velmora::PostMeetingAnalysis {

namespace {

constexpr qint64 kSummaryLimit = 4000;
constexpr qint64 kPointLimit = 2000;
// Six ids show as the first three and last three, five as the first three and last two; only the
// rendered text is shortened, the note keeps its full lists.
constexpr qint64 kNoteIDPreview = 6;
constexpr qint64 kPointIDPreview = 5;

} // namespace

StructureMode makeMeetingTopicSubstageMode(
    qint64 maxInputCharacters, bool cloudMeeting, const std::optional<QString>&)
{
    StructureMode mode = topicMode(cloudMeeting ? QStringLiteral("post_meeting_cloud_topic_substage_json_v1")
                                                : QStringLiteral("post_meeting_local_topic_substage_json_v1"),
        cloudMeeting, LocalMeetingResponseShape::topicSubstageNotes,
        { { QStringLiteral("zhCN"), QStringLiteral("长议题阶段提炼") },
            { QStringLiteral("zhTW"), QStringLiteral("長議題階段提煉") },
            { QStringLiteral("en"), QStringLiteral("Long topic stage distillation") } },
        maxInputCharacters);
    // Built on the first call and shared by both variants afterwards, so it must not depend on the
    // parameters.
    static const QString prompt
        = promptAroundFourKinds(prompt_lines::kTopicSubstageLead, prompt_lines::kTopicSubstageRules);
    mode.systemPrompt = prompt;
    mode.temperature = 0.1;
    mode.maxOutputTokens = 4096;
    mode.localMaxOutputTokens = 2048;
    return mode;
}

std::optional<TopicSubstageNote> parseTopicSubstageNote(const QString& answer, qint64 partIndex,
    const QSet<QString>& allowedSourceIDs, const LongSessionSourceSegmenter::UnitsByID& unitsByID,
    bool strictCloudCheck)
{
    const std::optional<QJsonObject> object = decodeOuterJSONObject(answer);
    if (!object)
        return std::nullopt;
    const std::optional<QString> summary
        = nonEmptyString(firstPresentValue(*object, { u"summary", u"narrative" }), kSummaryLimit);
    // The summary is the one part a note cannot do without: good points do not save an answer that
    // lacks it, even in lenient reading.
    if (!summary)
        return std::nullopt;
    if (strictCloudCheck
        && (object->contains(QStringLiteral("operations")) || object->contains(QStringLiteral("candidates"))
            || object->contains(QStringLiteral("items"))))
        return std::nullopt;

    QList<SynthesizedMeetingOutcome> points;
    // A missing or non-array "points" counts as an empty list in both readings, so a note may
    // consist of its summary alone.
    const QJsonValue pointList = object->value(QStringLiteral("points"));
    for (const QJsonValue& element : pointList.isArray() ? pointList.toArray() : QJsonArray()) {
        if (!element.isObject()) {
            if (strictCloudCheck)
                return std::nullopt;
            continue;
        }
        const QJsonObject point = element.toObject();
        const std::optional<QString> text
            = nonEmptyString(firstPresentValue(point, { u"text", u"detail", u"title" }), kPointLimit);
        if (!text) {
            if (strictCloudCheck)
                return std::nullopt;
            continue;
        }
        const QJsonValue type = point.value(QStringLiteral("type"));
        // An absent or non-string type leaves the name empty. That passes the strict check below,
        // which looks only at strings, and the point becomes a discussion.
        const QString kindName = type.isString()
            ? TextTrimming::trimmedWhitespacesAndNewlines(type.toString()).toLower()
            : QString();
        if (strictCloudCheck && type.isString() && !isMeetingKindName(kindName))
            return std::nullopt;
        // Context ids go before the strict check, so citing one beside an allowed id does not
        // refuse the note; citing nothing else leaves the list empty, which does.
        const QStringList cited = withoutContextIDs(stringArray(point.value(QStringLiteral("sourceIDs"))));
        if (strictCloudCheck
            && (cited.isEmpty() || std::any_of(cited.cbegin(), cited.cend(), [&](const QString& id) {
                   return !allowedSourceIDs.contains(id);
               })))
            return std::nullopt;
        const QStringList kept = allowedKnownIDs(cited, allowedSourceIDs, unitsByID);
        // Strict reading also only skips the point here: an allowed id may have no known unit, and
        // a number may be missing from the cited text, without costing the whole note.
        if (kept.isEmpty() || !literalNumericCheckAllows(*text, sourceText(kept, unitsByID)))
            continue;
        // The text fills both text fields of the outcome; formatSubstageNotes prints the title.
        points.append(
            { longSessionInsightKindFromString(kindName).value_or(LongSessionInsightKind::discussion), *text,
                *text, kept });
    }

    QStringList noteIDs
        = allowedKnownIDs(stringArray(firstPresentValue(*object, { u"sourceIDs", u"narrativeSourceIDs" })),
            allowedSourceIDs, unitsByID);
    // Ids come from the answer itself, else from the accepted points, else from the allowed set,
    // so a note lacks ids only when nothing is allowed.
    if (noteIDs.isEmpty())
        noteIDs = orderedUnique(outcomeSourceIDs(points));
    // A QSet has no stable order, so the smallest id is taken to give the same result on each run.
    // The ids compare as text: "a10" comes before "a2".
    if (noteIDs.isEmpty() && !allowedSourceIDs.isEmpty())
        noteIDs = { *std::min_element(allowedSourceIDs.cbegin(), allowedSourceIDs.cend()) };
    return TopicSubstageNote { partIndex, *summary, points, noteIDs };
}

QStringList compactSourceIDPreview(const QStringList& ids, qint64 limit)
{
    const QStringList distinct = orderedUnique(ids);
    const qint64 count = distinct.size();
    // With ten distinct ids and a limit of 5, head is 3 and tail is 2. As the limit is below the
    // count, the two ends cannot overlap and no id appears twice.
    if (limit > 1 && limit < count) {
        const qint64 head = (limit + 1) / 2;
        const qint64 tail = limit / 2;
        return distinct.first(head) + distinct.last(tail);
    }
    // A limit of 0 or less still yields one id, and an empty list stays empty because the count
    // caps the result.
    return distinct.first(std::min(count, std::max<qint64>(limit, 1)));
}

QString formatSubstageNotes(const QList<TopicSubstageNote>& notes)
{
    QStringList lines;
    for (const TopicSubstageNote& note : notes) {
        lines.append(QStringLiteral("[PART_") + QString::number(note.partIndex) + QStringLiteral("] summary=")
            + note.summary + QStringLiteral(" | sourceIDs=")
            + compactSourceIDPreview(note.sourceIDs, kNoteIDPreview).join(QLatin1Char(',')));
        for (const SynthesizedMeetingOutcome& point : note.points) {
            lines.append(QStringLiteral("  - type=") + toString(point.type) + QStringLiteral(" | ")
                + point.title + QStringLiteral(" | sourceIDs=")
                + compactSourceIDPreview(point.sourceIDs, kPointIDPreview).join(QLatin1Char(',')));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace velmora::PostMeetingAnalysis
