// What a live start prepares for the deterministic revision of its segments,
// by the live revision, and a clean subtitle line.

#include "VelmoraTrovik/longsession/LongSessionBoundSession.h"
#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRevision.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

namespace velmora {

QCoro::Task<> LongSessionRoadCoordinator::prepareTranscriptRevisionResources()
{
    co_await m_revision->prepareResources();
}

void LongSessionRoadCoordinator::configureTranscriptRevisionGlossary(const LongSessionTranscriptStore& store,
    const LongSessionTranscriptStore::Manifest& manifest, std::optional<TranscriptRevisionInput> input)
{
    m_revision->configureGlossary(store, manifest, std::move(input));
}

LongSessionRoadCoordinator::TranscriptRevisionInput LongSessionRoadCoordinator::transcriptRevisionInput(
    const LongSessionTranscriptStore& store, const LongSessionTranscriptStore::Manifest& manifest) const
{
    return m_revision->input(store, manifest);
}

LongSessionRoadCoordinator::TranscriptRevisionInput LongSessionRoadCoordinator::newTranscriptRevisionInput(
    const QString& folderName) const
{
    return m_revision->newInput(folderName);
}

void LongSessionRoadCoordinator::resetLiveSubtitles()
{
    m_live->resetLiveSubtitles();
}

} // namespace velmora
