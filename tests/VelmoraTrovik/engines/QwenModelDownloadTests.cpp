/*
 * Checks the Qwen model download from its pure parts up to real child processes: classification,
 * messages and the tool's environment by direct calls, the mirror retry with a fake attempt, and
 * process handling with shell scripts in the tool's place. Download::run takes the attempt as its
 * last argument, so a test can pass a lambda that records calls, one that forwards to
 * Download::execute, or standardAttempt, which also chooses the route. A classified failure
 * travels inside Result<void> as a QwenModelDownloadFailure; a cancelled run and a tool that
 * cannot start carry none.
 */
#include "support/FakeExecutable.h"
#include "support/LogCapture.h"

#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/engines/qwen/QwenModelDownload.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::FakeExecutable;

namespace {

using Download = QwenModelDownload;
using Reason = QwenModelDownloadReason;
using Failure = QwenModelDownloadFailure;
using Environment = Download::Environment;

// Neither the scripts nor the fake attempt read the folder named here; the list only has to reach
// the attempt unchanged.
const QStringList kArguments { QStringLiteral("download"),
    QStringLiteral("mlx-community/Qwen3-ASR-0.6B-4bit"), QStringLiteral("--local-dir"),
    QStringLiteral("/tmp/unused-model-folder") };

// An empty answer means either success or an error of another type, so comparing it with a Failure
// rejects both. A test that must tell the two apart looks at the result itself.
std::optional<Failure> failureOf(const Result<void>& result)
{
    if (result)
        return std::nullopt;
    if (const Failure* failure = result.error().as<Failure>())
        return *failure;
    return std::nullopt;
}

// A missing file and an empty one both read as empty bytes, so a check that some text is absent
// needs a second check that the file was written.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(QwenModelDownload, ClassificationTakesTheFirstMatchingRuleInItsOrder)
{
    // Several rows fix priority or word boundaries, not just a phrase. "PERMISSION DENIED and 401
    // Client Error" matches two rules and must give permission, whatever its case.
    // "LocalEntryNotFoundError" contains "EntryNotFoundError" but must not count as a repository
    // problem: alone it is unknown, and with a connection reset after it the reason is network.
    const struct {
        const char* text;
        Reason reason;
    } cases[] = {
        { "OSError: [Errno 28] No space left on device", Reason::diskFull },
        { "Disk quota exceeded", Reason::diskFull },
        { "PERMISSION DENIED and 401 Client Error", Reason::permission },
        { "read-only file system", Reason::permission },
        { "SSL: CERTIFICATE_VERIFY_FAILED", Reason::certificate },
        { "certificate verify failed: unable to get local issuer", Reason::certificate },
        { "401 Client Error: Unauthorized", Reason::authorization },
        { "403 Client Error: Forbidden", Reason::authorization },
        { "huggingface_hub.errors.GatedRepoError: access restricted", Reason::authorization },
        { "404 Client Error: Not Found", Reason::repository },
        { "RepositoryNotFoundError", Reason::repository },
        { "RevisionNotFoundError", Reason::repository },
        { "EntryNotFoundError: no such file", Reason::repository },
        { "LocalEntryNotFoundError: cannot find the requested files", Reason::unknown },
        { "LocalEntryNotFoundError ... Connection reset by peer", Reason::network },
        { "httpx.ConnectError: [Errno 111]", Reason::network },
        { "ReadTimeout", Reason::network },
        { "Temporary failure in name resolution", Reason::network },
        { "503 Service Unavailable", Reason::network },
        { "504 Gateway Timeout", Reason::network },
        { "RemoteProtocolError: peer closed connection", Reason::network },
        { "", Reason::unknown },
        { "Traceback: ValueError", Reason::unknown },
    };
    for (const auto& row : cases)
        EXPECT_EQ(Download::classify(QString::fromUtf8(row.text)), row.reason) << row.text;
}

TEST(QwenModelDownload, MessagesDependOnTheReasonAlone)
{
    const QString generic = QStringLiteral("Model download did not complete; please try again");
    // The 7 and the 42 must leave no trace in the text: four reasons share one sentence, whatever
    // the exit code or transport code.
    for (const Reason reason :
        { Reason::authorization, Reason::repository, Reason::certificate, Reason::unknown })
        EXPECT_EQ((Failure { 7, reason, 42 }.localizedMessage(AppLanguage::en)), generic);
    EXPECT_EQ((Failure { 1, Reason::network, std::nullopt }.localizedMessage(AppLanguage::zhCN)),
        QStringLiteral("模型下载连接失败，已保留下载进度，请稍后重试"));
    EXPECT_EQ((Failure { 1, Reason::integrity, std::nullopt }.localizedMessage(AppLanguage::zhTW)),
        QStringLiteral("模型檔案校驗未通過，請重試下載"));
    EXPECT_EQ(qwenModelDownloadReasonFromRawValue(QStringLiteral("diskFull")), Reason::diskFull);
    // Raw values match by exact case, and a name that does not match gives no value instead of
    // Reason::unknown.
    EXPECT_EQ(qwenModelDownloadReasonFromRawValue(QStringLiteral("DiskFull")), std::nullopt);
}

TEST(QwenModelDownload, ToolEnvironmentDropsTokensKeepsAnInheritedXetChoiceAndAddsTheProxy)
{
    Environment seen;
    // The applier gets two environments: the one being built, which it extends and returns, and
    // the inherited one, which must arrive untouched, tokens included. What it returns is what the
    // tool gets, so the HTTPS_PROXY set here has to show up in the result.
    const Download::ProxyApplier proxy = [&seen](Environment environment, const Environment& inherited) {
        seen = inherited;
        environment.insert(QStringLiteral("HTTPS_PROXY"), QStringLiteral("http://proxy.example:3128"));
        return environment;
    };
    const Environment inherited { { QStringLiteral("HF_TOKEN"), QStringLiteral("secret-1") },
        { QStringLiteral("HUGGING_FACE_HUB_TOKEN"), QStringLiteral("secret-2") },
        { QStringLiteral("PATH"), QStringLiteral("/usr/bin") } };

    const Environment built = Download::environment(inherited, QStringLiteral("https://hub.example"), proxy);
    EXPECT_EQ(seen, inherited);
    EXPECT_FALSE(built.contains(QStringLiteral("HF_TOKEN")));
    EXPECT_FALSE(built.contains(QStringLiteral("HUGGING_FACE_HUB_TOKEN")));
    EXPECT_EQ(built.value(QStringLiteral("PATH")), QStringLiteral("/usr/bin"));
    EXPECT_EQ(built.value(QStringLiteral("HTTPS_PROXY")), QStringLiteral("http://proxy.example:3128"));
    EXPECT_EQ(built.value(QStringLiteral("HF_ENDPOINT")), QStringLiteral("https://hub.example"));
    EXPECT_EQ(built.value(QStringLiteral("HF_HUB_DISABLE_TELEMETRY")), QStringLiteral("1"));
    EXPECT_EQ(built.value(QStringLiteral("HF_HUB_DISABLE_IMPLICIT_TOKEN")), QStringLiteral("1"));
    // Nothing was inherited for this variable, so the default of 1 is filled in.
    EXPECT_EQ(built.value(QStringLiteral("HF_HUB_DISABLE_XET")), QStringLiteral("1"));

    // An inherited "0" has to survive: the default only fills a gap and does not override a choice
    // already made.
    Environment choosing = inherited;
    choosing.insert(QStringLiteral("HF_HUB_DISABLE_XET"), QStringLiteral("0"));
    EXPECT_EQ(Download::environment(choosing, QStringLiteral("https://hub.example"), proxy)
                  .value(QStringLiteral("HF_HUB_DISABLE_XET")),
        QStringLiteral("0"));
}

TEST(QwenModelDownload, OnlyANetworkFailureOnThePublicHubRetriesOnceOnTheMirror)
{
    const QString hub = Download::kHubBaseURL;
    const QString mirror = Download::kMirrorBaseURL;
    // expectedEndpoints lists the HF_ENDPOINT of each attempt in order, so two entries mean one
    // retry. A blank value counts as unset. A trailing slash still counts as the public hub, yet
    // the first attempt gets the address as it was written.
    const struct {
        const char* name;
        std::optional<QString> inheritedEndpoint;
        Reason firstFailure;
        QStringList expectedEndpoints;
    } cases[] = {
        { "unset", std::nullopt, Reason::network, { hub, mirror } },
        { "blank", QStringLiteral("  \n"), Reason::network, { hub, mirror } },
        { "hub with slash", hub + QLatin1Char('/'), Reason::network, { hub + QLatin1Char('/'), mirror } },
        { "custom", QStringLiteral("https://hub.internal.example"), Reason::network,
            { QStringLiteral("https://hub.internal.example") } },
        { "mirror itself", mirror, Reason::network, { mirror } },
        { "authorization", std::nullopt, Reason::authorization, { hub } },
        { "disk full", std::nullopt, Reason::diskFull, { hub } },
        { "unknown", std::nullopt, Reason::unknown, { hub } },
    };
    for (const auto& row : cases) {
        Environment inherited { { QStringLiteral("HOME"), QStringLiteral("/home/u") } };
        // The variable is inserted only when the row has one, which keeps "unset" and "blank" two
        // different inputs.
        if (row.inheritedEndpoint)
            inherited.insert(QStringLiteral("HF_ENDPOINT"), *row.inheritedEndpoint);
        QStringList endpoints;
        // This lambda is a coroutine, and its captures live in the closure, not in the coroutine's
        // frame. The closure must therefore exist until the task ends, which waitFor ensures by
        // blocking here.
        const Download::Attempt attempt = [&](QString binary, QStringList arguments, Environment environment,
                                              CancellationToken) -> QCoro::Task<Result<void>> {
            EXPECT_EQ(binary, QStringLiteral("/runtime/bin/hf"));
            EXPECT_EQ(arguments, kArguments);
            endpoints.append(environment.value(QStringLiteral("HF_ENDPOINT")));
            // It fails on the mirror as well, so a run that retried more than once would record a
            // third endpoint.
            co_return std::unexpected(Error(Failure { 2, row.firstFailure, std::nullopt }));
        };
        const Result<void> result = QCoro::waitFor(
            Download::run(QStringLiteral("/runtime/bin/hf"), kArguments, inherited, {}, {}, attempt));
        EXPECT_EQ(endpoints, row.expectedEndpoints) << row.name;
        EXPECT_EQ(failureOf(result), (Failure { 2, row.firstFailure, std::nullopt })) << row.name;
    }
}

TEST(QwenModelDownload, ToolFailuresAreClassifiedOnTheLastBytesOfStandardError)
{
    QTemporaryDir folder;
    GateFileManager files([] { return AppLanguage::en; });
    HttpClient http(Clock::system());
    // 100 KB naming a permission problem, 100 KB of progress, then a network failure.
    const QString loud = FakeExecutable::write(folder.path(), QStringLiteral("hf-loud"),
        QStringLiteral(
            "i=0; while [ $i -lt 1000 ]; do echo 'Permission denied: padding padding padding padding "
            "padding padding padding padding padding' >&2; i=$((i+1)); done\n"
            "i=0; while [ $i -lt 1000 ]; do echo 'progress: padding padding padding padding padding "
            "padding padding padding padding padding' >&2; i=$((i+1)); done\n"
            "echo 'httpx.ConnectError: connection reset' >&2\nexit 3\n"));
    // Standard error names a 404, but the script exits with 0, and the exit code decides: the text
    // is not held against a tool that succeeded.
    const QString calm = FakeExecutable::write(folder.path(), QStringLiteral("hf-calm"),
        QStringLiteral("echo 'Traceback: 404 Client Error' >&2\nenv > '%1/env.txt'\nexit 0\n")
            .arg(folder.path()));

    // The permission lines end about 100 KB before the last line, so they must be out of view when
    // the text is classified. The code 3 is the script's own exit status.
    EXPECT_EQ(
        failureOf(QCoro::waitFor(Download::execute(loud, kArguments, {}, Clock::system(), files, http, {}))),
        (Failure { 3, Reason::network, std::nullopt }));

    // The child must get this map in place of the test process's environment, not on top of it.
    const Environment environment { { QStringLiteral("ONLY_THIS"), QStringLiteral("1") } };
    EXPECT_TRUE(
        QCoro::waitFor(Download::execute(calm, kArguments, environment, Clock::system(), files, http, {})));
    const QByteArray childEnvironment = readFile(folder.path() + QStringLiteral("/env.txt"));
    // This also proves that env.txt was written; without it the HOME check below would pass on a
    // missing file.
    EXPECT_TRUE(childEnvironment.contains("ONLY_THIS=1"));
    EXPECT_FALSE(childEnvironment.contains("HOME="));

    // A tool that cannot start is not a classified failure and gets no mirror retry.
    int attempts = 0;
    // Forwards to the real execute and counts the calls, so a retry would show as a second
    // attempt.
    const Download::Attempt counting
        = [&](QString binary, QStringList arguments, Environment environment, CancellationToken token) {
              ++attempts;
              return Download::execute(std::move(binary), std::move(arguments), std::move(environment),
                  Clock::system(), files, http, std::move(token));
          };
    // No endpoint is inherited, so this run starts on the public hub, where a network failure
    // would have led to the mirror. The count of 1 shows that a failed start does not.
    const Result<void> missing = QCoro::waitFor(
        Download::run(folder.path() + QStringLiteral("/no-such-hf"), kArguments, {}, {}, {}, counting));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().as<Failure>(), nullptr);
    EXPECT_EQ(attempts, 1);
}

