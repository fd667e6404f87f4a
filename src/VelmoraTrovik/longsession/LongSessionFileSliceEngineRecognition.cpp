// Recognition of one slice of an imported file, once the heavy-task lane
// admitted it: it goes to Whisper or to the Qwen helper (with the one-shot
// Qwen run behind a broken helper). What comes back is sorted into success,
// failure or a hit of the output limit for the slice queue. The wait in the
// lane is in LongSessionFileSliceEngineRecognitionLane.cpp.

#include "VelmoraTrovik/longsession/LongSessionFileSliceEngineRecognition.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/engines/whisper/WhisperService.h"
#include "VelmoraTrovik/longsession/LongSessionBoundSessionView.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinatorOperations.h"
#include "VelmoraTrovik/longsession/LongSessionFileSlice.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/engines/qwen/QwenLiveAsr.h"
#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionRecognitionLanguage.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionSegmentSpeechGate.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/settings/RecognitionLanguageValidator.h"
#include "VelmoraTrovik/values/LongSessionLanguage.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

using Outcome = LongSessionFileSliceEngineRecognition::Outcome;

const QString kLaneCancelledMessage = QStringLiteral("识别已取消");
const QString kCancelledMessage = QStringLiteral("cancelled");
const QString kAbnormalOutputMessage = QStringLiteral("abnormal repeated ASR output");
const QString kLanguageRejectedPrefix = QStringLiteral("language_policy_rejected:");

// The Qwen helper's time limit for a slice: 2.5 times its length plus two
// minutes, between two minutes and an hour; 15 minutes for a slice of no
// length.
double qwenTimeoutSeconds(const LongSessionFileSlice& slice)
{
    const double duration = std::max(0.0, slice.endSec - slice.startSec);
    if (!std::isfinite(duration) || duration == 0)
        return 900;
    return std::min(3600.0, std::max(120.0, 2.5 * duration + 120));
}

} // namespace

WhisperService::Request LongSessionFileSliceEngineRecognition::whisperRequest(const QString& sliceFile,
    const QString& modelPath, const QString& language, WhisperPersistentSession* session)
{
    WhisperService::Request request;
    request.audioPath = sliceFile;
    request.modelPath = modelPath;
    request.language = language;
    request.invocationContractID = LongSessionFileImport::invocationContractID();
    request.disableFlashAttention = false;
    request.enforceAudioTimelineBounds = false;
    // A slice spans many of whisper's 30-second windows: without segment
    // times the decoder skips to the next window wherever it stopped, and
    // the sentences at the windows' edges are lost.
    request.segmentTimestamps = true;
    request.persistentSession = session;
    return request;
}

