#include "SignedFeed.h"

#include "support/FakeClock.h"
#include "support/LoopbackHttpServer.h"

#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/updater/VelmoraReleaseUpdater.h"
#include "VelmoraTrovik/updater/VelmoraWebsiteRelease.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

using namespace velmora;
using velmora::test::LoopbackHttpServer;
using velmora::test::RecordedRequest;
using velmora::test::ScriptedResponse;

namespace {

// The owner ids start at -1, so an entry whose header values were not copied cannot pass for one
// owned by root, which is 0. Empty bytes do not mean an empty file: directories and files of 64
// KiB or more leave them empty too.
struct PackedEntry {
    mode_t type = 0;
    int mode = 0;
    qint64 uid = -1;
    qint64 gid = -1;
    QByteArray bytes;
};

// Every entry of a .tar.gz by path; the contents of the small files only.
std::map<QString, PackedEntry> readPackage(const QString& path)
{
    std::map<QString, PackedEntry> entries;
    archive* a = archive_read_new();
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    // EXPECT and not ASSERT, since a fatal assertion needs a function that returns void. After a
    // failed open the first header read fails as well, so the caller gets an empty map.
    EXPECT_EQ(archive_read_open_filename(a, QFile::encodeName(path).constData(), 1 << 16), ARCHIVE_OK);
    archive_entry* entry = nullptr;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        PackedEntry packed { archive_entry_filetype(entry), int(archive_entry_perm(entry)),
            archive_entry_uid(entry), archive_entry_gid(entry), {} };
        // The buffer is sized from the header before the read. A file of 65,535 bytes is still
        // read, one of 65,536 is listed without its contents.
        if (packed.type == AE_IFREG && archive_entry_size(entry) < 64 * 1024) {
            packed.bytes.resize(qsizetype(archive_entry_size(entry)));
            archive_read_data(a, packed.bytes.data(), size_t(packed.bytes.size()));
        }
        // When a path occurs twice, the later entry replaces the earlier one, as it would on
        // extraction.
        entries[QString::fromUtf8(archive_entry_pathname(entry))] = packed;
    }
    archive_read_free(a);
    return entries;
}

std::string describe(const VelmoraUpdateFailure& failure)
{
    if (const auto* e = std::get_if<VelmoraUpdateError>(&failure))
        return "update error " + std::to_string(int(*e));
    if (const auto* h = std::get_if<HttpError>(&failure))
        return "http " + h->description.toStdString();
    // The last alternative is taken without a test, so std::get throws if the failure ever gains a
    // fourth kind.
    return "error " + std::get<Error>(failure).domain().toStdString();
}

