#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisCompatibilityArchive.h"

namespace velmora {

LongSessionAnalysisCompatibilityArchive::LongSessionAnalysisCompatibilityArchive(
    QString sessionDirectory, QUuid sessionID)
    : m_sessionDirectory(std::move(sessionDirectory))
    , m_sessionID(sessionID)
    , m_lock(LockRank::analysisCompatibilityArchive, "LongSessionAnalysisCompatibilityArchive.lock")
{
}

} // namespace velmora
