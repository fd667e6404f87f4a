#pragma once

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "VelmoraBase/core/LanguageProvider.h"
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

class Clock;
class DeliveryDesktop;

// Carries a stopped short dictation from its deliverable text to its end: the
// optional AI structure step (awaited before the commit, or run beside it),
// the commit reservation, the paste into the captured target or the
// clipboard-only write, the outcome notice, the journal's terminal record and
// the archive entry. The shortcut's delivery and the panel's both run here;
// they differ only where `Rules` says.
//
// The caller reads the dictation first and hands it over as a `Request` of
// plain values; everything else comes through the `Operations` it is built
// with, among them the paste writer, which only this use case runs. It never
// claims or releases a delivery: the caller holds the claim and the work item
// of the dictation and gives them back once deliver() has returned; the
// `Session` only opens and closes the work items of the steps this use case
// leaves running.
//
// Main thread only. Build it with std::make_shared: a delivery keeps it alive
// until its last step, and each step first asks both `isAlive` operations
// whether its client and the work-item keeper are still there.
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

    // Where the steps a delivery leaves running keep their work items, so that
    // quit and update restart wait for them.
    struct Session {
        // The keeper of the work items is still there.
        std::function<bool()> isAlive;
        // Opens and closes one item of pending delivery work.
        std::function<QUuid()> beginWork;
        std::function<void(const QUuid&)> endWork;
    };

    // The moments of a paste the dictation's stage times note. The paste's
    // end is verified only when its check found the text in the target;
    // any other ending (sent unchecked, left on the clipboard, failed) is
    // unverified.
    enum class PasteMilestone { targetResolved, keystrokePosted, verified, unverified };

    // The writer of the committed text. An operation left empty writes
    // nothing and logs that there is no writer.
    struct PasteWriter {
        std::function<QCoro::Task<TargetSelection>(std::optional<TargetContext> recordingStart)>
            resolvePasteTarget;
        std::function<QCoro::Task<PasteResult>(
            QString text, std::optional<TargetContext> target, DeliveryGuard guard)>
            paste;
        std::function<QCoro::Task<PasteResult>(QString text, DeliveryGuard guard)> writeToClipboard;

        // The three operations over `writer`, which must outlive them; an
        // operation already given stays.
        PasteWriter completedBy(AccessibilityWriter* writer) const;
        // A clipboard-only write through a new writer over `desktop` for
        // every write; the clock must outlive every write.
        static std::function<QCoro::Task<PasteResult>(QString text, DeliveryGuard guard)> clipboardWriterOver(
            std::shared_ptr<DeliveryDesktop> desktop, Clock& clock);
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
        std::function<bool()> isAlive {};
        PasteWriter writer {};
        // Told of each moment of a paste as it passes.
        std::function<void(PasteMilestone)> notePasteMilestone {};
        // The commit ledger: one reservation per dictation, closed once.
        ReserveCommit reserveCommit {};
        FinishCommit finishCommit {};
        // One event of the sample journal.
        std::function<void(const QString& event, const std::optional<QString>& requestID,
            const std::optional<QString>& sampleDirectory, const JsonObject& payload)>
            emitJournal {};
        std::function<JsonObject(const QString& source, const QString& text, const QString& outcome,
            const std::optional<PasteResult>& result)>
            terminalPayload {};
        // The short-record archive: appends a delivered text, and later
        // replaces it with the AI draft.
        std::function<void(const QString& text, const QString& entryID, ArchiveKind kind)> archive {};
        std::function<void(const QString& text, const QString& entryID)> replaceArchived {};
        std::function<void(const QString& text, double seconds)> presentToast {};
        std::function<void()> closePanel {};
        // The interface language of the notices, asked each time one is
        // made; required.
        LanguageProvider interfaceLanguage;

        // The AI structure step, and whether the settings it needs are there.
        std::function<QCoro::Task<QString>(StructureArguments)> structuredText {};
        std::function<bool()> canStructure {};
        // The notices of the step: when it starts on a text, and after a
        // structured delivery.
        std::function<std::optional<Notice>(const QString& text)> structureStartNotice {};
        std::function<QString(const QString& commitText, const QString& rawText)> structuredResultNotice {};
        // What the step left in the dictation's state.
        std::function<bool()> structuredAdviceAccepted {};
        std::function<std::optional<QString>()> lastStructureFeedback {};
        // Keeps a text that never reached the clipboard for a later copy.
        std::function<void(const QString& text, const PasteResult& result, const DeliverySessionToken& token)>
            retainUndelivered {};
    };

    // A point where a delivery asks whether it may go on.
    struct Stage {
        QString name;
        // False for the check right after the reservation.
        bool afterSuspension = true;
    };

    struct Request {
        // The dictation's text as read for delivery, and the source of the
        // recorded delivery selection, if any.
        QString deliverable;
        std::optional<QString> selectedSource;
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
        // Whether, once mayContinue said no, nobody else will deliver the
        // dictation (its delivery session ended: a newer start took the
        // shortcut, or its capture was reset). The recognised words are then
        // kept in the short-record archive instead, however long a step
        // before waited. Empty: another owner may still deliver them.
        std::function<bool()> abandoned {};
        // Reads the input of a structure step run beside the delivery; read
        // only when one runs, since it may wait for the final recognition.
        std::function<QCoro::Task<StructureInput>()> structureInput;
        Session session;
    };

    // Where a structure step beside a delivery journals, and whose claim it uses.
    struct StructureScope {
        std::optional<QString> sampleDirectory;
        std::optional<QString> requestID;
        std::optional<DeliverySessionToken> token;
        std::optional<DeliveryCommitOwner> owner;
        // Reads the step's input when it starts.
        std::function<QCoro::Task<StructureInput>()> input;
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
    QCoro::Task<TargetSelection> resolveTarget(std::optional<TargetContext> recordingStart) const;
    QCoro::Task<PasteResult> paste(QString text, std::optional<TargetContext> target, DeliveryGuard guard) const;
    QCoro::Task<PasteResult> writeToClipboard(QString text, DeliveryGuard guard) const;
    void note(PasteMilestone milestone) const;
    QCoro::Task<QString> structuredText(StructureArguments arguments) const;
    std::optional<Notice> structureStartNotice(const QString& text) const;
    QString structuredResultNotice(const QString& commitText, const QString& rawText) const;
    bool structuredAdviceAccepted() const;
    void deliverNothingRecognised(const Flow& flow);
    std::optional<CommitReservation> reserve(
        const Flow& flow, const QString& source, const QString& text, const QString& targetKind) const;
    bool isGone(const Flow& flow) const;
    bool stopsAt(const Flow& flow, const Stage& stage) const;
    // stopsAt, keeping the words of an abandoned dictation in the archive
    // (Request::abandoned) before its delivery stands down.
    bool standsDownAt(const Flow& flow, const Stage& stage);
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
