/*
 * Reads a model's answer about meeting topics into checked SynthesizedMeetingTopic records.
 * parseMeetingTopicsResponse makes one TopicsReader per answer, and read() picks the path by the
 * shape of the JSON: a topics list or a single topic goes through readTopic, anything else is read
 * as loose items through readItem. Both paths check ids, text and numbers against the source units
 * and end in accept(), which numbers the topic and adds it to the shared list. What fails a check
 * is left out and mostly counted as dropped, whereas a strict violation sets m_error and refuses
 * the whole answer.
 */
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicsAnswer.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingAnswerReaders.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingNumericCheck.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingWindowInput.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingAnswerKeys.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicScanModes.h"

#include "VelmoraBase/text/TextTrimming.h"

#include <QJsonArray>

#include <algorithm>

namespace velmora::PostMeetingAnalysis {

namespace {

using UnitsByID = LongSessionSourceSegmenter::UnitsByID;

// The title, narrative and outcome limits apply to topic objects; kItemTextLimit applies to the
// titles and texts of loose items.
constexpr qint64 kTopicTitleLimit = 500;
constexpr qint64 kNarrativeLimit = 8000;
constexpr qint64 kOutcomeTitleLimit = 500;
constexpr qint64 kItemTextLimit = 64000;
// Elements of an item's detail list beyond this many are not read and not counted as dropped.
constexpr qsizetype kItemDetailElements = 500;

// A kind as the answer wrote it: none when "type" is missing or not text.
std::optional<QString> writtenKind(const QJsonObject& object)
{
    // " Decision " is returned as "decision". A blank string still counts as a written kind,
    // unlike a missing one, so strict mode checks it as a name.
    const QJsonValue type = object.value(QStringLiteral("type"));
    if (!type.isString())
        return std::nullopt;
    return TextTrimming::trimmedWhitespacesAndNewlines(type.toString()).toLower();
}

// No kind, an unknown kind and discussion all give none, which tells the caller to treat the text
// as narrative and not as an outcome.
std::optional<LongSessionInsightKind> outcomeKind(const std::optional<QString>& kind)
{
    if (!kind)
        return std::nullopt;
    const std::optional<LongSessionInsightKind> known = longSessionInsightKindFromString(*kind);
    if (known == LongSessionInsightKind::discussion)
        return std::nullopt;
    return known;
}

// The texts of a "details" list: strings and objects with a "text" string,
// trimmed, blanks left out, joined by line feeds.
QString joinedDetailList(const QJsonArray& details)
{
    QStringList texts;
    for (const QJsonValue& element : details) {
        // A missing "text" gives an undefined value, which fails the string test below just as a
        // number or a nested list does.
        const QJsonValue text
            = element.isObject() ? element.toObject().value(QStringLiteral("text")) : element;
        if (!text.isString())
            continue;
        const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(text.toString());
        if (!trimmed.isEmpty())
            texts.append(trimmed);
    }
    return texts.join(QLatin1Char('\n'));
}

QStringList citedIDs(const QJsonObject& object)
{
    return stringArray(firstPresentValue(object, { u"sourceIDs", u"source_ids" }));
}

// Holds the state of one answer: topics accepted, parts dropped and the first strict error.
// Nothing resets it, so each answer needs a new reader.
class TopicsReader {
public:
    TopicsReader(const QSet<QString>& allowed, const UnitsByID& units, const QString& prefix,
        const std::optional<QString>& defaultTitle, qint64 defaultIndex, bool strict)
        : m_allowed(allowed)
        , m_units(units)
        , m_prefix(prefix)
        , m_defaultTitle(defaultTitle)
        , m_defaultIndex(defaultIndex)
        , m_strict(strict)
    {
    }

