#include "VelmoraBase/files/CompareAndWrite.h"

#include "VelmoraBase/core/Error.h"

#include "FileTestHelpers.h"
#include "VelmoraBase/files/UniqueFd.h"
#include "support/ShareStandIn.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <span>
#include <thread>
#include <vector>

using namespace velmora;
using namespace velmora::test;

TEST(CompareAndWrite, RevisionIsLowercaseHexSha256)
{
    EXPECT_EQ(CompareAndWrite::revision("abc"),
        QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(CompareAndWrite, WritesOnlyWhenTheFileHoldsWhatWasExpected)
{
    const QByteArray onDisk = "version 1";
    const QString onDiskRevision = CompareAndWrite::revision(onDisk);
    struct Case {
        const char* name;
        std::optional<QByteArray> current; // nothing: no file
        ExpectedContent expected;
        bool writes;
    };
    const Case cases[] = {
        { "absent expected, absent found", std::nullopt, ExpectedContent::absent(), true },
        { "absent expected, file found", onDisk, ExpectedContent::absent(), false },
        { "bytes match", onDisk, ExpectedContent::bytes(onDisk), true },
        { "bytes differ", onDisk, ExpectedContent::bytes("version 0"), false },
        { "bytes expected, file gone", std::nullopt, ExpectedContent::bytes(onDisk), false },
        { "revision matches", onDisk, ExpectedContent::revision(onDiskRevision), true },
        { "revision matches in upper case", onDisk, ExpectedContent::revision(onDiskRevision.toUpper()),
            true },
        { "revision differs", onDisk, ExpectedContent::revision(CompareAndWrite::revision("other")), false },
        { "empty file is not absent", QByteArray(""), ExpectedContent::absent(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        if (c.current)
            writeBytes(path, *c.current);

        const auto result = CompareAndWrite::replace(path, c.expected, "version 2");

        if (c.writes) {
            ASSERT_TRUE(result);
            EXPECT_EQ(*result, CompareAndWrite::revision("version 2"));
            EXPECT_EQ(readBytes(path), "version 2");
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, CompareAndWriteError::Kind::conflict);
            const std::optional<QString> found
                = c.current ? std::optional(CompareAndWrite::revision(*c.current)) : std::nullopt;
            EXPECT_EQ(result.error().currentRevision, found);
            EXPECT_EQ(readBytes(path), c.current.value_or("<missing>"));
        }
        EXPECT_EQ(entriesOf(dir.path()).size(), c.writes || c.current ? 1 : 0);
    }
}

TEST(CompareAndWrite, ReportsAWriterThatReplacedTheFileBeforeTheReadBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("record.md");
    writeBytes(path, "mine");
    CompareAndWriteOptions options;
    options.write.faultHook = [&](AtomicWriteStep step) {
        if (step == AtomicWriteStep::renamed)
            writeBytes(path, "a sync client's copy");
        return 0;
    };

    const auto result = CompareAndWrite::replace(path, ExpectedContent::bytes("mine"), "ours", options);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, CompareAndWriteError::Kind::readBackMismatch);
    EXPECT_EQ(result.error().currentRevision, CompareAndWrite::revision("a sync client's copy"));
}

TEST(CompareAndWrite, RefusesALinkAtTheTarget)
{
    QTemporaryDir dir;
    const QString outside = dir.filePath("outside");
    writeBytes(outside, "x");
    const QString path = dir.filePath("record.md");
    makeLink(outside, path);

    const auto result = CompareAndWrite::replace(path, ExpectedContent::bytes("x"), "y");

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, CompareAndWriteError::Kind::file);
    EXPECT_EQ(result.error().file.posixCode, ELOOP);
    EXPECT_EQ(readBytes(outside), "x");
    EXPECT_TRUE(QFileInfo(path).isSymLink());
}

// Writers that read, then compare-and-write, lose no update: the lock makes
// the check and the replace one step among our own writers.
TEST(CompareAndWrite, ConcurrentIncrementsAreNeverLost)
{
    for (const bool useLockFile : { false, true }) {
        SCOPED_TRACE(useLockFile ? "lock file" : "folder lock");
        QTemporaryDir dir;
        const QString path = dir.filePath("counter");
        writeBytes(path, "0");
        CompareAndWriteOptions options;
        if (useLockFile)
            options.lockFilePath = dir.filePath("counter.lock");

        constexpr int kThreads = 4;
        constexpr int kIncrements = 8;
        std::atomic<int> failures = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < kIncrements; ++i) {
                    for (;;) {
                        const QByteArray seen = readBytes(path);
                        const QByteArray next = QByteArray::number(seen.toInt() + 1);
                        const auto result
                            = CompareAndWrite::replace(path, ExpectedContent::bytes(seen), next, options);
                        if (result)
                            break;
                        if (result.error().kind != CompareAndWriteError::Kind::conflict) {
                            ++failures;
                            return;
                        }
                    }
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(readBytes(path), QByteArray::number(kThreads * kIncrements));
    }
}

TEST(CompareAndWrite, ConvertsIntoTheGeneralError)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("f");
    writeBytes(path, "a");
    const auto conflict = CompareAndWrite::replace(path, ExpectedContent::absent(), "b");
    ASSERT_FALSE(conflict);
    const Error error = conflict.error();
    EXPECT_EQ(error.domain(), QStringLiteral("Velmora.CompareAndWrite"));
    EXPECT_EQ(error.code(), 1);
    for (const AppLanguage language : kAllAppLanguages)
        EXPECT_FALSE(error.message(language).isEmpty());

    // A file failure keeps the file error's identity.
    const auto missingFolder
        = CompareAndWrite::replace(dir.filePath("nope/f"), ExpectedContent::absent(), "b");
    ASSERT_FALSE(missingFolder);
    const Error fileError = missingFolder.error();
    EXPECT_EQ(fileError.domain(), FileError::kFileDomain);
    EXPECT_EQ(fileError.code(), int(FileErrorCode::NSFileNoSuchFileError));
}

