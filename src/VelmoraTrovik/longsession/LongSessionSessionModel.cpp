/*
 * Answers questions about the long session's state and moves its phase. Nearly all of that state
 * sits in the slices behind m_state; the getters hand out a field as it is or render a stored
 * message in the interface language at the moment of reading. Writes come from outside, through
 * the slices given against an owner key, and are announced separately through an Announcer. The
 * phase is kept apart in m_phase, and both ways of setting it end in phaseAssigned(), which tells
 * the listeners. The last functions turn the recorded seconds into clock text, splitting off a
 * continuation's own part when a base is set.
 */
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModelState.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace velmora {

// The model and the transcript slice each declare this count, so the build stops when only one of
// them is changed.
static_assert(LongSessionSessionModel::kInputLevelSampleCount == LongSessionTranscriptSlice::kInputLevelSampleCount);

// Asked of the environment on each call and not kept here, so a text rendered after a language
// switch comes out in the new language while the stored messages stay as they are.
AppLanguage LongSessionSessionModel::interfaceLanguage() const
{
    return m_state->environment.interfaceLanguage();
}

Calendar LongSessionSessionModel::calendar() const
{
    // Nothing is kept between calls: a caller with many dates to format builds a calendar for each
    // unless it holds on to the returned one.
    return Calendar(m_state->environment.clock, m_state->environment.timeZone, m_state->environment.calendarLocaleId);
}

LongSessionSessionModel::Messages LongSessionSessionModel::messages() const
{
    const LongSessionSessionSlices& slices = m_state->slices;
    // The values are matched to the fields of Messages by position. Neighbours such as
    // errorMessage and historyError are the same kind of optional message, so swapping them could
    // compile and show one text in the other's place. A new field has to go in at the same
    // position in both.
    return Messages { slices.binding.errorMessage, slices.binding.historyError, slices.binding.statusDetail,
        slices.structure.statusLabel, slices.transcript.rawEditError, slices.structure.error,
        slices.transcript.throughputStatus, slices.transcript.recognitionRetryStatus, slices.insights.error,
        slices.insights.fallbackNotice, slices.fileImport.status, slices.fileImport.progressNotice,
        slices.insights.stageStatusText };
}

// The key is not read; having to pass one is what limits who can call this. The reference is to
// the live state, and a write through it tells nobody: the owner has to announce it with its
// Announcer, or the screen keeps showing the old value.
LongSessionSessionSlices& LongSessionSessionModel::slices(const LongSessionOwnerKey&)
{
    return m_state->slices;
}

LongSessionSessionModel::Announcer LongSessionSessionModel::announcer(const LongSessionOwnerKey& key)
{
    return Announcer(*this, key);
}

// No message stays none instead of becoming an empty string, so a view can tell that there is
// nothing to show.
std::optional<QString> LongSessionSessionModel::rendered(const std::optional<LongSessionMessage>& message) const
{
    return message ? std::optional<QString>(message->text(interfaceLanguage())) : std::nullopt;
}

bool LongSessionSessionModel::advancePhase(LongSessionPhaseEvent event)
{
    if (!m_phase.advance(event)) {
        // The hook may be unset, so it is tested before the call. It gets the phase still shown,
        // which the refused step left alone, together with the event that did not fit it.
        if (environment().phaseStepRefused)
            environment().phaseStepRefused(phase(), event);
        return false;
    }
    // Comes after the field has changed, so that a listener who reads phase() when told sees the
    // new one. A refused event returns before this and announces nothing.
    phaseAssigned();
    return true;
}

void LongSessionSessionModel::placeUnreachablePhase(const LongSessionOwnerKey&, LongSessionPhase phase)
{
    if (m_phase.placeUnreachable(phase))
        phaseAssigned();
}

// Shared ending of both ways to set the phase. The batch makes the phase notice, the insight group
// and a layout change from the last step go out together when the outermost batch ends; without it
// the screen could be told of the phase before the transcript layout has followed.
void LongSessionSessionModel::phaseAssigned()
{
    // The insight panel shows by phase too.
    ChangeBatch batch(*this);
    markChanged(Property::phase);
    markChanged(Group::insights);
    layOutEndedTranscript();
}

// Draining counts as live, so whatever a live session blocks stays blocked until the phase leaves
// draining. The mode is not tested here; isLiveCaptureActive() adds that.
bool LongSessionSessionModel::isLiveActive() const
{
    const LongSessionPhase now = phase();
    return now == LongSessionPhase::recording || now == LongSessionPhase::paused || now == LongSessionPhase::draining;
}

bool LongSessionSessionModel::isLiveCaptureActive() const
{
    return mode() == LongSessionMode::live && isLiveActive();
}

// Holds while paused and draining too. With two segments queued in a paused live session this is
// true, while showsInlineLiveTranscriptionActivity() is false.
bool LongSessionSessionModel::hasPendingLiveTranscription() const
{
    return isLiveCaptureActive() && queueDepth() > 0;
}

bool LongSessionSessionModel::showsInlineLiveTranscriptionActivity() const
{
    return mode() == LongSessionMode::live && phase() == LongSessionPhase::recording && queueDepth() > 0;
}

bool LongSessionSessionModel::canResumeFileSession() const
{
    // The directory only has to be present, its content is not looked at, and the audio test reads
    // a kept flag. Nothing here touches the disk, so the answer is as current as the last write of
    // those two fields.
    return (phase() == LongSessionPhase::incomplete || phase() == LongSessionPhase::failed)
        && resumableSessionDirectory() && hasSourceAudioFile();
}

bool LongSessionSessionModel::isActiveSessionDirectory(const QString& directory) const
{
    const std::optional<QString>& active = activeSessionDirectory();
    // Without an active directory nothing matches. Cleaning works on the text alone: "/a/b/../c/"
    // and "/a/c" are equal, but a symbolic link and its target are not.
    return active && QDir::cleanPath(*active) == QDir::cleanPath(directory);
}

// ---- The binding's slice ----

LongSessionMode LongSessionSessionModel::mode() const
{
    return m_state->slices.binding.mode;
}

bool LongSessionSessionModel::isOpeningHistoricalSession() const
{
    return m_state->slices.binding.isOpeningHistoricalSession;
}

int LongSessionSessionModel::historicalSessionOpenCount() const
{
    return m_state->slices.binding.historicalSessionOpenCount;
}

bool LongSessionSessionModel::isDeletingSession() const
{
    return m_state->slices.binding.isDeletingSession;
}

bool LongSessionSessionModel::sessionBound() const
{
    return m_state->slices.binding.sessionBound;
}

// The reference follows the live field, as with the other getters that return one: a later write
// by the owner shows through it. A caller that needs the value across a suspension takes a copy.
const std::optional<QString>& LongSessionSessionModel::activeSessionDirectory() const
{
    return m_state->slices.binding.activeSessionDirectory;
}

// renameSessionAsync() reads this once before it suspends, so that the source stored with a
// cleared title and the default title shown afterwards come from the same origin.
LongSessionSessionModel::SessionOrigin LongSessionSessionModel::sessionOrigin() const
{
    return m_state->slices.binding.sessionOrigin;
}

std::optional<QString> LongSessionSessionModel::errorMessage() const
{
    return rendered(m_state->slices.binding.errorMessage);
}

const std::optional<LongSessionMessage>& LongSessionSessionModel::errorMessageValue() const
{
    return m_state->slices.binding.errorMessage;
}

bool LongSessionSessionModel::retainAudioForRetry() const
{
    return m_state->slices.binding.retainAudioForRetry;
}

std::optional<QString> LongSessionSessionModel::historyError() const
{
    return rendered(m_state->slices.binding.historyError);
}

QString LongSessionSessionModel::statusDetail() const
{
    // This message is not optional, unlike the errors, so it is rendered directly and not through
    // rendered().
    return m_state->slices.binding.statusDetail.text(interfaceLanguage());
}

double LongSessionSessionModel::elapsedSeconds() const
{
    return m_state->slices.binding.elapsedSeconds;
}

const QString& LongSessionSessionModel::recognitionLanguageRaw() const
{
    return m_state->slices.binding.recognitionLanguageRaw;
}

const std::optional<QString>& LongSessionSessionModel::resumableSessionDirectory() const
{
    return m_state->slices.binding.resumableSessionDirectory;
}

const std::optional<double>& LongSessionSessionModel::continuationBaseSeconds() const
{
    return m_state->slices.binding.continuationBaseSeconds;
}

std::optional<LongSessionEngine> LongSessionSessionModel::selectedEngine() const
{
    return m_state->slices.binding.selectedEngine;
}

bool LongSessionSessionModel::recordArchiveRootUnavailable() const
{
    return m_state->slices.binding.recordArchiveRootUnavailable;
}

bool LongSessionSessionModel::hasSourceAudioFile() const
{
    return m_state->slices.binding.hasSourceAudioFile;
}

// ---- The transcript's slice ----

const QString& LongSessionSessionModel::sessionTitle() const
{
    // renameSessionAsync() compares the trimmed and cut title with this one and writes nothing
    // when they are equal, so this field decides whether a rename reaches the store.
    return m_state->slices.transcript.sessionTitle;
}

bool LongSessionSessionModel::isManualNote() const
{
    return m_state->slices.transcript.isManualNote;
}

const QString& LongSessionSessionModel::rawText() const
{
    return m_state->slices.transcript.rawText;
}

quint64 LongSessionSessionModel::rawTextRevision() const
{
    return m_state->slices.transcript.rawRevision;
}

const QString& LongSessionSessionModel::installedRawLayout() const
{
    return m_state->slices.transcript.formattedRawText;
}

const QStringList& LongSessionSessionModel::transcriptBlocks() const
{
    return m_state->slices.transcript.transcriptBlocks;
}

const QString& LongSessionSessionModel::partialText() const
{
    return m_state->slices.transcript.partialText;
}

bool LongSessionSessionModel::rawEditingAllowed() const
{
    return m_state->slices.transcript.rawEditingAllowed;
}

std::optional<QString> LongSessionSessionModel::rawEditError() const
{
    return rendered(m_state->slices.transcript.rawEditError);
}

int LongSessionSessionModel::completedSegmentCount() const
{
    return m_state->slices.transcript.completedSegmentCount;
}

int LongSessionSessionModel::queueDepth() const
{
    return m_state->slices.transcript.queueDepth;
}

QString LongSessionSessionModel::throughputStatus() const
{
    return m_state->slices.transcript.throughputStatus.text(interfaceLanguage());
}

std::optional<QString> LongSessionSessionModel::recognitionRetryStatus() const
{
    return rendered(m_state->slices.transcript.recognitionRetryStatus);
}

const QList<float>& LongSessionSessionModel::inputLevelSamples() const
{
    return m_state->slices.transcript.inputLevels;
}

float LongSessionSessionModel::inputLevel() const
{
    return m_state->slices.transcript.inputLevel;
}

int LongSessionSessionModel::capturedBufferCount() const
{
    return m_state->slices.transcript.capturedBufferCount;
}

const QDateTime& LongSessionSessionModel::lastWaveformLevelsAt() const
{
    return m_state->slices.transcript.lastWaveformLevelsAt;
}

const std::optional<double>& LongSessionSessionModel::lastSegmentLatencySeconds() const
{
    return m_state->slices.transcript.lastSegmentLatencySeconds;
}

const std::optional<double>& LongSessionSessionModel::latencyP95Seconds() const
{
    return m_state->slices.transcript.latencyP95Seconds;
}

qsizetype LongSessionSessionModel::rawCharCount() const
{
    // Read from a kept count: no text is scanned here, so the number is cheap to ask for.
    return m_state->slices.transcript.rawCharCount;
}

// ---- The clean-up's slice ----

StructureUIPhase LongSessionSessionModel::structurePhase() const
{
    return m_state->slices.structure.phase;
}

QString LongSessionSessionModel::structureStatusLabel() const
{
    return m_state->slices.structure.statusLabel.text(interfaceLanguage());
}

const QString& LongSessionSessionModel::structuredText() const
{
    return m_state->slices.structure.structuredText;
}

std::optional<QString> LongSessionSessionModel::structureError() const
{
    return rendered(m_state->slices.structure.error);
}

int LongSessionSessionModel::structureProgressCurrent() const
{
    return m_state->slices.structure.progressCurrent;
}

int LongSessionSessionModel::structureProgressTotal() const
{
    return m_state->slices.structure.progressTotal;
}

bool LongSessionSessionModel::structureFromLiveSnapshot() const
{
    return m_state->slices.structure.fromLiveSnapshot;
}

// ---- The insights' slice ----

LongSessionInsightPhase LongSessionSessionModel::insightPhase() const
{
    // A field apart from the session's phase, although phaseAssigned() marks the insight group as
    // changed on each step of that phase.
    return m_state->slices.insights.phase;
}

bool LongSessionSessionModel::insightGenerationInFlight() const
{
    return m_state->slices.insights.generationInFlight;
}

const std::optional<LongSessionOverviewState>& LongSessionSessionModel::insightOverview() const
{
    return m_state->slices.insights.overview;
}

const std::optional<LongSessionPromptPurpose>& LongSessionSessionModel::insightPromptPurpose() const
{
    return m_state->slices.insights.promptPurpose;
}

bool LongSessionSessionModel::insightPromptPurposeSelectedByUser() const
{
    return m_state->slices.insights.promptPurposeSelectedByUser;
}

bool LongSessionSessionModel::liveInsightsEnabled() const
{
    return m_state->slices.insights.liveInsightsEnabled;
}

std::optional<QString> LongSessionSessionModel::insightError() const
{
    return rendered(m_state->slices.insights.error);
}

std::optional<QString> LongSessionSessionModel::insightFallbackNotice() const
{
    return rendered(m_state->slices.insights.fallbackNotice);
}

const QList<LongSessionInsightItem>& LongSessionSessionModel::insightItems() const
{
    return m_state->slices.insights.items;
}

const QString& LongSessionSessionModel::insightSummary() const
{
    return m_state->slices.insights.summary;
}

bool LongSessionSessionModel::insightSourceStale() const
{
    return m_state->slices.insights.sourceStale;
}

const std::optional<LongSessionCloudRollingProgress>& LongSessionSessionModel::cloudRollingProgress() const
{
    return m_state->slices.insights.cloudRollingProgress;
}

// ---- The file import's slice ----

const std::optional<QString>& LongSessionSessionModel::pendingImportURL() const
{
    return m_state->slices.fileImport.pendingImportURL;
}

const std::optional<QString>& LongSessionSessionModel::pendingImportDisplayName() const
{
    return m_state->slices.fileImport.pendingImportDisplayName;
}

const std::optional<QString>& LongSessionSessionModel::selectedFileName() const
{
    return m_state->slices.fileImport.selectedFileName;
}

QString LongSessionSessionModel::fileImportStatus() const
{
    return m_state->slices.fileImport.status.text(interfaceLanguage());
}

int LongSessionSessionModel::fileProgressDone() const
{
    return m_state->slices.fileImport.progressDone;
}

int LongSessionSessionModel::fileProgressTotal() const
{
    return m_state->slices.fileImport.progressTotal;
}

std::optional<QString> LongSessionSessionModel::fileProgressNotice() const
{
    return rendered(m_state->slices.fileImport.progressNotice);
}

double LongSessionSessionModel::fileProgressFraction() const
{
    const int total = fileProgressTotal();
    // Covers zero, which would divide by zero below, and negative totals.
    if (total < 1)
        return 0;
    // Both counts become doubles first, since 3 / 4 in integers would give 0 and not 0.75. The
    // clamp keeps a count that has run past the total, such as 5 of 4, at 1.
    return std::clamp(static_cast<double>(fileProgressDone()) / static_cast<double>(total), 0.0, 1.0);
}

// ---- Recorded time ----

QString LongSessionSessionModel::formatElapsed(double seconds)
{
    // Past the 64-bit range (infinity included) the conversion would be
    // undefined: such values are clamped first.
    constexpr double kLargest = 9.2e18;
    // Not-a-number needs its own test: it compares false with everything, so it would pass both
    // the negative test and std::min and reach the conversion.
    const double clamped = std::isnan(seconds) || seconds < 0 ? 0.0 : std::min(seconds, kLargest);
    // The fraction is dropped, not rounded: 59.9 seconds reads as 00:59.
    const qint64 s = static_cast<qint64>(clamped);
    // For 3725 seconds, 125 remain after the whole hours, which gives 2 minutes, and the line
    // below gives 5 seconds: 1:02:05.
    const qint64 minutes = s % 3600 / 60;
    const qint64 rest = s % 60;
    // 3599 still reads 59:59 and 3600 becomes 1:00:00. Hours are not wrapped into days, so 90000
    // seconds reads 25:00:00.
    if (s < 3600)
        return QString::asprintf(
            "%02lld:%02lld", static_cast<long long>(minutes), static_cast<long long>(rest));
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
        static_cast<long long>(minutes), static_cast<long long>(rest));
}

QString LongSessionSessionModel::formattedCurrentRecordingElapsed() const
{
    // Without a base the whole time counts as the current recording. A base larger than the
    // elapsed time gives 00:00 and not a negative time.
    return formatElapsed(std::max(0.0, elapsedSeconds() - continuationBaseSeconds().value_or(0.0)));
}

QString LongSessionSessionModel::formattedRecordingDuration(AppLanguage lang) const
{
    // The presence of a base decides, not its value: a base of 0 still gives the two-part text.
    // With a base of 3600 and 3725 seconds elapsed, the parts read 02:05 and 1:02:05.
    if (!continuationBaseSeconds())
        return formatElapsed(elapsedSeconds());
    return LongSessionL10n::currentRecordingDuration(lang, formattedCurrentRecordingElapsed())
        + QStringLiteral(" · ")
        + LongSessionL10n::totalRecordingDuration(lang, formatElapsed(elapsedSeconds()));
}

} // namespace velmora
