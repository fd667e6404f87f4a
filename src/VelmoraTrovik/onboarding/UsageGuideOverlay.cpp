/*
 * Draws the guide's card over a dimmed layer and moves the user through its steps, whose number is
 * held by the host and not by the overlay. The constructor builds the lasting frame of title,
 * counter, subtitle and scroll area once, and rebuild() then refills the texts and makes a new
 * page and button row. Signals from the settings, the recording view model and the model managers
 * go through queueRebuild(), which folds a burst of changes into one rebuild. Permissions are
 * cached in m_permissions, so refreshPermissions() has to run before a rebuild that should show
 * their current state.
 */
#include "VelmoraTrovik/onboarding/UsageGuideOverlay.h"

#include "VelmoraTrovik/onboarding/UsageGuideWidgets.h"

#include "VelmoraTrovik/designkit/VLBorderedButton.h"
#include "VelmoraTrovik/designkit/VLFirstFittingLayout.h"
#include "VelmoraTrovik/designkit/VLOverlayScrollStyle.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrModelManager.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/engines/qwen/QwenManagedRuntime.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/values/DeliveryEngine.h"
#include "VelmoraTrovik/values/LongSessionEngine.h"
#include "VelmoraTrovik/values/WhisperModelTier.h"

#include "VelmoraBase/log/Trovlog.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace velmora {

using namespace UsageGuideWidgets;

namespace {

// The card's face: the raised page colour in a rounded rectangle with a
// hairline edge.
class CardFace final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The outline is 0.5 wide and centred on the path, so 0.25 of it falls on each side.
        // Insetting the rectangle by 0.25 keeps the outer half within the widget instead of being
        // clipped.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 16, 16);
        painter.fillPath(shape, VLColor::vlNotebookPageRaised().resolve(this));
        painter.setPen(QPen(VLColor::vlNotebookEdge().resolve(this), 0.5));
        painter.drawPath(shape);
    }
};

