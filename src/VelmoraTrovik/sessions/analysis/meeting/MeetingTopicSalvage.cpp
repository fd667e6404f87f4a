/*
 * Saves what it can of a meeting topic when the model's answer was cut off or gave nothing usable.
 * A raw answer is repaired as text, parsed again, and the parsed topics are folded into one that
 * carries the plan's identity. Where no answer can be used, a topic or a stage note can be put
 * together from the summaries of the window scan instead. The salvage functions return nullopt
 * when they cannot help, and the run is changed solely through the dropped-outcome counts.
 */
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicSalvage.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingWindowInput.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicScanModes.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicsAnswer.h"

#include "VelmoraBase/text/RegularExpression.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <vector>

namespace velmora::PostMeetingAnalysis {

namespace {

// Upper bound for the ids put back into a repaired answer, counted after repeats are removed.
constexpr qsizetype kSalvagedIDs = 12;
constexpr qsizetype kFallbackUnits = 3;
constexpr qsizetype kSpanNoteUnits = 4;

// `text` is the raw text between the quotes, with escapes left undecoded. `quote` is the index of
// the opening quote, so cutting the text there removes the key but keeps the comma before it.
struct TopLevelKey {
    QString text;
    qsizetype quote = 0;
};

// The keys of the outermost object, read as far as the text goes.
QList<TopLevelKey> topLevelKeys(const QString& text)
{
    QList<TopLevelKey> keys;
    // Open brackets, outermost first. The scan is done by hand because a JSON parser would reject
    // the cut-off text as a whole.
    std::vector<QChar> stack;
    bool inString = false;
    bool escaped = false;
    qsizetype quote = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inString) {
            // A character after a backslash is skipped, so an escaped quote inside a narrative
            // does not end the string and shift every later key.
            if (escaped) {
                escaped = false;
            } else if (c == u'\\') {
                escaped = true;
            } else if (c == u'"') {
                inString = false;
                // A string closing at depth one is a key when a colon follows, past white space;
                // otherwise it is a value, such as a title. A key cut off before its colon is not
                // reported.
                if (stack.size() == 1 && stack.back() == u'{') {
                    qsizetype next = i + 1;
                    while (next < text.size() && TextTrimming::isWhitespaceOrNewline(text.at(next).unicode()))
                        ++next;
                    if (next < text.size() && text.at(next) == u':')
                        keys.append({ text.mid(quote + 1, i - quote - 1), quote });
                }
            }
            continue;
        }
        if (c == u'"') {
            inString = true;
            quote = i;
        } else if (c == u'{' || c == u'[') {
            stack.push_back(c);
        } else if ((c == u'}' || c == u']') && !stack.empty()) {
            // Closers are not matched against the kind of opener, and surplus ones are ignored.
            // The repaired text is parsed in full later, which rejects broken nesting.
            stack.pop_back();
        }
    }
    return keys;
}

const RegularExpression* sourceIDPattern()
{
    // Compiled once, on first use. The closing quote is part of the pattern, so an id cut in the
    // middle, such as "S0000 at the end of the text, is not taken for a shorter id.
    static const std::optional<RegularExpression> pattern = [] {
        auto compiled = RegularExpression::compile(u"\"(S\\d{4,8})\"");
        return compiled ? std::optional<RegularExpression>(std::move(*compiled)) : std::nullopt;
    }();
    return pattern ? &*pattern : nullptr;
}

} // namespace

