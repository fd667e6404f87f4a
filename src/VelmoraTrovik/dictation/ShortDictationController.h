#pragma once

#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/delivery/AccessibilityWriter.h"
#include "VelmoraTrovik/delivery/ShortDictationDelivery.h"
#include "VelmoraTrovik/dictation/RecordingSessionState.h"
#include "VelmoraTrovik/dictation/ShortDictationDeliveryDependencies.h"
#include "VelmoraTrovik/hotkeys/RecordingShortcutTarget.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class ProductSessionLease;
class TrovikRecordingCoordinator;

// One short dictation driven by the recording shortcut: the start (the
// paste target, the panel, the recording), the hand-over of the stop and
// the delivery of what was said. The hotkey service decides when; this
// decides what happens to the dictation.
//
// Lives on the main thread.
class ShortDictationController final : public RecordingShortcutTarget {
    Q_OBJECT

public:
    using DeliveryDependencies = ShortDictationDeliveryDependencies;

    struct Dependencies {
        // Times the hand-over waits; required.
        Clock* clock = nullptr;
        // The dictation the shortcut starts, stops and delivers, and its
        // published state; both held weakly. Without them there is no
        // dictation to drive.
        TrovikRecordingCoordinator* coordinator = nullptr;
        const RecordingSessionState* state = nullptr;
        // The interface's start and stop commands, with the start's refusals
        // and its failure sheet; absent, nothing starts or stops.
        std::function<QCoro::Task<void>()> startRecording {};
        std::function<QCoro::Task<void>()> stopRecording {};
        // Shows the dictation panel without activating the application,
        // beside the target window when its bounds are known; and closes it.
        std::function<void(std::optional<QRect> targetWindowBounds)> showPanel {};
        std::function<void()> closePanel {};
        // Shows one short notice (text, seconds) on the screen.
        std::function<void(const QString& text, double seconds)> presentToast {};
        // The interface language of notices and archived records, asked each
        // time one is made; required.
        LanguageProvider interfaceLanguage;
        // Whether the application restarts for an update, and whether a
        // quit in progress hands over to one; the busy notice names it.
        std::function<bool()> isUpdateRestarting {};
        std::function<bool()> hasPendingUpdateHandoff {};
        // Captures the paste target when a recording starts; must outlive
        // the controller.
        AccessibilityWriter* accessibilityWriter = nullptr;
        // True while a long session holds the microphone; absent means no
        // long session can be running.
        std::function<bool()> longSessionActivityProvider {};
        // The product's session lease; must outlive the controller. Without
        // one no long session can hold the microphone.
        ProductSessionLease* lease = nullptr;
        // What the delivery of a shortcut-stopped dictation reaches.
        DeliveryDependencies delivery {};
    };

    explicit ShortDictationController(Dependencies dependencies, QObject* parent = nullptr);
    ~ShortDictationController() override;

    // ---- the dictation as the shortcut sees it ----
    bool isRecording() const override;
    bool isIdle() const override;
    bool isWaitingForDevice() const override;
    // A shortcut stop of the previous dictation is still being delivered.
    bool isDeliveringPreviousStop() const override;
    bool stopWaitingForCleanUp() override;

    // ---- start ----
    // Refuses a start while the application quits or restarts for an
    // update, with the busy notice.
    bool refuseStartWhileQuitting() override;
    // Refuses a start while a long session holds the microphone, with its
    // notice; a lease left behind by a long session that no longer runs is
    // taken back instead.
    bool refuseStartForLongSession() override;
    // Captures the target, shows the panel and starts the recording; true
    // when it records. Closes the panel again after a refused start.
    QCoro::Task<bool> startRecording() override;
    // The panel or the usage guide is about to start a recording itself.
    void captureTargetForExternalRecordingStart();
    // Stops a start still waiting for a microphone; the start then fails.
    QCoro::Task<void> cancelStartWaitingForMicrophone() override;
    // The notice shown while the application quits or restarts for an update.
    void presentQuitOrUpdateBusyToast();

    // ---- stop hand-over ----
    // Sets the panel's own stop handling aside, stops and delivers.
    // `afterStopLog` is logged between the stop and the delivery.
    QCoro::Task<void> handOverStop(const char* afterStopLog = nullptr) override;
    // Claims the commit of the stopping dictation for the shortcut; nothing
    // when there is no token or another owner holds it. Call before the stop.
    std::optional<DeliverySessionToken> claimHotKeyDelivery();
    // Delivers the stopped dictation. Await after the stop. Never fails
    // outward.
    QCoro::Task<void> finishHotKeyFlow(std::optional<DeliverySessionToken> claimedToken);

