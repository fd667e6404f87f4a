/*
 * Shows a keyword topic's related cards as one scrolling column that holds row widgets only for
 * cards near the visible area. New inputs, context or sort order go through relayoutColumn, which
 * turns the presentation into a flat list of items; placeItems then gives each item a position,
 * creates and drops rows, and framesChanged passes the row rectangles on to find out whether focus
 * should move. View state such as expanded passages lives in the panel, keyed by record, so it
 * outlasts the rows. The list must be built before syncTokens compares card ids or scrollTo looks
 * up a target, and m_placing keeps placement from re-entering itself.
 */
#include "VelmoraTrovik/museum/reading/MuseumReadingPanel.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFloatingScrollIndicator.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/museum/chains/MuseumThinkingChainCoordinator.h"
#include "VelmoraTrovik/museum/keywords/MuseumKeywordPalette.h"
#include "VelmoraTrovik/museum/reading/MuseumChainControls.h"
#include "VelmoraTrovik/museum/reading/MuseumReadingCards.h"

#include <QAbstractSlider>
#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <utility>

namespace velmora {

namespace {

// A section title, its count and a rule taking the rest of the row.
class SectionHeader final : public QWidget {
public:
    // The rule colour is resolved here for one appearance and then kept, so a header cannot follow
    // a context change. It doesn't need to, as relayoutColumn replaces the headers on each run.
    SectionHeader(const MuseumReadingProjectSection& section, const MuseumViewContext& context, QWidget* parent)
        : QWidget(parent), m_rule(VLColor::vlNotebookEdge().resolve(context.appearance))
    {
        setObjectName(QStringLiteral("museum.reading.section.") + section.key);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 2, 0, 2);
        row->setSpacing(8);
        auto* title = new MuseumTextView(section.title, MuseumViewKit::font(context, 12.5, VLFontWeight::semibold),
            MuseumViewKit::secondary(context), this);
        title->setHugsText(true);
        title->setLineLimit(1);
        row->addWidget(title);
        auto* count = new MuseumTextView(MuseumL10n::noteCount(section.cards.size(), context.language),
            MuseumViewKit::font(context, 11.5), MuseumViewKit::tertiary(context), this);
        count->setHugsText(true);
        count->setLineLimit(1);
        row->addWidget(count);
        // An empty widget that takes the stretch left by the title and count. The layout thereby
        // works out where the rule goes, and paintEvent only reads this widget's geometry.
        m_ruleSpace = new QWidget(this);
        m_ruleSpace->setMinimumWidth(8);
        row->addWidget(m_ruleSpace, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect space = m_ruleSpace->geometry();
        painter.fillRect(QRectF(space.x(), space.center().y(), space.width(), 0.75), m_rule);
    }

private:
    QColor m_rule;
    QWidget* m_ruleSpace;
};

// Widgets whose height depends on their width are asked for it at the given width; the rest give
// their size hint. placeItems uses this for the items that are not cards: chain, section headers
// and notes.
int heightFor(QWidget* widget, int width)
{
    return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

// Key presses that eventFilter counts as scrolling by the user. A key left out here can still
// reach the scroll area, but it does not mark the scroll intent.
bool isNavigationKey(int key)
{
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Space:
        return true;
    default:
        return false;
    }
}

} // namespace

MuseumReadingPanel::MuseumReadingPanel(Inputs inputs, Callbacks callbacks, const MuseumViewContext& context,
    Clock& clock, MuseumReadingQuoteMemo& quotes, MuseumReadingDates& dates, QWidget* parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_callbacks(std::move(callbacks)), m_context(context),
      m_clock(clock), m_quotes(quotes), m_dates(dates), m_outer(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("museum.reading"));
    setAccessibleName(MuseumL10n::format(MuseumL10n::Key::relatedReading, context.language));
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_outer->setSpacing(0);
    // Depends on m_context, which the initialiser list has already set.
    updateBackground();

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("museum.reading.scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // placeItems sets the size of m_column itself, so the scroll area must not stretch it to the
    // viewport.
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The hidden bar still holds the scroll position and range. The placement code reads and moves
    // it through verticalScrollBar().
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it. Rows, headers and the chain are children of m_content inside it.
    m_column = new QWidget;
    m_column->setAutoFillBackground(false);
    m_content = new QWidget(m_column);
    auto* indicator = new VLFloatingScrollIndicator(m_column, m_clock);
    indicator->setSuppressed(false);
    indicator->setTrailingInset(3);
    indicator->setSearchesSiblings(false);
    // Puts the indicator beneath its sibling m_content, so where the two overlap the content is
    // painted on top and gets the mouse first.
    indicator->lower();
    m_scroll->setWidget(m_column);

    // User scrolling: the scroll bar's own actions, the wheel and the
    // navigation keys. A programmatic setValue goes through none of them.
    connect(m_scroll->verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
        [this](int) { m_scrollIntent.markUserScroll(); });
    // A moved view can bring cards into reach that have no row yet, so each change places the
    // items again. Changes made during placement or by scrollTo are skipped: the code that set
    // m_placing finishes that work itself.
    connect(m_scroll->verticalScrollBar(), &QAbstractSlider::valueChanged, this, [this] {
        if (m_placing)
            return;
        placeItems();
        framesChanged();
    });
    m_scroll->viewport()->installEventFilter(this);
    // A row or the chain that grows or shrinks asks its parent for a layout.
    m_content->installEventFilter(this);
    m_scroll->installEventFilter(this);

    m_outer->addWidget(m_scroll, 1);
    // Needs the scroll area, m_column and m_content from above, and must come before syncTokens,
    // which reads the card ids from the presentation built here.
    relayoutColumn();
    rebuildHeader();
    syncTokens(true);
}

MuseumReadingPanel::~MuseumReadingPanel() = default;

// The colour is resolved for the current appearance, so setContext has to call this again after
// changing m_context.
void MuseumReadingPanel::updateBackground()
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, VLColor::vlNotebookPage().resolve(m_context.appearance));
    setPalette(palette);
}

