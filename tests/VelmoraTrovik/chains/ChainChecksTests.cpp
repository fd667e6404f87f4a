/*
 * Runs the coordinator's history check, its library search and its screening of short dictations
 * against a scripted model, then reads back the prompts, progress, results and saved archive. A
 * test queues the model's answers in the order the calls will come, starts a run and waits for its
 * key to go idle before reading the outcome. `shortEntries`, `onLibrarySearch` and a prepared
 * archive file must be in place before the coordinator is built, so tests set them first or call
 * `reset()`. The answer queue is shared by the runs of one test, so a leftover or absent answer
 * changes what the next call gets.
 */
#include "ChainCoordinatorFixture.h"

#include <QThread>

#include <mutex>

namespace velmora {
namespace {

using namespace chaintest;
using Key = MuseumL10n::Key;

// `day` is an offset from 1 May, so 0 is 1 May itself and 2 is 3 May. Every point also serves as
// its own quote, so no insight goes without evidence.
MuseumSource record(const QString& id, int day, const QStringList& points)
{
    MuseumSource source;
    source.id = id;
    source.title = QStringLiteral("记录 ") + id;
    source.date = may(1).addDays(day);
    source.folder = QStringLiteral("工作");
    for (const QString& point : points) {
        MuseumReadingInsight insight;
        insight.point = point;
        insight.quotes = { point };
        source.readingInsights.append(insight);
    }
    return source;
}

// Adds a progress log and a keyword list to the shared fixture. The keyword has the same id and
// name as the default `topic()`.
class ChainChecksTest : public ChainCoordinatorTest {
protected:
    QList<MuseumMessage> progress;
    // The coordinator is both sender and context object, so the connection ends with it: after
    // `reset()` this must be called again. Runs under other keys emit the same signal, hence the
    // lookup by `key`.
    void recordProgress(const QString& key)
    {
        QObject::connect(
            &coordinator(), &MuseumThinkingChainCoordinator::runningChanged, &coordinator(), [this, key] {
                // A finished run has no entry, so its last signal adds nothing. Repeats of the
                // latest message are dropped, which makes the log a list of distinct steps
                // whatever the number of signals.
                const auto found = coordinator().running().find(key);
                if (found != coordinator().running().end()
                    && (progress.isEmpty() || progress.back() != found->second))
                    progress.append(found->second);
            });
    }
    QList<MuseumKeyword> keywords() const
    {
        MuseumKeyword keyword;
        keyword.id = QStringLiteral("k1");
        keyword.name = QStringLiteral("缓存");
        return { keyword };
    }
};

// Four runs under one key, each building on the state left by the one before: nothing to compare,
// three batches, a repeat after a dismissal, then a failure.
TEST_F(ChainChecksTest, HistoryComparesOtherRecordsBatchByBatch)
{
    const MuseumSource own = record(QStringLiteral("own"), 0, { QStringLiteral("缓存要分层") });
    const MuseumReadingInsight seed = own.readingInsights.front();
    const QString key = MuseumThinkingChainCoordinator::historyKey(seed, own);

    // Only the seed's own record: nothing to compare, no call.
    coordinator().runHistory(seed, own, { own }, keywords(), *settings, notLive());
    ASSERT_TRUE(waitIdle(key));
    EXPECT_TRUE(model->requests.isEmpty());
    // A check without a single call still stores a result, so "compared with nothing" can be told
    // from "never run".
    ASSERT_TRUE(coordinator().histories().contains(key));
    EXPECT_EQ(coordinator().histories().at(key).comparedCount, 0);
    EXPECT_TRUE(coordinator().histories().at(key).findings.isEmpty());

    // 36 related viewpoints of other records fill three batches.
    QList<MuseumSource> sources { own };
    // Each text names the keyword 缓存, which makes it related, and is 206 or 207 characters long:
    // five fixed ones, one or two digits and 200 of filler.
    for (int n = 0; n < 36; ++n)
        sources.append(record(QStringLiteral("o%1").arg(n), n + 1,
            { QStringLiteral("缓存第%1条：").arg(n) + QString(200, u'想') }));
    recordProgress(key);
    // One answer per batch. A null `findings` counts as none. M20 is in the second batch, so the
    // second answer's finding is kept, while the third names an id that its own batch did not hold
    // and is dropped.
    model->answers = { QStringLiteral(R"({"findings":null})"),
        QStringLiteral(
            R"({"findings":[{"id":"M20","type":"changed","note":"NOW 认为要分层，M20 认为不必"}]})"),
        QStringLiteral(R"({"findings":[{"id":"M20","type":"changed","note":"不在这一批"}]})") };
    coordinator().runHistory(seed, own, sources, keywords(), *settings, notLive());
    ASSERT_TRUE(waitIdle(key));
    EXPECT_EQ(model->modeIDs(), QStringList(3, QStringLiteral("museum_chain_history_v2")));
    // The earlier run made no call, so request 0 is the first batch here. The labels of the
    // compared viewpoints begin at M2.
    EXPECT_TRUE(model->requests[0].input.startsWith(u"[NOW]\n缓存要分层\n[HISTORY]\n[M2] "));
    // Progress counts finished batches before each call: 0 of 3, 1 of 3 and 2 of 3 give 0%, 33%
    // and 67%. There is no 100% step, because the entry is gone once the run ends.
    EXPECT_EQ(progress,
        (QList<MuseumMessage> { { Key::chainStagePreparing, {} }, { Key::chainStageHistory, { "0%" } },
            { Key::chainStageHistory, { "33%" } }, { Key::chainStageHistory, { "67%" } } }));
    const MuseumHistoryConflictResult result = coordinator().histories().at(key);
    EXPECT_EQ(result.comparedCount, 36);
    ASSERT_EQ(result.findings.size(), 1);
    // Prompt labels mean nothing to a reader, so the stored note has NOW replaced by 当前观点 and M20
    // by 历史观点.
    EXPECT_EQ(result.findings[0].note, u"当前观点认为要分层，历史观点认为不必");
    EXPECT_EQ(result.seedPoint, u"缓存要分层");

    // Dismissals are kept by key across a new check.
    coordinator().dismiss(MuseumThinkingChainCoordinator::seedKey(seed, own), result.findings[0]);
    // The same record comes back with another type and another note. The dismissal must still
    // match, so neither of the two may take part in its key.
    model->answers = { QStringLiteral(R"({"findings":[]})"),
        QStringLiteral(R"({"findings":[{"id":"M20","type":"conflict","note":"又一次"}]})"),
        QStringLiteral(R"({"findings":[]})") };
    coordinator().runHistory(seed, own, sources, keywords(), *settings, notLive());
    ASSERT_TRUE(waitIdle(key));
    const MuseumHistoryFinding again = coordinator().histories().at(key).findings.front();
    EXPECT_TRUE(coordinator().dismissed().contains(MuseumThinkingChainCoordinator::dismissalKey(
        MuseumThinkingChainCoordinator::seedKey(seed, own), again)));

    // A failure has no step, and keeps the earlier result.
    model->answers = { QStringLiteral(R"({"results":[]})") };
    coordinator().runHistory(seed, own, sources, keywords(), *settings, notLive());
    ASSERT_TRUE(waitIdle(key));
    EXPECT_EQ(coordinator().lastErrors().at(key), u"invalidResponse");
    EXPECT_EQ(coordinator().histories().at(key).findings.front(), again);
}

TEST_F(ChainChecksTest, TraceAndCompareSearchTheLibraryOnAWorkerAfterTheClick)
{
    std::mutex lock;
    QList<QThread*> searchedOn;
    // Set before the first `coordinator()` call, because the callback is copied into the
    // coordinator when it is built. The callback runs on a worker while the test thread reads the
    // list, so both sides take the lock.
    onLibrarySearch = [&] {
        const std::lock_guard guard(lock);
        searchedOn.append(QThread::currentThread());
    };
    const MuseumSource own = record(QStringLiteral("own"), 0, { QStringLiteral("缓存要分层") });
    const MuseumReadingInsight seed = own.readingInsights.front();
    const QList<MuseumSource> sources { own,
        record(QStringLiteral("o1"), 1, { QStringLiteral("缓存不必分层") }),
        record(QStringLiteral("o2"), 2, { QStringLiteral("无关的话") }) };
    const QString history = MuseumThinkingChainCoordinator::historyKey(seed, own);
    const QString chain = MuseumThinkingChainCoordinator::seedKey(seed, own);
    // Returns a copy made under the lock, so the checks never look at a list that is being
    // appended to.
    const auto searches = [&] {
        const std::lock_guard guard(lock);
        return searchedOn;
    };

    // The click returns with the sheet preparing and the library not yet searched.
    model->answers = { QStringLiteral(R"({"findings":null})") };
    coordinator().runHistory(seed, own, sources, keywords(), *settings, notLive());
    // The stage is set before `runHistory` returns, which lets the sheet open at once. The search
    // count must still be 0 here, so the search may not begin inside the call.
    EXPECT_EQ(coordinator().running().at(history), (MuseumMessage { Key::chainStagePreparing, {} }));
    EXPECT_TRUE(searches().isEmpty());
    ASSERT_TRUE(waitIdle(history));
    ASSERT_EQ(searches().size(), 1);
    EXPECT_NE(searches()[0], QThread::currentThread());
    // Of the two other records only o1 mentions 缓存. o2 is unrelated and is not counted, so a
    // single batch and a single answer suffice.
    EXPECT_EQ(coordinator().histories().at(history).comparedCount, 1);
    EXPECT_TRUE(model->requests[0].input.contains(u"缓存不必分层"));

    // The history run used up the only answer, so a model call made here gets an empty response.
    // That does not matter: only the stage and the thread of the search are checked.
    coordinator().runSeedChain(seed, own, sources, keywords(), std::nullopt, *settings, notLive());
    EXPECT_EQ(coordinator().running().at(chain), (MuseumMessage { Key::chainStagePreparing, {} }));
    EXPECT_EQ(searches().size(), 1);
    ASSERT_TRUE(waitIdle(chain));
    ASSERT_EQ(searches().size(), 2);
    EXPECT_NE(searches()[1], QThread::currentThread());
}

// `count` entries of `length` characters about caching.
QList<MuseumShortEntry> entries(int count, int length)
{
    QList<MuseumShortEntry> list;
    for (int n = 0; n < count; ++n) {
        // The fixed text is nine characters with the number padded to two digits, so a `length` of
        // 100 gets 91 of filler. Padding keeps entries equally long up to number 99, and a
        // `length` below nine leaves the text at nine.
        QString text = QStringLiteral("我觉得缓存第%1条").arg(n, 2, 10, QLatin1Char('0'));
        text += QString(length - text.size(), u'想');
        // Entries are a minute apart, so a higher number is a newer entry.
        list.append({ QStringLiteral("short:%1").arg(n), may(1).addSecs(n * 60), text, {} });
    }
    return list;
}

// Reads the batch sizes off the prompts, by counting the labelled entries in each screening
// request.
TEST_F(ChainChecksTest, ScreeningBatchesCachesAndSkipsFailedBatches)
{
    struct Case {
        const char* name;
        int count;
        int length;
        QList<int> batchSizes;
    };
    // Two limits are at work. Ten entries of 400 characters fit in one batch, so the twenty of
    // 100, half that text in all, can only be split by number, at fifteen. Eleven entries are
    // below that number, so there it is their size that splits them.
    const Case cases[] = {
        { "twenty of 100 characters", 20, 100, { 15, 5 } },
        { "eleven costing 372", 11, 400, { 10, 1 } },
    };
    for (const Case& c : cases) {
        // The new entries reach the coordinator only through the rebuild. Both cases share the key
        // and the ids from short:0 up, so the archive is removed as well, or the first case would
        // carry over into the second.
        shortEntries = entries(c.count, c.length);
        reset();
        QFile::remove(archivePath());
        model->requests.clear();
        model->answers.clear();
        // The screening answers come first and the nodes answer last. One batch more or fewer
        // would hand the nodes answer to the wrong call.
        for (qsizetype i = 0; i < c.batchSizes.size(); ++i)
            model->answers.push_back(QStringLiteral(R"({"items":[]})"));
        model->answers.push_back(QStringLiteral(R"({"nodes":[]})"));
        coordinator().runTopicChain(topic(), cards({ "先查缓存命中率" }), std::nullopt, *settings, notLive());
        ASSERT_TRUE(waitIdle(QStringLiteral("topic:k1"))) << c.name;
        QList<int> sizes;
        for (const ScriptedModel::Request& request : model->requests) {
            if (request.modeID == u"museum_chain_short_v1")
                sizes.append(int(request.input.count(u"\n[S")));
        }
        EXPECT_EQ(sizes, c.batchSizes) << c.name;
    }
}

// Twenty entries of 100 characters make two batches, so each case scripts two screening answers
// before the nodes answer.
TEST_F(ChainChecksTest, AScreeningWhoseEveryBatchFailedLeavesShortDictationsOffered)
{
    const QString key = QStringLiteral("topic:k1");
    struct Case {
        const char* name;
        QList<Result<QString>> screeningAnswers;
        bool includesShort;
    };
    // What counts is whether some batch was answered, not whether an entry was kept: the empty
    // `items` of the second case still marks the chain as including short dictations.
    const Case cases[] = {
        { "both batches fail",
            { Result<QString>(std::unexpected(Error(StructureError::http(502)))),
                QStringLiteral(R"({"items":[{"id":"S1",)") },
            false },
        { "one batch of two answers",
            { Result<QString>(std::unexpected(Error(StructureError::http(502)))),
                QStringLiteral(R"({"items":[]})") },
            true },
    };
    for (const Case& c : cases) {
        shortEntries = entries(20, 100);
        reset();
        QFile::remove(archivePath());
        model->requests.clear();
        model->answers.clear();
        for (const Result<QString>& answer : c.screeningAnswers)
            model->answers.push_back(answer);
        model->answers.push_back(QStringLiteral(R"({"nodes":[]})"));
        coordinator().runTopicChain(topic(), cards({ "先查缓存命中率" }), std::nullopt, *settings, notLive());
        ASSERT_TRUE(waitIdle(key)) << c.name;
        ASSERT_TRUE(coordinator().chains().contains(key)) << c.name;
        EXPECT_EQ(coordinator().chains().at(key).includesShortRecordings, c.includesShort) << c.name;
        EXPECT_EQ(coordinator().canFoldShortRecordings(key, false), !c.includesShort) << c.name;
        // The chain itself was made, so no failure message; the detail says
        // why no short dictation is in it, and survives a restart.
        EXPECT_FALSE(coordinator().failures().contains(key)) << c.name;
        const bool noted = coordinator().lastErrors().contains(key);
        EXPECT_EQ(noted, !c.includesShort) << c.name;
        if (noted) {
            EXPECT_TRUE(
                coordinator().lastErrors().at(key).startsWith(u"short: every screening batch failed: "))
                << coordinator().lastErrors().at(key).toStdString();
        }
        // The new coordinator knows only what the archive holds, so these two checks show that the
        // detail and the offer were saved with the chain.
        reset();
        EXPECT_EQ(coordinator().lastErrors().contains(key), !c.includesShort) << c.name;
        EXPECT_EQ(coordinator().canFoldShortRecordings(key, false), !c.includesShort) << c.name;
    }
}

// Follows four entries through repeated runs. An entry is asked about until it has a verdict from
// the current prompt version, and the number of labels in each request shows which are still open.
TEST_F(ChainChecksTest, ScreeningVerdictsAreCachedByPromptVersion)
{
    shortEntries = entries(4, 40);
    MuseumThinkingChainArchive archive;
    // An old-version verdict does not count; a current one does.
    archive.shortScreening.emplace(QStringLiteral("short:0"),
        MuseumThinkingChainArchive::ShortScreen {
            QStringLiteral("旧的"), QStringLiteral("museum-short-v0") });
    archive.shortScreening.emplace(QStringLiteral("short:1"),
        MuseumThinkingChainArchive::ShortScreen {
            QStringLiteral("已缓存的观点"), QStringLiteral("museum-short-v1") });
    // Written before the first `coordinator()` call, so that the run starts with these verdicts
    // loaded.
    ASSERT_TRUE(archive.save(archivePath()));
    const QString key = QStringLiteral("topic:k1");

    // Pending, newest first: short:3, short:2, short:0. The answer keeps S1
    // without a point and says nothing of S3.
    model->answers
        = { QStringLiteral(
                R"({"items":[{"id":"S1","keep":true},{"id":"S2","keep":true,"point":"第二条的观点"}]})"),
              QStringLiteral(R"({"nodes":[]})") };
    coordinator().runTopicChain(topic(), cards({ "先查缓存命中率" }), std::nullopt, *settings, notLive());
    ASSERT_TRUE(waitIdle(key));
    ASSERT_EQ(model->requests.size(), 2);
    EXPECT_EQ(model->requests[0].input.count(u"\n[S"), 3);
    // S1 is short:3 and S2 is short:2. Keeping S1 without a point yields no material, yet it is a
    // verdict, so short:3 is not asked about again. short:0, as S3, got no verdict and stays open.
    const MuseumThinkingChainResult chain = coordinator().chains().at(key);
    QStringList texts;
    for (const MuseumChainMaterial& material : chain.materials)
        texts.append(material.text);
    // The card is from the start of 1 May, short:1 one minute and short:2 two minutes later, and
    // the materials stand in that order.
    EXPECT_EQ(texts, (QStringList { "先查缓存命中率", "已缓存的观点", "第二条的观点" }));

    // Next run: only short:0 is asked again. A failed batch is skipped and
    // the run goes on.
    model->requests.clear();
    model->answers = { Result<QString>(std::unexpected(Error(StructureError::http(502)))),
        QStringLiteral(R"({"nodes":[]})") };
    coordinator().runTopicChain(topic(), cards({ "先查缓存命中率" }), std::nullopt, *settings, notLive());
    ASSERT_TRUE(waitIdle(key));
    ASSERT_EQ(model->requests.size(), 2);
    EXPECT_EQ(model->requests[0].input.count(u"\n[S"), 1);
    EXPECT_TRUE(model->requests[0].input.contains(shortEntries->at(0).text));
    EXPECT_FALSE(coordinator().failures().contains(key));

    // Broken JSON leaves it pending too; once answered, no call is made.
    model->requests.clear();
    model->answers = { QStringLiteral(R"({"items":[{"id":"S1",)"), QStringLiteral(R"({"nodes":[]})") };
    coordinator().runTopicChain(topic(), cards({ "先查缓存命中率" }), std::nullopt, *settings, notLive());
    ASSERT_TRUE(waitIdle(key));
    model->requests.clear();
    // A bare array is accepted in place of an object with `items`. A refusal is a verdict too, so
    // after this run nothing is pending.
    model->answers = { QStringLiteral(R"([{"id":"S1","keep":false}])"), QStringLiteral(R"({"nodes":[]})") };
    coordinator().runTopicChain(topic(), cards({ "先查缓存命中率" }), std::nullopt, *settings, notLive());
    ASSERT_TRUE(waitIdle(key));
    EXPECT_EQ(model->modeIDs(), (QStringList { "museum_chain_short_v1", "museum_chain_nodes_v1" }));
    model->requests.clear();
    model->answers = { QStringLiteral(R"({"nodes":[]})") };
    coordinator().runTopicChain(topic(), cards({ "先查缓存命中率" }), std::nullopt, *settings, notLive());
    ASSERT_TRUE(waitIdle(key));
    EXPECT_EQ(model->modeIDs(), QStringList { "museum_chain_nodes_v1" });

    // The saves must be finished before the reset, since the last run is to find the verdicts in
    // the file and make only the nodes call.
    coordinator().waitForSaves();
    reset();
    model->requests.clear();
    model->answers = { QStringLiteral(R"({"nodes":[]})") };
    coordinator().runTopicChain(topic(), cards({ "先查缓存命中率" }), std::nullopt, *settings, notLive());
    ASSERT_TRUE(waitIdle(key));
    EXPECT_EQ(model->modeIDs(), QStringList { "museum_chain_nodes_v1" });
}

} // namespace
} // namespace velmora
