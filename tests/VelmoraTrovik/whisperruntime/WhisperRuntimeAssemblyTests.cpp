/*
 * Builds small package archives in a temporary folder and runs the runtime manager's file steps on
 * them, without a registry or a download. An archive is unpacked, the unpacked tree becomes a
 * payload, and the payload is committed to its destination; each stage has its own tests, so a
 * stage can fail here without the others running. Results are judged by what lies on disk
 * afterwards and by the exact detail text of the error. The commit tests mark old and new runtimes
 * with different bytes, and replace the validating, swapping and removing steps with lambdas to
 * force each outcome.
 */
#include "RuntimePackageFixture.h"

#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velmora {
namespace {

using Manager = WhisperRuntimeManager;
using Kind = WhisperRuntimeError::Kind;
using test::PackageTree;
using test::RawMember;
using test::RuntimePackageSet;

// A file that can't be opened reads as empty, the same as a file with no bytes. The tests rely on
// this: an empty marker means that no runtime is there.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The return type has to be void because ASSERT_TRUE returns from the function it stands in. A
// failed open marks the test as failed but does not stop the caller.
void writeFile(const QString& path, const QByteArray& bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing flushes the bytes, so the file is whole before it is read again by path.
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// A complete runtime whose every file holds `marker`.
void makeRuntime(const QString& root, const QByteArray& marker)
{
    writeFile(root + QStringLiteral("/bin/whisper-cli"), marker, true);
    writeFile(root + QStringLiteral("/bin/whisper-server"), marker, true);
    for (const QString& path : Manager::libraryRelativePaths() + Manager::backendRelativePaths())
        writeFile(root + QLatin1Char('/') + path, marker);
}

// One file speaks for the whole tree, which works because makeRuntime gives every file the same
// marker. A folder with files from two runtimes would not be noticed here.
QByteArray markerAt(const QString& root)
{
    return readFile(root + QStringLiteral("/bin/whisper-cli"));
}

// Hidden and System matter: with them the listing also has dot files and links whose target is
// missing, so a dangling link left by an unpack still counts as an entry.
QStringList entriesBelow(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(it.next());
    return names;
}

// The fallback text matches no expected detail, so an error of another type shows up as a readable
// mismatch instead of a null dereference.
QString detailOf(const Error& error)
{
    const WhisperRuntimeError* typed = error.as<WhisperRuntimeError>();
    return typed ? typed->detail : QStringLiteral("<not a runtime error>");
}

// GoogleTest builds a new fixture for every test, so the folder and the counter start afresh and
// tests can't see each other's files.
class RuntimeAssemblyTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    GateFileManager files { [] { return AppLanguage::en; } };

    QString path(const QString& relative) const { return dir.path() + QLatin1Char('/') + relative; }

    // The counter gives each archive its own name, so a test that loops over cases does not
    // overwrite an archive it saved before.
    QString saveArchive(const QByteArray& bytes)
    {
        const QString archive = path(QStringLiteral("archive-%1.tar.gz").arg(++m_archives));
        writeFile(archive, bytes);
        return archive;
    }

    // Unpacks the set's three archives into one folder and assembles a payload from it.
    std::expected<void, Error> assemble(const RuntimePackageSet& set, const QString& payload)
    {
        // The folder and the archives draw on the same counter. The first call uses extracted-1
        // and archives 2 to 4, the second call extracted-5 and archives 6 to 8.
        const test::BuiltPackages built = test::buildPackages(set, path(QStringLiteral("work")));
        const QString extracted = path(QStringLiteral("extracted-%1").arg(++m_archives));
        QDir().mkpath(extracted);
        // All three archives go into one folder because the assembly takes a single source folder.
        // The first unpacking error is returned as it is, so a caller can't mistake it for an
        // assembly error.
        for (const QByteArray* archive : {&built.whisper, &built.ggml, &built.libomp}) {
            if (auto unpacked = Manager::extract(saveArchive(*archive), extracted, Clock::system()); !unpacked)
                return unpacked;
        }
        return Manager::assembleRuntime(extracted, payload, built.variant);
    }

private:
    int m_archives = 0;
};

TEST_F(RuntimeAssemblyTest, AssembledRuntimeHasTheLayoutTheResolversAccept)
{
    const QString payload = path(QStringLiteral("payload"));
    ASSERT_TRUE(assemble(RuntimePackageSet::standard(), payload).has_value());

    EXPECT_TRUE(Manager::persistentRuntimeIsComplete(payload));
    // The library the package holds as a link arrives as a regular file with the linked bytes.
    const QFileInfo library(payload + QStringLiteral("/lib/libwhisper.so.1"));
    // This check alone would also pass for a missing file; reading the bytes next proves that the
    // library exists.
    EXPECT_FALSE(library.isSymLink());
    EXPECT_EQ(readFile(library.filePath()), "whisper library");

    // The mask 07777 strips the file type and keeps the permission and special bits. A failed stat
    // gives -1, which equals no real mode, so a missing file fails the comparison.
    const auto mode = [](const QString& file) {
        struct stat info {};
        return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    const int rwxr_xr_x = 0755;
    EXPECT_EQ(mode(payload + QStringLiteral("/bin/whisper-cli")), rwxr_xr_x);
    EXPECT_EQ(mode(payload + QStringLiteral("/bin/whisper-server")), rwxr_xr_x);
    for (const QString& backend : Manager::backendRelativePaths())
        EXPECT_EQ(mode(payload + QLatin1Char('/') + backend), rwxr_xr_x);
    // Libraries keep the mode they had in the package.
    EXPECT_EQ(mode(payload + QStringLiteral("/lib/libggml.so")), 0644);

    // Every package brings its own licence text, and the payload keeps them side by side under
    // names that carry the package, so none overwrites another.
    EXPECT_EQ(readFile(payload + QStringLiteral("/licenses/whisper.cpp-LICENSE.txt")), "whisper licence");
    EXPECT_EQ(readFile(payload + QStringLiteral("/licenses/ggml-LICENSE.txt")), "ggml licence");
    EXPECT_EQ(readFile(payload + QStringLiteral("/licenses/LLVM-libomp-LICENSE.txt")), "openmp licence");
}

// Two grades of completeness are told apart. Without the server the payload still passes
// runtimeIsComplete but not persistentRuntimeIsComplete, while a missing ggml licence affects
// neither. When the target of a library link is gone, the error names the link, libwhisper.so.1,
// and not the versioned file that was removed.
TEST_F(RuntimeAssemblyTest, MissingFilesEitherStopTheAssemblyOrAreLeftOut)
{
    const struct {
        const char* name;
        std::function<void(RuntimePackageSet&)> change;
        std::optional<QString> failure; // none: assembles
        bool persistent;
        QString absent; // a payload file that must not exist
    } cases[] = {
        {"no server", [](RuntimePackageSet& s) { s.whisper.remove(QStringLiteral("1.9.1/bin/whisper-server")); },
         std::nullopt, false, QStringLiteral("bin/whisper-server")},
        {"no cpu backend", [](RuntimePackageSet& s) { s.ggml.remove(QStringLiteral("0.9/libexec/libggml-cpu.so")); },
         QStringLiteral("缺少 libggml-cpu.so"), false, {}},
        {"no OpenMP library", [](RuntimePackageSet& s) { s.libomp.remove(QStringLiteral("14/lib/libgomp.so.1")); },
         QStringLiteral("缺少 libgomp.so.1"), false, {}},
        {"link to a missing file", [](RuntimePackageSet& s) { s.whisper.remove(QStringLiteral("1.9.1/lib/libwhisper.so.1.9.1")); },
         QStringLiteral("缺少 libwhisper.so.1"), false, {}},
        {"no ggml licence", [](RuntimePackageSet& s) { s.ggml.remove(QStringLiteral("0.9/LICENSE")); }, std::nullopt,
         true, QStringLiteral("licenses/ggml-LICENSE.txt")},
    };
    int index = 0;
    // Each case changes a fresh standard set and assembles into its own payload folder, so files
    // from an earlier case can't fill a gap in a later one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimePackageSet set = RuntimePackageSet::standard();
        c.change(set);
        const QString payload = path(QStringLiteral("payload-%1").arg(++index));
        const auto result = assemble(set, payload);
        if (c.failure) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(detailOf(result.error()), *c.failure);
        } else {
            ASSERT_TRUE(result.has_value()) << detailOf(result.error()).toStdString();
            EXPECT_TRUE(Manager::runtimeIsComplete(payload));
        }
        // This is checked after failures too: an assembly that stopped must not leave a payload
        // that passes for a finished runtime.
        EXPECT_EQ(Manager::persistentRuntimeIsComplete(payload), c.persistent);
        if (!c.absent.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(payload + QLatin1Char('/') + c.absent));
        }
    }
}

