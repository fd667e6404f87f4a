#pragma once

namespace velmora {

// Why a change of the autostart entry did not take effect; the settings
// texts name each one.
enum class LaunchAtLoginFailureKind { requiresApproval, registrationFailed, unregistrationFailed };

} // namespace velmora
