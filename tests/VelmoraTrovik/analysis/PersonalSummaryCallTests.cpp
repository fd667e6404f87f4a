// The one call of the personal summary: budgets, prompt versions, the cloud
// refusals, the answer cache of cloud runs and the archived-cut check.

#include "VelmoraTrovik/analysis/PersonalSummaryTestSupport.h"

#include "VelmoraTrovik/llm/PromptAssembler.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionAnalysisRequestArchive.h"
#include "VelmoraTrovik/sessions/store/LongSessionHotwords.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/json/JsonWriter.h"

#include <QDir>
#include <QFile>

namespace velmora::test {
namespace {

using PMA::PersonalSummaryTask;

class PersonalSummaryCall : public PersonalSummaryTest { };

TEST_F(PersonalSummaryCall, LocalRunsUseOnePromptVersionAndNoCache)
{
    LongSessionAnalysisRun run = localRun();
    // Set above the local leaf cap so that the cap shows: the leaf gets 1536 tokens, while the
    // reduction gets the full 2560.
    profile.mergeOutputTokens = 2560;
    for (PersonalSummaryTask task :
        { PersonalSummaryTask::leaf, PersonalSummaryTask::reduction, PersonalSummaryTask::final })
        ASSERT_TRUE(call(u"[FINAL_PERSONAL_INSIGHTS]"_qs, u"personal-summary"_qs, task, run));
    ASSERT_EQ(calls.size(), 3u);
    for (const SummaryUnitCall& c : calls) {
        EXPECT_EQ(c.promptVersion, u"post-personal-final-summary-json-v4-hierarchical"_qs);
        EXPECT_EQ(c.modeID, u"post_personal_summary_json_v4_hierarchical"_qs);
    }
    EXPECT_EQ(calls[0].maxOutputTokens, 1536);
    EXPECT_EQ(calls[1].maxOutputTokens, 2560);
    EXPECT_FALSE(repository.holdsArtifact(run.id, PMA::personalSummaryCacheName(u"personal-summary"_qs)));
    // Same unit, task and input as the third call above. The count still goes up to four, which
    // shows that local runs do not reuse an answer.
    ASSERT_TRUE(
        call(u"[FINAL_PERSONAL_INSIGHTS]"_qs, u"personal-summary"_qs, PersonalSummaryTask::final, run));
    EXPECT_EQ(calls.size(), 4u);
}

TEST_F(PersonalSummaryCall, CloudAnswersAreCachedPerUnitOnlyWithARecoveryIdentity)
{
    LongSessionAnalysisRun anonymous = storedRun();
    // Cleared just in the run that is passed in. Without a recovery identity the call still
    // succeeds, but leaves no record behind.
    anonymous.personalRecoveryIdentity.reset();
    ASSERT_TRUE(call(u"输入"_qs, u"personal-summary"_qs, PersonalSummaryTask::final, anonymous));
    EXPECT_FALSE(
        repository.holdsArtifact(anonymous.id, PMA::personalSummaryCacheName(u"personal-summary"_qs)));

    LongSessionAnalysisRun run = storedRun();
    const auto first = call(u"输入"_qs, u"personal-summary-R1-B1"_qs, PersonalSummaryTask::reduction, run);
    ASSERT_TRUE(first);
    EXPECT_EQ(calls.back().promptVersion,
        u"post-personal-final-summary-json-v9-structured-prose-topic-tuples-v1"_qs);
    // The file name is spelled out here, not computed, so a change in the naming, which would
    // orphan records already stored, fails this test.
    const auto cached = repository.loadArtifact<PersonalSummaryCache>(
        run.id, u"personal-summary-cache-personal-summary-R1-B1.json"_qs);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->output, summaryAnswer(defaultSummary(u"personal-summary-R1-B1"_qs)));

