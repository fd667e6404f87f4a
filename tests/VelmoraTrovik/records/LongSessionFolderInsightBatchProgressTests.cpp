/*
 * Pins down a value record that tracks a batch over one folder: started() opens it,
 * freezeEntries() fixes its list of sessions, callers then write counters and statuses directly
 * into its fields, and finish() closes it. The tests read the result through fraction(), summary()
 * and a JSON round trip. fraction() depends on the counters and the running flag together, and
 * finish() looks at the outcome already set, so the order of these steps matters.
 */
#include "VelmoraTrovik/records/folders/LongSessionFolderInsightBatchProgress.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <tuple>

using namespace velmora;

namespace {

using Progress = LongSessionFolderInsightBatchProgress;

const QDateTime kStart(QDate(2026, 3, 4), QTime(10, 0, 0), QTimeZone::utc());

// Begins from started() and then overwrites the counters, so the outcome stays "running" even when
// the running argument is false. No entries are frozen, which shows that fraction() and summary()
// work from the counters alone.
Progress counted(qint64 total, qint64 succeeded, qint64 failed, qint64 skipped, qint64 segmentDone,
    qint64 segmentTotal, bool running = true)
{
    Progress progress = Progress::started("Work", kStart, AppLanguage::en);
    progress.total = total;
    progress.succeeded = succeeded;
    progress.failed = failed;
    progress.skipped = skipped;
    progress.segmentDone = segmentDone;
    progress.segmentTotal = segmentTotal;
    progress.running = running;
    return progress;
}

} // namespace

TEST(LongSessionFolderInsightBatchProgress, EmptyRecordAndStartedBatch)
{
    const Progress empty;
    EXPECT_EQ(empty.outcome, "notStarted");
    EXPECT_FALSE(empty.running);
    EXPECT_FALSE(empty.batchID.isNull());
    // Two default records differ in their id, so equality after a round trip further down also
    // proves that the id is stored and read back.
    EXPECT_NE(empty.batchID, Progress().batchID);
    EXPECT_EQ(empty.startedAt, std::nullopt);
    EXPECT_EQ(empty.fraction(), 0);

    // Just the truly empty name is replaced by the localised default. A single space is kept as it
    // stands, so the name isn't trimmed, and a given name is the same in every language.
    const std::tuple<QString, AppLanguage, QString> folders[] = {
        { "", AppLanguage::en, "Default record folder" },
        { "", AppLanguage::zhCN, "默认记录夹" },
        { "", AppLanguage::zhTW, "預設記錄夾" },
        { " ", AppLanguage::en, " " },
        { "Work", AppLanguage::zhCN, "Work" },
    };
    for (const auto& [folder, lang, expected] : folders) {
        const Progress started = Progress::started(folder, kStart, lang);
        EXPECT_EQ(started.folder, expected) << folder.toStdString();
        EXPECT_TRUE(started.running);
        EXPECT_EQ(started.outcome, "running");
        EXPECT_EQ(started.startedAt, kStart);
    }
}