void MuseumReadingPanel::setInputs(Inputs inputs)
{
    if (inputs == m_inputs)
        return;
    // A copy of the new inputs with the old focus and scroll revision put back. If it equals
    // m_inputs, nothing else has changed, and the item list can stay as it is while only the rows
    // losing or gaining focus are updated.
    Inputs focusOnly = inputs;
    focusOnly.focusedID = m_inputs.focusedID;
    focusOnly.scrollRevision = m_inputs.scrollRevision;
    if (focusOnly == m_inputs) {
        // The new focus is stored before refreshFocus runs, since that compares the old value with
        // m_inputs.focusedID.
        const std::optional<QString> was = std::exchange(m_inputs.focusedID, inputs.focusedID);
        m_inputs.scrollRevision = inputs.scrollRevision;
        refreshFocus(was);
        syncTokens(false);
        return;
    }
    // The chain panel follows one topic and one coordinator.
    if (m_chain
        && (inputs.topic.keyword.id != m_inputs.topic.keyword.id || inputs.chainCoordinator != m_inputs.chainCoordinator
            || inputs.chainUsesCloud != m_inputs.chainUsesCloud)) {
        // The chain panel got its topic, coordinator and cloud setting when it was constructed, so
        // a change in one of them means a new panel. This compares against the old inputs and so
        // must run before they are overwritten; relayoutColumn creates the replacement if the
        // chain is to be shown.
        m_chain->hide();
        m_chain->deleteLater();
        m_chain = nullptr;
    }
    m_inputs = std::move(inputs);
    relayoutColumn();
    rebuildHeader();
    syncTokens(false);
}

