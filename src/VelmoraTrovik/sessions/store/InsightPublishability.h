#pragma once

#include "VelmoraTrovik/sessions/store/InsightSourceEvidence.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightEvidencePolicy.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightKind.h"

#include "VelmoraBase/text/GraphemeIndex.h"

#include <QString>
#include <QStringView>

#include <optional>

// Which kind the quoted words allow a card, and whether a card may be shown.
// The model's kind is not taken on trust: fixed Chinese cue words decide
// whether a quote assigns a task, settles a decision or states a rule. Pure,
// stateless functions; any thread.
namespace velmora::LongSessionInsightService {

// Card shape limits, in characters.
inline constexpr qsizetype kMaxCloudPointChars = 240;
inline constexpr qsizetype kMaxCloudDetailChars = 1200;
inline constexpr qsizetype kMaxFinalNoteDetailChars = 64000;
inline constexpr qsizetype kMaxFinalDetailTextChars = 16000;
inline constexpr qsizetype kMinQuoteChars = 6;
inline constexpr qsizetype kMaxLocalDirectQuoteChars = 1200;

// The enders a quote of the policy may end with: the sentence enders, and
// under localDirectV10 also ".", "”", "’", "」" and "』".
const InsightCharacterSet& quoteEnders(LongSessionInsightEvidencePolicy policy);
// 1200 characters under localDirectV10, 160 otherwise.
qsizetype maxQuoteChars(LongSessionInsightEvidencePolicy policy);

// Some clause of a text that is no question assigns a task: a polite
// request, a self-commitment, "由…负责", or a second-person directive.
bool hasExplicitAssignmentSignal(QStringView text);
// An assignment stands before the first reported-speech word, or after a
// later concluding "所以" / "因此" / "那么" / "那就".
bool hasOuterAssignmentBeforeAttribution(QStringView source);
// A settled rule: a condition with a fixed consequence ("如果…就必须…"),
// without doubt or deferral, and no open question.
bool isEstablishedRuleSource(QStringView source);
// Some clause names a decision ("已经决定", or "我们…确定…").
bool hasExplicitDecisionSignal(QStringView text);

// The kind the quote allows, by the first rule that applies; none when no
// rule decides. Never pending; `detail` is not read.
std::optional<LongSessionInsightKind> authoritativeInsightKind(QStringView point, QStringView detail,
    QStringView sourceQuote, std::optional<LongSessionInsightKind> modelHint);

// A point of 1 to 240 characters after trimming, and a detail of at most
// 1200 (64000 on a final note) after trimming.
bool isCloudAuthoredCardShapeValid(const LongSessionInsightItem& item);
// The item's evidence rule holds for the quote.
bool isEvidencePolicySatisfied(const LongSessionInsightItem& item, QStringView sourceQuote);
// Shape, anchors, quote and kind of the item alone.
bool isPublishableInsightItem(const LongSessionInsightItem& item);
// The same, and the item's passages stand in the transcript where it says,
// its quote there exactly once.
bool isPublishableInsightItem(const LongSessionInsightItem& item, const GraphemeIndex& transcript);
bool isPublishableInsightItem(const LongSessionInsightItem& item, const QString& transcript);

} // namespace velmora::LongSessionInsightService
