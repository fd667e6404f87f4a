#include "VelmoraTrovik/workbench/history/LongSessionHistoryListPane.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFloatingScrollIndicator.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/workbench/LongSessionScrollMonitors.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryCard.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryTexts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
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

const char* const kDayKeyProperty = "historyDayKey";
// The localized name of the list's "load more" accessibility action.
const char* const kLoadMoreActionProperty = "historyLoadMoreAction";
const char* const kListName = "history.list";

// The list as assistive technology sees it: besides what every widget
// offers, an action that asks for the next page of records, as the
// paging monitor would.
class HistoryListAccessible final : public QAccessibleWidget {
public:
    explicit HistoryListAccessible(QWidget* list) : QAccessibleWidget(list, QAccessible::List) { }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        const QString loadMore = loadMoreName();
        if (!loadMore.isEmpty())
            names.append(loadMore);
        return names;
    }
    QString localizedActionName(const QString& name) const override
    {
        return name == loadMoreName() ? name : QAccessibleWidget::localizedActionName(name);
    }
    void doAction(const QString& name) override
    {
        if (name.isEmpty() || name != loadMoreName())
            return QAccessibleWidget::doAction(name);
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

QLabel* plainLabel(QWidget* parent, const QString& name = {})
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

void ink(QWidget* widget, const VLColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color.resolve(widget));
    widget->setPalette(palette);
}

} // namespace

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
        const qreal wave = QEasingCurve(QEasingCurve::InOutSine).valueForProgress(t < 0.5 ? t * 2 : (1 - t) * 2);
        static_cast<Skeleton*>(m_skeleton)->setOpacity(1 - 0.45 * wave);
    });

    m_listPage = new QWidget(m_stack);
    auto* listLayout = new QVBoxLayout(m_listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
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
    m_rows = new QWidget(container);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    containerLayout->addWidget(m_rows);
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
        m_indicator = new VLFloatingScrollIndicator(container, *m_env.clock);
        m_indicator->setTrailingInset(3);
        m_indicator->setSearchesSiblings(false);
        m_indicator->lower();
    }
    m_scroll->setWidget(container);
    listLayout->addWidget(m_scroll);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
        &LongSessionHistoryListPane::updateVisibleItems);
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

LongSessionHistoryListPane::Content LongSessionHistoryListPane::content() const
{
    if (m_stack->currentWidget() == m_listPage)
        return Content::list;
    if (m_stack->currentWidget() == m_statePage)
        return m_loadMore->isVisibleTo(m_statePage) || !m_env.screen.browsingHistoryItems().isEmpty()
            ? Content::noMatch
            : Content::empty;
    return Content::skeleton;
}

QList<QWidget*> LongSessionHistoryListPane::rowWidgets() const
{
    QList<QWidget*> rows;
    for (int i = 0; i < m_rowsLayout->count(); ++i) {
        QWidget* block = m_rowsLayout->itemAt(i)->widget();
        if (!block || !block->layout())
            continue;
        for (int j = 0; j < block->layout()->count(); ++j) {
            if (QWidget* row = block->layout()->itemAt(j)->widget())
                rows.append(row);
        }
    }
    return rows;
}

QList<LongSessionHistoryCard*> LongSessionHistoryListPane::cards() const
{
    QList<LongSessionHistoryCard*> list;
    for (QWidget* row : rowWidgets()) {
        if (auto* card = qobject_cast<LongSessionHistoryCard*>(row))
            list.append(card);
    }
    return list;
}

QList<QLabel*> LongSessionHistoryListPane::dayHeaders() const
{
    QList<QLabel*> list;
    for (QWidget* row : rowWidgets()) {
        if (auto* header = qobject_cast<QLabel*>(row))
            list.append(header);
    }
    return list;
}

LongSessionHistoryCard* LongSessionHistoryListPane::cardFor(const QUuid& id) const
{
    return m_cards.value(id);
}

void LongSessionHistoryListPane::requestNextHistoryPage()
{
    const LongSessionViewModel& screen = m_env.screen;
    if (!screen.hasMoreBrowsingHistory() || screen.historyBrowsing().isLoadingHistory
        || screen.isLoadingBrowsingHistory() || !m_env.commands)
        return;
    (void)m_env.commands->loadMoreBrowsingHistory();
}

