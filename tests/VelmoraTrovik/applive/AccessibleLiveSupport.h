#pragma once

// More of what a screen reader sees than the tree helpers beside the
// running application: descriptions, and the focus as it is announced.

#include "VelmoraTrovik/applive/ApplicationLiveSupport.h"

#include "VelmoraPlatform/delivery/AtspiAccessibility.h"
#include "VelmoraPlatform/delivery/AtspiElement.h"

#include <QElapsedTimer>
#include <QList>
#include <QPoint>
#include <QString>

#include <atspi/atspi.h>

#include <functional>

namespace velmora::test {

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

// Clicks `element` once its frame has held still for 250 ms: an element
// that is still moving (a node the network canvas settles) would be missed.
// False when it keeps moving or cannot be clicked.
inline bool clickOnceAtRest(const AtspiElementRef& element)
{
    if (!element)
        return false;
    std::optional<QRect> frame;
    QElapsedTimer still;
    const bool rested = waitUntil([&] {
        const std::optional<QRect> now = element->screenExtents();
        if (!now || now->isEmpty() || now != frame) {
            frame = now;
            still.start();
            return false;
        }
        return still.elapsed() >= 250;
    });
    return rested && clickOn(element);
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
