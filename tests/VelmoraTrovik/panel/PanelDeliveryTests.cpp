/*
 * Runs PanelDelivery from a stopped dictation to the closed panel and checks what is claimed,
 * reserved, written, journaled, archived and shown on the way. DeliveryRig uses a real view model
 * and arbiter, and replaces the delivery's outside operations with lambdas that record their
 * arguments and return scripted results. A test scripts the rig first, then calls recordAndStop()
 * and settle(), because the lambdas read the script when the delivery calls them. Gates hold a
 * coroutine at a chosen step, so that a new dictation, a lost claim or the end of the panel can
 * fall in the middle of a delivery. In the normal path the text is reserved before it is written,
 * the result is journaled, and the archive entry follows only if the journal accepts it.
 */
#include "VelmoraTrovik/panel/PanelDelivery.h"

#include "VelmoraTrovik/dictation/RecordingViewModelFixture.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/records/short/ShortRecordArchive.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::ViewModelHarness;
using PasteResult = AccessibilityWriter::PasteResult;
using PasteStatus = AccessibilityWriter::PasteStatus;
using Reason = AccessibilityWriter::ClipboardOnlyReason;
using Kind = ShortRecordArchive::TextKind;
using Context = RecordingViewModel::DeliveryObservationContext;

const QString kCopied = QStringLiteral("Copied to clipboard — Ctrl+V to paste");

// Every entry the archive was asked to write.
class RecordingOutbox final : public ShortRecordOutbox {
public:
    struct Entry {
        QString op;
        QString text;
        QString entryID;
        Kind kind;
    };
    // Appends and replaces share one list, so an index also tells the order in which they were
    // requested.
    std::vector<Entry> entries;

    void enqueueAppend(
        const QString& text, const QString& entryID, const QDateTime&, AppLanguage, Kind kind, const QTimeZone&) override
    {
        // The date, language and time zone are dropped; the tests compare only the operation,
        // text, entry and kind.
        entries.push_back({ QStringLiteral("append"), text, entryID, kind });
    }
    void enqueueReplace(const QString& text, const QString& entryID, Kind kind) override
    {
        entries.push_back({ QStringLiteral("replace"), text, entryID, kind });
    }
};

// With no arguments this is a successful clipboard write. Giving a reason also sets the failure
// stage, and that stage is pasteboardChanged whichever reason is passed.
PasteResult written(
    PasteStatus status = PasteStatus::clipboardWritten, std::optional<Reason> reason = std::nullopt)
{
    PasteResult result;
    result.status = status;
    result.clipboardOnlyReason = reason;
    if (reason)
        result.failureStage = AccessibilityWriter::PasteFailureStage::pasteboardChanged;
    return result;
}

// Both parameters are taken by value because the coroutine may stay suspended long after the
// caller's temporaries are gone. Copies of a gate share their state: fulfilling the rig's gate
// resumes a task waiting on this copy.
QCoro::Task<QString> afterGate(OneShot<std::monostate> gate, QString text)
{
    co_await gate.wait();
    co_return text;
}

// Awaits nothing, so the caller gets its result without waiting on a gate.
QCoro::Task<PasteResult> readyResult(PasteResult result)
{
    co_return result;
}

// The same text fills both text fields, so the structure step starts from exactly the deliverable.
QCoro::Task<RecordingViewModel::StructureInputSnapshot> readyInput(QString text)
{
    co_return RecordingViewModel::StructureInputSnapshot { QStringLiteral("deliverable"), text, text,
        std::nullopt };
}

// A stopped dictation over a real view model with a private commit arbiter,
// fake journal, writer, toasts, archive and window.
struct DeliveryRig {
    struct Toast {
        QString text;
        double seconds;
        bool operator==(const Toast&) const = default;
    };
    struct Write {
        QString text;
        // The guard's answer at the moment of the call, stored because it can change later when
        // the claim is lost.
        bool permitted;
        std::optional<qint64> baseline;
    };
    struct Finish {
        QString outcome;
        QString verification;
        std::optional<QString> insertedHash;
    };

    // The harness, settings and outbox are declared before the delivery, which keeps pointers and
    // references to them.
    ViewModelHarness harness;
    AppSettings settings;
    RecordingOutbox outbox;
    std::vector<Toast> toasts;
    std::vector<Write> writes;
    std::vector<Finish> finishes;
    std::vector<QString> reservedTexts;
    int closes = 0;
    int structureCalls = 0;

    // Scripted behaviour.
    QString deliverable = QStringLiteral("hello world");
    // Left empty, the deliverable is ready at once. A test that wants to hold the task has to set
    // the gate before recordAndStop().
    std::optional<OneShot<std::monostate>> deliverableGate;
    QString structured = QStringLiteral("structured text");
    // When false, the structure step hands back its input and reports no validated text.
    bool structureValidates = true;
    std::optional<OneShot<std::monostate>> structureGate;
    PasteResult writeResult = written();
    bool reservationAvailable = true;
    bool finishAccepted = true;
    // Filled by recordAndStop(), or by the test itself when it takes the claim by hand.
    DeliverySessionToken token;
    // The interface language the delivery asks for.
    AppLanguage language = AppLanguage::en;

