// Races an editor in a second process against the records library's checked
// write of the same record, for each way editors save: a new file renamed
// over the record, a write into the record in place, and an in-place write
// that opens the record and writes a moment later (a slow writer). The writer
// of ours writes over what it last read, as the library's save does, and
// keeps meeting the editor's newer saves. After every burst of saves the
// editor checks, inside the root lock, that the record keeps its last save.
// A save counts as lost whenever the record then holds an older save of the
// editor's own, whichever file the last one went into, or a save of ours
// made over an older one although the editor's last save was at the path
// once written. Counted apart (not lost): the editor's last save went into
// a file a successful write of ours had just moved away, the overlap every
// replace by rename has. Goal: 0 lost for every style.
//
// Before the race, a save's time is measured on the road the folder's file
// system gives (the exchange on a local disk; run under the share stand-in,
// bench/share-roads.sh, the roads of NFS and SMB): 200 saves of one record
// in a folder of 10,000 records, nobody else writing, with a reader looking
// at the record's path all along. Goals: 0 refused, and where the file
// system allows a hard link the path never found empty.
//
// Then an outside save lands at a random moment of a checked write, 2,000
// times: a rename over the record or a save in place, made by a thread of
// its own after a random pause of up to 2 ms from the write's start. Their
// save must be found afterwards at the record's path, or beside it as a
// recovered copy. Goal: 0 lost.
//
// Usage: velmora_record_save_race_bench [seconds per style, default 60] [random tries, default 2000]

#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/RootAccess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <random>
#include <vector>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace velmora;

QByteArray editorContent(int save)
{
    return "editor " + QByteArray::number(save) + "\n" + QByteArray(4 * 1024 + save % 7, 'e');
}

QByteArray writerContent(int round, int editorSave)
{
    return "writer " + QByteArray::number(round) + " over editor " + QByteArray::number(editorSave) + "\n"
        + QByteArray(4 * 1024 + round % 5, 'w');
}

std::optional<int> keptEditorSave(const QByteArray& bytes)
{
    const QList<QByteArray> words = bytes.left(bytes.indexOf('\n')).split(' ');
    bool ok = false;
    int save = 0;
    if (words.size() == 2 && words[0] == "editor")
        save = words[1].toInt(&ok);
    else if (words.size() == 5 && words[0] == "writer" && words[3] == "editor")
        save = words[4].toInt(&ok);
    if (!ok)
        return std::nullopt;
    return save;
}

enum class Style { renameOver, inPlace, inPlaceSlow };

const char* styleName(Style style)
{
    switch (style) {
    case Style::renameOver:
        return "rename over";
    case Style::inPlace:
        return "in place";
    case Style::inPlaceSlow:
        return "in place, slow writer";
    }
    return "?";
}

