/*
 * Builds the strip at the top of the reading panel from the panel's inputs, callbacks and
 * presentation. rebuildHeader() discards the old header and makes a new one each time, so the
 * small widgets here take their look at construction and have no setters for it. One row holds the
 * title, counts and buttons; a second appears only for mode pills that do not fit the first, or
 * for a route. Button clicks change the panel's own state or call its callbacks, and optional
 * callbacks decide which buttons and menu entries exist.
 */
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/museum/reading/MuseumReadingPanel.h"

#include <QBoxLayout>
#include <QFrame>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>

namespace velmora {

namespace {

// One of the two mode buttons: a capsule, filled and outlined.
class ModePill final : public QAbstractButton {
public:
    // The active state is fixed for the pill's lifetime, and it is not checkable, so a click alone
    // never changes its look. A new mode shows only once the header is rebuilt.
    ModePill(const QString& title, bool active, const MuseumViewContext& context, QWidget* parent)
        : QAbstractButton(parent), m_active(active), m_context(context)
    {
        setText(title);
        setCheckable(false);
        setCursor(Qt::PointingHandCursor);
        setFont(MuseumViewKit::font(context, 12, active ? VLFontWeight::medium : VLFontWeight::regular));
        setAccessibleName(title);
    }

    bool isActive() const { return m_active; }
    // Measured with the font set in the constructor, where the active pill has a heavier weight.
    // The padding is 10 at each side and 4 above and below: a text 60 wide and 15 high gives 80 ×
    // 23.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return { metrics.horizontalAdvance(text()) + 20, metrics.height() + 8 };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Moved in by half the 0.75 pen width, since a stroke is drawn centred on its path and its
        // outer half would otherwise be clipped. A radius of half the height makes the ends round.
        const QRectF shape = QRectF(rect()).adjusted(0.375, 0.375, -0.375, -0.375);
        const qreal radius = shape.height() / 2;
        painter.setPen(QPen(m_active ? MuseumViewKit::accent(m_context, 0.32)
                                     : VLColor::vlNotebookEdge().resolve(m_context.appearance),
            0.75));
        painter.setBrush(m_active ? MuseumViewKit::accent(m_context, 0.12) : MuseumViewKit::primary(m_context, 0.035));
        painter.drawRoundedRect(shape, radius, radius);
        painter.setPen(m_active ? MuseumViewKit::primary(m_context) : MuseumViewKit::secondary(m_context));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool m_active;
    MuseumViewContext m_context;
};

// A 28 × 28 glyph button, optionally on a faint rounded fill.
QToolButton* glyphButton(const QString& symbol, const QColor& color, int glyph, const QString& help, QWidget* parent)
{
    // The pixmap is rendered for the parent's pixel ratio, so the parent must not be null. The
    // button shows no text, which is why the help string also becomes its accessible name.
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(28, 28);
    button->setIcon(QIcon(VLSymbols::pixmap(symbol, color, glyph, parent->devicePixelRatioF())));
    button->setIconSize(QSize(glyph, glyph));
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The keyword's coloured dot.
class KeywordDot final : public QWidget {
public:
    KeywordDot(const QColor& color, QWidget* parent) : QWidget(parent), m_color(color) { setFixedSize(9, 9); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        // Leaves a quarter point on each side of the 9 point widget, so the smoothed edge is not
        // cut off.
        painter.drawEllipse(QRectF(0.25, 0.25, 8.5, 8.5));
    }

private:
    QColor m_color;
};

} // namespace

// Makes the header anew from the current state and puts it at the top of the panel. It reads the
// width once to place the pills, so a resize that changes their place needs another call.
void MuseumReadingPanel::rebuildHeader()
{
    if (m_header) {
        // deleteLater() is needed because the graph toggle calls this method from its own click:
        // deleting the header directly would destroy the button while its signal is still being
        // handled.
        m_header->hide();
        m_header->setParent(nullptr);
        m_header->deleteLater();
    }
    const MuseumViewContext& context = m_context;
    const AppLanguage language = context.language;
    const auto text = [&](MuseumL10n::Key key, const QStringList& arguments = {}) {
        return MuseumL10n::format(key, language, arguments);
    };
    const MuseumReadingMetrics measures = metrics();
    const MuseumReadingPresentation& shown = m_presentation;
    const QColor keyword = keywordColor();
    const qsizetype primaryCount = shown.primary.size();
    const bool showsRoute = m_inputs.routeSummaryText.has_value();
    // Decides where the pills go from the panel's width, the number of primary records and whether
    // a route is shown. The second row uses the opposite answer, so the pills are never added
    // twice.
    const bool widePills = MuseumReadingLayout::pillsInFirstRow(width(), primaryCount, showsRoute);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("museum.reading.header"));
    auto* outer = new QVBoxLayout(m_header);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* stack = new QVBoxLayout;
    stack->setContentsMargins(measures.horizontalInset, 11, measures.horizontalInset, 11);
    stack->setSpacing(8);
    outer->addLayout(stack);
    auto* divider = new QFrame(m_header);
    divider->setFixedHeight(1);
    // A plain QFrame paints no background of its own; filling it from the palette's Window colour
    // turns it into the one point rule.
    divider->setAutoFillBackground(true);
    QPalette rule = divider->palette();
    rule.setColor(QPalette::Window, VLColor::vlNotebookEdge().resolve(context.appearance));
    divider->setPalette(rule);
    outer->addWidget(divider);

