/*
 * Turns a cloud model's answer into insight items in three stages: the text is read into drafts,
 * each draft's cited number is resolved to a source sentence, and the item is built on that
 * sentence's range and quote. parseCloudRollingCandidateCards does the reading for both validating
 * functions. The ordinary step then finds the cited quote again in the window, while the live step
 * takes the place directly from the prepared sources. In both, the language guard settles title
 * and detail before the duplicate key is made, so repeats are judged on the text that is stored.
 * Calls share nothing but constant tables and one compiled expression.
 */
#include "VelmoraTrovik/sessions/insights/InsightCloudRollingGeneration.h"

#include "VelmoraTrovik/sessions/insights/InsightAnswerReading.h"
#include "VelmoraTrovik/sessions/insights/InsightRollingSourceCandidates.h"
#include "VelmoraTrovik/sessions/store/InsightCues.h"
#include "VelmoraTrovik/sessions/store/InsightPublishability.h"
#include "VelmoraTrovik/sessions/store/InsightSourceEvidence.h"
#include "VelmoraTrovik/sessions/store/InsightText.h"
#include "VelmoraTrovik/sessions/store/LongSessionLanguageGuard.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QJsonArray>

#include <algorithm>
#include <set>

namespace velmora::LongSessionInsightService {

namespace {

using insight_answers::lowercased;

const QStringList& candidateAliases()
{
    // The order is a precedence, here and in the other alias tables: an object holding both
    // "source" and "id" is read by its "source".
    static const QStringList aliases { u"source"_qs, u"candidate"_qs, u"candidate_id"_qs, u"candidateId"_qs,
        u"id"_qs, u"来源"_qs };
    return aliases;
}

// This table and the two after it also serve the line protocol, where the key is lower-cased
// before an exact lookup. An entry with a capital letter would therefore never match there.
const QStringList& titleAliases()
{
    static const QStringList aliases { u"title"_qs, u"point"_qs, u"headline"_qs, u"标题"_qs, u"观点"_qs,
        u"要点"_qs };
    return aliases;
}

const QStringList& detailAliases()
{
    static const QStringList aliases { u"detail"_qs, u"content"_qs, u"body"_qs, u"description"_qs,
        u"explanation"_qs, u"内容"_qs, u"说明"_qs, u"详情"_qs };
    return aliases;
}

const QStringList& kindAliases()
{
    static const QStringList aliases { u"type"_qs, u"kind"_qs, u"category"_qs, u"类型"_qs };
    return aliases;
}

// The leading presentation marks are read by hand, in one pass.

bool isBlank(QChar unit)
{
    return UnicodeProperties::isWhiteSpace(unit.unicode());
}

// The end of the decimal digits of any script from `at`.
qsizetype digitsEnd(QStringView text, qsizetype at)
{
    // Steps by code point, since some scripts have digits that take two units; the position
    // returned still counts UTF-16 units. An unpaired surrogate is no digit and ends the run.
    while (at < text.size()) {
        const bool pair = text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate();
        const char32_t c
            = pair ? QChar::surrogateToUcs4(text[at], text[at + 1]) : char32_t(text[at].unicode());
        if (!UnicodeProperties::isDecimalDigit(c))
            break;
        at += pair ? 2 : 1;
    }
    return at;
}

qsizetype blanksEnd(QStringView text, qsizetype at)
{
    while (at < text.size() && isBlank(text[at]))
        ++at;
    return at;
}

// The length of the longest run of list marks at the start of the text:
// bullets, "#" numbers or numbers with a closing mark, each with the white
// space after it; 0 when it starts with none.
qsizetype presentationPrefixLength(QStringView text)
{
    // Applies `mark` again from where its last match ended, until it finds none. A mark has to
    // consume at least one unit or the loop would not end; the three below do so with the bullet,
    // the "#" or a digit.
    const auto repeated = [&](auto mark) {
        qsizetype end = 0;
        while (const std::optional<qsizetype> next = mark(end))
            end = *next;
        return end;
    };
    const auto isAt
        = [&](qsizetype at, QStringView marks) { return at < text.size() && marks.contains(text[at]); };
    // One call removes one family of marks. For "- - 3. Plan" the bullets give 4, and the number
    // is left to the next round of stripLeadingPresentationPrefix.
    const qsizetype bullets = repeated([&](qsizetype at) -> std::optional<qsizetype> {
        if (!isAt(at, u"-*•"))
            return std::nullopt;
        return blanksEnd(text, at + 1);
    });
    if (bullets > 0)
        return bullets;
    const qsizetype hashes = repeated([&](qsizetype at) -> std::optional<qsizetype> {
        if (!isAt(at, u"#"))
            return std::nullopt;
        const qsizetype digits = blanksEnd(text, at + 1);
        const qsizetype end = digitsEnd(text, digits);
        // A "#" without digits is part of the text: "#12 Plan" gives 4, but "# Plan" gives 0 and
        // keeps its "#".
        if (end == digits)
            return std::nullopt;
        return blanksEnd(text, end);
    });
    if (hashes > 0)
        return hashes;
    return repeated([&](qsizetype at) -> std::optional<qsizetype> {
        const qsizetype end = digitsEnd(text, at);
        if (end == at)
            return std::nullopt;
        const qsizetype mark = blanksEnd(text, end);
        // The closing mark tells a list number from a quantity: "2) Plan" gives 3, while "2 plans"
        // gives 0 and keeps its number.
        if (!isAt(mark, u".)、:："))
            return std::nullopt;
        return blanksEnd(text, mark + 1);
    });
}

// Group 1 is the candidate number and group 2 the rest of the line: "- [C3]: title: Plan" gives
// "3" and "title: Plan". The bullet, the brackets, the "#" and the separator are each optional, so
// "C3 Plan" opens a card too.
const std::optional<RegularExpression>& cloudCandidateRegex()
{
    static const std::optional<RegularExpression> regex = insight_cues::compiled(
        u"(?i)^\\s*(?:[-*•]\\s*)?(?:\\[\\s*)?C\\s*#?\\s*(\\d+)\\s*\\]?\\s*(?:[:|—–-]\\s*)?(.*)$");
    return regex;
}

// Removes every leading and trailing character that `drop` accepts.
QString trimmedOf(QStringView text, bool (*drop)(QChar))
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && drop(text[begin]))
        ++begin;
    // Stopping at `begin` makes a text of nothing but dropped characters come out empty.
    while (end > begin && drop(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toString();
}

bool isMarkupMark(QChar c)
{
    return c == u'`' || c == u'*' || c == u'_' || c == u'~';
}

// The backtick is here as well as among the markup marks because a full stop may stand outside the
// code marks. In "`NO_NEW_POINT`." the markup pass cannot get past the stop, so this set has to
// remove both.
bool isClosingMark(QChar c)
{
    switch (c.unicode()) {
    case u'`':
    case u'·':
    case u'。':
    case u'.':
    case u'!':
    case u'！':
    case u':':
    case u'：':
        return true;
    default:
        return false;
    }
}

// ASCII marks are enough here, as normalizeInsightText folds the full-width ones before it trims
// the end.
bool isTrailingPunctuation(QChar c)
{
    return c == u'.' || c == u',' || c == u'!' || c == u'?' || c == u';' || c == u':';
}

// The value under the first alias present: the exact key, else the same key
// in another letter case.
std::optional<QJsonValue> aliasValue(const QJsonObject& object, const QStringList& aliases)
{
    // The alias order outranks the letter case: with the keys "Title" and "point", "Title" is
    // taken, although "point" is an exact key of a later alias.
    for (const QString& alias : aliases) {
        const auto exact = object.constFind(alias);
        if (exact != object.constEnd())
            return *exact;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (it.key().compare(alias, Qt::CaseInsensitive) == 0)
                return *it;
        }
    }
    return std::nullopt;
}

std::optional<QString> aliasText(const QJsonObject& object, const QStringList& aliases)
{
    // The first alias present decides. If its value gives no text, the later aliases are not
    // tried.
    const std::optional<QJsonValue> value = aliasValue(object, aliases);
    return value ? insight_answers::scalarText(*value) : std::nullopt;
}

// The draft becomes a card when it has a title within the limits and its
// number is new.
bool isCompleteCard(const CloudCandidateCardDraft& draft)
{
    // Limits are tested without cutting anything. The caller records the number after this test
    // passes, so a draft refused here does not use up its number.
    if (draft.point.isEmpty() || InsightText::length(draft.point) > kMaxCloudPointChars)
        return false;
    return InsightText::length(draft.detail) <= kMaxCloudDetailChars;
}

// Both validating functions start from these keys and add the key of each card they keep, so one
// set catches repeats of known cards and repeats within the answer.
std::set<QString> duplicateKeys(const QList<LongSessionInsightItem>& items)
{
    std::set<QString> keys;
    for (const LongSessionInsightItem& item : items)
        keys.insert(insightDuplicateKey(item.point, item.detail));
    return keys;
}

// The range must already be in transcript characters. `seq` is left to the caller, and the live
// step also adds the source anchor.
LongSessionInsightItem cloudItem(const CloudCandidateCardDraft& card, const QString& point,
    const QString& detail, qint64 startChar, qint64 endChar, const QString& quote, const QDateTime& createdAt)
{
    LongSessionInsightItem item;
    item.point = point;
    item.detail = detail;
    item.startChar = startChar;
    item.endChar = endChar;
    item.sourceQuote = quote;
    item.createdAt = createdAt;
    item.kind = card.kind;
    item.modelTypeHint = card.kind;
    item.modelCandidateID = card.candidateID;
    item.evidencePolicy = LongSessionInsightEvidencePolicy::cloudSourcePointDetailV1;
    return item;
}

} // namespace

