#include "VelmoraTrovik/dictation/DictationStageTimes.h"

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
    }
    return QStringLiteral("unknown");
}

void DictationStageTimes::begin(Clock::TimePoint now)
{
    m_times.fill(std::nullopt);
    m_times[std::size_t(DictationStage::stopKey)] = now;
    m_open = true;
}

void DictationStageTimes::mark(DictationStage stage, Clock::TimePoint now)
{
    std::optional<Clock::TimePoint>& slot = m_times[std::size_t(stage)];
    if (m_open && !slot)
        slot = now;
}

std::optional<double> DictationStageTimes::sinceStopMs(DictationStage stage) const
{
    const auto& start = m_times[std::size_t(DictationStage::stopKey)];
    const auto& at = m_times[std::size_t(stage)];
    if (!start || !at)
        return std::nullopt;
    return milliseconds(*at - *start);
}

std::optional<double> DictationStageTimes::stepMs(DictationStage stage) const
{
    const std::size_t index = std::size_t(stage);
    if (!m_times[index])
        return std::nullopt;
    for (std::size_t i = index; i-- > 0;) {
        if (m_times[i])
            return milliseconds(*m_times[index] - *m_times[i]);
    }
    return 0.0;
}

QString DictationStageTimes::summary() const
{
    QStringList parts;
    for (std::size_t i = 1; i < kDictationStageCount; ++i) {
        const auto stage = DictationStage(i);
        const std::optional<double> since = sinceStopMs(stage);
        if (!since)
            continue;
        parts
            << QStringLiteral("%1=+%2/%3").arg(toString(stage), formatted(*stepMs(stage)), formatted(*since));
    }
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QLatin1Char(' '));
}

JsonObject DictationStageTimes::sinceStopJson() const
{
    JsonObject object;
    for (std::size_t i = 1; i < kDictationStageCount; ++i) {
        const auto stage = DictationStage(i);
        if (const std::optional<double> since = sinceStopMs(stage))
            object.insert(toString(stage), std::round(*since * 10) / 10);
    }
    return object;
}

} // namespace velmora
