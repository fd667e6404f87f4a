#pragma once

#include "VelmoraTrovik/llm/PromptAssembler.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionSourceSegmenter.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightSourceAnchor.h"

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/text/GraphemeIndex.h"

#include <QList>
#include <QString>

#include <expected>
#include <functional>
#include <optional>

// The prepared input of a live cloud rolling step. Before the model call the
// step fixes the exact window of the transcript, the numbered sentences the
// model may cite (each with its exact place in the transcript) and the exact
// prompt; the prepared input travels with the call unchanged and the answer
// is checked against it, so a card's place never depends on finding its text
// again in a transcript that has moved on. Also the choice of published
// cards shown to a model as context. Pure functions; any thread. Characters
// are user-perceived characters.
namespace velmora::LongSessionInsightService {

struct PreparedCloudRollingInput {
    // The transcript characters startChar ..< endChar of `sourceSnapshot`.
    QString window;
    qint64 startChar = 0;
    qint64 endChar = 0;
    // The whole transcript the window was cut from.
    QString sourceSnapshot;
    // Candidate n is sources[n - 1]; offsets are transcript offsets.
    QList<LongSessionInsightSourceAnchor> sources;
    // The exact model input.
    QString prompt;

    bool operator==(const PreparedCloudRollingInput&) const = default;
};

enum class PreparedCloudRollingInputError {
    // The window range does not fit the snapshot, or its text differs.
    invalidRange,
    // The window holds no sentence unit, or the input has no sources.
    emptySource,
    // A unit or anchor is empty, overlapping, out of order, longer than 520
    // characters or not the window's text at its place, or the window holds
    // text outside every anchor.
    invalidSourceCoverage,
    // Not even the first candidate line fits, or the prompt is too long.
    inputBudgetExceeded,
    // The request was assembled for a provider other than the cloud one.
    wrongProvider,
    // The prompt does not end with the candidate section of its sources, or
    // the request sent was cut or differs from it.
    alteredPrompt,
};

// The case name.
QString toString(PreparedCloudRollingInputError error);
QString errorDomain(PreparedCloudRollingInputError error);
// The case's position in declaration order, from 0.
int errorCode(PreparedCloudRollingInputError error);
// The case name in every language: a prepared input that does not check out
// is a fault of the step, never the user's to read.
QString errorMessage(PreparedCloudRollingInputError error, AppLanguage language);

// Cuts a text into sentence units; given the text and the SHA-256 of the
// whole transcript.
using SourceUnitBuilder
    = std::function<QList<LongSessionSourceUnit>(const QString& raw, const QString& revisionSHA256)>;

// The candidate section and the whole prompt have at most this many characters.
inline constexpr qsizetype kCloudLiveInputBudget = 3000;
// The background shown is its end of this many characters.
inline constexpr qsizetype kCloudLiveBackgroundChars = 500;
// Published context: at most this many cards, and lines (each with its
// line feed) of at most this many characters together.
inline constexpr qsizetype kPublishedContextMaxItems = 8;
inline constexpr qsizetype kPublishedContextBudget = 500;

// "#" seq " " point, and "——" and the detail when there is one.
QString publishedContextLine(const LongSessionInsightItem& item);

// The newest published cards (by `seq`) whose context lines fit the budget,
// lowest seq first. One newest line of 500 characters or more leaves none.
QList<LongSessionInsightItem> publishedContextItems(const QList<LongSessionInsightItem>& items);

// Cuts the proposed window startChar ..< proposedEndChar of the transcript
// into sentence units, numbers them C1, C2, … as long as the candidate
// section stays within 3,000 characters (the window then ends after the
// last one taken), and puts the end of the background and the published
// context before it when they fit. The result has passed
// validatePreparedCloudLiveInput.
std::expected<PreparedCloudRollingInput, PreparedCloudRollingInputError> prepareCloudLiveRollingInput(
    const QString& sourceSnapshot, qint64 startChar, qint64 proposedEndChar,
    const std::optional<QString>& background, const QList<LongSessionInsightItem>& publishedItems,
    const SourceUnitBuilder& sourceUnitBuilder = &LongSessionSourceSegmenter::sourceUnits);

// Checks, in this order, the window's range, that there are sources, that
// the sources cover the window's text in order (gaps of white space only),
// that the prompt ends with the candidate section of the sources, and the
// prompt's length.
std::expected<void, PreparedCloudRollingInputError> validatePreparedCloudLiveInput(
    const PreparedCloudRollingInput& prepared);

// The request actually assembled: for the cloud provider, not cut, and its
// user message exactly the prepared prompt.
std::expected<void, PreparedCloudRollingInputError> validatePreparedCloudLiveMessages(
    const PreparedCloudRollingInput& prepared, const PromptAssembler::Assembled& assembled);

} // namespace velmora::LongSessionInsightService
