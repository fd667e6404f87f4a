/*
 * Checks how a backfill run is picked for resuming and which progress message is shown, using real
 * run records and attempt logs in a temporary home. The fixture stores a run through the
 * repository, writes its attempts log into the folder named after the run's id, then queries
 * MuseumBackfillRunLogs with the same table and directory. Both halves matter: the table decides
 * which runs exist, and the last usable log line decides the stage. Merge round parsing is tested
 * apart, on plain strings without the fixture.
 */
#include "VelmoraTrovik/museum/backfill/MuseumBackfillRunLogs.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"

#include "VelmoraBase/hash/UuidText.h"

#include "support/ScopedTestHome.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Status = LongSessionAnalysisRunStatus;

// Default hash for addRun and for both queries, so a test that names no hash gets runs that match.
const QString kSHA = QStringLiteral("aaaa");

class MuseumBackfillRunLogsTest : public ::testing::Test {
protected:
    // Built anew on each call, so changing m_suffix moves later writes and queries together to
    // another work folder.
    QString directory() const { return home.root() + QStringLiteral("/Work") + m_suffix; }

    // A run the table holds, with its folder and attempts log on disk.
    QUuid addRun(Status status, int minute, const QByteArray& attempts = {}, const QString& sha = kSHA,
        int windows = 0, int completed = 0, qint64 mergeRounds = 0)
    {
        LongSessionAnalysisRun run;
        run.id = QUuid::createUuid();
        run.sourceRevisionSHA256 = sha;
        run.status = status;
        // The minute sets a run's age relative to the others and must stay within 0 to 59, or
        // QTime is invalid.
        run.updatedAt = QDateTime(QDate(2026, 3, 1), QTime(9, minute), QTimeZone::utc());
        run.startedAt = run.updatedAt;
        for (int index = 1; index <= windows; ++index) {
            LongSessionAnalysisWindow window;
            // Padded to four digits, so index 1 gives W0001.
            window.id = QStringLiteral("W%1").arg(index, 4, 10, QChar(u'0'));
            window.coreSourceIDs = { QStringLiteral("S%1").arg(index) };
            run.windows.push_back(window);
            // Marks windows done from the front: windows 8 and completed 3 finish W0001 to W0003.
            if (index <= completed)
                run.completedWindowIDs.push_back(window.id);
        }
        run.mergeRoundsCompleted = mergeRounds;
        // EXPECT is needed here because ASSERT macros return without a value and do not compile in
        // a function that returns a QUuid.
        EXPECT_TRUE(LongSessionAnalysisRepository(table, directory()).createRun(run));
        writeLog(run.id, attempts);
        return run.id;
    }