    nextExecution(run);
    // Counted after the first call, so an unchanged number below means that the second answer came
    // from the record.
    const std::size_t before = calls.size();
    const auto again = call(u"输入"_qs, u"personal-summary-R1-B1"_qs, PersonalSummaryTask::reduction, run);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(calls.size(), before);
    // Another input is another identity: the call is made again.
    ASSERT_TRUE(call(u"输入2"_qs, u"personal-summary-R1-B1"_qs, PersonalSummaryTask::reduction, run));
    EXPECT_EQ(calls.size(), before + 1);
}

TEST_F(PersonalSummaryCall, BrokenCacheRecordsAreCalledAgainAndBadAnswersKeepTheOldOne)
{
    LongSessionAnalysisRun run = storedRun();
    const QString name = PMA::personalSummaryCacheName(u"personal-summary-leaf-1"_qs);
    const qint64 budget = PMA::personalSummaryOutputBudget(PersonalSummaryTask::leaf, true, profile);
    // Must be built from the same run, task, input and budget as the call uses. If the identity
    // differed, the record would simply miss, and the test would say nothing about an output that
    // cannot be read.
    const QString identity
        = PMA::personalSummaryCallIdentity(run, PersonalSummaryTask::leaf, u"输入"_qs, budget);
    // The identity matches but the output is no summary. Such a record is treated as absent: the
    // model is asked and the good answer takes its place.
    ASSERT_TRUE(repository.saveArtifact(PersonalSummaryCache { identity, u"not json"_qs }, run.id, name));
    ASSERT_TRUE(call(u"输入"_qs, u"personal-summary-leaf-1"_qs, PersonalSummaryTask::leaf, run));
    EXPECT_EQ(calls.size(), 1u);
    const auto replaced = repository.loadArtifact<PersonalSummaryCache>(run.id, name);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->output, summaryAnswer(defaultSummary(u"personal-summary-leaf-1"_qs)));

    // The summary consists of spaces, which the reader rejects. The input below differs from the
    // stored one, so the record cannot answer and this text is really read.
    answers.insert(u"personal-summary-leaf-1"_qs, u"{\"summary\":\"   \"}"_qs);
    const auto blank = call(u"输入 2"_qs, u"personal-summary-leaf-1"_qs, PersonalSummaryTask::leaf, run);
    ASSERT_FALSE(blank);
    EXPECT_EQ(structureKindOf(blank.error()), StructureError::Kind::malformedResponse);
    // The record is replaced after an answer has been accepted, not before, so a failed call
    // leaves the previous good one as it was.
    EXPECT_EQ(repository.loadArtifact<PersonalSummaryCache>(run.id, name), replaced);
}

TEST_F(PersonalSummaryCall, IdentitiesBudgetsAndNames)
{
    LongSessionAnalysisRun run = storedRun();
    PostMeetingCapabilityProfile wide = profile;
    profile.mergeOutputTokens = 2048;
    wide.mergeOutputTokens = 4096;
    // Takes the budget from the profile and feeds it into the identity. This is how a changed
    // token limit can make a stored answer stop matching.
    const auto identity = [&](PersonalSummaryTask task, const PostMeetingCapabilityProfile& p) {
        return PMA::personalSummaryCallIdentity(
            run, task, u"输入"_qs, PMA::personalSummaryOutputBudget(task, true, p));
    };
    // Merge limits of 2048 and 4096 both end at the cloud leaf cap of 1024, so the leaf identity
    // stays the same. Reductions and finals have no such cap here, and their identities differ.
    EXPECT_EQ(identity(PersonalSummaryTask::leaf, profile), identity(PersonalSummaryTask::leaf, wide));
    EXPECT_NE(
        identity(PersonalSummaryTask::reduction, profile), identity(PersonalSummaryTask::reduction, wide));
    EXPECT_NE(identity(PersonalSummaryTask::final, profile), identity(PersonalSummaryTask::final, wide));
    EXPECT_EQ(identity(PersonalSummaryTask::leaf, profile).size(), 64);

    PostMeetingCapabilityProfile small = profile;
    small.mergeOutputTokens = 600;
    // The cap lowers but never raises: 600 stays 600, and 4096 becomes 1024. A local leaf has the
    // higher cap of 1536.
    EXPECT_EQ(PMA::personalSummaryOutputBudget(PersonalSummaryTask::leaf, true, small), 600);
    EXPECT_EQ(PMA::personalSummaryOutputBudget(PersonalSummaryTask::leaf, true, wide), 1024);
    small.mergeOutputTokens = 2560;
    EXPECT_EQ(PMA::personalSummaryOutputBudget(PersonalSummaryTask::leaf, false, small), 1536);

    // Spaces, dots and slashes each become one underscore, while hyphens stay. "../x" turns into
    // "___x", so the name is a single path component.
    EXPECT_EQ(PMA::personalSummaryCacheName(u"unit a/b"_qs), u"personal-summary-cache-unit_a_b.json"_qs);
    EXPECT_EQ(PMA::personalSummaryCacheName(u"../x"_qs), u"personal-summary-cache-___x.json"_qs);

    // The mode limit follows the input.
    ASSERT_TRUE(call(QString(2000, u'字'), u"personal-summary"_qs, PersonalSummaryTask::final, run));
    LongSessionAnalysisRun local = localRun();
    ASSERT_TRUE(call(QString(5000, u'字'), u"personal-summary"_qs, PersonalSummaryTask::final, local));
    // The limit is the input length plus 128, but at least 3000: 2000 characters would give 2128
    // and are raised to 3000, while 5000 give 5128. The longer input uses a local run, to which
    // the cloud input limit does not apply.
    EXPECT_EQ(pipeline->calls()[0].mode.maxTranscriptCharsOverride, 3000);
    EXPECT_EQ(pipeline->calls()[1].mode.maxTranscriptCharsOverride, 5128);
}

