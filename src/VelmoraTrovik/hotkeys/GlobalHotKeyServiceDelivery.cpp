/*
 * Finishes a shortcut dictation once recording has stopped: it picks the text to deliver,
 * optionally has AI restructure it, pastes it or puts it on the clipboard, and records the
 * outcome. finishHotKeyFlow() builds one shared DeliveryFlow and passes it down through
 * deliverStoppedDictation() to either the paste or the clipboard-only coroutine. A flow needs a
 * delivery claim taken beforehand, and after its waits it checks again that its objects exist,
 * that no newer generation has begun and that the claim still holds. Text is committed in a fixed
 * order: reserve, write, then emit the terminal record with that reservation. AI advice for the
 * structure-then-paste action runs as separate kept work, which can outlast the flow and later
 * replace the archived text.
 */
#include "VelmoraTrovik/hotkeys/GlobalHotKeyService.h"

#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/hotkeys/CommitTerminalRecord.h"
#include "VelmoraTrovik/llm/StructureDeliveryPolicy.h"
#include "VelmoraTrovik/values/StructureModeCatalog.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <coroutine>

namespace velmora {

namespace {

using PasteResult = AccessibilityWriter::PasteResult;
using TargetContext = AccessibilityWriter::TargetContext;

// Used for toasts that report a result. The toast announcing an AI run computes its own, longer
// time from the provider timeout.
constexpr double kOutcomeToastSeconds = 2.0;

// These source names go into the commit reservation and the terminal payload, and the first is
// also compared with the source the view model reports, so a changed spelling alters both the
// records and the choice of source.
const QString kSourceDeliverable = QStringLiteral("deliverable");
const QString kSourceFrozenStreaming = QStringLiteral("frozenStreaming");
const QString kSourceEmpty = QStringLiteral("empty");
// The target kinds are only passed to the commit reservation. They tell it where the text is meant
// to go, not where it ended up.
const QString kTargetApplication = QStringLiteral("targetApplication");
const QString kTargetClipboard = QStringLiteral("clipboard");
const QString kTargetNone = QStringLiteral("none");

bool isBlank(const QString& text)
{
    return TextTrimming::isBlank(text);
}

// Lets the work already queued on the main thread run once.
struct EventLoopTurn {
    // Never ready, so the coroutine always suspends and really gives the event loop a turn.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        // The queued call puts the resume behind events already posted to the application object
        // and runs it on that object's thread. Resuming directly here would let nothing else run
        // in between.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept { }
};

// A missing value becomes an explicit JSON null, so the key stays in the payload and readers can
// tell "no value" from "not reported".
JsonValue optionalString(const std::optional<QString>& value)
{
    return value ? JsonValue(*value) : JsonValue(nullptr);
}

QString nothingRecognisedText(AppLanguage language)
{
    return localizedLiteral(language, "未识别到文字", "未辨識到文字", "No speech recognized");
}

QString copiedToClipboardText(AppLanguage language)
{
    return localizedLiteral(language, "已复制到剪贴板，Ctrl+V 粘贴", "已複製到剪貼簿，Ctrl+V 貼上",
        "Copied to clipboard — Ctrl+V to paste");
}

// Fulfils an advice with nothing on any way out that did not fulfil it.
struct AdviceFallback {
    // The destructor also runs after a normal fulfil, so this relies on the first fulfilment being
    // the one that counts. Without it, an early co_return would leave whoever awaits the advice
    // waiting.
    GlobalHotKeyService::StructureAdvice advice;
    ~AdviceFallback() { advice.fulfil(std::nullopt); }
};

} // namespace

// ---- terminal record payload ----

JsonObject CommitTerminalRecord::payload(
    const QString& source, const QString& text, const QString& outcome, const std::optional<PasteResult>& pasteResult)
{
    // The first six keys are present for every outcome. The paste details that follow are added
    // only when a paste result exists.
    JsonObject payload;
    payload.insert(QStringLiteral("outcome"), outcome);
    payload.insert(QStringLiteral("commitSource"), source);
    payload.insert(QStringLiteral("contentHash"), SessionSampleRecorder::contentHash(text));
    payload.insert(QStringLiteral("contentLength"), AccessibilityWriter::characterCount(text));
    // Without a paste result the value depends on the outcome: "empty" gives "notApplicable",
    // since there was nothing to verify, and any other outcome gives "unavailable".
    if (pasteResult)
        payload.insert(QStringLiteral("verification"), toString(pasteResult->verification));
    else
        payload.insert(QStringLiteral("verification"),
            outcome == QStringLiteral("empty") ? QStringLiteral("notApplicable") : QStringLiteral("unavailable"));
    payload.insert(QStringLiteral("insertedHash"),
        pasteResult ? optionalString(pasteResult->insertedHash) : JsonValue(nullptr));
    // Stops here for a commit that never reached a writer, such as the empty one from
    // deliverNothingRecognised().
    if (!pasteResult)
        return payload;
    payload.insert(QStringLiteral("failureStage"),
        pasteResult->failureStage ? JsonValue(toString(*pasteResult->failureStage)) : JsonValue(nullptr));
    payload.insert(QStringLiteral("pasteboardLength"),
        pasteResult->pasteboardLength ? JsonValue(*pasteResult->pasteboardLength) : JsonValue(nullptr));
    payload.insert(QStringLiteral("pasteboardHash"), optionalString(pasteResult->pasteboardHash));
    payload.insert(QStringLiteral("targetBundle"), optionalString(pasteResult->targetBundleIdentifier));
    payload.insert(QStringLiteral("focusRestored"), pasteResult->focusRestored);
    payload.insert(QStringLiteral("pasteSent"), pasteResult->didSendPaste());
    return payload;
}

// ---- one flow ----

// What one finishing flow holds from its start to its end.
struct GlobalHotKeyService::DeliveryFlow {
    // Both objects can be destroyed while the flow is suspended, so they are held weakly and
    // tested after a wait.
    QPointer<GlobalHotKeyService> service;
    QPointer<RecordingViewModel> viewModel;
    // A plain pointer that finishHotKeyFlow() still uses for its clean-up when the service is
    // gone, so the coordinator has to outlive the running flow and not just the service.
    DeliveryCommitCoordinator* commits = nullptr;
    // The service's counter as it stood when the flow began. The flow is current only while the
    // two are equal.
    quint64 generation = 0;
    // A copy, so a newer start that stores its own target cannot redirect this flow's paste.
    std::optional<TargetContext> startTarget;
    QUuid workID;
    std::optional<DeliverySessionToken> claimedToken;
    std::optional<RecordingViewModel::DeliveryObservationContext> observation;
    PostDictationAction action = PostDictationAction::pasteRaw;
    AccessibilityWriter::AutomaticDeliveryGuard guard;
    // The transcript as it read before the first wait. It feeds the export and the parallel AI
    // advice, while `deliverable` is the text the export returned.
    QString frozenText;
    QString deliverable;

