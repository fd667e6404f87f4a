/*
 * Shows the past records as a lazily built list and keeps it in step with the screen and the view
 * state: buildContent makes the stacked pages, and refreshList chooses one and updates the rows.
 * Row i of the column is described by m_places[i], whose group and item numbers lead through
 * m_groups to a record. m_shownIDs and m_shownDays mirror the same rows and decide whether rows
 * are appended, rebuilt or kept. The column calls bindRow for rows near the view, so m_places is
 * filled before the column gets its rows. Requests for more records meet in
 * requestNextHistoryPage.
 */
#include "VelmoraTrovik/workbench/history/LongSessionHistoryListPane.h"

#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFloatingScrollIndicator.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryCard.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionScrollMonitors.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

// The content of the history list pane: the skeleton, the day-grouped
// cards with their paging, the no-match and the empty states, and the two
// scrolls (to a picked day, back to the card left from).

namespace velmora {

namespace {

// The property under which bindRow leaves the day id on a header label; a reused label gets the id
// of its new day.
const char* const kDayKeyProperty = "historyDayKey";
// The localized name of the list's "load more" accessibility action.
const char* const kLoadMoreActionProperty = "historyLoadMoreAction";
// The accessibility factory recognizes the scroll area by this object name, so both places use the
// one constant.
const char* const kListName = "history.list";

// The list as assistive technology sees it: besides what every widget
// offers, an action that asks for the next page of records, as the
// paging monitor would.
class HistoryListAccessible final : public QAccessibleWidget {
public:
    explicit HistoryListAccessible(QWidget* list) : QAccessibleWidget(list, QAccessible::List) { }

    // The extra action appears once refreshList has put its name on the scroll area; until then
    // the property is empty and the list offers what a plain widget does.
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        const QString loadMore = loadMoreName();
        if (!loadMore.isEmpty())
            names.append(loadMore);
        return names;
    }
    // The action's name is already the localized text, so it is given back as it is.
    QString localizedActionName(const QString& name) const override
    {
        return name == loadMoreName() ? name : QAccessibleWidget::localizedActionName(name);
    }
    void doAction(const QString& name) override
    {
        // The test for an empty name matters before the property is set: an empty name would
        // otherwise equal the empty action name and ask for a page.
        if (name.isEmpty() || name != loadMoreName())
            return QAccessibleWidget::doAction(name);
        // The interface holds only the scroll area, so the pane is found by climbing the parents.
        // With no pane above, the action does nothing.
        for (QWidget* up = widget()->parentWidget(); up; up = up->parentWidget()) {
            if (auto* pane = qobject_cast<LongSessionHistoryListPane*>(up)) {
                pane->requestNextHistoryPage();
                return;
            }
        }
    }

private:
    QString loadMoreName() const { return widget()->property(kLoadMoreActionProperty).toString(); }
};

// Qt asks with the class name of an object and then with those of its base classes. Null leaves an
// object to the other factories.
QAccessibleInterface* historyListAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("QScrollArea") && object && object->isWidgetType()
        && object->objectName() == QLatin1String(kListName))
        return new HistoryListAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

// Three placeholder cards while the first page loads; they breathe between
// full and 0.55 opacity unless motion is reduced.
class Skeleton final : public QWidget {
public:
    explicit Skeleton(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("history.skeleton"));
        // Room for three regular cards: each is 88 high with a gap of 10, so from y = 2 the last
        // one ends at about 286, within these 296.
        setMinimumHeight(3 * 92 + 20);
    }
    void setCompact(bool compact)
    {
        m_compact = compact;
        update();
    }
    void setOpacity(qreal opacity)
    {
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(m_opacity);
        QColor shape = VLColor::vlNotebookMetadata().resolve(this);
        // Scales the alpha the colour already has instead of replacing it: 0.5 would become 0.08.
        shape.setAlphaF(shape.alphaF() * 0.16);
        QColor edge = VLColor::vlNotebookEdge().resolve(this);
        edge.setAlphaF(edge.alphaF() * 0.72);
        const qreal padX = m_compact ? 13 : 16;
        const qreal padTop = m_compact ? 9 : 13;
        const qreal padBottom = m_compact ? 9 : 11;
        const qreal cardHeight = padTop + 14 + 8 + 10 + 5 + 10 + 8 + 9 + padBottom;
        const qreal shortened[3] = { 90, 40, 120 };
        qreal y = 2;
        for (int i = 0; i < 3; ++i) {
            const QRectF card(0.5, y + 0.5, width() - 1, cardHeight);
            painter.setPen(QPen(edge, 0.5));
            painter.setBrush(VLColor::vlNotebookPageRaised().resolve(this));
            painter.drawRoundedRect(card, 12, 12);
            painter.setPen(Qt::NoPen);
            painter.setBrush(shape);
            qreal top = card.top() + padTop;
            painter.drawRoundedRect(QRectF(card.left() + padX, top, 190, 14), 4, 4);
            top += 14 + 8;
            const qreal lineWidth = card.width() - 2 * padX;
            painter.drawRoundedRect(QRectF(card.left() + padX, top, lineWidth, 10), 3, 3);
            top += 15;
            // The second line is shorter by another amount on each card; in a very narrow pane the
            // width stops at 0 instead of turning negative.
            painter.drawRoundedRect(QRectF(card.left() + padX, top, std::max(0.0, lineWidth - shortened[i]), 10), 3, 3);
            top += 10 + 8;
            qreal x = card.left() + padX;
            for (const qreal chip : { 64.0, 44.0, 52.0 }) {
                painter.drawRoundedRect(QRectF(x, top, chip, 9), 3, 3);
                x += chip + 12;
            }
            y += cardHeight + (m_compact ? 8 : 10);
        }
    }

