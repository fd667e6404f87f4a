#pragma once

#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionSourceSegmenter.h"
#include "VelmoraTrovik/sessions/insights/InsightRollingRevisions.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"

#include "VelmoraBase/text/GraphemeIndex.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <expected>
#include <optional>
#include <set>

// Both sides of a local direct rolling step. A local model writes each
// card's title and detail itself and points at its evidence by source unit
// ids ("S000001"); it may also revise a card it was shown.
//
// - The input: the window cut into labelled units, with the background and
//   the published cards, within 3,000 characters. The personal form shows
//   published cards as context, some marked REVISABLE; the meeting form
//   offers up to eight related cards with their evidence, each passage
//   labelled with a history source id ("H12_2": the second passage of card
//   12), and a meeting revision must cite those ids.
// - The answer: a tolerant JSON reader, unit references turned into the
//   window's exact text, point and revision drafts, and validation of every
//   draft against the window before anything is published.
//
// Pure functions; any thread. Characters are user-perceived characters.
namespace velmora::LongSessionInsightService {

// The input of the meeting form and the cards it offered for revision, in
// the order offered.
struct LocalMeetingRollingContext {
    QString transcript;
    QList<LongSessionInsightItem> relatedItems;

    bool operator==(const LocalMeetingRollingContext&) const = default;
};

// The drafts of an answer, in answer order. A flag is set only when both
// lists are empty, and never both flags.
struct RollingParseResult {
    QList<RollingPointDraft> points;
    QList<RollingRevisionDraft> revisions;
    bool isMalformed = false;
    bool isNoNewPoint = false;

    bool operator==(const RollingParseResult&) const = default;
};

// The model input and the unit labels share this budget.
inline constexpr qsizetype kLocalDirectInputBudget = 3000;
inline constexpr qsizetype kLocalDirectLabelBudget = 2740;
// "[S000001]" and its line feed.
inline constexpr qsizetype kLocalDirectLabelCost = 10;
inline constexpr qsizetype kLocalMeetingMaxRelatedItems = 8;
// A unit reference spans at most this many characters.
inline constexpr qsizetype kLocalDirectMaxReferenceChars = 1200;

// "H" seq "_" n: the n-th evidence passage (from 1) of a card.
QString historySourceID(qint64 seq, qsizetype position);

// The window cut into units that tile it, "S000001" on, stamped with the
// window's SHA-256: sentence units gathered into chunks long enough that
// their labels (10 characters each) and the window fit 2,740 characters. A
// window of 2,730 characters or more is one unit. No sentence: no unit.
QList<LongSessionSourceUnit> localDirectSourceUnits(const GraphemeIndex& window);
QList<LongSessionSourceUnit> localDirectSourceUnits(const QString& window);

// The personal form: "[NEW_TRANSCRIPT]" with one "[S…]" line per unit, after
// the background and the published context (of the published cards, else
// of the revisable ones; revisable ones marked " REVISABLE "), each kept
// only when it fits.
QString localDirectRollingPromptTranscript(const GraphemeIndex& window,
    const std::optional<QString>& background, const QList<LongSessionInsightItem>& revisableItems,
    const std::optional<QList<LongSessionInsightItem>>& publishedItems);
QString localDirectRollingPromptTranscript(const QString& window, const std::optional<QString>& background,
    const QList<LongSessionInsightItem>& revisableItems,
    const std::optional<QList<LongSessionInsightItem>>& publishedItems);

// The meeting form: up to eight publishable cards with evidence, those that
// share most words and character pairs with the window first (a card
// sharing none only when no other was taken), as "[RELATED_ITEMS]" with
// their evidence lines; then the background when it still fits.
LocalMeetingRollingContext localMeetingRollingContext(const GraphemeIndex& window,
    const std::optional<QString>& background, const QList<LongSessionInsightItem>& publishedItems);
LocalMeetingRollingContext localMeetingRollingContext(const QString& window,
    const std::optional<QString>& background, const QList<LongSessionInsightItem>& publishedItems);

// A JSON answer {"items": [...]} with every item's title and detail cleaned
// of copied source citations and its "sourceStartID" / "sourceEndID" turned
// into "source", the window's text from the start unit to the end unit. An
// answer of another shape comes back unchanged; a reference to an unknown
// unit, one that runs backwards, or one over 1,200 characters refuses the
// whole answer.
std::expected<QString, StructureError> localDirectOutputWithSourceReferences(
    QStringView answer, const GraphemeIndex& window);

// The JSON objects of a text, tried in turn until one stage finds any: the
// whole text (an object, or the objects of an array), single lines that
// are objects, then balanced brace spans outside strings. Never fails.
QList<QJsonObject> localDirectJSONObjects(QStringView text);
// The first key, in the order given, holding a string that is not blank;
// trimmed.
std::optional<QString> localDirectJSONString(const QJsonObject& object, const QStringList& keys);
// A number's integer part, or a string that is a base-10 integer with an
// optional sign; none for anything else (an undefined value included).
std::optional<qint64> localDirectJSONInt(const QJsonValue& value);

// The drafts of an answer. "NO_NEW_POINT" or exactly {"items":[]} means
// nothing new; entries without their required fields are ignored; with no
// draft the answer is malformed unless one of its lines is NO_NEW_POINT. With
// `allowsEmptyRevisionDetail`, a revision's explicitly empty detail is kept.
RollingParseResult parseLocalDirectRollingOutput(QStringView answer, bool allowsEmptyRevisionDetail);

// A meeting field without bracketed history citations that name only
// supplied ids absent from the source; a history id left in it that the
// source does not hold refuses the answer. Trimmed.
std::expected<QString, StructureError> removingProvidedHistoryCitations(
    QStringView field, QStringView source, const std::set<QString>& suppliedIDs);

// Validates a local direct answer against its window. A point is kept when
// its quote is found in the window as whole sentences (not at offset 0 of a
// window that starts mid-sentence) and the card is publishable; in the
// personal form a repeat of a known card is dropped. A point that switched
// the quote's language refuses the answer. A revision must target a
// revisable card; a meeting revision must also keep its title and detail
// and cite that card's own history ids, and is tied to the exact card. None
// kept refuses the answer.
std::expected<RollingGeneration, StructureError> validatedLocalDirectRollingGeneration(QStringView output,
    const GraphemeIndex& window, const QList<LongSessionInsightItem>& revisableItems, qint64 firstSeq,
    qint64 startChar, const QList<LongSessionInsightItem>& existingItems, bool windowStartsAtSourceBoundary,
    const QDateTime& createdAt, bool isLocalMeeting);
std::expected<RollingGeneration, StructureError> validatedLocalDirectRollingGeneration(QStringView output,
    const QString& window, const QList<LongSessionInsightItem>& revisableItems, qint64 firstSeq,
    qint64 startChar, const QList<LongSessionInsightItem>& existingItems, bool windowStartsAtSourceBoundary,
    const QDateTime& createdAt, bool isLocalMeeting);

} // namespace velmora::LongSessionInsightService