QString stripLeadingPresentationPrefix(QStringView text)
{
    QString rest = InsightText::trimmed(text);
    // Marks of different families can follow each other, so the text is measured again after each
    // cut. Each round removes at least one unit, which ends the loop.
    while (!rest.isEmpty()) {
        const qsizetype prefix = presentationPrefixLength(rest);
        if (prefix == 0)
            break;
        rest = InsightText::trimmed(QStringView(rest).sliced(prefix));
    }
    return rest;
}

bool isNoNewPointLine(QStringView line)
{
    QString text = InsightText::trimmed(stripLeadingPresentationPrefix(line));
    // Removing marks can expose white space, and removing that can expose more marks, so both are
    // repeated until nothing changes. "`NO_NEW_POINT` **" becomes "NO_NEW_POINT`" in the first
    // round and "NO_NEW_POINT" in the second. Underscores inside the name stay, as the trimming
    // works from the ends.
    for (;;) {
        const QString unwrapped = InsightText::trimmed(trimmedOf(text, &isMarkupMark));
        if (unwrapped == text)
            break;
        text = unwrapped;
    }
    text = InsightText::trimmed(trimmedOf(text, &isClosingMark));
    return text.compare(u"NO_NEW_POINT", Qt::CaseInsensitive) == 0;
}