// The release script packs this test build's own program, signs it with the
// test seed for a loopback site, and the updater takes the result.
TEST(MakeRelease, PacksTheBuiltTreeIntoOnePackageTheUpdaterDownloadsVerifiesAndStages)
{
#if defined(__SANITIZE_ADDRESS__)
    // The instrumented program packs to less than an eighth of its size,
    // which the updater refuses as an archive that swells; a release build
    // packs to about a fifth.
    GTEST_SKIP() << "a sanitizer build is not a tree the updater takes";
#endif
    QTemporaryDir root;
    LoopbackHttpServer server;
    const QString out = root.path() + "/out";
    const QString seed = test::writeSeedFile(root.path(), test::releaseTestSeed(), 0600);
    QProcess script;
    // With the channels merged, the readAll below also shows what the script wrote to its error
    // output.
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"),
        { QStringLiteral(VELMORA_SOURCE_DIR "/scripts/make-release.sh"), "--prebuilt",
            QStringLiteral(VELMORA_BUILD_DIR), "--seed", seed, "--site", server.baseUrl().toString(), "--build",
            "7", "--out", out });
    // No limit of its own: packing is slow on a loaded machine, and the
    // test's time-out bounds it.
    ASSERT_TRUE(script.waitForFinished(-1));
    // The wait above succeeds for a script that ended with an error, so the exit code is checked
    // separately.
    ASSERT_EQ(script.exitCode(), 0) << script.readAll().constData();

    const QString arch = VelmoraReleaseSource::architecture();
    const QString folder = out + "/velmora/releases/linux-" + arch;
    const QString version = QStringLiteral(VELMORA_CONFIGURED_VERSION);
    const QString package = folder + "/Velmora-" + version + "-linux-" + arch + ".tar.gz";
    ASSERT_TRUE(QFile::exists(package)) << package.toStdString();

    const std::map<QString, PackedEntry> entries = readPackage(package);
    for (const auto& [path, entry] : entries) {
        SCOPED_TRACE(path.toStdString());
        // The slash is part of the prefix, so a sibling such as "VelmoraOld/file" fails.
        EXPECT_TRUE(path == "Velmora/" || path.startsWith("Velmora/"));
        EXPECT_TRUE(entry.type == AE_IFREG || entry.type == AE_IFDIR);
        EXPECT_EQ(entry.uid, 0);
        EXPECT_EQ(entry.gid, 0);
    }
    ASSERT_TRUE(entries.contains("Velmora/bin/velmora"));
    EXPECT_EQ(entries.at("Velmora/bin/velmora").type, AE_IFREG);
    // All three execute bits are required: 0755 & 0111 gives 0111, while 0744 & 0111 gives 0100
    // and fails.
    EXPECT_EQ(entries.at("Velmora/bin/velmora").mode & 0111, 0111);
    EXPECT_TRUE(entries.contains("Velmora/share/applications/velmora.desktop"));
    EXPECT_TRUE(entries.contains("Velmora/share/icons/hicolor/scalable/apps/velmora.svg"));
    // The lexicon's licence notices go with every copy.
    const QString notices = "Velmora/share/doc/velmora/WordClassLexicon-NOTICES.txt";
    ASSERT_TRUE(entries.contains(notices));
    EXPECT_TRUE(entries.at(notices).bytes.contains("WordNet 3.0 Copyright 2006 by Princeton University"));
    EXPECT_TRUE(entries.at(notices).bytes.contains("Copyright: 2012-2017 Sun Junyi"));
    ASSERT_TRUE(entries.contains("Velmora/velmora-release.json"));
    const QJsonObject identity = QJsonDocument::fromJson(entries.at("Velmora/velmora-release.json").bytes).object();
    // The objects are compared whole, so an additional key fails as much as a missing one, and the
    // build has to be a number, not text.
    EXPECT_EQ(identity,
        (QJsonObject { { "appId", "com.velmora.app" }, { "version", version }, { "build", 7 }, { "arch", arch } }));

    // The feed record beside it, served with the package from the loopback site.
    QFile record(folder + "/latest.json");
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QByteArray recordBytes = record.readAll();
    const VelmoraReleaseSource source { server.baseUrl(), test::releaseTestPublicKey() };
    QFile packageFile(package);
    ASSERT_TRUE(packageFile.open(QIODevice::ReadOnly));
    const QByteArray packageBytes = packageFile.readAll();
    const auto decoded = VelmoraWebsiteRelease::fromJson(recordBytes);
    ASSERT_TRUE(decoded);
    // Judged for the system the test runs on, so the minimum system the script wrote must admit
    // this machine.
    const auto release = decoded->installableRelease(source, VelmoraReleaseUpdater::currentOSVersion());
    ASSERT_TRUE(release);
    EXPECT_EQ(release->expectedBuild, 7);
    // The handler sits at the path the accepted release names, and it holds its own copy of the
    // package bytes.
    server.setHandler("GET", release->downloadURL.path(), [packageBytes](const RecordedRequest&) {
        return ScriptedResponse::text(packageBytes, 200, "application/gzip");
    });

    // An older install of this build's kind, in a prefix of its own.
    const QString install = root.path() + "/prefix/Velmora";
    ASSERT_TRUE(QDir().mkpath(install + "/bin"));
    QFile current(install + "/velmora-release.json");
    ASSERT_TRUE(current.open(QIODevice::WriteOnly));
    current.write(QJsonDocument(QJsonObject { { "appId", "com.velmora.app" }, { "version", "0.0.1" },
                                    { "build", 1 }, { "arch", arch } })
                      .toJson());
    // Closing flushes the identity to disk; until then the updater could find an empty or partial
    // file.
    current.close();
    // Root is never admitted: as root the install belongs to another user.
    const uint userId = ::geteuid() == 0 ? 4242u : uint(::geteuid());
    if (::geteuid() == 0) {
        // The owner set here must be the same id the environment carries below. A group of -1
        // leaves the group as it is.
        for (const QString& path : { root.path() + "/prefix", install })
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid_t(userId), gid_t(-1)), 0);
    }

    const AppFolders folders(AppFolderRoots { root.path() + "/run", root.path() + "/tmp", root.path() + "/data",
        root.path() + "/config", root.path() + "/cache", root.path() + "/run", root.path() + "/home" });
    test::FakeClock clock;
    HttpClient http { clock };
    GateFileManager files([] { return AppLanguage::en; });
    VelmoraReleaseUpdater::Environment environment { &http, source, &folders, &clock, userId, {} };
    environment.files = &files;
    std::optional<std::expected<VelmoraPreparedUpdate, VelmoraUpdateFailure>> prepared;
    // The coroutine reads its captures from the lambda object, so the lambda is kept in a named
    // variable that outlives the wait.
    auto run = [&]() -> QCoro::Task<void> {
        prepared = co_await VelmoraReleaseUpdater::downloadAndPrepare(
            environment, *release, install, *VelmoraReleaseVersion::make(u"0.0.1", QStringView(u"1")));
    };
    QCoro::waitFor(run());
    ASSERT_TRUE(prepared.has_value());
    ASSERT_TRUE(*prepared) << describe(prepared->error());
    // The first star opens the optional, the second the expected; the two assertions above make
    // both valid.
    const VelmoraPreparedUpdate& staged = **prepared;
    EXPECT_EQ(staged.installedVersion.label(), version);
    EXPECT_EQ(staged.installedVersion.build(), 7);
    EXPECT_TRUE(QFile::exists(staged.stagedApp + "/share/applications/velmora.desktop"));
    // The reference points into prepared and not to the disk, so the staging path can still be
    // read after the folder is removed.
    VelmoraReleaseUpdater::cleanupPreparedUpdate(staged, files);
    EXPECT_FALSE(QFile::exists(staged.stagingDirectory));
}

} // namespace
