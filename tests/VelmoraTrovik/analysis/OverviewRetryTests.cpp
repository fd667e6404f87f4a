// The overview retries of a finished session: the refusals before any run,
// the cards they are built from, and what reaches the manifest.

#include "VelmoraTrovik/analysis/PersonalSummaryTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/LongSessionOverviewRetry.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingPresentation.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"

#include <QTimeZone>

namespace velmora::test {
namespace {

using Analysis = LongSessionPostMeetingAnalysis;
using Status = LongSessionOverviewState::Status;
using RunStatus = LongSessionAnalysisRunStatus;
using RepositoryErrorKind = LongSessionAnalysisRepositoryError::Kind;

// Serves both as the stored segment and as the raw text given to a retry. The two must agree, and
// the hash of this text is what a run records as its source revision.
const QString kTranscript = QStringLiteral("今天我们先把登录修好，等测试通过再发布第一版。");

// The number doubles as the start position, so a test can tell from a card's position which note
// it came from. The kind is decision, which lets the tests see where a personal retry turns it
// into discussion.
LongSessionInsightItem note(int seq, const QString& point)
{
    LongSessionInsightItem item;
    item.seq = seq;
    item.point = point;
    item.detail = QStringLiteral("等测试通过再发布");
    item.startChar = seq;
    item.kind = LongSessionInsightKind::decision;
    item.createdAt = QDateTime::fromSecsSinceEpoch(1767000000, QTimeZone::utc());
    return item;
}

// An error of another type gives nullopt, so comparing with an expected kind fails normally
// instead of reading through a null pointer.
std::optional<RepositoryErrorKind> repositoryKind(const Error& error)
{
    const auto* repository = error.as<LongSessionAnalysisRepositoryError>();
    return repository ? std::optional<RepositoryErrorKind>(repository->kind) : std::nullopt;
}

// Each test starts from a finished personal session with one note, a local provider and the stored
// transcript, a state from which a personal retry is accepted. Tests then change the one thing
// they are about.
class OverviewRetry : public PersonalSummaryTest {
protected:
    OverviewRetry()
    {
        // A retry with the "cloud" provider is refused as invalidRun, so the local one has to be
        // set before any test. The model name and the URL come back later in the run's provider
        // group and endpoint hash.
        settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
        settings->setStructureLocalHTTPBaseURL(QStringLiteral("http://127.0.0.1"));
        settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:8b"));
        stages.safePresentationField = &PMA::safePresentationField;
        stages.removingInternalCandidateReferences = &PMA::removingInternalCandidateReferences;
        // Reads the fixture's stages when it is called, not a copy made here, so a performCall
        // that a test replaces later is the one handed to the summary stage.
        stages.generatePersonalSummary
            = [this](const QList<LongSessionMeetingCandidate>& candidates,
                  const PostMeetingCapabilityProfile& p, LongSessionAnalysisRun& run,
                  const LongSessionAnalysisStageContext& context) {
                  return PMA::generatePersonalSummaryStage(stages, candidates, p, run, context);
              };
        // Expectations here are the non-fatal kind, because the fatal ones return from the
        // function and cannot be used in a constructor.
        EXPECT_TRUE(store.upsertSegments({ segment(0, kTranscript) }));
        finished(LongSessionPromptPurpose::personal);
    }

    // Builds the insights anew each time, which also wipes an overview or an edited summary left
    // by an earlier retry. For the items, {} means no final list at all, while an empty QList
    // means a list that exists and holds nothing; the refusal test needs both.
    void finished(std::optional<LongSessionPromptPurpose> purpose, bool manualNote = false,
        std::optional<QList<LongSessionInsightItem>> items
        = QList<LongSessionInsightItem> { note(1, u"先修登录"_qs) })
    {
        const auto written
            = store.updateManifest([&](Store::Manifest& manifest) -> Result<Store::ManifestChange> {
                  LongSessionInsightState insights;
                  insights.finalItems = items;
                  insights.promptPurpose = purpose;
                  // This summary and the title below are markers: a test finds them again when a
                  // retry has left the old text alone.
                  insights.summary = QStringLiteral("旧的总结");
                  insights.updatedAt = clock.wallNow();
                  manifest.insights = insights;
                  manifest.isManualNote = manualNote;
                  manifest.displayTitle = QStringLiteral("原来的标题");
                  return Store::ManifestChange::write;
              });
        EXPECT_TRUE(written) << written.error().message(AppLanguage::en).toStdString();
    }

