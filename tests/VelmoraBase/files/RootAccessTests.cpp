#include "VelmoraBase/files/RootAccess.h"

#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/DirectoryWalker.h"
#include "VelmoraBase/files/FileSettle.h"
#include "VelmoraBase/files/FileSystemProbe.h"
#include "VelmoraBase/files/ReadLease.h"

#include "FileTestHelpers.h"
#include "support/LogCapture.h"
#include "support/ScopedTestHome.h"
#include "support/ShareStandIn.h"
#include "support/UnprivilegedRun.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

using namespace velmora;
using namespace velmora::test;

namespace {

const QByteArray kOld = QByteArrayLiteral("# Day\n\nold entry that must survive\n");
// Big enough that a partly written file would show.
const QByteArray kNew = QByteArray(256 * 1024, 'n');

constexpr const char* kChildVariable = "VELMORA_ROOT_ACCESS_CHILD";

// A records root and a lock folder beside it, in a throwaway home.
class RootAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(m_root + "/notes"));
        ASSERT_TRUE(QDir().mkpath(m_locks));
        ASSERT_TRUE(QDir().mkpath(m_outside));
    }

    RootAccess open(RenameStrategy strategy = RenameStrategy::kernelFirst,
        BeneathResolution resolution = BeneathResolution::kernelFirst,
        std::chrono::milliseconds lockPatience = std::chrono::seconds(10)) const
    {
        auto access = RootAccess::open(m_root, { m_locks, resolution, strategy, lockPatience });
        EXPECT_TRUE(access) << access.error().logDescription().toStdString();
        return std::move(*access);
    }

    QString at(const QString& relative) const { return m_root + "/" + relative; }

    // Runs RootAccessChild.Run in a new copy of this test program.
    void startChild(QProcess& child, const QString& action, const QMap<QString, QString>& settings = {}) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildVariable, action);
        environment.insert("VELMORA_ROOT_ACCESS_ROOT", m_root);
        environment.insert("VELMORA_ROOT_ACCESS_LOCKS", m_locks);
        for (auto it = settings.begin(); it != settings.end(); ++it)
            environment.insert(it.key(), it.value());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.setStandardOutputFile(QProcess::nullDevice());
        child.start(QCoreApplication::applicationFilePath(), { "--gtest_filter=RootAccessChild.Run" });
        ASSERT_TRUE(child.waitForStarted(10000));
    }

    ScopedTestHome m_home;
    QString m_root = m_home.root() + "/Records";
    QString m_locks = m_home.root() + "/runtime-locks";
    QString m_outside = m_home.root() + "/outside";
};

int killAt(AtomicWriteStep reached, AtomicWriteStep step)
{
    if (reached == step)
        ::raise(SIGKILL);
    return 0;
}

const char* stepName(AtomicWriteStep step)
{
    switch (step) {
    case AtomicWriteStep::stagingCreated:
        return "stagingCreated";
    case AtomicWriteStep::stagingWritten:
        return "stagingWritten";
    case AtomicWriteStep::beforeRename:
        return "beforeRename";
    case AtomicWriteStep::linked:
        return "linked";
    case AtomicWriteStep::renamed:
        return "renamed";
    case AtomicWriteStep::beforeRemove:
        return "beforeRemove";
    case AtomicWriteStep::removed:
        return "removed";
    case AtomicWriteStep::beforeLink:
        return "beforeLink";
    case AtomicWriteStep::beforeExchange:
        return "beforeExchange";
    case AtomicWriteStep::exchanged:
        return "exchanged";
    case AtomicWriteStep::beforeSwapBack:
        return "beforeSwapBack";
    case AtomicWriteStep::swapBackRound:
        return "swapBackRound";
    case AtomicWriteStep::swapBackExchange:
        return "swapBackExchange";
    case AtomicWriteStep::beforeSetAside:
        return "beforeSetAside";
    case AtomicWriteStep::setAside:
        return "setAside";
    case AtomicWriteStep::placedWithoutExchange:
        return "placedWithoutExchange";
    }
    return "?";
}

// An outside program's save in the two ways editors make one: writing into
// the file at the path (as `>` does), or a new file renamed over it (vim).
// Returns false for an in-place save whose file was no longer at the path
// once written: it was opened just as a replace moved the file away. Such a
// save must still end up in a file, so the check counts it like any other.
bool editorSave(const QString& style, const QString& path, const QByteArray& bytes)
{
    if (style == QLatin1String("in place")) {
        UniqueFd fd(::open(PosixFile::encode(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        EXPECT_TRUE(fd) << std::strerror(errno);
        if (!fd)
            return true;
        EXPECT_TRUE(PosixFile::writeAll(fd.get(), bytes, path));
        struct stat written { };
        struct stat atPath { };
        EXPECT_EQ(::fstat(fd.get(), &written), 0);
        return ::lstat(PosixFile::encode(path).constData(), &atPath) == 0 && atPath.st_dev == written.st_dev
            && atPath.st_ino == written.st_ino;
    }
    const QString fresh = path + ".swp";
    writeBytes(fresh, bytes);
    EXPECT_EQ(::rename(PosixFile::encode(fresh).constData(), PosixFile::encode(path).constData()), 0);
    return true;
}

// The race's contents. An editor's save says which save it is; a save of the
// writer says which of the editor's saves it was made over, so a loaded
// version can be traced to the editor save it keeps.
QByteArray editorContent(int save)
{
    return "editor " + QByteArray::number(save) + "\n" + QByteArray(4 * 1024 + save % 7, 'e');
}

QByteArray writerContent(int round, int editorSave)
{
    return "writer " + QByteArray::number(round) + " over editor " + QByteArray::number(editorSave) + "\n"
        + QByteArray(4 * 1024 + round % 5, 'w');
}

// The editor save a version keeps; none for anything else.
std::optional<int> keptEditorSave(const QByteArray& bytes)
{
    const QByteArray line = bytes.left(bytes.indexOf('\n'));
    const QList<QByteArray> words = line.split(' ');
    bool ok = false;
    int save = 0;
    if (words.size() == 2 && words[0] == "editor")
        save = words[1].toInt(&ok);
    else if (words.size() == 5 && words[0] == "writer" && words[2] == "over" && words[3] == "editor")
        save = words[4].toInt(&ok);
    if (!ok)
        return std::nullopt;
    return save;
}

// What reads beside an editor saving in place found: each one whole (one of
// the editor's two versions), said busy, or torn.
struct ReadsBesideAnEditor {
    int whole = 0;
    int busy = 0;
    int torn = 0;

    template <typename Contents>
    void note(const Contents& contents, const QByteArray& first, const QByteArray& second)
    {
        if (!contents) {
            EXPECT_EQ(contents.error().fileCode(), FileErrorCode::writerHeldOpen)
                << contents.error().logDescription().toStdString();
            ++busy;
        } else if (contents->bytes == first || contents->bytes == second) {
            ++whole;
        } else {
            ++torn;
            ADD_FAILURE() << "torn: " << contents->bytes.size() << " bytes, starting "
                          << contents->bytes.left(8).toStdString();
        }
    }
};

} // namespace

// The other side of the multi-process tests: does what the environment says
// in a real second process, then exits with 0 when all went as expected.
TEST(RootAccessChild, Run)
{
    const QString action = qEnvironmentVariable(kChildVariable);
    if (action.isEmpty())
        GTEST_SKIP() << "runs only as a child process";
    const bool fallback = qEnvironmentVariable("VELMORA_ROOT_ACCESS_STRATEGY") == "fallback";
    const RenameStrategy strategy = fallback ? RenameStrategy::fallbackOnly : RenameStrategy::kernelFirst;
    const int patienceMs = qEnvironmentVariableIntValue("VELMORA_ROOT_ACCESS_PATIENCE_MS");
    auto access = RootAccess::open(qEnvironmentVariable("VELMORA_ROOT_ACCESS_ROOT"),
        { qEnvironmentVariable("VELMORA_ROOT_ACCESS_LOCKS"), BeneathResolution::kernelFirst, strategy,
            patienceMs > 0 ? std::chrono::milliseconds(patienceMs) : RootAccessOptions {}.lockPatience });
    if (!access)
        std::_Exit(10);
    const auto step = AtomicWriteStep(qEnvironmentVariableIntValue("VELMORA_ROOT_ACCESS_STEP"));
    const AtomicFaultHook hook = [step](AtomicWriteStep reached) { return killAt(reached, step); };
    AtomicWriteOptions write;
    write.faultHook = hook;
    write.renameStrategy = strategy;
    write.userAttributes = qEnvironmentVariable("VELMORA_ROOT_ACCESS_XATTRS") != "off";

    int status = 0;
    if (action == "write") {
        (void)access->compareAndWrite("notes/day.md", ExpectedContent::bytes(kOld), kNew, write);
        status = 3; // the kill point was never reached
    } else if (action == "create") {
        (void)access->create("notes/new.md", kNew, write);
        status = 3;
    } else if (action == "move") {
        (void)access->move("notes/day.md", "archive/day.md", hook);
        status = 3;
    } else if (action == "hold") {
        // Takes the root and keeps it, as a process that was stopped would.
        (void)access->locked([&](const RootAccess::Locked& root) -> std::expected<void, FileError> {
            if (auto marker = root.create("held", "child"); !marker)
                return std::unexpected(marker.error());
            std::this_thread::sleep_for(std::chrono::minutes(5));
            return {};
        });
        status = 5;
    } else if (action == "write over their save") {
        // Another program saves after the check; this writer dies right after
        // the exchange that swapped their save out.
        AtomicWriteOptions theirs;
        theirs.faultHook = [&](AtomicWriteStep reached) {
            if (reached == AtomicWriteStep::beforeExchange)
                editorSave("rename over", access->path() + "/notes/day.md", "their save");
            return killAt(reached, step);
        };
        (void)access->compareAndWrite("notes/day.md", ExpectedContent::bytes(kOld), kNew, theirs);
        status = 3;
    } else if (action == "editor") {
        // An editor saving as fast as it can while a writer of ours writes the
        // same record. After each few saves, inside the root lock (so no write
        // of ours is halfway), the record must still keep the last: as it is,
        // or under a writer's save made over it. A last save that went into a
        // file a write had moved away, and that is in no file now, is lost
        // too; how many of the lost went that way is said apart (editorSave).
        const QString style = qEnvironmentVariable("VELMORA_ROOT_ACCESS_STYLE");
        const int durationMs = qEnvironmentVariableIntValue("VELMORA_ROOT_ACCESS_DURATION_MS");
        const QString path = access->path() + "/notes/day.md";
        int saves = 0;
        int bursts = 0;
        int lost = 0;
        int overlapped = 0;
        QElapsedTimer running;
        running.start();
        // At least one round: a child held off the processor past the
        // duration would otherwise report no saves at all.
        while (saves == 0 || running.elapsed() < durationMs) {
            // Saves back to back, a few or many, so that some are still coming
            // while a write of ours is under way.
            ++bursts;
            bool landed = true;
            for (int burst = 0; burst < 1 + bursts % 8; ++burst) {
                ++saves;
                landed = editorSave(style, path, editorContent(saves));
            }
            // The turnstile keeps the writer from taking the root lock again
            // and again while the check waits for it.
            auto turn = PosixFile::lockFileExclusive(qEnvironmentVariable("VELMORA_ROOT_ACCESS_TURNSTILE"));
            if (!turn) {
                std::fprintf(
                    stderr, "editor: the turnstile failed: %s\n", qPrintable(turn.error().logDescription()));
                status = 7;
                break;
            }
            const auto now
                = access->locked([&](const RootAccess::Locked& root) -> std::expected<QByteArray, FileError> {
                      turn->reset();
                      const auto read = root.read("notes/day.md", -1);
                      if (!read)
                          return std::unexpected(read.error());
                      return read->bytes;
                  });
            if (!now) {
                // A record that cannot be read is not a lost save: said apart.
                std::fprintf(stderr, "editor: the check's root lock or read failed: %s\n",
                    qPrintable(now.error().logDescription()));
                status = 4;
            } else if (keptEditorSave(*now) != saves) {
                // An older save at the path, the editor's own or one of ours
                // made over it, is a lost save, whichever file the last one
                // went into.
                ++lost;
                if (!landed)
                    ++overlapped;
            }
        }
        QFile result(qEnvironmentVariable("VELMORA_ROOT_ACCESS_RESULT"));
        if (!result.open(QIODevice::WriteOnly)
            || result.write(QByteArray::number(saves) + " " + QByteArray::number(lost) + " "
                   + QByteArray::number(overlapped))
                < 0) {
            std::fprintf(stderr, "editor: the result could not be written\n");
            status = 6;
        }
    } else if (action == "append edits") {
        // One of two writers whose locks do not meet: adds a line of its own
        // to the record, save after save, each over what it just read, and
        // notes which of its edits were reported saved. A record found
        // missing is looked for again for a second (a share road without
        // links empties the path for a moment); still missing, it is gone.
        const QString tag = qEnvironmentVariable("VELMORA_ROOT_ACCESS_TAG");
        const int attempts = qEnvironmentVariableIntValue("VELMORA_ROOT_ACCESS_ROUNDS");
        const int durationMs = qEnvironmentVariableIntValue("VELMORA_ROOT_ACCESS_DURATION_MS");
        QByteArray report;
        int conflicts = 0;
        int failures = 0;
        QString firstFailure;
        bool gone = false;
        QElapsedTimer running;
        running.start();
        const auto more
            = [&](int edit) { return durationMs > 0 ? running.elapsed() < durationMs : edit <= attempts; };
        for (int edit = 1; !gone && more(edit); ++edit) {
            std::expected<RootFileContents, FileError> seen = access->read("notes/day.md", -1);
            for (int look = 0; !seen && seen.error().isNoSuchFile() && look < 40; ++look) {
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
                seen = access->read("notes/day.md", -1);
            }
            if (!seen) {
                // Busy while the other writer keeps replacing it: looked at
                // again.
                gone = seen.error().isNoSuchFile();
                if (!gone && seen.error().fileCode() != FileErrorCode::writerHeldOpen && failures++ == 0)
                    firstFailure = seen.error().logDescription();
                continue;
            }
            const QByteArray line = tag.toUtf8() + ' ' + QByteArray::number(edit) + '\n';
            const auto written = access->compareAndWrite(
                "notes/day.md", ExpectedContent::revision(seen->revision), seen->bytes + line);
            if (written)
                report += "saved " + line;
            else if (written.error().kind == CompareAndWriteError::Kind::file && failures++ == 0)
                firstFailure = written.error().file.logDescription();
            else if (written.error().kind != CompareAndWriteError::Kind::file)
                ++conflicts;
        }
        report += "conflicts " + QByteArray::number(conflicts) + "\nfailures " + QByteArray::number(failures)
            + "\ngone " + QByteArray(gone ? "1" : "0") + "\nfirst failure " + firstFailure.toUtf8() + '\n';
        QFile result(qEnvironmentVariable("VELMORA_ROOT_ACCESS_RESULT"));
        if (!result.open(QIODevice::WriteOnly) || result.write(report) < 0)
            status = 6;
    } else if (action == "edit") {
        // An editor: writes in place, ignoring every lock.
        writeBytes(access->path() + "/notes/day.md", "theirs");
    } else if (action == "count") {
        // Increments the counter many times, each inside the root lock, and
        // proves no one else is inside meanwhile with an exclusive marker.
        const int rounds = qEnvironmentVariableIntValue("VELMORA_ROOT_ACCESS_ROUNDS");
        for (int i = 0; i < rounds && status == 0; ++i) {
            const auto done
                = access->locked([&](const RootAccess::Locked& root) -> std::expected<void, FileError> {
                      if (auto marker = root.create("inside", "child"); !marker)
                          return std::unexpected(marker.error());
                      auto seen = root.read("counter", 100);
                      if (!seen)
                          return std::unexpected(seen.error());
                      const QByteArray next = QByteArray::number(seen->bytes.toInt() + 1);
                      if (auto written
                          = root.compareAndWrite("counter", ExpectedContent::revision(seen->revision), next);
                          !written)
                          return std::unexpected(FileError::posix(EAGAIN));
                      return root.remove("inside");
                  });
            if (!done) {
                std::fprintf(stderr, "count: round %d failed: code %d errno %d %s\n", i, done.error().code,
                    done.error().posixCode, qPrintable(done.error().path));
                status = 4;
            }
        }
    }
    std::fflush(nullptr);
    std::_Exit(status);
}

TEST_F(RootAccessTest, ReadsOnlyRegularFilesWithinTheCap)
{
    writeBytes(at("notes/exact.md"), QByteArray(100, 'x'));
    writeBytes(at("notes/over.md"), QByteArray(101, 'x'));
    writeBytes(m_outside + "/secret.md", "secret");
    makeLink(m_outside + "/secret.md", at("notes/link.md"));
    ASSERT_EQ(::mkfifo(PosixFile::encode(at("notes/pipe.md")).constData(), 0600), 0);
    const RootAccess access = open();

    const auto exact = access.read("notes/exact.md", 100);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->bytes, QByteArray(100, 'x'));
    EXPECT_EQ(exact->revision, CompareAndWrite::revision(QByteArray(100, 'x')));
    EXPECT_EQ(exact->stamp, *FileStamp::read(at("notes/exact.md")));

    // The compare-and-write reads under the same cap and leaves the file alone.
    const auto capped = access.compareAndWrite(
        "notes/over.md", ExpectedContent::bytes(QByteArray(101, 'x')), "small", {}, 100);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error().file.fileCode(), FileErrorCode::NSFileReadTooLargeError);
    EXPECT_EQ(readBytes(at("notes/over.md")), QByteArray(101, 'x'));

    struct Refusal {
        const char* path;
        std::optional<FileErrorCode> code;
        int posixCode;
    };
    const Refusal refusals[] = {
        { "notes/over.md", FileErrorCode::NSFileReadTooLargeError, 0 },
        { "notes/link.md", std::nullopt, ELOOP },
        { "notes", std::nullopt, EISDIR },
        { "notes/pipe.md", std::nullopt, EINVAL }, // and it does not hang
        { "notes/missing.md", FileErrorCode::NSFileReadNoSuchFileError, ENOENT },
        { "../outside/secret.md", FileErrorCode::NSFileReadInvalidFileNameError, 0 },
    };
    for (const Refusal& r : refusals) {
        const auto result = access.read(QString::fromUtf8(r.path), 100);
        ASSERT_FALSE(result) << r.path;
        if (r.code) {
            EXPECT_EQ(result.error().fileCode(), r.code) << r.path;
        }
        EXPECT_EQ(result.error().posixCode, r.posixCode) << r.path;
    }
}

