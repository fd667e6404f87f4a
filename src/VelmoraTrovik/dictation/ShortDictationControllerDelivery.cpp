#include "VelmoraTrovik/dictation/ShortDictationController.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/delivery/CommitTerminalRecord.h"
#include "VelmoraTrovik/dictation/ShortDictationDeliverySession.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

namespace velmora {

namespace {

using Delivery = ShortDictationDelivery;
using PasteResult = AccessibilityWriter::PasteResult;
using TargetContext = AccessibilityWriter::TargetContext;

ShortRecordArchive::TextKind archiveTextKind(Delivery::ArchiveKind kind)
{
    return kind == Delivery::ArchiveKind::aiStructured ? ShortRecordArchive::TextKind::aiStructured
                                                       : ShortRecordArchive::TextKind::processed;
}

QCoro::Task<AccessibilityWriter::PasteTargetSelection> noTarget()
{
    co_return AccessibilityWriter::PasteTargetSelection {};
}

QCoro::Task<PasteResult> noResult()
{
    co_return PasteResult {};
}

} // namespace

// What one finishing flow holds from its start to its end.
struct ShortDictationController::DeliveryFlow {
    QPointer<ShortDictationController> controller;
    QPointer<RecordingViewModel> viewModel;
    DeliveryCommitCoordinator* commits = nullptr;
    quint64 generation = 0;
    std::optional<TargetContext> startTarget;
    QUuid workID;
    std::optional<DeliverySessionToken> claimedToken;
    std::optional<RecordingViewModel::DeliveryObservationContext> observation;