void MuseumReadingPanel::setContext(const MuseumViewContext& context)
{
    if (context == m_context)
        return;
    m_context = context;
    setAccessibleName(MuseumL10n::format(MuseumL10n::Key::relatedReading, context.language));
    updateBackground();
    // The chain panel was also built with the old context. With the pointer cleared,
    // relayoutColumn builds a new one when it is needed.
    if (m_chain) {
        m_chain->deleteLater();
        m_chain = nullptr;
    }
    relayoutColumn();
    rebuildHeader();
}

// Worked out from the current width on each call and not stored, so callers during a resize get
// values for the new width.
MuseumReadingMetrics MuseumReadingPanel::metrics() const
{
    return MuseumReadingMetrics::forWidth(width());
}

QColor MuseumReadingPanel::keywordColor() const
{
    // A keyword without a colour slot gets the colour of slot 0.
    return MuseumKeywordPalette::color(m_inputs.topic.keyword.colorSlot.value_or(0), m_context.dark());
}

std::optional<QString> MuseumReadingPanel::folderDisplayName(const QString& folder) const
{
    return MuseumReadingLayout::folderDisplayName(folder, m_inputs.folders, m_context.language);
}

void MuseumReadingPanel::setSortByTimeline(bool timeline)
{
    if (timeline == m_sortByTimeline)
        return;
    m_sortByTimeline = timeline;
    // A new order can change the id list, which syncTokens then sees as a changed card list and
    // may answer by scrolling to the focused card. It therefore has to run after the relayout.
    relayoutColumn();
    rebuildHeader();
    syncTokens(false);
}

// An empty result means no step has been stored for this record, which is different from a stored
// index of 0.
std::optional<int> MuseumReadingPanel::passageIndex(const QString& recordID) const
{
    const auto found = m_passageIndexes.constFind(recordID);
    if (found == m_passageIndexes.cend())
        return std::nullopt;
    return *found;
}

void MuseumReadingPanel::toggleMoreLink(const QString& recordID)
{
    // remove returns false when the id was not in the set, so this one test flips the state: a
    // first call inserts the id, a second takes it out. The other toggles work the same way.
    if (!m_expandedExtraRecords.remove(recordID))
        m_expandedExtraRecords.insert(recordID);
    refreshRows();
    if (m_callbacks.onFocus)
        m_callbacks.onFocus(recordID, false);
}

void MuseumReadingPanel::togglePlainPassage(const QString& recordID)
{
    if (!m_expandedPlainPassages.remove(recordID))
        m_expandedPlainPassages.insert(recordID);
    refreshRows();
    if (m_callbacks.onFocus)
        m_callbacks.onFocus(recordID, false);
}

void MuseumReadingPanel::stepPassage(const QString& recordID)
{
    for (const MuseumReadingCard& card : m_presentation.visible) {
        // Skipping cards without passages also keeps the modulo below from dividing by zero.
        if (card.source.id != recordID || card.passages.isEmpty())
            continue;
        const MuseumEditorialCardState state
            = MuseumEditorialCardState::of(card, m_inputs.focusedID, false, false, passageIndex(recordID));
        // Wraps at the end: with 3 passages, index 2 gives (2 + 1) % 3 = 0, the first one again.
        m_passageIndexes.insert(recordID, int((state.passageIndex + 1) % card.passages.size()));
    }
    refreshRows();
    if (m_callbacks.onFocus)
        m_callbacks.onFocus(recordID, false);
}

// Expansion is kept per record and index, so viewpoints of one card open independently. Without
// hasMore no state changes and only the focus callback is called.
void MuseumReadingPanel::toggleViewpoint(const QString& recordID, int index, bool hasMore)
{
    if (hasMore) {
        const QString key = MuseumViewpointItemState::expansionKey(recordID, index);
        if (!m_expandedViewpoints.remove(key))
            m_expandedViewpoints.insert(key);
        refreshRows();
    }
    if (m_callbacks.onFocus)
        m_callbacks.onFocus(recordID, false);
}

