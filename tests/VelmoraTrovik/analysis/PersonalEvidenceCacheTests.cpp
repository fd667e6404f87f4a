// The evidence-call cache of a personal run and the digests that name what
// earlier work depends on.

#include "VelmoraTrovik/analysis/PersonalStageTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalEvidenceCalls.h"

#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraTrovik/sessions/analysis/PersonalEvidenceCache.h"

namespace velmora::test {
namespace {

using Analysis = LongSessionPostMeetingAnalysis;

// The same name is the artifact key in the repository and the key in the run's attempts map, so a
// reservation can be checked in both places.
const QString kName = QStringLiteral("personal-fidelity-W0001-B1.json");

// The fixture has the same name as the stored record type and hides it in this namespace, which is
// why the record is written as velmora::PersonalEvidenceCache throughout.
class PersonalEvidenceCache : public PersonalStageTest {
protected:
    // There are three outcomes to tell apart: an error means the call is refused, a filled
    // optional is the stored answer, and an empty optional means a reservation was just made and
    // the caller has to make the call. The run is passed by reference because a reservation is
    // also written into it.
    Result<std::optional<QString>> lookUp(const QString& identity, LongSessionAnalysisRun& run)
    {
        return PMA::cachedOrReservePersonalEvidenceCall(identity, kName, run, repository);
    }

    // Reads the record back from the repository rather than from the run, so a test sees what was
    // really stored.
    std::optional<velmora::PersonalEvidenceCache> record(const LongSessionAnalysisRun& run) const
    {
        return repository.loadArtifact<velmora::PersonalEvidenceCache>(run.id, kName);
    }
};

TEST_F(PersonalEvidenceCache, aFreshNameIsReservedInTheRecordAndBothCopiesOfTheRun)
{
    LongSessionAnalysisRun run = storedRun();
    const Result<std::optional<QString>> first = lookUp(QStringLiteral("id-1"), run);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->has_value());
    // An empty second field marks a reservation whose answer has not arrived. The third names the
    // execution that holds it.
    const velmora::PersonalEvidenceCache expected { QStringLiteral("id-1"), std::nullopt,
        run.personalExecutionID };
    EXPECT_EQ(record(run), expected);
    const std::map<QString, QUuid> attempts { { kName, *run.personalExecutionID } };
    EXPECT_EQ(run.personalEvidenceAttempts, attempts);
    // The stored run must list the attempt too. Otherwise a run loaded later would not know that
    // the call had been started.
    EXPECT_EQ(kept(run.id).personalEvidenceAttempts, attempts);
}

TEST_F(PersonalEvidenceCache, aCompletedAnswerIsReusedInEveryExecutionUntilItsIdentityChanges)
{
    LongSessionAnalysisRun run = storedRun();
    ASSERT_TRUE(lookUp(QStringLiteral("id-1"), run));
    // The answer is stored under the identity and execution that reserved it, so the reservation
    // has to come first.
    ASSERT_TRUE(PMA::storePersonalEvidenceAnswer(
        QStringLiteral("id-1"), kName, QStringLiteral("{}"), run, repository));
    // The first pass asks in the execution that stored the answer, the second in the one after it.
    // Each pass ends by moving on, so after the loop the run is two executions past the completing
    // one.
    for (int execution = 0; execution < 2; ++execution) {
        SCOPED_TRACE(execution);
        const Result<std::optional<QString>> again = lookUp(QStringLiteral("id-1"), run);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, std::optional<QString>(QStringLiteral("{}")));
        nextExecution(run);
    }

    // Within the execution that completed it, another identity is refused.
    const QUuid completing = record(run)->executionID.value();
    // A copy is set back to the completing execution, which leaves the run itself in its later
    // execution for the last step.
    LongSessionAnalysisRun same = run;
    same.personalExecutionID = completing;
    const Result<std::optional<QString>> refused = lookUp(QStringLiteral("id-2"), same);
    ASSERT_FALSE(refused);
    EXPECT_EQ(fidelityReason(refused.error()), QStringLiteral("evidence-call-already-attempted:") + kName);

    // A later execution reserves it again, replacing the stored answer.
    const Result<std::optional<QString>> changed = lookUp(QStringLiteral("id-2"), run);
    ASSERT_TRUE(changed);
    EXPECT_FALSE(changed->has_value());
    // The answer "{}" belonged to id-1 and must not survive under id-2, so the output is empty
    // again.
    const velmora::PersonalEvidenceCache reserved { QStringLiteral("id-2"), std::nullopt,
        run.personalExecutionID };
    EXPECT_EQ(record(run), reserved);
}

TEST_F(PersonalEvidenceCache, aReservationIsMadeOncePerExecution)
{
    LongSessionAnalysisRun run = storedRun();
    ASSERT_TRUE(lookUp(QStringLiteral("id-1"), run));
    // A matching identity is not enough here: the record has no output yet, so there is nothing to
    // reuse, and a second call in the same execution is refused.
    const Result<std::optional<QString>> twice = lookUp(QStringLiteral("id-1"), run);
    ASSERT_FALSE(twice);
    EXPECT_EQ(fidelityReason(twice.error()), QStringLiteral("evidence-call-already-attempted:") + kName);
    // The execution ended during the call: the next one makes it once more.
    nextExecution(run);
    const Result<std::optional<QString>> retried = lookUp(QStringLiteral("id-1"), run);
    ASSERT_TRUE(retried);
    EXPECT_FALSE(retried->has_value());
    // The retry takes over the record. If the old execution id stayed in it, a further lookup in
    // this execution would not be recognised as a repeat.
    EXPECT_EQ(record(run)->executionID, run.personalExecutionID);
}

