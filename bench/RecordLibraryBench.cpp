// Times the records library's listings over a library of 10,000 records of
// about 5 KB each, in 50 folders of a fresh temporary folder:
// - catalog of a library that has summarised nothing yet (no file opened),
// - the first list of a start with nothing kept from an earlier one (every
//   file read and parsed),
// - a second list with nothing changed (every summary from the cache),
// - catalog after the lists (full summaries from the cache),
// - the first list of a new start over the unchanged library, with the
//   page cache warm and then cold,
// - a first list with nothing kept, cold.
// Cold means the page cache dropped (/proc/sys/vm/drop_caches) when run as
// root, else a fresh copy of the library and its kept summaries, which no
// start has seen yet. Goals: the first list of a start under 300 ms warm
// and 1.5 s cold, a second list under 100 ms, catalog under 200 ms. Build
// in Release (a build folder of its own, say build-release).
//
// Usage: velmora_record_library_bench [records] [rounds]
//   records: default 10000; rounds: default 3 (each on a new library; the
//   best and the median are printed).

#include "VelmoraRecords/library/RecordLibrary.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/files/CloudDrive.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace velmora;
using Steady = std::chrono::steady_clock;

constexpr int kRecordBytes = 5120;
constexpr int kFolders = 50;

// Fixed seed: every run writes the same library.
std::mt19937& generator()
{
    static std::mt19937 engine(20260105);
    return engine;
}

QString bodyText()
{
    static const QStringList words { QStringLiteral("会议"), QStringLiteral("记录"), QStringLiteral("项目"),
        QStringLiteral("进度"), QStringLiteral("meeting"), QStringLiteral("notes"), QStringLiteral("budget"),
        QStringLiteral("下一步"), QStringLiteral("客户"), QStringLiteral("review") };
    QString text;
    qsizetype bytes = 0;
    std::uniform_int_distribution<qsizetype> pick(0, words.size() - 1);
    // The metadata and identity comments and the title make up the rest.
    while (bytes < kRecordBytes - 400) {
        const QString& word = words[pick(generator())];
        text += word;
        text += (text.size() % 97 == 0) ? QStringLiteral("\n\n") : QStringLiteral(" ");
        bytes += word.toUtf8().size() + 1;
    }
    return text;
}

double milliseconds(Steady::duration elapsed)
{
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

struct Timings {
    std::vector<double> freshCatalog, firstList, secondList, cachedCatalog, startWarm, startCold;
    std::vector<double> firstListCold;
};

void report(const char* name, std::vector<double> values, double goal)
{
    if (values.empty())
        return;
    std::sort(values.begin(), values.end());
    const double best = values.front();
    const double median = values[values.size() / 2];
    std::printf("%-36s best %8.1f ms   median %8.1f ms   goal %6.0f ms   %s\n", name, best, median, goal,
        median < goal ? "ok" : "OVER");
}

bool writeLibrary(const QString& root, int records)
{
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1700000000000, QTimeZone::utc());
    for (int i = 0; i < records; ++i) {
        const QString folder = root + QStringLiteral("/Folder %1").arg(i % kFolders);
        QDir().mkpath(folder);
        const MarkdownRecord record(QUuid::createUuid(), QStringLiteral("记录 %1 notes").arg(i), bodyText(),
            start, start.addSecs(i), false, std::nullopt);
        QFile file(folder + QStringLiteral("/record-%1.md").arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(record.markdown().toUtf8()) < 0)
            return false;
    }
    return true;
}

// Every file of a folder tree into a new one.
bool copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        QDir().mkpath(QFileInfo(target).path());
        if (!QFile::copy(path, target))
            return false;
    }
    return true;
}

