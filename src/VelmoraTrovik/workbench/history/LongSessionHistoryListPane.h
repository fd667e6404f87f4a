#pragma once

#include "VelmoraTrovik/designkit/VLLazyColumn.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryEnvironment.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryRules.h"

#include <QHash>
#include <QSet>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QShortcut;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;

namespace velmora {

class LongSessionHistoryCard;
class LongSessionHistoryPagingMonitor;
class VLFloatingScrollIndicator;
class VLSpinner;

// The scrolling list of past records, as the home dashboard, a record
// folder's page and the history page show it: a header with the heading,
// the tools slot and the search field; on the history page the folder tabs;
// the records-root banner and the last history error; then the loading
// skeleton, the records grouped by day (20 more per page, asked for near
// the bottom), the no-match state or the empty state. Only loaded records
// are searched. The list scrolls to a day picked in the calendar and back
// to the card the person left from. Only the rows within a view's height
// of the visible area have widgets, recycled as the list scrolls; the rest
// are placed by their measured heights, or the mean of the measured ones.
// Main thread only.
class LongSessionHistoryListPane final : public QWidget {
    Q_OBJECT

public:
    // A listed record: what its card shows of it.
    using HistoryItem = LongSessionHistoryRow;
    enum class Content { skeleton, list, noMatch, empty };

    LongSessionHistoryListPane(LongSessionHistoryEnvironment& environment, bool compact, HistoryListContext context,
        QWidget* parent = nullptr);
    ~LongSessionHistoryListPane() override;

    HistoryListContext context() const { return m_context; }
    bool isCompact() const { return m_compact; }
    // The stacked history page makes its pane compact.
    void setCompact(bool compact);

    // The header's slot for the tools of the home and folder pages (the
    // multi-select toggle, the folder insight batch button and the folder's
    // own tools), between the heading and the search field. Whatever is
    // added here is laid out in one row, right-aligned; the slot is empty
    // on the history page and stays empty until a tool is added.
    QHBoxLayout* headerToolsSlot() const { return m_toolsSlot; }

    // The parts, for the window and its checks.
    QLabel* headingTitle() const { return m_headingTitle; }
    QLabel* headingCount() const { return m_headingCount; }
    QLabel* headingHint() const { return m_headingHint; }
    // The multi-select toggle of the home and folder pages; null on the
    // history page.
    QToolButton* selectToggle() const { return m_selectToggle; }
    VelmoraIsolatedTextField* searchField() const { return m_search; }
    QToolButton* clearSearchButton() const { return m_clear; }
    QScrollArea* folderTabs() const { return m_tabsArea; }
    // The tab buttons in their order: All, the default folder (when shown),
    // then the named folders.
    QList<QToolButton*> folderTabButtons() const { return m_tabButtons; }
    QWidget* rootBanner() const { return m_rootBanner; }
    QLabel* errorLabel() const { return m_error; }
    Content content() const;
    QScrollArea* listScrollArea() const { return m_scroll; }
    QPushButton* loadMoreButton() const { return m_loadMore; }
    QLabel* emptySubtitle() const { return m_emptySubtitle; }
    QLabel* stateTitle() const { return m_stateTitle; }
    QWidget* loadingFooter() const { return m_footer; }
    LongSessionHistoryPagingMonitor* pagingMonitor() const { return m_monitor; }
    // The list's floating scroll thumb; none without a clock.
    VLFloatingScrollIndicator* scrollIndicator() const { return m_indicator; }
    // The cards and day headers that have widgets now (those near the
    // visible area and the one holding the focus), in list order.
    QList<LongSessionHistoryCard*> cards() const;
    QList<QLabel*> dayHeaders() const;
    LongSessionHistoryCard* cardFor(const QUuid& id) const;
    // The records the list holds in list order, with or without a card.
    QList<QUuid> listedIDs() const;
    // The day groups the list shows now.
    const QList<HistoryDayGroup>& dayGroups() const { return m_groups; }
    // The number the heading counts.
    int headingCountValue() const { return m_count; }

    // Asks for the next page when one is left and none loads.
    void requestNextHistoryPage();
    // Redraws from the screen, the view state and the settings.
    void refresh();
    // The same once, on the next turn of the event loop, however often
    // asked before it; a hidden list waits until it is shown.
    void scheduleRefresh();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildHeader(QVBoxLayout* layout);
    void buildTabs(QVBoxLayout* layout);
    void buildBanner(QVBoxLayout* layout);
    void buildContent(QVBoxLayout* layout);
    VelmoraIsolatedTextField::Configuration searchFieldConfiguration(AppLanguage language);
    void arrangeHeader();
    // Groups the loaded records by day, through the search.
    void regroup(AppLanguage language, const Calendar& calendar);
    void refreshHeader(AppLanguage language);
    void refreshTabs(AppLanguage language);
    void refreshStates(AppLanguage language);
    void chooseFolderTab(const std::optional<QString>& folder);
    // Takes the rows from the day groups, keeping the row at the top of
    // the view in place, and refreshes the cards that exist.
    void refreshList(AppLanguage language);
    // Gives the rows near the visible area widgets, measures them, places
    // every row and lets go of the widgets of the rows further away.
    void placeRows();
    QWidget* bindRow(int index, QWidget* spare);
    void setHeaderText(QLabel* header, int group, AppLanguage language);
    void forgetRows();
    // The row at the top of the view and how far the view is below its top.
    std::optional<std::pair<int, int>> topRow() const;
    int rowIndexFor(const QUuid& id) const;
    void updateVisibleItems();
    void performPendingHistoryScroll();
    void restoreHistoryScrollAnchor();
    void scrollToRow(int index, bool animated);
    void syncSkeletonPulse();
    int rowInset() const;