TEST(QwenModelDownload, CancelledToolThatIgnoresTerminateIsKilledAfterTheGrace)
{
    QTemporaryDir folder;
    GateFileManager files([] { return AppLanguage::en; });
    HttpClient http(Clock::system());
    // The trap comes before the marker file, so once "started" exists the script already ignores
    // TERM. The loop has no end of its own, which leaves a kill as the only way out.
    const QString stubborn = FakeExecutable::write(folder.path(), QStringLiteral("hf"),
        QStringLiteral("trap '' TERM\ntouch '%1/started'\nwhile true; do sleep 0.05; done\n")
            .arg(folder.path()));
    CancellationToken token;
    QTimer poll;
    // The timer fires while waitFor runs the event loop. Once the marker exists, each further tick
    // cancels the same token again until the run ends, so repeated cancelling has to be harmless.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QFile::exists(folder.path() + QStringLiteral("/started")))
            token.cancel();
    });
    poll.start(20);
    QElapsedTimer clock;
    clock.start();
    const Result<void> result = QCoro::waitFor(Download::run(
        stubborn, kArguments, {}, {}, token, Download::standardAttempt(Clock::system(), files, http)));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isCancelled());
    // Cancellation keeps its own error and is not turned into a download failure with a reason.
    EXPECT_EQ(result.error().as<Failure>(), nullptr);
    // A generous ceiling: it tells a kill after the grace from a wait that goes on, and does not
    // measure the grace itself.
    EXPECT_LT(clock.elapsed(), 15'000);
}

