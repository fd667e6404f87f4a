#include "VelmoraTrovik/adapters/delivery/AtspiVocabulary.h"

#include "VelmoraTrovik/adapters/delivery/AtspiAccessibilityElement.h"

#include <array>
#include <utility>

namespace velmora {

namespace {

constexpr std::array<std::pair<const char*, const char*>, 10> kRoles{{
    {"text", "AXTextField"},
    {"entry", "AXTextField"},
    {"password text", "AXTextField"},
    {"paragraph", "AXTextArea"},
    {"document text", "AXTextArea"},
    {"combo box", "AXComboBox"},
    {"frame", "AXWindow"},
    {"window", "AXWindow"},
    {"dialog", "AXWindow"},
    {"application", "AXApplication"},
}};

constexpr quint16 kCommandKey = 55;
constexpr quint16 kVKey = 9;
constexpr quint64 kCommandMask = 0x100000;

// A failed call on an object that has left the bus is an invalid element;
// on a live one it is a value the object does not give.
AXError missing(const AtspiNode& node, AXError otherwise)
{
    return node.isDefunct() ? AXError::invalidUIElement : otherwise;
}

std::expected<AXValue, AXError> element(const AtspiNode& node, const AtspiNodeRef& found)
{
    if (!found)
        return std::unexpected(missing(node, AXError::noValue));
    return AXValue(AtspiAccessibilityElement::wrap(found));
}

std::expected<AXValue, AXError> state(const AtspiNode& node, bool (AtspiNode::*read)() const)
{
    if (node.isDefunct())
        return std::unexpected(AXError::invalidUIElement);
    return AXValue((node.*read)());
}

} // namespace

QString AtspiVocabulary::role(const QString& atspiRoleName)
{
    for (const auto& [atspi, ax] : kRoles)
        if (atspiRoleName == QLatin1String(atspi))
            return QString::fromLatin1(ax);
    return QStringLiteral("AXUnknown");
}

std::optional<QString> AtspiVocabulary::subrole(const QString& atspiRoleName)
{
    if (atspiRoleName == QLatin1String("password text"))
        return QStringLiteral("AXSecureTextField");
    return std::nullopt;
}

std::expected<AXValue, AXError> AtspiVocabulary::copyAttribute(const AtspiNode& node, const QString& attribute)
{
    if (attribute == QLatin1String("AXRole") || attribute == QLatin1String("AXSubrole")) {
        const auto name = node.roleName();
        if (!name)
            return std::unexpected(missing(node, AXError::cannotComplete));
        if (attribute == QLatin1String("AXRole"))
            return AXValue(role(*name));
        if (auto sub = subrole(*name))
            return AXValue(*sub);
        return std::unexpected(AXError::noValue);
    }
    if (attribute == QLatin1String("AXIsEditable"))
        return state(node, &AtspiNode::isEditable);
    if (attribute == QLatin1String("AXEnabled"))
        return state(node, &AtspiNode::isEnabled);
    if (attribute == QLatin1String("AXFocused"))
        return state(node, &AtspiNode::isFocused);
    if (attribute == QLatin1String("AXValue")) {
        if (auto text = node.text())
            return AXValue(*text);
        return std::unexpected(missing(node, AXError::noValue));
    }
    if (attribute == QLatin1String("AXFocusedUIElement"))
        return element(node, node.focusedElement());
    if (attribute == QLatin1String("AXFocusedWindow")) {
        const AtspiNodeRef focused = node.focusedElement();
        return element(node, focused ? focused->window() : nullptr);
    }
    if (attribute == QLatin1String("AXWindow"))
        return element(node, node.window());
    if (attribute == QLatin1String("AXParent"))
        return element(node, node.parent());
    return std::unexpected(AXError::attributeUnsupported);
}

std::expected<bool, AXError> AtspiVocabulary::isSettable(const AtspiNode& node, const QString& attribute)
{
    if (node.isDefunct())
        return std::unexpected(AXError::invalidUIElement);
    return attribute == QLatin1String("AXFocused");
}

AXError AtspiVocabulary::setAttribute(AtspiNode& node, const QString& attribute, const AXValue& value)
{
    if (attribute != QLatin1String("AXFocused"))
        return AXError::attributeUnsupported;
    const bool* focus = std::get_if<bool>(&value);
    if (!focus)
        return AXError::illegalArgument;
    // Focus can be taken, not given away.
    if (!*focus)
        return AXError::attributeUnsupported;
    if (node.grabFocus())
        return AXError::success;
    return missing(node, AXError::cannotComplete);
}

bool AtspiVocabulary::isPasteKeystroke(const QList<PasteShortcutStep>& steps)
{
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
