/*
 * Turns one record's card data and the panel's current state into a row of widgets. update()
 * gathers what the card depends on into a snapshot and compares it with the last one: it then does
 * nothing, restyles the card in place, or has build() make a new widget tree. The tree holds
 * either viewpoints or a passage, with the source row below. Clicks go to the panel or its
 * callbacks; the row stores no expansion state itself, so a toggle shows only once update() runs
 * again. The snapshot has to be stored before any block is built, since the blocks read it.
 */
#include "VelmoraTrovik/museum/reading/MuseumReadingCards.h"

#include "VelmoraBase/text/LineBreaks.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/museum/reading/MuseumReadingPanel.h"
#include "VelmoraTrovik/museum/text/MuseumViewpointEditorial.h"

#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTextDocument>
#include <QToolButton>

namespace velmora {

// Finds the keyword's strong terms and aliases in the text and gives each match a foreground
// colour. The positions count characters of exactly this text, so the runs fit only a view that
// shows the same string.
QList<QTextLayout::FormatRange> museumHighlightRuns(const QString& text, const MuseumKeyword& keyword, const QColor& color)
{
    QList<QTextLayout::FormatRange> runs;
    const MuseumConceptMatcher matcher(MuseumAliasPolicy::strongTerms(keyword.name, keyword.aliases));
    for (const TextRange& range : matcher.ranges(text)) {
        // Empty ranges and ranges reaching outside the text are dropped, so each run lies within
        // the string that QTextLayout will format.
        if (range.location < 0 || range.length <= 0 || range.end() > text.size())
            continue;
        QTextLayout::FormatRange run;
        run.start = int(range.location);
        run.length = int(range.length);
        run.format.setForeground(color);
        runs.append(run);
    }
    return runs;
}

// Snapshot that update() compares to decide how much work a change needs. The defaulted equality
// covers each field, so a further input of the card must be added here as well; otherwise a change
// in it alone looks like no change and the old card stays.
struct MuseumReadingCardRow::Shown {
    MuseumReadingCard card;
    bool showsProjectBadge = false;
    bool roomy = false;
    bool timeline = false;
    bool focused = false;
    bool showsAll = false;
    bool plainExpanded = false;
    std::optional<int> passageIndex;
    // Holds only the keys of this card's own viewpoints, in index order, so expanding one in
    // another record leaves this snapshot equal.
    QStringList expandedViewpoints;
    MuseumViewContext context;
    bool canEdit = false;
    // Whether a seed callback is set, not which one: std::function objects can't be compared with
    // each other, and the card's look depends only on its presence.
    bool seeds = false;
    MuseumKeyword keyword;
    bool operator==(const Shown&) const = default;
};

namespace {

// A card menu that also opens on a secondary click anywhere on the card.
class CardBox final : public QWidget {
public:
    CardBox(std::function<void(QMenu&)> fill, QWidget* parent) : QWidget(parent), m_fill(std::move(fill)) { }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        // The menu is made and filled at each opening, so its entries follow the row's state at
        // that moment. A menu left empty is not opened.
        QMenu menu(this);
        m_fill(menu);
        if (!menu.isEmpty())
            menu.exec(event->globalPos());
    }

private:
    std::function<void(QMenu&)> m_fill;
};

// Records may be Markdown: a passage shows the text a reader of the record
// sees, as one run of lines. A passage cut inside an emphasis keeps a lone
// marker, which goes too.
QString plainPassage(const QString& text)
{
    // The order matters: Markdown is parsed first so that paired markers become formatting and
    // vanish, then leftover ones are removed, and last the line breaks and runs of spaces are
    // folded. For example "**Key** point **cut" parses to "Key point **cut", because the second
    // marker has no partner, and ends as "Key point cut". A double marker that the parser leaves
    // as literal text goes too, even inside a word.
    QTextDocument document;
    document.setMarkdown(text, QTextDocument::MarkdownDialectCommonMark);
    QString plain = document.toPlainText();
    plain.remove(QStringLiteral("**"));
    plain.remove(QStringLiteral("__"));
    return LineBreaks::oneLine(plain).simplified();
}

QString chevron(bool expanded)
{
    return expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
}

} // namespace

