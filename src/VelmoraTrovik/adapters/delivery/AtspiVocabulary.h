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

// Where delivery's typed view of an element and its paste keystroke meet
// AT-SPI and X11:
//
//   role                 AT-SPI role: text, entry, password text -> text field;
//                        paragraph, document text -> text area; combo box ->
//                        combo box; frame, window, dialog -> window;
//                        application -> application; any other -> other
//   subrole              password text -> secure text field; else none
//   editable, enabled    the editable and enabled states
//   selection settable   never: AT-SPI exposes no settable selection to us
//   value                the element's whole text
//   focused element      the focused object below the element (for the
//                        desktop-wide element: in the active application)
//   focused window       the window of that focused object
//   window, parent       the containing window, the parent
//   focus                grabs the focus
//   paste keystroke      virtual key 55 (command) + 9 (V), down/down/up/up ->
//                        X11Desktop::postPasteShortcut (Control+V); posted ->
//                        posted, target lost -> target not active,
//                        unavailable -> build failed
//
// Everything else (editable ancestors, exposing the tree, raising, main and
// frontmost windows) is unsupported: AT-SPI publishes every application's
// tree while the bus is on, and the window manager does the raising.
class AtspiVocabulary {
public:
    static AccessibleRole role(const QString& atspiRoleName);
    static AccessibleSubrole subrole(const QString& atspiRoleName);

    static std::expected<AccessibleRole, AXError> role(const AtspiNode& node);
    static std::expected<AccessibleTarget, AXError> target(const AtspiNode& node);
    static std::expected<QString, AXError> value(const AtspiNode& node);
    static AtspiNodeRef related(const AtspiNode& node, AccessibleRelation relation);
    static AXError focus(AtspiNode& node);

    // Only the paste keystroke exactly as the logic builds it can be posted.
    static bool isPasteKeystroke(const QList<PasteShortcutStep>& steps);
    static KeyEventPostOutcome keyEventOutcome(PasteKeystrokeOutcome outcome);
};

} // namespace velmora