    // True when either object is gone. A resumed flow has to ask this before it touches service
    // members or the view model.
    bool isGone() const { return service.isNull() || viewModel.isNull(); }
    std::optional<QString> sampleDirectory() const
    {
        // Stays empty until deliverStoppedDictation() has read the observation context, and
        // afterwards if there was none.
        return observation ? observation->sampleDirectory : std::nullopt;
    }
    std::optional<QString> requestID() const { return observation ? observation->requestID : std::nullopt; }
};

// Each call supersedes the flows already running: one that began at generation 4 stops at its next
// stage check once the counter reads 5.
quint64 GlobalHotKeyService::advanceHotKeyDeliveryGeneration()
{
    // Wraps around by definition of the unsigned counter.
    return ++m_hotKeyDeliveryGeneration;
}

// The target waits here until a finishing flow copies it. That flow clears it at its end unless
// the generation has moved on.
void GlobalHotKeyService::setHotKeyTargetContext(std::optional<TargetContext> target)
{
    m_hotKeyTargetContext = std::move(target);
}

// Returns a token only if the coordinator granted the claim to the hot key. A session without a
// token gives nothing silently; a refused claim or an absent coordinator gives nothing with a log
// line. The result is what finishHotKeyFlow() expects.
std::optional<DeliverySessionToken> GlobalHotKeyService::claimHotKeyDelivery(RecordingViewModel& viewModel)
{
    const std::optional<DeliverySessionToken> token = viewModel.deliverySessionToken();
    if (!token)
        return std::nullopt;
    if (DeliveryCommitCoordinator* commits = m_delivery.commitCoordinator;
        commits && commits->claim(*token, DeliveryCommitOwner::hotKey))
        return token;
    TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: hotKey delivery claim failed (other owner or stale token)");
    return std::nullopt;
}

QCoro::Task<void> GlobalHotKeyService::finishHotKeyFlow(
    RecordingViewModel* viewModel, std::optional<DeliverySessionToken> claimedToken)
{
    auto flow = std::make_shared<DeliveryFlow>();
    flow->service = this;
    flow->viewModel = viewModel;
    flow->commits = m_delivery.commitCoordinator;
    // Generation and target are captured before the first co_await, so they belong to the same
    // start.
    flow->generation = m_hotKeyDeliveryGeneration;
    flow->startTarget = m_hotKeyTargetContext;
    flow->claimedToken = claimedToken;

    // Without a view model there is nothing to deliver, but the tail below still runs so the
    // shortcut's session is closed.
    if (viewModel) {
        // Opens a unit of delivery work on the view model. It must be closed with the same ID
        // below, whichever way the delivery ends.
        flow->workID = viewModel->beginShortDeliveryWork();
        auto delivering = deliverStoppedDictation(flow);
        co_await std::move(delivering);

        // Clean-up: on every way out, also when the service went meanwhile.
        if (flow->viewModel)
            flow->viewModel->endShortDeliveryWork(flow->workID);
        // The claim is closed even when the delivery was skipped or superseded, since this depends
        // only on a token having been handed in.
        if (claimedToken && flow->commits)
            flow->commits->finishAutomaticDelivery(*claimedToken, DeliveryCommitOwner::hotKey);
    }

    // Tail.
    if (flow->viewModel)
        flow->viewModel->setSuppressAutomaticStopOutputHandling(false);
    // From here on the code uses members of the service, which may have been destroyed during the
    // delivery.
    if (!flow->service)
        co_return;
    // A newer start keeps the target it captured.
    if (m_hotKeyDeliveryGeneration == flow->generation)
        m_hotKeyTargetContext.reset();
    endDeliveredHotKeySession();
}

QCoro::Task<void> GlobalHotKeyService::deliverStoppedDictation(std::shared_ptr<DeliveryFlow> flow)
{
    // This reference is only good up to the first co_await. Code after that goes through the weak
    // pointer in the flow.
    RecordingViewModel& viewModel = *flow->viewModel;
    // A recording that never got as far as capturing has no text worth delivering, so not even the
    // "no speech" toast is shown.
    if (!viewModel.lastSessionReachedCaptureReady()) {
        TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: finish without capture-ready — skip delivery");
        closeDeliveryPanel();
        co_return;
    }
    // Checked before any text is fetched. It also guarantees that the token is set in the paste
    // and clipboard coroutines, which dereference it without a test.
    if (!flow->claimedToken || !flow->commits || !flow->commits->canDeliver(*flow->claimedToken, DeliveryCommitOwner::hotKey)) {
        TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: finish skip delivery (no claim)");
        closeDeliveryPanel();
        co_return;
    }

    flow->observation = viewModel.deliveryObservationContext();
    QPointer<AppSettings> settings = m_delivery.appSettings;
    // The action noted for this session wins over the current setting, so changing the setting
    // after dictating does not alter this delivery. If neither gives a usable value, for instance
    // when the stored text does not parse, the action stays pasteRaw.
    if (flow->observation && flow->observation->postDictationAction)
        flow->action = *flow->observation->postDictationAction;
    else if (settings)
        flow->action = postDictationActionFromString(settings->postDictationActionStorage())
                           .value_or(PostDictationAction::pasteRaw);

    // The write check also stands down once a newer start owns the shortcut;
    // the paste check follows the setting as it is at the keystroke.
    QPointer<GlobalHotKeyService> self(this);
    const quint64 generation = flow->generation;
    flow->guard = viewModel.automaticDeliveryGuard(
        *flow->claimedToken, DeliveryCommitOwner::hotKey,
        [settings] { return settings.isNull() || settings->autoCopyOnExport(); },
        [self, generation] { return !self.isNull() && self->m_hotKeyDeliveryGeneration == generation; });
    // Missing settings count as auto-paste on. The route is chosen once here: turning the setting
    // off during a later wait does not move the flow to the clipboard route, it only changes what
    // the guard answers.
    const bool autoPaste = settings.isNull() || settings->autoCopyOnExport();

    // Must be read before the wait below, so that it is the transcript as it stood when this
    // delivery began.
    flow->frozenText = viewModel.pasteTranscriptForExport();
    auto exporting = viewModel.deliverableForExport(flow->observation, flow->frozenText);
    flow->deliverable = co_await std::move(exporting);
    if (flow->isGone())
        co_return;

    if (autoPaste) {
        auto pasting = deliverByPaste(flow);
        co_await std::move(pasting);
    } else {
        auto copying = deliverToClipboardOnly(flow);
        co_await std::move(copying);
    }
}

QCoro::Task<void> GlobalHotKeyService::deliverByPaste(std::shared_ptr<DeliveryFlow> flow)
{
    // The stage name appears in the log and the journal, so each check has its own. It runs before
    // the blank test, so a superseded flow shows no "no speech" toast over a newer session.
    if (flowStopsAt(*flow, QStringLiteral("after-deliverable-export")))
        co_return;
    if (isBlank(flow->deliverable)) {
        TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: finish flow empty stream+deliverable");
        deliverNothingRecognised(*flow, true);
        co_return;
    }

    RecordingViewModel* viewModel = flow->viewModel;
    const std::optional<RecordingViewModel::DeliverySelectionSnapshot> selected
        = viewModel->deliverySelection(flow->observation);
    // Commit records know just two sources for real text. Anything other than "deliverable",
    // including no selection at all, is recorded as "frozenStreaming".
    const QString inputSource
        = selected && selected->source == kSourceDeliverable ? kSourceDeliverable : kSourceFrozenStreaming;
    const qint64 deliverableChars = AccessibilityWriter::characterCount(flow->deliverable);
    // A raw pointer, used only until the first co_await of either branch below.
    AppSettings* settings = m_delivery.appSettings;

    // Waits for the AI answer before pasting. Without settings the AI cannot be configured, so the
    // action falls through to the plain paste below.
    if (flow->action == PostDictationAction::pasteStructured && settings) {
        TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: pasteStructured await AI chars=%ld",
            static_cast<long>(deliverableChars));
        auto structuring = viewModel->structuredTextForExport(flow->deliverable, settings, inputSource,
            flow->sampleDirectory(), flow->requestID(), flow->claimedToken, DeliveryCommitOwner::hotKey,
            makeDeliveryStructurePipeline());
        const QString structured = co_await std::move(structuring);
        if (flow->isGone() || flowStopsAt(*flow, QStringLiteral("after-structure-await")))
            co_return;

        // The policy decides between the AI answer and the deliverable. The toast and the archive
        // kind are worked out separately, so all three have to be kept in step when this changes.
        const QString commitText
            = StructureDeliveryPolicy::commitText(flow->deliverable, structured, PostDictationAction::pasteStructured);
        const QString toastText = pasteStructuredResultToast(commitText, flow->deliverable, *flow->viewModel);

        // Resolving the target can take time as well, so the generation and the claim are checked
        // again before anything is reserved.
        auto resolving = resolveDeliveryTarget(flow->startTarget);
        const AccessibilityWriter::PasteTargetSelection selection = co_await std::move(resolving);
        if (flow->isGone() || flowStopsAt(*flow, QStringLiteral("after-target-ready-structured")))
            co_return;

        // Reserved only once the target is known, because the reservation names its kind: without
        // a target the text can go no further than the clipboard.
        const std::optional<DeliveryCommitLedger::CommitReservation> reservation = reserveDeliveryCommit(
            *flow, inputSource, commitText, selection.target ? kTargetApplication : kTargetClipboard);
        if (!reservation)
            co_return;
        if (flowStopsAt(*flow, QStringLiteral("after-commit-prepared-structured")))
            co_return;

        closeDeliveryPanel();
        auto pasting = pasteDeliveryText(commitText, selection.target, flow->guard);
        const PasteResult result = co_await std::move(pasting);
        if (flow->isGone())
            co_return;
        // Called for every paste result, so it is up to the view model to judge from `result`
        // whether the text still needs keeping.
        flow->viewModel->retainUndeliveredClipboardText(commitText, result, *flow->claimedToken);
        // A clipboard-only reason takes precedence over the AI toast, which would otherwise claim
        // a paste that did not happen.
        showDeliveryToast(result.clipboardOnlyReason ? AccessibilityWriter::shortToastMessage(
                                                           *result.clipboardOnlyReason, SettingsL10n::currentAppLanguage())
                                                     : toastText,
            kOutcomeToastSeconds);
        // Archived as AI text only if the advice was accepted. When the original was pasted
        // instead, it is archived as processed text.
        emitCommitTerminal(inputSource, commitText, result.outcomeName(), result, reservation,
            flow->viewModel->structuredAdviceAccepted() ? ShortRecordArchive::TextKind::aiStructured
                                                        : ShortRecordArchive::TextKind::processed,
            flow->sampleDirectory(), flow->requestID());
        co_return;
    }

