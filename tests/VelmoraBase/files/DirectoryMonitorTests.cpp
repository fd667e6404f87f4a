#include "VelmoraBase/files/DirectoryMonitor.h"

#include "FileTestHelpers.h"
#include "VelmoraBase/log/LogFormat.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/RawFileNames.h"
#include "support/ScopedTestHome.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/inotify.h>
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
    static constexpr auto kMaxWait = 1s;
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
        options.maxWait = kMaxWait;
        options.fallbackRescanInterval = kFallback;
        options.rescanInterval = 0s;
        monitor = std::make_unique<DirectoryMonitor>(root, clock, std::move(options));
        QObject::connect(monitor.get(), &DirectoryMonitor::changed, [this](const DirectoryChange& change) {
            events.push_back(change);
            announcedAt.push_back(clock.monotonicNow());
        });
        monitor->start();
    }

    // Waits until a watch has reported the change and the monitor has read
    // every notice of it (the rest of a burst only restarts the debounce: the
    // fake clock stands still), then lets the debounce run out.
    ::testing::AssertionResult settle()
    {
        const size_t before = events.size();
        if (!waitUntil([&] { return monitor->hasPendingChanges() && !monitor->hasUnreadNotices(); }))
            return ::testing::AssertionFailure() << "no watch reported the change";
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
    // The fake clock's time of each announcement.
    std::vector<Clock::TimePoint> announcedAt;
};

void makeEmptyFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
}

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
        { "rewritten in place",
            [this] {
                QFile file(path("a/b/deep.md"));
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                ASSERT_EQ(file.write("y"), 1);
            },
            "a/b" },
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
    ASSERT_TRUE(waitUntil([&] { return !monitor->hasUnreadNotices(); }));
    clock.advance(kDebounce);
    const size_t announced = events.size();
    monitor->rescanNow();
    EXPECT_EQ(events.size(), announced);
}

TEST_F(DirectoryMonitorTest, WithoutEnoughWatchesTimedRescansFindTheChanges)
{
    make({ "a", "b", "c" }, { "b/in-place.md", "c/x.md" });
    DirectoryMonitor::Options options;
    options.watchLimit = 2;
    startMonitor(options);
    EXPECT_EQ(monitor->watchCount(), 2);
    EXPECT_FALSE(monitor->isWatchingEverything());

    // Unwatched folders: a new file, and a file rewritten in place; both
    // turn up at the next rescan.
    writeBytes(path("c/new.md"), "x");
    {
        QFile file(path("b/in-place.md"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("more");
    }
    ASSERT_TRUE(waitUntil([&] { return !monitor->hasUnreadNotices(); }));
    clock.advance(kDebounce); // whatever the watches saw
    clock.advance(kFallback);
    ASSERT_FALSE(events.empty());
    const DirectoryChange& rescan = events.back();
    EXPECT_TRUE(rescan.fromRescan);
    EXPECT_TRUE(rescan.folders.contains("b"));
    EXPECT_TRUE(rescan.folders.contains("c"));

    // The rescans keep going while watches are missing, backed off.
    const size_t before = events.size();
    writeBytes(path("b/late.md"), "x");
    ASSERT_TRUE(QDir().mkpath(path("c/sub")));
    ASSERT_TRUE(waitUntil([&] { return !monitor->hasUnreadNotices(); }));
    clock.advance(kDebounce);
    clock.advance(kFallback * 2);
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
    expectNothingWithin(50);
    EXPECT_EQ(events.size(), 2u) << "nothing after stop()";
}

TEST_F(DirectoryMonitorTest, AQuietFolderIsAnnouncedPromptlyWhileItsNeighbourIsBusy)
{
    make({ "busy", "quiet" });
    startMonitor();
    const Clock::TimePoint started = clock.monotonicNow();
    std::optional<Clock::TimePoint> quietWritten;
    // Something lands in "busy" every 100 ms for four seconds.
    for (int step = 0; step < 40; ++step) {
        writeBytes(path(QStringLiteral("busy/%1.md").arg(step)), "x");
        ASSERT_TRUE(waitUntil([&] { return monitor->pendingFolders().contains("busy"); }));
        if (step == 10) {
            writeBytes(path("quiet/note.md"), "x");
            ASSERT_TRUE(waitUntil([&] { return monitor->pendingFolders().contains("quiet"); }));
            quietWritten = clock.monotonicNow();
        }
        clock.advance(100ms);
    }

    std::vector<Clock::TimePoint> busyAt;
    std::optional<Clock::TimePoint> quietAt;
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].folders.contains("busy"))
            busyAt.push_back(announcedAt[i]);
        if (events[i].folders.contains("quiet") && !quietAt)
            quietAt = announcedAt[i];
    }
    ASSERT_TRUE(quietAt.has_value()) << "the quiet folder waited for its neighbour";
    EXPECT_LE(*quietAt - *quietWritten, Clock::Duration(kDebounce));
    // The busy folder itself is announced at the latest a second after its
    // first unannounced change.
    ASSERT_GE(busyAt.size(), 3u);
    EXPECT_LE(busyAt.front() - started, Clock::Duration(kMaxWait));
    for (size_t i = 1; i < busyAt.size(); ++i)
        EXPECT_LE(busyAt[i] - busyAt[i - 1], Clock::Duration(kMaxWait + 100ms)) << "announcement " << i;
}