    std::unique_ptr<PanelDelivery> delivery;

    // The action is the stored setting string. With ownTerminalPayload the fake payload is left
    // out, so PanelDelivery builds the terminal record from the paste result itself.
    explicit DeliveryRig(const QString& action = QStringLiteral("pasteRaw"), bool ownTerminalPayload = false)
    {
        (void)UserDefaults::standard().remove(QStringLiteral("shortRecordArchiveEnabled"));
        (void)UserDefaults::standard().set(QStringLiteral("appLanguage"), QStringLiteral("en"));
        // Fixed values for all the settings the delivery reads, so no stored default can change a
        // result. The threshold of 0 makes even short texts show the start toast.
        settings.setPostDictationActionStorage(action);
        settings.setAutoCopyOnExport(false);
        settings.setStructureSkipBelowChars(0);
        settings.setStructureProviderStorage(QStringLiteral("cloud"));
        settings.setStructureCloudTimeoutSeconds(90);
        settings.setStructureTimeoutSeconds(20);
        settings.setStructureModeId(QStringLiteral("clean_transcript"));

        PanelDelivery::Operations ops { .language = [this] { return language; } };
        // Both branches go through afterGate(), so a held and an unheld delivery run the same
        // coroutine and differ only in whether the gate is already open.
        ops.deliverable = [this](std::optional<Context>, QString) {
            if (deliverableGate)
                return afterGate(*deliverableGate, deliverable);
            return afterGate(opened(), deliverable);
        };
        ops.structureInput = [this](std::optional<Context>, QString) { return readyInput(deliverable); };
        ops.structuredText = [this](PanelDelivery::StructureArguments arguments) {
            ++structureCalls;
            // The validated text is reported before the gate is awaited. A test holding the gate
            // can therefore tell a replacement made at the callback from one made when the step
            // ends.
            if (structureValidates && arguments.onValidatedStructure)
                arguments.onValidatedStructure(structured);
            const QString value = structureValidates ? structured : arguments.from;
            return afterGate(structureGate ? *structureGate : opened(), value);
        };
        ops.writeToClipboard = [this](QString text, AccessibilityWriter::AutomaticDeliveryGuard guard) {
            // Records the call even when the guard refuses, and returns the scripted result either
            // way. The size of writes therefore counts attempts; whether an attempt was allowed is
            // in permitted.
            writes.push_back({ text, guard.permitsWrite(), guard.clipboardBaseline });
            return readyResult(writeResult);
        };
        ops.presentToast = [this](const QString& text, double seconds) {
            toasts.push_back({ text, seconds });
        };
        ops.structuredResultToast = [](const QString& commitText, const QString& rawText) {
            // Says "raw" when the committed text equals the deliverable, which makes a fallback
            // visible in the toast list.
            return QStringLiteral("structured toast: ")
                + (commitText == rawText ? QStringLiteral("raw") : commitText);
        };
        if (!ownTerminalPayload)
            ops.terminalPayload
                = [](const QString& source, const QString&, const QString& outcome, const PasteResult&) {
                      JsonObject payload;
                      payload.insert(QStringLiteral("source"), source);
                      payload.insert(QStringLiteral("outcome"), outcome);
                      payload.insert(QStringLiteral("verification"), QStringLiteral("clipboardReadback"));
                      return payload;
                  };
        ops.reserveCommit
            = [this](const QString& source, const QString& text, const QString& targetKind,
                  const std::optional<QString>&,
                  const std::optional<QString>&) -> std::optional<PanelDelivery::CommitReservation> {
            // Recorded before the refusal below, so a test can tell a reservation that was refused
            // from one that was never requested.
            reservedTexts.push_back(text);
            // Only the clipboard target gets a reservation, so each delivery that reaches the
            // writer has also shown that it asked for that target.
            if (!reservationAvailable || targetKind != QStringLiteral("clipboard"))
                return std::nullopt;
            // The second value, "session-key", comes back as the entryID of the archive entries.
            return PanelDelivery::CommitReservation { QStringLiteral("R1"), QStringLiteral("session-key"),
                source, targetKind, QStringLiteral("hash") };
        };
        ops.finishCommit
            = [this](const PanelDelivery::CommitReservation&, const QString& outcome,
                  const QString& verification, const std::optional<QString>& insertedHash, const JsonObject&,
                  const std::optional<QString>&, const std::optional<QString>&) {
                  finishes.push_back({ outcome, verification, insertedHash });
                  // False plays a journal that refuses the terminal record.
                  return finishAccepted;
              };
        ops.closeMainWindow = [this] { ++closes; };
        // The arbiter, outbox and clock are passed as plain pointers into this rig, so they have
        // to outlive the delivery.
        ops.commits = &harness.commits;
        ops.shortRecordOutbox = &outbox;
        ops.clock = &harness.clock;
        delivery = std::make_unique<PanelDelivery>(harness.coordinator(), harness.state(), settings, std::move(ops));
    }

