/*
 * Settles which title a step keeps after its first title was judged, with at most one model call.
 * An accepted or invalid verdict is answered at once; only a title over the limit goes on to the
 * shortening call, whose answer is parsed and judged again. From there on the long title is the
 * fallback for each outcome but an accepted shorter one and a cancellation.
 */
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTitleAcceptance.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingModelCall.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingPresentation.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingTitles.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/text/Graphemes.h"

#include <algorithm>

namespace velmora::PostMeetingAnalysis {

namespace {

using Analysis = LongSessionPostMeetingAnalysis;
using Validation = Analysis::GeneratedTitleValidation;

constexpr qint64 kShorteningOutputTokens = 128;
// The mode's input limit is the input's length plus the room, but at least this floor: 60
// characters give 512, and 500 give 628.
constexpr qint64 kShorteningInputFloor = 512;
constexpr qint64 kShorteningInputRoom = 128;
constexpr qint64 kShortenedSummaryLimit = 1200;

} // namespace

QCoro::Task<Result<std::optional<QString>>> acceptedTitleAfterOptionalShortening(Validation validation,
    LongSessionPromptPurpose purpose, QString unitID, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context,
    const LongSessionTranscriptStore::Environment& environment)
{
    switch (validation.kind) {
    case Validation::Kind::accepted:
        co_return std::optional<QString>(validation.title);
    case Validation::Kind::invalid:
        // An empty optional is a success without a title; callers must tell it apart from the
        // error, which stands for a cancellation.
        co_return std::optional<QString>();
    case Validation::Kind::overLanguageLimit:
        break;
    }
    const QString original = validation.title;
    LongSessionPostMeetingAnalysisStages::CallRequest call;
    call.input = QStringLiteral("[ORIGINAL_TITLE]\n") + original;
    // The length rule is the one for both scripts: the title may not be in
    // the transcript's language.
    call.mode = makeTitleShorteningMode(
        std::max<qint64>(Graphemes::count(call.input) + kShorteningInputRoom, kShorteningInputFloor), purpose,
        std::nullopt);
    call.promptVersion = call.mode.id;
    call.stage = LongSessionAnalysisAttemptStage::summary;
    call.unitID = std::move(unitID);
    call.maxOutputTokens = kShorteningOutputTokens;

    const Result<Analysis::CallResult> answer
        = co_await performCall(std::move(call), run, context, environment);
    if (!answer) {
        if (Analysis::isCancellationError(answer.error()))
            co_return std::unexpected(answer.error());
        co_return std::optional<QString>(original);
    }
    auto read = [output = answer->output] { return parsePresentation(output, kShortenedSummaryLimit); };
    const Analysis::ParsedPresentation parsed = co_await runBlocking(std::move(read));
    // A second title that is still too long is not sent back for another try: anything but
    // accepted falls through to the original.
    const Validation shortened = validateGeneratedTitle(parsed.title, purpose);
    if (shortened.kind == Validation::Kind::accepted)
        co_return std::optional<QString>(shortened.title);
    co_return std::optional<QString>(original);
}

} // namespace velmora::PostMeetingAnalysis
