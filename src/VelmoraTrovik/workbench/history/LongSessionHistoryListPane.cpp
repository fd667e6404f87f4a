/*
 * Builds and keeps current the pane that lists history records by day, with a heading, a search
 * field, optional folder tabs, an error line and a banner for an unavailable records folder. The
 * build methods run once from the constructor and make the widgets, while the refresh methods fill
 * in texts, colours and visibility from the shared workbench state, the screen model and the
 * settings. User input is written to that state or passed on as a command, and the resulting
 * change signal leads through scheduleRefresh() to one queued refresh(). Records are regrouped
 * before the header, tabs and list are redrawn, since the heading's count comes from the groups. A
 * hidden pane skips queued refreshes and catches up in showEvent().
 */
#include "VelmoraTrovik/workbench/history/LongSessionHistoryListPane.h"

#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryBrowsingState.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryCard.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionFolderLabels.h"
#include "VelmoraTrovik/workbench/kit/LongSessionScrollMonitors.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Plain text is forced because labels show error messages and other outside strings: with Qt's
// default automatic format, a text that looks like markup would be rendered as rich text. The
// parent owns the label.
QLabel* plainLabel(QWidget* parent, const QString& name = {})
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// Sets the colour on three palette roles so that one call serves labels (WindowText), buttons
// (ButtonText) and text fields (Text). The opacity multiplies the colour's own alpha: 0.8 with an
// opacity of 0.5 gives 0.4. The colour is resolved once, at the call, so the refresh methods call
// this again to follow a change of appearance.
void ink(QWidget* widget, const VLColor& color, qreal opacity = 1)
{
    QPalette palette = widget->palette();
    QColor c = color.resolve(widget);
    c.setAlphaF(c.alphaF() * opacity);
    palette.setColor(QPalette::WindowText, c);
    palette.setColor(QPalette::ButtonText, c);
    palette.setColor(QPalette::Text, c);
    widget->setPalette(palette);
}

// A rounded box painted in a fill and an inset border.
class RoundedBox final : public QWidget {
public:
    // The paint function is kept for the life of the box and runs at each repaint, so whatever it
    // captures by reference or pointer has to live as long as the box.
    RoundedBox(std::function<void(QPainter&, const QRectF&, QWidget*)> paint, QWidget* parent)
        : QWidget(parent), m_paint(std::move(paint))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The box passes itself along so that colours can be resolved against it at paint time,
        // not when the box was built.
        m_paint(painter, QRectF(rect()), this);
    }

private:
    std::function<void(QPainter&, const QRectF&, QWidget*)> m_paint;
};

// Scales the existing alpha instead of replacing it, so a colour that is already translucent
// becomes fainter still.
QColor alpha(QColor color, qreal opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

} // namespace

// The order matters: m_layout has to exist before the build methods add to it, and the widgets
// have to exist before setCompact() and refresh() touch them. The vertical order on screen is the
// order of the build calls: header, then tabs or divider, then banner and content.
LongSessionHistoryListPane::LongSessionHistoryListPane(
    LongSessionHistoryEnvironment& environment, bool compact, HistoryListContext context, QWidget* parent)
    : QWidget(parent), m_env(environment), m_compact(compact), m_context(context)
{
    setObjectName(QStringLiteral("history.listPane"));
    m_layout = new QVBoxLayout(this);
    m_layout->setAlignment(Qt::AlignTop);
    buildHeader(m_layout);
    // Folder tabs belong to the history context alone; the others get a thin divider instead.
    // refresh() and chooseFolderTab() therefore test m_tabsArea before they work on the tabs.
    if (m_context == HistoryListContext::history) {
        buildTabs(m_layout);
    } else {
        m_divider = new RoundedBox(
            [](QPainter& painter, const QRectF& rect, QWidget* widget) {
                painter.fillRect(rect, alpha(VLColor::vlNotebookEdge().resolve(widget), 0.45));
            },
            this);
        m_divider->setFixedHeight(1);
        m_layout->addWidget(m_divider);
    }
    buildBanner(m_layout);
    buildContent(m_layout);
    m_findShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    // Window scope lets the shortcut work while the focus is on another widget of the same window,
    // not just inside this pane.
    m_findShortcut->setContext(Qt::WindowShortcut);
    // Ctrl+F does nothing while a blocking overlay is presented.
    connect(m_findShortcut, &QShortcut::activated, this, [this] {
        if (m_env.isBlockingOverlayPresented && m_env.isBlockingOverlayPresented())
            return;
        // The shortcut raises the shared flag and does not touch the field itself. The field takes
        // the focus through its isFocused binding.
        m_env.state.update([](LongSessionWorkbenchState::Fields& f) { f.historySearchFocused = true; });
    });
    connect(&m_env.state, &LongSessionWorkbenchState::changed, this, &LongSessionHistoryListPane::scheduleRefresh);
    connect(&m_env.screen.history(), &LongSessionHistoryScreen::historyItemsChanged, this,
        [this](const LongSessionHistoryItemsChange& change) {
            // The change is merely recorded here, and refresh() consumes it later. Several changes
            // may arrive before that refresh, so they are merged instead of overwriting one
            // another.
            m_itemsChange.merge(change);
            // Once set, the flag stays until regroup() clears it. A replacement followed by an
            // appended page thus still leads to a full regrouping, and the page is not added to
            // groups of the old list. The column is held for the same span.
            m_groupsStale = m_groupsStale || change.replaced;
            m_column->setHeld(m_groupsStale);
        });
    for (const auto signal : { &LongSessionViewModel::historyChanged, &LongSessionViewModel::statusChanged,
             &LongSessionViewModel::insightsChanged, &LongSessionViewModel::fileProgressChanged })
        connect(&m_env.screen, signal, this, &LongSessionHistoryListPane::scheduleRefresh);
    connect(&m_env.settings, &AppSettings::settingsChanged, this, &LongSessionHistoryListPane::scheduleRefresh);
    // The refresh is queued, so it reads the settings after the code that emitted this signal has
    // had the chance to finish its change.
    connect(&m_env.settings, &AppSettings::objectWillChange, this, &LongSessionHistoryListPane::scheduleRefresh);
    // m_compact already has this value, so the call sets the margins and spacing and arranges the
    // header without rebuilding any cards. The refresh below then fills the widgets for the first
    // time.
    setCompact(compact);
    refresh();
}