// Rebuilds the item list from m_inputs, m_sortByTimeline and m_context, which callers must have
// updated first. Section headers and the loading and empty notes are made anew; the chain panel
// and the rows of cards still shown are reused.
void MuseumReadingPanel::relayoutColumn()
{
    m_presentation = MuseumReadingLayout::presentation(
        m_inputs.cards, m_inputs.folders, m_sortByTimeline, m_context.language);
    const MuseumReadingMetrics measures = metrics();

    for (QWidget* header : m_sectionHeaders) {
        header->hide();
        header->deleteLater();
    }
    m_sectionHeaders.clear();
    // Goes through the addresses of both members so that each pointer is cleared along with its
    // widget; the code below may leave either one unset.
    for (QWidget** note : { &m_loading, &m_empty }) {
        if (*note) {
            (*note)->hide();
            (*note)->deleteLater();
            *note = nullptr;
        }
    }
    // The old items hold raw pointers to the headers and notes just scheduled for deletion, so the
    // list is emptied before anything can be placed from it.
    m_items.clear();

    // Spacing between shown items, as a box layout puts it, plus the extra
    // space asked for before the next one.
    const int spacing = m_sortByTimeline ? 14 : 12;
    // Applies to the next item only, as add resets it to 0. In timeline order the first card after
    // the chain gets 14 + 6 = 20 above it, and the cards after that get 14.
    int extra = 0;
    // An item is either a widget with card -1, or a null widget with an index into
    // m_presentation.visible. Rows for the second kind are created later by placeItems, when the
    // card comes near the view.
    const auto add = [&](QWidget* widget, int card) {
        Item item;
        item.widget = widget;
        item.card = card;
        item.spaceBefore = (m_items.isEmpty() ? 0 : spacing) + std::exchange(extra, 0);
        m_items.append(item);
    };

    const bool showsChain = m_sortByTimeline && m_inputs.chainCoordinator && m_callbacks.onRunTopicChain;
    if (showsChain) {
        if (!m_chain) {
            m_chain = new MuseumTopicChainPanel(*m_inputs.chainCoordinator, m_inputs.topic, m_inputs.cards,
                keywordColor(), m_inputs.chainUsesCloud, m_callbacks.onRunTopicChain, m_callbacks.onExtendTopicChain,
                m_callbacks.onSelectChainMaterial, m_context, m_content);
            m_chain->installEventFilter(this);
        } else {
            // A chain panel that is kept takes over the new cards only; setInputs has already
            // dropped it if its topic, coordinator or cloud setting changed.
            m_chain->setCards(m_inputs.cards);
        }
        m_chain->show();
        add(m_chain, -1);
        extra = 6;
    } else if (m_chain) {
        // Hidden and not deleted, so the same panel comes back when timeline order is chosen
        // again.
        m_chain->hide();
    }

    if (!m_sortByTimeline && m_presentation.projects.size() >= 2) {
        // Runs on across the sections, so m_presentation.visible must hold the cards section by
        // section. With sections of 3 and 2 cards, the first takes indexes 0 to 2 and the second 3
        // and 4.
        int index = 0;
        bool first = true;
        for (const MuseumReadingProjectSection& section : m_presentation.projects) {
            // Grouped spacing is already 12, so adding gap - 12 leaves exactly gap above each
            // later header: a gap of 28 gives 12 + 16.
            if (!first)
                extra = measures.gap - 12;
            first = false;
            auto* header = new SectionHeader(section, m_context, m_content);
            m_sectionHeaders.append(header);
            // Qt does not show a child by itself when it is added to a parent that is already
            // visible.
            header->show();
            add(header, -1);
            for (qsizetype n = 0; n < section.cards.size(); ++n)
                add(nullptr, index++);
        }
    } else {
        for (int index = 0; index < int(m_presentation.visible.size()); ++index)
            add(nullptr, index);
    }
    // The spinner stands in only while there are no cards; a reload with cards present keeps
    // showing them. The empty note below requires loading to be over, so the two do not appear
    // together.
    if (m_inputs.loading && m_inputs.cards.isEmpty()) {
        auto* holder = new QWidget(m_content);
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(24, 24, 24, 24);
        row->addStretch(1);
        row->addWidget(new VLSpinner(18, holder));
        row->addStretch(1);
        holder->setObjectName(QStringLiteral("museum.reading.loading"));
        m_loading = holder;
        holder->show();
        add(holder, -1);
    }
    if (!m_inputs.loading && m_presentation.primary.isEmpty()) {
        auto* note = new MuseumTextView(MuseumL10n::format(MuseumL10n::Key::noRelatedContent, m_context.language),
            MuseumViewKit::font(m_context, 13), MuseumViewKit::secondary(m_context), m_content);
        note->setObjectName(QStringLiteral("museum.reading.empty"));
        note->setContentsMargins(0, 16, 0, 16);
        m_empty = note;
        note->show();
        add(note, -1);
    }

    // Rows still shown are brought up to date; the others go, and their view
    // state stays with the panel.
    QHash<QString, int> shown;
    for (int index = 0; index < int(m_presentation.visible.size()); ++index)
        shown.insert(m_presentation.visible[index].source.id, index);
    // True when no section headers stand above the cards. placeItems and the refresh methods work
    // out the same condition and must stay in step with it, or a row would change its look
    // depending on which of them updated it last.
    const bool badge = m_sortByTimeline || m_presentation.projects.size() < 2;
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        const auto found = shown.constFind(it.key());
        if (found != shown.cend()) {
            it.value()->update(m_presentation.visible[*found], badge, measures.roomy, m_sortByTimeline);
            ++it;
            continue;
        }
        it.value()->hide();
        it.value()->deleteLater();
        it = m_rows.erase(it);
    }
    // The new items have no positions yet, so placeItems must not look for an anchor among them.
    m_itemsPlaced = false;
    sizeColumn();
}

