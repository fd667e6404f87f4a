#pragma once

#include "VelmoraTrovik/settings/DecodedSettingsCache.h"
#include "VelmoraTrovik/values/HotkeyBinding.h"
#include "VelmoraTrovik/values/RecordingShortcutChord.h"

#include <memory>
#include <optional>

namespace velmora {

// The decoded blobs an AppSettings instance remembers, held apart so that
// the settings header needs neither the cache nor the decoded types.
struct AppSettingsDecodedCaches {
    DecodedSettingsCache<std::optional<RecordingShortcutChord>> shortcutV2;
    DecodedSettingsCache<std::optional<HotkeyBinding>> hotkeyBinding;
    DecodedSettingsCache<std::shared_ptr<const void>> folderProfiles;
};

} // namespace velmora