// The row starts without a card: m_card and m_shown stay null until the first update(), which
// always reaches build().
MuseumReadingCardRow::MuseumReadingCardRow(MuseumReadingPanel& panel, const QString& recordID, QWidget* parent)
    : QWidget(parent), m_panel(panel), m_recordID(recordID), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("museum.reading.row.") + recordID);
    m_layout->setContentsMargins(0, 0, 0, 0);
}

// Defined here because Shown is only declared in the header, and unique_ptr needs the complete
// type to delete it.
MuseumReadingCardRow::~MuseumReadingCardRow() = default;

// Compares the new snapshot with the last one and picks one of three paths. Equal snapshots return
// at once; a difference in focus, time rail or badge alone is applied to the existing widgets;
// anything else, and the first call, goes to build().
void MuseumReadingCardRow::update(const MuseumReadingCard& card, bool showsProjectBadge, bool roomy, bool timeline)
{
    Shown shown;
    shown.card = card;
    shown.showsProjectBadge = showsProjectBadge;
    shown.roomy = roomy;
    shown.timeline = timeline;
    shown.focused = m_panel.inputs().focusedID == card.source.id;
    shown.showsAll = m_panel.expandedExtraRecords().contains(card.source.id);
    shown.plainExpanded = m_panel.expandedPlainPassages().contains(card.source.id);
    shown.passageIndex = m_panel.passageIndex(card.source.id);
    for (int index = 0; index < card.viewpoints.size(); ++index) {
        const QString key = MuseumViewpointItemState::expansionKey(card.source.id, index);
        if (m_panel.expandedViewpoints().contains(key))
            shown.expandedViewpoints.append(key);
    }
    shown.context = m_panel.context();
    shown.canEdit = m_panel.inputs().canEdit;
    shown.seeds = bool(m_panel.callbacks().onSeedAction);
    shown.keyword = m_panel.inputs().topic.keyword;
    if (m_shown && *m_shown == shown)
        return;
    // Focus, the time rail and the folder badge are restyled in place: a new
    // tree would cost the whole card and lose what a screen reader points at.
    if (m_shown) {
        // Copies the new snapshot but puts the old values back into the three fields that can be
        // restyled. If the copy then equals the old snapshot, nothing else changed. For example,
        // focus going from false to true alone stays in this branch, while focus together with a
        // new passage index fails the comparison and leads to a rebuild.
        Shown same = shown;
        same.focused = m_shown->focused;
        same.timeline = m_shown->timeline;
        same.showsProjectBadge = m_shown->showsProjectBadge;
        if (same == *m_shown) {
            const bool badgeChanged = shown.showsProjectBadge != m_shown->showsProjectBadge;
            *m_shown = shown;
            // The fields are set before the restyling because applyOutline() reads m_focused and
            // sourceRow() reads m_showsProjectBadge and the stored snapshot.
            m_cardValue = card;
            m_showsProjectBadge = showsProjectBadge;
            m_timeline = timeline;
            m_focused = shown.focused;
            m_layout->setContentsMargins(m_timeline ? 20 : 0, 0, 0, 0);
            applyOutline();
            if (badgeChanged) {
                // The new source row gets the old one's parent and takes its place in the column.
                // replaceWidget() returns the old layout item, which the caller has to delete; the
                // old widget is not deleted with it. deleteLater() keeps that widget alive until
                // control is back in the event loop, in case this call came from one of its own
                // buttons.
                QWidget* row = sourceRow(m_sourceRow->parentWidget());
                delete m_column->replaceWidget(m_sourceRow, row);
                m_sourceRow->hide();
                m_sourceRow->deleteLater();
                m_sourceRow = row;
                row->show();
            }
            // The left margin and the badge can both change the height, so the cached measurement
            // is dropped.
            m_measuredWidth = -1;
            // Qualified because this class's own update() hides the QWidget one. It asks for a
            // repaint, which the time rail and its dot need.
            QWidget::update();
            return;
        }
    }
    // Stored before build(), whose block methods dereference m_shown; on the first call it would
    // still be null.
    m_shown = std::make_unique<Shown>(shown);
    m_cardValue = card;
    m_showsProjectBadge = showsProjectBadge;
    m_roomy = roomy;
    m_timeline = timeline;
    m_focused = shown.focused;
    build();
    QWidget::update();
}

