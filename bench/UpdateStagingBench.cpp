// Measures what staging a large update costs the updater in memory: a signed
// package of 300 MB (mostly incompressible bytes) is served by a separate
// process on loopback, and the updater downloads, verifies, unpacks and
// checks it. The package is streamed to disk and hashed in pieces, so the
// process's peak resident memory may rise by less than 48 MB over what it
// held before the download. Needs about three times the package size of
// free disk in the temporary folder. Build in Release.
//
// Usage: velmora_update_staging_bench [megabytes]
//   megabytes: size of the package's payload, default 300.

#include "PeakMemory.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/hash/Ed25519.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/updater/VelmoraReleaseUpdater.h"
#include "VelmoraTrovik/updater/VelmoraWebsiteRelease.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace velmora;
using Steady = std::chrono::steady_clock;

// Compared with VmHWM minus VmRSS after that KiB difference is divided by 1024, so the limit is in
// binary units; the package size on the command line is decimal megabytes.
constexpr double kBudgetMiB = 48;
// Has to stay a multiple of 8, because writePackage fills a buffer of kPiece / 8 words and writes
// up to kPiece bytes from it.
constexpr qint64 kPiece = 1024 * 1024;
// The version and build go both into the package's identity file and to the signing tool, so the
// two agree. Both are above the 1.0.0 build 1 of the install being updated.
const QString kVersion = QStringLiteral("9.0.0");
constexpr qint64 kBuild = 2;

QByteArray identity(const QString& version, qint64 build)
{
    return QJsonDocument(QJsonObject { { "appId", "com.velmora.app" }, { "version", version }, { "build", build },
                             { "arch", VelmoraReleaseSource::architecture() } })
        .toJson(QJsonDocument::Compact);
}

// Writes only the header. The size is declared ahead of the data, so the caller must follow with
// exactly that many bytes through archive_write_data. The entry is freed whether or not the header
// was written.
bool addFile(archive* a, const char* path, int mode, qint64 size)
{
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, path);
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, mode_t(mode));
    archive_entry_set_size(entry, size);
    const bool ok = archive_write_header(a, entry) == ARCHIVE_OK;
    archive_entry_free(entry);
    return ok;
}

bool addDirectory(archive* a, const char* path)
{
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, path);
    archive_entry_set_filetype(entry, AE_IFDIR);
    archive_entry_set_perm(entry, 0755);
    const bool ok = archive_write_header(a, entry) == ARCHIVE_OK;
    archive_entry_free(entry);
    return ok;
}

