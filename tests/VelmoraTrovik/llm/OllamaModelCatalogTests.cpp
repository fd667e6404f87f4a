/*
 * Runs the model catalog through its real HTTP client against servers on the loopback that give
 * scripted answers. A test sets up the installed names and pull streams, starts a refresh, pull or
 * uninstall, and then reads what the catalog publishes: the listing, the pull's status, progress
 * and error, and the changed signal. Waking and preparing the daemon are replaced by counters and
 * a gate, so a test can stop in the middle of a preparation. The servers answer on a thread of
 * their own, so shared state is reached under a lock. Several tests send far more data than a pull
 * may hold and measure the growth of memory.
 */
#include "VelmoraTrovik/llm/OllamaModelCatalog.h"

#include "VelmoraBase/net/HttpClient.h"
#include "support/FakeExecutable.h"
#include "support/LoopbackHttpServer.h"
#include "support/MainThreadWatch.h"
#include "support/RawAnswerServer.h"
#include "support/WaitUntil.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

using namespace velmora;
using namespace std::chrono_literals;
using test::HttpChunk;
using test::RecordedRequest;
using test::ScriptedResponse;

namespace {

// A fake Ollama daemon: a model list that deletes change, and pull streams
// the test scripts per model.
struct FakeOllama {
    // Guards the lists and maps below, which the handlers read and change on the server's thread
    // while a test sets them from its own.
    std::mutex mutex;
    QStringList installed;
    std::map<QString, ScriptedResponse> pulls;
    std::map<QString, int> deleteStatus; // the answer per name (200 when absent); the model goes either way
    QByteArray deleteBody;
    // Last, so its thread, which may still answer a request when the test
    // ends, stops before the state its answers read goes away.
    test::LoopbackHttpServer server;

    FakeOllama()
    {
        // The list is built anew for each request, so a change made between two refreshes shows in
        // the second.
        server.setHandler("GET", "/api/tags", [this](const RecordedRequest&) {
            std::lock_guard lock(mutex);
            QJsonArray models;
            for (const QString& name : installed)
                models.append(QJsonObject { { "name", name }, { "size", 1000 } });
            return ScriptedResponse::json(QJsonObject { { "models", models } });
        });
        server.setHandler("POST", "/api/pull", [this](const RecordedRequest& request) {
            std::lock_guard lock(mutex);
            const QString model = QJsonDocument::fromJson(request.body).object().value("model").toString();
            const auto it = pulls.find(model);
            // A model that no test has scripted gets a 500, so a pull started by mistake fails
            // instead of passing quietly.
            return it == pulls.end() ? ScriptedResponse::json("{}", 500) : it->second;
        });
        server.setHandler("DELETE", "/api/delete", [this](const RecordedRequest& request) {
            std::lock_guard lock(mutex);
            const QString model = QJsonDocument::fromJson(request.body).object().value("model").toString();
            // The model goes before the answer is chosen, so an error status in a delete test says
            // nothing about whether the model is still there.
            installed.removeAll(model);
            if (const auto it = deleteStatus.find(model); it != deleteStatus.end())
                return ScriptedResponse::json(deleteBody, it->second);
            return ScriptedResponse::json("{}");
        });
    }

    // Ends in "/v1", as an address for the chat interface does, so each request through it also
    // shows that the catalog drops that part.
    QString base() const { return server.baseUrl().toString() + "/v1"; }

    // The test's side takes the lock the daemon's thread answers under.
    void setInstalled(QStringList names)
    {
        std::lock_guard lock(mutex);
        installed = std::move(names);
    }
    // Returns a copy made under the lock, which the caller can compare without holding it.
    QStringList installedNow()
    {
        std::lock_guard lock(mutex);
        return installed;
    }
    void scriptPull(const QString& model, ScriptedResponse response)
    {
        std::lock_guard lock(mutex);
        pulls[model] = std::move(response);
    }
    void answerDelete(const QString& model, int status, QByteArray body)
    {
        std::lock_guard lock(mutex);
        deleteStatus[model] = status;
        deleteBody = std::move(body);
    }

