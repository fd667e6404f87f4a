/*
 * Builds the panel's widgets and turns view model signals into updates of the chrome, header,
 * transcript strip, delivery and alert. State, text, structuring and finalizing changes go through
 * sync(), which lets m_chrome decide on a transition before the header is refreshed. The chrome
 * answers with two signals: one starts an opacity fade of the strip, the other takes the strip in
 * or out of the layout. The fade is computed from the clock, so timer ticks and a clock call can
 * both advance it through stepFade(). Showing the widget sets the chrome state without animation;
 * hiding it drops a pending exit.
 */
#include "VelmoraTrovik/panel/MainPanelView.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "VelmoraTrovik/panel/PanelTexts.h"
#include "VelmoraTrovik/panel/ShortPanelAppearance.h"
#include "VelmoraTrovik/panel/TranscriptView.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QGraphicsOpacityEffect>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// y of a cubic Bézier timing curve through (0,0), (x1,y1), (x2,y2), (1,1)
// at progress x, solved for the curve parameter by bisection.
double bezierTiming(double x1, double y1, double x2, double y2, double x)
{
    if (x <= 0)
        return 0;
    if (x >= 1)
        return 1;
    // One coordinate of the curve at parameter t. The end points 0 and 1 are built in: the first
    // term vanishes and the last is t cubed.
    auto component = [](double a, double b, double t) {
        const double u = 1 - t;
        return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
    };
    double lo = 0, hi = 1, t = x;
    // Forty halvings narrow t to about 1e-12. This relies on x rising with t, which holds while x1
    // and x2 lie within 0 to 1. For (0.42, 0, 0.58, 1) at x = 0.5 the search settles on t = 0.5,
    // which gives y = 0.5.
    for (int i = 0; i < 40; ++i) {
        t = (lo + hi) / 2;
        if (component(x1, x2, t) < x)
            lo = t;
        else
            hi = t;
    }
    return component(y1, y2, t);
}

} // namespace

// The strip's opacity as a pure function of the clock between two values.
struct MainPanelView::Fade {
    // Monotonic clock time, so a change of the wall clock cannot make the fade jump.
    Clock::TimePoint start;
    double seconds = 0;
    qreal from = 1;
    qreal to = 1;
    MainPanelChrome::Transition transition = MainPanelChrome::Transition::none;

    qreal valueAt(Clock::TimePoint now) const
    {
        // A zero-length fade is a plain jump, and must not reach the division below.
        if (seconds <= 0)
            return to;
        const double progress = std::chrono::duration<double>(now - start).count() / seconds;
        // Entering drops fast and settles slowly: at 34% of the time (0.13 s of 0.38 s) the curve
        // is already at 0.875, so a strip fading from 1 is down to 0.125. The other curve is
        // symmetric.
        const double eased = transition == MainPanelChrome::Transition::enter
            ? bezierTiming(0.22, 1, 0.36, 1, progress)
            : bezierTiming(0.42, 0, 0.58, 1, progress);
        return from + (to - from) * eased;
    }
    bool finishedAt(Clock::TimePoint now) const
    {
        // With zero seconds this holds at once, so an unanimated change completes in its first
        // step.
        return std::chrono::duration<double>(now - start).count() >= seconds;
    }
};

