/*
 * Describes what the managed Qwen runtime consists of on Linux and where it lives on disk; nothing
 * here downloads or installs. One table of package requirements, with a digest column per
 * architecture, feeds the per-platform pins, and these add the sources and digests of the uv
 * executable. A lookup by CPU architecture picks the pins, and missingPins lists what an entry
 * lacks. The directory names and the fingerprint text are built from the same version constants,
 * so a version change shows up in both. The error functions at the centre turn a failure kind into
 * a domain, a code and a message.
 */
#include "VelmoraTrovik/engines/qwen/QwenManagedRuntime.h"

#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraTrovik/engines/EngineTexts.h"

#include <QDir>
#include <QSysInfo>

namespace velmora {

namespace {

// cleanPath folds doubled slashes and dot segments, so a root with a trailing slash gives the same
// path as one without. An empty root would yield a path starting at "/", which is why
// managedRuntimeRoot replaces an empty base first.
QString joined(const QString& root, const QString& relative)
{
    return QDir::cleanPath(root + QLatin1Char('/') + relative);
}

// One package of the runtime: its requirement and the SHA-256 that PyPI
// publishes for the wheel a CPython 3.12 on glibc picks, per architecture.
// The Linux builds of MLX run on the CPU package where the Apple builds use
// the Metal one. miniaudio 1.71 has no Linux wheel for arm64.
struct WheelPin {
    // Written as name==version; this exact text is also what the fingerprint records.
    QString requirement;
    QString x86_64;
    // An empty digest stands for an architecture without a pinned wheel, and missingPins reports
    // it. A wheel that serves both architectures repeats the same digest in both columns.
    QString arm64;
};

// The order of the rows matters: it carries through wheelsFor and pinnedPackages into the
// fingerprint, so moving a row changes the fingerprint even when no version changes. When a
// version is raised, both digests in its row have to be replaced with it.
const QList<WheelPin>& wheelPins()
{
    // Built once on first use and then shared, which also lets pinTable use it without depending
    // on the order in which globals are initialised.
    static const QList<WheelPin> pins {
        { QStringLiteral("annotated-doc==0.0.5"),
            QStringLiteral("117bac03a25ede5df5440e855b32d556049ca169ead221505badf432fed4b101"),
            QStringLiteral("117bac03a25ede5df5440e855b32d556049ca169ead221505badf432fed4b101") },
        { QStringLiteral("anyio==4.14.2"),
            QStringLiteral("9f505dda5ac9f0c8309b5e8bd445a8c2bf7246f3ce950121e45ea15bc41d1494"),
            QStringLiteral("9f505dda5ac9f0c8309b5e8bd445a8c2bf7246f3ce950121e45ea15bc41d1494") },
        { QStringLiteral("certifi==2026.7.22"),
            QStringLiteral("62f22742b58a1a33014a2b6b706588a8d7e2a88ae7bd1a6ebe8c992928483775"),
            QStringLiteral("62f22742b58a1a33014a2b6b706588a8d7e2a88ae7bd1a6ebe8c992928483775") },
        { QStringLiteral("cffi==2.1.0"),
            QStringLiteral("1e9f50d192a3e525b15a75ab5114e442d83d657b7ec29182a991bc9a88fd3a66"),
            QStringLiteral("b6422532152adf4e59b110cb2808cee7a033800952f5c036b4af047ee43199e7") },
        { QStringLiteral("click==8.4.2"),
            QStringLiteral("e6f9f66136c816745b9d65817da91d61d957fb16e02e4dcd0552553c5a197b76"),
            QStringLiteral("e6f9f66136c816745b9d65817da91d61d957fb16e02e4dcd0552553c5a197b76") },
        { QStringLiteral("filelock==3.32.2"),
            QStringLiteral("87dd94cf281e586d135fa51132b8e3d9a598b316e90377a288663c9321036c82"),
            QStringLiteral("87dd94cf281e586d135fa51132b8e3d9a598b316e90377a288663c9321036c82") },
        { QStringLiteral("fsspec==2026.7.0"),
            QStringLiteral("b57ddbafedfaef7018c1ecab32aa200a9d7ca26b77965f64e48b70061249d279"),
            QStringLiteral("b57ddbafedfaef7018c1ecab32aa200a9d7ca26b77965f64e48b70061249d279") },
        { QStringLiteral("h11==0.16.0"),
            QStringLiteral("63cf8bbe7522de3bf65932fda1d9c2772064ffb3dae62d55932da54b31cb6c86"),
            QStringLiteral("63cf8bbe7522de3bf65932fda1d9c2772064ffb3dae62d55932da54b31cb6c86") },
        { QStringLiteral("hf-xet==1.5.2"),
            QStringLiteral("db78c39c83d6279daddc98e2238f373ab8980685556d42472b4ec51abcf03e8c"),
            QStringLiteral("7db73c810500c54c6760be8c39d4b2e476974de85424c50063efc22fdda13025") },
        { QStringLiteral("httpcore==1.0.9"),
            QStringLiteral("2d400746a40668fc9dec9810239072b40b4484b640a8c38fd654a024c7a1bf55"),
            QStringLiteral("2d400746a40668fc9dec9810239072b40b4484b640a8c38fd654a024c7a1bf55") },
        { QStringLiteral("httpx==0.28.1"),
            QStringLiteral("d909fcccc110f8c7faf814ca82a9a4d816bc5a6dbfea25d6591d6985b8ba59ad"),
            QStringLiteral("d909fcccc110f8c7faf814ca82a9a4d816bc5a6dbfea25d6591d6985b8ba59ad") },
        { QStringLiteral("huggingface-hub==1.25.1"),
            QStringLiteral("004d4e70350517e24c68a7dbb7dc5e40b2b6aefef8f94bf7a85f6f9835102ea5"),
            QStringLiteral("004d4e70350517e24c68a7dbb7dc5e40b2b6aefef8f94bf7a85f6f9835102ea5") },
        { QStringLiteral("idna==3.18"),
            QStringLiteral("7f952cbe720b688055e3f87de14f5c3e5fdaa8bc3928985c4077ca689de849a2"),
            QStringLiteral("7f952cbe720b688055e3f87de14f5c3e5fdaa8bc3928985c4077ca689de849a2") },
        { QStringLiteral("jinja2==3.1.6"),
            QStringLiteral("85ece4451f492d0c13c5dd7c13a64681a86afae63a5f347908daf103ce6d2f67"),
            QStringLiteral("85ece4451f492d0c13c5dd7c13a64681a86afae63a5f347908daf103ce6d2f67") },
        { QStringLiteral("markdown-it-py==4.2.0"),
            QStringLiteral("9f7ebbcd14fe59494226453aed97c1070d83f8d24b6fc3a3bcf9a38092641c4a"),
            QStringLiteral("9f7ebbcd14fe59494226453aed97c1070d83f8d24b6fc3a3bcf9a38092641c4a") },
        { QStringLiteral("markupsafe==3.0.3"),
            QStringLiteral("d6dd0be5b5b189d31db7cda48b91d7e0a9795f31430b7f271219ab30f1d3ac9d"),
            QStringLiteral("3a7e8ae81ae39e62a41ec302f972ba6ae23a5c5396c8e60113e9066ef893da0d") },
        { QStringLiteral("mdurl==0.1.2"),
            QStringLiteral("84008a41e51615a49fc9966191ff91509e3c40b939176e643fd50a5c2196b8f8"),
            QStringLiteral("84008a41e51615a49fc9966191ff91509e3c40b939176e643fd50a5c2196b8f8") },
        { QStringLiteral("miniaudio==1.71"),
            QStringLiteral("19be6f0a1e601c2237433e579734cfaf6469191b224c20c9e5f73c32ef9ee2b9"), QString() },
        { QStringLiteral("mlx==0.32.0"),
            QStringLiteral("78804098c9f64978b6048ffdfd78689b9e06efa2a530c541d0bd73ce44d2f589"),
            QStringLiteral("50bc29bfaf31dff5138a472b56963bd6ece0fa67800c6c382745aaa41126d01f") },
        { QStringLiteral("mlx-audio==0.4.6"),
            QStringLiteral("cd9c3958d50bf3f30fc78d64fc1b638f84961a6aadb0731582a5c16efe7bb7e5"),
            QStringLiteral("cd9c3958d50bf3f30fc78d64fc1b638f84961a6aadb0731582a5c16efe7bb7e5") },
        { QStringLiteral("mlx-lm==0.31.3"),
            QStringLiteral("758cfddf1180053b7613db76fad3d246a331a2a905808e1164a275621fc983b8"),
            QStringLiteral("758cfddf1180053b7613db76fad3d246a331a2a905808e1164a275621fc983b8") },
        { QStringLiteral("mlx-cpu==0.32.0"),
            QStringLiteral("d5052fa8e1cbc135cc4b6fc09745f9a57a2cbd1b4def17449e965ef263239d75"),
            QStringLiteral("b23f19d34073445b32a724358ba21bfb114a84021c9507be700479a191a9ae08") },
        { QStringLiteral("numpy==2.5.1"),
            QStringLiteral("59fda5e192b570217ec2580c96f00e9a7e12ef6866a900eb089b62c1a32545ca"),
            QStringLiteral("61ac47e772e6b8ea489e1d2f441a34c5c3ac17327e7ce294cbdf535795ad4e75") },
        { QStringLiteral("packaging==26.2"),
            QStringLiteral("5fc45236b9446107ff2415ce77c807cee2862cb6fac22b8a73826d0693b0980e"),
            QStringLiteral("5fc45236b9446107ff2415ce77c807cee2862cb6fac22b8a73826d0693b0980e") },
        { QStringLiteral("protobuf==7.35.1"),
            QStringLiteral("74758715c53d7158fb76caf4f0cfdacc5329a4b1bb994f865d6cf302d413a1c4"),
            QStringLiteral("11d6b0ec246892d85215b0a13ca6e0233cf5284b68f0ac02646427f4ff88a799") },
        { QStringLiteral("pycparser==3.0"),
            QStringLiteral("b727414169a36b7d524c1c3e31839a521725078d7b2ff038656844266160a992"),
            QStringLiteral("b727414169a36b7d524c1c3e31839a521725078d7b2ff038656844266160a992") },
        { QStringLiteral("pygments==2.20.0"),
            QStringLiteral("81a9e26dd42fd28a23a2d169d86d7ac03b46e2f8b59ed4698fb4785f946d0176"),
            QStringLiteral("81a9e26dd42fd28a23a2d169d86d7ac03b46e2f8b59ed4698fb4785f946d0176") },
        { QStringLiteral("pyyaml==6.0.3"),
            QStringLiteral("ba1cc08a7ccde2d2ec775841541641e4548226580ab850948cbfda66a1befcdc"),
            QStringLiteral("9149cad251584d5fb4981be1ecde53a1ca46c891a79788c0df828d2f166bda28") },
        { QStringLiteral("regex==2026.7.19"),
            QStringLiteral("9dce8ec9695f531a1b8a6f314fd4b393adcccf2ea861db480cdf97a301d01a68"),
            QStringLiteral("93db40c8de0815baab96a06e08a984bac71f989d13bab789e382158c5d426797") },
        { QStringLiteral("rich==15.0.0"),
            QStringLiteral("33bd4ef74232fb73fe9279a257718407f169c09b78a87ad3d296f548e27de0bb"),
            QStringLiteral("33bd4ef74232fb73fe9279a257718407f169c09b78a87ad3d296f548e27de0bb") },
        { QStringLiteral("safetensors==0.8.0"),
            QStringLiteral("fd6f3f93c9a0a7cc2788ee63fb763353d4bd2e89b0751bc78fcf7dda00bea774"),
            QStringLiteral("7a46e5ff292c356d6991e60942ba7f79817682d3a2cef0702136448cb9c4d235") },
        { QStringLiteral("scipy==1.18.0"),
            QStringLiteral("1f55797419e16e7f30cf88ffb3113ce0467f00cfe3f70d5c281730b21769bfc2"),
            QStringLiteral("52a96e21517c7292375c0e27dd796a811f03fcea5fd4d108fdfea8145dcf17ab") },
        { QStringLiteral("sentencepiece==0.2.2"),
            QStringLiteral("c8a168b040bc61681293f79a949b5d911c8e25086f4260285b8d97ab5f1195da"),
            QStringLiteral("cbce24284f51f71d10a42b7b9c964dcb9048b28f1c8e5db40bcbcb6f428cba6a") },
        { QStringLiteral("shellingham==1.5.4"),
            QStringLiteral("7ecfff8f2fd72616f7481040475a65b2bf8af90a56c89140852d1120324e8686"),
            QStringLiteral("7ecfff8f2fd72616f7481040475a65b2bf8af90a56c89140852d1120324e8686") },
        { QStringLiteral("sounddevice==0.5.5"),
            QStringLiteral("30ff99f6c107f49d25ad16a45cacd8d91c25a1bcdd3e81a206b921a3a6405b1f"),
            QStringLiteral("30ff99f6c107f49d25ad16a45cacd8d91c25a1bcdd3e81a206b921a3a6405b1f") },
        { QStringLiteral("tokenizers==0.22.2"),
            QStringLiteral("369cc9fc8cc10cb24143873a0d95438bb8ee257bb80c71989e3ee290e8d72c67"),
            QStringLiteral("2249487018adec45d6e3554c71d46eb39fa8ea67156c640f7513eb26f318cec7") },
        { QStringLiteral("tqdm==4.70.0"),
            QStringLiteral("7f585706bfddbdebf89daac705b2dfcc16890130727d3197ca62c732b4310953"),
            QStringLiteral("7f585706bfddbdebf89daac705b2dfcc16890130727d3197ca62c732b4310953") },
        { QStringLiteral("transformers==5.12.1"),
            QStringLiteral("2a5e109d2021265df7098ffbb738295acaf5ad256f12cbc586db2ea4dcbb1a8a"),
            QStringLiteral("2a5e109d2021265df7098ffbb738295acaf5ad256f12cbc586db2ea4dcbb1a8a") },
        { QStringLiteral("typer==0.27.0"),
            QStringLiteral("6f4b27631e47f077871b7dc30e933ec0131c1390fbe0e387ea5574b5bac9ccf1"),
            QStringLiteral("6f4b27631e47f077871b7dc30e933ec0131c1390fbe0e387ea5574b5bac9ccf1") },
        { QStringLiteral("typing-extensions==4.16.0"),
            QStringLiteral("481caa481374e813c1b176ada14e97f1f67a4539ce9cfeb3f350d78d6370c2e8"),
            QStringLiteral("481caa481374e813c1b176ada14e97f1f67a4539ce9cfeb3f350d78d6370c2e8") },
    };
    return pins;
}

// Lists the requirements without digests, for a machine whose architecture has no entry in the pin
// table.
QStringList linuxRequirements()
{
    QStringList requirements;
    for (const WheelPin& pin : wheelPins())
        requirements.append(pin.requirement);
    return requirements;
}

// The pointer to member selects the digest column, so one loop serves both architectures. Rows
// with an empty digest are kept, which leaves the requirement list the same for each column and
// lets missingPins name the gap.
QList<QwenManagedRuntime::PinnedWheel> wheelsFor(QString WheelPin::* digest)
{
    QList<QwenManagedRuntime::PinnedWheel> wheels;
    for (const WheelPin& pin : wheelPins())
        wheels.append({ pin.requirement, pin.*digest });
    return wheels;
}

// uv's Linux build for one architecture: the release archive from the uv
// project's server, and the same release as a wheel from two PyPI mirrors,
// whose addresses hold the index's own hash path of that wheel. The digests
// are the ones the release and PyPI publish; the executable's is that of the
// uv inside the wheel.
struct UvPin {
    QString archiveTarget; // the release archive's target triple
    // May be empty, in which case missingPins names the candidate built from it.
    QString archiveSHA256;
    QString wheelPath; // "packages/<hash path>/<wheel>" on a PyPI mirror
    QString wheelSHA256;
};

// Builds three candidates from one pin: the release archive first, then the same wheel on two
// mirrors. The two wheel entries share path and digest, so a new wheel is entered once in the
// UvPin. The archive is a gzipped tar and the wheel a zip, hence the different formats.
QList<QwenManagedRuntime::BootstrapCandidate> uvCandidates(const UvPin& pin)
{
    using Candidate = QwenManagedRuntime::BootstrapCandidate;
    return {
        Candidate { QStringLiteral("astral"),
            QStringLiteral("https://releases.astral.sh/github/uv/releases/download/%1/uv-%2.tar.gz")
                .arg(QwenManagedRuntime::kUvVersion, pin.archiveTarget),
            pin.archiveSHA256, Candidate::ArchiveFormat::tarGz, false },
        Candidate { QStringLiteral("tuna-pypi"),
            QStringLiteral("https://pypi.tuna.tsinghua.edu.cn/") + pin.wheelPath, pin.wheelSHA256,
            Candidate::ArchiveFormat::zipWheel, false },
        Candidate { QStringLiteral("aliyun-pypi-direct"),
            QStringLiteral("https://mirrors.aliyun.com/pypi/") + pin.wheelPath, pin.wheelSHA256,
            Candidate::ArchiveFormat::zipWheel, true },
    };
}

// The wheel path and both digests are tied to one uv release and spell out its version, while the
// archive address takes its version from kUvVersion. Changing that constant therefore means
// replacing the values here, those in uvArm64 and the executable digests in pinTable together.
UvPin uvX86_64()
{
    return {
        QStringLiteral("x86_64-unknown-linux-gnu"),
        QStringLiteral("f0c566b55683395a62fefb9261a060fa09824914b5682c3b9629fa154762ae2f"),
        QStringLiteral("packages/20/74/652129a25145732482bb0020602507f52d9a5ca0e1a40ddd6deb27402333/"
                       "uv-0.10.8-py3-none-manylinux_2_17_x86_64.manylinux2014_x86_64.whl"),
        QStringLiteral("11dc790f732dc5fee61f0f6bd998fc2e9c200df1082245604ac091c32c23a523"),
    };
}
// The arm64 wheel carries uv's static musl build, so the release archive
// that matches its executable is the musl one, whose digest is not taken yet.
UvPin uvArm64()
{
    // The empty second value is the archive digest; the wheel digest below is filled in, so the
    // two mirror candidates are complete.
    return {
        QStringLiteral("aarch64-unknown-linux-musl"),
        QString(),
        QStringLiteral(
            "packages/c5/72/6e98e0f8b3fe80cb881c36492dca6d932fbb05f956dfdccbdb8ebe4ceff4/"
            "uv-0.10.8-py3-none-manylinux_2_17_aarch64.manylinux2014_aarch64.musllinux_1_1_aarch64.whl"),
        QStringLiteral("57a24e15fd9dd4a36bcec2ccbe4b26d2a172c109e954a8940f5e8a8b965dae74"),
    };
}

} // namespace

// Each kind maps to one text in the requested language, and the switch has no default so that a
// compiler can warn when a new kind is left out.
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
    // A value outside the enumeration gives an empty message.
    return {};
}

