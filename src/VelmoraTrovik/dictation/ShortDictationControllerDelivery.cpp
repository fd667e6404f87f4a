/*
 * Carries a stopped dictation from the claim on its commit to the paste or clipboard write, the
 * notice, the journal and the archive. One delivery use case is built with the controller and
 * reused; each stop brings its own flow object and request. The claim is made before the stop, and
 * finishHotKeyFlow runs after it, wrapping the delivery in the coordinator's begin and end calls.
 * Two pieces of shared state decide whether a flow may go on: the generation counter, which newer
 * starts advance, and the claim held in the commit coordinator.
 */
#include "VelmoraTrovik/dictation/ShortDictationController.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/delivery/CommitTerminalRecord.h"
#include "VelmoraTrovik/dictation/ShortDictationDeliverySession.h"
#include "VelmoraTrovik/dictation/TrovikRecordingCoordinator.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/settings/AppSettings.h"

namespace velmora {

namespace {

using Delivery = ShortDictationDelivery;
using PasteResult = AccessibilityWriter::PasteResult;
using TargetContext = AccessibilityWriter::TargetContext;

// Only the AI-structured kind is kept apart; whatever else the delivery archives is stored as
// processed text.
ShortRecordArchive::TextKind archiveTextKind(Delivery::ArchiveKind kind)
{
    return kind == Delivery::ArchiveKind::aiStructured ? ShortRecordArchive::TextKind::aiStructured
                                                       : ShortRecordArchive::TextKind::processed;
}

// The verified case leaves the switch for the final return, which also gives a result for a value
// outside the enumeration. Without a default label, compilers can warn when a new milestone is not
// handled here.
DictationStage dictationStage(Delivery::PasteMilestone milestone)
{
    switch (milestone) {
    case Delivery::PasteMilestone::targetResolved:
        return DictationStage::pasteTargetResolved;
    case Delivery::PasteMilestone::keystrokePosted:
        return DictationStage::keystrokePosted;
    case Delivery::PasteMilestone::verified:
        break;
    case Delivery::PasteMilestone::unverified:
        return DictationStage::pasteUnverified;
    }
    return DictationStage::pasteVerified;
}

} // namespace

// What one finishing flow holds from its start to its end.
struct ShortDictationController::DeliveryFlow {
    // Weak, because the flow is shared with callbacks and suspended tasks and may outlive the
    // controller.
    QPointer<ShortDictationController> controller;
    QPointer<TrovikRecordingCoordinator> coordinator;
    // A plain pointer that is used again after suspensions, so the commit coordinator must outlive
    // every flow.
    DeliveryCommitCoordinator* commits = nullptr;
    // The counter's value when the flow began. It is compared for equality with the controller's
    // current value to detect a newer start.
    quint64 generation = 0;
    // A copy, so a newer start that captures another target cannot redirect this dictation's
    // paste.
    std::optional<TargetContext> startTarget;
    QUuid workID;
    std::optional<DeliverySessionToken> claimedToken;
    // Stays empty until the delivery has passed its first two checks. A flow that ends earlier
    // therefore reports its stage times without a sample directory.
    std::optional<RecordingSessionState::DeliveryObservationContext> observation;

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
    // The use case is held by shared pointer and a running delivery keeps it alive, possibly
    // longer than the controller. Callbacks that reach back into the controller therefore go
    // through this weak pointer.
    QPointer<ShortDictationController> self(this);
    Delivery::Operations operations { .interfaceLanguage = m_deps.interfaceLanguage };
    operations.isAlive = [self] { return !self.isNull(); };
    // A writer given with the delivery dependencies wins over the one that captures the start
    // target.
    AccessibilityWriter* const writer
        = m_delivery.accessibilityWriter ? m_delivery.accessibilityWriter.get() : m_deps.accessibilityWriter;
    operations.writer = m_delivery.writer.completedBy(writer);
    operations.notePasteMilestone = [self](Delivery::PasteMilestone milestone) {
        if (self)
            self->noteStage(dictationStage(milestone));
    };
    operations.reserveCommit = m_delivery.reserveCommit;
    operations.finishCommit = m_delivery.finishCommit;
    operations.emitJournal = m_delivery.emitJournal;
    operations.terminalPayload = &CommitTerminalRecord::payload;
    // The archive callbacks hold the outbox and the clock directly and do not test the controller,
    // so text can still be archived after it has gone. Both objects must outlive the use case.
    ShortRecordOutbox* const outbox = m_delivery.shortRecordOutbox;
    const Clock* const clock = &m_clock;
    operations.archive = [outbox, clock, language = m_deps.interfaceLanguage](
                             const QString& text, const QString& entryID, Delivery::ArchiveKind kind) {
        // The time and the language are read when the entry is made, not when the use case is
        // built.
        ShortRecordArchive::enqueueAppend(outbox, text, entryID, clock->wallNow(), language(), archiveTextKind(kind));
    };
    // Swaps the text of an existing entry for the AI-structured one. With no outbox, or with the
    // archive turned off, the call does nothing.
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
    // A missing factory yields a null pipeline instead of a call on an empty function, which would
    // throw.
    auto makePipeline = [make = m_delivery.makeStructurePipeline] { return make ? make() : nullptr; };
    // Works on the operations in place, so it has to run before they are moved into the use case
    // below.
    ShortDictationDeliverySession::bindDictation(
        operations, m_coordinator, m_state, m_delivery.appSettings, std::move(makePipeline));

