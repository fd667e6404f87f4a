/*
 * Builds the modes for the topic scan and the single-window pass, and turns scan answers into
 * spans tied to a window's units. Both modes start from topicMode() and then add their own prompt,
 * temperature and token limits. On the way back, resolveSpanSourceIDs() settles which ids a span
 * may cite, and windowTopicSpan() brings an answer made of finished topics into the same span
 * form. The only thing kept between calls is the prompts, each built once.
 */
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicScanModes.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingAnswerReaders.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingPromptBlocks.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingWindowInput.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingAnswerKeys.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicPromptLines.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicPrompts.h"

#include "VelmoraBase/format/CFormat.h"

#include <algorithm>

namespace velmora::PostMeetingAnalysis {

// Fills in what the topic modes share and leaves prompt, temperature and token limits to the
// caller. The user prompt is just the transcript placeholder, so the instructions have to go into
// systemPrompt. A cloud mode keeps the default of localMeetingResponseShape.
StructureMode topicMode(QString id, bool cloudMeeting, LocalMeetingResponseShape shape,
    QMap<QString, QString> displayName, qint64 maxInputCharacters)
{
    StructureMode mode;
    mode.id = std::move(id);
    mode.displayName = std::move(displayName);
    mode.userPromptTemplate = QStringLiteral("{{transcript}}");
    mode.allowsFoundationModels = true;
    mode.usesCommonPrefix = false;
    mode.maxTranscriptCharsOverride = maxInputCharacters;
    mode.usesSourceUnitDetailJSON = false;
    if (!cloudMeeting)
        mode.localMeetingResponseShape = shape;
    return mode;
}

// Each line must end in a zero character, as fromUtf16() without a length reads up to it. No line
// break follows the last line, which is why promptAroundFourKinds() adds its own between the
// blocks.
QString joinedPromptLines(std::span<const char16_t* const> lines)
{
    QStringList joined;
    joined.reserve(qsizetype(lines.size()));
    for (const char16_t* line : lines)
        joined.append(QString::fromUtf16(line));
    return joined.join(QLatin1Char('\n'));
}

QString promptAroundFourKinds(std::span<const char16_t* const> lead, std::span<const char16_t* const> rest)
{
    return joinedPromptLines(lead) + QLatin1Char('\n') + fourKindsRuleBlock() + QLatin1Char('\n')
        + joinedPromptLines(rest);
}

StructureMode makeMeetingTopicScanMode(
    qint64 maxInputCharacters, bool cloudMeeting, const std::optional<QString>&)
{
    StructureMode mode = topicMode(cloudMeeting ? QStringLiteral("post_meeting_cloud_topic_scan_json_v1")
                                                : QStringLiteral("post_meeting_local_topic_scan_json_v1"),
        cloudMeeting, LocalMeetingResponseShape::topicScan,
        { { QStringLiteral("zhCN"), QStringLiteral("会议议题扫描") },
            { QStringLiteral("zhTW"), QStringLiteral("會議議題掃描") },
            { QStringLiteral("en"), QStringLiteral("Meeting topic scan") } },
        maxInputCharacters);
    // Joined on the first call and shared from then on. C++ makes the initialisation of a local
    // static thread-safe, which matters because this may be called on any thread.
    static const QString prompt = joinedPromptLines(prompt_lines::kTopicScan);
    mode.systemPrompt = prompt;
    mode.temperature = 0.1;
    mode.maxOutputTokens = 6144;
    mode.localMaxOutputTokens = 2560;
    return mode;
}

StructureMode makeSingleWindowMeetingTopicsMode(
    qint64 maxInputCharacters, bool cloudMeeting, const std::optional<QString>&)
{
    StructureMode mode
        = topicMode(cloudMeeting ? QStringLiteral("post_meeting_cloud_single_window_topics_json_v1")
                                 : QStringLiteral("post_meeting_local_single_window_topics_json_v1"),
            cloudMeeting, LocalMeetingResponseShape::singleWindowTopics,
            { { QStringLiteral("zhCN"), QStringLiteral("会议议题纪要提炼") },
                { QStringLiteral("zhTW"), QStringLiteral("會議議題紀要提煉") },
                { QStringLiteral("en"), QStringLiteral("Meeting topic minutes") } },
            maxInputCharacters);
    static const QString prompt = promptAroundFourKinds(
        prompt_lines::kSingleWindowTopicsLead, prompt_lines::kSingleWindowTopicsRules);
    mode.systemPrompt = prompt;
    mode.temperature = 0.15;
    mode.maxOutputTokens = 8192;
    mode.localMaxOutputTokens = 2560;
    return mode;
}

// Collects candidates first and filters at the end. With core ids U1 to U4, start U3, end U1 and
// the key ids U2, U4 and X9, the range gives U1, U2, U3, the keys add U2 and U4, X9 is refused,
// and the result is U1, U2, U3, U4.
QStringList resolveSpanSourceIDs(const QJsonObject& entry, const QStringList& windowCoreIDs,
    const QHash<QString, qsizetype>& coreOrder, const QSet<QString>& allowedSet,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID)
{
    const auto usable = [&](const QString& id) { return allowedSet.contains(id) && unitsByID.contains(id); };
    QStringList ids;
    const std::optional<QString> start
        = nonEmptyString(firstPresentValue(entry, { u"startSourceID", u"sourceStartID" }));
    if (start) {
        const std::optional<QString> end
            = nonEmptyString(firstPresentValue(entry, { u"endSourceID", u"sourceEndID" }));
        const auto from = coreOrder.constFind(*start);
        // A start without an end, or with an end outside the window's core, gives no range at all;
        // the key ids are then the only source.
        const auto to = end ? coreOrder.constFind(*end) : coreOrder.constEnd();
        if (from != coreOrder.constEnd() && to != coreOrder.constEnd()) {
            const qsizetype first = std::min(*from, *to);
            const qsizetype last = std::max(*from, *to);
            // coreOrder has to hold positions in windowCoreIDs; the second bound keeps a larger
            // position from reading past the list.
            for (qsizetype position = first; position <= last && position < windowCoreIDs.size(); ++position)
                ids.append(windowCoreIDs.at(position));
        }
    }
    for (const QString& id :
        stringArray(firstPresentValue(entry, { u"keySourceIDs", u"sourceIDs", u"source_ids" }))) {
        if (usable(id))
            ids.append(id);
    }
    // The ids of the range were added unchecked, so the whole list is filtered here.
    QStringList kept;
    for (const QString& id : ids) {
        if (usable(id))
            kept.append(id);
    }
    return orderedUnique(kept);
}

// The summary joins only parts that are not empty, so a missing one leaves no stray space. As
// every outcome line holds at least the colon, the title stands in only for a topic with neither
// narrative nor outcomes.
MeetingWindowTopicSpan windowTopicSpan(
    const SynthesizedMeetingTopic& topic, qsizetype index, const LongSessionAnalysisWindow& window)
{
    QStringList outcomeLines;
    for (const SynthesizedMeetingOutcome& outcome : topic.outcomes)
        outcomeLines.append(outcome.title + QStringLiteral("：") + outcome.detail);
    QStringList parts;
    if (!topic.narrative.isEmpty())
        parts.append(topic.narrative);
    const QString outcomes = outcomeLines.join(QLatin1Char(' '));
    if (!outcomes.isEmpty())
        parts.append(outcomes);
    QString summary = parts.join(QLatin1Char(' '));
    if (summary.isEmpty())
        summary = topic.topicTitle;

    MeetingWindowTopicSpan span;
    // The index counts from 0 and the id from 1: the first topic of a window W3 becomes W3-S01.
    span.id = window.id + QStringLiteral("-S") + twoDigitNumber(index + 1);
    span.windowID = window.id;
    span.topic = topic.topicTitle;
    span.summary = summary;
    // Narrative ids come before outcome ids, and an id cited by both is kept once, at its
    // narrative place.
    span.sourceIDs = orderedUnique(topic.narrativeSourceIDs + outcomeSourceIDs(topic.outcomes));
    span.firstSourceStartChar = topic.firstSourceStartChar;
    return span;
}

// A span without ids matches nothing, and an empty sourceIDs gives an empty list. A span is added
// once, however many of its ids match.
QList<MeetingWindowTopicSpan> spansTouching(
    const QList<MeetingWindowTopicSpan>& spans, const QSet<QString>& sourceIDs)
{
    QList<MeetingWindowTopicSpan> touching;
    for (const MeetingWindowTopicSpan& span : spans) {
        if (std::any_of(span.sourceIDs.cbegin(), span.sourceIDs.cend(),
                [&](const QString& id) { return sourceIDs.contains(id); }))
            touching.append(span);
    }
    return touching;
}

QStringList withoutContextIDs(const QStringList& ids)
{
    QStringList kept;
    for (const QString& id : ids) {
        if (!id.startsWith(u"CONTEXT_"))
            kept.append(id);
    }
    return kept;
}

QString twoDigitNumber(qint64 number)
{
    return cformat("%02lld", static_cast<long long>(number));
}

} // namespace velmora::PostMeetingAnalysis
