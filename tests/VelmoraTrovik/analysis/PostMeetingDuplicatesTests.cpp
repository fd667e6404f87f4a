// Removing duplicate cards without a model, the comparison tokens of merge
// batching, and the merge call's modes.

#include "VelmoraTrovik/analysis/PromptFixtures.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingDuplicates.h"
#include "VelmoraTrovik/sessions/insights/CloudPersonalContentInstructions.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;
using Candidate = LongSessionMeetingCandidate;
using Detail = LongSessionMeetingCandidateDetail;

// Builds a card from the fields the duplicate rules read. The start position matters to folding,
// which keeps the card that begins earlier; exact removal ignores it.
Candidate card(const QString& id, LongSessionInsightKind type, const QString& title, QList<Detail> details,
    QStringList sources, qint64 start)
{
    Candidate c;
    c.id = id;
    c.type = type;
    c.title = title;
    c.details = std::move(details);
    c.sourceIDs = std::move(sources);
    c.firstSourceStartChar = start;
    return c;
}

TEST(PostMeetingDuplicates, normalisationDropsMarkersBlanksAndEdgePunctuation)
{
    // Full-width punctuation becomes ASCII, letters become lower case, runs of blanks shrink to
    // one and accents are composed. One list marker is removed, and only when a blank follows it,
    // so "- - two markers" keeps its second dash. For the first row the dash and the final
    // exclamation mark go while the inner comma stays, leaving 预算,冻结. A closing question mark is
    // kept, and text made only of dropped punctuation becomes empty.
    const struct {
        QString text;
        QString normalized;
    } rows[] = {
        { QStringLiteral("  - 预算，冻结！ "), QStringLiteral("预算,冻结") },
        { QStringLiteral("预算,冻结"), QStringLiteral("预算,冻结") },
        { QStringLiteral("\u2022  Ship The Beta."), QStringLiteral("ship the beta") },
        { QStringLiteral("* a\t\n b  c;"), QStringLiteral("a b c") },
        { QStringLiteral("（附件）【草稿】？"), QStringLiteral("(附件)[草稿]?") },
        { QStringLiteral("-no marker without a blank"), QStringLiteral("-no marker without a blank") },
        { QStringLiteral("- - two markers"), QStringLiteral("- two markers") },
        { QStringLiteral("e\u0301te\u0301"), QStringLiteral("\u00E9t\u00E9") },
        { QStringLiteral("...!"), QString() },
    };
    for (const auto& row : rows)
        EXPECT_EQ(PMA::normalizedLocalDuplicateText(row.text), row.normalized) << row.text.toStdString();
}

TEST(PostMeetingDuplicates, localFoldingKeepsTheEarlierCardAndUnitesSources)
{
    using K = LongSessionInsightKind;
    // The later card comes first in the input, so position 10 must win over 90 regardless of list
    // order. Its details are also in the opposite order, which rules out pairing them by index.
    const QList<Candidate> cards {
        card(u"W0002-C0001"_qs, K::decision, u"Freeze The Budget."_qs,
            { { u"Finance agrees"_qs, { u"S000009"_qs } }, { u"Until May"_qs, { u"S000010"_qs } } },
            { u"S000009"_qs, u"S000010"_qs }, 90),
        card(u"W0001-C0001"_qs, K::decision, u"freeze the budget"_qs,
            { { u"until may"_qs, { u"S000002"_qs } }, { u"finance agrees"_qs, { u"S000001"_qs } } },
            { u"S000001"_qs, u"S000002"_qs }, 10),
        // Same title, another kind: stays.
        card(u"W0001-C0002"_qs, K::pending, u"freeze the budget"_qs, {}, { u"S000003"_qs }, 30),
    };
    const QList<Candidate> folded = PMA::deduplicateLocalMeetingCandidates(cards);
    // ASSERT ends the test here on a wrong count, before the elements are indexed.
    ASSERT_EQ(folded.size(), 2);
    const Candidate& kept = folded[0];
    EXPECT_EQ(kept.id, u"W0001-C0001"_qs);
    EXPECT_EQ(kept.title, u"freeze the budget"_qs);
    EXPECT_EQ(kept.firstSourceStartChar, 10);
    // The kept card's own sources come first, followed by those of the folded card.
    EXPECT_EQ(kept.sourceIDs, (QStringList { u"S000001"_qs, u"S000002"_qs, u"S000009"_qs, u"S000010"_qs }));
    ASSERT_EQ(kept.details.size(), 2);
    EXPECT_EQ(kept.details[0].text, u"until may"_qs);
    // "until may" is detail 0 of the kept card and matches detail 1 of the other, so S000002 is
    // joined by S000010. Wording stays that of the kept card.
    EXPECT_EQ(kept.details[0].sourceIDs, (QStringList { u"S000002"_qs, u"S000010"_qs }));
    EXPECT_EQ(kept.details[1].sourceIDs, (QStringList { u"S000001"_qs, u"S000009"_qs }));
    EXPECT_EQ(folded[1].id, u"W0001-C0002"_qs);
}

