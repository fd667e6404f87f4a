#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/engines/whisper/WhisperDecodeLimits.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentLogBuffer.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSessionInternal.h"
#include "VelmoraTrovik/engines/whisper/WhisperServerExchange.h"
#include "VelmoraTrovik/engines/whisper/WhisperTimelineEvidence.h"

#include <QFile>
#include <QNetworkReply>

#include <atomic>
#include <functional>
#include <mutex>

namespace velmora {

using Session = WhisperPersistentSession;
using Kind = WhisperExecutionFailureKind;
using whisper_session_detail::metalFailureKind;

namespace {

constexpr qsizetype kAnswerTailBytes = 1000;

// One request sent to a server and its second lane at once.
struct LaneRace {
    enum Lane { active = 0, second = 1 };
    // Which answer is taken: the active server's, whatever it is, or the
    // second lane's when it is an answer with a good status.
    OneShot<int> settled;
    std::atomic<bool> activeDropped { false };
    std::atomic<bool> secondDropped { false };
    std::optional<WhisperServerExchange::Result> results[2];
    // Called when the second lane fails on its own (not by its drop),
    // whenever that is.
    std::function<void()> secondFailed;
};

QCoro::Task<> runLane(QCoro::Task<WhisperServerExchange::Result> exchange, std::shared_ptr<LaneRace> race,
    LaneRace::Lane lane)
{
    WhisperServerExchange::Result result = co_await std::move(exchange);
    const bool answered = result && result->status >= 200 && result->status <= 299;
    const bool dropped = !result && result.error() == QNetworkReply::OperationCanceledError;
    race->results[lane] = std::move(result);
    if (lane == LaneRace::active || answered)
        race->settled.fulfil(lane);
    else if (!dropped)
        race->secondFailed();
}

} // namespace

QCoro::Task<Session::AttemptResult> WhisperPersistentSession::sendInference(InferenceRequest request)
{
    const std::shared_ptr<State> state = m_state;
    AttemptResult result;
    result.reusedPreparedProcess = request.reusedPreparedProcess;
    result.prepareMilliseconds = request.prepareMilliseconds;
    result.serverGeneration = request.ready.generation;

    const WhisperProcessControl* control = request.processControl;
    const CancellationToken cancellation = request.cancellation;
    const auto cancelled = [control, cancellation] {
        return (control && control->isCancelled()) || cancellation.isCancelled();
    };

    // A slice's audio is read whole and made into the upload on a worker: a
    // long slice, or a disk that is slow to answer, does not hold up the
    // thread that asked.
    struct Upload {
        QString boundary;
        QByteArray body;
        Clock::Duration overallBound {};
        std::optional<double> audioMilliseconds;
    };
    auto readUpload = [path = request.audioPath, language = request.language, prompt = request.initialPrompt,
                          timestamps = request.enforceAudioTimelineBounds ? WhisperTimestamps::segmentsAndTokens
                              : request.segmentTimestamps                 ? WhisperTimestamps::segments
                                                                          : WhisperTimestamps::none]()
                          -> std::optional<Upload> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray audio = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return std::nullopt;
        file.close();
        Upload upload;
        upload.audioMilliseconds = WhisperDecodeLimits::wavMilliseconds(audio);
        upload.overallBound = WhisperDecodeLimits::overallBound(upload.audioMilliseconds, audio.size());
        upload.boundary = WhisperServerWire::newBoundary();
        upload.body = WhisperServerWire::multipartBody(audio, language, prompt, upload.boundary, timestamps);
        return upload;
    };
    const std::optional<Upload> upload = co_await runBlocking(std::move(readUpload));
    if (!upload) {
        result.outcome = WhisperCandidateAttemptOutcome::failed(Kind::other);
        result.failureStage = FailureStage::inputUnavailable();
        co_return result;
    }
    // Cancelled while the audio was read: nothing has reached the server, which stays as it was.
    if (cancelled()) {
        result.outcome = WhisperCandidateAttemptOutcome::failed(Kind::cancelled);
        co_return result;
    }
    const QString& boundary = upload->boundary;
    const QByteArray& body = upload->body;