    // These rules hold for every delivery of this controller. What differs from one dictation to
    // the next travels in the request.
    Delivery::Rules rules;
    rules.logName = "GlobalHotKeyService";
    rules.journalsNothingRecognised = true;
    rules.structureStep = Delivery::StructureStep::taskOfItsOwn;
    rules.structureInputFromSelection = true;
    rules.confirmation = Delivery::Confirmation::beforeJournal;
    rules.finishesWithoutReservation = false;
    return std::make_shared<Delivery>(std::move(operations), rules);
}

// ---- one flow

quint64 ShortDictationController::advanceHotKeyDeliveryGeneration()
{
    // Wraps around by definition of the unsigned counter.
    return ++m_hotKeyDeliveryGeneration;
}

// Replaces the target for later flows only; a flow already under way works with its own copy.
void ShortDictationController::setHotKeyTargetContext(std::optional<TargetContext> target)
{
    m_hotKeyTargetContext = std::move(target);
}

// Returns the token only when the claim succeeded, so a value in the result means that the
// shortcut owned the commit at that moment. Later steps must still ask canDeliver, because a claim
// can lapse while they wait.
std::optional<DeliverySessionToken> ShortDictationController::claimHotKeyDelivery()
{
    if (!m_state)
        return std::nullopt;
    const std::optional<DeliverySessionToken> token = m_state->deliverySessionToken();
    if (!token)
        return std::nullopt;
    // A missing commit coordinator is treated like a refused claim: it is logged and nothing is
    // returned.
    if (DeliveryCommitCoordinator* commits = m_delivery.commitCoordinator;
        commits && commits->claim(*token, DeliveryCommitOwner::hotKey))
        return token;
    TROVLOG_INFO(
        Trovlog::general, "ShortDictationController: hotKey delivery claim failed (other owner or stale token)");
    return std::nullopt;
}

// Wraps the delivery so that its clean-up runs whether text was delivered, skipped or stopped
// half-way. After the await it works from the flow and the parameter, and touches members only
// once the controller is known to be alive.
QCoro::Task<void> ShortDictationController::finishHotKeyFlow(std::optional<DeliverySessionToken> claimedToken)
{
    auto flow = std::make_shared<DeliveryFlow>();
    flow->controller = this;
    flow->coordinator = m_coordinator;
    flow->commits = m_delivery.commitCoordinator;
    // Generation and target are copied together, before anything suspends. If the flow starts at 7
    // and a new start makes it 8, the comparison at the end fails and the target captured for 8 is
    // left in place.
    flow->generation = m_hotKeyDeliveryGeneration;
    flow->startTarget = m_hotKeyTargetContext;
    flow->claimedToken = claimedToken;

    // Without a coordinator or a state there is nothing to deliver, and control goes straight to
    // the tail.
    if (flow->coordinator && m_state) {
        // The identifier pairs this call with endShortDeliveryWork below, so each flow ends its
        // own piece of work and not that of another.
        flow->workID = flow->coordinator->beginShortDeliveryWork();
        auto delivering = deliverStoppedDictation(flow);
        co_await std::move(delivering);

        // Clean-up: on every way out, also when the controller went meanwhile.
        if (flow->coordinator)
            flow->coordinator->endShortDeliveryWork(flow->workID);
        // Also runs when the delivery was skipped or stood down. Without a claim there is nothing
        // to finish.
        if (claimedToken && flow->commits)
            flow->commits->finishAutomaticDelivery(*claimedToken, DeliveryCommitOwner::hotKey);
    }

    // Tail.
    if (flow->coordinator)
        flow->coordinator->setSuppressAutomaticStopOutputHandling(false);
    // The stage times and the stored target are members, so the flow stops here when the
    // controller has gone.
    if (!flow->controller)
        co_return;
    reportStageTimes(flow->sampleDirectory());
    // A newer start keeps the target it captured.
    if (m_hotKeyDeliveryGeneration == flow->generation)
        m_hotKeyTargetContext.reset();
}

// Checks that there is something to deliver and a right to do so, fills the request, waits for the
// corrected text and hands everything to the use case. What needs the live members is read before
// that wait.
QCoro::Task<void> ShortDictationController::deliverStoppedDictation(std::shared_ptr<DeliveryFlow> flow)
{
    // Valid only up to the first suspension. QCoro tasks start running at the call, so the null
    // checks in finishHotKeyFlow still hold here; after the wait, the weak pointer named published
    // takes its place.
    const RecordingSessionState& state = *m_state;
    // A session that never became ready to capture has no words to deliver. The panel is closed
    // here because the use case, which otherwise does it, is not reached.
    if (!state.lastSessionReachedCaptureReady()) {
        TROVLOG_INFO(Trovlog::general, "ShortDictationController: finish without capture-ready — skip delivery");
        closeDeliveryPanel();
        co_return;
    }
    // The claim was made before the stop and is checked again here, since it may have lapsed while
    // the stop ran.
    if (!flow->claimedToken || !flow->commits
        || !flow->commits->canDeliver(*flow->claimedToken, DeliveryCommitOwner::hotKey)) {
        TROVLOG_INFO(Trovlog::general, "ShortDictationController: finish skip delivery (no claim)");
        closeDeliveryPanel();
        co_return;
    }

    flow->observation = state.deliveryObservationContext();
    QPointer<AppSettings> settings = m_delivery.appSettings;
    // The action noted with the dictation comes first, then the stored setting, then a raw paste.
    // A stored value that cannot be parsed also ends as a raw paste.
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
    // Two conditions are handed over as callbacks and not as values, so they give the answer of
    // the moment when asked. Settings that have gone count as allowing the paste.
    request.guard = flow->coordinator->automaticDeliveryGuard(
        *flow->claimedToken, DeliveryCommitOwner::hotKey,
        [settings] { return settings.isNull() || settings->autoCopyOnExport(); },
        [self, generation] { return !self.isNull() && self->m_hotKeyDeliveryGeneration == generation; });
    // Auto-paste is fixed at the start; settings gone mean a paste.
    const bool autoPaste = settings.isNull() || settings->autoCopyOnExport();
    // With autoCopyOnExport on, the text is pasted into the target; with it off, it only reaches
    // the clipboard.
    request.policy = autoPaste ? Delivery::Policy::pasteIntoTarget : Delivery::Policy::clipboardOnly;
    // Holds the flow by shared pointer, so the generation and claim stay readable for as long as
    // the use case can ask. The controller is tested first because flowStopsAt reads its members.
    request.mayContinue = [self, flow](const Delivery::Stage& stage) {
        return !self.isNull() && !self->flowStopsAt(*flow, stage.name);
    };
    // A newer start or a reset ended this dictation's delivery session while
    // a step waited: nobody delivers its words now, so they are kept.
    request.abandoned = [flow] {
        // Asks only whether the token is still the current one, not whether a newer generation
        // exists or the controller lives. Without a token or a commit coordinator the answer is
        // no.
        return flow->claimedToken && flow->commits && !flow->commits->isCurrent(*flow->claimedToken);
    };
    // Read once before the wait, so the structure step and the exported text start from the same
    // words even if the transcript changes meanwhile.
    const QString frozenStreaming = flow->coordinator->pasteTranscriptForExport();
    request.structureInput
        = ShortDictationDeliverySession::structureInput(flow->coordinator, flow->observation, frozenStreaming);
    request.session = ShortDictationDeliverySession::workItems(flow->coordinator);

    // The deliverable comes back corrected and cleaned: a stage of the stop.
    const std::shared_ptr<Delivery> delivery = m_deliveryUseCase;
    // Together with the shared pointer above, this lets the rest of the method run without
    // touching the controller, which may be destroyed during the wait.
    QPointer<const RecordingSessionState> published = m_state;
    auto exporting = flow->coordinator->deliverableForExport(flow->observation, frozenStreaming);
    request.deliverable = co_await std::move(exporting);
    // Either object may have gone during the wait. The stage and the selected source are then left
    // out, and the request still goes on to the use case.
    if (flow->coordinator && published) {
        flow->coordinator->markDictationStage(DictationStage::correctionDone);
        // Asked after the wait, with the observation frozen before it, so the source belongs to
        // this dictation.
        if (const std::optional<RecordingSessionState::DeliverySelectionSnapshot> selection
            = published->deliverySelection(flow->observation))
            request.selectedSource = selection->source;
    }
    // A delivery whose controller or dictation went meanwhile stands down at
    // its first check.
    auto delivering = delivery->deliver(std::move(request));
    co_await std::move(delivering);
}

// Without a journal callback the event is dropped silently; callers need not test for one.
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
    if (m_coordinator)
        m_coordinator->markDictationStage(stage);
}