    // ---- the target and the flow generation ----
    // Advanced by every shortcut start and every capture of a start made
    // elsewhere; a finishing flow that sees another value stands down.
    quint64 hotKeyDeliveryGeneration() const { return m_hotKeyDeliveryGeneration; }
    quint64 advanceHotKeyDeliveryGeneration();
    // The editable target captured when the current recording started.
    const std::optional<AccessibilityWriter::TargetContext>& hotKeyTargetContext() const
    {
        return m_hotKeyTargetContext;
    }
    void setHotKeyTargetContext(std::optional<AccessibilityWriter::TargetContext> target);
    void forgetShortcutTarget() override { setHotKeyTargetContext(std::nullopt); }

    // ---- delivery ----
    // The AI draft of a structure step run beside the delivery; fulfilled
    // once, with nothing when no checked draft came back.
    using StructureAdvice = ShortDictationDelivery::StructureDraft;

    const DeliveryDependencies& deliveryDependencies() const { return m_delivery; }
    // The structure work a delivery leaves running in the background.
    const TaskKeeper& deliveryWork() const { return m_deliveryUseCase->backgroundWork(); }

    // The notice after a structured delivery, in `language`.
    static QString pasteStructuredResultToast(const QString& commitText, const QString& rawText,
        const RecordingSessionState& state, AppLanguage language);
    // The same from the step's last feedback and whether its result was committed.
    static QString pasteStructuredResultToast(const QString& commitText, const QString& rawText,
        const std::optional<QString>& lastStructureFeedback, bool structuredAdviceAccepted, AppLanguage language);

    // Starts the structure step beside a raw delivery and returns at once.
    StructureAdvice beginParallelStructureAdvice(const QString& frozenStreaming,
        const std::optional<RecordingSessionState::DeliveryObservationContext>& observation,
        const std::optional<QString>& sampleDirectory, const std::optional<QString>& deliveryRequestID,
        std::optional<DeliverySessionToken> deliveryToken, std::optional<DeliveryCommitOwner> deliveryOwner);
    // Waits for the draft in the background, then replaces the archived text
    // with it and shows the step's feedback. Returns at once.
    void presentParallelStructureResult(StructureAdvice advice, const std::optional<QString>& archiveEntryID);

    // Closes the journalled commit of a delivery with its terminal record and,
    // once the journal accepted it, archives the text. Never fails outward.
    void emitCommitTerminal(const QString& source, const QString& text, const QString& outcome,
        const std::optional<AccessibilityWriter::PasteResult>& pasteResult,
        const std::optional<DeliveryCommitLedger::CommitReservation>& reservation,
        ShortRecordArchive::TextKind archiveTextKind, const std::optional<QString>& sampleDirectory,
        const std::optional<QString>& deliveryRequestID);

private:
    struct DeliveryFlow;

    void presentToast(const QString& text, double seconds);
    // Notes a stage of the stop under way in the dictation's stage times.
    void noteStage(DictationStage stage);
    // Logs and journals the stage times of a finished shortcut stop.
    void reportStageTimes(const std::optional<QString>& sampleDirectory);

    // The delivery use case over this controller's writer, ledger, archive,
    // notice and panel, and over the dictation's coordinator; each delivery
    // brings the dictation's text.
    std::shared_ptr<ShortDictationDelivery> makeDeliveryUseCase();
    QCoro::Task<void> deliverStoppedDictation(std::shared_ptr<DeliveryFlow> flow);
    void emitDeliveryJournal(const QString& event, const std::optional<QString>& requestID,
        const std::optional<QString>& sampleDirectory, const JsonObject& payload);
    // Run, in this order, after every suspension of a flow; either one ends it.
    bool isFlowSuperseded(const DeliveryFlow& flow, const QString& stage);
    bool canStillDeliver(const DeliveryFlow& flow, const QString& stage);
    bool flowStopsAt(const DeliveryFlow& flow, const QString& stage);
    void showDeliveryToast(const QString& text, double seconds);
    void closeDeliveryPanel();

    Dependencies m_deps;
    Clock& m_clock;
    QPointer<TrovikRecordingCoordinator> m_coordinator;
    QPointer<const RecordingSessionState> m_state;
    DeliveryDependencies m_delivery;
    std::shared_ptr<ShortDictationDelivery> m_deliveryUseCase;
    quint64 m_hotKeyDeliveryGeneration = 0;
    std::optional<AccessibilityWriter::TargetContext> m_hotKeyTargetContext;
};

} // namespace velmora
