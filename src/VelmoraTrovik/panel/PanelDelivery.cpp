#include "VelmoraTrovik/panel/PanelDelivery.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/delivery/DeliveryDesktop.h"
#include "VelmoraTrovik/hotkeys/CommitTerminalRecord.h"
#include "VelmoraTrovik/hotkeys/GlobalHotKeyService.h"
#include "VelmoraTrovik/values/StructureModeCatalog.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include <QCoreApplication>
#include <QStringView>

#include <algorithm>
#include <chrono>
#include <variant>

namespace velmora {

namespace {

constexpr DeliveryCommitOwner kOwner = DeliveryCommitOwner::mainPanel;
const QString kTargetKind = QStringLiteral("clipboard");

QCoro::Task<QString> readyText(QString text)
{
    co_return text;
}

QCoro::Task<RecordingViewModel::StructureInputSnapshot> readyInput(QString text)
{
    co_return RecordingViewModel::StructureInputSnapshot { QStringLiteral("frozenStreaming"), text, text,
        std::nullopt };
}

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

// The writer lives in this frame until its write has finished.
QCoro::Task<AccessibilityWriter::PasteResult> writeWithNewWriter(std::shared_ptr<DeliveryDesktop> desktop,
    Clock* clock, QString text, AccessibilityWriter::AutomaticDeliveryGuard guard)
{
    AccessibilityWriter writer(std::move(desktop), *clock);
    auto writing = writer.writeToClipboard(std::move(text), std::move(guard));
    co_return co_await std::move(writing);
}

// Resumes on a later turn of the main event loop, so that state changes
// queued before it (a new dictation, a released claim) are seen.
QCoro::Task<void> nextMainTurn()
{
    OneShot<std::monostate> turn;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [turn] { turn.fulfil(std::monostate {}); }, Qt::QueuedConnection);
    co_await turn.wait();
}

qint64 nonWhitespaceScalarCount(const QString& text)
{
    qint64 count = 0;
    for (char32_t scalar : QStringView(text).toUcs4()) {
        if (!TextTrimming::isWhitespaceOrNewline(scalar))
            ++count;
    }
    return count;
}

std::optional<QString> payloadText(const JsonObject& payload, QStringView key)
{
    const JsonValue* value = payload.find(key);
    if (!value || !value->asString())
        return std::nullopt;
    return *value->asString();
}

} // namespace

struct PanelDelivery::Job {
    // Kept apart from the panel so that a task outliving it still gives
    // back its work entry and the automatic delivery.
    QPointer<RecordingViewModel> viewModel;
    DeliveryCommitCoordinator* commits = nullptr;
    QUuid workID;
    DeliverySessionToken token;
    PostDictationAction action = PostDictationAction::pasteRaw;
    std::optional<ObservationContext> context;
    QString frozenStreaming;
    std::optional<QString> sampleDirectory;
    std::optional<QString> requestID;
    QString source;
};

PanelDelivery::PanelDelivery(
    RecordingViewModel& viewModel, AppSettings& settings, Operations operations, QObject* parent)
    : QObject(parent), m_viewModel(&viewModel), m_settings(settings), m_ops(std::move(operations))
{
    QPointer<RecordingViewModel> vm(&viewModel);
    AppSettings* settingsPointer = &settings;
    if (!m_ops.deliverable) {
        m_ops.deliverable = [vm](std::optional<ObservationContext> context, QString frozen) {
            return vm ? vm->deliverableForExport(std::move(context), std::move(frozen)) : readyText(frozen);
        };
    }
    if (!m_ops.structureInput) {
        m_ops.structureInput = [vm](std::optional<ObservationContext> context, QString frozen) {
            return vm ? vm->finalDeliverableForStructure(std::move(context), std::move(frozen))
                      : readyInput(frozen);
        };
    }
    if (!m_ops.structuredText) {
        m_ops.structuredText = [vm, settingsPointer](StructureArguments arguments) {
            if (!vm)
                return readyText(arguments.from);
            return vm->structuredTextForExport(arguments.from, settingsPointer, arguments.inputSource,
                arguments.sampleDirectory, arguments.requestID, arguments.token, kOwner,
                std::make_shared<StructurePipeline>(), std::move(arguments.onValidatedStructure));
        };
    }
    if (!m_ops.writeToClipboard)
        m_ops.writeToClipboard = [](QString text, DeliveryGuard) { return failedWrite(std::move(text)); };
    if (!m_ops.commits)
        m_ops.commits = &viewModel.commitCoordinator();
    // Without the commit ledger nothing may be committed.
    if (!m_ops.reserveCommit) {
        m_ops.reserveCommit = [](const QString&, const QString&, const QString&, const std::optional<QString>&,
                                  const std::optional<QString>&) { return std::optional<CommitReservation>(); };
    }
    if (!m_ops.finishCommit) {
        m_ops.finishCommit = [](const CommitReservation&, const QString&, const QString&, const std::optional<QString>&,
                                 const JsonObject&, const std::optional<QString>&,
                                 const std::optional<QString>&) { return false; };
    }
}

