#pragma once

namespace velmora {

class GateFileManager;

// The deletion gate's view of the file system for the updater's own work
// folders (staging and incoming copies), whose removals are never shown to
// the user.
GateFileManager& updaterGateFiles();

} // namespace velmora