    // Covers every action but pasteStructured with settings. The only difference between them is
    // whether AI advice is started beside the paste.
    const bool parallelAdvice = flow->action == PostDictationAction::structureThenPaste;
    TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: deliverable-only paste chars=%ld parallelAI=%{bool}d",
        static_cast<long>(deliverableChars), parallelAdvice);
    // No AI text exists at this point, so the policy is given none and the paste does not depend
    // on the advice.
    const QString commitText = StructureDeliveryPolicy::commitText(flow->deliverable, std::nullopt, flow->action);

    std::optional<StructureAdvice> advice;
    if (parallelAdvice && settings) {
        // Started before the paste to save time. It gets the frozen text and fetches its own final
        // input, so a slow answer cannot hold the paste back.
        advice = beginParallelStructureAdvice(flow->frozenText, viewModel, settings, flow->observation,
            flow->sampleDirectory(), flow->requestID(), flow->claimedToken, DeliveryCommitOwner::hotKey);
        // Gives work already queued a turn before the target is resolved. That work may end the
        // session or begin a new one, hence the check that follows.
        co_await EventLoopTurn{};
        if (flow->isGone() || flowStopsAt(*flow, QStringLiteral("after-structure-yield")))
            co_return;
    }

    auto resolving = resolveDeliveryTarget(flow->startTarget);
    const AccessibilityWriter::PasteTargetSelection selection = co_await std::move(resolving);
    if (flow->isGone() || flowStopsAt(*flow, QStringLiteral("after-target-ready")))
        co_return;

    const std::optional<DeliveryCommitLedger::CommitReservation> reservation = reserveDeliveryCommit(
        *flow, inputSource, commitText, selection.target ? kTargetApplication : kTargetClipboard);
    if (!reservation)
        co_return;
    if (flowStopsAt(*flow, QStringLiteral("after-commit-prepared")))
        co_return;

    closeDeliveryPanel();
    auto pasting = pasteDeliveryText(commitText, selection.target, flow->guard);
    const PasteResult result = co_await std::move(pasting);
    if (flow->isGone())
        co_return;
    flow->viewModel->retainUndeliveredClipboardText(commitText, result, *flow->claimedToken);
    // Only a failure is announced here. A successful plain paste is visible in the target and gets
    // no toast.
    if (result.clipboardOnlyReason) {
        TROVLOG_ERROR(Trovlog::general, "GlobalHotKeyService: paste incomplete status=%{public}s stage=%{public}s",
            qUtf8Printable(toString(result.status)),
            qUtf8Printable(result.failureStage ? toString(*result.failureStage) : QStringLiteral("none")));
        showDeliveryToast(
            AccessibilityWriter::shortToastMessage(*result.clipboardOnlyReason, SettingsL10n::currentAppLanguage()),
            kOutcomeToastSeconds);
    }
    emitCommitTerminal(inputSource, commitText, result.outcomeName(), result, reservation,
        ShortRecordArchive::TextKind::processed, flow->sampleDirectory(), flow->requestID());
    // Has to follow emitCommitTerminal(), which queues the archive entry under this session key;
    // the advice later replaces the text of that same entry. If the flow stopped earlier, the AI
    // run still goes on but its draft is not presented.
    if (advice)
        presentParallelStructureResult(*advice, flow->viewModel, reservation->sessionKey);
}