    // Adds the two mode buttons to whichever row was chosen. The first stands for every order but
    // the timeline; its label speaks of projects from two projects on and of relevance below that,
    // while the click does the same in both cases.
    const auto pills = [&](QHBoxLayout* row) {
        auto* first = new ModePill(text(shown.projects.size() >= 2 ? MuseumL10n::Key::readingGroupByProject
                                                                   : MuseumL10n::Key::readingSortRelevance),
            !m_sortByTimeline, context, m_header);
        first->setObjectName(QStringLiteral("museum.reading.mode.grouped"));
        connect(first, &QAbstractButton::clicked, this, [this] { setSortByTimeline(false); });
        auto* second = new ModePill(text(MuseumL10n::Key::readingSortTimeline), m_sortByTimeline, context, m_header);
        second->setObjectName(QStringLiteral("museum.reading.mode.timeline"));
        connect(second, &QAbstractButton::clicked, this, [this] { setSortByTimeline(true); });
        auto* pair = new QHBoxLayout;
        pair->setSpacing(6);
        pair->addWidget(first);
        pair->addWidget(second);
        row->addLayout(pair);
    };

    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    if (m_inputs.showsGraphToggle) {
        const bool collapsed = m_inputs.isGraphCollapsed;
        const QString help = text(collapsed ? MuseumL10n::Key::showGraphSidebar : MuseumL10n::Key::hideGraphSidebar);
        QToolButton* toggle = glyphButton(QStringLiteral("sidebar.left"),
            collapsed ? MuseumViewKit::secondary(context) : MuseumViewKit::primary(context), 14, help, m_header);
        toggle->setObjectName(QStringLiteral("museum.reading.toggle-graph"));
        // While the graph is visible the toggle has a faint fill and the primary colour, so it
        // reads as switched on.
        if (!collapsed) {
            const QColor fill = MuseumViewKit::primary(context, 0.06);
            toggle->setStyleSheet(QStringLiteral("QToolButton { background: rgba(%1,%2,%3,%4); border-radius: 6px; border: none; }")
                                      .arg(fill.red())
                                      .arg(fill.green())
                                      .arg(fill.blue())
                                      .arg(fill.alpha()));
        }
        // The panel's own input is flipped first, so the callback receives the new value, and the
        // header is rebuilt last to bring colour, fill and tooltip in line with it.
        connect(toggle, &QToolButton::clicked, this, [this] {
            m_inputs.isGraphCollapsed = !m_inputs.isGraphCollapsed;
            if (m_callbacks.onGraphCollapsedChanged)
                m_callbacks.onGraphCollapsedChanged(m_inputs.isGraphCollapsed);
            rebuildHeader();
        });
        first->addWidget(toggle);
    }
    first->addWidget(new KeywordDot(keyword, m_header));
    auto* title = new MuseumTextView(m_inputs.topic.keyword.name, MuseumViewKit::font(context, 17, VLFontWeight::semibold),
        MuseumViewKit::primary(context), m_header);
    title->setObjectName(QStringLiteral("museum.reading.title"));
    title->setHugsText(true);
    title->setLineLimit(1);
    first->addWidget(title);
    if (shown.projects.size() >= 2) {
        QColor fill = keyword;
        fill.setAlphaF(0.12);
        auto* badge = new MuseumRoundedBox(9, fill, {}, 0, m_header);
        badge->setObjectName(QStringLiteral("museum.reading.project-badge"));
        auto* badgeRow = new QHBoxLayout(badge);
        badgeRow->setContentsMargins(7, 2, 7, 2);
        auto* badgeText = new MuseumTextView(text(MuseumL10n::Key::crossProjectBadge, { QString::number(shown.projects.size()) }),
            MuseumViewKit::font(context, 11.5, VLFontWeight::medium), keyword, badge);
        badgeText->setHugsText(true);
        badgeText->setLineLimit(1);
        badgeRow->addWidget(badgeText);
        first->addWidget(badge);
    }
    // The summary takes the free width and so pushes the buttons to the right edge; without
    // primary records a stretch does that instead.
    if (primaryCount > 0) {
        QFont digits = MuseumViewKit::font(context, 12);
        digits.setStyleHint(QFont::Monospace, QFont::PreferDefault);
        auto* summary = new MuseumTextView(text(MuseumL10n::Key::coreViewpointSummary,
                                               { QString::number(shown.viewpointCount), QString::number(primaryCount) }),
            digits, MuseumViewKit::secondary(context), m_header);
        summary->setObjectName(QStringLiteral("museum.reading.summary"));
        summary->setLineLimit(1);
        first->addWidget(summary, 1);
    } else {
        first->addStretch(1);
    }
    first->addSpacing(8);
    if (widePills) {
        pills(first);
        first->addSpacing(4);
    }
    // The menu exists when connections can be expanded or a path start can be set; the entries
    // inside are then chosen one by one. With all callbacks set and the start on another keyword,
    // it lists all four: expand, connect here, set start and clear. With the start on this keyword
    // alone, only expand and clear remain.
    if (m_callbacks.onExpandConnections || m_callbacks.onSetPathStart) {
        const bool marked = m_inputs.isPathStart || m_inputs.hasOtherPathStart;
        QToolButton* path = glyphButton(marked ? QStringLiteral("point.topleft.down.curvedto.point.bottomright.up.fill")
                                               : QStringLiteral("point.topleft.down.curvedto.point.bottomright.up"),
            marked ? keyword : MuseumViewKit::secondary(context), 13, text(MuseumL10n::Key::topicGraphActions), m_header);
        path->setObjectName(QStringLiteral("museum.reading.path-menu"));
        path->setPopupMode(QToolButton::InstantPopup);
        path->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
        auto* menu = new QMenu(path);
        // The callback is copied into the action, so an entry runs the function that was set when
        // the header was built, even if m_callbacks changes later.
        const auto item = [&](MuseumL10n::Key key, const std::function<void()>& action) {
            menu->addAction(text(key), this, [action] { action(); });
        };
        if (m_callbacks.onExpandConnections)
            item(MuseumL10n::Key::expandConnections, m_callbacks.onExpandConnections);
        if (m_inputs.hasOtherPathStart && m_callbacks.onConnectPath)
            item(MuseumL10n::Key::connectHere, m_callbacks.onConnectPath);
        if (!m_inputs.isPathStart && m_callbacks.onSetPathStart)
            item(MuseumL10n::Key::pathStart, m_callbacks.onSetPathStart);
        if ((m_inputs.isPathStart || m_inputs.hasOtherPathStart) && m_callbacks.onClearPath)
            item(MuseumL10n::Key::clearPathStart, m_callbacks.onClearPath);
        path->setMenu(menu);
        first->addWidget(path);
    }
    if (m_callbacks.onDeleteKeyword) {
        QToolButton* remove = glyphButton(QStringLiteral("trash"), MuseumViewKit::secondary(context), 13,
            text(MuseumL10n::Key::deleteKeyword), m_header);
        remove->setObjectName(QStringLiteral("museum.reading.delete-keyword"));
        // Replaces only the tooltip, to add the key; the accessible name stays the plain label
        // that glyphButton() set.
        remove->setToolTip(text(MuseumL10n::Key::deleteKeyword) + QStringLiteral(" (Backspace)"));
        remove->setEnabled(m_inputs.canEdit);
        // Called without a test because the button exists only when the callback was set. If the
        // callback is cleared, the header has to be rebuilt before the next click.
        connect(remove, &QToolButton::clicked, this, [this] { m_callbacks.onDeleteKeyword(); });
        first->addWidget(remove);
    }
    QToolButton* close = glyphButton(
        QStringLiteral("xmark"), MuseumViewKit::secondary(context), 13, text(MuseumL10n::Key::closeReading), m_header);
    close->setObjectName(QStringLiteral("museum.reading.close"));
    connect(close, &QToolButton::clicked, this, [this] {
        if (m_callbacks.onClose)
            m_callbacks.onClose();
    });
    first->addWidget(close);
    stack->addLayout(first);