TEST(LongSessionFolderInsightBatchProgress, FractionCountsSessionsAndAtMostMostOfTheRunningOne)
{
    // The finished sessions are succeeded + failed + skipped, and the running one adds 0.95 times
    // its segment share. In the first case that is 1 + 1 + 0 plus 0.95 * 3/6 = 0.475, over 4. A
    // share above one is capped (9 of 6 gives 0.95), a segment total of zero adds nothing, more
    // finished sessions than the total give 1, and a zero or negative total gives 0 instead of a
    // division.
    const std::tuple<Progress, double> cases[] = {
        { counted(4, 1, 1, 0, 3, 6), (2 + 0.475) / 4 },
        { counted(4, 1, 1, 0, 3, 6, false), 0.5 },
        { counted(4, 1, 1, 0, 3, 0), 0.5 },
        { counted(4, 0, 0, 0, 9, 6), 0.95 / 4 },
        { counted(2, 1, 1, 0, 6, 6), 1 },
        { counted(2, 2, 1, 1, 0, 0), 1 },
        { counted(0, 0, 0, 0, 3, 6), 0 },
        { counted(-1, 1, 0, 0, 0, 0), 0 },
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_DOUBLE_EQ(std::get<0>(cases[i]).fraction(), std::get<1>(cases[i])) << i;

    // The same counters gave 2.475 / 4 while running. After finish() the part of the running
    // session no longer counts, which leaves 2 / 4.
    Progress progress = counted(4, 1, 1, 0, 3, 6);
    progress.finish(false, kStart.addSecs(5));
    EXPECT_DOUBLE_EQ(progress.fraction(), 0.5);
}

TEST(LongSessionFolderInsightBatchProgress, FinishSettlesTheOutcomeAndTheRunningEntries)
{
    // The cancelled flag decides the outcome just while it is still "running"; an outcome of
    // "interrupted" survives either flag. An entry that was running takes over "cancelled" or
    // "interrupted", but a normal completion leaves its status alone. Pending and completed
    // entries keep theirs in every case.
    const std::tuple<QString, bool, QString, QStringList> cases[] = {
        { "running", true, "cancelled", { "completed", "cancelled", "pending" } },
        { "running", false, "completed", { "completed", "running", "pending" } },
        { "interrupted", false, "interrupted", { "completed", "interrupted", "pending" } },
        { "interrupted", true, "interrupted", { "completed", "interrupted", "pending" } },
    };
    for (const auto& [outcome, cancelled, expectedOutcome, statuses] : cases) {
        Progress progress = Progress::started("Work", kStart, AppLanguage::en);
        // The entries must exist before they are indexed below. Freezing makes one per path, and
        // the third, which the test doesn't touch, shows that they begin as "pending".
        progress.freezeEntries({ "/r/Work/a", "/r/Work/b", "/r/Work/c" }, "build-1");
        progress.entries[0].status = "completed";
        progress.entries[1].status = "running";
        progress.outcome = outcome;
        progress.finish(cancelled, kStart.addSecs(60));
        EXPECT_FALSE(progress.running);
        EXPECT_EQ(progress.endedAt, kStart.addSecs(60));
        EXPECT_EQ(progress.outcome, expectedOutcome) << outcome.toStdString() << cancelled;
        QStringList actual;
        for (const auto& entry : progress.entries)
            actual.append(entry.status);
        EXPECT_EQ(actual, statuses) << outcome.toStdString() << cancelled;
    }
}

TEST(LongSessionFolderInsightBatchProgress, SummaryInEachLanguage)
{
    Progress progress = counted(5, 2, 1, 1, 0, 0);
    // The name holds a placeholder on purpose: if the summary filled in its numbers after the
    // name, one of them would land inside it. The processed count is 2 + 1 + 1 = 4 of 5.
    progress.folder = "Work %1";
    const std::pair<AppLanguage, QString> cases[] = {
        { AppLanguage::en, "Work %1 · 4/5 processed · 2 succeeded · 1 failed · 1 skipped" },
        { AppLanguage::zhCN, "Work %1 · 已处理 4/5 · 成功 2 · 失败 1 · 跳过 1" },
        { AppLanguage::zhTW, "Work %1 · 已處理 4/5 · 成功 2 · 失敗 1 · 略過 1" },
    };
    for (const auto& [lang, expected] : cases)
        EXPECT_EQ(progress.summary(lang), expected) << toString(lang).toStdString();
}

TEST(LongSessionFolderInsightBatchProgress, JsonRoundTripAndStrictRequiredKeys)
{
    // Fills one completed and one skipped entry with different optional fields, so the round trip
    // covers both present and absent values.
    Progress progress = Progress::started("Work", kStart, AppLanguage::en);
    progress.freezeEntries({ "/r/Work/a", "/r/Work/b" }, "build-7");
    progress.entries[0].title = "Standup";
    progress.entries[0].purpose = "meeting";
    progress.entries[0].runID = QUuid::createUuid();
    progress.entries[0].status = "completed";
    progress.entries[0].overviewStatus = "completed";
    progress.entries[1].status = "skipped";
    progress.entries[1].reason = "unreadable-record";
    progress.succeeded = 1;
    progress.skipped = 1;
    progress.current = "b";
    progress.notes = { "one note" };
    progress.finish(false, kStart.addSecs(90));

    const QJsonObject json = progress.toJson();
    EXPECT_EQ(Progress::fromJson(json), progress);
    // This second trip goes through JSON text, so the ids, times and numbers must also survive
    // being written as bytes and parsed again.
    EXPECT_EQ(Progress::fromJson(QJsonDocument::fromJson(QJsonDocument(json).toJson()).object()), progress);
    EXPECT_FALSE(json.value("entries").toArray().at(1).toObject().contains("title"))
        << "absent optionals are left out";

    const Progress empty;
    const QJsonObject emptyJson = empty.toJson();
    for (const char* key : { "startedAt", "endedAt", "buildIdentity" })
        EXPECT_FALSE(emptyJson.contains(key)) << key;
    EXPECT_EQ(Progress::fromJson(emptyJson), empty);

    // Optional keys may be null, unknown keys are ignored.
    QJsonObject lenient = emptyJson;
    lenient.insert("startedAt", QJsonValue::Null);
    lenient.insert("somethingNew", 1);
    EXPECT_EQ(Progress::fromJson(lenient), empty);

    // Each of these keys is removed alone from an otherwise valid record. One missing key rejects
    // the whole record; no default is put in its place.
    for (const char* key : { "notes", "batchID", "outcome", "entries", "folder", "running", "total", "succeeded",
             "failed", "skipped", "current", "segmentDone", "segmentTotal" }) {
        QJsonObject missing = json;
        missing.remove(key);
        EXPECT_EQ(Progress::fromJson(missing), std::nullopt) << key;
    }
    // insert() replaces the existing value, so exactly one key is wrong each time. Types aren't
    // converted: the text "5" is no number and 1 is no boolean. An optional key may be absent or
    // null, but a malformed time in it still rejects the record, as does one bad element inside a
    // list.
    const std::pair<const char*, QJsonValue> mistyped[] = {
        { "total", "5" },
        { "running", 1 },
        { "batchID", "not-a-uuid" },
        { "startedAt", "yesterday" },
        { "notes", QJsonArray { 1 } },
        { "entries", QJsonArray { QJsonObject { { "status", "pending" } } } },
    };
    for (const auto& [key, value] : mistyped) {
        QJsonObject bad = json;
        bad.insert(key, value);
        EXPECT_EQ(Progress::fromJson(bad), std::nullopt) << key;
    }
}