// Writes a release tree to the file piece by piece: this very program as
// bin/velmora (an executable of this machine whose libraries are there), the
// identity file, and a payload of pseudo-random bytes.
bool writePackage(const QString& path, qint64 payloadBytes)
{
    // The whole program is held in memory here, which is harmless to the figure only because main
    // resets the peak after packing.
    QFile self(QStringLiteral("/proc/self/exe"));
    if (!self.open(QIODevice::ReadOnly))
        return false;
    const QByteArray program = self.readAll();
    const QByteArray identityBytes = identity(kVersion, kBuild);
    // Filter and format must be set before the archive is opened, and the compression option names
    // the gzip filter, so that filter is added first.
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_filter_option(a, "gzip", "compression-level", "1");
    archive_write_set_format_pax_restricted(a);
    // From here each step runs only while ok holds: the first failure skips all later writes, yet
    // the close and free at the end still run.
    bool ok = archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    ok = ok && addDirectory(a, "Velmora") && addDirectory(a, "Velmora/bin") && addDirectory(a, "Velmora/share");
    ok = ok && addFile(a, "Velmora/bin/velmora", 0755, program.size())
        && archive_write_data(a, program.constData(), size_t(program.size())) == program.size();
    ok = ok && addFile(a, "Velmora/velmora-release.json", 0644, identityBytes.size())
        && archive_write_data(a, identityBytes.constData(), size_t(identityBytes.size())) == identityBytes.size();
    ok = ok && addFile(a, "Velmora/share/payload.bin", 0644, payloadBytes);
    std::vector<quint64> piece(size_t(kPiece / 8));
    // A xorshift generator: a zero state would stay zero for good, so it starts from a nonzero
    // constant. The state carries over from piece to piece, and the same payload size gives the
    // same bytes in each run.
    quint64 state = 0x9e3779b97f4a7c15ull;
    for (qint64 written = 0; ok && written < payloadBytes; written += kPiece) {
        for (quint64& word : piece) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        // The last piece is cut to what the header promised. With 300 megabytes, 286 full pieces
        // make 299,892,736 bytes and the last one writes 107,264.
        const qint64 length = std::min(kPiece, payloadBytes - written);
        ok = archive_write_data(a, piece.data(), size_t(length)) == length;
    }
    // The close comes first in the expression so that it runs even after a failure. It flushes the
    // compressor and writes the archive's end, so its own error also fails the package.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number reads as 0 and, like a negative size, is raised to 1.
    const qint64 megabytes = argc > 1 ? std::max(1ll, std::atoll(argv[1])) : 300;

    // Package, seed, install and home all live under this folder. It is declared before the
    // objects that use it, so it is removed after they are gone, on early returns too.
    QTemporaryDir root;
    if (!root.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 2;
    }
    const QString package = root.filePath(QStringLiteral("Velmora.tar.gz"));
    const Steady::time_point packing = Steady::now();
    if (!writePackage(package, megabytes * 1000 * 1000)) {
        std::fprintf(stderr, "cannot write the package\n");
        return 2;
    }
    const double packSeconds = std::chrono::duration<double>(Steady::now() - packing).count();

    // The server: its own process, streaming the file for any path.
    QProcess server;
    server.start(QStringLiteral(VELMORA_STREAM_FILE), { package });
    // The server's first output is the line with its port, so waiting for output also waits until
    // the port can be read.
    if (!server.waitForStarted() || !server.waitForReadyRead(10'000)) {
        std::fprintf(stderr, "the streaming server did not start\n");
        return 2;
    }
    const int port = server.readLine().trimmed().toInt();
    const QUrl site(QStringLiteral("http://127.0.0.1:%1").arg(port));

    // Signed the way a release is, with a seed made for this run.
    QByteArray seed(Ed25519::kSeedSize, Qt::Uninitialized);
    // fillRange counts 32-bit words, hence the division by 4.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(seed.data()), seed.size() / 4);
    const QString seedPath = root.filePath(QStringLiteral("seed"));
    {
        // The inner scope closes the file, so the seed is flushed to disk before the signing
        // process opens it.
        QFile file(seedPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(seed) != seed.size())
            return 2;
    }
    ::chmod(QFile::encodeName(seedPath).constData(), 0600);
    QProcess sign;
    sign.start(QStringLiteral(VELMORA_RELEASE_SIGN),
        { "--seed", seedPath, "--site", site.toString(), "--version", kVersion, "--build", QString::number(kBuild),
            package });
    if (!sign.waitForFinished(120'000) || sign.exitCode() != 0) {
        std::fprintf(stderr, "signing failed: %s\n", sign.readAllStandardError().constData());
        return 2;
    }
    // The public key comes from the same seed the signing tool was given, and the site is the same
    // address, so the record is checked against the key that signed it.
    const VelmoraReleaseSource source { site, *Ed25519::publicKey(seed) };
    const auto record = VelmoraWebsiteRelease::fromJson(sign.readAllStandardOutput());
    const auto release
        = record ? record->installableRelease(source, VelmoraReleaseUpdater::currentOSVersion()) : std::nullopt;
    if (!release) {
        std::fprintf(stderr, "the signed record is not installable\n");
        return 2;
    }

    // An older install in a prefix of its own.
    const QString install = root.filePath(QStringLiteral("prefix/Velmora"));
    QDir().mkpath(install + "/bin");
    {
        QFile file(install + "/velmora-release.json");
        if (!file.open(QIODevice::WriteOnly) || file.write(identity(QStringLiteral("1.0.0"), 1)) <= 0)
            return 2;
    }
    // Root is never admitted: as root the install belongs to another user.
    const uint userId = ::geteuid() == 0 ? 4242u : uint(::geteuid());
    // Only root changes the owner, of both the prefix and the install; a group of -1 leaves the
    // group as it is. For other users the loop does nothing.
    for (const QString& path : { root.filePath(QStringLiteral("prefix")), install }) {
        if (::geteuid() == 0 && ::chown(QFile::encodeName(path).constData(), uid_t(userId), gid_t(-1)) != 0)
            return 2;
    }
    const QString home = root.filePath(QStringLiteral("home"));
    const AppFolders folders(AppFolderRoots { home + "/run", home + "/tmp", home + "/data", home + "/config",
        home + "/cache", home + "/run", home });
    HttpClient http { Clock::system() };
    GateFileManager files([] { return AppLanguage::en; });
    // The environment holds plain pointers to the client, folders, clock and file manager, so
    // these locals must outlive the staging task.
    VelmoraReleaseUpdater::Environment environment { &http, source, &folders, &Clock::system(), userId, {} };
    environment.files = &files;

    // Must come right before the baseline is read: otherwise VmHWM could still report an earlier
    // high, such as the one from packing.
    if (!bench::resetPeak()) {
        std::fprintf(stderr, "cannot reset the peak resident size (/proc/self/clear_refs)\n");
        return 2;
    }
    const qint64 before = bench::statusKiB("VmRSS");
    const Steady::time_point start = Steady::now();
    // The outer optional stays empty if the task never stores a result, which keeps that case
    // apart from a failure the updater reports.
    std::optional<std::expected<VelmoraPreparedUpdate, VelmoraUpdateFailure>> prepared;
    // The coroutine reaches main's locals through the closure's captures, so the closure is kept
    // in a named variable that lives until the task is done.
    auto run = [&]() -> QCoro::Task<void> {
        prepared = co_await VelmoraReleaseUpdater::downloadAndPrepare(
            environment, *release, install, *VelmoraReleaseVersion::make(u"1.0.0", QStringView(u"1")));
    };
    // Runs the event loop until the task finishes, which the download needs to make progress.
    QCoro::waitFor(run());
    const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
    // Read before the cleanup and the report, so that only the staging can raise it.
    const qint64 peak = bench::statusKiB("VmHWM");
    server.kill();
    server.waitForFinished();
    if (!prepared || !*prepared) {
        // Null when the failure holds another alternative than an update error; -1 is printed
        // then, as it is when there is no result.
        const auto* error = prepared ? std::get_if<VelmoraUpdateError>(&prepared->error()) : nullptr;
        std::fprintf(stderr, "staging failed (update error %d)\n", error ? int(*error) : -1);
        return 1;
    }
    VelmoraReleaseUpdater::cleanupPreparedUpdate(**prepared, files);

    // Both figures are in KiB. For example, 40,000 before and 80,000 at the peak give a rise of
    // 39.1 MiB, which is within the budget.
    const double rise = double(peak - before) / 1024;
    std::printf("package %.1f MB (packed in %.1f s), staged in %.1f s\n", double(QFileInfo(package).size()) / 1e6,
        packSeconds, seconds);
    std::printf("resident before %.1f MiB, peak %.1f MiB: rise %.1f MiB against %.0f MiB: %s\n",
        double(before) / 1024, double(peak) / 1024, rise, kBudgetMiB, rise < kBudgetMiB ? "ok" : "OVER");
    // Exit code 1 means the budget was exceeded or the staging failed; 2 is kept for a setup that
    // could not be made.
    return rise < kBudgetMiB ? 0 : 1;
}