    // The order of the tests matters: conflicting envelopes come first, then the marker for no
    // content, then topics, and loose items last. A blank answer returns a result with neither the
    // marker nor an error set.
    TopicSynthesisParseResult read(const QString& answer)
    {
        if (TextTrimming::trimmedWhitespacesAndNewlines(answer).isEmpty())
            return {};
        if (const std::optional<QJsonObject> object = decodeOuterJSONObject(answer)) {
            // Refused even when a "topics" list stands beside these keys, since this test runs
            // before any topic is read.
            if (m_strict
                && (object->contains(QStringLiteral("operations"))
                    || object->contains(QStringLiteral("candidates"))))
                return refused(QStringLiteral("conflicting-meeting-envelope"));
            if (isJSONTrue(*object, kNoValidContentKey)
                || isJSONTrue(*object, QStringLiteral("no_valid_content")))
                return nothingToReport();
            // An empty "items" list means nothing to report only when the object holds no topics
            // or topic title of its own; otherwise those are read below.
            const QJsonValue items = object->value(QStringLiteral("items"));
            if (items.isArray() && items.toArray().isEmpty() && !object->contains(QStringLiteral("topics"))
                && !object->contains(QStringLiteral("topicTitle")))
                return nothingToReport();
            const QJsonValue topics = object->value(QStringLiteral("topics"));
            // A "topics" value that is not a list is passed over, and the object may still be read
            // as a single topic or as items.
            if (topics.isArray()) {
                if (topics.toArray().isEmpty())
                    return nothingToReport();
                return readTopicElements(topics.toArray());
            }
            // One topic written without the enclosing list is wrapped in a list of one, so it
            // meets the same checks as the others.
            if (object->contains(QStringLiteral("topicTitle"))
                || object->contains(QStringLiteral("narrative"))
                || object->contains(QStringLiteral("outcomes")))
                return readTopicElements(QJsonArray { *object });
        }
        // Reached when no outer object could be decoded or when it has none of the topic keys, so
        // separate item objects in the answer can still be used.
        return readItems(jsonObjects(answer));
    }

private:
    // Topics accepted before the error are not handed back; only the drop count and the reason
    // are.
    TopicSynthesisParseResult refused(QString reason) const
    {
        TopicSynthesisParseResult result;
        result.droppedCount = m_dropped;
        result.parseError = std::move(reason);
        return result;
    }

    static TopicSynthesisParseResult nothingToReport()
    {
        TopicSynthesisParseResult result;
        result.noValidContent = true;
        return result;
    }

    TopicSynthesisParseResult readTopicElements(const QJsonArray& elements)
    {
        bool sawObject = false;
        for (const QJsonValue& element : elements) {
            if (!element.isObject()) {
                ++m_dropped;
                continue;
            }
            sawObject = true;
            readTopic(element.toObject());
            if (m_error)
                return refused(*m_error);
        }
        TopicSynthesisParseResult result;
        result.topics = m_topics;
        result.droppedCount = m_dropped;
        // Set only when at least one object was read and none survived. A list of nothing but
        // strings or numbers raises the drop count but leaves this false.
        result.allDropped = m_topics.isEmpty() && sawObject && m_dropped > 0;
        return result;
    }

