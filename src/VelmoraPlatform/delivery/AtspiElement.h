#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>

struct _AtspiAccessible;

namespace velmora {

class AtspiElement;
// Elements are shared: a captured target keeps its element alive.
using AtspiElementRef = std::shared_ptr<AtspiElement>;

// One object of another application's accessibility tree on the AT-SPI bus.
// Every call is a bus round trip bounded by the time-out set with
// AtspiAccessibility::setTimeout; a call that fails or times out answers
// absent or false. Main thread only.
class AtspiElement {
public:
    // Takes over one reference of `accessible`.
    explicit AtspiElement(_AtspiAccessible* accessible);
    ~AtspiElement();
    AtspiElement(const AtspiElement&) = delete;
    AtspiElement& operator=(const AtspiElement&) = delete;

    std::optional<qint32> processIdentifier() const;
    // The role's name as AT-SPI spells it ("text", "entry", "paragraph"...).
    std::optional<QString> roleName() const;
    // A role that holds text the user types: entries, text areas, editable
    // combo boxes, paragraphs and documents.
    bool hasTextInputRole() const;
    // The element is gone when its state set says "defunct" or cannot be read.
    bool isDefunct() const;
    bool isEditable() const;
    bool isEnabled() const;
    bool isFocused() const;
    // Text input role, editable, enabled, and offering the text interface.
    bool acceptsTextInput() const;

    // The whole text; absent when the element has no text interface, the
    // call fails, or the field holds more than kMostTextCharacters (another
    // program's answer, not read past its bound).
    std::optional<QString> text() const;
    static constexpr int kMostTextCharacters = 4 * 1024 * 1024;
    std::optional<QRect> screenExtents() const;
    // The accessible name (a window's title); absent when the call fails.
    std::optional<QString> name() const;
    bool grabFocus();

    AtspiElementRef parent() const;
    // The children in the tree's order, at most `limit` of them; one that
    // cannot be read is left out. An application's children are its
    // top-level windows.
    QList<AtspiElementRef> children(int limit) const;
    // The nearest ancestor with the frame, window or dialog role, else the
    // top-level object below the application.
    AtspiElementRef window() const;

    // The same object of the same application, whichever reference holds it.
    bool isSameElement(const AtspiElement& other) const;

    _AtspiAccessible* handle() const { return accessible_; }

private:
    _AtspiAccessible* accessible_ = nullptr;
};

} // namespace velmora
