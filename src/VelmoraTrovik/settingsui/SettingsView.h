#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "VelmoraBase/core/LocalizedMessage.h"
#include "VelmoraBase/notifications/NotificationCenter.h"
#include "VelmoraTrovik/designkit/VLBinding.h"
#include "VelmoraTrovik/hotkeys/HotkeyRecorder.h"
#include "VelmoraTrovik/llm/OllamaModelListing.h"
#include "VelmoraTrovik/records/short/ShortRecordArchiveMaintenance.h"
#include "VelmoraTrovik/settingsui/SettingsModelRemovalTarget.h"
#include "VelmoraTrovik/settingsui/SettingsSection.h"
#include "VelmoraTrovik/settingsui/SettingsViewServices.h"
#include "VelmoraTrovik/values/ModelQualitySpeedTier.h"
#include "VelmoraTrovik/values/RecordingShortcutChord.h"
#include "VelmoraTrovik/values/SettingsNavigationDestination.h"
#include "VelmoraTrovik/values/StructureProviderKind.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace velmora {

class AppSettings;
class SettingsResetSheet;
class SettingsScrollTopGuard;
class SettingsText;
class VelmoraIsolatedTextField;
namespace SettingsRecognitionChoices {
struct Readiness;
}

// The settings screen: a sidebar of the eight sections and, beside it, a
// scrolling column with the selected section's cards. Every control writes
// its setting at once through AppSettings; the view redraws its content when
// the settings announce a change.
//
// Each time the view is shown it re-arms the top guard of its column and,
// unless it renders for store screenshots, re-reads permissions and the
// login item and starts its background checks; a start-up task looks for the
// Whisper binary on a worker thread and is cancelled when the view is
// hidden. While the shortcut recorder listens the global shortcut is
// suspended. Main thread only.
//
// A rebuild that falls due while one of the column's text fields is being
// edited waits until the editing ends (the field loses the focus): the field
// is never destroyed under the user's keystrokes or an input method's
// composition. What a keystroke changes beside its own field is updated in
// place meanwhile.
class SettingsView final : public QWidget {
    Q_OBJECT

public:
    struct Metrics {
        int sidebarWidth = 0;
        int sidePadding = 0;
        bool operator==(const Metrics&) const = default;
    };
    static constexpr int kWideThreshold = 840;
    static constexpr int kColumnMaxWidth = 760;
    static Metrics metricsForWidth(int width);

    SettingsView(AppSettings& settings, SettingsViewServices services, bool isEmbedded,
        std::optional<SettingsNavigationDestination> initialDestination, bool isAppStoreCapturePreview,
        QWidget* parent = nullptr);
    ~SettingsView() override;

    SettingsSection selectedSection() const { return m_selectedSection; }
    void selectSection(SettingsSection section);
    Metrics metrics() const { return m_metrics; }

    // View state.
    bool isCapturingShortcut() const { return m_isCapturingShortcut; }
    std::optional<RecordingShortcutChord::ValidationError> shortcutCaptureError() const
    {
        return m_shortcutCaptureError;
    }
    bool whisperBinaryAvailable() const { return m_whisperBinaryAvailable; }
    bool qwenAsrReady() const { return m_qwenAsrReady; }
    SettingsPermissionStates permissions() const { return m_permissions; }
    QString structureAPIKeyDraft() const { return m_structureAPIKeyDraft; }
    QString longStructureAPIKeyDraft() const { return m_longStructureAPIKeyDraft; }
    bool structureAPIKeySaveFailed() const { return m_structureAPIKeySaveFailed; }
    void setStructureAPIKeySaveFailed(bool failed);
    bool showResetConfirm() const { return m_showResetConfirm; }
    bool resetAlsoClearAPIKey() const { return m_resetAlsoClearAPIKey; }
    // The open reset confirmation; null when none is shown.
    SettingsResetSheet* resetSheet() const;
    // ---- Contact & Privacy page (SettingsViewPrivacy.cpp) ----
    // The notice under the version row; none when no notice is due.
    std::optional<QString> updateNoticeText(AppLanguage lang) const;
    // The download page as host and path.
    QString downloadPageDisplayForm() const;
    int rawDisplayCardRevision() const { return m_rawDisplayCardRevision; }
    int settingsScrollArmCounter() const { return m_settingsScrollArmCounter; }
    // The arm token of the current column: "<section>-<counter>".
    QString scrollArmToken() const;
    bool isFooterShown() const;
    // The description of the shortcut row, shown under the recorder.
    QString shortcutDescription() const;