private:
    bool m_compact = false;
    qreal m_opacity = 1;
};

// A QLabel guesses its text format by default; with plain text, characters that look like markup
// show as written.
QLabel* plainLabel(QWidget* parent, const QString& name = {})
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// The colour is resolved for the widget at the time of the call and stored in its palette, so it
// does not follow a later change of appearance by itself. refreshList and bindRow therefore ink
// their labels again.
void ink(QWidget* widget, const VLColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color.resolve(widget));
    widget->setPalette(palette);
}

} // namespace

// Must have run before content(), cards() or refreshList, which use the stack and the column
// without a null check. The skeleton page has to be added first, because refreshList and
// syncSkeletonPulse address it as index 0, while the other two pages are compared by pointer.
void LongSessionHistoryListPane::buildContent(QVBoxLayout* layout)
{
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("history.content"));
    auto* skeletonPage = new QWidget(m_stack);
    auto* skeletonLayout = new QVBoxLayout(skeletonPage);
    skeletonLayout->setContentsMargins(rowInset(), 0, rowInset(), 0);
    m_skeleton = new Skeleton(skeletonPage);
    skeletonLayout->addWidget(m_skeleton);
    skeletonLayout->addStretch(1);
    m_stack->addWidget(skeletonPage);
    // One loop breathes out over 1.1 s and back in over 1.1 s.
    m_pulse = new QVariantAnimation(this);
    m_pulse->setStartValue(0.0);
    m_pulse->setEndValue(1.0);
    m_pulse->setDuration(2200);
    m_pulse->setLoopCount(-1);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const qreal t = value.toReal();
        // Folds the progress into a wave there and back: at t = 0.25 the eased value is 0.5 and
        // the opacity 0.775, at t = 0.5 they are 1 and 0.55, and at t = 1 the opacity is full
        // again, so the loop restarts without a jump.
        const qreal wave = QEasingCurve(QEasingCurve::InOutSine).valueForProgress(t < 0.5 ? t * 2 : (1 - t) * 2);
        static_cast<Skeleton*>(m_skeleton)->setOpacity(1 - 0.45 * wave);
    });

    m_listPage = new QWidget(m_stack);
    auto* listLayout = new QVBoxLayout(m_listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    // Installed before the scroll area exists, so an interface asked for it later can come from
    // this factory. Qt keeps a function it already has only once, so building another pane does no
    // harm.
    QAccessible::installFactory(historyListAccessible);
    m_scroll = new QScrollArea(m_listPage);
    m_scroll->setObjectName(QLatin1String(kListName));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* container = new QWidget(m_scroll);
    container->setAutoFillBackground(false);
    auto* containerLayout = new QVBoxLayout(container);
    containerLayout->setContentsMargins(rowInset(), 0, rowInset(), 6);
    containerLayout->setSpacing(0);
    // Only the rows near the view have widgets.
    m_column = new VLLazyColumn(*m_scroll,
        VLLazyColumn::Delegate {
            [this](VLLazyColumn&, int index, QWidget* spare) { return bindRow(index, spare); },
            [this](int kind) { return kind == dayRow ? 22 : (m_compact ? 84 : 96); },
        },
        VLLazyColumn::Look { 2 * rowInset(), 12, false }, container);
    // Of the two delegate functions above, the first makes or reuses a row's widget and the second
    // gives the height assumed until a row is measured: 22 for a day header, 84 or 96 for a card.
    // The second reads m_compact at each call, so it follows a change of density.
    m_column->setObjectName(QStringLiteral("history.rows"));
    containerLayout->addWidget(m_column);
    m_footer = new QWidget(container);
    m_footer->setObjectName(QStringLiteral("history.loadMoreFooter"));
    auto* footerLayout = new QHBoxLayout(m_footer);
    footerLayout->setContentsMargins(0, 8, 0, 0);
    footerLayout->addStretch(1);
    m_footerSpinner = new VLSpinner(14, m_footer);
    footerLayout->addWidget(m_footerSpinner);
    footerLayout->addStretch(1);
    containerLayout->addWidget(m_footer);
    containerLayout->addStretch(1);
    // A thin thumb in place of the scroll bars, shown while the list moves.
    if (m_env.clock) {
        // The thumb and the paging monitor are made only with a clock, which is why refreshList
        // tests both pointers before it uses them.
        m_indicator = new VLFloatingScrollIndicator(container, *m_env.clock);
        m_indicator->setTrailingInset(3);
        m_indicator->setSearchesSiblings(false);
        m_indicator->lower();
    }
    m_scroll->setWidget(container);
    listLayout->addWidget(m_scroll);
    // A scroll step places the rows it brings near (the column does);
    // nothing else is redrawn.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
        &LongSessionHistoryListPane::updateVisibleItems);
    // The range can change while the value stays the same, as when rows are added below or the
    // view is resized, and other cards may be in view then.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this,
        &LongSessionHistoryListPane::updateVisibleItems);
    if (m_env.clock) {
        m_monitor = new LongSessionHistoryPagingMonitor(*m_env.clock, m_listPage);
        m_monitor->setGeometry(0, 0, 0, 0);
    }
    m_stack->addWidget(m_listPage);

    m_statePage = new QWidget(m_stack);
    auto* stateLayout = new QVBoxLayout(m_statePage);
    stateLayout->setSpacing(10);
    stateLayout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_stateIcon = new QLabel(m_statePage);
    m_stateIcon->setAlignment(Qt::AlignCenter);
    stateLayout->addWidget(m_stateIcon);
    m_stateTitle = plainLabel(m_statePage, QStringLiteral("history.state.title"));
    m_stateTitle->setAlignment(Qt::AlignCenter);
    stateLayout->addWidget(m_stateTitle);
    m_stateSubtitle = plainLabel(m_statePage, QStringLiteral("history.state.subtitle"));
    m_stateSubtitle->setAlignment(Qt::AlignCenter);
    m_stateSubtitle->setWordWrap(true);
    stateLayout->addWidget(m_stateSubtitle);
    m_emptySubtitle = m_stateSubtitle;
    m_loadMore = new QPushButton(m_statePage);
    m_loadMore->setObjectName(QStringLiteral("history.state.loadMore"));
    auto* loadMoreLayout = new QHBoxLayout(m_loadMore);
    loadMoreLayout->setContentsMargins(0, 0, 0, 0);
    m_loadMoreSpinner = new VLSpinner(12, m_loadMore);
    loadMoreLayout->addWidget(m_loadMoreSpinner, 0, Qt::AlignCenter);
    connect(m_loadMore, &QPushButton::clicked, this, &LongSessionHistoryListPane::requestNextHistoryPage);
    stateLayout->addWidget(m_loadMore);
    stateLayout->setAlignment(m_loadMore, Qt::AlignHCenter);
    m_stack->addWidget(m_statePage);
    layout->addWidget(m_stack, 1);
}

