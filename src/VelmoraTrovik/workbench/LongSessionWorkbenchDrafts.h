#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"
#include "VelmoraTrovik/workbench/LongSessionRawDraftCheckpoint.h"
#include "VelmoraTrovik/workbench/LongSessionRawDraftProjection.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velmora {

class AppSettings;
class LongSessionCommands;
class LongSessionViewModel;
class LongSessionWorkbenchState;
class VelmoraFormattedTextBridge;

namespace LongSessionRecordArchive {
struct RecordsRootSources;
}

// The two editable texts of the open record and their way into the records
// library. The raw transcript and the AI draft are edited as drafts next to
// the text they were loaded from; they follow the session bound to the
// screen, an edited raw draft is journaled in the record submitter as a
// local checkpoint (so it survives a crash), and leaving the record saves
// both through the coordinator and hands the record's content to the
// submitter. While the user holds an edited raw draft, store updates do not
// replace it and automatic hand-offs wait.
//
// Its state is the workbench's (the draft fields of LongSessionWorkbenchState);
// failures go to the raw pane's error line (the view model's rawEditError).
// Main thread only; everything in the environment outlives it.
class LongSessionWorkbenchDrafts final {
public:
    struct Environment {
        LongSessionWorkbenchState& state;
        LongSessionViewModel& screen;
        LongSessionCommands& commands;
        LongRecordSubmitter& submitter;
        const LongSessionRecordArchive::RecordsRootSources& roots;
        AppSettings& settings;
        // The editors' links; their open compositions are committed before a
        // save or a leave.
        VelmoraFormattedTextBridge& rawBridge;
        VelmoraFormattedTextBridge& structuredBridge;
        std::function<AppLanguage()> language;
        std::function<WorkbenchPage()> page;
        // The title shown for the open record.
        std::function<QString()> displaySessionTitle;
        // The transcript the record's actions use (the draft while the editor
        // shows it, else the session's text).
        std::function<QString()> currentRawForActions;
        // Ends a title edit in progress; none: nothing to end.
        std::function<void()> commitSessionTitleEdit {};
        // The system's preferred languages; none: the recognition policy's.
        std::function<QStringList()> preferredLanguages {};
    };

    explicit LongSessionWorkbenchDrafts(Environment environment);

    // Whether two draft directories name the same record (none only equals
    // none). A draft is only ever taken for the record it was loaded for.
    static bool isSameRecord(const std::optional<QString>& a, const std::optional<QString>& b);

    // Loads the raw draft for the session in `directory` (none: the bound
    // store's): a journaled draft for it is adopted and owned at once.
    void synchronizeRawDraft(const QString& text, const std::optional<QString>& directory);
    void synchronizeStructuredDraft(const QString& text, const std::optional<QString>& directory);
    // The user changed the raw draft: the editor owns it and the submitter
    // holds the session's record for it.
    void markHumanDraftMutation();
    // Journals an edited raw draft unless it is unchanged since the last
    // checkpoint written; false only when one was needed and failed.
    bool checkpointRawDraftLocally(bool commitMarkedText);
    // Saves an edited draft through the coordinator; true when nothing was
    // left to save.
    bool saveRawDraftIfNeeded(bool commitMarkedText);
    bool saveStructuredDraftIfNeeded(bool commitMarkedText);
    // Hands the bound session's content to the submitter when it is ready;
    // false only when a ready session failed, or while a deletion runs.
    bool archiveCurrentSessionIfReady(LongRecordSubmitter::Boundary boundary);
    // Saves, drops an empty note and hands over what was edited; whether
    // leaving may go on.
    bool persistCurrentSessionBeforeLeaving();

    // The open compositions of the two editors become part of the drafts.
    void commitEditorMarkedTextIfNeeded();
    void commitStructuredEditorMarkedTextIfNeeded();

    LongSessionRawDraftProjection& rawDraftProjection() { return m_projection; }
    LongSessionRawDraftCheckpoint& rawDraftCheckpoint() { return m_checkpoint; }

private:
    // The directory argument, else the bound store's.
    std::optional<QString> resolvedDirectory(const std::optional<QString>& directory) const;
    void showRefusal();
    std::optional<LongRecordSubmitter::Context> capturedContext() const;

    Environment m_env;
    LongSessionRawDraftProjection m_projection;
    LongSessionRawDraftCheckpoint m_checkpoint;
};

} // namespace velmora