    // Re-reads the four permission states.
    void refreshPermissionStatus();

    // ---- Local model actions (SettingsViewModelActions.cpp) ----
    using ModelRemovalTarget = SettingsModelRemovalTarget;
    std::optional<WhisperModelTier> whisperPreparingTier() const { return m_whisperPreparingTier; }
    std::optional<QUuid> whisperDownloadID() const { return m_whisperDownloadID; }
    std::optional<QString> modelActionError() const { return worded(m_modelActionError); }
    QString customOllamaModel() const { return m_customOllamaModel; }
    void setCustomOllamaModel(const QString& name);

    // Prepares a Whisper tier: the managed runtime when needed, then the model.
    void startModelDownload(WhisperModelTier tier);
    void cancelWhisperPreparation();
    void startQwenModelDownload(QwenAsrModelVariant variant);
    // Asks for confirmation, then removes the model.
    void requestModelRemoval(ModelRemovalTarget target);
    void uninstallModel(ModelRemovalTarget target);
    void startOllamaModelPull(const QString& name);
    // Clears a local structure model selection the catalog confirms missing.
    void reassignOllamaSelectionsIfNeeded(const std::optional<QString>& removed);

    // ---- Text cleanup page (SettingsViewStructure*.cpp) ----
    // Which scope's cloud privacy confirmation is asked for.
    enum class CloudPrivacyConfirmTarget { shortRecording, longRecording };
    std::optional<CloudPrivacyConfirmTarget> pendingCloudPrivacyConfirm() const
    {
        return m_pendingCloudPrivacyConfirm;
    }
    // Asks for the confirmation of a scope: the view presents its alert.
    void requestCloudPrivacyConfirm(CloudPrivacyConfirmTarget target);
    // Stores the acknowledgement of the scope's current host and, when
    // there is one, selects the online provider of the scope.
    void acknowledgeCloudPrivacy(CloudPrivacyConfirmTarget target);
    bool structureAdvancedExpanded() const { return m_structureAdvancedExpanded; }
    void setStructureAdvancedExpanded(bool expanded);
    bool longStructureAPIKeySaveFailed() const { return m_longStructureAPIKeySaveFailed; }
    // Whether "Paste AI structured" may be chosen: the online provider, or
    // a local model the catalog lists as installed.
    bool canSelectPasteStructured() const;
    // The bindings between the page's pickers and the settings.
    VLBinding<QString> postActionBinding();
    // Commits the short-dictation key draft first, then applies the choice.
    VLBinding<QString> structureProviderBinding();
    VLBinding<QString> longSessionStructureProviderBinding();
    // The key fields edit the drafts; a commit stores a changed draft in
    // the keyring on a worker thread and resumes on the main thread.
    void setStructureAPIKeyDraft(const QString& draft);
    void setLongStructureAPIKeyDraft(const QString& draft);
    QCoro::Task<> commitStructureAPIKeyDraftIfNeeded();
    QCoro::Task<> commitLongStructureAPIKeyDraftIfNeeded();
    // Keyring work, draft loads, commits and provider changes waiting for
    // them, still running (for tests).
    int runningStructureKeyWork() const { return m_runningStructureKeyWork; }
    // Puts the default back when the stored local URL is no usable
    // loopback URL (Return in its field).
    void sanitizeStructureLocalHTTPBaseURLIfNeeded();
    // The supported local models, in product-list order.
    static const QStringList& supportedStructureOllamaModels();
    static QString structureOllamaDisplayTitle(const QString& name, AppLanguage lang);
    // The group of other installed models: a chosen custom model the
    // daemon's list cannot confirm is kept in front of the installed ones.
    static QStringList visibleOtherOllamaModels(const QStringList& otherInstalled,
        const QString& selectedModel, const QStringList& productCatalog,
        OllamaModelAvailability selectedAvailability);

