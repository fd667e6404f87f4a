/*
 * Writes session folders and Markdown records to disk, runs the museum store over them, and checks
 * the snapshot, how many sources were read, and the index cache left behind. Some tests drive the
 * core store directly, while the DiziRedizoStoreTest ones mostly wait on the coroutine store,
 * whose operations run one behind another. The reload count belongs to the latest refresh, so it
 * is checked before the next one. A restart is played by building a second store over the same
 * files, and file times are set explicitly where a change or a date has to be noticed.
 */
#include "MuseumStoreTestSupport.h"

#include "VelmoraTrovik/museum/index/MuseumIndexBuild.h"
#include "VelmoraTrovik/museum/store/DiziRedizoStore.h"
#include "VelmoraTrovik/museum/store/MuseumStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include <QCoro/QCoroTask>

#include "VelmoraRecords/document/MarkdownRecord.h"

#include "VelmoraBase/files/FileError.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"

namespace velmora::test {
namespace {

using MuseumStore::DerivedRecordInsights;

class MuseumStoreRefreshTest : public MuseumStoreTest { };

TEST_F(MuseumStoreRefreshTest, RecordsReadAheadOnSeveralThreadsAreTakenInTheirOrder)
{
    // More records than one stretch read ahead, in folders and not, one of
    // them unreadable as UTF-8.
    QStringList paths;
    // Every third record, starting with 0, goes into the folder, which makes 50 inside it and 100
    // outside.
    for (int i = 0; i < 150; ++i) {
        paths.append(writeRecord(QStringLiteral("笔记%1").arg(i),
            QStringLiteral("第%1条笔记讲向量数据库的成本。").arg(i),
            i % 3 == 0 ? QStringLiteral("项目") : QString()));
    }
    // The byte 0xff never occurs in UTF-8, so decoding fails at the first byte.
    writeFile(recordsRoot() + QStringLiteral("/broken.md"), QByteArray("\xff\xfe not text"));
    auto store = newStore();
    const MuseumSnapshot first = refreshed(*store);
    EXPECT_EQ(first.sourceCount, 150);
    EXPECT_EQ(first.skippedCount, 1);
    // The unreadable file counts as read although it gives no source: 150 records and broken.md
    // make 151.
    EXPECT_EQ(store->sourceReloadCount(), 151);
    // The characters on both sides of the number keep the match exact: 第6条 is not found inside
    // 第64条, nor 第4条 inside it.
    for (int i : { 0, 63, 64, 65, 127, 128, 149 })
        EXPECT_TRUE(sourceWithText(first, QStringLiteral("第%1条笔记讲").arg(i))) << i;
    // Each source is the text of its own file.
    for (const MuseumSource& source : first.sources) {
        // Counts alone would not show two results swapped between threads, so each text is looked
        // up in the file its own source names. The file may hold more than the text, hence
        // contains and not equality.
        ASSERT_TRUE(source.fileURL);
        EXPECT_TRUE(QString::fromUtf8(readFile(source.fileURL->toLocalFile())).contains(source.text))
            << source.title.toStdString();
    }

    // Only what changed is read again; the rest comes from the cache.
    writeFile(paths[100], readFile(paths[100]).replace("成本", "费用"));
    // Both words are two characters of three bytes each, so the edit leaves the file size as it
    // was. The explicit time makes the change visible without depending on the clock moving
    // between two writes.
    setModified(paths[100], utc(2026, 3, 5));
    const MuseumSnapshot touched = refreshed(*store);
    // One read is for the edited record, the other for broken.md, which is tried again at each of
    // these refreshes because a failed read is not kept.
    EXPECT_EQ(store->sourceReloadCount(), 2);
    EXPECT_EQ(touched.sourceCount, 150);
    EXPECT_TRUE(sourceWithText(touched, QStringLiteral("第100条笔记讲向量数据库的费用")));
    // A further store over the same folder has to arrive at the same sources in the same order.
    EXPECT_EQ(refreshed(*newStore()).sources, touched.sources);
}

TEST_F(MuseumStoreRefreshTest, UnchangedFilesAreNotReadAgainAndTheCacheRestoresTheIndex)
{
    writeSession(QStringLiteral("我们讨论了向量数据库的成本。向量数据库很贵。"));
    writeSession(QStringLiteral("Kubernetes cluster upgrades and the Kubernetes cluster budget."));
    const QString note = writeRecord(QStringLiteral("周会"), QStringLiteral("向量数据库和模型推理的成本。"));
    writeRecord(
        QStringLiteral("Plan"), QStringLiteral("Kubernetes cluster in the plan."), QStringLiteral("Work"));

    auto store = newStore();
    EXPECT_FALSE(store->usesConfiguredLibrary());
    const MuseumSnapshot first = refreshed(*store);
    EXPECT_EQ(first.sourceCount, 4);
    EXPECT_EQ(first.skippedCount, 0);
    // Two sessions and two records, each read once on the first refresh.
    EXPECT_EQ(store->sourceReloadCount(), 4);
    EXPECT_FALSE(first.rules.keywords.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(rulesPath()));
    ASSERT_TRUE(QFileInfo::exists(cachePath()));
    // The museum folder must not be readable by other users of the machine.
    EXPECT_EQ(QFileInfo(museumFolder()).permissions() & QFileDevice::ReadOther, 0);

    // The refresh has to come before the count below, which would otherwise still show the four
    // reads of the first one.
    EXPECT_EQ(refreshed(*store), first);
    EXPECT_EQ(store->sourceReloadCount(), 0);

    writeFile(note, readFile(note).replace("成本", "费用"));
    setModified(note, utc(2026, 3, 5));
    const MuseumSnapshot touched = refreshed(*store);
    EXPECT_EQ(store->sourceReloadCount(), 1);
    EXPECT_TRUE(sourceWithText(touched, QStringLiteral("模型推理的费用")));

    // A new store shows the saved index at once and reads nothing again.
    auto restarted = newStore();
    // Asked before any refresh, so the snapshot can only come from what the earlier store saved on
    // disk. It also fills the new store's sources, which are compared next.
    const auto restored = restarted->cachedSnapshot();
    ASSERT_TRUE(restored);
    EXPECT_EQ(*restored, touched);
    EXPECT_EQ(restarted->sources(), touched.sources);
    EXPECT_EQ(refreshed(*restarted), touched);
    EXPECT_EQ(restarted->sourceReloadCount(), 0);

    // Its first keyword edits settle the index from the saved search forms
    // as a full build does: a proposal accepted, then renamed.
    {
        auto editing = newStore();
        ASSERT_TRUE(editing->cachedSnapshot());
        // Changes the first keyword, sends the rules through update, and compares the topics with
        // those of a full build over the same sources and rules. A failed ASSERT in here leaves
        // only the lambda, not the test.
        const auto edit = [&](const std::function<void(MuseumKeyword&)>& change) {
            // The rules are fetched anew for each edit, so the rename works on the rules that
            // already hold the accepted keyword.
            MuseumRules rules = *editing->rules();
            ASSERT_FALSE(rules.keywords.isEmpty());
            change(rules.keywords.front());
            const auto edited = editing->update(rules);
            ASSERT_TRUE(edited);
            const auto full = MuseumIndex::build(editing->sources(), *editing->rules(), edited->skippedCount,
                false, true, CancellationToken());
            ASSERT_TRUE(full);
            EXPECT_EQ(edited->topics, full->topics);
            // Two empty lists would also be equal, so this makes sure the comparison had something
            // to compare.
            EXPECT_FALSE(edited->topics.isEmpty());
        };
        edit([](MuseumKeyword& keyword) {
            keyword.enabled = true;
            keyword.pendingReview = false;
        });
        // The new name occurs in the note written above, so the renamed keyword still finds text
        // and the topics do not become empty.
        edit([](MuseumKeyword& keyword) { keyword.name = QStringLiteral("模型推理"); });
    }

    // An edited rules file makes the cache unusable, but keeps it on disk.
    writeFile(rulesPath(), readFile(rulesPath()));
    // The file was written back with the same bytes, so only its modification time differs from
    // before.
    setModified(rulesPath(), utc(2026, 3, 6));
    EXPECT_FALSE(newStore()->cachedSnapshot());
    EXPECT_TRUE(QFileInfo::exists(cachePath()));

    // A truncated cache is removed.
    const QByteArray bytes = readFile(cachePath());
    writeFile(cachePath(), bytes.left(bytes.size() / 2));
    // The removal happens while the store tries to load the cache, so this call has to come before
    // the file is looked for.
    EXPECT_FALSE(newStore()->cachedSnapshot());
    EXPECT_FALSE(QFileInfo::exists(cachePath()));
}

TEST_F(MuseumStoreRefreshTest, NoFoldersGiveNoSources)
{
    // A root that does not exist is not an error: the refresh succeeds, with nothing found and
    // nothing skipped.
    DiziRedizoStoreCore store(setup(home.root() + QStringLiteral("/missing-root")));
    const MuseumSnapshot snapshot = refreshed(store);
    EXPECT_EQ(snapshot.sourceCount, 0);
    EXPECT_EQ(snapshot.skippedCount, 0);
    // The folder list still holds one entry, the empty name, rather than being empty.
    EXPECT_EQ(snapshot.folders, QStringList { QString() });
}

TEST_F(MuseumStoreRefreshTest, SessionScan)
{
    using Manifest = LongSessionTranscriptStore::Manifest;
    // Loads the manifest of a written session, changes it and writes it back through the session
    // store, so that the folder stays a well-formed session apart from the one change under test.
    const auto edit = [&](const QString& directory, const std::function<void(Manifest&)>& change) {
        const LongSessionTranscriptStore store(directory, sessionEnvironment);
        auto manifest = store.load();
        ASSERT_TRUE(manifest);
        change(*manifest);
        ASSERT_TRUE(store.writeManifest(*manifest));
    };

    const QString plain = writeSession(QStringLiteral("plain session text"));
    const QString deleted = writeSession(QStringLiteral("deleted session text"));
    edit(deleted, [](Manifest& m) { m.sharedRecordDeletedAt = utc(2026, 3, 1); });
    const QString running = writeSession(QStringLiteral("running session text"));
    edit(running, [](Manifest& m) { m.terminal = false; });
    const QString pending = writeSession(QStringLiteral("original session text"));
    // While this file is there its text is indexed in place of the installed one, as the two
    // pending cases in the table check.
    writeFile(pending + QStringLiteral("/raw.edited.pending"), "pending edit text");
    // A session of white space alone gives no source and is not counted as skipped either.
    const QString blank = writeSession(QStringLiteral("  \n "));
    const QString damaged = writeSession(QStringLiteral("damaged session text"));
    // A lone brace is not valid JSON, so the manifest cannot be decoded; this is the one folder
    // that counts as skipped.
    writeFile(damaged + QStringLiteral("/manifest.json"), "{");
    const QString derived = writeSession(QStringLiteral("derived session text"));
    const QString emptyDerived = writeSession(QStringLiteral("empty extraction text"));
    const QString untitled = writeSession(QStringLiteral("untitled session text"), QString());

    // A copy of a session under a later name: the first one listed wins.
    const QString copy = base() + QStringLiteral("/ZZZ-copy");
    // The copied manifest carries the same session id as the first folder. Session folders are
    // named by UUID, whose letters end at F, so a name starting with Z sorts behind them.
    QDir().mkpath(copy);
    writeFile(copy + QStringLiteral("/manifest.json"), readFile(plain + QStringLiteral("/manifest.json")));
    writeFile(copy + QStringLiteral("/raw.txt"), "copied session text");

    auto store = newStore();
    // The folder name of a session is also its id, under which derived insights are saved.
    const auto idOf = [](const QString& directory) { return QFileInfo(directory).fileName(); };
    // The digest is taken from the session's own text, so the insights belong to what the refresh
    // will read. They have to be saved before that refresh to reach the snapshot.
    ASSERT_TRUE(store->saveDerivedInsights(idOf(derived),
        DerivedRecordInsights { LongSessionStableSHA256::hexDigest(QStringLiteral("derived session text")),
            utc(2026, 3, 1), QStringLiteral("meeting"), QStringLiteral("overview"),
            { MuseumReadingInsight { QStringLiteral("point"), QStringLiteral("detail"),
                { QStringLiteral("derived") }, std::nullopt, std::nullopt } } }));
    // No overview and no insights still record an extraction that ran and found nothing. The
    // source is then marked as a completed empty extraction and no longer as an unorganized
    // transcript.
    ASSERT_TRUE(store->saveDerivedInsights(idOf(emptyDerived),
        DerivedRecordInsights { LongSessionStableSHA256::hexDigest(QStringLiteral("empty extraction text")),
            utc(2026, 3, 1), QStringLiteral("meeting"), std::nullopt, {} }));

    const MuseumSnapshot snapshot = refreshed(*store);
    // Only the damaged manifest is counted. Sessions left out on purpose, such as the deleted,
    // running, blank and copied ones, do not raise the number.
    EXPECT_EQ(snapshot.skippedCount, 1);
    struct Case {
        const char* name;
        QString text;
        bool present;
    };
    const Case cases[] = {
        { "a finished session", QStringLiteral("plain session text"), true },
        { "the later copy of an id", QStringLiteral("copied session text"), false },
        { "a shared record deleted", QStringLiteral("deleted session text"), false },
        { "not terminal", QStringLiteral("running session text"), false },
        { "the installed text while an edit is pending", QStringLiteral("original session text"), false },
        { "the pending edit", QStringLiteral("pending edit text"), true },
        { "an undecodable manifest", QStringLiteral("damaged session text"), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(sourceWithText(snapshot, c.text) != nullptr, c.present) << c.name;
    // The five are the plain, pending, derived, empty extraction and untitled sessions.
    EXPECT_EQ(snapshot.sourceCount, 5);

    const MuseumSource* plainSource = sourceWithText(snapshot, QStringLiteral("plain session text"));
    ASSERT_TRUE(plainSource);
    EXPECT_EQ(plainSource->id, idOf(plain));
    EXPECT_EQ(plainSource->title, QStringLiteral("Weekly planning"));
    EXPECT_FALSE(plainSource->usesDefaultTitle);
    // This session has text but no saved insights, unlike the two below, for which the flag is
    // false.
    EXPECT_TRUE(plainSource->isUnorganizedRawTranscript);
    EXPECT_EQ(plainSource->sessionDirectory, QUrl::fromLocalFile(plain));

    const MuseumSource* derivedSource = sourceWithText(snapshot, QStringLiteral("derived session text"));
    ASSERT_TRUE(derivedSource);
    ASSERT_EQ(derivedSource->readingInsights.size(), 1);
    EXPECT_EQ(derivedSource->overview, QStringLiteral("overview"));
    EXPECT_FALSE(derivedSource->isUnorganizedRawTranscript);
    const MuseumSource* emptySource = sourceWithText(snapshot, QStringLiteral("empty extraction text"));
    ASSERT_TRUE(emptySource);
    EXPECT_TRUE(emptySource->hasCompletedEmptyExtraction);
    EXPECT_FALSE(emptySource->isUnorganizedRawTranscript);
    const MuseumSource* untitledSource = sourceWithText(snapshot, QStringLiteral("untitled session text"));
    ASSERT_TRUE(untitledSource);
    EXPECT_TRUE(untitledSource->usesDefaultTitle);
    Q_UNUSED(blank);

    // Sessions that gave no source are cached too; the damaged one is not.
    refreshed(*store);
    // The one read is the damaged session, tried again so that a repaired manifest would be
    // noticed.
    EXPECT_EQ(store->sourceReloadCount(), 1);
}

TEST_F(MuseumStoreRefreshTest, RecordScan)
{
    const QString marked = writeRecord(QStringLiteral("Marked"), QStringLiteral("marked record text"));
    const auto write = [&](const QString& relativePath, const QByteArray& bytes) {
        writeFile(recordsRoot() + u'/' + relativePath, bytes);
        return recordsRoot() + u'/' + relativePath;
    };
    // All three folder names are kept out of the index, and their notes are not counted as
    // skipped.
    write(QStringLiteral("短录音/a.md"), "short record text");
    write(QStringLiteral("短錄音/b.md"), "short record text");
    write(QStringLiteral("Short Records/c.md"), "short record text");
    write(QStringLiteral(".RecentlyDeleted/d.md"), "deleted record text");
    // The extension is matched without regard to case, so this note is indexed under its folder,
    // while the .txt file beside it is ignored.
    write(QStringLiteral("Notes/upper.MD"), "upper case extension text");
    write(QStringLiteral("Notes/plain.txt"), "not a record text");
    const QString bare = write(QStringLiteral("bare.md"), "bare note text");
    // The note has no header to give a date, so its modification time becomes the date of the
    // source, checked below.
    setModified(bare, utc(2026, 2, 1, 8));
    // The text looked for stands under a section heading. This note is not taken for a manual one,
    // while the bare note without headings is.
    write(QStringLiteral("transcript.md"), "# Title\n\n## 原文\n\ntranscript record text");
    QFile big(recordsRoot() + QStringLiteral("/big.md"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Resizing gives the length without building 20 million bytes in memory. This is the only file
    // the scan counts as skipped.
    ASSERT_TRUE(big.resize(20'000'001));
    big.close();

    auto store = newStore();
    const MuseumSnapshot snapshot = refreshed(*store);
    EXPECT_EQ(snapshot.skippedCount, 1);
    EXPECT_FALSE(sourceWithText(snapshot, QStringLiteral("short record text")));
    EXPECT_FALSE(sourceWithText(snapshot, QStringLiteral("deleted record text")));
    EXPECT_FALSE(sourceWithText(snapshot, QStringLiteral("not a record text")));
    ASSERT_TRUE(sourceWithText(snapshot, QStringLiteral("upper case extension text")));
    EXPECT_EQ(sourceWithText(snapshot, QStringLiteral("upper case extension text"))->folder,
        QStringLiteral("Notes"));

    const MuseumSource* markedSource = sourceWithText(snapshot, QStringLiteral("marked record text"));
    ASSERT_TRUE(markedSource);
    // The id of a record made by writeRecord is a UUID in upper case, unlike that of the bare note
    // below, which gets one starting with file:.
    EXPECT_EQ(UuidText::parse(markedSource->id).has_value(), true);
    EXPECT_EQ(markedSource->id, markedSource->id.toUpper());
    EXPECT_EQ(markedSource->fileURL, QUrl::fromLocalFile(marked));
    EXPECT_EQ(markedSource->title, QStringLiteral("Marked"));
    EXPECT_TRUE(markedSource->isManualNote);

    const MuseumSource* bareSource = sourceWithText(snapshot, QStringLiteral("bare note text"));
    ASSERT_TRUE(bareSource);
    EXPECT_TRUE(bareSource->id.startsWith(QStringLiteral("file:")));
    // That is 134 characters: the five of the prefix, then two parts of 64 with one character
    // between them.
    EXPECT_EQ(bareSource->id.size(), 5 + 64 + 1 + 64);
    EXPECT_EQ(bareSource->date, utc(2026, 2, 1, 8));
    EXPECT_EQ(bareSource->title, QStringLiteral("bare"));
    EXPECT_TRUE(bareSource->isManualNote);
    const MuseumSource* transcript = sourceWithText(snapshot, QStringLiteral("transcript record text"));
    ASSERT_TRUE(transcript);
    EXPECT_FALSE(transcript->isManualNote);

    // Ids stay when the store reads the files again from scratch.
    auto again = newStore();
    // The cache goes before the new store is first used, so its refresh cannot restore the ids and
    // has to work them out from the files again.
    QFile::remove(cachePath());
    const MuseumSnapshot second = refreshed(*again);
    EXPECT_EQ(second.sources.size(), snapshot.sources.size());
    // A failed size check does not end the test, so the shorter length bounds the loop and keeps
    // both indexes in range.
    for (qsizetype i = 0; i < std::min(second.sources.size(), snapshot.sources.size()); ++i)
        EXPECT_EQ(second.sources[i].id, snapshot.sources[i].id);
}

TEST_F(MuseumStoreRefreshTest, ARecordReplacesItsSessionAndABlankOneHidesIt)
{
    const QString kept = writeSession(QStringLiteral("session text of the kept one"));
    const QString hidden = writeSession(QStringLiteral("session text of the hidden one"));
    // Writes a record that carries the session's id both in its content and as its file name,
    // which is how the two are matched. The folder name must be a valid UUID, since the parsed
    // value is used unchecked.
    const auto recordOf = [&](const QString& directory, const QString& text) {
        const QUuid id = *UuidText::parse(QFileInfo(directory).fileName());
        const MarkdownRecord record(
            id, QStringLiteral("From record"), text, utc(2026, 3, 1), utc(2026, 3, 1), false, std::nullopt);
        writeFile(recordsRoot() + u'/' + QFileInfo(directory).fileName() + QStringLiteral(".md"),
            record.serialized().toUtf8());
    };
    recordOf(kept, QStringLiteral("record text of the kept one"));
    // The record has only white space for text. It still takes the place of its session, so
    // neither of them gives a source and the count is 1, not 2.
    recordOf(hidden, QStringLiteral(" \n "));

    auto store = newStore();
    const MuseumSnapshot snapshot = refreshed(*store);
    EXPECT_EQ(snapshot.sourceCount, 1);
    const MuseumSource* source = sourceWithText(snapshot, QStringLiteral("record text of the kept one"));
    ASSERT_TRUE(source);
    // The source takes its text from the record but keeps the link to the session folder.
    EXPECT_EQ(source->sessionDirectory, QUrl::fromLocalFile(kept));
    // Both session texts begin with these words, so one search covers the replaced session and the
    // hidden one.
    EXPECT_FALSE(sourceWithText(snapshot, QStringLiteral("session text")));
}

} // namespace
} // namespace velmora::test

namespace velmora::test {
namespace {

class DiziRedizoStoreTest : public MuseumStoreTest { };

TEST_F(DiziRedizoStoreTest, OperationsRunOnTheStoresExecutor)
{
    writeRecord(QStringLiteral("周会"), QStringLiteral("向量数据库的成本。向量数据库的延迟。"));
    DiziRedizoStore store(setup());
    // The test thread waits here until the operation has finished, so each check sees the state
    // left by the step before it.
    const auto first = QCoro::waitFor(store.refresh());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sourceCount, 1);
    EXPECT_EQ(QCoro::waitFor(store.sourceReloadCount()), 1);
    ASSERT_TRUE(QCoro::waitFor(store.refresh()));
    EXPECT_EQ(QCoro::waitFor(store.sourceReloadCount()), 0);

    // Releasing the source cache must not lose the index: the snapshot asked for next equals the
    // one from the first refresh.
    QCoro::waitFor(store.releaseSourceCache());
    const auto restored = QCoro::waitFor(store.cachedSnapshot());
    ASSERT_TRUE(restored);
    EXPECT_EQ(*restored, *first);

    MuseumRules rules = first->rules;
    // Rules with this version number are refused, so the update fails instead of returning a
    // snapshot.
    rules.version = 2;
    EXPECT_FALSE(QCoro::waitFor(store.update(rules)));
    // No session named A was written; insights can be saved without one, and they show up in the
    // map below.
    ASSERT_TRUE(QCoro::waitFor(store.saveDerivedInsights(QStringLiteral("A"),
        MuseumStore::DerivedRecordInsights {
            QString(64, u'0'), utc(2026, 3, 1), QStringLiteral("meeting"), {}, {} })));
    EXPECT_EQ(QCoro::waitFor(store.snapshotDerivedInsightsMap()).size(), 1u);
    EXPECT_EQ(store.rulesPath(), rulesPath());
}

TEST_F(DiziRedizoStoreTest, ARebuildAnswersBeforeTheIndexCacheIsWrittenAndTheCacheFollows)
{
    writeRecord(QStringLiteral("周会"), QStringLiteral("向量数据库的成本。向量数据库的延迟。"));
    {
        auto core = newStore();
        // The core is called directly here. The refreshed helper used elsewhere leaves the cache
        // file written, which would hide the state between the rebuild and the write.
        const auto first = core->refresh(CancellationToken());
        ASSERT_TRUE(first);
        EXPECT_TRUE(core->indexCacheOutdated());
        EXPECT_FALSE(QFileInfo::exists(cachePath()));
        // The core leaves the write to its caller: refresh only marks the cache as outdated, and
        // this call writes the file and clears the mark.
        EXPECT_TRUE(core->writeOutdatedIndexCache());
        EXPECT_FALSE(core->indexCacheOutdated());
        const auto restored = newStore()->cachedSnapshot();
        ASSERT_TRUE(restored);
        EXPECT_EQ(*restored, *first);
        // Nothing changed: no rebuild, nothing to write.
        ASSERT_TRUE(core->refresh(CancellationToken()));
        EXPECT_FALSE(core->indexCacheOutdated());
    }
    // With the old file gone, the cache found at the end can only be the one written by the store
    // below, and both records have to be read again.
    QFile::remove(cachePath());
    writeRecord(QStringLiteral("周报"), QStringLiteral("向量数据库的延迟又降了。"));
    DiziRedizoStore store(setup());
    const auto second = QCoro::waitFor(store.refresh());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->sourceCount, 2);
    // The write was queued behind the refresh: whatever runs next sees it.
    EXPECT_EQ(QCoro::waitFor(store.sourceReloadCount()), 2);
    // This store reads the file directly and does not go through the queue of the other one. The
    // wait on the reload count above is what makes sure that the write is done.
    const auto restarted = newStore()->cachedSnapshot();
    ASSERT_TRUE(restarted);
    EXPECT_EQ(*restarted, *second);
}

TEST_F(DiziRedizoStoreTest, AnEditAnswersBeforeTheIndexCacheIsWrittenAndTheCacheFollows)
{
    writeRecord(QStringLiteral("周会"), QStringLiteral("向量数据库的成本。向量数据库的延迟。"));
    MuseumRules rules = MuseumRules::forMissingFile();
    // With discovery off, the only topics are those of keywords the test sets itself, which keeps
    // the counts below exact.
    rules.discoversKeywords = false;
    rules.extractionRevision = 5;
    // The rules file has to be in place before the store's first refresh, or that refresh would
    // start from the rules for a missing file.
    writeFile(rulesPath(), *MuseumRulesFile::encode(rules));
    MuseumKeyword db;
    db.id = QStringLiteral("db");
    db.name = QStringLiteral("向量数据库");
    {
        DiziRedizoStore store(setup());
        ASSERT_TRUE(QCoro::waitFor(store.refresh()));
        rules.keywords = { db };
        const auto edited = QCoro::waitFor(store.update(rules));
        ASSERT_TRUE(edited);
        // The write was queued behind the edit: whatever runs next sees it.
        EXPECT_EQ(QCoro::waitFor(store.sourceReloadCount()), 1);
        const auto restarted = newStore()->cachedSnapshot();
        ASSERT_TRUE(restarted);
        EXPECT_EQ(*restarted, *edited);

        // Edits queued one behind another; the cache of the last is written,
        // by the time the store ends at the latest.
        db.name = QStringLiteral("数据库");
        rules.keywords = { db };
        // Neither task is waited for before the next is started, so the second edit is handed over
        // while the first may still be running.
        auto first = store.update(rules);
        db.aliases = { QStringLiteral("成本") };
        rules.keywords = { db };
        auto second = store.update(rules);
        // A task cannot be copied, so it is moved into the wait. The results are taken in the
        // order the edits were made.
        ASSERT_TRUE(QCoro::waitFor(std::move(first)));
        const auto last = QCoro::waitFor(std::move(second));
        ASSERT_TRUE(last);
        ASSERT_EQ(last->topics.size(), 1);
        // The note holds 数据库 twice and the alias 成本 once, and matches of name and alias add up to
        // 3 under the one topic.
        EXPECT_EQ(last->topics[0].occurrenceCount(), 3);
        // The rules are taken from the answer, since those are what the cache has to hold. The
        // store ends with this block, so its last write is done before the file is read.
        rules = last->rules;
    }
    const auto restarted = newStore()->cachedSnapshot();
    ASSERT_TRUE(restarted);
    EXPECT_EQ(restarted->rules, rules);
}

} // namespace
} // namespace velmora::test

namespace velmora::test {
namespace {

class MuseumStoreStampsTest : public MuseumStoreTest { };

TEST_F(MuseumStoreStampsTest, SessionStampsAndTheArchivedRecord)
{
    const QString folder = home.root() + QStringLiteral("/empty-session");
    QDir().mkpath(folder);
    const auto stamps = DiziRedizoStoreCore::sessionStamps(folder, std::nullopt);
    // Files that are not there still get a default stamp, so the list has six entries even for an
    // empty folder and positions can be compared between refreshes.
    EXPECT_EQ(stamps, QList<MuseumStore::Stamp>(6));
    const QString record = home.root() + QStringLiteral("/record.md");
    writeFile(record, "x");
    // The linked record adds a seventh stamp at the end; its size of 1 is the single byte written
    // above.
    const auto linked = DiziRedizoStoreCore::sessionStamps(folder, record);
    ASSERT_EQ(linked.size(), 7);
    EXPECT_EQ(linked.back().size, 1);
    EXPECT_TRUE(linked.back().identity.has_value());

    struct Case {
        const char* name;
        QByteArray json;
        std::optional<QString> expected;
    };
    // Only a JSON object with a string under filePath gives a path. It is returned as written,
    // without a check that the record exists; any other content gives no value, like the missing
    // file tested last.
    const Case cases[] = {
        { "a path", R"({"filePath":"/records/a.md"})", QStringLiteral("/records/a.md") },
        { "a number", R"({"filePath":3})", std::nullopt },
        { "an array", R"(["/records/a.md"])", std::nullopt },
        { "no JSON", "{", std::nullopt },
    };
    for (const Case& c : cases) {
        writeFile(folder + QStringLiteral("/record-archive.json"), c.json);
        EXPECT_EQ(DiziRedizoStoreCore::archivedRecordPath(folder), c.expected) << c.name;
    }
    QFile::remove(folder + QStringLiteral("/record-archive.json"));
    EXPECT_EQ(DiziRedizoStoreCore::archivedRecordPath(folder), std::nullopt);
}

TEST_F(MuseumStoreStampsTest, ARecordsRootWrittenUncleanFindsItsIndexCache)
{
    writeSession(QStringLiteral("Kubernetes cluster upgrades and the Kubernetes cluster budget."));
    writeRecord(QStringLiteral("Plan"), QStringLiteral("Kubernetes cluster in the plan."));
    struct Case {
        const char* name;
        QString root;
        bool configured;
    };
    const Case cases[] = {
        { "configured, trailing slash", recordsRoot() + u'/', true },
        { "configured, doubled slash and a dot", home.root() + QStringLiteral("//./Records"), true },
        { "configured, as it is", recordsRoot(), true },
        { "short recordings, trailing slash", recordsRoot() + u'/', false },
    };
    for (const Case& c : cases) {
        // Each spelling starts without a cache, so a file left by the round before cannot make it
        // pass.
        QFile::remove(cachePath());
        DiziRedizoStoreSetup written = setup(c.root);
        if (c.configured) {
            written.shortRoot.reset();
            // The lambda refers to the case of this round, so both stores that use it have to end
            // within the same round, as they do.
            written.configuredRecordsRoot = [&]() -> Result<QString> { return c.root; };
        }
        DiziRedizoStoreCore first(written);
        const MuseumSnapshot refreshedOnce = refreshed(first);
        EXPECT_GT(refreshedOnce.sourceCount, 0) << c.name;
        ASSERT_TRUE(QFileInfo::exists(cachePath())) << c.name;
        // A new store, as at the next start, shows the saved index and
        // reads nothing again.
        DiziRedizoStoreCore restarted(written);
        // The second store gets the root in the same unclean spelling. If the saved and the
        // current form of the path were compared differently, the cache would be turned down here.
        const auto restored = restarted.cachedSnapshot();
        ASSERT_TRUE(restored) << c.name;
        EXPECT_EQ(*restored, refreshedOnce) << c.name;
        refreshed(restarted);
        EXPECT_EQ(restarted.sourceReloadCount(), 0) << c.name;
    }
}

TEST_F(MuseumStoreStampsTest, AnotherRecordsRootReadsTheSessionsAgain)
{
    writeSession(QStringLiteral("first session text"));
    writeSession(QStringLiteral("second session text"));
    QString configuredRoot = recordsRoot();
    DiziRedizoStoreSetup configured = setup();
    configured.shortRoot.reset();
    // The variable is captured by reference, so assigning to it later moves the root of a store
    // that is already built.
    configured.configuredRecordsRoot = [&]() -> Result<QString> { return configuredRoot; };
    DiziRedizoStoreCore store(configured);
    EXPECT_TRUE(store.usesConfiguredLibrary());
    refreshed(store);
    EXPECT_EQ(store.sourceReloadCount(), 2);
    refreshed(store);
    EXPECT_EQ(store.sourceReloadCount(), 0);
    configuredRoot = home.root() + QStringLiteral("/OtherRecords");
    refreshed(store);
    // The session files did not change, yet both are read again: what was kept for a session holds
    // only for the records root it was read with.
    EXPECT_EQ(store.sourceReloadCount(), 2);

    // A root that cannot be resolved fails the refresh.
    configured.configuredRecordsRoot = []() -> Result<QString> {
        // An error from the resolver is passed on as a failed refresh, unlike a root that resolves
        // but does not exist, which gives an empty snapshot.
        return std::unexpected(Error(FileError::make(FileErrorCode::NSFileReadNoSuchFileError)));
    };
    DiziRedizoStoreCore unresolved(configured);
    EXPECT_FALSE(unresolved.refresh(CancellationToken()));

    // Cancelled before the first session folder.
    CancellationToken cancelled;
    // The token is cancelled before the refresh starts, so the result is an error marked as a
    // cancellation, which callers can tell from a real failure.
    cancelled.cancel();
    const auto stopped = newStore()->refresh(cancelled);
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().isCancelled());
}

} // namespace
} // namespace velmora::test
