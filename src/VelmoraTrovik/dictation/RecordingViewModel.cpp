#include "VelmoraTrovik/dictation/RecordingViewModel.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/UnicodeProperties.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/audio/StartFailureCategory.h"
#include "VelmoraTrovik/audio/TrovikError.h"
#include "VelmoraTrovik/dictation/TrovikRecordingCoordinator.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include <QThread>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

constexpr qsizetype kWaveformBarCount = 40;
constexpr double kWaveformRestHeight = 2.0;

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

RecordingViewModel::RecordingViewModel(QObject* parent) : RecordingViewModel(Services{}, parent) { }

RecordingViewModel::RecordingViewModel(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_waveformLevels(kWaveformBarCount, kWaveformRestHeight)
{
    if (!m_services.journal)
        m_services.journal = ShortDictationJournal::silent();
    if (!m_services.commitCoordinator)
        m_ownCommits = std::make_unique<DeliveryCommitCoordinator>();
    m_commits = m_services.commitCoordinator ? m_services.commitCoordinator : m_ownCommits.get();
}

RecordingViewModel::~RecordingViewModel() = default;

qint64 RecordingViewModel::clipboardChangeCount() const
{
    return m_services.clipboardChangeCountProvider ? m_services.clipboardChangeCountProvider() : 0;
}

Clock& RecordingViewModel::clock() const
{
    return m_services.clock ? *m_services.clock : Clock::system();
}

void RecordingViewModel::assertMainThread() const
{
    Q_ASSERT(QThread::currentThread() == thread());
}

TrovikRecordingCoordinator* RecordingViewModel::coordinator() const
{
    return static_cast<TrovikRecordingCoordinator*>(m_coordinator.data());
}

void RecordingViewModel::setCoordinator(TrovikRecordingCoordinator* coordinator)
{
    m_coordinator = coordinator;
}

// ---- Published state

void RecordingViewModel::setTranscriptText(const QString& text)
{
    assertMainThread();
    const bool changed = text != m_transcriptText;
    m_transcriptText = text;
    m_transcriptCharacterCount = nonWhiteSpaceScalarCount(text);
    if (m_transcriptCharacterCount > m_liveRecognizedCharCount) {
        m_liveRecognizedCharCount = m_transcriptCharacterCount;
        Q_EMIT liveRecognizedCharCountChanged();
    }
    if (changed)
        Q_EMIT transcriptTextChanged();
}

void RecordingViewModel::setRecordingState(SessionStatus state)
{
    assertMainThread();
    if (state != m_recordingState) {
        m_recordingState = state;
        Q_EMIT recordingStateChanged();
        Q_EMIT transcriptTextChanged(); // charCount depends on the state
    }
    syncStatusFromRecordingState();
}

void RecordingViewModel::syncStatusFromRecordingState()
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

void RecordingViewModel::setIsPreparingRecording(bool value)
{
    if (value == m_isPreparingRecording)
        return;
    m_isPreparingRecording = value;
    Q_EMIT isPreparingRecordingChanged();
    Q_EMIT transcriptTextChanged(); // charCount reads it
}

void RecordingViewModel::setElapsedTime(double seconds)
{
    if (seconds == m_elapsedTime)
        return;
    m_elapsedTime = seconds;
    Q_EMIT elapsedTimeChanged();
}

void RecordingViewModel::setIsFinalizingDeliverable(bool value)
{
    if (value == m_isFinalizingDeliverable)
        return;
    m_isFinalizingDeliverable = value;
    Q_EMIT isFinalizingDeliverableChanged();
}

void RecordingViewModel::setIsStructuring(bool value)
{
    if (value == m_isStructuring)
        return;
    m_isStructuring = value;
    Q_EMIT isStructuringChanged();
}

void RecordingViewModel::setStructureStatusText(const std::optional<QString>& text)
{
    if (text == m_structureStatusText)
        return;
    m_structureStatusText = text;
    Q_EMIT structureStatusTextChanged();
}

void RecordingViewModel::setLockedTextLength(qint64 value)
{
    if (value == m_lockedTextLength)
        return;
    m_lockedTextLength = value;
    Q_EMIT lockedTextLengthChanged();
}

void RecordingViewModel::setShowMemoryEmergencyAlert(bool value)
{
    if (value == m_showMemoryEmergencyAlert)
        return;
    m_showMemoryEmergencyAlert = value;
    Q_EMIT showMemoryEmergencyAlertChanged();
}

void RecordingViewModel::setLastErrorMessage(const std::optional<QString>& message)
{
    if (message == m_lastErrorMessage)
        return;
    m_lastErrorMessage = message;
    Q_EMIT lastErrorMessageChanged();
}

void RecordingViewModel::setShowUserMessageAlert(bool value)
{
    if (value == m_showUserMessageAlert)
        return;
    m_showUserMessageAlert = value;
    Q_EMIT showUserMessageAlertChanged();
}

void RecordingViewModel::setSuppressAutomaticStopOutputHandling(bool value)
{
    if (value == m_suppressAutomaticStopOutputHandling)
        return;
    m_suppressAutomaticStopOutputHandling = value;
    Q_EMIT suppressAutomaticStopOutputHandlingChanged();
}

void RecordingViewModel::setRecordingStats(const RecordingStats& stats)
{
    m_recordingStats = stats;
}

void RecordingViewModel::setLastStructureFeedback(const std::optional<QString>& text)
{
    if (text == m_lastStructureFeedback)
        return;
    m_lastStructureFeedback = text;
    Q_EMIT lastStructureFeedbackChanged();
}

void RecordingViewModel::setLastRawDeliverable(const std::optional<QString>& text)
{
    if (text == m_lastRawDeliverable)
        return;
    m_lastRawDeliverable = text;
    Q_EMIT lastRawDeliverableChanged();
}

void RecordingViewModel::setPendingStructuredAdvice(const std::optional<QString>& text)
{
    if (text == m_pendingStructuredAdvice)
        return;
    m_pendingStructuredAdvice = text;
    Q_EMIT pendingStructuredAdviceChanged();
}

void RecordingViewModel::setStructuredAdviceAccepted(bool value)
{
    if (value == m_structuredAdviceAccepted)
        return;
    m_structuredAdviceAccepted = value;
    Q_EMIT structuredAdviceAcceptedChanged();
}

void RecordingViewModel::setPendingClipboardDeliveryText(const std::optional<QString>& text)
{
    if (text == m_pendingClipboardDeliveryText)
        return;
    m_pendingClipboardDeliveryText = text;
    Q_EMIT pendingClipboardDeliveryTextChanged();
}

qint64 RecordingViewModel::charCount() const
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

std::optional<QString> RecordingViewModel::deviceWaitStatusText() const
{
    if (m_recordingState != SessionStatus::waitingForDevice)
        return std::nullopt;
    return localizedLiteral(SettingsL10n::currentAppLanguage(), "麦克风恢复中…", "麥克風恢復中…", "Recovering microphone…");
}

// ---- Waveform

void RecordingViewModel::resetWaveform()
{
    m_waveformLevels = QList<double>(kWaveformBarCount, kWaveformRestHeight);
    m_smoothedWaveformLevel = 0;
    m_lastWaveformUpdateAt = 0;
    m_waveformNoiseFloorEstimate = 0.05;
    Q_EMIT waveformLevelsChanged();
}

void RecordingViewModel::ingestAudioLevel(double level, double timestamp)
{
    assertMainThread();
    // Written as a negated comparison so that a NaN difference is refused too.
    if (!(timestamp - m_lastWaveformUpdateAt >= 0.05))
        return;
    m_lastWaveformUpdateAt = timestamp;

    level = level <= 0 || std::isnan(level) ? 0.0 : std::min(level, 1.0);

    double floor = m_waveformNoiseFloorEstimate;
    if (level < floor)
        floor = 0.82 * floor + 0.18 * level;
    else if (level < 1.4 * floor)
        floor = 0.97 * floor + 0.03 * level;
    floor = std::clamp(floor, 0.015, 0.28);
    m_waveformNoiseFloorEstimate = floor;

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
        m_smoothedWaveformLevel = 0;
    } else {
        const double normalised = std::min(excess / span, 1.0);
        const double factor = m_smoothedWaveformLevel <= normalised ? 0.92 : 0.72;
        m_smoothedWaveformLevel += (normalised - m_smoothedWaveformLevel) * factor;
        if (m_smoothedWaveformLevel < 0.04)
            m_smoothedWaveformLevel = 0;
        else
            height = 17.5 * std::pow(m_smoothedWaveformLevel, 0.82) + kWaveformRestHeight;
    }

    while (m_waveformLevels.size() >= kWaveformBarCount)
        m_waveformLevels.removeFirst();
    m_waveformLevels.append(height);
    Q_EMIT waveformLevelsChanged();
}