// The page cache emptied, so the next reads go to the disk.
bool dropPageCache()
{
    if (::geteuid() != 0)
        return false;
    ::sync();
    QFile control(QStringLiteral("/proc/sys/vm/drop_caches"));
    return control.open(QIODevice::WriteOnly) && control.write("3\n") == 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int records = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString locks = dir.path() + QStringLiteral("/locks");
    QDir().mkpath(locks);
    if (!writeLibrary(dir.path() + QStringLiteral("/library"), records)) {
        std::fprintf(stderr, "cannot write the library\n");
        return 1;
    }

    const CloudDrive noDrive;
    const auto open = [&](const QString& root, const QString& kept) {
        const LibraryLocation location
            = LibraryLocation::make(root, LibraryLocation::Kind::local, {}, {}, nullptr, AppLanguage::en);
        return std::make_unique<RecordLibrary>(location, std::nullopt, noDrive, Clock::system(),
            RootAccessOptions { locks }, std::nullopt, kept);
    };
    Timings timings;
    size_t listed = 0;
    size_t cached = 0;
    bool pageCacheDropped = false;
    const auto timed = [&](std::vector<double>& into, const std::function<bool()>& step) {
        const auto began = Steady::now();
        const bool ok = step();
        into.push_back(milliseconds(Steady::now() - began));
        return ok;
    };
    for (int round = 0; round < rounds; ++round) {
        // Each round over its own copy, with nothing kept from an earlier start.
        const QString root = dir.path() + QStringLiteral("/round-%1/library").arg(round);
        const QString kept = dir.path() + QStringLiteral("/round-%1/summaries").arg(round);
        if (!copyTree(dir.path() + QStringLiteral("/library"), root)) {
            std::fprintf(stderr, "cannot copy the library\n");
            return 1;
        }
        {
            const auto library = open(root, kept);
            const auto pass = [&](bool isList) {
                const auto result = isList ? library->list(false) : library->catalog(false);
                if (result)
                    listed = result->size();
                return result.has_value();
            };
            if (!timed(timings.freshCatalog, [&] { return pass(false); })
                || !timed(timings.firstList, [&] { return pass(true); })
                || !timed(timings.secondList, [&] { return pass(true); })
                || !timed(timings.cachedCatalog, [&] { return pass(false); })) {
                std::fprintf(stderr, "a listing failed\n");
                return 1;
            }
            cached = library->cachedSummaries().size();
        }
        const auto startList = [&](std::vector<double>& into, const QString& at, const QString& keptAt) {
            const auto library = open(at, keptAt);
            return timed(into, [&] { return library->list(false).has_value(); });
        };
        if (!startList(timings.startWarm, root, kept)) {
            std::fprintf(stderr, "a listing failed\n");
            return 1;
        }
        QString coldRoot = root;
        QString coldKept = kept;
        pageCacheDropped = dropPageCache();
        if (!pageCacheDropped) {
            coldRoot = dir.path() + QStringLiteral("/round-%1/copy/library").arg(round);
            coldKept = dir.path() + QStringLiteral("/round-%1/copy/summaries").arg(round);
            if (!copyTree(root, coldRoot) || !copyTree(kept, coldKept)) {
                std::fprintf(stderr, "cannot copy the library\n");
                return 1;
            }
        }
        if (!startList(timings.startCold, coldRoot, coldKept)) {
            std::fprintf(stderr, "a listing failed\n");
            return 1;
        }
        // A cold first list with nothing kept: every file read from the disk
        // and summarised.
        const QString nothingKept = dir.path() + QStringLiteral("/round-%1/nothing-kept").arg(round);
        if (pageCacheDropped)
            (void)dropPageCache();
        if (!startList(timings.firstListCold, coldRoot, nothingKept)) {
            std::fprintf(stderr, "a listing failed\n");
            return 1;
        }
    }

    std::printf("%d records of about %d bytes in %d folders, %d rounds; %zu listed, %zu summaries cached\n",
        records, kRecordBytes, kFolders, rounds, listed, cached);
    std::printf("cold: %s\n", pageCacheDropped ? "page cache dropped" : "a fresh copy (not root)");
    report("catalog (nothing cached)", timings.freshCatalog, 200);
    report("first list (nothing kept)", timings.firstList, 1500);
    report("second list (all cached)", timings.secondList, 100);
    report("catalog (after list)", timings.cachedCatalog, 200);
    report("first list of a start, warm", timings.startWarm, 300);
    report("first list of a start, cold", timings.startCold, 1500);
    report("first list (nothing kept), cold", timings.firstListCold, 1500);
    return 0;
}
