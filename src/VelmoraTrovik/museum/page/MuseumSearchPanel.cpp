/*
 * Turns a list of matching nodes into rows that are made and bound on demand. setResults() and
 * setContext() store their value and call rebuild(), which hands the lazy column one light entry
 * per node; the column then calls back bindRow() for the rows it needs, and that reads the node
 * from `m_results` by index. The entries and `m_results` must therefore stay in step. Whenever
 * rows are placed, fitListHeight() matches the scroll area to them. With no results the list gives
 * way to the find-or-add button.
 */
#include "VelmoraTrovik/museum/page/MuseumSearchPanel.h"

#include "VelmoraTrovik/designkit/VLLazyColumn.h"
#include "VelmoraTrovik/museum/keywords/MuseumKeywordPalette.h"
#include "VelmoraTrovik/museum/page/MuseumRowStyle.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Property with the id of the node a row shows now; bindRow() writes it and the click handler
// reads it.
const char* kNodeProperty = "museumNodeID";
constexpr int kRowSpacing = 4;

// A row's parts are fixed by its kind, so a row bound again to another
// node of the kind only changes texts and colours.
enum RowKind { keywordRow = 0, keywordBridgeRow = 1, recordRow = 2, recordBridgeRow = 3 };

// Adds 1 for a bridge, so each bridge value must directly follow its plain one: a bridging record
// gives 2 + 1 = 3, recordBridgeRow.
int rowKind(const MuseumGraphNode& node)
{
    const int base = node.kind == MuseumGraphNode::Kind::keyword ? keywordRow : recordRow;
    return base + (node.isCrossProjectBridge ? 1 : 0);
}

bool isKeywordKind(int kind)
{
    return kind == keywordRow || kind == keywordBridgeRow;
}

bool isBridgeKind(int kind)
{
    return kind == keywordBridgeRow || kind == recordBridgeRow;
}

} // namespace

