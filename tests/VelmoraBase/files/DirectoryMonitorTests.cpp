#include "VelmoraBase/files/DirectoryMonitor.h"

#include "FileTestHelpers.h"
#include "support/FakeClock.h"
#include "support/ScopedTestHome.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

// A real folder tree under a throwaway home, watched by a monitor whose
// debounce and rescans only run when the test moves the fake clock: the
// watches are real, the timing is the test's.
class DirectoryMonitorTest : public ::testing::Test {
protected:
    static constexpr auto kDebounce = 300ms;
    static constexpr auto kFallback = 2s;

    void SetUp() override { root = home.root() + QStringLiteral("/drive"); }

    void make(const QStringList& folders, const QStringList& files = {})
    {
        for (const QString& folder : folders)
            ASSERT_TRUE(QDir().mkpath(path(folder)));
        for (const QString& file : files)
            writeBytes(path(file), "x");
    }

    QString path(const QString& relative) const { return relative.isEmpty() ? root : root + "/" + relative; }

    void startMonitor(DirectoryMonitor::Options options = {})
    {
        options.debounce = kDebounce;
        options.fallbackRescanInterval = kFallback;
        options.rescanInterval = 0s;
        monitor = std::make_unique<DirectoryMonitor>(root, clock, std::move(options));
        QObject::connect(monitor.get(), &DirectoryMonitor::changed,
            [this](const DirectoryChange& change) { events.push_back(change); });
        monitor->start();
    }

    // Waits until a watch has reported the change, lets the rest of the burst
    // arrive (it only restarts the debounce: the fake clock stands still), then
    // lets the debounce run out.
    ::testing::AssertionResult settle()
    {
        const size_t before = events.size();
        if (!waitUntil([&] { return monitor->hasPendingChanges(); }))
            return ::testing::AssertionFailure() << "no watch reported the change";
        runEventsFor(100);
        clock.advance(kDebounce);
        if (events.size() != before + 1)
            return ::testing::AssertionFailure() << (events.size() - before) << " announcements, not one";
        return ::testing::AssertionSuccess();
    }

    ScopedTestHome home;
    FakeClock clock;
    QString root;
    std::unique_ptr<DirectoryMonitor> monitor;
    std::vector<DirectoryChange> events;
};

} // namespace

TEST_F(DirectoryMonitorTest, ReportsTouchedRenamedAndNewEntriesByFolder)
{
    struct Case {
        const char* name;
        std::function<void()> act;
        QString folder;
    };
    const std::vector<Case> cases {
        { "touch",
            [this] {
                ASSERT_EQ(
                    ::utimensat(AT_FDCWD, QFile::encodeName(path("a/note.md")).constData(), nullptr, 0), 0);
            },
            "a" },
        { "mv over a file",
            [this] {
                writeBytes(path("a/b/.tmp"), "new");
                ASSERT_EQ(std::rename(QFile::encodeName(path("a/b/.tmp")).constData(),
                              QFile::encodeName(path("a/b/deep.md")).constData()),
                    0);
            },
            "a/b" },
        { "new file in the root", [this] { writeBytes(path("top.md"), "x"); }, "" },
        { "removed file", [this] { ASSERT_TRUE(QFile::remove(path("a/note.md"))); }, "a" },
    };
    make({ "a/b" }, { "a/note.md", "a/b/deep.md" });
    startMonitor();
    ASSERT_TRUE(monitor->isWatchingEverything());
    EXPECT_EQ(monitor->watchCount(), 3);
    EXPECT_TRUE(events.empty()) << "the first walk announces nothing";

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        ASSERT_TRUE(settle());
        EXPECT_TRUE(events.back().folders.contains(c.folder))
            << events.back().folders.join(", ").toStdString();
        EXPECT_EQ(events.back().generation, events.size());
        EXPECT_FALSE(events.back().fromRescan);
    }
}

