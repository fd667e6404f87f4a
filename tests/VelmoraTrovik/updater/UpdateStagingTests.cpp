/*
 * Drives the updater's download, verification, unpacking, hand-off and clean-up against a loopback
 * web server and a temporary folder tree. A test describes a package as a list of entries, packs
 * it in memory, has it signed and served as release 1.4.2 build 7, and runs the real download
 * coroutine on the Qt event loop. The fixture plays an installation of 1.4.1 build 6 and owns the
 * folders, clock, server and file gate the updater is given. After a refusal the tests look for
 * both the exact error and an empty work folder, so a package must be served before it is
 * prepared, and a prepared one cleaned up through its claim.
 */
#include "SignedFeed.h"
#include "UpdatePackageTestSupport.h"

#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/WaitUntil.h"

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
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::test::LoopbackHttpServer;
using velmora::test::RecordedRequest;
using velmora::test::ScriptedResponse;

namespace {

using test::fileBytes;
using test::identity;
using test::program;
using Prepared = std::expected<VelmoraPreparedUpdate, VelmoraUpdateFailure>;

// One entry of a package the test builds.
struct Entry {
    // The parameters are positional so that a tree reads as a table of brace lists; an entry given
    // just a path is an empty regular file with mode 0644.
    Entry(QString p, mode_t t = AE_IFREG, int m = 0644, QByteArray b = {}, QString l = {}, bool hard = false)
        : path(std::move(p)), type(t), mode(m), bytes(std::move(b)), link(std::move(l)), hardLink(hard)
    {
    }

    QString path;
    mode_t type = AE_IFREG;
    // Permission bits alone, the file type being kept in `type`; the special bits may be set too,
    // as in 04755.
    int mode = 0644;
    QByteArray bytes;
    QString link; // symbolic or hard link target
    // Decides which header field `link` goes into. A hard link keeps the type AE_IFREG and is told
    // from a plain file by this flag alone.
    bool hardLink = false;
};

// Packs the entries, in their order, into a gzip-compressed tar held in memory. Paths and links
// are written as given, so a test can produce entries that an ordinary tar tool would refuse or
// rewrite.
QByteArray tarGz(const std::vector<Entry>& entries)
{
    QByteArray out;
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    // Restricted pax writes plain tar headers and adds the extended ones just for entries that
    // need them.
    archive_write_set_format_pax_restricted(a);
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* data, const void* buffer, size_t length) -> la_ssize_t {
            static_cast<QByteArray*>(data)->append(static_cast<const char*>(buffer), qsizetype(length));
            // Reporting the whole length tells libarchive that the block was taken; zero or a
            // negative count would end the writing as an error.
            return la_ssize_t(length);
        },
        nullptr);
    for (const Entry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.toUtf8().constData());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, mode_t(e.mode));
        if (e.hardLink)
            archive_entry_set_hardlink(entry, e.link.toUtf8().constData());
        else if (!e.link.isEmpty())
            archive_entry_set_symlink(entry, e.link.toUtf8().constData());
        // A device entry carries a device number in its header in place of contents.
        if (e.type == AE_IFCHR)
            archive_entry_set_rdev(entry, makedev(1, 3));
        // The size in the header must agree with the data written below, so folders, links,
        // devices and fifos declare 0. The test for writing data repeats the same condition for
        // that reason.
        archive_entry_set_size(entry, e.type == AE_IFREG && !e.hardLink ? e.bytes.size() : 0);
        archive_write_header(a, entry);
        if (e.type == AE_IFREG && !e.hardLink)
            archive_write_data(a, e.bytes.constData(), size_t(e.bytes.size()));
        archive_entry_free(entry);
    }
    // Closing writes the end of the tar and flushes what gzip still holds into `out`, so the bytes
    // are complete from here on and not earlier.
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// The tree of a good release 1.4.2 build 7, with a real program of this machine.
std::vector<Entry> goodTree(QByteArray identityBytes = identity(QStringLiteral("1.4.2"), 7))
{
    // The order is relied on: the tests for bad packages change the program at index 2 and drop
    // the identity as the last entry. The share folders have no entries of their own, so unpacking
    // has to create the parents of the desktop file.
    return { { "Velmora", AE_IFDIR, 0755 }, { "Velmora/bin", AE_IFDIR, 0755 },
        { "Velmora/bin/velmora", AE_IFREG, 0755, fileBytes(program("exit_with_code")) },
        { "Velmora/share/applications/velmora.desktop", AE_IFREG, 0644, "[Desktop Entry]\n" },
        { "Velmora/velmora-release.json", AE_IFREG, 0644, identityBytes } };
}

// Puts whichever alternative the failure holds into words for an assertion message. The last line
// is reached when the first two did not match, which leaves Error.
QString errorName(const VelmoraUpdateFailure& failure)
{
    if (const auto* e = std::get_if<VelmoraUpdateError>(&failure))
        return QStringLiteral("update error %1").arg(int(*e));
    if (const auto* h = std::get_if<HttpError>(&failure))
        return QStringLiteral("http %1 %2").arg(int(h->kind)).arg(h->description);
    return QStringLiteral("error ") + std::get<Error>(failure).domain();
}