    ~DeliveryRig()
    {
        // Destroyed before the rest of the rig, since its operations capture this. Tasks that are
        // still suspended are not ended by this, as one of the tests below relies on.
        delivery.reset();
        (void)UserDefaults::standard().remove(QStringLiteral("appLanguage"));
    }

    static OneShot<std::monostate> opened()
    {
        // A gate fulfilled before anyone waits on it, so the wait ends immediately.
        OneShot<std::monostate> gate;
        gate.fulfil(std::monostate {});
        return gate;
    }

    RecordingViewModel& vm() { return harness.vm(); }
    RecordingSessionState& state() { return harness.state(); }

    // Capture ready, some text, then the stop as the coordinator reports it.
    void recordAndStop(SessionStatus stop = SessionStatus::stopped)
    {
        // The order matters: the token exists only once capture is ready, and the clipboard
        // baseline has to be stored under it before the stop. No view is present to pass the state
        // change on, so the delivery is called directly. The 41 is what the write guard should
        // later report as its baseline.
        token = harness.captureReady();
        state().setTranscriptText(deliverable);
        harness.commits.captureStopClipboard(token, 41);
        state().setRecordingState(stop);
        delivery->handleCompletedRecordingIfNeeded(stop);
    }

    // Lets queued coroutine steps run. It does not move the harness clock, so delayed closes still
    // need clock.advance().
    void settle() { velmora::test::drainEvents(); }

    std::vector<QString> toastTexts() const
    {
        std::vector<QString> texts;
        for (const Toast& toast : toasts)
            texts.push_back(toast.text);
        return texts;
    }
};

// ---- Admission

TEST(PanelDeliveryAdmission, ClaimHeldByTheHotkeyFlowWritesNothingAndClosesAfterTwelveHundredths)
{
    DeliveryRig rig;
    rig.token = rig.harness.captureReady();
    // The hotkey takes the claim before the stop is reported, so the panel's own attempt is
    // refused.
    ASSERT_TRUE(rig.harness.commits.claim(rig.token, DeliveryCommitOwner::hotKey));
    rig.state().setRecordingState(SessionStatus::stopped);
    rig.delivery->handleCompletedRecordingIfNeeded(SessionStatus::stopped);
    rig.settle();

    // A refused stop is still marked as handled, which keeps a second report from starting over.
    EXPECT_TRUE(rig.delivery->didAutoDismissForCurrentSession());
    EXPECT_TRUE(rig.reservedTexts.empty());
    EXPECT_TRUE(rig.writes.empty());
    EXPECT_TRUE(rig.vm().shortDeliveryWork().empty());
    // Checks both sides of the limit: nothing at 119 ms, and the close at 119 + 1 = 120 ms.
    rig.harness.clock.advance(119ms);
    EXPECT_EQ(rig.closes, 0);
    rig.harness.clock.advance(1ms);
    EXPECT_EQ(rig.closes, 1);
    EXPECT_TRUE(rig.harness.commits.canDeliver(rig.token, DeliveryCommitOwner::hotKey))
        << "the claim stays theirs";
}

TEST(PanelDeliveryAdmission, RefusedClaimKeepsThePanelWhileAUserMessageShows)
{
    DeliveryRig rig;
    // Never reached capture-ready: no token at all.
    rig.state().setRecordingState(SessionStatus::error);
    rig.delivery->handleCompletedRecordingIfNeeded(SessionStatus::error);
    // The alert goes up after the close has been scheduled and still prevents it, so the condition
    // is examined when the delay ends and not when it starts. 200 ms is well past the 120 ms
    // delay.
    rig.state().setShowUserMessageAlert(true);
    rig.harness.clock.advance(200ms);
    EXPECT_EQ(rig.closes, 0);
    EXPECT_TRUE(rig.writes.empty());
}

TEST(PanelDeliveryAdmission, OnlyAFreshStopOfAnUnsuppressedDictationIsHandled)
{
    {
        DeliveryRig rig;
        rig.harness.captureReady();
        // None of these states ends a dictation, so the delivery must ignore them even though a
        // claimable token exists.
        for (SessionStatus status : { SessionStatus::idle, SessionStatus::waitingForDevice,
                 SessionStatus::active, SessionStatus::rebuilding })
            rig.delivery->handleCompletedRecordingIfNeeded(status);
        rig.settle();
        EXPECT_FALSE(rig.delivery->didAutoDismissForCurrentSession());
        EXPECT_TRUE(rig.writes.empty());
    }
    {
        DeliveryRig rig;
        rig.token = rig.harness.captureReady();
        // Someone else handles this stop (quit teardown, a blocked start).
        rig.state().setSuppressAutomaticStopOutputHandling(true);
        rig.state().setRecordingState(SessionStatus::stopped);
        rig.delivery->handleCompletedRecordingIfNeeded(SessionStatus::stopped);
        rig.settle();
        // Waits far beyond the 120 ms delay to show that no late close was scheduled either.
        rig.harness.clock.advance(1s);
        EXPECT_TRUE(rig.writes.empty());
        EXPECT_EQ(rig.closes, 0);
        EXPECT_FALSE(rig.delivery->didAutoDismissForCurrentSession());
    }
}