// Reads the state back from the widgets, so the answer is as fresh as the last refreshList. On the
// state page, loaded records that no group holds mean noMatch, and so does a load-more button on
// show.
LongSessionHistoryListPane::Content LongSessionHistoryListPane::content() const
{
    if (m_stack->currentWidget() == m_listPage)
        return Content::list;
    if (m_stack->currentWidget() == m_statePage)
        return m_loadMore->isVisibleTo(m_statePage)
                || !m_env.screen.history().browsingHistoryItems().isEmpty()
            ? Content::noMatch
            : Content::empty;
    return Content::skeleton;
}

// Covers just the rows that have a widget now; listedIDs also names the records farther from the
// view. The cast relies on m_places: an item of 0 or more is a card, a negative one a day header.
QList<LongSessionHistoryCard*> LongSessionHistoryListPane::cards() const
{
    QList<LongSessionHistoryCard*> list;
    for (const int i : m_column->boundRows()) {
        if (m_places[i].item >= 0) {
            if (auto* card = static_cast<LongSessionHistoryCard*>(m_column->widgetAt(i)))
                list.append(card);
        }
    }
    return list;
}

QList<QLabel*> LongSessionHistoryListPane::dayHeaders() const
{
    QList<QLabel*> list;
    for (const int i : m_column->boundRows()) {
        if (m_places[i].item < 0) {
            if (auto* header = static_cast<QLabel*>(m_column->widgetAt(i)))
                list.append(header);
        }
    }
    return list;
}

