/*
 * Builds a bar with a card for one graph node above a row of camera controls, and a separate
 * banner for a deleted keyword. build() creates the bar's children once and wires their clicks,
 * while sync() fills them from the stored state and context. setState() and setContext() store a
 * new value and sync only if it differs. Clicks read the current state and go out through optional
 * callbacks, so the bar changes nothing in the graph itself. A mask cuts the widget down to its
 * visible parts, and the banner follows the same store-then-apply pattern through applyContext().
 */
#include "VelmoraTrovik/museum/page/MuseumBottomBar.h"

#include "VelmoraTrovik/designkit/VLDocumentToolbarButton.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/museum/keywords/MuseumKeywordPalette.h"
#include "VelmoraTrovik/museum/page/MuseumPanelSurface.h"
#include "VelmoraTrovik/museum/page/MuseumRowStyle.h"
#include "VelmoraTrovik/museum/page/MuseumSearchPanel.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace velmora {

namespace {

// Plain text format matters because these labels show titles and names from data: a title such as
// "<b>x</b>" appears literally instead of being read as markup.
QLabel* plainLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

void colorLabel(QLabel* label, const QColor& color)
{
    // Starts from the label's own palette and replaces only WindowText, the role a QLabel draws
    // its text with, so the other colours are kept.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// Without focus on click, pressing one of these buttons leaves keyboard focus where it was.
QToolButton* plainToolButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return button;
}

} // namespace

MuseumBottomBar::MuseumBottomBar(const MuseumViewContext& context, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("museum.bottom-bar"));
    // build() must run first, because sync() uses the child pointers without checking them.
    build();
    sync();
}

MuseumBottomBar::~MuseumBottomBar() = default;

QString MuseumBottomBar::zoomText(double scale)
{
    // Truncates instead of rounding, so 0.756 gives "75%" and 1.25 gives "125%". NaN and infinity
    // cannot be converted to an integer, so they show as "100%".
    const double percent = std::trunc(scale * 100);
    return QString::number(std::isfinite(percent) ? qint64(percent) : 100) + QLatin1Char('%');
}

void MuseumBottomBar::setIcon(QToolButton* button, const QString& symbol, const QString& help)
{
    // The pixmap is drawn in the context's colour and for the current pixel ratio, so it has to be
    // made again when the context changes. These buttons carry no text, which is why the help also
    // serves as the accessible name.
    button->setIcon(QIcon(VLSymbols::pixmap(symbol, MuseumViewKit::primary(m_context), 15, devicePixelRatioF())));
    button->setIconSize(QSize(15, 15));
    button->setToolTip(help);
    button->setAccessibleName(help);
}

