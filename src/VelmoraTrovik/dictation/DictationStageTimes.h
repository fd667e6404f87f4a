#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/json/JsonValue.h"

#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <cmath>
#include <optional>

namespace velmora {

// The stages of one short dictation from the stop key to the text in the
// target, in the order the road passes them.
enum class DictationStage {
    stopKey, // the shortcut handed the stop over
    captureClosed, // the microphone stopped
    audioFileComplete, // the recording file closed
    liveSessionStopped, // the live speech session ended, grace included
    recognitionStarted,
    recognitionAnswered,
    correctionDone, // the delivery decision, corrected and cleaned, came back
    pasteTargetResolved,
    keystrokePosted, // the paste keystroke went out (and the target took the text)
    pasteVerified, // the paste's check ended, whatever it found
};

// The stages of the start of one short dictation, from the start key to the
// moment it takes speech, and the freezing of its correction snapshot, which
// runs beside the capture. The record stays open until the stop key, so a
// stage it lacks was not reached before the stop.
enum class DictationStartStage {
    startKey, // the shortcut handed the start over
    microphoneStarted, // the capture pipeline started
    firstAudio, // the first buffer of audio came from the microphone
    captureReady, // the dictation was committed as taking speech
    correctionFrozen, // the glossary and learned corrections were frozen for it
};

inline constexpr std::size_t kDictationStageCount = std::size_t(DictationStage::pasteVerified) + 1;
inline constexpr std::size_t kDictationStartStageCount = std::size_t(DictationStartStage::correctionFrozen) + 1;

QString toString(DictationStage stage);
QString toString(DictationStartStage stage);

template <class Stage> inline constexpr std::size_t kStageCount = 0;
template <> inline constexpr std::size_t kStageCount<DictationStage> = kDictationStageCount;
template <> inline constexpr std::size_t kStageCount<DictationStartStage> = kDictationStartStageCount;

// When each stage of the latest dictation start or stop was reached, on the
// monotonic clock, so a slow stage can be named from one log line. A record
// opens at its first stage (the key); stages noted while none is open are
// dropped, and each stage keeps its first time. Main thread only.
template <class Stage> class StageTimes {
public:
    static constexpr std::size_t kCount = kStageCount<Stage>;

    // Opens the record at `now`, dropping any earlier one.
    void begin(Clock::TimePoint now)
    {
        m_times.fill(std::nullopt);
        m_times[0] = now;
        m_open = true;
    }
    void mark(Stage stage, Clock::TimePoint now)
    {
        std::optional<Clock::TimePoint>& slot = m_times[std::size_t(stage)];
        if (m_open && !slot)
            slot = now;
    }
    // Closes the record; it stays readable until the next begin().
    void end() { m_open = false; }

    bool isOpen() const { return m_open; }
    // Milliseconds from the key to the stage; absent when not reached.
    std::optional<double> sinceKeyMs(Stage stage) const
    {
        const auto& at = m_times[std::size_t(stage)];
        if (!m_times[0] || !at)
            return std::nullopt;
        return milliseconds(*at - *m_times[0]);
    }
    // Milliseconds from the stage reached last before this one (by time: a
    // stage that runs beside the others may come earlier than its place in
    // the list); 0 for the key.
    std::optional<double> stepMs(Stage stage) const
    {
        const std::size_t index = std::size_t(stage);
        if (!m_times[index])
            return std::nullopt;
        std::optional<Clock::TimePoint> previous;
        for (std::size_t i = 0; i < kCount; ++i) {
            const auto& at = m_times[i];
            if (i == index || !at || *at > *m_times[index] || (*at == *m_times[index] && i > index))
                continue;
            if (!previous || *at > *previous)
                previous = at;
        }
        return previous ? milliseconds(*m_times[index] - *previous) : 0.0;
    }
    // "captureClosed=+0.4 audioFileComplete=+1.2/1.6 ...": each reached stage
    // with its step and, after the slash, its time since the key.
    QString summary() const
    {
        QStringList parts;
        for (std::size_t i = 1; i < kCount; ++i) {
            const auto stage = Stage(i);
            const std::optional<double> since = sinceKeyMs(stage);
            if (!since)
                continue;
            parts << QStringLiteral("%1=+%2/%3").arg(toString(stage), formatted(*stepMs(stage)), formatted(*since));
        }
        return parts.isEmpty() ? QStringLiteral("none") : parts.join(QLatin1Char(' '));
    }
    // The stages reached, each with its milliseconds since the key.
    JsonObject sinceKeyJson() const
    {
        JsonObject object;
        for (std::size_t i = 1; i < kCount; ++i) {
            const auto stage = Stage(i);
            if (const std::optional<double> since = sinceKeyMs(stage))
                object.insert(toString(stage), std::round(*since * 10) / 10);
        }
        return object;
    }

private:
    static double milliseconds(Clock::Duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
    // One decimal place is finer than any stage needs.
    static QString formatted(double ms) { return QString::number(ms, 'f', 1); }

    bool m_open = false;
    std::array<std::optional<Clock::TimePoint>, kCount> m_times {};
};

using DictationStageTimes = StageTimes<DictationStage>;
using DictationStartStageTimes = StageTimes<DictationStartStage>;

} // namespace velmora
