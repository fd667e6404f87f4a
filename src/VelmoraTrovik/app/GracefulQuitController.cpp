/*
 * Decides whether a quit goes ahead at once, is confirmed first, or waits for dictation and
 * long-session work to drain. handleShouldTerminate is the entry; when it answers "later", the
 * outcome follows through terminationReplied if repliesToApplicationTerminate is set. A deferred
 * quit runs performTeardown as a coroutine against a watchdog, and the teardown's end, the
 * watchdog and the user's choice all meet in resolveQuit. Deferred callbacks carry the generation
 * they were started with, and a changed m_generation makes them stale. handleWillTerminate does
 * the last flush and stops the daemons.
 */
#include "VelmoraTrovik/app/GracefulQuitController.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/notifications/NotificationCenter.h"
#include "VelmoraTrovik/app/GracefulQuitAlerts.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include <QMessageBox>
#include <QTimer>

#include <algorithm>

namespace velmora {

namespace {

// How often performTeardown looks again at work that is draining: up to about 50 checks a second,
// with some 20 ms lost at most once the work is done.
constexpr auto kDrainPollInterval = std::chrono::milliseconds(20);
// A daemon still running this long after a system quit asked it to stop is
// killed, so the quit stays bounded.
constexpr auto kSystemQuitDaemonKillAfter = std::chrono::seconds(2);

using GracefulQuitPolicy::isBusyLongPhase;
using GracefulQuitPolicy::isLiveShortState;

// Keeps fractions of a second: 0.05 goes in as a double and comes out as 50 ms.
Clock::Duration secondsToDuration(double seconds)
{
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
}

// Adapts a view model through a QPointer, which turns null when the view model is destroyed. From
// then on the adapter reads as idle with nothing pending and its setters do nothing, so a teardown
// that is still polling sees the work as over instead of touching a dead object.
class ViewModelShortDictation final : public GracefulQuitController::ShortDictation {
public:
    explicit ViewModelShortDictation(RecordingViewModel* viewModel) : m_viewModel(viewModel) { }

