#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/values/QwenAsrModelVariant.h"
#include "VelmoraTrovik/settings/RecognitionLanguagePolicy.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velmora {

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

// One-shot recognition of an audio file by the Qwen model: one child process
// per recording. A value; its creator supplies where the interpreter and the
// model are, and how a process is run.
struct QwenAsrService {
    using ProcessRunError = QwenAsrProcessRunError;
    using PathProvider = std::function<std::optional<QString>()>;
    // Runs `binary` with `arguments` and gives its standard output; nothing
    // when `cancel` stopped it; an error (ProcessRunError::timedOut for the
    // time-out) when it failed.
    using ProcessRunner = std::function<QCoro::Task<Result<std::optional<QString>>>(
        QString binary, QStringList arguments, CancellationToken cancel)>;

    struct CandidateTranscribeOutcome {
        enum class Kind { candidate, empty, failed, timeout };
        Kind kind = Kind::failed;
        // Only for `candidate`.
        RecognitionCandidate candidate;

        static CandidateTranscribeOutcome makeCandidate(RecognitionCandidate c) { return { Kind::candidate, std::move(c) }; }
        static CandidateTranscribeOutcome empty() { return { Kind::empty, {} }; }
        static CandidateTranscribeOutcome failed() { return { Kind::failed, {} }; }
        static CandidateTranscribeOutcome timeout() { return { Kind::timeout, {} }; }
        bool operator==(const CandidateTranscribeOutcome&) const = default;
    };

    PathProvider pythonPathProvider;
    PathProvider modelPathProvider;
    ProcessRunner processRunner;

    // VELMORA_QWEN_PYTHON when it names an executable file, else the first
    // executable of the home folder's Qwen virtual environment.
    static std::optional<QString> resolvePython();
    // The variant's folder under "~/models" when it holds usable weights.
    static std::optional<QString> firstUsablePath(QwenAsrModelVariant variant);
    static bool isUsableModelDirectory(const QString& directory);

    // Runs the child to its end and gives its standard output (UTF-8).
    // Nothing when `cancel` fired (the child is stopped); timedOut once
    // `timeoutSeconds` passed (0 or less: none); another error for a failed
    // start or a non-zero exit.
    static QCoro::Task<Result<std::optional<QString>>> runProcessCancellable(QString binary,
        QStringList arguments, double timeoutSeconds, CancellationToken cancel = {},
        Clock& clock = Clock::system());

    // Never fails: missing interpreter, model or audio give `failed`; the
    // runner's time-out gives `timeout`; blank text gives `empty`.
    QCoro::Task<CandidateTranscribeOutcome> transcribeCandidateDetailed(QString audioPath,
        std::optional<QString> language, std::optional<QString> context, CancellationToken cancel = {}) const;
};

} // namespace velmora
