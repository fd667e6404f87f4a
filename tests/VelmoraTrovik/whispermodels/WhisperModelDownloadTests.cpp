/*
 * Drives the Whisper model download, and the promotion of a finished partial, against loopback
 * servers and real files in a temporary directory. A typical test scripts the server's faults,
 * lets run() carry the download to its end, then compares the request log, the recorded pauses and
 * the files left behind. The log gives the source and Range of each attempt, which shows both the
 * change between mirror and primary and the offset a transfer resumed from. The last two download
 * tests use a raw sender instead, to hold memory and framing to their bounds.
 */
#include "ModelBytes.h"
#include "ModelServer.h"

#include "VelmoraBase/files/FileError.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "support/MainThreadWatch.h"
#include "support/RawAnswerServer.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmora {
namespace {

// The deletion gate's file system the transfers remove through.
GateFileManager& gateFiles()
{
    // Built at first use and kept until the process ends, so the pointer placed in a
    // TransferControl outlives the transfer.
    static GateFileManager files([] { return AppLanguage::en; });
    return files;
}

using test::Fault;
using test::identityOf;
using test::modelBytes;
using test::ModelServer;
using test::readBytes;
using test::writeBytes;
using Identity = WhisperModelIntegrity::Identity;
using Kind = WhisperModelDownloadError::Kind;
using Requests = std::vector<std::pair<QString, QByteArray>>;

// A few MB, not a multiple of the write buffer or the hash chunk.
constexpr qsizetype kModelSize = 2 * 1024 * 1024 + 12345;

// Gives no kind both for a success and for an error of another type, such as a cancellation. A
// test that expects success therefore has to check has_value() itself.
std::optional<Kind> downloadKind(const Result<void>& result)
{
    if (result)
        return std::nullopt;
    const WhisperModelDownloadError* typed = result.error().as<WhisperModelDownloadError>();
    return typed ? std::optional(typed->kind) : std::nullopt;
}

// Gives 0 for a success, the errno of a file error, and -1 for an error of any other type, so a
// wrong error type cannot pass for a success.
int posixCodeOf(const Result<void>& result)
{
    if (result)
        return 0;
    const FileError* file = result.error().as<FileError>();
    return file ? file->asPosix().code : -1;
}

// Uses lstat, which does not follow links: a link whose target is gone still counts as existing.
// The link tests depend on that.
bool exists(const QString& path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// An open-ended range: range(100) is "bytes=100-", from offset 100 to the end of the file.
QByteArray range(qint64 from)
{
    return "bytes=" + QByteArray::number(from) + '-';
}

class WhisperModelDownloadTest : public ::testing::Test {
protected:
    WhisperModelDownloadTest()
        : server(modelBytes(kModelSize)),
          model(QDir(dir.path()).filePath(QStringLiteral("models/ggml-small.bin"))),
          partial(WhisperModelManager::partialPath(model)),
          sidecar(WhisperModelManager::sidecarPath(partial)),
          identity(identityOf(server.bytes()))
    {
        // Tests plant partials, models and lock files before the download runs, so the folder has
        // to be there already.
        QDir().mkpath(QFileInfo(model).absolutePath());
    }

    // Runs one complete download and blocks until it ends. waitFor turns the event loop meanwhile,
    // so a timer set by a test before the call still fires during it.
    Result<void> run(int attempts = WhisperModelManager::kMaximumAttempts, std::optional<Identity> expected = {})
    {
        WhisperModelManager::TransferControl control;
        control.clock = &Clock::system();
        control.fileManager = &gateFiles();
        // Comes from the fixture's member, so a timer in a test can cancel the running transfer
        // through that member.
        control.token = token;
        control.freeSpace = freeSpace;
        // The callback can also come without a notice; those calls are left out, so the vector
        // counts real announcements.
        control.notice = [this](std::optional<WhisperModelManager::DownloadNotice> notice) {
            if (notice)
                notices.push_back(*notice);
        };
        // Pauses between attempts are recorded, not slept.
        control.pause = [this](std::chrono::milliseconds delay, CancellationToken) -> QCoro::Task<Result<void>> {
            // Returns at once, so a schedule of minutes passes in no time. A limit on the total
            // wait can then take effect only if it adds up the requested delays, not the time
            // elapsed on the clock.
            pauses.push_back(delay);
            co_return Result<void>{};
        };
        auto progress = [this](double fraction) { progressReports.push_back(fraction); };
        // The primary is passed before the mirror, yet the request tables expect the mirror to be
        // asked first.
        return QCoro::waitFor(WhisperModelManager::downloadWithResume(server.primary(), server.mirror(),
            model, partial, expected.value_or(identity), http, attempts, progress, control));
    }

    // A partial of the model's first bytes, with or without the sidecar that vouches for it.
    void leavePartial(const QByteArray& bytes, bool trusted)
    {
        // A failed ASSERT returns from this helper only; the test that called it goes on.
        ASSERT_TRUE(writeBytes(partial, bytes));
        if (trusted) {
            // The sidecar holds the identity of the complete model, not that of the partial bytes:
            // it says which file those bytes are the beginning of.
            ASSERT_TRUE(writeBytes(sidecar, identity.toJson()));
        }
    }

    // Writing struct here declares ResumeRow in the enclosing namespace, so it is the type defined
    // after the class. A reference to a vector of it can be named while the type is still
    // incomplete.
    void runResumeRows(const std::vector<struct ResumeRow>& rows);

    // Checks the state after a success: the model is whole, and the partial and its sidecar are
    // gone. The lock file stays, since unlinking it could let two processes hold locks on
    // different files of the same name.
    void expectInstalled()
    {
        EXPECT_EQ(readBytes(model), server.bytes());
        EXPECT_FALSE(exists(partial));
        EXPECT_FALSE(exists(sidecar));
        EXPECT_TRUE(exists(WhisperModelManager::lockPath(model)));
    }

    // Members are initialised in the order declared here, whatever the constructor's list says.
    // partial is derived from model, sidecar from partial and identity from server, so moving one
    // of them ahead of its source would read an object that is not built yet.
    QTemporaryDir dir;
    ModelServer server;
    QString model;
    QString partial;
    QString sidecar;
    Identity identity;
    CancellationToken token;
    HttpClient http { Clock::system() };
    std::vector<double> progressReports;
    std::vector<std::chrono::milliseconds> pauses;
    std::vector<WhisperModelManager::DownloadNotice> notices;
    WhisperModelManager::FreeSpaceProbe freeSpace;
};

// One row of the resume table: the partial left by an earlier call, what the
// server does, and the requests the download makes before the model is in
// place (source and Range header).
struct ResumeRow {
    const char* name;
    // No value means that no file is left behind.
    std::optional<QByteArray> partial;
    // Read only when there is a partial; it decides whether the sidecar is written as well.
    bool trusted;
    std::vector<Fault> script;
    // An empty list means that the download has to succeed without asking the server.
    Requests requests;
};

// Runs each row as a download of its own: clears the files, plants the partial, sets the script,
// then compares the requests and the installed files. An ASSERT failure ends the whole table, and
// SCOPED_TRACE names the row.
void WhisperModelDownloadTest::runResumeRows(const std::vector<ResumeRow>& rows)
{
    for (const ResumeRow& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(model);
        QFile::remove(partial);
        QFile::remove(sidecar);
        if (row.partial)
            leavePartial(*row.partial, row.trusted);
        // The server keeps the requests of earlier rows, so the log is read from this count on.
        const qsizetype before = server.http().requestCount();
        server.script(row.script);

        const Result<void> result = run();
        ASSERT_TRUE(result.has_value()) << result.error().domain().toStdString() << " " << result.error().code();
        EXPECT_EQ(server.requestLog(before), row.requests);
        // Covers the requests of earlier rows too. A compressed body would have other offsets and
        // another length than the file, so a Range resume would join bytes that do not belong
        // together.
        for (const test::RecordedRequest& request : server.http().requests())
            EXPECT_EQ(request.header("Accept-Encoding"), "identity");
        expectInstalled();
    }
}

TEST_F(WhisperModelDownloadTest, ResumeTableForPartialsLeftBehind)
{
    const QByteArray head = server.bytes().left(100);
    QByteArray foreignHead = head;
    // Flipping bits with a mask that is not zero changes the byte whatever it was. The length
    // stays 100, so just the comparison of contents can tell this head from the right one.
    foreignHead[10] = char(foreignHead[10] ^ 0x55);
    // The sidecar decides the first request. With it, 100 kept bytes lead to "bytes=100-"; without
    // it, the file is asked for from the start and the kept bytes are compared with what arrives.
    // The foreign head differs at offset 10, so it is given up and the primary is asked from zero.
    // A whole trusted partial needs no more bytes, so its row has no request.
    runResumeRows({
        {"fresh download from the mirror", {}, false, {}, {{"M", ""}}},
        {"trusted partial resumes with Range", head, true, {}, {{"M", range(100)}}},
        {"Range ignored: the head is compared, the rest appended", head, true, {Fault::ignoreRange}, {{"M", range(100)}}},
        {"untrusted partial proven byte for byte", head, false, {}, {{"M", ""}}},
        {"untrusted partial that differs starts over at the primary", foreignHead, false, {},
         {{"M", ""}, {"P", ""}}},
        {"partial longer than the model is dropped first", server.bytes() + "xyz", true, {}, {{"M", ""}}},
        {"whole trusted partial is promoted without a request", server.bytes(), true, {}, {}},
        {"one full-size digest mismatch is downloaded again", {}, false, {Fault::wrongBytes}, {{"M", ""}, {"P", ""}}},
    });
}

TEST_F(WhisperModelDownloadTest, ResumeTableForFaultyResponses)
{
    const QByteArray head = server.bytes().left(100);
    // Every full 64 KiB buffer that fits within the file was written before the excess showed.
    const qint64 writtenBeforeExcess = (kModelSize / WhisperModelManager::kWriteBufferSize)
        * WhisperModelManager::kWriteBufferSize;
    // The refused 206 answers add nothing, so the primary is asked for the same offset 100. The
    // body that is too long leaves 32 full buffers of 64 KiB, 2097152 bytes: a 33rd would end at
    // 2162688, past the model's 2109497. A 416 that names 50 bytes contradicts the 100 kept, so
    // that partial is dropped and the next request has no Range.
    runResumeRows({
        {"206 at another offset", head, true, {Fault::wrongRangeStart}, {{"M", range(100)}, {"P", range(100)}}},
        {"206 naming another total", head, true, {Fault::wrongRangeTotal}, {{"M", range(100)}, {"P", range(100)}}},
        {"206 with a short Content-Length", head, true, {Fault::wrongContentLength},
         {{"M", range(100)}, {"P", range(100)}}},
        {"416 for a partial that is not whole", head, true, {Fault::rangeNotSatisfiable},
         {{"M", range(100)}, {"P", range(100)}}},
        {"416 naming a file shorter than the partial drops it", head, true, {Fault::rangeNotSatisfiableShorter},
         {{"M", range(100)}, {"P", ""}}},
        {"truncated body resumes from what was kept", {}, false, {Fault::truncated},
         {{"M", ""}, {"P", range(ModelServer::kTruncatedBytes)}}},
        {"dropped connection resumes from what was kept", {}, false, {Fault::dropped},
         {{"M", ""}, {"P", range(ModelServer::kDroppedBytes)}}},
        {"body longer than announced", {}, false, {Fault::tooLong}, {{"M", ""}, {"P", range(writtenBeforeExcess)}}},
        {"one 404 moves to the other source", {}, false, {Fault::notFound}, {{"M", ""}, {"P", ""}}},
    });
}

TEST_F(WhisperModelDownloadTest, SecondChecksumMismatchFailsAndDiscardsThePartial)
{
    // The wrong bytes have the right length, so the size checks pass and the digest alone shows
    // the difference.
    server.script({Fault::wrongBytes, Fault::wrongBytes});
    const Result<void> result = run();
    EXPECT_EQ(downloadKind(result), Kind::checksumMismatch);
    EXPECT_EQ(server.requestLog(), (Requests{{"M", ""}, {"P", ""}}));
    EXPECT_FALSE(exists(model));
    // Bytes that failed the digest are no start for a resume, unlike the part that a broken
    // connection leaves behind.
    EXPECT_FALSE(exists(partial));
    EXPECT_FALSE(exists(sidecar));
}

TEST_F(WhisperModelDownloadTest, OnlyFailuresThatCanHealAreWaitedForAndOnlyForMinutes)
{
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    struct Case {
        const char* name;
        Fault fault;
        // An upper limit: with 40, the download has to end for another reason than running out of
        // attempts.
        int attempts;
        Kind kind; // of the error that ends the download
        int status;
        Requests requests;
        // Compared as a whole, so the order, the number and the length of the waits all count.
        std::vector<milliseconds> pauses;
    };
    const Requests alternating{{"M", ""}, {"P", ""}, {"M", ""}, {"P", ""}, {"M", ""}, {"P", ""}, {"M", ""}};
    Requests tenAttempts;
    for (int i = 0; i < 10; ++i)
        tenAttempts.push_back({i % 2 == 0 ? "M" : "P", ""});
    // A wait stands between two attempts, so seven attempts have six waits. Doubling would make
    // the sixth 32 s, and the cap makes it 30 s. Retry-After takes the place of the doubling: 7 s
    // both times, where 1 s and 2 s would have come.
    const Case cases[] = {
        // Missing at both sources: asked once each, without a wait, and said so.
        {"404 from both sources ends the download", Fault::notFound, 40, Kind::missingAtSource, 404,
         {{"M", ""}, {"P", ""}}, {}},
        {"403 from both sources ends the download", Fault::forbidden, 40, Kind::http, 403, {{"M", ""}, {"P", ""}}, {}},
        {"a server error waits longer each time, up to the cap", Fault::serverError, 7, Kind::http, 500, alternating,
         {seconds(1), seconds(2), seconds(4), seconds(8), seconds(16), seconds(30)}},
        // 1 + 2 + 4 + 8 + 16 + 4 x 30 = 151 s; one more wait would pass three minutes.
        {"a server error that never heals ends after minutes, not attempts", Fault::serverError, 40, Kind::http, 500,
         tenAttempts,
         {seconds(1), seconds(2), seconds(4), seconds(8), seconds(16), seconds(30), seconds(30), seconds(30),
          seconds(30)}},
        {"Retry-After is honoured", Fault::unavailableForAWhile, 3, Kind::http, 503, {{"M", ""}, {"P", ""}, {"M", ""}},
         {seconds(7), seconds(7)}},
        {"a long Retry-After is capped", Fault::tooManyRequestsForLong, 2, Kind::http, 429, {{"M", ""}, {"P", ""}},
         {WhisperModelManager::kLargestRetryAfter}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // run() appends to both vectors, so the waits and notices of the previous case have to go
        // first.
        pauses.clear();
        notices.clear();
        const qsizetype before = server.http().requestCount();
        // Longer than the largest number of attempts, 40. Once a script runs out the server
        // answers normally, and the download would then succeed.
        server.script(std::vector<Fault>(60, c.fault));
        const Result<void> result = run(c.attempts);
        ASSERT_EQ(downloadKind(result), c.kind);
        // The cast cannot give null here, because the kind compared above was read from the same
        // typed error.
        EXPECT_EQ(result.error().as<WhisperModelDownloadError>()->status, c.status);
        EXPECT_EQ(server.requestLog(before), c.requests);
        EXPECT_EQ(pauses, c.pauses);
        // Every wait was announced with the attempt that follows it.
        ASSERT_EQ(notices.size(), c.pauses.size());
        for (size_t i = 0; i < notices.size(); ++i) {
            EXPECT_EQ(notices[i].kind, WhisperModelManager::DownloadNotice::Kind::retrying);
            // The first notice, at index 0, follows attempt 1 and announces attempt 2.
            EXPECT_EQ(notices[i].attempt, int(i) + 2);
            EXPECT_EQ(notices[i].wait, std::chrono::duration_cast<seconds>(c.pauses[i]));
        }
        EXPECT_FALSE(exists(model));
    }
    EXPECT_EQ(WhisperModelDownloadError::of(Kind::missingAtSource).localizedMessage(AppLanguage::en),
              QStringLiteral("The model file is missing at the download source; check the model host settings"));
}

TEST_F(WhisperModelDownloadTest, AHealingServerErrorIsRetriedAndTheDownloadCompletes)
{
    // Attempt 1 meets the 500, attempt 2 keeps 200000 bytes before its connection closes, attempt
    // 3 is told to wait 7 s, and attempt 4 finds the script empty and gets the rest.
    server.script({Fault::serverError, Fault::dropped, Fault::unavailableForAWhile});
    ASSERT_TRUE(run().has_value());
    expectInstalled();
    // The second wait is 1 s again and not 2 s; it follows an attempt that kept bytes.
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(1), std::chrono::seconds(1),
                                                               std::chrono::seconds(7)}));
    // The kept bytes are where the bar stands when the next attempt starts.
    const double kept = double(ModelServer::kDroppedBytes) / double(kModelSize);
    // find compares doubles exactly, so the download has to report kept bytes divided by total
    // bytes, computed the way it is done here.
    EXPECT_NE(std::find(progressReports.begin(), progressReports.end(), kept), progressReports.end());
}

