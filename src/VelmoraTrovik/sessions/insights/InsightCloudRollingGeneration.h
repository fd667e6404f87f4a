#pragma once

#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/sessions/insights/InsightCloudLiveInput.h"
#include "VelmoraTrovik/sessions/insights/InsightRollingRevisions.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightKind.h"

#include "VelmoraBase/text/GraphemeIndex.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringView>

#include <expected>
#include <optional>
#include <variant>

// Reading a cloud model's rolling answer into card drafts, and turning the
// accepted drafts into new cards whose range and quote come from the cited
// candidate sentence, never from the model's text. The modes ask for JSON
// Lines ({"source", "type", "title", "detail"}) or the single line
// "NO_NEW_POINT"; the reader also takes a JSON array, an object holding one
// under "cards" or "items", a single card object, and a line protocol of
// "C<n>" card lines. An answer that cannot be used is refused as a whole
// (malformedResponse); a single bad card is dropped.
//
// Pure functions apart from one log line (that never holds the model's text);
// any thread. Characters are user-perceived characters.
namespace velmora::LongSessionInsightService {

// One card as the model wrote it.
struct CloudCandidateCardDraft {
    // The cited candidate, at least 1.
    qint64 candidateID = 0;
    QString point; // trimmed
    QString detail; // may be empty
    LongSessionInsightKind kind = LongSessionInsightKind::discussion;

    bool operator==(const CloudCandidateCardDraft&) const = default;
};

// At most one flag is set; with either, `cards` is empty.
struct CloudCandidateCardParseResult {
    QList<CloudCandidateCardDraft> cards;
    bool isMalformed = false;
    bool isNoNewPoint = false;

    bool operator==(const CloudCandidateCardParseResult&) const = default;
};

// What the live step can fail with: a malformed answer, or a prepared input
// that no longer checks out.
using CloudLiveRollingError = std::variant<StructureError, PreparedCloudRollingInputError>;

// The text trimmed, without leading bullets, "#<n>" references and list
// numbers ("1.", "2)", "3、", "4:").
QString stripLeadingPresentationPrefix(QStringView text);
// "NO_NEW_POINT" in any letter case, possibly after a bullet or list number,
// wrapped in emphasis or code marks, or followed by a full stop or colon.
// With spaces for the underscores it does not count.
bool isNoNewPointLine(QStringView line);
// Trimmed, without white space, full-width punctuation and curly quotes made
// ASCII, trailing punctuation removed, lower-cased: the form two cards are
// compared in.
QString normalizeInsightText(QStringView text);
// normalizeInsightText(point) U+001F normalizeInsightText(detail): two cards
// with the same key repeat each other.
QString insightDuplicateKey(QStringView point, QStringView detail);
// The kind a model's type word names; discussion for any other word and for
// none.
LongSessionInsightKind cloudInsightKind(const std::optional<QString>& text);
// A candidate number written "12", "C12", "c12", "#12" or "C#12"; none for
// 0, a negative number or anything unreadable.
std::optional<qint64> cloudCandidateID(QStringView text);

// The card objects of a JSON answer (code fences removed): an array of
// objects, the array under "cards" or "items", a single object, or else one
// object per line. None when nothing parses.
QList<QJsonObject> cloudCandidateDictionariesFromJSON(QStringView answer);
// One card of an object, its fields found by their aliases in a fixed order
// (an exact key first, then the same key in another letter case); none
// without a candidate number or a title, or with a title over 240 or a
// detail over 1200 characters.
std::optional<CloudCandidateCardDraft> cloudCandidateCard(const QJsonObject& object);
// The cards of all objects, the first card of each candidate number only.
QList<CloudCandidateCardDraft> cloudCandidateCardsFromJSON(QStringView answer);
// Applies one line of the line protocol: "type: … | title: … | detail: …"
// parts set those fields; a line without any sets the title, else the
// detail, else is appended to the detail on a new line.
void applyCloudCardFields(QStringView line, CloudCandidateCardDraft& draft);
// The answer read in this order: a no-new-point line, JSON, then the line
// protocol. A no-new-point line among other lines makes it malformed.
// `allowIncompleteTrailingLine` is not consulted.
CloudCandidateCardParseResult parseCloudRollingCandidateCards(
    QStringView answer, bool allowIncompleteTrailingLine = false);

// The ordinary cloud step: each card cites one of the window's candidates
// (computed again from the window and the boundary flag); its quote must
// still be found once in the window as a whole sentence, and not as a
// fragment at the start of a window that starts mid-sentence. A card that
// switched the source's language, or lost its English terms, is replaced by
// the source sentence. Cards repeating a known card are dropped. New cards
// are numbered from `firstSeq`; none kept refuses the answer. The cloud step
// proposes no revisions: `revisableItems` is not consulted.
std::expected<RollingGeneration, StructureError> validatedCloudRollingGeneration(QStringView output,
    const GraphemeIndex& window, const QList<LongSessionInsightItem>& revisableItems, qint64 firstSeq,
    qint64 startChar, const QList<LongSessionInsightItem>& existingItems, bool windowStartsAtSourceBoundary,
    const QDateTime& createdAt);
std::expected<RollingGeneration, StructureError> validatedCloudRollingGeneration(QStringView output,
    const QString& window, const QList<LongSessionInsightItem>& revisableItems, qint64 firstSeq,
    qint64 startChar, const QList<LongSessionInsightItem>& existingItems, bool windowStartsAtSourceBoundary,
    const QDateTime& createdAt);

// The live cloud step: each card cites one of the prepared sources and is
// anchored on it; unknown numbers and unpublishable cards are counted as
// rejected. The answer is refused when no card is publishable; publishable
// cards that only repeat known cards give an empty result.
std::expected<RollingGeneration, CloudLiveRollingError> validatedCloudLiveRollingGeneration(
    QStringView output, const PreparedCloudRollingInput& prepared, qint64 firstSeq,
    const QList<LongSessionInsightItem>& existingItems, const QDateTime& createdAt);

} // namespace velmora::LongSessionInsightService
