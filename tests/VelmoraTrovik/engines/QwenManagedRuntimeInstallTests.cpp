/*
 * Runs the managed runtime install from download to finished version folder, with a shell script
 * in the place of uv and an archive served from memory. InstallFixture packs that script into a
 * tar.gz, pins the digests of the very same bytes, and hands the archive out through the
 * downloader hook. The script and the tests talk through files in a control folder: a test writes
 * them before it starts an install to choose the failure, and reads the call log afterwards.
 * Checks then look at the result, the version folder and leftover transaction folders.
 */
#include "support/LogCapture.h"

#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraTrovik/app/SystemProxyEnvironment.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/engines/qwen/QwenManagedRuntime.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

using Runtime = QwenManagedRuntime;
using RuntimeError = QwenRuntimeError;
using Candidate = Runtime::BootstrapCandidate;

// Creates missing parent folders first, so tests can name deep paths directly. A failed open is a
// fatal failure but returns from this helper only; the calling test goes on.
void writeFile(const QString& path, const QByteArray& content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    // The execute bit is added to the permissions the file already has, so read and write access
    // stay as they were.
    if (executable)
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
}

// A file that can't be opened reads as empty, so callers can't tell it from an empty one. That
// lets pipCalls() return an empty list when uv never ran.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A fake uv: "python install" makes the install folder, "venv" makes a
// runtime whose python and hf succeed, "pip install" fails as the control
// file "pip-failures" says (one "exit-code message" line per failing run).
QByteArray fakeUv(const QString& control)
{
    // arg() puts the control path in place of every %1; the shell's own %% is left alone because
    // no digit follows it. For the failure line "7 weird", "${line#* }" sends "weird" to standard
    // error and "${line%% *}" gives exit code 7. sed drops the line first, so the next pip run
    // meets the next one. The empty for loop leaves the last argument, the venv folder, in $last.
    return QStringLiteral(R"(#!/bin/sh
echo "$*" >> '%1/calls'
case "$1" in
python) mkdir -p "$UV_PYTHON_INSTALL_DIR"; exit 0 ;;
venv) for last; do :; done; mkdir -p "$last/bin"
  printf '#!/bin/sh\nexit 0\n' > "$last/bin/python"; printf '#!/bin/sh\nexit 0\n' > "$last/bin/hf"
  chmod 755 "$last/bin/python" "$last/bin/hf"; exit 0 ;;
pip) if [ -e '%1/pip-hangs' ]; then trap '' TERM; touch '%1/pip-started'
    while :; do sleep 0.1; done; fi
  if [ -s '%1/pip-failures' ]; then
    line=$(head -n 1 '%1/pip-failures'); sed -i 1d '%1/pip-failures'
    echo "${line#* }" >&2; exit "${line%% *}"; fi; exit 0 ;;
esac
exit 0
)")
        .arg(control)
        .toUtf8();
}

// Member order matters: control and support are built from temp's path, so temp must be declared
// before them. It is also destroyed after them and takes the whole tree with it.
struct InstallFixture {
    QTemporaryDir temp;
    GateFileManager files { [] { return AppLanguage::en; } };
    QString control = temp.path() + QStringLiteral("/control");
    QString support = temp.path() + QStringLiteral("/support");
    QByteArray uvBytes;
    QByteArray archive;
    // Raised once per downloader call. A value that stays at 1 over two installs shows that the
    // second one fetched nothing.
    int downloads = 0;

