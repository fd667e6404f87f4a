#pragma once

#include "VelmoraBase/core/Clock.h"

#include <QByteArrayView>

#include <chrono>
#include <optional>

namespace velmora {

// The bounds on one decode of whisper.cpp, a whisper-server request or a
// whisper-cli run, besides the idle limit on its progress lines.
//
// Each decode ends by its overall bound, whatever it prints: kOverallFloor
// (a model load and a first window on a loaded machine) and then
// kOverallPerAudioSecond seconds for every second of audio. The slowest
// decode seen here ran at 19 times its audio's length (a 4.2 s dictation in
// 79 s, four decoder threads beside a busy loop on every processor); the
// bound leaves such a run three times that, so only a decode that loops for
// good ever meets it.
class WhisperDecodeLimits {
public:
    static constexpr Clock::Duration kOverallFloor = std::chrono::minutes(10);
    static constexpr int kOverallPerAudioSecond = 60;
    // What 16 kHz mono 16-bit audio takes for a millisecond: the length of a
    // file whose header does not say it is read off its size.
    static constexpr qint64 kBytesPerAudioMillisecond = 32;

    // kOverallPerAudioSecond for every second of audio: what a decode of it
    // may take on the slowest machine, with room to spare.
    static Clock::Duration decodeAllowance(double audioMilliseconds);
    // The overall bound for audio of this length; when the length is unknown,
    // for the length `audioBytes` of such audio would have.
    static Clock::Duration overallBound(std::optional<double> audioMilliseconds, qint64 audioBytes);
    // The length of the audio of a RIFF/WAVE file held whole, from its
    // "fmt " and "data" chunks; none when they are missing or unusable.
    static std::optional<double> wavMilliseconds(QByteArrayView wav);

    // Whether a line of whisper.cpp's output (without its line break) is one
    // of the progress lines it prints with "-pp" as it decodes:
    // "whisper_print_progress_callback: progress =  35%".
    static bool isProgressLine(QByteArrayView line);
};

} // namespace velmora
