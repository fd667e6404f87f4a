// The meeting pipeline over a scripted model: set-up and resume, the
// single-window pass, the window scan with its splits and gate, the final
// artifact and the partial finish.

#include "VelmoraTrovik/analysis/AnalysisRunTestSupport.h"
#include "VelmoraTrovik/analysis/HostileAnswers.h"
#include "VelmoraTrovik/analysis/ScriptedStructurePipeline.h"

#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicPipeline.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicRecords.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;
using Analysis = LongSessionPostMeetingAnalysis;
using Status = LongSessionAnalysisRunStatus;

// Parts of mode ids. Calls are recognised by whether their mode id contains one of these, not by
// an exact match.
const QString kScan = QStringLiteral("topic_scan");
const QString kSingle = QStringLiteral("single_window_topics");
const QString kSynthesis = QStringLiteral("topic_synthesis");
const QString kTitle = QStringLiteral("source_title");

// `count` sentences of 33 characters: a local window holds about 127, and
// 340 make two cloud windows of 170.
QString sentences(int count)
{
    QString text;
    // The zero-padded number makes each sentence different while all keep one length, up to 9,999
    // of them. A window size can therefore be set by the count alone.
    for (int n = 1; n <= count; ++n)
        text += QStringLiteral("第%1项：预算保持在300元，团队同意按计划推进并在下周复核进度。")
                    .arg(n, 4, 10, QLatin1Char('0'));
    return text;
}

// The first unit id the input shows, core units first.
QString firstCoreID(const QString& input)
{
    // A window's input may show context units ahead of its core, so the search begins at the core
    // marker. With [S000004] before the marker and [S000005] after it the result is S000005.
    // Without a marker it begins at the start, and input without a unit id gives an empty string.
    // Scripts use the result to tell windows apart.
    const qsizetype core = input.indexOf(QStringLiteral("[CORE_SOURCE_UNITS]"));
    static const QRegularExpression id(QStringLiteral(R"(\[(S\d{6})\])"));
    const QRegularExpressionMatch match = id.match(input, core < 0 ? 0 : core);
    return match.hasMatch() ? match.captured(1) : QString();
}

Result<QString> spanAnswer(const QString& input)
{
    // One span from the first core unit to itself; the single arg fills both markers. Its figure,
    // 300, stands in every generated sentence, so the number check has no reason to drop it.
    return QStringLiteral(
        R"({"spans":[{"topic":"预算","summary":"预算保持在300元。","startSourceID":"%1","endSourceID":"%1"}]})")
        .arg(firstCoreID(input));
}

Result<QString> topicAnswer(const QString& input)
{
    // One topic with a narrative and no outcomes, citing the first core unit. It yields exactly
    // one item in the finished artifact.
    return QStringLiteral(
        R"({"topics":[{"topicTitle":"预算","narrative":"预算保持在300元。","narrativeSourceIDs":["%1"],"outcomes":[]}]})")
        .arg(firstCoreID(input));
}

// Spans that cite no unit of the window: every one is dropped.
const QString kDroppedSpans = QStringLiteral(
    R"({"spans":[{"topic":"预算","summary":"预算保持在300元。","startSourceID":"S999999","endSourceID":"S999999"}]})");

QString stageText(const std::optional<MeetingProgressStage>& stage)
{
    // A report without a stage is the closing one.
    if (!stage)
        return u"done"_qs;
    return std::visit(
        [](const auto& s) -> QString {
            using S = std::decay_t<decltype(s)>;
            // The counts are read only in the branches whose stage type has them; the others are
            // discarded at compile time. The last branch takes whatever type is left, so a further
            // stage type would also read as "overview" until it gets a branch here.
            if constexpr (std::is_same_v<S, MeetingProgressStage::SynthesizingTopics>)
                return QStringLiteral("synthesizing %1/%2").arg(s.completed).arg(s.total);
            else if constexpr (std::is_same_v<S, MeetingProgressStage::ScanningWindows>)
                return QStringLiteral("scanning %1/%2").arg(s.completed).arg(s.total);
            else if constexpr (std::is_same_v<S, MeetingProgressStage::AligningTopics>)
                return u"aligning"_qs;
            else
                return u"overview"_qs;
        },
        stage->stage);
}

// False for an error that is not a StructureError at all, as well as for one of another kind.
bool pipeline_test_is(const Error& error, StructureError::Kind kind)
{
    const StructureError* structure = error.as<StructureError>();
    return structure && structure->kind == kind;
}

// Runs the whole meeting pipeline against scripted answers. A test creates a session in directory,
// calls answerWith, then pass, and reads the stored run, the artifact, the reports and the call
// log. answerWith has to come before the first pass, since pass hands over the pipeline it builds.
class MeetingTopicPipeline : public AnalysisRunTest {
protected:
    using Answer = std::function<Result<QString>(const QString& modeID, const QString& input, int call)>;