TEST(PostMeetingDuplicates, repeatedDetailsPairByOccurrenceAndTiesKeepInputOrder)
{
    using K = LongSessionInsightKind;
    // All four details normalise to "same", so text alone cannot tell them apart. The first
    // occurrence pairs with the first and the second with the second; a lookup by text alone would
    // pile the sources onto one detail.
    const QList<Detail> first { { u"Same"_qs, { u"S1"_qs } }, { u"Same"_qs, { u"S2"_qs } } };
    const QList<Detail> second { { u"same"_qs, { u"S3"_qs } }, { u"same."_qs, { u"S4"_qs, u"S1"_qs } } };
    const QList<Candidate> folded = PMA::deduplicateLocalMeetingCandidates({
        card(u"A"_qs, K::action, u"Call"_qs, first, { u"S1"_qs }, 5),
        card(u"B"_qs, K::action, u"call"_qs, second, { u"S3"_qs, u"S1"_qs }, 5),
    });
    ASSERT_EQ(folded.size(), 1);
    EXPECT_EQ(folded[0].id, u"A"_qs) << "equal positions keep their input order";
    EXPECT_EQ(folded[0].sourceIDs, (QStringList { u"S1"_qs, u"S3"_qs }));
    EXPECT_EQ(folded[0].details[0].sourceIDs, (QStringList { u"S1"_qs, u"S3"_qs }));
    // S2 is followed by S4 and S1 in the order they were given, so united sources are not sorted.
    // S1 also stands in the first detail: repeats are removed within one detail, not across the
    // card.
    EXPECT_EQ(folded[0].details[1].sourceIDs, (QStringList { u"S2"_qs, u"S4"_qs, u"S1"_qs }));
}

TEST(PostMeetingDuplicates, exactRemovalComparesTextAndSourcesUnchanged)
{
    using K = LongSessionInsightKind;
    const Candidate base
        = card(u"C1"_qs, K::decision, u"Ship"_qs, { { u"Friday"_qs, { u"S1"_qs } } }, { u"S1"_qs }, 0);
    // Id and start position are not part of the comparison, so this copy must be dropped although
    // both differ.
    Candidate repeat = base;
    repeat.id = u"C9"_qs;
    repeat.firstSourceStartChar = 99;
    Candidate otherSources = base;
    otherSources.sourceIDs = { u"S2"_qs };
    Candidate otherCase = base;
    otherCase.title = u"ship"_qs;
    Candidate otherKind = base;
    otherKind.type = K::action;
    // The separators keep a title and a detail from running together.
    Candidate shifted = base;
    // Joined without separators, "Ship" with "Friday" and "ShipFriday" with an empty detail would
    // be the same text, and this card would be lost as a repeat.
    shifted.title = u"ShipFriday"_qs;
    shifted.details = { { QString(), { u"S1"_qs } } };
    Candidate twoDetails = base;
    // The same trap between two details: "Fri" and "day" run together would read "Friday".
    twoDetails.details = { { u"Fri"_qs, {} }, { u"day"_qs, {} } };

    const QList<Candidate> kept = PMA::deduplicateExactCandidates(
        { base, repeat, otherSources, otherCase, otherKind, shifted, twoDetails, base });
    QStringList titles;
    for (const Candidate& c : kept)
        titles.append(c.id + u':' + c.title + u':' + toString(c.type) + u':' + c.sourceIDs.join(u','));
    // Six of the eight cards remain: repeat and the closing base are dropped, and the first of
    // equal cards survives in its place.
    EXPECT_EQ(titles,
        (QStringList { u"C1:Ship:decision:S1"_qs, u"C1:Ship:decision:S2"_qs, u"C1:ship:decision:S1"_qs,
            u"C1:Ship:action:S1"_qs, u"C1:ShipFriday:decision:S1"_qs, u"C1:Ship:decision:S1"_qs }));
    // The last entry prints the same as the first because the text leaves out details; the count
    // of two shows that it is twoDetails and not the repeated base.
    EXPECT_EQ(kept.back().details.size(), 2);
    EXPECT_TRUE(PMA::deduplicateExactCandidates({}).isEmpty());
}

