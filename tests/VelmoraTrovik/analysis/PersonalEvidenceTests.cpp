// The extraction text of a personal window, the evidence rules of its cards,
// the review input of a batch and the application of a review answer.

#include "VelmoraTrovik/analysis/PersonalStageTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/personal/PersonalEvidence.h"

#include "VelmoraBase/text/Graphemes.h"

namespace velmora::test {
namespace {

using Candidate = LongSessionMeetingCandidate;
using Candidates = QList<LongSessionMeetingCandidate>;
using Kind = StructureError::Kind;

// Both ends are included: ids(1, 3) holds S000001, S000002 and S000003. The set is empty when
// first is greater than last.
QSet<QString> ids(int first, int last)
{
    QSet<QString> set;
    for (int n = first; n <= last; ++n)
        set.insert(sourceID(n));
    return set;
}

// A success becomes an empty optional, which equals no reason, so an unexpected success fails the
// comparison instead of reading an error that is not there.
std::optional<QString> rejection(const Result<PMA::PersonalEvidenceInput>& result)
{
    return result ? std::nullopt : fidelityReason(result.error());
}

TEST(PersonalEvidence, theExtractionTextHoldsContextFrameAndCoreWithinItsLimit)
{
    const SourceFixture source({ QStringLiteral("周三发布"), QStringLiteral("先修登录") });
    const LongSessionAnalysisWindow window = source.window(QStringLiteral("W0001"), 1, 2);
    const QString core = QStringLiteral(
        "[CORE_SOURCE_UNITS]\n[S000001] 周三发布\n[S000002] 先修登录\n[END_CORE_SOURCE_UNITS]");

    // An empty context and an empty frame add neither text nor blank lines, so the input is
    // exactly the core block.
    const auto bare = PMA::personalExtractionEvidence(window, source.byID, QString(), QString(), 6000);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->input, core);
    EXPECT_EQ(bare->coreSourceIDs, window.coreSourceIDs);
    EXPECT_TRUE(bare->supportSourceIDs.isEmpty());
    const auto full = PMA::personalExtractionEvidence(window, source.byID,
        QStringLiteral("[RECORD_CONTEXT]\n周会"), QStringLiteral("[PERSONAL_SOURCE_FRAME]\n{}"), 6000);
    // The order is fixed as context, frame, core, with one blank line between the parts.
    ASSERT_TRUE(full);
    EXPECT_EQ(
        full->input, QStringLiteral("[RECORD_CONTEXT]\n周会\n\n[PERSONAL_SOURCE_FRAME]\n{}\n\n") + core);

    // The limit counts graphemes, not bytes or UTF-16 units, and is inclusive: a text of exactly
    // this length passes, and a limit one lower is refused instead of cutting the text.
    const qint64 length = Graphemes::count(core);
    EXPECT_TRUE(PMA::personalExtractionEvidence(window, source.byID, QString(), QString(), length));
    const auto over = PMA::personalExtractionEvidence(window, source.byID, QString(), QString(), length - 1);
    ASSERT_FALSE(over);
    EXPECT_EQ(structureKindOf(over.error()), Kind::inputTruncated);