// The root is the resolved folder, and the lock file lives outside it.
// Another program saves a record in place again and again (truncating the
// file it opened, then writing it in several pieces, as many editors do),
// with the short pauses an editor leaves between saves. A read never returns
// what lies between a save's truncation and its last write: each read is one
// whole save. Bounded by the number of reads, not by time.
TEST_F(RootAccessTest, AReadDuringAnInPlaceSaveWaitsForTheWholeFile)
{
    const QByteArray first(300 * 1024, 'a');
    const QByteArray second(300 * 1024, 'b');
    const QString firstFile = m_home.root() + "/first";
    const QString secondFile = m_home.root() + "/second";
    writeBytes(firstFile, first);
    writeBytes(secondFile, second);
    writeBytes(at("notes/day.md"), first);
    QProcess editor;
    editor.start("/bin/sh",
        { "-c", R"(while :; do cat "$1" > "$3"; sleep 0.005; cat "$2" > "$3"; sleep 0.005; done)", "sh",
            firstFile, secondFile, at("notes/day.md") });
    ASSERT_TRUE(editor.waitForStarted(10000));
    const RootAccess access = open();
    int torn = 0;
    qsizetype tornSize = -1;
    for (int read = 0; read < 500; ++read) {
        const auto contents = access.read("notes/day.md", -1);
        ASSERT_TRUE(contents) << contents.error().logDescription().toStdString();
        if (contents->bytes != first && contents->bytes != second) {
            ++torn;
            tornSize = contents->bytes.size();
        }
    }
    editor.kill();
    editor.waitForFinished(10000);
    EXPECT_EQ(torn, 0) << "one of them " << tornSize << " bytes";
}

// Another program that keeps the record open for writing past the read's
// patience, its save not finished: the read fails as held open (never hands
// back the empty or half file as what the record holds), and a read once it
// has closed the file gets the whole save.
TEST_F(RootAccessTest, AReadMeetingAWriterThatKeepsTheFileOpenFailsUntilItCloses)
{
    struct Case {
        const char* name;
        QByteArray written; // what the writer has written so far, after emptying it
    };
    const Case cases[] = {
        { "emptied, nothing written yet", {} },
        { "half a save written", kNew.left(kNew.size() / 2) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(at("notes/day.md"), kOld);
        auto access = RootAccess::open(m_root,
            { m_locks, BeneathResolution::kernelFirst, RenameStrategy::kernelFirst, std::chrono::seconds(10),
                std::chrono::milliseconds(200) });
        ASSERT_TRUE(access);
        UniqueFd writer(::open(PosixFile::encode(at("notes/day.md")).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        ASSERT_TRUE(writer);
        ASSERT_TRUE(PosixFile::writeAll(writer.get(), c.written, at("notes/day.md")));

        const auto held = access->read("notes/day.md", -1);
        ASSERT_FALSE(held) << held->bytes.size() << " bytes handed back";
        EXPECT_EQ(held.error().fileCode(), FileErrorCode::writerHeldOpen);
        for (const AppLanguage language : kAllAppLanguages)
            EXPECT_FALSE(errorMessage(held.error(), language).isEmpty());

        ASSERT_TRUE(PosixFile::writeAll(writer.get(), kNew.mid(c.written.size()), at("notes/day.md")));
        writer.reset();
        const auto closed = access->read("notes/day.md", -1);
        ASSERT_TRUE(closed) << closed.error().logDescription().toStdString();
        EXPECT_EQ(closed->bytes, kNew);
    }
}

TEST_F(RootAccessTest, ResolvesTheRootAndKeepsTheLockFileOutOfIt)
{
    makeLink(m_root, m_home.root() + "/records-link");
    auto access = RootAccess::open(m_home.root() + "/records-link", { m_locks });
    ASSERT_TRUE(access);
    EXPECT_EQ(access->path(), CanonicalPath::resolved(m_root));
    ASSERT_TRUE(access->create("notes/a.md", "a"));
    EXPECT_EQ(entriesOf(m_root), QStringList { "notes" });
    EXPECT_TRUE(access->lockFilePath().startsWith(m_locks + "/velmora-root-"));
    EXPECT_EQ(permissionsOf(access->lockFilePath()), mode_t(0600));

    const auto inside = RootAccess::open(m_root, { m_root + "/notes" });
    ASSERT_FALSE(inside);
    EXPECT_EQ(inside.error().posixCode, EINVAL);
}

TEST_F(RootAccessTest, AnotherProcessWritingBetweenReadAndWriteKeepsItsBytes)
{
    writeBytes(at("notes/day.md"), kOld);
    const RootAccess access = open();
    const auto seen = access.read("notes/day.md", 1000);
    ASSERT_TRUE(seen);

    QProcess editor;
    startChild(editor, "edit");
    ASSERT_TRUE(editor.waitForFinished(60000));
    ASSERT_EQ(editor.exitCode(), 0);

    const auto result
        = access.compareAndWrite("notes/day.md", ExpectedContent::revision(seen->revision), kNew);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, CompareAndWriteError::Kind::conflict);
    EXPECT_EQ(result.error().currentRevision, CompareAndWrite::revision("theirs"));
    EXPECT_EQ(readBytes(at("notes/day.md")), "theirs");
    EXPECT_EQ(entriesOf(at("notes")), QStringList { "day.md" });
}

// An editor that saves by writing a new file and renaming it over the old
// one: the stamp shows the new inode even when the bytes did not change,
// and a write against the old revision is refused.
TEST_F(RootAccessTest, AnEditorStyleReplaceIsSeen)
{
    writeBytes(at("notes/day.md"), kOld);
    const RootAccess access = open();
    const auto before = access.read("notes/day.md", 1000);
    ASSERT_TRUE(before);

    writeBytes(at("notes/.day.md.swp"), kOld);
    ASSERT_EQ(::rename(PosixFile::encode(at("notes/.day.md.swp")).constData(),
                  PosixFile::encode(at("notes/day.md")).constData()),
        0);
    const auto same = access.read("notes/day.md", 1000);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->revision, before->revision);
    EXPECT_NE(same->stamp.identity(), before->stamp.identity());

    writeBytes(at("notes/.day.md.swp"), "edited");
    ASSERT_EQ(::rename(PosixFile::encode(at("notes/.day.md.swp")).constData(),
                  PosixFile::encode(at("notes/day.md")).constData()),
        0);
    const auto result
        = access.compareAndWrite("notes/day.md", ExpectedContent::revision(before->revision), kNew);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, CompareAndWriteError::Kind::conflict);
    EXPECT_EQ(readBytes(at("notes/day.md")), "edited");
}

TEST_F(RootAccessTest, ALinkSwappedInAfterTheCheckCannotRedirectAWrite)
{
    const auto swapNotesForALink = [&] {
        ASSERT_EQ(
            ::rename(PosixFile::encode(at("notes")).constData(), PosixFile::encode(at("moved")).constData()),
            0);
        makeLink(m_outside, at("notes"));
    };
    for (const BeneathResolution resolution :
        { BeneathResolution::kernelFirst, BeneathResolution::componentWalk }) {
        SCOPED_TRACE(resolution == BeneathResolution::kernelFirst ? "kernel" : "component walk");
        QDir(at("moved")).removeRecursively();
        QFile::remove(at("notes"));
        QDir(at("notes")).removeRecursively();
        QDir().mkpath(at("notes"));
        writeBytes(at("notes/day.md"), kOld);
        writeBytes(m_outside + "/day.md", "outside");
        const RootAccess access = open(RenameStrategy::kernelFirst, resolution);

        // Swapped after the caller's read: the write is refused.
        const auto seen = access.read("notes/day.md", 1000);
        ASSERT_TRUE(seen);
        swapNotesForALink();
        const auto refused = access.compareAndWrite("notes/day.md", ExpectedContent::bytes(kOld), kNew);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, CompareAndWriteError::Kind::file);
        EXPECT_FALSE(access.create("notes/new.md", kNew));
        EXPECT_FALSE(access.makeFolders("notes/sub"));
        EXPECT_FALSE(access.move("moved/day.md", "notes/day2.md"));
        EXPECT_EQ(readBytes(m_outside + "/day.md"), "outside");
        EXPECT_EQ(entriesOf(m_outside), QStringList { "day.md" });

        // Swapped while the write runs: it lands in the folder it opened.
        ASSERT_TRUE(QFile::remove(at("notes")));
        ASSERT_EQ(
            ::rename(PosixFile::encode(at("moved")).constData(), PosixFile::encode(at("notes")).constData()),
            0);
        AtomicWriteOptions write;
        write.faultHook = [&](AtomicWriteStep step) {
            if (step == AtomicWriteStep::stagingCreated)
                swapNotesForALink();
            return 0;
        };
        ASSERT_TRUE(access.compareAndWrite("notes/day.md", ExpectedContent::bytes(kOld), kNew, write));
        EXPECT_EQ(readBytes(at("moved/day.md")), kNew);
        EXPECT_EQ(readBytes(m_outside + "/day.md"), "outside");
        EXPECT_EQ(entriesOf(m_outside), QStringList { "day.md" });
    }
}

