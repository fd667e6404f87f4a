/*
 * Records when each stage of a dictation's start or stop was first reached and turns the times
 * into a log line or JSON. begin() clears the record and sets its key time, mark() fills the free
 * slots while it is open, and end() only stops further marks. Durations are computed from the
 * stored times on request, so they can still be read after end(). The template bodies live here
 * and are instantiated at the end for the two stage types.
 */
#include "VelmoraTrovik/dictation/DictationStageTimes.h"

#include <QStringList>

#include <chrono>
#include <cmath>

namespace velmora {

namespace {

double milliseconds(Clock::Duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// One decimal place is finer than any stage needs.
QString formatted(double ms)
{
    return QString::number(ms, 'f', 1);
}

} // namespace

// These names are also the labels in summary() and the keys in sinceKeyJson(), so renaming one
// changes both outputs.
QString toString(DictationStage stage)
{
    switch (stage) {
    case DictationStage::stopKey:
        return QStringLiteral("stopKey");
    case DictationStage::captureClosed:
        return QStringLiteral("captureClosed");
    case DictationStage::audioFileComplete:
        return QStringLiteral("audioFileComplete");
    case DictationStage::liveSessionStopped:
        return QStringLiteral("liveSessionStopped");
    case DictationStage::recognitionStarted:
        return QStringLiteral("recognitionStarted");
    case DictationStage::recognitionAnswered:
        return QStringLiteral("recognitionAnswered");
    case DictationStage::correctionDone:
        return QStringLiteral("correctionDone");
    case DictationStage::pasteTargetResolved:
        return QStringLiteral("pasteTargetResolved");
    case DictationStage::keystrokePosted:
        return QStringLiteral("keystrokePosted");
    case DictationStage::pasteVerified:
        return QStringLiteral("pasteVerified");
    case DictationStage::pasteUnverified:
        return QStringLiteral("pasteUnverified");
    }
    return QStringLiteral("unknown");
}

QString toString(DictationStartStage stage)
{
    switch (stage) {
    case DictationStartStage::startKey:
        return QStringLiteral("startKey");
    case DictationStartStage::microphoneStarted:
        return QStringLiteral("microphoneStarted");
    case DictationStartStage::firstAudio:
        return QStringLiteral("firstAudio");
    case DictationStartStage::captureReady:
        return QStringLiteral("captureReady");
    case DictationStartStage::correctionFrozen:
        return QStringLiteral("correctionFrozen");
    }
    return QStringLiteral("unknown");
}

// Slot 0 belongs to the key in both enums, because their first enumerator has the value 0. A new
// stage type must put its opening stage first as well.
template <class Stage> void StageTimes<Stage>::begin(Clock::TimePoint now)
{
    m_times.fill(std::nullopt);
    m_times[0] = now;
    m_open = true;
}

template <class Stage> void StageTimes<Stage>::mark(Stage stage, Clock::TimePoint now)
{
    std::optional<Clock::TimePoint>& slot = m_times[std::size_t(stage)];
    if (m_open && !slot)
        slot = now;
}

template <class Stage> std::optional<double> StageTimes<Stage>::sinceKeyMs(Stage stage) const
{
    const auto& at = m_times[std::size_t(stage)];
    if (!m_times[0] || !at)
        return std::nullopt;
    return milliseconds(*at - *m_times[0]);
}

// Searches by time, not by list position. With the key at 0 ms, liveSessionStopped at 25 and
// audioFileComplete at 40, the step of audioFileComplete is 15, although it stands earlier in the
// enum.
template <class Stage> std::optional<double> StageTimes<Stage>::stepMs(Stage stage) const
{
    const std::size_t index = std::size_t(stage);
    if (!m_times[index])
        return std::nullopt;
    std::optional<Clock::TimePoint> previous;
    for (std::size_t i = 0; i < kCount; ++i) {
        const auto& at = m_times[i];
        // Equal times are ordered by index. If two stages share a time, the later one gets step 0
        // and the earlier one is measured from the stage before, so neither hides the real gap.
        if (i == index || !at || *at > *m_times[index] || (*at == *m_times[index] && i > index))
            continue;
        if (!previous || *at > *previous)
            previous = at;
    }
    return previous ? milliseconds(*m_times[index] - *previous) : 0.0;
}

template <class Stage> QString StageTimes<Stage>::summary() const
{
    QStringList parts;
    for (std::size_t i = 1; i < kCount; ++i) {
        const auto stage = Stage(i);
        const std::optional<double> since = sinceKeyMs(stage);
        if (!since)
            continue;
        // stepMs has a value here because sinceKeyMs has already found this stage's slot filled.
        // Stages appear in enum order, even where their times run otherwise.
        parts << QStringLiteral("%1=+%2/%3").arg(toString(stage), formatted(*stepMs(stage)), formatted(*since));
    }
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QLatin1Char(' '));
}

template <class Stage> JsonObject StageTimes<Stage>::sinceKeyJson() const
{
    JsonObject object;
    for (std::size_t i = 1; i < kCount; ++i) {
        const auto stage = Stage(i);
        // Rounds to one decimal but keeps a number: 12.34 becomes 12.3.
        if (const std::optional<double> since = sinceKeyMs(stage))
            object.insert(toString(stage), std::round(*since * 10) / 10);
    }
    return object;
}

// The header declares these instantiations extern. A further stage type needs a line here, its
// extern declaration, a kStageCount specialisation and a toString overload.
template class StageTimes<DictationStage>;
template class StageTimes<DictationStartStage>;

} // namespace velmora
