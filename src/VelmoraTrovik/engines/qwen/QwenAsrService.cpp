/*
 * Turns one audio file into a recognition candidate by running a Python child that loads a Qwen
 * speech model, and finds the interpreter and model folder for it. transcribeCandidateDetailed
 * checks its inputs, reserves output files, hands a command line to processRunner and reads the
 * transcript back from disk, not from the child's standard output. runProcessCancellable
 * supervises such a child under a cancel token and a time-out; the ActiveQwenProcess its callers
 * share lets a new child displace the one before. The static resolve functions search for paths in
 * a fixed order, and isReady asks the same ones.
 */
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/process/ProcessSupervisor.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrProtocolText.h"
#include "VelmoraTrovik/engines/qwen/QwenManagedRuntime.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QStringDecoder>
#include <QUuid>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

#include <sys/stat.h>

namespace velmora {

// The enum has one value, so these three functions ignore it. A second value would need its own
// code, or both would share this domain and code 0.
QString errorDomain(QwenAsrProcessRunError)
{
    return QStringLiteral("QwenAsrService.ProcessRunError");
}

int errorCode(QwenAsrProcessRunError)
{
    return 0;
}

QString errorMessage(QwenAsrProcessRunError, AppLanguage)
{
    return QStringLiteral("qwen-asr exceeded its hard timeout");
}

namespace {

// A regular file with something in it. A link is not followed: weights are
// loaded from inside the model folder, and a link could point anywhere, or at
// a device or a pipe whose size says nothing.
bool hasContent(const QString& path)
{
    struct stat status { };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    return S_ISREG(status.st_mode) && status.st_size > 0;
}

// A shard name must name a file directly inside the model folder.
bool isPlainShardName(const QString& name)
{
    // Without a slash the name is a single path component, which leaves "." and ".." as the names
    // to turn away. "a/b.safetensors" and "/tmp/x" both fail on the slash.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
        && name != QLatin1String("..");
}

bool isExecutableFile(const QString& path)
{
    // QFileInfo follows links, unlike hasContent: the python of a virtual environment is commonly
    // a link to the base interpreter. isFile is needed too, because a folder with search
    // permission also counts as executable.
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// UTF-8 text, or the empty text when the bytes are not valid UTF-8.
QString strictUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of state kept for a later
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode gives a lazy proxy; storing it as a QString runs the conversion, which must happen
    // before hasError is asked.
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

// The status is the exit code, else the signal number, else -1: a child ended by signal 9 with no
// exit code reads "qwen-asr exit 9: ...".
Error exitError(const ProcessResult& result)
{
    const int status = result.exitCode.value_or(result.signal.value_or(-1));
    // The end is kept because a Python traceback puts the exception last. Decoding before cutting
    // keeps the cut from splitting a UTF-8 sequence; a single invalid byte leaves the tail empty.
    const QString tail = strictUtf8(result.standardError).right(500);
    const QString text = QStringLiteral("qwen-asr exit %1: %2").arg(status).arg(tail);
    return Error(QStringLiteral("QwenAsrService"), status, LocalizedText { text, text, text });
}

} // namespace

// Swapping under one lock gives two racing starts different predecessors: with A recorded, B gets
// A and C gets B. The weak member keeps no finished child alive, and the strong pointer returned
// lets the caller stop the predecessor after the lock is released.
std::shared_ptr<ProcessSupervisor> ActiveQwenProcess::record(const std::shared_ptr<ProcessSupervisor>& child)
{
    std::lock_guard lock(m_mutex);
    std::shared_ptr<ProcessSupervisor> previous = m_process.lock();
    m_process = child;
    return previous;
}

// The comparison protects a newer run: once B has displaced A, the late clear of A finds B and
// leaves it recorded.
void ActiveQwenProcess::clear(const ProcessSupervisor* child)
{
    std::lock_guard lock(m_mutex);
    if (m_process.lock().get() == child)
        m_process.reset();
}

namespace {

// Why a run was stopped early. Cancel and time-out race from different
// threads; the first to claim decides the result and the other changes nothing.
struct RunStop {
    enum class Reason { none, cancelled, timedOut };
    std::atomic<Reason> reason { Reason::none };

    // The exchange succeeds from `none` alone. After timedOut was claimed, a cancel gets false and
    // the reason stays timedOut.
    bool claim(Reason wanted)
    {
        Reason expected = Reason::none;
        return reason.compare_exchange_strong(expected, wanted);
    }
};

constexpr Clock::Duration kStopGrace = std::chrono::milliseconds(1500);

// The files of one run, in the private temporary folder. The base name is
// reserved (exclusive, 0600) before the child runs, so it is new and ours.
// Every exit removes the text, metadata and base paths, in that order.
struct OutputFiles {
    // Empty until the reservation succeeds; the destructor takes an empty base as nothing to
    // remove.
    QString base;
    GateFileManager& files;

