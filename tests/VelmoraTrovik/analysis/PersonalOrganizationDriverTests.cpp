// The personal organisation driver over the real model call to a scripted
// pipeline: batches within the budget, read-only points, the checkpoint,
// repairs and their limits.

#include "VelmoraTrovik/analysis/HostileAnswers.h"
#include "VelmoraTrovik/analysis/PersonalStageTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/PersonalOrganizationCheckpoint.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalOrganization.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalOrganizationDriver.h"

#include "VelmoraBase/text/Graphemes.h"

#include <QRegularExpression>

namespace velmora::test {
namespace {

using Cards = QList<LongSessionMeetingCandidate>;
using Checkpoint = PersonalOrganizationCheckpoint;
using Kind = StructureError::Kind;

// The batch's cards of a request, in order.
QStringList requestedIDs(const QString& input)
{
    // Just the text between the two markers is searched, so cards shown elsewhere in the request
    // are not taken for cards of the batch. Without the opening marker the section is empty and no
    // ids are found.
    const QString block = input.section(u"[PERSONAL_STRUCTURE_CANDIDATES]\n"_qs, 1)
                              .section(u"\n[END_PERSONAL_STRUCTURE_CANDIDATES]"_qs, 0, 0);
    // The pattern is static so that it is compiled once. The multiline option lets the caret match
    // at each line start; without it the first card alone would be found.
    static const QRegularExpression line(
        QStringLiteral(R"(^\[([^\]]+)\] )"), QRegularExpression::MultilineOption);
    QStringList ids;
    for (auto match = line.globalMatch(block); match.hasNext();)
        ids.append(match.next().captured(1));
    return ids;
}

// Every requested card a point of one primary topic.
QString oneTopic(const QString& input, const QString& title = QStringLiteral("登录与发布"))
{
    // Each requested card appears exactly once, which is what the driver demands of a complete
    // answer. The title goes in unescaped, so a caller must not pass quotes or backslashes.
    QStringList members;
    for (const QString& id : requestedIDs(input))
        members.append(QStringLiteral(R"({"candidateID":"%1","role":"point"})").arg(id));
    return QStringLiteral(R"({"topics":[{"id":"T1","title":"%1","isPrimary":true,"items":[%2]}]})")
        .arg(title, members.join(u','));
}

// A card whose length is steered by its title alone: the details are removed, and each repeated
// character counts as one grapheme. Adding one to titleLength therefore adds one to the request.
LongSessionMeetingCandidate sized(const QString& id, int titleLength)
{
    LongSessionMeetingCandidate card = personalCard(id, { QStringLiteral("S000001") });
    card.details.clear();
    card.title = QString(titleLength, u'题');
    return card;
}

// Runs the driver with the model scripted and the repository real enough to reload what was
// stored. The call step is wrapped to note each unit id before passing the request on, so tests
// can tell a first call from a repair. Until a test sets another script, each request gets a
// complete one-topic answer.
class PersonalOrganizationDriver : public PersonalStageTest {
protected:
    PersonalOrganizationDriver()
    {
        // The original step is copied before it is replaced; the wrapper would otherwise end up
        // calling itself.
        const auto call = stages.performCall;
        stages.performCall
            = [this, call](LongSessionPostMeetingAnalysisStages::CallRequest request,
                  LongSessionAnalysisRun& run, const LongSessionAnalysisStageContext& context) {
                  // The id has to be read before the request is moved into the inner call on the
                  // next line.
                  unitIDs.append(request.unitID);
                  return call(std::move(request), run, context);
              };
        answerWith([](const QString& input) -> Result<QString> { return oneTopic(input); });
    }

    void answerWith(std::function<Result<QString>(const QString&)> answer)
    {
        // The script ignores the system prompt and answers from the input alone. It holds its own
        // copy of the function, which therefore outlives this call.
        pipeline->setScript([answer](const QString&, const QString& input) { return answer(input); });
    }

    Result<Cards> organize(const Cards& cards, LongSessionAnalysisRun& run)
    {
        // The run is passed by reference because the driver writes the checkpoint identity into
        // it. The profile is read anew at each call, so a test can change the limit between two
        // runs. The context is a named local so that it lives until the wait is over.
        const LongSessionAnalysisStageContext stageContext = context();
        return wait(PMA::organizePersonalCandidates(stages, cards, QString(), profile, run, stageContext));
    }

    std::optional<Checkpoint> checkpoint(const LongSessionAnalysisRun& run) const
    {
        // Loaded from the repository each time, so the tests see what was stored and not a copy
        // held by the driver.
        return repository.loadArtifact<Checkpoint>(run.id, PMA::kOrganizationCheckpointName);
    }