// One save; false when the file written was no longer at the path once
// written (see the header).
bool editorSave(Style style, const QString& path, const QByteArray& bytes)
{
    const QByteArray encoded = PosixFile::encode(path);
    if (style == Style::renameOver) {
        const QByteArray fresh = encoded + ".swp";
        UniqueFd fd(::open(fresh.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!fd || !PosixFile::writeAll(fd.get(), bytes, path))
            std::_Exit(20);
        fd.reset();
        if (::rename(fresh.constData(), encoded.constData()) != 0)
            std::_Exit(21);
        return true;
    }
    UniqueFd fd(::open(encoded.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!fd)
        std::_Exit(22);
    if (style == Style::inPlaceSlow)
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    if (!PosixFile::writeAll(fd.get(), bytes, path))
        std::_Exit(23);
    struct stat written { };
    struct stat atPath { };
    ::fstat(fd.get(), &written);
    return ::lstat(encoded.constData(), &atPath) == 0 && atPath.st_dev == written.st_dev
        && atPath.st_ino == written.st_ino;
}

struct EditorCounts {
    int saves = 0;
    int lost = 0;
    int overlapped = 0;
};

[[noreturn]] void runEditor(Style style, const QString& root, const QString& locks, const QString& turnstile,
    int seconds, int reportFd)
{
    auto access = RootAccess::open(root, { locks });
    if (!access)
        std::_Exit(10);
    const QString path = access->path() + "/notes/day.md";
    EditorCounts counts;
    QElapsedTimer running;
    running.start();
    for (int bursts = 1; running.elapsed() < seconds * 1000LL; ++bursts) {
        bool landed = true;
        for (int burst = 0; burst < 1 + bursts % 8; ++burst)
            landed = editorSave(style, path, editorContent(++counts.saves));
        auto turn = PosixFile::lockFileExclusive(turnstile);
        if (!turn)
            std::_Exit(11);
        const auto now
            = access->locked([&](const RootAccess::Locked& held) -> std::expected<QByteArray, FileError> {
                  turn->reset();
                  // Nobody writes now; a read that found the file changing
                  // (no lease on a share) looks again.
                  auto read = held.read("notes/day.md", -1);
                  for (int again = 0; !read && again < 10; ++again)
                      read = held.read("notes/day.md", -1);
                  return read ? read->bytes : QByteArray();
              });
        if (!now)
            std::_Exit(12);
        if (keptEditorSave(*now) != counts.saves) {
            if (now->startsWith("editor ") || landed)
                ++counts.lost;
            else
                ++counts.overlapped;
        }
    }
    if (::write(reportFd, &counts, sizeof counts) != ssize_t(sizeof counts))
        std::_Exit(13);
    std::_Exit(0);
}

} // namespace

// 200 saves of one record among 10,000 in its folder (see the header).
// Returns whether none was refused.
bool timeSaves()
{
    constexpr int kRecords = 10'000;
    constexpr int kSaves = 200;
    QTemporaryDir dir;
    const QString root = dir.filePath("Records");
    const QString locks = dir.filePath("locks");
    QDir().mkpath(root + "/notes");
    QDir().mkpath(locks);
    for (int record = 0; record < kRecords; ++record) {
        QFile file(root + "/notes/record " + QString::number(record) + ".md");
        if (!file.open(QIODevice::WriteOnly) || file.write(editorContent(record)) < 0)
            return false;
    }
    auto access = RootAccess::open(root, { locks });
    if (!access)
        return false;
    const FileSystemAbilities found = access->directory().abilities();
    const QString relative = "notes/record 0.md";
    QByteArray last = editorContent(0);
    std::atomic<bool> stop = false;
    std::atomic<int> missing = 0;
    std::thread looking([&] {
        const QByteArray path = PosixFile::encode(root + "/" + relative);
        while (!stop) {
            struct stat st { };
            if (::lstat(path.constData(), &st) != 0 && errno == ENOENT)
                ++missing;
        }
    });
    std::vector<double> times;
    int refused = 0;
    for (int save = 1; save <= kSaves; ++save) {
        const QByteArray next = writerContent(save, 0);
        QElapsedTimer timer;
        timer.start();
        const auto written = access->compareAndWrite(relative, ExpectedContent::bytes(last), next);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (written)
            last = next;
        else
            ++refused;
    }
    stop = true;
    looking.join();
    std::ranges::sort(times);
    std::printf("saves (exchange %s, read leases %s, hard links %s), %d records in the folder: %d of %d refused "
                "(goal 0); median %.2f ms, 95th %.2f ms; the path found missing %d times (goal 0 with the "
                "exchange; without it the path is empty between the set-aside and ours)\n",
        found.exchange ? "yes" : "no", found.leases ? "yes" : "no", found.hardLinks ? "yes" : "no", kRecords,
        refused, kSaves, times[times.size() / 2], times[times.size() * 95 / 100], missing.load());
    std::fflush(stdout);
    return refused == 0 && (!found.hardLinks || missing == 0);
}

// An outside save at a random moment of each of `tries` checked writes (see
// the header). Returns whether none was lost.
bool randomOutsideSaves(int tries)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("Records");
    const QString locks = dir.filePath("locks");
    QDir().mkpath(root + "/notes");
    QDir().mkpath(locks);
    const QString path = root + "/notes/day.md";
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(editorContent(0)) < 0)
            return false;
    }
    auto access = RootAccess::open(root, { locks });
    if (!access)
        return false;
    std::mt19937 random(20250103);
    std::uniform_int_distribution<int> pause(0, 2000);
    int lost = 0;
    int lostInPlace = 0;
    int keptBeside = 0;
    int written = 0;
    int refused = 0;
    int errors = 0;
    int busy = 0;
    const auto readFile = [](const QString& name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    for (int done = 0; done < tries;) {
        const auto seen = access->read("notes/day.md", -1);
        if (!seen) {
            ++busy;
            continue;
        }
        const int attempt = ++done;
        const QByteArray theirs = editorContent(attempt);
        const bool inPlace = random() % 2 == 0;
        const auto delay = std::chrono::microseconds(pause(random));
        std::thread outside([&] {
            std::this_thread::sleep_for(delay);
            const QByteArray encoded = PosixFile::encode(path);
            if (inPlace) {
                UniqueFd fd(::open(encoded.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
                if (fd)
                    (void)PosixFile::writeAll(fd.get(), theirs, path);
                return;
            }
            const QByteArray fresh = encoded + ".swp";
            UniqueFd fd(::open(fresh.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
            if (fd && PosixFile::writeAll(fd.get(), theirs, path)) {
                fd.reset();
                (void)::rename(fresh.constData(), encoded.constData());
            }
        });
        const auto result = access->compareAndWrite(
            "notes/day.md", ExpectedContent::bytes(seen->bytes), writerContent(attempt, attempt - 1));
        outside.join();
        if (result)
            ++written;
        else if (result.error().kind == CompareAndWriteError::Kind::file)
            ++errors;
        else
            ++refused;
        bool found = readFile(path) == theirs;
        for (const QString& name : QDir(root + "/notes").entryList({ "day (recovered*" }, QDir::Files)) {
            if (!found && readFile(root + "/notes/" + name) == theirs) {
                found = true;
                ++keptBeside;
            }
            QFile::remove(root + "/notes/" + name);
        }
        lost += found ? 0 : 1;
        lostInPlace += !found && inPlace ? 1 : 0;
    }
    const QStringList left = QDir(root + "/notes").entryList(QDir::Files | QDir::Hidden);
    std::printf("random outside saves: %d tries, %d lost (goal 0; %d renamed over, %d in place), %d kept beside; "
                "our writes: %d written, %d refused, %d errors; %d reads busy; left: %s\n",
        tries, lost, lost - lostInPlace, lostInPlace, keptBeside, written, refused, errors, busy,
        qPrintable(left.join(", ")));
    std::fflush(stdout);
    return lost == 0 && errors == 0;
}

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int tries = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
    int failed = timeSaves() ? 0 : 1;
    failed += randomOutsideSaves(tries) ? 0 : 1;
    for (const Style style : { Style::renameOver, Style::inPlace, Style::inPlaceSlow }) {
        QTemporaryDir dir;
        const QString root = dir.filePath("Records");
        const QString locks = dir.filePath("locks");
        const QString turnstile = dir.filePath("turnstile");
        QDir().mkpath(root + "/notes");
        QDir().mkpath(locks);
        {
            QFile file(root + "/notes/day.md");
            if (!file.open(QIODevice::WriteOnly) || file.write(editorContent(0)) < 0)
                return 2;
        }
        int report[2];
        if (::pipe(report) != 0)
            return 2;
        std::fflush(nullptr);
        const pid_t editor = ::fork();
        if (editor == 0) {
            ::close(report[0]);
            runEditor(style, root, locks, turnstile, seconds, report[1]);
        }
        ::close(report[1]);
        auto access = RootAccess::open(root, { locks });
        if (!access)
            return 2;
        int writes = 0;
        int conflicts = 0;
        int keptAsTheirs = 0;
        int errors = 0;
        int status = 0;
        for (int round = 1; ::waitpid(editor, &status, WNOHANG) == 0; ++round) {
            if (!PosixFile::lockFileExclusive(turnstile)) {
                ++errors;
                continue;
            }
            const auto seen = access->read("notes/day.md", -1);
            if (!seen)
                continue;
            const auto over = keptEditorSave(seen->bytes);
            if (!over)
                continue;
            const auto written = access->compareAndWrite(
                "notes/day.md", ExpectedContent::bytes(seen->bytes), writerContent(round, *over));
            if (written)
                ++writes;
            else if (written.error().kind == CompareAndWriteError::Kind::file)
                ++errors;
            else {
                ++conflicts;
                keptAsTheirs += written.error().keptOurFileAsTheirs ? 1 : 0;
            }
        }
        EditorCounts counts;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0
            || ::read(report[0], &counts, sizeof counts) != ssize_t(sizeof counts)) {
            std::printf("%-22s editor failed (status %d)\n", styleName(style), status);
            ++failed;
            continue;
        }
        ::close(report[0]);
        const QStringList left = QDir(root + "/notes").entryList(QDir::Files | QDir::Hidden);
        std::printf("%-22s %4d s: %7d editor saves, %d lost (goal 0), %d overlapped a successful write; "
                    "%d writes, %d conflicts (%d kept our file as their save), %d errors; left: %s\n",
            styleName(style), seconds, counts.saves, counts.lost, counts.overlapped, writes, conflicts,
            keptAsTheirs, errors, qPrintable(left.join(", ")));
        std::fflush(stdout);
        failed += counts.lost > 0 || errors > 0 ? 1 : 0;
    }
    return failed == 0 ? 0 : 1;
}