// Holds a page at the width it is given and as tall as it needs at that
// width: its wrapping texts count with the lines they have there, so the
// page area scrolls only when the page does not fit.
class PageHolder final : public QWidget {
public:
    // Takes the page over as a child. The holder has no layout of its own, so it sizes the page by
    // hand in resizeEvent().
    explicit PageHolder(QWidget* page)
        : m_page(page)
    {
        page->setParent(this);
        // Keeps the page's layout from forcing a minimum size on the page, which would resist the
        // geometry the holder sets.
        if (QLayout* layout = page->layout())
            layout->setSizeConstraint(QLayout::SetNoConstraint);
        // Since the holder has no layout, the resizable scroll area looks at this size policy flag
        // to decide whether to ask heightForWidth(). Without it the wrapped lines would not count.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    // A page whose layout does not depend on width, or that has no layout, falls back to the
    // height of its size hint.
    int heightForWidth(int width) const override
    {
        const QLayout* layout = m_page->layout();
        return layout && layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                     : m_page->sizeHint().height();
    }
    QSize sizeHint() const override
    {
        const int width = m_page->sizeHint().width();
        return { width, heightForWidth(width) };
    }
    // A zero minimum lets the area make the holder narrower than the page's natural width; the
    // texts then wrap, and heightForWidth() supplies the height.
    QSize minimumSizeHint() const override { return { 0, 0 }; }

protected:
    void resizeEvent(QResizeEvent*) override { m_page->setGeometry(rect()); }
    bool event(QEvent* event) override
    {
        // The page's texts changed: the area asks for the height again.
        if (event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QWidget::event(event);
    }

private:
    QWidget* m_page;
};

// A stored string that names no known tier counts as small, so the installed check and the
// displayed name agree on the same model.
WhisperModelTier storedTier(const QString& raw)
{
    return whisperModelTierFromString(raw).value_or(WhisperModelTier::small);
}

} // namespace

// The texts are created empty and filled by the first rebuild() near the end. The card, layouts
// and shortcuts are owned through Qt parents, so the raw member pointers need no deletion.
UsageGuideOverlay::UsageGuideOverlay(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies))
{
    setObjectName(QStringLiteral("usageGuideOverlay"));
    // The overlay paints only its own translucent tint, so the host's content stays visible under
    // it.
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    m_card = new CardFace(this);
    m_card->setObjectName(QStringLiteral("usageGuide.card"));
    auto* shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setColor(QColor(0, 0, 0, 33));
    shadow->setBlurRadius(44);
    shadow->setOffset(0, 12);
    m_card->setGraphicsEffect(shadow);
    m_cardLayout = new QVBoxLayout(m_card);
    m_cardLayout->setContentsMargins(28, 28, 28, 28);
    m_cardLayout->setSpacing(0);
    const AppLanguage language = m_dependencies.language;
    auto* header = new QHBoxLayout;
    m_title = text(QString(), 22, VLFontWeight::semibold, VLColor::vlTextPrimary(), language, true, m_card);
    m_title->setObjectName(QStringLiteral("usageGuide.title"));
    m_title->setAccessibleDescription(QStringLiteral("heading"));
    m_counter = text(QString(), 12, VLFontWeight::regular, VLColor::vlTextMuted(), language, false, m_card);
    m_counter->setObjectName(QStringLiteral("usageGuide.counter"));
    header->addWidget(m_title, 1, Qt::AlignBaseline);
    header->addSpacing(16);
    header->addWidget(m_counter, 0, Qt::AlignBaseline);
    m_cardLayout->addLayout(header);
    m_cardLayout->addSpacing(10);
    m_subtitle = text(QString(), 14, VLFontWeight::regular, VLColor::vlTextSecondary(), language, true, m_card);
    m_subtitle->setObjectName(QStringLiteral("usageGuide.subtitle"));
    m_cardLayout->addWidget(m_subtitle);
    m_cardLayout->addSpacing(24);
    m_pageArea = new QScrollArea(m_card);
    m_pageArea->setObjectName(QStringLiteral("usageGuide.pageArea"));
    m_pageArea->setFrameShape(QFrame::NoFrame);
    m_pageArea->setWidgetResizable(true);
    m_pageArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Both the area and the holder inside it must be transparent, or they would cover the card's
    // painted face.
    m_pageArea->setStyleSheet(QStringLiteral(
        "QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_pageArea->viewport()->setAutoFillBackground(false);
    VLOverlayScrollStyle::configure(m_pageArea);
    // The stretch gives the page area the height left over by the header and the buttons, so a
    // short card shrinks the page area and scrolls it.
    m_cardLayout->addWidget(m_pageArea, 1);
    m_cardLayout->addSpacing(22);

    // Qt reports the main Return key and the keypad's Enter as different keys, so each gets a
    // shortcut.
    auto* returnKey = new QShortcut(QKeySequence(Qt::Key_Return), this);
    auto* enterKey = new QShortcut(QKeySequence(Qt::Key_Enter), this);
    auto* escapeKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // The shortcuts fire only while the overlay or one of its children has the focus, not for keys
    // typed elsewhere in the window.
    for (QShortcut* shortcut : { returnKey, enterKey, escapeKey })
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(returnKey, &QShortcut::activated, this, [this] {
        if (!trialBlocksNavigation())
            primaryAction();
    });
    connect(enterKey, &QShortcut::activated, this, [this] {
        if (!trialBlocksNavigation())
            primaryAction();
    });
    connect(escapeKey, &QShortcut::activated, this, [this] {
        if (!trialBlocksNavigation())
            later();
    });

    const auto queueRebuild = [this] { this->queueRebuild(); };
    if (m_dependencies.settings) {
        // The permissions are read at once and again with the next build.
        connect(m_dependencies.settings, &AppSettings::settingsChanged, this, [this, queueRebuild] {
            refreshPermissions();
            queueRebuild();
        });
    }
    if (RecordingViewModel* recording = m_dependencies.recording) {
        // Remembers the session that exists when the card opens, so recordingChanged() does not
        // mistake an earlier dictation for a new practice.
        m_seenDeliveryToken = recording->deliverySessionToken();
        // These signals accompany changes in what trialBusy() reads, and a rebuild is what enables
        // or disables the buttons accordingly.
        for (auto signal : { &RecordingViewModel::recordingStateChanged, &RecordingViewModel::isPreparingRecordingChanged,
                 &RecordingViewModel::isFinalizingDeliverableChanged, &RecordingViewModel::isStructuringChanged,
                 &RecordingViewModel::statusChanged })
            connect(recording, signal, this, queueRebuild);
        // Follows the dictation only while the practice step is shown. The rebuild queued by the
        // connections above runs from the event loop, after this handler, so it already shows the
        // feedback set here.
        connect(recording, &RecordingViewModel::recordingStateChanged, this, [this] {
            if (rawStep() != 3 || !m_dependencies.recording)
                return;
            switch (m_dependencies.recording->recordingState()) {
            case SessionStatus::active:
            case SessionStatus::rebuilding:
                observeTrialSession();
                break;
            case SessionStatus::stopped:
                resolveTrial();
                break;
            case SessionStatus::error:
                // An error counts as an unfinished practice only if a dictation was adopted
                // before; otherwise the page's feedback is left alone.
                if (m_trialToken)
                    m_trialFeedback = UsageGuideRules::trialUnfinishedFeedback(m_dependencies.language);
                break;
            default:
                break;
            }
        });
        // A new delivery session is noticed with every change the view
        // model reports.
        for (auto signal : { &RecordingViewModel::recordingStateChanged, &RecordingViewModel::isPreparingRecordingChanged,
                 &RecordingViewModel::statusChanged, &RecordingViewModel::transcriptTextChanged,
                 &RecordingViewModel::isFinalizingDeliverableChanged })
            connect(recording, signal, this, [this] { recordingChanged(); });
    }
    if (m_dependencies.whisperModels)
        connect(m_dependencies.whisperModels, &WhisperModelManager::publishedChanged, this, queueRebuild);
    if (m_dependencies.qwenModels)
        connect(m_dependencies.qwenModels, &QwenAsrModelManager::publishedChanged, this, queueRebuild);
    if (m_dependencies.whisperRuntime)
        connect(m_dependencies.whisperRuntime, &WhisperRuntimeManager::stateChanged, this, queueRebuild);
    // Coming back from the desktop's settings reads the permissions again.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            refreshPermissions();
            rebuild();
        }
    });
    // The order matters: rebuild() reads the cached permissions for the button title and the final
    // step's heading.
    refreshPermissions();
    rebuild();
    TROVLOG_INFO(Trovlog::general, "UsageGuide: shown step=%lld", static_cast<long long>(rawStep()));
    if (parent) {
        // The overlay is not in the host's layout, so it watches the host's resize events to keep
        // covering it.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
}

