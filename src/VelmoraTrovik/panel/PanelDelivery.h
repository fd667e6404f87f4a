#pragma once

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/delivery/AccessibilityWriter.h"
#include "VelmoraTrovik/delivery/DeliveryCommitCoordinator.h"
#include "VelmoraTrovik/delivery/DeliveryCommitLedger.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "VelmoraTrovik/audio/SessionStatus.h"
#include "VelmoraTrovik/values/PostDictationAction.h"
#include "VelmoraTrovik/records/short/ShortRecordArchive.h"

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

// The panel's side of a finished dictation. When the dictation the panel
// shows stops and nobody else holds its commit, the text goes to the
// clipboard only (never a paste keystroke), optionally rewritten by the AI
// structure step first or after, is journaled once, archived, confirmed with
// a toast, and the panel closes.
//
// Double delivery is kept out three ways: the commit coordinator admits one
// owner per delivery session, every suspension is followed by asking it again
// (and the clipboard write asks it too), and the sample journal reserves one
// commit per dictation.
//
// Main thread only. The delivery tasks outlive a hidden panel; each re-checks
// this object and the view model after every suspension.
class PanelDelivery final : public QObject {
    Q_OBJECT

public:
    using ObservationContext = RecordingViewModel::DeliveryObservationContext;
    using StructureInput = RecordingViewModel::StructureInputSnapshot;
    using PasteResult = AccessibilityWriter::PasteResult;
    using DeliveryGuard = AccessibilityWriter::AutomaticDeliveryGuard;
    using CommitReservation = DeliveryCommitLedger::CommitReservation;

    // One run of the AI structure step.
    struct StructureArguments {
        QString from;
        std::optional<QString> inputSource;
        std::optional<QString> sampleDirectory;
        std::optional<QString> requestID;
        DeliverySessionToken token;
        std::function<void(const QString&)> onValidatedStructure;
    };

    // Everything the delivery reaches outside the panel. Any operation left
    // empty falls back to the one named beside it.
    struct Operations {
        // RecordingViewModel::deliverableForExport.
        std::function<QCoro::Task<QString>(std::optional<ObservationContext>, QString frozenStreaming)>
            deliverable;
        // RecordingViewModel::finalDeliverableForStructure.
        std::function<QCoro::Task<StructureInput>(std::optional<ObservationContext>, QString frozenStreaming)>
            structureInput;
        // RecordingViewModel::structuredTextForExport over the default pipeline.
        std::function<QCoro::Task<QString>(StructureArguments)> structuredText;
        // Writes to the general pasteboard only, through a new writer each
        // time; see clipboardWriterOver(). Without one the write fails.
        std::function<QCoro::Task<PasteResult>(QString text, DeliveryGuard guard)> writeToClipboard;
        // The hotkey service's toast (text, seconds).
        std::function<void(const QString& text, double seconds)> presentToast;
        // The journal payload of a finished commit.
        std::function<JsonObject(
            const QString& source, const QString& text, const QString& outcome, const PasteResult& result)>
            terminalPayload;
        // The toast after a structured delivery.
        std::function<QString(const QString& commitText, const QString& rawText)> structuredResultToast;
        // The delivery commit ledger; without it nothing is committed.
        std::function<std::optional<CommitReservation>(const QString& source, const QString& text,
            const QString& targetKind, const std::optional<QString>& sampleDirectory,
            const std::optional<QString>& requestID)>
            reserveCommit;
        std::function<bool(const CommitReservation& reservation, const QString& outcome,
            const QString& verification, const std::optional<QString>& insertedHash,
            const JsonObject& details, const std::optional<QString>& sampleDirectory,
            const std::optional<QString>& requestID)>
            finishCommit;
        // Closes the panel window (WindowRouter::closeMainWindow).
        std::function<void()> closeMainWindow;
        DeliveryCommitCoordinator* commits = nullptr; // the view model's when null
        // Where delivered dictations are archived; without it nothing is.
        ShortRecordOutbox* shortRecordOutbox = nullptr;
        Clock* clock = nullptr; // the system clock when null
    };

    // A toast: text and seconds.
    struct Toast {
        QString text;
        double seconds = 0;
        bool operator==(const Toast&) const = default;
    };

    // The view model and the settings must outlive this object.
    PanelDelivery(RecordingViewModel& viewModel, AppSettings& settings, Operations operations,
        QObject* parent = nullptr);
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
    static QString sourceLabel(const std::optional<RecordingViewModel::DeliverySelectionSnapshot>& selection);
    // The toast shown when the structure step starts, if any.
    static std::optional<Toast> structureStartToast(const QString& deliverable, const AppSettings& settings);
    // The confirmation of a raw delivery, if any.
    static std::optional<Toast> rawConfirmationToast(const PasteResult& result, AppLanguage language);

    // Seconds between a refused claim and the panel closing.
    static constexpr double kRefusedClaimCloseDelay = 0.12;
    static constexpr double kToastSeconds = 2;

private:
    struct Job;

    static QCoro::Task<void> runDelivery(QPointer<PanelDelivery> self, std::shared_ptr<Job> job);
    static QCoro::Task<void> rawDelivery(
        QPointer<PanelDelivery> self, std::shared_ptr<Job> job, QString deliverable);
    static QCoro::Task<void> structuredDelivery(
        QPointer<PanelDelivery> self, std::shared_ptr<Job> job, QString deliverable);
    static QCoro::Task<void> structureThenPasteDelivery(
        QPointer<PanelDelivery> self, std::shared_ptr<Job> job, QString deliverable);
    // Journal, write, archive and confirm one commit text; gives the
    // reservation (none when the journal refused) and the write's result.
    static QCoro::Task<std::pair<std::optional<CommitReservation>, std::optional<PasteResult>>> commit(
        QPointer<PanelDelivery> self, std::shared_ptr<Job> job, QString text, bool allowWhenAutoCopyDisabled);
    static QCoro::Task<void> structureFollowUp(QPointer<PanelDelivery> self, QUuid workID,
        std::optional<CommitReservation> reservation, OneShot<std::optional<QString>> structureValue);

    void closingSteps(const Job& job, bool closePanel);
    void stopWithoutDelivery(const Job& job);
    static void abandon(const Job& job);
    void closePanelUnlessAlert();
    bool canDeliver(const DeliverySessionToken& token) const;
    void showToast(const QString& text, double seconds) const;
    void showStructureStartToast(const QString& deliverable) const;
    JsonObject terminalPayload(
        const QString& source, const QString& text, const QString& outcome, const PasteResult& result) const;
    QString structuredResultToast(const QString& commitText, const QString& rawText) const;
    DeliveryCommitCoordinator& commits() const;
    Clock& clock() const;

    QPointer<RecordingViewModel> m_viewModel;
    AppSettings& m_settings;
    Operations m_ops;
    bool m_didAutoDismissForCurrentSession = false;
};

} // namespace velmora