LongSessionHistoryListPane::~LongSessionHistoryListPane() = default;

void LongSessionHistoryListPane::setCompact(bool compact)
{
    const bool changed = compact != m_compact;
    m_compact = compact;
    // Only the history context pads the whole pane, by 10 when compact and 12 otherwise. In the
    // other contexts the padding is 0 and rowInset() indents the single rows instead, which lets
    // the divider run the full width.
    const int padding = m_context == HistoryListContext::history ? (compact ? 10 : 12) : 0;
    m_layout->setContentsMargins(padding, padding, padding, padding);
    m_layout->setSpacing(compact ? 8 : 10);
    if (changed) {
        // The cards take the compact insets: they are built again.
        forgetRows();
        refresh();
    }
    // Margins and compactness both enter the width calculation, so the choice between one and two
    // header rows is made again.
    arrangeHeader();
}

// The counterpart of the padding in setCompact(): a context has either the pane's padding or this
// inset of 12, never both.
int LongSessionHistoryListPane::rowInset() const
{
    return m_context == HistoryListContext::history ? 0 : 12;
}

void LongSessionHistoryListPane::buildHeader(QVBoxLayout* layout)
{
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("history.header"));
    m_headerGrid = new QGridLayout(m_header);
    m_headerGrid->setContentsMargins(rowInset(), 0, rowInset(), 0);
    m_heading = new QWidget(m_header);
    auto* headingLayout = new QVBoxLayout(m_heading);
    headingLayout->setContentsMargins(0, 0, 0, 0);
    headingLayout->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(7);
    m_headingTitle = plainLabel(m_heading, QStringLiteral("history.heading.title"));
    titleRow->addWidget(m_headingTitle, 0, Qt::AlignBaseline);
    m_headingCount = plainLabel(m_heading, QStringLiteral("history.heading.count"));
    titleRow->addWidget(m_headingCount, 0, Qt::AlignBaseline);
    titleRow->addStretch(1);
    headingLayout->addLayout(titleRow);
    m_headingHint = plainLabel(m_heading, QStringLiteral("history.heading.hint"));
    headingLayout->addWidget(m_headingHint);
    const bool history = m_context == HistoryListContext::history;
    m_headingCount->setVisible(history);
    m_headingHint->setVisible(history);
    // This layout has no place in the header yet; arrangeHeader() puts it into the grid. In the
    // history context it stays without tools and adds no width.
    m_toolsSlot = new QHBoxLayout;
    m_toolsSlot->setContentsMargins(0, 0, 0, 0);
    m_toolsSlot->setSpacing(8);
    if (!history) {
        // Select mode: a press flips it and always empties the selection.
        m_selectToggle = new QToolButton(m_header);
        m_selectToggle->setObjectName(QStringLiteral("history.selectToggle"));
        m_selectToggle->setAutoRaise(true);
        m_selectToggle->setFixedSize(30, 28);
        m_selectToggle->setIconSize(QSize(13, 13));
        // The button's look is not changed here. The state change schedules a refresh, and
        // refreshHeader() then picks the icon and tooltip for the new mode.
        connect(m_selectToggle, &QToolButton::clicked, this, [this] {
            m_env.state.update([](LongSessionWorkbenchState::Fields& f) {
                f.isHistorySelecting = !f.isHistorySelecting;
                f.selectedHistoryIDs.clear();
            });
        });
        m_toolsSlot->addWidget(m_selectToggle);
    }

    m_searchBox = new RoundedBox(
        [this](QPainter& painter, const QRectF& rect, QWidget* widget) {
            // The focus flag is read at paint time, so a change of focus shows only after a
            // repaint, which refreshHeader() requests.
            const bool focused = m_env.state.fields().historySearchFocused;
            painter.setBrush(VLColor::vlNotebookSearch().resolve(widget));
            const qreal width = focused ? 1.5 : 0.5;
            const QColor border = focused ? alpha(VLColor::vlPrimary().resolve(widget), 0.65)
                                          : alpha(VLColor::vlTextPrimary().resolve(widget), 0.045);
            painter.setPen(QPen(border, width));
            // A pen is drawn centred on its path. Moving the path in by half the pen's width, 0.75
            // for the focused 1.5, keeps the whole stroke inside the box so that its outer half is
            // not clipped.
            painter.drawRoundedRect(rect.adjusted(width / 2, width / 2, -width / 2, -width / 2), 8, 8);
        },
        m_header);
    m_searchBox->setObjectName(QStringLiteral("history.search"));
    m_searchBox->setFixedHeight(30);
    auto* searchRow = new QHBoxLayout(m_searchBox);
    searchRow->setContentsMargins(9, 0, 5, 0);
    searchRow->setSpacing(7);
    m_searchIcon = new QLabel(m_searchBox);
    searchRow->addWidget(m_searchIcon);
    m_search = new VelmoraIsolatedTextField(
        searchFieldConfiguration(m_env.interfaceLanguage()), m_env.language, m_searchBox);
    m_search->setObjectName(QStringLiteral("history.search.field"));
    searchRow->addWidget(m_search, 1);
    m_clear = new QToolButton(m_searchBox);
    m_clear->setObjectName(QStringLiteral("history.search.clear"));
    m_clear->setAutoRaise(true);
    m_clear->setFixedSize(20, 20);
    m_clear->setIconSize(QSize(13, 13));
    connect(m_clear, &QToolButton::clicked, this, [this] {
        // The field and the stored query are emptied together, and the focus flag is raised so
        // that typing can go on at once after the click took the focus away.
        m_search->clear();
        m_env.state.update([](LongSessionWorkbenchState::Fields& f) {
            f.historySearchQuery.clear();
            f.historySearchFocused = true;
        });
    });
    searchRow->addWidget(m_clear);
    layout->addWidget(m_header);
    arrangeHeader();
}