    LongSessionAnalysisWindow empty = window;
    empty.coreSourceIDs.clear();
    EXPECT_EQ(rejection(PMA::personalExtractionEvidence(empty, source.byID, QString(), QString(), 6000)),
        QStringLiteral("missing-core-source"));
    // One unknown id beside two known ones is enough for a refusal. The unit is not silently
    // dropped.
    LongSessionAnalysisWindow unknown = window;
    unknown.coreSourceIDs.append(QStringLiteral("S000009"));
    EXPECT_EQ(rejection(PMA::personalExtractionEvidence(unknown, source.byID, QString(), QString(), 6000)),
        QStringLiteral("missing-core-source"));
}

TEST(PersonalEvidence, cardsMustRestOnAllowedUnitsAndAtLeastOneCoreUnit)
{
    // S000001 starts first but is support; the core units start at 80 and 120.
    SourceFixture source({ QStringLiteral("前文"), QStringLiteral("中段"), QStringLiteral("后文") });
    // The start positions deliberately disagree with the id order. For the card citing all three
    // units the expected start is 80: the 10 of S000001 is ignored because it is support, and 80
    // is the lower of the core starts 120 and 80.
    source.byID[sourceID(1)].startChar = 10;
    source.byID[sourceID(2)].startChar = 120;
    source.byID[sourceID(3)].startChar = 80;
    const QSet<QString> allowed = ids(1, 3);
    const QSet<QString> core { sourceID(2), sourceID(3) };
    // Details are optional. The detail rules apply only to details that exist, so this card passes
    // on its own ids and starts at 120, the start of S000002.
    Candidate noDetails = personalCard(QStringLiteral("C-bare"), { sourceID(2) });
    noDetails.details.clear();
    Candidate emptyDetail = personalCard(QStringLiteral("C-empty-detail"), { sourceID(2) });
    emptyDetail.details.front().sourceIDs.clear();
    // S000003 is an allowed core unit, but the card itself does not cite it. A detail may only use
    // ids that its card also carries.
    Candidate wideDetail = personalCard(QStringLiteral("C-wide-detail"), { sourceID(2) });
    wideDetail.details.front().sourceIDs = { sourceID(2), sourceID(3) };
    const struct {
        const char* name;
        Candidate card;
        // A value is the expected start of an accepted card, and an empty optional means the card
        // must be refused.
        std::optional<qint64> start;
    } rows[] = {
        { "core and support",
            personalCard(QStringLiteral("C-mixed"), { sourceID(1), sourceID(2), sourceID(3) }), 80 },
        { "no details", noDetails, 120 },
        { "support only", personalCard(QStringLiteral("C-support"), { sourceID(1) }), std::nullopt },
        { "no evidence", personalCard(QStringLiteral("C-none"), {}), std::nullopt },
        { "a unit outside the allowed set",
            personalCard(QStringLiteral("C-foreign"), { sourceID(2), sourceID(4) }), std::nullopt },
        { "a detail without ids", emptyDetail, std::nullopt },
        { "a detail beyond the card's ids", wideDetail, std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QSet<QString> allowedHere = allowed;
        // S000004 joins the allowed set here, while the source was built from three texts and has
        // no such unit. The card citing it is therefore refused for the missing source entry, not
        // for its absence from the allowed set.
        allowedHere.insert(sourceID(4));
        const auto checked
            = PMA::validatePersonalCandidateEvidence({ row.card }, allowedHere, core, source.byID);
        if (row.start) {
            ASSERT_TRUE(checked);
            EXPECT_EQ(checked->front().firstSourceStartChar, *row.start);
            // Checking fills in the start position and leaves the card's wording alone.
            EXPECT_EQ(checked->front().title, row.card.title);
        } else {
            ASSERT_FALSE(checked);
            EXPECT_EQ(
                checked.error().reason, QStringLiteral("invalid-or-support-only-evidence:") + row.card.id);
        }
    }
    // An empty batch is valid and gives an empty list, not an error.
    EXPECT_EQ(PMA::validatePersonalCandidateEvidence({}, allowed, core, source.byID), Candidates {});
}

// The line is the card id in brackets, then a compact JSON array of the title, the details as
// pairs of text and comma-joined ids, and a third element for card ids that no detail cites. Here
// the only detail cites S000001, which leaves S000002 for the third element.
TEST(PersonalEvidence, aReviewLineCarriesUncitedCardIdsAsAThirdElement)
{
    Candidate card
        = personalCard(QStringLiteral("W0001-C0001"), { sourceID(1), sourceID(2) }, QStringLiteral("甲/乙"));
    card.details = { { QStringLiteral("先修\"登录\""), { sourceID(1) } } };
    EXPECT_EQ(PMA::candidateReviewLine(card),
        QStringLiteral(R"([W0001-C0001] ["甲\/乙",[["先修\"登录\"","S000001"]],"S000002"])"));
    // Once the detail cites both ids nothing is left over, and the third element is omitted
    // instead of being written as an empty string.
    card.details.front().sourceIDs = { sourceID(1), sourceID(2) };
    EXPECT_EQ(PMA::candidateReviewLine(card),
        QStringLiteral(R"([W0001-C0001] ["甲\/乙",[["先修\"登录\"","S000001,S000002"]]])"));
}

