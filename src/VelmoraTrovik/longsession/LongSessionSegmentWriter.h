#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionKeptSegmentAudio.h"

#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class Clock;
class GateFileManager;
class SerialExecutor;

// Cuts the continuous audio of one live capture into short WAV segment
// files and hands each closed segment on for recognition. When a segment is
// cut while speech goes on, its last stretch (the overlap) opens the next
// one again, so a word across the cut is heard whole in one of the two.
//
// Segment files "<prefix><UUID>.wav" (the prefix "velmora-long-", or a
// longer one that starts with it) are created 0600 and exclusively
// in the work folder given at construction, in the format of the buffers
// that feed them, and closed (final header) before they are handed on. A
// segment that holds only repeated overlap when the input format changes,
// or only the overlap and silence when it is closed (a pause of 8 s, the
// stop), is removed through the deletion gate and never handed on: its only
// words are the previous segment's.
//
// Thread rule: append() from any thread; finish() and waitForDeliveries()
// awaited on a thread with an event loop, the main thread (never from a
// callback); every callback runs on the
// writer's own executor "Velmora.LongSessionSegmentWriter" and must not wait
// for it. Write failures are logged in the "audio" category and reported to
// onWriteError at most once per 2 s unless a write succeeded in between.
class LongSessionSegmentWriter {
public:
    struct Metadata {
        // Milliseconds at the start that repeat the end of the previous
        // segment; none when the segment starts without overlap.
        std::optional<int> overlapWithPreviousMilliseconds;
        // Seconds of new audio, overlap excluded.
        double newDurationSeconds = 0;

        bool operator==(const Metadata&) const = default;
    };

    // Set once, before audio flows; all run on the writer's executor.
    struct Callbacks {
        // A closed segment; the receiver calls `taken` exactly once, from any
        // thread, when it has taken the segment.
        std::function<void(const QString& segmentPath, std::function<void()> taken)> onSegmentReady;
        // Every buffer right after it was written to the current segment.
        std::function<void(const AudioPcmBuffer&)> onAudioBufferWritten;
        // The current segment was closed (by a cut or by finish()).
        std::function<void()> onSegmentBoundary;
        std::function<void(const Error&)> onWriteError;
    };

    struct Configuration {
        // Soft length of a segment.
        double targetSeconds = 5;
        // Clamped to 0...targetSeconds; not-a-number counts as 0.
        double overlapSeconds = 1;
        // The private folder the segment files are created in.
        QString workFolder;
        Callbacks callbacks;
        // How their names begin: kSegmentPrefix, or a longer prefix that
        // starts with it and names the recording they belong to.
        QString filePrefix = kSegmentPrefix;
    };

    // `files` removes abandoned segments and `clock` times the report
    // throttle; both must outlive the writer.
    LongSessionSegmentWriter(Configuration configuration, GateFileManager& files, const Clock& clock);
    // Closes nothing and removes no file: an open segment stays on disk.
    virtual ~LongSessionSegmentWriter();

    LongSessionSegmentWriter(const LongSessionSegmentWriter&) = delete;
    LongSessionSegmentWriter& operator=(const LongSessionSegmentWriter&) = delete;

    double targetSeconds() const { return m_targetSeconds; }
    double overlapSeconds() const { return m_overlapSeconds; }

    // Copies the buffer's frames before it returns and queues the write.
    void append(const AudioPcmBuffer& buffer);

    // Closes the current segment and resumes with its file, or nothing when
    // it holds no new audio or no speech after a carried overlap. Runs on
    // the writer's executor after every buffer appended before the call,
    // and the caller's thread goes on
    // meanwhile; it does not hand the segment on, the caller delivers it
    // itself.
    virtual QCoro::Task<std::optional<QString>> finish();
    // Ends when every segment handed on so far has been taken, including
    // those closed by buffers appended before the call.
    virtual QCoro::Task<> waitForDeliveries();

    // Removes and returns the metadata of a closed segment; each entry is
    // given out once. Any thread.
    std::optional<Metadata> takeMetadata(const QString& segmentPath);

    // `frameCount` frames of `source` from `start`, as a new buffer; none
    // when the range or the data does not fit.
    static std::optional<AudioPcmBuffer> copy(
        const AudioPcmBuffer& source, quint32 start, quint32 frameCount);
    // Root mean square of every sample. A buffer without 32-bit float,
    // 16-bit or 32-bit integer samples counts as loud (1.0), so it never adds
    // silence to the cut clock.
    static double rms(const AudioPcmBuffer& buffer);

    static inline const QString kExecutorName = QStringLiteral("Velmora.LongSessionSegmentWriter");
    static inline const QString kSegmentPrefix = LongSessionKeptSegmentAudio::liveSegmentFilePrefix();

private:
    struct State;

    const double m_targetSeconds;
    const double m_overlapSeconds;
    std::shared_ptr<State> m_state;
    std::shared_ptr<SerialExecutor> m_executor;
};

} // namespace velmora
