#include "VelmoraTrovik/museum/reading/MuseumReadingPanel.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFloatingScrollIndicator.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/museum/chains/MuseumChainControls.h"
#include "VelmoraTrovik/museum/chains/MuseumThinkingChainCoordinator.h"
#include "VelmoraTrovik/museum/keywords/MuseumKeywordPalette.h"
#include "VelmoraTrovik/museum/reading/MuseumReadingCards.h"

#include <QAbstractSlider>
#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <utility>

namespace velmora {

namespace {

// A section title, its count and a rule taking the rest of the row.
class SectionHeader final : public QWidget {
public:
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
        auto* count = new MuseumTextView(MuseumL10n::format(MuseumL10n::Key::projectDomainCount, context.language,
                                             { QString::number(section.cards.size()) }),
            MuseumViewKit::font(context, 11.5), MuseumViewKit::tertiary(context), this);
        count->setHugsText(true);
        count->setLineLimit(1);
        row->addWidget(count);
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
    updateBackground();

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("museum.reading.scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_column = new QWidget;
    m_column->setAutoFillBackground(false);
    m_content = new QWidget(m_column);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSizeConstraint(QLayout::SetNoConstraint);
    auto* indicator = new VLFloatingScrollIndicator(m_column, m_clock);
    indicator->setSuppressed(false);
    indicator->setTrailingInset(3);
    indicator->setSearchesSiblings(false);
    indicator->lower();
    m_scroll->setWidget(m_column);

    // User scrolling: the scroll bar's own actions, the wheel and the
    // navigation keys. A programmatic setValue goes through none of them.
    connect(m_scroll->verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
        [this](int) { m_scrollIntent.markUserScroll(); });
    connect(m_scroll->verticalScrollBar(), &QAbstractSlider::valueChanged, this, [this] { framesChanged(); });
    m_scroll->viewport()->installEventFilter(this);
    m_scroll->installEventFilter(this);

    m_outer->addWidget(m_scroll, 1);
    relayoutColumn();
    rebuildHeader();
    syncTokens(true);
}

MuseumReadingPanel::~MuseumReadingPanel() = default;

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
    Inputs focusOnly = inputs;
    focusOnly.focusedID = m_inputs.focusedID;
    focusOnly.scrollRevision = m_inputs.scrollRevision;
    if (focusOnly == m_inputs) {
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
    if (m_chain) {
        m_chain->deleteLater();
        m_chain = nullptr;
    }
    relayoutColumn();
    rebuildHeader();
}

MuseumReadingMetrics MuseumReadingPanel::metrics() const
{
    return MuseumReadingMetrics::forWidth(width());
}

QColor MuseumReadingPanel::keywordColor() const
{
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
    relayoutColumn();
    rebuildHeader();
    syncTokens(false);
}

std::optional<int> MuseumReadingPanel::passageIndex(const QString& recordID) const
{
    const auto found = m_passageIndexes.constFind(recordID);
    if (found == m_passageIndexes.cend())
        return std::nullopt;
    return *found;
}

void MuseumReadingPanel::toggleMoreLink(const QString& recordID)
{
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
        if (card.source.id != recordID || card.passages.isEmpty())
            continue;
        const MuseumEditorialCardState state
            = MuseumEditorialCardState::of(card, m_inputs.focusedID, false, false, passageIndex(recordID));
        m_passageIndexes.insert(recordID, int((state.passageIndex + 1) % card.passages.size()));
    }
    refreshRows();
    if (m_callbacks.onFocus)
        m_callbacks.onFocus(recordID, false);
}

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

void MuseumReadingPanel::relayoutColumn()
{
    m_presentation = MuseumReadingLayout::presentation(
        m_inputs.cards, m_inputs.folders, m_sortByTimeline, m_context.language);
    const MuseumReadingMetrics measures = metrics();

    // Take everything out of the column; rows are kept by record id.
    while (QLayoutItem* item = m_contentLayout->takeAt(0)) {
        if (QLayout* nested = item->layout()) {
            while (nested->takeAt(0)) { }
        }
        delete item;
    }
    for (QWidget* header : m_sectionHeaders) {
        header->hide();
        header->deleteLater();
    }
    m_sectionHeaders.clear();
    for (QWidget** note : { &m_loading, &m_empty }) {
        if (*note) {
            (*note)->hide();
            (*note)->deleteLater();
            *note = nullptr;
        }
    }

    QSet<QString> shown;
    const auto placeRow = [&](const MuseumReadingCard& card, bool badge, bool timeline) {
        MuseumReadingCardRow* row = m_rows.value(card.source.id);
        if (!row) {
            row = new MuseumReadingCardRow(*this, card.source.id, m_content);
            m_rows.insert(card.source.id, row);
        }
        row->update(card, badge, measures.roomy, timeline);
        row->show();
        m_contentLayout->addWidget(row);
        shown.insert(card.source.id);
    };

    const bool showsChain = m_sortByTimeline && m_inputs.chainCoordinator && m_callbacks.onRunTopicChain;
    if (showsChain) {
        if (!m_chain) {
            m_chain = new MuseumTopicChainPanel(*m_inputs.chainCoordinator, m_inputs.topic, m_inputs.cards,
                keywordColor(), m_inputs.chainUsesCloud, m_callbacks.onRunTopicChain, m_callbacks.onExtendTopicChain,
                m_callbacks.onSelectChainMaterial, m_context, m_content);
        } else {
            m_chain->setCards(m_inputs.cards);
        }
        m_chain->show();
        m_contentLayout->addWidget(m_chain);
        m_contentLayout->addSpacing(6);
    } else if (m_chain) {
        m_chain->hide();
    }

    if (m_sortByTimeline) {
        m_contentLayout->setSpacing(14);
        for (const MuseumReadingCard& card : m_presentation.visible)
            placeRow(card, true, true);
    } else if (m_presentation.projects.size() < 2) {
        m_contentLayout->setSpacing(12);
        for (const MuseumReadingCard& card : m_presentation.primary)
            placeRow(card, true, false);
    } else {
        m_contentLayout->setSpacing(12);
        bool first = true;
        for (const MuseumReadingProjectSection& section : m_presentation.projects) {
            if (!first)
                m_contentLayout->addSpacing(measures.gap - 12);
            first = false;
            auto* header = new SectionHeader(section, m_context, m_content);
            m_sectionHeaders.append(header);
            header->show();
            m_contentLayout->addWidget(header);
            for (const MuseumReadingCard& card : section.cards)
                placeRow(card, false, false);
        }
    }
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
        m_contentLayout->addWidget(holder);
    }
    if (!m_inputs.loading && m_presentation.primary.isEmpty()) {
        auto* note = new MuseumTextView(MuseumL10n::format(MuseumL10n::Key::noRelatedContent, m_context.language),
            MuseumViewKit::font(m_context, 13), MuseumViewKit::secondary(m_context), m_content);
        note->setObjectName(QStringLiteral("museum.reading.empty"));
        note->setContentsMargins(0, 16, 0, 16);
        m_empty = note;
        note->show();
        m_contentLayout->addWidget(note);
    }
    m_contentLayout->addStretch(1);

