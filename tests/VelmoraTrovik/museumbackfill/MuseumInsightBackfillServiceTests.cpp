#include "MuseumBackfillTestSupport.h"

#include "VelmoraTrovik/museum/backfill/MuseumBackfillWorkspace.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"

#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"

#include "support/WaitUntil.h"

namespace velmora::test {
namespace {

using Service = MuseumInsightBackfillService;
using Outcome = LongSessionPostMeetingAnalysis::Outcome;

const QString kText
    = QStringLiteral("We agreed to ship the beta on Friday. Anna will write the release notes.");

class MuseumInsightBackfillServiceTest : public MuseumBackfillTest {
protected:
    // Sets what a finished analysis leaves behind: one final item, a summary, a time and a
    // purpose. Tests compare the saved entry or manifest with these values.
    MuseumInsightBackfillServiceTest()
    {
        const QString beta = QStringLiteral("ship the beta on Friday");
        // The anchor is the quote's place in kText, offset 13, just after "We agreed to ". The
        // saved quote is expected to be exactly this stretch of the record.
        analysis.activationState.finalItems = QList<LongSessionInsightItem> { anchoredItem(
            QStringLiteral("Beta ships Friday"), beta, kText.indexOf(beta)) };
        analysis.activationState.summary = QStringLiteral("The beta ships on Friday.");
        analysis.activationState.updatedAt = utc(2026, 3, 2, 11);
        // Differs on purpose from what the service infers for a plain isolated record, so a test
        // can tell the purpose sent from the purpose saved.
        analysis.activationState.promptPurpose = LongSessionPromptPurpose::meeting;
    }

    // Uses the same path function as the workspace code, so tests follow its naming without
    // repeating it.
    QString workspaceOf(const MuseumSource& source) const
    {
        return MuseumBackfillWorkspace::path(derivedRoot(), source.id);
    }

