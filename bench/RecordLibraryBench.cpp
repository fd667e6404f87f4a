// Times the records library's listings over a library of 5,000 records of
// about 4 KB each, in ten folders of a fresh temporary folder:
// - catalog of a library that has summarised nothing yet (no file opened),
// - the first list (every file read and parsed),
// - a second list with nothing changed (every summary from the cache),
// - catalog after the lists (full summaries from the cache).
// Budgets: first list under 1 s, second list under 100 ms, catalog under
// 200 ms. Build in Release.
//
// Usage: velmora_record_library_bench [records] [rounds]
//   records: default 5000; rounds: default 5 (each on a new library; the
//   best and the median are printed).

#include "VelmoraRecords/library/RecordLibrary.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/files/CloudDrive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

namespace {

using namespace velmora;
using Steady = std::chrono::steady_clock;

constexpr int kRecordBytes = 4096;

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
    std::vector<double> freshCatalog, firstList, secondList, cachedCatalog;
};

void report(const char* name, std::vector<double> values, double budget)
{
    std::sort(values.begin(), values.end());
    const double best = values.front();
    const double median = values[values.size() / 2];
    std::printf("%-28s best %8.1f ms   median %8.1f ms   budget %6.0f ms   %s\n", name, best, median, budget,
        median < budget ? "ok" : "OVER");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int records = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString root = dir.path() + QStringLiteral("/library");
    const QString locks = dir.path() + QStringLiteral("/locks");
    QDir().mkpath(locks);
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1700000000000, QTimeZone::utc());
    for (int i = 0; i < records; ++i) {
        const QString folder = root + QStringLiteral("/Folder %1").arg(i % 10);
        QDir().mkpath(folder);
        const MarkdownRecord record(QUuid::createUuid(), QStringLiteral("记录 %1 notes").arg(i), bodyText(),
            start, start.addSecs(i), false, std::nullopt);
        QFile file(folder + QStringLiteral("/record-%1.md").arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(record.markdown().toUtf8()) < 0) {
            std::fprintf(stderr, "cannot write the library\n");
            return 1;
        }
    }

    const CloudDrive noDrive;
    const LibraryLocation location
        = LibraryLocation::make(root, LibraryLocation::Kind::local, {}, {}, nullptr, AppLanguage::en);
    Timings timings;
    size_t listed = 0;
    size_t cached = 0;
    for (int round = 0; round < rounds; ++round) {
        RecordLibrary library(location, std::nullopt, noDrive, Clock::system(), RootAccessOptions { locks });
        const auto timed = [&](std::vector<double>& into, const std::function<bool()>& step) {
            const auto began = Steady::now();
            const bool ok = step();
            into.push_back(milliseconds(Steady::now() - began));
            return ok;
        };
        const auto pass = [&](bool isList) {
            const auto result = isList ? library.list(false) : library.catalog(false);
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
        cached = library.cachedSummaries().size();
    }

    std::printf("%d records of about %d bytes, %d rounds; %zu listed, %zu summaries cached\n", records,
        kRecordBytes, rounds, listed, cached);
    report("catalog (nothing cached)", timings.freshCatalog, 200);
    report("first list", timings.firstList, 1000);
    report("second list (all cached)", timings.secondList, 100);
    report("catalog (after list)", timings.cachedCatalog, 200);
    return 0;
}