TEST(PanelDeliveryAdmission, StoppedThenErrorDeliversOnce)
{
    DeliveryRig rig;
    rig.recordAndStop(SessionStatus::stopped);
    rig.state().setRecordingState(SessionStatus::error);
    // The second report comes before settle(), while the first delivery may still be in progress.
    // The handled mark has to block it, or the same text would be written and journaled twice.
    rig.delivery->handleCompletedRecordingIfNeeded(SessionStatus::error);
    rig.settle();
    EXPECT_EQ(rig.writes.size(), 1u);
    EXPECT_EQ(rig.finishes.size(), 1u);
    EXPECT_EQ(rig.closes, 1);

    // The next dictation is handled again.
    rig.delivery->resetForNewSession();
    // Without the reset just above, the mark of the first dictation would make this stop look
    // already handled.
    rig.recordAndStop();
    rig.settle();
    EXPECT_EQ(rig.writes.size(), 2u);
}

// ---- The three deliveries

TEST(PanelDeliveryActions, EachActionCommitsWritesArchivesAndConfirmsAsItShould)
{
    struct Case {
        const char* action;
        bool autoCopy;
        QString committed;
        // The value of the guard, not whether the writer is called. Raw paste is permitted with
        // either autoCopy value, while both structured actions are permitted only when autoCopy is
        // on.
        bool writePermitted;
        std::vector<std::pair<QString, Kind>> archive; // op text kind in order
        std::vector<QString> toasts;
    };
    const QString raw = QStringLiteral("hello world");
    const QString ai = QStringLiteral("structured text");
    const QString startToast = QStringLiteral("Organizing with AI, please wait…");
    // Each action appears with autoCopy off and on. Only pasteStructured commits the AI text;
    // structureThenPaste commits the raw text and later replaces the archived entry. For pasteRaw
    // the two rows are the same, because that action does not depend on the setting.
    const std::vector<Case> cases = {
        { "pasteRaw", false, raw, true, { { QStringLiteral("append"), Kind::processed } }, { kCopied } },
        { "pasteRaw", true, raw, true, { { QStringLiteral("append"), Kind::processed } }, { kCopied } },
        { "pasteStructured", false, ai, false, { { QStringLiteral("append"), Kind::processed } },
            { startToast, QStringLiteral("structured toast: structured text") } },
        { "pasteStructured", true, ai, true, { { QStringLiteral("append"), Kind::processed } },
            { startToast, QStringLiteral("structured toast: structured text") } },
        { "structureThenPaste", false, raw, false,
            { { QStringLiteral("append"), Kind::processed },
                { QStringLiteral("replace"), Kind::aiStructured } },
            { startToast } },
        { "structureThenPaste", true, raw, true,
            { { QStringLiteral("append"), Kind::processed },
                { QStringLiteral("replace"), Kind::aiStructured } },
            { startToast } },
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.action) + (c.autoCopy ? " autoCopy on" : " autoCopy off");
        DeliveryRig rig(QString::fromLatin1(c.action));
        // Changed after the delivery was built but before the stop, so the test also requires the
        // setting to be read at delivery time.
        rig.settings.setAutoCopyOnExport(c.autoCopy);
        rig.recordAndStop();
        rig.settle();

        // One attempt in each row, including the rows where the guard refuses.
        ASSERT_EQ(rig.writes.size(), 1u) << name;
        EXPECT_EQ(rig.writes[0].text, c.committed) << name;
        EXPECT_EQ(rig.writes[0].permitted, c.writePermitted) << name;
        EXPECT_EQ(rig.writes[0].baseline, std::optional<qint64>(41)) << name;
        ASSERT_EQ(rig.outbox.entries.size(), c.archive.size()) << name;
        for (size_t i = 0; i < c.archive.size(); ++i) {
            EXPECT_EQ(rig.outbox.entries[i].op, c.archive[i].first) << name;
            EXPECT_EQ(rig.outbox.entries[i].kind, c.archive[i].second) << name;
            // The replacement has to carry the same ID as the append, or it would not refer to the
            // entry written before.
            EXPECT_EQ(rig.outbox.entries[i].entryID, QStringLiteral("session-key")) << name;
        }
        if (c.archive.size() == 2) {
            EXPECT_EQ(rig.outbox.entries[1].text, ai) << name;
        }
        // An exact comparison: structureThenPaste shows its start toast and no confirmation after
        // it.
        EXPECT_EQ(rig.toastTexts(), c.toasts) << name;
        ASSERT_EQ(rig.finishes.size(), 1u) << name;
        EXPECT_EQ(rig.finishes[0].outcome, QStringLiteral("clipboardWritten")) << name;
        EXPECT_EQ(rig.finishes[0].verification, QStringLiteral("clipboardReadback")) << name;
        EXPECT_EQ(rig.closes, 1) << name;
        EXPECT_TRUE(rig.vm().shortDeliveryWork().empty()) << name;
        // The claim must be finished by the end; one left pending would make the arbiter report a
        // delivery that is already over.
        EXPECT_FALSE(rig.harness.commits.hasPendingAutomaticDelivery(rig.token)) << name;
    }
}