TEST_F(RootAccessTest, CreateAndMoveNeverReplace)
{
    for (const RenameStrategy strategy : { RenameStrategy::kernelFirst, RenameStrategy::fallbackOnly }) {
        SCOPED_TRACE(strategy == RenameStrategy::kernelFirst ? "kernel" : "fallback");
        QDir(m_root).removeRecursively();
        QDir().mkpath(at("notes"));
        QDir().mkpath(at("archive"));
        writeBytes(at("notes/day.md"), kOld);
        writeBytes(at("archive/day.md"), "archived");
        const RootAccess access = open(strategy);
        AtomicWriteOptions write;
        write.renameStrategy = strategy;

        const auto exists = access.create("notes/day.md", kNew, write);
        ASSERT_FALSE(exists);
        EXPECT_TRUE(exists.error().isFileExists());
        EXPECT_EQ(readBytes(at("notes/day.md")), kOld);

        const auto created = access.create("notes/new.md", kNew, write);
        ASSERT_TRUE(created);
        EXPECT_EQ(created->identity(), FileStamp::read(at("notes/new.md"))->identity());
        EXPECT_EQ(readBytes(at("notes/new.md")), kNew);
        EXPECT_EQ(permissionsOf(at("notes/new.md")), mode_t(0600));
        EXPECT_EQ(entriesOf(at("notes")), (QStringList { "day.md", "new.md" }));

        const auto taken = access.move("notes/day.md", "archive/day.md");
        ASSERT_FALSE(taken);
        EXPECT_TRUE(taken.error().isFileExists());
        EXPECT_EQ(readBytes(at("notes/day.md")), kOld);
        EXPECT_EQ(readBytes(at("archive/day.md")), "archived");

        const auto missing = access.move("notes/gone.md", "archive/gone.md");
        ASSERT_FALSE(missing);
        EXPECT_TRUE(missing.error().isNoSuchFile());
        EXPECT_EQ(missing.error().path, at("notes/gone.md"));

        ASSERT_TRUE(access.move("notes/new.md", "archive/new.md"));
        EXPECT_EQ(readBytes(at("archive/new.md")), kNew);
        EXPECT_FALSE(QFileInfo::exists(at("notes/new.md")));
    }
}

TEST_F(RootAccessTest, RemovesOnlyItsOwnFilesNeverFoldersOrLinkTargets)
{
    writeBytes(at("notes/.velmora-write-1"), "leftover");
    writeBytes(m_outside + "/keep.md", "keep");
    makeLink(m_outside + "/keep.md", at("notes/link.md"));
    const RootAccess access = open();

    ASSERT_TRUE(access.remove("notes/.velmora-write-1"));
    ASSERT_TRUE(access.remove("notes/link.md"));
    EXPECT_EQ(readBytes(m_outside + "/keep.md"), "keep");
    const auto folder = access.remove("notes");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().posixCode, EISDIR);
    const auto again = access.remove("notes/.velmora-write-1");
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().isNoSuchFile());
    EXPECT_TRUE(entriesOf(at("notes")).isEmpty());
}

TEST_F(RootAccessTest, RemovesOnlyEmptyFoldersNeverFilesOrLinkTargets)
{
    ASSERT_TRUE(QDir().mkpath(at("notes/empty/inner")));
    ASSERT_TRUE(QDir().mkpath(at("notes/full")));
    writeBytes(at("notes/full/a.md"), "keep");
    ASSERT_TRUE(QDir().mkpath(m_outside + "/folder"));
    makeLink(m_outside + "/folder", at("notes/linked"));
    const RootAccess access = open();

    const struct {
        const char* path;
        int posixCode; // 0: removed
    } cases[] = {
        { "notes/empty", ENOTEMPTY },
        { "notes/empty/inner", 0 },
        { "notes/empty", 0 },
        { "notes/full", ENOTEMPTY },
        { "notes/full/a.md", ENOTDIR },
        { "notes/linked", ENOTDIR },
        { "notes/empty", ENOENT },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto removed
            = access.locked([&](const RootAccess::Locked& root) { return root.rmdir(c.path); });
        if (c.posixCode == 0) {
            EXPECT_TRUE(removed) << removed.error().logDescription().toStdString();
            EXPECT_FALSE(QFileInfo::exists(at(c.path)));
        } else {
            ASSERT_FALSE(removed);
            EXPECT_EQ(removed.error().posixCode, c.posixCode);
        }
    }
    EXPECT_EQ(readBytes(at("notes/full/a.md")), "keep");
    EXPECT_TRUE(QFileInfo(at("notes/linked")).isSymLink());
    EXPECT_TRUE(QFileInfo(m_outside + "/folder").isDir()) << "a link's target is never removed";
}

// A process killed at any step leaves the target either as it was or whole
// with the new bytes, and the kernel drops its lock, so the root is not
// wedged.
TEST_F(RootAccessTest, AChildKilledAtEachStepNeverLeavesTheTargetMissingOrHalfWritten)
{
    struct Case {
        const char* action;
        AtomicWriteStep step;
        bool fallback;
    };
    using S = AtomicWriteStep;
    const Case cases[] = {
        { "write", S::stagingCreated, false },
        { "write", S::stagingWritten, false },
        { "write", S::beforeRename, false },
        { "write", S::renamed, false },
        { "write", S::beforeExchange, false },
        { "write", S::exchanged, false },
        { "write", S::beforeSetAside, true },
        { "write", S::placedWithoutExchange, true },
        { "create", S::stagingCreated, false },
        { "create", S::stagingWritten, false },
        { "create", S::beforeRename, false },
        { "create", S::renamed, false },
        { "create", S::linked, true },
        { "move", S::beforeRename, false },
        { "move", S::renamed, false },
        { "move", S::linked, true },
    };
    std::vector<std::pair<Case, bool>> runs;
    for (const Case& c : cases) {
        runs.emplace_back(c, true);
        if (std::string_view(c.action) == "write")
            runs.emplace_back(c, false);
    }
    for (const auto& [c, attributes] : runs) {
        SCOPED_TRACE(std::string(c.action) + " at " + stepName(c.step) + (c.fallback ? " (fallback)" : "")
            + (attributes ? "" : " (no user attributes)"));
        QDir(m_root).removeRecursively();
        QDir().mkpath(at("notes"));
        QDir().mkpath(at("archive"));
        writeBytes(at("notes/day.md"), kOld);

        QProcess child;
        startChild(child, c.action,
            { { "VELMORA_ROOT_ACCESS_STEP", QString::number(int(c.step)) },
                { "VELMORA_ROOT_ACCESS_STRATEGY", c.fallback ? "fallback" : "kernel" },
                { "VELMORA_ROOT_ACCESS_XATTRS", attributes ? "on" : "off" } });
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << "exit code " << child.exitCode();

        const QString action = QString::fromUtf8(c.action);
        if (action == "write") {
            const QByteArray now = readBytes(at("notes/day.md"));
            EXPECT_TRUE(now == kOld || now == kNew) << now.left(40).toStdString();
        } else if (action == "create") {
            const QByteArray now = readBytes(at("notes/new.md"));
            EXPECT_TRUE(now == "<missing>" || now == kNew) << now.left(40).toStdString();
            EXPECT_EQ(readBytes(at("notes/day.md")), kOld);
        } else {
            const QByteArray from = readBytes(at("notes/day.md"));
            const QByteArray to = readBytes(at("archive/day.md"));
            EXPECT_TRUE(from == kOld || to == kOld);
            EXPECT_TRUE(from == kOld || from == "<missing>");
            EXPECT_TRUE(to == kOld || to == "<missing>");
        }

        // The dead child's lock went with it, and the opening leaves no copy
        // of what the write swapped out (it noted what that was) nor
        // anything hidden.
        const RootAccess access = open();
        if (action == "write") {
            EXPECT_EQ(entriesOf(at("notes")), QStringList { "day.md" });
            EXPECT_TRUE(access.recoveredCopies().isEmpty());
        }
        const auto current = access.read("notes/day.md", -1);
        const QString target = current ? QStringLiteral("notes/day.md") : QStringLiteral("archive/day.md");
        const auto seen = access.read(target, -1);
        ASSERT_TRUE(seen);
        EXPECT_TRUE(access.compareAndWrite(target, ExpectedContent::revision(seen->revision), "after"));
    }
}

// Without the exchange a write sets the file aside before its own goes in,
// so for that moment the path is empty. A writer killed then leaves the file
// under the swapped-out name with a note of what it replaced, and the next
// opening puts it back, as it was, without a copy.
TEST_F(RootAccessTest, AWriterKilledWithTheFileSetAsideHasItBackAtTheNextOpening)
{
    for (const bool attributes : { true, false }) {
        SCOPED_TRACE(attributes ? "with user attributes" : "without user attributes");
        QDir(m_root).removeRecursively();
        QDir().mkpath(at("notes"));
        writeBytes(at("notes/day.md"), kOld);

        QProcess child;
        startChild(child, "write",
            { { "VELMORA_ROOT_ACCESS_STEP", QString::number(int(AtomicWriteStep::setAside)) },
                { "VELMORA_ROOT_ACCESS_STRATEGY", "fallback" },
                { "VELMORA_ROOT_ACCESS_XATTRS", attributes ? "on" : "off" } });
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << "exit code " << child.exitCode();
        EXPECT_EQ(readBytes(at("notes/" + CompareAndWrite::swappedOutName("day.md"))), kOld);

        const RootAccess access = open();
        EXPECT_EQ(readBytes(at("notes/day.md")), kOld);
        EXPECT_EQ(entriesOf(at("notes")), QStringList { "day.md" });
        EXPECT_TRUE(access.recoveredCopies().isEmpty());
        EXPECT_TRUE(access.compareAndWrite("notes/day.md", ExpectedContent::bytes(kOld), "after"));
    }
}

// A writer killed while it holds another program's save out of place (swapped
// out after a last check found it) never costs that save: at the next opening
// it is the record, or a copy kept beside it.
TEST_F(RootAccessTest, AWriterKilledWhileAnOutsideSaveIsSwappedOutLosesNothing)
{
    for (const AtomicWriteStep step : { AtomicWriteStep::exchanged, AtomicWriteStep::beforeSwapBack }) {
        SCOPED_TRACE(stepName(step));
        QDir(m_root).removeRecursively();
        QDir().mkpath(at("notes"));
        writeBytes(at("notes/day.md"), kOld);

        QProcess child;
        startChild(
            child, "write over their save", { { "VELMORA_ROOT_ACCESS_STEP", QString::number(int(step)) } });
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << "exit code " << child.exitCode();

        const RootAccess access = open();
        const QStringList entries = entriesOf(at("notes"));
        const bool inPlace = readBytes(at("notes/day.md")) == "their save";
        const bool copied = std::ranges::any_of(access.recoveredCopies(),
            [&](const QString& copy) { return readBytes(at(copy)) == "their save"; });
        EXPECT_TRUE(inPlace || copied) << entries.join(", ").toStdString();
        // Nothing stays hidden, and the next write of the record goes through.
        EXPECT_FALSE(std::ranges::any_of(entries, [](const QString& name) { return name.startsWith('.'); }))
            << entries.join(", ").toStdString();
        const auto now = access.read("notes/day.md", -1);
        ASSERT_TRUE(now);
        EXPECT_TRUE(access.compareAndWrite("notes/day.md", ExpectedContent::bytes(now->bytes), "after"));
    }
}