// Describes the search field for one language. refreshHeader() applies a new configuration at each
// refresh, so the bindings hold no copies of their own: they read the query and the focus from the
// shared state whenever they are asked.
VelmoraIsolatedTextField::Configuration LongSessionHistoryListPane::searchFieldConfiguration(AppLanguage language)
{
    const QString word = LongSessionHistoryTexts::search(language);
    VelmoraIsolatedTextField::Configuration field;
    field.style = VelmoraIsolatedTextField::Style::plain;
    field.fontSize = 14;
    field.placeholder = word;
    field.accessibilityLabelText = word;
    field.text = VLBinding<QString> { [this] { return m_env.state.fields().historySearchQuery; },
        [this](const QString& text) {
            m_env.state.update([&](LongSessionWorkbenchState::Fields& f) { f.historySearchQuery = text; });
        } };
    // Every list shares the one focus flag: only a shown list's field
    // follows it and writes it.
    field.isFocused = VLBinding<bool> { [this] { return isVisible() && m_env.state.fields().historySearchFocused; },
        [this](const bool& focused) {
            // Writing a value that is already stored would announce a change, schedule a refresh
            // and configure the field again for nothing, so equal values stop here.
            if (!isVisible() || m_env.state.fields().historySearchFocused == focused)
                return;
            m_env.state.update([&](LongSessionWorkbenchState::Fields& f) { f.historySearchFocused = focused; });
        } };
    // Escape empties the query and keeps the focus; on an empty query it
    // gives the focus up.
    field.onCancel = [this] {
        if (!m_env.state.fields().historySearchQuery.isEmpty()) {
            // The field keeps its own text while it has the focus.
            m_search->clear();
            m_env.state.update([](LongSessionWorkbenchState::Fields& f) { f.historySearchQuery.clear(); });
        } else
            m_env.state.update([](LongSessionWorkbenchState::Fields& f) { f.historySearchFocused = false; });
    };
    return field;
}