TEST(PanelDeliveryRaw, RefusedWriteShowsOnlyTheReasonToastAndIsStillJournaled)
{
    DeliveryRig rig;
    rig.writeResult = written(PasteStatus::failed, Reason::pasteboardChanged);
    rig.recordAndStop();
    rig.settle();
    // The whole list is compared, so the usual confirmation must not appear next to the reason.
    EXPECT_EQ(rig.toastTexts(),
        std::vector<QString> {
            AccessibilityWriter::shortToastMessage(Reason::pasteboardChanged, AppLanguage::en) });
    EXPECT_EQ(rig.toasts[0].seconds, 2);
    ASSERT_EQ(rig.finishes.size(), 1u);
    EXPECT_EQ(rig.finishes[0].outcome, QStringLiteral("pasteFailed"));
    // The failed clipboard write does not cost the user the record: the text is archived all the
    // same, because the journal accepted the result.
    EXPECT_EQ(rig.outbox.entries.size(), 1u);
    EXPECT_EQ(rig.vm().pendingClipboardDeliveryText(), std::optional<QString>(rig.deliverable))
        << "kept for the menu-bar copy";
}

TEST(PanelDeliveryRaw, ConfirmationToastFollowsTheStatus)
{
    const AppLanguage en = AppLanguage::en;
    EXPECT_EQ(PanelDelivery::rawConfirmationToast(written(PasteStatus::clipboardWritten), en),
        (PanelDelivery::Toast { kCopied, 2 }));
    // The status clipboardOnly confirms by itself, but the same status with deliveryCancelled,
    // checked below, stays silent. The reason is therefore looked at as well as the status.
    EXPECT_TRUE(PanelDelivery::rawConfirmationToast(written(PasteStatus::clipboardOnly), en));
    EXPECT_FALSE(PanelDelivery::rawConfirmationToast(written(PasteStatus::failed), en));
    EXPECT_FALSE(PanelDelivery::rawConfirmationToast(written(PasteStatus::skippedEmpty), en));
    EXPECT_FALSE(PanelDelivery::rawConfirmationToast(
        written(PasteStatus::clipboardOnly, Reason::deliveryCancelled), en));
    // Reads the optional directly, as a plain clipboardWritten result has been shown above to give
    // a toast.
    EXPECT_EQ(PanelDelivery::rawConfirmationToast(written(), AppLanguage::zhCN)->text,
        QStringLiteral("已复制到剪贴板，Ctrl+V 粘贴"));
    EXPECT_EQ(PanelDelivery::rawConfirmationToast(written(), AppLanguage::zhTW)->text,
        QStringLiteral("已複製到剪貼簿，Ctrl+V 貼上"));
}

TEST(PanelDeliveryCommit, NothingIsWrittenForABlankDeliverableOrWithoutAReservation)
{
    {
        DeliveryRig rig;
        // Not empty, but nothing is left after trimming. The delivery has to stop before it asks
        // for a reservation.
        rig.deliverable = QStringLiteral(" \n ");
        rig.recordAndStop();
        rig.settle();
        EXPECT_TRUE(rig.reservedTexts.empty());
        EXPECT_TRUE(rig.writes.empty());
        // With nothing to deliver, the panel must still close, and the work and the claim must
        // still be given back.
        EXPECT_EQ(rig.closes, 1);
        EXPECT_TRUE(rig.vm().shortDeliveryWork().empty());
        EXPECT_FALSE(rig.harness.commits.hasPendingAutomaticDelivery(rig.token));
    }
    {
        DeliveryRig rig;
        rig.reservationAvailable = false;
        rig.recordAndStop();
        rig.settle();
        // The reservation was requested once and refused, and everything after it is skipped
        // except closing the panel.
        EXPECT_EQ(rig.reservedTexts.size(), 1u);
        EXPECT_TRUE(rig.writes.empty());
        EXPECT_TRUE(rig.toasts.empty());
        EXPECT_TRUE(rig.outbox.entries.empty());
        EXPECT_EQ(rig.closes, 1);
    }
}

