#pragma once

#include "VelmoraTrovik/correction/LearnedCorrectionStore.h"
#include "VelmoraTrovik/records/folders/FolderEmojiCatalog.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderArchiveOperations.h"

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/notifications/NotificationCenter.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

class AppSettings;

// The state and the operations of the record folder manager window: the
// folder list with its search and order, the page of the selected folder
// (identity, hotwords, learned corrections, deletion) or the page of a new
// folder, and the folder changes themselves.
//
// The default record folder is the empty name everywhere: in the selection,
// the document counts, the profiles and the destinations; it is never an
// entry of folderNames().
//
// Each create, rename or delete runs exactly one archive operation on a pool
// thread; only when it succeeds are the folder order, the profiles, the
// current recording folder and the learned corrections brought in step, on
// the main thread. isMutatingFolder() is true from the start of the change
// to its end, and while it is true no second create or delete starts. Saves
// of pending name and icon edits share one running save.
//
// Main thread only. The owner hears back only through the five request
// signals; changed() follows every change of the state below.
class LongSessionFolderManagerModel final : public QObject {
    Q_OBJECT

public:
    enum class KeywordSaveState { idle, saved, cleared };

    struct Dependencies {
        AppSettings& settings;
        // Where the profile store sets aside an unreadable profiles blob.
        AppFolders folders;
        LearnedCorrectionStore& corrections;
        NotificationCenter& notifications;
        LongSessionFolderArchiveOperations archive;
        AppLanguage language = AppLanguage::en;
    };

    struct Start {
        // The folder to show first; the empty name asks for the default folder.
        QString initialFolder;
        // The host's named folders, in any order.
        QStringList folderNames;
        std::map<QString, int> documentCounts;
        bool startsCreatingFolder = false;
    };

    // The notification the lexicon bridge posts after it applied a library's lexicon.
    static inline const QString kLexiconDidApplyNotification = QStringLiteral("Velmora.RecordLexiconDidApply");
    static inline const QString kNewFolderIcon = QStringLiteral("📁");

    LongSessionFolderManagerModel(Dependencies dependencies, Start start, QObject* parent = nullptr);
    ~LongSessionFolderManagerModel() override;

    AppLanguage language() const { return m_language; }
    AppSettings& settings() const { return m_settings; }

    // The folder list.
    const QStringList& folderNames() const { return m_folderNames; }
    const std::map<QString, int>& documentCounts() const { return m_documentCounts; }
    // 0 for a folder without a count.
    int documentCount(const QString& name) const;
    // The validated icon of the folder's profile.
    QString folderIcon(const QString& name) const;
    // The row label: the name, or the default folder's label.
    QString folderLabel(const QString& name) const;
    bool isDefaultFolderListed() const;
    int visibleFolderCount() const;
    const QString& folderQuery() const { return m_folderQuery; }
    void setFolderQuery(const QString& query);
    // The named folders containing the trimmed query, ignoring letter case.
    QStringList filteredFolderNames() const;
    bool isFolderReorderEnabled() const;
    // Moves `moving` to where `target` is and saves the order.
    void reorderFolder(const QString& moving, const QString& target);
    // Saves folderNames() as the folder order and asks the owner to take it.
    void persistFolderOrder();

    // Selection and pages.
    const QString& selectedFolder() const { return m_selectedFolder; }
    bool isCreatingFolder() const { return m_isCreatingFolder; }
    // Whether the row of `name` is drawn as selected.
    bool isRowSelected(const QString& name) const;
    QString contentPageTitle() const;
    void selectManagerFolder(const QString& name);
    void beginCreatingFolder();
    void cancelCreatingFolder();
    // The close button and its shortcut; nothing while a folder change runs.
    void requestClose();
    // The identity card's "Show on Home".
    void showOnHome();

    // Drafts.
    const QString& folderNameDraft() const { return m_folderNameDraft; }
    void setFolderNameDraft(const QString& text);
    const QString& folderIconDraft() const { return m_folderIconDraft; }
    const std::optional<LongSessionPromptPurpose>& defaultPromptPurposeDraft() const
    {
        return m_defaultPromptPurposeDraft;
    }
    // The summary mode row: saved at once on a folder page, a draft on the new-folder page.
    void setDefaultPromptPurpose(const std::optional<LongSessionPromptPurpose>& purpose);
    void resetFolderDrafts();