// Also false for a result that succeeded and for a failure of another kind, so callers can use it
// without looking at the result first.
bool isUpdateError(const Prepared& result, VelmoraUpdateError expected)
{
    const auto* e = result ? nullptr : std::get_if<VelmoraUpdateError>(&result.error());
    return e && *e == expected;
}

// One installation, one web server and one work folder per test. All paths lie below `root`, so
// the updater is kept away from the account's real folders.
class UpdateStaging : public ::testing::Test {
protected:
    UpdateStaging()
        : folders(AppFolderRoots { root.path() + "/run", root.path() + "/tmp", root.path() + "/data",
            root.path() + "/config", root.path() + "/cache", root.path() + "/run", root.path() + "/home" })
    {
        // As root the install must belong to another user, since root is
        // never admitted; files made here are handed to that user.
        userId = ::geteuid() == 0 ? 4242u : uint(::geteuid());
        // The installed identity is 1.4.1 build 6, older than what serve() offers, so the
        // unchanged fixture is a place an update may go to. The prefix is handed over as well
        // because the updater also requires the parent folder to be writable for the user.
        prefix = root.path() + "/prefix";
        install = prefix + "/Velmora";
        QDir().mkpath(install + "/bin");
        writeFile(install + "/velmora-release.json", identity(QStringLiteral("1.4.1"), 6));
        own(prefix, userId);
        own(install, userId);
        site = server.baseUrl();
        source = VelmoraReleaseSource { site, test::releaseTestPublicKey() };
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        // Replaces the whole content, which lets a test rewrite the identity of the installation.
        // A failed ASSERT leaves this helper but not the calling test.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    static void own(const QString& path, uint uid)
    {
        // Without root's privileges nothing is changed: the files already belong to the account
        // running the test, which is then also `userId`. A group of -1 leaves the group as it is.
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid_t(uid), gid_t(-1)), 0);
        }
    }

    VelmoraReleaseUpdater::Environment environment()
    {
        // Built afresh on each call from the fixture's current fields, so a test that changes
        // `userId` beforehand affects the next run. It holds pointers into the fixture and must
        // not outlive it.
        VelmoraReleaseUpdater::Environment environment { &http, source, &folders, &clock, userId, QString() };
        environment.files = &files;
        return environment;
    }

    // The signed release of this package as the feed offers it, served at its path.
    VelmoraInstallableRelease serve(const QByteArray& package, QByteArray served = {})
    {
        // The record is signed over `package`, while `served` is what the server hands out; giving
        // both makes a download that differs from its announcement. The release comes from
        // decoding that record, as it would from a real feed, and is not filled in by hand.
        const QJsonObject record = test::signedFeed(signing.path(), site, QStringLiteral("1.4.2"), 7, package);
        const auto decoded = VelmoraWebsiteRelease::fromJson(QJsonDocument(record).toJson());
        EXPECT_TRUE(decoded);
        const auto release = decoded->installableRelease(source, VelmoraReleaseUpdater::currentOSVersion());
        EXPECT_TRUE(release);
        // The test is for null, not for empty: leaving the argument out serves the package itself,
        // whereas an empty but non-null array would be served as an empty body.
        const QByteArray body = served.isNull() ? package : served;
        server.setHandler("GET", release->downloadURL.path(),
            [body](const RecordedRequest&) { return ScriptedResponse::text(body, 200, "application/gzip"); });
        return *release;
    }

    // Runs one download and preparation to its end and returns the outcome. The version passed as
    // the running one is 1.4.1 build 6, equal to the identity the constructor wrote; a mismatch
    // would be refused as another build.
    Prepared prepare(const VelmoraInstallableRelease& release, CancellationToken cancel = {})
    {
        std::optional<Prepared> out;
        // The coroutine reaches its captures through the lambda object, not through a copy in its
        // own frame. `run` therefore has to be a named local that lives until the coroutine has
        // finished.
        auto run = [&]() -> QCoro::Task<void> {
            auto task = VelmoraReleaseUpdater::downloadAndPrepare(environment(), release, install,
                VelmoraReleaseVersion::make(u"1.4.1", QStringView(u"6")), cancel);
            out = co_await std::move(task);
        };
        // Spins an event loop until the coroutine is done, which also lets the client and the
        // server in this same process do their work. `out` is filled by then.
        QCoro::waitFor(run());
        return std::move(*out);
    }

    QStringList stagingFolders() const
    {
        // Lists what the updater has left in its work folder. An absent work folder gives an empty
        // list too, so an empty result means that nothing was left behind, whether or not the work
        // began.
        return QDir(folders.workFolderPath()).entryList({ "VelmoraUpdate-*" }, QDir::Dirs | QDir::Hidden);
    }

    // Declaration order matters: `folders` is built from `root`, and `http` from `clock`, so each
    // must come after what it uses. As the first member, `root` is also deleted last, after
    // everything that works inside it.
    QTemporaryDir root;
    QTemporaryDir signing;
    AppFolders folders;
    // The account the updater is told it runs for, which need not be the one running the test. A
    // value of 0 makes every location refused.
    uint userId = 0;
    QString prefix;
    QString install;
    LoopbackHttpServer server;
    QUrl site;
    VelmoraReleaseSource source;
    test::FakeClock clock;
    HttpClient http { clock };
    GateFileManager files { [] { return AppLanguage::en; } };
};