TEST_F(WhisperModelDownloadTest, AFullDiskIsRefusedBeforeAnyByteIsWritten)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> kept;
        qint64 free;
        // When set, also the figure the error has to carry: the bytes still to come, not the size
        // of the model.
        std::optional<qint64> needed; // none: the download goes ahead
    };
    const QByteArray head = server.bytes().left(300000);
    // The limit is tested from both sides. With 300000 bytes kept, 1809497 are still to come:
    // 1809496 free bytes are refused and 1809497 are enough.
    const Case cases[] = {
        {"nothing kept, too little room", {}, kModelSize - 1, kModelSize},
        {"a kept part counts", head, kModelSize - head.size() - 1, kModelSize - head.size()},
        {"exactly the rest fits", head, kModelSize - head.size(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(partial);
        QFile::remove(sidecar);
        QFile::remove(model);
        if (c.kept)
            leavePartial(*c.kept, true);
        const qsizetype before = server.http().requestCount();
        QString probed;
        // Records the folder it is asked about, since the free space that counts is that of the
        // file system the model is written to.
        freeSpace = [&](const QString& folder) -> std::optional<qint64> {
            probed = folder;
            return c.free;
        };
        const Result<void> result = run();
        EXPECT_EQ(probed, QFileInfo(model).absolutePath());
        if (!c.needed) {
            ASSERT_TRUE(result.has_value());
            continue;
        }
        ASSERT_EQ(downloadKind(result), Kind::diskFull);
        EXPECT_EQ(result.error().as<WhisperModelDownloadError>()->byteCount, *c.needed);
        // The refusal comes before the first request, so no transfer is started that could not be
        // stored.
        EXPECT_EQ(server.http().requestCount(), before);
        EXPECT_EQ(readBytes(partial), c.kept.value_or(QByteArray()));
        // readBytes() gives an empty array for a missing file as well as for an empty one, so the
        // missing partial is checked separately.
        if (!c.kept) {
            EXPECT_FALSE(exists(partial));
        }
        // The message says what is needed and names no file.
        const QString message = result.error().message(AppLanguage::en);
        EXPECT_TRUE(message.contains(QStringLiteral(" MB of free space"))) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral(".part"))) << message.toStdString();
    }
    // Sizes are shown in decimal units and rounded up: 487.6 MB becomes 488 MB and 1.62 GB becomes
    // 1.7 GB. Rounding down would name less space than the model needs.
    EXPECT_EQ(WhisperModelDownloadError::diskFull(487601967).localizedMessage(AppLanguage::en),
              QStringLiteral("Not enough disk space: this model needs 488 MB of free space. Free some space and try again"));
    EXPECT_EQ(WhisperModelDownloadError::diskFull(1624555275).localizedMessage(AppLanguage::zhCN),
              QStringLiteral("磁盘空间不足：此模型还需要 1.7 GB 的可用空间，请释放空间后重试"));
}