// Decides whether the search box fits beside the heading or needs a row of its own. For example,
// in a context with an inset of 12 and a pane 400 wide, 376 is available. A heading of 120, one
// tool of 30 with its spacing of 8 and a search box of 210 want 120 + 8 + 38 + 10 + 210 = 386, so
// the box moves to the second row.
void LongSessionHistoryListPane::arrangeHeader()
{
    if (!m_headerGrid)
        return;
    const int searchWidth = m_compact ? 180 : 210;
    int toolsWidth = 0;
    for (int i = 0; i < m_toolsSlot->count(); ++i) {
        // isHidden() is asked rather than isVisible() because isVisible() is also false while the
        // pane itself is not on screen. The tools would then be left out of the sum when the
        // header is arranged before the first show.
        if (QWidget* tool = m_toolsSlot->itemAt(i)->widget(); tool && !tool->isHidden())
            toolsWidth += tool->sizeHint().width() + m_toolsSlot->spacing();
    }
    const int available = width() - m_layout->contentsMargins().left() - m_layout->contentsMargins().right()
        - 2 * rowInset();
    const int wanted = m_heading->sizeHint().width() + 8 + toolsWidth + 10 + searchWidth;
    // Without a width there is nothing to compare, and the header starts in one row.
    const bool twoRows = width() > 0 && wanted > available;
    // This runs on every resize and refresh, so an unchanged arrangement is left alone. The count
    // test lets the first call through: the grid is still empty then, even if the flag already
    // matches.
    if (twoRows == m_headerTwoRows && m_headerGrid->count() > 0)
        return;
    m_headerTwoRows = twoRows;
    // The three pieces are taken out before they are placed again, so none sits in two cells.
    // Removing them from the grid does not delete them, and on the first call, with nothing in the
    // grid, these lines have no effect.
    m_headerGrid->removeWidget(m_heading);
    m_headerGrid->removeItem(m_toolsSlot);
    m_headerGrid->removeWidget(m_searchBox);
    m_headerGrid->addWidget(m_heading, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_headerGrid->addLayout(m_toolsSlot, 0, 1, Qt::AlignRight | Qt::AlignVCenter);
    m_headerGrid->setColumnStretch(0, 1);
    if (twoRows) {
        m_headerGrid->setVerticalSpacing(8);
        m_headerGrid->setHorizontalSpacing(8);
        // The one-row arrangement fixes the box's width, which sets both its minimum and its
        // maximum. Both limits have to be lifted or the box could not stretch over the row.
        m_searchBox->setMinimumWidth(0);
        m_searchBox->setMaximumWidth(QWIDGETSIZE_MAX);
        m_headerGrid->addWidget(m_searchBox, 1, 0, 1, 3);
    } else {
        m_headerGrid->setHorizontalSpacing(10);
        m_searchBox->setFixedWidth(searchWidth);
        m_headerGrid->addWidget(m_searchBox, 0, 2, Qt::AlignVCenter);
    }
}

void LongSessionHistoryListPane::buildTabs(QVBoxLayout* layout)
{
    m_tabsArea = new QScrollArea(this);
    m_tabsArea->setObjectName(QStringLiteral("history.folderTabs"));
    m_tabsArea->setFrameShape(QFrame::NoFrame);
    m_tabsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tabsArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tabsArea->setWidgetResizable(true);
    // The height of a tab, 30, plus the row's top and bottom margins of 4 and 9. It has to follow
    // the tab height in refreshTabs() and the margins below, or the tabs are cut off, as there is
    // no scroll bar to reach the rest.
    m_tabsArea->setFixedHeight(30 + 4 + 9);
    // The row lies on the page itself.
    m_tabsArea->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    m_tabsArea->viewport()->setAutoFillBackground(false);
    auto* row = new QWidget(m_tabsArea);
    row->setObjectName(QStringLiteral("history.folderTabs.row"));
    // The dots of the object name are escaped because a style sheet selector would otherwise read
    // what follows them as class names and the rule would not match. The selector by name also
    // keeps the rule from reaching the tabs inside the row.
    row->setStyleSheet(QStringLiteral("#history\\.folderTabs\\.row { background: transparent; }"));
    row->setAutoFillBackground(false);
    m_tabsRow = new QHBoxLayout(row);
    m_tabsRow->setContentsMargins(2, 4, 2, 9);
    m_tabsRow->setSpacing(6);
    // The stretch stays the last item and pushes the tabs to the left. refreshTabs() relies on it
    // when it inserts new tabs just before the end.
    m_tabsRow->addStretch(1);
    m_tabsArea->setWidget(row);
    layout->addWidget(m_tabsArea);
}

void LongSessionHistoryListPane::buildBanner(QVBoxLayout* layout)
{
    m_rootBanner = new RoundedBox(
        [](QPainter& painter, const QRectF& rect, QWidget* widget) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(alpha(VLColor::vlDanger().resolve(widget), 0.1));
            painter.drawRoundedRect(rect, 10, 10);
        },
        this);
    m_rootBanner->setObjectName(QStringLiteral("history.rootBanner"));
    auto* banner = new QVBoxLayout(m_rootBanner);
    banner->setContentsMargins(10, 10, 10, 10);
    banner->setSpacing(7);
    m_rootTitle = plainLabel(m_rootBanner);
    banner->addWidget(m_rootTitle);
    m_rootMessage = plainLabel(m_rootBanner);
    m_rootMessage->setWordWrap(true);
    banner->addWidget(m_rootMessage);
    m_rootConfirm = new QPushButton(m_rootBanner);
    m_rootConfirm->setObjectName(QStringLiteral("history.rootBanner.confirm"));
    connect(m_rootConfirm, &QPushButton::clicked, this, [this] {
        // The button deletes nothing itself; it raises a flag in the shared state that asks for a
        // confirmation.
        m_env.state.update([](LongSessionWorkbenchState::Fields& f) { f.pendingConfirmRecordsRootDeletion = true; });
    });
    banner->addWidget(m_rootConfirm, 0, Qt::AlignLeft);
    // The banner is inset by a layout around it, because its own margins lie inside the painted
    // fill. The error label below has no fill, so its contents margins are enough.
    auto* bannerRow = new QHBoxLayout;
    bannerRow->setContentsMargins(rowInset(), 0, rowInset(), 0);
    bannerRow->addWidget(m_rootBanner);
    layout->addLayout(bannerRow);
    m_error = plainLabel(this, QStringLiteral("history.error"));
    m_error->setWordWrap(true);
    m_error->setContentsMargins(rowInset(), 0, rowInset(), 0);
    layout->addWidget(m_error);
}

