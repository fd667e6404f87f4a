#pragma once

#include <QString>

#include <expected>
#include <memory>
#include <optional>

namespace velmora {

// Result codes of element calls, numbered as the paste logic tells them apart.
enum class AXError : int {
    success = 0,
    failure = -25200,
    illegalArgument = -25201,
    invalidUIElement = -25202,
    cannotComplete = -25204,
    attributeUnsupported = -25205,
    noValue = -25212,
};

class AccessibilityElement;
// Elements are reference-counted: a captured target keeps its elements alive.
using AXElementRef = std::shared_ptr<AccessibilityElement>;

// The kind of an element, as far as delivery tells kinds apart.
enum class AccessibleRole { textField, textArea, comboBox, window, application, other };
// The finer kind of a text element.
enum class AccessibleSubrole { none, searchField, secureTextField };

// What delivery reads of an element to decide whether it takes text, in one
// record that the desktop layer fills from its accessibility bus. A state is
// absent when the element could not tell it.
struct AccessibleTarget {
    AccessibleRole role = AccessibleRole::other;
    AccessibleSubrole subrole = AccessibleSubrole::none;
    std::optional<bool> isEnabled;
    std::optional<bool> isEditable;
    // Whether a caret or selection can be placed in it.
    std::optional<bool> isSelectionSettable;
    bool operator==(const AccessibleTarget&) const = default;
};

// The elements that delivery follows from an element.
enum class AccessibleRelation {
    parent,
    window, // the window that contains it
    focusedElement, // the focused element below it
    focusedWindow, // the window of that focused element
    editableAncestor, // the nearest editable element around it
    highestEditableAncestor, // the outermost one
};

// One element of another application's accessibility tree, read and asked
// in delivery's own typed terms; the desktop layer maps them onto its bus.
// No call throws; every failure is an error code or an absent answer.
class AccessibilityElement {
public:
    virtual ~AccessibilityElement() = default;

    // The process that owns the element; absent when it cannot be read.
    virtual std::optional<qint32> processIdentifier() const = 0;
    virtual std::expected<AccessibleRole, AXError> role() const = 0;
    // Fails as role() does when the element cannot tell its role.
    virtual std::expected<AccessibleTarget, AXError> target() const = 0;
    // The element's whole text; a missing value is AXError::noValue.
    virtual std::expected<QString, AXError> value() const = 0;
    // Absent when there is none or it cannot be read.
    virtual AXElementRef related(AccessibleRelation relation) const = 0;

    // Applications that build their element tree only when asked: whether it
    // is built (absent when the application cannot tell), and the request.
    virtual std::optional<bool> exposesElementTree() const = 0;
    virtual AXError exposeElementTree() = 0;

    // Requests that bring a target back: focus this element, raise this
    // window, make it the main window, bring this application to the front,
    // make `window` this application's focused window.
    virtual AXError focus() = 0;
    virtual AXError raise() = 0;
    virtual AXError makeMain() = 0;
    virtual AXError makeFrontmost() = 0;
    virtual AXError focusWindow(const AXElementRef& window) = 0;

    // Bounds how long one call to a slow application may block.
    virtual void setMessagingTimeout(double seconds) = 0;
    // The same element of the same application, whatever wrapper holds it.
    virtual bool isSameElement(const AccessibilityElement& other) const = 0;
};

} // namespace velmora
