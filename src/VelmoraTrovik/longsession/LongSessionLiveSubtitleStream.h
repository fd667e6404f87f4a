#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/values/LongSessionLanguage.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AudioPcmBuffer;
class SerialExecutor;
class SpeechRecognizerBackend;

// Runs the platform's on-device speech recogniser over the live audio of a
// long session, one recognition request per segment, and reports its
// previews. When the recogniser is not authorised, missing, unavailable or
// cannot run on the device, each segment is reported once with no text and
// not available, so that the model's own previews fill the subtitle.
//
// All work runs on the stream's own serial queue "Velmora.LongSessionLiveSubtitle";
// every public call returns at once and may come from any thread. A result
// of an older request (before a segment boundary or a stop) is dropped. A
// stopped stream never starts again; a new capture makes a new stream.
class LongSessionLiveSubtitleStream {
public:
    // Segment index, the preview text (none when there is none), and
    // whether the recogniser is still working on the segment. Called on the
    // stream's queue.
    using PreviewHandler
        = std::function<void(int segmentIndex, std::optional<QString> text, bool isAvailable)>;

    // `backend` outlives the stream. The first request starts at once.
    LongSessionLiveSubtitleStream(SpeechRecognizerBackend& backend, LongSessionLanguage language,
        AppLanguage appLanguage, int firstSegmentIndex, PreviewHandler onPreview);
    // Ends the current request's audio, cancels its task and waits for the
    // queue to finish what was queued; later results are dropped.
    ~LongSessionLiveSubtitleStream();

    LongSessionLiveSubtitleStream(const LongSessionLiveSubtitleStream&) = delete;
    LongSessionLiveSubtitleStream& operator=(const LongSessionLiveSubtitleStream&) = delete;

    // One buffer of the live capture, copied.
    void append(const AudioPcmBuffer& buffer);
    // The current segment's audio is complete; what follows is the next one.
    void advanceSegment();
    // Ends recognition for good.
    void stop();

    // Waits until everything queued before the call has run. Not on the
    // stream's queue.
    void drain();

    // "zh-CN" for Chinese, "en-US" for English, and for a mixed session the
    // locale of the interface language.
    static QString localeIdentifier(LongSessionLanguage language, AppLanguage appLanguage);

private:
    struct Core;

    std::shared_ptr<Core> m_core;
    std::unique_ptr<SerialExecutor> m_queue;
};

} // namespace velmora