TEST_F(WhisperModelDownloadTest, AFirstDigestMismatchIsAnnouncedAsARestart)
{
    server.script({Fault::wrongBytes});
    ASSERT_TRUE(run().has_value());
    // front() of an empty vector is undefined, so the test has to stop here if no notice came.
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.front().kind, WhisperModelManager::DownloadNotice::Kind::restartedAfterMismatch);
    // The notice carries the number of the attempt that starts over, not of the one that failed.
    EXPECT_EQ(notices.front().attempt, 2);
}

TEST_F(WhisperModelDownloadTest, RedirectLoopIsBoundedPerAttempt)
{
    server.script(std::vector<Fault>(1000, Fault::redirectToItself));
    const Result<void> result = run(2);
    EXPECT_EQ(downloadKind(result), Kind::tooManyRedirects);
    // The network stack may send a request up to three times when its
    // connection closes under it, so the bound allows that; a redirect loop
    // without a limit would run through all thousand scripted answers.
    constexpr qsizetype kSendsPerRequest = 3;
    // Each of the two attempts may send its first request and then follow kMaximumRedirects
    // redirects, which is where the added one comes from.
    EXPECT_LE(server.http().requestCount(), 2 * (WhisperModelManager::kMaximumRedirects + 1) * kSendsPerRequest);
    // A loop answers the same again: the other source is asked at once.
    EXPECT_TRUE(pauses.empty());
}