// Cards without a row are skipped here; they get the current state when placeItems creates their
// row. Heights may change with the content, hence the new placement at the end.
void MuseumReadingPanel::refreshRows()
{
    const MuseumReadingMetrics measures = metrics();
    const bool grouped = !m_sortByTimeline && m_presentation.projects.size() >= 2;
    for (const MuseumReadingCard& card : m_presentation.visible) {
        if (MuseumReadingCardRow* row = m_rows.value(card.source.id))
            row->update(card, m_sortByTimeline || !grouped, measures.roomy, m_sortByTimeline);
    }
    sizeColumn();
}

void MuseumReadingPanel::refreshFocus(const std::optional<QString>& was)
{
    // Only the scroll revision differed, so no row needs an update, but the frames are still
    // reported.
    if (was == m_inputs.focusedID) {
        framesChanged();
        return;
    }
    const MuseumReadingMetrics measures = metrics();
    const bool grouped = !m_sortByTimeline && m_presentation.projects.size() >= 2;
    for (const MuseumReadingCard& card : m_presentation.visible) {
        // An empty optional equals no id, so when nothing was focused before, only the newly
        // focused card passes.
        if (card.source.id != was && card.source.id != m_inputs.focusedID)
            continue;
        if (MuseumReadingCardRow* row = m_rows.value(card.source.id))
            row->update(card, m_sortByTimeline || !grouped, measures.roomy, m_sortByTimeline);
    }
    sizeColumn();
}

// Placement comes first because framesChanged reads the geometry it sets.
void MuseumReadingPanel::sizeColumn()
{
    placeItems();
    framesChanged();
}

