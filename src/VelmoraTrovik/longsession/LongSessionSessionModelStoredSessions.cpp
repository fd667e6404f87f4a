// What a history card's badge shows of a stored session.

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModelState.h"
#include "VelmoraTrovik/sessions/store/LongSessionHistoryBackgroundActivity.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

#include <QDir>

namespace velmora {

std::optional<LongSessionSessionModel::HistoryBackgroundActivity>
LongSessionSessionModel::historyBackgroundActivity(const QString& sessionDirectory) const
{
    if (m_state->slices.insights.cloudInsightSessionDirectories.contains(QDir::cleanPath(sessionDirectory)))
        return HistoryBackgroundActivity::extracting();
    if (!isActiveSessionDirectory(sessionDirectory))
        return std::nullopt;
    switch (phase()) {
    case LongSessionPhase::recording:
    case LongSessionPhase::paused:
        return HistoryBackgroundActivity::recording();
    case LongSessionPhase::draining:
        if (mode() == LongSessionMode::live)
            return HistoryBackgroundActivity::finishingTranscription();
        if (fileProgressTotal() < 1)
            return HistoryBackgroundActivity::transcribing(std::nullopt);
        return HistoryBackgroundActivity::transcribing(
            static_cast<int>(LongSessionL10n::completionPercent(fileProgressDone(), fileProgressTotal())));
    default:
        break;
    }
    if (insightGenerationInFlight())
        return HistoryBackgroundActivity::extracting();
    return std::nullopt;
}

} // namespace velmora