TEST_F(WhisperModelDownloadTest, SourcesThatCannotBeReachedEndTheDownloadAtOnceInTheInterfaceLanguage)
{
    // Nothing listens on the discard port of loopback.
    const QUrl nowhere(QStringLiteral("http://127.0.0.1:9/ggml-small.bin"));
    // Built by hand because run() is tied to the addresses of the fixture's server.
    WhisperModelManager::TransferControl control;
    control.clock = &Clock::system();
    control.fileManager = &gateFiles();
    control.pause = [this](std::chrono::milliseconds delay, CancellationToken) -> QCoro::Task<Result<void>> {
        pauses.push_back(delay);
        co_return Result<void>{};
    };
    const Result<void> result = QCoro::waitFor(WhisperModelManager::downloadWithResume(
        nowhere, nowhere, model, partial, identity, http, 40, {}, control));
    ASSERT_EQ(downloadKind(result), Kind::unreachable);
    // One quick try of the other source, no wait.
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(result.error().message(AppLanguage::zhCN), QStringLiteral("无法连接下载服务器，请检查网络连接后重试"));
    EXPECT_EQ(result.error().message(AppLanguage::zhTW), QStringLiteral("無法連線下載伺服器，請檢查網路連線後重試"));
}

TEST_F(WhisperModelDownloadTest, FailedAttemptKeepsThePartialAndItsSidecarForTheNextCall)
{
    // The mirror delivers 200000 bytes and drops the connection, then the primary answers 404. The
    // last attempt decides the error, while the partial comes from the first.
    server.script({Fault::dropped, Fault::notFound});
    const Result<void> result = run(2);
    EXPECT_EQ(downloadKind(result), Kind::missingAtSource);
    EXPECT_EQ(readBytes(partial), server.bytes().left(ModelServer::kDroppedBytes));
    EXPECT_EQ(Identity::fromJson(readBytes(sidecar)), identity);
    EXPECT_FALSE(exists(model));

    ASSERT_TRUE(run().has_value());
    // The log spans both calls, so its last entry belongs to the second one. That call begins at
    // the mirror again, although the previous one ended at the primary, and it asks for the bytes
    // after the 200000 kept.
    EXPECT_EQ(server.requestLog().back(), (std::pair<QString, QByteArray>{"M", range(ModelServer::kDroppedBytes)}));
    expectInstalled();
}