    // Each entry is the path, one space and the body; the uninstall test splits it again at that
    // first space. Filtering by method keeps the refreshes that follow a pull or delete out of the
    // count.
    QStringList paths(const QByteArray& method)
    {
        QStringList result;
        for (const RecordedRequest& r : server.requests()) {
            if (r.method == method)
                result << r.path() + " " + QString::fromUtf8(r.body);
        }
        return result;
    }
};

// Compact JSON has no line feed of its own, so the one added here is the only end of line in the
// result.
QByteArray line(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + "\n";
}

// Each line is sent as a piece of its own with a pause in between, so the catalog meets the stream
// bit by bit and a longer interval keeps a pull open for a test.
ScriptedResponse ndjson(const std::vector<QByteArray>& lines, std::chrono::milliseconds interval = 20ms)
{
    return ScriptedResponse::stream(lines, interval, test::BodyFraming::Chunked, "application/x-ndjson");
}

struct CatalogFixture : ::testing::Test {
    FakeOllama ollama;
    HttpClient http { Clock::system() };
    bool reachable = true;
    int prepares = 0;
    int wakes = 0;
    std::optional<QString> prepareFailure;
    OneShot<bool> prepareGate; // a preparation waits for it
    // Last, so it is built after the client and the gate that its operations use, and destroyed
    // before them. operations() may run this early because its lambdas only store the fixture's
    // address and read members when they are called.
    OllamaModelCatalog catalog { operations() };

    OllamaModelCatalog::Operations operations()
    {
        OllamaModelCatalog::Operations ops { .interfaceLanguage = [] { return AppLanguage::en; } };
        ops.daemonReachable = [this](const std::optional<QString>&) -> QCoro::Task<bool> {
            const bool answer = reachable;
            co_return answer;
        };
        // Stands in for a preparation in three steps: it reports a status, waits until the test
        // opens the gate, and then fails or succeeds. The token is looked at after the gate, so a
        // cancellation made during the wait wins over the failure that a test may have set.
        ops.prepareRuntime
            = [this](const std::optional<QString>&, std::function<void(const QString&)> onStatus,
                  CancellationToken cancel) -> QCoro::Task<std::expected<void, QString>> {
            ++prepares;
            onStatus("正在启动 Ollama…");
            auto gate = prepareGate.wait();
            co_await std::move(gate);
            if (cancel.isCancelled())
                co_return std::unexpected(QStringLiteral("已取消"));
            if (prepareFailure)
                co_return std::unexpected(*prepareFailure);
            // A finished preparation makes the daemon reachable, so a pull that asks again can go
            // on.
            reachable = true;
            co_return std::expected<void, QString> {};
        };
        ops.wakeInstalledDaemon = [this](const std::optional<QString>&) -> QCoro::Task<bool> {
            ++wakes;
            co_return true;
        };
        // Without a tool the uninstall tests have the HTTP request as their one way to delete.
        ops.resolveCLI = [] { return std::optional<QString>(); };
        ops.http = &http;
        ops.clock = &Clock::system();
        return ops;
    }

    std::expected<void, OllamaPullError> pull(const QString& model)
    {
        return QCoro::waitFor(catalog.pull(model, ollama.base()));
    }
};

} // namespace

TEST_F(CatalogFixture, RefreshPublishesListingsAndKeepsNamesAfterAFailure)
{
    // The second name has spaces around it, which the listing must not keep.
    ollama.setInstalled(QStringList { "qwen3:4b", " llama3:latest " });
    QCoro::waitFor(catalog.refresh(ollama.base()));
    EXPECT_EQ(catalog.listing().modelNames, QStringList({ "qwen3:4b", "llama3:latest" }));
    // After a good fetch a name that is not listed is known to be missing. After the failed fetch
    // further down the same name is merely unknown, while names seen earlier still count as
    // installed.
    EXPECT_EQ(catalog.listing().availability("gemma4:e2b"), OllamaModelAvailability::missing);
    EXPECT_EQ(ollama.server.requests().back().path(), "/api/tags") << "v1 dropped";

    ollama.server.setHandler(
        "GET", "/api/tags", [](const RecordedRequest&) { return ScriptedResponse::json("{}", 500); });
    QCoro::waitFor(catalog.refresh(ollama.base()));
    EXPECT_TRUE(catalog.listing().lastFetchFailed);
    EXPECT_EQ(catalog.listing().availability("qwen3:4b"), OllamaModelAvailability::installed);
    EXPECT_EQ(catalog.listing().availability("gemma4:e2b"), OllamaModelAvailability::unknown);
    EXPECT_EQ(wakes, 0) << "a bad status is no reason to wake the daemon";

    // A non-loopback endpoint is never asked.
    const auto before = ollama.server.requestCount();
    // The request count shows that the refresh ended without asking the loopback server; the
    // address itself must not be tried.
    QCoro::waitFor(catalog.refresh(QStringLiteral("http://192.168.1.9:11434")));
    EXPECT_EQ(ollama.server.requestCount(), before);
}

