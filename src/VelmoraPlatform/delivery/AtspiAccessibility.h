#pragma once

#include "VelmoraPlatform/delivery/AtspiElement.h"

#include <chrono>

namespace velmora {

// Entry points to the AT-SPI bus. Main thread only.
class AtspiAccessibility {
public:
    // Whether the desktop's accessibility bus is switched on
    // (org.a11y.Status.IsEnabled) and its registry answers: only then do
    // applications publish their trees. Never asks the user anything.
    static bool isEnabled();
    // Bounds every later call to another application.
    static void setTimeout(std::chrono::milliseconds timeout);

    // The application object of the process; null when it does not publish
    // one.
    static AtspiElementRef applicationElement(qint32 processIdentifier);
    // The object that has the keyboard focus in the application; null when
    // none is found within a bounded walk of its tree.
    static AtspiElementRef focusedElement(qint32 processIdentifier);
    static AtspiElementRef focusedElement(const AtspiElement& application);

private:
    static bool initialize();
};

} // namespace velmora