UsageGuideOverlay::~UsageGuideOverlay()
{
    // A result still being fetched is dropped with the card.
    ++m_trialFetch;
}

// Detects a new dictation by comparing delivery tokens, because the connected signals also fire
// for changes within the same session. An unchanged token ends the call here.
void UsageGuideOverlay::recordingChanged()
{
    if (!m_dependencies.recording)
        return;
    const std::optional<DeliverySessionToken> token = m_dependencies.recording->deliverySessionToken();
    if (token == m_seenDeliveryToken)
        return;
    // Stored before the step check on purpose: a session first noticed on step 2 counts as seen
    // and is not adopted when the user later reaches step 3.
    m_seenDeliveryToken = token;
    if (rawStep() != 3)
        return;
    observeTrialSession();
    // A session may already be stopped when its token is first noticed, so the result is fetched
    // here as well and not only on the change to stopped.
    if (m_dependencies.recording->recordingState() == SessionStatus::stopped)
        resolveTrial();
    queueRebuild();
}

// Runs at most one rebuild per pass of pending changes. Three signals in a row set the flag once
// and start one timer; the other two return early. With the overlay as context, the timer's call
// is dropped if the card is destroyed first.
void UsageGuideOverlay::queueRebuild()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work, so a change reported during the rebuild can queue another one.
        m_rebuildQueued = false;
        refreshPermissions();
        rebuild();
    });
}

// Without a step reader the guide stays at step 0. The value is passed on unchecked; buildPage()
// deals with numbers outside the known steps.
qint64 UsageGuideOverlay::rawStep() const
{
    return m_dependencies.step ? m_dependencies.step() : 0;
}

