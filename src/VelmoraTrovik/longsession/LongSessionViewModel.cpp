#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

#include <QDir>

namespace velmora {

LongSessionViewModel::LongSessionViewModel(QString historyBaseDirectory, QObject* parent)
    : QObject(parent), m_historyBaseDirectory(std::move(historyBaseDirectory))
{
}

LongSessionViewModel::ChangeBatch::~ChangeBatch()
{
    if (--m_model.m_batchDepth == 0)
        m_model.fireChanges();
}

void LongSessionViewModel::markChanged(Group group)
{
    m_changed |= group;
    if (m_batchDepth == 0)
        fireChanges();
}

void LongSessionViewModel::fireChanges()
{
    // Taken before any signal fires: a view that writes in its slot starts
    // an announcement of its own.
    const Groups changed = std::exchange(m_changed, {});
    const LongSessionTranscriptChange transcript = std::exchange(m_transcriptChange, {});
    if (changed.testFlag(Group::status))
        Q_EMIT statusChanged();
    if (changed.testFlag(Group::transcript))
        Q_EMIT transcriptChanged(transcript);
    if (changed.testFlag(Group::structure))
        Q_EMIT structureChanged();
    if (changed.testFlag(Group::insights))
        Q_EMIT insightsChanged();
    if (changed.testFlag(Group::history))
        Q_EMIT historyChanged();
    if (changed.testFlag(Group::metrics))
        Q_EMIT metricsChanged();
    if (changed.testFlag(Group::fileProgress))
        Q_EMIT fileProgressChanged();
}

void LongSessionViewModel::setPhase(LongSessionPhase phase)
{
    m_phase = phase;
    ++m_insightDisplayVersion;
    // The insight panel shows by phase too.
    ChangeBatch batch(*this);
    markChanged(Group::status);
    markChanged(Group::insights);
}

bool LongSessionViewModel::isLiveActive() const
{
    return m_phase == LongSessionPhase::recording || m_phase == LongSessionPhase::paused
        || m_phase == LongSessionPhase::draining;
}

void LongSessionViewModel::setActiveSessionDirectory(std::optional<QString> directory)
{
    assign(m_activeSessionDirectory, std::move(directory), Group::status);
}

bool LongSessionViewModel::isActiveSessionDirectory(const QString& directory) const
{
    return m_activeSessionDirectory
        && QDir::cleanPath(*m_activeSessionDirectory) == QDir::cleanPath(directory);
}

void LongSessionViewModel::showTranscript(const LongSessionRawPresentation& presentation)
{
    const QString shown = std::exchange(m_rawText, presentation.rawText);
    m_formattedRawText = presentation.formattedRawText;
    m_transcriptBlocks = presentation.transcriptBlocks;
    if (!m_transcriptChange.replaced && m_rawText.startsWith(shown)) {
        m_transcriptChange.appendedText += QStringView(m_rawText).mid(shown.size());
    } else {
        m_transcriptChange.replaced = true;
        m_transcriptChange.appendedText.clear();
    }
    markChanged(Group::transcript);
}

void LongSessionViewModel::loadFormattedRaw(const LongSessionRawPresentation& presentation)
{
    ChangeBatch batch(*this);
    showTranscript(presentation);
    m_partialText.clear();
    m_messages.rawEditError.reset();
}

void LongSessionViewModel::acceptEditedRaw(const QString& text)
{
    loadFormattedRaw(LongSessionRawPresentation(text, true));
}

void LongSessionViewModel::resetTranscript()
{
    ChangeBatch batch(*this);
    m_isManualNote = false;
    m_continuationBaseSeconds.reset();
    showTranscript(LongSessionRawPresentation(QString(), false));
    m_completedSegmentCount = 0;
    m_queueDepth = 0;
    m_partialText.clear();
    m_messages.recognitionRetryStatus.reset();
    m_messages.rawEditError.reset();
    m_rawEditingAllowed = false;
    markChanged(Group::status);
    markChanged(Group::metrics);
    resetInsights();
    resetStructure();
}

void LongSessionViewModel::resetStructure()
{
    m_structuredText.clear();
    m_structurePhase = StructureUIPhase::idle;
    m_messages.structureStatusLabel = {};
    m_messages.structureError.reset();
    markChanged(Group::structure);
}

void LongSessionViewModel::resetInsights()
{
    m_insightItems.clear();
    m_insightSummary.clear();
    m_insightOverview.reset();
    m_messages.insightError.reset();
    m_messages.insightFallbackNotice.reset();
    m_insightGenerationInFlight = false;
    m_insightSourceStale = false;
    m_insightPhase = LongSessionInsightPhase::idle;
    m_cloudRollingProgress.reset();
    ++m_insightDisplayVersion;
    markChanged(Group::insights);
}

void LongSessionViewModel::refreshStatusDetail(AppLanguage)
{
    assign(m_messages.statusDetail, m_messages.errorMessage.value_or(LongSessionMessage()), Group::status);
}

} // namespace velmora