TEST_F(DirectoryMonitorTest, ReCreatedAndReplacedSubfoldersAreWatchedAgain)
{
    make({ "a/b", ".hidden" }, { "a/b/one.md" });
    DirectoryMonitor::Options options;
    options.skipFolder = [](const WalkEntry& folder) { return folder.name.startsWith('.'); };
    startMonitor(options);
    EXPECT_EQ(monitor->watchCount(), 3) << "the root, a and a/b; not the hidden folder";

    // Removed and made again under the same name.
    ASSERT_TRUE(QDir(path("a/b")).removeRecursively());
    ASSERT_TRUE(settle());
    EXPECT_EQ(events.back().folders, QStringList({ "a", "a/b" }));
    ASSERT_TRUE(QDir().mkpath(path("a/b/c")));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(events.back().folders.contains("a/b/c")) << "the new subtree is walked at once";
    writeBytes(path("a/b/c/two.md"), "x");
    ASSERT_TRUE(settle()) << "the new folder's own watch reports";
    EXPECT_EQ(events.back().folders, QStringList({ "a/b/c" }));

    // Replaced by a folder moved over it.
    make({ "staging" }, { "staging/moved.md" });
    ASSERT_TRUE(QDir(path("a/b")).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(path("a/b")));
    ASSERT_TRUE(settle());
    ASSERT_EQ(std::rename(
                  QFile::encodeName(path("staging")).constData(), QFile::encodeName(path("a/b")).constData()),
        0);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(events.back().folders.contains("a/b"));
    writeBytes(path("a/b/three.md"), "x");
    ASSERT_TRUE(settle()) << "the moved-in folder is watched";
    EXPECT_EQ(events.back().folders, QStringList({ "a/b" }));
    EXPECT_TRUE(monitor->isWatchingEverything());
    EXPECT_EQ(monitor->watchCount(), 3);
}

TEST_F(DirectoryMonitorTest, ABurstOfFiveHundredFilesIsOneAnnouncement)
{
    make({ "burst" });
    startMonitor();
    for (int i = 0; i < 500; ++i)
        writeBytes(path(QStringLiteral("burst/%1.md").arg(i)), "x");
    ASSERT_TRUE(settle());
    EXPECT_EQ(events.back().folders, QStringList({ "burst" }));
    EXPECT_EQ(events.back().generation, 1u);

    // The announcement's walk saw every file: a full walk finds nothing new.
    runEventsFor(100);
    clock.advance(kDebounce);
    const size_t announced = events.size();
    monitor->rescanNow();
    EXPECT_EQ(events.size(), announced);
}

TEST_F(DirectoryMonitorTest, WithoutEnoughWatchesTimedRescansFindTheChanges)
{
    make({ "a", "b", "c" }, { "a/in-place.md", "c/x.md" });
    DirectoryMonitor::Options options;
    options.watchLimit = 2;
    startMonitor(options);
    EXPECT_EQ(monitor->watchCount(), 2);
    EXPECT_FALSE(monitor->isWatchingEverything());

    // An unwatched folder, and a file rewritten in place (which no folder
    // watch sees): both turn up at the next rescan.
    writeBytes(path("c/new.md"), "x");
    {
        QFile file(path("a/in-place.md"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("more");
    }
    runEventsFor(100);
    clock.advance(kDebounce); // whatever the watches saw
    clock.advance(kFallback);
    ASSERT_FALSE(events.empty());
    const DirectoryChange& rescan = events.back();
    EXPECT_TRUE(rescan.fromRescan);
    EXPECT_TRUE(rescan.folders.contains("a"));
    EXPECT_TRUE(rescan.folders.contains("c"));

    // The rescans keep going while watches are missing.
    const size_t before = events.size();
    writeBytes(path("b/late.md"), "x");
    ASSERT_TRUE(QDir().mkpath(path("c/sub")));
    runEventsFor(100);
    clock.advance(kDebounce);
    clock.advance(kFallback);
    ASSERT_GT(events.size(), before);
    QStringList seen;
    for (size_t i = before; i < events.size(); ++i)
        seen += events[i].folders;
    EXPECT_TRUE(seen.contains("b"));
    EXPECT_TRUE(seen.contains("c/sub"));
}

TEST_F(DirectoryMonitorTest, AMissingRootIsWaitedForAndItsRemovalReported)
{
    startMonitor();
    EXPECT_FALSE(monitor->isWatchingEverything());
    clock.advance(kFallback);
    EXPECT_TRUE(events.empty());

    make({ "a" }, { "a/x.md" });
    clock.advance(kFallback);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.back().folders, QStringList({ "", "a" }));
    EXPECT_TRUE(monitor->isWatchingEverything());

    ASSERT_TRUE(QDir(root).removeRecursively());
    ASSERT_TRUE(settle());
    EXPECT_EQ(events.back().folders, QStringList({ "", "a" }));
    EXPECT_FALSE(monitor->isWatchingEverything());

    monitor->stop();
    make({ "b" });
    clock.advance(kFallback * 3);
    runEventsFor(50);
    EXPECT_EQ(events.size(), 2u) << "nothing after stop()";
}
