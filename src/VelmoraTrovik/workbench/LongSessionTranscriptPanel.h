#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchPredicates.h"

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QProgressBar;
class QShortcut;
class QToolButton;
class QStackedWidget;

namespace velmora {

class LongSessionAudioDropCatcher;
class LongSessionCommands;
class LongSessionDocumentTabs;
class LongSessionFollowLatestMonitor;
class LongSessionStructureDraftPanel;
class LongSessionTextScrollView;
class LongSessionViewModel;
class LongSessionWorkbenchDrafts;
class LongSessionWorkbenchState;
class UserDefaults;
class VLSystemAppearance;
class VelmoraFormattedTextBridge;
class VLDocumentGlassCapsule;
class VelmoraEditHistoryButtons;
class VelmoraMarkdownEditorView;
class VelmoraMarkdownFormatMenu;
class VelmoraMarkdownFormatToolbar;

// The open record's transcript pane: a header with the title, the
// character count and the pane's tools over one of three bodies — the live
// view that follows the newest text with the recognition's tail while a
// session runs, the Markdown editor over the raw draft once the record may
// be edited, or a read-only view of a record that may not. Status messages,
// the raw pane's error line, the empty note's placeholder, the transcription
// activity row and the drop target of a file session waiting for its audio
// lie in or over the body. Every text is shown as plain text.
//
// It reads the workbench state and the screen state at each refresh() (the
// workbench calls it on every change of either but the metrics, which
// reach only refreshActivity()); the user's typing goes into the state's
// raw draft. Main thread only; everything in the environment outlives it.
class LongSessionTranscriptPanel final : public QWidget {
    Q_OBJECT

public:
    struct Environment {
        LongSessionWorkbenchState& state;
        const LongSessionViewModel& screen;
        LongSessionCommands& commands;
        LongSessionWorkbenchDrafts& drafts;
        VelmoraFormattedTextBridge& rawBridge;
        const UserDefaults& defaults;
        Clock& clock;
        LanguageProvider language;
        std::function<LongSessionWorkbenchInputs()> inputs {};
        // Dropped audio files; none: a drop does nothing.
        std::function<void(const QList<QUrl>&)> acceptDroppedAudioURLs {};
        std::function<bool()> reduceMotion {};
        // The AI draft's editor link: the pane's tools act on it while the
        // draft is the active document. None: the tools stay on the raw
        // draft's.
        VelmoraFormattedTextBridge* structuredBridge = nullptr;
    };

    // `structured`: the AI draft's panel, while the Draft pane is chosen.
    enum class Body { editor, readOnly, live, structured };

    explicit LongSessionTranscriptPanel(Environment environment, QWidget* parent = nullptr);
    ~LongSessionTranscriptPanel() override;

    // Shows what the state and the screen hold now.
    void refresh();
    // Shows the live view's activity row (the waiting queue and the retry
    // status) as the screen's metrics hold it now, and nothing else: the
    // metrics change several times a second while a recording runs.
    void refreshActivity();
    // The Draft / Transcript tabs that take the title's place once the
    // record has an AI draft or a clean-up, and the draft's panel shown as
    // the body on the Draft pane. Once; the pane takes both.
    void setStructureViews(LongSessionDocumentTabs* tabs, LongSessionStructureDraftPanel* draft);
    LongSessionDocumentTabs* documentTabs() const { return m_tabs; }
    LongSessionStructureDraftPanel* structureDraft() const { return m_draft; }

    // The count shown in the header: non-blank scalars of the draft while
    // the editor shows, else of the committed text and the whole tail.
    qsizetype rawCharCount();
    bool showFileOrRecordEmptyChrome() const;
    // Scrolls the live view to its end while it follows the newest text;
    // unless forced, only when the text's length changed since last time.
    void scrollRawToLatest(bool force);
    // Ctrl+F: opens the find bar in an editable pane; never closes it.
    void openFindFromShortcut();
    void toggleRawFind();
    void clearOriginalFocus();