void MuseumReadingPanel::placeItems()
{
    // Resizing the column or moving the bar below can send signals and events that lead back here.
    // Nested calls return at once and leave the work to the running one.
    if (m_placing)
        return;
    const QScopedValueRollback placing(m_placing, true);
    const MuseumReadingMetrics measures = metrics();
    // The area spans the panel; its own width lags until it is laid out.
    const int viewportWidth = width();
    const int height = m_scroll->viewport()->height();
    // For example, a width of 1000 with insets of 20 leaves 960; with a reading maximum of 700 the
    // content is 700 wide and starts at 150. The outer max keeps a very narrow panel from giving a
    // negative width.
    const int available = std::max(viewportWidth - 2 * measures.horizontalInset, 0);
    const int contentWidth = std::min(available, measures.readingMaxWidth);
    // Blank space after the last item, so the end of the column can be scrolled well up into the
    // view: 330 for a height of 600. Below about 44 the minimum of 24 applies.
    const int bottom = std::max(int(height * 0.55), 24);
    const int left = (viewportWidth - contentWidth) / 2;
    // Cached heights hold for one content width only, as text wraps differently at another.
    if (contentWidth != m_measuredWidth) {
        m_heights.clear();
        m_measuredWidth = contentWidth;
    }
    const bool badge = m_sortByTimeline || m_presentation.projects.size() < 2;
    QScrollBar* bar = m_scroll->verticalScrollBar();

    // What is at the top of the view stays in place when the cards above it
    // turn out taller or shorter than they were taken to be.
    std::optional<std::pair<int, int>> anchor;
    if (m_itemsPlaced) {
        // The bar counts from the top of m_column, while item tops count from m_content, which
        // sits topSpace lower.
        const int viewTop = bar->value() - measures.topSpace;
        for (int index = 0; index < int(m_items.size()); ++index) {
            const Item& item = m_items[index];
            // The first item ending below the top of the view becomes the anchor. With items at 0
            // to 200 and 212 to 512 and a viewTop of 250, that is the second, remembered with top
            // 212.
            if (item.top + item.height > viewTop) {
                anchor = std::pair { index, item.top };
                break;
            }
        }
    }

    // Moving the bar to hold the anchor brings other cards into reach, whose measured heights may
    // move it again. The limit of three passes bounds this.
    for (int pass = 0; pass < 3; ++pass) {
        // Estimated height for cards not measured yet: 160 at first, then the average of those
        // measured. Heights of 120, 200 and 250 give 570 / 3 = 190.
        int mean = 160;
        if (!m_heights.isEmpty()) {
            qint64 sum = 0;
            for (const int measured : std::as_const(m_heights))
                sum += measured;
            mean = int(sum / m_heights.size());
        }
        // Cards within a view's height of the visible area have a row; the
        // panel's own height stands in while the area is not laid out yet.
        const int reach = std::max(height, this->height());
        // With viewTop at 980 and a reach of 600, cards touching the span from 380 to 2180 get
        // rows: the visible 600 and as much again above and below.
        const int viewTop = bar->value() - measures.topSpace;
        const int nearTop = viewTop - reach;
        const int nearBottom = viewTop + 2 * reach;
        QSet<QString> near;
        int y = 0;
        for (Item& item : m_items) {
            y += item.spaceBefore;
            item.top = y;
            int itemHeight = 0;
            if (item.widget) {
                itemHeight = heightFor(item.widget, contentWidth);
                item.widget->setGeometry(0, y, contentWidth, itemHeight);
            } else {
                const MuseumReadingCard& card = m_presentation.visible[item.card];
                const QString& id = card.source.id;
                itemHeight = m_heights.value(id, mean);
                if (y < nearBottom && y + itemHeight > nearTop) {
                    // A reference to the hash slot, which is null for a new id, so assigning the
                    // new row below also stores it.
                    MuseumReadingCardRow*& row = m_rows[id];
                    if (!row) {
                        row = new MuseumReadingCardRow(*this, id, m_content);
                        row->update(card, badge, measures.roomy, m_sortByTimeline);
                    }
                    itemHeight = row->heightAt(contentWidth);
                    // Kept after the row is dropped, so a card scrolled out of reach still counts
                    // with its measured height and not the average.
                    m_heights.insert(id, itemHeight);
                    row->setGeometry(0, y, contentWidth, itemHeight);
                    row->show();
                    near.insert(id);
                }
            }
            item.height = itemHeight;
            y += itemHeight;
        }
        // Rows not reached in this pass go. deleteLater waits for the event loop, so a row whose
        // own handler led here is not destroyed while that handler runs.
        for (auto it = m_rows.begin(); it != m_rows.end();) {
            if (near.contains(it.key())) {
                ++it;
                continue;
            }
            it.value()->hide();
            it.value()->deleteLater();
            it = m_rows.erase(it);
        }
        m_content->setGeometry(left, measures.topSpace, contentWidth, y);
        // Must come before the bar is moved: the bar's range follows the column's height, and
        // setValue clamps to that range.
        m_column->resize(viewportWidth, measures.topSpace + y + bottom);
        m_itemsPlaced = true;

        // If the anchor was at 900 and now lies at 940, the bar moves on by 40 and the card stays
        // where the reader saw it. Without an anchor the shift is 0 and one pass is enough.
        const int shift = anchor ? m_items[anchor->first].top - anchor->second : 0;
        if (shift == 0)
            break;
        const int before = bar->value();
        bar->setValue(before + shift);
        // Later passes measure their shift from this new top, so the same movement is not added
        // twice.
        anchor->second = m_items[anchor->first].top;
        // The bar is at the end of its range and could not move, so another pass would find the
        // same cards in reach.
        if (bar->value() == before)
            break;
    }
}

