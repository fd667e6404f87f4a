/*
 * Exercises the store that counts corrections per folder, turns the frequent ones into rules and
 * keeps them in a JSON file. Each test gets its own temporary directory, notification center and
 * store, with an observer that counts change notices. Most tests record samples or replace the
 * whole list, then look at the entries, the rules, the file and the count. The counter needs a
 * running QCoreApplication, because a notice may wait in the main thread's event queue.
 */
#include "VelmoraTrovik/correction/LearnedCorrectionStore.h"

#include "VelmoraBase/notifications/NotificationCenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

namespace velmora {
namespace {

using Entry = LearnedCorrectionStore::Entry;

// A fixed UTC time keeps the expected file text independent of the machine's time zone. The
// argument is the minute, so at(3) is 03:03:05.
QDateTime at(int minute)
{
    return QDateTime(QDate(2025, 1, 2), QTime(3, minute, 5), Qt::UTC);
}

CorrectionSample sample(const QString& source, const QString& replacement, const QString& before = u"a "_qs)
{
    return { source, replacement, before, u" b"_qs };
}

// The order of the members matters. The store is built from the directory and the center, and the
// observation from the center, the receiver and the counter, so these must be declared first.
// Destruction runs in reverse, which ends the observation before the things that it uses.
class LearnedCorrectionStoreTest : public ::testing::Test {
protected:
    QString filePath() const { return QDir(directory()).filePath(LearnedCorrectionStore::kFileName); }
    QString directory() const { return m_root.filePath(u"Velmora/CorrectionLearning"_qs); }
    // Creates the directory itself, because the store may not have written yet. A failed assertion
    // leaves just this helper and not the calling test.
    void writeFile(const QByteArray& bytes)
    {
        QDir().mkpath(directory());
        QFile file(filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A missing file and an empty one both give an empty array, so tests about absence ask
    // QFile::exists.
    QByteArray readFile() const
    {
        QFile file(filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Delivers waiting events before reading the counter. Reading m_notices directly shows only
    // what has arrived so far.
    int countNotices()
    {
        QCoreApplication::processEvents();
        return m_notices;
    }

    QTemporaryDir m_root;
    NotificationCenter m_center;
    QObject m_receiver;
    int m_notices = 0;
    NotificationObservation m_observation = m_center.addObserver(
        LearnedCorrectionStore::kDidChangeNotification, &m_receiver, [this](const Notification&) {
            // Runs for each notice, so every test that triggers one also checks that it arrives on
            // the main thread.
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            ++m_notices;
        });
    LearnedCorrectionStore m_store { directory(), m_center };
};

TEST_F(LearnedCorrectionStoreTest, ThreeRecordingsMakeAnEligibleRuleAndExactFile)
{
    // The same sample is recorded each time, so the count rises to 3 while its single context is
    // kept once.
    for (int minute : { 1, 2, 3 })
        m_store.record({ sample(u"teh"_qs, u"the"_qs) }, u"Work"_qs, at(minute));
    const auto entries = m_store.allEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0], (Entry { u"Work"_qs, u"teh"_qs, u"the"_qs, 3, at(1), at(3), { u"a ◀teh▶ b"_qs } }));
    // The last number is the score: 3 confirmations times 3 replacement characters is 9.
    EXPECT_EQ(m_store.eligibleRules(u"Work"_qs),
        (QList<UserLearnedCorrectionReviser::Rule> { { u"teh"_qs, u"the"_qs, 9 } }));
    // Rules belong to a folder, and the empty folder name does not collect those of "Work".
    EXPECT_TRUE(m_store.eligibleRules(QString()).isEmpty());

    // Compared byte for byte: compact JSON with sorted keys, whole seconds in UTC and no final
    // line break. A change of layout fails here even if the data could still be read.
    EXPECT_EQ(readFile(),
        QByteArray(
            R"([{"contexts":["a ◀teh▶ b"],"count":3,"firstSeen":"2025-01-02T03:01:05Z","folderName":"Work",)"
            R"("lastSeen":"2025-01-02T03:03:05Z","replacement":"the","source":"teh"}])"));
    struct stat fileInfo { };
    ASSERT_EQ(::stat(QFile::encodeName(filePath()).constData(), &fileInfo), 0);
    // The mask removes the file type bits. The file is readable and writable by its owner alone,
    // and the directory below has the matching 0700.
    EXPECT_EQ(fileInfo.st_mode & 0777, 0600u);
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(directory()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Each recording posts its own notice, including those that just raise a count.
    EXPECT_EQ(countNotices(), 3);
}

TEST(LearnedCorrectionStoreThresholds, ConfirmationsDependOnReplacementLength)
{
    // Short replacements need more proof. The values fit a score of at least 9 with no fewer than
    // 3 confirmations: two characters need 5, since 4 times 2 is just 8. Length 0 is treated like
    // 1.
    const std::pair<qsizetype, int> cases[] = { { 0, 9 }, { 1, 9 }, { 2, 5 }, { 3, 3 }, { 25, 3 } };
    for (const auto& [length, confirmations] : cases)
        EXPECT_EQ(LearnedCorrectionStore::minimumConfirmations(length), confirmations) << length;
    const Entry long25 { {}, u"x"_qs, QString(25, u'y'), 3, {}, {}, {} };
    // The length counts for at most 20 characters here, so 3 times 20 gives 60 and not 75.
    EXPECT_EQ(LearnedCorrectionStore::score(long25), 60);
    EXPECT_FALSE(LearnedCorrectionStore::isEligible(Entry { {}, u"x"_qs, u"y"_qs, 8, {}, {}, {} }));
    EXPECT_TRUE(LearnedCorrectionStore::isEligible(Entry { {}, u"x"_qs, u"y"_qs, 9, {}, {}, {} }));
    EXPECT_FALSE(LearnedCorrectionStore::isEligible(Entry { {}, u"x"_qs, u"yz"_qs, 4, {}, {}, {} }));
    EXPECT_TRUE(LearnedCorrectionStore::isEligible(Entry { {}, u"x"_qs, u"yz"_qs, 5, {}, {}, {} }));
}

TEST_F(LearnedCorrectionStoreTest, KeepsTheFiveMostRecentContexts)
{
    // The text before the word is the digit k, which makes seven different contexts. The oldest
    // two, 0 and 1, fall out, and the rest stay with the oldest first.
    for (int k = 0; k < 7; ++k)
        m_store.record({ sample(u"teh"_qs, u"the"_qs, QString::number(k)) }, {}, at(k));
    const QStringList contexts = m_store.allEntries().first().contexts;
    EXPECT_EQ(contexts.size(), 5);
    EXPECT_EQ(contexts.first(), u"2◀teh▶ b"_qs);
    EXPECT_EQ(contexts.last(), u"6◀teh▶ b"_qs);
}

TEST_F(LearnedCorrectionStoreTest, CompetingReplacementsYieldNoRule)
{
    // Each replacement alone would qualify with 3 times 3 = 9. Since both start from "A", there is
    // no single answer, and neither becomes a rule.
    for (int k = 0; k < 3; ++k)
        m_store.record({ sample(u"A"_qs, u"BBB"_qs), sample(u"A"_qs, u"CCC"_qs) }, {}, at(k));
    EXPECT_TRUE(m_store.eligibleRules({}).isEmpty());
    EXPECT_TRUE(m_store.activeRuleGroups({}).isEmpty());
}

TEST_F(LearnedCorrectionStoreTest, OverflowEvictsLowestScoreThenLeastRecent)
{
    // Fills the store to exactly 2000 entries. The first 1998 score 5 times 3 = 15, while "old"
    // and "new" both score 1 and differ just in when they were last seen.
    QList<Entry> entries;
    for (int k = 0; k < 1998; ++k)
        entries.append({ {}, u"s"_qs + QString::number(k), u"xyz"_qs, 5, at(0), at(0), {} });
    entries.append({ {}, u"old"_qs, u"a"_qs, 1, at(1), at(1), {} });
    entries.append({ {}, u"new"_qs, u"a"_qs, 1, at(2), at(2), {} });
    ASSERT_TRUE(m_store.replaceAllEntries(entries, false));
    // The new pair scores 1 times 4 = 4 and makes 2001 entries, so one must go. "old" and "new"
    // tie for the lowest score, and "old" was seen earlier.
    m_store.record({ sample(u"pair"_qs, u"bbbb"_qs) }, {}, at(3));
    const auto all = m_store.allEntries();
    EXPECT_EQ(all.size(), 2000);
    const auto has = [&](const QString& source) {
        return std::any_of(all.begin(), all.end(), [&](const Entry& e) { return e.source == source; });
    };
    EXPECT_FALSE(has(u"old"_qs));
    EXPECT_TRUE(has(u"new"_qs));
    EXPECT_TRUE(has(u"pair"_qs));
}

TEST_F(LearnedCorrectionStoreTest, OptionalKeysMayBeAbsent)
{
    // The fixture has already built the store, so this works only because the file is read on
    // first use and not on construction. The folder and the contexts are the keys left out, and
    // they come back empty.
    writeFile(R"([{"count":4,"firstSeen":"2025-01-02T03:01:05Z","lastSeen":"2025-01-02T03:02:05Z",)"
              R"("replacement":"the","source":"teh"}])");
    EXPECT_EQ(
        m_store.allEntries(), (QList<Entry> { { QString(), u"teh"_qs, u"the"_qs, 4, at(1), at(2), {} } }));
}

TEST_F(LearnedCorrectionStoreTest, UnreadableFileIsMovedAsideBeforeTheFirstWrite)
{
    // Valid JSON, but the entry has no count. Unlike the folder or the contexts this key is
    // required, and without it the whole file is treated as unreadable.
    const QByteArray broken = R"([{"firstSeen":"2025-01-02T03:01:05Z","lastSeen":"2025-01-02T03:02:05Z",)"
                              R"("replacement":"the","source":"teh"}])";
    writeFile(broken);
    EXPECT_TRUE(m_store.allEntries().isEmpty());
    EXPECT_EQ(readFile(), broken); // reading alone never touches it

    m_store.record({ sample(u"adn"_qs, u"and"_qs) }, {}, at(1));
    // The end of the name varies, so the test looks for the fixed beginning.
    const QStringList aside
        = QDir(directory()).entryList({ LearnedCorrectionStore::kFileName + u".corrupt-*"_qs }, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile moved(QDir(directory()).filePath(aside.first()));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    // The old bytes must survive unchanged under the new name, so that the first write loses no
    // data.
    EXPECT_EQ(moved.readAll(), broken);
    EXPECT_EQ(m_store.allEntries().size(), 1);
}

TEST_F(LearnedCorrectionStoreTest, ReplaceAllEntriesWritesAndPostsOnlyOnChange)
{
    m_store.record({ sample(u"teh"_qs, u"the"_qs) }, {}, at(1));
    EXPECT_EQ(countNotices(), 1);
    const QList<Entry> current = m_store.allEntries();
    // With the file gone, its absence afterwards proves that the unchanged list was not written
    // again.
    QFile::remove(filePath());
    EXPECT_FALSE(m_store.replaceAllEntries(current, true));
    EXPECT_FALSE(QFile::exists(filePath()));
    EXPECT_EQ(countNotices(), 1);

    QList<Entry> changed = current;
    changed[0].count = 7;
    EXPECT_TRUE(m_store.replaceAllEntries(changed, true));
    EXPECT_EQ(m_notices, 2); // posted at once on the calling (main) thread
    EXPECT_TRUE(QFile::exists(filePath()));
}

TEST_F(LearnedCorrectionStoreTest, DatesAreKeptAsTheWholeSecondsTheFileHolds)
{
    // The file format has no fractions of a second. If memory kept the 678 milliseconds, entries
    // would differ before and after a reload.
    const QDateTime fractional = at(1).addMSecs(678);
    m_store.record({ sample(u"teh"_qs, u"the"_qs) }, {}, fractional);
    ASSERT_EQ(m_store.allEntries().size(), 1);
    EXPECT_EQ(m_store.allEntries()[0].firstSeen, at(1));
    EXPECT_EQ(m_store.allEntries()[0].lastSeen, at(1));

    // Fractions are cut and not rounded: 999 milliseconds past at(2) still give at(2).
    const QList<Entry> replaced { { {}, u"teh"_qs, u"the"_qs, 4, at(1).addMSecs(1), at(2).addMSecs(999), {} } };
    EXPECT_TRUE(m_store.replaceAllEntries(replaced, false));
    const QList<Entry> stored = m_store.allEntries();
    EXPECT_EQ(stored, (QList<Entry> { { {}, u"teh"_qs, u"the"_qs, 4, at(1), at(2), {} } }));
    // Handing back what it gave out changes nothing, and a fresh store reads
    // the same entries from the file.
    EXPECT_FALSE(m_store.replaceAllEntries(stored, false));
    // A second store over the same directory has nothing in memory yet, so its entries come from
    // the file.
    LearnedCorrectionStore reread(directory(), m_center);
    EXPECT_EQ(reread.allEntries(), stored);
}

TEST_F(LearnedCorrectionStoreTest, ReplaceAllEntriesFromWorkerPostsOnMainThread)
{
    const QList<Entry> entries { { {}, u"teh"_qs, u"the"_qs, 3, at(1), at(2), {} } };
    bool changed = false;
    std::thread worker([&] { changed = m_store.replaceAllEntries(entries, true); });
    // Joining first makes it safe to read the flag that the worker set.
    worker.join();
    EXPECT_TRUE(changed);
    // The notice waits in the main thread's queue until events are processed here, and the
    // observer checks the thread it arrives on.
    EXPECT_EQ(countNotices(), 1);
}

TEST_F(LearnedCorrectionStoreTest, MoveFolderMergesIntoExistingPair)
{
    m_store.replaceAllEntries(
        { { u"A"_qs, u"teh"_qs, u"the"_qs, 2, at(5), at(6), { u"1"_qs, u"2"_qs, u"3"_qs } },
            { u"B"_qs, u"teh"_qs, u"the"_qs, 3, at(1), at(4), { u"3"_qs, u"4"_qs, u"5"_qs, u"6"_qs } } },
        false);
    m_store.moveFolder(u"A"_qs, u"B"_qs);
    // Counts add up to 5, with the earlier first date and the later last date. Contexts are those
    // of the target followed by the new ones of the source: 3, 4, 5, 6, 1, 2. That is one more
    // than the five allowed, so the oldest, 3, is dropped.
    EXPECT_EQ(m_store.allEntries(),
        (QList<Entry> { { u"B"_qs, u"teh"_qs, u"the"_qs, 5, at(1), at(6),
            { u"4"_qs, u"5"_qs, u"6"_qs, u"1"_qs, u"2"_qs } } }));
}

TEST_F(LearnedCorrectionStoreTest, NoOpChangesWriteAndPostNothing)
{
    // The store is empty, so none of these calls has anything to change: a move onto itself, a
    // move or removal of a folder without entries, and a recording without samples. The file must
    // not even be created.
    m_store.moveFolder(u"A"_qs, u"A"_qs);
    m_store.moveFolder(u"A"_qs, u"B"_qs);
    m_store.removeAll(u"A"_qs);
    m_store.remove(u"A"_qs, u"x"_qs, u"y"_qs);
    m_store.record({}, u"A"_qs, at(1));
    EXPECT_FALSE(QFile::exists(filePath()));
    EXPECT_EQ(countNotices(), 0);
}

TEST(LearnedCorrectionStoreGroups, OrdersEligibleGroupsFirstThenByTopCount)
{
    // Two sources share "xyz" and form one group. There "b" qualifies with 4 times 3 = 12, while
    // "a" has just 2 confirmations. One qualifying source is enough to put the group ahead of
    // "rst", and within it the higher count comes first.
    const QList<Entry> entries { { {}, u"a"_qs, u"xyz"_qs, 2, {}, {}, {} },
        { {}, u"b"_qs, u"xyz"_qs, 4, {}, {}, {} }, { {}, u"c"_qs, u"uvw"_qs, 3, {}, {}, {} },
        { {}, u"d"_qs, u"rst"_qs, 1, {}, {}, {} } };
    const auto groups = LearnedCorrectionStore::groupedByReplacement(entries);
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].replacement, u"xyz"_qs);
    EXPECT_EQ(groups[0].sources,
        (QList<LearnedCorrectionStore::RuleGroup::Source> { { u"b"_qs, 4, true }, { u"a"_qs, 2, false } }));
    EXPECT_EQ(groups[1].replacement, u"uvw"_qs);
    EXPECT_EQ(groups[2].replacement, u"rst"_qs);
}

} // namespace
} // namespace velmora
