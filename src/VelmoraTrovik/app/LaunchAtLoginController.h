#pragma once

namespace velmora {

// Turns the autostart entry on and off.
class LaunchAtLoginController {
public:
    // Why a change of the autostart entry did not take effect.
    enum class FailureKind { requiresApproval, registrationFailed, unregistrationFailed };
};

} // namespace velmora
