/*
 * Runs the signing tool as a separate process and checks both what it refuses and what it prints.
 * Each test works in its own temporary folder, which holds a seed file and an archive. One test
 * passes the tool's JSON through the updater's own decoding, so the signing side and the reading
 * side are held to the same format. Refusals are judged by the exit code and, depending on the
 * case, by empty standard output or the error text.
 */
#include "SignedFeed.h"

#include "VelmoraBase/hash/Ed25519.h"
#include "VelmoraTrovik/updater/VelmoraReleaseUpdater.h"
#include "VelmoraTrovik/updater/VelmoraWebsiteRelease.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Has to stay a bare https site, since the tool is expected to refuse one with a path. The
// download address expected further down spells the host out, so change both together.
const QUrl kSite(QStringLiteral("https://releases.example.org"));

} // namespace

TEST(ReleaseSign, ASeedFileOthersMayReadIsRefusedAndNothingIsWritten)
{
    QTemporaryDir folder;
    const QString archive = QDir(folder.path()).filePath(QStringLiteral("release.tar.gz"));
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("archive");
    file.close();
    // The archive exists and the other arguments are valid, so only the seed's mode can cause the
    // refusal. 0601 gives others no read right, just execute, and is still expected to fail with
    // the same message.
    for (const int mode : { 0640, 0604, 0660, 0644, 0601 }) {
        const QString seed = test::writeSeedFile(folder.path(), test::releaseTestSeed(), mode);
        const test::ReleaseSignRun run = test::runReleaseSign({ QStringLiteral("--seed"), seed,
            QStringLiteral("--site"), kSite.toString(), QStringLiteral("--version"), QStringLiteral("1.0"),
            QStringLiteral("--build"), QStringLiteral("1"), archive });
        EXPECT_EQ(run.exitCode, 1) << QByteArray::number(mode, 8).constData();
        EXPECT_TRUE(run.output.isEmpty());
        EXPECT_TRUE(run.errors.contains("others may read it")) << run.errors.constData();
        // Printing the public key also reads the seed, so the same mode has to stop it too.
        const test::ReleaseSignRun key
            = test::runReleaseSign({ QStringLiteral("--seed"), seed, QStringLiteral("--public-key") });
        EXPECT_EQ(key.exitCode, 1);
        EXPECT_TRUE(key.output.isEmpty());
    }

    // Mode 0600 gets past the permission check, so the length of 31 bytes is what fails. The path
    // is the one used in the loop, and its last mode, 0601, still lets the owner rewrite it.
    const QString shortSeed = test::writeSeedFile(folder.path(), test::releaseTestSeed().left(31), 0600);
    const test::ReleaseSignRun run
        = test::runReleaseSign({ QStringLiteral("--seed"), shortSeed, QStringLiteral("--public-key") });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains("exactly 32 bytes")) << run.errors.constData();
}

TEST(ReleaseSign, TheRecordVerifiesWithTheSignersKeyOnlyAndDescribesTheArchive)
{
    QTemporaryDir folder;
    const QByteArray archive = "the bytes of the archive";
    const QJsonObject record = test::signedFeed(folder.path(), kSite, QStringLiteral("2.01.0"), 12, archive);
    // Decoding takes no key, so a decoded record says nothing yet about who signed it; the
    // signature is checked separately below.
    const std::optional<VelmoraWebsiteRelease> decoded
        = VelmoraWebsiteRelease::fromJson(QJsonDocument(record).toJson());
    ASSERT_TRUE(decoded);

    EXPECT_TRUE(Ed25519::verify(test::releaseTestPublicKey(), decoded->manifest, decoded->signature));
    const QByteArray otherKey = *Ed25519::publicKey(test::foreignTestSeed());
    EXPECT_FALSE(Ed25519::verify(otherKey, decoded->manifest, decoded->signature));

    const OperatingSystemVersion system = VelmoraReleaseUpdater::currentOSVersion();
    const std::optional<VelmoraInstallableRelease> release
        = decoded->installableRelease({ kSite, test::releaseTestPublicKey() }, system);
    ASSERT_TRUE(release);
    // The tool was given 2.01.0. Versions are compared and printed as numbers, so the leading zero
    // is gone from both the label and the download address.
    EXPECT_EQ(release->version.label(), QStringLiteral("2.1.0"));
    // The build travels beside the version here: 12 shows up in expectedBuild but not in the file
    // name of the address.
    EXPECT_EQ(release->expectedBuild, 12);
    EXPECT_EQ(release->size, archive.size());
    EXPECT_EQ(release->downloadURL,
        QUrl(QStringLiteral(
            "https://releases.example.org/velmora/releases/linux-%1/Velmora-2.1.0-linux-%1.tar.gz")
                 .arg(VelmoraReleaseSource::architecture())));
    // Same record, site and system as above; the foreign key alone must be enough to yield no
    // release.
    EXPECT_FALSE(decoded->installableRelease({ kSite, otherKey }, system));

    const std::optional<VelmoraReleaseManifest> manifest
        = VelmoraReleaseManifest::fromJson(decoded->manifest);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->appId, QStringLiteral("com.velmora.app"));
    EXPECT_EQ(manifest->arch, VelmoraReleaseSource::architecture());

    // The key the build takes is the one the tool prints.
    const QString seed = test::writeSeedFile(folder.path(), test::releaseTestSeed(), 0600);
    const test::ReleaseSignRun key
        = test::runReleaseSign({ QStringLiteral("--seed"), seed, QStringLiteral("--public-key") });
    EXPECT_EQ(key.exitCode, 0);
    EXPECT_EQ(key.output.trimmed(), test::releaseTestPublicKey().toHex());
}

TEST(ReleaseSign, BadArgumentsAreRefused)
{
    QTemporaryDir folder;
    const QString seed = test::writeSeedFile(folder.path(), test::releaseTestSeed(), 0600);
    const QString archive = QDir(folder.path()).filePath(QStringLiteral("release.tar.gz"));
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("archive");
    file.close();
    // Fixes a valid seed and varies the rest, so a refusal can be traced to the one argument a
    // case gets wrong.
    const auto run
        = [&](const QString& site, const QString& version, const QString& build, const QString& path) {
              return test::runReleaseSign({ QStringLiteral("--seed"), seed, QStringLiteral("--site"), site,
                  QStringLiteral("--version"), version, QStringLiteral("--build"), build, path });
          };
    struct Case {
        const char* name;
        test::ReleaseSignRun result;
    };
    // The tool runs while this array is being filled, once per entry, so all the results exist
    // before the first check.
    const Case cases[] = {
        { "a site with a path", run(QStringLiteral("https://example.org/velmora"), "1.0", "1", archive) },
        { "a site with another scheme", run(QStringLiteral("ftp://example.org"), "1.0", "1", archive) },
        { "a one-number version", run(kSite.toString(), "1", "1", archive) },
        { "a negative build", run(kSite.toString(), "1.0", "-1", archive) },
        { "a missing archive", run(kSite.toString(), "1.0", "1", archive + ".missing") },
    };
    for (const Case& c : cases) {
        EXPECT_NE(c.result.exitCode, 0) << c.name;
        EXPECT_TRUE(c.result.output.isEmpty()) << c.name;
    }
}
