#include "VelmoraTrovik/museum/page/MuseumSearchPanel.h"

#include "VelmoraTrovik/designkit/VLFloatingScrollIndicator.h"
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

namespace {

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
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

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("museum.search-panel.list"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_rowsPage = new QWidget(m_scroll);
    m_rowsPage->setAutoFillBackground(false);
    m_rowLayout = new QVBoxLayout(m_rowsPage);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(4);
    m_rowLayout->addStretch(1);
    auto* indicator = new VLFloatingScrollIndicator(m_rowsPage, m_clock);
    indicator->setSuppressed(false);
    indicator->setTrailingInset(2);
    indicator->setSearchesSiblings(false);
    indicator->lower();
    m_scroll->setWidget(m_rowsPage);
    // The list lies on the panel's own background (setWidget fills it).
    m_rowsPage->setAutoFillBackground(false);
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
    QHBoxLayout* content = row->content();
    const bool keyword = node.kind == MuseumGraphNode::Kind::keyword;
    if (keyword) {
        auto* dot = new MuseumColorDot(MuseumKeywordPalette::color(node.colorSlot, m_context.dark()), 8, row);
        dot->setObjectName(QStringLiteral("museum.search-result.dot"));
        content->addWidget(dot, 0, Qt::AlignVCenter);
    } else {
        auto* symbol = new MuseumSymbolView(
            QStringLiteral("doc.text"), MuseumViewKit::secondary(m_context), 12, QSize(12, 14), row);
        symbol->setObjectName(QStringLiteral("museum.search-result.document"));
        content->addWidget(symbol, 0, Qt::AlignVCenter);
    }
    auto* title = new MuseumTextView(node.title, MuseumViewKit::font(m_context, 13), MuseumViewKit::primary(m_context), row);
    title->setObjectName(QStringLiteral("museum.search-result.title"));
    title->setLineLimit(2);
    content->addWidget(title, 1);
    content->addSpacing(4);
    if (node.isCrossProjectBridge) {
        auto* badge = plainLabel(MuseumL10n::format(MuseumL10n::Key::crossProjectBadge, m_context.language,
                                     { QString::number(badgeCount(node)) }),
            MuseumViewKit::font(m_context, 10), MuseumViewKit::secondary(m_context), row);
        badge->setObjectName(QStringLiteral("museum.search-result.badge"));
        content->addWidget(badge, 0, Qt::AlignVCenter);
    }
    if (keyword) {
        auto* degree = plainLabel(QString::number(node.degree), MuseumViewKit::font(m_context, 11),
            MuseumViewKit::secondary(m_context), row);
        degree->setObjectName(QStringLiteral("museum.search-result.degree"));
        content->addWidget(degree, 0, Qt::AlignVCenter);
    }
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