class PersonalFidelityInputTest : public ::testing::Test {
protected:
    // Context and frame are left empty, so the budget in these tests is spent on the card lines,
    // the source lines and their markers alone.
    static std::expected<PMA::PersonalFidelityInput, PMA::PersonalFidelityValidationError> input(
        const SourceFixture& source, const LongSessionAnalysisWindow& window, const Candidates& cards,
        bool extend)
    {
        return PMA::personalFidelityInput(cards, window, source.byID, QString(), QString(), extend);
    }
};

// Support runs outward from the cited range until it has at least two units and at least 600
// characters on a side. With 100-character units, six are needed, so S000015 reaches 9 to 21. With
// 1,000-character units, the first already passes 600 but two are still taken, so S000005 reaches
// 3 to 7.
TEST_F(PersonalFidelityInputTest, supportReachesTwoUnitsAndSixHundredCharactersASide)
{
    const SourceFixture hundreds(sameLengthTexts(30, 100));
    const SourceFixture thousands(sameLengthTexts(10, 1000));
    const struct {
        const char* name;
        // The rows refer to the fixtures above instead of copying them, so those must outlive the
        // table.
        const SourceFixture& source;
        QStringList cited;
        QSet<QString> allowed;
    } rows[] = {
        { "100-character units", hundreds, { sourceID(15) }, ids(9, 21) },
        { "1,000-character units", thousands, { sourceID(5) }, ids(3, 7) },
        { "none before the start of the recording", hundreds, { sourceID(1) }, ids(1, 7) },
        { "none after its end", hundreds, { sourceID(30) }, ids(24, 30) },
        { "the units between two cited ones", hundreds, { sourceID(5), sourceID(9) }, ids(1, 15) },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The core is units 1 and 2 in every row, often far from the cited ones. The allowed range
        // follows what the cards cite, not the window's core.
        const LongSessionAnalysisWindow window = row.source.window(QStringLiteral("W0001"), 1, 2);
        const auto built
            = input(row.source, window, { personalCard(QStringLiteral("C1"), row.cited) }, false);
        ASSERT_TRUE(built) << built.error().reason.toStdString();
        // A side cut short by the recording's edge does not pass its share to the other: S000001
        // still gets six units after it, up to S000007. For S000005 and S000009 the range runs
        // from 1, as only four units precede it, to 9 + 6 = 15, with the units in between
        // included.
        EXPECT_EQ(built->allowedIDs, row.allowed);
    }
}

