/*
 * Builds the input for a local rolling call and turns the model's answer back into checked cards
 * and revisions. The window is cut into numbered units whose ids go into the prompt; when the
 * answer comes back, the same cut is repeated to turn cited ids into character ranges. The answer
 * then passes through tolerant JSON reading, drafts, removal of history citations for meetings,
 * placement in the window, and language and publishability checks. Both halves must see the same
 * window text, because ids and offsets are derived from it and not stored.
 */
#include "VelmoraTrovik/sessions/insights/InsightLocalDirectGeneration.h"

#include "VelmoraTrovik/sessions/insights/InsightAnswerReading.h"
#include "VelmoraTrovik/sessions/insights/InsightCitationCleanup.h"
#include "VelmoraTrovik/sessions/insights/InsightCloudLiveInput.h"
#include "VelmoraTrovik/sessions/insights/InsightCloudRollingGeneration.h"
#include "VelmoraTrovik/sessions/insights/InsightModelInput.h"
#include "VelmoraTrovik/sessions/store/InsightPublishability.h"
#include "VelmoraTrovik/sessions/store/InsightSourceEvidence.h"
#include "VelmoraTrovik/sessions/store/InsightText.h"
#include "VelmoraTrovik/sessions/store/LongSessionLanguageGuard.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/text/LineBreaks.h"
#include "VelmoraBase/text/RegularExpression.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <map>

