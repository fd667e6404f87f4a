/*
 * Decides when the dictation panel collapses to its header row, and drives the collapse and the
 * return. Static functions work out from an Inputs snapshot which track the header would carry;
 * the transitions compare that with m_lastAppliedProcessChrome and act on a difference. appear()
 * applies the state outright, while syncProcessChromeTransition() enters at once, removes the
 * strip later, and leaves at once or after a delay. Results go out through two signals and the
 * window callback, and the delayed calls fetch fresh inputs before they act.
 */
#include "VelmoraTrovik/panel/MainPanelChrome.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "VelmoraTrovik/panel/PanelTexts.h"

namespace velmora {

MainPanelChrome::Inputs MainPanelChrome::Inputs::of(const RecordingViewModel& viewModel, AppLanguage language)
{
    Inputs inputs;
    inputs.recordingState = viewModel.recordingState();
    inputs.isPreparingRecording = viewModel.isPreparingRecording();
    inputs.transcriptText = viewModel.transcriptText();
    inputs.isStructuring = viewModel.isStructuring();
    inputs.structureStatusText = viewModel.structureStatusText();
    inputs.isFinalizingDeliverable = viewModel.isFinalizingDeliverable();
    inputs.deviceWaitStatusText = viewModel.deviceWaitStatusText();
    inputs.language = language;
    return inputs;
}

MainPanelChrome::MainPanelChrome(Clock& clock, std::function<Inputs()> inputs,
    std::function<void(bool chromeOnly, bool animated)> applyToWindow, QObject* parent)
    : QObject(parent), m_clock(clock), m_inputs(std::move(inputs)), m_applyToWindow(std::move(applyToWindow))
{
}

MainPanelChrome::~MainPanelChrome()
{
    // Both delayed calls capture this, so neither may stay on the clock.
    cancelPendingExit();
    if (m_pendingRemoval)
        m_clock.cancel(*m_pendingRemoval);
}

// ---- Derived values

std::optional<ShortPanelTrackMode> MainPanelChrome::headerTrackMode(const Inputs& inputs)
{
    using Kind = ShortPanelTrackMode::Kind;
    // The order is the precedence: with isStructuring and isFinalizingDeliverable both true, the
    // header shows the structuring status, not the refining one.
    if (inputs.isStructuring) {
        return ShortPanelTrackMode { Kind::processing,
            inputs.structureStatusText.value_or(PanelTexts::organizingWithAI(inputs.language)) };
    }
    if (inputs.isFinalizingDeliverable) {
        return ShortPanelTrackMode { Kind::finalizing, PanelTexts::refiningRecognition(inputs.language) };
    }
    if (inputs.deviceWaitStatusText)
        return ShortPanelTrackMode { Kind::processing, *inputs.deviceWaitStatusText };
    if (isCompactIdlePrompt(inputs)) {
        return ShortPanelTrackMode { Kind::idle, PanelTexts::clickMicToStart(inputs.language) };
    }
    return std::nullopt;
}

bool MainPanelChrome::isCompactIdlePrompt(const Inputs& inputs)
{
    if (inputs.isPreparingRecording)
        return false;
    switch (inputs.recordingState) {
    case SessionStatus::idle:
    case SessionStatus::stopped:
    case SessionStatus::error:
        return TextTrimming::isBlank(inputs.transcriptText);
    default:
        return false;
    }
}

bool MainPanelChrome::isProcessChromeOnly(const Inputs& inputs)
{
    // Rebuilding keeps the transcript strip even when a track exists; displayedTrack() can then
    // still show a finalizing track beside it.
    return inputs.recordingState != SessionStatus::rebuilding && headerTrackMode(inputs).has_value();
}

std::optional<ShortPanelTrackMode> MainPanelChrome::displayedTrack(
    const Inputs& inputs, bool processChromeActive)
{
    std::optional<ShortPanelTrackMode> track = headerTrackMode(inputs);
    if (processChromeActive)
        return track;
    if (track && track->kind == ShortPanelTrackMode::Kind::finalizing)
        return track;
    return std::nullopt;
}

// ---- Transitions

void MainPanelChrome::appear()
{
    const bool chromeOnly = chromeOnlyNow();
    m_lastAppliedProcessChrome = chromeOnly;
    // Both steps land together, without the fade delay: opened idle with a blank transcript, the
    // strip is out of the layout from the start. The window callback runs even when neither value
    // changed.
    setProcessChromeActive(chromeOnly, Transition::none);
    setRemoveTranscriptLayout(chromeOnly);
    if (m_applyToWindow)
        m_applyToWindow(chromeOnly, false);
}

void MainPanelChrome::disappear()
{
    cancelPendingExit();
}

void MainPanelChrome::syncProcessChromeTransition()
{
    if (chromeOnlyNow()) {
        // Dropped before the early return, so a need that comes back within 220 ms keeps the
        // chrome up without a bounce.
        cancelPendingExit();
        if (m_lastAppliedProcessChrome)
            return;
        m_lastAppliedProcessChrome = true;
        // The strip has to be in the layout while it fades.
        setRemoveTranscriptLayout(false);
        setProcessChromeActive(true, Transition::enter);
        if (m_applyToWindow)
            m_applyToWindow(true, true);
        // Enter at 0 ms, exit at 100, enter again at 200: the first removal would take the strip
        // out at 400, in the middle of the second fade, rather than at 600.
        if (m_pendingRemoval)
            m_clock.cancel(*m_pendingRemoval);
        // By now the strip has faded out; removing it leaves the header row alone.
        m_pendingRemoval = m_clock.callAfter(kStripRemovalDelay, this, [this] {
            m_pendingRemoval.reset();
            if (m_lastAppliedProcessChrome && chromeOnlyNow())
                setRemoveTranscriptLayout(true);
        });
        return;
    }
    if (!m_lastAppliedProcessChrome)
        return;
    const Inputs inputs = m_inputs();
    // Live work needs the strip at once. Otherwise the exit waits, which bridges a short gap such
    // as refining ending just before structuring starts.
    const bool busyAgain = inputs.isPreparingRecording
        || inputs.recordingState == SessionStatus::waitingForDevice
        || inputs.recordingState == SessionStatus::active
        || inputs.recordingState == SessionStatus::rebuilding;
    if (busyAgain)
        applyProcessChromeExit();
    else
        scheduleProcessChromeExit();
}

void MainPanelChrome::scheduleProcessChromeExit()
{
    // The first scheduled exit keeps its time.
    if (m_pendingExit)
        return;
    m_pendingExit = m_clock.callAfter(kExitDelay, this, [this] {
        m_pendingExit.reset();
        if (m_lastAppliedProcessChrome && !chromeOnlyNow())
            applyProcessChromeExit();
    });
}

void MainPanelChrome::applyProcessChromeExit()
{
    cancelPendingExit();
    if (!m_lastAppliedProcessChrome)
        return;
    // Cleared first: a strip removal still waiting on the clock then finds the chrome gone and
    // leaves the strip alone.
    m_lastAppliedProcessChrome = false;
    // The strip returns to the layout still transparent, then fades in.
    setRemoveTranscriptLayout(false);
    setProcessChromeActive(false, Transition::exit);
    if (m_applyToWindow)
        m_applyToWindow(false, false);
}

void MainPanelChrome::cancelPendingExit()
{
    if (!m_pendingExit)
        return;
    m_clock.cancel(*m_pendingExit);
    m_pendingExit.reset();
}

void MainPanelChrome::setProcessChromeActive(bool active, Transition transition)
{
    if (active == m_processChromeActive)
        return;
    // Stored before the signal, because slots read processChromeActive() back while they run.
    m_processChromeActive = active;
    Q_EMIT processChromeActiveChanged(active, transition);
}

void MainPanelChrome::setRemoveTranscriptLayout(bool removed)
{
    if (removed == m_removeTranscriptLayout)
        return;
    m_removeTranscriptLayout = removed;
    Q_EMIT removeTranscriptLayoutChanged(removed);
}

} // namespace velmora
