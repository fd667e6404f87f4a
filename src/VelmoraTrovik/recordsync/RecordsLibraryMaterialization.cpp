#include "VelmoraTrovik/recordsync/RecordsLibraryMaterialization.h"

#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraRecords/library/RecordLibraryHandle.h"
#include "VelmoraRecords/store/RecordConfigurationFile.h"
#include "VelmoraRecords/store/RecordFolderConfiguration.h"
#include "VelmoraRecords/store/RecordLexiconConfiguration.h"
#include "VelmoraRecords/store/RecordPresentationIndex.h"

#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/files/DirectoryWalker.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/files/PosixFile.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora {

namespace {

bool present(const QString& path)
{
    return FileStamp::read(path).has_value();
}

QString placeholderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : path.left(slash);
    const QString name = slash < 0 ? path : path.mid(slash + 1);
    return PosixFile::join(folder, QLatin1Char('.') + name + QStringLiteral(".icloud"));
}

Clock::Duration seconds(double value)
{
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(value));
}

// The records the catalogue lists as not on this device, in its order.
std::vector<QString> undownloaded(const std::vector<RecordSummary>& catalog)
{
    std::vector<QString> paths;
    for (const RecordSummary& summary : catalog) {
        if (!summary.isDownloaded)
            paths.push_back(summary.relativePath);
    }
    return paths;
}

} // namespace

bool RecordsLibraryMaterialization::isUndownloaded(const QString& path, const CloudDrive& drive)
{
    if (!present(path) && present(placeholderOf(path)))
        return true;
    if (!drive.downloadStatus)
        return false;
    const std::optional<CloudDownloadStatus> status = drive.downloadStatus(path);
    return status == CloudDownloadStatus::notDownloaded;
}

QStringList RecordsLibraryMaterialization::hiddenMetadata(const QString& root)
{
    QStringList files {
        PosixFile::join(root, RecordFolderConfigurationStore::file().filename()),
        PosixFile::join(root, RecordLexiconConfigurationStore::file().filename()),
        PosixFile::join(root, RecordPresentationIndex::file().filename()),
    };
    DirectoryWalkOptions shallow;
    shallow.skipHidden = true;
    shallow.prune = [](const WalkEntry&) { return true; };
    shallow.logSkippedNames = false;
    // A root that cannot be listed still has its three files asked for.
    const auto listing = DirectoryWalker::walk(root, shallow);
    if (!listing)
        return files;
    for (const WalkEntry& entry : listing->entries) {
        if (entry.depth == 0 && entry.stamp.kind == FileStamp::Kind::directory)
            files << PosixFile::join(PosixFile::join(root, entry.relativePath),
                LongSessionRecordArchive::configuredFolderMarkerFileName());
    }
    return files;
}

QCoro::Task<Result<void>> RecordsLibraryMaterialization::materializeHiddenCloudMetadata(QString root,
    Clock::TimePoint deadline, ValidateContext validateContext, const CloudDrive& drive, Clock& clock,
    CancellationToken token)
{
    if (!FileStamp::read(root, true))
        co_return {};
    const QStringList files = hiddenMetadata(root);
    QStringList pending;
    for (const QString& file : files) {
        if (isUndownloaded(file, drive))
            pending << file;
    }
    if (pending.isEmpty())
        co_return {};

    const QString& folders = files.at(0);
    const QString& lexicon = files.at(1);
    const Clock::TimePoint limit = std::min(clock.monotonicNow() + kConfigurationWait, deadline);
    for (;;) {
        if (clock.monotonicNow() >= limit)
            co_return {};
        if (token.isCancelled())
            co_return std::unexpected(Error::cancelled());
        if (auto valid = validateContext(); !valid)
            co_return valid;
        for (const QString& file : pending) {
            if (isUndownloaded(file, drive) && drive.startDownloading)
                (void)drive.startDownloading(file); // a refused request is asked again next cycle
        }
        // The index and the folder markers are asked for but never waited for.
        if (!isUndownloaded(folders, drive) && !isUndownloaded(lexicon, drive))
            co_return {};
        if (auto slept = co_await sleepFor(clock, kConfigurationPoll, token); !slept)
            co_return std::unexpected(slept.error());
    }
}

QCoro::Task<Result<void>> RecordsLibraryMaterialization::materializeUndownloadedDocuments(
    RecordLibraryHandle& library, double timeout, ValidateContext validateContext, const CloudDrive& drive,
    Clock& clock, CancellationToken token)
{
    const double budget = std::isfinite(timeout) ? std::max(timeout, 1.0) : 60.0;
    const Clock::TimePoint deadline = clock.monotonicNow() + seconds(budget);
    const auto timedOut = [] { return std::unexpected(Error(RecordLibraryError::documentNotDownloaded())); };

    if (library.location().kind == LibraryLocation::Kind::iCloud) {
        if (auto hidden = co_await materializeHiddenCloudMetadata(
                library.location().rootPath, deadline, validateContext, drive, clock, token);
            !hidden)
            co_return hidden;
    }

    const auto initial = library.catalog(true);
    if (!initial)
        co_return std::unexpected(initial.error());
    if (undownloaded(*initial).empty())
        co_return {};

    for (;;) {
        if (token.isCancelled())
            co_return std::unexpected(Error::cancelled());
        if (auto valid = validateContext(); !valid)
            co_return valid;
        const auto catalog = library.catalog(true);
        if (!catalog)
            co_return std::unexpected(catalog.error());
        const std::vector<QString> missing = undownloaded(*catalog);
        if (missing.empty())
            co_return {};
        if (clock.monotonicNow() >= deadline)
            co_return timedOut();
        for (const QString& path : missing) {
            if (token.isCancelled())
                co_return std::unexpected(Error::cancelled());
            if (auto valid = validateContext(); !valid)
                co_return valid;
            if (clock.monotonicNow() >= deadline)
                co_return timedOut();
            // Loading a record that is not local asks the drive for it; the
            // answer itself tells nothing the next catalogue will not.
            (void)library.load(path);
        }
        const auto after = library.catalog(true);
        if (!after)
            co_return std::unexpected(after.error());
        if (undownloaded(*after).empty())
            co_return {};
        if (auto slept = co_await sleepFor(clock, kRecordPoll, token); !slept)
            co_return std::unexpected(slept.error());
    }
}

} // namespace velmora