SynthesizedMeetingTopic coalesceParsedTopicsIntoOne(const QList<SynthesizedMeetingTopic>& topics,
    const AlignedMeetingTopicPlan& plan, const QStringList& fallbackSourceIDs)
{
    SynthesizedMeetingTopic topic;
    // With nothing parsed, the plan's title serves as both title and narrative, so the topic is
    // not blank.
    if (topics.isEmpty()) {
        topic.topicTitle = plan.topicTitle;
        topic.narrative = plan.topicTitle;
        topic.narrativeSourceIDs = fallbackSourceIDs;
    } else if (topics.size() == 1) {
        // A single topic keeps its own source ids even if it has none; `fallbackSourceIDs` is not
        // applied on this path.
        topic = topics.first();
    } else {
        topic.topicTitle = topics.first().topicTitle.isEmpty() ? plan.topicTitle : topics.first().topicTitle;
        QStringList narratives;
        QStringList ids;
        for (const SynthesizedMeetingTopic& part : topics) {
            // Empty narratives are left out so that the join below adds no stray spaces. Ids and
            // outcomes of such a part still count.
            if (!part.narrative.isEmpty())
                narratives.append(part.narrative);
            ids.append(part.narrativeSourceIDs);
            topic.outcomes.append(part.outcomes);
        }
        topic.narrative = narratives.join(u' ');
        topic.narrativeSourceIDs = orderedUnique(ids);
        if (topic.narrativeSourceIDs.isEmpty())
            topic.narrativeSourceIDs = fallbackSourceIDs;
    }
    // The identity comes from the plan on every path, overwriting whatever the parsed topics
    // carried, so the result stays tied to the planned topic and its place.
    topic.topicID = plan.topicID;
    topic.topicIndex = plan.topicIndex;
    topic.firstSourceStartChar = plan.firstSourceStartChar;
    return topic;
}

// The count replaces the earlier one for `key` instead of adding to it, so a topic done again is
// not counted twice. After 2 and then 0 the key is gone, and if it was the last one the whole map
// is reset to absent.
void recordDroppedOutcomes(qint64 count, const QString& key, LongSessionAnalysisRun& run)
{
    std::map<QString, qint64> counts = run.droppedCandidateCounts.value_or(std::map<QString, qint64> {});
    if (count <= 0)
        counts.erase(key);
    else
        counts[key] = count;
    if (counts.empty())
        run.droppedCandidateCounts.reset();
    else
        run.droppedCandidateCounts = std::move(counts);
}

std::optional<QString> salvageTruncatedTopicSynthesisJSON(const QString& rawOutput)
{
    QString text = TextTrimming::trimmedWhitespacesAndNewlines(rawOutput);
    // Drops the opening fence line. A closing fence needs no step of its own: it would stand after
    // the cut and goes with the tail.
    if (text.startsWith(QStringLiteral("```")) && text.contains(u'\n'))
        text = TextTrimming::trimmedWhitespacesAndNewlines(text.mid(text.indexOf(u'\n') + 1));
    if (text.isEmpty() || text.front() != u'{')
        return std::nullopt;
    const QList<TopLevelKey> keys = topLevelKeys(text);
    // The id list is the one part that can be rebuilt, so the answer must have broken off, if at
    // all, within it. With another last key, real content could be missing.
    if (keys.isEmpty() || keys.last().text != u"narrativeSourceIDs")
        return std::nullopt;
    bool narrative = false;
    bool outcomes = false;
    // The last key is left out, as it is the one being replaced. Narrative and outcomes may come
    // in either order before it.
    for (qsizetype i = 0; i + 1 < keys.size(); ++i) {
        narrative = narrative || keys.at(i).text == u"narrative";
        outcomes = outcomes || keys.at(i).text == u"outcomes";
    }
    if (!narrative || !outcomes)
        return std::nullopt;
    const RegularExpression* pattern = sourceIDPattern();
    if (!pattern)
        return std::nullopt;
    // Everything from this quote on is rebuilt. A tail of "narrativeSourceIDs":["S000001","S0000
    // becomes "narrativeSourceIDs":["S000001"]} while the text before it stays as it was.
    const qsizetype cut = keys.last().quote;
    const QStringView tail = QStringView(text).mid(cut);
    const auto matches = pattern->matches(tail);
    if (!matches)
        return std::nullopt;
    QStringList ids;
    for (const RegexMatch& match : *matches)
        ids.append(match.captured(tail, 1));
    ids = orderedUnique(ids).mid(0, kSalvagedIDs);
    const QByteArray list = QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact);
    const QString repaired
        = text.left(cut) + QStringLiteral("\"narrativeSourceIDs\":") + QString::fromUtf8(list) + u'}';
    // Proves that the kept front part is sound as well; a missing comma or an unclosed bracket
    // before the cut ends the salvage here.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(repaired.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return repaired;
}

