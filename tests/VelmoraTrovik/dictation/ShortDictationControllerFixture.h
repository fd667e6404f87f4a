/*
 * Runs one short dictation through a real ShortDictationController while the writer, commit
 * ledger, journal, toasts and structure model around it are scripted in memory. A test builds a
 * DeliveryRig, sets the answers and hooks it wants, calls dictate() to reach capture-ready, then
 * stopAndDeliver() to claim and finish. The controller calls the rig's closures, which note most
 * effects in one shared DeliveryTrace as they happen and return the scripted answers, while
 * archived text lands in the RecordingOutbox. The closures hold the rig's own address, so a rig
 * has to stay where it was built.
 */
#pragma once

#include "VelmoraTrovik/dictation/RecordingViewModelFixture.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "VelmoraTrovik/dictation/ShortDictationController.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/records/short/ShortRecordArchive.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

namespace velmora::test {

// Everything the delivery did that someone outside could see, in order.
struct DeliveryTrace {
    // One list for different kinds of effect, so a test can check their order against each other.
    // An entry is a verb and its detail, such as "paste Hello" or "toast Copied", or just "close".
    // Target resolution, model runs and archiving leave no entry here.
    QStringList steps;
    struct Toast {
        QString text;
        double seconds = 0;
    };
    std::vector<Toast> toasts;
    struct Finished {
        DeliveryCommitLedger::CommitReservation reservation;
        QString outcome;
        QString verification;
        std::optional<QString> insertedHash;
        JsonObject details;
    };
    // Holds the first terminal of each reservation only; a repeated one shows up in steps but not
    // here.
    std::vector<Finished> terminals;
    std::vector<RecordedJournal::Event> events;
    // Counts granted reservations and numbers them: the first grant gets id R1 and entry id
    // entry-R1. A refused attempt leaves this unchanged.
    int reservations = 0;
};

// Keeps appends and replacements in one list, so their relative order stays visible. The timestamp
// and time zone of an append are dropped and cannot be checked here.
class RecordingOutbox final : public ShortRecordOutbox {
public:
    struct Entry {
        QString text;
        QString entryID;
        AppLanguage language = AppLanguage::en;
        TextKind kind = TextKind::processed;
        bool replace = false;
    };
    std::vector<Entry> entries;

    void enqueueAppend(const QString& text, const QString& entryID, const QDateTime&, AppLanguage language,
        TextKind kind, const QTimeZone&) override
    {
        entries.push_back({text, entryID, language, kind, false});
    }
    void enqueueReplace(const QString& text, const QString& entryID, TextKind kind) override
    {
        // A replacement call carries no language, so en is a mere filler; language means something
        // only where replace is false.
        entries.push_back({text, entryID, AppLanguage::en, kind, true});
    }
};

// The outbox one test's deliveries archive into.
struct ScopedOutbox {
    RecordingOutbox outbox;
};

// A structure model with a scripted answer.
class ScriptedStructurePipeline final : public StructurePipeline {
public:
    ScriptedStructurePipeline() : StructurePipeline(Clock::system(), [] { return AppLanguage::en; }) { }
    // Read when run() returns, not when it starts, so a test can still change it from whileRunning
    // or while hold keeps the run waiting. Being a Result, it can also be set to a failure.
    Result<StructureResult> answer = StructureResult{QStringLiteral("Model text."), QStringLiteral("clean_transcript"),
        QStringLiteral("qwen3:4b"), 900, std::nullopt, std::nullopt};
    int runs = 0;
    std::function<void()> whileRunning;
    // Holds the answer back until fulfilled.
    std::optional<OneShot<bool>> hold;