    // The length of a one-card request whose title has `titleLength` characters.
    static qint64 requestOf(int titleLength)
    {
        // Uses the same input builder and the same grapheme count as the budget, so the sizes in
        // the tests are real request lengths.
        return Graphemes::count(
            PMA::personalOrganizationInput({ sized(u"X1"_qs, titleLength) }, {}, {}, QString()));
    }

    // Clearing the pipeline's calls does not clear this list; a test that wants later ids alone
    // has to empty it itself.
    QStringList unitIDs;
};

TEST_F(PersonalOrganizationDriver, anEmptyListKeepsItsCheckpointWithoutACall)
{
    LongSessionAnalysisRun run = storedRun();
    const Result<Cards> result = organize({}, run);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isEmpty());
    EXPECT_TRUE(pipeline->calls().empty());
    // Even with nothing to organise, the stage leaves a checkpoint and a candidate list behind, so
    // a later run can tell a finished empty stage from one that never ran.
    ASSERT_TRUE(checkpoint(run));
    EXPECT_TRUE(checkpoint(run)->batches.isEmpty());
    EXPECT_EQ(checkpoint(run)->executionID, *run.personalExecutionID);
    EXPECT_TRUE(repository.loadArtifact<Cards>(run.id, PMA::kOrganizationCandidatesName));
    // The identity must match in the run held in memory and in the stored copy, since either may
    // be used to resume.
    EXPECT_EQ(run.personalOrganizationCheckpointIdentity, checkpoint(run)->identity);
    EXPECT_EQ(kept(run.id).personalOrganizationCheckpointIdentity, checkpoint(run)->identity);
}

TEST_F(PersonalOrganizationDriver, batchesKeepToTheBudgetAndTheCap)
{
    // The fixed part of a request, measured with an empty title. A first card meant to give 4500
    // characters gets a title of 4500 less this amount.
    const qint64 overhead = requestOf(0);
    // The size a second card of `titleLength` adds to a request.
    const qint64 perCard = Graphemes::count(PMA::personalOrganizationInput(
                               { sized(u"X1"_qs, 10), sized(u"X2"_qs, 10) }, {}, {}, QString()))
        - requestOf(10);
    // A first card is measured against one bound and a joined batch against another: at L 5500 a
    // lone card may reach 4500, but two cards together just 4125. At 4126 the second card opens a
    // new batch, while a lone card at 4501 is refused. At L 2200 both bounds are 1200.
    const struct {
        const char* name;
        qint64 limit;
        qint64 first; // request size of the first card alone
        std::optional<qint64> both; // request size with the second card
        int batches; // 0: refused
    } rows[] = {
        { "L 5500: a first card at B", 5500, 4500, std::nullopt, 1 },
        { "L 5500: a first card over B", 5500, 4501, std::nullopt, 0 },
        { "L 5500: two cards at the cap", 5500, 2000, 4125, 1 },
        { "L 5500: two cards over the cap", 5500, 2000, 4126, 2 },
        { "L 2200: a first card at 1,200", 2200, 1200, std::nullopt, 1 },
        { "L 2200: a first card over 1,200", 2200, 1201, std::nullopt, 0 },
        { "L 2200: two cards at 1,200", 2200, 600, 1200, 1 },
        { "L 2200: two cards over 1,200", 2200, 600, 1201, 2 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        pipeline->clearCalls();
        profile.mergeInputCharacterLimit = row.limit;
        // perCard was measured with a ten-character second title and so already includes those
        // ten, which is why they are added back. For 2000 and 4125 the second title gets 2125 -
        // perCard + 10 characters.
        Cards cards { sized(u"X1"_qs, int(row.first - overhead)) };
        if (row.both)
            cards.append(sized(u"X2"_qs, int(*row.both - row.first - perCard + 10)));
        // Checks the sizing itself, so that a change to the prompt text shows up here and not as a
        // puzzling batch count.
        ASSERT_EQ(requestOf(int(row.first - overhead)), row.first);
        LongSessionAnalysisRun run = storedRun();
        const Result<Cards> result = organize(cards, run);
        // A card too large for any batch is refused before the model is asked. The checkpoint is
        // stored all the same, with no batches in it.
        if (row.batches == 0) {
            ASSERT_FALSE(result);
            EXPECT_EQ(structureKindOf(result.error()), Kind::inputTruncated);
            EXPECT_TRUE(pipeline->calls().empty());
            EXPECT_TRUE(checkpoint(run)->batches.isEmpty());
            continue;
        }
        ASSERT_TRUE(result) << result.error().message(AppLanguage::en).toStdString();
        EXPECT_EQ(checkpoint(run)->batches.size(), row.batches);
        if (row.both && row.batches == 1) {
            EXPECT_EQ(Graphemes::count(checkpoint(run)->batches.front().input), *row.both);
        }
    }
}

TEST_F(PersonalOrganizationDriver, laterBatchesSeeTheNewestPointOfEachTopicFirst)
{
    profile.mergeInputCharacterLimit = 5500;
    // BIG is too long to join the five small cards, so it falls into a second batch. That batch is
    // the one that gets earlier points as read-only context.
    Cards cards { sized(u"A1"_qs, 20), sized(u"A2"_qs, 20), sized(u"B1"_qs, 20), sized(u"R1"_qs, 20),
        sized(u"A3"_qs, 20), sized(u"BIG"_qs, 3950) };
    // Which batch is being asked is recognised by BIG. Its answer puts BIG under TA but relates it
    // to B1, a point the first batch placed under TB.
    answerWith([](const QString& input) -> Result<QString> {
        if (requestedIDs(input).contains(u"BIG"_qs))
            return QStringLiteral(
                R"({"topics":[{"id":"TA","title":"甲","isPrimary":true,"items":[{"candidateID":"BIG","role":"example","relatedPointID":"B1","relation":"illustrates"}]}]})");
        return QStringLiteral(
            R"({"topics":[{"id":"TA","title":"甲","isPrimary":true,"items":[{"candidateID":"A1","role":"point"},{"candidateID":"A2","role":"point"},{"candidateID":"A3","role":"point"},{"candidateID":"R1","role":"reason"}]},{"id":"TB","title":"乙","isPrimary":false,"items":[{"candidateID":"B1","role":"point"}]}]})");
    });
    LongSessionAnalysisRun run = storedRun();
    const Result<Cards> result = organize(cards, run);
    ASSERT_TRUE(result) << result.error().message(AppLanguage::en).toStdString();
    ASSERT_EQ(checkpoint(run)->batches.size(), 2);
    // The newest point of each topic comes first, A3 for TA and B1 for TB, then the remaining ones
    // from new to old, A2 and A1. R1 is missing because it was placed as a reason, not a point.
    EXPECT_EQ(
        checkpoint(run)->batches.at(1).relatedIDs, (QStringList { u"A3"_qs, u"B1"_qs, u"A2"_qs, u"A1"_qs }));
    EXPECT_EQ(unitIDs, (QStringList { u"personal-organization-1"_qs, u"personal-organization-2"_qs }));
    const auto big
        = std::find_if(result->begin(), result->end(), [](const auto& card) { return card.id == u"BIG"_qs; });
    ASSERT_NE(big, result->end());
    // The answer named just the related point; the topic is filled in from where that point was
    // placed, which here differs from BIG's own topic.
    EXPECT_EQ(big->personalPlacement->relatedTopicID, u"TB"_qs);

    // Replayed by the next execution without a call.
    pipeline->clearCalls();
    nextExecution(run);
    EXPECT_EQ(organize(cards, run), result);
    EXPECT_TRUE(pipeline->calls().empty());

    // A stored later batch that no longer matches is planned and asked again.
    Checkpoint stale = *checkpoint(run);
    // The first batch still matches and is reused, so repairing the second costs one call.
    stale.batches[1].input += u"x"_qs;
    ASSERT_TRUE(repository.saveArtifact(stale, run.id, PMA::kOrganizationCheckpointName));
    EXPECT_EQ(organize(cards, run), result);
    EXPECT_EQ(pipeline->calls().size(), 1u);

    // A stale first batch goes with every later one.
    pipeline->clearCalls();
    // Reloaded because the run above has written a new checkpoint. A later batch was built on the
    // points of the first, so once the first is invalid both are asked again: two calls.
    stale = *checkpoint(run);
    stale.batches[0].inputHash = QString(64, u'0');
    ASSERT_TRUE(repository.saveArtifact(stale, run.id, PMA::kOrganizationCheckpointName));
    EXPECT_EQ(organize(cards, run), result);
    EXPECT_EQ(pipeline->calls().size(), 2u);

    // Other cards replace the checkpoint: nothing earlier is reused.
    pipeline->clearCalls();
    // One more character in one title is enough to make the stored batches unusable, although the
    // ids and the batch layout stay the same.
    cards[0].title = QString(21, u'题');
    ASSERT_TRUE(organize(cards, run));
    EXPECT_EQ(pipeline->calls().size(), 2u);
}

TEST_F(PersonalOrganizationDriver, aCancelledCallBlocksTheBatchUntilANewExecution)
{
    const Cards cards { sized(u"X1"_qs, 10), sized(u"X2"_qs, 10) };
    // The cancelled call is recorded on the batch as a "request" failure, and that record is what
    // blocks the next attempt.
    answerWith([](const QString&) -> Result<QString> { return std::unexpected(Error::cancelled()); });
    LongSessionAnalysisRun run = storedRun();
    ASSERT_FALSE(organize(cards, run));
    EXPECT_EQ(checkpoint(run)->batches.front().failureCategory, u"request"_qs);

    // Within the same execution the batch is not retried: the error names the recorded category
    // and the number of calls stays at one.
    const Result<Cards> blocked = organize(cards, run);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().as<PMA::PersonalOrganizationValidationError>()->reason,
        u"continuation-required:request"_qs);
    EXPECT_EQ(pipeline->calls().size(), 1u);

    unitIDs.clear();
    answerWith([](const QString& input) -> Result<QString> { return oneTopic(input); });
    // A new execution lifts the block. The batch is then asked under its plain unit id, not as a
    // repair, since no answer was ever rejected.
    nextExecution(run);
    ASSERT_TRUE(organize(cards, run));
    EXPECT_EQ(unitIDs, QStringList { u"personal-organization-1"_qs });
}

TEST_F(PersonalOrganizationDriver, aRejectedAnswerGetsOneRepairWithItsReason)
{
    const Cards cards { sized(u"X1"_qs, 10), sized(u"X2"_qs, 10) };
    int calls = 0;
    // The first answer places X1 and leaves out X2, which gives the reason "missing=X2". The
    // repair request is the original input with a block appended, and the second answer is built
    // from the part before that block.
    answerWith([&calls](const QString& input) -> Result<QString> {
        if (++calls == 1)
            return QStringLiteral(
                R"({"topics":[{"id":"T1","title":"半","isPrimary":true,"items":[{"candidateID":"X1","role":"point"}]}]})");
        return oneTopic(input.section(u"\n[ORGANIZATION_REPAIR]"_qs, 0, 0));
    });
    LongSessionAnalysisRun run = storedRun();
    ASSERT_TRUE(organize(cards, run));
    EXPECT_EQ(unitIDs, (QStringList { u"personal-organization-1"_qs, u"personal-organization-1-repair"_qs }));
    // The previous assignments are a JSON text stored as a string inside JSON, hence the doubled
    // escaping. The exact comparison also fixes the order of the keys and the escaped slash in the
    // instruction.
    const QString repair = pipeline->calls().at(1).input;
    EXPECT_TRUE(repair.endsWith(
        u"\n[ORGANIZATION_REPAIR]\n{\"error\":\"missing=X2\",\"instruction\":\"Recheck ALL supplied cards "
        u"and their actual "
        "topics\\/relationships. Return the whole batch exactly once per ID; leave read-only cards "
        "unchanged.\","
        "\"previousAssignments\":\"[{\\\"cards\\\":[\\\"X1\\\"],\\\"title\\\":\\\"半\\\",\\\"topic\\\":\\\"T1\\\"}]\"}"_qs))
        << repair.toStdString();
    EXPECT_EQ(checkpoint(run)->repairCalls, 1);
    EXPECT_EQ(checkpoint(run)->cumulativeRepairCalls, 1);

    // A second rejection of the same batch ends with the repair limit.
    answerWith([](const QString&) -> Result<QString> { return u"{\"topics\":[]}"_qs; });
    // A fresh run starts without the finished batch of the first one. An empty topic list misses
    // both cards, first in the answer and again in its repair, so the final reason carries the
    // last rejection behind "repair-limit:".
    LongSessionAnalysisRun again = storedRun();
    const Result<Cards> limited = organize(cards, again);
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error().as<PMA::PersonalOrganizationValidationError>()->reason,
        u"repair-limit:missing=X1,X2"_qs);
    EXPECT_FALSE(checkpoint(again)->batches.front().output);
}