TEST_F(DirectoryMonitorTest, AnOverflowingEventQueueIsFollowedByAWalkAtOnce)
{
    int queueSize = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queueSize;
    if (queueSize <= 0 || queueSize > 200000)
        GTEST_SKIP() << "the inotify queue holds " << queueSize << " events";
    make({ "flood", "other" });
    startMonitor();

    // Each empty file queues two events (made, closed after writing); this
    // thread does not read the queue meanwhile, so it overflows, and the
    // kernel drops what comes after, the file in "other" included.
    for (int i = 0; i < queueSize / 2 + 100; ++i)
        makeEmptyFile(path(QStringLiteral("flood/%1").arg(i)));
    writeBytes(path("other/late.md"), "x");

    // The fake clock stands still: neither a debounce nor a timed rescan runs.
    ASSERT_TRUE(waitUntil([&] { return !events.empty(); }));
    EXPECT_TRUE(events.front().fromRescan);
    EXPECT_EQ(events.front().folders, QStringList({ "flood", "other" }));
}

TEST_F(DirectoryMonitorTest, RefusedWatchesBackOffTheWalksAndAreAskedForAgain)
{
    make({ "a", "b" });
    // The system's watches, as few as the test says.
    int available = 1;
    std::vector<qint64> refusedAt; // seconds since the start
    const Clock::TimePoint started = clock.monotonicNow();
    DirectoryMonitor::Options options;
    options.addWatch = [&](int fd, const char* folder, std::uint32_t mask) {
        if (available == 0) {
            refusedAt.push_back(
                std::chrono::duration_cast<std::chrono::seconds>(clock.monotonicNow() - started).count());
            errno = ENOSPC;
            return -1;
        }
        const int descriptor = ::inotify_add_watch(fd, folder, mask);
        if (descriptor >= 0)
            --available;
        return descriptor;
    };
    startMonitor(options);
    EXPECT_EQ(monitor->watchCount(), 1);

    for (int second = 0; second < 100; ++second)
        clock.advance(1s);
    // Asked once at the start and once at each walk; the walks wait twice as
    // long each time, up to 30 s.
    EXPECT_EQ(refusedAt, (std::vector<qint64> { 0, 2, 6, 14, 30, 60, 90 }));
    EXPECT_FALSE(monitor->isWatchingEverything());

    // The limit is raised: the next walk adds the missing watches.
    available = 100;
    clock.advance(30s);
    EXPECT_TRUE(monitor->isWatchingEverything());
    EXPECT_EQ(monitor->watchCount(), 3);
    writeBytes(path("b/new.md"), "x");
    ASSERT_TRUE(settle()) << "the new watch reports";
    EXPECT_EQ(events.back().folders, QStringList({ "b" }));
    EXPECT_FALSE(events.back().fromRescan);
    EXPECT_EQ(clock.pendingCalls(), 0u) << "no fallback walks once everything is watched";
}

TEST_F(DirectoryMonitorTest, NamesThatAreNotUtf8AreCountedAndLoggedRedacted)
{
    setLogPrivateDataShownForTesting(false);
    make({ "a" });
    RawFileNames raw;
    raw.file(path("a"), "bad\xff.md");
    LogCapture log;
    startMonitor();
    EXPECT_EQ(monitor->skippedNames(), 1);

    raw.folder(path("a"), "dir\xfe");
    ASSERT_TRUE(settle());
    EXPECT_EQ(events.back().folders, QStringList({ "a" }));
    EXPECT_EQ(events.back().skippedNames, 2);
    monitor->rescanNow();

    // Once when each appeared, not at every walk; never the names.
    const QStringList lines = log.messages().filter("not valid UTF-8");
    EXPECT_EQ(lines.size(), 2) << log.messages().join("\n").toStdString();
    for (const QString& line : lines) {
        EXPECT_TRUE(line.contains("<private>")) << line.toStdString();
        EXPECT_FALSE(line.contains("bad") || line.contains(QChar(0xFFFD))) << line.toStdString();
    }
    monitor.reset();
    setLogPrivateDataShownForTesting(std::nullopt);
}

// A root moved away and replaced by another folder at its path is said so
// once, so that whoever holds the old folder open resolves it again.
TEST_F(DirectoryMonitorTest, ARootMovedAwayOrReplacedIsSaidSo)
{
    make({ "a" }, { "a/x.md" });
    startMonitor();
    writeBytes(path("a/x.md"), "edited");
    ASSERT_TRUE(settle());
    EXPECT_FALSE(events.back().rootMoved);

    const QString trash = home.root() + "/Trash";
    ASSERT_TRUE(QDir().mkpath(trash));
    ASSERT_TRUE(QDir().rename(root, trash + "/drive"));
    make({ "a" }, { "a/x.md" });
    clock.advance(kFallback);
    ASSERT_TRUE(waitUntil([&] { return !monitor->hasUnreadNotices(); }));
    clock.advance(kFallback);
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(std::any_of(events.begin() + 1, events.end(), [](const DirectoryChange& change) {
        return change.rootMoved && change.folders.contains(QString());
    }));

    const size_t before = events.size();
    writeBytes(path("a/x.md"), "again");
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(kMaxWait);
        return events.size() > before;
    }));
    EXPECT_FALSE(events.back().rootMoved) << "said once, not at every change";
}