// ---- Marks of the coordinator

void RecordingViewModel::markSessionAwaitingCaptureReady()
{
    assertMainThread();
    setIsPreparingRecording(true);
    setLockedTextLength(0);
    setElapsedTime(0);
    resetWaveform();
    m_lastSessionReachedCaptureReady = false;
    m_deliverySessionToken.reset();
    commits().reset();
}

void RecordingViewModel::markSessionCaptureReady()
{
    assertMainThread();
    setIsPreparingRecording(false);
    m_lastSessionReachedCaptureReady = true;
    m_deliverySessionToken = commits().markCaptureReady();
}

void RecordingViewModel::markSessionCaptureAborted()
{
    assertMainThread();
    setIsPreparingRecording(false);
    m_lastSessionReachedCaptureReady = false;
    m_deliverySessionToken.reset();
    commits().reset();
}

void RecordingViewModel::prepareForFreshRecordingSession()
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
    m_recordingStats = RecordingStats{};
    m_deliveryObservationContext.reset();
}

void RecordingViewModel::clearTranscript()
{
    assertMainThread();
    setTranscriptText(QString());
    if (m_liveRecognizedCharCount != 0) {
        m_liveRecognizedCharCount = 0;
        Q_EMIT liveRecognizedCharCountChanged();
        Q_EMIT transcriptTextChanged();
    }
    setLockedTextLength(0);
    setElapsedTime(0);
    resetWaveform();
}