QCoro::Task<void> GlobalHotKeyService::deliverToClipboardOnly(std::shared_ptr<DeliveryFlow> flow)
{
    if (flowStopsAt(*flow, QStringLiteral("after-deliverable-clipboard-only")))
        co_return;
    RecordingViewModel* viewModel = flow->viewModel;
    const std::optional<RecordingViewModel::DeliverySelectionSnapshot> selected
        = viewModel->deliverySelection(flow->observation);
    const QString inputSource
        = selected && selected->source == kSourceDeliverable ? kSourceDeliverable : kSourceFrozenStreaming;
    if (isBlank(flow->deliverable)) {
        deliverNothingRecognised(*flow, false);
        co_return;
    }

    AppSettings* settings = m_delivery.appSettings;
    QString commitText;
    if (flow->action == PostDictationAction::pasteStructured && settings) {
        // The AI request gets the selected source under its own name, while the commit records one
        // of two. Only "none" is rewritten, to "frozenStreaming"; without a selection
        // `inputSource` is used.
        QString structureSource = inputSource;
        if (selected)
            structureSource = selected->source == QStringLiteral("none") ? kSourceFrozenStreaming : selected->source;
        auto structuring = viewModel->structuredTextForExport(flow->deliverable, settings, structureSource,
            flow->sampleDirectory(), flow->requestID(), flow->claimedToken, DeliveryCommitOwner::hotKey,
            makeDeliveryStructurePipeline());
        const QString structured = co_await std::move(structuring);
        if (flow->isGone() || flowStopsAt(*flow, QStringLiteral("after-structure-clipboard-only")))
            co_return;
        commitText = StructureDeliveryPolicy::commitText(flow->deliverable, structured, flow->action);
    } else {
        commitText = StructureDeliveryPolicy::commitText(flow->deliverable, std::nullopt, flow->action);
    }

    // The target kind is fixed, since this route never looks for an application to paste into.
    const std::optional<DeliveryCommitLedger::CommitReservation> reservation
        = reserveDeliveryCommit(*flow, inputSource, commitText, kTargetClipboard);
    if (!reservation)
        co_return;
    if (flowStopsAt(*flow, QStringLiteral("before-clipboard-write")))
        co_return;

    auto writing = writeDeliveryTextToClipboard(commitText, flow->guard);
    const PasteResult result = co_await std::move(writing);
    if (flow->isGone())
        co_return;
    flow->viewModel->retainUndeliveredClipboardText(commitText, result, *flow->claimedToken);
    TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: auto-paste off clipboard status=%{public}s chars=%ld",
        qUtf8Printable(toString(result.status)), static_cast<long>(AccessibilityWriter::characterCount(commitText)));

    const AppLanguage language = SettingsL10n::currentAppLanguage();
    // A failure reason comes first, then the AI outcome, and only a plain successful copy gets the
    // hint to press Ctrl+V.
    QString toastText;
    if (result.clipboardOnlyReason)
        toastText = AccessibilityWriter::shortToastMessage(*result.clipboardOnlyReason, language);
    else if (flow->action == PostDictationAction::pasteStructured)
        toastText = pasteStructuredResultToast(commitText, flow->deliverable, *flow->viewModel);
    else
        toastText = copiedToClipboardText(language);
    showDeliveryToast(toastText, kOutcomeToastSeconds);

    const bool structuredArchive
        = flow->action == PostDictationAction::pasteStructured && flow->viewModel->structuredAdviceAccepted();
    emitCommitTerminal(inputSource, commitText, result.outcomeName(), result, reservation,
        structuredArchive ? ShortRecordArchive::TextKind::aiStructured : ShortRecordArchive::TextKind::processed,
        flow->sampleDirectory(), flow->requestID());

    // Unlike on the paste route, the advice starts only after the text is written and recorded.
    // Settings are read afresh because they may have gone during the waits above.
    if (flow->action == PostDictationAction::structureThenPaste && m_delivery.appSettings) {
        StructureAdvice advice = beginParallelStructureAdvice(flow->frozenText, flow->viewModel,
            m_delivery.appSettings, flow->observation, flow->sampleDirectory(), flow->requestID(),
            flow->claimedToken, DeliveryCommitOwner::hotKey);
        presentParallelStructureResult(advice, flow->viewModel, reservation->sessionKey);
    }
    closeDeliveryPanel();
}

