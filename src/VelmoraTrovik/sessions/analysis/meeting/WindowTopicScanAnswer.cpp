/*
 * Turns one window's scan answer into topic spans tied to that window's source units. The answer
 * is first decoded as a JSON object: a no-content flag or an empty span array ends the reading, a
 * filled span array is read entry by entry, and other non-blank answers go to the topics reader,
 * whose topics become spans. Both ways fill the same result, whose fields tell an empty window, a
 * refused answer and dropped entries apart.
 */
#include "VelmoraTrovik/sessions/analysis/meeting/WindowTopicScanAnswer.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingAnswerReaders.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingNumericCheck.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingWindowInput.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingAnswerKeys.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicScanModes.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicsAnswer.h"

#include "VelmoraBase/text/TextTrimming.h"

#include <QJsonArray>

#include <algorithm>

namespace velmora::PostMeetingAnalysis {

namespace {

constexpr qint64 kTopicLimit = 500;
constexpr qint64 kSummaryLimit = 4000;

WindowTopicScanParseResult emptyWindow()
{
    WindowTopicScanParseResult result;
    result.noValidContent = true;
    return result;
}

// A topics-shaped answer, each topic one span of the window.
WindowTopicScanParseResult topicsAsSpans(const QString& answer, const LongSessionAnalysisWindow& window,
    const QSet<QString>& allowed, const LongSessionSourceSegmenter::UnitsByID& unitsByID, bool strict)
{
    const TopicSynthesisParseResult topics
        = parseMeetingTopicsResponse(answer, allowed, unitsByID, window.id, std::nullopt, 1, strict);
    WindowTopicScanParseResult result;
    if (topics.parseError) {
        result.parseError = topics.parseError;
        return result;
    }
    result.droppedCount = topics.droppedCount;
    if (topics.noValidContent) {
        result.noValidContent = true;
        return result;
    }
    for (qsizetype i = 0; i < topics.topics.size(); ++i)
        result.spans.append(windowTopicSpan(topics.topics.at(i), i, window));
    // Reports at least one loss when the topics reader dropped everything, even if its own count
    // came back as zero.
    if (topics.allDropped)
        result.droppedCount = std::max<qint64>(result.droppedCount, 1);
    return result;
}

} // namespace

WindowTopicScanParseResult parseWindowTopicScan(const QString& answer,
    const LongSessionAnalysisWindow& window, const LongSessionSourceSegmenter::UnitsByID& unitsByID,
    bool strictCloudKindCheck)
{
    // A blank answer gives a default result with noValidContent false, so it stays distinct from a
    // window that was declared empty.
    if (TextTrimming::trimmedWhitespacesAndNewlines(answer).isEmpty())
        return {};
    const QSet<QString> allowed(window.coreSourceIDs.cbegin(), window.coreSourceIDs.cend());
    QHash<QString, qsizetype> coreOrder;
    for (qsizetype i = 0; i < window.coreSourceIDs.size(); ++i)
        coreOrder.insert(window.coreSourceIDs.at(i), i);

    const std::optional<QJsonObject> object = decodeOuterJSONObject(answer);
    // The flag is tested before the spans, so it wins even when the object also lists some.
    if (object
        && (isJSONTrue(*object, kNoValidContentKey)
            || isJSONTrue(*object, QStringLiteral("no_valid_content"))))
        return emptyWindow();
    // Without an object the value is undefined and so not an array, which sends undecodable
    // answers to the topics reading too.
    const QJsonValue entries = object ? object->value(QStringLiteral("spans")) : QJsonValue();
    if (!entries.isArray())
        return topicsAsSpans(answer, window, allowed, unitsByID, strictCloudKindCheck);
    if (entries.toArray().isEmpty())
        return emptyWindow();

    WindowTopicScanParseResult result;
    for (const QJsonValue& element : entries.toArray()) {
        if (!element.isObject()) {
            ++result.droppedCount;
            continue;
        }
        const QJsonObject entry = element.toObject();
        const std::optional<QString> topic
            = nonEmptyString(firstPresentValue(entry, { u"topic", u"topicTitle", u"title" }), kTopicLimit);
        const std::optional<QString> summary = nonEmptyString(
            firstPresentValue(entry, { u"summary", u"narrative", u"detail" }), kSummaryLimit);
        if (!topic || !summary) {
            ++result.droppedCount;
            continue;
        }
        const QStringList ids
            = resolveSpanSourceIDs(entry, window.coreSourceIDs, coreOrder, allowed, unitsByID);
        // The line feed keeps digits at the seam apart: topic "Phase 2" and summary "30 seats"
        // would otherwise run together as 230.
        if (ids.isEmpty()
            || !literalNumericCheckAllows(*topic + u'\n' + *summary, sourceText(ids, unitsByID))) {
            ++result.droppedCount;
            continue;
        }
        const QList<qint64> starts = sourceStarts(ids, unitsByID);
        MeetingWindowTopicSpan span;
        // Numbered by accepted spans, so a dropped entry leaves no gap: if the first of two
        // entries fails, the second gets -S01.
        span.id = window.id + QStringLiteral("-S") + twoDigitNumber(result.spans.size() + 1);
        span.windowID = window.id;
        span.topic = *topic;
        span.summary = *summary;
        span.sourceIDs = ids;
        // min_element on an empty list returns its end iterator, which must not be dereferenced,
        // hence the window's start as the fallback.
        span.firstSourceStartChar
            = starts.isEmpty() ? window.coreStartChar : *std::min_element(starts.cbegin(), starts.cend());
        result.spans.append(std::move(span));
    }
    return result;
}

} // namespace velmora::PostMeetingAnalysis