TEST_F(UpdateStaging, AGoodPackageIsDownloadedVerifiedAndUnpackedIntoAPrivateStagingFolder)
{
    // The helper adds a setuid program to the good tree, so this run also shows what becomes of
    // special mode bits.
    std::vector<Entry> tree = goodTree();
    tree.push_back({ "Velmora/bin/helper", AE_IFREG, 04755, "#!/bin/sh\n" });
    const VelmoraInstallableRelease release = serve(tarGz(tree));
    const Prepared prepared = prepare(release);
    ASSERT_TRUE(prepared) << errorName(prepared.error()).toStdString();

    EXPECT_EQ(prepared->installedVersion.label(), "1.4.2");
    EXPECT_EQ(prepared->installedVersion.build(), 7);
    // The updater reports the resolved path, which differs from `install` when the temporary
    // folder is reached through a symbolic link.
    EXPECT_EQ(prepared->destination, QFileInfo(install).canonicalFilePath());
    ASSERT_EQ(stagingFolders().size(), 1);
    const QString staging = prepared->stagingDirectory;
    EXPECT_EQ(QFileInfo(staging).path(), folders.workFolderPath());
    EXPECT_EQ(prepared->stagedApp, staging + "/Velmora");
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(staging).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(fileBytes(staging + "/Velmora/bin/velmora"), fileBytes(program("exit_with_code")));
    // The mask must be 07777 here: 04755 & 07777 stays 04755 and would fail the comparison, while
    // a mask of 0777 would hide a setuid bit that survived.
    ASSERT_EQ(::stat(QFile::encodeName(staging + "/Velmora/bin/helper").constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u) << "setuid is dropped";
    EXPECT_TRUE(QFile::exists(staging + "/Velmora.tar.gz"));

    const std::vector<RecordedRequest> requests = server.requests();
    // Exactly one request: the package is fetched once, without a probe or a second try.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("User-Agent"), "Velmora-Updater");

    // The claim is what entitles the clean-up to delete the folder; without one it would leave the
    // staging in place.
    ASSERT_TRUE(prepared->cleanupOwnership.has_value());
    VelmoraReleaseUpdater::cleanupPreparedUpdate(*prepared, files);
    EXPECT_TRUE(stagingFolders().isEmpty());
}

TEST_F(UpdateStaging, ADownloadThatIsNotTheAnnouncedPackageEndsWithItsErrorAndLeavesNoStaging)
{
    const QByteArray package = tarGz(goodTree());
    QByteArray tampered = package;
    // XOR with a value other than zero is certain to change the byte and keeps the length, so the
    // size still fits and the digest is left to notice it.
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x55);
    struct Case {
        // `serveIt` runs after serve() and takes over the answer at the release's path. `expected`
        // can hold either kind of error, but the loop reads it as a VelmoraUpdateError, and
        // std::get would throw for a row holding an HttpErrorKind.
        const char* name;
        std::function<void(const VelmoraInstallableRelease&)> serveIt;
        std::variant<VelmoraUpdateError, HttpErrorKind> expected;
    };
    const auto answer = [this](const QString& path, ScriptedResponse response) {
        server.setHandler("GET", path, [response](const RecordedRequest&) { return response; });
    };
    const QString elsewhere = QStringLiteral("/velmora/releases/other.tar.gz");
    const std::vector<Case> cases = {
        { "redirected off the site",
            [&](const VelmoraInstallableRelease& r) {
                // The same path under another host name of this machine.
                QUrl other = r.downloadURL;
                other.setHost(QStringLiteral("localhost"));
                // One handler answers under both host names: the first request is sent on to
                // localhost, and there the genuine package is given. The bytes are right in the
                // end, so the refusal can come from nothing but the change of host.
                server.setHandler("GET", r.downloadURL.path(), [other, package](const RecordedRequest& seen) {
                    if (seen.header("Host").startsWith("localhost"))
                        return ScriptedResponse::text(package, 200, "application/gzip");
                    return ScriptedResponse::text({}, 302).withHeader("Location", other.toEncoded());
                });
            },
            VelmoraUpdateError::unexpectedDownload },
        { "redirected off the path",
            [&](const VelmoraInstallableRelease& r) {
                // The redirect stays on the same host and leads to the genuine package; the
                // different path alone has to be enough for a refusal.
                answer(r.downloadURL.path(),
                    ScriptedResponse::text({}, 302).withHeader("Location", server.url(elsewhere).toEncoded()));
                answer(elsewhere, ScriptedResponse::text(package, 200, "application/gzip"));
            },
            VelmoraUpdateError::unexpectedDownload },
        { "an HTML page",
            [&](const VelmoraInstallableRelease& r) {
                // Body and status are those of a good download. The mixed case and the charset
                // parameter require the media type to be recognised by more than an exact
                // comparison of strings.
                answer(r.downloadURL.path(), ScriptedResponse::text(package, 200, "Text/HTML; charset=utf-8"));
            },
            VelmoraUpdateError::unexpectedDownload },
        { "not found",
            [&](const VelmoraInstallableRelease& r) {
                // The body is the complete, correct package, so the status has to be judged and
                // not just the bytes.
                answer(r.downloadURL.path(), ScriptedResponse::text(package, 404, "application/gzip"));
            },
            VelmoraUpdateError::unexpectedDownload },
        { "one byte short",
            [&](const VelmoraInstallableRelease& r) {
                answer(r.downloadURL.path(), ScriptedResponse::text(package.chopped(1), 200, "application/gzip"));
            },
            VelmoraUpdateError::unexpectedDownload },
        { "longer than announced",
            [&](const VelmoraInstallableRelease& r) {
                // The genuine package comes first and 3 MiB follow it, so a check that looked at
                // the announced number of bytes and ignored the rest would let it pass.
                answer(r.downloadURL.path(),
                    ScriptedResponse::text(package + QByteArray(3 * 1024 * 1024, 'x'), 200, "application/gzip"));
            },
            VelmoraUpdateError::unexpectedDownload },
        { "other bytes of the same size",
            [&](const VelmoraInstallableRelease& r) {
                answer(r.downloadURL.path(), ScriptedResponse::text(tampered, 200, "application/gzip"));
            },
            VelmoraUpdateError::digestMismatch },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Serving again in each round puts the good handler back, since the case before replaced
        // it. The case's own answer must be set after this, or it would be overwritten.
        const VelmoraInstallableRelease release = serve(package);
        c.serveIt(release);
        const Prepared prepared = prepare(release);
        ASSERT_FALSE(prepared);
        EXPECT_TRUE(isUpdateError(prepared, std::get<VelmoraUpdateError>(c.expected)))
            << errorName(prepared.error()).toStdString();
        EXPECT_TRUE(stagingFolders().isEmpty());
    }

    const VelmoraInstallableRelease release = serve(package);
    CancellationToken cancelling;
    // Cancelled before the start, so the outcome does not depend on how fast the download is. It
    // is reported as an HttpError of kind cancelled and not as a fault of the package.
    cancelling.cancel();
    const Prepared cancelled = prepare(release, cancelling);
    ASSERT_FALSE(cancelled);
    const auto* http = std::get_if<HttpError>(&cancelled.error());
    ASSERT_TRUE(http) << errorName(cancelled.error()).toStdString();
    EXPECT_EQ(http->kind, HttpErrorKind::cancelled);
    EXPECT_TRUE(stagingFolders().isEmpty());
}