// Remembers the height for one width only, so alternating between two widths measures each time.
// The start value -1 matches no real width and thus forces a measurement. Where the layout has no
// height that depends on width, the size hint is used.
int MuseumReadingCardRow::heightAt(int width)
{
    if (width != m_measuredWidth) {
        m_measuredHeight = hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
        m_measuredWidth = width;
    }
    return m_measuredHeight;
}

void MuseumReadingCardRow::paintEvent(QPaintEvent*)
{
    if (!m_timeline)
        return;
    // The time rail: a dot 14 points down and a line to the bottom.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MuseumViewContext& context = m_panel.context();
    // The rail lies in the 20 point left margin that the time order adds. The line starts 4 points
    // below the dot, at 14 + 7 + 4 = 25, so a row 100 high gets a line of 75 down to its bottom
    // edge. Dot and line share the centre x = 5: 1.5 + 7 / 2 and 4.5 + 1 / 2.
    painter.fillRect(QRectF(4.5, 14 + 7 + 4, 1, height() - 25), VLColor::vlNotebookEdge().resolve(context.appearance));
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_focused ? m_panel.keywordColor() : MuseumViewKit::secondary(context, 0.4));
    painter.drawEllipse(QRectF(1.5, 14, 7, 7));
}

// Replaces the whole card. Needs m_shown and the plain fields to be current, since the block
// methods read both, and leaves m_card, m_column and m_sourceRow pointing into the new tree for
// later restyling.
void MuseumReadingCardRow::build()
{
    ++m_builds;
    m_measuredWidth = -1;
    if (m_card) {
        // The old card leaves the row at once but is destroyed only from the event loop, because a
        // click on one of its buttons may be what led here.
        m_card->hide();
        m_card->setParent(nullptr);
        m_card->deleteLater();
    }
    const MuseumViewContext& context = m_panel.context();
    m_card
        = new MuseumRoundedBox(12, VLColor::vlNotebookPageRaised().resolve(context.appearance), {}, 0, this);
    // The box is created with no stroke, so the outline has to be set for a new card as well as on
    // a change of focus.
    applyOutline();
    m_card->setObjectName(QStringLiteral("museum.reading.card.") + m_recordID);
    m_card->setAccessibleName(m_cardValue.source.title);
    m_layout->setContentsMargins(m_timeline ? 20 : 0, 0, 0, 0);
    m_layout->addWidget(m_card);

    // The handler calls fillCardActions() when the menu opens, not now, so it needs no refresh
    // when the card is restyled in place.
    auto* inner = new CardBox([this](QMenu& menu) { fillCardActions(menu); }, m_card);
    auto* boxLayout = new QVBoxLayout(m_card);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(inner);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(m_roomy ? 20 : 16, m_roomy ? 16 : 13, m_roomy ? 20 : 16, m_roomy ? 16 : 13);
    column->setSpacing(m_roomy ? 12 : 10);
    // Viewpoints win over passages: a card with both shows only the viewpoints, and one with
    // neither shows just its source row.
    if (!m_cardValue.viewpoints.isEmpty())
        column->addWidget(viewpointsBlock(inner));
    else if (!m_cardValue.passages.isEmpty())
        column->addWidget(passageBlock(inner));
    column->addSpacing(2);
    // Kept with m_sourceRow so that update() can swap the source row when only the badge changes.
    m_column = column;
    m_sourceRow = sourceRow(inner);
    column->addWidget(m_sourceRow);
    // A child made after its parent became visible starts hidden, so it is shown explicitly.
    m_card->show();
}

