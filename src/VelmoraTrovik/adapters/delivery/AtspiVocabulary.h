#pragma once

#include "VelmoraPlatform/delivery/X11Desktop.h"
#include "VelmoraTrovik/delivery/AccessibilityElement.h"
#include "VelmoraTrovik/delivery/DeliveryDesktop.h"
#include "VelmoraTrovik/adapters/delivery/AtspiNode.h"

#include <QList>
#include <QString>

#include <expected>
#include <optional>

namespace velmora {

// The delivery logic names element attributes, roles and the paste keystroke
// in its own stored vocabulary; this is the one place where that vocabulary
// meets AT-SPI and X11:
//
//   AXRole               AT-SPI role: text, entry, password text -> AXTextField;
//                        paragraph, document text -> AXTextArea; combo box ->
//                        AXComboBox; frame, window, dialog -> AXWindow;
//                        application -> AXApplication; any other -> AXUnknown
//   AXSubrole            password text -> AXSecureTextField; else no value
//   AXIsEditable         the editable state
//   AXEnabled            the enabled state
//   AXFocused            the focused state; writing true grabs the focus
//   AXValue              the element's whole text
//   AXFocusedUIElement   the focused object below the element (for the
//                        desktop-wide element: in the active application)
//   AXFocusedWindow      the window of that focused object
//   AXWindow, AXParent   the containing window, the parent
//   paste keystroke      virtual key 55 (command) + 9 (V), down/down/up/up ->
//                        X11Desktop::postPasteShortcut (Control+V); posted ->
//                        posted, target lost -> target not active,
//                        unavailable -> build failed
//
// Everything else (actions, AXManualAccessibility, AXFrontmost, AXMain...) is
// unsupported: AT-SPI publishes every application's tree while the bus is on,
// and the window manager does the raising.
class AtspiVocabulary {
public:
    static QString role(const QString& atspiRoleName);
    static std::optional<QString> subrole(const QString& atspiRoleName);

    static std::expected<AXValue, AXError> copyAttribute(const AtspiNode& node, const QString& attribute);
    static std::expected<bool, AXError> isSettable(const AtspiNode& node, const QString& attribute);
    static AXError setAttribute(AtspiNode& node, const QString& attribute, const AXValue& value);

    // Only the paste keystroke exactly as the logic builds it can be posted.
    static bool isPasteKeystroke(const QList<PasteShortcutStep>& steps);
    static KeyEventPostOutcome keyEventOutcome(PasteKeystrokeOutcome outcome);
};

} // namespace velmora
