// A meeting's title and overview over a scripted pipeline: level by level
// from its final notes, and in one call from its written topics.

#include "VelmoraTrovik/analysis/MeetingStageTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/meeting/MeetingOverview.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingPresentation.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;
using Analysis = LongSessionPostMeetingAnalysis;
using Status = LongSessionOverviewState::Status;
using Kind = StructureError::Kind;
using Cards = QList<LongSessionMeetingCandidate>;

// The scripts and counts below tell an overview call from a title shortening by these mode IDs.
const QString kOverviewMode = QStringLiteral("post_meeting_local_overview_json_v1");
const QString kShorteningMode = QStringLiteral("post_meeting_title_shortening_json_v1");
// Chinese, which makes an English overview one in the wrong language.
const QString kSource = QStringLiteral("今天我们讨论预算和排期，大家同意预算先不动，排期放到下周再定。");
// A key no generic pattern would recognise as one.
const QString kKey = QStringLiteral("Zq7RkW2pLx9Vt4NbHh3c");

// A card whose overview line ("decision | t | " and its detail) has
// `length` characters.
LongSessionMeetingCandidate note(const QString& id, qsizetype length)
{
    LongSessionMeetingCandidate card;
    card.id = id;
    card.type = LongSessionInsightKind::decision;
    card.title = u"t"_qs;
    // The fixed part "decision | t | " takes 15 characters, so a length of 100 leaves 85 for the
    // detail. `length` must not be below 15.
    card.details = { { QString(length - 15, QChar(0x8BAE)), { unitID(1) } } };
    card.sourceIDs = { unitID(1) };
    return card;
}

Cards notes(int count, qsizetype length)
{
    Cards cards;
    for (int n = 1; n <= count; ++n)
        cards.append(note(QStringLiteral("C%1").arg(n), length));
    return cards;
}

// The texts are put into the JSON unescaped, so they must hold no quotes or backslashes.
Result<QString> presentation(const QString& title, const QString& summary)
{
    return Result<QString>(QStringLiteral(R"({"title":"%1","summary":"%2"})").arg(title, summary));
}

// Writes the progress as "done/total" pairs, such as "0/1 1/1", so a row can state it as one
// string. Reports carry only `generating`; how the overview ended is told by the returned state.
QString states(const QList<LongSessionOverviewState>& reports)
{
    QStringList lines;
    for (const LongSessionOverviewState& report : reports) {
        EXPECT_EQ(report.status, Status::generating);
        lines.append(QStringLiteral("%1/%2").arg(report.completedBatchCount).arg(report.totalBatchCount));
    }
    return lines.join(u' ');
}

// Collects the progress reports of overviews made from notes. The scripted calls show what was
// sent, and the returned result what was kept.
class MeetingOverview : public MeetingStageTest {
protected:
    // The limit of 500 lies below the 800 that batches get at least, so 800 is the figure to
    // calculate with in these tests.
    MeetingOverview()
    {
        // The key goes to the cloud provider, which may echo it in a failure.
        settings->setStructureProviderStorage(QStringLiteral("cloud"));
        (void)settings->setStructureCloudAPIKeyStorage(kKey);
        // Batches of at most 800 characters.
        profile.mergeInputCharacterLimit = 500;
    }

    // Waits for the coroutine to end, so the local stage context outlives its use. Reports are
    // appended to those of earlier calls, and a test that runs several cases clears them itself.
    Result<PMA::MeetingOverviewResult> levels(const Cards& cards)
    {
        const LongSessionAnalysisStageContext stageContext = context();
        return QCoro::waitFor(PMA::generateMeetingOverview(cards, kSource, profile, run, stageContext,
            environment, [this](const LongSessionOverviewState& state) { reports.append(state); }));
    }

    // Leaves out title shortenings, which would otherwise shift the positions of the overview
    // calls.
    std::vector<ScriptedCall> overviewCalls() const
    {
        std::vector<ScriptedCall> kept;
        for (const ScriptedCall& call : calls()) {
            if (call.modeID == kOverviewMode)
                kept.push_back(call);
        }
        return kept;
    }

    QList<LongSessionOverviewState> reports;
};