// Needs an existing m_card. Focus picks the colour, while the width 1.25 applies to focus or
// increased contrast; an unfocused card in increased contrast thus has the edge colour at the
// heavier width, and any other unfocused card has 0.75.
void MuseumReadingCardRow::applyOutline()
{
    const MuseumViewContext& context = m_panel.context();
    QColor focusRing = m_panel.keywordColor();
    focusRing.setAlphaF(0.55);
    m_card->setStroke(m_focused ? focusRing : VLColor::vlNotebookEdge().resolve(context.appearance),
        m_focused || context.increasedContrast ? 1.25 : 0.75);
}

// Shows the first viewpoints, as many as the editorial state allows, and below them a link that
// reveals or folds the rest. Called only for cards that have viewpoints.
QWidget* MuseumReadingCardRow::viewpointsBlock(QWidget* parent)
{
    const MuseumViewContext& context = m_panel.context();
    const MuseumEditorialCardState state = MuseumEditorialCardState::of(m_cardValue, m_panel.inputs().focusedID,
        m_shown->showsAll, m_shown->plainExpanded, m_shown->passageIndex);
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(m_roomy ? 10 : 9);
    for (int index = 0; index < state.shownViewpoints; ++index)
        column->addWidget(viewpointItem(index, m_cardValue.viewpoints[index], block));
    if (state.showsMoreLink()) {
        auto* more = new MuseumPlainButton(block);
        more->setObjectName(QStringLiteral("museum.reading.more.") + m_recordID);
        const QString title = state.showsAll
            ? MuseumL10n::format(MuseumL10n::Key::collapseMoreInSameRecord, context.language)
            : MuseumL10n::format(
                MuseumL10n::Key::moreInSameRecord, context.language, { QString::number(state.hiddenCount) });
        // The visible title is a child view, so the button gets the same text as well: Qt uses a
        // button's text as its accessible name when no other is set.
        more->setText(title);
        more->content()->setContentsMargins(14, 1, 0, 0);
        more->content()->setSpacing(3);
        auto* label = new MuseumTextView(title, MuseumViewKit::font(context, 12), m_panel.keywordColor(), more);
        label->setHugsText(true);
        label->setLineLimit(1);
        more->content()->addWidget(label);
        more->content()->addWidget(new MuseumSymbolView(state.showsAll ? QStringLiteral("chevron.up")
                                                                        : QStringLiteral("chevron.down"),
            m_panel.keywordColor(), 9, { 10, 14 }, more));
        more->content()->addStretch(1);
        const QString id = m_recordID;
        // The click only informs the panel. The link and the list change when update() next sees a
        // different showsAll.
        connect(more, &QAbstractButton::clicked, this, [this, id] { m_panel.toggleMoreLink(id); });
        column->addWidget(more);
    }
    return block;
}

