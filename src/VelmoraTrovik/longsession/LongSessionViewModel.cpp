#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

#include <QDir>

namespace velmora {

LongSessionViewModel::LongSessionViewModel(QString historyBaseDirectory, QObject* parent)
    : QObject(parent), m_historyBaseDirectory(std::move(historyBaseDirectory))
{
}

void LongSessionViewModel::setPhase(LongSessionPhase phase)
{
    m_phase = phase;
    ++m_insightDisplayVersion;
    Q_EMIT changed();
}

bool LongSessionViewModel::isLiveActive() const
{
    return m_phase == LongSessionPhase::recording || m_phase == LongSessionPhase::paused
        || m_phase == LongSessionPhase::draining;
}

void LongSessionViewModel::setActiveSessionDirectory(std::optional<QString> directory)
{
    assign(m_activeSessionDirectory, std::move(directory));
}

bool LongSessionViewModel::isActiveSessionDirectory(const QString& directory) const
{
    return m_activeSessionDirectory
        && QDir::cleanPath(*m_activeSessionDirectory) == QDir::cleanPath(directory);
}

void LongSessionViewModel::loadFormattedRaw(const LongSessionRawPresentation& presentation)
{
    m_rawText = presentation.rawText;
    m_formattedRawText = presentation.formattedRawText;
    m_transcriptBlocks = presentation.transcriptBlocks;
    m_partialText.clear();
    m_rawEditError.reset();
    Q_EMIT changed();
}

void LongSessionViewModel::acceptEditedRaw(const QString& text)
{
    loadFormattedRaw(LongSessionRawPresentation(text, true));
}

void LongSessionViewModel::resetTranscript()
{
    m_isManualNote = false;
    m_continuationBaseSeconds.reset();
    m_rawText.clear();
    m_formattedRawText.clear();
    m_transcriptBlocks.clear();
    m_completedSegmentCount = 0;
    m_queueDepth = 0;
    m_partialText.clear();
    m_recognitionRetryStatus.reset();
    m_rawEditError.reset();
    m_rawEditingAllowed = false;
    resetInsights();
    resetStructure();
    Q_EMIT changed();
}

void LongSessionViewModel::resetStructure()
{
    m_structuredText.clear();
    m_structurePhase = StructureUIPhase::idle;
    m_structureStatusLabel.clear();
    m_structureError.reset();
    Q_EMIT changed();
}

void LongSessionViewModel::resetInsights()
{
    m_insightItems.clear();
    m_insightSummary.clear();
    m_insightOverview.reset();
    m_insightError.reset();
    m_insightFallbackNotice.reset();
    m_insightGenerationInFlight = false;
    m_insightSourceStale = false;
    m_insightPhase = LongSessionInsightPhase::idle;
    m_cloudRollingProgress.reset();
    ++m_insightDisplayVersion;
    Q_EMIT changed();
}

void LongSessionViewModel::refreshStatusDetail(AppLanguage)
{
    assign(m_statusDetail, m_errorMessage.value_or(QString()));
}

} // namespace velmora