QCoro::Task<LongSessionFileSliceEngineRecognition::Outcome>
LongSessionFileSliceEngineRecognition::transcribeOneFileSliceWithRuntime(
    LongSessionFileSlice slice, QString sourceURL, int attempt, CancellationToken cancel)
{
    (void)sourceURL; // recognition reads the slice's own file
    const AppLanguage lang = appLanguage();
    const LongSessionLanguage language = longSessionLanguageFromString(m_sessionModel.recognitionLanguageRaw())
                                             .value_or(LongSessionLanguage::mixed);
    const LongSessionRecognitionLanguage arguments = recognitionLanguage(language);
    const RecognitionLanguagePolicy policy = RecognitionLanguagePolicy::forSession(language);

    // Read again after each wait: the engines may adopt another meanwhile.
    const LongSessionRecognitionConfiguration* configuration = m_engines.recognitionConfiguration();
    if (!configuration || !configuration->engine)
        co_return Outcome::failed(LongSessionL10n::fileSliceNoEngine(lang), attempt);

    QPointer self(this);
    if (*configuration->engine == LongSessionEngine::whisper) {
        if (!configuration->whisperModelURL)
            co_return Outcome::failed(LongSessionL10n::fileSliceWhisperNotInstalled(lang), attempt);
        WhisperService::Request request = whisperRequest(slice.url,
            configuration->whisperModelURL->toLocalFile(), arguments.whisper, m_whisperSession.get());
        // The session is held for the run even if the coordinator lets go of
        // it; a cancel stops its server as well as the request.
        std::shared_ptr<WhisperPersistentSession> session = m_whisperSession;
        const CancellationRegistration stopServer = cancel.onCancel([session] { session->shutdown(); });
        const WhisperService::SelectedBackendCandidateResult result
            = co_await m_whisperService.transcribeCandidateUsingSelectedBackend(std::move(request), cancel);
        if (!self)
            co_return Outcome::failed(kLaneCancelledMessage, attempt);
        LongSessionEngines::logWhisperBackend(result, QStringLiteral("file"));
        if (result.outcome.isEmpty())
            co_return Outcome::success(std::nullopt, true);
        // Whisper has no limit on the whole text: it decodes window by
        // window, each within its own bound, so a long text is ten minutes of
        // dense speech heard whole (some 9,000 characters of English), never
        // a cut-off answer. Splitting it would recognise the slice twice and
        // cut it in the middle of whatever was being said.
        if (const RecognitionCandidate* candidate = result.outcome.recognized())
            co_return validatedFileCandidate(*candidate, policy, attempt);
        co_return Outcome::failed(LongSessionL10n::fileSliceWhisperFailed(lang), attempt);
    }

    // Qwen through the persistent helper, its partial text on screen.
    const QUuid requestID = QUuid::createUuid();
    m_engines.setActivePartialRequest(requestID);
    const QUuid generation = m_binding.boundSessionGeneration();
    if (!configuration->isReady) {
        m_engines.forgetPartialRequest();
        co_return Outcome::failed(LongSessionL10n::fileSliceQwenNotReady(lang), attempt);
    }
    if (m_fileTranscriptionCancelRequested || cancel.isCancelled()) {
        m_engines.forgetPartialRequest();
        co_return Outcome::failed(kCancelledMessage, attempt);
    }
    QwenLiveAsr::TranscribeRequest request;
    request.audioPath = slice.url;
    request.language = arguments.qwen;
    request.streamPartials = true;
    request.timeout = qwenTimeoutSeconds(slice);
    QwenLiveAsr::PartialHandler onPartial = [self, requestID, generation, policy](
                                                const RecognitionCandidate& partial) {
        // Partials may arrive on the helper's reader thread; the screen is
        // touched on the main thread only.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, requestID, generation, policy, partial] {
                if (!self || self->m_fileTranscriptionCancelRequested
                    || self->m_binding.boundSessionGeneration() != generation
                        || !self->m_engines.isActivePartialRequest(requestID))
                    return;
                const RecognitionCandidateValidation validation
                    = RecognitionLanguageValidator::validate(partial, policy);
                if (validation.kind == RecognitionCandidateValidation::Kind::accepted
                    && LongSessionSegmentSpeechGate::isSafeStreamingPreview(validation.text)) {
                    self->m_engines.submitPartialText(validation.text);
                    return;
                }
                self->m_engines.discardPendingPartialText();
                self->m_transcript.previewEnded();
            },
            Qt::QueuedConnection);
    };
    auto liveAsr = m_engines.liveAsr();
    const QwenLiveAsr::TranscribeResult result
        = co_await liveAsr->transcribe(std::move(request), onPartial, cancel);
    if (!self)
        co_return Outcome::failed(kLaneCancelledMessage, attempt);
    if (m_engines.isActivePartialRequest(requestID)) {
        m_engines.forgetPartialRequest();
        m_engines.discardPendingPartialText();
        m_transcript.previewEnded();
    }
    if (m_fileTranscriptionCancelRequested || cancel.isCancelled())
        co_return Outcome::failed(kCancelledMessage, attempt);

    using Kind = QwenLiveAsr::TranscribeResult::Kind;
    switch (result.kind) {
    case Kind::text:
        if (result.hitTokenLimit)
            co_return Outcome::hitTokenLimit();
        co_return validatedFileCandidate(result.candidate, policy, attempt);
    case Kind::empty:
        co_return Outcome::success(std::nullopt, true);
    case Kind::inferenceFailure:
        co_return Outcome::failed(LongSessionL10n::fileSliceModelFailed(lang), attempt);
    case Kind::abnormalOutput:
        m_transcript.previewEnded();
        co_return Outcome::failed(kAbnormalOutputMessage, attempt);
    case Kind::transportFailure:
        break;
    }

    TROVLOG_ERROR(
        Trovlog::session(), "LongSession: file ASR transport failed, cold fallback slice=%ld", slice.index);
    if (!m_engines.recognitionConfiguration())
        co_return Outcome::failed(LongSessionL10n::fileSliceQwenNotReady(lang), attempt);
    QwenAsrService cold = m_engines.recognitionConfiguration()->makeQwenColdService(m_files);
    cold.processRunner = m_operations.qwenColdProcessRunner;
    const QwenAsrService::CandidateTranscribeOutcome coldOutcome
        = co_await cold.transcribeCandidateDetailed(slice.url, arguments.qwen, std::nullopt, cancel);
    if (!self)
        co_return Outcome::failed(kLaneCancelledMessage, attempt);
    if (m_fileTranscriptionCancelRequested || cancel.isCancelled())
        co_return Outcome::failed(kCancelledMessage, attempt);
    using ColdKind = QwenAsrService::CandidateTranscribeOutcome::Kind;
    switch (coldOutcome.kind) {
    case ColdKind::candidate:
        if (Graphemes::count(coldOutcome.candidate.text) >= kRecognitionTokenLimitCharacters)
            co_return Outcome::hitTokenLimit();
        co_return validatedFileCandidate(coldOutcome.candidate, policy, attempt);
    case ColdKind::empty:
        co_return Outcome::success(std::nullopt, true);
    case ColdKind::failed:
    case ColdKind::timeout:
        break;
    }
    co_return Outcome::failed(LongSessionL10n::fileSliceProcessFailed(lang), attempt);
}

LongSessionFileSliceEngineRecognition::Outcome LongSessionFileSliceEngineRecognition::validatedFileCandidate(
    const RecognitionCandidate& candidate, const RecognitionLanguagePolicy& policy, int attempt)
{
    const RecognitionCandidateValidation validation
        = RecognitionLanguageValidator::validate(candidate, policy);
    switch (validation.kind) {
    case RecognitionCandidateValidation::Kind::accepted: {
        const QString text = TextTrimming::trimmedWhitespacesAndNewlines(validation.text);
        if (LongSessionSegmentSpeechGate::isSingleCharacterDecoderLoop(text, 16, 0.94))
            return Outcome::failed(kAbnormalOutputMessage, attempt);
        return Outcome::success(text, false);
    }
    case RecognitionCandidateValidation::Kind::rejected:
        // Text in a rejected language does not stay on screen.
        m_engines.discardPendingPartialText();
        m_transcript.previewEnded();
        return Outcome::failed(kLanguageRejectedPrefix + validation.reason->diagnosticCode(), attempt);
    case RecognitionCandidateValidation::Kind::empty:
        break;
    }
    return Outcome::success(std::nullopt, true);
}

} // namespace velmora
