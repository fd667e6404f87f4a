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
// Usage: velmora_record_save_race_bench [seconds per style, default 60]

#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/RootAccess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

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
                  const auto read = held.read("notes/day.md", -1);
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

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    int failed = 0;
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
