// The live start's steps on the session's state and its store: the purpose
// of a continued note, the revision input of the session, the reset of the
// state once the lease is held, and the session on disk (a new directory, or
// the continuation's journal), made on the store's writer while the start
// waits.

#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraTrovik/correction/LongSessionRevisionGlossarySnapshot.h"
#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRevision.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSubtitleState.h"
#include "VelmoraTrovik/longsession/LongSessionNewLiveDirectory.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionRevisionState.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionOwnerFanOut.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptRevisionInput.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace velmora {

namespace {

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

bool LongSessionLiveRecording::resetForLiveStart(
    const std::optional<LongSessionTranscriptStore>& continuationStore,
    const std::function<void()>& selectPurpose, const std::optional<LongSessionTranscriptStore>& store)
{
    // A live phase on screen is another session's: this one neither resets
    // it nor records under it.
    if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::liveSessionStarted))
        return false;
    Q_EMIT liveSessionStarting();
    m_binding.earlierWorkSuperseded();
    m_engines.forgetPartialRequest();
    if (continuationStore)
        m_transcript.editingAllowed(false);
    else
        m_owners.sessionForgotten();
    m_binding.continuationEnded();
    m_liveCaptureEndedAt.reset();
    m_binding.newLiveDirectoryForgotten();
    selectPurpose();
    m_transcript.segmentCountsCleared();
    m_transcript.recognitionRetryEnded();
    m_binding.elapsedMeasured(0);
    m_elapsedAccumulatedBeforeRun = 0;
    m_transcript.inputReset();
    m_segments.resetSegments();
    resetLiveSubtitles();
    m_binding.revisionStartedOver();
    if (store)
        m_binding.sessionStoreChosen(*store);
    else
        m_binding.sessionStoreLetGo();
    return true;
}