// An editor saving in a tight loop, in either way editors save, while a
// writer of ours keeps writing the same record over what it last read: each
// time the writer's save meets a newer one it must step back without taking
// the editor's save with it. The editor checks after every save.
TEST_F(RootAccessTest, AnEditorRacingConflictingWritesLosesNoSave)
{
    for (const char* style : { "in place", "rename over" }) {
        SCOPED_TRACE(style);
        writeBytes(at("notes/day.md"), editorContent(0));
        const QString resultPath = m_home.root() + "/editor-result";
        const QString turnstile = m_home.root() + "/turnstile";
        QFile::remove(resultPath);
        // What is checked is that no save is lost, not how long a turn takes:
        // on a stalled disk a write's sync can hold the root lock past the
        // usual patience, and a time-out would say nothing about the saves.
        constexpr std::chrono::milliseconds kPatience = std::chrono::minutes(5);
        const RootAccess access
            = open(RenameStrategy::kernelFirst, BeneathResolution::kernelFirst, kPatience);

        std::atomic<bool> stop = false;
        std::atomic<int> writes = 0;
        std::atomic<int> conflicts = 0;
        std::atomic<int> failures = 0;
        std::mutex firstFailureMutex;
        std::string firstFailure;
        const auto failed = [&](const std::string& what) {
            ++failures;
            const std::lock_guard guard(firstFailureMutex);
            if (firstFailure.empty())
                firstFailure = what;
        };
        std::thread writer([&] {
            for (int round = 1; !stop; ++round) {
                // Waits while the editor is in line for its check.
                if (auto turn = PosixFile::lockFileExclusive(turnstile); !turn) {
                    failed("the turnstile: " + turn.error().logDescription().toStdString());
                    return;
                }
                const auto seen = access.read("notes/day.md", -1);
                if (!seen)
                    continue;
                // A save caught halfway is not a version to write over.
                const auto over = keptEditorSave(seen->bytes);
                if (!over)
                    continue;
                const auto written = access.compareAndWrite(
                    "notes/day.md", ExpectedContent::bytes(seen->bytes), writerContent(round, *over));
                if (written)
                    ++writes;
                else if (written.error().kind == CompareAndWriteError::Kind::file)
                    failed("a write: " + written.error().file.logDescription().toStdString());
                else
                    ++conflicts;
            }
        });
        QProcess editor;
        startChild(editor, "editor",
            { { "VELMORA_ROOT_ACCESS_STYLE", style }, { "VELMORA_ROOT_ACCESS_DURATION_MS", "2000" },
                { "VELMORA_ROOT_ACCESS_RESULT", resultPath }, { "VELMORA_ROOT_ACCESS_TURNSTILE", turnstile },
                { "VELMORA_ROOT_ACCESS_PATIENCE_MS", QString::number(kPatience.count()) } });
        const bool finished = editor.waitForFinished(600000);
        stop = true;
        writer.join();
        ASSERT_TRUE(finished) << "the editor never finished";
        ASSERT_EQ(editor.exitStatus(), QProcess::NormalExit) << "the editor crashed";
        // 4: its check could not lock or read the record; 6: its result went unwritten; 7:
        // its turnstile failed; 1: a check of its own saves failed (above).
        ASSERT_EQ(editor.exitCode(), 0) << "the editor's own checks failed";

        const QList<QByteArray> figures = readBytes(resultPath).split(' ');
        ASSERT_EQ(figures.size(), 3);
        const int saves = figures[0].toInt();
        const int lost = figures[1].toInt();
        std::printf("[ race ] %s: %d editor saves, %d lost (%d of them into a file a write moved away); "
                    "%d writes, %d conflicts\n",
            style, saves, lost, figures[2].toInt(), writes.load(), conflicts.load());
        EXPECT_GT(saves, 0);
        EXPECT_EQ(lost, 0) << "of " << saves << " editor saves";
        EXPECT_EQ(failures.load(), 0) << "the writer failed, first at " << firstFailure;
        EXPECT_EQ(entriesOf(at("notes")), QStringList { "day.md" }) << "what the race left beside the record";
    }
}

TEST_F(RootAccessTest, ThreadsAndProcessesSerialiseOnOneRoot)
{
    writeBytes(at("counter"), "0");
    constexpr int kProcesses = 2;
    constexpr int kThreads = 3;
    constexpr int kRounds = 40;
    // What is checked is that no two holders are ever inside at once, not how
    // long a turn takes: on a busy disk each write's sync can take a second,
    // and the waiters that poll may then lose their turn for longer than the
    // usual patience. A time-out would say nothing about the exclusion.
    constexpr std::chrono::milliseconds kPatience = std::chrono::minutes(5);

    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < kProcesses; ++i) {
        children.push_back(std::make_unique<QProcess>());
        startChild(*children.back(), "count",
            { { "VELMORA_ROOT_ACCESS_ROUNDS", QString::number(kRounds) },
                { "VELMORA_ROOT_ACCESS_PATIENCE_MS", QString::number(kPatience.count()) } });
    }
    const RootAccess access = open(RenameStrategy::kernelFirst, BeneathResolution::kernelFirst, kPatience);
    // Start the threads once the children are inside their loops.
    EXPECT_TRUE(waitUntil([&] { return readBytes(at("counter")) != "0"; }, 60000));
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                const auto done = access.locked(
                    [&](const RootAccess::Locked& root) -> std::expected<void, FileError> {
                        if (auto marker = root.create("inside", "thread"); !marker)
                            return std::unexpected(marker.error());
                        auto seen = root.read("counter", 100);
                        if (!seen)
                            return std::unexpected(seen.error());
                        std::this_thread::yield();
                        const QByteArray next = QByteArray::number(seen->bytes.toInt() + 1);
                        if (!root.compareAndWrite("counter", ExpectedContent::revision(seen->revision), next))
                            return std::unexpected(FileError::posix(EAGAIN));
                        return root.remove("inside");
                    });
                if (!done)
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (auto& child : children) {
        ASSERT_TRUE(child->waitForFinished(280000));
        EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child->exitCode(), 0);
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(readBytes(at("counter")), QByteArray::number((kProcesses + kThreads) * kRounds));
}

// The compare-and-write inside a held root lock must not take a second flock
// on the lock file the caller holds, nor fail when it is named.
TEST_F(RootAccessTest, ACompareAndWriteInsideTheRootLockDoesNotDeadlock)
{
    writeBytes(at("notes/day.md"), kOld);
    const RootAccess access = open();
    std::atomic<bool> finished = false;
    std::expected<QString, CompareAndWriteError> result;
    std::thread worker([&] {
        result = access.locked(
            [&](const RootAccess::Locked& root) -> std::expected<QString, CompareAndWriteError> {
                auto first = root.compareAndWrite("notes/day.md", ExpectedContent::bytes(kOld), "one");
                if (!first)
                    return first;
                // The lower-level call, told the caller holds the lock it names.
                auto parent = access.directory().openParentBeneath("notes/day.md");
                if (!parent)
                    return std::unexpected(
                        CompareAndWriteError { CompareAndWriteError::Kind::file, {}, parent.error() });
                CompareAndWriteOptions options;
                options.lockFilePath = access.lockFilePath();
                options.callerHoldsLock = true;
                return CompareAndWrite::replaceAt(
                    parent->dir.get(), parent->name, ExpectedContent::bytes("one"), "two", options);
            });
        finished = true;
    });
    const bool done = waitUntil([&] { return finished.load(); }, 30000);
    if (!done) {
        worker.detach();
        FAIL() << "the write inside the root lock never finished";
    }
    worker.join();
    ASSERT_TRUE(result) << int(result.error().kind);
    EXPECT_EQ(readBytes(at("notes/day.md")), "two");
}

TEST_F(RootAccessTest, TheBodysErrorWinsAndALockFailureSkipsTheBody)
{
    writeBytes(at("notes/day.md"), kOld);
    const RootAccess access = open();
    const auto bodyError = access.locked([](const RootAccess::Locked&) -> std::expected<int, FileError> {
        return std::unexpected(FileError::posix(EDOM));
    });
    ASSERT_FALSE(bodyError);
    EXPECT_EQ(bodyError.error().posixCode, EDOM);

    // A lock folder that has gone: the lock cannot be taken.
    ASSERT_TRUE(QDir(m_locks).removeRecursively());
    bool ran = false;
    const auto lockError = access.locked([&](const RootAccess::Locked&) -> std::expected<int, FileError> {
        ran = true;
        return 1;
    });
    ASSERT_FALSE(lockError);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(lockError.error().isNoSuchFile());
    const auto write = access.compareAndWrite("notes/day.md", ExpectedContent::bytes(kOld), kNew);
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error().kind, CompareAndWriteError::Kind::file);
    EXPECT_EQ(readBytes(at("notes/day.md")), kOld);
}

// A root moved away or replaced by another folder at its path refuses every
// change with its own error, and nothing lands in either folder.
TEST_F(RootAccessTest, AMovedOrReplacedRootRefusesWrites)
{
    for (const bool replaced : { false, true }) {
        SCOPED_TRACE(replaced ? "replaced" : "moved to the trash");
        QDir(m_root).removeRecursively();
        QDir(m_home.root() + "/Trash").removeRecursively();
        QDir().mkpath(at("notes"));
        QDir().mkpath(m_home.root() + "/Trash");
        writeBytes(at("notes/day.md"), kOld);
        const RootAccess access = open();
        EXPECT_TRUE(access.checkInPlace());
        const auto seen = access.read("notes/day.md", 1000);
        ASSERT_TRUE(seen);

        const QString trashed = m_home.root() + "/Trash/Records";
        ASSERT_TRUE(QDir().rename(m_root, trashed));
        if (replaced) {
            ASSERT_TRUE(QDir().mkpath(at("notes")));
            writeBytes(at("notes/day.md"), kOld);
        }

        const auto written
            = access.compareAndWrite("notes/day.md", ExpectedContent::revision(seen->revision), kNew);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().kind, CompareAndWriteError::Kind::file);
        EXPECT_TRUE(written.error().file.isRootMoved());
        EXPECT_EQ(written.error().file.fileCode(), FileErrorCode::rootMoved);
        EXPECT_TRUE(access.create("notes/new.md", kNew).error().isRootMoved());
        EXPECT_TRUE(access.move("notes/day.md", "day.md").error().isRootMoved());
        EXPECT_TRUE(access.remove("notes/day.md").error().isRootMoved());
        EXPECT_TRUE(access.makeFolders("notes/sub").error().isRootMoved());
        EXPECT_TRUE(access.checkInPlace().error().isRootMoved());
        EXPECT_EQ(readBytes(trashed + "/notes/day.md"), kOld);
        EXPECT_EQ(entriesOf(trashed + "/notes"), QStringList { "day.md" });
        if (replaced) {
            EXPECT_EQ(entriesOf(at("notes")), QStringList { "day.md" });
        }
        for (const AppLanguage language : kAllAppLanguages)
            EXPECT_FALSE(errorMessage(written.error().file, language).isEmpty());
    }
}

// Staging files are named by one pattern: a dead writer's leftover never
// blocks the next write of its record, and opening the root sweeps the rest.
TEST_F(RootAccessTest, StagingLeftoversNeitherBlockWritesNorPileUp)
{
    ASSERT_TRUE(QDir().mkpath(at("notes/deep")));
    writeBytes(at("notes/day.md"), kOld);
    writeBytes(at("notes/" + AtomicFile::fixedStagingName("day.md")), "a dead writer's half");
    writeBytes(at("notes/deep/" + AtomicFile::randomStagingName("x.md")), "another");
    writeBytes(at("notes/deep/.x.md.tmp"), "not ours");
    writeBytes(at("notes/.velmora-staging"), "not ours either");
    ASSERT_TRUE(QDir().mkpath(at("notes/.folder.velmora-staging")));

    const RootAccess access = open();
    EXPECT_EQ(entriesOf(at("notes")),
        (QStringList { ".folder.velmora-staging", ".velmora-staging", "day.md", "deep" }));
    EXPECT_EQ(entriesOf(at("notes/deep")), QStringList { ".x.md.tmp" });

    // A leftover that appears later (a writer killed meanwhile) is replaced.
    writeBytes(at("notes/" + AtomicFile::fixedStagingName("day.md")), "a dead writer's half");
    ASSERT_TRUE(access.compareAndWrite("notes/day.md", ExpectedContent::bytes(kOld), kNew));
    writeBytes(at("notes/" + AtomicFile::fixedStagingName("new.md")), "a dead writer's half");
    ASSERT_TRUE(access.create("notes/new.md", "new"));
    EXPECT_EQ(readBytes(at("notes/day.md")), kNew);
    EXPECT_EQ(readBytes(at("notes/new.md")), "new");
    EXPECT_EQ(entriesOf(at("notes")),
        (QStringList { ".folder.velmora-staging", ".velmora-staging", "day.md", "deep", "new.md" }));
}

// What a dead writer left under a record's swapped-out name is removed only
// when the record holds the same bytes; anything else may be another
// program's save, and is kept beside the record under the first free
// recovered name, and reported.
TEST_F(RootAccessTest, ASwappedOutLeftoverIsKeptUnlessTheRecordHoldsTheSame)
{
    const QString longName = QString(247, QLatin1Char('t')) + ".md";
    const QString longSwapped = CompareAndWrite::swappedOutName(longName);
    const QString config = QStringLiteral(".velmora-folders.md");
    const QByteArray theirs = "their save";
    const auto note = [](const QByteArray& replaced, const QByteArray& written) {
        return (CompareAndWrite::revision(replaced) + " " + CompareAndWrite::revision(written)).toLatin1();
    };
    struct Case {
        const char* name;
        QString target;
        std::optional<QByteArray> record;
        QStringList alreadyThere; // files beside the record
        QStringList entries; // what the folder holds after the opening
        QString reported; // the kept copy; empty: none
        std::optional<QByteArray> noteBeside = std::nullopt; // what the dead write noted
    };
    const Case cases[] = {
        { "the same bytes as the record", "day.md", theirs, {}, { "day.md" }, {} },
        { "other bytes", "day.md", kNew, {}, { "day (recovered).md", "day.md" }, "day (recovered).md" },
        { "the recovered name taken", "day.md", kNew, { "day (recovered).md" },
            { "day (recovered 2).md", "day (recovered).md", "day.md" }, "day (recovered 2).md" },
        { "the record gone", "day.md", std::nullopt, {}, { "day (recovered).md" }, "day (recovered).md" },
        { "no extension", "notes", kNew, {}, { "notes", "notes (recovered)" }, "notes (recovered)" },
        { "a name too long to name its copy", longName, kNew, {}, { longSwapped, longName }, longSwapped },
        // The dead write noted what it replaced and what it wrote: either is
        // nobody else's save.
        { "the revision the write replaced", "day.md", kNew, {}, { "day.md" }, {}, note(theirs, kNew) },
        { "the write's own bytes", "day.md", kOld, {}, { "day.md" }, {}, note(kOld, theirs) },
        { "another revision than noted", "day.md", kNew, {}, { "day (recovered).md", "day.md" },
            "day (recovered).md", note(kOld, kNew) },
        // A configuration file never gets a hidden copy.
        { "a configuration file gone", config, std::nullopt, {}, { config }, config },
        { "a configuration file holding the dead write's bytes", config, kNew, {}, { config }, config,
            note(kOld, kNew) },
        { "a configuration file holding something else", config, kNew, {},
            { config, CompareAndWrite::swappedOutName(config) }, CompareAndWrite::swappedOutName(config) },
    };
    (void)RootAccess::takeRecoveredConfiguration();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_root).removeRecursively();
        QDir().mkpath(at("notes/deep"));
        const QString folder = at("notes/deep/");
        if (c.record)
            writeBytes(folder + c.target, *c.record);
        for (const QString& name : c.alreadyThere)
            writeBytes(folder + name, "the user's own file");
        writeBytes(folder + CompareAndWrite::swappedOutName(c.target), theirs);
        if (c.noteBeside)
            writeBytes(folder + CompareAndWrite::swapNoteName(c.target), *c.noteBeside);

        const RootAccess access = open();

        QStringList entries = entriesOf(folder);
        entries.sort();
        QStringList expected = c.entries;
        expected.sort();
        EXPECT_EQ(entries, expected);
        if (c.reported.isEmpty()) {
            EXPECT_TRUE(access.recoveredCopies().isEmpty());
        } else {
            EXPECT_EQ(access.recoveredCopies(), QStringList { "notes/deep/" + c.reported });
            EXPECT_EQ(readBytes(folder + c.reported), theirs);
        }
        if (c.record && c.reported != c.target) {
            EXPECT_EQ(readBytes(folder + c.target), *c.record);
        }
        for (const QString& name : c.alreadyThere)
            EXPECT_EQ(readBytes(folder + name), "the user's own file");
        // A configuration file's recovery is handed out once, for the
        // interface to report; a record's copy is listed where records are.
        std::vector<RecoveredConfiguration> configuration;
        if (c.target == config)
            configuration.push_back(
                { access.path() + "/notes/deep/" + config, c.reported == config ? QString() : c.reported });
        EXPECT_EQ(RootAccess::takeRecoveredConfiguration(), configuration);
        EXPECT_TRUE(RootAccess::takeRecoveredConfiguration().empty());
    }
}

