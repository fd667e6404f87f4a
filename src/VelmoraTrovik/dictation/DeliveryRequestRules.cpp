/*
 * Turns recognition outcomes, fallbacks and deadlines into labels, decision reasons and the next
 * delivery step. An outcome passes through fallbackFor, which yields either nothing, when its text
 * can be delivered, or a fallback that fallbackLabel and fallbackReason translate. planDeliverable
 * picks the next step from a snapshot of facts and leaves waiting and committing to its caller.
 * The functions keep no state between calls, so times, limits and the protection test come in as
 * arguments.
 */
#include "VelmoraTrovik/dictation/DeliveryRequestRules.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora {

// Several fallbacks share one reason: noAudio and engineFailed both give selectedModelFailed, so
// only fallbackLabel still tells them apart. The return after the switch covers a value outside
// the listed cases.
DeliveryDecisionReason DeliveryRequestRules::fallbackReason(DeliveryFallback fallback)
{
    switch (fallback) {
    case DeliveryFallback::rawWaitExpired:
        return DeliveryDecisionReason::rawWaitExpired;
    case DeliveryFallback::engineTimeout:
        return DeliveryDecisionReason::selectedModelTimedOut;
    case DeliveryFallback::engineFailed:
    case DeliveryFallback::noAudio:
        return DeliveryDecisionReason::selectedModelFailed;
    case DeliveryFallback::silentCapture:
        return DeliveryDecisionReason::silentCapture;
    case DeliveryFallback::streaming:
    case DeliveryFallback::engineEmpty:
        return DeliveryDecisionReason::selectedModelEmpty;
    }
    return DeliveryDecisionReason::selectedModelEmpty;
}

QString DeliveryRequestRules::fallbackLabel(DeliveryFallback fallback)
{
    switch (fallback) {
    case DeliveryFallback::streaming:
        return QStringLiteral("fallback-streaming");
    case DeliveryFallback::noAudio:
        return QStringLiteral("fallback-noAudio");
    case DeliveryFallback::silentCapture:
        return QStringLiteral("fallback-silentCapture");
    case DeliveryFallback::engineEmpty:
        return QStringLiteral("fallback-engineEmpty");
    case DeliveryFallback::engineFailed:
        return QStringLiteral("fallback-engineFailed");
    case DeliveryFallback::engineTimeout:
        return QStringLiteral("fallback-engineTimeout");
    case DeliveryFallback::rawWaitExpired:
        return QStringLiteral("fallback-rawWaitExpired");
    }
    return QStringLiteral("fallback-streaming");
}