TEST_F(UpdateStaging, APackageThatIsNotThisApplicationIsInvalidAndLeavesNoStaging)
{
    // Both helpers work on their own copy of the good tree, so each case differs from a valid
    // package in one respect.
    const auto with = [](std::vector<Entry> tree, Entry extra) {
        tree.push_back(std::move(extra));
        return tree;
    };
    const auto withIdentity = [](QByteArray bytes) { return goodTree(std::move(bytes)); };
    std::vector<Entry> notElf = goodTree();
    notElf[2].bytes = "#!/bin/sh\necho hello\n";
    std::vector<Entry> missingLibrary = goodTree();
    missingLibrary[2].bytes = fileBytes(program("needs_absent_library"));
    std::vector<Entry> notExecutable = goodTree();
    notExecutable[2].mode = 0644;
    std::vector<Entry> noIdentity = goodTree();
    noIdentity.pop_back();
    std::vector<Entry> wrongTop = goodTree();
    // The first 7 characters are the top folder's name: "Velmora/bin" becomes "Velmorb/bin". Each
    // path is changed alike, so the tree stays consistent in itself.
    for (Entry& e : wrongTop)
        e.path.replace(0, 7, QStringLiteral("Velmorb"));
    struct Case {
        const char* name;
        std::vector<Entry> tree;
    };
    // Each tree is packed and signed by serve(), so signature, size and digest all fit and the
    // refusal has to come from looking at the contents. The identity cases differ from the
    // announced 1.4.2 build 7 in one field each. The 8 MiB of zeros shrink to a tiny fraction
    // under gzip, which makes the unpacked size out of proportion to the download.
    const std::vector<Case> cases = {
        { "a path climbing out", with(goodTree(), { "Velmora/../escaped", AE_IFREG, 0644, "x" }) },
        { "an absolute path", with(goodTree(), { "/tmp/velmora-escaped", AE_IFREG, 0644, "x" }) },
        { "a link leaving the tree", with(goodTree(), { "Velmora/lib", AE_IFLNK, 0777, {}, "/etc" }) },
        { "a hard link", with(goodTree(), { "Velmora/bin/copy", AE_IFREG, 0755, {}, "Velmora/bin/velmora", true }) },
        { "a device", with(goodTree(), { "Velmora/null", AE_IFCHR, 0666 }) },
        { "a fifo", with(goodTree(), { "Velmora/pipe", AE_IFIFO, 0644 }) },
        { "a wrong top folder", wrongTop },
        { "another application", withIdentity(identity("1.4.2", 7, "com.other.app")) },
        { "another version", withIdentity(identity("1.4.3", 7)) },
        { "another build", withIdentity(identity("1.4.2", 8)) },
        { "another architecture", withIdentity(identity("1.4.2", 7, "com.velmora.app", "riscv64-other")) },
        { "no identity", noIdentity },
        { "a program that is no ELF file", notElf },
        { "a program that is not executable", notExecutable },
        { "a program whose library is not there", missingLibrary },
        { "a tree far larger than its package",
            with(goodTree(), { "Velmora/share/zeros", AE_IFREG, 0644, QByteArray(8 * 1024 * 1024, '\0') }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Prepared prepared = prepare(serve(tarGz(c.tree)));
        EXPECT_TRUE(isUpdateError(prepared, VelmoraUpdateError::invalidPackage))
            << (prepared ? "prepared" : errorName(prepared.error()).toStdString());
        EXPECT_TRUE(stagingFolders().isEmpty());
    }
    // This target lies outside the test's own root, where the check for staging folders would not
    // notice it.
    EXPECT_FALSE(QFile::exists("/tmp/velmora-escaped"));
    EXPECT_FALSE(QFile::exists(folders.workFolderPath() + "/escaped"));
}

TEST_F(UpdateStaging, AHungLibraryCheckIsStoppedAtItsBoundAndLeavesNoStaging)
{
    const VelmoraInstallableRelease release = serve(tarGz(goodTree()));
    VelmoraReleaseUpdater::Environment hung = environment();
    // The package is a good one, so the run gets as far as the library check, and there this
    // program is started in place of the system's loader.
    hung.dynamicLoader = program("ignore_sigterm");
    std::optional<Prepared> out;
    auto run = [&]() -> QCoro::Task<void> {
        auto task = VelmoraReleaseUpdater::downloadAndPrepare(
            hung, release, install, VelmoraReleaseVersion::make(u"1.4.1", QStringView(u"6")));
        out = co_await std::move(task);
    };
    // The coroutine starts at once and runs to its first suspension. It is not waited for with
    // waitFor, because the test has to move the clock while it is pending; `running` keeps the
    // task until the end.
    auto running = run();
    // The loader stand-in never ends by itself: only the bound stops it.
    ASSERT_TRUE(test::waitUntil([&] {
        // Each poll moves the fake clock on by a second, so the bound passes in the updater's time
        // without the test sitting through it.
        clock.advance(1s);
        return out.has_value();
    }));
    EXPECT_TRUE(isUpdateError(*out, VelmoraUpdateError::invalidPackage));
    EXPECT_TRUE(stagingFolders().isEmpty());
}

TEST_F(UpdateStaging, AnUnpackingLibraryThatCannotBeLoadedIsItsOwnErrorAndLeavesNoStaging)
{
    const VelmoraInstallableRelease release = serve(tarGz(goodTree()));
    const QString notALibrary = root.path() + "/libarchive.so.13";
    // The file exists and bears the library's name, so here it is the loading that fails, whereas
    // in the first case there is nothing to find.
    writeFile(notALibrary, "not a shared library\n");
    const struct {
        const char* name;
        QString library;
    } cases[] = {
        { "absent", root.path() + "/absent/libarchive.so.13" },
        { "not a library", notALibrary },
        // A real library without the unpacking entry points.
        { "another library", QStringLiteral("libz.so.1") },
    };
    for (const auto& with : cases) {
        SCOPED_TRACE(with.name);
        VelmoraReleaseUpdater::Environment unpacking = environment();
        unpacking.archiveLibrary = with.library;
        std::optional<Prepared> out;
        auto run = [&]() -> QCoro::Task<void> {
            auto task = VelmoraReleaseUpdater::downloadAndPrepare(
                unpacking, release, install, VelmoraReleaseVersion::make(u"1.4.1", QStringView(u"6")));
            out = co_await std::move(task);
        };
        QCoro::waitFor(run());
        // Two layers are unwrapped: the optional says that the coroutine finished, the expected
        // inside it that it ended in a failure.
        ASSERT_TRUE(out.has_value());
        ASSERT_FALSE(*out);
        const Error* error = std::get_if<Error>(&out->error());
        ASSERT_NE(error, nullptr) << errorName(out->error()).toStdString();
        EXPECT_EQ(error->domain(), "Velmora.Updater.Unpacking");
        // The three causes share one text, in each language, so the user is told the same
        // whichever way the loading failed.
        EXPECT_EQ(error->message(AppLanguage::en),
            "The update cannot be unpacked: the unpacking library (libarchive) could not be loaded.");
        EXPECT_EQ(error->message(AppLanguage::zhCN), "无法解压更新：无法加载解压库（libarchive）。");
        EXPECT_EQ(error->message(AppLanguage::zhTW), "無法解壓更新：無法載入解壓程式庫（libarchive）。");
        EXPECT_TRUE(stagingFolders().isEmpty());
    }
    // The installed library still unpacks.
    const Prepared prepared = prepare(release);
    // Uses the default environment after three failures in the same process, which shows that a
    // failed load is not remembered for later runs.
    EXPECT_TRUE(prepared) << errorName(prepared.error()).toStdString();
    if (prepared)
        VelmoraReleaseUpdater::cleanupPreparedUpdate(*prepared, files);
}

TEST_F(UpdateStaging, TheInstallLocationMustBeTheUsersOwnVelmoraFolderOfThisBuildAndTheReleaseNewer)
{
    const VelmoraInstallableRelease release = serve(tarGz(goodTree()));
    const auto current = *VelmoraReleaseVersion::make(u"1.4.1", QStringView(u"6"));
    // The baseline is admitted, so each refusal below is owed to the one thing changed there.
    EXPECT_TRUE(VelmoraReleaseUpdater::installLocationAdmits(install, release, current, userId));

    // Other has a matching identity and owner and is wrong in its name alone; bare/Velmora has the
    // right name and owner but no identity.
    QDir().mkpath(prefix + "/Other");
    writeFile(prefix + "/Other/velmora-release.json", identity("1.4.1", 6));
    own(prefix + "/Other", userId);
    QDir().mkpath(root.path() + "/bare/Velmora");
    own(root.path() + "/bare", userId);
    own(root.path() + "/bare/Velmora", userId);
    EXPECT_FALSE(VelmoraReleaseUpdater::installLocationAdmits(prefix + "/Other", release, current, userId))
        << "wrong folder name";
    EXPECT_FALSE(VelmoraReleaseUpdater::installLocationAdmits(root.path() + "/bare/Velmora", release, current, userId))
        << "no identity file";
    EXPECT_FALSE(VelmoraReleaseUpdater::installLocationAdmits(install, release, current, 0)) << "root";
    // The file in the folder says build 6 while the running version claims build 5, so the folder
    // is not the one this program runs from.
    EXPECT_FALSE(VelmoraReleaseUpdater::installLocationAdmits(
        install, release, *VelmoraReleaseVersion::make(u"1.4.1", QStringView(u"5")), userId))
        << "an identity of another build";
    if (::geteuid() == 0) {
        EXPECT_FALSE(VelmoraReleaseUpdater::installLocationAdmits(install, release, current, userId + 1))
            << "a foreign owner";
    }
    // For a process running as root an ordinary access check would succeed here, so the answer has
    // to be worked out for `userId` from owner and mode.
    ASSERT_EQ(::chmod(QFile::encodeName(prefix).constData(), 0555), 0);
    EXPECT_FALSE(VelmoraReleaseUpdater::installLocationAdmits(install, release, current, userId))
        << "a read-only parent";
    // The mode must be put back before the table below, or its rows would be refused for the
    // parent and not for their versions.
    ASSERT_EQ(::chmod(QFile::encodeName(prefix).constData(), 0755), 0);

    // Newer by components, or by the signed build at equal components; a
    // lower build never passes when both carry one.
    struct Version {
        const char* current;
        std::optional<const char*> currentBuild;
        std::optional<qint64> releaseBuild;
        bool admitted;
    };
    const Version versions[] = {
        { "1.4.1", "6", 7, true },
        { "1.4.2", "6", 7, true },
        { "1.4.2", "7", 7, false },
        { "1.4.2", std::nullopt, std::nullopt, false },
        { "1.4.1", "20", 19, false },
        { "1.4.1", "20", std::nullopt, true },
        { "1.4.2.0", "6", 7, true },
        { "1.4.3", "1", 7, false },
    };
    for (const Version& v : versions) {
        const auto version = v.currentBuild ? VelmoraReleaseVersion::make(QString::fromLatin1(v.current),
                                                  QStringView(QString::fromLatin1(*v.currentBuild)))
                                            : VelmoraReleaseVersion::make(QString::fromLatin1(v.current));
        ASSERT_TRUE(version);
        // The identity on disk is rewritten to match the row's current version; otherwise the
        // location would be refused as another build before the versions mattered. A row without a
        // build leaves the key out altogether.
        writeFile(install + "/velmora-release.json",
            v.currentBuild ? identity(v.current, QByteArray(*v.currentBuild).toLongLong())
                           : QJsonDocument(QJsonObject { { "appId", "com.velmora.app" }, { "version", v.current },
                                               { "arch", VelmoraReleaseSource::architecture() } })
                                 .toJson());
        VelmoraInstallableRelease offered = release;
        offered.expectedBuild = v.releaseBuild;
        EXPECT_EQ(VelmoraReleaseUpdater::installLocationAdmits(install, offered, *version, userId), v.admitted)
            << v.current << " " << v.currentBuild.value_or("-");
    }
}

TEST_F(UpdateStaging, EachInstallLocationProblemIsNamedInItsOrder)
{
    using Problem = VelmoraInstallLocationProblem;
    const auto current = *VelmoraReleaseVersion::make(u"1.4.1", QStringView(u"6"));
    // The predicates below compare whole path strings, and the updater asks about resolved paths.
    // An unresolved temporary path could fail to match and make a read-only case look writable.
    const QString resolved = QFileInfo(install).canonicalFilePath();
    const QString parent = QFileInfo(resolved).path();
    QDir().mkpath(prefix + "/Velmora-copy");
    writeFile(prefix + "/Velmora-copy/velmora-release.json", identity("1.4.1", 6));
    own(prefix + "/Velmora-copy", userId);
    QDir().mkpath(root.path() + "/other-build/Velmora");
    writeFile(root.path() + "/other-build/Velmora/velmora-release.json", identity("1.4.0", 5));
    own(root.path() + "/other-build", userId);
    own(root.path() + "/other-build/Velmora", userId);

    struct Case {
        const char* name;
        QString destination;
        uint user;
        // Stands in for the question whether a path is on a read-only mount, so these cases need
        // no real mount.
        std::function<bool(const QString&)> readOnly;
        std::optional<Problem> problem;
    };
    const auto onlyFor
        = [](QString folder) { return [folder](const QString& path) { return path == folder; }; };
    const auto never = [](const QString&) { return false; };
    // A missing folder is reported as notNamedVelmora although its path ends in the right name.
    // The last row has two problems at once and fixes which of them is reported.
    const Case cases[] = {
        { "the user's own folder", install, userId, never, std::nullopt },
        { "a copy under another name", prefix + "/Velmora-copy", userId, never, Problem::notNamedVelmora },
        { "no folder at all", prefix + "/Absent/Velmora", userId, never, Problem::notNamedVelmora },
        { "a folder of another build", root.path() + "/other-build/Velmora", userId, never,
            Problem::notThisBuild },
        { "root's own", install, 0, never, Problem::notWritable },
        { "the folder on a read-only mount", install, userId, onlyFor(resolved),
            Problem::readOnlyFileSystem },
        { "its parent on a read-only mount", install, userId, onlyFor(parent), Problem::readOnlyFileSystem },
        { "not named, and read-only too: the name comes first", prefix + "/Velmora-copy", userId,
            [](const QString&) { return true; }, Problem::notNamedVelmora },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VelmoraReleaseUpdater::installLocationProblem(c.destination, current, c.user, c.readOnly),
            c.problem);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(prefix).constData(), 0555), 0);
    EXPECT_EQ(
        VelmoraReleaseUpdater::installLocationProblem(install, current, userId, never), Problem::notWritable)
        << "a parent its owner cannot write";
    ASSERT_EQ(::chmod(QFile::encodeName(prefix).constData(), 0755), 0);

    // The probe the updater uses by default.
    EXPECT_FALSE(VelmoraReleaseUpdater::isOnReadOnlyFileSystem(install));
    // A path that cannot be examined is treated as one that cannot be written, so doubt leads to a
    // refusal and not to a failed installation.
    EXPECT_TRUE(VelmoraReleaseUpdater::isOnReadOnlyFileSystem(prefix + "/Absent"))
        << "unknown counts as read-only";
    // A refused location is refused by the download too, before any traffic.
    const VelmoraInstallableRelease release = serve(tarGz(goodTree()));
    // The two calls differ in nothing but the probe, so its answer for the parent is what turns
    // the location down.
    EXPECT_FALSE(
        VelmoraReleaseUpdater::installLocationAdmits(install, release, current, userId, onlyFor(parent)));
    EXPECT_TRUE(VelmoraReleaseUpdater::installLocationAdmits(install, release, current, userId, never));
}

