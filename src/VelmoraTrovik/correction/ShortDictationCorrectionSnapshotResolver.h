#pragma once

#include "VelmoraTrovik/correction/LearnedCorrectionStore.h"
#include "VelmoraTrovik/correction/UserLearnedCorrectionReviser.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderProfile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

namespace velmora {

// Freezes the glossary and learned corrections that apply to one short
// dictation when it starts, so later edits do not change a dictation in flight.
struct ShortDictationCorrectionSnapshotResolver {
    struct Snapshot {
        QStringList terms {};
        QList<UserLearnedCorrectionReviser::Rule> correctionRules {};
        std::optional<QString> recognitionLanguageHint {}; // "zh" or "en"
        QString digest {};

        bool operator==(const Snapshot&) const = default;
    };

    // The resolution itself: record folder names of the records root, the
    // folder profiles, the learned entries, the active folder, the
    // auto-correction flag and the language hint. Never fails.
    using Resolve = std::function<Snapshot(const QStringList& folderNames,
        const std::map<QString, LongSessionFolderProfile>& profiles,
        const QList<LearnedCorrectionStore::Entry>& entries, const std::optional<QString>& activeFolder,
        bool autoCorrectionEnabled, const std::optional<QString>& recognitionLanguageHint)>;
};

} // namespace velmora
