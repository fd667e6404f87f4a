#pragma once

#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/sessions/store/LongSessionGenerationProvenance.h"

#include <QString>

namespace velmora {

class LongSessionAnalysisRunTable;
class LongSessionTranscriptStore;

// Where the model generations of a session (its clean-up and its insights)
// record what they asked and answered. The application uses the store's own
// recorder; tests give one that refuses or belongs to another session.
class LongSessionGenerationProvenanceSource {
public:
    virtual ~LongSessionGenerationProvenanceSource() = default;

    virtual Result<LongSessionGenerationProvenance::Recorder> recorder(
        const LongSessionTranscriptStore& store) const = 0;
    // The analysis records the clean-up and rolling calls of a recorder with
    // an analysis archive are mirrored into; none by default.
    virtual LongSessionAnalysisRunTable* analysisRuns() const { return nullptr; }
};

// The store's own recorder.
class LongSessionStoreGenerationProvenance final : public LongSessionGenerationProvenanceSource {
public:
    Result<LongSessionGenerationProvenance::Recorder> recorder(
        const LongSessionTranscriptStore& store) const override;
};

// The recorder of `store` from `source`, bound to the session its manifest
// names; fails with operation + "生成记录不可用，已停止发布。" when the
// manifest cannot be read, the recorder cannot be made or belongs to another
// session.
Result<LongSessionGenerationProvenance::Recorder> requiredGenerationProvenanceRecorder(
    const LongSessionGenerationProvenanceSource& source, const LongSessionTranscriptStore& store,
    const QString& operation);

} // namespace velmora
