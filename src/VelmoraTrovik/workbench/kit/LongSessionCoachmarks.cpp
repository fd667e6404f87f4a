/*
 * Keeps the tour's state in one active step and the signature of the last presentation, and emits
 * changed() when either moves. A snapshot of the screen selects a flow, presentCoachmarkFlow turns
 * it into a step, and the card buttons come back through the next and skip handlers. Finished and
 * skipped flows are written to the user defaults, which are read again before a flow is offered.
 * Phase and layout changes take a card away without completing its flow, so that flow can be
 * offered later.
 */
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/hotkeys/ShortcutSpecs.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/workbench/kit/HomeShortcutKeycaps.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchTexts.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace velmora {

QStringList LongSessionCoachmarks::completedFlowIdentifiers(const QString& stored)
{
    // Skipping empty parts makes an empty stored value an empty list instead of a list with one
    // empty identifier; "a,,b" gives a and b.
    return stored.split(u',', Qt::SkipEmptyParts);
}

// Passing through a set makes a repeated completion harmless: "b,a" with "a" added gives "a,b".
QString LongSessionCoachmarks::addingCompletedFlow(const QString& stored, const QString& identifier)
{
    const QStringList pieces = completedFlowIdentifiers(stored);
    std::set<QString> flows(pieces.begin(), pieces.end());
    flows.insert(identifier);
    // std::set keeps plain string order.
    return QStringList(flows.begin(), flows.end()).join(u',');
}

bool LongSessionCoachmarks::isResultReady(LongSessionPhase phase, const QString& currentRawForActions,
    StructureUIPhase structurePhase, bool structureBlockedByLiveSession)
{
    if (phase != LongSessionPhase::completed && phase != LongSessionPhase::incomplete)
        return false;
    // Stops at the first character that is not white space; empty text has none, so it is never
    // ready.
    const bool hasText = std::any_of(
        currentRawForActions.begin(), currentRawForActions.end(), [](QChar c) { return !c.isSpace(); });
    return hasText && structurePhase != StructureUIPhase::running && !structureBlockedByLiveSession;
}

std::optional<QString> LongSessionCoachmarks::installIdentity(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const std::expected<FileStamp, FileError> stamp = FileStamp::read(path, true);
    if (!stamp)
        return std::nullopt;
    // Nanoseconds are rounded to the nearest millisecond: 1,500,000 becomes 2. The text is
    // compared with a stored one, so another rounding or format would make an unchanged executable
    // look new.
    const qint64 milliseconds = std::llround(double(stamp->modificationNs) / 1e6);
    return QStringLiteral("%1:%2:%3").arg(stamp->device).arg(stamp->inode).arg(milliseconds);
}

// m_self holds the tour's own address in a shared holder, and the callbacks keep only weak
// references to it. When the tour is destroyed the holder goes too and their lock() fails.
LongSessionCoachmarks::LongSessionCoachmarks(AppSettings& settings, Services services, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_services(std::move(services))
    , m_self(std::make_shared<LongSessionCoachmarks*>(this))
{
}

LongSessionCoachmarks::~LongSessionCoachmarks() = default;

QString LongSessionCoachmarks::completedCoachmarkFlows() const
{
    return m_settings.defaults().string(completedCoachmarkFlowsKey()).value_or(QString());
}

AppLanguage LongSessionCoachmarks::language() const
{
    return m_settings.appLanguage();
}

// Changes the step but keeps the signature, so a card closed this way is not offered again by the
// next look at the same screen. It does not take down the onboarding card: callers leaving the
// short-dictation step dismiss that first.
void LongSessionCoachmarks::setActive(std::optional<LongSessionCoachmark> step)
{
    if (m_activeCoachmark == step)
        return;
    m_activeCoachmark = step;
    Q_EMIT changed();
}

void LongSessionCoachmarks::setShouldShowHomeCoachmarksAfterGuide(bool value)
{
    m_shouldShowHomeCoachmarksAfterGuide = value;
}

// The second flag holds back new cards until reconcileCoachmarks or the setter clears it. The
// first is never reset, so the result flow stays available for the life of this object.
void LongSessionCoachmarks::beginRecordingForCoachmarks()
{
    m_didStartRecordingForCoachmarks = true;
    m_isStartingRecordingForCoachmarks = true;
}

void LongSessionCoachmarks::setStartingRecordingForCoachmarks(bool value)
{
    m_isStartingRecordingForCoachmarks = value;
}

void LongSessionCoachmarks::presentCoachmarksForCurrentScreen(const Screen& screen)
{
    if (!screen.hasFinishedInitialHistoryLoad || screen.isLoadingHistory)
        return;
    // A home flow waiting for the guide takes precedence: while the flag is set no other flow
    // starts from here, even when the waiting one is not ready yet.
    if (m_shouldShowHomeCoachmarksAfterGuide) {
        presentHomeCoachmarksAfterGuideIfReady(screen);
        return;
    }
    if (m_activeCoachmark || screen.hasSettingsOverlayRequest || screen.isUsageGuidePresented
        || m_isStartingRecordingForCoachmarks)
        return;

    const bool home = screen.page == WorkbenchPage::home;
    const bool workspace = screen.page == WorkbenchPage::workspace;
    const bool live = screen.phase == LongSessionPhase::recording || screen.phase == LongSessionPhase::paused;
    // The signature names the screen as well as the flow: the result flow has one for home and one
    // for the workspace, so each place gets its own look.
    std::optional<std::pair<CoachmarkFlow, QString>> chosen;
    // Tested before the home actions, because a home page with a ready result and no live capture
    // would match both.
    if (m_didStartRecordingForCoachmarks && home && screen.isResultReady)
        chosen = { CoachmarkFlow::recordingResult, QStringLiteral("home-result") };
    else if (home && !screen.isLiveCaptureActive)
        chosen = { CoachmarkFlow::homeActions, QStringLiteral("home-actions") };
    else if (screen.page == WorkbenchPage::recordingConfirmation)
        chosen = { CoachmarkFlow::recordPreparation, QStringLiteral("record-preparation") };
    else if (workspace && !screen.isMinimalLongSession && live)
        chosen = { CoachmarkFlow::liveRecording, QStringLiteral("workspace-live") };
    else if (m_didStartRecordingForCoachmarks && workspace && !screen.isMinimalLongSession
        && screen.isResultReady)
        chosen = { CoachmarkFlow::recordingResult, QStringLiteral("workspace-result") };
    if (!chosen || m_lastCoachmarkPresentationSignature == chosen->second)
        return;
    // Stored even when the flow turns out to be completed: the next look at
    // the same screen costs one comparison.
    m_lastCoachmarkPresentationSignature = chosen->second;
    presentCoachmarkFlow(chosen->first, false);
}

void LongSessionCoachmarks::presentHomeCoachmarksAfterGuideIfReady(const Screen& screen)
{
    // Leaving here keeps the flag set, so a later screen that meets all the conditions still gets
    // the replay.
    if (!m_shouldShowHomeCoachmarksAfterGuide || !screen.hasFinishedInitialHistoryLoad
        || screen.isLoadingHistory || screen.page != WorkbenchPage::home || screen.isLiveCaptureActive
        || screen.hasSettingsOverlayRequest || screen.isUsageGuidePresented || m_activeCoachmark)
        return;
    // The flag and the signature are settled before presenting, because presentCoachmarkFlow emits
    // changed() and directly connected listeners run inside that call. Using the ordinary home
    // signature also keeps the same screen from offering the flow a second time.
    m_shouldShowHomeCoachmarksAfterGuide = false;
    m_lastCoachmarkPresentationSignature = QStringLiteral("home-actions");
    // The guide has covered short dictation: the replay starts at the
    // record card, even when the flow was completed before.
    presentCoachmarkFlow(CoachmarkFlow::homeActions, true, LongSessionCoachmark::longRecording);
}

void LongSessionCoachmarks::reconcileCoachmarks(LongSessionPhase phase)
{
    using P = LongSessionPhase;
    using C = LongSessionCoachmark;
    // Removes the card only if it is one of the given steps. Clearing the signature along with it
    // lets the flow be offered again when its screen returns.
    const auto clearIfAmong = [this](std::initializer_list<C> steps) {
        if (m_activeCoachmark && std::find(steps.begin(), steps.end(), *m_activeCoachmark) != steps.end())
            setActiveCoachmark(std::nullopt, std::nullopt);
    };
    // Any reported phase ends the start, failed and cancelled ones included; otherwise a start
    // that came to nothing would keep blocking new cards.
    m_isStartingRecordingForCoachmarks = false;
    switch (phase) {
    case P::recording:
    case P::paused:
        // Set for every recording or paused phase, also when beginRecordingForCoachmarks was not
        // called.
        m_didStartRecordingForCoachmarks = true;
        clearIfAmong({ C::resultStructure });
        break;
    case P::draining:
    case P::completed:
    case P::incomplete:
        // The live steps need a running recording. A result step is left alone here, since these
        // phases lead to or hold a result.
        clearIfAmong({ C::livePause, C::liveFinish });
        break;
    case P::idle:
    case P::failed:
    case P::cancelled:
        clearIfAmong({ C::livePause, C::liveFinish, C::resultStructure });
        break;
    }
    // Sent even when no card was cleared, because the flags above may have changed; clearing a
    // card has then already sent one signal of its own.
    Q_EMIT changed();
}

void LongSessionCoachmarks::reconcileWithMinimalLayout()
{
    using C = LongSessionCoachmark;
    // The workspace flows are not offered in this layout, so this handles a card that was already
    // up when the layout changed.
    if (m_activeCoachmark == C::livePause || m_activeCoachmark == C::liveFinish
        || m_activeCoachmark == C::resultStructure)
        setActiveCoachmark(std::nullopt, std::nullopt);
}

void LongSessionCoachmarks::refreshUsageGuideForCurrentInstallation(const QString& executablePath)
{
    const std::optional<QString> identity = installIdentity(executablePath);
    if (!identity)
        return;
    UserDefaults& defaults = m_settings.defaults();
    // A missing stored identity compares unequal to a present one, so the very first run also
    // counts as a new installation.
    if (defaults.string(usageGuideInstallIdentityKey()) == identity)
        return;
    TROVLOG_INFO(Trovlog::general, "Coachmarks: a new installation, the usage guide starts again");
    m_restartedUsageGuideForNewInstallation = true;
    if (!defaults.set(usageGuideInstallIdentityKey(), *identity) || !defaults.set(usageGuideStepKey(), 0)
        || !defaults.set(usageGuideIntroSeenKey(), false))
        TROVLOG_ERROR(Trovlog::general, "Coachmarks: could not store the usage guide's reset");
}

void LongSessionCoachmarks::presentCoachmarkFlow(
    CoachmarkFlow flow, bool allowReplay, std::optional<LongSessionCoachmark> startingAt)
{
    if (m_activeCoachmark)
        return;
    // Compares whole identifiers from the split list, so one identifier contained in another does
    // not count as a match.
    if (!allowReplay && completedFlowIdentifiers(completedCoachmarkFlows()).contains(identifier(flow)))
        return;
    const QList<LongSessionCoachmark> flowSteps = steps(flow);
    // A given starting step is taken as it is and must belong to the flow; without one the flow
    // needs at least one step.
    setActive(startingAt ? startingAt : std::optional(flowSteps.first()));
    TROVLOG_INFO(Trovlog::general, "Coachmarks: present flow=%{public}s step=%{public}s", identifier(flow),
        toString(*m_activeCoachmark));
    // Only this step needs the window router; a replay that starts at a later step does not open
    // the onboarding card.
    if (m_activeCoachmark == LongSessionCoachmark::shortDictation)
        presentShortDictationCoachmark();
}

void LongSessionCoachmarks::setActiveCoachmark(
    std::optional<LongSessionCoachmark> step, std::optional<QString> signature)
{
    // The onboarding card is not drawn by the workbench, so a change of step alone would leave it
    // standing.
    if (m_activeCoachmark == LongSessionCoachmark::shortDictation && step != m_activeCoachmark)
        dismissShortDictationOnboarding();
    // Must be worked out before the assignments below. The same step with a different signature
    // still counts as a change.
    const bool same = m_activeCoachmark == step && m_lastCoachmarkPresentationSignature == signature;
    m_activeCoachmark = step;
    m_lastCoachmarkPresentationSignature = std::move(signature);
    if (!same)
        Q_EMIT changed();
}

void LongSessionCoachmarks::advanceCoachmark(LongSessionCoachmark step)
{
    if (step == LongSessionCoachmark::shortDictation)
        dismissShortDictationOnboarding();
    const CoachmarkFlow flow = flowOf(step);
    const QList<LongSessionCoachmark> flowSteps = steps(flow);
    // With three steps, index 1 gives next 2, the last step; index 2 gives next 3, which is past
    // the end, so nothing follows.
    const qsizetype next = flowSteps.indexOf(step) + 1;
    const std::optional<LongSessionCoachmark> following
        = next < flowSteps.size() ? std::optional(flowSteps.at(next)) : std::nullopt;
    // Stored before the active step is cleared, so listeners woken by changed() already find the
    // flow completed.
    if (!following)
        completeCoachmarkFlow(flow);
    if (step == LongSessionCoachmark::shortDictation && isUsageGuideAhead()) {
        // The usage guide covers the home page the next cards point at: the
        // home flow waits for it and comes back from the record card once the
        // guide is put off.
        m_shouldShowHomeCoachmarksAfterGuide = true;
        // The flag is set before this call because changed() goes out from it.
        setActive(std::nullopt);
        return;
    }
    setActive(following);
}

bool LongSessionCoachmarks::isUsageGuideAhead() const
{
    // refreshUsageGuideForCurrentInstallation writes false to this key, which puts the guide ahead
    // again after a new installation.
    return !m_settings.defaults().boolValue(usageGuideIntroSeenKey());
}

void LongSessionCoachmarks::handleCoachmarkNext(LongSessionCoachmark step)
{
    if (step != LongSessionCoachmark::speechModelDownload) {
        advanceCoachmark(step);
        return;
    }
    // The model step leads to the recognition settings; its flow stays open.
    setActiveCoachmark(std::nullopt, std::nullopt);
    // The operations in Services may be left empty, and calling an empty std::function throws, so
    // each is tested before use.
    if (m_services.showRecognitionSettings)
        m_services.showRecognitionSettings();
}

void LongSessionCoachmarks::skipCoachmark(LongSessionCoachmark step)
{
    const CoachmarkFlow flow = flowOf(step);
    // Applies to every step of the home flow, not just the one shown as the onboarding card.
    if (flow == CoachmarkFlow::homeActions)
        dismissShortDictationOnboarding();
    completeCoachmarkFlow(flow);
    setActive(std::nullopt);
}

void LongSessionCoachmarks::completeCoachmarkFlow(CoachmarkFlow flow)
{
    const QString stored = addingCompletedFlow(completedCoachmarkFlows(), identifier(flow));
    // A failed write is only logged; the callers in this class go on and close the card all the
    // same.
    if (!m_settings.defaults().set(completedCoachmarkFlowsKey(), stored))
        TROVLOG_ERROR(
            Trovlog::general, "Coachmarks: could not store completed flow=%{public}s", identifier(flow));
    else
        TROVLOG_INFO(Trovlog::general, "Coachmarks: completed flow=%{public}s", identifier(flow));
}

QString LongSessionCoachmarks::coachmarkMessage(LongSessionCoachmark step) const
{
    return WorkbenchTexts::coachmarkMessage(m_settings.appLanguage(), step);
}

QString LongSessionCoachmarks::coachmarkNextTitle(LongSessionCoachmark step) const
{
    const AppLanguage language = m_settings.appLanguage();
    // Tested before the last-step check, so this step keeps its own button title wherever it
    // stands in its flow.
    if (step == LongSessionCoachmark::speechModelDownload)
        return WorkbenchTexts::chooseModel(language);
    if (steps(flowOf(step)).last() == step)
        return WorkbenchTexts::gotIt(language);
    return WorkbenchTexts::next(language);
}

QString LongSessionCoachmarks::coachmarkSkipTitle() const
{
    return WorkbenchTexts::skip(m_settings.appLanguage());
}

QString LongSessionCoachmarks::shortPanelCoachmarkMessage() const
{
    const AppLanguage language = m_settings.appLanguage();
    QStringList names;
    for (const LongSessionL10n::HomeKeycap& keycap : homeShortcutKeycaps(m_settings, language))
        names.append(keycap.spoken);
    const QString keys = names.join(QStringLiteral(" + "));
    // With no keycaps to name, the general message for the step is used instead of a sentence with
    // a gap.
    if (keys.isEmpty())
        return WorkbenchTexts::coachmarkMessage(language, LongSessionCoachmark::shortDictation);

    // Hold mode is decided first, so a middle-mouse shortcut in hold mode gets the hold text with
    // its spoken name.
    if (m_settings.recordingTriggerModeStorage() == u"hold")
        return WorkbenchTexts::holdShortcutToSpeak(language, keys);
    if (!ShortcutSpecs::isMiddleMouseShortcut(m_settings.recordingShortcutStorage()))
        return WorkbenchTexts::pressShortcutToStart(language, keys);
    return WorkbenchTexts::clickMiddleMouseToStart(language);
}

void LongSessionCoachmarks::presentShortDictationCoachmark()
{
    if (!m_services.showShortDictationOnboarding)
        return;
    // The router may keep these callbacks longer than the tour lives. A captured this would then
    // dangle, while a failed lock() turns the press into nothing.
    const std::weak_ptr<LongSessionCoachmarks*> weak = m_self;
    auto onSkip = [weak] {
        if (const auto self = weak.lock())
            (*self)->skipCoachmark(LongSessionCoachmark::shortDictation);
    };
    auto onNext = [weak] {
        if (const auto self = weak.lock())
            (*self)->advanceCoachmark(LongSessionCoachmark::shortDictation);
    };
    // The texts are built once for this call, in the language and with the shortcut set at that
    // moment.
    m_services.showShortDictationOnboarding(
        WorkbenchTexts::coachmarkTitle(m_settings.appLanguage(), LongSessionCoachmark::shortDictation),
        shortPanelCoachmarkMessage(), coachmarkSkipTitle(),
        coachmarkNextTitle(LongSessionCoachmark::shortDictation), m_settings.appLanguage(), std::move(onSkip),
        std::move(onNext));
}

void LongSessionCoachmarks::dismissShortDictationOnboarding()
{
    // Asks for the idle panel to close along with the card and for the button callbacks to be
    // dropped.
    if (m_services.dismissShortDictationOnboarding)
        m_services.dismissShortDictationOnboarding(true, true);
}

} // namespace velmora
