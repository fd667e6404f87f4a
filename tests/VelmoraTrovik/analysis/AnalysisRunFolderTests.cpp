/*
 * Checks how one run's attempts log and request files are read back from disk. The fixture owns a
 * temporary session folder; tests that need content write raw bytes below the run's folder and
 * compare what the reader returns with the values they started from. Input that is damaged, too
 * large or in the wrong place has to give an empty result or be skipped, with no error reported to
 * the caller. Each write replaces the whole file, so a second write in a test begins a new case.
 */
#include "AnalysisTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/LongSessionAnalysisRunFolder.h"

#include "VelmoraBase/hash/UuidText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace velmora {
namespace {

using test::compactJson;
using test::fixedUuid;

// The archive's requestID is the attempt's own id, which ties a request file to its attempt. The
// digest is 64 characters long, as a SHA-256 in hex is.
LongSessionAnalysisRequestArchive requestFor(const QUuid& attemptID)
{
    LongSessionAnalysisRequestArchive request;
    request.requestID = attemptID;
    request.providerType = u"cloud"_qs;
    request.modelID = u"gpt-4.1"_qs;
    request.endpointSHA256 = QString(64, u'e');
    request.temperature = 0.2;
    request.maxOutputTokens = 4096;
    request.contextTokens = 8192;
    request.timeoutSeconds = 120;
    request.messages = { { u"system"_qs, u"s"_qs }, { u"user"_qs, u"u"_qs } };
    return request;
}

// A session folder with the archive of run 1 laid out as a reader finds it.
class AnalysisRunFolder : public ::testing::Test {
protected:
    // Must stay declared before folder: members are initialised in declaration order, and folder's
    // initialiser reads session.path().
    QTemporaryDir session;
    LongSessionAnalysisRunFolder folder { session.path(), fixedUuid(1) };

    void SetUp() override
    {
        ASSERT_TRUE(session.isValid());
        // QFile does not create directories, so write() depends on this path. mkpath also creates
        // the missing parents, including the run's folder itself.
        ASSERT_TRUE(QDir().mkpath(folder.path() + u"/requests"_qs));
    }