    // On its way from here to its answer: a look at the machine does not
    // relaunch the server under it.
    struct InFlight {
        explicit InFlight(std::shared_ptr<State> held)
            : state(std::move(held))
        {
            std::lock_guard lock(state->mutex);
            ++state->requestsInFlight;
        }
        ~InFlight()
        {
            std::lock_guard lock(state->mutex);
            --state->requestsInFlight;
        }
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;
        std::shared_ptr<State> state;
    };
    const InFlight inFlight(state);
    const Clock::TimePoint sentAt = state->clock.monotonicNow();
    const Clock::Duration timeout
        = std::max(request.inferenceTimeout.value_or(kDefaultInferenceTimeout), kMinimumInferenceTimeout);

    const std::shared_ptr<WhisperPersistentLogBuffer> log
        = request.ready.log ? request.ready.log : std::make_shared<WhisperPersistentLogBuffer>();
    const qint64 logPosition = log->totalByteCount();

    // A cancelled call abandons the upload instead of waiting for the answer.
    // The server prints a progress line as it decodes (every few per cent):
    // the time-out counts from the last one, so a slow machine's long slice
    // is waited for and a stalled server is not, whatever else it prints.
    // However it moves, the request ends by the overall bound of its audio.
    const auto movedOn = [log, seen = log->progressLineCount()]() mutable {
        const qint64 printed = log->progressLineCount();
        if (printed == seen)
            return false;
        seen = printed;
        return true;
    };
    Clock& clock = state->clock;
    const auto overdue = [&clock, deadline = clock.monotonicNow() + upload->overallBound] {
        return clock.monotonicNow() >= deadline;
    };
    const QByteArray contentType = QByteArray("multipart/form-data; boundary=") + boundary.toUtf8();
    const auto idleTimeout = std::chrono::ceil<std::chrono::milliseconds>(timeout);
    const std::optional<State::SecondLane> lane = state->secondLaneOf(request.ready.generation);
    WhisperServerExchange::Result exchanged;
    bool secondAnswered = false;
    const bool raced = lane.has_value();
    if (!lane) {
        auto exchange = WhisperServerExchange::post(
            request.ready.endpoint, contentType, body, idleTimeout, cancelled, movedOn, overdue);
        exchanged = co_await std::move(exchange);
    } else {
        // Both at once; the request the other answer makes needless is
        // dropped, which ends its decode. A dropped request is asked about
        // its drop first: its poll may come after this call has returned,
        // when the caller's process control may be gone.
        const auto race = std::make_shared<LaneRace>();
        race->secondFailed = [weak = std::weak_ptr<State>(state), process = lane->process] {
            if (const std::shared_ptr<State> held = weak.lock())
                held->dropSecondLane(process);
        };
        (void)runLane(WhisperServerExchange::post(request.ready.endpoint, contentType, body, idleTimeout,
                          [cancelled, race] { return race->activeDropped || cancelled(); }, movedOn, overdue),
            race, LaneRace::active);
        const auto laneMovedOn = [laneLog = lane->log, seen = lane->log->progressLineCount()]() mutable {
            const qint64 printed = laneLog->progressLineCount();
            if (printed == seen)
                return false;
            seen = printed;
            return true;
        };
        (void)runLane(WhisperServerExchange::post(lane->endpoint, contentType, body, idleTimeout,
                          [cancelled, race] { return race->secondDropped || cancelled(); }, laneMovedOn, overdue),
            race, LaneRace::second);
        const int first = co_await race->settled.wait();
        secondAnswered = first == LaneRace::second;
        (secondAnswered ? race->activeDropped : race->secondDropped) = true;
        exchanged = std::move(*race->results[first]);
        if (secondAnswered)
            TROVLOG_INFO(Trovlog::session, "WhisperPersistentSession: the second lane answered first");
    }
    // The server's output reaches its log on a thread of its own: what it wrote
    // before it answered or went away (a GPU in use, a failed compute) is read
    // in before the log decides the verdict.
    if (!secondAnswered) {
        auto outputRead = state->outputReadOf(request.ready.generation);
        co_await std::move(outputRead);
    }