TEST_F(WhisperModelDownloadTest, ProgressRisesStaysBelowOneWhileBytesFlowAndEndsAtOne)
{
    ASSERT_TRUE(run().has_value());
    // With fewer reports the loop below would have next to nothing to compare.
    ASSERT_GE(progressReports.size(), 3u);
    EXPECT_EQ(progressReports.back(), 1.0);
    // Stops before the last report, which is 1.0 and may exceed the limit for flowing bytes; it
    // still takes part as the right-hand side of the final comparison.
    for (size_t i = 0; i + 1 < progressReports.size(); ++i) {
        EXPECT_LE(progressReports[i], WhisperModelManager::kLargestFlowingProgress);
        EXPECT_LE(progressReports[i], progressReports[i + 1]);
    }
}

TEST_F(WhisperModelDownloadTest, VerifiedInstalledModelMakesNoRequest)
{
    ASSERT_TRUE(writeBytes(model, server.bytes()));
    ASSERT_TRUE(run().has_value());
    EXPECT_EQ(server.http().requestCount(), 0);
    // A single report of 1.0: the caller's bar is completed even though nothing was transferred.
    EXPECT_EQ(progressReports, std::vector<double>{1.0});
}

TEST_F(WhisperModelDownloadTest, InstalledModelThatFailsItsCheckIsReplacedWhole)
{
    // Has the size of the model but other contents, so a check of the size alone would accept it.
    const QByteArray old = modelBytes(kModelSize, 5);
    ASSERT_TRUE(writeBytes(model, old));
    ASSERT_TRUE(run().has_value());
    expectInstalled();
}

TEST_F(WhisperModelDownloadTest, UnusableIdentityFailsBeforeTouchingAnything)
{
    // Without the folder, its absence afterwards proves that the download created nothing before
    // it refused.
    QDir(QFileInfo(model).absolutePath()).removeRecursively();
    // The digest is valid and the size is 0, so the size alone makes the identity unusable.
    const Result<void> result = run(WhisperModelManager::kMaximumAttempts, Identity{0, identity.sha256});
    EXPECT_EQ(downloadKind(result), Kind::verificationUnavailable);
    EXPECT_FALSE(exists(QFileInfo(model).absolutePath()));
    EXPECT_EQ(server.http().requestCount(), 0);
}