// The paths are worked out from nested/deeper/into. The name ggml/../../escaped climbs out of ggml
// and then out of into, and ends at nested/deeper/escaped. A link ggml/lib to ../.. points to
// nested/deeper, so a file written through it would land in the same place.
TEST_F(RuntimeAssemblyTest, ArchivesThatWouldWriteOutsideTheFolderAreRefusedBeforeUnpacking)
{
    const struct {
        const char* name;
        std::vector<RawMember> members;
        // The member the error must name. For a file below a link this is the link, which is
        // already refused for its own target.
        QString escaping;
    } cases[] = {
        {"dot-dot name", {{'5', "ggml/", {}, {}}, {'0', "ggml/../../escaped", {}, "x"}}, QStringLiteral("ggml/../../escaped")},
        {"absolute link", {{'2', "ggml/etc", "/etc", {}}}, QStringLiteral("ggml/etc")},
        {"link out of the folder", {{'2', "ggml/up", "../..", {}}}, QStringLiteral("ggml/up")},
        {"file below a link", {{'2', "ggml/lib", "../..", {}}, {'0', "ggml/lib/escaped", {}, "x"}},
         QStringLiteral("ggml/lib")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share this folder, which works because each one must leave it empty.
        const QString into = path(QStringLiteral("nested/deeper/into"));
        QDir().mkpath(into);
        const auto result = Manager::extract(
            saveArchive(test::packRawTarGz(c.members, path(QStringLiteral("work")))), into, Clock::system());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(detailOf(result.error()), QStringLiteral("archive member leaves the folder: ") + c.escaping);
        // Even the harmless ggml/ folder that precedes the bad name must be absent, which shows
        // that the whole list is checked before anything is written.
        EXPECT_TRUE(entriesBelow(into).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("nested/escaped"))));
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("nested/deeper/escaped"))));
    }
}