// Fills a fresh state and assigns it in one go, so needs and grants from different readings are
// never mixed. The needs come from the settings, the grants from the host's checks.
void UsageGuideOverlay::refreshPermissions()
{
    UsageGuidePermissionState state;
    if (m_dependencies.settings)
        state = UsageGuidePermissionState::needsOf(*m_dependencies.settings);
    const PermissionOperations& operations = m_dependencies.permissions;
    // A check that was not supplied counts as not granted. The test before the call is required,
    // since calling an empty std::function throws.
    state.microphone = operations.microphoneGranted && operations.microphoneGranted();
    // No platform recogniser is here to be granted.
    state.speechRecognition = false;
    state.inputMonitoring = operations.inputMonitoringGranted && operations.inputMonitoringGranted();
    state.accessibility = operations.accessibilityGranted && operations.accessibilityGranted();
    m_permissions = state;
}

// Preparing and waiting for a device count as capturing too, although no sound may be recorded
// yet.
bool UsageGuideOverlay::isCapturing() const
{
    const RecordingViewModel* recording = m_dependencies.recording;
    if (!recording)
        return false;
    const SessionStatus state = recording->recordingState();
    return recording->isPreparingRecording() || state == SessionStatus::active || state == SessionStatus::rebuilding
        || state == SessionStatus::waitingForDevice;
}

// Covers the whole practice, from issuing the record command to having the text. The two flags
// bridge the moments when the view model itself reports nothing in progress, and they count even
// without a view model.
bool UsageGuideOverlay::trialBusy() const
{
    const RecordingViewModel* recording = m_dependencies.recording;
    return isCapturing() || (recording && (recording->isFinalizingDeliverable() || recording->isStructuring()))
        || m_resolvingTrial || m_issuingRecordCommand;
}

// Only the practice step is locked. A dictation running during another step does not stop the user
// from moving on.
bool UsageGuideOverlay::trialBlocksNavigation() const
{
    return rawStep() == 3 && trialBusy();
}

// True for any model or runtime being fetched, not just the selected one. The two preparing
// members also cover the parts of a preparation in which no manager reports a download.
bool UsageGuideOverlay::downloading() const
{
    return m_preparingQwen || m_preparingWhisper || (m_dependencies.qwenModels && m_dependencies.qwenModels->downloadingVariant())
        || (m_dependencies.whisperModels && m_dependencies.whisperModels->isDownloading())
        || (m_dependencies.whisperRuntime && m_dependencies.whisperRuntime->isInstalling());
}

// Either source is enough: a complete set of pins for this processor, or runtime tools already
// found on the machine.
bool UsageGuideOverlay::qwenCanPrepare() const
{
    const std::optional<QwenManagedRuntime::PlatformPins> pins
        = QwenManagedRuntime::pinsFor(QwenManagedRuntime::currentCpuArchitecture());
    return (pins && pins->isComplete()) || QwenAsrModelManager::resolveRuntimeTools().has_value();
}

// Answers for the long-session engine, not the short-dictation one. Qwen needs both a usable model
// path and a Python to run it; Whisper needs a manager that reports a usable state for the stored
// tier.
bool UsageGuideOverlay::selectedModelInstalled() const
{
    const AppSettings* settings = m_dependencies.settings;
    if (!settings)
        return false;
    if (settings->longSessionDeliveryEngine() == LongSessionEngine::whisper) {
        return m_dependencies.whisperModels
            && WhisperModelManager::isUsable(m_dependencies.whisperModels->installationState(
                storedTier(settings->longSessionWhisperModelTierStorage())));
    }
    const QwenAsrModelVariant variant = parseQwenAsrModelVariant(settings->longSessionQwenModelVariantStorage());
    return QwenAsrService::firstUsablePath(variant).has_value() && QwenAsrService::resolvePython().has_value();
}

