/*
 * Turns Qt's widget events and the page's values into calls on m_state, which holds the camera,
 * selection, hover and pins. Page values arrive through applyHostState, directly or batched by
 * scheduleHostState, while mouse, wheel, gesture and key events are translated in their own
 * handlers. m_state answers through the hooks it gets at construction: one marks the kept frame
 * stale and asks for a repaint, one switches the frame clock on or off, and one rebuilds the
 * accessible nodes. An active clock drives m_state.frame(). User actions on a node's menu go back
 * to the page through m_state.callbacks.
 */
#include "VelmoraTrovik/museum/canvas/MuseumNetworkView.h"

#include "VelmoraTrovik/museum/canvas/MuseumCanvasRaster.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointer>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

namespace velmora {

// The hooks capture this and reach members declared after m_state, such as m_frames, so they must
// not run until construction has passed those members. The frame clock in turn calls m_state,
// which already exists by then.
MuseumNetworkView::MuseumNetworkView(
    Clock& clock, VLSystemAppearance& systemAppearance, AppLanguage language, QWidget* parent)
    : QWidget(parent)
    , m_systemAppearance(systemAppearance)
    , m_state(clock,
          { [this] { redraw(); }, [this] { return isVisible() && window()->isVisible(); },
              [this] { framesChanged(); }, [this] { rebuildAccessibility(); } },
          this)
    , m_labels(language)
    , m_frames(
          this, clock, systemAppearance, [this] { m_state.frame(); }, false)
    , m_language(language)
{
    // Before anything asks for the canvas's accessible interface.
    installAccessibleFactory();
    MuseumCanvasRaster::preparePool(m_rasterPool);
    setObjectName(QStringLiteral("museum.canvas"));
    // Qt no longer clears the widget before a paint, so painting has to cover every pixel or old
    // contents would show through.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends move events only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);
    setAccessibleName(MuseumL10n::format(MuseumL10n::Key::canvasHelp, m_language));
    followAppearance();
    rebuildAccessibility();
    connect(&systemAppearance, &VLSystemAppearance::appearanceChanged, this, [this] {
        followAppearance();
        update();
    });
    connect(&systemAppearance, &VLSystemAppearance::accessibilityChanged, this, [this] {
        followAppearance();
        update();
    });
}

// Taking the canvas down reports its last workspace, like leaving the
// screen.
MuseumNetworkView::~MuseumNetworkView()
{
    // Done here rather than left to member destruction: m_frames and the accessible ids are
    // destroyed before m_state, and its hooks use them.
    m_state.finish();
    clearAccessibility();
}

void MuseumNetworkView::redraw()
{
    // update() alone may repaint the kept frame as it is; the flag says that its contents no
    // longer hold.
    m_frameStale = true;
    update();
}

void MuseumNetworkView::followAppearance()
{
    // Callers that follow this with a plain update() rely on the flag being set here.
    m_frameStale = true;
    const VLAccessibilitySettings settings = m_systemAppearance.accessibility();
    // The window's look: the user's choice may set it apart from the desktop's.
    m_state.dark = VLAppKitTheme::effectiveAppearance(this) == VLAppearance::dark;
    m_state.setReducedMotion(settings.reduceMotion);
    m_state.increasedContrast = settings.increaseContrast;
}

void MuseumNetworkView::framesChanged()
{
    m_frames.setActive(m_state.wantsFrames());
}

void MuseumNetworkView::applyHostState(const MuseumCanvasHostState& host)
{
    // Replaced first, so that whatever the steps below report goes to the callbacks that came with
    // these values.
    m_state.callbacks = host.callbacks;
    if (host.language != m_language) {
        m_language = host.language;
        setAccessibleName(MuseumL10n::format(MuseumL10n::Key::canvasHelp, m_language));
        rebuildAccessibility();
    }
    followAppearance();
    // Record nodes carry an "r:" prefix in the id passed on: record 42 becomes "r:42". No reading
    // record clears the mark.
    m_state.setReadingRecordID(host.readingRecordID
            ? std::optional<QString>(QStringLiteral("r:") + *host.readingRecordID)
            : std::nullopt);
    // A copy taken before the next line overwrites it; both the comparison and the transition need
    // the earlier topic.
    const std::optional<QString> oldTopic = m_state.localFocusTopicID;
    m_state.localFocusTopicID = host.localFocusTopicID;
    const bool topicChanged = oldTopic != host.localFocusTopicID;
    m_state.update(host.graph, host.workspace, host.selected, host.path, host.layoutRevision, topicChanged);
    if (topicChanged)
        m_state.handleLocalFocusTopicTransition(oldTopic, host.localFocusTopicID);
    // The page's state is applied again and again with the same command in it, so the serial
    // decides whether it runs: serial 7 acts once, and later states still carrying 7 do nothing.
    // It is stored before perform, so a state applied from within the command does not repeat it.
    if (host.command.serial != m_state.lastCommand) {
        m_state.lastCommand = host.command.serial;
        m_state.perform(host.command.action);
    }
}

void MuseumNetworkView::scheduleHostState(MuseumCanvasHostState host)
{
    // Read before the assignment, which makes it true. Of three calls in one turn, the first
    // starts the timer and the other two only replace the waiting value.
    const bool queued = m_scheduled.has_value();
    m_scheduled = std::move(host);
    if (queued)
        return;
    // With this as the timer's context, the call is dropped if the canvas is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (!m_scheduled)
            return;
        // Moved out and cleared before applying, so a state scheduled by a callback meanwhile
        // finds the slot empty and gets a timer of its own.
        const MuseumCanvasHostState host = std::move(*m_scheduled);
        m_scheduled.reset();
        applyHostState(host);
    });
}