// Tells the user that nothing was heard and still commits a record, with source "empty", no text
// and no target. `pastePath` only decides whether the panel closes before or after that record.
// The blank text keeps the entry out of the archive.
void GlobalHotKeyService::deliverNothingRecognised(DeliveryFlow& flow, bool pastePath)
{
    showDeliveryToast(nothingRecognisedText(SettingsL10n::currentAppLanguage()), kOutcomeToastSeconds);
    if (pastePath)
        closeDeliveryPanel();
    const std::optional<DeliveryCommitLedger::CommitReservation> reservation
        = reserveDeliveryCommit(flow, kSourceEmpty, QString(), kTargetNone);
    if (reservation)
        emitCommitTerminal(kSourceEmpty, QString(), QStringLiteral("empty"), std::nullopt, reservation,
            ShortRecordArchive::TextKind::processed, flow.sampleDirectory(), flow.requestID());
    if (!pastePath)
        closeDeliveryPanel();
}

std::optional<DeliveryCommitLedger::CommitReservation> GlobalHotKeyService::reserveDeliveryCommit(
    const DeliveryFlow& flow, const QString& source, const QString& text, const QString& targetKind)
{
    // Without the commit ledger nothing may be committed.
    if (!m_delivery.reserveCommit)
        return std::nullopt;
    // The callback may refuse by returning nothing. Callers then stop without writing any text.
    return m_delivery.reserveCommit(source, text, targetKind, flow.sampleDirectory(), flow.requestID());
}

