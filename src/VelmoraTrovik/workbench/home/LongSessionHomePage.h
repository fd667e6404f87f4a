#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryRules.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeCreationCards.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace velmora {

class LongSessionCloudLibraryPromptBanner;
class RecordsSyncController;

class AppSettings;
class LongSessionCommands;
class LongSessionHomeActions;
class LongSessionViewModel;
class LongSessionWorkbenchState;

// The home page: the folder rail's frame on the left (66 wide), a hairline,
// and the content column (at most 880 wide) holding the creation cards, or,
// while a record folder is chosen on the rail, that folder's page: its icon
// and title, its cards and the well of its records with the folder settings
// button. While the idea museum is open it covers the page, which stays in
// place, invisible, disabled and hidden from assistive technology. Without
// a museum factory the home has no museum button. Main thread only.
class LongSessionHomePage final : public QWidget {
    Q_OBJECT

public:
    // What the museum page is built with.
    struct MuseumHooks {
        // Whether a live capture runs; false once the session is gone.
        std::function<bool()> isLiveCaptureActive;
        std::function<void()> onClose;
        // Opens a record the museum names, given its session folder.
        std::function<void(const QUrl& sessionDirectory)> onOpenRecord;
    };

    struct Dependencies {
        AppSettings* settings = nullptr;
        LongSessionWorkbenchState* state = nullptr;
        const LongSessionViewModel* screen = nullptr;
        const LongSessionCommands* commands = nullptr;
        LongSessionHomeActions* actions = nullptr;
        LongSessionHomeCreationCards::Dependencies cards;
        LanguageProvider language;
        std::function<QWidget*(MuseumHooks)> makeMuseum {};
        // The running recorder the record slot shows while a live capture
        // runs; the record card stays without it.
        std::function<QWidget*()> makeActiveRecorder {};
        // The records sync whose found cloud library the dashboard offers
        // to bring in; none: no offer.
        RecordsSyncController* recordsSync = nullptr;
        bool isAppStoreCapturePreview = false;
        // The list of past records the dashboard (home) and a folder's page
        // (folder) show; without it their wells stay empty.
        std::function<QWidget*(HistoryListContext)> makeHistoryList {};
        // The rail's content (home, the folders, the utility buttons) and
        // the dashboard's greeting row; without them both stay empty.
        std::function<QWidget*()> makeFolderRail {};
        std::function<QWidget*()> makeGreetingRow {};
        // The usage help entry under the dashboard's cards; none: no entry.
        std::function<QWidget*(QWidget* parent)> makeHelpEntry {};
        // Goes to the history page; none: the dashboard's list offers no
        // way there.
        std::function<void()> openHistory {};
    };

    explicit LongSessionHomePage(Dependencies dependencies, QWidget* parent = nullptr);
    ~LongSessionHomePage() override;

    // Redraws from the screen state, the view state and the settings.
    void refresh();

    QWidget* rail() const { return m_rail; }
    QWidget* homeRecordSurface() const { return m_surface; }
    LongSessionHomeCreationCards* dashboardCards() const { return m_dashboardCards; }
    // The offer above the dashboard's content; null without a records sync.
    LongSessionCloudLibraryPromptBanner* cloudLibraryPrompt() const { return m_cloudLibraryPrompt; }
    // The folder page's parts; the cards are null until a folder is chosen.
    QWidget* folderPage() const { return m_folderPage; }
    LongSessionHomeCreationCards* folderCards() const { return m_folderCards; }
    QLabel* folderIcon() const { return m_folderIcon; }
    QLabel* folderTitle() const { return m_folderTitle; }
    QToolButton* folderSettingsButton() const { return m_folderSettings; }
    QToolButton* museumButton() const { return m_museumButton; }
    // The way to the history page among the dashboard list's header tools;
    // null without a list or a way there.
    QToolButton* historyButton() const { return m_historyButton; }
    // The folder insight batch's button and panel, made once for each list
    // of records the page shows: the button among the list header's tools
    // (before the folder settings), the panel above the list; without lists,
    // both in the folder page's heading row.
    struct FolderInsightBatchViews {
        QWidget* button = nullptr;
        QWidget* panel = nullptr;
    };
    void mountFolderInsightBatch(const std::function<FolderInsightBatchViews()>& make);
    QWidget* museum() const { return m_museum; }
    // How long after a leave for the home the freed memory is given back.
    static constexpr int kReleaseFreedMemoryDelayMs = 800;
    // The dashboard's list of past records; null without a list builder.
    QWidget* dashboardHistoryList() const { return m_dashboardList; }
    QWidget* folderHistoryList() const { return m_folderList; }
    QWidget* folderRail() const { return m_railContent; }
    QWidget* greetingRow() const { return m_greeting; }
    // The title's font size after shrinking to fit, down to 0.88 of 22.
    qreal folderTitlePointSize() const { return m_titleSize; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void wireCards(LongSessionHomeCreationCards* cards);
    void showFolder(const std::optional<QString>& folder);
    void fitFolderTitle();
    void syncMuseum();
    void syncActiveRecorders();

    Dependencies m_dependencies;
    QWidget* m_rail = nullptr;
    QWidget* m_surface = nullptr;
    QWidget* m_column = nullptr;
    QWidget* m_dashboard = nullptr;
    LongSessionHomeCreationCards* m_dashboardCards = nullptr;
    LongSessionCloudLibraryPromptBanner* m_cloudLibraryPrompt = nullptr;
    QWidget* m_folderPage = nullptr;
    LongSessionHomeCreationCards* m_folderCards = nullptr;
    QLabel* m_folderIcon = nullptr;
    QLabel* m_folderTitle = nullptr;
    QToolButton* m_folderSettings = nullptr;
    QHBoxLayout* m_folderTools = nullptr;
    QToolButton* m_museumButton = nullptr;
    QToolButton* m_historyButton = nullptr;
    QPointer<QWidget> m_museum;
    QWidget* m_dashboardList = nullptr;
    QWidget* m_folderList = nullptr;
    QWidget* m_railContent = nullptr;
    QWidget* m_greeting = nullptr;
    std::optional<QString> m_shownFolder;
    QString m_fullTitle;
    qreal m_titleSize = 22;
    // Once the museum or a record was left for the home, and its widgets
    // and workers are gone, what they freed goes back to the system.
    QTimer m_releaseFreedMemory;
};

} // namespace velmora