MuseumSearchPanel::MuseumSearchPanel(
    const MuseumViewContext& context, Clock& clock, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_clock(clock)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("museum.search-panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("museum.search-panel.count"));
    m_count->setTextFormat(Qt::PlainText);
    column->addWidget(m_count);

    const MuseumRowList list = MuseumRowList::make(this, m_clock, {});
    m_scroll = list.scroll;
    m_scroll->setObjectName(QStringLiteral("museum.search-panel.list"));
    m_column = new VLLazyColumn(*m_scroll,
        VLLazyColumn::Delegate {
            [this](VLLazyColumn&, int index, QWidget* spare) { return bindRow(index, spare); },
            // One line of title in a row's margins, until a row is measured.
            [this](int) { return 16 + QFontMetrics(MuseumViewKit::font(m_context, 13)).height(); },
        },
        VLLazyColumn::Look { 0, 12, true }, list.page);
    m_column->setObjectName(QStringLiteral("museum.search-panel.rows"));
    // Index 0 puts the column ahead of the closing stretch that the default look adds.
    list.rows->insertWidget(0, m_column);
    // Rows measured as they come near change the list's height.
    connect(m_column, &VLLazyColumn::placed, this, [this] { fitListHeight(); });
    column->addWidget(m_scroll);

    m_findOrAdd = new QPushButton(this);
    m_findOrAdd->setObjectName(QStringLiteral("museum.search-panel.find-or-add"));
    connect(m_findOrAdd, &QPushButton::clicked, this, [this] {
        if (m_actions.findOrAdd)
            m_actions.findOrAdd();
    });
    column->addWidget(m_findOrAdd, 0, Qt::AlignLeft);
    column->addStretch(1);
    rebuild();
}

MuseumSearchPanel::~MuseumSearchPanel() = default;

int MuseumSearchPanel::badgeCount(const MuseumGraphNode& node)
{
    // A node that lists 0 or 1 project names gives 2, one that lists 5 gives 5.
    return std::max(int(node.projectNames.size()), 2);
}

void MuseumSearchPanel::setResults(const QList<MuseumGraphNode>& results)
{
    // Equal results stop here, so the list keeps its scroll position; rebuild() would send it back
    // to the top.
    if (results == m_results)
        return;
    m_results = results;
    rebuild();
}

void MuseumSearchPanel::setContext(const MuseumViewContext& context)
{
    if (context == m_context)
        return;
    // On a spare row bindRow() sets only texts and the dot's colour. Fonts, the document symbol
    // and the other colours are fixed when a row is made, so binding the old rows again would not
    // be enough.
    m_context = context;
    // Every row is made again in the new language and colours.
    m_column->clear();
    rebuild();
}

MuseumRowButton* MuseumSearchPanel::row(int index) const
{
    // The cast relies on bindRow() handing the column nothing but MuseumRowButton widgets.
    return static_cast<MuseumRowButton*>(m_column->widgetAt(index));
}

std::pair<int, int> MuseumSearchPanel::rowsWithWidgets() const
{
    return m_column->nearRows();
}

QWidget* MuseumSearchPanel::bindRow(int index, QWidget* spare)
{
    // `index` must lie within `m_results`, and a `spare` must have been made for the same kind:
    // parts are added only to a new row, so a spare of another kind would lack some or show too
    // many.
    const MuseumGraphNode& node = m_results[index];
    const int kind = rowKind(node);
    auto* row = static_cast<MuseumRowButton*>(spare);
    if (!row) {
        row = new MuseumRowButton(m_context, m_column);
        if (isKeywordKind(kind)) {
            row->addDot(QColor(), QStringLiteral("museum.search-result.dot"));
        } else {
            auto* symbol = new MuseumSymbolView(
                QStringLiteral("doc.text"), MuseumViewKit::secondary(m_context), 12, QSize(12, 14), row);
            symbol->setObjectName(QStringLiteral("museum.search-result.document"));
            row->content()->addWidget(symbol, 0, Qt::AlignVCenter);
        }
        // Texts start empty here; the binding below fills them for new and spare rows alike.
        row->addTitle(QString(), QStringLiteral("museum.search-result.title"));
        if (isBridgeKind(kind))
            row->addNote(QString(), 10, QStringLiteral("museum.search-result.badge"));
        if (isKeywordKind(kind))
            row->addNote(QString(), 11, QStringLiteral("museum.search-result.degree"));
        // The node the row shows at the click, not the one it was made for.
        connect(row, &QAbstractButton::clicked, this, [this, row] {
            if (m_actions.pick)
                m_actions.pick(row->property(kNodeProperty).toString());
        });
    }
    row->setObjectName(QStringLiteral("museum.search-result.") + node.id);
    row->setProperty(kNodeProperty, node.id);
    row->setAccessibleName(node.title);
    // Finds a part by object name among the row's direct children. A part that the kind lacks
    // gives null and is skipped below: a record has no dot or degree, a node that is no bridge has
    // no badge. The title is in every row, so it is used without a test.
    auto part = [row](const char* name) {
        return row->findChild<QWidget*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
    };
    if (auto* dot = static_cast<MuseumColorDot*>(part("museum.search-result.dot")))
        dot->setColor(MuseumKeywordPalette::color(node.colorSlot, m_context.dark()));
    static_cast<MuseumTextView*>(part("museum.search-result.title"))->setText(node.title);
    if (auto* badge = static_cast<QLabel*>(part("museum.search-result.badge"))) {
        badge->setText(MuseumL10n::format(
            MuseumL10n::Key::crossProjectBadge, m_context.language, { QString::number(badgeCount(node)) }));
    }
    if (auto* degree = static_cast<QLabel*>(part("museum.search-result.degree")))
        degree->setText(QString::number(node.degree));
    return row;
}

void MuseumSearchPanel::rebuild()
{
    m_count->setText(MuseumL10n::format(
        MuseumL10n::Key::matchedNodeCount, m_context.language, { QString::number(m_results.size()) }));
    m_count->setFont(MuseumViewKit::font(m_context, 11));
    QPalette countPalette = m_count->palette();
    countPalette.setColor(QPalette::WindowText, MuseumViewKit::secondary(m_context));
    m_count->setPalette(countPalette);
    m_column->setAccessibleName(m_count->text());
    std::vector<VLLazyColumn::Row> rows;
    rows.reserve(m_results.size());
    // Three results get the spacings 0, 4 and 4, so the gaps fall between rows and none comes
    // before the first.
    for (const MuseumGraphNode& node : m_results)
        rows.push_back(VLLazyColumn::Row { rowKind(node), node.id, rows.empty() ? 0 : kRowSpacing });
    // Other results start from their best match.
    m_scroll->verticalScrollBar()->setValue(0);
    m_column->setRows(std::move(rows), true);
    m_findOrAdd->setText(MuseumL10n::format(MuseumL10n::Key::findOrAddKeyword, m_context.language));
    // The button and the list take turns; the count line stays in both cases.
    m_findOrAdd->setVisible(m_results.isEmpty());
    m_scroll->setVisible(!m_results.isEmpty());
    // Comes last because the column's height depends on the rows just set.
    fitListHeight();
}

void MuseumSearchPanel::fitListHeight()
{
    // The list is as tall as its rows, up to 380; beyond that it scrolls.
    const int height = std::min(m_column->height(), kMaximumListHeight);
    // The minimum height is tested too, since a scroll area that merely happens to have the right
    // height is not yet fixed at it. Returning early also spares the layout a new pass when
    // nothing changed.
    if (m_scroll->height() == height && m_scroll->minimumHeight() == height)
        return;
    // Rows of 250 in all give a list 250 high, rows of 900 one of 380. The geometry update then
    // makes the surrounding layout ask for sizeHint() again.
    m_scroll->setFixedHeight(height);
    updateGeometry();
}

void MuseumSearchPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Another width can wrap the titles differently and so change the height of the rows.
    fitListHeight();
}

QSize MuseumSearchPanel::sizeHint() const
{
    // Includes the fixed height of the list, so the panel's preferred size grows and shrinks with
    // its rows.
    return layout()->sizeHint();
}

} // namespace velmora