// Returns a single button for a plain or folded passage, and a block of button, detail and quote
// for an expanded passage with an insight. The card must have at least one passage, which build()
// checks before calling.
QWidget* MuseumReadingCardRow::passageBlock(QWidget* parent)
{
    const MuseumViewContext& context = m_panel.context();
    const MuseumEditorialCardState state = MuseumEditorialCardState::of(m_cardValue, m_panel.inputs().focusedID,
        m_shown->showsAll, m_shown->plainExpanded, m_shown->passageIndex);
    const MuseumReadingPassage& passage = m_cardValue.passages[state.passageIndex];
    auto* button = new MuseumPlainButton(parent);
    button->setObjectName(QStringLiteral("museum.reading.passage-block.") + m_recordID);
    auto* label = new QWidget(button);
    auto* column = new QVBoxLayout(label);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const qreal size = m_roomy ? 14.5 : 14;
    MuseumTextView* main = nullptr;
    // With an insight the button shows its cleaned point in both states. Without one it shows the
    // excerpt while folded and the longer context once expanded, both stripped of Markdown.
    if (passage.insight) {
        main = new MuseumTextView(MuseumViewpointEditorial::cleanPoint(passage.insight->point),
            MuseumViewKit::font(context, size, VLFontWeight::medium), MuseumViewKit::primary(context), label);
    } else {
        main = new MuseumTextView(plainPassage(state.plainExpanded ? passage.context : passage.excerpt),
            MuseumViewKit::font(context, size), MuseumViewKit::primary(context), label);
    }
    main->setObjectName(QStringLiteral("passage"));
    main->setLineSpacing(4.5);
    main->setLineLimit(state.plainExpanded ? 0 : 3);
    column->addWidget(main);
    button->content()->addWidget(label);
    const QString id = m_recordID;
    connect(button, &QAbstractButton::clicked, this, [this, id] { m_panel.togglePlainPassage(id); });
    // Past this point the passage is expanded and has an insight, which the lines below
    // dereference. The detail and the quote go beside the button and not into it, so clicking them
    // does not fold the passage.
    if (!(state.plainExpanded && passage.insight))
        return button;

    auto* block = new QWidget(parent);
    auto* blockColumn = new QVBoxLayout(block);
    blockColumn->setContentsMargins(0, 0, 0, 0);
    blockColumn->setSpacing(6);
    // The button was created under the caller's parent; adding it to this layout moves it under
    // the block.
    blockColumn->addWidget(button);
    const QString detail = museumShownDetail(passage.insight->detail);
    if (!detail.isEmpty()) {
        auto* text = new MuseumTextView(detail, MuseumViewKit::font(context, 13), MuseumViewKit::secondary(context), block);
        text->setLineSpacing(4);
        blockColumn->addWidget(text);
    }
    blockColumn->addSpacing(2);
    blockColumn->addWidget(new MuseumQuoteBar(passage.context, [&] {
        QColor bar = m_panel.keywordColor();
        bar.setAlphaF(0.38);
        return bar;
    }(), MuseumViewKit::font(context, 12), MuseumViewKit::secondary(context, 0.88), 8, block));
    blockColumn->addSpacing(2);
    return block;
}