PanelDelivery::~PanelDelivery() = default;

std::function<QCoro::Task<PanelDelivery::PasteResult>(QString, PanelDelivery::DeliveryGuard)>
PanelDelivery::clipboardWriterOver(std::shared_ptr<DeliveryDesktop> desktop, Clock& clock)
{
    Clock* clockPointer = &clock;
    return [desktop = std::move(desktop), clockPointer](QString text, DeliveryGuard guard) {
        return writeWithNewWriter(desktop, clockPointer, std::move(text), std::move(guard));
    };
}

DeliveryCommitCoordinator& PanelDelivery::commits() const
{
    return *m_ops.commits;
}

Clock& PanelDelivery::clock() const
{
    return m_ops.clock ? *m_ops.clock : Clock::system();
}

bool PanelDelivery::canDeliver(const DeliverySessionToken& token) const
{
    return commits().canDeliver(token, kOwner);
}

// ---- Rules

PostDictationAction PanelDelivery::postDictationAction(
    const std::optional<ObservationContext>& context, const QString& storedAction)
{
    if (context && context->postDictationAction)
        return *context->postDictationAction;
    return postDictationActionFromString(storedAction).value_or(PostDictationAction::pasteRaw);
}

QString PanelDelivery::sourceLabel(
    const std::optional<RecordingViewModel::DeliverySelectionSnapshot>& selection)
{
    if (selection && selection->source == QStringLiteral("deliverable"))
        return QStringLiteral("deliverable");
    return QStringLiteral("frozenStreaming");
}

std::optional<PanelDelivery::Toast> PanelDelivery::structureStartToast(
    const QString& deliverable, const AppSettings& settings)
{
    const qint64 count = nonWhitespaceScalarCount(deliverable);
    const qint64 threshold = settings.structureSkipBelowChars();
    if (!(threshold < 1 || threshold < count))
        return std::nullopt;
    const QString text = RecordingViewModel::structureStartToastMessage(
        count, settings, StructureModeCatalog::mode(settings.structureModeId()));
    const double timeout = settings.structureProviderStorage() == QStringLiteral("cloud")
        ? settings.structureCloudTimeoutSeconds()
        : settings.structureTimeoutSeconds();
    return Toast { text, std::max(timeout + 2, 5.0) };
}

std::optional<PanelDelivery::Toast> PanelDelivery::rawConfirmationToast(
    const PasteResult& result, AppLanguage language)
{
    using Status = AccessibilityWriter::PasteStatus;
    if (result.clipboardOnlyReason)
        return std::nullopt;
    if (result.status != Status::clipboardWritten && result.status != Status::clipboardOnly)
        return std::nullopt;
    return Toast { localizedLiteral(language, "已复制到剪贴板，Ctrl+V 粘贴", "已複製到剪貼簿，Ctrl+V 貼上",
                       "Copied to clipboard — Ctrl+V to paste"),
        kToastSeconds };
}

// ---- Admission

