/*
 * Runs the runtime package download against loopback servers and checks its two steps: a token
 * request, then a blob request that carries the token. The fixture owns the HTTP client, the file
 * gate and a scripted registry. A test scripts the answers first, then calls the download, which
 * is waited on until it ends. Tests with a table of cases build a new registry and scratch folder
 * for each case, because recorded requests add up within one registry. The checks compare the
 * returned error, the file left on disk and the number of token and blob requests.
 */
#include "RuntimePackageFixture.h"

#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include "support/MainThreadWatch.h"
#include "support/RawAnswerServer.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Manager = WhisperRuntimeManager;
using Kind = WhisperRuntimeError::Kind;
using test::FakeRegistry;
using test::ScriptedResponse;

// Has the shape of a SHA-256, 64 hex digits, but is not the hash of the bodies served below. Those
// downloads are still expected to succeed, so here the digest only forms the blob's address.
const QString kDigest = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// Gives an empty array for an empty file and for one that cannot be opened, so a test that must
// tell these apart asks QFile::exists as well.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class PackageDownloadTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    GateFileManager files { [] { return AppLanguage::en; } };
    HttpClient http { Clock::system() };
    FakeRegistry registry;
    BottleAsset asset{QStringLiteral("ggml"), kDigest};

    QString runtimeRoot() const { return dir.path() + QStringLiteral("/whisper"); }
    // An archive destination inside a transaction folder, as the install names it.
    QString destination()
    {
        // The folder is made on the first call and its name kept. A new UUID on each call would
        // send a later read to a different, empty folder than the one the download wrote to.
        if (m_transaction.isEmpty()) {
            m_transaction = runtimeRoot() + QStringLiteral("/.install-") + UuidText::format(QUuid::createUuid());
            QDir().mkpath(m_transaction);
        }
        return m_transaction + QStringLiteral("/ggml.tar.gz");
    }

    // Waits in a nested event loop, so the test body reads as straight code while sockets and
    // signals are still served. Without a token argument the download gets a new one that nobody
    // cancels.
    std::expected<void, WhisperRuntimeError> download(const QString& to, CancellationToken token = {})
    {
        return QCoro::waitFor(
            Manager::download(http, asset, to, registry.registry(), files, AppLanguage::en, token));
    }

private:
    QString m_transaction;
};

TEST_F(PackageDownloadTest, AddressesNameTheNamespacePackageAndDigest)
{
    // Only addresses are built from the standard registry's settings; nothing is requested from
    // it.
    const RuntimePackageRegistry standard = RuntimePackageRegistry::standard();
    EXPECT_EQ(asset.tokenUrl(standard).toString(),
              QStringLiteral("https://ghcr.io/token?service=ghcr.io&scope=repository:homebrew/core/ggml:pull"));
    EXPECT_EQ(asset.blobUrl(standard).toString(),
              QStringLiteral("https://ghcr.io/v2/homebrew/core/ggml/blobs/sha256:") + kDigest);
    // While the built-in table is empty, the call without a table has nothing to offer. Adding a
    // row for x86_64 there changes both this expectation and the next.
    EXPECT_TRUE(Manager::packageTable().isEmpty());
    EXPECT_FALSE(Manager::installableVariant(QStringLiteral("x86_64")).has_value());
    // The lookup joins platform and architecture: "x86_64" finds the row named "linux-x86_64",
    // while "arm64" finds none in the same table. One asset fills all three places because only
    // the name decides here.
    const RuntimeVariant listed{QStringLiteral("linux-x86_64"), asset, asset, asset};
    EXPECT_EQ(Manager::installableVariant(QStringLiteral("x86_64"), {listed}), listed);
    EXPECT_FALSE(Manager::installableVariant(QStringLiteral("arm64"), {listed}).has_value());
}

TEST_F(PackageDownloadTest, FetchesATokenThenThePackageWithTheBearerToken)
{
    const QByteArray body(300 * 1024, 'g');
    registry.serveBlob(asset, ScriptedResponse::text(body, 200, "application/octet-stream"));

    ASSERT_TRUE(download(destination()).has_value());
    EXPECT_EQ(readFile(destination()), body);
    // The name with this suffix must be free again once the archive stands under its final name.
    EXPECT_FALSE(QFile::exists(destination() + QStringLiteral(".download")));

    const auto requests = registry.server.requests();
    // Stops the test here because the lines below index both requests. Exactly two also shows that
    // a first success causes no further attempt.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path(), QStringLiteral("/token"));
    EXPECT_EQ(requests[0].query(), QStringLiteral("service=registry.test&scope=repository:homebrew/core/ggml:pull"));
    // The token request goes out without credentials; the header belongs to the blob request
    // alone.
    EXPECT_FALSE(requests[0].hasHeader("Authorization"));
    EXPECT_EQ(requests[1].path(), QStringLiteral("/v2/homebrew/core/ggml/blobs/sha256:") + kDigest);
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer " + FakeRegistry::kToken);
}

