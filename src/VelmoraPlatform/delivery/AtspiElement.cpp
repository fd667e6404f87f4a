/*
 * Wraps libatspi calls on one accessible object and turns their results into optionals, booleans
 * and shared elements. An ErrorSink takes the error of a call that can report one, and Unref
 * releases interface objects and state sets, so early returns need no clean-up of their own. The
 * state tests go through stateContains, and acceptsTextInput joins two of them with the role and
 * the text interface. parent and children wrap what they find as new elements, and window climbs
 * through parent towards the application.
 */
#include "VelmoraPlatform/delivery/AtspiElement.h"

#include <atspi/atspi.h>

namespace velmora {

namespace {

// Every call reports failures through a GError; a failure is just "absent".
struct ErrorSink {
    // Must be null when a call starts, as GLib expects of a GError, so each call gets a fresh
    // sink: text() uses two and children() makes one per child.
    GError* error = nullptr;
    ~ErrorSink()
    {
        if (error)
            g_error_free(error);
    }
    // Lets a call take `&error` as if the sink were a plain GError pointer.
    GError** operator&() { return &error; }
    bool failed() const { return error != nullptr; }
};

template <typename T>
struct Unref {
    T* object;
    ~Unref()
    {
        // Null is allowed, so acceptsTextInput can hold the interface before testing it.
        if (object)
            g_object_unref(object);
    }
};

bool stateContains(AtspiAccessible* accessible, AtspiStateType state, bool whenUnreadable)
{
    AtspiStateSet* set = atspi_accessible_get_state_set(accessible);
    if (!set)
        return whenUnreadable;
    Unref<AtspiStateSet> hold { set };
    // A defunct object answers false to every other state, even one its set still lists: defunct
    // plus focused is not focused.
    if (atspi_state_set_contains(set, ATSPI_STATE_DEFUNCT))
        return state == ATSPI_STATE_DEFUNCT;
    return atspi_state_set_contains(set, state);
}

} // namespace

AtspiElement::AtspiElement(_AtspiAccessible* accessible)
    : accessible_(accessible)
{
}

AtspiElement::~AtspiElement()
{
    if (accessible_)
        g_object_unref(accessible_);
}

std::optional<qint32> AtspiElement::processIdentifier() const
{
    ErrorSink error;
    const guint pid = atspi_accessible_get_process_id(accessible_, &error);
    // The id arrives unsigned, so a -1 would show up as 4294967295; the upper bound turns that
    // into absent instead of a negative id.
    if (error.failed() || pid == 0 || pid > 0x7fffffffu)
        return std::nullopt;
    return static_cast<qint32>(pid);
}

std::optional<QString> AtspiElement::roleName() const
{
    ErrorSink error;
    gchar* name = atspi_accessible_get_role_name(accessible_, &error);
    if (error.failed() || !name)
        return std::nullopt;
    QString result = QString::fromUtf8(name);
    g_free(name);
    return result;
}

bool AtspiElement::hasTextInputRole() const
{
    ErrorSink error;
    const AtspiRole role = atspi_accessible_get_role(accessible_, &error);
    if (error.failed())
        return false;
    // The role alone does not show that the user can type: a paragraph of a read-only page passes
    // here and is stopped by isEditable in acceptsTextInput.
    switch (role) {
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_EDITBAR:
    case ATSPI_ROLE_COMBO_BOX:
    case ATSPI_ROLE_SPIN_BUTTON:
    case ATSPI_ROLE_TERMINAL:
        return true;
    default:
        return false;
    }
}

// An unreadable state set counts as defunct but as not editable, enabled or focused, so an element
// that stopped answering never looks usable.
bool AtspiElement::isDefunct() const { return stateContains(accessible_, ATSPI_STATE_DEFUNCT, true); }
bool AtspiElement::isEditable() const { return stateContains(accessible_, ATSPI_STATE_EDITABLE, false); }
bool AtspiElement::isEnabled() const { return stateContains(accessible_, ATSPI_STATE_ENABLED, false); }
bool AtspiElement::isFocused() const { return stateContains(accessible_, ATSPI_STATE_FOCUSED, false); }

bool AtspiElement::acceptsTextInput() const
{
    // Each test is a bus call of its own; the first that fails spares the rest.
    if (!hasTextInputRole() || !isEditable() || !isEnabled())
        return false;
    AtspiText* text = atspi_accessible_get_text_iface(accessible_);
    Unref<AtspiText> hold { text };
    return text != nullptr;
}

std::optional<QString> AtspiElement::text() const
{
    AtspiText* text = atspi_accessible_get_text_iface(accessible_);
    if (!text)
        return std::nullopt;
    Unref<AtspiText> hold { text };
    ErrorSink countError;
    const gint count = atspi_text_get_character_count(text, &countError);
    // Checked before the content is fetched, so an oversized field is never transferred. A field
    // of exactly 4194304 characters is still read.
    if (countError.failed() || count < 0 || count > kMostTextCharacters)
        return std::nullopt;
    ErrorSink error;
    // The end offset is exclusive: a count of 5 reads offsets 0 to 4. Text added since the count
    // was taken is left out.
    gchar* content = atspi_text_get_text(text, 0, count, &error);
    if (error.failed() || !content)
        return std::nullopt;
    QString result = QString::fromUtf8(content);
    g_free(content);
    return result;
}

std::optional<QRect> AtspiElement::screenExtents() const
{
    AtspiComponent* component = atspi_accessible_get_component_iface(accessible_);
    if (!component)
        return std::nullopt;
    Unref<AtspiComponent> hold { component };
    ErrorSink error;
    AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
    if (error.failed() || !rect)
        return std::nullopt;
    const QRect result(rect->x, rect->y, rect->width, rect->height);
    g_free(rect);
    return result;
}

std::optional<QString> AtspiElement::name() const
{
    ErrorSink error;
    gchar* name = atspi_accessible_get_name(accessible_, &error);
    if (error.failed() || !name)
        return std::nullopt;
    QString result = QString::fromUtf8(name);
    g_free(name);
    return result;
}

bool AtspiElement::grabFocus()
{
    AtspiComponent* component = atspi_accessible_get_component_iface(accessible_);
    if (!component)
        return false;
    Unref<AtspiComponent> hold { component };
    ErrorSink error;
    const gboolean done = atspi_component_grab_focus(component, &error);
    return !error.failed() && done;
}

AtspiElementRef AtspiElement::parent() const
{
    ErrorSink error;
    AtspiAccessible* parent = atspi_accessible_get_parent(accessible_, &error);
    if (error.failed() || !parent)
        return nullptr;
    // The new element takes over the reference that the call returned, so nothing is released
    // here.
    return std::make_shared<AtspiElement>(parent);
}

QList<AtspiElementRef> AtspiElement::children(int limit) const
{
    QList<AtspiElementRef> result;
    ErrorSink countError;
    const gint count = atspi_accessible_get_child_count(accessible_, &countError);
    if (countError.failed())
        return result;
    // The limit counts the children that were read, not the indexes tried: with a limit of 2 and
    // child 0 failing, children 1 and 2 are returned.
    for (gint i = 0; i < count && result.size() < limit; ++i) {
        ErrorSink error;
        AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible_, i, &error);
        if (!error.failed() && child)
            result.append(std::make_shared<AtspiElement>(child));
    }
    return result;
}