// The accent outline around the panel while the onboarding card shows; it
// never takes pointer events.
class MainPanelView::OnboardingOutline final : public QWidget {
public:
    explicit OnboardingOutline(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("onboardingOutline"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
        // The 1 px inset keeps the 1.5 px stroke, which reaches 0.75 px to either side of its
        // path, inside the widget.
        const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
        // A soft glow of radius 6 under the stroke, drawn as widening rings.
        for (int ring = 6; ring >= 1; --ring) {
            // Rings are laid over one another, widest first, so their alpha adds up towards the
            // stroke: about 0.010 for ring 6 (pen 7.5 px) and 0.063 for ring 1 (pen 2.5 px).
            QColor glow = VLColor::vlPrimary().resolve(appearance, 0.22 * (1.0 - ring / 7.0) / 3.0);
            painter.setPen(QPen(glow, 1.5 + ring));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(frame, 11, 11);
        }
        painter.setPen(QPen(VLColor::vlPrimary().resolve(appearance, 0.82), 1.5));
        painter.drawRoundedRect(frame, 11, 11);
    }
};

MainPanelView::MainPanelView(RecordingViewModel& viewModel, const RecordingSessionState& state,
    TrovikRecordingCoordinator& coordinator,
    AppSettings& settings, WindowHooks hooks,
    PanelDelivery::Operations delivery, HeaderView::Actions header, VLSystemAppearance& systemAppearance,
    Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(&viewModel)
    , m_settings(settings)
    , m_hooks(std::move(hooks))
    , m_clock(clock)
{
    setObjectName(QStringLiteral("mainPanelView"));
    setFixedWidth(kPanelWidth);

    QPointer<RecordingViewModel> vm(&viewModel);
    m_chrome = new MainPanelChrome(
        clock, [this] { return inputs(); },
        [this](bool chromeOnly, bool animated) {
            if (m_hooks.setShortPanelProcessChromeOnly)
                m_hooks.setShortPanelProcessChromeOnly(chromeOnly, animated);
        },
        this);
    // PanelDelivery aborts when it is built without a clock, so the view's own clock fills the
    // gap.
    if (!delivery.clock)
        delivery.clock = &clock;
    // Read from m_hooks, because the hooks parameter was moved from in the initialiser list. This
    // replaces whatever the caller had put in the field.
    delivery.closeMainWindow = m_hooks.closeMainWindow;
    m_delivery = new PanelDelivery(coordinator, state, settings, std::move(delivery), this);

    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);
    m_stack->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    m_header
        = new HeaderView(viewModel, std::nullopt, false, systemAppearance, std::move(header), clock, this);
    m_stack->addWidget(m_header);

    m_strip = new QWidget(this);
    m_strip->setObjectName(QStringLiteral("transcriptStrip"));
    auto* stripLayout = new QVBoxLayout(m_strip);
    stripLayout->setContentsMargins(0, 0, 0, kStripBottomPadding);
    stripLayout->setSpacing(0);
    m_transcript = new TranscriptView(QString(), 0, false, false, [this] { return language(); }, clock, m_strip);
    m_transcript->setFixedHeight(kStripHeight);
    stripLayout->addWidget(m_transcript, 0, Qt::AlignTop);
    m_strip->setFixedHeight(kStripHeight + kStripBottomPadding);
    m_stack->addWidget(m_strip);

    ShortPanelAppearance::install(this, systemAppearance);

    // The outline is kept out of m_stack, since it has to cover the header and strip rather than
    // take a row. Its geometry is set by hand in resizeEvent() and refreshOnboardingOutline().
    m_outline = new OnboardingOutline(this);
    m_outline->hide();

    m_fadeTimer = new QTimer(this);
    m_fadeTimer->setInterval(16);
    connect(m_fadeTimer, &QTimer::timeout, this, &MainPanelView::stepFade);

    // Connected before the first show, because appear() reports the initial state through these
    // same signals.
    connect(m_chrome, &MainPanelChrome::processChromeActiveChanged, this, &MainPanelView::applyChromeActive);
    connect(m_chrome, &MainPanelChrome::removeTranscriptLayoutChanged, this,
        &MainPanelView::applyTranscriptLayout);

    // Change handlers of the view model.
    connect(&viewModel, &RecordingViewModel::recordingStateChanged, this,
        &MainPanelView::onRecordingStateChanged);
    // Preparing blanks the transcript text and turns the pointer away from the strip; it does not
    // sync the chrome.
    connect(&viewModel, &RecordingViewModel::isPreparingRecordingChanged, this, [this] {
        notifyOnboarding();
        refreshTranscript();
        refreshPointerPolicy();
    });
    connect(&viewModel, &RecordingViewModel::elapsedTimeChanged, this, &MainPanelView::notifyOnboarding);
    connect(&viewModel, &RecordingViewModel::transcriptTextChanged, this,
        &MainPanelView::onTranscriptTextChanged);
    connect(&viewModel, &RecordingViewModel::isStructuringChanged, this, [this] {
        notifyOnboarding();
        sync();
    });
    connect(&viewModel, &RecordingViewModel::isFinalizingDeliverableChanged, this, [this] {
        notifyOnboarding();
        sync();
    });
    connect(
        &viewModel, &RecordingViewModel::showUserMessageAlertChanged, this, &MainPanelView::notifyOnboarding);
    // Inside the chrome a new status text changes just the header's label, so no transition is
    // tried.
    connect(&viewModel, &RecordingViewModel::structureStatusTextChanged, this, [this] {
        if (!m_chrome->lastAppliedProcessChrome())
            sync();
        refreshHeader();
    });
    connect(
        &viewModel, &RecordingViewModel::lockedTextLengthChanged, this, &MainPanelView::refreshTranscript);
    connect(&viewModel, &RecordingViewModel::showMemoryEmergencyAlertChanged, this,
        &MainPanelView::onMemoryEmergencyAlertChanged);
    // A change of language has to reach texts already on screen, including those of an alert that
    // is open.
    connect(&settings, &AppSettings::settingsChanged, this, [this] {
        refreshHeader();
        if (m_alert) {
            const AlertTexts texts = memoryEmergencyAlertTexts(language());
            m_alert->setWindowTitle(texts.title);
            m_alert->setText(texts.title);
            m_alert->setInformativeText(texts.message);
        }
    });

    // Signals report later changes only, so the calls from here on pick up what the view model
    // already holds, including an alert raised before the view existed. Seeding the last text
    // keeps a first count-only announcement from passing as new text.
    m_lastTranscriptText = viewModel.transcriptText();
    refreshHeader();
    refreshTranscript();
    refreshPointerPolicy();
    refreshOnboardingOutline();
    onMemoryEmergencyAlertChanged();
}

MainPanelView::~MainPanelView()
{
    // The clock call captures this and must not run after the view is gone.
    if (m_fadeEnd)
        m_clock.cancel(*m_fadeEnd);
}

MainPanelView::AlertTexts MainPanelView::memoryEmergencyAlertTexts(AppLanguage language)
{
    return AlertTexts {
        PanelTexts::memoryEmergencyTitle(language),
        PanelTexts::memoryEmergencyMessage(language),
        PanelTexts::ok(language),
    };
}

AppLanguage MainPanelView::language() const
{
    return m_settings.appLanguage();
}

MainPanelChrome::Inputs MainPanelView::inputs() const
{
    // Without a view model the defaults stand in: an idle session with no text, not preparing and
    // with nothing in progress.
    if (!m_viewModel)
        return MainPanelChrome::Inputs {};
    return MainPanelChrome::Inputs::of(*m_viewModel, language());
}

std::optional<ShortPanelTrackMode> MainPanelView::headerTrack() const
{
    return MainPanelChrome::displayedTrack(inputs(), m_chrome->processChromeActive());
}

// ---- Change handlers

void MainPanelView::notifyOnboarding()
{
    if (m_viewModel && m_hooks.shortDictationOnboardingSessionDidChange)
        m_hooks.shortDictationOnboardingSessionDidChange(m_viewModel->recordingState());
}

void MainPanelView::sync()
{
    // The chrome goes first because headerTrack() depends on processChromeActive(). The header is
    // refreshed even without a transition, since the track can change inside the chrome, for
    // example from finalizing to processing.
    m_chrome->syncProcessChromeTransition();
    refreshHeader();
}

void MainPanelView::onRecordingStateChanged()
{
    if (!m_viewModel)
        return;
    notifyOnboarding();
    const SessionStatus state = m_viewModel->recordingState();
    // The delivery sees the new state before the chrome syncs, so whatever it changes
    // synchronously is already in the inputs that sync() reads. It ignores states other than
    // stopped and error.
    if (state == SessionStatus::active)
        m_delivery->resetForNewSession();
    else
        m_delivery->handleCompletedRecordingIfNeeded(state);
    sync();
    refreshTranscript();
}

void MainPanelView::onTranscriptTextChanged()
{
    // The view model also announces this signal when only the character
    // count moved (state or preparing changes); those must not move the chrome.
    if (!m_viewModel || m_viewModel->transcriptText() == m_lastTranscriptText)
        return;
    // Remembered before the handlers run, so a nested announcement of the same text stops at the
    // check above.
    m_lastTranscriptText = m_viewModel->transcriptText();
    notifyOnboarding();
    sync();
    refreshTranscript();
}

void MainPanelView::onMemoryEmergencyAlertChanged()
{
    if (!m_viewModel)
        return;
    if (!m_viewModel->showMemoryEmergencyAlert()) {
        if (m_alert)
            m_alert->close();
        return;
    }
    // One alert at a time: a repeated signal leaves the open one in place.
    if (m_alert)
        return;
    const AlertTexts texts = memoryEmergencyAlertTexts(language());
    auto* alert = new QMessageBox(this);
    alert->setObjectName(QStringLiteral("memoryEmergencyAlert"));
    // Closing deletes the box, which clears the QPointer m_alert and so lets a later emergency
    // open a new one.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(texts.title);
    alert->setText(texts.title);
    alert->setInformativeText(texts.message);
    // The single button only dismisses.
    alert->addButton(texts.button, QMessageBox::RejectRole);
    QPointer<RecordingViewModel> vm = m_viewModel;
    // However the box ends, by its button, by Escape or by close() above, the view model's flag
    // goes back to false. The view model may be gone by then.
    connect(alert, &QMessageBox::finished, this, [vm] {
        if (vm)
            vm->setShowMemoryEmergencyAlert(false);
    });
    m_alert = alert;
    // open() returns at once, unlike exec(), so no nested event loop runs inside this signal
    // handler.
    alert->open();
}

// ---- Chrome effects

void MainPanelView::applyChromeActive(bool active, MainPanelChrome::Transition transition)
{
    // An active chrome means a hidden strip, hence the inverted target.
    const qreal target = active ? 0 : 1;
    const Clock::TimePoint now = m_clock.monotonicNow();
    // Entering in the middle of a fade-in starts from what is on screen: at opacity 0.4 the strip
    // fades from 0.4 to 0 instead of flashing back to 1.
    const qreal from = m_fade ? m_fade->valueAt(now) : m_stripOpacityValue;
    double seconds = 0;
    if (transition == MainPanelChrome::Transition::enter)
        seconds = 0.38;
    else if (transition == MainPanelChrome::Transition::exit)
        seconds = 0.14;
    // The strip comes back still transparent and fades in from there.
    m_fade = std::make_unique<Fade>(Fade { now, seconds, active ? from : 0, target, transition });
    // The old end call belongs to the fade just replaced.
    if (m_fadeEnd)
        m_clock.cancel(*m_fadeEnd);
    m_fadeEnd.reset();
    // The first step runs straight away. With Transition::none it also finishes the fade and
    // clears m_fade, so neither the timer nor the end call is started.
    stepFade();
    if (m_fade) {
        // Frames come from a screen-rate timer; the end state from the clock,
        // so the strip settles even when no frame runs.
        m_fadeTimer->start();
        m_fadeEnd = m_clock.callAfter(
            std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)), this,
            [this] {
                m_fadeEnd.reset();
                stepFade();
            });
    }
    refreshHeader();
    refreshPointerPolicy();
}

