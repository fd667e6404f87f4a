#pragma once

#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisAttempt.h"

#include "VelmoraBase/concurrency/OrderedMutex.h"

#include <QString>
#include <QUuid>

namespace velmora {

// An attempt of the rolling insights or the transcript clean-up mirrored into
// the analysis records, with its run and the path of its answer inside the
// run's folder. Never coded.
struct LongSessionAnalysisCompatibilityAttempt {
    QUuid runID;
    LongSessionAnalysisAttempt attempt;
    QString responsePath;

    bool operator==(const LongSessionAnalysisCompatibilityAttempt&) const = default;
};

// The mirror of one session's model calls into the analysis records. A
// provenance recorder may hold one; none is built today, so no attempt is
// mirrored. Updates made through one archive take its lock, which ranks
// before the analysis repository's. Any thread.
class LongSessionAnalysisCompatibilityArchive {
public:
    LongSessionAnalysisCompatibilityArchive(QString sessionDirectory, QUuid sessionID);

    LongSessionAnalysisCompatibilityArchive(const LongSessionAnalysisCompatibilityArchive&) = delete;
    LongSessionAnalysisCompatibilityArchive& operator=(const LongSessionAnalysisCompatibilityArchive&)
        = delete;

    const QString& sessionDirectory() const { return m_sessionDirectory; }
    const QUuid& sessionID() const { return m_sessionID; }
    OrderedMutex& lock() { return m_lock; }

private:
    const QString m_sessionDirectory;
    const QUuid m_sessionID;
    OrderedMutex m_lock;
};

} // namespace velmora