TEST(PanelDeliveryCommit, TerminalRecordGivesTheVerificationAndInsertedHashToTheJournal)
{
    // The second argument removes the fake payload, so "strong" below can only come from the write
    // result through the delivery's own terminal record.
    DeliveryRig rig(QStringLiteral("pasteRaw"), true);
    rig.writeResult.verification = AccessibilityWriter::PasteVerification::strong;
    rig.recordAndStop();
    rig.settle();
    ASSERT_EQ(rig.finishes.size(), 1u);
    EXPECT_EQ(rig.finishes[0].verification, QStringLiteral("strong"));
    EXPECT_EQ(rig.finishes[0].insertedHash, std::nullopt) << "a JSON null reads as no hash";
}

TEST(PanelDeliveryCommit, RefusedTerminalRecordIsNotArchived)
{
    DeliveryRig rig;
    rig.finishAccepted = false;
    rig.recordAndStop();
    rig.settle();
    // The clipboard write comes before the journal's answer, so a refusal cannot undo it and only
    // keeps the text out of the archive.
    EXPECT_EQ(rig.writes.size(), 1u);
    EXPECT_TRUE(rig.outbox.entries.empty());
}

TEST(PanelDeliveryCommit, ArchiveSwitchedOffKeepsTheDayFileUntouched)
{
    // The switch has to be turned off after the rig is built, because the constructor removes that
    // key, and it is removed again below so that later tests start without it. This action would
    // normally append and then replace, so one run covers both archive operations.
    DeliveryRig rig(QStringLiteral("structureThenPaste"));
    (void)UserDefaults::standard().set(QStringLiteral("shortRecordArchiveEnabled"), false);
    rig.recordAndStop();
    rig.settle();
    (void)UserDefaults::standard().remove(QStringLiteral("shortRecordArchiveEnabled"));
    EXPECT_EQ(rig.writes.size(), 1u);
    EXPECT_TRUE(rig.outbox.entries.empty());
}

TEST(PanelDeliveryCommit, SourceLabelComesFromTheRecordedSelection)
{
    using Selection = RecordingViewModel::DeliverySelectionSnapshot;
    // A missing selection gets the same label as a streaming one; the label "deliverable" needs a
    // selection whose source says so.
    EXPECT_EQ(PanelDelivery::sourceLabel(std::nullopt), QStringLiteral("frozenStreaming"));
    Selection selection;
    selection.source = QStringLiteral("deliverable");
    EXPECT_EQ(PanelDelivery::sourceLabel(selection), QStringLiteral("deliverable"));
    selection.source = QStringLiteral("streaming");
    EXPECT_EQ(PanelDelivery::sourceLabel(selection), QStringLiteral("frozenStreaming"));
}

TEST(PanelDeliveryActions, ActionComesFromTheContextThenTheSetting)
{
    // The context carries its own action, which wins over the different setting passed beside it.
    // The second context has none, so the setting decides there.
    const Context structured { std::nullopt, QStringLiteral("R"), std::nullopt,
        PostDictationAction::pasteStructured };
    const Context none { std::nullopt, QStringLiteral("R"), std::nullopt, std::nullopt };
    EXPECT_EQ(PanelDelivery::postDictationAction(structured, QStringLiteral("pasteRaw")),
        PostDictationAction::pasteStructured);
    EXPECT_EQ(PanelDelivery::postDictationAction(none, QStringLiteral("structureThenPaste")),
        PostDictationAction::structureThenPaste);
    EXPECT_EQ(PanelDelivery::postDictationAction(std::nullopt, QStringLiteral("pasteStructured")),
        PostDictationAction::pasteStructured);
    // The stored name is matched with its exact case: a capital P makes it unknown, and an unknown
    // name falls back to pasteRaw.
    EXPECT_EQ(PanelDelivery::postDictationAction(std::nullopt, QStringLiteral("PasteStructured")),
        PostDictationAction::pasteRaw);
    EXPECT_EQ(PanelDelivery::postDictationAction(std::nullopt, QString()), PostDictationAction::pasteRaw);
}

// ---- The structure step

