#include "VelmoraTrovik/recordsync/SubmitterTestSupport.h"

#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "support/StagingFiles.h"

#include "VelmoraBase/files/CanonicalPath.h"

#include <functional>
#include <map>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using recordarchivetest::card;

class DerivedUpdateTest : public SubmitterTest {
protected:
    // A finished session of its own, changed by `change` before it is read.
    QString preparedSession(
        const std::function<void(Manifest&)>& change, const std::optional<QString>& folder = std::nullopt)
    {
        const QString directory = sessionNamed(UuidText::format(QUuid::createUuid()), folder);
        finish(directory);
        const Store store = storeAt(directory);
        auto manifest = store.load();
        EXPECT_TRUE(manifest);
        change(*manifest);
        EXPECT_TRUE(store.writeManifest(*manifest));
        return directory;
    }

    static LongSessionInsightState insights()
    {
        LongSessionInsightState state;
        state.items = { card(1, u"Rolling point"_qs) };
        state.finalItems = QList<LongSessionInsightItem> { card(1, u"Final point"_qs) };
        state.summary = u"We agreed on the plan."_qs;
        state.updatedAt = utc(2026, 3, 7, 10);
        return state;
    }

    Result<std::optional<Candidate>> update(const QString& directory, AppLanguage language = AppLanguage::en,
        const std::optional<QString>& fallback = std::nullopt)
    {
        return submitter->enqueueDerivedUpdate(directory, std::nullopt, fallback, language, { u"en-US"_qs });
    }
};

