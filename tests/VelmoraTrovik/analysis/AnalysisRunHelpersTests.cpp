// The small rules a run applies to errors and names: which failures count
// as cancellations, the text a run stores for an error, the file-safe form
// of a window id and the digests that vouch for stored results.

#include "AnalysisRunTestSupport.h"

#include "VelmoraBase/hash/Sha256.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Kind = StructureError::Kind;

// The answer also decides a run's final status: a source frame that fails with either of the two
// cancelling errors ends the run as cancelled, while an HTTP error ends it as failed.
TEST(AnalysisRunHelpers, onlyATaskOrModelCancellationIsACancellation)
{
    EXPECT_TRUE(Analysis::isCancellationError(Error::cancelled()));
    EXPECT_TRUE(Analysis::isCancellationError(structureFailure(Kind::cancelled)));
    // A superseded request is told apart from a cancelled one although both are kinds of the same
    // StructureError.
    EXPECT_FALSE(Analysis::isCancellationError(structureFailure(Kind::superseded)));
    EXPECT_FALSE(Analysis::isCancellationError(httpError(500)));
    EXPECT_FALSE(Analysis::isCancellationError(Error(LongSessionAnalysisRepositoryError::invalidRun())));
}

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct StoredTextCase {
    const char* name;
    Error error;
    std::optional<QString> apiKey;
    QString expected;
};

class StoredErrorTextTest : public ::testing::TestWithParam<StoredTextCase> { };

TEST_P(StoredErrorTextTest, theTextARunStoresForAnError)
{
    const StoredTextCase& c = GetParam();
    // The language is fixed to English so that the result does not depend on the machine's
    // settings.
    EXPECT_EQ(Analysis::safeAnalysisErrorMessage(c.error, AppLanguage::en, c.apiKey), c.expected);
}

const QString kKey = QStringLiteral("sk-velmora-test-0123456789abcdef");