void LongSessionHistoryListPane::refreshList(AppLanguage language)
{
    const LongSessionViewModel& screen = m_env.screen;
    const LongSessionWorkbenchState::Fields& f = m_env.state.fields();
    const bool loading = LongSessionHistoryRules::isInitialHistoryLoading(screen.historyBrowsing(), screen.historyItems());
    const QList<HistoryItem>& items = screen.browsingHistoryItems();
    static_cast<Skeleton*>(m_skeleton)->setCompact(m_compact);
    if (loading) {
        m_stack->setCurrentIndex(0);
    } else if (!items.isEmpty() && !m_groups.isEmpty()) {
        m_stack->setCurrentWidget(m_listPage);
    } else {
        m_stack->setCurrentWidget(m_statePage);
        const bool noMatch = !items.isEmpty();
        m_stateIcon->setPixmap(VLSymbols::pixmap(noMatch ? QStringLiteral("magnifyingglass") : QStringLiteral("tray"),
            VLColor::vlNotebookMetadata().resolve(this), m_compact ? 22 : 26, devicePixelRatioF()));
        m_statePage->layout()->setContentsMargins(0, m_compact ? 0 : 16, 0, m_compact ? 0 : 16);
        m_stateTitle->setText(
            noMatch ? LongSessionHistoryTexts::noMatchTitle(language) : LongSessionHistoryTexts::emptyTitle(language));
        m_stateTitle->setFont(VLFont::system(m_compact ? 13 : 14, VLFontWeight::regular, language));
        ink(m_stateTitle, VLColor::vlTextPrimary());
        m_stateSubtitle->setText(noMatch ? LongSessionHistoryTexts::noMatchSubtitle(language)
                : screen.historyBrowsing().selectedHistoryFolder ? LongSessionHistoryTexts::emptySubtitleFolder(language)
                                                                 : LongSessionHistoryTexts::emptySubtitleAll(language));
        m_stateSubtitle->setFont(VLFont::system(13, VLFontWeight::regular, language));
        ink(m_stateSubtitle, VLColor::vlNotebookMetadata());
        const bool loadingPage = screen.isLoadingBrowsingHistory();
        m_loadMore->setVisible(noMatch && screen.hasMoreBrowsingHistory());
        m_loadMore->setEnabled(!loadingPage);
        m_loadMore->setText(loadingPage ? QString() : LongSessionHistoryTexts::loadMore(language));
        m_loadMore->setAccessibleName(LongSessionHistoryTexts::loadMore(language));
        m_loadMoreSpinner->setVisible(loadingPage);
    }
    syncSkeletonPulse();

    // The rows: a day header before each day's cards. Pages only add rows
    // at the end, so the built ones stay. The rows a refresh adds go into
    // one block of their own, filled before it is shown: the list then lays
    // out once for the new page, and the blocks before it keep their
    // measured heights. Shown one by one, every new card would lay out the
    // whole list again.
    QStringList signature { QString::number(int(m_compact)), toString(language) };
    for (const HistoryDayGroup& group : m_groups) {
        signature.append(QStringLiteral("d:") + group.id);
        for (const HistoryItem& item : group.items)
            signature.append(item.id.toString(QUuid::WithoutBraces));
    }
    // A new folder rebuilds the list from its top.
    const bool folderChanged = screen.historyBrowsing().selectedHistoryFolder != m_shownFolder;
    const bool appendOnly = !folderChanged && signature.size() >= m_rowSignature.size() && !m_rowSignature.isEmpty()
        && std::equal(m_rowSignature.begin(), m_rowSignature.end(), signature.begin());
    const bool itemsChanged = signature != m_rowSignature;
    if (itemsChanged) {
        if (!appendOnly) {
            while (QLayoutItem* row = m_rowsLayout->takeAt(0)) {
                delete row->widget();
                delete row;
            }
            m_cards.clear();
            m_headers.clear();
        }
        const Calendar calendar = screen.calendar();
        bool first = m_headers.isEmpty();
        QWidget* block = nullptr;
        QVBoxLayout* blockLayout = nullptr;
        const auto newRows = [&] {
            if (!blockLayout) {
                block = new QWidget(m_rows);
                block->setObjectName(QStringLiteral("history.rowBlock"));
                blockLayout = new QVBoxLayout(block);
                blockLayout->setContentsMargins(0, 0, 0, 0);
                blockLayout->setSpacing(0);
            }
            return blockLayout;
        };
        for (const HistoryDayGroup& group : m_groups) {
            QLabel* header = m_headers.value(group.id);
            if (!header) {
                QVBoxLayout* rows = newRows();
                header = plainLabel(block, QStringLiteral("history.dayHeader"));
                header->setProperty(kDayKeyProperty, group.id);
                header->setContentsMargins(4, first ? 2 : (m_compact ? 14 : 18), 4, 2);
                rows->addWidget(header);
                m_headers.insert(group.id, header);
            }
            first = false;
            QString title = LongSessionL10n::historyDaySectionTitle(language, group.date, calendar);
            if (m_context == HistoryListContext::history)
                title += QStringLiteral("  ·  ") + LongSessionL10n::historyDayItemCount(language, group.items.size());
            header->setText(title);
            header->setFont(VLFont::system(12, VLFontWeight::regular, language));
            ink(header, VLColor::vlNotebookMetadata());
            for (const HistoryItem& item : group.items) {
                if (m_cards.contains(item.id))
                    continue;
                QVBoxLayout* rows = newRows();
                auto* card = new LongSessionHistoryCard(m_env, item, m_compact, m_context, block);
                rows->addSpacing(m_compact ? 6 : 8);
                rows->addWidget(card);
                m_cards.insert(item.id, card);
            }
        }
        if (block)
            m_rowsLayout->addWidget(block);
        m_rowSignature = signature;
        m_shownFolder = screen.historyBrowsing().selectedHistoryFolder;
        if (folderChanged)
            m_scroll->verticalScrollBar()->setValue(0);
    }
    // A record read again under the same id (renamed, moved) replaces its
    // card's copy.
    for (const HistoryDayGroup& group : m_groups) {
        for (const HistoryItem& item : group.items) {
            if (LongSessionHistoryCard* card = m_cards.value(item.id))
                card->setItem(item);
        }
    }
    // The cards follow the selection, the open session, its work and the
    // folders; a scroll or a page load alone leaves them as they are. What
    // every card reads redraws them all; a record's own folder redraws only
    // its card, so a new page does not touch the cards built before it.
    QStringList inputs { toString(language), QString::number(f.isHistorySelecting),
        QString::number(f.isStartingContinuation), QString::number(screen.isLiveActive()),
        QString::number(screen.insightGenerationInFlight()), QString::number(screen.isDeletingSession()),
        screen.activeSessionDirectory().value_or(QString()), QString::number(int(screen.phase())),
        QString::number(screen.fileProgressDone()), QString::number(screen.fileProgressTotal()),
        QString::number(screen.rawText().size()) };
    const qsizetype fixedInputs = inputs.size();
    for (const QUuid& id : f.selectedHistoryIDs)
        inputs.append(id.toString());
    for (const QString& directory : screen.cloudInsightSessionDirectories())
        inputs.append(directory);
    std::sort(inputs.begin() + fixedInputs, inputs.end());
    const QString cardInputs = inputs.join(u'\n');
    const bool everyCard = cardInputs != m_cardInputs;
    m_cardInputs = cardInputs;
    QHash<QUuid, QString> folders;
    folders.reserve(items.size());
    for (const HistoryItem& item : items) {
        const QString folder = screen.historyFolderName(item.directory).value_or(QString());
        LongSessionHistoryCard* card = m_cards.value(item.id);
        if (card && !everyCard) {
            const auto shown = m_cardFolders.constFind(item.id);
            if (shown != m_cardFolders.cend() && *shown != folder)
                card->refresh();
        }
        folders.insert(item.id, folder);
    }
    m_cardFolders = std::move(folders);
    if (everyCard) {
        for (LongSessionHistoryCard* card : std::as_const(m_cards))
            card->refresh();
    }
    const bool footer = screen.hasMoreBrowsingHistory() || screen.isLoadingBrowsingHistory();
    m_footer->setVisible(footer);
    m_footerSpinner->setVisible(screen.isLoadingBrowsingHistory());
    m_footer->setMinimumHeight(screen.isLoadingBrowsingHistory() ? 36 + 8 : 12 + 8);
    m_footer->setAccessibleName(
        screen.isLoadingBrowsingHistory() ? LongSessionHistoryTexts::loadingMore(language) : QString());
    m_scroll->setProperty(kLoadMoreActionProperty, LongSessionHistoryTexts::loadMore(language));
    const bool suppressed = m_env.isSettingsOverlayRequested && m_env.isSettingsOverlayRequested();
    if (m_indicator && m_indicator->isSuppressed() != suppressed)
        m_indicator->setSuppressed(suppressed);
    if (m_monitor)
        m_monitor->update(screen.hasMoreBrowsingHistory(), screen.isLoadingBrowsingHistory(), 160,
        [self = QPointer(this)] {
            if (self)
                self->requestNextHistoryPage();
        });
    // A picked day waits for its group and for the search to end; the
    // anchor follows the items.
    const QString query = f.historySearchQuery;
    if (f.pendingHistoryScrollKey != m_lastScrollKey || query != m_lastQuery || itemsChanged) {
        m_lastScrollKey = f.pendingHistoryScrollKey;
        m_lastQuery = query;
        performPendingHistoryScroll();
    }
    if (itemsChanged)
        restoreHistoryScrollAnchor();
}

