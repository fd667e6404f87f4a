/*
 * Gives assistive technology a tree for a canvas that has no child widgets. The factory wraps the
 * view in a group, and rebuildAccessibility registers one button per graph node with Qt and keeps
 * the ids in graph order. The group finds its children through those ids, while each button asks
 * the view for its frame and selection when queried. The buttons hold copies of their node and
 * texts, so they have to be rebuilt when the graph or the language changes.
 */
#include "VelmoraTrovik/museum/canvas/MuseumNetworkView.h"

#include "VelmoraTrovik/museum/text/MuseumL10n.h"

#include <QAccessibleWidget>
#include <QPointer>

// The canvas draws its nodes itself, so each node gets an accessible button
// of its own: listed in graph order, reporting its current screen frame,
// and selecting and centring the node when pressed.
namespace velmora {

namespace {

// Qt owns the registered instance, which may be queried while the view is going away. The view is
// therefore held weakly, and queries that need it give an empty answer once it is gone.
class MuseumAccessibleNode final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    MuseumAccessibleNode(MuseumNetworkView* view, MuseumGraphNode node, QString name, QString help)
        : m_view(view), m_node(std::move(node)), m_name(std::move(name)), m_help(std::move(help))
    {
    }

    bool isValid() const override { return true; }
    // There is no QObject behind a drawn node, so Qt knows it by its registered id alone.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        return m_view && m_view->window() ? m_view->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override
    {
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return m_name;
        if (t == QAccessible::Help || t == QAccessible::Description)
            return m_help;
        return {};
    }
    void setText(QAccessible::Text, const QString&) override { }
    // Worked out on each query, as a stored frame would be wrong after the canvas is panned or
    // zoomed.
    QRect rect() const override { return m_view ? m_view->accessibleFrame(m_node.id) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.focusable = true;
        // Focus here means the canvas's selected node, not Qt's keyboard focus.
        if (m_view && m_view->canvas().selected == m_node.id)
            s.focused = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast must come before the conversion to void*. With two base classes the action part
        // sits at another address than the object itself.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return { pressAction() }; }
    void doAction(const QString& name) override
    {
        // Names other than the press action are ignored, as is a press after the view has gone.
        if (name == pressAction() && m_view)
            m_view->canvas().pressAccessibleNode(m_node.id);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<MuseumNetworkView> m_view;
    MuseumGraphNode m_node;
    QString m_name;
    QString m_help;
};

// The canvas itself: one group named by its help text, its nodes as
// children.
class MuseumCanvasAccessible final : public QAccessibleWidget {
public:
    explicit MuseumCanvasAccessible(MuseumNetworkView* view) : QAccessibleWidget(view, QAccessible::Grouping)
    {
    }

    // The cast holds because the factory checks the class name before it creates this wrapper.
    MuseumNetworkView* view() const { return static_cast<MuseumNetworkView*>(widget()); }
    int childCount() const override { return view()->accessibleNodeCount(); }
    QAccessibleInterface* child(int index) const override { return view()->accessibleNode(index); }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Comparing pointers works because Qt returns the same registered object for an id each
        // time.
        for (int i = 0; i < childCount(); ++i)
            if (view()->accessibleNode(i) == child)
                return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Where frames overlap, the node that comes first in graph order is returned.
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* node = view()->accessibleNode(i);
            if (node && node->rect().contains(x, y))
                return node;
        }
        return nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name || t == QAccessible::Help)
            return MuseumL10n::format(MuseumL10n::Key::canvasHelp, view()->language());
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* canvasAccessibleFactory(const QString& className, QObject* object)
{
    // Qt passes the class name with its namespace, so the literal has to match it in full.
    // Returning null for anything else leaves the object to other factories.
    if (className == QLatin1String("velmora::MuseumNetworkView") && object && object->isWidgetType())
        return new MuseumCanvasAccessible(static_cast<MuseumNetworkView*>(object));
    return nullptr;
}

} // namespace

// Deleting an interface also frees it, so pointers handed out earlier are dead after this. The
// list is emptied so that no stale id is looked up.
void MuseumNetworkView::clearAccessibility()
{
    for (QAccessible::Id id : m_accessibleIDs)
        QAccessible::deleteAccessibleInterface(id);
    m_accessibleIDs.clear();
}

// Installing the same factory again changes nothing.
void MuseumNetworkView::installAccessibleFactory()
{
    QAccessible::installFactory(canvasAccessibleFactory);
}

// The old buttons go first, as the new list starts again at index 0. Entry i then stands for graph
// node i, which child lookups rely on.
void MuseumNetworkView::rebuildAccessibility()
{
    clearAccessibility();
    for (const MuseumGraphNode& node : m_state.graph.nodes) {
        const bool keyword = node.kind == MuseumGraphNode::Kind::keyword;
        const QString name
            = MuseumL10n::format(
                  keyword ? MuseumL10n::Key::keywordNode : MuseumL10n::Key::fileNode, m_language)
            + node.title;
        const QString help
            = MuseumL10n::format(MuseumL10n::Key::nodeHelp, m_language, { QString::number(node.degree) });
        auto* element = new MuseumAccessibleNode(this, node, name, help);
        m_accessibleIDs.push_back(QAccessible::registerAccessibleInterface(element));
    }
    // The event tells assistive technology that the children have changed. It is skipped when none
    // is active.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

QAccessibleInterface* MuseumNetworkView::accessibleNode(int i) const
{
    // The negative test has to come first, since a negative index would turn into a huge value
    // when cast to size_t.
    if (i < 0 || size_t(i) >= m_accessibleIDs.size())
        return nullptr;
    return QAccessible::accessibleInterface(m_accessibleIDs[size_t(i)]);
}

QRect MuseumNetworkView::accessibleFrame(const QString& nodeID) const
{
    const auto p = m_state.activePosition(nodeID);
    // Without a position or a native window there is no screen place to report, so the frame is
    // empty.
    if (!p || !window() || !window()->windowHandle())
        return {};
    const QPointF v = m_state.viewPoint(*p);
    // A fixed square of 28 centred on the node, whatever its drawn size. For a view point of
    // (100.4, 60) the corner is 86.4 and 46, rounded to (86, 46), and is then mapped to the
    // screen.
    return QRect(
        mapToGlobal(QPoint(int(std::lround(v.x() - 14)), int(std::lround(v.y() - 14)))), QSize(28, 28));
}

} // namespace velmora
