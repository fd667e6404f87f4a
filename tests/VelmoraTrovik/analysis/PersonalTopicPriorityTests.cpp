// The topic priority review of organised personal cards, over the real model
// call to a scripted pipeline.

#include "VelmoraTrovik/analysis/HostileAnswers.h"
#include "VelmoraTrovik/analysis/PersonalStageTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/personal/PersonalTopicPriorities.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraTrovik/sessions/analysis/PersonalEvidenceCache.h"

#include <QRegularExpression>

namespace velmora::test {
namespace {

using Cards = QList<LongSessionMeetingCandidate>;
using Placement = PersonalInsightPlacement;

// The topic title is derived from the topic id, so cards that share a topic also agree on its
// title. Cards start as primary unless told otherwise, which lets a test see the review take the
// flag away.
LongSessionMeetingCandidate inTopic(const QString& id, const QString& topic, bool primary = true)
{
    LongSessionMeetingCandidate card = personalCard(id, { QStringLiteral("S000001") });
    card.title = QStringLiteral("观点 ") + id;
    card.personalPlacement
        = Placement(id, topic, QStringLiteral("主题 ") + topic, primary, Placement::Role::point);
    return card;
}

// The batch's topics, primary when listed in `primary`.
QString priorities(const QString& input, const QSet<QString>& primary)
{
    // Matches card lines such as `[C2] ["T2",...` and captures `T2`. The header lines and the
    // directory do not match, because no space and opening bracket follow their closing bracket.
    static const QRegularExpression line(
        QStringLiteral(R"re(^\[[^\]]+\] \["([^"]+)")re"), QRegularExpression::MultilineOption);
    QStringList topics;
    QStringList entries;
    for (auto match = line.globalMatch(input); match.hasNext();) {
        const QString topic = match.next().captured(1);
        // T2 stands on both C2 and C3 but must be answered once, since an answer that repeats a
        // topic is refused.
        if (topics.contains(topic))
            continue;
        topics.append(topic);
        entries.append(QStringLiteral(R"({"id":"%1","isPrimary":%2})")
                           .arg(topic, primary.contains(topic) ? u"true"_qs : u"false"_qs));
    }
    return QStringLiteral(R"({"topics":[%1]})").arg(entries.join(u','));
}

// Shows order and flag together, such as `C2*` for a primary card. Each card must have a
// placement, which is read without a check.
QStringList summary(const Cards& cards)
{
    QStringList lines;
    for (const LongSessionMeetingCandidate& card : cards)
        lines.append(card.id + (card.personalPlacement->isPrimary ? u"*"_qs : u""_qs));
    return lines;
}

class PersonalTopicPriority : public PersonalStageTest {
protected:
    // Until a test says otherwise, the script answers that no topic is primary.
    PersonalTopicPriority() { primaryTopics({}); }

    void primaryTopics(QSet<QString> primary)
    {
        // The set is captured by value because the script runs after this method has returned.
        pipeline->setScript([primary](const QString&, const QString& input) -> Result<QString> {
            return priorities(input, primary);
        });
    }

    Result<Cards> review(const Cards& cards, LongSessionAnalysisRun& run)
    {
        const LongSessionAnalysisStageContext stageContext = context();
        return wait(PMA::reviewPersonalTopicPriorities(stages, cards, QString(), profile, run, stageContext));
    }
};

// Follows one topic through splitting, merging of the batch answers, sorting and reuse of the
// stored answers.
TEST_F(PersonalTopicPriority, aTopicMarkedPrimaryInOneBatchEndsPrimaryAndComesFirst)
{
    const Cards cards { inTopic(u"C1"_qs, u"T1"_qs), inTopic(u"C2"_qs, u"T2"_qs), inTopic(u"C3"_qs, u"T2"_qs),
        inTopic(u"C4"_qs, u"T3"_qs) };
    const auto one = PMA::personalTopicPriorityBatches(cards, QString(), 100000);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1);
    // The size is counted in graphemes, the unit the budget is measured in. An input of exactly
    // `full` still fits in one batch, and one less pushes C4 into a second.
    const qint64 full = Graphemes::count(one->front().input);
    EXPECT_EQ(one->front().input,
        QStringLiteral("[GLOBAL_PERSONAL_TOPIC_DIRECTORY]\n[{\"id\":\"T1\",\"title\":\"主题 "
                       "T1\"},{\"id\":\"T2\",\"title\":\"主题 T2\"},"
                       "{\"id\":\"T3\",\"title\":\"主题 T3\"}]\n[PERSONAL_TOPIC_PRIORITY_CARDS]\n[C1] "
                       "[\"T1\",\"观点 C1\"]\n"
                       "[C2] [\"T2\",\"观点 C2\"]\n[C3] [\"T2\",\"观点 C3\"]\n[C4] [\"T3\",\"观点 C4\"]"));
    EXPECT_EQ(PMA::personalTopicPriorityBatches(cards, QString(), full)->size(), 1);
    const auto split = PMA::personalTopicPriorityBatches(cards, QString(), full - 1);
    ASSERT_TRUE(split);
    ASSERT_EQ(split->size(), 2);
    EXPECT_EQ(split->at(1).candidateIDs, QStringList { u"C4"_qs });

    // T2 straddles the batches and only the second marks it primary.
    profile.mergeInputCharacterLimit = full - 20;
    // The tighter limit puts C3 in the second batch, away from C2. The first answer therefore says
    // false for T2 and the second says true, and one true has to win whatever the order of the
    // batches.
    pipeline->setScript([](const QString&, const QString& input) -> Result<QString> {
        return priorities(input, input.contains(u"[C3]"_qs) ? QSet<QString> { u"T2"_qs } : QSet<QString> {});
    });
    LongSessionAnalysisRun run = storedRun();
    const Result<Cards> reviewed = review(cards, run);
    ASSERT_TRUE(reviewed) << reviewed.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(pipeline->calls().size(), 2u);
    // Cards of the primary topic move to the front and both groups keep their earlier order. C1
    // and C4 began as primary and lost the flag, so the answers replace what the cards carried.
    EXPECT_EQ(summary(*reviewed), (QStringList { u"C2*"_qs, u"C3*"_qs, u"C1"_qs, u"C4"_qs }));
    // Answers are stored by batch number, counted from 1.
    EXPECT_TRUE(repository.holdsArtifact(run.id, u"personal-topic-priority-2.json"_qs));

    pipeline->clearCalls();
    // The next execution finds both stored answers and gives the same cards without a call.
    nextExecution(run);
    EXPECT_EQ(review(cards, run), reviewed);
    EXPECT_TRUE(pipeline->calls().empty());
}

TEST_F(PersonalTopicPriority, cardsThatCannotBeReviewedAreRefusedBeforeAnyCall)
{
    LongSessionAnalysisRun run = storedRun();
    // No cards is a success with an empty list, not an error.
    EXPECT_EQ(review({}, run), Result<Cards>(Cards {}));
    // One card without a placement refuses the whole list, although C1 could be reviewed. The
    // reason names the card at fault.
    Cards cards { inTopic(u"C1"_qs, u"T1"_qs), personalCard(u"C2"_qs, { u"S000001"_qs }) };
    const Result<Cards> unplaced = review(cards, run);
    ASSERT_FALSE(unplaced);
    EXPECT_EQ(unplaced.error().as<PMA::PersonalOrganizationValidationError>()->reason,
        u"priority-missing-placement:C2"_qs);
    // The directory header alone has 33 characters, so a limit of 20 leaves no batch that could
    // hold even one card.
    profile.mergeInputCharacterLimit = 20;
    const Result<Cards> over = review({ inTopic(u"C1"_qs, u"T1"_qs) }, run);
    ASSERT_FALSE(over);
    EXPECT_EQ(structureKindOf(over.error()), StructureError::Kind::inputTruncated);
    EXPECT_TRUE(pipeline->calls().empty());
}

// Checks the answer rules directly, without a run or a model call. The topic ids must match the
// reviewed set exactly, and each flag must be a JSON boolean.
TEST_F(PersonalTopicPriority, anAnswerMustNameEachReviewedTopicOnceAsAFlag)
{
    const Cards cards { inTopic(u"C1"_qs, u"T1"_qs), inTopic(u"C2"_qs, u"T2"_qs, false) };
    const QSet<QString> reviewed { u"T1"_qs, u"T2"_qs };
    const struct {
        const char* name;
        QString answer;
        const char* reason;
    } rows[] = {
        { "both topics",
            QStringLiteral(R"({"topics":[{"id":"T2","isPrimary":true},{"id":"T1","isPrimary":false}]})"),
            nullptr },
        { "a topic left out", QStringLiteral(R"({"topics":[{"id":"T1","isPrimary":true}]})"),
            "invalid-topic-priority-coverage" },
        { "a topic twice",
            QStringLiteral(
                R"({"topics":[{"id":"T1","isPrimary":true},{"id":"T2","isPrimary":true},{"id":"T2","isPrimary":true}]})"),
            "invalid-topic-priority-coverage" },
        { "a directory topic outside the batch",
            QStringLiteral(
                R"({"topics":[{"id":"T1","isPrimary":true},{"id":"T2","isPrimary":true},{"id":"T3","isPrimary":true}]})"),
            "invalid-topic-priority-coverage" },
        { "the flag written as 1",
            QStringLiteral(R"({"topics":[{"id":"T1","isPrimary":1},{"id":"T2","isPrimary":true}]})"),
            "invalid-topic-priority-json" },
        { "not one object", QStringLiteral(R"(T1 is primary)"), "invalid-json" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Result<Cards> applied = PMA::applyPersonalTopicPriorities(row.answer, cards, reviewed);
        if (!row.reason) {
            ASSERT_TRUE(applied);
            // The answer turns both flags around and lists T2 first, yet the cards stay in their
            // given order. Moving primary cards to the front is therefore not done by this
            // function but by the review around it.
            EXPECT_EQ(summary(*applied), (QStringList { u"C1"_qs, u"C2*"_qs }));
            continue;
        }
        ASSERT_FALSE(applied);
        // A refusal can be one of two error types: text that is not JSON gives a fidelity error,
        // the topic rules an organization error. The reason is read from whichever is present.
        const auto* organization = applied.error().as<PMA::PersonalOrganizationValidationError>();
        const auto* fidelity = applied.error().as<PMA::PersonalFidelityValidationError>();
        EXPECT_EQ(organization ? organization->reason
                : fidelity     ? fidelity->reason
                               : QString(),
            QString::fromLatin1(row.reason));
    }
    // A reviewed topic no given card carries.
    EXPECT_FALSE(PMA::applyPersonalTopicPriorities(
        QStringLiteral(R"({"topics":[{"id":"T9","isPrimary":true}]})"), cards, QSet<QString> { u"T9"_qs }));
}

// A refused answer must not be kept, or later executions would read it back and fail in the same
// way.
TEST_F(PersonalTopicPriority, hostileAnswersAreRejectedNeverStoredAndRetriedLater)
{
    const Cards cards { inTopic(u"C1"_qs, u"T1"_qs) };
    for (const HostileAnswer& hostile : hostileAnswers()) {
        SCOPED_TRACE(hostile.name);
        const QString text = hostile.text;
        pipeline->setScript([text](const QString&, const QString&) -> Result<QString> { return text; });
        LongSessionAnalysisRun run = storedRun();
        ASSERT_FALSE(review(cards, run));
        const auto kept = repository.loadArtifact<velmora::PersonalEvidenceCache>(
            run.id, u"personal-topic-priority-1.json"_qs);
        // The record of the call exists but carries no output, and that is what makes the next
        // execution ask again.
        ASSERT_TRUE(kept);
        EXPECT_FALSE(kept->output);
        primaryTopics({ u"T1"_qs });
        nextExecution(run);
        const Result<Cards> retried = review(cards, run);
        ASSERT_TRUE(retried);
        EXPECT_EQ(summary(*retried), QStringList { u"C1*"_qs });
    }
}

} // namespace
} // namespace velmora::test