TEST_F(MeetingOverview, notesThatFitMakeOneCallAndKeepTheirInput)
{
    script([](const QString&, const QString&) { return presentation(u"预算会"_qs, u"预算先不动。"_qs); });
    // Without notes there is no call, no report and no failure: the state keeps its defaults.
    EXPECT_EQ(levels({}),
        Result<PMA::MeetingOverviewResult>(PMA::MeetingOverviewResult { std::nullopt, std::nullopt, {} }));
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_TRUE(calls().empty());

    const Cards cards = notes(2, 100);
    const auto result = levels(cards);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result,
        (PMA::MeetingOverviewResult {
            u"预算会"_qs, u"预算先不动。"_qs, { Status::completed, 1, 1, std::nullopt } }));
    // One report before the batch and one after it.
    EXPECT_EQ(states(reports), u"0/1 1/1"_qs);
    ASSERT_EQ(calls().size(), 1u);
    // Levels are numbered from 0 and batches from 1. The stored input must be the text that was
    // really sent, and the IDs tell which notes it covers.
    const auto stored
        = repository.loadArtifact<PMA::OverviewBatch>(run.id, u"meeting-overview-L0-B1-input.json"_qs);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->input, calls()[0].input);
    EXPECT_EQ(stored->candidateIDs, (QStringList { u"C1"_qs, u"C2"_qs }));
    EXPECT_EQ(calls()[0].mode, PMA::makeSummaryMode(3000, false, hint, u"zh"_qs));
}

