#include "VelmoraTrovik/dictation/RecordingViewModel.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/audio/StartFailureCategory.h"
#include "VelmoraTrovik/audio/TrovikError.h"
#include "VelmoraTrovik/dictation/TrovikRecordingCoordinator.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include <QThread>

namespace velmora {

RecordingViewModel::RecordingViewModel(RecordingSessionState& state, TrovikRecordingCoordinator* coordinator,
    Operations operations, QObject* parent)
    : QObject(parent), m_state(&state), m_coordinator(coordinator), m_operations(std::move(operations))
{
    relayStateSignals();
}

RecordingViewModel::RecordingViewModel(QObject* parent) : RecordingViewModel(Services {}, parent) { }

RecordingViewModel::RecordingViewModel(Services services, QObject* parent)
    : QObject(parent)
    , m_ownState(
          std::make_unique<RecordingSessionState>(static_cast<RecordingSessionState::Services&&>(services)))
    , m_state(m_ownState.get())
    , m_operations(static_cast<Operations&&>(services))
{
    relayStateSignals();
}

RecordingViewModel::~RecordingViewModel() = default;

void RecordingViewModel::relayStateSignals()
{
    using S = RecordingSessionState;
    using V = RecordingViewModel;
    const std::pair<void (S::*)(), void (V::*)()> relays[] = {
        { &S::transcriptTextChanged, &V::transcriptTextChanged },
        { &S::liveRecognizedCharCountChanged, &V::liveRecognizedCharCountChanged },
        { &S::recordingStateChanged, &V::recordingStateChanged },
        { &S::isPreparingRecordingChanged, &V::isPreparingRecordingChanged },
        { &S::statusChanged, &V::statusChanged },
        { &S::elapsedTimeChanged, &V::elapsedTimeChanged },
        { &S::isFinalizingDeliverableChanged, &V::isFinalizingDeliverableChanged },
        { &S::isStructuringChanged, &V::isStructuringChanged },
        { &S::structureStatusTextChanged, &V::structureStatusTextChanged },
        { &S::lockedTextLengthChanged, &V::lockedTextLengthChanged },
        { &S::showMemoryEmergencyAlertChanged, &V::showMemoryEmergencyAlertChanged },
        { &S::lastErrorMessageChanged, &V::lastErrorMessageChanged },
        { &S::showUserMessageAlertChanged, &V::showUserMessageAlertChanged },
        { &S::waveformLevelsChanged, &V::waveformLevelsChanged },
        { &S::suppressAutomaticStopOutputHandlingChanged, &V::suppressAutomaticStopOutputHandlingChanged },
        { &S::lastStructureFeedbackChanged, &V::lastStructureFeedbackChanged },
        { &S::lastRawDeliverableChanged, &V::lastRawDeliverableChanged },
        { &S::pendingStructuredAdviceChanged, &V::pendingStructuredAdviceChanged },
        { &S::structuredAdviceAcceptedChanged, &V::structuredAdviceAcceptedChanged },
        { &S::pendingClipboardDeliveryTextChanged, &V::pendingClipboardDeliveryTextChanged },
    };
    for (const auto& [from, to] : relays)
        connect(m_state, from, this, to);
}

void RecordingViewModel::assertMainThread() const
{
    Q_ASSERT(QThread::currentThread() == thread());
}

std::optional<QString> RecordingViewModel::deviceWaitStatusText() const
{
    if (recordingState() != SessionStatus::waitingForDevice)
        return std::nullopt;
    return localizedLiteral(SettingsL10n::currentAppLanguage(), "麦克风恢复中…", "麥克風恢復中…", "Recovering microphone…");
}

// ---- Start and stop

void RecordingViewModel::showToast(const QString& text, double seconds) const
{
    if (m_operations.presentToast)
        m_operations.presentToast(text, seconds);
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
        return prefix + TrovikError::languagePackMissingText(language);
    case K::speechRecognizerNotAuthorized:
        return prefix + TrovikError::microphoneNotAuthorizedText(language);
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
    const bool restarting = m_operations.isUpdateRestarting && m_operations.isUpdateRestarting();
    const QString updateText = localizedLiteral(language, "正在重启完成升级，请稍候…", "正在重啟完成升級，請稍候…",
        "Restarting to finish update, please wait…");
    if (m_state->isQuitPending()) {
        const bool handoff = m_operations.hasPendingUpdateHandoff && m_operations.hasPendingUpdateHandoff();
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
    QPointer<TrovikRecordingCoordinator> coordinator = m_coordinator;
    if (!coordinator)
        co_return;
    if (m_state->suppressAutomaticStopOutputHandling()
        || (m_state->deliverySessionToken()
            && m_state->automaticDeliveryInFlight(*m_state->deliverySessionToken()))) {
        TROVLOG_INFO(Trovlog::general, "RecordingViewModel: start ignored while prior delivery is still committing");
        showToast(localizedLiteral(language, "识别优化中…", "辨識優化中…", "Refining recognition…"), 2.0);
        co_return;
    }

    m_state->setPendingCloseMainPanelAfterBlockedStart(false);
    TROVLOG_INFO(Trovlog::general, "RecordingViewModel: startRecording requested");
    m_state->setShowUserMessageAlert(false);
    m_state->setLastErrorMessage(std::nullopt);
    if (m_operations.dismissStartFailureSheet)
        m_operations.dismissStartFailureSheet();

    QPointer<RecordingViewModel> self(this);
    auto starting = coordinator->startRecording();
    const Result<void> started = co_await std::move(starting);
    if (!self || started)
        co_return;

    const Error error = started.error();
    TROVLOG_ERROR(Trovlog::general, "Failed to start recording: %s", error.message(AppLanguage::en));
    const TrovikError* trovik = error.as<TrovikError>();
    if (trovik && trovik->kind == TrovikError::Kind::longSessionBlocksShortDictation) {
        m_state->setRecordingState(SessionStatus::idle);
        m_state->setPendingCloseMainPanelAfterBlockedStart(true);
        showToast(userFacingMessage(error), 2.5);
        co_return;
    }
    m_state->setRecordingState(SessionStatus::error);
    m_state->setLastErrorMessage(userFacingMessage(error));
    m_state->setShowUserMessageAlert(false);
    if (m_operations.presentStartFailureSheet)
        m_operations.presentStartFailureSheet(error);
}

QCoro::Task<void> RecordingViewModel::stopRecording()
{
    assertMainThread();
    QPointer<TrovikRecordingCoordinator> coordinator = m_coordinator;
    if (!coordinator)
        co_return;
    TROVLOG_INFO(Trovlog::general, "RecordingViewModel: stopRecording requested");
    auto stopping = coordinator->stopRecording();
    co_await std::move(stopping);
}

} // namespace velmora
