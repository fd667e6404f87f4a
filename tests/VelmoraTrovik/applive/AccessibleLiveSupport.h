#pragma once

// The application's accessibility tree as a screen reader sees it, for
// the live runs that find what they click by its name and role.

#include "VelmoraTrovik/applive/ApplicationLiveSupport.h"

#include "VelmoraPlatform/delivery/AtspiAccessibility.h"
#include "VelmoraPlatform/delivery/AtspiElement.h"

#include <QList>
#include <QPoint>
#include <QString>

#include <atspi/atspi.h>

#include <functional>

namespace velmora::test {

inline bool isShowing(const AtspiElement& element)
{
    AtspiStateSet* set = atspi_accessible_get_state_set(element.handle());
    if (!set)
        return false;
    const bool showing = atspi_state_set_contains(set, ATSPI_STATE_SHOWING)
        && !atspi_state_set_contains(set, ATSPI_STATE_DEFUNCT);
    g_object_unref(set);
    return showing;
}

// The first showing element below `root` (its windows, for the
// application) that `matches`; hidden branches are not walked.
inline AtspiElementRef findShowing(const AtspiElementRef& root,
    const std::function<bool(const AtspiElement&)>& matches, int depth = 40)
{
    if (!root || depth < 0)
        return nullptr;
    for (const AtspiElementRef& child : root->children(200)) {
        if (!isShowing(*child))
            continue;
        if (matches(*child))
            return child;
        if (AtspiElementRef found = findShowing(child, matches, depth - 1))
            return found;
    }
    return nullptr;
}

// "role: name" of every showing element, one a line, indented by depth.
inline void describeShowing(const AtspiElementRef& root, QString& out, int depth = 0)
{
    if (!root || depth > 40)
        return;
    for (const AtspiElementRef& child : root->children(200)) {
        if (!isShowing(*child))
            continue;
        out += QString(depth * 2, u' ') + child->roleName().value_or(QString()) + QStringLiteral(": ")
            + child->name().value_or(QString()) + u'\n';
        describeShowing(child, out, depth + 1);
    }
}

inline AtspiElementRef application(qint64 pid) { return AtspiAccessibility::applicationElement(qint32(pid)); }

// The first showing element of that name (any, when empty) and role (any,
// when empty).
inline AtspiElementRef showingNamed(qint64 pid, const QString& name, const QString& role = {})
{
    return findShowing(application(pid), [&](const AtspiElement& element) {
        return (name.isEmpty() || element.name() == name) && (role.isEmpty() || element.roleName() == role);
    });
}

// A showing text of the application that holds `words`.
inline AtspiElementRef showingTextWith(qint64 pid, const QString& words)
{
    return findShowing(application(pid),
        [&](const AtspiElement& element) { return element.text().value_or(QString()).contains(words); });
}

// What a screen reader reads after the name: a label's value, for one.
inline QString description(const AtspiElement& element)
{
    GError* error = nullptr;
    gchar* text = atspi_accessible_get_description(element.handle(), &error);
    if (error)
        g_error_free(error);
    const QString result = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return result;
}

inline bool clickOn(const AtspiElementRef& element, QPoint offset = {})
{
    const std::optional<QRect> extents = element ? element->screenExtents() : std::nullopt;
    if (!extents || extents->isEmpty())
        return false;
    const QPoint point = (offset.isNull() ? extents->center() : extents->topLeft() + offset);
    return xdotool({ QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
               QStringLiteral("click"), QStringLiteral("1") })
        .has_value();
}

// The elements that took the focus, as the accessibility bus announces
// them. Popups and menus are windows the application's tree does not list;
// a keyboard user's way through them shows here. Main thread only: the
// announcements arrive while the event loop runs.
class FocusAnnouncements {
public:
    FocusAnnouncements()
        : m_listener(atspi_event_listener_new(&FocusAnnouncements::received, this, nullptr))
    {
        m_registered = atspi_event_listener_register(m_listener, kEvent, nullptr);
    }
    ~FocusAnnouncements()
    {
        if (m_registered)
            atspi_event_listener_deregister(m_listener, kEvent, nullptr);
        g_object_unref(m_listener);
    }
    FocusAnnouncements(const FocusAnnouncements&) = delete;
    FocusAnnouncements& operator=(const FocusAnnouncements&) = delete;

    bool registered() const { return m_registered; }
    qsizetype count() const { return m_focused.size(); }
    // The element that took the focus last, if any did.
    AtspiElementRef last() const { return m_focused.isEmpty() ? nullptr : m_focused.last(); }

private:
    static constexpr const char* kEvent = "object:state-changed:focused";

    static void received(AtspiEvent* event, void* self)
    {
        // detail1 is 1 when the focus arrives, 0 when it leaves.
        if (event->source && event->detail1 == 1) {
            g_object_ref(event->source);
            static_cast<FocusAnnouncements*>(self)->m_focused.append(std::make_shared<AtspiElement>(event->source));
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    AtspiEventListener* m_listener;
    bool m_registered = false;
    QList<AtspiElementRef> m_focused;
};

} // namespace velmora::test
