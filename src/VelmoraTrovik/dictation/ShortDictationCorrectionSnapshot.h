#pragma once

#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/correction/LearnedCorrectionStore.h"
#include "VelmoraTrovik/dictation/ShortDictationCorrectionSnapshotResolver.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velmora {

class AppSettings;

// What the correction snapshot consults besides the settings. An operation
// left empty answers as if its service had nothing to offer.
struct ShortDictationCorrectionSources {
    // The records root managed by records sync; nothing when none is set
    // up, an error when the configured one cannot be resolved.
    std::function<Result<std::optional<QString>>()> managedRecordsRoot;
    // The legacy "Velmora Records" folder on the Desktop.
    std::function<Result<QString>()> legacyDesktopRecordsFolder;
    // Whether the item at a path is a symbolic link into the cloud drive.
    std::function<bool(const QString& path)> isCloudContainerSymlink;
    // The record folder names under a records root, without migrating anything.
    std::function<Result<QStringList>(const QString& baseDirectory)> configuredFolderNames;
    // The application data folder.
    std::function<QString()> applicationSupportRoot;
    // Freezes the snapshot; left empty, the snapshot carries only the
    // language hint.
    ShortDictationCorrectionSnapshotResolver::Resolve resolve;

    // The legacy Desktop folder, the application data folder and the real
    // resolver; the records-sync operations are the composition root's.
    static ShortDictationCorrectionSources system();
    // Only the real resolver: the snapshot of the settings, with no records
    // folder consulted.
    static ShortDictationCorrectionSources settingsOnly();
};

// The correction snapshot a short dictation freezes when it starts: the
// folder names under the records root (the given one, else the managed one,
// else the Desktop folder), the record-folder profiles, the learned entries
// and the recognition-language hint, resolved for `activeFolder`.
// `learnedEntries` is asked only when auto-correction is on.
ShortDictationCorrectionSnapshotResolver::Snapshot shortDictationCorrectionSnapshot(
    const AppSettings& settings, const ShortDictationCorrectionSources& sources,
    const std::optional<QString>& activeFolder, const std::optional<QString>& recordsBaseDirectory,
    const std::function<QList<LearnedCorrectionStore::Entry>()>& learnedEntries);

} // namespace velmora
