/*
 * Takes a dictation that has just stopped and delivers its text from the panel, mainly to the
 * clipboard. handleCompletedRecordingIfNeeded() admits a stop once per session, claims its token
 * under kOwner and freezes what the delivery needs in a Job. runDelivery() then awaits the final
 * text and passes a request to the shared delivery use case, which the constructor builds from
 * m_ops after filling in defaults. The panel may be destroyed at a suspension, so code that runs
 * later goes through a QPointer, and the Job returns the work entry and the claim at the end.
 */
#include "VelmoraTrovik/panel/PanelDelivery.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/delivery/CommitTerminalRecord.h"
#include "VelmoraTrovik/dictation/ShortDictationDeliverySession.h"
#include "VelmoraTrovik/dictation/TrovikRecordingCoordinator.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <chrono>

namespace velmora {

namespace {

using Delivery = ShortDictationDelivery;

// Claiming, checking and finishing a token have to name the same owner, so they share this
// constant.
constexpr DeliveryCommitOwner kOwner = DeliveryCommitOwner::mainPanel;

// Wraps a text already at hand as a task, so that fallbacks match the type of the real export. The
// parameter is taken by value because a coroutine copies it into its frame; a reference could
// dangle.
QCoro::Task<QString> readyText(QString text)
{
    co_return text;
}

// The fallback for the structuring step: the frozen text fills both text fields and the last field
// stays empty.
QCoro::Task<RecordingSessionState::StructureInputSnapshot> readyInput(QString text)
{
    co_return RecordingSessionState::StructureInputSnapshot { QStringLiteral("frozenStreaming"), text, text,
        std::nullopt };
}

// Stands in for a writer that is not set, or whose panel is gone. It reports a failed pasteboard
// write with the length and hash of the text, so the caller handles it like a real failure.
QCoro::Task<AccessibilityWriter::PasteResult> failedWrite(QString text)
{
    AccessibilityWriter::PasteResult result;
    result.status = AccessibilityWriter::PasteStatus::failed;
    result.failureStage = AccessibilityWriter::PasteFailureStage::pasteboardWrite;
    result.clipboardOnlyReason = AccessibilityWriter::ClipboardOnlyReason::pasteboardWriteFailed;
    result.candidateLength = AccessibilityWriter::characterCount(text);
    result.candidateHash = AccessibilityWriter::contentHash(text);
    co_return result;
}

} // namespace

struct PanelDelivery::Job {
    // Kept apart from the panel so that a task outliving it still gives
    // back its work entry and the automatic delivery.
    QPointer<TrovikRecordingCoordinator> coordinator;
    // A plain pointer: the commit coordinator has to outlive the running task, which calls it
    // last.
    DeliveryCommitCoordinator* commits = nullptr;
    QUuid workID;
    DeliverySessionToken token;
    PostDictationAction action = PostDictationAction::pasteRaw;
    std::optional<ObservationContext> context;
    // The transcript as it stood at the stop, used wherever no better text can be had.
    QString frozenStreaming;
    std::optional<QString> sampleDirectory;
    std::optional<QString> requestID;
};

PanelDelivery::PanelDelivery(TrovikRecordingCoordinator& coordinator, const RecordingSessionState& state,
    AppSettings& settings, Operations operations, QObject* parent)
    : QObject(parent)
    , m_coordinator(&coordinator)
    , m_state(&state)
    , m_settings(settings)
    , m_ops(std::move(operations))
{
    // The clock is dereferenced without a check later on, so a missing one ends the program here,
    // at construction.
    if (!m_ops.clock)
        qFatal("PanelDelivery: the operations lack a clock");
    // The defaults below run long after construction, so they hold the coordinator weakly and fall
    // back to the frozen text when it is gone. The settings are held by plain pointer and must
    // stay alive.
    QPointer<TrovikRecordingCoordinator> dictation(&coordinator);
    AppSettings* settingsPointer = &settings;
    if (!m_ops.deliverable) {
        m_ops.deliverable = [dictation](std::optional<ObservationContext> context, QString frozen) {
            return dictation ? dictation->deliverableForExport(std::move(context), std::move(frozen))
                             : readyText(frozen);
        };
    }
    if (!m_ops.structureInput) {
        m_ops.structureInput = [dictation](std::optional<ObservationContext> context, QString frozen) {
            return dictation ? dictation->structureInputForExport(std::move(context), std::move(frozen))
                             : readyInput(frozen);
        };
    }
    if (!m_ops.structuredText) {
        // The pipeline factory is copied here and called anew for each structuring; without a
        // factory a null pipeline is passed on.
        m_ops.structuredText
            = [dictation, settingsPointer, make = m_ops.makeStructurePipeline](StructureArguments arguments) {
                  if (!dictation)
                      return readyText(arguments.from);
                  return dictation->structuredTextForExport(arguments.from, settingsPointer,
                      arguments.inputSource, arguments.sampleDirectory, arguments.requestID, arguments.token,
                      kOwner, make ? make() : nullptr, std::move(arguments.onValidatedStructure));
              };
    }
    if (!m_ops.writeToClipboard)
        m_ops.writeToClipboard = [](QString text, DeliveryGuard) { return failedWrite(std::move(text)); };
    if (!m_ops.commits)
        m_ops.commits = &state.commitCoordinator();
    // Without the commit ledger nothing may be committed.
    if (!m_ops.reserveCommit) {
        m_ops.reserveCommit
            = [](const QString&, const QString&, const QString&, const std::optional<QString>&,
                  const std::optional<QString>&) { return std::optional<CommitReservation>(); };
    }
    if (!m_ops.finishCommit) {
        // Returning false reports that nothing was recorded, in line with the reservation above
        // that yields no value.
        m_ops.finishCommit
            = [](const CommitReservation&, const QString&, const QString&, const std::optional<QString>&,
                  const JsonObject&, const std::optional<QString>&,
                  const std::optional<QString>&) { return false; };
    }
    // Comes last, because the use case copies several of these operations: a default filled in
    // afterwards would not reach it.
    m_delivery = makeDeliveryUseCase();
}

PanelDelivery::~PanelDelivery() = default;

std::function<QCoro::Task<PanelDelivery::PasteResult>(QString, PanelDelivery::DeliveryGuard)>
PanelDelivery::clipboardWriterOver(std::shared_ptr<DeliveryDesktop> desktop, Clock& clock)
{
    return Delivery::PasteWriter::clipboardWriterOver(std::move(desktop), clock);
}

DeliveryCommitCoordinator& PanelDelivery::commits() const
{
    return *m_ops.commits;
}

Clock& PanelDelivery::clock() const
{
    return *m_ops.clock;
}

bool PanelDelivery::canDeliver(const DeliverySessionToken& token) const
{
    return commits().canDeliver(token, kOwner);
}

// ---- Rules

PostDictationAction PanelDelivery::postDictationAction(
    const std::optional<ObservationContext>& context, const QString& storedAction)
{
    // The action recorded with the dictation wins over the setting, so changing the setting
    // afterwards does not alter a dictation that carries its own.
    if (context && context->postDictationAction)
        return *context->postDictationAction;
    // A stored string that names no action falls back to raw pasting.
    return postDictationActionFromString(storedAction).value_or(PostDictationAction::pasteRaw);
}

QString PanelDelivery::sourceLabel(
    const std::optional<RecordingSessionState::DeliverySelectionSnapshot>& selection)
{
    return Delivery::sourceLabel(selection ? std::optional(selection->source) : std::nullopt);
}

std::optional<PanelDelivery::Toast> PanelDelivery::structureStartToast(
    const QString& deliverable, const AppSettings& settings)
{
    return ShortDictationDeliverySession::structureStartNotice(deliverable, settings);
}

std::optional<PanelDelivery::Toast> PanelDelivery::rawConfirmationToast(
    const PasteResult& result, AppLanguage language)
{
    return ShortDictationNotices::copiedConfirmation(result, language);
}

// ---- Admission

void PanelDelivery::handleCompletedRecordingIfNeeded(SessionStatus status)
{
    // The view passes on other states too; just these two end a recording.
    if (status != SessionStatus::stopped && status != SessionStatus::error)
        return;
    const RecordingSessionState* state = m_state;
    TrovikRecordingCoordinator* coordinator = m_coordinator;
    // The flag admits one stop per session: a session that reports stopped and then error is not
    // delivered twice.
    if (!state || !coordinator || state->suppressAutomaticStopOutputHandling()
        || m_didAutoDismissForCurrentSession)
        return;

    auto job = std::make_shared<Job>();
    // Taken now, before anything suspends, so a dictation started meanwhile cannot change the text
    // being delivered.
    job->frozenStreaming = coordinator->pasteTranscriptForExport();
    job->action
        = postDictationAction(state->deliveryObservationContext(), m_settings.postDictationActionStorage());

    const std::optional<DeliverySessionToken> token = state->deliverySessionToken();
    // Without a token the claim is not even tried. A refused claim means this panel may not
    // deliver, so all that is left for it is to close.
    if (!token || !commits().claim(*token, kOwner)) {
        m_didAutoDismissForCurrentSession = true;
        TROVLOG_INFO(Trovlog::general, "PanelDelivery: stop handled elsewhere, closing panel (token=%d)",
            int(token.has_value()));
        const auto delay = std::chrono::duration_cast<Clock::Duration>(
            std::chrono::duration<double>(kRefusedClaimCloseDelay));
        // The alert check is inside the delayed call, so an alert that opens during the wait still
        // keeps the panel up.
        clock().callAfter(delay, this, [this] { closePanelUnlessAlert(); });
        return;
    }

    // Set before the delivery starts, because the task runs synchronously up to its first
    // suspension and could lead back here.
    m_didAutoDismissForCurrentSession = true;
    job->token = *token;
    job->context = state->deliveryObservationContext();
    if (job->context) {
        job->sampleDirectory = job->context->sampleDirectory;
        job->requestID = job->context->requestID;
    }
    // The open entry keeps the state reporting a pending delivery until the
    // task closes it.
    job->coordinator = coordinator;
    job->commits = &commits();
    // Each ID obtained here has to be handed to endShortDeliveryWork(), which runDelivery() does
    // at its end.
    job->workID = coordinator->beginShortDeliveryWork();
    TROVLOG_INFO(Trovlog::general, "PanelDelivery: delivering stopped dictation action=%{public}s",
        qPrintable(toString(job->action)));
    (void)runDelivery(QPointer<PanelDelivery>(this), job);
}

// ---- The delivery

std::shared_ptr<ShortDictationDelivery> PanelDelivery::makeDeliveryUseCase()
{
    // A running task shares ownership of the use case and can keep it alive after the panel. The
    // operations that need the panel therefore hold it weakly; a strong pointer would tie the two
    // together.
    QPointer<PanelDelivery> self(this);
    Delivery::Operations operations { .interfaceLanguage = m_ops.language };
    operations.isAlive = [self] { return !self.isNull(); };
    operations.writer.writeToClipboard = [self](QString text, DeliveryGuard guard) {
        return self ? self->m_ops.writeToClipboard(std::move(text), std::move(guard))
                    : failedWrite(std::move(text));
    };
    operations.reserveCommit = m_ops.reserveCommit;
    operations.finishCommit = m_ops.finishCommit;
    // The custom payload needs a paste result. Without one, as when nothing was written, the
    // standard record is used even if a custom function is set.
    operations.terminalPayload = [payload = m_ops.terminalPayload](const QString& source, const QString& text,
                                     const QString& outcome, const std::optional<PasteResult>& result) {
        if (payload && result)
            return payload(source, text, outcome, *result);
        return CommitTerminalRecord::payload(source, text, outcome, result);
    };
    operations.archive = [self](const QString& text, const QString& entryID, Delivery::ArchiveKind kind) {
        if (!self)
            return;
        // Text that is not AI-structured is filed as processed.
        ShortRecordArchive::enqueueAppend(self->m_ops.shortRecordOutbox, text, entryID,
            self->clock().wallNow(), self->m_ops.language(),
            kind == Delivery::ArchiveKind::aiStructured ? ShortRecordArchive::TextKind::aiStructured
                                                        : ShortRecordArchive::TextKind::processed);
    };
    operations.replaceArchived = [self](const QString& text, const QString& entryID) {
        // Replacing needs a living panel, an enabled archive and an outbox; if one is missing the
        // entry stays as it is.
        if (!self || !ShortRecordArchive::isArchiveEnabled())
            return;
        if (ShortRecordOutbox* outbox = self->m_ops.shortRecordOutbox)
            outbox->enqueueReplace(text, entryID, ShortRecordArchive::TextKind::aiStructured);
    };
    operations.presentToast = [self](const QString& text, double seconds) {
        if (self)
            self->showToast(text, seconds);
    };
    ShortDictationDeliverySession::bindDictation(
        operations, m_coordinator, m_state, QPointer<AppSettings>(&m_settings), {});
    // Assigned after bindDictation(), so the panel's own operation stands whatever the binding has
    // set. The same order holds for closePanel below.
    operations.structuredText = m_ops.structuredText;
    if (m_ops.structuredResultToast)
        operations.structuredResultNotice = m_ops.structuredResultToast;
    operations.closePanel = [self] {
        if (self)
            self->closePanelUnlessAlert();
    };

    // The rules are fixed when the use case is built and so apply to each dictation this panel
    // delivers; what differs per dictation travels in the Request.
    Delivery::Rules rules;
    rules.logName = "MainPanelView";
    rules.journalsNothingRecognised = false;
    rules.structureStep = Delivery::StructureStep::partOfDelivery;
    rules.structureInputFromSelection = false;
    rules.confirmation = Delivery::Confirmation::afterJournalWhenWritten;
    rules.finishesWithoutReservation = true;
    return std::make_shared<Delivery>(std::move(operations), rules);
}

ShortDictationDelivery::Request PanelDelivery::requestFor(const Job& job, QString deliverable)
{
    Delivery::Request request;
    request.deliverable = std::move(deliverable);
    if (m_state) {
        // The selection is looked up by the job's own context. If there is none, or the state is
        // gone, selectedSource keeps its default.
        if (const std::optional<RecordingSessionState::DeliverySelectionSnapshot> selection
            = m_state->deliverySelection(job.context))
            request.selectedSource = selection->source;
    }
    // The context and text are captured by value, because the function may be called after the Job
    // reference passed in here has ended.
    request.structureInput = [input = m_ops.structureInput, context = job.context, frozen = job.frozenStreaming] {
        return ShortDictationDeliverySession::structureInputOf(input(context, frozen));
    };
    request.policy = Delivery::Policy::clipboardOnly;
    request.action = job.action;
    request.token = job.token;
    request.owner = kOwner;
    request.sampleDirectory = job.sampleDirectory;
    request.requestID = job.requestID;
    // Only the raw delivery writes with auto-copy switched off.
    request.guard = guardFor(job.token, job.action == PostDictationAction::pasteRaw);
    // The panel asks again after every suspension.
    QPointer<PanelDelivery> self(this);
    // A stage reached without suspending passes unasked, since nothing can have changed in
    // between. After a suspension the panel must still exist and the token must still be
    // deliverable by it.
    request.mayContinue = [self, token = job.token](const Delivery::Stage& stage) {
        return !stage.afterSuspension || (self && self->canDeliver(token));
    };
    request.session = ShortDictationDeliverySession::workItems(m_coordinator);
    return request;
}

QCoro::Task<void> PanelDelivery::runDelivery(QPointer<PanelDelivery> self, std::shared_ptr<Job> job)
{
    // The panel is known to be alive up to the first co_await, so members are read without a check
    // here. The local copy keeps the use case alive if the panel goes away while it runs.
    const std::shared_ptr<Delivery> delivery = self->m_delivery;
    // The call is made before suspending, and its task is kept in a local, so that awaiting it no
    // longer touches the panel.
    auto exporting = self->m_ops.deliverable(job->context, job->frozenStreaming);
    QString deliverable = co_await std::move(exporting);
    // A panel gone meanwhile lets the delivery stand down at its first check.
    if (self) {
        auto delivering = delivery->deliver(self->requestFor(*job, std::move(deliverable)));
        co_await std::move(delivering);
    }
    // The delivery closed the panel where it had to; the work entry and the
    // automatic delivery go back on every way out.
    if (job->coordinator)
        job->coordinator->endShortDeliveryWork(job->workID);
    // Runs even when the panel is gone, because the Job carries its own pointer and token;
    // otherwise the claim would stay open.
    if (job->commits)
        job->commits->finishAutomaticDelivery(job->token, kOwner);
}

// ---- Clipboard write

PanelDelivery::DeliveryGuard PanelDelivery::guardFor(
    const DeliverySessionToken& token, bool allowWhenAutoCopyDisabled)
{
    // The guard captures these pointers instead of the panel, so it can still be asked after the
    // panel is destroyed.
    DeliveryCommitCoordinator* coordinator = &commits();
    AppSettings* settings = &m_settings;
    DeliveryGuard guard;
    // The baseline is read once, when the guard is made, while the two permissions are worked out
    // each time they are asked.
    guard.clipboardBaseline = coordinator->clipboardBaseline(token, kOwner);
    // With auto-copy off, a raw delivery may still write as long as the token is deliverable,
    // while a structured one may not. Switching the setting during a delivery therefore takes
    // effect at the next check.
    guard.permitsWrite = [coordinator, settings, token, allowWhenAutoCopyDisabled] {
        return coordinator->canDeliver(token, kOwner)
            && (allowWhenAutoCopyDisabled || settings->autoCopyOnExport());
    };
    guard.permitsPaste = [coordinator, token] { return coordinator->canDeliver(token, kOwner); };
    return guard;
}

QCoro::Task<PanelDelivery::PasteResult> PanelDelivery::writeAutomaticClipboard(
    QString text, DeliverySessionToken token, bool allowWhenAutoCopyDisabled)
{
    // A member coroutine does not keep its object alive, so self has to be tested after the
    // co_await before members are used again.
    QPointer<PanelDelivery> self(this);
    auto writing = m_ops.writeToClipboard(text, guardFor(token, allowWhenAutoCopyDisabled));
    const PasteResult result = co_await std::move(writing);
    if (!self)
        co_return result;
    // Hands over the text together with the result and token, so that text which did not reach the
    // clipboard can be kept.
    if (m_coordinator)
        m_coordinator->retainUndeliveredClipboardText(text, result, token);
    // A result without a reason raises no toast here.
    if (result.clipboardOnlyReason) {
        showToast(AccessibilityWriter::shortToastMessage(
                      *result.clipboardOnlyReason, m_ops.language()),
            kToastSeconds);
    }
    co_return result;
}

// ---- Closing and toasts

void PanelDelivery::closePanelUnlessAlert()
{
    // An open alert still needs an answer from the user, so the panel stays. If the state is
    // already gone, closing goes ahead.
    if (m_state && m_state->showUserMessageAlert())
        return;
    if (m_ops.closeMainWindow)
        m_ops.closeMainWindow();
}

void PanelDelivery::showToast(const QString& text, double seconds) const
{
    // Toasts are optional: without a presenter the message is dropped.
    if (m_ops.presentToast)
        m_ops.presentToast(text, seconds);
}

} // namespace velmora