// One row of the attempt table: the answers for each step, and how the download must end. A single
// listed answer has to serve every attempt: "token refused" lists one 401 yet expects three token
// requests.
struct AttemptCase {
    const char* name;
    std::vector<ScriptedResponse> tokens; // empty: the registry's plain token
    std::vector<ScriptedResponse> blobs;
    std::optional<WhisperRuntimeError> expected; // none: the archive arrives
    qsizetype tokenRequests;
    // Stays 0 when the token step fails each time, since no blob is requested without a token.
    qsizetype blobRequests;
};

TEST_F(PackageDownloadTest, EachAttemptFetchesAFreshTokenAndTheThirdFailureIsReported)
{
    const QByteArray body = "archive bytes";
    const ScriptedResponse ok = ScriptedResponse::text(body, 200, "application/octet-stream");
    // In "package missing twice" attempts one and two each get a token and a 404, and attempt
    // three gets a token and the archive, so both counts are 3. In "server error then success"
    // attempt one ends at the 503 before any blob request and attempt two completes, giving 2 and
    // 1. An empty token counts as a failed authentication although its answer is a 200.
    const std::vector<AttemptCase> cases = {
        {"token refused", {ScriptedResponse::json("{}", 401)}, {ok},
         WhisperRuntimeError::authenticationFailed(QStringLiteral("HTTP 401")), 3, 0},
        {"empty token", {ScriptedResponse::json("{\"token\":\"\"}")}, {ok},
         WhisperRuntimeError::authenticationFailed(QStringLiteral("empty token")), 3, 0},
        {"package missing twice", {}, {ScriptedResponse::text("no", 404), ScriptedResponse::text("no", 404), ok},
         std::nullopt, 3, 3},
        {"package missing", {}, {ScriptedResponse::text("no", 404)},
         WhisperRuntimeError::downloadFailed(QStringLiteral("ggml HTTP 404")), 3, 3},
        {"server error then success", {ScriptedResponse::json("{}", 503), ScriptedResponse::json("{\"token\":\"t\"}")},
         {ok}, std::nullopt, 2, 1},
    };
    for (const AttemptCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A registry for each row keeps request counts starting at zero and stops one row's
        // scripted answers from reaching the next.
        FakeRegistry fresh;
        if (!c.tokens.empty())
            fresh.setTokenResponses(c.tokens);
        // Answers are queued under the blob's path in the order listed, which is what lets a row
        // say "fail, fail, succeed".
        for (const ScriptedResponse& blob : c.blobs)
            fresh.server.addResponse("GET", asset.blobUrl(fresh.registry()).path(), blob);
        QTemporaryDir scratch;
        const QString to = scratch.path() + QStringLiteral("/ggml.tar.gz");

        const auto result = QCoro::waitFor(
            Manager::download(http, asset, to, fresh.registry(), files, AppLanguage::en, {}));
        if (c.expected) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *c.expected);
            // A failed download must leave nothing under the final name, or a later step could
            // take it for a complete archive.
            EXPECT_FALSE(QFile::exists(to));
        } else {
            ASSERT_TRUE(result.has_value()) << result.error().detail.toStdString();
            EXPECT_EQ(readFile(to), body);
        }
        EXPECT_EQ(fresh.count(QStringLiteral("/token")), c.tokenRequests);
        // Only the start of the blob path is given, so this counts the package requests whatever
        // the digest.
        EXPECT_EQ(fresh.count(QStringLiteral("/v2/")), c.blobRequests);
    }
}