// Cancellation and HTTP failures are stored as short fixed texts, so a 401 gives "HTTP 401" and
// not the longer localized message. A provider's own message passes through unchanged, and other
// errors use errorMessage(). A message of nothing but spaces counts as missing and becomes
// "Unknown error".
INSTANTIATE_TEST_SUITE_P(Errors, StoredErrorTextTest,
    ::testing::Values(StoredTextCase { "taskCancelled", Error::cancelled(), {}, QStringLiteral("cancelled") },
        StoredTextCase { "http", httpError(401), {}, QStringLiteral("HTTP 401") },
        StoredTextCase { "superseded", structureFailure(Kind::superseded), {},
            errorMessage(StructureError::of(Kind::superseded), AppLanguage::en) },
        StoredTextCase { "providerUnavailable", providerFailure(QStringLiteral("gateway down")), {},
            QStringLiteral("gateway down") },
        StoredTextCase { "repository", Error(LongSessionAnalysisRepositoryError::invalidRun()), {},
            errorMessage(LongSessionAnalysisRepositoryError::invalidRun(), AppLanguage::en) },
        StoredTextCase { "blank",
            Error(QStringLiteral("Test"), 1, LocalizedText { {}, {}, QStringLiteral("  ") }), {},
            QStringLiteral("Unknown error") }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnalysisRunHelpers, theStoredTextOfAProviderNeverHoldsTheKey)
{
    // The key is given twice, inside the provider's message and as the value to look for. Only its
    // absence and the start of the message are checked, so the text put in its place is free to
    // change.
    const QString text = Analysis::safeAnalysisErrorMessage(
        providerFailure(QStringLiteral("rejected ") + kKey), AppLanguage::en, kKey);
    EXPECT_FALSE(text.contains(kKey));
    EXPECT_TRUE(text.startsWith(QStringLiteral("rejected")));
}

// Letters and numbers are meant in the Unicode sense, so Chinese characters, the circled one and
// the umlaut stay. Each other character turns into one underscore, which means that different ids
// can share a name: "a b" and "a/b" both give "a_b".
TEST(AnalysisRunHelpers, aFileSafeIdKeepsLettersNumbersAndDashes)
{
    EXPECT_EQ(Analysis::safeFileComponent(QStringLiteral("W0007-1-F2")), QStringLiteral("W0007-1-F2"));
    EXPECT_EQ(Analysis::safeFileComponent(QStringLiteral("W 1/2.x")), QStringLiteral("W_1_2_x"));
    EXPECT_EQ(Analysis::safeFileComponent(QStringLiteral("观点①-Ä")), QStringLiteral("观点①-Ä"));
    // The emoji takes two UTF-16 units in a QString but is replaced by a single underscore, so the
    // text has to be walked by code point.
    EXPECT_EQ(Analysis::safeFileComponent(QStringLiteral("a😀b")), QStringLiteral("a_b"));
    EXPECT_EQ(Analysis::safeFileComponent(QStringLiteral("W0003-1")), QStringLiteral("W0003-1"));
    EXPECT_EQ(Analysis::safeFileComponent(QStringLiteral("a/b c.json")), QStringLiteral("a_b_c_json"));
    EXPECT_EQ(Analysis::safeFileComponent(QStringLiteral("会议 A")), QStringLiteral("会议_A"));
    EXPECT_EQ(Analysis::safeFileComponent(QString()), QString());
}

TEST(AnalysisRunHelpers, aDigestIsTheHashOfCompactJsonWithSortedKeys)
{
    // The exact bytes matter: no spaces, no final newline. Any change in the JSON form would make
    // digests that are already stored stop matching.
    EXPECT_EQ(Analysis::stablePersonalDigest(QStringList { QStringLiteral("a"), QStringLiteral("b") }),
        Sha256::hexDigest(QByteArrayView("[\"a\",\"b\"]")));
    PostMeetingCapabilityProfile profile;
    // One field is set and the rest keep their defaults. Zeros and false are still written out, so
    // a field added to or renamed in the profile changes its digest.
    profile.contextCharactersPerSide = 200;
    const QString digest = Analysis::stablePersonalDigest(profile);
    EXPECT_EQ(digest,
        Sha256::hexDigest(
            QByteArrayView("{\"contextCharactersPerSide\":200,\"extractionCoreHardLimitCharacters\":0,"
                           "\"extractionCoreTargetCharacters\":0,\"extractionOutputTokens\":0,"
                           "\"maxMergeRounds\":0,\"mergeInputCharacterLimit\":0,"
                           "\"mergeOutputTokens\":0,\"supportsWholeTranscript\":false,"
                           "\"wholeTranscriptCharacterLimit\":0}")));
}

TEST_F(AnalysisRunTest, aWindowIdWithOtherCharactersIsStoredUnderItsSafeName)
{
    // Extraction hashes are kept for cloud runs only, and the last check needs them.
    useCloud(true);
    AnalysisWindow odd;
    odd.id = QStringLiteral("W 1/2");
    odd.coreSourceIDs = { QStringLiteral("S000001") };
    // The transcript is cut to the same 10 characters below, so the window ends where the text
    // does.
    odd.coreEndChar = 10;
    script.plannedWindows = QList<AnalysisWindow> { odd };
    const QString text = eightSentences().left(10);
    const QString directory = session(text);
    const Result<Analysis::Outcome> outcome = runAnalysis(request(directory, text));
    ASSERT_TRUE(outcome);
    const LongSessionAnalysisRun run = onlyRun(directory);
    // Only the file name uses the safe form. The run's own lists and hashes are keyed by the raw
    // id "W 1/2", so a caller converts the id for file access and nowhere else.
    EXPECT_TRUE(
        repository(directory).loadArtifact<Candidates>(run.id, QStringLiteral("extracted-W_1_2.json")));
    EXPECT_EQ(run.completedWindowIDs, QStringList { odd.id });
    ASSERT_TRUE(run.personalExtractionHashes.has_value());
    EXPECT_TRUE(run.personalExtractionHashes->contains(odd.id));
}

} // namespace
} // namespace velmora::test
