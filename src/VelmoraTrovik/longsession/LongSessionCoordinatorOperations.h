#pragma once

#include "VelmoraTrovik/engines/qwen/QwenAsrProcessRunner.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSessionConfiguration.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinatorRequests.h"
#include "VelmoraTrovik/longsession/LongSessionRecognitionConfiguration.h"
#include "VelmoraTrovik/sessions/store/LongSessionHotwords.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AudioPipeline;
class LongSessionMeetingCapture;
class LongSessionMeetingMixer;
class StructurePipeline;
struct FileError;

// What the long-session coordinator is built with: what it asks of the
// desktop, the engines and the window it sits beside, and the services it
// uses, all outliving it. Held by LongSessionCoordinatorDependencies; the
// roads that call them include only this.
struct LongSessionCoordinatorOperations {
    // Asks for microphone access; required.
    std::function<QCoro::Task<bool>()> microphonePermissionRequester;
    // Whether computer audio can be captured (a sound server with a
    // monitor of the default output); required.
    std::function<bool()> systemAudioAvailability;
    // Makes the persistent Qwen helper of an adopted configuration; required.
    LongSessionRecognitionConfiguration::MakeLiveAsr makeLiveAsr;
    // The server configuration a Whisper warm-up prepares: the installed
    // command-line program, the server beside it and the backend chosen
    // for it; nothing when either program is missing. Required.
    std::function<std::optional<WhisperPersistentSessionConfiguration>(
        const LongSessionWhisperWarmupRequest&)>
        whisperServerConfiguration;
    // Shows the engine picker beside the long-session window; optional.
    std::function<void()> onEngineSelectionRequired;
    // Why a live start must be refused at this moment: an update restart
    // or a hand-off to the installer, a quit, or nothing; required.
    std::function<LongSessionLiveStartRefusal()> liveStartRefusal;
    // Shows a short notice for `seconds` (the toast of the dictation
    // shortcut); optional, nothing is shown without it.
    std::function<void(const QString& text, double seconds)> presentToast;
    // Shows a non-blocking open dialog for one audio file with `message`
    // and calls `chosen` with the file, or with nothing when the user
    // cancels; optional, no file is offered without it.
    std::function<void(const QString& message, std::function<void(std::optional<QString> path)> chosen)>
        chooseAudioFile;

    // Transcript clean-up.
    // A structure pipeline for one clean-up run or rolling insight
    // window; required once a run starts (a missing one stops the
    // process).
    std::function<std::shared_ptr<StructurePipeline>()> makeStructurePipeline;
    // The record folder of a session for its hotwords and the pending
    // folder choice; optional, without it every session counts as one
    // the record archive does not track.
    LongSessionHistoryFolderName historyFolderName;

    // Segment recognition.
    // Runs the one-shot Qwen child of the cold fallback; required.
    QwenAsrProcessRunner qwenColdProcessRunner;

    // Live capture and segment delivery. Without them no capture starts
    // and the start reports capture unavailable.
    // A new microphone pipeline for each capture.
    std::function<std::shared_ptr<AudioPipeline>()> makeLiveMicrophonePipeline;
    // The microphone-plus-computer-audio capture over a capture's
    // pipeline and mixer.
    std::function<std::shared_ptr<LongSessionMeetingCapture>(
        std::shared_ptr<AudioPipeline> microphone, std::shared_ptr<LongSessionMeetingMixer> mixer)>
        makeMeetingCapture;
    // The private folder the segment files are created in.
    std::function<std::expected<QString, FileError>()> liveWorkFolder;
};

} // namespace velmora
