#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/engines/qwen/QwenManagedRuntime.h"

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
    EXPECT_EQ(Runtime::managedVersionDirectory(QStringLiteral("/data/base")),
        QStringLiteral("/data/base/Velmora/runtime/qwen/v1-python3.12.13-mlx-audio0.4.6"));
    EXPECT_EQ(Runtime::pythonInstallDirectory(QStringLiteral("/r")), QStringLiteral("/r/python-3.12.13"));
}

TEST(QwenManagedRuntimeLayout, ErrorsCompareByCaseAndStatusAndSpeakThreeLanguages)
{
    EXPECT_EQ(RuntimeError::commandFailed(1), RuntimeError::commandFailed(1));
    EXPECT_NE(RuntimeError::commandFailed(1), RuntimeError::commandFailed(2));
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

    const Error wrapped(RuntimeError::cancelled());
    EXPECT_TRUE(wrapped.isCancelled());
    EXPECT_TRUE(wrapped.is(RuntimeError::cancelled()));
}

TEST(QwenManagedRuntimeLayout, NoticeAndFingerprintHaveTheirExactShape)
{
    const QString& notice = Runtime::thirdPartyNotice();
    EXPECT_TRUE(notice.startsWith(QStringLiteral("Velmora managed Qwen runtime\n\n")));
    EXPECT_TRUE(notice.endsWith(QStringLiteral("each installed *.dist-info directory.")));
    EXPECT_TRUE(notice.contains(QStringLiteral("\nuv 0.10.8 — Apache-2.0 OR MIT\n")));
    EXPECT_EQ(notice.split(QLatin1Char('\n')).size(), 22);

    const QString fingerprint
        = Runtime::runtimeFingerprint({ QStringLiteral("a==1"), QStringLiteral("b==2") });
    EXPECT_EQ(fingerprint.toUtf8(),
        QByteArray("format=1\nuv=0.10.8\npython=3.12.13\nmlx-audio=0.4.6\na==1\nb==2\n"));
    EXPECT_EQ(Runtime::pinnedPackages().size(), 40);
    EXPECT_EQ(Runtime::runtimeFingerprint().count(QLatin1Char('\n')), 44);
}

TEST(QwenManagedRuntimeLayout, PinTableIsKeyedByArchitectureAndReportsItsGaps)
{
    ASSERT_TRUE(Runtime::pinsFor(QStringLiteral("x86_64")));
    ASSERT_TRUE(Runtime::pinsFor(QStringLiteral("aarch64")));
    EXPECT_EQ(Runtime::pinsFor(QStringLiteral("aarch64"))->architecture, QStringLiteral("arm64"));
    EXPECT_FALSE(Runtime::pinsFor(QStringLiteral("riscv64")));

    const QString digest(64, QLatin1Char('a'));
    Runtime::PlatformPins pins { QStringLiteral("x86_64"),
        { { QStringLiteral("astral"), QStringLiteral("https://example.invalid/uv.tar.gz"), digest,
            Runtime::BootstrapCandidate::ArchiveFormat::tarGz, false } },
        digest, { { QStringLiteral("a==1"), digest } } };
    EXPECT_TRUE(pins.isComplete());
    pins.wheels.append({ QStringLiteral("b==2"), QString() });
    EXPECT_EQ(pins.missingPins(), QStringList { QStringLiteral("wheel sha256 (b==2)") });
    pins.bootstrapCandidates.clear();
    EXPECT_FALSE(pins.isComplete());
}