// The parameter is unnamed because only its type matters: it selects this overload among those for
// other error types. The domain is the same for each kind.
QString errorDomain(const QwenRuntimeError&)
{
    return QStringLiteral("Velmora.QwenManagedRuntime.RuntimeError");
}

// The code is the enumerator's numeric value, so inserting or reordering kinds changes the codes
// of those after them.
int errorCode(const QwenRuntimeError& error)
{
    return int(error.kind);
}

QString errorMessage(const QwenRuntimeError& error, AppLanguage language)
{
    return error.localizedMessage(language);
}

// Lets a caller tell a cancelled operation from a real failure without comparing message texts,
// which depend on the language.
bool errorIsCancellation(const QwenRuntimeError& error)
{
    return error.kind == QwenRuntimeError::Kind::cancelled;
}

// An empty result means that no gap was found. The checks look at presence and length only and do
// not compare a digest with any file. For the arm64 entry the list includes "uv archive sha256
// (astral)" and "wheel sha256 (miniaudio==1.71)", because those two digests are empty.
QStringList QwenManagedRuntime::PlatformPins::missingPins() const
{
    QStringList missing;
    for (const BootstrapCandidate& candidate : bootstrapCandidates) {
        if (candidate.url.isEmpty())
            missing.append(QStringLiteral("uv url (%1)").arg(candidate.sourceLabel));
        // A SHA-256 written in hexadecimal has 64 digits, so this catches an empty digest as well
        // as a truncated one.
        if (candidate.archiveSHA256.size() != 64)
            missing.append(QStringLiteral("uv archive sha256 (%1)").arg(candidate.sourceLabel));
    }
    // The loop above says nothing when there are no candidates, so that case needs its own entry.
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

// The architecture names here are the keys that pinsFor compares with, so a new entry must use the
// spelling left after its aarch64 mapping. The digest after the candidates is that of the uv
// executable itself, not of the archive or wheel that contains it.
const QList<QwenManagedRuntime::PlatformPins>& QwenManagedRuntime::pinTable()
{
    static const QList<PlatformPins> table {
        PlatformPins { QStringLiteral("x86_64"), uvCandidates(uvX86_64()),
            QStringLiteral("be1df219772b0ae668a327e5c5f7950adf34bb528bd9fabf7810f10fa666e93a"),
            wheelsFor(&WheelPin::x86_64) },
        PlatformPins { QStringLiteral("arm64"), uvCandidates(uvArm64()),
            QStringLiteral("80960d9e9370f700a847b8d2f9914fecbcfb443c53b80ef86cd87c4aa8f878ed"),
            wheelsFor(&WheelPin::arm64) },
    };
    return table;
}

// Returns a copy of the first entry whose name matches exactly, or nothing for an unknown
// architecture. The table is a parameter, so the lookup also works on a list other than the
// built-in one.
std::optional<QwenManagedRuntime::PlatformPins> QwenManagedRuntime::pinsFor(
    const QString& cpuArchitecture, const QList<PlatformPins>& table)
{
    // 64-bit ARM goes by two names; "aarch64" is mapped to the table's "arm64", and other names
    // pass unchanged.
    const QString architecture
        = cpuArchitecture == QLatin1String("aarch64") ? QStringLiteral("arm64") : cpuArchitecture;
    for (const PlatformPins& pins : table) {
        if (pins.architecture == architecture)
            return pins;
    }
    return std::nullopt;
}

// Qt reports the CPU of the running machine, which can differ from the architecture the program
// was built for.
QString QwenManagedRuntime::currentCpuArchitecture()
{
    return QSysInfo::currentCpuArchitecture();
}

// Both table entries and the fallback draw on the same rows, so the requirement list is the same
// on each machine; only the digests differ by architecture.
QStringList QwenManagedRuntime::pinnedPackages()
{
    if (const std::optional<PlatformPins> pins = pinsFor(currentCpuArchitecture()))
        return pinnedPackages(*pins);
    return linuxRequirements();
}

// Drops the digests and keeps the order of the wheels.
QStringList QwenManagedRuntime::pinnedPackages(const PlatformPins& pins)
{
    QStringList packages;
    for (const PinnedWheel& wheel : pins.wheels)
        packages.append(wheel.requirement);
    return packages;
}

// The argument replaces the system's data folder as the base; the Velmora subfolders are added in
// either case. The system folders are looked up even when an argument is given, because value_or
// evaluates its fallback first.
QString QwenManagedRuntime::managedRuntimeRoot(const std::optional<QString>& applicationSupport)
{
    QString base = applicationSupport.value_or(AppFolderRoots::fromSystem().genericDataDir);
    // Covers an empty system folder and also an empty string passed by the caller. With the home
    // directory /home/user the result is /home/user/.local/share/Velmora/runtime/qwen.
    if (base.isEmpty())
        base = joined(QDir::homePath(), QStringLiteral(".local/share"));
    return joined(base, QStringLiteral("Velmora/runtime/qwen"));
}

// Only the layout, Python and mlx-audio versions enter the name. A change to uv or to another
// package keeps the directory and shows only in the fingerprint.
QString QwenManagedRuntime::versionDirectoryName()
{
    return QStringLiteral("v%1-python%2-mlx-audio%3")
        .arg(kLayoutVersion)
        .arg(kPythonVersion, kMlxAudioVersion);
}

// Versions sit side by side under the runtime root, so a runtime with a new name does not land in
// the directory of an older one.
QString QwenManagedRuntime::managedVersionDirectory(const std::optional<QString>& applicationSupport)
{
    return joined(managedRuntimeRoot(applicationSupport), versionDirectoryName());
}

// The name depends on the Python version alone, so under one root the path stays the same when the
// layout or mlx-audio version changes.
QString QwenManagedRuntime::pythonInstallDirectory(const QString& runtimeRoot)
{
    return joined(runtimeRoot, QStringLiteral("python-") + kPythonVersion);
}

// The version numbers come from the class constants and not from wheelPins, so raising MLX,
// mlx-audio or the Hugging Face Hub means changing both the constant and the table row. The text
// is built once, and the returned reference stays valid until the program shuts down.
const QString& QwenManagedRuntime::thirdPartyNotice()
{
    // Empty entries become blank lines in the joined text, and no line break follows the last
    // line.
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

// Describes the runtime this program would want on the current machine.
QString QwenManagedRuntime::runtimeFingerprint()
{
    return runtimeFingerprint(pinnedPackages());
}

// Produces readable text, not a hash: four key=value lines, then one requirement per line in the
// given order, such as numpy==2.5.1. Two results are equal only if the versions, the packages and
// their order all agree.
QString QwenManagedRuntime::runtimeFingerprint(const QStringList& packages)
{
    QStringList lines { QStringLiteral("format=%1").arg(kLayoutVersion), QStringLiteral("uv=") + kUvVersion,
        QStringLiteral("python=") + kPythonVersion, QStringLiteral("mlx-audio=") + kMlxAudioVersion };
    lines.append(packages);
    // The last line ends with a line break too, so a comparison with stored text must keep it.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace velmora
