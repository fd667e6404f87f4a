/*
 * Keeps the panel's header row in step with the recording model and carries microphone clicks back
 * to it. Model signals and the two setters lead to refresh(), which takes a snapshot of the inputs
 * and hands a completely derived state to the content widget. The derivation is static and depends
 * on its arguments alone, so it can be checked without a model or a widget. A click goes the other
 * way: it starts toggleRecording() as a kept task, and the header changes when the model publishes
 * the result. The model is held weakly, and the header falls back to idle values once it is gone.
 */
#include "VelmoraTrovik/panel/HeaderView.h"

#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "VelmoraTrovik/panel/PanelTexts.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace velmora {

HeaderView::HeaderView(RecordingViewModel& viewModel, std::optional<ShortPanelTrackMode> trackMode,
    bool showsBottomHairline, VLSystemAppearance& systemAppearance, Actions actions, Clock& clock,
    QWidget* parent)
    : QWidget(parent)
    , m_viewModel(&viewModel)
    , m_trackMode(std::move(trackMode))
    , m_showsBottomHairline(showsBottomHairline)
    , m_actions(std::move(actions))
{
    // Has to exist before the first refresh(), which dereferences it without a check.
    m_content = new RecordingHeaderContent(
        RecordingHeaderPresentation::compact,
        [this] {
            // The task holds the header through a QPointer and tests it before the first use, so a
            // header deleted by then ends the task quietly.
            m_tasks.start([self = QPointer<HeaderView>(this)]() -> QCoro::Task<> {
                if (!self)
                    co_return;
                auto toggling = self->toggleRecording();
                co_await std::move(toggling);
            });
        },
        systemAppearance, clock, m_actions.language, {}, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);

    // The braced list deduces a single type, so the signals in it must share one signature; a
    // signal with another signature needs a connect of its own.
    for (auto signal : { &RecordingViewModel::isPreparingRecordingChanged, &RecordingViewModel::recordingStateChanged,
             &RecordingViewModel::waveformLevelsChanged, &RecordingViewModel::elapsedTimeChanged,
             &RecordingViewModel::transcriptTextChanged, &RecordingViewModel::liveRecognizedCharCountChanged,
             &RecordingViewModel::isStructuringChanged })
        connect(&viewModel, signal, this, &HeaderView::refresh);
    refresh();
}

HeaderView::~HeaderView() = default;

void HeaderView::setTrackMode(const std::optional<ShortPanelTrackMode>& trackMode)
{
    m_trackMode = trackMode;
    refresh();
}

void HeaderView::setShowsBottomHairline(bool shows)
{
    m_showsBottomHairline = shows;
    refresh();
}

AppLanguage HeaderView::language() const
{
    return m_actions.language();
}

HeaderView::Inputs HeaderView::currentInputs() const
{
    Inputs inputs;
    inputs.trackMode = m_trackMode;
    inputs.showsBottomHairline = m_showsBottomHairline;
    // Without a model the defaults of Inputs stay: idle, no levels, 0 seconds. The header then
    // reads 00:00 and offers to start.
    if (m_viewModel) {
        inputs.isPreparingRecording = m_viewModel->isPreparingRecording();
        inputs.recordingState = m_viewModel->recordingState();
        inputs.waveformLevels = m_viewModel->waveformLevels();
        inputs.elapsedTime = m_viewModel->elapsedTime();
        inputs.charCount = m_viewModel->charCount();
        inputs.isStructuring = m_viewModel->isStructuring();
    }
    return inputs;
}

void HeaderView::refresh() { m_content->setState(deriveContent(currentInputs(), language())); }