void MuseumBottomBar::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // The surface gets a function instead of a copy, so it reads the current context each time and
    // not the one from construction.
    m_card = new MuseumPanelSurface([this] { return m_context; }, this);
    m_card->setObjectName(QStringLiteral("museum.node-card"));
    m_card->setMaximumWidth(360);
    auto* cardColumn = new QVBoxLayout(m_card);
    cardColumn->setContentsMargins(12, 12, 12, 12);
    cardColumn->setSpacing(8);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    m_dot = new MuseumColorDot(QColor(), 8, m_card);
    m_cardTitle = plainLabel(m_card, "museum.node-card.title");
    m_badge = plainLabel(m_card, "museum.node-card.badge");
    m_count = plainLabel(m_card, "museum.node-card.count");
    titleRow->addWidget(m_dot, 0, Qt::AlignVCenter);
    titleRow->addWidget(m_cardTitle, 1);
    titleRow->addWidget(m_badge);
    titleRow->addWidget(m_count);
    cardColumn->addLayout(titleRow);

    auto* actionRow = new QHBoxLayout;
    actionRow->setSpacing(8);
    m_expand = new QPushButton(m_card);
    m_expand->setObjectName(QStringLiteral("museum.node-card.expand"));
    // The handler looks at the card when clicked, so it acts on the node shown now, and a click
    // with no card does nothing.
    connect(m_expand, &QPushButton::clicked, this, [this] {
        if (m_state.card && m_actions.expand)
            m_actions.expand(m_state.card->node.id);
    });
    m_delete = plainToolButton(m_card);
    m_delete->setObjectName(QStringLiteral("museum.node-card.delete"));
    connect(m_delete, &QToolButton::clicked, this, [this] {
        // Deleting passes the node's referenceID, whereas expanding and setting a path start pass
        // its id. Swapping them would hand the callback the wrong kind of identifier.
        if (m_state.card && m_actions.deleteKeyword)
            m_actions.deleteKeyword(m_state.card->node.referenceID);
    });
    m_pathStart = new QPushButton(m_card);
    m_pathStart->setObjectName(QStringLiteral("museum.node-card.path-start"));
    connect(m_pathStart, &QPushButton::clicked, this, [this] {
        if (m_state.card && m_actions.setPathStart)
            m_actions.setPathStart(m_state.card->node.id);
    });
    m_connect = new QPushButton(m_card);
    m_connect->setObjectName(QStringLiteral("museum.node-card.connect"));
    connect(m_connect, &QPushButton::clicked, this, [this] {
        // No node is passed here, so the receiver has to know the path's end from its own
        // selection.
        if (m_actions.connectHere)
            m_actions.connectHere();
    });
    m_clearPath = plainToolButton(m_card);
    m_clearPath->setObjectName(QStringLiteral("museum.node-card.clear-path"));
    connect(m_clearPath, &QToolButton::clicked, this, [this] {
        if (m_actions.clearPathStart)
            m_actions.clearPathStart();
    });
    // The list type is spelled out because the pointers have different types, and the compiler
    // could not deduce a common one.
    for (QWidget* control : std::initializer_list<QWidget*> { m_expand, m_delete, m_pathStart, m_connect, m_clearPath })
        actionRow->addWidget(control);
    actionRow->addStretch(1);
    cardColumn->addLayout(actionRow);

    m_routeLine = plainLabel(m_card, "museum.node-card.route");
    m_routeLine->setWordWrap(true);
    cardColumn->addWidget(m_routeLine);
    m_nextPath = new QPushButton(m_card);
    m_nextPath->setObjectName(QStringLiteral("museum.node-card.next-path"));
    connect(m_nextPath, &QPushButton::clicked, this, [this] {
        if (m_actions.nextPath)
            m_actions.nextPath();
    });
    cardColumn->addWidget(m_nextPath, 0, Qt::AlignLeft);
    column->addWidget(m_card, 0, Qt::AlignHCenter);

    m_camera = new QWidget(this);
    m_camera->setObjectName(QStringLiteral("museum.camera"));
    auto* cameraRow = new QHBoxLayout(m_camera);
    cameraRow->setContentsMargins(0, 0, 0, 0);
    cameraRow->addStretch(1);
    auto* group = new VLDocumentGlassCapsule(false, m_camera);
    auto* groupRow = new QHBoxLayout(group);
    groupRow->setContentsMargins(2, 2, 2, 2);
    groupRow->setSpacing(0);
    // Takes a pointer to a member of Actions, so the callback is looked up on m_actions at click
    // time. The click handler captures only this and that member pointer, since the locals
    // referenced by the outer lambda are gone once build() returns.
    auto camera = [&](const char* name, std::function<void()> Actions::*action) {
        QToolButton* button = plainToolButton(group);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedSize(30, 30);
        connect(button, &QToolButton::clicked, this, [this, action] {
            if (m_actions.*action)
                (m_actions.*action)();
        });
        groupRow->addWidget(button);
        return button;
    };
    m_previous = camera("museum.camera.previous", &Actions::goBack);
    // This control shows text instead of an icon, so it is made apart from the helper and does not
    // get the fixed 30 by 30 size.
    auto* whole = new VLDocumentToolbarButton(group);
    whole->setObjectName(QStringLiteral("museum.camera.whole"));
    connect(whole, &QAbstractButton::clicked, this, [this] {
        if (m_actions.showAll)
            m_actions.showAll();
    });
    groupRow->addWidget(whole);
    m_whole = whole;
    m_zoomOut = camera("museum.camera.zoom-out", &Actions::zoomOut);
    m_zoom = plainLabel(group, "museum.camera.zoom");
    m_zoom->setMinimumWidth(38);
    m_zoom->setAlignment(Qt::AlignCenter);
    groupRow->addWidget(m_zoom);
    m_zoomIn = camera("museum.camera.zoom-in", &Actions::zoomIn);
    auto* rule = new QFrame(group);
    rule->setFrameShape(QFrame::VLine);
    rule->setFixedHeight(16);
    groupRow->addSpacing(4);
    groupRow->addWidget(rule);
    groupRow->addSpacing(4);
    m_fit = camera("museum.camera.fit", &Actions::fit);
    cameraRow->addWidget(group);
    // The capsule is kept as well as the row around it, because the mask needs its rectangle and
    // not that of the row, which also holds the empty stretch.
    m_cameraGroup = group;
    column->addWidget(m_camera);
}

void MuseumBottomBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Resizing moves the children, so the old mask would cut them in the wrong place.
    updateMask();
}

void MuseumBottomBar::updateMask()
{
    // Forces any pending layout to run now. After a visibility change the geometries read below
    // would otherwise still be the old ones.
    layout()->activate();
    QRegion region;
    // isVisibleTo(this) asks whether the card would show if the bar did. A plain visibility test
    // would be false while the bar itself is hidden, and the mask would lose the card.
    if (m_card->isVisibleTo(this))
        region += m_card->geometry();
    if (m_camera->isVisibleTo(this)) {
        m_camera->layout()->activate();
        // The capsule's position is relative to m_camera, so it is mapped into the bar's
        // coordinates. With m_camera at (0, 100) and the capsule at (200, 0) inside it, the region
        // starts at (200, 100). The empty space beside the capsule stays outside the mask, so it
        // neither paints nor takes clicks.
        region += QRect(m_cameraGroup->mapTo(this, QPoint(0, 0)), m_cameraGroup->size());
    }
    // An empty mask would mean no mask at all: one transparent pixel instead.
    if (region.isEmpty())
        region = QRect(0, 0, 1, 1);
    setMask(region);
}

void MuseumBottomBar::setState(const State& state)
{
    // Equal states return early, which spares redrawing the icons and recomputing the mask.
    // State's comparison therefore has to cover every field that sync() shows.
    if (state == m_state)
        return;
    m_state = state;
    sync();
}

void MuseumBottomBar::setContext(const MuseumViewContext& context)
{
    if (context == m_context)
        return;
    m_context = context;
    sync();
}