TEST_F(DerivedUpdateTest, TheContentIsBuiltFromTheSessionFilesAlone)
{
    make();
    const QString neutralTitle = LongSessionL10n::defaultNeutralSessionTitle(AppLanguage::zhTW, utc(2026, 3, 7, 9));
    const struct {
        const char* name;
        std::function<void(Manifest&)> change;
        std::function<void(const QString& directory)> files;
        AppLanguage language;
        std::function<void(const Content&)> check;
    } cases[] = {
        { "final insights and a summary, no clean text",
            [](Manifest& m) {
                m.insights = insights();
                m.displayTitle = u"  Planning  "_qs;
            },
            {}, AppLanguage::en,
            [](const Content& c) {
                EXPECT_EQ(c.insights, QList<LongSessionInsightItem> { card(1, u"Final point"_qs) });
                EXPECT_EQ(c.overview, u"We agreed on the plan."_qs);
                EXPECT_EQ(c.structuredText, QString());
                EXPECT_EQ(c.title, u"Planning"_qs);
                EXPECT_EQ(c.purpose, LongSessionPromptPurpose::meeting);
                EXPECT_EQ(c.rawText, kSubmitRaw);
                EXPECT_EQ(c.sourceRawHash, LongSessionStableSHA256::hexDigest(kSubmitRaw));
                EXPECT_EQ(c.language, AppLanguage::en);
                EXPECT_FALSE(c.editingBaseline);
            } },
        { "stale insights",
            [](Manifest& m) {
                m.insights = insights();
                m.insightsSourceStale = true;
            },
            {}, AppLanguage::en,
            [](const Content& c) {
                EXPECT_TRUE(c.insights.isEmpty());
                EXPECT_FALSE(c.overview);
            } },
        { "a manual note with a meeting purpose and a blank title",
            [](Manifest& m) {
                m.isManualNote = true;
                m.displayTitle = u" \n "_qs;
                m.insights = insights();
                m.insights->promptPurpose = LongSessionPromptPurpose::meeting;
            },
            {}, AppLanguage::zhTW,
            [&](const Content& c) {
                EXPECT_EQ(c.purpose, LongSessionPromptPurpose::personal);
                EXPECT_EQ(c.title, neutralTitle);
                EXPECT_EQ(c.language, AppLanguage::zhTW);
            } },
        { "a clean text that is current", [](Manifest&) {},
            [&](const QString& d) { writeText(storeAt(d).cleanURL(), u"Clean words."_qs); }, AppLanguage::en,
            [](const Content& c) { EXPECT_EQ(c.structuredText, u"Clean words."_qs); } },
        { "a clean text that is stale", [](Manifest& m) { m.structureSourceStale = true; },
            [&](const QString& d) { writeText(storeAt(d).cleanURL(), u"Clean words."_qs); }, AppLanguage::en,
            [](const Content& c) { EXPECT_EQ(c.structuredText, QString()); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString directory = preparedSession(c.change);
        if (c.files)
            c.files(directory);
        const auto queued = update(directory, c.language);
        ASSERT_TRUE(queued) << queued.error().message(AppLanguage::en).toStdString();
        ASSERT_TRUE(*queued);
        EXPECT_EQ((*queued)->boundary, Boundary::derivedCompleted);
        EXPECT_EQ((*queued)->content.sessionDirectory, directory);
        c.check((*queued)->content);
    }
}

TEST_F(DerivedUpdateTest, SessionsThatMayNotOrCannotBeUpdatedQueueNothing)
{
    Submitter& s = make();
    const QString held = preparedSession([](Manifest&) {});
    s.holdEditor(held);
    const QString open = preparedSession([](Manifest& m) { m.terminal = false; });
    const QString deleted = preparedSession([](Manifest& m) { m.sharedRecordDeletedAt = utc(2026, 3, 8); });
    for (const QString& directory : { held, open, deleted }) {
        const auto queued = update(directory);
        ASSERT_TRUE(queued);
        EXPECT_FALSE(*queued);
        EXPECT_FALSE(QFile::exists(journalFile(directory)));
    }
    const QString blank = preparedSession([](Manifest&) {});
    writeText(storeAt(blank).rawURL(), u"\n\n"_qs);
    const auto refused = update(blank);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(SubmissionError::sourceChanged));
    EXPECT_FALSE(QFile::exists(journalFile(blank)));
}

TEST_F(DerivedUpdateTest, ARecordInNoFolderTakesTheSessionsFolderThenTheFallbackThenTheSetting)
{
    make();
    const struct {
        const char* name;
        std::optional<QString> sessionFolder;
        std::optional<QString> fallback;
        std::optional<QString> setting;
        std::optional<QString> expected;
    } cases[] = {
        { "the session's own folder", u"Projects"_qs, u"Fallback"_qs, u"Setting"_qs, u"Projects"_qs },
        { "the given fallback", std::nullopt, u"Fallback"_qs, u"Setting"_qs, u"Fallback"_qs },
        { "the current setting, normalized", std::nullopt, std::nullopt, u"  Team \n Notes "_qs, u"Team Notes"_qs },
        { "an empty setting", std::nullopt, std::nullopt, QString(), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(defaults.set(u"longSessionRecordFolderName"_qs, c.setting.value_or(QString())));
        const QString directory = preparedSession([](Manifest&) {}, c.sessionFolder);
        const auto queued = update(directory, AppLanguage::en, c.fallback);
        ASSERT_TRUE(queued && *queued);
        EXPECT_EQ((*queued)->content.configuredFolderName, c.expected);
    }
}

TEST_F(DerivedUpdateTest, TheStartUpScanQueuesExactlyTheSessionsWhoseRecordsLackTheirInsights)
{
    // Both sessions are written to the records root before their insights
    // are final; then one gets its insights, the other's record is updated
    // with them already.
    Submitter& s = make(Submitter::Publisher {});
    const QString lagging = preparedSession([](Manifest&) {});
    const QString current = preparedSession([](Manifest&) {});
    for (const QString& directory : { lagging, current }) {
        ASSERT_TRUE(update(directory));
        s.waitUntilIdle();
        ASSERT_FALSE(journalObject(directory).contains(u"pending"));
    }
    for (const QString& directory : { lagging, current }) {
        const Store store = storeAt(directory);
        auto manifest = store.load();
        ASSERT_TRUE(manifest);
        manifest->insights = insights();
        ASSERT_TRUE(store.writeManifest(*manifest));
    }
    ASSERT_TRUE(update(current));
    s.waitUntilIdle();

    // What the scan passes by: a link to a session, a plain file, an
    // unfinished session with insights.
    ASSERT_TRUE(QFile::link(lagging, base() + u"/Linked"_qs));
    writeText(base() + u"/notes.txt"_qs, u"not a session"_qs);
    (void)preparedSession([](Manifest& m) {
        m.terminal = false;
        m.insights = insights();
    });

    ScriptedPublisher scan;
    Submitter& next = make(scan.publisher());
    EXPECT_EQ(next.enqueueUnarchivedDerivedUpdatesIfNeeded(base(), std::nullopt, std::nullopt, AppLanguage::en, {}), 1);
    next.waitUntilIdle();
    const auto attempts = scan.attempts();
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts.front().content.sessionDirectory, lagging);
    EXPECT_EQ(attempts.front().content.overview, u"We agreed on the plan."_qs);
}

// The start-up backfill makes the record of every finished session that
// has none, through the finish's own hand-off, and none while a tracked
// root is gone.
TEST_F(DerivedUpdateTest, TheStartUpBackfillWritesOnlyTheMissingRecordsAndPausesWhileATrackedRootIsGone)
{
    Submitter& s = make(Submitter::Publisher {});
    const auto backfill = [&] { return s.enqueueMissingRecords(base(), AppLanguage::en, { u"en-US"_qs }); };
    const QString open = preparedSession([](Manifest& m) { m.terminal = false; });
    const QString blank = preparedSession([](Manifest&) {});
    writeText(storeAt(blank).rawURL(), u"  "_qs);
    const QString deleted = preparedSession([](Manifest& m) { m.sharedRecordDeletedAt = utc(2026, 3, 8); });
    const QString tracked = preparedSession([](Manifest&) {});
    ASSERT_TRUE(update(tracked));
    s.waitUntilIdle();
    const auto trackedState = Archive::loadState(tracked);
    ASSERT_TRUE(trackedState);
    const QString trackedRecord = recordText(trackedState->filePath);

    const QString gone = home.root() + u"/Gone"_qs;
    ASSERT_TRUE(QFile::rename(root(), gone));
    EXPECT_EQ(backfill(), 0);
    EXPECT_FALSE(Archive::loadState(session));
    EXPECT_FALSE(QFileInfo::exists(root()));

    ASSERT_TRUE(QFile::rename(gone, root()));
    EXPECT_EQ(backfill(), 1);
    const auto state = Archive::loadState(session);
    ASSERT_TRUE(state);
    EXPECT_TRUE(recordText(state->filePath).contains(kSubmitRaw));
    EXPECT_FALSE(journalObject(session).contains(u"pending")) << "published before the backfill returned";
    for (const QString& directory : { open, blank, deleted })
        EXPECT_FALSE(QFileInfo::exists(QDir(directory).filePath(Archive::stateFileName())));
    EXPECT_EQ(recordText(trackedState->filePath), trackedRecord);
    EXPECT_EQ(backfill(), 0) << "a session with a record is never written again";
}

// One backfill pass serves many sessions without their mapping and finds
// for each what its own scan of the root would: the sessions whose record
// was written but whose mapping was lost take that record back, a session
// whose marker two files carry is refused, and a session whose record is
// gone too has one written anew. No session gets a second record, and
// nothing the pass refused is changed.
TEST_F(DerivedUpdateTest, OneBackfillPassFindsForEverySessionWhatItsOwnScanOfTheRootWould)
{
    make(Submitter::Publisher {});
    const auto backfill
        = [&] { return submitter->enqueueMissingRecords(base(), AppLanguage::en, { u"en-US"_qs }); };
    QStringList lost;
    for (int i = 0; i < 3; ++i)
        lost.append(preparedSession([](Manifest&) {}));
    const QString twice = preparedSession([](Manifest&) {});
    EXPECT_EQ(backfill(), 5);
    const auto recordOf = [](const QString& directory) {
        const auto state = Archive::loadState(directory);
        return state ? state->filePath : QString();
    };
    const QStringList all = QStringList(lost) << twice << session;
    std::map<QString, std::pair<QString, QString>> written;
    for (const QString& directory : all) {
        const QString record = recordOf(directory);
        ASSERT_FALSE(record.isEmpty());
        written[directory] = { record, recordText(record) };
    }
    const auto loseMapping = [](const QString& directory) {
        ASSERT_TRUE(QFile::remove(QDir(directory).filePath(Archive::stateFileName())));
    };
    for (const QString& directory : all)
        ASSERT_NO_FATAL_FAILURE(loseMapping(directory));
    const QString copy = QFileInfo(written[twice].first).path() + u"/A copy.md"_qs;
    ASSERT_TRUE(QFile::copy(written[twice].first, copy));
    ASSERT_TRUE(QFile::remove(written[session].first));
    // As on a first start over these sessions: nothing journaled yet.
    submitter.reset();
    ASSERT_TRUE(QDir(journalDirectory()).removeRecursively());
    make(Submitter::Publisher {});

    EXPECT_EQ(backfill(), 5);
    for (const QString& directory : lost) {
        EXPECT_EQ(recordOf(directory), written[directory].first) << "the record was not taken back";
        EXPECT_EQ(recordText(written[directory].first), written[directory].second);
    }
    EXPECT_EQ(recordOf(twice), QString()) << "a session marked in two files was given one of them";
    EXPECT_EQ(recordText(written[twice].first), written[twice].second);
    EXPECT_EQ(recordText(copy), written[twice].second);
    const QString anew = recordOf(session);
    ASSERT_FALSE(anew.isEmpty()) << "the session whose record went has none";
    EXPECT_TRUE(recordText(anew).contains(kSubmitRaw));
    EXPECT_EQ(markdownFiles(root()).size(), 6) << markdownFiles(root()).join(u'\n').toStdString();
}

// The quit cancels the start-up's backfill: it ends after the session it
// is handing over, that one journaled and published whole, and the next
// start hands over the sessions still without a record.
TEST_F(DerivedUpdateTest, ACancelledBackfillEndsAtTheNextSessionAndTheNextStartGoesOnFromThere)
{
    const QStringList others { preparedSession([](Manifest&) {}), preparedSession([](Manifest&) {}),
        preparedSession([](Manifest&) {}) };
    CancellationToken quit;
    // The first journal read is the first session's hand-off: the quit
    // comes while it is being handed over.
    auto environment = Submitter::Environment { journalDirectory(), clock, *records };
    environment.journalRead = [quit] { quit.cancel(); };
    auto first = std::make_unique<Submitter>(std::move(environment));
    EXPECT_EQ(first->enqueueMissingRecords(base(), AppLanguage::en, { u"en-US"_qs }, quit), 1);
    first.reset();

    QStringList all = others;
    all.append(session);
    const auto recorded = [&all] {
        int count = 0;
        for (const QString& directory : all)
            count += Archive::loadState(directory).has_value();
        return count;
    };
    EXPECT_EQ(recorded(), 1) << "only the session handed over before the quit has its record";
    EXPECT_EQ(test::stagingFilesUnder(home.root()), QStringList()) << "nothing is left half-written";

    Submitter& next = make(Submitter::Publisher {});
    EXPECT_EQ(next.enqueueMissingRecords(base(), AppLanguage::en, { u"en-US"_qs }), 3);
    EXPECT_EQ(recorded(), 4);
}

// A session's journal cut in half (the other session's reads): it is moved
// aside as it is, and the start-up backfill makes the session's record from
// the session itself and says so once, whether the resume scan or the
// backfill's own read met the journal first.
TEST_F(DerivedUpdateTest, AJournalThatDoesNotReadIsSetAsideAndTheBackfillMakesTheRecordFromTheSession)
{
    {
        Submitter& s = make(Submitter::Publisher {}, std::nullopt);
        EXPECT_EQ(s.enqueueMissingRecords(base(), AppLanguage::en, { u"en-US"_qs }), 1);
        submitter.reset();
    }
    for (const bool scanFirst : { true, false }) {
        SCOPED_TRACE(scanFirst ? "the resume scan meets it" : "the backfill meets it");
        const QString broken = preparedSession([](Manifest&) {});
        const QString other = preparedSession([](Manifest&) {});
        {
            Submitter& s = make(publisher.publisher(), std::nullopt);
            publisher.failNext(Error(SubmissionError::missingSession));
            ASSERT_TRUE(s.enqueue(contentOf(broken), Boundary::sourceFinalized, false));
            s.waitUntilIdle();
            submitter.reset();
        }
        QFile file(journalFile(broken));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray whole = file.readAll();
        file.close();
        ASSERT_TRUE(whole.contains("\"pending\""));
        const QByteArray half = whole.left(whole.size() / 2);
        writeJournal(broken, half);

        QStringList told;
        auto environment = Submitter::Environment { journalDirectory(), clock, *records };
        environment.retryDelay = std::nullopt;
        environment.recordRebuilt = [&told](const QString& directory) { told.append(directory); };
        Submitter s(std::move(environment));
        if (scanFirst) {
            s.resumePendingSubmissions();
            s.waitUntilIdle();
        }
        EXPECT_EQ(s.enqueueMissingRecords(base(), AppLanguage::en, { u"en-US"_qs }), 2);
        const auto state = Archive::loadState(broken);
        ASSERT_TRUE(state);
        EXPECT_TRUE(recordText(state->filePath).contains(kSubmitRaw));
        EXPECT_TRUE(Archive::loadState(other));
        const QStringList aside = QDir(journalDirectory())
                                      .entryList({ Submitter::key(broken) + u".unreadable-*.json"_qs }, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        QFile kept(QDir(journalDirectory()).filePath(aside.first()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), half) << "kept as it was";
        EXPECT_TRUE(journalObject(broken).contains(u"lastPublishedHash")) << "a new journal in its place";
        EXPECT_EQ(told, QStringList { CanonicalPath::standardized(broken) });
        EXPECT_EQ(s.rebuiltRecords(), told);

        // Said once: the new journal reads, and a later pass has nothing to make.
        EXPECT_EQ(s.enqueueMissingRecords(base(), AppLanguage::en, { u"en-US"_qs }), 0);
        EXPECT_EQ(told.size(), 1);
    }
}

// A first backfill meets only sessions without a journal: it lists the
// journal folder for the journals set aside once for the whole pass, not
// once for each session, however many there are. Once the resume scan has
// read every journal, the quit's flush reads only those with a publication
// pending, not every journal of the folder.
TEST_F(DerivedUpdateTest, TheBackfillListsTheJournalsOnceAndTheQuitReadsOnlyThoseWithWorkPending)
{
    int listings = 0;
    const Submitter::EntryLister lister = [&listings](const QString& directory) -> std::optional<QStringList> {
        ++listings;
        if (!QDir(directory).exists())
            return std::nullopt;
        return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    std::map<int, int> listingsFor;
    int sessions = 1; // the fixture's own
    for (const int more : { 2, 8 }) {
        for (int i = 0; i < more; ++i)
            preparedSession([](Manifest&) {});
        sessions += more;
        Submitter& s = make(Submitter::Publisher {}, std::nullopt, lister);
        listings = 0;
        EXPECT_EQ(s.enqueueMissingRecords(base(), AppLanguage::en, { u"en-US"_qs }), more + (more == 2 ? 1 : 0));
        listingsFor[sessions] = listings;
        submitter.reset();
    }
    EXPECT_EQ(listingsFor[3], listingsFor[11]) << "listings for 3 sessions " << listingsFor[3] << ", for 11 "
                                               << listingsFor[11];

    // Every journal is done: the quit reads none of them.
    int reads = 0;
    auto environment = Submitter::Environment { journalDirectory(), clock, *records };
    environment.retryDelay = std::nullopt;
    environment.publish = publisher.publisher();
    environment.journalRead = [&reads] { ++reads; };
    Submitter s(std::move(environment));
    s.resumePendingSubmissions();
    s.waitUntilIdle();
    reads = 0;
    s.flushWritesForQuit();
    EXPECT_EQ(reads, 0) << "the quit read journals with nothing pending, of " << sessions;

    // One session's publication fails as it is handed over and again at the
    // resume scan, and stays pending: the quit publishes it.
    const QString pending = preparedSession([](Manifest&) {});
    publisher.failNext(Error(SubmissionError::missingSession));
    publisher.failNext(Error(SubmissionError::missingSession));
    ASSERT_TRUE(s.enqueue(contentOf(pending), Boundary::sourceFinalized, false));
    s.waitUntilIdle();
    s.resumePendingSubmissions();
    s.waitUntilIdle();
    const int attempts = int(publisher.attempts().size());
    s.flushWritesForQuit();
    EXPECT_EQ(int(publisher.attempts().size()), attempts + 1) << "and published it";
}

// What another road queued in the current scope (a leave with the editor's
// baseline, say) is not replaced; a candidate of another scope is.
TEST_F(DerivedUpdateTest, TheBackfillLeavesAloneWhatAnotherRoadQueuedInThisScopeOrTheEditorHolds)
{
    Submitter& s = make(publisher.publisher(), std::nullopt);
    const auto backfill = [&] { return s.enqueueMissingRecords(base(), AppLanguage::en, { u"en-US"_qs }); };
    publisher.failNext(Error(SubmissionError::missingSession));
    const auto left = s.enqueue(content(u"Typed title"_qs), Boundary::leaveDocument, false);
    ASSERT_TRUE(left && *left);
    s.waitUntilIdle();
    ASSERT_TRUE(journalObject(session).contains(u"pending"));
    const QString held = preparedSession([](Manifest&) {});
    s.holdEditor(held);

    EXPECT_EQ(backfill(), 0);
    EXPECT_EQ(publisher.count(), 1u);
    EXPECT_EQ(journalObject(session).value(u"pending").toObject().value(u"id").toString(),
        UuidText::format((*left)->id));
    EXPECT_FALSE(QFile::exists(journalFile(held)));

    const QString moved = home.root() + u"/Other Records"_qs;
    ASSERT_TRUE(QDir().mkpath(moved));
    ASSERT_TRUE(defaults.set(RecordsSyncConfiguration::localRootKey, moved));
    EXPECT_EQ(backfill(), 1);
    const auto attempts = publisher.attempts();
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_EQ(attempts.back().content.sessionDirectory, session);
    EXPECT_EQ(attempts.back().content.context.root, moved);
    EXPECT_FALSE(QFile::exists(journalFile(held)));
}

} // namespace
} // namespace velmora::test
