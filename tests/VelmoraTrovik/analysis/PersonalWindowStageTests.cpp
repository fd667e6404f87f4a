// The cloud extraction of one personal window and the fidelity review of
// its cards, through the real model call to a scripted pipeline.

#include "VelmoraTrovik/analysis/HostileAnswers.h"
#include "VelmoraTrovik/analysis/PersonalStageTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalEvidence.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalEvidenceCalls.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalExtraction.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalFidelityReview.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalSourceFrameStage.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalWindowExtraction.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraTrovik/sessions/analysis/PersonalEvidenceCache.h"
#include "VelmoraTrovik/sessions/analysis/PersonalExtractionDraft.h"

#include <QRegularExpression>

namespace velmora::test {
namespace {

using Analysis = LongSessionPostMeetingAnalysis;
using Candidates = QList<LongSessionMeetingCandidate>;
using Kind = StructureError::Kind;

// The script tells an extraction from a review by this id, so it must equal the id the stage
// sends. Otherwise extractions would get a review answer.
const QString kExtractMode = QStringLiteral("post_personal_extract_source_units_json_v10_fidelity_style");
const QString kReviewMode = QStringLiteral("post_personal_fidelity_review_json_v6_role_correction_style");

// Every card of a review input, listed as reviewed without revisions.
QString approvingReview(const QString& input)
{
    // Takes ids that end in `-C` and digits and are followed by a space and a bracket, as in
    // `[W0001-C0001] [`. A test card with another form of id would be missing from the approval.
    static const QRegularExpression line(
        QStringLiteral(R"(^\[([^\]]+-C\d+)\] \[)"), QRegularExpression::MultilineOption);
    QStringList ids;
    for (auto match = line.globalMatch(input); match.hasNext();)
        ids.append(u'"' + match.next().captured(1) + u'"');
    return QStringLiteral(R"({"reviewedIDs":[%1],"revisions":[]})").arg(ids.join(u','));
}

// The second item cites S000002 while its detail cites S000002 and S000003, which lets a test see
// how a card's sources are put together.
const QString kTwoCards = QStringLiteral(
    R"({"items":[{"type":"discussion","title":"周三发布第一版","details":[{"text":"先在内部试用","sourceIDs":["S000001"]}],"sourceIDs":["S000001"]},)"
    R"({"type":"discussion","title":"先修好登录","details":[{"text":"登录失败太多","sourceIDs":["S000002","S000003"]}],"sourceIDs":["S000002"]}]})");

class PersonalWindowStage : public PersonalStageTest {
protected:
    PersonalWindowStage() { answer(kTwoCards); }

    // The extraction answers `extraction`; reviews approve every card.
    void answer(const QString& extraction)
    {
        // Any mode other than extraction is treated as a review, and the review answer is built
        // from the input so that it names the cards really sent.
        pipeline->setScript([extraction](const QString& mode, const QString& input) -> Result<QString> {
            if (mode == kExtractMode)
                return extraction;
            return approvingReview(input);
        });
    }

    // Leaving out `raw` gives a null string, which stands for the fixture's own transcript. An
    // empty but non-null string would be passed on as it is.
    Result<Candidates> extract(LongSessionAnalysisRun& run, const QString& raw = QString())
    {
        const LongSessionAnalysisStageContext stageContext = context();
        return wait(PMA::extractAndReviewPersonalWindow(stages, window, source.byID,
            raw.isNull() ? source.raw : raw, QString(), profile, run, stageContext));
    }

    Result<Candidates> review(const Candidates& cards, LongSessionAnalysisRun& run)
    {
        const LongSessionAnalysisStageContext stageContext = context();
        return wait(PMA::reviewPersonalCandidates(
            stages, cards, window, source.byID, QString(), profile, run, stageContext));
    }

    std::optional<PersonalExtractionDraft> draft(const LongSessionAnalysisRun& run) const
    {
        return repository.loadArtifact<PersonalExtractionDraft>(
            run.id, PMA::personalExtractionDraftName(window.id));
    }

    // Rebuilds the input the stage is expected to send, from the same window, frame and budget of
    // 6000. The frame is read from the run, so a test must set it before calling this.
    QString extractionInput(const LongSessionAnalysisRun& run) const
    {
        const auto evidence = PMA::personalExtractionEvidence(
            window, source.byID, QString(), PMA::personalSourceFrameContext(run), 6000);
        EXPECT_TRUE(evidence);
        return evidence ? evidence->input : QString();
    }

