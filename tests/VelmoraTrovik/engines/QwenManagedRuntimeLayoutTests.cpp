/*
 * Holds the fixed facts of the managed runtime to literal values: folder paths, error texts, the
 * notice, the fingerprint and the pin table for each architecture. The tests call functions of the
 * runtime class and compare what they return, without starting a process or downloading anything.
 * The uv, Python and mlx-audio versions recur in several literals, so a version change has to be
 * carried through all of them together.
 */
#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/engines/qwen/QwenManagedRuntime.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

using Runtime = QwenManagedRuntime;
using RuntimeError = QwenRuntimeError;

} // namespace

TEST(QwenManagedRuntimeLayout, RootAndVersionFolderFollowTheOverride)
{
    EXPECT_EQ(Runtime::managedRuntimeRoot(QStringLiteral("/data/base")),
        QStringLiteral("/data/base/Velmora/runtime/qwen"));
    // The folder name carries the Python and mlx-audio versions, so changing either leads to a new
    // folder. The uv version is not in the name; it shows up only in the fingerprint.
    EXPECT_EQ(Runtime::managedVersionDirectory(QStringLiteral("/data/base")),
        QStringLiteral("/data/base/Velmora/runtime/qwen/v1-python3.12.13-mlx-audio0.4.6"));
    // This one takes the runtime root itself, so nothing is put between "/r" and the Python
    // folder.
    EXPECT_EQ(Runtime::pythonInstallDirectory(QStringLiteral("/r")), QStringLiteral("/r/python-3.12.13"));
}

TEST(QwenManagedRuntimeLayout, ErrorsCompareByCaseAndStatusAndSpeakThreeLanguages)
{
    EXPECT_EQ(RuntimeError::commandFailed(1), RuntimeError::commandFailed(1));
    EXPECT_NE(RuntimeError::commandFailed(1), RuntimeError::commandFailed(2));
    // The exit status counts for equality but is not part of the text shown to the user, so
    // statuses 1 and 2 read the same.
    EXPECT_EQ(RuntimeError::commandFailed(1).localizedMessage(AppLanguage::en),
        RuntimeError::commandFailed(2).localizedMessage(AppLanguage::en));
    EXPECT_EQ(
        RuntimeError::cancelled().localizedMessage(AppLanguage::en), QStringLiteral("Download cancelled"));
    EXPECT_EQ(RuntimeError::commitFailed().localizedMessage(AppLanguage::zhTW),
        QStringLiteral("Qwen 執行環境無法儲存，請檢查磁碟空間後重試"));
    const RuntimeError unsupported = RuntimeError::unsupportedPlatform();
    for (AppLanguage language : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en })
        EXPECT_TRUE(unsupported.localizedMessage(language).contains(QStringLiteral("Qwen")));
    EXPECT_FALSE(unsupported.localizedMessage(AppLanguage::en).contains(QStringLiteral("macOS")));

    // Wrapping must keep both views: the general cancelled flag and the exact runtime error, since
    // callers may test for either.
    const Error wrapped(RuntimeError::cancelled());
    EXPECT_TRUE(wrapped.isCancelled());
    EXPECT_TRUE(wrapped.is(RuntimeError::cancelled()));
}

TEST(QwenManagedRuntimeLayout, NoticeAndFingerprintHaveTheirExactShape)
{
    const QString& notice = Runtime::thirdPartyNotice();
    EXPECT_TRUE(notice.startsWith(QStringLiteral("Velmora managed Qwen runtime\n\n")));
    EXPECT_TRUE(notice.endsWith(QStringLiteral("each installed *.dist-info directory.")));
    // The newlines on both sides make this match a whole line, not a part of a longer one.
    EXPECT_TRUE(notice.contains(QStringLiteral("\nuv 0.10.8 — Apache-2.0 OR MIT\n")));
    // Splitting gives one piece more than there are newlines. The notice ends without one, so 22
    // pieces means 22 lines.
    EXPECT_EQ(notice.split(QLatin1Char('\n')).size(), 22);

    const QString fingerprint
        = Runtime::runtimeFingerprint({ QStringLiteral("a==1"), QStringLiteral("b==2") });
    // These are the bytes expected in the marker file: four header lines, then one line per
    // package in the order given, each ended by a newline.
    EXPECT_EQ(fingerprint.toUtf8(),
        QByteArray("format=1\nuv=0.10.8\npython=3.12.13\nmlx-audio=0.4.6\na==1\nb==2\n"));
    EXPECT_EQ(Runtime::pinnedPackages().size(), 40);
    // 40 packages plus the 4 header lines give 44 newlines, so adding or dropping a package
    // changes both numbers.
    EXPECT_EQ(Runtime::runtimeFingerprint().count(QLatin1Char('\n')), 44);
}

