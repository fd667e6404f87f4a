/*
 * Builds the widget tree for one thinking chain and paints the links between its stages. The graph
 * view keeps the result, the view context and two sets of expanded positions; a change to any of
 * these ends in rebuild(), which discards the whole body and creates it again from those members.
 * Stage rows are handed to the stage list with their lane offset, and the list derives node
 * centres from the laid-out rows as it paints, so the links follow rows that change height. A
 * click on a stage or collision header flips its position in the matching set and leads back to
 * rebuild().
 */
#include "VelmoraTrovik/museum/reading/MuseumChainGraphView.h"

#include "VelmoraTrovik/designkit/VLColor.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace velmora {

namespace {

// A 16 × 8 swatch of a link kind's stroke.
class EdgeSwatch final : public QWidget {
public:
    EdgeSwatch(MuseumChainEdge::Kind kind, const MuseumViewContext& context, QWidget* parent)
        : QWidget(parent), m_look(MuseumChainFormat::edgeLook(kind)), m_context(context)
    {
        // The drawing below uses these numbers directly: the line runs from x 0 to 16 at y 4, half
        // the height. Change the size and the line's end points together.
        setFixedSize(16, 8);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Flat caps end the stroke exactly at the widget's edges, so nothing is added to the 16
        // units of length.
        QPen pen(MuseumViewKit::ink(m_look.ink, m_context, m_look.opacity), 1.6, Qt::SolidLine, Qt::FlatCap,
            Qt::MiterJoin);
        pen.setMiterLimit(10);
        // Qt measures dash patterns in pen widths, so lengths are divided by the 1.6 pen: a dash
        // of 4 becomes 2.5, which is drawn 4 long again. A look that isn't empty must hold at
        // least two entries, dash then gap.
        if (!m_look.dash.isEmpty())
            pen.setDashPattern({ m_look.dash[0] / 1.6, m_look.dash[1] / 1.6 });
        painter.setPen(pen);
        painter.drawLine(QPointF(0, 4), QPointF(16, 4));
    }

private:
    MuseumChainEdgeLook m_look;
    MuseumViewContext m_context;
};

// A stage node: a filled circle ringed in the raised page colour.
class StageNode final : public QWidget {
public:
    StageNode(const QColor& color, const QColor& ring, QWidget* parent) : QWidget(parent), m_color(color), m_ring(ring)
    {
        // The ring reaches 6 from the centre at (7, 7), which leaves 1 free on each side for
        // antialiasing. Rows place the node by this size, so a change here moves the centres the
        // links aim at.
        setFixedSize(14, 14);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 2-wide pen straddles the radius of 5, so the ring covers 4 to 6 from the centre and
        // the visible fill has a radius of 4.
        painter.setPen(QPen(m_ring, 2));
        painter.setBrush(m_color);
        painter.drawEllipse(QPointF(7, 7), 5, 5);
    }

private:
    QColor m_color;
    QColor m_ring;
};

// A 1-point rule along the leading edge of expanded materials.
class RuledColumn final : public QWidget {
public:
    RuledColumn(const QColor& rule, QWidget* parent) : QWidget(parent), m_rule(rule) { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(QRectF(0, 0, 1, height()), m_rule);
    }

private:
    QColor m_rule;
};

QString chevron(bool expanded)
{
    return expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
}

} // namespace

// The edges are copied once, here. A different result needs a new list, which the graph view
// creates on each rebuild.
MuseumChainStageList::MuseumChainStageList(
    const MuseumThinkingChainResult& result, const MuseumViewContext& context, QWidget* parent)
    : QWidget(parent), m_edges(result.graphEdges()), m_context(context), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

// Appends the row below the earlier ones whatever its position, so callers add rows in ascending
// order. Adding a position twice would leave both rows in the layout but keep only the later one
// for node centres.
void MuseumChainStageList::addRow(int position, QWidget* row, int laneOffset)
{
    m_layout->addWidget(row);
    m_rows.insert(position, { row, laneOffset });
}

// Reads the rows' current geometry, so the points mean something only after the layout has placed
// the rows. The 4 is the node's top inset within its row. With a node radius of 5, a row at (0,
// 60) and a lane offset of 10 give (15, 69).
QMap<int, QPointF> MuseumChainStageList::nodeCenters() const
{
    QMap<int, QPointF> points;
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        const QWidget* row = it.value().first;
        points.insert(it.key(),
            QPointF(row->x() + it.value().second + MuseumChainFormat::kNodeRadius,
                row->y() + 4 + MuseumChainFormat::kNodeRadius));
    }
    return points;
}