namespace {

// Another program saving the file, as a shell command in a real process of
// its own: in place, by appending, or through a rename as editors and sync
// clients do.
struct OtherSave {
    const char* name;
    const char* script; // $1 is the file
    QByteArray after; // what the file then holds, from "mine"
};

const OtherSave kOtherSaves[] = {
    { "in place", R"(printf theirs > "$1")", "theirs" },
    { "appending", R"(printf ' and theirs' >> "$1")", "mine and theirs" },
    { "rename over", R"(printf theirs > "$1.new" && mv "$1.new" "$1")", "theirs" },
};

void runOtherSave(const OtherSave& save, const QString& path)
{
    QProcess shell;
    shell.start("/bin/sh", { "-c", QString::fromUtf8(save.script), "sh", path });
    ASSERT_TRUE(shell.waitForFinished(60000));
    ASSERT_EQ(shell.exitCode(), 0);
}

} // namespace

// A save by another program in the moment between our check and our
// replace is never overwritten: it ends up in place, whole, and the write
// reports a conflict. With and without the kernel's exchange.
TEST(CompareAndWrite, ASaveBetweenTheCheckAndTheReplaceIsKeptAndReportedAsAConflict)
{
    struct Moment {
        RenameStrategy strategy;
        AtomicWriteStep step;
        const char* name;
    };
    const Moment moments[] = {
        { RenameStrategy::kernelFirst, AtomicWriteStep::beforeRename, "before the move aside" },
        { RenameStrategy::kernelFirst, AtomicWriteStep::beforeExchange, "right before the exchange" },
        { RenameStrategy::fallbackOnly, AtomicWriteStep::beforeRename, "before the rename (fallback)" },
    };
    for (const Moment& moment : moments) {
        for (const OtherSave& save : kOtherSaves) {
            SCOPED_TRACE(std::string(save.name) + ", " + moment.name);
            QTemporaryDir dir;
            const QString path = dir.filePath("record.md");
            writeBytes(path, "mine");
            CompareAndWriteOptions options;
            options.write.renameStrategy = moment.strategy;
            options.write.faultHook = [&](AtomicWriteStep step) {
                if (step == moment.step)
                    runOtherSave(save, path);
                return 0;
            };

            const auto result
                = CompareAndWrite::replace(path, ExpectedContent::bytes("mine"), "ours", options);

            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, CompareAndWriteError::Kind::conflict);
            EXPECT_EQ(result.error().currentRevision, CompareAndWrite::revision(save.after));
            EXPECT_EQ(readBytes(path), save.after);
            EXPECT_EQ(entriesOf(dir.path()), QStringList { "record.md" });
        }
    }
}

// Removed or created by someone else in that moment: also a conflict, and
// what they left stays.
TEST(CompareAndWrite, AFileRemovedOrCreatedBeforeTheReplaceIsAConflict)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("record.md");
    writeBytes(path, "mine");
    CompareAndWriteOptions options;
    options.write.faultHook = [&](AtomicWriteStep step) {
        if (step == AtomicWriteStep::beforeRename)
            QFile::remove(path);
        return 0;
    };
    const auto removed = CompareAndWrite::replace(path, ExpectedContent::bytes("mine"), "ours", options);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().kind, CompareAndWriteError::Kind::conflict);
    EXPECT_EQ(removed.error().currentRevision, std::nullopt);
    EXPECT_TRUE(entriesOf(dir.path()).isEmpty());

    options.write.faultHook = [&](AtomicWriteStep step) {
        if (step == AtomicWriteStep::beforeRename)
            writeBytes(path, "theirs");
        return 0;
    };
    const auto created = CompareAndWrite::replace(path, ExpectedContent::absent(), "ours", options);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().kind, CompareAndWriteError::Kind::conflict);
    EXPECT_EQ(created.error().currentRevision, CompareAndWrite::revision("theirs"));
    EXPECT_EQ(readBytes(path), "theirs");
    EXPECT_EQ(entriesOf(dir.path()), QStringList { "record.md" });
}