    // Ends in one of three ways: the topic is accepted, it is dropped and counted, or a strict
    // violation sets m_error. Outcomes are read before the narrative is judged, because some of
    // them become part of it.
    void readTopic(const QJsonObject& object)
    {
        std::optional<QString> title
            = nonEmptyString(firstPresentValue(object, { u"topicTitle", u"title" }), kTopicTitleLimit);
        // The caller's title fills in only for a missing one; with neither, the topic is dropped
        // before its outcomes are read.
        if (!title && m_defaultTitle
            && !TextTrimming::trimmedWhitespacesAndNewlines(*m_defaultTitle).isEmpty())
            title = m_defaultTitle;
        if (!title) {
            ++m_dropped;
            return;
        }
        QStringList narrativeParts;
        if (const std::optional<QString> own = nonEmptyString(
                firstPresentValue(object, { u"narrative", u"summary", u"detail" }), kNarrativeLimit))
            narrativeParts.append(*own);
        QStringList narrativeIDs = allowedKnownIDs(
            stringArray(firstPresentValue(object, { u"narrativeSourceIDs", u"sourceIDs", u"source_ids" })),
            m_allowed, m_units);

        QList<SynthesizedMeetingOutcome> outcomes;
        const QJsonValue outcomeList = object.value(QStringLiteral("outcomes"));
        for (const QJsonValue& element : outcomeList.isArray() ? outcomeList.toArray() : QJsonArray()) {
            if (!element.isObject()) {
                ++m_dropped;
                continue;
            }
            const QJsonObject outcome = element.toObject();
            const std::optional<QString> kind = writtenKind(outcome);
            // A missing kind passes here and makes the outcome narrative below. Only a kind that
            // was written and is unknown refuses the answer.
            if (m_strict && kind && !isMeetingKindName(*kind)) {
                m_error = QStringLiteral("invalid-meeting-outcome-kind:") + *kind;
                return;
            }
            const std::optional<QString> outcomeTitle
                = nonEmptyString(outcome.value(QStringLiteral("title")), kOutcomeTitleLimit);
            const std::optional<QString> detail = outcomeDetail(outcome);
            if (!outcomeTitle || !detail) {
                ++m_dropped;
                continue;
            }
            // Context ids are taken out before the strict test, so citing one beside an allowed id
            // is no error. Citing nothing else leaves the list empty, which strict mode refuses.
            const QStringList written = withoutContextIDs(citedIDs(outcome));
            // With a and b allowed, an outcome citing a and z refuses the answer in strict mode;
            // otherwise z is filtered out below and the outcome stands on a alone.
            if (m_strict
                && (written.isEmpty()
                    || std::any_of(written.cbegin(), written.cend(),
                        [&](const QString& id) { return !m_allowed.contains(id); }))) {
                m_error = QStringLiteral("unknown-outcome-source-id");
                return;
            }
            const QStringList ids = allowedKnownIDs(written, m_allowed, m_units);
            // The check gets only the text of the units this outcome cites, so a number found in
            // some other line of the topic does not count as support.
            if (ids.isEmpty()
                || !literalNumericCheckAllows(*outcomeTitle + u'\n' + *detail, sourceText(ids, m_units))) {
                ++m_dropped;
                continue;
            }
            if (const std::optional<LongSessionInsightKind> made = outcomeKind(kind)) {
                outcomes.append({ *made, *outcomeTitle, *detail, ids });
            } else {
                // An outcome of no usable kind is kept as narrative text, title first. Its ids
                // move along with it, so the check of the narrative below also covers the units
                // this text rests on.
                narrativeParts.append(*outcomeTitle + QStringLiteral("：") + *detail);
                narrativeIDs.append(ids);
            }
        }
        narrativeIDs = orderedUnique(narrativeIDs);
        // A narrative without ids of its own borrows those of the outcomes. Every outcome kept has
        // at least one id, so a list still empty after this means there are no outcomes either,
        // and nothing is lost with them.
        if (narrativeIDs.isEmpty())
            narrativeIDs = orderedUnique(outcomeSourceIDs(outcomes));
        if (narrativeIDs.isEmpty()) {
            ++m_dropped;
            return;
        }
        QString narrative
            = TextTrimming::trimmedWhitespacesAndNewlines(narrativeParts.join(QLatin1Char(' ')));
        // The outcomes have already passed their own checks, so a narrative that fails costs only
        // itself when there are any; without outcomes the topic goes as a whole.
        if (!narrative.isEmpty()
            && !literalNumericCheckAllows(*title + u'\n' + narrative, sourceText(narrativeIDs, m_units))) {
            if (outcomes.isEmpty()) {
                ++m_dropped;
                return;
            }
            narrative.clear();
        }
        if (narrative.isEmpty() && outcomes.isEmpty()) {
            // Catches a topic that has a title and ids but no narrative and no outcome.
            ++m_dropped;
            return;
        }
        accept(*title, narrative, narrativeIDs, outcomes);
    }