void MainPanelView::stepFade()
{
    if (!m_fade) {
        m_fadeTimer->stop();
        return;
    }
    const Clock::TimePoint now = m_clock.monotonicNow();
    setStripOpacity(m_fade->valueAt(now));
    if (m_fade->finishedAt(now)) {
        // The end value is set exactly, because setStripOpacity() compares with 0 and 1; a
        // rounding error in the eased value would leave the opacity effect installed.
        setStripOpacity(m_fade->to);
        m_fade.reset();
        m_fadeTimer->stop();
    }
}

void MainPanelView::setStripOpacity(qreal value)
{
    m_stripOpacityValue = value;
    // An opacity effect renders the strip's scrolling text through an
    // offscreen pixmap that loses the panel's translucent background, so it
    // is only in place while the strip is part-way through a fade. Fully
    // transparent, the text is hidden inside the strip, which keeps its height.
    const bool fading = value > 0 && value < 1;
    if (fading) {
        if (!m_stripOpacity) {
            // The strip owns the effect once it is set. m_stripOpacity is a QPointer, so it turns
            // null when the effect is deleted and the next fade creates a fresh one.
            m_stripOpacity = new QGraphicsOpacityEffect(m_strip);
            m_strip->setGraphicsEffect(m_stripOpacity);
        }
        m_stripOpacity->setOpacity(value);
    } else if (m_stripOpacity) {
        m_strip->setGraphicsEffect(nullptr); // deletes the effect
    }
    m_transcript->setVisible(value > 0);
}