    // Rows of records no longer shown go; their view state stays with the panel.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (shown.contains(it.key())) {
            ++it;
            continue;
        }
        it.value()->hide();
        it.value()->deleteLater();
        it = m_rows.erase(it);
    }
    sizeColumn();
}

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
    if (was == m_inputs.focusedID) {
        framesChanged();
        return;
    }
    const MuseumReadingMetrics measures = metrics();
    const bool grouped = !m_sortByTimeline && m_presentation.projects.size() >= 2;
    for (const MuseumReadingCard& card : m_presentation.visible) {
        if (card.source.id != was && card.source.id != m_inputs.focusedID)
            continue;
        if (MuseumReadingCardRow* row = m_rows.value(card.source.id))
            row->update(card, m_sortByTimeline || !grouped, measures.roomy, m_sortByTimeline);
    }
    sizeColumn();
}

void MuseumReadingPanel::sizeColumn()
{
    const MuseumReadingMetrics measures = metrics();
    const int viewportWidth = m_scroll->viewport()->width();
    const int height = m_scroll->viewport()->height();
    const int available = std::max(viewportWidth - 2 * measures.horizontalInset, 0);
    const int contentWidth = std::min(available, measures.readingMaxWidth);
    m_contentLayout->activate();
    const int contentHeight = m_contentLayout->hasHeightForWidth() ? m_contentLayout->heightForWidth(contentWidth)
                                                                   : m_contentLayout->sizeHint().height();
    const int bottom = std::max(int(height * 0.55), 24);
    const int left = (viewportWidth - contentWidth) / 2;
    m_content->setGeometry(left, measures.topSpace, contentWidth, contentHeight);
    m_column->resize(viewportWidth, measures.topSpace + contentHeight + bottom);
    m_contentLayout->activate();
    framesChanged();
}

MuseumReadingFrames MuseumReadingPanel::frames() const
{
    MuseumReadingFrames frames;
    const int offset = m_scroll->verticalScrollBar()->value();
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        const MuseumReadingCardRow* row = it.value();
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
    MuseumReadingCardRow* row = m_rows.value(*recordID);
    if (!shown || !row)
        return;
    if (!isVisible()) {
        m_pendingScroll = recordID;
        return;
    }
    m_contentLayout->activate();
    m_scroll->verticalScrollBar()->setValue(m_content->y() + row->y());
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
    m_revisionToken = revision;
    m_cardListToken = cardList;
    if (revisionChanged && m_scrollIntent.actOnRevision(revision.first))
        scrollTo(revision.second);
    if (cardListChanged && m_scrollIntent.actOnCardList(cardList.first))
        scrollTo(cardList.second);
}

bool MuseumReadingPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll->viewport()) {
        if (event->type() == QEvent::Wheel)
            m_scrollIntent.markUserScroll();
        if (event->type() == QEvent::Resize)
            sizeColumn();
    }
    if (watched == m_scroll && event->type() == QEvent::KeyPress
        && isNavigationKey(static_cast<QKeyEvent*>(event)->key()))
        m_scrollIntent.markUserScroll();
    return QWidget::eventFilter(watched, event);
}

void MuseumReadingPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_outer->activate();
    sizeColumn();
    // The area takes its final size once the window is laid out.
    if (m_pendingScroll) {
        QTimer::singleShot(0, this, [this] {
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
    if (!m_rows.isEmpty() && m_rows.begin().value()->card() && roomy != m_lastRoomy) {
        m_lastRoomy = roomy;
        relayoutColumn();
    } else {
        m_lastRoomy = roomy;
        sizeColumn();
    }
}

} // namespace velmora