TEST(PanelDeliveryStructure, StartToastFollowsTheThresholdAndTheProviderTimeout)
{
    AppSettings settings;
    settings.setAppLanguageRaw(QStringLiteral("en"));
    settings.setStructureModeId(QStringLiteral("clean_transcript"));
    // Six groups of three letters make 18. The string is 23 characters long, so a count that
    // included spaces would break the two rows around the threshold.
    const QString eighteen = QStringLiteral("abc def ghi jkl mno pqr"); // 18 scalars, 5 spaces
    struct Case {
        const char* name;
        qint64 threshold;
        QString provider;
        double cloudTimeout;
        double localTimeout;
        QString text;
        std::optional<double> seconds; // none: no toast
    };
    // The toast shows only when the count without spaces is greater than the threshold: 18 > 18
    // fails and 18 > 17 holds, while the mixed text counts 2 + 2 + 8 = 12, below 30. Its duration
    // is the provider's timeout plus two seconds, so 90 gives 92 and 10 gives 12. A local timeout
    // of 1 would give 3 and is raised to 5.
    const std::vector<Case> cases = {
        { "below the threshold", 30, QStringLiteral("cloud"), 90, 1, QStringLiteral("你好 世界 abcdefgh"),
            std::nullopt },
        { "threshold 0 always shows", 0, QStringLiteral("cloud"), 90, 1, QStringLiteral("a"), 92 },
        { "count equal to threshold", 18, QStringLiteral("cloud"), 90, 1, eighteen, std::nullopt },
        { "count above threshold", 17, QStringLiteral("cloud"), 90, 1, eighteen, 92 },
        { "local floor of five seconds", 0, QStringLiteral("localHTTP"), 90, 1, QStringLiteral("a"), 5 },
        { "other provider uses the local timeout", 0, QStringLiteral("foundationModels"), 90, 10,
            QStringLiteral("a"), 12 },
    };
    for (const Case& c : cases) {
        // One settings object serves all rows, so each row overwrites all four values and nothing
        // carries over from the row before.
        settings.setStructureSkipBelowChars(c.threshold);
        settings.setStructureProviderStorage(c.provider);
        settings.setStructureCloudTimeoutSeconds(c.cloudTimeout);
        settings.setStructureTimeoutSeconds(c.localTimeout);
        const auto toast = PanelDelivery::structureStartToast(c.text, settings);
        // Asserted because the expected seconds are read below whenever a toast exists.
        ASSERT_EQ(toast.has_value(), c.seconds.has_value()) << c.name;
        if (toast) {
            EXPECT_EQ(toast->seconds, *c.seconds) << c.name;
            EXPECT_FALSE(toast->text.isEmpty()) << c.name;
        }
    }
}

TEST(PanelDeliveryStructure, BlankStructuredTextCommitsTheDeliverable)
{
    DeliveryRig rig(QStringLiteral("pasteStructured"));
    // Whitespace alone counts as no result, so the delivery falls back to the deliverable instead
    // of clearing the user's text.
    rig.structured = QStringLiteral("  \n");
    rig.recordAndStop();
    rig.settle();
    ASSERT_EQ(rig.writes.size(), 1u);
    EXPECT_EQ(rig.writes[0].text, rig.deliverable);
    // The toast receives the text actually committed, which equals the raw text after the
    // fallback.
    EXPECT_EQ(rig.toastTexts().back(), QStringLiteral("structured toast: raw"));
}

TEST(PanelDeliveryStructure, RawThenStructureClosesFirstAndReplacesTheEntryWhenTheStepEnds)
{
    DeliveryRig rig(QStringLiteral("structureThenPaste"));
    // Held before the stop, so the structure step is still running when the first checks are made.
    rig.structureGate = OneShot<std::monostate>();
    rig.recordAndStop();
    rig.settle();

    EXPECT_EQ(rig.closes, 1) << "the panel closes while the structure step runs";
    ASSERT_EQ(rig.writes.size(), 1u);
    EXPECT_EQ(rig.writes[0].text, rig.deliverable);
    // The rig has already reported the validated text by now, yet only the append is here. The
    // replacement waits for the step to end.
    ASSERT_EQ(rig.outbox.entries.size(), 1u);
    EXPECT_EQ(rig.vm().shortDeliveryWork().size(), 1u) << "the follow-up still counts as delivery work";
    EXPECT_TRUE(rig.vm().hasPendingShortDelivery());

    // Opens the gate for the suspended task, which then replaces the entry and gives its work
    // back.
    rig.structureGate->fulfil(std::monostate {});
    rig.settle();
    ASSERT_EQ(rig.outbox.entries.size(), 2u);
    EXPECT_EQ(rig.outbox.entries[1].op, QStringLiteral("replace"));
    EXPECT_EQ(rig.outbox.entries[1].text, rig.structured);
    EXPECT_EQ(rig.outbox.entries[1].kind, Kind::aiStructured);
    EXPECT_TRUE(rig.vm().shortDeliveryWork().empty());
}

TEST(PanelDeliveryStructure, RawThenStructureWithoutAValidatedTextLeavesTheEntry)
{
    DeliveryRig rig(QStringLiteral("structureThenPaste"));
    // The step still returns a text, namely its own input. That alone must not replace the entry,
    // since no validated text was reported.
    rig.structureValidates = false;
    rig.recordAndStop();
    rig.settle();
    ASSERT_EQ(rig.outbox.entries.size(), 1u);
    EXPECT_EQ(rig.outbox.entries[0].kind, Kind::processed);
    EXPECT_TRUE(rig.vm().shortDeliveryWork().empty());
}

TEST(PanelDeliveryStructure, RawThenStructureWithoutAReservationReplacesNothing)
{
    DeliveryRig rig(QStringLiteral("structureThenPaste"));
    // No reservation means no archived entry, so the validated text that arrives later has nothing
    // to replace.
    rig.reservationAvailable = false;
    rig.recordAndStop();
    rig.settle();
    EXPECT_TRUE(rig.writes.empty());
    EXPECT_TRUE(rig.outbox.entries.empty());
    EXPECT_EQ(rig.structureCalls, 1) << "the structure step still runs to its end";
    EXPECT_TRUE(rig.vm().shortDeliveryWork().empty());
    EXPECT_EQ(rig.closes, 1);
}