TEST_F(PersonalSummaryCall, CloudInputOverTheLimitIsRefusedBeforeTheCache)
{
    LongSessionAnalysisRun run = storedRun();
    const QString input(int(profile.mergeInputCharacterLimit) + 1, u'字');
    const QString unit = u"personal-summary"_qs;
    const qint64 budget = PMA::personalSummaryOutputBudget(PersonalSummaryTask::final, true, profile);
    // Stores a valid answer under the matching identity. The refusal below then shows that the
    // length is checked before the cache is read, since otherwise this old answer would come back.
    ASSERT_TRUE(repository.saveArtifact(PersonalSummaryCache { PMA::personalSummaryCallIdentity(run,
                                                                   PersonalSummaryTask::final, input, budget),
                                            summaryAnswer(u"旧的"_qs) },
        run.id, PMA::personalSummaryCacheName(unit)));
    const auto refused = call(input, unit, PersonalSummaryTask::final, run);
    ASSERT_FALSE(refused);
    EXPECT_EQ(structureKindOf(refused.error()), StructureError::Kind::inputTruncated);
    EXPECT_TRUE(calls.empty());

    // The same input, one character over the cloud limit, goes through on a local run.
    LongSessionAnalysisRun local = localRun();
    ASSERT_TRUE(call(input, unit, PersonalSummaryTask::final, local));
    EXPECT_EQ(calls.size(), 1u);
}

// Run folders written by hand in the session's analysis folder.
class PersonalSummaryArchive : public PersonalSummaryTest {
protected:
    // Has to match the layout the analysis reads, because the files below are written around the
    // repository.
    QString runFolder(const LongSessionAnalysisRun& run) const
    {
        return store.directory() + u"/analysis/runs/"_qs + UuidText::format(run.id);
    }