    // Accepts a plain text or a list of texts. Ids inside the list elements are not read here: an
    // outcome rests on the ids written on the outcome itself.
    static std::optional<QString> outcomeDetail(const QJsonObject& outcome)
    {
        const QJsonValue value = firstPresentValue(outcome, { u"detail", u"details" });
        if (const std::optional<QString> text = nonEmptyString(value, kNarrativeLimit))
            return text;
        if (value.isArray()) {
            const QString joined = joinedDetailList(value.toArray());
            if (!joined.isEmpty())
                return joined;
        }
        return std::nullopt;
    }

    // Each item object becomes a topic of its own. A marker object is skipped without ending the
    // loop, so items beside it are still read.
    TopicSynthesisParseResult readItems(const QList<QJsonObject>& objects)
    {
        bool sawMarker = false;
        bool examined = false;
        for (const QJsonObject& object : objects) {
            if (isJSONTrue(object, kNoValidContentKey)
                || isJSONTrue(object, QStringLiteral("no_valid_content"))) {
                sawMarker = true;
                continue;
            }
            examined = true;
            readItem(object);
            if (m_error)
                return refused(*m_error);
        }
        TopicSynthesisParseResult result;
        result.topics = m_topics;
        result.droppedCount = m_dropped;
        // A marker counts only when no topic was accepted. A marker beside an item that was
        // dropped sets both this and allDropped.
        result.noValidContent = m_topics.isEmpty() && sawMarker;
        result.allDropped = m_topics.isEmpty() && examined && m_dropped > 0;
        return result;
    }

    void readItem(const QJsonObject& object)
    {
        const std::optional<QString> kind = writtenKind(object);
        if (m_strict && kind && !isMeetingKindName(*kind)) {
            m_error = QStringLiteral("invalid-meeting-item-kind:") + *kind;
            return;
        }
        const std::optional<QString> title
            = nonEmptyString(object.value(QStringLiteral("title")), kItemTextLimit);
        if (!title) {
            ++m_dropped;
            return;
        }
        // Ids that are not allowed are filtered out here in strict mode too; only an unknown kind
        // refuses the answer from an item.
        const QStringList itemIDs = allowedKnownIDs(citedIDs(object), m_allowed, m_units);
        QStringList texts;
        QStringList cited;
        const QJsonValue detail = firstPresentValue(object, { u"detail", u"details" });
        // A plain text rests on the ids of the item. If there are none, `cited` stays empty and
        // the item is dropped below.
        if (const std::optional<QString> text = nonEmptyString(detail, kItemTextLimit)) {
            texts.append(*text);
            cited.append(itemIDs);
        } else if (detail.isArray()) {
            const QJsonArray elements = detail.toArray();
            for (qsizetype i = 0; i < std::min(elements.size(), kItemDetailElements); ++i) {
                const QJsonValue element = elements.at(i);
                if (element.isString()) {
                    const std::optional<QString> text = nonEmptyString(element, kItemTextLimit);
                    // A plain string has no ids of its own, so it is passed over, uncounted, when
                    // the item has none to lend.
                    if (!text || itemIDs.isEmpty())
                        continue;
                    texts.append(*text);
                    cited.append(itemIDs);
                } else if (element.isObject()) {
                    const QJsonObject part = element.toObject();
                    const std::optional<QString> text
                        = nonEmptyString(part.value(QStringLiteral("text")), kItemTextLimit);
                    if (!text)
                        continue;
                    const QStringList own = citedIDs(part);
                    // The item's ids stand in only when the part cites nothing. If the item cites
                    // a and the part cites only z, which is not allowed, the part is dropped and
                    // not credited to a.
                    const QStringList ids
                        = own.isEmpty() ? itemIDs : allowedKnownIDs(own, m_allowed, m_units);
                    if (ids.isEmpty()) {
                        // Counts the part and not the item: the item can still be accepted on its
                        // other parts, so droppedCount may be above zero in a good result.
                        ++m_dropped;
                        continue;
                    }
                    texts.append(*text);
                    cited.append(ids);
                }
            }
        }
        cited = orderedUnique(cited);
        if (texts.isEmpty() || cited.isEmpty()) {
            ++m_dropped;
            return;
        }
        const QString joined = texts.join(QLatin1Char('\n'));
        // The texts are judged together against all units cited by the parts that were kept, so
        // one failing number drops the whole item.
        if (!literalNumericCheckAllows(*title + u'\n' + joined, sourceText(cited, m_units))) {
            ++m_dropped;
            return;
        }
        // Without a usable kind the text becomes the topic's narrative. With one, the narrative
        // stays empty and the text becomes a single outcome under the same title and ids.
        const std::optional<LongSessionInsightKind> made = outcomeKind(kind);
        if (!made)
            accept(*title, joined, cited, {});
        else
            accept(*title, QString(), cited, { { *made, *title, joined, cited } });
    }

