#include "VelmoraTrovik/llm/OllamaRuntimeSetup.h"

#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "support/FakeClock.h"
#include "support/LoopbackHttpServer.h"
#include "support/WaitUntil.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;
using test::RecordedRequest;
using test::ScriptedResponse;

namespace {

QByteArray archiveBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 300'000; ++i)
        bytes += char('a' + i % 23);
    return bytes;
}

struct DownloadFixture : ::testing::Test {
    QTemporaryDir dir;
    QString root = dir.filePath("runtime/ollama");
    QString archive = root + "/.download-0B8A5E5C-2D7C-4E0E-9E52-6D0C4B1F2A11.tgz";
    test::LoopbackHttpServer server;
    HttpClient http { Clock::system() };
    test::FakeClock clock;
    GateFileManager files { [] { return AppLanguage::en; } };
    QByteArray body = archiveBytes();
    QStringList statuses;
    int pauseSteps = 0;

    DownloadFixture() { QDir().mkpath(root); }

    void writePartial(const QByteArray& bytes)
    {
        QFile file(archive);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QByteArray onDisk()
    {
        QFile file(archive);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Runs the download, moving the fake clock through every pause in
    // half-second steps.
    std::expected<void, OllamaBootstrapError> download(qint64 pinSize = 1'000'000)
    {
        OllamaRuntimeSetup::Environment env { .interfaceLanguage = [] { return AppLanguage::en; } };
        env.http = &http;
        env.clock = &clock;
        env.install = OllamaManagedRuntime::InstallOperations::standard({}, files, env.interfaceLanguage);
        const OllamaManagedRuntime::Pin pin { "x86_64", server.url("/ollama.tgz").toString(),
            Sha256::hexDigest(QByteArrayView(body)), pinSize };
        std::optional<std::expected<void, OllamaBootstrapError>> result;
        auto run = [&]() -> QCoro::Task<> {
            auto task = OllamaRuntimeSetup::downloadArchive(
                env, pin, archive, [this](const QString& text) { statuses << text; }, CancellationToken());
            result = co_await std::move(task);
        };
        auto running = run();
        while (!result) {
            EXPECT_TRUE(test::waitUntil([&] { return result || clock.pendingCalls() > 0; }));
            if (!result && clock.pendingCalls() > 0) {
                ++pauseSteps;
                clock.advance(500ms);
            }
        }
        return *result;
    }
};

} // namespace

TEST_F(DownloadFixture, ResumesWithARangeRequestAndAppends)
{
    server.addResponse("GET", "/ollama.tgz", ScriptedResponse::ranged(body));
    writePartial(body.left(1000));
    ASSERT_TRUE(download());
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests()[0].header("Range"), "bytes=1000-");
    EXPECT_EQ(onDisk(), body);
    EXPECT_EQ(pauseSteps, 0);
}

TEST_F(DownloadFixture, AServerIgnoringTheRangeStartsTheFileOver)
{
    server.addResponse("GET", "/ollama.tgz", ScriptedResponse::text(body, 200, "application/octet-stream"));
    writePartial("garbage that is not the start");
    ASSERT_TRUE(download());
    EXPECT_EQ(onDisk(), body);
}

TEST_F(DownloadFixture, APresentCompleteArchiveSendsNoRequest)
{
    writePartial(body);
    ASSERT_TRUE(download());
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(DownloadFixture, A416RemovesThePartialFileAndTheNextAttemptStartsFromZero)
{
    server.addResponse("GET", "/ollama.tgz", ScriptedResponse::ranged(body));
    writePartial(QByteArray(400'000, 'z')); // longer than the archive: unsatisfiable
    ASSERT_TRUE(download());
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests()[0].header("Range"), "bytes=400000-");
    EXPECT_FALSE(server.requests()[1].hasHeader("Range"));
    EXPECT_EQ(onDisk(), body);
}

TEST_F(DownloadFixture, APartialFileAboveThePinnedSizeIsDropped)
{
    server.addResponse("GET", "/ollama.tgz", ScriptedResponse::ranged(body));
    writePartial(QByteArray(2000, 'z'));
    ASSERT_TRUE(download(1000));
    EXPECT_FALSE(server.requests()[0].hasHeader("Range"));
    EXPECT_EQ(onDisk(), body);
}

TEST_F(DownloadFixture, AWrongDigestRemovesTheArchiveAndRetriesAtOnce)
{
    server.addResponse(
        "GET", "/ollama.tgz", ScriptedResponse::text("not the archive", 200, "application/octet-stream"));
    const auto result = download();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), OllamaBootstrapError::checksumMismatch());
    EXPECT_EQ(server.requestCount(), 8);
    EXPECT_EQ(pauseSteps, 0);
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(archive));
}

TEST_F(DownloadFixture, Eight404sFailWithGrowingPausesAndRetryTexts)
{
    server.addResponse("GET", "/ollama.tgz", ScriptedResponse::text("missing", 404));
    const auto result = download();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().localizedDescription(AppLanguage::en), "Failed to download Ollama: HTTP 404");
    EXPECT_EQ(server.requestCount(), 8);
    // 0.5, 1, 1.5, 2, 2, 2, 2 and 2 seconds.
    EXPECT_EQ(pauseSteps, 1 + 2 + 3 + 4 + 4 + 4 + 4 + 4);
    ASSERT_EQ(statuses.size(), 8);
    EXPECT_EQ(statuses.front(), "Ollama 下载中断，正在重试（1/8）…");
    EXPECT_EQ(statuses.back(), "Ollama 下载中断，正在重试（8/8）…");
}