// ---- Start and stop

void RecordingViewModel::showToast(const QString& text, double seconds) const
{
    if (m_services.presentToast)
        m_services.presentToast(text, seconds);
}

QString RecordingViewModel::userFacingMessage(const Error& error)
{
    const AppLanguage language = SettingsL10n::currentAppLanguage();
    const QString prefix = localizedLiteral(language, "无法开始录音：", "無法開始錄音：", "Can't start recording: ");
    const TrovikError* trovik = error.as<TrovikError>();
    if (!trovik)
        return prefix + StartFailureCategories::userMessage(StartFailureCategories::classify(error), language);

    using K = TrovikError::Kind;
    switch (trovik->kind) {
    case K::audioSessionFailed:
        return prefix + StartFailureCategories::userMessage(StartFailureCategories::classify(error), language);
    case K::onDeviceRecognitionUnavailable:
        return prefix
            + localizedLiteral(language,
                "本机未安装当前语言的离线语音识别包。请在系统设置 → 键盘 / 听写 "
                "中下载对应语言（Velmora 仅使用本地识别，不会改走云端）。",
                "本機未安裝目前語言的離線語音辨識包。請在系統設定 → 鍵盤 / 聽寫 中下載對應語言（Velmora 僅使用本機辨識）。",
                "On-device speech language pack missing. Download it in System Settings → Keyboard / Dictation "
                "(Velmora uses on-device recognition only).");
    case K::speechRecognizerNotAuthorized:
        return prefix
            + localizedLiteral(language, "麦克风权限未授予，请在系统设置中开启", "麥克風權限未授予，請在系統設定中開啟",
                "Microphone permission not granted — enable it in System Settings");
    case K::recognizerCreationFailed:
        return prefix
            + localizedLiteral(language, "语音识别器初始化失败。", "語音辨識器初始化失敗。", "Speech recognizer failed to initialize.");
    case K::selectedRecognitionModelUnavailable:
    case K::recognitionRuntimeNotInstalled:
        return errorMessage(*trovik, language);
    case K::longSessionBlocksShortDictation:
        return localizedLiteral(language, "长录音正在使用麦克风，请先暂停或停止录音", "長錄音正在使用麥克風，請先暫停或停止錄音",
            "Long recording is using the microphone — pause or stop recording first");
    case K::shortDictationBlocksLongSession:
        return localizedLiteral(language, "短录音进行中，请先结束后再开始长录音", "短錄音進行中，請先結束後再開始長錄音",
            "Short dictation is active — finish it before long session");
    case K::armSuperseded:
        return localizedLiteral(language, "录音准备已取消", "錄音準備已取消", "Recording arm cancelled");
    case K::sessionTeardownTimeout:
    case K::memoryEmergency:
    case K::exportFailed:
        return prefix
            + localizedLiteral(language, "麦克风未能启动，请检查输入设备后重试", "麥克風未能啟動，請檢查輸入裝置後重試",
                "Microphone failed to start — check input device and retry");
    }
    return prefix + StartFailureCategories::userMessage(StartFailureCategories::classify(error), language);
}