    InstallFixture()
    {
        // The script appends to files in this folder but never creates it, so it must exist before
        // uv runs.
        QDir().mkpath(control);
        uvBytes = fakeUv(control);
        QTemporaryDir folder;
        // The binary sits one folder down in the archive and is already executable when tar
        // records its mode.
        writeFile(folder.path() + QStringLiteral("/uv-x86_64/uv"), uvBytes, true);
        QProcess tar;
        // "-czf -" writes the archive to standard output, where it is read into memory. The source
        // folder may therefore vanish at the end of the constructor.
        tar.start(QStringLiteral("/usr/bin/tar"),
            { QStringLiteral("-czf"), QStringLiteral("-"), QStringLiteral("-C"), folder.path(),
                QStringLiteral(".") });
        tar.waitForFinished(20'000);
        archive = tar.readAllStandardOutput();
    }

    Runtime::PlatformPins pins() const
    {
        // Two digests are pinned: one for the archive as downloaded, one for the uv binary inside
        // it. Both come from the fixture's own bytes, so a change to the script needs no edit
        // here. The wheel digests are just 64 repeated digits; the script never checks them, but
        // an empty one would make the pins incomplete.
        const QString digest = Sha256::hexDigest(QByteArrayView(archive));
        return Runtime::PlatformPins { QStringLiteral("x86_64"),
            { Candidate { QStringLiteral("astral"), QStringLiteral("http://127.0.0.1:9/uv.tar.gz"), digest,
                Candidate::ArchiveFormat::tarGz, false } },
            Sha256::hexDigest(QByteArrayView(uvBytes)),
            { { QStringLiteral("a==1"), QString(64, QLatin1Char('1')) },
                { QStringLiteral("b==2"), QString(64, QLatin1Char('2')) } } };
    }

    // The result holds pointers into the fixture, through the downloader's this and through files,
    // so the fixture must outlive any install that uses it.
    Runtime::InstallOptions options()
    {
        Runtime::InstallOptions options { .interfaceLanguage = [] { return AppLanguage::en; } };
        options.pins = pins();
        options.applicationSupport = support;
        options.inherited = { { QStringLiteral("TMPDIR"), QString() },
            { QStringLiteral("HTTPS_PROXY"), QStringLiteral("http://proxy:1") } };
        // The URL is ignored and the packed archive written straight to the destination. The
        // coroutine reaches this through the lambda object, so the options have to live until it
        // ends.
        options.downloader
            = [this](QString, QString destination, bool, CancellationToken) -> QCoro::Task<Result<void>> {
            ++downloads;
            writeFile(destination, archive);
            co_return {};
        };
        // The hook copies inherited at this point, so inherited must be filled in before it. A
        // later change to options.inherited would not reach the hook.
        options.applyProxy
            = [inherited = options.inherited](QMap<QString, QString> environment, bool includeProxy) {
                  return SystemProxyEnvironment::apply(
                      std::move(environment), inherited, std::nullopt, includeProxy, true);
              };
        options.clock = &Clock::system();
        options.files = &files;
        return options;
    }

    Result<Runtime::Tools> install(QList<double>* fractions = nullptr)
    {
        Runtime::ProgressCallback progress = [fractions](double fraction, const QString&) {
            if (fractions)
                fractions->append(fraction);
        };
        // The temporary options last until the full expression ends, which is after waitFor has
        // returned, so the hooks stay alive for the whole install.
        return QCoro::waitFor(Runtime::installManagedRuntime(options(), progress, {}));
    }

    QString root() const { return Runtime::managedRuntimeRoot(support); }
    QStringList transactions() const
    {
        // The names begin with a dot, so QDir::Hidden is needed. Without it the list would be
        // empty even with transaction folders left behind, and the checks on it would prove
        // nothing.
        return QDir(root()).entryList({ QStringLiteral(".install-*") }, QDir::AllEntries | QDir::Hidden);
    }
    QStringList pipCalls() const
    {
        QStringList calls;
        // The script logs its arguments before it acts, so failing and hanging pip runs count too.
        // The "pip " prefix leaves out the python and venv calls.
        for (const QString& line :
            QString::fromUtf8(readFile(control + QStringLiteral("/calls"))).split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("pip ")))
                calls.append(line);
        return calls;
    }
};

} // namespace

TEST(QwenManagedRuntimeInstall, InstallsCommitsAndThenFindsTheRuntimeWithoutWork)
{
    InstallFixture fixture;
    QList<double> fractions;
    const Result<Runtime::Tools> tools = fixture.install(&fractions);
    ASSERT_TRUE(tools) << tools.error().message(AppLanguage::en).toStdString();
    const QString version = Runtime::managedVersionDirectory(fixture.support);
    EXPECT_EQ(tools->python, version + QStringLiteral("/bin/python"));
    // The list is compared whole, so a missing, repeated or reordered progress step fails here.
    EXPECT_EQ(fractions, (QList<double> { 0.02, 0.18, 0.38, 0.5, 0.9, 1.0 }));
    // The marker names the fixture's two packages, not the shipped list, because the fingerprint
    // follows the pins passed in the options.
    EXPECT_EQ(readFile(version + QStringLiteral("/.velmora-runtime")),
        QByteArray("format=1\nuv=0.10.8\npython=3.12.13\nmlx-audio=0.4.6\na==1\nb==2\n"));
    EXPECT_TRUE(fixture.transactions().isEmpty());
    const QStringList pip = fixture.pipCalls();
    ASSERT_EQ(pip.size(), 1);
    EXPECT_TRUE(pip.front().contains(QStringLiteral("--require-hashes -r ")));

    // Present and complete: no download, no progress.
    fractions.clear();
    EXPECT_EQ(fixture.install(&fractions), tools);
    EXPECT_TRUE(fractions.isEmpty());
    EXPECT_EQ(fixture.downloads, 1);
}