// Refreshes of one address share one request; a list that arrives after a
// newer one (another address, asked later) does not replace it.
TEST_F(CatalogFixture, OverlappingRefreshesShareOneRequestAndTheNewerListWins)
{
    // Holds its answer back for 600 ms, so a refresh of the other address, asked later, ends
    // first.
    test::LoopbackHttpServer slow;
    slow.addResponse("GET", "/api/tags",
        ScriptedResponse::json(R"({"models":[{"name":"old:1b"}]})").withDelayBeforeHeaders(600ms));
    const QString slowBase = slow.baseUrl().toString() + "/v1";
    ollama.setInstalled(QStringList { "new:4b" });

    // Neither refresh is waited for yet, so the second finds the first one's request still open
    // and joins it.
    auto first = catalog.refresh(slowBase);
    auto shared = catalog.refresh(slowBase);
    QCoro::waitFor(catalog.refresh(ollama.base()));
    EXPECT_EQ(catalog.listing().modelNames, QStringList { "new:4b" });
    QCoro::waitFor(std::move(first));
    QCoro::waitFor(std::move(shared));
    EXPECT_EQ(catalog.listing().modelNames, QStringList { "new:4b" }) << "the older list arrived last";
    EXPECT_EQ(slow.requestCount(), 1);

    // Once done, the next refresh asks again.
    ollama.setInstalled(QStringList { "newer:8b" });
    QCoro::waitFor(catalog.refresh(ollama.base()));
    EXPECT_EQ(catalog.listing().modelNames, QStringList { "newer:8b" });
}

TEST_F(CatalogFixture, AFailedRequestWakesTheDaemonOnceAndRetries)
{
    // The connection closes after three bytes of the body, so the request itself fails; a complete
    // answer with a bad status would not wake the daemon. Answers added this way are used in turn
    // and before the handler, so the retry gets the second one.
    ollama.server.addResponse(
        "GET", "/api/tags", ScriptedResponse::json(R"({"models":[{"name":"x"}]})").closingAfterBodyBytes(3));
    ollama.server.addResponse(
        "GET", "/api/tags", ScriptedResponse::json(R"({"models":[{"name":"qwen3:4b"}]})"));
    QCoro::waitFor(catalog.refresh(ollama.base()));
    EXPECT_EQ(wakes, 1);
    EXPECT_FALSE(catalog.listing().lastFetchFailed);
    EXPECT_EQ(catalog.listing().modelNames, QStringList { "qwen3:4b" });
}

TEST_F(CatalogFixture, PullReportsProgressAndStatusFromTheStream)
{
    // Traced through the stream: 50 of 200 gives 0.25. The line that is not JSON is passed over,
    // and so is the whole "skipped" line, because its "completed" is text. A total of 0 gives no
    // fraction, so 0.25 stands until the end. Lines after "success" are still read, and an empty
    // "error" is no failure.
    ollama.scriptPull("qwen3:4b",
        ndjson({ line({ { "status", "pulling manifest" } }),
            line({ { "status", "downloading" }, { "completed", 50 }, { "total", 200 } }), "not json\n",
            line({ { "status", "skipped" }, { "completed", "lots" } }), line({ { "total", 0 }, { "completed", 5 } }),
            line({ { "status", "success" } }), line({ { "status", "after success" }, { "error", "" } }) }));
    std::vector<std::pair<QString, std::optional<double>>> seen;
    QObject::connect(&catalog, &OllamaModelCatalog::changed, [&] {
        // The signal may come without a change in these two values, so repeats are left out to
        // keep the record short.
        if (seen.empty() || seen.back() != std::pair { catalog.pullStatus(), catalog.pullProgress() })
            seen.emplace_back(catalog.pullStatus(), catalog.pullProgress());
    });
    // Set before the pull so that the refresh that follows it has something to find.
    ollama.setInstalled(QStringList { "qwen3:4b" });
    EXPECT_TRUE(pull(" qwen3:4b "));
    const QStringList sent = ollama.paths("POST");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0], R"(/api/pull {"model":"qwen3:4b","stream":true})");
    const std::vector<std::pair<QString, std::optional<double>>> expected {
        { "准备下载…", std::nullopt },
        { "pulling manifest", std::nullopt },
        { "downloading", 0.25 },
        { "success", 0.25 },
        { "after success", 0.25 },
        { "下载完成", 1.0 },
    };
    // Checks that each step was seen at some time, not their order or that nothing else came
    // between.
    for (const auto& step : expected)
        EXPECT_NE(std::find(seen.begin(), seen.end(), step), seen.end()) << qPrintable(step.first);
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const auto& s) { return s.first == "skipped"; }), 0);
    EXPECT_FALSE(catalog.pullingModel());
    EXPECT_EQ(catalog.listing().modelNames, QStringList { "qwen3:4b" }) << "refreshed after the pull";
}

