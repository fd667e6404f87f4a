#include "VelmoraTrovik/app/LongSessionRecordArchiveBindings.h"

#include "VelmoraTrovik/longsession/archive/LongSessionRecordFolders.h"
#include "VelmoraTrovik/longsession/archive/LongSessionRecordSnapshot.h"

#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/files/CloudDrive.h"

namespace velmora::LongSessionRecordArchiveBindings {

std::unique_ptr<const LongSessionRecordPresentationSource> recordPresentation(
    const CloudDrive& drive, const Clock& clock)
{
    return std::make_unique<LongSessionRecordArchive::LongSessionRecordArchivePresentation>(
        drive, Calendar::current(clock));
}

LongSessionHistoryFolderName historyFolderName(const CloudDrive& drive)
{
    return [&drive](const QString& sessionDirectory) {
        const LongSessionRecordArchive::RecordsRootSources sources { UserDefaults::standard(), drive };
        return LongSessionRecordArchive::historyFolderName(sessionDirectory, std::nullopt, sources);
    };
}

std::function<Result<QStringList>(const QString& baseDirectory)> configuredFolderNames()
{
    return [](const QString& baseDirectory) {
        return LongSessionRecordArchive::configuredFolderNamesWithoutMigration(baseDirectory);
    };
}

LongSessionRecordArchive::StarterGuideOperations noStarterGuide()
{
    LongSessionRecordArchive::StarterGuideOperations operations;
    operations.seedIfNeeded = [](AppLanguage, const QString&, const QString&) { return Result<void> {}; };
    operations.isUnmodifiedLocalStarterSession = [](const QString&) { return false; };
    return operations;
}

} // namespace velmora::LongSessionRecordArchiveBindings
