#pragma once

#include "VelmoraTrovik/dictation/DeliveryFallback.h"
#include "VelmoraTrovik/values/PostDictationAction.h"
#include "VelmoraTrovik/recognition/DeliveryDecision.h"
#include "VelmoraTrovik/recognition/RecognitionOutcome.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace velmora {

// The decisions of the delivery side that depend on values only: fallback
// labels and their reasons, how the deliverable text is chosen around the
// raw-delivery wait, which old requests are dropped, and the time limit of
// a final recognition. Pure; any thread.
struct DeliveryRequestRules {
    // More requests than this are pruned, oldest first.
    static constexpr std::size_t kRequestHistoryLimit = 32;
    // Slack between the recogniser's own deadline and the moment a waiter
    // stops waiting for it: the speech analysis before the request is built
    // and the prepared session's release both fall in it.
    static constexpr double kFinalRecognitionWaitGraceSeconds = 5.0;

    // The decision reason of a fallback: no audio, a failed and a timed-out
    // engine count as a failed or timed-out model; the live transcript by
    // default and an empty engine answer as an empty one.
    static DeliveryDecisionReason fallbackReason(DeliveryFallback fallback);
    // "fallback-" and the fallback's name, e.g. "fallback-noAudio".
    static QString fallbackLabel(DeliveryFallback fallback);

    // max(seconds × 1000, 0), truncated; a value that is not finite gives 0.
    static qint64 wholeMilliseconds(double seconds);

    // A text outcome that is not blank after trimming.
    static bool isDeliverableText(const RecognitionOutcome& outcome);
    // Neither failed nor timed out: a prepared session may stay warm after it.
    static bool isUsable(const RecognitionOutcome& outcome);
    // The fallback of an outcome that gives nothing to deliver (engine
    // empty, failed or timed out); none for a deliverable text.
    static std::optional<DeliveryFallback> fallbackFor(const RecognitionOutcome& outcome);
    // Its label ("fallback-engineEmpty", "-engineFailed", "-engineTimeout").
    static std::optional<QString> fallbackLabel(const RecognitionOutcome& outcome);

    // The engine outcome the caller gave when it is not empty; otherwise
    // "ready" for a text that is not blank and "empty" for anything else.
    static QString engineTerminalOutcome(
        const std::optional<QString>& engineOutcome, const std::optional<QString>& text);

    // What a fallback delivers: nothing (`none`) for a blank text, otherwise
    // the live source recorded with the request (`appleLatestPartial` when
    // the request is gone).
    static DeliverySource fallbackSource(QStringView fallback, std::optional<DeliverySource> recordedSource);

    // The source as the view model names it: "deliverable", "frozenStreaming" or "none".
    static QString viewModelLabel(DeliverySource source);
    // The structure step's source of a decision: "deliverable" for the
    // selected model, "frozenStreaming" for everything else.
    static QString structureSource(DeliverySource source);
    // The source label, "|", and the content hash of the text.
    static QString structureInputKey(const QString& sourceLabel, QStringView text);

    // "ready", "loading" or "not-used".
    static QString preparedStateAtAudioClose(std::optional<bool> readyAtAudioClose);

    // The time allowed to a final recognition: the recogniser's own limit
    // when it has one, else the engine's default plus the recorded duration,
    // so a waiter never waits without end for an engine that hangs.
    static double effectiveRecognitionTimeLimit(
        const std::optional<double>& recognizerLimit, const QString& recognizerID, double recordedDuration);
    static double defaultRecognitionTimeLimit(const QString& recognizerID, double recordedDuration);

    // ---- Choosing the deliverable text

    enum class DeliverableStep {
        returnDecision, // a decision exists: deliver its text
        commitCandidate, // the recogniser's text, in time
        rawWaitExpired, // the live text, the recogniser was too late
        waitWithinRawDeadline, // poll for the outcome until the raw deadline
        waitForRecognition, // wait for the recognition to end (bounded)
        commitRecordedFallback, // nothing running, nothing recognised
    };

    struct DeliverableFacts {
        bool hasDecision = false;
        // A candidate that is not blank.
        bool hasCandidate = false;
        std::optional<double> recognitionCompletedAtUptime;
        bool recognitionRunning = false;
        double rawDeliveryDeadlineUptime = 0;
    };

    // The live text is waited against the raw deadline only when the text
    // is pasted first and structured afterwards, and only when there is a
    // live text to fall back on.
    static DeliverableStep planDeliverable(
        const DeliverableFacts& facts, PostDictationAction action, QStringView fallback, double now);

    // An outcome counts for the raw wait when it completed by the deadline;
    // an unknown completion time counts as now.
    static bool completedWithinDeadline(std::optional<double> completedAtUptime, double deadline, double now);

    // ---- Pruning

    struct PruneEntry {
        QString requestID;
        quint64 sequence = 0;
        bool running = false;
    };

    // The requests to drop so that at most `limit` remain: oldest sequence
    // first, never a protected or running one. Nothing while at or below
    // the limit; `isProtected` is then not asked.
    static QStringList requestsToPrune(std::vector<PruneEntry> entries,
        const std::function<bool(const QString&)>& isProtected, std::size_t limit = kRequestHistoryLimit);
};

} // namespace velmora
