/*
 * Turns the model's listener callbacks into Qt signals and keeps the one state of the screen's
 * own, the transcript layout in `m_layout`. The model asks for a layout through
 * `transcriptLayoutAsked`, whose answer says whether the shown text was renewed; appends are
 * throttled, while whole replacements pass at once. A copy can lay out held-back text too, and
 * then announces it itself because no model callback is running for it. The waveform functions
 * only compute bar heights from levels and time.
 */
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionViewEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionHistoryBackgroundActivity.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace velmora {

namespace {

constexpr Clock::Duration kLayoutInterval = std::chrono::seconds(2);

} // namespace

LongSessionViewModel::LongSessionViewModel(LongSessionSessionModel& model, QObject* parent)
    : QObject(parent), m_model(model), m_listened(model)
{
    // `laidOutAt` stays empty here, so the first append after construction is laid out without
    // waiting.
    m_layout.shown = model.installedRawLayout();
    // Registered last, so a callback finds the layout already filled.
    m_listened.setListener(this);
}

LongSessionViewModel::~LongSessionViewModel()
{
    // The model outlives this object and would otherwise keep calling a destroyed listener.
    m_listened.setListener(nullptr);
}

Calendar LongSessionViewModel::calendar() const
{
    return m_model.calendar();
}

std::optional<LongSessionViewModel::HistoryBackgroundActivity>
LongSessionViewModel::historyBackgroundActivity(const QString& sessionDirectory) const
{
    return m_model.historyBackgroundActivity(sessionDirectory);
}

// Each of the screen's own properties has its notifier here; the faces fire
// theirs themselves.
#define VELMORA_LONG_SESSION_PROJECTED_screen(name) Q_EMIT name##Changed();
// Empty on purpose: a property of this face still gets its case in the switch, which then returns
// without a signal.
#define VELMORA_LONG_SESSION_PROJECTED_history(name)
#define VELMORA_LONG_SESSION_PROJECTED_insights(name)
#define VELMORA_LONG_SESSION_PROJECTED_NOTIFIER(name, face, group)                                           \
    case Property::name:                                                                                     \
        VELMORA_LONG_SESSION_PROJECTED_##face(name) return;

void LongSessionViewModel::propertyChanged(Property property)
{
    switch (property) {
        VELMORA_LONG_SESSION_SCREEN_PROPERTIES(VELMORA_LONG_SESSION_PROJECTED_NOTIFIER)
    }
}

#undef VELMORA_LONG_SESSION_PROJECTED_NOTIFIER
#undef VELMORA_LONG_SESSION_PROJECTED_insights
#undef VELMORA_LONG_SESSION_PROJECTED_history
#undef VELMORA_LONG_SESSION_PROJECTED_screen

void LongSessionViewModel::historyListAsked(bool shown)
{
    Q_EMIT historyListRequested(shown);
}

// Only the transcript group passes its change on; the other signals carry nothing, so their
// receivers read the getters again.
void LongSessionViewModel::groupChanged(Group group, const LongSessionTranscriptChange& transcript)
{
    switch (group) {
    case Group::status:
        Q_EMIT statusChanged();
        return;
    case Group::transcript:
        Q_EMIT transcriptChanged(transcript);
        return;
    case Group::structure:
        Q_EMIT structureChanged();
        return;
    case Group::insights:
        Q_EMIT insightsChanged();
        return;
    case Group::history:
        Q_EMIT historyChanged();
        return;
    case Group::metrics:
        Q_EMIT metricsChanged();
        return;
    case Group::fileProgress:
        Q_EMIT fileProgressChanged();
        return;
    }
}

void LongSessionViewModel::navigationAsked(Destination destination)
{
    Q_EMIT navigationRequested(destination);
}

void LongSessionViewModel::sessionLeft()
{
    Q_EMIT sessionLeftScreen();
}

bool LongSessionViewModel::transcriptLayoutAsked(Model::TranscriptLayoutAsk ask)
{
    using Ask = Model::TranscriptLayoutAsk;
    // Monotonic time, so a change of the wall clock can neither stretch nor skip the interval.
    const Clock::TimePoint now = m_model.environment().clock.monotonicNow();
    switch (ask) {
    case Ask::appended:
        // At most one layout of the whole transcript every 2 seconds.
        if (!m_layout.laidOutAt || now - *m_layout.laidOutAt >= kLayoutInterval) {
            // With a layout at 10.0 s, an append at 11.5 s is held back and one at 12.0 s is laid
            // out, since exactly 2 seconds is enough.
            m_layout.shown = m_model.rawDisplayForm();
            m_layout.laidOutAt = now;
            m_layout.heldBack = false;
            return true;
        }
        // No timer is started here: the held-back text shows with a later append past the
        // interval, a settled ask, a replacement or a copy.
        m_layout.heldBack = true;
        return false;
    case Ask::replaced:
    case Ask::cleared: {
        // The 2 seconds start again from a whole transcript, and from the
        // distant past once there is none.
        const bool changed = m_layout.shown != m_model.installedRawLayout();
        // Overwritten only after the comparison above, which needs the old text to tell whether
        // anything changed.
        m_layout.shown = m_model.installedRawLayout();
        // An empty time after a clear lets the first append of the next transcript show at once.
        m_layout.laidOutAt = ask == Ask::replaced ? std::optional(now) : std::nullopt;
        m_layout.heldBack = false;
        return changed;
    }
    case Ask::settled:
        return layOutHeldBack();
    }
    return false;
}

bool LongSessionViewModel::showsTranscriptLayout(const QString& laidOut) const
{
    return m_layout.shown == laidOut;
}

// Const because copying is const, which is why `m_layout` is mutable. Laying out here also
// restarts the 2 seconds, so an append right after it is held back again.
bool LongSessionViewModel::layOutHeldBack() const
{
    if (!m_layout.heldBack)
        return false;
    m_layout.shown = m_model.rawDisplayForm();
    m_layout.laidOutAt = m_model.environment().clock.monotonicNow();
    m_layout.heldBack = false;
    return true;
}

QList<float> LongSessionViewModel::inputLevels() const
{
    const QList<float>& samples = m_model.inputLevelSamples();
    QList<float> bars;
    bars.reserve(samples.size());
    for (const float level : samples)
        bars.append(liveWaveformBarHeight(level));
    return bars;
}

float LongSessionViewModel::liveWaveformBarHeight(float normalizedLevel)
{
    constexpr double kSilence = 0.04;
    // Not-a-number needs its own test because it compares false with everything and would slip
    // past the silence check below.
    const double level = std::isnan(normalizedLevel) || normalizedLevel >= 1.0f ? 1.0 : normalizedLevel;
    if (level <= kSilence)
        return 2.0f;
    const double t = std::min((level - kSilence) / (1.0 - kSilence), 1.0);
    // Rescales the range above silence to 0...1 before the curve: a level of 0.52 gives t = 0.5,
    // and 2 + 21.5 * 0.5^0.95 is about 13.1.
    return static_cast<float>(2.0 + 21.5 * std::pow(t, 0.95));
}

QList<float> LongSessionViewModel::fallbackWaveformLevels(const QList<float>& base, double time)
{
    constexpr double kPeriodSeconds = 1.6;
    constexpr double kPhaseStep = 0.35;
    // 3.87 as the product computes it: the floor is this double exactly.
    constexpr double kAmplitudeFloor = 3.8699999999999997;
    QList<float> levels;
    levels.reserve(base.size());
    for (qsizetype i = 0; i < base.size(); ++i) {
        const double b = base[i];
        const double wave
            = std::sin(time / kPeriodSeconds * 2.0 * std::numbers::pi + static_cast<double>(i) * kPhaseStep);
        // The swing grows with the bar: 23.5 gives 8.6, while bars up to about 11.7 get the floor.
        // The clamp below cuts the lower half of the wave for a bar at 2, which moves only between
        // 2 and 5.87.
        const double amplitude = std::max((b - 2.0) * 0.4, kAmplitudeFloor);
        levels.append(static_cast<float>(std::clamp(b + wave * amplitude, 2.0, 23.5)));
    }
    return levels;
}

// Does nothing when the environment gives no clipboard function, as calling an empty
// `std::function` would throw.
void LongSessionViewModel::copyPlainText(const QString& text) const
{
    // What the clipboard answers is not shown: the copy has no error line.
    if (!text.isEmpty() && m_model.environment().copyPlainText)
        m_model.environment().copyPlainText(text);
}

void LongSessionViewModel::copyTranscriptToPasteboard() const
{
    // The copy takes the whole transcript laid out, and the screen shows
    // what it took: the layout is announced as any other.
    if (layOutHeldBack()) {
        // Signals are non-const members, so emitting from this const method needs the cast. The
        // property's notifier goes before its group's signal, the order receivers rely on.
        auto* self = const_cast<LongSessionViewModel*>(this);
        Q_EMIT self->formattedRawTextChanged();
        Q_EMIT self->transcriptChanged(LongSessionTranscriptChange {});
    }
    copyPlainText(transcriptCopyPayload(m_layout.shown, displayPartialText()));
}

void LongSessionViewModel::copyStructuredToPasteboard() const
{
    // A draft of nothing but whitespace trims to empty, so the clipboard keeps what it held.
    copyPlainText(TextTrimming::trimmedWhitespacesAndNewlines(m_model.structuredText()));
}

void LongSessionViewModel::copyPrimaryToPasteboard() const
{
    // The model's static rule picks the text from the draft and its phase, so views asking the
    // same rule agree with what is copied.
    if (primaryCopyIsStructured(m_model.structuredText(), m_model.structurePhase()))
        copyStructuredToPasteboard();
    else
        copyTranscriptToPasteboard();
}

} // namespace velmora