    // WriteOnly truncates an existing file, and the QFile destructor flushes and closes it, so the
    // bytes can be read once this returns. A failed ASSERT leaves only this helper; the calling
    // test carries on.
    void write(const QString& relative, const QByteArray& bytes)
    {
        QFile file(folder.path() + u'/' + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

TEST_F(AnalysisRunFolder, TheFolderIsTheRunsFolderInsideTheSessionsAnalysisFolder)
{
    // The id appears in capitals and without the braces that QUuid::toString() adds by default.
    EXPECT_EQ(folder.path(), session.path() + u"/analysis/runs/6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D0001"_qs);
    // The "/./" in the session path is cleaned away, so two spellings of one folder give equal
    // paths.
    EXPECT_EQ(LongSessionAnalysisRunFolder(session.path() + u"/./"_qs, fixedUuid(1)).path(), folder.path());
}

TEST_F(AnalysisRunFolder, UndecodableAttemptLinesAreSkippedAndTheRestStillCount)
{
    LongSessionAnalysisAttempt truncated = test::startedAttempt(fixedUuid(101));
    truncated.stage = LongSessionAnalysisAttemptStage::summary;
    truncated.status = LongSessionAnalysisAttemptStatus::failed;
    truncated.finishReason = u"length"_qs;
    const LongSessionAnalysisAttempt first = test::startedAttempt(fixedUuid(100));
    QJsonObject numericDate = test::qtObject(test::startedAttempt(fixedUuid(102)).toJson());
    // Still valid JSON, but a number is not accepted as the attempt's date, so the line fails at
    // decoding and not at parsing.
    numericDate.insert(u"createdAt"_qs, 794984767);
    QJsonObject timedOut = test::qtObject(test::startedAttempt(fixedUuid(103)).toJson());
    timedOut.insert(u"status"_qs, u"timedOut"_qs);

    // Six lines in order: a good attempt, an empty line, the numeric date, broken JSON, the
    // unknown status, and a good attempt without a final newline. Only ids 100 and 101 come back,
    // in file order.
    write(u"attempts.jsonl"_qs,
        compactJson(first.toJson()) + "\n\n" + QJsonDocument(numericDate).toJson(QJsonDocument::Compact)
            + "\n" + "{not json\n" + QJsonDocument(timedOut).toJson(QJsonDocument::Compact) + "\n"
            + compactJson(truncated.toJson()));
    EXPECT_EQ(folder.attempts(), (QList<LongSessionAnalysisAttempt> { first, truncated }));
}

TEST_F(AnalysisRunFolder, AMissingOrOversizedOrNonUtf8ArchiveReadsAsEmpty)
{
    EXPECT_TRUE(folder.attempts().isEmpty());
    EXPECT_FALSE(folder.lastAttemptProgress());
    EXPECT_TRUE(
        LongSessionAnalysisRunFolder(session.path() + u"/nowhere"_qs, fixedUuid(1)).attempts().isEmpty());

    // The bytes ff and fe never occur in UTF-8. Unlike a line of bad JSON, they void the whole
    // file, including the good attempt before them.
    write(u"attempts.jsonl"_qs, compactJson(test::startedAttempt().toJson()) + "\n\xff\xfe\n");
    EXPECT_TRUE(folder.attempts().isEmpty());

    QByteArray huge = compactJson(test::startedAttempt().toJson()) + '\n';
    // The padding alone is as long as the limit, so the attempt line in front pushes the file over
    // it. The file is then refused whole, not cut at the limit.
    huge.append(QByteArray(LongSessionAnalysisRunFolder::kAttemptsMaxBytes, ' '));
    write(u"attempts.jsonl"_qs, huge);
    EXPECT_TRUE(folder.attempts().isEmpty());
}

TEST_F(AnalysisRunFolder, TheProgressReaderTakesTheLastLineThatNamesItsStageUnitAndStatus)
{
    QJsonObject numericDate = test::qtObject(test::startedAttempt().toJson());
    numericDate.insert(u"createdAt"_qs, 794984767);
    // A stage other than the first line's shows which of the two lines was chosen.
    numericDate.insert(u"stage"_qs, u"summary"_qs);
    // Seen from the end, "not json", the blank line and the numeric stage 7 are all passed over,
    // which leaves the second line as the answer.
    write(u"attempts.jsonl"_qs,
        compactJson(test::startedAttempt().toJson()) + "\n"
            + QJsonDocument(numericDate).toJson(QJsonDocument::Compact) + "\n" + R"({"stage":7})" + "\n"
            + "\t  \n" + "not json\n");
    // The line with a numeric date is no attempt, but still tells the stage.
    EXPECT_EQ(folder.lastAttemptProgress(),
        (LongSessionAnalysisRunFolder::AttemptProgress { u"summary"_qs, u"W0001"_qs, u"started"_qs }));

    // One readable field is enough and the others stay nullopt. The status is returned as raw
    // text, so a value that attempts() rejects still shows here.
    write(u"attempts.jsonl"_qs, QByteArray("  {\"status\":\"timedOut\"}\t\n"));
    EXPECT_EQ(folder.lastAttemptProgress(),
        (LongSessionAnalysisRunFolder::AttemptProgress { std::nullopt, std::nullopt, u"timedOut"_qs }));
}

TEST_F(AnalysisRunFolder, ARequestIsReadOnlyFromItsOwnAttemptsFileInsideTheRunFolder)
{
    const LongSessionAnalysisAttempt attempt = test::startedAttempt(fixedUuid(100));
    const LongSessionAnalysisAttempt other = test::startedAttempt(fixedUuid(200));
    write(attempt.requestPath, compactJson(requestFor(attempt.attemptID).toJson()));
    write(other.requestPath, compactJson(requestFor(other.attemptID).toJson()));
    EXPECT_EQ(folder.request(attempt), requestFor(attempt.attemptID));

    // A file outside the run folder that a bent path would reach.
    QFile outside(session.path() + u"/secret.json"_qs);
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    // The content is a valid archive for this very attempt, so a path that was followed here would
    // return a request and fail the test.
    outside.write(compactJson(requestFor(attempt.attemptID).toJson()));
    outside.close();

    const QString id = UuidText::format(attempt.attemptID);
    // Some of these do lead to a real file: the second climbs from requests through the run, runs
    // and analysis folders to the session's secret.json, and the third leaves the run folder and
    // comes back to the right request. They are refused for how they are written, not because
    // nothing is there.
    for (const QString& path : { outside.fileName(), u"requests/../../../../secret.json"_qs,
             u"../"_qs + UuidText::format(fixedUuid(1)) + u"/requests/"_qs + id + u".json"_qs,
             other.requestPath, u"responses/"_qs + id + u".json"_qs, u"requests/"_qs + id + u".txt"_qs,
             u"requests//"_qs + id + u".json"_qs, u"requests/{"_qs + id + u"}.json"_qs, QString() }) {
        SCOPED_TRACE(path.toStdString());
        LongSessionAnalysisAttempt bent = attempt;
        bent.requestPath = path;
        EXPECT_FALSE(folder.request(bent));
    }

    // The attempt's own id in lower case names the same request.
    LongSessionAnalysisAttempt lower = attempt;
    lower.requestPath = u"requests/"_qs + id.toLower() + u".json"_qs;
    // Written again because the lower-case name is a separate file where the file system tells
    // case apart.
    write(lower.requestPath, compactJson(requestFor(attempt.attemptID).toJson()));
    EXPECT_EQ(folder.request(lower), requestFor(attempt.attemptID));
}

TEST_F(AnalysisRunFolder, AnUnreadableOrOversizedRequestIsSkipped)
{
    const LongSessionAnalysisAttempt attempt = test::startedAttempt(fixedUuid(100));
    EXPECT_FALSE(folder.request(attempt));
    // Parses as JSON but is not a complete request archive.
    write(attempt.requestPath, R"({"schemaVersion":2})");
    EXPECT_FALSE(folder.request(attempt));
    QByteArray padded = compactJson(requestFor(attempt.attemptID).toJson());
    // Trailing spaces are legal in JSON, so size is the only thing wrong with this file.
    padded.append(QByteArray(LongSessionAnalysisRunFolder::kRequestMaxBytes, ' '));
    write(attempt.requestPath, padded);
    EXPECT_FALSE(folder.request(attempt));
}

} // namespace
} // namespace velmora