QList<QUuid> LongSessionHistoryListPane::listedIDs() const
{
    return m_shownIDs;
}

// Finds the row by the kind and key text that rowFor gave it.
LongSessionHistoryCard* LongSessionHistoryListPane::cardFor(const QUuid& id) const
{
    return static_cast<LongSessionHistoryCard*>(m_column->widgetFor(cardRow, id.toString()));
}

// The button, the monitor, the accessibility action and the anchor may call this at any moment. A
// request is dropped when no further page exists, while the first or a later page is loading, or
// when there are no commands, so repeated calls during a load start nothing new.
void LongSessionHistoryListPane::requestNextHistoryPage()
{
    const LongSessionViewModel& screen = m_env.screen;
    if (!screen.history().hasMoreBrowsingHistory() || screen.history().historyBrowsing().isLoadingHistory
        || screen.history().isLoadingBrowsingHistory() || !m_env.commands)
        return;
    (void)m_env.commands->loadMoreBrowsingHistory();
}

// Works in a fixed order: the page on show, the rows, the footer and paging, and last the pending
// scrolls, which look their rows up in the column. The rows are updated even while another page is
// in front, so the list is ready when its turn comes.
void LongSessionHistoryListPane::refreshList(AppLanguage language)
{
    const LongSessionViewModel& screen = m_env.screen;
    const LongSessionWorkbenchState::Fields& f = m_env.state.fields();
    const bool loading = LongSessionHistoryRules::isInitialHistoryLoading(
        screen.history().historyBrowsing(), screen.history().historyItems());
    const QList<HistoryItem>& items = screen.history().browsingHistoryItems();
    static_cast<Skeleton*>(m_skeleton)->setCompact(m_compact);
    if (loading) {
        m_stack->setCurrentIndex(0);
    } else if (!items.isEmpty() && !m_groups.isEmpty()) {
        m_stack->setCurrentWidget(m_listPage);
    } else {
        m_stack->setCurrentWidget(m_statePage);
        // Loaded records without a single group mean that none of them matches; with nothing
        // loaded the list is empty.
        const bool noMatch = !items.isEmpty();
        m_stateIcon->setPixmap(VLSymbols::pixmap(noMatch ? QStringLiteral("magnifyingglass") : QStringLiteral("tray"),
            VLColor::vlNotebookMetadata().resolve(this), m_compact ? 22 : 26, devicePixelRatioF()));
        m_statePage->layout()->setContentsMargins(0, m_compact ? 0 : 16, 0, m_compact ? 0 : 16);
        m_stateTitle->setText(
            noMatch ? LongSessionHistoryTexts::noMatchTitle(language) : LongSessionHistoryTexts::emptyTitle(language));
        m_stateTitle->setFont(VLFont::system(m_compact ? 13 : 14, VLFontWeight::regular, language));
        ink(m_stateTitle, VLColor::vlTextPrimary());
        m_stateSubtitle->setText(noMatch ? LongSessionHistoryTexts::noMatchSubtitle(language)
                : screen.history().historyBrowsing().selectedHistoryFolder
                ? LongSessionHistoryTexts::emptySubtitleFolder(language)
                : LongSessionHistoryTexts::emptySubtitleAll(language));
        m_stateSubtitle->setFont(VLFont::system(13, VLFontWeight::regular, language));
        ink(m_stateSubtitle, VLColor::vlNotebookMetadata());
        const bool loadingPage = screen.history().isLoadingBrowsingHistory();
        m_loadMore->setVisible(noMatch && screen.history().hasMoreBrowsingHistory());
        m_loadMore->setEnabled(!loadingPage);
        // The spinner takes the place of the text during a load, so the accessible name set next
        // is what still names the button.
        m_loadMore->setText(loadingPage ? QString() : LongSessionHistoryTexts::loadMore(language));
        m_loadMore->setAccessibleName(LongSessionHistoryTexts::loadMore(language));
        m_loadMoreSpinner->setVisible(loadingPage);
    }
    syncSkeletonPulse();

    // The rows: a day header before each day's cards. A new folder starts
    // at its top; otherwise the row at the top of the view stays where it
    // is, whatever was added or removed above it.
    const QString look = QString::number(int(m_compact)) + toString(language);
    // A card gets m_compact only when it is made, and bindRow passes a reused card no new one, so
    // a change of density or language lets all rows go. They come back below: m_places is empty
    // while m_groups is not, the two emptiness tests differ, and the rebuild runs even without a
    // regroup.
    if (look != m_rowLook) {
        forgetRows();
        m_rowLook = look;
    }
    const bool folderChanged = screen.history().historyBrowsing().selectedHistoryFolder != m_shownFolder;
    // The number of groups and the size of the last one before records were added. It is taken out
    // at once, so a later refresh does not append the same records again.
    const std::optional<std::pair<qsizetype, qsizetype>> grownFrom
        = std::exchange(m_groupsGrownFrom, std::nullopt);
    bool appended = false;
    // Appending is right only if the rows on show are still the old groups. After forgetRows, for
    // example, no day is shown while the count says 3, so the full rebuild runs instead.
    if (grownFrom && !folderChanged && m_shownDays.size() == grownFrom->first
        && m_shownIDs.size() == int(m_places.size()) - m_shownDays.size()) {
        // A page added records at the end: their rows follow the others,
        // nothing above them moves.
        appended = true;
        std::vector<VLLazyColumn::Row> added;
        // Starts at the last old group, since the added records may continue its day. With 2
        // groups before and 3 items in the second, the loop begins at g = 1 and i = 3: that day
        // gets its further cards but no second header, and each group after it gets a header and
        // cards.
        for (int g = int(grownFrom->first) - 1; g < m_groups.size(); ++g) {
            const HistoryDayGroup& group = m_groups[g];
            qsizetype first = 0;
            if (g == grownFrom->first - 1) {
                first = grownFrom->second;
            } else {
                m_shownDays.append(group.id);
                auto [row, place] = rowFor(g, -1, g == 0 ? 0 : (m_compact ? 12 : 16));
                added.push_back(std::move(row));
                m_places.push_back(place);
            }
            for (qsizetype i = first; i < group.items.size(); ++i) {
                auto [row, place] = rowFor(g, int(i), m_compact ? 6 : 8);
                added.push_back(std::move(row));
                m_places.push_back(place);
                m_shownIDs.append(place.id);
            }
        }
        // The new places are already in m_places, because bindRow reads it for each row the column
        // binds.
        m_column->appendRows(added);
    }
    QList<QUuid> ids;
    QStringList days;
    bool itemsChanged = appended;
    // Without a regroup the rows stand as they are, unless they were let go.
    const bool regrouped = std::exchange(m_regrouped, false);
    // If this test fails, ids and days stay empty and are not compared, so an ordinary refresh
    // does not walk over the records.
    if (!appended && (regrouped || folderChanged || m_places.empty() != m_groups.isEmpty())) {
        for (const HistoryDayGroup& group : m_groups) {
            days.append(group.id);
            for (const qsizetype item : group.items)
                ids.append(items[item].id);
        }
        // A regroup that gives the same ids and days keeps the rows and their widgets. A new
        // folder counts as a change even then, so that the view returns to the top and
        // m_shownFolder is updated.
        itemsChanged = folderChanged || ids != m_shownIDs || days != m_shownDays;
    }
    if (itemsChanged && !appended) {
        // The top row by what it shows, before the rows are taken again.
        std::optional<QUuid> anchorID;
        std::optional<QString> anchorDay;
        int anchorOffset = 0;
        if (const std::optional<std::pair<int, int>> top = topRow(); top && !folderChanged) {
            const RowPlace& row = m_places[top->first];
            // m_shownIDs has no entries for headers, so a card's position there is its row number
            // less the group + 1 headers up to it. With 2 cards in group 0, row 5 in group 1 gives
            // 5 - 1 - 1 = 3, the fourth id. This has to be read while the lists still describe the
            // old rows.
            if (row.item < 0)
                anchorDay = m_shownDays.value(row.group);
            else
                anchorID = m_shownIDs.value(top->first - row.group - 1);
            anchorOffset = top->second;
        }
        // The widgets stay bound to their records until placed again.
        std::vector<VLLazyColumn::Row> rows;
        rows.reserve(ids.size() + days.size());
        m_places.clear();
        m_places.reserve(ids.size() + days.size());
        int anchorIndex = -1;
        for (int g = 0; g < m_groups.size(); ++g) {
            const HistoryDayGroup& group = m_groups[g];
            // The anchor is sought by its day or id, as its row number may have changed. If it is
            // in no group any more, anchorIndex stays -1 and no scroll value is set below.
            if (anchorDay && *anchorDay == group.id)
                anchorIndex = int(m_places.size());
            auto [header, headerPlace] = rowFor(g, -1, g == 0 ? 0 : (m_compact ? 12 : 16));
            rows.push_back(std::move(header));
            m_places.push_back(headerPlace);
            for (int i = 0; i < group.items.size(); ++i) {
                auto [row, place] = rowFor(g, i, m_compact ? 6 : 8);
                rows.push_back(std::move(row));
                m_places.push_back(place);
                if (anchorID && place.id == *anchorID)
                    anchorIndex = int(m_places.size()) - 1;
            }
        }
        // Both lists change together with m_places, whose size must stay the sum of theirs; the
        // test for appending relies on it.
        m_shownIDs = std::move(ids);
        m_shownDays = std::move(days);
        m_shownFolder = screen.history().historyBrowsing().selectedHistoryFolder;
        // Placed once at the estimates, then again at the anchor; a new
        // folder at its top.
        m_column->setRows(std::move(rows));
        if (folderChanged) {
            m_scroll->verticalScrollBar()->setValue(0);
        } else if (anchorIndex >= 0) {
            // If rows added above move the anchor's scroll value from 400 to 496 and its offset
            // was 20, the bar goes to 516 and the row keeps its spot in the view.
            m_scroll->verticalScrollBar()->setValue(m_column->scrollValueFor(anchorIndex) + anchorOffset);
            placeRows();
        }
    }
    // The cards that exist follow the records read again (renamed, moved),
    // the selection, the open session, its work and the folders; a card
    // with nothing new to show changes nothing.
    for (const int i : m_column->boundRows()) {
        const RowPlace& row = m_places[i];
        QWidget* widget = m_column->widgetAt(i);
        if (!widget)
            continue;
        if (row.item < 0) {
            auto* header = static_cast<QLabel*>(widget);
            // A day can gain cards while its header stays bound, so the text with the count is
            // written again.
            setHeaderText(header, row.group, language);
            ink(header, VLColor::vlNotebookMetadata());
            continue;
        }
        auto* card = static_cast<LongSessionHistoryCard*>(widget);
        card->setItem(itemOf(row.group, row.item));
        card->refresh();
    }
    placeRows();
    const bool footer
        = screen.history().hasMoreBrowsingHistory() || screen.history().isLoadingBrowsingHistory();
    m_footer->setVisible(footer);
    m_footerSpinner->setVisible(screen.history().isLoadingBrowsingHistory());
    // 44 with the spinner and 20 without; 8 of each is the top margin of the footer's layout.
    m_footer->setMinimumHeight(screen.history().isLoadingBrowsingHistory() ? 36 + 8 : 12 + 8);
    m_footer->setAccessibleName(screen.history().isLoadingBrowsingHistory()
            ? LongSessionHistoryTexts::loadingMore(language)
            : QString());
    // Set even when no further page exists, since requestNextHistoryPage checks that itself.
    m_scroll->setProperty(kLoadMoreActionProperty, LongSessionHistoryTexts::loadMore(language));
    const bool suppressed = m_env.isSettingsOverlayRequested && m_env.isSettingsOverlayRequested();
    if (m_indicator && m_indicator->isSuppressed() != suppressed)
        m_indicator->setSuppressed(suppressed);
    // The callback holds the pane by QPointer, so a call that comes after the pane is deleted does
    // nothing.
    if (m_monitor)
        m_monitor->update(screen.history().hasMoreBrowsingHistory(),
            screen.history().isLoadingBrowsingHistory(), 160, [self = QPointer(this)] {
                if (self)
                    self->requestNextHistoryPage();
            });
    // A picked day waits for its group and for the search to end; the
    // anchor follows the items.
    const QString query = f.historySearchQuery;
    // A key whose day has no row yet stays pending. Comparing the key alone would try it once; the
    // query and itemsChanged bring further tries, for instance when the next page adds that day.
    if (f.pendingHistoryScrollKey != m_lastScrollKey || query != m_lastQuery || itemsChanged) {
        m_lastScrollKey = f.pendingHistoryScrollKey;
        m_lastQuery = query;
        performPendingHistoryScroll();
    }
    // Added records set itemsChanged, which carries the search for the anchor on from page to
    // page.
    if (itemsChanged)
        restoreHistoryScrollAnchor();
}