    // The domain is compared as well, since an error code has a meaning only within its domain. A
    // successful result gives false.
    static bool hasCode(const Result<MuseumStore::DerivedRecordInsights>& result, FileErrorCode code)
    {
        return !result && result.error().domain() == FileError::kFileDomain
            && result.error().code() == int(code);
    }
};

// Checks the precedence without settings: a manual note is personal whatever else it says, then a
// stored hint decides, then the words of folder and title. No folder default can take part here
// because the settings pointer is null.
TEST(MuseumBackfillPurposeTest, FollowsNoteHintFolderAndTitle)
{
    using Purpose = LongSessionPromptPurpose;
    struct Case {
        const char* name;
        QString folder;
        QString title;
        bool manualNote;
        std::optional<Purpose> hint;
        Purpose expected;
    };
    // Each row leaves one thing to decide. In the first, folder, title and hint all point to a
    // meeting, and the note still comes out personal. The folder is compared as a whole after
    // trimming and folding case and width, so Workshop does not count as work, while a title needs
    // only to contain a word.
    const QList<Case> cases {
        { "manual note over a hint", QStringLiteral("Work"), QStringLiteral("Sync"), true, Purpose::meeting,
            Purpose::personal },
        { "stored hint", QStringLiteral("Ideas"), QStringLiteral("Notes"), false, Purpose::meeting,
            Purpose::meeting },
        { "hint over the folder", QStringLiteral("work"), QStringLiteral("Notes"), false, Purpose::personal,
            Purpose::personal },
        { "work folded", QStringLiteral(" WORK "), QStringLiteral("Notes"), false, std::nullopt,
            Purpose::meeting },
        { "wide letters", QStringLiteral("ＭＥＥＴＩＮＧＳ"), QStringLiteral("Notes"), false, std::nullopt,
            Purpose::meeting },
        { "会议 folder", QStringLiteral("会议"), QString(), false, std::nullopt, Purpose::meeting },
        { "standup in a title", QStringLiteral("Ideas"), QStringLiteral("Daily StandUp notes"), false,
            std::nullopt, Purpose::meeting },
        { "周会 in a title", QStringLiteral("Ideas"), QStringLiteral("产品周会"), false, std::nullopt,
            Purpose::meeting },
        { "none of the words", QStringLiteral("Workshop"), QStringLiteral("Garden plans"), false,
            std::nullopt, Purpose::personal },
    };
    for (const Case& row : cases) {
        MuseumSource source;
        source.folder = row.folder;
        source.title = row.title;
        source.isManualNote = row.manualNote;
        EXPECT_EQ(Service::inferPurpose(source, row.hint, nullptr), row.expected) << row.name;
    }
}

TEST_F(MuseumInsightBackfillServiceTest, AFolderDefaultDecidesBeforeTheWords)
{
    const AppFolders folders(AppFolderRoots::fromSystem());
    LongSessionFolderProfile profile;
    // Folder and title would both read as a meeting, so a personal result can come only from this
    // default.
    profile.defaultPromptPurpose = LongSessionPromptPurpose::personal;
    ASSERT_TRUE(setLongSessionFolderProfile(settings, folders, profile, QStringLiteral("Work")));
    MuseumSource source = isolatedSource(
        QStringLiteral("record:f"), kText, QStringLiteral("Weekly sync"), QStringLiteral("Work"));
    EXPECT_EQ(Service::inferPurpose(source, std::nullopt, &settings), LongSessionPromptPurpose::personal);
    // A stored hint still wins over the folder's default.
    EXPECT_EQ(Service::inferPurpose(source, LongSessionPromptPurpose::meeting, &settings),
        LongSessionPromptPurpose::meeting);
    // This folder has no default, so the words decide again, and the title makes it a meeting.
    source.folder = QStringLiteral("Other");
    EXPECT_EQ(Service::inferPurpose(source, std::nullopt, &settings), LongSessionPromptPurpose::meeting);
}

TEST_F(MuseumInsightBackfillServiceTest, OnlyAReadableLiveSessionIsManaged)
{
    const MuseumSource managed = managedSource(kText);
    const QString directory = managed.sessionDirectory->toLocalFile();
    // The directory comes back as a cleaned path, so the expected value is cleaned the same way
    // before comparing.
    EXPECT_EQ(Service::managedSessionDirectory(managed), std::optional(QDir::cleanPath(directory)));
    EXPECT_FALSE(Service::managedSessionDirectory(isolatedSource(QStringLiteral("record:x"), kText)));

    // A deleted shared record, then a manifest that does not read: the
    // record is analysed in a workspace of its own.
    ASSERT_TRUE(LongSessionTranscriptStore(directory, sessionEnvironment)
                    .updateManifest([&](LongSessionTranscriptStore::Manifest& manifest)
                                        -> Result<LongSessionTranscriptStore::ManifestChange> {
                        // The source itself stays as it was; only the manifest on disk changes, so
                        // the answer must come from reading it at each call.
                        manifest.sharedRecordDeletedAt = utc(2026, 3, 2);
                        return LongSessionTranscriptStore::ManifestChange::write;
                    }));
    EXPECT_FALSE(Service::managedSessionDirectory(managed));
    writeFile(directory + QStringLiteral("/manifest.json"), "{ not json");
    EXPECT_FALSE(Service::managedSessionDirectory(managed));
    // A broken manifest does not fail the record: it is analysed in its own workspace and the
    // result goes to the store like that of an isolated record.
    ASSERT_TRUE(extract(requestFor(managed)));
    EXPECT_EQ(analysis.requests.value(0).sessionDirectory, workspaceOf(managed));
    EXPECT_TRUE(derivedMap().contains(managed.id));
}

TEST_F(MuseumInsightBackfillServiceTest, ABlankRecordFailsUntouched)
{
    // Whitespace alone counts as no text. The record is refused before any work begins, so neither
    // the analysis nor the derived root is touched.
    const MuseumSource source = isolatedSource(QStringLiteral("record:blank"), QStringLiteral(" \n\t "));
    EXPECT_TRUE(hasCode(extract(requestFor(source)), FileErrorCode::NSFileReadUnknownError));
    EXPECT_TRUE(analysis.requests.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(derivedRoot()));
}

TEST_F(MuseumInsightBackfillServiceTest, AnIsolatedRecordIsSavedToTheStoreAndItsWorkspaceRemoved)
{
    const MuseumSource source = isolatedSource(QStringLiteral("record:a"), kText);
    LongSessionPostMeetingAnalysis::ExtractionProgress none;
    LongSessionPostMeetingAnalysis::ExtractionProgress half;
    // Four windows of eight give the 50% expected in the stage message.
    half.completedWindowCount = 4;
    half.totalWindowCount = 8;
    analysis.progressReports = { none, half };
    QList<MuseumMessage> stages;
    Service::Request request = requestFor(source);
    request.onStageChange = [&](const MuseumMessage& stage) { stages.push_back(stage); };

    const auto entry = extract(request);
    ASSERT_TRUE(entry) << entry.error().message(AppLanguage::en).toStdString();
    ASSERT_EQ(analysis.requests.size(), 1);
    EXPECT_EQ(analysis.requests[0].sessionDirectory, workspaceOf(source));
    EXPECT_EQ(analysis.requests[0].rawText, kText);
    // Inferred from the record before the analysis. The entry saved further down says meeting
    // instead, because it takes the purpose of the analysis state.
    EXPECT_EQ(analysis.requests[0].purpose, LongSessionPromptPurpose::personal);
    EXPECT_EQ(analysis.requests[0].transcriptLanguageHint, std::optional(QStringLiteral("en")));
    EXPECT_FALSE(analysis.requests[0].preferredResumeRunID);
    // The workspace has served its purpose once the entry is in the store, so it is gone here
    // although the request above named it.
    EXPECT_FALSE(QFileInfo::exists(workspaceOf(source)));

    EXPECT_EQ(entry->sourceSHA256, LongSessionStableSHA256::hexDigest(kText));
    EXPECT_EQ(entry->purpose, QStringLiteral("meeting"));
    EXPECT_EQ(entry->overview, std::optional(QStringLiteral("The beta ships on Friday.")));
    ASSERT_EQ(entry->insights.size(), 1);
    EXPECT_EQ(entry->insights[0].quotes, QStringList { QStringLiteral("ship the beta on Friday") });
    // What the caller gets back is the same entry that the store holds.
    EXPECT_EQ(derivedMap().at(source.id), *entry);

    // The first stage, then only the report that has windows.
    const QList<MuseumMessage> expected { { MuseumL10n::Key::extractStagePreparing, {} },
        { MuseumL10n::Key::extractStageWindow, { QStringLiteral("50%") } } };
    // Only the first two stages are compared, so further stages after the window report do not
    // break the test.
    EXPECT_EQ(stages.mid(0, 2), expected);
}

TEST_F(MuseumInsightBackfillServiceTest, AManagedSessionGetsItsInsightsInItsManifest)
{
    const MuseumSource source = managedSource(kText);
    const QString directory = source.sessionDirectory->toLocalFile();
    // Puts an entry for this record into the store first. Its absence at the end then shows that
    // the run removed it, and not merely that none was written.
    ASSERT_TRUE(QCoro::waitFor(store.saveDerivedInsights(source.id, {})));
    QObject receiver;
    QList<Notification> posted;
    const NotificationObservation observation
        = notifications.addObserver(Service::kDidPersistSessionInsightsNotification, &receiver,
            [&](const Notification& notification) { posted.push_back(notification); });

    const auto entry = extract(requestFor(source));
    ASSERT_TRUE(entry) << entry.error().message(AppLanguage::en).toStdString();
    ASSERT_EQ(analysis.requests.size(), 1);
    EXPECT_EQ(analysis.requests[0].sessionDirectory, directory);
    const auto manifest = LongSessionTranscriptStore(directory, sessionEnvironment).load();
    ASSERT_TRUE(manifest && manifest->insights);
    // For a managed session the manifest holds the result, so the final items are read back from
    // disk and no workspace is made.
    EXPECT_EQ(manifest->insights->finalItems, analysis.activationState.finalItems);
    EXPECT_FALSE(derivedMap().contains(source.id));
    EXPECT_FALSE(QFileInfo::exists(derivedRoot()));

    // The notification may arrive after the extraction has returned, so the test waits for it and
    // then 50 ms more to catch a second one.
    ASSERT_TRUE(waitUntil([&] { return !posted.isEmpty(); }));
    expectNothingWithin(50);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(
        posted[0].userInfo.value(QStringLiteral("sessionDirectory")).toString(), QDir::cleanPath(directory));
}

TEST_F(MuseumInsightBackfillServiceTest, ALiveCaptureAtTheEndPausesWithNothingSaved)
{
    const MuseumSource source = isolatedSource(QStringLiteral("record:live"), kText);
    bool live = false;
    // The capture begins while the analysis runs, and the analysis still reports success. The
    // service therefore has to ask once more after the analysis, before it activates or saves
    // anything.
    analysis.outcome = [&](const LongSessionPostMeetingAnalysis::RunRequest&) -> Result<Outcome> {
        live = true;
        return Outcome::completed(QUuid::createUuid(), {}, {});
    };
    Service::Request request = requestFor(source);
    request.shouldPauseForLiveCapture = [&] { return live; };

    const auto result = extract(request);
    ASSERT_FALSE(result);
    // A pause has an error type of its own, so a caller can tell it from a failure.
    EXPECT_TRUE(result.error().as<PausedForLiveCaptureError>());
    EXPECT_TRUE(analysis.activations.isEmpty());
    EXPECT_TRUE(derivedMap().empty());
    // The prepared text stays in the workspace, ready for the next attempt.
    EXPECT_TRUE(QFileInfo::exists(workspaceOf(source) + QStringLiteral("/raw.txt")));
}

TEST_F(MuseumInsightBackfillServiceTest, APartialRunKeepsTheWorkspaceAndIsResumedNextTime)
{
    const MuseumSource source = isolatedSource(QStringLiteral("record:partial"), kText);
    analysis.outcome = [](const LongSessionPostMeetingAnalysis::RunRequest&) -> Result<Outcome> {
        // A partial outcome with one window left over, W0002, counts as a failure: nothing is
        // saved, but the manifest in the workspace stays.
        return Outcome::partial(QUuid::createUuid(), { QStringLiteral("W0002") });
    };
    EXPECT_TRUE(hasCode(extract(requestFor(source)), FileErrorCode::NSCoderInvalidValueError));
    EXPECT_TRUE(QFileInfo::exists(workspaceOf(source) + QStringLiteral("/manifest.json")));
    EXPECT_TRUE(derivedMap().empty());

    // The interrupted run, as the analysis keeps it.
    LongSessionAnalysisRun run;
    run.id = QUuid::createUuid();
    // The run carries the hash of the same text, which ties it to the present content of the
    // record. Together with the partial status this makes it the run to continue.
    run.sourceRevisionSHA256 = LongSessionStableSHA256::hexDigest(kText);
    run.status = LongSessionAnalysisRunStatus::partial;
    run.updatedAt = utc(2026, 3, 2, 9);
    ASSERT_TRUE(LongSessionAnalysisRepository(runTable, workspaceOf(source)).createRun(run));
    // The run gets a directory named after its id as well as its row in the repository, so both
    // places agree that it exists.
    QDir().mkpath(workspaceOf(source) + QStringLiteral("/analysis/runs/") + UuidText::format(run.id));

    // Without an outcome of its own the analysis succeeds again, so the second extraction can
    // finish.
    analysis.outcome = {};
    ASSERT_TRUE(extract(requestFor(source)));
    ASSERT_EQ(analysis.requests.size(), 2);
    // The second request names the stored run and is marked as a continuation by the user, which
    // the first request could not do with no run to name.
    EXPECT_EQ(analysis.requests[1].preferredResumeRunID, std::optional(run.id));
    EXPECT_TRUE(analysis.requests[1].userInitiatedContinuation);
    EXPECT_TRUE(derivedMap().contains(source.id));
}

TEST_F(MuseumInsightBackfillServiceTest, ACancelIsACancellationAndKeepsTheWorkspace)
{
    const MuseumSource source = isolatedSource(QStringLiteral("record:cancel"), kText);
    CancellationToken cancel;
    // The token is cancelled before the extraction starts, yet the workspace exists afterwards, so
    // preparing it comes before the cancel takes effect.
    cancel.cancel();
    const auto result = extract(requestFor(source), cancel);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isCancelled());
    // Cancelled and paused are kept apart, as callers report only the pause.
    EXPECT_FALSE(result.error().as<PausedForLiveCaptureError>());
    EXPECT_TRUE(derivedMap().empty());
    EXPECT_TRUE(QFileInfo::exists(workspaceOf(source)));
}

TEST_F(MuseumInsightBackfillServiceTest, ACustomExtractorReplacesTheAnalysis)
{
    const MuseumSource source = isolatedSource(QStringLiteral("record:custom"), kText);
    Service::Request request = requestFor(source);
    request.customExtractor
        = [](MuseumSource, LongSessionPromptPurpose) -> QCoro::Task<Result<Service::CustomExtraction>> {
        co_return Service::CustomExtraction { QStringLiteral("Overview"), {} };
    };
    const auto entry = extract(request);
    ASSERT_TRUE(entry);
    // With a custom extractor the analysis is not asked and no workspace is made, but the result
    // is saved to the store in the same way.
    EXPECT_TRUE(analysis.requests.isEmpty());
    EXPECT_EQ(entry->overview, std::optional(QStringLiteral("Overview")));
    // There is no analysis state to take a time from, so the entry is stamped with the clock's
    // present time.
    EXPECT_EQ(entry->updatedAt, clock.wallNow());
    EXPECT_TRUE(derivedMap().contains(source.id));
    EXPECT_FALSE(QFileInfo::exists(derivedRoot()));
}

} // namespace
} // namespace velmora::test
