// Times the museum over real text: the corpus that
// scripts/make-museum-corpus.py assembles from the documentation and the
// Chinese manual pages installed on the machine, 733 English documents and
// 105 Chinese chunks by default, written as notes through the records
// library, with no rules file, so that the first refresh discovers the
// vocabulary. Goals: a cold refresh under 2 s; a warm start (a new store's
// cachedSnapshot() from the file) under 150 ms; the Candidates tab (the
// snapshot scoped with the proposals waiting for review) under 1 s; a
// keyword edit (a proposal accepted, a keyword renamed, one deleted, the
// index cache written after them) under 100 ms, and so the first edit of a
// new store started from the cache; the rules file under
// 200 kB; peak resident size under 200 MiB. Over a mixed library of more
// than 15 M characters (scripts/make-museum-corpus.py --mixed 20000000) the
// cold refresh may take 3 s and the peak be 250 MiB. A figure past its goal
// is marked so. Build in Release. It also prints a digest of what the
// museum shows after the cold refresh (the vocabulary, and each topic's
// records, hits and contexts, by record title), so that runs before and
// after a change can be told equal. It caps the allocator's arenas as the
// application does, before any thread starts, so that the readers contend
// for memory as they do there.
//
// Usage: velmora_museum_real_text_bench <corpus.jsonl> [english] [chinese]
// (notes of a folder with a Chinese name count as Chinese; large counts
// take the whole corpus)

#include "BenchClock.h"
#include "PeakMemory.h"

#include "VelmoraTrovik/museum/index/MuseumValues.h"
#include "VelmoraTrovik/museum/keywords/MuseumKeywordRecommendations.h"
#include "VelmoraTrovik/museum/store/DiziRedizoStoreCore.h"

#include "VelmoraRecords/library/RecordLibrary.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/process/AllocatorArenas.h"
#include "VelmoraBase/text/WordTagger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>

namespace {

using velmora::bench::loadAverage;
using velmora::bench::msSince;

using namespace velmora;
using Steady = std::chrono::steady_clock;

struct Note {
    QString title;
    QString folder;
    QString text;
};

// CPU time of every thread of the process, so that a loaded machine's
// figures can be read beside the wall clock's.
double processCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// What the museum shows of a snapshot, the same from run to run: the record
// ids are new in every run, so records are named by folder and title, and a
// topic's excerpts are taken in the order of their digests.
QString shownDigest(const MuseumSnapshot& snapshot)
{
    QByteArray all;
    for (const MuseumKeyword& keyword : snapshot.rules.keywords) {
        all += keyword.id.toUtf8() + '\x1f' + keyword.name.toUtf8() + '\x1f' + keyword.aliases.join(u'|').toUtf8()
            + '\x1f' + QByteArray::number(int(keyword.enabled)) + QByteArray::number(int(keyword.isPending()))
            + '\x1f' + QByteArray::number(keyword.discoveryScore.value_or(-1), 'g', 17) + '\x1f'
            + QByteArray::number(keyword.colorSlot.value_or(-1)) + '\n';
    }
    for (const MuseumTopic& topic : snapshot.topics) {
        QList<QByteArray> excerpts;
        for (const MuseumExcerpt& excerpt : topic.excerpts) {
            QByteArray one = excerpt.source.folder.toUtf8() + '/' + excerpt.source.title.toUtf8() + '\x1f'
                + QByteArray::number(excerpt.count) + '\x1f' + excerpt.contexts.join(u'|').toUtf8() + '\x1f'
                + QByteArray::number(int(excerpt.excluded)) + QByteArray::number(int(excerpt.isUnorganizedFallback))
                + QByteArray::number(int(excerpt.isBroadAliasOnly)) + '\x1f';
            for (const TextRange& range : excerpt.hitRanges.value_or(QList<TextRange>()))
                one += QByteArray::number(range.location) + ',' + QByteArray::number(range.length) + ';';
            for (int index : excerpt.matchedInsightIndices)
                one += QByteArray::number(index) + ';';
            excerpts.append(Sha256::digest(one));
        }
        std::sort(excerpts.begin(), excerpts.end());
        all += topic.keyword.id.toUtf8() + '\x1f';
        for (const QByteArray& excerpt : std::as_const(excerpts))
            all += excerpt;
        all += '\n';
    }
    return Sha256::hexDigest(all).left(16);
}

} // namespace