TEST_F(PersonalEvidenceCache, aRunWithoutAnExecutionIdReservesUnderItsOwnId)
{
    LongSessionAnalysisRun run = storedRun();
    run.personalExecutionID.reset();
    // The run's own id stands in for the missing execution id. It is the same at each lookup, so
    // the second one below counts as a repeat within one execution.
    EXPECT_EQ(PMA::currentPersonalExecution(run), run.id);
    ASSERT_TRUE(lookUp(QStringLiteral("id-1"), run));
    EXPECT_EQ(record(run)->executionID, std::optional<QUuid>(run.id));
    const Result<std::optional<QString>> later = lookUp(QStringLiteral("id-1"), run);
    ASSERT_FALSE(later);
    EXPECT_EQ(fidelityReason(later.error()), QStringLiteral("evidence-call-already-attempted:") + kName);
}

TEST_F(PersonalEvidenceCache, aLostOrUnreadableRecordIsNoticedInsteadOfRedone)
{
    // Either trace of earlier work is enough to refuse: an attempt listed in the run without a
    // record, or stored bytes that give no usable record although no attempt is listed.
    const struct {
        const char* name;
        bool attemptListed;
        std::optional<QByteArray> bytes;
    } rows[] = {
        { "an attempt whose record is gone", true, std::nullopt },
        { "bytes that do not decode", false, QByteArray("{\"output\":") },
        { "a record without its identity", false, QByteArray("{\"output\":\"x\"}") },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LongSessionAnalysisRun run = storedRun();
        // A random execution id makes this an attempt of some other execution, so the refusal
        // comes from the missing record and not from a repeat within the current one.
        if (row.attemptListed)
            run.personalEvidenceAttempts = std::map<QString, QUuid> { { kName, QUuid::createUuid() } };
        if (row.bytes) {
            // The bytes go straight into the table under the repository's key, since storing a
            // typed record could not produce malformed content.
            ASSERT_TRUE(table.storeArtifact(repository.memoryKey(run.id), kName, *row.bytes));
        }
        // A new execution would normally be free to reserve again. Moving on first shows that it
        // does not clear an unreadable record.
        nextExecution(run);
        const LongSessionAnalysisRun before = run;
        const Result<std::optional<QString>> looked = lookUp(QStringLiteral("id-1"), run);
        ASSERT_FALSE(looked);
        EXPECT_EQ(fidelityReason(looked.error()), QStringLiteral("unreadable-evidence-checkpoint:") + kName);
        EXPECT_EQ(run, before);
    }
}

TEST_F(PersonalEvidenceCache, aFailedReservationLeavesTheRunUnchanged)
{
    // A run the repository does not keep cannot hold a record.
    LongSessionAnalysisRun run = freshRun(QUuid::createUuid());
    run.personalExecutionID = QUuid::createUuid();
    const LongSessionAnalysisRun before = run;
    EXPECT_FALSE(lookUp(QStringLiteral("id-1"), run));
    // The attempt may enter the caller's run only once the record is stored. Otherwise the run
    // would list an attempt without a record, which later lookups refuse as unreadable.
    EXPECT_EQ(run, before);
}

TEST(PersonalDigests, areStableAndSensitiveToCardOrder)
{
    // One string has characters outside ASCII, one has a slash and one is plain, so the digest
    // depends on both the escaping and the encoding.
    const QStringList strings { QStringLiteral("恢复"), QStringLiteral("a/b"), QStringLiteral("input") };
    const QString digest = Analysis::stablePersonalDigest(strings);
    // SHA-256 gives 32 bytes, which are 64 hexadecimal digits.
    EXPECT_EQ(digest.size(), 64);
    EXPECT_EQ(Analysis::stablePersonalDigest(strings), digest);
    // The bytes hashed: compact, "/" escaped, other characters as they are.
    EXPECT_EQ(digest, Sha256::hexDigest(QStringLiteral("[\"恢复\",\"a\\/b\",\"input\"]").toUtf8()));

    const LongSessionMeetingCandidate a
        = personalCard(QStringLiteral("W0001-C0001"), { QStringLiteral("S000001") });
    const LongSessionMeetingCandidate b
        = personalCard(QStringLiteral("W0001-C0002"), { QStringLiteral("S000002") });
    const QList<LongSessionMeetingCandidate> ab { a, b };
    const QList<LongSessionMeetingCandidate> ba { b, a };
    EXPECT_EQ(Analysis::stablePersonalDigest(ab), Analysis::stablePersonalDigest(ab));
    // The same two cards in another order are different input, so callers must keep the card order
    // stable to get the same digest again.
    EXPECT_NE(Analysis::stablePersonalDigest(ab), Analysis::stablePersonalDigest(ba));
}

} // namespace
} // namespace velmora::test