    LongSessionHistoryEnvironment& m_env;
    bool m_compact = false;
    HistoryListContext m_context;
    QList<HistoryDayGroup> m_groups;
    // What m_groups were grouped by (language, zone, locale); empty after a
    // search, whose groups hold only the matches.
    QString m_grouping;
    // The query and the grouping m_groups are for, and how the listed
    // records changed since.
    QString m_groupedQuery;
    QString m_groupedBy;
    LongSessionHistoryItemsChange m_itemsChange { std::nullopt, true };
    // The screen's list was replaced since m_groups were made: their places
    // no longer stand for the same records until the next regroup.
    bool m_groupsStale = false;
    // The records in m_groups, and the count the heading shows.
    qsizetype m_groupedItems = 0;
    // After a regroup that only added records: how many groups there were
    // and how many records the last of them held, so only the new rows are
    // added.
    std::optional<std::pair<qsizetype, qsizetype>> m_groupsGrownFrom;
    // m_groups were grouped again since the rows were last taken from them.
    bool m_regrouped = true;
    int m_count = 0;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_header = nullptr;
    QGridLayout* m_headerGrid = nullptr;
    QWidget* m_heading = nullptr;
    QLabel* m_headingTitle = nullptr;
    QLabel* m_headingCount = nullptr;
    QLabel* m_headingHint = nullptr;
    QHBoxLayout* m_toolsSlot = nullptr;
    QToolButton* m_selectToggle = nullptr;
    QWidget* m_searchBox = nullptr;
    VelmoraIsolatedTextField* m_search = nullptr;
    QLabel* m_searchIcon = nullptr;
    QToolButton* m_clear = nullptr;
    bool m_headerTwoRows = false;
    QWidget* m_divider = nullptr;
    QScrollArea* m_tabsArea = nullptr;
    QHBoxLayout* m_tabsRow = nullptr;
    QList<QToolButton*> m_tabButtons;
    QList<std::optional<QString>> m_tabFolders;
    QStringList m_tabSignature;
    QWidget* m_rootBanner = nullptr;
    QLabel* m_rootTitle = nullptr;
    QLabel* m_rootMessage = nullptr;
    QPushButton* m_rootConfirm = nullptr;
    QLabel* m_error = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_skeleton = nullptr;
    QVariantAnimation* m_pulse = nullptr;
    QWidget* m_listPage = nullptr;
    QScrollArea* m_scroll = nullptr;
    VLLazyColumn* m_column = nullptr;
    QWidget* m_footer = nullptr;
    VLSpinner* m_footerSpinner = nullptr;
    LongSessionHistoryPagingMonitor* m_monitor = nullptr;
    VLFloatingScrollIndicator* m_indicator = nullptr;
    QWidget* m_statePage = nullptr;
    QLabel* m_stateIcon = nullptr;
    QLabel* m_stateTitle = nullptr;
    QLabel* m_stateSubtitle = nullptr;
    QLabel* m_emptySubtitle = nullptr;
    QPushButton* m_loadMore = nullptr;
    VLSpinner* m_loadMoreSpinner = nullptr;
    QShortcut* m_findShortcut = nullptr;
    // The record list's rows in the column, by kind.
    enum RowKind { dayRow = 0, cardRow = 1 };
    // Where a row of the column comes from: a day's header or one of its
    // records.
    struct RowPlace {
        int group = 0;
        int item = -1; // the header when negative
        // The record's id; null for a header.
        QUuid id;
    };
    // The column's row for m_groups[group] (its header when `item` is
    // negative), and where it comes from.
    std::pair<VLLazyColumn::Row, RowPlace> rowFor(int group, int item, int spaceBefore) const;
    // The record of entry `item` of day group `group`, read from the
    // screen's list, which holds each record once.
    const HistoryItem& itemOf(int group, int item) const;
    std::vector<RowPlace> m_places;
    // What the rows were built for: the compact look and the language.
    QString m_rowLook;
    QList<QUuid> m_shownIDs;
    QStringList m_shownDays;
    std::optional<QString> m_shownFolder;
    std::optional<QString> m_lastScrollKey;
    QString m_lastQuery;
    int m_itemsRevision = -1;
    QPointer<QVariantAnimation> m_scrollAnimation;
    bool m_refreshScheduled = false;
};

} // namespace velmora