void ShortDictationController::reportStageTimes(const std::optional<QString>& sampleDirectory)
{
    if (!m_coordinator)
        return;
    // The stage times are closed whatever the log level. Only the debug line depends on a summary
    // coming back.
    if (const std::optional<QString> summary = m_coordinator->closeStopStageTimes(sampleDirectory))
        TROVLOG_DEBUG(Trovlog::general, "ShortDictationController: stop stages ms %{public}s", *summary);
}

// ---- stage checks

bool ShortDictationController::isFlowSuperseded(const DeliveryFlow& flow, const QString& stage)
{
    // Tests for equality and not for a smaller number, so the check still works when the counter
    // wraps from its highest value to 0.
    if (m_hotKeyDeliveryGeneration == flow.generation)
        return false;
    TROVLOG_ERROR(Trovlog::general,
        "ShortDictationController: delivery flow superseded gen=%llu now=%llu stage=%s",
        static_cast<unsigned long long>(flow.generation),
        static_cast<unsigned long long>(m_hotKeyDeliveryGeneration), qUtf8Printable(stage));
    // A flow begun at 3 and overtaken by one start records flowGeneration 3 and currentGeneration
    // 4, with the stage at which it noticed.
    JsonObject payload;
    payload.insert(QStringLiteral("stage"), stage);
    // Counters this large never occur; the journal keeps signed integers.
    payload.insert(QStringLiteral("flowGeneration"), static_cast<qint64>(flow.generation));
    payload.insert(QStringLiteral("currentGeneration"), static_cast<qint64>(m_hotKeyDeliveryGeneration));
    // The request identifier goes into the payload, while the journal's own request argument is
    // left empty in the call below. The key is absent when the dictation has no identifier.
    if (const std::optional<QString> requestID = flow.requestID())
        payload.insert(QStringLiteral("deliveryRequestID"), *requestID);
    emitDeliveryJournal(
        QStringLiteral("delivery.flow.superseded"), std::nullopt, flow.sampleDirectory(), payload);
    return true;
}