QString UsageGuideOverlay::selectedModelName() const
{
    const AppSettings* settings = m_dependencies.settings;
    if (settings && settings->longSessionDeliveryEngine() == LongSessionEngine::whisper) {
        switch (storedTier(settings->longSessionWhisperModelTierStorage())) {
        case WhisperModelTier::small:
            return QStringLiteral("Whisper small");
        case WhisperModelTier::medium:
            return QStringLiteral("Whisper medium");
        case WhisperModelTier::largeV3Turbo:
            return QStringLiteral("Whisper large-v3-turbo");
        case WhisperModelTier::largeV3:
            return QStringLiteral("Whisper large-v3");
        }
    }
    switch (parseQwenAsrModelVariant(settings ? settings->longSessionQwenModelVariantStorage() : QString())) {
    case QwenAsrModelVariant::q4:
        return QStringLiteral("Qwen3-ASR 1.7B 4bit");
    case QwenAsrModelVariant::b06q4:
        return QStringLiteral("Qwen3-ASR 0.6B 4bit");
    case QwenAsrModelVariant::full:
        break;
    }
    return QStringLiteral("Qwen3-ASR 1.7B");
}

// Feeds preferredHeight(), so it must use the same choice of variants as the model page's rows;
// the count can change with the engine, the stored variant and what is on disk.
int UsageGuideOverlay::displayedQwenVariantCount() const
{
    const AppSettings* settings = m_dependencies.settings;
    if (!settings)
        return 2;
    return int(UsageGuideModelCatalog::displayedQwenVariants(settings->longSessionDeliveryEngine(),
        parseQwenAsrModelVariant(settings->longSessionQwenModelVariantStorage()),
        [](QwenAsrModelVariant variant) { return QwenAsrService::firstUsablePath(variant).has_value(); })
                   .size());
}

// Trimming makes a result of only spaces the same as none, so it does not let isReady() succeed.
// The rebuild is immediate, not queued.
void UsageGuideOverlay::setTrialResult(const QString& text)
{
    m_trialResult = text.trimmed();
    rebuild();
}

// Uses the permissions as last read by refreshPermissions(); it does not ask the desktop again.
bool UsageGuideOverlay::isReady() const
{
    return selectedModelInstalled() && m_permissions.requiredReady() && !m_trialResult.isEmpty();
}

QString UsageGuideOverlay::title() const
{
    const qint64 raw = rawStep();
    return UsageGuideRules::title(raw, raw == 4 && isReady(), m_dependencies.language);
}

// The model facts are gathered for step 1 alone; on other steps the rules receive default values.
QString UsageGuideOverlay::primaryTitle() const
{
    UsageGuideRules::ModelStepFacts model;
    const qint64 raw = rawStep();
    if (raw == 1) {
        model.downloading = downloading();
        model.selectedModelInstalled = selectedModelInstalled();
        model.qwenCanPrepare = qwenCanPrepare();
        model.shortEngineIsPlatform
            = m_dependencies.settings && m_dependencies.settings->deliveryEngine() == DeliveryEngine::apple;
    }
    return UsageGuideRules::primaryTitle(
        raw, model, m_permissions.requiredReady(), !m_trialResult.isEmpty(), m_dependencies.language);
}

int UsageGuideOverlay::preferredHeight() const
{
    const qint64 raw = rawStep();
    return UsageGuideRules::preferredHeight(raw, raw == 1 ? displayedQwenVariantCount() : 0);
}

// The row holds two copies of its buttons, one per arrangement, told apart by the "arrangement"
// property. With two secondary titles m_secondary has four entries, of which the two in the
// visible arrangement are returned, followed by that arrangement's primary button.
QList<QPushButton*> UsageGuideOverlay::buttons() const
{
    QList<QPushButton*> shown;
    auto* layout = m_buttonRow ? static_cast<VLFirstFittingLayout*>(m_buttonRow->layout()) : nullptr;
    // An index below zero, when no arrangement has been chosen, is read as the one-line
    // arrangement.
    const int index = layout ? std::max(0, layout->shownIndex()) : 0;
    for (QPushButton* button : m_secondary) {
        if (button->property("arrangement").toInt() == index)
            shown.append(button);
    }
    for (QPushButton* button : m_buttonRow ? m_buttonRow->findChildren<QPushButton*>() : QList<QPushButton*>()) {
        if (button->property("primary").toBool() && button->property("arrangement").toInt() == index)
            shown.append(button);
    }
    return shown;
}

