/*
 * Runs the first-use card of short dictation from showing to completion.
 * showShortDictationOnboarding stores the skip and next callbacks, then shows a card beside the
 * main panel, waits for a running dictation, or moves straight on. A button press, or a session
 * change reported by the panel, later takes one stored callback out and drops the other, so a step
 * ends once. The presented flag, the awaiting flag, the card pointer and the two callbacks are the
 * shared state, and they are reset before a callback runs because that callback may open the next
 * step.
 */
#include "VelmoraTrovik/app/WindowRouter.h"

#include "VelmoraTrovik/app/ClearBackgroundHostingController.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLCoachmarkCard.h"

#include <QVBoxLayout>
#include <QWidget>

#include <chrono>

namespace velmora {

namespace {

// The card's own floating panel: like the short-dictation panel it never
// takes the focus.
QWidget* makeCardPanel(QWidget* hosting)
{
    auto* panel = new QWidget(nullptr,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint
            | Qt::NoDropShadowWindowHint);
    panel->setAttribute(Qt::WA_ShowWithoutActivating, true);
    panel->setAttribute(Qt::WA_TranslucentBackground, true);
    // Without this, the card would count as an open window when Qt decides whether the last one
    // has closed.
    panel->setAttribute(Qt::WA_QuitOnClose, false);
    panel->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout must not derive size limits from the hosted card; the fixed size below decides
    // alone, and positioning reads it before the panel is shown.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(hosting);
    panel->setFixedSize(WindowRouter::kOnboardingCardSize);
    return panel;
}

// The card is drawn in the panel's appearance, which follows the user's
// choice rather than the desktop's. A panel shown just now takes that choice
// one event-loop turn later, so the card looks again after it.
void matchPanelAppearance(QWidget* card, QWidget* panel)
{
    VLAppKitTheme::setWindowAppearance(card, VLAppKitTheme::explicitAppearance(panel));
    // Either widget may be deleted before the queued call runs. The card is also the call's
    // context object, so its destruction drops the call.
    QPointer<QWidget> weakCard(card);
    QPointer<QWidget> weakPanel(panel);
    QMetaObject::invokeMethod(
        card,
        [weakCard, weakPanel] {
            if (weakCard && weakPanel)
                VLAppKitTheme::setWindowAppearance(weakCard, VLAppKitTheme::explicitAppearance(weakPanel));
        },
        Qt::QueuedConnection);
}

} // namespace

QWidget* WindowRouter::shortDictationOnboardingWindow() const
{
    return m_shortDictationOnboardingWindow.data();
}

// With no provider set, the card may be shown.
bool WindowRouter::onboardingEligible() const
{
    return !m_shortDictationOnboardingEligibilityProvider || m_shortDictationOnboardingEligibilityProvider();
}

// Emits on a real change and after the value is stored, so listeners read the new state and
// repeated dismissals stay silent.
void WindowRouter::setOnboardingPresented(bool value)
{
    if (m_isShortDictationOnboardingPresented == value)
        return;
    m_isShortDictationOnboardingPresented = value;
    Q_EMIT isShortDictationOnboardingPresentedChanged();
}

// This can run inside a click handler of the card itself, through finish and
// dismissShortDictationOnboarding. Deletion therefore waits for the event loop, while hiding and
// clearing the pointer take effect at once.
void WindowRouter::hideOnboardingCard()
{
    if (QWidget* card = m_shortDictationOnboardingWindow) {
        card->hide();
        card->deleteLater();
    }
    m_shortDictationOnboardingWindow.clear();
}

void WindowRouter::showShortDictationOnboarding(const QString& title, const QString& message,
    const QString& skipTitle, const QString& nextTitle, AppLanguage language, std::function<void()> onSkip,
    std::function<void()> onNext)
{
    // Takes down an earlier card and drops its callbacks without calling them. An idle panel stays
    // open, since it may be needed again just below.
    dismissShortDictationOnboarding(false, true);
    m_shortDictationOnboardingOnSkip = std::move(onSkip);
    m_shortDictationOnboardingOnNext = std::move(onNext);
    m_shortDictationOnboardingAwaitsRecordingFinish = false;

    if (!onboardingEligible()) {
        if (shortPanelActive()) {
            // The step completes when the running dictation ends.
            m_shortDictationOnboardingAwaitsRecordingFinish = true;
            return;
        }
        // Nothing can be shown and no dictation is running, so the step counts as passed. The
        // callback is queued so that the caller returns first; a next step that calls this method
        // again does not nest inside it.
        std::function<void()> next = std::move(m_shortDictationOnboardingOnNext);
        m_shortDictationOnboardingOnNext = nullptr;
        m_shortDictationOnboardingOnSkip = nullptr;
        if (next)
            QMetaObject::invokeMethod(this, std::move(next), Qt::QueuedConnection);
        return;
    }

    setOnboardingPresented(true);
    showMainWindow(false, std::nullopt);
    QWidget* panel = m_mainPanelWindow;
    if (!panel)
        return;

    QPointer<WindowRouter> self(this);
    // The chosen callback is moved to a local before the dismissal clears both members. It runs
    // last: if it opens another card, a dismissal after it would take that new card down.
    auto finish = [self](bool skip) {
        if (!self)
            return;
        std::function<void()> callback = skip ? std::move(self->m_shortDictationOnboardingOnSkip)
                                              : std::move(self->m_shortDictationOnboardingOnNext);
        self->m_shortDictationOnboardingOnSkip = nullptr;
        self->m_shortDictationOnboardingOnNext = nullptr;
        self->dismissShortDictationOnboarding(true, true);
        if (callback)
            callback();
    };
    // The card's arrow points down at the panel.
    auto* card = new VLCoachmarkCard({ title, message, skipTitle, nextTitle, VLCoachmarkCard::ArrowEdge::bottom, 0 },
        language, [finish] { finish(true); }, [finish] { finish(false); });
    auto* hosting = new ClearBackgroundHostingController(card);
    hosting->setAppliesClearBackground(true);
    hosting->setFollowsContentSize(false);
    hosting->setGeometry(QRect(QPoint(0, 0), kOnboardingCardSize));
    QWidget* cardPanel = makeCardPanel(hosting);
    VLWindowSurface::install(
        cardPanel, m_desktop.compositing, [](QSize) { return VLCoachmarkCard::opaqueShape(); });
    // positionShortDictationOnboardingWindow reads this member, so it is set first. Placing and
    // colouring come before show, which keeps the card from appearing elsewhere and jumping.
    m_shortDictationOnboardingWindow = cardPanel;
    positionShortDictationOnboardingWindow(panel);
    matchPanelAppearance(cardPanel, panel);
    cardPanel->show();
    cardPanel->raise();
}

// Calls neither callback. With clearCallbacks false they stay stored for later; closeIdlePanel has
// no effect while the panel is active.
void WindowRouter::dismissShortDictationOnboarding(bool closeIdlePanel, bool clearCallbacks)
{
    hideOnboardingCard();
    m_shortDictationOnboardingAwaitsRecordingFinish = false;
    setOnboardingPresented(false);
    if (clearCallbacks) {
        m_shortDictationOnboardingOnSkip = nullptr;
        m_shortDictationOnboardingOnNext = nullptr;
    }
    if (closeIdlePanel && !shortPanelActive())
        closeMainWindow();
}

// Typical path: a dictation starts while the card is up, so the card goes and the awaiting flag is
// set. A later report with the panel inactive and status stopped then completes the step after the
// delay. If the card is up but the state is neither eligible nor active, completion follows in the
// same call.
void WindowRouter::shortDictationOnboardingSessionDidChange(SessionStatus status)
{
    if (!m_isShortDictationOnboardingPresented && !m_shortDictationOnboardingAwaitsRecordingFinish)
        return;
    const bool eligible = onboardingEligible();
    const bool active = shortPanelActive();
    if (m_isShortDictationOnboardingPresented && !eligible) {
        // The user started a dictation: the card goes, the step stays.
        hideOnboardingCard();
        setOnboardingPresented(false);
        if (active) {
            m_shortDictationOnboardingAwaitsRecordingFinish = true;
            return;
        }
    } else if (!m_shortDictationOnboardingAwaitsRecordingFinish || active) {
        return;
    }
    // An error takes the skip callback without delay; other statuses take the next callback, and
    // stopped alone adds the delay.
    completeShortDictationOnboardingAfterSession(status != SessionStatus::error,
        status == SessionStatus::stopped ? kOnboardingCompletionDelaySeconds : 0);
}

void WindowRouter::completeShortDictationOnboardingAfterSession(bool advance, double delaySeconds)
{
    m_shortDictationOnboardingAwaitsRecordingFinish = false;
    // The local copy keeps a delayed callback independent of the members, which a new card may
    // fill in the meantime.
    std::function<void()> callback
        = advance ? std::move(m_shortDictationOnboardingOnNext) : std::move(m_shortDictationOnboardingOnSkip);
    m_shortDictationOnboardingOnNext = nullptr;
    m_shortDictationOnboardingOnSkip = nullptr;
    hideOnboardingCard();
    setOnboardingPresented(false);
    if (!callback)
        return;
    if (delaySeconds > 0) {
        m_clock.callAfter(
            std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(delaySeconds)), this,
            std::move(callback));
    } else {
        callback();
    }
}

void WindowRouter::positionShortDictationOnboardingWindow(QWidget* panel)
{
    QWidget* card = m_shortDictationOnboardingWindow;
    if (!card || !panel)
        return;
    const QList<ScreenGeometry> screens = m_desktop.screens ? m_desktop.screens() : QList<ScreenGeometry> {};
    std::optional<int> index = WindowPlacement::screenOf(screens, panel->geometry());
    // A panel that lies on no known screen falls back to the main screen. An index outside the
    // list leaves the card where it is, for example index 2 with two screens.
    if (!index)
        index = m_desktop.mainScreen ? m_desktop.mainScreen() : std::nullopt;
    if (!index || *index < 0 || *index >= screens.size())
        return;
    card->move(
        WindowPlacement::onboardingCardOrigin(panel->geometry(), card->size(), screens[*index].visibleFrame));
}

} // namespace velmora