void MuseumNetworkView::finish()
{
    m_state.finish();
}

void MuseumNetworkView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_state.layout(QSizeF(size()));
}

void MuseumNetworkView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_state.layout(QSizeF(size()));
    framesChanged();
}

void MuseumNetworkView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Leaving the screen ends every animation and reports the workspace.
    if (!event->spontaneous()) {
        // A spontaneous hide, such as the window being minimised, skips this block and keeps the
        // drawings.
        m_state.finish();
        m_fadeLayer.reset();
        // The layer's image points into m_cameraPixels without owning it, so the layer has to go
        // before the memory does.
        m_cameraLayer.reset();
        m_cameraPixels = {};
    }
}

void MuseumNetworkView::updateCursor()
{
    setCursor(m_state.hover || m_state.hoverEdge ? Qt::PointingHandCursor : Qt::OpenHandCursor);
}

void MuseumNetworkView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    if (event->buttons() & Qt::LeftButton) {
        m_state.mouseDragged(p);
        // The closed hand waits for a real drag, so a plain click leaves the cursor alone.
        if (m_state.didDrag)
            setCursor(Qt::ClosedHandCursor);
        return;
    }
    // Something laid over the canvas takes the pointer there.
    if (QWidget* top = window(); top != this) {
        // childAt gives the topmost visible child there, or null. The canvas and its own children
        // do not count as covering it.
        QWidget* under = top->childAt(mapTo(top, p.toPoint()));
        if (under && under != this && !isAncestorOf(under)) {
            m_state.clearHoverUnderOverlay();
            QToolTip::hideText();
            return;
        }
    }
    if (m_state.hoverAt(p)) {
        if (m_state.toolTip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(event->globalPosition().toPoint(), plainToolTip(m_state.toolTip), this);
    }
    updateCursor();
}

// A tool tip that looks like markup would be shown as rich text, so titles
// go in escaped: what a record holds is never read as markup.
QString MuseumNetworkView::plainToolTip(const QString& text)
{
    // The pre style keeps line breaks and runs of spaces, which rich text would otherwise
    // collapse.
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void MuseumNetworkView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_state.mouseExited();
    QToolTip::hideText();
    setCursor(Qt::ArrowCursor);
}

void MuseumNetworkView::mousePressEvent(QMouseEvent* event)
{
    // Remembered until the release, so that a press not handed to m_state gets no mouseUp either.
    m_contextPress = event->button() != Qt::LeftButton;
    if (m_contextPress) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    m_clickCount = 1;
    m_state.mouseDown(event->position());
}

void MuseumNetworkView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    m_contextPress = false;
    // Qt sends press, release, double click, release, so m_state has already had a mouseUp with
    // count 1 when the one with count 2 arrives.
    m_clickCount = 2;
    m_state.mouseDown(event->position());
}

void MuseumNetworkView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_contextPress || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_state.mouseUp(event->position(), m_clickCount);
    updateCursor();
}

void MuseumNetworkView::wheelEvent(QWheelEvent* event)
{
    const QPointF at = event->position();
    // Pixel deltas come from devices that scroll finely, such as trackpads; those pan, unless
    // Control asks for zoom. Without them the wheel zooms.
    const bool precise = !event->pixelDelta().isNull();
    if (!precise || (event->modifiers() & Qt::ControlModifier)) {
        // Qt counts 120 units to one notch of a common wheel, so 240 gives 2.0 and a finer step of
        // 30 gives 0.25.
        const double delta = event->angleDelta().y() / 120.0;
        m_state.scrollZoom(delta, at);
    } else {
        m_state.scrollPan(QPointF(event->pixelDelta()));
    }
    event->accept();
}

bool MuseumNetworkView::event(QEvent* event)
{
    // A window's appearance reaches its views as a new palette.
    if (event->type() == QEvent::PaletteChange) {
        followAppearance();
        update();
    }
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture reports a global position, while m_state works in widget coordinates.
            m_state.magnify(gesture->value(), mapFromGlobal(gesture->globalPosition()));
            return true;
        }
    }
    return QWidget::event(event);
}