TEST(PostMeetingDuplicates, comparisonTokensAreLongWordsAndHanPairs)
{
    // Short words give no token, and neither do some longer ones such as "needs" and "pending".
    // Han text gives overlapping pairs: four characters yield three tokens, while a blank between
    // two characters breaks the pair. Pairs are formed by code point, so two characters outside
    // the basic plane make one token of four UTF-16 units.
    const struct {
        QString text;
        QSet<QString> tokens;
    } rows[] = {
        { u"The Budget and the PLAN needs review"_qs, { u"budget"_qs, u"plan"_qs, u"review"_qs } },
        { u"go to it, ok"_qs, {} },
        { u"预算冻结"_qs, { u"预算"_qs, u"算冻"_qs, u"冻结"_qs } },
        { u"预 算"_qs, {} },
        { u"Q3预算 pending"_qs, { u"预算"_qs } },
        { u"\U00020000\U00020001x"_qs, { u"\U00020000\U00020001"_qs } },
        { QString(), {} },
    };
    for (const auto& row : rows)
        EXPECT_EQ(PMA::comparisonTokens(row.text), row.tokens) << row.text.toStdString();
}

TEST(PostMeetingDuplicates, mergeDetailTextJoinsDetails)
{
    // Only the texts are joined, with " / " between them; source ids do not appear, and an empty
    // list gives an empty string.
    EXPECT_EQ(PMA::localMergeDetailText({ { u"a"_qs, {} }, { u"b c"_qs, { u"S1"_qs } } }), u"a / b c"_qs);
    EXPECT_EQ(PMA::localMergeDetailText({}), QString());
}

TEST(PostMeetingDuplicates, mergeModesByPurposeAndProvider)
{
    // Purpose and idOnly together select id, prompt and response shape; only the meeting purpose
    // with idOnly sets a shape. The personal single-pass prompt is assembled around
    // cloudPersonalContentInstructions(), so a change to what that returns reaches the expectation
    // as well, while the text before and after it is pinned by the fixtures.
    const struct {
        LongSessionPromptPurpose purpose;
        bool idOnly;
        const char16_t* id;
        const char16_t* english;
        QString prompt;
        std::optional<LocalMeetingResponseShape> shape;
    } rows[] = {
        { LongSessionPromptPurpose::personal, true, u"post_personal_local_id_merge_json_v1",
            u"Personal insight merge", prompt_fixtures::personalIdMerge, std::nullopt },
        { LongSessionPromptPurpose::personal, false, u"post_personal_single_pass_json_v5_fidelity",
            u"Personal insight merge",
            prompt_fixtures::personalSinglePassLead + cloudPersonalContentInstructions()
                + prompt_fixtures::personalSinglePassRules,
            std::nullopt },
        { LongSessionPromptPurpose::meeting, true, u"post_meeting_local_relation_rewrite_json_v1",
            u"Post-meeting merge", prompt_fixtures::meetingIdMerge, LocalMeetingResponseShape::merge },
        { LongSessionPromptPurpose::meeting, false,
            u"post_meeting_cloud_minutes_review_json_v7_fidelity_four_kinds", u"Post-meeting merge",
            prompt_fixtures::meetingCloudMerge, std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(QString::fromUtf16(row.id).toStdString());
        // 4321 is passed so that the check of maxTranscriptCharsOverride below can tell the
        // argument from a fixed default.
        const StructureMode mode = PMA::makeMergeMode(4321, row.idOnly, row.purpose);
        EXPECT_EQ(mode.id, QString::fromUtf16(row.id));
        EXPECT_EQ(mode.displayName.value(u"en"_qs), QString::fromUtf16(row.english));
        EXPECT_FALSE(mode.displayName.value(u"zhCN"_qs).isEmpty());
        EXPECT_FALSE(mode.displayName.value(u"zhTW"_qs).isEmpty());
        EXPECT_EQ(mode.systemPrompt, row.prompt);
        EXPECT_EQ(mode.localMeetingResponseShape, row.shape);
        // From here on the values are the same for all four modes, so changing one for a single
        // purpose or provider fails the other rows.
        EXPECT_EQ(mode.userPromptTemplate, u"{{transcript}}"_qs);
        EXPECT_DOUBLE_EQ(mode.temperature, 0.1);
        EXPECT_EQ(mode.maxOutputTokens, 4096);
        EXPECT_EQ(mode.localMaxOutputTokens, 1024);
        EXPECT_TRUE(mode.allowsFoundationModels);
        EXPECT_FALSE(mode.usesCommonPrefix || mode.usesSourceUnitDetailJSON);
        EXPECT_EQ(mode.maxTranscriptCharsOverride, 4321);
        // None of the three local overrides may be set, whichever mode is built.
        EXPECT_FALSE(mode.localAllowedInsightKinds || mode.localRevisableInsightTargets
            || mode.localProseLeadOverride);
    }
    // The loop checks only that the Chinese names are not empty; their exact text is pinned here,
    // once for each purpose.
    EXPECT_EQ(PMA::makeMergeMode(1, true, LongSessionPromptPurpose::personal).displayName.value(u"zhCN"_qs),
        u"个人观点全局合并"_qs);
    EXPECT_EQ(PMA::makeMergeMode(1, true, LongSessionPromptPurpose::meeting).displayName.value(u"zhCN"_qs),
        u"会后递归合并"_qs);
}

} // namespace
} // namespace velmora::test