void MuseumBottomBar::sync()
{
    const AppLanguage language = m_context.language;
    auto text = [language](MuseumL10n::Key key, const QStringList& arguments = {}) {
        return MuseumL10n::format(key, language, arguments);
    };
    const QColor secondary = MuseumViewKit::secondary(m_context);

    // With no card the labels keep their last contents, which does no harm because the whole card
    // is hidden.
    m_card->setVisible(m_state.card.has_value());
    if (const std::optional<Card>& card = m_state.card) {
        const MuseumGraphNode& node = card->node;
        // One colour, picked from the node's slot and the dark setting, serves both the dot and
        // the badge, so the two match.
        const QColor color = MuseumKeywordPalette::color(node.colorSlot, m_context.dark());
        m_dot->setColor(color);
        m_cardTitle->setText(node.title);
        m_cardTitle->setFont(MuseumViewKit::font(m_context, 13, VLFontWeight::medium));
        colorLabel(m_cardTitle, MuseumViewKit::primary(m_context));
        m_badge->setVisible(node.isCrossProjectBridge);
        m_badge->setText(text(MuseumL10n::Key::crossProjectBadge, { QString::number(MuseumSearchPanel::badgeCount(node)) }));
        m_badge->setFont(MuseumViewKit::font(m_context, 10.5, VLFontWeight::medium));
        m_badge->setContentsMargins(6, 1, 6, 1);
        // A style sheet takes its text colour from the application, not the
        // window's appearance: the badge names its colour, the keyword's, as
        // the reading panel's badge does.
        m_badge->setStyleSheet(
            QStringLiteral("QLabel { color: rgb(%1, %2, %3); background: rgba(%1, %2, %3, 36); border-radius: 8px; }")
                .arg(color.red())
                .arg(color.green())
                .arg(color.blue()));
        m_count->setText(text(MuseumL10n::Key::recordCount, { QString::number(node.degree) }));
        m_count->setFont(MuseumViewKit::font(m_context, 11));
        colorLabel(m_count, secondary);

        m_expand->setText(text(MuseumL10n::Key::expandConnections));
        setIcon(m_delete, QStringLiteral("trash"), text(MuseumL10n::Key::deleteKeyword));
        // This comes after setIcon(), which sets the same text for tooltip and accessible name.
        // Only the tooltip gains the key hint, and the reverse order would lose it.
        m_delete->setToolTip(text(MuseumL10n::Key::deleteKeyword) + QStringLiteral(" (Backspace)"));
        m_delete->setEnabled(card->canDelete);
        m_pathStart->setText(text(MuseumL10n::Key::pathStart));
        // Without a path start only the start button shows. Once there is one, connect and clear
        // take its place.
        m_pathStart->setVisible(!card->pathStart);
        m_connect->setText(text(MuseumL10n::Key::connectHere));
        m_connect->setVisible(card->pathStart.has_value());
        // On the start node itself connect is visible but disabled, as a path needs a different
        // end. If the start is "a", the card for "a" disables it and the card for "b" enables it.
        m_connect->setEnabled(card->pathStart != node.id);
        setIcon(m_clearPath, QStringLiteral("xmark"), text(MuseumL10n::Key::clearPathStart));
        m_clearPath->setVisible(card->pathStart.has_value());
        m_routeLine->setVisible(card->routeMessage.has_value());
        m_routeLine->setText(card->routeMessage.value_or(QString()));
        m_routeLine->setFont(MuseumViewKit::font(m_context, 11));
        colorLabel(m_routeLine, secondary);
        // Stepping makes sense only with at least two routes. The index counts from zero, so index
        // 1 of 3 is passed as "2" and "3".
        m_nextPath->setVisible(card->routeCount >= 2);
        m_nextPath->setText(text(MuseumL10n::Key::nextPath,
            { QString::number(card->routeIndex + 1), QString::number(card->routeCount) }));
        m_nextPath->setFont(MuseumViewKit::font(m_context, 11));
    }

    m_camera->setVisible(m_state.showsCamera);
    // The camera controls are filled even while hidden, so they are up to date whenever the row is
    // shown.
    setIcon(m_previous, QStringLiteral("arrow.uturn.backward"), text(MuseumL10n::Key::previousView));
    m_previous->setVisible(m_state.hasPreviousView);
    m_whole->setText(text(MuseumL10n::Key::wholeNetwork));
    m_whole->setFont(MuseumViewKit::font(m_context, 12));
    m_whole->setVisible(m_state.narrowed);
    setIcon(m_zoomOut, QStringLiteral("minus"), text(MuseumL10n::Key::zoomOut));
    setIcon(m_zoomIn, QStringLiteral("plus"), text(MuseumL10n::Key::zoomIn));
    setIcon(m_fit, QStringLiteral("arrow.up.left.and.arrow.down.right"), text(MuseumL10n::Key::fitWindow));
    m_zoom->setText(zoomText(m_state.scale));
    m_zoom->setFont(MuseumViewKit::font(m_context, 11));
    m_zoom->setAccessibleName(text(MuseumL10n::Key::zoomLevel));
    // Reads the label back, so it must follow setText() or it would describe the previous zoom.
    m_zoom->setAccessibleDescription(m_zoom->text());
    colorLabel(m_zoom, secondary);
    // These come last because the visibility and text changes above alter the size hint and the
    // child rectangles. The mask has to be computed from the final layout.
    updateGeometry();
    updateMask();
}

