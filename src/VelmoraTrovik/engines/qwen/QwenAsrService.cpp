#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"

#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/process/ProcessSupervisor.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrProtocolText.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>

#include <cmath>
#include <memory>

namespace velmora {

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

QString directoryName(QwenAsrModelVariant variant)
{
    switch (variant) {
    case QwenAsrModelVariant::full:
        return QStringLiteral("Qwen3-ASR-1.7B");
    case QwenAsrModelVariant::q4:
        return QStringLiteral("Qwen3-ASR-1.7B-MLX-4bit");
    case QwenAsrModelVariant::b06q4:
        return QStringLiteral("Qwen3-ASR-0.6B-MLX-4bit");
    }
    return QStringLiteral("Qwen3-ASR-1.7B");
}

bool hasContent(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.size() > 0;
}

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

Error exitError(const ProcessResult& result)
{
    const int status = result.exitCode.value_or(result.signal.value_or(-1));
    const QString tail = QString::fromUtf8(result.standardError).right(500);
    const QString text = QStringLiteral("qwen-asr exit %1: %2").arg(status).arg(tail);
    return Error(QStringLiteral("QwenAsrService"), status, LocalizedText { text, text, text });
}

// Removes the run's output files whichever way it ends.
struct OutputFiles {
    QString base;
    ~OutputFiles()
    {
        // The gate publishes a receipt either way; a refusal changes nothing here.
        ExecuteSafetyGate::removePermanently(base + QStringLiteral(".txt"), GateFileManager::standard());
        ExecuteSafetyGate::removePermanently(base, GateFileManager::standard());
    }
};

} // namespace