TEST_F(PersonalFidelityInputTest, unitsAreGroupedIntoSupportAndCoreBlocks)
{
    // The two-character texts never add up to 600, so support extends to both ends of the
    // recording and each input covers all seven units.
    const SourceFixture source({ QStringLiteral("u1"), QStringLiteral("u2"), QStringLiteral("u3"),
        QStringLiteral("u4"), QStringLiteral("u5"), QStringLiteral("u6"), QStringLiteral("u7") });
    const Candidate card = personalCard(QStringLiteral("C1"), { sourceID(3), sourceID(5) });
    const QString cards = QStringLiteral("[PERSONAL_FIDELITY_CANDIDATES]\n") + PMA::candidateReviewLine(card)
        + QStringLiteral("\n[END_PERSONAL_FIDELITY_CANDIDATES]");
    // Both markers take the same name, since %1 is replaced wherever it occurs.
    const auto block = [](const char* name, const QString& lines) {
        return QStringLiteral("[%1]\n%2\n[END_%1]").arg(QString::fromLatin1(name), lines);
    };
    LongSessionAnalysisWindow gap = source.window(QStringLiteral("W0001"), 3, 5);
    // S000004 leaves the core but still lies between the two cited units, so it stays in the input
    // as support.
    gap.coreSourceIDs = { sourceID(3), sourceID(5) };
    const struct {
        const char* name;
        LongSessionAnalysisWindow window;
        // Neighbouring units of one kind share a block. The window's core decides the kind, not
        // citation: with S000007 as the only core unit, the cited S000003 and S000005 count as
        // support. Support is "before" only until the first core unit, so S000004 in the gap row
        // is labelled "after" although another core block follows.
        QString sources;
    } rows[] = {
        { "before, core, after", source.window(QStringLiteral("W0001"), 3, 5),
            block("FIDELITY_SUPPORT_BEFORE", u"[S000001] u1\n[S000002] u2"_qs) + u"\n\n"_qs
                + block("FIDELITY_CORE_SOURCE_UNITS", u"[S000003] u3\n[S000004] u4\n[S000005] u5"_qs)
                + u"\n\n"_qs + block("FIDELITY_SUPPORT_AFTER", u"[S000006] u6\n[S000007] u7"_qs) },
        { "no core unit", source.window(QStringLiteral("W0009"), 7, 7),
            block("FIDELITY_SUPPORT_BEFORE",
                u"[S000001] u1\n[S000002] u2\n[S000003] u3\n[S000004] u4\n[S000005] u5\n[S000006] u6"_qs)
                + u"\n\n"_qs + block("FIDELITY_CORE_SOURCE_UNITS", u"[S000007] u7"_qs) },
        { "a support unit between core units", gap,
            block("FIDELITY_SUPPORT_BEFORE", u"[S000001] u1\n[S000002] u2"_qs) + u"\n\n"_qs
                + block("FIDELITY_CORE_SOURCE_UNITS", u"[S000003] u3"_qs) + u"\n\n"_qs
                + block("FIDELITY_SUPPORT_AFTER", u"[S000004] u4"_qs) + u"\n\n"_qs
                + block("FIDELITY_CORE_SOURCE_UNITS", u"[S000005] u5"_qs) + u"\n\n"_qs
                + block("FIDELITY_SUPPORT_AFTER", u"[S000006] u6\n[S000007] u7"_qs) },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto built = PMA::personalFidelityInput({ card }, row.window, source.byID,
            QStringLiteral("[RECORD_CONTEXT]\n周会"), QStringLiteral("[PERSONAL_SOURCE_FRAME]\n{}"), false);
        ASSERT_TRUE(built);
        // The candidates come after the context and frame and before the sources, each part set
        // off by a blank line.
        EXPECT_EQ(built->input,
            QStringLiteral("[RECORD_CONTEXT]\n周会\n\n[PERSONAL_SOURCE_FRAME]\n{}\n\n") + cards + u"\n\n"_qs
                + row.sources);
    }
    // Without a core unit in the range, everything is support before.
    LongSessionAnalysisWindow elsewhere = source.window(QStringLiteral("W0009"), 7, 7);
    // This id names no unit of the source, so no unit in the range is core and the core block is
    // left out altogether.
    elsewhere.coreSourceIDs = { QStringLiteral("S000099") };
    const auto outside = PMA::personalFidelityInput({ personalCard(QStringLiteral("C1"), { sourceID(1) }) },
        elsewhere, source.byID, QString(), QString(), false);
    ASSERT_TRUE(outside);
    EXPECT_TRUE(outside->input.endsWith(
        u"\n\n[FIDELITY_SUPPORT_BEFORE]\n[S000001] u1\n[S000002] u2\n[S000003] u3\n[S000004] u4\n[S000005] u5\n[S000006] u6\n[S000007] u7\n[END_FIDELITY_SUPPORT_BEFORE]"_qs));
    EXPECT_FALSE(outside->input.contains(u"FIDELITY_CORE"_qs));
}