// A leftover found by the next write of its record (the opening's sweep had
// to leave it, the root being busy) is kept the same way, and the write goes
// through.
TEST_F(RootAccessTest, AWriteKeepsASwappedOutLeftoverInItsWay)
{
    writeBytes(at("notes/day.md"), kOld);
    const RootAccess access = open();
    writeBytes(at("notes/" + CompareAndWrite::swappedOutName("day.md")), "their save");

    ASSERT_TRUE(access.compareAndWrite("notes/day.md", ExpectedContent::bytes(kOld), kNew));

    EXPECT_EQ(readBytes(at("notes/day.md")), kNew);
    EXPECT_EQ(readBytes(at("notes/day (recovered).md")), "their save");
    QStringList entries = entriesOf(at("notes"));
    entries.sort();
    EXPECT_EQ(entries, (QStringList { "day (recovered).md", "day.md" }));
    // Something that cannot be settled in the way (a folder) does not stop
    // the write either: it goes in by the checked rename.
    writeBytes(at("notes/other.md"), kOld);
    ASSERT_TRUE(QDir().mkpath(at("notes/" + CompareAndWrite::swappedOutName("other.md"))));
    ASSERT_TRUE(access.compareAndWrite("notes/other.md", ExpectedContent::bytes(kOld), kNew));
    EXPECT_EQ(readBytes(at("notes/other.md")), kNew);
    EXPECT_TRUE(QFileInfo(at("notes/" + CompareAndWrite::swappedOutName("other.md"))).isDir());
    // Nobody writes to a swapped-out name through this either.
    const auto refused = access.compareAndWrite(
        "notes/" + CompareAndWrite::swappedOutName("day.md"), ExpectedContent::absent(), "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().file.fileCode(), FileErrorCode::NSFileWriteInvalidFileNameError);
}

// A FIFO where a record should be fails its writer at once, and other
// writers to the root do not wait behind it.
TEST_F(RootAccessTest, AFifoAtARecordsPathHangsNoWriter)
{
    ASSERT_EQ(::mkfifo(PosixFile::encode(at("notes/pipe.md")).constData(), 0600), 0);
    writeBytes(at("notes/day.md"), kOld);
    const RootAccess access = open();
    auto first = std::async(std::launch::async,
        [&] { return access.compareAndWrite("notes/pipe.md", ExpectedContent::bytes("x"), "y"); });
    ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the write hangs";
    const auto refused = first.get();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().file.posixCode, EINVAL);
    auto second = std::async(std::launch::async,
        [&] { return access.compareAndWrite("notes/day.md", ExpectedContent::bytes(kOld), kNew); });
    ASSERT_EQ(second.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the next writer waits";
    EXPECT_TRUE(second.get());
}

// Asking for the root lock again inside a body is an error, in every build.
TEST_F(RootAccessTest, ANestedLockIsAnErrorNotADeadlock)
{
    writeBytes(at("notes/day.md"), kOld);
    const RootAccess access = open();
    const auto result
        = access.locked([&](const RootAccess::Locked&) -> std::expected<QString, CompareAndWriteError> {
              return access.compareAndWrite("notes/day.md", ExpectedContent::bytes(kOld), kNew);
          });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().file.fileCode(), FileErrorCode::lockAlreadyHeld);
    EXPECT_EQ(readBytes(at("notes/day.md")), kOld);
    // The lock is free again afterwards.
    EXPECT_TRUE(access.compareAndWrite("notes/day.md", ExpectedContent::bytes(kOld), kNew));
}

// Without the kernel's no-replace flag and without hard links, create and
// move say so; a folder moved into itself says that, with or without the flag.
TEST_F(RootAccessTest, FileSystemLimitsGetTheirOwnErrors)
{
    writeBytes(at("notes/day.md"), kOld);
    ASSERT_TRUE(QDir().mkpath(at("notes/sub")));
    for (const RenameStrategy strategy : { RenameStrategy::kernelFirst, RenameStrategy::fallbackOnly }) {
        const RootAccess access = open(strategy);
        const auto intoItself = access.move("notes", "notes/sub/notes");
        ASSERT_FALSE(intoItself);
        EXPECT_EQ(intoItself.error().fileCode(), FileErrorCode::folderIntoItself);
        const auto ontoItself = access.move("notes", "notes/notes");
        ASSERT_FALSE(ontoItself);
        EXPECT_EQ(ontoItself.error().fileCode(), FileErrorCode::folderIntoItself);
    }
    EXPECT_EQ(entriesOf(at("notes")), (QStringList { "day.md", "sub" }));

    const RootAccess access = open(RenameStrategy::fallbackOnly);
    AtomicWriteOptions write;
    write.renameStrategy = RenameStrategy::fallbackOnly;
    // What link() answers on a file system without hard links.
    const AtomicFaultHook noLinks
        = [](AtomicWriteStep step) { return step == AtomicWriteStep::beforeLink ? EPERM : 0; };
    write.faultHook = noLinks;
    const auto created = access.create("notes/new.md", kNew, write);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().fileCode(), FileErrorCode::noReplaceUnsupported);
    const auto moved = access.move("notes/day.md", "day.md", noLinks);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().fileCode(), FileErrorCode::noReplaceUnsupported);
    EXPECT_EQ(entriesOf(at("notes")), (QStringList { "day.md", "sub" }));
    EXPECT_EQ(readBytes(at("notes/day.md")), kOld);
}

// A lock holder that was stopped does not hang writers: they give up with
// their own error once the patience is spent.
TEST_F(RootAccessTest, AStoppedLockHolderMakesWritersFailWithinTheDeadline)
{
    writeBytes(at("notes/day.md"), kOld);
    QProcess holder;
    startChild(holder, "hold");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(at("held")); }, 60000));
    ASSERT_EQ(::kill(pid_t(holder.processId()), SIGSTOP), 0);

    const RootAccess access
        = open(RenameStrategy::kernelFirst, BeneathResolution::kernelFirst, std::chrono::milliseconds(1000));
    QElapsedTimer timer;
    timer.start();
    const auto result = access.compareAndWrite("notes/day.md", ExpectedContent::bytes(kOld), kNew);
    const qint64 waited = timer.elapsed();

    ::kill(pid_t(holder.processId()), SIGKILL);
    ::kill(pid_t(holder.processId()), SIGCONT);
    holder.waitForFinished(60000);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().file.fileCode(), FileErrorCode::lockTimedOut);
    EXPECT_GE(waited, 900);
    EXPECT_LT(waited, 20000);
    EXPECT_EQ(readBytes(at("notes/day.md")), kOld);
}

// A library over the same folder with a lock folder of its own (another
// user's, another instance's) holds the folder's own lock while it writes:
// a write here waits for it and gives up once the patience is spent, and an
// opening meanwhile takes nothing of its files for a dead writer's
// leftovers. Once it lets go, the write goes through and the next opening
// sweeps.
TEST_F(RootAccessTest, AWriterWithALockFolderOfItsOwnHoldsTheFolderAgainstWritesAndTheSweep)
{
    writeBytes(at("notes/day.md"), kOld);
    const QString staging = "notes/" + AtomicFile::fixedStagingName("day.md");
    writeBytes(at(staging), "their staged save");
    const QString otherLocks = m_home.root() + "/other-locks";
    ASSERT_TRUE(QDir().mkpath(otherLocks));

    UniqueFd theirs(::open(QFile::encodeName(m_root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(theirs);
    ASSERT_EQ(::flock(theirs.get(), LOCK_EX | LOCK_NB), 0);
    {
        auto access = RootAccess::open(m_root, { otherLocks, BeneathResolution::kernelFirst,
                                                   RenameStrategy::kernelFirst, std::chrono::milliseconds(300) });
        ASSERT_TRUE(access) << access.error().logDescription().toStdString();
        EXPECT_TRUE(QFileInfo::exists(at(staging))) << "not swept while they write";
        const auto refused = access->compareAndWrite("notes/day.md", ExpectedContent::bytes(kOld), kNew);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().file.fileCode(), FileErrorCode::lockTimedOut);
        EXPECT_EQ(readBytes(at("notes/day.md")), kOld);
        EXPECT_EQ(readBytes(at(staging)), "their staged save");

        theirs.reset();
        const auto written = access->compareAndWrite("notes/day.md", ExpectedContent::bytes(kOld), kNew);
        ASSERT_TRUE(written) << written.error().file.logDescription().toStdString();
        EXPECT_EQ(readBytes(at("notes/day.md")), kNew);
    }
    writeBytes(at(staging), "a dead writer's staged save");
    ASSERT_TRUE(RootAccess::open(m_root, { otherLocks }));
    EXPECT_EQ(entriesOf(at("notes")), QStringList { "day.md" });
}

// Processes whose environments differ still meet on one lock file: the
// shared lock folder does not depend on XDG_RUNTIME_DIR.
TEST_F(RootAccessTest, ProcessesWithDifferentRuntimeFoldersShareTheLock)
{
    writeBytes(at("counter"), "0");
    constexpr int kRounds = 40;
    const QString runtimeA = m_home.root() + "/runtime-a";
    const QString runtimeB = m_home.root() + "/runtime-b";
    ASSERT_TRUE(QDir().mkpath(runtimeA));
    ASSERT_TRUE(QDir().mkpath(runtimeB));
    std::vector<std::unique_ptr<QProcess>> children;
    for (const QString& runtime : { runtimeA, runtimeB }) {
        children.push_back(std::make_unique<QProcess>());
        startChild(*children.back(), "count",
            { { "VELMORA_ROOT_ACCESS_ROUNDS", QString::number(kRounds) }, { "VELMORA_ROOT_ACCESS_LOCKS", "" },
                { "XDG_RUNTIME_DIR", runtime } });
    }
    for (auto& child : children) {
        ASSERT_TRUE(child->waitForFinished(120000));
        EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child->exitCode(), 0);
    }
    EXPECT_EQ(readBytes(at("counter")), QByteArray::number(2 * kRounds));
    auto access = RootAccess::open(m_root);
    ASSERT_TRUE(access);
    EXPECT_FALSE(access->lockFilePath().startsWith(runtimeA));
    EXPECT_FALSE(access->lockFilePath().startsWith(runtimeB));
    QFile::remove(access->lockFilePath());
}

namespace {

// The records of the kill test: each version's bytes follow from its record
// and number alone, so a torn or empty file shows, and two files of one
// record show as a double.
constexpr int kKillRecords = 6;
const QString kKillConfiguration = QStringLiteral(".velmora-folders.md");
const QStringList kKillFolders = { "A", "B" };

QByteArray killRecordVersion(int id, int version)
{
    return "id " + QByteArray::number(id) + "\nversion " + QByteArray::number(version) + "\n"
        + QByteArray(3000 + (id * 131 + version * 17) % 2000, char('a' + id));
}

QByteArray killConfigurationVersion(int version)
{
    return "# configuration\nversion " + QByteArray::number(version) + "\n"
        + QByteArray(500 + version % 300, 'c');
}

// Whether `bytes` is a whole version of a record; its record when it is.
std::optional<int> wholeKillRecord(const QByteArray& bytes)
{
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.size() < 3 || !lines[0].startsWith("id ") || !lines[1].startsWith("version "))
        return std::nullopt;
    bool okId = false;
    bool okVersion = false;
    const int id = lines[0].mid(3).toInt(&okId);
    const int version = lines[1].mid(8).toInt(&okVersion);
    if (!okId || !okVersion || bytes != killRecordVersion(id, version))
        return std::nullopt;
    return id;
}

bool wholeKillConfiguration(const QByteArray& bytes)
{
    const QList<QByteArray> lines = bytes.split('\n');
    bool ok = false;
    const int version = lines.size() > 1 && lines[1].startsWith("version ") ? lines[1].mid(8).toInt(&ok) : 0;
    return ok && bytes == killConfigurationVersion(version);
}

// Where record `id` lies now, relative to the root; empty when nowhere.
QString killRecordPath(const RootAccess& access, int id)
{
    const QString name = "r" + QString::number(id) + ".md";
    for (const QString& folder : kKillFolders) {
        for (const QString& prefix : { QString(), QStringLiteral(".RecentlyDeleted/") }) {
            const QString path = prefix + folder + "/" + name;
            if (access.read(path, -1))
                return path;
        }
    }
    return {};
}

// The forked child: saves, moves, trashes, restores and writes the
// configuration, at random, until it is killed.
[[noreturn]] void runKillChild(
    const QString& root, const QString& locks, quint32 seed, int killAtHook, bool userAttributes)
{
    quint32 state = seed | 1;
    const auto next = [&](quint32 bound) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state % bound;
    };
    int hooks = 0;
    AtomicWriteOptions write;
    write.userAttributes = userAttributes;
    write.faultHook = [&](AtomicWriteStep) {
        if (killAtHook > 0 && ++hooks == killAtHook)
            ::raise(SIGKILL);
        return 0;
    };
    auto access = RootAccess::open(root, { locks });
    if (!access)
        std::_Exit(10);
    for (int round = 0; round < 100000; ++round) {
        const int id = int(next(kKillRecords));
        const QString path = killRecordPath(*access, id);
        if (path.isEmpty())
            std::_Exit(11);
        const bool deleted = path.startsWith(".RecentlyDeleted/");
        const QString live = deleted ? path.mid(17) : path;
        switch (next(5)) {
        case 0:
        case 1: {
            const auto seen = access->read(path, -1);
            if (!seen)
                continue;
            const QList<QByteArray> lines = seen->bytes.split('\n');
            const int version = lines.size() > 1 ? lines[1].mid(8).toInt() : 0;
            (void)access->compareAndWrite(
                path, ExpectedContent::bytes(seen->bytes), killRecordVersion(id, version + 1), write);
            break;
        }
        case 2: {
            if (deleted)
                continue;
            const QString other = live.startsWith("A/") ? "B" + live.mid(1) : "A" + live.mid(1);
            (void)access->move(path, other, write.faultHook);
            break;
        }
        case 3: {
            (void)access->makeFolders(".RecentlyDeleted/" + live.left(1));
            (void)access->move(path, deleted ? live : ".RecentlyDeleted/" + live, write.faultHook);
            break;
        }
        case 4: {
            const auto seen = access->read(kKillConfiguration, -1);
            if (!seen)
                continue;
            const int version = seen->bytes.split('\n').value(1).mid(8).toInt();
            (void)access->compareAndWrite(kKillConfiguration, ExpectedContent::bytes(seen->bytes),
                killConfigurationVersion(version + 1), write);
            break;
        }
        }
    }
    std::_Exit(12);
}

} // namespace

