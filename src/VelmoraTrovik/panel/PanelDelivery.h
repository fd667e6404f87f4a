#pragma once

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraTrovik/audio/SessionStatus.h"
#include "VelmoraTrovik/delivery/AccessibilityWriter.h"
#include "VelmoraTrovik/delivery/DeliveryCommitCoordinator.h"
#include "VelmoraTrovik/delivery/DeliveryCommitLedger.h"
#include "VelmoraTrovik/delivery/ShortDictationDelivery.h"
#include "VelmoraTrovik/dictation/RecordingSessionState.h"
#include "VelmoraTrovik/records/short/ShortRecordArchive.h"
#include "VelmoraTrovik/values/PostDictationAction.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class Clock;
class DeliveryDesktop;
class StructurePipeline;
class TrovikRecordingCoordinator;

// The panel's side of a finished dictation. When the dictation the panel
// shows stops and nobody else holds its commit, the text goes to the
// clipboard only (never a paste keystroke), optionally rewritten by the AI
// structure step first or after, is journaled once, archived, confirmed with
// a toast, and the panel closes. The delivery itself is ShortDictationDelivery
// with the clipboard-only policy; this object admits the stop, holds the
// claim and the work item, and binds the delivery's operations.
//
// Double delivery is kept out three ways: the commit coordinator admits one
// owner per delivery session, every suspension is followed by asking it again
// (and the clipboard write asks it too), and the sample journal reserves one
// commit per dictation.
//
// Main thread only. The delivery tasks outlive a hidden panel; each re-checks
// this object and the dictation's coordinator after every suspension.
class PanelDelivery final : public QObject {
    Q_OBJECT

public:
    using ObservationContext = RecordingSessionState::DeliveryObservationContext;
    using StructureInput = RecordingSessionState::StructureInputSnapshot;
    using PasteResult = AccessibilityWriter::PasteResult;
    using DeliveryGuard = AccessibilityWriter::AutomaticDeliveryGuard;
    using CommitReservation = DeliveryCommitLedger::CommitReservation;

    // One run of the AI structure step.
    using StructureArguments = ShortDictationDelivery::StructureArguments;

    // Everything the delivery reaches outside the panel. Any operation left
    // empty falls back to the one named beside it.
    struct Operations {
        // TrovikRecordingCoordinator::deliverableForExport.
        std::function<QCoro::Task<QString>(std::optional<ObservationContext>, QString frozenStreaming)>
            deliverable {};
        // TrovikRecordingCoordinator::structureInputForExport.
        std::function<QCoro::Task<StructureInput>(std::optional<ObservationContext>, QString frozenStreaming)>
            structureInput {};
        // TrovikRecordingCoordinator::structuredTextForExport over a pipeline
        // from makeStructurePipeline.
        std::function<QCoro::Task<QString>(StructureArguments)> structuredText {};
        // A fresh structure pipeline for one request; required for a request
        // that is structured.
        std::function<std::shared_ptr<StructurePipeline>()> makeStructurePipeline {};
        // Writes to the general pasteboard only, through a new writer each
        // time; see clipboardWriterOver(). Without one the write fails.
        std::function<QCoro::Task<PasteResult>(QString text, DeliveryGuard guard)> writeToClipboard {};
        // The hotkey service's toast (text, seconds).
        std::function<void(const QString& text, double seconds)> presentToast {};
        // The journal payload of a finished commit.
        std::function<JsonObject(
            const QString& source, const QString& text, const QString& outcome, const PasteResult& result)>
            terminalPayload {};
        // The toast after a structured delivery.
        std::function<QString(const QString& commitText, const QString& rawText)> structuredResultToast {};
        // The delivery commit ledger; without it nothing is committed.
        ShortDictationDelivery::ReserveCommit reserveCommit {};
        ShortDictationDelivery::FinishCommit finishCommit {};
        // Closes the panel window (WindowRouter::closeMainWindow).
        std::function<void()> closeMainWindow {};
        DeliveryCommitCoordinator* commits = nullptr; // the state's when null
        // Where delivered dictations are archived; without it nothing is.
        ShortRecordOutbox* shortRecordOutbox = nullptr;
        // The clock of the panel's timers; required.
        Clock* clock = nullptr;
        // The interface language of toasts and archived records, asked each
        // time one is made; required.
        LanguageProvider language;
    };

    // A toast: text and seconds.
    using Toast = DeliveryNotice;

    // Delivers the dictations `coordinator` runs and `state` publishes. The
    // state and the settings must outlive this object; the coordinator is
    // held weakly.
    PanelDelivery(TrovikRecordingCoordinator& coordinator, const RecordingSessionState& state,
        AppSettings& settings, Operations operations, QObject* parent = nullptr);
    ~PanelDelivery() override;

    // The clipboard write of production: a new AccessibilityWriter over the
    // desktop for every delivery. The clock must outlive every write.
    static std::function<QCoro::Task<PasteResult>(QString, DeliveryGuard)> clipboardWriterOver(
        std::shared_ptr<DeliveryDesktop> desktop, Clock& clock);

    // Handles a new recording state: starts the delivery of a dictation that
    // has just stopped. Returns at once.
    void handleCompletedRecordingIfNeeded(SessionStatus status);
    // A new dictation became active: its stop will be handled again.
    void resetForNewSession() { m_didAutoDismissForCurrentSession = false; }
    bool didAutoDismissForCurrentSession() const { return m_didAutoDismissForCurrentSession; }

    // The guarded clipboard write of one delivery.
    QCoro::Task<PasteResult> writeAutomaticClipboard(
        QString text, DeliverySessionToken token, bool allowWhenAutoCopyDisabled);

    // ---- The rules, as pure functions

    // The context's action, else the stored one; anything unknown is pasteRaw.
    static PostDictationAction postDictationAction(
        const std::optional<ObservationContext>& context, const QString& storedAction);
    // "deliverable" when the recorded selection came from the deliverable,
    // else "frozenStreaming".
    static QString sourceLabel(const std::optional<RecordingSessionState::DeliverySelectionSnapshot>& selection);
    // The toast shown when the structure step starts, if any.
    static std::optional<Toast> structureStartToast(const QString& deliverable, const AppSettings& settings);
    // The confirmation of a raw delivery, if any.
    static std::optional<Toast> rawConfirmationToast(const PasteResult& result, AppLanguage language);

    // Seconds between a refused claim and the panel closing.
    static constexpr double kRefusedClaimCloseDelay = 0.12;
    static constexpr double kToastSeconds = 2;

private:
    struct Job;

    std::shared_ptr<ShortDictationDelivery> makeDeliveryUseCase();
    ShortDictationDelivery::Request requestFor(const Job& job, QString deliverable);
    DeliveryGuard guardFor(const DeliverySessionToken& token, bool allowWhenAutoCopyDisabled);
    static QCoro::Task<void> runDelivery(QPointer<PanelDelivery> self, std::shared_ptr<Job> job);

    void closePanelUnlessAlert();
    bool canDeliver(const DeliverySessionToken& token) const;
    void showToast(const QString& text, double seconds) const;
    DeliveryCommitCoordinator& commits() const;
    Clock& clock() const;

    QPointer<TrovikRecordingCoordinator> m_coordinator;
    QPointer<const RecordingSessionState> m_state;
    AppSettings& m_settings;
    Operations m_ops;
    std::shared_ptr<ShortDictationDelivery> m_delivery;
    bool m_didAutoDismissForCurrentSession = false;
};

} // namespace velmora