TEST(QwenManagedRuntimeInstall, PackageSourcesFallBackByFailureKind)
{
    struct Case {
        const char* name;
        // One line is used up per pip run. In the last case the runs exit with 1, 1 and 7: the two
        // network failures each move on to another source, and the third gives the final error,
        // commandFailed(7), after 3 runs and 2 fallback lines. Disk and permission failures stop
        // after one run and are reported as commitFailed, not with their exit code 2.
        QByteArray failures;
        std::optional<RuntimeError> error;
        int pipRuns;
        int fallbackLines;
    };
    const std::vector<Case> cases {
        { "network then success", "1 error: Failed to fetch\n", std::nullopt, 2, 1 },
        { "disk full stops", "2 No space left on device\n", RuntimeError::commitFailed(), 1, 0 },
        { "permission stops", "2 Permission denied\n", RuntimeError::commitFailed(), 1, 0 },
        { "all sources fail", "1 timed out\n1 HTTP status 503\n7 weird\n", RuntimeError::commandFailed(7), 3,
            2 },
    };
    for (const Case& c : cases) {
        // A new fixture per case keeps the call log, the control files and the version folder of
        // one case out of the next.
        InstallFixture fixture;
        writeFile(fixture.control + QStringLiteral("/pip-failures"), c.failures);
        test::LogCapture log;
        const Result<Runtime::Tools> tools = fixture.install();
        if (c.error) {
            ASSERT_FALSE(tools) << c.name;
            EXPECT_TRUE(tools.error().is(*c.error))
                << c.name << ": " << tools.error().message(AppLanguage::en).toStdString();
            EXPECT_FALSE(QFile::exists(Runtime::managedVersionDirectory(fixture.support))) << c.name;
        } else {
            EXPECT_TRUE(tools) << c.name;
        }
        EXPECT_EQ(fixture.pipCalls().size(), c.pipRuns) << c.name;
        EXPECT_EQ(log.count(QStringLiteral("trying fallback")), c.fallbackLines) << c.name;
        EXPECT_TRUE(fixture.transactions().isEmpty()) << c.name;
        const QStringList pip = fixture.pipCalls();
        // Index 1 is the second run, so it exists only where a first failure led to a fallback. It
        // must go to the mirror index.
        if (pip.size() >= 2) {
            EXPECT_TRUE(
                pip[1].contains(QStringLiteral("--default-index https://pypi.tuna.tsinghua.edu.cn/simple")));
        }
    }
}

TEST(QwenManagedRuntimeInstall, IncompleteVersionFolderIsExchangedAndGoesWithTheTransaction)
{
    InstallFixture fixture;
    const QString version = Runtime::managedVersionDirectory(fixture.support);
    // A folder with this file but no marker counts as incomplete, so the install has to replace it
    // instead of returning early.
    writeFile(version + QStringLiteral("/stale"), "old");
    ASSERT_TRUE(fixture.install());
    EXPECT_FALSE(QFile::exists(version + QStringLiteral("/stale")));
    // The expected fingerprint must come from the fixture's pins. The one for the shipped packages
    // would not match the marker this install wrote.
    EXPECT_TRUE(Runtime::runtimeIsComplete(
        version, fixture.root(), Runtime::runtimeFingerprint(Runtime::pinnedPackages(fixture.pins()))));
    EXPECT_TRUE(fixture.transactions().isEmpty());
}

TEST(QwenManagedRuntimeInstall, CancelDuringPackagesEndsTheStubbornChildAndLeavesNothingBehind)
{
    InstallFixture fixture;
    writeFile(fixture.control + QStringLiteral("/pip-hangs"), "1");
    const QString version = Runtime::managedVersionDirectory(fixture.support);
    writeFile(version + QStringLiteral("/stale"), "old");
    CancellationToken token;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The script touches pip-started only after it has set its trap, so the cancel arrives
        // when the child already ignores TERM. The timer can fire because waitFor keeps the event
        // loop running.
        if (QFile::exists(fixture.control + QStringLiteral("/pip-started")))
            token.cancel();
    });
    poll.start(20);
    const Result<Runtime::Tools> tools
        = QCoro::waitFor(Runtime::installManagedRuntime(fixture.options(), {}, token));
    ASSERT_FALSE(tools);
    EXPECT_TRUE(tools.error().is(RuntimeError::cancelled()));
    EXPECT_TRUE(fixture.transactions().isEmpty());
    // A cancelled install must leave the earlier folder in place, even though it was incomplete.
    EXPECT_EQ(readFile(version + QStringLiteral("/stale")), QByteArray("old"));

    // The lock was released: another install goes through at once.
    QFile::remove(fixture.control + QStringLiteral("/pip-hangs"));
    EXPECT_TRUE(fixture.install());
}

