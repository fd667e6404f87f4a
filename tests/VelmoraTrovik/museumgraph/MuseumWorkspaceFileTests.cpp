/*
 * Checks the saved workspace as bytes, as a value and as a file. kFull and fullWorkspace describe
 * the same state, one as JSON and one as a struct, and have to change together; the format cases
 * decode edited copies of kFull or encode a workspace and compare the bytes. The store case then
 * saves and loads through DiziRedizoStore and looks at the file between the steps.
 */
#include "VelmoraTrovik/museum/store/DiziRedizoStore.h"
#include "VelmoraTrovik/museum/store/MuseumWorkspaceFile.h"

#include "VelmoraTrovik/museumstore/MuseumStoreTestSupport.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>

namespace velmora {
namespace {

// The encoder's output is compared with these bytes, so the key order, the lack of spaces and the
// short number forms such as -2 and 3 are part of the expectation.
const QByteArray kFull
    = R"({"positions":{"k:a":{"x":1.5,"y":-2},"r:b":{"x":0,"y":3}},"pinned":["k:a"],)"
      R"("scale":1.25,"offset":{"x":10,"y":-20},"hasCamera":true,)"
      R"("exploration":{"folders":["Work"],"period":30,"visibleIDs":["k:a","r:b"],)"
      R"("selectedID":"k:a","readingTopicID":"k:a","pathStart":"r:b","route":["k:a","r:b"],)"
      R"("sourceFilter":"documents","showsInstructions":false,"onlyCrossProject":true},)"
      R"("layoutVersion":4,"layoutSignature":"abc"})";

MuseumWorkspace fullWorkspace()
{
    MuseumWorkspace workspace;
    workspace.positions = { { "k:a", { 1.5, -2 } }, { "r:b", { 0, 3 } } };
    workspace.pinned = { "k:a" };
    workspace.scale = 1.25;
    workspace.offset = { 10, -20 };
    workspace.hasCamera = true;
    MuseumExploration exploration;
    exploration.folders = MuseumStringSet { "Work" };
    exploration.period = 30;
    exploration.visibleIDs = MuseumStringSet { "k:a", "r:b" };
    exploration.selectedID = "k:a";
    exploration.readingTopicID = "k:a";
    exploration.pathStart = "r:b";
    exploration.route = { "k:a", "r:b" };
    exploration.sourceFilter = MuseumSourceFilter::documents;
    exploration.showsInstructions = false;
    exploration.onlyCrossProject = true;
    workspace.exploration = exploration;
    workspace.layoutVersion = 4;
    workspace.layoutSignature = "abc";
    return workspace;
}

QByteArray replaced(QByteArray bytes, const char* from, const char* to)
{
    // When from does not occur, replace returns the bytes unchanged, so a search text that no
    // longer matches kFull would make its case test the complete document.
    return bytes.replace(from, to);
}

TEST(MuseumWorkspaceFile, ReadingIsWholeOrNothing)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        bool usable;
    };
    // An unknown key is ignored and a null layout version is accepted, while a required key that
    // is missing or has a wrong type rejects the whole document. 1e999 is beyond the range of a
    // double.
    const std::vector<Case> cases {
        { "complete", kFull, true },
        { "extra key", replaced(kFull, R"("scale")", R"("zoomHint":2,"scale")"), true },
        { "no hasCamera", replaced(kFull, R"("hasCamera":true,)", ""), false },
        { "no period", replaced(kFull, R"("period":30,)", ""), false },
        { "no route", replaced(kFull, R"("route":["k:a","r:b"],)", ""), false },
        { "unknown source filter", replaced(kFull, R"("documents")", R"("videos")"), false },
        { "mistyped pin", replaced(kFull, R"(["k:a"])", "[1]"), false },
        { "point without y", replaced(kFull, R"("y":3})", "}"), false },
        { "huge scale", replaced(kFull, "1.25", "1e999"), false },
        { "not JSON", "{", false },
        { "null layout version", replaced(kFull, R"("layoutVersion":4)", R"("layoutVersion":null)"), true },
    };
    for (const Case& c : cases) {
        const auto decoded = MuseumWorkspaceFile::decode(c.bytes);
        EXPECT_EQ(decoded.has_value(), c.usable) << c.name;
    }
    EXPECT_EQ(MuseumWorkspaceFile::decode(kFull), fullWorkspace());
}