void LongSessionHistoryListPane::syncSkeletonPulse()
{
    const bool shows = isVisible() && m_stack->currentIndex() == 0
        && !VLAppKitTheme::accessibility(this).reduceMotion;
    if (shows && m_pulse->state() != QAbstractAnimation::Running) {
        m_pulse->start();
        m_env.state.update([](LongSessionWorkbenchState::Fields& f) { f.historySkeletonPulse = true; });
    } else if (!shows && m_pulse->state() == QAbstractAnimation::Running) {
        m_pulse->stop();
        static_cast<Skeleton*>(m_skeleton)->setOpacity(1);
        m_env.state.update([](LongSessionWorkbenchState::Fields& f) { f.historySkeletonPulse = false; });
    }
}

void LongSessionHistoryListPane::updateVisibleItems()
{
    if (!m_scroll || !isVisible())
        return;
    const QRect viewport = m_scroll->viewport()->rect();
    QSet<QUuid> visible;
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it) {
        const QRect area(it.value()->mapTo(m_scroll->viewport(), QPoint(0, 0)), it.value()->size());
        if (area.intersects(viewport))
            visible.insert(it.key());
    }
    if (visible == m_env.state.fields().historyVisibleItemIDs)
        return;
    m_env.state.update([&](LongSessionWorkbenchState::Fields& f) { f.historyVisibleItemIDs = visible; });
}

