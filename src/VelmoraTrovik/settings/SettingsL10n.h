#pragma once

#include "VelmoraBase/core/AppLanguage.h"

namespace velmora::SettingsL10n {

// The interface language for code that has no settings object at hand: the
// stored "appLanguage" when it is exactly a raw value, otherwise the system's
// preferred languages decide. Reads the standard user defaults on every call,
// so a change in the settings window applies to the next text at once.
AppLanguage currentAppLanguage();

} // namespace velmora::SettingsL10n