void PanelDelivery::handleCompletedRecordingIfNeeded(SessionStatus status)
{
    if (status != SessionStatus::stopped && status != SessionStatus::error)
        return;
    RecordingViewModel* vm = m_viewModel;
    if (!vm || vm->suppressAutomaticStopOutputHandling() || m_didAutoDismissForCurrentSession)
        return;

    auto job = std::make_shared<Job>();
    job->frozenStreaming = vm->pasteTranscriptForExport();
    job->action
        = postDictationAction(vm->deliveryObservationContext(), m_settings.postDictationActionStorage());

    const std::optional<DeliverySessionToken> token = vm->deliverySessionToken();
    if (!token || !commits().claim(*token, kOwner)) {
        m_didAutoDismissForCurrentSession = true;
        TROVLOG_INFO(Trovlog::general, "MainPanelView: stop handled elsewhere, closing panel (token=%d)",
            int(token.has_value()));
        const auto delay = std::chrono::duration_cast<Clock::Duration>(
            std::chrono::duration<double>(kRefusedClaimCloseDelay));
        clock().callAfter(delay, this, [this] { closePanelUnlessAlert(); });
        return;
    }

    m_didAutoDismissForCurrentSession = true;
    job->token = *token;
    job->context = vm->deliveryObservationContext();
    if (job->context) {
        job->sampleDirectory = job->context->sampleDirectory;
        job->requestID = job->context->requestID;
    }
    // The open entry keeps the view model reporting a pending delivery until
    // the task closes it.
    job->viewModel = vm;
    job->commits = &commits();
    job->workID = vm->beginShortDeliveryWork();
    TROVLOG_INFO(Trovlog::general, "MainPanelView: delivering stopped dictation action=%{public}s",
        qPrintable(toString(job->action)));
    (void)runDelivery(QPointer<PanelDelivery>(this), job);
}

// ---- Delivery tasks

QCoro::Task<void> PanelDelivery::runDelivery(QPointer<PanelDelivery> self, std::shared_ptr<Job> job)
{
    auto choosing = self->m_ops.deliverable(job->context, job->frozenStreaming);
    const QString deliverable = co_await std::move(choosing);
    if (!self || !self->m_viewModel) {
        abandon(*job);
        co_return;
    }
    if (!self->canDeliver(job->token)) {
        self->stopWithoutDelivery(*job);
        co_return;
    }
    job->source = sourceLabel(self->m_viewModel->deliverySelection(job->context));
    if (TextTrimming::isBlank(deliverable)) {
        self->closingSteps(*job, true);
        co_return;
    }
    switch (job->action) {
    case PostDictationAction::pasteStructured: {
        auto delivering = structuredDelivery(self, job, deliverable);
        co_await std::move(delivering);
        break;
    }
    case PostDictationAction::structureThenPaste: {
        auto delivering = structureThenPasteDelivery(self, job, deliverable);
        co_await std::move(delivering);
        break;
    }
    case PostDictationAction::pasteRaw: {
        auto delivering = rawDelivery(self, job, deliverable);
        co_await std::move(delivering);
        break;
    }
    }
}

QCoro::Task<void> PanelDelivery::rawDelivery(
    QPointer<PanelDelivery> self, std::shared_ptr<Job> job, QString deliverable)
{
    auto committing = commit(self, job, deliverable, true);
    const auto [reservation, result] = co_await std::move(committing);
    if (!self) {
        abandon(*job);
        co_return;
    }
    if (result) {
        if (const std::optional<Toast> toast
            = rawConfirmationToast(*result, SettingsL10n::currentAppLanguage()))
            self->showToast(toast->text, toast->seconds);
    }
    self->closingSteps(*job, true);
}

QCoro::Task<void> PanelDelivery::structuredDelivery(
    QPointer<PanelDelivery> self, std::shared_ptr<Job> job, QString deliverable)
{
    self->showStructureStartToast(deliverable);
    StructureArguments arguments { deliverable, job->source, job->sampleDirectory, job->requestID, job->token,
        {} };
    auto structuring = self->m_ops.structuredText(std::move(arguments));
    const QString structured = co_await std::move(structuring);
    if (!self || !self->m_viewModel) {
        abandon(*job);
        co_return;
    }
    if (!self->canDeliver(job->token)) {
        self->stopWithoutDelivery(*job);
        co_return;
    }
    const QString commitText = TextTrimming::isBlank(structured) ? deliverable : structured;
    auto committing = commit(self, job, commitText, false);
    const auto [reservation, result] = co_await std::move(committing);
    if (!self) {
        abandon(*job);
        co_return;
    }
    if (result && !result->clipboardOnlyReason)
        self->showToast(self->structuredResultToast(commitText, deliverable), kToastSeconds);
    self->closingSteps(*job, true);
}