// Has to run after the page is chosen, as it reads the current index. The flag is written only
// when the animation starts or stops, and after its state has changed, so a call that comes back
// here out of the update finds nothing to do.
void LongSessionHistoryListPane::syncSkeletonPulse()
{
    const bool shows = isVisible() && m_stack->currentIndex() == 0
        && !VLAppKitTheme::accessibility(this).reduceMotion;
    if (shows && m_pulse->state() != QAbstractAnimation::Running) {
        m_pulse->start();
        m_env.state.update([](LongSessionWorkbenchState::Fields& f) { f.historySkeletonPulse = true; });
    } else if (!shows && m_pulse->state() == QAbstractAnimation::Running) {
        m_pulse->stop();
        // A stopped animation leaves the opacity of its last frame, as low as 0.55, so full
        // opacity is set again.
        static_cast<Skeleton*>(m_skeleton)->setOpacity(1);
        m_env.state.update([](LongSessionWorkbenchState::Fields& f) { f.historySkeletonPulse = false; });
    }
}

void LongSessionHistoryListPane::setHeaderText(QLabel* header, int group, AppLanguage language)
{
    const HistoryDayGroup& day = m_groups[group];
    QString title = LongSessionL10n::historyDaySectionTitle(language, day.date, m_env.screen.calendar());
    // The number of the day's cards is added in the history context only.
    if (m_context == HistoryListContext::history)
        title += QStringLiteral("  ·  ") + LongSessionL10n::historyDayItemCount(language, day.items.size());
    header->setText(title);
}