    // The window's core is the first three units. S000004 exists in the transcript but lies
    // outside the core, which makes it a real id that cards may not cite. `source` must stay
    // declared above `window`, which is initialised from it.
    SourceFixture source { { QStringLiteral("周三先发布第一版给内部"), QStringLiteral("登录失败的人太多了"),
        QStringLiteral("所以先修登录"), QStringLiteral("下一段才谈预算") } };
    LongSessionAnalysisWindow window = source.window(QStringLiteral("W0001"), 1, 3);
};

// Runs the whole path once: extraction, the stored draft, then the review and its stored answer.
TEST_F(PersonalWindowStage, aWindowIsExtractedKeptAsADraftAndReviewed)
{
    LongSessionAnalysisRun run = storedRun();
    run.personalSourceFrame = PersonalSourceFrame { PersonalSourceFrame::Kind::owner, { sourceID(1) } };
    const Result<Candidates> cards = extract(run);
    ASSERT_TRUE(cards) << cards.error().message(AppLanguage::en).toStdString();
    ASSERT_EQ(cards->size(), 2);
    EXPECT_EQ(cards->at(0).id, QStringLiteral("W0001-C0001"));
    // The card's sources join those of the item and its details: the item names S000002, and the
    // detail adds S000003.
    EXPECT_EQ(cards->at(1).sourceIDs, (QStringList { sourceID(2), sourceID(3) }));
    // The start position comes from the first cited unit, not from the start of the window.
    EXPECT_EQ(cards->at(1).firstSourceStartChar, source.byID.value(sourceID(2)).startChar);

    const QString input = extractionInput(run);
    EXPECT_TRUE(input.startsWith(QStringLiteral("[PERSONAL_SOURCE_FRAME]\n")));
    ASSERT_EQ(pipeline->modeIDs(), (QStringList { kExtractMode, kReviewMode }));
    const ScriptedStructurePipeline::Call extraction = pipeline->calls().front();
    EXPECT_EQ(extraction.input, input);
    // The mode's character limit follows the actual input with 128 to spare, so the input fits
    // whatever its size.
    EXPECT_EQ(extraction.mode.maxTranscriptCharsOverride, Graphemes::count(input) + 128);
    EXPECT_TRUE(extraction.mode.systemPrompt.contains(PMA::sourceFrameParagraph(run.personalSourceFrame)));

    const std::optional<PersonalExtractionDraft> kept = draft(run);
    ASSERT_TRUE(kept);
    // The identity ties the draft to the run, the prompt version and the exact input. A change to
    // the input gives a different identity.
    EXPECT_EQ(kept->identity, PMA::personalCallIdentity(run, PMA::kPersonalExtractionPromptVersion, input));
    EXPECT_EQ(kept->payloadSHA, Analysis::stablePersonalDigest(kept->candidates));
    // The draft equals the final cards here because the scripted review approves them unchanged.
    EXPECT_EQ(kept->candidates, *cards);
    const auto reviewAnswer = repository.loadArtifact<velmora::PersonalEvidenceCache>(
        run.id, u"personal-fidelity-W0001-B1.json"_qs);
    ASSERT_TRUE(reviewAnswer);
    EXPECT_TRUE(reviewAnswer->output);
}

TEST_F(PersonalWindowStage, anUnchangedWindowIsReviewedAgainFromItsDraftWithoutACall)
{
    LongSessionAnalysisRun run = storedRun();
    const Result<Candidates> first = extract(run);
    ASSERT_TRUE(first);
    pipeline->clearCalls();
    nextExecution(run);
    const Result<Candidates> again = extract(run);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
    // Neither stage calls the model again: the cards come from the draft and the approval from the
    // stored review answer.
    EXPECT_TRUE(pipeline->calls().empty());

    // A damaged payload digest is not trusted: a fresh extraction replaces it.
    PersonalExtractionDraft damaged = *draft(run);
    // Just the digest is changed. The identity and the cards still match, so the digest check
    // alone must reject the draft.
    damaged.payloadSHA = QString(64, u'0');
    ASSERT_TRUE(repository.saveArtifact(damaged, run.id, PMA::personalExtractionDraftName(window.id)));
    nextExecution(run);
    ASSERT_TRUE(extract(run));
    // The new extraction yields the same cards, so the review input is unchanged and its stored
    // answer still serves. That is why one call is made and not two.
    EXPECT_EQ(pipeline->modeIDs(), QStringList { kExtractMode });
    EXPECT_EQ(draft(run)->payloadSHA, Analysis::stablePersonalDigest(first.value()));
}

TEST_F(PersonalWindowStage, aReusedDraftThatFailsTheEvidenceRulesFailsWithoutACall)
{
    LongSessionAnalysisRun run = storedRun();
    const Candidates outside { personalCard(QStringLiteral("W0001-C0001"), { sourceID(4) }) };
    // The identity and the digest are both correct for this draft, so it passes the reuse checks.
    // The failure comes from its card, which cites S000004 outside the core.
    const PersonalExtractionDraft stale { PMA::personalCallIdentity(run,
                                              PMA::kPersonalExtractionPromptVersion, extractionInput(run)),
        Analysis::stablePersonalDigest(outside), outside };
    ASSERT_TRUE(repository.saveArtifact(stale, run.id, PMA::personalExtractionDraftName(window.id)));
    const Result<Candidates> cards = extract(run);
    ASSERT_FALSE(cards);
    EXPECT_EQ(fidelityReason(cards.error()), QStringLiteral("invalid-or-support-only-evidence:W0001-C0001"));
    // A draft that breaks the evidence rules is an error in itself and does not start a new
    // extraction.
    EXPECT_TRUE(pipeline->calls().empty());
}

TEST_F(PersonalWindowStage, anExtractionAnswerIsTakenOnlyWhole)
{
    // The placeholders are the title, the ids cited by the detail and the ids cited by the item,
    // so a row can put a wrong id in either place.
    const QString item
        = QStringLiteral(R"({"title":"%1","details":[{"text":"说明","sourceIDs":[%2]}],"sourceIDs":[%3]})");
    const auto items = [&](const QString& title, const QString& detailIDs, const QString& itemIDs) {
        return QStringLiteral(R"({"items":[)") + item.arg(title, detailIDs, itemIDs) + u"]}"_qs;
    };
    // An empty array is accepted with or without a declaration of no content. A missing list, or
    // one that is not an array, is accepted when that declaration is there and otherwise fails as
    // `missing-items`. One bad id, title or item refuses the whole answer.
    const struct {
        const char* name;
        QString answer;
        const char* reason; // none: an empty result
    } rows[] = {
        { "an empty list that declares no content", QStringLiteral(R"({"items":[],"no_valid_content":true})"),
            nullptr },
        { "no list, declaring no content", QStringLiteral(R"({"noValidContent":true})"), nullptr },
        { "an empty list", QStringLiteral(R"({"items":[]})"), nullptr },
        { "no list", QStringLiteral(R"({"title":"x"})"), "missing-items" },
        { "a list that is a string", QStringLiteral(R"({"items":"none"})"), "missing-items" },
        { "a string list declaring no content", QStringLiteral(R"({"items":"none","no_valid_content":true})"),
            nullptr },
        { "a detail citing a unit outside the core",
            items(u"标题"_qs, u"\"S000001\",\"S000004\""_qs, u"\"S000001\""_qs),
            "unprovided-extraction-evidence" },
        { "an item citing a unit outside the core", items(u"标题"_qs, u"\"S000001\""_qs, u"\"S000004\""_qs),
            "unprovided-extraction-evidence" },
        { "an invented id", items(u"标题"_qs, u"\"S000001\""_qs, u"\"S999999\""_qs),
            "unprovided-extraction-evidence" },
        { "a 501-character title", items(QString(501, u'题'), u"\"S000001\""_qs, u"\"S000001\""_qs),
            "incomplete-extraction-items" },
        { "an item without details", QStringLiteral(R"({"items":[{"title":"空","sourceIDs":["S000001"]}]})"),
            "incomplete-extraction-items" },
        { "a fence tagged JSON", u"```JSON\n"_qs + kTwoCards + u"\n```"_qs, "invalid-json" },
    };
    // The last row holds the same cards that other tests accept, so its failure comes from the
    // fence around them and not from the content.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        pipeline->clearCalls();
        answer(row.answer);
        LongSessionAnalysisRun run = storedRun();
        const Result<Candidates> cards = extract(run);
        if (!row.reason) {
            ASSERT_TRUE(cards) << cards.error().message(AppLanguage::en).toStdString();
            EXPECT_TRUE(cards->isEmpty());
            // An empty result is still stored as a draft, which tells a window with no content
            // from one that was not extracted.
            ASSERT_TRUE(draft(run));
            EXPECT_TRUE(draft(run)->candidates.isEmpty());
            // With no cards there is nothing to review, so the extraction is the single call.
            EXPECT_EQ(pipeline->modeIDs(), QStringList { kExtractMode });
            continue;
        }
        ASSERT_FALSE(cards);
        EXPECT_EQ(fidelityReason(cards.error()), QString::fromLatin1(row.reason));
        // A refused answer leaves no draft behind, so a later execution cannot pick up part of it.
        EXPECT_FALSE(draft(run));
    }
}

// The window and its units stay as they are and just the raw transcript differs. The cards get
// through extraction and fail when their sources are looked up in the text.
TEST_F(PersonalWindowStage, reviewedCardsMustStandInTheTranscript)
{
    LongSessionAnalysisRun run = storedRun();
    const Result<Candidates> cards = extract(run, QStringLiteral("完全不同的一段文字"));
    ASSERT_FALSE(cards);
    EXPECT_EQ(fidelityReason(cards.error()), QStringLiteral("reviewed-source-materialization"));
}

// Some of these answers may parse, so both outcomes are allowed. A failure must carry a fidelity
// reason and leave no draft, while a success must have a draft and cite nothing outside the core.
TEST_F(PersonalWindowStage, hostileExtractionAnswersNeverLeaveAnInventedId)
{
    for (const HostileAnswer& hostile : hostileAnswers()) {
        SCOPED_TRACE(hostile.name);
        answer(hostile.text);
        LongSessionAnalysisRun run = storedRun();
        const Result<Candidates> cards = extract(run);
        const QSet<QString> core(window.coreSourceIDs.begin(), window.coreSourceIDs.end());
        const std::optional<PersonalExtractionDraft> kept = draft(run);
        if (!cards) {
            EXPECT_TRUE(fidelityReason(cards.error()))
                << cards.error().message(AppLanguage::en).toStdString();
            EXPECT_FALSE(kept);
            continue;
        }
        ASSERT_TRUE(kept);
        // `contains` with a set as its argument is a subset test: every id the card cites must be
        // in the core.
        for (const LongSessionMeetingCandidate& card : *cards)
            EXPECT_TRUE(core.contains(QSet<QString>(card.sourceIDs.begin(), card.sourceIDs.end())));
    }
}

TEST_F(PersonalWindowStage, cardsAreReviewedInBatchesThatFitTheBudget)
{
    // The texts are long enough that two cited units fit in 6000 characters and three do not. The
    // window is rebuilt right after, because the old one describes the old source, and its core
    // now takes in S000004.
    source = SourceFixture(sameLengthTexts(4, 2500));
    window = source.window(QStringLiteral("W0001"), 1, 4);
    const Candidates cards { personalCard(QStringLiteral("W0001-C0001"), { sourceID(1) }),
        personalCard(QStringLiteral("W0001-C0002"), { sourceID(2) }),
        personalCard(QStringLiteral("W0001-C0003"), { sourceID(4) }) };
    LongSessionAnalysisRun run = storedRun();
    const Result<Candidates> reviewed = review(cards, run);
    ASSERT_TRUE(reviewed) << reviewed.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(reviewed->size(), 3);
    // Cards are packed in order. The first two share a batch, and the third would exceed the limit
    // and starts the next one.
    ASSERT_EQ(pipeline->modeIDs(), (QStringList { kReviewMode, kReviewMode }));
    EXPECT_TRUE(pipeline->calls().at(0).input.contains(u"[W0001-C0002]"_qs));
    EXPECT_FALSE(pipeline->calls().at(0).input.contains(u"[W0001-C0003]"_qs));
    EXPECT_TRUE(pipeline->calls().at(1).input.contains(u"[W0001-C0003]"_qs));
    for (const ScriptedStructurePipeline::Call& call : pipeline->calls())
        EXPECT_LE(Graphemes::count(call.input), 6000);
    EXPECT_TRUE(repository.holdsArtifact(run.id, u"personal-fidelity-W0001-B1.json"_qs));
    EXPECT_TRUE(repository.holdsArtifact(run.id, u"personal-fidelity-W0001-B2.json"_qs));

    // One card whose cited range alone is over the budget.
    pipeline->clearCalls();
    // The card cites the first and the last unit, and the range between them counts too. The two
    // cited texts come to about 5000 characters and would fit, but all four come to about 10000.
    // One card cannot be split over batches, so it is refused before any call.
    const Result<Candidates> refused
        = review({ personalCard(QStringLiteral("W0001-C0009"), { sourceID(1), sourceID(4) }) }, run);
    ASSERT_FALSE(refused);
    EXPECT_EQ(fidelityReason(refused.error()), QStringLiteral("review-input-budget"));
    EXPECT_TRUE(pipeline->calls().empty());
    // An empty list succeeds at once and needs no call either.
    EXPECT_EQ(review({}, run), Result<Candidates>(Candidates {}));
    EXPECT_TRUE(pipeline->calls().empty());
}

// Calls the review directly, so the script can give the same revision for any mode.
TEST_F(PersonalWindowStage, aRevisionIsAppliedKeptAndReusedByTheNextExecution)
{
    pipeline->setScript([](const QString&, const QString&) -> Result<QString> {
        return QStringLiteral(
            R"({"reviewedIDs":["W0001-C0001"],"revisions":[{"candidateID":"W0001-C0001","title":"改过的标题","details":[{"text":"改过","sourceIDs":["S000001","S000002"]}]}]})");
    });
    const Candidates cards { personalCard(QStringLiteral("W0001-C0001"), { sourceID(1) }) };
    LongSessionAnalysisRun run = storedRun();
    const Result<Candidates> reviewed = review(cards, run);
    ASSERT_TRUE(reviewed);
    EXPECT_EQ(reviewed->front().title, QStringLiteral("改过的标题"));
    // The revision names no sources for the card itself. They are taken from its new details, so a
    // card that cited S000001 now cites S000002 as well.
    EXPECT_EQ(reviewed->front().sourceIDs, (QStringList { sourceID(1), sourceID(2) }));
    pipeline->clearCalls();
    nextExecution(run);
    // The stored review answer is applied again to the original cards and has to give the same
    // revised card.
    EXPECT_EQ(review(cards, run), reviewed);
    EXPECT_TRUE(pipeline->calls().empty());
}

// A truncated or malformed answer becomes a fidelity error with a reason of its own. A superseded
// call keeps its original error, so callers can still tell it from a bad answer.
TEST_F(PersonalWindowStage, aFailedReviewCallIsNamedByWhatWentWrong)
{
    const struct {
        const char* name;
        Error error;
        std::optional<QString> reason;
        std::optional<Kind> kind;
    } rows[] = {
        { "a truncated answer", Error(StructureError::of(Kind::outputTruncated)),
            u"review-output-truncated"_qs, std::nullopt },
        { "a malformed answer", Error(StructureError::of(Kind::malformedResponse)),
            u"review-malformed-response"_qs, std::nullopt },
        { "a superseded call", Error(StructureError::of(Kind::superseded)), std::nullopt, Kind::superseded },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Error error = row.error;
        pipeline->setScript(
            [error](const QString&, const QString&) -> Result<QString> { return std::unexpected(error); });
        LongSessionAnalysisRun run = storedRun();
        const Result<Candidates> reviewed
            = review({ personalCard(QStringLiteral("W0001-C0001"), { sourceID(1) }) }, run);
        ASSERT_FALSE(reviewed);
        // Both values are compared in each row, and the one left empty must be absent. An error
        // that carried both a reason and a kind would fail here.
        EXPECT_EQ(fidelityReason(reviewed.error()), row.reason);
        EXPECT_EQ(structureKindOf(reviewed.error()), row.kind);
    }
}

// A bad review answer must fail the review and not let the cards through unreviewed, and it must
// not block the next attempt.
TEST_F(PersonalWindowStage, hostileReviewAnswersFailAndAreRetriedByTheNextExecution)
{
    const Candidates cards { personalCard(QStringLiteral("W0001-C0001"), { sourceID(1) }) };
    for (const HostileAnswer& hostile : hostileAnswers()) {
        SCOPED_TRACE(hostile.name);
        const QString text = hostile.text;
        pipeline->setScript([text](const QString&, const QString&) -> Result<QString> { return text; });
        LongSessionAnalysisRun run = storedRun();
        const Result<Candidates> reviewed = review(cards, run);
        ASSERT_FALSE(reviewed);
        EXPECT_TRUE(fidelityReason(reviewed.error()));
        const auto kept = repository.loadArtifact<velmora::PersonalEvidenceCache>(
            run.id, u"personal-fidelity-W0001-B1.json"_qs);
        ASSERT_TRUE(kept);
        // The call's record is there but has no output, so the next execution has nothing to
        // reuse.
        EXPECT_FALSE(kept->output);

        // Puts the approving review back. The extraction text passed here is not used, because
        // just the review runs.
        answer(kTwoCards);
        pipeline->clearCalls();
        nextExecution(run);
        ASSERT_TRUE(review(cards, run));
        // Exactly one new review call shows that the refused answer was neither reused nor asked
        // for twice.
        EXPECT_EQ(pipeline->modeIDs(), QStringList { kReviewMode });
    }
}

} // namespace
} // namespace velmora::test
