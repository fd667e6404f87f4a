// Unpacking a downloaded package and deciding whether the tree inside is
// this application, for this machine, and able to start here.

#include "VelmoraTrovik/updater/VelmoraReleaseUpdater.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/LocalizedText.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/process/ProcessSupervisor.h"
#include "VelmoraTrovik/updater/VelmoraWebsiteRelease.h"

#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace velmora {

namespace {

using Failure = VelmoraUpdateFailure;
constexpr qint64 kIdentityFileLimit = 64 * 1024;
constexpr qint64 kLoaderOutputLimit = 256 * 1024;
// Read size handed to libarchive for the package file: 1,048,576 bytes at a time.
constexpr size_t kArchiveBlock = 1024 * 1024;

// The shared refusal of a package. std::unexpected converts to a std::expected with whatever value
// type, so extract, librariesResolve and validateApp return it directly.
std::unexpected<Failure> invalid()
{
    return std::unexpected(Failure(VelmoraUpdateError::invalidPackage));
}

// libarchive and the compression and XML libraries it brings are loaded
// when the first package is unpacked, not at the application's start: an
// idle application would otherwise hold them resident for an update that
// may never come. The file name is the one libarchive has kept since 3.0.
constexpr char kInstalledArchiveLibrary[] = "libarchive.so.13";

// One list expanded twice: into the members of ArchiveLibrary and into the dlsym lookups of
// loadArchiveLibrary. A libarchive function called through the struct must be named here, or the
// call does not compile.
#define VELMORA_ARCHIVE_FUNCTIONS(X)                                                                         \
    X(archive_entry_filetype)                                                                                \
    X(archive_entry_hardlink)                                                                                \
    X(archive_entry_pathname)                                                                                \
    X(archive_entry_perm)                                                                                    \
    X(archive_entry_set_gid)                                                                                 \
    X(archive_entry_set_pathname)                                                                            \
    X(archive_entry_set_perm)                                                                                \
    X(archive_entry_set_uid)                                                                                 \
    X(archive_entry_size)                                                                                    \
    X(archive_entry_size_is_set)                                                                             \
    X(archive_entry_symlink)                                                                                 \
    X(archive_read_data_block)                                                                               \
    X(archive_read_free)                                                                                     \
    X(archive_read_new)                                                                                      \
    X(archive_read_next_header)                                                                              \
    X(archive_read_open_filename)                                                                            \
    X(archive_read_support_filter_gzip)                                                                      \
    X(archive_read_support_format_tar)                                                                       \
    X(archive_write_close)                                                                                   \
    X(archive_write_data_block)                                                                              \
    X(archive_write_disk_new)                                                                                \
    X(archive_write_disk_set_options)                                                                        \
    X(archive_write_finish_entry)                                                                            \
    X(archive_write_free)                                                                                    \
    X(archive_write_header)

struct ArchiveLibrary {
// decltype takes the signature from archive.h without evaluating the name, so no link-time
// reference to libarchive arises. The leading :: picks the global function, since the member bears
// the same name.
#define VELMORA_ARCHIVE_MEMBER(name) decltype(&::name) name = nullptr;
    VELMORA_ARCHIVE_FUNCTIONS(VELMORA_ARCHIVE_MEMBER)
#undef VELMORA_ARCHIVE_MEMBER
    // Why the library or a function could not be had; empty once loaded.
    QString failure;
};

std::unique_ptr<const ArchiveLibrary> loadArchiveLibrary(const QString& file)
{
    // The result is never null: a load that fails still gives an object, whose failure text must
    // be looked at before its function pointers are used.
    auto library = std::make_unique<ArchiveLibrary>();
    // Never unloaded.
    void* handle = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror describes the latest dl call, so it is read before another one is made.
        library->failure = QString::fromLocal8Bit(dlerror());
        return library;
    }
// The lookups go on after a missing function, but just the first missing name is kept as the
// failure, such as "missing archive_read_new".
#define VELMORA_ARCHIVE_RESOLVE(name)                                                                        \
    library->name = reinterpret_cast<decltype(library->name)>(dlsym(handle, #name));                         \
    if (!library->name && library->failure.isEmpty())                                                        \
        library->failure = QStringLiteral("missing " #name);
    VELMORA_ARCHIVE_FUNCTIONS(VELMORA_ARCHIVE_RESOLVE)
#undef VELMORA_ARCHIVE_RESOLVE
    return library;
}

#undef VELMORA_ARCHIVE_FUNCTIONS

// The library of the file given (the installed one when empty), loaded once
// for the process.
const ArchiveLibrary& archiveLibrary(const QString& requested)
{
    static std::mutex mutex;
    static std::map<QString, std::unique_ptr<const ArchiveLibrary>> loaded;
    const QString file = requested.isEmpty() ? QString::fromLatin1(kInstalledArchiveLibrary) : requested;
    // The lock is held through the load, so a second thread asking for the same file waits and
    // then finds the finished entry.
    const std::lock_guard lock(mutex);
    // A new key starts with a null pointer, which marks a file not tried yet. A failed load is
    // stored as well, so it is neither tried again nor logged again in this process.
    std::unique_ptr<const ArchiveLibrary>& library = loaded[file];
    if (!library) {
        library = loadArchiveLibrary(file);
        if (!library->failure.isEmpty())
            TROVLOG_ERROR(Trovlog::general,
                "VelmoraUpdater: the unpacking library cannot be loaded: %{public}s", library->failure);
    }
    // The reference stays valid after the lock is released: entries are not erased or replaced,
    // and a growing map does not move the objects they point to.
    return *library;
}

// Kept apart from invalid() because the package is not at fault here: the message tells the user
// that libarchive is what failed. The texts are in simplified Chinese, traditional Chinese and
// English.
std::unexpected<Failure> unpackingUnavailable()
{
    return std::unexpected(Failure(Error(QStringLiteral("Velmora.Updater.Unpacking"), 1,
        LocalizedText { QStringLiteral("无法解压更新：无法加载解压库（libarchive）。"),
            QStringLiteral("無法解壓更新：無法載入解壓程式庫（libarchive）。"),
            QStringLiteral("The update cannot be unpacked: the unpacking library (libarchive) could not be "
                           "loaded.") })));
}

// A path inside the package's one top folder, with no component that could
// climb out of it.
bool insideTopFolder(const QString& path)
{
    if (path.startsWith(QLatin1Char('/')))
        return false;
    // Empty parts are dropped, so "Velmora/" and "Velmora//bin" pass as "Velmora" and "Velmora",
    // "bin". "Velmora-old/bin" fails because the first part must match in full, and
    // "./Velmora/bin" fails because its first part is ".".
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.first() != QLatin1String("Velmora"))
        return false;
    // Dot components are refused rather than resolved: "Velmora/lib/../bin" is turned down
    // although it would stay inside.
    for (const QString& part : parts) {
        if (part == QLatin1String("..") || part == QLatin1String("."))
            return false;
    }
    return true;
}

// The ELF header of a file, when it has one.
std::optional<Elf64_Ehdr> elfHeaderOf(const QString& path, bool followLink)
{
    // O_NONBLOCK keeps the open from waiting if the path is a fifo. With O_NOFOLLOW a symbolic
    // link as the last component makes the open fail, which reads as no header.
    UniqueFd fd(::open(PosixFile::encode(path).constData(),
        O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW)));
    if (!fd)
        return std::nullopt;
    Elf64_Ehdr header {};
    // The identification bytes and the fields up to e_machine have the same
    // place in both classes.
    if (::pread(fd.get(), &header, sizeof header, 0) < ssize_t(EI_NIDENT + 4))
        return std::nullopt;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return std::nullopt;
    return header;
}

// The program interpreter the running executable names: the loader that
// lists what a program of this machine needs.
QString runningLoader()
{
    // Failures here give an empty string, which librariesResolve turns into a refusal.
    UniqueFd fd(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    if (!fd)
        return {};
    Elf64_Ehdr header {};
    // The program headers below are read with the 64-bit layout, so a 32-bit executable stops
    // here.
    if (::pread(fd.get(), &header, sizeof header, 0) != ssize_t(sizeof header)
        || header.e_ident[EI_CLASS] != ELFCLASS64)
        return {};
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr program {};
        // The table is read entry by entry at the stride the file states: with e_phoff 64 and
        // e_phentsize 56, entry 2 is at 64 + 2 * 56 = 176.
        if (::pread(fd.get(), &program, sizeof program, off_t(header.e_phoff + i * header.e_phentsize))
            != ssize_t(sizeof program))
            return {};
        if (program.p_type != PT_INTERP || program.p_filesz == 0 || program.p_filesz > 4096)
            continue;
        // The stored path includes its closing null: "/lib64/ld-linux-x86-64.so.2" has 27
        // characters and a p_filesz of 28. Converting from constData() below stops at that null,
        // so it does not end up in the QString.
        QByteArray path(qsizetype(program.p_filesz), '\0');
        if (::pread(fd.get(), path.data(), size_t(path.size()), off_t(program.p_offset)) != path.size())
            return {};
        return QString::fromLocal8Bit(path.constData());
    }
    // A statically linked executable names no interpreter and ends here.
    return {};
}

// Compares the file with the running process instead of a fixed architecture, so the same code
// serves whichever machine it was built for. It reads headers without starting the program.
bool isExecutableForThisMachine(const QString& path)
{
    struct stat info { };
    // lstat does not follow links, so a link to a good executable is refused too. The execute bit
    // is tested for the owner.
    if (::lstat(PosixFile::encode(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)
        || (info.st_mode & S_IXUSR) == 0)
        return false;
    const std::optional<Elf64_Ehdr> candidate = elfHeaderOf(path, false);
    // /proc/self/exe is itself a link, so this open has to follow it, unlike the one for the
    // candidate.
    const std::optional<Elf64_Ehdr> running = elfHeaderOf(QStringLiteral("/proc/self/exe"), true);
    if (!candidate || !running)
        return false;
    // Word size, byte order and machine must agree with the running program. ET_DYN is accepted
    // beside ET_EXEC because position-independent executables carry that type.
    return candidate->e_ident[EI_CLASS] == running->e_ident[EI_CLASS]
        && candidate->e_ident[EI_DATA] == running->e_ident[EI_DATA]
        && (candidate->e_type == ET_EXEC || candidate->e_type == ET_DYN)
        && candidate->e_machine == running->e_machine;
}

// Lists the libraries the program needs through the loader, bounded.
std::expected<void, Failure> librariesResolve(
    const VelmoraReleaseUpdater::Environment& environment, const QString& program)
{
    ProcessLaunch launch;
    // A loader set in the environment takes precedence over the one the running executable names.
    launch.program = environment.dynamicLoader.isEmpty() ? runningLoader() : environment.dynamicLoader;
    if (launch.program.isEmpty())
        return invalid();
    // With --list the glibc loader resolves and prints the libraries without running the program
    // itself.
    launch.arguments = { QStringLiteral("--list"), program };
    // An empty environment: the libraries must be found where the system
    // looks, not through a library path this process happens to have.
    launch.timeout = VelmoraReleaseUpdater::kValidationLimit;
    // No grace period: the loader has nothing to save when it is stopped at the time limit.
    launch.terminateGrace = std::chrono::seconds(0);
    launch.outputLimit = kLoaderOutputLimit;
    auto started = ProcessSupervisor::start(std::move(launch), {}, *environment.clock);
    // A loader that cannot be started is reported with its own error, not as an invalid package.
    if (!started)
        return std::unexpected(Failure(Error(started.error())));
    // The real bound is launch.timeout, which shows up as timedOut. This wait of 8,760 hours is
    // just long enough not to end before it.
    const std::optional<ProcessResult> result = (*started)->waitForFinished(std::chrono::hours(24 * 365));
    if (!result || result->timedOut || !result->succeeded())
        return invalid();
    // The loader marks an unresolved library with "not found" in its text, so the output is
    // searched even after a successful exit, and on both streams.
    if (result->standardOutput.contains("not found") || result->standardError.contains("not found"))
        return invalid();
    return {};
}

// Unpacks the package into the staging folder, one entry at a time: check it, rewrite it, write
// its header, copy its data, finish it. A refusal leaves what was already written in place;
// nothing is removed here.
std::expected<void, Failure> extract(const VelmoraReleaseUpdater::Environment& environment,
    const QString& package, const QString& stagingFolder)
{
    // Counted on the monotonic clock, so a change of the system time does not move it. It is
    // looked at before an entry and after a block is read, so a single libarchive call can run
    // past it.
    const Clock::TimePoint deadline = environment.clock->monotonicNow() + VelmoraReleaseUpdater::kExtractionLimit;
    struct stat packageInfo { };
    if (::stat(PosixFile::encode(package).constData(), &packageInfo) != 0)
        return std::unexpected(Failure(Error(FileError::fromErrno(errno, FileAccess::read, package))));
    // An application's own program packs to about a fifth of its size, so
    // the bound leaves room for that and still stops an archive that swells.
    const qint64 unpackedLimit = qint64(packageInfo.st_size) * 8;

    // The reference outlives the reader and writer below, whose deleters are functions of this
    // library.
    const ArchiveLibrary& la = archiveLibrary(environment.archiveLibrary);
    if (!la.failure.isEmpty())
        return unpackingUnavailable();
    // Owned from here on, so the early returns below release the reader, and later the writer,
    // without further code.
    std::unique_ptr<archive, decltype(la.archive_read_free)> reader(
        la.archive_read_new(), la.archive_read_free);
    if (!reader)
        return unpackingUnavailable();
    // Support is switched on for gzip and tar alone; a package in another format is not recognised
    // and ends as invalid.
    la.archive_read_support_filter_gzip(reader.get());
    la.archive_read_support_format_tar(reader.get());
    if (la.archive_read_open_filename(reader.get(), PosixFile::encode(package).constData(), kArchiveBlock)
        != ARCHIVE_OK)
        return invalid();
    std::unique_ptr<archive, decltype(la.archive_write_free)> writer(
        la.archive_write_disk_new(), la.archive_write_free);
    if (!writer)
        return unpackingUnavailable();
    // Entry paths are rewritten to absolute ones under the staging folder
    // after they were checked, so absolute paths are refused above rather
    // than by the writer.
    la.archive_write_disk_set_options(writer.get(),
        ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);

    // Bytes of file data so far. It never exceeds unpackedLimit at the top of the loop, so
    // unpackedLimit - unpacked below cannot go negative.
    qint64 unpacked = 0;
    for (;;) {
        if (environment.clock->monotonicNow() >= deadline)
            return invalid();
        archive_entry* entry = nullptr;
        const int next = la.archive_read_next_header(reader.get(), &entry);
        if (next == ARCHIVE_EOF)
            break;
        // libarchive's warnings differ from ARCHIVE_OK too, so an entry it could read with
        // reservations ends the unpacking.
        if (next != ARCHIVE_OK)
            return invalid();
        // A missing name becomes an empty string, which insideTopFolder refuses.
        const QString path = QString::fromUtf8(la.archive_entry_pathname(entry));
        const mode_t type = la.archive_entry_filetype(entry);
        // Only folders and plain files: a link, even one that stays inside,
        // is refused, and so are devices, fifos and sockets.
        if (!insideTopFolder(path) || la.archive_entry_hardlink(entry) != nullptr
            || la.archive_entry_symlink(entry) != nullptr || (type != AE_IFREG && type != AE_IFDIR))
            return invalid();
        // The set-user and set-group bits are dropped: 04755 becomes 0755. With the owner bits
        // added next, a file of 0444 becomes 0644 and a folder of 0555 becomes 0755.
        mode_t mode = la.archive_entry_perm(entry) & 07777 & ~mode_t(S_ISUID | S_ISGID);
        // The owner keeps the access the clean-up needs.
        mode |= type == AE_IFDIR ? S_IRWXU : (S_IRUSR | S_IWUSR);
        la.archive_entry_set_perm(entry, mode);
        // The ids from the archive are replaced by 0, and the writer's options do not include
        // ARCHIVE_EXTRACT_OWNER, so it does not set an owner from the entry.
        la.archive_entry_set_uid(entry, 0);
        la.archive_entry_set_gid(entry, 0);
        // "Velmora/bin/velmora" with staging folder "/s" becomes "/s/Velmora/bin/velmora". This
        // must follow the path check, which refuses a leading slash, and precede the header write,
        // which creates the file.
        la.archive_entry_set_pathname(
            entry, PosixFile::encode(stagingFolder + QLatin1Char('/') + path).constData());
        if (type == AE_IFREG && la.archive_entry_size_is_set(entry)) {
            // Refuses by the declared size before the file is created. For a package of 10 MB the
            // limit is 80 MB; with 75 MB unpacked, an entry declaring 6 MB stops here. Subtracting
            // instead of adding keeps a huge declared size from overflowing.
            if (la.archive_entry_size(entry) < 0 || la.archive_entry_size(entry) > unpackedLimit - unpacked)
                return invalid();
        }
        if (la.archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            return invalid();
        if (type == AE_IFREG) {
            for (;;) {
                const void* block = nullptr;
                size_t size = 0;
                la_int64_t offset = 0;
                // The block belongs to the reader and is valid until the next read, so it is
                // written before the loop goes round.
                const int read = la.archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF)
                    break;
                if (read != ARCHIVE_OK)
                    return invalid();
                // Counts the bytes delivered, since a declared size may be absent. The test comes
                // before the write, so the block that crosses the limit does not reach the disk.
                unpacked += qint64(size);
                if (unpacked > unpackedLimit || environment.clock->monotonicNow() >= deadline)
                    return invalid();
                if (la.archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                    return invalid();
            }
        }
        if (la.archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            return invalid();
    }
    // Closing applies what the writer put off, such as final folder permissions, so an error can
    // first appear here. An archive without entries gets this far as well; validateApp then
    // refuses the missing tree.
    if (la.archive_write_close(writer.get()) != ARCHIVE_OK)
        return invalid();
    return {};
}

} // namespace

// Unpacks first and then judges the tree on disk, so the checks see the files as they would be
// installed. An error from either step reaches the caller unchanged.
std::expected<VelmoraReleaseVersion, VelmoraUpdateFailure> VelmoraReleaseUpdater::extractAndValidate(
    const Environment& environment, const QString& package, const QString& stagedApp,
    const VelmoraReleaseVersion& version, std::optional<qint64> expectedBuild)
{
    if (!environment.clock)
        qFatal("VelmoraReleaseUpdater: the environment lacks clock");
    const Environment& bounded = environment;
    const QString stagingFolder = QFileInfo(stagedApp).path();
    // extract puts the "Velmora" folder beside the package, so the tree lands at stagedApp just
    // when these names fit: "/s/Velmora" with a package directly in "/s". The folders are compared
    // as text, so both paths must be spelled alike.
    if (QFileInfo(stagedApp).fileName() != QLatin1String("Velmora")
        || QFileInfo(package).path() != stagingFolder)
        return invalid();
    if (auto extracted = extract(bounded, package, stagingFolder); !extracted)
        return std::unexpected(extracted.error());
    return validateApp(bounded, stagedApp, version, expectedBuild);
}

// Runs from cheap to costly: folder, identity file, version, program header, and last the loader
// process. It does not unpack, so it can also be given a tree that is already on disk.
std::expected<VelmoraReleaseVersion, VelmoraUpdateFailure> VelmoraReleaseUpdater::validateApp(
    const Environment& environment, const QString& tree, const VelmoraReleaseVersion& expectedVersion,
    std::optional<qint64> expectedBuild)
{
    if (!environment.clock)
        qFatal("VelmoraReleaseUpdater: the environment lacks clock");
    const Environment& bounded = environment;
    struct stat info { };
    // lstat, so a link to a folder does not count as the tree.
    if (::lstat(PosixFile::encode(tree).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return invalid();
    const auto bytes = PosixFile::readFile(tree + QLatin1Char('/') + kIdentityFileName, kIdentityFileLimit);
    if (!bytes)
        return invalid();
    const JsonReadResult<JsonReader> document = JsonReader::parse(*bytes);
    if (!document)
        return invalid();
    const auto appId = document->required<QString>(u"appId");
    const auto versionText = document->required<QString>(u"version");
    // Two layers: the outer one fails when the field cannot be read, the inner one is empty when
    // the field is absent. Both are refused, in that order, before the value is taken with two
    // dereferences.
    const auto build = document->optional<qint64>(u"build");
    const auto arch = document->required<QString>(u"arch");
    if (!appId || !versionText || !build || !arch || *appId != QLatin1String(VelmoraReleaseManifest::kAppId)
        || *arch != VelmoraReleaseSource::architecture())
        return invalid();
    if (!*build)
        return invalid();
    // The build goes in as decimal text, so it passes through the same parser as the version text;
    // the result must still carry a build.
    const std::optional<VelmoraReleaseVersion> version
        = VelmoraReleaseVersion::make(*versionText, QStringView(QString::number(**build)));
    if (!version || !version->build())
        return invalid();
    // The expected build can come with the version or separately from the feed. One that is absent
    // is not compared; if both are given, the tree must match both.
    if (expectedVersion.build() && *expectedVersion.build() != *version->build())
        return invalid();
    if (expectedBuild && *expectedBuild != *version->build())
        return invalid();
    // Compares the components without the build: an expected 1.4.0 with no build accepts a tree of
    // 1.4.0 with build 210, while 1.4.1 is refused, newer or not.
    if (VelmoraReleaseVersion::compareComponents(expectedVersion.components(), version->components()) != 0)
        return invalid();

    const QString program = tree + QStringLiteral("/bin/velmora");
    // Comes before the loader check, so a file for another machine is refused without starting a
    // process.
    if (!isExecutableForThisMachine(program))
        return invalid();
    if (auto resolved = librariesResolve(bounded, program); !resolved)
        return std::unexpected(resolved.error());
    // Returns the version read from the tree, which includes its build even when the caller
    // expected none in particular.
    return *version;
}

} // namespace velmora