QString normalizeInsightText(QStringView text)
{
    QString trimmed = InsightText::trimmed(text);
    trimmed.replace(QChar(0x3000), QLatin1Char(' '));
    QString compact;
    compact.reserve(trimmed.size());
    UnicodeProperties::forEachScalar(trimmed, [&](char32_t c) {
        if (!UnicodeProperties::isWhiteSpace(c))
            compact.append(QString::fromUcs4(&c, 1));
        return true;
    });
    static const std::pair<char16_t, char16_t> kFolds[] = { { u'，', u',' }, { u'。', u'.' }, { u'！', u'!' },
        { u'？', u'?' }, { u'：', u':' }, { u'；', u';' }, { u'（', u'(' }, { u'）', u')' }, { u'“', u'"' },
        { u'”', u'"' }, { u'‘', u'\'' }, { u'’', u'\'' } };
    // Folding has to come before the trailing marks are cut: "Ship it。" becomes "Shipit。", then
    // "Shipit.", then "shipit", the same form as for "ship it". A closing quote or bracket at the
    // end stops the cut.
    for (const auto& [from, to] : kFolds)
        compact.replace(QChar(from), QChar(to));
    qsizetype end = compact.size();
    while (end > 0 && isTrailingPunctuation(compact[end - 1]))
        --end;
    compact.truncate(end);
    return lowercased(compact);
}

