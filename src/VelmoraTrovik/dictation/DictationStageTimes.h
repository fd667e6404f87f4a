#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/json/JsonValue.h"

#include <QString>

#include <array>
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

inline constexpr std::size_t kDictationStageCount = std::size_t(DictationStage::pasteVerified) + 1;

QString toString(DictationStage stage);

// When each stage of the latest stopped dictation was reached, on the
// monotonic clock, so a slow stage can be named from one log line. A record
// opens at the stop key; stages noted while none is open are dropped, and
// each stage keeps its first time. Main thread only.
class DictationStageTimes {
public:
    // Opens the record of a stop at `now`, dropping any earlier one.
    void begin(Clock::TimePoint now);
    void mark(DictationStage stage, Clock::TimePoint now);
    // Closes the record; it stays readable until the next begin().
    void end() { m_open = false; }

    bool isOpen() const { return m_open; }
    // Milliseconds from the stop key to the stage; absent when not reached.
    std::optional<double> sinceStopMs(DictationStage stage) const;
    // Milliseconds from the previous stage reached to this one.
    std::optional<double> stepMs(DictationStage stage) const;
    // "captureClosed=+0.4 audioFileComplete=+1.2/1.6 ...": each reached stage
    // with its step and, after the slash, its time since the stop key.
    QString summary() const;
    // The stages reached, each with its milliseconds since the stop key.
    JsonObject sinceStopJson() const;

private:
    bool m_open = false;
    std::array<std::optional<Clock::TimePoint>, kDictationStageCount> m_times {};
};

} // namespace velmora
