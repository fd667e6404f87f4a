#pragma once

#include "VelmoraTrovik/correction/ConservativeDisfluencyCleaner.h"
#include "VelmoraTrovik/correction/LearnedCorrectionStore.h"
#include "VelmoraTrovik/correction/UserLearnedCorrectionReviser.h"
#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionPipeline.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderProfile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

namespace velmora {

class AppSettings;

// Freezes the glossary and learned corrections that apply to one short
// dictation when it starts, so later edits do not change a dictation in flight.
// Pure functions over values; snapshots may be handed between threads.
struct ShortDictationCorrectionSnapshotResolver {
    static inline const QString kPolicyVersion = QStringLiteral("short-dictation-folder-correction-v1");

    struct Snapshot {
        // Exactly the projection's terms and frozen rules.
        QStringList terms {};
        QList<UserLearnedCorrectionReviser::Rule> correctionRules {};
        std::optional<QString> recognitionLanguageHint {}; // "zh" or "en"
        // Leaves the language hint out.
        QString digest {};
        LongSessionTranscriptRevisionPipeline::GlossarySnapshot projection {};

        bool operator==(const Snapshot&) const = default;

        // The terms followed by `extra`, first spelling of each folded form kept.
        QStringList integrityGlossary(const QStringList& extra) const;
        // Fillers and stutters removed outside the terms, the phrases and the
        // learned replacements.
        ConservativeDisfluencyCleaner::Result cleanDisfluencies(
            const QString& text, const QStringList& recognitionPhrases) const;
    };

    // Terms of every configured folder's enabled keywords and the learned
    // rules of every folder, the active folder winning where they disagree;
    // disagreement among the other folders drops the term or rule. Never fails.
    static Snapshot resolve(const QStringList& folderNames,
        const std::map<QString, LongSessionFolderProfile>& profiles,
        const QList<LearnedCorrectionStore::Entry>& entries, const std::optional<QString>& activeFolder,
        bool autoCorrectionEnabled, const std::optional<QString>& recognitionLanguageHint);

    // The resolution as an injectable operation; `resolve` is the real one.
    using Resolve = std::function<Snapshot(const QStringList& folderNames,
        const std::map<QString, LongSessionFolderProfile>& profiles,
        const QList<LearnedCorrectionStore::Entry>& entries, const std::optional<QString>& activeFolder,
        bool autoCorrectionEnabled, const std::optional<QString>& recognitionLanguageHint)>;
};

// Where a dictation's correction snapshot comes from: the snapshot for the
// settings and the active records folder. The application builds the one
// the product uses (see shortDictationCorrectionSnapshot).
using ShortDictationCorrectionSnapshotSource = std::function<ShortDictationCorrectionSnapshotResolver::Snapshot(
    const AppSettings& settings, const std::optional<QString>& activeFolder)>;

} // namespace velmora