QString insightDuplicateKey(QStringView point, QStringView detail)
{
    // The separator keeps the two fields apart; without it, point "ab" with detail "c" would equal
    // point "a" with detail "bc". It is added after normalization, so that step cannot touch it.
    return normalizeInsightText(point) + QChar(0x1F) + normalizeInsightText(detail);
}

LongSessionInsightKind cloudInsightKind(const std::optional<QString>& text)
{
    using Kind = LongSessionInsightKind;
    if (!text)
        return Kind::discussion;
    // The word is lower-cased before the exact lookups below, so their entries must be in lower
    // case.
    const QString word = lowercased(InsightText::trimmed(*text));
    static const QStringList decisions { u"decision"_qs, u"conclusion"_qs, u"结论"_qs, u"决定"_qs,
        u"决策"_qs };
    static const QStringList actions { u"action"_qs, u"todo"_qs, u"task"_qs, u"action_item"_qs, u"待办"_qs,
        u"任务"_qs, u"行动"_qs };
    static const QStringList pendings { u"pending"_qs, u"open_question"_qs, u"question"_qs, u"follow_up"_qs,
        u"待确认"_qs, u"待定"_qs, u"问题"_qs, u"待解决"_qs };
    if (decisions.contains(word))
        return Kind::decision;
    if (actions.contains(word))
        return Kind::action;
    if (pendings.contains(word))
        return Kind::pending;
    return Kind::discussion;
}

std::optional<qint64> cloudCandidateID(QStringView text)
{
    QString digits = InsightText::trimmed(text);
    digits.remove(QLatin1Char('C')).remove(QLatin1Char('c')).remove(QLatin1Char('#'));
    // Trimmed a second time because removing the letter can leave a space in front: "C 12" becomes
    // " 12".
    const std::optional<qint64> number = insight_answers::decimalInteger(InsightText::trimmed(digits));
    if (!number || *number <= 0)
        return std::nullopt;
    return number;
}

QList<QJsonObject> cloudCandidateDictionariesFromJSON(QStringView answer)
{
    if (insight_answers::exceedsSizeCap(answer))
        return {};
    QString cleaned = answer.toString();
    // The tagged fence goes first. Removing the bare fence before it would leave the word "json"
    // in front of the data, and the whole could not be parsed.
    cleaned.replace(QStringLiteral("```json"), QString(), Qt::CaseInsensitive);
    cleaned.remove(QStringLiteral("```"));
    cleaned = InsightText::trimmed(cleaned);
    if (cleaned.isEmpty())
        return {};

    QList<QJsonObject> whole;
    if (const std::optional<QJsonValue> parsed = insight_answers::parsedJson(cleaned)) {
        if (parsed->isObject()) {
            const QJsonObject object = parsed->toObject();
            if (const auto cards = insight_answers::objectArray(object.value(u"cards")))
                whole = *cards;
            else if (const auto items = insight_answers::objectArray(object.value(u"items")))
                whole = *items;
            else
                whole = { object };
        } else {
            whole = insight_answers::objectArray(*parsed).value_or(QList<QJsonObject>());
        }
    }
    // An empty array under "cards" or "items" is read again line by line.
    if (!whole.isEmpty())
        return whole;

    QList<QJsonObject> lines;
    // This is the normal path for JSON Lines, which as a whole are not one JSON value. Lines that
    // do not parse to an object, such as a sentence before the cards, are passed over.
    for (const QString& line : InsightText::splitAtNewlines(cleaned)) {
        const std::optional<QJsonValue> value = insight_answers::parsedJson(InsightText::trimmed(line));
        if (value && value->isObject())
            lines.append(value->toObject());
    }
    return lines;
}

std::optional<CloudCandidateCardDraft> cloudCandidateCard(const QJsonObject& object)
{
    const std::optional<QString> number = aliasText(object, candidateAliases());
    const std::optional<qint64> candidateID = number ? cloudCandidateID(*number) : std::nullopt;
    if (!candidateID)
        return std::nullopt;
    const std::optional<QString> title = aliasText(object, titleAliases());
    // A title over the limit drops the card; it is not shortened.
    if (!title || title->isEmpty() || InsightText::length(*title) > kMaxCloudPointChars)
        return std::nullopt;
    const QString detail = aliasText(object, detailAliases()).value_or(QString());
    if (InsightText::length(detail) > kMaxCloudDetailChars)
        return std::nullopt;
    return CloudCandidateCardDraft { *candidateID, *title, detail,
        cloudInsightKind(aliasText(object, kindAliases())) };
}