QCoro::Task<std::optional<QString>> LongSessionLiveRecording::createLiveSessionOnDisk(
    const std::optional<LongSessionTranscriptStore>& continuationStore,
    std::optional<LongSessionTranscriptStore>& store, const std::optional<QString>& recordFolderName,
    LongSessionAudioSource audioSource, const std::optional<TranscriptRevisionInput>& revisionInput,
    AppLanguage lang)
{
    using Manifest = LongSessionManifest;
    QPointer<LongSessionLiveRecording> self(this);
    const QUuid generation = m_binding.boundSessionGeneration();
    // The glossary is built here; only its freeze in the manifest is file work.
    std::optional<LongSessionRevisionGlossarySnapshot> candidate;
    if (revisionInput)
        candidate = LongSessionLiveRevision::glossaryOf(*revisionInput);
    const QDateTime frozenAt = m_clock.wallNow();
    // The start's stop and pause wait for the file work: they find the
    // session as it was made, or its continuation begun.
    const TaskHandle onDisk;
    m_liveStartOnDisk = onDisk;
    struct OnDiskEnd {
        QPointer<LongSessionLiveRecording> self;
        TaskHandle onDisk;
        ~OnDiskEnd()
        {
            onDisk.markFinished();
            if (self && self->m_liveStartOnDisk && self->m_liveStartOnDisk->isFinished())
                self->m_liveStartOnDisk.reset();
        }
    } onDiskEnd { self, onDisk };
    // A discard or a newer session that came during the file work owns the
    // session now: nothing of the start touches it.
    const auto stillBound = [&] { return self && m_binding.boundSessionGeneration() == generation; };

    std::optional<QString> creationError;
    if (!continuationStore) {
        const QDateTime now = m_clock.wallNow();
        // The viewpoint type chosen for the recording is the record's from
        // its first manifest on: a record stopped before any insight was
        // saved still says what it is to be analysed as.
        const std::optional<LongSessionPromptPurpose> purpose = m_sessionModel.insightPromptPurpose();
        const bool chosen = purpose && m_sessionModel.insightPromptPurposeSelectedByUser();
        const bool insightsEnabled = LongSessionSettings(m_settings.defaults()).liveInsightsEnabled();
        const QString title = LongSessionL10n::defaultLiveTitle(lang, now);
        struct Made {
            Result<Manifest> created;
            std::optional<Result<Manifest>> frozen;
            Result<void> titled;
            std::optional<Result<ExecuteSafetyGate::WorkDirectory>> claim;
        };
        // The folder, its first manifest, the glossary's freeze, the title
        // and the clean-up claim, in that order on the store's writer.
        auto make = [store = *store, now, recordFolderName, audioSource, purpose, chosen, insightsEnabled,
                        title, candidate, frozenAt, files = &m_storeEnvironment.files] {
            Made made;
            made.created = store.create(now, recordFolderName, audioSource, [&](Manifest& manifest) {
                if (!chosen)
                    return;
                LongSessionInsightState insights;
                insights.enabled = insightsEnabled;
                insights.updatedAt = now;
                insights.promptPurpose = purpose;
                insights.promptPurposeSelectedByUser = true;
                manifest.insights = std::move(insights);
            });
            if (!made.created)
                return made;
            if (candidate)
                made.frozen = LongSessionLiveRevision::freezeGlossary(store, *made.created, *candidate, frozenAt);
            made.titled = store.updateDisplayTitle(title, LongSessionDisplayTitleSource::system);
            if (!made.titled)
                return made;
            made.claim = ExecuteSafetyGate::claimWorkDirectory(store.directory(),
                ExecuteSafetyGate::WorkDirectoryPurpose::emptyCapture,
                QFileInfo(QDir::cleanPath(store.directory())).path(), *files);
            return made;
        };
        const Made made = co_await m_storeWriter.run(std::move(make));
        if (!stillBound()) {
            // Nobody else knows of the folder made meanwhile and nothing was
            // recorded into it: it goes with its claim, so no empty session
            // is left behind in the history.
            if (self && made.claim && *made.claim) {
                auto remove = [claim = **made.claim, files = &m_storeEnvironment.files] {
                    return ExecuteSafetyGate::removeClaimedWorkDirectory(claim, *files);
                };
                // The gate writes its own receipt of a refusal.
                (void)co_await m_storeWriter.run(std::move(remove));
            }
            co_return creationError;
        }
        if (!made.created) {
            creationError = made.created.error().message(lang);
        } else {
            if (candidate)
                m_revision.adoptGlossary(*made.created, *candidate, made.frozen);
            else if (!co_await configureGlossaryOnWriter(*store, *made.created) || !stillBound())
                co_return creationError;
            if (!made.titled) {
                creationError = made.titled.error().message(lang);
            } else {
                m_transcript.titleShown(title);
                m_binding.newLiveDirectoryMade(store->directory());
                if (!*made.claim)
                    creationError = made.claim->error().message(lang);
                else
                    m_binding.newLiveDirectoryClaimed(**made.claim);
                m_binding.continuationTimeDropped();
            }
        }
    } else {
        struct Begun {
            Result<LongSessionContinuationContext> context;
            std::optional<Result<Manifest>> manifest;
            std::optional<Result<Manifest>> frozen;
        };
        // The continuation's journal, then the manifest it left and the
        // glossary's freeze, on the store's writer.
        auto begin = [store = *store, now = m_clock.wallNow(), candidate, frozenAt] {
            Begun begun;
            begun.context = store.beginContinuation(now);
            if (!begun.context)
                return begun;
            begun.manifest = store.load();
            if (*begun.manifest && candidate)
                begun.frozen = LongSessionLiveRevision::freezeGlossary(store, **begun.manifest, *candidate, frozenAt);
            return begun;
        };
        const Begun begun = co_await m_storeWriter.run(std::move(begin));
        if (!stillBound())
            co_return creationError;
        if (!begun.context) {
            creationError = QString();
        } else {
            const LongSessionContinuationContext& context = *begun.context;
            m_binding.continuationBegan(context);
            m_segments.continueSegmentsAt(context.nextSegmentIndex);
            m_liveSubtitleState = LongSessionLiveSubtitleState(context.nextSegmentIndex);
            m_elapsedAccumulatedBeforeRun = context.baseDurationSeconds;
            m_binding.continuationTimeBegan(context.baseDurationSeconds);
            m_transcript.textTaken(context.baselineRaw);
            if (!*begun.manifest)
                creationError = begun.manifest->error().message(lang);
            else if (candidate)
                m_revision.adoptGlossary(**begun.manifest, *candidate, begun.frozen);
            else
                (void)co_await configureGlossaryOnWriter(*store, **begun.manifest);
        }
    }
    co_return creationError;
}

QCoro::Task<bool> LongSessionLiveRecording::configureGlossaryOnWriter(
    LongSessionTranscriptStore store, LongSessionManifest manifest)
{
    // What the glossary is built from is read from the settings here; the
    // freeze runs on the store's writer.
    const LongSessionRevisionGlossarySnapshot candidate
        = LongSessionLiveRevision::glossaryOf(m_revision.input(store, manifest));
    auto freeze = [store, manifest, candidate, now = m_clock.wallNow()] {
        return LongSessionLiveRevision::freezeGlossary(store, manifest, candidate, now);
    };
    QPointer<LongSessionLiveRecording> self(this);
    const std::optional<Result<LongSessionManifest>> frozen = co_await m_storeWriter.run(std::move(freeze));
    if (!self)
        co_return false;
    m_revision.adoptGlossary(manifest, candidate, frozen);
    co_return true;
}

} // namespace velmora