    // Scan and topic calls answered by `answer` (call counts per unit);
    // synthesis by the unit it reads; every other call with nonsense.
    void answerWith(Answer answer)
    {
        // Each use builds a new pipeline and so starts an empty call log, while callsPerUnit goes
        // on counting. A test that looks at calls over two passes must therefore set its answers
        // once.
        pipeline = std::make_shared<ScriptedStructurePipeline>([this, answer](const QString& modeID,
                                                                   const QString& input) -> Result<QString> {
            const QString unit = firstCoreID(input);
            // Counted from 1 by mode and first core unit. A window and its first half begin at the
            // same unit and share a count: W0002 is call 1 and, after a split, W0002-1 is call 2,
            // while W0002-2 begins at another unit with its own count.
            const int call = ++callsPerUnit[modeID + unit];
            if (modeID.contains(kScan) || modeID.contains(kSingle) || modeID.contains(kTitle))
                return answer(modeID, input, call);
            if (modeID.contains(kSynthesis))
                return QStringLiteral(
                    R"({"topicTitle":"预算","narrative":"预算保持在300元。","narrativeSourceIDs":["%1"],"outcomes":[]})")
                    .arg(unit);
            // A call of any other mode gets text without JSON, so a run that completes does so
            // without a usable answer to it.
            return u"no json here"_qs;
        });
    }

    // Runs the pipeline to its end and returns its outcome. A run id in resume asks to continue
    // that run; without one the pass begins afresh. Reports are kept for the latest pass only,
    // calls for as long as the pipeline object stays the same.
    Result<Analysis::Outcome> pass(
        const QString& text, std::optional<QUuid> resume = std::nullopt, CancellationToken cancel = {})
    {
        // The new variable hides the fixture's method of the same name within its own initialiser,
        // so this-> is needed to reach the method.
        Analysis::RunRequest request
            = this->request(directory, text, resume, LongSessionPromptPurpose::meeting);
        request.transcriptLanguageHint = u"zh"_qs;
        request.pipeline = pipeline;
        reports.clear();
        return QCoro::waitFor(PMA::runMeetingTopicPipeline(
            std::move(request), *settings,
            [this](const Analysis::ExtractionProgress& progress) {
                // For example "1/6 scanning 1/2": one of six steps of the run, then one of two
                // windows of the scan.
                reports.append(QStringLiteral("%1/%2 %3")
                                   .arg(progress.completedWindowCount)
                                   .arg(progress.totalWindowCount)
                                   .arg(stageText(progress.meetingStage)));
                // Runs after the report is appended, so a hook that tests reports.size() counts
                // the current report too.
                if (afterProgress)
                    afterProgress();
            },
            cancel, runs, environment));
    }

    // A failed outcome carries no run id. The session's only run is read then, which requires that
    // the directory holds exactly one.
    LongSessionAnalysisRun run(const Result<Analysis::Outcome>& outcome)
    {
        return outcome ? storedRun(directory, outcome->runID) : onlyRun(directory);
    }

    // Empty when the run saved no final artifact, which is how tests see that a partial run
    // publishes none.
    std::optional<LongSessionMeetingArtifact> finalArtifact(const QUuid& runID)
    {
        return repository(directory).loadArtifact<LongSessionMeetingArtifact>(runID, u"final.json"_qs);
    }

    // One entry per matching call, in call order and with repeats, so its size counts the calls
    // and count() shows whether a window was asked twice.
    QStringList modeCalls(const QString& part) const
    {
        QStringList found;
        for (const ScriptedCall& call : pipeline->calls())
            if (call.modeID.contains(part))
                found.append(firstCoreID(call.input));
        return found;
    }

    QString directory;
    std::shared_ptr<ScriptedStructurePipeline> pipeline;
    // Keyed by mode id and first core unit. Unit ids are the same in each session, so a test that
    // runs several rows and relies on the call number has to clear this between them.
    QHash<QString, int> callsPerUnit;
    QStringList reports;
};

// 150 sentences exceed one local window of about 127, so the run scans two windows and goes
// through every later stage. Completing a run does not activate it: it stays pending, and the
// session's record points to it as the pending run.
TEST_F(MeetingTopicPipeline, scansTwoWindowsAndCompletesWithTheFinalArtifact)
{
    const QString text = sentences(150);
    directory = session(text);
    // The artifact keeps whole seconds; the clock does not.
    clock.setWallNow(utc(2026, 1, 2, 5).addMSecs(730));
    answerWith([](const QString&, const QString& input, int) { return spanAnswer(input); });

    const Result<Analysis::Outcome> outcome = pass(text);

    ASSERT_TRUE(outcome) << outcome.error().message(AppLanguage::en).toStdString();
    ASSERT_EQ(outcome->kind, Analysis::Outcome::Kind::completed);
    const LongSessionAnalysisRun stored = run(outcome);
    EXPECT_EQ(windowIDs(stored), (QStringList { u"W0001"_qs, u"W0002"_qs }));
    EXPECT_EQ(stored.status, Status::completed);
    EXPECT_EQ(stored.promptVersion, u"post-meeting-topic-first-local-v2"_qs);
    EXPECT_EQ(stored.actualProviderID, std::optional<QString>(u"scripted"_qs));
    EXPECT_EQ(stored.activationStatus, LongSessionAnalysisActivationStatus::pending);
    EXPECT_EQ(loaded(storeAt(directory)).pendingAnalysisRunID, std::optional<QUuid>(outcome->runID));
    // The scan sends a start report and one for each window. Aligning is reported as it begins, so
    // its count stays at 2/6. Only these four are fixed exactly; the later ones are covered by the
    // last report.
    EXPECT_EQ(reports.mid(0, 4),
        (QStringList {
            u"0/6 scanning 0/2"_qs, u"1/6 scanning 1/2"_qs, u"2/6 scanning 2/2"_qs, u"2/6 aligning"_qs }));
    EXPECT_TRUE(reports.last().endsWith(u" done"_qs)) << reports.last().toStdString();
    EXPECT_FALSE(outcome->items.isEmpty());
    EXPECT_EQ(outcome->items.size(), outcome->artifact.items.size());
    // The saved artifact must equal the returned one. This needs the returned time to be cut to
    // whole seconds as well, or the 730 milliseconds would make them differ.
    EXPECT_EQ(finalArtifact(outcome->runID), std::optional<LongSessionMeetingArtifact>(outcome->artifact));
    EXPECT_EQ(outcome->artifact.createdAt, utc(2026, 1, 2, 5));
}

