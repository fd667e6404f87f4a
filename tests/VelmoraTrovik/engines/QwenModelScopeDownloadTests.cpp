/*
 * Checks the model download over ModelScope's HTTP interface, mostly against a loopback server.
 * ModelScopeFixture serves the manifest and the files, and a run goes through the whole path:
 * check the arguments, read the manifest, fetch or resume each file as a partial in the staging
 * folder, verify it and put it in the model folder. Tests script the answers, the free space and a
 * fake clock, then judge the run by recorded requests, files on disk and log lines. Three tests
 * near the end call downloadFile and loadMetadata directly against raw senders to bound memory and
 * time.
 */
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/MainThreadWatch.h"
#include "support/RawAnswerServer.h"
#include "support/WaitUntil.h"

#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/engines/qwen/QwenModelScopeDownload.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace velmora;
using velmora::test::LoopbackHttpServer;
using velmora::test::RecordedRequest;
using velmora::test::ScriptedResponse;

namespace {

using ModelScope = QwenModelScopeDownload;
using File = ModelScope::File;
using Reason = QwenModelDownloadReason;
using Failure = QwenModelDownloadFailure;

const QString kRepository = QStringLiteral("mlx-community/Qwen3-ASR-0.6B-4bit");
// Forty lower-case hex digits; the same text cut to 39 is refused by the manifest check below.
const QString kRevision = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
// This path is the file path plus "/files", so telling the two kinds of request apart takes an
// exact comparison, not a prefix test.
const QString kFilesPath = QStringLiteral("/api/v1/models/mlx-community/Qwen3-ASR-0.6B-4bit/repo/files");
const QString kFilePath = QStringLiteral("/api/v1/models/mlx-community/Qwen3-ASR-0.6B-4bit/repo");

QString digestOf(const QByteArray& bytes)
{
    return Sha256::hexDigest(QByteArrayView(bytes));
}

// The bytes repeat every 61 positions, so a resume at a wrong offset changes the content unless
// the shift is a multiple of 61. Another seed gives other bytes and so another digest.
QByteArray patterned(qsizetype size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(seed + (i * 7) % 61);
    return bytes;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ASSERT ends only this helper, not the test that called it; a test whose file could not be
// written goes on and is marked as failed.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Digest and size are computed from the content, so an entry is consistent unless a test changes
// it afterwards. A type other than "blob" makes it an entry that the selection drops.
QJsonObject entry(
    const QString& path, const QByteArray& content, const QString& type = QStringLiteral("blob"))
{
    return QJsonObject { { QStringLiteral("Path"), path }, { QStringLiteral("Revision"), kRevision },
        { QStringLiteral("Sha256"), digestOf(content) }, { QStringLiteral("Size"), double(content.size()) },
        { QStringLiteral("Type"), type } };
}

// Code and Success are the service's own verdict inside the body, separate from the HTTP status of
// the answer that carries it.
QByteArray manifestOf(const QJsonArray& files, int code = 200, bool success = true)
{
    const QJsonObject envelope { { QStringLiteral("Code"), code }, { QStringLiteral("Success"), success },
        { QStringLiteral("Data"), QJsonObject { { QStringLiteral("Files"), files } } } };
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

// The nine files a model needs; small except the weights.
std::map<QString, QByteArray> requiredFiles()
{
    std::map<QString, QByteArray> files;
    const char* names[]
        = { "config.json", "model.safetensors.index.json", "tokenizer_config.json", "vocab.json",
              "merges.txt", "preprocessor_config.json", "chat_template.json", "generation_config.json" };
    // Each small file gets the next letter as its seed. The digests must differ because partial
    // files are named after them.
    char seed = 'a';
    for (const char* name : names)
        files[QString::fromLatin1(name)] = patterned(5000, seed++);
    // Larger than three short answers of 70,000 bytes together, so the retry test ends with
    // 210,000 of 300,000 bytes and not with a complete file.
    files[QStringLiteral("model.safetensors")] = patterned(300'000, 'W');
    return files;
}

// The map iterates in name order, so the first entry is chat_template.json; the manifest cases
// that change array[0] act on that file.
QJsonArray entriesOf(const std::map<QString, QByteArray>& files)
{
    QJsonArray array;
    for (const auto& [name, content] : files)
        array.append(entry(name, content));
    return array;
}

// The asked-for range of `whole`, ending after 70,000 bytes with the
// connection (no length announced, so the body just ends short).
ScriptedResponse shortAnswer(const QByteArray& whole, const RecordedRequest& request)
{
    const QByteArray range = request.header("Range");
    // Cuts the number out of "bytes=N-": for "bytes=70000-", 12 characters long, it takes 5
    // characters from position 6, which gives 70000.
    const qint64 offset = range.isEmpty() ? 0 : range.mid(6, range.size() - 7).toLongLong();
    ScriptedResponse response;
    response.status = range.isEmpty() ? 200 : 206;
    if (!range.isEmpty())
        response.headers.append({ "Content-Range",
            "bytes " + QByteArray::number(offset) + '-' + QByteArray::number(whole.size() - 1) + '/'
                + QByteArray::number(whole.size()) });
    // Each answer moves the file on by 70,000 bytes: from 0 to 70,000, then to 140,000, then to
    // 210,000. The Content-Range above still promises everything up to the end, so the shortfall
    // shows only in the count of bytes received.
    response.body = whole.mid(offset, 70'000);
    response.framing = test::BodyFraming::CloseDelimited;
    return response;
}

// Empty for success and also for an error of another type, so a comparison with a Failure rejects
// both.
std::optional<Failure> failureOf(const Result<void>& result)
{
    if (result)
        return std::nullopt;
    if (const Failure* failure = result.error().as<Failure>())
        return *failure;
    return std::nullopt;
}

// A loopback ModelScope: the manifest of `files`, and each file served with
// ranges unless a test answers it itself.
struct ModelScopeFixture {
    QTemporaryDir folder;
    // Retry waits run on this clock and stand still until a test advances it. A run that enters
    // such a wait without a test to advance it does not finish.
    test::FakeClock clock;
    GateFileManager gateFiles { [] { return AppLanguage::en; } };
    std::map<QString, QByteArray> files = requiredFiles();
    // An unset function, or one that returns no value, falls through to the normal ranged answer.
    std::function<std::optional<ScriptedResponse>(const QString& name, const RecordedRequest&)> answer;
    // No value stands for free space that could not be determined, which a run accepts.
    std::optional<qint64> capacity;
    // Last, so that it goes first: its thread may still be answering a
    // request of a cancelled run, and its handlers read the members above.
    LoopbackHttpServer server;
    // The client runs on the system clock, so its idle limits pass in real time even while the
    // fake clock stands still.
    HttpClient http { Clock::system() };

    ModelScopeFixture()
    {
        // The manifest is built anew for each request from the current files. Both handlers hold
        // this fixture's address, so the fixture must stay where it was constructed.
        server.setHandler("GET", kFilesPath,
            [this](const RecordedRequest&) { return ScriptedResponse::json(manifestOf(entriesOf(files))); });
        server.setHandler("GET", kFilePath, [this](const RecordedRequest& request) {
            const QString name = QUrlQuery(request.query()).queryItemValue(QStringLiteral("FilePath"));
            if (answer) {
                if (std::optional<ScriptedResponse> response = answer(name, request))
                    return *response;
            }
            // at() throws for a name that is not in the map, so a request for an unlisted file
            // cannot pass as an empty answer.
            return ScriptedResponse::ranged(files.at(name));
        });
    }

    QString model() const { return folder.path() + QStringLiteral("/Qwen3-ASR-0.6B-MLX-4bit"); }
    QString staging() const { return model() + QStringLiteral("/.velmora-modelscope"); }
    QString partial(const QString& name) const
    {
        // Named after the digest, not the file, so a partial belongs to one exact content and a
        // changed file does not resume from old bytes.
        return staging() + QLatin1Char('/') + digestOf(files.at(name)) + QStringLiteral(".partial");
    }
    QStringList arguments() const
    {
        return { QStringLiteral("download"), kRepository, QStringLiteral("--local-dir"), model() };
    }
    // Starts from the standard operations and replaces just the server address and the free-space
    // query. The query reads the fixture when it is called, so the fixture must outlive the run.
    ModelScope::Operations operations()
    {
        ModelScope::Operations operations = ModelScope::Operations::standard(clock, gateFiles, http);
        operations.root = server.baseUrl().toString();
        operations.capacity = [this](const QString&) { return capacity; };
        return operations;
    }
    Result<void> run(CancellationToken token = {})
    {
        // Blocks until the run ends, so it does not suit tests that must advance the clock or
        // cancel in the middle; those start the run in a coroutine of their own.
        return QCoro::waitFor(ModelScope::run(arguments(), operations(), token));
    }
    // Every file but `name` already in place.
    void commitAllBut(const QString& name)
    {
        // A file already in place with the right content is not fetched again, so the requests
        // that follow concern the one file left out. This also creates the model folder.
        for (const auto& [file, content] : files) {
            if (file != name)
                writeFile(model() + QLatin1Char('/') + file, content);
        }
    }
    // The Range header of each file request in order, a request that the
    // network layer sent again over a fresh connection counted once.
    QList<QByteArray> attemptRanges() const
    {
        QList<QByteArray> ranges;
        for (const RecordedRequest& request : fileRequests()) {
            // Works because each resume asks for a new offset. Two real attempts with the same
            // Range in a row would be counted as one.
            if (ranges.isEmpty() || ranges.back() != request.header("Range"))
                ranges.append(request.header("Range"));
        }
        return ranges;
    }
    std::vector<RecordedRequest> fileRequests() const
    {
        std::vector<RecordedRequest> found;
        for (const RecordedRequest& request : server.requests()) {
            // The exact comparison leaves out the manifest request, which every full run makes
            // first.
            if (request.path() == kFilePath)
                found.push_back(request);
        }
        return found;
    }
};

} // namespace

TEST(QwenModelScopeDownload, ManifestSelectionChecksEveryEntryAndPutsTheWeightsLast)
{
    const std::map<QString, QByteArray> files = requiredFiles();
    QJsonArray complete = entriesOf(files);
    // These two are accepted and fetched when listed, but the nine-file case below shows that a
    // model does not need them.
    complete.append(entry(QStringLiteral("README.md"), "readme"));
    complete.append(entry(QStringLiteral("configuration.json"), "{}"));
    // Revision, digest and size are all unacceptable here, yet the manifest passes: this entry is
    // dropped before its values are judged.
    complete.append(QJsonObject { { QStringLiteral("Path"), QStringLiteral(".gitattributes") },
        { QStringLiteral("Revision"), QStringLiteral("not hex") },
        { QStringLiteral("Sha256"), QStringLiteral("x") }, { QStringLiteral("Size"), 0 },
        { QStringLiteral("Type"), QStringLiteral("blob") } });
    complete.append(entry(QStringLiteral("subfolder"), "", QStringLiteral("tree")));

    const Result<QList<File>> all = ModelScope::files(manifestOf(complete));
    ASSERT_TRUE(all);
    QStringList order;
    for (const File& file : *all)
        order.append(file.Path);
    // Sorted by name with capitals first, whatever the order of the manifest, except that
    // model.safetensors moves to the end. The entries appended last, README.md and
    // configuration.json, show the sorting.
    EXPECT_EQ(order,
        (QStringList { "README.md", "chat_template.json", "config.json", "configuration.json",
            "generation_config.json", "merges.txt", "model.safetensors.index.json",
            "preprocessor_config.json", "tokenizer_config.json", "vocab.json", "model.safetensors" }));
    const Result<QList<File>> nine = ModelScope::files(manifestOf(entriesOf(files)));
    ASSERT_TRUE(nine);
    EXPECT_EQ(nine->size(), 9);

    // Each change to the nine required entries, and what it gives.
    enum class Outcome { accepted, integrity, decoding };
    using Change = std::function<void(QJsonArray&, QJsonObject&)>;
    // Builds a change that overwrites one key of the first entry. Name and value are captured by
    // copy because the returned function is called long after field() has returned.
    const auto field = [](const char* name, QJsonValue value) {
        return [name, value](QJsonArray& array, QJsonObject&) {
            QJsonObject first = array[0].toObject();
            first[QLatin1String(name)] = value;
            array[0] = first;
        };
    };
    // Decoding means that the JSON has the wrong shape, such as a missing key or text in place of
    // a number. Integrity means that it was read but its content is refused: a Size of "5000"
    // fails decoding, a Size of 0 fails integrity.
    const struct {
        const char* name;
        Change change;
        Outcome outcome;
    } cases[] = {
        { "not successful", [](QJsonArray&, QJsonObject& e) { e[QStringLiteral("Success")] = false; },
            Outcome::integrity },
        { "service code", [](QJsonArray&, QJsonObject& e) { e[QStringLiteral("Code")] = 500; },
            Outcome::integrity },
        { "code as text",
            [](QJsonArray&, QJsonObject& e) { e[QStringLiteral("Code")] = QStringLiteral("200"); },
            Outcome::decoding },
        { "weights not a blob",
            [](QJsonArray& a, QJsonObject&) {
                // As a "tree" the weights entry is dropped like any folder, which leaves a
                // required file missing. The object read from the array is a copy, so it has to be
                // written back.
                for (qsizetype i = 0; i < a.size(); ++i) {
                    QJsonObject o = a[i].toObject();
                    if (o[QStringLiteral("Path")] == QStringLiteral("model.safetensors"))
                        o[QStringLiteral("Type")] = QStringLiteral("tree");
                    a[i] = o;
                }
            },
            Outcome::integrity },
        { "extra blob",
            [](QJsonArray& a, QJsonObject&) { a.append(entry(QStringLiteral("extra.bin"), "x")); },
            Outcome::integrity },
        { "same path twice", [](QJsonArray& a, QJsonObject&) { a.append(a[0]); }, Outcome::integrity },
        { "upper-case digest", field("Sha256", digestOf("x").toUpper()), Outcome::integrity },
        { "short digest", field("Sha256", digestOf("x").left(63)), Outcome::integrity },
        { "short revision", field("Revision", kRevision.left(39)), Outcome::integrity },
        { "empty file", field("Size", 0), Outcome::integrity },
        { "too large", field("Size", 8'000'000'001.0), Outcome::integrity },
        { "largest size", field("Size", 8'000'000'000.0), Outcome::accepted },
        { "size as text", field("Size", QStringLiteral("5000")), Outcome::decoding },
        { "dropped entry without a key",
            [](QJsonArray& a, QJsonObject&) {
                // Revision, Sha256 and Size are absent. Every entry is decoded before any is
                // dropped, so even an entry that would be ignored must have all its keys.
                a.append(QJsonObject { { QStringLiteral("Path"), QStringLiteral("x") },
                    { QStringLiteral("Type"), QStringLiteral("tree") } });
            },
            Outcome::decoding },
    };
    // The size limit is checked from both sides: 8,000,000,000 bytes are accepted and one more is
    // refused.
    for (const auto& row : cases) {
        QJsonArray array = entriesOf(files);
        QJsonObject envelope { { QStringLiteral("Code"), 200 }, { QStringLiteral("Success"), true } };
        row.change(array, envelope);
        // Data is added only after the change has run, because the envelope stores its own copy of
        // the array and would miss later edits.
        envelope[QStringLiteral("Data")] = QJsonObject { { QStringLiteral("Files"), array } };
        const Result<QList<File>> selected = ModelScope::files(QJsonDocument(envelope).toJson());
        switch (row.outcome) {
        case Outcome::accepted:
            EXPECT_TRUE(selected) << row.name;
            break;
        case Outcome::integrity:
            // Stops the whole test, not just this row, since error() may be read only on a failed
            // result.
            ASSERT_FALSE(selected) << row.name;
            EXPECT_TRUE(selected.error().is(Failure { 1, Reason::integrity, std::nullopt })) << row.name;
            break;
        case Outcome::decoding:
            ASSERT_FALSE(selected) << row.name;
            EXPECT_NE(selected.error().as<QwenModelScopeDecodingError>(), nullptr) << row.name;
            break;
        }
    }
}

TEST(QwenModelScopeDownload, RequestsAndStatusMapping)
{
    // Without a file the request asks for the list of the master branch.
    const HttpRequest list
        = ModelScope::request(kRepository, std::nullopt, QStringLiteral("https://ms.example"));
    EXPECT_EQ(list.url.toString(),
        QStringLiteral("https://ms.example/api/v1/models/mlx-community/Qwen3-ASR-0.6B-4bit/repo/files"
                       "?Revision=master&Recursive=true"));
    EXPECT_EQ(list.idleTimeout, std::chrono::seconds(30));
    const File vocab { QStringLiteral("vocab.json"), kRevision, digestOf("v"), 1, QStringLiteral("blob") };
    // A file is requested at the revision its manifest entry names, not at master, so the bytes
    // belong to the listed digest even if the branch has moved on since.
    const HttpRequest file = ModelScope::request(kRepository, vocab, QStringLiteral("https://ms.example"));
    EXPECT_EQ(file.url.toString(),
        QStringLiteral("https://ms.example/api/v1/models/mlx-community/Qwen3-ASR-0.6B-4bit/repo?Revision=")
            + kRevision + QStringLiteral("&FilePath=vocab.json"));
    // A file transfer may stay silent ten times as long as the manifest request, 300 seconds
    // against 30.
    EXPECT_EQ(file.idleTimeout, std::chrono::seconds(300));

    // Status 0, rate limiting and server errors count as network trouble. Statuses without a rule
    // of their own, such as 410 or an unfollowed 302, give unknown.
    const std::pair<int, Reason> statuses[]
        = { { 0, Reason::network }, { 429, Reason::network }, { 503, Reason::network },
              { 500, Reason::network }, { 401, Reason::authorization }, { 403, Reason::authorization },
              { 404, Reason::repository }, { 410, Reason::unknown }, { 302, Reason::unknown } };
    for (const auto& [status, reason] : statuses)
        EXPECT_EQ(ModelScope::httpFailure(status), (Failure { 1, reason, std::nullopt })) << status;
}

TEST(QwenModelScopeDownload, ArgumentsOfAnotherShapeFailBeforeAnyRequestOrFolder)
{
    ModelScopeFixture fixture;
    test::LogCapture log;
    const QString model = fixture.model();
    // One row for each rule: number of arguments, their order, an absolute folder, the known
    // repository and the verb.
    const QStringList cases[] = {
        { "download", kRepository, "--local-dir", model, "extra" },
        { "download", "--local-dir", kRepository, model },
        { "download", kRepository, "--local-dir", "relative/model" },
        { "download", "mlx-community/Qwen3-ASR-7B", "--local-dir", model },
        { "fetch", kRepository, "--local-dir", model },
    };
    for (const QStringList& arguments : cases) {
        // Calls run directly because the fixture's own run() passes valid arguments.
        const Result<void> result = QCoro::waitFor(ModelScope::run(arguments, fixture.operations(), {}));
        EXPECT_EQ(failureOf(result), (Failure { 1, Reason::repository, std::nullopt }))
            << arguments.join(' ').toStdString();
    }
    // A refusal leaves no trace: no request, not even for the manifest, no folder and no log line.
    EXPECT_EQ(fixture.server.requestCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(model));
    EXPECT_FALSE(log.contains(QStringLiteral("source=modelscope")));
}

TEST(QwenModelScopeDownload, FetchesEveryFileWeightsLastAndASecondRunOnlyReadsTheManifest)
{
    ModelScopeFixture fixture;
    ASSERT_TRUE(fixture.run());
    for (const auto& [name, content] : fixture.files)
        EXPECT_EQ(readFile(fixture.model() + QLatin1Char('/') + name), content) << name.toStdString();
    // The staging folder is removed once a successful run has left nothing in it.
    EXPECT_FALSE(QFileInfo::exists(fixture.staging()));
    const std::vector<RecordedRequest> requests = fixture.fileRequests();
    ASSERT_EQ(requests.size(), 9u);
    // With the weights last, the small files are already in place before the long transfer begins.
    EXPECT_EQ(QUrlQuery(requests.back().query()).queryItemValue(QStringLiteral("FilePath")),
        QStringLiteral("model.safetensors"));
    EXPECT_EQ(QUrlQuery(requests.front().query()).queryItemValue(QStringLiteral("Revision")), kRevision);

    const qsizetype before = fixture.server.requestCount();
    ASSERT_TRUE(fixture.run());
    // The one extra request is the manifest; the nine files on disk match it, so none is fetched
    // again.
    EXPECT_EQ(fixture.server.requestCount(), before + 1);
    EXPECT_FALSE(QFileInfo::exists(fixture.staging()));
}

TEST(QwenModelScopeDownload, PartialFilesResumeOnlyFromAnExactRangeAnswer)
{
    const QString name = QStringLiteral("vocab.json");
    // requiredFiles() gives the same bytes on each call, so these equal what the fixture in each
    // row serves.
    const QByteArray whole = requiredFiles().at(name);
    // A row without an answer uses the fixture's normal ranged one. An empty expectedRange means
    // that the file must be asked for from its start, without a Range header.
    const struct {
        const char* name;
        QByteArray partial;
        std::function<std::optional<ScriptedResponse>(const RecordedRequest&)> answer;
        QByteArray expectedRange;
        std::optional<Reason> failure;
        QByteArray partialAfter; // on failure
    } cases[] = {
        { "resume", whole.left(1000), {}, "bytes=1000-", std::nullopt, {} },
        { "wrong total", whole.left(1000),
            [&](const RecordedRequest&) {
                // The body is right, but the range names a total of 6000 where the manifest says
                // 5000. The answer is refused before anything is written, so the partial keeps its
                // 1000 bytes.
                ScriptedResponse response
                    = ScriptedResponse::text(whole.mid(1000), 206, "application/octet-stream");
                return response.withHeader("Content-Range", "bytes 1000-4999/6000");
            },
            "bytes=1000-", Reason::integrity, whole.left(1000) },
        { "whole answer to a range", QByteArray(1000, 'z'),
            [&](const RecordedRequest&) {
                // A 200 answer ignores the range and starts at byte 0. The old 1000 bytes must be
                // discarded: appending to them would give 6000 bytes instead of 5000.
                return ScriptedResponse::text(whole, 200, "application/octet-stream");
            },
            "bytes=1000-", std::nullopt, {} },
        { "full length, other digest", QByteArray(5000, 'z'), {}, QByteArray(), std::nullopt, {} },
        { "body one byte too long", {},
            [&](const RecordedRequest&) {
                // With 5001 bytes against a listed 5000 the answer is refused. The expected empty
                // partial also matches a missing file, because readFile does not tell them apart.
                return ScriptedResponse::text(whole + "!", 200, "application/octet-stream");
            },
            QByteArray(), Reason::integrity, QByteArray() },
    };
    for (const auto& row : cases) {
        ModelScopeFixture fixture;
        fixture.commitAllBut(name);
        // An empty entry means that no partial file exists at all, not one of zero length.
        if (!row.partial.isEmpty())
            writeFile(fixture.partial(name), row.partial);
        if (row.answer)
            fixture.answer
                = [&](const QString&, const RecordedRequest& request) { return row.answer(request); };
        const Result<void> result = fixture.run();
        const std::vector<RecordedRequest> requests = fixture.fileRequests();
        // One request per row also shows that an integrity failure is not retried.
        ASSERT_EQ(requests.size(), 1u) << row.name;
        EXPECT_EQ(requests[0].header("Range"), row.expectedRange) << row.name;
        if (row.failure) {
            EXPECT_EQ(failureOf(result), (Failure { 1, *row.failure, std::nullopt })) << row.name;
            EXPECT_EQ(readFile(fixture.partial(name)), row.partialAfter) << row.name;
            EXPECT_FALSE(QFileInfo::exists(fixture.model() + QLatin1Char('/') + name)) << row.name;
        } else {
            EXPECT_TRUE(result) << row.name;
            EXPECT_EQ(readFile(fixture.model() + QLatin1Char('/') + name), whole) << row.name;
        }
    }
}

TEST(QwenModelScopeDownload, ShortBodiesAreRetriedTwiceAfterOneAndTwoSecondsEachResumingWhereItStopped)
{
    ModelScopeFixture fixture;
    const QString name = QStringLiteral("model.safetensors");
    // With the other eight files in place, each file request recorded below belongs to the
    // weights.
    fixture.commitAllBut(name);
    fixture.answer
        = [&](const QString& file, const RecordedRequest& request) -> std::optional<ScriptedResponse> {
        return shortAnswer(fixture.files.at(file), request);
    };
    test::LogCapture log;
    // Lives outside the coroutine so that the test can poll it while the run is still waiting on
    // the fake clock.
    std::optional<Result<void>> result;
    // The fixture and the result are passed as parameters, not captured: the closure is a
    // temporary that is gone after this statement, while references held in the coroutine's frame
    // stay valid. A QCoro task starts at once and keeps running after its Task object is dropped.
    [](ModelScopeFixture& f, std::optional<Result<void>>& out) -> QCoro::Task<> {
        ModelScope::Operations operations = f.operations();
        QCoro::Task<Result<void>> running = ModelScope::run(f.arguments(), std::move(operations), {});
        out.emplace(co_await std::move(running));
    }(fixture, result);

    for (const qsizetype wait : { 1000, 2000 }) {
        // Waits until the run has scheduled its pause. The second condition ends the wait if the
        // run finishes early, which the next line then reports.
        ASSERT_TRUE(test::waitUntil([&] { return fixture.clock.pendingCalls() > 0 || result; }));
        ASSERT_FALSE(result);
        const qsizetype attemptsBefore = fixture.attemptRanges().size();
        // One millisecond short of the pause, at 999 or 1999, no new attempt may appear. The last
        // millisecond below releases it, which pins the pause to its exact length.
        fixture.clock.advance(std::chrono::milliseconds(wait - 1));
        test::expectNothingWithin(100);
        EXPECT_EQ(fixture.attemptRanges().size(), attemptsBefore);
        fixture.clock.advance(std::chrono::milliseconds(1));
    }
    // No third pause follows: the third short body ends the run without another advance of the
    // clock.
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    const std::optional<Failure> failure = failureOf(*result);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->reason, Reason::network);
    // A body that ends early is recognised by its length, not by a network layer error, so there
    // is no transport code to report.
    EXPECT_EQ(failure->transportCode, std::nullopt);

    // The first attempt has no Range, and each later one starts exactly where the previous body
    // stopped.
    EXPECT_EQ(fixture.attemptRanges(), (QList<QByteArray> { QByteArray(), "bytes=70000-", "bytes=140000-" }));
    // All three pieces of 70,000 bytes are kept after the failure, so a later run can resume from
    // 210,000.
    EXPECT_EQ(readFile(fixture.partial(name)), fixture.files.at(name).left(210'000));
    // Three attempts failed, but only the outcome of the run is logged.
    EXPECT_EQ(log.count(QStringLiteral("source=modelscope reason=network")), 1);
}

TEST(QwenModelScopeDownload, CancellingDuringARetryWaitKeepsThePartialAndLogsNothing)
{
    ModelScopeFixture fixture;
    const QString name = QStringLiteral("model.safetensors");
    fixture.commitAllBut(name);
    fixture.answer
        = [&](const QString& file, const RecordedRequest& request) -> std::optional<ScriptedResponse> {
        return shortAnswer(fixture.files.at(file), request);
    };
    test::LogCapture log;
    CancellationToken token;
    std::optional<Result<void>> result;
    // The token is passed by value; its copies share one state, so cancelling the test's copy
    // reaches the run.
    [](ModelScopeFixture& f, CancellationToken t, std::optional<Result<void>>& out) -> QCoro::Task<> {
        ModelScope::Operations operations = f.operations();
        QCoro::Task<Result<void>> running = ModelScope::run(f.arguments(), std::move(operations), t);
        out.emplace(co_await std::move(running));
    }(fixture, token, result);
    ASSERT_TRUE(test::waitUntil([&] { return fixture.clock.pendingCalls() > 0 || result; }));
    // The fake clock is not advanced, so the cancellation itself has to break the wait.
    token.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    ASSERT_FALSE(*result);
    EXPECT_TRUE(result->error().isCancelled());
    // The bytes of the first attempt stay on disk, and the single entry in the ranges below shows
    // that no second one began.
    EXPECT_EQ(readFile(fixture.partial(name)).size(), 70'000);
    EXPECT_FALSE(log.contains(QStringLiteral("source=modelscope")));
    EXPECT_EQ(fixture.attemptRanges(), QList<QByteArray> { QByteArray() });
}

TEST(QwenModelScopeDownload, LinksAndTooLittleSpaceStopBeforeAnyTransfer)
{
    const QString name = QStringLiteral("vocab.json");
    // Only the missing part counts towards the space needed: 5000 bytes less the 1000 already in
    // the partial.
    const qint64 needed = 5000 - 1000;
    const struct {
        const char* name;
        std::function<void(ModelScopeFixture&)> prepare;
        std::optional<qint64> capacity;
        std::optional<Reason> failure;
    } cases[] = {
        { "target is a link to a correct file",
            [&](ModelScopeFixture& f) {
                // The linked file has exactly the right content, so the refusal is about the link
                // and not about a wrong digest.
                writeFile(f.folder.path() + QStringLiteral("/elsewhere"), f.files.at(name));
                QFile::link(
                    f.folder.path() + QStringLiteral("/elsewhere"), f.model() + QLatin1Char('/') + name);
            },
            std::nullopt, Reason::permission },
        { "staging is a link",
            [&](ModelScopeFixture& f) {
                // The partial written before this step has already created the staging folder,
                // which must go before a link can take its name.
                QDir(f.staging()).removeRecursively();
                QDir().mkpath(f.folder.path() + QStringLiteral("/other"));
                QFile::link(f.folder.path() + QStringLiteral("/other"), f.staging());
            },
            std::nullopt, Reason::permission },
        { "one byte short of the margin", {}, needed + 999'999'999, Reason::diskFull },
        { "exactly the margin", {}, needed + 1'000'000'000, std::nullopt },
        { "unknown free space", {}, std::nullopt, std::nullopt },
    };
    for (const auto& row : cases) {
        ModelScopeFixture fixture;
        fixture.commitAllBut(name);
        // Written before prepare runs, since the link case has to replace the folder that this
        // creates.
        writeFile(fixture.partial(name), fixture.files.at(name).left(1000));
        if (row.prepare)
            row.prepare(fixture);
        // The margin is 1,000,000,000 bytes beyond the 4000 still missing: 1,000,003,999 free
        // bytes are refused, 1,000,004,000 are enough, and an unknown amount does not stop the
        // run.
        fixture.capacity = row.capacity;
        const Result<void> result = fixture.run();
        if (row.failure) {
            EXPECT_EQ(failureOf(result), (Failure { 1, *row.failure, std::nullopt })) << row.name;
            // Only file requests are ruled out here; the manifest may have been read by then.
            EXPECT_TRUE(fixture.fileRequests().empty()) << row.name;
        } else {
            EXPECT_TRUE(result) << row.name;
        }
    }
}

TEST(QwenModelScopeDownload, AFileThatFailsItsCheckIsRemovedThroughTheGate)
{
    ModelScopeFixture fixture;
    const QString name = QStringLiteral("vocab.json");
    fixture.commitAllBut(name);
    // The length is right and only the content is wrong, so the size check passes and the digest
    // check has to catch it.
    const QByteArray wrong(5000, 'x');
    fixture.answer = [&](const QString&, const RecordedRequest&) -> std::optional<ScriptedResponse> {
        return ScriptedResponse::text(wrong, 200, "application/octet-stream");
    };
    test::LogCapture log;
    EXPECT_EQ(failureOf(fixture.run()), (Failure { 1, Reason::integrity, std::nullopt }));
    // The bad partial is gone, so the next run does not start from bytes already known to be
    // wrong.
    EXPECT_FALSE(QFileInfo::exists(fixture.partial(name)));
    EXPECT_FALSE(log.contains(QStringLiteral("preserved an unverified")));
    EXPECT_EQ(log.count(QStringLiteral("source=modelscope reason=integrity")), 1);
    // The committed files stay; the staging folder waits for the next run.
    EXPECT_TRUE(QFileInfo::exists(fixture.staging()));
}

TEST(QwenModelScopeDownload, StagingWithAForeignPartialStaysAfterSuccessAndAMissingFileFailsAtOnce)
{
    ModelScopeFixture fixture;
    // No file in the manifest has this digest, so the run neither resumes from this partial nor
    // has a reason to touch it.
    const QString leftover
        = fixture.staging() + QLatin1Char('/') + digestOf("old") + QStringLiteral(".partial");
    writeFile(leftover, "old");
    test::LogCapture log;
    ASSERT_TRUE(fixture.run());
    EXPECT_TRUE(QFileInfo::exists(leftover));
    // Leaving the folder in place because of a foreign partial is an ordinary outcome and is not
    // logged.
    EXPECT_FALSE(log.contains(QStringLiteral("preserved staging")));

    ModelScopeFixture missing;
    missing.answer = [](const QString&, const RecordedRequest&) -> std::optional<ScriptedResponse> {
        return ScriptedResponse::text("gone", 404);
    };
    EXPECT_EQ(failureOf(missing.run()), (Failure { 1, Reason::repository, std::nullopt }));
    // A 404 is not retried, and the first file's failure ends the run before the other eight are
    // requested.
    EXPECT_EQ(missing.fileRequests().size(), 1u);
}

// A sender faster than the disk, endless or of 256 MiB, chunked or to the
// close: a file is written out as it comes and refused by its size checks, a
// manifest is refused past the whole answer's bound; neither holds more than
// its bound while it reads.
TEST(QwenModelScopeDownload, AFastSenderIsHeldToTheBoundWhateverTheFraming)
{
    constexpr qint64 kMiB = 1024 * 1024;
    QTemporaryDir temp;
    const QString partial = temp.path() + QStringLiteral("/model.partial");
    HttpClient http(Clock::system());
    for (const test::FastAnswer& answer : test::fastAnswers()) {
        SCOPED_TRACE(answer.name);
        // All rows share one path, and bytes left by the row before would otherwise be taken for a
        // partial to resume.
        QFile::remove(partial);
        test::RawAnswerServer sender(answer.prefix, answer.piece, answer.repeats);
        const QUrl url = sender.url(QStringLiteral("/api/v1/models/x/repo"));
        {
            SCOPED_TRACE("a file");
            test::MainThreadWatch watch;
            // Larger than the finite answers, so those are read to their end.
            const Result<void> result = QCoro::waitFor(ModelScope::downloadFile(
                http, QwenHttpSession::request(url, std::chrono::seconds(30)), partial, 288 * kMiB, {}));
            ASSERT_FALSE(result);
            // Three senders, three endings. An endless one runs past the expected 288 MiB and
            // fails the size check. A finite chunked one is reported as a closed connection, since
            // chunked framing has its own end mark. A finite one that ends with the close has no
            // such mark, so its 256 MiB count as a short body.
            if (!answer.repeats)
                EXPECT_EQ(failureOf(result), (Failure { 1, Reason::integrity, std::nullopt }));
            else if (answer.chunked)
                EXPECT_TRUE(
                    result.error().is(QwenHttpTransportError { int(QNetworkReply::RemoteHostClosedError) }));
            else
                EXPECT_EQ(failureOf(result), (Failure { 1, Reason::network, std::nullopt }));
#if !defined(__SANITIZE_ADDRESS__)
            // The 64 MiB are slack for what else the process allocates, and the sum is still far
            // below the 256 MiB sent. AddressSanitizer builds skip the check because its own
            // bookkeeping raises resident memory.
            EXPECT_LE(watch.residentGrowth(), HttpStream::kUnreadBodyLimit + 64 * kMiB);
#endif
        }
        {
            SCOPED_TRACE("the manifest");
            test::MainThreadWatch watch;
            const Result<QwenHttpSession::Bytes> body = QCoro::waitFor(
                ModelScope::loadMetadata(http, QwenHttpSession::request(url, std::chrono::seconds(30)), {}));
            ASSERT_FALSE(body);
            // The manifest is collected in memory as a whole, so it is cut off at the answer
            // limit, whatever the framing and whether or not the sender would ever finish.
            EXPECT_EQ(body.error().message(AppLanguage::en), u"The answer is larger than 16 MiB");
#if !defined(__SANITIZE_ADDRESS__)
            EXPECT_LE(watch.residentGrowth(), HttpClient::kAnswerLimit + 64 * kMiB);
#endif
        }
    }
}

// An answer that makes no progress ends a file's download and the
// manifest's within the request's idle limit and a second, with its own
// words: framing that carries no body does not extend the limit, and a byte
// of body for each 512 KiB of framing ends at the answer's bound.
TEST(QwenModelScopeDownload, AnAnswerThatMakesNoProgressEnds)
{
    // Short so that the test is quick; the time checks below start from these 2000 ms.
    constexpr auto kIdle = std::chrono::seconds(2);
    QTemporaryDir temp;
    const QString partial = temp.path() + QStringLiteral("/model.partial");
    HttpClient http(Clock::system());
    for (const test::NoProgressAnswer& c : test::noProgressAnswers()) {
        SCOPED_TRACE(c.name);
        // No repeat count is given, so the sender does not stop by itself and the client has to
        // end the exchange.
        test::RawAnswerServer sender(c.prefix, c.piece, std::nullopt, c.pace);
        const QUrl url = sender.url(QStringLiteral("/api/v1/models/x/repo"));
        // A time-out is a failed connection in this road's words.
        const QString expected = c.endsAtTheBound ? QStringLiteral("The answer is larger than 16 MiB")
                                                  : QStringLiteral("The network connection failed");
        {
            SCOPED_TRACE("a file");
            // Each row starts without a partial, so the request covers the whole file.
            QFile::remove(partial);
            QElapsedTimer elapsed;
            elapsed.start();
            const Result<void> result = QCoro::waitFor(ModelScope::downloadFile(
                http, QwenHttpSession::request(url, kIdle), partial, 288 * 1024 * 1024, {}));
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message(AppLanguage::en), expected);
            // Puts the measured time into the test report even when the check passes.
            RecordProperty(std::string("ms to end, a file: ") + c.name, int(elapsed.elapsed()));
            // The idle limit and a second; the slack beyond is for a loaded machine only.
            EXPECT_LT(elapsed.elapsed(), 2000 + 1000 + 5000);
        }
        {
            SCOPED_TRACE("the manifest");
            QElapsedTimer elapsed;
            elapsed.start();
            const Result<QwenHttpSession::Bytes> body
                = QCoro::waitFor(ModelScope::loadMetadata(http, QwenHttpSession::request(url, kIdle), {}));
            ASSERT_FALSE(body);
            EXPECT_EQ(body.error().message(AppLanguage::en), expected);
            RecordProperty(std::string("ms to end, the manifest: ") + c.name, int(elapsed.elapsed()));
            // The same ceiling as for the file: 2000 + 1000 + 5000 = 8000 ms.
            EXPECT_LT(elapsed.elapsed(), 2000 + 1000 + 5000);
        }
    }
}

// A header line or a chunk's size line that never ends ends a file's
// download and the manifest's at once with the line's error, not at the
// idle limit.
TEST(QwenModelScopeDownload, AFramingLinePastItsBoundEndsTheRequestAtOnce)
{
    // Each prefix stops in the middle of a line and the pieces contain no line break, so the line
    // only grows. The repeated '1' is a valid hex digit, which keeps the chunk size free of stray
    // characters.
    const struct {
        const char* name;
        QByteArray prefix;
        QByteArray piece;
    } cases[] = {
        { "a header line", "HTTP/1.1 200 OK\r\nX-Long: ", QByteArray(64 * 1024, 'a') },
        { "a chunk's size line", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
            QByteArray(64 * 1024, '1') },
    };
    QTemporaryDir temp;
    HttpClient http(Clock::system());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::RawAnswerServer sender(c.prefix, c.piece);
        // With an idle limit of five minutes, the line's own bound is what has to end these
        // requests.
        const HttpRequest request = QwenHttpSession::request(
            sender.url(QStringLiteral("/api/v1/models/x/repo")), std::chrono::seconds(300));
        test::MainThreadWatch watch;
        const Result<void> file = QCoro::waitFor(ModelScope::downloadFile(
            http, request, temp.path() + QStringLiteral("/model.partial"), 1024, {}));
        ASSERT_FALSE(file);
        // The message tells this ending from a time-out and from the bound on the whole answer.
        EXPECT_EQ(file.error().message(AppLanguage::en), u"A line of the answer is longer than 1 MiB");
        const Result<QwenHttpSession::Bytes> manifest
            = QCoro::waitFor(ModelScope::loadMetadata(http, request, {}));
        ASSERT_FALSE(manifest);
        EXPECT_EQ(manifest.error().message(AppLanguage::en), u"A line of the answer is longer than 1 MiB");
#if !defined(__SANITIZE_ADDRESS__)
        // One watch covers both downloads, so neither may hold much more than a single line of the
        // permitted length.
        EXPECT_LE(watch.residentGrowth(), HttpClient::kStreamLineLimit + 64 * 1024 * 1024);
#endif
    }
}

TEST(QwenModelScopeDownload, ManifestFailuresEndTheRunWithTheirReasonAndOneLogLine)
{
    // A page that is not JSON gives unknown here: the run turns the decoding error of files() into
    // a classified failure. Only a refused connection carries a transport code; answers judged by
    // their HTTP status have none.
    const struct {
        const char* name;
        std::optional<ScriptedResponse> answer; // none: nothing listens
        Failure failure;
    } cases[] = {
        { "busy service", ScriptedResponse::text("busy", 503), { 1, Reason::network, std::nullopt } },
        { "rate limited", ScriptedResponse::text("slow down", 429), { 1, Reason::network, std::nullopt } },
        { "refused", ScriptedResponse::text("no", 403), { 1, Reason::authorization, std::nullopt } },
        { "not JSON", ScriptedResponse::text("<html>"), { 1, Reason::unknown, std::nullopt } },
        { "nothing listens", std::nullopt,
            { 1, Reason::network, int(QNetworkReply::ConnectionRefusedError) } },
    };
    for (const auto& row : cases) {
        ModelScopeFixture fixture;
        // Takes the place of the manifest handler set by the fixture's constructor, so only the
        // listing fails.
        if (row.answer)
            fixture.server.setHandler(
                "GET", kFilesPath, [response = *row.answer](const RecordedRequest&) { return response; });
        ModelScope::Operations operations = fixture.operations();
        if (!row.answer) {
            // A port that was free a moment ago.
            LoopbackHttpServer closed;
            // The server is destroyed at the end of this block, before the run starts, so its port
            // no longer accepts connections.
            operations.root = closed.baseUrl().toString();
        }
        test::LogCapture log;
        // The fake clock is not advanced here, so a retry pause on it would keep the run from
        // ending: a failed manifest request is not repeated that way, even for a busy service.
        const Result<void> result
            = QCoro::waitFor(ModelScope::run(fixture.arguments(), std::move(operations), {}));
        EXPECT_EQ(failureOf(result), row.failure) << row.name;
        EXPECT_EQ(log.count(QStringLiteral("source=modelscope reason=") + rawValue(row.failure.reason)), 1)
            << row.name;
        EXPECT_TRUE(fixture.fileRequests().empty()) << row.name;
        // The staging folder is not created until the manifest has been accepted.
        EXPECT_FALSE(QFileInfo::exists(fixture.staging())) << row.name;
    }
}
