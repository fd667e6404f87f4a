/*
 * Checks how derived insights kept in the museum store are turned into a session's insight state
 * and moved into its manifest. The first tests call makeInsightState and entryMatchesRaw on plain
 * values, with no files involved. The fixture tests write real sessions, save entries under the
 * session folder names, run the migration and then compare the manifests with what is left in the
 * store. An entry leaves the store once its session holds final insights, so the tests look at
 * both sides.
 */
#include "MuseumBackfillTestSupport.h"

#include "VelmoraTrovik/museum/backfill/MuseumDerivedInsightMigration.h"

#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"

#include <QThread>

#include <mutex>

namespace velmora::test {
namespace {

using Entry = MuseumStore::DerivedRecordInsights;
using Migration = MuseumDerivedInsightMigration;

// The offsets below are worked out on this text: "ship" starts at 13 and the whole is 72
// characters long.
const QString kText
    = QStringLiteral("We agreed to ship the beta on Friday. Anna will write the release notes.");

MuseumReadingInsight viewpoint(
    const QString& point, QStringList quotes, const QString& detail = QStringLiteral("Detail."))
{
    return MuseumReadingInsight { point, detail, std::move(quotes), std::nullopt, std::nullopt };
}

// The entry keeps a digest of the text it was made from, not the text. Whether it belongs to a
// session is later decided by comparing that digest with the session's raw text.
Entry entryFor(
    const QString& text, QList<MuseumReadingInsight> insights, std::optional<QString> overview = std::nullopt)
{
    return Entry { LongSessionStableSHA256::hexDigest(text), utc(2026, 3, 1, 12), QStringLiteral("meeting"),
        std::move(overview), std::move(insights) };
}

class MuseumDerivedInsightMigrationTest : public MuseumBackfillTest {
protected:
    LongSessionTranscriptStore::Manifest manifestOf(const QString& directory)
    {
        // Loads from disk through a new store object, so a check sees what was really written. A
        // failed load is recorded and yields a default manifest, as ASSERT cannot be used in a
        // function that returns a value.
        auto manifest = LongSessionTranscriptStore(directory, sessionEnvironment).load();
        EXPECT_TRUE(manifest);
        return manifest.value_or(LongSessionTranscriptStore::Manifest());
    }
    QStringList migrate()
    {
        // The environment members left out here keep their defaults, so these runs have no
        // submitter and no publisher.
        return QCoro::waitFor(
            Migration::migrateIfNeeded(store, Migration::Environment { sessionEnvironment, base() }));
    }
};

TEST(MuseumDerivedInsightStateTest, AnchorsQuotesFoundInTheText)
{
    // Four viewpoints for four cases: a quote with padding, its exact double and an empty one; a
    // point of blanks; a quote that is not in the text; and a detail of several lines.
    const Entry entry = entryFor(kText,
        { viewpoint(QStringLiteral("Beta ships Friday"),
              { QStringLiteral("  ship the beta on Friday  "), QStringLiteral("ship the beta on Friday"),
                  QString() }),
            viewpoint(QStringLiteral("   "), { QStringLiteral("Anna") }),
            viewpoint(QStringLiteral("Release notes"), { QStringLiteral("not in the text at all") }),
            viewpoint(QStringLiteral("Anna writes"), { QStringLiteral("Anna will write") },
                QStringLiteral("First line.\n\n  Second line.  ")) });
    const LongSessionInsightState state = Migration::makeInsightState(entry, kText, false, std::nullopt);
    ASSERT_TRUE(state.finalItems);
    const QList<LongSessionInsightItem>& items = *state.finalItems;
    // The viewpoint with the blank point is dropped, although its quote is in the text. The
    // numbers in seq count the kept items, so they run 1, 2, 3 without a gap.
    ASSERT_EQ(items.size(), 3);

    // Found only once trimmed, and listed twice: one anchor of the trimmed quote.
    EXPECT_EQ(items[0].seq, 1);
    ASSERT_TRUE(items[0].sourceAnchors);
    ASSERT_EQ(items[0].sourceAnchors->size(), 1);
    EXPECT_EQ(items[0].sourceQuote, std::optional(QStringLiteral("ship the beta on Friday")));
    EXPECT_EQ(items[0].startChar, kText.indexOf(QStringLiteral("ship")));
    // The quote is 23 characters long and starts at 13, so the range runs from 13 up to, but not
    // including, 36.
    EXPECT_EQ(items[0].endChar, items[0].startChar + 23);
    EXPECT_EQ(items[0].evidencePolicy, LongSessionInsightEvidencePolicy::postMeetingSourceUnitsV1);
    EXPECT_FALSE(items[0].finalDetails);

    // Every quote missing: a plain item without a quote.
    EXPECT_EQ(items[1].seq, 2);
    EXPECT_EQ(items[1].evidencePolicy, LongSessionInsightEvidencePolicy::userAuthoredRecordV1);
    EXPECT_EQ(items[1].startChar, 0);
    EXPECT_EQ(items[1].endChar, 0);
    EXPECT_FALSE(items[1].sourceQuote);
    EXPECT_FALSE(items[1].sourceAnchors);

    // A two-line detail: two final-note details with the same anchors.
    EXPECT_EQ(items[2].seq, 3);
    ASSERT_TRUE(items[2].finalDetails);
    // The blank line between the two lines gives no detail of its own, and the second line loses
    // its outer spaces.
    ASSERT_EQ(items[2].finalDetails->size(), 2);
    EXPECT_EQ(items[2].finalDetails->at(1).text, QStringLiteral("Second line."));
    EXPECT_EQ(items[2].finalDetails->at(1).sourceAnchors, *items[2].sourceAnchors);

    EXPECT_EQ(state.phase, QStringLiteral("completed"));
    EXPECT_TRUE(state.enabled);
    EXPECT_EQ(state.digestedCharCount, kText.size());
    EXPECT_EQ(state.promptPurpose, std::optional(LongSessionPromptPurpose::meeting));
    // The entry was made without an overview, so neither field is filled in.
    EXPECT_FALSE(state.summary);
    EXPECT_FALSE(state.overview);
}

TEST(MuseumDerivedInsightStateTest, LongDetailsAndExistingState)
{
    const QString text = kText;
    // Returns how many final details a single viewpoint gets for the given detail text. An item
    // without final details counts as 0, which means that the detail stayed plain.
    const auto detailsOf = [&](const QString& detail) {
        const Entry entry
            = entryFor(text, { viewpoint(QStringLiteral("Beta"), { QStringLiteral("beta") }, detail) });
        const auto state = Migration::makeInsightState(entry, text, false, std::nullopt);
        return state.finalItems->value(0).finalDetails.value_or(QList<LongSessionFinalNoteDetail>()).size();
    };
    // The limit is inclusive: 1200 characters on one line stay a plain detail, while 1201 become a
    // final-note detail.
    EXPECT_EQ(detailsOf(QString(1201, u'x')), 1);
    EXPECT_EQ(detailsOf(QString(1200, u'x')), 0);
    // Characters, not UTF-16 units: 1200 emoji are 2400 units and one line.
    QString emoji;
    for (int i = 0; i < 1200; ++i)
        emoji += QStringLiteral("👍");
    EXPECT_EQ(detailsOf(emoji), 0);
    // One more character passes the limit, so the emoji count as 1200 and not as fewer either.
    EXPECT_EQ(detailsOf(emoji + u'x'), 1);

    LongSessionInsightState existing;
    // Set against the default, since a state made from nothing is enabled; a false in the result
    // must come from here.
    existing.enabled = false;
    // More than the 40 characters of the text used below, so the result shows that a count beyond
    // the end of the text is not kept.
    existing.digestedCharCount = 50;
    existing.items = { anchoredItem(QStringLiteral("Live"), QStringLiteral("beta"), 14) };
    existing.summary = QStringLiteral("Old summary");
    const QString forty(40, u'a');
    Entry entry = entryFor(forty, {}, QStringLiteral("  New summary  "));
    const auto state = Migration::makeInsightState(entry, forty, true, existing);
    // The switch and the live items come from the existing state, while the summary and the final
    // items are replaced by the entry's.
    EXPECT_FALSE(state.enabled);
    EXPECT_EQ(state.items, existing.items);
    EXPECT_EQ(state.digestedCharCount, 40);
    EXPECT_EQ(state.summary, std::optional(QStringLiteral("New summary")));
    ASSERT_TRUE(state.overview);
    EXPECT_EQ(state.overview->status, LongSessionOverviewState::Status::completed);
    // An entry without insights gives an empty list and not an unset one, so the state still
    // counts as having final items.
    EXPECT_EQ(state.finalItems, std::optional(QList<LongSessionInsightItem>()));
    // A manual note is personal whatever the entry says.
    EXPECT_EQ(state.promptPurpose, std::optional(LongSessionPromptPurpose::personal));
}

TEST(MuseumDerivedInsightStateTest, MatchesTheTextInItsUsualForms)
{
    const QString lf = QStringLiteral("line one\nline two");
    const QString crlf = QStringLiteral("line one\r\nline two");
    struct Case {
        QString digested;
        QString session;
        bool matches;
    };
    // The digest was made from one form of the text and the session may hold another: line endings
    // and outer blanks may differ, words may not. In the last row the session is blank, which is
    // refused even though trimming makes both sides empty.
    const QList<Case> cases {
        { lf, lf, true },
        { lf, crlf, true },
        { lf, QStringLiteral("  \n") + crlf + QStringLiteral("\r\n  "), true },
        { lf.trimmed(), QStringLiteral("\n  ") + lf + QStringLiteral("  "), true },
        { lf, QStringLiteral("line one\nline 2"), false },
        { QString(), QStringLiteral("   "), false },
    };
    for (const Case& row : cases) {
        const Entry entry = entryFor(row.digested, {});
        EXPECT_EQ(Migration::entryMatchesRaw(entry, row.session), row.matches) << row.session.toStdString();
    }
}

TEST_F(MuseumDerivedInsightMigrationTest, MovesEntriesIntoTheirSessions)
{
    const QString written = writeSession(kText);
    const QString finished = writeSession(kText);
    const QString stale = writeSession(kText);
    const QString blank = writeSession(kText);
    // The entry for this session is saved under the lower-cased folder name, yet the migration has
    // to find the session and report its real path.
    const QString lower = QFileInfo(written).fileName().toLower();
    const QString beta = QStringLiteral("ship the beta on Friday");

    // Sessions that hold final insights already; one of them stale.
    const LongSessionInsightItem old = anchoredItem(QStringLiteral("Old"), beta, kText.indexOf(beta));
    for (const QString& directory : { finished, stale }) {
        ASSERT_TRUE(LongSessionTranscriptStore(directory, sessionEnvironment)
                        .updateManifest([&](LongSessionTranscriptStore::Manifest& manifest)
                                            -> Result<LongSessionTranscriptStore::ManifestChange> {
                            LongSessionInsightState state;
                            state.updatedAt = utc(2026, 3, 1, 10);
                            // Three items here against one in the entry: a size of 1 afterwards
                            // proves that the list was replaced and not added to.
                            state.finalItems = QList<LongSessionInsightItem> { old, old, old };
                            manifest.insights = state;
                            if (directory == stale)
                                manifest.insightsSourceStale = true;
                            // The change is reported as a write so that the store saves the edited
                            // manifest.
                            return LongSessionTranscriptStore::ManifestChange::write;
                        }));
    }
    // Kept as bytes, so that any rewrite that alters the file shows up, not just a change in the
    // insights.
    const QByteArray finishedManifest = readFile(finished + QStringLiteral("/manifest.json"));

    const Entry entry = entryFor(kText, { viewpoint(QStringLiteral("Beta ships Friday"), { beta }) });
    for (const QString& id : { lower, QFileInfo(finished).fileName(), QFileInfo(stale).fileName(),
             QStringLiteral("record:not-a-session") })
        ASSERT_TRUE(QCoro::waitFor(store.saveDerivedInsights(id, entry)));
    // No viewpoints and an overview of blanks leave nothing to move, although the digest matches
    // the session.
    ASSERT_TRUE(QCoro::waitFor(
        store.saveDerivedInsights(QFileInfo(blank).fileName(), entryFor(kText, {}, QStringLiteral("   ")))));

    QStringList migrated = migrate();
    // Sorted on both sides, because the order in which sessions are migrated is not part of the
    // check.
    migrated.sort();
    QStringList expected { written, stale };
    expected.sort();
    EXPECT_EQ(migrated, expected);

    for (const QString& directory : { written, stale }) {
        const auto manifest = manifestOf(directory);
        ASSERT_TRUE(manifest.insights && manifest.insights->finalItems);
        ASSERT_EQ(manifest.insights->finalItems->size(), 1);
        EXPECT_EQ(manifest.insights->finalItems->front().point, QStringLiteral("Beta ships Friday"));
        // Fresh insights clear the stale mark; otherwise the session would go on being treated as
        // outdated.
        EXPECT_EQ(manifest.insightsSourceStale, std::optional(false));
    }
    // A session with current final insights is not written or reported, yet its entry is dropped
    // from the store as settled.
    EXPECT_EQ(readFile(finished + QStringLiteral("/manifest.json")), finishedManifest);

    // The finished ones leave the museum file; the rest stay for next time.
    const auto map = derivedMap();
    EXPECT_FALSE(map.contains(lower));
    EXPECT_FALSE(map.contains(QFileInfo(finished).fileName()));
    EXPECT_FALSE(map.contains(QFileInfo(stale).fileName()));
    EXPECT_TRUE(map.contains(QStringLiteral("record:not-a-session")));
    EXPECT_TRUE(map.contains(QFileInfo(blank).fileName()));
    // A second run reports nothing: the moved entries are gone and the two that stay still cannot
    // be moved.
    EXPECT_TRUE(migrate().isEmpty());
}

TEST_F(MuseumDerivedInsightMigrationTest, TheSessionsAreWrittenOffTheCallersThread)
{
    SerialExecutor executor(QStringLiteral("Velmora.MigrationTest"));
    // The null worker selects the thread pool. The cast gives both list elements the same type,
    // which the deduction of the list needs.
    for (SerialExecutor* worker : { static_cast<SerialExecutor*>(nullptr), &executor }) {
        SCOPED_TRACE(worker ? "an executor" : "the worker pool");
        const QString directory = writeSession(kText);
        ASSERT_TRUE(QCoro::waitFor(store.saveDerivedInsights(QFileInfo(directory).fileName(),
            entryFor(kText, { viewpoint(QStringLiteral("Beta"), { QStringLiteral("ship the beta") }) }))));

        // The publisher is called right after each session's write, on the
        // same thread.
        std::mutex mutex;
        QList<QThread*> threads;
        bool onExecutor = false;
        Migration::Environment environment { sessionEnvironment, base() };
        environment.worker = worker;
        auto publisher = [&](const QString&) {
            // The callback runs on another thread, so the variables it shares with the test are
            // guarded here and again where they are read.
            std::lock_guard guard(mutex);
            threads.push_back(QThread::currentThread());
            onExecutor = executor.isCurrent();
        };
        // The result holds this pass's session alone, since the entry of the pass before has
        // already left the store.
        EXPECT_EQ(QCoro::waitFor(Migration::migrateIfNeeded(store, std::move(environment), publisher)),
            QStringList { directory });
        std::lock_guard guard(mutex);
        ASSERT_EQ(threads.size(), 1);
        EXPECT_NE(threads.front(), QThread::currentThread());
        // Being off the caller's thread is not enough: with an executor given, the write must run
        // on that one, and without it somewhere else.
        EXPECT_EQ(onExecutor, worker != nullptr);
        EXPECT_FALSE(derivedMap().contains(QFileInfo(directory).fileName()));
    }
}

TEST_F(MuseumDerivedInsightMigrationTest, ACancelledMigrationLeavesTheMuseumFile)
{
    const QString directory = writeSession(kText);
    const QString id = QFileInfo(directory).fileName();
    ASSERT_TRUE(QCoro::waitFor(store.saveDerivedInsights(
        id, entryFor(kText, { viewpoint(QStringLiteral("Beta"), { QStringLiteral("ship the beta") }) }))));
    // Cancelled before the migration starts, so no session may be touched. The entry stays in the
    // store and can be moved by a later run.
    const CancellationToken quitting;
    quitting.cancel();
    Migration::Environment environment { sessionEnvironment, base() };
    environment.cancellation = quitting;
    EXPECT_TRUE(QCoro::waitFor(Migration::migrateIfNeeded(store, std::move(environment))).isEmpty());
    EXPECT_FALSE(manifestOf(directory).insights);
    EXPECT_TRUE(derivedMap().contains(id));
}

TEST_F(MuseumDerivedInsightMigrationTest, TheWriterChecksTheDigestUnlessOverwriting)
{
    const QString directory = writeSession(kText);
    // Its digest is that of another text, so it does not match the session written above.
    const Entry other = entryFor(
        QStringLiteral("another text"), { viewpoint(QStringLiteral("Beta"), { QStringLiteral("beta") }) });
    // A mismatch is a successful call with the value false, and the manifest stays as it was. With
    // the overwrite argument set, the same entry is written and the value is true.
    EXPECT_EQ(Migration::persistToSession(other, directory, false, sessionEnvironment), Result<bool>(false));
    EXPECT_FALSE(manifestOf(directory).insights);
    EXPECT_EQ(Migration::persistToSession(other, directory, true, sessionEnvironment), Result<bool>(true));
    EXPECT_TRUE(manifestOf(directory).insights);

    // A missing session is an error, not a refusal.
    EXPECT_FALSE(
        Migration::persistToSession(other, base() + QStringLiteral("/missing"), true, sessionEnvironment));
}

} // namespace
} // namespace velmora::test