// A FIFO where the file should be fails at once instead of waiting for a
// writer (with the lock held, every other writer would wait too).
TEST(CompareAndWrite, AFifoAtTheTargetFailsAtOnce)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("record.md");
    ASSERT_EQ(::mkfifo(PosixFile::encode(path).constData(), 0600), 0);

    auto write = std::async(
        std::launch::async, [&] { return CompareAndWrite::replace(path, ExpectedContent::bytes("x"), "y"); });
    auto read = std::async(std::launch::async, [&] { return PosixFile::readFile(path); });
    ASSERT_EQ(write.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the write hangs";
    ASSERT_EQ(read.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the read hangs";

    const auto written = write.get();
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, CompareAndWriteError::Kind::file);
    EXPECT_EQ(written.error().file.posixCode, EINVAL);
    const auto readResult = read.get();
    ASSERT_FALSE(readResult);
    EXPECT_EQ(readResult.error().posixCode, EINVAL);
    EXPECT_TRUE(QFileInfo(path).exists());
}

// The comparison read is capped (a record's cap unless the caller says
// otherwise): a huge file at the path is refused, not read whole.
TEST(CompareAndWrite, TheComparisonReadIsCappedByDefault)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("record.md");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(CompareAndWriteOptions::kDefaultMaxBytes + 1)); // sparse
    }
    const auto result = CompareAndWrite::replace(path, ExpectedContent::bytes("x"), "y");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().file.fileCode(), FileErrorCode::NSFileReadTooLargeError);
    EXPECT_EQ(QFileInfo(path).size(), CompareAndWriteOptions::kDefaultMaxBytes + 1);

    // New bytes above the cap are still read back whole.
    CompareAndWriteOptions small;
    small.maxBytes = 4;
    const QString other = dir.filePath("other.md");
    writeBytes(other, "abc");
    EXPECT_TRUE(CompareAndWrite::replace(other, ExpectedContent::bytes("abc"), "abcdefgh", small));
}

// The replacement keeps the file's permissions and user attributes.
TEST(CompareAndWrite, KeepsTheTargetsModeAndUserAttributes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("record.md");
    writeBytes(path, "v1");
    ASSERT_EQ(::chmod(PosixFile::encode(path).constData(), 0644), 0);
    const bool attributes
        = ::setxattr(PosixFile::encode(path).constData(), "user.velmora.test", "tag", 3, 0) == 0;

    ASSERT_TRUE(CompareAndWrite::replace(path, ExpectedContent::bytes("v1"), "v2"));

    EXPECT_EQ(readBytes(path), "v2");
    EXPECT_EQ(permissionsOf(path), mode_t(0644));
    if (attributes) {
        char value[16] = {};
        EXPECT_EQ(
            ::getxattr(PosixFile::encode(path).constData(), "user.velmora.test", value, sizeof value), 3);
        EXPECT_STREQ(value, "tag");
    }
    // A new file gets the caller's mode.
    const QString fresh = dir.filePath("new.md");
    ASSERT_TRUE(CompareAndWrite::replace(fresh, ExpectedContent::absent(), "n"));
    EXPECT_EQ(permissionsOf(fresh), mode_t(0600));
}

namespace {

// An outside program's save in the two ways editors make one: writing into
// the file at the path, or writing a new file and renaming it over the path.
enum class SaveStyle { inPlace, renameOver };

void saveAsAnEditor(SaveStyle style, const QString& path, const QByteArray& bytes)
{
    if (style == SaveStyle::inPlace) {
        writeBytes(path, bytes);
        return;
    }
    const QString fresh = path + ".swp";
    writeBytes(fresh, bytes);
    ASSERT_EQ(::rename(PosixFile::encode(fresh).constData(), PosixFile::encode(path).constData()), 0);
}

} // namespace

// Another program saves before the exchange, so the write must step back; a
// second save of theirs lands while it does so. Whatever the moment and the
// way of saving, their newest save ends up in place and the directory holds
// nothing else.
TEST(CompareAndWrite, ASaveWhileAConflictIsBeingUndoneIsKept)
{
    for (const AtomicWriteStep moment : { AtomicWriteStep::exchanged, AtomicWriteStep::beforeSwapBack }) {
        for (const SaveStyle style : { SaveStyle::inPlace, SaveStyle::renameOver }) {
            SCOPED_TRACE(std::string(moment == AtomicWriteStep::exchanged ? "right after the exchange"
                                                                          : "just before the swap back")
                + (style == SaveStyle::inPlace ? ", in place" : ", renamed over"));
            QTemporaryDir dir;
            const QString path = dir.filePath("record.md");
            writeBytes(path, "mine");
            CompareAndWriteOptions options;
            options.write.faultHook = [&](AtomicWriteStep step) {
                if (step == AtomicWriteStep::beforeExchange)
                    saveAsAnEditor(SaveStyle::renameOver, path, "their first save");
                if (step == moment)
                    saveAsAnEditor(style, path, "their second save, the newest");
                return 0;
            };

            const auto result
                = CompareAndWrite::replace(path, ExpectedContent::bytes("mine"), "ours", options);

            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, CompareAndWriteError::Kind::conflict);
            EXPECT_EQ(readBytes(path), "their second save, the newest");
            EXPECT_EQ(
                result.error().currentRevision, CompareAndWrite::revision("their second save, the newest"));
            EXPECT_EQ(entriesOf(dir.path()), QStringList { "record.md" });
        }
    }
}