    void accept(const QString& title, const QString& narrative, const QStringList& narrativeIDs,
        const QList<SynthesizedMeetingOutcome>& outcomes)
    {
        SynthesizedMeetingTopic topic;
        // Taken before the append, so numbers follow the accepted topics without gaps. With prefix
        // "P" and default index 4, the first topic is "P-01" with index 4 and the second "P-02"
        // with index 5, however many were dropped between them.
        const qint64 accepted = m_topics.size();
        topic.topicID = m_prefix + u'-' + twoDigitNumber(accepted + 1);
        topic.topicIndex = m_defaultIndex + accepted;
        topic.topicTitle = title;
        topic.narrative = narrative;
        topic.narrativeSourceIDs = narrativeIDs;
        topic.outcomes = outcomes;
        // Outcome ids count as well, since an outcome may cite a line earlier than any the
        // narrative cites. The start is 0 when none is found.
        const QList<qint64> starts = sourceStarts(narrativeIDs + outcomeSourceIDs(outcomes), m_units);
        topic.firstSourceStartChar = starts.isEmpty() ? 0 : *std::min_element(starts.cbegin(), starts.cend());
        m_topics.append(std::move(topic));
    }

    // Copies, which share the callers' data: a reader made from temporaries
    // holds nothing that goes before it.
    const QSet<QString> m_allowed;
    const UnitsByID m_units;
    const QString m_prefix;
    const std::optional<QString> m_defaultTitle;
    qint64 m_defaultIndex;
    bool m_strict;
    QList<SynthesizedMeetingTopic> m_topics;
    // Counts everything left out at any level: topics, outcomes, items and single parts of an
    // item's detail list.
    qint64 m_dropped = 0;
    // The reason of a strict refusal. Once it is set, the loops over topics and items stop and
    // return refused().
    std::optional<QString> m_error;
};

} // namespace

// Also true for the discussion kind, so strict mode accepts it as written even though outcomeKind
// then makes it narrative. The name is looked up as given; writtenKind has already trimmed and
// lowercased the names passed from this reader.
bool isMeetingKindName(const QString& name)
{
    return longSessionInsightKindFromString(name).has_value();
}

// `strictCloudKindCheck` governs more than kinds: it also refuses conflicting envelopes and
// outcomes that cite no allowed source or any id outside `allowedSourceIDs`.
TopicSynthesisParseResult parseMeetingTopicsResponse(const QString& answer,
    const QSet<QString>& allowedSourceIDs, const LongSessionSourceSegmenter::UnitsByID& unitsByID,
    const QString& fallbackTopicPrefix, const std::optional<QString>& defaultTopicTitle,
    qint64 defaultTopicIndex, bool strictCloudKindCheck)
{
    TopicsReader reader(allowedSourceIDs, unitsByID, fallbackTopicPrefix, defaultTopicTitle,
        defaultTopicIndex, strictCloudKindCheck);
    return reader.read(answer);
}

} // namespace velmora::PostMeetingAnalysis
