// Signs a release archive for the updater's feed: writes the feed record
// ("latest.json") of one archive, version and build to standard output,
// its manifest signed with the release signer's Ed25519 seed.
//
// Usage: velmora_release_sign --seed <file> --site <origin> --version <x.y.z>
//            --build <n> <archive.tar.gz>
//        velmora_release_sign --seed <file> --public-key
//        velmora_release_sign --architecture
//
// The seed file holds the 32 raw bytes of the private key and must be
// readable by its owner only. --public-key prints the matching public key
// as the 64 hex digits the build's VELMORA_RELEASE_PUBLIC_KEY takes. The
// record names the architecture and C library this program runs with;
// --architecture prints that architecture's name as the package names and
// the identity file of a release spell it.

#include "VelmoraBase/format/WholeNumber.h"
#include "VelmoraBase/hash/Ed25519.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"
#include "VelmoraTrovik/updater/VelmoraReleaseSource.h"
#include "VelmoraTrovik/updater/VelmoraReleaseVersion.h"
#include "VelmoraTrovik/updater/VelmoraWebsiteRelease.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;

namespace {

// Goes to stderr with exit code 2 when the arguments fit none of these three forms; work that
// fails later exits with 1 through fail().
constexpr const char* kUsage = "usage: velmora_release_sign --seed <file> --site <origin> --version <x.y.z> "
                               "--build <n> <archive.tar.gz>\n"
                               "       velmora_release_sign --seed <file> --public-key\n"
                               "       velmora_release_sign --architecture\n";

// Returns the exit code so that main can report and leave in one statement, "return fail(...)".
// Messages go to stderr because stdout may be redirected into the record.
int fail(const QString& message)
{
    std::fprintf(stderr, "velmora_release_sign: %s\n", qPrintable(message));
    return 1;
}

// The seed, or the reason it cannot be used. The file is checked through
// the descriptor it is read from, so it cannot be swapped in between.
std::expected<QByteArray, QString> readSeed(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(QStringLiteral("cannot open the seed file %1").arg(path));
    struct stat info { };
    // One byte more than a seed, so that a file that is too long shows itself: with a 32-byte
    // seed, a 40-byte file stops the loop at 33 and is refused, where a 32-byte buffer would have
    // taken its first 32 bytes as a key.
    QByteArray seed(Ed25519::kSeedSize + 1, Qt::Uninitialized);
    // Each refusal below is noted here instead of returned at once, so that every path reaches the
    // one close().
    QString problem;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        problem = QStringLiteral("the seed file %1 is not a regular file").arg(path);
    else if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        problem = QStringLiteral("refusing the seed file %1: others may read it (chmod 600 it)").arg(path);
    else {
        qsizetype total = 0;
        // read() may deliver fewer bytes than asked for, so the loop goes on until the buffer is
        // full or the file ends. A 31-byte file gives 31, then 0, and leaves with a total of 31.
        while (total < seed.size()) {
            const ssize_t count = ::read(fd, seed.data() + total, size_t(seed.size() - total));
            if (count < 0) {
                problem = QStringLiteral("cannot read the seed file %1").arg(path);
                break;
            }
            if (count == 0)
                break;
            total += count;
        }
        // The length is judged only if reading worked, or a read error would be reported as a
        // wrong size. A seed followed by a line break counts 33 bytes and is refused too.
        if (problem.isEmpty() && total != Ed25519::kSeedSize)
            problem = QStringLiteral("the seed file %1 must hold exactly 32 bytes").arg(path);
        // Cuts off the part of the buffer that was never filled; for an accepted file that is the
        // one spare byte.
        seed.truncate(total);
    }
    ::close(fd);
    if (!problem.isEmpty())
        return std::unexpected(problem);
    return seed;
}

// An http or https origin: scheme, host and port, nothing else.
std::optional<QUrl> originOf(const QString& text)
{
    // Strict parsing reports malformed text as invalid instead of repairing it.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        || url.host().isEmpty() || !url.userInfo().isEmpty() || !url.path().isEmpty() || url.hasQuery()
        || url.hasFragment())
        return std::nullopt;
    return url;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    QString seedPath, site, version, build, archive;
    bool printPublicKey = false;
    bool printArchitecture = false;
    while (!arguments.isEmpty()) {
        const QString argument = arguments.takeFirst();
        // Stays null unless the argument is an option that takes a value; flags and the archive
        // are dealt with in their branches and skip the end of the loop.
        QString* value = nullptr;
        if (argument == QLatin1String("--seed"))
            value = &seedPath;
        else if (argument == QLatin1String("--site"))
            value = &site;
        else if (argument == QLatin1String("--version"))
            value = &version;
        else if (argument == QLatin1String("--build"))
            value = &build;
        else if (argument == QLatin1String("--public-key")) {
            printPublicKey = true;
            continue;
        } else if (argument == QLatin1String("--architecture")) {
            printArchitecture = true;
            continue;
        } else if (!argument.startsWith(QLatin1String("--")) && archive.isEmpty()) {
            archive = argument;
            continue;
        }
        // Catches an unknown option, a second archive, and an option that ends the command line
        // without its value. The next argument is otherwise taken as it stands, and a repeated
        // option keeps its last value.
        if (!value || arguments.isEmpty()) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        *value = arguments.takeFirst();
    }
    // Handled before the seed is asked for, so the name can be printed on a machine without the
    // key. Any other argument beside it is a usage error.
    if (printArchitecture) {
        if (!seedPath.isEmpty() || printPublicKey || !site.isEmpty() || !version.isEmpty() || !build.isEmpty()
            || !archive.isEmpty()) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        std::printf("%s\n", qPrintable(VelmoraReleaseSource::architecture()));
        return 0;
    }
    // With --public-key only the seed is required; the release options may be left out and are not
    // looked at.
    if (seedPath.isEmpty()
        || (!printPublicKey
            && (site.isEmpty() || version.isEmpty() || build.isEmpty() || archive.isEmpty()))) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    const std::expected<QByteArray, QString> seed = readSeed(seedPath);
    if (!seed)
        return fail(seed.error());
    // readSeed returns nothing but seeds of exactly Ed25519::kSeedSize bytes, and both this call
    // and the signing below build on that length.
    const QByteArray publicKey = *Ed25519::publicKey(*seed);
    if (printPublicKey) {
        std::printf("%s\n", publicKey.toHex().constData());
        return 0;
    }

