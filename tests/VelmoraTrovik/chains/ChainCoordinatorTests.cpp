/*
 * Checks what the coordinator keeps about its runs: the live stage, the message shown, the error
 * detail, the finished chains and the dismissals. Runs are driven through success, failure,
 * refusal and cancel under one key, and `reset()` then shows which of these come back from the
 * archive. Other tests cover the keys, the settings that decide whether short recordings may be
 * added, and an archive that can't be read. Saving goes on apart from the calls, so
 * `waitForSaves()` comes before a test looks at the file.
 */
#include "ChainCoordinatorFixture.h"

#include "VelmoraBase/hash/Sha256.h"

#include <QFile>
#include <QSignalSpy>

namespace velmora {
namespace {

using namespace chaintest;
using Key = MuseumL10n::Key;

// A file that can't be opened reads as empty, so a `contains` check on it fails as an ordinary
// expectation.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One key goes through every way a run can end, in an order that matters: each step checks what
// the step before it left behind.
TEST_F(ChainCoordinatorTest, KeepsOneRunPerKeyAndRecordsItsEnd)
{
    const MuseumTopic subject = topic();
    const QString key = QStringLiteral("topic:k1");
    bool live = true;
    // Captures `live` by reference, so changing the variable changes the answer for the later
    // runs.
    const auto isLive = [&live] { return live; };

    // Refused while live: a message, no task, nothing kept.
    coordinator().runTopicChain(subject, cards({ "先查缓存命中率" }), std::nullopt, *settings, isLive);
    EXPECT_EQ(coordinator().failures().at(key), (MuseumMessage { Key::chainPaused, {} }));
    EXPECT_FALSE(coordinator().hasTask(key));
    EXPECT_FALSE(coordinator().running().contains(key));
    EXPECT_TRUE(coordinator().lastErrors().empty());

    // A failure names its step and is kept in the file.
    live = false;
    // JSON cut off in the middle, so it can't be parsed.
    model->answers = { QStringLiteral("{\"nodes\":[{\"kind\":\"problem\"") };
    coordinator().runTopicChain(subject, cards({ "先查缓存命中率" }), std::nullopt, *settings, isLive);
    // Starting a run removes the earlier paused message at once, before there is a result.
    EXPECT_FALSE(coordinator().failures().contains(key));
    EXPECT_EQ(coordinator().running().at(key), (MuseumMessage { Key::chainStagePreparing, {} }));
    ASSERT_TRUE(waitIdle(key));
    EXPECT_EQ(coordinator().failures().at(key), (MuseumMessage { Key::chainFailed, {} }));
    // The detail gives the step, then the batch and the number of batches, then the cause. One
    // card makes one batch, hence 1/1.
    EXPECT_EQ(coordinator().lastErrors().at(key), u"nodes 1/1: invalidResponse");
    // Without this wait the file could be read before the error is in it.
    coordinator().waitForSaves();
    EXPECT_TRUE(
        fileBytes(archivePath()).contains(R"("lastErrors":{"topic:k1":"nodes 1/1: invalidResponse"})"));

    // A success clears both; a later failure keeps the chain.
    model->answers = { nodesAnswer("problem", "命中率低", { "M1" }),
        QStringLiteral(R"({"stages":[{"kind":"problem","summary":"命中率低","ids":["M1"]}]})") };
    coordinator().runTopicChain(subject, cards({ "先查缓存命中率" }), std::nullopt, *settings, isLive);
    ASSERT_TRUE(waitIdle(key));
    EXPECT_FALSE(coordinator().failures().contains(key));
    EXPECT_FALSE(coordinator().lastErrors().contains(key));
    ASSERT_TRUE(coordinator().chains().contains(key));
    // A copy, because it is compared after later runs and after the coordinator that held the
    // chain has been destroyed.
    const MuseumThinkingChainResult saved = coordinator().chains().at(key);
    EXPECT_EQ(saved.stages.size(), 1);

    // The failing run has two cards, so if its material had replaced the saved chain, the
    // comparison below would show it. The recorded cause names the kind of error without the
    // status 500.
    model->answers = { Result<QString>(std::unexpected(Error(StructureError::http(500)))) };
    coordinator().runTopicChain(
        subject, cards({ "先查缓存命中率", "改用分层缓存" }), std::nullopt, *settings, isLive);
    ASSERT_TRUE(waitIdle(key));
    EXPECT_EQ(coordinator().chains().at(key), saved);
    EXPECT_EQ(coordinator().failures().at(key), (MuseumMessage { Key::chainFailed, {} }));
    EXPECT_EQ(coordinator().lastErrors().at(key), u"nodes 1/1: StructureError.httpError");

    // A second start while one runs is ignored; a cancel ends it silently.
    const qsizetype asked = model->requests.size();
    // Calls are numbered from 0, so the number of calls made so far is the number of the next one.
    model->holdCall = asked;
    coordinator().runTopicChain(subject, cards({ "先查缓存命中率" }), std::nullopt, *settings, isLive);
    // Waits until the call is really in flight. Its request is logged by then, so the count below
    // is exactly one higher unless a second run has started.
    ASSERT_TRUE(test::waitUntil([&] { return model->holding; }));
    coordinator().runTopicChain(subject, cards({ "先查缓存命中率" }), std::nullopt, *settings, isLive);
    coordinator().extendTopicChain(subject, cards({ "先查缓存命中率" }), std::nullopt, *settings, isLive);
    EXPECT_EQ(model->requests.size(), asked + 1);
    EXPECT_TRUE(coordinator().hasTask(key));
    // The cancel also ends the held call, which returns `cancelled` without needing a scripted
    // answer.
    coordinator().cancelRun(key);
    ASSERT_TRUE(waitIdle(key));
    // The start cleared the message and the cancel added none. The detail of the HTTP error is
    // still there, since only a success removes it.
    EXPECT_FALSE(coordinator().failures().contains(key));
    EXPECT_EQ(coordinator().lastErrors().at(key), u"nodes 1/1: StructureError.httpError");
    EXPECT_EQ(coordinator().chains().at(key), saved);

    // Everything but the runs comes back with a new coordinator.
    coordinator().waitForSaves();
    // Chains and error details are read back from the file. Messages and running stages belong to
    // the old coordinator and are gone.
    reset();
    EXPECT_EQ(coordinator().chains().at(key), saved);
    EXPECT_EQ(coordinator().lastErrors().at(key), u"nodes 1/1: StructureError.httpError");
    EXPECT_TRUE(coordinator().failures().empty());
    EXPECT_TRUE(coordinator().running().empty());
}

// Changes the stored settings under a coordinator that is already built, so its answers must come
// from the current value on every query and not from one read at the start.
TEST_F(ChainCoordinatorTest, SettingsKeysAndUpgrades)
{
    struct Case {
        const char* name;
        std::optional<QVariant> includes;
        std::optional<QVariant> cloud;
        bool includesShort;
        bool allowsCloud;
    };
    // With nothing stored, short recordings are included but may not go to the cloud. The stored
    // text "no" does not switch them off.
    const Case cases[] = {
        { "absent", std::nullopt, std::nullopt, true, false },
        { "a string", QVariant(QStringLiteral("no")), QVariant(QStringLiteral("yes")), true, true },
        { "false", QVariant(false), QVariant(false), false, false },
        { "true", QVariant(true), QVariant(true), true, true },
    };
    for (const Case& c : cases) {
        for (const auto& [key, value] :
            { std::pair { QStringLiteral("museumChainIncludesShortRecordings"), c.includes },
                std::pair { QStringLiteral("museumChainAllowsCloudShortRecordings"), c.cloud } }) {
            // An absent value is removed, not skipped, so that nothing from an earlier row
            // remains.
            if (value)
                ASSERT_TRUE(store.defaults->set(key, *value));
            else
                ASSERT_TRUE(store.defaults->remove(key));
        }
        EXPECT_EQ(coordinator().includesShortRecordings(), c.includesShort) << c.name;
        if (c.name != std::string("a string")) {
            EXPECT_EQ(coordinator().allowsCloudShortRecordings(), c.allowsCloud) << c.name;
        }
    }
    // The last row left cloud use allowed, yet the runtime is not a cloud one: that depends on the
    // settings passed in, not on the permission.
    EXPECT_FALSE(coordinator().runtime(*settings).usesCloud);

    MuseumReadingInsight seed;
    seed.point = QStringLiteral("缓存要分层");
    seed.detail = QStringLiteral("一");
    MuseumSource source;
    source.id = QStringLiteral("r1");
    const QString seedKey = MuseumThinkingChainCoordinator::seedKey(seed, source);
    // The key joins the record id and the first 16 hex digits of the SHA-256 of the viewpoint. A
    // changed detail therefore keeps the key, while a changed point gives a new one and no longer
    // finds the old chain.
    EXPECT_EQ(seedKey, QStringLiteral("seed:r1:") + Sha256::hexDigest(QStringView(u"缓存要分层")).left(16));
    seed.detail = QStringLiteral("二");
    EXPECT_EQ(MuseumThinkingChainCoordinator::seedKey(seed, source), seedKey);
    // The prefix keeps a history check and a seed chain of the same viewpoint apart, so for r1 the
    // key begins with "history:seed:r1:".
    EXPECT_EQ(MuseumThinkingChainCoordinator::historyKey(seed, source), QStringLiteral("history:") + seedKey);
    seed.point = QStringLiteral("缓存不分层");
    EXPECT_NE(MuseumThinkingChainCoordinator::seedKey(seed, source), seedKey);
    EXPECT_EQ(MuseumThinkingChainCoordinator::topicKey(topic()), u"topic:k1");

    // Saved chains of each kind, then what the queries say of them.
    MuseumThinkingChainArchive archive;
    const auto chain = [](const char* version, bool withShort) {
        MuseumThinkingChainResult result;
        result.promptVersion = QString::fromLatin1(version);
        result.includesShortRecordings = withShort;
        result.createdAt = may(1);
        return result;
    };
    archive.chains.emplace(QStringLiteral("topic:old"), chain("museum-chain-v2", false));
    archive.chains.emplace(QStringLiteral("topic:new"), chain("museum-chain-v3", false));
    archive.chains.emplace(QStringLiteral("topic:short"), chain("museum-chain-v3", true));
    ASSERT_TRUE(archive.save(archivePath()));
    // The archive was written behind the coordinator's back, so a new one is needed to load it.
    reset();
    // Both settings are set again because the table above ended with both on.
    ASSERT_TRUE(store.defaults->set(QStringLiteral("museumChainIncludesShortRecordings"), true));
    ASSERT_TRUE(store.defaults->set(QStringLiteral("museumChainAllowsCloudShortRecordings"), false));
    struct Query {
        const char* key;
        bool needsUpgrade;
        bool foldsLocal;
        bool foldsCloud;
    };
    // A missing chain needs nothing. The v2 chain must be upgraded first and is not offered
    // folding, though it has no short recordings. The v3 chain without them can take them locally,
    // but not through the cloud while that is off. A chain that already has them is not offered
    // them again.
    const Query queries[] = {
        { "topic:none", false, false, false },
        { "topic:old", true, false, false },
        { "topic:new", false, true, false },
        { "topic:short", false, false, false },
    };
    for (const Query& q : queries) {
        const QString key = QString::fromLatin1(q.key);
        EXPECT_EQ(coordinator().needsUpgrade(key), q.needsUpgrade) << q.key;
        EXPECT_EQ(coordinator().canFoldShortRecordings(key, false), q.foldsLocal) << q.key;
        EXPECT_EQ(coordinator().canFoldShortRecordings(key, true), q.foldsCloud) << q.key;
    }
    // The same chain and query as in the table, where the answer was false, so the permission
    // alone makes the difference.
    ASSERT_TRUE(store.defaults->set(QStringLiteral("museumChainAllowsCloudShortRecordings"), true));
    EXPECT_TRUE(coordinator().canFoldShortRecordings(QStringLiteral("topic:new"), true));
    // With short recordings switched off, even the local case is refused, whatever the cloud
    // permission says.
    ASSERT_TRUE(store.defaults->set(QStringLiteral("museumChainIncludesShortRecordings"), false));
    EXPECT_FALSE(coordinator().canFoldShortRecordings(QStringLiteral("topic:new"), false));
}

// Starts from a file the loader refuses and makes several changes, then counts the files in the
// folder to see how often the old one was moved.
TEST_F(ChainCoordinatorTest, AnUnreadableArchiveIsSetAsideOnceBeforeTheFirstSave)
{
    // Opening a file for writing does not create its folder, and the temporary home starts out
    // empty.
    QDir().mkpath(QFileInfo(archivePath()).path());
    {
        QFile file(archivePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"version":2,"chains":{"topic:k9":"from a later version"}})");
    }
    // The refused file loads as an empty archive. Its content is not lost, as the check of the
    // moved file shows.
    EXPECT_TRUE(coordinator().chains().empty());
    MuseumHistoryFinding finding;
    finding.material = material(QStringLiteral("M1"), QStringLiteral("r1"), may(1));
    // Three dismissals under two seed keys: the repeated one adds no second entry, so two remain.
    coordinator().dismiss(QStringLiteral("seed:a"), finding);
    coordinator().dismiss(QStringLiteral("seed:a"), finding);
    coordinator().dismiss(QStringLiteral("seed:b"), finding);
    coordinator().waitForSaves();
    const QStringList aside
        = QDir(QFileInfo(archivePath()).path())
              .entryList({ QStringLiteral("thinking-chains-v1.json.unreadable-*") }, QDir::Files);
    // Only the first save may move the old file. Another move would take away the archive just
    // written.
    ASSERT_EQ(aside.size(), 1);
    // The suffix is the fake clock's time in UTC, which is why the exact name can be expected.
    EXPECT_EQ(aside.front(), u"thinking-chains-v1.json.unreadable-20260102T030405Z");
    EXPECT_TRUE(
        fileBytes(QFileInfo(archivePath()).path() + u'/' + aside.front()).contains("from a later version"));
    EXPECT_EQ(coordinator().dismissed().size(), 2);
    // A dismissal key starts with the seed key and the record id, so the same record can be
    // dismissed for one seed and still be shown for another.
    EXPECT_TRUE(fileBytes(archivePath()).contains(R"("dismissed":["seed:a|r1|)"));

    // A readable file is replaced in place from then on.
    reset();
    // Both dismissals come back, so the file written in place of the refused one can be read.
    EXPECT_EQ(coordinator().dismissed().size(), 2);
    coordinator().dismiss(QStringLiteral("seed:c"), finding);
    coordinator().waitForSaves();
    // Still one file, the one from the first coordinator: the new save moved nothing aside.
    EXPECT_EQ(QDir(QFileInfo(archivePath()).path())
                  .entryList({ QStringLiteral("thinking-chains-v1.json.unreadable-*") }, QDir::Files)
                  .size(),
        1);
}

} // namespace
} // namespace velmora
