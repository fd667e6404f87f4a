#include "VelmoraTrovik/museum/page/MuseumSearchPanel.h"

#include "VelmoraTrovik/museum/keywords/MuseumKeywordPalette.h"
#include "VelmoraTrovik/museum/page/MuseumRowStyle.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmora {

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

    MuseumRowList::Look look;
    look.spacing = 4;
    const MuseumRowList list = MuseumRowList::make(this, m_clock, look);
    m_scroll = list.scroll;
    m_scroll->setObjectName(QStringLiteral("museum.search-panel.list"));
    m_rowsPage = list.page;
    m_rowLayout = list.rows;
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
    return std::max(int(node.projectNames.size()), 2);
}

void MuseumSearchPanel::setResults(const QList<MuseumGraphNode>& results)
{
    if (results == m_results)
        return;
    m_results = results;
    rebuild();
}

void MuseumSearchPanel::setContext(const MuseumViewContext& context)
{
    if (context == m_context)
        return;
    m_context = context;
    rebuild();
}

MuseumRowButton* MuseumSearchPanel::makeRow(const MuseumGraphNode& node)
{
    auto* row = new MuseumRowButton(m_context, m_rowsPage);
    row->setObjectName(QStringLiteral("museum.search-result.") + node.id);
    row->setAccessibleName(node.title);
    const bool keyword = node.kind == MuseumGraphNode::Kind::keyword;
    if (keyword) {
        row->addDot(MuseumKeywordPalette::color(node.colorSlot, m_context.dark()),
            QStringLiteral("museum.search-result.dot"));
    } else {
        auto* symbol = new MuseumSymbolView(
            QStringLiteral("doc.text"), MuseumViewKit::secondary(m_context), 12, QSize(12, 14), row);
        symbol->setObjectName(QStringLiteral("museum.search-result.document"));
        row->content()->addWidget(symbol, 0, Qt::AlignVCenter);
    }
    row->addTitle(node.title, QStringLiteral("museum.search-result.title"));
    if (node.isCrossProjectBridge) {
        row->addNote(MuseumL10n::format(
                         MuseumL10n::Key::crossProjectBadge, m_context.language, { QString::number(badgeCount(node)) }),
            10, QStringLiteral("museum.search-result.badge"));
    }
    if (keyword)
        row->addNote(QString::number(node.degree), 11, QStringLiteral("museum.search-result.degree"));
    connect(row, &QAbstractButton::clicked, this, [this, id = node.id] {
        if (m_actions.pick)
            m_actions.pick(id);
    });
    return row;
}

void MuseumSearchPanel::rebuild()
{
    qDeleteAll(m_rows);
    m_rows.clear();
    m_count->setText(MuseumL10n::format(
        MuseumL10n::Key::matchedNodeCount, m_context.language, { QString::number(m_results.size()) }));
    m_count->setFont(MuseumViewKit::font(m_context, 11));
    QPalette countPalette = m_count->palette();
    countPalette.setColor(QPalette::WindowText, MuseumViewKit::secondary(m_context));
    m_count->setPalette(countPalette);
    int index = 0;
    for (const MuseumGraphNode& node : m_results) {
        MuseumRowButton* row = makeRow(node);
        m_rowLayout->insertWidget(index++, row);
        m_rows.push_back(row);
    }
    m_findOrAdd->setText(MuseumL10n::format(MuseumL10n::Key::findOrAddKeyword, m_context.language));
    m_findOrAdd->setVisible(m_results.isEmpty());
    m_scroll->setVisible(!m_results.isEmpty());
    fitListHeight();
}

void MuseumSearchPanel::fitListHeight()
{
    // The list is as tall as its rows at this width, up to 380; beyond that
    // it scrolls.
    const int rowWidth = std::max(1, width() - 28);
    int rowsHeight = 0;
    for (MuseumRowButton* row : m_rows)
        rowsHeight += row->heightForWidth(rowWidth);
    rowsHeight += std::max(0, int(m_rows.size()) - 1) * m_rowLayout->spacing();
    m_scroll->setFixedHeight(std::min(rowsHeight, kMaximumListHeight));
    updateGeometry();
}

void MuseumSearchPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitListHeight();
}

QSize MuseumSearchPanel::sizeHint() const
{
    return layout()->sizeHint();
}

} // namespace velmora