TEST(QwenManagedRuntimeInstall, MissingPinsRefuseTheInstallBeforeAnything)
{
    InstallFixture fixture;
    Runtime::InstallOptions options = fixture.options();
    // Only this copy of the pins gets the gap. An empty digest is what marks a wheel as unpinned.
    options.pins->wheels.append({ QStringLiteral("c==3"), QString() });
    const Result<Runtime::Tools> tools = QCoro::waitFor(Runtime::installManagedRuntime(options, {}, {}));
    ASSERT_FALSE(tools);
    EXPECT_TRUE(tools.error().is(RuntimeError::unsupportedPlatform()));
    // The root itself must be absent, which shows that the pins are checked before the install
    // creates any folder.
    EXPECT_FALSE(QFile::exists(fixture.root()));
    EXPECT_EQ(fixture.downloads, 0);
    // The shipped arm64 entry still has gaps, so an install there stops the same way.
    const std::optional<Runtime::PlatformPins> arm64 = Runtime::pinsFor(QStringLiteral("arm64"));
    ASSERT_TRUE(arm64);
    EXPECT_FALSE(arm64->isComplete());
}

TEST(QwenManagedRuntimeInstall, EnvironmentIsFreshAndDirectSourcesBypassEveryProxy)
{
    InstallFixture fixture;
    Runtime::InstallOptions options = fixture.options();
    const QMap<QString, QString> proxied = Runtime::processEnvironment(
        QStringLiteral("/p"), QStringLiteral("/c"), options.inherited, options.applyProxy, true);
    // TMPDIR was inherited as an empty string, and must be left out instead of being passed on
    // empty.
    EXPECT_FALSE(proxied.contains(QStringLiteral("TMPDIR")));
    EXPECT_EQ(proxied.value(QStringLiteral("UV_PYTHON_INSTALL_DIR")), QStringLiteral("/p"));
    EXPECT_EQ(proxied.value(QStringLiteral("PATH")), QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin"));
    EXPECT_FALSE(proxied.value(QStringLiteral("HTTPS_PROXY")).isEmpty());
    const QMap<QString, QString> direct = Runtime::processEnvironment(
        QStringLiteral("/p"), QStringLiteral("/c"), options.inherited, options.applyProxy, false);
    EXPECT_FALSE(direct.contains(QStringLiteral("HTTPS_PROXY")));
    // Both spellings are checked because some tools read only the upper-case name and others only
    // the lower-case one.
    EXPECT_EQ(direct.value(QStringLiteral("NO_PROXY")), QStringLiteral("*"));
    EXPECT_EQ(direct.value(QStringLiteral("no_proxy")), QStringLiteral("*"));
}

TEST(QwenManagedRuntimeInstall, OneShotServiceAsksTheCommittedRuntime)
{
    QTemporaryDir data;
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    const QString version = Runtime::managedVersionDirectory();
    // Guards the writes below: they must land in the temporary folder, not in the user's real data
    // folder.
    ASSERT_TRUE(version.startsWith(data.path()));
    EXPECT_FALSE(QwenAsrService::PythonSearch::fromSystem().managedRuntimePython());

    // The folder is built by hand with marker, notice and both tools, using the default
    // fingerprint because the lookup is given no pins of its own.
    writeFile(version + QStringLiteral("/.velmora-runtime"), Runtime::runtimeFingerprint().toUtf8());
    writeFile(version + QStringLiteral("/THIRD_PARTY_NOTICES.txt"), Runtime::thirdPartyNotice().toUtf8());
    writeFile(version + QStringLiteral("/bin/python"), "#!/bin/sh\n", true);
    writeFile(version + QStringLiteral("/bin/hf"), "#!/bin/sh\n", true);
    QwenAsrService::PythonSearch search = QwenAsrService::PythonSearch::fromSystem();
    // Cleared so that a python named by the machine's own environment can't decide the result.
    search.environmentValue.clear();
    EXPECT_EQ(QwenAsrService::resolvePython(search), version + QStringLiteral("/bin/python"));
    // qgetenv gives an empty value for an unset variable, so empty is restored by unsetting it.
    if (previous.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", previous);
}
