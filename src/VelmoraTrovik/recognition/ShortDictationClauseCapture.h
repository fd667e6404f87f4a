#pragma once

#include "VelmoraBase/audio/AudioFormat.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace velmora {

class AudioPcmBuffer;
class GateFileManager;
class SerialExecutor;
class WavFile;

// Writes the microphone audio of one short dictation into numbered clause
// files ("clause-0.wav", "clause-1.wav", ...) in a folder of its own, and cuts
// the current file at a pause once enough speech has been heard and the owner
// can take a clause. The owner (incremental clause recognition) recognises
// each clause while recording goes on and acknowledges it when done.
//
// Thread rules: append() is called from the audio capture thread and only
// copies and queues the buffer; every file operation, counter and clause
// state lives on the capture's serial queue "Velmora.ShortDictationClauses".
// The clause handler runs on that queue: it must hand the clause on without
// waiting for anyone, since stop() and cleanup() wait for the queue while
// holding the admission lock. Every public member is safe from any thread.
//
// Destroying the capture deletes nothing: the owner calls cleanup() on every
// path that ends a dictation.
class ShortDictationClauseCapture {
public:
    // One closed clause file.
    struct Clause {
        QString url;
        // First frame in the dictation's frame count.
        qint64 startFrame = 0;
        // Frames written at the cut (exclusive end).
        qint64 endFrame = 0;
        double sampleRate = 0;
        double leadingSilenceSeconds = 0;
        // The pause that ended the clause.
        double trailingSilenceSeconds = 0;

        bool operator==(const Clause&) const = default;
    };

    // The state fixed by the first stop.
    struct StopSnapshot {
        // The unfinished clause file; none when no audio came since the last cut.
        std::optional<QString> tailURL;
        qint64 tailStartFrame = 0;
        qint64 totalFrames = 0;
        // 0 and 0 when no buffer was ever written.
        double sampleRate = 0;
        quint32 channelCount = 0;
        int issuedClauseCount = 0;
        std::optional<Clause> unacknowledgedClause;
        double tailLeadingSilenceSeconds = 0;
        bool failed = false;

        bool operator==(const StopSnapshot&) const = default;
    };

    // Called on the capture's queue with each clause as it is cut.
    using Handler = std::function<void(const Clause&)>;

    static inline const QString kDirectoryPrefix = QStringLiteral("velmora-incremental-");
    // -42 dBFS; a buffer whose level is not above it is silence.
    static constexpr double kSpeechLevel = 0.007943282347242814;

    // Without a root the clause folder goes into the private temporary
    // folder. Touches no file. `files` is the deletion gate's file system of
    // the clean-up; it outlives the capture.
    ShortDictationClauseCapture(std::optional<QString> temporaryRoot, bool livePreviewCovered, GateFileManager& files);
    ~ShortDictationClauseCapture();

    ShortDictationClauseCapture(const ShortDictationClauseCapture&) = delete;
    ShortDictationClauseCapture& operator=(const ShortDictationClauseCapture&) = delete;

    // "<root>/velmora-incremental-<UUID>", created with the first clause file.
    const QString& directory() const { return m_directory; }
    const QString& temporaryRoot() const { return m_temporaryRoot; }

    // Any thread, returns at once; the write happens later on the queue.
    void append(const AudioPcmBuffer& buffer);
    // The owner is done with the clause it was given last.
    void acknowledgeClause();
    // Ends admission and returns the snapshot once every admitted buffer has
    // been written. Idempotent. Never call it from the clause handler.
    StopSnapshot stop();
    // Stops and has the clause folder removed through the deletion gate;
    // returns once that is done. Later calls do nothing.
    void cleanup();

    // Owner-written state; each write takes the admission lock. A buffer is
    // written with the values current when it was admitted.
    void setReady(bool ready);
    void setHandler(Handler handler);
    // The live preview of the platform recogniser covers (or stops covering)
    // the panel from the next admitted buffer on.
    void setLivePreviewCovered(bool covered);
    bool livePreviewCovered() const;

private:
    struct QueueState;

    void writeOnQueue(const std::optional<AudioPcmBuffer>& copy, bool canRecognize, bool hasLivePreview,
        const Handler& callback);
    bool write(const AudioPcmBuffer& buffer, bool canRecognize, bool hasLivePreview, const Handler& callback);
    bool openClauseFile(const AudioFormat& format);
    bool closeFile();
    static std::optional<double> rms(const AudioPcmBuffer& buffer);

    bool m_livePreviewCovered;
    // Only when no root was given: the private folder is checked (owner,
    // mode, not a link) before the clause folder is made inside it.
    const bool m_rootIsPrivateTemporaryFolder;
    GateFileManager& m_files;
    const QString m_temporaryRoot;
    const QString m_directory;

    mutable std::mutex m_admission;
    bool m_accepting = true;
    bool m_ready = false;
    Handler m_handler;

    // Queue-confined.
    std::unique_ptr<QueueState> m_state;
    // Last, so that it is destroyed first and finishes its work while the
    // state it touches still exists.
    std::unique_ptr<SerialExecutor> m_queue;
};

} // namespace velmora
