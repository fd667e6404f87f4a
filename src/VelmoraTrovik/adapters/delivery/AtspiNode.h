#pragma once

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace velmora {

class AtspiNode;
using AtspiNodeRef = std::shared_ptr<AtspiNode>;

// One object of the accessibility bus as the attribute translation reads it.
// The live node sits over AtspiElement; tests put a scripted one in its place
// so the translation runs without a desktop. No call throws; a failed or timed
// out call answers absent or false.
class AtspiNode {
public:
    virtual ~AtspiNode() = default;

    virtual std::optional<qint32> processIdentifier() const = 0;
    // AT-SPI's own role name ("entry", "document text", "combo box"...).
    virtual std::optional<QString> roleName() const = 0;
    // Gone from the bus, or its state can no longer be read.
    virtual bool isDefunct() const = 0;
    virtual bool isEditable() const = 0;
    virtual bool isEnabled() const = 0;
    virtual bool isFocused() const = 0;
    virtual std::optional<QString> text() const = 0;
    virtual bool grabFocus() = 0;

    virtual AtspiNodeRef parent() const = 0;
    virtual AtspiNodeRef window() const = 0;
    // The object below this one that has the keyboard focus.
    virtual AtspiNodeRef focusedElement() const = 0;

    virtual bool isSameNode(const AtspiNode& other) const = 0;
    // AT-SPI keeps one time-out for the whole process: the latest call wins.
    virtual void setCallTimeout(std::chrono::milliseconds timeout) = 0;
};

} // namespace velmora
