/*
 * Runs the whole installation against a registry on loopback, first through the static install
 * function and then through a manager object that publishes its state. Packages are built once per
 * test and served by the fake registry; an install fetches a token and an archive for each, checks
 * the digest, and leaves one versioned folder below the runtime root. The manager tests pass in a
 * lookup that finds nothing, so the installer runs, and some replace the installer with a
 * coroutine held at a gate. Request counts show what was fetched or shared, and snapshots show
 * what an observer sees.
 */
#include "RuntimePackageFixture.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Manager = WhisperRuntimeManager;
using Kind = WhisperRuntimeError::Kind;
using test::FakeRegistry;
using test::ScriptedResponse;

// The interface language of the texts the install and the manager build.
const LanguageProvider english = [] { return AppLanguage::en; };

// The deletion gate's file system the installs remove through.
GateFileManager& gateFiles()
{
    // Built on first use and kept until the program ends, so the address stored in the install
    // options stays valid for every install.
    static GateFileManager files(english);
    return files;
}

// Used both to build the variant and to name the expected folder; the two must agree or the tests
// look in the wrong place.
const QString kPlatformTag = QStringLiteral("linux-x86_64");

// A missing file reads as empty, so comparing with "old" proves both that the file is there and
// that its bytes are unchanged.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first, because opening a file for writing does not create them.
void writeFile(const QString& path, const QByteArray& bytes, bool executable)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// A runtime whose files hold `marker`; without the server it serves the command line only.
void makeRuntime(const QString& root, const QByteArray& marker, bool withServer)
{
    writeFile(root + QStringLiteral("/bin/whisper-cli"), marker, true);
    // Leaving the server out makes the runtime incomplete, so an install goes ahead instead of
    // returning early. The replacement and cancellation tests depend on this.
    if (withServer)
        writeFile(root + QStringLiteral("/bin/whisper-server"), marker, true);
    for (const QString& path : Manager::libraryRelativePaths() + Manager::backendRelativePaths())
        writeFile(root + QLatin1Char('/') + path, marker, false);
}

// Gives nothing for success and also for an error of another type. Comparing the result with an
// expected runtime error therefore fails in both cases.
std::optional<WhisperRuntimeError> runtimeError(const Result<QString>& result)
{
    if (result)
        return std::nullopt;
    const WhisperRuntimeError* typed = result.error().as<WhisperRuntimeError>();
    return typed ? std::optional(*typed) : std::nullopt;
}

// The manager's visible state at one moment, copied so that a sequence of changes can be compared
// as a whole.
struct Snapshot {
    bool isInstalling = false;
    // No value and 0.0 are different states: the first stands for no progress at all, the second
    // for an install that has begun.
    std::optional<double> progress;
    QString status;
    std::optional<QString> lastError;

    bool operator==(const Snapshot&) const = default;
    // GoogleTest finds this function through the argument's type and uses it to print a readable
    // state when a comparison fails.
    friend void PrintTo(const Snapshot& s, std::ostream* os)
    {
        *os << "{" << s.isInstalling << ", " << (s.progress ? std::to_string(*s.progress) : "none") << ", "
            << s.status.toStdString() << ", " << (s.lastError ? s.lastError->toStdString() : "none") << "}";
    }
};

Snapshot snapshot(const Manager& manager)
{
    return {manager.isInstalling(), manager.installProgress(), manager.statusText(), manager.lastError()};
}

class RuntimeInstallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The archives must exist before the registry can serve them, and the variant built with
        // them carries the digests that the install checks.
        built = test::buildPackages(test::RuntimePackageSet::standard(), dir.path() + QStringLiteral("/work"),
                                    kPlatformTag);
        registry.serveAll(built);
    }

    // Declared first and so destroyed last, after the registry and the HTTP client.
    QTemporaryDir dir;
    FakeRegistry registry;
    test::BuiltPackages built;
    // Mutable because the const options() hands out a pointer through which the client can be
    // changed.
    mutable HttpClient http { Clock::system() };

    QString support() const { return dir.path() + QStringLiteral("/support"); }
    QString runtimeRoot() const { return Manager::managedRuntimeRoot(support()); }
    QString destination() const { return runtimeRoot() + QStringLiteral("/v1.9.1-") + kPlatformTag; }
    QString installedCli() const { return destination() + QStringLiteral("/bin/whisper-cli"); }
    // Hidden entries are included so that a leftover .install- folder would show up next to the
    // runtime.
    QStringList rootEntries() const
    {
        return QDir(runtimeRoot()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // The options hold plain pointers to the fixture's HTTP client and to the shared gate, so an
    // install must end before the fixture is destroyed.
    Manager::InstallOptions options() const
    {
        return { built.variant, support(), registry.registry(), english, &gateFiles(), &Clock::system(),
            &http };
    }

    Manager::Installer installer() const
    {
        // The options are captured by value, so the installer does not depend on the temporary
        // that options() returned.
        return [options = options()](Manager::ProgressCallback progress, CancellationToken token) {
            return Manager::installManagedRuntime(options, std::move(progress), std::move(token));
        };
    }
    // Makes the manager's search come up empty, which sends every installIfNeeded call on to the
    // installer, whatever the machine has installed.
    static Manager::ResolveBinary nothingInstalled()
    {
        return [] { return std::optional<QString>(); };
    }
};

TEST_F(RuntimeInstallTest, InstallsFromTheRegistryAndReportsEachStep)
{
    std::vector<std::pair<double, QString>> steps;
    const auto record = [&](double fraction, const QString& status) { steps.emplace_back(fraction, status); };

    // waitFor runs an event loop until the task ends, which lets the asynchronous requests proceed
    // inside a plain test function.
    const Result<QString> path = QCoro::waitFor(Manager::installManagedRuntime(options(), record, {}));
    ASSERT_TRUE(path.has_value()) << path.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(*path, installedCli());
    // The path is also looked up from disk, so it is not just the install's own answer that is
    // trusted.
    EXPECT_EQ(Manager::resolvePersistentManagedBinary(support(), QStringLiteral("x86_64")), installedCli());
    EXPECT_EQ(readFile(destination() + QStringLiteral("/lib/libggml.so")), "ggml library");
    // A download step is reported before its package is fetched: 0% for whisper, 25% for ggml, 50%
    // for libomp. Unpacking and assembling start at 0.8, and 1.0 is reported when the runtime is
    // in place.
    const std::vector<std::pair<double, QString>> expected = {
        {0.0, QStringLiteral("Downloading Whisper runtime (0%)…")},
        {0.25, QStringLiteral("Downloading Whisper runtime (25%)…")},
        {0.5, QStringLiteral("Downloading Whisper runtime (50%)…")},
        {0.8, QStringLiteral("Installing Whisper runtime…")},
        {1.0, QStringLiteral("Whisper runtime ready")},
    };
    EXPECT_EQ(steps, expected);
    // The transaction folder is gone; only the runtime is left.
    EXPECT_EQ(rootEntries(), QStringList{QStringLiteral("v1.9.1-") + kPlatformTag});
    // One token and one archive request for each of the three packages; a token is not reused for
    // the next package.
    EXPECT_EQ(registry.count(QStringLiteral("/token")), 3);
    EXPECT_EQ(registry.count(QStringLiteral("/v2/")), 3);

    // Installed: the next call returns at once and asks the registry nothing.
    steps.clear();
    // The count is taken after the first install, so an equal count later means that the second
    // call sent no request.
    const auto requests = registry.server.requestCount();
    EXPECT_EQ(QCoro::waitFor(Manager::installManagedRuntime(options(), record, {})), installedCli());
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(registry.server.requestCount(), requests);
}

TEST_F(RuntimeInstallTest, ARuntimeWithoutTheServerIsReplaced)
{
    makeRuntime(destination(), "old", false);
    // A complete runtime would be returned at once and nothing would be downloaded, so the test
    // would prove nothing without this condition.
    ASSERT_FALSE(Manager::persistentRuntimeIsComplete(destination()));

    const Result<QString> path = QCoro::waitFor(Manager::installManagedRuntime(options(), {}, {}));
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(Manager::persistentRuntimeIsComplete(destination()));
    // These are the packaged bytes, so the old program was replaced and not merely completed with
    // a server.
    EXPECT_EQ(readFile(installedCli()), "#!/bin/sh\necho cli\n");
    EXPECT_EQ(rootEntries(), QStringList{QStringLiteral("v1.9.1-") + kPlatformTag});
}

TEST_F(RuntimeInstallTest, AnArchiveWithTheWrongDigestIsNeverUnpackedAndTheOldRuntimeStays)
{
    makeRuntime(destination(), "old", false);
    // Not even a gzip stream: had it been unpacked, tar would have failed first.
    registry.serveBlob(built.variant.ggml, ScriptedResponse::text("tampered", 200, "application/octet-stream"));

    const Result<QString> result = QCoro::waitFor(Manager::installManagedRuntime(options(), {}, {}));
    // The error names the package that failed, here the second one, after whisper passed its
    // check.
    EXPECT_EQ(runtimeError(result), WhisperRuntimeError::checksumMismatch(QStringLiteral("ggml")));
    EXPECT_EQ(result.error().message(AppLanguage::en), QStringLiteral("Whisper runtime verification failed; please try again"));
    EXPECT_EQ(readFile(installedCli()), "old");
    EXPECT_EQ(rootEntries(), QStringList{QStringLiteral("v1.9.1-") + kPlatformTag});
    // The packages are fetched in order, and the mismatch ends the install before the third is
    // asked for.
    EXPECT_EQ(registry.count(QStringLiteral("/v2/homebrew/core/libomp")), 0);
}

TEST_F(RuntimeInstallTest, WithoutAPackageSetForThisSystemNothingIsTouched)
{
    Manager::InstallOptions linux { std::nullopt, support(), registry.registry(), english, &gateFiles(),
        &Clock::system(), &http };
    const Result<QString> result = QCoro::waitFor(Manager::installManagedRuntime(linux, {}, {}));
    EXPECT_EQ(runtimeError(result), WhisperRuntimeError::unsupportedPlatform());
    // The refusal comes before any folder is created, so not even the runtime root appears.
    EXPECT_FALSE(QFileInfo::exists(runtimeRoot()));
    EXPECT_EQ(registry.server.requestCount(), 0);
}

TEST_F(RuntimeInstallTest, ManagerPublishesEveryStepOfASuccessfulInstall)
{
    Manager manager(english, nothingInstalled(), installer());
    std::vector<Snapshot> published;
    // The state is read inside the signal handler, so the manager has to update its fields before
    // it emits the signal.
    QObject::connect(&manager, &Manager::stateChanged, [&] { published.push_back(snapshot(manager)); });

    EXPECT_EQ(QCoro::waitFor(manager.installIfNeeded()), installedCli());
    const QString ready = QStringLiteral("Whisper runtime ready");
    // The manager adds three states to the five reported by the install: the preparing text before
    // them, then the ready state once more while still installing, and last the same state with
    // the installing flag cleared.
    const std::vector<Snapshot> expected = {
        {true, 0.0, QStringLiteral("Preparing Whisper runtime…"), std::nullopt},
        {true, 0.0, QStringLiteral("Downloading Whisper runtime (0%)…"), std::nullopt},
        {true, 0.25, QStringLiteral("Downloading Whisper runtime (25%)…"), std::nullopt},
        {true, 0.5, QStringLiteral("Downloading Whisper runtime (50%)…"), std::nullopt},
        {true, 0.8, QStringLiteral("Installing Whisper runtime…"), std::nullopt},
        {true, 1.0, ready, std::nullopt},
        {true, 1.0, ready, std::nullopt},
        {false, 1.0, ready, std::nullopt},
    };
    EXPECT_EQ(published, expected);
}

TEST_F(RuntimeInstallTest, ConcurrentCallersShareOneInstall)
{
    Manager manager(english, nothingInstalled(), installer());
    // A QCoro task starts running when it is called, so the first install is already under way
    // when the second call is made.
    QCoro::Task<Result<QString>> first = manager.installIfNeeded();
    QCoro::Task<Result<QString>> second = manager.installIfNeeded();
    EXPECT_EQ(QCoro::waitFor(std::move(first)), installedCli());
    EXPECT_EQ(QCoro::waitFor(std::move(second)), installedCli());
    // Two separate installs would have asked for six tokens.
    EXPECT_EQ(registry.count(QStringLiteral("/token")), 3);
    EXPECT_FALSE(manager.isInstalling());
}

TEST_F(RuntimeInstallTest, AFoundRuntimeIsReturnedWithoutInstallingOrPublishing)
{
    int installs = 0;
    Manager manager(english, [] { return std::optional(QStringLiteral("/opt/whisper/bin/whisper-cli")); },
                    [&](Manager::ProgressCallback, CancellationToken) -> QCoro::Task<Result<QString>> {
                        // Counting the calls proves that the installer stays unused; its empty
                        // path would also fail the comparison below.
                        ++installs;
                        co_return QString();
                    });
    int changes = 0;
    QObject::connect(&manager, &Manager::stateChanged, [&] { ++changes; });

    EXPECT_EQ(QCoro::waitFor(manager.installIfNeeded()), QStringLiteral("/opt/whisper/bin/whisper-cli"));
    EXPECT_EQ(installs, 0);
    EXPECT_EQ(changes, 0);
    // The default snapshot means idle, with no progress, no status text and no error, so a found
    // runtime leaves no trace in the state.
    EXPECT_EQ(snapshot(manager), Snapshot{});
}

TEST_F(RuntimeInstallTest, OnLinuxTheInstallAsksForTheProgramsOnThePath)
{
    Manager manager(
        english, nothingInstalled(), Manager::defaultInstaller(english, gateFiles(), Clock::system(), http));
    const Result<QString> result = QCoro::waitFor(manager.installIfNeeded());
    EXPECT_EQ(runtimeError(result), WhisperRuntimeError::unsupportedPlatform());
    const QString message = QStringLiteral("Automatic Whisper installation is not supported on this system; please put "
                                           "whisper.cpp's whisper-cli and whisper-server on your PATH and try again.");
    // The failure leaves the preparing text and the 0.0 progress in place, and the advice to the
    // user arrives through the last error.
    EXPECT_EQ(snapshot(manager), (Snapshot{false, 0.0, QStringLiteral("Preparing Whisper runtime…"), message}));
    // Every translation must keep the two program names and PATH as they are, because the user has
    // to type them.
    for (const AppLanguage language : {AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en}) {
        const QString text = WhisperRuntimeError::unsupportedPlatform().localizedMessage(language);
        EXPECT_TRUE(text.contains(QStringLiteral("whisper-cli")) && text.contains(QStringLiteral("whisper-server"))
                    && text.contains(QStringLiteral("PATH")))
            << text.toStdString();
    }
}

// Both ways of cancelling give the caller the same error but leave different states. cancelInstall
// clears the progress and records no error, while the caller's own token leaves the 0.25 reached
// so far and puts the cancellation text in the last error.
TEST_F(RuntimeInstallTest, CancellingDuringTheSecondPackageStopsTheInstallAndKeepsTheOldRuntime)
{
    const struct {
        const char* name;
        bool throughTheManager; // else the caller's own cancellation
        Snapshot expected;
    } cases[] = {
        {"cancelInstall", true, {false, std::nullopt, QStringLiteral("Download cancelled"), std::nullopt}},
        {"caller cancelled", false,
         {false, 0.25, QStringLiteral("Download cancelled"), QStringLiteral("Download cancelled")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new registry for each case starts the request counts at zero, which the trigger below
        // and the final libomp check rely on.
        FakeRegistry slow;
        slow.serveAll(built);
        // The archive comes as a slow stream, so the download is still open when the cancellation
        // arrives.
        slow.serveBlob(built.variant.ggml, ScriptedResponse::stream({"partial", "rest"}, std::chrono::seconds(10)));
        makeRuntime(destination(), "old", false);
        const Manager::InstallOptions slowOptions { built.variant, support(), slow.registry(), english,
            &gateFiles(), &Clock::system(), &http };
        Manager manager(english, nothingInstalled(), [slowOptions](Manager::ProgressCallback progress, CancellationToken token) {
            return Manager::installManagedRuntime(slowOptions, std::move(progress), std::move(token));
        });
        CancellationToken caller;
        bool cancelled = false;
        // Passing the manager as the context object ends the connection when the manager is
        // destroyed, so the handler can't call into it afterwards.
        QObject::connect(&slow.server, &test::LoopbackHttpServer::requestRecorded, &manager, [&] {
            // The signal comes for each request. Requests before the first ggml archive request
            // are passed over, and the flag makes sure that later ones don't cancel again.
            if (cancelled || slow.count(QStringLiteral("/v2/homebrew/core/ggml")) == 0)
                return;
            cancelled = true;
            if (c.throughTheManager)
                manager.cancelInstall();
            else
                caller.cancel();
        });

        const Result<QString> result = QCoro::waitFor(manager.installIfNeeded(caller));
        // Without this check, an install that was never interrupted could be mistaken for a fault
        // in the cancellation.
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(runtimeError(result), WhisperRuntimeError::cancelled());
        EXPECT_EQ(snapshot(manager), c.expected);
        EXPECT_EQ(readFile(installedCli()), "old");
        EXPECT_EQ(rootEntries(), QStringList{QStringLiteral("v1.9.1-") + kPlatformTag});
        EXPECT_EQ(slow.count(QStringLiteral("/v2/homebrew/core/libomp")), 0);
    }
}

TEST_F(RuntimeInstallTest, ACallAfterCancelWaitsForTheEndingInstallThenStartsANewOne)
{
    // Holds the first install open until the test releases it, so the order of events does not
    // depend on timing.
    OneShot<std::monostate> releaseFirst;
    int installs = 0;
    Manager manager(english, nothingInstalled(),
                    [&](Manager::ProgressCallback progress, CancellationToken) -> QCoro::Task<Result<QString>> {
                        const int number = ++installs;
                        if (number == 1) {
                            co_await releaseFirst.wait();
                            // Too late: the install was cancelled meanwhile.
                            progress(0.5, QStringLiteral("stale"));
                            // The cancelled install still ends with a path, and the first caller
                            // must get the cancellation all the same.
                            co_return QStringLiteral("/first/bin/whisper-cli");
                        }
                        co_return QStringLiteral("/second/bin/whisper-cli");
                    });

    QCoro::Task<Result<QString>> first = manager.installIfNeeded();
    manager.cancelInstall();
    // The state changes at once, although the cancelled install is still running behind it.
    const Snapshot afterCancel{false, std::nullopt, QStringLiteral("Download cancelled"), std::nullopt};
    EXPECT_EQ(snapshot(manager), afterCancel);
    QCoro::Task<Result<QString>> second = manager.installIfNeeded();
    // The second call has begun but must wait: starting at once would let two installs work on the
    // same destination.
    EXPECT_EQ(installs, 1);

    releaseFirst.fulfil({});
    EXPECT_EQ(runtimeError(QCoro::waitFor(std::move(first))), WhisperRuntimeError::cancelled());
    EXPECT_EQ(QCoro::waitFor(std::move(second)), QStringLiteral("/second/bin/whisper-cli"));
    EXPECT_EQ(installs, 2);
    // The second installer reports no progress of its own, so the final 1.0 and the ready text
    // come from the manager.
    EXPECT_EQ(snapshot(manager), (Snapshot{false, 1.0, QStringLiteral("Whisper runtime ready"), std::nullopt}));
}

TEST_F(RuntimeInstallTest, FailuresOfOtherKindsBecomeInstallFailedAndAJoinedCallerGetsThemUnchanged)
{
    // Keeps the install pending until both callers are waiting; otherwise the second call could
    // start an install of its own.
    OneShot<std::monostate> release;
    int installs = 0;
    Manager manager(english, nothingInstalled(),
                    [&](Manager::ProgressCallback, CancellationToken) -> QCoro::Task<Result<QString>> {
                        ++installs;
                        co_await release.wait();
                        co_return std::unexpected(
                            Error(FileError::make(FileErrorCode::NSFileWriteOutOfSpaceError, QStringLiteral("/x"))));
                    });
    QCoro::Task<Result<QString>> starter = manager.installIfNeeded();
    QCoro::Task<Result<QString>> joiner = manager.installIfNeeded();
    release.fulfil({});
    const Result<QString> started = QCoro::waitFor(std::move(starter));
    const Result<QString> joined = QCoro::waitFor(std::move(joiner));
    // The caller that started the install gets the file error turned into a runtime error, while
    // the one that joined gets the file error itself. Code that handles the result of a joined
    // call must therefore expect other error types.
    ASSERT_TRUE(runtimeError(started).has_value());
    EXPECT_EQ(runtimeError(started)->kind, Kind::installFailed);
    EXPECT_NE(joined.error().as<FileError>(), nullptr);
    EXPECT_EQ(installs, 1);
    // The user sees the general text for a failed install, without the path or the cause of the
    // file error.
    EXPECT_EQ(manager.lastError(), QStringLiteral("Whisper runtime installation did not finish; please try again"));
    EXPECT_FALSE(manager.isInstalling());
}

} // namespace
} // namespace velmora