// Rectangles are in viewport coordinates. A row at 500 in m_content, with m_content at 20 and the
// bar at 300, is reported at 220. Cards without a row are missing from the result.
MuseumReadingFrames MuseumReadingPanel::frames() const
{
    MuseumReadingFrames frames;
    const int offset = m_scroll->verticalScrollBar()->value();
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        const MuseumReadingCardRow* row = it.value();
        // Asks about visibility relative to the column, so rows still count while the panel itself
        // is not on screen.
        if (!row->isVisibleTo(m_column))
            continue;
        const QRect geometry = row->geometry().translated(m_content->pos());
        frames.insert(it.key(), QRectF(geometry.translated(0, -offset)));
    }
    return frames;
}

void MuseumReadingPanel::framesChanged()
{
    if (m_inFrameHandler)
        return;
    m_inFrameHandler = true;
    const std::optional<QString> found
        = m_scrollIntent.takeFocus(frames(), m_scroll->viewport()->height(), m_inputs.focusedID);
    // Cleared before the callback, so if onFocus leads to setInputs, the frames for the new focus
    // are still handled.
    m_inFrameHandler = false;
    if (found && m_callbacks.onFocus)
        m_callbacks.onFocus(*found, false);
}

void MuseumReadingPanel::scrollTo(const std::optional<QString>& recordID)
{
    if (!recordID || m_presentation.visible.isEmpty())
        return;
    const bool shown = std::any_of(m_presentation.visible.begin(), m_presentation.visible.end(),
        [&](const MuseumReadingCard& card) { return card.source.id == *recordID; });
    const auto item = std::find_if(m_items.cbegin(), m_items.cend(), [&](const Item& item) {
        return item.card >= 0 && m_presentation.visible[item.card].source.id == *recordID;
    });
    if (!shown || item == m_items.cend())
        return;
    if (!isVisible()) {
        // Only the latest request is kept; showEvent carries it out.
        m_pendingScroll = recordID;
        return;
    }
    // The cards about the target are measured as it comes into view, which
    // may move it; a few steps bring it to the top.
    const int index = int(item - m_items.cbegin());
    QScrollBar* bar = m_scroll->verticalScrollBar();
    for (int step = 0; step < 4; ++step) {
        const int before = bar->value();
        {
            // Stops the valueChanged handler from placing items for this move. The inner scope
            // must end before placeItems is called, since that returns at once while m_placing is
            // set.
            const QScopedValueRollback placing(m_placing, true);
            bar->setValue(m_content->y() + m_items[index].top);
        }
        placeItems();
        if (bar->value() == before)
            break;
    }
    framesChanged();
}