void MainPanelView::applyTranscriptLayout(bool removed)
{
    // Hiding the strip itself, not just its text, is what gives its 35 px back to the layout;
    // adjustSize() then lets the view follow.
    m_strip->setVisible(!removed);
    adjustSize();
}

qreal MainPanelView::transcriptOpacity() const
{
    // Computed for this moment, so the answer is right between frames as well.
    return m_fade ? m_fade->valueAt(m_clock.monotonicNow()) : m_stripOpacityValue;
}

bool MainPanelView::transcriptInLayout() const
{
    // isHidden() reports the strip's own setting, whereas isVisible() would also be false whenever
    // the panel is not on screen.
    return !m_strip->isHidden();
}

bool MainPanelView::transcriptTakesPointer() const
{
    return !m_strip->testAttribute(Qt::WA_TransparentForMouseEvents);
}

void MainPanelView::refreshPointerPolicy()
{
    const bool preparing = m_viewModel && m_viewModel->isPreparingRecording();
    // The attribute covers the strip's children too, so clicks pass the transcript by while it is
    // faded out or a recording is being prepared.
    m_strip->setAttribute(Qt::WA_TransparentForMouseEvents, m_chrome->processChromeActive() || preparing);
}

void MainPanelView::refreshHeader()
{
    m_header->setTrackMode(headerTrack());
}