// Reads the step from the host afresh, so a caller that moves the guide has to store the new step
// first.
void UsageGuideOverlay::rebuild()
{
    const qint64 raw = rawStep();
    const AppLanguage language = m_dependencies.language;
    m_title->setText(title());
    m_counter->setText(UsageGuideRules::counterText(raw));
    m_counter->setAccessibleName(UsageGuideRules::counterAccessibleLabel(raw, language));
    m_subtitle->setText(UsageGuideRules::subtitle(raw, language));

    // A new step starts scrolled to the top; the same step keeps its place.
    const int kept = m_shownStep == raw ? m_pageArea->verticalScrollBar()->value() : 0;
    QWidget* page = buildPage(raw);
    page->setAutoFillBackground(false);
    // setWidget() would delete the previous widget at once. Taking it out and using deleteLater()
    // keeps the old page alive until control returns to the event loop, which matters when a
    // control on that page caused this rebuild.
    if (QWidget* old = m_pageArea->takeWidget())
        old->deleteLater();
    m_pageArea->setWidget(new PageHolder(page));
    // Changing a widget's parent hides it, so the page is shown explicitly after the holder has
    // adopted it.
    page->show();
    // Set only once the new page is in place, because the bar limits the value to its current
    // range.
    m_pageArea->verticalScrollBar()->setValue(kept);
    // Starts at -1, so the first build matches no earlier step and begins at the top.
    m_shownStep = raw;

    // The button row: all in one line when it fits, else the primary button
    // under the others at the right edge.
    if (m_buttonRow) {
        // The old row may contain the button whose click is being handled, so it is deleted later.
        // Until then it is taken out of the layout and hidden, or it would show beside the new
        // row.
        m_cardLayout->removeWidget(m_buttonRow);
        m_buttonRow->hide();
        m_buttonRow->deleteLater();
    }
    // The list points into the old row and must be emptied before those buttons are deleted.
    m_secondary.clear();
    m_buttonRow = new QWidget(m_card);
    m_buttonRow->setObjectName(QStringLiteral("usageGuide.buttons"));
    auto* fitting = new VLFirstFittingLayout(m_buttonRow);
    fitting->setContentsMargins(0, 0, 0, 0);
    const bool blocked = trialBlocksNavigation();
    const QStringList secondaryTitles = UsageGuideRules::secondaryTitles(raw, language);
    // A widget can sit in only one layout, so each arrangement gets its own full set of buttons: 0
    // is the single line, 1 the stacked form. The fitting layout chooses between them by the width
    // available.
    for (int arrangement = 0; arrangement < 2; ++arrangement) {
        auto* holder = new QWidget(m_buttonRow);
        QBoxLayout* box = arrangement == 0 ? static_cast<QBoxLayout*>(new QHBoxLayout(holder))
                                           : static_cast<QBoxLayout*>(new QVBoxLayout(holder));
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(12);
        auto* secondaryBox = new QHBoxLayout;
        secondaryBox->setSpacing(12);
        for (int i = 0; i < secondaryTitles.size(); ++i) {
            auto* button = new VLBorderedButton(secondaryTitles[i], language, VLBorderedButton::Prominence::bordered,
                VLBorderedButton::Role::normal, holder);
            button->setObjectName(i == 0 ? QStringLiteral("usageGuide.first") : QStringLiteral("usageGuide.second"));
            button->setProperty("arrangement", arrangement);
            if (i == 1)
                button->setFlat(true);
            button->setEnabled(!blocked);
            connect(button, &QPushButton::clicked, this, [this, i] { secondaryAction(i); });
            secondaryBox->addWidget(button);
            m_secondary.append(button);
        }
        box->addLayout(secondaryBox);
        auto* primary = new VLBorderedButton(
            primaryTitle(), language, VLBorderedButton::Prominence::prominent, VLBorderedButton::Role::normal, holder);
        primary->setObjectName(QStringLiteral("usageGuide.primary"));
        primary->setProperty("primary", true);
        primary->setProperty("arrangement", arrangement);
        primary->setEnabled(!blocked);
        connect(primary, &QPushButton::clicked, this, [this] { primaryAction(); });
        if (arrangement == 0) {
            box->addStretch(1);
            box->addSpacing(8);
            box->addWidget(primary);
        } else {
            // The stretch holds the secondary buttons to the left while the primary one sits below
            // at the right.
            secondaryBox->addStretch(1);
            box->addWidget(primary, 0, Qt::AlignRight);
        }
        fitting->addArrangement(holder);
    }
    // The row goes back in as the last item, after the fixed gap the constructor added below the
    // page area.
    m_cardLayout->addWidget(m_buttonRow);
    m_buttonRow->show();
    // The step, and on the model page the number of variants, can change the preferred height, so
    // the card is sized again.
    placeCard();
}