TEST(QwenModelDownload, TheMirrorEndpointTakesTheModelScopeRouteWithoutStartingTheTool)
{
    QTemporaryDir folder;
    GateFileManager files([] { return AppLanguage::en; });
    HttpClient http(Clock::system());
    // The script would leave the file "ran" and exit with 0, so any start of the tool would be
    // visible afterwards.
    const QString tool = FakeExecutable::write(
        folder.path(), QStringLiteral("hf"), QStringLiteral("touch '%1/ran'\nexit 0\n").arg(folder.path()));
    test::LogCapture log;
    // The ModelScope route refuses this repository name before it sends a request, so the test
    // needs no network.
    const QStringList unacceptable { QStringLiteral("download"), QStringLiteral("someone/other-model"),
        QStringLiteral("--local-dir"), folder.path() + QStringLiteral("/model") };
    const Environment inherited { { QStringLiteral("HF_ENDPOINT"), Download::kMirrorBaseURL } };
    const Result<void> result = QCoro::waitFor(Download::run(
        tool, unacceptable, inherited, {}, {}, Download::standardAttempt(Clock::system(), files, http)));
    // The 1 comes from the route itself; the script could only have given success.
    EXPECT_EQ(failureOf(result), (Failure { 1, Reason::repository, std::nullopt }));
    EXPECT_FALSE(QFile::exists(folder.path() + QStringLiteral("/ran")));
    EXPECT_FALSE(QFile::exists(folder.path() + QStringLiteral("/model")));
    // The run already started on the mirror and its failure is not a network one, so there is
    // nothing to retry.
    EXPECT_FALSE(log.contains(QStringLiteral("retrying public mirror")));
}