// Gives a row its widget, reusing the spare if there is one. The casts check nothing, so they
// depend on a spare coming from a row of the same kind, which is why rowFor keeps days and cards
// apart.
QWidget* LongSessionHistoryListPane::bindRow(int index, QWidget* spare)
{
    const RowPlace& row = m_places[index];
    const AppLanguage language = m_env.interfaceLanguage();
    if (row.item < 0) {
        auto* header = static_cast<QLabel*>(spare);
        if (!header) {
            header = plainLabel(m_column, QStringLiteral("history.dayHeader"));
            header->setContentsMargins(4, 2, 4, 2);
        }
        header->setProperty(kDayKeyProperty, m_groups[row.group].id);
        header->setFont(VLFont::system(12, VLFontWeight::regular, language));
        ink(header, VLColor::vlNotebookMetadata());
        setHeaderText(header, row.group, language);
        return header;
    }
    const HistoryItem& item = itemOf(row.group, row.item);
    if (auto* card = static_cast<LongSessionHistoryCard*>(spare)) {
        // A card let go of shows another record; what it shows comes from
        // the record and the state, nothing of the last one stays.
        card->setItem(item);
        card->refresh();
        return card;
    }
    return new LongSessionHistoryCard(m_env, item, m_compact, m_context, m_column);
}