namespace velmora::LongSessionInsightService {

namespace {

StructureError malformedResponse()
{
    return StructureError::of(StructureError::Kind::malformedResponse);
}

// Both patterns are fixed; one that does not compile is a build mistake.
RegularExpression requiredRegex(const char16_t* pattern)
{
    // A pattern that fails to compile ends the process through `qFatal`, so the dereference below
    // it is reached only with a compiled expression.
    auto regex = RegularExpression::compile(QStringView(pattern));
    if (!regex)
        qFatal("LongSessionInsight: history pattern does not compile");
    return std::move(*regex);
}

// Matches a whole bracketed group of history ids, such as "[H12_1, H12_2]", in ASCII or full-width
// brackets and with comma or semicolon separators of either width. Taking the group as one match
// lets it be removed together with its brackets and separators.
const RegularExpression& historyCitationRegex()
{
    static const RegularExpression regex
        = requiredRegex(u"[\\[（(]\\s*H[0-9]+_[0-9]+(?:\\s*[,，;；]\\s*H[0-9]+_[0-9]+)*\\s*[\\]）)]");
    return regex;
}

bool isAsciiDigit(QChar unit)
{
    // Compares with ASCII bounds on purpose of the id format: `historyTokens` must accept the same
    // digits as the [0-9] in the citation pattern, and Unicode has many more decimal digits.
    return unit >= u'0' && unit <= u'9';
}

// A character that would make a history id part of a longer code.
bool continuesHistoryToken(QChar unit)
{
    const char16_t c = unit.unicode();
    return isAsciiDigit(unit) || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'
        || c == u'/' || c == u'-';
}

// Every bare history source id ("H" digits "_" digits, not inside a longer
// code), left to right. Read in one pass: no text is too long for it.
QStringList historyTokens(QStringView text)
{
    QStringList tokens;
    qsizetype at = 0;
    while (at < text.size()) {
        if (text[at] != u'H' || (at > 0 && continuesHistoryToken(text[at - 1]))) {
            ++at;
            continue;
        }
        qsizetype end = at + 1;
        // Moves `end` over a run of digits and tells whether there was at least one, so "H_1" and
        // "H12_" are both refused.
        const auto digits = [&] {
            const qsizetype from = end;
            while (end < text.size() && isAsciiDigit(text[end]))
                ++end;
            return end > from;
        };
        // The order of the conditions matters: the underscore is stepped over only once it has
        // been seen, and the last test looks at the character after the second run. "H12_3]" gives
        // the id "H12_3", while "H12_3a" and "H12_3-4" give none.
        const bool whole = digits() && end < text.size() && text[end] == u'_' && (++end, digits())
            && (end == text.size() || !continuesHistoryToken(text[end]));
        if (whole)
            tokens.append(text.sliced(at, end - at).toString());
        // After a failed try the scan goes on one character later, so the loop moves forward in
        // either case.
        at = whole ? end : at + 1;
    }
    return tokens;
}

// Gives each unit one line of the form "[S000001]text". Line breaks inside a unit are flattened,
// since a break would make the rest of the unit look like a line without an id.
QString newTranscriptSection(const GraphemeIndex& window)
{
    QStringList lines;
    for (const LongSessionSourceUnit& unit : localDirectSourceUnits(window))
        lines.append(LineBreaks::oneLine(QLatin1Char('[') + unit.id + QLatin1Char(']') + unit.text));
    return QStringLiteral("[NEW_TRANSCRIPT]\n") + lines.join(QLatin1Char('\n'));
}

std::optional<QString> backgroundSection(const std::optional<QString>& background)
{
    // An empty background counts as none, which keeps a header without content out of the prompt.
    if (!background || background->isEmpty())
        return std::nullopt;
    return QStringLiteral("[BACKGROUND_ONLY]\n") + *background;
}

bool isLetterOrDigit(QStringView character)
{
    // The first scalar decides for the whole character, so a letter followed by combining marks
    // still counts as a letter.
    const char32_t c = UnicodeProperties::firstScalar(character);
    return UnicodeProperties::isLetter(c) || UnicodeProperties::isNumber(c);
}

// The words (runs of letters and digits, two characters or more) and the
// adjacent character pairs (white space and punctuation left out) of a
// text, lower-cased.
std::set<QString> terms(QStringView text)
{
    // For "Q3 plan" the words are "q3" and "plan", and the pairs over "q3plan" are "q3", "3p",
    // "pl", "la" and "an", six distinct terms in all. The pairs let texts written without spaces
    // between words share terms even when their long runs differ.
    const QStringList characters = InsightText::characters(insight_answers::lowercased(text));
    std::set<QString> found;
    QString word;
    qsizetype wordLength = 0;
    const auto closeWord = [&] {
        if (wordLength >= 2)
            found.insert(word);
        word.clear();
        wordLength = 0;
    };
    QStringList kept;
    for (const QString& character : characters) {
        if (isLetterOrDigit(character)) {
            word += character;
            ++wordLength;
        } else {
            closeWord();
        }
        const char32_t c = UnicodeProperties::firstScalar(character);
        // Symbols that are neither white space nor punctuation stay in the pair list although they
        // end a word above.
        if (!UnicodeProperties::isWhiteSpace(c) && !UnicodeProperties::isPunctuation(c))
            kept.append(character);
    }
    // Closes a word that runs up to the end of the text, where no separator follows to do it.
    closeWord();
    for (qsizetype i = 0; i + 1 < kept.size(); ++i)
        found.insert(kept[i] + kept[i + 1]);
    return found;
}

qsizetype sharedTermCount(const std::set<QString>& a, const std::set<QString>& b)
{
    // Sets hold each term once, so repeating a word in a card or in the window does not raise the
    // score.
    qsizetype shared = 0;
    for (const QString& term : a)
        shared += b.contains(term) ? 1 : 0;
    return shared;
}

// The bracketed ids printed here are what the model cites in a revision. Positions count from 1,
// as in `historySources` and `citedAnchors`; all three have to number the anchors of
// `effectiveAnchors` in the same order.
QString relatedItemEntry(const LongSessionInsightItem& item)
{
    QStringList lines { QStringLiteral("#%1 REVISABLE type=").arg(item.seq) + toString(item.kind),
        QStringLiteral("TITLE: ") + LineBreaks::oneLine(item.point),
        QStringLiteral("DETAIL: ") + LineBreaks::oneLine(item.detail) };
    const QList<LongSessionInsightSourceAnchor> anchors = item.effectiveAnchors();
    for (qsizetype i = 0; i < anchors.size(); ++i)
        lines.append(QLatin1Char('[') + historySourceID(item.seq, i + 1) + QLatin1Char(']')
            + LineBreaks::oneLine(anchors[i].quote));
    return lines.join(QLatin1Char('\n'));
}

std::optional<SourceRange> locatedQuote(
    const QString& quote, const GraphemeIndex& window, bool windowStartsAtSourceBoundary)
{
    const std::optional<SourceRange> range = verifiedSourceRange(quote, window, kMaxLocalDirectQuoteChars,
        quoteEnders(LongSessionInsightEvidencePolicy::localDirectV10), true);
    // A passage at offset 0 may be the tail of a sentence that the window cuts through, so it
    // counts only when the window is known to start at a boundary.
    if (!range || (range->start == 0 && !windowStartsAtSourceBoundary))
        return std::nullopt;
    return range;
}

// The passage the cited units name, checked as a quote's would be but not
// searched for.
std::optional<SourceRange> placedUnits(
    SourceRange units, const GraphemeIndex& window, bool windowStartsAtSourceBoundary)
{
    // Uses the same length limit and the same quote enders as `locatedQuote`, so citing units
    // gives no wider allowance than quoting.
    const std::optional<SourceRange> range = verifiedPassageRange(units, window, kMaxLocalDirectQuoteChars,
        quoteEnders(LongSessionInsightEvidencePolicy::localDirectV10));
    if (!range || (range->start == 0 && !windowStartsAtSourceBoundary))
        return std::nullopt;
    return range;
}

// Returns a pointer into the caller's list, valid only while that list stays alive and unchanged,
// or null when no card has the number.
const LongSessionInsightItem* findBySeq(const QList<LongSessionInsightItem>& items, qint64 seq)
{
    const auto found = std::find_if(
        items.begin(), items.end(), [seq](const LongSessionInsightItem& item) { return item.seq == seq; });
    return found == items.end() ? nullptr : &*found;
}

// The anchors a meeting revision cites, in cited order, or none when it
// cites nothing or an id that is not the card's own.
std::optional<QList<LongSessionInsightSourceAnchor>> citedAnchors(
    const LongSessionInsightItem& item, const QStringList& citedIDs)
{
    const QList<LongSessionInsightSourceAnchor> anchors = item.effectiveAnchors();
    if (anchors.isEmpty() || citedIDs.isEmpty())
        return std::nullopt;
    QList<LongSessionInsightSourceAnchor> cited;
    // One unknown id refuses the whole revision. For card 12 with two anchors, "H12_2" gives the
    // second anchor, while "H12_3" or "H13_1" gives nothing at all.
    for (const QString& id : citedIDs) {
        qsizetype position = 0;
        while (position < anchors.size() && historySourceID(item.seq, position + 1) != id)
            ++position;
        if (position == anchors.size())
            return std::nullopt;
        cited.append(anchors[position]);
    }
    return cited;
}

// The meeting form's history ids and the text they may stand in.
struct HistorySources {
    std::set<QString> suppliedIDs;
    QString text;
};

HistorySources historySources(const QString& window, const QList<LongSessionInsightItem>& revisableItems)
{
    HistorySources sources;
    // The window and the anchor quotes together form the text in which an id such as "H12_1" may
    // occur as real words. An id found there is kept by the cleanup and not taken for a citation.
    QStringList parts { window };
    for (const LongSessionInsightItem& item : revisableItems) {
        const QList<LongSessionInsightSourceAnchor> anchors = item.effectiveAnchors();
        for (qsizetype i = 0; i < anchors.size(); ++i) {
            sources.suppliedIDs.insert(historySourceID(item.seq, i + 1));
            parts.append(anchors[i].quote);
        }
    }
    sources.text = parts.join(QLatin1Char('\n'));
    return sources;
}

std::expected<void, StructureError> cleanHistoryCitations(
    RollingParseResult& parsed, const HistorySources& history)
{
    // Rewrites a field in place on success and passes the error on otherwise. The first field that
    // fails ends the cleanup, and the caller then drops the whole answer.
    const auto clean = [&](QString& field) -> std::expected<void, StructureError> {
        auto cleaned = removingProvidedHistoryCitations(field, history.text, history.suppliedIDs);
        if (!cleaned)
            return std::unexpected(cleaned.error());
        field = std::move(*cleaned);
        return {};
    };
    for (RollingPointDraft& draft : parsed.points) {
        if (auto done = clean(draft.point); !done)
            return done;
        if (auto done = clean(draft.detail); !done)
            return done;
    }
    for (RollingRevisionDraft& draft : parsed.revisions) {
        // Loops over pointers so that the draft's own fields are changed, not copies. A field the
        // model left out stays absent, which later tells it apart from an empty one.
        for (std::optional<QString>* field : { &draft.point, &draft.detail }) {
            if (!*field)
                continue;
            if (auto done = clean(**field); !done)
                return done;
        }
    }
    return {};
}

} // namespace

QString historySourceID(qint64 seq, qsizetype position)
{
    return QStringLiteral("H%1_%2").arg(seq).arg(position);
}

// Cuts the window into consecutive units that leave no gap. Neighbouring sentences are merged
// where a label for each would take too much of the budget. The result depends only on the window
// text, so cutting the same window again yields the same ids.
QList<LongSessionSourceUnit> localDirectSourceUnits(const GraphemeIndex& window)
{
    const QString revision = LongSessionStableSHA256::hexDigest(window.text());
    const QList<LongSessionSourceUnit> sentences
        = LongSessionSourceSegmenter::sourceUnits(window.text(), revision);
    if (sentences.isEmpty())
        return {};

    const qsizetype length = window.count();
    const qsizetype labelBudget = kLocalDirectLabelBudget - length;
    // With less room left than one label costs, or a negative rest for a long window, the count
    // falls back to 1, which also keeps zero out of the division below.
    const qsizetype maxUnits = labelBudget >= kLocalDirectLabelCost ? labelBudget / kLocalDirectLabelCost : 1;
    // Rounds up so that the unit count stays within `maxUnits`. With a length of 1000 and 30 units
    // allowed, (1000 + 29) / 30 gives 34; at most 29 units of 34 or more fit before the last one,
    // hence 30 at most.
    const qsizetype minChunk = std::max<qsizetype>(1, (length + maxUnits - 1) / maxUnits);

    QList<LongSessionSourceUnit> units;
    qsizetype chunkStart = 0;
    for (qsizetype i = 0; i < sentences.size(); ++i) {
        const bool last = i + 1 == sentences.size();
        // The last unit runs to the end of the window and not to the end of its sentence, so
        // trailing characters belong to a unit too.
        const qsizetype end = last ? length : sentences[i].endChar;
        // A piece that is still too short stays open and takes in the next sentence. The last
        // sentence closes its unit at any size, or the end of the window would be lost.
        if (!last && end - chunkStart < minChunk)
            continue;
        const GraphemeIndex::Range range { chunkStart, end - chunkStart };
        // Ids count from 1 and are padded to six digits: "S000001", "S000002". The units are
        // looked up by this exact string, so an answer with "S1" does not resolve.
        units.append(
            LongSessionSourceUnit { QStringLiteral("S%1").arg(units.size() + 1, 6, 10, QLatin1Char('0')),
                revision, chunkStart, end, window.substring(range) });
        chunkStart = end;
    }
    return units;
}

QList<LongSessionSourceUnit> localDirectSourceUnits(const QString& window)
{
    return localDirectSourceUnits(GraphemeIndex(window));
}

QString localDirectRollingPromptTranscript(const GraphemeIndex& window,
    const std::optional<QString>& background, const QList<LongSessionInsightItem>& revisableItems,
    const std::optional<QList<LongSessionInsightItem>>& publishedItems)
{
    QStringList optional;
    if (const std::optional<QString> section = backgroundSection(background))
        optional.append(*section);
    // Without a list of published cards the revisable ones serve as context. A list that is
    // present but empty is taken as it is and yields no context section.
    const QList<LongSessionInsightItem> context
        = publishedContextItems(publishedItems.value_or(revisableItems));
    if (!context.isEmpty()) {
        // Only cards in this set get the REVISABLE mark, so the model can tell cards it may change
        // from those shown as background.
        std::set<qint64> revisable;
        for (const LongSessionInsightItem& item : revisableItems)
            revisable.insert(item.seq);
        QStringList lines;
        for (const LongSessionInsightItem& item : context) {
            QString line = QStringLiteral("#%1").arg(item.seq)
                + (revisable.contains(item.seq) ? QStringLiteral(" REVISABLE ") : QStringLiteral(" "))
                + item.point;
            if (!item.detail.isEmpty())
                line += QStringLiteral("——") + item.detail;
            lines.append(LineBreaks::oneLine(line));
        }
        optional.append(QStringLiteral("[PUBLISHED_CONTEXT_ONLY]\n") + lines.join(QLatin1Char('\n')));
    }
    // The new transcript is handed over apart from the optional sections, which are listed with
    // the background first and the published cards second.
    return sectionsWithinBudget(optional, newTranscriptSection(window), kLocalDirectInputBudget);
}

QString localDirectRollingPromptTranscript(const QString& window, const std::optional<QString>& background,
    const QList<LongSessionInsightItem>& revisableItems,
    const std::optional<QList<LongSessionInsightItem>>& publishedItems)
{
    return localDirectRollingPromptTranscript(
        GraphemeIndex(window), background, revisableItems, publishedItems);
}

// Puts together the input for a local meeting: the related cards that fit best, then the
// background if there is room, then the new transcript. The chosen cards are returned beside the
// text so that an answer can be checked against exactly what the model was shown.
LocalMeetingRollingContext localMeetingRollingContext(const GraphemeIndex& window,
    const std::optional<QString>& background, const QList<LongSessionInsightItem>& publishedItems)
{
    const QString newTranscript = newTranscriptSection(window);
    const std::set<QString> windowTerms = terms(window.text());

    struct Candidate {
        const LongSessionInsightItem* item;
        qsizetype score;
    };
    QList<Candidate> candidates;
    for (const LongSessionInsightItem& item : publishedItems) {
        // A card without anchors would print no history id, and `citedAnchors` refuses a revision
        // that cites none, so offering such a card would lead nowhere. Cards written by the user
        // are refused as revision targets in the validation as well.
        if (item.evidencePolicy == LongSessionInsightEvidencePolicy::userAuthoredRecordV1
            || !isPublishableInsightItem(item) || item.effectiveAnchors().isEmpty())
            continue;
        // Keeps a pointer instead of a copy; `publishedItems` is const and outlives the
        // candidates, so sorting them does not disturb it.
        candidates.append(
            Candidate { &item, sharedTermCount(terms(item.point + u' ' + item.detail), windowTerms) });
    }
    // Most shared terms first, then the newest card.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.item->seq > b.item->seq;
    });

    // Every piece starts with "[" or "#", which joins nothing before it, so
    // the joined length is counted as the sum of the pieces and their
    // separators instead of once per candidate.
    const qsizetype separator = 2;
    // Example with a transcript of 2000 and entries of 300 and 400: the fixed part is 15 + 2 +
    // 2000 = 2017, and the second entry is tested at 2017 + 700 + 4 = 2721. The joined text has
    // 2720, because the header is followed by a single line break, so the count stays on the high
    // side.
    const qsizetype fixedLength
        = InsightText::length(u"[RELATED_ITEMS]") + separator + InsightText::length(newTranscript);
    QStringList entries;
    qsizetype entriesLength = 0;
    LocalMeetingRollingContext context;
    for (const Candidate& candidate : candidates) {
        if (context.relatedItems.size() == kLocalMeetingMaxRelatedItems)
            break;
        // Cards sharing no term come last in the order. One of them is taken only while nothing
        // has been chosen, so the model still gets a card to relate to when no topic overlaps.
        if (candidate.score == 0 && !context.relatedItems.isEmpty())
            continue;
        const QString entry = relatedItemEntry(*candidate.item);
        const qsizetype entryLength = InsightText::length(entry);
        // An entry that is too long is passed over and does not end the loop, since a shorter card
        // further down may still fit.
        if (fixedLength + entriesLength + entryLength + separator * (entries.size() + 1)
            > kLocalDirectInputBudget)
            continue;
        entries.append(entry);
        entriesLength += entryLength;
        context.relatedItems.append(*candidate.item);
    }

    QStringList sections;
    if (!entries.isEmpty())
        sections.append(QStringLiteral("[RELATED_ITEMS]\n") + entries.join(QStringLiteral("\n\n")));
    // The background goes in whole or not at all, and only after the related cards have taken
    // their share. The trial includes the new transcript, so the check covers the final text.
    if (const std::optional<QString> section = backgroundSection(background)) {
        const QStringList trial = sections + QStringList { *section, newTranscript };
        if (InsightText::length(trial.join(QStringLiteral("\n\n"))) <= kLocalDirectInputBudget)
            sections.append(*section);
    }
    // Added without a check: the transcript is the subject of the call and stays in even when it
    // alone exceeds the budget.
    sections.append(newTranscript);
    context.transcript = sections.join(QStringLiteral("\n\n"));
    return context;
}