TEST_F(RuntimeAssemblyTest, CorruptArchiveFailsWithTarsOwnMessage)
{
    const QString into = path(QStringLiteral("into"));
    QDir().mkpath(into);
    const auto result = Manager::extract(saveArchive("this is not a gzip stream"), into, Clock::system());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().as<WhisperRuntimeError>()->kind, Kind::installFailed);
    // Just a fragment is compared, because the words around it come from the external program.
    EXPECT_TRUE(detailOf(result.error()).contains(QStringLiteral("not in gzip format")))
        << detailOf(result.error()).toStdString();
}

// One row of the commit test: what is on disk, how the replaced steps behave, and what must be
// left afterwards.
struct CommitCase {
    const char* name;
    bool previousRuntime;
    bool payloadValid;
    bool newRuntimeValidates;
    // Compared with a count that starts at 1, so 0 matches no swap.
    int failingSwap; // 0: none, 1: the first swap, 2: the swap back
    std::optional<QString> failure; // detail; a trailing "…" means a prefix
    QByteArray atDestination;       // marker left at the destination; empty: nothing there
    QByteArray inPayload;           // marker left in the payload; empty: gone
    bool removerCalled;
};

TEST_F(RuntimeAssemblyTest, CommitPutsTheNewRuntimeInPlaceOrKeepsThePreviousOne)
{
    const std::vector<CommitCase> cases = {
        {"first install moves the payload", false, true, true, 0, std::nullopt, "new", {}, false},
        {"replacing swaps and hands the old one on", true, true, true, 0, std::nullopt, "new", "old", true},
        {"incomplete payload", true, false, true, 0, QStringLiteral("运行文件不完整"), "old", "new", false},
        {"swap refused", true, true, true, 1, QStringLiteral("运行组件无法提交：…"), "old", "new", false},
        {"new runtime rejected after the swap", true, true, false, 0,
         QStringLiteral("运行组件安装后不可用，已恢复旧版本"), "old", "new", false},
        {"swap back fails", true, true, false, 2, QStringLiteral("运行组件校验失败，旧版本保留在 <payload>：…"), "new",
         "old", false},
    };
    int index = 0;
    for (const CommitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString base = path(QStringLiteral("commit-%1").arg(++index));
        const QString payload = base + QStringLiteral("/.install-x/payload");
        const QString destination = base + QStringLiteral("/v1.9.1-linux-x86_64");
        makeRuntime(payload, "new");
        if (c.previousRuntime)
            makeRuntime(destination, "old");

        int validations = 0;
        // The folder tells the stage: the payload is asked about before the swap, the destination
        // after it. The payload's answer comes from the table alone, so a payload complete on disk
        // can still be reported as incomplete.
        auto validator = [&](const QString& folder) {
            ++validations;
            if (folder == payload)
                return c.payloadValid;
            return c.newRuntimeValidates && Manager::persistentRuntimeIsComplete(folder);
        };
        int swaps = 0;
        // A failing call returns EXDEV without touching the folders, and the other calls really
        // swap. With failingSwap 2 the first swap puts the new runtime at the destination, the
        // swap back fails, and the old runtime stays in the payload.
        auto swapper = [&](const QString& a, const QString& b) -> std::expected<void, FileError> {
            if (++swaps == c.failingSwap)
                return std::unexpected(FileError::posix(EXDEV));
            return Manager::swapDirectories(a, b);
        };
        bool removerCalled = false;
        // Nothing is deleted here, which is why the "old" marker can still be read from the
        // payload after a successful replacement.
        auto remover = [&](const QString& folder) {
            removerCalled = true;
            EXPECT_EQ(folder, payload);
        };

        const auto result = Manager::commitManagedRuntime(payload, destination, files, validator, swapper, remover);
        if (c.failure) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind, Kind::installFailed);
            QString expected = *c.failure;
            // The payload path is known only at run time, so the table holds a placeholder for it.
            expected.replace(QStringLiteral("<payload>"), payload);
            // The ellipsis is cut off and the rest compared as a prefix, because the system's own
            // error text follows it.
            if (expected.endsWith(QChar(u'…'))) {
                EXPECT_TRUE(result.error().detail.startsWith(expected.chopped(1))) << result.error().detail.toStdString();
            } else {
                EXPECT_EQ(result.error().detail, expected);
            }
        } else {
            EXPECT_TRUE(result.has_value());
        }
        EXPECT_EQ(markerAt(destination), c.atDestination);
        EXPECT_EQ(markerAt(payload), c.inPayload);
        EXPECT_EQ(removerCalled, c.removerCalled);
    }
}