// Only asks about the claim made before the stop and never renews it, so a flow that has lost its
// claim cannot win it back here.
bool ShortDictationController::canStillDeliver(const DeliveryFlow& flow, const QString& stage)
{
    if (flow.claimedToken && flow.commits
        && flow.commits->canDeliver(*flow.claimedToken, DeliveryCommitOwner::hotKey))
        return true;
    TROVLOG_INFO(
        Trovlog::general, "ShortDictationController: delivery claim invalid stage=%s", qUtf8Printable(stage));
    return false;
}

// The generation is tested first, so an overtaken flow leaves its error line and journal entry
// even when its claim has lapsed too. The claim is then not asked about, and a flow logs one
// reason for stopping, not two.
bool ShortDictationController::flowStopsAt(const DeliveryFlow& flow, const QString& stage)
{
    return isFlowSuperseded(flow, stage) || !canStillDeliver(flow, stage);
}

// ---- notices

QString ShortDictationController::pasteStructuredResultToast(const QString& commitText, const QString& rawText,
    const RecordingSessionState& state, AppLanguage language)
{
    // Reads the feedback and the accepted flag at the moment of the call, so it has to run while
    // the state still describes this dictation.
    return ShortDictationNotices::structuredResult(
        commitText, rawText, state.lastStructureFeedback(), state.structuredAdviceAccepted(), language);
}