TEST(QwenManagedRuntimeLayout, PinTableIsKeyedByArchitectureAndReportsItsGaps)
{
    ASSERT_TRUE(Runtime::pinsFor(QStringLiteral("x86_64")));
    ASSERT_TRUE(Runtime::pinsFor(QStringLiteral("aarch64")));
    // aarch64 is accepted as another name, but the entry it finds calls itself arm64.
    EXPECT_EQ(Runtime::pinsFor(QStringLiteral("aarch64"))->architecture, QStringLiteral("arm64"));
    // An unknown architecture gives an empty optional, not an entry with gaps.
    EXPECT_FALSE(Runtime::pinsFor(QStringLiteral("riscv64")));

    const QString digest(64, QLatin1Char('a'));
    Runtime::PlatformPins pins { QStringLiteral("x86_64"),
        { { QStringLiteral("astral"), QStringLiteral("https://example.invalid/uv.tar.gz"), digest,
            Runtime::BootstrapCandidate::ArchiveFormat::tarGz, false } },
        digest, { { QStringLiteral("a==1"), digest } } };
    EXPECT_TRUE(pins.isComplete());
    // An empty digest is reported with the requirement it belongs to: b==2 becomes "wheel sha256
    // (b==2)", while a==1 has its digest and is not listed.
    pins.wheels.append({ QStringLiteral("b==2"), QString() });
    EXPECT_EQ(pins.missingPins(), QStringList { QStringLiteral("wheel sha256 (b==2)") });
    pins.bootstrapCandidates.clear();
    EXPECT_FALSE(pins.isComplete());
}

TEST(QwenManagedRuntimeLayout, ShippedPinsAreWholeForX86AndNameArmsGaps)
{
    // Stricter than missingPins(): the text must be exactly 64 lower-case hex digits, so a cut-off
    // or upper-case digest fails here.
    const auto isDigest = [](const QString& text) {
        static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
        return hex.match(text).hasMatch();
    };
    const std::optional<Runtime::PlatformPins> x86 = Runtime::pinsFor(QStringLiteral("x86_64"));
    ASSERT_TRUE(x86);
    EXPECT_EQ(x86->missingPins(), QStringList());
    EXPECT_TRUE(isDigest(x86->uvBinarySHA256));
    for (const Runtime::PinnedWheel& wheel : x86->wheels)
        EXPECT_TRUE(isDigest(wheel.sha256)) << qPrintable(wheel.requirement);
    // filter() matches parts of strings, so the size of 1 also rules out a second entry for the
    // same package.
    EXPECT_EQ(Runtime::pinnedPackages(*x86).filter(QStringLiteral("mlx-cpu==0.32.0")).size(), 1);
    EXPECT_TRUE(Runtime::pinnedPackages(*x86).filter(QStringLiteral("mlx-metal")).isEmpty());

    // The release archive first, then one wheel on two mirrors under the
    // index's own path, with one digest.
    const QList<Runtime::BootstrapCandidate>& uv = x86->bootstrapCandidates;
    // Fatal on purpose, because the lines below index the list up to 2.
    ASSERT_EQ(uv.size(), 3);
    EXPECT_EQ(uv[0].sourceLabel, QStringLiteral("astral"));
    EXPECT_TRUE(uv[0].url.endsWith(QStringLiteral("/0.10.8/uv-x86_64-unknown-linux-gnu.tar.gz")));
    EXPECT_EQ(uv[0].format, Runtime::BootstrapCandidate::ArchiveFormat::tarGz);
    // Both mirrors serve the file under the same path, so only the prefix differs between the two
    // URLs. A new uv version needs a new path here as well as a new digest.
    const QString wheelPath
        = QStringLiteral("/packages/20/74/652129a25145732482bb0020602507f52d9a5ca0e1a40ddd6deb27402333/"
                         "uv-0.10.8-py3-none-manylinux_2_17_x86_64.manylinux2014_x86_64.whl");
    EXPECT_EQ(uv[1].url, QStringLiteral("https://pypi.tuna.tsinghua.edu.cn") + wheelPath);
    EXPECT_EQ(uv[2].url, QStringLiteral("https://mirrors.aliyun.com/pypi") + wheelPath);
    // The same wheel must have the same digest wherever it comes from, while the release archive
    // is a different file with its own.
    EXPECT_EQ(uv[1].archiveSHA256, uv[2].archiveSHA256);
    EXPECT_NE(uv[0].archiveSHA256, uv[1].archiveSHA256);
    EXPECT_FALSE(uv[1].bypassProxy);
    EXPECT_TRUE(uv[2].bypassProxy);
    for (const Runtime::BootstrapCandidate& candidate : uv)
        EXPECT_TRUE(isDigest(candidate.archiveSHA256)) << qPrintable(candidate.sourceLabel);

    const std::optional<Runtime::PlatformPins> arm = Runtime::pinsFor(QStringLiteral("arm64"));
    ASSERT_TRUE(arm);
    // The order is part of the check: gaps in the uv sources come before gaps in the wheels.
    EXPECT_EQ(arm->missingPins(),
        (QStringList { QStringLiteral("uv archive sha256 (astral)"),
            QStringLiteral("wheel sha256 (miniaudio==1.71)") }));
    // Both architectures ask for the same requirements in the same order. The gaps concern
    // digests, not the choice of packages.
    EXPECT_EQ(Runtime::pinnedPackages(*arm), Runtime::pinnedPackages(*x86));
}