// Gathers a burst of signals into one refresh: the first call sets the flag and queues the work,
// and further calls return until the flag is cleared.
void LongSessionHistoryListPane::scheduleRefresh()
{
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    // A hidden list (the dashboard's behind the history page) waits: it is
    // redrawn when it is shown again.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct refresh(), from showEvent() or setCompact(), may have run since this call
            // was queued. It cleared the flag and already drew the current state, so the queued
            // call has nothing left to do.
            if (!m_refreshScheduled)
                return;
            // Even when the pane is hidden the flag has to be cleared, or no later change could
            // queue a refresh again.
            if (isVisible())
                refresh();
            else
                m_refreshScheduled = false;
        },
        Qt::QueuedConnection);
}

// Brings the whole pane up to date. Regrouping comes first because the count, the header and the
// list depend on its result; the tabs and messages are then set from the current state.
void LongSessionHistoryListPane::refresh()
{
    m_refreshScheduled = false;
    const AppLanguage language = m_env.interfaceLanguage();
    const QString& query = m_env.state.fields().historySearchQuery;
    const Calendar calendar = m_env.screen.calendar();
    // The language, time zone and locale form one key because the day groups depend on them. A
    // record made at 23:30 UTC, for instance, falls on the next day in a zone one hour ahead. The
    // line breaks keep the key from ever being empty, which regroup() relies on.
    const QString grouping = toString(language) + u'\n' + calendar.timeZone().id() + u'\n' + calendar.localeId();
    // The records change only with the history: a refresh for anything
    // else (the selection, the open session, the visible rows) keeps the
    // groups as they are.
    if (m_itemsChange.changed() || query != m_groupedQuery || grouping != m_groupedBy) {
        m_groupedQuery = query;
        m_groupedBy = grouping;
        regroup(language, calendar);
        // Cleared only after regroup(), which still needs to know where an appended page began.
        m_itemsChange = {};
    }
    // Without a search the history heading shows the total of the history, which can exceed what
    // is loaded: with 40 records loaded out of 300 it says 300. During a search, and in the other
    // contexts, it is the number of records in the groups.
    m_count
        = m_context == HistoryListContext::history && LongSessionHistoryRules::trimmedQuery(query).isEmpty()
        ? m_env.screen.history().historyBrowsing().historyTotalCount
        : int(m_groupedItems);
    refreshHeader(language);
    if (m_tabsArea)
        refreshTabs(language);
    refreshStates(language);
    refreshList(language);
}

