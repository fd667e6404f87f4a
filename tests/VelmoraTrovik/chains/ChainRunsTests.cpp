/*
 * Drives the chain coordinator through whole runs against a scripted model. A test queues the
 * answers in the order of the expected calls, starts a run, waits for its key to go idle, and then
 * reads the saved chains, the failure messages and the last errors. The recorded requests show
 * which calls were made and with what text. Tests of extension write an archive to disk before
 * their first use of the coordinator, so that the run finds a chain to extend. Requests pile up
 * across runs within a test, so a test clears them wherever a later check or live-capture test
 * counts them.
 */
#include "ChainCoordinatorFixture.h"

namespace velmora {
namespace {

using namespace chaintest;
using Key = MuseumL10n::Key;

const QString kKey = QStringLiteral("topic:k1");

// Each point carries 200 filler characters so that 40 of them cannot fit one request, which is
// what forces several batches. The number in front keeps the points distinct.
QStringList longPoints(int count)
{
    QStringList points;
    for (int n = 0; n < count; ++n)
        points.append(QStringLiteral("第%1条：").arg(n) + QString(200, u'想'));
    return points;
}

// A well-formed answer that found nothing. It counts as success, unlike prose, which fails the run
// as an invalid response.
QString emptyNodes()
{
    return QStringLiteral(R"({"nodes":[]})");
}

class ChainRunsTest : public ChainCoordinatorTest {
protected:
    // Every progress message of the key, in order, without repeats.
    QList<MuseumMessage> progress;
    // Must be called before the run starts, or the first message is missed. Nothing is recorded
    // when the signal comes with the key no longer running, as at the end of a run. A message is
    // compared with the last one recorded, so one that came back after a different message would
    // be listed again.
    void recordProgress()
    {
        QObject::connect(
            &coordinator(), &MuseumThinkingChainCoordinator::runningChanged, &coordinator(), [this] {
                const auto found = coordinator().running().find(kKey);
                if (found != coordinator().running().end()
                    && (progress.isEmpty() || progress.back() != found->second))
                    progress.append(found->second);
            });
    }
};

TEST_F(ChainRunsTest, AsksBatchByBatchThenLinks)
{
    recordProgress();
    // 40 materials of about 230 characters: batches of 16, 16 and 8.
    model->answers = {
        nodesAnswer("problem", "命中率低", { "M1" }), emptyNodes(),
        nodesAnswer("pivot", "改为分层", { "M40" }),
        QStringLiteral(
            R"({"stages":[{"kind":"problem","summary":"命中率低","ids":["M1"]},)"
            R"({"kind":"pivot","summary":"改为分层","ids":["M40"]}],"edges":[{"from":2,"to":1,"type":"answers"}]})")
    };
    coordinator().runTopicChain(topic(), cards(longPoints(40)), std::nullopt, *settings, notLive());
    ASSERT_TRUE(waitIdle(kKey));
    // One nodes call is made per batch, and the link call follows once the last batch is in. The
    // second batch finds nothing, and that does not stop the run.
    EXPECT_EQ(model->modeIDs(),
        (QStringList { "museum_chain_nodes_v1", "museum_chain_nodes_v1", "museum_chain_nodes_v1",
            "museum_chain_link_v3" }));
    // The percentage is the share of batches finished, rounded: 0 of 3 gives 0%, 1 of 3 gives 33%,
    // 2 of 3 gives 67%. There is no 100%, because the link stage takes over after the third batch.
    EXPECT_EQ(progress,
        (QList<MuseumMessage> { { Key::chainStagePreparing, {} }, { Key::chainStageNodes, { "0%" } },
            { Key::chainStageNodes, { "33%" } }, { Key::chainStageNodes, { "67%" } },
            { Key::chainStageLink, {} } }));
    EXPECT_TRUE(model->requests[0].input.startsWith(
        u"[SUBJECT]\n缓存\n[MATERIALS]\n[M1] 2025-05-01 | 工作 | viewpoint | "));
    // Nodes are numbered across batches. The first batch gave one node and the second none, so the
    // node of the third batch is N2.
    EXPECT_TRUE(model->requests[3].input.contains(u"N2 [pivot] 改为分层 (ids: M40)"));
    const MuseumThinkingChainResult& chain = coordinator().chains().at(kKey);
    EXPECT_EQ(chain.materials.size(), 40);
    EXPECT_EQ(chain.stages.size(), 2);
    // The answer counts stages from one and says 2 to 1, while the stored edge counts from zero
    // and must come out as 0 to 1.
    EXPECT_EQ(chain.edges, (QList<MuseumChainEdge> { { 0, 1, MuseumChainEdge::Kind::answers } }));
    EXPECT_EQ(chain.scopeTitle, u"缓存");
    EXPECT_EQ(chain.promptVersion, u"museum-chain-v3");
    EXPECT_EQ(chain.createdAt, clock.wallNow());
    // Short dictations were allowed, though none was there.
    EXPECT_TRUE(chain.includesShortRecordings);

    // The step of a failure is the batch it happened in.
    model->requests.clear();
    // The first batch succeeds and the second gets prose instead of JSON, so the error must read
    // 2/3. The two stages checked below are those of the first run: a failed run leaves the saved
    // chain in place.
    model->answers = { emptyNodes(), QStringLiteral("I cannot help with that.") };
    coordinator().runTopicChain(topic(), cards(longPoints(40)), std::nullopt, *settings, notLive());
    ASSERT_TRUE(waitIdle(kKey));
    EXPECT_EQ(coordinator().lastErrors().at(kKey), u"nodes 2/3: invalidResponse");
    EXPECT_EQ(coordinator().chains().at(kKey).stages.size(), 2);

    // Live capture starting between batches stops at the next one.
    int asked = 0;
    // Reports live capture as soon as one request has been recorded. This is why the requests are
    // cleared next: with those of the earlier run still there, the run would see live capture from
    // its very start.
    const auto liveAfterFirst = [&] { return model->requests.size() > asked; };
    model->requests.clear();
    model->answers = { emptyNodes() };
    coordinator().runTopicChain(topic(), cards(longPoints(40)), std::nullopt, *settings, liveAfterFirst);
    ASSERT_TRUE(waitIdle(kKey));
    EXPECT_EQ(model->requests.size(), 1);
    EXPECT_EQ(coordinator().failures().at(kKey), (MuseumMessage { Key::chainPaused, {} }));
    // The error names batch 1, the last one asked, and not batch 2, which was never sent.
    EXPECT_EQ(coordinator().lastErrors().at(kKey), u"nodes 1/3: pausedForLiveCapture");
}

// With no nodes there is nothing to link, so the run ends after its single nodes call and the link
// stage never shows in the progress. The result is still saved, materials included.
TEST_F(ChainRunsTest, OneBatchAndEmptyAnswersSaveAnEmptyChain)
{
    recordProgress();
    model->answers = { emptyNodes() };
    coordinator().runTopicChain(
        topic(), cards({ "先查缓存命中率", "改用分层缓存" }), std::nullopt, *settings, notLive());
    ASSERT_TRUE(waitIdle(kKey));
    EXPECT_EQ(model->modeIDs(), QStringList { "museum_chain_nodes_v1" });
    EXPECT_EQ(progress,
        (QList<MuseumMessage> { { Key::chainStagePreparing, {} }, { Key::chainStageNodes, { "0%" } } }));
    const MuseumThinkingChainResult& chain = coordinator().chains().at(kKey);
    EXPECT_TRUE(chain.stages.isEmpty());
    EXPECT_TRUE(chain.conflicts.isEmpty());
    // The edges must be present but empty, which differs from a chain that holds no edges value at
    // all. The assertion also guards the dereference below.
    ASSERT_TRUE(chain.edges);
    EXPECT_TRUE(chain.edges->isEmpty());
    EXPECT_EQ(chain.materials.size(), 2);

    // No cards: nothing to work with.
    coordinator().runTopicChain(topic(), {}, std::nullopt, *settings, notLive());
    ASSERT_TRUE(waitIdle(kKey));
    // The failure is the message for display, while the last error keeps the step and the reason.
    // With no cards the run gives up at the step named short, before any batch is numbered.
    EXPECT_EQ(coordinator().failures().at(kKey), (MuseumMessage { Key::chainNoMaterials, {} }));
    EXPECT_EQ(coordinator().lastErrors().at(kKey), u"short: noMaterials");
}

TEST_F(ChainRunsTest, ACancelDuringTheLinkCallKeepsTheSavedChain)
{
    model->answers = { emptyNodes() };
    coordinator().runTopicChain(topic(), cards({ "先查缓存命中率" }), std::nullopt, *settings, notLive());
    ASSERT_TRUE(waitIdle(kKey));
    // A copy, because the second run works on the same key and could replace the entry that a
    // reference would point to.
    const MuseumThinkingChainResult saved = coordinator().chains().at(kKey);

    model->answers = { nodesAnswer("problem", "命中率低", { "M1" }), QStringLiteral(R"({"stages":[]})") };
    // The position counts from zero over all requests of the test. The first run made one request,
    // so this is 1 + 1 = 2: request 0 is the first run's nodes call, 1 the second run's nodes
    // call, and 2 the link call.
    model->holdCall = model->requests.size() + 1;
    coordinator().runTopicChain(topic(), cards({ "先查缓存命中率" }), std::nullopt, *settings, notLive());
    ASSERT_TRUE(test::waitUntil([&] { return model->holding; }));
    // Confirms that the held call is the link call, so that the cancel really falls there and not
    // in the nodes call.
    EXPECT_EQ(model->requests.back().modeID, u"museum_chain_link_v3");
    coordinator().cancelRun(kKey);
    ASSERT_TRUE(waitIdle(kKey));
    EXPECT_EQ(coordinator().chains().at(kKey), saved);
    // A cancel is not a failure: it leaves neither a message nor an error behind.
    EXPECT_TRUE(coordinator().failures().empty());
    EXPECT_TRUE(coordinator().lastErrors().empty());
}

// A saved chain of `count` materials from records s1, s2, …
MuseumThinkingChainResult savedChain(int count)
{
    MuseumThinkingChainResult chain;
    chain.scopeKey = kKey;
    chain.scopeTitle = QStringLiteral("缓存");
    // A placeholder that lets a test see the hash being replaced when the chain is stored again.
    chain.materialHash = QStringLiteral("old");
    chain.promptVersion = QStringLiteral("museum-chain-v3");
    chain.createdAt = may(1);
    for (int n = 1; n <= count; ++n)
        chain.materials.append(material(QStringLiteral("M%1").arg(n), QStringLiteral("s%1").arg(n), may(1),
            MuseumChainMaterial::Kind::viewpoint, QStringLiteral("原话"), QStringLiteral("旧材料%1").arg(n)));
    chain.stages
        = { stage(MuseumChainStageKind::problem, { QStringLiteral("M1") }, QStringLiteral("命中率低")) };
    // Set to an empty list on purpose, since leaving it unset would mean that the edges are
    // absent.
    chain.edges = QList<MuseumChainEdge> {};
    // Not zero, so that a test can tell whether an extension carries the count over or resets it.
    chain.omittedCount = 2;
    return chain;
}

TEST_F(ChainRunsTest, ExtensionContinuesTheNumberingAndFoldsNewMaterialIn)
{
    MuseumThinkingChainArchive archive;
    archive.chains.emplace(kKey, savedChain(40));
    ASSERT_TRUE(archive.save(archivePath()));
    // With short recordings switched off, the three cards are the whole of the new material and
    // the nodes call is the first one made.
    ASSERT_TRUE(store.defaults->set(QStringLiteral("museumChainIncludesShortRecordings"), false));
    const QList<MuseumReadingCard> fresh = cards({ "新的一", "新的二", "新的三" }, 10);
    EXPECT_EQ(coordinator().newMaterialCount(topic(), fresh), 3);

    // No node in the new material: it joins the materials only.
    model->answers = { emptyNodes() };
    // Moving the clock makes the new creation time differ from the time before the run, so the
    // check below proves that the chain was stored again.
    clock.advance(std::chrono::hours(1));
    coordinator().extendTopicChain(topic(), fresh, std::nullopt, *settings, notLive());
    ASSERT_TRUE(waitIdle(kKey));
    MuseumThinkingChainResult chain = coordinator().chains().at(kKey);
    ASSERT_EQ(chain.materials.size(), 43);
    // The saved chain ends at M40, so the new materials get M41 to M43, found at positions 40 to
    // 42. Earlier ids must not shift, because the stages refer to materials by id.
    EXPECT_EQ(chain.materials[40].id, u"M41");
    EXPECT_EQ(chain.materials[42].id, u"M43");
    EXPECT_EQ(chain.stages, savedChain(40).stages);
    EXPECT_EQ(chain.createdAt, clock.wallNow());
    EXPECT_NE(chain.materialHash, u"old");
    EXPECT_FALSE(chain.includesShortRecordings);
    // The same three cards no longer count as new once their materials are in the chain, even
    // though none of them reached a stage.
    EXPECT_EQ(coordinator().newMaterialCount(topic(), fresh), 0);

    // Nothing new: stored again without a call, with the hash of now.
    model->requests.clear();
    const QList<MuseumReadingCard> same = fresh;
    clock.advance(std::chrono::hours(1));
    coordinator().extendTopicChain(topic(), same, std::nullopt, *settings, notLive());
    ASSERT_TRUE(waitIdle(kKey));
    EXPECT_TRUE(model->requests.isEmpty());
    EXPECT_EQ(coordinator().chains().at(kKey).createdAt, clock.wallNow());
    EXPECT_EQ(coordinator().chains().at(kKey).materials, chain.materials);

    // An answer that only attaches keeps the stages and grows one.
    model->answers = { nodesAnswer("problem", "命中率仍低", { "M44" }),
        QStringLiteral(R"({"attach":[{"stage":"S1","ids":["M44"]}]})") };
    coordinator().extendTopicChain(topic(), cards({ "新的四" }, 20), std::nullopt, *settings, notLive());
    ASSERT_TRUE(waitIdle(kKey));
    EXPECT_EQ(model->modeIDs(), (QStringList { "museum_chain_nodes_v1", "museum_chain_extend_v2" }));
    EXPECT_TRUE(model->requests[1].input.contains(u"[EXISTING_STAGES]\nS1 [problem] 命中率低 (ids: M1)"));
    chain = coordinator().chains().at(kKey);
    EXPECT_EQ(chain.stages.size(), 1);
    // The id is added behind those already in the stage, and no new stage is made for the node.
    EXPECT_EQ(chain.stages[0].materialIDs, (QStringList { "M1", "M44" }));
    EXPECT_EQ(chain.omittedCount, 2);
}

TEST_F(ChainRunsTest, ExtensionFoldsShortDictationsIntoAChainBuiltWithoutThem)
{
    MuseumThinkingChainArchive archive;
    archive.chains.emplace(kKey, savedChain(2));
    ASSERT_TRUE(archive.save(archivePath()));
    // Both entries are about the cache, and the second is a day newer. The order of this list is
    // not the order in which the model sees them.
    shortEntries = QList<MuseumShortEntry> {
        { QStringLiteral("short:a"), may(3),
            QStringLiteral("我觉得缓存应该按热度分层存放，冷数据放到磁盘上，热数据一直留在内存里"), {} },
        { QStringLiteral("short:b"), may(4),
            QStringLiteral("我觉得缓存失效时间应该更短一些，不然用户看到的数据总是太旧了没法用"), {} },
    };
    ASSERT_TRUE(coordinator().canFoldShortRecordings(kKey, false));
    // The answer lists the entries out of order and keeps S1, so the result must be matched by id
    // and not by position. S1 here is a short entry, not a stage. The kept entry then goes through
    // a nodes call like other new material.
    model->answers = {
        QStringLiteral(
            R"({"items":[{"id":"S2","keep":false},{"id":"S1","keep":true,"point":"缓存失效时间应更短"}]})"),
        emptyNodes()
    };
    // The newer of two equally related entries comes first, as S1.
    coordinator().extendTopicChain(topic(), {}, std::nullopt, *settings, notLive());
    ASSERT_TRUE(waitIdle(kKey));
    EXPECT_EQ(model->modeIDs(), (QStringList { "museum_chain_short_v1", "museum_chain_nodes_v1" }));
    EXPECT_TRUE(model->requests[0].input.startsWith(u"[SUBJECT]\n缓存\n[ENTRIES]\n[S1] "));
    const MuseumThinkingChainResult& chain = coordinator().chains().at(kKey);
    ASSERT_EQ(chain.materials.size(), 3);
    EXPECT_EQ(chain.materials[2].kind, MuseumChainMaterial::Kind::shortRecording);
    EXPECT_EQ(chain.materials[2].text, u"缓存失效时间应更短");
    // The material keeps both forms: the text is the shortened point from the answer, and the
    // quote is the full dictation. S1 is the newer entry, hence index 1 of the list.
    EXPECT_EQ(chain.materials[2].quote, shortEntries->at(1).text);
    EXPECT_EQ(chain.materials[2].folder, u"短录音");
    EXPECT_TRUE(chain.includesShortRecordings);
    // Once short recordings are folded in, the chain is marked as including them and no longer
    // offers to do it.
    EXPECT_FALSE(coordinator().canFoldShortRecordings(kKey, false));
}

TEST_F(ChainRunsTest, ExtensionStopsWhenLiveCaptureStartsBetweenBatches)
{
    MuseumThinkingChainArchive archive;
    archive.chains.emplace(kKey, savedChain(2));
    ASSERT_TRUE(archive.save(archivePath()));
    ASSERT_TRUE(store.defaults->set(QStringLiteral("museumChainIncludesShortRecordings"), false));
    // No run came before in this test, so the list starts empty and turns this true with the first
    // nodes request.
    const auto liveAfterFirst = [this] { return !model->requests.isEmpty(); };
    model->answers = { emptyNodes() };
    coordinator().extendTopicChain(
        topic(), cards(longPoints(40), 3), std::nullopt, *settings, liveAfterFirst);
    ASSERT_TRUE(waitIdle(kKey));
    EXPECT_EQ(model->requests.size(), 1);
    EXPECT_EQ(coordinator().failures().at(kKey), (MuseumMessage { Key::chainPaused, {} }));
    EXPECT_EQ(coordinator().lastErrors().at(kKey), u"extend-nodes 1/3: pausedForLiveCapture");
    // The first batch was answered, yet nothing of it may reach the archive: a paused extension
    // leaves the chain exactly as it was.
    EXPECT_EQ(coordinator().chains().at(kKey), savedChain(2));
}

TEST_F(ChainRunsTest, SeedChainsAreFiledUnderTheirSeedKey)
{
    MuseumSource own;
    own.id = QStringLiteral("own");
    own.date = may(2);
    own.folder = QStringLiteral("工作");
    MuseumReadingInsight seed;
    seed.point = QStringLiteral("缓存要分层");
    seed.quotes = { QStringLiteral("缓存要分层") };
    own.readingInsights = { seed };
    // The key is computed from the seed and its record, the same two values that the run receives,
    // so the test waits on the key under which the run files its chain.
    const QString key = MuseumThinkingChainCoordinator::seedKey(seed, own);
    model->answers = { emptyNodes() };
    coordinator().runSeedChain(seed, own, { own }, {}, std::nullopt, *settings, notLive());
    ASSERT_TRUE(waitIdle(key));
    ASSERT_TRUE(coordinator().chains().contains(key));
    EXPECT_EQ(coordinator().chains().at(key).scopeTitle, u"缓存要分层");
    // The point of the seed serves as the subject. Its own record is the one source given, and it
    // still supplies the first material.
    EXPECT_TRUE(model->requests[0].input.startsWith(u"[SUBJECT]\n缓存要分层\n[MATERIALS]\n[M1] "));
}

TEST_F(ChainRunsTest, ARunWhoseCoordinatorIsGoneDoesNothing)
{
    coordinator().runTopicChain(topic(), cards({ "先查缓存命中率" }), std::nullopt, *settings, notLive());
    // The coordinator is destroyed right after the run was requested. The model belongs to the
    // fixture and outlives it, so its requests can still be read.
    reset();
    // The wait gives work that was already queued time to run. Without it, a request sent late
    // would go unnoticed.
    test::expectNothingWithin(50);
    EXPECT_TRUE(model->requests.isEmpty());
}

} // namespace
} // namespace velmora