// The first window is read well in each row, so whatever fails comes from the second window or its
// halves. The rows cover what the scan does with empty, dropped, cut and failed answers.
TEST_F(MeetingTopicPipeline, windowProblemsEndAsTheirRulesSay)
{
    using Kind = Analysis::Outcome::Kind;
    struct Row {
        const char* name;
        bool cloud;
        // The answer of every window but the first, by its call number.
        std::function<Result<QString>(const QString& input, int call)> later;
        Kind kind;
        QStringList failed;
        std::optional<QString> error;
        QStringList windows;
    };
    // An answer beginning with <cut> plays one stopped at the output limit; the rows expect a
    // split or a truncation error from it.
    const Result<QString> cut = u"<cut>{\"spans\":["_qs;
    // The splitting row keeps its own counter, since the call number would not do: W0002-2 begins
    // at a new unit and would be at call 1 again, so it would be cut like W0002. The counter is
    // shared through a pointer because the function object may be copied and its call operator is
    // const.
    const std::vector<Row> rows {
        { "empty spans count as no content", false,
            [](const QString&, int) { return Result<QString>(u"{\"spans\":[]}"_qs); }, Kind::completed, {},
            std::nullopt, { u"W0001"_qs, u"W0002"_qs } },
        { "every span dropped fails the window (cloud)", true,
            [](const QString&, int) { return Result<QString>(kDroppedSpans); }, Kind::partial,
            { u"W0002"_qs }, PMA::kSourceCheckDroppedError, { u"W0001"_qs, u"W0002"_qs } },
        { "a local cut-off splits the window, halves complete", false,
            [cut, cuts = std::make_shared<int>(0)](
                const QString& input, int) { return (*cuts)++ == 0 ? cut : spanAnswer(input); },
            Kind::completed, {}, std::nullopt, { u"W0001"_qs, u"W0002-1"_qs, u"W0002-2"_qs } },
        { "a cut-off half fails locally with the cut-off text", false,
            [cut](const QString&, int) { return cut; }, Kind::partial, { u"W0002-1"_qs, u"W0002-2"_qs },
            PMA::kTruncatedWindowError, { u"W0001"_qs, u"W0002-1"_qs, u"W0002-2"_qs } },
        { "three cut-offs in a row stop a cloud scan", true, [cut](const QString&, int) { return cut; },
            Kind::partial, { u"W0002-1-1"_qs, u"W0002-1-2"_qs, u"W0002-2"_qs }, PMA::kRepeatedTruncationError,
            { u"W0001"_qs, u"W0002-2"_qs, u"W0002-1-1"_qs, u"W0002-1-2"_qs } },
        { "a provider error fails the window", false,
            [](const QString&, int) {
                return Result<QString>(
                    std::unexpected(Error(StructureError::of(StructureError::Kind::modelMissing))));
            },
            Kind::partial, { u"W0002"_qs }, std::nullopt, { u"W0001"_qs, u"W0002"_qs } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Two windows on either profile.
        const QString text = sentences(row.cloud ? 340 : 180);
        // A new session for each row, so that onlyRun finds one run and nothing stored by an
        // earlier row is reused.
        directory = session(text);
        // Unit ids repeat from row to row; without this the call numbers would carry on from the
        // last one.
        callsPerUnit.clear();
        useCloud(row.cloud);
        answerWith([&row](const QString&, const QString& input, int call) -> Result<QString> {
            // S000001 marks the first window, whose core opens the transcript.
            if (firstCoreID(input) == u"S000001"_qs)
                return spanAnswer(input);
            return row.later(input, call);
        });

        const Result<Analysis::Outcome> outcome = pass(text);

        ASSERT_TRUE(outcome) << outcome.error().message(AppLanguage::en).toStdString();
        EXPECT_EQ(outcome->kind, row.kind);
        const LongSessionAnalysisRun stored = run(outcome);
        EXPECT_EQ(windowIDs(stored), row.windows);
        // In the three-cuts row W0002 is cut and split, W0002-1 is cut and split, and the next cut
        // stops the scan. All three remaining pieces count as failed, W0002-2 without having been
        // split. A local half that is cut fails at once instead of being split again.
        EXPECT_EQ(stored.failedWindowIDs, row.failed);
        // The outcome names failed windows only when it is partial; the stored run holds its list
        // in either case.
        EXPECT_EQ(outcome->failedWindowIDs, row.kind == Kind::partial ? row.failed : QStringList {});
        if (row.error) {
            EXPECT_EQ(stored.error, row.error);
        }
        EXPECT_EQ(stored.status, row.kind == Kind::partial ? Status::partial : Status::completed);
        // The final artifact exists exactly when the run completed, so a partial result cannot be
        // mistaken for a finished one.
        EXPECT_EQ(finalArtifact(outcome->runID).has_value(), row.kind == Kind::completed);
    }
}

TEST_F(MeetingTopicPipeline, cloudCutOffsBetweenSuccessesNeverStopTheScan)
{
    const QString text = sentences(340);
    directory = session(text);
    useCloud(true);
    // A window's first call is cut unless it begins where an earlier one
    // did: every first half answers, every second half is cut, down to a
    // single unit that cannot be split.
    int cutOffs = 0;
    // The second window is cut at its first unit. Its first half begins at that same unit, is
    // therefore call 2 and gets an answer; its second half begins at a new unit and is cut in
    // turn. The pattern repeats until a half holds one unit.
    answerWith([&cutOffs](const QString&, const QString& input, int call) -> Result<QString> {
        if (firstCoreID(input) == u"S000001"_qs || call > 1)
            return spanAnswer(input);
        ++cutOffs;
        return Result<QString>(u"<cut>{"_qs);
    });

    const Result<Analysis::Outcome> outcome = pass(text);

    ASSERT_TRUE(outcome) << outcome.error().message(AppLanguage::en).toStdString();
    // Three cuts in a row would stop the scan. Four or more in all, without that error, show that
    // an answer in between starts the count again.
    EXPECT_GE(cutOffs, 4);
    const LongSessionAnalysisRun stored = run(outcome);
    EXPECT_NE(stored.error, std::optional<QString>(PMA::kRepeatedTruncationError));
    // Only single-unit halves that cannot be split again are given up;
    // every other window was read.
    EXPECT_FALSE(stored.failedWindowIDs.isEmpty());
    // Each window ends up in one of the two lists, so none was left unread when the scan ended.
    EXPECT_EQ(stored.completedWindowIDs.size() + stored.failedWindowIDs.size(), stored.windows.size());
    for (const LongSessionAnalysisWindow& window : stored.windows) {
        if (stored.failedWindowIDs.contains(window.id)) {
            EXPECT_EQ(window.coreSourceIDs.size(), 1) << window.id.toStdString();
        }
    }
}

TEST_F(MeetingTopicPipeline, aResumedSplitOfACompletedAndFailedWindowCompletes)
{
    // First call: every span of W0002 is dropped, so W0002 is both completed
    // and failed and the run ends partial. The resumed call reads W0002
    // again, its answer is cut and the window split; both halves answer.
    const QString text = sentences(180);
    directory = session(text);
    // The call number runs over both passes, as neither the pipeline nor the counts are renewed:
    // W0002 is call 1 in the first pass and call 2 in the resumed one, and W0002-1, starting at
    // the same unit, is call 3.
    answerWith([](const QString&, const QString& input, int call) -> Result<QString> {
        if (firstCoreID(input) == u"S000001"_qs)
            return spanAnswer(input);
        if (call == 1)
            return Result<QString>(kDroppedSpans);
        if (call == 2)
            return Result<QString>(u"<cut>{"_qs);
        return spanAnswer(input);
    });
    const Result<Analysis::Outcome> first = pass(text);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->kind, Analysis::Outcome::Kind::partial);

    const Result<Analysis::Outcome> resumed = pass(text, first->runID);

    ASSERT_TRUE(resumed) << resumed.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(resumed->runID, first->runID);
    EXPECT_EQ(resumed->kind, Analysis::Outcome::Kind::completed);
    const LongSessionAnalysisRun stored = run(resumed);
    // The halves take the place of W0002 in both lists. Were its id left among the completed
    // windows, the run would claim a window it no longer has.
    EXPECT_EQ(windowIDs(stored), (QStringList { u"W0001"_qs, u"W0002-1"_qs, u"W0002-2"_qs }));
    EXPECT_EQ(stored.completedWindowIDs, (QStringList { u"W0001"_qs, u"W0002-1"_qs, u"W0002-2"_qs }));
    EXPECT_EQ(stored.status, Status::completed);
    // W0001 was reused: one scan call for it over both passes.
    EXPECT_EQ(modeCalls(kScan).count(u"S000001"_qs), 1);
}