LocalMeetingRollingContext localMeetingRollingContext(const QString& window,
    const std::optional<QString>& background, const QList<LongSessionInsightItem>& publishedItems)
{
    return localMeetingRollingContext(GraphemeIndex(window), background, publishedItems);
}

namespace {

// An answer with its unit references resolved and, when it is a JSON object
// whose items were read, the range each item's units name, in item order
// (none for an item that cites no unit).
struct ResolvedAnswer {
    QString text;
    std::optional<QList<std::optional<SourceRange>>> unitRanges;
};

// Replaces cited unit ids by the words they stand for, so that the parser finds a quote in every
// entry that cites units. An answer that is no JSON object, or whose "items" cannot be read,
// passes through unchanged and without ranges, and is left to the more tolerant reading later.
std::expected<ResolvedAnswer, StructureError> resolvedUnitReferences(
    QStringView answer, const GraphemeIndex& window)
{
    const std::optional<QJsonValue> parsed = insight_answers::parsedJson(answer);
    if (!parsed || !parsed->isObject())
        return ResolvedAnswer { answer.toString(), std::nullopt };
    QJsonObject root = parsed->toObject();
    const std::optional<QList<QJsonObject>> entries = insight_answers::objectArray(root.value(u"items"));
    if (!entries)
        return ResolvedAnswer { answer.toString(), std::nullopt };

    // Cuts the window again instead of receiving the units from the prompt step. This works
    // because the cut is deterministic, and it requires the very window the prompt was built from.
    std::map<QString, LongSessionSourceUnit> units;
    for (const LongSessionSourceUnit& unit : localDirectSourceUnits(window))
        units.emplace(unit.id, unit);
    // A missing key gives an undefined value, which is no string, so an entry with only one of its
    // two ids ends up as malformed below.
    const auto unitNamed = [&](const QJsonValue& value) -> const LongSessionSourceUnit* {
        if (!value.isString())
            return nullptr;
        const auto found = units.find(value.toString());
        return found == units.end() ? nullptr : &found->second;
    };

    QJsonArray resolved;
    QList<std::optional<SourceRange>> ranges;
    for (QJsonObject entry : *entries) {
        for (const QString& key : { u"title"_qs, u"detail"_qs }) {
            const QJsonValue value = entry.value(key);
            if (value.isString())
                entry.insert(key, removingSourceCitations(value.toString(), window.text()));
        }
        std::optional<SourceRange> range;
        if (entry.contains(u"sourceStartID") || entry.contains(u"sourceEndID")) {
            const LongSessionSourceUnit* first = unitNamed(entry.value(u"sourceStartID"));
            const LongSessionSourceUnit* last = unitNamed(entry.value(u"sourceEndID"));
            // Start and end may name the same unit, but an end before the start rejects the whole
            // answer, as an unknown id does.
            if (!first || !last || last->startChar < first->startChar)
                return std::unexpected(malformedResponse());
            const qint64 start = first->startChar;
            // With S000001 at 0 to 40 and S000002 at 40 to 95, an entry from the first to the
            // second covers 0 to 95. The end offset is exclusive.
            const qint64 end = last->endChar;
            if (end > window.count() || end - start > kLocalDirectMaxReferenceChars)
                return std::unexpected(malformedResponse());
            // Overwrites any "source" the model wrote itself, so the ids win over its own wording.
            entry.insert(QStringLiteral("source"), window.substring({ start, end - start }));
            range = SourceRange { start, end };
        }
        resolved.append(entry);
        // One range is added per entry, even an empty one, so that the index in `ranges` stays the
        // index of the item.
        ranges.append(range);
    }
    root.insert(QStringLiteral("items"), resolved);
    // Read back only by the parser below, so key order and escaping are free.
    return ResolvedAnswer { QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact)),
        std::move(ranges) };
}

} // namespace

