#pragma once

#include "VelmoraTrovik/delivery/DeliveryDesktop.h"

#include <QDeadlineTimer>

#include <chrono>
#include <memory>

namespace velmora {

class ClipboardPasteboard;
class X11Desktop;

// The desktop of the text delivery on Linux: applications are processes
// (identified by their executable's file name, named by their process name),
// windows and activation come from the window manager, the element tree from
// AT-SPI, the clipboard from Qt with the XFixes change counter, and the paste
// keystroke from XTest. Main thread only; needs a QGuiApplication.
class LinuxDeliveryDesktop final : public DeliveryDesktop {
public:
    LinuxDeliveryDesktop();
    ~LinuxDeliveryDesktop() override;

    qint32 currentProcessIdentifier() const override;
    // Whether the accessibility bus is on. Asking is a round trip on the
    // session bus, and one delivery asks several times, so an answer is
    // kept for `kAccessibilityAnswerLifetime`.
    bool isAccessibilityTrusted() const override;
    std::optional<RunningApplicationInfo> runningApplication(qint32 processIdentifier) const override;
    std::optional<RunningApplicationInfo> frontmostApplication() const override;
    bool unhideApplication(qint32 processIdentifier) override;
    bool activateApplication(qint32 processIdentifier) override;
    AXElementRef applicationElement(qint32 processIdentifier) override;
    AXElementRef systemWideElement() override;
    std::optional<QList<OnScreenWindowInfo>> onScreenWindows() const override;
    std::shared_ptr<Pasteboard> generalPasteboard() override;
    // XTest types into whatever the keyboard holds: a modifier the user
    // still presses (the shortcut that stopped the dictation, say) would join
    // the keystroke, and Control+Alt+V is no paste. So the keystroke waits,
    // with the event loop running, until no modifier key is held (bounded).
    // After the keystroke is out, keeps the event loop running until the
    // target has fetched the text from us (bounded), so that the verification
    // that follows does not block on an application that waits for us.
    KeyEventPostOutcome postKeyEvents(qint32 processIdentifier, const QList<PasteShortcutStep>& steps) override;

    // How long a posted paste may take to ask for the clipboard's data.
    static constexpr std::chrono::milliseconds kPasteFetchWait{2000};
    // How long the keystroke waits for held modifier keys to be let go.
    static constexpr std::chrono::milliseconds kModifierReleaseWait{1500};
    static constexpr std::chrono::milliseconds kAccessibilityAnswerLifetime{1000};

private:
    void waitForModifierRelease();
    static constexpr std::chrono::milliseconds kModifierPoll{5};

    // `active`: the process owns the active window.
    std::optional<RunningApplicationInfo> application(qint32 processIdentifier, bool active) const;

    std::shared_ptr<X11Desktop> m_x11;
    std::shared_ptr<ClipboardPasteboard> m_pasteboard;
    mutable bool m_accessibilityAnswer = false;
    mutable QDeadlineTimer m_accessibilityAnswerExpiry;
};

// The live desktop the application binds into its delivery at start-up:
// `AccessibilityWriter writer(makeLiveDeliveryDesktop(), Clock::system());`.
std::shared_ptr<DeliveryDesktop> makeLiveDeliveryDesktop();

} // namespace velmora