// Rebuilds the day groups, or extends them when a page was appended. Extending requires that no
// search is on, that the key is unchanged, that no replacement is pending and that the page starts
// exactly where the groups end. With 50 records grouped, a page from 50 extends them, while one
// from 30 leads to a full regrouping.
void LongSessionHistoryListPane::regroup(AppLanguage language, const Calendar& calendar)
{
    const QList<HistoryItem>& items = m_env.screen.history().browsingHistoryItems();
    const QString& query = m_env.state.fields().historySearchQuery;
    const bool searching = !LongSessionHistoryRules::trimmedQuery(query).isEmpty();
    // A new page only adds records at the end: the days of the records
    // grouped before stand, and only the page's are grouped. The list says
    // so when it only grew from what was grouped; anything else (the list
    // replaced, another list) is grouped afresh.
    const bool extends = !searching && m_groupedBy == m_grouping && !m_groups.isEmpty() && !m_groupsStale
        && m_itemsChange.appendedFrom && *m_itemsChange.appendedFrom == m_groupedItems;
    m_regrouped = true;
    m_groupsStale = false;
    m_column->setHeld(false);
    m_groupsGrownFrom.reset();
    if (extends) {
        // Noted before anything is appended: the number of groups and the size of the last one.
        // The pair {3, 4} says that new records start after the fourth item of the third group, or
        // in a fourth group.
        m_groupsGrownFrom = std::pair { m_groups.size(), m_groups.last().items.size() };
        QList<HistoryDayGroup> added
            = LongSessionHistoryRules::dayGroups(items, QString(), language, calendar, m_groupedItems);
        // A page can begin in the middle of a day. If the last group has 4 records and the page
        // brings 2 more of that day and 5 of another, the last group grows to 6 and one new group
        // follows. Without this step the same day would appear twice.
        if (!added.isEmpty() && added.first().id == m_groups.last().id)
            m_groups.last().items.append(added.takeFirst().items);
        m_groups.append(std::move(added));
    } else {
        m_groups = LongSessionHistoryRules::dayGroups(items, query, language, calendar);
    }
    // After a search the groups hold matches only and must not be extended. The empty key never
    // equals m_groupedBy, so the first regrouping after the search starts afresh.
    m_grouping = searching ? QString() : m_groupedBy;
    m_groupedItems = 0;
    for (const HistoryDayGroup& group : std::as_const(m_groups))
        m_groupedItems += group.items.size();
}

// Texts, fonts, colours and icons are set again on each refresh, because the language, the
// appearance or the pixel ratio may have changed since the last one and the icons are ready-made
// pixmaps.
void LongSessionHistoryListPane::refreshHeader(AppLanguage language)
{
    const bool history = m_context == HistoryListContext::history;
    const QString title = m_context == HistoryListContext::home ? LongSessionHistoryTexts::titleHome(language)
        : m_context == HistoryListContext::folder               ? LongSessionHistoryTexts::titleFolder(language)
                                                                : LongSessionHistoryTexts::titleHistory(language);
    m_headingTitle->setText(title);
    m_headingTitle->setFont(VLFont::system(history ? 16 : 14, VLFontWeight::semibold, language));
    ink(m_headingTitle, VLColor::vlTextPrimary());
    const bool searching = !LongSessionHistoryRules::trimmedQuery(m_env.state.fields().historySearchQuery).isEmpty();
    m_headingCount->setText(LongSessionL10n::historyResultCount(language, m_count, searching));
    m_headingCount->setFont(VLFont::system(13, VLFontWeight::regular, language));
    ink(m_headingCount, VLColor::vlTextSecondary());
    m_headingHint->setText(LongSessionHistoryTexts::hintHistory(language));
    m_headingHint->setFont(VLFont::system(13, VLFontWeight::regular, language));
    ink(m_headingHint, VLColor::vlTextSecondary());
    m_heading->setAccessibleName(history ? title + u' ' + m_headingCount->text() : title);
    if (m_selectToggle) {
        const bool selecting = m_env.state.fields().isHistorySelecting;
        m_selectToggle->setIcon(QIcon(VLSymbols::pixmap(
            selecting ? QStringLiteral("checkmark.square.fill") : QStringLiteral("checkmark.square"),
            (selecting ? VLColor::vlPrimary() : VLColor::vlTextSecondary()).resolve(this), 13, devicePixelRatioF())));
        const QString tip
            = selecting ? LongSessionHistoryTexts::cancelSelect(language) : LongSessionHistoryTexts::select(language);
        m_selectToggle->setToolTip(tip);
        m_selectToggle->setAccessibleName(tip);
        // Select mode cannot be switched on or off while a live session is active.
        m_selectToggle->setEnabled(!m_env.screen.isLiveActive());
    }
    const QString word = LongSessionHistoryTexts::search(language);
    m_search->setConfiguration(searchFieldConfiguration(language));
    m_search->setToolTip(word + QStringLiteral(" (Ctrl+F)"));
    ink(m_search, VLColor::vlTextPrimary());
    m_searchIcon->setPixmap(VLSymbols::pixmap(QStringLiteral("magnifyingglass"),
        VLColor::vlTextMuted().resolve(this), 12, devicePixelRatioF()));
    m_searchIcon->setAccessibleName(QString());
    m_clear->setVisible(!m_env.state.fields().historySearchQuery.isEmpty());
    m_clear->setIcon(QIcon(VLSymbols::pixmap(QStringLiteral("xmark.circle.fill"),
        VLColor::vlTextSecondary().resolve(this), 13, devicePixelRatioF())));
    m_clear->setToolTip(LongSessionHistoryTexts::clearSearch(language));
    m_clear->setAccessibleName(LongSessionHistoryTexts::clearSearch(language));
    m_searchBox->update();
    // The new title, count or font can change the heading's width, so the header may need its
    // other arrangement.
    arrangeHeader();
}

