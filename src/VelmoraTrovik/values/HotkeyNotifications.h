#pragma once

#include <QString>

namespace velmora {

// Posted by the settings store when the stored recording shortcut changes;
// the user info's "object" is the settings object that changed it.
inline QString hotkeyBindingsChangedNotification()
{
    return QStringLiteral("hotkeyBindingsChanged");
}

} // namespace velmora