// An injected resolver takes precedence over the writer. With neither, a default selection is
// returned and the flow carries on with it.
QCoro::Task<AccessibilityWriter::PasteTargetSelection> GlobalHotKeyService::resolveDeliveryTarget(
    std::optional<TargetContext> recordingStart)
{
    if (m_delivery.resolvePasteTarget) {
        auto resolving = m_delivery.resolvePasteTarget(std::move(recordingStart));
        co_return co_await std::move(resolving);
    }
    if (AccessibilityWriter* writer = deliveryWriter()) {
        auto resolving = writer->resolvePreferredPasteTargetForDelivery(std::move(recordingStart));
        co_return co_await std::move(resolving);
    }
    co_return AccessibilityWriter::PasteTargetSelection{};
}

QCoro::Task<PasteResult> GlobalHotKeyService::pasteDeliveryText(
    QString text, std::optional<TargetContext> target, AccessibilityWriter::AutomaticDeliveryGuard guard)
{
    if (m_delivery.insertBySimulatedPaste) {
        auto pasting = m_delivery.insertBySimulatedPaste(std::move(text), std::move(target), std::move(guard));
        co_return co_await std::move(pasting);
    }
    if (AccessibilityWriter* writer = deliveryWriter()) {
        auto pasting = writer->insertBySimulatedPaste(std::move(text), std::move(target), std::move(guard));
        co_return co_await std::move(pasting);
    }
    TROVLOG_ERROR(Trovlog::general, "GlobalHotKeyService: no delivery writer");
    // The caller treats this default result like any other, so the commit still gets its terminal
    // record even though nothing was pasted.
    co_return PasteResult{};
}

QCoro::Task<PasteResult> GlobalHotKeyService::writeDeliveryTextToClipboard(
    QString text, AccessibilityWriter::AutomaticDeliveryGuard guard)
{
    if (m_delivery.writeToClipboard) {
        auto writing = m_delivery.writeToClipboard(std::move(text), std::move(guard));
        co_return co_await std::move(writing);
    }
    if (AccessibilityWriter* writer = deliveryWriter()) {
        auto writing = writer->writeToClipboard(std::move(text), std::move(guard));
        co_return co_await std::move(writing);
    }
    TROVLOG_ERROR(Trovlog::general, "GlobalHotKeyService: no delivery writer");
    co_return PasteResult{};
}

// An injected factory takes precedence; otherwise each request gets a new pipeline, so no pipeline
// state is shared between deliveries.
std::shared_ptr<StructurePipeline> GlobalHotKeyService::makeDeliveryStructurePipeline() const
{
    if (m_delivery.makeStructurePipeline)
        return m_delivery.makeStructurePipeline();
    return std::make_shared<StructurePipeline>();
}

void GlobalHotKeyService::emitDeliveryJournal(const QString& event, const std::optional<QString>& requestID,
    const std::optional<QString>& sampleDirectory, const JsonObject& payload)
{
    if (m_delivery.emitJournal)
        m_delivery.emitJournal(event, requestID, sampleDirectory, payload);
}

// ---- stage checks ----

bool GlobalHotKeyService::isFlowSuperseded(const DeliveryFlow& flow, const QString& stage)
{
    // Tests for equality, not order, so a counter that has wrapped around still works.
    if (m_hotKeyDeliveryGeneration == flow.generation)
        return false;
    TROVLOG_ERROR(Trovlog::general, "GlobalHotKeyService: delivery flow superseded gen=%llu now=%llu stage=%s",
        static_cast<unsigned long long>(flow.generation), static_cast<unsigned long long>(m_hotKeyDeliveryGeneration),
        qUtf8Printable(stage));
    JsonObject payload;
    payload.insert(QStringLiteral("stage"), stage);
    // Counters this large never occur; the journal keeps signed integers.
    payload.insert(QStringLiteral("flowGeneration"), static_cast<qint64>(flow.generation));
    payload.insert(QStringLiteral("currentGeneration"), static_cast<qint64>(m_hotKeyDeliveryGeneration));
    if (const std::optional<QString> requestID = flow.requestID())
        payload.insert(QStringLiteral("deliveryRequestID"), *requestID);
    // The request ID travels inside the payload as "deliveryRequestID", and the event's own
    // request ID is left empty.
    emitDeliveryJournal(QStringLiteral("delivery.flow.superseded"), std::nullopt, flow.sampleDirectory(), payload);
    return true;
}

bool GlobalHotKeyService::canStillDeliver(const DeliveryFlow& flow, const QString& stage)
{
    // Asks the coordinator afresh at each stage, because a claim that was valid before a wait may
    // have ended during it.
    if (flow.claimedToken && flow.commits && flow.commits->canDeliver(*flow.claimedToken, DeliveryCommitOwner::hotKey))
        return true;
    TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: delivery claim invalid stage=%s", qUtf8Printable(stage));
    return false;
}

bool GlobalHotKeyService::flowStopsAt(const DeliveryFlow& flow, const QString& stage)
{
    // The order matters: a superseded flow is journaled and stops there, without also logging an
    // invalid claim.
    return isFlowSuperseded(flow, stage) || !canStillDeliver(flow, stage);
}

// ---- notices ----

QString GlobalHotKeyService::pasteStructuredResultToast(
    const QString& commitText, const QString& rawText, const RecordingViewModel& viewModel)
{
    return pasteStructuredResultToast(
        commitText, rawText, viewModel.lastStructureFeedback(), viewModel.structuredAdviceAccepted());
}