    explicit OutputFiles(GateFileManager& gateFiles) : files(gateFiles) { }
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;

    QString textPath() const { return base + QStringLiteral(".txt"); }
    QString metadataPath() const { return base + QStringLiteral(".metadata.json"); }

    ~OutputFiles()
    {
        if (base.isEmpty())
            return;
        // The gate publishes a receipt either way; a path never written is
        // reported as already missing.
        ExecuteSafetyGate::removePermanently(textPath(), files);
        ExecuteSafetyGate::removePermanently(metadataPath(), files);
        ExecuteSafetyGate::removePermanently(base, files);
    }
};

// Loads the model, transcribes one file and writes the transcript and the
// language the model reported. Arguments: model folder, audio, metadata path,
// text path, and an optional context. The files are created new and 0600.
const QString kOneShotScript = QStringLiteral(R"PY(import json
import os
import sys

from mlx_audio.stt.utils import load_model


def write_new(path, text):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as handle:
        handle.write(text)


model = load_model(sys.argv[1])
context = sys.argv[5].strip() if len(sys.argv) > 5 else ""
if context:
    result = model.generate(sys.argv[2], system_prompt=context)
else:
    result = model.generate(sys.argv[2])
text = getattr(result, "text", None) or ""
language = getattr(result, "language", None)
write_new(sys.argv[3], json.dumps({"detected_language": language}, ensure_ascii=False))
write_new(sys.argv[4], text)
)PY");

// The transcript the child wrote: the text path, else the base path itself.
// The base path was reserved empty, so only content there is the child's.
std::optional<QString> readTranscript(const OutputFiles& outputs)
{
    // A readable ".txt" wins even when it is empty, which ends as the outcome `empty`; an empty
    // base gives nothing, which ends as `failed`. fromUtf8 turns invalid bytes into replacement
    // characters, where strictUtf8 would drop the whole text.
    QFile text(outputs.textPath());
    if (QFileInfo(text.fileName()).isFile() && text.open(QIODevice::ReadOnly))
        return QString::fromUtf8(text.readAll());
    QFile base(outputs.base);
    if (base.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = base.readAll();
        if (!bytes.isEmpty())
            return QString::fromUtf8(bytes);
    }
    return std::nullopt;
}

// The language the script road reported; nothing when the file is missing or
// malformed, or the value is not a non-blank text.
std::optional<QString> reportedLanguage(const QString& metadataPath)
{
    QFile file(metadataPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Malformed JSON gives a null document, which fails the object test. The script writes null
    // when the model reports no language, and that fails the string test below.
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue value = document.object().value(QStringLiteral("detected_language"));
    if (!value.isString())
        return std::nullopt;
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(value.toString());
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace

// The managed runtime is wrapped in a function so that it is asked just when the environment value
// did not settle the search. An unset variable reads as empty text.
QwenAsrService::PythonSearch QwenAsrService::PythonSearch::fromSystem()
{
    PythonSearch search;
    search.environmentValue = qEnvironmentVariable("VELMORA_QWEN_PYTHON");
    search.managedRuntimePython = []() -> std::optional<QString> {
        if (std::optional<QwenManagedRuntime::Tools> tools = QwenManagedRuntime::resolveManagedTools())
            return tools->python;
        return std::nullopt;
    };
    search.home = QDir::homePath();
    return search;
}

std::optional<QString> QwenAsrService::resolvePython()
{
    return resolvePython(PythonSearch::fromSystem());
}

// A value that is set but names no executable file is passed over without an error, and the search
// goes on to the managed runtime and then the home folder.
std::optional<QString> QwenAsrService::resolvePython(const PythonSearch& search)
{
    const QString fromEnvironment = TextTrimming::trimmedWhitespacesAndNewlines(search.environmentValue);
    if (!fromEnvironment.isEmpty() && isExecutableFile(fromEnvironment))
        return fromEnvironment;
    if (search.managedRuntimePython) {
        if (std::optional<QString> managed = search.managedRuntimePython(); managed && !managed->isEmpty())
            return managed;
    }
    for (const QString& candidate : pythonCandidatePaths(search.home)) {
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

QStringList QwenAsrService::pythonCandidatePaths(const QString& home)
{
    return { home + QStringLiteral("/venvs/qwen3-asr/bin/python"),
        home + QStringLiteral("/venvs/qwen3-asr/bin/python3") };
}

// A given preference skips both the stored setting and the environment. If VELMORA_QWEN_MODEL is
// "/m" and holds usable weights, the result is "/m" paired with the stored variant; the folder is
// not asked which variant it holds. fellBackFrom stays unset on both roads, since no other variant
// is tried.
std::optional<QwenAsrModelResolveResult> QwenAsrService::resolveModel(
    std::optional<QwenAsrModelVariant> preferred, const UserDefaults& defaults,
    const QMap<QString, QString>& environment,
    const std::function<std::optional<QString>(QwenAsrModelVariant)>& pathForVariant)
{
    QwenAsrModelVariant variant = preferred.value_or(QwenAsrModelVariant::full);
    if (!preferred) {
        variant = parseQwenAsrModelVariant(defaults.string(QStringLiteral("longSessionQwenModelVariant")));
        const QString fromEnvironment = TextTrimming::trimmedWhitespacesAndNewlines(
            environment.value(QStringLiteral("VELMORA_QWEN_MODEL")));
        if (!fromEnvironment.isEmpty() && isUsableModelDirectory(fromEnvironment))
            return QwenAsrModelResolveResult { fromEnvironment, variant, std::nullopt };
    }
    // The path is taken as the function gives it, so checking the weights is the function's task,
    // as firstUsablePath does.
    const std::optional<QString> path = pathForVariant ? pathForVariant(variant) : std::nullopt;
    if (!path)
        return std::nullopt;
    return QwenAsrModelResolveResult { *path, variant, std::nullopt };
}

QStringList QwenAsrService::candidatePaths(QwenAsrModelVariant variant, const QString& home)
{
    return { home + QStringLiteral("/models/") + directoryName(variant) };
}

bool QwenAsrService::isUsableModelDirectory(const QString& directory)
{
    if (!QFileInfo(directory).isDir())
        return false;
    const QDir dir(directory);
    if (hasContent(dir.filePath(QStringLiteral("model.safetensors"))))
        return true;
    QFile index(dir.filePath(QStringLiteral("model.safetensors.index.json")));
    if (!index.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(index.readAll());
    if (!document.isObject() || !document.object().value(QStringLiteral("weight_map")).isObject())
        return false;
    const QJsonObject weightMap = document.object().value(QStringLiteral("weight_map")).toObject();
    // Without this test the shard loop would run zero times and a folder with no weights would
    // pass.
    if (weightMap.isEmpty())
        return false;
    // Many tensors share a shard, so the set saves repeated file checks: three tensors in two
    // shards cost two.
    QSet<QString> shards;
    for (auto it = weightMap.begin(); it != weightMap.end(); ++it) {
        if (!it.value().isString())
            return false;
        shards.insert(it.value().toString());
    }
    // A name that leaves the folder (absolute, "..") could make an empty
    // folder pass on a file that lies elsewhere.
    for (const QString& shard : shards) {
        if (!isPlainShardName(shard) || !hasContent(dir.filePath(shard)))
            return false;
    }
    return true;
}

std::optional<QString> QwenAsrService::firstUsablePath(QwenAsrModelVariant variant)
{
    for (const QString& candidate : candidatePaths(variant, QDir::homePath())) {
        if (isUsableModelDirectory(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Nothing is cached, so a model or interpreter added or removed meanwhile shows at the next call.
// The interpreter is looked for, not started.
bool QwenAsrService::isReady()
{
    if (!resolvePython())
        return false;
    return resolveModel(std::nullopt, UserDefaults::standard(),
        ProcessLaunch::currentEnvironment({ QStringLiteral("VELMORA_QWEN_MODEL") }),
        [](QwenAsrModelVariant variant) { return firstUsablePath(variant); })
        .has_value();
}

QCoro::Task<Result<std::optional<QString>>> QwenAsrService::runProcessCancellable(QString binary,
    QStringList arguments, double timeoutSeconds, ActiveQwenProcess& active, CancellationToken cancel, Clock& clock)
{
    // A run cancelled beforehand starts no child and leaves the one in `active` running.
    if (cancel.isCancelled())
        co_return std::optional<QString>();
    ProcessLaunch launch;
    launch.program = binary;
    launch.arguments = arguments;
    // Tools differ in which spelling of the proxy variables they read.
    launch.environment = ProcessLaunch::currentEnvironment({ QStringLiteral("PATH"), QStringLiteral("HOME"),
        QStringLiteral("LANG"), QStringLiteral("TMPDIR"), QStringLiteral("HF_ENDPOINT"),
        QStringLiteral("HTTPS_PROXY"), QStringLiteral("HTTP_PROXY"), QStringLiteral("NO_PROXY"),
        QStringLiteral("https_proxy"), QStringLiteral("http_proxy"), QStringLiteral("no_proxy") });
    launch.terminateGrace = kStopGrace;
    auto started = ProcessSupervisor::start(std::move(launch), {}, clock);
    if (!started)
        co_return std::unexpected(Error(started.error()));
    const std::shared_ptr<ProcessSupervisor> child(std::move(*started));
    // The earlier child is stopped after the new one has started, so a failed start leaves the
    // earlier run alone. That run has its own RunStop, still at `none`, and so reports the stop as
    // an exit error, not as a cancel.
    if (const std::shared_ptr<ProcessSupervisor> previous = active.record(child);
        previous && previous != child && previous->isRunning())
        previous->terminate(kStopGrace);

    const auto stop = std::make_shared<RunStop>();
    // This terminates even when the time-out has claimed first: the claim decides the result, not
    // whether the child is stopped.
    CancellationRegistration stopOnCancel = cancel.onCancel([child, stop] {
        stop->claim(RunStop::Reason::cancelled);
        child->terminate(kStopGrace);
    });
    // The time-out runs on this thread; the context ends it with the run.
    QObject timerContext;
    std::optional<Clock::CallId> timer;
    // Infinity and NaN also mean no time-out; converting them to an integer would be undefined.
    if (timeoutSeconds > 0 && std::isfinite(timeoutSeconds)) {
        // The cap of 1e9 seconds keeps the product at 1e18 nanoseconds, below the qint64 limit of
        // about 9.22e18. A time-out of 2.5 becomes 2500000000.
        const auto delay = std::chrono::nanoseconds(static_cast<qint64>(std::min(timeoutSeconds, 1e9) * 1e9));
        timer = clock.callAfter(delay, &timerContext, [child, stop] {
            if (stop->claim(RunStop::Reason::timedOut))
                child->terminate(kStopGrace);
        });
    }

    auto finishing = child->finished();
    const ProcessResult result = co_await std::move(finishing);
    if (timer)
        clock.cancel(*timer);
    stopOnCancel.reset();
    active.clear(child.get());

    // The reason comes before the exit status, because a child stopped on request usually ends
    // with a failure status that would hide the cancel or time-out. A cancel claimed just as the
    // child ended well therefore still gives nothing.
    switch (stop->reason.load()) {
    case RunStop::Reason::cancelled:
        co_return std::optional<QString>();
    case RunStop::Reason::timedOut:
        co_return std::unexpected(Error(QwenAsrProcessRunError::timedOut));
    case RunStop::Reason::none:
        break;
    }
    if (!result.succeeded())
        co_return std::unexpected(exitError(result));
    co_return std::optional<QString>(strictUtf8(result.standardOutput));
}

QCoro::Task<QwenAsrService::CandidateTranscribeOutcome> QwenAsrService::transcribeCandidateDetailed(
    QString audioPath, std::optional<QString> language, std::optional<QString> context,
    CancellationToken cancel) const
{
    // These three checks come before any file is reserved, so their exits leave nothing to remove.
    // An unset provider counts as a path not found.
    const std::optional<QString> python = pythonPathProvider ? pythonPathProvider() : std::nullopt;
    if (!python) {
        TROVLOG_ERROR(Trovlog::session(), "QwenAsrService: python/venv not found");
        co_return CandidateTranscribeOutcome::failed();
    }
    const std::optional<QString> model = modelPathProvider ? modelPathProvider() : std::nullopt;
    if (!model) {
        TROVLOG_ERROR(Trovlog::session(), "QwenAsrService: model directory missing");
        co_return CandidateTranscribeOutcome::failed();
    }
    if (!QFileInfo::exists(audioPath)) {
        TROVLOG_ERROR(Trovlog::session(), "QwenAsrService: audio missing");
        co_return CandidateTranscribeOutcome::failed();
    }
    // The model writes its transcript beside this base; the private folder
    // (0700) keeps other users from reading it or planting files there.
    OutputFiles outputs(*files);
    {
        // The random name keeps runs apart. Once `base` is set, every later exit goes through the
        // destructor of `outputs`, which lives in the coroutine's frame across the wait.
        std::expected<PrivateFile, FileError> reserved
            = AppFolders(AppFolderRoots::fromSystem())
                  .createPrivateTemporaryFile(QStringLiteral("velmora-qwen-")
                      + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        if (!reserved) {
            TROVLOG_ERROR(Trovlog::session(), "QwenAsrService: no private temporary file");
            co_return CandidateTranscribeOutcome::failed();
        }
        outputs.base = reserved->path;
    }
    const QString trimmedContext
        = context ? TextTrimming::trimmedWhitespacesAndNewlines(*context) : QString();
    QStringList arguments;
    // The package's generator is told the language and gets no metadata path, so the requested
    // language is what the parser receives later.
    if (language) {
        arguments << QStringLiteral("-m") << QStringLiteral("mlx_audio.stt.generate")
                  << QStringLiteral("--model") << *model << QStringLiteral("--audio") << audioPath
                  << QStringLiteral("--output-path") << outputs.base << QStringLiteral("--format")
                  << QStringLiteral("txt") << QStringLiteral("--language") << *language;
        if (!trimmedContext.isEmpty())
            arguments << QStringLiteral("--context") << trimmedContext;
    } else {
        // After -c, sys.argv[0] is "-c", so the model is argv[1], the audio argv[2], the metadata
        // path argv[3] and the text path argv[4]. A change of order here needs the same change in
        // kOneShotScript.
        arguments << QStringLiteral("-c") << kOneShotScript << *model << audioPath << outputs.metadataPath()
                  << outputs.textPath();
        if (!trimmedContext.isEmpty())
            arguments << trimmedContext;
    }
    if (!processRunner)
        co_return CandidateTranscribeOutcome::failed();
    auto running = processRunner(*python, arguments, cancel);
    const Result<std::optional<QString>> ran = co_await std::move(running);
    if (!ran) {
        // The time-out is tested before the token, so a run that timed out is reported as
        // `timeout` even if a cancel has fired since.
        if (ran.error().as<QwenAsrProcessRunError>()) {
            TROVLOG_ERROR(
                Trovlog::session(), "QwenAsrService: process exhausted its remaining recognition budget");
            co_return CandidateTranscribeOutcome::timeout();
        }
        if (cancel.isCancelled()) {
            TROVLOG_INFO(Trovlog::session(), "QwenAsrService: cancelled after error");
            co_return CandidateTranscribeOutcome::failed();
        }
        TROVLOG_ERROR(
            Trovlog::session(), "QwenAsrService: process failed %s", ran.error().message(AppLanguage::en));
        co_return CandidateTranscribeOutcome::failed();
    }
    // An empty optional is the runner's sign for a cancelled run. The standard output inside a
    // full one is not looked at.
    if (!*ran) {
        TROVLOG_INFO(Trovlog::session(), "QwenAsrService: cancelled");
        co_return CandidateTranscribeOutcome::failed();
    }
    // Catches a cancel that came after the child had ended well; its transcript is dropped.
    if (cancel.isCancelled())
        co_return CandidateTranscribeOutcome::failed();
    const std::optional<QString> raw = readTranscript(outputs);
    if (!raw) {
        TROVLOG_ERROR(Trovlog::session(), "QwenAsrService: no output txt");
        co_return CandidateTranscribeOutcome::failed();
    }
    QString text = *raw;
    // The pair must go first: replacing single carriage returns before it would turn "a\r\nb" into
    // "a\n\nb", with a blank line added.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text = TextTrimming::trimmedWhitespacesAndNewlines(text);
    // The model's own report goes first and the requested language stands in. The script runs just
    // when no language was requested, so both are normally not present together.
    const std::optional<QString> reported = reportedLanguage(outputs.metadataPath());
    const QwenAsrProtocolText::Parsed parsed
        = QwenAsrProtocolText::parsingTransportArtifacts(text, reported ? reported : language);
    // The parser does not trim, so text that was not blank before parsing can be blank after the
    // framing is gone. That is `empty`, not a failure.
    const QString cleaned = TextTrimming::trimmedWhitespacesAndNewlines(parsed.text);
    if (cleaned.isEmpty())
        co_return CandidateTranscribeOutcome::empty();
    TROVLOG_INFO(Trovlog::session(), "QwenAsrService: ok chars=%ld model=%{public}s",
        static_cast<long>(cleaned.size()), QFileInfo(*model).fileName());
    RecognitionCandidate candidate;
    candidate.text = cleaned;
    // This is the language the parser settled on, which need not equal the `reported` value passed
    // in.
    candidate.detectedLanguageIdentifier = parsed.language;
    candidate.isFinal = true;
    co_return CandidateTranscribeOutcome::makeCandidate(std::move(candidate));
}

} // namespace velmora