TEST_F(MeetingTopicPipeline, aCancelAfterTheSecondWindowResumesWithoutRepeatingACall)
{
    const QString text = sentences(330);
    directory = session(text);
    answerWith([](const QString&, const QString& input, int) { return spanAnswer(input); });
    CancellationToken cancel;
    // The third report is the one after the second window: start, first window, second window. The
    // cancel thus falls between two calls, with both windows already saved.
    afterProgress = [&] {
        if (reports.size() == 3)
            cancel.cancel();
    };
    const Result<Analysis::Outcome> cancelled = pass(text, std::nullopt, cancel);
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(Analysis::isCancellationError(cancelled.error()));
    const LongSessionAnalysisRun stopped = onlyRun(directory);
    // A cancelled run keeps the status running, which is what allows the next pass to continue it.
    EXPECT_EQ(stopped.status, Status::running);
    EXPECT_EQ(stopped.completedWindowIDs.size(), 2);
    afterProgress = nullptr;

    const Result<Analysis::Outcome> resumed = pass(text, stopped.id);

    ASSERT_TRUE(resumed) << resumed.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(resumed->runID, stopped.id);
    EXPECT_EQ(resumed->kind, Analysis::Outcome::Kind::completed);
    // The log spans both passes, since the answers were set once. Mode and input together identify
    // a call, so a set as large as the list means that no call was sent twice.
    QStringList inputs;
    for (const ScriptedCall& call : pipeline->calls())
        inputs.append(call.modeID + call.input);
    EXPECT_EQ(QSet<QString>(inputs.begin(), inputs.end()).size(), inputs.size());
    // A resumed scan sends no start report: its first is the reused second window.
    EXPECT_TRUE(reports.front().startsWith(u"2/"_qs)) << reports.front().toStdString();
    EXPECT_TRUE(reports.front().contains(u"scanning 2/"_qs)) << reports.front().toStdString();
}