    std::optional<QString> sampleDirectory() const
    {
        return observation ? observation->sampleDirectory : std::nullopt;
    }
    std::optional<QString> requestID() const { return observation ? observation->requestID : std::nullopt; }
};

// The delivery of a dictation the shortcut stopped: the text, the optional
// AI rewrite, the paste or clipboard write, the notice, the commit journal
// and the archive entry.

// ---- the delivery behind the shortcut

std::shared_ptr<ShortDictationDelivery> ShortDictationController::makeDeliveryUseCase()
{
    QPointer<ShortDictationController> self(this);
    Delivery::Operations operations;
    operations.isAlive = [self] { return !self.isNull(); };
    operations.resolvePasteTarget = [self](std::optional<TargetContext> recordingStart) {
        return self ? self->resolveDeliveryTarget(std::move(recordingStart)) : noTarget();
    };
    operations.paste
        = [self](QString text, std::optional<TargetContext> target, Delivery::DeliveryGuard guard) {
              return self ? self->pasteDeliveryText(std::move(text), std::move(target), std::move(guard))
                          : noResult();
          };
    operations.writeToClipboard = [self](QString text, Delivery::DeliveryGuard guard) {
        return self ? self->writeDeliveryTextToClipboard(std::move(text), std::move(guard)) : noResult();
    };
    operations.reserveCommit = m_delivery.reserveCommit;
    operations.finishCommit = m_delivery.finishCommit;
    operations.emitJournal = m_delivery.emitJournal;
    operations.terminalPayload = &CommitTerminalRecord::payload;
    ShortRecordOutbox* const outbox = m_delivery.shortRecordOutbox;
    const Clock* const clock = &m_clock;
    operations.archive
        = [outbox, clock](const QString& text, const QString& entryID, Delivery::ArchiveKind kind) {
              ShortRecordArchive::enqueueAppend(outbox, text, entryID, clock->wallNow(),
                  SettingsL10n::currentAppLanguage(), archiveTextKind(kind));
          };
    operations.replaceArchived = [outbox](const QString& text, const QString& entryID) {
        if (outbox && ShortRecordArchive::isArchiveEnabled())
            outbox->enqueueReplace(text, entryID, ShortRecordArchive::TextKind::aiStructured);
    };
    operations.presentToast = [self](const QString& text, double seconds) {
        if (self)
            self->showDeliveryToast(text, seconds);
    };
    operations.closePanel = [self] {
        if (self)
            self->closeDeliveryPanel();
    };

    Delivery::Rules rules;
    rules.logName = "GlobalHotKeyService";
    rules.journalsNothingRecognised = true;
    rules.structureStep = Delivery::StructureStep::taskOfItsOwn;
    rules.structureInputFromSelection = true;
    rules.confirmation = Delivery::Confirmation::beforeJournal;
    rules.finishesWithoutReservation = false;
    return std::make_shared<Delivery>(std::move(operations), rules);
}

ShortDictationDelivery::Session ShortDictationController::deliverySession(RecordingViewModel* viewModel,
    QPointer<AppSettings> settings, std::optional<RecordingViewModel::DeliveryObservationContext> observation,
    QString frozenStreaming) const
{
    auto makePipeline = [make = m_delivery.makeStructurePipeline] {
        return make ? make() : std::make_shared<StructurePipeline>();
    };
    return ShortDictationDeliverySession::over(viewModel, std::move(settings), std::move(observation),
        std::move(frozenStreaming), std::move(makePipeline));
}

// ---- one flow

quint64 ShortDictationController::advanceHotKeyDeliveryGeneration()
{
    // Wraps around by definition of the unsigned counter.
    return ++m_hotKeyDeliveryGeneration;
}

void ShortDictationController::setHotKeyTargetContext(std::optional<TargetContext> target)
{
    m_hotKeyTargetContext = std::move(target);
}

std::optional<DeliverySessionToken> ShortDictationController::claimHotKeyDelivery(
    RecordingViewModel& viewModel)
{
    const std::optional<DeliverySessionToken> token = viewModel.deliverySessionToken();
    if (!token)
        return std::nullopt;
    if (DeliveryCommitCoordinator* commits = m_delivery.commitCoordinator;
        commits && commits->claim(*token, DeliveryCommitOwner::hotKey))
        return token;
    TROVLOG_INFO(
        Trovlog::general, "GlobalHotKeyService: hotKey delivery claim failed (other owner or stale token)");
    return std::nullopt;
}

QCoro::Task<void> ShortDictationController::finishHotKeyFlow(
    RecordingViewModel* viewModel, std::optional<DeliverySessionToken> claimedToken)
{
    auto flow = std::make_shared<DeliveryFlow>();
    flow->controller = this;
    flow->viewModel = viewModel;
    flow->commits = m_delivery.commitCoordinator;
    flow->generation = m_hotKeyDeliveryGeneration;
    flow->startTarget = m_hotKeyTargetContext;
    flow->claimedToken = claimedToken;

    if (viewModel) {
        flow->workID = viewModel->beginShortDeliveryWork();
        auto delivering = deliverStoppedDictation(flow);
        co_await std::move(delivering);

        // Clean-up: on every way out, also when the controller went meanwhile.
        if (flow->viewModel)
            flow->viewModel->endShortDeliveryWork(flow->workID);
        if (claimedToken && flow->commits)
            flow->commits->finishAutomaticDelivery(*claimedToken, DeliveryCommitOwner::hotKey);
    }

    // Tail.
    if (flow->viewModel)
        flow->viewModel->setSuppressAutomaticStopOutputHandling(false);
    if (!flow->controller)
        co_return;
    reportStageTimes(flow->sampleDirectory());
    // A newer start keeps the target it captured.
    if (m_hotKeyDeliveryGeneration == flow->generation)
        m_hotKeyTargetContext.reset();
}

QCoro::Task<void> ShortDictationController::deliverStoppedDictation(std::shared_ptr<DeliveryFlow> flow)
{
    RecordingViewModel& viewModel = *flow->viewModel;
    if (!viewModel.lastSessionReachedCaptureReady()) {
        TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: finish without capture-ready — skip delivery");
        closeDeliveryPanel();
        co_return;
    }
    if (!flow->claimedToken || !flow->commits
        || !flow->commits->canDeliver(*flow->claimedToken, DeliveryCommitOwner::hotKey)) {
        TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: finish skip delivery (no claim)");
        closeDeliveryPanel();
        co_return;
    }

    flow->observation = viewModel.deliveryObservationContext();
    QPointer<AppSettings> settings = m_delivery.appSettings;
    PostDictationAction action = PostDictationAction::pasteRaw;
    if (flow->observation && flow->observation->postDictationAction)
        action = *flow->observation->postDictationAction;
    else if (settings)
        action = postDictationActionFromString(settings->postDictationActionStorage())
                     .value_or(PostDictationAction::pasteRaw);

    Delivery::Request request;
    request.action = action;
    request.token = *flow->claimedToken;
    request.owner = DeliveryCommitOwner::hotKey;
    request.sampleDirectory = flow->sampleDirectory();
    request.requestID = flow->requestID();
    request.startTarget = flow->startTarget;
    // The write check also stands down once a newer start owns the shortcut;
    // the paste check follows the setting as it is at the keystroke.
    QPointer<ShortDictationController> self(this);
    const quint64 generation = flow->generation;
    request.guard = viewModel.automaticDeliveryGuard(
        *flow->claimedToken, DeliveryCommitOwner::hotKey,
        [settings] { return settings.isNull() || settings->autoCopyOnExport(); },
        [self, generation] { return !self.isNull() && self->m_hotKeyDeliveryGeneration == generation; });
    // Auto-paste is fixed at the start; settings gone mean a paste.
    const bool autoPaste = settings.isNull() || settings->autoCopyOnExport();
    request.policy = autoPaste ? Delivery::Policy::pasteIntoTarget : Delivery::Policy::clipboardOnly;
    request.mayContinue = [self, flow](const Delivery::Stage& stage) {
        return !self.isNull() && !self->flowStopsAt(*flow, stage.name);
    };
    request.session
        = deliverySession(&viewModel, settings, flow->observation, viewModel.pasteTranscriptForExport());

    const std::shared_ptr<Delivery> delivery = m_deliveryUseCase;
    auto delivering = delivery->deliver(std::move(request));
    co_await std::move(delivering);
}

QCoro::Task<AccessibilityWriter::PasteTargetSelection> ShortDictationController::resolveDeliveryTarget(
    std::optional<TargetContext> recordingStart)
{
    QPointer<ShortDictationController> self(this);
    AccessibilityWriter::PasteTargetSelection selection;
    if (m_delivery.resolvePasteTarget) {
        auto resolving = m_delivery.resolvePasteTarget(std::move(recordingStart));
        selection = co_await std::move(resolving);
    } else if (AccessibilityWriter* writer = deliveryWriter()) {
        auto resolving = writer->resolvePreferredPasteTargetForDelivery(std::move(recordingStart));
        selection = co_await std::move(resolving);
    }
    if (self)
        noteStage(DictationStage::pasteTargetResolved);
    co_return selection;
}

QCoro::Task<PasteResult> ShortDictationController::pasteDeliveryText(
    QString text, std::optional<TargetContext> target, AccessibilityWriter::AutomaticDeliveryGuard guard)
{
    QPointer<ShortDictationController> self(this);
    guard.onPasteKeystrokePosted = [self] {
        if (self)
            self->noteStage(DictationStage::keystrokePosted);
    };
    PasteResult result;
    if (m_delivery.insertBySimulatedPaste) {
        auto pasting
            = m_delivery.insertBySimulatedPaste(std::move(text), std::move(target), std::move(guard));
        result = co_await std::move(pasting);
    } else if (AccessibilityWriter* writer = deliveryWriter()) {
        auto pasting = writer->insertBySimulatedPaste(std::move(text), std::move(target), std::move(guard));
        result = co_await std::move(pasting);
    } else {
        TROVLOG_ERROR(Trovlog::general, "GlobalHotKeyService: no delivery writer");
    }
    if (self)
        noteStage(DictationStage::pasteVerified);
    co_return result;
}

QCoro::Task<PasteResult> ShortDictationController::writeDeliveryTextToClipboard(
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
    co_return PasteResult {};
}

void ShortDictationController::emitDeliveryJournal(const QString& event,
    const std::optional<QString>& requestID, const std::optional<QString>& sampleDirectory,
    const JsonObject& payload)
{
    if (m_delivery.emitJournal)
        m_delivery.emitJournal(event, requestID, sampleDirectory, payload);
}

// ---- stage times

void ShortDictationController::noteStage(DictationStage stage)
{
    if (m_viewModel)
        m_viewModel->state().markDictationStage(stage);
}

void ShortDictationController::reportStageTimes(const std::optional<QString>& sampleDirectory)
{
    if (!m_viewModel || !m_viewModel->state().stageTimes().isOpen())
        return;
    DictationStageTimes& times = m_viewModel->state().stageTimes();
    times.end();
    TROVLOG_DEBUG(Trovlog::general, "GlobalHotKeyService: stop stages ms %{public}s", times.summary());
    if (sampleDirectory) {
        m_viewModel->state().journal().noteBatch(
            JsonObject { { QStringLiteral("stopStageMs"), times.sinceKeyJson() } }, sampleDirectory);
    }
}

// ---- stage checks

bool ShortDictationController::isFlowSuperseded(const DeliveryFlow& flow, const QString& stage)
{
    if (m_hotKeyDeliveryGeneration == flow.generation)
        return false;
    TROVLOG_ERROR(Trovlog::general,
        "GlobalHotKeyService: delivery flow superseded gen=%llu now=%llu stage=%s",
        static_cast<unsigned long long>(flow.generation),
        static_cast<unsigned long long>(m_hotKeyDeliveryGeneration), qUtf8Printable(stage));
    JsonObject payload;
    payload.insert(QStringLiteral("stage"), stage);
    // Counters this large never occur; the journal keeps signed integers.
    payload.insert(QStringLiteral("flowGeneration"), static_cast<qint64>(flow.generation));
    payload.insert(QStringLiteral("currentGeneration"), static_cast<qint64>(m_hotKeyDeliveryGeneration));
    if (const std::optional<QString> requestID = flow.requestID())
        payload.insert(QStringLiteral("deliveryRequestID"), *requestID);
    emitDeliveryJournal(
        QStringLiteral("delivery.flow.superseded"), std::nullopt, flow.sampleDirectory(), payload);
    return true;
}

bool ShortDictationController::canStillDeliver(const DeliveryFlow& flow, const QString& stage)
{
    if (flow.claimedToken && flow.commits
        && flow.commits->canDeliver(*flow.claimedToken, DeliveryCommitOwner::hotKey))
        return true;
    TROVLOG_INFO(
        Trovlog::general, "GlobalHotKeyService: delivery claim invalid stage=%s", qUtf8Printable(stage));
    return false;
}

bool ShortDictationController::flowStopsAt(const DeliveryFlow& flow, const QString& stage)
{
    return isFlowSuperseded(flow, stage) || !canStillDeliver(flow, stage);
}

// ---- notices

QString ShortDictationController::pasteStructuredResultToast(
    const QString& commitText, const QString& rawText, const RecordingViewModel& viewModel)
{
    return ShortDictationNotices::structuredResult(
        commitText, rawText, viewModel.lastStructureFeedback(), viewModel.structuredAdviceAccepted());
}

QString ShortDictationController::pasteStructuredResultToast(const QString& commitText,
    const QString& rawText, const std::optional<QString>& feedback, bool structuredAdviceAccepted)
{
    return ShortDictationNotices::structuredResult(commitText, rawText, feedback, structuredAdviceAccepted);
}

void ShortDictationController::showDeliveryToast(const QString& text, double seconds)
{
    if (m_delivery.presentToast) {
        m_delivery.presentToast(text, seconds);
        return;
    }
    presentToast(text, seconds);
}

void ShortDictationController::closeDeliveryPanel()
{
    if (m_deps.closePanel)
        m_deps.closePanel();
}

AccessibilityWriter* ShortDictationController::deliveryWriter() const
{
    return m_delivery.accessibilityWriter ? m_delivery.accessibilityWriter.get() : m_deps.accessibilityWriter;
}

// ---- structure advice beside the delivery

ShortDictationController::StructureAdvice ShortDictationController::beginParallelStructureAdvice(
    const QString& frozenStreaming, RecordingViewModel* viewModel, AppSettings* settings,
    const std::optional<RecordingViewModel::DeliveryObservationContext>& observation,
    const std::optional<QString>& sampleDirectory, const std::optional<QString>& deliveryRequestID,
    std::optional<DeliverySessionToken> deliveryToken, std::optional<DeliveryCommitOwner> deliveryOwner)
{
    return m_deliveryUseCase->beginStructureBeside(
        deliverySession(viewModel, settings, observation, frozenStreaming),
        Delivery::StructureScope { sampleDirectory, deliveryRequestID, deliveryToken, deliveryOwner });
}

void ShortDictationController::presentParallelStructureResult(
    StructureAdvice advice, RecordingViewModel* viewModel, const std::optional<QString>& archiveEntryID)
{
    m_deliveryUseCase->presentStructureBeside(
        deliverySession(viewModel, m_delivery.appSettings, std::nullopt, QString()), std::move(advice),
        archiveEntryID);
}

// ---- terminal record

void ShortDictationController::emitCommitTerminal(const QString& source, const QString& text,
    const QString& outcome, const std::optional<PasteResult>& pasteResult,
    const std::optional<DeliveryCommitLedger::CommitReservation>& reservation,
    ShortRecordArchive::TextKind archiveTextKind, const std::optional<QString>& sampleDirectory,
    const std::optional<QString>& deliveryRequestID)
{
    const Delivery::ArchiveKind kind = archiveTextKind == ShortRecordArchive::TextKind::aiStructured
        ? Delivery::ArchiveKind::aiStructured
        : Delivery::ArchiveKind::processed;
    m_deliveryUseCase->recordTerminal(
        source, text, outcome, pasteResult, reservation, kind, sampleDirectory, deliveryRequestID);
}

} // namespace velmora