MuseumKeywordDeletedBanner::MuseumKeywordDeletedBanner(
    const MuseumViewContext& context, std::function<void()> onUndo, std::function<void()> onClose, QWidget* parent)
    : VLDocumentGlassCapsule(false, parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("museum.keyword-deleted"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(10);
    m_symbol = new MuseumSymbolView(QStringLiteral("trash"), MuseumViewKit::secondary(m_context), 13, QSize(14, 14), this);
    row->addWidget(m_symbol);
    m_message = plainLabel(this, "museum.keyword-deleted.message");
    row->addWidget(m_message);
    m_undo = new QPushButton(this);
    m_undo->setObjectName(QStringLiteral("museum.keyword-deleted.undo"));
    m_undo->setFlat(true);
    m_undo->setCursor(Qt::PointingHandCursor);
    // The callback is moved into the connection, so it lives as long as the button does. An empty
    // function is accepted and ignored.
    connect(m_undo, &QPushButton::clicked, this, [onUndo = std::move(onUndo)] {
        if (onUndo)
            onUndo();
    });
    row->addWidget(m_undo);
    m_close = plainToolButton(this);
    m_close->setObjectName(QStringLiteral("museum.keyword-deleted.close"));
    connect(m_close, &QToolButton::clicked, this, [onClose = std::move(onClose)] {
        if (onClose)
            onClose();
    });
    row->addWidget(m_close);
    // The first pass runs before any name is set, so the message is formatted with an empty name
    // until setContents() is called.
    applyContext();
}

MuseumKeywordDeletedBanner::~MuseumKeywordDeletedBanner() = default;

void MuseumKeywordDeletedBanner::setContents(const QString& name, bool canUndo)
{
    m_name = name;
    // When undo is not possible the button stays visible but disabled, and takes the paler colour
    // from the style sheet below.
    m_undo->setEnabled(canUndo);
    // The message text and the banner's size both depend on the name, so everything is applied
    // again.
    applyContext();
}

void MuseumKeywordDeletedBanner::setContext(const MuseumViewContext& context)
{
    if (context == m_context)
        return;
    m_context = context;
    applyContext();
}

void MuseumKeywordDeletedBanner::applyContext()
{
    const AppLanguage language = m_context.language;
    m_symbol->setSymbol(QStringLiteral("trash"), MuseumViewKit::secondary(m_context));
    m_message->setText(MuseumL10n::format(MuseumL10n::Key::keywordDeleted, language, { m_name }));
    m_message->setFont(MuseumViewKit::font(m_context, 12.5));
    colorLabel(m_message, MuseumViewKit::primary(m_context));
    m_undo->setText(MuseumL10n::format(MuseumL10n::Key::undoDelete, language));
    m_undo->setFont(MuseumViewKit::font(m_context, 12.5, VLFontWeight::medium));
    const QColor accent = MuseumViewKit::accent(m_context);
    // The colours are written into the style sheet as text and do not follow the palette, so it is
    // rebuilt on each context change. The disabled rule needs its own colour, since the first rule
    // would otherwise apply to both states.
    m_undo->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; padding: 0 2px; }"
                                         "QPushButton:disabled { color: %2; }")
            .arg(accent.name(), MuseumViewKit::tertiary(m_context).name()));
    m_close->setIcon(QIcon(VLSymbols::pixmap(
        QStringLiteral("xmark"), MuseumViewKit::secondary(m_context), 10, devicePixelRatioF())));
    m_close->setIconSize(QSize(10, 10));
    // The size is fitted last, once the text and fonts are set, so that a longer name or another
    // language widens the banner.
    adjustSize();
}

} // namespace velmora