int main(int argc, char** argv)
{
    // As the application does, before Qt starts a thread of its own.
    const bool capped = AllocatorArenas::limit();
    QCoreApplication application(argc, argv);
    const QString corpus
        = argc > 1 ? QString::fromLocal8Bit(argv[1]) : qEnvironmentVariable("VELMORA_MUSEUM_CORPUS");
    const int englishWanted = argc > 2 ? std::max(0, std::atoi(argv[2])) : 733;
    const int chineseWanted = argc > 3 ? std::max(0, std::atoi(argv[3])) : 105;
    QFile input(corpus);
    if (corpus.isEmpty() || !input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr,
            "no corpus at '%s': make one with scripts/make-museum-corpus.py <corpus.jsonl> (it reads the "
            "documentation and manpages-zh that scripts/install-deps.sh installs)\n",
            qPrintable(corpus));
        return 1;
    }
    QList<Note> notes;
    int english = 0;
    int chinese = 0;
    qint64 characters = 0;
    while (!input.atEnd()) {
        const QJsonObject line = QJsonDocument::fromJson(input.readLine()).object();
        Note note { line.value(u"title").toString(), line.value(u"folder").toString(),
            line.value(u"text").toString() };
        const bool isChinese = taggingLanguageOf(note.folder) == TaggingLanguage::simplifiedChinese;
        if (note.text.isEmpty() || (isChinese ? chinese >= chineseWanted : english >= englishWanted))
            continue;
        ++(isChinese ? chinese : english);
        characters += note.text.size();
        notes.append(std::move(note));
    }

    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/museum-real-text-bench-XXXXXX"));
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString root = folder.filePath(QStringLiteral("Records"));
    const QString base = folder.filePath(QStringLiteral("LongSessions"));
    const QString museum = folder.filePath(QStringLiteral("DiziRedizo"));
    const QString locks = folder.filePath(QStringLiteral("locks"));
    for (const QString& path : { root, base, museum, locks })
        QDir().mkpath(path);

    Clock& clock = Clock::system();
    const CloudDrive drive {};
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")), clock);
    {
        const LibraryLocation location = LibraryLocation::make(
            root, LibraryLocation::Kind::local, std::nullopt, std::nullopt, &drive, AppLanguage::en);
        RecordLibrary library(location, std::nullopt, drive, clock, RootAccessOptions { locks });
        QSet<QString> folders;
        for (const Note& note : std::as_const(notes)) {
            if (!folders.contains(note.folder)) {
                (void)library.createFolder(note.folder);
                folders.insert(note.folder);
            }
            if (!library.create(note.title, note.text, note.folder)) {
                std::fprintf(stderr, "note setup failed: %s\n", qPrintable(note.title));
                return 1;
            }
        }
    }

    // The notes are in the library now; the store reads them from there.
    notes = QList<Note>();
    const double residentBefore = bench::residentMiB();

    const DiziRedizoStoreSetup setup { base, museum, std::nullopt, root, {}, defaults, drive, clock };
    const QString rulesPath = museum + QStringLiteral("/keywords-v1.json");

    auto store = std::make_unique<DiziRedizoStoreCore>(setup);
    const double coldCpuStart = processCpuMs();
    auto started = Steady::now();
    std::optional<MuseumSnapshot> snapshot;
    {
        auto cold = store->refresh(CancellationToken());
        if (!cold) {
            std::fprintf(stderr, "cold refresh failed\n");
            return 1;
        }
        snapshot = *std::move(cold);
    }
    const double coldMs = msSince(started);
    const double coldCpuMs = processCpuMs() - coldCpuStart;
    const QString coldDigest = shownDigest(*snapshot);
    qsizetype enabled = 0;
    qsizetype pending = 0;
    qsizetype pendingChinese = 0;
    for (const MuseumKeyword& keyword : snapshot->rules.keywords) {
        enabled += keyword.enabled ? 1 : 0;
        pending += keyword.isPending() ? 1 : 0;
        if (keyword.isPending() && taggingLanguageOf(keyword.name) == TaggingLanguage::simplifiedChinese)
            ++pendingChinese;
    }

    started = Steady::now();
    const auto candidates
        = snapshot->scoped(std::nullopt, std::nullopt, MuseumSourceFilter::all, false, true, {});
    const double candidatesMs = msSince(started);
    qsizetype candidateTopics = 0;
    if (candidates) {
        for (const MuseumTopic& topic : candidates->topics)
            candidateTopics += topic.keyword.isPending() ? 1 : 0;
    }
    const QString candidatesDigest = candidates ? shownDigest(*candidates) : QString();

    // The user accepts the best proposal, renames a keyword that is on and
    // deletes another; the index cache is written after them, once.
    struct Edit {
        const char* name;
        std::function<void(MuseumRules&)> apply;
        double ms = 0;
        bool ok = false;
    };
    const auto firstOn = [](MuseumRules& rules, int skip) -> MuseumKeyword* {
        for (MuseumKeyword& keyword : rules.keywords) {
            if (keyword.isMaintained() && skip-- == 0)
                return &keyword;
        }
        return nullptr;
    };
    Edit edits[] = {
        { "proposal accepted",
            [](MuseumRules& rules) {
                for (MuseumKeyword& keyword : rules.keywords) {
                    if (keyword.isPending()) {
                        keyword.enabled = true;
                        keyword.pendingReview = false;
                        break;
                    }
                }
            } },
        { "keyword renamed",
            [&](MuseumRules& rules) {
                if (MuseumKeyword* keyword = firstOn(rules, 0))
                    keyword->name += QStringLiteral(" notes");
            } },
        { "keyword deleted",
            [&](MuseumRules& rules) {
                if (MuseumKeyword* keyword = firstOn(rules, 1))
                    rules.keywords.removeIf(
                        [id = keyword->id](const MuseumKeyword& k) { return k.id == id; });
            } },
    };
    MuseumRules edited;
    double worstEditMs = 0;
    bool editedOK = true;
    for (Edit& edit : edits) {
        edited = *store->rules();
        edit.apply(edited);
        started = Steady::now();
        edit.ok = store->update(edited).has_value();
        edit.ms = msSince(started);
        worstEditMs = std::max(worstEditMs, edit.ms);
        editedOK = editedOK && edit.ok;
    }
    started = Steady::now();
    const bool cacheWritten = store->writeOutdatedIndexCache();
    const double cacheWriteMs = msSince(started);
    const qint64 rulesBytes = QFileInfo(rulesPath).size();

    snapshot.reset();
    auto restarted = std::make_unique<DiziRedizoStoreCore>(setup);
    started = Steady::now();
    const bool warm = restarted->cachedSnapshot().has_value();
    const double warmMs = msSince(started);
    // The first edit after the start, from what the cache restored.
    double warmEditMs = 0;
    bool warmEditOK = false;
    if (warm) {
        MuseumRules renamed = *restarted->rules();
        if (MuseumKeyword* keyword = firstOn(renamed, 0))
            keyword->name += QStringLiteral(" log");
        started = Steady::now();
        warmEditOK = restarted->update(renamed).has_value();
        warmEditMs = msSince(started);
    }
    restarted.reset();
    const double peak = bench::peakMemoryMiB();
    store.reset();

    const bool large = characters > 15'000'000;
    const double coldGoalMs = large ? 3000 : 2000;
    const double peakGoalMiB = large ? 250 : 200;
    const auto missed = [](bool past) { return past ? "  [missed]" : ""; };
    const QString arenas = capped
        ? QStringLiteral("%1 allocator arenas, as the application").arg(AllocatorArenas::kLimit)
        : QStringLiteral("the allocator refused the application's arena cap");
    std::printf("museum real-text bench: %d English and %d Chinese notes, %.2f M characters (load %s; %s)\n",
        english, chinese, double(characters) / 1e6, qPrintable(loadAverage()), qPrintable(arenas));
    std::printf("vocabulary              %lld keywords, %lld on, %lld waiting for review (%lld Chinese; "
                "bound %lld)\n",
        static_cast<long long>(edited.keywords.size()), static_cast<long long>(enabled),
        static_cast<long long>(pending), static_cast<long long>(pendingChinese),
        static_cast<long long>(MuseumKeywordDiscovery::kPendingCapacity));
    std::printf("what the museum shows   %s after the cold refresh, %s in the Candidates tab\n",
        qPrintable(coldDigest), qPrintable(candidatesDigest));
    std::printf("cold refresh            %8.1f ms   (goal < %.0f ms), %.1f ms of CPU on all threads%s\n",
        coldMs, coldGoalMs, coldCpuMs, missed(coldMs >= coldGoalMs));
    std::printf("warm cachedSnapshot     %8.1f ms   (goal < 150 ms)%s%s\n", warmMs,
        warm ? "" : "  [no snapshot]", missed(warmMs >= 150));
    std::printf("Candidates tab          %8.1f ms   (goal < 1000 ms), %lld candidate topics%s%s\n",
        candidatesMs, static_cast<long long>(candidateTopics), candidates ? "" : "  [failed]",
        missed(candidatesMs >= 1000));
    std::printf("one keyword edit        %8.1f ms   (goal < 100 ms), the worst of:%s%s\n", worstEditMs,
        editedOK ? "" : "  [failed]", missed(worstEditMs >= 100));
    for (const Edit& edit : edits)
        std::printf("  %-21s %8.1f ms%s\n", edit.name, edit.ms, edit.ok ? "" : "  [failed]");
    std::printf("first edit after start  %8.1f ms   (goal < 100 ms), a rename%s%s\n", warmEditMs,
        warmEditOK ? "" : "  [failed]", missed(warmEditMs >= 100));
    std::printf("index cache, after them %8.1f ms   (off the edits' way)%s\n", cacheWriteMs,
        cacheWritten ? "" : "  [not written]");
    std::printf("rules file              %8.1f kB   (goal < 200 kB)%s\n", double(rulesBytes) / 1000.0,
        missed(rulesBytes >= 200'000));
    std::printf(
        "peak resident (VmHWM)   %8.1f MiB  (goal < %.0f MiB)%s, %.1f MiB resident before the refresh\n",
        peak, peakGoalMiB, missed(peak >= peakGoalMiB), residentBefore);
    return 0;
}
