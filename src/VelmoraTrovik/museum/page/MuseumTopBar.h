#pragma once

#include "VelmoraTrovik/designkit/VLBinding.h"
#include "VelmoraTrovik/museum/reading/MuseumViewKit.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QToolButton;

namespace velmora {

class MuseumSearchField;
class VLDocumentToolbarButton;
class VLSpinner;

// The row of controls above the museum's network: back, the title, the
// cross-project switch, the unorganized-queue button (only while records
// wait or an extraction runs), the search field, and the filter, keyword
// library and network-actions buttons. It keeps no state: the page hands it
// a fresh `State` and it reports every action. 52 high; compact (icons and
// bare numbers) below its compact width. Main thread only.
class MuseumTopBar final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 52;

    struct State {
        bool onlyCrossProject = false;
        // Any folder, period or cross-project filter.
        bool filterActive = false;
        // The number of selected folders while a folder choice is set.
        std::optional<int> selectedFolderCount;
        // The filter button's accessible value.
        QString folderSummary;
        bool showsFilters = false;
        bool showsVocabulary = false;
        bool showsUnorganizedQueue = false;
        int unorganizedCount = 0;
        bool isExtracting = false;
        int extractCompleted = 0;
        int extractTotal = 0;
        // The active stage's text, in the page's language.
        std::optional<QString> extractStage;
        int searchFocusRequest = 0;
        bool operator==(const State&) const = default;
    };

    struct Actions {
        std::function<void()> onBack;
        std::function<void()> toggleCrossProject;
        std::function<void()> openUnorganizedQueue;
        std::function<void()> submitSearch;
        std::function<void()> toggleFilters;
        std::function<void()> toggleVocabulary;
        std::function<void()> relayout;
        std::function<void()> unpinAll;
        std::function<void()> refreshRecords;
    };

    MuseumTopBar(const MuseumViewContext& context, VLBinding<QString> search, Actions actions,
        QWidget* parent = nullptr);
    ~MuseumTopBar() override;

    void setState(const State& state);
    const State& state() const { return m_state; }
    void setContext(const MuseumViewContext& context);
    // Shows the page's search text again after the page changed it.
    void refreshSearch();

    // Compact below `threshold`, measured on the bar's width plus `allowance`
    // (the page measures its own width, 32 wider than the bar).
    void setCompactRule(int threshold, int allowance);
    bool isCompact() const { return m_compact; }

    // The pieces, for the page, the tests and the gallery.
    QToolButton* backButton() const { return m_back; }
    QLabel* titleLabel() const { return m_title; }
    VLDocumentToolbarButton* crossProjectButton() const { return m_crossProject; }
    VLDocumentToolbarButton* unorganizedButton() const { return m_unorganized; }
    VLSpinner* unorganizedSpinner() const { return m_spinner; }
    MuseumSearchField* searchField() const { return m_search; }
    VLDocumentToolbarButton* filterButton() const { return m_filter; }
    VLDocumentToolbarButton* vocabularyButton() const { return m_vocabulary; }
    QToolButton* networkMenuButton() const { return m_networkButton; }
    QMenu* networkMenu() const { return m_networkMenu; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void syncAll();
    void syncCompact();
    void rebuildMenu();
    QIcon symbol(const QString& name, int size) const;

    MuseumViewContext m_context;
    Actions m_actions;
    State m_state;
    bool m_compact = false;
    int m_threshold = 820;
    int m_allowance = 32;

    QToolButton* m_back = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_crossGlass = nullptr;
    VLDocumentToolbarButton* m_crossProject = nullptr;
    QWidget* m_unorganizedGlass = nullptr;
    VLDocumentToolbarButton* m_unorganized = nullptr;
    VLSpinner* m_spinner = nullptr;
    MuseumSearchField* m_search = nullptr;
    VLDocumentToolbarButton* m_filter = nullptr;
    VLDocumentToolbarButton* m_vocabulary = nullptr;
    QToolButton* m_networkButton = nullptr;
    QMenu* m_networkMenu = nullptr;
};

} // namespace velmora
