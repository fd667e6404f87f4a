#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/defaults/UserDefaults.h"

namespace velmora {

void AppSettings::runMigrations(UserDefaults&) { }

} // namespace velmora