QString ShortDictationController::pasteStructuredResultToast(const QString& commitText, const QString& rawText,
    const std::optional<QString>& feedback, bool structuredAdviceAccepted, AppLanguage language)
{
    return ShortDictationNotices::structuredResult(commitText, rawText, feedback, structuredAdviceAccepted, language);
}

// A notice callback given with the delivery dependencies replaces the controller's general one;
// the text is never shown through both.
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

// ---- structure advice beside the delivery

ShortDictationController::StructureAdvice ShortDictationController::beginParallelStructureAdvice(
    const QString& frozenStreaming,
    const std::optional<RecordingSessionState::DeliveryObservationContext>& observation,
    const std::optional<QString>& sampleDirectory, const std::optional<QString>& deliveryRequestID,
    std::optional<DeliverySessionToken> deliveryToken, std::optional<DeliveryCommitOwner> deliveryOwner)
{
    // The scope is filled by position. The directory and the request identifier have the same type
    // here, so swapping them would compile and mix up the two values.
    return m_deliveryUseCase->beginStructureBeside(ShortDictationDeliverySession::workItems(m_coordinator),
        Delivery::StructureScope { sampleDirectory, deliveryRequestID, deliveryToken, deliveryOwner,
            ShortDictationDeliverySession::structureInput(m_coordinator, observation, frozenStreaming) });
}

void ShortDictationController::presentParallelStructureResult(
    StructureAdvice advice, const std::optional<QString>& archiveEntryID)
{
    // The draft handle is moved on, so the caller gives up its own by passing it in. The archive
    // entry's identifier names the entry whose text the draft replaces.
    m_deliveryUseCase->presentStructureBeside(
        ShortDictationDeliverySession::workItems(m_coordinator), std::move(advice), archiveEntryID);
}

// ---- terminal record

void ShortDictationController::emitCommitTerminal(const QString& source, const QString& text,
    const QString& outcome, const std::optional<PasteResult>& pasteResult,
    const std::optional<DeliveryCommitLedger::CommitReservation>& reservation,
    ShortRecordArchive::TextKind archiveTextKind, const std::optional<QString>& sampleDirectory,
    const std::optional<QString>& deliveryRequestID)
{
    // The reverse of the mapping at the top, needed because the use case has its own enumeration.
    // The parameter hides the function of the same name inside this method.
    const Delivery::ArchiveKind kind = archiveTextKind == ShortRecordArchive::TextKind::aiStructured
        ? Delivery::ArchiveKind::aiStructured
        : Delivery::ArchiveKind::processed;
    // Goes through the same use case as the shortcut's own deliveries, so the journal and archive
    // callbacks bound at construction serve this call as well.
    m_deliveryUseCase->recordTerminal(
        source, text, outcome, pasteResult, reservation, kind, sampleDirectory, deliveryRequestID);
}

} // namespace velmora
