#pragma once

#include "VelmoraBase/core/Error.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class Clock;
class LongSessionAnalysisCompatibilityArchive;
struct LongSessionGenerationProvenance;

// The object handed the lines of one session. A plain value that any
// thread may copy and use; the sink must be safe from any thread.
class LongSessionGenerationProvenanceRecorder {
public:
    using Sink = std::function<Result<void>(const LongSessionGenerationProvenance&)>;

    // An empty sink stops the process. The clock stamps the lines that
    // attempts build and must outlive every copy.
    LongSessionGenerationProvenanceRecorder(QUuid sessionID, std::optional<QString> sessionDirectory,
        std::shared_ptr<LongSessionAnalysisCompatibilityArchive> analysisArchive, const Clock& clock,
        Sink sink);

    const QUuid& sessionID() const { return m_sessionID; }
    const std::optional<QString>& sessionDirectory() const { return m_sessionDirectory; }
    // When present, callers mirror their calls into the session's
    // analysis records as well; the store's recorder has none.
    const std::shared_ptr<LongSessionAnalysisCompatibilityArchive>& analysisArchive() const
    {
        return m_analysisArchive;
    }
    const Clock& clock() const { return *m_clock; }

    // Refuses a record of another session without calling the sink. A
    // sink failure that is not already a recording error comes back as
    // LongSessionGenerationProvenanceRecordingError::sinkFailure().
    Result<void> record(const LongSessionGenerationProvenance& record) const;

private:
    QUuid m_sessionID;
    std::optional<QString> m_sessionDirectory;
    std::shared_ptr<LongSessionAnalysisCompatibilityArchive> m_analysisArchive;
    const Clock* m_clock;
    Sink m_sink;
};

} // namespace velmora
