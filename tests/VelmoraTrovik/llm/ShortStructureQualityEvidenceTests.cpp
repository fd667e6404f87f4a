/*
 * Follows one checked answer into the evidence record that describes it, and that record into JSON
 * and back. The first test runs the real check with the standard tools and lets Snapshot::fill
 * combine the inputs with the result, so the text can be compared as parsed, as sanitized and as
 * finally checked. The other tests build records by hand. They pin that optional values may be
 * missing from the JSON, while a missing required key or a wrong type makes decoding fail.
 */
#include "VelmoraTrovik/llm/ShortStructureQualityEvidence.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace velmora;

using Evidence = ShortStructureQualityEvidence;

namespace {

Evidence::Snapshot checkAndFill(const QString& source, const QString& output, bool strict)
{
    const std::optional<QString> hint = QStringLiteral("zh");
    // The check and the snapshot must get the same inputs, because the snapshot stores them beside
    // the result and would otherwise describe a check that never ran.
    const auto checked = ShortDictationTextProcessing::checkOutputNow(
        output, source, strict, {}, hint, ShortDictationTextProcessing::Tools::standard());
    return Evidence::Snapshot::fill(source, output, strict, {}, hint, checked);
}

} // namespace

TEST(ShortStructureQualityEvidence, FillsTheChecksInTheirOrder)
{
    // Not strict: no decisions at all.
    const auto loose = checkAndFill(QStringLiteral("嗯我们去"), QStringLiteral(" 嗯，我们去吧。\n"), false);
    // The parsed output keeps its outer white space; trimming shows only from the sanitized text
    // on.
    EXPECT_EQ(loose.parsedOutput, QStringLiteral(" 嗯，我们去吧。\n"));
    // The leading 嗯 goes together with its comma. The 吧 that the source does not have stays, since
    // the words are not held against the source as they are in strict mode.
    EXPECT_EQ(loose.sanitizedCandidate, QStringLiteral("我们去吧。"));
    EXPECT_EQ(loose.checkedText, loose.sanitizedCandidate);
    EXPECT_EQ(loose.sanitizerVersion, QStringLiteral("boundary-filler-v3-language-neutral"));
    EXPECT_EQ(loose.integrityVersion, QStringLiteral("strict-clean-integrity-v9"));
    EXPECT_EQ(loose.projectionVersion, QStringLiteral("strict-clean-punctuation-projection-v1"));
    // These are optionals, so the line tests for presence: a stored false would fail it just as a
    // stored true would.
    EXPECT_FALSE(loose.initialAccepted || loose.initialReason || loose.finalAccepted || loose.finalReason);
    EXPECT_FALSE(loose.projectionApplied);

    // Rejected, then rescued by carrying the punctuation onto the source.
    const auto rescued = checkAndFill(
        QStringLiteral("我们明天去公园然后吃饭吧"), QStringLiteral("我们明天去公园，然后吃饭。"), true);
    EXPECT_EQ(rescued.initialAccepted, false);
    EXPECT_EQ(rescued.initialReason, QStringLiteral("missingUniqueContent"));
    EXPECT_EQ(rescued.finalAccepted, true);
    EXPECT_EQ(rescued.finalReason, std::nullopt);
    EXPECT_TRUE(rescued.projectionApplied);
    EXPECT_EQ(rescued.sanitizedCandidate, QStringLiteral("我们明天去公园，然后吃饭。"));
    // The words are those of the source, with the final 吧 that the answer had lost. The comma is
    // carried over. The full stop stood after 饭, where the source goes on, and does not appear,
    // which fits the counts of one boundary and one mark.
    EXPECT_EQ(rescued.checkedText, QStringLiteral("我们明天去公园，然后吃饭吧"));
    EXPECT_EQ(rescued.transferredBoundaryCount, 1);
    EXPECT_EQ(rescued.transferredPunctuationCount, 1);

    // Rejected and not rescued: the first decision is final.
    const auto refused = checkAndFill(QStringLiteral("我们3点见"), QStringLiteral("我们4点见。"), true);
    EXPECT_EQ(refused.initialReason, QStringLiteral("addedOrReorderedContent"));
    EXPECT_EQ(refused.finalReason, refused.initialReason);
    EXPECT_EQ(refused.finalAccepted, false);
    EXPECT_FALSE(refused.projectionApplied);
    EXPECT_EQ(refused.checkedText, QStringLiteral("我们4点见。"));
    EXPECT_EQ(refused.transferredBoundaryCount, 0);
}