QString GlobalHotKeyService::pasteStructuredResultToast(const QString& commitText, const QString& rawText,
    const std::optional<QString>& feedback, bool structuredAdviceAccepted)
{
    // The phrases below are compared with feedback text produced elsewhere, so their wording must
    // match it exactly. Feedback written in a different language than the current one matches
    // nothing and ends at the last line.
    const AppLanguage language = SettingsL10n::currentAppLanguage();
    const QString pasted = localizedLiteral(language, "已粘贴 AI 整理稿", "已貼上 AI 整理稿", "Pasted AI organized text");
    const QString unchanged = localizedLiteral(language, "已粘贴 AI 整理结果（与原文相同）",
        "已貼上 AI 整理結果（與原文相同）", "Pasted AI organized result (unchanged)");
    const QString noModel = localizedLiteral(
        language, "未选择模型，已贴原文", "尚未選擇模型，已貼原文", "No model selected; pasted original text");
    const QString draftReady = localizedLiteral(
        language, "已贴原文；AI 整理已就绪", "已貼原文；AI 整理已就緒", "Pasted original; AI draft ready");
    const QString emptyAnswer = localizedLiteral(language, "AI 返回为空", "AI 回傳為空", "AI returned empty");
    const QString failed = localizedLiteral(language, "AI 整理失败", "AI 整理失敗", "AI organize failed");
    const QString noUsableDraft = localizedLiteral(language, "AI 无可用整理稿，已贴原文", "AI 無可用整理稿，已貼原文",
        "No usable AI draft; pasted original text");

    // Text that differs from the original can only come from the AI, so the feedback is not
    // consulted.
    if (commitText != rawText)
        return pasted;
    if (feedback) {
        if (*feedback == noModel)
            return *feedback;
        // Prefix matches drop whatever detail follows the phrase. Feedback such as "AI organize
        // failed: timeout" thus becomes "No usable AI draft; pasted original text", which tells
        // the user what was pasted.
        if (feedback->startsWith(unchanged))
            return unchanged;
        if (feedback->startsWith(pasted))
            return pasted;
        // Here the whole feedback is returned, keeping any detail after the phrase.
        if (feedback->startsWith(draftReady))
            return *feedback;
        if (feedback->startsWith(emptyAnswer) || feedback->startsWith(failed))
            return noUsableDraft;
    }
    // The texts are equal and the feedback did not help: accepted advice means the AI changed
    // nothing, otherwise there was no draft to use.
    return structuredAdviceAccepted ? unchanged : noUsableDraft;
}

void GlobalHotKeyService::showDeliveryToast(const QString& text, double seconds)
{
    // An injected presenter replaces the built-in toast entirely.
    if (m_delivery.presentToast) {
        m_delivery.presentToast(text, seconds);
        return;
    }
    presentEphemeralClipboardToast(text, seconds);
}

void GlobalHotKeyService::closeDeliveryPanel()
{
    if (m_deps.closePanel)
        m_deps.closePanel();
}

void GlobalHotKeyService::endDeliveredHotKeySession()
{
    resetHotKeySessionFlags(QStringLiteral("finish-flow"));
}

AccessibilityWriter* GlobalHotKeyService::deliveryWriter() const
{
    // The writer from the delivery dependencies wins over the service's own. The result can be
    // null, so callers test it.
    return m_delivery.accessibilityWriter ? m_delivery.accessibilityWriter.get() : m_accessibilityWriter;
}

// ---- structure advice beside the delivery ----

GlobalHotKeyService::StructureAdvice GlobalHotKeyService::beginParallelStructureAdvice(const QString& frozenStreaming,
    RecordingViewModel* viewModel, AppSettings* settings,
    const std::optional<RecordingViewModel::DeliveryObservationContext>& observation,
    const std::optional<QString>& sampleDirectory, const std::optional<QString>& deliveryRequestID,
    std::optional<DeliverySessionToken> deliveryToken, std::optional<DeliveryCommitOwner> deliveryOwner)
{
    // The background work keeps one copy and the caller gets another, so copies must share their
    // state for a fulfilment to reach the waiting side.
    StructureAdvice advice;
    if (!viewModel) {
        // Fulfilled at once, as no work will be started that could do it later.
        advice.fulfil(std::nullopt);
        return advice;
    }
    // Opened before the work starts, so the view model counts it from this moment on and not from
    // whenever the coroutine first runs.
    const QUuid workID = viewModel->beginShortDeliveryWork();
    QPointer<GlobalHotKeyService> self(this);
    QPointer<RecordingViewModel> model(viewModel);
    QPointer<AppSettings> settingsObject(settings);
    std::shared_ptr<StructurePipeline> pipeline = makeDeliveryStructurePipeline();
    auto work = [self, model, settingsObject, advice, workID, frozenStreaming, observation, sampleDirectory,
                    deliveryRequestID, deliveryToken, deliveryOwner, pipeline]() -> QCoro::Task<> {
        // Declared first so that it covers every co_return below, including those taken when the
        // view model is gone.
        AdviceFallback fallback{advice};
        if (!model)
            co_return;
        auto fetching = model->finalDeliverableForStructure(observation, frozenStreaming);
        const RecordingViewModel::StructureInputSnapshot snapshot = co_await std::move(fetching);
        if (!model)
            co_return;
        // Nothing to restructure: the work is closed without an AI request and the fallback
        // answers the advice with nothing.
        if (isBlank(snapshot.text)) {
            model->endShortDeliveryWork(workID);
            co_return;
        }
        if (settingsObject) {
            const qint64 length = RecordingViewModel::structureContentLength(snapshot.text);
            const qint64 skipBelow = settingsObject->structureSkipBelowChars();
            // The limit only governs this toast; the request below is made either way. With a
            // limit of 20, a text of length 20 gets no toast and one of 21 does. Zero or less
            // turns the limit off.
            if (self && (skipBelow <= 0 || length > skipBelow)) {
                const double timeout = settingsObject->structureProviderStorage() == QStringLiteral("cloud")
                    ? settingsObject->structureCloudTimeoutSeconds()
                    : settingsObject->structureTimeoutSeconds();
                // Outlasts the provider's timeout by two seconds and never shows for less than
                // five: a timeout of 30 gives 32 seconds, a timeout of 1 gives 5.
                self->showDeliveryToast(RecordingViewModel::structureStartToastMessage(length, *settingsObject,
                                            StructureModeCatalog::mode(settingsObject->structureModeId())),
                    std::max(timeout + 2.0, 5.0));
            }
        }
        // Holds only text passed to the callback. The returned text is ignored, so if the callback
        // never runs the advice ends with nothing and the archive entry keeps its text.
        auto validated = std::make_shared<std::optional<QString>>();
        auto structuring = model->structuredTextForExport(snapshot.text, settingsObject, snapshot.source,
            sampleDirectory, deliveryRequestID, deliveryToken, deliveryOwner, pipeline,
            [validated](const QString& text) { *validated = text; });
        (void)co_await std::move(structuring);
        if (model)
            model->endShortDeliveryWork(workID);
        advice.fulfil(*validated);
    };
    // The captures live in the lambda object and not in the coroutine frame, so the lambda has to
    // stay alive until the coroutine has finished.
    m_deliveryWork.start(std::move(work));
    return advice;
}

