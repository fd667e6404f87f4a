#pragma once

#include "VelmoraTrovik/longsession/LongSessionMessage.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace velmora {

class Error;
class StructurePipeline;
struct LongSessionAnalysisRun;

// What the folder insight batch asks of the session's insights
// (LongSessionFolderInsightBatch::Insights); the insights road answers.
//
// Thread rule: main thread only.
class LongSessionFolderInsightBatchInsights {
public:
    virtual ~LongSessionFolderInsightBatchInsights() = default;
    // A cloud final-insight job of some session is registered.
    virtual bool hasCloudFinalInsightJobs() const = 0;
    // The pipeline of one analysis.
    virtual std::shared_ptr<StructurePipeline> makeInsightPipeline() const = 0;
    // The user text of a failed analysis.
    virtual LongSessionMessage analysisFailureText(const Error& error) const = 0;
    // The run record of `runID` in the session of `directory`, if kept.
    virtual std::optional<LongSessionAnalysisRun> loadAnalysisRun(
        const QString& directory, const QUuid& runID) const = 0;
};

} // namespace velmora
