#pragma once

#include "VelmoraTrovik/engines/whisper/WhisperDecoderSetting.h"

#include <QtGlobal>

#include <optional>
#include <vector>

namespace velmora {

// What the machine offers the decoder at one moment.
struct WhisperMachineState {
    int allowedProcessors = 1; // the processors this process may run on
    // How many of those a thread of the decoder can count on just now: the
    // allowed ones less the share other programs' scheduling groups take.
    double freeProcessors = 0;
    // The memory the system could give programs without swapping (none when
    // unknown): whether a second server fits beside the first.
    std::optional<quint64> availableMemoryBytes;
};

// Chooses the decoder's setting before each dictation from the machine's
// state and from the speed of the decodes before it.
//
// whisper.cpp's threads meet after every step of the decoder's graph. At rest
// more threads decode faster, and whisper.cpp's own waits (a long spin) beat
// any short one. When the processors are taken, every thread beyond the free
// ones waits for a turn at each meeting, and a long spin holds the processor
// the late thread needs: beside a busy loop per processor four threads with
// the long spin took over fifty times as long as at rest, one thread about
// 1.3 times as long. So the count follows the free processors, and a longer
// spin (kRoomySpinCount, as fast at rest as whisper.cpp's own waits, which
// can take ten to seventy times as long when load arrives during a decode) is
// kept for a machine with a processor to spare that did not slow the last
// decode down. whisper.cpp's own waits are never used.
//
// Changing the setting costs a relaunch of the server; a state near the edge
// of two settings keeps the current one (hysteresis). Not thread-safe.
class WhisperDecoderTuning {
public:
    // A decode slower than this share of the best its setting has shown met
    // load that came after the sample before it.
    static constexpr double kSlowedShare = 0.5;

    // At most `mostThreads` threads (whisper.cpp's own bound).
    explicit WhisperDecoderTuning(int mostThreads);

    // The setting for a machine in `state`, given the current one (none
    // before the first launch) and whether a decode with it was slowed by
    // load it did not foresee.
    static WhisperDecoderSetting choose(const WhisperMachineState& state,
        const std::optional<WhisperDecoderSetting>& current, bool lastDecodeSlowed, int mostThreads);

    // The setting for the next dictation, now that the machine is in `state`;
    // it becomes the current one.
    WhisperDecoderSetting follow(const WhisperMachineState& state);
    // The current setting; before any state, the most threads with the
    // short spin (WhisperProcessRunner::kDecoderSpinCount, safe whatever the
    // load).
    WhisperDecoderSetting current() const;

    // A finished decode: `audioSeconds` of audio in `decodeSeconds`.
    void noteDecode(const WhisperDecoderSetting& setting, double audioSeconds, double decodeSeconds);
    // Whether the last decode noted ran below kSlowedShare of the best speed
    // its setting has shown.
    bool lastDecodeSlowed() const { return m_lastSlowed; }

private:
    struct Speed {
        WhisperDecoderSetting setting;
        double best = 0; // audio seconds per decode second
    };

    const int m_mostThreads;
    std::optional<WhisperDecoderSetting> m_current;
    std::vector<Speed> m_speeds;
    bool m_lastSlowed = false;
};

} // namespace velmora