QCoro::Task<void> RecordingViewModel::startRecording()
{
    assertMainThread();
    const AppLanguage language = SettingsL10n::currentAppLanguage();
    const bool restarting = m_services.isUpdateRestarting && m_services.isUpdateRestarting();
    const QString updateText = localizedLiteral(language, "正在重启完成升级，请稍候…", "正在重啟完成升級，請稍候…",
        "Restarting to finish update, please wait…");
    if (m_isQuitPending) {
        const bool handoff = m_services.hasPendingUpdateHandoff && m_services.hasPendingUpdateHandoff();
        showToast(restarting || handoff
                ? updateText
                : localizedLiteral(language, "Velmora 正在退出，请稍候…", "Velmora 正在退出，請稍候…", "Velmora is quitting, please wait…"),
            2.2);
        co_return;
    }
    if (restarting) {
        showToast(updateText, 2.2);
        co_return;
    }
    QPointer<TrovikRecordingCoordinator> coordinator = this->coordinator();
    if (!coordinator)
        co_return;
    if (m_suppressAutomaticStopOutputHandling
        || (m_deliverySessionToken && automaticDeliveryInFlight(*m_deliverySessionToken))) {
        TROVLOG_INFO(Trovlog::general, "RecordingViewModel: start ignored while prior delivery is still committing");
        showToast(localizedLiteral(language, "识别优化中…", "辨識優化中…", "Refining recognition…"), 2.0);
        co_return;
    }

    m_pendingCloseMainPanelAfterBlockedStart = false;
    TROVLOG_INFO(Trovlog::general, "RecordingViewModel: startRecording requested");
    setShowUserMessageAlert(false);
    setLastErrorMessage(std::nullopt);
    if (m_services.dismissStartFailureSheet)
        m_services.dismissStartFailureSheet();

    QPointer<RecordingViewModel> self(this);
    auto starting = coordinator->startRecording();
    const Result<void> started = co_await std::move(starting);
    if (!self || started)
        co_return;

    const Error error = started.error();
    TROVLOG_ERROR(Trovlog::general, "Failed to start recording: %s", error.message(AppLanguage::en));
    const TrovikError* trovik = error.as<TrovikError>();
    if (trovik && trovik->kind == TrovikError::Kind::longSessionBlocksShortDictation) {
        setRecordingState(SessionStatus::idle);
        m_pendingCloseMainPanelAfterBlockedStart = true;
        showToast(userFacingMessage(error), 2.5);
        co_return;
    }
    setRecordingState(SessionStatus::error);
    setLastErrorMessage(userFacingMessage(error));
    setShowUserMessageAlert(false);
    if (m_services.presentStartFailureSheet)
        m_services.presentStartFailureSheet(error);
}

QCoro::Task<void> RecordingViewModel::stopRecording()
{
    assertMainThread();
    QPointer<TrovikRecordingCoordinator> coordinator = this->coordinator();
    if (!coordinator)
        co_return;
    TROVLOG_INFO(Trovlog::general, "RecordingViewModel: stopRecording requested");
    auto stopping = coordinator->stopRecording();
    co_await std::move(stopping);
}

} // namespace velmora