    QCoro::Task<Result<StructureResult>> run(RunArguments) override
    {
        // Counted before the hook and the wait, so a run that is still held back already shows up.
        ++runs;
        if (whileRunning)
            whileRunning();
        if (hold)
            co_await hold->wait();
        co_return answer;
    }
};

// Accepts every non-empty candidate that does not contain "REJECT".
inline void acceptingIntegrityGate(HarnessServices& services)
{
    using Decision = StrictCleanIntegrityGate::Decision;
    // Only the candidate text decides; the other three arguments are ignored. A test steers the
    // gate by putting REJECT into the scripted model answer.
    services.textTools.validate
        = [](const QString&, const QString& candidate, const QStringList&, const std::optional<QString>&) {
              if (candidate.isEmpty() || candidate.contains(QStringLiteral("REJECT")))
                  return Decision{false, StrictCleanIntegrityGate::RejectionReason::addedOrReorderedContent, 5, 7, 0, 0};
              return Decision{true, std::nullopt, 5, 5, 1, 0};
          };
    // Hands out no snapshot whatever the settings say, so they cannot bring corrections into a
    // delivery.
    services.correctionSnapshot = [](const AppSettings&) { return std::nullopt; };
}

// Derives the dependent fields from the status so that they agree: verified gives restored focus,
// strong verification and an inserted hash, while any other status gives no restored focus,
// notAttempted and no hash. Stage and reason are copied as given and not checked against the
// status.
inline AccessibilityWriter::PasteResult pasteResult(AccessibilityWriter::PasteStatus status,
    std::optional<AccessibilityWriter::PasteFailureStage> stage = std::nullopt,
    std::optional<AccessibilityWriter::ClipboardOnlyReason> reason = std::nullopt)
{
    AccessibilityWriter::PasteResult result;
    result.status = status;
    result.failureStage = stage;
    result.clipboardOnlyReason = reason;
    result.pasteboardLength = 11;
    result.pasteboardHash = QStringLiteral("pbhash");
    result.targetBundleIdentifier = QStringLiteral("org.example.editor");
    result.focusRestored = status == AccessibilityWriter::PasteStatus::verified;
    result.verification = status == AccessibilityWriter::PasteStatus::verified
        ? AccessibilityWriter::PasteVerification::strong
        : AccessibilityWriter::PasteVerification::notAttempted;
    if (status == AccessibilityWriter::PasteStatus::verified)
        result.insertedHash = QStringLiteral("inserted");
    return result;
}

inline AccessibilityWriter::TargetContext editorTarget(const char* name = "org.example.editor")
{
    AccessibilityWriter::TargetContext target;
    target.bundleIdentifier = QString::fromUtf8(name);
    // The same for each name, so two targets made here differ only in their bundle identifier.
    target.processIdentifier = 4242;
    return target;
}

// Runs one hotkey-stopped dictation through the controller's delivery with every
// outside effect faked and traced.
struct DeliveryRig {
    DeliveryTrace trace;
    ScopedOutbox archive;
    ScopedInterfaceLanguage language{QStringLiteral("en")};
    FakeClock clock;
    std::unique_ptr<ShortDictationController> controller;
    ViewModelHarness harness{acceptingIntegrityGate};
    AppSettings settings;
    std::shared_ptr<ScriptedStructurePipeline> pipeline = std::make_shared<ScriptedStructurePipeline>();

    // What the fake writer answers, and hooks that run inside its calls.
    AccessibilityWriter::PasteTargetSelection selection{
        editorTarget(), AccessibilityWriter::PasteTargetSource::currentFocus};
    // Returned after whilePasting has run, so that hook can still change the answer of the paste
    // in progress.
    AccessibilityWriter::PasteResult pasteAnswer = pasteResult(AccessibilityWriter::PasteStatus::verified);
    AccessibilityWriter::PasteResult clipboardAnswer = pasteResult(AccessibilityWriter::PasteStatus::clipboardWritten);
    // Runs after the start target is noted and before selection is returned, so it can still
    // change which target the delivery gets.
    std::function<void()> whileResolvingTarget;
    // Runs as a commit is reserved, before the reservation.
    std::function<void()> whileReserving;
    // Shared by the paste and the clipboard fake, and called after their step is traced. It
    // receives the delivery's guard so a test can look at it mid-write; the fakes themselves don't
    // consult the guard and return their scripted answer regardless.
    std::function<void(const AccessibilityWriter::AutomaticDeliveryGuard&)> whilePasting;
    // Empty both when nothing was pasted and when a paste came without a target; the "paste" entry
    // in steps tells the two apart.
    std::optional<AccessibilityWriter::TargetContext> pastedInto;
    std::optional<AccessibilityWriter::TargetContext> resolvedFromStart;
    bool refuseReservation = false;
    // Where the last reservation and terminal were journalled.
    std::optional<QString> reservedIn;
    std::optional<QString> reservedFor;
    std::optional<QString> finishedFor;
    QSet<QString> finishedReservations;
    // What the controller was last built with, and the dictation it
    // delivers when not the scripted coordinator.
    ShortDictationController::DeliveryDependencies deliveryDependencies;
    TrovikRecordingCoordinator* dictation = nullptr;