// Builds one viewpoint: a button with bullet, point and optional preview, and, when expanded, an
// area below it. The expansion key joins the record id and the index, so it names a position in
// the record's list and not the viewpoint's text.
QWidget* MuseumReadingCardRow::viewpointItem(int index, const MuseumReadingInsight& item, QWidget* parent)
{
    const MuseumViewContext& context = m_panel.context();
    const QString key = MuseumViewpointItemState::expansionKey(m_recordID, index);
    const bool expanded = m_panel.expandedViewpoints().contains(key);
    const MuseumViewpointItemState state
        = MuseumViewpointItemState::of(m_cardValue.source, item, expanded, m_panel.quotes());
    const QColor keyword = m_panel.keywordColor();

    auto* widget = new QWidget(parent);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto* button = new MuseumPlainButton(widget);
    button->setObjectName(QStringLiteral("museum.reading.vp.%1.%2").arg(m_recordID).arg(index));
    button->setAccessibleName(state.point);
    auto* label = new QWidget(button);
    auto* labelColumn = new QVBoxLayout(label);
    labelColumn->setContentsMargins(0, 0, 0, 0);
    labelColumn->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    const qreal size = m_roomy ? 14.5 : 14;
    // The bullet sits on the first line of the point.
    auto* bulletColumn = new QVBoxLayout;
    // Centres the 6 point bullet on the first line of text whatever the font: a line height of 20
    // gives a top margin of (20 - 6) / 2 = 7. The stretch below keeps it there when the point
    // wraps.
    bulletColumn->setContentsMargins(0, int((QFontMetricsF(MuseumViewKit::font(context, size)).height() - 6) / 2), 0, 0);
    QColor dot = keyword;
    dot.setAlphaF(0.85);
    auto* bullet = new MuseumRoundedBox(3, dot, {}, 0, label);
    bullet->setFixedSize(6, 6);
    bulletColumn->addWidget(bullet);
    bulletColumn->addStretch(1);
    line->addLayout(bulletColumn);
    auto* point = new MuseumTextView(state.point, MuseumViewKit::font(context, size, VLFontWeight::medium),
        MuseumViewKit::primary(context), label);
    point->setObjectName(QStringLiteral("point"));
    point->setLineSpacing(m_roomy ? 4.5 : 3.5);
    // The runs are computed on state.point, the very string the view shows, so their positions
    // fit.
    point->setRuns(museumHighlightRuns(state.point, m_panel.inputs().topic.keyword, keyword));
    line->addWidget(point, 1);
    if (state.hasMore()) {
        auto* mark = new MuseumSymbolView(chevron(expanded), MuseumViewKit::tertiary(context), 10, { 12, 14 }, label);
        mark->setObjectName(QStringLiteral("chevron"));
        line->addWidget(mark, 0, Qt::AlignTop);
    }
    labelColumn->addLayout(line);
    if (state.preview) {
        auto* preview = new MuseumTextView(
            *state.preview, MuseumViewKit::font(context, 12.5), MuseumViewKit::secondary(context), label);
        preview->setObjectName(QStringLiteral("preview"));
        preview->setLineSpacing(3);
        preview->setLineLimit(2);
        auto* indent = new QHBoxLayout;
        indent->setContentsMargins(13, 0, 0, 0);
        indent->addWidget(preview);
        labelColumn->addLayout(indent);
    }
    button->content()->addWidget(label);
    // Copied out because state is a local that is gone by the time of the click. The panel
    // receives the flag along with the position.
    const bool hasMore = state.hasMore();
    const QString id = m_recordID;
    connect(button, &QAbstractButton::clicked, this, [this, id, index, hasMore] { m_panel.toggleViewpoint(id, index, hasMore); });
    column->addWidget(button);

    if (expanded) {
        auto* area = new QWidget(widget);
        area->setObjectName(QStringLiteral("expanded"));
        auto* areaColumn = new QVBoxLayout(area);
        areaColumn->setContentsMargins(13, 1, 0, 0);
        areaColumn->setSpacing(6);
        if (!state.detail.isEmpty()) {
            areaColumn->addWidget(
                MuseumViewKit::selectableText(state.detail, MuseumViewKit::font(context, 13), MuseumViewKit::secondary(context), area));
        }
        // Only the first verified quote is shown, however many there are; without one, neither the
        // bar nor its spacing is added.
        if (!state.verifiedQuotes.isEmpty()) {
            QColor bar = keyword;
            bar.setAlphaF(0.38);
            areaColumn->addSpacing(2);
            areaColumn->addWidget(new MuseumQuoteBar(state.verifiedQuotes.front(), bar, MuseumViewKit::font(context, 12),
                MuseumViewKit::secondary(context, 0.88), 8, area));
            areaColumn->addSpacing(2);
        }
        // Whether this callback is set is part of the snapshot, as seeds, so setting or clearing
        // it rebuilds the card at the next update().
        if (m_panel.callbacks().onSeedAction)
            areaColumn->addWidget(seedActionRow(item, area));
        column->addWidget(area);
    }

    // With this policy Qt emits the signal in place of calling contextMenuEvent(), so a secondary
    // click handled here does not reach the card's own menu.
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    // item refers to an element of m_cardValue, which update() overwrites, so the handlers keep a
    // copy.
    const MuseumReadingInsight viewpoint = item;
    connect(widget, &QWidget::customContextMenuRequested, this, [this, widget, viewpoint](const QPoint& at) {
        if (!m_panel.callbacks().onSeedAction)
            return;
        QMenu menu(widget);
        const AppLanguage language = m_panel.context().language;
        menu.addAction(MuseumL10n::format(MuseumL10n::Key::chainSeedAction, language), this, [this, viewpoint] {
            m_panel.callbacks().onSeedAction(m_cardValue.source, viewpoint, MuseumSeedAction::chain);
        });
        menu.addAction(MuseumL10n::format(MuseumL10n::Key::historyAction, language), this, [this, viewpoint] {
            m_panel.callbacks().onSeedAction(m_cardValue.source, viewpoint, MuseumSeedAction::history);
        });
        // The signal gives the position in the widget's coordinates, while exec() expects screen
        // coordinates.
        menu.exec(widget->mapToGlobal(at));
    });
    return widget;
}