TEST(MuseumWorkspaceFile, WritingLeavesAbsentOptionalsOutAndRefusesNaN)
{
    const auto full = MuseumWorkspaceFile::encode(fullWorkspace());
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, kFull);

    const auto bare = MuseumWorkspaceFile::encode(MuseumWorkspace {});
    ASSERT_TRUE(bare);
    // Exploration, layout version and signature have no value here and are left out, not written
    // as null.
    EXPECT_EQ(*bare, R"({"positions":{},"pinned":[],"scale":1,"offset":{"x":0,"y":0},"hasCamera":false})");

    MuseumWorkspace bad;
    bad.positions["k:a"] = { std::numeric_limits<double>::infinity(), 0 };
    EXPECT_FALSE(MuseumWorkspaceFile::encode(bad));
}

TEST(MuseumWorkspaceFile, ResolvedFolders)
{
    const auto with = [](std::optional<MuseumStringSet> folders, std::optional<QString> folder) {
        MuseumExploration exploration;
        exploration.folders = std::move(folders);
        exploration.folder = std::move(folder);
        return exploration.resolvedFolders();
    };
    // An empty set is still a value, so it wins over folder and comes back as an empty set, not as
    // nullopt.
    EXPECT_EQ(with(MuseumStringSet {}, QStringLiteral("Work")), MuseumStringSet {});
    EXPECT_EQ(with(std::nullopt, QStringLiteral("全部记录")), std::nullopt);
    EXPECT_EQ(with(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(with(std::nullopt, QStringLiteral("Work")), MuseumStringSet { "Work" });
    // Slashes at both ends are stripped from the fallback folder name.
    EXPECT_EQ(with(std::nullopt, QStringLiteral("/Work/")), MuseumStringSet { "Work" });
}

using MuseumWorkspaceStoreTest = test::MuseumStoreTest;

TEST_F(MuseumWorkspaceStoreTest, RoundTripThroughTheStore)
{
    DiziRedizoStore store(setup());
    const QString path = museumFolder() + QStringLiteral("/network-layout-v2.json");
    EXPECT_EQ(store.workspacePath(), path);
    // With no workspace saved yet, loading gives the default one. waitFor runs an event loop until
    // the coroutine has finished, which turns the calls into plain sequential steps.
    EXPECT_EQ(QCoro::waitFor(store.loadWorkspace()), MuseumWorkspace {});

    ASSERT_TRUE(QCoro::waitFor(store.saveWorkspace(fullWorkspace())));
    EXPECT_EQ(QCoro::waitFor(store.loadWorkspace()), fullWorkspace());
    struct stat info { };
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &info), 0);
    // The mask keeps the permission bits only; 0600 means that the owner alone may read and write
    // the file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A workspace that cannot be written leaves the old file in place.
    const QByteArray before = test::readFile(path);
    MuseumWorkspace broken = fullWorkspace();
    broken.scale = std::nan("");
    EXPECT_FALSE(QCoro::waitFor(store.saveWorkspace(broken)));
    EXPECT_EQ(test::readFile(path), before);

    // A damaged file reads as the default workspace and stays until a save.
    test::writeFile(path, replaced(kFull, R"("hasCamera":true,)", ""));
    // hasCamera is required, so the file is rejected as a whole and none of its intact values
    // reach the result.
    EXPECT_EQ(QCoro::waitFor(store.loadWorkspace()), MuseumWorkspace {});
    ASSERT_TRUE(QCoro::waitFor(store.saveWorkspace(MuseumWorkspace {})));
    EXPECT_EQ(QCoro::waitFor(store.loadWorkspace()), MuseumWorkspace {});
}

} // namespace
} // namespace velmora