// Centres the card with whole-number halves: a card 600 wide in an overlay 1001 wide starts at 401
// / 2 = 200, leaving the odd pixel on the right.
void UsageGuideOverlay::placeCard()
{
    const QSize card = UsageGuideRules::cardSize(size(), preferredHeight());
    m_card->setGeometry((width() - card.width()) / 2, (height() - card.height()) / 2, card.width(), card.height());
}

// Having no next step means the guide is complete: onFinish is called and the method returns at
// once, without a rebuild.
void UsageGuideOverlay::primaryAction()
{
    if (trialBlocksNavigation())
        return;
    const std::optional<qint64> next = UsageGuideRules::nextStep(rawStep());
    if (!next) {
        TROVLOG_INFO(Trovlog::general, "UsageGuide: finished");
        if (m_dependencies.onFinish)
            m_dependencies.onFinish();
        return;
    }
    // The step must be stored before rebuild(), which reads it back through rawStep().
    if (m_dependencies.setStep)
        m_dependencies.setStep(*next);
    TROVLOG_INFO(Trovlog::general, "UsageGuide: step=%lld", static_cast<long long>(*next));
    rebuild();
}

// The first button goes back one step, except where the rules say it postpones. The second button
// postpones on whichever step it appears.
void UsageGuideOverlay::secondaryAction(int index)
{
    if (trialBlocksNavigation())
        return;
    const qint64 raw = rawStep();
    if (index == 0 && !UsageGuideRules::firstSecondaryPostpones(raw)) {
        if (m_dependencies.setStep)
            m_dependencies.setStep(UsageGuideRules::previousStep(raw));
        rebuild();
        return;
    }
    later();
}

// Leaves the stored step untouched, which is what lets the guide resume at the same place.
void UsageGuideOverlay::later()
{
    if (trialBlocksNavigation())
        return;
    TROVLOG_INFO(Trovlog::general, "UsageGuide: later");
    if (m_dependencies.onLater)
        m_dependencies.onLater();
}

void UsageGuideOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // An alpha of 51 out of 255 dims the host by 20 percent.
    painter.fillRect(rect(), QColor(0, 0, 0, 51));
}

void UsageGuideOverlay::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The card takes the keyboard from the page under it, so Return and
    // Escape reach its buttons at once.
    setFocus(Qt::OtherFocusReason);
}

void UsageGuideOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCard();
}

// The base class handles the change first; the queued rebuild then creates the page and buttons
// anew under the new palette or style. Queuing lets several such events share one rebuild.
bool UsageGuideOverlay::event(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        const bool handled = QWidget::event(event);
        queueRebuild();
        return handled;
    }
    return QWidget::event(event);
}

// Only observes the parent and passes the event on, so the host still handles its own resize.
// Setting the geometry leads to resizeEvent(), which centres the card again.
bool UsageGuideOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

// Step 0 and any number outside 1 to 4 give the product page, so an unexpected stored value still
// shows something. The caller hands the new page to a PageHolder, which becomes its owner.
QWidget* UsageGuideOverlay::buildPage(qint64 raw)
{
    switch (raw) {
    case 1:
        return modelPage();
    case 2:
        return permissionsPage();
    case 3:
        return trialPage();
    case 4:
        return finishedPage();
    default:
        return productPage();
    }
}

} // namespace velmora