// An editor saving in place writes into whichever file stands at the path,
// and while a write steps back from a save that landed before its exchange,
// that is ours one moment and theirs the next; a save it opened a moment ago
// may still be finishing into a file that has gone out of place since. The
// last save made into the file at the path must be what the path holds at
// the end, whichever file it went into, and nothing else stays.
TEST(CompareAndWrite, InPlaceSavesIntoBothFilesWhileAConflictIsUndoneKeepTheNewest)
{
    struct Save {
        enum Kind {
            none,
            atPath, // opened and written at once
            opened, // the file at the path opened for writing and emptied, not yet written
            finished, // written into the file opened before, wherever it is now
        } kind
            = none;
        QByteArray bytes = {};
    };
    struct Case {
        const char* name;
        // The saves right after the exchange, then before each exchange of
        // the swap back, in order.
        std::vector<std::vector<Save>> saves;
        // Those of the swap back land once what goes in has been looked at,
        // the last moment before its exchange, rather than before that.
        bool afterTheLook = false;
    };
    using S = Save;
    const Case cases[] = {
        // Into our file while it stands at the path, then into theirs once
        // it is back: the older save of theirs in our file must not return.
        { "ours, then theirs",
            { { { S::atPath, "their second save" } }, {},
                { { S::atPath, "their third save, the newest" } } } },
        { "ours, then theirs, then ours again",
            { { { S::atPath, "their second save" } }, {}, { { S::atPath, "their third save, later" } },
                { { S::atPath, "their fourth save, the newest" } } } },
        { "only into theirs once it is back",
            { {}, {}, { { S::atPath, "their second save, the newest" } } } },
        { "only into ours", { { { S::atPath, "their second save, the newest" } } } },
        // Opened in ours while it stood at the path and written once it is
        // out, then a newer save into theirs, back at the path.
        { "ours finishing while out, then theirs",
            { { { S::opened } }, {},
                { { S::finished, "their second save" }, { S::atPath, "their third save, the newest" } } } },
        { "ours finishing while out, last",
            { { { S::opened } }, {}, { { S::finished, "their second save, the newest" } } } },
        // The save into ours finishes just as it goes back in: that is still
        // the save opened before, not a newer one made at the path, and the
        // newer save into theirs must stay.
        { "ours finishing as it goes in, then theirs",
            { { { S::opened } }, {},
                { { S::finished, "their second save" }, { S::atPath, "their third save, the newest" } } },
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("record.md");
        writeBytes(path, "mine");
        QByteArray newest = "their first save";
        std::size_t moment = 0;
        UniqueFd pending;
        const auto save = [&](const Save& save) {
            switch (save.kind) {
            case Save::none:
                break;
            case Save::atPath:
                saveAsAnEditor(SaveStyle::inPlace, path, save.bytes);
                newest = save.bytes;
                break;
            case Save::opened:
                pending
                    = UniqueFd(::open(PosixFile::encode(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC));
                ASSERT_TRUE(pending);
                break;
            case Save::finished:
                ASSERT_TRUE(PosixFile::writeAll(pending.get(), save.bytes, path));
                pending = UniqueFd();
                newest = save.bytes;
                break;
            }
        };
        const auto saveNext = [&] {
            if (moment < c.saves.size()) {
                for (const Save& each : c.saves[moment])
                    save(each);
            }
            ++moment;
        };
        CompareAndWriteOptions options;
        options.write.faultHook = [&](AtomicWriteStep step) {
            if (step == AtomicWriteStep::beforeExchange)
                saveAsAnEditor(SaveStyle::inPlace, path, "their first save");
            const AtomicWriteStep round
                = c.afterTheLook ? AtomicWriteStep::swapBackExchange : AtomicWriteStep::swapBackRound;
            if (step == AtomicWriteStep::exchanged || step == round)
                saveNext();
            return 0;
        };

        const auto result = CompareAndWrite::replace(path, ExpectedContent::bytes("mine"), "ours", options);

        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, CompareAndWriteError::Kind::conflict);
        EXPECT_EQ(readBytes(path), newest);
        EXPECT_EQ(result.error().currentRevision, CompareAndWrite::revision(newest));
        EXPECT_EQ(entriesOf(dir.path()), QStringList { "record.md" });
    }
}

namespace {

// Another program's in-place save in a real process of its own, in the
// moment between the two exchanges of a conflicting write: there our new file
// stands at the path, so that is the file it writes into.
struct InPlaceSave {
    const char* name;
    // $1 is the file, $2 a file it makes once it has the record open, $3 a
    // file it waits for before it writes (a slow writer); none for a writer
    // that saves at once.
    const char* script;
    bool slow;
    QByteArray after;
};

const InPlaceSave kInPlaceSaves[] = {
    // As long as our bytes and within the same clock tick: only the content
    // tells it from ours.
    { "at once, as long as ours", R"(printf THRS > "$1")", false, "THRS" },
    { "opened in the moment, written after the write returned",
        R"(exec 3<>"$1"; : > "$2"; while [ ! -e "$3" ]; do sleep 0.01; done; printf 'their slow save' >&3)",
        true, "their slow save" },
};

} // namespace

// The write steps back from a save that landed before its exchange; an
// editor that saves in place between the two exchanges writes into our new
// file, which must then be kept in place as their save, never dropped.
TEST(CompareAndWrite, AnInPlaceSaveIntoTheWithdrawnFileIsKept)
{
    for (const InPlaceSave& save : kInPlaceSaves) {
        SCOPED_TRACE(save.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("record.md");
        const QString opened = dir.filePath("opened");
        const QString go = dir.filePath("go");
        writeBytes(path, "mine");
        QProcess editor;
        CompareAndWriteOptions options;
        options.write.faultHook = [&](AtomicWriteStep step) {
            if (step == AtomicWriteStep::beforeExchange)
                saveAsAnEditor(SaveStyle::renameOver, path, "their first save");
            if (step == AtomicWriteStep::beforeSwapBack) {
                editor.start("/bin/sh", { "-c", QString::fromUtf8(save.script), "sh", path, opened, go });
                if (save.slow) {
                    QElapsedTimer waited;
                    waited.start();
                    while (!QFileInfo::exists(opened) && waited.elapsed() < 60000)
                        QThread::msleep(5);
                } else {
                    editor.waitForFinished(60000);
                }
            }
            return 0;
        };

        const auto result = CompareAndWrite::replace(path, ExpectedContent::bytes("mine"), "ours", options);
        writeBytes(go, "");
        editor.waitForFinished(60000);
        ASSERT_EQ(editor.state(), QProcess::NotRunning);
        ASSERT_EQ(editor.exitCode(), 0);

        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, CompareAndWriteError::Kind::conflict);
        EXPECT_TRUE(result.error().keptOurFileAsTheirs);
        EXPECT_EQ(readBytes(path), save.after);
        QStringList entries = entriesOf(dir.path());
        entries.removeAll("opened");
        entries.removeAll("go");
        EXPECT_EQ(entries, QStringList { "record.md" });
    }
}

namespace {

// An order in which another program's save and its move of the file meet a
// write of ours.
struct MoveOrder {
    const char* name;
    // Their save after the check, renamed over the file right before the
    // exchange; none for no save then.
    bool savesBeforeTheExchange;
    // When the move lands, and what runs then ($1 is the file).
    AtomicWriteStep moment;
    const char* script;
    CompareAndWriteError::Kind kind;
    QByteArray moved; // what renamed.md then holds
    RenameStrategy strategy = RenameStrategy::kernelFirst;
};

const MoveOrder kMoveOrders[] = {
    { "moved after our bytes went in", false, AtomicWriteStep::exchanged, R"(mv "$1" "${1%/*}/renamed.md")",
        CompareAndWriteError::Kind::moved, "ours" },
    // The move lands between the two exchanges of stepping back from their
    // save: their save goes where the file went.
    { "moved while stepping back from their save", true, AtomicWriteStep::beforeSwapBack,
        R"(mv "$1" "${1%/*}/renamed.md")", CompareAndWriteError::Kind::conflict, "their save" },
    // Our bytes are in; they save into that file in place and move it, all
    // before our read-back: the moved file is their save, not ours.
    { "saved into in place, then moved, before our read-back", false, AtomicWriteStep::renamed,
        R"(printf 'their save' > "$1" && mv "$1" "${1%/*}/renamed.md")", CompareAndWriteError::Kind::conflict,
        "their save" },
    { "saved into in place, then moved, before our read-back (no exchange)", false, AtomicWriteStep::renamed,
        R"(printf 'their save' > "$1" && mv "$1" "${1%/*}/renamed.md")", CompareAndWriteError::Kind::conflict,
        "their save", RenameStrategy::fallbackOnly },
};

} // namespace

// Another program moves the file while a write is under way. The write says
// where it went, and reports it as moved only when our bytes went with it;
// when a save of theirs is what went there, it is the conflict it met, so
// that the caller keeps its bytes.
TEST(CompareAndWrite, AFileMovedDuringTheWriteIsReportedAsMovedOrAsTheConflictItMet)
{
    for (const MoveOrder& order : kMoveOrders) {
        SCOPED_TRACE(order.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("record.md");
        const QString renamed = dir.filePath("renamed.md");
        writeBytes(path, "mine");
        CompareAndWriteOptions options;
        options.write.renameStrategy = order.strategy;
        options.write.faultHook = [&](AtomicWriteStep step) {
            if (order.savesBeforeTheExchange && step == AtomicWriteStep::beforeExchange)
                saveAsAnEditor(SaveStyle::renameOver, path, "their save");
            if (step == order.moment)
                runOtherSave({ "move", order.script, {} }, path);
            return 0;
        };

        const auto result = CompareAndWrite::replace(path, ExpectedContent::bytes("mine"), "ours", options);

        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, order.kind);
        EXPECT_EQ(result.error().movedTo, QStringLiteral("renamed.md"));
        if (order.kind == CompareAndWriteError::Kind::conflict) {
            EXPECT_EQ(result.error().currentRevision, CompareAndWrite::revision(order.moved));
        }
        EXPECT_EQ(readBytes(renamed), order.moved);
        EXPECT_EQ(entriesOf(dir.path()), QStringList { "renamed.md" });
        for (const AppLanguage language : kAllAppLanguages)
            EXPECT_FALSE(errorMessage(result.error(), language).isEmpty());
    }
}

namespace {

// A FUSE pass-through of a folder (bindfs), standing for the records roots on
// a cloud drive's client or sshfs: there is no exchange and no rename without
// replacing, but leases are granted. Unmounted when this goes; `why()` says
// why there is none.
class PassThroughMount {
public:
    PassThroughMount()
    {
        QDir().mkpath(backing());
        QDir().mkpath(path());
        QProcess bindfs;
        bindfs.start("bindfs", { backing(), path() });
        if (!bindfs.waitForStarted(10000)) {
            m_why = "bindfs is not installed (scripts/install-deps.sh installs it)";
            return;
        }
        if (!bindfs.waitForFinished(30000) || bindfs.exitStatus() != QProcess::NormalExit
            || bindfs.exitCode() != 0) {
            m_why = "bindfs could not mount a folder here: "
                + bindfs.readAllStandardError().trimmed().toStdString();
            return;
        }
        struct statfs fs { };
        m_mounted = true;
        // 0x65735546: FUSE.
        if (::statfs(PosixFile::encode(path()).constData(), &fs) != 0 || fs.f_type != 0x65735546)
            m_why = "bindfs reported a mount, but the folder is not a FUSE mount";
    }
    PassThroughMount(const PassThroughMount&) = delete;
    PassThroughMount& operator=(const PassThroughMount&) = delete;
    ~PassThroughMount()
    {
        if (m_mounted)
            QProcess::execute("fusermount3", { "-u", "-z", path() });
    }

    bool usable() const { return m_mounted && m_why.empty(); }
    const std::string& why() const { return m_why; }
    QString path() const { return m_dir.filePath("mount"); }

private:
    QString backing() const { return m_dir.filePath("backing"); }

    QTemporaryDir m_dir;
    bool m_mounted = false;
    std::string m_why;
};

// A road of a checked replace: with the exchange, or without it, forced
// here by the portable renames or by the exchange refused, or real on a FUSE
// pass-through.
struct ReplaceRoad {
    const char* name;
    RenameStrategy strategy;
    bool refuseExchange;
    // What the file system is taken to allow, as RootAccess's probe finds.
    FileSystemAbilities abilities = {};
    // The write is not told the abilities: it finds them itself, as the
    // path face of a caller without a probe of its own does.
    bool learnsAbilities = false;
};

const ReplaceRoad kForcedRoads[] = {
    { "no exchange, forced by the portable renames", RenameStrategy::fallbackOnly, false },
    { "no exchange, forced by the exchange refused", RenameStrategy::kernelFirst, true },
};
// The roads of a share (NFS, SMB/CIFS): no exchange and no lease, with hard
// links or without.
const ReplaceRoad kUnleasedRoads[] = {
    { "no exchange and no lease, kept by a hard link", RenameStrategy::kernelFirst, false,
        { .exchange = false, .leases = false, .hardLinks = true } },
    { "no exchange, no lease and no hard link", RenameStrategy::kernelFirst, false,
        { .exchange = false, .leases = false, .hardLinks = false } },
};
const ReplaceRoad kFuseRoad { "no exchange on a FUSE pass-through (bindfs)", RenameStrategy::kernelFirst,
    false };

CompareAndWriteOptions optionsFor(const ReplaceRoad& road, std::function<void(AtomicWriteStep)> at)
{
    CompareAndWriteOptions options;
    options.write.renameStrategy = road.strategy;
    if (!road.learnsAbilities)
        options.abilities = road.abilities;
    options.write.faultHook = [road, at = std::move(at)](AtomicWriteStep step) {
        at(step);
        return road.refuseExchange && step == AtomicWriteStep::beforeExchange ? EINVAL : 0;
    };
    return options;
}

// Whether a read lease on the file `inode` is being broken: a program is
// waiting in its open of the file for writing.
bool leaseBreaking(ino_t inode)
{
    QFile locks("/proc/locks");
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    const QByteArray file = ":" + QByteArray::number(quint64(inode)) + " ";
    for (const QByteArray& line : locks.readAll().split('\n')) {
        if (line.contains(" LEASE ") && line.contains("BREAKING") && line.contains(file))
            return true;
    }
    return false;
}

ino_t inodeAt(const QString& path)
{
    struct stat st { };
    return ::lstat(PosixFile::encode(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Another program's save in a process of its own, started at one moment of
// our write: returns once it is done, or once it waits for our lease on the
// file it opened (it then finishes when the write gives the lease up).
void startOtherSave(QProcess& shell, const char* script, const QString& path, const QString& opened)
{
    const ino_t inode = inodeAt(opened);
    shell.start("/bin/sh", { "-c", QString::fromUtf8(script), "sh", path });
    ASSERT_TRUE(shell.waitForStarted(60000));
    QElapsedTimer waited;
    waited.start();
    while (shell.state() != QProcess::NotRunning && !(inode != 0 && leaseBreaking(inode))
        && waited.elapsed() < 60000)
        shell.waitForFinished(2);
    ASSERT_TRUE(shell.state() == QProcess::NotRunning || leaseBreaking(inode)) << "the other save never ran";
}

struct SetAsideMoment {
    AtomicWriteStep step;
    const char* name;
    CompareAndWriteError::Kind kind;
};

const SetAsideMoment kSetAsideMoments[] = {
    { AtomicWriteStep::beforeSetAside, "before the file is set aside", CompareAndWriteError::Kind::conflict },
    { AtomicWriteStep::setAside, "while it is set aside and the path is empty",
        CompareAndWriteError::Kind::conflict },
    // The read-back finds their save in place of ours.
    { AtomicWriteStep::placedWithoutExchange, "after our file went in",
        CompareAndWriteError::Kind::readBackMismatch },
};

const OtherSave kEditorSaves[] = {
    { "in place", R"(printf theirs > "$1")", "theirs" },
    { "rename over", R"(printf theirs > "$1.new" && mv "$1.new" "$1")", "theirs" },
};

// An outside save landing before, during or after the renames that replace
// a file without the exchange is never lost: it ends up in place, whole, and
// the write does not report ok.
void checkSavesAroundTheSetAside(const QString& folder, const ReplaceRoad& road)
{
    for (const SetAsideMoment& moment : kSetAsideMoments) {
        for (const OtherSave& save : kEditorSaves) {
            SCOPED_TRACE(std::string(road.name) + ": " + save.name + ", " + moment.name);
            const QString dir = folder + "/" + moment.name + ", " + save.name;
            ASSERT_TRUE(QDir().mkpath(dir));
            const QString path = dir + "/record.md";
            writeBytes(path, "mine");
            QProcess shell;
            bool reached = false;
            const auto options = optionsFor(road, [&](AtomicWriteStep step) {
                if (step != moment.step)
                    return;
                reached = true;
                startOtherSave(shell, save.script, path, path);
            });

            const auto result
                = CompareAndWrite::replace(path, ExpectedContent::bytes("mine"), "ours", options);
            ASSERT_TRUE(shell.waitForFinished(60000) || shell.state() == QProcess::NotRunning);
            ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();

            ASSERT_TRUE(reached) << "the write did not take the road without the exchange";
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, moment.kind);
            EXPECT_EQ(readBytes(path), save.after);
            EXPECT_EQ(entriesOf(dir), QStringList { "record.md" });
        }
    }
}

// Someone opens the file set aside to save into it (their open began before
// it left the path) once ours is in: it is kept beside as a copy, their save
// goes into it, and the write reports the conflict. Where no lease holds
// their open off, their save has landed by the time the file set aside is
// compared again, and it goes back in place as the newest.
void checkASaveIntoTheSetAsideFile(const QString& folder, const ReplaceRoad& road)
{
    SCOPED_TRACE(road.name);
    const QString dir = folder + "/opened while set aside";
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString path = dir + "/record.md";
    writeBytes(path, "mine");
    QProcess shell;
    const auto options = optionsFor(road, [&](AtomicWriteStep step) {
        if (step != AtomicWriteStep::placedWithoutExchange)
            return;
        // On a share the save's names are its own.
        const QStringList asides
            = QDir(dir).entryList({ ".record.md.velmora-swapped*" }, QDir::Files | QDir::Hidden);
        ASSERT_EQ(asides.size(), 1) << asides.join(", ").toStdString();
        const QString aside = dir + "/" + asides.first();
        startOtherSave(shell, R"(printf theirs > "$1")", aside, aside);
    });

    const auto result = CompareAndWrite::replace(path, ExpectedContent::bytes("mine"), "ours", options);
    ASSERT_TRUE(shell.waitForFinished(60000) || shell.state() == QProcess::NotRunning);
    ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, CompareAndWriteError::Kind::conflict);
    if (!road.abilities.leases) {
        EXPECT_EQ(readBytes(path), "theirs");
        EXPECT_EQ(entriesOf(dir), QStringList { "record.md" });
        return;
    }
    EXPECT_EQ(readBytes(path), "ours");
    EXPECT_EQ(readBytes(dir + "/record (recovered).md"), "theirs");
    EXPECT_EQ(entriesOf(dir), QStringList({ "record (recovered).md", "record.md" }));
}

} // namespace

TEST(CompareAndWrite, WithoutTheExchangeASaveAroundTheRenamesIsKept)
{
    for (const auto& roads : { std::span(kForcedRoads), std::span(kUnleasedRoads) }) {
        for (const ReplaceRoad& road : roads) {
            QTemporaryDir dir;
            checkSavesAroundTheSetAside(dir.path(), road);
            checkASaveIntoTheSetAsideFile(dir.path(), road);
        }
    }
}

// Where no lease is granted, a record nobody else touches saves every time;
// a reader looking at the path meanwhile finds it missing only for a moment.
TEST(CompareAndWrite, WithoutALeaseEveryUnchangedSaveGoesThrough)
{
    for (const ReplaceRoad& road : kUnleasedRoads) {
        SCOPED_TRACE(road.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("record.md");
        QByteArray last = "version 0";
        writeBytes(path, last);
        std::atomic<bool> stop = false;
        std::atomic<int> looks = 0;
        std::atomic<int> missing = 0;
        std::thread reader([&] {
            const QByteArray name = PosixFile::encode(path);
            while (!stop) {
                struct stat st { };
                ++looks;
                if (::lstat(name.constData(), &st) != 0 && errno == ENOENT)
                    ++missing;
            }
        });
        int refused = 0;
        for (int save = 1; save <= 50; ++save) {
            const QByteArray next = "version " + QByteArray::number(save);
            const auto written = CompareAndWrite::replace(
                path, ExpectedContent::bytes(last), next, optionsFor(road, [](AtomicWriteStep) { }));
            if (written)
                last = next;
            else
                ++refused;
        }
        stop = true;
        reader.join();
        std::printf("[ road ] %s: %d of 50 saves refused; the path missing %d times in %d looks\n", road.name,
            refused, missing.load(), looks.load());
        EXPECT_EQ(refused, 0);
        EXPECT_EQ(readBytes(path), "version 50");
        EXPECT_EQ(entriesOf(dir.path()), QStringList { "record.md" });
        // The path is empty for a moment in each save (between the set-aside
        // and ours going in), the price of never replacing a save unseen.
        EXPECT_LT(missing.load(), looks.load());
    }
}

// The path face on a share (the stand-in's roads) is told nothing: it learns
// the folder's abilities itself, so every unchanged save goes through (each
// was refused as open for writing before), also once the share refuses the
// folder's lock, and an outside save around the renames is kept as on the
// roads it is told of.
TEST(CompareAndWrite, OnAShareThePathFaceLearnsTheFolderAndEverySaveGoesThrough)
{
    runOnShareRoads([](const ShareRoad& share) {
        QTemporaryDir dir;
        shareFolderAt(dir.path());
        const ReplaceRoad road { share.name, RenameStrategy::kernelFirst, false,
            { .exchange = false, .leases = false, .hardLinks = share.hardLinks }, true };
        const QString path = dir.filePath("record.md");
        QByteArray last = "version 0";
        writeBytes(path, last);
        const auto saveAgain = [&](int saves) {
            int refused = 0;
            for (int save = 0; save < saves; ++save) {
                const QByteArray next = last + "+";
                if (CompareAndWrite::replace(path, ExpectedContent::bytes(last), next))
                    last = next;
                else
                    ++refused;
            }
            return refused;
        };
        const int refused = saveAgain(100);
        // As two machines on one share find the folder's lock.
        ::setenv("VELMORA_SHARE_STAND_IN_FOLDER_LOCK", "off", 1);
        const int refusedUnlocked = saveAgain(20);
        ::setenv("VELMORA_SHARE_STAND_IN_FOLDER_LOCK", "on", 1);
        std::printf(
            "[ road ] %s, the path face: %d of 100 saves refused, %d of 20 with the folder lock refused\n",
            share.name, refused, refusedUnlocked);
        EXPECT_EQ(refused, 0);
        EXPECT_EQ(refusedUnlocked, 0);
        EXPECT_EQ(readBytes(path), last);
        EXPECT_EQ(entriesOf(dir.path()), QStringList { "record.md" });

        ASSERT_TRUE(QDir().mkpath(dir.filePath("rows")));
        checkSavesAroundTheSetAside(dir.filePath("rows"), road);
        checkASaveIntoTheSetAsideFile(dir.filePath("rows"), road);
    });
}

TEST(CompareAndWrite, OnAFusePassThroughASaveAroundTheRenamesIsKept)
{
    const PassThroughMount mount;
    if (!mount.usable())
        GTEST_SKIP() << "no FUSE pass-through here (" << mount.why()
                     << "); the road without the exchange is covered by the forced rows";
    std::printf("[ road ] %s at %s\n", kFuseRoad.name, qPrintable(mount.path()));
    checkSavesAroundTheSetAside(mount.path(), kFuseRoad);
    checkASaveIntoTheSetAsideFile(mount.path(), kFuseRoad);
}

// A program holding the file open for writing may still save into it: the
// write never takes that file from the path (with the exchange, the version
// it replaced goes back in place; without, it is not replaced at all), so
// their save, made after the write returned, is what the path holds.
TEST(CompareAndWrite, AFileHeldOpenForWritingStaysWhereItsSaveGoes)
{
    const ReplaceRoad withExchange { "with the exchange", RenameStrategy::kernelFirst, false };
    for (const ReplaceRoad& road : { withExchange, kForcedRoads[0], kForcedRoads[1] }) {
        SCOPED_TRACE(road.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("record.md");
        writeBytes(path, "mine");
        // Opened before the write, written after it: an editor's slow save.
        UniqueFd editor(::open(PosixFile::encode(path).constData(), O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(editor);

        const auto result = CompareAndWrite::replace(
            path, ExpectedContent::bytes("mine"), "ours", optionsFor(road, [](AtomicWriteStep) { }));
        ASSERT_EQ(::pwrite(editor.get(), "theirs", 6, 0), 6);
        editor.reset();

        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, CompareAndWriteError::Kind::conflict);
        EXPECT_EQ(readBytes(path), "theirs");
        EXPECT_EQ(entriesOf(dir.path()), QStringList { "record.md" });
    }
}
