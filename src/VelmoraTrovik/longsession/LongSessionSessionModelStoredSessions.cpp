// The screen state of stored sessions: whether the session that can be
// resumed still keeps its source audio, and what a history card's badge
// shows.

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionHistoryBackgroundActivity.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

#include <QDir>

namespace velmora {

void LongSessionSessionModel::refreshSourceAudioAvailability()
{
    const bool available = m_resumableSessionDirectory
        && LongSessionTranscriptStore::findSourceAudioURL(*m_resumableSessionDirectory).has_value();
    assign(m_hasSourceAudioFile, available, Property::hasSourceAudioFile);
}

std::optional<LongSessionSessionModel::HistoryBackgroundActivity>
LongSessionSessionModel::historyBackgroundActivity(const QString& sessionDirectory) const
{
    if (m_insights->cloudInsightSessionDirectories().contains(QDir::cleanPath(sessionDirectory)))
        return HistoryBackgroundActivity::extracting();
    if (!isActiveSessionDirectory(sessionDirectory))
        return std::nullopt;
    switch (m_phase) {
    case LongSessionPhase::recording:
    case LongSessionPhase::paused:
        return HistoryBackgroundActivity::recording();
    case LongSessionPhase::draining:
        if (m_mode == LongSessionMode::live)
            return HistoryBackgroundActivity::finishingTranscription();
        if (m_fileProgressTotal < 1)
            return HistoryBackgroundActivity::transcribing(std::nullopt);
        return HistoryBackgroundActivity::transcribing(
            static_cast<int>(LongSessionL10n::completionPercent(m_fileProgressDone, m_fileProgressTotal)));
    default:
        break;
    }
    if (m_insightGenerationInFlight)
        return HistoryBackgroundActivity::extracting();
    return std::nullopt;
}

} // namespace velmora