// Writers killed at random points of saves, moves, trashing and configuration
// writes, a thousand times over, with and without user extended attributes:
// after each, the next opening finds every record once and whole, and
// nothing hidden left behind. VELMORA_ROOT_ACCESS_KILLS sets the number of
// kills per run.
TEST_F(RootAccessTest, AThousandKillsLeaveEveryRecordWholeOnceAndNothingHidden)
{
    const int kills = qEnvironmentVariableIsSet("VELMORA_ROOT_ACCESS_KILLS")
        ? qEnvironmentVariableIntValue("VELMORA_ROOT_ACCESS_KILLS")
        : 1000;
    for (const bool userAttributes : { true, false }) {
        SCOPED_TRACE(userAttributes ? "with user attributes" : "without user attributes");
        QDir(m_root).removeRecursively();
        for (const QString& folder : kKillFolders)
            ASSERT_TRUE(QDir().mkpath(at(folder)));
        for (int id = 0; id < kKillRecords; ++id)
            writeBytes(
                at(kKillFolders[id % 2] + "/r" + QString::number(id) + ".md"), killRecordVersion(id, 0));
        writeBytes(at(kKillConfiguration), killConfigurationVersion(0));

        int byHook = 0;
        int byTimer = 0;
        int failures = 0;
        for (int kill = 0; kill < kills && failures < 5; ++kill) {
            const quint32 seed = quint32(kill * 2654435761u + (userAttributes ? 7 : 11));
            // Half die at a numbered step of their writes, half at a moment
            // the parent picks, wherever they are then.
            const int killAtHook = kill % 2 == 0 ? 1 + int(seed % 24) : 0;
            std::fflush(nullptr);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0)
                runKillChild(m_root, m_locks, seed, killAtHook, userAttributes);
            if (killAtHook == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(100 + seed % 1500));
                ::kill(child, SIGKILL);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << "the child ended on its own: " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
            ++(killAtHook > 0 ? byHook : byTimer);

            // The next opening settles what the child left.
            const auto access = RootAccess::open(m_root, { m_locks });
            ASSERT_TRUE(access);
            auto walked = DirectoryWalker::walk(m_root);
            ASSERT_TRUE(walked);
            std::map<int, QStringList> found;
            QStringList hidden;
            QStringList torn;
            for (const WalkEntry& entry : walked->entries) {
                if (entry.stamp.kind != FileStamp::Kind::regular)
                    continue;
                const QByteArray bytes = readBytes(at(entry.relativePath));
                if (entry.relativePath == kKillConfiguration) {
                    if (!wholeKillConfiguration(bytes))
                        torn << entry.relativePath;
                } else if (entry.name.startsWith('.')) {
                    hidden << entry.relativePath;
                } else if (const auto id = wholeKillRecord(bytes)) {
                    found[*id] << entry.relativePath;
                } else {
                    torn << entry.relativePath;
                }
            }
            QStringList wrong;
            for (int id = 0; id < kKillRecords; ++id) {
                if (found[id].size() != 1)
                    wrong << QString::number(id) + ": " + found[id].join(", ");
            }
            if (!readBytes(at(kKillConfiguration)).startsWith("# configuration"))
                torn << kKillConfiguration;
            if (!hidden.isEmpty() || !torn.isEmpty() || !wrong.isEmpty()) {
                ++failures;
                ADD_FAILURE() << "kill " << kill << (killAtHook > 0 ? " at hook " : " by the parent ")
                              << killAtHook << ": hidden [" << hidden.join(", ").toStdString() << "] torn ["
                              << torn.join(", ").toStdString() << "] missing or doubled ["
                              << wrong.join("; ").toStdString() << "]";
                // Start the next kill from a clean tree.
                for (const QString& name : hidden)
                    QFile::remove(at(name));
            }
        }
        std::printf("[ kills ] %s: %d at a step, %d at a random moment\n",
            userAttributes ? "with user attributes" : "without user attributes", byHook, byTimer);
        EXPECT_EQ(failures, 0);
    }
}

// A records root on a network share (the stand-in's two roads): the probe
// finds no exchange and no lease; a record nobody else touches saves every
// time, its path empty only for a moment in each; reads wait for no
// writer patience, and a file being saved in place is read whole or said
// busy, never torn; an outside save made at any step of a write is kept at
// the path or beside it.
TEST_F(RootAccessTest, OnAShareWithoutLeasesSavesGoThroughAndReadsNeitherWaitNorTear)
{
    runOnShareRoads([&](const ShareRoad& road) {
        shareFolderAt(m_root);
        const RootAccess access = open();
        const FileSystemAbilities found = access.directory().abilities();
        ASSERT_FALSE(found.exchange);
        ASSERT_FALSE(found.leases);
        EXPECT_EQ(found.hardLinks, road.hardLinks);

        // Fifty ordinary saves, a reader looking at the path all along.
        QByteArray last = kOld;
        writeBytes(at("notes/day.md"), last);
        std::atomic<bool> stop = false;
        std::atomic<int> missing = 0;
        std::thread looking([&] {
            const QByteArray path = PosixFile::encode(at("notes/day.md"));
            while (!stop) {
                struct stat st { };
                if (::lstat(path.constData(), &st) != 0 && errno == ENOENT)
                    ++missing;
            }
        });
        int refused = 0;
        for (int save = 1; save <= 50; ++save) {
            const QByteArray next = "save " + QByteArray::number(save) + "\n" + QByteArray(8 * 1024, 's');
            if (access.compareAndWrite("notes/day.md", ExpectedContent::bytes(last), next))
                last = next;
            else
                ++refused;
        }
        stop = true;
        looking.join();
        EXPECT_EQ(refused, 0) << "of 50 saves";
        EXPECT_EQ(entriesOf(at("notes")), QStringList { "day.md" });

        // Loads wait for nobody: the writer patience is five seconds.
        QElapsedTimer timer;
        qint64 slowest = 0;
        for (int load = 0; load < 20; ++load) {
            timer.start();
            const auto contents = access.read("notes/day.md", -1);
            slowest = std::max(slowest, timer.elapsed());
            ASSERT_TRUE(contents) << contents.error().logDescription().toStdString();
            EXPECT_EQ(contents->bytes, last);
        }
        EXPECT_LT(slowest, 1000) << "ms for the slowest load";
        std::printf("[ road ] %s: %d of 50 saves refused, path missing %d times, slowest load %lld ms\n",
            road.name, refused, missing.load(), static_cast<long long>(slowest));

        // An editor saving in place again and again: whole, or busy while
        // it keeps changing the file. Read without patience, as a listing
        // reads: a file that never stands still is said busy after one
        // settle time, not after the five seconds a load would wait.
        RootAccessOptions impatient { m_locks };
        impatient.writerPatience = std::chrono::milliseconds::zero();
        auto reading = RootAccess::open(m_root, impatient);
        ASSERT_TRUE(reading);
        const QByteArray first(300 * 1024, 'a');
        const QByteArray second(200 * 1024, 'b');
        writeBytes(m_home.root() + "/first", first);
        writeBytes(m_home.root() + "/second", second);
        QProcess editor;
        editor.start("/bin/sh",
            { "-c", R"(while :; do cat "$1" > "$3"; sleep 0.05; cat "$2" > "$3"; sleep 0.05; done)", "sh",
                m_home.root() + "/first", m_home.root() + "/second", at("notes/day.md") });
        ASSERT_TRUE(editor.waitForStarted(10000));
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(at("notes/day.md")).size() != last.size(); }, 30000))
            << "the editor never saved";
        ReadsBesideAnEditor reads;
        for (int read = 0; read < 12; ++read)
            reads.note(reading->read("notes/day.md", -1), first, second);
        editor.kill();
        editor.waitForFinished(10000);
        std::printf("[ road ] %s: reads beside an in-place editor: %d whole, %d busy, %d torn\n", road.name,
            reads.whole, reads.busy, reads.torn);
        EXPECT_EQ(reads.torn, 0);
    });
}

