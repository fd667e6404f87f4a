#pragma once

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/values/LongSessionAudioSource.h"
#include "VelmoraTrovik/values/LongSessionMode.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class LongSessionCoachmarks;
class LongSessionCommands;
class LongSessionViewModel;
class LongSessionWorkbenchState;
struct LongSessionHistoryItem;

// What the home page does: the page switches of its cards and dialog, the
// record folder new sessions and notes use, the record-start dialog's
// choices and its start. It keeps no state of its own: everything is read
// from and written to the window's view state, the long session's screen
// state, the window's page, the settings (each write followed by the
// settings' change announcement) and the tour. Main thread only.
class LongSessionHomeActions final : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        AppSettings* settings = nullptr;
        LongSessionWorkbenchState* state = nullptr;
        const LongSessionViewModel* screen = nullptr;
        WorkbenchNavigation* navigation = nullptr;
        LongSessionCommands* commands = nullptr;
        // Leaves the open record, then runs the step given (never after a
        // refusal, which keeps the page). None: the step runs at once.
        std::function<void(std::function<void()> then)> leaveCurrentSession;
        // The named record folders of the records root, in the file
        // browser's order; none when the list cannot be read.
        std::function<std::optional<QStringList>()> configuredFolderNames;
        // Whether the long-session engine the settings choose can run now,
        // read from freshly loaded settings.
        std::function<bool()> isSessionEngineReady;
        // Loads the window's drafts from the note just bound; when none is
        // given the drafts and their baselines take its texts as they are.
        std::function<void()> synchronizeDrafts;
        // The first-use tour; may be gone.
        std::weak_ptr<LongSessionCoachmarks> coachmarks;
        // The history row of a session folder, with its full text; none
        // when the folder holds no listable session.
        std::function<std::optional<LongSessionHistoryItem>(const QString& directory)> historyItem;
    };

    explicit LongSessionHomeActions(Dependencies dependencies, QObject* parent = nullptr);
    ~LongSessionHomeActions() override;

    // ---- Page switches

    // The live document; saves nothing.
    void openLiveWorkspace();
    // The record-start dialog, or the live document while a session runs.
    void showRecordingConfirmation();
    // The import page; nothing while a session runs.
    void openUploadWorkspace();
    // The import page with `folder` remembered; the live document while a
    // session runs.
    void openUploadFromFolder(const QString& folder);
    // A text-only note in `folder` (none: the resolved record folder),
    // opened in the simple document mode once it is made.
    void createManualNote(const std::optional<QString>& folder);
    // The last note's making; none before the first.
    const std::optional<TaskHandle>& noteTask() const { return m_noteTask; }
    // The record card: on a folder page the folder is remembered first.
    void pressRecordCard(const std::optional<QString>& folder);
    // The preparation card's close button and Escape.
    void closePreparation();
    // A record the idea museum names: the open record is saved, the museum
    // closes and the record opens in the document page. Nothing happens for
    // a folder without a session or when the open record cannot be saved.
    void openRecordFromMuseum(const QUrl& sessionDirectory);

    // ---- Record folders

    // Reloads the named record folders into the view state in the saved
    // order; an empty list turns the default record folder on.
    void refreshRecordFolderNames();
    // The folder the dialog shows as chosen and new notes use; empty for
    // the default record folder.
    QString resolvedRecordFolderSelection() const;
    // Remembers the resolved folder, so that the session about to start is
    // filed where the page said.
    void storeResolvedRecordFolder();
    // A folder menu item; empty for the default record folder.
    void chooseRecordFolder(const QString& name);
    // The folder manager renamed `oldName`: the chosen folder and the
    // remembered one follow, and, unless the editor owns its draft, the raw
    // editor's baseline is read again from its record's archive state (none
    // when that cannot be read or has no content hash) off the main thread;
    // it lands later unless another record was opened or the editor took
    // its draft meanwhile.
    void folderRenamed(const QString& oldName, const QString& newName);
    // The last rename's read of the baseline; none before the first.
    const std::optional<TaskHandle>& baselineTask() const { return m_baselineTask; }
    // The folder names the menu offers, as stored in the view state.
    QStringList recordFolderNames() const;

    // ---- The dialog's choices and its start

    void setRecordingPurpose(LongSessionPromptPurpose purpose);
    void setRecordingAudioSource(LongSessionAudioSource source);
    // "zh", "en" or "mixed", stored at once.
    void setContentLanguage(const QString& raw);
    // Whether computer audio can be recorded here; false records the
    // microphone alone whatever was chosen. Unknown counts as false.
    void setSystemAudioAvailable(bool available);
    bool systemAudioAvailable() const { return m_systemAudioAvailable; }
    // The start button and Return.
    void beginConfirmedRecording();
    // The last start's task; none before the first start.
    const std::optional<TaskHandle>& startTask() const { return m_startTask; }

    // ---- Folder looks

    // The viewpoint type the dialog opens with for `folder`: the folder's
    // default, else the last one chosen, else meeting.
    static LongSessionPromptPurpose initialPurpose(const AppSettings& settings, const QString& folder);
    // The stored form of a folder choice: the normalised name, or empty
    // when normalisation refuses it.
    static QString storedFolderName(const QString& folder);

Q_SIGNALS:
    // The note just created wants the keyboard focus in its editor.
    void manualNoteCreated();
    // A start that did not get the capture running; the tour looks again.
    void startRefused();

private:
    // Runs `step` once the open record is left, unless the leave is refused.
    void leaveThen(std::function<void()> step);
    void storeRecordFolder(const QString& folder);
    void announceSettingsChange();
    void writePage(LongSessionMode mode, WorkbenchPage page);
    // The page once the note asked for is made, or its failure shown.
    void showCreatedNote(bool created, const QString& target);

    Dependencies m_dependencies;
    bool m_systemAudioAvailable = false;
    std::optional<TaskHandle> m_startTask;
    std::optional<TaskHandle> m_noteTask;
    std::optional<TaskHandle> m_baselineTask;
};

} // namespace velmora