    Body body() const { return m_body; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* countLabel() const { return m_count; }
    QToolButton* clearHighlightButton() const { return m_clearHighlight; }
    QToolButton* findToggle() const { return m_findToggle; }
    QShortcut* findShortcut() const { return m_findShortcut; }
    // The header's tools and which arrangement shows: 0 the toolbar, 1 the
    // menu with undo and redo as buttons, 2 the menu holding them, no count.
    QWidget* toolCapsule() const;
    // Lends the tool capsule to `host` (the document header's line while
    // the title bar is in the strip), where it shows the whole toolbar
    // while the pane may be edited; null takes it back into the header.
    void setToolCapsuleHost(QBoxLayout* host);
    bool lendsToolCapsule() const { return m_capsuleHost != nullptr; }
    // What lies over the body while the record has no text yet (the record
    // button, the drop zone or the staged file's card), under the drop
    // target. The pane takes it as its child.
    void setEmptyState(QWidget* emptyState);
    QWidget* emptyState() const { return m_emptyState; }
    VelmoraMarkdownFormatToolbar* formatToolbar() const { return m_formatToolbar; }
    VelmoraEditHistoryButtons* editHistory() const { return m_editHistory; }
    int headerArrangement() const { return m_headerArrangement; }
    QLabel* editError() const { return m_editError; }
    // What the record's file holds while it turns the person's words down,
    // with the ways out.
    QWidget* refusingFileVersion() const { return m_fileVersion; }
    QLabel* refusingFileTitle() const { return m_fileVersionTitle; }
    QPlainTextEdit* refusingFileText() const { return m_fileVersionText; }
    QPushButton* saveWordsAsCopyButton() const { return m_saveWordsAsCopy; }
    QPushButton* takeFileVersionButton() const { return m_takeFileVersion; }
    QWidget* statusBanner() const { return m_banner; }
    QLabel* statusBannerText() const { return m_bannerText; }
    bool statusBannerIsNotice() const { return m_bannerNotice; }
    QLabel* placeholder() const { return m_placeholder; }
    QWidget* activityRow() const { return m_activity; }
    QLabel* activityText() const { return m_activityText; }
    LongSessionAudioDropCatcher* dropTarget() const { return m_drop; }
    VelmoraMarkdownEditorView* editor() const { return m_editor; }
    // The session the editor was made for.
    const std::optional<QString>& editorDirectory() const { return m_editorDirectory; }
    LongSessionTextScrollView* readOnlyView() const { return m_readOnly; }
    LongSessionTextScrollView* liveView() const { return m_live; }
    // How many automatic scrolls of the live view happened.
    int liveScrollCount() const { return m_liveScrolls; }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHeader();
    void refreshHeader(const LongSessionWorkbenchInputs& in);
    void refreshBanner();
    void buildRefusingFileVersion();
    // Shown over the record's texts (`editorShown`: the transcript's editor
    // or the AI draft) while the state holds what the open record's file has.
    void refreshRefusingFileVersion(bool editorShown);
    void refreshEditor();
    void refreshLive();
    // Sets the activity row; true when the waiting queue or the retry status
    // changed since last time, which makes the live view follow.
    bool refreshActivityRow();
    void ensureEditor();
    void placeOverlays();

    Environment m_env;
    VLSystemAppearance* m_appearance = nullptr;
    Body m_body = Body::live;
    QWidget* m_header = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_count = nullptr;
    QToolButton* m_clearHighlight = nullptr;
    QToolButton* m_findToggle = nullptr;
    QShortcut* m_findShortcut = nullptr;
    VLDocumentGlassCapsule* m_capsule = nullptr;
    QBoxLayout* m_capsuleHost = nullptr;
    VelmoraMarkdownFormatToolbar* m_formatToolbar = nullptr;
    VelmoraMarkdownFormatMenu* m_formatMenu = nullptr;
    VelmoraMarkdownFormatMenu* m_formatMenuWithHistory = nullptr;
    VelmoraEditHistoryButtons* m_editHistory = nullptr;
    // The same tools over the AI draft's link.
    VelmoraMarkdownFormatToolbar* m_draftFormatToolbar = nullptr;
    VelmoraMarkdownFormatMenu* m_draftFormatMenu = nullptr;
    VelmoraMarkdownFormatMenu* m_draftFormatMenuWithHistory = nullptr;
    VelmoraEditHistoryButtons* m_draftEditHistory = nullptr;
    // The language the editing tools' labels were last picked in.
    std::optional<AppLanguage> m_toolsLanguage;
    LongSessionDocumentTabs* m_tabs = nullptr;
    LongSessionStructureDraftPanel* m_draft = nullptr;
    int m_headerArrangement = 0;
    QLabel* m_editError = nullptr;
    QWidget* m_fileVersion = nullptr;
    QLabel* m_fileVersionHeading = nullptr;
    QLabel* m_fileVersionTitle = nullptr;
    QPlainTextEdit* m_fileVersionText = nullptr;
    QPushButton* m_saveWordsAsCopy = nullptr;
    QPushButton* m_takeFileVersion = nullptr;
    QWidget* m_banner = nullptr;
    QLabel* m_bannerIcon = nullptr;
    QLabel* m_bannerText = nullptr;
    bool m_bannerNotice = false;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_editorPage = nullptr;
    VelmoraMarkdownEditorView* m_editor = nullptr;
    std::optional<QString> m_editorDirectory;
    LongSessionTextScrollView* m_readOnly = nullptr;
    QWidget* m_livePage = nullptr;
    LongSessionTextScrollView* m_live = nullptr;
    LongSessionFollowLatestMonitor* m_follow = nullptr;
    QWidget* m_activity = nullptr;
    QProgressBar* m_activityProgress = nullptr;
    QLabel* m_activityText = nullptr;
    QLabel* m_placeholder = nullptr;
    LongSessionAudioDropCatcher* m_drop = nullptr;
    QWidget* m_emptyState = nullptr;
    QString m_shownLive;
    std::optional<QString> m_lastRawText;
    std::optional<QString> m_lastPartial;
    bool m_lastPending = false;
    std::optional<QString> m_lastRetry;
    QList<LongSessionWorkbenchState::IntRange> m_lastHighlights;
    int m_liveScrolls = 0;
    bool m_refreshing = false;
};

} // namespace velmora