// Offers the same two seed actions as the viewpoint's context menu, as visible buttons.
QWidget* MuseumReadingCardRow::seedActionRow(const MuseumReadingInsight& item, QWidget* parent)
{
    const MuseumViewContext& context = m_panel.context();
    const QColor ink = VLColor::vlNotebookMetadata().resolve(context.appearance);
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(14);
    const auto add = [&](MuseumL10n::Key key, const QString& symbol, MuseumSeedAction action, const QString& name) {
        auto* button = new MuseumPlainButton(row);
        const QString title = MuseumL10n::format(key, context.language);
        button->setObjectName(name);
        button->setText(title);
        button->content()->setSpacing(4);
        button->content()->addWidget(new MuseumSymbolView(symbol, ink, 12, { 14, 16 }, button));
        auto* label = new MuseumTextView(title, MuseumViewKit::font(context, 12), ink, button);
        label->setHugsText(true);
        label->setLineLimit(1);
        button->content()->addWidget(label);
        // The viewpoint is captured by value to outlast the caller's reference, and the callback
        // is tested again at the click because it may have been cleared since the row was built.
        connect(button, &QAbstractButton::clicked, this, [this, item, action] {
            if (m_panel.callbacks().onSeedAction)
                m_panel.callbacks().onSeedAction(m_cardValue.source, item, action);
        });
        layout->addWidget(button);
    };
    add(MuseumL10n::Key::chainSeedAction, QStringLiteral("point.topleft.down.curvedto.point.bottomright.up"),
        MuseumSeedAction::chain, QStringLiteral("museum.reading.trace"));
    add(MuseumL10n::Key::historyAction, QStringLiteral("arrow.left.arrow.right"), MuseumSeedAction::history,
        QStringLiteral("museum.reading.history"));
    layout->addStretch(1);
    return row;
}