TEST_F(PersonalOrganizationDriver, repairsStopAtTheirLimitsAndBudget)
{
    const Cards cards { sized(u"X1"_qs, 10) };
    // A first call whose result was never recorded.
    LongSessionAnalysisRun run = storedRun();
    ASSERT_TRUE(organize(cards, run));
    // A finished checkpoint is taken and its output removed, which imitates a run that stopped
    // after the call was started but before its result was saved.
    Checkpoint open = *checkpoint(run);
    open.batches[0].output.reset();
    ASSERT_TRUE(repository.saveArtifact(open, run.id, PMA::kOrganizationCheckpointName));
    pipeline->clearCalls();
    answerWith([](const QString& input) -> Result<QString> {
        return oneTopic(input.section(u"\n[ORGANIZATION_REPAIR]"_qs, 0, 0));
    });
    // The stored answer is gone, the attempt flag stays: the call is repaired.
    Checkpoint interrupted = open;
    ASSERT_TRUE(repository.saveArtifact(interrupted, run.id, PMA::kOrganizationCheckpointName));
    ASSERT_TRUE(organize(cards, run));
    ASSERT_EQ(pipeline->calls().size(), 1u);
    // With no answer to criticise, the repair gives the interruption itself as the error.
    EXPECT_TRUE(pipeline->calls().front().input.contains(u"{\"error\":\"interrupted-response\""_qs));

    // The fourth repair of an execution is refused.
    Checkpoint spent = open;
    // Built from the open checkpoint, not from the one just repaired, so the batch still needs a
    // repair. Three are already spent, and the driver refuses without asking for a fourth.
    spent.repairCalls = 3;
    ASSERT_TRUE(repository.saveArtifact(spent, run.id, PMA::kOrganizationCheckpointName));
    const Result<Cards> refused = organize(cards, run);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().as<PMA::PersonalOrganizationValidationError>()->reason,
        u"repair-limit:interrupted-response"_qs);

    // A repair text over L.
    profile.mergeInputCharacterLimit = 2200;
    // Y9 was never requested, so the answer is rejected. Its 2300-character title would be
    // repeated in the repair text, which then cannot fit within 2200.
    answerWith([](const QString&) -> Result<QString> {
        return QStringLiteral(
            R"({"topics":[{"id":"T1","title":"%1","isPrimary":true,"items":[{"candidateID":"Y9","role":"point"}]}]})")
            .arg(QString(2300, u'长'));
    });
    LongSessionAnalysisRun other = storedRun();
    const Result<Cards> over = organize(cards, other);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().as<PMA::PersonalOrganizationValidationError>()->reason, u"repair-input-budget"_qs);
    // The size is checked before the repair is marked as tried, so the flag stays unset.
    EXPECT_FALSE(checkpoint(other)->batches.front().repairAttempted);
}