std::expected<QString, StructureError> localDirectOutputWithSourceReferences(
    QStringView answer, const GraphemeIndex& window)
{
    // Keeps only the text. A caller that needs the ranges too has to go through
    // `resolvedUnitReferences`, as the validation does.
    std::expected<ResolvedAnswer, StructureError> resolved = resolvedUnitReferences(answer, window);
    if (!resolved)
        return std::unexpected(resolved.error());
    return std::move(resolved->text);
}

// Tries three readings from strict to loose and stops at the first that yields an object: the
// whole text as JSON, then one object per line, then balanced braces anywhere in the text. Text
// above the size cap yields nothing.
QList<QJsonObject> localDirectJSONObjects(QStringView text)
{
    QList<QJsonObject> objects;
    if (insight_answers::exceedsSizeCap(text))
        return objects;

    if (const std::optional<QJsonValue> whole = insight_answers::parsedJson(InsightText::trimmed(text))) {
        if (whole->isObject())
            return { whole->toObject() };
        // For a value that is neither object nor array, `toArray` gives an empty array, so the
        // loop does nothing and the looser readings get their turn.
        for (const QJsonValue& element : whole->toArray()) {
            if (element.isObject())
                objects.append(element.toObject());
        }
        if (!objects.isEmpty())
            return objects;
    }

    // Lines are parsed one by one, so a broken line costs only its own object and not those around
    // it.
    for (const QString& line : InsightText::splitAtNewlines(text)) {
        const QString trimmed = InsightText::trimmed(line);
        if (!trimmed.startsWith(QLatin1Char('{')) || !trimmed.endsWith(QLatin1Char('}')))
            continue;
        if (const std::optional<QJsonValue> value = insight_answers::parsedJson(trimmed);
            value && value->isObject())
            objects.append(value->toObject());
    }
    if (!objects.isEmpty())
        return objects;

    // Finds objects that span several lines or stand within prose. Braces inside a string must not
    // count: in {"title":"a } b"} the inner brace would otherwise close the object too early.
    bool inString = false;
    bool escaped = false;
    qsizetype depth = 0;
    qsizetype spanStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (escaped)
                escaped = false;
            else if (c == u'\\')
                escaped = true;
            else if (c == u'"')
                inString = false;
            continue;
        }
        if (c == u'"') {
            inString = true;
        } else if (c == u'{') {
            if (depth == 0)
                spanStart = i;
            ++depth;
        } else if (c == u'}' && depth > 0) {
            // Only the outermost object is parsed; nested ones stay part of it. A span that does
            // not parse is dropped and the scan goes on behind it.
            if (--depth == 0) {
                const std::optional<QJsonValue> value
                    = insight_answers::parsedJson(text.sliced(spanStart, i + 1 - spanStart));
                if (value && value->isObject())
                    objects.append(value->toObject());
            }
        }
    }
    return objects;
}