// A folder is an optional string with three cases: no value stands for all records, an empty
// string for the default folder, and any other text for a folder of that name. Buttons are
// recreated only when the set, the order or the language changes; a new selection just restyles
// them.
void LongSessionHistoryListPane::refreshTabs(AppLanguage language)
{
    // All, the default folder while it is shown, then the named folders in
    // the saved order and the rest by name.
    QList<std::optional<QString>> folders { std::nullopt };
    const LongSessionSettings longSession(m_env.settings.defaults());
    if (longSession.showsDefaultRecordFolder())
        folders.append(QString());
    for (const QString& name : LongSessionFolderLibrary::orderedFolderNames(
             m_env.screen.history().historyBrowsing().historyFolderNames, longSession.folderOrder()))
        folders.append(name);
    const std::optional<QString>& selected = m_env.screen.history().historyBrowsing().selectedHistoryFolder;
    // The prefix keeps a folder named "all" apart from the tab for all records: the folder gives
    // "f:all", the tab gives "all".
    QStringList signature { toString(language) };
    for (const std::optional<QString>& folder : folders)
        signature.append(folder ? QStringLiteral("f:") + *folder : QStringLiteral("all"));
    if (signature != m_tabSignature) {
        m_tabSignature = signature;
        qDeleteAll(m_tabButtons);
        m_tabButtons.clear();
        m_tabFolders = folders;
        for (const std::optional<QString>& folder : folders) {
            auto* tab = new QToolButton(m_tabsRow->parentWidget());
            tab->setObjectName(QStringLiteral("history.folderTab"));
            tab->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            tab->setCheckable(true);
            tab->setFixedHeight(30);
            tab->setAutoRaise(true);
            // The folder is captured by value, since the loop's reference does not outlive this
            // method but the click comes later.
            connect(tab, &QToolButton::clicked, this, [this, folder] { chooseFolderTab(folder); });
            m_tabsRow->insertWidget(m_tabsRow->count() - 1, tab);
            m_tabButtons.append(tab);
        }
    }
    m_tabsArea->setAccessibleName(LongSessionHistoryTexts::folderTabsLabel(language));
    for (int i = 0; i < m_tabButtons.size(); ++i) {
        QToolButton* tab = m_tabButtons[i];
        // Both lists are filled together from the same folders, so an index means the same tab in
        // each.
        const std::optional<QString>& folder = m_tabFolders[i];
        const bool isSelected = selected == folder;
        const QString title = !folder ? LongSessionHistoryTexts::allTab(language)
            : folder->isEmpty()       ? LongSessionHistoryTexts::defaultFolderTab(language)
                                      : *folder;
        // The glyph: a check on the selected tab, else the folder's emoji,
        // else the tab's symbol.
        QString glyph;
        if (isSelected) {
            tab->setIcon(QIcon(VLSymbols::pixmap(
                QStringLiteral("checkmark"), VLColor::vlTextPrimary().resolve(this), 11, devicePixelRatioF())));
        } else if (folder) {
            tab->setIcon(QIcon());
            glyph = LongSessionFolderLabels::folderIcon(m_env.settings, *folder) + u' ';
        } else {
            tab->setIcon(QIcon(VLSymbols::pixmap(
                QStringLiteral("tray.2"), VLColor::vlTextSecondary().resolve(this), 11, devicePixelRatioF())));
        }
        tab->setText(glyph + title);
        tab->setToolTip(title);
        tab->setAccessibleName(title);
        // A checkable button flips its own check mark when clicked, so the mark is set here from
        // the folder that is really selected.
        tab->setChecked(isSelected);
        tab->setFont(VLFont::system(12, isSelected ? VLFontWeight::medium : VLFontWeight::regular, language));
        ink(tab, isSelected ? VLColor::vlTextPrimary() : VLColor::vlTextSecondary());
        const QColor fill = VLColor::vlNotebookSearch().resolve(this);
        const QColor edge = alpha(VLColor::vlNotebookMetadata().resolve(this), 0.35);
        const QColor text = (isSelected ? VLColor::vlTextPrimary() : VLColor::vlTextSecondary()).resolve(this);
        // The colours are written with their alpha, so the translucent edge stays translucent in
        // the style sheet.
        tab->setStyleSheet(isSelected
                ? QStringLiteral("QToolButton { padding: 0 12px; border-radius: 8px; background: %1; border: 0.75px "
                                 "solid %2; color: %3; }")
                      .arg(fill.name(QColor::HexArgb), edge.name(QColor::HexArgb), text.name(QColor::HexArgb))
                : QStringLiteral("QToolButton { padding: 0 12px; border-radius: 8px; background: transparent; "
                                 "border: none; color: %1; }")
                      .arg(text.name(QColor::HexArgb)));
    }
}

