#include "VelmoraTrovik/recordsync/SubmitterTestSupport.h"

#include "VelmoraTrovik/museum/backfill/MuseumDerivedInsightMigration.h"
#include "VelmoraTrovik/museum/store/DiziRedizoStore.h"
#include "VelmoraTrovik/museum/store/DiziRedizoStoreCore.h"

#include <QCoro/QCoroTask>
#include <QFile>

#include <algorithm>

namespace velmora::test {
namespace {

using Migration = MuseumDerivedInsightMigration;

// Finished sessions, a records submitter over a local records root, and the
// museum store whose derived insights move into the sessions.
class MuseumDerivedInsightMigrationSubmitterTest : public SubmitterTest {
protected:
    void SetUp() override
    {
        SubmitterTest::SetUp();
        museum.emplace(DiziRedizoStoreSetup { base(), home.dataHome() + QStringLiteral("/Velmora/DiziRedizo"),
            std::nullopt, root(), {}, defaults, driveOperations, clock });
        make();
    }

    void saveEntryFor(const QString& directory)
    {
        const MuseumStore::DerivedRecordInsights entry { LongSessionStableSHA256::hexDigest(kSubmitRaw),
            utc(2026, 3, 8, 12), QStringLiteral("meeting"), QStringLiteral("We met."),
            { MuseumReadingInsight { QStringLiteral("Greeting"), QStringLiteral("Detail."),
                { QStringLiteral("Hello everyone") }, std::nullopt, std::nullopt } } };
        ASSERT_TRUE(QCoro::waitFor(museum->saveDerivedInsights(QFileInfo(directory).fileName(), entry)));
    }

    QStringList migrate()
    {
        return QCoro::waitFor(Migration::migrateIfNeeded(*museum,
            Migration::Environment { environment, base(), submitter.get(), [] { return AppLanguage::en; },
                [] { return QStringList { u"en-US"_qs }; } }));
    }

    bool hasFinalInsights(const QString& directory)
    {
        const auto manifest = storeAt(directory).load();
        return manifest && manifest->insights && manifest->insights->finalItems
            && !manifest->insights->finalItems->isEmpty();
    }

    // Whether the submitter tried to publish the session's record.
    bool published(const QString& directory)
    {
        submitter->flushWritesForQuit();
        // The flush passes over a record whose drain the hand-over already
        // started on the submitter's worker; that one ends here.
        submitter->waitUntilIdle();
        const std::vector<Candidate> attempts = publisher.attempts();
        return std::any_of(attempts.begin(), attempts.end(),
            [&](const Candidate& candidate) { return candidate.content.sessionDirectory == directory; });
    }

    std::optional<DiziRedizoStore> museum;
};

TEST_F(MuseumDerivedInsightMigrationSubmitterTest, ASessionWithAnOpenEditorOrDraftWaitsForTheNextLaunch)
{
    const QString held = sessionNamed(UuidText::format(QUuid::createUuid()));
    finish(held);
    submitter->holdEditor(held);
    saveEntryFor(held);
    saveEntryFor(session);

    EXPECT_EQ(migrate(), QStringList { session });
    EXPECT_TRUE(hasFinalInsights(session));
    EXPECT_TRUE(published(session));

    EXPECT_FALSE(hasFinalInsights(held));
    EXPECT_FALSE(published(held));
    const auto map = QCoro::waitFor(museum->snapshotDerivedInsightsMap());
    EXPECT_TRUE(map.contains(QFileInfo(held).fileName()));
    EXPECT_FALSE(map.contains(QFileInfo(session).fileName()));
}

TEST_F(MuseumDerivedInsightMigrationSubmitterTest, OnlySessionsBelowTheSessionsFolderAreQueued)
{
    // A session folder that is a link to a session elsewhere: written, as
    // its manifest is reached through the link, but not handed on.
    const QString id = UuidText::format(QUuid::createUuid());
    const QString elsewhere = home.root() + QStringLiteral("/Elsewhere/") + id;
    const Store outside = storeAt(elsewhere);
    ASSERT_TRUE(outside.create(utc(2026, 3, 7, 9), std::nullopt, std::nullopt));
    finish(elsewhere);
    const QString linked = base() + u'/' + id;
    ASSERT_TRUE(QFile::link(elsewhere, linked));
    saveEntryFor(linked);
    saveEntryFor(session);

    QStringList migrated = migrate();
    migrated.sort();
    QStringList expected { linked, session };
    expected.sort();
    EXPECT_EQ(migrated, expected);
    EXPECT_TRUE(hasFinalInsights(elsewhere));
    EXPECT_TRUE(published(session));
    EXPECT_FALSE(published(linked));
    EXPECT_FALSE(published(elsewhere));

    // The hand-over on its own: the base folder itself, a sibling sharing its
    // name as a prefix and a folder outside are never queued.
    const Migration::Environment migration { environment, base(), submitter.get() };
    const QString sibling = base() + QStringLiteral("-Old/") + id;
    ASSERT_TRUE(QDir().mkpath(sibling));
    for (const QString& directory : { base(), base() + u'/', sibling, elsewhere }) {
        SCOPED_TRACE(directory.toStdString());
        Migration::publishArchive(directory, {}, migration);
        EXPECT_FALSE(published(directory));
        EXPECT_FALSE(QFile::exists(journalFile(directory)));
    }
}

} // namespace
} // namespace velmora::test
