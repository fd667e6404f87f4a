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
    pasteVerified, // the paste's check found the text in the target
    pasteUnverified, // the paste ended otherwise: sent unchecked, on the clipboard, or failed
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

inline constexpr std::size_t kDictationStageCount = std::size_t(DictationStage::pasteUnverified) + 1;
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
    void begin(Clock::TimePoint now);
    void mark(Stage stage, Clock::TimePoint now);
    // Closes the record; it stays readable until the next begin().
    void end() { m_open = false; }

    bool isOpen() const { return m_open; }
    // Milliseconds from the key to the stage; absent when not reached.
    std::optional<double> sinceKeyMs(Stage stage) const;
    // Milliseconds from the stage reached last before this one (by time: a
    // stage that runs beside the others may come earlier than its place in
    // the list); 0 for the key.
    std::optional<double> stepMs(Stage stage) const;
    // "captureClosed=+0.4 audioFileComplete=+1.2/1.6 ...": each reached stage
    // with its step and, after the slash, its time since the key.
    QString summary() const;
    // The stages reached, each with its milliseconds since the key.
    JsonObject sinceKeyJson() const;

private:
    bool m_open = false;
    std::array<std::optional<Clock::TimePoint>, kCount> m_times {};
};

// Both records are built in DictationStageTimes.cpp.
extern template class StageTimes<DictationStage>;
extern template class StageTimes<DictationStartStage>;

using DictationStageTimes = StageTimes<DictationStage>;
using DictationStartStageTimes = StageTimes<DictationStartStage>;

} // namespace velmora
