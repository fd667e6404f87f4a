/*
 * Runs the managed Python runtime's file work against real archives, loopback servers and another
 * process: checking an installed tree, fetching and unpacking uv, and taking the install lock. A
 * candidate archive passes through download, digest check, extraction and executable check before
 * it is put in place, and the tests break that path at different steps. Expected errors tell which
 * step refused, while checks on the transaction folder show what was left behind. The asynchronous
 * calls are driven to their end inside each test, so timers and local servers work while a call
 * waits.
 */
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/MainThreadWatch.h"
#include "support/RawAnswerServer.h"
#include "support/WaitUntil.h"

#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/engines/qwen/QwenManagedRuntime.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>

using namespace velmora;
using velmora::test::LoopbackHttpServer;
using velmora::test::ScriptedResponse;

namespace {

using Runtime = QwenManagedRuntime;
using RuntimeError = QwenRuntimeError;
using Candidate = Runtime::BootstrapCandidate;

// Creates parent folders and replaces the content. The flag only adds the owner's execute bit;
// passing false for a file that is already executable does not take the bit away.
void writeFile(const QString& path, const QByteArray& content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
    // Closed before anyone uses the file: buffered bytes reach the disk here, and Linux refuses to
    // run a file that is still open for writing.
    file.close();
    if (executable)
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
}

QString digestOf(const QByteArray& bytes)
{
    return Sha256::hexDigest(QByteArrayView(bytes));
}

// A gzip tar archive of `folder`'s content, built with tar itself.
QByteArray tarOf(const QString& folder)
{
    QProcess tar;
    // With -C and "." the members are named relative to the folder, so its temporary path does not
    // get into the archive.
    tar.start(QStringLiteral("/usr/bin/tar"),
        { QStringLiteral("-czf"), QStringLiteral("-"), QStringLiteral("-C"), folder, QStringLiteral(".") });
    EXPECT_TRUE(tar.waitForFinished(20'000));
    return tar.readAllStandardOutput();
}

// A zip archive (the shape of a wheel) with the given members, written by
// Python's zipfile so that names and links can be anything; a member whose
// content starts with "->" is a symbolic link to the rest.
QByteArray zipOf(const QList<std::pair<QString, QByteArray>>& members)
{
    QTemporaryDir folder;
    const QString archive = folder.path() + QStringLiteral("/archive.zip");
    // The archive path follows the script on the command line, which makes it sys.argv[1] under
    // python3 -c.
    QString script = QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n");
    for (const auto& [name, content] : members) {
        const bool link = content.startsWith("->");
        // Names and contents travel as hex, so quotes, dots or binary bytes cannot break the
        // generated script. System 3 means Unix, where the upper 16 bits of the attributes hold
        // the file mode: 0o120777 is a symbolic link and 0o100755 an executable regular file. A
        // link's content is its target, so the "->" is cut off.
        script
            += QStringLiteral("i = zipfile.ZipInfo(%1)\ni.create_system = 3\ni.external_attr = 0o%2 << 16\n"
                              "z.writestr(i, %3)\n")
                   .arg(QString::fromLatin1(
                            QByteArray("bytes.fromhex('") + name.toUtf8().toHex() + "').decode()"),
                       link ? QStringLiteral("120777") : QStringLiteral("100755"),
                       QString::fromLatin1(
                           QByteArray("bytes.fromhex('") + (link ? content.mid(2) : content).toHex() + "')"));
    }
    script += QStringLiteral("z.close()\n");
    QProcess python;
    python.start(QStringLiteral("python3"), { QStringLiteral("-c"), script, archive });
    EXPECT_TRUE(python.waitForFinished(20'000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QFile file(archive);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool isError(const Error& error, const RuntimeError& expected)
{
    return error.is(expected);
}

// Gives the typed error, or nothing if the error is of another kind, so that a test can compare it
// directly and a wrong kind simply fails the comparison.
std::optional<RuntimeError> runtimeErrorOf(const Error& error)
{
    if (const RuntimeError* typed = error.as<RuntimeError>())
        return *typed;
    return std::nullopt;
}

// Uses Linux's folder of the process's own open descriptors. Only the difference between two
// counts says anything, since whatever the process holds open anyway is in both.
int openDescriptorCount()
{
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// Lays out the smallest tree that passes as a complete runtime: fingerprint, notices and two
// executable tools. The root is one level below the base, so a case can put files beside the root
// that are still in the temporary folder. `root` must stay declared before `directory`, which is
// built from it.
struct CompleteRuntime {
    QString root;
    QString directory;

    explicit CompleteRuntime(const QString& base)
        : root(base + QStringLiteral("/root")), directory(root + QStringLiteral("/v"))
    {
        writeFile(directory + QStringLiteral("/.velmora-runtime"), Runtime::runtimeFingerprint().toUtf8());
        writeFile(
            directory + QStringLiteral("/THIRD_PARTY_NOTICES.txt"), Runtime::thirdPartyNotice().toUtf8());
        writeFile(directory + QStringLiteral("/bin/python"), "#!/bin/sh\n", true);
        writeFile(directory + QStringLiteral("/bin/hf"), "#!/bin/sh\n", true);
    }
};

// uv folders and archives made on the spot, served from a loopback server.
struct UvSources {
    // Declared first because the paths below are built from it, and members are initialised in
    // this order; it is also destroyed last, after the server and the client.
    QTemporaryDir temp;
    LoopbackHttpServer server;
    QByteArray uvBytes = "#!/bin/sh\necho uv 0.10.8\n";
    QString root = temp.path() + QStringLiteral("/root");
    HttpClient http { Clock::system() };
    QString transaction = root + QStringLiteral("/.install-ABC");

    // By default the executable sits one folder down, as uv-x/uv, so it has to be searched for
    // after extraction.
    QByteArray archiveWith(const QByteArray& uv, const QString& name = QStringLiteral("uv-x/uv"))
    {
        QTemporaryDir folder;
        writeFile(folder.path() + QLatin1Char('/') + name, uv, true);
        return tarOf(folder.path());
    }

    // Publishes an archive and describes it as a candidate. The digest is the caller's claim and
    // is not computed here, so a test can serve good bytes under a wrong digest.
    Candidate serve(const QString& label, const QByteArray& archive, const QString& digest,
        Candidate::ArchiveFormat format = Candidate::ArchiveFormat::tarGz)
    {
        const QString path = QStringLiteral("/") + label
            + (format == Candidate::ArchiveFormat::tarGz ? QStringLiteral(".tar.gz")
                                                         : QStringLiteral(".whl"));
        server.addResponse("GET", path, ScriptedResponse::text(archive, 200, "application/octet-stream"));
        return Candidate { label, server.url(path).toString(), digest, format, false };
    }

    // Runs the whole bootstrap and waits for its result. Without a downloader of the test's own it
    // fetches from the loopback server through the real one. The binary digest is that of the uv
    // executable, apart from the archive's digest in each candidate.
    Result<QString> ensure(const QList<Candidate>& candidates, std::optional<QString> binaryDigest,
        std::optional<Runtime::Downloader> downloader = std::nullopt)
    {
        if (!downloader)
            downloader = Runtime::defaultDownloader(http);
        return QCoro::waitFor(Runtime::ensureUV(root, transaction, candidates, std::move(binaryDigest),
            std::move(*downloader), Clock::system(), {}));
    }
};

using LockResult = Result<Runtime::InstallLock>;

// Directory and token are taken by value so that they live in the coroutine's frame across the
// wait. The result goes out through a pointer, which must stay valid until the task ends; acquire
// keeps its target on the stack until then.
QCoro::Task<> acquireInto(QString directory, CancellationToken token, LockResult* out)
{
    QCoro::Task<LockResult> acquiring = Runtime::acquireInstallLock(std::move(directory), Clock::system(), std::move(token));
    *out = co_await std::move(acquiring);
}

LockResult acquire(const QString& directory, const CancellationToken& token)
{
    // Starts as an error, so a result that was never filled in cannot pass for a held lock.
    LockResult result = std::unexpected(Error());
    QCoro::waitFor(acquireInto(directory, token, &result));
    return result;
}

} // namespace

TEST(QwenManagedRuntimeFiles, CompletenessNeedsExactFingerprintNoticesAndToolsInsideTheRoot)
{
    struct Case {
        const char* name;
        std::function<void(const CompleteRuntime&)> damage;
        bool complete;
    };
    const std::vector<Case> cases {
        { "untouched", [](const CompleteRuntime&) {}, true },
        { "fingerprint without its last line feed",
            [](const CompleteRuntime& r) {
                // Drops only the final line feed; the comparison is of the whole text, so even
                // this makes the runtime incomplete.
                writeFile(r.directory + QStringLiteral("/.velmora-runtime"),
                    Runtime::runtimeFingerprint().chopped(1).toUtf8());
            },
            false },
        { "fingerprint differing in one pin",
            [](const CompleteRuntime& r) {
                // Relies on the fingerprint containing this exact pin. If the pinned version
                // changes, nothing is replaced, the runtime stays complete and the case fails
                // until its text is updated.
                writeFile(r.directory + QStringLiteral("/.velmora-runtime"),
                    Runtime::runtimeFingerprint()
                        .replace(QStringLiteral("numpy==2.5.1"), QStringLiteral("numpy==2.5.2"))
                        .toUtf8());
            },
            false },
        { "empty notices",
            [](const CompleteRuntime& r) {
                writeFile(r.directory + QStringLiteral("/THIRD_PARTY_NOTICES.txt"), {});
            },
            false },
        { "hf not executable",
            [](const CompleteRuntime& r) {
                writeFile(r.directory + QStringLiteral("/bin/hf"), "x", false);
                // Rewriting a file keeps its mode, so the execute bit set by CompleteRuntime has
                // to be taken away explicitly.
                QFile::setPermissions(r.directory + QStringLiteral("/bin/hf"),
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            },
            false },
        { "python linked outside the root",
            [](const CompleteRuntime& r) {
                // For a base of /tmp/x the root is /tmp/x/root and this is
                // /tmp/x/elsewhere/python. The target is a proper executable, so only its place
                // outside the root can make the runtime incomplete.
                const QString outside = QFileInfo(r.root).path() + QStringLiteral("/elsewhere/python");
                writeFile(outside, "#!/bin/sh\n", true);
                // Making a link does not replace an existing name, so the original tool has to go
                // first.
                QFile::remove(r.directory + QStringLiteral("/bin/python"));
                QFile::link(outside, r.directory + QStringLiteral("/bin/python"));
            },
            false },
    };
    for (const Case& c : cases) {
        // Each case damages a new tree; damage is never undone, so a shared one would make the
        // later cases fail for the wrong reason.
        QTemporaryDir temp;
        const CompleteRuntime runtime(temp.path());
        c.damage(runtime);
        EXPECT_EQ(Runtime::runtimeIsComplete(runtime.directory, runtime.root), c.complete) << c.name;
    }
}

TEST(QwenManagedRuntimeFiles, ContainmentIsByWholePathComponents)
{
    QTemporaryDir temp;
    const QString root = temp.path() + QStringLiteral("/qwen");
    QDir().mkpath(root + QStringLiteral("/a"));
    // A sibling whose path begins with the root's text: a plain prefix comparison would accept
    // /qwen-other as part of /qwen.
    QDir().mkpath(temp.path() + QStringLiteral("/qwen-other"));
    EXPECT_TRUE(Runtime::isContained(root, root));
    EXPECT_TRUE(Runtime::isContained(root + QStringLiteral("/a"), root));
    EXPECT_FALSE(Runtime::isContained(temp.path() + QStringLiteral("/qwen-other"), root));
    // The path starts inside the root, but its two steps up lead from qwen/a to the parent folder,
    // so the dots must be resolved before comparing.
    EXPECT_FALSE(Runtime::isContained(root + QStringLiteral("/a/../../qwen-other"), root));
}

TEST(QwenManagedRuntimeFiles, ExecutableSearchTakesOnlyRegularFilesWithTheDigest)
{
    QTemporaryDir temp;
    const QString root = temp.path();
    // A folder with the wanted name, which must be passed over although its name matches.
    QDir().mkpath(root + QStringLiteral("/a/uv"));
    writeFile(root + QStringLiteral("/a/UV"), "upper");
    writeFile(root + QStringLiteral("/.hidden/uv"), "hidden");
    writeFile(root + QStringLiteral("/b/uv"), "wrong");
    writeFile(root + QStringLiteral("/c/uv"), "right");
    // Without a digest the name alone decides, and b/uv is found ahead of c/uv. The folder, the
    // upper-case name and the file below a hidden folder are all left out.
    EXPECT_EQ(Runtime::findExecutableCandidate(QStringLiteral("uv"), std::nullopt, root),
        root + QStringLiteral("/b/uv"));
    EXPECT_EQ(Runtime::findExecutableCandidate(QStringLiteral("uv"), digestOf("right"), root),
        root + QStringLiteral("/c/uv"));
    // Even a matching digest does not bring the search into a hidden folder.
    EXPECT_FALSE(Runtime::findExecutableCandidate(QStringLiteral("uv"), digestOf("hidden"), root));
}

TEST(QwenManagedRuntimeFiles, VerifiedUvIsReusedWithoutAnyDownload)
{
    UvSources sources;
    const QString digest = digestOf("archive");
    const Candidate first { QStringLiteral("astral"), QStringLiteral("http://127.0.0.1:9/none"), digest,
        Candidate::ArchiveFormat::tarGz, false };
    // A verified folder is the executable plus a marker holding the first candidate's archive
    // digest: 64 hex digits and a line feed.
    writeFile(Runtime::uvDirectory(sources.root) + QStringLiteral("/uv"), "#!/bin/sh\n", true);
    writeFile(Runtime::uvDirectory(sources.root) + QStringLiteral("/.archive-sha256"),
        (digest + QLatin1Char('\n')).toUtf8());
    int downloads = 0;
    // Counts calls and always fails, so an attempt to fetch cannot end in success by another way.
    Runtime::Downloader counting
        = [&downloads](QString, QString, bool, CancellationToken) -> QCoro::Task<Result<void>> {
        ++downloads;
        co_return std::unexpected(Error(RuntimeError::downloadFailed()));
    };
    // The executable digest would not match this uv: a verified folder is not checked again.
    EXPECT_EQ(sources.ensure({ first }, digestOf("other"), counting),
        Runtime::uvDirectory(sources.root) + QStringLiteral("/uv"));
    EXPECT_EQ(downloads, 0);

    // A marker without its line feed is not trusted.
    writeFile(Runtime::uvDirectory(sources.root) + QStringLiteral("/.archive-sha256"), digest.toUtf8());
    // One candidate means one call of the downloader: the second try seen in the download test
    // belongs to Runtime::download, not to the bootstrap around it.
    EXPECT_FALSE(sources.ensure({ first }, digestOf("other"), counting));
    EXPECT_EQ(downloads, 1);
}

TEST(QwenManagedRuntimeFiles, WrongArchiveDigestFallsBackAndTheMarkerNamesTheReleaseArchive)
{
    UvSources sources;
    const QByteArray archive = sources.archiveWith(sources.uvBytes);
    // Both sources serve the same good archive; this one only claims another digest, so the
    // fallback can come from nothing but the digest check.
    const Candidate astral = sources.serve(QStringLiteral("astral"), archive, digestOf("another archive"));
    const Candidate mirror = sources.serve(QStringLiteral("mirror"), archive, digestOf(archive));
    // An old, unverified uv folder is swapped out into the attempt folder.
    writeFile(Runtime::uvDirectory(sources.root) + QStringLiteral("/uv"), "old", true);

    // Capturing starts before the bootstrap, or the fallback message checked below would be
    // missed.
    test::LogCapture log;
    const Result<QString> uv = sources.ensure({ astral, mirror }, digestOf(sources.uvBytes));
    ASSERT_TRUE(uv) << uv.error().message(AppLanguage::en).toStdString();
    QFile installed(*uv);
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed.readAll(), sources.uvBytes);
    QFile marker(Runtime::uvDirectory(sources.root) + QStringLiteral("/.archive-sha256"));
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    // The marker holds the first candidate's digest although the mirror delivered the file. The
    // next call with the same list compares against that first digest, so naming the mirror's
    // archive instead would cause a new download whenever the two differ.
    EXPECT_EQ(marker.readAll(), (astral.archiveSHA256 + QLatin1Char('\n')).toUtf8());
    EXPECT_EQ(log.count(QStringLiteral("uv-bootstrap: source=astral failed; trying fallback")), 1);
    // Candidate 1 left its archive unextracted; the old folder went with the transaction.
    EXPECT_TRUE(QDir(sources.transaction + QStringLiteral("/uv-attempt-0/extracted")).isEmpty());
    // Attempt folders are numbered from zero by place in the list, so the mirror's is
    // uv-attempt-1. After the exchange its payload path holds the uv folder that was in place
    // before.
    EXPECT_TRUE(QFile::exists(sources.transaction + QStringLiteral("/uv-attempt-1/payload/uv")));
}

TEST(QwenManagedRuntimeFiles, BootstrapRefusesUnpinnedSourcesEscapingArchivesAndWrongExecutables)
{
    UvSources sources;
    // Unpinned: never fetched.
    const Candidate unpinned { QStringLiteral("tuna-pypi"), QString(), QString(),
        Candidate::ArchiveFormat::zipWheel, false };
    const Result<QString> refused = sources.ensure({ unpinned }, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(isError(refused.error(), RuntimeError::checksumMismatch()));
    EXPECT_EQ(sources.server.requestCount(), 0);

    // A member that leaves the folder refuses the whole archive.
    QTemporaryDir folder;
    writeFile(folder.path() + QStringLiteral("/uv"), sources.uvBytes, true);
    // From extracted/ the four steps up pass uv-attempt-0, the transaction folder and the root, so
    // the link would point to a name directly in the temporary folder. The uv beside it is the
    // right one, which leaves the link as the only reason to refuse.
    QFile::link(QStringLiteral("../../../../outside"), folder.path() + QStringLiteral("/escape"));
    const QByteArray escaping = tarOf(folder.path());
    const Candidate bad = sources.serve(QStringLiteral("escaping"), escaping, digestOf(escaping));
    // This archive matches its own digest, so it gets past the archive check and fails only when
    // no file has the expected executable digest.
    const QByteArray wrongUv = sources.archiveWith("not uv");
    const Candidate wrong = sources.serve(QStringLiteral("wrong"), wrongUv, digestOf(wrongUv));

    const Result<QString> escaped = sources.ensure({ bad }, digestOf(sources.uvBytes));
    ASSERT_FALSE(escaped);
    EXPECT_TRUE(isError(escaped.error(), RuntimeError::extractionFailed()));
    EXPECT_TRUE(QDir(sources.transaction + QStringLiteral("/uv-attempt-0/extracted")).isEmpty());

    // Every source failed: the last one's failure.
    const Result<QString> last = sources.ensure({ unpinned, wrong }, digestOf(sources.uvBytes));
    ASSERT_FALSE(last);
    EXPECT_EQ(runtimeErrorOf(last.error()), RuntimeError::extractionFailed());
    // None of the failed attempts above may leave a uv folder in the final place.
    EXPECT_FALSE(QFile::exists(Runtime::uvDirectory(sources.root)));

    // With no source at all there is no last failure to pass on, and the result is a plain
    // download failure.
    const Result<QString> none = sources.ensure({}, std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(runtimeErrorOf(none.error()), RuntimeError::downloadFailed());
}

TEST(QwenManagedRuntimeFiles, DownloadTriesTwiceAndReplacesTheDestination)
{
    QTemporaryDir temp;
    LoopbackHttpServer server;
    server.addResponse("GET", QStringLiteral("/missing"), ScriptedResponse::text("no", 404));
    // The two answers are used in this order: the first try meets 503 and the second gets the
    // body.
    server.addResponse("GET", QStringLiteral("/flaky"), ScriptedResponse::text("busy", 503));
    server.addResponse("GET", QStringLiteral("/flaky"), ScriptedResponse::text("body", 200));
    const QString destination = temp.path() + QStringLiteral("/file");
    writeFile(destination, "old");
    HttpClient http(Clock::system());

    const Result<void> missing = QCoro::waitFor(
        Runtime::download(http, server.url(QStringLiteral("/missing")).toString(), destination, false, {}));
    ASSERT_FALSE(missing);
    EXPECT_EQ(runtimeErrorOf(missing.error()), RuntimeError::downloadFailed());
    // Two requests for one download: even a 404 is tried a second time before the call gives up.
    EXPECT_EQ(server.requestCount(), 2);

    EXPECT_TRUE(QCoro::waitFor(
        Runtime::download(http, server.url(QStringLiteral("/flaky")).toString(), destination, true, {})));
    QFile file(destination);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("body"));
    // Covers the requests of both downloads, first and second tries alike.
    for (const auto& request : server.requests())
        EXPECT_EQ(request.header("user-agent"), QByteArray("Velmora/0.1"));
}

// An archive from a sender faster than the disk, endless or of 256 MiB,
// chunked or to the close, goes to the disk as it comes, at most the largest
// download's bytes of it, is never moved into place and is not asked for a
// second time.
TEST(QwenManagedRuntimeFiles, AFastSenderIsHeldToTheBoundAndNeverMovedIntoPlace)
{
    QTemporaryDir temp;
    const QString destination = temp.path() + QStringLiteral("/uv.tar.gz");
    HttpClient http(Clock::system());
    for (const test::FastAnswer& answer : test::fastAnswers()) {
        SCOPED_TRACE(answer.name);
        test::RawAnswerServer sender(answer.prefix, answer.piece, answer.repeats);
        // A new watch for each answer, so that memory used by an earlier one is not counted
        // against this one.
        test::MainThreadWatch watch;
        const Result<void> result = QCoro::waitFor(Runtime::download(
            http, sender.url(QStringLiteral("/uv.tar.gz")).toString(), destination, true, {}));
        ASSERT_FALSE(result);
        EXPECT_EQ(runtimeErrorOf(result.error()), RuntimeError::downloadFailed());
#if !defined(__SANITIZE_ADDRESS__)
        // Allows the stream's limit for unread body bytes plus 64 MiB for everything else. Keeping
        // a 256 MiB answer in memory would go far beyond that slack. Address sanitizer builds skip
        // the check because their own bookkeeping adds to resident memory.
        EXPECT_LE(watch.residentGrowth(), HttpStream::kUnreadBodyLimit + 64 * 1024 * 1024);
#endif
        // Neither the final name nor the partial file beside it may remain, so that a cut-off
        // archive cannot be taken for a whole one.
        EXPECT_FALSE(QFile::exists(destination));
        EXPECT_FALSE(QFile::exists(destination + QStringLiteral(".download")));
        // Unlike the 404 above, an answer that went over the bound gets no second try, which would
        // only transfer the same amount again.
        EXPECT_EQ(sender.requestCount(), 1);
    }

    // Nor is an archive whose answer makes no progress: a byte of body for
    // each 512 KiB of framing ends at the answer's bound.
    for (const test::NoProgressAnswer& answer : test::noProgressAnswers()) {
        // The shared list also has answers that end in other ways; only those that run into the
        // bound belong to this check.
        if (!answer.endsAtTheBound)
            continue;
        SCOPED_TRACE(answer.name);
        test::RawAnswerServer sender(answer.prefix, answer.piece, std::nullopt, answer.pace);
        const Result<void> result = QCoro::waitFor(Runtime::download(
            http, sender.url(QStringLiteral("/uv.tar.gz")).toString(), destination, true, {}));
        ASSERT_FALSE(result);
        EXPECT_EQ(runtimeErrorOf(result.error()), RuntimeError::downloadFailed());
        EXPECT_FALSE(QFile::exists(destination));
        EXPECT_FALSE(QFile::exists(destination + QStringLiteral(".download")));
    }
}

TEST(QwenManagedRuntimeFiles, InstallLockWaitsForAnotherProcessAndCancelsCleanly)
{
    QTemporaryDir temp;
    const QString lockFile = temp.path() + QStringLiteral("/.install.lock");
    const QString release = temp.path() + QStringLiteral("/release");
    QProcess holder;
    // flock keeps the lock for as long as its command runs. The shell creates the .held file only
    // once the lock is taken, then polls every 0.05 seconds until the release file appears.
    holder.start(QStringLiteral("/usr/bin/flock"),
        { QStringLiteral("-x"), lockFile, QStringLiteral("/bin/sh"), QStringLiteral("-c"),
            QStringLiteral("touch '%1.held'; while [ ! -e '%2' ]; do sleep 0.05; done")
                .arg(lockFile, release) });
    // Settles the start here: until the start is taken in, QProcess keeps a
    // descriptor of its own open, which would otherwise close during the
    // counted wait below.
    ASSERT_TRUE(holder.waitForStarted());
    // Without this wait the test could get to the lock before the other process and find it free.
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(lockFile + QStringLiteral(".held")); }));

    // Cancelled while waiting: cancelled, and its descriptor is closed.
    const int descriptorsBefore = openDescriptorCount();
    CancellationToken token;
    // The timer fires from the event loop that runs while acquire waits. The lambda has a copy of
    // the token, and cancelling the copy must reach the waiting call as well.
    QTimer::singleShot(300, [token] { token.cancel(); });
    const auto cancelled = acquire(temp.path(), token);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(runtimeErrorOf(cancelled.error()), RuntimeError::cancelled());
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);

    // Acquired only once the other process let go.
    QTimer::singleShot(300, [release] { writeFile(release, "go"); });
    auto acquired = acquire(temp.path(), {});
    ASSERT_TRUE(acquired);
    // If the lock had been granted while the other process still held it, this file would not
    // exist yet.
    EXPECT_TRUE(QFile::exists(release));
    EXPECT_TRUE(holder.state() == QProcess::NotRunning || holder.waitForFinished(20'000));
    acquired->release();
    // The second call checks that releasing a lock that was already let go does no harm.
    acquired->release();
}

TEST(QwenManagedRuntimeFiles, WheelsAreUnpackedOnlyWhenEveryMemberStaysInside)
{
    struct Case {
        const char* name;
        QList<std::pair<QString, QByteArray>> extra;
        bool unpacked;
    };
    // Each row adds one member to a wheel that is otherwise good, so that member alone decides.
    // The link points to uv in its own folder and is still refused: in a wheel it is being a link
    // that counts, not where it leads.
    const QList<Case> cases {
        { "a wheel's folders", { { QStringLiteral("uv-0.10.8.dist-info/RECORD"), "x" } }, true },
        { "a member above the folder", { { QStringLiteral("../outside"), "x" } }, false },
        { "an absolute member", { { QStringLiteral("/tmp/outside"), "x" } }, false },
        { "a link", { { QStringLiteral("uv-0.10.8.data/scripts/uvx"), "->uv" } }, false },
    };
    for (const Case& c : cases) {
        UvSources sources;
        // The executable lies in the scripts folder of the wheel's data, two levels down, and has
        // to be found there after unpacking.
        QList<std::pair<QString, QByteArray>> members { { QStringLiteral("uv-0.10.8.data/scripts/uv"),
            sources.uvBytes } };
        members += c.extra;
        const QByteArray wheel = zipOf(members);
        const Candidate candidate = sources.serve(
            QStringLiteral("wheel"), wheel, digestOf(wheel), Candidate::ArchiveFormat::zipWheel);
        const Result<QString> uv = sources.ensure({ candidate }, digestOf(sources.uvBytes));
        EXPECT_EQ(bool(uv), c.unpacked) << c.name;
        // The accepted wheel stops here, because reading the error of a result that holds a value
        // is undefined.
        if (c.unpacked)
            continue;
        EXPECT_TRUE(isError(uv.error(), RuntimeError::extractionFailed())) << c.name;
        // A refused wheel leaves nothing unpacked, not even the good uv that is listed ahead of
        // the bad member.
        EXPECT_TRUE(QDir(sources.transaction + QStringLiteral("/uv-attempt-0/extracted")).isEmpty())
            << c.name;
        EXPECT_FALSE(QFile::exists(sources.temp.path() + QStringLiteral("/root/.install-ABC/outside")))
            << c.name;
    }
}
