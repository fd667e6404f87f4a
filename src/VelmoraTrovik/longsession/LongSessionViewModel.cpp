#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/values/LongSessionLanguage.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace velmora {

LongSessionViewModel::LongSessionViewModel(
    QString historyBaseDirectory, Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_longSessionSettings(m_environment.defaults)
    , m_historyBaseDirectory(std::move(historyBaseDirectory))
{
    // A value an older version stored is read as its language; it is written
    // back only when the user picks one (persistLanguage()).
    const QString stored = m_longSessionSettings.recognitionLanguageStorage();
    m_recognitionLanguageRaw = toString(migratingLongSessionLanguage(stored));
    m_liveInsightsEnabled = m_longSessionSettings.liveInsightsEnabled();
    refreshStatusDetail(interfaceLanguage());
    startHistoryBrowsing();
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
    phaseChanged();
}

bool LongSessionViewModel::isLiveActive() const
{
    return m_phase == LongSessionPhase::recording || m_phase == LongSessionPhase::paused
        || m_phase == LongSessionPhase::draining;
}

bool LongSessionViewModel::isLiveCaptureActive() const
{
    return m_mode == LongSessionMode::live && isLiveActive();
}

bool LongSessionViewModel::hasPendingLiveTranscription() const
{
    return isLiveCaptureActive() && m_queueDepth > 0;
}

bool LongSessionViewModel::showsInlineLiveTranscriptionActivity() const
{
    return m_mode == LongSessionMode::live && m_phase == LongSessionPhase::recording && m_queueDepth > 0;
}

bool LongSessionViewModel::canDiscardCurrentSession() const
{
    // The history browser stands over the session: a discard there would
    // hit a session the user does not see.
    if (m_showingHistory)
        return false;
    if (isLiveActive() || m_activeSessionDirectory || m_selectedHistoryItem)
        return true;
    return m_sessionBound;
}

bool LongSessionViewModel::canResumeFileSession() const
{
    return (m_phase == LongSessionPhase::incomplete || m_phase == LongSessionPhase::failed)
        && m_resumableSessionDirectory && m_hasSourceAudioFile;
}

double LongSessionViewModel::fileProgressFraction() const
{
    if (m_fileProgressTotal < 1)
        return 0;
    return std::clamp(
        static_cast<double>(m_fileProgressDone) / static_cast<double>(m_fileProgressTotal), 0.0, 1.0);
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
    assignRawText(presentation.rawText);
    m_formattedRawText = presentation.formattedRawText;
    m_transcriptBlocks = presentation.transcriptBlocks;
    markChanged(Group::transcript);
}

void LongSessionViewModel::resetStructure()
{
    m_structuredText.clear();
    m_structurePhase = StructureUIPhase::idle;
    m_messages.structureStatusLabel = {};
    m_messages.structureError.reset();
    markChanged(Group::structure);
}

void LongSessionViewModel::refreshStatusDetail(AppLanguage)
{
    // Kept as a message: it follows the interface language when read.
    namespace L10n = LongSessionL10n;
    const std::optional<LongSessionMessage>& error = m_messages.errorMessage;
    LongSessionMessage detail;
    switch (m_phase) {
    case LongSessionPhase::idle:
        detail = LongSessionMessage::of<&L10n::statusIdle>();
        break;
    case LongSessionPhase::recording:
        detail = LongSessionMessage::of<&L10n::statusRecording>();
        break;
    case LongSessionPhase::paused:
        detail = LongSessionMessage::of<&L10n::statusPaused>();
        break;
    case LongSessionPhase::draining:
        detail = LongSessionMessage::of<&L10n::statusDraining>();
        break;
    case LongSessionPhase::completed:
        detail = LongSessionMessage::of<&L10n::statusSessionEnded>();
        break;
    case LongSessionPhase::incomplete: {
        const qint64 segments = m_completedSegmentCount;
        detail = error
            ? *error
            : LongSessionMessage::of<&L10n::fileIncomplete>(segments, std::max<qint64>(segments, 1));
        break;
    }
    case LongSessionPhase::failed:
        detail = error ? *error : LongSessionMessage::of<&L10n::statusSessionEnded>();
        break;
    case LongSessionPhase::cancelled:
        detail = error ? *error : LongSessionMessage::of<&L10n::fileTranscriptionCancelled>();
        break;
    }
    assign(m_messages.statusDetail, std::move(detail), Group::status);
}

void LongSessionViewModel::persistLanguage()
{
    m_longSessionSettings.setRecognitionLanguageStorage(m_recognitionLanguageRaw);
}

void LongSessionViewModel::setLiveInsightsEnabled(bool enabled)
{
    assign(m_liveInsightsEnabled, enabled, Group::insights);
    m_longSessionSettings.setLiveInsightsEnabled(enabled);
}

QString LongSessionViewModel::formatElapsed(double seconds)
{
    // Past the 64-bit range (infinity included) the conversion would be
    // undefined: such values are clamped first.
    constexpr double kLargest = 9.2e18;
    const double clamped = std::isnan(seconds) || seconds < 0 ? 0.0 : std::min(seconds, kLargest);
    const qint64 s = static_cast<qint64>(clamped);
    const qint64 minutes = s % 3600 / 60;
    const qint64 rest = s % 60;
    if (s < 3600)
        return QString::asprintf(
            "%02lld:%02lld", static_cast<long long>(minutes), static_cast<long long>(rest));
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
        static_cast<long long>(minutes), static_cast<long long>(rest));
}

QString LongSessionViewModel::formattedCurrentRecordingElapsed() const
{
    return formatElapsed(std::max(0.0, m_elapsedSeconds - m_continuationBaseSeconds.value_or(0.0)));
}

QString LongSessionViewModel::formattedRecordingDuration(AppLanguage lang) const
{
    if (!m_continuationBaseSeconds)
        return formatElapsed(m_elapsedSeconds);
    return LongSessionL10n::currentRecordingDuration(lang, formattedCurrentRecordingElapsed())
        + QStringLiteral(" · ")
        + LongSessionL10n::totalRecordingDuration(lang, formatElapsed(m_elapsedSeconds));
}

} // namespace velmora