TEST_F(WhisperModelDownloadTest, ZeroAttemptsReportThePartialAsIncomplete)
{
    leavePartial(server.bytes().left(1234), true);
    // No attempt runs, so the error reports the 1234 bytes that were on disk beforehand.
    const Result<void> result = run(0);
    ASSERT_EQ(downloadKind(result), Kind::incomplete);
    EXPECT_EQ(result.error().as<WhisperModelDownloadError>()->byteCount, 1234);
    EXPECT_EQ(server.http().requestCount(), 0);
}

TEST_F(WhisperModelDownloadTest, DanglingLinkAtTheModelPathIsReplacedByTheModel)
{
    const QString target = QDir(dir.path()).filePath(QStringLiteral("gone.bin"));
    // The link points to a file that does not exist, so opening the path for reading fails
    // although an entry is there.
    ASSERT_TRUE(QFile::link(target, model));
    const Result<void> result = run();
    ASSERT_TRUE(result.has_value()) << result.error().domain().toStdString() << " " << result.error().code();
    EXPECT_EQ(server.requestLog(), (Requests{{"M", ""}}));
    EXPECT_FALSE(QFileInfo(model).isSymLink());
    expectInstalled();
    // Writing through the link would have created its target; the model has to take the place of
    // the link itself.
    EXPECT_FALSE(exists(target));
}