    const std::optional<QUrl> origin = originOf(site);
    if (!origin)
        return fail(QStringLiteral("the site must be an origin such as https://releases.example.org, not %1")
                        .arg(site));
    const std::optional<VelmoraReleaseVersion> parsed = VelmoraReleaseVersion::make(version);
    if (!parsed)
        return fail(QStringLiteral("the version must be two to four dotted numbers, not %1").arg(version));
    // Zero is a valid build number; text that does not parse and negative numbers share one
    // message.
    const std::optional<qint64> buildNumber = WholeNumber::parse(build);
    if (!buildNumber || *buildNumber < 0)
        return fail(QStringLiteral("the build must be a whole number of zero or more, not %1").arg(build));
    const QFileInfo archiveInfo(archive);
    if (!archiveInfo.isFile())
        return fail(QStringLiteral("no archive at %1").arg(archive));
    const std::expected<QString, Sha256FileError> digest = Sha256::fileHexDigest(archive);
    if (!digest)
        return fail(QStringLiteral("cannot read the archive %1").arg(archive));

    const VelmoraReleaseSource source { *origin, publicKey };
    const QString label = parsed->label();
    // The published name comes from the version, not from the local file, so the archive has to be
    // uploaded under this name for downloadURL to find it.
    const QString assetName = parsed->assetName();
    VelmoraReleaseManifest manifest;
    manifest.appId = QLatin1String(VelmoraReleaseManifest::kAppId);
    manifest.version = label;
    manifest.build = *buildNumber;
    manifest.arch = VelmoraReleaseSource::architecture();
    manifest.assetName = assetName;
    manifest.size = archiveInfo.size();
    manifest.sha256 = *digest;
    // This is the glibc loaded at run time, not the one compiled against, so signing on a system
    // with a newer glibc raises the value in the record.
    manifest.minimumSystemVersion = QLatin1String(gnu_get_libc_version());

    // Repeats the manifest's values beside it. They are copied from the manifest or from the same
    // variables, so the two agree.
    VelmoraWebsiteRelease record;
    record.schemaVersion = 1;
    record.version = label;
    record.build = manifest.build;
    record.channel = QStringLiteral("stable");
    record.assetName = assetName;
    record.downloadURL = source.urlWithPath(VelmoraReleaseSource::releasesPath() + assetName);
    record.size = manifest.size;
    record.sha256 = manifest.sha256;
    record.minimumSystemVersion = manifest.minimumSystemVersion;
    // The manifest must be complete by now: its text is made once, stored, and that stored text is
    // what gets signed. Changing a manifest field after this line would not reach the record.
    record.manifest = manifest.toJson();
    record.signature = *Ed25519::sign(*seed, record.manifest);

    JsonWriter::Options options;
    options.layout = JsonWriter::Layout::pretty;
    const std::expected<QByteArray, JsonWriteError> json
        = JsonWriter::write(JsonValue(record.toJson()), options);
    if (!json)
        return fail(QStringLiteral("cannot write the record"));
    std::fwrite(json->constData(), 1, size_t(json->size()), stdout);
    std::fputc('\n', stdout);
    // Output is buffered, so a full disk may show only at this flush; its result therefore decides
    // the exit code.
    return std::fflush(stdout) == 0 ? 0 : fail(QStringLiteral("cannot write the record"));
}