TEST_F(MeetingOverview, limitsOfTheBatchesTheModeAndTheOutput)
{
    // An input is a 22-character head with its line break, the notes, and a line break between
    // them. Ten notes of 95 make 22 + 950 + 9 = 981, which a limit of 18000 takes in one batch.
    // The mode's limit is 3000 or the input plus 128, whichever is larger, so 5000 gives 5128. The
    // output is held to 1024 tokens, or to the profile's figure when that is smaller, as with 512.
    const struct {
        const char* name;
        qint64 limit;
        qint64 outputTokens;
        Cards cards;
        qsizetype firstInput;
        qint64 modeLimit;
        std::optional<qint64> maxOutput;
    } rows[] = {
        // 22 + 8 × 95 + 7 = 789 characters; a ninth note would pass 800.
        { "a limit of 500 batches at 800", 500, 6144, notes(10, 95), 789, 3000, 1024 },
        { "a limit of 18000 batches at 18000", 18000, 512, notes(10, 95), 22 + 10 * 95 + 9, 3000, 512 },
        { "an input of 5000", 6000, 2048, notes(1, 5000 - 22), 5000, 5128, 1024 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        profile.mergeInputCharacterLimit = row.limit;
        profile.mergeOutputTokens = row.outputTokens;
        script([](const QString&, const QString&) { return presentation(u"会"_qs, u"总览。"_qs); });
        ASSERT_TRUE(levels(row.cards));
        ASSERT_FALSE(overviewCalls().empty());
        // Only the first call is checked. The batches of 800 need a second one and a level above,
        // whose inputs have other sizes.
        EXPECT_EQ(overviewCalls()[0].input.size(), row.firstInput);
        EXPECT_EQ(overviewCalls()[0].mode.maxTranscriptCharsOverride, row.modeLimit);
        EXPECT_EQ(overviewCalls()[0].maxOutputTokens, row.maxOutput);
    }
}

// Each row is one way to finish or fail. Except for a cancellation, a failure is a state inside a
// successful result, so `levels` succeeds in each row and the state tells the rest.
TEST_F(MeetingOverview, whatEndsAnOverview)
{
    const QString longTitle(31, QChar(0x4F1A));
    struct Row {
        const char* name;
        Cards cards;
        // `call` counts the overview calls of the row from 1; title shortenings are answered
        // before the count moves.
        std::function<Result<QString>(const QString& mode, const QString& input, int call)> answer;
        PMA::MeetingOverviewResult expected;
        QString reports;
    };
    // The first note alone makes 922 characters with the head and fits no batch of 800, so the
    // overview fails at 0 of 2.
    const Row rows[] = {
        { "an over-long first note", { note(u"C1"_qs, 900), note(u"C2"_qs, 100) },
            [](const QString&, const QString&, int) { return presentation(u"会"_qs, u"总览。"_qs); },
            { std::nullopt, std::nullopt, { Status::failed, 0, 2, std::nullopt } }, u"0/2"_qs },
        { "a summary of 1200 characters", notes(1, 100),
            [](const QString&, const QString&, int) {
                // The longest summary that is still accepted; one character more fails in the next
                // row.
                return presentation(u"会"_qs, QString(1200, QChar(0x8BAE)));
            },
            { u"会"_qs, QString(1200, QChar(0x8BAE)), { Status::completed, 1, 1, std::nullopt } },
            u"0/1 1/1"_qs },
        { "a summary of 1201 keeps the title of the last batch", notes(1, 100),
            [](const QString&, const QString&, int) {
                // The summary is refused but the title was read and is kept. The refused batch
                // does not count as done, hence 0 of 1.
                return presentation(u"会"_qs, QString(1201, QChar(0x8BAE)));
            },
            { u"会"_qs, std::nullopt, { Status::failed, 0, 1, std::nullopt } }, u"0/1"_qs },
        { "two objects, the first read", notes(1, 100),
            [](const QString&, const QString&, int) {
                // The second object is ignored and not merged into the first.
                return answered(R"({"title":"甲","summary":"先。"} {"title":"乙","summary":"后。"})");
            },
            { u"甲"_qs, u"先。"_qs, { Status::completed, 1, 1, std::nullopt } }, u"0/1 1/1"_qs },
        { "a numeric title", notes(1, 100),
            [](const QString&, const QString&, int) { return answered(R"({"title":7,"summary":"总览。"})"); },
            { std::nullopt, u"总览。"_qs, { Status::completed, 1, 1, std::nullopt } }, u"0/1 1/1"_qs },
        { "an overview in another language", notes(1, 100),
            [](const QString&, const QString&, int) {
                // Refused against the Chinese source. The title is judged apart from it and stays.
                return presentation(u"会"_qs, u"The team agreed to keep the budget unchanged for now."_qs);
            },
            { u"会"_qs, std::nullopt, { Status::failed, 0, 1, std::nullopt } }, u"0/1"_qs },
        { "an overview of leaked ids only", notes(1, 100),
            [](const QString&, const QString&, int) { return presentation(u"会"_qs, u"[C1]："_qs); },
            { u"会"_qs, std::nullopt, { Status::failed, 0, 1, std::nullopt } }, u"0/1"_qs },
        { "a level that does not shrink", notes(2, 700),
            [](const QString&, const QString&, int) {
                // Two overviews of 700 again need two batches, so a further level would bring the
                // end no nearer. Both batches are done, hence 2 of 2 and still failed.
                return presentation(u"会"_qs, QString(700, QChar(0x8BAE)));
            },
            { std::nullopt, std::nullopt, { Status::failed, 2, 2, std::nullopt } }, u"0/2 1/2 2/2"_qs },
        { "a provider error mid-level", notes(3, 700),
            [](const QString&, const QString&, int call) {
                // The second of three calls fails, after one finished batch. The provider's
                // message repeats the key from the settings, and the result must carry the message
                // with the key replaced.
                return call == 2 ? failedWith(StructureError::providerUnavailable(u"refused key "_qs + kKey))
                                 : presentation(u"会"_qs, u"总览。"_qs);
            },
            { std::nullopt, std::nullopt, { Status::failed, 1, 3, u"refused key [REDACTED]"_qs } },
            u"0/3 1/3"_qs },
        { "two batches and one above them", notes(2, 700),
            [longTitle](const QString&, const QString& input, int) {
                // The upper level is known by the head of its input. The total rises from 2 to 3
                // only when that level begins, which gives the step from 2/2 to 2/3.
                return input.startsWith(u"[PARTIAL_MEETING_OVERVIEWS]")
                    ? presentation(u"全会"_qs, u"全部。"_qs)
                    : presentation(longTitle, u"一半。"_qs);
            },
            { u"全会"_qs, u"全部。"_qs, { Status::completed, 3, 3, std::nullopt } },
            u"0/2 1/2 2/2 2/3 3/3"_qs },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reports.clear();
        // Shared, because the script is copied into the pipeline and the copies must count
        // together. A new counter for each row starts the calls at 1 again.
        auto count = std::make_shared<int>(0);
        script([&row, count](const QString& mode, const QString& input) {
            if (mode == kShorteningMode)
                return answered(R"({"title":"短"})");
            return row.answer(mode, input, ++*count);
        });
        const auto result = levels(row.cards);
        ASSERT_TRUE(result) << result.error().message(AppLanguage::en).toStdString();
        EXPECT_EQ(*result, row.expected);
        EXPECT_EQ(states(reports), row.reports);
    }
    // The level above: the partial overviews and the notes they cover.
    const auto upper
        = repository.loadArtifact<PMA::OverviewBatch>(run.id, u"meeting-overview-L1-B1-input.json"_qs);
    // The rows share one run, so this is what the last row stored.
    ASSERT_TRUE(upper);
    // Only the partial summaries go up, without the titles of their batches.
    EXPECT_EQ(upper->input, u"[PARTIAL_MEETING_OVERVIEWS]\n一半。\n一半。"_qs);
    EXPECT_EQ(upper->candidateIDs, (QStringList { u"C1"_qs, u"C2"_qs }));
    // Two batch titles over the limit were shortened and dropped.
    qsizetype shortenings = 0;
    // script() starts a new record of calls, so this counts the last row alone: the two batch
    // titles of 31 characters, and not the short title of the level above.
    for (const ScriptedCall& call : calls())
        shortenings += call.modeID == kShorteningMode ? 1 : 0;
    EXPECT_EQ(shortenings, 2);
}

// A level that shrinks is allowed to go on, but not for ever: eight levels are made and the next
// one is refused even though it would be the last.
TEST_F(MeetingOverview, aNinthLevelEndsTheOverview)
{
    // Nine notes, one batch each; every level's first two overviews are
    // short enough to share a batch, the others are not, so each level has
    // one batch fewer: 9, 8, … 2, and the ninth level fails.
    const std::vector<int> levelSizes { 9, 8, 7, 6, 5, 4, 3, 2 };
    auto count = std::make_shared<int>(0);
    script([levelSizes, count](const QString&, const QString&) {
        // Turns the running call number into a place within its level: call 9, counted from 0,
        // passes the nine of the first level and becomes place 0 of the next. Places 0 and 1
        // answer with 80 characters. Two of those make 189 with the head, while one of them with a
        // 700 makes 809 and passes 800.
        int index = (*count)++;
        for (int size : levelSizes) {
            if (index < size)
                return presentation(u"会"_qs, QString(index < 2 ? 80 : 700, QChar(0x8BAE)));
            index -= size;
        }
        // Reached only by a call after the 44 of the eight levels.
        return presentation(u"会"_qs, u"x"_qs);
    });
    const auto result = levels(notes(9, 700));
    ASSERT_TRUE(result);
    // 9 + 8 + 7 + 6 + 5 + 4 + 3 + 2 makes 44 finished batches; the 45th is the single batch of the
    // refused level, already counted in the total.
    EXPECT_EQ(result->state, (LongSessionOverviewState { Status::failed, 44, 45, std::nullopt }));
    EXPECT_TRUE(states(reports).endsWith(u"44/44 44/45"_qs));
}

// A cancellation is an error of the whole call, unlike a provider failure, which gives a failed
// state.
TEST_F(MeetingOverview, aCancellationIsPassedOn)
{
    script([](const QString&, const QString&) { return failedWith(StructureError::of(Kind::cancelled)); });
    const auto result = levels(notes(2, 100));
    ASSERT_FALSE(result);
    EXPECT_TRUE(Analysis::isCancellationError(result.error()));
}

// Index 1 gives the ID T01 and the start 100, so the start positions follow the index. The cited
// unit is the same for each topic.
PMA::SynthesizedMeetingTopic topic(qint64 index, const QString& title, const QString& narrative,
    QList<PMA::SynthesizedMeetingOutcome> outcomes = {})
{
    return { QStringLiteral("T%1").arg(index, 2, 10, QLatin1Char('0')), index, title, narrative,
        { unitID(1) }, std::move(outcomes), index * 100 };
}

TEST(MeetingTopicOverviewInput, listsEveryTopicWithItsOutcomes)
{
    EXPECT_EQ(PMA::formatTopicsForOverview({}), u"[FINAL_MEETING_TOPICS]"_qs);
    // Nothing is trimmed or left out: the space after the narrative stays, and an empty narrative
    // or statement still leaves its label or dash. topicsOfLength depends on this when it measures
    // a topic without text.
    EXPECT_EQ(PMA::formatTopicsForOverview(
                  { topic(2, u"预算"_qs, u"谈了 "_qs,
                        { { LongSessionInsightKind::decision, u"先不动"_qs, u"等财务"_qs, {} },
                            { LongSessionInsightKind::pending, u"排期"_qs, QString(), {} } }),
                      topic(3, u"场地"_qs, QString()) }),
        QStringLiteral("[FINAL_MEETING_TOPICS]\n[TOPIC 2] 预算\n脉络: 谈了 \n- decision: 先不动 \u2014 "
                       "等财务\n- pending: 排期 \u2014 \n"
                       "[TOPIC 3] 场地\n脉络: "));
}

// Covers the overview made in one call from written topics. The notes are passed along as well,
// because a local topic list that is too long falls back to them.
class TopicMeetingOverview : public MeetingOverview {
protected:
    Result<PMA::MeetingOverviewResult> overview(const QList<PMA::SynthesizedMeetingTopic>& topics, bool cloud)
    {
        const LongSessionAnalysisStageContext stageContext = context();
        return QCoro::waitFor(PMA::generateTopicMeetingOverviewAndTitle(
            topics, cards, kSource, profile, cloud, run, stageContext, environment));
    }

    // A topic list of `length` characters.
    QList<PMA::SynthesizedMeetingTopic> topicsOfLength(qsizetype length) const
    {
        // Measures the list with an empty narrative and fills up the rest, so the length stays
        // exact when the format changes. `length` must be at least that of the frame.
        const qsizetype frame = PMA::formatTopicsForOverview({ topic(1, u"预算"_qs, QString()) }).size();
        return { topic(1, u"预算"_qs, QString(length - frame, QChar(0x8BAE))) };
    }

    // Small enough for one batch, so the way over the notes also takes exactly one call.
    Cards cards = notes(2, 100);
};

TEST_F(TopicMeetingOverview, aLocalListOverItsBudgetGoesLevelByLevel)
{
    profile.mergeInputCharacterLimit = 2500;
    // With a limit of 2500 a local list of 2800 still goes in one call and one of 3000 does not,
    // while a cloud list of 5000 does. The head of the first input shows which way was taken. A
    // topic call has a mode limit of at least 3500, and of 5000 + 128 for the longest list.
    const struct {
        const char* name;
        bool cloud;
        qsizetype length;
        QString firstInputHead;
        qint64 modeLimit;
        std::optional<qint64> maxOutput;
    } rows[] = {
        { "a local list of 3000", false, 3000, u"[FINAL_MEETING_NOTES]"_qs, 3000, 1024 },
        { "a local list of 2800", false, 2800, u"[FINAL_MEETING_TOPICS]"_qs, 3500, 1536 },
        { "a cloud list of 3000", true, 3000, u"[FINAL_MEETING_TOPICS]"_qs, 3500, 4096 },
        { "a cloud list of 5000", true, 5000, u"[FINAL_MEETING_TOPICS]"_qs, 5128, 4096 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Larger than both local caps, so 1024 and 1536 show up as caps. The cloud call gets 4096,
        // more than the profile allows for.
        profile.mergeOutputTokens = 2560;
        script([](const QString&, const QString&) { return presentation(u"预算会"_qs, u"预算先不动。"_qs); });
        const auto result = overview(topicsOfLength(row.length), row.cloud);
        ASSERT_TRUE(result);
        EXPECT_EQ(*result,
            (PMA::MeetingOverviewResult {
                u"预算会"_qs, u"预算先不动。"_qs, { Status::completed, 1, 1, std::nullopt } }));
        ASSERT_EQ(calls().size(), 1u);
        EXPECT_TRUE(calls()[0].input.startsWith(row.firstInputHead));
        EXPECT_EQ(calls()[0].mode.maxTranscriptCharsOverride, row.modeLimit);
        EXPECT_EQ(calls()[0].maxOutputTokens, row.maxOutput);
        EXPECT_EQ(calls()[0].mode.id,
            row.cloud ? u"post_meeting_cloud_overview_json_v6_structured_prose"_qs : kOverviewMode);
    }
}

// Title and summary are judged apart: a refused summary leaves the title, and a blank title leaves
// the summary and does not fail the overview.
TEST_F(TopicMeetingOverview, theAnswerIsGuardedAndTheTitleShortened)
{
    const QString longTitle(31, QChar(0x4F1A));
    // A refused answer counts as 0 of 1, a call that failed as 0 of 0. A leaked ID is removed
    // together with its brackets and colon. The summary limit depends on the provider: 2401
    // characters fail locally, while the cloud accepts 8000 and refuses 8001. A gateway time-out
    // carries a message for the user and a time-out of the call does not.
    const struct {
        const char* name;
        bool cloud;
        Result<QString> answer;
        PMA::MeetingOverviewResult expected;
        size_t calls;
    } rows[] = {
        { "a leaked id removed from both", false, presentation(u"C1：预算会"_qs, u"见 [C2]：预算先不动。"_qs),
            { u"预算会"_qs, u"见 预算先不动。"_qs, { Status::completed, 1, 1, std::nullopt } }, 1 },
        { "a local summary of 2401", false, presentation(u"预算会"_qs, QString(2401, QChar(0x8BAE))),
            { u"预算会"_qs, std::nullopt, { Status::failed, 0, 1, std::nullopt } }, 1 },
        { "a cloud summary of 8000", true, presentation(u"预算会"_qs, QString(8000, QChar(0x8BAE))),
            { u"预算会"_qs, QString(8000, QChar(0x8BAE)), { Status::completed, 1, 1, std::nullopt } }, 1 },
        { "a cloud summary of 8001", true, presentation(u"预算会"_qs, QString(8001, QChar(0x8BAE))),
            { u"预算会"_qs, std::nullopt, { Status::failed, 0, 1, std::nullopt } }, 1 },
        { "a title over the limit", false, presentation(longTitle, u"预算先不动。"_qs),
            { u"短"_qs, u"预算先不动。"_qs, { Status::completed, 1, 1, std::nullopt } }, 2 },
        { "an empty title", false, presentation(u" "_qs, u"预算先不动。"_qs),
            { std::nullopt, u"预算先不动。"_qs, { Status::completed, 1, 1, std::nullopt } }, 1 },
        { "an overview in the other language", true,
            presentation(u"预算会"_qs, u"The budget stays as it is for now."_qs),
            { u"预算会"_qs, std::nullopt, { Status::failed, 0, 1, std::nullopt } }, 1 },
        { "a gateway time-out", false, failedWith(StructureError::http(504)),
            { std::nullopt, std::nullopt,
                { Status::failed, 0, 0,
                    Analysis::providerFailureMessage(Error(StructureError::http(504)), AppLanguage::en) } },
            1 },
        { "a time-out of the call", true, failedWith(StructureError::of(Kind::timeout)),
            { std::nullopt, std::nullopt, { Status::failed, 0, 0, std::nullopt } }, 1 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The shortening is a second call, which makes 2 for the long title. `row` may be held by
        // reference because the overview ends within the iteration.
        script([&row](const QString& mode, const QString&) {
            return mode == kShorteningMode ? answered(R"({"title":"短"})") : row.answer;
        });
        const auto result = overview({ topic(1, u"预算"_qs, u"谈了。"_qs) }, row.cloud);
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, row.expected);
        EXPECT_EQ(calls().size(), row.calls);
    }
    // Kept out of the table because its outcome is an error and not a result with a state.
    script([](const QString&, const QString&) { return failedWith(StructureError::of(Kind::cancelled)); });
    const auto cancelled = overview({ topic(1, u"预算"_qs, u"谈了。"_qs) }, true);
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(Analysis::isCancellationError(cancelled.error()));
}

} // namespace
} // namespace velmora::test
