// Reads a record through the records root (the read a record load makes)
// while an editor in another process saves it in place: `cat` of one of two
// whole versions into the record, truncating it first and writing it in
// several pieces, without a pause. Counts the reads that returned an empty
// or a torn file (neither version), and how long the slowest read waited.
// Goal: 0 empty or torn reads.
//
// With a half-gap the editor pauses that long inside each save instead:
// "halves" truncates the record, writes half a version, waits and writes the
// rest through the same descriptor (a writer on another machine, or over a
// slow link); "shell" empties it (`: >`), waits and writes the whole version
// (`>>`), as a shell script saves. After each save it stands still for the
// rest time. The path face reads the folder as the files layer's path face
// does (readBeneath over a folder the caller opened, its abilities probed
// once per file system) instead of through a records root.
//
// Usage: velmora_record_load_race_bench [seconds, default 30]
//            [half-gap ms, default none] [halves|shell, default halves]
//            [rest ms, default 0] [root|path, default root]

#include "VelmoraBase/files/FileSystemProbe.h"
#include "VelmoraBase/files/RootAccess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    using namespace velmora;
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const int gapMs = argc > 2 ? std::atoi(argv[2]) : -1;
    const bool shellStyle = argc > 3 && std::strcmp(argv[3], "shell") == 0;
    const int restMs = argc > 4 ? std::max(0, std::atoi(argv[4])) : 0;
    const bool pathFace = argc > 5 && std::strcmp(argv[5], "path") == 0;
    QTemporaryDir home;
    const QString root = home.filePath("Records");
    const QString locks = home.filePath("locks");
    QDir().mkpath(root);
    QDir().mkpath(locks);
    const QByteArray first(300 * 1024, 'a');
    const QByteArray second(300 * 1024, 'b');
    const auto put = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    };
    if (!put(home.filePath("first"), first) || !put(home.filePath("second"), second)
        || !put(root + "/day.md", first)) {
        std::fprintf(stderr, "cannot write the versions\n");
        return 1;
    }
    auto access = RootAccess::open(root, { locks });
    if (!access) {
        std::fprintf(stderr, "cannot open the root\n");
        return 1;
    }
    auto folder = RootDirectory::open(root);
    if (!folder) {
        std::fprintf(stderr, "cannot open the folder\n");
        return 1;
    }
    folder->setAbilities(probeFileSystemOnce(folder->fd(), root));
    const auto readOnce = [&] {
        return pathFace ? RootAccess::readBeneath(*folder, "day.md", -1) : access->read("day.md", -1);
    };

    // Idle loads first: nobody writes, the file a few seconds old.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto timeLoads = [&](const char* what) {
        std::vector<qint64> times;
        for (int load = 0; load < 50; ++load) {
            QElapsedTimer one;
            one.start();
            const auto contents = readOnce();
            times.push_back(one.nsecsElapsed());
            if (!contents)
                std::fprintf(stderr, "%s: a load failed: %s\n", what,
                    qPrintable(contents.error().logDescription()));
        }
        std::sort(times.begin(), times.end());
        std::printf("loads %s: median %.2f ms, slowest %.2f ms\n", what, double(times[times.size() / 2]) / 1e6,
            double(times.back()) / 1e6);
    };
    timeLoads("beside an idle file");
    // Loads right after our own saves.
    {
        QByteArray last = first;
        std::vector<qint64> times;
        for (int save = 0; save < 50; ++save) {
            const QByteArray next = save % 2 ? first : second;
            if (!access->compareAndWrite("day.md", ExpectedContent::bytes(last), next)) {
                std::fprintf(stderr, "our own save %d was refused\n", save);
                continue;
            }
            last = next;
            QElapsedTimer one;
            one.start();
            const auto contents = readOnce();
            times.push_back(one.nsecsElapsed());
            if (!contents || contents->bytes != last)
                std::fprintf(stderr, "a load after our own save did not return it\n");
        }
        std::sort(times.begin(), times.end());
        if (!times.empty())
            std::printf("loads after our own saves: median %.2f ms, slowest %.2f ms\n",
                double(times[times.size() / 2]) / 1e6, double(times.back()) / 1e6);
    }

    QString script;
    if (gapMs < 0) {
        script = R"(while :; do cat "$1" > "$3"; cat "$2" > "$3"; done)";
    } else {
        const QString gap = QString::number(gapMs / 1000.0, 'f', 3);
        const QString rest = QString::number(restMs / 1000.0, 'f', 3);
        const QString half = QString::number(first.size() / 2);
        const QString save = shellStyle
            ? QString(R"(: > "$3"; sleep %1; cat "$v" >> "$3"; sleep %2;)").arg(gap, rest)
            : QString(R"({ head -c %3 "$v"; sleep %1; tail -c +%4 "$v"; } > "$3"; sleep %2;)")
                  .arg(gap, rest, half, QString::number(first.size() / 2 + 1));
        script = QString(R"(while :; do for v in "$1" "$2"; do %1 done; done)").arg(save);
    }
    QProcess editor;
    editor.start("/bin/sh", { "-c", script, "sh", home.filePath("first"), home.filePath("second"), root + "/day.md" });
    if (!editor.waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start the editor\n");
        return 1;
    }
    long reads = 0;
    long empty = 0;
    long torn = 0;
    long failed = 0;
    qint64 slowestNs = 0;
    QElapsedTimer total;
    total.start();
    while (total.elapsed() < seconds * 1000LL) {
        QElapsedTimer one;
        one.start();
        const auto contents = readOnce();
        slowestNs = std::max(slowestNs, one.nsecsElapsed());
        ++reads;
        if (!contents)
            ++failed;
        else if (contents->bytes.isEmpty())
            ++empty;
        else if (contents->bytes != first && contents->bytes != second)
            ++torn;
    }
    editor.kill();
    editor.waitForFinished(10000);
    std::printf("%d s of in-place saves (%s, half-gap %d ms, rest %d ms, %s face): %ld reads, %ld empty, "
                "%ld torn, %ld failed (goal: 0 empty or torn); slowest read %.1f ms\n",
        seconds, gapMs < 0 ? "no pause" : shellStyle ? "shell" : "halves", std::max(gapMs, 0), restMs,
        pathFace ? "path" : "root", reads, empty, torn, failed, double(slowestNs) / 1e6);
    return empty + torn == 0 ? 0 : 2;
}
