// The live start's steps on the session's state and its store: the purpose
// of a continued note, the revision input of the session, the reset of the
// state once the lease is held, and the session on disk (a new directory, or
// the continuation's journal).

#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"

#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRevision.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSubtitleState.h"
#include "VelmoraTrovik/longsession/LongSessionNewLiveDirectory.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionRevisionState.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptRevisionInput.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"

#include <QDir>
#include <QFileInfo>

namespace velmora {

namespace {

constexpr int kFlatWaveformBars = LongSessionSessionModel::kWaveformBarCount;
constexpr float kFlatWaveformLevel = 2.0f;

} // namespace

std::optional<LongSessionPromptPurpose> LongSessionLiveRecording::livePurpose(
    std::optional<LongSessionPromptPurpose> promptPurpose,
    const std::optional<LongSessionTranscriptStore>& continuationStore)
{
    std::optional<LongSessionPromptPurpose> purpose = promptPurpose;
    if (continuationStore) {
        const auto manifest = continuationStore->load();
        if (manifest && manifest->isManualNote.value_or(false))
            purpose = LongSessionPromptPurpose::personal;
    }
    return purpose;
}

std::optional<LongSessionLiveRecording::TranscriptRevisionInput> LongSessionLiveRecording::liveRevisionInput(
    const std::optional<LongSessionTranscriptStore>& continuationStore,
    const std::optional<LongSessionTranscriptStore>& store,
    const std::optional<QString>& recordFolderName) const
{
    std::optional<TranscriptRevisionInput> revisionInput;
    if (continuationStore) {
        if (const auto manifest = store->load())
            revisionInput = m_revision.input(*store, *manifest);
    } else {
        revisionInput = m_revision.newInput(recordFolderName.value_or(QString()));
    }
    return revisionInput;
}

void LongSessionLiveRecording::resetForLiveStart(
    const std::optional<LongSessionTranscriptStore>& continuationStore,
    const std::function<void()>& selectPurpose, const std::optional<LongSessionTranscriptStore>& store)
{
    m_sessionModel.setPhase(LongSessionPhase::recording);
    Q_EMIT liveSessionStarting();
    m_binding.renewGeneration();
    m_engines.forgetPartialRequest();
    if (continuationStore)
        m_sessionModel.setRawEditingAllowed(false);
    else
        m_sessionModel.resetTranscript();
    m_binding.endContinuation();
    m_liveCaptureEndedAt.reset();
    m_newLiveDirectory.forget();
    selectPurpose();
    m_sessionModel.setCompletedSegmentCount(0);
    m_sessionModel.setQueueDepth(0);
    m_sessionModel.setRecognitionRetryStatus(std::nullopt);
    m_sessionModel.setElapsedSeconds(0);
    m_elapsedAccumulatedBeforeRun = 0;
    m_sessionModel.setInputLevel(0);
    m_sessionModel.setCapturedBufferCount(0);
    m_sessionModel.setInputLevels(QList<float>(kFlatWaveformBars, kFlatWaveformLevel));
    m_segments.resetSegments();
    resetLiveSubtitles();
    m_revisionState.startOver();
    if (store)
        m_binding.bind(*store);
    else
        m_binding.unbind();
}

std::optional<QString> LongSessionLiveRecording::createLiveSessionOnDisk(
    const std::optional<LongSessionTranscriptStore>& continuationStore,
    std::optional<LongSessionTranscriptStore>& store, const std::optional<QString>& recordFolderName,
    LongSessionAudioSource audioSource, const std::optional<TranscriptRevisionInput>& revisionInput,
    AppLanguage lang)
{
    std::optional<QString> creationError;
    if (!continuationStore) {
        const QDateTime now = m_clock.wallNow();
        // The viewpoint type chosen for the recording is the record's from
        // its first manifest on: a record stopped before any insight was
        // saved still says what it is to be analysed as.
        const std::optional<LongSessionPromptPurpose> purpose = m_sessionModel.insightPromptPurpose();
        const bool chosen = purpose && m_sessionModel.insightPromptPurposeSelectedByUser();
        const bool insightsEnabled = LongSessionSettings(m_settings.defaults()).liveInsightsEnabled();
        auto created = store->create(now, recordFolderName, audioSource, [&](LongSessionManifest& manifest) {
            if (!chosen)
                return;
            LongSessionInsightState insights;
            insights.enabled = insightsEnabled;
            insights.updatedAt = now;
            insights.promptPurpose = purpose;
            insights.promptPurposeSelectedByUser = true;
            manifest.insights = std::move(insights);
        });
        if (!created) {
            creationError = created.error().message(lang);
        } else {
            m_revision.configureGlossary(*store, *created, revisionInput);
            const QString title = LongSessionL10n::defaultLiveTitle(lang, created->startedAt);
            auto titled = store->updateDisplayTitle(title, LongSessionDisplayTitleSource::system);
            if (!titled) {
                creationError = titled.error().message(lang);
            } else {
                m_sessionModel.setSessionTitle(title);
                m_newLiveDirectory.made(store->directory());
                auto claim = ExecuteSafetyGate::claimWorkDirectory(store->directory(),
                    ExecuteSafetyGate::WorkDirectoryPurpose::emptyCapture,
                    QFileInfo(QDir::cleanPath(store->directory())).path(), m_storeEnvironment.files);
                if (!claim)
                    creationError = claim.error().message(lang);
                else
                    m_newLiveDirectory.claimed(*claim);
                m_sessionModel.setContinuationBaseSeconds(std::nullopt);
            }
        }
    } else {
        auto context = store->beginContinuation(m_clock.wallNow());
        if (!context) {
            creationError = QString();
        } else {
            m_binding.beginContinuation(*context);
            m_segments.continueSegmentsAt(context->nextSegmentIndex);
            m_liveSubtitleState = LongSessionLiveSubtitleState(context->nextSegmentIndex);
            m_elapsedAccumulatedBeforeRun = context->baseDurationSeconds;
            m_sessionModel.setElapsedSeconds(context->baseDurationSeconds);
            m_sessionModel.setContinuationBaseSeconds(context->baseDurationSeconds);
            m_sessionModel.acceptEditedRaw(context->baselineRaw);
            if (const auto manifest = store->load())
                m_revision.configureGlossary(*store, *manifest, revisionInput);
            else
                creationError = manifest.error().message(lang);
        }
    }
    return creationError;
}

} // namespace velmora