// Drops the fraction instead of rounding, so 0.0019 s gives 1. Infinity gives 0 and not the
// largest value, because the finite test comes before the upper bound.
qint64 DeliveryRequestRules::wholeMilliseconds(double seconds)
{
    const double ms = seconds * 1000.0;
    if (!std::isfinite(ms) || ms <= 0)
        return 0;
    // The largest qint64 has no exact double and rounds up to 2^63, which no longer fits. Hence >=
    // and not >: converting a double outside the range is undefined behaviour.
    if (ms >= static_cast<double>(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(ms);
}

bool DeliveryRequestRules::isDeliverableText(const RecognitionOutcome& outcome)
{
    return outcome.kind == RecognitionOutcome::Kind::text && !TextTrimming::isBlank(outcome.text);
}

// An empty outcome counts as usable although it has nothing to deliver, so this can be true while
// isDeliverableText is false.
bool DeliveryRequestRules::isUsable(const RecognitionOutcome& outcome)
{
    return outcome.kind != RecognitionOutcome::Kind::failed
        && outcome.kind != RecognitionOutcome::Kind::timeout;
}

// Gives no fallback exactly when isDeliverableText is true. A text outcome with blank text is
// treated like an empty one, so both end as engineEmpty.
std::optional<DeliveryFallback> DeliveryRequestRules::fallbackFor(const RecognitionOutcome& outcome)
{
    switch (outcome.kind) {
    case RecognitionOutcome::Kind::text:
        if (isDeliverableText(outcome))
            return std::nullopt;
        return DeliveryFallback::engineEmpty;
    case RecognitionOutcome::Kind::empty:
        return DeliveryFallback::engineEmpty;
    case RecognitionOutcome::Kind::failed:
        return DeliveryFallback::engineFailed;
    case RecognitionOutcome::Kind::timeout:
        return DeliveryFallback::engineTimeout;
    }
    return DeliveryFallback::engineEmpty;
}

std::optional<QString> DeliveryRequestRules::fallbackLabel(const RecognitionOutcome& outcome)
{
    const std::optional<DeliveryFallback> fallback = fallbackFor(outcome);
    if (!fallback)
        return std::nullopt;
    return fallbackLabel(*fallback);
}

// The caller's outcome wins even when it disagrees with the text: "failed" with the text "hello"
// stays "failed". Only an absent or zero-length outcome leads to the text being examined, and an
// absent text then counts as empty.
QString DeliveryRequestRules::engineTerminalOutcome(
    const std::optional<QString>& engineOutcome, const std::optional<QString>& text)
{
    if (engineOutcome && !engineOutcome->isEmpty())
        return *engineOutcome;
    const bool hasText = text && !TextTrimming::isBlank(*text);
    return outcomeName(hasText ? RecognitionOutcome::Kind::text : RecognitionOutcome::Kind::empty,
        OutcomeNaming::engineTerminal);
}

// The recorded source is ignored when the fallback text is blank, so `none` is reported even for a
// request that recorded a live source.
DeliverySource DeliveryRequestRules::fallbackSource(
    QStringView fallback, std::optional<DeliverySource> recordedSource)
{
    if (TextTrimming::isBlank(fallback))
        return DeliverySource::none;
    return recordedSource.value_or(DeliverySource::appleLatestPartial);
}

QString DeliveryRequestRules::viewModelLabel(DeliverySource source)
{
    switch (source) {
    case DeliverySource::selectedModel:
        return QStringLiteral("deliverable");
    case DeliverySource::appleFinal:
    case DeliverySource::appleLatestPartial:
        return QStringLiteral("frozenStreaming");
    case DeliverySource::none:
        return QStringLiteral("none");
    }
    return QStringLiteral("none");
}

// Differs from viewModelLabel for `none`, which becomes "frozenStreaming" here and "none" there;
// the two are not interchangeable.
QString DeliveryRequestRules::structureSource(DeliverySource source)
{
    return source == DeliverySource::selectedModel ? QStringLiteral("deliverable")
                                                   : QStringLiteral("frozenStreaming");
}

QString DeliveryRequestRules::structureInputKey(const QString& sourceLabel, QStringView text)
{
    return sourceLabel + u'|' + SessionSampleRecorder::contentHash(text);
}

QString DeliveryRequestRules::preparedStateAtAudioClose(std::optional<bool> readyAtAudioClose)
{
    if (!readyAtAudioClose)
        return QStringLiteral("not-used");
    return *readyAtAudioClose ? QStringLiteral("ready") : QStringLiteral("loading");
}

// A 30 s recording gets 150 s with "whisper", 60 s with "apple" and 90 s with an identifier not
// listed here.
double DeliveryRequestRules::defaultRecognitionTimeLimit(const QString& recognizerID, double recordedDuration)
{
    // Local models on a CPU may need about as long as the recording itself on
    // top of loading; the platform recogniser answers far sooner.
    double base = 60.0;
    if (recognizerID == u"whisper" || recognizerID == u"qwen3Asr")
        base = 120.0;
    else if (recognizerID == u"apple")
        base = 30.0;
    // A duration that is not finite must not reach the sum, or the limit itself would be infinite
    // or NaN. It adds 0, as a negative one does.
    const double duration = std::isfinite(recordedDuration) ? std::max(recordedDuration, 0.0) : 0.0;
    return base + duration;
}

// The recogniser's own limit is used as it stands, without the recorded duration: a limit of 20
// stays 20 for a 300 s recording. A zero, negative or non-finite limit counts as absent.
double DeliveryRequestRules::effectiveRecognitionTimeLimit(
    const std::optional<double>& recognizerLimit, const QString& recognizerID, double recordedDuration)
{
    if (recognizerLimit && std::isfinite(*recognizerLimit) && *recognizerLimit > 0)
        return *recognizerLimit;
    return defaultRecognitionTimeLimit(recognizerID, recordedDuration);
}

// The order of the tests is the priority. With structureThenPaste, a live text and a deadline of
// 100, a candidate completed at 99.5 is committed even when now is 103; with no completion time
// the same call gives rawWaitExpired.
DeliveryRequestRules::DeliverableStep DeliveryRequestRules::planDeliverable(
    const DeliverableFacts& facts, PostDictationAction action, QStringView fallback, double now)
{
    // An existing decision comes before the deadline test, so asking again later cannot turn a
    // delivered answer into an expired wait.
    if (facts.hasDecision)
        return DeliverableStep::returnDecision;
    const bool rawWaitApplies
        = action == PostDictationAction::structureThenPaste && !TextTrimming::isBlank(fallback);
    // Tested before recognitionRunning, so a candidate is acted on even while the recognition
    // still counts as running.
    if (facts.hasCandidate) {
        if (rawWaitApplies
            && !completedWithinDeadline(
                facts.recognitionCompletedAtUptime, facts.rawDeliveryDeadlineUptime, now))
            return DeliverableStep::rawWaitExpired;
        return DeliverableStep::commitCandidate;
    }
    // The deadline is not compared with now here; the step only names the kind of wait, and the
    // caller has to end it.
    if (facts.recognitionRunning)
        return rawWaitApplies ? DeliverableStep::waitWithinRawDeadline : DeliverableStep::waitForRecognition;
    return DeliverableStep::commitRecordedFallback;
}

// Completion exactly at the deadline is in time. The three values must come from the same uptime
// scale.
bool DeliveryRequestRules::completedWithinDeadline(
    std::optional<double> completedAtUptime, double deadline, double now)
{
    return completedAtUptime.value_or(now) <= deadline;
}

// With limit 2 and sequences 1, 3, 4, 5, where 1 is running, the result is 3 and 4. When too many
// entries are running or protected, the result is shorter and more than `limit` requests remain.
QStringList DeliveryRequestRules::requestsToPrune(std::vector<PruneEntry> entries,
    const std::function<bool(const QString&)>& isProtected, std::size_t limit)
{
    QStringList removed;
    if (entries.size() <= limit)
        return removed;
    std::stable_sort(entries.begin(), entries.end(),
        [](const PruneEntry& a, const PruneEntry& b) { return a.sequence < b.sequence; });
    std::size_t remaining = entries.size();
    for (const PruneEntry& entry : entries) {
        if (remaining <= limit)
            break;
        // A skipped entry still counts in `remaining`, so newer ones are removed in its place. An
        // empty isProtected protects nothing; it is tested first because calling an empty
        // std::function throws.
        if (entry.running || (isProtected && isProtected(entry.requestID)))
            continue;
        removed.append(entry.requestID);
        --remaining;
    }
    return removed;
}

} // namespace velmora