    const bool metalSeen = !secondAnswered && WhisperServerWire::actualMetalUse(log->string());
    if (!exchanged) {
        const QNetworkReply::NetworkError error = exchanged.error();
        const bool timedOut = error == QNetworkReply::TimeoutError;
        const bool isCancelled = error == QNetworkReply::OperationCanceledError || cancelled();
        // A server that made no progress, or a request given up, takes the whole session with it.
        if (timedOut || isCancelled)
            state->shutdown();
        result.metalUsed = metalSeen;
        if (isCancelled) {
            result.outcome = WhisperCandidateAttemptOutcome::failed(Kind::cancelled);
            co_return result;
        }
        result.outcome = WhisperCandidateAttemptOutcome::failed(
            metalFailureKind(log->string(logPosition), request.configuration.backend));
        result.failureStage = timedOut ? FailureStage::timedOut()
                                       : FailureStage::transport(FailureStage::kTransportDomain, int(error));
        co_return result;
    }

    QByteArray answer = std::move(exchanged->body);
    if (cancelled() || state->currentGeneration() != request.ready.generation) {
        result.outcome = WhisperCandidateAttemptOutcome::failed(Kind::cancelled);
        co_return result;
    }
    const int status = exchanged->status;
    if (status < 200 || status > 299) {
        const QString text = log->string(logPosition) + QLatin1Char('\n') + QString::fromUtf8(answer.right(kAnswerTailBytes));
        result.outcome = WhisperCandidateAttemptOutcome::failed(metalFailureKind(text, request.configuration.backend));
        result.metalUsed = metalSeen;
        result.failureStage = FailureStage::httpStatus(status);
        co_return result;
    }
    result.metalUsed = metalSeen;
    // The answer of a long slice runs to megabytes of JSON: it is read on a
    // worker, so the thread that asked keeps turning meanwhile.
    struct Parsed {
        bool timelineUsable = true;
        std::optional<WhisperCandidateAttemptOutcome> outcome;
    };
    auto parse = [answer = std::move(answer), language = request.language,
                     bounds = request.enforceAudioTimelineBounds,
                     duration = request.audioDurationMilliseconds]() mutable {
        Parsed read;
        if (bounds && !WhisperTimelineEvidence::hasUsableTimelineEvidence(answer, duration)) {
            read.timelineUsable = false;
            return read;
        }
        read.outcome = WhisperServerWire::parseResponse(answer, language, bounds ? duration : std::nullopt);
        return read;
    };
    const Parsed read = co_await runBlocking(std::move(parse));
    if (!read.timelineUsable) {
        result.outcome = WhisperCandidateAttemptOutcome::failed(Kind::other);
        result.failureStage = FailureStage::timelineMetadataUnavailable();
        co_return result;
    }
    const std::optional<WhisperCandidateAttemptOutcome>& parsed = read.outcome;
    if (!parsed) {
        result.outcome = WhisperCandidateAttemptOutcome::failed(Kind::other);
        result.failureStage = FailureStage::responseParse(status);
        co_return result;
    }
    result.outcome = *parsed;
    result.metalUsed = request.configuration.backend == WhisperExecutionBackend::metal && metalSeen;
    TROVLOG_INFO(Trovlog::session, "WhisperPersistentSession: completed reused=%{bool}d metalUsed=%{bool}d",
                 request.reusedPreparedProcess, *result.metalUsed);
    {
        std::lock_guard lock(state->mutex);
        ++state->completedRequestCount;
        if (request.reusedPreparedProcess)
            ++state->preparedRequestCount;
        if (secondAnswered)
            ++state->secondLaneWins;
        // The decode's speed tells the next look at the machine what load it
        // met. Not where the second lane raced it: load that came during the
        // decode is then the lane's to meet, and the roomy setting that
        // keeps the lane stays.
        if (upload->audioMilliseconds && !raced)
            state->tuning.noteDecode(request.ready.decoder, *upload->audioMilliseconds / 1000.0,
                std::chrono::duration<double>(state->clock.monotonicNow() - sentAt).count());
    }
    co_return result;
}

} // namespace velmora