    // ---- History page (SettingsViewHistory.cpp) ----
    using ShortRecordCatalog = ShortRecordArchiveMaintenance::CatalogSummary;
    // The last summary of the archive: none until loaded, while archiving is
    // off and after a failed load.
    const std::optional<ShortRecordCatalog>& shortRecordCatalog() const { return m_shortRecordCatalog; }
    // The line between the Storage and Actions cards.
    std::optional<QString> shortRecordHistoryNotice() const { return worded(m_shortRecordHistoryNotice); }
    // The clear confirmation is open.
    bool pendingShortRecordHistoryClear() const { return m_pendingShortRecordHistoryClear; }
    bool isRelocatingShortRecordHistory() const { return m_isRelocatingShortRecordHistory; }
    // The page's archive work (loads, moves, clears and the clear
    // confirmation) not yet applied to the page.
    const TaskKeeper& shortRecordHistoryWork() const { return m_shortRecordHistoryWork; }
    // The records root short records go to now, "…" when it cannot be resolved.
    QString shortRecordHistoryRootPath() const;
    // Reconciles the day files and loads the summary on the archive's queue;
    // with archiving off it only forgets the summary.
    void refreshShortRecordHistoryCatalog();
    // Asks for a folder (without blocking) and moves the archive there.
    void chooseShortRecordHistoryRoot();
    // Moves the archive to `destination` on the archive's queue and, once it
    // moved, remembers the new root (nothing when it is the default folder).
    void relocateShortRecordHistoryRoot(const QString& destination);
    // Moves the whole archive to the Trash on the archive's queue.
    void clearShortRecordHistory();
    // Presents the clear confirmation; its destructive button clears.
    void requestShortRecordHistoryClear();

    // The parts of the screen, for tests and the gallery.
    QWidget* sidebar() const { return m_sidebar; }
    QScrollArea* contentScrollArea() const { return m_scrollArea; }
    QWidget* column() const { return m_column; }
    SettingsScrollTopGuard* scrollGuard() const { return m_scrollGuard; }
    HotkeyRecorder* shortcutRecorder() const { return m_recorder; }
    // Builds the content now instead of on the next turn of the event loop.
    void rebuildNow();

Q_SIGNALS:
    // The footer's reset button asks for the reset confirmation.
    void resetConfirmRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The notes below are kept as messages and worded when the page is
    // built, so a language switch rewords what already shows.
    std::optional<QString> worded(const std::optional<LocalizedMessage>& message) const;

    void appear();
    void disappear();
    void refreshLoginItem();
    void startStartupTask();
    void setCapturingShortcut(bool capturing);
    void scheduleRebuild();
    void rebuildSidebar();
    void rebuildColumn(bool newScrollArea);
    void applyMetrics();
    QWidget* buildSectionContent();
    QWidget* buildFooter();

    QWidget* languageCard();
    QWidget* startupCard();
    QWidget* recordingCard();
    QWidget* appearanceCard();
    QWidget* rawDisplayCard();
    QWidget* shortcutRecorderControl();
    // The recognition, quality and permissions pages, each in its own file.
    QWidget* recognitionCard();
    QWidget* qualityCard();
    QWidget* permissionsCard();
    // ---- Contact & Privacy page (SettingsViewPrivacy.cpp) ----
    QWidget* contactCard(AppLanguage lang);
    QWidget* versionAndUpdateBlock(AppLanguage lang);
    QWidget* updateControl(AppLanguage lang);
    QWidget* privacyCard(AppLanguage lang);
    // Redraws the page when the update controller publishes a change.
    void observeUpdates();
    // Presents the reset confirmation window-modal; its buttons close it.
    void presentResetSheet();
    // Puts every setting back to its default and reloads the key drafts;
    // after the key saves already issued, so that none of them writes a key
    // back once the reset has cleared it.
    void performReset(bool clearAPIKey);
    void applyReset(bool clearAPIKey);
    // The inventory disclosure is open; closed whenever the page is shown.
    bool m_residualsExpanded = false;
    QPointer<SettingsResetSheet> m_resetSheet;

