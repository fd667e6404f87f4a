#pragma once

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraTrovik/delivery/AccessibilityWriter.h"
#include "VelmoraTrovik/delivery/DeliveryCommitCoordinator.h"
#include "VelmoraTrovik/delivery/DeliveryCommitLedger.h"
#include "VelmoraTrovik/delivery/ShortDictationNotices.h"
#include "VelmoraTrovik/values/PostDictationAction.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

// Carries a stopped short dictation from its deliverable text to its end: the
// optional AI structure step (awaited before the commit, or run beside it),
// the commit reservation, the paste into the captured target or the
// clipboard-only write, the outcome notice, the journal's terminal record and
// the archive entry. The shortcut's delivery and the panel's both run here;
// they differ only where `Rules` says.
//
// It reaches the dictation through a `Session` of operations per delivery
// and everything else through the `Operations` it is built with. It never
// claims or releases a delivery: the caller holds the claim and the work item
// of the dictation and gives them back once deliver() has returned.
//
// Main thread only. Build it with std::make_shared: a delivery keeps it alive
// until its last step, and each step first asks both `isAlive` operations
// whether its client and its dictation are still there.
class ShortDictationDelivery final : public std::enable_shared_from_this<ShortDictationDelivery> {
public:
    using PasteResult = AccessibilityWriter::PasteResult;
    using TargetContext = AccessibilityWriter::TargetContext;
    using TargetSelection = AccessibilityWriter::PasteTargetSelection;
    using DeliveryGuard = AccessibilityWriter::AutomaticDeliveryGuard;
    using CommitReservation = DeliveryCommitLedger::CommitReservation;
    using Notice = DeliveryNotice;
    // The AI draft of a structure step run beside the delivery: fulfilled
    // once, with nothing when no checked draft came back.
    using StructureDraft = OneShot<std::optional<QString>>;

    // Where the committed text goes.
    enum class Policy { pasteIntoTarget, clipboardOnly };
    enum class ArchiveKind { processed, aiStructured };

    // How the structure step of a structureThenPaste delivery runs beside it.
    enum class StructureStep {
        // A task with its own work item that skips a blank input and
        // announces itself from its input; a paste starts it before resolving
        // the target, a clipboard copy only after the journal.
        taskOfItsOwn,
        // Announced from the deliverable before it starts (for pasteStructured
        // too); starts before the commit inside the delivery's own work item,
        // so a delivery that stops afterwards waits for it.
        partOfDelivery,
    };

    // When the outcome notice of a delivery is shown.
    enum class Confirmation {
        // Before the terminal record, whatever the result.
        beforeJournal,
        // A clipboard-only reason before the terminal record; otherwise the
        // confirmation after it: a raw copy's only for a written clipboard,
        // and none while a structure step runs beside.
        afterJournalWhenWritten,
    };

    // Where the shortcut's delivery and the panel's differ.
    struct Rules {
        // Names the client in log lines.
        const char* logName = "ShortDictationDelivery";
        // A blank deliverable shows "nothing recognised" and journals an
        // empty commit; otherwise it only closes the panel.
        bool journalsNothingRecognised = false;
        StructureStep structureStep = StructureStep::taskOfItsOwn;
        // A clipboard-only structure step reads its input source from the
        // recorded selection itself rather than from the commit's source.
        bool structureInputFromSelection = false;
        Confirmation confirmation = Confirmation::beforeJournal;
        // A refused reservation still closes the panel and presents the step
        // run beside; otherwise the delivery ends where it stands.
        bool finishesWithoutReservation = false;
    };

    struct StructureInput {
        QString source;
        QString text;
    };

    // One run of the AI structure step.
    struct StructureArguments {
        QString from;
        std::optional<QString> inputSource;
        std::optional<QString> sampleDirectory;
        std::optional<QString> requestID;
        std::optional<DeliverySessionToken> token;
        std::optional<DeliveryCommitOwner> owner;
        std::function<void(const QString&)> onValidatedStructure;
    };

    // The dictation being delivered and the settings it is delivered under.
    struct Session {
        // The dictation is still there.
        std::function<bool()> isAlive;
        std::function<QCoro::Task<QString>()> deliverable;
        // The source of the recorded delivery selection, if any.
        std::function<std::optional<QString>()> selectedSource;
        std::function<QCoro::Task<StructureInput>()> structureInput;
        std::function<QCoro::Task<QString>(StructureArguments)> structuredText;
        // The settings a structure step needs are there.
        std::function<bool()> canStructure;
        std::function<std::optional<Notice>(const QString& text)> structureStartNotice;
        std::function<QString(const QString& commitText, const QString& rawText)> structuredResultNotice;
        std::function<bool()> structuredAdviceAccepted;
        std::function<std::optional<QString>()> lastStructureFeedback;
        // Keeps a text that never reached the clipboard for a later copy.
        std::function<void(const QString& text, const PasteResult& result, const DeliverySessionToken& token)>
            retainUndelivered;
        // Opens and closes one item of pending delivery work.
        std::function<QUuid()> beginWork;
        std::function<void(const QUuid&)> endWork;
    };