TEST(ShortStructureQualityEvidence, JsonLeavesAbsentValuesOutAndRoundTrips)
{
    Evidence bare;
    bare.requestID = QUuid::createUuid();
    bare.snapshot.source = QStringLiteral("a");
    bare.snapshot.sanitizerVersion = QStringLiteral("v");
    const QJsonObject json = bare.toJson();
    // A UUID written without braces has 32 hex digits and 4 hyphens; with braces it would be 38
    // characters.
    EXPECT_EQ(json.value(QStringLiteral("requestID")).toString().size(), 36);
    EXPECT_FALSE(json.contains(QStringLiteral("providerOutput")));
    const QJsonObject snapshot = json.value(QStringLiteral("snapshot")).toObject();
    for (const char* key : { "languageHint", "initialAccepted", "initialReason", "finalAccepted",
             "finalReason", "sourceToCandidate", "parsedToSanitized", "candidateToChecked" })
        EXPECT_FALSE(snapshot.contains(QLatin1String(key))) << key;
    // Decoding must read each missing optional key as absent, or the record would not come back
    // equal.
    EXPECT_EQ(Evidence::fromJson(json), bare);

    Evidence full = bare;
    full.providerOutput = QStringLiteral("{\"text\":\"a\"}");
    full.snapshot.glossary = { QStringLiteral("iPhone") };
    full.snapshot.languageHint = QStringLiteral("en");
    // A stored false must come back as false and not as absent.
    full.snapshot.initialAccepted = false;
    full.snapshot.initialReason = QStringLiteral("missingUniqueContent");
    full.snapshot.finalAccepted = true;
    full.snapshot.projectionApplied = true;
    full.snapshot.transferredBoundaryCount = 2;
    // Together with the next difference this covers both shapes: one with entries and no text at
    // the end, one with empty lists and only the text.
    full.snapshot.sourceToCandidate = Evidence::Difference { { { 3, QStringLiteral("x") } },
        { { 4, QStringLiteral("y") } }, std::nullopt };
    full.snapshot.candidateToChecked = Evidence::Difference { {}, {}, QStringLiteral("too long") };
    EXPECT_EQ(Evidence::fromJson(full.toJson()), full);
}

TEST(ShortStructureQualityEvidence, DecodingNeedsEveryRequiredKey)
{
    Evidence evidence;
    evidence.requestID = QUuid::createUuid();
    const QJsonObject json = evidence.toJson();
    // These keys are written even when they hold a default, such as an empty glossary. A missing
    // one is an error and is not filled in with that default.
    for (const char* key : { "schemaVersion", "checkedText", "glossary", "projectionApplied" }) {
        QJsonObject broken = json;
        QJsonObject snapshot = broken.value(QStringLiteral("snapshot")).toObject();
        snapshot.remove(QLatin1String(key));
        // The object read from the JSON is a copy, so the edited snapshot has to be put back to
        // have an effect.
        broken.insert(QStringLiteral("snapshot"), snapshot);
        EXPECT_FALSE(Evidence::fromJson(broken)) << key;
    }
    QJsonObject noID = json;
    noID.remove(QStringLiteral("requestID"));
    EXPECT_FALSE(Evidence::fromJson(noID));
    QJsonObject wrongType = json;
    QJsonObject snapshot = wrongType.value(QStringLiteral("snapshot")).toObject();
    // This key may be missing, but when it is there it must be a boolean; a string is not treated
    // as an absent value.
    snapshot.insert(QStringLiteral("initialAccepted"), QStringLiteral("yes"));
    wrongType.insert(QStringLiteral("snapshot"), snapshot);
    EXPECT_FALSE(Evidence::fromJson(wrongType));
}