// Builds the bottom line of the card: origin, passage stepper, link to the original and actions
// menu. Both build() and the badge branch of update() call it, so it must depend only on stored
// fields and the panel, and m_shown must be set.
QWidget* MuseumReadingCardRow::sourceRow(QWidget* parent)
{
    const MuseumViewContext& context = m_panel.context();
    const AppLanguage language = context.language;
    const MuseumEditorialCardState state = MuseumEditorialCardState::of(m_cardValue, m_panel.inputs().focusedID,
        m_shown->showsAll, m_shown->plainExpanded, m_shown->passageIndex);
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* select = new MuseumPlainButton(row);
    select->setObjectName(QStringLiteral("museum.reading.select.") + m_recordID);
    select->content()->setSpacing(6);
    if (m_showsProjectBadge) {
        // The badge needs both the request and a display name from the panel; a folder without one
        // leaves no empty box.
        if (const std::optional<QString> folder = m_panel.folderDisplayName(m_cardValue.source.folder)) {
            auto* badge = new MuseumRoundedBox(4, MuseumViewKit::primary(context, 0.055), {}, 0, select);
            badge->setObjectName(QStringLiteral("badge"));
            auto* badgeLayout = new QHBoxLayout(badge);
            badgeLayout->setContentsMargins(6, 1, 6, 1);
            auto* name = new MuseumTextView(*folder, MuseumViewKit::font(context, 11, VLFontWeight::medium),
                MuseumViewKit::secondary(context), badge);
            name->setHugsText(true);
            name->setLineLimit(1);
            badgeLayout->addWidget(name);
            select->content()->addWidget(badge);
        }
    }
    const QString provenance = m_panel.dates().provenanceText(m_cardValue.source, language);
    auto* line = new MuseumTextView(provenance, MuseumViewKit::font(context, 12), MuseumViewKit::secondary(context), select);
    line->setObjectName(QStringLiteral("provenance"));
    line->setLineLimit(1);
    select->content()->addWidget(line, 1);
    select->setText(provenance);
    const QString id = m_recordID;
    connect(select, &QAbstractButton::clicked, this, [this, id] {
        if (m_panel.callbacks().onFocus)
            m_panel.callbacks().onFocus(id, true);
    });
    layout->addWidget(select, 1);

    if (state.showsStepper) {
        // The index counts from 0 and the label from 1: the first of three passages passes "1" and
        // "3" to the text.
        auto* stepper = new MuseumPlainButton(MuseumL10n::format(MuseumL10n::Key::nextPassage, language,
                                                  { QString::number(state.passageIndex + 1),
                                                      QString::number(m_cardValue.passages.size()) }),
            MuseumViewKit::font(context, 11.5), m_panel.keywordColor(), row);
        stepper->setObjectName(QStringLiteral("museum.reading.passage.") + m_recordID);
        stepper->setToolTip(MuseumL10n::format(MuseumL10n::Key::nextPassageHelp, language));
        connect(stepper, &QAbstractButton::clicked, this, [this, id] { m_panel.stepPassage(id); });
        layout->addWidget(stepper);
    }
    layout->addSpacing(8);
    if (state.openable) {
        auto* source = new MuseumPlainButton(row);
        source->setObjectName(QStringLiteral("source-link"));
        source->setToolTip(MuseumL10n::format(MuseumL10n::Key::openOriginalRecord, language));
        source->content()->setSpacing(2);
        const QString title = MuseumL10n::format(MuseumL10n::Key::sourceLinkShort, language);
        source->setText(title);
        auto* text = new MuseumTextView(title, MuseumViewKit::font(context, 12), MuseumViewKit::secondary(context), source);
        text->setHugsText(true);
        text->setLineLimit(1);
        source->content()->addWidget(text);
        source->content()->addWidget(
            new MuseumSymbolView(QStringLiteral("arrow.up.right"), MuseumViewKit::secondary(context), 9, { 10, 14 }, source));
        connect(source, &QAbstractButton::clicked, this, [this] {
            if (m_panel.callbacks().onOpen)
                m_panel.callbacks().onOpen(m_cardValue.source);
        });
        layout->addWidget(source);
    }
    auto* actions = new QToolButton(row);
    actions->setObjectName(QStringLiteral("actions"));
    actions->setAutoRaise(true);
    actions->setPopupMode(QToolButton::InstantPopup);
    actions->setIcon(QIcon(VLSymbols::pixmap(QStringLiteral("ellipsis"), MuseumViewKit::secondary(context), 12, devicePixelRatioF())));
    actions->setFixedSize(22, 20);
    actions->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    actions->setAccessibleName(MuseumL10n::format(MuseumL10n::Key::recordActions, language));
    // Filled once here, unlike the card's context menu. The edit permission it shows stays right
    // because canEdit belongs to the snapshot, and a change there rebuilds the card. setMenu()
    // does not take ownership, so the parent given here is what deletes the menu with its button.
    auto* menu = new QMenu(actions);
    fillCardActions(*menu);
    actions->setMenu(menu);
    layout->addWidget(actions);
    return row;
}

// Fills both the actions button's menu and the card's context menu, so the two offer the same
// entries. Opening is left out when the record has neither a session directory nor a file URL,
// while removal is always listed and merely disabled without edit permission.
void MuseumReadingCardRow::fillCardActions(QMenu& menu)
{
    const AppLanguage language = m_panel.context().language;
    const QString id = m_recordID;
    menu.addAction(MuseumL10n::format(MuseumL10n::Key::locateNode, language), this, [this, id] {
        if (m_panel.callbacks().onFocus)
            m_panel.callbacks().onFocus(id, true);
    });
    if (m_cardValue.source.sessionDirectory || m_cardValue.source.fileURL) {
        menu.addAction(MuseumL10n::format(MuseumL10n::Key::openOriginalRecord, language), this, [this] {
            if (m_panel.callbacks().onOpen)
                m_panel.callbacks().onOpen(m_cardValue.source);
        });
    }
    QAction* remove = menu.addAction(MuseumL10n::format(MuseumL10n::Key::removeKeywordAnnotation, language), this, [this, id] {
        if (m_panel.callbacks().onExclude)
            m_panel.callbacks().onExclude(id);
    });
    remove->setEnabled(m_panel.inputs().canEdit);
}

} // namespace velmora
