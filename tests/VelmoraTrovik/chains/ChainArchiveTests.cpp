#include "ChainTestSupport.h"

#include "VelmoraTrovik/museum/chains/MuseumThinkingChainArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velmora {
namespace {

using namespace chaintest;
using Stage = MuseumChainStageKind;
using Edge = MuseumChainEdge;

MuseumThinkingChainResult storedChain()
{
    MuseumThinkingChainResult chain;
    chain.scopeKey = QStringLiteral("topic:k1");
    chain.scopeTitle = QStringLiteral("缓存");
    chain.materialHash = QStringLiteral("h");
    chain.promptVersion = QStringLiteral("museum-chain-v3");
    chain.createdAt = may(9);
    chain.materials = { material(QStringLiteral("M2"), QStringLiteral("r2"), may(2)),
        material(QStringLiteral("M7"), QStringLiteral("r7"), may(7)),
        material(QStringLiteral("M8"), QStringLiteral("r2"), may(8)) };
    chain.stages = { stage(Stage::problem, { QStringLiteral("M2") }, QStringLiteral("[M2] 问题")),
        stage(Stage::attempt, { QStringLiteral("M7") }), stage(Stage::resolution, { QStringLiteral("M8") }) };
    return chain;
}

QByteArray fileWith(const MuseumThinkingChainResult& chain,
    const QByteArray& tail = R"(,"lastErrors":{"topic:k1":"link: invalidResponse"})")
{
    MuseumThinkingChainArchive archive;
    archive.chains.emplace(chain.scopeKey, chain);
    QByteArray bytes = *archive.encode();
    bytes.chop(1);
    return bytes + tail + '}';
}

class ChainArchiveTest : public ::testing::Test {
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("DiziRedizo/thinking-chains-v1.json")); }
    MuseumThinkingChainArchive::Loaded loadBytes(const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path()).path());
        QFile file(path());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        return MuseumThinkingChainArchive::load(path());
    }

private:
    QTemporaryDir m_dir;
};

TEST_F(ChainArchiveTest, WritesSortedCompactJsonAndReadsItBack)
{
    MuseumThinkingChainArchive archive;
    archive.chains.emplace(QStringLiteral("topic:k1"), storedChain());
    archive.dismissed = { QStringLiteral("a"), QStringLiteral("b") };
    archive.shortScreening.emplace(QStringLiteral("short:x"),
        MuseumThinkingChainArchive::ShortScreen { std::nullopt, QStringLiteral("museum-short-v1") });
    const QByteArray bytes = *archive.encode();
    EXPECT_TRUE(
        bytes.startsWith(R"({"chains":{"topic:k1":{"conflicts":[],"createdAt":"2025-05-09T12:00:00Z",)"));
    EXPECT_TRUE(bytes.endsWith(
        R"("dismissed":["a","b"],"histories":{},"shortScreening":{"short:x":{"promptVersion":"museum-short-v1"}},"version":1})"));
    EXPECT_FALSE(bytes.contains(": ") || bytes.contains(", ") || bytes.contains('\n'));

    ASSERT_TRUE(archive.save(path()));
    struct stat status { };
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const auto loaded = MuseumThinkingChainArchive::load(path());
    EXPECT_FALSE(loaded.unreadable);
    MuseumThinkingChainArchive expected = archive;
    expected.chains.begin()->second.stages[0].summary = QStringLiteral("问题");
    EXPECT_EQ(loaded.archive, expected);
}

