#include "VelmoraTrovik/engines/qwen/QwenManagedRuntime.h"

#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraTrovik/engines/EngineTexts.h"

#include <QDir>
#include <QSysInfo>

namespace velmora {

namespace {

QString joined(const QString& root, const QString& relative)
{
    return QDir::cleanPath(root + QLatin1Char('/') + relative);
}

// The runtime's packages in install order. The Linux builds of MLX run on the
// CPU package where the Apple builds use the Metal one.
QStringList linuxRequirements()
{
    return {
        QStringLiteral("annotated-doc==0.0.5"),
        QStringLiteral("anyio==4.14.2"),
        QStringLiteral("certifi==2026.7.22"),
        QStringLiteral("cffi==2.1.0"),
        QStringLiteral("click==8.4.2"),
        QStringLiteral("filelock==3.32.2"),
        QStringLiteral("fsspec==2026.7.0"),
        QStringLiteral("h11==0.16.0"),
        QStringLiteral("hf-xet==1.5.2"),
        QStringLiteral("httpcore==1.0.9"),
        QStringLiteral("httpx==0.28.1"),
        QStringLiteral("huggingface-hub==1.25.1"),
        QStringLiteral("idna==3.18"),
        QStringLiteral("jinja2==3.1.6"),
        QStringLiteral("markdown-it-py==4.2.0"),
        QStringLiteral("markupsafe==3.0.3"),
        QStringLiteral("mdurl==0.1.2"),
        QStringLiteral("miniaudio==1.71"),
        QStringLiteral("mlx==0.32.0"),
        QStringLiteral("mlx-audio==0.4.6"),
        QStringLiteral("mlx-lm==0.31.3"),
        QStringLiteral("mlx-cpu==0.32.0"),
        QStringLiteral("numpy==2.5.1"),
        QStringLiteral("packaging==26.2"),
        QStringLiteral("protobuf==7.35.1"),
        QStringLiteral("pycparser==3.0"),
        QStringLiteral("pygments==2.20.0"),
        QStringLiteral("pyyaml==6.0.3"),
        QStringLiteral("regex==2026.7.19"),
        QStringLiteral("rich==15.0.0"),
        QStringLiteral("safetensors==0.8.0"),
        QStringLiteral("scipy==1.18.0"),
        QStringLiteral("sentencepiece==0.2.2"),
        QStringLiteral("shellingham==1.5.4"),
        QStringLiteral("sounddevice==0.5.5"),
        QStringLiteral("tokenizers==0.22.2"),
        QStringLiteral("tqdm==4.70.0"),
        QStringLiteral("transformers==5.12.1"),
        QStringLiteral("typer==0.27.0"),
        QStringLiteral("typing-extensions==4.16.0"),
    };
}

QList<QwenManagedRuntime::PinnedWheel> unpinnedWheels()
{
    QList<QwenManagedRuntime::PinnedWheel> wheels;
    for (const QString& requirement : linuxRequirements())
        wheels.append({ requirement, QString() });
    return wheels;
}

// uv's Linux GNU build for one architecture, from its release server, and
// the same release as a wheel from two PyPI mirrors. The wheel addresses hold
// the index's own hash path, which is taken together with the digests.
QList<QwenManagedRuntime::BootstrapCandidate> uvCandidates(const QString& target)
{
    using Candidate = QwenManagedRuntime::BootstrapCandidate;
    const QString version = QwenManagedRuntime::kUvVersion;
    return {
        Candidate { QStringLiteral("astral"),
            QStringLiteral("https://releases.astral.sh/github/uv/releases/download/%1/uv-%2.tar.gz")
                .arg(version, target),
            QString(), Candidate::ArchiveFormat::tarGz, false },
        Candidate {
            QStringLiteral("tuna-pypi"), QString(), QString(), Candidate::ArchiveFormat::zipWheel, false },
        Candidate { QStringLiteral("aliyun-pypi-direct"), QString(), QString(),
            Candidate::ArchiveFormat::zipWheel, true },
    };
}

} // namespace

QString QwenRuntimeError::localizedMessage(AppLanguage language) const
{
    switch (kind) {
    case Kind::commandFailed:
        return EngineTexts::qwenRuntimeInstallFailed(language);
    case Kind::unsupportedPlatform:
        return EngineTexts::qwenRuntimeUnsupportedPlatform(language);
    case Kind::downloadFailed:
        return EngineTexts::qwenRuntimeDownloadFailed(language);
    case Kind::checksumMismatch:
        return EngineTexts::qwenRuntimeVerificationFailed(language);
    case Kind::extractionFailed:
        return EngineTexts::qwenRuntimeExtractionFailed(language);
    case Kind::validationFailed:
        return EngineTexts::qwenRuntimeValidationFailed(language);
    case Kind::commitFailed:
        return EngineTexts::qwenRuntimeSaveFailed(language);
    case Kind::cancelled:
        return EngineTexts::downloadCancelled(language);
    }
    return {};
}

QString errorDomain(const QwenRuntimeError&)
{
    return QStringLiteral("Velmora.QwenManagedRuntime.RuntimeError");
}

int errorCode(const QwenRuntimeError& error)
{
    return int(error.kind);
}

QString errorMessage(const QwenRuntimeError& error, AppLanguage language)
{
    return error.localizedMessage(language);
}

bool errorIsCancellation(const QwenRuntimeError& error)
{
    return error.kind == QwenRuntimeError::Kind::cancelled;
}

QStringList QwenManagedRuntime::PlatformPins::missingPins() const
{
    QStringList missing;
    for (const BootstrapCandidate& candidate : bootstrapCandidates) {
        if (candidate.url.isEmpty())
            missing.append(QStringLiteral("uv url (%1)").arg(candidate.sourceLabel));
        if (candidate.archiveSHA256.size() != 64)
            missing.append(QStringLiteral("uv archive sha256 (%1)").arg(candidate.sourceLabel));
    }
    if (bootstrapCandidates.isEmpty())
        missing.append(QStringLiteral("uv sources"));
    if (uvBinarySHA256.size() != 64)
        missing.append(QStringLiteral("uv executable sha256"));
    for (const PinnedWheel& wheel : wheels) {
        if (wheel.sha256.size() != 64)
            missing.append(QStringLiteral("wheel sha256 (%1)").arg(wheel.requirement));
    }
    return missing;
}

const QList<QwenManagedRuntime::PlatformPins>& QwenManagedRuntime::pinTable()
{
    static const QList<PlatformPins> table {
        PlatformPins { QStringLiteral("x86_64"), uvCandidates(QStringLiteral("x86_64-unknown-linux-gnu")),
            QString(), unpinnedWheels() },
        PlatformPins { QStringLiteral("arm64"), uvCandidates(QStringLiteral("aarch64-unknown-linux-gnu")),
            QString(), unpinnedWheels() },
    };
    return table;
}

std::optional<QwenManagedRuntime::PlatformPins> QwenManagedRuntime::pinsFor(
    const QString& cpuArchitecture, const QList<PlatformPins>& table)
{
    const QString architecture
        = cpuArchitecture == QLatin1String("aarch64") ? QStringLiteral("arm64") : cpuArchitecture;
    for (const PlatformPins& pins : table) {
        if (pins.architecture == architecture)
            return pins;
    }
    return std::nullopt;
}

QString QwenManagedRuntime::currentCpuArchitecture()
{
    return QSysInfo::currentCpuArchitecture();
}

QStringList QwenManagedRuntime::pinnedPackages()
{
    if (const std::optional<PlatformPins> pins = pinsFor(currentCpuArchitecture()))
        return pinnedPackages(*pins);
    return linuxRequirements();
}

QStringList QwenManagedRuntime::pinnedPackages(const PlatformPins& pins)
{
    QStringList packages;
    for (const PinnedWheel& wheel : pins.wheels)
        packages.append(wheel.requirement);
    return packages;
}

QString QwenManagedRuntime::managedRuntimeRoot(const std::optional<QString>& applicationSupport)
{
    QString base = applicationSupport.value_or(AppFolderRoots::fromSystem().genericDataDir);
    if (base.isEmpty())
        base = joined(QDir::homePath(), QStringLiteral(".local/share"));
    return joined(base, QStringLiteral("Velmora/runtime/qwen"));
}

QString QwenManagedRuntime::versionDirectoryName()
{
    return QStringLiteral("v%1-python%2-mlx-audio%3")
        .arg(kLayoutVersion)
        .arg(kPythonVersion, kMlxAudioVersion);
}

QString QwenManagedRuntime::managedVersionDirectory(const std::optional<QString>& applicationSupport)
{
    return joined(managedRuntimeRoot(applicationSupport), versionDirectoryName());
}

QString QwenManagedRuntime::pythonInstallDirectory(const QString& runtimeRoot)
{
    return joined(runtimeRoot, QStringLiteral("python-") + kPythonVersion);
}

const QString& QwenManagedRuntime::thirdPartyNotice()
{
    static const QString text = QStringList{
        QStringLiteral("Velmora managed Qwen runtime"),
        QString(),
        QStringLiteral("This runtime is downloaded only after the user requests a Qwen model."),
        QString(),
        QStringLiteral("uv %1 — Apache-2.0 OR MIT").arg(kUvVersion),
        QStringLiteral("https://github.com/astral-sh/uv"),
        QString(),
        QStringLiteral("CPython %1 — Python Software Foundation License").arg(kPythonVersion),
        QStringLiteral("https://docs.python.org/3/license.html"),
        QString(),
        QStringLiteral("MLX / mlx-metal %1 — MIT").arg(kMlxVersion),
        QStringLiteral("https://github.com/ml-explore/mlx"),
        QString(),
        QStringLiteral("mlx-audio %1 — MIT").arg(kMlxAudioVersion),
        QStringLiteral("https://github.com/Blaizzy/mlx-audio"),
        QString(),
        QStringLiteral("Hugging Face Hub %1 — Apache-2.0").arg(kHuggingFaceHubVersion),
        QStringLiteral("https://github.com/huggingface/huggingface_hub"),
        QString(),
        QStringLiteral("Additional Python packages and exact versions are recorded in"),
        QStringLiteral(".velmora-runtime in this directory. Their license metadata remains in"),
        QStringLiteral("each installed *.dist-info directory."),
    }.join(QLatin1Char('\n'));
    return text;
}

QString QwenManagedRuntime::runtimeFingerprint()
{
    return runtimeFingerprint(pinnedPackages());
}

QString QwenManagedRuntime::runtimeFingerprint(const QStringList& packages)
{
    QStringList lines { QStringLiteral("format=%1").arg(kLayoutVersion), QStringLiteral("uv=") + kUvVersion,
        QStringLiteral("python=") + kPythonVersion, QStringLiteral("mlx-audio=") + kMlxAudioVersion };
    lines.append(packages);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace velmora