    // Folder changes. `done` gets whether the caller may go on; it runs at
    // once when there is nothing to save, else when the (shared) save ends.
    void commitPendingFolderEditsIfNeeded(std::function<void(bool)> done);
    // Return in the name field of a folder page, and its loss of focus.
    void commitFolderName();
    void createFolder();
    bool canCreateFolder() const;
    bool canDeleteFolder(const QString& name) const;
    QStringList deleteDestinationOptions(const QString& excluding) const;
    void beginDeletingFolder(const QString& name);
    // The delete area's own "Delete Folder…" button: opens it, nothing committed.
    void openDeleteControls();
    void closeDeleteControls();
    bool showsDeleteFolderControls() const { return m_showsDeleteFolderControls; }
    const QString& deleteDestination() const { return m_deleteDestination; }
    void setDeleteDestination(const QString& destination);
    bool canConfirmDelete() const;
    void deleteFolder();
    bool isMutatingFolder() const { return m_isMutatingFolder; }
    const std::optional<QString>& operationError() const { return m_operationError; }
    void clearOperationError();

    // Icon picker.
    bool showsIconPicker() const { return m_showsIconPicker; }
    void setShowsIconPicker(bool shows);
    const QString& emojiSearch() const { return m_emojiSearch; }
    void setEmojiSearch(const QString& text);
    FolderEmojiCatalog::Group emojiGroup() const { return m_emojiGroup; }
    void setEmojiGroup(FolderEmojiCatalog::Group group);
    QList<FolderEmojiCatalog::Group> emojiTabs() const;
    QStringList emojiItems() const;
    bool isEmojiQueryEmpty() const;
    void applyFolderIcon(const QString& icon);

    // Hotwords.
    const QString& keywordDraft() const { return m_keywordDraft; }
    void setKeywordDraft(const QString& text);
    KeywordSaveState keywordSaveState() const { return m_keywordSaveState; }
    int keywordTermCount() const;
    bool canClearKeywords() const;
    void setKeywordEditorFocused(bool focused);
    // Save, and the confirmed Clear.
    void saveKeywordsPressed();
    void clearKeywordsConfirmed();
    void saveKeywordDraft();
    void commitKeywordDraftIfNeeded();
    void reloadKeywordDraftFromProfile();

    // Learned corrections.
    const QList<LearnedCorrectionStore::RuleGroup>& correctionGroups() const { return m_correctionGroups; }
    QString correctionGroupStatus(const LearnedCorrectionStore::RuleGroup& group) const;
    void removeCorrection(const QString& source, const QString& replacement);
    void clearCorrectionsConfirmed();
    bool autoCorrectionEnabled() const;
    void setAutoCorrectionEnabled(bool enabled);

Q_SIGNALS:
    void changed();
    void selectFolderRequested(const QString& name);
    void archiveChanged();
    void folderRenamed(const QString& oldName, const QString& newName);
    void folderReordered(const QStringList& names);
    void closeRequested();

private:
    template <class T>
    void runArchive(std::function<Result<T>()> work, std::function<void(const Result<T>&)> finished);
    void saveFolderDetails(std::function<void(bool)> done);
    void finishCommit(bool saved);
    void storeIcon(const QString& folder, const QString& icon);
    void rewriteRecordingFolder(const QString& from, const QString& to);
    void reloadCorrectionGroups();
    void countMoved(const QString& from, const QString& to);

    AppSettings& m_settings;
    AppFolders m_appFolders;
    LearnedCorrectionStore& m_corrections;
    LongSessionFolderArchiveOperations m_archive;
    AppLanguage m_language;
    NotificationObservation m_lexiconObservation;
    NotificationObservation m_correctionsObservation;

    QStringList m_folderNames;
    std::map<QString, int> m_documentCounts;
    QString m_selectedFolder;
    QString m_folderQuery;
    bool m_isCreatingFolder = false;
    QString m_folderNameDraft;
    QString m_folderIconDraft;
    std::optional<LongSessionPromptPurpose> m_defaultPromptPurposeDraft;
    QString m_keywordDraft;
    KeywordSaveState m_keywordSaveState = KeywordSaveState::idle;
    bool m_keywordEditorFocused = false;
    QList<LearnedCorrectionStore::RuleGroup> m_correctionGroups;
    bool m_showsDeleteFolderControls = false;
    QString m_deleteDestination;
    bool m_isMutatingFolder = false;
    // The callers waiting for the save of pending edits that runs now; a
    // save runs exactly while this holds a list.
    std::optional<std::vector<std::function<void(bool)>>> m_inFlightFolderCommit;
    std::optional<QString> m_operationError;
    bool m_showsIconPicker = false;
    QString m_emojiSearch;
    FolderEmojiCatalog::Group m_emojiGroup = FolderEmojiCatalog::Group::smileys;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// What the folder manager reports to the part of the workbench that opened
// it. The window is removed on its close request before `onRequestClose`
// runs.
struct LongSessionFolderManagerCallbacks {
    std::function<void(const QString& name)> onSelectFolder;
    std::function<void()> onArchiveChanged;
    std::function<void(const QString& oldName, const QString& newName)> onFolderRenamed;
    std::function<void(const QStringList& names)> onFolderReordered;
    std::function<void()> onRequestClose;
};

} // namespace velmora
