#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrProcessRunner.h"
#include "VelmoraTrovik/settings/RecognitionLanguagePolicy.h"
#include "VelmoraTrovik/values/QwenAsrModelVariant.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace velmora {

class GateFileManager;
class ProcessSupervisor;
class UserDefaults;

// A resolved model folder for a variant.
struct QwenAsrModelResolveResult {
    QString path;
    QwenAsrModelVariant variantUsed = QwenAsrModelVariant::full;
    std::optional<QwenAsrModelVariant> fellBackFrom;
    bool operator==(const QwenAsrModelResolveResult&) const = default;
};

enum class QwenAsrProcessRunError { timedOut };
QString errorDomain(QwenAsrProcessRunError error);
int errorCode(QwenAsrProcessRunError error);
QString errorMessage(QwenAsrProcessRunError error, AppLanguage language);

// The one-shot Qwen child that runs now. Each run loads a whole model, so a
// new run stops the one before instead of running beside it; the application
// keeps one for every run it starts. Any thread.
class ActiveQwenProcess {
public:
    ActiveQwenProcess() = default;
    ActiveQwenProcess(const ActiveQwenProcess&) = delete;
    ActiveQwenProcess& operator=(const ActiveQwenProcess&) = delete;

    // Records `child` and gives the child recorded before, if it still lives.
    std::shared_ptr<ProcessSupervisor> record(const std::shared_ptr<ProcessSupervisor>& child);
    // Forgets `child` when it is the one recorded.
    void clear(const ProcessSupervisor* child);

private:
    std::mutex m_mutex;
    std::weak_ptr<ProcessSupervisor> m_process;
};

// One-shot recognition of an audio file by the Qwen model: one child process
// per recording. A value; its creator supplies the file system the run's
// output files are removed through, where the interpreter and the model are,
// and how a process is run.
struct QwenAsrService {
    using ProcessRunError = QwenAsrProcessRunError;
    using PathProvider = std::function<std::optional<QString>()>;
    // Runs `binary` with `arguments` and gives its standard output; nothing
    // when `cancel` stopped it; an error (ProcessRunError::timedOut for the
    // time-out) when it failed.
    using ProcessRunner = QwenAsrProcessRunner;

    struct CandidateTranscribeOutcome {
        enum class Kind { candidate, empty, failed, timeout };
        Kind kind = Kind::failed;
        // Only for `candidate`.
        RecognitionCandidate candidate;

        static CandidateTranscribeOutcome makeCandidate(RecognitionCandidate c)
        {
            return { Kind::candidate, std::move(c) };
        }
        static CandidateTranscribeOutcome empty() { return { Kind::empty, {} }; }
        static CandidateTranscribeOutcome failed() { return { Kind::failed, {} }; }
        static CandidateTranscribeOutcome timeout() { return { Kind::timeout, {} }; }
        bool operator==(const CandidateTranscribeOutcome&) const = default;
    };

    // `files` must outlive the service and its copies.
    explicit QwenAsrService(GateFileManager& files) : files(&files) { }

    GateFileManager* files;
    PathProvider pythonPathProvider;
    PathProvider modelPathProvider;
    ProcessRunner processRunner;

    // Where resolvePython() looks, in its order.
    struct PythonSearch {
        // VELMORA_QWEN_PYTHON as set (trimmed by the search).
        QString environmentValue;
        // The managed runtime's interpreter, when one is installed; empty
        // when there is no managed runtime to ask.
        std::function<std::optional<QString>()> managedRuntimePython;
        QString home;

        static PythonSearch fromSystem();
    };

    // VELMORA_QWEN_PYTHON when it names an executable file, else the managed
    // runtime's interpreter, else the first executable of the home folder's
    // Qwen virtual environment. Any thread.
    static std::optional<QString> resolvePython();
    static std::optional<QString> resolvePython(const PythonSearch& search);
    // "<home>/venvs/qwen3-asr/bin/python", then ".../python3".
    static QStringList pythonCandidatePaths(const QString& home);

    // The folder to load: with no preferred variant, VELMORA_QWEN_MODEL in
    // `environment` when it holds usable weights, else the variant stored
    // under "longSessionQwenModelVariant"; with one, that variant only.
    // Never another variant than the one chosen.
    static std::optional<QwenAsrModelResolveResult> resolveModel(std::optional<QwenAsrModelVariant> preferred,
        const UserDefaults& defaults, const QMap<QString, QString>& environment,
        const std::function<std::optional<QString>(QwenAsrModelVariant)>& pathForVariant);
    // "<home>/models/<directoryName>".
    static QStringList candidatePaths(QwenAsrModelVariant variant, const QString& home);
    // The variant's folder under "~/models" when it holds usable weights.
    static std::optional<QString> firstUsablePath(QwenAsrModelVariant variant);
    // True when the folder holds non-empty weights: "model.safetensors", or
    // every shard named by "model.safetensors.index.json". Only regular
    // files count, and a shard name must stay inside the folder.
    static bool isUsableModelDirectory(const QString& directory);
    // An interpreter and a model of the stored variant are both there.
    // Reads the standard user defaults: only where the application object exists.
    static bool isReady();

    // Runs the child to its end and gives its standard output (UTF-8).
    // Nothing when `cancel` fired (the child is stopped); timedOut once
    // `timeoutSeconds` passed (0 or less: none); another error for a failed
    // start or a non-zero exit. Whichever of cancel and time-out comes first
    // decides. Only one such child runs in `active`: starting one stops the
    // one before, which then ends with its own exit status. A child that
    // ignores the stop request is killed 1.5 seconds later; the time-out and
    // the child's timers run on `clock`. Must be awaited on a thread that
    // runs an event loop.
    static QCoro::Task<Result<std::optional<QString>>> runProcessCancellable(QString binary,
        QStringList arguments, double timeoutSeconds, ActiveQwenProcess& active, CancellationToken cancel,
        Clock& clock);

    // Never fails: missing interpreter, model or audio give `failed`; the
    // runner's time-out gives `timeout`; blank text gives `empty`. With a
    // language the speech package's own generator runs; without one a short
    // script that also reports the detected language. The run's output files
    // live in the private temporary folder and are removed on every exit.
    QCoro::Task<CandidateTranscribeOutcome> transcribeCandidateDetailed(QString audioPath,
        std::optional<QString> language, std::optional<QString> context, CancellationToken cancel = {}) const;
};

} // namespace velmora
