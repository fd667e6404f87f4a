/*
 * Checks how analysis runs and their named artifacts are stored, replaced, trimmed and read back.
 * The records live in one in-memory table, and a repository is a light handle made of that table
 * and a session directory, so separate handles on one folder see the same runs. A run must be
 * created before it can be updated or given artifacts. Creating a run also trims the table towards
 * 16 records, oldest ended runs first, while an update trims nothing. The trimming tests therefore
 * depend on the order of creations and on the update time given to each run.
 */
#include "AnalysisTestSupport.h"

#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/sessions/analysis/PersonalEvidenceCache.h"
#include "VelmoraTrovik/sessions/store/LongSessionOverviewState.h"

#include <QDir>
#include <QTemporaryDir>

#include <cmath>

namespace velmora {
namespace {

using test::analysisDate;
using test::fixedUuid;
using Error = LongSessionAnalysisRepositoryError;

// A value whose encoding fails: JSON has no NaN.
struct Unencodable {
    // Building this object succeeds; the failure comes only when the NaN has to be written out as
    // a JSON number.
    JsonValue toJson() const { return JsonObject { { u"score"_qs, std::nan("") } }; }
    static JsonReadResult<Unencodable> fromJson(const JsonReader&) { return Unencodable {}; }
};

class AnalysisRepository : public ::testing::Test {
protected:
    // Declared before the table because the table's callback reads it. The callback captures the
    // fixture and not a copy of the value, so a test can switch language after its repositories
    // exist.
    AppLanguage language = AppLanguage::en;
    LongSessionAnalysisRunTable table { [this] { return language; } };

    // Makes a new handle on every call. Nothing is lost between calls, because the runs are kept
    // in `table`, which has to outlive the handles.
    LongSessionAnalysisRepository repository(const QString& directory = u"/tmp/s1"_qs)
    {
        return LongSessionAnalysisRepository(table, directory);
    }

    // Runs W1..Wn of `status`, each updated one second after the one before.
    QList<QUuid> createRuns(
        int count, LongSessionAnalysisRunStatus status, int firstID = 1, int firstSecond = 0)
    {
        // Ids are numbered upwards from firstID, and the update times rise with them:
        // createRuns(16, completed, 1, 100) gives ids 1 to 16 at seconds 100 to 115. Tests that
        // call this more than once choose firstID so that the ranges do not overlap, since a
        // repeated id in the same folder is refused.
        QList<QUuid> ids;
        for (int i = 0; i < count; ++i) {
            LongSessionAnalysisRun run = test::freshRun(fixedUuid(firstID + i));
            run.status = status;
            run.updatedAt = analysisDate(firstSecond + i);
            // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
            // returns void.
            EXPECT_TRUE(repository().createRun(run).has_value());
            ids.append(run.id);
        }
        return ids;
    }