// Each row stops a first pass at its second window, changes one thing and resumes with the old id.
// A resume that does not match is no error: the pass starts a new run and completes it.
TEST_F(MeetingTopicPipeline, aResumeContinuesOnlyTheSameRun)
{
    enum class Change { none, endpoint, completedRun, promptVersion, model, transcript };
    const std::vector<std::pair<Change, bool>> rows { { Change::none, true }, { Change::endpoint, true },
        { Change::completedRun, false }, { Change::promptVersion, false }, { Change::model, false },
        { Change::transcript, false } };
    for (const auto& [change, continued] : rows) {
        SCOPED_TRACE(int(change));
        QString text = sentences(150);
        directory = session(text);
        settings->setStructureLocalHTTPBaseURL(u"http://127.0.0.1:11434"_qs);
        settings->setStructureLocalHTTPModel(u"qwen3:8b"_qs);
        // The first pass stops at its second window's call.
        CancellationToken cancel;
        // The token is cancelled and the call returns a cancellation, so the run stops while
        // running, with the first window done.
        answerWith([&cancel](const QString&, const QString& input, int) -> Result<QString> {
            if (firstCoreID(input) != u"S000001"_qs) {
                cancel.cancel();
                return std::unexpected(Error::cancelled());
            }
            return spanAnswer(input);
        });
        ASSERT_FALSE(pass(text, std::nullopt, cancel));
        const QUuid first = onlyRun(directory).id;
        LongSessionAnalysisRun stored = storedRun(directory, first);
        // The endpoint row keeps the model and moves only the address, and the run goes on.
        // Another model, another prompt version, a changed transcript or a run that is already
        // completed leads to a new one.
        switch (change) {
        case Change::none:
            break;
        case Change::endpoint:
            settings->setStructureLocalHTTPBaseURL(u"http://127.0.0.1:11435"_qs);
            break;
        case Change::completedRun:
            stored.status = Status::completed;
            break;
        case Change::promptVersion:
            stored.promptVersion = PMA::kMeetingCloudPromptVersion;
            break;
        case Change::model:
            settings->setStructureLocalHTTPModel(u"qwen3:14b"_qs);
            break;
        case Change::transcript:
            text += u"新的一句。"_qs;
            break;
        }
        // Only two rows edit the stored run; for the others this writes back what was read.
        ASSERT_TRUE(repository(directory).updateRun(stored));
        answerWith([](const QString&, const QString& input, int) { return spanAnswer(input); });

        const Result<Analysis::Outcome> resumed = pass(text, first);

        ASSERT_TRUE(resumed) << resumed.error().message(AppLanguage::en).toStdString();
        EXPECT_EQ(resumed->runID == first, continued);
        // The session points to the run that has just finished, whether it was continued or new.
        EXPECT_EQ(loaded(storeAt(directory)).pendingAnalysisRunID, std::optional<QUuid>(resumed->runID));
    }
}