TEST_F(PackageDownloadTest, TransportAndDecodingFailuresBecomeDownloadFailedWithTheirDescription)
{
    // A token answer that never ends: the server keeps sending until the
    // client hangs up, so only the client's own bound can stop it.
    const ScriptedResponse endlessToken = ScriptedResponse::endless(
        "{\"token\":\"", QByteArray(1024 * 1024, 't'), 200, test::BodyFraming::CloseDelimited, "application/json");
    // The first row differs from the empty token of the attempt table: a JSON answer with no token
    // field is a failed download, not a failed authentication. "package cut short" closes after
    // 1,000 of 65,536 bytes, so a 200 status alone must not count as success.
    const struct {
        const char* name;
        ScriptedResponse token;
        ScriptedResponse blob;
        QString detail; // when not empty, the failure's own words
    } cases[] = {
        {"token body without a token", ScriptedResponse::json("{}"), ScriptedResponse::text("x"), {}},
        {"token body not JSON", ScriptedResponse::text("<html>"), ScriptedResponse::text("x"), {}},
        {"package cut short", ScriptedResponse::json("{\"token\":\"t\"}"),
         ScriptedResponse::text(QByteArray(64 * 1024, 'p')).closingAfterBodyBytes(1000), {}},
        {"token body past its bound", endlessToken, ScriptedResponse::text("x"),
         QStringLiteral("The answer is larger than 16 MiB")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRegistry fresh;
        fresh.setTokenResponses({c.token});
        fresh.serveBlob(asset, c.blob);
        QTemporaryDir scratch;
        const QString to = scratch.path() + QStringLiteral("/ggml.tar.gz");

        const auto result = QCoro::waitFor(
            Manager::download(http, asset, to, fresh.registry(), files, AppLanguage::en, {}));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, Kind::downloadFailed);
        // Rows without fixed words still need a real description: neither empty nor the bare
        // "unknown error".
        EXPECT_FALSE(result.error().detail.isEmpty());
        EXPECT_NE(result.error().detail, QStringLiteral("unknown error"));
        if (!c.detail.isEmpty()) {
            EXPECT_TRUE(result.error().detail.contains(c.detail)) << result.error().detail.toStdString();
        }
        EXPECT_FALSE(QFile::exists(to));
        // Three also holds for the row whose package is cut short, because each attempt asks for a
        // new token even when the last one worked.
        EXPECT_EQ(fresh.count(QStringLiteral("/token")), 3);
    }
}

// Another program on either road (the token answer, or the storage host the
// registry hands the package over to) that sends faster than any reader, an
// endless or a 256 MiB answer, or a framing line that never ends: each
// attempt ends with its bound's own words, not the idle limit's, and the
// process holds no more than the bound and its working room meanwhile.
TEST_F(PackageDownloadTest, AHostileSenderEndsEachAttemptWithinItsBound)
{
    // Its uses all sit in the block left out under the address sanitizer, where it would otherwise
    // draw an unused warning.
    [[maybe_unused]] constexpr qint64 kMiB = 1024 * 1024;
    struct Case {
        std::string name;
        QByteArray prefix;
        QByteArray piece;
        std::optional<qint64> repeats;
        bool framing; // a line that never ends, refused at the line's bound
        bool framingOutgrowsTheBody = false; // refused at the client's bound, whatever the road's
    };
    std::vector<Case> cases;
    for (const test::FastAnswer& answer : test::fastAnswers())
        cases.push_back({ answer.name, answer.prefix, answer.piece, answer.repeats, false });
    // Takes just the answers that end at the bound, and gives them no repeat count.
    for (const test::NoProgressAnswer& answer : test::noProgressAnswers()) {
        if (answer.endsAtTheBound)
            cases.push_back({ answer.name, answer.prefix, answer.piece, std::nullopt, false, true });
    }
    // 4096 pieces of 64 KiB make 256 MiB without a line end. The digit 1 is valid hexadecimal, so
    // as a chunk size the line stays well formed and only its length can end it.
    const QByteArray line(64 * 1024, '1');
    cases.push_back({ "a 256 MiB chunk's size line", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
        line, 4096, true });
    cases.push_back({ "a 256 MiB header line", "HTTP/1.1 200 OK\r\nX-Long: ", line, 4096, true });

    struct Road {
        const char* name;
        bool package; // else the token answer
        qint64 bound; // what the road holds of a body
        QString refusal;
    };
    const Road roads[] = {
        { "token", false, HttpClient::kAnswerLimit, QStringLiteral("The answer is larger than 16 MiB") },
        { "package", true, HttpStream::kUnreadBodyLimit, QStringLiteral("The answer is larger than 64 MiB") },
    };
    for (const Road& road : roads) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(road.name) + ": " + c.name);
            test::RawAnswerServer sender(c.prefix, c.piece, c.repeats);
            FakeRegistry fresh;
            // A copy, so that the token road can point its base elsewhere without touching the
            // scripted registry.
            RuntimePackageRegistry target = fresh.registry();
            if (road.package) {
                // The token comes from the scripted registry as usual, and the blob request is
                // then redirected to the sender, so the flood arrives on the second host.
                fresh.serveBlob(asset,
                    ScriptedResponse::text({}, 307).withHeader(
                        "Location", sender.url(QStringLiteral("/blob")).toEncoded()));
            } else {
                // The token request itself now reaches the sender, so the scripted registry sees
                // no traffic. That is why requests are counted for the package road only.
                target.base = sender.url({});
            }
            QTemporaryDir scratch;
            const QString to = scratch.path() + QStringLiteral("/ggml.tar.gz");

            test::MainThreadWatch watch;
            const auto result
                = QCoro::waitFor(Manager::download(http, asset, to, target, files, AppLanguage::en, {}));
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind, Kind::downloadFailed);
            // The order of the choice matters. An endless line gives the 1 MiB words on both
            // roads, an answer whose framing outgrows its body gives the 16 MiB words even on the
            // package road, and only the rest use the road's own words.
            const QString expected = c.framing ? QStringLiteral("A line of the answer is longer than 1 MiB")
                : c.framingOutgrowsTheBody     ? QStringLiteral("The answer is larger than 16 MiB")
                                               : road.refusal;
            EXPECT_EQ(result.error().detail, expected) << result.error().detail.toStdString();
