#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraTrovik/engines/qwen/QwenLiveAsrConfiguration.h"
#include "VelmoraTrovik/settings/RecognitionLanguagePolicy.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

// The client of the persistent Qwen helper process: one process with the
// model resident, answering one request at a time over its line protocol.
// Its state is guarded by the client's own lock, so the queries below may
// be called from any thread.
class QwenLiveAsr {
public:
    using PathProvider = QwenLiveAsrConfiguration::PathProvider;
    // May be called off the main thread.
    using PartialHandler = std::function<void(const RecognitionCandidate&)>;

    // What the client is created with; no process is started by creating it.
    using Configuration = QwenLiveAsrConfiguration;

    struct TranscribeResult {
        enum class Kind { text, empty, inferenceFailure, transportFailure, abnormalOutput };
        Kind kind = Kind::transportFailure;
        // Only for `text`.
        RecognitionCandidate candidate;
        // Only for `text`: generation stopped at the token budget.
        bool hitTokenLimit = false;
        // Only for `empty`: the request was cancelled or the client shut
        // down, so nothing was heard; not a silent recording.
        bool cancelled = false;

        static TranscribeResult makeText(RecognitionCandidate c, bool hitTokenLimit)
        {
            return { Kind::text, std::move(c), hitTokenLimit, false };
        }
        static TranscribeResult of(Kind kind) { return { kind, {}, false, false }; }
        static TranscribeResult makeCancelled() { return { Kind::empty, {}, false, true }; }
        bool operator==(const TranscribeResult&) const = default;
    };

    struct TranscribeRequest {
        QString audioPath;
        std::optional<QString> language;
        bool streamPartials = false;
        std::optional<QString> context;
        // Absent: the client's own defaults.
        std::optional<int> maxTokens;
        std::optional<double> timeout;
        // Seconds on the monotonic (uptime) clock; bounds the wait for readiness.
        std::optional<double> deadlineUptime;
    };

    struct Timing {
        qint64 ensureReadyMs = 0;
        std::optional<qint64> sendMs;
        std::optional<qint64> waitFinalMs;
        std::optional<qint64> helperLoadMs;
        std::optional<qint64> helperGenerateMs;
        qint64 totalMs = 0;
        QString outcome;
        bool operator==(const Timing&) const = default;
    };

    // How far the request in flight has reached the helper's standard input.
    enum class PipeDispatchState { notStarted, writing, written };

    // One decoded helper line.
    struct Event {
        enum class Kind { partial, finalText, failure, ready };
        Kind kind = Kind::ready;
        // For `partial` (not final) and `finalText` (final).
        RecognitionCandidate candidate;
        // Only for `finalText`.
        bool hitTokenLimit = false;
        // Only for `failure`: the helper's error text.
        QString error;
        bool operator==(const Event&) const = default;
    };

    // The line protocol, pure functions over one line or one request.
    // The request body (no line feed); nothing when it cannot be encoded.
    static std::optional<QByteArray> requestData(const QString& audioPath,
        const std::optional<QString>& language, bool streamPartials, const std::optional<QString>& context,
        std::optional<int> maxTokens, const std::optional<QString>& requestID);
    static std::optional<QByteArray> warmupRequestData(const QString& requestID);
    static std::optional<Event> parseEvent(const QString& line);
    static std::optional<QString> eventRequestID(const QString& line);
    static std::optional<qint64> timingMilliseconds(const QString& key, const QString& line);
    // Token counts, budget, language and the limit flag of a final line;
    // never any recognised text.
    static std::optional<QString> diagnosticSummary(const QString& line);
    static std::optional<qint64> milliseconds(std::optional<double> from, std::optional<double> to);
    static QString outcomeName(const TranscribeResult& result);
    // One character repeated (DecoderLoopText): at least `minCoreCount`
    // scalars once punctuation and white space are left out, one of them at
    // least `dominantRatio` of all.
    static bool isSingleCharacterDecoderLoop(const QString& text, int minCoreCount, double dominantRatio);

    // The three facts readProcessReady() combines, read together under the lock.
    struct ProcessState {
        bool ready = false;
        bool running = false;
        bool touchingResidentWeights = false;
    };

    virtual ~QwenLiveAsr() = default;

    virtual ProcessState readProcessState() const = 0;
    // Ready, running and no resident-weight touch in progress.
    bool readProcessReady() const
    {
        const ProcessState state = readProcessState();
        return state.ready && state.running && !state.touchingResidentWeights;
    }
    // Ready, running, idle (no request, no touch) and no model activity for
    // at least `minIdleSeconds` (or none recorded).
    virtual bool needsResidentWeightTouch(double minIdleSeconds) const = 0;
    // Starts the helper if needed and waits until it is ready; a helper idle
    // that long gets a small request that keeps its weights resident.
    virtual QCoro::Task<bool> prepareOrTouchResidentWeights(double minIdleSeconds, CancellationToken cancel) = 0;
    // Starts the helper if needed and sends one request. Clears lastTiming()
    // when the request starts.
    virtual QCoro::Task<TranscribeResult> transcribe(
        TranscribeRequest request, PartialHandler onPartial, CancellationToken cancel)
        = 0;
    virtual std::optional<Timing> lastTiming() const = 0;
    // Stops the helper process and removes its script and temporary files.
    virtual void shutdown() = 0;
    // Shuts down and waits up to `timeout` seconds for the process to exit,
    // killing it when the time is up.
    virtual QCoro::Task<> shutdownAndWaitForExit(double timeout) = 0;
};

} // namespace velmora