    // ---- Permissions page (SettingsViewPermissions.cpp) ----
    // The red banner over the card when dictation cannot work; null when none.
    QWidget* permissionNotice();
    QWidget* permissionWarningBanner(const QString& title, const QString& description, QWidget* link);
    // What a permission is on Linux and how to turn it on; none for the
    // one that does not exist here.
    static std::optional<QString> permissionOnLinux(SettingsPermission permission, AppLanguage l);
    QWidget* permissionRowControl(
        SettingsPermission permission, bool granted, bool required, const QString& rowLabel);
    QWidget* speechRecognitionSectionLink();
    // ---- History page (SettingsViewHistory.cpp) ----
    friend class SettingsViewHistoryTasks;
    QWidget* recordsSyncCard();
    QWidget* shortRecordHistoryCard();
    QWidget* shortRecordHistoryStorageCard(AppLanguage lang);
    QWidget* shortRecordHistoryActionsCard(AppLanguage lang);
    // Reacts to the archive switch turning on or off, whoever turned it.
    void shortRecordArchiveSwitchMayHaveChanged();
    std::optional<ShortRecordCatalog> m_shortRecordCatalog;
    std::optional<LocalizedMessage> m_shortRecordHistoryNotice;
    bool m_pendingShortRecordHistoryClear = false;
    bool m_isRelocatingShortRecordHistory = false;
    bool m_lastShortRecordArchiveEnabled = true;
    TaskKeeper m_shortRecordHistoryWork;
    // ---- Local model actions (SettingsViewModelActions.cpp) ----
    friend class SettingsViewModelActions;
    // ---- Text cleanup page: frame, cards and keys (SettingsViewStructure.cpp) ----
    friend class SettingsViewStructureTasks;
    enum class CloudPrivacyScope { shortRecording, longRecording };
    QWidget* structureCard();
    QWidget* structureShortProviderAndModels(
        AppLanguage lang, StructureProviderKind provider, const QString& providerRowLabel);
    QWidget* structureScopeCard(
        const QString& title, const QString& systemImage, QWidget* content, AppLanguage lang);
    // The notice of a scope whose online provider is not confirmed for its
    // host; null when it is.
    QWidget* cloudPrivacyConfirmation(CloudPrivacyScope scope, AppLanguage lang);
    // Applies a provider choice of a scope: local at once, online at once
    // when its host is acknowledged or it has none, else after confirmation.
    void applyProviderChoice(bool longScope, const QString& value);
    // Presents the alert of the pending confirmation, once per request.
    void presentPendingCloudPrivacyConfirm();
    // Reads the stored keys of the scopes asked for on a worker into the
    // drafts (short: 0, long: 1).
    void loadStructureAPIKeyDrafts(bool shortKey, bool longKey);
    // Reads the key of each scope whose API key field the page shows, once
    // per showing of the view: nothing else asks the keyring.
    void loadShownStructureAPIKeyDrafts();
    // The line under a scope's empty key field: no key saved, or the
    // keyring has not answered or refused; none while nothing is known yet.
    struct KeyReadNotice {
        QString text;
        bool noKeySaved = false; // the keyring answered: there is none
    };
    std::optional<KeyReadNotice> structureAPIKeyReadNotice(bool longScope, AppLanguage lang) const;
    // Commits both drafts without waiting (the view goes away or hides).
    void commitStructureAPIKeyDraftsInBackground();
    // A settings text field of the column: `width` wide, named `name`; its
    // editing holds back the column's rebuilds.
    VelmoraIsolatedTextField* settingsTextField(const QString& name, int width, const QString& placeholder,
        VLBinding<QString> text, bool isSecure, bool rejectRejectedEditsImmediately,
        std::function<void()> onSubmit);
    // A rebuild held back while a field was edited runs now.
    void textFieldEditingEnded();
    bool isEditingColumnTextField() const;
    // ---- Text cleanup page: connection and advanced fields (SettingsViewStructureFields.cpp) ----
    QWidget* structureCloudFields(AppLanguage lang);
    QWidget* structureCloudConnectionFields(AppLanguage lang);
    QWidget* longSessionStructureFields(AppLanguage lang, bool omitTitle);
    QWidget* longSessionStructureCloudConnectionFields(AppLanguage lang);
    QWidget* cloudModelPicker(VLBinding<QString> selection, const QString& name);
    QWidget* structureAdvancedFields(AppLanguage lang);
    // The Service URL and API key rows of a scope, with its save-failed line.
    QWidget* cloudConnectionFields(bool longScope, AppLanguage lang);
    // Stores a Service URL as typed, unless it carries user information.
    VLBinding<QString> cloudBaseURLBinding(bool longScope);
    // The hint's colour follows the local URL being typed, keystroke by
    // keystroke, else the stored one.
    void updateLoopbackHintInk();
    QPointer<SettingsText> m_loopbackHint;
    // What the local URL field holds while it is being edited: typing is
    // free, and only a usable loopback address is stored.
    std::optional<QString> m_localURLEdit;
    // ---- Text cleanup page: local model catalog (SettingsViewStructureCatalog.cpp) ----
    QWidget* structureOllamaModelCatalog(
        VLBinding<QString> selection, const QString& scopeName, AppLanguage lang);
    QWidget* ollamaStructureModelRow(
        const QString& name, const VLBinding<QString>& selection, bool product, AppLanguage lang);
    // Starts a refresh of the catalog for the local URL, then the selection repair.
    void refreshStructureOllamaCatalog();

