// Reads a record through the records root (the read a record load makes)
// while an editor in another process saves it in place without a pause:
// `cat` of one of two whole versions into the record, truncating it first
// and writing it in several pieces. Counts the reads that returned an empty
// or a torn file (neither version), and how long the slowest read waited.
// Goal: 0 empty or torn reads.
//
// Usage: velmora_record_load_race_bench [seconds, default 30]

#include "VelmoraBase/files/RootAccess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    using namespace velmora;
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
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
    QProcess editor;
    editor.start("/bin/sh",
        { "-c", R"(while :; do cat "$1" > "$3"; cat "$2" > "$3"; done)", "sh", home.filePath("first"),
            home.filePath("second"), root + "/day.md" });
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
        const auto contents = access->read("day.md", -1);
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
    std::printf("%d s of in-place saves: %ld reads, %ld empty, %ld torn, %ld failed (goal: 0 empty or torn); "
                "slowest read %.1f ms\n",
        seconds, reads, empty, torn, failed, double(slowestNs) / 1e6);
    return empty + torn == 0 ? 0 : 2;
}