void GlobalHotKeyService::presentParallelStructureResult(
    StructureAdvice advice, RecordingViewModel* viewModel, const std::optional<QString>& archiveEntryID)
{
    if (!viewModel)
        return;
    // A second unit of work, separate from the advice run's own, keeps the view model's delivery
    // open until the result has been shown.
    const QUuid workID = viewModel->beginShortDeliveryWork();
    QPointer<GlobalHotKeyService> self(this);
    QPointer<RecordingViewModel> model(viewModel);
    // Captured directly because the archive update below does not depend on the service still
    // existing. The outbox therefore has to outlive this work.
    ShortRecordOutbox* const outbox = m_delivery.shortRecordOutbox;
    auto work = [self, model, advice, workID, archiveEntryID, outbox]() -> QCoro::Task<> {
        const std::optional<QString> draft = co_await advice.wait();
        // Done before the view model is tested, so a draft still reaches the archive after the
        // view model has gone. A blank draft never overwrites the delivered text.
        if (draft && archiveEntryID && outbox && ShortRecordArchive::isArchiveEnabled() && !isBlank(*draft))
            outbox->enqueueReplace(*draft, *archiveEntryID, ShortRecordArchive::TextKind::aiStructured);
        if (!model)
            co_return;
        // Shown whether or not there is a draft, so a failed AI run is reported too.
        if (const std::optional<QString> feedback = model->lastStructureFeedback(); feedback && self)
            self->showDeliveryToast(*feedback, kOutcomeToastSeconds);
        model->endShortDeliveryWork(workID);
    };
    m_deliveryWork.start(std::move(work));
}

// ---- terminal record ----

void GlobalHotKeyService::emitCommitTerminal(const QString& source, const QString& text,
    const QString& outcome, const std::optional<PasteResult>& pasteResult,
    const std::optional<DeliveryCommitLedger::CommitReservation>& reservation,
    ShortRecordArchive::TextKind archiveTextKind, const std::optional<QString>& sampleDirectory,
    const std::optional<QString>& deliveryRequestID)
{
    // Built before the reservation is tested, because the refusal event carries the same payload.
    const JsonObject payload = CommitTerminalRecord::payload(source, text, outcome, pasteResult);
    if (!reservation) {
        emitDeliveryJournal(
            QStringLiteral("commit.terminal_without_reservation.prevented"), deliveryRequestID, sampleDirectory, payload);
        return;
    }
    // Read back from the payload, not from the paste result, so that the ledger and the recorded
    // payload cannot disagree.
    const JsonValue* verificationValue = payload.find(QStringLiteral("verification"));
    const QString verification = verificationValue && verificationValue->asString() ? *verificationValue->asString()
                                                                                     : QStringLiteral("unavailable");
    std::optional<QString> insertedHash;
    // A JSON null is not a string, so an unknown hash stays empty here.
    if (const JsonValue* inserted = payload.find(QStringLiteral("insertedHash")); inserted && inserted->asString())
        insertedHash = *inserted->asString();

    // Without a finishing callback the commit counts as not accepted, and nothing is archived.
    const bool accepted = m_delivery.finishCommit
        && m_delivery.finishCommit(
            *reservation, outcome, verification, insertedHash, payload, sampleDirectory, deliveryRequestID);
    if (!accepted || isBlank(text))
        return;
    // The session key becomes the entry's identity. presentParallelStructureResult() uses the same
    // key to replace this text with the AI draft.
    ShortRecordArchive::enqueueAppend(m_delivery.shortRecordOutbox, text, reservation->sessionKey,
        m_clock.wallNow(), SettingsL10n::currentAppLanguage(), archiveTextKind);
}

} // namespace velmora