std::optional<SynthesizedMeetingTopic> salvageTruncatedTopicSynthesis(const std::optional<QString>& rawOutput,
    const QSet<QString>& allowedSourceIDs, const LongSessionSourceSegmenter::UnitsByID& unitsByID,
    const AlignedMeetingTopicPlan& plan, const QStringList& fallbackSourceIDs, LongSessionAnalysisRun& run)
{
    if (!rawOutput)
        return std::nullopt;
    const std::optional<QString> repaired = salvageTruncatedTopicSynthesisJSON(*rawOutput);
    if (!repaired)
        return std::nullopt;
    const TopicSynthesisParseResult parsed = parseMeetingTopicsResponse(
        *repaired, allowedSourceIDs, unitsByID, plan.topicID, plan.topicTitle, plan.topicIndex, false);
    if (parsed.topics.isEmpty() || parsed.parseError)
        return std::nullopt;
    // Recorded after the last point of failure, so a salvage that gives up leaves the run
    // untouched.
    recordDroppedOutcomes(parsed.droppedCount, plan.topicID, run);
    return coalesceParsedTopicsIntoOne(parsed.topics, plan, fallbackSourceIDs);
}

// The topic gets no outcomes, since span summaries do not say which statements were decisions or
// actions.
SynthesizedMeetingTopic fallbackTopicFromSpans(const AlignedMeetingTopicPlan& plan,
    const QList<MeetingWindowTopicSpan>& relatedSpans, const QList<LongSessionSourceUnit>& topicUnits,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID)
{
    QStringList summaries;
    QStringList ids;
    for (const MeetingWindowTopicSpan& span : relatedSpans) {
        if (!span.summary.isEmpty())
            summaries.append(span.summary);
        for (const QString& id : span.sourceIDs) {
            if (unitsByID.contains(id))
                ids.append(id);
        }
    }
    SynthesizedMeetingTopic topic;
    topic.topicID = plan.topicID;
    topic.topicIndex = plan.topicIndex;
    topic.topicTitle = plan.topicTitle;
    topic.narrative = summaries.isEmpty() ? plan.topicTitle : summaries.join(u' ');
    topic.narrativeSourceIDs = orderedUnique(ids);
    // When the spans name no known unit, the first units of the topic serve as sources, at most
    // three. With no units either, the list stays empty.
    if (topic.narrativeSourceIDs.isEmpty()) {
        for (qsizetype i = 0; i < std::min(topicUnits.size(), kFallbackUnits); ++i)
            topic.narrativeSourceIDs.append(topicUnits.at(i).id);
    }
    topic.firstSourceStartChar = plan.firstSourceStartChar;
    return topic;
}

std::optional<TopicSubstageNote> spanNoteOfPart(qint64 partIndex,
    const QList<LongSessionSourceUnit>& partUnits, const QList<MeetingWindowTopicSpan>& relatedSpans)
{
    QSet<QString> unitIDs;
    for (const LongSessionSourceUnit& unit : partUnits)
        unitIDs.insert(unit.id);
    QStringList summaries;
    for (const MeetingWindowTopicSpan& span : spansTouching(relatedSpans, unitIDs)) {
        if (!span.summary.isEmpty())
            summaries.append(span.summary);
    }
    const QString summary = summaries.join(u' ');
    // Without a summary there is no note at all, so the caller can tell this case from a note with
    // content.
    if (summary.isEmpty())
        return std::nullopt;
    TopicSubstageNote note { partIndex, summary, {}, {} };
    // The sources are the part's own first units, at most four, not the spans' ids, which may lie
    // outside this part.
    for (qsizetype i = 0; i < std::min(partUnits.size(), kSpanNoteUnits); ++i)
        note.sourceIDs.append(partUnits.at(i).id);
    return note;
}

} // namespace velmora::PostMeetingAnalysis