// Run as the user itself, without root's privileges: a folder of the system
// cannot take the update, the user's own can.
TEST_F(UpdateStaging, AFolderOfAnotherAccountIsNotWritableForAUserWithoutPrivileges)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "taking on another account needs root";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // Copied out because getpwnam returns a pointer to storage that its next call may overwrite,
    // and asNobody calls it again.
    const uid_t nobodyId = nobody->pw_uid;
    // As a system package leaves it: root's, readable by all.
    const QString system = root.path() + "/opt/Velmora";
    QDir().mkpath(system);
    writeFile(system + "/velmora-release.json", identity("1.4.1", 6));
    // The modes are set outright so that the umask of the account running the test has no say in
    // them.
    ASSERT_EQ(::chmod(QFile::encodeName(system + "/velmora-release.json").constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(system).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(root.path() + "/opt").constData(), 0755), 0);
    const QString mine = root.path() + "/home-of-nobody/Velmora";
    QDir().mkpath(mine);
    writeFile(mine + "/velmora-release.json", identity("1.4.1", 6));
    ASSERT_EQ(::chmod(QFile::encodeName(mine + "/velmora-release.json").constData(), 0644), 0);
    // The folder and its parent both change hands, since an update needs to write in each. The
    // identity file stays root's and has to be no more than readable.
    for (const QString& folder : { mine, QFileInfo(mine).path() })
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), nobodyId, gid_t(-1)), 0);

    const auto current = *VelmoraReleaseVersion::make(u"1.4.1", QStringView(u"6"));
    const auto never = [](const QString&) { return false; };
    // QTemporaryDir creates its folder for the owner alone, so nobody could not even reach the
    // folders inside it. The object must live until the child has ended, as it puts the modes back
    // when it goes.
    const test::PassableFoldersAbove passable(system);
    // An assertion failing in the child would not be counted by the parent, so each finding has
    // its own exit status: 0 is success, 1 to 3 name the step, and -1 means that the child could
    // not take on the account.
    EXPECT_EQ(test::asNobody([&] {
        if (::access(QFile::encodeName(system).constData(), W_OK) == 0)
            return 1; // the folder would not be a real case
        if (VelmoraReleaseUpdater::installLocationProblem(system, current, uint(::geteuid()), never)
            != VelmoraInstallLocationProblem::notWritable)
            return 2;
        if (VelmoraReleaseUpdater::installLocationProblem(mine, current, uint(::geteuid()), never))
            return 3;
        return 0;
    }),
        0);
}