    // Overwrites an existing file, so a caller that wants to append must pass the old bytes as
    // well. A failed ASSERT here leaves just this helper; the test itself goes on.
    void write(const QString& path, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // One failed leaf attempt of `unit` and the request it archived, as the
    // call wrapper would send it now; `edit` may change either.
    void archive(const LongSessionAnalysisRun& run, const QString& unit, const QString& input,
        const std::function<void(LongSessionAnalysisAttempt&, LongSessionAnalysisRequestArchive&)>& edit = {})
    {
        LongSessionAnalysisAttempt attempt;
        attempt.schemaVersion = 2;
        attempt.attemptID = QUuid::createUuid();
        attempt.runID = run.id;
        attempt.stage = LongSessionAnalysisAttemptStage::summary;
        attempt.unitID = unit;
        attempt.status = LongSessionAnalysisAttemptStatus::failed;
        // Together with the failed status, this finish reason marks an answer that stopped at the
        // token limit. The second row of the table below changes it and the match is gone.
        attempt.finishReason = u"length"_qs;
        attempt.inputSHA256 = LongSessionStableSHA256::hexDigest(input);
        attempt.maxOutputTokens = 1024;
        attempt.modelID = u"gpt-test"_qs;
        attempt.contextTokens = 8192;
        // Relative to the run folder and named after the attempt, which is how an attempt is tied
        // to its request.
        attempt.requestPath = u"requests/"_qs + UuidText::format(attempt.attemptID) + u".json"_qs;
        attempt.createdAt = clock.wallNow();

        // The prompts are assembled from the current settings, hotwords and hint, the same sources
        // a call would use now. Fixed texts would stop matching as soon as a prompt changed.
        StructureRequest request;
        request.transcript = input;
        request.mode = PMA::makePersonalSummaryMode(
            std::max<qint64>(3000, input.size() + 128), true, PersonalSummaryTask::leaf);
        request.language = settings->appLanguage();
        request.hotwords = longSessionHotwords(*settings, store.directory(), {});
        request.weakASRRepair = settings->structureWeakASRRepair();
        request.transcriptLanguageHint = hint;
        const auto prompts = PromptAssembler::assemble(
            request, StructureProviderKind::cloud, pipeline->promptCollaborators());
        const auto config = longSessionStructureRuntimeConfig(*settings);
        LongSessionAnalysisRequestArchive sent;
        sent.requestID = attempt.attemptID;
        sent.providerType = u"cloud"_qs;
        sent.modelID = u"gpt-test"_qs;
        sent.endpointSHA256 = LongSessionAnalysisRun::endpointSHA256For(config.cloudBaseURL);
        sent.temperature = 0.15;
        sent.maxOutputTokens = 1024;
        sent.contextTokens = 8192;
        sent.timeoutSeconds = config.cloudTimeout;
        sent.messages = { { u"system"_qs, prompts.system }, { u"user"_qs, prompts.user } };
        // Runs when both records are complete and before either is written, so an edit can make
        // them disagree with each other or with the present request.
        if (edit)
            edit(attempt, sent);
        const QString folder = runFolder(run);
        QByteArray lines;
        // On the first attempt the file does not exist, open fails and lines stays empty. Later
        // attempts are added after the earlier ones, one JSON object per line.
        QFile existing(folder + u"/attempts.jsonl"_qs);
        if (existing.open(QIODevice::ReadOnly))
            lines = existing.readAll();
        existing.close();
        lines += *JsonWriter::write(attempt.toJson(), JsonWriter::Options {}) + "\n";
        write(folder + u"/attempts.jsonl"_qs, lines);
        // The path is resolved with its ".." parts, so the request really exists where an edited
        // path leads: "../../secret.json" ends up in the analysis folder. A refusal is then due to
        // the path and not to a missing file.
        write(QDir::cleanPath(folder + u"/"_qs + attempt.requestPath),
            *JsonWriter::write(sent.toJson(), JsonWriter::Options {}));
    }

    // Asks with the current profile and context, so the answer tells whether a call made now would
    // repeat a request that was already cut. Note that the unit comes before the input here, the
    // reverse of the function called.
    bool archivedCut(const LongSessionAnalysisRun& run, const QString& unit, const QString& input)
    {
        return PMA::personalSummaryHasArchivedTruncation(input, unit, profile, run, context());
    }
};

TEST_F(PersonalSummaryArchive, ArchivedCutNeedsTheVeryRequestCutAtTheLeafBudget)
{
    using Edit = std::function<void(LongSessionAnalysisAttempt&, LongSessionAnalysisRequestArchive&)>;
    struct Case {
        const char* name;
        Edit edit;
        bool cut;
    };
    // Rows after the first change one aspect of a matching pair. In the budget row both records
    // agree on 1536, which still fails because a cloud leaf gets 1024: agreement between the files
    // is not enough, they must match the request as it would be sent now.
    const Case cases[] = {
        { "the same request", {}, true },
        { "another finish reason", [](auto& a, auto&) { a.finishReason = u"stop"_qs; }, false },
        { "the local leaf budget", [](auto& a, auto& r) { a.maxOutputTokens = r.maxOutputTokens = 1536; },
            false },
        { "a prompt one character off", [](auto&, auto& r) { r.messages[0].content.chop(1); }, false },
        { "another model", [](auto&, auto& r) { r.modelID = u"gpt-other"_qs; }, false },
        { "another unit", [](auto& a, auto&) { a.unitID = u"personal-summary-leaf-9"_qs; }, false },
        { "a request of another attempt",
            [](auto& a, auto&) {
                // The request is written under this other name too, so the file is present but
                // does not belong to the attempt.
                a.requestPath = u"requests/"_qs + UuidText::format(QUuid::createUuid()) + u".json"_qs;
            },
            false },
        { "a request outside the folder", [](auto& a, auto&) { a.requestPath = u"../../secret.json"_qs; },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LongSessionAnalysisRun run = storedRun();
        // Checked before anything is archived, so a later true can come from nothing but the
        // archived pair.
        EXPECT_FALSE(archivedCut(run, u"personal-summary-leaf-2"_qs, u"叶子输入"_qs));
        archive(run, u"personal-summary-leaf-2"_qs, u"叶子输入"_qs, c.edit);
        EXPECT_EQ(archivedCut(run, u"personal-summary-leaf-2"_qs, u"叶子输入"_qs), c.cut);
    }
}

TEST_F(PersonalSummaryArchive, HostileUnitIdsAndPathsStayInsideTheRunFolder)
{
    // The same hostile unit id goes through both paths: the archive lookup must refuse a request
    // that lies beside the run folder, and the cache must still write its record inside it.
    LongSessionAnalysisRun run = storedRun();
    // A file beside the run folder that a "../" path would reach.
    archive(run, u"../x"_qs, u"输入"_qs, [](auto& a, auto&) { a.requestPath = u"requests/../../x.json"_qs; });
    EXPECT_FALSE(archivedCut(run, u"../x"_qs, u"输入"_qs));
    ASSERT_TRUE(call(u"输入"_qs, u"../x"_qs, PersonalSummaryTask::leaf, run));
    EXPECT_TRUE(repository.holdsArtifact(run.id, u"personal-summary-cache-___x.json"_qs));
}

} // namespace
} // namespace velmora::test