    SessionStatus recordingState() const override
    {
        return m_viewModel ? m_viewModel->recordingState() : SessionStatus::idle;
    }
    bool isPreparingRecording() const override { return m_viewModel && m_viewModel->isPreparingRecording(); }
    bool isFinalizingDeliverable() const override
    {
        return m_viewModel && m_viewModel->isFinalizingDeliverable();
    }
    bool isStructuring() const override { return m_viewModel && m_viewModel->isStructuring(); }
    bool hasOpenShortDeliveryWork() const override
    {
        return m_viewModel && !m_viewModel->shortDeliveryWork().empty();
    }
    bool hasPendingShortDelivery() const override
    {
        return m_viewModel && m_viewModel->hasPendingShortDelivery();
    }
    std::optional<DeliverySessionToken> deliverySessionToken() const override
    {
        return m_viewModel ? m_viewModel->deliverySessionToken() : std::nullopt;
    }
    bool suppressAutomaticStopOutputHandling() const override
    {
        return m_viewModel && m_viewModel->suppressAutomaticStopOutputHandling();
    }
    void setIsQuitPending(bool pending) override
    {
        if (m_viewModel)
            m_viewModel->setIsQuitPending(pending);
    }
    bool isQuitPending() const override { return m_viewModel && m_viewModel->isQuitPending(); }
    bool isAttached() const override { return !m_viewModel.isNull(); }
    QCoro::Task<> stopRecording() override
    {
        QPointer<RecordingViewModel> viewModel = m_viewModel;
        if (viewModel)
            co_await viewModel->stopRecording();
    }
    void markSessionCaptureAborted() override
    {
        if (m_viewModel)
            m_viewModel->markSessionCaptureAborted();
    }

private:
    QPointer<RecordingViewModel> m_viewModel;
};

// Runs one deferred quit's teardown and reports its end, unless the
// controller is gone by then.
QCoro::Task<> runTeardown(QPointer<GracefulQuitController> controller, TaskHandle handle, quint64 generation,
    std::function<void(quint64)> finished)
{
    if (controller)
        co_await controller->performTeardown(handle.token());
    // performTeardown also returns normally when it was cancelled, so the end is reported in
    // either case; onTeardownFinished drops it by its generation if the quit has been resolved
    // meanwhile.
    handle.markFinished();
    if (controller)
        finished(generation);
}

// Feeds the answer of a coroutine handler into the callback the alert would use. The arguments are
// taken by value so that the coroutine frame owns them while the handler is suspended, long after
// the caller has returned.
QCoro::Task<> awaitChoice(QPointer<GracefulQuitController> controller,
    std::function<QCoro::Task<GracefulQuitController::PendingQuitChoice>()> handler,
    std::function<void(GracefulQuitController::PendingQuitChoice)> answer)
{
    const GracefulQuitController::PendingQuitChoice choice = co_await handler();
    if (controller)
        answer(choice);
}

} // namespace

bool GracefulQuitPolicy::isLiveShortState(SessionStatus state)
{
    return state == SessionStatus::waitingForDevice || state == SessionStatus::active
        || state == SessionStatus::rebuilding;
}

bool GracefulQuitPolicy::isBusyLongPhase(LongSessionPhase phase)
{
    return phase == LongSessionPhase::recording || phase == LongSessionPhase::paused
        || phase == LongSessionPhase::draining;
}

// Draining is busy for isBusyLongPhase but asks nothing here: with the short side idle, a draining
// long session defers the quit silently, while a recording or paused one is confirmed first.
bool GracefulQuitPolicy::shouldConfirmBeforeQuit(SessionStatus shortState, LongSessionPhase longPhase)
{
    return isLiveShortState(shortState) || longPhase == LongSessionPhase::recording
        || longPhase == LongSessionPhase::paused;
}

GracefulQuitController::GracefulQuitController(Clock& clock, Services services, QObject* parent)
    : QObject(parent), m_clock(clock), m_services(std::move(services))
{
}

GracefulQuitController::~GracefulQuitController()
{
    // The teardown coroutine may be suspended and outlive this object. The cancelled token makes
    // it return at its next check, before it reads a member again.
    if (m_teardown)
        m_teardown->cancel();
    if (m_watchdog)
        clock().cancel(*m_watchdog);
}

QString GracefulQuitController::willFlushForQuitNotification()
{
    return QStringLiteral("Velmora.GracefulQuitWillFlush");
}

std::shared_ptr<GracefulQuitController::ShortDictation> GracefulQuitController::forViewModel(
    RecordingViewModel* viewModel)
{
    if (!viewModel)
        return nullptr;
    return std::make_shared<ViewModelShortDictation>(viewModel);
}

void GracefulQuitController::bind(std::shared_ptr<ShortDictation> shortDictation,
    std::function<void()> detachStatusBar, std::shared_ptr<LongSession> longSession)
{
    cancelPendingUpdateHandoff();
    m_shortDictation = std::move(shortDictation);
    m_detachStatusBar = std::move(detachStatusBar);
    m_longSession = std::move(longSession);
    if (m_teardown) {
        m_teardown->cancel();
        m_teardown.reset();
    }
    if (m_watchdog) {
        clock().cancel(*m_watchdog);
        m_watchdog.reset();
    }
    // Has to come before dismissAlert below: the closing box still answers, and the new generation
    // is what makes that answer stale. The quit-pending flag is cleared last and goes to the newly
    // bound short dictation.
    ++m_generation;
    m_allowTerminate = false;
    m_isRunning = false;
    m_isConfirming = false;
    m_awaitingChoice = false;
    m_discardedPendingResult = false;
    m_systemQuit = false;
    m_flushAnnounced = false;
    dismissAlert();
    setQuitPending(false);
}

void GracefulQuitController::bind(RecordingViewModel* viewModel, std::function<void()> detachStatusBar,
    std::shared_ptr<LongSession> longSession)
{
    bind(forViewModel(viewModel), std::move(detachStatusBar), std::move(longSession));
}

void GracefulQuitController::setPendingUpdateHandoff(std::optional<PendingUpdateHandoff> handoff)
{
    // The earlier handoff is cleaned up before it is replaced, so at most one installer launch is
    // ever waiting. Passing nullopt just withdraws it.
    cancelPendingUpdateHandoff();
    m_pendingUpdateHandoff = std::move(handoff);
}

// ---- The decision

SessionStatus GracefulQuitController::shortState() const
{
    return m_shortDictation ? m_shortDictation->recordingState() : SessionStatus::idle;
}

LongSessionPhase GracefulQuitController::effectiveLongPhase() const
{
    if (!m_longSession)
        return LongSessionPhase::idle;
    // Unsaved work overrides the session's own phase. An idle session with a continuation still to
    // save reads as draining, so the quit is deferred instead of immediate.
    if (m_longSession->hasPendingFileTranscription() || m_longSession->hasPendingContinuationSave()
        || m_longSession->hasUnwrittenRecordsWithoutCapture())
        return LongSessionPhase::draining;
    return m_longSession->phase();
}

bool GracefulQuitController::warmRecognizerBusy() const
{
    return m_services.warmRecognizerBusy && m_services.warmRecognizerBusy();
}

void GracefulQuitController::setQuitPending(bool pending)
{
    if (m_shortDictation)
        m_shortDictation->setIsQuitPending(pending);
}

GracefulQuitController::TerminateReply GracefulQuitController::handleShouldTerminate(QuitSource source)
{
    // Set once a quit has been decided in favour, so a request that follows passes straight
    // through without another question or teardown. bind and a cancelled quit clear it.
    if (m_allowTerminate)
        return TerminateReply::terminateNow;
    // A second request while a quit is being confirmed or torn down
    // changes nothing, unless the system now wants the quit that the user
    // was still being asked about.
    if (m_isRunning || m_isConfirming) {
        if (source == QuitSource::system && !m_systemQuit)
            return takeOverForSystem();
        return TerminateReply::terminateLater;
    }

    // Decided anew for each fresh quit, because it selects the watchdog window and the daemon kill
    // time; a value left from a cancelled system quit would shorten or lengthen the wrong one.
    m_systemQuit = source == QuitSource::system;
    // Nobody may be there to answer a system quit: the answer is to quit.
    if (!m_systemQuit && GracefulQuitPolicy::shouldConfirmBeforeQuit(shortState(), effectiveLongPhase())) {
        if (confirmHandler) {
            if (!confirmHandler()) {
                // A refused quit gives up the update as well, otherwise the next quit, made for
                // some other reason, would launch the installer.
                cancelPendingUpdateHandoff();
                return TerminateReply::terminateCancel;
            }
            return decideAfterConfirmation();
        }
        askForConfirmation();
        return TerminateReply::terminateLater;
    }
    return decideAfterConfirmation();
}

GracefulQuitController::TerminateReply GracefulQuitController::decideAfterConfirmation()
{
    // True only if nothing has to drain. One obstacle is enough for the deferred path: with
    // everything else idle, a delivery token that is still set or a busy warm recogniser sends the
    // quit to startDeferredQuit.
    const bool immediate = !isLiveShortState(shortState())
        && !(m_shortDictation && m_shortDictation->hasPendingShortDelivery())
        && !isBusyLongPhase(effectiveLongPhase())
        && !(m_shortDictation && m_shortDictation->deliverySessionToken()) && !warmRecognizerBusy();
    if (immediate) {
        // The order matters: startup writes stop first, then observers save their open work on the
        // notification, and only then do the flushes write it out.
        stopStartupWrites();
        postWillFlush();
        flushJournalsSynchronously();
        // shutdown comes before the handoff is committed. Committing empties
        // m_pendingUpdateHandoff, and shutdown would then take the prepared update for an unwanted
        // one and discard it.
        shutdown();
        commitPendingUpdateHandoffIfNeeded();
        setQuitPending(true);
        m_allowTerminate = true;
        return TerminateReply::terminateNow;
    }
    startDeferredQuit();
    return TerminateReply::terminateLater;
}

void GracefulQuitController::askForConfirmation()
{
    m_isConfirming = true;
    // bind changes the generation, so an answer to an alert opened for the previous sessions is
    // dropped.
    const quint64 generation = m_generation;
    QPointer<GracefulQuitController> self(this);
    m_alert = GracefulQuitAlerts::showConfirmation(
        SettingsL10n::currentAppLanguage(), [self, generation](bool quit) {
            if (self && self->m_generation == generation)
                self->onConfirmationAnswered(quit);
        });
}

void GracefulQuitController::onConfirmationAnswered(bool quit)
{
    // A takeover by the system clears the flag before it closes the box, so the "no" of the
    // closing box ends here instead of cancelling the quit.
    if (!m_isConfirming)
        return;
    m_isConfirming = false;
    m_alert.clear();
    if (!quit) {
        cancelPendingUpdateHandoff();
        if (repliesToApplicationTerminate)
            Q_EMIT terminationReplied(false);
        return;
    }
    // The state may have moved on while the alert was up: decide afresh.
    if (decideAfterConfirmation() == TerminateReply::terminateNow && repliesToApplicationTerminate)
        Q_EMIT terminationReplied(true);
}

// ---- The deferred quit

void GracefulQuitController::startDeferredQuit()
{
    m_isRunning = true;
    m_awaitingChoice = false;
    m_teardownFinished = false;
    m_flushAnnounced = false;
    setQuitPending(true);
    const quint64 generation = ++m_generation;
    // The caller is answered terminateLater before any of the quit runs.
    QTimer::singleShot(0, this, [this, generation] {
        if (generation != m_generation || !m_isRunning)
            return;
        TaskHandle handle;
        m_teardown = handle;
        QPointer<GracefulQuitController> self(this);
        (void)runTeardown(self, handle, generation, [self](quint64 g) {
            if (self)
                self->onTeardownFinished(g);
        });
        // Armed after the teardown has started. If that ran to its end without suspending, the
        // quit is already resolved, and armWatchdog sees a stale generation and sets no timer.
        armWatchdog(generation);
    });
}

void GracefulQuitController::armWatchdog(quint64 generation)
{
    if (generation != m_generation || !m_isRunning || m_teardownFinished)
        return;
    // A user quit gets at least 0.05 s: a setting of 0 gives 50 ms, a setting of 10 gives 10 s. A
    // system quit ignores the setting and takes its fixed grace.
    const double window = m_systemQuit ? kSystemQuitGraceSeconds : std::max(teardownWatchdogSeconds, 0.05);
    m_watchdog = clock().callAfter(secondsToDuration(window), this, [this, generation] {
        m_watchdog.reset();
        onWatchdogFired(generation);
    });
}

void GracefulQuitController::onWatchdogFired(quint64 generation)
{
    if (generation != m_generation || !m_isRunning)
        return;
    if (m_teardownFinished) {
        resolveQuit(true);
        return;
    }
    // Time is up with the teardown still running. A system quit is cut short without asking; a
    // user quit puts the choice to the user, and the teardown carries on behind the alert.
    if (m_systemQuit) {
        cutShortForSystem();
        return;
    }
    askForPendingChoice(generation);
}

void GracefulQuitController::onTeardownFinished(quint64 generation)
{
    if (generation != m_generation || !m_isRunning)
        return;
    m_teardownFinished = true;
    // With the alert up, the user's answer decides.
    if (m_awaitingChoice)
        return;
    resolveQuit(true);
}

void GracefulQuitController::askForPendingChoice(quint64 generation)
{
    // The watchdog has fired and is not armed again here, so the answer has no time limit. The
    // flag also tells onTeardownFinished to leave the resolving to that answer.
    m_awaitingChoice = true;
    QPointer<GracefulQuitController> self(this);
    auto answer = [self, generation](PendingQuitChoice choice) {
        if (self)
            self->onPendingChoice(generation, choice);
    };
    if (pendingQuitChoiceHandler) {
        (void)awaitChoice(self, pendingQuitChoiceHandler, std::move(answer));
        return;
    }
    m_alert = GracefulQuitAlerts::showPendingQuit(SettingsL10n::currentAppLanguage(), std::move(answer));
}

void GracefulQuitController::onPendingChoice(quint64 generation, PendingQuitChoice choice)
{
    if (generation != m_generation || !m_isRunning || !m_awaitingChoice)
        return;
    m_awaitingChoice = false;
    m_alert.clear();
    switch (choice) {
    case PendingQuitChoice::keepWaiting:
        // The teardown may have ended behind the alert, and nothing else would resolve the quit
        // then. Otherwise a full new window starts, and the question comes back if that runs out
        // too.
        if (m_teardownFinished)
            resolveQuit(true);
        else
            armWatchdog(generation);
        return;
    case PendingQuitChoice::cancelQuit:
        // Stops the teardown at its next check. What it has already done stays done: a recording
        // it stopped is not started again.
        if (m_teardown)
            m_teardown->cancel();
        resolveQuit(false);
        return;
    case PendingQuitChoice::discardAndQuit:
        if (m_teardown)
            m_teardown->cancel();
        // Makes handleWillTerminate skip the final journal flush.
        m_discardedPendingResult = true;
        if (m_shortDictation)
            m_shortDictation->markSessionCaptureAborted();
        resolveQuit(true);
        return;
    }
}

GracefulQuitController::TerminateReply GracefulQuitController::takeOverForSystem()
{
    TROVLOG_INFO(Trovlog::general, "GracefulQuit: the system asks to quit; no longer waiting for an answer");
    // Set before any of the steps below, because armWatchdog and daemonKillAfter read it to choose
    // the limits of a system quit.
    m_systemQuit = true;
    if (m_isConfirming) {
        // The user was asked whether to quit; the system answers instead.
        m_isConfirming = false;
        dismissAlert();
        const TerminateReply reply = decideAfterConfirmation();
        // The request that opened the alert was answered later.
        if (reply == TerminateReply::terminateNow && repliesToApplicationTerminate)
            Q_EMIT terminationReplied(true);
        return reply;
    }
    // The running timer was measured for a user quit. It is dropped so that the system's grace
    // counts from now; the teardown itself keeps going undisturbed.
    if (m_watchdog) {
        clock().cancel(*m_watchdog);
        m_watchdog.reset();
    }
    if (m_awaitingChoice) {
        // Cleared before the box closes. The generation does not change here, so this flag alone
        // keeps onPendingChoice from taking the closing box's cancelQuit as an answer.
        m_awaitingChoice = false;
        dismissAlert();
    }
    // Finished already if the teardown ended while the alert was up: onTeardownFinished left the
    // resolving to an answer that will no longer come.
    if (m_teardownFinished)
        resolveQuit(true);
    else
        armWatchdog(m_generation);
    return TerminateReply::terminateLater;
}

void GracefulQuitController::cutShortForSystem()
{
    TROVLOG_INFO(Trovlog::general, "GracefulQuit: teardown unfinished after %.0f s; quitting for the system",
        kSystemQuitGraceSeconds);
    // As Discard and Quit, except that what was captured is still saved: the
    // teardown stops and the unfinished delivery is given up, but open work
    // is asked to save and the final flush at will-terminate runs.
    if (m_teardown)
        m_teardown->cancel();
    if (m_shortDictation)
        m_shortDictation->markSessionCaptureAborted();
    if (!m_flushAnnounced)
        postWillFlush();
    resolveQuit(true);
}

void GracefulQuitController::dismissAlert()
{
    // Cleared first: the answer the closing box gives is not the user's.
    QPointer<QObject> alert = m_alert;
    m_alert.clear();
    // reject() emits `finished` before it returns, so the box's handler runs inside this call.
    // Callers therefore clear their waiting flag or change the generation beforehand. A box that
    // is already deleted reads as null and is skipped.
    if (auto* box = qobject_cast<QMessageBox*>(alert.data()))
        box->reject();
}

Clock::Duration GracefulQuitController::daemonKillAfter() const
{
    if (m_systemQuit)
        return kSystemQuitDaemonKillAfter;
    // A user quit gives daemons the watchdog window with the same floor, so a setting of 5 leaves
    // them 5 s.
    return secondsToDuration(std::max(teardownWatchdogSeconds, 0.05));
}

void GracefulQuitController::resolveQuit(bool quit)
{
    if (m_watchdog) {
        clock().cancel(*m_watchdog);
        m_watchdog.reset();
    }
    // Callbacks of this quit that arrive later are stale.
    ++m_generation;
    m_teardown.reset();
    m_awaitingChoice = false;
    // The flags are settled before shutdown and the signals run. A slot that asks to quit again
    // from one of them gets terminateNow after a yes, and starts a fresh quit after a no.
    m_allowTerminate = quit;
    m_isRunning = false;
    setQuitPending(quit);
    if (quit) {
        shutdown();
        commitPendingUpdateHandoffIfNeeded();
        Q_EMIT teardownCompleted();
    } else {
        cancelPendingUpdateHandoff();
    }
    Q_EMIT quitResolved(quit);
    if (repliesToApplicationTerminate)
        Q_EMIT terminationReplied(quit);
}

void GracefulQuitController::cancelPendingUpdateHandoff()
{
    if (!m_pendingUpdateHandoff)
        return;
    // Moved out and cleared before the callback runs, so a callback that gets back here finds
    // nothing and the cleanup cannot run twice.
    PendingUpdateHandoff handoff = std::move(*m_pendingUpdateHandoff);
    m_pendingUpdateHandoff.reset();
    if (handoff.cancelCleanup)
        handoff.cancelCleanup();
}

void GracefulQuitController::commitPendingUpdateHandoffIfNeeded()
{
    if (!m_pendingUpdateHandoff)
        return;
    PendingUpdateHandoff handoff = std::move(*m_pendingUpdateHandoff);
    m_pendingUpdateHandoff.reset();
    // A failed launch does not stop the quit: it is logged, and the handoff is cleaned up as if it
    // had been cancelled.
    const Result<void> launched = handoff.launchInstaller ? handoff.launchInstaller() : Result<void> {};
    if (launched)
        return;
    TROVLOG_ERROR(Trovlog::general, "GracefulQuit: failed to launch update helper: %s",
        launched.error().message(SettingsL10n::currentAppLanguage()));
    if (handoff.cancelCleanup)
        handoff.cancelCleanup();
}

// ---- Teardown, flush and shutdown

QCoro::Task<> GracefulQuitController::performTeardown(CancellationToken token)
{
    // Works in stages: stop the short recording, close and drain the long session, wait for the
    // short delivery, tell observers, evict the recogniser, flush. Cancellation makes it return
    // quietly at the next check and leaves the later stages undone.
    if (token.isCancelled())
        co_return;
    // Locals from here on: after a suspension only the token and these are
    // touched until the token says the controller still wants the work.
    Clock& clock = this->clock();
    const std::shared_ptr<ShortDictation> shortDictation = m_shortDictation;
    const std::shared_ptr<LongSession> longSession = m_longSession;
    const Services services = m_services;

    if (shortDictation
        && (isLiveShortState(shortDictation->recordingState()) || shortDictation->isPreparingRecording())) {
        TROVLOG_INFO(Trovlog::general, "GracefulQuit: stopping short dictation before quit");
        co_await shortDictation->stopRecording();
        if (token.isCancelled())
            co_return;
        if (!shortDictation->suppressAutomaticStopOutputHandling() && services.relinquishHotKeyOwnership)
            services.relinquishHotKeyOwnership();
    }
    if (token.isCancelled())
        co_return;

    if (longSession) {
        const LongSessionPhase phase = longSession->phase();
        if (longSession->hasPendingFileTranscription() || longSession->hasPendingContinuationSave()
            || longSession->hasUnwrittenRecordsWithoutCapture() || isBusyLongPhase(phase)) {
            TROVLOG_INFO(Trovlog::general, "GracefulQuit: stopping long session before quit phase=%{public}s",
                toString(phase));
            co_await longSession->handleWindowWillClose(true);
            if (token.isCancelled())
                co_return;
        }
        // Polls until the continuation save, the unwritten records and the busy phase have all
        // cleared. The loop has no limit of its own; if the work never ends, it is the watchdog,
        // through the user's choice or the system's cut, that cancels the token.
        while (longSession->hasPendingContinuationSave() || longSession->hasUnwrittenRecordsWithoutCapture()
            || isBusyLongPhase(longSession->phase())) {
            if (token.isCancelled())
                co_return;
            (void)co_await sleepFor(clock, kDrainPollInterval, token);
        }
    }

    auto shortDeliveryPending = [&] {
        if (!shortDictation)
            return false;
        if (shortDictation->isPreparingRecording() || shortDictation->isFinalizingDeliverable()
            || shortDictation->isStructuring() || shortDictation->hasOpenShortDeliveryWork())
            return true;
        // Catches an automatic delivery that is still under way when the view model itself reports
        // nothing more to do. A token alone does not hold the teardown if no
        // hasPendingAutomaticDelivery is set, although it is enough to make
        // decideAfterConfirmation defer the quit.
        const std::optional<DeliverySessionToken> deliveryToken = shortDictation->deliverySessionToken();
        return deliveryToken && services.hasPendingAutomaticDelivery
            && services.hasPendingAutomaticDelivery(*deliveryToken);
    };
    while (shortDeliveryPending()) {
        if (token.isCancelled())
            co_return;
        (void)co_await sleepFor(clock, kDrainPollInterval, token);
    }
    if (token.isCancelled())
        co_return;

    // Observers save their open work here so that the flushes below write it.
    postWillFlush();

    // Reading members is allowed again here: the token was checked above and nothing has suspended
    // since. The check after the eviction restores that for the steps that follow.
    if (warmRecognizerBusy() && services.evictWarmRecognizerAndWait)
        co_await services.evictWarmRecognizerAndWait();
    if (token.isCancelled())
        co_return;

    // Takes the place of the journal and record flushes below, not of the stages above. The
    // handler is copied into the coroutine so that the callable survives a controller destroyed
    // while it is awaited.
    if (flushHandler) {
        const std::function<QCoro::Task<>()> handler = flushHandler;
        co_await handler();
        if (!token.isCancelled())
            TROVLOG_INFO(Trovlog::general, "GracefulQuit: teardown complete");
        co_return;
    }

    if (services.flushSampleJournalAsync)
        co_await services.flushSampleJournalAsync();
    if (token.isCancelled())
        co_return;

    // The record flushes block, so they run off the main thread, which keeps
    // serving the watchdog and the alerts meanwhile.
    auto flushRecords
        = [outbox = services.flushShortRecordOutbox, submitter = services.flushLongRecordSubmitter] {
              if (outbox)
                  outbox();
              if (submitter)
                  submitter();
          };
    // The lambda owns copies of both functions, so it needs neither the controller nor its
    // services while it runs. The outbox is flushed before the submitter, as in
    // flushJournalsSynchronously.
    co_await runBlocking(std::move(flushRecords));
    if (!token.isCancelled())
        TROVLOG_INFO(Trovlog::general, "GracefulQuit: teardown complete");
}

void GracefulQuitController::postWillFlush()
{
    // Noted even without a notification center, so that a system quit cut short after this point
    // does not announce the flush a second time.
    m_flushAnnounced = true;
    if (m_services.notificationCenter)
        m_services.notificationCenter->post(willFlushForQuitNotification(),
            { { QStringLiteral("object"), QVariant::fromValue<QObject*>(this) } });
}

void GracefulQuitController::stopStartupWrites()
{
    if (m_services.stopStartupWrites)
        m_services.stopStartupWrites();
}

void GracefulQuitController::flushJournalsSynchronously()
{
    // Blocking counterpart of the flushes that end performTeardown, in the same order. It serves
    // the two places that cannot await anything: the immediate quit and handleWillTerminate.
    if (m_services.flushSampleJournal)
        m_services.flushSampleJournal();
    if (m_services.flushShortRecordOutbox)
        m_services.flushShortRecordOutbox();
    if (m_services.flushLongRecordSubmitter)
        m_services.flushLongRecordSubmitter();
}

void GracefulQuitController::shutdown()
{
    // An update about to be installed is left alone.
    if (!m_pendingUpdateHandoff && m_services.discardUncommittedPreparedUpdate)
        m_services.discardUncommittedPreparedUpdate();
    // The handler replaces only the stopping of the daemons; the other steps of the shutdown run
    // either way.
    if (shutdownHandler)
        shutdownHandler();
    else if (m_services.shutdownManagedDaemons)
        m_services.shutdownManagedDaemons(daemonKillAfter());
    if (m_longSession)
        m_longSession->cancelRecordArchiveMonitoring();
    // An immediate quit has called this before its flush, and handleWillTerminate calls it again,
    // so the callback has to tolerate repeats. For a deferred quit this is the first call.
    stopStartupWrites();
    detachStatusBar();
}

void GracefulQuitController::detachStatusBar()
{
    if (m_detachStatusBar)
        m_detachStatusBar();
}

void GracefulQuitController::handleWillTerminate()
{
    stopStartupWrites();
    if (m_services.beginWarmRecognizerEviction)
        m_services.beginWarmRecognizerEviction();
    // A recognition the quit gave up on would hold the exit until it ends.
    if (m_services.stopRecognizerProcesses)
        m_services.stopRecognizerProcesses();
    // Only Discard and Quit sets the flag. A teardown cut short by the system leaves it false, so
    // records captured up to then are still written here.
    if (!m_discardedPendingResult)
        flushJournalsSynchronously();
    // Asked again even after shutdown, where shutdownHandler may have stood in for this call;
    // without a resolved quit it is the first request the daemons get.
    if (m_services.shutdownManagedDaemons)
        m_services.shutdownManagedDaemons(daemonKillAfter());
    // The last moment: no timer fires after this, so a daemon that ignored
    // the request is waited for and killed here.
    if (m_services.reapManagedDaemons)
        m_services.reapManagedDaemons();
    // With m_allowTerminate set, shutdown has already detached the status bar. This covers a
    // process that ends without a quit having been resolved.
    if (!m_allowTerminate)
        detachStatusBar();
}

} // namespace velmora