TEST_F(PersonalOrganizationDriver, anExpectedCheckpointThatCannotBeReadStopsTheStage)
{
    const Cards cards { sized(u"X1"_qs, 10) };
    LongSessionAnalysisRun listed = storedRun();
    // Two ways to lose a checkpoint: this run names an identity for which nothing was stored,
    // while the other has a stored text that is not complete JSON. Both must stop the stage before
    // a call, because starting over would silently discard earlier work.
    listed.personalOrganizationCheckpointIdentity = QString(64, u'c');
    LongSessionAnalysisRun damaged = storedRun();
    ASSERT_TRUE(table.storeArtifact(repository.memoryKey(damaged.id), PMA::kOrganizationCheckpointName, "{"));
    // Pointers are used because the driver needs the runs themselves to write to, and a braced
    // list of values would hold constant copies.
    for (LongSessionAnalysisRun* run : { &listed, &damaged }) {
        const Result<Cards> result = organize(cards, *run);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().as<PMA::PersonalOrganizationValidationError>()->reason,
            u"checkpoint-unavailable"_qs);
    }
    EXPECT_TRUE(pipeline->calls().empty());
}

TEST_F(PersonalOrganizationDriver, hostileAnswersAreRejectedAndNeverStored)
{
    const Cards cards { sized(u"X1"_qs, 10) };
    for (const HostileAnswer& hostile : hostileAnswers()) {
        SCOPED_TRACE(hostile.name);
        // Copied so that the script can hold the text by value.
        const QString text = hostile.text;
        answerWith([text](const QString&) -> Result<QString> { return text; });
        // A new run for each answer keeps a failed batch or a spent repair from affecting the next
        // case.
        LongSessionAnalysisRun run = storedRun();
        const Result<Cards> result = organize(cards, run);
        ASSERT_FALSE(result);
        const auto* rejection = result.error().as<PMA::PersonalOrganizationValidationError>();
        ASSERT_TRUE(rejection);
        // Most often the repair is answered just as badly and the repair limit ends it. An answer
        // long enough to swell the repair text past the budget ends earlier, with the other
        // reason.
        EXPECT_TRUE(rejection->reason.startsWith(u"repair-limit:"_qs)
            || rejection->reason == u"repair-input-budget"_qs)
            << rejection->reason.toStdString();
        // The rejected text must not be kept as the batch's output, or a later run would replay it
        // as a finished result.
        EXPECT_FALSE(checkpoint(run)->batches.front().output);
    }
}

} // namespace
} // namespace velmora::test
