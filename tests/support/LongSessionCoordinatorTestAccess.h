#pragma once

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinatorImpl.h"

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

// Builds a long-session coordinator with the replacement points of a test
// installed: a fresh session's store, the capture start, the recognition of
// segments and slices, the provenance recorder. The application's own road
// builds it through LongSessionCoordinator::create() and has none.
struct LongSessionCoordinatorTestAccess {
    static std::unique_ptr<LongSessionCoordinatorImpl> make(LongSessionCoordinatorImpl::Hooks hooks,
        LongSessionCoordinator::Dependencies dependencies,
        std::unique_ptr<LongSessionGenerationProvenanceSource> provenance = nullptr,
        LongSessionFileImport::Seams fileImportSeams = {})
    {
        return std::make_unique<LongSessionCoordinatorImpl>(
            std::move(dependencies), std::move(provenance), std::move(hooks), std::move(fileImportSeams));
    }
};

} // namespace velmora