// Tab and Shift+Tab select nodes while the canvas has focus.
bool MuseumNetworkView::focusNextPrevChild(bool)
{
    // Refusing the focus move makes Qt deliver Tab to keyPressEvent, where the selection steps
    // instead.
    return false;
}

void MuseumNetworkView::keyPressEvent(QKeyEvent* event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        m_state.activateSelection(shift);
        return;
    case Qt::Key_Tab:
        m_state.selectNext(false);
        return;
    // Qt reports Shift+Tab as this key of its own, not as Tab with a modifier.
    case Qt::Key_Backtab:
        m_state.selectNext(true);
        return;
    case Qt::Key_Escape:
        m_state.clearSelection();
        return;
    case Qt::Key_Left:
        m_state.panByKey(40, 0);
        return;
    case Qt::Key_Right:
        m_state.panByKey(-40, 0);
        return;
    case Qt::Key_Down:
        m_state.panByKey(0, -40);
        return;
    case Qt::Key_Up:
        m_state.panByKey(0, 40);
        return;
    default:
        break;
    }
    // Matched by the typed character, not the key code, so these work on any keyboard layout and
    // on the keypad; "=" saves holding Shift where it shares a key with "+".
    const QString text = event->text();
    const QPointF centre(width() / 2.0, height() / 2.0);
    if (text == QLatin1String("+") || text == QLatin1String("=")) {
        m_state.zoom(MuseumCanvasState::kZoomInFactor, centre, true);
    } else if (text == QLatin1String("-")) {
        m_state.zoom(MuseumCanvasState::kZoomOutFactor, centre, true);
    } else if (text == QLatin1String("0")) {
        m_state.fit(true);
    } else {
        // The base class ignores keys it does not know, which lets the parent widgets have them.
        QWidget::keyPressEvent(event);
    }
}

QMenu* MuseumNetworkView::buildNodeMenu(const QString& nodeID, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("museum.canvas.menu"));
    const auto text = [this](MuseumL10n::Key key) { return MuseumL10n::format(key, m_language); };
    // The caller picks the menu's parent, so the menu may outlive the canvas; the handlers check
    // this before touching it.
    QPointer<MuseumNetworkView> self(this);
    // The id is read from the action when it is triggered, not captured when the menu is built.
    // Data that is not a string gives nothing, and the handler then does nothing.
    auto nodeOf = [](QAction* action) -> std::optional<QString> {
        const QVariant data = action->data();
        if (data.typeId() != QMetaType::QString)
            return std::nullopt;
        return data.toString();
    };
    QAction* expand = menu->addAction(text(MuseumL10n::Key::expandConnections));
    expand->setData(nodeID);
    connect(expand, &QAction::triggered, this, [self, expand, nodeOf] {
        const auto id = nodeOf(expand);
        if (self && id && self->m_state.callbacks.onExpand)
            self->m_state.callbacks.onExpand(*id);
    });
    // The wording is fixed when the menu is built, while the handler toggles whatever the pin
    // state is when chosen.
    QAction* pin = menu->addAction(
        text(m_state.state.pinned.contains(nodeID) ? MuseumL10n::Key::unpin : MuseumL10n::Key::pin));
    pin->setData(nodeID);
    connect(pin, &QAction::triggered, this, [self, pin, nodeOf] {
        const auto id = nodeOf(pin);
        if (self && id)
            self->m_state.togglePin(*id);
    });
    // An id missing from the graph still gets the two items above; only a keyword node gets the
    // delete item.
    const auto node = m_state.nodeMap.find(nodeID);
    if (node != m_state.nodeMap.end() && node->second.kind == MuseumGraphNode::Kind::keyword) {
        menu->addSeparator();
        QAction* remove = menu->addAction(text(MuseumL10n::Key::deleteKeyword));
        remove->setData(nodeID);
        remove->setShortcut(QKeySequence(Qt::Key_Backspace));
        connect(remove, &QAction::triggered, this, [self, remove, nodeOf] {
            const auto id = nodeOf(remove);
            if (self && id && self->m_state.callbacks.onDeleteKeyword)
                self->m_state.callbacks.onDeleteKeyword(*id);
        });
    }
    return menu;
}

void MuseumNetworkView::contextMenuEvent(QContextMenuEvent* event)
{
    const auto node = m_state.menuNode(QPointF(event->pos()));
    if (!node)
        return;
    QMenu* menu = buildNodeMenu(*node, this);
    // popup() returns while the menu is still open, so the menu has to delete itself.
    // buildNodeMenu leaves that to its caller; otherwise menus would pile up as children of the
    // canvas.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace velmora