// 40 sentences fit one window, so topics are asked for in a single call without scan or alignment.
// The same kind of bad answer ends differently by profile: a rejected cloud answer fails the run,
// an unreadable local one leaves it partial.
TEST_F(MeetingTopicPipeline, theSingleWindowPassEndsByItsAnswer)
{
    using Kind = Analysis::Outcome::Kind;
    struct Row {
        const char* name;
        bool cloud;
        std::function<Result<QString>(const QString& modeID, const QString& input, int call)> answer;
        // "completed", "partial", "failed" or "scan" (split into halves).
        QString road;
        std::optional<QString> error;
        qsizetype items;
    };
    // The dropped item cites a unit the transcript lacks and states 900 where the text says 300.
    // The cloud row is refused because an operations key stands beside topics. In the cut row only
    // the single-window call is cut; the scan calls for the two halves get spans.
    const std::vector<Row> rows {
        { "topics", false, [](const QString&, const QString& input, int) { return topicAnswer(input); },
            u"completed"_qs, std::nullopt, 1 },
        { "no content", true,
            [](const QString&, const QString&, int) { return Result<QString>(u"{\"topics\":[]}"_qs); },
            u"completed"_qs, std::nullopt, 0 },
        { "every item dropped", false,
            [](const QString&, const QString&, int) {
                return Result<QString>(
                    uR"({"topics":[{"topicTitle":"预算","narrative":"预算是900元。","narrativeSourceIDs":["S999999"],"outcomes":[]}]})"_qs);
            },
            u"partial"_qs, PMA::kSourceCheckDroppedError, 0 },
        { "cloud reject", true,
            [](const QString&, const QString&, int) {
                return Result<QString>(u"{\"topics\":[],\"operations\":[]}"_qs);
            },
            u"failed"_qs, u"conflicting-meeting-envelope"_qs, 0 },
        { "local nonsense", false,
            [](const QString&, const QString&, int) { return Result<QString>(u"没有 JSON"_qs); },
            u"partial"_qs, std::nullopt, 0 },
        { "cut answer splits", false,
            [](const QString& modeID, const QString& input, int) {
                return modeID.contains(kSingle) ? Result<QString>(u"<cut>{"_qs) : spanAnswer(input);
            },
            u"scan"_qs, std::nullopt, 2 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString text = sentences(40);
        directory = session(text);
        callsPerUnit.clear();
        useCloud(row.cloud);
        answerWith([&row](const QString& modeID, const QString& input, int call) {
            return row.answer(modeID, input, call);
        });

        const Result<Analysis::Outcome> outcome = pass(text);

        // Read through the directory and not the outcome, because the rejected row returns an
        // error without a run id.
        const LongSessionAnalysisRun stored = onlyRun(directory);
        if (row.road == u"failed"_qs) {
            ASSERT_FALSE(outcome);
            EXPECT_TRUE(pipeline_test_is(outcome.error(), StructureError::Kind::malformedResponse));
            EXPECT_EQ(stored.status, Status::failed);
            EXPECT_EQ(stored.error, row.error);
            continue;
        }
        ASSERT_TRUE(outcome) << outcome.error().message(AppLanguage::en).toStdString();
        // After the split the run goes on as a window scan, whose steps differ from those checked
        // below.
        if (row.road == u"scan"_qs) {
            EXPECT_EQ(windowIDs(stored), (QStringList { u"W0001-1"_qs, u"W0001-2"_qs }));
            EXPECT_EQ(outcome->kind, Kind::completed);
            continue;
        }
        EXPECT_EQ(outcome->kind, row.road == u"partial"_qs ? Kind::partial : Kind::completed);
        EXPECT_EQ(outcome->items.size(), row.items);
        if (row.error) {
            EXPECT_EQ(stored.error, row.error);
        }
        // The one window is all there is, so a partial end names W0001 as failed. A completed end
        // has two steps, topics and overview, and its reports go from 0/2 through 1/2 to 2/2.
        if (row.road == u"partial"_qs) {
            EXPECT_EQ(outcome->failedWindowIDs, QStringList { u"W0001"_qs });
            EXPECT_EQ(stored.status, Status::partial);
        } else {
            EXPECT_EQ(reports.front(), u"0/2 synthesizing 0/1"_qs);
            EXPECT_EQ(reports.at(1), u"1/2 overview"_qs);
            EXPECT_EQ(reports.last(), u"2/2 done"_qs);
            EXPECT_EQ(stored.completedWindowIDs, QStringList { u"W0001"_qs });
            EXPECT_EQ(
                finalArtifact(outcome->runID), std::optional<LongSessionMeetingArtifact>(outcome->artifact));
        }
    }
}

TEST_F(MeetingTopicPipeline, aResumedSingleWindowWithSavedTopicsGoesStraightToTheOverview)
{
    const QString text = sentences(40);
    directory = session(text);
    CancellationToken cancel;
    answerWith([](const QString&, const QString& input, int) { return topicAnswer(input); });
    // Stop once the topics are kept, before the overview.
    afterProgress = [&] {
        // The second report is "1/2 overview", sent once the topics are stored. Cancelling here
        // leaves a run whose only remaining step is the overview.
        if (reports.size() == 2)
            cancel.cancel();
    };
    ASSERT_FALSE(pass(text, std::nullopt, cancel));
    afterProgress = nullptr;
    const QUuid first = onlyRun(directory).id;
    // The first pass made its own single-window call in the same log, so only calls from this
    // position on belong to the resumed pass.
    const auto before = pipeline->calls().size();

    const Result<Analysis::Outcome> resumed = pass(text, first);

    ASSERT_TRUE(resumed) << resumed.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(resumed->runID, first);
    // The resumed pass opens with the overview and sends no synthesizing report, as the saved
    // topics stand for that step.
    EXPECT_EQ(reports.front(), u"1/2 overview"_qs);
    for (std::size_t i = before; i < pipeline->calls().size(); ++i)
        EXPECT_FALSE(pipeline->calls().at(i).modeID.contains(kSingle));
}

TEST_F(MeetingTopicPipeline, aCancelledSingleWindowCallLeavesTheRunRunning)
{
    const QString text = sentences(40);
    directory = session(text);
    answerWith([](const QString&, const QString&, int) -> Result<QString> {
        return std::unexpected(Error::cancelled());
    });

    const Result<Analysis::Outcome> outcome = pass(text);

    ASSERT_FALSE(outcome);
    EXPECT_TRUE(Analysis::isCancellationError(outcome.error()));
    const LongSessionAnalysisRun stored = onlyRun(directory);
    // The window is neither completed nor failed and no topics are stored for it, so a resume has
    // nothing to reuse and would ask for it again.
    EXPECT_EQ(stored.status, Status::running);
    EXPECT_TRUE(stored.completedWindowIDs.isEmpty());
    EXPECT_TRUE(stored.failedWindowIDs.isEmpty());
    EXPECT_FALSE(repository(directory).holdsArtifact(stored.id, u"single-window-topics-W0001.json"_qs));
}

// A title is asked for when the run is on the cloud, the text has at most 14,000 characters and
// the user has set no title. The rows miss one of these conditions at a time; the blank row meets
// them all but gets no usable title.
TEST_F(MeetingTopicPipeline, aPartialCloudRunAsksForATitleOnlyWithinTheLimit)
{
    // The cloud profile takes 14,000 characters in one call; the single
    // window's call fails, so the run ends partial.
    struct Row {
        const char* name;
        bool cloud;
        qsizetype extra;
        std::optional<QString> ownTitle;
        QString answer;
        bool titleCall;
        std::optional<QString> title;
    };
    const QString base = sentences(345);
    // The filler that would bring the raw text to 14,000 characters. It is a first guess, since
    // the presented text may be longer.
    const qsizetype toLimit = 14000 - base.size();
    const std::vector<Row> rows {
        { "local", false, toLimit, std::nullopt, uR"({"title":"预算复核"})"_qs, false, std::nullopt },
        { "at the limit", true, toLimit, std::nullopt, uR"({"title":"预算复核"})"_qs, true, u"预算复核"_qs },
        { "one over", true, toLimit + 1, std::nullopt, uR"({"title":"预算复核"})"_qs, false, std::nullopt },
        { "user title", true, toLimit, u"我的会"_qs, uR"({"title":"预算复核"})"_qs, false, std::nullopt },
        { "blank title", true, toLimit, std::nullopt, uR"({"title":"  "})"_qs, true, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The session presents its text in paragraphs: size it by what it
        // presents, which is what the analysis reads.
        qsizetype extra = row.extra;
        QString text;
        // If the presented text is 12 characters too long, the filler shrinks by 12 and the
        // session is made again; if it is too short, the filler grows. Changing the length may
        // move the paragraph breaks, so the size is measured anew, at most three times.
        for (int attempt = 0; attempt < 3; ++attempt) {
            directory = session(base + QString(extra, u'嗯'));
            text = storeAt(directory).recoverPresentedRaw().value_or(QString());
            // 14,000 for the rows at the limit and 14,001 for the one over it.
            const qsizetype wanted = 14000 + (row.extra - toLimit);
            if (text.size() == wanted)
                break;
            extra -= text.size() - wanted;
        }
        // Stops the test if the size was not met, as a row one character off would check the wrong
        // side of the limit.
        ASSERT_EQ(text.size(), 14000 + (row.extra - toLimit));
        if (row.ownTitle) {
            // Set before the pass, so the run finds a title whose source is the user.
            ASSERT_TRUE(
                storeAt(directory).updateDisplayTitle(row.ownTitle, LongSessionDisplayTitleSource::user));
        }
        callsPerUnit.clear();
        useCloud(row.cloud);
        const QString answer = row.answer;
        answerWith([answer](const QString& modeID, const QString&, int) -> Result<QString> {
            if (modeID.contains(kTitle))
                return answer;
            // All calls but the title's fail, so no window is read and the run ends partial.
            return std::unexpected(Error(StructureError::of(StructureError::Kind::modelMissing)));
        });

        const Result<Analysis::Outcome> outcome = pass(text);

        ASSERT_TRUE(outcome) << outcome.error().message(AppLanguage::en).toStdString();
        EXPECT_EQ(outcome->kind, Analysis::Outcome::Kind::partial);
        const LongSessionAnalysisRun stored = onlyRun(directory);
        EXPECT_EQ(stored.status, Status::partial);
        EXPECT_EQ(modeCalls(kTitle).size(), row.titleCall ? 1 : 0);
        const auto saved
            = repository(directory).loadArtifact<std::map<QString, QString>>(stored.id, u"title.json"_qs);
        // Nothing is stored when no title was asked for, nor when the answer was blank. A usable
        // title is both saved with the run and shown as the session's title.
        EXPECT_EQ(saved.has_value(), row.title.has_value());
        if (row.title) {
            EXPECT_EQ(saved->at(u"title"_qs), *row.title);
            EXPECT_EQ(loaded(storeAt(directory)).displayTitle, row.title);
        }
        // The title call leaves the window's failure as the run's error.
        EXPECT_NE(stored.error, std::nullopt);
    }
}

// Each hostile row runs on both profiles and on both roads, the scan and the single pass. Whatever
// the answer, the run must end in a definite status, and published items may state and quote only
// what the transcript holds.
TEST_F(MeetingTopicPipeline, hostileAnswersEndInTheirStatusAndPublishNothingInvented)
{
    for (const HostileAnswer& hostile : hostileAnswers()) {
        for (const bool cloud : { false, true }) {
            for (const bool singleWindow : { false, true }) {
                SCOPED_TRACE(std::string(hostile.name) + (cloud ? " cloud" : " local")
                    + (singleWindow ? " single window" : " scan"));
                // 40 sentences stay in one window; 340 on the cloud and 180 locally make two.
                const QString text = sentences(singleWindow ? 40 : (cloud ? 340 : 180));
                directory = session(text);
                callsPerUnit.clear();
                useCloud(cloud);
                // The hostile answer stands for the second window's scan, or
                // for the one pass over a short meeting.
                const QString answer = hostile.text;
                answerWith([&](const QString& modeID, const QString& input, int) -> Result<QString> {
                    // In a scan the first window keeps a sound answer, so there is something to
                    // publish beside the hostile one. The single pass also begins at S000001 and
                    // is therefore recognised by its mode.
                    if (modeID.contains(kSingle) || firstCoreID(input) != u"S000001"_qs)
                        return answer;
                    return spanAnswer(input);
                });

                const Result<Analysis::Outcome> outcome = pass(text);

                const LongSessionAnalysisRun stored = onlyRun(directory);
                if (!outcome) {
                    // Only a rejected cloud answer ends the pipeline.
                    EXPECT_TRUE(cloud);
                    EXPECT_EQ(stored.status, Status::failed);
                    continue;
                }
                EXPECT_TRUE(stored.status == Status::completed || stored.status == Status::partial);
                for (const LongSessionInsightItem& item : outcome->items) {
                    // The transcript states 300 and nowhere 4500, so an item with that figure
                    // would come from the hostile answer.
                    EXPECT_FALSE(item.point.contains(u"4500"_qs)) << item.point.toStdString();
                    // An ASSERT, because the next check dereferences the quote. That quote must be
                    // a verbatim piece of the transcript.
                    ASSERT_TRUE(item.sourceQuote);
                    EXPECT_TRUE(text.contains(*item.sourceQuote)) << item.sourceQuote->toStdString();
                }
                EXPECT_EQ(outcome->artifact.items.size(), outcome->items.size());
            }
        }
    }
}

TEST_F(MeetingTopicPipeline, aPartialFinishKeepsTheWindowsFailureAndSortsTheFailedWindows)
{
    const QString text = sentences(40);
    directory = session(text);
    useCloud(true);
    // The window's call fails as the model is missing; the title call then
    // fails as the provider is down. The run keeps the first failure.
    answerWith([](const QString& modeID, const QString&, int) -> Result<QString> {
        if (modeID.contains(kTitle))
            return std::unexpected(Error(StructureError::of(StructureError::Kind::providerUnavailable)));
        return std::unexpected(Error(StructureError::of(StructureError::Kind::modelMissing)));
    });
    // Stores the text first, so that the presented form can be read before the pass. The same
    // string later serves for the finish and its hash.
    ASSERT_TRUE(storeAt(directory).ensureNonemptyRawSnapshotForAnalysis(text));
    const QString presented = storeAt(directory).recoverPresentedRaw().value_or(text);

    const Result<Analysis::Outcome> outcome = pass(presented);

    ASSERT_TRUE(outcome) << outcome.error().message(AppLanguage::en).toStdString();
    // The title call did take place, so its failure had the chance to replace the window's message
    // checked next.
    EXPECT_EQ(modeCalls(kTitle).size(), 1);
    const LongSessionAnalysisRun stored = onlyRun(directory);
    EXPECT_EQ(stored.providerErrorMessage,
        Analysis::providerFailureMessage(
            Error(StructureError::of(StructureError::Kind::modelMissing)), AppLanguage::en));
    EXPECT_EQ(stored.status, Status::partial);

    // Failed windows come back sorted; a local run makes no call.
    useCloud(false);
    // A copy of the finished run, set back to running with three failed ids out of order, so that
    // the finish has both a status to set and a list to sort.
    LongSessionAnalysisRun run = stored;
    run.status = Status::running;
    run.failedWindowIDs = { u"W0003"_qs, u"W0001-2"_qs, u"W0001-1"_qs };
    const auto before = pipeline->calls().size();
    const LongSessionAnalysisRepository repo = repository(directory);
    const std::optional<QString> hint = u"zh"_qs;
    // Converts the scripted pipeline to the interface pointer. Like the repository and the hint,
    // it is a named local that lives until the coroutine has ended.
    const std::shared_ptr<StructurePipeline> structure = pipeline;
    const LongSessionAnalysisStageContext context { repo, *settings, hint, structure, directory, {} };
    // Called directly instead of through a pass; the flag marks the run as local, so no title is
    // asked for. The hash is taken from the same presented text that is passed in.
    const Result<Analysis::Outcome> partial = QCoro::waitFor(
        PMA::finalizePartialMeetingRun(presented, LongSessionStableSHA256::hexDigest(presented), false,
            stored.capabilityProfile, run, context, environment));
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->failedWindowIDs, (QStringList { u"W0001-1"_qs, u"W0001-2"_qs, u"W0003"_qs }));
    EXPECT_EQ(pipeline->calls().size(), before);
    EXPECT_EQ(storedRun(directory, run.id).status, Status::partial);
}

TEST_F(MeetingTopicPipeline, aLocalRunMayLeaveAQuarterOfItsTextUncovered)
{
    // The stored windows' cores are resized so that the failed second
    // window holds 25 or 26 of every hundred core characters.
    for (const auto& [secondStart, kind] : std::vector<std::pair<qint64, Analysis::Outcome::Kind>> {
             { 75, Analysis::Outcome::Kind::completed }, { 74, Analysis::Outcome::Kind::partial } }) {
        SCOPED_TRACE(secondStart);
        const QString text = sentences(180);
        directory = session(text);
        CancellationToken cancel;
        // Stops the first pass at the second window's call, leaving a running run with the first
        // window done and the second open.
        answerWith([&cancel](const QString&, const QString& input, int) -> Result<QString> {
            if (firstCoreID(input) != u"S000001"_qs) {
                cancel.cancel();
                return std::unexpected(Error::cancelled());
            }
            return spanAnswer(input);
        });
        ASSERT_FALSE(pass(text, std::nullopt, cancel));
        LongSessionAnalysisRun stored = onlyRun(directory);
        ASSERT_EQ(stored.windows.size(), 2);
        // With the border at 75 the failed window holds 25 of 100 characters, exactly a quarter,
        // and the run completes. At 74 it holds 26 and the run ends partial.
        stored.windows[0].coreStartChar = 0;
        stored.windows[0].coreEndChar = secondStart;
        stored.windows[1].coreStartChar = secondStart;
        stored.windows[1].coreEndChar = 100;
        // The resumed pass works with the windows stored in the run, so the new borders have to be
        // written before it starts.
        ASSERT_TRUE(repository(directory).updateRun(stored));
        answerWith([](const QString&, const QString& input, int) -> Result<QString> {
            if (firstCoreID(input) != u"S000001"_qs)
                return std::unexpected(Error(StructureError::of(StructureError::Kind::modelMissing)));
            return spanAnswer(input);
        });

        const Result<Analysis::Outcome> outcome = pass(text, stored.id);

        ASSERT_TRUE(outcome) << outcome.error().message(AppLanguage::en).toStdString();
        EXPECT_EQ(outcome->kind, kind);
        // The failed window stays on record even when the run counts as completed.
        EXPECT_EQ(run(outcome).failedWindowIDs, QStringList { u"W0002"_qs });
    }
}

} // namespace
} // namespace velmora::test