void MainPanelView::refreshTranscript()
{
    if (!m_viewModel)
        return;
    const bool preparing = m_viewModel->isPreparingRecording();
    const SessionStatus state = m_viewModel->recordingState();
    // While preparing, the view model may still hold the previous text, so an empty string is
    // shown.
    m_transcript->setText(preparing ? QString() : m_viewModel->transcriptText());
    m_transcript->setLockedTextLength(m_viewModel->lockedTextLength());
    m_transcript->setActive(state == SessionStatus::active || state == SessionStatus::rebuilding);
    m_transcript->setSuppressEmptyHint(preparing);
}

// ---- Onboarding outline

void MainPanelView::refreshOnboardingOutline()
{
    // A missing hook counts as no onboarding.
    const bool presented
        = m_hooks.isShortDictationOnboardingPresented && m_hooks.isShortDictationOnboardingPresented();
    m_outline->setGeometry(rect());
    m_outline->setVisible(presented);
    if (presented)
        m_outline->raise();
}

QMessageBox* MainPanelView::memoryEmergencyAlert() const
{
    return m_alert.data();
}

bool MainPanelView::onboardingOutlineVisible() const
{
    return !m_outline->isHidden();
}

// ---- Appear and disappear

void MainPanelView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs at each show, since the panel is hidden and reused: the state is worked out anew from
    // the current inputs.
    m_chrome->appear();
    notifyOnboarding();
}

void MainPanelView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // An exit due after hiding would otherwise resize a window no longer shown; the next appear()
    // decides afresh.
    m_chrome->disappear();
}

void MainPanelView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_outline->setGeometry(rect());
}

} // namespace velmora
