#pragma once

namespace velmora {

// Where the clean-up of a session's transcript (its structure run) stands on
// the screen.
enum class StructureUIPhase { idle, running, completed, partial, failed, cancelled };

} // namespace velmora