// ---- Losing the delivery while a task runs

TEST(PanelDeliveryStale, NewDictationDuringTheDeliverableWaitStopsTheOldTaskWithoutWriting)
{
    DeliveryRig rig;
    // Holds the first delivery while it waits for its text, before anything is reserved or
    // written.
    rig.deliverableGate = OneShot<std::monostate>();
    rig.recordAndStop();
    rig.settle();
    const DeliverySessionToken first = rig.token;
    ASSERT_EQ(rig.vm().shortDeliveryWork().size(), 1u);

    // The next dictation becomes active: the panel is ready for its stop.
    rig.delivery->resetForNewSession();
    // Capture becomes ready again, which gives the arbiter a new token. The held task still
    // carries the first one.
    const DeliverySessionToken second = rig.harness.captureReady();
    EXPECT_FALSE(rig.delivery->didAutoDismissForCurrentSession());
    ASSERT_NE(first, second);

    // The old task resumes with a token that is no longer current and must end without reserving,
    // writing or closing. It still has to give back its entry in the delivery work.
    rig.deliverableGate->fulfil(std::monostate {});
    rig.settle();
    EXPECT_TRUE(rig.writes.empty());
    EXPECT_TRUE(rig.reservedTexts.empty());
    EXPECT_EQ(rig.closes, 0) << "a task that lost its delivery leaves the panel alone";
    EXPECT_TRUE(rig.vm().shortDeliveryWork().empty());
}

TEST(PanelDeliveryStale, ClaimLostDuringTheStructureStepStopsWithoutWriting)
{
    for (const char* action : { "pasteStructured", "structureThenPaste" }) {
        DeliveryRig rig(QString::fromLatin1(action));
        rig.structureGate = OneShot<std::monostate>();
        // There is no settle() between the stop and the reset, so the claim is gone before even
        // structureThenPaste has written its raw text.
        rig.recordAndStop();
        // The arm of a new dictation resets the arbiter.
        rig.harness.commits.reset();
        rig.structureGate->fulfil(std::monostate {});
        rig.settle();
        EXPECT_TRUE(rig.writes.empty()) << action;
        // The panel now belongs to the next dictation, so the stale task must not close it.
        EXPECT_EQ(rig.closes, 0) << action;
        EXPECT_TRUE(rig.vm().shortDeliveryWork().empty()) << action;
    }
}

TEST(PanelDeliveryStale, TaskOutlivingThePanelStillGivesBackItsWork)
{
    for (const char* action : { "pasteRaw", "structureThenPaste" }) {
        DeliveryRig rig(QString::fromLatin1(action));
        rig.deliverableGate = OneShot<std::monostate>();
        rig.recordAndStop();
        rig.settle();
        ASSERT_TRUE(rig.vm().hasPendingShortDelivery()) << action;
        // Destroys the delivery while its task is suspended. The resumed task can no longer use
        // the panel, but the pending work and the claim live in the view model and the arbiter and
        // would stay there if it did not clear them.
        rig.delivery.reset();
        rig.deliverableGate->fulfil(std::monostate {});
        rig.settle();
        EXPECT_TRUE(rig.writes.empty()) << action;
        EXPECT_TRUE(rig.vm().shortDeliveryWork().empty()) << action;
        EXPECT_FALSE(rig.harness.commits.hasPendingAutomaticDelivery(rig.token)) << action;
    }
}

TEST(PanelDeliveryStale, WriteGuardRefusesOnceTheClaimIsGone)
{
    DeliveryRig rig;
    rig.token = rig.harness.captureReady();
    // Claims for the panel by hand, because this test calls the write step directly and skips the
    // stop handling.
    ASSERT_TRUE(rig.harness.commits.claim(rig.token, DeliveryCommitOwner::mainPanel));
    // With autoCopy on, the setting gives the guard no ground to refuse, so the refusal below
    // comes from the lost claim.
    rig.settings.setAutoCopyOnExport(true);
    // The returned task is kept in a variable so that it lives until settle() has run it.
    auto writing = rig.delivery->writeAutomaticClipboard(QStringLiteral("x"), rig.token, true);
    rig.settle();
    ASSERT_EQ(rig.writes.size(), 1u);
    EXPECT_TRUE(rig.writes[0].permitted);
    rig.harness.commits.reset();
    auto again = rig.delivery->writeAutomaticClipboard(QStringLiteral("x"), rig.token, true);
    rig.settle();
    ASSERT_EQ(rig.writes.size(), 2u);
    // The writer was called a second time with the same arguments. Only the arbiter changed in
    // between, so the guard consults it at the time of the write.
    EXPECT_FALSE(rig.writes[1].permitted);
}

} // namespace
} // namespace velmora