// Empties the column and the lists that mirror it in one step, as they must agree row by row.
// m_shownFolder stays, so the rebuild that follows does not pass for a change of folder.
void LongSessionHistoryListPane::forgetRows()
{
    m_column->clear();
    m_places.clear();
    m_shownIDs.clear();
    m_shownDays.clear();
}

// Makes the column's row and its place as a pair, so both lists can grow in step. A negative item
// stands for the day header. The day id or the record id as text is the key that cardFor,
// rowIndexFor and performPendingHistoryScroll search with.
std::pair<VLLazyColumn::Row, LongSessionHistoryListPane::RowPlace> LongSessionHistoryListPane::rowFor(
    int group, int item, int spaceBefore) const
{
    if (item < 0)
        return { VLLazyColumn::Row { dayRow, m_groups[group].id, spaceBefore },
            RowPlace { group, item, QUuid() } };
    const QUuid id = itemOf(group, item).id;
    return { VLLazyColumn::Row { cardRow, id.toString(), spaceBefore }, RowPlace { group, item, id } };
}

// A group holds positions in the browsing list, so m_groups must have been built from the list as
// it is now. The reference points into that list; use it before the list changes.
const LongSessionHistoryListPane::HistoryItem& LongSessionHistoryListPane::itemOf(int group, int item) const
{
    return m_env.screen.history().browsingHistoryItems()[m_groups[group].items[item]];
}

std::optional<std::pair<int, int>> LongSessionHistoryListPane::topRow() const
{
    return m_column->topRow();
}

void LongSessionHistoryListPane::placeRows()
{
    m_column->place();
}

int LongSessionHistoryListPane::rowIndexFor(const QUuid& id) const
{
    return m_column->indexOf(cardRow, id.toString());
}

// Only rows near the view are examined, not the whole list. While the pane is hidden the last set
// of ids stays in the state.
void LongSessionHistoryListPane::updateVisibleItems()
{
    if (!m_scroll || !isVisible())
        return;
    const int viewTop = m_column->viewTop();
    const int viewBottom = viewTop + m_scroll->viewport()->height();
    QSet<QUuid> visible;
    const auto [begin, end] = m_column->nearRows();
    for (int i = begin; i < end; ++i) {
        const RowPlace& row = m_places[i];
        const int top = m_column->rowTop(i);
        // A card counts if some part of it is in the view; touching the edge is not enough. With a
        // view from 100 to 500, a card 60 high at 40 ends at 100 and is left out, while at 41 it
        // is in.
        if (row.item >= 0 && top < viewBottom && top + m_column->rowHeight(i) > viewTop)
            visible.insert(row.id);
    }
    // This runs on each scroll step, so a set that stays the same is not written again.
    if (visible == m_env.state.fields().historyVisibleItemIDs)
        return;
    m_env.state.updateUnannounced(
        [&](LongSessionWorkbenchState::Fields& f) { f.historyVisibleItemIDs = visible; });
}