    // Pills that miss the first row go here only from two primary records on, since a single one
    // has no order to choose. With one record and no route there is no second row at all.
    const bool secondPills = !widePills && primaryCount >= 2;
    if (secondPills || showsRoute) {
        auto* second = new QHBoxLayout;
        second->setSpacing(6);
        if (secondPills)
            pills(second);
        second->addStretch(1);
        if (showsRoute) {
            auto* route = new MuseumTextView(*m_inputs.routeSummaryText, MuseumViewKit::font(context, 11),
                MuseumViewKit::secondary(context), m_header);
            route->setObjectName(QStringLiteral("museum.reading.route"));
            route->setHugsText(true);
            route->setLineLimit(1);
            second->addWidget(route);
            // Stepping needs several routes, a label and a callback. The click handler relies on
            // this test and calls the callback directly.
            if (m_inputs.hasMultipleRoutes && m_inputs.routeStepLabel && m_callbacks.onNextRoute) {
                auto* next = new MuseumPlainButton(*m_inputs.routeStepLabel, MuseumViewKit::font(context, 11), keyword, m_header);
                next->setObjectName(QStringLiteral("museum.reading.next-route"));
                connect(next, &QAbstractButton::clicked, this, [this] { m_callbacks.onNextRoute(); });
                second->addWidget(next);
            }
        }
        stack->addLayout(second);
    }
    // Index 0 keeps the header above whatever else the panel's layout holds, also when it is
    // rebuilt later. As a new child of a panel that may already be visible, it is then shown
    // explicitly.
    m_outer->insertWidget(0, m_header);
    m_header->show();
}

} // namespace velmora