TEST_F(UpdateStaging, AnInstallLocationThatIsRefusedSeesNoTraffic)
{
    const VelmoraInstallableRelease release = serve(tarGz(goodTree()));
    // Set after serve() and read when prepare() builds its environment. The package is ready to be
    // fetched, so a count of 0 shows that the refusal came before the first request.
    userId = 0;
    const Prepared prepared = prepare(release);
    EXPECT_TRUE(isUpdateError(prepared, VelmoraUpdateError::unsupportedInstallLocation));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(stagingFolders().isEmpty());
}

TEST_F(UpdateStaging, CleanUpDeletesOnlyThroughAClaimAndKeepsAChangedFolder)
{
    const VelmoraInstallableRelease release = serve(tarGz(goodTree()));
    const Prepared prepared = prepare(release);
    ASSERT_TRUE(prepared) << errorName(prepared.error()).toStdString();

    test::LogCapture log;
    VelmoraPreparedUpdate unclaimed = *prepared;
    // A copy without its claim describes the same folder, but nothing proves that the updater
    // created it, so the folder is left as it is.
    unclaimed.cleanupOwnership.reset();
    VelmoraReleaseUpdater::cleanupPreparedUpdate(unclaimed, files);
    EXPECT_EQ(log.count("Update: preserved staging without creation ownership"), 1);
    EXPECT_EQ(stagingFolders().size(), 1);

    // The claim is still valid here, but the folder no longer holds just what was put there.
    // Deleting it would take a foreign file along, so the removal is refused as a whole.
    writeFile(prepared->stagingDirectory + "/planted.txt", "not ours");
    VelmoraReleaseUpdater::cleanupPreparedUpdate(*prepared, files);
    EXPECT_EQ(log.count("Update: preserved changed or unverified staging"), 1);
    EXPECT_EQ(log.count("ExecuteSafetyGate: fail mode=permanent reason=owned-directory-cleanup-refused "
                        "err=ownership-or-content-check-failed"),
        1);
    EXPECT_TRUE(QFile::exists(prepared->stagedApp + "/bin/velmora")) << "a refused removal deletes nothing";
}

} // namespace

