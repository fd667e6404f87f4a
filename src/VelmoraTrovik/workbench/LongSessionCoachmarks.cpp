/*
 * Decides which step of the tour is active and moves it on as screens change and buttons are
 * pressed. A settled home screen leads through presentCoachmarksForCurrentScreen to
 * presentCoachmarkFlow; from there advanceCoachmark or skipCoachmark carries the flow to
 * completeCoachmarkFlow, which writes it to the user defaults. Two fields hold the state: the
 * active step blocks a second presentation while one shows, and the signature blocks repeating the
 * last one. The shortDictation step is shown through injected services, so the methods that leave
 * it also have to dismiss its card.
 */
#include "VelmoraTrovik/workbench/LongSessionCoachmarks.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/hotkeys/ShortcutSpecs.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/workbench/HomeShortcutKeycaps.h"
#include "VelmoraTrovik/workbench/WorkbenchTexts.h"

#include <algorithm>
#include <set>

namespace velmora {

QStringList LongSessionCoachmarks::completedFlowIdentifiers(const QString& stored)
{
    // Without SkipEmptyParts an empty stored string would yield one empty identifier. Pieces are
    // not trimmed, so identifiers must match exactly, spaces included.
    return stored.split(u',', Qt::SkipEmptyParts);
}

QString LongSessionCoachmarks::addingCompletedFlow(const QString& stored, const QString& identifier)
{
    const QStringList pieces = completedFlowIdentifiers(stored);
    // The set removes duplicates and fixes the order: "b,a" with "a" added becomes "a,b", and
    // adding a flow twice changes nothing.
    std::set<QString> flows(pieces.begin(), pieces.end());
    flows.insert(identifier);
    // std::set keeps plain string order.
    return QStringList(flows.begin(), flows.end()).join(u',');
}

// m_self holds a bare pointer to this object and no ownership of it. It dies with the object,
// which is what makes the weak copies in the card's callbacks expire.
LongSessionCoachmarks::LongSessionCoachmarks(AppSettings& settings, Services services)
    : m_settings(settings)
    , m_services(std::move(services))
    , m_self(std::make_shared<LongSessionCoachmarks*>(this))
{
}

LongSessionCoachmarks::~LongSessionCoachmarks() = default;

QString LongSessionCoachmarks::completedCoachmarkFlows() const
{
    // A key that was never written reads as an empty string, which means that no flow is
    // completed.
    return m_settings.defaults().string(completedCoachmarkFlowsKey()).value_or(QString());
}

void LongSessionCoachmarks::presentCoachmarksForCurrentScreen(const Screen& screen)
{
    // These early returns come before the signature is stored, so a screen that is still loading
    // or covered can be offered the flow on a later call.
    if (!screen.hasFinishedInitialHistoryLoad || screen.isLoadingHistory)
        return;
    if (m_activeCoachmark || screen.hasSettingsOverlayRequest || screen.isUsageGuidePresented)
        return;
    if (!screen.isHomePage || screen.isLiveCaptureActive)
        return;
    const CoachmarkFlow flow = CoachmarkFlow::homeActions;
    const QString signature = QStringLiteral("home-actions");
    // The signature stays set after the flow ends, so a later look at the home screen stops here
    // until setActiveCoachmark replaces it.
    if (m_lastCoachmarkPresentationSignature == signature)
        return;
    // Stored even when the flow turns out to be completed: the next look at
    // the same screen costs one comparison.
    m_lastCoachmarkPresentationSignature = signature;
    presentCoachmarkFlow(flow, false);
}

void LongSessionCoachmarks::presentCoachmarkFlow(
    CoachmarkFlow flow, bool allowReplay, std::optional<LongSessionCoachmark> startingAt)
{
    if (m_activeCoachmark)
        return;
    // A replay skips this check. Completing it again leaves the stored list as it was, since the
    // list is a set.
    if (!allowReplay && completedFlowIdentifiers(completedCoachmarkFlows()).contains(identifier(flow)))
        return;
    const QList<LongSessionCoachmark> flowSteps = steps(flow);
    // A given starting step is taken as it is, so it has to belong to the flow. Without one, the
    // flow must have at least one step for first() to be valid.
    m_activeCoachmark = startingAt ? startingAt : std::optional(flowSteps.first());
    TROVLOG_INFO(Trovlog::general, "Coachmarks: present flow=%{public}s step=%{public}s", identifier(flow),
        toString(*m_activeCoachmark));
    if (m_activeCoachmark == LongSessionCoachmark::shortDictation)
        presentShortDictationCoachmark();
}

void LongSessionCoachmarks::setActiveCoachmark(
    std::optional<LongSessionCoachmark> step, std::optional<QString> signature)
{
    // Compared before the field is overwritten: setting the same step again leaves the onboarding
    // card up, any other step or none takes it down.
    if (m_activeCoachmark == LongSessionCoachmark::shortDictation && step != m_activeCoachmark)
        dismissShortDictationOnboarding();
    m_activeCoachmark = step;
    m_lastCoachmarkPresentationSignature = std::move(signature);
}

void LongSessionCoachmarks::advanceCoachmark(LongSessionCoachmark step)
{
    if (step == LongSessionCoachmark::shortDictation)
        dismissShortDictationOnboarding();
    const CoachmarkFlow flow = flowOf(step);
    const QList<LongSessionCoachmark> flowSteps = steps(flow);
    // In a flow of three steps, the step at index 0 leads to index 1, while the last one at index
    // 2 gives 3, which is past the end: no step stays active and the flow completes. The position
    // comes from the argument, not from m_activeCoachmark.
    const qsizetype next = flowSteps.indexOf(step) + 1;
    m_activeCoachmark = next < flowSteps.size() ? std::optional(flowSteps.at(next)) : std::nullopt;
    if (!m_activeCoachmark)
        completeCoachmarkFlow(flow);
}

void LongSessionCoachmarks::skipCoachmark(LongSessionCoachmark step)
{
    const CoachmarkFlow flow = flowOf(step);
    // The card is dismissed for a skip at any step of the home flow, not just at shortDictation.
    if (flow == CoachmarkFlow::homeActions)
        dismissShortDictationOnboarding();
    m_activeCoachmark = std::nullopt;
    completeCoachmarkFlow(flow);
}

void LongSessionCoachmarks::completeCoachmarkFlow(CoachmarkFlow flow)
{
    // The list is read afresh and extended, so flows completed earlier are kept. A failed write is
    // only logged; the active step has already been cleared by advancing or skipping.
    const QString stored = addingCompletedFlow(completedCoachmarkFlows(), identifier(flow));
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
    // Tested before the last-step rule, so this step keeps its own button title wherever it stands
    // in its flow.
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
    // The keys as a PC keyboard labels them, not the symbols of the keycaps.
    QStringList names;
    for (const LongSessionL10n::HomeKeycap& keycap : homeShortcutKeycaps(m_settings, language))
        names.append(ShortcutSpecs::linuxKeyName(keycap.symbol));
    const QString keys = names.join(QStringLiteral(" + "));
    // Without any keycaps there is nothing to spell out, so the general message for the step is
    // used.
    if (keys.isEmpty())
        return WorkbenchTexts::coachmarkMessage(language, LongSessionCoachmark::shortDictation);

    // Hold mode is tested first, so a middle-mouse shortcut in that mode also gets the hold
    // wording with its key names. The click wording is left for the middle mouse in other modes.
    if (m_settings.recordingTriggerModeStorage() == u"hold")
        return WorkbenchTexts::holdShortcutToSpeak(language, keys);
    if (!ShortcutSpecs::isMiddleMouseShortcut(m_settings.recordingShortcutStorage()))
        return WorkbenchTexts::pressShortcutToStart(language, keys);
    return WorkbenchTexts::clickMiddleMouseToStart(language);
}

void LongSessionCoachmarks::presentShortDictationCoachmark()
{
    // Without this service the step stays active, but no card opens.
    if (!m_services.showShortDictationOnboarding)
        return;
    // The callbacks capture the weak pointer instead of this. A press after the tour is gone finds
    // lock() empty and does nothing.
    const std::weak_ptr<LongSessionCoachmarks*> weak = m_self;
    auto onSkip = [weak] {
        if (const auto self = weak.lock())
            (*self)->skipCoachmark(LongSessionCoachmark::shortDictation);
    };
    auto onNext = [weak] {
        if (const auto self = weak.lock())
            (*self)->advanceCoachmark(LongSessionCoachmark::shortDictation);
    };
    m_services.showShortDictationOnboarding(
        WorkbenchTexts::coachmarkTitle(m_settings.appLanguage(), LongSessionCoachmark::shortDictation),
        shortPanelCoachmarkMessage(), coachmarkSkipTitle(),
        coachmarkNextTitle(LongSessionCoachmark::shortDictation), m_settings.appLanguage(), std::move(onSkip),
        std::move(onNext));
}

void LongSessionCoachmarks::dismissShortDictationOnboarding()
{
    if (m_services.dismissShortDictationOnboarding)
        m_services.dismissShortDictationOnboarding(true, true);
}

} // namespace velmora