TEST_F(PersonalFidelityInputTest, wideningStopsASideAtItsFirstUnitOverTheBudget)
{
    QStringList texts = sameLengthTexts(60, 100);
    // Even the units 9 to 26 take 18 lines of 111 characters, 1,998 in all. Adding this line of
    // 4,511 would pass 6,000, so it can't fit whichever side grows first.
    texts[7] = QString(4500, u'长'); // S000008, nearest long unit before the range
    const SourceFixture source(texts);
    const LongSessionAnalysisWindow window = source.window(QStringLiteral("W0001"), 20, 20);
    const Candidates cards { personalCard(QStringLiteral("C1"), { sourceID(20) }) };

    const auto narrow = input(source, window, cards, false);
    ASSERT_TRUE(narrow);
    // Without widening, the range is S000020 with six units of 100 characters on each side, and
    // the long unit is never reached.
    EXPECT_EQ(narrow->allowedIDs, ids(14, 26));
    const auto wide = input(source, window, cards, true);
    ASSERT_TRUE(wide);
    EXPECT_LE(Graphemes::count(wide->input), 6000);
    EXPECT_TRUE(wide->allowedIDs.contains(sourceID(9)));
    EXPECT_FALSE(wide->allowedIDs.contains(sourceID(8)));
    // S000007 is short and would fit by itself, but a side never skips a unit: a gap would hide
    // from the reviewer that text is missing between two lines.
    EXPECT_FALSE(wide->allowedIDs.contains(sourceID(7)));
    // The after side went on once the before side had closed.
    EXPECT_TRUE(wide->allowedIDs.contains(sourceID(40)));
    // Each further unit on the after side would not have fitted.
    const qint64 room = 6000 - Graphemes::count(wide->input);
    // One more line takes 111 characters: ten for the bracketed id and its space, 100 of text and
    // one line break. Room for 112 or more would mean that widening had stopped too early, as
    // units remain up to S000060.
    EXPECT_LT(room, 100 + 12);
}

TEST_F(PersonalFidelityInputTest, aCardAtBothEndsOfAFullWindowIsReviewedWithTheSupportThatFits)
{
    // A full cloud core: fourteen units of 400 characters, with support
    // before and after.
    const SourceFixture source(sameLengthTexts(18, 400));
    const LongSessionAnalysisWindow window = source.window(QStringLiteral("W0001"), 3, 16);
    // Citing the first and the last core unit makes the cited range the whole core, so none of it
    // can be left out to save space.
    const Candidates cards { personalCard(QStringLiteral("C1"), { sourceID(3), sourceID(16) }) };
    for (const bool extend : { false, true }) {
        SCOPED_TRACE(extend);
        // Fourteen lines of 411 characters take 5,754, which leaves 246 for the markers and the
        // card line. A support line of 411 can't be added, so even the usual two units a side give
        // way to the budget, with or without widening.
        const auto built = input(source, window, cards, extend);
        ASSERT_TRUE(built) << built.error().reason.toStdString();
        EXPECT_LE(Graphemes::count(built->input), 6000);
        // With a set as argument, contains tests for a subset, so the whole cited range must be
        // present while support is left open.
        EXPECT_TRUE(built->allowedIDs.contains(ids(3, 16)));
    }

    // The cited range itself over the budget is refused.
    const SourceFixture longer(sameLengthTexts(18, 430));
    // The texts alone come to 14 × 430 = 6,020 characters, over the limit before any id or marker
    // is added. The cited range is never trimmed, so the only outcome is a refusal.
    const auto refused = input(longer, longer.window(QStringLiteral("W0001"), 3, 16), cards, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().reason, QStringLiteral("review-input-budget"));
}