std::optional<QString> localDirectJSONString(const QJsonObject& object, const QStringList& keys)
{
    // The order of the keys is the order of preference. A blank or non-string value counts as
    // missing, so an empty "title" still lets "point" be used.
    for (const QString& key : keys) {
        const QJsonValue value = object.value(key);
        if (!value.isString())
            continue;
        const QString trimmed = InsightText::trimmed(value.toString());
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return std::nullopt;
}

std::optional<qint64> localDirectJSONInt(const QJsonValue& value)
{
    if (value.isDouble()) {
        // The variant keeps an integer that JSON stored as one, so large values are not rounded by
        // a detour through double. Other numbers lose their fraction: 12.7 becomes 12.
        const QVariant variant = value.toVariant();
        if (variant.typeId() == QMetaType::LongLong || variant.typeId() == QMetaType::Int)
            return variant.toLongLong();
        const double number = std::trunc(value.toDouble());
        // Beyond ±2^63 there is no integer to cut the fraction to.
        if (!std::isfinite(number) || std::fabs(number) >= 9223372036854775808.0)
            return std::nullopt;
        return qint64(number);
    }
    if (value.isString())
        return insight_answers::decimalInteger(InsightText::trimmed(value.toString()));
    return std::nullopt;
}

namespace {

// The drafts of an answer and, for each point and each revision, the index
// of the entry it was read from.
struct ParsedDrafts {
    RollingParseResult result;
    QList<qsizetype> pointEntries;
    QList<qsizetype> revisionEntries;
};

// Reads an answer into drafts and records for each the index of its entry. When the text comes
// from `resolvedUnitReferences` with ranges, the entries are exactly the members of "items" in
// order, so these indices also select the right range.
ParsedDrafts parsedDrafts(QStringView answer, bool allowsEmptyRevisionDetail)
{
    ParsedDrafts drafts;
    RollingParseResult& result = drafts.result;
    const QString trimmed = InsightText::trimmed(answer);
    if (trimmed.isEmpty() || insight_answers::exceedsSizeCap(answer)) {
        result.isMalformed = true;
        return drafts;
    }
    if (isNoNewPointLine(trimmed)) {
        result.isNoNewPoint = true;
        return drafts;
    }
    if (const std::optional<QJsonValue> whole = insight_answers::parsedJson(trimmed);
        whole && whole->isObject()) {
        const QJsonObject object = whole->toObject();
        // An object holding nothing but an empty "items" is a valid way to say there is nothing
        // new. With a second key beside it this shortcut does not apply.
        if (object.size() == 1 && object.value(u"items").isArray()
            && object.value(u"items").toArray().isEmpty()) {
            result.isNoNewPoint = true;
            return drafts;
        }
    }
    const QStringList lines = InsightText::splitAtNewlines(answer);
    // Only remembered here, since drafts found in the same answer take precedence over such a
    // line.
    const bool hasNoNewPointLine
        = std::any_of(lines.begin(), lines.end(), [](const QString& line) { return isNoNewPointLine(line); });

    QList<QJsonObject> entries;
    for (const QJsonObject& object : localDirectJSONObjects(answer)) {
        const QJsonValue items = object.value(u"items");
        if (!items.isArray()) {
            // An object without an "items" array is taken as an entry itself, which covers answers
            // that give one object per point.
            entries.append(object);
            continue;
        }
        for (const QJsonValue& element : items.toArray()) {
            if (element.isObject())
                entries.append(element.toObject());
        }
    }

    for (qsizetype index = 0; index < entries.size(); ++index) {
        const QJsonObject& entry = entries[index];
        // A missing or blank "op" means "add". Any value other than "add" and "revise" matches
        // neither branch below, and the entry is left out.
        const QString operation
            = insight_answers::lowercased(localDirectJSONString(entry, { u"op"_qs }).value_or(u"add"_qs));
        const std::optional<QString> title = localDirectJSONString(entry, { u"title"_qs, u"point"_qs });
        const std::optional<QString> detail = localDirectJSONString(entry, { u"detail"_qs, u"content"_qs });
        const std::optional<QString> quote = localDirectJSONString(entry, { u"source"_qs, u"quote"_qs });
        const std::optional<QString> kind
            = localDirectJSONString(entry, { u"type"_qs, u"kind"_qs, u"category"_qs });

        if (operation == u"add") {
            // A new point needs a title and a quote. The detail may be missing and then becomes an
            // empty string.
            if (!title || !quote)
                continue;
            result.points.append(
                RollingPointDraft { *title, detail.value_or(QString()), *quote, cloudInsightKind(kind) });
            drafts.pointEntries.append(index);
        } else if (operation == u"revise") {
            const std::optional<qint64> target = localDirectJSONInt(entry.value(u"target"));
            // A revision needs a positive card number, a quote and at least one changed field;
            // without one of these it is skipped and the other entries still count.
            if (!target || *target <= 0 || !quote || (!title && !detail))
                continue;
            RollingRevisionDraft draft;
            draft.seq = *target;
            draft.point = title;
            draft.detail = detail;
            // `localDirectJSONString` reports a blank detail as missing. Here the raw value is
            // asked again, so that a rewrite with a deliberately empty detail differs from one
            // that says nothing about it.
            if (!detail && allowsEmptyRevisionDetail
                && (entry.value(u"detail").isString() || entry.value(u"content").isString()))
                draft.detail = QString();
            draft.sourceQuote = quote;
            if (kind)
                draft.kind = cloudInsightKind(kind);
            draft.evidencePolicy = LongSessionInsightEvidencePolicy::localDirectV10;
            const QJsonValue cited = entry.value(u"historySourceIDs");
            const QJsonArray citedArray = cited.toArray();
            // Ids are taken only when every element is a string. One number among them leaves the
            // list empty, and for a meeting `citedAnchors` then refuses the revision.
            if (cited.isArray()
                && std::all_of(citedArray.begin(), citedArray.end(),
                    [](const QJsonValue& id) { return id.isString(); })) {
                for (const QJsonValue& id : citedArray)
                    draft.historySourceIDs.append(id.toString());
            }
            result.revisions.append(draft);
            drafts.revisionEntries.append(index);
        }
    }
    // Having read no draft is an error unless some line said that there is nothing new.
    if (result.points.isEmpty() && result.revisions.isEmpty()) {
        if (hasNoNewPointLine)
            result.isNoNewPoint = true;
        else
            result.isMalformed = true;
    }
    return drafts;
}

} // namespace

RollingParseResult parseLocalDirectRollingOutput(QStringView answer, bool allowsEmptyRevisionDetail)
{
    return parsedDrafts(answer, allowsEmptyRevisionDetail).result;
}

// Strips the bracketed history ids the model was given from a field, then makes sure no foreign id
// is left. An id that occurs in the source text counts as content and stays. The result is
// trimmed, even when nothing was removed.
std::expected<QString, StructureError> removingProvidedHistoryCitations(
    QStringView field, QStringView source, const std::set<QString>& suppliedIDs)
{
    const QStringList sourceTokens = historyTokens(source);
    const std::set<QString> inSource(sourceTokens.begin(), sourceTokens.end());
    QString cleaned = field.toString();
    const auto citations = historyCitationRegex().matches(field);
    // A field whose citations cannot be found is an answer this check
    // cannot pass, the same as one that keeps an id of no source.
    if (!citations)
        return std::unexpected(malformedResponse());
    // Goes from the last match to the first, because removing text shifts everything behind it and
    // would spoil the positions of later matches.
    for (auto match = citations->rbegin(); match != citations->rend(); ++match) {
        const QString citation = match->captured(field, 0);
        const QStringList ids = historyTokens(citation);
        // A group goes only if each of its ids was supplied and none stands in the source. With
        // just H12_1 supplied, "[H12_1, H99_1]" stays in place, and the loop below then rejects
        // the field for it.
        const bool removable = !ids.isEmpty() && std::all_of(ids.begin(), ids.end(), [&](const QString& id) {
            return suppliedIDs.contains(id) && !inSource.contains(id);
        });
        if (removable)
            cleaned.remove(match->range().location, match->range().length);
    }
    for (const QString& left : historyTokens(cleaned)) {
        if (!inSource.contains(left))
            return std::unexpected(malformedResponse());
    }
    return InsightText::trimmed(cleaned);
}

// Turns a raw answer into cards and revisions ready for use. Unit references have to be resolved
// before parsing, since they supply the quotes, and history ids have to be removed before the
// fields are compared or stored. A point that cannot be placed or published is dropped alone,
// whereas a malformed answer or a point in the wrong language fails the call.
std::expected<RollingGeneration, StructureError> validatedLocalDirectRollingGeneration(QStringView output,
    const GraphemeIndex& window, const QList<LongSessionInsightItem>& revisableItems, qint64 firstSeq,
    qint64 startChar, const QList<LongSessionInsightItem>& existingItems, bool windowStartsAtSourceBoundary,
    const QDateTime& createdAt, bool isLocalMeeting)
{
    const std::expected<ResolvedAnswer, StructureError> resolved = resolvedUnitReferences(output, window);
    if (!resolved)
        return std::unexpected(resolved.error());
    ParsedDrafts drafts = parsedDrafts(resolved->text, isLocalMeeting);
    RollingParseResult& parsed = drafts.result;
    // An entry that names its units is placed at their range, whatever else
    // in the window repeats their words; one that quotes is searched for.
    const auto citesUnits = [&](qsizetype entry) {
        // The ranges are absent when the answer had no readable "items", so their presence and the
        // index are tested before the entry's own range is looked at.
        return resolved->unitRanges && entry < resolved->unitRanges->size() && (*resolved->unitRanges)[entry];
    };
    const auto placed = [&](qsizetype entry, const QString& quote) -> std::optional<SourceRange> {
        if (citesUnits(entry))
            return placedUnits(*(*resolved->unitRanges)[entry], window, windowStartsAtSourceBoundary);
        return locatedQuote(quote, window, windowStartsAtSourceBoundary);
    };
    if (isLocalMeeting) {
        if (auto cleaned = cleanHistoryCitations(parsed, historySources(window.text(), revisableItems));
            !cleaned)
            return std::unexpected(cleaned.error());
    }
    if (parsed.isMalformed)
        return std::unexpected(malformedResponse());
    if (parsed.isNoNewPoint)
        return RollingGeneration {};

    // Starts with the keys of the existing cards and grows with each point accepted for checking,
    // so a point given twice in one answer is caught as well.
    std::set<QString> keys;
    for (const LongSessionInsightItem& item : existingItems)
        keys.insert(insightDuplicateKey(item.point, item.detail));

    RollingGeneration generation;
    // An answer whose every point repeats a card already shown is well formed
    // and only has nothing new to say.
    qsizetype repeats = 0;
    qsizetype dropped = 0;
    for (qsizetype index = 0; index < parsed.points.size(); ++index) {
        const RollingPointDraft& draft = parsed.points[index];
        const std::optional<SourceRange> range = placed(drafts.pointEntries[index], draft.sourceQuote);
        if (!range) {
            ++dropped;
            continue;
        }
        // The stored quote is cut from the window again, so the card carries the source's own
        // words even if the model's quote differed slightly.
        const QString quote = window.substring({ range->start, range->end - range->start });
        // Compares the language of the card with that of its passage. A rejected point fails the
        // whole answer, while a rejected revision further down is merely skipped.
        if (LongSessionLanguageGuard::rejectionReasonForWholeOutput(
                quote, draft.point + u'\n' + draft.detail))
            return std::unexpected(malformedResponse());
        // For a local meeting the first condition ends the test, so no key is recorded and
        // repeated points are kept.
        if (!isLocalMeeting && !keys.insert(insightDuplicateKey(draft.point, draft.detail)).second) {
            ++repeats;
            continue;
        }
        LongSessionInsightItem item;
        item.point = draft.point;
        item.detail = draft.detail;
        // Ranges are relative to the window, cards to the whole transcript. With a `startChar` of
        // 5000, a range of 120 to 180 becomes 5120 to 5180.
        item.startChar = startChar + range->start;
        item.endChar = startChar + range->end;
        item.sourceQuote = quote;
        item.createdAt = createdAt;
        item.kind = draft.kind;
        item.modelTypeHint = draft.kind;
        item.evidencePolicy = LongSessionInsightEvidencePolicy::localDirectV10;
        // A card placed by its units is anchored there, so that it is checked
        // at that range later too and not searched for by its words.
        if (citesUnits(drafts.pointEntries[index]))
            item.sourceAnchors = QList<LongSessionInsightSourceAnchor> { LongSessionInsightSourceAnchor {
                item.startChar, item.endChar, quote } };
        if (isPublishableInsightItem(item))
            generation.items.append(item);
        else
            ++dropped;
    }

    for (qsizetype index = 0; index < parsed.revisions.size(); ++index) {
        RollingRevisionDraft draft = parsed.revisions[index];
        // Only cards passed in as revisable can be changed; a number outside that list is ignored
        // even if such a card exists.
        const LongSessionInsightItem* target = findBySeq(revisableItems, draft.seq);
        if (!target || !draft.sourceQuote)
            continue;
        const std::optional<SourceRange> range = placed(drafts.revisionEntries[index], *draft.sourceQuote);
        if (!range)
            continue;
        if (isLocalMeeting) {
            // A meeting revision replaces the card's text in full, so it needs a non-empty title
            // and a detail, which may be empty. Other sessions may change just one of the two.
            if (!draft.point || draft.point->isEmpty() || !draft.detail
                || target->evidencePolicy == LongSessionInsightEvidencePolicy::userAuthoredRecordV1)
                continue;
            const std::optional<QList<LongSessionInsightSourceAnchor>> retained
                = citedAnchors(*target, draft.historySourceIDs);
            if (!retained)
                continue;
            // Keeps the old passages the revision cites along with a copy of the card as it was
            // when checked, which allows a later comparison with the card's state at that time.
            draft.retainedHistoryAnchors = *retained;
            draft.expectedPreviousItem = *target;
        }
        draft.startChar = startChar + range->start;
        draft.endChar = startChar + range->end;
        draft.sourceQuote = window.substring({ range->start, range->end - range->start });
        draft.citesUnits = citesUnits(drafts.revisionEntries[index]);
        QStringList fields;
        // Only the fields the revision changes go into the language check; an absent one must not
        // count as an empty line.
        for (const std::optional<QString>& field : { draft.point, draft.detail }) {
            if (field)
                fields.append(*field);
        }
        if (LongSessionLanguageGuard::rejectionReasonForWholeOutput(*draft.sourceQuote, fields.join(u'\n')))
            continue;
        generation.revisions.append(draft);
    }

    // Numbers are given after all checks, so dropped points leave no gaps: with `firstSeq` 20 and
    // the second of three points dropped, the cards get 20 and 21.
    for (qsizetype i = 0; i < generation.items.size(); ++i)
        generation.items[i].seq = firstSeq + i;
    if (generation.items.isEmpty() && generation.revisions.isEmpty()) {
        // An empty result is a success only if every point was a repeat and the answer held no
        // revision. If anything was dropped or a revision failed, the answer counts as malformed.
        if (repeats > 0 && dropped == 0 && parsed.revisions.isEmpty())
            return RollingGeneration {};
        return std::unexpected(malformedResponse());
    }
    return generation;
}

std::expected<RollingGeneration, StructureError> validatedLocalDirectRollingGeneration(QStringView output,
    const QString& window, const QList<LongSessionInsightItem>& revisableItems, qint64 firstSeq,
    qint64 startChar, const QList<LongSessionInsightItem>& existingItems, bool windowStartsAtSourceBoundary,
    const QDateTime& createdAt, bool isLocalMeeting)
{
    return validatedLocalDirectRollingGeneration(output, GraphemeIndex(window), revisableItems, firstSeq,
        startChar, existingItems, windowStartsAtSourceBoundary, createdAt, isLocalMeeting);
}

} // namespace velmora::LongSessionInsightService
