#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include <QList>
#include <QString>

namespace velmora {

class AppSettings;

// The keycaps of the recording shortcut stored in `settings`: the middle
// mouse button as one keycap; else the display keys of the first stored form
// that yields any (binding, chord, legacy text), trimmed, empty keys dropped.
// Empty when no shortcut is set.
QList<LongSessionL10n::HomeKeycap> homeShortcutKeycaps(const AppSettings& settings, AppLanguage language);

} // namespace velmora