namespace {

// The structure step of a raw-then-structure delivery; its value is the last
// validated structured text, or none.
QCoro::Task<void> runStructureTask(
    std::function<QCoro::Task<RecordingViewModel::StructureInputSnapshot>(
        std::optional<RecordingViewModel::DeliveryObservationContext>, QString)>
        structureInput,
    std::function<QCoro::Task<QString>(PanelDelivery::StructureArguments)> structuredText,
    PanelDelivery::StructureArguments base,
    std::optional<RecordingViewModel::DeliveryObservationContext> context, QString frozenStreaming,
    OneShot<std::optional<QString>> value)
{
    auto reading = structureInput(context, frozenStreaming);
    const RecordingViewModel::StructureInputSnapshot input = co_await std::move(reading);
    auto stored = std::make_shared<std::optional<QString>>();
    base.from = input.text;
    base.inputSource = input.source;
    base.onValidatedStructure = [stored](const QString& text) { *stored = text; };
    auto structuring = structuredText(std::move(base));
    (void)co_await std::move(structuring);
    value.fulfil(*stored);
}

} // namespace

QCoro::Task<void> PanelDelivery::structureThenPasteDelivery(
    QPointer<PanelDelivery> self, std::shared_ptr<Job> job, QString deliverable)
{
    self->showStructureStartToast(deliverable);
    OneShot<std::optional<QString>> structureValue;
    StructureArguments base { QString(), std::nullopt, job->sampleDirectory, job->requestID, job->token, {} };
    (void)runStructureTask(self->m_ops.structureInput, self->m_ops.structuredText, std::move(base),
        job->context, job->frozenStreaming, structureValue);

    co_await nextMainTurn();
    if (!self || !self->m_viewModel) {
        abandon(*job);
        co_return;
    }
    if (!self->canDeliver(job->token)) {
        (void)co_await structureValue.wait();
        if (self)
            self->stopWithoutDelivery(*job);
        else
            abandon(*job);
        co_return;
    }
    auto committing = commit(self, job, deliverable, false);
    const auto [reservation, result] = co_await std::move(committing);
    if (!self || !self->m_viewModel) {
        abandon(*job);
        co_return;
    }
    // A second entry outlives the first: the structure step and its archive
    // replacement still count as pending delivery work after the panel closed.
    const QUuid followUpID = self->m_viewModel->beginShortDeliveryWork();
    (void)structureFollowUp(self, followUpID, reservation, structureValue);
    self->closingSteps(*job, true);
}

QCoro::Task<void> PanelDelivery::structureFollowUp(QPointer<PanelDelivery> self, QUuid workID,
    std::optional<CommitReservation> reservation, OneShot<std::optional<QString>> structureValue)
{
    QPointer<RecordingViewModel> vm = self ? self->m_viewModel : QPointer<RecordingViewModel>();
    const std::optional<QString> value = co_await structureValue.wait();
    if (!self || !self->m_viewModel) {
        if (vm)
            vm->endShortDeliveryWork(workID);
        co_return;
    }
    if (value && reservation && ShortRecordArchive::isArchiveEnabled() && !TextTrimming::isBlank(*value)) {
        if (ShortRecordOutbox* outbox = self->m_ops.shortRecordOutbox)
            outbox->enqueueReplace(
                *value, reservation->sessionKey, ShortRecordArchive::TextKind::aiStructured);
    }
    if (const std::optional<QString> feedback = self->m_viewModel->lastStructureFeedback())
        self->showToast(*feedback, kToastSeconds);
    self->m_viewModel->endShortDeliveryWork(workID);
}

QCoro::Task<
    std::pair<std::optional<PanelDelivery::CommitReservation>, std::optional<PanelDelivery::PasteResult>>>
PanelDelivery::commit(
    QPointer<PanelDelivery> self, std::shared_ptr<Job> job, QString text, bool allowWhenAutoCopyDisabled)
{
    using Outcome = std::pair<std::optional<CommitReservation>, std::optional<PasteResult>>;
    const std::optional<CommitReservation> reservation
        = self->m_ops.reserveCommit(job->source, text, kTargetKind, job->sampleDirectory, job->requestID);
    if (!reservation) {
        TROVLOG_INFO(Trovlog::general, "MainPanelView: commit already reserved, nothing written");
        co_return Outcome { std::nullopt, std::nullopt };
    }
    auto writing = self->writeAutomaticClipboard(text, job->token, allowWhenAutoCopyDisabled);
    const PasteResult result = co_await std::move(writing);
    if (!self || !self->m_viewModel)
        co_return Outcome { reservation, result };

    const QString outcome = result.outcomeName();
    const JsonObject payload = self->terminalPayload(job->source, text, outcome, result);
    const QString verification
        = payloadText(payload, u"verification").value_or(QStringLiteral("unavailable"));
    const std::optional<QString> insertedHash = payloadText(payload, u"insertedHash");
    const bool recorded = self->m_ops.finishCommit(
        *reservation, outcome, verification, insertedHash, payload, job->sampleDirectory, job->requestID);
    if (recorded && !TextTrimming::isBlank(text)) {
        const bool structured = job->action == PostDictationAction::pasteStructured
            && self->m_viewModel->structuredAdviceAccepted();
        ShortRecordArchive::enqueueAppend(self->m_ops.shortRecordOutbox, text, reservation->sessionKey,
            self->clock().wallNow(), SettingsL10n::currentAppLanguage(),
            structured ? ShortRecordArchive::TextKind::aiStructured
                       : ShortRecordArchive::TextKind::processed);
    }
    co_return Outcome { reservation, result };
}

