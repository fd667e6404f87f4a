/*
 * Gathers the inputs of a correction snapshot and hands them to a resolver in one call. Outside
 * services are reached through the functions in the sources struct, which the two factories fill
 * to different degrees. The main function settles on a records root, lists its folders, then reads
 * the settings and, if allowed, the learned entries. A failed lookup is not passed on as an error:
 * it just leaves the folder names empty.
 */
#include "VelmoraTrovik/dictation/ShortDictationCorrectionSnapshot.h"

#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/RecognitionLanguage.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include <QDir>
#include <QStandardPaths>

namespace velmora {

ShortDictationCorrectionSources ShortDictationCorrectionSources::system()
{
    return ShortDictationCorrectionSources {
        .managedRecordsRoot = {},
        .legacyDesktopRecordsFolder = []() -> Result<QString> {
            if (const std::optional<QString> desktop = LongSessionRecordArchive::legacyDesktopBaseDirectory())
                return *desktop;
            return std::unexpected(
                Error(Error::kGeneralDomain, 1, LocalizedText::same(QStringLiteral("No Desktop folder"))));
        },
        .isCloudContainerSymlink = {},
        .configuredFolderNames = {},
        .applicationSupportRoot =
            [] {
                return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                    .filePath(QStringLiteral("Velmora"));
            },
        .resolve = &ShortDictationCorrectionSnapshotResolver::resolve,
    };
}

ShortDictationCorrectionSources ShortDictationCorrectionSources::settingsOnly()
{
    ShortDictationCorrectionSources sources;
    sources.resolve = &ShortDictationCorrectionSnapshotResolver::resolve;
    return sources;
}

ShortDictationCorrectionSnapshotResolver::Snapshot shortDictationCorrectionSnapshot(
    const AppSettings& settings, const ShortDictationCorrectionSources& sources,
    const std::optional<QString>& activeFolder, const std::optional<QString>& recordsBaseDirectory,
    const std::function<QList<LearnedCorrectionStore::Entry>()>& learnedEntries)
{
    std::optional<QString> baseDirectory = recordsBaseDirectory;
    if (!baseDirectory) {
        // An empty operation yields a successful Result holding no path, not an error, so the
        // Desktop folder below is still tried.
        const Result<std::optional<QString>> managed
            = sources.managedRecordsRoot ? sources.managedRecordsRoot() : std::optional<QString>();
        // Three outcomes: a path is used as is, success without a path moves on to the Desktop
        // folder, and an error leaves the root unset, so a configured root that cannot be resolved
        // is not replaced by the Desktop one.
        if (managed && *managed) {
            baseDirectory = **managed;
        } else if (managed && sources.legacyDesktopRecordsFolder) {
            if (const Result<QString> desktop = sources.legacyDesktopRecordsFolder()) {
                // A Desktop folder that links into the cloud drive is not used; a local folder
                // under the application data root takes its place, or no root at all if that
                // operation is empty.
                const bool redirected
                    = sources.isCloudContainerSymlink && sources.isCloudContainerSymlink(*desktop);
                if (!redirected)
                    baseDirectory = *desktop;
                else if (sources.applicationSupportRoot)
                    baseDirectory = QDir::cleanPath(
                        sources.applicationSupportRoot() + QStringLiteral("/Local Records/Default"));
            }
        }
    }
    QStringList folderNames;
    if (baseDirectory && sources.configuredFolderNames) {
        if (const Result<QStringList> names = sources.configuredFolderNames(*baseDirectory))
            folderNames = *names;
    }

    const bool autoCorrection = settings.autoCorrectionEnabled();
    const std::optional<QString> hint
        = languageHint(parseRecognitionLanguage(settings.recognitionLanguage()));
    const LongSessionFolderLibrary::Profiles profiles = longSessionFolderProfiles(settings);
    // The null test matters as much as the switch, since calling an empty std::function throws.
    const QList<LearnedCorrectionStore::Entry> entries
        = autoCorrection && learnedEntries ? learnedEntries() : QList<LearnedCorrectionStore::Entry>();
    if (!sources.resolve)
        return ShortDictationCorrectionSnapshotResolver::Snapshot { .recognitionLanguageHint = hint };
    return sources.resolve(folderNames, profiles, entries, activeFolder, autoCorrection, hint);
}

} // namespace velmora