namespace {

// A writer that pauses inside its save, as one on another machine or over a
// slow link does, or a shell script (`>` empties the file, `>>` writes it):
// it writes half the record (or empties it), waits, writes the rest, and
// leaves it still a while. What it saw of each save, on the file's own clock.
struct PausingWriter {
    const char* name;
    bool emptiedFirst;
    int gapMs;
};

struct PausedSave {
    qint64 firstStepNs = 0; // the content time of the half (or emptied) file
    qint64 gapNs = 0; // from then to the rest, by the file's times
};

std::vector<PausedSave> runPausingWriter(const PausingWriter& writer, const QString& path,
    const QByteArray versions[2], int saves, std::chrono::milliseconds rest)
{
    std::vector<PausedSave> seen;
    const QByteArray encoded = PosixFile::encode(path);
    const auto timeOf = [](int fd) {
        struct stat st { };
        EXPECT_EQ(::fstat(fd, &st), 0);
        return std::max(qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
            qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec);
    };
    for (int save = 0; save < saves; ++save) {
        const QByteArray& bytes = versions[save % 2];
        PausedSave paused;
        UniqueFd fd(::open(encoded.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        EXPECT_TRUE(fd) << std::strerror(errno);
        if (!fd)
            return seen;
        const qsizetype first = writer.emptiedFirst ? 0 : bytes.size() / 2;
        EXPECT_TRUE(PosixFile::writeAll(fd.get(), bytes.left(first), path));
        paused.firstStepNs = timeOf(fd.get());
        if (writer.emptiedFirst)
            fd.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(writer.gapMs));
        if (writer.emptiedFirst)
            fd = UniqueFd(::open(encoded.constData(), O_WRONLY | O_APPEND | O_CLOEXEC));
        EXPECT_TRUE(fd);
        EXPECT_TRUE(PosixFile::writeAll(fd.get(), bytes.mid(first), path));
        paused.gapNs = timeOf(fd.get()) - paused.firstStepNs;
        fd.reset();
        seen.push_back(paused);
        std::this_thread::sleep_for(rest);
    }
    return seen;
}

// Four pausing writers at once, a record each, and a reader beside each
// that reads it again and again through the root face and the path face
// (readBeneath over a folder the caller opened, its abilities probed once as
// the path face's are): every read is a whole save, or said busy, never the
// half or the emptied file. A writer that paused longer than the settle time
// by the file's clock (a loaded machine holding it off) cannot be told from
// one that was done, and its save is said apart, not counted.
void checkReadsBesidePausingWriters(const QString& root, const RootAccess& access, const char* roadName)
{
    const PausingWriter writers[] = {
        { "half, 100 ms, the rest", false, 100 },
        { "half, 1 s, the rest", false, 1000 },
        { "emptied, 100 ms, written", true, 100 },
        { "emptied, 1 s, written", true, 1000 },
    };
    const QByteArray versions[2] = { QByteArray(96 * 1024, 'a'), QByteArray(64 * 1024, 'b') };
    auto folder = RootDirectory::open(root);
    ASSERT_TRUE(folder);
    folder->setAbilities(probeFileSystemOnce(folder->fd(), root));
    struct Outcome {
        int whole = 0;
        int busy = 0;
        std::vector<std::pair<QByteArray, FileStamp>> wrong; // torn or empty, with the stamp read
        std::vector<PausedSave> saves;
    };
    std::vector<Outcome> outcomes(std::size(writers));
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < std::size(writers); ++w) {
        const QString name = QStringLiteral("notes/paused %1.md").arg(w);
        writeBytes(root + "/" + name, versions[1]);
        threads.emplace_back([&, w, name] {
            Outcome& outcome = outcomes[w];
            std::atomic<bool> done = false;
            std::thread writer([&] {
                outcome.saves = runPausingWriter(
                    writers[w], root + "/" + name, versions, 2, kSettleTime + std::chrono::milliseconds(300));
                done = true;
            });
            for (int read = 0; !done; ++read) {
                const auto contents = read % 2 ? RootAccess::readBeneath(*folder, name, -1) : access.read(name, -1);
                if (!contents) {
                    EXPECT_EQ(contents.error().fileCode(), FileErrorCode::writerHeldOpen)
                        << writers[w].name << ": " << contents.error().logDescription().toStdString();
                    ++outcome.busy;
                } else if (contents->bytes == versions[0] || contents->bytes == versions[1]) {
                    ++outcome.whole;
                } else {
                    outcome.wrong.emplace_back(contents->bytes, contents->stamp);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            writer.join();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t w = 0; w < std::size(writers); ++w) {
        SCOPED_TRACE(writers[w].name);
        const Outcome& outcome = outcomes[w];
        int pausedTooLong = 0;
        for (const auto& [bytes, stamp] : outcome.wrong) {
            const qint64 changed = std::max(stamp.modificationNs, stamp.statusChangeNs);
            const auto save = std::find_if(outcome.saves.begin(), outcome.saves.end(),
                [&](const PausedSave& s) { return s.firstStepNs == changed; });
            if (save != outcome.saves.end() && save->gapNs >= std::chrono::nanoseconds(kSettleTime).count()) {
                ++pausedTooLong;
                continue;
            }
            ADD_FAILURE() << (bytes.isEmpty() ? "empty" : "torn") << ": " << bytes.size() << " bytes, changed at "
                          << changed << (save == outcome.saves.end() ? " (no save's first step)" : "");
        }
        qint64 longestGapNs = 0;
        for (const PausedSave& save : outcome.saves)
            longestGapNs = std::max(longestGapNs, save.gapNs);
        std::printf("[ road ] %s, %s: %d whole, %d busy, %d torn or empty (%d after a pause past the settle "
                    "time); longest pause %.0f ms\n",
            roadName, writers[w].name, outcome.whole, outcome.busy, int(outcome.wrong.size()) - pausedTooLong,
            pausedTooLong, double(longestGapNs) / 1e6);
        EXPECT_GT(outcome.whole, 0) << "no read got through once the file stood still";
    }
}

// The roads without leases, and one without links too.
const ShareRoad kPausedWriterRoads[] = {
    kShareRoads[0],
    kShareRoads[1],
    { "SMB-like share without links (no exchange, leases refused with EAGAIN)", "EAGAIN", false },
};

} // namespace

// A read meeting a writer that pauses 100 ms or 1 s between the halves of
// its save, or between emptying the file and writing it: never torn, never
// empty. On the share roads nothing holds the writer off.
TEST_F(RootAccessTest, OnAShareAReadBesideAWriterThatPausesInsideItsSaveIsNeverTornNorEmpty)
{
    runOnShareRoads(
        [&](const ShareRoad& road) {
            shareFolderAt(m_root);
            const RootAccess access = open();
            ASSERT_FALSE(access.directory().abilities().leases);
            checkReadsBesidePausingWriters(m_root, access, road.name);
        },
        kPausedWriterRoads);
}

// The same on the local disk's leased road: the lease holds off a writer that
// has the file open, but not one that emptied the file and closed it, as a
// shell's `>` does before the command that writes it.
TEST_F(RootAccessTest, AReadBesideAWriterThatPausesInsideItsSaveIsNeverTornNorEmpty)
{
    const RootAccess access = open();
    if (!access.directory().abilities().leases)
        std::printf("[ road ] this disk grants no leases: the road is a share's\n");
    checkReadsBesidePausingWriters(m_root, access, "local disk");
}

// A share whose clock is off from this machine's, an hour ahead or behind:
// a file is judged by its file system's clock, which the root's probe
// learns. A file that has stood still a while is read at once (by this
// machine's clock it changed an hour from now), and half a save written just
// now is waited for until the writer is done with it (by this machine's
// clock it is an hour old).
TEST_F(RootAccessTest, OnAShareWhoseClockIsOffAFileIsJudgedByTheSharesClock)
{
    runOnShareRoads([&](const ShareRoad&) {
        for (const int aheadMs : { 3'600'000, -3'600'000 }) {
            SCOPED_TRACE(aheadMs > 0 ? "an hour ahead" : "an hour behind");
            const QString root = m_home.root() + (aheadMs > 0 ? "/ahead" : "/behind");
            ASSERT_TRUE(QDir().mkpath(root + "/notes"));
            shareFolderAt(root);
            ::setenv("VELMORA_SHARE_STAND_IN_CLOCK_AHEAD_MS", QByteArray::number(aheadMs).constData(), 1);
            const QByteArray whole = "whole save\n" + QByteArray(32 * 1024, 'w');
            writeBytes(root + "/notes/still.md", whole);
            auto access = RootAccess::open(root, { m_locks });
            ASSERT_TRUE(access) << access.error().logDescription().toStdString();
            // It has stood still longer than the settle time.
            std::this_thread::sleep_for(kSettleTime + std::chrono::milliseconds(200));
            QElapsedTimer timer;
            timer.start();
            const auto still = access->read("notes/still.md", -1);
            ASSERT_TRUE(still) << still.error().logDescription().toStdString();
            EXPECT_EQ(still->bytes, whole);
            EXPECT_LT(timer.elapsed(), qint64(kSettleTime.count())) << "ms for a file that stood still";

            // Half a save written just now, the rest a moment later.
            const QString half = root + "/notes/half.md";
            UniqueFd writer(::open(PosixFile::encode(half).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
            ASSERT_TRUE(writer);
            ASSERT_TRUE(PosixFile::writeAll(writer.get(), whole.left(whole.size() / 2), half));
            std::thread rest([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                EXPECT_TRUE(PosixFile::writeAll(writer.get(), whole.mid(whole.size() / 2), half));
                writer.reset();
            });
            const auto read = access->read("notes/half.md", -1);
            rest.join();
            ASSERT_TRUE(read) << read.error().logDescription().toStdString();
            EXPECT_EQ(read->bytes.size(), whole.size()) << "half a save taken for the record";
        }
        ::unsetenv("VELMORA_SHARE_STAND_IN_CLOCK_AHEAD_MS");
    });
}

// A writer that pauses longer than the settle time cannot be told from one
// that is done: its half is read as the record once it has stood still. A
// save made over that half then keeps both sides: the writer's rest, landing
// before the save compares the file or while it puts its own in, turns the
// save into a conflict, and the writer's whole file is the record.
TEST_F(RootAccessTest, OnAShareASaveOverAHalfThatStoodStillKeepsTheWritersWholeFile)
{
    runOnShareRoads([&](const ShareRoad&) {
        shareFolderAt(m_root);
        const QByteArray theirs = "their save\n" + QByteArray(32 * 1024, 't');
        const QByteArray half = theirs.left(theirs.size() / 2);
        const AtomicWriteStep moments[] = { AtomicWriteStep::beforeRename, AtomicWriteStep::placedWithoutExchange };
        for (const AtomicWriteStep moment : moments) {
            SCOPED_TRACE(stepName(moment));
            const QString name = QStringLiteral("notes/%1.md").arg(stepName(moment));
            writeBytes(at(name), kOld);
            UniqueFd writer(::open(PosixFile::encode(at(name)).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC));
            ASSERT_TRUE(writer);
            ASSERT_TRUE(PosixFile::writeAll(writer.get(), half, at(name)));
            RootAccessOptions options { m_locks };
            bool reached = false;
            options.faultHook = [&](AtomicWriteStep step) {
                if (step == moment && !reached) {
                    reached = true;
                    EXPECT_TRUE(PosixFile::writeAll(writer.get(), theirs.mid(half.size()), at(name)));
                }
                return 0;
            };
            auto access = RootAccess::open(m_root, options);
            ASSERT_TRUE(access);
            const auto seen = access->read(name, -1);
            ASSERT_TRUE(seen) << seen.error().logDescription().toStdString();
            EXPECT_EQ(seen->bytes, half) << "a half that stood still is taken for the record";

            const auto saved
                = access->compareAndWrite(name, ExpectedContent::revision(seen->revision), seen->bytes + "ours\n");
            ASSERT_TRUE(reached);
            ASSERT_FALSE(saved) << "the writer's rest was written over";
            EXPECT_EQ(saved.error().kind, CompareAndWriteError::Kind::conflict);
            EXPECT_EQ(readBytes(at(name)), theirs);
        }
    });
}

// The outside save's rows on the share roads: a save another program makes
// before, during or after the renames of a write is never lost. It ends up
// at the path, whole, or (saved into the file a write replaced) beside it,
// and the write does not report ok.
TEST_F(RootAccessTest, OnAShareWithoutLeasesAnOutsideSaveAtAnyStepOfAWriteIsKept)
{
    runOnShareRoads([&](const ShareRoad&) {
        shareFolderAt(m_root);
        // beforeLink: the placing moment, ours about to go in. From the
        // set-aside on the path is empty: an in-place save there has no file
        // to open, and says so to its user.
        const AtomicWriteStep moments[] = { AtomicWriteStep::beforeSetAside, AtomicWriteStep::setAside,
            AtomicWriteStep::beforeLink, AtomicWriteStep::placedWithoutExchange };
        for (const AtomicWriteStep moment : moments) {
            for (const char* style : { "in place", "rename over" }) {
                if ((moment == AtomicWriteStep::setAside || moment == AtomicWriteStep::beforeLink)
                    && QLatin1String(style) == QLatin1String("in place"))
                    continue;
                SCOPED_TRACE(std::string(stepName(moment)) + ", " + style);
                const QString folder = QString("notes/%1 %2").arg(stepName(moment), style);
                ASSERT_TRUE(QDir().mkpath(at(folder)));
                const QString path = at(folder + "/day.md");
                writeBytes(path, kOld);
                bool reached = false;
                RootAccessOptions options { m_locks };
                options.faultHook = [&](AtomicWriteStep step) {
                    if (step == moment && !reached) {
                        reached = true;
                        (void)editorSave(style, path, "their save");
                    }
                    return 0;
                };
                auto access = RootAccess::open(m_root, options);
                ASSERT_TRUE(access);
                const auto written
                    = access->compareAndWrite(folder + "/day.md", ExpectedContent::bytes(kOld), kNew);
                ASSERT_TRUE(reached) << "the write never reached the step";
                EXPECT_FALSE(written) << "their save was written over";
                QStringList kept;
                for (const QString& name : entriesOf(at(folder))) {
                    if (readBytes(at(folder + "/" + name)) == "their save")
                        kept << name;
                }
                EXPECT_EQ(kept.size(), 1) << "their save is in " << kept.join(", ").toStdString();
                for (const QString& name : entriesOf(at(folder)))
                    EXPECT_TRUE(name == "day.md" || name.startsWith("day (recovered")) << name.toStdString();
            }
        }
    });
}

// Two writers whose locks do not meet, as two machines on one NFS or SMB
// share are (each its own lock folder, the folder's lock refused, or granted
// by each machine for itself as NFS's local_lock=flock does): each adds
// lines to one record as fast as it can, every save over what it just read.
// Nothing orders them, so saves meet as conflicts; but the record is always
// there, and every edit reported saved is in it or in a file kept beside it.
// On the share roads without the exchange and on tmpfs with it. A soak:
// VELMORA_TWO_WRITERS_SECONDS=60 runs each writer that long, and
// VELMORA_TWO_WRITERS_ROAD=<n> runs only that road.
TEST_F(RootAccessTest, TwoWritersWhoseLocksDoNotMeetLoseNeitherTheRecordNorASavedEdit)
{
    const ShareRoad roads[] = {
        { "NFSv3-like share, the folder lock refused", "EINVAL", true, false, "off" },
        { "SMB-like share without links, the folder lock refused", "EAGAIN", false, false, "off" },
        { "tmpfs with the exchange and leases, the folder lock refused", "none", true, true, "off" },
        { "NFSv3-like share, the folder lock granted on this machine alone", "EINVAL", true, false, "local" },
        { "SMB-like share, the folder lock granted on this machine alone", "EAGAIN", true, false, "local" },
    };
    const int seconds = qEnvironmentVariableIntValue("VELMORA_TWO_WRITERS_SECONDS");
    const bool oneRoad = qEnvironmentVariableIsSet("VELMORA_TWO_WRITERS_ROAD");
    const int onlyRoad = qEnvironmentVariableIntValue("VELMORA_TWO_WRITERS_ROAD");
    for (int index = 0; index < int(std::size(roads)); ++index) {
        if (oneRoad && index != onlyRoad)
            continue;
        const ShareRoad& road = roads[index];
        SCOPED_TRACE(road.name);
        QTemporaryDir memory(QStringLiteral("/dev/shm/velmora-two-writers-XXXXXX"));
        QString root = m_home.root() + "/share " + QString::number(index);
        if (road.exchange) {
            struct statfs fs { };
            // 0x01021994: tmpfs.
            if (!memory.isValid() || ::statfs("/dev/shm", &fs) != 0 || fs.f_type != 0x01021994) {
                std::printf("[ road ] %s: skipped, no tmpfs at /dev/shm\n", road.name);
                continue;
            }
            root = memory.path();
        }
        ASSERT_TRUE(QDir().mkpath(root + "/notes"));
        root = QFileInfo(root).canonicalFilePath();
        writeBytes(root + "/notes/day.md", "# Day\n");

        QProcess writers[2];
        const char* tags[] = { "a", "b" };
        for (int w = 0; w < 2; ++w) {
            const QString locks = m_home.root() + "/locks " + QString::number(index) + tags[w];
            ASSERT_TRUE(QDir().mkpath(locks));
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            preloadShareStandIn(environment, road, root);
            environment.insert(kChildVariable, "append edits");
            environment.insert("VELMORA_ROOT_ACCESS_ROOT", root);
            environment.insert("VELMORA_ROOT_ACCESS_LOCKS", locks);
            environment.insert("VELMORA_ROOT_ACCESS_TAG", tags[w]);
            environment.insert("VELMORA_ROOT_ACCESS_ROUNDS", "100");
            environment.insert("VELMORA_ROOT_ACCESS_DURATION_MS", QString::number(seconds * 1000));
            environment.insert(
                "VELMORA_ROOT_ACCESS_RESULT", m_home.root() + "/result " + QString::number(index) + tags[w]);
            writers[w].setProcessEnvironment(environment);
            writers[w].setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writers[w].setStandardOutputFile(QProcess::nullDevice());
            writers[w].start(
                QCoreApplication::applicationFilePath(), { "--gtest_filter=RootAccessChild.Run" });
            ASSERT_TRUE(writers[w].waitForStarted(10000));
        }
        std::set<QByteArray> saved;
        int conflicts = 0;
        int failures = 0;
        bool gone = false;
        for (int w = 0; w < 2; ++w) {
            ASSERT_TRUE(writers[w].waitForFinished(-1));
            ASSERT_EQ(writers[w].exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(writers[w].exitCode(), 0);
            for (const QByteArray& line :
                readBytes(m_home.root() + "/result " + QString::number(index) + tags[w]).split('\n')) {
                if (line.startsWith("saved "))
                    saved.insert(line.mid(6));
                else if (line.startsWith("conflicts "))
                    conflicts += line.mid(10).toInt();
                else if (line.startsWith("failures "))
                    failures += line.mid(9).toInt();
                else if (line == "gone 1")
                    gone = true;
                else if (line.startsWith("first failure ") && line.size() > 14)
                    ADD_FAILURE() << "writer " << tags[w] << ": " << line.toStdString();
            }
        }
        // What the writers left beside the record goes to the sweep of the
        // next opening, which keeps what it cannot tell apart.
        ASSERT_TRUE(RootAccess::open(root, { m_locks }));
        const bool present = QFileInfo::exists(root + "/notes/day.md");
        std::set<QByteArray> kept;
        const QStringList beside = entriesOf(root + "/notes");
        for (const QString& name : beside) {
            for (const QByteArray& line : readBytes(root + "/notes/" + name).split('\n'))
                kept.insert(line);
        }
        int missing = 0;
        for (const QByteArray& edit : saved)
            missing += kept.count(edit) == 0 ? 1 : 0;
        std::printf("[ road ] %s: %zu edits reported saved, %d conflicts, %d failures; record %s; %d saved "
                    "edits missing; files: %s\n",
            road.name, saved.size(), conflicts, failures, present && !gone ? "there" : "GONE", missing,
            qPrintable(beside.join(", ")));
        EXPECT_TRUE(present && !gone) << "the record went";
        EXPECT_EQ(missing, 0) << "of " << saved.size() << " edits reported saved";
        EXPECT_EQ(failures, 0);
        EXPECT_GT(saved.size(), 0u);
        for (const QString& name : beside)
            EXPECT_TRUE(name == "day.md" || name.startsWith("day (recovered")) << name.toStdString();
    }
}

// A records folder whose files another user owns (a group folder, a sync
// client running as another user): the kernel grants a read lease only to
// the file's owner, so every lease there is refused (EACCES) though nobody
// writes. That is a file without a lease, not one open for writing: a read
// during another program's slow save in place is whole or said busy, never
// the half-written file, and a save goes through on the exchange road and on
// the road without it, leaving nothing beside the record. Run as nobody over
// root's files.
TEST(RootAccessNonOwner, AFileOfAnotherOwnerIsReadWholeAndSavedWithoutItsLease)
{
    const QByteArray first(300 * 1024, 'a');
    const QByteArray second(200 * 1024, 'b');
    runUnprivilegedOverRootsFiles(
        [&](const QString& folder) {
            const QString root = folder + "/Records";
            ASSERT_TRUE(QDir().mkpath(root));
            ASSERT_EQ(::chmod(PosixFile::encode(root).constData(), 0777), 0);
            for (const QString name : { "read.md", "exchange.md", "set aside.md" }) {
                writeBytes(root + "/" + name, name == "read.md" ? first : kOld);
                ASSERT_EQ(::chmod(PosixFile::encode(root + "/" + name).constData(), 0666), 0);
            }
        },
        [&](const QString& folder) {
            const QString root = folder + "/Records";
            ScopedTestHome home;
            ASSERT_TRUE(QDir().mkpath(home.root() + "/locks"));
            auto access = RootAccess::open(root, { home.root() + "/locks" });
            ASSERT_TRUE(access) << access.error().logDescription().toStdString();
            ASSERT_TRUE(access->directory().abilities().leases) << "the probe's own file takes a lease";
            {
                UniqueFd fd(::open(PosixFile::encode(root + "/read.md").constData(), O_RDONLY | O_CLOEXEC));
                ASSERT_TRUE(fd);
                const ReadLease lease = ReadLease::take(fd.get());
                ASSERT_FALSE(lease.held());
                ASSERT_EQ(lease.refusal(), EACCES) << "root's file refuses nobody its lease";
            }

            // Three saves in place, each a kilobyte at a time for about a
            // third of a second, read all along.
            std::atomic<bool> saving = true;
            std::thread editor([&] {
                for (int save = 0; save < 3; ++save) {
                    const QByteArray& bytes = save % 2 == 0 ? second : first;
                    UniqueFd fd(::open(
                        PosixFile::encode(root + "/read.md").constData(), O_WRONLY | O_TRUNC | O_CLOEXEC));
                    for (qsizetype at = 0; fd && at < bytes.size(); at += 1024) {
                        (void)PosixFile::writeAll(fd.get(), bytes.mid(at, 1024), root);
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                    fd.reset();
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                }
                saving = false;
            });
            ReadsBesideAnEditor reads;
            while (saving)
                reads.note(access->read("read.md", -1), first, second);
            editor.join();
            std::printf("[ non-owner ] reads beside a slow save in place: %d whole, %d busy, %d torn\n",
                reads.whole, reads.busy, reads.torn);
            EXPECT_EQ(reads.torn, 0);
            EXPECT_GT(reads.whole + reads.busy, 0);

            const auto exchanged = access->compareAndWrite("exchange.md", ExpectedContent::bytes(kOld), kNew);
            EXPECT_TRUE(exchanged) << "on the exchange road";
            CompareAndWriteOptions withoutExchange;
            withoutExchange.abilities
                = FileSystemAbilities { .exchange = false, .leases = true, .hardLinks = true };
            const auto setAside = CompareAndWrite::replace(
                root + "/set aside.md", ExpectedContent::bytes(kOld), kNew, withoutExchange);
            EXPECT_TRUE(setAside) << "without the exchange: " << (setAside ? 0 : int(setAside.error().kind));
            EXPECT_EQ(readBytes(root + "/exchange.md"), kNew);
            EXPECT_EQ(readBytes(root + "/set aside.md"), kNew);
            EXPECT_EQ(entriesOf(root), QStringList({ "exchange.md", "read.md", "set aside.md" }));
        });
}

// A file set aside whose put-back fails (the folder turned read-only just
// as ours was to go in) stays under the kept name with its note, and the log
// says so; the next opening of the folder puts it back at the path, which
// stood empty, rather than keep it as a copy beside a missing record.
TEST_F(RootAccessTest, AFileSetAsideThatCannotGoBackIsPutBackByTheNextOpening)
{
    runUnprivileged([&] {
        writeBytes(at("notes/day.md"), kOld);
        const QString notes = at("notes");
        CompareAndWriteOptions options;
        options.abilities = FileSystemAbilities { .exchange = false, .leases = false, .hardLinks = false };
        options.write.faultHook = [&](AtomicWriteStep step) {
            if (step == AtomicWriteStep::setAside)
                ::chmod(PosixFile::encode(notes).constData(), 0555);
            return 0;
        };
        LogCapture log;
        const auto written
            = CompareAndWrite::replace(at("notes/day.md"), ExpectedContent::bytes(kOld), kNew, options);
        ASSERT_EQ(::chmod(PosixFile::encode(notes).constData(), 0755), 0);
        ASSERT_FALSE(written);
        EXPECT_FALSE(QFileInfo::exists(at("notes/day.md")));
        // On a share the save's names are its own.
        const QStringList kept
            = QDir(notes).entryList({ ".day.md.velmora-swapped.*" }, QDir::Files | QDir::Hidden);
        ASSERT_EQ(kept.size(), 1) << entriesOf(notes).join(", ").toStdString();
        EXPECT_EQ(readBytes(notes + "/" + kept.first()), kOld);
        EXPECT_TRUE(QFileInfo::exists(notes + "/" + CompareAndWrite::swapNoteNameOf(kept.first())))
            << "the note stays";
        EXPECT_FALSE(log.messages().filter("could not be put back").isEmpty())
            << log.messages().join('\n').toStdString();

        const RootAccess opened = open();
        EXPECT_EQ(readBytes(at("notes/day.md")), kOld);
        EXPECT_EQ(entriesOf(notes), QStringList { "day.md" });
    });
}

// A save that no folder lock ordered leaves its files under names of its
// own (a token in each): the opening's sweep finds them by their pattern and
// settles them as it does the fixed ones, each swapped-out file with its own
// note; a file by the same pattern whose token is no token is left alone.
TEST_F(RootAccessTest, ASavesOwnLeftoversAreSweptByTheirPattern)
{
    const QString token = CompareAndWrite::saveToken();
    const QString other = CompareAndWrite::saveToken();
    ASSERT_NE(token, other);
    const QString swapped = CompareAndWrite::swappedOutName("day.md", token);
    EXPECT_EQ(swapped, ".day.md.velmora-swapped." + token);
    EXPECT_EQ(CompareAndWrite::targetOfSwappedOut(swapped), "day.md");
    EXPECT_EQ(CompareAndWrite::swappedOutNameOfNote(CompareAndWrite::swapNoteName("day.md", token)), swapped);
    EXPECT_EQ(CompareAndWrite::swapNoteNameOf(swapped), CompareAndWrite::swapNoteName("day.md", token));
    const QString longName = QString(247, QLatin1Char('t')) + ".md";
    const QString longSwapped = CompareAndWrite::swappedOutName(longName, token);
    EXPECT_TRUE(CompareAndWrite::isSwappedOutName(longSwapped));
    EXPECT_LE(PosixFile::encode(longSwapped).size(), 255);
    EXPECT_EQ(
        CompareAndWrite::swappedOutNameOfNote(CompareAndWrite::swapNoteName(longName, token)), longSwapped);
    EXPECT_FALSE(CompareAndWrite::isSwappedOutName(".day.md.velmora-swapped.not-a-token-x"));

    const auto note = [](const QByteArray& replaced, const QByteArray& written) {
        return (CompareAndWrite::revision(replaced) + " " + CompareAndWrite::revision(written)).toLatin1();
    };
    // The record in place: what that save replaced goes, with its note.
    writeBytes(at("notes/day.md"), kNew);
    writeBytes(at("notes/" + swapped), kOld);
    writeBytes(at("notes/" + CompareAndWrite::swapNoteName("day.md", token)), note(kOld, kNew));
    // Another save's leftover, not what its note names: kept as a copy.
    writeBytes(at("notes/" + CompareAndWrite::swappedOutName("day.md", other)), "their save");
    writeBytes(at("notes/" + CompareAndWrite::swapNoteName("day.md", other)), note(kOld, kNew));
    // A record whose path a dead save left empty: put back.
    writeBytes(at("notes/" + CompareAndWrite::swappedOutName("gone.md", token)), kOld);
    writeBytes(at("notes/" + CompareAndWrite::swapNoteName("gone.md", token)), note(kOld, kNew));
    writeBytes(at("notes/" + AtomicFile::randomStagingName("day.md")), "a dead save's staged bytes");
    writeBytes(at("notes/.day.md.velmora-swapped.not-a-token-x"), "not ours");

    const RootAccess access = open();
    EXPECT_EQ(entriesOf(at("notes")),
        (QStringList { ".day.md.velmora-swapped.not-a-token-x", "day (recovered).md", "day.md", "gone.md" }));
    EXPECT_EQ(readBytes(at("notes/day (recovered).md")), "their save");
    EXPECT_EQ(readBytes(at("notes/gone.md")), kOld);
    EXPECT_EQ(access.recoveredCopies(), QStringList { "notes/day (recovered).md" });
}