TEST_F(RuntimeAssemblyTest, SwapExchangesTwoFoldersAndReportsAPosixError)
{
    makeRuntime(path(QStringLiteral("a")), "a");
    makeRuntime(path(QStringLiteral("b")), "b");
    ASSERT_TRUE(Manager::swapDirectories(path(QStringLiteral("a")), path(QStringLiteral("b"))).has_value());
    EXPECT_EQ(markerAt(path(QStringLiteral("a"))), "b");
    EXPECT_EQ(markerAt(path(QStringLiteral("b"))), "a");

    // A failed swap must leave the existing folder alone: "a" still holds the "b" bytes it got
    // from the first swap.
    const auto missing = Manager::swapDirectories(path(QStringLiteral("a")), path(QStringLiteral("missing")));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().domain, FileError::Domain::posix);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_EQ(markerAt(path(QStringLiteral("a"))), "b");
}

// The payload is kept when it has the command line program without the server and the destination
// is not complete. An empty payload is not worth keeping, and a complete one is not kept either,
// even with nothing at the destination.
TEST_F(RuntimeAssemblyTest, ATransactionStaysOnlyWhenItHoldsTheLastUsableRuntime)
{
    enum class State { empty, cliOnly, complete };
    const struct {
        State payload;
        State destination;
        bool keep;
    } cases[] = {
        {State::cliOnly, State::empty, true},     // swap back failed, the new runtime was never usable
        {State::cliOnly, State::cliOnly, true},
        {State::cliOnly, State::complete, false}, // a usable runtime is in place
        {State::complete, State::empty, false},
        {State::empty, State::cliOnly, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        // The trace shows the index before it is raised, so trace 0 belongs to folder keep-1.
        SCOPED_TRACE(index);
        const QString base = path(QStringLiteral("keep-%1").arg(++index));
        // The cliOnly state is a complete runtime with the server deleted, so its libraries and
        // backends are all present.
        const auto make = [](const QString& root, State state) {
            if (state == State::empty)
                return;
            makeRuntime(root, "x");
            if (state == State::cliOnly)
                QFile::remove(root + QStringLiteral("/bin/whisper-server"));
        };
        make(base + QStringLiteral("/payload"), c.payload);
        make(base + QStringLiteral("/destination"), c.destination);
        EXPECT_EQ(Manager::payloadHoldsTheOnlyRuntime(base + QStringLiteral("/payload"), base + QStringLiteral("/destination")),
                  c.keep);
    }
}

TEST_F(RuntimeAssemblyTest, CleanupRemovesOnlyATransactionFolderOfTheRuntimeRoot)
{
    const QString root = path(QStringLiteral("whisper"));
    const QString transaction = root + QStringLiteral("/.install-") + UuidText::format(QUuid::createUuid());
    const QString other = root + QStringLiteral("/v1.9.1-linux-x86_64");
    makeRuntime(transaction + QStringLiteral("/payload"), "t");
    makeRuntime(other, "keep");

    // Both folders lie directly below the root and both hold a runtime, so the name alone decides.
    // The second call is ignored without an error.
    Manager::cleanup(transaction, root, files);
    Manager::cleanup(other, root, files);
    EXPECT_FALSE(QFileInfo::exists(transaction));
    EXPECT_EQ(markerAt(other), "keep");
}

} // namespace
} // namespace velmora