TEST_F(CatalogFixture, PullFailuresTable)
{
    struct Case {
        const char* name;
        ScriptedResponse response;
        QString error;
    };
    // A stream that ends in good order but without "success" still counts as interrupted: the
    // status line decides, not the end of the connection.
    const Case cases[] = {
        { "error line",
            ndjson({ line({ { "status", "pulling" } }),
                line({ { "error", "pull model manifest: file does not exist" } }) }),
            "pull model manifest: file does not exist" },
        { "no success",
            ndjson({ line({ { "status", "downloading" }, { "completed", 10 }, { "total", 20 } }) }),
            "模型下载连接中断，尚未完成。请重试下载。" },
        { "http status", ScriptedResponse::json("{}", 404), "Ollama HTTP 404" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same name and the same catalog serve each case, so a pull also has to replace the
        // error that the one before it left.
        ollama.scriptPull("m", c.response);
        const auto result = pull("m");
        ASSERT_FALSE(result);
        EXPECT_EQ(catalog.pullError(), c.error);
        EXPECT_EQ(catalog.pullStatus(), "下载失败");
        EXPECT_FALSE(catalog.pullingModel());
    }
}

// A line of the pull stream that never ends (a broken or hostile daemon)
// ends the pull once it passes its bound, without being held or parsed.
TEST_F(CatalogFixture, APullLineWithoutEndStopsAtItsBound)
{
    // One mebibyte of data that the 256 chunks share, since a QByteArray copies its bytes only
    // when written to. The scripted answer therefore costs little memory of its own.
    const QByteArray piece(1024 * 1024, 'x');
    ScriptedResponse endless;
    endless.headers = { { "Content-Type", "application/x-ndjson" } };
    endless.framing = test::BodyFraming::CloseDelimited;
    // Opens a JSON text that is never closed, and no line feed follows, so the whole answer is one
    // unfinished line.
    endless.chunks.push_back({ R"({"status":"downloading","note":")", 0ms });
    for (int i = 0; i < 256; ++i)
        endless.chunks.push_back({ piece, 0ms });
    ollama.scriptPull("m", endless);
    // Begun once the answer has been built, so that the growth it measures belongs to the pull.
    test::MainThreadWatch watch;
    const auto result = pull("m");
    ASSERT_FALSE(result);
    EXPECT_EQ(catalog.pullError(), u"A line of the answer is longer than 1 MiB");
    EXPECT_FALSE(catalog.pullingModel());
    // The 64 MiB on top leave room for the rest of the process. A pull that held the whole 256 MiB
    // line would still be far over the limit.
    EXPECT_LE(watch.residentGrowth(), HttpClient::kStreamLineLimit + 64 * 1024 * 1024);
}

// Whatever a daemon sends and however fast, the pull holds no more than a
// line's bound and the bytes the client holds unread: small progress lines
// as fast as the connection takes them, lines that are not JSON, pieces
// without a line feed; each 256 MiB long, or endless. An endless stream of
// progress is a pull that goes on: it is cancelled once 256 MiB came.
TEST_F(CatalogFixture, APullHoldsItsBoundWhateverTheDaemonSends)
{
    constexpr qint64 kMiB = 1024 * 1024;
    // Lines of a kibibyte, so that 256 MiB of them parse in a few seconds.
    const QByteArray progress
        = line({ { "status", "pulling " + QString(1000, u'f') }, { "completed", 1 }, { "total", 2 } });
    // Pieces are whole lines, so repeating a piece cannot break a line in two.
    QByteArray progressLines;
    while (progressLines.size() < 64 * 1024)
        progressLines += progress;
    // Not JSON, with a progress line at the end so the test can count what came.
    QByteArray noise;
    while (noise.size() < 64 * 1024)
        noise += "<html>" + QByteArray(1000, 'n') + "</html>\n";
    noise += progress;
    const QByteArray noLineFeed(64 * 1024, 'x');
    const QString interrupted = QStringLiteral("模型下载连接中断，尚未完成。请重试下载。");
    const QString tooLong = QStringLiteral("A line of the answer is longer than 1 MiB");
    struct Case {
        const char* name;
        QByteArray piece;
        QString whole; // the error of the 256 MiB answer
        QString endless; // the endless one's; empty: a pull that goes on
    };
    const Case cases[] = {
        { "progress lines", progressLines, interrupted, {} },
        { "lines that are not JSON", noise, interrupted, {} },
        { "pieces without a line feed", noLineFeed, tooLong, tooLong },
    };
    for (const Case& c : cases) {
        for (const bool endless : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (endless ? ", endless" : ", 256 MiB"));
            // Rounded down to whole pieces. A progress line is 1046 bytes, so 63 of them make a
            // piece of 65898 bytes, and 4073 pieces, or 256599 lines, stay just below 256 MiB.
            const qint64 count = 256 * kMiB / c.piece.size();
            ollama.scriptPull("m",
                endless ? ScriptedResponse::endless(
                    {}, c.piece, 200, test::BodyFraming::Chunked, "application/x-ndjson")
                        : ScriptedResponse::repeated(
                            {}, c.piece, count, test::BodyFraming::Chunked, "application/x-ndjson"));
            // Each progress line the pull reads is published.
            const qint64 lines = count * c.piece.count(progress);
            qint64 updates = 0;
            const QMetaObject::Connection counting
                = QObject::connect(&catalog, &OllamaModelCatalog::changed, [&] {
                      // Counts only in the endless runs that are expected to go on. The test for
                      // equality makes the cancel happen once, even if further updates arrive.
                      if (endless && c.endless.isEmpty() && ++updates == lines)
                          catalog.cancelPull();
                  });
            test::MainThreadWatch watch;
            const auto result = pull("m");
            // The lambda refers to variables of this pass of the loop while the catalog lives on,
            // so the connection has to end with the pass.
            QObject::disconnect(counting);
            ASSERT_FALSE(result);
            // Only a cancellation can end these runs, so the kind is checked instead of a text.
            // The other endless stream runs into the line bound by itself.
            if (endless && c.endless.isEmpty()) {
                EXPECT_EQ(result.error().kind, OllamaPullError::Kind::cancelled);
                EXPECT_GE(updates, lines);
            } else {
                EXPECT_EQ(catalog.pullError(), endless ? c.endless : c.whole);
            }
#if !defined(__SANITIZE_ADDRESS__)
            // Left out under the address sanitizer, whose own bookkeeping counts as resident
            // memory and would hide what the pull holds.
            EXPECT_LE(watch.residentGrowth(), HttpClient::kAnswerLimit + 64 * kMiB);
#endif
            EXPECT_FALSE(catalog.pullingModel());
        }
    }
}

// A header line or a chunk's size line of the pull's answer past its bound
// ends the pull with the line's error at once, not at the idle limit.
TEST_F(CatalogFixture, AFramingLinePastItsBoundEndsThePull)
{
    const QByteArray run(64 * 1024, 'a');
    struct Case {
        const char* name;
        QByteArray prefix;
        QByteArray piece;
    };
    // Neither line ever gets its end: the first stays inside a header's value, the second inside
    // the digits of a chunk's size. No body has begun in either case, so the bound on body lines
    // alone would not stop them.
    const Case cases[] = {
        { "a header line", "HTTP/1.1 200 OK\r\nX-Long: ", run },
        { "a chunk's size line", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
            QByteArray(64 * 1024, '1') },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A raw server, because the answer breaks the framing that the scripted one would write
        // correctly. 256 times 16 pieces of 64 KiB make 256 MiB, far past the bound.
        test::RawAnswerServer daemon(c.prefix, c.piece, 256 * 16);
        test::MainThreadWatch watch;
        const auto result = QCoro::waitFor(catalog.pull("m", daemon.url(QStringLiteral("/v1")).toString()));
        ASSERT_FALSE(result);
        EXPECT_EQ(catalog.pullError(), u"A line of the answer is longer than 1 MiB");
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_LE(watch.residentGrowth(), HttpClient::kAnswerLimit + 64 * 1024 * 1024);
#endif
        EXPECT_FALSE(catalog.pullingModel());
    }
}

// A pull whose answer makes no progress ends within its idle limit (two
// seconds here) and a second, with the request's own words: framing that
// carries no body does not extend the limit, and a byte of body for each
// 512 KiB of framing ends the pull at the answer's bound.
TEST_F(CatalogFixture, APullThatMakesNoProgressEnds)
{
    // A second catalog, because the limit is part of the operations a catalog is built with. It
    // shares the fixture's client and counters.
    OllamaModelCatalog::Operations ops = operations();
    ops.pullIdleLimit = 2s;
    OllamaModelCatalog quick(std::move(ops));
    for (const test::NoProgressAnswer& c : test::noProgressAnswers()) {
        SCOPED_TRACE(c.name);
        test::RawAnswerServer daemon(c.prefix, c.piece, std::nullopt, c.pace);
        QElapsedTimer elapsed;
        elapsed.start();
        auto pulling = quick.pull("m", daemon.url(QStringLiteral("/v1")).toString());
        // Waits with a ceiling of 30 seconds first, since waitFor has none and a pull that never
        // ends would hang the whole run. The cancel below lets waitFor return in that case.
        if (!test::waitUntil([&] { return pulling.isReady(); }, 30000)) {
            ADD_FAILURE() << "the pull never ended";
            quick.cancelPull();
        }
        EXPECT_FALSE(QCoro::waitFor(std::move(pulling)));
        // Tells the two endings apart: silence or framing without a body runs into the idle limit,
        // while a trickle of body keeps renewing that limit and is stopped by the size of the
        // answer.
        EXPECT_EQ(quick.pullError(),
            c.endsAtTheBound ? QStringLiteral("The answer is larger than 16 MiB")
                             : QStringLiteral("The request timed out"));
        RecordProperty(std::string("ms to end, ") + c.name, int(elapsed.elapsed()));
        // The idle limit and a second; the slack beyond is for a loaded machine only.
        EXPECT_LT(elapsed.elapsed(), 2000 + 1000 + 5000);
        EXPECT_FALSE(quick.pullingModel());
    }
}

TEST_F(CatalogFixture, QueueReplacesWaitingNamesIgnoresTheRunningOneAndStartsAfterwards)
{
    // The 300 ms between the lines keep this pull running while the others are asked for.
    ollama.scriptPull(
        "qwen3:1.7b", ndjson({ line({ { "status", "downloading" } }), line({ { "status", "success" } }) }, 300ms));
    ollama.scriptPull("deepseek-r1:1.5b", ndjson({ line({ { "status", "success" } }) }));
    auto running = catalog.pull("qwen3:1.7b", ollama.base());
    // Once the server has the request the pull is truly under way, and a further one has to queue.
    ASSERT_TRUE(test::waitUntil([&] { return ollama.server.requestCount() >= 1; }));
    // Differs from the running name in case and has no tag, yet counts as the same model: it
    // returns success at once and queues nothing.
    EXPECT_TRUE(QCoro::waitFor(catalog.pull("QWEN3", ollama.base())));
    EXPECT_FALSE(catalog.queuedModel()) << "the running pull already covers it";
    // The queue has one place. This name is pushed out by the next before its turn, which is why
    // two requests are sent in the end and not three.
    EXPECT_TRUE(QCoro::waitFor(catalog.pull("gemma4:e2b", ollama.base())));
    EXPECT_EQ(catalog.queuedModel(), "gemma4:e2b");
    EXPECT_TRUE(QCoro::waitFor(catalog.pull("deepseek-r1:1.5b", ollama.base())));
    EXPECT_EQ(catalog.queuedModel(), "deepseek-r1:1.5b");
    EXPECT_EQ(catalog.pullStatus(), "已排队下载 deepseek-r1:1.5b");
    EXPECT_TRUE(QCoro::waitFor(std::move(running)));
    // The queued pull starts by itself after the first. Both conditions are needed, since the
    // request alone does not mean that the pull has ended.
    ASSERT_TRUE(test::waitUntil([&] { return ollama.paths("POST").size() == 2 && !catalog.pullingModel(); }));
    EXPECT_TRUE(ollama.paths("POST")[1].contains("deepseek-r1:1.5b"));
}

TEST_F(CatalogFixture, CancelDuringPreparationCancelsItDropsTheQueueAndStartsNothing)
{
    // An unreachable daemon sends the pull into the preparation, where the gate holds it.
    reachable = false;
    auto running = catalog.pull("qwen3:4b", ollama.base());
    ASSERT_TRUE(test::waitUntil([&] { return prepares == 1; }));
    EXPECT_TRUE(catalog.isBootstrapping());
    EXPECT_TRUE(QCoro::waitFor(catalog.pull("gemma4:e2b", ollama.base())));
    catalog.cancelPull();
    EXPECT_EQ(catalog.pullStatus(), "下载已取消");
    // Opened after the cancel, so the preparation wakes up, finds its token cancelled and returns
    // an error.
    prepareGate.fulfil(true);
    const auto result = QCoro::waitFor(std::move(running));
    ASSERT_FALSE(result);
    // Gives the queued model or the cancelled pull time to send a request that must not come.
    test::expectNothingWithin(200);
    EXPECT_FALSE(catalog.pullingModel());
    EXPECT_FALSE(catalog.queuedModel());
    EXPECT_TRUE(ollama.paths("POST").isEmpty());
    // Checked again at the end, because the late error of the preparation must not overwrite the
    // status that the cancel had set.
    EXPECT_EQ(catalog.pullStatus(), "下载已取消");
}

TEST_F(CatalogFixture, OverlappingPreparationsRunOnceAndBothRefresh)
{
    // Both calls are made before the gate opens, so the second finds the first one's preparation
    // waiting and joins it.
    auto first = catalog.ensureOllamaReady(ollama.base());
    auto second = catalog.ensureOllamaReady(ollama.base());
    ASSERT_TRUE(test::waitUntil([&] { return prepares == 1; }));
    EXPECT_EQ(catalog.bootstrapStatus(), "正在启动 Ollama…");
    prepareGate.fulfil(true);
    EXPECT_TRUE(QCoro::waitFor(std::move(first)));
    EXPECT_TRUE(QCoro::waitFor(std::move(second)));
    EXPECT_EQ(prepares, 1);
    EXPECT_FALSE(catalog.isBootstrapping());
    // Both refresh after the one preparation, sharing the one request.
    EXPECT_TRUE(catalog.listing().hasCompletedFetch);
    EXPECT_EQ(ollama.paths("GET").size(), 1);
}

TEST_F(CatalogFixture, UninstallRemovesOnlyTheExactNameAndItsLatestTwin)
{
    struct Case {
        const char* name;
        QStringList installed;
        QString requested;
        QStringList deleted;
        QStringList left;
    };
    // The bare name "llama3" stands for "llama3:latest" and nothing else; "llama3.2:1b" merely
    // begins alike. A name that is not installed counts as removed without a request.
    const Case cases[] = {
        { "an extension stays", { "qwen3:4b", "qwen3:4b-instruct-q4_K_M" }, "qwen3:4b", { "qwen3:4b" },
            { "qwen3:4b-instruct-q4_K_M" } },
        { "bare name, tagged install", { "llama3:latest", "llama3.2:1b" }, "llama3", { "llama3:latest" },
            { "llama3.2:1b" } },
        { "not installed: no call", { "other" }, "qwen3:4b", {}, { "other" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A daemon and a catalog for each case, so neither requests nor listings carry over. The
        // catalog is declared after the daemon and so is gone before it.
        FakeOllama fake;
        fake.setInstalled(c.installed);
        OllamaModelCatalog own(operations());
        const auto result = QCoro::waitFor(own.uninstall(c.requested, fake.base()));
        EXPECT_TRUE(result);
        QStringList deleted;
        // Takes everything after the first space as the body, whatever spaces the JSON holds. The
        // name is read from "name" here while the fake daemon removes by "model", so the two
        // checks below pass only if the request carries both.
        for (const QString& sent : fake.paths("DELETE"))
            deleted
                << QJsonDocument::fromJson(sent.section(' ', 1).toUtf8()).object().value("name").toString();
        EXPECT_EQ(deleted, c.deleted);
        EXPECT_EQ(fake.installedNow(), c.left);
        EXPECT_FALSE(own.deletingModel());
    }
}

TEST_F(CatalogFixture, ForgettingAModelDropsItAndItsLatestTwinOnly)
{
    ollama.setInstalled(QStringList { "llama3:latest", "llama3.2:1b", "qwen3:4b", "qwen3:4b-instruct" });
    QCoro::waitFor(catalog.refresh(ollama.base()));
    // Counted from here on, so the changes made by the refresh are not included.
    int changes = 0;
    QObject::connect(&catalog, &OllamaModelCatalog::changed, [&] { ++changes; });

    // Spaces and upper case are ignored, and the bare name takes "llama3:latest" with it while
    // "llama3.2:1b" stays.
    catalog.forgetInstalledModel(QStringLiteral(" LLAMA3 "));
    EXPECT_EQ(catalog.listing().modelNames, QStringList({ "llama3.2:1b", "qwen3:4b", "qwen3:4b-instruct" }));
    EXPECT_EQ(catalog.listing().sizeBytes(QStringLiteral("llama3")), std::nullopt)
        << "the bare name's size too";
    catalog.forgetInstalledModel(QStringLiteral("qwen3:4b"));
    EXPECT_EQ(catalog.listing().modelNames, QStringList({ "llama3.2:1b", "qwen3:4b-instruct" }));
    // One signal for each call that removed something. The unknown and the blank name below must
    // not add to it.
    EXPECT_EQ(changes, 2);

    // Nothing to forget: nothing published.
    catalog.forgetInstalledModel(QStringLiteral("gemma4:e2b"));
    catalog.forgetInstalledModel(QStringLiteral("  "));
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(catalog.listing().lastFetchFailed);
}

TEST_F(CatalogFixture, DeleteAnswersThatMeanGoneCountAsDeleted)
{
    struct Case {
        int status;
        QByteArray body;
        bool ok;
        QString error;
    };
    // A model that is already gone is what the caller wanted, whether the daemon says so with a
    // 404 or in the text of a 500, in any case of letters. Other failures show the daemon's own
    // "error" text, or the status code when the body is not JSON.
    const Case cases[] = {
        { 404, "{}", true, {} },
        { 500, R"({"error":"model 'x' Not Found"})", true, {} },
        { 500, "oops", false, "Ollama HTTP 500" },
        { 500, R"({"error":"disk busy"})", false, "disk busy" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        FakeOllama fake;
        fake.setInstalled(QStringList { "x" });
        fake.answerDelete("x", c.status, c.body);
        OllamaModelCatalog own(operations());
        const auto result = QCoro::waitFor(own.uninstall("x", fake.base()));
        EXPECT_EQ(result.has_value(), c.ok);
        EXPECT_EQ(own.deleteError(), c.ok ? std::nullopt : std::optional<QString>(c.error));
    }
}

TEST(OllamaDeleteCLI, PassesTheNameAfterADoubleDashAndReadsTheToolsAnswer)
{
    QTemporaryDir dir;
    const QString args = dir.filePath("args");
    struct Case {
        const char* name;
        QString body;
        bool ok;
        QString error;
    };
    // The script's last part decides its exit code and output. When both streams have text, the
    // error stream comes first in the message: "Error: locked" and then "busy".
    const Case cases[] = {
        { "success", "exit 0", true, {} },
        { "already gone", "echo 'Error: model \"x\" not found' >&2; exit 1", true, {} },
        { "silent failure", "exit 1", false, "ollama rm 失败 (1)" },
        { "message", "echo busy; echo 'Error: locked' >&2; exit 2", false, "Error: locked busy" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes each argument followed by a bar, which shows where one ends, and then the host
        // variable. The first write truncates the file, so each case reads its own call. The "%s"
        // for printf survives because arg() replaces numbered markers only.
        const QString cli = test::FakeExecutable::write(dir.path(), "ollama",
            QStringLiteral("printf '%s|' \"$@\" > '%1'; echo \"host=${OLLAMA_HOST-unset}\" >> '%1'\n")
                    .arg(args)
                + c.body);
        // Set in the test's environment to show that the tool does not receive it; the record must
        // say "unset".
        qputenv("OLLAMA_HOST", "127.0.0.1:9");
        // The name looks like an option. The double dash before it makes the tool take it as a
        // name, and the record below must show the three arguments in that order.
        const auto result = OllamaModelCatalog::runDeleteCLI(
            cli, "-rf", CancellationToken(), Clock::system(), AppLanguage::en);
        qunsetenv("OLLAMA_HOST");
        EXPECT_EQ(result.has_value(), c.ok);
        EXPECT_EQ(result ? QString() : result.error().localizedDescription(AppLanguage::en), c.error);
        QFile file(args);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "rm|--|-rf|host=unset\n");
    }
}