    AppSettings& m_settings;
    SettingsViewServices m_services;
    const bool m_isEmbedded;
    const bool m_isAppStoreCapturePreview;

    SettingsSection m_selectedSection;
    bool m_isCapturingShortcut = false;
    std::optional<RecordingShortcutChord::ValidationError> m_shortcutCaptureError;
    bool m_whisperBinaryAvailable = false;
    bool m_qwenAsrReady = false;
    SettingsPermissionStates m_permissions;
    QString m_structureAPIKeyDraft;
    QString m_longStructureAPIKeyDraft;
    bool m_structureAPIKeySaveFailed = false;
    bool m_showResetConfirm = false;
    bool m_resetAlsoClearAPIKey = false;
    int m_rawDisplayCardRevision = 0;
    int m_settingsScrollArmCounter = 0;
    bool m_ollamaCatalogRequested = false;
    std::optional<WhisperModelTier> m_whisperPreparingTier;
    std::optional<QUuid> m_whisperDownloadID;
    std::optional<LocalizedMessage> m_modelActionError;
    QString m_customOllamaModel;
    bool m_isShown = false;
    bool m_rebuildPending = false;
    std::optional<TaskHandle> m_startupTask;
    std::optional<AppLanguage> m_lastLanguage;

    Metrics m_metrics;
    QHBoxLayout* m_rootLayout = nullptr;
    QWidget* m_sidebar = nullptr;
    QVBoxLayout* m_sidebarLayout = nullptr;
    QWidget* m_columnHost = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    QWidget* m_column = nullptr;
    SettingsScrollTopGuard* m_scrollGuard = nullptr;
    QPointer<HotkeyRecorder> m_recorder;
    NotificationObservation m_rawThemeObservation;
    NotificationObservation m_permissionsObservation;