    // `adjust` changes the scripted delivery dependencies before the controller
    // is built with them.
    explicit DeliveryRig(StructureSettings structure = StructureSettings { QStringLiteral("pasteRaw") },
        const std::function<void(ShortDictationController::DeliveryDependencies&)>& adjust = {})
    {
        // Goes first, so the two explicit settings below win over whatever it writes. The archive
        // switch is then removed from the stored defaults, because those outlive a rig and a value
        // left by an earlier test would carry over.
        structure.applyTo(settings);
        settings.setAutoCopyOnExport(true);
        settings.setStructureCloudTimeoutSeconds(20);
        (void)UserDefaults::standard().remove(QStringLiteral("shortRecordArchiveEnabled"));

        ShortDictationController::DeliveryDependencies delivery;
        delivery.appSettings = &settings;
        delivery.commitCoordinator = &harness.commits;
        delivery.shortRecordOutbox = &archive.outbox;
        delivery.reserveCommit
            = [this](const QString& source, const QString& text, const QString& targetKind,
                  const std::optional<QString>& directory, const std::optional<QString>& requestID)
            -> std::optional<DeliveryCommitLedger::CommitReservation> {
            if (whileReserving)
                whileReserving();
            // Traced ahead of the refusal check, so a refused attempt still shows its step,
            // directory and request id.
            trace.steps << QStringLiteral("reserve %1 %2").arg(source, targetKind);
            reservedIn = directory;
            reservedFor = requestID;
            if (refuseReservation)
                return std::nullopt;
            ++trace.reservations;
            const QString id = QStringLiteral("R%1").arg(trace.reservations);
            // The hash comes from the text actually passed in, so a test can tell which text the
            // reservation covers.
            return DeliveryCommitLedger::CommitReservation { id, QStringLiteral("entry-") + id, source,
                targetKind, SessionSampleRecorder::contentHash(text) };
        };
        delivery.finishCommit = [this](const DeliveryCommitLedger::CommitReservation& reservation,
                                    const QString& outcome, const QString& verification,
                                    const std::optional<QString>& insertedHash, const JsonObject& details,
                                    const std::optional<QString>&, const std::optional<QString>& requestID) {
            trace.steps << QStringLiteral("terminal ") + outcome;
            finishedFor = requestID;
            // One terminal per reservation: a second call for R1 is traced and overwrites
            // finishedFor, but returns false and leaves the outcome stored in terminals as it was.
            if (finishedReservations.contains(reservation.reservationID))
                return false;
            finishedReservations.insert(reservation.reservationID);
            trace.terminals.push_back({reservation, outcome, verification, insertedHash, details});
            return true;
        };
        delivery.emitJournal = [this](const QString& event, const std::optional<QString>& requestID,
                                   const std::optional<QString>& sampleDirectory, const JsonObject& payload) {
            trace.steps << QStringLiteral("event ") + event;
            trace.events.push_back({event, requestID, sampleDirectory, payload});
        };
        delivery.writer.resolvePasteTarget = [this](std::optional<AccessibilityWriter::TargetContext> start)
            -> QCoro::Task<AccessibilityWriter::PasteTargetSelection> {
            resolvedFromStart = start;
            if (whileResolvingTarget)
                whileResolvingTarget();
            co_return selection;
        };
        delivery.writer.paste = [this](QString text, std::optional<AccessibilityWriter::TargetContext> target,
                                              AccessibilityWriter::AutomaticDeliveryGuard guard)
            -> QCoro::Task<AccessibilityWriter::PasteResult> {
            trace.steps << QStringLiteral("paste ") + text;
            pastedInto = target;
            if (whilePasting)
                whilePasting(guard);
            co_return pasteAnswer;
        };
        delivery.writer.writeToClipboard = [this](QString text, AccessibilityWriter::AutomaticDeliveryGuard guard)
            -> QCoro::Task<AccessibilityWriter::PasteResult> {
            trace.steps << QStringLiteral("clipboard ") + text;
            if (whilePasting)
                whilePasting(guard);
            co_return clipboardAnswer;
        };
        // Looks the member up on each call, so a test can swap pipeline after construction.
        // Otherwise the same object is handed out again and its runs keep adding up.
        delivery.makeStructurePipeline = [this] { return pipeline; };
        delivery.presentToast = [this](const QString& text, double seconds) {
            trace.steps << QStringLiteral("toast ") + text;
            trace.toasts.push_back({text, seconds});
        };
        // Runs once the fakes are in place, so it can replace any of them. The adjusted set is
        // what rebuildService() stores, so it also survives deliverThrough().
        if (adjust)
            adjust(delivery);
        rebuildService(std::move(delivery));
    }