void LongSessionHistoryListPane::scrollTo(QWidget* target, bool animated)
{
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const int to = std::clamp(target->mapTo(m_scroll->widget(), QPoint(0, 0)).y(), bar->minimum(), bar->maximum());
    if (m_scrollAnimation)
        m_scrollAnimation->stop();
    if (!animated || VLAppKitTheme::accessibility(this).reduceMotion) {
        bar->setValue(to);
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(bar->value());
    animation->setEndValue(to);
    animation->setDuration(200);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, bar, [bar](const QVariant& v) { bar->setValue(v.toInt()); });
    m_scrollAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void LongSessionHistoryListPane::performPendingHistoryScroll()
{
    const LongSessionWorkbenchState::Fields& f = m_env.state.fields();
    if (!LongSessionHistoryRules::trimmedQuery(f.historySearchQuery).isEmpty() || !f.pendingHistoryScrollKey)
        return;
    const QString key = *f.pendingHistoryScrollKey;
    QLabel* header = m_headers.value(key);
    if (!header)
        return;
    m_env.state.update([](LongSessionWorkbenchState::Fields& fields) { fields.pendingHistoryScrollKey.reset(); });
    // After the next layout, so the new rows have their places.
    QTimer::singleShot(0, this, [self = QPointer(this), target = QPointer<QWidget>(header)] {
        if (self && target) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            self->scrollTo(target, true);
        }
    });
}

void LongSessionHistoryListPane::restoreHistoryScrollAnchor()
{
    const std::optional<QUuid> anchor = m_env.state.fields().pendingHistoryAnchorID;
    if (!anchor || !isVisible())
        return;
    const LongSessionViewModel& screen = m_env.screen;
    const QList<HistoryItem>& items = screen.browsingHistoryItems();
    const bool loaded = std::any_of(items.begin(), items.end(), [&](const HistoryItem& i) { return i.id == *anchor; });
    if (loaded) {
        m_env.state.update([](LongSessionWorkbenchState::Fields& f) { f.pendingHistoryAnchorID.reset(); });
        QTimer::singleShot(0, this, [self = QPointer(this), id = *anchor] {
            if (!self)
                return;
            if (LongSessionHistoryCard* card = self->cardFor(id)) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                self->scrollTo(card, false);
            }
        });
        return;
    }
    if (!screen.hasMoreBrowsingHistory() || screen.isLoadingBrowsingHistory()) {
        m_env.state.update([](LongSessionWorkbenchState::Fields& f) { f.pendingHistoryAnchorID.reset(); });
        return;
    }
    requestNextHistoryPage();
}

} // namespace velmora