QCoro::Task<void> HeaderView::toggleRecording()
{
    // A copy in the coroutine's frame, so that the lambdas below can test the model without going
    // through the header.
    QPointer<RecordingViewModel> model = m_viewModel;
    if (!model)
        co_return;
    // Everything is decided before the await; afterwards the header only
    // follows what the model publishes.
    std::function<QCoro::Task<void>()> action;
    // Uses `this`, so it may be called before the await only. What it returns no longer depends on
    // the header: either a copy of the action or a lambda that holds the weak model pointer.
    const auto stop = [this, model]() -> std::function<QCoro::Task<void>()> {
        if (m_actions.stopRecording)
            return m_actions.stopRecording;
        return [model]() -> QCoro::Task<void> {
            if (!model)
                co_return;
            auto stopping = model->stopRecording();
            co_await std::move(stopping);
        };
    };
    const SessionStatus state = model->recordingState();
    // The same condition as skipsCleanup in deriveContent(), written out on the live model; keep
    // the two in step, or the button's title and its effect part ways. Structuring while stopped
    // cancels the clean-up, whereas structuring while active falls through to a stop.
    if (model->isStructuring() && !model->isPreparingRecording() && state != SessionStatus::active
        && state != SessionStatus::rebuilding && state != SessionStatus::waitingForDevice) {
        model->cancelStructuring();
        co_return;
    }
    if (model->isPreparingRecording()) {
        action = stop();
    } else if (state == SessionStatus::idle || state == SessionStatus::stopped || state == SessionStatus::error) {
        // Comes before the start action is even chosen, so the target is taken from the situation
        // at the click.
        if (m_actions.captureExternalRecordingTarget)
            m_actions.captureExternalRecordingTarget();
        if (m_actions.startRecording) {
            action = m_actions.startRecording;
        } else {
            action = [model]() -> QCoro::Task<void> {
                if (!model)
                    co_return;
                auto starting = model->startRecording();
                co_await std::move(starting);
            };
        }
    } else {
        // Reached while active, rebuilding or waiting for a device, the states in which the button
        // shows its stop form.
        action = stop();
    }
    // `action` stays in this frame until the await is over. A coroutine lambda reads its captures
    // from the closure object, so destroying that earlier would leave the running coroutine with
    // dangling captures.
    auto running = action();
    co_await std::move(running);
}

bool HeaderView::isRecording(const Inputs& inputs)
{
    return !inputs.isPreparingRecording
        && (inputs.recordingState == SessionStatus::active || inputs.recordingState == SessionStatus::rebuilding);
}

bool HeaderView::showsStopChrome(const Inputs& inputs)
{
    return !inputs.isPreparingRecording
        && (isRecording(inputs) || inputs.recordingState == SessionStatus::waitingForDevice);
}

// Preparing wins over everything else. Otherwise the track must be processing or finalizing and
// the session neither recording nor waiting: a processing track gives true when stopped, but false
// when rebuilding, where the stop form is shown.
bool HeaderView::showsNeutralProcessingMic(const Inputs& inputs)
{
    if (inputs.isPreparingRecording)
        return true;
    if (!inputs.trackMode)
        return false;
    const auto kind = inputs.trackMode->kind;
    const bool working
        = kind == ShortPanelTrackMode::Kind::processing || kind == ShortPanelTrackMode::Kind::finalizing;
    return working && !isRecording(inputs) && inputs.recordingState != SessionStatus::waitingForDevice;
}

RecordingHeaderContent::State HeaderView::deriveContent(const Inputs& inputs, AppLanguage language)
{
    RecordingHeaderContent::State s;
    const bool arming = inputs.isPreparingRecording;
    s.isRecording = isRecording(inputs);
    // Arming replaces whatever track the panel has set; m_trackMode itself is untouched and shows
    // again once preparing ends.
    s.trackMode = arming
        ? std::optional(ShortPanelTrackMode::preparing(PanelTexts::startingMicrophone(language)))
        : inputs.trackMode;
    s.showsBottomHairline = inputs.showsBottomHairline;
    s.showsStopChrome = showsStopChrome(inputs);
    s.showsNeutralProcessingMic = showsNeutralProcessingMic(inputs);
    s.recordingPulseActive = s.showsStopChrome;
    s.waveformLevels = inputs.waveformLevels;
    s.elapsed = elapsedTimeString(inputs.elapsedTime);
    s.detail = SettingsL10n::charCountLabel(language, inputs.charCount);
    s.metricsAccessibilityLabel = PanelTexts::recordingMetrics(language, s.elapsed, s.detail);
    const bool skipsCleanup = inputs.isStructuring && !arming && !s.showsStopChrome;
    // The order decides: arming first, then stop, then skip. With structuring set, an active
    // session reads as stop and a stopped one as skip.
    s.microphoneActionTitle = arming ? PanelTexts::cancel(language)
        : s.showsStopChrome          ? PanelTexts::stopRecording(language)
        : skipsCleanup               ? PanelTexts::skipAICleanup(language)
                                     : PanelTexts::startRecording(language);
    s.microphoneIdentifier = kMicrophoneIdentifier;
    s.isPreparing = arming;
    s.isMicrophoneDisabled = false;
    return s;
}

QString HeaderView::elapsedTimeString(double seconds)
{
    // The model never sends anything but a finite, non-negative count; keep
    // anything else on the clock face rather than printing garbage.
    constexpr double limit = double(std::numeric_limits<int>::max());
    double whole = std::isfinite(seconds) ? std::trunc(seconds) : 0.0;
    // Clamped before the cast, since converting a double outside the integer's range is undefined.
    // 3725.9 becomes 3725 and prints 62:05; -3, NaN and infinity print 00:00.
    whole = std::clamp(whole, 0.0, limit);
    const qint64 total = qint64(whole);
    return QString::asprintf("%02lld:%02lld", total / 60, total % 60);
}

} // namespace velmora
