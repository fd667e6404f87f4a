/*
 * Holds the state that the short dictation's interface observes and announces changes through
 * signals. Most setters compare first and emit only on a real change, while charCount and the
 * status are derived from several fields. Audio levels pass through a noise gate and smoothing
 * into a fixed row of waveform bars. A session is marked as awaiting capture, then as ready or
 * aborted, and these marks keep the delivery token in step with the commit coordinator.
 */
#include "VelmoraTrovik/dictation/RecordingSessionState.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QThread>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

constexpr qsizetype kWaveformBarCount = 40;
constexpr double kWaveformRestHeight = 2.0;

// Counts code points, not UTF-16 units, so a character stored as a surrogate pair counts once; "a
// b" gives 2.
qint64 nonWhiteSpaceScalarCount(const QString& text)
{
    qint64 count = 0;
    for (char32_t scalar : text.toUcs4()) {
        if (!UnicodeProperties::isWhiteSpace(scalar))
            ++count;
    }
    return count;
}

} // namespace

RecordingSessionState::RecordingSessionState(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_waveformLevels(kWaveformBarCount, kWaveformRestHeight)
{
    // clock() dereferences this pointer without a test, so a missing clock stops the program here
    // instead of at the first timing call.
    if (!m_services.clock)
        qFatal("RecordingSessionState: the services lack clock");
    if (!m_services.journal)
        m_services.journal = ShortDictationJournal::silent();
    // Creates a coordinator only when none is supplied. m_commits then points at whichever is in
    // use; a supplied one is not held by m_ownCommits.
    if (!m_services.commitCoordinator)
        m_ownCommits = std::make_unique<DeliveryCommitCoordinator>();
    m_commits = m_services.commitCoordinator ? m_services.commitCoordinator : m_ownCommits.get();
}

RecordingSessionState::~RecordingSessionState() = default;

// Without a provider the count stays 0, so comparing two readings shows no change.
qint64 RecordingSessionState::clipboardChangeCount() const
{
    return m_services.clipboardChangeCountProvider ? m_services.clipboardChangeCountProvider() : 0;
}

Clock& RecordingSessionState::clock() const
{
    return *m_services.clock;
}

void RecordingSessionState::markDictationStage(DictationStage stage)
{
    // Read before any logging, so the time spent on the log line does not count towards the stage.
    const Clock::TimePoint now = clock().monotonicNow();
    if (stage == DictationStage::stopKey) {
        // The start's record ends where the stop's begins.
        if (m_startStageTimes.isOpen()) {
            // From here on, late start stages are dropped. The summary can still be read after
            // end(), and the isOpen test keeps a second stop key from logging the same start
            // again.
            m_startStageTimes.end();
            TROVLOG_DEBUG(Trovlog::general, "RecordingSessionState: start stages ms %{public}s",
                m_startStageTimes.summary());
        }
        m_stageTimes.begin(now);
    } else
        m_stageTimes.mark(stage, now);
}

// `at` lets the caller pass a moment that was noted earlier; without it the stage is reached now.
// startKey opens a new record and discards the previous one.
void RecordingSessionState::markStartStage(DictationStartStage stage, std::optional<Clock::TimePoint> at)
{
    const Clock::TimePoint when = at.value_or(clock().monotonicNow());
    if (stage == DictationStartStage::startKey)
        m_startStageTimes.begin(when);
    else
        m_startStageTimes.mark(stage, when);
}

void RecordingSessionState::assertMainThread() const
{
    // Compares with the thread this object lives in. Q_ASSERT does nothing in builds that define
    // QT_NO_DEBUG, so callers cannot rely on it there.
    Q_ASSERT(QThread::currentThread() == thread());
}

// ---- Published state

void RecordingSessionState::setTranscriptText(const QString& text)
{
    assertMainThread();
    const bool changed = text != m_transcriptText;
    m_transcriptText = text;
    m_transcriptCharacterCount = nonWhiteSpaceScalarCount(text);
    // The live count is a high-water mark. If a text of 12 characters is revised to 9, it stays
    // 12, so charCount does not jump back during the dictation; once stopped, charCount gives 9.
    // Only clearTranscript lowers it.
    if (m_transcriptCharacterCount > m_liveRecognizedCharCount) {
        m_liveRecognizedCharCount = m_transcriptCharacterCount;
        Q_EMIT liveRecognizedCharCountChanged();
    }
    if (changed)
        Q_EMIT transcriptTextChanged();
}

void RecordingSessionState::setRecordingState(SessionStatus state)
{
    assertMainThread();
    if (state != m_recordingState) {
        m_recordingState = state;
        Q_EMIT recordingStateChanged();
        Q_EMIT transcriptTextChanged(); // charCount depends on the state
    }
    // Runs after recordingStateChanged, so a directly connected slot of that signal still reads
    // the previous status. Use statusChanged to follow the status.
    syncStatusFromRecordingState();
}

// Waiting for a device counts as idle here, although charCount treats it as live. Moving between
// active and rebuilding emits no statusChanged, since both derive to recording.
void RecordingSessionState::syncStatusFromRecordingState()
{
    RecordingStatus derived = RecordingStatus::idle;
    switch (m_recordingState) {
    case SessionStatus::active:
    case SessionStatus::rebuilding:
        derived = RecordingStatus::recording;
        break;
    case SessionStatus::idle:
    case SessionStatus::waitingForDevice:
    case SessionStatus::stopped:
    case SessionStatus::error:
        derived = RecordingStatus::idle;
        break;
    }
    if (derived == m_status)
        return;
    m_status = derived;
    Q_EMIT statusChanged();
}

void RecordingSessionState::setIsPreparingRecording(bool value)
{
    if (value == m_isPreparingRecording)
        return;
    m_isPreparingRecording = value;
    Q_EMIT isPreparingRecordingChanged();
    Q_EMIT transcriptTextChanged(); // charCount reads it
}

void RecordingSessionState::setElapsedTime(double seconds)
{
    if (seconds == m_elapsedTime)
        return;
    m_elapsedTime = seconds;
    Q_EMIT elapsedTimeChanged();
}

void RecordingSessionState::setIsFinalizingDeliverable(bool value)
{
    if (value == m_isFinalizingDeliverable)
        return;
    m_isFinalizingDeliverable = value;
    Q_EMIT isFinalizingDeliverableChanged();
}

void RecordingSessionState::setIsStructuring(bool value)
{
    if (value == m_isStructuring)
        return;
    m_isStructuring = value;
    Q_EMIT isStructuringChanged();
}

// An absent text and an empty one are different values to std::optional, so moving between them
// emits the signal.
void RecordingSessionState::setStructureStatusText(const std::optional<QString>& text)
{
    if (text == m_structureStatusText)
        return;
    m_structureStatusText = text;
    Q_EMIT structureStatusTextChanged();
}

void RecordingSessionState::setLockedTextLength(qint64 value)
{
    if (value == m_lockedTextLength)
        return;
    m_lockedTextLength = value;
    Q_EMIT lockedTextLengthChanged();
}

void RecordingSessionState::setShowMemoryEmergencyAlert(bool value)
{
    if (value == m_showMemoryEmergencyAlert)
        return;
    m_showMemoryEmergencyAlert = value;
    Q_EMIT showMemoryEmergencyAlertChanged();
}

void RecordingSessionState::setLastErrorMessage(const std::optional<QString>& message)
{
    if (message == m_lastErrorMessage)
        return;
    m_lastErrorMessage = message;
    Q_EMIT lastErrorMessageChanged();
}

void RecordingSessionState::setShowUserMessageAlert(bool value)
{
    if (value == m_showUserMessageAlert)
        return;
    m_showUserMessageAlert = value;
    Q_EMIT showUserMessageAlertChanged();
}

void RecordingSessionState::setSuppressAutomaticStopOutputHandling(bool value)
{
    if (value == m_suppressAutomaticStopOutputHandling)
        return;
    m_suppressAutomaticStopOutputHandling = value;
    Q_EMIT suppressAutomaticStopOutputHandlingChanged();
}

// Emits no signal, unlike the setters around it; readers have to fetch the stats when they need
// them.
void RecordingSessionState::setRecordingStats(const RecordingStats& stats)
{
    m_recordingStats = stats;
}

void RecordingSessionState::setLastStructureFeedback(const std::optional<QString>& text)
{
    if (text == m_lastStructureFeedback)
        return;
    m_lastStructureFeedback = text;
    Q_EMIT lastStructureFeedbackChanged();
}

void RecordingSessionState::setLastRawDeliverable(const std::optional<QString>& text)
{
    if (text == m_lastRawDeliverable)
        return;
    m_lastRawDeliverable = text;
    Q_EMIT lastRawDeliverableChanged();
}

void RecordingSessionState::setPendingStructuredAdvice(const std::optional<QString>& text)
{
    if (text == m_pendingStructuredAdvice)
        return;
    m_pendingStructuredAdvice = text;
    Q_EMIT pendingStructuredAdviceChanged();
}

void RecordingSessionState::setStructuredAdviceAccepted(bool value)
{
    if (value == m_structuredAdviceAccepted)
        return;
    m_structuredAdviceAccepted = value;
    Q_EMIT structuredAdviceAcceptedChanged();
}

void RecordingSessionState::setPendingClipboardDeliveryText(const std::optional<QString>& text)
{
    if (text == m_pendingClipboardDeliveryText)
        return;
    m_pendingClipboardDeliveryText = text;
    Q_EMIT pendingClipboardDeliveryTextChanged();
}

// Returns 0 during preparation, so the count of an earlier dictation does not show before capture
// is ready.
qint64 RecordingSessionState::charCount() const
{
    if (m_isPreparingRecording)
        return 0;
    switch (m_recordingState) {
    case SessionStatus::waitingForDevice:
    case SessionStatus::active:
    case SessionStatus::rebuilding:
        return std::max(m_liveRecognizedCharCount, m_transcriptCharacterCount);
    case SessionStatus::idle:
    case SessionStatus::stopped:
    case SessionStatus::error:
        break;
    }
    return m_transcriptCharacterCount;
}

// ---- Waveform

void RecordingSessionState::resetWaveform()
{
    m_waveformLevels = QList<double>(kWaveformBarCount, kWaveformRestHeight);
    m_smoothedWaveformLevel = 0;
    // The next level is accepted once its timestamp reaches 0.05.
    m_lastWaveformUpdateAt = 0;
    m_waveformNoiseFloorEstimate = 0.05;
    Q_EMIT waveformLevelsChanged();
}

// Each accepted level updates the noise floor, passes the gate, is smoothed and becomes one bar.
// Levels less than 0.05 after the last accepted one are dropped, as are those with an earlier
// timestamp.
void RecordingSessionState::ingestAudioLevel(double level, double timestamp)
{
    assertMainThread();
    // Written as a negated comparison so that a NaN difference is refused too.
    if (!(timestamp - m_lastWaveformUpdateAt >= 0.05))
        return;
    m_lastWaveformUpdateAt = timestamp;

    // NaN has to become 0 here, or it would enter the noise floor and stay in the estimates that
    // follow.
    level = level <= 0 || std::isnan(level) ? 0.0 : std::min(level, 1.0);

    // The floor follows quieter input quickly and slightly louder input slowly; anything from 1.4
    // times the floor leaves it alone, so speech does not raise it. From 0.05, a level of 0.03
    // gives 0.0464, 0.06 gives 0.0503 and 0.5 changes nothing.
    double floor = m_waveformNoiseFloorEstimate;
    if (level < floor)
        floor = 0.82 * floor + 0.18 * level;
    else if (level < 1.4 * floor)
        floor = 0.97 * floor + 0.03 * level;
    floor = std::clamp(floor, 0.015, 0.28);
    m_waveformNoiseFloorEstimate = floor;

    // The gate is never below 0.14. A floor of 0.05 would give 0.12, so the fixed 0.14 applies; a
    // floor of 0.1 gives 0.24 with a span of 0.76. In both branches a level of 1 normalises to 1.
    const double gate = 2.4 * floor;
    double excess = 0;
    double span = 0;
    if (gate >= 0.14) {
        excess = level - gate;
        span = std::max(1.0 - gate, 0.05);
    } else {
        excess = level - 0.14;
        span = 0.86;
    }

    double height = kWaveformRestHeight;
    if (excess <= 0) {
        // Falls to rest at once instead of decaying, so a pause shows as a flat bar immediately.
        m_smoothedWaveformLevel = 0;
    } else {
        const double normalised = std::min(excess / span, 1.0);
        // Rises faster than it falls. With a floor of 0.05 and a smoothed level of 0, an input of
        // 0.57 normalises to 0.5, is smoothed to 0.46 and gives a height of about 11.3; the
        // maximum is 19.5.
        const double factor = m_smoothedWaveformLevel <= normalised ? 0.92 : 0.72;
        m_smoothedWaveformLevel += (normalised - m_smoothedWaveformLevel) * factor;
        if (m_smoothedWaveformLevel < 0.04)
            m_smoothedWaveformLevel = 0;
        else
            height = 17.5 * std::pow(m_smoothedWaveformLevel, 0.82) + kWaveformRestHeight;
    }

    // Makes room before appending, so the row stays at 40 bars with the newest last.
    while (m_waveformLevels.size() >= kWaveformBarCount)
        m_waveformLevels.removeFirst();
    m_waveformLevels.append(height);
    Q_EMIT waveformLevelsChanged();
}

// ---- Marks of the coordinator

void RecordingSessionState::markSessionAwaitingCaptureReady()
{
    assertMainThread();
    // Set first, so charCount already reads 0 while the remaining fields are reset.
    setIsPreparingRecording(true);
    setLockedTextLength(0);
    setElapsedTime(0);
    resetWaveform();
    m_lastSessionReachedCaptureReady = false;
    // The old token goes together with the coordinator's reset; a new one exists only after
    // markSessionCaptureReady.
    m_deliverySessionToken.reset();
    commits().reset();
}

void RecordingSessionState::markSessionCaptureReady()
{
    assertMainThread();
    setIsPreparingRecording(false);
    m_lastSessionReachedCaptureReady = true;
    m_deliverySessionToken = commits().markCaptureReady();
}

void RecordingSessionState::markSessionCaptureAborted()
{
    // Drops the token and resets the coordinator as the awaiting mark does, but leaves elapsed
    // time, locked length and waveform untouched.
    assertMainThread();
    setIsPreparingRecording(false);
    m_lastSessionReachedCaptureReady = false;
    m_deliverySessionToken.reset();
    commits().reset();
}

void RecordingSessionState::prepareForFreshRecordingSession()
{
    assertMainThread();
    // Observations of a delivery still at work survive the next start.
    const QStringList keys = m_activeDeliveryObservations.keys();
    for (const QString& key : keys) {
        const auto found = m_activeDeliveryObservations.constFind(key);
        if (found != m_activeDeliveryObservations.constEnd() && !workHoldsToken(found->token))
            completeDeliveryObservation(key);
    }
    clearTranscript();
    setPendingClipboardDeliveryText(std::nullopt);
    setShowMemoryEmergencyAlert(false);
    setShowUserMessageAlert(false);
    setLastErrorMessage(std::nullopt);
    setSuppressAutomaticStopOutputHandling(false);
    m_recordingStats = RecordingStats {};
    m_deliveryObservationContext.reset();
}

void RecordingSessionState::clearTranscript()
{
    assertMainThread();
    setTranscriptText(QString());
    // Needed after setTranscriptText, which can only raise the live count. The second
    // transcriptTextChanged tells readers of charCount, as the first was sent while the old count
    // still stood.
    if (m_liveRecognizedCharCount != 0) {
        m_liveRecognizedCharCount = 0;
        Q_EMIT liveRecognizedCharCountChanged();
        Q_EMIT transcriptTextChanged();
    }
    setLockedTextLength(0);
    setElapsedTime(0);
    resetWaveform();
}

} // namespace velmora
