// The one place the live road talks to a recognition engine: a prepared WAV
// file goes to Whisper or Qwen and whatever comes back is sorted into one
// segment outcome.

#include "VelmoraTrovik/longsession/LongSessionCoordinatorDependencies.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/engines/whisper/WhisperDecodeLimits.h"
#include "VelmoraTrovik/engines/whisper/WhisperProcessRunner.h"
#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraTrovik/engines/qwen/QwenLiveAsr.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSubtitleState.h"
#include "VelmoraTrovik/longsession/LongSessionLiveTranscriptPolicy.h"
#include "VelmoraTrovik/longsession/LongSessionRecognitionLanguage.h"
#include "VelmoraTrovik/longsession/LongSessionRevisionState.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionSegmentSpeechGate.h"
#include "VelmoraTrovik/settings/RecognitionLanguageFamily.h"
#include "VelmoraTrovik/settings/RecognitionLanguageValidator.h"
#include "VelmoraTrovik/values/LongSessionLanguage.h"

#include <QCoreApplication>
#include <QPointer>

#include <chrono>

namespace velmora {

namespace {

using namespace std::chrono_literals;

constexpr double kLiveHelperTimeoutSeconds = 60;
constexpr auto kWhisperInferenceTimeout = 60s;

// whisper.cpp prints a progress line once per 30 s window, so a live segment
// of a few seconds shows none before its answer and the idle limit bounds its
// whole decode: it is the allowance for the segment's length, never less than
// a minute, so a slow machine's decode of it finishes.
Clock::Duration liveDecodeIdleLimit(std::optional<double> seconds)
{
    return std::max<Clock::Duration>(
        kWhisperInferenceTimeout, WhisperDecodeLimits::decodeAllowance(seconds.value_or(0) * 1000));
}

std::optional<QString> detectedFamily(const RecognitionCandidate& candidate)
{
    const auto families = normalizedLanguageComponents(candidate.detectedLanguageIdentifier);
    if (!families || families->isEmpty())
        return std::nullopt;
    return toString(families->first());
}

LongSessionSegmentOutcome emptyOutcome(std::optional<float> level)
{
    // An unreadable file counts as heard, so its empty result is never taken for silence.
    const bool inputDetected = LongSessionSegmentSpeechGate::AudioActivity { level }.hasSpeech();
    return LongSessionSegmentOutcome::empty(LongSessionSegmentEmptyReason::engineEmpty(inputDetected, level));
}

LongSessionSegmentOutcome emptyOutcome(const QString& diagnosticSegmentPath)
{
    return emptyOutcome(LongSessionSegmentSpeechGate::audioActivity(diagnosticSegmentPath).peakMeanAmplitude);
}

// Whatever a recogniser writes for sound that holds no speech is its own
// invention (Whisper's "you" for silence, or the prompt's last words again),
// so such a segment adds no text: it is empty, and silent. Speech is told by
// its frames standing above the segment's own quiet, not by how loud it is,
// so a soft voice far from the microphone keeps its words. The measure is
// the recognised file's, a half of a split segment being judged by its own
// sound.
std::optional<LongSessionSegmentOutcome> silentOutcome(const QString& audioPath)
{
    const LongSessionSegmentSpeechGate::SpeechEvidence evidence
        = LongSessionSegmentSpeechGate::speechEvidence(audioPath);
    if (evidence.holdsSpeech())
        return std::nullopt;
    TROVLOG_INFO(Trovlog::session(),
        "LongSession: text over sound without speech dropped quiet=%.1f loudest=%.1f speechLike=%.2f",
        double(evidence.quietDbfs.value_or(0)), double(evidence.loudestFrameDbfs.value_or(0)),
        evidence.speechLikeSeconds);
    return emptyOutcome(evidence.activity.peakMeanAmplitude);
}

LongSessionSegmentOutcome validateAndAccept(const RecognitionCandidate& candidate,
    const RecognitionLanguagePolicy& policy, const QString& diagnosticSegmentPath)
{
    const RecognitionCandidateValidation validation
        = RecognitionLanguageValidator::validate(candidate, policy);
    switch (validation.kind) {
    case RecognitionCandidateValidation::Kind::rejected:
        return LongSessionSegmentOutcome::unresolvedLanguage(*validation.reason);
    case RecognitionCandidateValidation::Kind::accepted:
        if (auto text = LongSessionLiveTranscriptPolicy::textToCommit(validation.text))
            return LongSessionSegmentOutcome::text(std::move(*text), detectedFamily(candidate), true);
        break;
    case RecognitionCandidateValidation::Kind::empty:
        break;
    }
    return emptyOutcome(diagnosticSegmentPath);
}

// The screens of a one-shot run (cold Qwen and Whisper); the live helper
// judges its own output.
LongSessionSegmentOutcome screenOneShotCandidate(const RecognitionCandidate& candidate,
    const RecognitionLanguagePolicy& policy, const QString& audioPath, const QString& diagnosticSegmentPath)
{
    if (std::optional<LongSessionSegmentOutcome> silent = silentOutcome(audioPath))
        return *silent;
    if (Graphemes::count(candidate.text) >= kRecognitionTokenLimitCharacters)
        return LongSessionSegmentOutcome::decoderLoop(QStringLiteral("输出触及 token 上限"));
    if (LongSessionSegmentSpeechGate::isSingleCharacterDecoderLoop(candidate.text, 16, 0.94))
        return LongSessionSegmentOutcome::decoderLoop(QStringLiteral("识别输出异常"));
    return validateAndAccept(candidate, policy, diagnosticSegmentPath);
}

} // namespace

QCoro::Task<LongSessionLiveSegments::SegmentOutcome> LongSessionLiveSegments::transcribePreparedAudio(
    QString audioPath, QString diagnosticSegmentPath, int segmentIndex, bool allowsModelPreview,
    std::optional<QString> continuityTailOverride, CancellationToken cancel)
{
    const LongSessionLanguage language = longSessionLanguageFromString(m_sessionModel.recognitionLanguageRaw())
                                             .value_or(LongSessionLanguage::mixed);
    const LongSessionRecognitionLanguage arguments = recognitionLanguage(language);
    const RecognitionLanguagePolicy policy = RecognitionLanguagePolicy::forSession(language);

    std::optional<QString> context;
    if (auto carried
        = continuityContext(language, continuityTailOverride.value_or(m_binding.revision().preContextualText))) {
        const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(*carried);
        if (!trimmed.isEmpty())
            context = LongSessionLiveTranscriptPolicy::lastCharacters(trimmed);
    }

    // Read again after each wait: the engines may adopt another meanwhile.
    const LongSessionRecognitionConfiguration* configuration = m_engines.recognitionConfiguration();
    if (!configuration || !configuration->engine)
        co_return SegmentOutcome::failed(QStringLiteral("未选择引擎"));

    if (*configuration->engine == LongSessionEngine::whisper) {
        if (!configuration->whisperModelURL)
            co_return SegmentOutcome::failed(QStringLiteral("Whisper 模型未安装"));
        QPointer self(this);
        auto measure = [audioPath] { return LongSessionSegmentSpeechGate::wavDurationSeconds(audioPath); };
        auto measuring = runBlocking(std::move(measure));
        const std::optional<double> seconds = co_await std::move(measuring);
        if (!self || cancel.isCancelled())
            co_return SegmentOutcome::failed(QStringLiteral("识别已取消"));
        WhisperService::Request request;
        request.audioPath = audioPath;
        request.modelPath = configuration->whisperModelURL->toLocalFile();
        request.language = arguments.whisper;
        request.initialPrompt = context;
        request.invocationContractID = liveInvocationContractID();
        request.disableFlashAttention = false;
        request.enforceAudioTimelineBounds = false;
        request.persistentSession = m_whisperSession.get();
        request.persistentInferenceTimeout = liveDecodeIdleLimit(seconds);
        // The session is held for the run even if the coordinator lets go of it.
        auto session = m_whisperSession;
        const WhisperService::SelectedBackendCandidateResult result
            = co_await m_whisperService.transcribeCandidateUsingSelectedBackend(std::move(request), cancel);
        if (!self)
            co_return SegmentOutcome::failed(QStringLiteral("识别已取消"));
        LongSessionEngines::logWhisperBackend(result, QStringLiteral("live"));
        if (result.outcome.isEmpty())
            co_return emptyOutcome(diagnosticSegmentPath);
        if (const RecognitionCandidate* candidate = result.outcome.recognized())
            co_return screenOneShotCandidate(*candidate, policy, audioPath, diagnosticSegmentPath);
        co_return SegmentOutcome::failed(QStringLiteral("Whisper 转写失败"));
    }

    // Qwen through the persistent helper.
    const QUuid generation = m_binding.boundSessionGeneration();
    // The token budget follows the segment's length, read from its file's header on a worker.
    QPointer self(this);
    auto measure = [audioPath] { return LongSessionSegmentSpeechGate::liveSegmentMaxTokens(audioPath); };
    auto measuring = runBlocking(std::move(measure));
    const std::optional<int> maxTokens = co_await std::move(measuring);
    if (!self || cancel.isCancelled())
        co_return SegmentOutcome::failed(QStringLiteral("识别已取消"));
    const QUuid requestID = QUuid::createUuid();
    if (allowsModelPreview)
        m_engines.setActivePartialRequest(requestID);
    QwenLiveAsr::TranscribeRequest request;
    request.audioPath = audioPath;
    request.language = arguments.qwen;
    request.streamPartials = true;
    request.context = context;
    request.maxTokens = maxTokens;
    request.timeout = kLiveHelperTimeoutSeconds;
    QwenLiveAsr::PartialHandler onPartial = [self, requestID, generation, segmentIndex, policy,
                                                allowsModelPreview](const RecognitionCandidate& partial) {
        if (!allowsModelPreview)
            return;
        // Partials may arrive on the helper's reader thread; the screen is
        // touched on the main thread only.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, requestID, generation, segmentIndex, policy, partial] {
                if (!self || !self->m_engines.isActivePartialRequest(requestID)
                    || self->m_binding.boundSessionGeneration() != generation)
                    return;
                const RecognitionCandidateValidation validation
                    = RecognitionLanguageValidator::validate(partial, policy);
                if (validation.kind == RecognitionCandidateValidation::Kind::rejected
                    || LongSessionSegmentSpeechGate::isSingleCharacterDecoderLoop(partial.text, 4, 0.8)
                    || LongSessionSegmentSpeechGate::isConsecutivePhraseDecoderLoop(partial.text, 6, 3, 0.45))
                    self->liveSubtitles().retractUnsafeModelPreview(segmentIndex);
                else
                    self->liveSubtitles().updateModelPreview(partial.text, segmentIndex);
                self->m_engines.submitPartialText(self->liveSubtitles().text());
            },
            Qt::QueuedConnection);
    };
    auto liveAsr = m_engines.liveAsr();
    const QwenLiveAsr::TranscribeResult result
        = co_await liveAsr->transcribe(std::move(request), onPartial, cancel);
    if (!self)
        co_return SegmentOutcome::failed(QStringLiteral("识别已取消"));
    if (allowsModelPreview)
        m_engines.endPartialRequest(requestID);

    using Kind = QwenLiveAsr::TranscribeResult::Kind;
    switch (result.kind) {
    case Kind::text:
        if (std::optional<SegmentOutcome> silent = silentOutcome(audioPath))
            co_return *silent;
        if (result.hitTokenLimit)
            co_return SegmentOutcome::decoderLoop(QStringLiteral("输出触及 token 上限"));
        co_return validateAndAccept(result.candidate, policy, diagnosticSegmentPath);
    case Kind::empty:
        // A cancelled request heard nothing: it is no silent segment.
        if (result.cancelled)
            co_return SegmentOutcome::failed(QStringLiteral("识别已取消"));
        co_return emptyOutcome(diagnosticSegmentPath);
    case Kind::inferenceFailure:
        co_return SegmentOutcome::failed(QStringLiteral("模型识别失败"));
    case Kind::abnormalOutput:
        co_return SegmentOutcome::decoderLoop(QStringLiteral("识别输出异常"));
    case Kind::transportFailure:
        break;
    }

    TROVLOG_ERROR(Trovlog::session(), "LongSession: live ASR transport failed, cold fallback");
    if (!m_engines.recognitionConfiguration())
        co_return SegmentOutcome::failed(QStringLiteral("所选模型不可用"));
    QwenAsrService cold = m_engines.recognitionConfiguration()->makeQwenColdService(m_files);
    cold.processRunner = m_operations.qwenColdProcessRunner;
    const QwenAsrService::CandidateTranscribeOutcome coldOutcome
        = co_await cold.transcribeCandidateDetailed(audioPath, arguments.qwen, context, cancel);
    if (!self)
        co_return SegmentOutcome::failed(QStringLiteral("识别已取消"));
    using ColdKind = QwenAsrService::CandidateTranscribeOutcome::Kind;
    switch (coldOutcome.kind) {
    case ColdKind::candidate:
        co_return screenOneShotCandidate(coldOutcome.candidate, policy, audioPath, diagnosticSegmentPath);
    case ColdKind::empty:
        co_return emptyOutcome(diagnosticSegmentPath);
    case ColdKind::failed:
    case ColdKind::timeout:
        break;
    }
    co_return SegmentOutcome::failed(QStringLiteral("冷启动转写失败"));
}

QString LongSessionLiveSegments::liveInvocationContractID()
{
    return QStringLiteral("long-session-live-json-default-fa-v1");
}

} // namespace velmora