QList<CloudCandidateCardDraft> cloudCandidateCardsFromJSON(QStringView answer)
{
    QList<CloudCandidateCardDraft> cards;
    std::set<qint64> numbers;
    for (const QJsonObject& object : cloudCandidateDictionariesFromJSON(answer)) {
        const std::optional<CloudCandidateCardDraft> card = cloudCandidateCard(object);
        // The number is recorded for readable cards alone, so a bad first card does not block a
        // good later one that cites the same candidate.
        if (card && numbers.insert(card->candidateID).second)
            cards.append(*card);
    }
    return cards;
}

void applyCloudCardFields(QStringView line, CloudCandidateCardDraft& draft)
{
    const QString text = InsightText::trimmed(stripLeadingPresentationPrefix(line));
    if (text.isEmpty())
        return;
    bool setField = false;
    for (const QString& rawPart : text.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const QString part = InsightText::trimmed(rawPart);
        // The first colon splits key from value, so "title: Start at 10:30" keeps "Start at 10:30"
        // whole.
        const qsizetype colon = part.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString key = lowercased(InsightText::trimmed(QStringView(part).first(colon)));
        const QString value = InsightText::trimmed(QStringView(part).sliced(colon + 1));
        if (kindAliases().contains(key)) {
            draft.kind = cloudInsightKind(value);
            setField = true;
        } else if (titleAliases().contains(key)) {
            draft.point = value;
            setField = true;
        } else if (detailAliases().contains(key)) {
            draft.detail = value;
            setField = true;
        }
    }
    // Once a part has set a field, parts without a known key are ignored: "title: Plan | urgent"
    // sets the title and drops "urgent". Without any known key, the whole line is text for the
    // next free field.
    if (setField)
        return;
    if (draft.point.isEmpty())
        draft.point = text;
    else if (draft.detail.isEmpty())
        draft.detail = text;
    else
        draft.detail += QLatin1Char('\n') + text;
}

CloudCandidateCardParseResult parseCloudRollingCandidateCards(
    QStringView answer, bool /*allowIncompleteTrailingLine*/)
{
    CloudCandidateCardParseResult malformed;
    malformed.isMalformed = true;
    if (insight_answers::exceedsSizeCap(answer))
        return malformed;
    const QString trimmed = InsightText::trimmed(answer);
    if (isNoNewPointLine(trimmed)) {
        CloudCandidateCardParseResult none;
        none.isNoNewPoint = true;
        return none;
    }
    if (QList<CloudCandidateCardDraft> cards = cloudCandidateCardsFromJSON(trimmed); !cards.isEmpty())
        return CloudCandidateCardParseResult { std::move(cards), false, false };

    QStringList lines;
    for (const QString& rawLine : InsightText::splitAtNewlines(answer)) {
        QString line = InsightText::trimmed(rawLine);
        // The separators are made ASCII first, because the card expression and
        // applyCloudCardFields look for the ASCII bar and colon. Taking out the backticks also
        // empties a bare fence line, which is then skipped.
        line.replace(u'｜', u'|').replace(u'：', u':').replace(u'＃', u'#');
        line.remove(QStringLiteral("**")).remove(QLatin1Char('`'));
        if (line.isEmpty() || line == u"~~~")
            continue;
        lines.append(line);
    }
    if (lines.size() == 1 && isNoNewPointLine(lines.front())) {
        CloudCandidateCardParseResult none;
        none.isNoNewPoint = true;
        return none;
    }
    if (std::any_of(lines.begin(), lines.end(), [](const QString& line) { return isNoNewPointLine(line); }))
        return malformed;

    QList<CloudCandidateCardDraft> cards;
    std::set<qint64> numbers;
    // The card being read, when one is open (a plain value and a flag: GCC
    // 12 warns wrongly about an optional here in optimised builds).
    CloudCandidateCardDraft current;
    bool isOpen = false;
    // Called when the next card opens and once more after the last line; without that final call
    // the last card would be lost. The first complete card of a number wins.
    const auto close = [&] {
        if (isOpen && isCompleteCard(current) && numbers.insert(current.candidateID).second)
            cards.append(current);
        isOpen = false;
    };
    for (const QString& line : lines) {
        const auto read = insight_cues::firstMatch(cloudCandidateRegex(), line);
        // A line that cannot be read may open a card: the answer as a whole
        // is then not read.
        if (!read)
            return malformed;
        const std::optional<RegexMatch>& match = *read;
        const std::optional<qint64> number
            = match ? insight_answers::decimalInteger(match->captured(line, 1)) : std::nullopt;
        // A line such as "C0" opens no card and counts as text of the open one. Lines before the
        // first card are ignored.
        if (number && *number > 0) {
            close();
            current = CloudCandidateCardDraft { *number, QString(), QString(),
                LongSessionInsightKind::discussion };
            isOpen = true;
            applyCloudCardFields(InsightText::trimmed(match->captured(line, 2)), current);
        } else if (isOpen) {
            applyCloudCardFields(line, current);
        }
    }
    close();
    // An empty answer ends here too: it has no lines, hence no cards.
    if (cards.isEmpty())
        return malformed;
    return CloudCandidateCardParseResult { std::move(cards), false, false };
}