void MuseumReadingPanel::syncTokens(bool first)
{
    const std::pair<int, std::optional<QString>> revision { m_inputs.scrollRevision, m_inputs.focusedID };
    QStringList ids;
    for (const MuseumReadingCard& card : m_presentation.visible)
        ids.append(card.source.id);
    const std::pair<QStringList, std::optional<QString>> cardList { ids, m_inputs.focusedID };
    // Only changes are acted on, never the values of the first drawing.
    const bool revisionChanged = !first && m_revisionToken != revision;
    const bool cardListChanged = !first && m_cardListToken != cardList;
    // Both tokens are stored before any scrolling, because scrollTo can reach onFocus, and a
    // setInputs call from there would come back here and must compare with the current values.
    m_revisionToken = revision;
    m_cardListToken = cardList;
    if (first) {
        // The first drawing's revision and cards count as acted on, so a
        // later focus report with them does not jump.
        m_scrollIntent.actOnRevision(revision.first);
        m_scrollIntent.actOnCardList(cardList.first);
        return;
    }
    if (revisionChanged && m_scrollIntent.actOnRevision(revision.first))
        scrollTo(revision.second);
    // Tested apart from the revision, so a changed list can scroll to the focused card even when
    // the revision is the same. A focus change alters both tokens, and m_scrollIntent then decides
    // whether either leads to a scroll.
    if (cardListChanged && m_scrollIntent.actOnCardList(cardList.first))
        scrollTo(cardList.second);
}

bool MuseumReadingPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll->viewport()) {
        if (event->type() == QEvent::Wheel)
            m_scrollIntent.markUserScroll();
        // The viewport's height sets the blank space at the end and how far rows reach, so the
        // items are placed again.
        if (event->type() == QEvent::Resize)
            sizeColumn();
    }
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        sizeColumn();
    // The chain grew or shrank: it is laid out now, so the cards below move
    // in the same turn.
    if (watched == m_chain && event->type() == QEvent::LayoutRequest) {
        if (QLayout* layout = m_chain->layout())
            layout->activate();
        sizeColumn();
    }
    if (watched == m_scroll && event->type() == QEvent::KeyPress
        && isNavigationKey(static_cast<QKeyEvent*>(event)->key()))
        m_scrollIntent.markUserScroll();
    // The events are only observed: the base implementation returns false, and the watched widget
    // still handles them.
    return QWidget::eventFilter(watched, event);
}

void MuseumReadingPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Lays out the scroll area now instead of at the next layout event, so that sizeColumn works
    // with its new geometry.
    m_outer->activate();
    sizeColumn();
    // The area takes its final size once the window is laid out.
    if (m_pendingScroll) {
        QTimer::singleShot(0, this, [this] {
            // Taking the value out empties m_pendingScroll, so if two timers are queued, the
            // second finds nothing and does not scroll again.
            if (std::optional<QString> pending = std::exchange(m_pendingScroll, std::nullopt))
                scrollTo(pending);
        });
    }
}

void MuseumReadingPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool roomy = metrics().roomy;
    rebuildHeader();
    // Rows take roomy through their update call, so a change in it goes through relayoutColumn.
    // Otherwise new positions are enough, and placeItems measures again if the content width
    // changed.
    if (!m_rows.isEmpty() && m_rows.begin().value()->card() && roomy != m_lastRoomy) {
        m_lastRoomy = roomy;
        relayoutColumn();
    } else {
        m_lastRoomy = roomy;
        sizeColumn();
    }
}

} // namespace velmora