// ---- Clipboard write

QCoro::Task<PanelDelivery::PasteResult> PanelDelivery::writeAutomaticClipboard(
    QString text, DeliverySessionToken token, bool allowWhenAutoCopyDisabled)
{
    DeliveryCommitCoordinator* coordinator = &commits();
    AppSettings* settings = &m_settings;
    DeliveryGuard guard;
    guard.clipboardBaseline = coordinator->clipboardBaseline(token, kOwner);
    guard.permitsWrite = [coordinator, settings, token, allowWhenAutoCopyDisabled] {
        return coordinator->canDeliver(token, kOwner)
            && (allowWhenAutoCopyDisabled || settings->autoCopyOnExport());
    };
    guard.permitsPaste = [coordinator, token] { return coordinator->canDeliver(token, kOwner); };

    QPointer<PanelDelivery> self(this);
    auto writing = m_ops.writeToClipboard(text, std::move(guard));
    const PasteResult result = co_await std::move(writing);
    if (!self)
        co_return result;
    if (m_viewModel)
        m_viewModel->retainUndeliveredClipboardText(text, result, token);
    if (result.clipboardOnlyReason) {
        showToast(AccessibilityWriter::shortToastMessage(
                      *result.clipboardOnlyReason, SettingsL10n::currentAppLanguage()),
            kToastSeconds);
    }
    co_return result;
}

// ---- Closing

void PanelDelivery::closePanelUnlessAlert()
{
    if (m_viewModel && m_viewModel->showUserMessageAlert())
        return;
    if (m_ops.closeMainWindow)
        m_ops.closeMainWindow();
}

void PanelDelivery::closingSteps(const Job& job, bool closePanel)
{
    if (closePanel)
        closePanelUnlessAlert();
    if (m_viewModel)
        m_viewModel->endShortDeliveryWork(job.workID);
    commits().finishAutomaticDelivery(job.token, kOwner);
}

void PanelDelivery::abandon(const Job& job)
{
    if (job.viewModel)
        job.viewModel->endShortDeliveryWork(job.workID);
    if (job.commits)
        job.commits->finishAutomaticDelivery(job.token, kOwner);
}

void PanelDelivery::stopWithoutDelivery(const Job& job)
{
    TROVLOG_INFO(Trovlog::general, "MainPanelView: delivery no longer ours, stopping without a write");
    closingSteps(job, false);
}

// ---- Toasts and payload

void PanelDelivery::showToast(const QString& text, double seconds) const
{
    if (m_ops.presentToast)
        m_ops.presentToast(text, seconds);
}

void PanelDelivery::showStructureStartToast(const QString& deliverable) const
{
    if (const std::optional<Toast> toast = structureStartToast(deliverable, m_settings))
        showToast(toast->text, toast->seconds);
}

JsonObject PanelDelivery::terminalPayload(
    const QString& source, const QString& text, const QString& outcome, const PasteResult& result) const
{
    if (m_ops.terminalPayload)
        return m_ops.terminalPayload(source, text, outcome, result);
    return CommitTerminalRecord::payload(source, text, outcome, result);
}

QString PanelDelivery::structuredResultToast(const QString& commitText, const QString& rawText) const
{
    if (m_ops.structuredResultToast)
        return m_ops.structuredResultToast(commitText, rawText);
    if (!m_viewModel)
        return QString();
    return GlobalHotKeyService::pasteStructuredResultToast(commitText, rawText, *m_viewModel);
}

} // namespace velmora