TEST_F(WhisperModelDownloadTest, ModelPathThatIsNoRegularFileEndsBeforeAnyRequestAndIsLeftAlone)
{
    const QString target = QDir(dir.path()).filePath(QStringLiteral("elsewhere.bin"));
    ASSERT_TRUE(writeBytes(target, server.bytes()));
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    // The link leads to bytes that would pass the check, so the refusal concerns the kind of entry
    // at the path and not its contents. The directory holds a file, so deleting it would destroy
    // data.
    const Case cases[] = {
        {"link to a valid model", [&] { ASSERT_TRUE(QFile::link(target, model)); }},
        {"directory", [&] {
             ASSERT_TRUE(QDir().mkpath(model));
             ASSERT_TRUE(writeBytes(QDir(model).filePath(QStringLiteral("keep")), "x"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const Result<void> result = run();
        // The refusal is a file error and not a download error, so downloadKind() would give no
        // kind here.
        EXPECT_EQ(posixCodeOf(result), EINVAL);
        EXPECT_EQ(server.http().requestCount(), 0);
        EXPECT_TRUE(exists(model));
        EXPECT_EQ(readBytes(target), server.bytes());
        // Removing a link leaves its target in place for the next case. On a directory this call
        // fails, and the next line removes it with its contents.
        QFile::remove(model);
        QDir(model).removeRecursively();
    }
}

TEST_F(WhisperModelDownloadTest, CancelDuringTheTransferKeepsThePartialAndReleasesTheLock)
{
    // The file goes out in 33 pieces 20 ms apart, at least 640 ms in all, so a cancel at the first
    // progress report falls in the middle of the body.
    server.script({Fault::slow});
    WhisperModelManager::TransferControl control;
    control.clock = &Clock::system();
    control.fileManager = &gateFiles();
    control.token = token;
    // Cancels from inside the transfer's own callback, so the download has to cope with its token
    // changing while it reports.
    auto progress = [this](double) { token.cancel(); };
    const Result<void> result = QCoro::waitFor(WhisperModelManager::downloadWithResume(
        server.primary(), server.mirror(), model, partial, identity, http, 40, progress, control));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isCancelled());
    EXPECT_EQ(server.requestLog().size(), 1u);
    // Together with the next line this shows a transfer that had begun and was not finished.
    EXPECT_GT(QFileInfo(partial).size(), 0);
    EXPECT_LT(QFileInfo(partial).size(), kModelSize);
    EXPECT_FALSE(exists(model));

    // Opened without O_CREAT, so success also shows that the lock file exists. flock belongs to
    // the open file description, so a lock still held by this process through another descriptor
    // would make the call below fail.
    const int fd = ::open(QFile::encodeName(WhisperModelManager::lockPath(model)).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

// A second process holds the writer lock: the download waits without a
// request and starts once the lock is free.
TEST_F(WhisperModelDownloadTest, SecondProcessHoldingTheLockMakesTheDownloadWait)
{
    // Encoded before the fork, so that the child needs no allocation to get the path.
    const QByteArray lockFile = QFile::encodeName(WhisperModelManager::lockPath(model));
    // Two pipes keep the processes in step: the child reports through locked that it holds the
    // lock, and waits on release before it exits and so gives the lock up.
    int locked[2];
    int release[2];
    ASSERT_EQ(::pipe(locked), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls in the child of a threaded process.
        const int fd = ::open(lockFile.constData(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            ::_exit(1);
        char byte = 'L';
        if (::write(locked[1], &byte, 1) != 1)
            ::_exit(2);
        (void)::read(release[0], &byte, 1);
        ::_exit(0);
    }
    ::close(locked[1]);
    ::close(release[0]);
    char byte = 0;
    // Blocks until the child holds the lock. A child that fails exits and closes its end, so the
    // read returns 0 and the test fails here; that works because the parent has closed its own
    // writing end.
    ASSERT_EQ(::read(locked[0], &byte, 1), 1);

    // Minus one stands for a timer that did not fire, which is different from no requests.
    qsizetype requestsWhileHeld = -1;
    // Fires while run() turns the event loop. A download that blocked the thread while waiting for
    // the lock would keep the timer from firing, and the lock would not be released.
    QTimer::singleShot(300, [&] {
        requestsWhileHeld = server.http().requestCount();
        char go = 'G';
        (void)::write(release[1], &go, 1);
    });
    const Result<void> result = run();
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(locked[0]);
    ::close(release[1]);

    EXPECT_EQ(requestsWhileHeld, 0);
    // Exit status 1 means that the child could not take the lock, and 2 that it could not report
    // it.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(result.has_value());
    expectInstalled();
}

TEST_F(WhisperModelDownloadTest, CancelWhileWaitingForTheLockEndsTheDownload)
{
    const int fd = ::open(QFile::encodeName(WhisperModelManager::lockPath(model)).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // A separate open file description conflicts with ours like another process would.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    QTimer::singleShot(120, [this] { token.cancel(); });
    // The descriptor stays open until run() has returned, so the lock is held throughout and the
    // download can end only through the token.
    const Result<void> result = run();
    ::close(fd);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isCancelled());
    EXPECT_EQ(server.http().requestCount(), 0);
}

// ---- Promotion ----

class WhisperModelPromotionTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    QTemporaryDir dir;
};

TEST_F(WhisperModelPromotionTest, PromotionReplacesTheModelAndRemovesTheOldBytesThroughTheGate)
{
    const QString model = path(QStringLiteral("ggml-small.bin"));
    const QString partial = WhisperModelManager::partialPath(model);
    const QByteArray fresh = modelBytes(5000, 3);
    const Identity identity = identityOf(fresh);
    const auto swap
        = [](const QString& a, const QString& b) -> Result<void> { return AtomicRename::exchange(a, b); };
    WhisperModelManager::TransferControl control;
    control.clock = &Clock::system();
    control.fileManager = &gateFiles();

    // Nothing installed: a move.
    ASSERT_TRUE(writeBytes(partial, fresh));
    ASSERT_TRUE(WhisperModelManager::promoteVerifiedPartial(partial, model, 5000, 5000, 5000, identity.sha256, swap,
                                                            control)
                    .has_value());
    EXPECT_EQ(readBytes(model), fresh);
    EXPECT_FALSE(exists(partial));

    // An installed model: exchanged, and the old one gone from the partial's path.
    ASSERT_TRUE(writeBytes(model, modelBytes(6000, 4)));
    // The new bytes are 1000 shorter than the installed ones, so a copy written over the old file
    // without truncating it would leave a tail that the comparison shows.
    ASSERT_TRUE(writeBytes(partial, fresh));
    ASSERT_TRUE(WhisperModelManager::promoteVerifiedPartial(partial, model, 5000, 5000, 5000, identity.sha256, swap,
                                                            control)
                    .has_value());
    EXPECT_EQ(readBytes(model), fresh);
    // An exchange leaves the old model at the partial's path; its absence shows that it was
    // deleted afterwards.
    EXPECT_FALSE(exists(partial));
}

TEST_F(WhisperModelPromotionTest, PromotionRefusesAndKeepsTheInstalledModel)
{
    const QString model = path(QStringLiteral("ggml-small.bin"));
    const QString partial = WhisperModelManager::partialPath(model);
    const QByteArray installed = modelBytes(6000, 4);
    const QByteArray fresh = modelBytes(5000, 3);
    const Identity identity = identityOf(fresh);
    const auto swap
        = [](const QString& a, const QString& b) -> Result<void> { return AtomicRename::exchange(a, b); };
    // Reports the errno that a rename across file systems gives, and touches neither file.
    const auto failingSwap = [](const QString&, const QString&) -> Result<void> {
        return std::unexpected(FileError::posix(EXDEV));
    };
    WhisperModelManager::TransferControl control;
    control.clock = &Clock::system();
    control.fileManager = &gateFiles();
    struct Case {
        const char* name;
        QByteArray partialBytes;
        std::optional<qint64> total;
        std::optional<QString> digest;
        WhisperModelManager::Swapper swapper;
        std::optional<Kind> kind;
    };
    // Each row spoils one condition. The size row is one byte short of 5000, and the digest row
    // has the right size but bytes of another seed, so the two kinds of error show which check
    // refused.
    const Case cases[] = {
        {"no expected total", fresh, std::nullopt, identity.sha256, swap, Kind::verificationUnavailable},
        {"wrong size", fresh.left(4999), 5000, identity.sha256, swap, Kind::incomplete},
        {"wrong digest", modelBytes(5000, 9), 5000, identity.sha256, swap, Kind::checksumMismatch},
        {"exchange fails", fresh, 5000, identity.sha256, failingSwap, Kind::promoteFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are written anew for each row, so a row does not depend on what the previous
        // one left.
        ASSERT_TRUE(writeBytes(model, installed));
        ASSERT_TRUE(writeBytes(partial, c.partialBytes));
        const auto result
            = WhisperModelManager::promoteVerifiedPartial(partial, model, 5000, 5000, c.total, c.digest, c.swapper, control);
        EXPECT_EQ(downloadKind(result), c.kind);
        EXPECT_EQ(readBytes(model), installed);
    }
}

// A sender faster than the disk, endless or of 256 MiB, chunked or to the
// close: the download holds no more than the client's unread bound and its
// write buffer while it writes the body out, and ends with the refusal its
// size checks already give.
TEST_F(WhisperModelDownloadTest, AFastSenderIsHeldToTheBoundWhateverTheFraming)
{
    constexpr qint64 kMiB = 1024 * 1024;
    // Larger than the finite answers, so those are read to their end.
    const Identity expected { 288 * kMiB, QString(64, QLatin1Char('0')) };
    WhisperModelManager::TransferControl control;
    control.clock = &Clock::system();
    control.fileManager = &gateFiles();
    for (const test::FastAnswer& answer : test::fastAnswers()) {
        SCOPED_TRACE(answer.name);
        // A partial left by the previous answer would be resumed or checked against this one, so
        // each case starts without it.
        QFile::remove(partial);
        QFile::remove(sidecar);
        // An answer without a number of repeats goes on without end; one with it stops below the
        // expected size.
        test::RawAnswerServer sender(answer.prefix, answer.piece, answer.repeats);
        const QUrl source = sender.url(QStringLiteral("/ggml-small.bin"));
        test::MainThreadWatch watch;
        // One attempt, with the same address as both sources, so the kind checked below is that of
        // this single answer and not of a retry.
        const Result<void> result = QCoro::waitFor(WhisperModelManager::downloadWithResume(
            source, source, model, partial, expected, http, 1, {}, control));
        // Past the identity's size the body is refused as it comes; one that
        // ends (or is cut) before it is incomplete.
        EXPECT_EQ(downloadKind(result), answer.repeats ? Kind::incomplete : Kind::invalidResponse);
#if !defined(__SANITIZE_ADDRESS__)
        // The 64 MiB on top leave room for the write buffer and ordinary growth, yet stay far
        // below the 256 MiB a download holding the whole body would need. AddressSanitizer adds
        // memory of its own, so the check is left out under it.
        EXPECT_LE(watch.residentGrowth(), HttpStream::kUnreadBodyLimit + 64 * kMiB);
#endif
        EXPECT_FALSE(exists(model));
    }
    // A byte of body for each 512 KiB of framing is refused at the answer's
    // bound as an unexpected answer, not read until the idle limit.
    for (const test::NoProgressAnswer& answer : test::noProgressAnswers()) {
        if (!answer.endsAtTheBound)
            continue;
        SCOPED_TRACE(answer.name);
        QFile::remove(partial);
        QFile::remove(sidecar);
        // Without a number of repeats the sender does not stop by itself, and the pace sets how
        // its pieces are spread over time.
        test::RawAnswerServer sender(answer.prefix, answer.piece, std::nullopt, answer.pace);
        const QUrl source = sender.url(QStringLiteral("/ggml-small.bin"));
        const Result<void> result = QCoro::waitFor(WhisperModelManager::downloadWithResume(
            source, source, model, partial, expected, http, 1, {}, control));
        EXPECT_EQ(downloadKind(result), Kind::invalidResponse);
        EXPECT_FALSE(exists(model));
    }
    QFile::remove(partial);
}

// A status line, header or chunk's size line that never ends is refused as
// an unexpected answer once it passes its bound, at once and within it, not
// read until the idle limit.
TEST_F(WhisperModelDownloadTest, AFramingLinePastItsBoundEndsTheAttemptAtOnce)
{
    struct Case {
        const char* name;
        QByteArray prefix;
        QByteArray piece;
    };
    // The repeated pieces contain no line end, so the line that the prefix opens is not finished.
    // The digit 1 is valid in a hexadecimal chunk size, so a wrong character cannot be what ends
    // the third case.
    const Case cases[] = {
        { "a status line", "HTTP/1.1 200 ", QByteArray(64 * 1024, 'a') },
        { "a header line", "HTTP/1.1 200 OK\r\nX-Long: ", QByteArray(64 * 1024, 'a') },
        { "a chunk's size line", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
            QByteArray(64 * 1024, '1') },
    };
    WhisperModelManager::TransferControl control;
    control.clock = &Clock::system();
    control.fileManager = &gateFiles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RawAnswerServer sender(c.prefix, c.piece);
        const QUrl source = sender.url(QStringLiteral("/ggml-small.bin"));
        test::MainThreadWatch watch;
        const Result<void> result = QCoro::waitFor(WhisperModelManager::downloadWithResume(
            source, source, model, partial, identity, http, 1, {}, control));
        EXPECT_EQ(downloadKind(result), Kind::invalidResponse);
#if !defined(__SANITIZE_ADDRESS__)
        // The line's own limit plus 64 MiB of room: a client that went on collecting the line
        // would grow past this.
        EXPECT_LE(watch.residentGrowth(), HttpClient::kStreamLineLimit + 64 * 1024 * 1024);
#endif
        EXPECT_FALSE(exists(model));
    }
}

} // namespace
} // namespace velmora