std::expected<RollingGeneration, StructureError> validatedCloudRollingGeneration(QStringView output,
    const GraphemeIndex& window, const QList<LongSessionInsightItem>& /*revisableItems*/, qint64 firstSeq,
    qint64 startChar, const QList<LongSessionInsightItem>& existingItems, bool windowStartsAtSourceBoundary,
    const QDateTime& createdAt)
{
    const CloudCandidateCardParseResult parsed = parseCloudRollingCandidateCards(output);
    if (parsed.isMalformed)
        return std::unexpected(StructureError::of(StructureError::Kind::malformedResponse));
    if (parsed.isNoNewPoint)
        return RollingGeneration {};

    std::set<QString> keys = duplicateKeys(existingItems);
    const QList<RollingSelectableSource> candidates
        = cloudSelectableSourceCandidates(window, windowStartsAtSourceBoundary);
    RollingGeneration generation;
    for (const CloudCandidateCardDraft& card : parsed.cards) {
        const auto candidate = std::find_if(candidates.begin(), candidates.end(),
            [&](const RollingSelectableSource& source) { return source.id == card.candidateID; });
        if (candidate == candidates.end())
            continue;
        const std::optional<SourceRange> range = verifiedSourceRange(
            candidate->sourceQuote, window, Policy::kMaxQuoteChars, Policy::sentenceEnders(), false);
        // A range starting at 0 in a window cut mid-sentence may be the tail of a longer sentence,
        // so the card is dropped.
        if (!range || (range->start == 0 && !windowStartsAtSourceBoundary))
            continue;
        const QString source = window.substring({ range->start, range->end - range->start });

        const LongSessionLanguageGuard::LinkedFields fields
            = LongSessionLanguageGuard::preserveLinkedFields(card.point, card.detail, source);
        if (fields.rejection) {
            TROVLOG_ERROR(Trovlog::general(),
                "LongSessionInsight: replaced language-mismatched cloud card with source reason=%{public}s",
                LongSessionLanguageGuard::toString(*fields.rejection));
        }
        // The key is made from the guarded fields. Two cards whose texts were both replaced by the
        // same source sentence thus count as repeats.
        if (!keys.insert(insightDuplicateKey(fields.point, fields.detail)).second)
            continue;
        // The range is relative to the window: with startChar 4000, a range of 120 to 155 becomes
        // 4120 to 4155 in the transcript.
        generation.items.append(cloudItem(card, fields.point, fields.detail, startChar + range->start,
            startChar + range->end, source, createdAt));
    }
    // Cards that merely repeat known ones also end here, whereas the live step answers them with
    // an empty result.
    if (generation.items.isEmpty())
        return std::unexpected(StructureError::of(StructureError::Kind::malformedResponse));
    // Numbered after the selection so that dropped cards leave no gaps: with firstSeq 7, two kept
    // cards get 7 and 8.
    for (qsizetype i = 0; i < generation.items.size(); ++i)
        generation.items[i].seq = firstSeq + i;
    return generation;
}