void LongSessionHistoryListPane::chooseFolderTab(const std::optional<QString>& folder)
{
    // The open record is saved first; the tab already selected keeps its
    // pages. Neither the search nor the selection mode ends.
    m_env.leave([self = QPointer(this), folder] {
        // The continuation may run after the pane is gone. The guarded pointer is then null and
        // nothing is done.
        if (!self)
            return;
        LongSessionHistoryEnvironment& env = self->m_env;
        if (env.commands && env.screen.history().historyBrowsing().selectedHistoryFolder != folder)
            env.commands->selectHistoryFolder(folder);
        // Needed even if the folder did not change: clicking the selected tab has just unchecked
        // it, and this puts the check back.
        if (self->m_tabsArea)
            self->refreshTabs(env.interfaceLanguage());
    });
}

// The banner and the error line are independent and can show together. Their texts are set even
// while they are hidden, so they are right as soon as they appear.
void LongSessionHistoryListPane::refreshStates(AppLanguage language)
{
    m_rootBanner->setVisible(m_env.screen.recordArchiveRootUnavailable());
    m_rootTitle->setText(QStringLiteral("⚠ ") + LongSessionHistoryTexts::rootUnavailableTitle(language));
    m_rootTitle->setFont(VLFont::system(12, VLFontWeight::semibold, language));
    ink(m_rootTitle, VLColor::vlTextPrimary());
    m_rootMessage->setText(LongSessionHistoryTexts::rootUnavailableMessage(language));
    m_rootMessage->setFont(VLFont::system(12, VLFontWeight::regular, language));
    ink(m_rootMessage, VLColor::vlTextSecondary());
    m_rootConfirm->setText(LongSessionHistoryTexts::confirmRootDeletion(language));
    const std::optional<QString> error = m_env.screen.historyError();
    m_error->setVisible(error.has_value());
    m_error->setText(error ? QStringLiteral("⚠ ") + *error : QString());
    m_error->setFont(VLFont::system(12, VLFontWeight::regular, language));
    QPalette palette = m_error->palette();
    palette.setColor(QPalette::WindowText, QColor(0xE5, 0x48, 0x4D));
    m_error->setPalette(palette);
}

void LongSessionHistoryListPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The new width can tip the header between one row and two, and it can change which items are
    // in view.
    arrangeHeader();
    updateVisibleItems();
}

void LongSessionHistoryListPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Makes up for the refreshes skipped while the pane was hidden. It comes before the scroll
    // position is restored, so that the position is applied to the current list.
    refresh();
    restoreHistoryScrollAnchor();
}

void LongSessionHistoryListPane::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The focus flag is shared, so if it stayed set, the next list shown would take the focus. The
    // field's own binding ignores writes once the pane is not visible, which is why the flag is
    // cleared directly here.
    if (m_env.state.fields().historySearchFocused)
        m_env.state.update([](LongSessionWorkbenchState::Fields& f) { f.historySearchFocused = false; });
    syncSkeletonPulse();
}

} // namespace velmora
