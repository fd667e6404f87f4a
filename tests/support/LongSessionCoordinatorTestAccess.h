#pragma once

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionCaptureStartError.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinatorDependencies.h"
#include "VelmoraTrovik/longsession/LongSessionFileImport.h"
#include "VelmoraTrovik/longsession/LongSessionFileSlice.h"
#include "VelmoraTrovik/longsession/LongSessionGenerationProvenanceSource.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionNewSessionStore.h"
#include "VelmoraTrovik/longsession/LongSessionPronunciationPreparation.h"
#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"
#include "VelmoraTrovik/longsession/LongSessionStoredSessions.h"
#include "VelmoraTrovik/longsession/LongSessionStructureRoad.h"

#include <functional>
#include <memory>

namespace velmora {

// A test's provenance recorders: `factory` replaces the store's own recorder
// when set, and `runs` receives the mirrored analysis records.
class FakeGenerationProvenance final : public LongSessionGenerationProvenanceSource {
public:
    using Factory
        = std::function<Result<LongSessionGenerationProvenance::Recorder>(const LongSessionTranscriptStore&)>;

    FakeGenerationProvenance(Factory factory, LongSessionAnalysisRunTable* runs)
        : m_factory(std::move(factory)), m_runs(runs)
    {
    }
    // None when neither is given: the coordinator then keeps its own.
    static std::unique_ptr<LongSessionGenerationProvenanceSource> make(
        Factory factory, LongSessionAnalysisRunTable* runs)
    {
        if (!factory && !runs)
            return nullptr;
        return std::make_unique<FakeGenerationProvenance>(std::move(factory), runs);
    }

    Result<LongSessionGenerationProvenance::Recorder> recorder(
        const LongSessionTranscriptStore& store) const override
    {
        return m_factory ? m_factory(store) : store.makeGenerationProvenanceRecorder();
    }
    LongSessionAnalysisRunTable* analysisRuns() const override { return m_runs; }

private:
    Factory m_factory;
    LongSessionAnalysisRunTable* m_runs = nullptr;
};

// The engine a test's new imports run on, whatever is installed.
class FixedFileImportEngine final : public LongSessionFileImportEngine {
public:
    explicit FixedFileImportEngine(LongSessionRecognitionConfiguration configuration)
        : m_configuration(std::move(configuration))
    {
    }
    LongSessionRecognitionConfiguration configuration() const override { return m_configuration; }

private:
    LongSessionRecognitionConfiguration m_configuration;
};

// A test's slice recognition: each slice (by its index) gets the text
// `text` returns, blank text as an empty slice; no engine is involved.
class ScriptedFileSliceText final : public LongSessionFileSliceRecognition {
public:
    using Text = std::function<QCoro::Task<QString>(int index)>;

    explicit ScriptedFileSliceText(Text text) : m_text(std::move(text)) { }
    QCoro::Task<LongSessionFileSliceOutcome> recognise(
        LongSessionFileSlice slice, QString, int, CancellationToken) override
    {
        const QString text = co_await m_text(slice.index);
        co_return LongSessionFileSliceOutcome::success(text, TextTrimming::isBlank(text));
    }
    bool usesEngine() const override { return false; }

private:
    Text m_text;
};

// A test's fresh sessions go where `make` places them; a live recording
// into one needs no ready engine and no record folder.
class PlacedSessionStore final : public LongSessionNewSessionStore {
public:
    explicit PlacedSessionStore(std::function<LongSessionTranscriptStore()> make)
        : m_make(std::move(make)) { }
    LongSessionTranscriptStore make(const QString&) override { return m_make(); }
    bool followsSettings() const override { return false; }

private:
    std::function<LongSessionTranscriptStore()> m_make;
};

// A test's capture start: each attempt answers what `start` answers, and no
// device is opened, so nothing is retried or warmed up around it.
class ScriptedCaptureStart final : public LongSessionLiveCaptureStart {
public:
    using Start = std::function<QCoro::Task<LongSessionCaptureStartResult>(QUuid captureID)>;

    explicit ScriptedCaptureStart(Start start) : m_start(std::move(start)) { }
    QCoro::Task<LongSessionCaptureStartResult> start(QUuid captureID) override { return m_start(captureID); }
    bool opensDevices() const override { return false; }

private:
    Start m_start;
};

// A test's pronunciation resources: ready when `prepare` ends.
class ScriptedPronunciation final : public LongSessionPronunciationPreparation {
public:
    explicit ScriptedPronunciation(std::function<QCoro::Task<>()> prepare) : m_prepare(std::move(prepare)) { }
    QCoro::Task<> prepare() override { return m_prepare(); }

private:
    std::function<QCoro::Task<>()> m_prepare;
};

// A test's live segment recognition: each segment (file, index) gets what
// `text` answers; no engine and no lane are involved.
class ScriptedLiveSegmentText final : public LongSessionLiveSegmentRecognition {
public:
    using Text = std::function<QCoro::Task<LongSessionSegmentOutcome>(QString segmentPath, int index)>;

    explicit ScriptedLiveSegmentText(Text text) : m_text(std::move(text)) { }
    QCoro::Task<LongSessionSegmentOutcome> recognise(
        QString segmentPath, int index, CancellationToken) override
    {
        return m_text(std::move(segmentPath), index);
    }

private:
    Text m_text;
};

// What a test replaces, each as a function; none set: the application's
// own. LongSessionCoordinatorTestAccess turns them into the seams of the
// roads that use them.
struct LongSessionTestHooks {
    // A fresh session's store.
    std::function<LongSessionTranscriptStore()> liveTranscriptStoreFactory;
    // The audio capture start.
    ScriptedCaptureStart::Start audioCaptureStart;
    // The pronunciation-resource preparation.
    std::function<QCoro::Task<>()> contextualPreparation;
    // The recognition of a live segment (file, index).
    ScriptedLiveSegmentText::Text liveSegmentText;
};

// Builds a long-session coordinator with the replacement points of a test
// installed: a fresh session's store, the capture start, the recognition of
// segments and slices, the provenance recorder. The application's own road
// builds it through LongSessionCoordinator::create() and has none.
struct LongSessionCoordinatorTestAccess {
    static std::unique_ptr<LongSessionRoadCoordinator> make(const LongSessionTestHooks& hooks,
        LongSessionCoordinator::Dependencies dependencies,
        std::unique_ptr<LongSessionGenerationProvenanceSource> provenance = nullptr,
        LongSessionFileImport::Seams fileImportSeams = {})
    {
        LongSessionRoadCoordinator::Seams seams;
        if (hooks.liveTranscriptStoreFactory)
            seams.live.newSessionStore
                = std::make_shared<PlacedSessionStore>(hooks.liveTranscriptStoreFactory);
        if (hooks.audioCaptureStart)
            seams.live.captureStart = std::make_shared<ScriptedCaptureStart>(hooks.audioCaptureStart);
        if (hooks.contextualPreparation)
            seams.pronunciation = std::make_shared<ScriptedPronunciation>(hooks.contextualPreparation);
        if (hooks.liveSegmentText)
            seams.segmentRecognition = std::make_shared<ScriptedLiveSegmentText>(hooks.liveSegmentText);
        seams.fileImport = std::move(fileImportSeams);
        return std::make_unique<LongSessionRoadCoordinator>(
            std::move(dependencies), std::move(provenance), std::move(seams));
    }
    // The Whisper session of a coordinator the application built.
    static WhisperPersistentSession& whisperSession(LongSessionCoordinator& coordinator)
    {
        return *dynamic_cast<LongSessionRoadCoordinator&>(coordinator).m_whisperSession;
    }
};

} // namespace velmora