#if !defined(__SANITIZE_ADDRESS__)
            // With 64 MiB of working room the limit is 80 MiB for a token body and 128 MiB for a
            // package body, both well below the 256 MiB sent, so holding a whole answer fails the
            // test. The address sanitizer's own memory would distort the figure.
            const qint64 growth = watch.residentGrowth();
            RecordProperty(std::string("resident MiB, ") + road.name + ": " + c.name, int(growth / kMiB));
            EXPECT_LE(growth, (c.framing ? HttpClient::kStreamLineLimit : road.bound) + 64 * kMiB);
#endif
            EXPECT_FALSE(QFile::exists(to));
            if (road.package) {
                EXPECT_EQ(fresh.count(QStringLiteral("/v2/")), Manager::kDownloadAttempts);
            }
        }
    }
}

TEST_F(PackageDownloadTest, AnArchiveLeftByAnEarlierAttemptIsReplacedOnlyInsideATransaction)
{
    registry.serveBlob(asset, ScriptedResponse::text("new archive", 200, "application/octet-stream"));

    // Inside a transaction folder of the runtime root the gate removes it.
    QFile stale(destination());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("old archive");
    stale.close();
    ASSERT_TRUE(download(destination()).has_value());
    EXPECT_EQ(readFile(destination()), "new archive");

    // Anywhere else the gate refuses and the old file stays.
    const QString elsewhere = dir.path() + QStringLiteral("/loose/ggml.tar.gz");
    QDir().mkpath(dir.path() + QStringLiteral("/loose"));
    QFile loose(elsewhere);
    ASSERT_TRUE(loose.open(QIODevice::WriteOnly));
    loose.write("keep me");
    loose.close();
    const auto refused = download(elsewhere);
    ASSERT_FALSE(refused.has_value());
    // The gate's refusal comes back as an install failure, not a download failure, and the
    // untouched content below shows that nothing was written over the file.
    EXPECT_EQ(refused.error(), WhisperRuntimeError::installFailed(QStringLiteral("旧下载暂存无法替换")));
    EXPECT_EQ(readFile(elsewhere), "keep me");
}

TEST_F(PackageDownloadTest, CancellingEndsTheDownloadWithoutAnotherAttempt)
{
    // The ten second pause between pieces holds the download in the middle of the body, so
    // cancelling meets a transfer that is under way.
    registry.serveBlob(asset, ScriptedResponse::stream({"first piece", "never sent"}, std::chrono::seconds(10)));
    CancellationToken token;
    // The signal also fires for the token request, when the blob count is still 0 and nothing
    // happens; the blob request makes it 1 and cancels. The direct connection runs this as the
    // request is recorded. The download took its token by value, so the copies must share their
    // state for this to reach it.
    QObject::connect(&registry.server, &test::LoopbackHttpServer::requestRecorded, &registry.server,
                     [&] {
                         if (registry.count(QStringLiteral("/v2/")) > 0)
                             token.cancel();
                     },
                     Qt::DirectConnection);

    const auto result = download(destination(), token);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), WhisperRuntimeError::cancelled());
    EXPECT_EQ(registry.count(QStringLiteral("/token")), 1);
    EXPECT_FALSE(QFile::exists(destination()));

    // A token cancelled beforehand must end the call before it sends anything, so the request
    // count may not move.
    const auto before = registry.server.requestCount();
    const auto already = download(destination(), token);
    ASSERT_FALSE(already.has_value());
    EXPECT_EQ(already.error(), WhisperRuntimeError::cancelled());
    EXPECT_EQ(registry.server.requestCount(), before);
}

TEST_F(PackageDownloadTest, DigestIsLowerCaseHexOfTheWholeFileOrNone)
{
    const QString empty = dir.path() + QStringLiteral("/empty");
    QFile file(empty);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // This is the well-known SHA-256 of zero bytes. An empty file therefore has a digest, while a
    // missing one gives no value, and callers can tell the two apart.
    EXPECT_EQ(Manager::sha256(empty),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_FALSE(Manager::sha256(dir.path() + QStringLiteral("/missing")).has_value());
}

} // namespace
} // namespace velmora