// Qt paints a parent before its children, which is what puts the links behind the rows. Centres
// are computed afresh on each paint, because expanding a stage shifts the rows below it. An edge
// for which no path comes back is skipped.
void MuseumChainStageList::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QMap<int, QPointF> points = nodeCenters();
    for (const MuseumChainEdge& edge : m_edges) {
        const std::optional<QPainterPath> path = MuseumChainFormat::linkPath(edge, points);
        if (!path)
            continue;
        const MuseumChainEdgeLook look = MuseumChainFormat::edgeLook(edge.kind);
        QPen pen(MuseumViewKit::ink(look.ink, m_context, look.opacity), 1.6, Qt::SolidLine, Qt::RoundCap,
            Qt::MiterJoin);
        pen.setMiterLimit(10);
        // Same conversion to pen widths as in the legend swatch, so both show the same dash
        // lengths. Here the round caps also lengthen each dash by half the pen width at both ends.
        if (!look.dash.isEmpty())
            pen.setDashPattern({ look.dash[0] / 1.6, look.dash[1] / 1.6 });
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(*path);
    }
}

MuseumChainGraphView::MuseumChainGraphView(const MuseumThinkingChainResult& result, const QColor& tint,
    MuseumChainMaterialRow::OnSelect onSelect, const MuseumViewContext& context, QWidget* parent)
    : QWidget(parent), m_result(result), m_tint(tint), m_onSelect(std::move(onSelect)), m_context(context),
      m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("museum.chain.graph"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

// Expansion is stored by position, and in a chain with another creation time the same position may
// be a different stage or collision. With an equal creation time the sets survive, but the body is
// still rebuilt so that changed content shows.
void MuseumChainGraphView::setResult(const MuseumThinkingChainResult& result)
{
    if (result.createdAt != m_result.createdAt) {
        m_expandedStages.clear();
        m_expandedConflicts.clear();
    }
    m_result = result;
    rebuild();
}

// Fonts, colours and texts are resolved while the widgets are built, so a new context needs a full
// rebuild. Expanded stages and collisions stay expanded.
void MuseumChainGraphView::setContext(const MuseumViewContext& context)
{
    m_context = context;
    rebuild();
}

// remove() reports whether the position was present, so one call both tests and collapses. With
// {1}, toggling 1 gives {}, and toggling it again gives {1}. The position isn't range-checked; one
// without a stage stays in the set and matches no row.
void MuseumChainGraphView::toggleStage(int position)
{
    if (!m_expandedStages.remove(position))
        m_expandedStages.insert(position);
    rebuild();
}

void MuseumChainGraphView::toggleConflict(int position)
{
    if (!m_expandedConflicts.remove(position))
        m_expandedConflicts.insert(position);
    rebuild();
}

// Empty for a chain without stages, since rebuild() then creates no stage list. Right after a
// rebuild the rows may not be laid out yet, so the points may not be final.
QMap<int, QPointF> MuseumChainGraphView::nodeCenters() const
{
    return m_stages ? m_stages->nodeCenters() : QMap<int, QPointF> {};
}

// Rows exist only under expanded stages and collisions, so a fully collapsed graph gives an empty
// list. A material shown under both a stage and a collision appears once for each. The pointers
// last only until the next rebuild.
QList<MuseumChainMaterialRow*> MuseumChainGraphView::materialRows() const
{
    return m_body ? m_body->findChildren<MuseumChainMaterialRow*>() : QList<MuseumChainMaterialRow*> {};
}

// Recreates everything below m_layout from the members. Pointers to earlier rows, cards or buttons
// must not be kept across a call, including the indirect ones through the toggles and setters.
void MuseumChainGraphView::rebuild()
{
    if (m_body) {
        // The old rows may be sending the click that got here.
        m_body->hide();
        // Detaching takes the old body out of the layout and out of child lookups at once, so
        // object names find only the new widgets. The deletion itself waits for the event loop,
        // after the click handler has returned.
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    // The old list is deleted along with the old body. Null also marks a chain without stages for
    // nodeCenters().
    m_stages = nullptr;
    m_layout->addWidget(m_body);
    m_body->show();
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const MuseumViewContext& context = m_context;
    const AppLanguage language = context.language;
    // Captures by reference, so it may be used only during this call. The click handlers below
    // capture the position by value because they outlive the loop.
    const auto text = [&](MuseumL10n::Key key, const QStringList& arguments = {}) {
        return MuseumL10n::format(key, language, arguments);
    };
    // Cleared before the branch, so a chain without stages reports an empty legend instead of the
    // previous one.
    m_legend.clear();

    if (m_result.stages.isEmpty()) {
        column->addWidget(new MuseumTextView(text(MuseumL10n::Key::chainEmpty), MuseumViewKit::font(context, 13),
            MuseumViewKit::secondary(context), m_body));
    } else {
        auto* legend = new QHBoxLayout;
        legend->setSpacing(12);
        m_legend = MuseumChainFormat::legendKinds(m_result.graphEdges());
        for (MuseumChainEdge::Kind kind : m_legend) {
            auto* pair = new QHBoxLayout;
            pair->setSpacing(5);
            pair->addWidget(new EdgeSwatch(kind, context, m_body), 0, Qt::AlignVCenter);
            auto* label = new MuseumTextView(text(MuseumChainFormat::edgeLook(kind).label),
                MuseumViewKit::font(context, 11), MuseumViewKit::secondary(context), m_body);
            label->setHugsText(true);
            label->setLineLimit(1);
            pair->addWidget(label);
            legend->addLayout(pair);
        }
        legend->addStretch(1);
        column->addLayout(legend);

        m_stages = new MuseumChainStageList(m_result, context, m_body);
        for (int position = 0; position < m_result.stages.size(); ++position) {
            const MuseumChainStage& stage = m_result.stages[position];
            const MuseumChainStageLook look = MuseumChainFormat::stageLook(stage.kind);
            const QColor kindColor = MuseumViewKit::ink(look.ink, context);
            // Needed for collapsed stages too: the header shows the count and date range.
            const QList<MuseumChainMaterial> materials = MuseumChainFormat::stageMaterials(m_result, stage);
            const bool expanded = m_expandedStages.contains(position);

            auto* row = new QWidget(m_stages);
            row->setObjectName(QStringLiteral("museum.chain.stage.%1").arg(position));
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->setSpacing(8);
            auto* lane = new QWidget(row);
            lane->setFixedWidth(MuseumChainFormat::kLaneColumnWidth);
            auto* node = new StageNode(kindColor, VLColor::vlNotebookPageRaised().resolve(context.appearance), lane);
            // The node's centre lands at (laneOffset - 2 + 7, 4 - 2 + 7), which is (laneOffset +
            // 5, 9) in the row. MuseumChainStageList::nodeCenters() computes the same point from
            // kNodeRadius when that is 5, so change the two together or links will miss their
            // nodes.
            node->move(look.laneOffset - 2, 4 - 2);
            rowLayout->addWidget(lane);

            auto* card = new QWidget(row);
            auto* cardLayout = new QVBoxLayout(card);
            cardLayout->setContentsMargins(0, 7, 0, 7);
            cardLayout->setSpacing(4);
            auto* toggle = new MuseumPlainButton(card);
            toggle->setObjectName(QStringLiteral("museum.chain.stage-toggle.%1").arg(position));
            // The visible text sits in child widgets rather than in the button, so the button is
            // given a name of its own.
            toggle->setAccessibleName(stage.summary);
            auto* label = new QWidget(toggle);
            auto* labelLayout = new QVBoxLayout(label);
            labelLayout->setContentsMargins(0, 0, 0, 0);
            labelLayout->setSpacing(3);
            auto* header = new QHBoxLayout;
            header->setSpacing(6);
            auto* kindLabel = new MuseumTextView(
                text(look.label), MuseumViewKit::font(context, 11.5, VLFontWeight::medium), kindColor, label);
            kindLabel->setHugsText(true);
            kindLabel->setLineLimit(1);
            header->addWidget(kindLabel);
            header->addStretch(1);
            // Only a count of exactly 1 takes the singular text; 0 uses the general one, with a
            // date range made from an empty list.
            const MuseumL10n::Key metaKey = materials.size() == 1 ? MuseumL10n::Key::chainStageMetaOne
                                                                  : MuseumL10n::Key::chainStageMeta;
            auto* meta = new MuseumTextView(
                text(metaKey,
                    { QString::number(materials.size()), MuseumChainFormat::dateRange(materials, language) }),
                MuseumViewKit::font(context, 11), MuseumViewKit::tertiary(context), label);
            meta->setObjectName(QStringLiteral("meta"));
            meta->setHugsText(true);
            meta->setLineLimit(1);
            header->addWidget(meta);
            header->addWidget(new MuseumSymbolView(chevron(expanded), MuseumViewKit::tertiary(context), 9, { 10, 10 }, label));
            labelLayout->addLayout(header);
            auto* summary = new MuseumTextView(stage.summary, MuseumViewKit::font(context, 14, VLFontWeight::semibold),
                MuseumViewKit::primary(context), label);
            summary->setLineLimit(expanded ? 0 : 2);
            labelLayout->addWidget(summary);
            toggle->content()->addWidget(label);
            MuseumViewKit::passClicksThrough(toggle);
            // The handler ends in rebuild(), which replaces this very button while its signal is
            // still being delivered.
            connect(toggle, &QAbstractButton::clicked, this, [this, position] { toggleStage(position); });
            cardLayout->addWidget(toggle);

            // Collapsed stages create no material rows at all rather than hiding them.
            if (expanded) {
                auto* materialsBox = new RuledColumn(VLColor::vlNotebookEdge().resolve(context.appearance), card);
                auto* materialsLayout = new QVBoxLayout(materialsBox);
                // The left margin of 8 leaves 7 between the 1-wide rule and the rows.
                materialsLayout->setContentsMargins(8, 4, 0, 0);
                materialsLayout->setSpacing(8);
                for (const MuseumChainMaterial& material : materials)
                    materialsLayout->addWidget(
                        new MuseumChainMaterialRow(material, false, 3, m_onSelect, context, materialsBox));
                cardLayout->addWidget(materialsBox);
            }
            rowLayout->addWidget(card, 1);
            // The offset must be the one used to place the node above, as the list can't read it
            // back from the row.
            m_stages->addRow(position, row, look.laneOffset);
        }
        column->addWidget(m_stages);
    }

    // Independent of the stages, so collisions also appear below the empty-chain text.
    if (!m_result.conflicts.isEmpty()) {
        auto* collisions = new QVBoxLayout;
        collisions->setContentsMargins(0, 4, 0, 0);
        collisions->setSpacing(6);
        collisions->addWidget(new MuseumTextView(text(MuseumL10n::Key::chainConflicts),
            MuseumViewKit::font(context, 12, VLFontWeight::semibold), MuseumViewKit::secondary(context), m_body));
        const QColor red = MuseumViewKit::ink(MuseumChainInk::red, context);
        for (int position = 0; position < m_result.conflicts.size(); ++position) {
            const MuseumChainConflict& conflict = m_result.conflicts[position];
            const bool expanded = m_expandedConflicts.contains(position);
            auto* box = new MuseumRoundedBox(8, MuseumViewKit::ink(MuseumChainInk::red, context, 0.05), {}, 0, m_body);
            box->setObjectName(QStringLiteral("museum.chain.conflict.%1").arg(position));
            auto* boxLayout = new QVBoxLayout(box);
            boxLayout->setContentsMargins(10, 6, 10, 6);
            boxLayout->setSpacing(8);
            auto* toggle = new MuseumPlainButton(box);
            auto* label = new QWidget(toggle);
            auto* labelRow = new QHBoxLayout(label);
            labelRow->setContentsMargins(0, 0, 0, 0);
            labelRow->setSpacing(6);
            auto* type = new MuseumTextView(text(MuseumChainFormat::findingLabel(conflict.type)),
                MuseumViewKit::font(context, 11.5, VLFontWeight::semibold), red, label);
            type->setHugsText(true);
            type->setLineLimit(1);
            labelRow->addWidget(type, 0, Qt::AlignTop);
            auto* note = new MuseumTextView(
                conflict.note, MuseumViewKit::font(context, 13, VLFontWeight::medium), MuseumViewKit::primary(context), label);
            note->setLineLimit(expanded ? 0 : 1);
            labelRow->addWidget(note, 1);
            labelRow->addSpacing(6);
            labelRow->addWidget(
                new MuseumSymbolView(chevron(expanded), MuseumViewKit::tertiary(context), 9, { 10, 14 }, label), 0, Qt::AlignTop);
            toggle->content()->addWidget(label);
            MuseumViewKit::passClicksThrough(toggle);
            connect(toggle, &QAbstractButton::clicked, this, [this, position] { toggleConflict(position); });
            boxLayout->addWidget(toggle);
            if (expanded) {
                // An id with no material in the result is skipped, so an expanded collision can
                // show two, one or no rows.
                for (const QString& id : { conflict.a, conflict.b }) {
                    if (std::optional<MuseumChainMaterial> material = m_result.material(id))
                        boxLayout->addWidget(new MuseumChainMaterialRow(*material, true, 3, m_onSelect, context, box));
                }
            }
            collisions->addWidget(box);
        }
        column->addLayout(collisions);
    }

    // A count of 0 or below shows no note.
    if (m_result.omittedCount >= 1) {
        column->addWidget(new MuseumTextView(text(MuseumL10n::Key::chainOmitted, { QString::number(m_result.omittedCount) }),
            MuseumViewKit::font(context, 11.5), MuseumViewKit::tertiary(context), m_body));
    }
}

} // namespace velmora
