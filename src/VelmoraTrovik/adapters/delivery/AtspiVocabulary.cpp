/*
 * Translates between AT-SPI's role names, states and failed calls and the typed answers delivery
 * expects, and checks the paste keystroke on its way to X11. It holds no state: each method reads
 * the node it is given and returns a value or an error. The node reports failure only as absent or
 * false, so the error paths ask afterwards whether the object is defunct to choose the error.
 */
#include "VelmoraTrovik/adapters/delivery/AtspiVocabulary.h"

#include <array>
#include <utility>

namespace velmora {

namespace {

// Matched by exact, case-sensitive name. "password text" is an ordinary text field here; only
// subrole() tells it apart as secure.
constexpr std::array<std::pair<const char*, AccessibleRole>, 10> kRoles { {
    { "text", AccessibleRole::textField },
    { "entry", AccessibleRole::textField },
    { "password text", AccessibleRole::textField },
    { "paragraph", AccessibleRole::textArea },
    { "document text", AccessibleRole::textArea },
    { "combo box", AccessibleRole::comboBox },
    { "frame", AccessibleRole::window },
    { "window", AccessibleRole::window },
    { "dialog", AccessibleRole::window },
    { "application", AccessibleRole::application },
} };

constexpr quint16 kCommandKey = 55;
constexpr quint16 kVKey = 9;
constexpr quint64 kCommandMask = 0x100000;

// A failed call on an object that has left the bus is an invalid element;
// on a live one it is a value the object does not give.
AXError missing(const AtspiNode& node, AXError otherwise)
{
    // Asked only after a call has already failed. An absent role name thus gives invalidUIElement
    // for a vanished object, but cannotComplete for one that is still there.
    return node.isDefunct() ? AXError::invalidUIElement : otherwise;
}

// A state of a live object; absent once it has left the bus.
std::optional<bool> state(const AtspiNode& node, bool (AtspiNode::*read)() const)
{
    // A failed state call answers false, which would read as a real "not enabled" or "not
    // editable". Checking for a defunct object first turns that case into absent.
    if (node.isDefunct())
        return std::nullopt;
    return (node.*read)();
}

} // namespace

AccessibleRole AtspiVocabulary::role(const QString& atspiRoleName)
{
    for (const auto& [atspi, role] : kRoles)
        if (atspiRoleName == QLatin1String(atspi))
            return role;
    return AccessibleRole::other;
}

AccessibleSubrole AtspiVocabulary::subrole(const QString& atspiRoleName)
{
    return atspiRoleName == QLatin1String("password text") ? AccessibleSubrole::secureTextField
                                                           : AccessibleSubrole::none;
}

std::expected<AccessibleRole, AXError> AtspiVocabulary::role(const AtspiNode& node)
{
    const auto name = node.roleName();
    if (!name)
        return std::unexpected(missing(node, AXError::cannotComplete));
    return role(*name);
}

std::expected<AccessibleTarget, AXError> AtspiVocabulary::target(const AtspiNode& node)
{
    const auto name = node.roleName();
    if (!name)
        return std::unexpected(missing(node, AXError::cannotComplete));
    AccessibleTarget target;
    target.role = role(*name);
    target.subrole = subrole(*name);
    target.isEnabled = state(node, &AtspiNode::isEnabled);
    target.isEditable = state(node, &AtspiNode::isEditable);
    // Left unset for an object that has gone, so that "not settable" is stated only about a live
    // one. The object may vanish between these reads; the target is then still returned, with the
    // later fields absent.
    if (!node.isDefunct())
        target.isSelectionSettable = false;
    return target;
}

std::expected<QString, AXError> AtspiVocabulary::value(const AtspiNode& node)
{
    // An empty string that is present counts as a value; only an absent text becomes an error.
    if (auto text = node.text())
        return *text;
    return std::unexpected(missing(node, AXError::noValue));
}

AtspiNodeRef AtspiVocabulary::related(const AtspiNode& node, AccessibleRelation relation)
{
    switch (relation) {
    case AccessibleRelation::parent:
        return node.parent();
    case AccessibleRelation::window:
        return node.window();
    case AccessibleRelation::focusedElement:
        return node.focusedElement();
    // Takes two lookups, and the focus may be nowhere below the node, so the first result is
    // checked before its window is asked for.
    case AccessibleRelation::focusedWindow: {
        const AtspiNodeRef focused = node.focusedElement();
        return focused ? focused->window() : nullptr;
    }
    case AccessibleRelation::editableAncestor:
    case AccessibleRelation::highestEditableAncestor:
        break;
    }
    return nullptr;
}

AXError AtspiVocabulary::focus(AtspiNode& node)
{
    if (node.grabFocus())
        return AXError::success;
    return missing(node, AXError::cannotComplete);
}

bool AtspiVocabulary::isPasteKeystroke(const QList<PasteShortcutStep>& steps)
{
    // The comparison covers order, key, direction and mask. The final command release carries mask
    // 0 because the modifier is no longer down by then; the same four steps with the command mask
    // on that release would not match.
    static const QList<PasteShortcutStep> paste{
        {kCommandKey, true, kCommandMask},
        {kVKey, true, kCommandMask},
        {kVKey, false, kCommandMask},
        {kCommandKey, false, 0},
    };
    return steps == paste;
}

KeyEventPostOutcome AtspiVocabulary::keyEventOutcome(PasteKeystrokeOutcome outcome)
{
    switch (outcome) {
    case PasteKeystrokeOutcome::posted: return KeyEventPostOutcome::posted;
    case PasteKeystrokeOutcome::targetLost: return KeyEventPostOutcome::targetNotActive;
    case PasteKeystrokeOutcome::unavailable: break;
    }
    return KeyEventPostOutcome::buildFailed;
}

} // namespace velmora