    void writeLog(const QUuid& id, const QByteArray& attempts)
    {
        const QString folder = directory() + QStringLiteral("/analysis/runs/") + UuidText::format(id);
        QDir().mkpath(folder);
        // Null differs from empty: the default argument leaves a folder with no log, while an
        // empty but non-null array would create an empty file.
        if (attempts.isNull())
            return;
        QFile file(folder + QStringLiteral("/attempts.jsonl"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(attempts);
    }

    // Passing std::nullopt lifts the hash filter, so runs of any text count.
    std::optional<MuseumMessage> stage(const std::optional<QString>& sha = kSHA)
    {
        return MuseumBackfillRunLogs::liveStageMessage(table, directory(), sha);
    }
    std::optional<QUuid> resumable(const QString& sha = kSHA)
    {
        return MuseumBackfillRunLogs::resumableRunID(table, directory(), sha);
    }

    ScopedTestHome home;
    QString m_suffix;
    // GoogleTest builds a new fixture for each test, so runs are shared within a test but not
    // between tests.
    LongSessionAnalysisRunTable table { [] { return AppLanguage::en; } };
};

MuseumMessage message(MuseumL10n::Key key, QStringList arguments = {})
{
    return { key, std::move(arguments) };
}

TEST_F(MuseumBackfillRunLogsTest, SeesOnlyRunsTheTableHolds)
{
    EXPECT_FALSE(resumable());
    EXPECT_FALSE(stage());

    // Folders of runs the table does not know, and names that are no UUID.
    writeLog(QUuid::createUuid(), "{\"stage\":\"summary\"}\n");
    QDir().mkpath(directory() + QStringLiteral("/analysis/runs/not-a-run"));
    EXPECT_FALSE(resumable());
    EXPECT_FALSE(stage());

    // A run of another text is ignored when a hash is given.
    addRun(Status::failed, 5, "{\"stage\":\"summary\"}\n", QStringLiteral("bbbb"));
    EXPECT_FALSE(resumable());
    EXPECT_FALSE(stage());
    // Without the filter the same run is found, which shows that the hash alone hid it above.
    EXPECT_EQ(stage(std::nullopt), message(MuseumL10n::Key::extractStageSummary));
}

TEST_F(MuseumBackfillRunLogsTest, ResumesTheNewestUnfinishedRunAndShowsTheNewestRun)
{
    const QUuid completed = addRun(Status::completed, 1, "{\"stage\":\"summary\"}\n");
    const QUuid failed = addRun(Status::failed, 2, "{\"stage\":\"organization\"}\n");
    // At minute 0 this run is older than the failed one at minute 2, so it must not win although
    // it is unfinished too.
    addRun(Status::planning, 0);
    EXPECT_EQ(resumable(), std::optional(failed));
    EXPECT_EQ(stage(), message(MuseumL10n::Key::extractStageOrganize));

    // A newer completed run is shown but never resumed.
    LongSessionAnalysisRepository repository(table, directory());
    auto run = repository.loadRun(completed);
    ASSERT_TRUE(run);
    // Moves the completed run from 09:01 to 10:01, past the failed one at 09:02. startedAt stays
    // as it was, so the new order can come only from updatedAt.
    run->updatedAt = run->updatedAt.addSecs(3600);
    ASSERT_TRUE(repository.updateRun(*run));
    EXPECT_EQ(resumable(), std::optional(failed));
    EXPECT_EQ(stage(), message(MuseumL10n::Key::extractStageSummary));
}

TEST_F(MuseumBackfillRunLogsTest, StageFollowsTheLastReadableAttempt)
{
    using Key = MuseumL10n::Key;
    struct Case {
        const char* name;
        // Log content, one JSON object per line. Blank lines, a cut-off object and a stage that is
        // not a string are passed over in favour of the line before; a null array means no log
        // file.
        QByteArray attempts;
        int windows;
        // Share of windows done, as a rounded percentage: 3 of 8 is 37.5 and shows 38%. With no
        // windows, an extract stage shows 0% and an unlisted stage falls back to preparing.
        int completed;
        // Counts when the unit id gives no round: the message then names the round after the
        // finished ones, so 0 shows 1 and 2 shows 3. A unit such as R2-5 shows 2 directly.
        qint64 mergeRounds;
        MuseumMessage expected;
    };
    const QList<Case> cases {
        { "merge round from the unit", "{\"stage\":\"merge\",\"unitID\":\"R2-5\"}\n", 0, 0, 0,
            message(Key::extractStageMerge, { QStringLiteral("2") }) },
        { "merge round from the run", "{\"stage\":\"globalMerge\",\"unitID\":\"M1\"}\n", 0, 0, 0,
            message(Key::extractStageMerge, { QStringLiteral("1") }) },
        { "merge after two rounds", "{\"stage\":\"merge\"}\n", 0, 0, 2,
            message(Key::extractStageMerge, { QStringLiteral("3") }) },
        { "windows", "{\"stage\":\"extract\",\"status\":\"started\"}\n", 8, 3, 0,
            message(Key::extractStageWindow, { QStringLiteral("38%") }) },
        { "extract without windows", "{\"stage\":\"extract\"}\n", 0, 0, 0,
            message(Key::extractStageWindow, { QStringLiteral("0%") }) },
        { "other stage with windows", "{\"stage\":\"realtime\"}\n", 4, 1, 0,
            message(Key::extractStageWindow, { QStringLiteral("25%") }) },
        { "other stage without windows", "{\"stage\":\"realtime\"}\n", 0, 0, 0,
            message(Key::extractStagePreparing) },
        { "last line cut mid-object", "{\"stage\":\"summary\"}\n{\"stage\":\"organiz", 0, 0, 0,
            message(Key::extractStageSummary) },
        { "trailing blank lines", "{\"stage\":\"organization\"}\n\n   \n\t\n", 0, 0, 0,
            message(Key::extractStageOrganize) },
        { "null counts as absent", "{\"stage\":\"merge\",\"unitID\":null}\n", 0, 0, 0,
            message(Key::extractStageMerge, { QStringLiteral("1") }) },
        { "a stage that is no text", "{\"stage\":\"summary\"}\n{\"stage\":4}\n", 0, 0, 0,
            message(Key::extractStageSummary) },
        { "no log", QByteArray(), 0, 0, 0, message(Key::extractStagePreparing) },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row in a folder of its own.
        m_suffix = QString::fromLatin1(row.name).replace(u' ', u'-');
        // All rows share one table, hash and timestamp, so only the separate directory keeps an
        // earlier row's run from being picked.
        addRun(Status::running, 1, row.attempts, kSHA, row.windows, row.completed, row.mergeRounds);
        EXPECT_EQ(stage(), std::optional(row.expected));
    }
}

TEST(MuseumBackfillMergeRoundTest, ReadsTheLeadingDigitsAfterR)
{
    // Digits are read up to the first other character, so R12x gives 12. The Arabic-Indic three is
    // refused, as only ASCII digits count, and a number too large for int gives no round instead
    // of a wrapped value.
    const QList<std::pair<std::optional<QString>, std::optional<int>>> cases {
        { QStringLiteral("R3"), 3 },
        { QStringLiteral("R3-2"), 3 },
        { QStringLiteral("R12x"), 12 },
        { QStringLiteral("R"), std::nullopt },
        { QStringLiteral("Rx"), std::nullopt },
        { QStringLiteral("M1"), std::nullopt },
        { std::nullopt, std::nullopt },
        { QStringLiteral("R٣"), std::nullopt },
        { QStringLiteral("R99999999999"), std::nullopt },
    };
    for (const auto& [unit, round] : cases)
        EXPECT_EQ(MuseumBackfillRunLogs::parseMergeRound(unit), round)
            << unit.value_or(QStringLiteral("<none>")).toStdString();
}

} // namespace
} // namespace velmora::test