// Brings the row to the top of the view, or as near as the scroll range allows. An index of -1,
// from a key without a row, is ignored, so callers can pass a lookup straight in.
void LongSessionHistoryListPane::scrollToRow(int index, bool animated)
{
    if (index < 0 || index >= m_column->rowCount())
        return;
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // An animation stopped before its end does not emit finished, so the earlier scroll cannot
    // settle on its old row afterwards.
    if (m_scrollAnimation)
        m_scrollAnimation->stop();
    // The rows on the way are measured as they come near: the row is
    // placed again at its measured top once there.
    const auto settle = [this, bar, index] {
        // Each step can bring rows near whose measured heights shift the target, so it is computed
        // anew, at most three times. The last rows cannot reach the top: a target of 900 with a
        // maximum of 700 is clamped to 700, and the loop can see that it has arrived.
        for (int pass = 0; pass < 3; ++pass) {
            const int to = std::clamp(m_column->scrollValueFor(index), bar->minimum(), bar->maximum());
            if (to == bar->value())
                break;
            bar->setValue(to);
        }
    };
    if (!animated || VLAppKitTheme::accessibility(this).reduceMotion) {
        settle();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(bar->value());
    // Rows on the way may still stand at their estimated heights, so this end is provisional and
    // settle corrects it.
    animation->setEndValue(std::clamp(m_column->scrollValueFor(index), bar->minimum(), bar->maximum()));
    animation->setDuration(200);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, bar, [bar](const QVariant& v) { bar->setValue(v.toInt()); });
    const int rows = m_column->rowCount();
    connect(animation, &QVariantAnimation::finished, this, [this, settle, rows] {
        // settle holds a row number, which may mean another row once the number of rows has
        // changed; the view then stays where the animation left it.
        if (m_column->rowCount() == rows)
            settle();
    });
    m_scrollAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// During a search, or while the day has no row, the key stays in the state for refreshList to try
// again.
void LongSessionHistoryListPane::performPendingHistoryScroll()
{
    const LongSessionWorkbenchState::Fields& f = m_env.state.fields();
    if (!LongSessionHistoryRules::trimmedQuery(f.historySearchQuery).isEmpty() || !f.pendingHistoryScrollKey)
        return;
    // Copied because f refers to the live fields, where the update below resets the key.
    const QString key = *f.pendingHistoryScrollKey;
    if (m_column->indexOf(dayRow, key) < 0)
        return;
    // Cleared before the scroll is queued, so a refresh in between does not queue a second one.
    m_env.state.update([](LongSessionWorkbenchState::Fields& fields) { fields.pendingHistoryScrollKey.reset(); });
    // After the next layout, so the view has its height.
    QTimer::singleShot(0, this, [self = QPointer(this), key] {
        if (!self)
            return;
        // Delivers the layout requests still waiting, so the scroll range is current before the
        // target is clamped to it. The row is looked up again because the rows may have changed
        // since the timer was set.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        self->scrollToRow(self->m_column->indexOf(dayRow, key), true);
    });
}

// Pages forward until the record is loaded. If it is on the third page, the first call asks for
// the second, the rows that brings lead to a request for the third, and the next call scrolls and
// drops the anchor. A hidden pane keeps the anchor for later.
void LongSessionHistoryListPane::restoreHistoryScrollAnchor()
{
    const std::optional<QUuid> anchor = m_env.state.fields().pendingHistoryAnchorID;
    if (!anchor || !isVisible())
        return;
    const LongSessionViewModel& screen = m_env.screen;
    const QList<HistoryItem>& items = screen.history().browsingHistoryItems();
    const bool loaded = std::any_of(items.begin(), items.end(), [&](const HistoryItem& i) { return i.id == *anchor; });
    if (loaded) {
        // At once, so the card is there when the anchor is dropped, and
        // again after the next layout, when the view has its final height.
        scrollToRow(rowIndexFor(*anchor), false);
        // The anchor is dropped even if the record is loaded but has no row, as when it is in no
        // group; its index is then -1 and nothing scrolls.
        m_env.state.update([](LongSessionWorkbenchState::Fields& f) { f.pendingHistoryAnchorID.reset(); });
        QTimer::singleShot(0, this, [self = QPointer(this), id = *anchor] {
            if (!self)
                return;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            self->scrollToRow(self->rowIndexFor(id), false);
        });
        return;
    }
    if (!screen.history().hasMoreBrowsingHistory() || screen.history().isLoadingBrowsingHistory()) {
        m_env.state.update([](LongSessionWorkbenchState::Fields& f) { f.pendingHistoryAnchorID.reset(); });
        return;
    }
    requestNextHistoryPage();
}

} // namespace velmora
