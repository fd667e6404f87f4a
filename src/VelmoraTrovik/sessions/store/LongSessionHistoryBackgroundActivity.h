#pragma once

#include <optional>

namespace velmora {

// The background work a history card shows as a badge: a file still being
// transcribed (with its percent once known), a recording under way, the
// transcription of its last segments, or insights being extracted.
struct LongSessionHistoryBackgroundActivity {
    enum class Kind { transcribing, recording, finishingTranscription, extracting };

    Kind kind = Kind::transcribing;
    // Only for `transcribing`; none while the percent is not known.
    std::optional<int> percent;

    static LongSessionHistoryBackgroundActivity transcribing(std::optional<int> percent)
    {
        return { Kind::transcribing, percent };
    }
    static LongSessionHistoryBackgroundActivity recording() { return { Kind::recording, std::nullopt }; }
    static LongSessionHistoryBackgroundActivity finishingTranscription()
    {
        return { Kind::finishingTranscription, std::nullopt };
    }
    static LongSessionHistoryBackgroundActivity extracting() { return { Kind::extracting, std::nullopt }; }

    bool operator==(const LongSessionHistoryBackgroundActivity&) const = default;
};

} // namespace velmora
