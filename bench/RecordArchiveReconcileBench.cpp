// Times one reconcile pass over a records root of 3,000 records in 30
// folders and 3,000 sessions that each track one of them, on a warm cache:
// the pass reads every record's tail for its marker, then verifies each
// session's record in full, all under the archive lock. Budget: under 500 ms
// at the median. Build in Release.
//
// Usage: velmora_record_archive_reconcile_bench [records] [rounds]
//   records: default 3000; rounds: default 11 (the best, the median and the
//   worst are printed).

#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordReconcile.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordPresentation.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/hash/UuidText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace velmora;
namespace Archive = LongSessionRecordArchive;
using Steady = std::chrono::steady_clock;

// About 4 KB of record: a title, a summary, a transcript and the marker.
QString recordText(int index, const QString& id)
{
    QString text = QStringLiteral("# Meeting %1\n\n## Summary\n\nWe agreed on the plan.\n\n## Transcript\n\n").arg(index);
    for (int line = 0; line < 40; ++line)
        text += QStringLiteral("我们先看一下这个季度的预算，然后讨论下一步的计划。 Line %1.\n").arg(line);
    return text + QStringLiteral("\n<!-- velmora-session:") + id + QStringLiteral(" -->\n");
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int records = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;

    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/record-archive-reconcile-bench-XXXXXX"));
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString root = folder.filePath(QStringLiteral("Records"));
    const QString base = folder.filePath(QStringLiteral("LongSessions"));
    for (int i = 0; i < records; ++i) {
        const QString id = UuidText::format(QUuid::createUuid());
        const QString directory = root + QStringLiteral("/Folder %1").arg(i % 30);
        const QString session = base + u'/' + id;
        if (!QDir().mkpath(directory) || !QDir().mkpath(session)) {
            std::fprintf(stderr, "setup failed\n");
            return 1;
        }
        const QString text = recordText(i, id);
        const QString path = directory + QStringLiteral("/Meeting %1.md").arg(i);
        Archive::ArchiveState state;
        state.filePath = path;
        state.contentSHA256 = LongSessionStableSHA256::hexDigest(text);
        // As the archive write leaves them: both section baselines known.
        state.sectionSHA256 = LongSessionRecordDocument::SectionHashes {};
        state.appSectionSHA256 = LongSessionRecordDocument::SectionHashes {};
        if (!writeFile(path, text.toUtf8()) || !Archive::saveState(state, session + QStringLiteral("/record-archive.json"))) {
            std::fprintf(stderr, "setup failed\n");
            return 1;
        }
    }

    GateFileManager files([] { return AppLanguage::en; });
    const LongSessionNoRecordPresentation noRecord;
    const LongSessionTranscriptStore::Environment store { Clock::system(), files, noRecord };
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")), Clock::system());
    const CloudDrive drive {};
    const Archive::FolderOperationEnvironment environment { { defaults, drive }, files, store, base,
        folder.filePath(QStringLiteral("recovery")),
        [](const QString&) -> std::expected<bool, FileError> { return true; }, {} };

    // The first pass warms the cache and must find every record in place.
    const Archive::ReconcileResult warm = Archive::reconcileArchivedDocuments(root, base, false, environment);
    if (warm.missingDocumentCount != 0 || warm.relocatedCount != 0) {
        std::fprintf(stderr, "unexpected first pass: %d missing, %d relocated\n", warm.missingDocumentCount,
            warm.relocatedCount);
        return 1;
    }
    std::vector<double> milliseconds;
    for (int round = 0; round < rounds; ++round) {
        const Steady::time_point start = Steady::now();
        (void)Archive::reconcileArchivedDocuments(root, base, false, environment);
        milliseconds.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    const double median = milliseconds[milliseconds.size() / 2];
    std::printf("reconcile pass, %d records and sessions: best %.1f ms, median %.1f ms, worst %.1f ms "
                "(budget 500 ms)\n",
        records, milliseconds.front(), median, milliseconds.back());
    return median < 500.0 ? 0 : 2;
}
