#pragma once

#include <QString>

#include <expected>
#include <memory>
#include <optional>
#include <variant>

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

// An attribute value. The monostate stands for a value of a kind the delivery
// logic never reads (a range, a point, a list...).
using AXValue = std::variant<std::monostate, bool, qint64, double, QString, AXElementRef>;

// One element of another application's accessibility tree, named by attribute
// strings ("AXRole", "AXFocusedUIElement", "AXValue", ...). The desktop layer
// maps these onto its own accessibility bus. No call throws; every failure is
// an error code.
class AccessibilityElement {
public:
    virtual ~AccessibilityElement() = default;

    // The process that owns the element; absent when it cannot be read.
    virtual std::optional<qint32> processIdentifier() const = 0;
    // A missing value is AXError::noValue.
    virtual std::expected<AXValue, AXError> copyAttributeValue(const QString& attribute) const = 0;
    virtual std::expected<bool, AXError> isAttributeSettable(const QString& attribute) const = 0;
    virtual AXError setAttributeValue(const QString& attribute, const AXValue& value) = 0;
    virtual AXError performAction(const QString& action) = 0;
    // Bounds how long one call to a slow application may block.
    virtual void setMessagingTimeout(double seconds) = 0;
    // The same element of the same application, whatever wrapper holds it.
    virtual bool isSameElement(const AccessibilityElement& other) const = 0;
};

} // namespace velmora