    // ---- Recognition page (SettingsViewRecognition.cpp) ----
    // Rebuilds the page when a model manager's state changes what it shows;
    // a moving download only moves its progress in place.
    void observeRecognitionModels();
    void recognitionModelsPublished();
    // The manager state the page shows, progress fractions left out.
    QString recognitionModelsShape() const;
    SettingsRecognitionChoices::Readiness recognitionReadiness() const;
    bool isQwenRecognitionInstalled(QwenAsrModelVariant variant) const;
    bool isWhisperTierReady(WhisperModelTier tier) const;
    void chooseRecognition(bool longScope, const QString& tag);
    QWidget* recognitionSelectionSection(AppLanguage language);
    QWidget* localModelsSection(AppLanguage language);
    QWidget* qwenModelRow(QwenAsrModelVariant variant, AppLanguage language);
    QWidget* whisperModelRow(WhisperModelTier tier, AppLanguage language);
    // The start-up check of the Whisper binary has answered.
    bool m_whisperBinaryChecked = false;
    QString m_recognitionModelsShape;
    // ---- Quality page (SettingsViewQuality.cpp) ----
    // What keeps a preset from taking full effect here, if anything.
    std::optional<QString> qualityTierRecognitionWarning(
        const ModelQualitySpeedTier::Profile& profile, AppLanguage lang) const;
    std::optional<QString> qualityTierProcessingWarning(
        const ModelQualitySpeedTier::Profile& profile, AppLanguage lang) const;
    QWidget* qualityTierRow(const ModelQualitySpeedTier::Profile& profile, AppLanguage lang);
    void applyQualityTier(ModelQualitySpeedTier::Profile::ID id);
    // The confirmation of the last applied preset, in the language it was built in.
    std::optional<LocalizedMessage> m_qualityTierAppliedNote;
    // ---- Text cleanup page ----
    std::optional<CloudPrivacyConfirmTarget> m_pendingCloudPrivacyConfirm;
    bool m_cloudPrivacyAlertShown = false;
    bool m_structureAdvancedExpanded = false;
    bool m_longStructureAPIKeySaveFailed = false;
    // A draft the user has edited since it was loaded is not overwritten
    // by a load that answers late.
    bool m_structureAPIKeyDraftEdited = false;
    bool m_longStructureAPIKeyDraftEdited = false;
    // Whether each scope's draft holds what the keyring gave in this
    // showing; a read still waiting past a moment is said on the card.
    enum class KeyDraftLoad { notLoaded, loading, loaded };
    KeyDraftLoad m_keyDraftLoad[2] = { KeyDraftLoad::notLoaded, KeyDraftLoad::notLoaded };
    bool m_keyDraftLoadSlow[2] = { false, false };
    // Commits of each scope not yet answered: the view stores the draft
    // itself when it goes before them.
    int m_keyCommitsRunning[2] = { 0, 0 };
    int m_runningStructureKeyWork = 0;
    // The keyring work of this view on its workers: one at a time, and a
    // commit that began before one already written is dropped.
    //
    // The work uses the settings the view was given, which may go soon
    // after the view. When the view goes it ends the work's waits for the
    // keyring (`gone`) and lets the workers leave what they hold, which they
    // do at once; a job not yet started then touches nothing. The keyring
    // calls themselves finish on their own.
    struct StructureKeyWork {
        std::mutex mutex;
        quint64 written[2] = { 0, 0 };
        quint64 issued[2] = { 0, 0 }; // main thread only
        CancellationToken gone;
        std::mutex countMutex;
        std::condition_variable idle;
        int pending = 0;
        int running = 0;
        // Counts a job from its start on the main thread to its end on the worker.
        void begin();
        // On the worker, first: false (and the job counted out) once the view went.
        bool enter();
        // On the worker, last, after enter() said true.
        void end();
        // The view goes: the jobs stop waiting for the keyring and leave.
        void abandon();
        // Some job has begun and not yet ended.
        bool isBusy();
    };
    std::shared_ptr<StructureKeyWork> m_structureKeyWork = std::make_shared<StructureKeyWork>();
    // A rebuild fell due while a text field was being edited.
    bool m_rebuildHeldForEditing = false;
    // The catalog blocks of the last build, to refresh when one comes into view.
    int m_structureCatalogBlocks = 0;
};

} // namespace velmora