    // Builds the controller around `delivery`; call before dictate().
    void rebuildService(ShortDictationController::DeliveryDependencies delivery)
    {
        // Destroys the old controller before the new one exists, so the two are not attached to
        // the same state at once. Whatever was set on the old one, such as the hotkey target from
        // dictate(), goes with it.
        controller.reset();
        // Copied here because the original is moved into the new controller below, and
        // deliverThrough() needs the same fakes again.
        deliveryDependencies = delivery;
        ShortDictationController::Dependencies dependencies { .interfaceLanguage
            = &SettingsL10n::currentAppLanguage };
        dependencies.clock = &clock;
        // The stored interface language, which the tests set through the
        // user defaults.
        dependencies.coordinator = dictation ? dictation : &harness.coordinator();
        dependencies.state = &harness.state();
        dependencies.closePanel = [this] { trace.steps << QStringLiteral("close"); };
        dependencies.delivery = std::move(delivery);
        controller = std::make_unique<ShortDictationController>(std::move(dependencies));
    }

    // Delivers through `coordinator` instead of the scripted one: a whole
    // dictation over this rig's published state, which the test arms and
    // stops itself. The coordinator must outlive the controller.
    void deliverThrough(TrovikRecordingCoordinator& coordinator)
    {
        // Set before the rebuild, which picks its coordinator from this member. The harness is
        // switched as well, so the view model and the controller follow the same dictation.
        dictation = &coordinator;
        harness.useCoordinator(&coordinator);
        rebuildService(deliveryDependencies);
    }

    RecordingViewModel& vm() { return harness.vm(); }
    RecordingSessionState& state() { return harness.state(); }
    RecordingOutbox& outbox() { return archive.outbox; }

    // Reaches capture-ready with `text` as the dictation, the way a hotkey
    // start would leave things.
    DeliverySessionToken dictate(const QString& text)
    {
        controller->advanceHotKeyDeliveryGeneration();
        // Named differently from the scripted selection, org.example.editor, so a test can tell
        // the target the dictation started in from the one it was pasted into.
        controller->setHotKeyTargetContext(editorTarget("org.example.start"));
        const DeliverySessionToken token = harness.captureReady();
        state().setTranscriptText(text);
        return token;
    }

    // The stop hand-over: the panel stands aside, the hotkey claims, the
    // finish runs; then every background task is let finish.
    std::optional<DeliverySessionToken> stopAndDeliver()
    {
        state().setSuppressAutomaticStopOutputHandling(true);
        // May come back empty. It is passed to finishHotKeyFlow() all the same, so a stop without
        // a claim can be tested, and returned so the caller can see which session was claimed.
        const std::optional<DeliverySessionToken> claimed = controller->claimHotKeyDelivery();
        QCoro::waitFor(controller->finishHotKeyFlow(claimed));
        settle();
        return claimed;
    }

    void settle()
    {
        // The controller is a parameter and not a capture, so the coroutine frame keeps its own
        // copy of the pointer and doesn't depend on the closure object.
        auto idle = [](const ShortDictationController* controller) -> QCoro::Task<> {
            co_await controller->deliveryWork().whenIdle();
        };
        QCoro::waitFor(idle(controller.get()));
        // Comes after the wait, so events posted by the last background task are handled before a
        // test reads the trace.
        drainEvents();
    }

    QStringList toastTexts() const
    {
        QStringList texts;
        for (const auto& toast : trace.toasts)
            texts << toast.text;
        return texts;
    }
};

} // namespace velmora::test