TEST_F(UpdateStaging, ADownloadedUpdateGoesToTheInstallerAndACancelledHandOffRemovesAllOfIt)
{
    std::vector<Entry> tree = goodTree();
    tree.push_back({ "Velmora/share/doc", AE_IFDIR, 0755 });
    // A read-only file in a subfolder has to survive the copying with its contents and must not
    // hinder the removal later.
    tree.push_back({ "Velmora/share/doc/README", AE_IFREG, 0444, "read me\n" });
    const Prepared prepared = prepare(serve(tarGz(tree)));
    ASSERT_TRUE(prepared) << errorName(prepared.error()).toStdString();

    std::optional<VelmoraReleaseUpdater::InstallHandoff> handoff;
    int cancelled = 0;
    VelmoraReleaseUpdater::InstallEnvironment installing;
    // The hand-off is kept here in place of being registered with an application, so the test
    // decides when it is dropped. The action for terminating does nothing, since the test process
    // has to go on.
    installing.registerHandoff = [&](VelmoraReleaseUpdater::InstallHandoff h) { handoff = std::move(h); };
    installing.evictIdleWarmRecognizer = []() -> QCoro::Task<> { co_return; };
    installing.terminateAction = [] {};
    installing.installerScript = QStringLiteral(":/VelmoraTrovik_VelmoraTrovik.bundle/install-update.sh");
    std::optional<std::expected<void, VelmoraUpdateFailure>> installed;
    auto run = [&]() -> QCoro::Task<void> {
        auto task = VelmoraReleaseUpdater::installAndRestart(
            environment(), installing, *prepared, [&] { ++cancelled; });
        installed = co_await std::move(task);
    };
    QCoro::waitFor(run());
    ASSERT_TRUE(installed && *installed) << errorName(installed->error()).toStdString();
    ASSERT_TRUE(handoff.has_value());

    // The copy beside the installation is the unpacked tree, file for file.
    const QStringList incoming = QDir(prefix).entryList({ ".Velmora-update-*" }, QDir::Dirs | QDir::Hidden);
    ASSERT_EQ(incoming.size(), 1);
    const QString copy = prefix + "/" + incoming.first();
    for (const char* file :
        { "velmora-release.json", "bin/velmora", "share/doc/README", "share/applications/velmora.desktop" })
        EXPECT_EQ(fileBytes(copy + "/" + file), fileBytes(prepared->stagedApp + "/" + file)) << file;

    // The staging folder now holds the package, the tree and the script; the
    // gate removes all of it, and the copy, when the hand-off is dropped.
    handoff->cancelCleanup();
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(stagingFolders().isEmpty());
    EXPECT_TRUE(QDir(prefix).entryList({ ".Velmora-update-*" }, QDir::Dirs | QDir::Hidden).isEmpty());
    // The installation itself still carries 1.4.1 build 6: up to the hand-off the update has been
    // laid beside it and not into it.
    EXPECT_EQ(fileBytes(install + "/velmora-release.json"), identity(QStringLiteral("1.4.1"), 6));
}