TEST_F(ChainArchiveTest, LoadTable)
{
    const QByteArray good = fileWith(storedChain());
    struct Case {
        const char* name;
        QByteArray bytes;
        bool empty;
    };
    QByteArray noLastErrors = good;
    noLastErrors.replace(R"(,"lastErrors":{"topic:k1":"link: invalidResponse"})", "");
    QByteArray noScreening = good;
    noScreening.replace(R"("shortScreening":{},)", "");
    QByteArray versionTwo = good;
    versionTwo.replace(R"("version":1)", R"("version":2)");
    QByteArray badKind = good;
    badKind.replace(R"("kind":"attempt")", R"("kind":"Attempt")");
    const Case cases[] = {
        { "as written", good, false },
        { "no lastErrors", noLastErrors, false },
        { "no shortScreening", noScreening, true },
        { "version 2", versionTwo, true },
        { "an unknown stage kind", badKind, true },
        { "not JSON", QByteArray("{\"chains\":"), true },
    };
    for (const Case& c : cases) {
        const auto loaded = loadBytes(c.bytes);
        EXPECT_EQ(loaded.archive.chains.empty(), c.empty) << c.name;
        EXPECT_EQ(loaded.unreadable, c.empty) << c.name;
    }
    EXPECT_EQ(loadBytes(good).archive.lastErrors->at(QStringLiteral("topic:k1")), u"link: invalidResponse");
    EXPECT_FALSE(loadBytes(noLastErrors).archive.lastErrors);
    QFile::remove(path());
    const auto missing = MuseumThinkingChainArchive::load(path());
    EXPECT_FALSE(missing.unreadable);
    EXPECT_EQ(missing.archive, MuseumThinkingChainArchive {});
}

TEST_F(ChainArchiveTest, RepairsConflictsAndEdgesOnLoad)
{
    MuseumThinkingChainResult chain = storedChain();
    chain.conflicts = { { QStringLiteral("M7"), QStringLiteral("M2"), MuseumChainFindingType::changed,
                            QStringLiteral("M7 认为可行，但 M2 认为不可行") },
        { QStringLiteral("M2"), QStringLiteral("M7"), MuseumChainFindingType::conflict,
            QStringLiteral("重复") },
        { QStringLiteral("M2"), QStringLiteral("M8"), MuseumChainFindingType::conflict,
            QStringLiteral("同一记录") },
        { QStringLiteral("M9"), QStringLiteral("M7"), MuseumChainFindingType::conflict,
            QStringLiteral("未知") } };
    chain.edges = QList<Edge> { { 2, 0, Edge::Kind::answers }, { 0, 3, Edge::Kind::leadsTo },
        { 1, 1, Edge::Kind::leadsTo }, { 0, 1, Edge::Kind::blockedBy }, { 0, 2, Edge::Kind::answers } };
    const auto loaded = loadBytes(fileWith(chain));
    const MuseumThinkingChainResult& repaired = loaded.archive.chains.at(QStringLiteral("topic:k1"));
    EXPECT_EQ(repaired.conflicts,
        (QList<MuseumChainConflict> { { QStringLiteral("M2"), QStringLiteral("M7"),
            MuseumChainFindingType::changed, QStringLiteral("后来观点认为可行，但早期观点认为不可行") } }));
    EXPECT_EQ(repaired.edges, (QList<Edge> { { 0, 2, Edge::Kind::answers } }));
    EXPECT_EQ(repaired.stages[0].summary, u"问题");

    chain.conflicts.clear();
    chain.edges.reset();
    EXPECT_FALSE(loadBytes(fileWith(chain)).archive.chains.at(QStringLiteral("topic:k1")).edges);
    chain.edges = QList<Edge> {};
    const auto empty = loadBytes(fileWith(chain)).archive.chains.at(QStringLiteral("topic:k1")).edges;
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());

    MuseumThinkingChainArchive withHistory;
    MuseumHistoryConflictResult history;
    history.seedKey = QStringLiteral("seed:r1:0");
    history.createdAt = may(3);
    history.findings = { { material(QStringLiteral("M3"), QStringLiteral("r3"), may(1)),
                             MuseumChainFindingType::changed, QStringLiteral("NOW 认为要快，M3 认为要慢") },
        { material(QStringLiteral("M4"), QStringLiteral("r4"), may(1)), MuseumChainFindingType::changed,
            QStringLiteral("  \n ") } };
    withHistory.histories.emplace(QStringLiteral("history:seed:r1:0"), history);
    const auto findings
        = loadBytes(*withHistory.encode()).archive.histories.at(QStringLiteral("history:seed:r1:0")).findings;
    ASSERT_EQ(findings.size(), 1);
    EXPECT_EQ(findings[0].note, u"当前观点认为要快，历史观点认为要慢");
}

} // namespace
} // namespace velmora