TEST_F(PersonalFidelityInputTest, cardsCitingNoKnownUnitAreRefused)
{
    const SourceFixture source(sameLengthTexts(4, 10));
    const LongSessionAnalysisWindow window = source.window(QStringLiteral("W0001"), 1, 4);
    // A card must cite something, and every id must be known: S000099 causes a refusal even beside
    // the valid S000002.
    for (const QStringList& cited :
        { QStringList {}, QStringList { sourceID(2), QStringLiteral("S000099") } }) {
        const auto built = input(source, window, { personalCard(QStringLiteral("C1"), cited) }, false);
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error().reason, QStringLiteral("missing-review-evidence"));
    }
}

TEST(PersonalEvidence, aReviewAnswerIsAppliedWholeOrRefused)
{
    const SourceFixture source({ QStringLiteral("支撑"), QStringLiteral("核心一"), QStringLiteral("核心二"),
        QStringLiteral("外面") });
    const QSet<QString> allowed = ids(1, 3);
    const QSet<QString> core { sourceID(2), sourceID(3) };
    Candidate first = personalCard(QStringLiteral("C1"), { sourceID(2) });
    // A start position that matches no cited unit shows that it is computed again from the source,
    // even when the answer contains no revision.
    first.firstSourceStartChar = 999;
    const Candidate second = personalCard(QStringLiteral("C2"), { sourceID(3) });
    const Candidates batch { first, second };
    // The second card is never revised, so it should come back as it was apart from its start
    // position, which is filled in.
    Candidate secondPlaced = second;
    secondPlaced.firstSourceStartChar = source.byID.value(sourceID(3)).startChar;
    const QString both = QStringLiteral(R"("reviewedIDs":["C1","C2"])");
    // Builds a revision of C1. The extra text is pasted in directly after the details, so it has
    // to bring its own leading comma.
    const auto revision = [](const QString& title, const QString& details, const QString& extra = {}) {
        return QStringLiteral(R"({"candidateID":"C1","title":"%1","details":%2%3})")
            .arg(title, details, extra);
    };
    // The second detail repeats S000003. Without card-level ids, the card takes the union of its
    // details' ids in order of first use, so the result is S000002, S000003 without the repeat.
    const QString detail23 = QStringLiteral(
        R"([{"text":"改","sourceIDs":["S000002"]},{"text":"补","sourceIDs":["S000003","S000003"]}])");
    // An answer must list each card of the batch exactly once and hold a revision list, even an
    // empty one. Card-level ids are optional: when present they must be a list and hold the same
    // ids as the details, though their order may differ and is kept. Adding S000001 to the pair
    // from the details therefore breaks the union. The evidence rules for cards then apply to the
    // revised card as well, so it can't move onto support units alone.
    const struct {
        const char* name;
        QString answer;
        // A null reason marks an accepted answer. Only then are the expected title and ids of C1
        // below used.
        const char* reason;
        // Titles are compared after trimming, so the spaces around the new title disappear. The
        // limit of 500 characters is inclusive.
        QString title;
        QStringList sourceIDs;
    } rows[] = {
        { "no revisions", u"{"_qs + both + QStringLiteral(R"(,"revisions":[]})"), nullptr, first.title,
            { sourceID(2) } },
        { "a complete revision",
            u"{"_qs + both + u",\"revisions\":["_qs + revision(u" 新标题 "_qs, detail23) + u"]}"_qs, nullptr,
            u"新标题"_qs, { sourceID(2), sourceID(3) } },
        { "card-level ids in another order",
            u"{"_qs + both + u",\"revisions\":["_qs
                + revision(u"新"_qs, detail23, QStringLiteral(R"(,"sourceIDs":["S000003","S000002"])"))
                + u"]}"_qs,
            nullptr, u"新"_qs, { sourceID(3), sourceID(2) } },
        { "a 500-character title",
            u"{"_qs + both + u",\"revisions\":["_qs + revision(QString(500, u'题'), detail23) + u"]}"_qs,
            nullptr, QString(500, u'题'), { sourceID(2), sourceID(3) } },
        { "a 501-character title",
            u"{"_qs + both + u",\"revisions\":["_qs + revision(QString(501, u'题'), detail23) + u"]}"_qs,
            "invalid-review-revision", {}, {} },
        { "a card reviewed twice", QStringLiteral(R"({"reviewedIDs":["C1","C1","C2"],"revisions":[]})"),
            "review-coverage", {}, {} },
        { "a card left out", QStringLiteral(R"({"reviewedIDs":["C1"],"revisions":[]})"), "review-coverage",
            {}, {} },
        { "no revision list", u"{"_qs + both + u"}"_qs, "review-coverage", {}, {} },
        { "a card revised twice",
            u"{"_qs + both + u",\"revisions\":["_qs + revision(u"甲"_qs, detail23) + u","_qs
                + revision(u"乙"_qs, detail23) + u"]}"_qs,
            "invalid-review-revision", {}, {} },
        { "a revision of a card outside the batch",
            u"{"_qs + both
                + QStringLiteral(
                    R"(,"revisions":[{"candidateID":"C9","title":"x","details":[{"text":"t","sourceIDs":["S000002"]}]}]})"),
            "invalid-review-revision", {}, {} },
        { "a detail without ids",
            u"{"_qs + both + u",\"revisions\":["_qs
                + revision(u"甲"_qs, QStringLiteral(R"([{"text":"t","sourceIDs":[]}])")) + u"]}"_qs,
            "invalid-review-detail:C1", {}, {} },
        { "card-level ids that are not a list",
            u"{"_qs + both + u",\"revisions\":["_qs
                + revision(u"甲"_qs, detail23, u",\"sourceIDs\":\"S000002\""_qs) + u"]}"_qs,
            "invalid-review-parent-evidence:C1", {}, {} },
        { "an extra card-level id",
            u"{"_qs + both + u",\"revisions\":["_qs
                + revision(
                    u"甲"_qs, detail23, QStringLiteral(R"(,"sourceIDs":["S000002","S000003","S000001"])"))
                + u"]}"_qs,
            "review-evidence-union:C1", {}, {} },
        { "a revision onto support units",
            u"{"_qs + both + u",\"revisions\":["_qs
                + revision(u"甲"_qs, QStringLiteral(R"([{"text":"t","sourceIDs":["S000001"]}])")) + u"]}"_qs,
            "invalid-or-support-only-evidence:C1", {}, {} },
        { "a revision citing a unit the input lacked",
            u"{"_qs + both + u",\"revisions\":["_qs
                + revision(u"甲"_qs, QStringLiteral(R"([{"text":"t","sourceIDs":["S000002","S000004"]}])"))
                + u"]}"_qs,
            "invalid-or-support-only-evidence:C1", {}, {} },
        { "a fence tagged JSON", u"```JSON\n{"_qs + both + u",\"revisions\":[]}\n```"_qs, "invalid-json", {},
            {} },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // One bad revision refuses the whole answer. No partly revised batch is returned, so a
        // caller gets either every card or an error.
        const auto applied = PMA::applyPersonalFidelityReview(row.answer, batch, allowed, core, source.byID);
        if (row.reason) {
            ASSERT_FALSE(applied);
            EXPECT_EQ(applied.error().reason, QString::fromUtf8(row.reason));
            // A refused result holds no cards, so the checks below must not run for it.
            continue;
        }
        ASSERT_TRUE(applied) << applied.error().reason.toStdString();
        ASSERT_EQ(applied->size(), 2);
        EXPECT_EQ(applied->at(0).title, row.title);
        // The lists are compared in order: ids given at card level as S000003, S000002 must come
        // back that way and not sorted.
        EXPECT_EQ(applied->at(0).sourceIDs, row.sourceIDs);
        // Each accepted row keeps S000002 among C1's ids, and it is the earliest core unit cited,
        // so the start is the same whether or not the card was revised or its ids reordered.
        EXPECT_EQ(applied->at(0).firstSourceStartChar, source.byID.value(sourceID(2)).startChar);
        EXPECT_EQ(applied->at(1), secondPlaced);
    }
}

} // namespace
} // namespace velmora::test
