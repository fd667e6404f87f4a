#include "support/LogCapture.h"
#include "support/RealPeers.h"
#include "support/ScopedTestHome.h"

#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/app/SystemProxyEnvironment.h"
#include "VelmoraTrovik/engines/qwen/QwenManagedRuntime.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

using namespace velmora;

namespace {

using Runtime = QwenManagedRuntime;
using RuntimeError = QwenRuntimeError;
using Candidate = Runtime::BootstrapCandidate;

const QString kPeerHelp = QStringLiteral("; run tests/support/peers/qwen/prepare.sh");
const QString kUvWheel = QStringLiteral("uv-0.10.8-py3-none-manylinux_2_17_x86_64.manylinux2014_x86_64.whl");

QMap<QString, QString> ownEnvironment()
{
    QMap<QString, QString> environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& name : system.keys())
        environment.insert(name, system.value(name));
    return environment;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList transactions(const QString& root)
{
    return QDir(root).entryList({ QStringLiteral(".install-*") }, QDir::AllEntries | QDir::Hidden);
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The install as the application starts it, on this machine's pins. Only
// uv's sources differ: the table's PyPI mirrors are not reached from here,
// so the release server is followed by the same pinned wheel as PyPI serves
// it, which the peer preparation downloaded and checked.
struct LiveInstall {
    test::ScopedTestHome home;
    GateFileManager files { [] { return AppLanguage::en; } };
    QMap<QString, QString> inherited = ownEnvironment();
    Runtime::PlatformPins pins;
    QString wheelFile;
    QString wheelUrl;
    HttpClient http { Clock::system() };

    Runtime::ProxyApplier applyProxy() const
    {
        return [inherited = inherited](QMap<QString, QString> environment, bool includeProxy) {
            return SystemProxyEnvironment::apply(
                std::move(environment), inherited, std::nullopt, includeProxy, true);
        };
    }

    Runtime::InstallOptions options()
    {
        Runtime::InstallOptions options { .interfaceLanguage = [] { return AppLanguage::en; } };
        options.pins = pins;
        options.applyProxy = applyProxy();
        options.inherited = inherited;
        options.clock = &Clock::system();
        options.files = &files;
        options.downloader = [file = wheelFile, url = wheelUrl, http = &http](QString source, QString destination,
                                 bool bypassProxy, CancellationToken token) -> QCoro::Task<Result<void>> {
            if (source != url) {
                QCoro::Task<Result<void>> fetching
                    = Runtime::download(*http, std::move(source), std::move(destination), bypassProxy, token);
                co_return co_await std::move(fetching);
            }
            QFile::remove(destination);
            if (!QFile::copy(file, destination))
                co_return std::unexpected(Error(RuntimeError::downloadFailed()));
            co_return {};
        };
        return options;
    }
};

} // namespace

// The whole install on this machine, as far as its sources reach: uv from
// the release server or PyPI, CPython 3.12.13 from uv's three sources, then
// the pinned wheels from PyPI and the runtime's own check. Where no CPython
// 3.12.13 can be had, the package stage and the check run on the CPython
// 3.12 the peer preparation found, with the same uv, wheels and flags.
TEST(QwenManagedRuntimeLive, InstallsTheLinuxRuntimeAsFarAsItsSourcesReach)
{
    ASSERT_EQ(Runtime::currentCpuArchitecture(), QStringLiteral("x86_64"))
        << "the live install has complete pins only for x86_64";
    const QString wheel = test::realPeerFile(QStringLiteral("qwen/") + kUvWheel);
    ASSERT_FALSE(wheel.isEmpty()) << qPrintable(kUvWheel + kPeerHelp);
    const QString python312 = test::realPeerFile(QStringLiteral("qwen/python3.12"));
    ASSERT_FALSE(python312.isEmpty()) << qPrintable(QStringLiteral("qwen/python3.12") + kPeerHelp);
    const QString packageCache = test::realPeersDirectory() + QStringLiteral("/qwen/uv-cache");
    ASSERT_TRUE(QFileInfo(packageCache).isDir()) << qPrintable(packageCache + kPeerHelp);

    LiveInstall live;
    const std::optional<Runtime::PlatformPins> shipped = Runtime::pinsFor(QStringLiteral("x86_64"));
    ASSERT_TRUE(shipped && shipped->isComplete());
    live.pins = *shipped;
    live.wheelFile = wheel;
    live.wheelUrl = QUrl::fromLocalFile(wheel).toString();
    const Candidate& release = shipped->bootstrapCandidates.front();
    const Candidate& mirror = shipped->bootstrapCandidates.back();
    live.pins.bootstrapCandidates = { release,
        Candidate { QStringLiteral("pypi"), live.wheelUrl, mirror.archiveSHA256, mirror.format, false } };

    const QString root = Runtime::managedRuntimeRoot();
    const QString version = Runtime::managedVersionDirectory();
    ASSERT_TRUE(root.startsWith(live.home.root()));

    test::LogCapture log;
    QList<double> fractions;
    const Runtime::ProgressCallback progress
        = [&fractions](double fraction, const QString&) { fractions.append(fraction); };
    const auto started = std::chrono::steady_clock::now();
    const Result<Runtime::Tools> installed
        = QCoro::waitFor(Runtime::installManagedRuntime(live.options(), progress, {}));
    std::cout << "install: " << secondsSince(started) << " s\n";
    for (const QString& line : log.messages()) {
        if (line.contains(QStringLiteral("Qwen runtime")))
            std::cout << "log: " << qPrintable(line) << '\n';
    }

    // Whatever became of the install, its transaction and uv cache are gone.
    EXPECT_EQ(transactions(root), QStringList());
    // uv came from one of its sources, checked by both digests, and carries
    // the release archive's digest as its marker.
    const QString uv = Runtime::uvDirectory(root) + QStringLiteral("/uv");
    ASSERT_TRUE(QFileInfo(uv).isExecutable());
    EXPECT_EQ(Runtime::sha256(uv), shipped->uvBinarySHA256);
    EXPECT_EQ(readFile(Runtime::uvDirectory(root) + QStringLiteral("/.archive-sha256")),
        (release.archiveSHA256 + QLatin1Char('\n')).toUtf8());

    if (installed) {
        // CPython 3.12.13 was reachable: the runtime is committed, and the
        // next install finds it without a lock, a transaction or a progress line.
        EXPECT_EQ(fractions, (QList<double> { 0.02, 0.18, 0.38, 0.5, 0.9, 1.0 }));
        EXPECT_TRUE(Runtime::runtimeIsComplete(version, root));
        EXPECT_EQ(Runtime::resolveManagedTools(), installed.value());
        QList<double> again;
        const Runtime::ProgressCallback secondProgress
            = [&again](double fraction, const QString&) { again.append(fraction); };
        const auto second = std::chrono::steady_clock::now();
        const Result<Runtime::Tools> reused
            = QCoro::waitFor(Runtime::installManagedRuntime(live.options(), secondProgress, {}));
        std::cout << "second install: " << secondsSince(second) << " s\n";
        ASSERT_TRUE(reused);
        EXPECT_EQ(reused.value(), installed.value());
        EXPECT_TRUE(again.isEmpty());
        EXPECT_EQ(transactions(root), QStringList());
        return;
    }

    // Otherwise the CPython stage is where it stops: every source failed to
    // download, the install says commandFailed, and nothing was committed.
    EXPECT_TRUE(installed.error().is(RuntimeError::commandFailed(1)))
        << qPrintable(installed.error().message(AppLanguage::en));
    EXPECT_EQ(fractions, (QList<double> { 0.02, 0.18 }));
    EXPECT_EQ(
        log.count(QStringLiteral("Qwen runtime python-install: source=primary exit=1 reason=networkOrSource; "
                                 "trying fallback")),
        1);
    EXPECT_EQ(
        log.count(QStringLiteral("Qwen runtime python-install: all sources exhausted (last=npmmirror-direct "
                                 "exit=1)")),
        1);
    EXPECT_FALSE(QFileInfo::exists(version));
    EXPECT_FALSE(Runtime::resolveManagedTools());

    // What uv itself said for the first CPython source.
    const QString scratch = live.home.tempDir() + QStringLiteral("/stages");
    const QString pythonDirectory = Runtime::pythonInstallDirectory(root);
    const QMap<QString, QString> environment
        = Runtime::processEnvironment(pythonDirectory, packageCache, live.inherited, live.applyProxy(), true);
    const QStringList uvFlags { QStringLiteral("--native-tls"), QStringLiteral("--no-progress"),
        QStringLiteral("--no-config"), QStringLiteral("--cache-dir"), packageCache };
    const Result<Runtime::ChildExit> python = QCoro::waitFor(Runtime::runChild(uv,
        QStringList { QStringLiteral("python"), QStringLiteral("install"), Runtime::kPythonVersion,
            QStringLiteral("--install-dir"), scratch + QStringLiteral("/python"),
            QStringLiteral("--managed-python"), QStringLiteral("--no-bin"), QStringLiteral("--reinstall") }
            + uvFlags,
        environment, Clock::system(), {}));
    ASSERT_TRUE(python);
    std::cout << "uv python install " << qPrintable(Runtime::kPythonVersion) << ": exit " << python->status
              << '\n'
              << python->standardErrorTail.constData() << '\n';
    EXPECT_NE(python->status, 0);

    // The stages after it on this machine's CPython 3.12: a relocatable
    // environment, the 40 wheels by their digests from PyPI, and the check.
    const QString venv = scratch + QStringLiteral("/venv");
    const auto staged = std::chrono::steady_clock::now();
    const Result<void> created = QCoro::waitFor(Runtime::runProcess(uv,
        QStringList { QStringLiteral("venv"), QStringLiteral("--python"), python312,
            QStringLiteral("--relocatable"), QStringLiteral("--link-mode"), QStringLiteral("copy"),
            QStringLiteral("--no-project") }
            + uvFlags + QStringList { venv },
        environment, Clock::system(), {}));
    ASSERT_TRUE(created) << qPrintable(created.error().message(AppLanguage::en));
    const QString requirements = scratch + QStringLiteral("/requirements.txt");
    {
        QFile file(requirements);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Runtime::requirementsText(live.pins).toUtf8());
    }
    const Result<Runtime::ChildExit> packages = QCoro::waitFor(Runtime::runChild(uv,
        QStringList { QStringLiteral("pip"), QStringLiteral("install"), QStringLiteral("--python"),
            venv + QStringLiteral("/bin/python"), QStringLiteral("--no-deps"), QStringLiteral("--strict"),
            QStringLiteral("--only-binary"), QStringLiteral(":all:"), QStringLiteral("--compile-bytecode"),
            QStringLiteral("--link-mode"), QStringLiteral("copy") }
            + uvFlags
            + QStringList { QStringLiteral("--require-hashes"), QStringLiteral("-r"), requirements },
        environment, Clock::system(), {}));
    ASSERT_TRUE(packages);
    ASSERT_EQ(packages->status, 0) << packages->standardErrorTail.constData();
    const Result<void> checked
        = QCoro::waitFor(Runtime::validateRuntime(venv, environment, Clock::system(), {}));
    EXPECT_TRUE(checked) << qPrintable(checked ? QString() : checked.error().message(AppLanguage::en));
    std::cout << "venv, packages and check on " << qPrintable(QFileInfo(python312).canonicalFilePath())
              << ": " << secondsSince(staged) << " s\n";
}
