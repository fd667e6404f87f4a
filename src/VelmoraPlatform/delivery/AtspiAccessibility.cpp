/*
 * Finds the application with a given process id, and the focused object inside it, through the
 * AT-SPI accessibility bus. A search starts at the desktop object, whose children are the running
 * applications, and then walks down one application's tree. Each public path that talks to AT-SPI
 * first goes through initialize(), except the walk from an element the caller already holds. A
 * failed call never escapes as an error: it turns into false, a null element or a skipped object.
 */
#include "VelmoraPlatform/delivery/AtspiAccessibility.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>

#include <atspi/atspi.h>

#include <algorithm>

namespace velmora {

namespace {

// Bounds the walk for the focused object in an application with a huge tree.
constexpr int kMaxVisitedObjects = 4000;

// Owns the GError of one call and frees it at scope end. The overloaded & lets it be passed where
// GLib expects a GError**. GLib wants that pointer null on entry, so each call gets a fresh sink,
// inside loops too.
struct ErrorSink {
    GError* error = nullptr;
    ~ErrorSink()
    {
        if (error)
            g_error_free(error);
    }
    GError** operator&() { return &error; }
    bool failed() const { return error != nullptr; }
};

// The states of an object, read once: each read is a call to its application.
class States {
public:
    explicit States(AtspiAccessible* accessible) : m_set(atspi_accessible_get_state_set(accessible)) { }
    ~States()
    {
        if (m_set)
            g_object_unref(m_set);
    }
    States(const States&) = delete;
    States& operator=(const States&) = delete;
    // A set that could not be read has no states, so the walk treats such an object as neither
    // focused nor showing and skips it.
    bool has(AtspiStateType state) const { return m_set && atspi_state_set_contains(m_set, state); }

private:
    AtspiStateSet* m_set;
};

} // namespace

bool AtspiAccessibility::initialize()
{
    // 0: now set up; 1: already set up; anything else: no bus.
    static const int state = atspi_init();
    return state == 0 || state == 1;
}

bool AtspiAccessibility::isEnabled()
{
    QDBusInterface status(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
    if (!status.isValid())
        return false;
    // Asked before AT-SPI is set up, so a desktop with accessibility off never gets that far.
    const QDBusReply<QDBusVariant> enabled
        = status.call(QStringLiteral("Get"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"));
    if (!enabled.isValid() || !enabled.value().variant().toBool())
        return false;
    if (!initialize())
        return false;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop)
        return false;
    ErrorSink error;
    // The count itself is unused; the call only proves that the registry answers.
    atspi_accessible_get_child_count(desktop, &error);
    g_object_unref(desktop);
    return !error.failed();
}

void AtspiAccessibility::setTimeout(std::chrono::milliseconds timeout)
{
    initialize();
    // Keeps the value between 1 ms and ten minutes: 0 becomes 1, and 250 gives a 250 ms call
    // timeout with a 1000 ms start-up allowance.
    const gint value = static_cast<gint>(std::clamp<qint64>(timeout.count(), 1, 600000));
    // The start-up allowance covers an application that is just launching.
    atspi_set_timeout(value, std::max(value, 1000));
}

AtspiElementRef AtspiAccessibility::applicationElement(qint32 processIdentifier)
{
    if (processIdentifier <= 0 || !initialize())
        return nullptr;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop)
        return nullptr;
    AtspiElement desktopElement(desktop);
    ErrorSink countError;
    const gint count = atspi_accessible_get_child_count(desktop, &countError);
    if (countError.failed())
        return nullptr;
    for (gint i = 0; i < count; ++i) {
        ErrorSink error;
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, &error);
        // One application that fails to answer does not end the search for the others.
        if (error.failed() || !application)
            continue;
        auto element = std::make_shared<AtspiElement>(application);
        if (element->processIdentifier() == processIdentifier)
            return element;
    }
    return nullptr;
}

AtspiElementRef AtspiAccessibility::focusedElement(qint32 processIdentifier)
{
    const AtspiElementRef application = applicationElement(processIdentifier);
    return application ? focusedElement(*application) : nullptr;
}

AtspiElementRef AtspiAccessibility::focusedElement(const AtspiElement& application)
{
    // Depth first through showing objects; a container that manages its
    // descendants (tables, long lists) publishes no focus below it worth
    // walking to.
    QList<AtspiElementRef> pending;
    // The element takes over one reference, so the caller's application needs an extra one here;
    // children below arrive with their own.
    g_object_ref(application.handle());
    pending.append(std::make_shared<AtspiElement>(application.handle()));
    int visited = 0;
    while (!pending.isEmpty() && visited < kMaxVisitedObjects) {
        const AtspiElementRef current = pending.takeLast();
        ++visited;
        AtspiAccessible* accessible = current->handle();
        // The application object itself is exempt from the state checks and is always expanded.
        if (visited > 1) {
            const States states(accessible);
            if (states.has(ATSPI_STATE_FOCUSED))
                return current;
            if (states.has(ATSPI_STATE_MANAGES_DESCENDANTS) || !states.has(ATSPI_STATE_SHOWING))
                continue;
        }
        ErrorSink countError;
        const gint count = atspi_accessible_get_child_count(accessible, &countError);
        if (countError.failed())
            continue;
        // Pushed last to first, because takeLast() then visits the first child first.
        for (gint i = count - 1; i >= 0; --i) {
            ErrorSink error;
            AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, &error);
            if (!error.failed() && child)
                pending.append(std::make_shared<AtspiElement>(child));
        }
    }
    return nullptr;
}

} // namespace velmora