AtspiElementRef AtspiElement::window() const
{
    // Trees are shallow; the bound only stops a cycle in a broken tree.
    // The application's own children are its top-level windows, whatever
    // role a toolkit gives a plain top-level widget.
    AtspiElementRef current = parent();
    // The last object passed on the way up. For application > filler > entry, the walk from the
    // entry stores the filler, meets the application and returns the filler. It starts at the
    // parent, so the element itself is never the answer.
    AtspiElementRef topLevel;
    for (int depth = 0; current && depth < 64; ++depth) {
        ErrorSink error;
        const AtspiRole role = atspi_accessible_get_role(current->accessible_, &error);
        if (error.failed())
            return nullptr;
        if (role == ATSPI_ROLE_APPLICATION)
            return topLevel;
        if (role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG)
            return current;
        topLevel = current;
        current = current->parent();
    }
    return nullptr;
}

bool AtspiElement::isSameElement(const AtspiElement& other) const
{
    if (accessible_ == other.accessible_)
        return true;
    // Two references to one object can be different pointers, so the bus name and object path
    // decide. The path alone is not enough, as applications use the same paths, for example for
    // their root object. A missing part means not the same.
    const AtspiObject& a = accessible_->parent;
    const AtspiObject& b = other.accessible_->parent;
    return a.app && b.app && a.path && b.path && qstrcmp(a.path, b.path) == 0
        && qstrcmp(a.app->bus_name, b.app->bus_name) == 0;
}

} // namespace velmora