std::optional<QString> QwenAsrService::resolvePython()
{
    const QString fromEnvironment
        = TextTrimming::trimmedWhitespacesAndNewlines(qEnvironmentVariable("VELMORA_QWEN_PYTHON"));
    if (!fromEnvironment.isEmpty() && isExecutableFile(fromEnvironment))
        return fromEnvironment;
    const QString home = QDir::homePath();
    for (const QString& candidate : { home + QStringLiteral("/venvs/qwen3-asr/bin/python"),
             home + QStringLiteral("/venvs/qwen3-asr/bin/python3") }) {
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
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
    if (weightMap.isEmpty())
        return false;
    QSet<QString> shards;
    for (auto it = weightMap.begin(); it != weightMap.end(); ++it) {
        if (!it.value().isString())
            return false;
        shards.insert(it.value().toString());
    }
    for (const QString& shard : shards) {
        if (shard.contains(QLatin1Char('/')) || !hasContent(dir.filePath(shard)))
            return false;
    }
    return true;
}

std::optional<QString> QwenAsrService::firstUsablePath(QwenAsrModelVariant variant)
{
    const QString candidate = QDir::homePath() + QStringLiteral("/models/") + directoryName(variant);
    if (isUsableModelDirectory(candidate))
        return candidate;
    return std::nullopt;
}

QCoro::Task<Result<std::optional<QString>>> QwenAsrService::runProcessCancellable(
    QString binary, QStringList arguments, double timeoutSeconds, CancellationToken cancel, Clock& clock)
{
    if (cancel.isCancelled())
        co_return std::optional<QString>();
    ProcessLaunch launch;
    launch.program = binary;
    launch.arguments = arguments;
    launch.environment = ProcessLaunch::currentEnvironment({ QStringLiteral("PATH"), QStringLiteral("HOME"),
        QStringLiteral("LANG"), QStringLiteral("TMPDIR"), QStringLiteral("HF_ENDPOINT"),
        QStringLiteral("HTTPS_PROXY"), QStringLiteral("HTTP_PROXY"), QStringLiteral("NO_PROXY") });
    if (timeoutSeconds > 0 && std::isfinite(timeoutSeconds))
        launch.timeout = std::chrono::nanoseconds(static_cast<qint64>(std::min(timeoutSeconds, 1e9) * 1e9));
    launch.terminateGrace = std::chrono::seconds(1);
    auto started = ProcessSupervisor::start(std::move(launch), {}, clock);
    if (!started)
        co_return std::unexpected(Error(started.error()));
    std::shared_ptr<ProcessSupervisor> child(std::move(*started));
    auto stopOnCancel = cancel.onCancel([child] { child->terminate(std::chrono::seconds(1)); });
    const ProcessResult result = co_await child->finished();
    if (cancel.isCancelled())
        co_return std::optional<QString>();
    if (result.timedOut)
        co_return std::unexpected(Error(QwenAsrProcessRunError::timedOut));
    if (!result.succeeded())
        co_return std::unexpected(exitError(result));
    co_return std::optional<QString>(QString::fromUtf8(result.standardOutput));
}

QCoro::Task<QwenAsrService::CandidateTranscribeOutcome> QwenAsrService::transcribeCandidateDetailed(
    QString audioPath, std::optional<QString> language, std::optional<QString> context,
    CancellationToken cancel) const
{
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
    const std::expected<QString, FileError> folder = AppFolders(AppFolderRoots::fromSystem()).privateTemporaryFolder();
    if (!folder) {
        TROVLOG_ERROR(Trovlog::session(), "QwenAsrService: no private temporary folder");
        co_return CandidateTranscribeOutcome::failed();
    }
    const OutputFiles outputs { *folder + QStringLiteral("/velmora-qwen-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces) };
    QStringList arguments { QStringLiteral("-m"), QStringLiteral("mlx_audio.stt.generate"),
        QStringLiteral("--model"), *model, QStringLiteral("--audio"), audioPath, QStringLiteral("--output-path"),
        outputs.base, QStringLiteral("--format"), QStringLiteral("txt") };
    if (language)
        arguments << QStringLiteral("--language") << *language;
    if (context) {
        const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(*context);
        if (!trimmed.isEmpty())
            arguments << QStringLiteral("--context") << trimmed;
    }
    if (!processRunner)
        co_return CandidateTranscribeOutcome::failed();
    auto running = processRunner(*python, arguments, cancel);
    const Result<std::optional<QString>> ran = co_await std::move(running);
    if (!ran) {
        if (ran.error().as<QwenAsrProcessRunError>()) {
            TROVLOG_ERROR(Trovlog::session(), "QwenAsrService: process exhausted its remaining recognition budget");
            co_return CandidateTranscribeOutcome::timeout();
        }
        if (cancel.isCancelled()) {
            TROVLOG_INFO(Trovlog::session(), "QwenAsrService: cancelled after error");
            co_return CandidateTranscribeOutcome::failed();
        }
        TROVLOG_ERROR(Trovlog::session(), "QwenAsrService: process failed %s", ran.error().message(AppLanguage::en));
        co_return CandidateTranscribeOutcome::failed();
    }
    if (!*ran) {
        TROVLOG_INFO(Trovlog::session(), "QwenAsrService: cancelled");
        co_return CandidateTranscribeOutcome::failed();
    }
    if (cancel.isCancelled())
        co_return CandidateTranscribeOutcome::failed();
    std::optional<QString> raw;
    for (const QString& path : { outputs.base + QStringLiteral(".txt"), outputs.base }) {
        QFile file(path);
        if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly)) {
            raw = QString::fromUtf8(file.readAll());
            break;
        }
    }
    if (!raw) {
        TROVLOG_ERROR(Trovlog::session(), "QwenAsrService: no output txt");
        co_return CandidateTranscribeOutcome::failed();
    }
    QString text = *raw;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text = TextTrimming::trimmedWhitespacesAndNewlines(text);
    const QwenAsrProtocolText::Parsed parsed = QwenAsrProtocolText::parsingTransportArtifacts(text, language);
    const QString cleaned = TextTrimming::trimmedWhitespacesAndNewlines(parsed.text);
    if (cleaned.isEmpty())
        co_return CandidateTranscribeOutcome::empty();
    TROVLOG_INFO(Trovlog::session(), "QwenAsrService: ok chars=%ld model=%{public}s",
        static_cast<long>(cleaned.size()), QFileInfo(*model).fileName());
    RecognitionCandidate candidate;
    candidate.text = cleaned;
    candidate.detectedLanguageIdentifier = parsed.language;
    candidate.isFinal = true;
    co_return CandidateTranscribeOutcome::makeCandidate(std::move(candidate));
}

} // namespace velmora