    // Looks in the default folder only, so a run stored under another session directory counts as
    // not kept here.
    bool kept(const QUuid& id) { return repository().loadRun(id).has_value(); }
};

// A folder is compared by its cleaned path: trailing slashes, doubled slashes, "." and ".." make
// no difference, so a caller may spell the directory in any of these ways and still reach the same
// runs.
TEST_F(AnalysisRepository, SpellingsOfOneFolderShareRunsAndTwoFoldersStayApart)
{
    ASSERT_TRUE(repository(u"/tmp/s1"_qs).createRun(test::freshRun()).has_value());
    for (const QString& same :
        { u"/tmp/s1/"_qs, u"/tmp/./s1"_qs, u"/tmp//s1/."_qs, u"/tmp/other/../s1"_qs }) {
        SCOPED_TRACE(same.toStdString());
        EXPECT_EQ(repository(same).loadRun(fixedUuid(1)), test::freshRun());
        // The key is the cleaned directory, a "#" and the run id in upper case without braces.
        // Every spelling has to give this one key, or the same run would be stored twice.
        EXPECT_EQ(
            repository(same).memoryKey(fixedUuid(1)), u"/tmp/s1#6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D0001"_qs);
    }
    // None of these may match by prefix: a sibling folder, a folder inside the session's own, and
    // a name containing the "#" that also separates directory and id in the key.
    for (const QString& other : { u"/tmp/s2"_qs, u"/tmp/s1/analysis"_qs, u"/tmp/s1#x"_qs }) {
        SCOPED_TRACE(other.toStdString());
        EXPECT_EQ(repository(other).loadRun(fixedUuid(1)), std::unexpected(Error::invalidRun()));
    }
    // The same run id under another folder is a run of its own.
    LongSessionAnalysisRun elsewhere = test::freshRun();
    elsewhere.promptVersion = u"other"_qs;
    ASSERT_TRUE(repository(u"/tmp/s2"_qs).createRun(elsewhere).has_value());
    EXPECT_EQ(repository(u"/tmp/s1"_qs).loadRun(fixedUuid(1))->promptVersion, u"post-meeting-v1"_qs);
    // The table now holds two runs with the same id, but storedRuns lists just those of the
    // handle's own folder, which is one.
    EXPECT_EQ(repository(u"/tmp/s1/"_qs).storedRuns().size(), 1);
}

// Cleaning the path is for lookup only. The session directory comes back with its trailing slash,
// while the derived analysis path has a single slash at the join and not two.
TEST_F(AnalysisRepository, TheDirectoriesAreKeptAsGivenAndNothingIsWritten)
{
    QTemporaryDir session;
    const LongSessionAnalysisRepository store = repository(session.path() + u'/');
    EXPECT_EQ(store.sessionDirectory(), session.path() + u'/');
    EXPECT_EQ(store.analysisDirectory(), session.path() + u"/analysis"_qs);
    const QString empty = QString(u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_qs);
    // The returned path is built from the digest passed in and names where the text would be,
    // although no such file comes into being.
    EXPECT_EQ(store.saveSourceRevision(QString(), empty),
        session.path() + u"/analysis/source-revisions/"_qs + empty + u".txt"_qs);
    ASSERT_TRUE(store.createRun(test::freshRun()).has_value());
    ASSERT_TRUE(store.saveArtifact(test::finalArtifact(), fixedUuid(1), u"final.json"_qs).has_value());
    // Saving the source revision, creating the run and saving the artifact all succeeded above,
    // yet the real temporary directory has to be empty still.
    EXPECT_TRUE(QDir(session.path()).isEmpty());
}

// Creation is not an upsert and an update is not a creation. Both misuses give the same invalidRun
// error, and the checks after each one prove that the table is as it was before.
TEST_F(AnalysisRepository, ADuplicateCreateOrAnUnknownRunIsRefusedAndChangesNothing)
{
    const LongSessionAnalysisRepository store = repository();
    ASSERT_TRUE(store.createRun(test::freshRun()).has_value());
    ASSERT_TRUE(store.saveArtifact(test::finalArtifact(), fixedUuid(1), u"final.json"_qs).has_value());

    LongSessionAnalysisRun again = test::freshRun();
    // The second record differs in status, so a create that overwrote the first would show up in
    // the comparison below.
    again.status = LongSessionAnalysisRunStatus::failed;
    EXPECT_EQ(store.createRun(again), std::unexpected(Error::invalidRun()));
    EXPECT_EQ(store.loadRun(fixedUuid(1)), test::freshRun());
    EXPECT_EQ(store.loadArtifact<LongSessionMeetingArtifact>(fixedUuid(1), u"final.json"_qs),
        test::finalArtifact());

    const LongSessionAnalysisRun stranger = test::freshRun(fixedUuid(77));
    EXPECT_EQ(store.updateRun(stranger), std::unexpected(Error::invalidRun()));
    EXPECT_EQ(store.loadRun(fixedUuid(77)), std::unexpected(Error::invalidRun()));
    const auto saved = store.saveArtifact(test::finalArtifact(), fixedUuid(77), u"final.json"_qs);
    ASSERT_FALSE(saved.has_value());
    // Saving can fail for the repository's own reasons or because of the encoder, so the error is
    // a general one and is asked whether it is invalidRun instead of being compared directly.
    EXPECT_TRUE(saved.error().is(Error::invalidRun()));
    EXPECT_FALSE(store.loadArtifact<LongSessionMeetingArtifact>(fixedUuid(77), u"final.json"_qs));
    // Neither the refused update nor the refused artifact may have added an entry for id 77 along
    // the way.
    EXPECT_EQ(store.storedRuns().size(), 1);
}

TEST_F(AnalysisRepository, AnUpdateReplacesTheRecordAndKeepsItsArtifacts)
{
    const LongSessionAnalysisRepository store = repository();
    ASSERT_TRUE(store.createRun(test::freshRun()).has_value());
    // The returned path is relative to the run, with the artifact name placed under "artifacts/".
    ASSERT_EQ(store.saveArtifact(test::finalArtifact(), fixedUuid(1), u"final.json"_qs),
        u"artifacts/final.json"_qs);
    // This record carries the same id as the fresh one, which is what makes it an update of that
    // run. Artifacts are held apart from the record, so replacing all its fields must not drop
    // them.
    LongSessionAnalysisRun ended = test::fullRun();
    ASSERT_TRUE(store.updateRun(ended).has_value());
    EXPECT_EQ(store.loadRun(fixedUuid(1)), ended);
    EXPECT_TRUE(store.loadArtifact<LongSessionMeetingArtifact>(fixedUuid(1), u"final.json"_qs).has_value());
}

// An artifact is identified by run and name, and its type is not part of that identity. Saving a
// name again replaces the content, and loading decodes the stored JSON as the type asked for,
// giving nothing when it does not fit.
TEST_F(AnalysisRepository, ArtifactsAreReplacedByNameAndReadOnlyAsWhatTheyAre)
{
    const LongSessionAnalysisRepository store = repository();
    ASSERT_TRUE(store.createRun(test::freshRun()).has_value());
    const QUuid run = fixedUuid(1);

    LongSessionMeetingArtifact first = test::finalArtifact();
    LongSessionMeetingArtifact second = test::finalArtifact();
    second.summary = u"预算维持不变。"_qs;
    ASSERT_TRUE(store.saveArtifact(first, run, u"final.json"_qs).has_value());
    ASSERT_TRUE(store.saveArtifact(second, run, u"final.json"_qs).has_value());
    EXPECT_EQ(store.loadArtifact<LongSessionMeetingArtifact>(run, u"final.json"_qs), second);

    // A record whose required keys the stored JSON lacks reads as nothing,
    // and so does a missing name.
    EXPECT_FALSE(store.loadArtifact<PersonalEvidenceCache>(run, u"final.json"_qs));
    EXPECT_FALSE(store.loadArtifact<LongSessionMeetingArtifact>(run, u"title.json"_qs));

    // A failed encoding is the encoder's error and leaves the earlier bytes.
    const auto failed = store.saveArtifact(Unencodable {}, run, u"final.json"_qs);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().as<JsonWriteError>());
    EXPECT_EQ(store.loadArtifact<LongSessionMeetingArtifact>(run, u"final.json"_qs), second);
}

// Artifacts need not be single records. A list and a map of strings make the same round trip, and
// asking for one shape where another is stored gives nothing and not a partly filled value.
TEST_F(AnalysisRepository, ListsMapsAndOverviewStatesAreArtifactsToo)
{
    const LongSessionAnalysisRepository store = repository();
    ASSERT_TRUE(store.createRun(test::freshRun()).has_value());
    const QUuid run = fixedUuid(1);

    const QList<LongSessionMeetingCandidate> candidates { test::candidate(
                                                              u"W0001-C0001"_qs, { u"S000001"_qs }),
        test::candidate(u"W0001-C0002"_qs, { u"S000404"_qs }) };
    ASSERT_TRUE(store.saveArtifact(candidates, run, u"extracted-W0001.json"_qs).has_value());
    EXPECT_EQ(
        store.loadArtifact<QList<LongSessionMeetingCandidate>>(run, u"extracted-W0001.json"_qs), candidates);
    EXPECT_FALSE(store.loadArtifact<LongSessionMeetingArtifact>(run, u"extracted-W0001.json"_qs));

    const std::map<QString, QString> title { { u"title"_qs, u"预算会议"_qs } };
    ASSERT_TRUE(store.saveArtifact(title, run, u"title.json"_qs).has_value());
    // The inner parentheses are needed because the comma between the template arguments would
    // otherwise split the macro's argument.
    EXPECT_EQ((store.loadArtifact<std::map<QString, QString>>(run, u"title.json"_qs)), title);
    EXPECT_FALSE(store.loadArtifact<QList<LongSessionMeetingCandidate>>(run, u"title.json"_qs));

    const LongSessionOverviewState overview { LongSessionOverviewState::Status::generating, 1, 3,
        std::nullopt };
    ASSERT_TRUE(store.saveArtifact(overview, run, u"overview-state.json"_qs).has_value());
    EXPECT_EQ(store.loadArtifact<LongSessionOverviewState>(run, u"overview-state.json"_qs), overview);
}

TEST_F(AnalysisRepository, ADateReadBackFromAnArtifactHasLostItsFraction)
{
    const LongSessionAnalysisRepository store = repository();
    ASSERT_TRUE(store.createRun(test::freshRun()).has_value());
    LongSessionMeetingArtifact artifact = test::finalArtifact();
    // 750 ms tells cutting from rounding: rounding would move the time to the next second, but the
    // value read back is the second it began in.
    artifact.createdAt = analysisDate().addMSecs(750);
    ASSERT_TRUE(store.saveArtifact(artifact, fixedUuid(1), u"final.json"_qs).has_value());
    EXPECT_EQ(store.loadArtifact<LongSessionMeetingArtifact>(fixedUuid(1), u"final.json"_qs)->createdAt,
        analysisDate());
}

// An error holds no finished sentence. The store turns it into text when asked, using the language
// in force then, so the one store and the same error values serve all three languages below.
TEST_F(AnalysisRepository, ErrorsSpeakTheInterfaceLanguageOfTheMomentTheyAreRead)
{
    const LongSessionAnalysisRepository store = repository();
    const Error activation = Error::activationFailed(u"原文版本已经变化"_qs);
    struct Texts {
        Error error;
        const char* zhCN;
        const char* zhTW;
        const char* en;
    };
    // The detail passed into an error goes into the sentence untouched: the simplified Chinese
    // reason stays simplified in the traditional and the English text. The list hides the
    // fixture's table of the same name, which the store was already built on.
    const QList<Texts> table {
        { activation, "最终笔记激活失败：原文版本已经变化", "最終筆記啟用失敗：原文版本已经变化",
            "Couldn\u2019t activate final notes: 原文版本已经变化" },
        { Error::archiveWriteFailed(u"disk full"_qs), "分析记录保存失败：disk full",
            "分析記錄儲存失敗：disk full", "Couldn\u2019t save analysis record: disk full" },
        { Error::invalidSession(), "分析仓与录音会话不匹配", "分析倉與錄音工作階段不符",
            "Analysis store does not match the current session." },
        { Error::invalidRun(), "分析运行记录不可用", "分析執行記錄無法使用",
            "Analysis run record is unavailable." },
        { Error::sourceRevisionMismatch(), "原文或观点已更新，未替换总览", "原文或觀點已更新，未替換總覽",
            "Transcript or viewpoints changed; summary wasn\u2019t replaced." },
    };
    for (const Texts& texts : table) {
        SCOPED_TRACE(texts.en);
        language = AppLanguage::zhCN;
        EXPECT_EQ(store.description(texts.error), QString::fromUtf8(texts.zhCN));
        language = AppLanguage::zhTW;
        EXPECT_EQ(store.description(texts.error), QString::fromUtf8(texts.zhTW));
        language = AppLanguage::en;
        EXPECT_EQ(store.description(texts.error), QString::fromUtf8(texts.en));
    }
    // The codes have to differ as well as the texts, so that the two errors can be told apart
    // without comparing sentences.
    EXPECT_NE(errorCode(Error::invalidRun()), errorCode(Error::invalidSession()));
}

TEST_F(AnalysisRepository, TrimmingKeepsActiveRunsAndDropsTheOldestEndedOnes)
{
    // 16 ended runs, updated at seconds 100..115, then a planning run.
    const QList<QUuid> ended = createRuns(16, LongSessionAnalysisRunStatus::completed, 1, 100);
    // Gives the run that is about to be trimmed an artifact, to show that trimming removes a run's
    // artifacts together with its record.
    ASSERT_TRUE(repository().saveArtifact(test::finalArtifact(), ended[0], u"final.json"_qs).has_value());
    // The 17th record goes one over the limit. The planning run has the earliest time of all,
    // second 0, but it is active, so the oldest ended run, at second 100, goes in its place.
    createRuns(1, LongSessionAnalysisRunStatus::planning, 50);
    EXPECT_FALSE(kept(ended[0]));
    EXPECT_FALSE(repository().loadArtifact<LongSessionMeetingArtifact>(ended[0], u"final.json"_qs));
    for (qsizetype i = 1; i < ended.size(); ++i)
        EXPECT_TRUE(kept(ended[i]));
    EXPECT_TRUE(kept(fixedUuid(50)));

    // Runs still planning or running are never dropped, however many there are.
    const QList<QUuid> active = createRuns(20, LongSessionAnalysisRunStatus::running, 200, 0);
    for (const QUuid& id : active)
        EXPECT_TRUE(kept(id));
    for (const QUuid& id : ended)
        EXPECT_FALSE(kept(id));
    // 20 running runs and one planning run: the limit of 16 gives way when only active runs are
    // left.
    EXPECT_EQ(repository().storedRuns().size(), 21);
}

TEST_F(AnalysisRepository, ARunThatEndsThroughAnUpdateWaitsForTheNextCreation)
{
    // While they are running, none of the 17 can be trimmed, so the table starts one over the
    // limit.
    const QList<QUuid> running = createRuns(17, LongSessionAnalysisRunStatus::running, 1, 0);
    for (const QUuid& id : running) {
        LongSessionAnalysisRun run = *repository().loadRun(id);
        // Only the status changes. The update times stay at seconds 0 to 16, and these decide who
        // goes first later on.
        run.status = LongSessionAnalysisRunStatus::failed;
        ASSERT_TRUE(repository().updateRun(run).has_value());
    }
    EXPECT_EQ(repository().storedRuns().size(), 17);
    // 17 ended runs and this one make 18. A single creation removes as many as it takes to return
    // to 16, not just one.
    createRuns(1, LongSessionAnalysisRunStatus::running, 100, 50);
    // Two over the limit: the two oldest ended runs go.
    EXPECT_FALSE(kept(running[0]));
    EXPECT_FALSE(kept(running[1]));
    EXPECT_TRUE(kept(running[2]));
    EXPECT_EQ(repository().storedRuns().size(), 16);
}

// Creation reports success although the new run is gone at once: it is stored first and then takes
// part in the trimming like the others. A caller cannot conclude from a successful create that the
// run can be loaded.
TEST_F(AnalysisRepository, AnEndedRunOlderThanAllOthersIsDroppedByItsOwnCreation)
{
    createRuns(16, LongSessionAnalysisRunStatus::failed, 1, 100);
    LongSessionAnalysisRun old = test::freshRun(fixedUuid(99));
    old.status = LongSessionAnalysisRunStatus::cancelled;
    old.updatedAt = analysisDate(-3600);
    EXPECT_TRUE(repository().createRun(old).has_value());
    EXPECT_FALSE(kept(old.id));
    EXPECT_EQ(repository().storedRuns().size(), 16);
}

TEST_F(AnalysisRepository, TrimmingKeepsOnlyResultsThatCanStillBePublished)
{
    // `kept` says whether the run survives as the oldest record when one too many is stored. An
    // ended run is spared only if it is a completed personal or meeting analysis whose activation
    // is still pending.
    struct Held {
        const char* name;
        LongSessionAnalysisRunKind kind;
        LongSessionAnalysisRunStatus status;
        std::optional<LongSessionAnalysisActivationStatus> activation;
        bool kept;
    };
    using Kind = LongSessionAnalysisRunKind;
    using Status = LongSessionAnalysisRunStatus;
    using Activation = LongSessionAnalysisActivationStatus;
    const QList<Held> cases {
        { "a personal result awaiting activation", Kind::postPersonal, Status::completed, Activation::pending,
            true },
        { "a meeting result awaiting activation", Kind::postMeeting, Status::completed, Activation::pending,
            true },
        { "a partial run", Kind::postPersonal, Status::partial, std::nullopt, false },
        { "an activated result", Kind::postPersonal, Status::completed, Activation::activated, false },
        { "a result whose activation failed", Kind::postMeeting, Status::completed, Activation::failed,
            false },
        { "a clean-up run no activation takes", Kind::cleanTranscript, Status::completed, Activation::pending,
            false },
        { "a failed run", Kind::postPersonal, Status::failed, std::nullopt, false },
    };
    for (const Held& held : cases) {
        SCOPED_TRACE(held.name);
        // A table for each case, because runs left over from the case before would change who is
        // the oldest and would clash with the reused ids.
        LongSessionAnalysisRunTable fresh([] { return AppLanguage::en; });
        const LongSessionAnalysisRepository store(fresh, u"/tmp/s1"_qs);
        // The oldest of all, then 16 ended rolling-insight runs of the same
        // session, which take no session's pending place.
        LongSessionAnalysisRun oldest = test::freshRun(fixedUuid(500));
        oldest.kind = held.kind;
        oldest.status = held.status;
        oldest.activationStatus = held.activation;
        oldest.updatedAt = analysisDate(-100);
        ASSERT_TRUE(store.createRun(oldest).has_value());
        for (int i = 0; i < 16; ++i) {
            LongSessionAnalysisRun run = test::freshRun(fixedUuid(i + 1));
            run.kind = Kind::realtime;
            run.status = Status::cancelled;
            run.updatedAt = analysisDate(i);
            // The last of these makes 17 records and forces a choice between the run at second
            // -100 and the one at second 0.
            ASSERT_TRUE(store.createRun(run).has_value());
        }
        EXPECT_EQ(store.loadRun(oldest.id).has_value(), held.kept);
        // When the oldest stays, the next oldest ordinary run goes instead.
        EXPECT_EQ(store.loadRun(fixedUuid(1)).has_value(), !held.kept);
        EXPECT_EQ(store.storedRuns().size(), 16);
    }
}

// Each session start of a meeting or personal analysis that ends awaiting
// activation must not pin the table above its size for the process's life.
TEST_F(AnalysisRepository, AResultAwaitingActivationGoesOnceALaterAnalysisOfItsSessionStarted)
{
    using Status = LongSessionAnalysisRunStatus;
    // Odd ids become personal results and even ids meeting results, so both kinds of pending
    // result are mixed in one session.
    const auto pendingResult = [&](const QString& directory, int id, int second) {
        LongSessionAnalysisRun run = test::freshRun(fixedUuid(id));
        run.kind
            = id % 2 ? LongSessionAnalysisRunKind::postPersonal : LongSessionAnalysisRunKind::postMeeting;
        run.status = Status::completed;
        run.activationStatus = LongSessionAnalysisActivationStatus::pending;
        run.updatedAt = analysisDate(second);
        EXPECT_TRUE(repository(directory).createRun(run).has_value());
        return run.id;
    };
    // Twenty analyses of one session, each left awaiting activation.
    QList<QUuid> ids;
    for (int i = 0; i < 20; ++i)
        ids.append(pendingResult(u"/tmp/s1"_qs, i + 1, i));
    // 20 were created, so ids[0] to ids[3] went. Being pending was not enough to save them, since
    // later analyses of the same session had started.
    EXPECT_EQ(repository().storedRuns().size(), 16);
    EXPECT_FALSE(kept(ids[3]));
    EXPECT_TRUE(kept(ids[4]));
    EXPECT_TRUE(kept(ids.last()));

    // The oldest of all, yet the latest of its own session: it stays, and
    // the oldest superseded result of the first session goes instead.
    const QUuid other = pendingResult(u"/tmp/s2"_qs, 100, -50);
    EXPECT_TRUE(repository(u"/tmp/s2"_qs).loadRun(other).has_value());
    EXPECT_FALSE(kept(ids[4]));
    EXPECT_TRUE(kept(ids.last()));
    EXPECT_EQ(repository().storedRuns().size() + repository(u"/tmp/s2"_qs).storedRuns().size(), 16);
}

TEST_F(AnalysisRepository, RunsOfTheSameInstantLeaveInTheOrderTheyCame)
{
    // These eight are newer than the eight below, so the next three removals have to be chosen
    // among runs with equal times.
    createRuns(8, LongSessionAnalysisRunStatus::completed, 1, 0);
    for (int i = 0; i < 8; ++i) {
        // Ids count down from 100 to 93 while the runs come in, which makes order of arrival the
        // opposite of order of id. Without that the test could not tell the two apart.
        LongSessionAnalysisRun run = test::freshRun(fixedUuid(100 - i));
        run.status = LongSessionAnalysisRunStatus::failed;
        run.updatedAt = analysisDate(-10);
        ASSERT_TRUE(repository().createRun(run).has_value());
    }
    // Ids 100, 99, 98 came first among the equal instants, so they go first
    // even though their keys sort last.
    createRuns(3, LongSessionAnalysisRunStatus::running, 300, 0);
    EXPECT_FALSE(kept(fixedUuid(100)));
    EXPECT_FALSE(kept(fixedUuid(99)));
    EXPECT_FALSE(kept(fixedUuid(98)));
    EXPECT_TRUE(kept(fixedUuid(97)));
}

} // namespace
} // namespace velmora