    // The raw text is a parameter so that a case can pass one that differs from the stored
    // transcript.
    Result<LongSessionInsightState> personal(const QString& raw = kTranscript)
    {
        return wait(PMA::retryPersonalOverview({ stages, table, environment },
            { store.directory(), raw, hint, pipelineHandle }, *settings, cancel));
    }

    // Without a handler the retry runs with an empty progress callback, as the failure test does.
    Result<LongSessionInsightState> meeting(
        const QString& raw = kTranscript, Analysis::OverviewProgressHandler onProgress = {})
    {
        return wait(PMA::retryMeetingOverview({ stages, table, environment },
            { store.directory(), raw, hint, pipelineHandle }, *settings, std::move(onProgress), cancel));
    }

    // Returns all stored runs, so comparing with a list of one status also proves that exactly one
    // run was stored.
    QList<RunStatus> runStatuses() const
    {
        QList<RunStatus> out;
        for (const auto& run : repository.storedRuns())
            out.append(run.status);
        return out;
    }
};

// A refusal must come before anything has happened: no stored run, no changed insights and no
// model call.
TEST_F(OverviewRetry, RefusalsBeforeAnyRun)
{
    using Kind = RepositoryErrorKind;
    struct Case {
        const char* name;
        // Runs inside the loop, after the reset, and not when the table is built.
        std::function<void()> setUp;
        bool meetingRetry;
        QString raw;
        // Only the altered transcript is a sourceRevisionMismatch; the other refusals are about
        // the session or the provider and give invalidRun.
        Kind kind;
    };
    const Case cases[] = {
        { "no final items", [this] { finished(LongSessionPromptPurpose::personal, false, {}); }, false,
            kTranscript, Kind::invalidRun },
        { "an empty final list",
            [this] { finished(LongSessionPromptPurpose::personal, false, QList<LongSessionInsightItem> {}); },
            false, kTranscript, Kind::invalidRun },
        { "a manual note with meeting insights, meeting retry",
            [this] { finished(LongSessionPromptPurpose::meeting, true); }, true, kTranscript,
            Kind::invalidRun },
        { "no purpose, personal retry", [this] { finished(std::nullopt); }, false, kTranscript,
            Kind::invalidRun },
        { "no purpose, meeting retry", [this] { finished(std::nullopt); }, true, kTranscript,
            Kind::invalidRun },
        { "a personal session, meeting retry", [] {}, true, kTranscript, Kind::invalidRun },
        { "a transcript one character off", [] {}, false, kTranscript + u'。', Kind::sourceRevisionMismatch },
        { "the cloud provider", [this] { settings->setStructureProviderStorage(QStringLiteral("cloud")); },
            false, kTranscript, Kind::invalidRun },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left other insights or the cloud provider behind, so both are
        // put back first. Doing this after setUp would undo the case itself.
        finished(LongSessionPromptPurpose::personal);
        settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
        c.setUp();
        // Taken after setUp, which may rewrite the insights; an earlier copy would differ for that
        // reason alone.
        const auto before = loaded(store).insights;
        const auto result = c.meetingRetry ? meeting(c.raw) : personal(c.raw);
        ASSERT_FALSE(result);
        EXPECT_EQ(repositoryKind(result.error()), c.kind);
        EXPECT_TRUE(repository.storedRuns().isEmpty());
        EXPECT_EQ(loaded(store).insights, before);
    }
    // Checked once after the loop, as the recorded calls add up over all cases.
    EXPECT_TRUE(calls.empty());
}

TEST(OverviewRetryCandidates, IdsAndDetails)
{
    QList<LongSessionInsightItem> items;
    // Eleven notes take the ids past one digit: they count from 0 by list position without
    // padding, up to OV-10, while seq starts at 1.
    for (int i = 0; i < 11; ++i)
        items.append(note(i + 1, QStringLiteral("要点%1").arg(i)));
    // An empty list of final details is not the same as none. Note 0 has none and falls back to
    // its plain detail, note 1 has an empty list and gets no details, and note 2 keeps its two in
    // order.
    items[1].finalDetails = QList<LongSessionFinalNoteDetail> {};
    items[2].finalDetails = QList<LongSessionFinalNoteDetail> { { u"甲"_qs, {} }, { u"乙"_qs, {} } };
    const auto personal = PMA::overviewRetryCandidates(items, LongSessionPromptPurpose::personal);
    ASSERT_EQ(personal.size(), 11);
    EXPECT_EQ(personal[0].id, u"OV-0"_qs);
    EXPECT_EQ(personal[10].id, u"OV-10"_qs);
    // The fallback detail cites the card's own id as its source.
    EXPECT_EQ(personal[0].details,
        (QList<LongSessionMeetingCandidateDetail> { { u"等测试通过再发布"_qs, { u"OV-0"_qs } } }));
    EXPECT_TRUE(personal[1].details.isEmpty());
    EXPECT_EQ(personal[2].details.size(), 2);
    EXPECT_EQ(personal[2].details[1].text, u"乙"_qs);
    // A personal retry makes the decision a discussion; the meeting purpose at the end keeps the
    // kind.
    EXPECT_EQ(personal[0].type, LongSessionInsightKind::discussion);
    // The card at index 3 comes from note 4, whose start position is also 4.
    EXPECT_EQ(personal[3].firstSourceStartChar, 4);
    EXPECT_EQ(PMA::overviewRetryCandidates(items, LongSessionPromptPurpose::meeting)[0].type,
        LongSessionInsightKind::decision);
}

TEST_F(OverviewRetry, PersonalSummaryReachesTheManifest)
{
    // The answer leaks a card id in front of the text; the summary expected below no longer has
    // "OV-0：".
    answers.insert(u"personal-summary"_qs, summaryAnswer(u"OV-0：先把登录修好，再发布第一版。"_qs));
    QUuid retryRunID;
    // The old function is saved before it is replaced, so the wrapper can pass the call on to it
    // and not to itself. The wrapper is there to catch the run's id, which the result does not
    // give.
    const auto recorded = stages.performCall;
    stages.performCall = [&retryRunID, recorded](LongSessionPostMeetingAnalysisStages::CallRequest call,
                             LongSessionAnalysisRun& run, const LongSessionAnalysisStageContext& context) {
        retryRunID = run.id;
        return recorded(std::move(call), run, context);
    };
    const auto result = personal();
    ASSERT_TRUE(result) << result.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(result->summary, u"先把登录修好，再发布第一版。"_qs);
    // A personal overview completes with both counts at 0, unlike the meeting retry, which ends at
    // 1 and 1.
    EXPECT_EQ(result->overview, (LongSessionOverviewState { Status::completed, 0, 0, std::nullopt }));
    const auto manifest = loaded(store);
    EXPECT_EQ(manifest.insights, *result);
    EXPECT_EQ(manifest.displayTitle, u"原来的标题"_qs);
    EXPECT_EQ(runStatuses(), QList<RunStatus> { RunStatus::completed });
    ASSERT_EQ(calls.size(), 1u);
    // The card line reads id, kind, point, detail. It says discussion although the note was stored
    // as a decision.
    EXPECT_TRUE(calls[0].input.contains(u"[OV-0] discussion | 先修登录 | 等测试通过再发布"_qs));
    // The configured runtime URL names no port: its endpoint is hashed with 0.
    const LongSessionAnalysisRun run = repository.loadRun(retryRunID).value();
    EXPECT_EQ(run.kind, LongSessionAnalysisRunKind::postPersonal);
    EXPECT_EQ(run.providerGroup, u"local:qwen3:8b"_qs);
    EXPECT_EQ(run.promptVersion, u"personal-overview-only-v1"_qs);
    EXPECT_EQ(run.endpointSHA256, LongSessionStableSHA256::hexDigest(u"http://127.0.0.1:0"_qs));
    EXPECT_EQ(run.sourceRevisionSHA256, LongSessionStableSHA256::hexDigest(kTranscript));
}

// The manual note flag decides, not the stored purpose: the same session is refused for a meeting
// retry in the refusal test and accepted here for a personal one.
TEST_F(OverviewRetry, AManualNoteIsPersonalWhateverItsInsightsSay)
{
    finished(LongSessionPromptPurpose::meeting, true);
    answers.insert(u"personal-summary"_qs, summaryAnswer(u"先把登录修好，再发布第一版。"_qs));
    const auto result = personal();
    ASSERT_TRUE(result) << result.error().message(AppLanguage::en).toStdString();
    ASSERT_TRUE(result->overview);
    EXPECT_EQ(result->overview->status, Status::completed);
}

// A summary that cannot be used is not an error of the retry. It returns a value whose overview is
// failed, keeps the old summary and writes that state to the manifest.
TEST_F(OverviewRetry, RejectedOrFailedSummariesWriteAFailedOverview)
{
    struct Case {
        const char* name;
        std::optional<QString> answer;
        std::optional<Error> failure;
        // Whether the failed overview carries an error. Only the provider failure does; the
        // rejected answers leave it empty.
        bool message;
    };
    // The rejected answers are English text for a Chinese transcript, a summary of blanks, and one
    // with nothing left once the id is removed.
    const Case cases[] = {
        { "the wrong script", summaryAnswer(u"We fix the login first and ship after the tests pass."_qs), {},
            false },
        { "a blank summary", u"{\"summary\":\"  \"}"_qs, {}, false },
        { "only a leaked id", summaryAnswer(u"[OV-0]"_qs), {}, false },
        { "a provider failure", {},
            Error(StructureError::providerUnavailable(u"runner crashed"_qs)), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        finished(LongSessionPromptPurpose::personal);
        // Both maps use the same key, so an entry from the previous case would otherwise still be
        // there for the next one.
        answers.clear();
        failures.clear();
        if (c.answer)
            answers.insert(u"personal-summary"_qs, *c.answer);
        if (c.failure)
            failures.insert(u"personal-summary"_qs, *c.failure);
        const auto result = personal();
        ASSERT_TRUE(result) << result.error().message(AppLanguage::en).toStdString();
        EXPECT_EQ(result->summary, u"旧的总结"_qs);
        ASSERT_TRUE(result->overview);
        EXPECT_EQ(result->overview->status, Status::failed);
        EXPECT_EQ(result->overview->error.has_value(), c.message);
        EXPECT_EQ(loaded(store).insights, *result);
    }
}

TEST_F(OverviewRetry, AnEditDuringTheCallWinsAndACancelEndsTheRun)
{
    // The script runs in the middle of the retry, after it has begun and before its result is
    // written, which is the moment when an edit can collide with it.
    pipeline->setScript([this](const QString&, const QString&) -> Result<QString> {
        EXPECT_TRUE(store.updateManifest([](Store::Manifest& manifest) -> Result<Store::ManifestChange> {
            manifest.insights->summary = QStringLiteral("用户刚改的总结");
            return Store::ManifestChange::write;
        }));
        // A normal answer, so the edit alone is the reason for the refusal.
        return summaryAnswer(u"新的总结"_qs);
    });
    const auto edited = personal();
    ASSERT_FALSE(edited);
    EXPECT_EQ(repositoryKind(edited.error()), RepositoryErrorKind::sourceRevisionMismatch);
    EXPECT_EQ(loaded(store).insights->summary, u"用户刚改的总结"_qs);
    EXPECT_EQ(runStatuses(), QList<RunStatus> { RunStatus::failed });

    // Puts the old summary back over the edit, so the last check can tell that the cancelled retry
    // wrote nothing.
    finished(LongSessionPromptPurpose::personal);
    pipeline->setScript([this](const QString&, const QString&) -> Result<QString> {
        // Cancels during the call and still returns an answer, so the retry has to notice the
        // cancel even though a summary is at hand.
        cancel.cancel();
        return summaryAnswer(u"新的总结"_qs);
    });
    const auto cancelled = personal();
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(Analysis::isCancellationError(cancelled.error()));
    // Looks for the status among the runs, since the failed run of the first half is still stored.
    EXPECT_TRUE(runStatuses().contains(RunStatus::cancelled));
    EXPECT_EQ(loaded(store).insights->summary, u"旧的总结"_qs);
}

TEST_F(OverviewRetry, AFailedMeetingOverviewIsWrittenWithoutItsTitle)
{
    finished(LongSessionPromptPurpose::meeting);
    pipeline->setScript([](const QString&, const QString&) -> Result<QString> {
        // The provider's error ends in a returned value with a failed overview, while the run
        // itself is stored as failed.
        return std::unexpected(Error(StructureError::http(500)));
    });
    const auto result = meeting();
    ASSERT_TRUE(result) << result.error().message(AppLanguage::en).toStdString();
    ASSERT_TRUE(result->overview);
    EXPECT_EQ(result->overview->status, Status::failed);
    EXPECT_EQ(result->summary, u"旧的总结"_qs);
    const auto manifest = loaded(store);
    EXPECT_EQ(manifest.insights, *result);
    EXPECT_EQ(manifest.displayTitle, u"原来的标题"_qs);
    EXPECT_EQ(runStatuses(), QList<RunStatus> { RunStatus::failed });
}

TEST_F(OverviewRetry, AMeetingRetryReportsItsProgressAndWritesTheSummaryButNotTheTitle)
{
    finished(LongSessionPromptPurpose::meeting);
    pipeline->setScript([](const QString&, const QString&) -> Result<QString> {
        // The answer brings a title as well, which must not replace the one in the manifest.
        return QStringLiteral(R"({"title":"登录会","summary":"先把登录修好，再发布第一版。"})");
    });
    QList<LongSessionOverviewState> reports;
    const auto result
        = meeting(kTranscript, [&](const LongSessionOverviewState& state) { reports.append(state); });
    ASSERT_TRUE(result) << result.error().message(AppLanguage::en).toStdString();
    // Both reports still say generating, first with 0 of 1 and then 1 of 1. The completed state is
    // not reported; it appears only in the returned result.
    EXPECT_EQ(reports,
        (QList<LongSessionOverviewState> {
            { Status::generating, 0, 1, std::nullopt }, { Status::generating, 1, 1, std::nullopt } }));
    EXPECT_EQ(result->overview, (LongSessionOverviewState { Status::completed, 1, 1, std::nullopt }));
    EXPECT_EQ(result->summary, u"先把登录修好，再发布第一版。"_qs);
    const auto manifest = loaded(store);
    EXPECT_EQ(manifest.insights, *result);
    EXPECT_EQ(manifest.displayTitle, u"原来的标题"_qs);
    ASSERT_EQ(repository.storedRuns().size(), 1);
    EXPECT_EQ(repository.storedRuns().front().status, RunStatus::completed);
    EXPECT_EQ(repository.storedRuns().front().providerGroup, u"local:qwen3:8b"_qs);
}

} // namespace
} // namespace velmora::test