std::expected<RollingGeneration, StructureError> validatedCloudRollingGeneration(QStringView output,
    const QString& window, const QList<LongSessionInsightItem>& revisableItems, qint64 firstSeq,
    qint64 startChar, const QList<LongSessionInsightItem>& existingItems, bool windowStartsAtSourceBoundary,
    const QDateTime& createdAt)
{
    return validatedCloudRollingGeneration(output, GraphemeIndex(window), revisableItems, firstSeq, startChar,
        existingItems, windowStartsAtSourceBoundary, createdAt);
}

std::expected<RollingGeneration, CloudLiveRollingError> validatedCloudLiveRollingGeneration(
    QStringView output, const PreparedCloudRollingInput& prepared, qint64 firstSeq,
    const QList<LongSessionInsightItem>& existingItems, const QDateTime& createdAt)
{
    const auto malformed = [] {
        return std::unexpected(
            CloudLiveRollingError(StructureError::of(StructureError::Kind::malformedResponse)));
    };
    // This comes first because the loop below relies on the sources being in order and matching
    // the window when it turns a number into an anchor.
    if (const auto valid = validatePreparedCloudLiveInput(prepared); !valid)
        return std::unexpected(CloudLiveRollingError(valid.error()));
    const CloudCandidateCardParseResult parsed = parseCloudRollingCandidateCards(output);
    if (parsed.isMalformed)
        return malformed();
    if (parsed.isNoNewPoint)
        return RollingGeneration {};

    QList<CloudCandidateCardDraft> cards;
    qint64 rejected = 0;
    // JSON answers are read a second time because the parsed result no longer shows how many
    // objects were unusable, and those count as rejected. For card lines the parsed cards are
    // used, and drafts the reader dropped are not counted.
    if (const QList<QJsonObject> objects = cloudCandidateDictionariesFromJSON(output); !objects.isEmpty()) {
        // Cards with a repeated number are kept here; the walk below skips them.
        for (const QJsonObject& object : objects) {
            if (const std::optional<CloudCandidateCardDraft> card = cloudCandidateCard(object))
                cards.append(*card);
            else
                ++rejected;
        }
    } else {
        cards = parsed.cards;
    }

    std::set<QString> keys = duplicateKeys(existingItems);
    std::set<qint64> usedNumbers;
    RollingGeneration generation;
    qint64 publishable = 0;
    for (const CloudCandidateCardDraft& card : cards) {
        // Numbers start at 1 and the list at 0: with five sources, C5 is sources[4] and C6 is
        // rejected.
        if (card.candidateID < 1 || card.candidateID > prepared.sources.size()) {
            ++rejected;
            continue;
        }
        // The number is used up before the card is known to be publishable. A second card for the
        // same candidate is skipped even if the first is rejected, and it is not counted.
        if (!usedNumbers.insert(card.candidateID).second)
            continue;
        const LongSessionInsightSourceAnchor& anchor = prepared.sources[card.candidateID - 1];
        const LongSessionLanguageGuard::LinkedFields fields
            = LongSessionLanguageGuard::preserveLinkedFields(card.point, card.detail, anchor.quote);
        LongSessionInsightItem item = cloudItem(
            card, fields.point, fields.detail, anchor.startChar, anchor.endChar, anchor.quote, createdAt);
        // Based on the cards kept so far, so a card that is rejected or repeated below leaves its
        // number to the next one.
        item.seq = firstSeq + generation.items.size();
        item.sourceAnchors = QList<LongSessionInsightSourceAnchor> { anchor };
        if (!isPublishableInsightItem(item)) {
            ++rejected;
            continue;
        }
        // Counted before the duplicate test, which separates an unusable answer from one with
        // nothing new: two publishable cards that are both known give a count of 2 and an empty,
        // successful result.
        ++publishable;
        if (keys.insert(insightDuplicateKey(item.point, item.detail)).second)
            generation.items.append(item);
    }
    if (publishable == 0)
        return malformed();
    generation.rejectedSourceCount = rejected;
    return generation;
}

} // namespace velmora::LongSessionInsightService