    // What a delivery reaches outside the dictation.
    // The commit ledger's two calls (DeliveryCommitLedger).
    using ReserveCommit = std::function<std::optional<CommitReservation>(const QString& source,
        const QString& text, const QString& targetKind, const std::optional<QString>& sampleDirectory,
        const std::optional<QString>& requestID)>;
    using FinishCommit = std::function<bool(const CommitReservation& reservation, const QString& outcome,
        const QString& verification, const std::optional<QString>& insertedHash, const JsonObject& details,
        const std::optional<QString>& sampleDirectory, const std::optional<QString>& requestID)>;

    struct Operations {
        // The client that delivers is still there.
        std::function<bool()> isAlive;
        std::function<QCoro::Task<TargetSelection>(std::optional<TargetContext> recordingStart)>
            resolvePasteTarget;
        std::function<QCoro::Task<PasteResult>(
            QString text, std::optional<TargetContext> target, DeliveryGuard guard)>
            paste;
        std::function<QCoro::Task<PasteResult>(QString text, DeliveryGuard guard)> writeToClipboard;
        // The commit ledger: one reservation per dictation, closed once.
        ReserveCommit reserveCommit;
        FinishCommit finishCommit;
        // One event of the sample journal.
        std::function<void(const QString& event, const std::optional<QString>& requestID,
            const std::optional<QString>& sampleDirectory, const JsonObject& payload)>
            emitJournal;
        std::function<JsonObject(const QString& source, const QString& text, const QString& outcome,
            const std::optional<PasteResult>& result)>
            terminalPayload;
        // The short-record archive: appends a delivered text, and later
        // replaces it with the AI draft.
        std::function<void(const QString& text, const QString& entryID, ArchiveKind kind)> archive;
        std::function<void(const QString& text, const QString& entryID)> replaceArchived;
        std::function<void(const QString& text, double seconds)> presentToast;
        std::function<void()> closePanel;
    };

    // A point where a delivery asks whether it may go on.
    struct Stage {
        QString name;
        // False for the check right after the reservation.
        bool afterSuspension = true;
    };

    struct Request {
        Policy policy = Policy::clipboardOnly;
        PostDictationAction action = PostDictationAction::pasteRaw;
        DeliverySessionToken token;
        DeliveryCommitOwner owner = DeliveryCommitOwner::mainPanel;
        std::optional<QString> sampleDirectory;
        std::optional<QString> requestID;
        // The paste policy's target as captured when recording started.
        std::optional<TargetContext> startTarget;
        DeliveryGuard guard;
        // False ends the delivery at once, without a write.
        std::function<bool(const Stage&)> mayContinue;
        Session session;
    };

    // Where a structure step beside a delivery journals, and whose claim it uses.
    struct StructureScope {
        std::optional<QString> sampleDirectory;
        std::optional<QString> requestID;
        std::optional<DeliverySessionToken> token;
        std::optional<DeliveryCommitOwner> owner;
    };

    ShortDictationDelivery(Operations operations, Rules rules);
    ~ShortDictationDelivery();
    ShortDictationDelivery(const ShortDictationDelivery&) = delete;
    ShortDictationDelivery& operator=(const ShortDictationDelivery&) = delete;

    // Delivers one stopped dictation. Never fails outward.
    QCoro::Task<void> deliver(Request request);

    // Starts the structure step beside a delivery and returns at once.
    StructureDraft beginStructureBeside(Session session, StructureScope scope);
    // Waits for the draft in the background, then replaces the archived text
    // with it and shows the step's feedback. Returns at once.
    void presentStructureBeside(Session session, StructureDraft draft, std::optional<QString> archiveEntryID);

    // Closes the reserved commit with its terminal record and, once the
    // journal accepted it, archives the text. Never fails outward.
    void recordTerminal(const QString& source, const QString& text, const QString& outcome,
        const std::optional<PasteResult>& result, const std::optional<CommitReservation>& reservation,
        ArchiveKind archiveKind, const std::optional<QString>& sampleDirectory,
        const std::optional<QString>& requestID);

    // The structure steps and presentations still running.
    const TaskKeeper& backgroundWork() const { return m_background; }

    // "deliverable" when the recorded selection came from the deliverable,
    // else "frozenStreaming".
    static QString sourceLabel(const std::optional<QString>& selectedSource);
    // The structured text unless it is blank.
    static QString committedText(const QString& raw, const QString& structured);

private:
    struct Flow;

    QCoro::Task<void> deliverNonBlank(std::shared_ptr<Flow> flow);
    void deliverNothingRecognised(const Flow& flow);
    std::optional<CommitReservation> reserve(
        const Flow& flow, const QString& source, const QString& text, const QString& targetKind) const;
    bool isGone(const Flow& flow) const;
    bool stopsAt(const Flow& flow, const Stage& stage) const;
    Stage stage(const Flow& flow, const char* pasteName, const char* clipboardName,
        bool afterSuspension = true) const;
    std::optional<Notice> outcomeNotice(const Flow& flow, const PasteResult& result) const;
    void show(const std::optional<Notice>& notice) const;
    void closePanel() const;

    Operations m_ops;
    Rules m_rules;
    TaskKeeper m_background;
};

} // namespace velmora
